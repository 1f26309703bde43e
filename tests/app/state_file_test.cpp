/*
 * Takes the two files kept between runs, the state record and the snooze list, through a whole
 * cycle: written, read, damaged, refused, set aside under a dated name and started afresh. Reading
 * only reports the damage; KeptFile::setAside is a separate call made after it, which moves the
 * file and tells the log it is given. The current moment is passed in and fixed, so the dated
 * names can be foretold.
 */
#include "app/kept_file.h"
#include "app/snooze_file.h"
#include "app/state_file.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Takes time as fourteen digits, year down to second. The entry has no event time.
AlarmClock::Occurrence occurrence(const QString &summary, const QString &time)
{
    AlarmEntry e{summary, "Team", {"a@x", "b@x"}, LocalWallTime::fromText(time), "uid#0", {}};
    return AlarmClock::Occurrence(e);
}

TEST(StateFileTest, WhatIsWrittenIsReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.state");
    const auto none = StateFile::read(path);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value(), AlarmClock::Record{});

    // The second moment carries 250 milliseconds, so the file has to keep fractions of a second to
    // give it back.
    const AlarmClock::Record record{
        QDateTime(QDate(2004, 11, 1), QTime(9, 1, 31)),
        QDateTime(QDate(2004, 11, 1), QTime(9, 1, 30, 250)),
        {occurrence(QStringLiteral("Dentist \u00a4 \"2\""), "20041101090100"),
         occurrence("Standup", "20041031090000")}};
    ASSERT_TRUE(StateFile::write(path, record).ok());
    const auto back = StateFile::read(path);
    ASSERT_TRUE(back.ok()) << back.reason().toStdString();
    EXPECT_EQ(back.value(), record);

    // Replacing: a record of nothing leaves nothing of the old one.
    ASSERT_TRUE(StateFile::write(path, {}).ok());
    // After both writes the state file must also be the one visible file in the folder, so a
    // helper file used while writing may not stay behind.
    EXPECT_EQ(StateFile::read(path).value(), AlarmClock::Record{});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"brindlecap.state"});
}

// Each row: what a torn write, a disk fault or another program left in the file.
struct CorruptCase
{
    const char *name;
    // Written as it stands while size is negative, unused otherwise.
    QByteArray content;
    qint64 size = -1; // the file is made this large instead (sparse: nothing is written)
};

TEST(StateFileTest, ATornOrCorruptFileIsRefusedSetAsideAndStartedAfresh)
{
    QTemporaryDir dir;
    const QString state = dir.filePath("brindlecap.state");
    const QString snooze = dir.filePath("brindlecap.snooze");
    const AlarmClock::Record record{QDateTime(QDate(2004, 11, 1), QTime(9, 1, 31)),
                                    QDateTime(QDate(2004, 11, 1), QTime(9, 1, 30)),
                                    {occurrence("Standup", "20041101090100")}};
    ASSERT_TRUE(StateFile::write(state, record).ok());
    const QByteArray goodState = testutil::readAll(state);
    ASSERT_TRUE(
        SnoozeFile::write(
            snooze,
            {{AlarmEntry{"Dentist", "", {}, LocalWallTime::fromText(u"20041101090100"), "", {}},
              QDateTime(QDate(2004, 11, 1), QTime(9, 11, 30))}})
            .ok());
    const QByteArray goodSnooze = testutil::readAll(snooze);

    // The snooze list less its last three bytes still holds a whole entry and lacks just the
    // closing bracket, yet it has to be refused, not partly read. An empty file is refused too,
    // unlike a missing one. The junk is given its length of 10 because it contains NUL bytes, at
    // which a plain C string would end.
    const QList<CorruptCase> cases = {
        {"empty", ""},
        {"truncated state", goodState.left(goodState.size() / 2)},
        {"truncated snooze list", goodSnooze.left(goodSnooze.size() - 3)},
        {"binary junk", QByteArray("\x00\xff\x13\x37PK\x03\x04\x00\x00", 10).repeated(50)},
        {"a JSON number", "42"},
        {"a watermark that is no moment", R"({"watermark":"yesterday","handled":[]})"},
        {"larger than any real one", "", KeptFile::kMostBytes + 1},
    };
    const QDateTime now(QDate(2004, 11, 1), QTime(12, 0, 0));
    for (const CorruptCase &c : cases) {
        // Both files get every damage, so each also meets the remains of the other's format.
        for (const QString &path : {state, snooze}) {
            SCOPED_TRACE(std::string(c.name) + " in " + QFileInfo(path).fileName().toStdString());
            if (c.size >= 0) {
                QFile big(path);
                // Truncating drops the old content before resize sets the length, one byte past
                // the limit. The file closes at the end of this block, before it is read.
                ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_TRUE(big.resize(c.size));
            } else {
                ASSERT_TRUE(testutil::writeAll(path, c.content));
            }
            const bool isState = path == state;
            const QString reason =
                isState ? StateFile::read(path).reason() : SnoozeFile::read(path).reason();
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_TRUE(reason.startsWith(path)) << reason.toStdString();

            RecordingLog log;
            KeptFile::setAside(path, now, log);
            const QString aside = path + ".corrupt-20041101120000";
            EXPECT_FALSE(QFile::exists(path));
            ASSERT_TRUE(QFile::exists(aside));
            EXPECT_EQ(QFileInfo(aside).size(), c.size >= 0 ? c.size : c.content.size());
            EXPECT_EQ(log.lines, QStringList{path + " set aside as " + aside});
            // The moment is the same in every round, so a file left here would push the next one
            // to a name with a number added.
            ASSERT_TRUE(QFile::remove(aside));

            // Fresh: as at the first start, then written and read as ever.
            if (isState) {
                EXPECT_EQ(StateFile::read(path).value(), AlarmClock::Record{});
                ASSERT_TRUE(StateFile::write(path, record).ok());
                EXPECT_EQ(StateFile::read(path).value(), record);
            } else {
                EXPECT_TRUE(SnoozeFile::read(path).value().isEmpty());
                ASSERT_TRUE(testutil::writeAll(path, goodSnooze));
                EXPECT_EQ(SnoozeFile::read(path).value().size(), 1);
            }
        }
    }
}

TEST(StateFileTest, ASecondFileSetAsideInTheSameSecondKeepsTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.state");
    const QDateTime now(QDate(2004, 11, 1), QTime(12, 0, 0));
    RecordingLog log;
    for (const QByteArray &junk : {QByteArray("one"), QByteArray("two")}) {
        ASSERT_TRUE(testutil::writeAll(path, junk));
        KeptFile::setAside(path, now, log);
    }
    EXPECT_EQ(testutil::readAll(path + ".corrupt-20041101120000"), "one");
    // The dated name is taken by the first file, so the second gets -2 after it and neither is
    // lost.
    EXPECT_EQ(testutil::readAll(path + ".corrupt-20041101120000-2"), "two");
    EXPECT_EQ(log.lines.size(), 2);
}

} // namespace
