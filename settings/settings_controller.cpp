/*
 * Keeps the settings in effect and does what Preferences asks with them: checks and saves them,
 * keeps passwords and OAuth tokens in the keyring, sends a test mail and maintains the start-up
 * entry. On a save the file comes first; m_settings and then the calendars' passwords follow only
 * when it was written. CalendarEdits is a working list of calendars with the passwords typed for
 * them, and takes effect through the save that receives it. Keyring and network answers come
 * through callbacks; those that hold a weak_ptr to m_alive drop an answer that comes after the
 * controller has gone.
 */
#include "settings/settings_controller.h"

#include "notify/mail_delivery.h"
#include "notify/oauth_access_tokens.h"
#include "notify/smtp_mailer.h"
#include "notify/smtp_server_address.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/run_at_startup.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The program's own words, kept exactly as they stand, typos included: the From address's
// refusal names the SMTP Mail server too, and the test notice says "has been sent" twice.
const QString kCalendarFileBlank = QStringLiteral("Calendar file cannot be blank!");
const QString kSmtpServerBlank = QStringLiteral("SMTP Mail server cannot be blank!");
const QString kFromAddressBlank = kSmtpServerBlank;
const QString kCalendarFileNotIcs = QStringLiteral("Calendar file must have an .ics extension!");
const QString kNotSaved = QStringLiteral("Your preferences could not be saved!");
const QString kSavedLog = QStringLiteral("updated calendar file preference successfully");
// "Error: " + the executable's file name + " not found."
const QString kNotFoundBefore = QStringLiteral("Error: ");
const QString kNotFoundAfter = QStringLiteral(" not found.");
const QString kMailSettingsBlank = QStringLiteral("Mail settings cannot be blank!");
const QString kTestMailBody = QStringLiteral("Test Alert");
const QString kTestMailSent = QStringLiteral(
    "A test alert notification has been sent has been sent! - Please note that it is benificial "
    "to use a mail server that does not require pop before send. The POP before send feature "
    "will not be added unil after 1.0 is released.");
const QString kTestMailNotSent = QStringLiteral("The test alert notification could not be sent: ");
const QString kFieldsBlank = QStringLiteral("Fields were left blank!");
const QString kClosing = QStringLiteral("Closing...");
const QString kTerminatedLog =
    QStringLiteral("brindlecap terminated because calendar data file pref. was not set");

// Our own words, for the further calendars.
const QString kCalendarSourceEmpty =
    QStringLiteral("Enter the calendar's file, folder or address.");
const QString kPlainHttpSignIn =
    QStringLiteral("A password is sent only over an encrypted connection: use the calendar's "
                   "https:// address to sign in.");
const QString kCalendarTwice = QStringLiteral("This calendar is in the list already.");
const QString kCheckUnavailable =
    QStringLiteral("checking a calendar is not available in this version");
const QString kDiscoverUnavailable =
    QStringLiteral("finding the calendars on a server is not available in this version");
const QString kStateUnavailable = QStringLiteral("state not available in this version");
const QString kNotSavedYet = QStringLiteral("read once saved");
const QString kCalendarPasswordNotSaved =
    QStringLiteral("The password of the calendars of %1 could not be saved: ");
const QString kCalendarPasswordNotRemoved =
    QStringLiteral("The password of the calendars of %1 could not be removed from the "
                   "keyring: ");

bool isAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")
           || scheme == QLatin1StringView("webcal");
}

// Calendars with the same host and user name share one account, which the set holds once.
// Comparing the sets from before and after a save therefore keeps a password as long as one
// calendar still uses it.
QSet<QString> passwordAccounts(const QList<CalendarSetting> &calendars)
{
    QSet<QString> accounts;
    for (const CalendarSetting &calendar : calendars) {
        if (const std::optional<QString> account =
                SettingsController::calendarPasswordAccount(calendar))
            accounts.insert(*account);
    }
    return accounts;
}

// The account's user and host for the user: "alice at dav.example.test".
QString accountForUser(const QString &account)
{
    const QString userAtHost = account.mid(account.indexOf(u':') + 1);
    const qsizetype at = userAtHost.lastIndexOf(u'@');
    return userAtHost.left(at) + QStringLiteral(" at ") + userAtHost.mid(at + 1);
}

} // namespace

Outcome<void> CalendarEdits::add(const CalendarSetting &calendar,
                                 const std::optional<QString> &password)
{
    // -1 matches no index, so every calendar in the list is compared and the new one is appended.
    return accept(calendar, password, -1);
}

Outcome<void> CalendarEdits::replace(qsizetype index, const CalendarSetting &calendar,
                                     const std::optional<QString> &password)
{
    if (index < 0 || index >= m_calendars.size())
        return Outcome<void>::failure(QStringLiteral("no such calendar"));
    return accept(calendar, password, index);
}

// The common path of add and replace. Both refusals come before the first change, so a refused
// calendar leaves the list and the typed passwords as they were.
Outcome<void> CalendarEdits::accept(const CalendarSetting &calendar,
                                    const std::optional<QString> &password, qsizetype replacing)
{
    if (const std::optional<QString> refusal =
            SettingsController::calendarRefusal(calendar, password))
        return Outcome<void>::failure(*refusal);
    for (qsizetype i = 0; i < m_calendars.size(); ++i) {
        // The entry being replaced is skipped, or a calendar edited without changing its address
        // would be refused as its own duplicate. Apart from spaces at the ends, the sources must
        // be equal letter for letter to count as the same.
        if (i != replacing && m_calendars.at(i).source.trimmed() == calendar.source.trimmed())
            return Outcome<void>::failure(kCalendarTwice);
    }
    if (replacing < 0)
        m_calendars << calendar;
    else
        m_calendars[replacing] = calendar;
    const std::optional<QString> account = SettingsController::calendarPasswordAccount(calendar);
    // Kept by account and not by position in the list: a password typed for one calendar serves
    // the others of that user and host, and one typed later replaces it. A missing or empty
    // password leaves what was typed before.
    if (account && password && !password->isEmpty())
        m_passwords.insert(*account, *password);
    return Outcome<void>::success();
}

// A password typed for the calendar stays in m_passwords, as another calendar may share its
// account. The save passes over it when none does. An index outside the list changes nothing.
void CalendarEdits::remove(qsizetype index)
{
    if (index >= 0 && index < m_calendars.size())
        m_calendars.removeAt(index);
}

// Found by account, so this may be a password typed for another calendar of the same user and
// host. std::nullopt says only that none was typed in these edits; the keyring may still hold one.
std::optional<QString> CalendarEdits::typedPassword(const CalendarSetting &calendar) const
{
    const std::optional<QString> account = SettingsController::calendarPasswordAccount(calendar);
    if (!account || !m_passwords.contains(*account))
        return std::nullopt;
    return m_passwords.value(*account);
}

SettingsController::SettingsController(const ProgramPaths &paths, ActivityLogger &log,
                                       RunAtStartup &runAtStartup, SmtpMailer &mailer,
                                       AlertOpener &alerts, SecretStore &secrets,
                                       CalendarHooks calendarHooks)
    : m_paths(paths), m_log(log), m_runAtStartup(runAtStartup), m_mailer(mailer), m_alerts(alerts),
      m_secrets(secrets), m_calendarHooks(std::move(calendarHooks)),
      m_tokens(std::make_unique<OAuthAccessTokens>(secrets, log))
{
}

// Defined here because destroying m_tokens needs the complete OAuthAccessTokens type, which this
// file includes.
SettingsController::~SettingsController() = default;

namespace {

QString serverHost(const Settings &settings)
{
    // Only the host goes into an account's name, so a change of port alone still finds the kept
    // secrets. A text that cannot be parsed is used as typed, trimmed, so that there is a name to
    // look under in that case too.
    const Outcome<SmtpServerAddress> address = SmtpServerAddress::parse(settings.smtpServer);
    return address ? address->host() : settings.smtpServer.trimmed();
}

} // namespace

QString SettingsController::oauthAccount(const Settings &settings)
{
    return SecretStore::oauthAccount(serverHost(settings), settings.userName);
}

QString SettingsController::oauthClientSecretAccount(const Settings &settings)
{
    return SecretStore::oauthClientAccount(serverHost(settings), settings.userName);
}

Outcome<OAuthClient> SettingsController::oauthClientOf(const Settings &settings,
                                                       const QString &clientSecret)
{
    const OAuthSetting &oauth = settings.oauth;
    // The id comes from the settings and can be any text. An unknown one is refused and quoted to
    // at most 40 characters, which keeps the message short.
    const std::optional<OAuthProvider> provider = OAuthProvider::byId(oauth.provider);
    if (!provider)
        return Outcome<OAuthClient>::failure(
            QStringLiteral("the sign-in provider \"%1\" is not known to this program")
                .arg(oauth.provider.left(40)));
    OAuthClient client{provider->authorizeUrl, provider->tokenUrl, provider->scope, oauth.clientId,
                       clientSecret};
    // For "custom" the addresses and scope come from the settings instead of the provider's entry.
    // StrictMode makes a malformed address an invalid QUrl, where the default mode would try to
    // repair it.
    if (provider->id == QLatin1String("custom")) {
        client.authorizeUrl = QUrl(oauth.authorizeUrl, QUrl::StrictMode);
        client.tokenUrl = QUrl(oauth.tokenUrl, QUrl::StrictMode);
        client.scope = oauth.scope;
    }
    if (settings.userName.isEmpty())
        return Outcome<OAuthClient>::failure(
            QStringLiteral("the sign-in through a provider needs the user name (the account's "
                           "mail address)"));
    // An empty text means the client can be used; otherwise it is the reason, handed on as it
    // stands.
    const QString unusable = client.unusable();
    if (!unusable.isEmpty())
        return Outcome<OAuthClient>::failure(unusable);
    return Outcome<OAuthClient>::success(client);
}

// Falls back to the typed text in the same way as serverHost, so that the password and the OAuth
// secrets of one server go by the same host.
QString SettingsController::passwordAccount(const Settings &settings)
{
    const Outcome<SmtpServerAddress> address = SmtpServerAddress::parse(settings.smtpServer);
    return SecretStore::smtpAccount(address ? address->host() : settings.smtpServer.trimmed(),
                                    settings.userName);
}

MailServer SettingsController::mailServerOf(const Settings &settings, const QString &password)
{
    MailServer server(settings.smtpServer);
    if (settings.security) {
        server.security = *settings.security;
    } else {
        // Worked out anew at each call while the setting is unset, so that it follows a changed
        // port: 465 gives TLS, 587 STARTTLS, others plain. An address that cannot be parsed counts
        // as port 25.
        const Outcome<SmtpServerAddress> address = SmtpServerAddress::parse(settings.smtpServer);
        server.security = MailServer::defaultSecurityForPort(address ? address->port() : 25);
    }
    server.userName = settings.userName;
    // Through a provider, the access token signs in; no password goes with it.
    server.password = settings.oauth.isSet() ? QString() : password;
    server.trustedCertificate = settings.trustedCertificate;
    return server;
}

void SettingsController::oauthClient(const Settings &settings,
                                     const std::optional<QString> &typedSecret,
                                     std::function<void(Outcome<OAuthClient>)> done) const
{
    // A typed secret wins over the kept one, and done is then called before this method returns.
    // Otherwise it waits for the keyring, so a caller must be ready for both.
    if (typedSecret && !typedSecret->isEmpty()) {
        done(oauthClientOf(settings, *typedSecret));
        return;
    }
    // The weak_ptr does not prolong m_alive's life. Once the controller has gone it is expired,
    // the answer is dropped and done is not called, so a caller must not wait for done beyond the
    // controller's life.
    const std::weak_ptr<int> watch = m_alive;
    m_secrets.readPassword(oauthClientSecretAccount(settings),
                           [watch, settings, done](const Outcome<std::optional<QString>> &read) {
                               if (watch.expired())
                                   return;
                               if (!read)
                                   done(Outcome<OAuthClient>::failure(
                                       QStringLiteral("the client secret could not be read "
                                                      "from the keyring: ")
                                       + read.reason()));
                               else
                                   done(oauthClientOf(settings, read.value().value_or(QString())));
                           });
}

// done tells only how keeping the tokens went. The client secret is written separately, and
// neither its end nor its failure reaches the caller. Without a typed secret, a kept one stays as
// it is.
void SettingsController::keepSignIn(const Settings &settings, const OAuthTokens &tokens,
                                    const std::optional<QString> &typedSecret,
                                    std::function<void(Outcome<SecretStore::Saved>)> done)
{
    if (typedSecret && !typedSecret->isEmpty())
        m_secrets.writePassword(oauthClientSecretAccount(settings), *typedSecret,
                                [](const Outcome<SecretStore::Saved> &) {
                                    // Asked again at the next sign-in if it was not kept.
                                });
    m_tokens->keep(oauthAccount(settings), settings.oauth.clientId, tokens, std::move(done));
}

// Judged by the keyring entry alone, where an empty entry counts as signed out. The provider is
// not asked, so a sign-in it has withdrawn meanwhile still counts as one.
void SettingsController::isSignedIn(const Settings &settings,
                                    std::function<void(Outcome<bool>)> done) const
{
    const std::weak_ptr<int> watch = m_alive;
    m_secrets.readPassword(
        oauthAccount(settings), [watch, done](const Outcome<std::optional<QString>> &read) {
            if (watch.expired())
                return;
            done(read ? Outcome<bool>::success(read.value().has_value() && !read.value()->isEmpty())
                      : Outcome<bool>::failure(read.reason()));
        });
}

// Removes the client secret along with the tokens, so a later sign-in has to be given the secret
// again if it needs one. done tells only about the tokens.
void SettingsController::signOut(const Settings &settings, std::function<void(Outcome<void>)> done)
{
    m_secrets.removePassword(oauthClientSecretAccount(settings), [](const Outcome<void> &) {});
    m_tokens->remove(oauthAccount(settings), std::move(done));
}

namespace {

// Hands on the server of settings that sign in through an OAuth2 provider with an access
// token (the client secret read from the keyring, if one is kept), or with why it cannot be
// used.
void withAccessToken(SecretStore &secrets, OAuthAccessTokens &tokens,
                     const std::shared_ptr<int> &alive, const Settings &settings,
                     std::function<void(MailServer)> use)
{
    const std::weak_ptr<int> watch = alive;
    // Failures reach use as well, as a server that carries its reason, so the caller has one path
    // for both. forNow marks a failure that may pass without the user doing anything; a keyring
    // that cannot be read and settings that make no client leave it false.
    auto unusable = [settings, use](const QString &reason, bool forNow = false) {
        MailServer server = SettingsController::mailServerOf(settings, QString());
        server.unusable = reason;
        server.unusableForNow = forNow;
        use(server);
    };
    secrets.readPassword(
        SettingsController::oauthClientSecretAccount(settings),
        [watch, &tokens, settings, use, unusable](const Outcome<std::optional<QString>> &read) {
            // Has to come before tokens is touched: it is captured by reference and belongs to the
            // controller, so it is gone once the watch has expired.
            if (watch.expired())
                return;
            if (!read)
                return unusable(QStringLiteral("the client secret could not be read from the "
                                               "keyring: ")
                                + read.reason());
            // No kept secret becomes an empty one here, and whether the client can do without it
            // is left to oauthClientOf.
            const Outcome<OAuthClient> client =
                SettingsController::oauthClientOf(settings, read.value().value_or(QString()));
            if (!client)
                return unusable(client.reason()
                                + QStringLiteral("; set it in Preferences, "
                                                 "Server..."));
            tokens.accessToken(client.value(), SettingsController::oauthAccount(settings),
                               [watch, settings, use, unusable](const OAuthResult &token) {
                                   // Tested a second time because the controller may have gone
                                   // between the keyring's answer and the provider's.
                                   if (watch.expired())
                                       return;
                                   // A provider that said no wants a new sign-in; one
                                   // that could not be asked may answer later.
                                   if (!token.ok())
                                       return unusable(token.reason, !token.refused);
                                   MailServer server =
                                       SettingsController::mailServerOf(settings, QString());
                                   server.accessToken = token.tokens->accessToken;
                                   use(server);
                               });
        });
}

// Reads the password the settings sign in with and hands on the server with it, or with why
// it cannot be used.
void withPassword(SecretStore &secrets, OAuthAccessTokens &tokens,
                  const std::shared_ptr<int> &alive, const Settings &settings,
                  std::function<void(MailServer)> use)
{
    // Tested before the user name, because settings with a provider have a user name too and would
    // otherwise be looked up as a password sign-in.
    if (settings.oauth.isSet()) {
        withAccessToken(secrets, tokens, alive, settings, std::move(use));
        return;
    }
    // No user name means no sign-in: the keyring is not asked, and use is called before this
    // function returns.
    if (settings.userName.isEmpty()) {
        use(SettingsController::mailServerOf(settings, QString()));
        return;
    }
    const std::weak_ptr<int> watch = alive;
    secrets.readPassword(
        SettingsController::passwordAccount(settings),
        [watch, settings, use = std::move(use)](const Outcome<std::optional<QString>> &read) {
            if (watch.expired())
                return;
            // The server is handed on even without a password, and unusable then tells a keyring
            // that failed from one that holds nothing for this account. A kept password that is
            // empty is neither of these and is used as it is.
            MailServer server = SettingsController::mailServerOf(
                settings, read && read.value() ? *read.value() : QString());
            if (!read)
                server.unusable = QStringLiteral("the password could not be read "
                                                 "from the keyring: ")
                                  + read.reason();
            else if (!read.value())
                server.unusable = QStringLiteral("no password is kept for ") + settings.userName
                                  + QStringLiteral("; set it in Preferences, Server...");
            use(server);
        });
}

} // namespace

void SettingsController::savedMailServer(std::function<void(MailServer)> use) const
{
    // The callbacks hold their own copy of the settings, so a save made while the keyring is still
    // being read does not change the server that is handed on.
    withPassword(m_secrets, *m_tokens, m_alive, m_settings, std::move(use));
}

void SettingsController::savePassword(const Settings &settings, const QString &password,
                                      std::function<void(Outcome<SecretStore::Saved>)> done)
{
    const QString account = passwordAccount(settings);
    // An empty password means that none is to be kept, so the entry is removed instead of being
    // overwritten with an empty text. The removal's outcome is recast as a Saved one, which gives
    // done the same form on both ways.
    if (password.isEmpty()) {
        m_secrets.removePassword(account, [done = std::move(done)](const Outcome<void> &removed) {
            done(removed ? Outcome<SecretStore::Saved>::success({})
                         : Outcome<SecretStore::Saved>::failure(removed.reason()));
        });
        return;
    }
    m_secrets.writePassword(account, password, std::move(done));
}

QString SettingsController::trustQuestion(const MailDelivery &result)
{
    return QStringLiteral("The mail server's certificate could not be verified:\r\n")
           + result.reason
           + QStringLiteral("\r\n\r\nTrust exactly this certificate for this server from now "
                            "on? Its SHA-256 fingerprint is\r\n")
           + result.untrustedCertificate
           + QStringLiteral("\r\nCompare it with the one your mail provider or administrator "
                            "gives. It is kept with the settings when you save them.");
}

QString SettingsController::calendarTrustQuestion(const QString &reason, const QString &fingerprint)
{
    return QStringLiteral("The calendar server's certificate could not be verified:\r\n") + reason
           + QStringLiteral("\r\n\r\nTrust exactly this certificate for this server from now "
                            "on? Its SHA-256 fingerprint is\r\n")
           + fingerprint
           + QStringLiteral("\r\nCompare it with the one your calendar provider or "
                            "administrator gives. It is kept with the settings when you save "
                            "them.");
}

SettingsFile::ReadResult SettingsController::load()
{
    // The settings are taken over whatever the read reports, and m_onApplied is not called. The
    // caller learns from the result alone whether the file could be used.
    SettingsFile::ReadResult result = SettingsFile::read(m_paths.prefsPath);
    m_settings = result.settings;
    return result;
}

Outcome<void> SettingsController::save(const Settings &candidate)
{
    // The checks run in this order and the first that fails gives the message, so with all three
    // fields blank the user is told of the calendar file.
    if (candidate.calendarFile.isEmpty())
        return Outcome<void>::failure(kCalendarFileBlank);
    if (candidate.smtpServer.isEmpty())
        return Outcome<void>::failure(kSmtpServerBlank);
    if (candidate.fromAddress.isEmpty())
        return Outcome<void>::failure(kFromAddressBlank);
    // Compared in lower case, so that work.ICS is accepted too.
    if (candidate.calendarFile.right(3).toLower() != QStringLiteral("ics"))
        return Outcome<void>::failure(kCalendarFileNotIcs);

    const Outcome<void> written = SettingsFile::write(m_paths.prefsPath, candidate);
    if (!written) {
        // Nothing is applied: settings in effect that the file does not hold would be lost at
        // the next start without the user knowing.
        return Outcome<void>::failure(kNotSaved + kCrLf + written.reason());
    }
    m_log.writeLog(kSavedLog);
    // Set before m_onApplied is called, so that a callback which asks the controller for its
    // settings finds the new ones.
    m_settings = candidate;
    if (m_onApplied)
        m_onApplied();
    return Outcome<void>::success();
}

Outcome<void> SettingsController::save(const Settings &candidate, const CalendarEdits &calendars,
                                       KeyringNotice keyringNotice)
{
    Settings withCalendars = candidate;
    withCalendars.calendars = calendars.calendars();
    // Has to be taken before the save below, which replaces m_settings; afterwards there would be
    // nothing left to tell which accounts went out of use.
    const QSet<QString> before = passwordAccounts(m_settings.calendars);
    const Outcome<void> saved = save(withCalendars);
    if (!saved)
        return saved;

    // The keyring is written only once the file holds the calendars that use it.
    const QSet<QString> after = passwordAccounts(withCalendars.calendars);
    for (auto it = calendars.typedPasswords().cbegin(); it != calendars.typedPasswords().cend();
         ++it) {
        // Typed for a calendar that was then removed, or that now has another user or host: no
        // saved calendar would use this password, so it is not stored.
        if (!after.contains(it.key()))
            continue;
        const QString who = accountForUser(it.key());
        // The keyring's answer does not change what this method returns, as the settings are saved
        // by now. Trouble is told through keyringNotice alone, with true for a failure and false
        // for a password that is kept for this session only.
        m_secrets.writePassword(
            it.key(), it.value(), [keyringNotice, who](const Outcome<SecretStore::Saved> &kept) {
                if (!keyringNotice)
                    return;
                if (!kept)
                    keyringNotice(true, kCalendarPasswordNotSaved.arg(who) + kept.reason());
                else if (kept->keptForSessionOnly())
                    keyringNotice(false, kept->sessionOnlyNotice);
            });
    }
    // With accounts a and b before and b and c after, a's password is removed, b's stays unless a
    // new one was typed, and c's was written above if it was typed.
    for (const QString &account : before) {
        if (after.contains(account))
            continue;
        const QString who = accountForUser(account);
        m_secrets.removePassword(account, [keyringNotice, who](const Outcome<void> &removed) {
            if (!removed && keyringNotice)
                keyringNotice(true, kCalendarPasswordNotRemoved.arg(who) + removed.reason());
        });
    }
    return saved;
}

std::optional<QString> SettingsController::calendarRefusal(const CalendarSetting &calendar,
                                                           const std::optional<QString> &password)
{
    const QString source = calendar.source.trimmed();
    if (source.isEmpty())
        return kCalendarSourceEmpty;
    const QUrl url(source);
    const bool signsIn = !calendar.userName.isEmpty() || (password && !password->isEmpty());
    if (signsIn && url.scheme().toLower() == QLatin1StringView("http"))
        return kPlainHttpSignIn;
    return std::nullopt;
}

std::optional<QString> SettingsController::calendarPasswordAccount(const CalendarSetting &calendar)
{
    // Made from host and user name only: two calendars at different paths of one server share a
    // kept password when their user name is the same. std::nullopt means that no password is kept
    // for this calendar.
    if (calendar.userName.isEmpty())
        return std::nullopt;
    const QUrl url(calendar.source.trimmed());
    // Local calendars end here, and so does an address without a host, which would give the
    // account no server to belong to.
    if (!isAddress(url) || url.host().isEmpty())
        return std::nullopt;
    return SecretStore::calendarAccount(url.host(), calendar.userName);
}

void SettingsController::checkCalendar(const CalendarSetting &calendar,
                                       const std::optional<QString> &password,
                                       CalendarHooks::CheckDone done)
{
    // Without a hook the caller still gets its answer, as a summary text and no certificate,
    // before this method returns.
    if (!m_calendarHooks.check) {
        done(kCheckUnavailable, QString());
        return;
    }
    const std::weak_ptr<int> watch = m_alive;
    m_calendarHooks.check(calendar, password,
                          [watch, done](const QString &summary, const QString &certificate) {
                              if (!watch.expired())
                                  done(summary, certificate);
                          });
}

void SettingsController::discoverCalendars(const QString &server, const QString &userName,
                                           const QString &password,
                                           const QString &trustedCertificate,
                                           CalendarHooks::DiscoverDone done)
{
    CalendarSetting asked;
    asked.source = server;
    asked.userName = userName;
    if (const std::optional<QString> refusal = calendarRefusal(asked, password)) {
        done(Outcome<QList<DiscoveredCalendar>>::failure(*refusal), QString());
        return;
    }
    if (!m_calendarHooks.discover) {
        done(Outcome<QList<DiscoveredCalendar>>::failure(kDiscoverUnavailable), QString());
        return;
    }
    const std::weak_ptr<int> watch = m_alive;
    m_calendarHooks.discover(
        server.trimmed(), userName, password, trustedCertificate,
        [watch, done](const Outcome<QList<DiscoveredCalendar>> &found, const QString &certificate) {
            if (!watch.expired())
                done(found, certificate);
        });
}

QString SettingsController::calendarState(const CalendarSetting &calendar) const
{
    // Compares all the fields of the setting, so a calendar changed since the save, even only in
    // its alarms, counts as not saved yet. Otherwise the state shown could be that of the same
    // address read with other settings.
    if (!m_settings.calendars.contains(calendar))
        return kNotSavedYet;
    if (!m_calendarHooks.stateOf)
        return kStateUnavailable;
    return m_calendarHooks.stateOf(calendar);
}

SettingsController::RunAtStartupState SettingsController::setRunAtStartup(bool ticked)
{
    if (ticked) {
        // Only a file known to be missing stops here; with any other result of the probe the entry
        // is written. The call below passes false and so skips this branch, which ends the
        // recursion after one step.
        if (SettingsFile::probeFile(m_paths.exePath) == SettingsFile::Probe::Missing) {
            // An entry for an executable that is not there would start nothing: it goes, and
            // the box shows what is left of it.
            RunAtStartupState state = setRunAtStartup(false);
            state.message =
                kNotFoundBefore + QFileInfo(m_paths.exePath).fileName() + kNotFoundAfter;
            return state;
        }
        // The box stays ticked only when the entry was written.
        return RunAtStartupState{m_runAtStartup.write(m_paths.exePath).ok(), std::nullopt};
    }
    // A removal that failed leaves the entry, and the box shows it.
    const bool left = !m_runAtStartup.remove() && !m_runAtStartup.read().isEmpty();
    return RunAtStartupState{left, std::nullopt};
}

SettingsController::RunAtStartupState SettingsController::mirrorRunAtStartup()
{
    // An existing entry is written anew with this executable: an entry that a copy of the
    // program left before it was moved, or one from another copy, then starts this one.
    if (m_runAtStartup.read().isEmpty())
        return RunAtStartupState{};
    // If this executable is missing, this call removes the existing entry and returns the message
    // about it.
    return setRunAtStartup(true);
}

Outcome<void> SettingsController::sendTestMail(const Settings &typed,
                                               const std::optional<QString> &typedPassword,
                                               const QString &recipient,
                                               std::function<void(const MailDelivery &)> onEnded)
{
    // Success from this method means only that the test was begun. How the mail went is told
    // later, by the alerts and onEnded.
    if (typed.smtpServer.isEmpty() || typed.fromAddress.isEmpty() || recipient.isEmpty())
        return Outcome<void>::failure(kMailSettingsBlank);
    // The steps below reach these two directly and not through the controller, because the mail's
    // result may come after the controller has gone. Both objects must still exist then.
    AlertOpener &alerts = m_alerts;
    SmtpMailer &mailer = m_mailer;
    const QString sender = typed.fromAddress;
    auto send = [&alerts, &mailer, sender, recipient,
                 onEnded = std::move(onEnded)](const MailServer &server) {
        mailer.sendTestMail(server, sender, recipient, kTestMailBody,
                            [&alerts, onEnded](const MailDelivery &result) {
                                // The server's refusal first, then the test's own notice.
                                openRelayingDeniedAlerts(result, alerts);
                                if (result.sent)
                                    alerts.openAlert(kTestMailSent);
                                else
                                    alerts.openAlert(kTestMailNotSent + result.reason);
                                if (onEnded)
                                    onEnded(result);
                            });
    };
    // A typed password is tried without touching the keyring, so that it can be tested before it
    // is saved; an empty one is tried as well. With no typed password, no user name or a provider,
    // withPassword finds how to sign in.
    if (typedPassword && !typed.userName.isEmpty() && !typed.oauth.isSet())
        send(mailServerOf(typed, *typedPassword));
    else
        withPassword(m_secrets, *m_tokens, m_alive, typed, std::move(send));
    return Outcome<void>::success();
}

QString SettingsController::endingWarning() { return kFieldsBlank + kCrLf + kClosing; }

// Writes the log line and nothing more; it does not end the program itself.
void SettingsController::noteEndingIncomplete() { m_log.writeLog(kTerminatedLog); }
