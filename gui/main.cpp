#include "app/activity_log.h"
#include "app/instance_channel.h"
#include "app/mail_commands.h"
#include "app/session_end.h"
#include "app/single_instance.h"
#include "gui/program.h"
#include "gui/program_channel.h"
#include "gui/qt_alert_opener.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_message_boxes.h"
#include "gui/tray_icon.h"
#include "notify/smtp_mailer.h"
#include "platform/clock.h"
#include "platform/session_secret_store.h"
#include "platform/system_run_at_startup.h"
#include "platform/time/system_time_watcher.h"
#ifdef BRINDLECAP_DESKTOP_NOTIFICATIONS
#include "platform/xdg/desktop_notifier.h"
#endif
#ifdef Q_OS_WIN
#include "gui/tray_notification_sink.h"
#include "platform/win/win_credential_secret_store.h"
#else
#include "platform/xdg/keychain_secret_store.h"
#endif

#include <QApplication>
#include <QFile>
#include <QSessionManager>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// There is no QtKeychain for the Windows build: its keyring is the Credential Manager.
using SystemKeyring = WinCredentialSecretStore;
#else
using SystemKeyring = KeychainSecretStore;
#endif

constexpr const char *kHelp =
    "Usage: brindlecap [--help] [--version]\n"
    "       brindlecap [--preferences | --reload | --quit]\n"
    "       brindlecap --send-test-mail ADDRESS\n"
    "       brindlecap --set-smtp-password < password-file\n"
    "       brindlecap --sign-in [--sign-in-port PORT]\n"
    "\n"
    "Brindlecap lives in the notification area and turns the alarms of your calendar file\n"
    "into alert windows and e-mail. The calendar file, the SMTP server and the sender are\n"
    "set in its Preferences window.\n"
    "\n"
    "  -h, --help               print this help and exit\n"
    "  --version                print the version and exit\n"
    "  --send-test-mail ADDRESS send the test mail to ADDRESS with the saved settings,\n"
    "                           print the result, exit 0 when it was sent, else 1\n"
    "  --set-smtp-password      read the mail server's password from standard input and\n"
    "                           keep it in the system keyring for the saved server and user\n"
    "  --sign-in                sign in to the saved server's OAuth2 provider: prints the\n"
    "                           address to open in a browser and waits for its answer\n"
    "  --sign-in-port PORT      take the browser's answer at http://127.0.0.1:PORT/ (to be\n"
    "                           forwarded over ssh); without it a free port is chosen\n"
    "They work while Brindlecap runs, and need no display.\n"
    "\n"
    "  --preferences            open the running Brindlecap's Preferences window; with none\n"
    "                           running, start Brindlecap with its Preferences open\n"
    "  --reload                 make the running Brindlecap reload its calendar\n"
    "  --quit                   close the running Brindlecap\n"
    "These do what the tray icon's menu does, for desktops that show no tray icon. They exit\n"
    "0 when the running Brindlecap took the request, else 1 with the reason. Started again\n"
    "while it runs without a tray icon, Brindlecap opens the running one's Preferences.\n"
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
        if (text)
            return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

// One line from standard input, not echoed when it is a terminal.
QString readPassword()
{
#ifdef Q_OS_UNIX
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    std::string line;
    std::getline(std::cin, line);
#ifdef Q_OS_UNIX
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
#endif
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// For the end-to-end tests, which cannot watch a window that a killed run took with it: with
// BRINDLECAP_ALERT_TRACE set, each alert window's text is appended to that file, one line
// each, as the window opens.
class TracedAlertOpener final : public AlertOpener
{
public:
    TracedAlertOpener(AlertOpener &windows, QString tracePath)
        : m_windows(windows), m_tracePath(std::move(tracePath))
    {
    }
    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override
    {
        m_windows.openAlert(request);
        QFile trace(m_tracePath);
        if (trace.open(QIODevice::WriteOnly | QIODevice::Append))
            trace.write(QString(request.text).replace(u'\n', u' ').toUtf8() + '\n');
    }

private:
    AlertOpener &m_windows;
    QString m_tracePath;
};

ProgramPaths programPaths(const QString &exeFolder)
{
    return ProgramPaths::locateCurrent(exeFolder);
}

// The mail commands, when one was given: they run without a display or the lock.
std::optional<int> runMailCommand(int argc, char *argv[])
{
    bool sendTest = false;
    bool setPassword = false;
    bool signIn = false;
    quint16 signInPort = 0;
    QString recipient;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--send-test-mail") == 0) {
            sendTest = true;
            if (i + 1 < argc)
                recipient = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--set-smtp-password") == 0) {
            setPassword = true;
        } else if (std::strcmp(argv[i], "--sign-in") == 0) {
            signIn = true;
        } else if (std::strcmp(argv[i], "--sign-in-port") == 0) {
            signIn = true;
            bool ok = false;
            const uint port = i + 1 < argc ? QByteArray(argv[++i]).toUInt(&ok) : 0;
            if (!ok || port == 0 || port > 65535) {
                std::fputs("brindlecap: --sign-in-port needs a port number (1-65535)\n", stderr);
                return 2;
            }
            signInPort = quint16(port);
        }
    }
    if (!sendTest && !setPassword && !signIn)
        return std::nullopt;
    if (sendTest && recipient.isEmpty()) {
        std::fputs("brindlecap: --send-test-mail needs the address to send to\n", stderr);
        return 2;
    }

    QCoreApplication app(argc, argv);
    const ProgramPaths paths = programPaths(QCoreApplication::applicationDirPath());
    QTextStream out(stdout);
    SystemKeyring keyring;
    int code = 1;
    bool finished = false;
    const auto finish = [&code, &finished](int result) {
        code = result;
        finished = true;
        QCoreApplication::exit(result);
    };
    SystemClock clock;
    ActivityLog log(clock, paths.logPath);
    SmtpMailer mailer(log, clock);
    if (sendTest) {
        if (const Outcome<void> made = paths.makeFolders(); !made) {
            out << made.reason() << Qt::endl;
            return 1;
        }
        MailCommands::sendTestMail(paths, mailer, keyring, recipient, out, finish);
    } else if (signIn) {
        // Time enough to sign in, also with a second factor.
        MailCommands::signIn(paths, mailer, keyring, signInPort, 10 * 60 * 1000, out, finish);
    } else {
        MailCommands::setSmtpPassword(paths, keyring, readPassword(), out, finish);
    }
    // A command that could not start has finished already; the others end the loop.
    if (!finished)
        app.exec();
    return code;
}

// How long a start waits for the running copy's answer: it answers at once, unless its
// machine is very busy.
constexpr int kAnswerWaitMs = 5000;

QString channelName(const ProgramPaths &paths)
{
    return InstanceChannel::nameFor(paths.lockFolder);
}

// Whether the request option was given.
bool hasOption(int argc, char *argv[], const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

// Sends a request the user gave on the command line; 0 when the running copy took it.
int sendRequest(const ProgramPaths &paths, InstanceChannel::Request request)
{
    const Outcome<InstanceChannel::Answer> answer =
        InstanceChannel::send(channelName(paths), request, kAnswerWaitMs);
    if (answer)
        return 0;
    std::fprintf(stderr, "brindlecap: %s\n", answer.reason().toLocal8Bit().constData());
    return 1;
}

// --reload and --quit, when one was given: they ask the running copy, and need no display.
std::optional<int> runRequestToRunningCopy(int argc, char *argv[])
{
    std::optional<InstanceChannel::Request> request;
    if (hasOption(argc, argv, "--reload"))
        request = InstanceChannel::Request::Reload;
    else if (hasOption(argc, argv, "--quit"))
        request = InstanceChannel::Request::Quit;
    if (!request)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    return sendRequest(programPaths(QCoreApplication::applicationDirPath()), *request);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerInfoOption(argc, argv))
        return *answered;
    if (const std::optional<int> ran = runMailCommand(argc, argv))
        return *ran;
    if (const std::optional<int> sent = runRequestToRunningCopy(argc, argv))
        return *sent;
    const bool preferencesAsked = hasOption(argc, argv, "--preferences");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindlecap"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayIcon::programIcon());

    QtMessageBoxes boxes;
    const ProgramPaths paths = programPaths(QApplication::applicationDirPath());
    if (const Outcome<void> made = paths.makeFolders(); !made) {
        boxes.show(MessageBoxes::Icon::Warning, made.reason(), [] { QApplication::exit(1); });
        return app.exec();
    }

    SingleInstance instance(paths.lockFolder);
    if (!instance.acquire()) {
        if (preferencesAsked)
            return sendRequest(paths, InstanceChannel::Request::Preferences);
        // Without a tray icon the running copy could not be reached at all: its Preferences
        // window opens instead of the message. A copy that does not answer gets the message.
        const Outcome<InstanceChannel::Answer> shown = InstanceChannel::send(
            channelName(paths), InstanceChannel::Request::Show, kAnswerWaitMs);
        if (shown && shown.value() == InstanceChannel::Answer::Done)
            return 0;
        boxes.show(MessageBoxes::Icon::Information,
                   QStringLiteral("Brindlecap is already running."), [] { QApplication::exit(1); });
        return app.exec();
    }

    SystemClock clock;
    const auto runAtStartup = createSystemRunAtStartup();
    QtFileDialog fileDialog;
    QtAlertOpener windows(clock);
    const QString tracePath = qEnvironmentVariable("BRINDLECAP_ALERT_TRACE");
    TracedAlertOpener traced(windows, tracePath);
    AlertOpener &alerts = tracePath.isEmpty() ? static_cast<AlertOpener &>(windows) : traced;
    SystemKeyring keyring;
    // Without a working keyring a password typed in Preferences still serves this run.
    SessionSecretStore secrets(keyring);
#ifdef BRINDLECAP_DESKTOP_NOTIFICATIONS
    DesktopNotifier notifier;
    NotificationSink *notifications = &notifier;
#elif defined(Q_OS_WIN)
    // Windows has no notification service to call; the tray icon's balloon stands for it.
    TrayNotificationSink trayNotifications;
    NotificationSink *notifications = &trayNotifications;
#else
    NotificationSink *notifications = nullptr;
#endif
    Program program(
        paths,
        ProgramServices{clock, boxes, *runAtStartup, fileDialog, alerts, secrets, notifications},
        [] { QApplication::exit(0); });
#if defined(Q_OS_WIN) && !defined(BRINDLECAP_DESKTOP_NOTIFICATIONS)
    trayNotifications.setTrayIcon(program.trayIcon().systemTrayIcon());
#endif

    SessionEnd sessionEnd;
    QObject::connect(&sessionEnd, &SessionEnd::requested, &program, &Program::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &program,
                     [&program](QSessionManager &) { program.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &program, &Program::endSession);

    // The timers run late by the wall clock after a resume or a setting of the clock: the
    // alarms due by then fire at once rather than at the next minute check.
    SystemTimeWatcher timeWatcher;
    QObject::connect(&timeWatcher, &SystemTimeWatcher::timeMayHaveJumped, &program,
                     &Program::timeMayHaveJumped);

    program.startUp();
    const std::unique_ptr<InstanceChannel> channel = openProgramChannel(program);
    // Settings that were missing or corrupt open the Preferences window after their message;
    // only a program whose clock runs has none to show.
    if (preferencesAsked && program.alarmClock().checkTimer().isActive())
        program.openPreferences();
    return app.exec();
}
