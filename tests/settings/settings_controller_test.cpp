/*
 * Drives SettingsController without a window, with fakes for the clock, the startup entry, the
 * alerts and the keyring, and with local servers for mail and sign-in. A save is followed from the
 * typed values through the refusals, the file, the log line and the applied callback, and a second
 * controller reads the file back where the round trip matters. Calendar changes are gathered in a
 * CalendarEdits first, and neither the settings nor the keyring sees them until they are handed to
 * save. Mail, keyring and hook answers come through callbacks, so those tests wait for a result,
 * or run the event loop once before claiming that nothing happened. Several tests change a fake or
 * the paths between calls, and their steps depend on the ones before.
 */
#include "notify/smtp_mailer.h"
#include "settings/settings_controller.h"
#include "tests/support/fake_authorization_server.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_smtp_server.h"
#include "tests/support/settings_printers.h"
#include "tests/support/test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A complete set that save accepts: a calendar file with the .ics extension, a mail server and a
// From address. Tests use it as the known state that a later refused or failed save must leave in
// place.
const Settings kGood{"/home/me/cal/home.ics", "mail.example", "me@example"};
// What the box says when the executable it would start is gone, naming it as the platform does
// ("brindlecap", "brindlecap.exe").
const QString kExeNotFound = "Error: " + ProgramPaths::exeName() + " not found.";

// The controller in a temporary program folder whose executable exists; no window anywhere.
class SettingsControllerTest : public ::testing::Test
{
protected:
    SettingsControllerTest()
        : paths(ProgramPaths::forFolder(dir.path())), mailer(log, clock),
          controller(paths, log, runAtStartup, mailer, alerts, secrets)
    {
        // The executable must exist, because setting the startup entry without it is refused and
        // an existing entry is removed.
        testutil::writeAll(paths.exePath, "#!/bin/sh\n");
        // The callback reads the settings from the controller itself, so the list records what was
        // in effect at the moment of the call and not what was passed to save.
        controller.setOnApplied([this] { applied.append(controller.settings()); });
        mailer.setTimeouts(2000, 2000);
    }

    // The order of these members matters. They are built from top to bottom, so the folder exists
    // before the paths are taken from it, and the log and the clock before the mailer that uses
    // them. The controller comes after the objects it is given, and is therefore destroyed before
    // them.
    QTemporaryDir dir;
    ProgramPaths paths;
    RecordingLog log;
    FakeClock clock;
    FakeRunAtStartup runAtStartup;
    FakeAlertOpener alerts;
    FakeSecretStore secrets;
    SmtpMailer mailer;
    SettingsController controller;
    QList<Settings> applied;
};

// The blank checks run first, in the order calendar, server, From address, and the extension is
// looked at after them. So "notes.txt" with a blank From address is refused for the mail server,
// and its wrong extension is reported once the other two boxes are filled.
TEST_F(SettingsControllerTest, SaveRefusesInTheOrderTheUserHasAlwaysSeen)
{
    const struct
    {
        Settings candidate;
        // Null means that the save is expected to succeed.
        const char *refusal;
    } cases[] = {
        {{"", "", ""}, "Calendar file cannot be blank!"},
        {{"notes.txt", "", ""}, "SMTP Mail server cannot be blank!"},
        // The From address's refusal names the mail server too, as it always has.
        {{"notes.txt", "mail.example", ""}, "SMTP Mail server cannot be blank!"},
        {{"notes.txt", "mail.example", "me@example"}, "Calendar file must have an .ics extension!"},
        {{"/cal/home.ic", "mail.example", "me@example"},
         "Calendar file must have an .ics extension!"},
        {{"/cal/HOME.ICS", "mail.example", "me@example"}, nullptr},
        {{"/cal/home.ics", " ", " "}, nullptr}, // blanks are not empty
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.candidate.calendarFile.toStdString() + "|"
                     + c.candidate.smtpServer.toStdString());
        // Each case starts from first use: with no file, load puts empty settings in effect.
        // Otherwise a case accepted earlier would leave its values behind, and the comparison with
        // Settings{} after a refusal would fail.
        QFile::remove(paths.prefsPath);
        (void)controller.load();
        applied.clear();
        log.lines.clear();
        const Outcome<void> saved = controller.save(c.candidate);
        if (c.refusal) {
            EXPECT_FALSE(saved.ok());
            EXPECT_EQ(saved.reason(), QString::fromLatin1(c.refusal));
            EXPECT_FALSE(QFile::exists(paths.prefsPath));
            EXPECT_EQ(controller.settings(), Settings{});
            EXPECT_TRUE(applied.isEmpty());
            // A refusal has no side effects: no file, no change of settings, no callback and no
            // log line. The caller gets the reason and has to show it.
            EXPECT_TRUE(log.lines.isEmpty());
        } else {
            EXPECT_TRUE(saved.ok()) << saved.reason().toStdString();
            EXPECT_EQ(controller.settings(), c.candidate);
            EXPECT_EQ(applied, QList<Settings>{c.candidate});
        }
    }
}

TEST_F(SettingsControllerTest, SaveWritesLogsAndAppliesInThatOrder)
{
    // This takes the place of the fixture's callback. The checks inside it run while save is still
    // under way, which is how the order of the steps can be seen at all.
    controller.setOnApplied([this] {
        // By the time the program reloads, the file and the log line are there.
        EXPECT_EQ(testutil::readAll(paths.prefsPath),
                  QByteArray("/home/me/cal/home.ics\r\nmail.example\r\nme@example\r\n"));
        EXPECT_EQ(log.lines, QStringList{"updated calendar file preference successfully"});
        applied.append(controller.settings());
    });
    ASSERT_TRUE(controller.save(kGood).ok());
    // Exactly one entry shows that the callback ran, and ran once; had it not run, the checks
    // inside it would have been skipped without a failure.
    EXPECT_EQ(applied, QList<Settings>{kGood});
    // What was saved is what the next start reads.
    SettingsController next(paths, log, runAtStartup, mailer, alerts, secrets);
    EXPECT_EQ(next.load().state, SettingsFile::ReadResult::State::Accepted);
    EXPECT_EQ(next.settings(), kGood);
}

TEST_F(SettingsControllerTest, AFailedWriteKeepsTheSettingsInEffectAndSaysWhy)
{
    // A good save first, so that there are settings in effect which the failed write could wrongly
    // replace.
    ASSERT_TRUE(controller.save(kGood).ok());
    applied.clear();
    log.lines.clear();
    ASSERT_TRUE(testutil::writeAll(dir.filePath("blocker"), "x"));
    // The new path lies below a regular file, so it cannot be created whatever the user's rights
    // are. The controller was built before this change and still sees it, because it refers to the
    // fixture's paths and holds no copy of them.
    paths.prefsPath = dir.filePath("blocker/brindlecap.txt");

    const Outcome<void> saved = controller.save({"/cal/work.ics", "other.example", "you@example"});
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.reason().startsWith("Your preferences could not be saved!\r\n"));
    // The reason has to be longer than its fixed first line, so that the cause follows it. The
    // cause comes from the system and its wording is not compared.
    EXPECT_GT(saved.reason().size(),
              QStringLiteral("Your preferences could not be saved!\r\n").size());
    EXPECT_EQ(controller.settings(), kGood);
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

// What counts is the settings in effect, as loaded or saved, and not what stands in the boxes. One
// empty value among the three is enough to end the program.
TEST_F(SettingsControllerTest, ClosingEndsTheProgramOnlyWhileASavedSettingIsEmpty)
{
    const struct
    {
        const char *name;
        // A null array and an empty one differ here: null leaves the file out altogether, while an
        // empty array would write a file without content.
        QByteArray file; // null: no file
        bool ends;
    } cases[] = {
        {"first use", QByteArray(), true},
        {"corrupt, two lines kept", "/cal/home.ics\r\nmail.example\r\n", true},
        {"complete", "/cal/home.ics\r\nmail.example\r\nme@example\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(paths.prefsPath);
        if (!c.file.isNull()) {
            ASSERT_TRUE(testutil::writeAll(paths.prefsPath, c.file));
        }
        (void)controller.load();
        // In the corrupt case the calendar and the server are read and the From address stays
        // empty, so closing still ends the program although two of the three values are there.
        EXPECT_EQ(controller.closeEndsProgram(), c.ends);
    }
    EXPECT_EQ(SettingsController::endingWarning(), "Fields were left blank!\r\nClosing...");

    // A refused save does not count; a good one does.
    (void)controller.save({"", "mail.example", "me@example"});
    // The last case of the table left complete settings in effect, and the refused save did not
    // replace them with its blank calendar.
    EXPECT_FALSE(controller.closeEndsProgram());
    QFile::remove(paths.prefsPath);
    (void)controller.load();
    (void)controller.save({"/cal/home.ics", "mail.example", ""});
    // Here nothing was saved before, so the refused save leaves the settings as empty as they
    // were.
    EXPECT_TRUE(controller.closeEndsProgram());
    ASSERT_TRUE(controller.save(kGood).ok());
    EXPECT_FALSE(controller.closeEndsProgram());

    log.lines.clear();
    controller.noteEndingIncomplete();
    EXPECT_EQ(log.lines,
              QStringList{"brindlecap terminated because calendar data file pref. was not set"});
}

// The box shows the entry as it stands after the attempt, not what the user asked for. A tick that
// cannot be written comes back cleared, and a clear that cannot be carried out comes back ticked.
TEST_F(SettingsControllerTest, RunAtStartupShowsWhatTheEntryReallyIs)
{
    const struct
    {
        const char *name;
        // An empty string, here and in entryAfter, means that there is no entry.
        QString entryBefore;
        bool ticked;
        bool exeExists, failWrites, failRemoves;
        // Whether the box is ticked afterwards. With the executable gone, a tick first tries to
        // remove the old entry: if that works the box is cleared, and if it fails the entry
        // "/old/brindlecap" remains and the box stays ticked. Both give the same message.
        bool shown;
        QString message;
        QString entryAfter; // "EXE" for this executable
    } cases[] = {
        {"tick writes this executable", "", true, true, false, false, true, {}, "EXE"},
        {"tick over another copy's entry",
         "/old/brindlecap",
         true,
         true,
         false,
         false,
         true,
         {},
         "EXE"},
        {"tick that cannot write", "", true, true, true, false, false, {}, ""},
        {"tick without the executable", "/old/brindlecap", true, false, false, false, false,
         kExeNotFound, ""},
        {"tick without the executable, removal fails", "/old/brindlecap", true, false, false, true,
         true, kExeNotFound, "/old/brindlecap"},
        {"clear removes", "/old/brindlecap", false, true, false, false, false, {}, ""},
        {"clear that cannot remove",
         "/old/brindlecap",
         false,
         true,
         false,
         true,
         true,
         {},
         "/old/brindlecap"},
        {"clear when nothing is there", "", false, true, false, true, false, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        runAtStartup.value = c.entryBefore;
        // A null refusal lets the fake succeed, so both refusals are set anew for each case and a
        // failure cannot leak into the next one.
        runAtStartup.writeRefusal = c.failWrites ? QStringLiteral("disk full") : QString();
        runAtStartup.removeRefusal = c.failRemoves ? QStringLiteral("read-only") : QString();
        if (c.exeExists) {
            // Written again each time, because an earlier case may have deleted it.
            ASSERT_TRUE(testutil::writeAll(paths.exePath, "#!/bin/sh\n"));
        } else {
            QFile::remove(paths.exePath);
        }
        const SettingsController::RunAtStartupState state = controller.setRunAtStartup(c.ticked);
        EXPECT_EQ(state.ticked, c.shown);
        // A missing message and an empty one are treated alike here. A failed write or removal is
        // expected to give neither, and shows through the box alone.
        EXPECT_EQ(state.message.value_or(QString()), c.message);
        EXPECT_EQ(runAtStartup.value, c.entryAfter == "EXE" ? paths.exePath : c.entryAfter);
    }
}

// The three steps share one startup entry and build on each other: none, then one from another
// folder, then the one this program wrote in the second step.
TEST_F(SettingsControllerTest, LoadingTheWindowBringsAnExistingEntryUpToDateAndNothingElse)
{
    // No entry: nothing is written.
    EXPECT_FALSE(controller.mirrorRunAtStartup().ticked);
    // The counters show that the entry was not touched; its value alone could not tell a needless
    // removal from none.
    EXPECT_EQ(runAtStartup.writes, 0);
    EXPECT_EQ(runAtStartup.removes, 0);

    // Another copy's entry now starts this one.
    runAtStartup.value = QStringLiteral("/old/folder/brindlecap");
    SettingsController::RunAtStartupState state = controller.mirrorRunAtStartup();
    EXPECT_TRUE(state.ticked);
    EXPECT_FALSE(state.message);
    // An entry for another path is taken over without asking and without a message, so that the
    // next login starts this copy.
    EXPECT_EQ(runAtStartup.value, paths.exePath);

    // An entry while this executable is gone is removed, and said once.
    QFile::remove(paths.exePath);
    state = controller.mirrorRunAtStartup();
    // The same rule as for a tick without the executable: an entry that could start nothing is
    // removed, and the box follows it.
    EXPECT_FALSE(state.ticked);
    EXPECT_EQ(state.message.value_or(QString()), kExeNotFound);
    EXPECT_TRUE(runAtStartup.value.isEmpty());
}

// Server, From address and recipient are each left empty in turn, and one is enough for a refusal.
// The refusal comes back at once, while the result of a mail that was started arrives later as an
// alert.
TEST_F(SettingsControllerTest, TestMailIsRefusedWhenABoxIsEmptyAndReportsItsEndOtherwise)
{
    ScriptedSmtpServer server;
    ASSERT_TRUE(server.isListening());
    const QString s = server.serverSetting();
    for (const auto &[srv, from, to] :
         {std::tuple{QString(), QStringLiteral("me@x"), QStringLiteral("you@x")},
          {s, QString(), QStringLiteral("you@x")},
          {s, QStringLiteral("me@x"), QString()}}) {
        Settings typed("/cal/a.ics", srv, from);
        const Outcome<void> started = controller.sendTestMail(typed, std::nullopt, to);
        EXPECT_FALSE(started.ok());
        EXPECT_EQ(started.reason(), "Mail settings cannot be blank!");
    }
    // The refusals came before any connection: the server saw no traffic and the mailer was not
    // started.
    EXPECT_TRUE(server.transcript.isEmpty());
    EXPECT_FALSE(mailer.isBusy());

    // The calendar file is blank here, which save would refuse; a test mail needs the mail values
    // alone. A result of ok means that sending has begun, not that the mail has arrived, hence the
    // wait for the alert.
    ASSERT_TRUE(controller.sendTestMail(Settings("", s, "me@x"), std::nullopt, "you@x").ok());
    ASSERT_TRUE(testutil::waitUntil([this] { return !alerts.texts.isEmpty(); }));
    EXPECT_EQ(alerts.texts,
              QStringList{"A test alert notification has been sent has been sent! - Please note "
                          "that it is benificial to use a mail server that does not require pop "
                          "before send. The POP before send feature will not be added unil after "
                          "1.0 is released."});
    // The unsaved values were used, and nothing was saved.
    EXPECT_TRUE(server.transcript.contains("C: RCPT TO:<you@x>"));
    // Trying out typed values must not make them the settings in effect, so that the user can
    // still drop them.
    EXPECT_FALSE(QFile::exists(paths.prefsPath));
    EXPECT_EQ(controller.settings(), Settings{});
}

} // namespace

namespace {

TEST(SettingsControllerInstalledTest, RunAtLoginOfAnInstalledCopyStartsTheInstalledExecutable)
{
    // The fixture describes a portable copy, so this test builds its own controller on the
    // installed layout. The objects are declared in the same dependent order as there.
    QTemporaryDir dir;
    const QString bin = dir.filePath("usr/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const ProgramPaths paths = ProgramPaths::forInstalled(bin, {"", "", dir.filePath("home")});
    ASSERT_TRUE(testutil::writeAll(paths.exePath, "#!/bin/sh\n"));
    // Makes the config folder into which the save at the end writes.
    ASSERT_TRUE(paths.makeFolders().ok());
    RecordingLog log;
    FakeClock clock;
    FakeRunAtStartup runAtStartup;
    FakeAlertOpener alerts;
    FakeSecretStore secrets;
    SmtpMailer mailer(log, clock);
    SettingsController controller(paths, log, runAtStartup, mailer, alerts, secrets);

    // An entry a portable copy made is taken over by the installed one when its window loads.
    runAtStartup.value = dir.filePath("Downloads/brindlecap/brindlecap");
    EXPECT_TRUE(controller.mirrorRunAtStartup().ticked);
    // The entry must name the executable in bin, although the data folders of an installed copy
    // lie elsewhere.
    EXPECT_EQ(runAtStartup.value, bin + "/" + ProgramPaths::exeName());

    // And its settings go to the settings folder, not beside the executable.
    ASSERT_TRUE(controller.save(kGood).ok());
    EXPECT_TRUE(QFile::exists(dir.filePath("home/.config/brindlecap/brindlecap.txt")));
    EXPECT_FALSE(QFile::exists(bin + "/brindlecap.txt"));
}

} // namespace

namespace {

TEST(SettingsControllerMail, TheServerOfTheSettingsTakesItsSecurityFromThePortUnlessChosen)
{
    const struct
    {
        const char *server;
        // When this is empty the port decides: 587 gives StartTls, 465 gives Tls, and an address
        // without a port gives Plain. A value set here wins over the port, as in the case of 587
        // with Tls.
        std::optional<MailServer::Security> chosen;
        MailServer::Security used;
    } cases[] = {
        {"mail.example", std::nullopt, MailServer::Security::Plain},
        {"smtp.example.com:587", std::nullopt, MailServer::Security::StartTls},
        {"smtp.example.com:465", std::nullopt, MailServer::Security::Tls},
        {"[::1]:465", std::nullopt, MailServer::Security::Tls},
        {"smtp.example.com:587", MailServer::Security::Tls, MailServer::Security::Tls},
        {"mail.example", MailServer::Security::StartTls, MailServer::Security::StartTls},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        Settings s("/cal/a.ics", c.server, "me@example");
        s.security = c.chosen;
        s.userName = "me";
        s.trustedCertificate = "ab12";
        const MailServer server = SettingsController::mailServerOf(s, "secret");
        // The address is passed on with its port, also for "[::1]:465", where the port follows the
        // bracket and not the first colon.
        EXPECT_EQ(server.address, c.server);
        EXPECT_EQ(server.security, c.used);
        EXPECT_EQ(server.userName, "me");
        EXPECT_EQ(server.password, "secret");
        EXPECT_EQ(server.trustedCertificate, "ab12");
    }
    // The password's account: the user at the host, without the port, whatever the case.
    Settings s("/cal/a.ics", "SMTP.Example.com:587", "me@example");
    // The user name holds an @ of its own and keeps its case, while the host is put in lower case
    // and loses its port. From "SMTP.Example.com:587" the account therefore ends in
    // "@smtp.example.com".
    s.userName = "Me@Example.com";
    EXPECT_EQ(SettingsController::passwordAccount(s), "Me@Example.com@smtp.example.com");
}

// A server is handed back even when its password cannot be had. The reason then travels in its
// unusable field, so the caller has to look there before using it.
TEST_F(SettingsControllerTest, TheSavedServerCarriesTheKeptPasswordOrWhyItHasNone)
{
    Settings signIn("/cal/home.ics", "smtp.example.com:587", "me@example");
    signIn.userName = "me";
    const struct
    {
        const char *name;
        Settings settings;
        QHash<QString, QString> kept;
        // When not empty, the fake keyring fails with this text. In the first case it serves as a
        // trap: a lookup without a user name would bring it into the result.
        QString failReason;
        const char *password;
        const char *unusable; // a prefix
    } cases[] = {
        {"no sign-in: the keyring is not asked", kGood, {}, "must not be asked", "", ""},
        {"kept", signIn, {{"me@smtp.example.com", "s3cret"}}, "", "s3cret", ""},
        {"none kept", signIn, {}, "", "", "no password is kept for me"},
        {"no keyring",
         signIn,
         {},
         "No keyring is available",
         "",
         "the password could not be read from the keyring: No keyring is available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // savedMailServer works from the settings in effect, so each case has to be saved before
        // the server is asked for.
        ASSERT_TRUE(controller.save(c.settings).ok());
        secrets.passwords = c.kept;
        secrets.failReason = c.failReason;
        // The fake's counter runs on through the cases, so the number of reads is taken as a
        // difference.
        const int readsBefore = secrets.reads;
        std::optional<MailServer> got;
        controller.savedMailServer([&](const MailServer &server) { got = server; });
        // The answer comes through a callback, and this wait covers both an answer given at once
        // and a later one.
        ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value(); }));
        EXPECT_EQ(got->password, QString::fromLatin1(c.password));
        const QString unusable = QString::fromLatin1(c.unusable);
        EXPECT_EQ(got->unusable.left(unusable.size()), unusable) << got->unusable.toStdString();
        // Every text starts with an empty prefix, so the comparison above proves nothing when no
        // reason is expected. This one makes sure that a usable server carries none.
        EXPECT_EQ(got->unusable.isEmpty(), unusable.isEmpty());
        EXPECT_EQ(secrets.reads - readsBefore, c.settings.userName.isEmpty() ? 0 : 1);
    }
}

TEST_F(SettingsControllerTest, TheSavedServerOfAProvidersSignInCarriesAFreshAccessToken)
{
    FakeAuthorizationServer provider;
    // The refresh tokens the provider accepts. "revoked-refresh" is not among them, so that case
    // is refused by the provider itself and not by the controller.
    provider.refreshTokens = {QStringLiteral("kept-refresh")};
    provider.expiresIn = 30; // none held between the cases: each renews
    Settings custom("/cal/home.ics", "smtp.example.com:587", "me@example");
    custom.userName = "me@example";
    custom.oauth = {QStringLiteral("custom"), provider.clientId, provider.authorizeUrl().toString(),
                    provider.tokenUrl().toString(), QStringLiteral("mail")};
    Settings unreachable = custom;
    // Nothing is expected to answer at this address, so the renewal fails on the network and not
    // by a refusal. That difference decides whether the mail is tried again later.
    unreachable.oauth.tokenUrl = QStringLiteral("http://127.0.0.1:1/token");
    // A sign-in with a provider's name but no client ID. A kept refresh token does not help it:
    // the reason must name the missing ID.
    Settings noClient = custom;
    noClient.oauth = {QStringLiteral("microsoft"), {}, {}, {}, {}};
    // The keyring account is a prefix, the user name and the host without its port. The refresh
    // token and the client secret have different prefixes, so they do not overwrite each other or
    // a password kept for the same user and host.
    const QString refreshAccount = QStringLiteral("oauth:me@example@smtp.example.com");
    const QString secretAccount = QStringLiteral("oauth-client:me@example@smtp.example.com");
    const struct
    {
        const char *name;
        Settings settings;
        QHash<QString, QString> kept;
        bool token;
        const char *unusable; // a suffix
        const char *secretSent;
        // False unless a case sets it, which the unreachable provider alone does. The other
        // failures need the user to act, so trying again would not help.
        bool forNow = false; // a mail through it is tried again later
    } cases[] = {
        {"signed in", custom, {{refreshAccount, "kept-refresh"}}, true, "", ""},
        {"with a client secret",
         custom,
         {{refreshAccount, "kept-refresh"}, {secretAccount, "shh"}},
         true,
         "",
         "shh"},
        {"not signed in",
         custom,
         {},
         false,
         "not signed in to the mail provider; sign in again in Preferences, Server...",
         ""},
        {"revoked",
         custom,
         {{refreshAccount, "revoked-refresh"}},
         false,
         "; sign in again in Preferences, Server...",
         ""},
        {"the provider unreachable",
         unreachable,
         {{refreshAccount, "kept-refresh"}},
         false,
         "did not renew the sign-in: ",
         "",
         true},
        {"no client ID",
         noClient,
         {{refreshAccount, "kept-refresh"}},
         false,
         "no client ID is set for the sign-in; set it in Preferences, Server...",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller.save(c.settings).ok());
        secrets.passwords = c.kept;
        std::optional<MailServer> got;
        controller.savedMailServer([&](const MailServer &server) { got = server; });
        // A longer wait than usual, since a renewal involves requests to the token address and the
        // keyring before the callback runs.
        ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value(); }, 20000));
        // With a provider's sign-in the access token takes the password's place, so no password
        // may be set beside it, also when the renewal fails.
        EXPECT_TRUE(got->password.isEmpty());
        EXPECT_EQ(!got->accessToken.isEmpty(), c.token);
        if (c.token) {
            // The token must be the one the provider issued last. Since it expires soon, one left
            // over from an earlier case would not match.
            EXPECT_EQ(got->accessToken, provider.currentAccessToken());
        }
        const QString unusable = QString::fromLatin1(c.unusable);
        // A reason that may pass ends with the network's own words; the others end with what
        // to do.
        if (c.forNow) {
            EXPECT_TRUE(got->unusable.contains(unusable)) << got->unusable.toStdString();
        } else {
            EXPECT_EQ(got->unusable.right(unusable.size()), unusable)
                << got->unusable.toStdString();
        }
        // An empty suffix fits every text, so this check is what proves that a signed-in case
        // carries no reason.
        EXPECT_EQ(got->unusable.isEmpty(), unusable.isEmpty());
        EXPECT_EQ(got->unusableForNow, c.forNow);
        if (c.token) {
            // A key that is not in the form reads as an empty string, so the case without a client
            // secret accepts a missing field and an empty one alike.
            EXPECT_EQ(provider.tokenForms.last().queryItemValue(QStringLiteral("client_secret")),
                      QString::fromLatin1(c.secretSent));
        }
    }
}

TEST_F(SettingsControllerTest, APasswordIsKeptForItsServerAndUserAndAnEmptyOneRemovesIt)
{
    Settings s("/cal/home.ics", "smtp.example.com:465", "me@example");
    s.userName = "me";
    std::optional<Outcome<SecretStore::Saved>> kept;
    // The outcome arrives through the callback. The optional is reset before each further call, as
    // the wait would otherwise end at once on the previous answer.
    controller.savePassword(s, "s3cret", [&](const Outcome<SecretStore::Saved> &k) { kept = k; });
    ASSERT_TRUE(testutil::waitUntil([&] { return kept.has_value(); }));
    EXPECT_TRUE(kept->ok());
    // The account is the user and the host; the port 465 is left out, so a later change of port
    // still finds the password.
    EXPECT_EQ(secrets.passwords.value("me@smtp.example.com"), "s3cret");
    // Nothing of it in the settings file.
    ASSERT_TRUE(controller.save(s).ok());
    EXPECT_FALSE(testutil::readAll(paths.prefsPath).contains("s3cret"));

    kept.reset();
    // An empty password is a request to remove the kept one, not to store an empty one.
    controller.savePassword(s, QString(), [&](const Outcome<SecretStore::Saved> &k) { kept = k; });
    ASSERT_TRUE(testutil::waitUntil([&] { return kept.has_value(); }));
    EXPECT_TRUE(kept->ok());
    EXPECT_FALSE(secrets.passwords.contains("me@smtp.example.com"));

    secrets.failReason = "The keyring is locked";
    kept.reset();
    controller.savePassword(s, "x", [&](const Outcome<SecretStore::Saved> &k) { kept = k; });
    ASSERT_TRUE(testutil::waitUntil([&] { return kept.has_value(); }));
    EXPECT_FALSE(kept->ok());
    // The keyring's own reason is passed on unchanged, for the window to show.
    EXPECT_EQ(kept->reason(), "The keyring is locked");
}

TEST_F(SettingsControllerTest, TheTestMailSignsInWithTheTypedPasswordOrTheKeptOne)
{
    // Sign-in is refused over a plain connection before anything is sent; the reason shows
    // which password went where without a TLS server.
    Settings typed("", "127.0.0.1:1", "me@x");
    // With a user name and Plain security the mail is bound to fail, and the number of keyring
    // reads tells which password was chosen.
    typed.userName = "me";
    typed.security = MailServer::Security::Plain;
    secrets.passwords.insert("me@127.0.0.1", "kept");
    std::optional<MailDelivery> result;
    ASSERT_TRUE(controller
                    .sendTestMail(typed, QStringLiteral("typed"), "you@x",
                                  [&](const MailDelivery &r) { result = r; })
                    .ok());
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->sent);
    EXPECT_EQ(secrets.reads, 0); // the typed one was used
    // The alert and the callback report the same end: the alert is a fixed opening followed by the
    // reason that the callback received.
    EXPECT_EQ(alerts.texts.last(),
              "The test alert notification could not be sent: " + result->reason);

    // Without this the wait below would see the first mail's result and end before the second one
    // had finished.
    result.reset();
    ASSERT_TRUE(
        controller
            .sendTestMail(typed, std::nullopt, "you@x", [&](const MailDelivery &r) { result = r; })
            .ok());
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }));
    // No typed password was given, so the keyring was asked, and asked once for this mail.
    EXPECT_EQ(secrets.reads, 1);
    // None kept: the mail fails with that reason, through the mailer's usual report.
    secrets.passwords.clear();
    result.reset();
    ASSERT_TRUE(
        controller
            .sendTestMail(typed, std::nullopt, "you@x", [&](const MailDelivery &r) { result = r; })
            .ok());
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }));
    // The lookup happens after sendTestMail has returned ok, so a missing password shows up as a
    // failed delivery and not as a refusal to start.
    EXPECT_TRUE(result->reason.startsWith("no password is kept for me"))
        << result->reason.toStdString();
    EXPECT_TRUE(
        log.lines.last().startsWith("Failed to send test alert email notification to: you@x"));
}

TEST(SettingsControllerMail, TheTrustQuestionNamesTheReasonAndTheFingerprint)
{
    // The question is checked for the two facts the user needs for a decision, not for its full
    // wording.
    MailDelivery r;
    r.reason = QStringLiteral("The certificate is self-signed, and untrusted");
    r.untrustedCertificate = QStringLiteral("0a1b2c");
    const QString q = SettingsController::trustQuestion(r);
    EXPECT_TRUE(q.contains(r.reason));
    EXPECT_TRUE(q.contains("0a1b2c"));
}

CalendarSetting calendarAt(const QString &source, const QString &userName = {})
{
    // The remaining fields keep their defaults, which the settings file shows as "alarms=own" and
    // "mail=on".
    CalendarSetting c;
    c.source = source;
    c.userName = userName;
    return c;
}

// editCalendars hands out a separate list to work on. Its changes reach the settings in effect
// when the list is passed to save together with the three main values.
TEST_F(SettingsControllerTest, TheFurtherCalendarsAsEditedAreSavedAfterTheThreeLines)
{
    ASSERT_TRUE(controller.save(kGood).ok());
    CalendarEdits edits = controller.editCalendars();
    EXPECT_TRUE(edits.calendars().isEmpty());
    ASSERT_TRUE(edits.add(calendarAt("/home/me/a.ics")).ok());
    ASSERT_TRUE(edits.add(calendarAt("/home/me/folder")).ok());
    ASSERT_TRUE(edits.add(calendarAt("webcal://example.test/holidays.ics")).ok());
    // Positions count from 0, so this drops the folder and leaves a.ics and the webcal address.
    // The replacement below then turns a.ics into b.ics at position 0, and the order of the rest
    // is kept.
    edits.remove(1);
    CalendarSetting quiet = calendarAt("/home/me/b.ics");
    quiet.alarms = CalendarSetting::Alarms::None;
    ASSERT_TRUE(edits.replace(0, quiet).ok());
    // Nothing is saved or in effect until Save.
    EXPECT_TRUE(controller.settings().calendars.isEmpty());

    ASSERT_TRUE(controller.save(kGood, edits).ok());
    const QList<CalendarSetting> expected = {quiet,
                                             calendarAt("webcal://example.test/holidays.ics")};
    EXPECT_EQ(controller.settings().calendars, expected);
    EXPECT_EQ(applied.last().calendars, expected);
    // The calendars follow the three main lines, one line for each, with lines ended by a carriage
    // return and a line feed as before.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              QByteArray("/home/me/cal/home.ics\r\nmail.example\r\nme@example\r\n"
                         "calendar=source=/home/me/b.ics;alarms=none;mail=on\r\n"
                         "calendar=source=webcal://example.test/holidays.ics;alarms=own;"
                         "mail=on\r\n"));
    SettingsController next(paths, log, runAtStartup, mailer, alerts, secrets);
    EXPECT_EQ(next.load().state, SettingsFile::ReadResult::State::Accepted);
    EXPECT_EQ(next.settings().calendars, expected);
    EXPECT_EQ(next.editCalendars().calendars(), expected);

    // A refused Save changes nothing, calendars included.
    CalendarEdits more = controller.editCalendars();
    ASSERT_TRUE(more.add(calendarAt("/home/me/c.ics")).ok());
    // The blank calendar file refuses the whole save, so the edited list is dropped with it; there
    // is no partial save.
    EXPECT_FALSE(controller.save(Settings("", "mail.example", "me@example"), more).ok());
    EXPECT_EQ(controller.settings().calendars, expected);
}

TEST_F(SettingsControllerTest, ACalendarThatCannotBeAddedIsRefusedWithItsReason)
{
    const QString plainHttp = "A password is sent only over an encrypted connection: use the "
                              "calendar's https:// address to sign in.";
    const struct
    {
        const char *source;
        const char *userName;
        // Without a value, no password was typed. An empty string means that the box was left
        // blank, and counts as none: the public http address is accepted with it.
        std::optional<QString> password;
        // Over http a user name alone is refused as well, since it implies signing in. Capitals in
        // "HTTP" and a leading space do not get round the check.
        QString refusal; // empty: accepted
    } cases[] = {
        {"", "", std::nullopt, "Enter the calendar's file, folder or address."},
        {"  ", "", std::nullopt, "Enter the calendar's file, folder or address."},
        {"http://dav.example.test/", "alice", QString("pw"), plainHttp},
        {"http://dav.example.test/", "alice", std::nullopt, plainHttp},
        {"HTTP://dav.example.test/", "", QString("pw"), plainHttp},
        {" http://dav.example.test/", "alice", std::nullopt, plainHttp},
        {"http://example.test/public.ics", "", std::nullopt, ""},
        {"http://example.test/public.ics", "", QString(""), ""},
        {"https://dav.example.test/", "alice", QString("pw"), ""},
        {"webcal://example.test/a.ics", "alice", QString("pw"), ""},
        {"/home/me/a.ics", "", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.userName);
        CalendarEdits edits;
        const Outcome<void> added = edits.add(calendarAt(c.source, c.userName), c.password);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(added.ok()) << added.reason().toStdString();
            EXPECT_EQ(edits.calendars().size(), 1);
        } else {
            ASSERT_FALSE(added.ok());
            EXPECT_EQ(added.reason(), c.refusal);
            EXPECT_TRUE(edits.calendars().isEmpty());
            // A refused calendar leaves no password behind either; otherwise the next save could
            // write one for a calendar that is not in the list.
            EXPECT_TRUE(edits.typedPasswords().isEmpty());
            // Nor may an accepted one be turned into it.
            CalendarEdits other;
            ASSERT_TRUE(other.add(calendarAt("/home/me/a.ics")).ok());
            EXPECT_FALSE(other.replace(0, calendarAt(c.source, c.userName), c.password).ok());
            EXPECT_EQ(other.calendars(), QList<CalendarSetting>{calendarAt("/home/me/a.ics")});
        }
    }
    CalendarEdits twice;
    ASSERT_TRUE(twice.add(calendarAt("/home/me/a.ics")).ok());
    // The trailing space is dropped before the comparison, so both sources are the same calendar.
    EXPECT_EQ(twice.add(calendarAt("/home/me/a.ics ")).reason(),
              "This calendar is in the list already.");
    EXPECT_EQ(twice.calendars().size(), 1);
}

TEST_F(SettingsControllerTest, ACalendarsPasswordGoesToTheKeyringUnderItsAccountAndNowhereElse)
{
    // Characters the settings file would encode, to be sure it is not there in any form.
    const QString password = "s3cr;t=%pw";
    ASSERT_TRUE(controller.save(kGood).ok());
    CalendarEdits edits = controller.editCalendars();
    // The account is formed from the user and the host: "Alice" keeps its case, the host is put in
    // lower case, and the port 8443 and the path are left out. Calendars of one user on one host
    // therefore share a password.
    ASSERT_TRUE(
        edits.add(calendarAt("https://DAV.example.test:8443/dav/", "Alice"), password).ok());
    // A calendar file signs in nowhere: a password typed with it is not kept.
    ASSERT_TRUE(edits.add(calendarAt("/home/me/a.ics", "bob"), QString("other")).ok());
    // A typed password waits in the edits until Save, so closing the window without saving leaves
    // the keyring as it was.
    EXPECT_EQ(secrets.writes, 0);
    QStringList notices;
    ASSERT_TRUE(controller
                    .save(kGood, edits,
                          [&notices](bool failed, const QString &n) {
                              notices << QString(failed ? "failed: " : "") + n;
                          })
                    .ok());
    ASSERT_TRUE(testutil::waitUntil([this] { return secrets.writes == 1; }));
    // Lets late answers arrive, so that the comparisons below would also see a second write or a
    // notice.
    QCoreApplication::processEvents();
    EXPECT_EQ(secrets.passwords,
              (QHash<QString, QString>{{"calendar:Alice@dav.example.test", password}}));
    EXPECT_TRUE(notices.isEmpty());
    const QByteArray file = testutil::readAll(paths.prefsPath);
    EXPECT_TRUE(file.contains("user=Alice"));
    // The piece "s3cr" holds none of the characters that encoding would change, so it would still
    // turn up in an encoded copy of the password.
    for (const QByteArray &form : {password.toUtf8(), QByteArray("s3cr"), QByteArray("other")})
        EXPECT_FALSE(file.contains(form)) << form.toStdString();
    EXPECT_FALSE(log.lines.join('\n').contains("s3cr"));

    // Saved again without a new password: the kept one is left alone.
    ASSERT_TRUE(controller.save(kGood, controller.editCalendars()).ok());
    QCoreApplication::processEvents();
    // The count stays at 1 from the first save: a calendar read back from the settings brings no
    // typed password, and that must be taken neither as a new one nor as a wish to remove the old
    // one.
    EXPECT_EQ(secrets.writes, 1);
    EXPECT_EQ(secrets.removes, 0);

    // A keyring that fails says so, without the password.
    secrets.failReason = "no keyring";
    CalendarEdits again = controller.editCalendars();
    // Replacing an entry with itself is not taken for a duplicate, which is how a new password is
    // given to a calendar already in the list.
    ASSERT_TRUE(again.replace(0, again.calendars().at(0), password).ok());
    ASSERT_TRUE(controller
                    .save(kGood, again,
                          [&notices](bool failed, const QString &n) {
                              notices << QString(failed ? "failed: " : "") + n;
                          })
                    .ok());
    // The save itself succeeds, because the settings are written whatever the keyring does. Its
    // failure comes later through the notice, and that names the user and the host but not the
    // password.
    ASSERT_TRUE(testutil::waitUntil([&notices] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices,
              QStringList{"failed: The password of the calendars of Alice at dav.example.test "
                          "could not be saved: no keyring"});
}

TEST_F(SettingsControllerTest, ACalendarsPasswordGoesWhenNoSavedCalendarUsesItsAccount)
{
    // The last account is a mail password. It has no "calendar:" prefix, so even with the same
    // user and host it must not be taken for Alice's calendar password.
    secrets.passwords = {{"calendar:alice@dav.example.test", "a"},
                         {"calendar:bob@dav.example.test", "b"},
                         {"alice@dav.example.test", "mail"}};
    Settings withCalendars = kGood;
    withCalendars.calendars = {calendarAt("https://dav.example.test/a/", "alice"),
                               calendarAt("https://dav.example.test/b/", "alice"),
                               calendarAt("https://dav.example.test/c/", "bob")};
    ASSERT_TRUE(controller.save(withCalendars).ok());

    // One of Alice's two goes: the other still signs in with her password.
    CalendarEdits edits = controller.editCalendars();
    edits.remove(0);
    ASSERT_TRUE(controller.save(kGood, edits).ok());
    QCoreApplication::processEvents();
    // Her account is still used by the calendar at /b/, so the password stays. The events were run
    // first, so that a removal still under way would have been counted.
    EXPECT_EQ(secrets.removes, 0);
    EXPECT_EQ(secrets.passwords.size(), 3);

    // Her last one goes, and her password with it; Bob's and the mail server's stay.
    edits.remove(0);
    // The same edits are used again: after the first removal they hold /b/ and /c/, so position 0
    // is now Alice's last calendar. A password is removed once the calendar list being saved no
    // longer uses its account.
    ASSERT_TRUE(controller.save(kGood, edits).ok());
    ASSERT_TRUE(testutil::waitUntil([this] { return secrets.removes == 1; }));
    EXPECT_EQ(secrets.passwords, (QHash<QString, QString>{{"calendar:bob@dav.example.test", "b"},
                                                          {"alice@dav.example.test", "mail"}}));

    // A password typed for a calendar removed again before Save is never written.
    CalendarEdits typed = controller.editCalendars();
    ASSERT_TRUE(typed.add(calendarAt("https://other.example.test/", "carol"), QString("c")).ok());
    // Bob's calendar stands at position 0 and the new one was added after it, at 1.
    typed.remove(1);
    ASSERT_TRUE(controller.save(kGood, typed).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(secrets.writes, 0);
    EXPECT_FALSE(secrets.passwords.contains("calendar:carol@other.example.test"));
}

// The fixture passes no hooks to its controller. Each request must then still be answered with a
// plain text, so that a window waiting for the callback is not left hanging.
TEST_F(SettingsControllerTest, WithoutItsHookACalendarsCheckFindOrStateSaysItIsNotAvailable)
{
    Settings withCalendar = kGood;
    withCalendar.calendars = {calendarAt("/home/me/a.ics")};
    ASSERT_TRUE(controller.save(withCalendar).ok());
    QStringList summaries;
    controller.checkCalendar(withCalendar.calendars.at(0), std::nullopt,
                             [&summaries](const QString &s, const QString &) { summaries << s; });
    // The answer is there without running the event loop, so the callback has been called before
    // checkCalendar returns.
    EXPECT_EQ(summaries, QStringList{"checking a calendar is not available in this version"});
    std::optional<Outcome<QList<DiscoveredCalendar>>> found;
    controller.discoverCalendars("https://dav.example.test/", "alice", "pw", QString(),
                                 [&found](const auto &f, const QString &) { found = f; });
    ASSERT_TRUE(found.has_value());
    ASSERT_FALSE(found->ok());
    EXPECT_EQ(found->reason(),
              "finding the calendars on a server is not available in this version");
    EXPECT_EQ(controller.calendarState(withCalendar.calendars.at(0)),
              "state not available in this version");
    // Whether the calendar is among the saved ones is decided first. A new one gets this text with
    // or without a hook.
    EXPECT_EQ(controller.calendarState(calendarAt("/home/me/new.ics")), "read once saved");
}

TEST_F(SettingsControllerTest, TheCalendarHooksGetWhatTheyNeedAndAnswerWhileTheControllerLives)
{
    // Keeps what the hook was given, along with the callback, so that the test can answer when it
    // chooses, even after the controller is gone.
    struct Asked
    {
        CalendarSetting calendar;
        std::optional<QString> password;
        CalendarHooks::CheckDone done;
    };
    QList<Asked> checks;
    QStringList discoverCalls;
    CalendarHooks::DiscoverDone discoverDone;
    CalendarHooks hooks;
    hooks.check = [&checks](const CalendarSetting &c, const std::optional<QString> &p,
                            CalendarHooks::CheckDone done) {
        checks << Asked{c, p, done};
    };
    // The arguments are joined into one text, so a single comparison covers their values and their
    // order.
    hooks.discover = [&](const QString &server, const QString &user, const QString &password,
                         const QString &trusted, CalendarHooks::DiscoverDone done) {
        discoverCalls << server + "|" + user + "|" + password + "|" + trusted;
        discoverDone = done;
    };
    hooks.stateOf = [](const CalendarSetting &c) { return "read, 12 alarms of " + c.source; };
    // Held by a pointer, so that the test can destroy the controller while a check is still
    // unanswered.
    auto own = std::make_unique<SettingsController>(paths, log, runAtStartup, mailer, alerts,
                                                    secrets, hooks);
    Settings withCalendar = kGood;
    withCalendar.calendars = {calendarAt("https://dav.example.test/", "alice")};
    ASSERT_TRUE(own->save(withCalendar).ok());

    EXPECT_EQ(own->calendarState(withCalendar.calendars.at(0)),
              "read, 12 alarms of https://dav.example.test/");
    // The hook would have answered for this calendar too, so the text shows that it is not asked
    // about one that is not saved.
    EXPECT_EQ(own->calendarState(calendarAt("/home/me/new.ics")), "read once saved");

    QStringList summaries;
    own->checkCalendar(withCalendar.calendars.at(0), QString("pw"),
                       [&summaries](const QString &s, const QString &certificate) {
                           summaries << s + certificate;
                       });
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks.at(0).calendar, withCalendar.calendars.at(0));
    // The typed password reaches the hook together with the calendar, so an entry can be checked
    // before it is saved.
    EXPECT_EQ(checks.at(0).password, std::optional<QString>("pw"));
    checks.at(0).done("read, 3 alarms", QString());
    EXPECT_EQ(summaries, QStringList{"read, 3 alarms"});
    // The certificate a server offered reaches the window.
    own->checkCalendar(withCalendar.calendars.at(0), QString("pw"),
                       [&summaries](const QString &s, const QString &certificate) {
                           summaries << s + "|" + certificate;
                       });
    checks.last().done("not trusted", "ab12");
    EXPECT_EQ(summaries, (QStringList{"read, 3 alarms", "not trusted|ab12"}));

    std::optional<Outcome<QList<DiscoveredCalendar>>> found;
    // Over plain http the password is never handed on.
    own->discoverCalendars("http://dav.example.test/", "alice", "pw", QString(),
                           [&found](const auto &f, const QString &) { found = f; });
    // The refusal is given before discoverCalendars returns and goes through the usual callback,
    // so the caller has one place to handle both kinds of failure.
    ASSERT_TRUE(found && !found->ok());
    EXPECT_TRUE(found->reason().startsWith("A password is sent only over an encrypted"));
    EXPECT_TRUE(discoverCalls.isEmpty());
    found.reset();
    QString offered;
    own->discoverCalendars(" https://dav.example.test/ ", "alice", "pw", "cd34",
                           [&found, &offered](const auto &f, const QString &certificate) {
                               found = f;
                               offered = certificate;
                           });
    // The spaces around the address are trimmed before it is handed on, and the trusted
    // certificate goes with it as given.
    EXPECT_EQ(discoverCalls, QStringList{"https://dav.example.test/|alice|pw|cd34"});
    const QList<DiscoveredCalendar> list = {{"https://dav.example.test/alice/work/", "Work"}};
    discoverDone(Outcome<QList<DiscoveredCalendar>>::success(list), "ef56");
    ASSERT_TRUE(found && found->ok());
    EXPECT_EQ(found->value(), list);
    EXPECT_EQ(offered, "ef56");

    // An answer after the controller is gone goes nowhere.
    own->checkCalendar(withCalendar.calendars.at(0), std::nullopt,
                       [&summaries](const QString &s, const QString &) { summaries << s; });
    // The check started above is still open here. Its callback lives on in the list and must do
    // nothing once the controller has gone, as the window it would report to may have gone too.
    own.reset();
    checks.last().done("late", QString());
    EXPECT_EQ(summaries, (QStringList{"read, 3 alarms", "not trusted|ab12"}));
}

} // namespace
