// Takes the pictures of the Preferences window and the Server... dialog that README shows, as
// the user sees them: the window with further calendars, the dialog with a mail provider's
// sign-in (Microsoft, signed in) and with the password. Not a test; run it on a display
// like the user's (Xvfb with the xcb platform gives the pictures in docs/):
//   xvfb-run -a -s '-screen 0 1280x1024x24' build-test/tests/gui/docs_screenshots docs
#include "gui/mail_server_dialog.h"
#include "gui/preferences_window.h"
#include "gui/prefs_ids.h"
#include "notify/smtp_mailer.h"
#include "settings/settings_controller.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/fakes/fake_file_dialog.h"
#include "tests/support/fakes/fake_message_boxes.h"
#include "tests/support/fakes/fake_run_at_startup.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Shows the dialog with these values, waits until it has said whether the sign-in is kept,
// and saves what it shows; false, saying why, when it could not.
// Saves what widget shows once it is mapped and painted; false, saying why, when it could not.
bool save(QWidget &widget, bool settled, const QString &path)
{
    QTest::qWait(300); // let it paint once mapped
    if (!settled || !widget.grab().save(path)) {
        std::fprintf(stderr, "docs_screenshots: %s was not written\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The Preferences window as a user with a calendar file and two further calendars (a
// subscription and a CalDAV calendar, as the running program holds them) sees it.
bool takePreferences(const ProgramPaths &paths, SettingsController &controller, const QString &path)
{
    testutil::writeAll(
        paths.prefsPath,
        "/home/alice/calendar.ics\r\nsmtp.example.com:587\r\nalice@example.com\r\n"
        "calendar=source=https://calendar.example.org/holidays.ics;alarms=default;minutes=60\r\n"
        "calendar=source=https://dav.example.com/;user=alice;"
        "collections=https://dav.example.com/alice/work/\r\n");
    if (controller.load().state != SettingsFile::ReadResult::State::Accepted) {
        std::fprintf(stderr, "docs_screenshots: the settings were not accepted\n");
        return false;
    }
    controller.setCalendarHooks({{}, {}, [](const CalendarSetting &calendar) {
                                     return calendar.source.endsWith(QLatin1String(".ics"))
                                                ? QStringLiteral("read, 14 alarms")
                                                : QStringLiteral("read, 37 alarms");
                                 }});
    FakeMessageBoxes boxes;
    FakeFileDialog files;
    PreferencesWindow window(PreferencesContext{controller, boxes, files,
                                                [] {
                                                    return PreferencesCounters{12, 300};
                                                },
                                                [] {}, [] { return true; }});
    const Settings &saved = controller.settings();
    window.setCalendarFileBox(saved.calendarFile);
    window.setSmtpServerBox(saved.smtpServer);
    window.setFromAddressBox(saved.fromAddress);
    window.takeSettingsRead(saved);
    window.show();
    return save(window, testutil::waitUntil([&] { return window.isVisible(); }, 10000), path);
}

bool take(SettingsController &controller, const Settings &settings, const QString &path)
{
    MailServerDialog dialog;
    dialog.setSignIn(&controller, [](const QUrl &) { return false; });
    dialog.setValues(settings, std::nullopt);
    dialog.show();
    auto *state = dialog.findChild<QLabel *>(QString::fromLatin1(PrefsIds::signInStateLabel));
    const bool settled = testutil::waitUntil(
        [&] { return dialog.isVisible() && state && !state->text().isEmpty(); }, 10000);
    return save(dialog, settled, path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: docs_screenshots FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir folder;
    const ProgramPaths paths = ProgramPaths::forFolder(folder.path());
    RecordingLog log;
    FakeClock clock;
    FakeRunAtStartup runAtStartup;
    FakeAlertOpener alerts;
    FakeSecretStore secrets;
    SmtpMailer mailer(log, clock);
    SettingsController controller(paths, log, runAtStartup, mailer, alerts, secrets);

    Settings password("/home/alice/calendar.ics", "smtp.example.com:587", "alice@example.com");
    password.userName = QStringLiteral("alice@example.com");
    Settings microsoft("/home/alice/calendar.ics", "smtp.office365.com:587",
                       "alice@contoso.example");
    microsoft.security = MailServer::Security::StartTls;
    microsoft.userName = QStringLiteral("alice@contoso.example");
    microsoft.oauth = {QStringLiteral("microsoft"),
                       QStringLiteral("3f2b8c1e-7d4a-4e59-9a06-5c1d2e8f7b40"),
                       {},
                       {},
                       {}};
    secrets.passwords.insert(SettingsController::oauthAccount(microsoft),
                             QStringLiteral("a refresh token"));

    const bool ok =
        takePreferences(paths, controller, out.filePath(QStringLiteral("preferences-window.png")))
        && take(controller, password, out.filePath(QStringLiteral("mail-server-dialog.png")))
        && take(controller, microsoft,
                out.filePath(QStringLiteral("mail-server-dialog-oauth.png")));
    return ok ? 0 : 1;
}
