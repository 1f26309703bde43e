#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"
#include "calendar/kept_calendar_read.h"
#include "tests/support/test_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Floating times and the legacy layout's local ones are read alike on any zone; the present
// is 2026-03-01 12:00.
const qint64 kPresent = civil::secsOf(2026, 3, 1, 12, 0, 0);
constexpr qint64 kDay = civil::kSecsPerDay;

// As the program makes it: keepFrom the clock's last check, a little before the present.
AlarmHorizon horizonAt(qint64 now, qint64 keepFrom)
{
    AlarmHorizon horizon;
    horizon.keepFrom = keepFrom;
    horizon.now = now;
    horizon.seriesUntil = std::max(now, keepFrom) + AlarmHorizon::kDefaultHorizonDays * kDay;
    return horizon;
}
AlarmHorizon horizonAt(qint64 now) { return horizonAt(now, now - 120); }

QByteArray stamp(qint64 secs)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc());
    return moment.toString(u"yyyyMMdd'T'hhmmss"_s).toLatin1();
}

QByteArray standardEvent(const QByteArray &uid, const QByteArray &summary, qint64 start,
                         const QByteArray &extra, const QByteArray &triggers)
{
    QByteArray event = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260201T100000Z\r\nSUMMARY:"
                       + summary + "\r\nDTSTART:" + stamp(start) + "\r\n" + extra;
    for (const QByteArray &trigger : triggers.split(' '))
        event += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:" + trigger + "\r\nEND:VALARM\r\n";
    return event + "END:VEVENT\r\n";
}

// civil's seconds read as if they were UTC's, for writing them as floating times.
qint64 epochOf(qint64 civilSecs) { return civilSecs - civil::secsOf(1970, 1, 1, 0, 0, 0); }

// A daily and a weekly series (with an override, an excluded date, two alarms, an absolute
// one), one with an end, one three times a day, and single events over three weeks around the
// present.
QByteArray standardCalendar()
{
    const auto at = [](int month, int day, int hour, int minute = 0) {
        return epochOf(civil::secsOf(2026, month, day, hour, minute, 0));
    };
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Kept//EN\r\n";
    text += standardEvent("standup", "Standup", at(2, 20, 9), "RRULE:FREQ=DAILY\r\n", "-PT15M");
    text += standardEvent("review", "Review", at(2, 23, 10),
                          "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\nEXDATE:20260309T100000\r\n",
                          "-PT15M -PT1H");
    text += standardEvent("review", "Review moved", at(3, 5, 15),
                          "RECURRENCE-ID:20260305T100000\r\n", "-PT30M");
    text += standardEvent("course", "Course", at(2, 26, 18), "RRULE:FREQ=DAILY;COUNT=9\r\n",
                          "-PT10M TRIGGER;VALUE=DATE-TIME:"
                          "20260304T070000Z");
    text += standardEvent("evening", "Evening", at(2, 27, 21, 30),
                          "RRULE:FREQ=DAILY;INTERVAL=2\r\n", "-PT5M");
    // Three a day: a day asleep misses several of one series.
    text += standardEvent("pills", "Pills", at(2, 25, 8), "RRULE:FREQ=DAILY;BYHOUR=8,14,20\r\n",
                          "-PT5M");
    for (int day = 0; day < 21; ++day) {
        const qint64 start = at(2, 22, 13) + day * kDay;
        text += standardEvent("single" + QByteArray::number(day),
                              "Meeting " + QByteArray::number(day), start, {}, "-PT20M");
    }
    return text + "END:VCALENDAR\r\n";
}

QByteArray legacyCalendar()
{
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    for (int day = 0; day < 21; ++day) {
        const qint64 start = epochOf(civil::secsOf(2026, 2, 22, 14, 0, 0)) + day * kDay;
        text += "BEGIN:VEVENT\r\nSUMMARY\r\n :Visit " + QByteArray::number(day)
                + "\r\nDTSTART\r\n :" + stamp(start)
                + "\r\nBEGIN:VALARM\r\nTRIGGER\r\n ;VALUE=DURATION\r\n :-PT15M\r\n"
                + "END:VALARM\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

QStringList texts(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms)
        out.append(entry.toText() + u" key "_s + entry.seriesKey);
    return out;
}

// A calendar file and a kept read of it that counts its parses.
struct Kept
{
    QTemporaryDir dir;
    QString path = dir.filePath(u"calendar.ics"_s);
    int parses = 0;
    KeptCalendarRead read{
        [this](QByteArrayView text, const AlarmHorizon &horizon, const ReadOptions &options) {
            ++parses;
            return CalendarReader::readAlarms(text, horizon, options);
        }};

    bool write(const QByteArray &bytes) { return testutil::writeAll(path, bytes); }
};

// The alarms a full read of the file gives at horizon, for comparing.
AlarmList fullRead(const QString &path, const AlarmHorizon &horizon,
                   const ReadOptions &options = {})
{
    const Outcome<CalendarReader::Alarms> read =
        CalendarReader::loadFile(path, horizon, true, options);
    EXPECT_TRUE(read.ok()) << qPrintable(read.reason());
    return read.ok() ? read->alarms : AlarmList();
}

TEST(KeptCalendarRead, FixturesGiveSeriesAndSingles)
{
    // The differential cases below mean something only if both kinds are there to compare.
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    const AlarmList standard = fullRead(kept.path, horizonAt(kPresent));
    const auto series = std::count_if(standard.cbegin(), standard.cend(),
                                      [](const AlarmEntry &e) { return !e.seriesKey.isEmpty(); });
    EXPECT_GE(series, 15);
    EXPECT_GE(standard.size() - series, 8);
    ASSERT_TRUE(kept.write(legacyCalendar()));
    // From the present (1 March) to the last (14 March): no horizon for series to cut.
    EXPECT_EQ(fullRead(kept.path, horizonAt(kPresent)).size(), 14);
}

// --- An unchanged file at a later horizon: what a full read gives then -------------------

enum class Layout
{
    Standard,
    Legacy
};

struct LaterCase
{
    const char *name;
    Layout layout;
    qint64 nowMoves;      // how far the present moves on
    qint64 keepFromMoves; // and keepFrom
    int parses;           // 1: the kept read served the second load
};

void PrintTo(const LaterCase &c, std::ostream *os) { *os << c.name; }

class KeptAtLaterHorizon : public ::testing::TestWithParam<LaterCase>
{};

TEST_P(KeptAtLaterHorizon, GivesWhatAFullReadGives)
{
    const LaterCase &c = GetParam();
    Kept kept;
    ASSERT_TRUE(kept.write(c.layout == Layout::Standard ? standardCalendar() : legacyCalendar()));
    const AlarmHorizon first = horizonAt(kPresent);
    const Outcome<CalendarReader::Alarms> read = kept.read.load(kept.path, first);
    ASSERT_TRUE(read.ok()) << qPrintable(read.reason());
    EXPECT_EQ(texts(read->alarms), texts(fullRead(kept.path, first)));

    const AlarmHorizon later = horizonAt(kPresent + c.nowMoves, first.keepFrom + c.keepFromMoves);
    const Outcome<CalendarReader::Alarms> again = kept.read.load(kept.path, later);
    ASSERT_TRUE(again.ok()) << qPrintable(again.reason());
    const AlarmList expected = fullRead(kept.path, later);
    EXPECT_EQ(texts(again->alarms), texts(expected));
    EXPECT_TRUE(again->alarms == expected) << "the same texts, another event time or UID";
    EXPECT_EQ(kept.parses, c.parses);
}

constexpr qint64 kHour = 3600;

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeptAtLaterHorizon,
    ::testing::Values(
        LaterCase{"StandardSameHorizon", Layout::Standard, 0, 0, 1},
        LaterCase{"StandardFiveMinutes", Layout::Standard, 300, 300, 1},
        LaterCase{"StandardSevenHours", Layout::Standard, 7 * kHour, 7 * kHour, 1},
        LaterCase{"StandardOneDay", Layout::Standard, kDay, kDay, 1},
        LaterCase{"StandardTwoDays", Layout::Standard, 2 * kDay, 2 * kDay, 2},
        LaterCase{"StandardEightDays", Layout::Standard, 8 * kDay, 8 * kDay, 2},
        // A suspended machine: keepFrom stays at its last check while the present moves on, so
        // a series' alarms missed meanwhile come down to its latest.
        LaterCase{"StandardDayAsleep", Layout::Standard, kDay, 0, 1},
        LaterCase{"StandardHalfDayAsleep", Layout::Standard, 12 * kHour, 0, 1},
        // Awake again at the very second of a series' alarm (Pills, 07:55): that one is to
        // come, not among the missed, of which only the latest (19:55) stays.
        LaterCase{"StandardAsleepUntilAnAlarm", Layout::Standard, 19 * kHour + 55 * 60, 0, 1},
        // A snooze reaches back before what was kept.
        LaterCase{"StandardKeepFromBack", Layout::Standard, 300, -kHour, 2},
        LaterCase{"StandardClockSetBack", Layout::Standard, -kHour, -kHour, 2},
        LaterCase{"LegacySameHorizon", Layout::Legacy, 0, 0, 1},
        LaterCase{"LegacyOneDay", Layout::Legacy, kDay, kDay, 1},
        LaterCase{"LegacyTwoDays", Layout::Legacy, 2 * kDay, 2 * kDay, 2},
        LaterCase{"LegacyEightDays", Layout::Legacy, 8 * kDay, 8 * kDay, 2},
        LaterCase{"LegacyKeepFromBack", Layout::Legacy, 300, -kHour, 2}),
    [](const ::testing::TestParamInfo<LaterCase> &row) { return std::string(row.param.name); });

// Reloads every three hours for three days: each gives what a full read gives, and the kept
// read pruned on the way still serves the next one. A full read once a day and a bit.
TEST(KeptCalendarRead, ReloadsOverDaysGiveFullReads)
{
    for (const QByteArray &text : {standardCalendar(), legacyCalendar()}) {
        Kept kept;
        ASSERT_TRUE(kept.write(text));
        for (qint64 moved = 0; moved <= 3 * kDay; moved += 3 * kHour) {
            const AlarmHorizon horizon = horizonAt(kPresent + moved);
            const Outcome<CalendarReader::Alarms> read = kept.read.load(kept.path, horizon);
            ASSERT_TRUE(read.ok()) << qPrintable(read.reason());
            const AlarmList expected = fullRead(kept.path, horizon);
            ASSERT_EQ(texts(read->alarms), texts(expected)) << "moved on " << moved << " s";
            ASSERT_TRUE(read->alarms == expected) << "moved on " << moved << " s";
        }
        // Read at 0, 27 and 54 hours: each serves the 24 hours after it.
        EXPECT_EQ(kept.parses, 3);
    }
}

// The clock set back while keepFrom stays a day behind (a machine that slept): alarms the read
// took for missed, and of which it kept only a series' latest, are to come again.
TEST(KeptCalendarRead, PresentSetBackIsReadAgain)
{
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    const AlarmHorizon first = horizonAt(kPresent, kPresent - kDay);
    ASSERT_TRUE(kept.read.load(kept.path, first).ok());
    const AlarmHorizon back = horizonAt(kPresent - 12 * kHour, first.keepFrom);
    const Outcome<CalendarReader::Alarms> again = kept.read.load(kept.path, back);
    ASSERT_TRUE(again.ok()) << qPrintable(again.reason());
    const AlarmList expected = fullRead(kept.path, back);
    ASSERT_NE(texts(expected), texts(fullRead(kept.path, first))) << "the case shows nothing";
    EXPECT_EQ(texts(again->alarms), texts(expected));
    EXPECT_EQ(kept.parses, 2);
}

// A load that keeps everything (no keepFrom) looks at no series at all; a later load with a
// keepFrom must not be served from it, or every repeating event's alarms would be missing.
TEST(KeptCalendarRead, ReadKeepingEverythingServesNoLoadWithAKeepFrom)
{
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    AlarmHorizon everything = horizonAt(kPresent);
    everything.keepFrom = std::numeric_limits<qint64>::min();
    const Outcome<CalendarReader::Alarms> read = kept.read.load(kept.path, everything);
    ASSERT_TRUE(read.ok()) << qPrintable(read.reason());
    EXPECT_EQ(texts(read->alarms), texts(fullRead(kept.path, everything)));

    const AlarmHorizon later = horizonAt(kPresent + 300);
    const Outcome<CalendarReader::Alarms> again = kept.read.load(kept.path, later);
    ASSERT_TRUE(again.ok()) << qPrintable(again.reason());
    EXPECT_EQ(texts(again->alarms), texts(fullRead(kept.path, later)));
    EXPECT_EQ(kept.parses, 2);
}

// --- What makes the file count as changed ---------------------------------------------

// Sets the file's time of change to a whole second that stays the same over a rewrite.
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(when, QFileDevice::FileModificationTime);
}

const QDateTime kWritten = QDateTime(QDate(2026, 2, 1), QTime(10, 0), QTimeZone::utc());

struct ChangeCase
{
    const char *name;
    // Changes the file (or the load) after the first load; returns false when it could not.
    std::function<bool(Kept &, ReadOptions &)> change;
    KeptCalendarRead::Compare compare;
    bool readAgain;
};

void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

class KeptAfterChange : public ::testing::TestWithParam<ChangeCase>
{};

// The same calendar with another summary of the same length.
QByteArray renamed() { return standardCalendar().replace("Meeting 7", "Meeting X"); }

TEST_P(KeptAfterChange, ReadsOnlyWhatChanged)
{
    const ChangeCase &c = GetParam();
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    ASSERT_TRUE(setModified(kept.path, kWritten));
    const AlarmHorizon horizon = horizonAt(kPresent);
    ReadOptions options;
    ASSERT_TRUE(kept.read.load(kept.path, horizon, c.compare, true, options).ok());
    ASSERT_EQ(kept.parses, 1);

    ASSERT_TRUE(c.change(kept, options));
    const Outcome<CalendarReader::Alarms> again =
        kept.read.load(kept.path, horizon, c.compare, true, options);
    ASSERT_TRUE(again.ok()) << qPrintable(again.reason());
    EXPECT_EQ(kept.parses, c.readAgain ? 2 : 1);
    // Whatever was read, the alarms are the file's as it stands (for the cases that read).
    if (c.readAgain) {
        EXPECT_EQ(texts(again->alarms), texts(fullRead(kept.path, horizon, options)));
    }
}

using Compare = KeptCalendarRead::Compare;

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptAfterChange,
    ::testing::Values(ChangeCase{"NothingByStamp", [](Kept &, ReadOptions &) { return true; },
                                 Compare::Stamp, false},
                      ChangeCase{"NothingByContent", [](Kept &, ReadOptions &) { return true; },
                                 Compare::Content, false},
                      // Rewritten with the same bytes: a new time of change.
                      ChangeCase{"Touched",
                                 [](Kept &k, ReadOptions &) {
                                     return setModified(k.path, kWritten.addMSecs(1));
                                 },
                                 Compare::Stamp, true},
                      ChangeCase{"Grown",
                                 [](Kept &k, ReadOptions &) {
                                     const bool written = k.write(standardCalendar() + "\r\n");
                                     return written && setModified(k.path, kWritten);
                                 },
                                 Compare::Stamp, true},
                      // Same size, same time: only the bytes tell, when they are compared.
                      ChangeCase{"SameSizeSameTimeRewrite",
                                 [](Kept &k, ReadOptions &) {
                                     return k.write(renamed()) && setModified(k.path, kWritten);
                                 },
                                 Compare::Content, true},
                      // Another file of the same size and time renamed over the calendar.
                      ChangeCase{"RenamedOver",
                                 [](Kept &k, ReadOptions &) {
                                     const QString other = k.dir.filePath(u"other.ics"_s);
                                     return testutil::writeAll(other, renamed())
                                            && setModified(other, kWritten) && QFile::remove(k.path)
                                            && QFile::rename(other, k.path);
                                 },
                                 Compare::Stamp, true},
                      ChangeCase{"OtherOptions",
                                 [](Kept &, ReadOptions &options) {
                                     options.defaultAlarmMinutes = 10;
                                     return true;
                                 },
                                 Compare::Stamp, true}),
    [](const ::testing::TestParamInfo<ChangeCase> &row) { return std::string(row.param.name); });

TEST(KeptCalendarRead, RenamedOverIsSeenWithoutReadingTheBytes)
{
    // The one case above that a same-size, same-time file makes: the identity alone tells.
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    ASSERT_TRUE(setModified(kept.path, kWritten));
    const std::optional<CalendarFile::Stamp> before = CalendarFile::stamp(kept.path);
    const QString other = kept.dir.filePath(u"other.ics"_s);
    ASSERT_TRUE(testutil::writeAll(other, renamed()));
    ASSERT_TRUE(setModified(other, kWritten));
    ASSERT_TRUE(QFile::remove(kept.path));
    ASSERT_TRUE(QFile::rename(other, kept.path));
    const std::optional<CalendarFile::Stamp> after = CalendarFile::stamp(kept.path);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->size, after->size);
    EXPECT_EQ(before->modifiedNs, after->modifiedNs);
    EXPECT_NE(before->id, after->id);
}

TEST(KeptCalendarRead, StampIsOfTheFileToTheNanosecond)
{
    Kept kept;
    ASSERT_TRUE(kept.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    ASSERT_TRUE(setModified(kept.path, kWritten.addMSecs(250)));
    const std::optional<CalendarFile::Stamp> stamp = CalendarFile::stamp(kept.path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 32);
    EXPECT_EQ(stamp->modifiedNs, kWritten.toMSecsSinceEpoch() * 1000000 + 250000000);
    EXPECT_FALSE(CalendarFile::stamp(kept.dir.path())) << "a folder";
    EXPECT_FALSE(CalendarFile::stamp(kept.dir.filePath(u"missing.ics"_s)));
    // A read gives the stamp of what it read.
    const Outcome<CalendarFile::Contents> read = CalendarFile::read(kept.path, false);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->stamp == stamp);
}

// A time of change is the file's to set, as far ahead as the file system takes (ext4 and NTFS
// go past 2262, where nanoseconds since 1970 leave 64 bits): its stamp is still made without
// overflow, and still tells one time from the next.
TEST(KeptCalendarRead, StampOfAFarOffTimeOfChange)
{
    Kept kept;
    ASSERT_TRUE(kept.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    const QDateTime farOff(QDate(2300, 1, 1), QTime(0, 0), QTimeZone::utc());
    ASSERT_TRUE(setModified(kept.path, farOff));
    const std::optional<CalendarFile::Stamp> first = CalendarFile::stamp(kept.path);
    if (!first || QFileInfo(kept.path).lastModified().toUTC() != farOff)
        GTEST_SKIP() << "the file system does not keep a time that far ahead";
    const Outcome<CalendarFile::Contents> read = CalendarFile::read(kept.path, false);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->stamp == first);
    ASSERT_TRUE(setModified(kept.path, farOff.addMSecs(1)));
    const std::optional<CalendarFile::Stamp> next = CalendarFile::stamp(kept.path);
    ASSERT_TRUE(next);
    EXPECT_FALSE(*next == *first);
}

// Times in UTC read on the system's zone: a new zone is a new read.
TEST(KeptCalendarRead, AnotherSystemZoneIsReadAgain)
{
#if defined(Q_OS_WIN)
    GTEST_SKIP() << "Windows takes its zone from its settings, not from TZ";
#endif
    const QByteArray zoneBefore = qgetenv("TZ");
    const auto setZone = [](const QByteArray &zone) {
        qputenv("TZ", zone);
        tzset();
    };
    Kept kept;
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                      + standardEvent("utc", "In UTC", 0, {}, "-PT15M") + "END:VCALENDAR\r\n";
    ASSERT_TRUE(kept.write(text.replace("19700101T000000", "20260305T120000Z")));
    const AlarmHorizon horizon = horizonAt(kPresent);
    setZone("UTC0");
    const Outcome<CalendarReader::Alarms> inUtc = kept.read.load(kept.path, horizon);
    setZone("EST5");
    const Outcome<CalendarReader::Alarms> inNewYork = kept.read.load(kept.path, horizon);
    const AlarmList expected = fullRead(kept.path, horizon);
    setZone(zoneBefore);
    ASSERT_TRUE(inUtc.ok() && inNewYork.ok());
    ASSERT_EQ(inUtc->alarms.size(), 1);
    EXPECT_EQ(inUtc->alarms[0].alarmTime, LocalWallTime::fromText(u"20260305114500"));
    EXPECT_EQ(texts(inNewYork->alarms), texts(expected));
    EXPECT_EQ(expected.value(0).alarmTime, LocalWallTime::fromText(u"20260305064500"));
    EXPECT_EQ(kept.parses, 2);
}

// A file that goes missing or cannot be read fails as a full read does, and is read fully once
// it is back.
TEST(KeptCalendarRead, FailuresAreAFullReadsAndForgetTheKeptRead)
{
    Kept kept;
    ASSERT_TRUE(kept.write(standardCalendar()));
    const AlarmHorizon horizon = horizonAt(kPresent);
    ASSERT_TRUE(kept.read.load(kept.path, horizon).ok());

    ASSERT_TRUE(QFile::remove(kept.path));
    ASSERT_TRUE(QDir().mkdir(kept.path));
    const Outcome<CalendarReader::Alarms> folder = kept.read.load(kept.path, horizon);
    const Outcome<CalendarReader::Alarms> full = CalendarReader::loadFile(kept.path, horizon);
    ASSERT_FALSE(folder.ok());
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(folder.reason(), full.reason());

    ASSERT_TRUE(QDir().rmdir(kept.path));
    const Outcome<CalendarReader::Alarms> missing =
        kept.read.load(kept.path, horizon, Compare::Stamp, false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.reason(), CalendarReader::loadFile(kept.path, horizon, false).reason());

    // Gone for a moment and back as it was (renamed away and back): read again all the same,
    // as nothing of a file that failed is kept.
    const QString away = kept.dir.filePath(u"away.ics"_s);
    ASSERT_TRUE(kept.write(standardCalendar()));
    ASSERT_TRUE(kept.read.load(kept.path, horizon).ok());
    const int beforeAway = kept.parses;
    ASSERT_TRUE(QFile::rename(kept.path, away));
    ASSERT_FALSE(kept.read.load(kept.path, horizon, Compare::Stamp, false).ok());
    ASSERT_TRUE(QFile::rename(away, kept.path));
    ASSERT_TRUE(kept.read.load(kept.path, horizon).ok());
    EXPECT_EQ(kept.parses, beforeAway + 1);
    ASSERT_TRUE(QFile::remove(kept.path));

    // Made when missing, as the program's file is: empty, and read again next time.
    const Outcome<CalendarReader::Alarms> created = kept.read.load(kept.path, horizon);
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(created->fileCreated);
    EXPECT_TRUE(created->alarms.isEmpty());
    ASSERT_TRUE(kept.write(standardCalendar()));
    const int before = kept.parses;
    const Outcome<CalendarReader::Alarms> back = kept.read.load(kept.path, horizon);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(kept.parses, before + 1);
    EXPECT_FALSE(back->fileCreated);
    EXPECT_EQ(texts(back->alarms), texts(fullRead(kept.path, horizon)));
}

} // namespace
