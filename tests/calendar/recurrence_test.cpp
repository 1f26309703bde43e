#include "calendar/civil_time.h"
#include "calendar/recurrence.h"
#include "calendar/time_zones.h"
#include "tests/support/qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using civil::secsOf;

QStringList stamps(const std::vector<qint64> &readings)
{
    QStringList out;
    for (const qint64 reading : readings)
        out << civil::stamp(reading);
    return out;
}

qint64 lastSecondOf(qint64 year, int month, int day)
{
    return secsOf(year, month, day, 23, 59, 59);
}

const TimeZoneRules *const kUtc = &TimeZones::utc();

Recurrence series(qint64 start, const char *rule, const TimeZoneRules *zone = kUtc)
{
    Recurrence recurrence;
    recurrence.start = start;
    recurrence.rule = rule;
    recurrence.zone = zone;
    return recurrence;
}

Recurrence allDay(qint64 start, const char *rule)
{
    Recurrence recurrence = series(start, rule);
    recurrence.startIsDate = true;
    return recurrence;
}

Recurrence withDates(Recurrence recurrence, std::vector<qint64> dates,
                     std::vector<qint64> exdates = {}, std::vector<qint64> exdateDays = {})
{
    recurrence.dates = std::move(dates);
    recurrence.exdates = std::move(exdates);
    recurrence.exdateDays = std::move(exdateDays);
    return recurrence;
}

struct Row
{
    const char *name;
    Recurrence recurrence;
    qint64 from;
    qint64 to;
    std::vector<qint64> starts;
    bool ended = false;
};

void expectRows(const std::vector<Row> &rows)
{
    for (const Row &row : rows) {
        const Recurrence::Expansion got = row.recurrence.expand(row.from, row.to);
        EXPECT_EQ(got.error, QString()) << row.name;
        EXPECT_EQ(stamps(got.starts), stamps(row.starts)) << row.name;
        EXPECT_EQ(got.ended, row.ended) << row.name;
    }
}

TEST(Recurrence, ExpandsEachFrequency)
{
    expectRows({
        {"Daily",
         series(secsOf(2026, 3, 2, 9), "FREQ=DAILY"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 13),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 11, 9), secsOf(2026, 3, 12, 9),
          secsOf(2026, 3, 13, 9)}},
        // 1, 4, 7, 10, 13, 16 March: 7, 10 and 13 within.
        {"DailyEveryThirdDay",
         series(secsOf(2026, 3, 1, 9), "FREQ=DAILY;INTERVAL=3"),
         secsOf(2026, 3, 5),
         lastSecondOf(2026, 3, 15),
         {secsOf(2026, 3, 7, 9), secsOf(2026, 3, 10, 9), secsOf(2026, 3, 13, 9)}},
        // 2 March 2026 is a Monday.
        {"WeeklyOnThreeDays",
         series(secsOf(2026, 3, 2, 18), "FREQ=WEEKLY;BYDAY=MO,WE,FR"),
         secsOf(2026, 3, 4),
         lastSecondOf(2026, 3, 11),
         {secsOf(2026, 3, 4, 18), secsOf(2026, 3, 6, 18), secsOf(2026, 3, 9, 18),
          secsOf(2026, 3, 11, 18)}},
        // Fridays of February: 6 13 20 27; March: 6 13 20 27; April (1st a Wednesday):
        // 3 10 17 24; May (1st a Friday): 1 8 15 22 29.
        {"MonthlyLastFriday",
         series(secsOf(2026, 1, 30, 17), "FREQ=MONTHLY;BYDAY=-1FR"),
         secsOf(2026, 2, 1),
         lastSecondOf(2026, 5, 31),
         {secsOf(2026, 2, 27, 17), secsOf(2026, 3, 27, 17), secsOf(2026, 4, 24, 17),
          secsOf(2026, 5, 29, 17)}},
        // Mondays of February and March: 2 9; of April: 6 13.
        {"MonthlySecondMonday",
         series(secsOf(2026, 1, 12, 10), "FREQ=MONTHLY;BYDAY=2MO"),
         secsOf(2026, 2, 1),
         lastSecondOf(2026, 4, 30),
         {secsOf(2026, 2, 9, 10), secsOf(2026, 3, 9, 10), secsOf(2026, 4, 13, 10)}},
        // The 15th and the last day: February has 28 days in 2026, April 30.
        {"MonthlyByMonthDayFromEnd",
         series(secsOf(2026, 1, 15, 8), "FREQ=MONTHLY;BYMONTHDAY=15,-1"),
         secsOf(2026, 2, 1),
         lastSecondOf(2026, 4, 30),
         {secsOf(2026, 2, 15, 8), secsOf(2026, 2, 28, 8), secsOf(2026, 3, 15, 8),
          secsOf(2026, 3, 31, 8), secsOf(2026, 4, 15, 8), secsOf(2026, 4, 30, 8)}},
        // Months without a 31st have no occurrence.
        {"MonthlyOnThe31st",
         series(secsOf(2026, 1, 31, 8), "FREQ=MONTHLY;BYMONTHDAY=31"),
         secsOf(2026, 2, 1),
         lastSecondOf(2026, 5, 31),
         {secsOf(2026, 3, 31, 8), secsOf(2026, 5, 31, 8)}},
        // BYMONTH narrows a MONTHLY rule: the 10th of February and May only.
        {"MonthlyInTwoMonths",
         series(secsOf(2020, 2, 10, 9), "FREQ=MONTHLY;BYMONTH=2,5;BYMONTHDAY=10"),
         secsOf(2026, 1, 1),
         secsOf(2027, 6, 1),
         {secsOf(2026, 2, 10, 9), secsOf(2026, 5, 10, 9), secsOf(2027, 2, 10, 9),
          secsOf(2027, 5, 10, 9)}},
        // The last weekday: 27 Feb is a Friday; 31 Mar a Tuesday; 30 Apr a Thursday;
        // 31 May is a Sunday and 30 May a Saturday, so 29 May.
        {"MonthlyLastWeekdayBySetPos",
         series(secsOf(2026, 1, 30, 17), "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"),
         secsOf(2026, 2, 1),
         lastSecondOf(2026, 5, 31),
         {secsOf(2026, 2, 27, 17), secsOf(2026, 3, 31, 17), secsOf(2026, 4, 30, 17),
          secsOf(2026, 5, 29, 17)}},
        // Last Sundays of March: 31 (2024), 30 (2025), 29 (2026), 28 (2027).
        {"YearlyLastSundayOfMarch",
         series(secsOf(2005, 3, 27, 1), "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"),
         secsOf(2024, 1, 1),
         lastSecondOf(2027, 12, 31),
         {secsOf(2024, 3, 31, 1), secsOf(2025, 3, 30, 1), secsOf(2026, 3, 29, 1),
          secsOf(2027, 3, 28, 1)}},
        // A 29 February start comes back in leap years only.
        {"YearlyOnLeapDay",
         series(secsOf(2024, 2, 29, 8), "FREQ=YEARLY"),
         secsOf(2025, 1, 1),
         lastSecondOf(2032, 12, 31),
         {secsOf(2028, 2, 29, 8), secsOf(2032, 2, 29, 8)}},
        // The first and last day of each year.
        {"YearlyByYearDay",
         series(secsOf(2005, 1, 1, 12), "FREQ=YEARLY;BYYEARDAY=1,-1"),
         secsOf(2026, 1, 1),
         lastSecondOf(2027, 12, 31),
         {secsOf(2026, 1, 1, 12), secsOf(2026, 12, 31, 12), secsOf(2027, 1, 1, 12),
          secsOf(2027, 12, 31, 12)}},
        // Every other year from 2006: 2026 and 2028. The second Monday of January and July
        // together is the second Monday of January: 12 Jan 2026, 10 Jan 2028.
        {"YearlyBySetPosOverTwoMonths",
         series(secsOf(2006, 1, 9, 9), "FREQ=YEARLY;INTERVAL=2;BYMONTH=1,7;BYDAY=MO;BYSETPOS=2"),
         secsOf(2026, 1, 1),
         lastSecondOf(2028, 12, 31),
         {secsOf(2026, 1, 12, 9), secsOf(2028, 1, 10, 9)}},
        // 10 March 00:00 is 206.5 hours after the start; the next multiple of 5 is 210 hours:
        // 10 March 03:30, then every five hours.
        {"HourlyEveryFiveHours",
         series(secsOf(2026, 3, 1, 9, 30), "FREQ=HOURLY;INTERVAL=5"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 10),
         {secsOf(2026, 3, 10, 3, 30), secsOf(2026, 3, 10, 8, 30), secsOf(2026, 3, 10, 13, 30),
          secsOf(2026, 3, 10, 18, 30), secsOf(2026, 3, 10, 23, 30)}},
        // Mondays at 9 and 17 (BYHOUR and BYDAY narrow an HOURLY rule); 2, 9, 16 March.
        {"HourlyOnMondayHours",
         series(secsOf(2005, 1, 3, 9), "FREQ=HOURLY;BYHOUR=9,17;BYDAY=MO"),
         secsOf(2026, 3, 1),
         secsOf(2026, 3, 17),
         {secsOf(2026, 3, 2, 9), secsOf(2026, 3, 2, 17), secsOf(2026, 3, 9, 9),
          secsOf(2026, 3, 9, 17), secsOf(2026, 3, 16, 9), secsOf(2026, 3, 16, 17)}},
        // 24 hours are 16 steps of 90 minutes, so each day repeats 09:00, 10:30, 12:00 ...;
        // BYHOUR keeps those in hours 9 to 11.
        {"MinutelyEveryNinetyMinutes",
         series(secsOf(2026, 3, 9, 9), "FREQ=MINUTELY;INTERVAL=90;BYHOUR=9,10,11"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 10),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 10, 10, 30)}},
        // 08:59:40 + 20 s steps; minute 0 only.
        {"SecondlyInMinuteZero",
         series(secsOf(2026, 3, 10, 8, 59, 40), "FREQ=SECONDLY;INTERVAL=20;BYMINUTE=0"),
         secsOf(2026, 3, 10, 9),
         secsOf(2026, 3, 10, 9, 1, 59),
         {secsOf(2026, 3, 10, 9, 0, 0), secsOf(2026, 3, 10, 9, 0, 20),
          secsOf(2026, 3, 10, 9, 0, 40)}},
    });
}

// The example of RFC 5545: WKST decides which Sunday shares a fortnight with which Tuesday.
TEST(Recurrence, WeekStartShapesAFortnightlyRule)
{
    const qint64 start = secsOf(1997, 8, 5, 9); // a Tuesday
    expectRows({
        // Weeks from Monday: 5+10, 19+24 August.
        {"MondayWeeksCounted",
         series(start, "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO"),
         secsOf(1997, 8, 1),
         lastSecondOf(1997, 9, 30),
         {secsOf(1997, 8, 5, 9), secsOf(1997, 8, 10, 9), secsOf(1997, 8, 19, 9),
          secsOf(1997, 8, 24, 9)}},
        // Weeks from Sunday: 5, 17+19, 31 August.
        {"SundayWeeksCounted",
         series(start, "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU"),
         secsOf(1997, 8, 1),
         lastSecondOf(1997, 9, 30),
         {secsOf(1997, 8, 5, 9), secsOf(1997, 8, 17, 9), secsOf(1997, 8, 19, 9),
          secsOf(1997, 8, 31, 9)}},
        // Without COUNT, expanded later: the fortnights go on from there in step.
        // From Monday: 1-7 Sep (2, 7), 15-21 (16, 21), 29 Sep-5 Oct (30).
        {"MondayWeeksLater",
         series(start, "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=MO"),
         secsOf(1997, 9, 1),
         lastSecondOf(1997, 9, 30),
         {secsOf(1997, 9, 2, 9), secsOf(1997, 9, 7, 9), secsOf(1997, 9, 16, 9),
          secsOf(1997, 9, 21, 9), secsOf(1997, 9, 30, 9)}},
        // From Sunday: 31 Aug-6 Sep (2), 14-20 (14, 16), 28 Sep-4 Oct (28, 30).
        {"SundayWeeksLater",
         series(start, "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU"),
         secsOf(1997, 9, 1),
         lastSecondOf(1997, 9, 30),
         {secsOf(1997, 9, 2, 9), secsOf(1997, 9, 14, 9), secsOf(1997, 9, 16, 9),
          secsOf(1997, 9, 28, 9), secsOf(1997, 9, 30, 9)}},
    });
}

// Series begun long ago, expanded near the present: the walk starts near the range and must
// keep the series' step.
TEST(Recurrence, OldSeriesKeepTheirStep)
{
    expectRows({
        {"DailySince2005",
         series(secsOf(2005, 3, 1, 7, 15), "FREQ=DAILY"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 16),
         {secsOf(2026, 3, 10, 7, 15), secsOf(2026, 3, 11, 7, 15), secsOf(2026, 3, 12, 7, 15),
          secsOf(2026, 3, 13, 7, 15), secsOf(2026, 3, 14, 7, 15), secsOf(2026, 3, 15, 7, 15),
          secsOf(2026, 3, 16, 7, 15)}},
        // 1 Mar 2005 to 11 Mar 2026 is 7680 days = 3 * 2560.
        {"EveryThirdDaySince2005",
         series(secsOf(2005, 3, 1, 7, 15), "FREQ=DAILY;INTERVAL=3"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 20),
         {secsOf(2026, 3, 11, 7, 15), secsOf(2026, 3, 14, 7, 15), secsOf(2026, 3, 17, 7, 15),
          secsOf(2026, 3, 20, 7, 15)}},
        // 3 Jan 2005 to 2 Mar 2026 is 7728 days = 552 fortnights.
        {"FortnightlySince2005",
         series(secsOf(2005, 1, 3, 8), "FREQ=WEEKLY;INTERVAL=2"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 2, 8), secsOf(2026, 3, 16, 8), secsOf(2026, 3, 30, 8)}},
        // 1 Mar 2005 00:30 to 10 Mar 2026 00:30 is 7679 days = 184296 hours = 7 * 26328.
        {"EverySeventhHourSince2005",
         series(secsOf(2005, 3, 1, 0, 30), "FREQ=HOURLY;INTERVAL=7"),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 10),
         {secsOf(2026, 3, 10, 0, 30), secsOf(2026, 3, 10, 7, 30), secsOf(2026, 3, 10, 14, 30),
          secsOf(2026, 3, 10, 21, 30)}},
        // January 2005 + 5k months: k = 51 is April 2026 (255 months), k = 52 September.
        {"EveryFifthMonthSince2005",
         series(secsOf(2005, 1, 31, 8), "FREQ=MONTHLY;INTERVAL=5;BYMONTHDAY=-1"),
         secsOf(2026, 1, 1),
         lastSecondOf(2026, 12, 31),
         {secsOf(2026, 4, 30, 8), secsOf(2026, 9, 30, 8)}},
        // Quarters from January 2005: January, April, July, October; first and last
        // weekdays. 1 Jan 2026 is a Thursday, 31 Jan a Saturday.
        {"QuarterlyFirstAndLastWeekdaySince2005",
         series(secsOf(2005, 1, 3, 9),
                "FREQ=MONTHLY;INTERVAL=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1"),
         secsOf(2026, 1, 1),
         lastSecondOf(2026, 12, 31),
         {secsOf(2026, 1, 1, 9), secsOf(2026, 1, 30, 9), secsOf(2026, 4, 1, 9),
          secsOf(2026, 4, 30, 9), secsOf(2026, 7, 1, 9), secsOf(2026, 7, 31, 9),
          secsOf(2026, 10, 1, 9), secsOf(2026, 10, 30, 9)}},
    });
}

TEST(Recurrence, CountAndUntilEndTheSeries)
{
    TimeZones zones;
    const TimeZoneRules *berlin = zones.find(u"Europe/Berlin");
    ASSERT_NE(berlin, nullptr);
    expectRows({
        {"CountWithin",
         series(secsOf(2026, 3, 1, 9), "FREQ=DAILY;COUNT=5"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 1, 9), secsOf(2026, 3, 2, 9), secsOf(2026, 3, 3, 9),
          secsOf(2026, 3, 4, 9), secsOf(2026, 3, 5, 9)}},
        // The fifth and last is 5 March.
        {"CountPassed",
         series(secsOf(2026, 3, 1, 9), "FREQ=DAILY;COUNT=5"),
         secsOf(2026, 3, 6),
         lastSecondOf(2026, 3, 31),
         {},
         true},
        // A start off the rule (4 March is a Wednesday) is the first of the three.
        {"CountIncludesStartOffTheRule",
         series(secsOf(2026, 3, 4, 9), "FREQ=WEEKLY;BYDAY=MO;COUNT=3"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 4, 9), secsOf(2026, 3, 9, 9), secsOf(2026, 3, 16, 9)}},
        {"UntilFloatingIsInclusive",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;UNTIL=20260312T090000"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 11, 9), secsOf(2026, 3, 12, 9)}},
        {"UntilPassed",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;UNTIL=20260312T090000"),
         secsOf(2026, 3, 13),
         lastSecondOf(2026, 3, 31),
         {},
         true},
        // 08:00 UTC is 09:00 in Berlin in March (UTC+1): the 12th is the last.
        {"UntilInUtcMeetsTheZonesWallClock",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;UNTIL=20260312T080000Z", berlin),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 11, 9), secsOf(2026, 3, 12, 9)}},
        // One second earlier is 08:59:59 Berlin: the 12th is not in.
        {"UntilInUtcJustBefore",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;UNTIL=20260312T075959Z", berlin),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 11, 9)}},
        // An UNTIL date takes in the whole day for a timed start.
        {"UntilDateForTimedStart",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;UNTIL=20260312"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 11, 9), secsOf(2026, 3, 12, 9)}},
        // Occurrences only after the range: the series has not ended.
        {"AllAfterTheRange",
         series(secsOf(2026, 3, 10, 9), "FREQ=DAILY;COUNT=2"),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 5),
         {},
         false},
        // The range's two ends are within it.
        {"RangeEndsInclusive",
         series(secsOf(2026, 3, 1, 9), "FREQ=DAILY"),
         secsOf(2026, 3, 3, 9),
         secsOf(2026, 3, 5, 9),
         {secsOf(2026, 3, 3, 9), secsOf(2026, 3, 4, 9), secsOf(2026, 3, 5, 9)}},
    });
}

TEST(Recurrence, DatesAddAndExclude)
{
    const qint64 monday = secsOf(2026, 3, 2, 9);
    expectRows({
        // RDATE adds 11 March 14:00; one equal to an occurrence is not doubled; one outside
        // the range is left out.
        {"RdateAdds",
         withDates(series(monday, "FREQ=WEEKLY"),
                   {secsOf(2026, 3, 11, 14), secsOf(2026, 3, 9, 9), secsOf(2026, 4, 1, 9)}),
         secsOf(2026, 3, 8),
         lastSecondOf(2026, 3, 17),
         {secsOf(2026, 3, 9, 9), secsOf(2026, 3, 11, 14), secsOf(2026, 3, 16, 9)}},
        // RDATE alone, without a rule.
        {"RdateWithoutRule",
         withDates(series(monday, ""), {secsOf(2026, 3, 20, 9)}),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {monday, secsOf(2026, 3, 20, 9)}},
        // EXDATE removes the reading it names exactly; 10:00 on the 16th names none.
        {"ExdateExact",
         withDates(series(monday, "FREQ=WEEKLY"), {},
                   {secsOf(2026, 3, 9, 9), secsOf(2026, 3, 16, 10)}),
         secsOf(2026, 3, 8),
         lastSecondOf(2026, 3, 24),
         {secsOf(2026, 3, 16, 9), secsOf(2026, 3, 23, 9)}},
        {"ExdateByDay",
         withDates(series(secsOf(2026, 3, 1, 9), "FREQ=DAILY"), {}, {},
                   {civil::daysOf(secsOf(2026, 3, 11))}),
         secsOf(2026, 3, 10),
         lastSecondOf(2026, 3, 12),
         {secsOf(2026, 3, 10, 9), secsOf(2026, 3, 12, 9)}},
        // The excluded start still counts as the first of three.
        {"ExdateOfTheStart",
         withDates(series(monday, "FREQ=DAILY;COUNT=3"), {}, {monday}),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 3, 9), secsOf(2026, 3, 4, 9)}},
        // Every occurrence left excluded: nothing remains, so it has ended.
        {"AllExcluded",
         withDates(series(monday, "FREQ=DAILY;COUNT=2"), {}, {monday, secsOf(2026, 3, 3, 9)}),
         secsOf(2026, 3, 1),
         lastSecondOf(2026, 3, 31),
         {},
         true},
        // The first occurrence after the range (4 March) is excluded; the one after it, the
        // fourth and last, is not.
        {"ExcludedAfterTheRangeIsNotTheEnd",
         withDates(series(monday, "FREQ=DAILY;COUNT=4"), {}, {secsOf(2026, 3, 4, 9)}),
         secsOf(2026, 3, 3, 10),
         lastSecondOf(2026, 3, 3),
         {},
         false},
        // ... and when the excluded one is the last, nothing at all is left after the range.
        {"ExcludedLastAfterTheRange",
         withDates(series(monday, "FREQ=DAILY;COUNT=3"), {}, {secsOf(2026, 3, 4, 9)}),
         secsOf(2026, 3, 3, 10),
         lastSecondOf(2026, 3, 3),
         {},
         true},
    });
}

TEST(Recurrence, AllDayStarts)
{
    const qint64 monday = secsOf(2026, 3, 2);
    expectRows({
        // Mondays and Thursdays from 2 March: 5, 9, 12.
        {"WeeklyDates",
         allDay(monday, "FREQ=WEEKLY;BYDAY=MO,TH"),
         secsOf(2026, 3, 3),
         lastSecondOf(2026, 3, 12),
         {secsOf(2026, 3, 5), secsOf(2026, 3, 9), secsOf(2026, 3, 12)}},
        {"UntilDate",
         allDay(monday, "FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260309"),
         secsOf(2026, 3, 3),
         lastSecondOf(2026, 3, 31),
         {secsOf(2026, 3, 5), secsOf(2026, 3, 9)}},
        // 2 March 2005 to 10 March 2026 is 7678 days; every second day from then.
        {"OldDailyDates",
         allDay(secsOf(2005, 3, 2), "FREQ=DAILY;INTERVAL=2"),
         secsOf(2026, 3, 9),
         lastSecondOf(2026, 3, 14),
         {secsOf(2026, 3, 10), secsOf(2026, 3, 12), secsOf(2026, 3, 14)}},
        {"YearlyDates",
         allDay(secsOf(2000, 12, 24), "FREQ=YEARLY"),
         secsOf(2026, 1, 1),
         lastSecondOf(2027, 12, 31),
         {secsOf(2026, 12, 24), secsOf(2027, 12, 24)}},
    });
}

// Parts that narrow a rule to rare or no days are tested while walking the range, not
// inside libical, where they would cost a walk to the year 2582.
TEST(Recurrence, NarrowingPartsStayWithinTheRange)
{
    expectRows({
        // The start is an occurrence though it is not in February.
        {"DailyInFebruary",
         series(secsOf(2026, 1, 30, 9), "FREQ=DAILY;BYMONTH=2"),
         secsOf(2026, 1, 30),
         lastSecondOf(2026, 2, 3),
         {secsOf(2026, 1, 30, 9), secsOf(2026, 2, 1, 9), secsOf(2026, 2, 2, 9),
          secsOf(2026, 2, 3, 9)}},
        // Weekend days among the last two of a month, 2026: 31 Jan (Sat), 28 Feb (Sat),
        // 30+31 May (Sat, Sun), 30 Aug (Sun), 31 Oct (Sat), 29 Nov (Sun).
        {"DailyWeekendAtMonthEnd",
         series(secsOf(2026, 1, 1, 9), "FREQ=DAILY;BYDAY=SA,SU;BYMONTHDAY=-1,-2"),
         secsOf(2026, 1, 2),
         lastSecondOf(2026, 12, 31),
         {secsOf(2026, 1, 31, 9), secsOf(2026, 2, 28, 9), secsOf(2026, 5, 30, 9),
          secsOf(2026, 5, 31, 9), secsOf(2026, 8, 30, 9), secsOf(2026, 10, 31, 9),
          secsOf(2026, 11, 29, 9)}},
        {"NoThirtiethOfFebruaryDaily",
         series(secsOf(2026, 3, 4, 9), "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30"),
         secsOf(2026, 3, 5),
         lastSecondOf(2026, 4, 5),
         {}},
        {"NoThirtiethOfFebruaryHourly",
         series(secsOf(2026, 3, 4, 9), "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30"),
         secsOf(2026, 3, 5),
         lastSecondOf(2026, 4, 5),
         {}},
        {"NoThirtyFirstOfFebruaryMonthly",
         series(secsOf(2026, 3, 4, 9), "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=31"),
         secsOf(2026, 3, 5),
         lastSecondOf(2027, 4, 5),
         {}},
    });
}

TEST(Recurrence, UnreadableRulesSayWhy)
{
    struct BadRow
    {
        const char *rule;
        const char *why; // a word the error must contain
    } rows[] = {
        {"FREQ=SOMETIMES", "frequency"},
        {"BYDAY=MO", "FREQ"},
        {"FREQ=DAILY;BYDAY=XX", "BYDAY=XX"},
        {"FREQ=DAILY;BYHOUR=24", "BYHOUR=24"},
        {"FREQ=DAILY;GARBAGE", "GARBAGE"},
        {"FREQ=DAILY;COUNT=3;UNTIL=20260101", "COUNT and UNTIL"},
        // libical would wrap this to 4464.
        {"FREQ=DAILY;INTERVAL=70000", "INTERVAL"},
        // libical 3.0 would ignore BYSETPOS here and give every weekday.
        {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "BYSETPOS"},
        {"FREQ=DAILY;BYDAY=1MO", "BYDAY"},
        {"FREQ=MONTHLY;BYWEEKNO=3", "fit"},
        {"FREQ=DAILY;RSCALE=HEBREW", "HEBREW"},
    };
    const qint64 start = secsOf(2026, 3, 2, 9);
    for (const BadRow &row : rows) {
        const Recurrence recurrence = withDates(series(start, row.rule), {secsOf(2026, 3, 20, 9)});
        const Recurrence::Expansion got =
            recurrence.expand(secsOf(2026, 3, 1), lastSecondOf(2026, 3, 31));
        EXPECT_TRUE(got.error.contains(QLatin1String(row.why)))
            << row.rule << ": " << got.error.toStdString();
        EXPECT_EQ(stamps(got.starts), stamps({start, secsOf(2026, 3, 20, 9)})) << row.rule;
    }
}

// A rule that yields more than the walk may take stops at the bound: the occurrences found
// are kept and the series is not taken for ended.
TEST(Recurrence, RunawayRuleIsBounded)
{
    const Recurrence recurrence = series(secsOf(2026, 1, 1), "FREQ=SECONDLY");
    const Recurrence::Expansion got = recurrence.expand(secsOf(2026, 1, 1), secsOf(2027, 1, 1));
    EXPECT_EQ(got.error, QString());
    EXPECT_FALSE(got.ended);
    ASSERT_FALSE(got.starts.empty());
    EXPECT_LT(got.starts.size(), size_t(1000000));
    EXPECT_EQ(got.starts.front(), secsOf(2026, 1, 1));
    EXPECT_EQ(got.starts.back() - got.starts.front(), qint64(got.starts.size() - 1))
        << "every second up to where it stopped";
}

} // namespace
