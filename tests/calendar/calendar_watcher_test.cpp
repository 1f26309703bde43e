#include "calendar/calendar_watcher.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The same shape as the program's. The quiet time is long enough that the events of one save
// fall into one burst however late a busy machine hands them over; a change that must not be
// one is seen as soon as the watcher takes it for one (hasPendingChange), without waiting for
// the report.
const CalendarWatcher::Timing kTiming{1s, 5s};
// How long a test waits for a signal that must come, and then for anything more.
constexpr int kArrivalMs = 10000;
constexpr int kSettleMs = 500;

// The folder of a watched calendar, and what programs do to the files in it.
class Folder
{
public:
    explicit Folder(const QString &root) : m_root(root) {}

    QString path(const QString &name) const { return m_root + u'/' + name; }

    // Rewrites the existing file: the same file to the system, new contents.
    void writeInPlace(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Writes a new file beside it and renames it over the old one, as most editors save.
    void writeRenamed(const QString &name, const QByteArray &bytes) const
    {
        writeInPlace(name + QStringLiteral(".new"), bytes);
        std::filesystem::rename(
            QFile::encodeName(path(name + QStringLiteral(".new"))).toStdString(),
            QFile::encodeName(path(name)).toStdString());
    }
    void rename(const QString &from, const QString &to) const
    {
        std::filesystem::rename(QFile::encodeName(path(from)).toStdString(),
                                QFile::encodeName(path(to)).toStdString());
    }
    void remove(const QString &name) const { ASSERT_TRUE(QFile::remove(path(name))); }
    // Keeps the file open, as a reader in the middle of it does: a file replaced while open
    // lives on, unnamed, until it is closed.
    void holdOpen(const QString &name) const
    {
        m_held.push_back(std::make_unique<QFile>(path(name)));
        ASSERT_TRUE(m_held.back()->open(QIODevice::ReadOnly)) << name.toStdString();
    }
    void makeFolder(const QString &name) const { ASSERT_TRUE(QDir().mkpath(path(name))); }
    void removeFolder(const QString &name) const
    {
        ASSERT_TRUE(QDir(path(name)).removeRecursively());
    }

private:
    QString m_root;
    mutable std::vector<std::unique_ptr<QFile>> m_held;
};

// Waits until spy has count signals, then a while longer, and says how many changes the
// watcher reported in all or has still to report.
qsizetype settledCount(const CalendarWatcher &watcher, QSignalSpy &spy, int count)
{
    for (QDeadlineTimer deadline(kArrivalMs); spy.count() < count && !deadline.hasExpired();)
        spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    QTest::qWait(kSettleMs);
    return spy.count() + (watcher.hasPendingChange() ? 1 : 0);
}

struct Step
{
    const char *what;
    std::function<void(const Folder &)> act;
    int expected; // how many changed() it must give
};

struct Scenario
{
    const char *name;
    // Relative to the test's folder; the folder and file are made before watching when asked.
    const char *file;
    bool folderExists;
    bool fileExists;
    std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

const QString kCal = QStringLiteral("cal/home.ics");

const Scenario kScenarios[] = {
    {"WrittenInPlace",
     "cal/home.ics",
     true,
     true,
     {{"a write in place", [](const Folder &f) { f.writeInPlace(kCal, "one"); }, 1},
      {"another", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
    {"ReplacedByRename",
     "cal/home.ics",
     true,
     true,
     {{"a new file renamed over it", [](const Folder &f) { f.writeRenamed(kCal, "one"); }, 1},
      // Seen only if the watch moved to the new file.
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1},
      {"and a rename again", [](const Folder &f) { f.writeRenamed(kCal, "three"); }, 1}}},
#ifdef Q_OS_UNIX
    // Windows refuses to rename over a file that is open, so there no editor saves this way.
    {"ReplacedByRenameWhileOpen",
     "cal/home.ics",
     true,
     true,
     {{"a new file renamed over it while the old one is open",
       [](const Folder &f) {
           f.holdOpen(kCal);
           f.writeRenamed(kCal, "one");
       },
       1},
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
#endif
    {"MovedAsideAndWrittenAnew",
     "cal/home.ics",
     true,
     true,
     {{"the old one kept as a backup, a new one written",
       [](const Folder &f) {
           f.rename(kCal, kCal + QStringLiteral("~"));
           f.writeInPlace(kCal, "one");
       },
       1},
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
    {"DeletedAndRecreated",
     "cal/home.ics",
     true,
     true,
     {{"deleted", [](const Folder &f) { f.remove(kCal); }, 1},
      {"created again", [](const Folder &f) { f.writeInPlace(kCal, "one"); }, 1},
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
    {"OtherFilesInTheFolder",
     "cal/home.ics",
     true,
     true,
     {{"another file created, written, renamed, deleted",
       [](const Folder &f) {
           f.writeInPlace(QStringLiteral("cal/work.ics"), "one");
           f.writeInPlace(QStringLiteral("cal/work.ics"), "two");
           f.rename(QStringLiteral("cal/work.ics"), QStringLiteral("cal/old.ics"));
           f.remove(QStringLiteral("cal/old.ics"));
       },
       0},
      {"a temporary file of its name, not renamed",
       [](const Folder &f) {
           f.writeInPlace(kCal + QStringLiteral(".new"), "one");
           f.remove(kCal + QStringLiteral(".new"));
       },
       0},
      {"a folder made beside it", [](const Folder &f) { f.makeFolder(QStringLiteral("cal/sub")); },
       0},
      {"and then the file itself", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
    {"FileMissingAtFirst",
     "cal/home.ics",
     true,
     false,
     {{"another file comes", [](const Folder &f) { f.writeInPlace(QStringLiteral("cal/x"), "x"); },
       0},
      {"the file comes", [](const Folder &f) { f.writeInPlace(kCal, "one"); }, 1},
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
    {"FolderMissingAtFirst",
     "cal/deep/home.ics",
     false,
     false,
     {{"the folders are made", [](const Folder &f) { f.makeFolder(QStringLiteral("cal/deep")); },
       0},
      {"the file comes",
       [](const Folder &f) { f.writeInPlace(QStringLiteral("cal/deep/home.ics"), "one"); }, 1},
      {"then a write in place",
       [](const Folder &f) { f.writeInPlace(QStringLiteral("cal/deep/home.ics"), "two"); }, 1}}},
    {"FolderDeletedAndRecreated",
     "cal/home.ics",
     true,
     true,
     {{"the folder deleted with the file",
       [](const Folder &f) { f.removeFolder(QStringLiteral("cal")); }, 1},
      {"the folder made again", [](const Folder &f) { f.makeFolder(QStringLiteral("cal")); }, 0},
      {"the file comes", [](const Folder &f) { f.writeInPlace(kCal, "one"); }, 1},
      {"then a write in place", [](const Folder &f) { f.writeInPlace(kCal, "two"); }, 1}}},
};

class CalendarWatcherTest : public ::testing::TestWithParam<Scenario>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QTemporaryDir m_dir;
    Folder m_folder{m_dir.path()};
};

TEST_P(CalendarWatcherTest, SignalsOnceForEachChangeOfTheFileAlone)
{
    const Scenario &s = GetParam();
    const QString file = m_folder.path(QString::fromLatin1(s.file));
    if (s.folderExists)
        m_folder.makeFolder(QFileInfo(s.file).path());
    if (s.fileExists)
        m_folder.writeInPlace(QString::fromLatin1(s.file), "zero");

    CalendarWatcher watcher(kTiming);
    watcher.setPath(file);
    QSignalSpy spy(&watcher, &CalendarWatcher::changed);
    for (const Step &step : s.steps) {
        SCOPED_TRACE(step.what);
        spy.clear();
        step.act(m_folder);
        EXPECT_EQ(settledCount(watcher, spy, step.expected), step.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, CalendarWatcherTest, ::testing::ValuesIn(kScenarios),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

class CalendarWatcherBurstTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder.writeInPlace(QStringLiteral("home.ics"), "zero");
    }

    QTemporaryDir m_dir;
    Folder m_folder{m_dir.path()};
    const QString m_file = m_folder.path(QStringLiteral("home.ics"));
};

TEST_F(CalendarWatcherBurstTest, ABurstOfSavesIsOneChange)
{
    CalendarWatcher watcher(kTiming);
    watcher.setPath(m_file);
    QSignalSpy spy(&watcher, &CalendarWatcher::changed);
    for (int i = 0; i < 20; ++i) {
        const QByteArray text = QByteArray::number(i);
        if (i % 2)
            m_folder.writeRenamed(QStringLiteral("home.ics"), text);
        else
            m_folder.writeInPlace(QStringLiteral("home.ics"), text);
    }
    EXPECT_EQ(settledCount(watcher, spy, 1), 1);
}

TEST_F(CalendarWatcherBurstTest, WritesWithoutPauseAreStillReportedAsTheyGoOn)
{
    const CalendarWatcher::Timing timing{2s, 4s};
    CalendarWatcher watcher(timing);
    watcher.setPath(m_file);
    QSignalSpy spy(&watcher, &CalendarWatcher::changed);
    // A write every 100 ms for 13 s: never quiet for 2 s, seconds to spare, so only the 4 s
    // bound ends a burst, and two of them end with seconds to spare too; a quiet time that
    // each write did not start again would end them every 2 s.
    QElapsedTimer took;
    took.start();
    for (QDeadlineTimer stream(13000); !stream.hasExpired();) {
        m_folder.writeInPlace(QStringLiteral("home.ics"), "more");
        QTest::qWait(100);
    }
    const qsizetype duringStream = spy.count();
    EXPECT_GE(duringStream, 2);
    // A timer may end up to 5 % early; a burst lasts its bound all the same, and a stream
    // that a busy machine drew out has room for more of them.
    const qint64 shortestBurstMs = timing.longest.count() * 95 / 100;
    EXPECT_LE(duringStream, took.elapsed() / shortestBurstMs + 1);
}

TEST_F(CalendarWatcherBurstTest, AnotherPathIsWatchedInsteadOfTheFirst)
{
    m_folder.makeFolder(QStringLiteral("other"));
    m_folder.writeInPlace(QStringLiteral("other/work.ics"), "zero");
    CalendarWatcher watcher(kTiming);
    watcher.setPath(m_file);
    QSignalSpy spy(&watcher, &CalendarWatcher::changed);

    // A change not yet reported when the path changes belongs to the old file.
    m_folder.writeInPlace(QStringLiteral("home.ics"), "one");
    ASSERT_TRUE(testutil::waitUntil([&] { return watcher.hasPendingChange(); }, kArrivalMs));
    ASSERT_TRUE(spy.isEmpty());
    watcher.setPath(m_folder.path(QStringLiteral("other/work.ics")));
    EXPECT_FALSE(watcher.hasPendingChange());
    EXPECT_EQ(settledCount(watcher, spy, 0), 0);

    m_folder.writeInPlace(QStringLiteral("home.ics"), "two");
    EXPECT_EQ(settledCount(watcher, spy, 0), 0);
    m_folder.writeInPlace(QStringLiteral("other/work.ics"), "one");
    EXPECT_EQ(settledCount(watcher, spy, 1), 1);

    spy.clear();
    watcher.setPath(QString());
    m_folder.writeInPlace(QStringLiteral("other/work.ics"), "two");
    EXPECT_EQ(settledCount(watcher, spy, 0), 0);
}

} // namespace
