#pragma once

#include "platform/outcome.h"
#include "settings/program_paths.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <QString>

#include <functional>
#include <optional>

class ActivityLogger;
class AlertOpener;
class RunAtStartup;
class SmtpMailer;

// The settings and every decision about them, without a window: what Save accepts and
// writes, the run-at-login entry, the test mail, and when closing the Preferences window ends
// the program. The Preferences window shows what this decides; tests drive it directly.
class SettingsController
{
public:
    SettingsController(const ProgramPaths &paths, ActivityLogger &log, RunAtStartup &runAtStartup,
                       SmtpMailer &mailer, AlertOpener &alerts);

    // The settings in effect: those accepted from the file at start-up, then those saved.
    const Settings &settings() const { return m_settings; }

    // Reads the settings file; the lines it accepts (all, or those before a bad one) take
    // effect.
    SettingsFile::ReadResult load();

    // Called after each successful save, once the new settings are in effect.
    void setOnApplied(std::function<void()> onApplied) { m_onApplied = std::move(onApplied); }
    // Checks the candidate in the order the user has always seen the refusals, writes it and
    // puts it into effect. A refusal or a failed write changes nothing; its reason is the
    // warning to show.
    Outcome<void> save(const Settings &candidate);

    // What the Run At Startup box shows after a change, and a message to show, if any.
    struct RunAtStartupState
    {
        bool ticked = false;
        std::optional<QString> message;
    };
    // The user ticked or cleared the box.
    RunAtStartupState setRunAtStartup(bool ticked);
    // What the box shows when the Preferences window loads.
    RunAtStartupState mirrorRunAtStartup();

    // Sends the test mail with the values the user typed, saved or not. Refuses at once when
    // one is empty; otherwise the notices open when the conversation ends, whether or not the
    // window that asked is still there.
    Outcome<void> sendTestMail(const QString &server, const QString &sender,
                               const QString &recipient);

    // Closing the Preferences window ends the program when a saved setting is still empty:
    // it cannot run without all three, and what the boxes hold unsaved does not count.
    bool closeEndsProgram() const { return !m_settings.isComplete(); }
    // The warning shown before the program ends for that reason.
    static QString endingWarning();
    // Logs why the program ends without its settings.
    void noteEndingIncomplete();

    // The last file chosen with Browse; it outlives each Preferences window.
    const QString &lastBrowsedFile() const { return m_lastBrowsedFile; }
    void setLastBrowsedFile(const QString &path) { m_lastBrowsedFile = path; }

private:
    const ProgramPaths &m_paths;
    ActivityLogger &m_log;
    RunAtStartup &m_runAtStartup;
    SmtpMailer &m_mailer;
    AlertOpener &m_alerts;
    Settings m_settings;
    std::function<void()> m_onApplied;
    QString m_lastBrowsedFile;
};
