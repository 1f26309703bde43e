#pragma once

#include "base/outcome.h"
#include "notify/mail_delivery.h"
#include "notify/mail_server.h"
#include "platform/secret_store.h"
#include "settings/program_paths.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A calendar a CalDAV server lists for its user.
struct DiscoveredCalendar
{
    QString address;
    QString displayName;
    friend bool operator==(const DiscoveredCalendar &, const DiscoveredCalendar &) = default;
};

// What the running program does for the further calendars, handed in by the program; with one
// unset, what needs it answers that it is not available. An answer may come later, from the
// event loop; it is not passed on once the controller is gone.
struct CalendarHooks
{
    // Each answer carries, when it failed on a certificate that does not verify, that
    // certificate's SHA-256 fingerprint (lower-case hex), which the user may choose to trust;
    // empty otherwise.
    using CheckDone =
        std::function<void(const QString &summary, const QString &untrustedCertificate)>;
    using DiscoverDone = std::function<void(const Outcome<QList<DiscoveredCalendar>> &found,
                                            const QString &untrustedCertificate)>;
    // Reads the calendar now, with the password typed for it (nullopt: the one in the
    // keyring), and answers with one line: "read, 12 alarms", or why it could not be read.
    std::function<void(const CalendarSetting &calendar, const std::optional<QString> &password,
                       CheckDone done)>
        check;
    // Asks the server at this address which calendars the user has on it: each its address
    // and display name, or why none could be found. trustedCertificate: as
    // CalendarSetting's.
    std::function<void(const QString &server, const QString &userName, const QString &password,
                       const QString &trustedCertificate, DiscoverDone done)>
        discover;
    // The state of a saved calendar as the running program holds it: "read, 12 alarms", "not
    // read yet", or why it could not be read.
    std::function<QString(const CalendarSetting &calendar)> stateOf;
};

// The further calendars as the Preferences window edits them until Save, with the passwords
// typed for them (by keyring account); nothing here is saved or in effect.
class CalendarEdits
{
public:
    CalendarEdits() = default;
    explicit CalendarEdits(QList<CalendarSetting> calendars) : m_calendars(std::move(calendars)) {}

    const QList<CalendarSetting> &calendars() const { return m_calendars; }
    // password: what the user typed with it; nullopt or empty, none (the kept one stays). A
    // refusal (see SettingsController::calendarRefusal) changes nothing; its reason is for the
    // user.
    Outcome<void> add(const CalendarSetting &calendar, const std::optional<QString> &password = {});
    Outcome<void> replace(qsizetype index, const CalendarSetting &calendar,
                          const std::optional<QString> &password = {});
    void remove(qsizetype index);

    // The password typed for this calendar's account, if any.
    std::optional<QString> typedPassword(const CalendarSetting &calendar) const;
    // The passwords typed, by keyring account.
    const QHash<QString, QString> &typedPasswords() const { return m_passwords; }

private:
    Outcome<void> accept(const CalendarSetting &calendar, const std::optional<QString> &password,
                         qsizetype replacing);
    QList<CalendarSetting> m_calendars;
    QHash<QString, QString> m_passwords;
};

class ActivityLogger;
class AlertOpener;
class OAuthAccessTokens;
struct OAuthClient;
struct OAuthTokens;
class RunAtStartup;
class SmtpMailer;

// The settings and every decision about them, without a window: what Save accepts and
// writes, the run-at-login entry, the test mail, and when closing the Preferences window ends
// the program. The Preferences window shows what this decides; tests drive it directly.
class SettingsController
{
public:
    SettingsController(const ProgramPaths &paths, ActivityLogger &log, RunAtStartup &runAtStartup,
                       SmtpMailer &mailer, AlertOpener &alerts, SecretStore &secrets,
                       CalendarHooks calendarHooks = {});
    ~SettingsController();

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

    // The same, with the further calendars as edited: they replace the candidate's. Once the
    // file is written, the passwords typed for calendars it keeps go to the keyring, and those
    // of accounts no saved calendar uses any more are removed from it; what the keyring says
    // of that (a failure, or that a password is kept for this run only) goes to keyringNotice.
    using KeyringNotice = std::function<void(bool failed, const QString &notice)>;
    Outcome<void> save(const Settings &candidate, const CalendarEdits &calendars,
                       KeyringNotice keyringNotice = {});

    // The further calendars as saved, to be edited.
    CalendarEdits editCalendars() const { return CalendarEdits(m_settings.calendars); }
    // Why a calendar cannot be added as it stands (nothing when it can): no source, or a
    // sign-in over plain http, where the password would cross the network readable.
    static std::optional<QString> calendarRefusal(const CalendarSetting &calendar,
                                                  const std::optional<QString> &password);
    // The keyring account of a calendar's password: for an address with a user name only.
    static std::optional<QString> calendarPasswordAccount(const CalendarSetting &calendar);

    void setCalendarHooks(CalendarHooks hooks) { m_calendarHooks = std::move(hooks); }
    // Reads the calendar now (see CalendarHooks::check); without the hook, done hears at once
    // that checking is not available.
    void checkCalendar(const CalendarSetting &calendar, const std::optional<QString> &password,
                       CalendarHooks::CheckDone done);
    // The calendars on a server (see CalendarHooks::discover); a sign-in over plain http is
    // refused, and without the hook done hears at once that finding is not available.
    void discoverCalendars(const QString &server, const QString &userName, const QString &password,
                           const QString &trustedCertificate, CalendarHooks::DiscoverDone done);
    // The state of a calendar as the program holds it; for one not saved yet, that it is not.
    QString calendarState(const CalendarSetting &calendar) const;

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
    // sign in (or, through a provider, an access token renewed with the keyring's refresh
    // token); when it cannot be read, the server says why it is unusable. use is called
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

    // A sign-in through an OAuth2 provider: the client these settings describe (with the
    // client secret the keyring holds, if any), or why they describe none.
    static Outcome<OAuthClient> oauthClientOf(const Settings &settings,
                                              const QString &clientSecret);
    // Where the sign-in's refresh token and the client secret are kept.
    static QString oauthAccount(const Settings &settings);
    static QString oauthClientSecretAccount(const Settings &settings);
    // The access tokens of the sign-ins; a new sign-in's tokens are kept with it.
    OAuthAccessTokens &oauthTokens() const { return *m_tokens; }
    // The client to sign in with: with the secret typed, or (nullopt or empty) the kept one.
    void oauthClient(const Settings &settings, const std::optional<QString> &typedSecret,
                     std::function<void(Outcome<OAuthClient>)> done) const;
    // Keeps a new sign-in: its refresh token and a typed client secret go to the keyring.
    void keepSignIn(const Settings &settings, const OAuthTokens &tokens,
                    const std::optional<QString> &typedSecret,
                    std::function<void(Outcome<SecretStore::Saved>)> done);
    // Whether a sign-in is kept for these settings (a failure: the keyring's reason).
    void isSignedIn(const Settings &settings, std::function<void(Outcome<bool>)> done) const;
    // Removes the sign-in and the client secret from the keyring.
    void signOut(const Settings &settings, std::function<void(Outcome<void>)> done);

    // The question asked after a test mail met a certificate that did not verify.
    static QString trustQuestion(const MailDelivery &result);
    // The same for a calendar's server: why it failed, and the certificate it offered.
    static QString calendarTrustQuestion(const QString &reason, const QString &fingerprint);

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
    CalendarHooks m_calendarHooks;
    std::unique_ptr<OAuthAccessTokens> m_tokens;
    std::function<void()> m_onApplied;
    QString m_lastBrowsedFile;
};
