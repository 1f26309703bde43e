#pragma once

// The registry side of run-at-login on Windows. Free of Qt so that it can be built and tested
// with a cross compiler alone; every string here is 8-bit text in the ANSI code page, handed to
// the ANSI forms of the registry functions unchanged.

#include <windows.h>

#include <string>

// Where the entry lives: HKEY_LOCAL_MACHINE, this key, this value name.
inline constexpr char runKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char runValueName[] = "Brindlecap";

// The value's data exactly as stored. For a string value that is the string followed by its
// terminating NUL, so a present value is always non-empty; a value with no data, a missing
// value and a key that cannot be opened all give the empty string. The type is not looked at:
// a value of another type comes back as its raw bytes.
std::string regReadString(HKEY root, const std::string &subKey, const std::string &valueName);

// Stores data as a REG_SZ value, with one NUL appended unless data already ends with one.
// subKey must exist: it is opened, never created. Failures are silent.
void regWriteString(HKEY root, const std::string &subKey, const std::string &valueName,
                    std::string data);

// Removes the value; a value or key that does not exist is not an error.
void regDeleteString(HKEY root, const std::string &subKey, const std::string &valueName);

// The Run value's data for an executable: the path in double quotes, so that a folder name
// with blanks in it cannot be read as a shorter program path followed by arguments.
std::string runValueData(const std::string &exePath);

// Why a registry call failed, in words: the system's message for the status (in English where
// the system has it, as all the program's messages are) followed by the status number, as
// "Access is denied. (error 5)"; the number alone when the system has no message for it.
std::string registryErrorText(LONG status);

// Writes (replacing whatever was there) or removes the Run value. Unlike the reg* routines
// these tell the caller whether the registry now holds what was asked: the empty string when
// the value was written, or when it is gone (also when it never existed); otherwise why not,
// naming the value, as "cannot write the registry value
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run\Brindlecap: Access is
// denied. (error 5)". A user who may not write under HKEY_LOCAL_MACHINE gets a reason from both.
std::string enableRunAtStartup(const std::string &exePath);
std::string disableRunAtStartup();
