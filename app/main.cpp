/*
 * Answers the information options, then sets up the Qt application, the folders and the
 * single-instance lock, and last the services and the Program that uses them. A failure at the
 * folders or the lock shows a message and ends with exit code 1. The lock is taken before the
 * Program exists, so a second copy never starts one. From then on the event loop has control, and
 * three signals for the end of a session lead to Program::endSession.
 */
#include "app/program.h"

#include "platform/clock.h"
#include "notify/qt_alert_opener.h"
#include "platform/qt_file_dialog.h"
#include "platform/qt_message_boxes.h"
#include "app/session_end.h"
#include "app/single_instance.h"
#include "platform/system_run_at_startup.h"
#include "app/tray_icon.h"

#include <QApplication>
#include <QSessionManager>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char *kHelp =
    "Usage: brindlecap [--help] [--version]\n"
    "\n"
    "Brindlecap lives in the notification area and turns the alarms of your calendar file\n"
    "into alert windows and e-mail. It takes no arguments of its own: the calendar file,\n"
    "the SMTP server and the sender are set in its Preferences window.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Qt's own options (-platform, -display, ...) are accepted as well.\n"
    "To see which alarms it will fire: brindlecap-alarms CALENDAR.ics\n";

// --help and --version are answered before the application object exists, so that they
// work without a display and never meet the lock of a running copy. The exit code, when one
// of them was given.
std::optional<int> answerInfoOption(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const char *text = nullptr;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            text = kHelp;
        else if (std::strcmp(argv[i], "--version") == 0)
            text = "brindlecap " BRINDLECAP_VERSION "\n";
        // Text may still sit in the buffer after fputs, so the flush is checked too: a full disk
        // gives exit code 1.
        if (text)
            return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerInfoOption(argc, argv))
        return *answered;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlecap"));
    // Otherwise closing the last open window would end a program that lives on in the notification
    // area.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayIcon::programIcon());

    QtMessageBoxes boxes;
    const ProgramPaths paths =
        ProgramPaths::locate(QApplication::applicationDirPath(), ProgramPaths::installedBinFolder(),
                             ProgramPaths::Environment::current());
    if (const Outcome<void> made = paths.makeFolders(); !made) {
        boxes.show(MessageBoxes::Icon::Warning, made.reason(), [] { QApplication::exit(1); });
        return app.exec();
    }

    SingleInstance instance(paths.lockFolder);
    if (!instance.acquire()) {
        boxes.show(MessageBoxes::Icon::Information,
                   QStringLiteral("Brindlecap is already running."), [] { QApplication::exit(1); });
        return app.exec();
    }

    // Locals are destroyed in reverse order, so the services declared here outlive the program
    // object that uses them.
    SystemClock clock;
    const auto runAtStartup = createSystemRunAtStartup();
    QtFileDialog fileDialog;
    QtAlertOpener alerts;
    Program program(paths, ProgramServices{clock, boxes, *runAtStartup, fileDialog, alerts},
                    [] { QApplication::exit(0); });

    SessionEnd sessionEnd;
    // One ending can raise more than one of these signals, and exit(0) itself brings aboutToQuit.
    // endSession returns at once when the program has already ended, so repeats do nothing.
    QObject::connect(&sessionEnd, &SessionEnd::requested, &program, &Program::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &program,
                     [&program](QSessionManager &) { program.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &program, &Program::endSession);

    program.startUp();
    return app.exec();
}
