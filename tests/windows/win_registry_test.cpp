// The registry routines against a real registry (Wine's, in a throwaway prefix). The values
// they leave are read back with plain registry calls, so that a fault in regReadString cannot
// hide one in regWriteString.

#include "platform/win_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A key of our own for the low-level routines, so that they never meet anything but what the
// test put there.
constexpr char scratchKey[] = "Software\\BrindlecapTests";
// Lies below scratchKey, so the fixture's tree delete also removes it should a routine under test
// ever create it.
constexpr char missingKey[] = "Software\\BrindlecapTests\\NoSuchKey";

// What a plain registry read found. The type and bytes mean something only when status is
// ERROR_SUCCESS; bytes stays empty otherwise.
struct RawValue
{
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::string bytes;
};

// The status comes from the opening or, if that worked, from the query. A missing key and a
// missing value therefore both give ERROR_FILE_NOT_FOUND, and a test that must tell them apart
// also asks keyExists().
RawValue readRaw(HKEY root, const char *subKey, const char *valueName)
{
    RawValue raw;
    HKEY key = nullptr;
    raw.status = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
    if (raw.status != ERROR_SUCCESS)
        return raw;
    char buffer[1024];
    // Holds the room on the way in and the length of the data on the way out. Data beyond 1024
    // bytes makes the query fail with ERROR_MORE_DATA.
    DWORD size = sizeof buffer;
    raw.status = RegQueryValueExA(key, valueName, nullptr, &raw.type,
                                  reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    // The length is passed along, so NULs inside or at the end of the data are kept and can be
    // compared.
    if (raw.status == ERROR_SUCCESS)
        raw.bytes.assign(buffer, size);
    return raw;
}

// Opens the key but never creates it, so a missing key comes back as an error. The length passed
// on is that of bytes: a terminating NUL is counted only if the caller put one there.
LONG setRaw(HKEY root, const char *subKey, const char *valueName, DWORD type,
            const std::string &bytes)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(root, subKey, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExA(key, valueName, 0, type, reinterpret_cast<const BYTE *>(bytes.data()),
                            static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status;
}

// Any failure to open the key counts as absence, a refusal of access included.
bool keyExists(HKEY root, const char *subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class RegistryRoutines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Also clears what an earlier run may have left, subkeys included.
        RegDeleteTreeA(HKEY_CURRENT_USER, scratchKey);
        HKEY key = nullptr;
        // The key has to be there before the test body runs, since neither setRaw() nor
        // regWriteString() creates one.
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, scratchKey, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, scratchKey); }

    static RawValue stored(const char *valueName)
    {
        return readRaw(HKEY_CURRENT_USER, scratchKey, valueName);
    }
    static std::string readBack(const char *valueName)
    {
        return regReadString(HKEY_CURRENT_USER, scratchKey, valueName);
    }
};

TEST_F(RegistryRoutines, ReadReturnsTheStoredBytesWhateverTheType)
{
    struct Case
    {
        const char *what;
        DWORD type;
        std::string bytes;
        std::string expected;
    };
    // The s suffix matters: it makes a std::string that keeps its NULs, where a conversion from a
    // plain literal would stop at the first. So "\0"s is one byte long and ""s none.
    const std::vector<Case> cases = {
        {"string", REG_SZ, "C:\\Tools\\brindlecap.exe\0"s, "C:\\Tools\\brindlecap.exe\0"s},
        {"quoted path with blanks", REG_SZ,
         "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s,
         "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s},
        // Present although its string is empty: the NUL is there.
        {"empty string", REG_SZ, "\0"s, "\0"s},
        {"unexpanded string", REG_EXPAND_SZ, "%SystemRoot%\\brindlecap.exe\0"s,
         "%SystemRoot%\\brindlecap.exe\0"s},
        {"dword", REG_DWORD, "\xee\xff\xc0\x00"s, "\xee\xff\xc0\x00"s},
        {"binary", REG_BINARY, "\x00\xff\x41\x0d\x0a"s, "\x00\xff\x41\x0d\x0a"s},
        {"string with no data", REG_SZ, ""s, ""s},
        {"binary with no data", REG_BINARY, ""s, ""s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same value name, so each also replaces data of another length or type
        // left by the one before.
        ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Value", c.type, c.bytes), ERROR_SUCCESS);
        EXPECT_EQ(readBack("Value"), c.expected);
    }
}

TEST_F(RegistryRoutines, ReadOfAMissingValueOrKeyIsEmpty)
{
    // Another value is stored so that the key is there and not empty when the missing name is
    // looked up.
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Other", REG_SZ, "x\0"s), ERROR_SUCCESS);
    EXPECT_EQ(readBack("Brindlecap"), "");
    // A missing key reads the same as a missing value, and the same as a value holding no data, so
    // a caller cannot tell these apart from the result.
    EXPECT_EQ(regReadString(HKEY_CURRENT_USER, missingKey, "Brindlecap"), "");
}

TEST_F(RegistryRoutines, WriteStoresAStringValueEndingInOneNul)
{
    struct Case
    {
        const char *what;
        std::string data;
        std::string expected;
    };
    // The first case passes 23 characters and expects 24 bytes; the third passes 24, NUL included,
    // and still expects 24. Empty text is stored as a single NUL, which keeps it distinct from an
    // absent value when read back.
    const std::vector<Case> cases = {
        {"plain path", "C:\\Tools\\brindlecap.exe", "C:\\Tools\\brindlecap.exe\0"s},
        {"path with blanks in quotes", "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"",
         "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s},
        {"already ends with a NUL", "C:\\Tools\\brindlecap.exe\0"s,
         "C:\\Tools\\brindlecap.exe\0"s},
        {"empty", "", "\0"s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap", c.data);
        const RawValue raw = stored("Brindlecap");
        ASSERT_EQ(raw.status, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(raw.bytes, c.expected);
        EXPECT_EQ(readBack("Brindlecap"), c.expected);
    }
}

TEST_F(RegistryRoutines, WriteReplacesEarlierDataAndType)
{
    // The longer path goes in first, so that a tail of it left behind the shorter one would show
    // in the comparison.
    regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap",
                   "C:\\Program Files\\Old Folder\\brindlecap.exe");
    regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap", "C:\\B\\brindlecap.exe");
    EXPECT_EQ(stored("Brindlecap").bytes, "C:\\B\\brindlecap.exe\0"s);

    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Brindlecap", REG_DWORD, "\x01\x00\x00\x00"s),
              ERROR_SUCCESS);
    regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap", "C:\\B\\brindlecap.exe");
    const RawValue raw = stored("Brindlecap");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "C:\\B\\brindlecap.exe\0"s);
}

TEST_F(RegistryRoutines, WriteUnderAMissingKeyCreatesNothing)
{
    // The call's outcome is judged by the registry alone: no key appeared, and the value did not
    // land in the parent key instead.
    regWriteString(HKEY_CURRENT_USER, missingKey, "Brindlecap", "C:\\Tools\\brindlecap.exe");
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, missingKey));
    EXPECT_EQ(stored("Brindlecap").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryRoutines, DeleteRemovesOnlyThatValueAndRepeatingItChangesNothing)
{
    regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap", "C:\\Tools\\brindlecap.exe");
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Other", REG_SZ, "keep\0"s), ERROR_SUCCESS);

    // The first round removes the value, the second meets it already gone; both must leave the
    // same state and spare the neighbour.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first delete" : "second delete");
        regDeleteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap");
        EXPECT_EQ(stored("Brindlecap").status, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(readBack("Brindlecap"), "");
        EXPECT_EQ(stored("Other").bytes, "keep\0"s);
    }

    // Deleting must not bring the key into being on the way.
    regDeleteString(HKEY_CURRENT_USER, missingKey, "Brindlecap");
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, missingKey));
}

TEST(RegistryErrorText, GivesTheSystemsWordsAndTheNumber)
{
    struct Case
    {
        LONG status;
        const char *number;
    };
    const Case withWords[] = {
        {ERROR_FILE_NOT_FOUND, " (error 2)"},
        {ERROR_ACCESS_DENIED, " (error 5)"},
    };
    for (const Case &c : withWords) {
        SCOPED_TRACE(c.number);
        const std::string text = registryErrorText(c.status);
        const std::string number = c.number;
        // Proves that there are words before the number. It has to be an ASSERT, because the
        // subtraction and words.back() below need a longer text.
        ASSERT_GT(text.size(), number.size()) << text;
        EXPECT_EQ(text.substr(text.size() - number.size()), number) << text;
        const std::string words = text.substr(0, text.size() - number.size());
        // The system's message texts normally end in a line break, which must not end up in front
        // of the number.
        EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << "a line break in: " << text;
        EXPECT_NE(words.back(), ' ') << text;
    }
    // A status no message stands for: the customer bit is set, so the system defines none.
    EXPECT_EQ(registryErrorText(0x20001234), "error 536875572");
}

// The real entry, under HKEY_LOCAL_MACHINE.
class RunEntry : public ::testing::Test
{
protected:
    void SetUp() override { removeEntry(); }
    void TearDown() override { removeEntry(); }

    // Works on the machine's real Run key, before and after each test. An entry of this name that
    // was there before the run is removed and not put back. A key that cannot be opened is passed
    // over silently, which suits the test that takes the key away.
    static void removeEntry()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, runKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, runValueName);
            RegCloseKey(key);
        }
    }
    static RawValue stored() { return readRaw(HKEY_LOCAL_MACHINE, runKeyPath, runValueName); }
};

TEST_F(RunEntry, EnableWritesTheQuotedPathAndReadsItBack)
{
    const std::vector<std::string> paths = {
        "C:\\Tools\\brindlecap.exe",
        "C:\\Program Files\\Brindle Cap\\brindlecap.exe",
    };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // The quotes keep a path with blanks together when the entry is run as a command line. The
        // NUL belongs to the last literal, so it is part of the expected bytes.
        const std::string expected = "\"" + path + "\"\0"s;
        // An empty result means success; a failure returns its message.
        EXPECT_EQ(enableRunAtStartup(path), "");
        const RawValue raw = stored();
        ASSERT_EQ(raw.status, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(raw.bytes, expected);
        EXPECT_EQ(regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName), expected);
    }
}

TEST_F(RunEntry, EnableReplacesAValueOfAnotherType)
{
    ASSERT_EQ(setRaw(HKEY_LOCAL_MACHINE, runKeyPath, runValueName, REG_BINARY, "\x01\x02"s),
              ERROR_SUCCESS);
    // Present, so the box would be ticked and the value rewritten.
    EXPECT_EQ(regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName), "\x01\x02"s);
    EXPECT_EQ(enableRunAtStartup("C:\\Tools\\brindlecap.exe"), "");
    const RawValue raw = stored();
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw.bytes, "\"C:\\Tools\\brindlecap.exe\"\0"s);
}

TEST_F(RunEntry, DisableRemovesTheValueAndSucceedsWhenItIsAlreadyGone)
{
    ASSERT_EQ(enableRunAtStartup("C:\\Tools\\brindlecap.exe"), "");
    EXPECT_EQ(disableRunAtStartup(), "");
    EXPECT_EQ(stored().status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName), "");
    // The second call finds nothing to remove and must still report success.
    EXPECT_EQ(disableRunAtStartup(), "");
    EXPECT_EQ(stored().status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RunEntry, EnableFailsWithoutCreatingTheKeyWhenTheKeyIsMissing)
{
    // Takes the Run key away for the duration, which is only safe when it holds nothing.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, runKeyPath, 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    DWORD subKeys = 0;
    DWORD values = 0;
    // Only the two counts are asked for; they decide whether the key may be taken away.
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Both counts matter: RegDeleteKeyA refuses a key that has subkeys, but values would be lost
    // together with the key.
    if (subKeys != 0 || values != 0)
        GTEST_SKIP() << "the Run key holds other entries; it is not taken away";

    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, runKeyPath), ERROR_SUCCESS);
    // From here until the key is made again, results are only collected. An ASSERT that failed in
    // between would return early and leave the machine without its Run key.
    const std::string enabled = enableRunAtStartup("C:\\Tools\\brindlecap.exe");
    // Looked up before the key is restored below, since afterwards it would exist in any case.
    const bool keyCreated = keyExists(HKEY_LOCAL_MACHINE, runKeyPath);
    const std::string disabled = disableRunAtStartup();
    HKEY restored = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, runKeyPath, &restored), ERROR_SUCCESS);
    RegCloseKey(restored);

    // The key's absence, in the system's words, and which value could not be written.
    EXPECT_EQ(enabled, "cannot write the registry value HKEY_LOCAL_MACHINE\\Software\\Microsoft\\"
                       "Windows\\CurrentVersion\\Run\\Brindlecap: "
                  + registryErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(keyCreated);
    // Nothing is there to remove, which is what was asked.
    EXPECT_EQ(disabled, "");
}

} // namespace
