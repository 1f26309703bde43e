#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"
#include "tests/support/test_util.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A calendar's default alarm, 15 minutes before each event that has none, on a shared calendar
// of both layouts (tests/fixtures/calendar/shared_without_alarms.ics and its standard twin).
// All times are local wall-clock readings, so that the zone of the machine does not matter; the
// present is Sunday 2026-03-01 12:00 and series are looked at for a week.
constexpr int kMinutes = 15;
const QString kNoAlarm = CalendarProblem::describe(CalendarProblem::Reason::NoAlarm);

AlarmHorizon horizon()
{
    AlarmHorizon horizon;
    horizon.now = horizon.keepFrom = civil::secsOf(2026, 3, 1, 12, 0, 0);
    horizon.seriesUntil = horizon.now + 7 * civil::kSecsPerDay;
    return horizon;
}

QString fixture(CalendarReader::Layout layout)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/")
           + (layout == CalendarReader::Layout::Standard ? u"standard/"_s : QString())
           + u"shared_without_alarms.ics"_s;
}

CalendarReader::Alarms load(CalendarReader::Layout layout, const ReadOptions &options)
{
    const Outcome<CalendarReader::Alarms> read =
        CalendarReader::loadFile(fixture(layout), horizon(), false, options);
    EXPECT_TRUE(read.ok()) << qPrintable(read.reason());
    if (!read.ok())
        return {};
    EXPECT_EQ(read->layout, layout);
    return read.value();
}

// "text, key, the event's start" of each alarm of the event: what a row expects of it.
QStringList alarmsOf(const CalendarReader::Alarms &read, const QString &summary)
{
    QStringList out;
    for (const AlarmEntry &entry : read.alarms) {
        if (entry.summary == summary)
            out.append(entry.toText() + u", key "_s + entry.seriesKey + u", begins "_s
                       + entry.eventTime.toText());
    }
    return out;
}

// The reasons told for the event, as the user reads them.
QStringList problemsOf(const CalendarReader::Alarms &read, const QString &summary)
{
    QStringList out;
    for (const CalendarProblem &problem : read.problems) {
        if (problem.summary == summary)
            out.append(CalendarProblem::describe(problem.reason));
    }
    return out;
}

using Reason = CalendarProblem::Reason;

struct DefaultCase
{
    const char *name;
    CalendarReader::Layout layout;
    QString summary;
    QStringList withDefault;  // alarms with the option set
    QStringList ownOnly = {}; // alarms without it
    QList<Reason> problemsWithDefault = {};
    int minutes = kMinutes;
};

void PrintTo(const DefaultCase &c, std::ostream *os) { *os << c.name; }

class DefaultAlarm : public ::testing::TestWithParam<DefaultCase>
{};

TEST_P(DefaultAlarm, IsGivenToEventsWithoutAlarmsOnly)
{
    const DefaultCase &c = GetParam();
    const CalendarReader::Alarms withDefault = load(c.layout, ReadOptions{c.minutes});
    EXPECT_EQ(alarmsOf(withDefault, c.summary), c.withDefault);
    QStringList expectedProblems;
    for (const Reason reason : c.problemsWithDefault)
        expectedProblems.append(CalendarProblem::describe(reason));
    EXPECT_EQ(problemsOf(withDefault, c.summary), expectedProblems);

    // Unset, the calendar gives its own alarms and nothing else; an event without says so.
    const CalendarReader::Alarms own = load(c.layout, ReadOptions{});
    EXPECT_EQ(alarmsOf(own, c.summary), c.ownOnly);
    if (c.ownOnly.isEmpty()) {
        EXPECT_EQ(problemsOf(own, c.summary), QStringList{kNoAlarm});
    }
}

constexpr auto kStandard = CalendarReader::Layout::Standard;
constexpr auto kLegacy = CalendarReader::Layout::Legacy;
const QString kStandupKey = u"standup@example.test#0"_s;

INSTANTIATE_TEST_SUITE_P(
    Standard, DefaultAlarm,
    ::testing::Values(
        DefaultCase{"SingleEvent",
                    kStandard,
                    u"Offsite"_s,
                    {u"Offsite¤¤¤20260303094500, key , begins 20260303100000"_s}},
        // Its own half-hour alarm, and no default beside it.
        DefaultCase{"OwnAlarmKept",
                    kStandard,
                    u"Review"_s,
                    {u"Review¤¤¤20260304133000, key , begins 20260304140000"_s},
                    {u"Review¤¤¤20260304133000, key , begins 20260304140000"_s}},
        // Daily from 02-26: the week from the present, less the two overridden days; the one of
        // the present's morning is past. One key, as a real alarm of the series has.
        DefaultCase{
            "EachOccurrenceInTheHorizon",
            kStandard,
            u"Standup"_s,
            {u"Standup¤¤¤20260302084500, key "_s + kStandupKey + u", begins 20260302090000"_s,
             u"Standup¤¤¤20260305084500, key "_s + kStandupKey + u", begins 20260305090000"_s,
             u"Standup¤¤¤20260306084500, key "_s + kStandupKey + u", begins 20260306090000"_s,
             u"Standup¤¤¤20260307084500, key "_s + kStandupKey + u", begins 20260307090000"_s,
             u"Standup¤¤¤20260308084500, key "_s + kStandupKey + u", begins 20260308090000"_s},
            {},
            {}},
        // A day ahead: the occurrence of 03-09, beyond the week, gives its alarm within it.
        DefaultCase{
            "ADayAheadReachesBeyondTheWeek",
            kStandard,
            u"Standup"_s,
            {u"Standup¤¤¤20260304090000, key "_s + kStandupKey + u", begins 20260305090000"_s,
             u"Standup¤¤¤20260305090000, key "_s + kStandupKey + u", begins 20260306090000"_s,
             u"Standup¤¤¤20260306090000, key "_s + kStandupKey + u", begins 20260307090000"_s,
             u"Standup¤¤¤20260307090000, key "_s + kStandupKey + u", begins 20260308090000"_s,
             u"Standup¤¤¤20260308090000, key "_s + kStandupKey + u", begins 20260309090000"_s},
            {},
            {},
            24 * 60},
        // An override is an event of its own: moved to 10:00 with no alarm, it gets the
        // default before its new start...
        DefaultCase{"OverrideWithoutAlarm",
                    kStandard,
                    u"Standup moved"_s,
                    {u"Standup moved¤¤¤20260303094500, key , begins 20260303100000"_s}},
        // ... and with an alarm of its own, that alone.
        DefaultCase{"OverrideWithItsOwnAlarm",
                    kStandard,
                    u"Standup with its own alarm"_s,
                    {u"Standup with its own alarm¤¤team@example.test¤20260304105500, key , "
                     u"begins 20260304110000"_s},
                    {u"Standup with its own alarm¤¤team@example.test¤20260304105500, key , "
                     u"begins 20260304110000"_s}},
        // Before the local midnight that begins the day.
        DefaultCase{"AllDayEvent",
                    kStandard,
                    u"Holiday"_s,
                    {u"Holiday¤¤¤20260304234500, key , begins 20260305000000"_s}},
        // At 12:05, its default at 11:50 is before the present: dropped, as a real one is.
        DefaultCase{"DefaultBeforeTheHorizon", kStandard, u"Soon"_s, {}, {}, {Reason::AllPast}},
        DefaultCase{"TaskGetsNone", kStandard, u"Taxes"_s, {}, {}, {Reason::NoAlarm}},
        DefaultCase{
            "EventWithoutStartGetsNone", kStandard, u"Someday"_s, {}, {}, {Reason::NoAlarm}}),
    [](const ::testing::TestParamInfo<DefaultCase> &row) { return std::string(row.param.name); });

// The legacy layout has no series and no UIDs; its events may lack an alarm all the same.
INSTANTIATE_TEST_SUITE_P(
    Legacy, DefaultAlarm,
    ::testing::Values(
        DefaultCase{
            "SingleEvent", kLegacy, u"Offsite"_s, {u"Offsite¤¤¤20260303094500, key , begins "_s}},
        DefaultCase{"OwnAlarmKept",
                    kLegacy,
                    u"Review"_s,
                    {u"Review¤¤¤20260304133000, key , begins "_s},
                    {u"Review¤¤¤20260304133000, key , begins "_s}},
        // The attendee's group and address are not the default's: it mails no one.
        DefaultCase{
            "MailsNoOne", kLegacy, u"Planning"_s, {u"Planning¤¤¤20260306144500, key , begins "_s}},
        DefaultCase{
            "AllDayEvent", kLegacy, u"Holiday"_s, {u"Holiday¤¤¤20260304234500, key , begins "_s}},
        DefaultCase{"DefaultBeforeTheHorizon", kLegacy, u"Soon"_s, {}, {}, {Reason::AllPast}},
        DefaultCase{"TaskGetsNone", kLegacy, u"Taxes"_s, {}, {}, {Reason::NoAlarm}},
        DefaultCase{"EventWithoutStartGetsNone", kLegacy, u"Someday"_s, {}, {}, {Reason::NoAlarm}}),
    [](const ::testing::TestParamInfo<DefaultCase> &row) { return std::string(row.param.name); });

// The default is the alarm the event would have with a display VALARM of that trigger: the same
// moments, keys, starts and reasons for the whole file, its series and overrides too.
TEST(DefaultAlarmStandard, IsTheAlarmOfItsTrigger)
{
    QFile file(fixture(kStandard));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QByteArray valarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n";
    // Each event that has no alarm and a start gets one, written before its END.
    QByteArray written;
    qsizetype from = 0;
    while (true) {
        const qsizetype begin = text.indexOf("BEGIN:VEVENT\r\n", from);
        if (begin < 0)
            break;
        const qsizetype end = text.indexOf("END:VEVENT\r\n", begin);
        ASSERT_GT(end, begin);
        const QByteArray event = text.sliced(begin, end - begin);
        written += text.sliced(from, end - from);
        if (!event.contains("BEGIN:VALARM") && event.contains("DTSTART"))
            written += valarm;
        from = end;
    }
    written += text.sliced(from);
    ASSERT_EQ(written.count("BEGIN:VALARM"), 7) << written.constData();

    const CalendarReader::Alarms given =
        CalendarReader::readAlarms(text, horizon(), ReadOptions{kMinutes});
    const CalendarReader::Alarms real = CalendarReader::readAlarms(written, horizon());
    EXPECT_EQ(given.alarms, real.alarms);
    ASSERT_EQ(given.problems.size(), real.problems.size());
    for (qsizetype i = 0; i < given.problems.size(); ++i) {
        EXPECT_EQ(given.problems[i].reason, real.problems[i].reason) << i;
        EXPECT_EQ(given.problems[i].summary, real.problems[i].summary) << i;
    }
    EXPECT_EQ(given.alarms.size(), 10);
}

} // namespace
