#include "calendar/calendar_reader.h"
#include "calendar/civil_time.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Files that hold one event more than once, as producers and sync tools write them: a
// rescheduled event beside its older version, the same override twice, copies of files put
// together. Times are floating (local) throughout; the present is 2026-03-01 12:00 and series
// are looked at for the week after it.
struct VersionCase
{
    const char *name;
    const char *file;
    QStringList alarms;
    QStringList problems = {}; // "summary: reason"
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class EventVersions : public ::testing::TestWithParam<VersionCase>
{};

Outcome<CalendarReader::Alarms> load(const char *file)
{
    AlarmHorizon horizon;
    horizon.now = horizon.keepFrom = civil::secsOf(2026, 3, 1, 12, 0, 0);
    horizon.seriesUntil = horizon.now + 7 * civil::kSecsPerDay;
    return CalendarReader::loadFile(QStringLiteral(BRINDLECAP_FIXTURES "/calendar/versions/")
                                        + QString::fromLatin1(file),
                                    horizon, false);
}

TEST_P(EventVersions, OneVersionCounts)
{
    const VersionCase &c = GetParam();
    const Outcome<CalendarReader::Alarms> result = load(c.file);
    ASSERT_TRUE(result.ok()) << qPrintable(result.reason());
    ASSERT_EQ(result->layout, CalendarReader::Layout::Standard);
    QStringList alarms, problems;
    for (const AlarmEntry &entry : result->alarms)
        alarms.append(entry.toText());
    for (const CalendarProblem &problem : result->problems)
        problems.append(problem.summary + u": "_s + CalendarProblem::describe(problem.reason));
    EXPECT_EQ(alarms, c.alarms);
    EXPECT_EQ(problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EventVersions,
    ::testing::Values(
        // Moved from 14:00 to 16:00 in SEQUENCE 2; its older DTSTAMP does not matter, nor
        // the UIDs its alarms have of their own.
        VersionCase{"BySequence", "sequence.ics", {u"Dentist¤¤¤20260310154500"_s}},
        // The same, the newer version written first, the older one without a SEQUENCE.
        VersionCase{
            "BySequenceNewerFirst", "sequence_newer_first.ics", {u"Dentist¤¤¤20260310154500"_s}},
        // Equal SEQUENCE: the later DTSTAMP (10:00, written first) counts, whatever the
        // LAST-MODIFIED of the other.
        VersionCase{"ByStamp", "dtstamp.ics", {u"Call¤¤¤20260311094500"_s}},
        VersionCase{"ByLastModified", "last_modified.ics", {u"Call¤¤¤20260311094500"_s}},
        // The second copy has LF line ends and its summary folded elsewhere.
        VersionCase{"IdenticalCopies",
                    "identical_copies.ics",
                    {u"Quarterly review with the whole team¤¤¤20260313084500"_s}},
        // Nothing tells these two apart, and they differ: neither alarm is dropped on a guess.
        VersionCase{"TieThatDiffers",
                    "tie_differs.ics",
                    {u"Call¤¤¤20260311084500"_s, u"Call¤¤¤20260311094500"_s}},
        VersionCase{"NoUidIsNeverMerged",
                    "no_uid.ics",
                    {u"Lunch¤¤¤20260312114500"_s, u"Lunch¤¤¤20260312114500"_s}},
        VersionCase{"DuplicatedOverride",
                    "duplicated_override.ics",
                    {u"Standup¤¤¤20260302084500"_s, u"Standup moved¤¤¤20260303094500"_s,
                     u"Standup¤¤¤20260304084500"_s}},
        // The override's older version (10:00) gives nothing, not even in its series' place.
        VersionCase{"OverrideMovedAgain",
                    "override_moved.ics",
                    {u"Standup¤¤¤20260302084500"_s, u"Standup moved again¤¤¤20260303104500"_s,
                     u"Standup¤¤¤20260304084500"_s}},
        // A single event on 03-05 became a series from 03-02; a series from 03-02 became a
        // single event on 03-06.
        VersionCase{
            "SeriesAndSingleVersions",
            "series_and_single.ics",
            {u"Gym¤¤¤20260302174500"_s, u"Gym¤¤¤20260303174500"_s, u"Yoga¤¤¤20260306064500"_s}},
        // What an older version would have said is not said: Plan's first version has no
        // alarm, Trip's is not cancelled.
        VersionCase{"ReasonsOfTheCountingVersion",
                    "older_reasons.ics",
                    {u"Plan¤¤¤20260310144500"_s},
                    {u"Trip: "_s + CalendarProblem::describe(CalendarProblem::Reason::Cancelled)}},
        // The older version names a zone defined only at the end of the file.
        VersionCase{"TaskVersions", "task_versions.ics", {u"Report¤¤¤20260306160000"_s}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
