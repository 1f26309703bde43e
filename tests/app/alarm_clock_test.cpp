#include "app/alarm_clock.h"
#include "app/tray_status.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

QDateTime at(int h, int m, int s, QDate day = QDate(2004, 11, 1))
{
    return QDateTime(day, QTime(h, m, s));
}

AlarmEntry entry(const QString &summary, const QStringList &addresses, const QString &time,
                 const QString &seriesKey = QString())
{
    return AlarmEntry{summary, QString(), addresses, LocalWallTime::fromText(time), seriesKey, {}};
}

// The same with the moment its event begins.
AlarmEntry event(const QString &summary, const QStringList &addresses, const QString &time,
                 const QString &eventTime, const QString &seriesKey = QString())
{
    AlarmEntry e = entry(summary, addresses, time, seriesKey);
    e.eventTime = LocalWallTime::fromText(eventTime);
    return e;
}

// A clock with timers driven by hand: each test moves the fake time and calls the tick
// handlers the way the timers would.
class AlarmClockTest : public ::testing::Test
{
public:
    struct SentMail
    {
        AlarmEntry entry;
        QString address;
        MailProgress done;
    };

    AlarmClockTest()
        : clock(at(9, 0, 30)),
          alarmClock(
              clock,
              [this](const AlarmEntry &e, const QString &address, MailProgress done) {
                  mails.append(SentMail{e, address, std::move(done)});
              },
              alerts, [this] { reload(); })
    {
    }

    // What a load does: keeps the calendar's alarms from the clock's keepFrom() on.
    void reload()
    {
        ++reloads;
        const LocalWallTime from = LocalWallTime::of(alarmClock.keepFrom());
        AlarmList kept;
        for (const AlarmEntry &e : std::as_const(calendar))
            if (e.alarmTime >= from)
                kept.append(e);
        alarmClock.setAlarms(kept, clock.now());
    }

    // Start-up at the clock's present time: the first load, then the start of the clock.
    void startUp()
    {
        reload();
        alarmClock.start();
    }

    // One minute of both timers, the reload's tick first when reloadFirst is set.
    void minute(bool reloadFirst = true)
    {
        clock.advanceSeconds(60);
        if (reloadFirst) {
            alarmClock.reloadTickHandler();
            alarmClock.checkTickHandler();
        } else {
            alarmClock.checkTickHandler();
            alarmClock.reloadTickHandler();
        }
    }

    // Ends the conversations under way now; those they let start stay open.
    void answerMails(bool sent = true)
    {
        const QList<SentMail> open = std::exchange(mails, {});
        for (const SentMail &mail : open)
            mail.done(sent ? MailDelivery{true, {}}
                           : MailDelivery{false, QStringLiteral("550 no")});
    }

    FakeClock clock;
    FakeAlertOpener alerts;
    QList<SentMail> mails;
    AlarmList calendar;
    int reloads = 0;
    AlarmClock alarmClock;
};

TEST_F(AlarmClockTest, TimersAsCreatedAndAfterStart)
{
    EXPECT_TRUE(alarmClock.reloadTimer().isActive());
    EXPECT_EQ(alarmClock.reloadTimer().interval(), 65001);
    EXPECT_FALSE(alarmClock.checkTimer().isActive());
    EXPECT_EQ(alarmClock.counters().reloadTick, 0);

    alarmClock.start();
    EXPECT_EQ(alarmClock.counters().reloadTick, 1);
    EXPECT_EQ(alarmClock.reloadTimer().interval(), 60000);
    EXPECT_EQ(alarmClock.checkTimer().interval(), 60000);
    EXPECT_TRUE(alarmClock.reloadTimer().isActive());
    EXPECT_TRUE(alarmClock.checkTimer().isActive());
    EXPECT_EQ(alarmClock.reloadTimer().timerType(), Qt::PreciseTimer);
}

TEST_F(AlarmClockTest, RestartStartsAClockThatNeverRan)
{
    alarmClock.restart();
    EXPECT_EQ(alarmClock.reloadTimer().interval(), 60000);
    EXPECT_TRUE(alarmClock.checkTimer().isActive());
    EXPECT_EQ(alarmClock.checkTimer().interval(), 60000);
    EXPECT_EQ(alarmClock.counters().reloadTick, 0); // restart leaves the cycle where it was
}

TEST_F(AlarmClockTest, AnHourOfTicksReloadsEveryFifthMinute)
{
    startUp();
    QList<int> reloadMinutes;
    for (int m = 1; m <= 60; ++m) {
        const int before = reloads;
        minute();
        if (reloads != before)
            reloadMinutes << m;
    }
    EXPECT_EQ(alarmClock.counters().checkCount, 60);
    EXPECT_EQ(alarmClock.counters().reloadCount, 12);
    EXPECT_EQ(reloadMinutes, (QList<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
}

TEST_F(AlarmClockTest, BeforeTheStartTheFirstReloadComesOnTheSixthTick)
{
    for (int tick = 1; tick <= 11; ++tick) {
        alarmClock.reloadTickHandler();
        EXPECT_EQ(reloads, tick >= 11 ? 2 : tick >= 6 ? 1 : 0) << "tick " << tick;
    }
}

TEST_F(AlarmClockTest, AlarmsDueAtOneCheckFireInListOrderEachWithItsMailAndWindow)
{
    calendar = {
        entry("First", {"a@example"}, "20041101090230"), entry("Second", {}, "20041101090200"),
        entry("Third", {"c@example"}, "20041101090229"), entry("Later", {}, "20041101090300")};
    startUp();
    minute(); // 09:01:30
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_TRUE(alerts.texts.isEmpty());

    minute(); // 09:02:30
    // Every window opens at its alarm's moment, in list order, whatever the mails do; the
    // mails go out in the same order.
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails[0].entry.summary, "First");
    EXPECT_EQ(mails[0].address, "a@example");
    EXPECT_EQ(mails[1].entry.summary, "Third");
    EXPECT_EQ(mails[1].address, "c@example");
    EXPECT_EQ(alerts.texts, (QStringList{"First\nSending the alert mail to a@example...",
                                         "Second :: No E-Mail Alert Specified",
                                         "Third\nSending the alert mail to c@example..."}));
    EXPECT_EQ(alarmClock.pendingFirings(), 2);

    mails.takeFirst().done(MailDelivery{true, {}});
    EXPECT_EQ(alerts.shown[0], "First :: Alert Sent To: a@example");
    mails.takeFirst().done(MailDelivery{false, QStringLiteral("550 no")});
    EXPECT_EQ(alerts.shown[2], "Third :: Alert NOT Sent To: c@example (550 no)");
    EXPECT_EQ(alarmClock.pendingFirings(), 0);

    minute(); // 09:03:30
    EXPECT_EQ(alerts.texts.last(), "Later :: No E-Mail Alert Specified");
    EXPECT_EQ(alerts.texts.size(), 4);
}

TEST_F(AlarmClockTest, AnAlarmFiresAtItsMomentNotAtTheMinuteCheckAroundIt)
{
    calendar = {entry("Standup", {}, "20041101090145"), entry("Later", {}, "20041101091000")};
    startUp(); // 09:00:30
    ASSERT_TRUE(alarmClock.dueTimer().isActive());
    EXPECT_EQ(alarmClock.dueTimer().interval(), 75000);
    EXPECT_TRUE(alarmClock.dueTimer().isSingleShot());

    minute(); // 09:01:30: not yet
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(alarmClock.dueTimer().interval(), 15000);

    // A run a moment early fires nothing and aims at what is left.
    clock.advanceMs(14999);
    alarmClock.dueTickHandler();
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(alarmClock.dueTimer().interval(), 1);

    clock.advanceMs(1); // 09:01:45
    alarmClock.dueTickHandler();
    EXPECT_EQ(alerts.texts, QStringList{"Standup :: No E-Mail Alert Specified"});
    EXPECT_EQ(alarmClock.counters().checkCount, 1); // only the minute's checks count
    // Aimed at the next one, no further than two minutes ahead: the minute check aims again.
    EXPECT_EQ(alarmClock.dueTimer().interval(), 120000);

    // Neither the minute check in the same minute nor a reload fires it again.
    clock.advanceMs(44500); // 09:02:29.5
    reload();
    alarmClock.checkTickHandler();
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alarmClock.dueTimer().interval(), 120000);
}

TEST_F(AlarmClockTest, NoTimerIsAimedBeforeTheClockRunsOrWhenNothingIsAhead)
{
    calendar = {entry("Standup", {}, "20041101090145")};
    reload();
    EXPECT_FALSE(alarmClock.dueTimer().isActive());
    alarmClock.start();
    EXPECT_TRUE(alarmClock.dueTimer().isActive());
    calendar.clear();
    reload();
    EXPECT_FALSE(alarmClock.dueTimer().isActive());
}

TEST_F(AlarmClockTest, AnAlarmWithoutAMailKeepsItsTextAsItStands)
{
    calendar = {entry("", {}, "20041101090100"), entry("Dentist ¤ 2", {}, "20041101090100")};
    startUp();
    minute();
    EXPECT_EQ(alerts.texts, (QStringList{" :: No E-Mail Alert Specified",
                                         "Dentist ¤ 2 :: No E-Mail Alert Specified"}));
}

// Each row: where the alarm lies, how the minutes pass, and whether it must have fired once.
struct OnceCase
{
    const char *name;
    QString alarmTime;
    std::function<void(AlarmClockTest &)> run;
};

TEST_F(AlarmClockTest, EveryAlarmFiresExactlyOnce)
{
    const QList<OnceCase> cases = {
        {"the check in its minute", "20041101091000",
         [](AlarmClockTest &t) {
             for (int i = 0; i < 15; ++i)
                 t.minute();
         }},
        {"reload and check due together, reload first, alarm at the minute's first second",
         "20041101090500",
         [](AlarmClockTest &t) {
             for (int i = 0; i < 8; ++i)
                 t.minute(true);
         }},
        {"reload and check due together, check first", "20041101090500",
         [](AlarmClockTest &t) {
             for (int i = 0; i < 8; ++i)
                 t.minute(false);
         }},
        {"a tick delayed past the alarm's minute", "20041101090300",
         [](AlarmClockTest &t) {
             t.minute();
             t.clock.advanceSeconds(150); // 09:04:00: no check landed in 09:03
             t.alarmClock.checkTickHandler();
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
        {"a machine suspended for hours", "20041101093000",
         [](AlarmClockTest &t) {
             t.minute();
             t.clock.advanceSeconds(3 * 3600);
             t.alarmClock.reloadTickHandler();
             t.alarmClock.reloadTickHandler();
             t.alarmClock.reloadTickHandler();
             t.alarmClock.reloadTickHandler(); // the fifth tick: a reload before the check
             t.alarmClock.checkTickHandler();
             for (int i = 0; i < 10; ++i)
                 t.minute();
         }},
        {"later in the start-up minute, first check after start-up", "20041101090045",
         [](AlarmClockTest &t) {
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
        {"a reload from the menu right after the alarm fired", "20041101090200",
         [](AlarmClockTest &t) {
             t.minute();
             t.minute();
             t.reload();
             t.reload();
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
        {"within the checked minute but after the check's second", "20041101090250",
         [](AlarmClockTest &t) {
             t.minute();
             t.minute(); // 09:02:30 fires it
             t.clock.advanceSeconds(25);
             t.reload(); // 09:02:55: the alarm is still ahead, yet already fired
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
        // The watermark stands up to a minute ahead of the present after every check; a
        // load then must take it as it is, not as a clock set back.
        {"a reload in the checked minute, before the alarm's second", "20041101090250",
         [](AlarmClockTest &t) {
             t.minute();
             t.minute(); // 09:02:30 fires it
             t.clock.advanceSeconds(10);
             t.reload(); // 09:02:40: the alarm is still ahead, yet already fired
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
        {"a check on the minute's first second, a reload at the same moment", "20041101090230",
         [](AlarmClockTest &t) {
             t.minute();
             t.clock.set(at(9, 2, 0));
             t.alarmClock.checkTickHandler(); // fires it; the watermark is a full minute ahead
             t.reload();
             for (int i = 0; i < 6; ++i)
                 t.minute();
         }},
    };
    for (const OnceCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = {entry("Meeting", {}, c.alarmTime)};
        t.startUp();
        c.run(t);
        EXPECT_EQ(t.alerts.texts, QStringList{"Meeting :: No E-Mail Alert Specified"});
    }
}

TEST_F(AlarmClockTest, AlarmsThatPassedBeforeTheClockRanAreNotCaughtUp)
{
    // A corrupt-settings start: the timed reloads run, the minute check does not.
    calendar = {entry("Stale", {}, "20041101100000"), entry("Ahead", {}, "20041101111000")};
    reload();
    clock.advanceSeconds(2 * 3600); // 11:00:30, then the user saves valid settings
    reload();
    alarmClock.restart();
    for (int i = 0; i < 12; ++i)
        minute();
    EXPECT_EQ(alerts.texts, QStringList{"Ahead :: No E-Mail Alert Specified"});
}

// Each row: the time the clock showed at start-up, what it is put right to a minute later (a
// load follows at once), the calendar, and the windows of the five minutes after.
struct SetBackCase
{
    const char *name;
    QDateTime startUp;
    QDateTime putRightTo;
    AlarmList calendar;
    QStringList texts;
};

TEST_F(AlarmClockTest, AClockSetBackStillFiresTheAlarmsOfTheNewPresent)
{
    const QList<SetBackCase> cases = {
        {"a day ahead",
         at(9, 0, 30, QDate(2004, 11, 2)),
         at(12, 0, 30),
         {entry("Tomorrow", {}, "20041102090500"), entry("Today", {}, "20041101120300")},
         {"Today :: No E-Mail Alert Specified"}},
        // From 09:11:30 back to 09:01:30: the watermark, 09:12:00, lies over ten minutes ahead.
        {"ten minutes ahead",
         at(9, 10, 30),
         at(9, 1, 30),
         {entry("This minute", {}, "20041101090145"), entry("Soon", {}, "20041101090300")},
         {"This minute :: No E-Mail Alert Specified", "Soon :: No E-Mail Alert Specified"}},
        // From 09:03:30 back to 09:01:30: the watermark, 09:04:00, lies 150 s ahead.
        {"two minutes ahead",
         at(9, 2, 30),
         at(9, 1, 30),
         {entry("This minute", {}, "20041101090145")},
         {"This minute :: No E-Mail Alert Specified"}},
        // From 09:02:58 back to 09:01:55: the watermark, 09:03:00, lies 65 s ahead; the alarm,
        // earlier than the start-up, comes into the list only through the set-back.
        {"just over a minute ahead",
         at(9, 1, 58),
         at(9, 1, 55),
         {entry("This minute", {}, "20041101090157")},
         {"This minute :: No E-Mail Alert Specified"}},
        // From 09:02:30 back to 09:02:10, inside the minute the check just handled: the
        // watermark, 09:03:00, is less than a minute ahead and holds, so what fired stays fired.
        {"twenty seconds ahead",
         at(9, 1, 30),
         at(9, 2, 10),
         {entry("Fired", {}, "20041101090250")},
         {"Fired :: No E-Mail Alert Specified"}},
    };
    for (const SetBackCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = c.calendar;
        t.clock.set(c.startUp);
        t.startUp();
        t.minute();
        t.clock.set(c.putRightTo);
        t.reload();
        for (int i = 0; i < 5; ++i)
            t.minute();
        EXPECT_EQ(t.alerts.texts, c.texts);
    }
}

// Each row: where the wall clock jumps to (the machine resumed, or the clock was set) after
// "Standup" fired at 09:01:45 with "Review" still ahead at 09:02:30; the windows the jump
// itself opens; the due timer's wait after it (-1: idle); and every window once the timer has
// run out as aimed and the minute checks of five more minutes have run.
struct JumpCase
{
    const char *name;
    QDateTime jumpTo;
    QStringList firedAtJump;
    int waitMs;
    QStringList firedInAll;
};

TEST_F(AlarmClockTest, AJumpOfTheWallClockFiresWhatIsDueOnceAndAimsAtTheRest)
{
    const QString standup = QStringLiteral("Standup :: No E-Mail Alert Specified");
    const QString review = QStringLiteral("Review :: No E-Mail Alert Specified");
    const QList<JumpCase> cases = {
        {"forward onto the next alarm's second",
         at(9, 2, 30),
         {standup, review},
         -1,
         {standup, review}},
        {"forward hours past the next alarm (a resume)",
         at(12, 0, 0),
         {standup, review},
         -1,
         {standup, review}},
        {"forward, short of the next alarm", at(9, 2, 0), {standup}, 30000, {standup, review}},
        {"no jump at all (a resume after a moment)",
         at(9, 1, 45),
         {standup},
         45000,
         {standup, review}},
        {"back a few seconds, before the alarm that fired",
         at(9, 1, 40),
         {standup},
         50000,
         {standup, review}},
        {"back nearly a minute", at(9, 0, 50), {standup}, 100000, {standup, review}},
        // The watermark, 09:01:46, then lies more than a minute ahead: the clock was wrong, and
        // the minutes it comes through again are its new present's, but what fired stays fired.
        {"back seventy seconds", at(9, 0, 35), {standup}, 115000, {standup, review}},
        {"back ten minutes", at(8, 51, 45), {standup}, 120000, {standup, review}},
    };
    for (const JumpCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = {entry("Standup", {}, "20041101090145"),
                      entry("Review", {}, "20041101090230")};
        t.startUp(); // 09:00:30
        t.minute();  // 09:01:30
        t.clock.set(at(9, 1, 45));
        t.alarmClock.dueTickHandler();
        ASSERT_EQ(t.alerts.texts, QStringList{standup});

        t.clock.set(c.jumpTo);
        t.alarmClock.timeMayHaveJumped();
        EXPECT_EQ(t.alerts.texts, c.firedAtJump);
        EXPECT_EQ(t.alarmClock.dueTimer().isActive() ? t.alarmClock.dueTimer().interval() : -1,
                  c.waitMs);

        // The timer runs out as aimed, never before: by then the present is its moment.
        for (int i = 0; i < 3 && t.alarmClock.dueTimer().isActive(); ++i) {
            const qsizetype before = t.alerts.texts.size();
            t.clock.advanceMs(t.alarmClock.dueTimer().interval() - 1);
            t.alarmClock.dueTickHandler(); // a moment early: nothing
            EXPECT_EQ(t.alerts.texts.size(), before);
            t.clock.advanceMs(1);
            t.alarmClock.dueTickHandler();
        }
        for (int i = 0; i < 5; ++i)
            t.minute();
        EXPECT_EQ(t.alerts.texts, c.firedInAll);
    }
}

// After a clock set back, the alarm that fired stays fired; an alarm at the same moment that
// differs from it in its summary, member, addresses or series (the calendar edited meanwhile)
// is another alarm, and fires when the moment comes round again.
TEST_F(AlarmClockTest, AnAlarmHandledBeforeAClockSetBackIsToldFromItsNeighbours)
{
    const AlarmEntry fired = entry("Standup", {}, "20041101090145");
    AlarmEntry otherMember = fired;
    otherMember.member = QStringLiteral("Team");
    calendar = {fired};
    startUp(); // 09:00:30
    minute();  // 09:01:30
    clock.set(at(9, 1, 45));
    alarmClock.dueTickHandler();
    ASSERT_EQ(alerts.texts, QStringList{"Standup :: No E-Mail Alert Specified"});

    clock.set(at(8, 51, 45)); // back ten minutes
    calendar = {fired, entry("Stand-up", {}, "20041101090145"), otherMember,
                entry("Standup", {"a@x"}, "20041101090145"),
                entry("Standup", {}, "20041101090145", "standup#0")};
    reload();
    for (int i = 0; i < 12; ++i) {
        minute();
        answerMails();
    }
    EXPECT_EQ(alerts.shown,
              (QStringList{"Standup :: No E-Mail Alert Specified",
                           "Stand-up :: No E-Mail Alert Specified",
                           "Standup :: No E-Mail Alert Specified", "Standup :: Alert Sent To: a@x",
                           "Standup :: No E-Mail Alert Specified"}));
}

TEST_F(AlarmClockTest, AJumpBeforeTheClockRunsFiresNothing)
{
    calendar = {entry("Standup", {}, "20041101090145")};
    reload();
    clock.set(at(9, 5, 0));
    alarmClock.timeMayHaveJumped();
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_FALSE(alarmClock.dueTimer().isActive());
    EXPECT_EQ(alarmClock.counters().checkCount, 0);
}

TEST_F(AlarmClockTest, AnAlarmPastWhenLoadedIsNotCaughtUp)
{
    // Earlier in the start-up minute than the load itself: past, as far as the load knows.
    calendar = {entry("Gone", {}, "20041101090010")};
    startUp();
    for (int i = 0; i < 6; ++i)
        minute();
    EXPECT_TRUE(alerts.texts.isEmpty());
}

TEST_F(AlarmClockTest, AReloadDuringAMailChangesNothingOfTheRunningCheck)
{
    calendar = {entry("A", {"a@example"}, "20041101090100"), entry("B", {}, "20041101090100")};
    startUp();
    minute();
    ASSERT_EQ(mails.size(), 1);
    calendar.clear(); // the file loses both while the mail is under way
    reload();
    EXPECT_TRUE(alarmClock.alarms().isEmpty());
    answerMails();
    EXPECT_EQ(alerts.shown,
              (QStringList{"A :: Alert Sent To: a@example", "B :: No E-Mail Alert Specified"}));
}

// Each row: how the mails to the three addresses of one alarm end (an empty reason is a mail
// sent), and the notice its one window has once all are over.
struct RecipientsCase
{
    const char *name;
    QStringList reasons;
    QString text;
};

TEST_F(AlarmClockTest, AnAlarmMailsEachAddressInTurnAndItsOneWindowFollows)
{
    const QStringList addresses{"a@x", "b@x", "c@x"};
    const QList<RecipientsCase> cases = {
        {"all sent", {"", "", ""}, "Review :: Alert Sent To: a@x, b@x, c@x"},
        {"the second refused",
         {"", "550 no such user", ""},
         "Review :: Alert Sent To: a@x, c@x :: Alert NOT Sent To: b@x (550 no such user)"},
        {"only the last sent",
         {"421 busy", "550 no such user", ""},
         "Review :: Alert Sent To: c@x :: Alert NOT Sent To: a@x (421 busy)"
         " :: Alert NOT Sent To: b@x (550 no such user)"},
        {"all refused",
         {"550 no such user", "Relaying denied", "Timed out"},
         "Review :: Alert NOT Sent To: a@x (550 no such user)"
         " :: Alert NOT Sent To: b@x (Relaying denied) :: Alert NOT Sent To: c@x (Timed out)"},
    };
    for (const RecipientsCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        // The alarm without a mail in the same minute no longer waits for the conversations.
        t.calendar = {entry("Review", addresses, "20041101090100"),
                      entry("After", {}, "20041101090100")};
        t.startUp();
        t.minute();
        // All three handed on at once, in the calendar's order; the outbox sends them in turn.
        ASSERT_EQ(t.mails.size(), 3);
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(t.mails[i].entry.summary, "Review");
            EXPECT_EQ(t.mails[i].address, addresses[i]);
        }
        EXPECT_EQ(t.alerts.texts, (QStringList{"Review\nSending the alert mail to a@x, b@x, c@x...",
                                               "After :: No E-Mail Alert Specified"}));
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(t.alarmClock.pendingFirings(), 1);
            const SentMail mail = t.mails.takeFirst();
            mail.done(MailDelivery{c.reasons[i].isEmpty(), c.reasons[i]});
            // Until the last is over, the window names the mails still on their way.
            if (i + 1 < addresses.size()) {
                EXPECT_TRUE(t.alerts.shown[0].endsWith(
                    "\n" + AlarmClock::sendingLine(addresses.mid(i + 1))))
                    << t.alerts.shown[0].toStdString();
            }
        }
        EXPECT_EQ(t.alerts.shown, (QStringList{c.text, "After :: No E-Mail Alert Specified"}));
        EXPECT_EQ(t.alerts.texts.size(), 2);
        EXPECT_EQ(t.alarmClock.pendingFirings(), 0);
    }
}

// Each row: the tries of one alarm's mail as they end, and the notice after each.
TEST_F(AlarmClockTest, AMailTriedAgainShowsThatItWaitsThenItsLastOutcome)
{
    const QString waits = "\nThe alert mail to a@x waits in the outbox and is tried again.";
    const MailDelivery refused{false, QStringLiteral("could not connect")};
    const struct
    {
        const char *name;
        QList<MailTry> tries;
        QStringList notices;
    } cases[] = {
        {"sent on the third try",
         {MailTry(refused, false, 1), MailTry(refused, false, 2), MailTry({true, {}}, true, 3)},
         {"Review :: Alert NOT Sent To: a@x (could not connect)" + waits,
          "Review :: Alert NOT Sent To: a@x (could not connect)" + waits,
          "Review :: Alert Sent To: a@x"}},
        {"dropped after two",
         {MailTry(refused, false, 1), MailTry({false, "421 later"}, true, 2)},
         {"Review :: Alert NOT Sent To: a@x (could not connect)" + waits,
          "Review :: Alert NOT Sent To: a@x (421 later)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = {entry("Review", {"a@x"}, "20041101090100")};
        t.startUp();
        t.minute();
        ASSERT_EQ(t.mails.size(), 1);
        const SentMail mail = t.mails.takeFirst();
        for (qsizetype i = 0; i < c.tries.size(); ++i) {
            EXPECT_EQ(t.alarmClock.pendingFirings(), 1);
            mail.done(c.tries[i]);
            EXPECT_EQ(t.alerts.shown[0], c.notices[i]) << "try " << i + 1;
        }
        EXPECT_EQ(t.alarmClock.pendingFirings(), 0);
    }
}

// A window closed before the outcome is known is not shown it, and its sender is told so.
TEST_F(AlarmClockTest, AWindowClosedMeanwhileIsToldNothing)
{
    calendar = {entry("Review", {"a@x"}, "20041101090100")};
    startUp();
    minute();
    ASSERT_EQ(mails.size(), 1);
    alerts.close(0);
    const int updatesBefore = alerts.updates;
    EXPECT_EQ(alarmClock.pendingFirings(), 1); // the mail is still on its way
    EXPECT_FALSE(mails.takeFirst().done(MailDelivery{true, {}}));
    EXPECT_EQ(alerts.updates, updatesBefore);
    EXPECT_EQ(alerts.shown, QStringList{"Review\nSending the alert mail to a@x..."});
    EXPECT_EQ(alarmClock.pendingFirings(), 0);
}

TEST_F(AlarmClockTest, AClockGoneDuringTheMailsOfAnAlarmUpdatesNothing)
{
    calendar = {entry("Review", {"a@x", "b@x"}, "20041101090100")};
    QList<std::pair<QString, MailProgress>> sent;
    auto gone = std::make_unique<AlarmClock>(
        clock,
        [&sent](const AlarmEntry &, const QString &address, MailProgress progress) {
            sent.append({address, std::move(progress)});
        },
        alerts, nullptr);
    gone->setAlarms(calendar, clock.now());
    gone->start();
    clock.advanceSeconds(60);
    gone->checkTickHandler();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].second(MailTry(MailDelivery{true, {}})));
    const QString partial = "Review :: Alert Sent To: a@x\nSending the alert mail to b@x...";
    EXPECT_EQ(alerts.shown, QStringList{partial});

    gone.reset();
    EXPECT_FALSE(sent[1].second(MailTry(MailDelivery{true, {}})));
    EXPECT_EQ(alerts.shown, QStringList{partial});
}

// Each row: the calendar, how the time passes after start-up at 2004-11-01 09:00:30, and the
// windows that must have opened.
struct SeriesCase
{
    const char *name;
    AlarmList calendar;
    std::function<void(AlarmClockTest &)> run;
    QStringList texts;
};

TEST_F(AlarmClockTest, OfARepeatingAlarmOnlyTheLatestDueOccurrenceFires)
{
    // Three days asleep, then the reload of the fifth tick and the check.
    const auto sleepThreeDays = [](AlarmClockTest &t) {
        t.minute();
        t.clock.advanceSeconds(3 * 86400);
        for (int i = 0; i < 4; ++i)
            t.alarmClock.reloadTickHandler();
        t.alarmClock.checkTickHandler();
        for (int i = 0; i < 5; ++i)
            t.minute();
    };
    const QList<SeriesCase> cases = {
        {"a daily series missed three times",
         {entry("Standup 2nd", {}, "20041102090000", "standup"),
          entry("Standup 3rd", {}, "20041103090000", "standup"),
          entry("Standup 4th", {}, "20041104090000", "standup")},
         sleepThreeDays,
         {"Standup 4th :: No E-Mail Alert Specified"}},
        {"the latest occurrence listed first",
         {entry("Standup 4th", {}, "20041104090000", "standup"),
          entry("Standup 2nd", {}, "20041102090000", "standup"),
          entry("Standup 3rd", {}, "20041103090000", "standup")},
         sleepThreeDays,
         {"Standup 4th :: No E-Mail Alert Specified"}},
        {"occurrences at the same moment: the last listed",
         {entry("Early copy", {}, "20041104090000", "standup"),
          entry("Late copy", {}, "20041104090000", "standup"),
          entry("Older", {}, "20041103090000", "standup")},
         sleepThreeDays,
         {"Late copy :: No E-Mail Alert Specified"}},
        {"two series and a single alarm, in list order",
         {entry("Single", {}, "20041102120000"), entry("Pills 2nd", {}, "20041102080000", "pills"),
          entry("Standup 2nd", {}, "20041102090000", "standup"),
          entry("Pills 3rd", {}, "20041103080000", "pills"),
          entry("Standup 3rd", {}, "20041103090000", "standup")},
         sleepThreeDays,
         {"Single :: No E-Mail Alert Specified", "Pills 3rd :: No E-Mail Alert Specified",
          "Standup 3rd :: No E-Mail Alert Specified"}},
        {"alarms of no series all fire",
         {entry("One", {}, "20041102090000"), entry("Two", {}, "20041103090000"),
          entry("Three", {}, "20041103090000")},
         sleepThreeDays,
         {"One :: No E-Mail Alert Specified", "Two :: No E-Mail Alert Specified",
          "Three :: No E-Mail Alert Specified"}},
        {"occurrences due in different checks each fire",
         {entry("Every minute 1", {}, "20041101090200", "tick"),
          entry("Every minute 2", {}, "20041101090300", "tick")},
         [](AlarmClockTest &t) {
             for (int i = 0; i < 6; ++i)
                 t.minute();
         },
         {"Every minute 1 :: No E-Mail Alert Specified",
          "Every minute 2 :: No E-Mail Alert Specified"}},
    };
    for (const SeriesCase &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = c.calendar;
        t.startUp();
        c.run(t);
        EXPECT_EQ(t.alerts.texts, c.texts);
    }
}

TEST_F(AlarmClockTest, TheDroppedOccurrencesOfASeriesSendNoMail)
{
    calendar = {entry("Standup", {"a@x"}, "20041101090100", "standup"),
                entry("Standup", {"a@x"}, "20041101090200", "standup")};
    startUp();
    clock.advanceSeconds(120); // a late tick: both occurrences due in one check
    alarmClock.checkTickHandler();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].entry.alarmTime, LocalWallTime::fromText(u"20041101090200"));
    answerMails();
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_EQ(alerts.shown, QStringList{"Standup :: Alert Sent To: a@x"});
}

} // namespace

namespace {

TEST_F(AlarmClockTest, ASnoozedAlarmComesBackOnceAsAWindowWithoutMail)
{
    calendar = {entry("Dentist", {"a@example"}, "20041101090100")};
    startUp();
    minute(); // 09:01:30
    answerMails();
    ASSERT_EQ(alerts.requests.size(), 1);
    const AlertRequest first = alerts.requests[0];
    EXPECT_TRUE(first.snoozable);
    ASSERT_TRUE(bool(first.onSnooze));
    ASSERT_TRUE(first.eventTime.has_value());
    EXPECT_EQ(*first.eventTime, at(9, 1, 0));
    EXPECT_EQ(first.summary, "Dentist");

    first.onSnooze(10); // at 09:01:30, back at 09:11:30
    EXPECT_EQ(alarmClock.snoozed().size(), 1);
    EXPECT_EQ(alarmClock.dueTimer().interval(), 120000); // no further than two minutes
    for (int m = 0; m < 9; ++m)
        minute();
    EXPECT_EQ(alerts.requests.size(), 1); // 09:10:30: not yet
    EXPECT_EQ(alarmClock.dueTimer().interval(), 60000);
    clock.advanceSeconds(60);
    alarmClock.dueTickHandler(); // 09:11:30
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(alerts.requests[1].text, "Dentist :: Reminder again (snoozed)");
    EXPECT_EQ(alerts.requests[1].eventTime, first.eventTime);
    EXPECT_TRUE(mails.isEmpty());
    EXPECT_TRUE(alarmClock.snoozed().isEmpty());

    // Not again: neither at the next checks nor after a reload.
    reload();
    minute();
    minute();
    EXPECT_EQ(alerts.requests.size(), 2);
}

TEST_F(AlarmClockTest, SnoozedAlarmsWhoseEventIsGoneAreDropped)
{
    const AlarmEntry single = entry("Dentist", {}, "20041101090100");
    const AlarmEntry daily = entry("Standup", {}, "20041101090000", "uid#0");
    alarmClock.setSnoozed({{single, at(9, 30, 0)}, {daily, at(9, 40, 0)}});
    const struct
    {
        const char *name;
        AlarmList calendar;
        QStringList kept;
    } cases[] = {
        {"both still there",
         {single, entry("Standup", {}, "20041102090000", "uid#0")},
         {"Dentist", "Standup"}},
        // A series is known by its key, whichever of its occurrences the load holds.
        {"the single one moved", {entry("Dentist", {}, "20041101100000"), daily}, {"Standup"}},
        {"both gone", {entry("Other", {}, "20041101090100")}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alarmClock.setSnoozed({{single, at(9, 30, 0)}, {daily, at(9, 40, 0)}});
        alarmClock.keepSnoozedOf(c.calendar);
        QStringList kept;
        for (const AlarmClock::Snoozed &s : alarmClock.snoozed())
            kept.append(s.entry.summary);
        EXPECT_EQ(kept, c.kept);
    }
    alarmClock.setSnoozed(
        {{single, at(9, 30, 0)}, {entry("Early", {}, "20041031080000"), at(9, 0, 0)}});
    EXPECT_EQ(alarmClock.earliestSnoozedAlarm(), QDateTime(QDate(2004, 10, 31), QTime(8, 0)));
}

TEST_F(AlarmClockTest, ASnoozedAlarmDueDuringASuspendComesBackOnceOnResume)
{
    startUp();
    alarmClock.setSnoozed({{entry("Dentist", {}, "20041101085500"), at(9, 5, 0)}});
    clock.advanceSeconds(3 * 3600); // asleep past it
    alarmClock.checkTickHandler();
    alarmClock.dueTickHandler();
    EXPECT_EQ(alerts.texts, QStringList{"Dentist :: Reminder again (snoozed)"});
}

} // namespace

namespace {

// A run of the program: a clock of its own, started from the record of the run before (none:
// the first start ever), its records kept as they are written.
struct ProgramRun : AlarmClockTest
{
    void TestBody() override {}

    // What the clock had done when each record was written.
    struct Kept
    {
        AlarmClock::Record record;
        qsizetype windows;
        qsizetype mails;
    };

    ProgramRun(const QDateTime &startAt, const AlarmList &calendarFile,
               const std::optional<AlarmClock::Record> &last = std::nullopt, bool loads = true)
    {
        clock.set(startAt);
        calendar = calendarFile;
        alarmClock.keepRecordWith([this](const AlarmClock::Record &record) {
            kept.append(Kept{record, alerts.texts.size(), mails.size()});
        });
        if (last) {
            resumedFrom = *last;
            alarmClock.resumeFrom(*last);
        }
        if (loads)
            reload();
        alarmClock.start();
    }
    // The record as it stands on disk: the last one written.
    AlarmClock::Record record() const { return kept.isEmpty() ? resumedFrom : kept.last().record; }

    AlarmClock::Record resumedFrom;
    QList<Kept> kept;
};

QString missed(const QString &summary, const QDateTime &due, const QDateTime &now)
{
    return summary + " :: Missed alarm, due " + TrayStatus::whenPast(due, now, QLocale());
}

TEST(AlarmClockRecordTest, WhatFiresIsRecordedBeforeItsWindowOpensOrItsMailLeaves)
{
    ProgramRun run(at(9, 0, 30), {entry("Dentist", {"a@x"}, "20041101090100"),
                                  entry("Standup", {}, "20041101090100")});
    run.minute(); // 09:01:30
    ASSERT_FALSE(run.kept.isEmpty());
    const ProgramRun::Kept &firing = run.kept.last();
    EXPECT_EQ(firing.windows, 0);
    EXPECT_EQ(firing.mails, 0);
    EXPECT_EQ(firing.record.watermark, at(9, 1, 31));
    EXPECT_EQ(firing.record.running, at(9, 1, 30));
    EXPECT_EQ(
        QSet<AlarmClock::Occurrence>(firing.record.handled.cbegin(), firing.record.handled.cend()),
        (QSet<AlarmClock::Occurrence>{
            AlarmClock::Occurrence(entry("Dentist", {"a@x"}, "20041101090100")),
            AlarmClock::Occurrence(entry("Standup", {}, "20041101090100"))}));
    // Each check notes the moment, whether or not anything fired.
    const qsizetype before = run.kept.size();
    run.minute();
    EXPECT_EQ(run.kept.size(), before + 1);
    EXPECT_EQ(run.kept.last().record.running, at(9, 2, 30));
}

TEST(AlarmClockRecordTest, TheRecordKeepsTheLatestOccurrencesOnly)
{
    AlarmList many;
    for (int i = 0; i < AlarmClock::kRecordedOccurrences + 10; ++i)
        many.append(entry(QStringLiteral("Alarm %1").arg(i), {}, "20041101090100"));
    many.append(entry("Later", {}, "20041101090200"));
    ProgramRun run(at(9, 0, 30), many);
    run.clock.advanceSeconds(120);
    run.alarmClock.checkTickHandler();
    const QList<AlarmClock::Occurrence> &handled = run.record().handled;
    ASSERT_EQ(handled.size(), AlarmClock::kRecordedOccurrences);
    EXPECT_EQ(handled.first().summary, "Later");
}

// Each row: when the first run is killed (after how many of its minutes, and whether before
// the record of its last check was written), when the next one starts, and every window of
// both runs.
struct RestartCase
{
    const char *name;
    int minutesBeforeKill;
    bool killedBeforeTheRecord;
    QDateTime restartAt;
    QStringList texts;
};

TEST(AlarmClockRecordTest, ARestartFromTheRecordFiresNothingTwice)
{
    const QString standup = QStringLiteral("Standup :: No E-Mail Alert Specified");
    const QList<RestartCase> cases = {
        {"a second after it fired", 1, false, at(9, 1, 31), {standup}},
        {"in the same minute, the clock set back", 1, false, at(9, 1, 5), {standup}},
        {"an hour later", 1, false, at(10, 1, 30), {standup}},
        {"the clock set back ten minutes", 1, false, at(8, 51, 30), {standup}},
        // Killed between the check and its record: the alarm never fired, so it does now.
        {"before the record of its check",
         1,
         true,
         // Its start-up is on record: what came due since is missed.
         at(9, 1, 40),
         {missed("Standup", at(9, 1, 0), at(9, 1, 40))}},
        {"before the alarm's moment",
         0,
         false,
         at(9, 1, 40),
         {missed("Standup", at(9, 1, 0), at(9, 1, 40))}},
    };
    const AlarmList calendar = {entry("Standup", {}, "20041101090100")};
    for (const RestartCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun first(at(9, 0, 30), calendar);
        const AlarmClock::Record beforeCheck = first.record();
        QStringList texts;
        for (int m = 0; m < c.minutesBeforeKill; ++m)
            first.minute();
        texts = c.killedBeforeTheRecord ? QStringList() : first.alerts.texts;
        const AlarmClock::Record kept = c.killedBeforeTheRecord ? beforeCheck : first.record();

        ProgramRun second(c.restartAt, calendar, kept);
        for (int m = 0; m < 12; ++m)
            second.minute();
        texts += second.alerts.texts;
        EXPECT_EQ(texts, c.texts);

        // Nor does a third run, from the second's record.
        ProgramRun third(c.restartAt.addSecs(400), calendar, second.record());
        third.minute();
        EXPECT_TRUE(third.alerts.texts.isEmpty());
    }
}

// Each row: the calendar, the record of the last run, the windows of the start-up at
// 2004-11-01 09:00:30 and its first minute, and the addresses mailed.
struct MissedCase
{
    const char *name;
    AlarmList calendar;
    AlarmClock::Record record;
    QStringList texts;
    QStringList mailed;
};

TEST(AlarmClockMissedTest, AlarmsDueWhileTheProgramWasNotRunningFireOnceAtStart)
{
    const QDateTime now = at(9, 0, 30);
    const auto closedAt = [](const QDateTime &moment) {
        return AlarmClock::Record{moment, moment.addSecs(-1), {}};
    };
    const AlarmClock::Record lastNight = closedAt(at(22, 0, 0, QDate(2004, 10, 31)));
    AlarmList sevenBegun;
    QString listing = QStringLiteral("7 missed alarms");
    for (int i = 0; i < 7; ++i) {
        const QString time =
            QStringLiteral("2004110108") + QString::number(i * 5).rightJustified(2, u'0') + "00";
        sevenBegun.append(entry(QStringLiteral("Item %1").arg(i), {"a@x"}, time));
        listing +=
            QStringLiteral(" :: Item %1, due ").arg(i)
            + TrayStatus::whenPast(LocalWallTime::fromText(time).toDateTime(), now, QLocale());
    }
    AlarmList listedAndAhead = sevenBegun;
    listedAndAhead.append(event("Flight", {"b@x"}, "20041101080000", "20041101120000"));
    const AlarmClock::Record handledAlready{
        at(8, 0, 0), at(8, 0, 0), {AlarmClock::Occurrence(entry("Done", {}, "20041101083000"))}};

    const QList<MissedCase> cases = {
        {"closed across an alarm whose event has begun: a window, no mail",
         {event("Standup", {"a@x"}, "20041101083000", "20041101084500")},
         lastNight,
         {missed("Standup", at(8, 30, 0), now)},
         {}},
        {"an alarm of no known event, its moment past: no mail",
         {entry("Pills", {"a@x"}, "20041101070000")},
         lastNight,
         {missed("Pills", at(7, 0, 0), now)},
         {}},
        {"its event still ahead: the mail goes",
         {event("Dentist", {"a@x"}, "20041101083000", "20041101100000")},
         lastNight,
         {missed("Dentist", at(8, 30, 0), now) + " :: Alert Sent To: a@x"},
         {"a@x"}},
        {"its event ahead, no address",
         {event("Dentist", {}, "20041101083000", "20041101100000")},
         lastNight,
         {missed("Dentist", at(8, 30, 0), now) + " :: No E-Mail Alert Specified"},
         {}},
        {"a repeating event's occurrences: one window, for the latest",
         {entry("Standup 29th", {}, "20041029090000", "standup"),
          entry("Standup 30th", {}, "20041030090000", "standup"),
          entry("Standup 31st", {}, "20041031090000", "standup")},
         closedAt(at(8, 0, 0, QDate(2004, 10, 28))),
         {missed("Standup 31st", at(9, 0, 0, QDate(2004, 10, 31)), now)},
         {}},
        {"the first start ever: none", {entry("Standup", {}, "20041101083000")}, {}, {}, {}},
        {"more than seven days back: none, the rest of the week yes",
         {entry("Old", {}, "20041025083000"), entry("Recent", {}, "20041026083000")},
         closedAt(at(8, 0, 0, QDate(2004, 10, 20))),
         {missed("Recent", at(8, 30, 0, QDate(2004, 10, 26)), now)},
         {}},
        {"before the last run's watermark: none",
         {entry("Earlier", {}, "20041031215959")},
         lastNight,
         {},
         {}},
        {"what the last run handled: none",
         {entry("Done", {}, "20041101083000")},
         handledAlready,
         {},
         {}},
        {"due at start-up or after: not missed",
         {entry("Now", {}, "20041101090040")},
         lastNight,
         {"Now :: No E-Mail Alert Specified"},
         {}},
        {"more than five begun: one window lists them", sevenBegun, lastNight, {listing}, {}},
        {"listed, and one still ahead on its own",
         listedAndAhead,
         lastNight,
         {missed("Flight", at(8, 0, 0), now) + " :: Alert Sent To: b@x", listing},
         {"b@x"}},
    };
    for (const MissedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(now, c.calendar, c.record);
        // The first load reaches back to them, and they fire at once, not a minute later.
        if (c.record.watermark.isValid()) {
            EXPECT_LE(run.alarmClock.keepFrom(), std::max(c.record.watermark, now.addDays(-7)));
            EXPECT_EQ(run.alarmClock.dueTimer().interval(), 0);
        }
        run.alarmClock.dueTickHandler();
        QStringList mailed;
        for (int m = 0; m < 2; ++m) {
            run.minute();
            for (const AlarmClockTest::SentMail &mail : std::as_const(run.mails))
                mailed.append(mail.address);
            run.answerMails();
        }
        EXPECT_EQ(run.alerts.shown, c.texts);
        // Each window opened at once, its missed text leading the line that says its mail is
        // on its way.
        const QString sentTo = QStringLiteral(" :: Alert Sent To: ");
        QStringList opened = c.texts;
        for (QString &text : opened) {
            if (const qsizetype cut = text.indexOf(sentTo); cut >= 0)
                text = text.left(cut) + u'\n'
                       + AlarmClock::sendingLine({text.mid(cut + sentTo.size())});
        }
        EXPECT_EQ(run.alerts.texts, opened);
        EXPECT_EQ(mailed, c.mailed);
        // Once only: a later check and a restart from this run's record fire none of them.
        EXPECT_FALSE(run.alarmClock.missedFrom().isValid());
        ProgramRun again(now.addSecs(300), c.calendar, run.record());
        again.minute();
        again.answerMails();
        EXPECT_TRUE(again.alerts.texts.isEmpty()) << again.alerts.texts.join('\n').toStdString();
    }
}

TEST(AlarmClockMissedTest, MissedAlarmsStayOwedUntilALoadGivesThem)
{
    // The calendar could not be read at start-up: its checks run with no alarms.
    const AlarmList calendar = {entry("Standup", {}, "20041101083000")};
    ProgramRun run(at(9, 0, 30), {}, AlarmClock::Record{at(8, 0, 0), at(8, 0, 0), {}}, false);
    run.minute();
    EXPECT_TRUE(run.alerts.texts.isEmpty());
    EXPECT_EQ(run.record().watermark, at(8, 0, 0)); // a kill now leaves them owed
    EXPECT_EQ(run.alarmClock.keepFrom(), at(8, 0, 0));
    run.calendar = calendar;
    run.reload();
    run.minute();
    EXPECT_EQ(run.alerts.texts, QStringList{missed("Standup", at(8, 30, 0), at(9, 2, 30))});
}

} // namespace

// The alarms to come (the tray's tip counts them) leave out both what lies before the clock's
// watermark and what the checks handled, even once a clock set back brings it ahead again.
TEST_F(AlarmClockTest, TheAlarmsToComeLeaveOutThePastAndTheHandled)
{
    struct Case
    {
        const char *name;
        QDateTime setBackTo; // invalid: not set back
        AlarmList given;     // handed to the clock after the check, as they are
        QStringList toCome;
    };
    const AlarmEntry fired = entry("Fired", {}, "20041101090110");
    const AlarmEntry later = entry("Later", {}, "20041101092000");
    const AlarmEntry past = entry("Past", {}, "20041101085000");
    const QList<Case> cases = {
        {"all to come", {}, {later}, {"Later"}},
        {"one before the watermark", {}, {past, later}, {"Later"}},
        // From 09:01:30 back to 08:55:30: the watermark no longer holds, "Fired" is ahead
        // again, but it was handled.
        {"one handled, ahead after a set-back", at(8, 55, 30), {fired, later}, {"Later"}},
        {"all handled or past", at(8, 55, 30), {past, fired}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : AlarmClockTest
        {
            void TestBody() override {}
        } t;
        t.calendar = {fired, later};
        t.startUp();
        t.minute();
        ASSERT_EQ(t.alerts.texts, QStringList{"Fired :: No E-Mail Alert Specified"});
        if (c.setBackTo.isValid())
            t.clock.set(c.setBackTo);
        t.alarmClock.setAlarms(c.given, t.clock.now());
        QStringList toCome;
        for (const AlarmEntry &e : t.alarmClock.alarmsToCome())
            toCome.append(e.summary);
        EXPECT_EQ(toCome, c.toCome);
    }
}
