/*
 * Drives the mail commands end to end: each test writes a settings file into a temporary folder,
 * starts a command, and waits for its exit code before it compares the printed text, the log and
 * the stored secrets. The commands report through a callback, so fake servers and the command
 * share the test's event loop while the fixture waits. One fixture holds the settings path, output
 * text, secret store and last exit code. A test that runs a second command must clear the text and
 * the code first. The derived fixture adds a fake authorization server for the sign-in cases.
 */
#include "app/mail_commands.h"
#include "notify/smtp_mailer.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MailCommandsTest : public ::testing::Test
{
protected:
    MailCommandsTest()
        : paths(ProgramPaths::forFolder(dir.path())), mailer(log, clock), out(&printed)
    {
        mailer.setTimeouts(2000, 2000);
    }
    void writeSettings(const QByteArray &text)
    {
        ASSERT_TRUE(testutil::writeAll(paths.prefsPath, text));
    }
    // Waits until the done callback has stored a code. An old code left in place would end the
    // wait at once, so reset it before starting another command. The result is -1 on a timeout,
    // which no test expects, and the stream is flushed so that printed is complete for the checks
    // that follow.
    int await()
    {
        EXPECT_TRUE(testutil::waitUntil([this] { return code.has_value(); }));
        out.flush();
        return code.value_or(-1);
    }

    // Declaration order matters here: members are constructed from top to bottom, paths is built
    // from dir, and mailer takes log and clock.
    QTemporaryDir dir;
    ProgramPaths paths;
    RecordingLog log;
    FakeClock clock;
    SmtpMailer mailer;
    FakeSecretStore secrets;
    QString printed;
    QTextStream out;
    std::optional<int> code;
    std::function<void(int)> done = [this](int c) { code = c; };
};

TEST_F(MailCommandsTest, SendTestMailUsesTheSavedSettingsAndSaysHowItWent)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.isListening());
    // The settings are lines ended by CRLF: the calendar, the server, then the sender address.
    // Optional key=value lines such as user= follow in other tests.
    writeSettings("/cal/home.ics\r\n" + server.serverSetting().toUtf8() + "\r\nme@example\r\n");
    MailCommands::sendTestMail(paths, mailer, secrets, "you@example", out, done);
    EXPECT_EQ(await(), 0);
    EXPECT_EQ(printed, "The test mail to you@example was sent.\n");
    EXPECT_TRUE(server.transcript.contains("C: RCPT TO:<you@example>"));
    // Compares the whole list, so one extra log line would fail the test too.
    EXPECT_EQ(log.lines,
              QStringList{"Sent Test Alert Email notification to: you@example From: me@example"});

    // Refused: said, with the server's words, and a failing exit code.
    ScriptedSmtpServer refusing;
    refusing.set("RCPT", {{"550 5.7.1 Relaying denied\r\n"}});
    writeSettings("/cal/home.ics\r\n" + refusing.serverSetting().toUtf8() + "\r\nme@example\r\n");
    printed.clear();
    code.reset();
    MailCommands::sendTestMail(paths, mailer, secrets, "you@example", out, done);
    EXPECT_EQ(await(), 1);
    EXPECT_EQ(printed,
              "Mail server responded: Relaying Denied - Your message was most likely not sent.\n"
              "The test mail could not be sent: 550 5.7.1 Relaying denied\n");
}

TEST_F(MailCommandsTest, SendTestMailWithoutCompleteSettingsSaysWhereTheyAreMissing)
{
    // No settings were written, so the fresh temporary folder has no file to read. The command
    // must end by itself, without leaving the mailer at work.
    MailCommands::sendTestMail(paths, mailer, secrets, "you@example", out, done);
    EXPECT_EQ(await(), 1);
    EXPECT_TRUE(printed.startsWith("No complete settings in " + paths.prefsPath))
        << printed.toStdString();
    EXPECT_FALSE(mailer.isBusy());
}

TEST_F(MailCommandsTest, SetSmtpPasswordKeepsItForTheSavedServerAndUser)
{
    const struct
    {
        const char *name;
        QByteArray settings;
        QString password;
        QString failReason;
        int code;
        const char *printedStart;
    } cases[] = {
        {"kept", "/c.ics\r\nsmtp.example.com:587\r\nme@example\r\nuser=me\r\n", "s3cret", "", 0,
         "The password for me@smtp.example.com is kept in the system keyring."},
        {"no user name", "/c.ics\r\nsmtp.example.com:587\r\nme@example\r\n", "s3cret", "", 1,
         "No user name is saved in "},
        {"nothing typed", "/c.ics\r\nsmtp.example.com:587\r\nme@example\r\nuser=me\r\n", "", "", 1,
         "No password was given on standard input."},
        {"no keyring", "/c.ics\r\nsmtp.example.com:587\r\nme@example\r\nuser=me\r\n", "s3cret",
         "No keyring is available", 1, "The password could not be saved: No keyring is available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.settings);
        // The rows share one fixture. Without this, the password kept by the first row would still
        // be found in the rows that must keep nothing.
        secrets.passwords.clear();
        secrets.failReason = c.failReason;
        printed.clear();
        code.reset();
        MailCommands::setSmtpPassword(paths, secrets, c.password, out, done);
        EXPECT_EQ(await(), c.code);
        EXPECT_TRUE(printed.startsWith(QString::fromLatin1(c.printedStart)))
            << printed.toStdString();
        EXPECT_EQ(secrets.passwords.value("me@smtp.example.com"),
                  c.code == 0 ? c.password : QString());
        // The password is never printed.
        EXPECT_FALSE(!c.password.isEmpty() && printed.contains(c.password));
    }
}

} // namespace

namespace {

class MailCommandsSignInTest : public MailCommandsTest
{
protected:
    void writeOAuthSettings(const QString &server)
    {
        writeSettings("/cal/home.ics\r\n" + server.toUtf8()
                      + "\r\nme@example\r\nuser=me@example\r\noauth=provider=custom;client="
                      + provider.clientId.toUtf8()
                      + ";authorize=" + provider.authorizeUrl().toEncoded()
                      + ";token=" + provider.tokenUrl().toEncoded() + ";scope=mail\r\n");
    }
    // The address the command printed, once it has.
    QUrl printedAddress()
    {
        // The address is the second printed line, index 1 for section(). Waiting for three line
        // ends ensures that line is complete. Strict parsing makes a malformed address invalid
        // instead of repairing it.
        EXPECT_TRUE(testutil::waitUntil([this] {
            out.flush();
            return printed.count(u'\n') >= 3;
        }));
        return QUrl(printed.section(u'\n', 1, 1), QUrl::StrictMode);
    }

    FakeAuthorizationServer provider;
};

TEST_F(MailCommandsSignInTest, SignInPrintsTheAddressAndKeepsTheSignIn)
{
    // A port the user chose (one free now), as for forwarding it over ssh.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    // The port must be released before signIn, which needs it for the redirect.
    probe.close();
    writeOAuthSettings(QStringLiteral("smtp.example.org:587"));
    MailCommands::signIn(paths, mailer, secrets, port, 20000, out, done);
    const QUrl address = printedAddress();
    // The redirect address is percent-encoded inside the query, so it is fully decoded before it
    // is compared with the plain form.
    EXPECT_EQ(QUrlQuery(address).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_TRUE(printed.contains(QStringLiteral("ssh -L %1:127.0.0.1:%1").arg(port)))
        << printed.toStdString();
    FakeBrowser browser;
    browser.open(address);
    EXPECT_EQ(await(), 0);
    EXPECT_TRUE(printed.endsWith("Signed in as me@example; the sign-in is kept in the system "
                                 "keyring.\n"))
        << printed.toStdString();
    // The user name itself contains an @, so the key has two: oauth:, then me@example, then @ and
    // the host without its port. What is kept is the refresh token, not the access token.
    const QString kept =
        secrets.passwords.value(QStringLiteral("oauth:me@example@smtp.example.org"));
    EXPECT_TRUE(provider.refreshTokens.contains(kept));
    // Nothing of the tokens was printed.
    EXPECT_FALSE(printed.contains(kept));
    EXPECT_FALSE(printed.contains(provider.currentAccessToken()));
}

TEST_F(MailCommandsSignInTest, SignInThatFailsSaysWhyAndExits1)
{
    provider.redirectError = "access_denied";
    writeOAuthSettings(QStringLiteral("smtp.example.org:587"));
    MailCommands::signIn(paths, mailer, secrets, 0, 20000, out, done);
    FakeBrowser browser;
    browser.open(printedAddress());
    EXPECT_EQ(await(), 1);
    EXPECT_TRUE(printed.endsWith("Not signed in: the sign-in was refused: access_denied\n"))
        << printed.toStdString();

    printed.clear();
    code.reset();
    // These settings have no oauth= line, so the command ends without a browser being opened.
    writeSettings("/cal/home.ics\r\nmail.example\r\nme@example\r\n");
    MailCommands::signIn(paths, mailer, secrets, 0, 20000, out, done);
    EXPECT_EQ(await(), 1);
    EXPECT_TRUE(printed.startsWith("The saved mail server signs in with a password"));
}

TEST_F(MailCommandsSignInTest, SendTestMailSignsInWithTheToken)
{
    // The token is had from the kept sign-in; a plain server does not get it.
    provider.refreshTokens = {QStringLiteral("kept")};
    // The same token must be known to the provider and kept under the scripted server's host, or
    // the command could not exchange it for an access token.
    secrets.passwords.insert(QStringLiteral("oauth:me@example@127.0.0.1"), QStringLiteral("kept"));
    ScriptedSmtpServer server;
    writeOAuthSettings(server.serverSetting());
    MailCommands::sendTestMail(paths, mailer, secrets, "you@example", out, done);
    EXPECT_EQ(await(), 1);
    EXPECT_EQ(printed, "The test mail could not be sent: the sign-in token is only sent over an "
                       "encrypted connection (STARTTLS or TLS)\n");
    // One request shows that the access token was fetched before the unencrypted connection ruled
    // out its use. The empty transcript shows that no SMTP dialogue was recorded.
    EXPECT_EQ(provider.tokenRequests, 1);
    EXPECT_TRUE(server.transcript.isEmpty());
}

} // namespace
