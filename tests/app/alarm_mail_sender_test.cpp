#include "app/alarm_clock.h"
#include "app/alarm_mail_sender.h"
#include "app/outbox.h"
#include "notify/smtp_mailer.h"
#include "settings/settings_controller.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/loopback_mail_server.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_util.h"

#include <QHash>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// The alarm clock, the outbox and the alarms' mail as the program wires them, without a window, in a
// program folder at 2004-11-01 12:00:00. The settings are those of the folder's settings file,
// read as at start-up.
struct AlarmMailCore
{
    explicit AlarmMailCore(const QString &folder, const QHash<QString, QString> &kept = {})
        : paths(ProgramPaths::forFolder(folder)), mailer(log, clock),
          settings(paths, log, runAtStartup, mailer, windows, secrets),
          sender(settings, mailer, windows),
          outbox(paths.stateFolder + QStringLiteral("/brindlecap.outbox"), clock, log,
                 std::bind_front(&AlarmMailSender::send, &sender), &windows),
          alarmClock(clock, std::bind_front(&Outbox::add, &outbox), windows, nullptr)
    {
        secrets.passwords = kept;
    }

    // Start-up with the settings file as it is, then a check a minute on with these alarms
    // loaded; true once every alarm's mails and windows are over.
    bool startAndFire(const AlarmList &alarms)
    {
        if (settings.load().state != SettingsFile::ReadResult::State::Accepted)
            return false;
        alarmClock.start();
        return fire(alarms);
    }

    bool fire(const AlarmList &alarms)
    {
        alarmClock.setAlarms(alarms, clock.now());
        clock.advanceSeconds(60);
        alarmClock.checkTickHandler();
        return testutil::waitUntil(
            [this] { return alarmClock.pendingFirings() == 0 && !mailer.isBusy(); });
    }

    ProgramPaths paths;
    RecordingLog log;
    FakeClock clock;
    FakeRunAtStartup runAtStartup;
    FakeSecretStore secrets;
    FakeAlertOpener windows;
    SmtpMailer mailer;
    SettingsController settings;
    AlarmMailSender sender;
    Outbox outbox;
    AlarmClock alarmClock;
};

class AlarmMailSenderTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // The settings file: the calendar, the server, the sender, then any further lines.
    void writeSettings(const QString &server, const QByteArray &more = {})
    {
        ASSERT_TRUE(testutil::writeAll(
            path("brindlecap.txt"),
            (path("home.ics") + "\r\n" + server + "\r\nme@example\r\n").toUtf8() + more));
    }

    QTemporaryDir dir;
};

AlarmEntry alarm(const QString &summary, const QStringList &addresses,
                 const QString &time = QStringLiteral("20041101120100"))
{
    return AlarmEntry{summary, QString(), addresses, LocalWallTime::fromText(time), QString(), {}};
}

// Each row's windows are every notice in the order it appeared: an alarm's window opens at
// once with its sending line, each "Relaying denied" window opens when its conversation is
// over, ahead of the notice that conversation's outcome gives the alarm's window.
TEST_F(AlarmMailSenderTest, ARelayingDeniedRefusalOpensThatWindowBeforeTheAlarmsNotice)
{
    const QString relay = QStringLiteral(
        "Mail server responded: Relaying Denied - Your message was most likely not sent.");
    const QByteArray denied = "550 5.7.1 Relaying denied\r\n";
    const QByteArray taken = "250 ok\r\n";
    const AlarmEntry dentist = alarm("Dentist", {"b@x"});
    const AlarmEntry review = alarm("Review", {"a@x", "b@x", "c@x"});
    const AlarmEntry noMail = alarm("Call", {});
    const QString dentistSending = "Dentist\nSending the alert mail to b@x...";
    const QString dentistDenied = "Dentist :: Alert NOT Sent To: b@x (550 5.7.1 Relaying denied)";
    const struct
    {
        const char *name;
        QByteArray mailReply;
        QByteArray refusal;
        AlarmList alarms;
        QStringList windows;
    } cases[] = {
        {"the only address", taken, denied, {dentist}, {dentistSending, relay, dentistDenied}},
        // Opened when b's conversation is over, ahead of c's mail and of the notice b's outcome
        // gives the alarm's window.
        {"one of three addresses",
         taken,
         denied,
         {review},
         {"Review\nSending the alert mail to a@x, b@x, c@x...",
          "Review :: Alert Sent To: a@x\nSending the alert mail to b@x, c@x...", relay,
          "Review :: Alert Sent To: a@x :: Alert NOT Sent To: b@x (550 5.7.1 Relaying denied)"
          "\nSending the alert mail to c@x...",
          "Review :: Alert Sent To: a@x, c@x :: Alert NOT Sent To: b@x"
          " (550 5.7.1 Relaying denied)"}},
        // The next alarm's window no longer waits for the mail of the one before.
        {"the next alarm's window at once",
         taken,
         denied,
         {dentist, noMail},
         {dentistSending, "Call :: No E-Mail Alert Specified", relay, dentistDenied}},
        // Two replies are two reads of the server's data, and each opens a window.
        {"said in two replies",
         "250 ok, but Relaying denied\r\n",
         denied,
         {dentist},
         {dentistSending, relay, relay, dentistDenied}},
        {"another letter case",
         taken,
         "550 5.7.1 Relaying Denied\r\n",
         {dentist},
         {dentistSending, "Dentist :: Alert NOT Sent To: b@x (550 5.7.1 Relaying Denied)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackMailServer mailServer("b@x", c.refusal, c.mailReply);
        ASSERT_TRUE(mailServer.server.isListening());
        writeSettings(mailServer.setting());
        AlarmMailCore core(dir.path());
        ASSERT_TRUE(core.startAndFire(c.alarms));
        EXPECT_EQ(core.windows.history, c.windows);
        EXPECT_EQ(core.outbox.waiting(), 0);
    }
}

TEST_F(AlarmMailSenderTest, TheMailGoesWithTheSavedSecurityAndSignIn)
{
    LoopbackMailServer mailServer("nobody@x");
    ASSERT_TRUE(mailServer.server.isListening());
    const struct
    {
        const char *name;
        QByteArray lines;
        QHash<QString, QString> kept;
        const char *window;
    } cases[] = {
        // A plain server that offers no STARTTLS: chosen, it is required.
        {"STARTTLS chosen",
         "security=starttls\r\n",
         {},
         "Review :: Alert NOT Sent To: a@x (the mail server does not offer STARTTLS)"},
        {"a user without a kept password",
         "user=me\r\nsecurity=starttls\r\n",
         {},
         "Review :: Alert NOT Sent To: a@x (no password is kept for me; set it in Preferences, "
         "Server...)"},
        {"a kept password, but a plain connection",
         "user=me\r\nsecurity=plain\r\n",
         {{"me@127.0.0.1", "s3cret"}},
         "Review :: Alert NOT Sent To: a@x (the user name and password are only sent over an "
         "encrypted connection (STARTTLS or TLS))"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(mailServer.setting(), c.lines);
        AlarmMailCore core(dir.path(), c.kept);
        ASSERT_TRUE(core.startAndFire({alarm("Review", {"a@x"}, "20041101120030")}));
        EXPECT_EQ(core.windows.shown, QStringList{QString::fromUtf8(c.window)});
        EXPECT_TRUE(mailServer.recipients.isEmpty());
    }
}

// Settings saved while the program runs take effect for the next alarm: the mail goes to the
// server and from the sender saved last, as the alert mail with the alarm's summary.
TEST_F(AlarmMailSenderTest, TheMailGoesWithTheSettingsSavedWhenTheAlarmFires)
{
    ScriptedSmtpServer before;
    ScriptedSmtpServer after;
    ASSERT_TRUE(before.isListening() && after.isListening());
    writeSettings(before.serverSetting());
    AlarmMailCore core(dir.path());
    ASSERT_EQ(core.settings.load().state, SettingsFile::ReadResult::State::Accepted);
    core.alarmClock.start();
    ASSERT_TRUE(
        core.settings.save(Settings{path("home.ics"), after.serverSetting(), "new@example"}).ok());

    ASSERT_TRUE(core.fire({alarm("Review", {"a@x"})}));
    EXPECT_EQ(core.windows.shown, QStringList{"Review :: Alert Sent To: a@x"});
    EXPECT_TRUE(before.received.isEmpty());
    ASSERT_EQ(after.received.size(), 1);
    const QByteArray &mail = after.received[0];
    EXPECT_TRUE(mail.contains("MAIL FROM:<new@example>\r\nRCPT TO:<a@x>\r\n")) << mail.data();
    EXPECT_TRUE(mail.contains("\r\nSubject: Brindlecap Alert!\r\n")) << mail.data();
    EXPECT_TRUE(mail.contains("\r\n\r\nReview\r\n")) << mail.data();
}

// The password is read from the keyring when the alarm fires, not when the settings were.
TEST_F(AlarmMailSenderTest, ThePasswordIsTheOneTheKeyringHoldsWhenTheAlarmFires)
{
    LoopbackMailServer mailServer("nobody@x");
    ASSERT_TRUE(mailServer.server.isListening());
    writeSettings(mailServer.setting(), "user=me\r\nsecurity=plain\r\n");
    AlarmMailCore core(dir.path());
    ASSERT_EQ(core.settings.load().state, SettingsFile::ReadResult::State::Accepted);
    core.alarmClock.start();
    core.secrets.passwords.insert("me@127.0.0.1", "s3cret");

    ASSERT_TRUE(core.fire({alarm("Review", {"a@x"})}));
    // Refused for the plain connection, so a password was there to be refused.
    EXPECT_EQ(core.windows.shown,
              QStringList{"Review :: Alert NOT Sent To: a@x (the user name and password are only "
                          "sent over an encrypted connection (STARTTLS or TLS))"});
}

} // namespace
