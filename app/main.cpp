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

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlecap"));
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

    SystemClock clock;
    const auto runAtStartup = createSystemRunAtStartup();
    QtFileDialog fileDialog;
    QtAlertOpener alerts;
    Program program(paths, ProgramServices{clock, boxes, *runAtStartup, fileDialog, alerts},
                    [] { QApplication::exit(0); });

    SessionEnd sessionEnd;
    QObject::connect(&sessionEnd, &SessionEnd::requested, &program, &Program::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &program,
                     [&program](QSessionManager &) { program.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &program, &Program::endSession);

    program.startUp();
    return app.exec();
}
