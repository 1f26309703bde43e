/*
 * Drives the SMTP client against a scripted server and compares what reached the server, the
 * result handed back and the log line written. serverWith() sets up a server with a test
 * certificate and scripted replies, describe() turns it into the client's settings, and send()
 * waits for the outcome of one test mail. The tests cover the turn to TLS, the choice of sign-in,
 * certificates that do not verify, passwords repeated by a server, and handshakes that never end.
 * One test drives a conversation directly, because it has to step in halfway through.
 */
#include "notify/smtp_conversation.h"
#include "notify/smtp_mailer.h"
#include "tests/support/answer_to.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_util.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <optional>

namespace {

using Reply = ScriptedSmtpServer::Reply;
using Security = MailServer::Security;

const QString kSender = QStringLiteral("me@example.org");
const QString kRecipient = QStringLiteral("you@example.net");
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("s3cret");
// The password and the sign-in in the forms they take on the wire.
const QString kPlainToken = QStringLiteral("AGFsaWNlAHMzY3JldA=="); // "\0alice\0s3cret"
const QString kUser64 = QStringLiteral("YWxpY2U=");
const QString kPassword64 = QStringLiteral("czNjcmV0");
// The limits on connecting and on each reply: seconds more than a TLS handshake takes on a
// busy machine under the sanitizers. A case that waits for a limit to pass says so itself.
constexpr int kConnectMs = 5000;
constexpr int kReplyMs = 5000;

// One line of a server's script.
struct Says
{
    // The step this reply answers, such as "STARTTLS" or "AUTH". "EHLO" is the greeting in plain
    // text and "EHLO/TLS" the one after TLS began, so the two can offer different things.
    const char *key;
    Reply reply;
};

// The client's side of a transcript and the moments TLS began, without the message's lines.
QStringList commands(const QStringList &transcript)
{
    QStringList out;
    // Set from the DATA command to the lone dot that ends the message, as the message's lines
    // carry the same "C: " mark as commands.
    bool inData = false;
    for (const QString &entry : transcript) {
        // Entries other than this one and the client's lines, such as "connected" and "closed",
        // are dropped, so an empty list does not prove that nobody connected.
        if (entry == QLatin1String("tls")) {
            out.append(entry);
        } else if (entry.startsWith(QLatin1String("C: "))) {
            // The message's lines go, the dot stays: "C: DATA", "C: Subject: x", "C: ." gives the
            // first and the last. A message line that reads DATA is skipped here as well, before
            // it could be taken for a command.
            if (inData && entry != QLatin1String("C: ."))
                continue;
            inData = entry == QLatin1String("C: DATA");
            out.append(entry);
        }
    }
    return out;
}

// Whether a text holds the password or the sign-in in any of the forms they travel in.
bool holdsCredentials(const QString &text)
{
    // The base64 forms are matched without their closing equals signs, because a server may repeat
    // them without: left(18) cuts two from the 20 characters of the token, left(7) one from the 8
    // of the user name. Only the clear password is matched in any case; base64 tells capitals from
    // small letters.
    return text.contains(kPassword, Qt::CaseInsensitive) || text.contains(kPlainToken.left(18))
           || text.contains(kUser64.left(7)) || text.contains(kPassword64);
}

// Holds one mailer with its log and clock for a whole test. The tables reuse that mailer from row
// to row but give each row a server of its own, so a test that compares log lines clears the log
// first.
class SmtpTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so a machine without TLS
        // gives this one message instead of a failure in each row.
        ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt has no TLS backend here";
        ASSERT_TRUE(certs.failure().isEmpty()) << certs.failure().toStdString();
        mailer.setTimeouts(kConnectMs, kReplyMs);
        mailer.setTrustedAuthorities({certs.certificate(QStringLiteral("ca"))});
    }

    // A scripted server with one of the test certificates.
    std::unique_ptr<ScriptedSmtpServer>
    serverWith(const QString &certificate, bool tlsFromFirstByte, const QList<Says> &script = {})
    {
        auto server = std::make_unique<ScriptedSmtpServer>();
        // EXPECT and not ASSERT, because a fatal check returns without a value and this function
        // has to return a server.
        EXPECT_TRUE(server->isListening());
        server->useTls(certs.certificate(certificate), certs.key(certificate), tlsFromFirstByte);
        // Only the steps named here change. The rest keep the server's own answers, which take the
        // mail: with an empty script a mail gets as far as QUIT, and over TLS those answers offer
        // AUTH PLAIN.
        for (const Says &line : script)
            server->set(line.key, line.reply);
        return server;
    }

    MailDelivery send(const MailServer &server)
    {
        // A bound for a conversation that never ends; every wait in it has a limit of its own.
        const std::optional<MailDelivery> result = testutil::answerTo<MailDelivery>(
            [&](auto done) {
                mailer.sendTestMail(server, kSender, kRecipient, QStringLiteral("Test Alert"),
                                    done);
            },
            nullptr, 60000);
        EXPECT_TRUE(result.has_value());
        // A delivery that never answered becomes a failed one with a reason no row expects, so the
        // checks that follow report it instead of reading an absent value.
        return result.value_or(MailDelivery{false, QStringLiteral("no result")});
    }

    // Turns a running server into the settings a user would have entered. The password goes in
    // only together with a user name, so an empty userName means no sign-in at all. trusted is a
    // fingerprint, not a certificate's name.
    static MailServer describe(const ScriptedSmtpServer &server, Security security,
                               const QString &userName = {}, const QString &trusted = {})
    {
        MailServer described(server.serverSetting());
        described.security = security;
        described.userName = userName;
        described.password = userName.isEmpty() ? QString() : kPassword;
        described.trustedCertificate = trusted;
        return described;
    }

    QString failedLine(const QString &reason) const
    {
        return QStringLiteral("Failed to send test alert email notification to: you@example.net"
                              " from: me@example.org (")
               + reason + u')';
    }

    const TestCertificates &certs = TestCertificates::instance();
    // Declared before the mailer, which is built from the log and the clock: members are
    // constructed in this order and destroyed in reverse, so both are there for as long as the
    // mailer is.
    RecordingLog log;
    FakeClock clock{QDateTime(QDate(2004, 9, 7), QTime(14, 5, 9), Qt::OffsetFromUTC, -300 * 60)};
    SmtpMailer mailer{log, clock};
};

TEST_F(SmtpTlsTest, ConversationTurnsToTlsAndSignsInAsTheServerOffers)
{
    // PLAIN carries its one token on the command's own line, so a single entry stands for the
    // whole sign-in. LOGIN needs three: the command, the user name and the password.
    const QString plainAuth = QStringLiteral("C: AUTH PLAIN ") + kPlainToken;
    const QStringList envelope = {"C: MAIL FROM:<me@example.org>", "C: RCPT TO:<you@example.net>",
                                  "C: DATA", "C: .", "C: QUIT"};
    // With "tls" between the two greetings the list fixes the order as well: whatever stands
    // before it went out in plain text.
    const QStringList startTls = {"C: EHLO brindlecap", "C: STARTTLS", "tls", "C: EHLO brindlecap"};
    const QString noStartTls = QStringLiteral("the mail server does not offer STARTTLS");
    const QString noSignIn = QStringLiteral("the mail server does not offer sign-in");
    const struct
    {
        const char *name;
        Security security;
        bool tlsFromFirstByte;
        QString userName;
        QList<Says> script;
        // The list also says what must not be sent: a refused row that got connected ends in QUIT
        // with no MAIL FROM. After an EHLO the server does not know, HELO follows, which brings no
        // list of offers and so no STARTTLS and no sign-in.
        QStringList commands;
        QString reason; // empty: sent
    } cases[] = {
        {"STARTTLS without sign-in", Security::StartTls, false, {}, {}, startTls + envelope, {}},
        {"STARTTLS, PLAIN preferred to LOGIN",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO/TLS", {{"250-test.local\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n"}}}},
         startTls + QStringList{plainAuth} + envelope,
         {}},
        {"STARTTLS, LOGIN only",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO/TLS", {{"250-test.local\r\n250 AUTH LOGIN\r\n"}}}},
         startTls + QStringList{"C: AUTH LOGIN", "C: " + kUser64, "C: " + kPassword64} + envelope,
         {}},
        {"LOGIN in the older AUTH= form",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO/TLS", {{"250-test.local\r\n250 AUTH=LOGIN\r\n"}}}},
         startTls + QStringList{"C: AUTH LOGIN", "C: " + kUser64, "C: " + kPassword64} + envelope,
         {}},
        {"STARTTLS not offered",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO", {{"250-test.local\r\n250-AUTH PLAIN\r\n250 SIZE 1000\r\n"}}}},
         {"C: EHLO brindlecap", "C: QUIT"},
         noStartTls},
        {"EHLO not known, so no STARTTLS",
         Security::StartTls,
         false,
         {},
         {{"EHLO", {{"502 5.5.2 Error: command not recognized\r\n"}}}},
         {"C: EHLO brindlecap", "C: HELO brindlecap", "C: QUIT"},
         noStartTls},
        {"STARTTLS refused",
         Security::StartTls,
         false,
         {},
         {{"STARTTLS", {{"454 4.7.0 TLS not available due to local problem\r\n"}}}},
         {"C: EHLO brindlecap", "C: STARTTLS", "C: QUIT"},
         QStringLiteral("454 4.7.0 TLS not available due to local problem")},
        // What the server said before TLS is forgotten: the sign-in it offered in plain text
        // is not offered over TLS.
        {"sign-in offered only before TLS",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO", {{"250-test.local\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n"}}},
          {"EHLO/TLS", {{"250-test.local\r\n250 SIZE 1000\r\n"}}}},
         startTls + QStringList{"C: QUIT"},
         noSignIn},
        {"no mechanism this client has",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO/TLS", {{"250-test.local\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n"}}}},
         startTls + QStringList{"C: QUIT"},
         QStringLiteral("the mail server offers no sign-in this program can use (PLAIN or LOGIN);"
                        " it offers: CRAM-MD5 XOAUTH2")},
        {"PLAIN refused",
         Security::StartTls,
         false,
         kUser,
         {{"AUTH", {{"535 5.7.8 Error: authentication failed: bad credentials\r\n"}}}},
         startTls + QStringList{plainAuth, "C: QUIT"},
         QStringLiteral("535 5.7.8 Error: authentication failed: bad credentials")},
        {"LOGIN refused after the password",
         Security::StartTls,
         false,
         kUser,
         {{"EHLO/TLS", {{"250-test.local\r\n250 AUTH LOGIN\r\n"}}},
          {"AUTH",
           {{"535-5.7.8 Username and Password not accepted.\r\n535 5.7.8 Learn more\r\n"}}}},
         startTls + QStringList{"C: AUTH LOGIN", "C: " + kUser64, "C: " + kPassword64, "C: QUIT"},
         QStringLiteral("535-5.7.8 Username and Password not accepted. 535 5.7.8 Learn more")},
        {"TLS from the first byte",
         Security::Tls,
         true,
         {},
         {},
         QStringList{"tls", "C: EHLO brindlecap"} + envelope,
         {}},
        {"TLS from the first byte with sign-in",
         Security::Tls,
         true,
         kUser,
         {},
         QStringList{"tls", "C: EHLO brindlecap", plainAuth} + envelope,
         {}},
        {"TLS, EHLO not known, no sign-in",
         Security::Tls,
         true,
         {},
         {{"EHLO/TLS", {{"500 5.5.1 What?\r\n"}}}},
         QStringList{"tls", "C: EHLO brindlecap", "C: HELO brindlecap"} + envelope,
         {}},
        {"TLS, EHLO not known, sign-in wanted",
         Security::Tls,
         true,
         kUser,
         {{"EHLO/TLS", {{"500 5.5.1 What?\r\n"}}}},
         QStringList{"tls", "C: EHLO brindlecap", "C: HELO brindlecap", "C: QUIT"},
         noSignIn},
        // A user name on a plain connection: nothing is even connected.
        {"sign-in on a plain connection",
         Security::Plain,
         false,
         kUser,
         {},
         {},
         QStringLiteral("the user name and password are only sent over an encrypted connection "
                        "(STARTTLS or TLS)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverWith(QStringLiteral("good"), c.tlsFromFirstByte, c.script);
        log.lines.clear();
        const MailDelivery result = send(describe(*server, c.security, c.userName));
        // The result can be there before the server has noted the end of the connection, so its
        // transcript is read only when each "connected" has its "closed". The row that never
        // connects has neither and passes at once.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return server->transcript.count(QStringLiteral("closed"))
                   == server->transcript.count(QStringLiteral("connected"));
        }));

        EXPECT_EQ(result.sent, c.reason.isEmpty()) << result.reason.toStdString();
        EXPECT_EQ(result.reason, c.reason);
        // The server shows the "good" certificate here, so a failure for another reason must not
        // offer it for trust.
        EXPECT_TRUE(result.untrustedCertificate.isEmpty());
        EXPECT_EQ(commands(server->transcript), c.commands);
        EXPECT_EQ(log.lines.size(), 1);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(log.lines.value(0), failedLine(c.reason));
        }
        // commands() leaves out "connected", so an empty list could also come from a client that
        // connected and said nothing. The transcript itself settles it.
        if (c.commands.isEmpty()) {
            EXPECT_FALSE(server->transcript.contains(QStringLiteral("connected")));
        }
    }
}

// Bytes that arrive in plain text behind the 220 are not protected, and a client that kept them
// would take them for the first words said over TLS. The client has to break off there instead of
// going on with the conversation.
TEST_F(SmtpTlsTest, WordsSentInPlainTextAfterTheReplyToStartTlsEndTheConversation)
{
    const struct
    {
        const char *name;
        Reply reply; // to STARTTLS
        QString reason;
    } cases[] = {
        {"a forged EHLO reply in the same read",
         {{"220 2.0.0 Ready\r\n250-test.local\r\n250 AUTH PLAIN\r\n"}, false, true},
         QStringLiteral("the mail server sent more after its reply to STARTTLS; refused")},
        {"part of a line in the same read",
         {{"220 2.0.0 Ready\r\n250-"}, false, true},
         QStringLiteral("the mail server sent more after its reply to STARTTLS; refused")},
        // Too late to be seen in plain text: read as TLS, it breaks the handshake. It leaves
        // only once the client's TLS hello shows that the client read the reply.
        {"a forged reply after the client's hello",
         {{"220 2.0.0 Ready\r\n", "250 AUTH PLAIN\r\n"}, false, true, true},
         QStringLiteral("the TLS handshake with the mail server failed: ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverWith(QStringLiteral("good"), false, {{"STARTTLS", c.reply}});
        // The user name matters: with it the client has a password to send, so the search for AUTH
        // below would catch a client that believed the forged offer.
        const MailDelivery result = send(describe(*server, Security::StartTls, kUser));
        EXPECT_FALSE(result.sent);
        // Compared as a prefix, because the handshake's message goes on with a text that comes
        // from the TLS side and is not fixed here.
        EXPECT_TRUE(result.reason.startsWith(c.reason)) << result.reason.toStdString();
        // There is one entry for each connection, so a second would mean that the client had tried
        // again.
        ASSERT_EQ(server->received.size(), 1);
        // Not a word after STARTTLS: no second EHLO, no sign-in, no envelope, no goodbye.
        const QByteArray &sent = server->received[0];
        EXPECT_TRUE(sent.startsWith("EHLO brindlecap\r\nSTARTTLS\r\n")) << sent.toStdString();
        EXPECT_EQ(sent.count("EHLO"), 1);
        for (const char *word : {"AUTH", "MAIL", "QUIT"})
            EXPECT_FALSE(sent.contains(word)) << word;
        EXPECT_FALSE(server->transcript.contains(QStringLiteral("tls")));
    }
}

} // namespace

// Lets the test below call signIn() at a moment of its own choosing instead of waiting for a
// server's answer to lead there. It stands outside the unnamed namespaces because a type inside
// one could not be named from any other source file.
struct SmtpConversationSeam
{
    static void signInNow(SmtpConversation &conversation) { conversation.signIn(); }
};

namespace {

// The sign-in itself refuses a plain connection, whatever step led there: here a server that
// offers sign-in in plain text and leaves STARTTLS unanswered, and the sign-in asked for while
// the conversation waits for that answer.
TEST_F(SmtpTlsTest, ASignInReachedOnAPlainConnectionSendsNothing)
{
    const struct
    {
        const char *name;
        // Each row has the password as well, through describe(). The second row therefore also
        // shows that a token, once set, is the sign-in chosen and the one the reason names.
        QString accessToken;
        QString reason;
    } cases[] = {
        {"password",
         {},
         QStringLiteral("the user name and password are only sent over an encrypted connection "
                        "(STARTTLS or TLS)")},
        {"token", QStringLiteral("ya29.token"),
         QStringLiteral("the sign-in token is only sent over an encrypted connection (STARTTLS or "
                        "TLS)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverWith(
            QStringLiteral("good"), false,
            {{"EHLO",
              {{"250-test.local\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN XOAUTH2 OAUTHBEARER\r\n"}}},
             {"STARTTLS", {}}});
        MailServer described = describe(*server, Security::StartTls, kUser);
        described.accessToken = c.accessToken;
        // Built here and not through the mailer, because the seam needs the conversation object
        // itself. The authority and the limits are the ones SetUp() gives the mailer.
        SmtpConversation conversation(
            {described, kSender, kRecipient, QStringLiteral("Test"), QStringLiteral("body")},
            {certs.certificate(QStringLiteral("ca"))}, clock, kConnectMs, kReplyMs);
        std::optional<MailDelivery> result;
        QObject::connect(&conversation, &SmtpConversation::finished,
                         [&result](const MailDelivery &r) { result = r; });
        conversation.start();
        // Once this line is in, the client has read the plain offer of sign-in and waits for an
        // answer that will not come. The connection is still unencrypted, which is the state the
        // check needs.
        ASSERT_TRUE(testutil::waitUntil([&] {
            return !server->received.isEmpty() && server->received[0].contains("STARTTLS\r\n");
        }));
        SmtpConversationSeam::signInNow(conversation);
        // Longer than the limits on connecting and on one reply together, 5000 + 5000 ms, so this
        // wait is not the first to run out.
        ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, 15000));
        EXPECT_FALSE(result->sent);
        EXPECT_EQ(result->reason, c.reason);
        const QByteArray sent = server->received.join();
        EXPECT_FALSE(sent.contains("AUTH")) << sent.toStdString();
        EXPECT_FALSE(holdsCredentials(QString::fromLatin1(sent))) << sent.toStdString();
        // holdsCredentials() knows the password and not the token, so for the second row this
        // check and the search for AUTH above are what counts.
        EXPECT_TRUE(server->bearerSignIns.isEmpty());
    }
}

// Each reply repeats a secret the way a server might, and the same cleaned text must come back in
// the result and in the log. The lines of a longer reply are joined by a space, as in "sender
// refused 553 5.7.1". In the row with PLAIN's line the token becomes "[hidden]==", as the match
// stops before the padding.
TEST_F(SmtpTlsTest, CredentialsNeverShowInTheResultOrTheLogEvenWhenTheServerRepeatsThem)
{
    const struct
    {
        const char *name;
        // The step answered with reply. By MAIL or RCPT the sign-in is over, but its words must
        // still be known to the code that cleans the text.
        const char *step;
        QByteArray reply;
        QString reason;
    } cases[] = {
        {"the password", "AUTH", "535 5.7.8 password s3cret is wrong\r\n",
         QStringLiteral("535 5.7.8 password [hidden] is wrong")},
        {"the password upper-cased", "AUTH", "535 5.7.8 S3CRET?\r\n",
         QStringLiteral("535 5.7.8 [hidden]?")},
        {"PLAIN's line", "AUTH", "535 5.7.8 not AGFsaWNlAHMzY3JldA== at all\r\n",
         QStringLiteral("535 5.7.8 not [hidden]== at all")},
        {"PLAIN's line without padding", "AUTH", "535 5.7.8 <AGFsaWNlAHMzY3JldA>\r\n",
         QStringLiteral("535 5.7.8 <[hidden]>")},
        {"in a later reply", "MAIL", "553-5.7.1 sender refused\r\n553 5.7.1 auth was czNjcmV0\r\n",
         QStringLiteral("553-5.7.1 sender refused 553 5.7.1 auth was [hidden]")},
        {"in a line that is no reply", "RCPT", "you said s3cret\r\n",
         QStringLiteral("unexpected reply from the mail server: you said [hidden]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverWith(QStringLiteral("good"), true, {{c.step, {{c.reply}}}});
        log.lines.clear();
        const MailDelivery result = send(describe(*server, Security::Tls, kUser));
        EXPECT_FALSE(result.sent);
        EXPECT_EQ(result.reason, c.reason);
        // Independent of the row's own text, so an expectation that held a password by mistake
        // would fail here.
        EXPECT_FALSE(holdsCredentials(result.reason));
        EXPECT_EQ(log.lines, QStringList{failedLine(c.reason)});
        for (const QString &line : std::as_const(log.lines))
            EXPECT_FALSE(holdsCredentials(line)) << line.toStdString();
    }

    // LOGIN's answers, repeated.
    auto server = serverWith(QStringLiteral("good"), true,
                             {{"EHLO/TLS", {{"250-test.local\r\n250 AUTH LOGIN\r\n"}}},
                              {"AUTH", {{"535 5.7.8 YWxpY2U= / czNjcmV0 refused\r\n"}}}});
    log.lines.clear();
    const MailDelivery result = send(describe(*server, Security::Tls, kUser));
    // LOGIN sends the user name and the password as separate answers, so both must be replaced.
    // The first keeps its equals sign; the second has none to keep.
    EXPECT_EQ(result.reason, QStringLiteral("535 5.7.8 [hidden]= / [hidden] refused"));
    EXPECT_EQ(log.lines, QStringList{failedLine(result.reason)});
}

// The reason is Qt's own text; where there are several errors they are joined by "; ", as for the
// authority nobody trusts. The result also carries the refused certificate's fingerprint, in the
// form in which describe() can hand it back as the trusted one.
TEST_F(SmtpTlsTest, CertificateThatDoesNotVerifyFailsTheMailWithQtsReason)
{
    const QString selfSigned = QStringLiteral("The certificate is self-signed, and untrusted");
    const struct
    {
        const char *name;
        const char *certificate;
        Security security;
        QString trusted; // the fingerprint the user chose to trust, or a certificate's name
        QString reason;  // empty: sent
    } cases[] = {
        {"from the trusted authority", "good", Security::StartTls, {}, {}},
        {"from the trusted authority, over TLS", "good", Security::Tls, {}, {}},
        {"self-signed", "selfsigned", Security::StartTls, {}, selfSigned},
        {"self-signed, over TLS", "selfsigned", Security::Tls, {}, selfSigned},
        {"expired",
         "expired",
         Security::StartTls,
         {},
         QStringLiteral("The certificate has expired")},
        {"for another host",
         "wronghost",
         Security::Tls,
         {},
         QStringLiteral("The host name did not match any of the valid hosts for this certificate")},
        {"from an authority nobody trusts",
         "untrusted",
         Security::StartTls,
         {},
         QStringLiteral("The issuer certificate of a locally looked up certificate could not be "
                        "found; No certificates could be verified")},
        // The one certificate the user trusts passes whatever is wrong with it; only that one.
        {"self-signed and trusted",
         "selfsigned",
         Security::StartTls,
         QStringLiteral("selfsigned"),
         {}},
        {"expired and trusted, over TLS", "expired", Security::Tls, QStringLiteral("expired"), {}},
        {"for another host and trusted",
         "wronghost",
         Security::StartTls,
         QStringLiteral("wronghost"),
         {}},
        {"another certificate trusted", "selfsigned", Security::StartTls, QStringLiteral("expired"),
         selfSigned},
        {"a good certificate while another is trusted",
         "good",
         Security::Tls,
         QStringLiteral("selfsigned"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.certificate);
        auto server = serverWith(name, c.security == Security::Tls);
        const QString trusted = c.trusted.isEmpty() ? QString() : certs.fingerprint(c.trusted);
        // An empty fingerprint would quietly turn a row with trust into one without, so it stops
        // the test here.
        ASSERT_TRUE(c.trusted.isEmpty() || trusted.size() == 64);
        log.lines.clear();
        // With a user name set, a client that went on past a refused certificate would send AUTH,
        // which the checks below look for.
        const MailDelivery result = send(describe(*server, c.security, kUser, trusted));

        EXPECT_EQ(result.sent, c.reason.isEmpty()) << result.reason.toStdString();
        EXPECT_EQ(result.reason, c.reason);
        // Waiting does not make a certificate verify: such a mail is not tried again.
        EXPECT_FALSE(result.transient);
        // The certificate to offer for trust: the one presented, only when it was refused.
        EXPECT_EQ(result.untrustedCertificate,
                  c.reason.isEmpty() ? QString() : certs.fingerprint(name));
        if (c.reason.isEmpty())
            continue;
        EXPECT_EQ(log.lines, QStringList{failedLine(c.reason)});
        // No sign-in and no mail went to a server that was not believed, nor back to plain.
        ASSERT_EQ(server->received.size(), 1);
        // With STARTTLS that command must be the last thing the server read, so nothing readable
        // followed the failed handshake. With TLS from the first byte the plain command must not
        // be there at all.
        EXPECT_EQ(server->received[0].endsWith("STARTTLS\r\n"), c.security == Security::StartTls);
        EXPECT_FALSE(server->received[0].contains("AUTH")) << server->received[0].toStdString();
        EXPECT_FALSE(server->received[0].contains("MAIL")) << server->received[0].toStdString();
    }
}

TEST_F(SmtpTlsTest, TrustedFingerprintMayBeWrittenWithColonsAndCapitals)
{
    auto server = serverWith(QStringLiteral("selfsigned"), true);
    QString written;
    const QString fingerprint = certs.fingerprint(QStringLiteral("selfsigned")).toUpper();
    // Puts a colon before each pair but the first: "AB12CD" becomes "AB:12:CD", and 64 digits
    // become 32 pairs with 31 colons, 95 characters.
    for (qsizetype i = 0; i < fingerprint.size(); i += 2)
        written += (i ? QStringLiteral(":") : QString()) + fingerprint.mid(i, 2);
    const MailDelivery result = send(describe(*server, Security::Tls, {}, written));
    // This certificate is refused without trust, so a sent mail shows that the written form was
    // matched to its fingerprint.
    EXPECT_TRUE(result.sent) << result.reason.toStdString();
}

TEST_F(SmtpTlsTest, HandshakeThatNeverFinishesIsGivenUpAtTheReplyLimit)
{
    // TLS from the first byte to a server that takes the connection and says nothing. Nothing
    // has to come from it in time, so the limit can be short.
    mailer.setTimeouts(kConnectMs, 1000);
    // Nothing here takes or reads the connection, yet connecting succeeds: the system completes it
    // for a listening socket. The wait that runs out is therefore the one for the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    MailServer described(QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort()));
    described.security = Security::Tls;
    MailDelivery result = send(described);
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.reason,
              QStringLiteral("the TLS handshake with the mail server did not finish within 1 "
                             "second"));
    // A handshake that never completed may complete next time.
    EXPECT_TRUE(result.transient);

    // STARTTLS taken, and then no handshake: the client's hello goes unanswered. The replies
    // before it must come within the limit, which is the suite's.
    mailer.setTimeouts(kConnectMs, kReplyMs);
    // Whole seconds by integer division: 5000 / 1000 gives "5 seconds". The case above expects "1
    // second", so the wording follows the number.
    const QString reason = QStringLiteral("the TLS handshake with the mail server did not "
                                          "finish within %1 seconds")
                               .arg(kReplyMs / 1000);
    // The client's hello is no SMTP command. The empty reply for "OTHER" leaves it unanswered, as
    // words in plain text would break the handshake before the limit is reached.
    auto server =
        serverWith(QStringLiteral("good"), false,
                   {{"STARTTLS", {{"220 2.0.0 Ready\r\n"}, false, false}}, {"OTHER", {}}});
    log.lines.clear();
    result = send(describe(*server, Security::StartTls));
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.reason, reason);
    EXPECT_TRUE(result.transient);
    EXPECT_EQ(log.lines, QStringList{failedLine(reason)});
}

} // namespace
