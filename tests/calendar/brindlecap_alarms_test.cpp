#include "tests/support/scripted_http_server.h"
#include "tests/support/test_util.h"

#include <QDir>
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

ToolRun runTool(const QStringList &args,
                const QString &tool = QStringLiteral(BRINDLECAP_ALARMS_TOOL),
                const QByteArray &input = {})
{
    QProcess process;
    process.start(tool, args);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
#ifdef Q_OS_WIN
    // Standard output and error of a Windows console program are text: every line ends in
    // CR LF.
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
#endif
    return run;
}

TEST(BrindlecapAlarms, PrintsTheAlarmListOfTheExample)
{
    const QByteArray expected =
        u"Team review¤¤¤20041103134500\nSend report¤¤¤20041104235959\n"_s.toUtf8();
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
    const ToolRun run =
        runTool({path, u"--now"_s, u"20260301120000"_s, u"--until"_s, u"20260303000000"_s});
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

// Lunch has no alarm: the default gives it one; the others keep their own, and only theirs.
TEST(BrindlecapAlarms, GivesEventsWithoutAlarmTheDefault)
{
    QTemporaryDir dir;
    const QString path = writeStandardCalendar(dir);
    const QStringList upTo3rd{path, u"--now"_s, u"20260301120000"_s, u"--until"_s,
                              u"20260303000000"_s};
    const ToolRun run = runTool(upTo3rd + QStringList{u"--default-alarm"_s, u"20"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, u"Standup¤¤¤20260302085500\n"
                       u"Lunch¤¤¤20260302114000\n"
                       u"Planning¤¤a@example.test, b@example.test¤20260302134500\n"_s.toUtf8());
    // Nothing said of Lunch any more; with no option, as it was.
    const ToolRun explained = runTool(
        {path, u"--now"_s, u"20260301120000"_s, u"--default-alarm"_s, u"0"_s, u"--explain"_s});
    EXPECT_EQ(explained.exitCode, 0) << explained.err.constData();
    EXPECT_TRUE(explained.out.isEmpty()) << explained.out.constData();
    EXPECT_EQ(runTool(upTo3rd).out.count("Lunch"), 0);
}

TEST(BrindlecapAlarms, FailsClearly)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.ics"_s);
#ifdef Q_OS_UNIX
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0600), 0);
#endif
    struct Row
    {
        const char *name;
        QStringList args;
        int exitCode;
        const char *message;
    } rows[] = {
        {"MissingFile", {missing, u"--now"_s, u"20041101120000"_s}, 1, "no such file"},
        {"NowTooShort", {fixturePath("example.ics"), u"--now"_s, u"200411011200"_s}, 2, "--now"},
        {"NowNotADate", {fixturePath("example.ics"), u"--now"_s, u"20041301120000"_s}, 2, "--now"},
        {"NowNotDigits", {fixturePath("example.ics"), u"--now"_s, u"2004110112000x"_s}, 2, "--now"},
        {"NowWithoutValue", {fixturePath("example.ics"), u"--now"_s}, 2, "--now"},
        {"NoFile", {}, 2, "usage"},
        {"EmptyName", {fixturePath("example.ics"), QString()}, 2, "usage"},
        // An address is read through the remote layer; nothing answers on port 1.
        {"Address", {u"webcal://127.0.0.1:1/home.ics"_s}, 1, "webcal://127.0.0.1:1/home.ics"},
        {"UnknownOption", {u"--later"_s, fixturePath("example.ics")}, 2, "unknown option"},
        {"UntilNotADate", {fixturePath("example.ics"), u"--until"_s, u"2004"_s}, 2, "--until"},
        {"UntilTwice",
         {fixturePath("example.ics"), u"--until"_s, u"20041101120000"_s, u"--until"_s,
          u"20041101120000"_s},
         2,
         "twice"},
        {"DefaultAlarmNotANumber",
         {fixturePath("example.ics"), u"--default-alarm"_s, u"15m"_s},
         2,
         "--default-alarm 15m: not a number of minutes"},
        {"DefaultAlarmNegative",
         {fixturePath("example.ics"), u"--default-alarm"_s, u"-5"_s},
         2,
         "--default-alarm -5: not a number of minutes"},
        {"DefaultAlarmBeyondAYear",
         {fixturePath("example.ics"), u"--default-alarm"_s, u"527041"_s},
         2,
         "--default-alarm 527041: not a number of minutes"},
        {"DefaultAlarmWithoutValue",
         {fixturePath("example.ics"), u"--default-alarm"_s},
         2,
         "--default-alarm needs minutes"},
        {"DefaultAlarmTwice",
         {fixturePath("example.ics"), u"--default-alarm"_s, u"5"_s, u"--default-alarm"_s, u"5"_s},
         2,
         "twice"},
#ifdef Q_OS_UNIX // Windows has no FIFOs in its file system
        {"Fifo", {dir.filePath(u"fifo"_s)}, 1, "not a regular file"},
#endif
    };
    for (const Row &row : rows) {
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name;
        EXPECT_TRUE(run.out.isEmpty()) << row.name;
        EXPECT_TRUE(run.err.contains(row.message)) << row.name << ": " << run.err.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the helper must not create a missing calendar";
}

// Two files and a folder of one-event files (both layouts, a subfolder): one list in time
// order, the offsite that all three hold listed once, the lunch without a UID twice.
TEST(BrindlecapAlarms, ListsSeveralSourcesAsOne)
{
    const ToolRun run = runTool({fixturePath("sources/home.ics"), fixturePath("sources/work.ics"),
                                 fixturePath("sources/vdir"), u"--now"_s, u"20260301120000"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, u"Standup¤¤¤20260302084500\nStandup¤¤¤20260303084500\n"
                       u"Standup¤¤¤20260304084500\nCall¤¤¤20260305145000\n"
                       u"Call back¤¤¤20260305163000\n"
                       u"Old style¤¤¤20260306094500\nShouting¤¤¤20260307075500\n"
                       u"Review¤¤¤20260309094500\nDentist¤¤¤20260310134500\n"
                       u"Dentist¤¤¤20260310154500\nLunch¤¤¤20260311114500\n"
                       u"Lunch¤¤¤20260311114500\n"
                       u"Team offsite¤¤a@example.test¤20260312080000\n"_s.toUtf8());
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
}

// A source that cannot be read costs only its own alarms; it is told, and the exit status
// says the list lacks something.
TEST(BrindlecapAlarms, ListsTheOthersWhenASourceFails)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.ics"_s);
    const QString address = u"https://127.0.0.1:1/home.ics"_s;
    const ToolRun run = runTool(
        {missing, fixturePath("sources/home.ics"), address, u"--now"_s, u"20260301120000"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, u"Dentist¤¤¤20260310134500\nLunch¤¤¤20260311114500\n"
                       u"Team offsite¤¤a@example.test¤20260312080000\n"_s.toUtf8());
    // The address's failure is the remote layer's, named by the address.
    const QStringList err = QString::fromLocal8Bit(run.err).split(u'\n');
    ASSERT_EQ(err.size(), 3) << run.err.constData();
    EXPECT_EQ(err[0], u"brindlecap-alarms: cannot read "_s + QDir::toNativeSeparators(missing)
                          + u": no such file"_s);
    EXPECT_TRUE(err[1].startsWith(u"brindlecap-alarms: "_s) && err[1].contains(address))
        << qPrintable(err[1]);
    EXPECT_TRUE(err[2].isEmpty());
}

// With local sources only, the helper ends at once after its list (without freeing it): the
// status, the list and the failure's message must all be out by then.
TEST(BrindlecapAlarms, EndsWithTheFailureStatusWhenOnlyLocalSourcesAreRead)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.ics"_s);
    const ToolRun run =
        runTool({fixturePath("sources/home.ics"), missing, u"--now"_s, u"20260301120000"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, u"Dentist¤¤¤20260310134500\nLunch¤¤¤20260311114500\n"
                       u"Team offsite¤¤a@example.test¤20260312080000\n"_s.toUtf8());
    EXPECT_EQ(QString::fromLocal8Bit(run.err), u"brindlecap-alarms: cannot read "_s
                                                   + QDir::toNativeSeparators(missing)
                                                   + u": no such file\n"_s);
}

// For several sources, or a folder, --explain says first what became of each source, then
// what its files' events give no alarm, each named by its file.
TEST(BrindlecapAlarms, ExplainsEachSourcesState)
{
    QTemporaryDir dir;
    const QString standard = writeStandardCalendar(dir);
    const QString missing = dir.filePath(u"missing.ics"_s);
    const QString home = fixturePath("sources/home.ics"), vdir = fixturePath("sources/vdir");
    const QString address = u"webcal://127.0.0.1:1/h.ics"_s;
    const ToolRun run = runTool(
        {standard, missing, address, home, vdir, u"--now"_s, u"20260301120000"_s, u"--explain"_s});
    EXPECT_EQ(run.exitCode, 1);
    QStringList lines = QString::fromUtf8(run.out).split(u'\n');
    ASSERT_EQ(lines.size(), 7) << run.out.constData();
    // The address's state is the remote layer's failure, named by the address.
    EXPECT_TRUE(lines.takeAt(3).contains(address)) << run.out.constData();
    EXPECT_EQ(lines.join(u'\n'),
              standard + u": read, 8 alarms\n"_s + standard + u": line 25: Lunch: no alarm\n"_s
                  + u"cannot read "_s + QDir::toNativeSeparators(missing) + u": no such file\n"_s
                  + home + u": read, 3 alarms\n"_s + vdir
                  + u": read, 5 files, 7 alarms (1 more already listed from another file)\n"_s);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    // One folder alone is told the same way.
    const ToolRun folder = runTool({vdir, u"--now"_s, u"20260301120000"_s, u"--explain"_s});
    EXPECT_EQ(folder.exitCode, 0) << folder.err.constData();
    EXPECT_EQ(QString::fromUtf8(folder.out), vdir + u": read, 5 files, 8 alarms\n"_s);
}

#ifdef Q_OS_UNIX
// A named pipe in a folder, whatever its name, is not waited on: it is no calendar file.
TEST(BrindlecapAlarms, ReadsAFolderWithoutWaitingOnWhatIsNoFile)
{
    QTemporaryDir dir;
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath(u"pipe.ics"_s)).constData(), 0600), 0);
    ASSERT_TRUE(
        QFile::copy(fixturePath("sources/vdir/team/call.ics"), dir.filePath(u"call.ics"_s)));
    const ToolRun run = runTool({dir.path(), u"--now"_s, u"20260301120000"_s});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, u"Call¤¤¤20260305145000\nCall back¤¤¤20260305163000\n"_s.toUtf8());
}
#endif

#ifdef Q_OS_UNIX // the copy of the helper needs its libraries where the system finds them
// Without a source the helper reads what the program beside it reads: the calendar file of its
// settings (and their further calendars). Without settings it says where it looked.
TEST(BrindlecapAlarms, WithoutASourceReadsTheProgramsSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = dir.filePath(QFileInfo(QStringLiteral(BRINDLECAP_ALARMS_TOOL)).fileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRINDLECAP_ALARMS_TOOL), tool));
    const ToolRun none = runTool({}, tool);
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("no calendar given") && none.err.contains("brindlecap.txt"))
        << none.err.constData();

    ASSERT_TRUE(testutil::writeAll(
        dir.filePath(u"brindlecap.txt"_s),
        (fixturePath("example.ics") + u"\r\nmail.example\r\nme@example\r\n"_s).toUtf8()));
    const ToolRun run = runTool({u"--now"_s, u"20041101120000"_s}, tool);
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, u"Team review¤¤¤20041103134500\nSend report¤¤¤20041104235959\n"_s.toUtf8());
}
#endif

// A password given on standard input goes to the servers only: never to what the helper
// prints, whatever becomes of the address.
TEST(BrindlecapAlarms, APasswordFromStandardInputIsNeverPrinted)
{
    const QStringList args{fixturePath("example.ics"),
                           u"https://127.0.0.1:1/c.ics"_s,
                           u"--user"_s,
                           u"bob"_s,
                           u"--password-stdin"_s,
                           u"--now"_s,
                           u"20041101120000"_s};
    for (const bool explain : {false, true}) {
        const ToolRun run = runTool(explain ? args + QStringList{u"--explain"_s} : args,
                                    QStringLiteral(BRINDLECAP_ALARMS_TOOL), "s3cret-word\n");
        EXPECT_EQ(run.exitCode, 1) << run.err.constData();
        EXPECT_FALSE(run.out.contains("s3cret") || run.err.contains("s3cret"));
        EXPECT_TRUE((explain ? run.out : run.err).contains("https://127.0.0.1:1/c.ics"));
    }
    const ToolRun noName = runTool({fixturePath("example.ics"), u"--user"_s});
    EXPECT_EQ(noName.exitCode, 2);
    EXPECT_TRUE(noName.err.contains("--user needs a name")) << noName.err.constData();
}

#ifdef Q_OS_UNIX // the copy of the helper needs its libraries where the system finds them
// The helper run while this test's event loop serves its requests.
ToolRun runToolServing(const QStringList &args, const QString &tool)
{
    QProcess process;
    process.start(tool, args);
    ToolRun run;
    if (!testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// An address is read as the program reads it, into the program's state folder; when its server
// fails, the data kept from the last read is listed, and the failure told.
TEST(BrindlecapAlarms, ReadsAnAddressAndItsKeptDataWhenTheServerFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = dir.filePath(QFileInfo(QStringLiteral(BRINDLECAP_ALARMS_TOOL)).fileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRINDLECAP_ALARMS_TOOL), tool));
    const QByteArray home = testutil::readAll(fixturePath("sources/home.ics"));
    bool up = true;
    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([&](const ScriptedHttpServer::Request &) {
        return up ? ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                                 home)
                  : ScriptedHttpServer::response(500, "Broken");
    });
    const QString address = server.url(u"/home.ics"_s).toString();
    const QStringList args{address, u"--now"_s, u"20260301120000"_s};
    const QByteArray alarms = u"Dentist¤¤¤20260310134500\nLunch¤¤¤20260311114500\n"
                              u"Team offsite¤¤a@example.test¤20260312080000\n"_s.toUtf8();
    const ToolRun read = runToolServing(args, tool);
    EXPECT_EQ(read.exitCode, 0) << read.err.constData();
    EXPECT_EQ(read.out, alarms);

    up = false;
    const ToolRun failing = runToolServing(args, tool);
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_EQ(failing.out, alarms);
    EXPECT_TRUE(failing.err.contains(address.toUtf8()) && failing.err.contains("is used"))
        << failing.err.constData();
    const ToolRun explained = runToolServing(args + QStringList{u"--explain"_s}, tool);
    EXPECT_EQ(explained.exitCode, 1);
    const QStringList lines = QString::fromUtf8(explained.out).split(u'\n');
    ASSERT_EQ(lines.size(), 3) << explained.out.constData();
    EXPECT_EQ(lines[0], address + u": read, 3 alarms"_s);
    EXPECT_TRUE(lines[1].startsWith(address) && lines[1].contains(u"the data kept from "_s))
        << qPrintable(lines[1]);
    EXPECT_EQ(server.requests.size(), 3);
}
#endif

} // namespace
