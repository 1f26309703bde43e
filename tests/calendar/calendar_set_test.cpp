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

// Texts read elsewhere join the list as a file does, named by their source, and each source's
// options say what its alarms do. The same mail alarm in a file and in texts: which one the
// list keeps, and with what.
TEST(CalendarSet, TextsAndOptionsOfEachSource)
{
    const auto calendar = [](const char *uid, const char *summary, const char *start) {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:") + uid
               + "\r\nSUMMARY:" + summary + "\r\nDTSTART:" + start
               + "\r\nBEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-PT15M\r\n"
                 "ATTENDEE:mailto:a@x.test\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const QByteArray dentist = calendar("d@example.test", "Dentist", "20260310T140000");
    const QByteArray call = calendar("c@example.test", "Call", "20260311T090000");
    const QString server = u"https://cal.example.test/team.ics"_s;
    using Options = CalendarSet::Options;
    const Options noAlarms{{}, false, true}, noMail{{}, true, false};
    struct Row
    {
        const char *name;
        Options fileOptions, textOptions;
        QStringList alarms;    // each text and its source
        qsizetype withheld[2]; // of the file and of the texts
        qsizetype alreadyListed;
    } rows[] = {
        {"BothGiveAlarms",
         {},
         {},
         {u"Dentist¤¤a@x.test¤20260310134500 file"_s, u"Call¤¤a@x.test¤20260311084500 texts"_s},
         {0, 0},
         1},
        {"TextsWithoutAlarms",
         {},
         noAlarms,
         {u"Dentist¤¤a@x.test¤20260310134500 file"_s},
         {0, 2},
         0},
        // A source without alarms leaves nothing out of a later one.
        {"FileWithoutAlarms",
         noAlarms,
         {},
         {u"Dentist¤¤a@x.test¤20260310134500 texts"_s, u"Call¤¤a@x.test¤20260311084500 texts"_s},
         {1, 0},
         0},
        // The event the file mails stays mailed: the texts' copy is the one left out.
        {"TextsWithoutMail",
         {},
         noMail,
         {u"Dentist¤¤a@x.test¤20260310134500 file"_s, u"Call¤¤¤20260311084500 texts"_s},
         {0, 0},
         1},
        {"FileWithoutMail",
         noMail,
         {},
         {u"Dentist¤¤¤20260310134500 file"_s, u"Call¤¤a@x.test¤20260311084500 texts"_s},
         {0, 0},
         1},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(u"file.ics"_s);
        ASSERT_TRUE(testutil::writeAll(file, dentist));
        const CalendarSet::Alarms read =
            CalendarSet::read({CalendarSet::Input{CalendarSource::parse(file), row.fileOptions},
                               CalendarSet::textsInput(server, {dentist, call}, row.textOptions)},
                              horizon2026());
        QStringList alarms;
        for (const AlarmEntry &entry : read.alarms)
            alarms.append(entry.toText()
                          + (entry.source == file     ? u" file"_s
                             : entry.source == server ? u" texts"_s
                                                      : u" ?"_s));
        EXPECT_EQ(alarms, row.alarms) << row.name;
        ASSERT_EQ(read.sources.size(), 2);
        EXPECT_TRUE(read.complete()) << row.name;
        EXPECT_EQ(read.sources[0].withheld, row.withheld[0]) << row.name;
        EXPECT_EQ(read.sources[1].withheld, row.withheld[1]) << row.name;
        EXPECT_EQ(read.sources[1].files, 2) << row.name << ": each text is counted";
        EXPECT_EQ(read.sources[1].alreadyListed, row.alreadyListed) << row.name;
        EXPECT_EQ(read.sources[0].alarms + read.sources[1].alarms, read.alarms.size()) << row.name;
    }
}

// What a caller kept of a source gives the same list when combined again, as often as asked.
TEST(CalendarSet, ASourceReadBeforeCombinesAsReadNow)
{
    const QString home = fixture(u"sources/home.ics"_s), work = fixture(u"sources/work.ics"_s);
    const CalendarSet::SourceRead kept =
        CalendarSet::readSource({CalendarSource::parse(work)}, horizon2026());
    const CalendarSet::Alarms now = readAll({home, work});
    for (int i = 0; i < 2; ++i) {
        const CalendarSet::Alarms again = CalendarSet::combine(
            {CalendarSet::readSource({CalendarSource::parse(home)}, horizon2026()), kept});
        EXPECT_EQ(texts(again.alarms), texts(now.alarms));
        ASSERT_EQ(again.sources.size(), 2);
        EXPECT_EQ(again.sources[1].alreadyListed, now.sources[1].alreadyListed);
        EXPECT_EQ(again.sources[1].alarms, now.sources[1].alarms);
    }
}

} // namespace
