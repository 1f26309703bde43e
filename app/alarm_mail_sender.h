#pragma once

#include "app/outbox.h"
#include "notify/mail_delivery.h"

#include <QString>

#include <functional>

class AlertOpener;
class SettingsController;
class SmtpMailer;

// What an alarm's mail to one of its addresses is: the alert mail with the alarm's summary,
// through the server and from the sender that the saved settings name when the mail is tried,
// signed in with the password the keyring holds then, with the Message-ID and Date it has kept
// since its first try. A server's "Relaying denied" opens its windows as soon as that
// conversation is over, ahead of the new notice of the alarm's own window. What the mailer logs
// is its own.
class AlarmMailSender
{
public:
    AlarmMailSender(const SettingsController &settings, SmtpMailer &mailer, AlertOpener &alerts);

    // The outbox's Sender: done gets the delivery, after the windows it calls for opened.
    void send(const Outbox::Entry &mail, std::function<void(MailDelivery)> done) const;

private:
    const SettingsController &m_settings;
    SmtpMailer &m_mailer;
    AlertOpener &m_alerts;
};
