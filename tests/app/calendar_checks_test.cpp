#include "app/alarm_clock.h"
#include "app/calendar_checks.h"
#include "app/calendar_sources.h"
#include "tests/support/calendar_check_answer.h"
#include "tests/support/calendar_setting.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_remote_calendar.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAnswerMs = 30000;

// One event with one display alarm, floating, so that local time does not matter.
QByteArray event(const char *uid, const char *start)
{
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:") + uid
           + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start
           + "\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
             "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

QByteArray twoEvents()
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
           "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A\r\nDTSTART:20260310T140000\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20260311T140000\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n";
}

class CalendarChecksTest : public ::testing::Test
{
protected:
    CheckAnswer check(const CalendarSetting &setting, const std::optional<QString> &password = {})
    {
        return checkCalendar(checks, setting, password, kAnswerMs);
    }

    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0))};
    FakeAlertOpener alerts;
    AlarmClock alarmClock{
        clock, [](const AlarmEntry &, const QString &, std::function<void(MailDelivery)>) {},
        alerts, [] {}};
    RecordingLog log;
    FakeSecretStore secrets;
    QList<FakeRemoteCalendar *> made; // owned by sources
    CalendarSources sources{
        clock, alarmClock, log, secrets,
        [this](const CalendarSetting &setting, const QString &collection, const QString &) {
            auto calendar = std::make_unique<FakeRemoteCalendar>(
                collection.isEmpty() ? setting.source : collection);
            made.append(calendar.get());
            return calendar;
        }};
    CalendarChecks checks{clock, secrets, sources};
};

// What Check says of each kind of calendar it reads without a password: local ones, and
// subscriptions over plain http.
TEST_F(CalendarChecksTest, CheckReadsTheCalendarNowAndSaysWhatItFound)
{
    const QString file = dir.filePath(u"work.ics"_s);
    ASSERT_TRUE(testutil::writeAll(file, twoEvents()));
    const QString folder = dir.filePath(u"synced"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/sub"_s));
    ASSERT_TRUE(testutil::writeAll(folder + u"/one.ics"_s, event("one", "20260305T090000")));
    ASSERT_TRUE(testutil::writeAll(folder + u"/sub/two.ics"_s, event("two", "20260306T090000")));
    // Long past: read, but no alarm to come.
    ASSERT_TRUE(testutil::writeAll(folder + u"/old.ics"_s, event("old", "20250101T090000")));
    ASSERT_TRUE(testutil::writeAll(folder + u"/notes.txt"_s, "not a calendar"));

    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([](const ScriptedHttpServer::Request &request) {
        if (request.target == "/team.ics")
            return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                                twoEvents());
        if (request.target == "/login")
            return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/html"}},
                                                "<html></html>");
        return ScriptedHttpServer::response(404, "Not Found");
    });
    const QString team = server.url(u"/team.ics"_s).toString();

    CalendarSetting noAlarms = calendarSetting(file);
    noAlarms.alarms = CalendarSetting::Alarms::None;
    CalendarSetting withDefault = calendarSetting(dir.filePath(u"plain.ics"_s));
    ASSERT_TRUE(testutil::writeAll(
        withDefault.source,
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:p\r\n"
        "SUMMARY:P\r\nDTSTART:20260304T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    CalendarSetting plain = withDefault;
    withDefault.alarms = CalendarSetting::Alarms::Default;

    struct Case
    {
        const char *name;
        CalendarSetting setting;
        QString summary;
    };
    const QList<Case> cases = {
        {"a file", calendarSetting(file), u"read, 2 alarms"_s},
        {"a file written with spaces around", calendarSetting(u"  "_s + file + u" "_s),
         u"read, 2 alarms"_s},
        {"a folder and its subfolders", calendarSetting(folder), u"read, 3 files, 2 alarms"_s},
        {"alarms turned off", noAlarms, u"read, 0 alarms (alarms off: 2 not given)"_s},
        {"an event without alarm", plain, u"read, 0 alarms"_s},
        {"the default alarm", withDefault, u"read, 1 alarm"_s},
        {"a missing file", calendarSetting(dir.filePath(u"gone.ics"_s)), QString()},
        {"a subscription", calendarSetting(team), u"read, 2 alarms"_s},
        {"a web page", calendarSetting(server.url(u"/login"_s).toString()),
         u"not a calendar: text/html"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CheckAnswer answer = check(c.setting);
        if (c.summary.isEmpty()) {
            EXPECT_FALSE(answer.summary.startsWith(u"read"_s)) << answer.summary.toStdString();
            EXPECT_TRUE(answer.summary.contains(u"gone.ics"_s)) << answer.summary.toStdString();
        } else {
            EXPECT_EQ(answer.summary, c.summary);
        }
        EXPECT_TRUE(answer.certificate.isEmpty());
    }
    // The server was asked for each address once; nothing of the checks stays with the
    // program's own calendars.
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(made.isEmpty());
}

TEST_F(CalendarChecksTest, TheStateIsHowTheProgramsSourcesStand)
{
    const QString file = dir.filePath(u"work.ics"_s);
    ASSERT_TRUE(testutil::writeAll(file, twoEvents()));
    const QString folder = dir.filePath(u"synced"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testutil::writeAll(folder + u"/one.ics"_s, event("one", "20260305T090000")));
    ASSERT_TRUE(testutil::writeAll(folder + u"/two.ics"_s, event("two", "20260306T090000")));
    const QString calendarFile = dir.filePath(u"calendar.ics"_s);
    ASSERT_TRUE(testutil::writeAll(calendarFile, event("own", "20260302T090000")));

    const CalendarSetting local = calendarSetting(file);
    const CalendarSetting localFolder = calendarSetting(folder);
    const CalendarSetting missing = calendarSetting(dir.filePath(u"gone.ics"_s));
    const CalendarSetting feed = calendarSetting(u"https://cal.example.test/team.ics"_s);
    const CalendarSetting silent = calendarSetting(u"https://cal.example.test/silent.ics"_s);
    CalendarSetting server = calendarSetting(u"https://dav.example.test/"_s);
    server.collections = {u"https://dav.example.test/alice/work/"_s,
                          u"https://dav.example.test/alice/home/"_s};
    ASSERT_TRUE(sources.setCalendars({local, localFolder, missing, feed, silent, server}));
    ASSERT_EQ(made.size(), 4);
    ASSERT_TRUE(sources.load(calendarFile).ok());

    // The feed read once, then failing: its alarms stay.
    made[0]->give({event("feed", "20260307T090000")});
    made[0]->answer();
    made[0]->fail(feed.source + u": sign-in refused by cal.example.test"_s);
    made[0]->answer();
    made[2]->give({event("work", "20260308T090000")});
    made[2]->answer();
    made[3]->fail(
        u"https://dav.example.test/alice/home/: the calendar is not on the server (404)"_s);
    made[3]->answer();

    EXPECT_EQ(checks.stateOf(local), u"read, 2 alarms"_s);
    EXPECT_EQ(checks.stateOf(localFolder), u"read, 2 files, 2 alarms"_s);
    EXPECT_TRUE(checks.stateOf(missing).startsWith(u"failing: "_s))
        << checks.stateOf(missing).toStdString();
    EXPECT_EQ(checks.stateOf(feed), u"failing: sign-in refused by cal.example.test (using the "
                                    "alarms of the last good reading)"_s);
    EXPECT_EQ(checks.stateOf(silent), u"not read yet"_s);
    EXPECT_EQ(checks.stateOf(server),
              u"read 1 of 2 calendars, 1 alarm; failing: https://dav.example.test/alice/home/: "
              "the calendar is not on the server (404)"_s);
    // Saved but not yet taken up by the program.
    EXPECT_EQ(checks.stateOf(calendarSetting(dir.filePath(u"new.ics"_s))), u"not read yet"_s);

    made[3]->give({event("home", "20260309T090000")});
    made[3]->answer();
    EXPECT_EQ(checks.stateOf(server), u"read 2 calendars, 2 alarms"_s);
    // Failing without a good reading: no alarms of it are used.
    made[1]->fail(silent.source + u": timed out"_s);
    made[1]->answer();
    EXPECT_EQ(checks.stateOf(silent), u"failing: timed out"_s);

    // The hooks answer what this does, and nothing once it is gone.
    const CalendarHooks hooks = checks.hooks();
    EXPECT_EQ(hooks.stateOf(local), u"read, 2 alarms"_s);
}

TEST_F(CalendarChecksTest, TheHooksDoNothingOnceTheChecksAreGone)
{
    const QString file = dir.filePath(u"work.ics"_s);
    ASSERT_TRUE(testutil::writeAll(file, twoEvents()));
    auto own = std::make_unique<CalendarChecks>(clock, secrets, sources);
    const CalendarHooks hooks = own->hooks();
    QStringList answers;
    hooks.check(calendarSetting(file), std::nullopt,
                [&answers](const QString &s, const QString &) { answers << s; });
    EXPECT_EQ(answers, QStringList{u"read, 2 alarms"_s});
    // An address's answer that would come after the checks are gone never comes.
    secrets.passwords.insert(u"calendar:alice@127.0.0.1"_s, u"pw"_s);
    hooks.check(calendarSetting(u"https://127.0.0.1:1/x.ics"_s, u"alice"_s), std::nullopt,
                [&answers](const QString &s, const QString &) { answers << s; });
    own.reset();
    hooks.check(calendarSetting(file), std::nullopt,
                [&answers](const QString &s, const QString &) { answers << s; });
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(answers, QStringList{u"read, 2 alarms"_s});
}

} // namespace
