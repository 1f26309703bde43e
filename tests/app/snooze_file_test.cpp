/*
 * Writes lists of snoozed alarms to files in temporary folders and checks what reading gives back:
 * the round trip, the exact bytes on disk, and files that are missing, damaged or cannot be
 * written. Both calls return a result whose ok() tells success, with value() for the list and
 * reason() for what went wrong. The tests share no state, as each has a folder of its own that
 * goes when the test ends.
 */
#include "app/snooze_file.h"
#include "tests/support/test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two snoozed alarms: one mailing two addresses with an event time, the other a series' alarm
// with no event time, as the legacy reader gives none.
QList<AlarmClock::Snoozed> twoSnoozed(const QString &firstSummary)
{
    // Between them the entries have the optional fields both filled and empty: the second has no
    // member, addresses or event time, the first no series key. Both due moments fall on whole
    // seconds, as fine as the fourteen digits on disk can tell.
    return {
        {AlarmEntry{firstSummary,
                    "m",
                    {"a@x", "b@x"},
                    LocalWallTime::fromText(u"20041101090100"),
                    "",
                    LocalWallTime::fromText(u"20041101091500")},
         QDateTime(QDate(2004, 11, 1), QTime(9, 11, 30))},
        {AlarmEntry{"Standup", "", {}, LocalWallTime::fromText(u"20041101085500"), "uid#0", {}},
         QDateTime(QDate(2004, 11, 2), QTime(0, 0, 0))},
    };
}

TEST(SnoozeFileTest, WhatIsWrittenIsReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.snooze");
    // The summary holds a character outside ASCII and double quotes, which JSON has to escape, so
    // a fault in encoding or quoting comes back as a different text.
    const QList<AlarmClock::Snoozed> snoozed = twoSnoozed(QStringLiteral("Dentist \u00a4 \"2\""));
    ASSERT_TRUE(SnoozeFile::write(path, snoozed).ok());
    const auto back = SnoozeFile::read(path);
    ASSERT_TRUE(back.ok()) << back.reason().toStdString();
    EXPECT_TRUE(back.value() == snoozed);
    // Replacing: an empty list leaves an empty list, not the old one.
    ASSERT_TRUE(SnoozeFile::write(path, {}).ok());
    EXPECT_TRUE(SnoozeFile::read(path).value().isEmpty());
}

// The file a previous run left is read by the next, whatever version wrote it: the form on
// disk stays as it is, to the byte.
TEST(SnoozeFileTest, TheFileOnDiskKeepsItsForm)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.snooze");
    const QList<AlarmClock::Snoozed> snoozed = twoSnoozed(QStringLiteral("Dentist"));
    ASSERT_TRUE(SnoozeFile::write(path, snoozed).ok());
    // Keys stand in alphabetical order, moments are fourteen digits (09:11:30 on 1 November 2004
    // is 20041101091130), a time not set is an empty string, and an empty address list still takes
    // two lines. A change to any of these fails here, even one that reading would cope with.
    EXPECT_EQ(testutil::readAll(path).toStdString(), "[\n"
                                                     "    {\n"
                                                     "        \"addresses\": [\n"
                                                     "            \"a@x\",\n"
                                                     "            \"b@x\"\n"
                                                     "        ],\n"
                                                     "        \"alarmTime\": \"20041101090100\",\n"
                                                     "        \"dueAt\": \"20041101091130\",\n"
                                                     "        \"eventTime\": \"20041101091500\",\n"
                                                     "        \"member\": \"m\",\n"
                                                     "        \"seriesKey\": \"\",\n"
                                                     "        \"summary\": \"Dentist\"\n"
                                                     "    },\n"
                                                     "    {\n"
                                                     "        \"addresses\": [\n"
                                                     "        ],\n"
                                                     "        \"alarmTime\": \"20041101085500\",\n"
                                                     "        \"dueAt\": \"20041102000000\",\n"
                                                     "        \"eventTime\": \"\",\n"
                                                     "        \"member\": \"\",\n"
                                                     "        \"seriesKey\": \"uid#0\",\n"
                                                     "        \"summary\": \"Standup\"\n"
                                                     "    }\n"
                                                     "]\n");
}

TEST(SnoozeFileTest, MissingIsNoneAndDamagedSaysWhy)
{
    QTemporaryDir dir;
    // A missing file is a success with an empty list, so a first run is no error; the damaged file
    // below is one.
    const auto missing = SnoozeFile::read(dir.filePath("none"));
    ASSERT_TRUE(missing.ok());
    EXPECT_TRUE(missing.value().isEmpty());

    ASSERT_TRUE(testutil::writeAll(dir.filePath("bad"), "{not json"));
    const auto bad = SnoozeFile::read(dir.filePath("bad"));
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(bad.reason().contains("bad")) << bad.reason().toStdString();

    // An entry without its moments is left out; the others stay.
    ASSERT_TRUE(testutil::writeAll(dir.filePath("partial"),
                                   R"([{"summary":"x","alarmTime":"20041101090100","dueAt":"soon"},
                                      {"summary":"y","alarmTime":"20041101090100","dueAt":"20041101091000"}])"));
    // Leaving an entry out does not fail the read. The one kept shows that member, addresses,
    // eventTime and seriesKey may be absent.
    const auto partial = SnoozeFile::read(dir.filePath("partial"));
    ASSERT_TRUE(partial.ok());
    // Any other size ends the test here, since indexing an empty list below would be out of range.
    ASSERT_EQ(partial.value().size(), 1);
    EXPECT_EQ(partial.value()[0].entry.summary, "y");

    // A folder where the file should be cannot be written over.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_FALSE(SnoozeFile::write(dir.filePath("folder"), {}).ok());
}

} // namespace
