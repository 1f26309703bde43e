#include "platform/win_registry.h"

#include <algorithm>

namespace {

bool isAbsent(LONG status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// The same three calls, in the same order, whether or not the key opened: a key that did not
// open leaves the handle null, and the calls on it fail with ERROR_INVALID_HANDLE without
// touching anything. The status is the open's failure or else the write's; the close cannot
// take back a write that went through, so its result does not count.
LONG writeStringValue(HKEY root, const std::string &subKey, const std::string &valueName,
                      std::string data)
{
    if (data.empty() || data.back() != '\0')
        data.push_back('\0');
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyA(root, subKey.c_str(), &key);
    const LONG written = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE *>(data.data()),
                                        static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return opened != ERROR_SUCCESS ? opened : written;
}

// Success when the value is gone afterwards, whether this call removed it or it was never
// there (no value, or no key to hold it).
LONG deleteValue(HKEY root, const std::string &subKey, const std::string &valueName)
{
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyA(root, subKey.c_str(), &key);
    const LONG deleted = RegDeleteValueA(key, valueName.c_str());
    RegCloseKey(key);
    const LONG status = opened != ERROR_SUCCESS ? opened : deleted;
    return isAbsent(status) ? ERROR_SUCCESS : status;
}

std::string runValueFailure(const char *verb, LONG status)
{
    return std::string("cannot ") + verb + " the registry value HKEY_LOCAL_MACHINE\\" + runKeyPath
        + "\\" + runValueName + ": " + registryErrorText(status);
}

} // namespace

std::string regReadString(HKEY root, const std::string &subKey, const std::string &valueName)
{
    HKEY key = nullptr;
    RegOpenKeyA(root, subKey.c_str(), &key);

    // First ask how many bytes the data needs, then fetch them. What to return is the count
    // that the second call reports, which for a string value includes its terminating NUL.
    DWORD needed = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, nullptr, &needed)
        != ERROR_SUCCESS)
        needed = 0;
    std::string buffer(needed, '\0');
    DWORD copied = needed;
    const LONG fetched = RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr,
                                          reinterpret_cast<BYTE *>(buffer.data()), &copied);
    RegCloseKey(key);

    // A failed second call (the value vanished, or grew past the buffer in between) leaves
    // copied meaning nothing that fits the buffer.
    if (fetched != ERROR_SUCCESS)
        return {};
    buffer.resize(std::min<std::size_t>(copied, buffer.size()));
    return buffer;
}

void regWriteString(HKEY root, const std::string &subKey, const std::string &valueName,
                    std::string data)
{
    writeStringValue(root, subKey, valueName, std::move(data));
}

void regDeleteString(HKEY root, const std::string &subKey, const std::string &valueName)
{
    deleteValue(root, subKey, valueName);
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

std::string enableRunAtStartup(const std::string &exePath)
{
    const LONG status =
        writeStringValue(HKEY_LOCAL_MACHINE, runKeyPath, runValueName, runValueData(exePath));
    return status == ERROR_SUCCESS ? std::string() : runValueFailure("write", status);
}

std::string disableRunAtStartup()
{
    const LONG status = deleteValue(HKEY_LOCAL_MACHINE, runKeyPath, runValueName);
    return status == ERROR_SUCCESS ? std::string() : runValueFailure("remove", status);
}
