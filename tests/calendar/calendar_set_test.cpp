#include "calendar/calendar_reader.h"
#include "calendar/calendar_set.h"
#include "calendar/civil_time.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <cstring>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(BRINDLECAP_FIXTURES "/calendar/") + name;
}

// Floating times throughout, so local time does not matter; the present is 2026-03-01 12:00.
AlarmHorizon horizon2026()
{
    AlarmHorizon horizon;
    horizon.now = horizon.keepFrom = civil::secsOf(2026, 3, 1, 12, 0, 0);
    horizon.seriesUntil = horizon.now + 7 * civil::kSecsPerDay;
    return horizon;
}

CalendarSet::Alarms readAll(const QStringList &names, const AlarmHorizon &horizon = horizon2026())
{
    QList<CalendarSource> sources;
    for (const QString &name : names)
        sources.append(CalendarSource::parse(name));
    return CalendarSet::read(sources, horizon);
}

QStringList texts(const AlarmList &alarms)
{
    QStringList out;
    for (const AlarmEntry &entry : alarms)
        out.append(entry.toText());
    return out;
}

// Two calendar files and a folder of one-event files (standard and legacy layouts, a
// subfolder, a name in capitals, a file that is no calendar by its name): the offsite is in
// all three, the same lunch without a UID in both files, the dentist at 14:00 in one and at
// 16:00 in the other.
TEST(CalendarSet, SeveralSourcesMakeOneListInTimeOrder)
{
    const QString home = fixture(u"sources/home.ics"_s), work = fixture(u"sources/work.ics"_s),
                  vdir = fixture(u"sources/vdir"_s);
    const CalendarSet::Alarms read = readAll({home, work, vdir});
    EXPECT_TRUE(read.complete());
    EXPECT_EQ(texts(read.alarms),
              (QStringList{u"Standup¤¤¤20260302084500"_s, u"Standup¤¤¤20260303084500"_s,
                           u"Standup¤¤¤20260304084500"_s, u"Call¤¤¤20260305145000"_s,
                           u"Call back¤¤¤20260305163000"_s, u"Old style¤¤¤20260306094500"_s,
                           u"Shouting¤¤¤20260307075500"_s, u"Review¤¤¤20260309094500"_s,
                           u"Dentist¤¤¤20260310134500"_s, u"Dentist¤¤¤20260310154500"_s,
                           u"Lunch¤¤¤20260311114500"_s, u"Lunch¤¤¤20260311114500"_s,
                           u"Team offsite¤¤a@example.test¤20260312080000"_s}));
    // Each alarm knows where it was read, the offsite where it was read first; at one moment
    // the earlier source's alarm comes first.
    QStringList sources;
    for (const AlarmEntry &entry : read.alarms)
        sources.append(entry.summary + u' ' + QFileInfo(entry.source).fileName());
    EXPECT_EQ(sources,
              (QStringList{u"Standup vdir"_s, u"Standup vdir"_s, u"Standup vdir"_s, u"Call vdir"_s,
                           u"Call back vdir"_s, u"Old style vdir"_s, u"Shouting vdir"_s,
                           u"Review work.ics"_s, u"Dentist home.ics"_s, u"Dentist work.ics"_s,
                           u"Lunch home.ics"_s, u"Lunch work.ics"_s, u"Team offsite home.ics"_s}));
    // Files read, alarms given, alarms already listed from another file.
    QStringList counts;
    for (const CalendarSet::SourceState &state : read.sources) {
        EXPECT_TRUE(state.read()) << qPrintable(state.failure);
        counts.append(u"%1 %2 %3"_s.arg(state.files).arg(state.alarms).arg(state.alreadyListed));
    }
    EXPECT_EQ(counts, (QStringList{u"1 3 0"_s, u"1 3 1"_s, u"5 7 1"_s}));
    ASSERT_EQ(read.sources.size(), 3);
    EXPECT_EQ(read.sources[2].source.kind(), CalendarSource::Kind::Folder);
}

// One file's list is its reader's, in the legacy layout the order of the file; the alarms of
// two files are put in time order.
TEST(CalendarSet, KeepsOneFilesOrderAndOrdersSeveral)
{
    AlarmHorizon horizon;
    horizon.now = horizon.keepFrom = civil::secsOf(2004, 11, 1, 12, 0, 0);
    horizon.seriesUntil = horizon.now + 7 * civil::kSecsPerDay;
    const QString legacy = fixture(u"file_order.ics"_s);
    const Outcome<CalendarReader::Alarms> alone = CalendarReader::loadFile(legacy, horizon, false);
    ASSERT_TRUE(alone.ok()) << qPrintable(alone.reason());
    const QStringList fileOrder{u"Third day¤¤¤20041103094500"_s, u"Second day¤¤¤20041102094500"_s,
                                u"Fourth day¤¤¤20041104094500"_s};
    EXPECT_EQ(texts(alone->alarms), fileOrder);
    EXPECT_EQ(texts(readAll({legacy}, horizon).alarms), fileOrder);
    EXPECT_EQ(texts(readAll({legacy, fixture(u"empty.ics"_s)}, horizon).alarms),
              (QStringList{u"Second day¤¤¤20041102094500"_s, u"Third day¤¤¤20041103094500"_s,
                           u"Fourth day¤¤¤20041104094500"_s}));
}

// One event reached through two calendars: what makes two alarms the same.
TEST(CalendarSet, AnAlarmOfTheSameEventInAnotherFileFiresOnce)
{
    const auto event = [](const char *uid, const char *summary, const char *start,
                          const char *attendee, int alarms = 1) {
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n";
        if (*uid)
            text += QByteArray("UID:") + uid + "\r\n";
        text += QByteArray("SUMMARY:") + summary + "\r\nDTSTART:" + start + "\r\n";
        for (int i = 0; i < alarms; ++i) {
            text += "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT15M\r\n";
            text += QByteArray("ATTENDEE:mailto:") + attendee + "\r\nEND:VALARM\r\n";
        }
        return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const QByteArray dentist = event("d@example.test", "Dentist", "20260310T140000", "a@x.test");
    const QByteArray other = event("e@example.test", "Call", "20260311T090000", "a@x.test");
    struct Row
    {
        const char *name;
        QByteArray first, second;
        qsizetype alarms, alreadyListed;
    } rows[] = {
        {"Same", dentist, dentist, 1, 1},
        {"NoUid", event("", "Dentist", "20260310T140000", "a@x.test"),
         event("", "Dentist", "20260310T140000", "a@x.test"), 2, 0},
        {"AnotherUid", dentist, event("e@example.test", "Dentist", "20260310T140000", "a@x.test"),
         2, 0},
        {"AnotherMoment", dentist,
         event("d@example.test", "Dentist", "20260310T160000", "a@x.test"), 2, 0},
        {"AnotherSummary", dentist,
         event("d@example.test", "Dentist!", "20260310T140000", "a@x.test"), 2, 0},
        {"AnotherAddress", dentist,
         event("d@example.test", "Dentist", "20260310T140000", "b@x.test"), 2, 0},
        // Within one file, its alarms stand as its reader gives them, the first file's and
        // any other's.
        {"TwiceInTheFirstFile",
         event("d@example.test", "Dentist", "20260310T140000", "a@x.test", 2), dentist, 2, 1},
        {"TwiceInTheSecondFile", other,
         event("d@example.test", "Dentist", "20260310T140000", "a@x.test", 2), 3, 0},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString first = dir.filePath(u"first.ics"_s), second = dir.filePath(u"second.ics"_s);
        ASSERT_TRUE(testutil::writeAll(first, row.first));
        ASSERT_TRUE(testutil::writeAll(second, row.second));
        const CalendarSet::Alarms read = readAll({first, second});
        EXPECT_EQ(read.alarms.size(), row.alarms) << row.name << "\n"
                                                  << qPrintable(texts(read.alarms).join(u'\n'));
        if (row.alarms == 1) {
            ASSERT_EQ(read.alarms.size(), 1);
            EXPECT_EQ(read.alarms.first().source, first) << row.name << ": the first one's stays";
        }
        ASSERT_EQ(read.sources.size(), 2);
        EXPECT_EQ(read.sources[1].alreadyListed, row.alreadyListed) << row.name;
    }
}

// A source that cannot be read costs only its own alarms, and says why.
TEST(CalendarSet, AFailedSourceLosesNoOtherAlarms)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(u"missing.ics"_s);
    const QString address = u"https://calendar.example.test/home.ics"_s;
    const CalendarSet::Alarms read =
        readAll({missing, address, fixture(u"sources/home.ics"_s), u"webcal://x.test/c"_s});
    EXPECT_FALSE(read.complete());
    EXPECT_EQ(texts(read.alarms),
              (QStringList{u"Dentist¤¤¤20260310134500"_s, u"Lunch¤¤¤20260311114500"_s,
                           u"Team offsite¤¤a@example.test¤20260312080000"_s}));
    ASSERT_EQ(read.sources.size(), 4);
    EXPECT_EQ(read.sources[0].failure,
              u"cannot read "_s + QDir::toNativeSeparators(missing) + u": no such file"_s);
    EXPECT_EQ(read.sources[1].failure,
              u"reading calendars from an address is not supported yet: "_s + address);
    EXPECT_TRUE(read.sources[2].read());
    EXPECT_EQ(read.sources[3].failure,
              u"reading calendars from an address is not supported yet: webcal://x.test/c"_s);
    EXPECT_FALSE(QFileInfo::exists(missing)) << "reading a set creates no file";
}

// A folder's file that cannot be read is told by its name and reason; the others are read.
TEST(CalendarSet, AFolderTellsTheFilesItCannotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"cal"_s));
    const QString good = dir.filePath(u"cal/good.ics"_s), huge = dir.filePath(u"cal/huge.ics"_s);
    ASSERT_TRUE(QFile::copy(fixture(u"sources/vdir/team/call.ics"_s), good));
    // Larger than any calendar, without a byte written: refused before it is read.
    QFile big(huge);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(3) * 1024 * 1024 * 1024));
    big.close();
    QStringList expected{u"cannot read "_s + QDir::toNativeSeparators(huge)
                         + u": it is 3221225472 bytes (3.0 GiB), larger than any calendar (2 GiB"
                           u" at most)"_s};
#ifdef Q_OS_UNIX
    const QString nowhere = dir.filePath(u"cal/nowhere.ics"_s);
    ASSERT_EQ(::symlink("missing.ics", QFile::encodeName(nowhere).constData()), 0)
        << std::strerror(errno);
    expected.append(u"cannot read "_s + nowhere
                    + u": it is a symbolic link to a file that does not exist"_s);
#endif
    const CalendarSet::Alarms read = readAll({dir.filePath(u"cal"_s)});
    EXPECT_EQ(texts(read.alarms),
              (QStringList{u"Call¤¤¤20260305145000"_s, u"Call back¤¤¤20260305163000"_s}));
    ASSERT_EQ(read.sources.size(), 1);
    EXPECT_TRUE(read.sources[0].read());
    EXPECT_EQ(read.sources[0].files, 1);
    EXPECT_EQ(read.sources[0].unreadable, expected);
    EXPECT_FALSE(read.complete());
}

// What a folder's files say of their events is told by file.
TEST(CalendarSet, ProblemsAreToldByFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray noAlarm = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:q\r\nSUMMARY:Quiet\r\n"
                               "DTSTART:20260310T140000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(testutil::writeAll(dir.filePath(u"quiet.ics"_s), noAlarm));
    ASSERT_TRUE(QFile::copy(fixture(u"sources/vdir/team/call.ics"_s), dir.filePath(u"call.ics"_s)));
    const CalendarSet::Alarms read = readAll({dir.path()});
    ASSERT_EQ(read.sources.size(), 1);
    ASSERT_EQ(read.sources[0].problems.size(), 1);
    const CalendarSet::FileProblems &file = read.sources[0].problems.first();
    EXPECT_EQ(file.path, dir.filePath(u"quiet.ics"_s));
    ASSERT_EQ(file.problems.size(), 1);
    EXPECT_EQ(file.problems.first().summary, u"Quiet"_s);
    EXPECT_EQ(file.problems.first().reason, CalendarProblem::Reason::NoAlarm);
    EXPECT_EQ(file.problems.first().line, 2);
}

} // namespace
