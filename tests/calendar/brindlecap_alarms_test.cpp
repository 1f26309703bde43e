/*
 * Runs the alarm listing tool as a separate process and checks its exit code, standard output and
 * standard error. The tests go through runTool(), with either a fixture from the source tree or
 * the calendar that writeStandardCalendar() makes. Runs that should print a list pass --now, so
 * the result does not depend on the day the test is run.
 */
#include "tests/support/test_util.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The macro must expand to a string literal, since it is joined to the rest of the path at compile
// time.
QString fixturePath(const char *name)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/") + QString::fromLatin1(name);
}

struct ToolRun
{
    // Stays -1 when the tool could not start, crashed or ran too long, a value that matches none
    // of the exit codes the tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(BRINDLECAP_ALARMS_TOOL), args);
    ToolRun run;
    // This also fails when the tool never started. A tool still running after 30 seconds is killed
    // when process is destroyed on return.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
#ifdef Q_OS_WIN
    // Standard output of a Windows console program is text: every line ends in CR LF.
    run.out.replace("\r\n", "\n");
#endif
    run.err = process.readAllStandardError();
    return run;
}

TEST(BrindlecapAlarms, PrintsTheAlarmListOfTheExample)
{
    // A line holds four fields with the currency sign between them: the summary comes first, the
    // addresses third and the alarm time last. The comparison is on bytes, so the output has to be
    // UTF-8.
    const QByteArray expected = u"Team review¤¤¤20041103134500\nSend report¤¤¤20041104235959\n"_s.toUtf8();
    // The options may stand before or after the file name, with the same result.
    for (const QStringList &args :
         {QStringList{fixturePath("example.ics"), u"--now"_s, u"20041101120000"_s},
          QStringList{u"--now"_s, u"20041101120000"_s, fixturePath("example.ics")}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        EXPECT_EQ(run.out, expected);
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    }
}

TEST(BrindlecapAlarms, KeepsAlarmsFromThePresentOn)
{
    const ToolRun run = runTool({fixturePath("example.ics"), u"--now"_s, u"20041104000000"_s});
    EXPECT_EQ(run.exitCode, 0);
    // The review's alarm on 3 November lies before the given present of 4 November, 00:00, so one
    // line is left.
    EXPECT_EQ(run.out, u"Send report¤¤¤20041104235959\n"_s.toUtf8());
}

// A calendar in the standard layout: a series every day at 09:00 (local time), a single
// event mailing two attendees, and an event without an alarm.
QString writeStandardCalendar(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"standard.ics"_s);
    const QByteArray text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
        "BEGIN:VEVENT\r\nUID:daily\r\nSUMMARY:Standup\r\nDTSTART:20260101T090000\r\n"
        "RRULE:FREQ=DAILY\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\n"
        "END:VALARM\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:plan\r\nSUMMARY:Planning\r\nDTSTART:20260302T140000\r\n"
        "BEGIN:VALARM\r\nACTION:EMAIL\r\nATTENDEE:mailto:a@example.test\r\n"
        "ATTENDEE:mailto:b@example.test\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:lunch\r\nSUMMARY:Lunch\r\nDTSTART:20260302T120000\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(testutil::writeAll(path, text));
    return path;
}

TEST(BrindlecapAlarms, ListsUntilTheGivenMoment)
{
    QTemporaryDir dir;
    const QString path = writeStandardCalendar(dir);
    // Just one Standup fits: that of 1 March at 08:55 is past by noon, and that of 3 March comes
    // after the end at 00:00.
    const ToolRun run = runTool({path, u"--now"_s, u"20260301120000"_s, u"--until"_s,
                                 u"20260303000000"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, u"Standup¤¤¤20260302085500\n"
                       u"Planning¤¤a@example.test, b@example.test¤20260302134500\n"_s.toUtf8());
    // Without --until, the series for the program's week: 03-02 to 03-08.
    const ToolRun week = runTool({path, u"--now"_s, u"20260301120000"_s});
    EXPECT_EQ(week.out.count("Standup"), 7) << week.out.constData();
}

TEST(BrindlecapAlarms, ExplainsWhatGivesNoAlarm)
{
    QTemporaryDir dir;
    const QString path = writeStandardCalendar(dir);
    const ToolRun run = runTool({path, u"--now"_s, u"20260301120000"_s, u"--explain"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    // Standup and Planning still have alarms ahead, so neither is explained.
    EXPECT_EQ(run.out, "line 25: Lunch: no alarm\n");
    // Later, the single event's alarm has passed too.
    const ToolRun later = runTool({path, u"--now"_s, u"20260305120000"_s, u"--explain"_s});
    // Planning's alarm was on 2 March at 13:45, three days before this present. The daily series
    // goes on and stays unmentioned.
    EXPECT_EQ(later.out, "line 14: Planning: every alarm already past\nline 25: Lunch: no alarm\n");
}

TEST(BrindlecapAlarms, FailsClearly)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.ics"_s);
#ifdef Q_OS_UNIX
    // Made before the table runs, as its last row needs the FIFO to be there.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0600), 0);
#endif
    // Exit code 1 stands for a calendar that cannot be read, 2 for a wrong command line. The
    // message is a fragment looked for anywhere in standard error.
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        const char *message;
    } rows[] = {
        {"MissingFile", {missing, u"--now"_s, u"20041101120000"_s}, 1, "no such file"},
        {"Directory", {dir.path()}, 1, "cannot"},
        {"NowTooShort", {fixturePath("example.ics"), u"--now"_s, u"200411011200"_s}, 2, "--now"},
        {"NowNotADate", {fixturePath("example.ics"), u"--now"_s, u"20041301120000"_s}, 2, "--now"},
        {"NowNotDigits", {fixturePath("example.ics"), u"--now"_s, u"2004110112000x"_s}, 2, "--now"},
        {"NowWithoutValue", {fixturePath("example.ics"), u"--now"_s}, 2, "--now"},
        {"NoFile", {}, 2, "usage"},
        {"TwoFiles", {fixturePath("example.ics"), fixturePath("member.ics")}, 2, "usage"},
        {"UnknownOption", {u"--later"_s, fixturePath("example.ics")}, 2, "unknown option"},
        {"UntilNotADate", {fixturePath("example.ics"), u"--until"_s, u"2004"_s}, 2, "--until"},
        {"UntilTwice", {fixturePath("example.ics"), u"--until"_s, u"20041101120000"_s,
                        u"--until"_s, u"20041101120000"_s}, 2, "twice"},
#ifdef Q_OS_UNIX // Windows has no FIFOs in its file system
        {"Fifo", {dir.filePath(u"fifo"_s)}, 1, "not a regular file"},
#endif
    };
    for (const Row &row : rows) {
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name;
        // A failed run prints nothing to standard output, so a caller cannot take an error text
        // for an alarm.
        EXPECT_TRUE(run.out.isEmpty()) << row.name;
        EXPECT_TRUE(run.err.contains(row.message)) << row.name << ": " << run.err.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the helper must not create a missing calendar";
}

} // namespace
