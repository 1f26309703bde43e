#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"
#include "tests/support/test_util.h"

#include <QStringList>

#include <ctime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Local time is New York's, with today's rule: summer time from the second Sunday of March
// (2026-03-08) to the first Sunday of November. Written as a POSIX rule, so that local time
// needs no database; the zones that calendars name come from the system's database.
const bool kZoneSet = [] {
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    tzset();
    return true;
}();

qint64 secs(const char *yyyymmddhhmmss)
{
    const QString t = QString::fromLatin1(yyyymmddhhmmss);
    return civil::secsOf(t.first(4).toInt(), t.sliced(4, 2).toInt(), t.sliced(6, 2).toInt(),
                         t.sliced(8, 2).toInt(), t.sliced(10, 2).toInt(), t.sliced(12, 2).toInt());
}

// The present of most cases: Sunday 2026-03-01 12:00 local; series are looked at for a week.
AlarmHorizon horizonAt(const char *present, const char *seriesUntil = nullptr,
                       const char *keepFrom = nullptr)
{
    AlarmHorizon horizon;
    horizon.now = secs(present);
    horizon.keepFrom = keepFrom ? secs(keepFrom) : horizon.now;
    horizon.seriesUntil = seriesUntil ? secs(seriesUntil) : horizon.now + 7 * civil::kSecsPerDay;
    return horizon;
}

// The same, with no alarm at all after until.
AlarmHorizon horizonUntil(const char *present, const char *until)
{
    AlarmHorizon horizon = horizonAt(present);
    horizon.until = secs(until);
    return horizon;
}

QByteArray calendar(const QStringList &lines, const char *lineEnd = "\r\n")
{
    QStringList all{u"BEGIN:VCALENDAR"_s, u"VERSION:2.0"_s, u"PRODID:-//Test//EN"_s};
    all << lines << u"END:VCALENDAR"_s;
    const QString end = QString::fromLatin1(lineEnd);
    return (all.join(end) + end).toUtf8();
}

// An event starting at start (a DTSTART line's value part, after "DTSTART"), with one alarm.
QStringList event(const QString &summary, const QString &start, const QString &trigger,
                  const QStringList &more = {})
{
    return QStringList{u"BEGIN:VEVENT"_s, u"UID:"_s + summary, u"SUMMARY:"_s + summary,
                       u"DTSTART"_s + start}
           << more << u"BEGIN:VALARM"_s << u"ACTION:DISPLAY"_s << u"TRIGGER"_s + trigger
           << u"END:VALARM"_s << u"END:VEVENT"_s;
}

QStringList texts(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms)
        out.append(entry.toText());
    return out;
}

QString at(const QString &summary, const char *stamp, const QString &addresses = {})
{
    return summary + u"¤¤"_s + addresses + u'¤' + QString::fromLatin1(stamp);
}

struct StandardCase
{
    const char *name;
    QByteArray text;
    QStringList expected;
    AlarmHorizon horizon = horizonAt("20260301120000");
};

void PrintTo(const StandardCase &c, std::ostream *os) { *os << c.name; }

class StandardLayout : public ::testing::TestWithParam<StandardCase>
{};

TEST_P(StandardLayout, GivesTheExpectedAlarms)
{
    ASSERT_TRUE(kZoneSet);
    const StandardCase &c = GetParam();
    const CalendarReader::Alarms read = CalendarReader::readAlarms(c.text, c.horizon);
    EXPECT_EQ(read.layout, CalendarReader::Layout::Standard);
    EXPECT_EQ(texts(read.alarms), c.expected) << c.text.constData();
}

const QString kAt2pm = u":20260310T140000"_s;

INSTANTIATE_TEST_SUITE_P(
    Lines, StandardLayout,
    ::testing::Values(
        // 14:00 less 15 minutes.
        StandardCase{"OneEvent",
                     calendar(event(u"Review"_s, kAt2pm, u":-PT15M"_s)),
                     {at(u"Review"_s, "20260310134500")}},
        StandardCase{"LfLineEnds",
                     calendar(event(u"Review"_s, kAt2pm, u":-PT15M"_s), "\n"),
                     {at(u"Review"_s, "20260310134500")}},
        // A fold is a line end and one blank or tab, taken out; this one splits the "é" of
        // "Café" (C3 A9) between its two bytes.
        StandardCase{"FoldsAndASplitCharacter",
                     "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Caf\xc3\r\n \xa9 re\r\n\tview\r\n"
                     "DTST\r\n ART:20260310T140000\r\nBEGIN:VALARM\r\nTRIGGER:-PT1\n 5M\r\n"
                     "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                     {at(u"Café review"_s, "20260310134500")}},
        StandardCase{"EventWithoutItsCalendar",
                     "BEGIN:VEVENT\r\nSUMMARY:Bare\r\nDTSTART:20260310T140000\r\nBEGIN:VALARM\r\n"
                     "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n",
                     {at(u"Bare"_s, "20260310134500")}},
        StandardCase{
            "TextEscapes",
            calendar(event(u"Lunch\\, then\\; tea \\\\ cake\\nmore"_s, kAt2pm, u":-PT15M"_s)),
            {at(u"Lunch, then; tea \\ cake\nmore"_s, "20260310134500")}},
        StandardCase{"NamesInAnyCase",
                     calendar({u"begin:vevent"_s, u"Summary:Lower"_s, u"dtstart:20260310T140000"_s,
                               u"Begin:Valarm"_s, u"trigger;related=end:-PT15M"_s, u"end:valarm"_s,
                               u"dtend:20260310T150000"_s, u"end:vevent"_s}),
                     {at(u"Lower"_s, "20260310144500")}},
        // A quoted parameter value holds ":", ";" and "," as text.
        StandardCase{
            "QuotedParameters",
            calendar({u"BEGIN:VEVENT"_s, u"SUMMARY;LANGUAGE=\"en:US;x,y\":Quoted"_s,
                      u"DTSTART;TZID=\"Europe/Berlin\":20260310T090000"_s, u"BEGIN:VALARM"_s,
                      u"ACTION:EMAIL"_s,
                      u"ATTENDEE;CN=\"Smith, Bob: boss\";ROLE=REQ:mailto:bob@example.test"_s,
                      u"TRIGGER:-PT15M"_s, u"END:VALARM"_s, u"END:VEVENT"_s}),
            // 09:00 in Berlin (+01:00) is 08:00 UTC, 04:00 in New York (-04:00).
            {at(u"Quoted"_s, "20260310034500", u"bob@example.test"_s)}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Triggers, StandardLayout,
    ::testing::Values(
        // Kept from the present second on: 12:15 less 15 minutes is the present.
        StandardCase{"AtThePresentSecond",
                     calendar(event(u"Now"_s, u":20260301T121500"_s, u":-PT15M"_s)
                              + event(u"Gone"_s, u":20260301T121459"_s, u":-PT15M"_s)),
                     {at(u"Now"_s, "20260301120000")}},
        StandardCase{
            "Weeks", calendar(event(u"W"_s, kAt2pm, u":-P1W"_s)), {at(u"W"_s, "20260303140000")}},
        // 14:00 less a day and two hours.
        StandardCase{"DaysAndHours",
                     calendar(event(u"D"_s, kAt2pm, u":-P1DT2H"_s)),
                     {at(u"D"_s, "20260309120000")}},
        StandardCase{"SecondsAfter",
                     calendar(event(u"S"_s, kAt2pm, u":PT30S"_s)),
                     {at(u"S"_s, "20260310140030")}},
        StandardCase{"PlusIsAfter",
                     calendar(event(u"P"_s, kAt2pm, u":+PT1H30M"_s)),
                     {at(u"P"_s, "20260310153000")}},
        // The end at 15:00 less 15 minutes.
        StandardCase{
            "RelatedToDtEnd",
            calendar(event(u"E"_s, kAt2pm, u";RELATED=END:-PT15M"_s, {u"DTEND:20260310T150000"_s})),
            {at(u"E"_s, "20260310144500")}},
        // 14:00 and 90 minutes end at 15:30.
        StandardCase{
            "RelatedToDuration",
            calendar(event(u"E"_s, kAt2pm, u";RELATED=END:-PT15M"_s, {u"DURATION:PT1H30M"_s})),
            {at(u"E"_s, "20260310151500")}},
        // An all-day event ends at the start of the day after its last: 2026-03-11 00:00.
        StandardCase{"DateEndIsExclusive",
                     calendar(event(u"A"_s, u";VALUE=DATE:20260310"_s, u";RELATED=END:-PT15M"_s,
                                    {u"DTEND;VALUE=DATE:20260311"_s})),
                     {at(u"A"_s, "20260310234500")}},
        // An all-day event with no end lasts its day.
        StandardCase{"DateWithoutEndLastsTheDay",
                     calendar(event(u"A"_s, u";VALUE=DATE:20260310"_s, u";RELATED=END:-P1D"_s)),
                     {at(u"A"_s, "20260310000000")}},
        StandardCase{"TaskDue",
                     calendar({u"BEGIN:VTODO"_s, u"SUMMARY:Report"_s, u"DUE:20260305T170000"_s,
                               u"BEGIN:VALARM"_s, u"TRIGGER;RELATED=END:-PT1H"_s, u"END:VALARM"_s,
                               u"END:VTODO"_s}),
                     {at(u"Report"_s, "20260305160000")}},
        // 12:00 UTC is 08:00 in New York, in summer time since 2026-03-08.
        StandardCase{"Absolute",
                     calendar(event(u"Abs"_s, kAt2pm, u";VALUE=DATE-TIME:20260310T120000Z"_s)),
                     {at(u"Abs"_s, "20260310080000")}},
        StandardCase{
            "SeveralAlarms",
            calendar({u"BEGIN:VEVENT"_s, u"SUMMARY:Two"_s, u"DTSTART:20260310T140000"_s,
                      u"BEGIN:VALARM"_s, u"TRIGGER:-PT15M"_s, u"END:VALARM"_s, u"BEGIN:VALARM"_s,
                      u"TRIGGER:-P1D"_s, u"END:VALARM"_s, u"END:VEVENT"_s}),
            {at(u"Two"_s, "20260309140000"), at(u"Two"_s, "20260310134500")}},
        StandardCase{"PastAndUnreadableGiveNone",
                     calendar(event(u"Past"_s, u":20260201T140000"_s, u":-PT15M"_s)
                              + event(u"Bad"_s, kAt2pm, u":-PT15X"_s)),
                     {}},
        StandardCase{"Cancelled",
                     calendar(event(u"Off"_s, kAt2pm, u":-PT15M"_s, {u"STATUS:CANCELLED"_s})),
                     {}},
        // An EMAIL alarm mails its own attendees, a DISPLAY alarm no one; the event's
        // attendees are not recipients.
        StandardCase{
            "EmailBesideDisplay",
            calendar({u"BEGIN:VEVENT"_s, u"SUMMARY:Plan"_s, u"DTSTART:20260310T140000"_s,
                      u"ATTENDEE:mailto:guest@example.test"_s, u"BEGIN:VALARM"_s, u"ACTION:EMAIL"_s,
                      u"ATTENDEE:mailto:a@example.test"_s, u"ATTENDEE;CN=B:MAILTO:b@example.test"_s,
                      u"TRIGGER:-PT30M"_s, u"END:VALARM"_s, u"BEGIN:VALARM"_s, u"ACTION:DISPLAY"_s,
                      u"ATTENDEE:mailto:c@example.test"_s, u"TRIGGER:-PT15M"_s, u"END:VALARM"_s,
                      u"END:VEVENT"_s}),
            {at(u"Plan"_s, "20260310133000", u"a@example.test, b@example.test"_s),
             at(u"Plan"_s, "20260310134500")}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A zone definition as a file carries it: no database knows "Custom Zone", at +05:30.
const QStringList kCustomZone{u"BEGIN:VTIMEZONE"_s,    u"TZID:Custom Zone"_s,
                              u"BEGIN:STANDARD"_s,     u"DTSTART:19700101T000000"_s,
                              u"TZOFFSETFROM:+0530"_s, u"TZOFFSETTO:+0530"_s,
                              u"END:STANDARD"_s,       u"END:VTIMEZONE"_s};

INSTANTIATE_TEST_SUITE_P(
    Zones, StandardLayout,
    ::testing::Values(
        // 18:00 UTC is 14:00 in New York.
        StandardCase{"Utc",
                     calendar(event(u"U"_s, u":20260310T180000Z"_s, u":-PT15M"_s)),
                     {at(u"U"_s, "20260310134500")}},
        // 09:00 in Berlin (+01:00) is 08:00 UTC and 04:00 in New York.
        StandardCase{
            "Iana",
            calendar(event(u"B"_s, u";TZID=Europe/Berlin:20260310T090000"_s, u":-PT15M"_s)),
            {at(u"B"_s, "20260310034500")}},
        StandardCase{"WindowsName",
                     calendar(event(u"B"_s, u";TZID=W. Europe Standard Time:20260310T090000"_s,
                                    u":-PT15M"_s)),
                     {at(u"B"_s, "20260310034500")}},
        StandardCase{
            "PrefixedName",
            calendar(event(
                u"B"_s, u";TZID=/freeassociation.sourceforge.net/Europe/Berlin:20260310T090000"_s,
                u":-PT15M"_s)),
            {at(u"B"_s, "20260310034500")}},
        // 09:00 at +05:30 is 03:30 UTC, 23:30 the evening before in New York.
        StandardCase{
            "FileDefinition",
            calendar(kCustomZone
                     + event(u"C"_s, u";TZID=Custom Zone:20260310T090000"_s, u":-PT15M"_s)),
            {at(u"C"_s, "20260309231500")}},
        // Defined after the event that names it.
        StandardCase{"DefinitionAfterUse",
                     calendar(event(u"C"_s, u";TZID=Custom Zone:20260310T090000"_s, u":-PT15M"_s)
                              + kCustomZone),
                     {at(u"C"_s, "20260309231500")}},
        // A day is a day of the event's own clock: 12:00 in Berlin on 03-29 (+02:00 since
        // 02:00 that morning) less a day is 12:00 on 03-28 (+01:00), 11:00 UTC, 07:00 in New
        // York; not 24 hours, which would be 10:00 UTC.
        StandardCase{"DaysAreDaysOfTheEventsZone",
                     calendar(event(u"B"_s, u";TZID=Europe/Berlin:20260329T120000"_s, u":-P1D"_s)),
                     {at(u"B"_s, "20260328070000")}},
        // Read as local time.
        StandardCase{"UnknownZone",
                     calendar(event(u"M"_s, u";TZID=Mars/Olympus:20260310T090000"_s, u":-PT15M"_s)),
                     {at(u"M"_s, "20260310084500")}},
        // Floating times are local.
        StandardCase{"Floating",
                     calendar(event(u"F"_s, u":20260310T090000"_s, u":-PT15M"_s)),
                     {at(u"F"_s, "20260310084500")}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

QStringList daily(const char *summary, const char *startLine, const QStringList &more = {})
{
    return event(QString::fromLatin1(summary), QString::fromLatin1(startLine), u":-PT15M"_s, more);
}

INSTANTIATE_TEST_SUITE_P(
    Recurrence, StandardLayout,
    ::testing::Values(
        // From the present (Sunday 03-01 12:00) a week on: 09:00 of 03-02 to 03-08; the 03-01
        // alarm at 08:45 is past.
        StandardCase{"DailyWithinTheHorizon",
                     calendar(daily("D", ":20260101T090000", {u"RRULE:FREQ=DAILY"_s})),
                     {at(u"D"_s, "20260302084500"), at(u"D"_s, "20260303084500"),
                      at(u"D"_s, "20260304084500"), at(u"D"_s, "20260305084500"),
                      at(u"D"_s, "20260306084500"), at(u"D"_s, "20260307084500"),
                      at(u"D"_s, "20260308084500")}},
        // Begun in 2005, every third day: 2005-01-01 + 3n; 2026-03-02 is day 7730 = 3 x 2576
        // + 2, so the days are 03-03 and 03-06.
        StandardCase{"OldSeries",
                     calendar(daily("Old", ":20050101T090000", {u"RRULE:FREQ=DAILY;INTERVAL=3"_s})),
                     {at(u"Old"_s, "20260303084500"), at(u"Old"_s, "20260306084500")}},
        StandardCase{"CountEnds",
                     calendar(daily("C", ":20260303T090000", {u"RRULE:FREQ=DAILY;COUNT=2"_s})),
                     {at(u"C"_s, "20260303084500"), at(u"C"_s, "20260304084500")}},
        // UNTIL in UTC: 2026-03-04 14:00 UTC is 09:00 in New York, the last occurrence.
        StandardCase{"UntilInUtc",
                     calendar(daily("U", ":20260303T090000",
                                    {u"RRULE:FREQ=DAILY;UNTIL=20260304T140000Z"_s})),
                     {at(u"U"_s, "20260303084500"), at(u"U"_s, "20260304084500")}},
        // Mondays and Wednesdays: 03-02 and 03-04 within the week.
        StandardCase{"WeeklyByDay",
                     calendar(daily("W", ":20260105T090000", {u"RRULE:FREQ=WEEKLY;BYDAY=MO,WE"_s})),
                     {at(u"W"_s, "20260302084500"), at(u"W"_s, "20260304084500")}},
        // The last Friday of each month: 2026-03-27, 2026-04-24.
        StandardCase{"MonthlyLastFriday",
                     calendar(daily("F", ":20260130T090000", {u"RRULE:FREQ=MONTHLY;BYDAY=-1FR"_s})),
                     {at(u"F"_s, "20260327084500"), at(u"F"_s, "20260424084500")},
                     horizonAt("20260301120000", "20260430000000")},
        // The last weekday of each month: Tuesday 2026-03-31, Thursday 2026-04-30.
        StandardCase{"MonthlyBySetPos",
                     calendar(daily("L", ":20260130T090000",
                                    {u"RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"_s})),
                     {at(u"L"_s, "20260331084500"), at(u"L"_s, "20260430084500")},
                     horizonAt("20260301120000", "20260501000000")},
        // Every second week on Tuesday and Sunday from Tuesday 1997-08-05: with weeks from
        // Monday the days are 08-05, 08-10, 08-19, 08-24; from Sunday 08-05, 08-17, 08-19, 08-31.
        StandardCase{
            "WeekStartMonday",
            calendar(daily("K", ":19970805T090000",
                           {u"RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO"_s})),
            {at(u"K"_s, "19970805084500"), at(u"K"_s, "19970810084500"),
             at(u"K"_s, "19970819084500"), at(u"K"_s, "19970824084500")},
            horizonAt("19970801000000", "19970901000000")},
        StandardCase{
            "WeekStartSunday",
            calendar(daily("K", ":19970805T090000",
                           {u"RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU"_s})),
            {at(u"K"_s, "19970805084500"), at(u"K"_s, "19970817084500"),
             at(u"K"_s, "19970819084500"), at(u"K"_s, "19970831084500")},
            horizonAt("19970801000000", "19970901000000")},
        // Yearly on its day: 2026-03-05.
        StandardCase{"Yearly",
                     calendar(daily("Y", ";VALUE=DATE:19800305", {u"RRULE:FREQ=YEARLY"_s})),
                     {at(u"Y"_s, "20260304234500")}},
        // EXDATE takes 03-03 out (once in UTC: 14:00 UTC is 09:00 New York), RDATE adds 03-09
        // 10:00 beyond the rule's end.
        StandardCase{"ExdateAndRdate",
                     calendar(daily("X", ":20260302T090000",
                                    {u"RRULE:FREQ=DAILY;COUNT=3"_s, u"EXDATE:20260303T140000Z"_s,
                                     u"RDATE:20260308T100000"_s})),
                     {at(u"X"_s, "20260302084500"), at(u"X"_s, "20260304084500"),
                      at(u"X"_s, "20260308094500")}},
        // The 03-03 occurrence moved to 15:00 with its own summary; the 03-04 one replaced by
        // an instance without an alarm.
        StandardCase{
            "Overrides",
            calendar(daily("O", ":20260302T090000", {u"RRULE:FREQ=DAILY;COUNT=3"_s})
                     + QStringList{u"BEGIN:VEVENT"_s, u"UID:O"_s, u"SUMMARY:Moved"_s,
                                   u"RECURRENCE-ID:20260303T090000"_s, u"DTSTART:20260303T150000"_s,
                                   u"BEGIN:VALARM"_s, u"TRIGGER:-PT15M"_s, u"END:VALARM"_s,
                                   u"END:VEVENT"_s, u"BEGIN:VEVENT"_s, u"UID:O"_s,
                                   u"SUMMARY:Quiet"_s, u"RECURRENCE-ID:20260304T090000"_s,
                                   u"DTSTART:20260304T090000"_s, u"END:VEVENT"_s}),
            {at(u"O"_s, "20260302084500"), at(u"Moved"_s, "20260303144500")}},
        // 09:00 in Berlin stays 09:00 in Berlin: +01:00 until 03-29, then +02:00; in New York
        // (-04:00 throughout) that is 04:00, then 03:00.
        StandardCase{"AcrossSummerTime",
                     calendar(daily("Berlin", ";TZID=Europe/Berlin:20260316T090000",
                                    {u"RRULE:FREQ=WEEKLY;COUNT=4"_s})),
                     {at(u"Berlin"_s, "20260316034500"), at(u"Berlin"_s, "20260323034500"),
                      at(u"Berlin"_s, "20260330024500"), at(u"Berlin"_s, "20260406024500")},
                     horizonAt("20260301120000", "20260410000000")},
        // Back from ten days away: of the missed occurrences (02-20 to 03-01) only the latest,
        // then the week ahead.
        StandardCase{
            "MissedOccurrencesOnce",
            calendar(daily("M", ":20260101T090000", {u"RRULE:FREQ=DAILY;UNTIL=20260303T090000"_s})),
            {at(u"M"_s, "20260301084500"), at(u"M"_s, "20260302084500"),
             at(u"M"_s, "20260303084500")},
            horizonAt("20260301120000", nullptr, "20260219000000")},
        // No alarm after the window's end, a series' neither: of 03-02 to 03-08 only 03-02
        // and 03-03 come before 03-04 00:00.
        StandardCase{"UntilEndsSeriesToo",
                     calendar(daily("D", ":20260101T090000", {u"RRULE:FREQ=DAILY"_s})),
                     {at(u"D"_s, "20260302084500"), at(u"D"_s, "20260303084500")},
                     horizonUntil("20260301120000", "20260304000000")},
        // Summer time begins in Berlin within the trigger's three hours: 04:15 on 03-29 is
        // +02:00, 02:15 UTC, less three hours 23:15 UTC, 19:15 in New York (-04:00), just
        // before the window's end at 19:30. On Berlin's clock the window ends at 00:30 and
        // the occurrence lies four hours, not three, after it.
        StandardCase{"ReachAcrossSummerTime",
                     calendar(event(u"S"_s, u";TZID=Europe/Berlin:20260320T041500"_s, u":-PT3H"_s,
                                    {u"RRULE:FREQ=DAILY"_s})),
                     {at(u"S"_s, "20260328191500")},
                     horizonAt("20260328120000", "20260328193000")},
        StandardCase{"EndedSeries",
                     calendar(daily("E", ":20250101T090000", {u"RRULE:FREQ=DAILY;COUNT=5"_s})),
                     {}},
        StandardCase{"CancelledSeries",
                     calendar(daily("Off", ":20260101T090000",
                                    {u"RRULE:FREQ=DAILY"_s, u"STATUS:CANCELLED"_s})),
                     {}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// What the reader says of the events and tasks that give no alarm, or not all.
TEST(StandardLayoutProblems, SayWhy)
{
    using Reason = CalendarProblem::Reason;
    const QByteArray text =
        calendar(QStringList{u"BEGIN:VEVENT"_s, u"SUMMARY:Plain"_s, u"DTSTART:20260310T140000"_s,
                             u"END:VEVENT"_s}
                 + event(u"Past"_s, u":20260201T140000"_s, u":-PT15M"_s)
                 + event(u"Odd"_s, kAt2pm, u":-PT15X"_s)
                 + event(u"Mars"_s, u";TZID=Mars/Olympus:20260310T090000"_s, u":-PT15M"_s)
                 + daily("Ended", ":20250101T090000", {u"RRULE:FREQ=DAILY;COUNT=5"_s})
                 + daily("Later", ":20270101T090000", {u"RRULE:FREQ=YEARLY"_s})
                 + event(u"Off"_s, kAt2pm, u":-PT15M"_s, {u"STATUS:CANCELLED"_s})
                 + event(u"Broken"_s, u":20261399T140000"_s, u":-PT15M"_s)
                 + QStringList{u"BEGIN:VEVENT"_s, u"SUMMARY:Unended"_s});
    const CalendarReader::Alarms read =
        CalendarReader::readAlarms(text, horizonAt("20260301120000"));
    QStringList seen;
    for (const CalendarProblem &problem : read.problems)
        seen.append(problem.summary + u": "_s + CalendarProblem::describe(problem.reason));
    EXPECT_EQ(seen, (QStringList{
                        u"Plain: "_s + CalendarProblem::describe(Reason::NoAlarm),
                        u"Past: "_s + CalendarProblem::describe(Reason::AllPast),
                        u"Odd: "_s + CalendarProblem::describe(Reason::UnknownTrigger),
                        u"Mars: "_s + CalendarProblem::describe(Reason::UnknownZone),
                        u"Ended: "_s + CalendarProblem::describe(Reason::SeriesEnded),
                        u"Later: "_s + CalendarProblem::describe(Reason::NoneInHorizon),
                        u"Off: "_s + CalendarProblem::describe(Reason::Cancelled),
                        u"Broken: "_s + CalendarProblem::describe(Reason::Unreadable),
                        u"Unended: "_s + CalendarProblem::describe(Reason::Unreadable),
                    }));
    // The unknown zone's event still gives its alarm, and the rest of the file is read.
    EXPECT_EQ(texts(read.alarms), QStringList{at(u"Mars"_s, "20260310084500")});
    ASSERT_FALSE(read.problems.isEmpty());
    EXPECT_EQ(read.problems.first().line, 4) << "the line of the first event's BEGIN";
}

// A series' occurrences carry one key an alarm, so that the clock can fire a long gap once.
TEST(StandardLayoutSeries, OccurrencesShareTheirAlarmsKey)
{
    const QByteArray text = calendar(
        QStringList{u"BEGIN:VEVENT"_s, u"UID:s1"_s, u"SUMMARY:S"_s, u"DTSTART:20260302T090000"_s,
                    u"RRULE:FREQ=DAILY;COUNT=2"_s, u"BEGIN:VALARM"_s, u"TRIGGER:-PT15M"_s,
                    u"END:VALARM"_s, u"BEGIN:VALARM"_s, u"TRIGGER:-PT5M"_s, u"END:VALARM"_s,
                    u"END:VEVENT"_s}
        + event(u"Single"_s, kAt2pm, u":-PT15M"_s));
    const AlarmList alarms = CalendarReader::readAlarms(text, horizonAt("20260301120000")).alarms;
    ASSERT_EQ(alarms.size(), 5);
    QStringList keys;
    for (const AlarmEntry &entry : alarms)
        keys.append(entry.seriesKey);
    EXPECT_EQ(keys[0], keys[2]);
    EXPECT_EQ(keys[1], keys[3]);
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_TRUE(keys[4].isEmpty());
}

TEST(StandardLayoutEvents, EachAlarmKnowsWhenItsEventBeginsInLocalTime)
{
    const QByteArray text = calendar(QStringList{
        // A series in another zone: Berlin's 15:00 is New York's 09:00 on these days.
        u"BEGIN:VEVENT"_s, u"UID:s1"_s, u"SUMMARY:Series"_s,
        u"DTSTART;TZID=Europe/Berlin:20260302T150000"_s, u"RRULE:FREQ=DAILY;COUNT=2"_s,
        u"BEGIN:VALARM"_s, u"TRIGGER:-PT15M"_s, u"END:VALARM"_s, u"END:VEVENT"_s,
        // A single event with a trigger after its end, and one with an absolute trigger.
        u"BEGIN:VEVENT"_s, u"UID:e1"_s, u"SUMMARY:Single"_s, u"DTSTART:20260304T100000"_s,
        u"DTEND:20260304T110000"_s, u"BEGIN:VALARM"_s, u"TRIGGER;RELATED=END:PT5M"_s,
        u"END:VALARM"_s, u"BEGIN:VALARM"_s, u"TRIGGER;VALUE=DATE-TIME:20260303T180000Z"_s,
        u"END:VALARM"_s, u"END:VEVENT"_s});
    const AlarmList alarms = CalendarReader::readAlarms(text, horizonAt("20260301120000")).alarms;
    QStringList seen;
    for (const AlarmEntry &entry : alarms)
        seen.append(entry.summary + u' ' + entry.alarmTime.toText() + u' '
                    + entry.eventTime.toText());
    EXPECT_EQ(seen, (QStringList{u"Series 20260302084500 20260302090000"_s,
                                 u"Series 20260303084500 20260303090000"_s,
                                 u"Single 20260303130000 20260304100000"_s,
                                 u"Single 20260304110500 20260304100000"_s}));
}

// What tells the same event apart in another calendar: its UID, on each of its alarms.
TEST(StandardLayoutEvents, EachAlarmCarriesItsEventsUid)
{
    const QByteArray text = calendar(
        QStringList{u"BEGIN:VEVENT"_s, u"UID:s1@example.test"_s, u"SUMMARY:Series"_s,
                    u"DTSTART:20260302T090000"_s, u"RRULE:FREQ=DAILY;COUNT=2"_s, u"BEGIN:VALARM"_s,
                    u"TRIGGER:-PT15M"_s, u"END:VALARM"_s, u"END:VEVENT"_s, u"BEGIN:VEVENT"_s,
                    u"SUMMARY:Single"_s, u"DTSTART:20260304T100000"_s, u"BEGIN:VALARM"_s,
                    u"TRIGGER:-PT15M"_s, u"END:VALARM"_s, u"END:VEVENT"_s});
    const AlarmList alarms = CalendarReader::readAlarms(text, horizonAt("20260301120000")).alarms;
    QStringList seen;
    for (const AlarmEntry &entry : alarms)
        seen.append(entry.summary + u' ' + entry.uid);
    EXPECT_EQ(seen, (QStringList{u"Series s1@example.test"_s, u"Series s1@example.test"_s,
                                 u"Single "_s}));
}

// Which layout a file is read in.
TEST(CalendarLayout, IsToldByTheFilesLines)
{
    struct Row
    {
        const char *name;
        QByteArray text;
        CalendarReader::Layout layout;
    } rows[] = {
        {"Standard", calendar(event(u"S"_s, kAt2pm, u":-PT15M"_s)),
         CalendarReader::Layout::Standard},
        {"Legacy", "BEGIN:VCALENDAR\r\nVERSION\r\n :2.0\r\nBEGIN:VEVENT\r\nSUMMARY\r\n :x\r\n",
         CalendarReader::Layout::Legacy},
        // One standard line among legacy ones does not make it standard.
        {"MostlyLegacy",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDTSTART\r\n :20041103T140000\r\n"
         "TRIGGER\r\n :-PT15M\r\n",
         CalendarReader::Layout::Legacy},
        {"Empty", "", CalendarReader::Layout::Legacy},
        {"OnlyComponents", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         CalendarReader::Layout::Legacy},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CalendarReader::detectLayout(row.text), row.layout) << row.name;
}

} // namespace
