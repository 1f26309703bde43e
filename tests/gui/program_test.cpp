/*
 * Drives a whole Program through start-up, calendar loads, alarms, snoozes, saving and shutdown,
 * with a fake clock and faked services, and judges it by what it leaves behind. A test writes the
 * settings, calendar or state files into a temporary folder first and then calls startUp, which
 * reads them. Time moves only when a test sets or advances the fake clock, and the tests mostly
 * call the tick handlers themselves instead of waiting for the timers. Results are read from the
 * log file, the recorded boxes and alert windows, the tray's tip and the files in the folder.
 */
#include "app/snooze_file.h"
#include "app/state_file.h"
#include "app/tray_status.h"
#include "gui/preferences_window.h"
#include "gui/prefs_ids.h"
#include "gui/program.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_file_dialog.h"
#include "tests/support/fakes/fake_message_boxes.h"
#include "tests/support/fakes/fake_remote_calendar.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/loopback_mail_server.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_util.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const QString kFirstUse =
    QStringLiteral("Brindlecap\r\n\r\nFirst Time Use:\r\n-----------\r\n"
                   "You must first set your calendar data file. You can find\r\n"
                   "the location of your calendar file by right clicking your\r\n"
                   "calendar under the 'Calendars' tab and going to edit.");
const QString kCorrupt =
    QStringLiteral("Your preferences file is corrupt!\r\nYou must update them now!");

// Names and values stand on folded lines: a line break followed by a space is removed, so the
// second property reads SUMMARY:Team review. The event starts on 2004-11-03 at 14:00 and its
// trigger is 15 minutes earlier, which puts the alarm at 13:45. It has no mail address.
const QByteArray kCalendar =
    "BEGIN:VCALENDAR\r\n"
    "BEGIN:VEVENT\r\nSUMMARY\r\n :Team review\r\nDTSTART\r\n :20041103T140000\r\n"
    "DTEND\r\n :20041103T150000\r\nBEGIN:VALARM\r\nTRIGGER\r\n ;VALUE=DURATION\r\n :-PT15M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// The whole program in a temporary folder at 2004-11-01 12:00:00, with every platform piece
// faked.
class ProgramTest : public ::testing::Test
{
protected:
    // Only builds the program. startUp is left to the tests, because the files it reads must be in
    // place before it runs.
    ProgramTest()
        : program(ProgramPaths::forFolder(dir.path()),
                  ProgramServices{clock, boxes, runAtStartup, fileDialog, alerts, secrets},
                  [this] { ++exits; })
    {
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The log's lines without their time stamps.
    QStringList logLines() const
    {
        // The stamp ends at the first "] ", and what follows is kept. The text comes back in upper
        // case, as the log holds it, so expected lines, paths included, are written in capitals.
        QStringList out;
        const QString text = QString::fromUtf8(testutil::readAll(path("brindlecap.log")));
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            out << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        return out;
    }

    // A failed ASSERT in a helper leaves only the helper, not the test that called it, so the test
    // goes on with the failure recorded.
    void writeSettings(const QByteArray &content)
    {
        ASSERT_TRUE(testutil::writeAll(path("brindlecap.txt"), content));
    }

    // The three lines a complete settings file needs, in their fixed order: calendar file, mail
    // server, sender address, each ended by CR LF. The calendar is written too, so that the load
    // at start-up finds an alarm.
    void writeGoodSettings()
    {
        ASSERT_TRUE(testutil::writeAll(path("home.ics"), kCalendar));
        writeSettings((path("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8());
    }

    // Declared before program, as are the fakes, because the constructor hands them to it: members
    // are built in this order and destroyed in reverse, so the folder and the fakes outlive the
    // program.
    QTemporaryDir dir;
    FakeClock clock;
    FakeMessageBoxes boxes;
    FakeRunAtStartup runAtStartup;
    FakeSecretStore secrets;
    FakeFileDialog fileDialog;
    FakeAlertOpener alerts;
    int exits = 0;
    Program program;
};

// Without a settings file the program counts as used for the first time. The window is loaded at
// start-up but stays hidden until the message is dismissed, so the order of the two is checked by
// looking before and after dismiss().
TEST_F(ProgramTest, FirstUseShowsItsMessageThenThePreferences)
{
    program.startUp();
    EXPECT_EQ(logLines(), QStringList{"BRINDLECAP STARTED"});
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Information);
    EXPECT_EQ(boxes.boxes()[0].text, kFirstUse);
    EXPECT_TRUE(program.trayIcon().isAdded());
    ASSERT_NE(program.preferences(), nullptr); // loaded hidden
    EXPECT_FALSE(program.preferences()->isVisible());

    boxes.dismiss();
    EXPECT_TRUE(program.preferences()->isVisible());
    // No calendar is set, so the clock does not check for alarms yet; the save test further down
    // shows it starting.
    EXPECT_FALSE(program.alarmClock().checkTimer().isActive());
    EXPECT_EQ(program.alarmClock().reloadTimer().interval(), 65001);
    // Showing the message and the window writes nothing; the settings file first appears with a
    // save.
    EXPECT_FALSE(QFile::exists(path("brindlecap.txt")));
}

// The file is read line by line and reading stops at the first line that is not accepted. With a
// second line of "abc" the calendar is kept, the server stays empty, and the valid third line is
// not used either.
TEST_F(ProgramTest, CorruptSettingsKeepTheLinesAcceptedBeforeTheBadOne)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QString calendar, smtp;
    };
    // Only CR LF ends a line. In the last row the bare LFs therefore make the whole content one
    // line, which is accepted as the calendar file, and the file then counts as corrupt because
    // the other two lines are absent.
    const QList<Case> cases = {
        {"empty file", "", "", ""},
        {"three characters", "abc", "", ""},
        {"line 2 too short", "/cal/home.ics\r\nabc\r\nme@example\r\n", "/cal/home.ics", ""},
        {"two lines", "/cal/home.ics\r\nmail.example\r\n", "/cal/home.ics", "mail.example"},
        {"LF line ends", "/cal/home.ics\nmail.example\nme@example\n",
         "/cal/home.ics\nmail.example\nme@example\n", ""},
    };
    // Each row gets its own folder, boxes and Program, so no settings, log lines or messages carry
    // over from the row before. The folder is declared before the Program and so is removed after
    // it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        FakeMessageBoxes caseBoxes;
        int caseExits = 0;
        Program p(ProgramPaths::forFolder(folder.path()),
                  ProgramServices{clock, caseBoxes, runAtStartup, fileDialog, alerts, secrets},
                  [&] { ++caseExits; });
        ASSERT_TRUE(testutil::writeAll(folder.filePath("brindlecap.txt"), c.content));
        p.startUp();
        ASSERT_EQ(caseBoxes.boxes().size(), 1);
        EXPECT_EQ(caseBoxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
        EXPECT_EQ(caseBoxes.boxes()[0].text, kCorrupt);
        EXPECT_EQ(p.settings().settings().calendarFile, c.calendar);
        EXPECT_EQ(p.settings().settings().smtpServer, c.smtp);
        // Empty in every row, since no row gets as far as an accepted third line.
        EXPECT_TRUE(p.settings().settings().fromAddress.isEmpty());
        EXPECT_FALSE(p.alarmClock().checkTimer().isActive());
        caseBoxes.dismiss();
        ASSERT_NE(p.preferences(), nullptr);
        EXPECT_TRUE(p.preferences()->isVisible());
        // One line end means one logged line, the one for the start: no calendar was loaded, and
        // the corrupt file is told in the box and not in the log.
        EXPECT_EQ(testutil::readAll(folder.filePath("brindlecap.log")).count("\r\n"), 1);
    }
}

TEST_F(ProgramTest, CompleteSettingsLoadTheCalendarAndStartTheClock)
{
    writeGoodSettings();
    program.startUp();
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(logLines(),
              (QStringList{"BRINDLECAP STARTED", "RELOADED CALENDAR DATA INTO MEMORY"}));
    EXPECT_EQ(program.settings().settings().smtpServer, "mail.example");
    ASSERT_EQ(program.alarmClock().alarms().size(), 1);
    EXPECT_EQ(program.alarmClock().alarms()[0].toText(),
              QString::fromUtf8("Team review\u00a4\u00a4\u00a420041103134500"));
    EXPECT_TRUE(program.alarmClock().checkTimer().isActive());
    EXPECT_EQ(program.alarmClock().checkTimer().interval(), 60000);
    // The load at start-up leaves the counter at 1; after first use and a save it is 0 instead.
    EXPECT_EQ(program.alarmClock().counters().reloadTick, 1);
    ASSERT_NE(program.preferences(), nullptr);
    EXPECT_FALSE(program.preferences()->isVisible());
    const QString tip = program.trayIcon().toolTip();
    EXPECT_TRUE(tip.startsWith("Brindlecap Beta1.1\n1 alarm to come\nNext: Team review, "))
        << tip.toStdString();

    // Once it has fired there is nothing more to come.
    clock.set(QDateTime(QDate(2004, 11, 3), QTime(13, 45, 10)));
    // Ten seconds past the alarm's 13:45:00, so this one check fires it. The tip is rebuilt by the
    // same call, without a reload.
    program.alarmClock().checkTickHandler();
    EXPECT_EQ(program.trayIcon().toolTip(), "Brindlecap Beta1.1\nNo alarms to come");
}

// Three kinds of bad path with three outcomes: an unreadable one keeps the alarms and is only
// logged, an empty one keeps them and opens a box, and a missing file is made and leaves no
// alarms. The steps build on one another, since each looks at the end of the same log.
TEST_F(ProgramTest, CalendarLoadFailures)
{
    writeGoodSettings();
    program.startUp();
    ASSERT_EQ(program.alarmClock().alarms().size(), 1);

    // A path that names a folder cannot be read: logged, no box, the alarms are kept.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ics"));
    program.loadCalendar(path("folder.ics"));
    // The program's line, then why.
    EXPECT_EQ(logLines().at(logLines().size() - 2), "ERROR READING CALENDAR DATA");
    // The log turns the path into capitals, while the tip below keeps it as it was given.
    const QString why = logLines().last();
    EXPECT_TRUE(why.startsWith("CALENDAR: CANNOT READ ") && why.contains("FOLDER.ICS"))
        << why.toStdString();
    const QString tip = program.trayIcon().toolTip();
    EXPECT_TRUE(
        tip.startsWith("Brindlecap Beta1.1\nThe calendar file could not be read: cannot read ")
        && tip.contains("folder.ics"))
        << tip.toStdString();
    // Said once while it stays the same.
    program.loadCalendar(path("folder.ics"));
    // The second failure logs the general line again but not the reason, so the general line is
    // now the last one.
    EXPECT_EQ(logLines().last(), "ERROR READING CALENDAR DATA");
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_EQ(program.alarmClock().alarms().size(), 1);

    // An empty path is reported.
    program.loadCalendar(QString());
    // The empty path gets the same log line as the unreadable file, but here a box comes with it.
    EXPECT_EQ(logLines().last(), "ERROR READING CALENDAR DATA");
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].text, "Cannot Load Calendar Data!");
    EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::None);
    EXPECT_EQ(program.alarmClock().alarms().size(), 1);

    // A missing file is created empty and empties the list; the log and the tip say so.
    program.loadCalendar(path("new.ics"));
    EXPECT_TRUE(QFile::exists(path("new.ics")));
    EXPECT_EQ(QFileInfo(path("new.ics")).size(), 0);
    // The new file is read successfully and holds nothing, so this is a load that replaces the
    // list and not a failure that keeps it. That is why the usual reload line follows the note
    // about the missing file.
    EXPECT_TRUE(program.alarmClock().alarms().isEmpty());
    EXPECT_EQ(logLines().last(), "RELOADED CALENDAR DATA INTO MEMORY");
    EXPECT_EQ(
        logLines().at(logLines().size() - 2),
        ("CALENDAR: THE FILE WAS MISSING, AN EMPTY ONE WAS MADE: " + path("new.ics")).toUpper());
    EXPECT_EQ(program.trayIcon().toolTip(),
              "Brindlecap Beta1.1\nThe calendar file was missing; an empty one was made");
}

// Given an empty path, loadCalendar logs an error and opens a box. Neither happens here, so the
// menu's way stops before it gets to the load.
TEST_F(ProgramTest, ReloadFromTheMenuNeedsACalendarFile)
{
    program.startUp();
    const int lines = logLines().size();
    program.reloadFromMenu();
    EXPECT_EQ(logLines().size(), lines);
    EXPECT_EQ(boxes.boxes().size(), 1); // only the first-use message
}

// With complete settings there is nothing to warn about, so the exit callback runs within the
// trigger itself, with no box to dismiss first.
TEST_F(ProgramTest, CloseWithCompleteSettingsEndsTheProgram)
{
    writeGoodSettings();
    program.startUp();
    program.trayIcon().closeAction()->trigger();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(logLines().last(), "SHUTTING DOWN...");
    EXPECT_FALSE(program.trayIcon().isAdded());
    EXPECT_TRUE(boxes.boxes().isEmpty());
    program.trayIcon().closeAction()->trigger(); // nothing runs after the end
    EXPECT_EQ(exits, 1);
}

// With no calendar set, closing takes two steps: the warning opens, and the exit callback runs
// only once it is dismissed.
TEST_F(ProgramTest, CloseAfterFirstUseWarnsAndEnds)
{
    program.startUp();
    boxes.dismiss();
    program.trayIcon().closeAction()->trigger();
    // The list also keeps boxes that were dismissed, so the first-use message is still at index 0
    // and the warning is at index 1.
    ASSERT_EQ(boxes.boxes().size(), 2);
    EXPECT_EQ(boxes.boxes()[1].text, "Fields were left blank!\r\nClosing...");
    EXPECT_EQ(exits, 0);
    boxes.dismiss();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(logLines(),
              (QStringList{"BRINDLECAP STARTED",
                           "BRINDLECAP TERMINATED BECAUSE CALENDAR DATA FILE PREF. WAS NOT SET",
                           "SHUTTING DOWN..."}));
    EXPECT_FALSE(program.trayIcon().isAdded());
}

// The same three log lines as a close after first use, but the exit callback runs without a
// dismiss(), although the first-use message is still open. A second call adds no line.
TEST_F(ProgramTest, TheEndOfTheSessionNeedsNoAnswer)
{
    program.startUp(); // first use, its message still open
    program.endSession();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(logLines(),
              (QStringList{"BRINDLECAP STARTED",
                           "BRINDLECAP TERMINATED BECAUSE CALENDAR DATA FILE PREF. WAS NOT SET",
                           "SHUTTING DOWN..."}));
    program.endSession();
    EXPECT_EQ(logLines().size(), 3);
}

// Goes the way of a new user: first-use message, three boxes filled in, Save. The save has to
// write the file, load the calendar and start the clock without a restart of the program.
TEST_F(ProgramTest, SavingAfterFirstUseLoadsTheCalendarAndStartsTheClock)
{
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), kCalendar));
    program.startUp();
    boxes.dismiss();
    // Save unloads this window, and its deletion is deferred. The pointer can still be read after
    // the click only because no event loop has run in between, so the checks through it must stay
    // ahead of anything that runs one.
    PreferencesWindow *window = program.preferences();
    ASSERT_NE(window, nullptr);
    window->setCalendarFileBox(path("home.ics"));
    window->findChild<QLineEdit *>(PrefsIds::smtpServerBox)->setText("mail.example");
    window->findChild<QLineEdit *>(PrefsIds::fromAddressBox)->setText("me@example");
    window->findChild<QPushButton *>(PrefsIds::saveButton)->click();

    // Exactly the three required lines: settings left at their defaults add no lines of their own.
    EXPECT_EQ(testutil::readAll(path("brindlecap.txt")),
              (path("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8());
    // The preference is logged as updated before the calendar is reloaded, and the order is part
    // of the check.
    EXPECT_EQ(logLines(),
              (QStringList{"BRINDLECAP STARTED", "UPDATED CALENDAR FILE PREFERENCE SUCCESSFULLY",
                           "RELOADED CALENDAR DATA INTO MEMORY"}));
    EXPECT_EQ(program.alarmClock().alarms().size(), 1);
    EXPECT_TRUE(program.alarmClock().checkTimer().isActive());
    EXPECT_EQ(program.alarmClock().checkTimer().interval(), 60000);
    // Before a calendar was set, this timer's interval was 65001; starting the clock gives it the
    // same 60000 as the check timer.
    EXPECT_EQ(program.alarmClock().reloadTimer().interval(), 60000);
    EXPECT_EQ(program.alarmClock().counters().reloadTick,
              0); // the cycle is not reset by the restart
    EXPECT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(exits, 0);

    // The window was unloaded; the tray's Preferences loads a new one with the saved values.
    EXPECT_TRUE(window->isUnloaded());
    EXPECT_FALSE(window->isVisible());
    program.trayIcon().preferencesAction()->trigger();
    ASSERT_NE(program.preferences(), nullptr);
    // The old window has not been deleted yet, so its address cannot have been reused, and a
    // different pointer does mean a new window.
    EXPECT_NE(program.preferences(), window);
    EXPECT_TRUE(program.preferences()->isVisible());
    QWidget *prefs = program.preferences();
    EXPECT_EQ(prefs->findChild<QLineEdit *>(PrefsIds::smtpServerBox)->text(), "mail.example");
    // The address for a test mail is not among the saved settings, so a new window starts with it
    // empty.
    EXPECT_TRUE(prefs->findChild<QLineEdit *>(PrefsIds::testRecipientBox)->text().isEmpty());
}

// What decides is whether this program's own folder holds the executable, not whether the path in
// the entry exists. It does not here, so the entry is removed, one box says so, and the check box
// is off in the window loaded at start-up.
TEST_F(ProgramTest, ARunEntryWithoutItsExecutableIsRemovedAndReportedOnce)
{
    runAtStartup.value = "/somewhere/else/brindlecap";
    writeGoodSettings(); // no executable named brindlecap in the folder
    program.startUp();
    const QString message = "Error: " + ProgramPaths::exeName() + " not found.";
    EXPECT_EQ(boxes.texts(), QStringList{message});
    EXPECT_TRUE(runAtStartup.value.isEmpty());
    ASSERT_NE(program.preferences(), nullptr);
    EXPECT_FALSE(program.preferences()->isRunAtStartupChecked());
}

// With the executable in the folder the stale path is replaced by this one and no box opens. An
// empty file is enough to stand for the executable, since it only has to exist.
TEST_F(ProgramTest, ARunEntryIsRewrittenWithThisExecutable)
{
    runAtStartup.value = "/old/folder/brindlecap";
    ASSERT_TRUE(testutil::writeAll(path(ProgramPaths::exeName()), ""));
    writeGoodSettings();
    program.startUp();
    EXPECT_TRUE(boxes.boxes().isEmpty());
    // The entry names the executable as the system writes paths (backslashes on Windows).
    EXPECT_EQ(runAtStartup.value, QDir::toNativeSeparators(path(ProgramPaths::exeName())));
    EXPECT_TRUE(program.preferences()->isRunAtStartupChecked());
}

TEST_F(ProgramTest, AnAlarmOpensOneWindowAndMailsEachOfItsAddresses)
{
    // The server refuses this one recipient, so the middle one of three addresses fails and the
    // test can see that the one after it is still served.
    LoopbackMailServer mailServer("b@x");
    ASSERT_TRUE(mailServer.server.isListening());
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), kCalendar));
    writeSettings(
        (path("home.ics") + "\r\n" + mailServer.setting() + "\r\nme@example\r\n").toUtf8());
    program.startUp();
    // Lets the later check skip the lines logged by the start.
    const qsizetype startLines = logLines().size();
    // The alarm is put straight into the clock and is in no calendar file. It is due at 12:01:00,
    // exactly the moment reached by advancing 60 seconds from 12:00:00.
    program.alarmClock().setAlarms({AlarmEntry{"Review",
                                               QString(),
                                               {"a@x", "b@x", "c@x"},
                                               LocalWallTime::fromText(u"20041101120100"),
                                               QString(),
                                               {}}},
                                   clock.now());
    clock.advanceSeconds(60);
    program.alarmClock().checkTickHandler();

    // The window at once, before any mail has gone.
    EXPECT_EQ(alerts.texts, QStringList{"Review\nSending the alert mail to a@x, b@x, c@x..."});
    // Waits for an empty queue and for an idle mailer, so that the last mail is through as well
    // before the log and the window are read.
    ASSERT_TRUE(testutil::waitUntil(
        [this] { return program.outbox().waiting() == 0 && !program.mailer().isBusy(); }));
    EXPECT_EQ(mailServer.recipients, (QStringList{"a@x", "b@x", "c@x"}));
    // One line for each address, in the order of the alarm's list. The refusal of the second
    // carries the server's reply and does not keep the third from being sent.
    EXPECT_EQ(logLines().mid(startLines),
              (QStringList{"SENT ALERT EMAIL NOTIFICATION TO: A@X FROM: ME@EXAMPLE",
                           "FAILED TO SEND ALERT EMAIL NOTIFICATION TO: B@X FROM: ME@EXAMPLE"
                           " (550 NO SUCH USER)",
                           "SENT ALERT EMAIL NOTIFICATION TO: C@X FROM: ME@EXAMPLE"}));
    // One text for the whole alarm: the addresses that worked are gathered first, then the one
    // that failed with its reason, in their own case and not in the log's capitals.
    EXPECT_EQ(alerts.shown, QStringList{"Review :: Alert Sent To: a@x, c@x"
                                        " :: Alert NOT Sent To: b@x (550 no such user)"});
}

} // namespace

namespace {

// A calendar in the standard layout with a series every day at 12:10 and, as the load goes
// on, more events whose zone no one knows.
QByteArray standardCalendar(int unknownZones)
{
    // The series began on 2004-10-25 and has no end, so how many alarms come of it depends on the
    // span the program holds. The trigger moves each from 12:10 to 12:05.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:daily\r\nSUMMARY:Daily\r\nDTSTART:20041025T121000\r\n"
                      "RRULE:FREQ=DAILY\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
                      "END:VEVENT\r\n";
    // Each of these names a zone that the calendar does not define, and each adds one to the
    // number of items reported as not fully read.
    for (int i = 0; i < unknownZones; ++i)
        text += "BEGIN:VEVENT\r\nSUMMARY:Far\r\nDTSTART;TZID=Mars/Olympus:20041110T090000\r\n"
                "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// A further calendar of the settings gives its alarms; a server that fails shows in the tray's
// tip and is logged once while it keeps failing, and saving another list of calendars reads it
// at once.
TEST_F(ProgramTest, FurtherCalendarsFireAndAFailingOneIsTold)
{
    // Plain pointers into objects that the program owns, kept so that the test can look at them
    // afterwards. They are good only while withSources lives and keeps these calendars.
    QList<FakeRemoteCalendar *> made;
    const auto factory = [&made](const CalendarSetting &setting, const QString &, const QString &) {
        // The failure is set before the object is handed over, so the very first refresh already
        // fails. The pointer is noted before the return, which moves the ownership out.
        auto calendar = std::make_unique<FakeRemoteCalendar>(setting.source);
        calendar->answerAtOnce = true;
        calendar->fail(QStringLiteral("x.test: connection refused"));
        made.append(calendar.get());
        return calendar;
    };
    ProgramServices services{clock, boxes, runAtStartup, fileDialog, alerts, secrets};
    // Set before the Program is built from these services, so that it makes its remote calendars
    // through the factory.
    services.remoteCalendars = factory;
    writeGoodSettings();
    // The fixture's own program uses the same folder but is not started here, so the lines in the
    // log come from this one.
    Program withSources(ProgramPaths::forFolder(dir.path()), services, [] {});
    withSources.startUp();

    const QString further = path("further.ics");
    // 12:30 less 15 minutes puts this alarm at 12:15 on the day the clock stands at, a quarter of
    // an hour from the start.
    ASSERT_TRUE(testutil::writeAll(
        further, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f@x.test\r\nSUMMARY:Standup\r\n"
                 "DTSTART:20041101T123000\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                 "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    // A copy of the current settings with only the calendar list replaced, so that the save does
    // not lose the three required values.
    Settings settings = withSources.settings().settings();
    CalendarSetting local, remote;
    local.source = further;
    remote.source = QStringLiteral("https://x.test/team.ics");
    settings.calendars = {local, remote};
    ASSERT_TRUE(withSources.settings().save(settings).ok());
    // Two calendars were saved but the factory was called once: the local file is read without it.
    ASSERT_EQ(made.size(), 1);
    // The review from home.ics and the Standup from the further file. The remote calendar fails
    // and adds none, and its failure does not hold back the others.
    EXPECT_EQ(withSources.alarmClock().alarms().size(), 2) << "read at the save";
    ASSERT_TRUE(testutil::waitUntil([&] { return made[0]->refreshes > 0; }));
    const QString failed =
        QStringLiteral("CALENDAR HTTPS://X.TEST/TEAM.ICS: X.TEST: CONNECTION REFUSED");
    ASSERT_TRUE(testutil::waitUntil([&] { return logLines().contains(failed); }));
    const QString tip = withSources.trayIcon().toolTip();
    EXPECT_TRUE(tip.endsWith(
        QStringLiteral("\nhttps://x.test/team.ics could not be read: x.test: connection refused")))
        << tip.toStdString();

    // The reloads every five minutes do not say it again.
    for (int i = 0; i < 3; ++i) {
        withSources.loadCalendar(withSources.settings().settings().calendarFile);
        // Lets whatever the reload has posted run, so that a repeated failure would have the
        // chance to be logged.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(logLines().count(failed), 1);
    // An ordinary reload leaves it to the calendar whether to ask its server; only the menu's
    // reload, next, forces it.
    EXPECT_FALSE(made[0]->lastForced);
    // Reload from the menu asks the servers at once.
    withSources.reloadFromMenu();
    EXPECT_TRUE(made[0]->lastForced);

    clock.set(QDateTime(QDate(2004, 11, 1), QTime(12, 15, 5)));
    withSources.alarmClock().checkTickHandler();
    // At 12:15:05 only the Standup alarm has passed. The review's is two days away.
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_TRUE(alerts.requests[0].text.startsWith(QStringLiteral("Standup")))
        << alerts.requests[0].text.toStdString();
}

} // namespace

// An endless series is held only for a span that moves with the clock. The occurrences of 10-25 to
// 10-31 are already past, and 12:05 on 11-08 lies five minutes beyond the end of the week, which
// leaves seven.
TEST_F(ProgramTest, AStandardCalendarsSeriesIsHeldForTheComingWeek)
{
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), standardCalendar(0)));
    writeSettings((path("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8());
    program.startUp();
    // From the present, 2004-11-01 12:00, to a week on, 11-08 12:00: 12:05 of 11-01 to 11-07.
    const AlarmList &alarms = program.alarmClock().alarms();
    ASSERT_EQ(alarms.size(), 7);
    EXPECT_EQ(alarms.first().toText(), QString::fromUtf8("Daily\u00a4\u00a4\u00a420041101120500"));
    EXPECT_EQ(alarms.last().alarmTime, LocalWallTime::fromText(u"20041107120500"));
    // A reload a day later moves the week on.
    clock.advanceSeconds(24 * 3600);
    // From 11-02 12:00 the week ends at 11-09 12:00, so 11-08 12:05 now falls inside it while
    // 11-09 12:05 does not.
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(program.alarmClock().alarms().last().alarmTime,
              LocalWallTime::fromText(u"20041108120500"));
}

TEST_F(ProgramTest, WhatALoadCannotReadIsLoggedOnceUntilItChanges)
{
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), standardCalendar(2)));
    writeSettings((path("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8());
    program.startUp();
    const QString note = "CALENDAR: 2 ITEM(S) NOT FULLY READ, SEE BRINDLECAP-ALARMS --EXPLAIN";
    // Index 0 is the start line, so the note is at index 2, and the next load's lines begin at 3.
    // Unlike the note about a missing file, this one follows the reload line.
    EXPECT_EQ(logLines().mid(1), (QStringList{"RELOADED CALENDAR DATA INTO MEMORY", note}));
    // The same again: nothing more than the reload's own line.
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(logLines().mid(3), QStringList{"RELOADED CALENDAR DATA INTO MEMORY"});
    // Something changed: said again.
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), standardCalendar(3)));
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(logLines().last(), QString(note).replace("2 ITEM", "3 ITEM"));
    // All mended: nothing to say, and a later fault is said again.
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), standardCalendar(0)));
    // A load without faults also clears what was last said. That is why the note for two items,
    // word for word the same as the first, is logged again below.
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(logLines().last(), "RELOADED CALENDAR DATA INTO MEMORY");
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), standardCalendar(2)));
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(logLines().last(), note);
}

TEST_F(ProgramTest, ACalendarSavedByRenamingANewFileOverItIsReloadedAtOnce)
{
    writeGoodSettings();
    program.startUp();
    ASSERT_EQ(program.alarmClock().alarms().size(), 1);
    // Taken after the start, so that only reloads caused by the file change are counted.
    const qsizetype reloadedLines = logLines().count("RELOADED CALENDAR DATA INTO MEMORY");

    // As calendar programs save: a new file beside it, renamed over the old one.
    QByteArray edited = kCalendar;
    // Puts the new event before the closing line by replacing that line with the event and the
    // line again. Its alarm, at 08:45 on 11-04, is also still to come, which makes two.
    edited.replace("END:VCALENDAR\r\n",
                   "BEGIN:VEVENT\r\nSUMMARY\r\n :Dentist\r\nDTSTART\r\n :20041104T090000\r\n"
                   "BEGIN:VALARM\r\nTRIGGER\r\n ;VALUE=DURATION\r\n :-PT15M\r\nEND:VALARM\r\n"
                   "END:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(testutil::writeAll(path("home.ics.new"), edited));
    // QFile::rename does not overwrite, so the old file has to go first. For a moment there is no
    // file of that name, and the program must still end up with the new content.
    ASSERT_TRUE(QFile::remove(path("home.ics")));
    ASSERT_TRUE(QFile::rename(path("home.ics.new"), path("home.ics")));

    // No tick or load is called here, and the timers' 60000 ms are far longer than this wait, so
    // the reload can only come from noticing the file change.
    EXPECT_TRUE(
        testutil::waitUntil([&] { return program.alarmClock().alarms().size() == 2; }, 3000));
    // One burst of changes, one reload.
    QTest::qWait(800);
    // The extra wait gives a second reload time to show itself; removing and renaming together may
    // cost just one.
    EXPECT_EQ(logLines().count("RELOADED CALENDAR DATA INTO MEMORY"), reloadedLines + 1);
    EXPECT_TRUE(program.trayIcon().toolTip().contains("2 alarms to come"))
        << program.trayIcon().toolTip().toStdString();
}

// The reloads of a calendar that did not change parse nothing and say what they always said;
// the menu's Reload Calendar compares the bytes, and finds an edit that kept the file's size
// and time.
TEST_F(ProgramTest, AnUnchangedCalendarIsReloadedAsBeforeAndAnEditIsPickedUp)
{
    const QDateTime written(QDate(2004, 10, 1), QTime(8, 0), QTimeZone::utc());
    // Writes the bytes and then sets the modification time back to one fixed moment. setFileTime
    // needs an open file, and ReadWrite opens it without emptying it. The result is false if one
    // of the steps fails.
    const auto writeStamped = [&](const QByteArray &bytes) {
        QFile file(path("home.ics"));
        return testutil::writeAll(path("home.ics"), bytes) && file.open(QIODevice::ReadWrite)
               && file.setFileTime(written, QFileDevice::FileModificationTime);
    };
    writeGoodSettings();
    ASSERT_TRUE(writeStamped(kCalendar));
    program.startUp();
    // The list as first read, for comparison with what the later reloads leave.
    const AlarmList first = program.alarmClock().alarms();
    ASSERT_EQ(first.size(), 1);
    const qsizetype reloaded = logLines().count("RELOADED CALENDAR DATA INTO MEMORY");
    for (int i = 0; i < 3; ++i) {
        clock.advanceSeconds(5 * 60);
        program.loadCalendar(path("home.ics"));
    }
    EXPECT_TRUE(program.alarmClock().alarms() == first);
    // The log line is written for each of the three reloads, whether or not there was anything new
    // in the file.
    EXPECT_EQ(logLines().count("RELOADED CALENDAR DATA INTO MEMORY"), reloaded + 3);
    EXPECT_EQ(logLines().last(), "RELOADED CALENDAR DATA INTO MEMORY");

    // "Team review" and "Team revues" both have 11 characters, so size and time stay the same and
    // only the bytes differ.
    ASSERT_TRUE(writeStamped(QByteArray(kCalendar).replace("Team review", "Team revues")));
    program.loadCalendar(path("home.ics"));
    EXPECT_EQ(program.alarmClock().alarms().first().summary, "Team review")
        << "the five-minute reload looks at the stamp alone";
    // The same file that the load just passed over is now read, because this way compares the
    // content.
    program.reloadFromMenu();
    ASSERT_EQ(program.alarmClock().alarms().size(), 1);
    EXPECT_EQ(program.alarmClock().alarms().first().summary, "Team revues");
    // Three reloads of the unchanged file, one that missed the edit and one from the menu make
    // five.
    EXPECT_EQ(logLines().count("RELOADED CALENDAR DATA INTO MEMORY"), reloaded + 5);
}

TEST_F(ProgramTest, AJumpOfTheClockFiresTheDueAlarmAtOnceWhileTheProgramRuns)
{
    writeGoodSettings();
    program.startUp();
    clock.set(QDateTime(QDate(2004, 11, 3), QTime(13, 45, 0))); // woken on the review's second
    // Fires the alarm without a tick handler being called. The clock stands exactly on the alarm's
    // second, so an alarm counts as due at its time and not only after it.
    program.timeMayHaveJumped();
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests[0].text, "Team review :: No E-Mail Alert Specified");
    EXPECT_EQ(program.trayIcon().toolTip(), "Brindlecap Beta1.1\nNo alarms to come");

    // Once the program has ended nothing fires, whatever the clock does.
    program.alarmClock().setSnoozed({{program.alarmClock().alarms().value(0), clock.now()}});
    program.unloadMain();
    program.timeMayHaveJumped();
    EXPECT_EQ(alerts.requests.size(), 1);
}

// Two programs run one after the other on the same folder, sharing the clock and the alert
// windows. A snooze is kept in a file between them and stays only as long as its event is in the
// calendar.
TEST_F(ProgramTest, ASnoozedAlarmSurvivesARestartAndGoesWithItsEvent)
{
    writeGoodSettings();
    clock.set(QDateTime(QDate(2004, 11, 3), QTime(13, 44, 30)));
    {
        // The inner block destroys the first program before the second is made, so the snooze can
        // reach the second only through the folder.
        Program first(ProgramPaths::forFolder(dir.path()),
                      ProgramServices{clock, boxes, runAtStartup, fileDialog, alerts, secrets},
                      [] {});
        first.startUp();
        clock.advanceSeconds(60); // 13:45:30, the review's alarm
        first.alarmClock().checkTickHandler();
        ASSERT_EQ(alerts.requests.size(), 1);
        // Stands for the user's choice of 15 minutes in the alert window: from 13:45:30 that gives
        // 14:00:30.
        alerts.requests[0].onSnooze(15);
        ASSERT_EQ(first.alarmClock().snoozed().size(), 1);
    }
    // The next run has it, and brings it back at 14:00:30.
    Program second(ProgramPaths::forFolder(dir.path()),
                   ProgramServices{clock, boxes, runAtStartup, fileDialog, alerts, secrets}, [] {});
    second.startUp();
    ASSERT_EQ(second.alarmClock().snoozed().size(), 1);
    // The clock did not move between the two runs, so 15 minutes bring it to 14:00:30, the very
    // second the snooze ends.
    clock.advanceSeconds(15 * 60);
    second.alarmClock().dueTickHandler();
    ASSERT_EQ(alerts.requests.size(), 2);
    // Index 1, because the list of requests is shared and still holds the first program's alert.
    EXPECT_EQ(alerts.requests[1].text, "Team review :: Reminder again (snoozed)");

    // Snoozed again, then the event leaves the calendar: the next load drops it.
    alerts.requests[1].onSnooze(5);
    ASSERT_EQ(second.alarmClock().snoozed().size(), 1);
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
    second.loadCalendar(path("home.ics"));
    EXPECT_TRUE(second.alarmClock().snoozed().isEmpty());
    // The file is brought up to date as well as the memory; otherwise the next start would bring
    // the dropped alarm back.
    const auto kept = SnoozeFile::read(path("brindlecap.snooze"));
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept.value().isEmpty());
}

TEST_F(ProgramTest, AnAlarmDueWhileTheProgramWasClosedFiresOnceAtStart)
{
    // Closed at 13:00 on the day of the review, started again at 13:50: its alarm (13:45) was
    // missed. This layout gives no event time, so the alarm's passed moment says it has begun.
    const QDateTime closed(QDate(2004, 11, 3), QTime(13, 0));
    // The record has 13:00 for both of its times and no handled alarms. The alarm at 13:45 falls
    // between that and the start at 13:50, so it counts as missed and not as long settled.
    ASSERT_TRUE(StateFile::write(path("brindlecap.state"), {closed, closed, {}}).ok());
    clock.set(QDateTime(QDate(2004, 11, 3), QTime(13, 50)));
    writeGoodSettings();
    program.startUp();
    // The tick comes at 13:51. The expected text is worked out from the same clock time, because
    // the wording for a past moment depends on how long ago it was.
    clock.advanceSeconds(60);
    program.alarmClock().checkTickHandler();
    const QString due =
        TrayStatus::whenPast(QDateTime(QDate(2004, 11, 3), QTime(13, 45)), clock.now(), QLocale());
    EXPECT_EQ(alerts.texts, QStringList{"Team review :: Missed alarm, due " + due});
    // On record before anything more happens: a kill now and a restart fire nothing again.
    const auto record = StateFile::read(path("brindlecap.state"));
    ASSERT_TRUE(record.ok());
    // The record carries the time of the tick, 13:51, and lists the alarm as handled, which keeps
    // a new start from taking it for missed again.
    EXPECT_EQ(record->running, clock.now());
    ASSERT_EQ(record->handled.size(), 1);
    EXPECT_EQ(record->handled[0].summary, "Team review");
}

// Each row: what a torn write or a disk fault left in the state folder's files.
TEST_F(ProgramTest, CorruptStateFilesAreSetAsideAtStartAndStartedAfresh)
{
    const struct
    {
        const char *name;
        // Empty content stands for a file that is not there. The binary rows give their lengths,
        // because the first begins with a zero byte, at which a plain literal would end.
        QByteArray state, snooze;
    } cases[] = {
        {"a truncated record", R"({"watermark":"2004-11-01T11:00:00.000Z","hand)", ""},
        {"binary junk in both", QByteArray("\x00\xff\xfe\x01", 4).repeated(100),
         QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"a truncated snooze list", "", R"([{"summary":"Dentist","alarmTime":"2004)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString state = folder.filePath("brindlecap.state");
        const QString snooze = folder.filePath("brindlecap.snooze");
        if (!c.state.isEmpty()) {
            ASSERT_TRUE(testutil::writeAll(state, c.state));
        }
        if (!c.snooze.isEmpty()) {
            ASSERT_TRUE(testutil::writeAll(snooze, c.snooze));
        }
        // Calendar and settings are good, so the state files are the only thing wrong with the
        // folder.
        ASSERT_TRUE(testutil::writeAll(folder.filePath("home.ics"), kCalendar));
        ASSERT_TRUE(testutil::writeAll(
            folder.filePath("brindlecap.txt"),
            (folder.filePath("home.ics") + "\r\nmail.example\r\nme@example\r\n").toUtf8()));
        FakeAlertOpener shown;
        Program run(ProgramPaths::forFolder(folder.path()),
                    ProgramServices{clock, boxes, runAtStartup, fileDialog, shown, secrets}, [] {});
        run.startUp();
        // The alarm clock runs in spite of the corrupt files; they do not stop the start.
        EXPECT_TRUE(run.alarmClock().checkTimer().isActive());

        // The fake clock stands still during the start, so the name is known beforehand: a corrupt
        // brindlecap.state becomes brindlecap.state.corrupt-20041101120000.
        const QString stamp = clock.now().toString("yyyyMMddHHmmss");
        const QString log = QString::fromUtf8(testutil::readAll(folder.filePath("brindlecap.log")));
        // The log names the files as the program's paths do (native separators on Windows).
        const QString stateFolder = ProgramPaths::forFolder(folder.path()).stateFolder;
        for (const QString &file : {state, snooze}) {
            // Checked in both directions: a corrupt file must be set aside and logged, and one
            // that was absent must have neither a copy nor a log line.
            const bool corrupt = !(file == state ? c.state : c.snooze).isEmpty();
            const QString aside = file + ".corrupt-" + stamp;
            EXPECT_EQ(QFile::exists(aside), corrupt) << file.toStdString();
            const QString logged = stateFolder + u'/' + QFileInfo(file).fileName();
            EXPECT_EQ(
                log.contains((logged + " set aside as " + logged + ".corrupt-" + stamp).toUpper()),
                corrupt)
                << log.toStdString();
        }
        // A fresh record, written as the clock started.
        const auto fresh = StateFile::read(state);
        ASSERT_TRUE(fresh.ok()) << fresh.reason().toStdString();
        EXPECT_EQ(fresh->running, clock.now());
        EXPECT_TRUE(run.alarmClock().snoozed().isEmpty());
    }
}
namespace {

// The third column of each row, which holds the calendar's state. If the list is not found the
// result is empty, and value() on it then gives an empty string, so a check fails without a crash.
QStringList calendarRows(QWidget *prefs)
{
    QStringList out;
    auto *list = prefs->findChild<QTreeWidget *>(PrefsIds::calendarsList);
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(2);
    return out;
}

// The Preferences window's calendar buttons answer from the program itself: the states of its
// own sources, Check reading the calendar, Find asking the server.
TEST_F(ProgramTest, ThePreferencesCalendarButtonsAnswerFromTheRunningProgram)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    // Serves one calendar and answers 404 to everything else, including what the search under
    // /dav/ sends.
    server.setHandler([](const ScriptedHttpServer::Request &request) {
        if (request.method == "GET" && request.target == "/team.ics")
            return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                                kCalendar);
        return ScriptedHttpServer::response(404, "Not Found");
    });
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), kCalendar));
    // Two copies of the same event without a UID count as two alarms, which tells this calendar's
    // row from the others.
    ASSERT_TRUE(testutil::writeAll(path("work.ics"), kCalendar + kCalendar));
    const QString feed = server.url("/team.ics").toString();
    // The rows of the list follow the calendar= lines: 0 is work.ics, 1 the absent gone.ics and 2
    // the feed. The main calendar, home.ics, has no row.
    writeSettings(
        (path("home.ics") + "\r\nmail.example\r\nme@example\r\ncalendar=source=" + path("work.ics")
         + "\r\ncalendar=source=" + path("gone.ics") + "\r\ncalendar=source=" + feed + "\r\n")
            .toUtf8());
    program.startUp();
    program.openPreferences();
    QWidget *prefs = program.preferences();
    ASSERT_NE(prefs, nullptr);
    // Shown, the window says how they stand; the counters' refresh follows their changes.
    EXPECT_EQ(calendarRows(prefs).value(0), "read, 2 alarms");
    // The rows are brought up to date by this timer, so a short interval lets the feed's result
    // show soon after it arrives.
    prefs->findChild<QTimer *>(PrefsIds::counterRefreshTimer)->setInterval(5);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return calendarRows(prefs).value(2) == "read, 1 alarm"; }, 20000))
        << calendarRows(prefs).join(" | ").toStdString();
    const QStringList states = calendarRows(prefs);
    // A further calendar that is missing is shown as failing, whereas a missing main calendar file
    // is made empty.
    EXPECT_TRUE(states.value(1).startsWith("failing: ")) << states.value(1).toStdString();
    EXPECT_TRUE(states.value(1).contains("gone.ics")) << states.value(1).toStdString();

    // Check reads the file now: made in the meantime, it reads.
    ASSERT_TRUE(testutil::writeAll(path("gone.ics"), kCalendar));
    auto *list = prefs->findChild<QTreeWidget *>(PrefsIds::calendarsList);
    // Check works on the current row, so the row is chosen before each click.
    list->setCurrentItem(list->topLevelItem(1));
    prefs->findChild<QPushButton *>(PrefsIds::checkCalendarButton)->click();
    // No wait is needed: for a local file the new state is in the row when the click returns.
    EXPECT_EQ(calendarRows(prefs).value(1), "read, 1 alarm");
    // The feed's row already says "read, 1 alarm", so its text could not show that Check did
    // anything. A further request at the server does.
    const qsizetype asked = server.requests.size();
    list->setCurrentItem(list->topLevelItem(2));
    prefs->findChild<QPushButton *>(PrefsIds::checkCalendarButton)->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return server.requests.size() > asked; }, 20000));
    EXPECT_TRUE(testutil::waitUntil([&] { return calendarRows(prefs).value(2) == "read, 1 alarm"; },
                                    20000));

    // Find asks the server, which is no CalDAV server.
    prefs->findChild<QPushButton *>(PrefsIds::addCalendarButton)->click();
    auto *dialog = prefs->findChild<QDialog *>(PrefsIds::calendarDialog);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit *>(PrefsIds::calendarSourceBox)
        ->setText(server.url("/dav/").toString());
    dialog->findChild<QPushButton *>(PrefsIds::findCalendarsButton)->click();
    auto *found = dialog->findChild<QLabel *>(PrefsIds::foundCalendarsLabel);
    // The label keeps this text while the search runs, so a change of it marks the end, whatever
    // the outcome.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return found->text() != "Looking for calendars..."; }, 20000));
    EXPECT_TRUE(found->text().contains("is not a CalDAV server")) << found->text().toStdString();
    EXPECT_TRUE(boxes.questions.isEmpty());
}

} // namespace

// The window is made before the settings file is read; a Save from it must write back what the
// file held beyond the three boxes (the mail server's security, sign-in name and trusted
// certificate, the notifications choice, the further calendars), not the empty settings of
// before the read.
TEST_F(ProgramTest, ASaveAfterStartUpKeepsEverySettingTheFileHeld)
{
    ASSERT_TRUE(testutil::writeAll(path("home.ics"), kCalendar));
    // The optional lines stand in the order in which a save writes them, because the files are
    // compared byte for byte.
    const QByteArray settings =
        (path("home.ics")
         + "\r\nmail.example:587\r\nme@example\r\nsecurity=starttls\r\n"
           "user=alice\r\ntrust=ab12cd\r\nnotifications=off\r\ncalendar=source="
         + path("home.ics") + "\r\n")
            .toUtf8();
    writeSettings(settings);
    program.startUp();
    program.openPreferences();
    QWidget *prefs = program.preferences();
    ASSERT_NE(prefs, nullptr);
    // Saved without touching a box, so whatever differs in the file afterwards comes from the
    // saving. The expected text drops the last CR LF, adds the two defaults to the calendar line
    // and ends it again.
    prefs->findChild<QPushButton *>(PrefsIds::saveButton)->click();
    // The calendar line comes back with its defaults written out.
    EXPECT_EQ(testutil::readAll(path("brindlecap.txt")),
              settings.chopped(2) + ";alarms=own;mail=on\r\n");
}
