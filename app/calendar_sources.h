#pragma once

#include "app/tray_status.h"
#include "base/outcome.h"
#include "calendar/alarm_horizon.h"
#include "calendar/calendar_problem.h"
#include "calendar/calendar_set.h"
#include "calendar/kept_calendar_read.h"
#include "remote/remote_calendar.h"
#include "settings/settings.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ActivityLogger;
class AlarmClock;
class Clock;
class SecretStore;

// A remote calendar that cannot be read: always failing with its reason (a kind of server this
// build does not read). Its refresh ends from the event loop, as any other's.
class UnavailableCalendar final : public RemoteCalendar
{
    Q_OBJECT
public:
    UnavailableCalendar(QString name, QString reason, QObject *parent = nullptr);

    QString name() const override { return m_name; }
    const Snapshot &snapshot() const override { return m_snapshot; }
    State state() const override { return m_state; }
    void refresh(bool forced) override;

private:
    QString m_name;
    Snapshot m_snapshot;
    State m_state;
};

// The program's calendars: the calendar file first, then the further calendars of the
// settings, in their order; their alarms make one list for the alarm clock. The calendar file
// and the local calendars (files, folders) are looked at every load, and the files among them
// parsed again only when they changed (see KeptCalendarRead); the remote ones are asked
// for what changed at every load and join the list when their answer comes, so that a server
// that does not answer delays nothing. A source that fails keeps the alarms it gave last.
//
// What a remote calendar's texts gave is kept while its generation stays the same: a large
// calendar on a server is not read again every five minutes. It is read again when the
// generation changes, when a load reaches back before what the last reading kept (a snoozed
// alarm, a clock set back), or when the horizon of repeating events has moved on by more than
// an hour since: an occurrence is thus listed a week ahead less that hour at worst, and fires
// on time, as every alarm within the week is listed long before its moment.
class CalendarSources : public QObject
{
    Q_OBJECT
public:
    // Makes the remote calendar of a setting: one for a subscription or an address that names
    // one calendar itself (collection empty), one for each collection chosen on a CalDAV
    // server. password is the keyring's for the setting's sign-in name, empty when none.
    using RemoteFactory = std::function<std::unique_ptr<RemoteCalendar>(
        const CalendarSetting &, const QString &collection, const QString &password)>;

    CalendarSources(const Clock &clock, AlarmClock &alarmClock, ActivityLogger &log,
                    SecretStore &secrets, RemoteFactory factory, QObject *parent = nullptr);
    ~CalendarSources() override;

    // The further calendars. A list that changed replaces every source (the remote ones are
    // made once their passwords are read); the same list changes nothing. Returns whether it
    // changed.
    bool setCalendars(const QList<CalendarSetting> &calendars);
    // What a setting's choices ask of the reader: its alarms, the default alarm, its mail.
    static CalendarSet::Options optionsOf(const CalendarSetting &setting);
    const QList<CalendarSetting> &calendars() const { return m_settings; }

    // What the calendar file gave at a load.
    struct FileLoad
    {
        bool created = false; // it was missing and was made empty
        CalendarProblems problems;
    };
    // What a load asks of the servers.
    enum class Servers
    {
        Leave, // nothing: only a local file changed
        Ask,   // what changed, as often as each feed allows (the reload every five minutes)
        AskNow // the user's Reload: without waiting for a feed's own interval
    };
    // Reads the calendar file (made when missing) and the local calendars now, hands the alarm
    // clock the alarms of every source, and asks the remote calendars for what changed. When
    // the calendar file cannot be read, its reason: the alarms it gave last stand for it, and
    // with no further calendar the clock is left as it was. A local file whose stamp has not
    // changed is not parsed again; a load that is not the routine one (Leave: a change was
    // seen on disk; AskNow: the user's Reload) compares the files' bytes too.
    Outcome<FileLoad> load(const QString &calendarFile, Servers servers = Servers::Ask);

    // How a further calendar stands.
    struct Status
    {
        enum class Kind
        {
            NeverRead,
            Read,
            Failing
        };
        QString name;
        // Which of calendars() it belongs to: a server's chosen calendars share their setting.
        qsizetype calendar = 0;
        Kind kind = Kind::NeverRead;
        QString reason;      // for Failing
        bool cached = false; // failing, with the alarms of its last good reading still used
        qsizetype alarms = 0;
        qsizetype files = 0; // of its last good reading: a folder's files
    };
    QList<Status> statuses() const;
    // For the tray: each further calendar that fails or was never read.
    QList<TrayStatus::SourceProblem> problems() const;

signals:
    // An answer of a remote calendar changed the alarm list or how a source stands.
    void changed();

private:
    struct Source;

    AlarmHorizon horizon() const;
    void makeRemote(Source &source, const QString &password);
    void onRefreshed(Source &source);
    // Reads the remote calendar's texts anew when its generation or the horizon asks for it.
    bool parseRemote(Source &source, const AlarmHorizon &horizon);
    void handOver(const QDateTime &loadedAt);
    // Logs, once until it changes, why a source fails, and that it reads again.
    void noteStates();
    Status statusOf(const Source &source) const;

    const Clock &m_clock;
    AlarmClock &m_alarmClock;
    ActivityLogger &m_log;
    SecretStore &m_secrets;
    RemoteFactory m_factory;
    QList<CalendarSetting> m_settings;
    std::vector<std::unique_ptr<Source>> m_sources;
    // The calendar file's last good reading.
    std::optional<CalendarSet::SourceRead> m_file;
    KeptCalendarRead m_fileRead;
    // Tells a password's answer for the sources of an earlier list from one for today's.
    int m_listGeneration = 0;
};
