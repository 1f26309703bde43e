#include "smtp_mailer.h"

// Placeholder until the mailer lands.
struct SmtpMailer::Private {};
SmtpMailer::SmtpMailer(ActivityLogger &, AlertOpener &, const Clock &, QObject *parent)
    : QObject(parent), d(new Private) {}
SmtpMailer::~SmtpMailer() { delete d; }
void SmtpMailer::sendAlertMail(const QString &, const QString &, const QString &, const QString &,
                               std::function<void(MailResult)> done)
{
    if (done)
        done(MailResult{false, QStringLiteral("not built yet")});
}
void SmtpMailer::sendTestMail(const QString &, const QString &, const QString &, const QString &,
                              std::function<void(MailResult)> done)
{
    if (done)
        done(MailResult{false, QStringLiteral("not built yet")});
}
void SmtpMailer::setTimeouts(int, int) {}
bool SmtpMailer::isBusy() const { return false; }
