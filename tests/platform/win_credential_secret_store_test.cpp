// The credential store against a real Credential Manager (Wine's, in the throwaway prefix of
// the Windows test run). What a write leaves is read back with the plain credential calls, so
// that a fault in reading cannot hide one in writing.

#include "platform/win/win_credential_secret_store.h"
#include "tests/support/answer_to.h"
#include "tests/support/test_util.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <optional>
#include <vector>
#include <wincred.h>

namespace {

const QString kAccount = QStringLiteral("alice@example.test@smtp.example.test");
const QString kOtherAccount = QStringLiteral("bob@smtp.example.test");

using testutil::answerTo;

std::optional<Outcome<SecretStore::Saved>> write(SecretStore &store, const QString &account,
                                                 const QString &password,
                                                 bool *answeredInsideCall = nullptr)
{
    return answerTo<Outcome<SecretStore::Saved>>(
        [&](SecretStore::WriteDone done) { store.writePassword(account, password, done); },
        answeredInsideCall);
}

std::optional<Outcome<std::optional<QString>>> read(SecretStore &store, const QString &account,
                                                    bool *answeredInsideCall = nullptr)
{
    return answerTo<Outcome<std::optional<QString>>>(
        [&](SecretStore::ReadDone done) { store.readPassword(account, done); }, answeredInsideCall);
}

std::optional<Outcome<void>> remove(SecretStore &store, const QString &account,
                                    bool *answeredInsideCall = nullptr)
{
    return answerTo<Outcome<void>>(
        [&](SecretStore::RemoveDone done) { store.removePassword(account, done); },
        answeredInsideCall);
}

// The credential as the system keeps it, read without the store.
struct Stored
{
    // Stays false when CredReadW fails, whatever the reason; the other fields then keep their
    // defaults.
    bool found = false;
    DWORD type = 0;
    DWORD persist = 0;
    QString userName;
    // The bytes as they are kept, not decoded, so that a test compares the encoding too.
    QByteArray blob;
};

// CredReadW hands back one allocated block, and the user name and the secret are pointers into it.
// Both are copied out before CredFree releases it.
Stored stored(const QString &targetName)
{
    Stored s;
    PCREDENTIALW credential = nullptr;
    // The cast fits because wchar_t has 16 bits on Windows, and utf16() ends the text with a null
    // as the call expects.
    if (!CredReadW(reinterpret_cast<LPCWSTR>(targetName.utf16()), CRED_TYPE_GENERIC, 0,
                   &credential))
        return s;
    s.found = true;
    s.type = credential->Type;
    s.persist = credential->Persist;
    // The pointer can be null for a credential without a user name.
    if (credential->UserName)
        s.userName = QString::fromWCharArray(credential->UserName);
    // The secret has a length and no terminator, so the size has to be passed along. An empty
    // password gives a size of 0 and an empty array.
    s.blob = QByteArray(reinterpret_cast<const char *>(credential->CredentialBlob),
                        static_cast<qsizetype>(credential->CredentialBlobSize));
    CredFree(credential);
    return s;
}

// size() counts UTF-16 units and not characters: the key emoji is a surrogate pair, two units and
// so four bytes. No terminating null is included.
QByteArray utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

class WinCredentialSecretStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const QString &account : {kAccount, kOtherAccount})
            CredDeleteW(
                reinterpret_cast<LPCWSTR>(WinCredentialSecretStore::targetName(account).utf16()),
                CRED_TYPE_GENERIC, 0);
    }

    WinCredentialSecretStore store;
};

TEST_F(WinCredentialSecretStoreTest, WriteKeepsAGenericCredentialNamedAfterTheAccount)
{
    // The empty password is a case of its own: it must be kept as a credential with an empty
    // secret and come back as a password, not as none.
    const std::vector<QString> passwords = {
        QStringLiteral("s3cret-pw"),
        // Beyond Latin-1 and beyond the BMP: the secret is UTF-16, two bytes a unit.
        QStringLiteral("p\u00e4ssw\u00f6rd \u20ac \U0001F511"),
        QString(),
    };
    for (const QString &password : passwords) {
        SCOPED_TRACE(password.toStdString());
        // Starts as true, and is true again for each password, so a flag that is never set fails
        // the check.
        bool inside = true;
        const auto saved = write(store, kAccount, password, &inside);
        ASSERT_TRUE(saved) << "no answer";
        EXPECT_FALSE(inside);
        ASSERT_TRUE(saved->ok()) << saved->reason().toStdString();
        EXPECT_FALSE(saved->value().keptForSessionOnly());

        // The target name is written out here and not taken from targetName(), so that a change of
        // the naming, after which passwords already kept would no longer be found, fails the test.
        const Stored s = stored(QStringLiteral("brindlecap:") + kAccount);
        ASSERT_TRUE(s.found);
        EXPECT_EQ(s.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
        EXPECT_EQ(s.persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
        EXPECT_EQ(s.userName, kAccount);
        EXPECT_EQ(s.blob, utf16Bytes(password));

        const auto back = read(store, kAccount, &inside);
        ASSERT_TRUE(back) << "no answer";
        EXPECT_FALSE(inside);
        ASSERT_TRUE(back->ok()) << back->reason().toStdString();
        // Tells an empty password from no password; the comparison below only covers the text.
        ASSERT_TRUE(back->value().has_value());
        EXPECT_EQ(*back->value(), password);
    }
}

TEST_F(WinCredentialSecretStoreTest, WriteReplacesOnlyItsOwnAccount)
{
    ASSERT_TRUE(write(store, kAccount, QStringLiteral("first"))->ok());
    ASSERT_TRUE(write(store, kOtherAccount, QStringLiteral("bob's"))->ok());
    // The write for bob lies between the two for alice: with one entry shared by both accounts,
    // bob would now read "second".
    ASSERT_TRUE(write(store, kAccount, QStringLiteral("second"))->ok());

    EXPECT_EQ(read(store, kAccount)->value(), QStringLiteral("second"));
    EXPECT_EQ(read(store, kOtherAccount)->value(), QStringLiteral("bob's"));
}

TEST_F(WinCredentialSecretStoreTest, ReadOfAnAccountWithNothingKeptIsNoPassword)
{
    // With another account's credential in place, a read that ignored the account would find
    // something.
    ASSERT_TRUE(write(store, kOtherAccount, QStringLiteral("bob's"))->ok());
    const auto result = read(store, kAccount);
    ASSERT_TRUE(result) << "no answer";
    ASSERT_TRUE(result->ok()) << result->reason().toStdString();
    EXPECT_FALSE(result->value().has_value());
}

TEST_F(WinCredentialSecretStoreTest, RemoveTakesThePasswordAwayAndSucceedsWhenNoneIsThere)
{
    ASSERT_TRUE(write(store, kAccount, QStringLiteral("s3cret-pw"))->ok());
    ASSERT_TRUE(write(store, kOtherAccount, QStringLiteral("bob's"))->ok());
    // The first round deletes the credential. The second finds none, which the system reports as
    // an error and the store must turn into success.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "kept" : "already gone");
        bool inside = true;
        const auto removed = remove(store, kAccount, &inside);
        ASSERT_TRUE(removed) << "no answer";
        EXPECT_FALSE(inside);
        EXPECT_TRUE(removed->ok()) << removed->reason().toStdString();
        EXPECT_FALSE(stored(QStringLiteral("brindlecap:") + kAccount).found);
        EXPECT_FALSE(read(store, kAccount)->value().has_value());
    }
    // Bob's credential has to survive both rounds.
    EXPECT_TRUE(stored(QStringLiteral("brindlecap:") + kOtherAccount).found);
}

TEST_F(WinCredentialSecretStoreTest, APasswordTooLongIsRefusedInWordsAndNothingIsKept)
{
    ASSERT_TRUE(write(store, kAccount, QStringLiteral("older"))->ok());
    // The Credential Manager keeps 2,560 bytes of secret: 1,280 UTF-16 units.
    const QString longest(1280, u'x');
    // Exactly at the limit: 1280 units of two bytes are 2560 bytes. One more unit, as in tooLong,
    // makes 2562 and must be refused.
    const auto fits = write(store, kAccount, longest);
    ASSERT_TRUE(fits && fits->ok()) << fits->reason().toStdString();
    EXPECT_EQ(read(store, kAccount)->value(), longest);

    const QString tooLong = longest + u'y';
    const auto saved = write(store, kAccount, tooLong);
    ASSERT_TRUE(saved) << "no answer";
    ASSERT_FALSE(saved->ok());
    EXPECT_EQ(saved->reason(),
              QStringLiteral("The password is too long for the Windows Credential Manager, which "
                             "keeps at most 1280 characters"));
    // The refused write leaves the earlier credential alone. That is now the longest password and
    // not "older", which the write that fitted replaced.
    EXPECT_EQ(read(store, kAccount)->value(), longest);
}

TEST_F(WinCredentialSecretStoreTest, AnswersComeInTheOrderOfTheCallsAndNotAfterTheStoreIsGone)
{
    QStringList answers;
    {
        WinCredentialSecretStore first;
        // The three calls are made without waiting in between. The read must see "one", so it has
        // to run after the write and before the remove.
        first.writePassword(kAccount, QStringLiteral("one"),
                            [&](Outcome<SecretStore::Saved>) { answers << "write"; });
        first.readPassword(kAccount, [&](Outcome<std::optional<QString>> r) {
            answers << (r.ok() && r.value() ? QStringLiteral("read ") + *r.value()
                                            : QStringLiteral("read nothing"));
        });
        first.removePassword(kAccount, [&](Outcome<void>) { answers << "remove"; });
        // No answer may come inside the calls; they arrive once waitUntil runs the event loop.
        EXPECT_TRUE(answers.isEmpty());
        EXPECT_TRUE(testutil::waitUntil([&] { return answers.size() == 3; }));
        EXPECT_EQ(answers, QStringList({"write", "read one", "remove"}));

        WinCredentialSecretStore gone;
        // The store goes out of scope right after this call, before the event loop has run, so the
        // answer is still pending when the store is destroyed.
        gone.readPassword(kAccount, [&](Outcome<std::optional<QString>>) { answers << "late"; });
    }
    // Let the event loop deliver whatever it holds.
    testutil::waitUntil([] { return false; }, 200);
    // A late answer would make this 4. The list is declared outside the block so that it outlives
    // both stores and could still record one.
    EXPECT_EQ(answers.size(), 3);
}

} // namespace
