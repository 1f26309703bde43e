#pragma once

#include "calendar/alarm_entry.h"
#include "notify/mail_delivery.h"

#include <QString>

#include <functional>

class AlertOpener;
class SettingsController;
class SmtpMailer;

// What an alarm's mail to one of its addresses is: the alert mail with the alarm's summary,
// through the server and from the sender that the saved settings name when the alarm fires,
// signed in with the password the keyring holds then. A server's "Relaying denied" opens its
// windows as soon as that conversation is over, ahead of the alarm's own window (the alarm
// clock opens that once the alarm's last mail is over). What the mailer logs is its own.
class AlarmMailSender
{
public:
    AlarmMailSender(const SettingsController &settings, SmtpMailer &mailer, AlertOpener &alerts);

    // AlarmClock's MailSender: done gets the delivery, after the windows it calls for opened.
    void send(const AlarmEntry &entry, const QString &address,
              std::function<void(MailDelivery)> done) const;

private:
    const SettingsController &m_settings;
    SmtpMailer &m_mailer;
    AlertOpener &m_alerts;
};
