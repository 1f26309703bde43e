#pragma once

#include "notify/mail_delivery.h"
#include "notify/mail_server.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

class ActivityLogger;
class Clock;

// Sends the alert and test mails over SMTP, one conversation at a time; requests made while
// one runs wait their turn in order. Everything is asynchronous: done runs when the
// conversation is over, on the thread of the event loop. The mailer opens no window: what the
// server said that calls for one is in the result.
class SmtpMailer : public QObject
{
    Q_OBJECT
public:
    SmtpMailer(ActivityLogger &log, const Clock &clock, QObject *parent = nullptr);
    ~SmtpMailer() override;

    // What keeps an alert mail the same mail from one try to the next: the Message-ID and Date
    // of its first try, and which try this one is. The log's lines of a try after the first
    // say which it is.
    struct AlertIdentity
    {
        QString messageId;
        QString date;
        int attempt = 1;
    };

    // Both take the server, the envelope (sender, then recipient), then the text.
    void sendAlertMail(const MailServer &server, const QString &sender, const QString &recipient,
                       const QString &summary, std::function<void(MailDelivery)> done);
    void sendAlertMail(const MailServer &server, const QString &sender, const QString &recipient,
                       const QString &summary, const AlertIdentity &identity,
                       std::function<void(MailDelivery)> done);
    void sendTestMail(const MailServer &server, const QString &sender, const QString &recipient,
                      const QString &body, std::function<void(MailDelivery)> done);

    // For tests; the defaults are 30 s to connect and 60 s for each reply (the TLS handshake
    // included).
    void setTimeouts(int connectMs, int replyMs);
    // Authorities trusted in addition to the system's certificate store, for the conversations
    // started from now on; for tests and for a private server's own authority.
    void setTrustedAuthorities(const QList<QSslCertificate> &authorities);
    bool isBusy() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
