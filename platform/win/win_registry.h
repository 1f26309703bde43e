#pragma once

// The registry side of run-at-login on Windows: the plain Win32 calls, free of Qt, so that a fake
// of those calls (tests/support/fakes/fake_registry_calls.h) can stand in for a registry that
// refuses writes. Every string here is 8-bit text in the ANSI code page, handed to the ANSI
// forms of the registry functions unchanged.

#include <windows.h>

#include <string>

// Where the entry lives: this key, this value name, under HKEY_LOCAL_MACHINE for everyone who
// may write there and under HKEY_CURRENT_USER for a user who may not.
inline constexpr char runKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char runValueName[] = "Brindlecap";

// The registry functions the routines below go through. This class itself makes the system's
// calls; a test derives from it to make the registry refuse what Wine, which does not enforce
// the registry's permissions, would always allow.
class RegistryCalls
{
public:
    virtual ~RegistryCalls() = default;
    virtual LONG openKey(HKEY root, const char *subKey, HKEY *key);
    virtual LONG queryValue(HKEY key, const char *valueName, BYTE *data, DWORD *size);
    virtual LONG setValue(HKEY key, const char *valueName, DWORD type, const BYTE *data,
                          DWORD size);
    virtual LONG deleteValue(HKEY key, const char *valueName);
    virtual LONG closeKey(HKEY key);
};

// The system's calls, which everything uses unless told otherwise.
RegistryCalls &systemRegistry();

// The value's data exactly as stored. For a string value that is the string followed by its
// terminating NUL, so a present value is always non-empty; a value with no data, a missing
// value and a key that cannot be opened all give the empty string. The type is not looked at:
// a value of another type comes back as its raw bytes.
std::string regReadString(HKEY root, const std::string &subKey, const std::string &valueName,
                          RegistryCalls &calls = systemRegistry());

// Stores data as a REG_SZ value, with one NUL appended unless data already ends with one.
// subKey must exist: it is opened, never created. Failures are silent.
void regWriteString(HKEY root, const std::string &subKey, const std::string &valueName,
                    std::string data, RegistryCalls &calls = systemRegistry());

// Removes the value; a value or key that does not exist is not an error.
void regDeleteString(HKEY root, const std::string &subKey, const std::string &valueName,
                     RegistryCalls &calls = systemRegistry());

// The Run value's data for an executable: the path in double quotes, so that a folder name
// with blanks in it cannot be read as a shorter program path followed by arguments.
std::string runValueData(const std::string &exePath);

// Why a registry call failed, in words: the system's message for the status (in English where
// the system has it, as all the program's messages are) followed by the status number, as
// "Access is denied. (error 5)"; the number alone when the system has no message for it.
std::string registryErrorText(LONG status);

// The entry that is in effect, as regReadString gives it: the machine-wide value when it is
// present, else the user's.
std::string readRunAtStartup(RegistryCalls &calls = systemRegistry());

// Writes (replacing whatever was there) or removes the Run value. Unlike the reg* routines
// these tell the caller whether the registry now holds what was asked: the empty string when
// it does, otherwise why not, naming each value that could not be changed, as "cannot write
// the registry value
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run\Brindlecap: Access is
// denied. (error 5)", the reasons joined by "; ".
//
// Enabling writes the machine-wide value, and the user's when that cannot be done; when the
// machine-wide value ends up starting this executable, a value of the user's goes, so that
// log-in does not start the program twice. Disabling removes both; a value that is not there
// is not a failure, also where the user may not write.
std::string enableRunAtStartup(const std::string &exePath, RegistryCalls &calls = systemRegistry());
std::string disableRunAtStartup(RegistryCalls &calls = systemRegistry());
