#include "app/alarm_mail_sender.h"

#include "notify/smtp_mailer.h"
#include "settings/settings_controller.h"

AlarmMailSender::AlarmMailSender(const SettingsController &settings, SmtpMailer &mailer,
                                 AlertOpener &alerts)
    : m_settings(settings), m_mailer(mailer), m_alerts(alerts)
{
}

void AlarmMailSender::send(const AlarmEntry &entry, const QString &address,
                           std::function<void(MailDelivery)> done) const
{
    // The saved server and sender as they are when the alarm fires, with the password as the
    // keyring has it then.
    m_settings.savedMailServer(
        [this, entry, address, done = std::move(done)](const MailServer &server) {
            AlertOpener &alerts = m_alerts;
            m_mailer.sendAlertMail(server, m_settings.settings().fromAddress, address,
                                   entry.summary, [&alerts, done](const MailDelivery &delivery) {
                                       // The server's refusal first, then (once the alarm's last
                                       // mail is over) the alarm's own window, as the program has
                                       // always shown them.
                                       openRelayingDeniedAlerts(delivery, alerts);
                                       done(delivery);
                                   });
        });
}
