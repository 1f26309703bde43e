// The Run entry as the Preferences window's box meets it, against a real registry (Wine's, in
// the throwaway prefix of the Windows test run), with the fake refusing what an ordinary user
// may not do under HKEY_LOCAL_MACHINE.

#include "platform/win/win_registry.h"
#include "platform/win/win_run_at_startup.h"
#include "tests/support/fakes/fake_registry_calls.h"

#include <QByteArray>
#include <QStringEncoder>

#include <gtest/gtest.h>
#include <vector>

namespace {

// The value under root, as its bytes; empty when there is none.
QByteArray stored(HKEY root)
{
    // A missing key and a missing value both end as an empty array, so comparing the result with
    // QByteArray() asks whether nothing is stored under root. The call goes straight to the
    // registry and not through the fake, so it shows what is really there even where the fake
    // refuses.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, runKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    char buffer[1024];
    DWORD size = sizeof buffer;
    const LONG status = RegQueryValueExA(key, runValueName, nullptr, nullptr,
                                         reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {};
    // size went in as the buffer's capacity and comes back as the number of bytes read. A NUL
    // stored with the string is counted, so a stored empty string gives one byte here and stays
    // distinct from an absent value.
    return QByteArray(buffer, static_cast<qsizetype>(size));
}

// Deletes from the real registry, past any fake, so a machine value goes even when the test played
// an ordinary user. The results are ignored because an absent key or value is the state wanted.
void removeEntries()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, runKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, runValueName);
            RegCloseKey(key);
        }
    }
}

// The encoder's result is converted to a QByteArray on return, while encode still exists. System
// is the ANSI code page on Windows, the same form in which stored() reads the value.
QByteArray ansi(const QString &text)
{
    QStringEncoder encode(QStringConverter::System);
    return encode(text);
}

// Only the machine root is listed as refusing, so writes and deletes under HKEY_CURRENT_USER still
// reach the registry.
FakeRegistryCalls ordinaryUser()
{
    FakeRegistryCalls calls;
    calls.refuseWrites[HKEY_LOCAL_MACHINE] = ERROR_ACCESS_DENIED;
    calls.refuseDeletes[HKEY_LOCAL_MACHINE] = ERROR_ACCESS_DENIED;
    return calls;
}

// The registry outlives a test, so the entries are removed on both sides of each one: before,
// against leftovers of an aborted run, and after, for whatever runs next.
class WinRunAtStartupTest : public ::testing::Test
{
protected:
    void SetUp() override { removeEntries(); }
    void TearDown() override { removeEntries(); }
};

TEST_F(WinRunAtStartupTest, TheEntryGoesWhereTheUserMayWriteAndComesBackFromThere)
{
    struct Case
    {
        const char *what;
        bool mayWriteMachine;
        QString exePath;
    };
    const std::vector<Case> cases = {
        {"administrator", true, QStringLiteral("C:\\Program Files\\Brindle Cap\\brindlecap.exe")},
        {"ordinary user", false, QStringLiteral("C:\\Program Files\\Brindle Cap\\brindlecap.exe")},
        // Beyond ASCII: the registry gets the ANSI code page's bytes, and reading turns them back.
        {"ordinary user, accented folder", false, QStringLiteral("C:\\Caf\u00e9\\brindlecap.exe")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeRegistryCalls calls = c.mayWriteMachine ? FakeRegistryCalls() : ordinaryUser();
        WinRunAtStartup entry(calls);
        // The path is stored in quotes, and the terminating NUL is part of what read() returns.
        // C:\Program Files\Brindle Cap\brindlecap.exe is thus expected with a quote at each end
        // and one NUL after the second.
        const QString expected =
            QStringLiteral("\"") + c.exePath + QStringLiteral("\"") + QChar(u'\0');
        const QByteArray bytes = ansi(expected);
        const HKEY written = c.mayWriteMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const HKEY untouched = c.mayWriteMachine ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;

        const Outcome<void> write = entry.write(c.exePath);
        EXPECT_TRUE(write.ok()) << write.reason().toStdString();
        EXPECT_EQ(stored(written), bytes);
        // The other root must stay empty: a write the machine key accepts leaves no second entry
        // for the user, and a refused one leaves nothing behind under the machine.
        EXPECT_EQ(stored(untouched), QByteArray());
        EXPECT_EQ(entry.read(), expected);

        const Outcome<void> remove = entry.remove();
        EXPECT_TRUE(remove.ok()) << remove.reason().toStdString();
        // This also clears the way for the next case, as the loop does not call removeEntries()
        // itself.
        EXPECT_EQ(stored(written), QByteArray());
        EXPECT_EQ(entry.read(), QString());
    }
}

TEST_F(WinRunAtStartupTest, AValueIsPresentWhateverItsStringFromEitherPlace)
{
    struct Case
    {
        const char *what;
        HKEY root;
        std::string data;
        QString expected;
    };
    const std::vector<Case> cases = {
        // Its terminating NUL is what is left, and it ticks the box.
        {"machine's, empty string", HKEY_LOCAL_MACHINE, "", QString(QChar(u'\0'))},
        {"user's, empty string", HKEY_CURRENT_USER, "", QString(QChar(u'\0'))},
        {"user's, unquoted path", HKEY_CURRENT_USER, "C:\\Tools\\brindlecap.exe",
         QStringLiteral("C:\\Tools\\brindlecap.exe") + QChar(u'\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the machine's value from the first case would still be there when a user's
        // value is read.
        removeEntries();
        regWriteString(c.root, runKeyPath, runValueName, c.data);
        EXPECT_EQ(WinRunAtStartup().read(), c.expected);
    }
}

TEST_F(WinRunAtStartupTest, AFailureNamesEachValueThatCouldNotBeChanged)
{
    const QString denied = QString::fromStdString(registryErrorText(ERROR_ACCESS_DENIED));
    const QString machine = QStringLiteral("the registry value HKEY_LOCAL_MACHINE\\Software\\"
                                           "Microsoft\\Windows\\CurrentVersion\\Run\\Brindlecap: ")
                            + denied;
    const QString user = QStringLiteral("the registry value HKEY_CURRENT_USER\\Software\\"
                                        "Microsoft\\Windows\\CurrentVersion\\Run\\Brindlecap: ")
                         + denied;

    // Neither key may be written.
    FakeRegistryCalls nobody = ordinaryUser();
    // With both roots refusing, write() tries the machine first and then the user, and its reason
    // joins the two refusals with a semicolon in that order.
    nobody.refuseWrites[HKEY_CURRENT_USER] = ERROR_ACCESS_DENIED;
    WinRunAtStartup refused(nobody);
    const Outcome<void> write = refused.write(QStringLiteral("C:\\Tools\\brindlecap.exe"));
    const std::string writeReason = write.reason().toStdString();
    EXPECT_FALSE(write.ok());
    EXPECT_TRUE(write.reason().startsWith(QStringLiteral("cannot write ") + machine))
        << writeReason;
    EXPECT_TRUE(write.reason().endsWith(QStringLiteral("; cannot write ") + user)) << writeReason;
    EXPECT_EQ(refused.read(), QString());

    // An administrator's value that an ordinary user cannot remove stays in effect; the
    // user's own goes.
    WinRunAtStartup administrator;
    ASSERT_TRUE(administrator.write(QStringLiteral("C:\\Tools\\brindlecap.exe")).ok());
    regWriteString(HKEY_CURRENT_USER, runKeyPath, runValueName, "\"C:\\Old\\brindlecap.exe\"");
    // Makes sure the user's value exists first; otherwise finding it gone after remove() would
    // prove nothing.
    ASSERT_FALSE(stored(HKEY_CURRENT_USER).isEmpty());
    FakeRegistryCalls calls = ordinaryUser();
    WinRunAtStartup entry(calls);
    // The refusal under the machine root must not stop the removal under the user's. The result is
    // still a failure, and its reason names just the value that stayed.
    const Outcome<void> remove = entry.remove();
    const std::string removeReason = remove.reason().toStdString();
    EXPECT_FALSE(remove.ok());
    EXPECT_TRUE(remove.reason().startsWith(QStringLiteral("cannot remove ") + machine))
        << removeReason;
    EXPECT_FALSE(remove.reason().contains(QStringLiteral("HKEY_CURRENT_USER"))) << removeReason;
    EXPECT_EQ(stored(HKEY_CURRENT_USER), QByteArray());
    EXPECT_EQ(entry.read(), QStringLiteral("\"C:\\Tools\\brindlecap.exe\"") + QChar(u'\0'));
}

} // namespace
