/*
 * Runs SmtpMailer against a scripted SMTP server on this machine and checks how an OAuth access
 * token is used to sign in: which mechanism is chosen, the exact bytes sent, and when the token
 * must be withheld or kept out of results and logs. The fixture holds the mailer with its log and
 * clock, while the tests build their own server and describe it to the mailer through withToken.
 * send turns the asynchronous delivery into a plain return value, after which the test reads what
 * the server recorded. The last test puts a fake authorization server in front, so that tokens are
 * obtained, renewed and revoked before mail is tried.
 */
#include "notify/oauth2.h"
#include "notify/oauth_access_tokens.h"
#include "notify/smtp_mailer.h"
#include "tests/support/answer_to.h"
#include "tests/support/browser_sign_in.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_util.h"

#include <QSslSocket>

#include <gtest/gtest.h>
#include <optional>

namespace {

using Reply = ScriptedSmtpServer::Reply;
using Security = MailServer::Security;

const QString kSender = QStringLiteral("me@example.org");
const QString kRecipient = QStringLiteral("you@example.net");
// Differs from kSender on purpose of the checks: a sign-in that used the sender's address instead
// of the user name would fail the byte comparisons below.
const QString kUser = QStringLiteral("alice@example.org");
// Mixes letters and digits with - _ ~ . + / and =, so escaping or trimming any of these on the way
// to the server shows up as a refused or different sign-in.
const QByteArray kToken = "ya29.a0AfH6SMBx-current_token~with.all+kinds/of=chars";
constexpr int kConnectMs = 5000;
constexpr int kReplyMs = 5000;

// Reduces a transcript to the client's lines and the "tls" marker, dropping the server's replies.
// The AUTH test must come first, because those entries also match the general "C: " prefix and
// would then keep their payload: "C: AUTH XOAUTH2 dXNl" becomes "C: AUTH XOAUTH2". An empty answer
// stays in the list as "C: ".
QStringList clientLines(const QStringList &transcript)
{
    QStringList out;
    for (const QString &entry : transcript) {
        if (entry.startsWith(QLatin1String("C: AUTH ")))
            out.append(entry.section(u' ', 0, 2)); // the mechanism, not its Base64
        else if (entry.startsWith(QLatin1String("C: ")) || entry == QLatin1String("tls"))
            out.append(entry);
    }
    return out;
}

class SmtpOAuthTest : public ::testing::Test
{
protected:
    // The fatal assertions end the test here when TLS or the test certificates are unavailable,
    // instead of letting each delivery fail for an unrelated reason. The mailer is given the test
    // CA so that it can accept the "good" certificate the servers present.
    void SetUp() override
    {
        ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt has no TLS backend here";
        ASSERT_TRUE(certs.failure().isEmpty()) << certs.failure().toStdString();
        mailer.setTimeouts(kConnectMs, kReplyMs);
        mailer.setTrustedAuthorities({certs.certificate(QStringLiteral("ca"))});
    }

    // Builds a TLS server whose EHLO reply lists the given space-separated mechanisms and which
    // accepts kToken. In the reply, "250-" marks a line with more to follow and "250 " the last
    // one, so the AUTH line has to stay before the SIZE line.
    std::unique_ptr<ScriptedSmtpServer> serverOffering(const QByteArray &mechanisms)
    {
        auto server = std::make_unique<ScriptedSmtpServer>();
        EXPECT_TRUE(server->isListening());
        server->useTls(certs.certificate(QStringLiteral("good")), certs.key(QStringLiteral("good")),
                       true);
        server->set("EHLO/TLS",
                    {{"250-test.local\r\n250-AUTH " + mechanisms + "\r\n250 SIZE 1000\r\n"}});
        server->acceptedToken = kToken;
        return server;
    }

    // Waits for the mailer's callback and returns its answer. If none arrives the test is marked
    // as failed, but a "no result" delivery is still returned so that callers can read its fields.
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
        return result.value_or(MailDelivery{false, QStringLiteral("no result")});
    }

    // Describes the server to the mailer with kUser and the given token. fromLatin1 maps each byte
    // to one character, so control bytes such as \x01 reach the mailer unchanged.
    static MailServer withToken(const ScriptedSmtpServer &server, const QByteArray &token,
                                Security security = Security::Tls)
    {
        MailServer described(server.serverSetting());
        described.security = security;
        described.userName = kUser;
        described.accessToken = QString::fromLatin1(token);
        return described;
    }

    const TestCertificates &certs = TestCertificates::instance();
    // The log and clock must stay declared before the mailer: members are initialised in
    // declaration order, and the mailer is constructed from both.
    RecordingLog log;
    FakeClock clock{QDateTime(QDate(2004, 9, 7), QTime(14, 5, 9), Qt::OffsetFromUTC, 0)};
    SmtpMailer mailer{log, clock};
};

TEST_F(SmtpOAuthTest, SignsInWithTheTokenByTheMechanismTheServerOffers)
{
    const QStringList mailLines = {"C: MAIL FROM:<me@example.org>", "C: RCPT TO:<you@example.net>",
                                   "C: DATA"};
    const QString refused = QStringLiteral("the mail server refused the sign-in token: 535 5.7.8 "
                                           "Username and Password not accepted (status 401)");
    // Each row gives the offered mechanisms and the conversation they must lead to. The first row
    // lists XOAUTH2 ahead of OAUTHBEARER and still expects OAUTHBEARER, so the server's order does
    // not decide. The stale rows expect an answer to the error challenge before QUIT: "AQ==",
    // which is a single \x01 byte in Base64, for OAUTHBEARER, and an empty line for XOAUTH2. With
    // only PLAIN and LOGIN on offer, no AUTH may be sent at all.
    const struct
    {
        const char *name;
        QByteArray offered;
        QByteArray token;
        QString mechanism;     // the one used
        QString answerToError; // the client's answer to the error challenge; none when taken
        QString reason;        // empty: sent
    } cases[] = {
        {"both offered: OAUTHBEARER", "PLAIN XOAUTH2 OAUTHBEARER", kToken, "OAUTHBEARER", {}, {}},
        {"only XOAUTH2", "LOGIN XOAUTH2", kToken, "XOAUTH2", {}, {}},
        {"only OAUTHBEARER", "OAUTHBEARER", kToken, "OAUTHBEARER", {}, {}},
        {"OAUTHBEARER, stale token", "XOAUTH2 OAUTHBEARER", "stale-token-1234", "OAUTHBEARER",
         "C: AQ==", refused},
        {"XOAUTH2, stale token", "XOAUTH2", "stale-token-1234", "XOAUTH2", "C: ", refused},
        {"no token mechanism",
         "PLAIN LOGIN",
         kToken,
         {},
         {},
         "the mail server offers no sign-in with a token (OAUTHBEARER or XOAUTH2); it offers: "
         "PLAIN LOGIN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = serverOffering(c.offered);
        const MailDelivery result = send(withToken(*server, c.token));
        EXPECT_EQ(result.sent, c.reason.isEmpty());
        EXPECT_EQ(result.reason, c.reason);
        // The expected list grows in conversation order. A stale OAUTHBEARER token gives five
        // entries: tls, EHLO, AUTH, the answer to the challenge, and QUIT.
        QStringList expected = {"tls", "C: EHLO brindlecap"};
        if (!c.mechanism.isEmpty())
            expected.append(QStringLiteral("C: AUTH ") + c.mechanism);
        if (!c.answerToError.isEmpty())
            expected.append(c.answerToError);
        if (c.reason.isEmpty())
            expected += mailLines;
        expected.append(QStringLiteral("C: QUIT"));
        QStringList seen = clientLines(server->transcript);
        // A sent mail also leaves its message text in the transcript after DATA. With seven
        // expected entries, the first six seen are kept and joined to the last one, which cuts out
        // the text and still checks that QUIT ends the conversation.
        if (c.reason.isEmpty())
            seen = seen.mid(0, expected.size() - 1) + seen.mid(seen.size() - 1);
        EXPECT_EQ(seen, expected);
        for (const QString &line : log.lines)
            EXPECT_FALSE(line.contains(QString::fromLatin1(c.token))) << line.toStdString();
    }
}

TEST_F(SmtpOAuthTest, SignInCarriesTheUserAndTokenInEachMechanismsForm)
{
    auto bearer = serverOffering("OAUTHBEARER");
    const MailDelivery sent = send(withToken(*bearer, kToken));
    ASSERT_TRUE(sent.sent) << sent.reason.toStdString();
    const quint16 port = bearer->serverSetting().section(u':', -1).toUShort();
    ASSERT_EQ(bearer->bearerSignIns.size(), 1);
    // Fields are separated by \x01 and the message ends with two of them. The literal is broken
    // before "auth" because a hex escape takes every hex digit that follows: "\x01auth" would
    // begin with the single character \x1a and lose the a.
    EXPECT_EQ(bearer->bearerSignIns[0],
              "n,a=alice@example.org,\x01host=127.0.0.1\x01port=" + QByteArray::number(port)
                  + "\x01"
                    "auth=Bearer "
                  + kToken + "\x01\x01");

    auto xoauth = serverOffering("XOAUTH2");
    ASSERT_TRUE(send(withToken(*xoauth, kToken)).sent);
    ASSERT_EQ(xoauth->bearerSignIns.size(), 1);
    EXPECT_EQ(xoauth->bearerSignIns[0], "user=alice@example.org\x01"
                                        "auth=Bearer "
                                            + kToken + "\x01\x01");
}

TEST_F(SmtpOAuthTest, TokenGoesOnlyOverTls)
{
    // A plain server: the token would cross the network readable, so nothing is sent at all.
    auto server = std::make_unique<ScriptedSmtpServer>();
    // The server is given the matching token, so a failed delivery cannot be put down to a wrong
    // one.
    server->acceptedToken = kToken;
    const MailDelivery plain = send(withToken(*server, kToken, Security::Plain));
    EXPECT_FALSE(plain.sent);
    EXPECT_EQ(plain.reason, QStringLiteral("the sign-in token is only sent over an encrypted "
                                           "connection (STARTTLS or TLS)"));
    // An empty transcript shows that the refusal comes before even an EHLO.
    EXPECT_TRUE(server->transcript.isEmpty()) << server->transcript.join(u'\n').toStdString();
}

TEST_F(SmtpOAuthTest, TokenThatCouldSplitTheSignInIsNotSent)
{
    auto server = serverOffering("OAUTHBEARER");
    // The \x01 inside this token is the field separator of the sign-in message, so sending it as
    // it stands would close the first auth field and add a second one.
    const MailDelivery result = send(withToken(*server, "abc\x01"
                                                        "auth=Bearer evil"));
    EXPECT_FALSE(result.sent);
    // This is the telling check: the server accepts only kToken, so a sign-in that did go out with
    // this token would also end as not sent.
    EXPECT_TRUE(server->bearerSignIns.isEmpty());
}

TEST_F(SmtpOAuthTest, TokenNeverShowsInTheResultEvenWhenTheServerRepeatsIt)
{
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "repeated in Base64" : "repeated as it is");
        auto server = serverOffering("XOAUTH2");
        server->acceptedToken = kToken;
        const QByteArray signIn = "user=alice@example.org\x01"
                                  "auth=Bearer "
                                  + kToken + "\x01\x01";
        // The sign-in itself succeeds and the refusal comes at MAIL, with the token in the reply
        // text, either bare or inside the encoded sign-in message.
        server->set("MAIL",
                    {{"550 5.7.1 not for " + (encoded ? signIn.toBase64() : kToken) + "\r\n"}});
        const MailDelivery result = send(withToken(*server, kToken));
        EXPECT_FALSE(result.sent);
        // The start of the server's reply must survive, so dropping the whole text to hide the
        // token would fail here.
        EXPECT_TRUE(result.reason.startsWith(QStringLiteral("550 5.7.1 not for ")))
            << result.reason.toStdString();
        const QString all = result.reason + log.lines.join(u'\n');
        // Looks for 20 characters from inside the token, "fH6SMBx-current_toke", so a copy that
        // lost only its ends is still found.
        EXPECT_FALSE(all.contains(QString::fromLatin1(kToken.mid(8, 20)))) << all.toStdString();
        EXPECT_FALSE(all.contains(QString::fromLatin1(kToken.toBase64().mid(12, 20))))
            << all.toStdString();
    }
}

TEST_F(SmtpOAuthTest, MailGoesWithTheCurrentTokenThroughRenewalsUntilTheSignInIsRevoked)
{
    FakeAuthorizationServer provider;
    provider.expiresIn = 30; // shorter than the margin: every mail renews it
    QNetworkAccessManager network;
    FakeSecretStore secrets;
    OAuthAccessTokens tokens(secrets, log);
    // The same key must go to keep and to accessToken, since it is what ties the stored sign-in to
    // the later requests.
    const QString account = QStringLiteral("oauth:alice@example.org@127.0.0.1");
    const OAuthClient client{provider.authorizeUrl(),
                             provider.tokenUrl(),
                             QStringLiteral("mail"),
                             provider.clientId,
                             {}};

    // The sign-in in the browser.
    OAuthSignIn signIn(client, network);
    const std::optional<OAuthResult> signedIn = testutil::signInWithBrowser(signIn, 20000);
    ASSERT_TRUE(signedIn) << signIn.startFailure().toStdString();
    ASSERT_TRUE(signedIn->ok()) << signedIn->reason.toStdString();
    bool kept = false;
    tokens.keep(account, provider.clientId, *signedIn->tokens,
                [&kept](const Outcome<SecretStore::Saved> &saved) { kept = saved.ok(); });
    // The mails below ask for tokens by account, so the sign-in has to be saved before the first
    // of them.
    ASSERT_TRUE(testutil::waitUntil([&] { return kept; }, 20000));
    // Remembered now because the renewals below replace it as the provider's current token.
    const QString firstToken = signedIn->tokens->accessToken;

    auto smtp = serverOffering("XOAUTH2 OAUTHBEARER");
    // A mail as the program sends one: the token first, then the conversation; the SMTP
    // server takes only the token the provider handed out last.
    auto mail = [&]() -> MailDelivery {
        std::optional<OAuthResult> token;
        tokens.accessToken(client, account, [&token](const OAuthResult &r) { token = r; });
        EXPECT_TRUE(testutil::waitUntil([&] { return token.has_value(); }, 20000));
        if (!token || !token->ok())
            return MailDelivery{false, token ? token->reason : QStringLiteral("no token")};
        // Read only after the request above has finished, since that request may renew the token;
        // reading it earlier would leave the server expecting the previous one.
        smtp->acceptedToken = provider.currentAccessToken().toLatin1();
        return send(withToken(*smtp, token->tokens->accessToken.toLatin1()));
    };

    for (int i = 0; i < 2; ++i) {
        const MailDelivery sent = mail();
        EXPECT_TRUE(sent.sent) << sent.reason.toStdString();
    }
    EXPECT_EQ(provider.tokenRequests, 3); // the sign-in and one renewal for each mail
    // Calls send directly rather than mail, which would fetch a fresh token and never present the
    // first one.
    smtp->acceptedToken = provider.currentAccessToken().toLatin1();
    EXPECT_FALSE(send(withToken(*smtp, firstToken.toLatin1())).sent); // an expired one

    provider.revokeAll();
    const int connections = int(smtp->received.size());
    const MailDelivery revoked = mail();
    EXPECT_FALSE(revoked.sent);
    EXPECT_TRUE(revoked.reason.endsWith(QStringLiteral("sign in again in Preferences, Server...")))
        << revoked.reason.toStdString();
    // The count is unchanged because mail returns as soon as the token request fails, before it
    // reaches send.
    EXPECT_EQ(smtp->received.size(), connections);
}

} // namespace
