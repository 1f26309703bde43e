/*
 * Runs three mail tasks for a caller that has a text stream and no window: sending a test mail,
 * storing the SMTP password, and signing in through a browser. Each first loads the saved settings
 * and stops with a printed reason when they can't be used. Results arrive through callbacks, so a
 * function may return before its task is over; the stream, the mailer and the secret store must
 * outlive that. The outcome is printed first and then passed to done as 0 for success or 1 for
 * failure. Where a settings controller is needed, the callbacks share ownership of it together
 * with its silent helpers.
 */
#include "app/mail_commands.h"

#include "notify/mail_delivery.h"
#include "notify/oauth2.h"
#include "notify/smtp_mailer.h"
#include "platform/activity_logger.h"
#include "platform/alert_opener.h"
#include "platform/run_at_startup.h"
#include "settings/settings_controller.h"
#include "settings/settings_file.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QUrlQuery>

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
    // Success is reported though nothing is written, so the controller gets no error to pass on.
    Outcome<void> write(const QString &) override { return Outcome<void>::success(); }
    Outcome<void> remove() override { return Outcome<void>::success(); }
};

class SilentLog final : public ActivityLogger
{
public:
    void writeLog(const QString &) override {}
};

// A settings controller for a command, with what it wants besides: nothing shown, nothing
// logged. The command's callbacks hold it until they are over.
struct QuietController
{
    QuietController(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets)
        : controller(paths, log, runAtStartup, mailer, alerts, secrets)
    {
    }
    CollectingAlerts alerts;
    NoRunAtStartup runAtStartup;
    SilentLog log;
    // Must stay the last member: it is given references to the three above, so they have to be
    // constructed before it and destroyed after it.
    SettingsController controller;
};

// The saved settings, or why there are none to use.
Outcome<Settings> savedSettings(const ProgramPaths &paths)
{
    const SettingsFile::ReadResult read = SettingsFile::read(paths.prefsPath);
    // Every state but Accepted ends in the same message, whatever kept the file from being
    // accepted.
    if (read.state != SettingsFile::ReadResult::State::Accepted)
        return Outcome<Settings>::failure(
            QStringLiteral("No complete settings in %1: save them in the Preferences window first.")
                .arg(paths.prefsPath));
    return Outcome<Settings>::success(read.settings);
}

} // namespace

// Sends with the saved settings. The recipient is captured by value because the callback may run
// after this function has returned, while out is captured by reference and has to stay alive until
// done is called.
void sendTestMail(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets,
                  const QString &recipient, QTextStream &out, std::function<void(int)> done)
{
    const Outcome<Settings> settings = savedSettings(paths);
    if (!settings) {
        out << settings.reason() << Qt::endl;
        done(1);
        return;
    }
    const auto state = std::make_shared<QuietController>(paths, mailer, secrets);
    const Outcome<void> started = state->controller.sendTestMail(
        settings.value(), std::nullopt, recipient,
        [state, &out, recipient, done](const MailDelivery &result) {
            // One alert line for each read counted, whether or not the mail went out in the end: a
            // count of 2 prints the line twice, 0 prints nothing.
            for (int i = 0; i < result.relayingDeniedReads; ++i)
                out << kRelayingDeniedAlert << Qt::endl;
            if (result.sent)
                out << QStringLiteral("The test mail to %1 was sent.").arg(recipient) << Qt::endl;
            else
                out << QStringLiteral("The test mail could not be sent: ") << result.reason
                    << Qt::endl;
            // Printed after either result, as long as a certificate was reported. The single arg
            // fills both %1 marks, so the fingerprint shown and the trust= line always agree.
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

// Checks the settings, the user name and the password in that order, and touches the keyring only
// when all three are there. No controller is needed, as only its static account name is used.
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
    // Refused before the write, so that empty input can't replace a password stored earlier.
    if (password.isEmpty()) {
        out << QStringLiteral("No password was given on standard input.") << Qt::endl;
        done(1);
        return;
    }
    // The account name comes from the settings controller's own function rather than being put
    // together here, so there is one rule for it.
    const QString account = SettingsController::passwordAccount(settings.value());
    secrets.writePassword(account, password,
                          [&out, account, done](const Outcome<SecretStore::Saved> &kept) {
                              // The failure is tested first: kept holds a value to look into only
                              // when the write succeeded.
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

// Works in stages, each started from the callback of the one before: get the client, start the
// flow and print its address, wait for the browser, store the tokens. It needs a running event
// loop, and every path that stops early calls done(1).
void signIn(const ProgramPaths &paths, SmtpMailer &mailer, SecretStore &secrets, quint16 port,
            int waitMs, QTextStream &out, std::function<void(int)> done)
{
    const Outcome<Settings> settings = savedSettings(paths);
    if (!settings) {
        out << settings.reason() << Qt::endl;
        done(1);
        return;
    }
    if (!settings->oauth.isSet()) {
        out << QStringLiteral("The saved mail server signs in with a password: choose a provider "
                              "in Preferences, Server... first.")
            << Qt::endl;
        done(1);
        return;
    }
    struct State : QuietController
    {
        using QuietController::QuietController;
        QNetworkAccessManager network;
        // Declared after network, which it is constructed with, so it is destroyed first.
        std::unique_ptr<OAuthSignIn> flow;
    };
    const auto state = std::make_shared<State>(paths, mailer, secrets);
    // A copy that the later callbacks capture by value, since the local settings are gone once
    // this function returns.
    const Settings saved = settings.value();
    state->controller.oauthClient(
        saved, std::nullopt,
        [state, saved, port, waitMs, &out, done](const Outcome<OAuthClient> &client) {
            if (!client) {
                out << QStringLiteral("Cannot sign in: ") << client.reason() << Qt::endl;
                done(1);
                return;
            }
            state->flow = std::make_unique<OAuthSignIn>(client.value(), state->network);
            state->flow->setTimeouts(waitMs, 10000, 30000);
            // No address means the flow did not start. Nothing connected to the flow holds the
            // state yet, so returning here leaves no circle to undo.
            const std::optional<QUrl> address = state->flow->start(port, saved.userName);
            if (!address) {
                out << QStringLiteral("Cannot sign in: ") << state->flow->startFailure()
                    << Qt::endl;
                done(1);
                return;
            }
            const QString redirect = QUrlQuery(*address).queryItemValue(
                QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            const QString listening = QUrl(redirect).authority();
            out << QStringLiteral("Open this address in a browser and sign in as %1:")
                       .arg(saved.userName)
                << Qt::endl
                << address->toString(QUrl::FullyEncoded) << Qt::endl
                << QStringLiteral("Waiting for the browser at %1 (from another machine, forward "
                                  "that port first, e.g. ssh -L %2:127.0.0.1:%2 this-machine).")
                       .arg(redirect, listening.section(u':', -1))
                << Qt::endl;
            // The flow is both sender and context, so the connection ends with it. The reset is
            // queued on the application object instead, which outlives the flow it deletes, and is
            // posted before the result is looked at so that failure releases the flow too.
            QObject::connect(
                state->flow.get(), &OAuthSignIn::finished, state->flow.get(),
                [state, saved, &out, done](const OAuthResult &result) {
                    // This connection holds the state that holds the flow: the flow goes once
                    // its signal is over, from the event loop, and the circle with it.
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [state] { state->flow.reset(); },
                        Qt::QueuedConnection);
                    if (!result.ok()) {
                        out << QStringLiteral("Not signed in: ") << result.reason << Qt::endl;
                        done(1);
                        return;
                    }
                    // The tokens are read only after ok() has held. Capturing state keeps the
                    // controller alive until the keyring answers, even when the queued reset has
                    // already removed the flow.
                    state->controller.keepSignIn(
                        saved, *result.tokens, std::nullopt,
                        [state, saved, &out, done](const Outcome<SecretStore::Saved> &kept) {
                            if (!kept) {
                                out << QStringLiteral("Signed in, but the sign-in could not be "
                                                      "kept: ")
                                    << kept.reason() << Qt::endl;
                                done(1);
                            } else if (kept->keptForSessionOnly()) {
                                // The sign-in itself worked, yet the command reports 1, because
                                // tokens held only for this session are lost when it ends.
                                out << kept->sessionOnlyNotice << Qt::endl;
                                done(1);
                            } else {
                                out << QStringLiteral("Signed in as %1; the sign-in is kept in the "
                                                      "system keyring.")
                                           .arg(saved.userName)
                                    << Qt::endl;
                                done(0);
                            }
                        });
                });
        });
}

} // namespace MailCommands
