#include "platform/win/win_registry.h"

#include <algorithm>

LONG RegistryCalls::openKey(HKEY root, const char *subKey, HKEY *key)
{
    return RegOpenKeyA(root, subKey, key);
}

LONG RegistryCalls::queryValue(HKEY key, const char *valueName, BYTE *data, DWORD *size)
{
    return RegQueryValueExA(key, valueName, nullptr, nullptr, data, size);
}

LONG RegistryCalls::setValue(HKEY key, const char *valueName, DWORD type, const BYTE *data,
                             DWORD size)
{
    return RegSetValueExA(key, valueName, 0, type, data, size);
}

LONG RegistryCalls::deleteValue(HKEY key, const char *valueName)
{
    return RegDeleteValueA(key, valueName);
}

LONG RegistryCalls::closeKey(HKEY key) { return RegCloseKey(key); }

RegistryCalls &systemRegistry()
{
    static RegistryCalls calls;
    return calls;
}

namespace {

bool isAbsent(LONG status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// The same three calls, in the same order, whether or not the key opened: a key that did not
// open leaves the handle null, and the calls on it fail with ERROR_INVALID_HANDLE without
// touching anything. The status is the open's failure or else the write's; the close cannot
// take back a write that went through, so its result does not count.
LONG writeStringValue(RegistryCalls &calls, HKEY root, const std::string &subKey,
                      const std::string &valueName, std::string data)
{
    if (data.empty() || data.back() != '\0')
        data.push_back('\0');
    HKEY key = nullptr;
    const LONG opened = calls.openKey(root, subKey.c_str(), &key);
    const LONG written =
        calls.setValue(key, valueName.c_str(), REG_SZ, reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size()));
    calls.closeKey(key);
    return opened != ERROR_SUCCESS ? opened : written;
}

// Whether the value is there, data or none. A key that opens but will not say counts as
// holding it: only a value known to be missing is known not to start anything.
bool valueExists(RegistryCalls &calls, HKEY root, const std::string &subKey,
                 const std::string &valueName)
{
    HKEY key = nullptr;
    const LONG opened = calls.openKey(root, subKey.c_str(), &key);
    DWORD size = 0;
    const LONG queried = calls.queryValue(key, valueName.c_str(), nullptr, &size);
    calls.closeKey(key);
    return !isAbsent(opened != ERROR_SUCCESS ? opened : queried);
}

// Success when the value is gone afterwards, whether this call removed it or it was never
// there (no value, or no key to hold it). A key opened without the right to change it refuses
// the delete even of a value it does not hold, which is what a user who may not write under
// HKEY_LOCAL_MACHINE meets there, so a refusal counts only while the value is still there.
LONG deleteValue(RegistryCalls &calls, HKEY root, const std::string &subKey,
                 const std::string &valueName)
{
    HKEY key = nullptr;
    const LONG opened = calls.openKey(root, subKey.c_str(), &key);
    const LONG deleted = calls.deleteValue(key, valueName.c_str());
    calls.closeKey(key);
    const LONG status = opened != ERROR_SUCCESS ? opened : deleted;
    if (status == ERROR_SUCCESS || isAbsent(status) || !valueExists(calls, root, subKey, valueName))
        return ERROR_SUCCESS;
    return status;
}

const char *rootName(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string runValueFailure(const char *verb, HKEY root, LONG status)
{
    return std::string("cannot ") + verb + " the registry value " + rootName(root) + "\\"
           + runKeyPath + "\\" + runValueName + ": " + registryErrorText(status);
}

} // namespace

std::string regReadString(HKEY root, const std::string &subKey, const std::string &valueName,
                          RegistryCalls &calls)
{
    HKEY key = nullptr;
    calls.openKey(root, subKey.c_str(), &key);

    // First ask how many bytes the data needs, then fetch them. What to return is the count
    // that the second call reports, which for a string value includes its terminating NUL.
    DWORD needed = 0;
    if (calls.queryValue(key, valueName.c_str(), nullptr, &needed) != ERROR_SUCCESS)
        needed = 0;
    std::string buffer(needed, '\0');
    DWORD copied = needed;
    const LONG fetched =
        calls.queryValue(key, valueName.c_str(), reinterpret_cast<BYTE *>(buffer.data()), &copied);
    calls.closeKey(key);

    // A failed second call (the value vanished, or grew past the buffer in between) leaves
    // copied meaning nothing that fits the buffer.
    if (fetched != ERROR_SUCCESS)
        return {};
    buffer.resize(std::min<std::size_t>(copied, buffer.size()));
    return buffer;
}

void regWriteString(HKEY root, const std::string &subKey, const std::string &valueName,
                    std::string data, RegistryCalls &calls)
{
    writeStringValue(calls, root, subKey, valueName, std::move(data));
}

void regDeleteString(HKEY root, const std::string &subKey, const std::string &valueName,
                     RegistryCalls &calls)
{
    deleteValue(calls, root, subKey, valueName);
}

std::string runValueData(const std::string &exePath)
{
    // A Windows file name cannot hold a double quote, so the path needs no escaping inside them.
    return '"' + exePath + '"';
}

std::string registryErrorText(LONG status)
{
    const std::string number = "error " + std::to_string(status);
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    char buffer[512];
    DWORD length = FormatMessageA(flags, nullptr, static_cast<DWORD>(status),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                                  sizeof buffer, nullptr);
    // A system without English messages still has its own.
    if (length == 0)
        length = FormatMessageA(flags, nullptr, static_cast<DWORD>(status), 0, buffer,
                                sizeof buffer, nullptr);
    std::string text(buffer, length);
    // The system's messages end in a line break, which has no place inside a sentence of ours.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? number : text + " (" + number + ")";
}

std::string readRunAtStartup(RegistryCalls &calls)
{
    const std::string machine = regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName, calls);
    return machine.empty() ? regReadString(HKEY_CURRENT_USER, runKeyPath, runValueName, calls)
                           : machine;
}

std::string enableRunAtStartup(const std::string &exePath, RegistryCalls &calls)
{
    const std::string data = runValueData(exePath);
    const LONG machine =
        writeStringValue(calls, HKEY_LOCAL_MACHINE, runKeyPath, runValueName, data);
    // A machine-wide value that an administrator left for this very executable does what was
    // asked even where this user may not rewrite it.
    if (machine == ERROR_SUCCESS
        || regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName, calls) == data + '\0') {
        // Both values would start the program twice at log-in, and the second copy would only
        // say that it is already running. Should the user's stay, the entry still works.
        deleteValue(calls, HKEY_CURRENT_USER, runKeyPath, runValueName);
        return {};
    }
    const LONG user = writeStringValue(calls, HKEY_CURRENT_USER, runKeyPath, runValueName, data);
    if (user == ERROR_SUCCESS)
        return {};
    return runValueFailure("write", HKEY_LOCAL_MACHINE, machine) + "; "
           + runValueFailure("write", HKEY_CURRENT_USER, user);
}

std::string disableRunAtStartup(RegistryCalls &calls)
{
    std::string failures;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const LONG status = deleteValue(calls, root, runKeyPath, runValueName);
        if (status == ERROR_SUCCESS)
            continue;
        if (!failures.empty())
            failures += "; ";
        failures += runValueFailure("remove", root, status);
    }
    return failures;
}
