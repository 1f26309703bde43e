// The system keyring itself, on a private session bus. Run by with_keyring.sh, which says in
// BRINDLECAP_TEST_KEYRING what is on the bus; each suite is for one of its modes.
#include "notify/oauth2.h"
#include "notify/smtp_mailer.h"
#include "platform/session_secret_store.h"
#include "platform/xdg/keychain_secret_store.h"
#include "settings/settings_controller.h"
#include "tests/support/answer_to.h"
#include "tests/support/browser_sign_in.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The user name holds an @ of its own, so the account is the whole user name, an @, then the host.
const QString kAccount = QStringLiteral("alice@example.test@smtp.example.test");

// A working keyring answers here in milliseconds; one that does not fails each call in
// kKeyringLimit, with that as the reason, well within the test's own limit.
constexpr auto kKeyringLimit = 10s;
// Longer than kKeyringLimit, so a keyring call that runs out of time reports its reason at 10 s,
// before the test stops waiting at 15 s.
constexpr int kAnswerWaitMs = 15000;

// GTEST_SKIP returns from the function it stands in, so use this directly in a test body, before
// anything touches the bus. The mode must be a string literal, because it is pasted onto the
// message. With the variable unset, no mode matches and the test is skipped.
#define REQUIRE_KEYRING_MODE(mode)                                                                 \
    do {                                                                                           \
        if (qEnvironmentVariable("BRINDLECAP_TEST_KEYRING") != QLatin1String(mode))                \
            GTEST_SKIP() << "runs under tests/platform/with_keyring.sh " mode;                     \
    } while (false)

using testutil::answerTo;

// Takes the base class, so the same helper drives the keyring alone and the keyring with memory
// behind it. An empty optional means no answer came in time; a failed Outcome is an answer, so
// tests check the two separately.
std::optional<Outcome<SecretStore::Saved>> write(SecretStore &store, const QString &account,
                                                 const QString &password)
{
    return answerTo<Outcome<SecretStore::Saved>>(
        [&](SecretStore::WriteDone done) { store.writePassword(account, password, done); }, nullptr,
        kAnswerWaitMs);
}

// Three results have to be told apart here: no answer at all, an answer that the read failed, and
// a successful read that found no password. The last is an Outcome that is ok and holds nullopt.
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
    // Goes past the store under test, so a fault in how it names its items cannot hide itself by
    // being repeated in its own reads.
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // QtDBus can only send a map of strings once its type is registered; without this the call
    // could not be marshalled. Registering again on later calls does no harm.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> attributes;
    // An item has to match both attributes to be found, so items of other services or accounts on
    // the same bus are not counted.
    attributes.insert(QStringLiteral("server"), QStringLiteral("brindlecap"));
    attributes.insert(QStringLiteral("user"), account);
    search << QVariant::fromValue(attributes);
    // Blocks for up to 5 s without running the event loop, so a caller that polls with this
    // function can be held that long in each round.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
    // An error or a timeout comes back as another message type. It must not become 0, which the
    // tests take as proof that an item was removed.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    // The reply holds two lists of object paths, the unlocked items first and then the locked
    // ones.
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    // Locked items count as well, since they are still stored: one unlocked and none locked gives
    // 1, and so does the reverse.
    return int(unlocked.size() + locked.size());
}

// One account goes through its whole life here, and each step relies on the state the one before
// left. It ends with the account empty again.
TEST(KeyringRunning, KeepsReplacesAndRemovesAPassword)
{
    REQUIRE_KEYRING_MODE("running");
    KeychainSecretStore store(kKeyringLimit);
    // Spaces, quotes, accented letters and a character outside the Basic Multilingual Plane show
    // that the text survives the trip through the keyring unchanged.
    const QString password = QStringLiteral("pä ss wörd: \"quoted\" & 🔑");
    const QString other = QStringLiteral("bob@smtp.example.test");

    // An account with nothing saved reads as success without a value, not as a failure. It also
    // shows that no item was left over, which the counts below depend on.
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
    // The same service with another user must find nothing, so the lookup really goes by account.
    auto ofOther = read(store, other);
    ASSERT_TRUE(ofOther && ofOther->ok());
    EXPECT_FALSE(ofOther->value().has_value());

    // A second write has to replace the item. If it added one, the count below would be 2 and a
    // read could return either password.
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

    // Removing is allowed to find nothing: the aim, no password for the account, is already met.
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
    // Read from the keyring and not through the session store, which could answer from memory and
    // so hide a password that never reached the keyring.
    const auto back = read(keyring, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
    // Leaves no item for this account behind, as the first test expects to find none.
    ASSERT_TRUE(remove(store, kAccount));
}

// Runs the program twice over one settings folder and one keyring. The first run signs in and
// keeps the tokens; the second has nothing but the disk and the keyring to go on, uses what it
// finds, and signs out.
TEST(KeyringRunning, ProvidersSignInAndClientSecretAreKeptReadBackAndSignedOut)
{
    REQUIRE_KEYRING_MODE("running");
    FakeAuthorizationServer provider;
    Settings settings("/cal/home.ics", "smtp.example.test:587", "alice@example.test");
    settings.userName = QStringLiteral("alice@example.test");
    settings.oauth = {QStringLiteral("custom"), provider.clientId,
                      provider.authorizeUrl().toString(), provider.tokenUrl().toString(),
                      QStringLiteral("mail")};
    // Both names are written out in full, not built by the program's code, so a change to the
    // naming, which would lose sign-ins already saved, fails here.
    const QString refreshAccount = QStringLiteral("oauth:alice@example.test@smtp.example.test");
    const QString secretAccount =
        QStringLiteral("oauth-client:alice@example.test@smtp.example.test");
    // Has to survive two encodings, the one into the keyring and the one into the form sent to the
    // provider.
    const QString clientSecret = QStringLiteral("client sécret \"quoted\" 🔑");

    // The program as it starts: the keyring with memory behind it, under the controller.
    struct Program
    {
        explicit Program(const QString &folder)
            : paths(ProgramPaths::forFolder(folder)), mailer(log, clock),
              controller(paths, log, runAtStartup, mailer, alerts, secrets)
        {
        }
        // Members are built in this order, whatever the initializer list says, and destroyed in
        // reverse. Each one must come after those it is given: secrets after keyring, mailer after
        // log and clock, and controller last.
        ProgramPaths paths;
        RecordingLog log;
        FakeClock clock;
        FakeRunAtStartup runAtStartup;
        FakeAlertOpener alerts;
        KeychainSecretStore keyring{kKeyringLimit};
        SessionSecretStore secrets{keyring};
        SmtpMailer mailer;
        SettingsController controller;
    };
    // Declared outside both runs, so the settings saved by the first are still there for the
    // second to load.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto signedIn = [](Program &program, const Settings &s) {
        return answerTo<Outcome<bool>>([&](auto done) { program.controller.isSignedIn(s, done); },
                                       nullptr, kAnswerWaitMs);
    };
    // The answer is a plain MailServer, with any problem told in its unusable text. If none comes,
    // the failure is recorded and an empty server returned, so the test can go on without reading
    // an empty optional.
    const auto mailServer = [](Program &program) {
        std::optional<MailServer> got;
        program.controller.savedMailServer([&got](const MailServer &server) { got = server; });
        EXPECT_TRUE(testutil::waitUntil([&] { return got.has_value(); }, kAnswerWaitMs));
        return got.value_or(MailServer());
    };

    // Outlives the first run, so that the keyring, the second run's request and its log can be
    // checked against it.
    QString refreshToken;
    {
        // The end of this block destroys the program and with it any password held only in memory,
        // just as ending the real one would.
        Program program(folder.path());
        ASSERT_TRUE(program.controller.save(settings).ok());
        const std::optional<Outcome<bool>> before = signedIn(program, settings);
        ASSERT_TRUE(before && before->ok());
        EXPECT_FALSE(before->value());

        // Signed in through the browser, with the client secret as typed in Server...
        const auto client = answerTo<Outcome<OAuthClient>>(
            [&](auto done) { program.controller.oauthClient(settings, clientSecret, done); },
            nullptr, kAnswerWaitMs);
        // The assertion also fails when no answer came, so the message must check before it asks
        // for a reason.
        ASSERT_TRUE(client && client->ok()) << (client ? client->reason().toStdString() : "");
        QNetworkAccessManager network;
        OAuthSignIn flow(client->value(), network);
        const std::optional<OAuthResult> result = testutil::signInWithBrowser(flow, kAnswerWaitMs);
        ASSERT_TRUE(result) << flow.startFailure().toStdString();
        ASSERT_TRUE(result->ok()) << result->reason.toStdString();
        refreshToken = result->tokens->refreshToken;
        ASSERT_FALSE(refreshToken.isEmpty());
        const auto kept = answerTo<Outcome<SecretStore::Saved>>(
            [&](auto done) {
                program.controller.keepSignIn(settings, *result->tokens, clientSecret, done);
            },
            nullptr, kAnswerWaitMs);
        ASSERT_TRUE(kept && kept->ok()) << (kept ? kept->reason().toStdString() : "no answer");
        EXPECT_FALSE(kept->value().keptForSessionOnly())
            << kept->value().sessionOnlyNotice.toStdString();
    }

    // In the Secret Service, each under its own account, as the next start finds them.
    EXPECT_EQ(itemsInSecretService(refreshAccount), 1);
    EXPECT_EQ(itemsInSecretService(secretAccount), 1);
    {
        // A fresh store with no memory behind it: the values can only come from the keyring.
        KeychainSecretStore keyring(kKeyringLimit);
        const auto refresh = read(keyring, refreshAccount);
        ASSERT_TRUE(refresh && refresh->ok());
        EXPECT_EQ(refresh->value(), refreshToken);
        const auto secret = read(keyring, secretAccount);
        ASSERT_TRUE(secret && secret->ok());
        EXPECT_EQ(secret->value(), clientSecret);
    }

    {
        // The next start signs in with both: the refresh token and the secret go to the
        // provider, and the access token to the mail.
        Program program(folder.path());
        ASSERT_TRUE(program.controller.load().settings == settings);
        const std::optional<Outcome<bool>> kept = signedIn(program, settings);
        ASSERT_TRUE(kept && kept->ok());
        EXPECT_TRUE(kept->value());
        // The sign-in in the first run already made requests to this same provider, so only the
        // increase from here on is checked.
        const int requests = provider.tokenRequests;
        const MailServer server = mailServer(program);
        EXPECT_TRUE(server.unusable.isEmpty()) << server.unusable.toStdString();
        EXPECT_EQ(server.accessToken, provider.currentAccessToken());
        // Must hold before the last form is examined, or that form could belong to the earlier
        // sign-in.
        ASSERT_EQ(provider.tokenRequests, requests + 1);
        const QUrlQuery &form = provider.tokenForms.last();
        // The default decoding may leave some characters percent-encoded, so both values are fully
        // decoded before they are compared.
        EXPECT_EQ(form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded),
                  refreshToken);
        EXPECT_EQ(form.queryItemValue(QStringLiteral("client_secret"), QUrl::FullyDecoded),
                  clientSecret);

        // Sign out takes both out of the keyring.
        const auto out = answerTo<Outcome<void>>(
            [&](auto done) { program.controller.signOut(settings, done); }, nullptr, kAnswerWaitMs);
        ASSERT_TRUE(out && out->ok()) << (out ? out->reason().toStdString() : "no answer");
        // Asks the service itself until both items are gone, not relying on the answer to signOut
        // alone. A service that fails to answer gives -1, which does not pass for 0.
        EXPECT_TRUE(testutil::waitUntil(
            [&] {
                return itemsInSecretService(refreshAccount) == 0
                       && itemsInSecretService(secretAccount) == 0;
            },
            kAnswerWaitMs));
        const std::optional<Outcome<bool>> after = signedIn(program, settings);
        ASSERT_TRUE(after && after->ok());
        EXPECT_FALSE(after->value());
        EXPECT_EQ(mailServer(program).unusable,
                  QStringLiteral("not signed in to the mail provider; sign in again in "
                                 "Preferences, Server..."));
        // Covers this run only, as each program has its own log. It includes the refresh with both
        // secrets and the sign-out.
        const QString logged = program.log.lines.join(u'\n');
        EXPECT_FALSE(logged.contains(refreshToken)) << logged.toStdString();
        EXPECT_FALSE(logged.contains(clientSecret)) << logged.toStdString();
    }
    KeychainSecretStore keyring(kKeyringLimit);
    for (const QString &account : {refreshAccount, secretAccount}) {
        const auto back = read(keyring, account);
        ASSERT_TRUE(back && back->ok());
        EXPECT_FALSE(back->value().has_value()) << account.toStdString();
    }
}

TEST(KeyringAbsent, WriteSaysNoKeyringAndTheSessionKeepsThePassword)
{
    REQUIRE_KEYRING_MODE("absent");
    KeychainSecretStore keyring(kKeyringLimit);

    // Asked without memory behind it first, to get the keyring's own reason, which the session
    // store's notice must repeat further down.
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
    // The keyring has just failed a read for this account, so the password can only come from
    // memory.
    const auto back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
}

// The bus itself would end the call after 25 s, after the test has stopped waiting.
TEST(KeyringSilent, CallEndsAtTheTimeLimit)
{
    REQUIRE_KEYRING_MODE("silent");
    // Shorter than in the other tests, since here the limit is always reached. The 15 s wait
    // leaves ample room for it.
    KeychainSecretStore keyring(1s);
    SessionSecretStore store(keyring);

    const auto saved = write(store, kAccount, QStringLiteral("typed"));
    ASSERT_TRUE(saved) << "no answer";
    ASSERT_TRUE(saved->ok());
    // The sentence around the reason comes from the store's own function, so only the reason is
    // fixed here; session_secret_store_test.cpp checks the full wording.
    EXPECT_EQ(saved->value().sessionOnlyNotice,
              SessionSecretStore::sessionOnlyNotice(
                  QStringLiteral("The keyring did not answer within 1 second")));
    // The first write was not taken by the keyring, so this read has to be answered from memory.
    const auto back = read(store, kAccount);
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->value(), QStringLiteral("typed"));
}

} // namespace
