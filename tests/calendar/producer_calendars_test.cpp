#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"
#include "tests/support/test_util.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Calendars as today's producers write them: a web calendar's export (its own zone
// definition, a weekly series with an exception, UTC single events with an EMAIL alarm), an
// invitation from a mail server with its Windows zone name, and a desktop program's file with
// a prefixed zone name, LF line ends and a task. Local time is New York's (set by the other
// tests of this program); the present is 2026-03-01 12:00, a Sunday, in standard time.
struct ProducerCase
{
    const char *name;
    const char *file;
    QStringList expected;
};

void PrintTo(const ProducerCase &c, std::ostream *os) { *os << c.name; }

class ProducerCalendars : public ::testing::TestWithParam<ProducerCase>
{};

TEST_P(ProducerCalendars, GiveTheirAlarms)
{
    const ProducerCase &c = GetParam();
    AlarmHorizon horizon;
    horizon.now = horizon.keepFrom = civil::secsOf(2026, 3, 1, 12, 0, 0);
    horizon.seriesUntil = horizon.now + 7 * civil::kSecsPerDay;
    const Outcome<CalendarReader::Alarms> result = CalendarReader::loadFile(
        QStringLiteral(BRINDLECAP_FIXTURES "/calendar/standard/") + QString::fromLatin1(c.file),
        horizon, false);
    ASSERT_TRUE(result.ok()) << qPrintable(result.reason());
    EXPECT_EQ(result->layout, CalendarReader::Layout::Standard);
    QStringList texts;
    for (const AlarmEntry &entry : result->alarms)
        texts.append(entry.toText());
    EXPECT_EQ(texts, c.expected);
    for (const CalendarProblem &problem : result->problems) {
        EXPECT_FALSE(CalendarProblem::isReadingFault(problem.reason))
            << qPrintable(problem.summary) << ": "
            << qPrintable(CalendarProblem::describe(problem.reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, ProducerCalendars,
    ::testing::Values(
        // Monday 03-02 10:00 in Berlin (+01:00) is 09:00 UTC, 04:00 in New York (-05:00),
        // 30 minutes earlier 03:30. The dentist at 15:00 UTC is 10:00 in New York: mailed a
        // day before, shown ten minutes before.
        ProducerCase{"WebCalendarExport",
                     "web_calendar_export.ics",
                     {u"Weekly sync¤¤¤20260302033000"_s,
                      u"Dentist¤¤me@example.test¤20260303100000"_s, u"Dentist¤¤¤20260304095000"_s}},
        // 14:00 in Berlin is 13:00 UTC, 08:00 in New York; 15 minutes before.
        ProducerCase{"OutlookInvitation",
                     "outlook_invitation.ics",
                     {u"Quarterly review¤¤¤20260305074500"_s}},
        // Yoga at 19:00 in Berlin is 18:00 UTC, 13:00 in New York, an hour before: 12:00. The
        // rent is due on 03-05 (floating, 00:00), twelve hours before: 03-04 12:00.
        ProducerCase{"DesktopProgram",
                     "desktop_program.ics",
                     {u"Yoga¤¤¤20260303120000"_s, u"Pay rent¤¤¤20260304120000"_s}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
