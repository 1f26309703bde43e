#include "app/alarm_mail_sender.h"

#include "notify/smtp_mailer.h"
#include "settings/settings_controller.h"

AlarmMailSender::AlarmMailSender(const SettingsController &settings, SmtpMailer &mailer,
                                 AlertOpener &alerts)
    : m_settings(settings), m_mailer(mailer), m_alerts(alerts)
{
}

void AlarmMailSender::send(const Outbox::Entry &mail, std::function<void(MailDelivery)> done) const
{
    // The saved server and sender as they are when the mail is tried, with the password as the
    // keyring has it then.
    m_settings.savedMailServer([this, mail, done = std::move(done)](const MailServer &server) {
        AlertOpener &alerts = m_alerts;
        const SmtpMailer::AlertIdentity identity{mail.messageId, mail.date, mail.tries + 1};
        m_mailer.sendAlertMail(server, m_settings.settings().fromAddress, mail.recipient,
                               mail.summary, identity,
                               [&alerts, done](const MailDelivery &delivery) {
                                   // The server's refusal first, then the alarm's own
                                   // notice, as the program has always shown them.
                                   openRelayingDeniedAlerts(delivery, alerts);
                                   done(delivery);
                               });
    });
}
