#include "test_util.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString fixturePath(const char *name)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/") + QString::fromLatin1(name);
}

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(BRINDLECAP_ALARMS_TOOL), args);
    ToolRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST(BrindlecapAlarms, PrintsTheAlarmListOfTheExample)
{
    const QByteArray expected = u"Team review¤¤¤20041103134500\nSend report¤¤¤20041104235959\n"_s.toUtf8();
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
    EXPECT_EQ(run.out, u"Send report¤¤¤20041104235959\n"_s.toUtf8());
}

TEST(BrindlecapAlarms, FailsClearly)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.ics"_s);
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
    };
    for (const Row &row : rows) {
        const ToolRun run = runTool(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name;
        EXPECT_TRUE(run.out.isEmpty()) << row.name;
        EXPECT_TRUE(run.err.contains(row.message)) << row.name << ": " << run.err.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the helper must not create a missing calendar";
}

} // namespace
