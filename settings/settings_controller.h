#pragma once

#include "base/outcome.h"
#include "notify/mail_delivery.h"
#include "notify/mail_server.h"
#include "platform/secret_store.h"
#include "settings/program_paths.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <QString>

#include <functional>
#include <memory>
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
                       SmtpMailer &mailer, AlertOpener &alerts, SecretStore &secrets);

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

    // Sends the test mail with the values the user typed, saved or not, and the password typed
    // (when none was, the one kept for that server and user). Refuses at once when the server,
    // the sender or the recipient is empty; otherwise the notices open when the conversation
    // ends, whether or not the window that asked is still there, and onEnded then gets the
    // result (an untrusted certificate's fingerprint among it).
    Outcome<void> sendTestMail(const Settings &typed, const std::optional<QString> &typedPassword,
                               const QString &recipient,
                               std::function<void(const MailDelivery &)> onEnded = {});

    // The server the saved settings name, with its password read from the keyring when they
    // sign in; when it cannot be read, the server says why it is unusable. use is called
    // once, later or at once, and not after this controller is gone.
    void savedMailServer(std::function<void(MailServer)> use) const;
    // Keeps the password for the server and user of these settings in the keyring (an empty
    // password removes it). The reason of a failure, or the notice that it is kept for this
    // run only, is for the user.
    void savePassword(const Settings &settings, const QString &password,
                      std::function<void(Outcome<SecretStore::Saved>)> done);
    // The account the password of these settings is kept under.
    static QString passwordAccount(const Settings &settings);
    // The server these settings name, as a mail goes through it.
    static MailServer mailServerOf(const Settings &settings, const QString &password);

    // The question asked after a test mail met a certificate that did not verify.
    static QString trustQuestion(const MailDelivery &result);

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
    SecretStore &m_secrets;
    // Callbacks of the keyring hold this weakly: the keyring may answer after we are gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Settings m_settings;
    std::function<void()> m_onApplied;
    QString m_lastBrowsedFile;
};
