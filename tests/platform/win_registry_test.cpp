// The registry routines against a real registry (Wine's, in the throwaway prefix of the
// Windows test run). The values they leave are read back with plain registry calls, so that a
// fault in regReadString cannot hide one in regWriteString.

#include "platform/win/win_registry.h"
#include "tests/support/fakes/fake_registry_calls.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// A key of our own for the low-level routines, so that they never meet anything but what the
// test put there.
constexpr char scratchKey[] = "Software\\BrindlecapTests";
constexpr char missingKey[] = "Software\\BrindlecapTests\\NoSuchKey";

struct RawValue
{
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    std::string bytes;
};

RawValue readRaw(HKEY root, const char *subKey, const char *valueName)
{
    RawValue raw;
    HKEY key = nullptr;
    raw.status = RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key);
    if (raw.status != ERROR_SUCCESS)
        return raw;
    char buffer[1024];
    DWORD size = sizeof buffer;
    raw.status = RegQueryValueExA(key, valueName, nullptr, &raw.type,
                                  reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (raw.status == ERROR_SUCCESS)
        raw.bytes.assign(buffer, size);
    return raw;
}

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
    const std::vector<Case> cases = {
        {"string", REG_SZ, "C:\\Tools\\brindlecap.exe\0"s, "C:\\Tools\\brindlecap.exe\0"s},
        {"quoted path with blanks", REG_SZ, "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s,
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
        ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Value", c.type, c.bytes), ERROR_SUCCESS);
        EXPECT_EQ(readBack("Value"), c.expected);
    }
}

TEST_F(RegistryRoutines, ReadOfAMissingValueOrKeyIsEmpty)
{
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Other", REG_SZ, "x\0"s), ERROR_SUCCESS);
    EXPECT_EQ(readBack("Brindlecap"), "");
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
    const std::vector<Case> cases = {
        {"plain path", "C:\\Tools\\brindlecap.exe", "C:\\Tools\\brindlecap.exe\0"s},
        {"path with blanks in quotes", "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"",
         "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s},
        {"already ends with a NUL", "C:\\Tools\\brindlecap.exe\0"s, "C:\\Tools\\brindlecap.exe\0"s},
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
    regWriteString(HKEY_CURRENT_USER, missingKey, "Brindlecap", "C:\\Tools\\brindlecap.exe");
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, missingKey));
    EXPECT_EQ(stored("Brindlecap").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryRoutines, DeleteRemovesOnlyThatValueAndRepeatingItChangesNothing)
{
    regWriteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap", "C:\\Tools\\brindlecap.exe");
    ASSERT_EQ(setRaw(HKEY_CURRENT_USER, scratchKey, "Other", REG_SZ, "keep\0"s), ERROR_SUCCESS);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first delete" : "second delete");
        regDeleteString(HKEY_CURRENT_USER, scratchKey, "Brindlecap");
        EXPECT_EQ(stored("Brindlecap").status, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(readBack("Brindlecap"), "");
        EXPECT_EQ(stored("Other").bytes, "keep\0"s);
    }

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
        ASSERT_GT(text.size(), number.size()) << text;
        EXPECT_EQ(text.substr(text.size() - number.size()), number) << text;
        const std::string words = text.substr(0, text.size() - number.size());
        EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << "a line break in: " << text;
        EXPECT_NE(words.back(), ' ') << text;
    }
    // A status no message stands for: the customer bit is set, so the system defines none.
    EXPECT_EQ(registryErrorText(0x20001234), "error 536875572");
}

// The real entry, under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
class RunEntry : public ::testing::Test
{
protected:
    void SetUp() override { removeEntries(); }
    void TearDown() override { removeEntries(); }

    static void removeEntries()
    {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(root, runKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, runValueName);
                RegCloseKey(key);
            }
        }
    }
    static RawValue stored(HKEY root = HKEY_LOCAL_MACHINE)
    {
        return readRaw(root, runKeyPath, runValueName);
    }
    // The bytes of the value under root as a string value would hold them; none when missing.
    static std::optional<std::string> storedString(HKEY root)
    {
        const RawValue raw = stored(root);
        if (raw.status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        EXPECT_EQ(raw.status, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        return raw.bytes;
    }
    static void store(HKEY root, const std::optional<std::string> &bytes)
    {
        if (bytes) {
            ASSERT_EQ(setRaw(root, runKeyPath, runValueName, REG_SZ, *bytes), ERROR_SUCCESS);
        }
    }
};

TEST_F(RunEntry, EnableWritesTheQuotedPathAndReadsItBack)
{
    const std::vector<std::string> paths = {
        "C:\\Tools\\brindlecap.exe",
        "C:\\Program Files\\Brindle Cap\\brindlecap.exe",
    };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        const std::string expected = "\"" + path + "\"\0"s;
        EXPECT_EQ(enableRunAtStartup(path), "");
        const RawValue raw = stored();
        ASSERT_EQ(raw.status, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(raw.bytes, expected);
        EXPECT_EQ(regReadString(HKEY_LOCAL_MACHINE, runKeyPath, runValueName), expected);
        EXPECT_EQ(readRunAtStartup(), expected);
        // Where the machine-wide value could be written, the user gets none.
        EXPECT_EQ(stored(HKEY_CURRENT_USER).status, ERROR_FILE_NOT_FOUND);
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
    EXPECT_EQ(disableRunAtStartup(), "");
    EXPECT_EQ(stored().status, ERROR_FILE_NOT_FOUND);
}

// Takes the Run key of root away until the end of the scope, which is only safe when it holds
// nothing; whether it could is in taken.
class RunKeyTakenAway
{
public:
    explicit RunKeyTakenAway(HKEY root) : m_root(root)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, runKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return;
        DWORD subKeys = 0;
        DWORD values = 0;
        const LONG info = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr,
                                           nullptr, &values, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        taken = info == ERROR_SUCCESS && subKeys == 0 && values == 0
                && RegDeleteKeyA(root, runKeyPath) == ERROR_SUCCESS;
    }
    ~RunKeyTakenAway()
    {
        HKEY restored = nullptr;
        if (taken && RegCreateKeyA(m_root, runKeyPath, &restored) == ERROR_SUCCESS)
            RegCloseKey(restored);
    }
    RunKeyTakenAway(const RunKeyTakenAway &) = delete;
    RunKeyTakenAway &operator=(const RunKeyTakenAway &) = delete;

    bool taken = false;

private:
    HKEY m_root;
};

TEST_F(RunEntry, EnableCreatesNoRunKeyAndGoesToTheUserWhenTheMachinesIsMissing)
{
    const std::string machineFailure =
        "cannot write the registry value HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
        "CurrentVersion\\Run\\Brindlecap: "
        + registryErrorText(ERROR_FILE_NOT_FOUND);
    {
        RunKeyTakenAway machineKey(HKEY_LOCAL_MACHINE);
        if (!machineKey.taken)
            GTEST_SKIP() << "the machine's Run key holds other entries; it is not taken away";

        EXPECT_EQ(enableRunAtStartup("C:\\Tools\\brindlecap.exe"), "");
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, runKeyPath));
        EXPECT_EQ(storedString(HKEY_CURRENT_USER), "\"C:\\Tools\\brindlecap.exe\"\0"s);
        EXPECT_EQ(readRunAtStartup(), "\"C:\\Tools\\brindlecap.exe\"\0"s);
        // Nothing is there to remove under the machine, which is what was asked.
        EXPECT_EQ(disableRunAtStartup(), "");
        EXPECT_EQ(stored(HKEY_CURRENT_USER).status, ERROR_FILE_NOT_FOUND);

        RunKeyTakenAway userKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(userKey.taken) << "the user's Run key holds other entries";
        // The key's absence, in the system's words, and which values could not be written.
        EXPECT_EQ(enableRunAtStartup("C:\\Tools\\brindlecap.exe"),
                  machineFailure + "; "
                      + "cannot write the registry value HKEY_CURRENT_USER\\"
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Brindlecap: "
                      + registryErrorText(ERROR_FILE_NOT_FOUND));
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, runKeyPath));
        EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, runKeyPath));
        EXPECT_EQ(readRunAtStartup(), "");
        EXPECT_EQ(disableRunAtStartup(), "");
    }
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, runKeyPath));
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, runKeyPath));
}

// Who runs the program, as the registry sees it. Wine lets everyone change everything; the fake
// refuses changes under the roots the user may not change.
enum class Who
{
    administrator,   // may change both
    ordinaryUser,    // may not change HKEY_LOCAL_MACHINE
    nobody,          // may change neither: the user's key refuses too, for a reason of its own
    userKeyRefusing, // may change HKEY_LOCAL_MACHINE only
};

const char *describe(Who who)
{
    switch (who) {
    case Who::administrator:
        return "administrator";
    case Who::ordinaryUser:
        return "ordinary user";
    case Who::nobody:
        return "nobody may write";
    case Who::userKeyRefusing:
        return "user's key refuses";
    }
    return "?";
}

// The user's key refuses with another status than the machine's, so that a message that names
// the wrong reason for a value shows.
constexpr LONG userRefusal = ERROR_WRITE_PROTECT;

FakeRegistryCalls registryFor(Who who)
{
    FakeRegistryCalls calls;
    if (who == Who::ordinaryUser || who == Who::nobody) {
        calls.refuseWrites[HKEY_LOCAL_MACHINE] = ERROR_ACCESS_DENIED;
        calls.refuseDeletes[HKEY_LOCAL_MACHINE] = ERROR_ACCESS_DENIED;
    }
    if (who == Who::nobody || who == Who::userKeyRefusing) {
        calls.refuseWrites[HKEY_CURRENT_USER] = userRefusal;
        calls.refuseDeletes[HKEY_CURRENT_USER] = userRefusal;
    }
    return calls;
}

std::string failure(const char *verb, const char *root, LONG status)
{
    return "cannot "s + verb + " the registry value " + root
           + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Brindlecap: "
           + registryErrorText(status);
}

const std::string exePath = "C:\\Program Files\\Brindle Cap\\brindlecap.exe";
const std::string ours = "\"C:\\Program Files\\Brindle Cap\\brindlecap.exe\"\0"s;
const std::string older = "\"C:\\Old Folder\\brindlecap.exe\"\0"s;
const std::optional<std::string> none;

// The values before and after, and what the routine said.
struct EntryCase
{
    const char *what;
    Who who;
    std::optional<std::string> machineBefore;
    std::optional<std::string> userBefore;
    std::optional<std::string> machineAfter;
    std::optional<std::string> userAfter;
    std::string result;
};

class RunEntryCases : public RunEntry
{
protected:
    // Each case from its values before, through `change`, to its values after and what
    // `change` said; no key is left open.
    template<typename Change>
    static void expectEntries(const std::vector<EntryCase> &cases, Change change)
    {
        for (const EntryCase &c : cases) {
            SCOPED_TRACE(describe(c.who) + ": "s + c.what);
            removeEntries();
            store(HKEY_LOCAL_MACHINE, c.machineBefore);
            store(HKEY_CURRENT_USER, c.userBefore);
            FakeRegistryCalls calls = registryFor(c.who);
            EXPECT_EQ(change(calls), c.result);
            EXPECT_EQ(storedString(HKEY_LOCAL_MACHINE), c.machineAfter);
            EXPECT_EQ(storedString(HKEY_CURRENT_USER), c.userAfter);
            EXPECT_EQ(calls.openKeys(), 0u);
        }
    }
};

TEST_F(RunEntryCases, EnableWritesTheMachinesValueOrElseTheUsers)
{
    const std::string bothRefused = failure("write", "HKEY_LOCAL_MACHINE", ERROR_ACCESS_DENIED)
                                    + "; " + failure("write", "HKEY_CURRENT_USER", userRefusal);
    const std::vector<EntryCase> cases = {
        {"nothing yet", Who::administrator, none, none, ours, none, ""},
        {"older machine value", Who::administrator, older, none, ours, none, ""},
        // Left from a time the user could not write the machine's: log-in would start two.
        {"user's value goes", Who::administrator, none, older, ours, none, ""},
        {"user's key refusing is no matter", Who::userKeyRefusing, none, none, ours, none, ""},
        {"nothing yet", Who::ordinaryUser, none, none, none, ours, ""},
        {"older user value", Who::ordinaryUser, none, older, none, ours, ""},
        // An administrator's value for this executable already starts it.
        {"machine's value is ours", Who::ordinaryUser, ours, none, ours, none, ""},
        {"machine's value is ours, user's goes", Who::ordinaryUser, ours, older, ours, none, ""},
        {"machine's value is another's", Who::ordinaryUser, older, none, older, ours, ""},
        {"nothing yet", Who::nobody, none, none, none, none, bothRefused},
        {"older values stay", Who::nobody, older, older, older, older, bothRefused},
    };
    expectEntries(cases, [](RegistryCalls &calls) { return enableRunAtStartup(exePath, calls); });
}

TEST_F(RunEntryCases, DisableRemovesBothValuesAndNamesEachThatStays)
{
    const std::string machineRefused = failure("remove", "HKEY_LOCAL_MACHINE", ERROR_ACCESS_DENIED);
    const std::string userRefused = failure("remove", "HKEY_CURRENT_USER", userRefusal);
    const std::vector<EntryCase> cases = {
        {"both", Who::administrator, ours, older, none, none, ""},
        {"machine's only", Who::administrator, ours, none, none, none, ""},
        {"user's only", Who::administrator, none, ours, none, none, ""},
        {"neither", Who::administrator, none, none, none, none, ""},
        // The machine's key refuses even to delete what it does not hold.
        {"user's only", Who::ordinaryUser, none, ours, none, none, ""},
        {"neither", Who::ordinaryUser, none, none, none, none, ""},
        {"machine's stays", Who::ordinaryUser, ours, ours, ours, none, machineRefused},
        {"machine's only", Who::ordinaryUser, older, none, older, none, machineRefused},
        {"user's stays", Who::userKeyRefusing, ours, older, none, older, userRefused},
        {"neither", Who::nobody, none, none, none, none, ""},
        {"both stay", Who::nobody, ours, older, ours, older, machineRefused + "; " + userRefused},
    };
    expectEntries(cases, [](RegistryCalls &calls) { return disableRunAtStartup(calls); });
}

TEST_F(RunEntry, ReadGivesTheMachinesValueWhenPresentElseTheUsers)
{
    struct Case
    {
        const char *what;
        std::optional<std::string> machine;
        std::optional<std::string> user;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"neither", none, none, ""},
        {"machine's only", ours, none, ours},
        {"user's only", none, older, older},
        {"both", ours, older, ours},
        // A value with no data counts as no value.
        {"machine's with no data", ""s, older, older},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        removeEntries();
        store(HKEY_LOCAL_MACHINE, c.machine);
        store(HKEY_CURRENT_USER, c.user);
        EXPECT_EQ(readRunAtStartup(), c.expected);
        // Reading needs no right to change anything.
        FakeRegistryCalls calls = registryFor(Who::nobody);
        EXPECT_EQ(readRunAtStartup(calls), c.expected);
        EXPECT_EQ(calls.openKeys(), 0u);
    }
}

TEST_F(RunEntry, AnOrdinaryUsersEntryIsWrittenReadBackAndRemovedUnderTheUser)
{
    FakeRegistryCalls calls = registryFor(Who::ordinaryUser);
    EXPECT_EQ(enableRunAtStartup(exePath, calls), "");
    EXPECT_EQ(stored(HKEY_LOCAL_MACHINE).status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(storedString(HKEY_CURRENT_USER), ours);
    EXPECT_EQ(readRunAtStartup(calls), ours);

    // Written again, as each start does while the entry is there: still the one value.
    EXPECT_EQ(enableRunAtStartup(exePath, calls), "");
    EXPECT_EQ(storedString(HKEY_CURRENT_USER), ours);

    EXPECT_EQ(disableRunAtStartup(calls), "");
    EXPECT_EQ(stored(HKEY_CURRENT_USER).status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(readRunAtStartup(calls), "");
    EXPECT_EQ(disableRunAtStartup(calls), "");
}

} // namespace
