#include "calendar/calendar_folder.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

class CalendarFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString at(const QString &name) const { return m_dir.filePath(name); }
    void folder(const QString &name) const { ASSERT_TRUE(QDir(m_dir.path()).mkpath(name)); }
    void file(const QString &name) const { ASSERT_TRUE(testutil::writeAll(at(name), "x")); }
#ifdef Q_OS_UNIX
    void link(const QString &name, const QString &target) const
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(at(name)).constData()),
                  0)
            << std::strerror(errno);
    }
#endif
    // The listing's files (or the folders it looked into) under the test's folder, relative to
    // it.
    QStringList listed(const QString &name, bool folders = false) const
    {
        const Outcome<CalendarFolder::Listing> listing = CalendarFolder::list(at(name));
        EXPECT_TRUE(listing.ok()) << qPrintable(listing.reason());
        if (!listing.ok())
            return {};
        EXPECT_TRUE(listing->failures.isEmpty()) << qPrintable(listing->failures.join(u'\n'));
        QStringList paths;
        for (const QString &path : folders ? listing->folders : listing->files)
            paths.append(QDir(m_dir.path()).relativeFilePath(path));
        return paths;
    }

    QTemporaryDir m_dir;
};

// Files and folders, at every depth, by name; a folder's files before its subfolders.
TEST_F(CalendarFolderTest, ListsItsCalendarFilesAndThoseOfItsSubfolders)
{
    for (const char *name :
         {"cal/b.ics", "cal/A.ICS", "cal/c.Ics", "cal/notes.txt", "cal/ics", "cal/.hidden.ics",
          "cal/sub/d.ics", "cal/sub/deeper/e.ics", "cal/a-folder.ics/f.ics", "cal/empty/readme"}) {
        folder(QFileInfo(QString::fromLatin1(name)).path());
        file(QString::fromLatin1(name));
    }
    EXPECT_EQ(listed(u"cal"_s), (QStringList{u"cal/.hidden.ics"_s, u"cal/A.ICS"_s, u"cal/b.ics"_s,
                                             u"cal/c.Ics"_s, u"cal/a-folder.ics/f.ics"_s,
                                             u"cal/sub/d.ics"_s, u"cal/sub/deeper/e.ics"_s}));
}

TEST_F(CalendarFolderTest, AnEmptyFolderHasNoFiles)
{
    folder(u"cal"_s);
    EXPECT_EQ(listed(u"cal"_s), QStringList());
}

TEST_F(CalendarFolderTest, SaysWhyItCannotLookIntoAFolder)
{
    file(u"plain.ics"_s);
    for (const QString &name : {u"plain.ics"_s, u"missing"_s}) {
        const Outcome<CalendarFolder::Listing> listing = CalendarFolder::list(at(name));
        ASSERT_FALSE(listing.ok()) << qPrintable(name);
        EXPECT_EQ(listing.reason(), u"cannot read the folder "_s
                                        + QDir::toNativeSeparators(at(name))
                                        + u": it is not a folder"_s);
    }
}

#ifdef Q_OS_UNIX

// Links are followed, but nothing is listed twice: two links to one folder outside, a link
// beside its file. A link to nowhere is listed for the reader to tell; a named pipe is no
// calendar file, whatever its name.
TEST_F(CalendarFolderTest, FollowsLinksButListsNothingTwice)
{
    folder(u"cal/sub"_s);
    folder(u"outside"_s);
    file(u"cal/a.ics"_s);
    file(u"cal/sub/b.ics"_s);
    file(u"outside/c.ics"_s);
    file(u"elsewhere.ics"_s);
    link(u"cal/also-a.ics"_s, u"a.ics"_s);
    link(u"cal/elsewhere.ics"_s, at(u"elsewhere.ics"_s));
    link(u"cal/outside"_s, at(u"outside"_s));
    link(u"cal/outside-again"_s, u"../outside"_s);
    link(u"cal/nowhere.ics"_s, u"missing.ics"_s);
    link(u"cal/nowhere"_s, u"missing"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(u"cal/pipe.ics"_s)).constData(), 0600), 0);
    EXPECT_EQ(listed(u"cal"_s),
              (QStringList{u"cal/a.ics"_s, u"cal/elsewhere.ics"_s, u"cal/nowhere.ics"_s,
                           u"cal/outside/c.ics"_s, u"cal/sub/b.ics"_s}));
    EXPECT_EQ(listed(u"cal"_s, true), (QStringList{u"cal"_s, u"cal/outside"_s, u"cal/sub"_s}));
}

// No folder is walked twice: a link back up the tree ends there, at once and without a word.
TEST_F(CalendarFolderTest, ALinkBackUpTheTreeEndsThere)
{
    folder(u"cal/sub"_s);
    file(u"cal/a.ics"_s);
    file(u"cal/sub/b.ics"_s);
    link(u"cal/sub/up"_s, u".."_s);
    EXPECT_EQ(listed(u"cal"_s), (QStringList{u"cal/a.ics"_s, u"cal/sub/b.ics"_s}));
    EXPECT_EQ(listed(u"cal"_s, true), (QStringList{u"cal"_s, u"cal/sub"_s}));
}

TEST_F(CalendarFolderTest, TellsASubfolderItCannotLookIntoAndListsTheRest)
{
    folder(u"cal/locked"_s);
    file(u"cal/a.ics"_s);
    file(u"cal/locked/b.ics"_s);
    const QByteArray locked = QFile::encodeName(at(u"cal/locked"_s));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    const bool bypassed = ::geteuid() == 0 || ::access(locked.constData(), R_OK) == 0;
    const Outcome<CalendarFolder::Listing> listing = CalendarFolder::list(at(u"cal"_s));
    ::chmod(locked.constData(), 0700);
    if (bypassed)
        GTEST_SKIP() << "permissions do not apply to this user (root?)";
    ASSERT_TRUE(listing.ok()) << qPrintable(listing.reason());
    EXPECT_EQ(listing->files, QStringList{at(u"cal/a.ics"_s)});
    EXPECT_EQ(listing->failures, QStringList{u"cannot read the folder "_s + at(u"cal/locked"_s)
                                             + u": permission denied"_s});
}

#endif

} // namespace
