/*
 * Sends mails through the mailer to a real aiosmtpd server in a Python child process, then checks
 * two views of the same mail: what the mailer reports and logs, and what the server stored in a
 * temporary folder. A test starts the server, which prints its port on standard output, sends
 * through a helper that turns the callback into a return value, and reads the numbered .json, .eml
 * and .body files back. Folder, process, log and mailer live as long as one test, so a test that
 * loops over several configurations has to stop the server and clear leftovers between rounds. The
 * last test adds a fake authorization server, joined to the mail server by a file holding the
 * current token.
 */
#include "notify/oauth2.h"
#include "notify/oauth_access_tokens.h"
#include "notify/smtp_mailer.h"
#include "platform/clock.h"
#include "tests/support/browser_sign_in.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

namespace {

// An absolute path, so the check for its existence in SetUp() looks at the very file that is
// started later, whatever PATH says.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kSender = QStringLiteral("me@example.org");
const QString kRecipient = QStringLiteral("you@example.net");

// A real mail server (aiosmtpd) on loopback, started for each test and stopped after it.
class SmtpIntegrationTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, but GoogleTest still calls
    // TearDown(), so stopSink() has to cope with a server that was never started.
    void SetUp() override
    {
        // The server is a declared dependency of the tests: without it they fail, saying what
        // to install, rather than skip and pass.
        ASSERT_TRUE(QFile::exists(kPython))
            << "no " << kPython.toStdString()
            << " (Debian package python3; scripts/install-deps.sh --test installs it)";
        QProcess probe;
        // Importing the module and doing nothing else turns its absence into a non-zero exit code.
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        // The exit code means something only once the process has finished, hence the order around
        // &&. An interpreter that cannot start or hangs beyond 10 s fails here too.
        ASSERT_TRUE(probe.waitForFinished(10000) && probe.exitCode() == 0)
            << "aiosmtpd is missing (Debian package python3-aiosmtpd; scripts/install-deps.sh "
               "--test installs it)";

        ASSERT_TRUE(folder.isValid());
        // The first limit is for connecting, the second for waiting on a reply, both in
        // milliseconds.
        mailer.setTimeouts(5000, 5000);
    }

    // Starts the server with smtp_sink.py's options; server then names it.
    void startSink(const QStringList &options = {})
    {
        // The macro is joined to the file name as neighbouring string literals, so the build has
        // to define it as a quoted path. The folder is the script's first argument and the options
        // follow it.
        sink.start(kPython, QStringList{QStringLiteral(BRINDLECAP_NOTIFY_TESTS "/smtp_sink.py"),
                                        folder.path()}
                                + options);
        // Output is gathered over several polls, because the line with the port may arrive in
        // pieces.
        QByteArray out;
        ASSERT_TRUE(testutil::waitUntil(
            [&] {
                // The wait also ends when the process has died. A crash at start then fails at the
                // PORT check below, with the server's error output, instead of using up the 10
                // seconds.
                out += sink.readAllStandardOutput();
                return out.contains('\n') || sink.state() == QProcess::NotRunning;
            },
            10000))
            << "the mail server did not start";
        ASSERT_TRUE(out.startsWith("PORT "))
            << out.toStdString() << sink.readAllStandardError().toStdString();
        server = QStringLiteral("127.0.0.1:") + QString::fromLatin1(out.mid(5).trimmed());
    }

    // May be called at any time: after a test that started nothing, and before each new start in
    // the looping tests, where it is needed because a QProcess that is still running cannot be
    // started again.
    void stopSink()
    {
        if (sink.state() == QProcess::NotRunning)
            return;
        sink.closeWriteChannel(); // the server ends when its input closes
        if (!sink.waitForFinished(3000))
            sink.kill();
    }

    void TearDown() override { stopSink(); }

    // Turns the mailer's callback style into a plain return value: start is handed the callback to
    // pass on, and the wait lasts until that callback has filled result.
    MailDelivery send(const std::function<void(std::function<void(MailDelivery)>)> &start)
    {
        std::optional<MailDelivery> result;
        start([&result](MailDelivery r) { result = std::move(r); });
        // A bound for a conversation that never ends; each of its waits has a limit of 5 s.
        EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, 60000));
        // After a time-out the EXPECT above has already failed the test; the fallback lets the
        // caller go on to its own checks instead of reading an empty optional.
        return result.value_or(MailDelivery{false, QStringLiteral("no result")});
    }

    // Reads one file of the n-th stored mail, counted from 1: stored(2, ".eml") is the content of
    // "2.eml".
    QByteArray stored(int n, const char *suffix) const
    {
        return testutil::readAll(folder.filePath(QString::number(n) + QLatin1String(suffix)));
    }

    // Counts the .json files alone, so the .eml and .body files beside them, or a token file in
    // the same folder, do not change the number. The tests wait for this count before they read a
    // mail's files.
    int storedCount() const
    {
        return int(QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // mailer goes before the log and the clock it was built with, and the process before the
    // folder it writes to.
    QTemporaryDir folder;
    QProcess sink;
    QString server;
    RecordingLog log;
    SystemClock clock;
    SmtpMailer mailer{log, clock};
};

// One table drives both the sending and the checking. send() waits for each result before the next
// mail is asked for, so the n-th stored mail belongs to the n-th row.
TEST_F(SmtpIntegrationTest, RealServerReceivesTheAlertAndTestMailsAsWritten)
{
    // An ASSERT inside a helper leaves only the helper. This wrapper ends the test as well, so
    // that no mail is sent to a server that did not start.
    ASSERT_NO_FATAL_FAILURE(startSink());
    // The first body holds a lone "." followed by RSET: sent unchanged, the dot would end the data
    // and RSET would be read as a command. The third starts with a dot, contains "=", the escape
    // character of quoted-printable, and ends in 80 letters é. Each is encoded as =C3=A9, six
    // characters, so they take 480, far beyond the 76 a quoted-printable line may have, and the
    // line needs soft breaks.
    const struct
    {
        bool test;
        QString body;
        QByteArray subjectLine;
        QByteArray contentType;
    } mails[] = {
        {false, QStringLiteral("Dentist\n.\nRSET"), "Subject: Brindlecap Alert!",
         "Content-Type: text/plain; charset=us-ascii"},
        {true, QStringLiteral("Test Alert"), "Subject: Brindlecap Test Alert!",
         "Content-Type: text/plain; charset=us-ascii"},
        {false, QStringLiteral(u".Café ☕ at 10 = soon ") + QString(80, u'é'),
         "Subject: Brindlecap Alert!", "Content-Type: text/plain; charset=utf-8"},
    };
    for (const auto &m : mails) {
        const MailDelivery result = send([&](auto done) {
            if (m.test)
                mailer.sendTestMail(MailServer{server}, kSender, kRecipient, m.body, done);
            else
                mailer.sendAlertMail(MailServer{server}, kSender, kRecipient, m.body, done);
        });
        EXPECT_TRUE(result.sent) << result.reason.toStdString();
        EXPECT_EQ(result.relayingDeniedReads, 0);
    }
    // The result comes from this process and the files from another, so a mail already reported as
    // sent may not be on disk yet.
    ASSERT_TRUE(testutil::waitUntil([&] { return storedCount() == 3; }, 5000));

    int n = 0;
    for (const auto &m : mails) {
        SCOPED_TRACE(m.body.toStdString());
        ++n;
        const QJsonObject envelope = QJsonDocument::fromJson(stored(n, ".json")).object();
        EXPECT_EQ(envelope.value("helo").toString(), QStringLiteral("brindlecap"));
        EXPECT_EQ(envelope.value("mail_from").toString(), kSender);
        // Comparing the whole array also catches a second recipient.
        EXPECT_EQ(envelope.value("rcpt_tos").toArray(), QJsonArray{kRecipient});

        const QByteArray raw = stored(n, ".eml");
        // The first empty line parts the headers from the body. Splitting at LF leaves a CR on the
        // header lines before the last, which trimmed() removes below.
        const qsizetype split = raw.indexOf("\r\n\r\n");
        ASSERT_GT(split, 0);
        const QList<QByteArray> headers = raw.left(split).split('\n');
        // Indexes 0 to 5 are read below. The number may be higher, since a non-ASCII mail carries
        // a Content-Transfer-Encoding header as well.
        ASSERT_GE(headers.size(), 6);
        EXPECT_EQ(headers[0].trimmed(), "From: <me@example.org>");
        EXPECT_EQ(headers[1].trimmed(), "To: <you@example.net>");
        EXPECT_EQ(headers[2].trimmed(), m.subjectLine);
        EXPECT_EQ(headers[4].trimmed(), "MIME-Version: 1.0");
        EXPECT_EQ(headers[5].trimmed(), m.contentType);

        ASSERT_TRUE(headers[3].startsWith("Date: "));
        const QDateTime date = QDateTime::fromString(
            QString::fromLatin1(headers[3].mid(6).trimmed()), Qt::RFC2822Date);
        ASSERT_TRUE(date.isValid()) << headers[3].toStdString();
        // The mailer runs on the system clock here, so the exact second cannot be known; a minute
        // either way is accepted.
        EXPECT_LE(std::abs(date.secsTo(QDateTime::currentDateTime())), 60);

        // As the recipient's mail reader has it: line ends made CR LF, dots and all.
        QString body = m.body;
        body.replace(u'\n', QStringLiteral("\r\n"));
        // The client ends the text with CR LF and adds an empty line, and both belong to the
        // stored body: "Dentist\n.\nRSET" is expected as "Dentist\r\n.\r\nRSET\r\n\r\n", with the
        // single dot restored.
        EXPECT_EQ(stored(n, ".body").toStdString(),
                  (body + QStringLiteral("\r\n\r\n")).toUtf8().toStdString());
    }
    // The entire log is compared, so an additional line or a different order fails too.
    EXPECT_EQ(
        log.lines,
        (QStringList{"Sent Alert Email Notification to: you@example.net From: me@example.org",
                     "Sent Test Alert Email notification to: you@example.net From: me@example.org",
                     "Sent Alert Email Notification to: you@example.net From: me@example.org"}));
}

// The recipient alone brings on the refusal: the same server takes the next mail, which goes to
// the usual address. The server's reply has to appear unchanged as the reason and, in brackets, in
// the log line.
TEST_F(SmtpIntegrationTest, RealServerDenyingTheRelayIsReportedAndNothingIsStored)
{
    ASSERT_NO_FATAL_FAILURE(startSink());
    const MailDelivery result = send([&](auto done) {
        mailer.sendAlertMail(MailServer{server}, kSender, QStringLiteral("denied@example.net"),
                             QStringLiteral("Dentist"), done);
    });
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.reason, QStringLiteral("550 5.7.1 Relaying denied"));
    EXPECT_EQ(result.relayingDeniedReads, 1);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral(
                             "Failed to send alert email notification to: denied@example.net "
                             "from: me@example.org (550 5.7.1 Relaying denied)")});

    // The server stays usable, and took nothing from the refused attempt.
    const MailDelivery next = send([&](auto done) {
        mailer.sendTestMail(MailServer{server}, kSender, kRecipient, QStringLiteral("Test Alert"),
                            done);
    });
    EXPECT_TRUE(next.sent) << next.reason.toStdString();
    EXPECT_EQ(next.relayingDeniedReads, 0);
    // One stored file, numbered 1 and with the test mail's subject, shows that the refused alert
    // left no file behind.
    ASSERT_TRUE(testutil::waitUntil([&] { return storedCount() == 1; }, 5000));
    EXPECT_TRUE(stored(1, ".eml").contains("Subject: Brindlecap Test Alert!"));
}

TEST_F(SmtpIntegrationTest, RealServerTakesMailOverStartTlsOrTlsAfterSignIn)
{
    using Security = MailServer::Security;
    const TestCertificates &certs = TestCertificates::instance();
    ASSERT_TRUE(certs.failure().isEmpty()) << certs.failure().toStdString();
    // Trusting the tests' own authority lets the "good" certificate pass verification, while the
    // self-signed one is still refused.
    mailer.setTrustedAuthorities({certs.certificate(QStringLiteral("ca"))});
    // Builds the server's arguments: the mode, the certificate file, its key file and the one
    // account to accept. For "--tls" and "good" these are --tls, the paths of good.pem and
    // good.key, then --login alice s3cret.
    const auto serving = [&](const char *mode, const char *certificate) {
        const QString name = QString::fromLatin1(certificate);
        return QStringList{QString::fromLatin1(mode),
                           certs.path(name + QStringLiteral(".pem")),
                           certs.path(name + QStringLiteral(".key")),
                           QStringLiteral("--login"),
                           QStringLiteral("alice"),
                           QStringLiteral("s3cret")};
    };
    // The replies starting with 535 and 530 are the server's own words. The text in the last row
    // is Qt's description of the certificate error; that row has the right password, so the
    // certificate is the one thing that can stop the mail.
    const struct
    {
        const char *name;
        QStringList options;
        Security security;
        QString userName;
        QString password;
        QString reason; // empty: sent
    } cases[] = {
        {"STARTTLS and sign-in",
         serving("--starttls", "good"),
         Security::StartTls,
         "alice",
         "s3cret",
         {}},
        {"TLS from the first byte and sign-in",
         serving("--tls", "good"),
         Security::Tls,
         "alice",
         "s3cret",
         {}},
        {"wrong password", serving("--starttls", "good"), Security::StartTls, "alice", "guess",
         "535 5.7.8 Authentication credentials invalid"},
        {"no sign-in where it is required",
         serving("--tls", "good"),
         Security::Tls,
         {},
         {},
         "530 5.7.0 Authentication required"},
        {"plain where STARTTLS is required",
         serving("--starttls", "good"),
         Security::Plain,
         {},
         {},
         "530 Must issue a STARTTLS command first"},
        {"self-signed certificate", serving("--starttls", "selfsigned"), Security::StartTls,
         "alice", "s3cret", "The certificate is self-signed, and untrusted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The options are given at start, so a new row needs a new process. In the first round
        // there is nothing to stop yet.
        stopSink();
        ASSERT_NO_FATAL_FAILURE(startSink(c.options));
        log.lines.clear();
        // Has to be built after startSink(), which has just put the new server's port into the
        // setting.
        MailServer described(server);
        described.security = c.security;
        described.userName = c.userName;
        described.password = c.password;
        const MailDelivery result = send([&](auto done) {
            mailer.sendAlertMail(described, kSender, kRecipient, QStringLiteral("Dentist"), done);
        });

        EXPECT_EQ(result.sent, c.reason.isEmpty()) << result.reason.toStdString();
        EXPECT_EQ(result.reason, c.reason);
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_FALSE(log.lines[0].contains(QStringLiteral("s3cret"), Qt::CaseInsensitive));
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(log.lines[0].endsWith(u'(' + c.reason + u')'))
                << log.lines[0].toStdString();
            // Holds for rows after a successful one only because that row removes its .json file
            // at the end.
            EXPECT_EQ(storedCount(), 0);
            continue;
        }
        ASSERT_TRUE(testutil::waitUntil([&] { return storedCount() == 1; }, 5000));
        const QJsonObject record = QJsonDocument::fromJson(stored(1, ".json")).object();
        // Taken from the server's record: the client's result alone would not show that the mail
        // came encrypted and signed in.
        EXPECT_EQ(record.value("tls").toBool(), true);
        EXPECT_EQ(record.value("login").toString(), QStringLiteral("alice"));
        EXPECT_EQ(record.value("helo").toString(), QStringLiteral("brindlecap"));
        EXPECT_EQ(stored(1, ".body"), "Dentist\r\n\r\n");
        // Brings storedCount() back to 0 for the next row, whose server is expected to number its
        // mail 1 again.
        QFile::remove(folder.filePath(QStringLiteral("1.json")));
    }
}

// Each round has its own provider and mail server and goes through a token's life: used fresh,
// renewed after running out, refused when stale, and revoked. The steps build on each other, so
// their order cannot be changed.
TEST_F(SmtpIntegrationTest, RealServerTakesOnlyTheProvidersCurrentTokenThroughRenewals)
{
    using Security = MailServer::Security;
    const TestCertificates &certs = TestCertificates::instance();
    ASSERT_TRUE(certs.failure().isEmpty()) << certs.failure().toStdString();
    mailer.setTrustedAuthorities({certs.certificate(QStringLiteral("ca"))});
    const QString user = QStringLiteral("alice@example.org");
    const QString account = QStringLiteral("oauth:alice@example.org@127.0.0.1");
    // Lies in the folder of the stored mails, but without the .json ending, so storedCount()
    // passes over it.
    const QString tokenFile = folder.filePath(QStringLiteral("current-token"));
    // The server records a hash of the token it was shown; hashing the token known here in the
    // same way lets the two be compared.
    const auto sha256 = [](const QString &token) {
        return QString::fromLatin1(
            QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
    };
    const struct
    {
        const char *name;
        const char *mode;
        // The first row names XOAUTH2 first and still expects OAUTHBEARER: when both are offered,
        // the mailer prefers the latter.
        QStringList offered;
        Security security;
        QString used; // the mechanism the mail signs in with
    } cases[] = {
        {"both offered, STARTTLS",
         "--starttls",
         {"XOAUTH2", "OAUTHBEARER"},
         Security::StartTls,
         "OAUTHBEARER"},
        {"only XOAUTH2, STARTTLS", "--starttls", {"XOAUTH2"}, Security::StartTls, "XOAUTH2"},
        {"only OAUTHBEARER, TLS", "--tls", {"OAUTHBEARER"}, Security::Tls, "OAUTHBEARER"},
        {"only XOAUTH2, TLS", "--tls", {"XOAUTH2"}, Security::Tls, "XOAUTH2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stopSink();
        // Removes everything, the previous round's token file included, so that the counts start
        // from 0. The server has to be stopped before this.
        for (const QString &name : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(folder.filePath(name));
        log.lines.clear();

        // The provider, and the mail server taking only the access token it handed out last.
        FakeAuthorizationServer provider;
        // QSaveFile writes to a temporary file and puts it in place on commit(), so the mail
        // server cannot read a half-written token.
        provider.accessTokensChanged = [&provider, &tokenFile] {
            QSaveFile file(tokenFile);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(provider.currentAccessToken().toLatin1());
            EXPECT_TRUE(file.commit());
        };
        provider.expireAccessTokens(); // none yet
        ASSERT_NO_FATAL_FAILURE(startSink(QStringList{QString::fromLatin1(c.mode),
                                                      certs.path(QStringLiteral("good.pem")),
                                                      certs.path(QStringLiteral("good.key")),
                                                      QStringLiteral("--oauth"), tokenFile}
                                          + c.offered));
        // Holds what the round's mails share and no token. Each sender copies it and sets its own,
        // so no token carries over from one mail to another.
        MailServer described(server);
        described.security = c.security;
        described.userName = user;
        const OAuthClient client{provider.authorizeUrl(),
                                 provider.tokenUrl(),
                                 QStringLiteral("mail"),
                                 provider.clientId,
                                 {}};

        // The sign-in in the browser, kept as the program keeps it.
        QNetworkAccessManager network;
        FakeSecretStore secrets;
        OAuthAccessTokens tokens(secrets, log);
        OAuthSignIn signIn(client, network);
        const std::optional<OAuthResult> signedIn = testutil::signInWithBrowser(signIn, 20000);
        ASSERT_TRUE(signedIn) << signIn.startFailure().toStdString();
        ASSERT_TRUE(signedIn->ok()) << signedIn->reason.toStdString();
        // Needed through the whole round: expected at the first mail, saved again with a short
        // life, offered when stale, and searched for in the log.
        const OAuthTokens first = *signedIn->tokens;
        // Saving ends in a callback, so this waits for it; otherwise the next request for a token
        // could come before the new ones are stored.
        const auto keep = [&](const OAuthTokens &kept) {
            bool done = false;
            tokens.keep(account, provider.clientId, kept,
                        [&done](const Outcome<SecretStore::Saved> &saved) {
                            EXPECT_TRUE(saved.ok()) << saved.reason().toStdString();
                            done = true;
                        });
            ASSERT_TRUE(testutil::waitUntil([&] { return done; }, 20000));
        };
        ASSERT_NO_FATAL_FAILURE(keep(first));

        // A mail as the program sends one: a usable token first, then the conversation.
        const auto mail = [&]() -> MailDelivery {
            std::optional<OAuthResult> token;
            tokens.accessToken(client, account, [&token](const OAuthResult &r) { token = r; });
            EXPECT_TRUE(testutil::waitUntil([&] { return token.has_value(); }, 20000));
            // Without a usable token the mailer is not called at all, and the reason from the
            // token step becomes the mail's outcome.
            if (!token || !token->ok())
                return MailDelivery{false, token ? token->reason : QStringLiteral("no token")};
            MailServer signingIn = described;
            signingIn.accessToken = token->tokens->accessToken;
            return send([&](auto done) {
                mailer.sendAlertMail(signingIn, kSender, kRecipient, QStringLiteral("Dentist"),
                                     done);
            });
        };
        // Waits for the n-th mail, checks who signed in and how, and returns the token's hash for
        // the caller to compare. It uses EXPECT because ASSERT cannot stand in a function that
        // returns a value.
        const auto signedInWith = [&](int n) {
            EXPECT_TRUE(testutil::waitUntil([&] { return storedCount() == n; }, 5000));
            const QJsonObject record = QJsonDocument::fromJson(stored(n, ".json")).object();
            EXPECT_EQ(record.value("login").toString(), user);
            EXPECT_EQ(record.value("mechanism").toString(), c.used);
            EXPECT_TRUE(record.value("tls").toBool());
            return record.value("token_sha256").toString();
        };

        // The sign-in's own access token serves while it lasts.
        const MailDelivery signedInMail = mail();
        EXPECT_TRUE(signedInMail.sent) << signedInMail.reason.toStdString();
        EXPECT_EQ(signedInWith(1), sha256(first.accessToken));
        // The one request is the sign-in's own; the first mail needed none.
        EXPECT_EQ(provider.tokenRequests, 1);

        // It runs out (as time passing would leave it: held too briefly to be used) and the
        // mail server no longer takes it: the next mail renews it and signs in with the new one.
        provider.expiresIn = 30; // shorter than the margin, so the renewed one is spent too
        // Saves the same pair of tokens with 30 seconds left, so the access token counts as spent
        // without the test having to wait.
        ASSERT_NO_FATAL_FAILURE(keep({first.accessToken, first.refreshToken, 30}));
        provider.expireAccessTokens();
        const MailDelivery renewedMail = mail();
        EXPECT_TRUE(renewedMail.sent) << renewedMail.reason.toStdString();
        EXPECT_EQ(provider.tokenRequests, 2);
        EXPECT_EQ(provider.tokenForms.last().queryItemValue(QStringLiteral("grant_type")),
                  QStringLiteral("refresh_token"));
        const QString renewed = provider.currentAccessToken();
        ASSERT_NE(renewed, first.accessToken);
        EXPECT_EQ(signedInWith(2), sha256(renewed));

        // The expired token itself is refused by the server.
        MailServer stale = described;
        // Goes straight to the mailer, since asking for a token in the usual way would renew it
        // first.
        stale.accessToken = first.accessToken;
        const MailDelivery staleMail = send([&](auto done) {
            mailer.sendAlertMail(stale, kSender, kRecipient, QStringLiteral("Dentist"), done);
        });
        EXPECT_FALSE(staleMail.sent);
        EXPECT_EQ(staleMail.reason, QStringLiteral("the mail server refused the sign-in token: 535 "
                                                   "5.7.3 Authentication unsuccessful (status "
                                                   "401)"));

        // The sign-in revoked at the provider: the mail fails saying what to do, and nothing
        // reaches the mail server.
        provider.revokeAll();
        // The renewed token was given 30 seconds as well, so this mail has to ask the provider
        // again and meets the revocation there.
        const MailDelivery revokedMail = mail();
        EXPECT_FALSE(revokedMail.sent);
        EXPECT_TRUE(revokedMail.reason.endsWith(
            QStringLiteral("; sign in again in Preferences, Server...")))
            << revokedMail.reason.toStdString();
        // The two are the mails sent before; neither the stale token nor the revoked sign-in added
        // one.
        EXPECT_EQ(storedCount(), 2);

        // Joins the lines of the whole round, so a token is found in whichever line it was
        // written, failures included.
        const QString logged = log.lines.join(u'\n');
        for (const QString &secret : {first.accessToken, first.refreshToken, renewed})
            EXPECT_FALSE(logged.contains(secret)) << logged.toStdString();
    }
}

} // namespace
