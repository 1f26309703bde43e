#include "notify/smtp_mailer.h"

#include "notify/smtp_conversation.h"
#include "platform/activity_logger.h"

#include <QPointer>

#include <deque>

namespace {

constexpr int kConnectMs = 30000;
constexpr int kReplyMs = 60000;

} // namespace

struct SmtpMailer::Private
{
    struct Job
    {
        SmtpConversation::Request request;
        QString sentText;    // what the log says when the server took the message
        QString failedText;  // the same for a failure, the reason still to be added
        QString failedAfter; // what follows the reason
        std::function<void(MailDelivery)> done;
    };

    Private(ActivityLogger &activityLog, const Clock &timeSource)
        : log(activityLog), clock(timeSource)
    {
    }

    ActivityLogger &log;
    const Clock &clock;
    int connectMs = kConnectMs;
    int replyMs = kReplyMs;
    QList<QSslCertificate> authorities;
    std::deque<Job> waiting;
    Job current;
    SmtpConversation *conversation = nullptr;

    void enqueue(SmtpMailer *q, SmtpConversation::Request request, const QString &sentPrefix,
                 const QString &failedPrefix, std::function<void(MailDelivery)> done,
                 int attempt = 1);
    void startNext(SmtpMailer *q);
    void onFinished(SmtpMailer *q, const MailDelivery &result);
};

SmtpMailer::SmtpMailer(ActivityLogger &log, const Clock &clock, QObject *parent)
    : QObject(parent), d(new Private(log, clock))
{
}

SmtpMailer::~SmtpMailer()
{
    // The conversation may be the one whose signal is running right now; it is silenced here
    // and freed later, and from now on it touches neither this mailer nor its callbacks.
    if (d->conversation) {
        d->conversation->cancel();
        d->conversation->deleteLater();
    }
}

void SmtpMailer::sendAlertMail(const MailServer &server, const QString &sender,
                               const QString &recipient, const QString &summary,
                               std::function<void(MailDelivery)> done)
{
    sendAlertMail(server, sender, recipient, summary, AlertIdentity(), std::move(done));
}

void SmtpMailer::sendAlertMail(const MailServer &server, const QString &sender,
                               const QString &recipient, const QString &summary,
                               const AlertIdentity &identity,
                               std::function<void(MailDelivery)> done)
{
    SmtpConversation::Request request{
        server,  sender,        recipient,         QStringLiteral("Subject: Brindlecap Alert!"),
        summary, identity.date, identity.messageId};
    d->enqueue(this, std::move(request), QStringLiteral("Sent Alert Email Notification to: "),
               QStringLiteral("Failed to send alert email notification to: "), std::move(done),
               identity.attempt);
}

void SmtpMailer::sendTestMail(const MailServer &server, const QString &sender,
                              const QString &recipient, const QString &body,
                              std::function<void(MailDelivery)> done)
{
    d->enqueue(
        this, {server, sender, recipient, QStringLiteral("Subject: Brindlecap Test Alert!"), body},
        QStringLiteral("Sent Test Alert Email notification to: "),
        QStringLiteral("Failed to send test alert email notification to: "), std::move(done));
}

void SmtpMailer::Private::enqueue(SmtpMailer *q, SmtpConversation::Request request,
                                  const QString &sentPrefix, const QString &failedPrefix,
                                  std::function<void(MailDelivery)> done, int attempt)
{
    Job job;
    job.sentText = sentPrefix + request.recipient + QStringLiteral(" From: ") + request.sender;
    job.failedText = failedPrefix + ActivityLogger::oneLine(request.recipient)
                     + QStringLiteral(" from: ") + ActivityLogger::oneLine(request.sender);
    // A mail tried again says which try went through, or failed.
    if (attempt > 1) {
        job.sentText += QStringLiteral(" after %1 tries").arg(attempt);
        job.failedAfter = QStringLiteral(", try %1").arg(attempt);
    }
    job.request = std::move(request);
    job.done = std::move(done);
    waiting.push_back(std::move(job));
    startNext(q);
}

void SmtpMailer::setTimeouts(int connectMs, int replyMs)
{
    d->connectMs = connectMs;
    d->replyMs = replyMs;
}

void SmtpMailer::setTrustedAuthorities(const QList<QSslCertificate> &authorities)
{
    d->authorities = authorities;
}

bool SmtpMailer::isBusy() const { return d->conversation != nullptr || !d->waiting.empty(); }

void SmtpMailer::Private::startNext(SmtpMailer *q)
{
    // One client, one conversation: the others wait in the order they were asked for.
    if (conversation || waiting.empty())
        return;
    current = std::move(waiting.front());
    waiting.pop_front();
    conversation = new SmtpConversation(current.request, authorities, clock, connectMs, replyMs);
    QObject::connect(conversation, &SmtpConversation::accepted, q,
                     [this] { log.writeLog(current.sentText); });
    QObject::connect(conversation, &SmtpConversation::finished, q,
                     [this, q](const MailDelivery &result) { onFinished(q, result); });
    conversation->start();
}

void SmtpMailer::Private::onFinished(SmtpMailer *q, const MailDelivery &result)
{
    conversation->deleteLater();
    conversation = nullptr;
    Private::Job job = std::move(current);
    current = Job();
    if (!result.sent)
        log.writeLog(job.failedText + QStringLiteral(" (") + ActivityLogger::oneLine(result.reason)
                     + u')' + job.failedAfter);

    // The callback may end the mailer's life; nothing of it is touched after that.
    QPointer<SmtpMailer> self(q);
    if (job.done)
        job.done(result);
    if (self)
        startNext(q);
}
