#include "calendar/civil_time.h"
#include "calendar/time_zones.h"
#include "tests/support/qt_printers.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using civil::secsOf;

// As Outlook writes its zones: a Windows name, rules from 1601 on.
constexpr const char *kOutlookBerlin = "BEGIN:VTIMEZONE\r\n"
                                       "TZID:W. Europe Standard Time\r\n"
                                       "BEGIN:STANDARD\r\n"
                                       "DTSTART:16010101T030000\r\n"
                                       "TZOFFSETFROM:+0200\r\n"
                                       "TZOFFSETTO:+0100\r\n"
                                       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\n"
                                       "END:STANDARD\r\n"
                                       "BEGIN:DAYLIGHT\r\n"
                                       "DTSTART:16010101T020000\r\n"
                                       "TZOFFSETFROM:+0100\r\n"
                                       "TZOFFSETTO:+0200\r\n"
                                       "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\n"
                                       "END:DAYLIGHT\r\n"
                                       "END:VTIMEZONE\r\n";

// An Outlook of before 2007 wrote New York's old rules (first Sunday of April to the last of
// October), with LF line ends and a folded line; the database has the rules of today.
constexpr const char *kOldOutlookNewYork = "BEGIN:VTIMEZONE\n"
                                           "TZID:Eastern Standard Time\n"
                                           "BEGIN:STANDARD\n"
                                           "DTSTART:16010101T020000\n"
                                           "TZOFFSETFROM:-0400\n"
                                           "TZOFFSETTO:-0500\n"
                                           "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;\n"
                                           " BYMONTH=10\n"
                                           "END:STANDARD\n"
                                           "BEGIN:DAYLIGHT\n"
                                           "DTSTART:16010101T020000\n"
                                           "TZOFFSETFROM:-0500\n"
                                           "TZOFFSETTO:-0400\n"
                                           "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=4\n"
                                           "END:DAYLIGHT\n"
                                           "END:VTIMEZONE\n";

// Offsets no database has.
constexpr const char *kCustomZone = "BEGIN:VTIMEZONE\r\n"
                                    "TZID:Custom Zone\r\n"
                                    "BEGIN:STANDARD\r\n"
                                    "DTSTART:19700101T000000\r\n"
                                    "TZOFFSETFROM:+0530\r\n"
                                    "TZOFFSETTO:+0530\r\n"
                                    "END:STANDARD\r\n"
                                    "END:VTIMEZONE\r\n";

// Summer time of an hour from +0530: the changes fall at half past a UTC hour (20:30 UTC on
// the Saturdays 28 March and 24 October 2026).
constexpr const char *kHalfHourZone = "BEGIN:VTIMEZONE\r\n"
                                      "TZID:Half Hour Zone\r\n"
                                      "BEGIN:STANDARD\r\n"
                                      "DTSTART:19701025T030000\r\n"
                                      "TZOFFSETFROM:+0630\r\n"
                                      "TZOFFSETTO:+0530\r\n"
                                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
                                      "END:STANDARD\r\n"
                                      "BEGIN:DAYLIGHT\r\n"
                                      "DTSTART:19700329T020000\r\n"
                                      "TZOFFSETFROM:+0530\r\n"
                                      "TZOFFSETTO:+0630\r\n"
                                      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                                      "END:DAYLIGHT\r\n"
                                      "END:VTIMEZONE\r\n";

QByteArray customZone(const char *tzid, const char *offset)
{
    return QByteArray("BEGIN:VTIMEZONE\r\nTZID:") + tzid
           + "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:" + offset
           + "\r\nTZOFFSETTO:" + offset + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
}

int databaseOffset(const char *ianaId, qint64 utc)
{
    return QTimeZone(ianaId).offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC));
}

const qint64 kWinter = secsOf(2026, 1, 15, 12);
const qint64 kSummer = secsOf(2026, 7, 1, 12);
// Between the second Sunday of March and the first of April, and between the last Sunday
// of October and the first of November: New York's rules of today and of before 2007 differ.
const qint64 kLateMarch = secsOf(2026, 3, 20, 12);
const qint64 kLateOctober = secsOf(2026, 10, 28, 12);

TEST(TimeZones, FindNamesZones)
{
    struct Row
    {
        const char16_t *tzid;
        std::optional<int> winter; // none: not found
        int summer = 0;
    } rows[] = {
        {u"UTC", 0, 0},
        {u"Europe/Berlin", 3600, 7200},
        {u"America/New_York", -18000, -14400},
        {u"Asia/Kolkata", 19800, 19800},
        // Aliases that Qt 6.4's list of names lacks.
        {u"US/Eastern", -18000, -14400},
        {u"Asia/Calcutta", 19800, 19800},
        // Names that Qt on Windows has only in an older spelling, or not at all.
        {u"Asia/Kathmandu", 20700, 20700},
        {u"Europe/Kyiv", 7200, 10800},
        {u"America/Argentina/Buenos_Aires", -10800, -10800},
        {u"Canada/Pacific", -28800, -25200},
        {u"GMT", 0, 0},
        {u"W. Europe Standard Time", 3600, 7200},
        {u"Eastern Standard Time", -18000, -14400},
        {u"India Standard Time", 19800, 19800},
        {u"AUS Eastern Standard Time", 39600, 36000},
        {u"/freeassociation.sourceforge.net/Europe/Berlin", 3600, 7200},
        {u"/freeassociation.sourceforge.net/Tzfile/Europe/Berlin", 3600, 7200},
        {u"/mozilla.org/20050126_1/America/New_York", -18000, -14400},
        {u"/softwarestudio.org/Olson_20011030_5/America/Argentina/Buenos_Aires", -10800, -10800},
        {u"/citadel.org/20190914_1/Asia/Tokyo", 32400, 32400},
        // Quotes the caller left on.
        {u"\"Europe/Berlin\"", 3600, 7200},
        {u"Mars/Olympus_Mons", std::nullopt},
        {u"Europe", std::nullopt},
        {u"Berlin", std::nullopt},
        {u"Not A Zone", std::nullopt},
        {u"/example.com/Berlin", std::nullopt},
        // A single name after a prefix is not taken ("Japan" is a database file too).
        {u"/example.com/Japan", std::nullopt},
        {u"EST5EDT,M3.2.0,M11.1.0", std::nullopt},
        {u"../../../etc/passwd", std::nullopt},
        {u"", std::nullopt},
        {u"\"\"", std::nullopt},
    };
    TimeZones zones;
    for (const Row &row : rows) {
        const QString tzid = QString::fromUtf16(row.tzid);
        const std::string name = tzid.toStdString();
        const TimeZoneRules *rules = zones.find(tzid);
        if (!row.winter) {
            EXPECT_EQ(rules, nullptr) << name;
            continue;
        }
        ASSERT_NE(rules, nullptr) << name;
        EXPECT_EQ(rules->offsetAtUtc(kWinter), *row.winter) << name;
        EXPECT_EQ(rules->offsetAtUtc(kSummer), row.summer) << name;
        EXPECT_EQ(zones.find(tzid), rules) << name << " asked again";
    }
    EXPECT_EQ(zones.find(u"W. Europe Standard Time"), zones.find(u"Europe/Berlin"))
        << "a Windows name and its IANA name share one zone";
}

// Where the system has the alias (Linux), this checks that the table names the same zone;
// where it lacks it (Windows), that the table's name is one the system has.
TEST(TimeZones, AliasesNameTheSameZoneAsTheirTarget)
{
    TimeZones zones;
    ASSERT_FALSE(TimeZones::aliases().empty());
    for (const TimeZones::Alias &alias : TimeZones::aliases()) {
        const QString name = QString::fromLatin1(alias.name.data(), qsizetype(alias.name.size()));
        const QString same =
            QString::fromLatin1(alias.sameZone.data(), qsizetype(alias.sameZone.size()));
        const TimeZoneRules *viaAlias = zones.find(name);
        const TimeZoneRules *target = zones.find(same);
        ASSERT_NE(viaAlias, nullptr) << alias.name;
        ASSERT_NE(target, nullptr) << alias.sameZone;
        for (const qint64 moment : {kWinter, kLateMarch, kSummer, kLateOctober})
            EXPECT_EQ(viaAlias->offsetAtUtc(moment), target->offsetAtUtc(moment))
                << alias.name << " and " << alias.sameZone << " at " << moment;
    }
}

TEST(TimeZones, UtcIsOffsetZero)
{
    const TimeZoneRules &utc = TimeZones::utc();
    for (const qint64 moment : {civil::kFirstSecs, qint64(0), kWinter, kSummer, civil::kEndSecs}) {
        EXPECT_EQ(utc.offsetAtUtc(moment), 0);
        EXPECT_EQ(utc.toUtc(moment), moment);
        EXPECT_EQ(utc.toWall(moment), moment);
    }
}

#ifdef Q_OS_UNIX
// Windows takes its zone from the system's settings, not from a POSIX rule in TZ.
class LocalTime : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = qgetenv("TZ"); }
    void TearDown() override
    {
        if (m_saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_saved);
        tzset();
    }

    static void useTz(const char *rule)
    {
        qputenv("TZ", rule);
        tzset();
    }

private:
    QByteArray m_saved;
};

TEST_F(LocalTime, FollowsAPosixRuleAndItsChange)
{
    // New York's rules of before 2007: summer time from the first Sunday of April (5 April
    // 2026) to the last of October (25 October).
    useTz("EST5EDT,M4.1.0,M10.5.0");
    {
        const TimeZones zones;
        const TimeZoneRules &local = TimeZones::local();
        EXPECT_EQ(local.offsetAtUtc(kWinter), -18000);
        EXPECT_EQ(local.offsetAtUtc(kLateMarch), -18000);
        EXPECT_EQ(local.offsetAtUtc(kSummer), -14400);
        EXPECT_EQ(local.offsetAtUtc(kLateOctober), -18000);
        // 02:30 on 5 April is skipped: read with standard time, 07:30 UTC.
        EXPECT_EQ(local.toUtc(secsOf(2026, 4, 5, 2, 30)), secsOf(2026, 4, 5, 7, 30));
        EXPECT_EQ(local.toWall(secsOf(2026, 7, 1, 16)), secsOf(2026, 7, 1, 12));
    }
    // The system's zone moves; the next TimeZones (the next load) sees it.
    useTz("CET-1CEST,M3.5.0,M10.5.0/3");
    const TimeZones zones;
    EXPECT_EQ(TimeZones::local().offsetAtUtc(kSummer), 7200);
    EXPECT_EQ(TimeZones::local().offsetAtUtc(kWinter), 3600);
}

// The files of one read (a folder's) all see one local time, even should the system's zone
// move meanwhile; the next read sees the move.
TEST_F(LocalTime, StaysWhileHeldForOneRead)
{
    useTz("UTC0");
    {
        const TimeZones::LocalTimeHeld held;
        EXPECT_EQ(TimeZones::local().offsetAtUtc(kSummer), 0);
        useTz("JST-9");
        const TimeZones nextFile;
        TimeZones::refreshLocal();
        EXPECT_EQ(TimeZones::local().offsetAtUtc(kSummer), 0);
    }
    const TimeZones nextRead;
    EXPECT_EQ(TimeZones::local().offsetAtUtc(kSummer), 9 * 3600);
}
#endif

TEST(TimeZones, DefinitionsAreReadAndTakePrecedence)
{
    TimeZones zones;
    const TimeZoneRules *databaseNewYork = zones.find(u"Eastern Standard Time");
    ASSERT_NE(databaseNewYork, nullptr);
    EXPECT_EQ(databaseNewYork->offsetAtUtc(kLateMarch), -14400);

    ASSERT_TRUE(zones.addDefinition(kOutlookBerlin));
    ASSERT_TRUE(zones.addDefinition(kOldOutlookNewYork));
    ASSERT_TRUE(zones.addDefinition(kCustomZone));

    const TimeZoneRules *newYork = zones.find(u"Eastern Standard Time");
    ASSERT_NE(newYork, nullptr);
    EXPECT_NE(newYork, databaseNewYork) << "the file's definition, not the database";
    EXPECT_EQ(newYork->offsetAtUtc(kWinter), -18000);
    EXPECT_EQ(newYork->offsetAtUtc(kLateMarch), -18000);
    EXPECT_EQ(newYork->offsetAtUtc(kSummer), -14400);
    EXPECT_EQ(newYork->offsetAtUtc(kLateOctober), -18000);

    const TimeZoneRules *custom = zones.find(u"Custom Zone");
    ASSERT_NE(custom, nullptr);
    for (const qint64 moment : {kWinter, kSummer, secsOf(1990, 7, 1), secsOf(2300, 7, 1)})
        EXPECT_EQ(custom->offsetAtUtc(moment), 19800);
    EXPECT_EQ(custom->toUtc(secsOf(2026, 3, 10, 9)), secsOf(2026, 3, 10, 3, 30));

    // The Outlook definition's changes, to the second: 01:00 UTC on 29 March and 25 October.
    const TimeZoneRules *berlin = zones.find(u"W. Europe Standard Time");
    ASSERT_NE(berlin, nullptr);
    EXPECT_EQ(berlin->offsetAtUtc(secsOf(2026, 3, 29, 0, 59, 59)), 3600);
    EXPECT_EQ(berlin->offsetAtUtc(secsOf(2026, 3, 29, 1)), 7200);
    EXPECT_EQ(berlin->offsetAtUtc(secsOf(2026, 10, 25, 0, 59, 59)), 7200);
    EXPECT_EQ(berlin->offsetAtUtc(secsOf(2026, 10, 25, 1)), 3600);
    // Far from the present the yearly rules still hold, as they do in the database.
    for (const qint64 moment : {secsOf(1990, 7, 1), secsOf(2100, 7, 1), secsOf(2700, 7, 1),
                                secsOf(9999, 7, 1), secsOf(9999, 1, 15)})
        EXPECT_EQ(berlin->offsetAtUtc(moment), databaseOffset("Europe/Berlin", moment))
            << civil::stamp(moment).toStdString();
}

TEST(TimeZones, DefinitionOfADatabaseNameWinsFromThenOn)
{
    TimeZones zones;
    const TimeZoneRules *before = zones.find(u"Europe/Berlin");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->offsetAtUtc(kSummer), 7200);
    ASSERT_TRUE(zones.addDefinition(customZone("Europe/Berlin", "+0530")));
    const TimeZoneRules *after = zones.find(u"Europe/Berlin");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->offsetAtUtc(kSummer), 19800);
}

TEST(TimeZones, ALaterDefinitionReplacesInPlace)
{
    TimeZones zones;
    ASSERT_TRUE(zones.addDefinition(customZone("Custom Zone", "+0530")));
    const TimeZoneRules *first = zones.find(u"Custom Zone");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->offsetAtUtc(kSummer), 19800);
    ASSERT_TRUE(zones.addDefinition(customZone("Custom Zone", "-0300")));
    EXPECT_EQ(zones.find(u"Custom Zone"), first) << "pointers handed out stay valid";
    EXPECT_EQ(first->offsetAtUtc(kSummer), -10800) << "nothing remembered of the first";
}

TEST(TimeZones, UnusableDefinitionsAreRefused)
{
    const QByteArray observance = "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                                  "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n";
    const auto vtimezone = [](const QByteArray &body) {
        return "BEGIN:VTIMEZONE\r\nTZID:Refused Zone\r\n" + body + "END:VTIMEZONE\r\n";
    };
    struct Row
    {
        const char *name;
        QByteArray text;
    } rows[] = {
        {"Empty", ""},
        {"NotICalendar", "this is no calendar"},
        {"AnEvent", "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20260310T090000\r\nEND:VEVENT\r\n"},
        {"NoTzid", "BEGIN:VTIMEZONE\r\n" + observance + "END:VTIMEZONE\r\n"},
        {"NoObservance", vtimezone("")},
        {"NoOffsetTo",
         vtimezone("BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\n"
                   "END:STANDARD\r\n")},
        // Changes every minute or every Monday would be expanded one by one from 1970.
        {"ChangesEveryMinute",
         vtimezone("BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\n"
                   "TZOFFSETTO:+0200\r\nRRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\n")},
        {"ChangesEveryMonday",
         vtimezone("BEGIN:STANDARD\r\nDTSTART:19700105T000000\r\nTZOFFSETFROM:+0100\r\n"
                   "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=MO\r\nEND:STANDARD\r\n")},
    };
    for (const Row &row : rows) {
        TimeZones zones;
        EXPECT_FALSE(zones.addDefinition(row.text)) << row.name;
        EXPECT_EQ(zones.find(u"Refused Zone"), nullptr) << row.name;
    }
    TimeZones zones;
    EXPECT_TRUE(zones.addDefinition(vtimezone(observance))) << "the same, usable";
    EXPECT_NE(zones.find(u"Refused Zone"), nullptr);
}

TEST(TimeZones, ToUtcReadsSkippedAndRepeatedReadings)
{
    TimeZones zones;
    ASSERT_TRUE(zones.addDefinition(kOutlookBerlin));
    ASSERT_TRUE(zones.addDefinition(kHalfHourZone));
    struct Row
    {
        const char16_t *tzid;
        qint64 wall;
        qint64 utc;
    } rows[] = {
        // Berlin goes from 02:00 to 03:00 on 29 March (01:00 UTC): 02:30 is skipped and read
        // with winter time.
        {u"Europe/Berlin", secsOf(2026, 3, 29, 1, 59, 59), secsOf(2026, 3, 29, 0, 59, 59)},
        {u"Europe/Berlin", secsOf(2026, 3, 29, 2, 30), secsOf(2026, 3, 29, 1, 30)},
        {u"Europe/Berlin", secsOf(2026, 3, 29, 3), secsOf(2026, 3, 29, 1)},
        // ... and from 03:00 back to 02:00 on 25 October: 02:30 comes twice, summer time's
        // is the first.
        {u"Europe/Berlin", secsOf(2026, 10, 25, 1, 59, 59), secsOf(2026, 10, 24, 23, 59, 59)},
        {u"Europe/Berlin", secsOf(2026, 10, 25, 2, 30), secsOf(2026, 10, 25, 0, 30)},
        {u"Europe/Berlin", secsOf(2026, 10, 25, 3), secsOf(2026, 10, 25, 2)},
        {u"Europe/Berlin", secsOf(2026, 7, 1, 9), secsOf(2026, 7, 1, 7)},
        // The same from Outlook's definition.
        {u"W. Europe Standard Time", secsOf(2026, 3, 29, 2, 30), secsOf(2026, 3, 29, 1, 30)},
        {u"W. Europe Standard Time", secsOf(2026, 10, 25, 2, 30), secsOf(2026, 10, 25, 0, 30)},
        // New York skips 02:00-03:00 on 8 March and repeats 01:00-02:00 on 1 November.
        {u"America/New_York", secsOf(2026, 3, 8, 2, 30), secsOf(2026, 3, 8, 7, 30)},
        {u"America/New_York", secsOf(2026, 11, 1, 1, 30), secsOf(2026, 11, 1, 5, 30)},
        {u"America/New_York", secsOf(2026, 11, 1, 2), secsOf(2026, 11, 1, 7)},
        // Lord Howe moves by half an hour: 01:30-02:00 twice on 5 April (+11 first, then
        // +10:30), 02:00-02:30 skipped on 4 October (read with +10:30).
        {u"Australia/Lord_Howe", secsOf(2026, 4, 5, 1, 45), secsOf(2026, 4, 4, 14, 45)},
        {u"Australia/Lord_Howe", secsOf(2026, 10, 4, 2, 15), secsOf(2026, 10, 3, 15, 45)},
        // +0530 to +0630 at 02:00 on 29 March; back at 03:00 on 25 October.
        {u"Half Hour Zone", secsOf(2026, 3, 29, 2, 30), secsOf(2026, 3, 28, 21)},
        {u"Half Hour Zone", secsOf(2026, 3, 29, 3, 30), secsOf(2026, 3, 28, 21)},
        {u"Half Hour Zone", secsOf(2026, 10, 25, 2, 30), secsOf(2026, 10, 24, 20)},
    };
    for (const Row &row : rows) {
        const TimeZoneRules *rules = zones.find(row.tzid);
        const std::string name =
            (QString::fromUtf16(row.tzid) + u' ' + civil::stamp(row.wall)).toStdString();
        ASSERT_NE(rules, nullptr) << name;
        EXPECT_EQ(civil::stamp(rules->toUtc(row.wall)), civil::stamp(row.utc)) << name;
    }
}

// Values far outside the years (a fuzzed duration added to a time) neither overflow nor come
// back inside.
TEST(TimeZones, ValuesFarOutsideTheYearsStayOutside)
{
    TimeZones zones;
    const TimeZoneRules *berlin = zones.find(u"Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    EXPECT_LT(berlin->toUtc(kMin), civil::kFirstSecs);
    EXPECT_LT(berlin->toWall(kMin), civil::kFirstSecs);
    EXPECT_GE(berlin->toUtc(kMax), civil::kEndSecs);
    EXPECT_GE(berlin->toWall(kMax), civil::kEndSecs);
    // Within the years' edges the offset is the database's (local mean time there).
    EXPECT_EQ(berlin->offsetAtUtc(civil::kFirstSecs),
              databaseOffset("Europe/Berlin", civil::kFirstSecs));
}

// The cache keeps one offset an hour; hours with a change inside must still answer to the
// second, and hours that share an entry (1024 hours apart) must not read each other's.
TEST(TimeZones, CacheStaysExactAcrossChanges)
{
    TimeZones zones;
    ASSERT_TRUE(zones.addDefinition(kHalfHourZone));
    struct Check
    {
        const TimeZoneRules *rules;
        qint64 moment;
        int offset;
    };
    std::vector<Check> checks;
    // Berlin changes on the hour; Lord Howe and St John's at half past a UTC hour.
    for (const char *id : {"Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns"}) {
        const TimeZoneRules *rules = zones.find(QString::fromLatin1(id));
        ASSERT_NE(rules, nullptr) << id;
        const QTimeZone reference(id);
        const auto changes =
            reference.transitions(QDateTime::fromSecsSinceEpoch(kWinter, Qt::UTC),
                                  QDateTime::fromSecsSinceEpoch(kWinter + 365 * 86400, Qt::UTC));
        ASSERT_EQ(changes.size(), 2) << id;
        for (const QTimeZone::OffsetData &change : changes) {
            const qint64 at = change.atUtc.toSecsSinceEpoch();
            for (const qint64 step :
                 {-7200, -3600, -1801, -1800, -1, 0, 1, 1799, 1800, 3600, 7200}) {
                for (const qint64 apart : {0, 1024 * 3600, -1024 * 3600}) {
                    const qint64 moment = at + step + apart;
                    checks.push_back({rules, moment, databaseOffset(id, moment)});
                }
            }
        }
    }
    // Half Hour Zone: +0530 until 20:30 UTC on 28 March, +0630 until 20:30 on 24 October.
    const TimeZoneRules *halfHour = zones.find(u"Half Hour Zone");
    ASSERT_NE(halfHour, nullptr);
    for (const qint64 change : {secsOf(2026, 3, 28, 20, 30), secsOf(2026, 10, 24, 20, 30)}) {
        const bool spring = change < kSummer;
        for (const qint64 step : {-3600, -1801, -1, 0, 1, 1799, 3600})
            checks.push_back({halfHour, change + step, (step < 0) == spring ? 19800 : 23400});
    }
    // Forward, backward and forward again, so each answer is asked both cold and cached.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < checks.size(); ++i) {
            const Check &check = checks[pass == 1 ? checks.size() - 1 - i : i];
            EXPECT_EQ(check.rules->offsetAtUtc(check.moment), check.offset)
                << civil::stamp(check.moment).toStdString() << " pass " << pass;
        }
    }
}

} // namespace
