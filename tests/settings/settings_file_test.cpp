#include "settings/settings_file.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using State = SettingsFile::ReadResult::State;
using Probe = SettingsFile::Probe;

struct ReadCase
{
    const char *name;
    QByteArray content;
    State state;
    QString calendarFile, smtpServer, fromAddress;
};

TEST(SettingsFileTest, ReadAcceptsLinesOfMoreThanThreeCharactersInOrder)
{
    const QList<ReadCase> cases = {
        {"three lines with final CR LF", "C:\\cal\\home.ics\r\nmail.example\r\nme@example\r\n",
         State::Accepted, "C:\\cal\\home.ics", "mail.example", "me@example"},
        {"without the final CR LF", "/cal/a.ics\r\nsmtp\r\nme@x", State::Accepted, "/cal/a.ics",
         "smtp", "me@x"},
        {"extra lines ignored, blanks kept", " /a.ics \r\n smtp\r\nfrom \r\nmore\r\n",
         State::Accepted, " /a.ics ", " smtp", "from "},
        {"empty file", "", State::Corrupt, "", "", ""},
        {"three characters", "abc", State::Corrupt, "", "", ""},
        {"line 2 of exactly three characters", "/cal/a.ics\r\nabc\r\nme@example\r\n",
         State::Corrupt, "/cal/a.ics", "", ""},
        {"only two lines", "/cal/a.ics\r\nmail.example\r\n", State::Corrupt, "/cal/a.ics",
         "mail.example", ""},
        {"LF line ends make one line", "/cal/a.ics\nmail.example\nme@example\n", State::Corrupt,
         "/cal/a.ics\nmail.example\nme@example\n", "", ""},
        {"a lone CR stays in the value", "/c\ra.ics\r\nmail\rx\r\nme@x\r\n", State::Accepted,
         "/c\ra.ics", "mail\rx", "me@x"},
        {"line 1 too short stops at once", "a\r\nmail.example\r\nme@example\r\n", State::Corrupt,
         "", "", ""},
        // In the system's 8-bit encoding: UTF-8 on Linux, the ANSI code page on Windows.
        {"non-ASCII path",
         QByteArray(QStringEncoder(QStringConverter::System)(u"/home/jos\u00e9/cal.ics"))
             + "\r\nmail.example\r\nme@example\r\n",
         State::Accepted, u"/home/jos\u00e9/cal.ics"_s, "mail.example", "me@example"},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("brindlecap.txt");
        ASSERT_TRUE(testutil::writeAll(path, c.content));
        const auto r = SettingsFile::read(path);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.settings.calendarFile, c.calendarFile);
        EXPECT_EQ(r.settings.smtpServer, c.smtpServer);
        EXPECT_EQ(r.settings.fromAddress, c.fromAddress);
    }
}

TEST(SettingsFileTest, MissingAndUnreadable)
{
    QTemporaryDir dir;
    EXPECT_EQ(SettingsFile::read(dir.filePath("brindlecap.txt")).state, State::Missing);
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("brindlecap.txt")), Probe::Missing);
    EXPECT_EQ(SettingsFile::probeFile(QString()), Probe::Missing);
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("no/such/folder/x")), Probe::Missing);

    ASSERT_TRUE(testutil::writeAll(dir.filePath("empty"), ""));
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("empty")), Probe::Empty);
    ASSERT_TRUE(testutil::writeAll(dir.filePath("one"), "x"));
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("one")), Probe::HasContent);
}

TEST(SettingsFileTest, WriteReplacesTheFileWithThreeCrLfLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    ASSERT_TRUE(testutil::writeAll(path, "old old old old old old old\r\n"));
    const Outcome<void> written =
        SettingsFile::write(path, {"/cal/home.ics", "mail.example", "me@example"});
    ASSERT_TRUE(written.ok()) << written.reason().toStdString();
    EXPECT_EQ(testutil::readAll(path),
              QByteArray("/cal/home.ics\r\nmail.example\r\nme@example\r\n"));
    const auto r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"brindlecap.txt"});
}

TEST(SettingsFileTest, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    // A folder that is a regular file: nothing can be created in it, even by root.
    ASSERT_TRUE(testutil::writeAll(dir.filePath("notafolder"), "x"));
    const Outcome<void> written =
        SettingsFile::write(dir.filePath("notafolder/brindlecap.txt"), {"/a.ics", "smtp", "from"});
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(written.reason().isEmpty());

    // The target itself a folder: the rename over it fails and the old content stays.
    const QString path = dir.filePath("brindlecap.txt");
    ASSERT_TRUE(QDir(dir.path()).mkdir("brindlecap.txt"));
    EXPECT_FALSE(SettingsFile::write(path, {"/a.ics", "smtp", "from"}).ok());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(SettingsFileTest, TheMailServersSettingsFollowTheThreeLinesOnlyWhenSet)
{
    Settings full("/cal/home.ics", "smtp.example.com:587", "me@example.com");
    full.security = MailServer::Security::StartTls;
    full.userName = QStringLiteral("me@example.com");
    full.trustedCertificate = QStringLiteral("ab12");
    full.notifications = false;
    Settings tlsOnly("/cal/home.ics", "smtp.example.com", "me@example.com");
    tlsOnly.security = MailServer::Security::Tls;
    const struct
    {
        const char *name;
        Settings settings;
        QByteArray file;
    } cases[] = {
        {"plain setup: three lines as ever",
         Settings("/cal/home.ics", "mail.example", "me@example"),
         "/cal/home.ics\r\nmail.example\r\nme@example\r\n"},
        {"everything", full,
         "/cal/home.ics\r\nsmtp.example.com:587\r\nme@example.com\r\nsecurity=starttls\r\n"
         "user=me@example.com\r\ntrust=ab12\r\nnotifications=off\r\n"},
        {"security alone", tlsOnly,
         "/cal/home.ics\r\nsmtp.example.com\r\nme@example.com\r\nsecurity=tls\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("brindlecap.txt");
        ASSERT_TRUE(SettingsFile::write(path, c.settings).ok());
        EXPECT_EQ(testutil::readAll(path), c.file);
        const auto r = SettingsFile::read(path);
        EXPECT_EQ(r.state, State::Accepted);
        EXPECT_TRUE(r.settings == c.settings);
    }
}

TEST(SettingsFileTest, LaterLinesOfUnknownNameOrValueAreIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nmail.example\r\nme@example\r\n"
                                         "security=carrier-pigeon\r\ncolour=blue\r\nuser=\r\n"
                                         "SECURITY=tls\r\ntrust= AB12 \r\n"));
    const auto r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    EXPECT_FALSE(r.settings.security.has_value());
    EXPECT_TRUE(r.settings.userName.isEmpty());
    EXPECT_EQ(r.settings.trustedCertificate, "ab12");
    // A corrupt file stops at its bad line, and what follows it is not read either.
    ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nabc\r\nuser=me\r\n"));
    EXPECT_TRUE(SettingsFile::read(path).settings.userName.isEmpty());
}

} // namespace
