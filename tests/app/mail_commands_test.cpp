#include "app/mail_commands.h"
#include "notify/smtp_mailer.h"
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
    int await()
    {
        EXPECT_TRUE(testutil::waitUntil([this] { return code.has_value(); }));
        out.flush();
        return code.value_or(-1);
    }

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
    writeSettings("/cal/home.ics\r\n" + server.serverSetting().toUtf8() + "\r\nme@example\r\n");
    MailCommands::sendTestMail(paths, mailer, secrets, "you@example", out, done);
    EXPECT_EQ(await(), 0);
    EXPECT_EQ(printed, "The test mail to you@example was sent.\n");
    EXPECT_TRUE(server.transcript.contains("C: RCPT TO:<you@example>"));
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
