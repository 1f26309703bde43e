#pragma once

#include "notify/mail_result.h"

#include <memory>
#include <QObject>
#include <QString>

#include <functional>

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

    // server is "host", "host:port" or "[v6-address]:port"; the port defaults to 25.
    void sendAlertMail(const QString &server, const QString &sender, const QString &summary,
                       const QString &address, std::function<void(MailResult)> done);
    void sendTestMail(const QString &server, const QString &body, const QString &sender,
                      const QString &recipient, std::function<void(MailResult)> done);

    // For tests; the defaults are 30 s to connect and 60 s for each reply.
    void setTimeouts(int connectMs, int replyMs);
    bool isBusy() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
