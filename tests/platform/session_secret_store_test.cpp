/*
 * Checks how SessionSecretStore puts memory behind a keyring, with a fake keyring in place of the
 * system's. A write the keyring refuses still succeeds, with a notice, and the copy in memory then
 * answers reads for that account without asking the keyring. The tests steer the fake through
 * failReason, which makes its calls fail while it is set, and holdAnswers, which keeps its answers
 * back until releaseAnswers(). Two tests destroy the store while calls are open, after which
 * nothing more may be answered or started. The last test is for the account names that SecretStore
 * builds.
 */
#include "platform/session_secret_store.h"
#include "tests/support/answer_to.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QString kAccount = QStringLiteral("alice@example.test@smtp.example.test");
// The reason the fake fails with; tests look for it both in failed answers and inside the notice.
const QString kNoKeyring = QStringLiteral("No keyring is available");

using testutil::answerTo;

std::optional<Outcome<SecretStore::Saved>> write(SecretStore &store, const QString &password,
                                                 const QString &account = kAccount)
{
    return answerTo<Outcome<SecretStore::Saved>>(
        [&](SecretStore::WriteDone done) { store.writePassword(account, password, done); });
}

// When answeredInsideCall is given, it is set to tell whether the callback ran before readPassword
// returned.
std::optional<Outcome<std::optional<QString>>>
read(SecretStore &store, const QString &account = kAccount, bool *answeredInsideCall = nullptr)
{
    return answerTo<Outcome<std::optional<QString>>>(
        [&](SecretStore::ReadDone done) { store.readPassword(account, done); }, answeredInsideCall);
}

std::optional<Outcome<void>> remove(SecretStore &store)
{
    return answerTo<Outcome<void>>(
        [&](SecretStore::RemoveDone done) { store.removePassword(kAccount, done); });
}

// One row for the read test: what the keyring and the memory hold, whether the keyring works at
// the time of the read, and what must come back.
struct ReadCase
{
    const char *name;
    std::optional<QString> inKeyring;
    // Written while the keyring refused it, so kept in memory.
    std::optional<QString> keptInMemory;
    // Applies to the read alone; the write that fills the memory is refused in any case.
    bool keyringFailsRead;
    // What the read answers: a password, nothing kept, or the keyring's failure.
    enum Expect
    {
        Password,
        Nothing,
        Failure
    } expect;
    // Looked at only when expect is Password.
    QString expectedPassword;
    // True means exactly one read reaches the keyring, false means none does.
    bool asksKeyring;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

// In the last row the keyring holds "older" and works again by the time of the read, yet "typed"
// comes back with no keyring read, because a copy in memory is looked at first.
const ReadCase kReadCases[] = {
    {"KeyringAnswers", QStringLiteral("in keyring"), std::nullopt, false, ReadCase::Password,
     QStringLiteral("in keyring"), true},
    {"NothingKept", std::nullopt, std::nullopt, false, ReadCase::Nothing, {}, true},
    // Not "nothing kept": the caller must be able to tell the user the keyring is broken.
    {"KeyringBrokenNothingInMemory", std::nullopt, std::nullopt, true, ReadCase::Failure, {}, true},
    {"MemoryWhileKeyringBroken", std::nullopt, QStringLiteral("typed"), true, ReadCase::Password,
     QStringLiteral("typed"), false},
    // What the user gave last wins over what an earlier run left in the keyring.
    {"MemoryOverOlderKeyringValue", QStringLiteral("older"), QStringLiteral("typed"), false,
     ReadCase::Password, QStringLiteral("typed"), false},
};

class SessionSecretStoreRead : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(SessionSecretStoreRead, AnswersFromMemoryOrKeyring)
{
    const ReadCase &c = GetParam();
    FakeSecretStore keyring;
    SessionSecretStore store(keyring);
    // Put straight into the fake, since a write through the store would also affect what it keeps
    // in memory.
    if (c.inKeyring)
        keyring.passwords.insert(kAccount, *c.inKeyring);
    // A refused write is how a password gets into memory, so the keyring is made to fail for this
    // one call.
    if (c.keptInMemory) {
        keyring.failReason = kNoKeyring;
        const auto saved = write(store, *c.keptInMemory);
        ASSERT_TRUE(saved && saved->ok());
        ASSERT_TRUE(saved->value().keptForSessionOnly());
    }
    // Must follow the write above, which needs its own failReason. From here the keyring is in the
    // state the row asks for.
    keyring.failReason = c.keyringFailsRead ? kNoKeyring : QString();
    keyring.reads = 0;

    // Starts as true, so the check below fails unless the helper really reports a later answer.
    bool answeredInsideCall = true;
    const auto result = read(store, kAccount, &answeredInsideCall);
    ASSERT_TRUE(result) << "no answer";
    // Holds for answers from memory too: a caller can finish its own work after the call before
    // the callback runs, wherever the password is.
    EXPECT_FALSE(answeredInsideCall);
    EXPECT_EQ(keyring.reads, c.asksKeyring ? 1 : 0);
    switch (c.expect) {
    case ReadCase::Password:
        ASSERT_TRUE(result->ok()) << result->reason().toStdString();
        EXPECT_EQ(result->value(), c.expectedPassword);
        break;
    case ReadCase::Nothing:
        ASSERT_TRUE(result->ok()) << result->reason().toStdString();
        EXPECT_FALSE(result->value().has_value());
        break;
    case ReadCase::Failure:
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->reason(), kNoKeyring);
        break;
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SessionSecretStoreRead, ::testing::ValuesIn(kReadCases),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(SessionSecretStore, WriteTheKeyringRefusesIsKeptForTheSessionAndSaysSo)
{
    FakeSecretStore keyring;
    keyring.failReason = kNoKeyring;
    SessionSecretStore store(keyring);

    const auto saved = write(store, QStringLiteral("s3cret-pw"));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->ok()) << saved->reason().toStdString();
    EXPECT_TRUE(saved->value().keptForSessionOnly());
    EXPECT_EQ(saved->value().sessionOnlyNotice,
              QStringLiteral("The password could not be saved in the system keyring: No keyring "
                             "is available. Brindlecap keeps it only until it ends."));
    // The notice is meant for the user to read, so the password itself must not appear in it.
    EXPECT_FALSE(saved->value().sessionOnlyNotice.contains(QStringLiteral("s3cret-pw")));
    EXPECT_TRUE(keyring.passwords.isEmpty());

    // Another account has nothing in memory, so its read is the keyring's failure.
    const auto other = read(store, QStringLiteral("bob@smtp.example.test"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->ok());
}

TEST(SessionSecretStore, WriteTheKeyringTakesForgetsTheMemoryCopy)
{
    FakeSecretStore keyring;
    SessionSecretStore store(keyring);
    keyring.failReason = kNoKeyring;
    // Leaves "first" in memory. If the next write did not drop it, the read at the end would
    // return it in place of the keyring's value.
    ASSERT_TRUE(write(store, QStringLiteral("first")));

    keyring.failReason.clear();
    const auto saved = write(store, QStringLiteral("second"));
    ASSERT_TRUE(saved && saved->ok());
    EXPECT_FALSE(saved->value().keptForSessionOnly());
    EXPECT_EQ(keyring.passwords.value(kAccount), QStringLiteral("second"));

    // From now on the keyring answers: a change made there is what is read.
    keyring.passwords.insert(kAccount, QStringLiteral("changed in the keyring"));
    const auto result = read(store);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), QStringLiteral("changed in the keyring"));
}

// With the keyring broken, the removal reports failure but "typed" must be gone from memory all
// the same. The read after it then gets the keyring's failure; had the copy stayed, it would have
// answered "typed".
TEST(SessionSecretStore, RemoveForgetsTheMemoryCopyEvenWhenTheKeyringFails)
{
    struct Case
    {
        const char *name;
        bool keyringFailsRemove;
    };
    for (const Case c : {Case{"keyring works", false}, Case{"keyring broken", true}}) {
        SCOPED_TRACE(c.name);
        FakeSecretStore keyring;
        SessionSecretStore store(keyring);
        keyring.failReason = kNoKeyring;
        ASSERT_TRUE(write(store, QStringLiteral("typed")));
        keyring.failReason = c.keyringFailsRemove ? kNoKeyring : QString();

        const auto removed = remove(store);
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->ok(), !c.keyringFailsRemove);
        // The keyring is asked even though the password was only in memory, as it may hold an
        // older one for the account.
        EXPECT_EQ(keyring.removes, 1);

        const auto result = read(store);
        ASSERT_TRUE(result);
        if (c.keyringFailsRemove) {
            EXPECT_FALSE(result->ok());
        } else {
            ASSERT_TRUE(result->ok());
            EXPECT_FALSE(result->value().has_value());
        }
    }
}

// A read made while a write is still with the keyring sees what the write left, also when the
// write ends up in memory.
TEST(SessionSecretStore, ReadAfterPendingWriteSeesIt)
{
    FakeSecretStore keyring;
    keyring.failReason = kNoKeyring;
    keyring.holdAnswers = true;
    SessionSecretStore store(keyring);

    std::optional<Outcome<SecretStore::Saved>> saved;
    std::optional<Outcome<std::optional<QString>>> result;
    // Both calls are made before the keyring has answered, so at the time of the read it is not
    // yet known where the password will end up.
    store.writePassword(kAccount, QStringLiteral("typed"),
                        [&](Outcome<SecretStore::Saved> r) { saved.emplace(std::move(r)); });
    store.readPassword(kAccount,
                       [&](Outcome<std::optional<QString>> r) { result.emplace(std::move(r)); });
    // Switched off before the release, so that a request set off by the released answer would not
    // be held in turn.
    keyring.holdAnswers = false;
    keyring.releaseAnswers();

    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(saved && saved->ok() && saved->value().keptForSessionOnly());
    ASSERT_TRUE(result->ok()) << result->reason().toStdString();
    EXPECT_EQ(result->value(), QStringLiteral("typed"));
    // The write was refused, so the waiting read finds the copy in memory and has no need of the
    // keyring.
    EXPECT_EQ(keyring.reads, 0);
}

TEST(SessionSecretStore, NoAnswerAfterTheStoreIsGone)
{
    FakeSecretStore keyring;
    keyring.holdAnswers = true;
    auto store = std::make_unique<SessionSecretStore>(keyring);
    int answers = 0;
    store->writePassword(kAccount, QStringLiteral("typed"),
                         [&](Outcome<SecretStore::Saved>) { ++answers; });
    store->readPassword(kAccount, [&](Outcome<std::optional<QString>>) { ++answers; });
    // Only the write has reached the keyring. The read is waiting in the store for it to finish.
    ASSERT_EQ(keyring.heldAnswers(), 1);

    // The order matters: the keyring still holds a callback for the write when the store goes, and
    // releasing it afterwards must reach neither the store nor the caller.
    store.reset();
    keyring.releaseAnswers();
    // Gives answers that were queued on the event loop their chance to arrive, so that the zero
    // below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    // The read waiting behind the write never reached the keyring.
    EXPECT_EQ(keyring.reads, 0);
}

// The window that asked may close, and take the store with it, in the answer itself.
TEST(SessionSecretStore, StoreDestroyedInAnAnswerStartsNothingMore)
{
    FakeSecretStore keyring;
    keyring.holdAnswers = true;
    auto store = std::make_unique<SessionSecretStore>(keyring);
    int reads = 0;
    // Destroys the store while its own code is still calling this callback. After an answer the
    // store may not touch its members or start the next call without knowing it still exists.
    store->writePassword(kAccount, QStringLiteral("typed"),
                         [&](Outcome<SecretStore::Saved>) { store.reset(); });
    store->readPassword(kAccount, [&](Outcome<std::optional<QString>>) { ++reads; });

    keyring.releaseAnswers();
    QCoreApplication::processEvents();
    // Shows that the write was answered and the callback ran; otherwise the two zeros below would
    // prove nothing.
    EXPECT_FALSE(store);
    EXPECT_EQ(keyring.reads, 0);
    EXPECT_EQ(reads, 0);
}

TEST(SecretStore, SmtpAccountKeepsTheUserNameAndLowersTheHost)
{
    struct Case
    {
        QString host, userName, account;
    };
    const Case cases[] = {
        {QStringLiteral("Smtp.Example.TEST"), QStringLiteral("Alice"),
         QStringLiteral("Alice@smtp.example.test")},
        {QStringLiteral("smtp.example.test"), QStringLiteral("Alice@Example.test"),
         QStringLiteral("Alice@Example.test@smtp.example.test")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SecretStore::smtpAccount(c.host, c.userName), c.account);
}

} // namespace
