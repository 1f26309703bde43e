/*
 * Checks the line format of ActivityLog and how it treats its file. The format test calls
 * formatLine with a hand-set clock and no path; the file tests write through writeLog and read the
 * bytes back from a temporary folder.
 */
#include "app/activity_log.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/test_util.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ActivityLogTest : public ::testing::Test
{
protected:
    // Dates and times follow the default locale, so it is pinned to US English; otherwise the
    // expected texts would vary with the machine's settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(ActivityLogTest, LineFormat)
{
    FakeClock clock(QDateTime(QDate(2004, 11, 3), QTime(14, 5, 9)));
    ActivityLog log(clock, QString());
    const QLocale en;
    const QString date = en.toString(QDate(2004, 11, 3), QLocale::ShortFormat);
    // The locale's long time, without the zone name.
    const QString time = QStringLiteral("2:05:09 PM");

    struct Case
    {
        QString text, expected;
    };
    // The last row shows that upper-casing can lengthen a text: ß becomes SS. Its literal is split
    // before the "e" because \x9f would otherwise take the e in as a further hex digit.
    const QList<Case> cases = {
        {"brindlecap started", "BRINDLECAP STARTED"},
        {"Sent Alert Email Notification to: joe@example.com From: me@example.org",
         "SENT ALERT EMAIL NOTIFICATION TO: JOE@EXAMPLE.COM FROM: ME@EXAMPLE.ORG"},
        {"shutting down... [1] (2) 3/4", "SHUTTING DOWN... [1] (2) 3/4"},
        {QString::fromUtf8("caf\xc3\xa9 stra\xc3\x9f"
                           "e"),
         QString::fromUtf8("CAF\xc3\x89 STRASSE")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(log.formatLine(c.text), "[" + date + " " + time + "] " + c.expected + "\r\n");

    clock.set(QDateTime(QDate(2004, 11, 3), QTime(0, 0, 0)));
    EXPECT_EQ(log.formatLine("x"), "[" + date + "] X\r\n"); // no time at exactly midnight
    clock.set(QDateTime(QDate(2004, 11, 3), QTime(0, 0, 1)));
    EXPECT_EQ(log.formatLine("x"), "[" + date + " 12:00:01 AM] X\r\n");
}

TEST_F(ActivityLogTest, AppendsAcrossRunsAndCreatesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.log");
    FakeClock clock;
    {
        ActivityLog first(clock, path);
        first.writeLog("brindlecap started");
        // Read while the first log still exists: the line must be on disk as soon as writeLog
        // returns.
        EXPECT_EQ(testutil::readAll(path).count("\r\n"), 1);
        first.writeLog("shutting down...");
    }
    ActivityLog second(clock, path);
    second.writeLog("brindlecap started");
    const QList<QByteArray> lines = testutil::readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty piece after the last
    EXPECT_TRUE(lines[0].endsWith("] BRINDLECAP STARTED\r"));
    EXPECT_TRUE(lines[1].endsWith("] SHUTTING DOWN...\r"));
    EXPECT_TRUE(lines[2].endsWith("] BRINDLECAP STARTED\r"));
}

TEST_F(ActivityLogTest, AnUnwritableLogIsIgnoredQuietly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testutil::writeAll(dir.filePath("file"), "x"));
    FakeClock clock;
    // Three paths that cannot be opened as a log: one below a regular file, a folder, and an empty
    // one.
    for (const QString &path : {dir.filePath("file/brindlecap.log"), dir.path(), QString()}) {
        ActivityLog log(clock, path);
        log.writeLog("brindlecap started"); // must simply return
    }
    EXPECT_EQ(testutil::readAll(dir.filePath("file")), "x");
}

} // namespace
