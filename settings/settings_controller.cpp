#include "settings/settings_controller.h"

#include "notify/mail_delivery.h"
#include "notify/smtp_mailer.h"
#include "notify/smtp_server_address.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/run_at_startup.h"

#include <QFileInfo>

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

} // namespace

SettingsController::SettingsController(const ProgramPaths &paths, ActivityLogger &log,
                                       RunAtStartup &runAtStartup, SmtpMailer &mailer,
                                       AlertOpener &alerts, SecretStore &secrets)
    : m_paths(paths), m_log(log), m_runAtStartup(runAtStartup), m_mailer(mailer), m_alerts(alerts),
      m_secrets(secrets)
{
}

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
        const Outcome<SmtpServerAddress> address = SmtpServerAddress::parse(settings.smtpServer);
        server.security = MailServer::defaultSecurityForPort(address ? address->port() : 25);
    }
    server.userName = settings.userName;
    server.password = password;
    server.trustedCertificate = settings.trustedCertificate;
    return server;
}

namespace {

// Reads the password the settings sign in with and hands on the server with it, or with why
// it cannot be used.
void withPassword(SecretStore &secrets, const std::shared_ptr<int> &alive, const Settings &settings,
                  std::function<void(MailServer)> use)
{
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
    withPassword(m_secrets, m_alive, m_settings, std::move(use));
}

void SettingsController::savePassword(const Settings &settings, const QString &password,
                                      std::function<void(Outcome<SecretStore::Saved>)> done)
{
    const QString account = passwordAccount(settings);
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

SettingsFile::ReadResult SettingsController::load()
{
    SettingsFile::ReadResult result = SettingsFile::read(m_paths.prefsPath);
    m_settings = result.settings;
    return result;
}

Outcome<void> SettingsController::save(const Settings &candidate)
{
    if (candidate.calendarFile.isEmpty())
        return Outcome<void>::failure(kCalendarFileBlank);
    if (candidate.smtpServer.isEmpty())
        return Outcome<void>::failure(kSmtpServerBlank);
    if (candidate.fromAddress.isEmpty())
        return Outcome<void>::failure(kFromAddressBlank);
    if (candidate.calendarFile.right(3).toLower() != QStringLiteral("ics"))
        return Outcome<void>::failure(kCalendarFileNotIcs);

    const Outcome<void> written = SettingsFile::write(m_paths.prefsPath, candidate);
    if (!written) {
        // Nothing is applied: settings in effect that the file does not hold would be lost at
        // the next start without the user knowing.
        return Outcome<void>::failure(kNotSaved + kCrLf + written.reason());
    }
    m_log.writeLog(kSavedLog);
    m_settings = candidate;
    if (m_onApplied)
        m_onApplied();
    return Outcome<void>::success();
}

SettingsController::RunAtStartupState SettingsController::setRunAtStartup(bool ticked)
{
    if (ticked) {
        if (SettingsFile::probeFile(m_paths.exePath) == SettingsFile::Probe::Missing) {
            // An entry for an executable that is not there would start nothing: it goes, and
            // the box shows what is left of it.
            RunAtStartupState state = setRunAtStartup(false);
            state.message =
                kNotFoundBefore + QFileInfo(m_paths.exePath).fileName() + kNotFoundAfter;
            return state;
        }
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
    return setRunAtStartup(true);
}

Outcome<void> SettingsController::sendTestMail(const Settings &typed,
                                               const std::optional<QString> &typedPassword,
                                               const QString &recipient,
                                               std::function<void(const MailDelivery &)> onEnded)
{
    if (typed.smtpServer.isEmpty() || typed.fromAddress.isEmpty() || recipient.isEmpty())
        return Outcome<void>::failure(kMailSettingsBlank);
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
    if (typedPassword && !typed.userName.isEmpty())
        send(mailServerOf(typed, *typedPassword));
    else
        withPassword(m_secrets, m_alive, typed, std::move(send));
    return Outcome<void>::success();
}

QString SettingsController::endingWarning() { return kFieldsBlank + kCrLf + kClosing; }

void SettingsController::noteEndingIncomplete() { m_log.writeLog(kTerminatedLog); }
