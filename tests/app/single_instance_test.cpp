#include "single_instance.h"

#include "test_util.h"

#include <QSysInfo>
#include <QTemporaryDir>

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

    // A lock left by a process that no longer exists (pid far beyond pid_max).
    QTemporaryDir crashed;
    ASSERT_TRUE(testutil::writeAll(crashed.filePath("brindlecap.lock"),
                                   "99999999\nbrindlecap\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
    SingleInstance after(crashed.path());
    EXPECT_TRUE(after.acquire());
}
