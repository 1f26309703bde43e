#pragma once

#include "settings/settings.h"
#include "settings/settings_controller.h"

#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <optional>

class CalendarSources;
class Clock;
class SecretStore;

// What the Preferences window's buttons for the further calendars do in the running program:
// Check reads one calendar now, Find asks a server which calendars its user has, and the state
// of a saved calendar is how the program's own sources stand.
//
// Check reads an address through a remote calendar of its own, over its own connections and
// into a temporary folder that goes with it, rather than refreshing the program's source: the
// setting checked may not be saved yet, or be checked with a password just typed or a
// certificate just trusted, and none of that may reach what the program reads, keeps on disk
// or has told its servers (ETags, sync tokens, a server's Retry-After) before it is saved.
class CalendarChecks : public QObject
{
    Q_OBJECT
public:
    // clock, secrets and sources outlive it.
    CalendarChecks(const Clock &clock, SecretStore &secrets, const CalendarSources &sources,
                   QObject *parent = nullptr);
    ~CalendarChecks() override;

    // A file or a folder is read at once; an address answers once every calendar it names has
    // (within the fetcher's bounds). The password: the one given, else the keyring's for the
    // setting's sign-in. done is not called once this is gone.
    void check(const CalendarSetting &calendar, const std::optional<QString> &password,
               CalendarHooks::CheckDone done);
    void discover(const QString &server, const QString &userName, const QString &password,
                  const QString &trustedCertificate, CalendarHooks::DiscoverDone done);
    QString stateOf(const CalendarSetting &calendar) const;

    // The three, for SettingsController::setCalendarHooks; they do nothing once this is gone.
    CalendarHooks hooks();

private:
    struct Run;
    void start(const CalendarSetting &calendar, const QString &password,
               CalendarHooks::CheckDone done);
    void answered(Run *run);

    const Clock &m_clock;
    SecretStore &m_secrets;
    const CalendarSources &m_sources;
    std::list<std::unique_ptr<Run>> m_runs;
};
