#include "calendar/calendar_reader.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <ctime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The UTC cases need a known zone: New York's, five hours behind UTC in November 2004. Written
// as a POSIX rule (the 2004 one), which needs no time-zone database on the machine.
const bool kZoneSet = [] {
    // The rule reads: five hours behind UTC, with daylight time from the first Sunday of April to
    // the last Sunday of October. The variable must be set before tzset(), which is what makes the
    // C library take it up. As the initializer of a namespace-scope constant, this runs before
    // main() and so before the local times the tests build.
    qputenv("TZ", "EST5EDT,M4.1.0,M10.5.0");
    tzset();
    return true;
}();

// Gives a local time in the zone set above. Text that does not fit the format gives an invalid
// QDateTime, and an invalid present switches the dropping of past alarms off, so a mistyped row
// would change what it tests.
QDateTime at(const char *yyyymmddhhmmss)
{
    return QDateTime::fromString(QString::fromLatin1(yyyymmddhhmmss), u"yyyyMMddhhmmss");
}

// Noon on 1 November 2004, two days before the usual 14:00 start on the 3rd, so the common rows
// are not dropped as past. An alarm on 31 October is.
const char *const kPresent = "20041101120000";

// The macro must expand to a string literal, since it is joined to the next literal at compile
// time.
QString fixturePath(const char *name)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/") + QString::fromLatin1(name);
}

// Turns each entry into one string of four fields with ¤ between them, the time last, so an entry
// with only a summary reads "S¤¤¤20041103134500". Order is kept, which makes comparisons of these
// lists sensitive to it.
QStringList texts(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms)
        out.append(entry.toText());
    return out;
}

// The alarms of a calendar's bytes, read both ways the reader offers: from the bytes, and
// loaded from a file. Both must agree, and the file must be read in the legacy layout.
AlarmList readEveryWay(const QByteArray &bytes, const QDateTime &present)
{
    // The result from the bytes is the one handed back, so the caller checks it against the
    // expected list while the file's result is checked against it here.
    const CalendarReader::Alarms read = CalendarReader::readAlarms(bytes, present);
    // Holds for input without a single property as well: the empty fixture also passes through
    // here.
    EXPECT_EQ(read.layout, CalendarReader::Layout::Legacy);

    // The folder and the file in it are deleted when this function returns, so the rows share
    // nothing on disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    // EXPECT, not ASSERT, here and below: the fatal macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(testutil::writeAll(path, bytes));
    const Outcome<CalendarReader::Alarms> loaded = CalendarReader::loadFile(path, present);
    EXPECT_TRUE(loaded.ok()) << qPrintable(loaded.reason());
    // The value may be used only after success. A failed load has already been recorded above, and
    // the comparison is then left out.
    if (loaded.ok()) {
        EXPECT_EQ(texts(loaded->alarms), texts(read.alarms)) << "loadFile differs from readAlarms";
    }
    return read.alarms;
}

// Guards the assumption under the UTC rows. If the zone was not taken up, this fails and explains
// why they fail too.
TEST(CalendarReaderZone, TestsRunInNewYork)
{
    ASSERT_TRUE(kZoneSet);
    // Standard time, after the October change: 14:00 here is 19:00 UTC.
    EXPECT_EQ(QDateTime(QDate(2004, 11, 3), QTime(14, 0)).offsetFromUtc(), -5 * 3600);
    // Daylight time: 14:00 here is 18:00 UTC. Checking both seasons shows that the whole rule is
    // in force, not just a fixed offset.
    EXPECT_EQ(QDateTime(QDate(2005, 7, 4), QTime(14, 0)).offsetFromUtc(), -4 * 3600);
}

// --- The reader's layout, one fixture a case -----------------------------------------------

struct FixtureCase
{
    // Also becomes the last part of the test's name, so it must be unique in the suite and hold
    // only letters and digits.
    const char *name;
    const char *file;
    // In the order the file gives them, which need not be the order of time.
    QStringList expected;
    // Rows that leave this out are read at the common present. It stays last so that they can.
    const char *present = kPresent;
};

void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.name; }

class CalendarFixtures : public ::testing::TestWithParam<FixtureCase>
{};

TEST_P(CalendarFixtures, GiveTheExpectedAlarms)
{
    const FixtureCase &c = GetParam();
    const QByteArray bytes = testutil::readAll(fixturePath(c.file));
    // Fatal, and placed before the comparison: a row that expects no alarms must not pass just
    // because its fixture is missing.
    ASSERT_TRUE(QFileInfo::exists(fixturePath(c.file))) << c.file;
    EXPECT_EQ(texts(readEveryWay(bytes, at(c.present))), c.expected);
}

// The legacy layout's text is in the system's 8-bit encoding: UTF-8 on Linux, where bytes
// that are no UTF-8 become U+FFFD, and the ANSI code page on Windows, where every byte is a
// character.
QString systemText(const char *bytes)
{
    return QStringDecoder(QStringConverter::System,
                          QStringConverter::Flag::Stateless)(QByteArrayView(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, CalendarFixtures,
    ::testing::Values(
        FixtureCase{"EventAndTask",
                    "example.ics",
                    {u"Team review¤¤¤20041103134500"_s, u"Send report¤¤¤20041104235959"_s}},
        FixtureCase{"EmptyFile", "empty.ics", {}},
        FixtureCase{"LfOnlyIsOneLine", "lf_only.ics", {}},
        FixtureCase{"CrOnlyIsOneLine", "cr_only.ics", {}},
        FixtureCase{"NoLineEndIsOneLine", "no_line_end.ics", {}},
        FixtureCase{"FirstLineNeverExamined", "first_line_event.ics", {u"Kept¤¤¤20041103134500"_s}},
        FixtureCase{"KeywordsExactOnly",
                    "unrecognised_keywords.ics",
                    {u"¤¤¤20041103134500"_s, u"¤¤¤20041103134500"_s, u"¤¤¤20041103134500"_s}},
        FixtureCase{"DateTimeParamCountsAsDate",
                    "value_date_time_start.ics",
                    {u"Review¤¤¤20041103134500"_s}},
        FixtureCase{"ParamLineTakenAsStart", "tzid_start.ics", {}},
        FixtureCase{
            "ParamLineTakenAsSummary", "summary_param.ics", {u"LANGUAGE=en¤¤¤20041103134500"_s}},
        FixtureCase{"EndLinePassesThroughChain",
                    "summary_before_end.ics",
                    {u"D:VEVENT¤¤¤20041103134500"_s}},
        FixtureCase{"RecurrenceLinesPassedOver", "recurring.ics", {u"Weekly¤¤¤20041103134500"_s}},
        FixtureCase{"LastTriggerFirstRelated", "two_alarms.ics", {u"Twice¤¤¤20041103145500"_s}},
        FixtureCase{"MemberAndAddress", "member.ics", {u"Planning¤X¤Y¤20041103134500"_s}},
        FixtureCase{"ValuesClearedBetweenComponents",
                    "member_then_none.ics",
                    {u"Alarm¤¤¤20041103134500"_s}},
        FixtureCase{"FileOrderPastDropped",
                    "file_order.ics",
                    {u"Third day¤¤¤20041103094500"_s, u"Second day¤¤¤20041102094500"_s,
                     u"Fourth day¤¤¤20041104094500"_s}},
        FixtureCase{"NoAlarms", "no_alarms.ics", {}},
        FixtureCase{"CurrencySignInSummary",
                    "currency_sign.ics",
                    {systemText("Budget \xc2\xa4 review") + u"¤¤¤20041103134500"_s}},
        FixtureCase{"TaskInsideEvent", "task_in_event.ics", {u"Inner¤¤¤20041103134500"_s}},
        FixtureCase{"ExpectationOutlivesComponent",
                    "expectation_outlives.ics",
                    {u"Second¤¤GIN:VEVENT¤20041103134500"_s}},
        FixtureCase{
            "LoneCrAndLfAreText", "lone_cr_lf.ics", {u"Line\ronly\nhalf¤¤¤20041103134500"_s}},
        FixtureCase{
            "UnterminatedComponentDropped", "unterminated.ics", {u"Ended¤¤¤20041103134500"_s}},
        FixtureCase{"UtcStartInLocalTime", "utc_start.ics", {u"In UTC¤¤¤20041103134500"_s}},
        FixtureCase{"AbsoluteTrigger", "absolute_trigger.ics", {u"Call back¤¤¤20041103084500"_s}},
        FixtureCase{"OddBytesDecodedAsWhole",
                    "odd_bytes.ics",
                    {systemText("Caf\xc3\xa9 \xff review") + u"¤¤¤20041103134500"_s,
                     systemText("Open \xe2\x82") + u"¤¤¤20041103134500"_s}},
        FixtureCase{"AllPastAtLaterPresent", "example.ics", {}, "20041105000000"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// --- Alarm moments, one small calendar a row --------------------------------------------------

enum class Kind
{
    Event,
    Task
};

// One component with one alarm. The line lists hold the lines below a property name, parameters as
// " ;..." and the value as " :...", in the order they are written.
struct MomentCase
{
    const char *name;
    Kind kind;
    QStringList startLines; // after DTSTART; none: no DTSTART at all
    QStringList endLines;   // after DTEND (event) or DUE (task)
    // The name line TRIGGER is written even if this is empty, unlike those of the start and the
    // end.
    QStringList triggerLines;
    const char *expected; // the AlarmTime, or nullptr for no entry
    const char *present = kPresent;
};

// Builds the bytes for a row. An event with start and trigger gives BEGIN:VCALENDAR, BEGIN:VEVENT,
// SUMMARY, " :S", DTSTART and its lines, BEGIN:VALARM, TRIGGER and its lines, then the three END
// lines.
QByteArray calendarFor(const MomentCase &c)
{
    const bool task = c.kind == Kind::Task;
    QStringList lines{u"BEGIN:VCALENDAR"_s, task ? u"BEGIN:VTODO"_s : u"BEGIN:VEVENT"_s,
                      u"SUMMARY"_s, u" :S"_s};
    // With no lines the name is left out too. A bare DTSTART would make the reader take the
    // following line as its value.
    if (!c.startLines.isEmpty())
        lines << u"DTSTART"_s << c.startLines;
    if (!c.endLines.isEmpty())
        lines << (task ? u"DUE"_s : u"DTEND"_s) << c.endLines;
    lines << u"BEGIN:VALARM"_s << u"TRIGGER"_s << c.triggerLines << u"END:VALARM"_s
          << (task ? u"END:VTODO"_s : u"END:VEVENT"_s) << u"END:VCALENDAR"_s;
    // join() puts CRLF only between lines, so the last line needs its own: text without a line end
    // is not a finished line.
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
}

void PrintTo(const MomentCase &c, std::ostream *os) { *os << c.name; }

class AlarmMoments : public ::testing::TestWithParam<MomentCase>
{};

TEST_P(AlarmMoments, AreComputedAndKept)
{
    const MomentCase &c = GetParam();
    const QByteArray text = calendarFor(c);
    // A null expected means an empty list, that is, no entry at all rather than an entry without a
    // time. The summary is the fixed S, and the two middle fields stay empty.
    const QStringList expected =
        c.expected ? QStringList{u"S¤¤¤"_s + QString::fromLatin1(c.expected)} : QStringList{};
    EXPECT_EQ(texts(readEveryWay(text, at(c.present))), expected) << text.constData();
}

// Start and end lie an hour apart, so the result shows which one the trigger was counted from: 15
// minutes before gives 13:45 or 14:45.
const QStringList kStart{u" :20041103T140000"_s};
const QStringList kEnd{u" :20041103T150000"_s};
// A trigger with a value line and no parameter, which is counted from the start.
QStringList trigger(const char *valueLine) { return {QString::fromLatin1(valueLine)}; }

INSTANTIATE_TEST_SUITE_P(
    Triggers, AlarmMoments,
    ::testing::Values(
        // Minutes, days and hours before the start or, with RELATED=END exactly, the end.
        MomentCase{"MinutesBeforeStart",
                   Kind::Event,
                   kStart,
                   kEnd,
                   {u" ;VALUE=DURATION"_s, u" :-PT15M"_s},
                   "20041103134500"},
        MomentCase{"RelatedEnd",
                   Kind::Event,
                   kStart,
                   kEnd,
                   {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   "20041103144500"},
        MomentCase{"RelatedStart",
                   Kind::Event,
                   kStart,
                   kEnd,
                   {u" ;RELATED=START"_s, u" :-PT15M"_s},
                   "20041103134500"},
        MomentCase{"RelatedEndOnlyExactly",
                   Kind::Event,
                   kStart,
                   kEnd,
                   {u" ;RELATED=end"_s, u" :-PT15M"_s},
                   "20041103134500"},
        MomentCase{"AllDayStart",
                   Kind::Event,
                   {u" ;VALUE=DATE"_s, u" :20041103"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20041102234500"},
        MomentCase{"AllDayEnd",
                   Kind::Event,
                   {u" ;VALUE=DATE"_s, u" :20041103"_s},
                   {u" ;VALUE=DATE"_s, u" :20041104"_s},
                   {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   "20041104234459"},
        MomentCase{"TaskDueDateDayBefore",
                   Kind::Task,
                   {},
                   {u" ;VALUE=DATE"_s, u" :20041105"_s},
                   {u" ;RELATED=END"_s, u" :-P1D"_s},
                   "20041104235959"},
        MomentCase{"HoursRollTheDayBack",
                   Kind::Event,
                   {u" :20041103T010000"_s},
                   {},
                   trigger(" :-PT2H"),
                   "20041102230000"},
        MomentCase{"DaysRollTheYearBack",
                   Kind::Event,
                   {u" :20050101T000000"_s},
                   {},
                   trigger(" :-P1D"),
                   "20041231000000"},
        MomentCase{"MinutesRollTheMonthBack",
                   Kind::Event,
                   {u" :20041201T000500"_s},
                   {},
                   trigger(" :-PT10M"),
                   "20041130235500"},
        MomentCase{"LeapDay",
                   Kind::Event,
                   {u" :20040301T100000"_s},
                   {},
                   trigger(" :-P1D"),
                   "20040229100000",
                   "20040101000000"},
        MomentCase{
            "ZeroMinutesIsTheBase", Kind::Event, kStart, {}, trigger(" :-PT0M"), "20041103140000"},
        MomentCase{"WeeksGiveNoEntry", Kind::Event, kStart, {}, trigger(" :-P1W"), nullptr},
        MomentCase{"SecondsGiveNoEntry", Kind::Event, kStart, {}, trigger(" :-PT30S"), nullptr},
        MomentCase{"OtherUnitGivesNoEntry", Kind::Event, kStart, {}, trigger(" :-PT15X"), nullptr},
        // Kept from the present second on.
        MomentCase{"AtThePresentSecondKept",
                   Kind::Event,
                   {u" :20041101T121500"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20041101120000"},
        MomentCase{"SecondBeforeThePresentDropped",
                   Kind::Event,
                   {u" :20041101T121500"_s},
                   {},
                   trigger(" :-PT15M"),
                   nullptr,
                   "20041101120001"},
        // UTC values are moments, turned into local time before the trigger applies.
        MomentCase{"UtcStart",
                   Kind::Event,
                   {u" :20041103T190000Z"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20041103134500"},
        MomentCase{"UtcEnd",
                   Kind::Event,
                   kStart,
                   {u" :20041103T200000Z"_s},
                   {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   "20041103144500"},
        MomentCase{"UtcInSummerTime",
                   Kind::Event,
                   {u" :20050704T180000Z"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20050704134500"},
        MomentCase{"UtcAcrossMidnight",
                   Kind::Event,
                   {u" :20041104T030000Z"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20041103214500"},
        MomentCase{"UtcAfterDateTimeParam",
                   Kind::Event,
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T190000Z"_s},
                   {},
                   trigger(" :-PT15M"),
                   "20041103134500"},
        // Combined durations are read whole.
        MomentCase{
            "HoursAndMinutes", Kind::Event, kStart, {}, trigger(" :-PT1H30M"), "20041103123000"},
        MomentCase{"DaysAndHours", Kind::Event, kStart, {}, trigger(" :-P1DT2H"), "20041102120000"},
        MomentCase{
            "MinutesAndSeconds", Kind::Event, kStart, {}, trigger(" :-PT1M30S"), "20041103135830"},
        MomentCase{"CombinedBeforeEnd",
                   Kind::Event,
                   kStart,
                   kEnd,
                   {u" ;RELATED=END"_s, u" :-PT1H30M"_s},
                   "20041103133000"},
        // Without the minus sign, or with a plus, the alarm comes after the base.
        MomentCase{"NoSignIsAfter", Kind::Event, kStart, {}, trigger(" :PT15M"), "20041103141500"},
        MomentCase{"PlusIsAfter", Kind::Event, kStart, {}, trigger(" :+PT15M"), "20041103141500"},
        MomentCase{"NoSignDays", Kind::Event, kStart, {}, trigger(" :P1D"), "20041104140000"},
        MomentCase{"NoSignWeeks", Kind::Event, kStart, {}, trigger(" :P1W"), "20041110140000"},
        MomentCase{"NoSignSeconds", Kind::Event, kStart, {}, trigger(" :PT30S"), "20041103140030"},
        MomentCase{"NegativeNumberIsAfter",
                   Kind::Event,
                   kStart,
                   {},
                   trigger(" :-PT-5M"),
                   "20041103140500"},
        // Absolute triggers.
        MomentCase{"AbsoluteUtc",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500Z"_s},
                   "20041103084500"},
        MomentCase{"AbsoluteLocal",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500"_s},
                   "20041103134500"},
        MomentCase{"AbsoluteNeedsNoStart",
                   Kind::Task,
                   {},
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500"_s},
                   "20041103134500"},
        MomentCase{"AbsolutePastDropped",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041031T120000"_s},
                   nullptr},
        MomentCase{"AbsoluteNotADate",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041332T134500"_s},
                   nullptr},
        MomentCase{"AbsoluteWithTrailingText",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500Zx"_s},
                   nullptr},
        MomentCase{"DateTimeWithoutParamGivesNoEntry",
                   Kind::Event,
                   kStart,
                   {},
                   trigger(" :20041103T134500"),
                   nullptr},
        MomentCase{"DurationAfterDateTimeParamGivesNoEntry",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :PT15M"_s},
                   nullptr},
        MomentCase{"PositionalRuleComesFirst",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;VALUE=DATE-TIME"_s, u" :-PT15M"_s},
                   "20041103134500"},
        // Values that give no moment: silently no entry.
        MomentCase{"EmptyTriggerValue", Kind::Event, kStart, {}, trigger(" :-PT"), nullptr},
        MomentCase{"OnlyP", Kind::Event, kStart, {}, trigger(" :-P"), nullptr},
        MomentCase{"NumberNotANumber", Kind::Event, kStart, {}, trigger(" :-PTXM"), nullptr},
        MomentCase{"TrailingBlank", Kind::Event, kStart, {}, trigger(" :-PT15M "), nullptr},
        MomentCase{"TimePartWithoutUnits", Kind::Event, kStart, {}, trigger(" :P1DT"), nullptr},
        MomentCase{
            "NumberBeyond32Bits", Kind::Event, kStart, {}, trigger(" :-PT99999999999M"), nullptr},
        MomentCase{"YearBeforeOne", Kind::Event, kStart, {}, trigger(" :-P3000000D"), nullptr},
        MomentCase{"YearAfter9999", Kind::Event, kStart, {}, trigger(" :P4000000D"), nullptr},
        MomentCase{"NoStart", Kind::Event, {}, kEnd, trigger(" :-PT15M"), nullptr},
        MomentCase{"StartNotADate",
                   Kind::Event,
                   {u" :20041332T140000"_s},
                   {},
                   trigger(" :-PT15M"),
                   nullptr},
        MomentCase{"StartSecond60",
                   Kind::Event,
                   {u" :20041103T140060"_s},
                   {},
                   trigger(" :-PT15M"),
                   nullptr},
        MomentCase{
            "StartWithoutTime", Kind::Event, {u" :20041103"_s}, {}, trigger(" :-PT15M"), nullptr},
        MomentCase{
            "StartTooShort", Kind::Event, {u" :20041103T1400"_s}, {}, trigger(" :-PT15M"), nullptr},
        MomentCase{"EndRelatedWithoutEnd",
                   Kind::Event,
                   kStart,
                   {},
                   {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   nullptr},
        MomentCase{"TaskDueWithoutRelatedEnd",
                   Kind::Task,
                   {},
                   {u" ;VALUE=DATE"_s, u" :20041105"_s},
                   trigger(" :-P1D"),
                   nullptr}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// --- Limits and the present -----------------------------------------------------------------

TEST(CalendarReader, HasNoLimitOnLinesOrAlarms)
{
    // Each event below is ten lines, and the calendar adds two, which makes 400,002.
    const int events = 40000; // over 400,000 lines
    QString text = u"BEGIN:VCALENDAR\r\n"_s;
    // The number in the summary tells the events apart, so the checks on the first and last show
    // that both ends of the list are right, not just its length.
    for (int i = 0; i < events; ++i)
        text += u"BEGIN:VEVENT\r\nSUMMARY\r\n :E%1\r\nDTSTART\r\n :20041103T140000\r\n"
                u"BEGIN:VALARM\r\nTRIGGER\r\n :-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"_s.arg(i);
    text += u"END:VCALENDAR\r\n"_s;
    const AlarmList alarms = CalendarReader::readAlarms(text.toUtf8(), at(kPresent)).alarms;
    // Fatal, because first() and last() must not be called on an empty list.
    ASSERT_EQ(alarms.size(), events);
    EXPECT_EQ(alarms.first().toText(), u"E0¤¤¤20041103134500"_s);
    EXPECT_EQ(alarms.last().toText(), u"E39999¤¤¤20041103134500"_s);
}

TEST(CalendarReader, KeepsFromThePresentToTheSecond)
{
    const QByteArray text = testutil::readAll(fixturePath("example.ics"));
    const QDateTime alarm = at("20041103134500");
    struct Row
    {
        const char *name;
        QDateTime present;
        qsizetype kept;
    } rows[] = {
        {"SameSecondWithMilliseconds", alarm.addMSecs(999), 2},
        {"NextSecond", alarm.addSecs(1), 1},
        {"SameMomentInUtc", alarm.toUTC(), 2},
        {"NextSecondInUtc", alarm.addSecs(1).toUTC(), 1},
        {"InvalidKeepsEverything", QDateTime(), 2},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CalendarReader::readAlarms(text, row.present).alarms.size(), row.kept)
            << row.name;
}

// --- Loading files ---------------------------------------------------------------------------

TEST(CalendarReaderLoadFile, Outcomes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(u"existing.ics"_s);
    // Works on a copy inside the temporary folder, so that loading does not touch the fixture and
    // the count of entries at the end covers this file too.
    ASSERT_TRUE(QFile::copy(fixturePath("example.ics"), existing));
    const QString emptyFile = dir.filePath(u"empty.ics"_s);
    ASSERT_TRUE(testutil::writeAll(emptyFile, {}));
    // A folder with a calendar's name, which must be refused and left in place. With the two files
    // above and new.ics, created by its row, it makes the four entries counted at the end.
    QDir(dir.path()).mkdir(u"folder.ics"_s);

    struct Row
    {
        const char *name;
        QString path;
        bool loaded;
        // Compared only when the load succeeds; the zeros in the failing rows are not checked.
        qsizetype alarms;
        // Tells creation from refusal: a missing file in an existing folder is created, but
        // missing folders are not made for it.
        bool existsAfter;
    } rows[] = {
        {"EmptyPath", QString(), false, 0, false},
        {"ExistingFile", existing, true, 2, true},
        {"EmptyFile", emptyFile, true, 0, true},
        {"MissingFileIsCreatedEmpty", dir.filePath(u"new.ics"_s), true, 0, true},
        {"MissingFolder", dir.filePath(u"no/such/folder/new.ics"_s), false, 0, false},
        {"Directory", dir.filePath(u"folder.ics"_s), false, 0, true},
    };
    for (const Row &row : rows) {
        // Must be taken before loadFile, which can create the file. Afterwards an old file and a
        // new one look alike.
        const bool existedBefore = !row.path.isEmpty() && QFileInfo::exists(row.path);
        const Outcome<CalendarReader::Alarms> result =
            CalendarReader::loadFile(row.path, at(kPresent));
        EXPECT_EQ(result.ok(), row.loaded) << row.name << ": " << qPrintable(result.reason());
        if (result.ok()) {
            EXPECT_EQ(result->alarms.size(), row.alarms) << row.name;
        } else {
            // A failure has to say why. The wording is left open, so messages can change without
            // breaking this.
            EXPECT_FALSE(result.reason().isEmpty()) << row.name;
        }
        // An empty path names no file, so there is nothing on disk to look up.
        if (!row.path.isEmpty()) {
            EXPECT_EQ(QFileInfo::exists(row.path), row.existsAfter) << row.name;
        }
        // Holds for the new.ics row alone: absent before, present after. Its size of zero shows
        // that loading creates the file without writing any calendar text to it.
        if (!existedBefore && row.existsAfter) {
            EXPECT_EQ(QFileInfo(row.path).size(), 0) << row.name << ": created, and empty";
        }
    }
    // Nothing was created beside what the rows name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
}

} // namespace
