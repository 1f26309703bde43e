/*
 * Drives a preferences window through its own controls and checks what comes out: message boxes,
 * alerts, log lines, the settings in memory and the settings file. The usual path is load(), fill
 * the boxes, press a button, then read the fixture's records. GoogleTest builds a new fixture for
 * each test, so state carries over between passes of a loop but not between tests, and loops clear
 * what they count. Message boxes and file dialogs stay open until the test answers them, which
 * lets it look at the state in between. Mail and password storage finish later and need waitUntil
 * first.
 */
#include "tests/gui/prefs_harness.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Decided partly at compile time: outside Windows the answer is fixed, so caption widths are
// measured there even on the offscreen platform.
bool offscreenOnWindows()
{
#ifdef Q_OS_WIN
    return QGuiApplication::platformName() == QLatin1String("offscreen");
#else
    return false;
#endif
}

// The program's own words, kept exactly as they stand, typos included; so are the captions,
// refusals and log lines in the tables below.
const QString kBlankFields = QStringLiteral("Fields were left blank!\r\nClosing...");
// The text alone. The recorder puts "log: " in front of each logged line, so the comparison adds
// that prefix itself.
const QString kTerminatedLine =
    QStringLiteral("brindlecap terminated because calendar data file pref. was not set");
const QString kTestNotice = QStringLiteral(
    "A test alert notification has been sent has been sent! - Please note that it is benificial "
    "to use a mail server that does not require pop before send. The POP before send feature "
    "will not be added unil after 1.0 is released.");

} // namespace

// ---------------------------------------------------------------------------------------------
// The window as it is laid out and loaded

TEST_F(PrefsHarness, ControlsArePlacedFromTwipsAt96Dpi)
{
    PreferencesWindow *window = load();
    // An inch is 1440 twips, so at 96 DPI a pixel is 15 twips and a width of 297 pixels stands for
    // 4455 twips. At 120 DPI a pixel is 12 twips and the table below would no longer match.
    if (window->logicalDpiX() != 96)
        GTEST_SKIP() << "the expected pixels below are for 96 DPI";

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences"));
    // The seed's 415 pixels, and the further calendars' group below them.
    EXPECT_EQ(window->size(), QSize(316, 591));
    // Equal limits are what keep the user from resizing the window. The counter row below the
    // client area depends on this, because a taller window would bring it into view.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);

    struct Place
    {
        // Both names are object names. A null parent means the control sits directly on the
        // window, and the rectangle is relative to whichever parent is named.
        const char *name;
        const char *parent;
        QRect rect;
    };
    // The numbers hang together: the notes group ends at 248 + 161 = 409, the calendars group
    // starts 7 pixels lower at 416 and ends at 584, 7 pixels above the window's foot at 591.
    // Moving one group means moving the next one and the window height with it.
    const Place places[] = {
        {PrefsIds::titleLabel, nullptr, {88, 0, 129, 25}},
        {PrefsIds::optionsFrame, nullptr, {8, 32, 297, 177}},
        {PrefsIds::browseButton, PrefsIds::optionsFrame, {240, 24, 49, 17}},
        {PrefsIds::calendarFileBox, PrefsIds::optionsFrame, {8, 40, 281, 19}},
        {PrefsIds::testRecipientBox, PrefsIds::optionsFrame, {152, 120, 137, 19}},
        {PrefsIds::runAtStartupBox, PrefsIds::optionsFrame, {8, 152, 97, 17}},
        {PrefsIds::testMailButton, nullptr, {16, 216, 105, 25}},
        {PrefsIds::saveButton, nullptr, {232, 216, 73, 25}},
        {PrefsIds::notesFrame, nullptr, {8, 248, 297, 161}},
        {PrefsIds::versionLabel, PrefsIds::notesFrame, {8, 136, 113, 17}},
        {PrefsIds::calendarsFrame, nullptr, {8, 416, 297, 168}},
        {PrefsIds::calendarsList, PrefsIds::calendarsFrame, {8, 20, 281, 112}},
        {PrefsIds::addCalendarButton, PrefsIds::calendarsFrame, {8, 138, 73, 23}},
        {PrefsIds::removeCalendarButton, PrefsIds::calendarsFrame, {88, 138, 73, 23}},
        {PrefsIds::checkCalendarButton, PrefsIds::calendarsFrame, {216, 138, 73, 23}},
        // As far below the window's foot as ever (9 pixels).
        {PrefsIds::checkCountBox, nullptr, {144, 600, 41, 19}},
    };
    for (const Place &p : places) {
        auto *w = window->findChild<QWidget *>(QString::fromLatin1(p.name));
        // Fatal on purpose, since the lines after it dereference the pointer.
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->geometry(), p.rect) << p.name;
        // A null QString compares equal to an empty one, so a control placed directly on the
        // window passes as long as the window itself carries no object name.
        const QString parentName = p.parent ? QString::fromLatin1(p.parent) : QString();
        EXPECT_EQ(w->parentWidget()->objectName(), parentName) << p.name;
    }
    // The counter row lies below the client area.
    EXPECT_GE(control<QLineEdit>(window, PrefsIds::reloadCountBox)->y(), window->height());

    auto *line = control<QFrame>(window, PrefsIds::buttonSeparator);
    EXPECT_EQ(line->frameShape(), QFrame::VLine);
    // Right of the test button, which ends at 16 + 105 = 121, and level with the top of the button
    // row at 216.
    EXPECT_EQ(line->x(), 136);
    EXPECT_EQ(line->y(), 216);
    EXPECT_EQ(line->height(), 24);
}

TEST_F(PrefsHarness, CaptionsAndTitleFont)
{
    PreferencesWindow *window = load();
    const std::pair<const char *, const char *> captions[] = {
        {PrefsIds::titleLabel, "Brindlecap"},
        {PrefsIds::calendarFileLabel, "Calendar File:"},
        {PrefsIds::smtpServerLabel, "SMTP Server:"},
        {PrefsIds::fromAddressLabel, "From Address:"},
        {PrefsIds::testRecipientLabel, "Test Rcpt. Address:"},
        {PrefsIds::testRecipientNote, "- TEST RCPT ONLY USED FOR TESTING MAIL"},
        {PrefsIds::alertAddressNote, "- REAL ALERTS GO TO ALERT ADDRESS IN MOZILLA"},
        {PrefsIds::betaNote, "- THIS IS BETA SOFTWARE."},
        {PrefsIds::reportBugsNote, "- PLEASE REPORT BUGS!"},
        {PrefsIds::versionLabel, "Version: 1.0 beta 1.1"},
        {PrefsIds::reloadCountLabel, "Timer 1:"},
        {PrefsIds::checkCountLabel, "Timer 2:"},
    };
    for (const auto &[name, text] : captions) {
        QLabel *label = control<QLabel>(window, name);
        EXPECT_EQ(label->text(), QString::fromUtf8(text)) << name;
        // With the toolkit's default face several captions would be cut off. Qt's offscreen
        // platform on Windows finds no font by family name (it reads one folder of font files),
        // so there the face is whatever it falls back to, and the widths say nothing.
        if (!offscreenOnWindows()) {
            // The advance is measured with the label's own font, so this fails when a caption
            // grows or the face changes and the text no longer fits the fixed width.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << name;
        }
    }
    const std::pair<const char *, const char *> buttons[] = {
        {PrefsIds::browseButton, "Browse"},
        {PrefsIds::saveButton, "Save"},
        {PrefsIds::cancelButton, "Cancel"},
        {PrefsIds::testMailButton, "Test Mail Settings"},
    };
    for (const auto &[name, text] : buttons)
        EXPECT_EQ(control<QPushButton>(window, name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(runBox(window)->text(), QStringLiteral("Run At Startup"));
    EXPECT_EQ(control<QGroupBox>(window, PrefsIds::optionsFrame)->title(),
              QStringLiteral("Options"));
    EXPECT_EQ(control<QGroupBox>(window, PrefsIds::notesFrame)->title(), QStringLiteral("Notes:"));

    const QFont title = control<QLabel>(window, PrefsIds::titleLabel)->font();
    // QFont reports the family that was asked for, not the one the system found in its place, so
    // this holds on machines without that font as well.
    EXPECT_EQ(title.family(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(title.pointSize(), 18);
    EXPECT_TRUE(title.bold());
}

// The controls keep the designer names the program is known by; the constants only spell them.
TEST_F(PrefsHarness, ControlsKeepTheirDesignerNames)
{
    PreferencesWindow *window = load();
    const std::pair<const char *, const char *> names[] = {
        {"Label1", PrefsIds::titleLabel},          {"Frame1", PrefsIds::optionsFrame},
        {"Label7", PrefsIds::calendarFileLabel},   {"Command1", PrefsIds::browseButton},
        {"Text1", PrefsIds::calendarFileBox},      {"Label8", PrefsIds::smtpServerLabel},
        {"Text2", PrefsIds::smtpServerBox},        {"Label9", PrefsIds::fromAddressLabel},
        {"Text3", PrefsIds::fromAddressBox},       {"Label10", PrefsIds::testRecipientLabel},
        {"Text4", PrefsIds::testRecipientBox},     {"Check1", PrefsIds::runAtStartupBox},
        {"Command4", PrefsIds::testMailButton},    {"Line1", PrefsIds::buttonSeparator},
        {"Command3", PrefsIds::cancelButton},      {"Command2", PrefsIds::saveButton},
        {"Frame2", PrefsIds::notesFrame},          {"Label11", PrefsIds::testRecipientNote},
        {"Label12", PrefsIds::alertAddressNote},   {"Label2", PrefsIds::betaNote},
        {"Label3", PrefsIds::reportBugsNote},      {"Label14", PrefsIds::versionLabel},
        {"Label13", PrefsIds::reloadCountLabel},   {"Text5", PrefsIds::reloadCountBox},
        {"Label15", PrefsIds::checkCountLabel},    {"Text6", PrefsIds::checkCountBox},
        {"Timer1", PrefsIds::counterRefreshTimer},
    };
    for (const auto &[designerName, constant] : names) {
        SCOPED_TRACE(designerName);
        // Searched as QObject rather than QWidget because the last entry is a timer. The search
        // goes through the whole tree, so a name used twice in different groups is caught too.
        const QList<QObject *> found =
            window->findChildren<QObject *>(QLatin1StringView(designerName));
        // Guards found[0] below, and rules out duplicates, with which findChild would return just
        // one of several matches.
        ASSERT_EQ(found.size(), 1) << "one control a name";
        EXPECT_EQ(window->findChild<QObject *>(QLatin1StringView(constant)), found[0]);
    }
}

TEST_F(PrefsHarness, LoadFillsTheBoxesFromTheSavedSettingsAndClearsTheTestRecipient)
{
    setSavedSettings();
    PreferencesWindow *window = load();
    EXPECT_EQ(box(window, PrefsIds::calendarFileBox)->text(), settings.settings().calendarFile);
    EXPECT_EQ(box(window, PrefsIds::smtpServerBox)->text(), settings.settings().smtpServer);
    EXPECT_EQ(box(window, PrefsIds::fromAddressBox)->text(), settings.settings().fromAddress);
    // The recipient is not part of the saved settings, so it has to be typed again for each
    // window.
    EXPECT_EQ(box(window, PrefsIds::testRecipientBox)->text(), QString());
    // The path cannot be typed by the user, who has to go through Browse. The tests fill it with
    // setCalendarFileBox instead.
    EXPECT_FALSE(box(window, PrefsIds::calendarFileBox)->isEnabled());
    EXPECT_TRUE(box(window, PrefsIds::smtpServerBox)->isEnabled());
    // Loading does not show the window. Tests that look at visibility call show() themselves.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PrefsHarness, CounterBoxesShowTheCountersAndAreRefreshedWhileLoaded)
{
    PreferencesWindow *window = load();
    EXPECT_EQ(box(window, PrefsIds::reloadCountBox)->text(), QStringLiteral("0"));
    EXPECT_EQ(box(window, PrefsIds::checkCountBox)->text(), QStringLiteral("0"));

    auto *refresh = control<QTimer>(window, PrefsIds::counterRefreshTimer);
    EXPECT_TRUE(refresh->isActive());
    // Half a minute, far too long for a test to wait, which is why the interval is shortened
    // further down.
    EXPECT_EQ(refresh->interval(), 30000);

    counters.reloadCount = 7;
    // As a signed 16-bit number 40000 would come out as 40000 - 65536 = -25536.
    counters.checkCount = 40000; // beyond 16 bits: must not wrap
    EXPECT_EQ(box(window, PrefsIds::reloadCountBox)->text(), QStringLiteral("0"))
        << "refreshed only on the tick";
    // Changing the interval of a running QTimer restarts it with the new value, so the first tick
    // comes after about 5 milliseconds.
    refresh->setInterval(5);
    // Waits for one box only. The check after it then expects the same tick to have filled the
    // other.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return box(window, PrefsIds::checkCountBox)->text() == QStringLiteral("40000"); }));
    EXPECT_EQ(box(window, PrefsIds::reloadCountBox)->text(), QStringLiteral("7"));

    // A window loaded later starts with the current values.
    PreferencesWindow *second = load();
    EXPECT_EQ(box(second, PrefsIds::reloadCountBox)->text(), QStringLiteral("7"));
    EXPECT_EQ(box(second, PrefsIds::checkCountBox)->text(), QStringLiteral("40000"));
}

// ---------------------------------------------------------------------------------------------
// Save

struct SaveCase
{
    // Put into the boxes as they stand, with no trimming or change of separators.
    const char *calendarFile;
    const char *smtpServer;
    const char *fromAddress;
    // The whole text of the one warning expected. With nullptr the save must go through without a
    // box.
    const char *refusal; // nullptr: accepted
};

// The order shows in which message wins when several boxes are wrong. With all three blank the
// calendar message appears; with a .bak file and no server the mail message appears, so the
// extension is looked at last. A blank From Address gets the same message as a blank server.
TEST_F(PrefsHarness, SaveValidatesTheBoxesInOrder)
{
    // Acceptance turns on the last three letters, in either case. "topics" ends in "ics" and
    // passes, as does "ics" alone; "home.ics.bak" ends in "bak" and "cs" is too short, so both are
    // refused.
    const SaveCase cases[] = {
        {"", "", "", "Calendar file cannot be blank!"},
        {"", "mail.example.com", "me@example.com", "Calendar file cannot be blank!"},
        {"C:\\Cal\\home.ics", "", "", "SMTP Mail server cannot be blank!"},
        {"C:\\Cal\\home.ics", "mail.example.com", "", "SMTP Mail server cannot be blank!"},
        {"C:\\Cal\\home.ics.bak", "", "me@example.com", "SMTP Mail server cannot be blank!"},
        {"C:\\Cal\\home.ics.bak", "mail.example.com", "me@example.com",
         "Calendar file must have an .ics extension!"},
        {"cs", "mail.example.com", "me@example.com", "Calendar file must have an .ics extension!"},
        {"C:\\Cal\\HOME.ICS", "mail.example.com", "me@example.com", nullptr},
        {"C:\\Cal\\topics", "mail.example.com", "me@example.com", nullptr},
        {"ics", "abc", "a", nullptr},
        // Blanks are not empty.
        {"/cal/home.ics", " ", " ", nullptr},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 | %2 | %3")
                         .arg(c.calendarFile, c.smtpServer, c.fromAddress)
                         .toStdString());
        // Without a fresh start an accepted case would leave its file behind, and the next
        // accepted case would find a file even if it had written none. Removing the file is not
        // enough, because the controller holds the values in memory until it loads again.
        QFile::remove(paths.prefsPath);
        settings.load(); // nothing saved
        boxes.clear();
        recorder.events.clear();
        savedCalls = 0;

        // A QPointer turns null when the window is destroyed, so the test can still ask about a
        // window that has unloaded itself.
        QPointer<PreferencesWindow> window = load();
        window->setCalendarFileBox(QString::fromUtf8(c.calendarFile));
        window->setSmtpServerBox(QString::fromUtf8(c.smtpServer));
        window->setFromAddressBox(QString::fromUtf8(c.fromAddress));
        press(window, PrefsIds::saveButton);

        if (c.refusal) {
            // Exactly one box: checking stops at the first fault instead of listing them all. It
            // is also an ASSERT because the next lines index the list.
            ASSERT_EQ(boxes.boxes().size(), 1);
            EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
            EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(c.refusal));
            EXPECT_FALSE(QFile::exists(paths.prefsPath));
            // A refusal must leave the settings in memory alone as well as the file.
            EXPECT_TRUE(settings.settings().calendarFile.isEmpty());
            EXPECT_TRUE(recorder.events.isEmpty());
            EXPECT_EQ(savedCalls, 0);
            // The window stays so that the user can correct the box.
            EXPECT_FALSE(isUnloaded(window));
        } else {
            EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.texts().join(u'|').toStdString();
            EXPECT_TRUE(QFile::exists(paths.prefsPath));
            EXPECT_EQ(settings.settings().calendarFile, QString::fromUtf8(c.calendarFile));
            EXPECT_EQ(savedCalls, 1);
            EXPECT_TRUE(isUnloaded(window));
        }
    }
}

TEST_F(PrefsHarness, SaveReplacesTheSettingsFileAppliesTheSettingsAndUnloads)
{
    // Four unrelated lines are already there. The byte-for-byte comparison below passes only if
    // none of them survives the save.
    ASSERT_TRUE(testutil::writeAll(paths.prefsPath,
                                   "an older and much longer first line\r\nx\r\ny\r\nz\r\n"));
    QPointer<PreferencesWindow> window = load();
    window->show();
    window->setCalendarFileBox(QStringLiteral("/home/me/cal/home.ics"));
    window->setSmtpServerBox(QStringLiteral("mail.example.com"));
    // The blanks on both sides are deliberate: they must reach the file and the settings
    // untrimmed.
    window->setFromAddressBox(QStringLiteral(" me@example.com "));
    press(window, PrefsIds::saveButton);

    // One value a line, in the order calendar, server, sender, each ended by CR LF on all
    // platforms. Options left at their defaults add no line, so three lines are the whole file.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              QByteArray("/home/me/cal/home.ics\r\nmail.example.com\r\n me@example.com \r\n"));
    EXPECT_EQ(settings.settings().calendarFile, QStringLiteral("/home/me/cal/home.ics"));
    EXPECT_EQ(settings.settings().smtpServer, QStringLiteral("mail.example.com"));
    EXPECT_EQ(settings.settings().fromAddress, QStringLiteral(" me@example.com "));
    // The window's own line comes before whatever the reload logs.
    EXPECT_EQ(recorder.events,
              (QStringList{
                  QStringLiteral("log: updated calendar file preference successfully"),
                  QStringLiteral("log: reloaded calendar data into memory"),
              }));
    EXPECT_EQ(savedCalls, 1);
    // The reload reads the new setting, so it must be in place before the host is told.
    EXPECT_EQ(calendarFileWhenSaved, QStringLiteral("/home/me/cal/home.ics"));
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_TRUE(boxes.boxes().isEmpty());
    // Unloading hides the window, but the object must still exist here, as the click that started
    // the save has only just returned. The check also guards the dereference on the next line.
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(isUnloaded(window));
}

TEST_F(PrefsHarness, SaveThatCannotWriteTheSettingsFileWarnsAndChangesNothing)
{
    setSavedSettings();
    // A copy, not a reference. With a reference the comparisons at the end would compare the
    // settings with themselves.
    const Settings before = settings.settings();
    // The settings file's folder is a regular file, so nothing can be created in it.
    ASSERT_TRUE(testutil::writeAll(folder + QStringLiteral("/blocker"), "x"));
    // Redirected only after setSavedSettings, which needs a path it can write to.
    paths.prefsPath = folder + QStringLiteral("/blocker/brindlecap.txt");

    QPointer<PreferencesWindow> window = load();
    window->show();
    window->setCalendarFileBox(QStringLiteral("/home/me/cal/other.ics"));
    window->setSmtpServerBox(QStringLiteral("smtp.example.org"));
    press(window, PrefsIds::saveButton);

    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
    const QString prefix = QStringLiteral("Your preferences could not be saved!\r\n");
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(prefix)) << boxes.boxes()[0].text.toStdString();
    // The prefix alone is not enough; something must follow it to tell the user why.
    EXPECT_GT(boxes.boxes()[0].text.size(), prefix.size()) << "the reason is missing";
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(savedCalls, 0);
    // The old values still being in force shows that the file is written before the settings are
    // applied. Applied first, they would differ from the file after a failure.
    EXPECT_EQ(settings.settings().calendarFile, before.calendarFile);
    EXPECT_EQ(settings.settings().smtpServer, before.smtpServer);
    EXPECT_EQ(settings.settings().fromAddress, before.fromAddress);
    EXPECT_FALSE(isUnloaded(window));
    EXPECT_TRUE(window->isVisible());
    // What was typed is still in the box, so the user can try again without entering it a second
    // time.
    EXPECT_EQ(box(window, PrefsIds::calendarFileBox)->text(),
              QStringLiteral("/home/me/cal/other.ics"));
}

// ---------------------------------------------------------------------------------------------
// Cancel and the close check

enum class CloseBy
{
    // The order matters for reading failures only: the trace prints the number, 0 for this route,
    // 1 for the close button and 2 for the host.
    CancelButton,
    CloseButton,
    Host
};

// Takes the window down by one of three routes. Only the Host route reports something, namely
// whether the window unloaded at once. The other two have no answer to give and return true, so
// callers must check the window itself.
static bool closeWindow(PreferencesWindow *window, CloseBy how)
{
    switch (how) {
    case CloseBy::CancelButton:
        // A click runs its handlers before it returns, so the effect can be checked straight
        // afterwards.
        window->findChild<QPushButton *>(QLatin1StringView(PrefsIds::cancelButton))->click();
        return true;
    case CloseBy::CloseButton:
        window->close();
        return true;
    case CloseBy::Host:
        return window->requestUnload();
    }
    // No enumerator gets this far. The line keeps compilers from warning about a path without a
    // return value.
    return true;
}

TEST_F(PrefsHarness, ClosingWithASavedSettingEmptyWarnsThenEndsTheProgram)
{
    // Each route must behave alike, so each gets a new window and cleared records.
    for (CloseBy how : {CloseBy::CancelButton, CloseBy::CloseButton, CloseBy::Host}) {
        SCOPED_TRACE(static_cast<int>(how));
        boxes.clear();
        recorder.events.clear();
        terminateCalls = 0;

        // A first-use start: nothing saved, although every box has been filled in.
        QPointer<PreferencesWindow> window = load();
        window->show();
        // Filling the boxes proves that the check looks at the saved settings and not at what is
        // on the screen: all three are filled, and the warning still comes.
        window->setCalendarFileBox(QStringLiteral("/home/me/cal/home.ics"));
        window->setSmtpServerBox(QStringLiteral("mail.example.com"));
        window->setFromAddressBox(QStringLiteral("me@example.com"));

        const bool unloadedNow = closeWindow(window, how);
        // For the two buttons closeWindow returns a fixed true, which says nothing about the
        // window.
        if (how == CloseBy::Host) {
            EXPECT_FALSE(unloadedNow);
        }
        ASSERT_EQ(boxes.boxes().size(), 1);
        EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
        EXPECT_EQ(boxes.boxes()[0].text, kBlankFields);
        // Nothing happens until the warning has been answered.
        EXPECT_TRUE(recorder.events.isEmpty());
        EXPECT_FALSE(isUnloaded(window));
        // The close is held back while the question is open, even when it came from the window's
        // own close button.
        EXPECT_TRUE(window->isVisible());

        // A second close while the warning is open starts no second check.
        closeWindow(window, how);
        EXPECT_EQ(boxes.boxes().size(), 1);

        // Answering the warning is what runs the rest: first the log line, then the request to end
        // the program. The line has to come first, or the program could be gone before it was
        // written.
        boxes.dismiss();
        EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("log: ") + kTerminatedLine,
                                                QStringLiteral("terminate")}));
        // Counted once although the window was asked to close twice.
        EXPECT_EQ(terminateCalls, 1);
        EXPECT_TRUE(isUnloaded(window));
    }
}

TEST_F(PrefsHarness, ClosingWithCompleteSettingsUnloadsAtOnce)
{
    setSavedSettings();
    for (CloseBy how : {CloseBy::CancelButton, CloseBy::CloseButton, CloseBy::Host}) {
        SCOPED_TRACE(static_cast<int>(how));
        QPointer<PreferencesWindow> window = load();
        window->show();
        // Unsaved edits are dropped.
        window->setSmtpServerBox(QStringLiteral("typed.but.not.saved"));
        // Proves something for the Host route only; for the other two the next two checks carry
        // the proof.
        EXPECT_TRUE(closeWindow(window, how));
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(isUnloaded(window));
    }
    // Checked after the loop, and nothing is cleared inside it, so this covers all three routes.
    EXPECT_TRUE(boxes.boxes().isEmpty());
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(terminateCalls, 0);
    // The edit made in each pass must not have reached the settings.
    EXPECT_EQ(settings.settings().smtpServer, QStringLiteral("mail.example.com"));
}

TEST_F(PrefsHarness, ForcedUnloadSkipsTheCheckAndAWarningAnsweredLaterDoesNothing)
{
    QPointer<PreferencesWindow> window = load();
    // Nothing has been saved in this test, so the request is held back by the warning and answers
    // false.
    EXPECT_FALSE(window->requestUnload());
    ASSERT_EQ(boxes.boxes().size(), 1);

    // The program ends (the session ends) while the warning is still open.
    window->forceUnload();
    // The answer arrives for a window that has already been unloaded. It must neither log nor end
    // the program a second time.
    boxes.dismiss();
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(terminateCalls, 0);
    EXPECT_TRUE(isUnloaded(window));

    QPointer<PreferencesWindow> other = load();
    other->forceUnload();
    EXPECT_TRUE(isUnloaded(other));
    // Answered boxes stay in the list, so the count is still the one from the first window. A
    // second would mean that the forced unload had asked.
    EXPECT_EQ(boxes.boxes().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Browse

TEST_F(PrefsHarness, BrowseFillsTheCalendarBoxAndRemembersTheChoiceForTheRun)
{
    setSavedSettings();
    PreferencesWindow *window = load();
    press(window, PrefsIds::browseButton);
    ASSERT_EQ(fileDialog.requests.size(), 1);
    EXPECT_EQ(fileDialog.requests[0].owner, window);
    // Nothing has been chosen in this run yet, so the dialog gets no starting place, even though a
    // calendar file is saved.
    EXPECT_EQ(fileDialog.requests[0].initialDir, QString());
    EXPECT_EQ(fileDialog.requests[0].filter, QStringLiteral("ICS Files (*.ics)"));

    // The request stays open until choose() or cancel() answers it; the press above has long
    // returned.
    fileDialog.choose(QStringLiteral("/home/me/cal/work.ics"));
    EXPECT_EQ(box(window, PrefsIds::calendarFileBox)->text(),
              QStringLiteral("/home/me/cal/work.ics"));
    EXPECT_EQ(settings.lastBrowsedFile(), QStringLiteral("/home/me/cal/work.ics"));
    // Nothing is applied until Save.
    EXPECT_EQ(settings.settings().calendarFile, QStringLiteral("/home/me/cal/home.ics"));

    press(window, PrefsIds::browseButton);
    ASSERT_EQ(fileDialog.requests.size(), 2);
    // The full path of the last choice is handed over, file name included, not just its folder.
    EXPECT_EQ(fileDialog.requests[1].initialDir, QStringLiteral("/home/me/cal/work.ics"));
    fileDialog.cancel();
    // Cancelling must leave both the box and the remembered choice as they were, not empty them.
    EXPECT_EQ(box(window, PrefsIds::calendarFileBox)->text(),
              QStringLiteral("/home/me/cal/work.ics"));
    EXPECT_EQ(settings.lastBrowsedFile(), QStringLiteral("/home/me/cal/work.ics"));

    // A window loaded afresh shows the saved path but starts browsing from the last choice.
    QPointer<PreferencesWindow> closed = window;
    // The saved settings are complete, so Cancel unloads at once with no warning to answer.
    press(window, PrefsIds::cancelButton);
    ASSERT_TRUE(isUnloaded(closed));
    PreferencesWindow *reopened = load();
    EXPECT_EQ(box(reopened, PrefsIds::calendarFileBox)->text(),
              QStringLiteral("/home/me/cal/home.ics"));
    press(reopened, PrefsIds::browseButton);
    ASSERT_EQ(fileDialog.requests.size(), 3);
    EXPECT_EQ(fileDialog.requests[2].owner, reopened);
    // The remembered choice belongs to the settings controller, which outlives the windows, while
    // the box is filled from the saved settings. That is how the two can differ here.
    EXPECT_EQ(fileDialog.requests[2].initialDir, QStringLiteral("/home/me/cal/work.ics"));
}

// ---------------------------------------------------------------------------------------------
// Test Mail Settings

TEST_F(PrefsHarness, TestMailWithAnEmptyBoxIsRefusedWithoutAConnection)
{
    // A real listener, so that a connection opened by mistake would show. With no port given, the
    // system picks a free one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString serverText = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    const char *boxNames[] = {PrefsIds::smtpServerBox, PrefsIds::fromAddressBox,
                              PrefsIds::testRecipientBox};
    for (const char *empty : boxNames) {
        SCOPED_TRACE(empty);
        boxes.clear();
        PreferencesWindow *window = load();
        box(window, PrefsIds::smtpServerBox)->setText(serverText);
        box(window, PrefsIds::fromAddressBox)->setText(QStringLiteral("me@example.com"));
        box(window, PrefsIds::testRecipientBox)->setText(QStringLiteral("you@example.com"));
        // Each pass fills all three boxes and then empties one, so the refusal can only come from
        // that box.
        box(window, empty)->clear();
        press(window, PrefsIds::testMailButton);
        ASSERT_EQ(boxes.boxes().size(), 1);
        EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
        EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Mail settings cannot be blank!"));
        EXPECT_FALSE(mailer.isBusy());
    }
    // Give a connection the chance to arrive, had one been opened.
    QTest::qWait(50);
    // Looked at once after the loop, so it covers all three refusals.
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_TRUE(recorder.logLines().isEmpty());
}

TEST_F(PrefsHarness, TestMailThatFailsSaysSoEvenAfterTheWindowWasClosed)
{
    setSavedSettings();
    // A loopback port that nobody listens on.
    quint16 closedPort = 0;
    {
        // Listening for a moment yields a port that was free; the inner block ends the listener,
        // and connections to the port are then refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    mailer.setTimeouts(1000, 1000);

    QPointer<PreferencesWindow> window = load();
    box(window, PrefsIds::smtpServerBox)->setText(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    // The recipient has to be set because load() empties that box. The From Address is left as
    // loaded, since a blank one would be refused before any connection.
    box(window, PrefsIds::testRecipientBox)->setText(QStringLiteral("you@example.com"));
    press(window, PrefsIds::testMailButton);
    // The mail is still under way here. Its outcome must not depend on the window, so it is
    // announced through the alerts and not in a message box.
    window->forceUnload();
    ASSERT_TRUE(isUnloaded(window));

    ASSERT_TRUE(testutil::waitUntil([&] { return !alerts.texts.isEmpty(); }));
    ASSERT_EQ(alerts.texts.size(), 1);
    const QString prefix = QStringLiteral("The test alert notification could not be sent: ");
    EXPECT_TRUE(alerts.texts[0].startsWith(prefix)) << alerts.texts[0].toStdString();
    EXPECT_GT(alerts.texts[0].size(), prefix.size()) << "the reason is missing";
    // The saved settings are neither used nor changed.
    EXPECT_EQ(settings.settings().smtpServer, QStringLiteral("mail.example.com"));
}

// A mail server that takes every message: just enough SMTP for one conversation. Its replies
// to MAIL and RCPT may be scripted.
class AcceptingSmtpServer
{
public:
    // Both replies are written to the socket as they are, so a scripted reply has to bring its own
    // CR LF. Without it the client would go on waiting for the end of the line.
    explicit AcceptingSmtpServer(QByteArray rcptReply = "250 ok\r\n",
                                 QByteArray mailReply = "250 ok\r\n")
        : m_rcptReply(std::move(rcptReply)), m_mailReply(std::move(mailReply))
    {
        m_server.listen(QHostAddress::LocalHost);
        // The handlers capture this, so the object must stay where it was built; m_server is a
        // member, and its connections end with it.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            // In SMTP the server speaks first, and the client sends nothing until it has this
            // greeting.
            socket->write("220 ready\r\n");
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_pending += socket->readAll();
                received += m_pending;
                qsizetype end;
                // TCP keeps no line boundaries: one read may bring several lines or half of one.
                // Whole lines are taken off the front and a remainder waits for the next read. For
                // "QUIT\r\n" the line end is at 4, and 6 bytes are removed.
                while ((end = m_pending.indexOf("\r\n")) >= 0) {
                    const QByteArray line = m_pending.left(end);
                    m_pending.remove(0, end + 2);
                    // Inside the message nothing is answered until the line with a single dot. A
                    // text line that starts with "MAIL" would otherwise be taken for a command and
                    // throw the replies out of step.
                    if (m_inData) {
                        if (line == ".") {
                            m_inData = false;
                            socket->write("250 queued\r\n");
                        }
                    } else if (line == "DATA") {
                        m_inData = true;
                        socket->write("354 go ahead\r\n");
                    } else if (line == "QUIT") {
                        socket->write("221 bye\r\n");
                        // Qt closes the socket only after the bytes still waiting have been
                        // written, so the goodbye is not cut off.
                        socket->disconnectFromHost();
                    } else if (line.startsWith("RCPT")) {
                        socket->write(m_rcptReply);
                    } else if (line.startsWith("MAIL")) {
                        socket->write(m_mailReply);
                    } else {
                        // EHLO ends up here and gets a single plain line, which offers no
                        // extensions such as STARTTLS or AUTH.
                        socket->write("250 ok\r\n");
                    }
                }
            });
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    QByteArray received;

private:
    QByteArray m_rcptReply;
    QByteArray m_mailReply;
    QTcpServer m_server;
    // The buffer and the flag belong to the server and not to a connection, so one object serves
    // one conversation at a time. The relaying test builds a new one for each case.
    QByteArray m_pending;
    bool m_inData = false;
};

TEST_F(PrefsHarness, TestMailSendsWhatTheBoxesHoldAndAnnouncesTheTestNotice)
{
    setSavedSettings();
    AcceptingSmtpServer server;
    PreferencesWindow *window = load();
    // Typed but not saved: the test uses the boxes all the same.
    box(window, PrefsIds::smtpServerBox)->setText(server.address());
    box(window, PrefsIds::fromAddressBox)->setText(QStringLiteral("typed@example.org"));
    box(window, PrefsIds::testRecipientBox)->setText(QStringLiteral("you@example.com"));
    press(window, PrefsIds::testMailButton);

    // The server runs in this same thread, so the conversation moves forward only while the wait
    // lets events through.
    ASSERT_TRUE(testutil::waitUntil([&] { return !alerts.texts.isEmpty(); }));
    EXPECT_EQ(alerts.texts, QStringList{kTestNotice});
    EXPECT_TRUE(server.received.contains("MAIL FROM:<typed@example.org>\r\n"))
        << server.received.toStdString();
    EXPECT_TRUE(server.received.contains("RCPT TO:<you@example.com>\r\n"));
    // The blank line ends the headers, so this match shows that the body begins with the test
    // text.
    EXPECT_TRUE(server.received.contains("\r\n\r\nTest Alert\r\n"));
    EXPECT_EQ(settings.settings().smtpServer, QStringLiteral("mail.example.com"));
    EXPECT_EQ(settings.settings().fromAddress, QStringLiteral("me@example.com"));
    // Success is told through the alerts alone, with no message box on top.
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_F(PrefsHarness, TestMailThatMeetsRelayingDeniedOpensThatWindowBeforeItsOwnNotice)
{
    // The window's own text has a capital D, but the words looked for in the replies have a small
    // one, as the last case shows.
    const QString relay = QStringLiteral(
        "Mail server responded: Relaying Denied - Your message was most likely not sent.");
    const QString refused = QStringLiteral("The test alert notification could not be sent: ");
    // The windows are listed in the order they must open. A refused recipient gives the relaying
    // window and then the failure notice, which quotes the reply without its line end. When the
    // recipient is taken, the usual test notice comes second.
    const struct
    {
        const char *name;
        QByteArray rcptReply;
        QByteArray mailReply;
        QStringList windows;
    } cases[] = {
        {"refused",
         "550 5.7.1 Relaying denied\r\n",
         "250 ok\r\n",
         {relay, refused + QStringLiteral("550 5.7.1 Relaying denied")}},
        // The words open their window whatever the reply; the mail itself went out.
        {"taken all the same",
         "250 ok, Relaying denied to others\r\n",
         "250 ok\r\n",
         {relay, kTestNotice}},
        // Two replies are two reads of the server's data, and each opens a window.
        {"said in two replies",
         "550 5.7.1 Relaying denied\r\n",
         "250 ok, but Relaying denied\r\n",
         {relay, relay, refused + QStringLiteral("550 5.7.1 Relaying denied")}},
        {"another letter case",
         "550 5.7.1 Relaying Denied\r\n",
         "250 ok\r\n",
         {refused + QStringLiteral("550 5.7.1 Relaying Denied")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.texts.clear();
        AcceptingSmtpServer server(c.rcptReply, c.mailReply);
        PreferencesWindow *window = load();
        box(window, PrefsIds::smtpServerBox)->setText(server.address());
        box(window, PrefsIds::fromAddressBox)->setText(QStringLiteral("me@example.org"));
        box(window, PrefsIds::testRecipientBox)->setText(QStringLiteral("you@example.com"));
        press(window, PrefsIds::testMailButton);

        // Waiting for the first alert would be too early, since a case may open up to three
        // windows. This relies on the mailer being busy as soon as the press returns; otherwise
        // the wait would end before anything was sent.
        ASSERT_TRUE(testutil::waitUntil([&] { return !mailer.isBusy(); }));
        EXPECT_EQ(alerts.texts, c.windows);
        EXPECT_TRUE(boxes.boxes().isEmpty());
    }
}

TEST_F(PrefsHarness, TheServerDialogsValuesAreSavedWithSaveAndThePasswordGoesToTheKeyring)
{
    setSavedSettings();
    PreferencesWindow *window = load();
    press(window, PrefsIds::mailServerButton);
    // Found as a child of the window right after the press, so the dialog is opened without
    // blocking the caller.
    auto *dialog = window->findChild<QDialog *>(QString::fromLatin1(PrefsIds::mailServerDialog));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto *security = dialog->findChild<QComboBox *>(QString::fromLatin1(PrefsIds::securityChoice));
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->currentIndex(), 0); // from the port
    security->setCurrentIndex(2);           // STARTTLS
    box(dialog, PrefsIds::userNameBox)->setText(QStringLiteral("me@example.com"));
    QLineEdit *password = box(dialog, PrefsIds::passwordBox);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setFocus();
    // Key events make a QLineEdit emit textEdited as well as textChanged, as real typing does;
    // setText emits only the latter.
    QTest::keyClicks(password, QStringLiteral("s3cret"));
    // Accepting hands the values back to the window, which holds them until Save.
    dialog->accept();

    // Nothing is saved before Save.
    EXPECT_TRUE(settings.settings().userName.isEmpty());
    EXPECT_TRUE(secrets.passwords.isEmpty());
    // The port belongs to the server setting but not to the keyring entry: the password is filed
    // under user, "@" and host, without ":587".
    box(window, PrefsIds::smtpServerBox)->setText(QStringLiteral("smtp.example.com:587"));
    press(window, PrefsIds::saveButton);
    EXPECT_EQ(settings.settings().security, MailServer::Security::StartTls);
    EXPECT_EQ(settings.settings().userName, QStringLiteral("me@example.com"));
    // The password is stored asynchronously and may arrive after the press has returned, unlike
    // the settings checked just above.
    ASSERT_TRUE(testutil::waitUntil([&] { return !secrets.passwords.isEmpty(); }));
    EXPECT_EQ(secrets.passwords.value(QStringLiteral("me@example.com@smtp.example.com")),
              QStringLiteral("s3cret"));
    const QByteArray file = testutil::readAll(paths.prefsPath);
    // Options that differ from their defaults follow the first three lines as name=value, security
    // before user. The untouched notifications box adds no line after them.
    EXPECT_TRUE(file.endsWith("\r\nsecurity=starttls\r\nuser=me@example.com\r\n"))
        << file.toStdString();
    EXPECT_FALSE(file.contains("s3cret"));
    EXPECT_TRUE(boxes.boxes().isEmpty());
}

TEST_F(PrefsHarness, APasswordTheKeyringRefusesIsSaidAndKeptForTheSession)
{
    setSavedSettings();
    secrets.failReason = QStringLiteral("No keyring is available");
    // Wraps the refusing store, so a password that store rejects still has somewhere to stay while
    // this object lives.
    SessionSecretStore session(secrets);
    // A second controller on the same paths, so its load() reads the file that setSavedSettings
    // wrote.
    SettingsController sessionSettings(paths, recorder, runAtStartupProxy, mailer, alerts, session);
    ASSERT_EQ(sessionSettings.load().state, SettingsFile::ReadResult::State::Accepted);
    Settings s = sessionSettings.settings();
    s.userName = QStringLiteral("me");
    // Empty until the callback runs, which tells no answer yet apart from a failed one. The
    // callback writes to it by reference, so the wait below has to come before the end of the
    // test.
    std::optional<Outcome<SecretStore::Saved>> kept;
    sessionSettings.savePassword(s, QStringLiteral("s3cret"),
                                 [&](const Outcome<SecretStore::Saved> &k) { kept = k; });
    ASSERT_TRUE(testutil::waitUntil([&] { return kept.has_value(); }));
    // A refusal by the keyring still counts as success here, because the password was kept. The
    // caller learns of it through the notice, which carries the keyring's own reason.
    ASSERT_TRUE(kept->ok());
    EXPECT_TRUE(kept->value().keptForSessionOnly());
    EXPECT_TRUE(
        kept->value().sessionOnlyNotice.contains(QStringLiteral("No keyring is available")));
}

TEST_F(PrefsHarness, TheNotificationsBoxDefaultsToWhatTheDesktopOffersAndIsSavedOnceChanged)
{
    setSavedSettings();
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        // Must be set before load(), which is when the box takes its default.
        notificationsAvailable = available;
        PreferencesWindow *window = load();
        auto *notify = control<QCheckBox>(window, PrefsIds::notificationsBox);
        EXPECT_EQ(notify->isChecked(), available);
        // Saved without a change: the default stays a default.
        press(window, PrefsIds::saveButton);
        // No value means follow the desktop. Storing the state of the box instead would freeze the
        // default on the first save.
        EXPECT_FALSE(settings.settings().notifications.has_value());
        // Destroys the window that the save has just unloaded, before the next pass loads another.
        runDeferredDeletes();
    }
    // The desktop's service answering only after the window loaded changes nothing of it.
    notificationsAvailable = false;
    PreferencesWindow *late = load();
    notificationsAvailable = true;
    // The box was loaded unchecked and the desktop now offers the service. Save has to compare the
    // box with what it showed at load; compared with the present offer, the untouched box would be
    // stored as a choice of off.
    press(late, PrefsIds::saveButton);
    EXPECT_FALSE(settings.settings().notifications.has_value());
    runDeferredDeletes();

    notificationsAvailable = false;
    PreferencesWindow *window = load();
    control<QCheckBox>(window, PrefsIds::notificationsBox)->setChecked(true);
    press(window, PrefsIds::saveButton);
    // Checked now, unchecked at load: a real change, so an explicit true is stored and the file
    // gains its line.
    EXPECT_EQ(settings.settings().notifications, std::optional<bool>(true));
    EXPECT_TRUE(testutil::readAll(paths.prefsPath).endsWith("\r\nnotifications=on\r\n"));
}
