#include "calendar_reader.h"

#include "calendar_parallel_reader.h"
#include "calendar_stream_reader.h"
#include "test_util.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// The UTC cases need a known zone: New York's, five hours behind UTC in November 2004. Written
// as a POSIX rule (the 2004 one), which needs no time-zone database on the machine.
const bool kZoneSet = [] {
    qputenv("TZ", "EST5EDT,M4.1.0,M10.5.0");
    tzset();
    return true;
}();

QDateTime at(const char *yyyymmddhhmmss)
{
    return QDateTime::fromString(QString::fromLatin1(yyyymmddhhmmss), u"yyyyMMddhhmmss");
}

const char *const kPresent = "20041101120000";

QString fixturePath(const char *name)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/") + QString::fromLatin1(name);
}

QStringList texts(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms)
        out.append(entry.toText());
    return out;
}

// The texts, with which of the strings are null (QString's == does not tell).
QStringList textsAndNulls(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms) {
        QString nulls;
        for (const QString *field : {&entry.summary, &entry.member, &entry.address,
                                     &entry.alarmTime})
            nulls += field->isNull() ? u'n' : u'-';
        out.append(entry.toText() + u' ' + nulls);
    }
    return out;
}

// The alarms of a calendar's bytes, read every way the reader offers: decoded whole and given
// to readAlarms, loaded from a file, and streamed in pieces of a few bytes. All must agree.
AlarmList readEveryWay(const QByteArray &bytes, const QDateTime &present)
{
    const QString text = QStringDecoder(QStringConverter::System)(bytes);
    const AlarmList decoded = CalendarReader::readAlarms(text, present);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("calendar.ics"));
    EXPECT_TRUE(testutil::writeAll(path, bytes));
    const CalendarReader::Result loaded = CalendarReader::loadFile(path, present);
    EXPECT_EQ(loaded.status, CalendarReader::Status::Loaded) << qPrintable(loaded.error);
    EXPECT_EQ(texts(loaded.alarms), texts(decoded)) << "loadFile differs from readAlarms";

    for (qsizetype chunk : {1, 2, 7, 64}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::optional<AlarmList> streamed =
            CalendarStreamReader::read(buffer, present, nullptr, chunk);
        EXPECT_TRUE(streamed.has_value());
        EXPECT_EQ(texts(streamed.value_or(AlarmList())), texts(decoded))
            << "streaming in pieces of " << chunk << " bytes differs from readAlarms";
    }

    for (qsizetype piece : {1, 2, 7, 64, 1000}) {
        for (int threads : {1, 3}) {
            EXPECT_EQ(textsAndNulls(CalendarParallelReader::read(bytes, present, piece, threads)),
                      textsAndNulls(decoded))
                << "reading in pieces of " << piece << " bytes on " << threads
                << " threads differs from readAlarms";
        }
    }
    return decoded;
}

TEST(CalendarReaderZone, TestsRunInNewYork)
{
    ASSERT_TRUE(kZoneSet);
    EXPECT_EQ(QDateTime(QDate(2004, 11, 3), QTime(14, 0)).offsetFromUtc(), -5 * 3600);
    EXPECT_EQ(QDateTime(QDate(2005, 7, 4), QTime(14, 0)).offsetFromUtc(), -4 * 3600);
}

// --- The reader's layout, one fixture a case -----------------------------------------------

struct FixtureCase
{
    const char *name;
    const char *file;
    QStringList expected;
    const char *present = kPresent;
};

void PrintTo(const FixtureCase &c, std::ostream *os)
{
    *os << c.name;
}

class CalendarFixtures : public ::testing::TestWithParam<FixtureCase>
{
};

TEST_P(CalendarFixtures, GiveTheExpectedAlarms)
{
    const FixtureCase &c = GetParam();
    const QByteArray bytes = testutil::readAll(fixturePath(c.file));
    ASSERT_TRUE(QFileInfo::exists(fixturePath(c.file))) << c.file;
    EXPECT_EQ(texts(readEveryWay(bytes, at(c.present))), c.expected);
}

const QString kFffd(QChar(0xFFFD));

INSTANTIATE_TEST_SUITE_P(
    Layout, CalendarFixtures,
    ::testing::Values(
        FixtureCase{"EventAndTask", "example.ics",
                    {u"Team review¤¤¤20041103134500"_s, u"Send report¤¤¤20041104235959"_s}},
        FixtureCase{"EmptyFile", "empty.ics", {}},
        FixtureCase{"LfOnlyIsOneLine", "lf_only.ics", {}},
        FixtureCase{"CrOnlyIsOneLine", "cr_only.ics", {}},
        FixtureCase{"NoLineEndIsOneLine", "no_line_end.ics", {}},
        FixtureCase{"FirstLineNeverExamined", "first_line_event.ics", {u"Kept¤¤¤20041103134500"_s}},
        FixtureCase{"KeywordsExactOnly", "unrecognised_keywords.ics",
                    {u"¤¤¤20041103134500"_s, u"¤¤¤20041103134500"_s, u"¤¤¤20041103134500"_s}},
        FixtureCase{"DateTimeParamCountsAsDate", "value_date_time_start.ics",
                    {u"Review¤¤¤20041103134500"_s}},
        FixtureCase{"ParamLineTakenAsStart", "tzid_start.ics", {}},
        FixtureCase{"ParamLineTakenAsSummary", "summary_param.ics",
                    {u"LANGUAGE=en¤¤¤20041103134500"_s}},
        FixtureCase{"EndLinePassesThroughChain", "summary_before_end.ics",
                    {u"D:VEVENT¤¤¤20041103134500"_s}},
        FixtureCase{"RecurrenceLinesPassedOver", "recurring.ics", {u"Weekly¤¤¤20041103134500"_s}},
        FixtureCase{"LastTriggerFirstRelated", "two_alarms.ics", {u"Twice¤¤¤20041103145500"_s}},
        FixtureCase{"MemberAndAddress", "member.ics", {u"Planning¤X¤Y¤20041103134500"_s}},
        FixtureCase{"ValuesClearedBetweenComponents", "member_then_none.ics",
                    {u"Alarm¤¤¤20041103134500"_s}},
        FixtureCase{"FileOrderPastDropped", "file_order.ics",
                    {u"Third day¤¤¤20041103094500"_s, u"Second day¤¤¤20041102094500"_s,
                     u"Fourth day¤¤¤20041104094500"_s}},
        FixtureCase{"NoAlarms", "no_alarms.ics", {}},
        FixtureCase{"CurrencySignInSummary", "currency_sign.ics",
                    {u"Budget ¤ review¤¤¤20041103134500"_s}},
        FixtureCase{"TaskInsideEvent", "task_in_event.ics", {u"Inner¤¤¤20041103134500"_s}},
        FixtureCase{"ExpectationOutlivesComponent", "expectation_outlives.ics",
                    {u"Second¤¤GIN:VEVENT¤20041103134500"_s}},
        FixtureCase{"LoneCrAndLfAreText", "lone_cr_lf.ics",
                    {u"Line\ronly\nhalf¤¤¤20041103134500"_s}},
        FixtureCase{"UnterminatedComponentDropped", "unterminated.ics", {u"Ended¤¤¤20041103134500"_s}},
        FixtureCase{"UtcStartInLocalTime", "utc_start.ics", {u"In UTC¤¤¤20041103134500"_s}},
        FixtureCase{"AbsoluteTrigger", "absolute_trigger.ics", {u"Call back¤¤¤20041103084500"_s}},
        FixtureCase{"OddBytesDecodedAsWhole", "odd_bytes.ics",
                    {u"Café "_s + kFffd + u" review¤¤¤20041103134500"_s,
                     u"Open "_s + kFffd + kFffd + u"¤¤¤20041103134500"_s}},
        FixtureCase{"AllPastAtLaterPresent", "example.ics", {}, "20041105000000"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Alarm moments, one small calendar a row --------------------------------------------------

enum class Kind { Event, Task };

struct MomentCase
{
    const char *name;
    Kind kind;
    QStringList startLines; // after DTSTART; none: no DTSTART at all
    QStringList endLines;   // after DTEND (event) or DUE (task)
    QStringList triggerLines;
    const char *expected; // the AlarmTime, or nullptr for no entry
    const char *present = kPresent;
};

QByteArray calendarFor(const MomentCase &c)
{
    const bool task = c.kind == Kind::Task;
    QStringList lines{u"BEGIN:VCALENDAR"_s, task ? u"BEGIN:VTODO"_s : u"BEGIN:VEVENT"_s,
                      u"SUMMARY"_s, u" :S"_s};
    if (!c.startLines.isEmpty())
        lines << u"DTSTART"_s << c.startLines;
    if (!c.endLines.isEmpty())
        lines << (task ? u"DUE"_s : u"DTEND"_s) << c.endLines;
    lines << u"BEGIN:VALARM"_s << u"TRIGGER"_s << c.triggerLines << u"END:VALARM"_s
          << (task ? u"END:VTODO"_s : u"END:VEVENT"_s) << u"END:VCALENDAR"_s;
    return (lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8();
}

void PrintTo(const MomentCase &c, std::ostream *os)
{
    *os << c.name;
}

class AlarmMoments : public ::testing::TestWithParam<MomentCase>
{
};

TEST_P(AlarmMoments, AreComputedAndKept)
{
    const MomentCase &c = GetParam();
    const QByteArray text = calendarFor(c);
    const QStringList expected =
        c.expected ? QStringList{u"S¤¤¤"_s + QString::fromLatin1(c.expected)} : QStringList{};
    EXPECT_EQ(texts(readEveryWay(text, at(c.present))), expected) << text.constData();
}

const QStringList kStart{u" :20041103T140000"_s};
const QStringList kEnd{u" :20041103T150000"_s};
QStringList trigger(const char *valueLine) { return {QString::fromLatin1(valueLine)}; }

INSTANTIATE_TEST_SUITE_P(
    Triggers, AlarmMoments,
    ::testing::Values(
        // Minutes, days and hours before the start or, with RELATED=END exactly, the end.
        MomentCase{"MinutesBeforeStart", Kind::Event, kStart, kEnd,
                   {u" ;VALUE=DURATION"_s, u" :-PT15M"_s}, "20041103134500"},
        MomentCase{"RelatedEnd", Kind::Event, kStart, kEnd, {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   "20041103144500"},
        MomentCase{"RelatedStart", Kind::Event, kStart, kEnd,
                   {u" ;RELATED=START"_s, u" :-PT15M"_s}, "20041103134500"},
        MomentCase{"RelatedEndOnlyExactly", Kind::Event, kStart, kEnd,
                   {u" ;RELATED=end"_s, u" :-PT15M"_s}, "20041103134500"},
        MomentCase{"AllDayStart", Kind::Event, {u" ;VALUE=DATE"_s, u" :20041103"_s}, {},
                   trigger(" :-PT15M"), "20041102234500"},
        MomentCase{"AllDayEnd", Kind::Event, {u" ;VALUE=DATE"_s, u" :20041103"_s},
                   {u" ;VALUE=DATE"_s, u" :20041104"_s}, {u" ;RELATED=END"_s, u" :-PT15M"_s},
                   "20041104234459"},
        MomentCase{"TaskDueDateDayBefore", Kind::Task, {}, {u" ;VALUE=DATE"_s, u" :20041105"_s},
                   {u" ;RELATED=END"_s, u" :-P1D"_s}, "20041104235959"},
        MomentCase{"HoursRollTheDayBack", Kind::Event, {u" :20041103T010000"_s}, {},
                   trigger(" :-PT2H"), "20041102230000"},
        MomentCase{"DaysRollTheYearBack", Kind::Event, {u" :20050101T000000"_s}, {},
                   trigger(" :-P1D"), "20041231000000"},
        MomentCase{"MinutesRollTheMonthBack", Kind::Event, {u" :20041201T000500"_s}, {},
                   trigger(" :-PT10M"), "20041130235500"},
        MomentCase{"LeapDay", Kind::Event, {u" :20040301T100000"_s}, {}, trigger(" :-P1D"),
                   "20040229100000", "20040101000000"},
        MomentCase{"ZeroMinutesIsTheBase", Kind::Event, kStart, {}, trigger(" :-PT0M"),
                   "20041103140000"},
        MomentCase{"WeeksGiveNoEntry", Kind::Event, kStart, {}, trigger(" :-P1W"), nullptr},
        MomentCase{"SecondsGiveNoEntry", Kind::Event, kStart, {}, trigger(" :-PT30S"), nullptr},
        MomentCase{"OtherUnitGivesNoEntry", Kind::Event, kStart, {}, trigger(" :-PT15X"), nullptr},
        // Kept from the present second on.
        MomentCase{"AtThePresentSecondKept", Kind::Event, {u" :20041101T121500"_s}, {},
                   trigger(" :-PT15M"), "20041101120000"},
        MomentCase{"SecondBeforeThePresentDropped", Kind::Event, {u" :20041101T121500"_s}, {},
                   trigger(" :-PT15M"), nullptr, "20041101120001"},
        // UTC values are moments, turned into local time before the trigger applies.
        MomentCase{"UtcStart", Kind::Event, {u" :20041103T190000Z"_s}, {}, trigger(" :-PT15M"),
                   "20041103134500"},
        MomentCase{"UtcEnd", Kind::Event, kStart, {u" :20041103T200000Z"_s},
                   {u" ;RELATED=END"_s, u" :-PT15M"_s}, "20041103144500"},
        MomentCase{"UtcInSummerTime", Kind::Event, {u" :20050704T180000Z"_s}, {},
                   trigger(" :-PT15M"), "20050704134500"},
        MomentCase{"UtcAcrossMidnight", Kind::Event, {u" :20041104T030000Z"_s}, {},
                   trigger(" :-PT15M"), "20041103214500"},
        MomentCase{"UtcAfterDateTimeParam", Kind::Event,
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T190000Z"_s}, {}, trigger(" :-PT15M"),
                   "20041103134500"},
        // Combined durations are read whole.
        MomentCase{"HoursAndMinutes", Kind::Event, kStart, {}, trigger(" :-PT1H30M"),
                   "20041103123000"},
        MomentCase{"DaysAndHours", Kind::Event, kStart, {}, trigger(" :-P1DT2H"),
                   "20041102120000"},
        MomentCase{"MinutesAndSeconds", Kind::Event, kStart, {}, trigger(" :-PT1M30S"),
                   "20041103135830"},
        MomentCase{"CombinedBeforeEnd", Kind::Event, kStart, kEnd,
                   {u" ;RELATED=END"_s, u" :-PT1H30M"_s}, "20041103133000"},
        // Without the minus sign, or with a plus, the alarm comes after the base.
        MomentCase{"NoSignIsAfter", Kind::Event, kStart, {}, trigger(" :PT15M"), "20041103141500"},
        MomentCase{"PlusIsAfter", Kind::Event, kStart, {}, trigger(" :+PT15M"), "20041103141500"},
        MomentCase{"NoSignDays", Kind::Event, kStart, {}, trigger(" :P1D"), "20041104140000"},
        MomentCase{"NoSignWeeks", Kind::Event, kStart, {}, trigger(" :P1W"), "20041110140000"},
        MomentCase{"NoSignSeconds", Kind::Event, kStart, {}, trigger(" :PT30S"), "20041103140030"},
        MomentCase{"NegativeNumberIsAfter", Kind::Event, kStart, {}, trigger(" :-PT-5M"),
                   "20041103140500"},
        // Absolute triggers.
        MomentCase{"AbsoluteUtc", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500Z"_s}, "20041103084500"},
        MomentCase{"AbsoluteLocal", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500"_s}, "20041103134500"},
        MomentCase{"AbsoluteNeedsNoStart", Kind::Task, {}, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500"_s}, "20041103134500"},
        MomentCase{"AbsolutePastDropped", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041031T120000"_s}, nullptr},
        MomentCase{"AbsoluteNotADate", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041332T134500"_s}, nullptr},
        MomentCase{"AbsoluteWithTrailingText", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :20041103T134500Zx"_s}, nullptr},
        MomentCase{"DateTimeWithoutParamGivesNoEntry", Kind::Event, kStart, {},
                   trigger(" :20041103T134500"), nullptr},
        MomentCase{"DurationAfterDateTimeParamGivesNoEntry", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :PT15M"_s}, nullptr},
        MomentCase{"PositionalRuleComesFirst", Kind::Event, kStart, {},
                   {u" ;VALUE=DATE-TIME"_s, u" :-PT15M"_s}, "20041103134500"},
        // Values that give no moment: silently no entry.
        MomentCase{"EmptyTriggerValue", Kind::Event, kStart, {}, trigger(" :-PT"), nullptr},
        MomentCase{"OnlyP", Kind::Event, kStart, {}, trigger(" :-P"), nullptr},
        MomentCase{"NumberNotANumber", Kind::Event, kStart, {}, trigger(" :-PTXM"), nullptr},
        MomentCase{"TrailingBlank", Kind::Event, kStart, {}, trigger(" :-PT15M "), nullptr},
        MomentCase{"TimePartWithoutUnits", Kind::Event, kStart, {}, trigger(" :P1DT"), nullptr},
        MomentCase{"NumberBeyond32Bits", Kind::Event, kStart, {}, trigger(" :-PT99999999999M"),
                   nullptr},
        MomentCase{"YearBeforeOne", Kind::Event, kStart, {}, trigger(" :-P3000000D"), nullptr},
        MomentCase{"YearAfter9999", Kind::Event, kStart, {}, trigger(" :P4000000D"), nullptr},
        MomentCase{"NoStart", Kind::Event, {}, kEnd, trigger(" :-PT15M"), nullptr},
        MomentCase{"StartNotADate", Kind::Event, {u" :20041332T140000"_s}, {},
                   trigger(" :-PT15M"), nullptr},
        MomentCase{"StartSecond60", Kind::Event, {u" :20041103T140060"_s}, {},
                   trigger(" :-PT15M"), nullptr},
        MomentCase{"StartWithoutTime", Kind::Event, {u" :20041103"_s}, {}, trigger(" :-PT15M"),
                   nullptr},
        MomentCase{"StartTooShort", Kind::Event, {u" :20041103T1400"_s}, {}, trigger(" :-PT15M"),
                   nullptr},
        MomentCase{"EndRelatedWithoutEnd", Kind::Event, kStart, {},
                   {u" ;RELATED=END"_s, u" :-PT15M"_s}, nullptr},
        MomentCase{"TaskDueWithoutRelatedEnd", Kind::Task, {},
                   {u" ;VALUE=DATE"_s, u" :20041105"_s}, trigger(" :-P1D"), nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Limits and the present -----------------------------------------------------------------

TEST(CalendarReader, HasNoLimitOnLinesOrAlarms)
{
    const int events = 40000; // over 400,000 lines
    QString text = u"BEGIN:VCALENDAR\r\n"_s;
    for (int i = 0; i < events; ++i)
        text += u"BEGIN:VEVENT\r\nSUMMARY\r\n :E%1\r\nDTSTART\r\n :20041103T140000\r\n"
                u"BEGIN:VALARM\r\nTRIGGER\r\n :-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"_s.arg(i);
    text += u"END:VCALENDAR\r\n"_s;
    const AlarmList alarms = CalendarReader::readAlarms(text, at(kPresent));
    ASSERT_EQ(alarms.size(), events);
    EXPECT_EQ(alarms.first().toText(), u"E0¤¤¤20041103134500"_s);
    EXPECT_EQ(alarms.last().toText(), u"E39999¤¤¤20041103134500"_s);
}

TEST(CalendarReader, KeepsFromThePresentToTheSecond)
{
    const QByteArray text = testutil::readAll(fixturePath("example.ics"));
    const QString decoded = QString::fromUtf8(text);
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
        EXPECT_EQ(CalendarReader::readAlarms(decoded, row.present).size(), row.kept) << row.name;
}

// Pieces read at once must give what one reading gives, also where the lines before a
// BEGIN:VEVENT or BEGIN:VTODO line leave something behind for it.
TEST(CalendarParallelReader, AgreesWithOneReadingWhereStateCrossesComponents)
{
    const QByteArray text =
        "BEGIN:VCALENDAR\r\n"
        // A past alarm leaves its summary not null, though empty, for the next event.
        "BEGIN:VEVENT\r\nSUMMARY\r\n :Past\r\nATTENDEE\r\n ;MEMBER=Old\r\n :mailto:old\r\n"
        "DTSTART\r\n :20001103T140000\r\nBEGIN:VALARM\r\nTRIGGER\r\n :-PT15M\r\n"
        "END:VALARM\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART\r\n :20041103T140000\r\nBEGIN:VALARM\r\nTRIGGER\r\n"
        " :-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
        // A kept alarm leaves them null again.
        "BEGIN:VTODO\r\nDUE\r\n :20041105T100000\r\nBEGIN:VALARM\r\nTRIGGER\r\n"
        " ;RELATED=END\r\n :-PT15M\r\nEND:VALARM\r\nEND:VTODO\r\n"
        // A member's address still expected at the END: the next BEGIN line is taken for it.
        "BEGIN:VEVENT\r\nDTSTART\r\n :20041104T140000\r\nBEGIN:VALARM\r\nTRIGGER\r\n"
        " :-PT15M\r\nEND:VALARM\r\nATTENDEE\r\n ;MEMBER=Team\r\nSUMMARY\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART\r\n :20041106T140000\r\nBEGIN:VALARM\r\nTRIGGER\r\n"
        " :-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
        // An alarm outside any component collects its trigger for the next one.
        "BEGIN:VALARM\r\nTRIGGER\r\n :-PT5M\r\n"
        "BEGIN:VEVENT\r\nSUMMARY\r\n :Caf\xc3\xa9\r\nDTSTART\r\n :20041107T140000\r\n"
        "END:VEVENT\r\n"
        "END:VCALENDAR";
    const QDateTime present = at(kPresent);
    const AlarmList alarms = readEveryWay(text, present);
    ASSERT_EQ(alarms.size(), 5);
    EXPECT_TRUE(alarms[0].summary.isEmpty());
    EXPECT_FALSE(alarms[0].summary.isNull());
    EXPECT_FALSE(alarms[0].member.isNull());
    EXPECT_TRUE(alarms[1].summary.isNull());
    EXPECT_EQ(alarms[3].address, u"GIN:VEVENT"_s);
    EXPECT_EQ(alarms[4].alarmTime, u"20041107135500"_s);
    // Many pieces on a larger text, with every thread the machine has.
    QByteArray many = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 2000; ++i)
        many += text.sliced(text.indexOf("BEGIN:VEVENT"), text.indexOf("END:VCALENDAR")
                                                              - text.indexOf("BEGIN:VEVENT"));
    const AlarmList manyAlarms = CalendarReader::readAlarms(QString::fromUtf8(many), present);
    ASSERT_EQ(manyAlarms.size(), 5 * 2000);
    for (qsizetype piece : {0, 100, 4096})
        EXPECT_EQ(textsAndNulls(CalendarParallelReader::read(many, present, piece)),
                  textsAndNulls(manyAlarms))
            << "pieces of " << piece;
}

// --- Loading files ---------------------------------------------------------------------------

TEST(CalendarReaderLoadFile, Statuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(u"existing.ics"_s);
    ASSERT_TRUE(QFile::copy(fixturePath("example.ics"), existing));
    const QString emptyFile = dir.filePath(u"empty.ics"_s);
    ASSERT_TRUE(testutil::writeAll(emptyFile, {}));
    QDir(dir.path()).mkdir(u"folder.ics"_s);

    struct Row
    {
        const char *name;
        QString path;
        CalendarReader::Status status;
        qsizetype alarms;
        bool existsAfter;
    } rows[] = {
        {"EmptyPath", QString(), CalendarReader::Status::EmptyPath, 0, false},
        {"ExistingFile", existing, CalendarReader::Status::Loaded, 2, true},
        {"EmptyFile", emptyFile, CalendarReader::Status::Loaded, 0, true},
        {"MissingFileIsCreatedEmpty", dir.filePath(u"new.ics"_s), CalendarReader::Status::Loaded,
         0, true},
        {"MissingFolder", dir.filePath(u"no/such/folder/new.ics"_s),
         CalendarReader::Status::ReadError, 0, false},
        {"Directory", dir.filePath(u"folder.ics"_s), CalendarReader::Status::ReadError, 0, true},
    };
    for (const Row &row : rows) {
        const bool existedBefore = !row.path.isEmpty() && QFileInfo::exists(row.path);
        const CalendarReader::Result result = CalendarReader::loadFile(row.path, at(kPresent));
        EXPECT_EQ(result.status, row.status) << row.name;
        EXPECT_EQ(result.alarms.size(), row.alarms) << row.name;
        EXPECT_EQ(result.error.isEmpty(), row.status != CalendarReader::Status::ReadError)
            << row.name << ": " << qPrintable(result.error);
        if (!row.path.isEmpty()) {
            EXPECT_EQ(QFileInfo::exists(row.path), row.existsAfter) << row.name;
        }
        if (!existedBefore && row.existsAfter) {
            EXPECT_EQ(QFileInfo(row.path).size(), 0) << row.name << ": created, and empty";
        }
    }
    // Nothing was created beside what the rows name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 4);
}

// A file of several megabytes is read in ranges on several threads; the text must come out
// whole, also where a range ends inside a line or inside a character of several bytes.
TEST(CalendarReaderLoadFile, LargeFileAgreesWithOneReading)
{
    const QByteArray component =
        "BEGIN:VEVENT\r\nSUMMARY\r\n :Caf\xc3\xa9 Stra\xc3\x9f" "e\r\nATTENDEE\r\n ;MEMBER=Team\r\n"
        " :mailto:team@example.org\r\nDTSTART\r\n :20041103T140000\r\nBEGIN:VALARM\r\n"
        "TRIGGER\r\n :-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    QByteArray bytes = "BEGIN:VCALENDAR\r\n";
    // An odd length, so that no range boundary falls on a component's edge by chance.
    for (int i = 0; bytes.size() < 9 * 1024 * 1024 + 17; ++i)
        bytes += component + QByteArray::number(i) + "\r\n";
    bytes += "END:VCALENDAR";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"large.ics"_s);
    ASSERT_TRUE(testutil::writeAll(path, bytes));
    const QDateTime present = at(kPresent);
    const QString text = QStringDecoder(QStringConverter::System)(bytes);
    const AlarmList decoded = CalendarReader::readAlarms(text, present);
    ASSERT_GT(decoded.size(), 10000);
    CalendarReader::Result loaded = CalendarReader::loadFile(path, present);
    ASSERT_EQ(loaded.status, CalendarReader::Status::Loaded) << qPrintable(loaded.error);
    EXPECT_EQ(textsAndNulls(loaded.alarms), textsAndNulls(decoded));

    // The kept strings behave as strings of their own: each text ends in '\0', a change to
    // one leaves the others as they were, and the last one left grows as any string does.
    AlarmList alarms = loaded.alarms;
    AlarmEntry entry = alarms.takeFirst();
    const AlarmEntry expected = decoded.front();
    for (const QString *field : {&entry.summary, &entry.member, &entry.address, &entry.alarmTime}) {
        ASSERT_FALSE(field->isEmpty());
        EXPECT_EQ(field->utf16()[field->size()], u'\0');
    }
    entry.summary.append(u'!');
    entry.member[0] = u'X';
    EXPECT_EQ(entry.summary, expected.summary + u'!');
    EXPECT_EQ(entry.member, u'X' + expected.member.sliced(1));
    EXPECT_EQ(entry.address, expected.address);
    EXPECT_EQ(entry.alarmTime, expected.alarmTime);
    EXPECT_EQ(loaded.alarms.front(), expected);
    alarms.clear();
    loaded = {};
    entry.summary.clear();
    entry.member.clear();
    entry.address.clear();
    entry.alarmTime.append(u"12345"_s);
    EXPECT_EQ(entry.alarmTime, expected.alarmTime + u"12345"_s);
    entry.alarmTime.append(QString(100, u'7'));
    EXPECT_EQ(entry.alarmTime, expected.alarmTime + u"12345"_s + QString(100, u'7'));
    EXPECT_EQ(entry.alarmTime.utf16()[entry.alarmTime.size()], u'\0');
}

TEST(CalendarStreamReader, ReportsADeviceThatFails)
{
    QBuffer closed; // never opened: every read fails
    QString error;
    EXPECT_FALSE(CalendarStreamReader::read(closed, at(kPresent), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
