#include "app/program.h"

#include "platform/alert_opener.h"
#include "calendar/calendar_reader.h"
#include "platform/clock.h"
#include "notify/mail_result.h"
#include "platform/message_boxes.h"
#include "prefs/preferences_window.h"
#include "platform/run_at_startup.h"
#include "app/settings_file.h"

#include <QDir>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString firstUseText()
{
    return QStringList{QStringLiteral("Brindlecap"),
                       QString(),
                       QStringLiteral("First Time Use:"),
                       QStringLiteral("-----------"),
                       QStringLiteral("You must first set your calendar data file. You can find"),
                       QStringLiteral("the location of your calendar file by right clicking your"),
                       QStringLiteral("calendar under the 'Calendars' tab and going to edit.")}
        .join(kCrLf);
}

QString corruptText()
{
    return QStringLiteral("Your preferences file is corrupt!") + kCrLf
           + QStringLiteral("You must update them now!");
}

} // namespace

Program::Program(QString programFolder, ProgramServices services, std::function<void()> exitProgram,
                 QObject *parent)
    : QObject(parent), m_folder(std::move(programFolder)), m_services(services),
      m_exitProgram(std::move(exitProgram)), m_log(services.clock, QString()),
      m_mailer(m_log, services.clock),
      m_alarmClock(
          m_state, services.clock,
          // The saved server and sender as they are when the alarm fires.
          [this](const AlarmEntry &entry, const QString &address,
                 std::function<void(MailResult)> done) {
              AlertOpener &alerts = m_services.alerts;
              m_mailer.sendAlertMail(
                  MailServer{m_state.smtpServer}, m_state.fromAddress, address, entry.summary,
                  [&alerts, done = std::move(done)](const MailResult &result) {
                      // The server's refusal first, then (once the alarm's last mail is
                      // over) the alarm's own window, as the program has always shown them.
                      openRelayingDeniedAlerts(result, alerts);
                      done(result);
                  });
          },
          services.alerts, [this] { loadCalendar(m_state.calendarFile); }),
      m_tray(this)
{
    connect(&m_tray, &TrayIcon::preferencesRequested, this, &Program::openPreferences);
    connect(&m_tray, &TrayIcon::reloadRequested, this, &Program::reloadFromMenu);
    connect(&m_tray, &TrayIcon::closeRequested, this, &Program::closeFromMenu);
}

Program::~Program()
{
    delete m_preferences.data();
}

ProgramPaths ProgramPaths::forFolder(const QString &programFolder)
{
    const QString folder = QDir::toNativeSeparators(programFolder);
    const QChar sep = QDir::separator();
    return ProgramPaths{
        folder + (folder.endsWith(sep) ? QString() : QString(sep)) + Program::exeName(),
        folder + sep + QStringLiteral("brindlecap.txt"),
        folder + sep + QStringLiteral("brindlecap.log"),
    };
}

QString Program::exeName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("brindlecap.exe");
#else
    return QStringLiteral("brindlecap");
#endif
}

void Program::startUp()
{
    const ProgramPaths paths = ProgramPaths::forFolder(m_folder);
    m_state.exePath = paths.exePath;

    // Mirror the run-at-login entry into the Preferences window, which loads it hidden.
    const bool runEntryPresent = !m_services.runAtStartup.read().isEmpty();
    loadPreferences()->setRunAtStartupChecked(runEntryPresent);

    // The other two paths, then the first log line: nothing is logged before them.
    m_state.prefsPath = paths.prefsPath;
    m_state.logPath = paths.logPath;
    m_log.setPath(m_state.logPath);
    m_log.writeLog(QStringLiteral("brindlecap started"));

    // The icon exists in every outcome from here on.
    m_tray.add();

    // The settings file: the lines accepted before a bad one stay in effect.
    const SettingsFile::ReadResult settings = SettingsFile::read(m_state.prefsPath);
    m_state.calendarFile = settings.calendarFile;
    m_state.smtpServer = settings.smtpServer;
    m_state.fromAddress = settings.fromAddress;
    if (m_preferences) {
        if (!settings.calendarFile.isEmpty())
            m_preferences->setCalendarFileBox(settings.calendarFile);
        if (!settings.smtpServer.isEmpty())
            m_preferences->setSmtpServerBox(settings.smtpServer);
        if (!settings.fromAddress.isEmpty())
            m_preferences->setFromAddressBox(settings.fromAddress);
    }

    QPointer<Program> self(this);
    switch (settings.outcome) {
    case SettingsFile::ReadResult::Outcome::Missing:
        m_services.boxes.show(MessageBoxes::Icon::Information, firstUseText(), [self] {
            if (self)
                self->showPreferences();
        });
        return;
    case SettingsFile::ReadResult::Outcome::Corrupt:
        m_services.boxes.show(MessageBoxes::Icon::Warning, corruptText(), [self] {
            if (self)
                self->showPreferences();
        });
        return;
    case SettingsFile::ReadResult::Outcome::Accepted:
        break;
    }

    // Load the calendar and start the alarm clock.
    loadCalendar(m_state.calendarFile);
    m_alarmClock.start();
}

void Program::loadCalendar(const QString &path)
{
    if (path.isEmpty()) {
        m_log.writeLog(QStringLiteral("error reading calendar data"));
        m_services.boxes.show(MessageBoxes::Icon::None, QStringLiteral("Cannot Load Calendar Data!"));
        return;
    }
    const QDateTime loadedAt = m_services.clock.now();
    const CalendarReader::Result result =
        CalendarReader::loadFile(path, AlarmWindow::from(m_alarmClock.keepFrom(), loadedAt));
    if (result.status != CalendarReader::Status::Loaded) {
        // A file that cannot be read keeps the alarms we have; the next reload tries again.
        m_log.writeLog(QStringLiteral("error reading calendar data"));
        return;
    }
    m_state.alarmList = result.read.alarms;
    CalendarReader::returnFreedMemory();
    m_alarmClock.noteLoaded(loadedAt);
    m_log.writeLog(QStringLiteral("reloaded calendar data into memory"));
    noteUnreadable(result.read.problems);
}

void Program::noteUnreadable(const CalendarProblems &problems)
{
    qsizetype unreadable = 0;
    for (const CalendarProblem &problem : problems)
        unreadable += CalendarProblem::isReadingFault(problem.reason) ? 1 : 0;
    // Said once, and again when it changes: a reload every five minutes would otherwise fill
    // the log with the same line.
    const QString text = unreadable == 0
        ? QString()
        : QStringLiteral("calendar: %1 item(s) not fully read, see brindlecap-alarms --explain")
              .arg(unreadable);
    if (text != m_lastUnreadableNote && !text.isEmpty())
        m_log.writeLog(text);
    m_lastUnreadableNote = text;
}

PreferencesWindow *Program::loadPreferences()
{
    if (m_preferences && !m_preferences->isUnloaded())
        return m_preferences;
    QPointer<Program> self(this);
    PreferencesContext context{
        m_state,
        m_log,
        m_services.boxes,
        m_services.fileDialog,
        m_services.runAtStartup,
        m_services.alerts,
        m_mailer,
        m_lastBrowsedFile,
        [self] {
            if (!self)
                return;
            self->loadCalendar(self->m_state.calendarFile);
            self->m_alarmClock.restart();
        },
        [self] {
            if (self)
                self->unloadMain();
        },
    };
    m_preferences = new PreferencesWindow(context);
    return m_preferences;
}

void Program::showPreferences()
{
    if (m_ended)
        return;
    PreferencesWindow *window = loadPreferences();
    window->show();
    window->raise();
    window->activateWindow();
}

void Program::openPreferences()
{
    showPreferences();
}

void Program::reloadFromMenu()
{
    if (!m_state.calendarFile.isEmpty())
        loadCalendar(m_state.calendarFile);
}

void Program::closeFromMenu()
{
    if (m_ended)
        return;
    // The Preferences window's close check may end the program itself.
    if (m_preferences && !m_preferences->isUnloaded() && !m_preferences->requestUnload())
        return;
    unloadMain();
}

void Program::unloadMain()
{
    if (m_ended)
        return;
    m_ended = true;
    m_log.writeLog(QStringLiteral("shutting down..."));
    if (m_preferences)
        m_preferences->forceUnload();
    m_tray.remove();
    if (m_exitProgram)
        m_exitProgram();
}

void Program::endSession()
{
    if (m_ended)
        return;
    // Nobody is left to answer the close check's warning, but its log line still tells why
    // the settings were never completed.
    if (!m_state.settingsComplete())
        m_log.writeLog(QStringLiteral("brindlecap terminated because calendar data file pref. was not set"));
    unloadMain();
}
