/*
 * Checks where the program puts its executable, preferences, log, lock and state, for a portable
 * copy and for copies installed on Unix and on Windows. The environment and the Windows folders
 * are handed in as plain values, so the results do not depend on the variables of the machine that
 * runs the tests, and the Windows rules are checked on other platforms too. The forFolder,
 * forInstalled and forWindowsInstalled tests compare paths as text, while the locate and
 * locateWindows tests first lay out real folders, since those functions choose between the
 * installed and the portable layout. The last test calls makeFolders, which creates the folders
 * that the earlier steps merely name.
 */
#include "settings/program_paths.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(ProgramPathsTest, APortableCopyKeepsEverythingBesideItself)
{
    // In the platform's own separators (a backslash on Windows).
    const auto native = [](const QString &path) { return QDir::toNativeSeparators(path); };
    const auto tools = ProgramPaths::forFolder("/opt/tools");
    EXPECT_EQ(tools.exePath, native("/opt/tools/" + ProgramPaths::exeName()));
    EXPECT_EQ(tools.prefsPath, native("/opt/tools/brindlecap.txt"));
    EXPECT_EQ(tools.logPath, native("/opt/tools/brindlecap.log"));
    EXPECT_EQ(tools.lockFolder, native("/opt/tools"));
    EXPECT_EQ(tools.stateFolder, native("/opt/tools"));
    EXPECT_FALSE(tools.installed);
    // The file names are joined to the folder with a slash of their own, so "/" gives
    // "//brindlecap.txt" for the preferences and the log. The executable's path is joined
    // differently and comes out with a single slash.
    const auto root = ProgramPaths::forFolder("/");
    EXPECT_EQ(root.exePath, native("/" + ProgramPaths::exeName()));
    EXPECT_EQ(root.prefsPath, native("//brindlecap.txt"));
    EXPECT_EQ(root.logPath, native("//brindlecap.log"));
}

TEST(ProgramPathsTest, AnInstalledCopyUsesTheXdgFoldersOrTheirDefaults)
{
    const struct
    {
        const char *name;
        // The three values are, in order, the config home, the state home and the user's home; an
        // empty one counts as unset.
        ProgramPaths::Environment env;
        // The folders expected after the defaults and the program's own subfolder are applied. For
        // "set", the state home "/st/" must give "/st/brindlecap", without a doubled slash.
        const char *config, *state;
    } cases[] = {
        {"unset",
         {"", "", "/home/ann"},
         "/home/ann/.config/brindlecap",
         "/home/ann/.local/state/brindlecap"},
        {"set", {"/cfg", "/st/", "/home/ann"}, "/cfg/brindlecap", "/st/brindlecap"},
        // Relative values are to be ignored, as if unset.
        {"relative",
         {"cfg", "./st", "/home/ann"},
         "/home/ann/.config/brindlecap",
         "/home/ann/.local/state/brindlecap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramPaths p = ProgramPaths::forInstalled("/usr/bin", c.env);
        EXPECT_TRUE(p.installed);
        EXPECT_EQ(p.exePath, "/usr/bin/" + ProgramPaths::exeName());
        // Config and state are separate folders here: the preferences and the lock go under the
        // first, the log and the state under the second. In a portable copy the four share one
        // folder.
        EXPECT_EQ(p.prefsPath, QString::fromLatin1(c.config) + "/brindlecap.txt");
        EXPECT_EQ(p.lockFolder, QString::fromLatin1(c.config));
        EXPECT_EQ(p.logPath, QString::fromLatin1(c.state) + "/brindlecap.log");
        EXPECT_EQ(p.stateFolder, QString::fromLatin1(c.state));
    }
}

// Being in a folder called bin is not enough: the running folder must be the same one as the
// prefix's bin folder given at build time. If they differ, locate falls back to the portable
// layout.
TEST(ProgramPathsTest, InstalledOnlyWhenRunningFromTheBinFolderItWasBuiltFor)
{
    QTemporaryDir dir;
    const QString bin = dir.filePath("prefix/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("build/app")));
    // With both XDG values empty, an installed result has to land under home/.config, which the
    // expected path below relies on.
    const ProgramPaths::Environment env{"", "", dir.filePath("home")};
    struct Case
    {
        const char *name;
        QString exeFolder, builtFor;
        bool installed;
    };
    // A vector and not a fixed array, because the link case is appended on Unix alone.
    std::vector<Case> cases = {
        {"the bin folder", bin, bin, true},
        {"the bin folder by another spelling", bin + "/../bin/", bin, true},
        {"a build tree", dir.filePath("build/app"), bin, false},
        {"an unpacked copy", dir.filePath("home/Downloads/brindlecap"), bin, false},
        {"built without a prefix", bin, QString(), false},
    };
#ifdef Q_OS_UNIX
    // Windows links folders with shortcut files, which the file system does not follow.
    ASSERT_TRUE(QFile::link(bin, dir.filePath("bin-link")));
    // The text of this path differs from the built-for folder, so it matches only if links are
    // resolved before the two are compared.
    cases.push_back({"through a link", dir.filePath("bin-link"), bin, true});
#endif
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramPaths p = ProgramPaths::locate(c.exeFolder, c.builtFor, env);
        EXPECT_EQ(p.installed, c.installed);
        // Checking the preferences path as well as the flag shows that the whole layout was
        // switched. A portable result is built from the folder as it was passed in.
        const QString expected = c.installed
                                     ? dir.filePath("home/.config/brindlecap/brindlecap.txt")
                                     : QDir::toNativeSeparators(c.exeFolder + "/brindlecap.txt");
        EXPECT_EQ(p.prefsPath, expected);
    }
}

TEST(ProgramPathsTest, AWindowsInstalledCopyUsesAppDataAndLocalAppDataOrTheirDefaults)
{
    const auto native = [](const QString &path) { return QDir::toNativeSeparators(path); };
    const struct
    {
        const char *name;
        ProgramPaths::WindowsFolders folders;
        // Expected folders with forward slashes; the checks convert them to the platform's
        // separators. The trailing slash of "/u/ann/AppData/Local/" must not appear twice in the
        // result.
        const char *roaming, *local;
    } cases[] = {
        {"set",
         {"/u/ann/AppData/Roaming", "/u/ann/AppData/Local/", "/u/ann"},
         "/u/ann/AppData/Roaming/Brindlecap",
         "/u/ann/AppData/Local/Brindlecap"},
        {"unset",
         {"", "", "/u/ann"},
         "/u/ann/AppData/Roaming/Brindlecap",
         "/u/ann/AppData/Local/Brindlecap"},
        // Not a full path: taken as unset, as a relative folder would follow the working one.
        {"relative",
         {"Roaming", "./Local", "/u/ann"},
         "/u/ann/AppData/Roaming/Brindlecap",
         "/u/ann/AppData/Local/Brindlecap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramPaths p =
            ProgramPaths::forWindowsInstalled("/u/ann/Programs/Brindlecap", c.folders);
        EXPECT_TRUE(p.installed);
        EXPECT_EQ(p.exePath, native("/u/ann/Programs/Brindlecap/" + ProgramPaths::exeName()));
        // The settings and the lock roam with the user; the log and the state (snooze, alarm
        // state, the remote calendars' copies) stay on this machine.
        EXPECT_EQ(p.prefsPath, native(QString::fromLatin1(c.roaming) + "/brindlecap.txt"));
        EXPECT_EQ(p.lockFolder, native(QString::fromLatin1(c.roaming)));
        EXPECT_EQ(p.logPath, native(QString::fromLatin1(c.local) + "/brindlecap.log"));
        EXPECT_EQ(p.stateFolder, native(QString::fromLatin1(c.local)));
    }
}

// On Windows the choice rests on a marker file beside the executable, not on a folder fixed at
// build time. A missing marker, a longer name or a missing folder leaves the copy portable.
TEST(ProgramPathsTest, AWindowsCopyIsInstalledOnlyWithTheMarkerBesideIt)
{
    QTemporaryDir dir;
    const ProgramPaths::WindowsFolders folders{dir.filePath("Roaming"), dir.filePath("Local"),
                                               dir.filePath("home")};
    const QString installed = dir.filePath("Programs/Brindlecap");
    const QString unpacked = dir.filePath("Downloads/brindlecap-windows-x64");
    const QString folderNamedLikeIt = dir.filePath("odd");
    for (const QString &folder : {installed, unpacked, folderNamedLikeIt})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testutil::writeAll(installed + "/brindlecap.installed", ""));
    // The name must match in full: an extra extension does not make the copy installed.
    ASSERT_TRUE(testutil::writeAll(unpacked + "/brindlecap.installed.txt", ""));
    // Only the installer's file counts, not a folder of that name.
    ASSERT_TRUE(QDir().mkpath(folderNamedLikeIt + "/brindlecap.installed"));
    // The marker's name is spelt out here and in the files written above, so a change to
    // installedMarkerName fails at this line as well as in the table.
    EXPECT_EQ(ProgramPaths::installedMarkerName(), "brindlecap.installed");

    const struct
    {
        const char *name;
        QString exeFolder;
        bool installed;
    } cases[] = {
        {"the installer's folder", installed, true},
        {"an unpacked zip", unpacked, false},
        {"a folder named like the marker", folderNamedLikeIt, false},
        {"a folder that is not there", dir.filePath("gone"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramPaths p = ProgramPaths::locateWindows(c.exeFolder, folders);
        EXPECT_EQ(p.installed, c.installed);
        const QString expected =
            c.installed
                ? QDir::toNativeSeparators(dir.filePath("Roaming/Brindlecap/brindlecap.txt"))
                : QDir::toNativeSeparators(c.exeFolder + "/brindlecap.txt");
        EXPECT_EQ(p.prefsPath, expected);
    }
}

TEST(ProgramPathsTest, TheInstalledFoldersAreMadeOrTheReasonNamesTheFolder)
{
    QTemporaryDir dir;
    const ProgramPaths fresh =
        ProgramPaths::forInstalled("/usr/bin", {"", "", dir.filePath("home")});
    // On the first call neither folder exists, nor does the home folder above them, so makeFolders
    // has to create the whole chain of parents.
    ASSERT_TRUE(fresh.makeFolders().ok());
    EXPECT_TRUE(QFileInfo(fresh.lockFolder).isDir());
    EXPECT_TRUE(QFileInfo(fresh.stateFolder).isDir());
    EXPECT_TRUE(fresh.makeFolders().ok()); // already there

    // A config home that is a regular file: nothing can be made below it, even by root.
    ASSERT_TRUE(testutil::writeAll(dir.filePath("blocked"), "x"));
    const ProgramPaths blocked =
        ProgramPaths::forInstalled("/usr/bin", {dir.filePath("blocked"), "", dir.filePath("home")});
    // The blocked path is absolute and therefore used as the config home. The failure must name
    // the folder that could not be made, with the cause following in brackets; the cause's wording
    // is left open.
    const Outcome<void> made = blocked.makeFolders();
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.reason().startsWith("Brindlecap cannot keep its files in "
                                         + dir.filePath("blocked/brindlecap") + " ("))
        << made.reason().toStdString();

    // Both Windows folders, which are not the same one.
    const ProgramPaths windows = ProgramPaths::forWindowsInstalled(
        "/p", {dir.filePath("Roaming"), dir.filePath("Local"), dir.filePath("home")});
    // The program folder "/p" is not created by the test, and success here shows that makeFolders
    // deals with the two data folders and does not need it.
    ASSERT_TRUE(windows.makeFolders().ok());
    EXPECT_TRUE(QFileInfo(dir.filePath("Roaming/Brindlecap")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath("Local/Brindlecap")).isDir());

    // A portable copy makes nothing: its folder is there already.
    EXPECT_TRUE(ProgramPaths::forFolder(dir.filePath("nowhere")).makeFolders().ok());
    // Success alone would not show that the disk was left untouched, so the folder's absence is
    // checked too.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
}

} // namespace
