#pragma once

#include "app/activity_log.h"
#include "app/alarm_alerts.h"
#include "app/alarm_clock.h"
#include "app/alarm_mail_sender.h"
#include "app/calendar_checks.h"
#include "app/calendar_sources.h"
#include "app/outbox.h"
#include "app/tray_status.h"
#include "calendar/calendar_problem.h"
#include "calendar/calendar_watcher.h"
#include "gui/preferences_window.h"
#include "gui/tray_icon.h"
#include "notify/smtp_mailer.h"
#include "remote/http_fetcher.h"
#include "settings/program_paths.h"
#include "settings/settings_controller.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AlertOpener;
class Clock;
class FileDialog;
class MessageBoxes;
class RunAtStartup;

// What the program gets from its platform; tests hand in fakes.
struct ProgramServices
{
    const Clock &clock;
    MessageBoxes &boxes;
    RunAtStartup &runAtStartup;
    FileDialog &fileDialog;
    AlertOpener &alerts;
    SecretStore &secrets;
    // The desktop's notifications; none where the platform has no such service.
    NotificationSink *notifications = nullptr;
    // Makes the calendars read over the network; unset: the real ones (makeRemoteCalendar).
    CalendarSources::RemoteFactory remoteCalendars = {};
};

// The hidden host: owns the paths, the log, the settings, the tray icon, the alarm clock and
// the mailer, and wires them together; start-up and shutdown are its methods.
class Program : public QObject
{
    Q_OBJECT
public:
    // paths says where the program keeps its files; exitProgram ends the process's event loop.
    Program(ProgramPaths paths, ProgramServices services, std::function<void()> exitProgram,
            QObject *parent = nullptr);
    ~Program() override;

    void startUp();
    // Reads the calendar file into the alarm list; logs, and reports an empty path.
    void loadCalendar(const QString &path);

    // The tray's commands.
    void openPreferences();
    void reloadFromMenu();
    void closeFromMenu();
    // The machine resumed or the system clock was set.
    void timeMayHaveJumped();

    // Closing the main window: logs "SHUTTING DOWN...", unloads the Preferences window,
    // removes the icon and ends the program.
    void unloadMain();
    // The end of the session or a signal: the same end, without waiting for any answer.
    void endSession();

    bool hasEnded() const { return m_ended; }
    const ProgramPaths &paths() const { return m_paths; }
    SettingsController &settings() { return m_settings; }
    ActivityLog &log() { return m_log; }
    AlarmClock &alarmClock() { return m_alarmClock; }
    Outbox &outbox() { return m_outbox; }
    SmtpMailer &mailer() { return m_mailer; }
    TrayIcon &trayIcon() { return m_tray; }
    CalendarWatcher &calendarWatcher() { return m_watcher; }
    CalendarSources &calendarSources() { return m_sources; }
    PreferencesWindow *preferences() const { return m_preferences; }

private:
    PreferencesWindow *loadPreferences();
    // loadCalendar, asking the servers of the remote calendars as told.
    void load(const QString &path, CalendarSources::Servers servers);
    void showPreferences();
    // One log line about what a load could not read, when that changes.
    void noteUnreadable(const CalendarProblems &problems);
    // The tray's tip after a load or a check.
    void showStatus();
    // The calendar file changed on disk.
    void reloadChanged();
    // The snoozed alarms, kept for the next run.
    QString snoozePath() const;
    void keepSnoozed();
    // The clock's record of what it fired (brindlecap.state): read at start-up, kept from then on.
    QString statePath() const;
    void resumeClock();

    ProgramServices m_services;
    std::function<void()> m_exitProgram;
    ProgramPaths m_paths;
    ActivityLog m_log;
    SmtpMailer m_mailer;
    SettingsController m_settings;
    AlarmAlerts m_alarmAlerts;
    AlarmMailSender m_alarmMailSender;
    Outbox m_outbox;
    AlarmClock m_alarmClock;
    // Every exchange of the remote calendars with their servers.
    HttpFetcher m_fetcher;
    CalendarSources m_sources;
    // What the Preferences window's Check and Find calendars do, and the states it shows.
    CalendarChecks m_calendarChecks;
    TrayIcon m_tray;
    QPointer<PreferencesWindow> m_preferences;
    bool m_ended = false;
    bool m_stateUnwritable = false;
    QString m_lastUnreadableNote;
    TrayStatus::LoadState m_loadState;
    CalendarWatcher m_watcher;
    // A load that met the file while it was being written reads it again after this.
    QTimer m_rereadTimer;
};
