#include "app/alarm_clock.h"
#include "app/outbox.h"
#include "notify/smtp_mailer.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Reply = ScriptedSmtpServer::Reply;

const QString kSender = QStringLiteral("me@example");

AlarmEntry alarm(const QString &summary, const QStringList &addresses,
                 const QString &time = QStringLiteral("20041101120100"))
{
    return AlarmEntry{summary, QString(), addresses, LocalWallTime::fromText(time), QString(), {}};
}

// The outbox over a real mailer and a scripted server, with the alarm clock that fills it and
// a fake window opener; the clock stands still until a test moves it, and the outbox's timer is
// run by hand (dueTickHandler) the way it would run out.
class OutboxTest : public ::testing::Test
{
protected:
    OutboxTest() { mailer.setTimeouts(2000, 1000); }

    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    std::unique_ptr<Outbox> newOutbox()
    {
        return std::make_unique<Outbox>(
            dir.filePath("state/brindlecap.outbox"), clock, log,
            [this](const Outbox::Entry &mail, std::function<void(MailDelivery)> done) {
                ++tries;
                const SmtpMailer::AlertIdentity identity{mail.messageId, mail.date, mail.tries + 1};
                mailer.sendAlertMail(
                    MailServer{serverSetting.isEmpty() ? server.serverSetting() : serverSetting},
                    kSender, mail.recipient, mail.summary, identity, done);
            },
            &alerts);
    }

    // The alarm clock over the outbox, started at 12:00:00, fires what is due at 12:01:00.
    void fire(Outbox &box, const AlarmList &alarms)
    {
        clock.set(QDateTime(QDate(2004, 11, 1), QTime(12, 0, 0)));
        alarmClock = std::make_unique<AlarmClock>(clock, std::bind_front(&Outbox::add, &box),
                                                  alerts, nullptr);
        alarmClock->setAlarms(alarms, clock.now());
        alarmClock->start();
        clock.advanceSeconds(60);
        alarmClock->checkTickHandler();
    }

    // Until the outbox has nothing under way: no mail in the mailer, none due now.
    bool settle(Outbox &box)
    {
        return testutil::waitUntil([&] {
            if (mailer.isBusy())
                return false;
            for (const Outbox::Entry &e : box.entries()) {
                if (e.due <= clock.now() && e.tries == 0)
                    return false;
            }
            return true;
        });
    }

    // Waits until the tries counted reach n.
    bool triesReach(int n)
    {
        return testutil::waitUntil([&] { return tries >= n && !mailer.isBusy(); });
    }

    QByteArray fileText() const
    {
        return testutil::readAll(dir.filePath("state/brindlecap.outbox"));
    }

    QTemporaryDir dir;
    FakeClock clock;
    RecordingLog log;
    FakeAlertOpener alerts;
    SmtpMailer mailer{log, clock};
    ScriptedSmtpServer server;
    QString serverSetting; // empty: the scripted server
    int tries = 0;
    std::unique_ptr<AlarmClock> alarmClock;
};

// Each row: the final outcome of the one mail of an alarm, and the window's notice then. The
// window opens at once with the sending line, before the server has said anything.
TEST_F(OutboxTest, TheWindowOpensAtOnceThenShowsTheOutcome)
{
    const struct
    {
        const char *name;
        QList<std::pair<QByteArray, Reply>> script;
        QString text;
    } cases[] = {
        {"sent", {}, "Review :: Alert Sent To: a@x"},
        {"refused",
         {{"RCPT", {{"550 5.1.1 no such user\r\n"}}}},
         "Review :: Alert NOT Sent To: a@x (550 5.1.1 no such user)"},
        {"refused at the greeting",
         {{"GREETING", {{"554 no\r\n"}}}},
         "Review :: Alert NOT Sent To: a@x (554 no)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts = FakeAlertOpener();
        for (const auto &[key, reply] : c.script)
            server.set(key, reply);
        auto box = newOutbox();
        box->start();
        fire(*box, {alarm("Review", {"a@x"})});
        EXPECT_EQ(alerts.texts, QStringList{"Review\nSending the alert mail to a@x..."});
        ASSERT_EQ(box->waiting(), 1);
        ASSERT_TRUE(settle(*box));
        EXPECT_EQ(alerts.shown, QStringList{c.text});
        EXPECT_EQ(box->waiting(), 0);
        server.set("RCPT", Reply{{"250 ok\r\n"}});
        server.set("GREETING", Reply{{"220 hello\r\n"}});
    }
}

// Each row: one kind of failure that may pass, at the first try. The mail stays, is tried on
// its schedule (not before) and goes through when the fault is gone.
TEST_F(OutboxTest, ATransientFailureIsTriedAgainOnItsScheduleAndDelivered)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusedPort = "127.0.0.1:" + QString::number(closed.serverPort());
    closed.close();
    const struct
    {
        const char *name;
        QList<std::pair<QByteArray, Reply>> script;
        QString serverSetting;
    } cases[] = {
        {"connection refused", {}, refusedPort},
        {"451 to RCPT", {{"RCPT", {{"451 4.3.0 try later\r\n"}}}}, {}},
        {"421 at the greeting", {{"GREETING", {{"421 busy\r\n"}, true}}}, {}},
        {"no reply in time", {{"MAIL", {}}}, {}},
        {"hung up", {{"RCPT", {{}, true}}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer failing;
        for (const auto &[key, reply] : c.script)
            failing.set(key, reply);
        serverSetting = c.serverSetting.isEmpty() ? failing.serverSetting() : c.serverSetting;
        tries = 0;
        log.lines.clear();
        alerts = FakeAlertOpener();
        auto box = newOutbox();
        box->start();
        fire(*box, {alarm("Review", {"a@x"})});
        ASSERT_TRUE(triesReach(1));
        ASSERT_TRUE(testutil::waitUntil([&] { return box->entries().value(0).tries == 1; }));
        EXPECT_EQ(box->waiting(), 1);
        EXPECT_TRUE(alerts.shown[0].endsWith(
            "\nThe alert mail to a@x waits in the outbox and is tried again."))
            << alerts.shown[0].toStdString();
        const QString firstReason = box->entries()[0].reason;
        EXPECT_EQ(log.lines, QStringList{"Failed to send alert email notification to: a@x from: "
                                         "me@example ("
                                         + firstReason + ")"});

        // The retry waits its minute: a tick a second early tries nothing.
        EXPECT_EQ(box->entries()[0].due, clock.now().addSecs(60));
        clock.advanceSeconds(59);
        box->dueTickHandler();
        QCoreApplication::processEvents();
        EXPECT_EQ(tries, 1);
        EXPECT_LE(box->dueTimer().interval(), 1000);

        serverSetting.clear(); // the fault is gone
        clock.advanceSeconds(1);
        box->dueTickHandler();
        ASSERT_TRUE(triesReach(2));
        ASSERT_TRUE(testutil::waitUntil([&] { return box->waiting() == 0; }));
        EXPECT_EQ(alerts.shown, QStringList{"Review :: Alert Sent To: a@x"});
        EXPECT_EQ(log.lines.last(),
                  "Sent Alert Email Notification to: a@x From: me@example after 2 tries");
        ASSERT_EQ(server.received.size(), 1);
        // The window was open to show it: no note besides.
        EXPECT_TRUE(alerts.notes.isEmpty());
        server.received.clear();
    }
}

// The whole schedule of a mail that keeps failing: 1, 2, 5, 10, 20, 30 minutes, then every 30;
// then dropped a day after its alarm, with the log saying so and the window its last reason.
TEST_F(OutboxTest, AMailThatKeepsFailingFollowsTheScheduleAndIsDroppedAfterADay)
{
    server.set("RCPT", Reply{{"451 4.3.0 try later\r\n"}});
    auto box = newOutbox();
    box->start();
    fire(*box, {alarm("Review", {"a@x"})});
    ASSERT_TRUE(triesReach(1));
    const QList<int> expected{1, 2, 5, 10, 20, 30, 30, 30};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(testutil::waitUntil([&] { return box->entries().value(0).tries == i + 1; }));
        EXPECT_EQ(clock.now().secsTo(box->entries()[0].due), expected[i] * 60) << "try " << i + 1;
        clock.set(box->entries()[0].due);
        box->dueTickHandler();
        ASSERT_TRUE(triesReach(int(i) + 2));
    }
    // On to a day after the alarm (12:01): the next due moment finds it stale.
    ASSERT_TRUE(testutil::waitUntil([&] { return box->entries().value(0).tries == 9; }));
    clock.set(QDateTime(QDate(2004, 11, 2), QTime(12, 1, 0)));
    box->dueTickHandler();
    EXPECT_EQ(box->waiting(), 0);
    EXPECT_EQ(tries, 9);
    EXPECT_EQ(log.lines.last(), "alert email to: a@x dropped after 9 tries: 451 4.3.0 try later");
    EXPECT_EQ(alerts.shown, QStringList{"Review :: Alert NOT Sent To: a@x (451 4.3.0 try later)"});
    EXPECT_FALSE(fileText().contains("a@x"));
}

// Each row: a refusal that stays. The mail fails at once, as the program always did, and is
// never tried again.
TEST_F(OutboxTest, APermanentRefusalIsNotTriedAgain)
{
    const struct
    {
        const char *name;
        QByteArray key;
        Reply reply;
    } cases[] = {
        {"550 to RCPT", "RCPT", {{"550 5.1.1 no such user\r\n"}}},
        {"554 to the data", "END", {{"554 5.7.1 spam\r\n"}}},
        {"530 to MAIL", "MAIL", {{"530 5.7.0 sign in first\r\n"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer refusing;
        refusing.set(c.key, c.reply);
        serverSetting = refusing.serverSetting();
        tries = 0;
        alerts = FakeAlertOpener();
        auto box = newOutbox();
        box->start();
        fire(*box, {alarm("Review", {"a@x"})});
        ASSERT_TRUE(triesReach(1));
        ASSERT_TRUE(testutil::waitUntil([&] { return box->waiting() == 0; }));
        clock.advanceSeconds(3600);
        box->tryAllNow();
        box->dueTickHandler();
        QCoreApplication::processEvents();
        EXPECT_EQ(tries, 1);
        EXPECT_FALSE(alerts.shown[0].contains("tried again")) << alerts.shown[0].toStdString();
        EXPECT_TRUE(alerts.shown[0].startsWith("Review :: Alert NOT Sent To: a@x ("));
    }
}

// The network coming back tries a waiting mail at once, before its time; going away does not.
TEST_F(OutboxTest, TheNetworkComingBackTriesAtOnce)
{
    server.set("GREETING", Reply{{"421 busy\r\n"}, true});
    auto box = newOutbox();
    box->start();
    fire(*box, {alarm("Review", {"a@x"})});
    ASSERT_TRUE(triesReach(1));
    ASSERT_TRUE(testutil::waitUntil([&] { return box->entries().value(0).tries == 1; }));
    server.set("GREETING", Reply{{"220 hello\r\n"}});

    box->reachabilityChanged(QNetworkInformation::Reachability::Disconnected);
    QCoreApplication::processEvents();
    EXPECT_EQ(tries, 1);
    box->reachabilityChanged(QNetworkInformation::Reachability::Online);
    ASSERT_TRUE(triesReach(2));
    ASSERT_TRUE(testutil::waitUntil([&] { return box->waiting() == 0; }));
    EXPECT_EQ(alerts.shown, QStringList{"Review :: Alert Sent To: a@x"});

    // A wake tries the waiting mails too, a little later.
    box->afterWake();
    EXPECT_TRUE(box->wakeTimer().isActive());
    EXPECT_EQ(box->wakeTimer().interval(), Outbox::kAfterWakeMs);
}

// The mail is on disk before its first try; a program closed (or killed) with it waiting
// leaves it for the next start, which sends it with the same Message-ID and Date. With no
// window left, a note says it went.
TEST_F(OutboxTest, AMailWaitingAtCloseGoesAtTheNextStartTheSameMail)
{
    serverSetting = QStringLiteral("127.0.0.1:1"); // nothing listens there
    QString messageId;
    QString date;
    {
        // Never answered: the file holds the mail the moment it is added.
        bool onDiskAtFirstTry = false;
        Outbox::Sender never = [&](const Outbox::Entry &, std::function<void(MailDelivery)>) {
            onDiskAtFirstTry = fileText().contains("\"recipient\": \"a@x\"");
        };
        Outbox firstRun(dir.filePath("state/brindlecap.outbox"), clock, log, never, &alerts);
        firstRun.start();
        firstRun.add(alarm("Review", {"a@x"}), "a@x");
        EXPECT_TRUE(onDiskAtFirstTry);
        const QJsonObject mail =
            QJsonDocument::fromJson(fileText()).object().value("mails").toArray().at(0).toObject();
        messageId = mail.value("messageId").toString();
        date = mail.value("date").toString();
        EXPECT_EQ(mail.value("recipient").toString(), "a@x");
        EXPECT_EQ(mail.value("tries").toInt(), 0);
        EXPECT_TRUE(messageId.startsWith('<') && messageId.endsWith("@brindlecap>"));
    }
    ASSERT_FALSE(messageId.isEmpty());

    // The next start: a new outbox over the same file.
    serverSetting.clear();
    clock.advanceSeconds(300);
    auto next = newOutbox();
    next->start();
    ASSERT_TRUE(triesReach(1));
    ASSERT_TRUE(testutil::waitUntil([&] { return next->waiting() == 0; }));
    ASSERT_EQ(server.received.size(), 1);
    EXPECT_TRUE(server.received[0].contains("\r\nMessage-ID: " + messageId.toUtf8() + "\r\n"))
        << server.received[0].toStdString();
    EXPECT_TRUE(server.received[0].contains("\r\nDate: " + date.toUtf8() + "\r\n"));
    ASSERT_EQ(alerts.notes.size(), 0); // its first try ended in this run: the log says it
}

TEST_F(OutboxTest, AMailSentLateWithItsWindowClosedIsAnnouncedByANote)
{
    server.set("GREETING", Reply{{"421 busy\r\n"}, true});
    auto box = newOutbox();
    box->start();
    fire(*box, {alarm("Review", {"a@x"})});
    ASSERT_TRUE(triesReach(1));
    ASSERT_TRUE(testutil::waitUntil([&] { return box->entries().value(0).tries == 1; }));
    alerts.close(0);
    const QString closedText = alerts.shown[0];
    server.set("GREETING", Reply{{"220 hello\r\n"}});
    box->tryAllNow();
    ASSERT_TRUE(triesReach(2));
    ASSERT_TRUE(testutil::waitUntil([&] { return box->waiting() == 0; }));
    EXPECT_EQ(alerts.shown, QStringList{closedText});
    ASSERT_EQ(alerts.notes.size(), 1);
    EXPECT_EQ(alerts.notes[0].summary, "Review");
    EXPECT_EQ(alerts.notes[0].text, "Review :: Alert Sent To: a@x");
    EXPECT_EQ(log.lines.last(),
              "Sent Alert Email Notification to: a@x From: me@example after 2 tries");
}

// Each row: an outbox file that is not one. It is set aside beside the file, the log says
// so, a fresh one is started, and the program goes on.
TEST_F(OutboxTest, ACorruptFileIsSetAsideAndAFreshOneStarted)
{
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"not JSON", "{\"version\": 1, \"mails\": [ {\"sum"},
        {"another version", "{\"version\": 7, \"mails\": []}"},
        {"a header in the Message-ID",
         "{\"version\":1,\"mails\":[{\"summary\":\"R\",\"alarm\":\"2004-11-01T12:01:00.000\","
         "\"recipient\":\"a@x\",\"messageId\":\"<a@b>\\r\\nBcc: c@d\","
         "\"date\":\"Mon, 01 Nov 2004 12:01:00 +0000\",\"tries\":0,"
         "\"due\":\"2004-11-01T12:01:00.000\",\"reason\":\"\"}]}"},
        {"no count of tries",
         "{\"version\":1,\"mails\":[{\"summary\":\"R\",\"alarm\":\"2004-11-01T12:01:00.000\","
         "\"recipient\":\"a@x\",\"messageId\":\"<a@b>\","
         "\"date\":\"Mon, 01 Nov 2004 12:01:00 +0000\","
         "\"due\":\"2004-11-01T12:01:00.000\",\"reason\":\"\"}]}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath("state")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.filePath("state")));
        ASSERT_TRUE(testutil::writeAll(dir.filePath("state/brindlecap.outbox"), c.text));
        log.lines.clear();
        auto box = newOutbox();
        box->start();
        EXPECT_EQ(box->waiting(), 0);
        const QString path = dir.filePath("state/brindlecap.outbox");
        const QString aside = path + ".corrupt-" + clock.now().toString(u"yyyyMMddHHmmss");
        EXPECT_EQ(testutil::readAll(aside), c.text);
        ASSERT_EQ(log.lines.size(), 2);
        EXPECT_TRUE(log.lines[0].startsWith("the outbox could not be read ("));
        EXPECT_TRUE(log.lines[0].endsWith("), a fresh one started"));
        EXPECT_FALSE(log.lines[0].contains('\n'));
        EXPECT_EQ(log.lines[1], path + " set aside as " + aside);
        // The fresh one takes mails again.
        box->add(alarm("Review", {"a@x"}), "a@x");
        EXPECT_TRUE(fileText().contains("\"recipient\": \"a@x\""));
        ASSERT_TRUE(testutil::waitUntil([&] { return box->waiting() == 0; }));
    }
}

} // namespace
