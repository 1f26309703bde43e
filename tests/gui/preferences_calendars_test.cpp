/*
 * Tests the list of further calendars in the Preferences window and the dialog that adds to it.
 * The harness supplies fake message boxes, file dialogs and secrets, and the fixture plays the
 * program's hooks. A calendar goes from the dialog to a row of the list, and with Save to a line
 * of the settings file, its password going to the secret store instead. Tests that use the hooks
 * hand them to the settings controller before the window is loaded, and again after changing one.
 */
#include "gui/calendar_dialog.h"
#include "tests/gui/prefs_harness.h"
#include "tests/support/settings_printers.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The calendar file, the mail server and the sender's address, which come before the calendar
// lines in the settings file. Expected file contents are built on it, so its CRLF endings matter.
const QByteArray kThreeLines = "/home/me/cal/home.ics\r\nmail.example.com\r\nme@example.com\r\n";
// The same words are expected in two places: in the dialog's label after Find and in a warning box
// after OK.
const QString kPlainHttpSignIn = "A password is sent only over an encrypted connection: use the "
                                 "calendar's https:// address to sign in.";

// The Preferences window's further calendars, with the program's hooks played by the test.
class PrefsCalendars : public PrefsHarness
{
protected:
    // The hooks record what they are asked, so a test can tell both what was sent and that nothing
    // was.
    PrefsCalendars()
    {
        hooks.check = [this](const CalendarSetting &calendar,
                             const std::optional<QString> &password,
                             CalendarHooks::CheckDone done) {
            // Recorded as "source|password". With no password handed over, the entry ends in
            // "(kept)", as in "/home/me/b.ics|(kept)".
            checked << calendar.source + "|" + password.value_or("(kept)");
            checkedTrust << calendar.trustedCertificate;
            // The answer is held back until the test calls it, so the row can be seen while the
            // check is under way. A later check replaces the callback held here.
            checkDone = std::move(done);
        };
        // Unlike check, this answers before it returns, so the found calendars can be looked at
        // right after the button is pressed. The certificate argument is left unnamed because this
        // version does not use it.
        hooks.discover = [this](const QString &server, const QString &user, const QString &password,
                                const QString &, CalendarHooks::DiscoverDone done) {
            discovered << server + "|" + user + "|" + password;
            done(Outcome<QList<DiscoveredCalendar>>::success(
                     {{"https://dav.example.test/alice/work/", "Work"},
                      {"https://dav.example.test/alice/home/", "Home"}}),
                 QString());
        };
        // The state depends on the address alone: an https one is refused, while a path or a
        // webcal address counts as read.
        hooks.stateOf = [](const CalendarSetting &calendar) {
            return calendar.source.startsWith("https") ? QString("sign-in refused")
                                                       : QString("read, 12 alarms");
        };
    }

    // Writes the three fixed lines plus the given ones and loads them, so the controller holds the
    // calendars before a window is opened. A failed assertion ends this function but not the test
    // that called it.
    void saveFile(const QByteArray &calendarLines)
    {
        ASSERT_TRUE(testutil::writeAll(paths.prefsPath, kThreeLines + calendarLines));
        ASSERT_EQ(settings.load().state, SettingsFile::ReadResult::State::Accepted);
    }

    static QTreeWidget *list(QWidget *window)
    {
        return control<QTreeWidget>(window, PrefsIds::calendarsList);
    }
    // Each row as "name | kind | state".
    static QStringList rows(QWidget *window)
    {
        // Rows are given in list order, so a comparison also covers the order and the number of
        // calendars.
        QStringList out;
        QTreeWidget *l = list(window);
        for (int i = 0; i < l->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = l->topLevelItem(i);
            out << row->text(0) + " | " + row->text(1) + " | " + row->text(2);
        }
        return out;
    }
    // Lets the counters' timer tick once, soon.
    static bool refreshed(QWidget *window, const std::function<bool()> &until)
    {
        // The shorter interval brings the next tick within milliseconds instead of after the usual
        // wait. The condition must not hold beforehand, or the wait would end without a refresh
        // having taken place.
        control<QTimer>(window, PrefsIds::counterRefreshTimer)->setInterval(5);
        return testutil::waitUntil(until);
    }
    static void select(QWidget *window, int row)
    {
        // Makes the row current, which is what Remove and Check act on and what enables them.
        list(window)->setCurrentItem(list(window)->topLevelItem(row));
    }
    // Presses Add and returns the dialog that appears as the window's child. ASSERT cannot be used
    // in a function that returns a value, so callers check for null themselves before going on.
    CalendarDialog *openDialog(QWidget *window)
    {
        press(window, PrefsIds::addCalendarButton);
        auto *dialog = window->findChild<CalendarDialog *>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    static void pressOk(CalendarDialog *dialog)
    {
        // Goes through the real button, so the dialog's own checks run and may keep it open.
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }
    // Takes a QPointer because the dialog may be deleted while this runs; the pointer then turns
    // null instead of dangling. Callers that touch the dialog after OK hold it in a QPointer for
    // the same reason.
    static bool dialogGone(QPointer<CalendarDialog> dialog)
    {
        // Carries out pending deleteLater calls first. A dialog that is closed but not yet deleted
        // also counts as gone.
        runDeferredDeletes();
        return dialog.isNull() || !dialog->isVisible();
    }

    CalendarHooks hooks;
    QStringList checked;
    // The trusted fingerprint that went with each check, in step with the entries of checked.
    QStringList checkedTrust;
    // The answer to the latest check, called by the test as the reason or state to show and the
    // fingerprint of a certificate to offer.
    CalendarHooks::CheckDone checkDone;
    QStringList discovered;
};

// One calendar of each kind, to tie the kind in the second column to the form of the source.
TEST_F(PrefsCalendars, TheListShowsEachCalendarItsKindAndItsState)
{
    settings.setCalendarHooks(hooks);
    // A real folder, kept until the end of the test since leaving the scope deletes it from the
    // disk.
    QTemporaryDir folderDir;
    saveFile("calendar=source=/home/me/work.ics\r\n"
             "calendar=source="
             + folderDir.path().toUtf8()
             + ";alarms=none\r\n"
               "calendar=source=webcal://example.test/holidays.ics\r\n"
               "calendar=source=https://dav.example.test/;user=alice;collections="
               "https://dav.example.test/alice/work/,https://dav.example.test/alice/home/\r\n");
    PreferencesWindow *window = load();
    EXPECT_EQ(control<QGroupBox>(window, PrefsIds::calendarsFrame)->title(), "Further calendars");
    EXPECT_EQ(list(window)->headerItem()->text(0), "Calendar");
    EXPECT_EQ(list(window)->headerItem()->text(1), "Kind");
    EXPECT_EQ(list(window)->headerItem()->text(2), "State");
    // Two addresses in collections add "(2 calendars)" to the name. The last row is the one source
    // beginning with https, so it alone gets the refused state.
    EXPECT_EQ(rows(window),
              (QStringList{"/home/me/work.ics | file | read, 12 alarms",
                           folderDir.path() + " | folder | read, 12 alarms",
                           "webcal://example.test/holidays.ics | subscription | read, 12 alarms",
                           "https://dav.example.test/ (2 calendars) | CalDAV | sign-in refused"}));
    // Nothing chosen, nothing to remove or check.
    EXPECT_FALSE(control<QPushButton>(window, PrefsIds::removeCalendarButton)->isEnabled());
    EXPECT_FALSE(control<QPushButton>(window, PrefsIds::checkCalendarButton)->isEnabled());
    select(window, 1);
    EXPECT_TRUE(control<QPushButton>(window, PrefsIds::removeCalendarButton)->isEnabled());
    EXPECT_TRUE(control<QPushButton>(window, PrefsIds::checkCalendarButton)->isEnabled());

    // The states follow the running program's as the counters are refreshed.
    hooks.stateOf = [](const CalendarSetting &) { return QString("not read yet"); };
    // Handed over again so that the next tick asks the new stateOf. The window stays open: the
    // rows have to change in place.
    settings.setCalendarHooks(hooks);
    EXPECT_TRUE(
        refreshed(window, [window] { return rows(window).at(0).endsWith("| not read yet"); }));
}

// Follows a calendar file from the dialog through the list to the settings file, checking that
// each stage changes nothing in the next one too early.
TEST_F(PrefsCalendars, AFileAddedThroughTheDialogIsARowAndSaveWritesIt)
{
    settings.setCalendarHooks(hooks);
    setSavedSettings();
    PreferencesWindow *window = load();
    QPointer<CalendarDialog> dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // For a file there is no sign-in.
    box(dialog, PrefsIds::calendarSourceBox)->setText("/home/me/cal/work.ics");
    EXPECT_EQ(control<QLabel>(dialog, PrefsIds::calendarKindLabel)->text(), "A calendar file.");
    // isVisibleTo asks whether the box would show with the dialog, so it reports the dialog's own
    // choice to hide it.
    EXPECT_FALSE(box(dialog, PrefsIds::calendarPasswordBox)->isVisibleTo(dialog));
    EXPECT_TRUE(control<QCheckBox>(dialog, PrefsIds::calendarSendMailBox)->isChecked());
    EXPECT_TRUE(control<QRadioButton>(dialog, PrefsIds::ownAlarmsChoice)->isChecked());
    control<QRadioButton>(dialog, PrefsIds::noAlarmsChoice)->click();
    pressOk(dialog);
    EXPECT_TRUE(dialogGone(dialog));
    // The hook would answer "read, 12 alarms" for this path, but an unsaved calendar is not yet
    // the program's, so the row says so instead.
    EXPECT_EQ(rows(window), QStringList{"/home/me/cal/work.ics | file | read once saved"});
    // Not saved until Save.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              "/home/me/cal/home.ics\r\nmail.example.com\r\nme@example.com\r\n");

    // From here the row becomes a line: alarms=none comes from the choice clicked above, mail=on
    // from the box that was ticked to begin with.
    press(window, PrefsIds::saveButton);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              "/home/me/cal/home.ics\r\nmail.example.com\r\nme@example.com\r\n"
              "calendar=source=/home/me/cal/work.ics;alarms=none;mail=on\r\n");
    // One Save announces itself once, whatever number of calendars it wrote.
    EXPECT_EQ(savedCalls, 1);
}

TEST_F(PrefsCalendars, ACalDavServersCalendarsAreFoundChosenAndSavedWithThePasswordInTheKeyring)
{
    settings.setCalendarHooks(hooks);
    setSavedSettings();
    PreferencesWindow *window = load();
    CalendarDialog *dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    // The capitals are deliberate: the address is shown and saved as typed, while the name in the
    // keyring has the host in lower case.
    box(dialog, PrefsIds::calendarSourceBox)->setText("https://DAV.example.test/");
    EXPECT_TRUE(
        control<QLabel>(dialog, PrefsIds::calendarKindLabel)->text().startsWith("An address"));
    EXPECT_TRUE(box(dialog, PrefsIds::calendarPasswordBox)->isVisibleTo(dialog));
    EXPECT_EQ(box(dialog, PrefsIds::calendarPasswordBox)->echoMode(), QLineEdit::Password);
    box(dialog, PrefsIds::calendarUserBox)->setText("alice");
    // Holds ';', '=' and '%', characters with a meaning in a settings line or in its escapes, so a
    // password that strayed into one would show.
    box(dialog, PrefsIds::calendarPasswordBox)->setText("pa;ss=%");
    press(dialog, PrefsIds::findCalendarsButton);
    // The password reaches the hook exactly as typed, with nothing escaped.
    EXPECT_EQ(discovered, QStringList{"https://DAV.example.test/|alice|pa;ss=%"});
    auto *found = control<QListWidget>(dialog, PrefsIds::foundCalendarsList);
    ASSERT_EQ(found->count(), 2);
    EXPECT_TRUE(found->item(0)->text().startsWith("Work"));
    // Found calendars start ticked. Unticking the second leaves Work as the one address in the
    // saved collections.
    EXPECT_EQ(found->item(0)->checkState(), Qt::Checked);
    found->item(1)->setCheckState(Qt::Unchecked);
    control<QRadioButton>(dialog, PrefsIds::defaultAlarmChoice)->click();
    control<QSpinBox>(dialog, PrefsIds::defaultAlarmMinutesBox)->setValue(30);
    control<QCheckBox>(dialog, PrefsIds::calendarSendMailBox)->setChecked(false);
    pressOk(dialog);
    // With a single collection chosen the name carries no count.
    EXPECT_EQ(rows(window), QStringList{"https://DAV.example.test/ | CalDAV | read once saved"});

    // Checked before Save: with the password typed, the keyring has none yet.
    select(window, 0);
    press(window, PrefsIds::checkCalendarButton);
    // The typed password goes along with the check, where a calendar with nothing newly typed
    // would give "(kept)".
    EXPECT_EQ(checked, QStringList{"https://DAV.example.test/|pa;ss=%"});

    press(window, PrefsIds::saveButton);
    const QByteArray file = testutil::readAll(paths.prefsPath);
    EXPECT_EQ(file, kThreeLines
                        + "calendar=source=https://DAV.example.test/;user=alice;"
                          "collections=https://dav.example.test/alice/work/;alarms=default;"
                          "minutes=30;mail=off\r\n");
    // Looks for the password both as it is and with its ';' escaped as %3B.
    EXPECT_FALSE(file.contains("pa;ss") || file.contains("pa%3Bss"));
    // The keyring is written after Save has returned, so the write is waited for before its
    // contents are compared.
    ASSERT_TRUE(testutil::waitUntil([this] { return secrets.writes == 1; }));
    EXPECT_EQ(secrets.passwords,
              (QHash<QString, QString>{{"calendar:alice@dav.example.test", "pa;ss=%"}}));
    // The password must not appear in the log either.
    for (const QString &line : recorder.events)
        EXPECT_FALSE(line.contains("pa;ss")) << line.toStdString();
}

// Covers both ways a password could leave over plain http, finding calendars and accepting the
// dialog, and then the same address with no sign-in, which is allowed.
TEST_F(PrefsCalendars, SignInOverPlainHttpIsRefusedWithItsReason)
{
    settings.setCalendarHooks(hooks);
    setSavedSettings();
    PreferencesWindow *window = load();
    QPointer<CalendarDialog> dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    box(dialog, PrefsIds::calendarSourceBox)->setText("http://dav.example.test/");
    box(dialog, PrefsIds::calendarUserBox)->setText("alice");
    box(dialog, PrefsIds::calendarPasswordBox)->setText("secret");
    // Finding would send the password: the server is never asked.
    press(dialog, PrefsIds::findCalendarsButton);
    EXPECT_TRUE(discovered.isEmpty());
    EXPECT_EQ(control<QLabel>(dialog, PrefsIds::foundCalendarsLabel)->text(), kPlainHttpSignIn);
    pressOk(dialog);
    // Exactly one box, so Find gave its reason in the label alone and OK raised the warning.
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].icon, MessageBoxes::Icon::Warning);
    EXPECT_EQ(boxes.boxes()[0].text, kPlainHttpSignIn);
    // A refused OK leaves the dialog open with its fields, so the entry can be put right.
    EXPECT_FALSE(dialogGone(dialog));
    EXPECT_TRUE(rows(window).isEmpty());

    // The same address without a sign-in is a public subscription.
    box(dialog, PrefsIds::calendarUserBox)->clear();
    // With user and password both empty nothing secret would be sent, and the address is taken as
    // a subscription.
    box(dialog, PrefsIds::calendarPasswordBox)->clear();
    pressOk(dialog);
    EXPECT_TRUE(dialogGone(dialog));
    EXPECT_EQ(rows(window),
              QStringList{"http://dav.example.test/ | subscription | read once saved"});
    press(window, PrefsIds::saveButton);
    EXPECT_EQ(secrets.writes, 0);
}

TEST_F(PrefsCalendars, RemoveTakesTheRowAwayAndSaveItsLineAndItsPassword)
{
    settings.setCalendarHooks(hooks);
    saveFile("calendar=source=/home/me/work.ics\r\n"
             "calendar=source=https://dav.example.test/;user=alice\r\n");
    // Stored under the name made from the line's user and host, the one Save has to find again to
    // remove it.
    secrets.passwords.insert("calendar:alice@dav.example.test", "secret");
    PreferencesWindow *window = load();
    // The last row is removed, so the selection has to move up to the one that remains.
    select(window, 1);
    press(window, PrefsIds::removeCalendarButton);
    EXPECT_EQ(rows(window), QStringList{"/home/me/work.ics | file | read, 12 alarms"});
    // The row below takes the selection, or none is left to take it.
    EXPECT_TRUE(control<QPushButton>(window, PrefsIds::removeCalendarButton)->isEnabled());
    press(window, PrefsIds::saveButton);
    // The remaining line was read without options and is written back with its defaults spelled
    // out: alarms=own and mail=on.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              kThreeLines + "calendar=source=/home/me/work.ics;alarms=own;mail=on\r\n");
    // The removal from the keyring also finishes after Save, hence the wait.
    ASSERT_TRUE(testutil::waitUntil([this] { return secrets.removes == 1; }));
    EXPECT_TRUE(secrets.passwords.isEmpty());
}

// Removal in the window is provisional: Cancel has to leave both the file and the controller's
// settings as they were.
TEST_F(PrefsCalendars, CancelForgetsTheCalendarsAddedAndRemoved)
{
    settings.setCalendarHooks(hooks);
    saveFile("calendar=source=/home/me/work.ics\r\n");
    PreferencesWindow *window = load();
    select(window, 0);
    press(window, PrefsIds::removeCalendarButton);
    EXPECT_TRUE(rows(window).isEmpty());
    press(window, PrefsIds::cancelButton);
    // A new window is filled from the settings the controller still holds, not from the list just
    // abandoned.
    PreferencesWindow *reopened = load();
    EXPECT_EQ(rows(reopened), QStringList{"/home/me/work.ics | file | read, 12 alarms"});
    EXPECT_EQ(settings.settings().calendars.size(), 1);
}

TEST_F(PrefsCalendars, CheckShowsItsAnswerInTheRow)
{
    settings.setCalendarHooks(hooks);
    saveFile("calendar=source=/home/me/work.ics\r\ncalendar=source=/home/me/b.ics\r\n");
    PreferencesWindow *window = load();
    // The second row is checked, so an answer written to the wrong row would show in the first.
    select(window, 1);
    press(window, PrefsIds::checkCalendarButton);
    // No password was typed in this window, so none is handed over and the stored one is left to
    // apply.
    EXPECT_EQ(checked, QStringList{"/home/me/b.ics|(kept)"});
    EXPECT_EQ(rows(window).at(1), "/home/me/b.ics | file | checking...");
    // With no fingerprint in the second argument, the answer goes into the row and no question
    // follows.
    checkDone("cannot be read: no such file", QString());
    EXPECT_EQ(rows(window), (QStringList{"/home/me/work.ics | file | read, 12 alarms",
                                         "/home/me/b.ics | file | cannot be read: no such file"}));
    // The answer stays over the refreshed states.
    hooks.stateOf = [](const CalendarSetting &) { return QString("not read yet"); };
    settings.setCalendarHooks(hooks);
    // The first row's change proves that a refresh has passed. Without that, the unchanged second
    // row below would show nothing.
    ASSERT_TRUE(
        refreshed(window, [window] { return rows(window).at(0).endsWith("| not read yet"); }));
    EXPECT_EQ(rows(window).at(1), "/home/me/b.ics | file | cannot be read: no such file");

    // An answer that comes once the window is gone goes nowhere.
    press(window, PrefsIds::checkCalendarButton);
    press(window, PrefsIds::cancelButton);
    // The window has to be really deleted before the answer comes, since a merely hidden one could
    // still take it.
    runDeferredDeletes();
    checkDone("read, 2 alarms", QString());
}

// Runs the check three times: refused with the answer No, refused with the answer Yes, and then
// once more by itself with the trusted fingerprint.
TEST_F(PrefsCalendars, ACertificateThatDoesNotVerifyIsOfferedAndOnceTrustedCheckedAgain)
{
    settings.setCalendarHooks(hooks);
    saveFile("calendar=source=https://home.example.test/cal.ics;user=alice\r\n");
    PreferencesWindow *window = load();
    select(window, 0);
    press(window, PrefsIds::checkCalendarButton);
    const QString reason = "the certificate of home.example.test is not trusted: self-signed";
    // The second argument is the fingerprint of the certificate that was turned down. Having one
    // is what brings up the question.
    checkDone(reason, "ab12cd");
    // Section 2 is the third field, counted from 0, and all that follows it: the state column.
    EXPECT_EQ(rows(window).at(0).section(" | ", 2), reason);
    ASSERT_EQ(boxes.questions.size(), 1);
    EXPECT_EQ(boxes.questions.at(0),
              "The calendar server's certificate could not be verified:\r\n" + reason
                  + "\r\n\r\nTrust exactly this certificate for this server from now on? Its "
                    "SHA-256 fingerprint is\r\nab12cd\r\nCompare it with the one your calendar "
                    "provider or administrator gives. It is kept with the settings when you save "
                    "them.");
    // No: nothing changes, nothing is asked of the server again.
    boxes.answer(false);
    // One entry, with no fingerprint: answering No started no second check.
    EXPECT_EQ(checkedTrust, QStringList{""});
    press(window, PrefsIds::checkCalendarButton);
    checkDone(reason, "ab12cd");
    boxes.answer(true);
    // The second entry is empty as well, so No was not remembered as trust. The third comes from
    // the Yes, with no further press of the button.
    EXPECT_EQ(checkedTrust, (QStringList{"", "", "ab12cd"}));
    EXPECT_EQ(rows(window).at(0).section(" | ", 2), "checking...");
    checkDone("read, 4 alarms", QString());
    EXPECT_EQ(rows(window).at(0).section(" | ", 2), "read, 4 alarms");
    // Two questions in all, one for each refusal; the check that succeeded asked nothing.
    EXPECT_EQ(boxes.questions.size(), 2);
    press(window, PrefsIds::saveButton);
    // The fingerprint is written with the calendar's own line, so the trust belongs to that
    // calendar and lasts beyond this window.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              kThreeLines
                  + "calendar=source=https://home.example.test/cal.ics;user=alice;alarms=own;"
                    "mail=on;trust=ab12cd\r\n");
}

// The same offer of trust made from within the dialog, before the calendar has a row.
TEST_F(PrefsCalendars, FindOffersACertificateToTrustAndLooksAgainWithIt)
{
    QStringList trusts;
    // Replaces the fixture's hook with one that refuses until it is given the right fingerprint,
    // and notes the one sent with each attempt.
    hooks.discover = [this, &trusts](const QString &server, const QString &, const QString &,
                                     const QString &trusted, CalendarHooks::DiscoverDone done) {
        discovered << server;
        trusts << trusted;
        if (trusted != "ab12cd") {
            done(Outcome<QList<DiscoveredCalendar>>::failure("the certificate of "
                                                             "home.example.test is not trusted"),
                 "ab12cd");
            return;
        }
        done(Outcome<QList<DiscoveredCalendar>>::success(
                 {{"https://home.example.test/dav/alice/work/", "Work"}}),
             QString());
    };
    settings.setCalendarHooks(hooks);
    setSavedSettings();
    PreferencesWindow *window = load();
    QPointer<CalendarDialog> dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    box(dialog, PrefsIds::calendarSourceBox)->setText("https://home.example.test/dav/");
    box(dialog, PrefsIds::calendarUserBox)->setText("alice");
    press(dialog, PrefsIds::findCalendarsButton);
    // The reason is shown in the dialog's label as well as asked about, so it stays readable after
    // the question is answered.
    EXPECT_EQ(control<QLabel>(dialog, PrefsIds::foundCalendarsLabel)->text(),
              "the certificate of home.example.test is not trusted");
    ASSERT_EQ(boxes.questions.size(), 1);
    EXPECT_TRUE(boxes.questions.at(0).contains("fingerprint is\r\nab12cd\r\n"));
    // Yes starts the second search at once, and the hook answers within that call, so the results
    // can be checked on the next line.
    boxes.answer(true);
    // First with no fingerprint, then with the accepted one.
    EXPECT_EQ(trusts, (QStringList{"", "ab12cd"}));
    EXPECT_EQ(control<QListWidget>(dialog, PrefsIds::foundCalendarsList)->count(), 1);
    pressOk(dialog);
    EXPECT_TRUE(dialogGone(dialog));
    press(window, PrefsIds::saveButton);
    // The trust given while searching is saved with the calendar, next to the one collection that
    // was found and left ticked.
    EXPECT_EQ(testutil::readAll(paths.prefsPath),
              kThreeLines
                  + "calendar=source=https://home.example.test/dav/;user=alice;"
                    "collections=https://home.example.test/dav/alice/work/;alarms=own;mail=on;"
                    "trust=ab12cd\r\n");
}

// No hooks are set here, so state, check and find each have to fall back to a message of their own
// rather than call an empty function.
TEST_F(PrefsCalendars, WithoutTheProgramsHooksTheButtonsSayTheFeatureIsNotAvailable)
{
    saveFile("calendar=source=/home/me/work.ics\r\n");
    PreferencesWindow *window = load();
    EXPECT_EQ(rows(window),
              QStringList{"/home/me/work.ics | file | state not available in this version"});
    select(window, 0);
    press(window, PrefsIds::checkCalendarButton);
    // The answer takes the place of the state in the row, just as one from a real check would.
    EXPECT_EQ(
        rows(window),
        QStringList{
            "/home/me/work.ics | file | checking a calendar is not available in this version"});
    CalendarDialog *dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    box(dialog, PrefsIds::calendarSourceBox)->setText("https://dav.example.test/");
    press(dialog, PrefsIds::findCalendarsButton);
    EXPECT_EQ(control<QLabel>(dialog, PrefsIds::foundCalendarsLabel)->text(),
              "finding the calendars on a server is not available in this version");
    // With nothing found, the list stays hidden and the label alone carries the message.
    EXPECT_FALSE(control<QListWidget>(dialog, PrefsIds::foundCalendarsList)->isVisibleTo(dialog));
}

// Needs no hooks: browsing works through the file dialog alone, and the box changes when a choice
// is made.
TEST_F(PrefsCalendars, BrowseFillsInAFileOrAFolder)
{
    setSavedSettings();
    PreferencesWindow *window = load();
    CalendarDialog *dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    press(dialog, PrefsIds::browseCalendarFolderButton);
    ASSERT_EQ(fileDialog.requests.size(), 1);
    EXPECT_TRUE(fileDialog.requests[0].folder);
    // The calendar dialog is the owner, not the Preferences window beneath it, so the chooser
    // belongs to the dialog the user is working in.
    EXPECT_EQ(fileDialog.requests[0].owner, dialog);
    fileDialog.choose(tempDir.path());
    EXPECT_EQ(box(dialog, PrefsIds::calendarSourceBox)->text(), tempDir.path());
    // The kind follows the text at once, whether it was typed or filled in by Browse.
    EXPECT_TRUE(
        control<QLabel>(dialog, PrefsIds::calendarKindLabel)->text().startsWith("A folder"));
    press(dialog, PrefsIds::browseCalendarFileButton);
    ASSERT_EQ(fileDialog.requests.size(), 2);
    EXPECT_FALSE(fileDialog.requests[1].folder);
    EXPECT_EQ(fileDialog.requests[1].filter, "ICS Files (*.ics)");
    // Cancel gives no path, and the folder chosen before must stay in the box.
    fileDialog.cancel();
    EXPECT_EQ(box(dialog, PrefsIds::calendarSourceBox)->text(), tempDir.path());
    // The fake answers the same request again, with no second press of the button, to show that a
    // path does replace the earlier text.
    fileDialog.choose("/home/me/x.ics");
    EXPECT_EQ(box(dialog, PrefsIds::calendarSourceBox)->text(), "/home/me/x.ics");
    // The Preferences window's own Browse is not touched by it.
    EXPECT_EQ(settings.lastBrowsedFile(), QString());
}

} // namespace
