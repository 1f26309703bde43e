#include "app/mail_commands.h"

#include "notify/mail_delivery.h"
#include "notify/smtp_mailer.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/run_at_startup.h"
#include "settings/settings_controller.h"
#include "settings/settings_file.h"

#include <memory>

namespace MailCommands {

namespace {

// The controller wants these; the commands neither show windows nor touch the login entry.
class CollectingAlerts final : public AlertOpener
{
public:
    using AlertOpener::openAlert;
    void openAlert(const AlertRequest &request) override { texts.append(request.text); }
    QStringList texts;
};

class NoRunAtStartup final : public RunAtStartup
{
public:
    QString read() const override { return QString(); }
    Outcome<void> write(const QString &) override { return Outcome<void>::success(); }
    Outcome<void> remove() override { return Outcome<void>::success(); }
};

class SilentLog final : public ActivityLogger
{
public:
    void writeLog(const QString &) override {}
};

// The saved settings, or why there are none to use.
Outcome<Settings> savedSettings(const ProgramPaths &paths)
{
    const SettingsFile::ReadResult read = SettingsFile::read(paths.prefsPath);
    if (read.state != SettingsFile::ReadResult::State::Accepted)
        return Outcome<Settings>::failure(
            QStringLiteral("No complete settings in %1: save them in the Preferences window first.")
                .arg(paths.prefsPath));
    return Outcome<Settings>::success(read.settings);
}

} // namespace

void sendTestMail(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets,
                  const QString &recipient, QTextStream &out, std::function<void(int)> done)
{
    const Outcome<Settings> settings = savedSettings(paths);
    if (!settings) {
        out << settings.reason() << Qt::endl;
        done(1);
        return;
    }
    struct State
    {
        CollectingAlerts alerts;
        NoRunAtStartup runAtStartup;
        SilentLog log;
        std::unique_ptr<SettingsController> controller;
    };
    const auto state = std::make_shared<State>();
    state->controller = std::make_unique<SettingsController>(paths, state->log, state->runAtStartup,
                                                             mailer, state->alerts, secrets);
    const Outcome<void> started = state->controller->sendTestMail(
        settings.value(), std::nullopt, recipient,
        [state, &out, recipient, done](const MailDelivery &result) {
            for (int i = 0; i < result.relayingDeniedReads; ++i)
                out << kRelayingDeniedAlert << Qt::endl;
            if (result.sent)
                out << QStringLiteral("The test mail to %1 was sent.").arg(recipient) << Qt::endl;
            else
                out << QStringLiteral("The test mail could not be sent: ") << result.reason
                    << Qt::endl;
            if (!result.untrustedCertificate.isEmpty())
                out << QStringLiteral("The server's certificate (SHA-256 %1) can be trusted "
                                      "after a test mail from the Preferences window, or with "
                                      "the line trust=%1 in the settings file.")
                           .arg(result.untrustedCertificate)
                    << Qt::endl;
            done(result.sent ? 0 : 1);
        });
    if (!started) {
        out << started.reason() << Qt::endl;
        done(1);
    }
}

void setSmtpPassword(const ProgramPaths &paths, SecretStore &secrets, const QString &password,
                     QTextStream &out, std::function<void(int)> done)
{
    const Outcome<Settings> settings = savedSettings(paths);
    if (!settings) {
        out << settings.reason() << Qt::endl;
        done(1);
        return;
    }
    if (settings->userName.isEmpty()) {
        out << QStringLiteral(
                   "No user name is saved in %1: set it in Preferences, Server... first.")
                   .arg(paths.prefsPath)
            << Qt::endl;
        done(1);
        return;
    }
    if (password.isEmpty()) {
        out << QStringLiteral("No password was given on standard input.") << Qt::endl;
        done(1);
        return;
    }
    const QString account = SettingsController::passwordAccount(settings.value());
    secrets.writePassword(account, password,
                          [&out, account, done](const Outcome<SecretStore::Saved> &kept) {
                              if (!kept) {
                                  out << QStringLiteral("The password could not be saved: ")
                                      << kept.reason() << Qt::endl;
                                  done(1);
                              } else if (kept->keptForSessionOnly()) {
                                  // Nothing outlives this command: kept for it is not kept.
                                  out << kept->sessionOnlyNotice << Qt::endl;
                                  done(1);
                              } else {
                                  out << QStringLiteral("The password for %1 is kept in the "
                                                        "system keyring.")
                                             .arg(account)
                                      << Qt::endl;
                                  done(0);
                              }
                          });
}

} // namespace MailCommands
