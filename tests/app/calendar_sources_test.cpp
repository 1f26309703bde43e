#include "app/alarm_clock.h"
#include "app/calendar_sources.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_remote_calendar.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// One event with one alarm 15 minutes before it, mailing attendee where one is given; floating
// times, so that local time does not matter.
QByteArray event(const char *uid, const char *summary, const char *start, const char *attendee = "")
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:";
    text += QByteArray(uid) + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" + start + "\r\n";
    if (*attendee) {
        text += QByteArray("BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT15M\r\nATTENDEE:mailto:")
                + attendee + "\r\nEND:VALARM\r\n";
    } else {
        text += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    }
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

const QByteArray kDentist = event("d@x.test", "Dentist", "20260310T140000");
const QByteArray kCall = event("c@x.test", "Call", "20260311T090000", "a@x.test");
const QByteArray kReview = event("r@x.test", "Review", "20260312T100000");
const QString kServer = u"https://cal.example.test/team.ics"_s;

// The tray's lines for the sources' problems, at any length.
QStringList problemLines(const CalendarSources &sources)
{
    QStringList lines;
    for (const TrayStatus::SourceProblem &problem : sources.problems())
        lines.append(TrayStatus::sourceLine(problem, std::numeric_limits<qsizetype>::max()));
    return lines;
}

CalendarSetting remoteSetting(const QString &source = kServer)
{
    CalendarSetting setting;
    setting.source = source;
    return setting;
}

class CalendarSourcesTest : public ::testing::Test
{
public:
    CalendarSourcesTest()
    {
        calendarFile = dir.filePath(u"calendar.ics"_s);
        EXPECT_TRUE(testutil::writeAll(calendarFile, kDentist));
    }

    QStringList alarmTexts() const
    {
        QStringList out;
        for (const AlarmEntry &entry : alarmClock.alarms())
            out.append(entry.toText());
        return out;
    }
    // The log's lines about the further calendars.
    QStringList calendarLines() const { return log.lines.filter(u"calendar "_s); }
    FakeRemoteCalendar &remote(qsizetype i = 0) { return *made.at(i); }

    QTemporaryDir dir;
    QString calendarFile;
    FakeClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0))};
    FakeAlertOpener alerts;
    AlarmClock alarmClock{
        clock, [](const AlarmEntry &, const QString &, std::function<void(MailDelivery)>) {},
        alerts, [] {}};
    RecordingLog log;
    FakeSecretStore secrets;
    QList<FakeRemoteCalendar *> made; // owned by sources
    QStringList passwordsGiven;
    CalendarSources sources{
        clock, alarmClock, log, secrets,
        [this](const CalendarSetting &setting, const QString &collection, const QString &password) {
            auto calendar = std::make_unique<FakeRemoteCalendar>(
                collection.isEmpty() ? setting.source : collection);
            made.append(calendar.get());
            passwordsGiven.append(password);
            return calendar;
        }};
};

// The calendar file, a local calendar and a remote one make one list; the remote one joins when
// it answers, and until then the others' alarms are the clock's at once. The dentist, in the
// file and on the server, is listed once.
TEST_F(CalendarSourcesTest, LocalAndRemoteAlarmsMakeOneList)
{
    const QString local = dir.filePath(u"local.ics"_s);
    ASSERT_TRUE(testutil::writeAll(local, kCall));
    CalendarSetting localSetting;
    localSetting.source = local;
    ASSERT_TRUE(sources.setCalendars({localSetting, remoteSetting()}));
    EXPECT_FALSE(sources.setCalendars({localSetting, remoteSetting()})) << "the same list";
    ASSERT_EQ(made.size(), 1);

    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(remote().refreshes, 1 + 1) << "once when made, once at the load";
    EXPECT_EQ(alarmTexts(),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s}));
    EXPECT_EQ(problemLines(sources), QStringList{kServer + u": not read yet"_s});

    remote().give({kDentist, kReview});
    remote().answer();
    EXPECT_EQ(alarmTexts(),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s,
                           u"Review¤¤¤20260312094500"_s}));
    QStringList origins;
    for (const AlarmEntry &entry : alarmClock.alarms())
        origins.append(entry.source);
    EXPECT_EQ(origins, (QStringList{calendarFile, local, kServer}));
    EXPECT_TRUE(sources.problems().isEmpty());
    ASSERT_EQ(sources.statuses().size(), 2);
    EXPECT_EQ(sources.statuses()[1].kind, CalendarSources::Status::Kind::Read);
    EXPECT_EQ(sources.statuses()[1].alarms, 1);

    // The reload from the menu asks the servers without waiting for their own interval.
    ASSERT_TRUE(sources.load(calendarFile, CalendarSources::Servers::AskNow).ok());
    EXPECT_EQ(remote().refreshes, 3);
    EXPECT_TRUE(remote().lastForced);
    // A change of a local file alone is no reason to ask the servers.
    ASSERT_TRUE(sources.load(calendarFile, CalendarSources::Servers::Leave).ok());
    EXPECT_EQ(remote().refreshes, 3);
}

// A remote calendar that fails keeps the alarms it gave last; why is logged once until it
// changes, and that it reads again once.
TEST_F(CalendarSourcesTest, AFailingRemoteKeepsItsAlarmsAndIsLoggedOnce)
{
    sources.setCalendars({remoteSetting()});
    remote().give({kReview});
    remote().answer();
    const QStringList withReview{u"Dentist¤¤¤20260310134500"_s, u"Review¤¤¤20260312094500"_s};
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(), withReview);

    remote().fail(u"cal.example.test: connection refused"_s);
    for (int i = 0; i < 3; ++i) {
        remote().answer();
        ASSERT_TRUE(sources.load(calendarFile).ok());
    }
    EXPECT_EQ(alarmTexts(), withReview);
    const QString refused = u"calendar "_s + kServer + u": cal.example.test: connection refused"_s;
    EXPECT_EQ(calendarLines(), QStringList{refused});
    EXPECT_EQ(problemLines(sources),
              QStringList{kServer + u" could not be read: cal.example.test: connection refused"_s});
    ASSERT_EQ(sources.statuses().size(), 1);
    EXPECT_TRUE(sources.statuses()[0].cached);

    remote().fail(u"cal.example.test: timed out"_s);
    remote().answer();
    remote().answer();
    remote().give({kReview});
    remote().answer();
    remote().answer();
    EXPECT_EQ(calendarLines(),
              (QStringList{refused, u"calendar "_s + kServer + u": cal.example.test: timed out"_s,
                           u"calendar "_s + kServer + u": read again"_s}));
}

// A remote calendar's failure that begins with its own address, as the real ones do, is told
// with the address once, and without a password written into it.
TEST_F(CalendarSourcesTest, AFailureNamingItsCalendarNamesItOnce)
{
    struct Row
    {
        QString source;
        QString failure;
        QString shown; // the calendar's name in the tray and the log
        QString reason;
    } rows[] = {
        {kServer, kServer + u": could not reach cal.example.test: Connection refused"_s, kServer,
         u"could not reach cal.example.test: Connection refused"_s},
        {u"https://bob:s3cret@cal.example.test/dav/"_s,
         u"https://bob:s3cret@cal.example.test/dav/: the server answered PROPFIND with 500"_s,
         u"https://bob@cal.example.test/dav/"_s, u"the server answered PROPFIND with 500"_s},
        // Another calendar's address at its head is part of the reason.
        {kServer, u"https://other.test/: gone"_s, kServer, u"https://other.test/: gone"_s},
    };
    for (const Row &row : rows) {
        log.lines.clear();
        sources.setCalendars({remoteSetting(row.source)});
        ASSERT_TRUE(sources.load(calendarFile).ok());
        made.last()->fail(row.failure);
        made.last()->answer();
        EXPECT_EQ(problemLines(sources),
                  QStringList{row.shown + u" could not be read: "_s + row.reason})
            << qPrintable(row.source);
        EXPECT_EQ(calendarLines(), QStringList{u"calendar "_s + row.shown + u": "_s + row.reason})
            << qPrintable(row.source);
        EXPECT_EQ(sources.statuses().value(0).reason, row.reason) << qPrintable(row.source);
    }
}

// What an unchanged generation gave is not read again: texts that changed under it are not
// seen until the generation changes, or until the horizon has moved on by more than an hour.
TEST_F(CalendarSourcesTest, AnUnchangedGenerationIsNotReadAgain)
{
    sources.setCalendars({remoteSetting()});
    ASSERT_TRUE(sources.load(calendarFile).ok());
    remote().give({kReview});
    remote().answer();
    const QStringList withReview{u"Dentist¤¤¤20260310134500"_s, u"Review¤¤¤20260312094500"_s};
    EXPECT_EQ(alarmTexts(), withReview);

    remote().replaceTextsKeepingGeneration({kCall});
    remote().answer();
    ASSERT_TRUE(sources.load(calendarFile).ok());
    clock.advanceSeconds(50 * 60);
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(), withReview);

    clock.advanceSeconds(20 * 60);
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s}));

    remote().give({kReview});
    remote().answer();
    EXPECT_EQ(alarmTexts(), withReview);
}

// A server that never answers delays nothing: the calendar file's alarms are the clock's at
// the load, and a snoozed alarm (perhaps of that server's event) is not dropped meanwhile.
TEST_F(CalendarSourcesTest, ARemoteThatNeverAnswersDelaysNothing)
{
    sources.setCalendars({remoteSetting()});
    AlarmEntry snoozed;
    snoozed.summary = u"Review"_s;
    snoozed.alarmTime = LocalWallTime::fromText(u"20260312094500"_s);
    alarmClock.setSnoozed({{snoozed, QDateTime(QDate(2026, 3, 1), QTime(12, 5))}});
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(), QStringList{u"Dentist¤¤¤20260310134500"_s});
    EXPECT_EQ(alarmClock.snoozed().size(), 1);
    // Once it has answered without the event, the snoozed alarm goes.
    remote().give({kCall});
    remote().answer();
    EXPECT_TRUE(alarmClock.snoozed().isEmpty());
}

// What each source's options make of its alarms; the dentist on the server is the file's too.
TEST_F(CalendarSourcesTest, OptionsOfASource)
{
    const QByteArray quiet = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:q@x.test\r\nSUMMARY:Quiet\r\n"
                             "DTSTART:20260313T080000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    struct Row
    {
        const char *name;
        CalendarSetting::Alarms alarms;
        bool sendMail;
        QStringList expected;
    } rows[] = {
        {"Own",
         CalendarSetting::Alarms::Own,
         true,
         {u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s}},
        {"None", CalendarSetting::Alarms::None, true, {u"Dentist¤¤¤20260310134500"_s}},
        {"NoMail",
         CalendarSetting::Alarms::Own,
         false,
         {u"Dentist¤¤¤20260310134500"_s, u"Call¤¤¤20260311084500"_s}},
    };
    for (const Row &row : rows) {
        CalendarSetting setting = remoteSetting(kServer + QString::fromLatin1(row.name));
        setting.alarms = row.alarms;
        setting.sendMail = row.sendMail;
        setting.defaultMinutes = 30;
        sources.setCalendars({setting});
        made.last()->give({kDentist, kCall, quiet});
        made.last()->answer();
        ASSERT_TRUE(sources.load(calendarFile).ok());
        EXPECT_EQ(alarmTexts(), row.expected) << row.name;
        EXPECT_EQ(sources.statuses().value(0).kind, CalendarSources::Status::Kind::Read)
            << row.name;
    }
}

// The password comes from the keyring, under the calendar server's account, before the remote
// calendar is made; a keyring that fails is told as the source's failure. One remote calendar
// is made for each collection chosen on a CalDAV server.
TEST_F(CalendarSourcesTest, PasswordsAndCollections)
{
    secrets.passwords.insert(u"calendar:bob@cal.example.test"_s, u"s3cret"_s);
    CalendarSetting dav = remoteSetting(u"https://Cal.Example.Test/dav/"_s);
    dav.userName = u"bob"_s;
    dav.collections = QStringList{u"https://cal.example.test/dav/bob/home/"_s,
                                  u"https://cal.example.test/dav/bob/work/"_s};
    sources.setCalendars({dav});
    EXPECT_TRUE(made.isEmpty()) << "not before the keyring answered";
    ASSERT_TRUE(sources.load(calendarFile).ok());
    ASSERT_TRUE(testutil::waitUntil([&] { return made.size() == 2; }));
    EXPECT_EQ(passwordsGiven, (QStringList{u"s3cret"_s, u"s3cret"_s}));
    EXPECT_EQ(remote(0).name(), dav.collections[0]);
    EXPECT_EQ(remote(1).name(), dav.collections[1]);
    EXPECT_EQ(remote(0).refreshes, 1);

    secrets.failReason = u"no keyring"_s;
    CalendarSetting other = remoteSetting();
    other.userName = u"bob"_s;
    sources.setCalendars({other});
    ASSERT_TRUE(testutil::waitUntil([&] { return !calendarLines().isEmpty(); }));
    EXPECT_EQ(made.size(), 2);
    EXPECT_EQ(calendarLines(),
              QStringList{u"calendar "_s + kServer
                          + u": its password could not be read from the keyring: no keyring"_s});
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(u"s3cret"_s));
}

// A local further calendar that cannot be read keeps its last alarms, logged as a remote one.
TEST_F(CalendarSourcesTest, AFailingLocalCalendarIsToldToo)
{
    const QString local = dir.filePath(u"local.ics"_s);
    ASSERT_TRUE(testutil::writeAll(local, kCall));
    CalendarSetting setting;
    setting.source = local;
    sources.setCalendars({setting});
    ASSERT_TRUE(sources.load(calendarFile).ok());
    ASSERT_TRUE(QFile::remove(local));
    ASSERT_TRUE(sources.load(calendarFile).ok());
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s}));
    ASSERT_EQ(calendarLines().size(), 1);
    EXPECT_TRUE(calendarLines()[0].startsWith(u"calendar "_s + local + u": cannot read "_s))
        << qPrintable(calendarLines()[0]);
}

// Writes bytes and gives the file a time of change that a rewrite can give it again, so that
// a rewrite of the same size leaves its stamp as it was.
bool writeStamped(const QString &path, const QByteArray &bytes)
{
    const QDateTime written(QDate(2026, 2, 1), QTime(10, 0), QTimeZone::utc());
    QFile file(path);
    return testutil::writeAll(path, bytes) && file.open(QIODevice::ReadWrite)
           && file.setFileTime(written, QFileDevice::FileModificationTime);
}

// The five-minute reload of files whose stamps stayed parses nothing: bytes changed behind a
// stamp that did not are not seen then, and are as soon as a change on disk was seen or the
// user reloads. An edit that changes the stamp is read at the next reload.
TEST_F(CalendarSourcesTest, UnchangedFilesAreNotParsedAgainAndEditsArePickedUp)
{
    const QString local = dir.filePath(u"local.ics"_s);
    ASSERT_TRUE(writeStamped(calendarFile, kDentist));
    ASSERT_TRUE(writeStamped(local, kCall));
    CalendarSetting setting;
    setting.source = local;
    sources.setCalendars({setting});
    const QStringList first{u"Dentist¤¤¤20260310134500"_s, u"Call¤¤a@x.test¤20260311084500"_s};
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(), first);

    QByteArray dentist = kDentist, call = kCall;
    ASSERT_TRUE(writeStamped(calendarFile, dentist.replace("Dentist", "Dentics")));
    ASSERT_TRUE(writeStamped(local, call.replace("SUMMARY:Call", "SUMMARY:Cell")));
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(), first) << "parsed although no stamp changed";
    const QStringList rewritten{u"Dentics¤¤¤20260310134500"_s, u"Cell¤¤a@x.test¤20260311084500"_s};
    for (const auto servers : {CalendarSources::Servers::Leave, CalendarSources::Servers::AskNow}) {
        ASSERT_TRUE(writeStamped(calendarFile, kDentist));
        ASSERT_TRUE(writeStamped(local, kCall));
        ASSERT_TRUE(sources.load(calendarFile).ok());
        ASSERT_TRUE(writeStamped(calendarFile, dentist));
        ASSERT_TRUE(writeStamped(local, call));
        ASSERT_TRUE(sources.load(calendarFile, servers).ok());
        EXPECT_EQ(alarmTexts(), rewritten) << int(servers);
    }

    ASSERT_TRUE(testutil::writeAll(calendarFile, kReview));
    ASSERT_TRUE(testutil::writeAll(local, kDentist));
    ASSERT_TRUE(sources.load(calendarFile).ok());
    EXPECT_EQ(alarmTexts(),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Review¤¤¤20260312094500"_s}));
    // The dentist now comes from the further calendar: the reload read both files anew.
    EXPECT_EQ(alarmClock.alarms().first().source, local);
}

// Reloads of an unchanged calendar of repeating events over two days give, each, the alarms a
// program started at that moment gives.
TEST_F(CalendarSourcesTest, ReloadsOfAnUnchangedFileGiveWhatAFreshReadGives)
{
    const QByteArray daily = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:s@x.test\r\n"
                             "SUMMARY:Standup\r\nDTSTART:20260220T090000\r\nRRULE:FREQ=DAILY\r\n"
                             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(testutil::writeAll(calendarFile, kDentist + daily));
    for (int step = 0; step < 16; ++step) {
        ASSERT_TRUE(sources.load(calendarFile).ok());
        AlarmClock freshClock{
            clock, [](const AlarmEntry &, const QString &, std::function<void(MailDelivery)>) {},
            alerts, [] {}};
        RecordingLog freshLog;
        CalendarSources fresh{clock, freshClock, freshLog, secrets, {}};
        ASSERT_TRUE(fresh.load(calendarFile).ok());
        ASSERT_EQ(alarmTexts().size(), freshClock.alarms().size()) << "step " << step;
        EXPECT_TRUE(alarmClock.alarms() == freshClock.alarms()) << "step " << step;
        clock.advanceSeconds(3 * 3600 + 7 * 60);
    }
}

} // namespace
