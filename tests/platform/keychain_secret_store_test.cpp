// The system keyring itself, on a private session bus. Run by with_keyring.sh, which says in
// BRINDLECAP_TEST_KEYRING what is on the bus; each suite is for one of its modes.
#include "platform/session_secret_store.h"
#include "platform/xdg/keychain_secret_store.h"
#include "tests/support/answer_to.h"
#include "tests/support/test_util.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kAccount = QStringLiteral("alice@example.test@smtp.example.test");

// A working keyring answers here in milliseconds; one that does not fails each call in
// kKeyringLimit, with that as the reason, well within the test's own limit.
constexpr auto kKeyringLimit = 10s;
constexpr int kAnswerWaitMs = 15000;

#define REQUIRE_KEYRING_MODE(mode)                                                                 \
    do {                                                                                           \
        if (qEnvironmentVariable("BRINDLECAP_TEST_KEYRING") != QLatin1String(mode))                \
            GTEST_SKIP() << "runs under tests/platform/with_keyring.sh " mode;                     \
    } while (false)

using testutil::answerTo;

std::optional<Outcome<SecretStore::Saved>> write(SecretStore &store, const QString &account,
                                                 const QString &password)
{
    return answerTo<Outcome<SecretStore::Saved>>(
        [&](SecretStore::WriteDone done) { store.writePassword(account, password, done); }, nullptr,
        kAnswerWaitMs);
}

std::optional<Outcome<std::optional<QString>>> read(SecretStore &store, const QString &account)
{
    return answerTo<Outcome<std::optional<QString>>>(
        [&](SecretStore::ReadDone done) { store.readPassword(account, done); }, nullptr,
        kAnswerWaitMs);
}

std::optional<Outcome<void>> remove(SecretStore &store, const QString &account)
{
    return answerTo<Outcome<void>>(
        [&](SecretStore::RemoveDone done) { store.removePassword(account, done); }, nullptr,
        kAnswerWaitMs);
}

// How many items the Secret Service holds for the account under the program's service name,
// asked of the service directly; -1 when it did not answer. Where the password lands is what
// the next version of the program must find.
int itemsInSecretService(const QString &account)
{
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), QStringLiteral("brindlecap"));
    attributes.insert(QStringLiteral("user"), account);
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return int(unlocked.size() + locked.size());
}

TEST(KeyringRunning, KeepsReplacesAndRemovesAPassword)
{
    REQUIRE_KEYRING_MODE("running");
    KeychainSecretStore store(kKeyringLimit);
    const QString password = QStringLiteral("pä ss wörd: \"quoted\" & 🔑");
    const QString other = QStringLiteral("bob@smtp.example.test");

    auto before = read(store, kAccount);
    ASSERT_TRUE(before) << "no answer";
    ASSERT_TRUE(before->ok()) << before->reason().toStdString();
    EXPECT_FALSE(before->value().has_value());

    auto saved = write(store, kAccount, password);
    ASSERT_TRUE(saved) << "no answer";
    ASSERT_TRUE(saved->ok()) << saved->reason().toStdString();
    EXPECT_FALSE(saved->value().keptForSessionOnly());
    EXPECT_EQ(itemsInSecretService(kAccount), 1);

    auto back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), password);
    auto ofOther = read(store, other);
    ASSERT_TRUE(ofOther && ofOther->ok());
    EXPECT_FALSE(ofOther->value().has_value());

    saved = write(store, kAccount, QStringLiteral("second"));
    ASSERT_TRUE(saved && saved->ok());
    back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("second"));
    EXPECT_EQ(itemsInSecretService(kAccount), 1);

    auto removed = remove(store, kAccount);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->ok()) << removed->reason().toStdString();
    EXPECT_EQ(itemsInSecretService(kAccount), 0);
    back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_FALSE(back->value().has_value());

    removed = remove(store, kAccount);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->ok()) << "removing what is not there: " << removed->reason().toStdString();
}

TEST(KeyringRunning, SessionStoreLeavesNothingInMemory)
{
    REQUIRE_KEYRING_MODE("running");
    KeychainSecretStore keyring(kKeyringLimit);
    SessionSecretStore store(keyring);

    const auto saved = write(store, kAccount, QStringLiteral("typed"));
    ASSERT_TRUE(saved && saved->ok());
    EXPECT_FALSE(saved->value().keptForSessionOnly())
        << saved->value().sessionOnlyNotice.toStdString();
    const auto back = read(keyring, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
    ASSERT_TRUE(remove(store, kAccount));
}

TEST(KeyringAbsent, WriteSaysNoKeyringAndTheSessionKeepsThePassword)
{
    REQUIRE_KEYRING_MODE("absent");
    KeychainSecretStore keyring(kKeyringLimit);

    const auto refused = write(keyring, kAccount, QStringLiteral("typed"));
    ASSERT_TRUE(refused) << "no answer";
    ASSERT_FALSE(refused->ok());
    EXPECT_TRUE(refused->reason().startsWith(QStringLiteral("No keyring is available")))
        << refused->reason().toStdString();
    const auto unread = read(keyring, kAccount);
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->ok()) << "a missing keyring must not read as no password";

    SessionSecretStore store(keyring);
    const auto saved = write(store, kAccount, QStringLiteral("typed"));
    ASSERT_TRUE(saved && saved->ok());
    EXPECT_TRUE(saved->value().keptForSessionOnly());
    EXPECT_TRUE(saved->value().sessionOnlyNotice.contains(refused->reason()))
        << saved->value().sessionOnlyNotice.toStdString();
    const auto back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
}

// The bus itself would end the call after 25 s, after the test has stopped waiting.
TEST(KeyringSilent, CallEndsAtTheTimeLimit)
{
    REQUIRE_KEYRING_MODE("silent");
    KeychainSecretStore keyring(1s);
    SessionSecretStore store(keyring);

    const auto saved = write(store, kAccount, QStringLiteral("typed"));
    ASSERT_TRUE(saved) << "no answer";
    ASSERT_TRUE(saved->ok());
    EXPECT_EQ(saved->value().sessionOnlyNotice,
              SessionSecretStore::sessionOnlyNotice(
                  QStringLiteral("The keyring did not answer within 1 second")));
    const auto back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
}

} // namespace
