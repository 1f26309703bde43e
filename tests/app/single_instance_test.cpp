#include "app/single_instance.h"
#include "tests/support/test_util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

TEST(SingleInstanceTest, OneRunPerFolderAndStaleLocksRecovered)
{
    QTemporaryDir dir, other;
    SingleInstance first(dir.path());
    ASSERT_TRUE(first.acquire());
    SingleInstance second(dir.path());
    EXPECT_FALSE(second.acquire());
    SingleInstance elsewhere(other.path());
    EXPECT_TRUE(elsewhere.acquire());

    // A lock left by a process that no longer exists: one as Qt writes it (its other lines name
    // the program and the machine, in the platform's own way), with a process id far beyond
    // any the system hands out.
    QTemporaryDir crashed;
    QByteArray lockText;
    {
        QLockFile written(crashed.filePath("written.lock"));
        ASSERT_TRUE(written.tryLock(0));
        lockText = testutil::readAll(crashed.filePath("written.lock"));
    }
    const qsizetype pidEnd = lockText.indexOf('\n');
    ASSERT_GT(pidEnd, 0) << lockText.toStdString();
    ASSERT_TRUE(
        testutil::writeAll(crashed.filePath("brindlecap.lock"), "99999999" + lockText.mid(pidEnd)));
    SingleInstance after(crashed.path());
    EXPECT_TRUE(after.acquire());
}

// A lock file that names no owner (a power cut right after it was made, or garbage) is taken
// over once it is old enough not to be one a run starting beside us is still writing.
TEST(SingleInstanceTest, AnOldLockWithoutOwnerIsTakenOver)
{
    struct Row
    {
        const char *name;
        QByteArray content;
        qint64 ageSecs;
        bool acquired;
    } rows[] = {
        {"EmptyAndOld", "", 60, true},
        {"GarbageAndOld", "not a lock\n", 3600, true},
        {"EmptyAndNew", "", 0, false},
    };
    for (const Row &row : rows) {
        QTemporaryDir dir;
        const QString lock = dir.filePath("brindlecap.lock");
        ASSERT_TRUE(testutil::writeAll(lock, row.content));
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-row.ageSecs),
                                     QFileDevice::FileModificationTime));
        file.close();
        SingleInstance run(dir.path());
        EXPECT_EQ(run.acquire(), row.acquired) << row.name;
        if (row.acquired) {
            SingleInstance second(dir.path());
            EXPECT_FALSE(second.acquire()) << row.name << ": the lock taken over is held";
        }
    }
}

namespace {

// A program folder in which no lock file can be made.
struct UnlockableFolder
{
    const char *id;
    // Prepares the folder inside a fresh temporary folder; empty where the system has none.
    std::function<QString(const QTemporaryDir &)> make;
};

// Whether a new file can be made in folder after all (root ignores permissions).
bool takesNewFiles(const QString &folder)
{
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

void PrintTo(const UnlockableFolder &folder, std::ostream *os) { *os << folder.id; }

class SingleInstanceUnlockableTest : public ::testing::TestWithParam<UnlockableFolder>
{};

TEST_P(SingleInstanceUnlockableTest, ProgramStillRunsWithoutALock)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = GetParam().make(scratch);
    if (folder.isEmpty())
        GTEST_SKIP() << "no such folder on this system";
    if (takesNewFiles(folder))
        GTEST_SKIP() << folder.toStdString() << " takes new files from this user (root?), "
                     << "so its lock can be made";

    // Installed where the user may not write, the program must start all the same: a lock
    // out of reach is not a lock held by another run.
    SingleInstance instance(folder);
    EXPECT_TRUE(instance.acquire());
}

const UnlockableFolder kUnlockableFolders[] = {
    // Refused to the user (EACCES); root writes there anyway, so the row is skipped for root.
    {"ReadOnlyFolder",
     [](const QTemporaryDir &scratch) {
         const QString folder = scratch.filePath(QStringLiteral("bin"));
         QDir().mkdir(folder);
         QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                           | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
         return folder;
     }},
    // A regular file stands where the folder should be (ENOTDIR), for root as well.
    {"FileWhereTheFolderShouldBe",
     [](const QTemporaryDir &scratch) {
         const QString file = scratch.filePath(QStringLiteral("not-a-folder"));
         testutil::writeAll(file, "x");
         return file;
     }},
    // The kernel's folder that takes no new file even from root (EACCES, or EROFS where it is
    // mounted read-only): the refusal a read-only folder gives an ordinary user.
    {"FolderThatRefusesRootToo",
     [](const QTemporaryDir &) {
         const QString sys = QStringLiteral("/sys");
         return QFileInfo(sys).isDir() ? sys : QString();
     }},
};

INSTANTIATE_TEST_SUITE_P(Folders, SingleInstanceUnlockableTest,
                         ::testing::ValuesIn(kUnlockableFolders),
                         [](const ::testing::TestParamInfo<UnlockableFolder> &testCase) {
                             return std::string(testCase.param.id);
                         });

} // namespace
