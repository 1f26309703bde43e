/*
 * Pins down the text format that SettingsFile reads and writes, down to the exact bytes. Three CR
 * LF lines hold the calendar file, the SMTP server and the from address by position; named lines
 * for mail, calendars and OAuth may follow. A bad line among the first three makes the file
 * Corrupt and ends reading, while a bad later line is dropped and reading goes on. Tests either
 * write settings and compare bytes before reading them back, or put raw bytes on disk and check
 * what read makes of them. Each works in its own temporary folder, so no state passes between
 * them.
 */
#include "settings/settings_file.h"
#include "tests/support/calendar_setting.h"
#include "tests/support/settings_printers.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using State = SettingsFile::ReadResult::State;
using Probe = SettingsFile::Probe;

// settings written make exactly file, and file reads back as settings.
void expectWrittenAsAndReadBack(const Settings &settings, const QByteArray &file)
{
    // A fresh folder for each call, removed when dir goes out of scope, so one case can't read a
    // file that an earlier case left.
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    // ASSERT returns from this helper only, not from the test that called it: a failed write skips
    // the checks below, and the caller's loop goes on to its next case.
    ASSERT_TRUE(SettingsFile::write(path, settings).ok());
    // The bytes are compared as well as the values read back, since a change made alike in write
    // and read would still round-trip while breaking files already on users' disks.
    EXPECT_EQ(testutil::readAll(path), file);
    const auto r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    EXPECT_TRUE(r.settings == settings);
}

// One raw file and what read must make of it. The three expected strings are checked for Corrupt
// files too: they hold the lines read before the bad one, and the bad line itself is not stored.
// So "/cal/a.ics", then "abc", expects the calendar file set and the other two empty.
struct ReadCase
{
    const char *name;
    QByteArray content;
    State state;
    QString calendarFile, smtpServer, fromAddress;
};

TEST(SettingsFileTest, ReadAcceptsLinesOfMoreThanThreeCharactersInOrder)
{
    // The limit is tested from both sides: "abc" has three characters and is Corrupt, while
    // "smtp", "me@x" and the padded "from " pass. Only the CR LF pair ends a line, so a file with
    // bare LFs is one long first line with no second, and its whole text, LFs included, ends up in
    // calendarFile.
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
        // ASSERT inside the loop ends the whole test, whereas the EXPECTs below let the remaining
        // cases run; SCOPED_TRACE adds the case's name to either kind of failure.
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
    // read and probeFile must agree that an absent file is Missing and not Corrupt. An empty path
    // and a path through folders that don't exist count as Missing as well.
    EXPECT_EQ(SettingsFile::read(dir.filePath("brindlecap.txt")).state, State::Missing);
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("brindlecap.txt")), Probe::Missing);
    EXPECT_EQ(SettingsFile::probeFile(QString()), Probe::Missing);
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("no/such/folder/x")), Probe::Missing);

    ASSERT_TRUE(testutil::writeAll(dir.filePath("empty"), ""));
    // probeFile looks only at whether there is content, not at its form: an empty file is Empty
    // here though read calls it Corrupt, and the single "x" below is HasContent though it is too
    // short for a first line.
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("empty")), Probe::Empty);
    ASSERT_TRUE(testutil::writeAll(dir.filePath("one"), "x"));
    EXPECT_EQ(SettingsFile::probeFile(dir.filePath("one")), Probe::HasContent);
}

TEST(SettingsFileTest, WriteReplacesTheFileWithThreeCrLfLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    // The old content is one line that isn't valid settings, so the byte comparison below fails if
    // write appends to the file or takes anything over from it.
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
    // Only the presence of a reason is required, not its wording, which may come from the system
    // and differ between platforms.
    EXPECT_FALSE(written.reason().isEmpty());

    // The target itself a folder: the rename over it fails and the old content stays.
    const QString path = dir.filePath("brindlecap.txt");
    ASSERT_TRUE(QDir(dir.path()).mkdir("brindlecap.txt"));
    EXPECT_FALSE(SettingsFile::write(path, {"/a.ics", "smtp", "from"}).ok());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(SettingsFileTest, TheMailServersSettingsFollowTheThreeLinesOnlyWhenSet)
{
    // The three-argument constructor leaves the optional values unset. The cases show that an
    // unset value gets no line at all: notifications appears only as "off", and security only once
    // it is given a value.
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
    // The named lines have a fixed order when written: security, user, trust, notifications.
    // Moving one in write breaks the "everything" case even though read would still accept the
    // file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectWrittenAsAndReadBack(c.settings, c.file);
    }
}

TEST(SettingsFileTest, LaterLinesOfUnknownNameOrValueAreIgnored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    // Names are matched exactly, values more loosely: "SECURITY=tls" is ignored, so security stays
    // unset, while " AB12 " is trimmed and lowered to "ab12". An unknown value such as
    // carrier-pigeon counts as no value, and an empty "user=" leaves the name empty.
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

TEST(SettingsFileTest, EachFurtherCalendarIsOneLineAfterTheNamedOnes)
{
    // The two calendars show which fields are optional. The first fills them all; the second has
    // no user, collections or trust, so those fields are left out. Minutes are written only with
    // alarms=default, but alarms and mail appear for both.
    Settings settings("/cal/home.ics", "mail.example", "me@example");
    settings.userName = QStringLiteral("me");
    CalendarSetting dav = calendarSetting("https://dav.example.test/");
    dav.userName = QStringLiteral("alice");
    dav.collections =
        QStringList{"https://dav.example.test/alice/work/", "https://dav.example.test/alice/home/"};
    dav.alarms = CalendarSetting::Alarms::Default;
    dav.defaultMinutes = 30;
    dav.sendMail = false;
    dav.trustedCertificate = QStringLiteral("ab12");
    CalendarSetting folder = calendarSetting("/home/me/cals");
    folder.alarms = CalendarSetting::Alarms::None;
    settings.calendars = {dav, folder};

    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    ASSERT_TRUE(SettingsFile::write(path, settings).ok());
    // Collections share one field, joined by commas, and fields are joined by semicolons. The
    // colons and slashes of the addresses stay as they are, which keeps the line readable.
    EXPECT_EQ(testutil::readAll(path),
              QByteArray("/cal/home.ics\r\nmail.example\r\nme@example\r\nuser=me\r\n"
                         "calendar=source=https://dav.example.test/;user=alice;"
                         "collections=https://dav.example.test/alice/work/,"
                         "https://dav.example.test/alice/home/;alarms=default;minutes=30;"
                         "mail=off;trust=ab12\r\n"
                         "calendar=source=/home/me/cals;alarms=none;mail=on\r\n"));
    const auto r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    // Comparing whole Settings also covers the values left out of the file: what read fills in for
    // an absent field must equal what calendarSetting gives a new calendar.
    EXPECT_EQ(r.settings, settings);
}

TEST(SettingsFileTest, ACalendarsValuesRoundTripWhateverTheyHold)
{
    // Only what the file's 8-bit encoding can hold is written as it is; the rest is encoded.
    const struct
    {
        const char *name;
        QString source;
        QString userName;
        QStringList collections;
    } cases[] = {
        {"spaces", " /home/me/my calendars/a b.ics ", " al ice ", {}},
        {"the line's separators", "/cal/a;b=c,d.ics", "a;b=c", {"https://x.test/a;b", "c=d,e"}},
        {"percent signs, encoded or not", "https://x.test/a%20b%", "100%", {"%25", "%zz"}},
        {"CR and LF", "/cal/a\r\nb\rc\n.ics", "x\ny", {}},
        {"non-ASCII",
         u"/home/jos\u00e9/\u65e5\u672c/\U0001F4C5.ics"_s,
         u"Ren\u00e9e"_s,
         {u"https://x.test/\u00fc/"_s}},
        {"several collections",
         "https://dav.example.test/",
         "u",
         {"https://dav.example.test/1/", "https://dav.example.test/2/",
          "https://dav.example.test/3/"}},
        {"what looks like another field", "/a.ics;user=mallory", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings("/cal/home.ics", "mail.example", "me@example");
        CalendarSetting one = calendarSetting(c.source);
        one.userName = c.userName;
        one.collections = c.collections;
        // A plain calendar follows the odd one, so a value that spills past its own line would
        // damage or displace this second entry and fail the comparison.
        settings.calendars = {one, calendarSetting("/cal/after.ics")};
        QTemporaryDir dir;
        const QString path = dir.filePath("brindlecap.txt");
        ASSERT_TRUE(SettingsFile::write(path, settings).ok());
        const QByteArray bytes = testutil::readAll(path);
        // Every calendar is one line: the file splits into the three lines and two more.
        EXPECT_EQ(bytes.count("\r\n"), 5);
        // Counting the single bytes as well finds a lone CR or LF inside a value. Written raw, the
        // "CR and LF" case would add two CRs and two LFs from its source and one LF from its user
        // name, giving 7 and 8 instead of 5 and 5.
        EXPECT_EQ(bytes.count('\n'), 5);
        EXPECT_EQ(bytes.count('\r'), 5);
        const auto r = SettingsFile::read(path);
        EXPECT_EQ(r.state, State::Accepted);
        EXPECT_EQ(r.settings, settings);
    }
}

TEST(SettingsFileTest, AMalformedCalendarLineIsLeftOutAndTheRestRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    // A known field with a bad value drops its whole calendar line, not just the field. Unknown
    // fields are forgiven: the line for /second.ics is kept despite "colour=blue", the empty field
    // between two semicolons and the bad escape in "future=x%zz". Its "NONE" also shows that the
    // choice is matched without regard to case.
    ASSERT_TRUE(testutil::writeAll(
        path, "/cal/a.ics\r\nmail.example\r\nme@example\r\n"
              "calendar=source=/first.ics\r\n"
              "calendar=\r\n"                               // nothing
              "calendar=user=alice\r\n"                     // no source
              "calendar=source=\r\n"                        // an empty one
              "calendar=source=/b.ics;alarms=sometimes\r\n" // an unknown choice
              "calendar=source=/b.ics;alarms=default;minutes=-5\r\n"
              "calendar=source=/b.ics;alarms=default;minutes=5x\r\n"
              "calendar=source=/b.ics;mail=maybe\r\n"
              "calendar=source=/b%2.ics\r\n"             // a cut-off escape
              "calendar=source=/b%G0.ics\r\n"            // not hex
              "calendar=source=/b%FF.ics\r\n"            // not UTF-8
              "calendar=source=/b.ics;source=/c.ics\r\n" // twice
              "calendar=source=/b.ics;oops\r\n"          // no '='
              "user=me\r\n"
              "calendar=colour=blue;source=/second.ics;alarms=NONE;mail=off;;future=x%zz\r\n"
              "calendar=source=/third.ics;alarms=default\r\n"));
    const auto r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    // user=me stands among the calendar lines, after a run of rejected ones: read takes named
    // lines in whatever order they come, though write keeps to a fixed one.
    EXPECT_EQ(r.settings.userName, "me");
    CalendarSetting second = calendarSetting("/second.ics");
    second.alarms = CalendarSetting::Alarms::None;
    second.sendMail = false;
    CalendarSetting third = calendarSetting("/third.ics");
    third.alarms = CalendarSetting::Alarms::Default; // its minutes as a new calendar's
    // The list comparison checks order as well as content: the accepted calendars keep the order
    // of their lines, and the dropped ones leave no empty entries between them.
    EXPECT_EQ(r.settings.calendars,
              (QList<CalendarSetting>{calendarSetting("/first.ics"), second, third}));
}

TEST(SettingsFileTest, CalendarLinesKeepTheThreeLineRules)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brindlecap.txt");
    // A three-line file has no calendars and reads as it always has.
    ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nmail.example\r\nme@example\r\n"));
    auto r = SettingsFile::read(path);
    EXPECT_EQ(r.settings, Settings("/cal/a.ics", "mail.example", "me@example"));

    // The first three lines are the three settings whatever they hold, and a calendar line
    // after a bad one is not read.
    ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nmail.example\r\n"
                                         "calendar=source=/b.ics\r\n"));
    r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Accepted);
    // Position decides before names do: as the third line this text is simply a from address,
    // longer than three characters, so the file is Accepted and has no calendar.
    EXPECT_EQ(r.settings.fromAddress, "calendar=source=/b.ics");
    EXPECT_TRUE(r.settings.calendars.isEmpty());
    ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nabc\r\ncalendar=source=/b.ics\r\n"));
    r = SettingsFile::read(path);
    EXPECT_EQ(r.state, State::Corrupt);
    EXPECT_TRUE(r.settings.calendars.isEmpty());
}

} // namespace

namespace {

TEST(SettingsFileTest, TheOAuthSignInIsOneLineAfterAllOthers)
{
    // Sets a user name and a calendar besides the sign-in, so the expected bytes fix the order of
    // the groups: user, then calendars, then oauth last.
    Settings microsoft("/cal/home.ics", "smtp.office365.com:587", "me@example.com");
    microsoft.userName = QStringLiteral("me@example.com");
    microsoft.oauth.provider = QStringLiteral("microsoft");
    microsoft.oauth.clientId = QStringLiteral("0a1b-2c3d");
    microsoft.calendars << calendarSetting(QStringLiteral("/cal/work.ics"));
    Settings custom("/cal/home.ics", "mail.example:465", "me@example");
    // Filled by position: provider, client id, authorize address, token address, scope. The
    // expected line names each of them, so a reordering of the struct's members would show up as
    // values under the wrong names.
    custom.oauth = {QStringLiteral("custom"), QStringLiteral("id;with=odd%chars"),
                    QStringLiteral("https://id.example/auth?tenant=a;b"),
                    QStringLiteral("https://id.example/token"), QStringLiteral("mail send")};
    const struct
    {
        const char *name;
        Settings settings;
        QByteArray file;
    } cases[] = {
        {"a provider of the table", microsoft,
         "/cal/home.ics\r\nsmtp.office365.com:587\r\nme@example.com\r\nuser=me@example.com\r\n"
         "calendar=source=/cal/work.ics;alarms=own;mail=on\r\n"
         "oauth=provider=microsoft;client=0a1b-2c3d\r\n"},
        {"a custom one", custom,
         "/cal/home.ics\r\nmail.example:465\r\nme@example\r\noauth=provider=custom;"
         "client=id%3Bwith%3Dodd%25chars;authorize=https://id.example/auth?tenant%3Da%3Bb;"
         "token=https://id.example/token;scope=mail send\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectWrittenAsAndReadBack(c.settings, c.file);
    }
}

TEST(SettingsFileTest, AMalformedOAuthLineLeavesTheSignInByPassword)
{
    // Four ways to spoil the line: no provider, a provider given twice, a field without an equals
    // sign, and a bad escape. Even where a usable provider is present, as in
    // "provider=google;client", nothing of the line is kept.
    for (const QByteArray &line :
         {QByteArray("oauth=client=abc"), QByteArray("oauth=provider=google;provider=microsoft"),
          QByteArray("oauth=provider=google;client"), QByteArray("oauth=provider=%zz")}) {
        SCOPED_TRACE(line.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath("brindlecap.txt");
        ASSERT_TRUE(testutil::writeAll(path, "/cal/a.ics\r\nmail.example\r\nme@example\r\n" + line
                                                 + "\r\nuser=me\r\n"));
        const auto r = SettingsFile::read(path);
        EXPECT_EQ(r.state, State::Accepted);
        EXPECT_FALSE(r.settings.oauth.isSet());
        // The user line comes after the bad oauth line, so this shows that reading went on past
        // it.
        EXPECT_EQ(r.settings.userName, "me");
    }
}

} // namespace
