#include "gui/program.h"

#include "app/kept_file.h"
#include "app/remote_calendar_factory.h"
#include "app/snooze_file.h"
#include "app/state_file.h"
#include "calendar/calendar_reader.h"
#include "gui/preferences_window.h"
#include "platform/alert_opener.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"

#include <QFileInfo>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr int kRereadMs = 700;

// What tells one state of a file from another without reading it.
QString fileState(const QString &path)
{
    const QFileInfo info(path);
    return QString::number(info.size()) + u'/'
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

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

Program::Program(ProgramPaths paths, ProgramServices services, std::function<void()> exitProgram,
                 QObject *parent)
    : QObject(parent), m_services(services), m_exitProgram(std::move(exitProgram)),
      m_paths(std::move(paths)), m_log(services.clock, QString()), m_mailer(m_log, services.clock),
      m_settings(m_paths, m_log, services.runAtStartup, m_mailer, services.alerts,
                 services.secrets),
      m_alarmAlerts(services.alerts, services.notifications, services.clock,
                    [this] { return m_settings.settings().notifications.value_or(true); }),
      m_alarmMailSender(m_settings, m_mailer, services.alerts),
      m_outbox(m_paths.stateFolder + QStringLiteral("/brindlecap.outbox"), services.clock, m_log,
               std::bind_front(&AlarmMailSender::send, &m_alarmMailSender), &m_alarmAlerts),
      m_alarmClock(services.clock, std::bind_front(&Outbox::add, &m_outbox), m_alarmAlerts,
                   [this] { loadCalendar(m_settings.settings().calendarFile); }),
      m_sources(services.clock, m_alarmClock, m_log, services.secrets,
                services.remoteCalendars
                    ? services.remoteCalendars
                    : [this](const CalendarSetting &setting, const QString &collection,
                             const QString &password) {
                          return makeRemoteCalendar(setting, collection, password,
                                                    m_paths.stateFolder, m_fetcher,
                                                    m_services.clock);
                      }),
      m_calendarChecks(services.clock, services.secrets, m_sources), m_tray(this)
{
    m_settings.setCalendarHooks(m_calendarChecks.hooks());
    m_settings.setOnApplied([this] {
        loadCalendar(m_settings.settings().calendarFile);
        m_alarmClock.restart();
        // New settings may be what the waiting mails lacked.
        m_outbox.start();
    });
    connect(&m_outbox, &Outbox::changed, this, &Program::showStatus);
    connect(&m_tray, &TrayIcon::preferencesRequested, this, &Program::openPreferences);
    connect(&m_tray, &TrayIcon::reloadRequested, this, &Program::reloadFromMenu);
    connect(&m_tray, &TrayIcon::closeRequested, this, &Program::closeFromMenu);
    connect(&m_alarmClock, &AlarmClock::handled, this, &Program::showStatus);
    // A server's answer joins the list when it comes.
    connect(&m_sources, &CalendarSources::changed, this, &Program::showStatus);
    connect(&m_watcher, &CalendarWatcher::changed, this, &Program::reloadChanged);
    connect(&m_alarmClock, &AlarmClock::snoozedChanged, this, &Program::keepSnoozed);
    m_rereadTimer.setSingleShot(true);
    m_rereadTimer.setInterval(kRereadMs);
    connect(&m_rereadTimer, &QTimer::timeout, this, &Program::reloadChanged);
}

Program::~Program() { delete m_preferences.data(); }

void Program::startUp()
{
    // The Preferences window loads hidden, which brings the run-at-login entry up to date.
    loadPreferences();

    // Nothing is logged before the log's path is known.
    m_log.setPath(m_paths.logPath);
    m_log.writeLog(QStringLiteral("brindlecap started"));

    // What the last run snoozed comes back in this one.
    const Outcome<QList<AlarmClock::Snoozed>> snoozed = SnoozeFile::read(snoozePath());
    if (snoozed) {
        m_alarmClock.setSnoozed(snoozed.value());
    } else {
        m_log.writeLog(QStringLiteral("snoozed alarms could not be read: ") + snoozed.reason());
        KeptFile::setAside(snoozePath(), m_services.clock.now(), m_log);
    }
    resumeClock();

    // The icon exists in every outcome from here on.
    m_tray.add();

    // The settings file: the lines accepted before a bad one stay in effect.
    const SettingsFile::ReadResult read = m_settings.load();
    if (m_preferences) {
        const Settings &accepted = read.settings;
        if (!accepted.calendarFile.isEmpty())
            m_preferences->setCalendarFileBox(accepted.calendarFile);
        if (!accepted.smtpServer.isEmpty())
            m_preferences->setSmtpServerBox(accepted.smtpServer);
        if (!accepted.fromAddress.isEmpty())
            m_preferences->setFromAddressBox(accepted.fromAddress);
        // Else a Save would write the settings of before the file was read: none.
        m_preferences->takeSettingsRead(accepted);
    }

    QPointer<Program> self(this);
    switch (read.state) {
    case SettingsFile::ReadResult::State::Missing:
        m_services.boxes.show(MessageBoxes::Icon::Information, firstUseText(), [self] {
            if (self)
                self->showPreferences();
        });
        return;
    case SettingsFile::ReadResult::State::Corrupt:
        m_services.boxes.show(MessageBoxes::Icon::Warning, corruptText(), [self] {
            if (self)
                self->showPreferences();
        });
        return;
    case SettingsFile::ReadResult::State::Accepted:
        break;
    }

    // Load the calendar and start the alarm clock; the mails a previous run left go out.
    loadCalendar(m_settings.settings().calendarFile);
    m_outbox.followNetwork();
    m_outbox.start();
    m_alarmClock.start();
}

void Program::loadCalendar(const QString &path) { load(path, CalendarSources::Servers::Ask); }

void Program::load(const QString &path, CalendarSources::Servers servers)
{
    // Settings saved with another list of calendars read it at once.
    m_sources.setCalendars(m_settings.settings().calendars);
    if (path.isEmpty()) {
        m_log.writeLog(QStringLiteral("error reading calendar data"));
        m_services.boxes.show(MessageBoxes::Icon::None,
                              QStringLiteral("Cannot Load Calendar Data!"));
        return;
    }
    // Edits made in the calendar program reach the program at once, not at the next reload.
    if (m_watcher.path() != path)
        m_watcher.setPath(path);
    const QString before = fileState(path);
    const Outcome<CalendarSources::FileLoad> result = m_sources.load(path, servers);
    // A file that changed while it was read may have been read half written: what was read
    // stands (it is all there is), and the file is read again once the writer is done.
    if (fileState(path) != before)
        m_rereadTimer.start();
    if (!result.ok()) {
        // A file that cannot be read keeps the alarms we have; the next reload tries again.
        m_log.writeLog(QStringLiteral("error reading calendar data"));
        // Why, once until it changes: the reload every five minutes would repeat it.
        if (m_loadState.kind != TrayStatus::LoadState::Kind::Unreadable
            || m_loadState.reason != result.reason())
            m_log.writeLog(QStringLiteral("calendar: ") + result.reason());
        m_loadState = {TrayStatus::LoadState::Kind::Unreadable, result.reason()};
        showStatus();
        return;
    }
    CalendarReader::returnFreedMemory();
    if (result->created)
        m_log.writeLog(QStringLiteral("calendar: the file was missing, an empty one was made: ")
                       + path);
    m_log.writeLog(QStringLiteral("reloaded calendar data into memory"));
    noteUnreadable(result->problems);
    m_loadState = {result->created ? TrayStatus::LoadState::Kind::CreatedEmpty
                                   : TrayStatus::LoadState::Kind::Loaded,
                   QString()};
    showStatus();
}

QString Program::snoozePath() const
{
    return m_paths.stateFolder + QStringLiteral("/brindlecap.snooze");
}

void Program::keepSnoozed()
{
    const Outcome<void> written = SnoozeFile::write(snoozePath(), m_alarmClock.snoozed());
    if (!written)
        m_log.writeLog(QStringLiteral("snoozed alarms could not be kept: ") + written.reason());
}

QString Program::statePath() const
{
    return m_paths.stateFolder + QStringLiteral("/brindlecap.state");
}

void Program::resumeClock()
{
    // What the last run fired stays fired, and what came due since it ended fires as missed.
    const Outcome<AlarmClock::Record> record = StateFile::read(statePath());
    if (record) {
        m_alarmClock.resumeFrom(record.value());
    } else {
        // A fresh record starts with the clock; nothing is known of what the last run missed.
        m_log.writeLog(QStringLiteral("the state file could not be read: ") + record.reason());
        KeptFile::setAside(statePath(), m_services.clock.now(), m_log);
    }
    m_alarmClock.keepRecordWith([this](const AlarmClock::Record &kept) {
        const Outcome<void> written = StateFile::write(statePath(), kept);
        // Once until it mends: the record is written every minute.
        if (!written && !m_stateUnwritable)
            m_log.writeLog(QStringLiteral("the state file could not be written: ")
                           + written.reason());
        m_stateUnwritable = !written;
    });
}

void Program::reloadChanged()
{
    // Only a program whose clock runs acts on its calendar; before that the settings are not
    // complete.
    const QString &calendarFile = m_settings.settings().calendarFile;
    // The servers are asked at the reloads; a change on disk is no news of theirs.
    if (!m_ended && m_alarmClock.checkTimer().isActive() && !calendarFile.isEmpty())
        load(calendarFile, CalendarSources::Servers::Leave);
}

void Program::showStatus()
{
    TrayStatus::LoadState state = m_loadState;
    state.sources = m_sources.problems();
    m_tray.setStatus(TrayStatus::tip(state, m_alarmClock.alarmsToCome(), m_services.clock.now(),
                                     QLocale::system(), m_outbox.waiting()));
}

void Program::noteUnreadable(const CalendarProblems &problems)
{
    qsizetype unreadable = 0;
    for (const CalendarProblem &problem : problems)
        unreadable += CalendarProblem::isReadingFault(problem.reason) ? 1 : 0;
    // Said once, and again when it changes: a reload every five minutes would otherwise fill
    // the log with the same line.
    const QString text =
        unreadable == 0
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
        m_settings,
        m_services.boxes,
        m_services.fileDialog,
        [self] {
            if (!self)
                return PreferencesCounters{};
            const AlarmClock::Counters &counters = self->m_alarmClock.counters();
            return PreferencesCounters{counters.reloadCount, counters.checkCount};
        },
        [self] {
            if (self)
                self->unloadMain();
        },
        [self] {
            return self && self->m_services.notifications
                   && self->m_services.notifications->isAvailable();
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

void Program::openPreferences() { showPreferences(); }

void Program::reloadFromMenu()
{
    const QString &calendarFile = m_settings.settings().calendarFile;
    if (calendarFile.isEmpty())
        return;
    load(calendarFile, CalendarSources::Servers::AskNow);
    // Said, since a reload that changed nothing would otherwise show no sign of having run.
    m_tray.showMessage(TrayStatus::reloaded(m_loadState, m_alarmClock.alarmsToCome().size()));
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

void Program::timeMayHaveJumped()
{
    if (m_ended)
        return;
    m_alarmClock.timeMayHaveJumped();
    m_outbox.afterWake();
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
    if (m_settings.closeEndsProgram())
        m_settings.noteEndingIncomplete();
    unloadMain();
}
