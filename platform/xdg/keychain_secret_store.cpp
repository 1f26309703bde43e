/*
 * Turns reads, writes and removals of passwords into QtKeychain jobs and their results into
 * Outcome values. Each public call builds its own job and passes it to run(), which sets the job
 * against a timer and lets only the first of the two answer. reasonFor() and timedOutReason() word
 * the failures. Calls share no state but the time limit and m_context, so several may be under way
 * at once.
 */
#include "platform/xdg/keychain_secret_store.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {

// The keyring's failure in words, with what it said itself. QtKeychain's texts hold the
// keyring's messages, never the password.
QString reasonFor(const QKeychain::Job &job)
{
    const QString detail = job.errorString();
    QString what;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        what = QStringLiteral("No keyring is available");
        break;
    case QKeychain::AccessDeniedByUser:
        what = QStringLiteral("Access to the keyring was declined");
        break;
    case QKeychain::AccessDenied:
        what = QStringLiteral("The keyring is locked or refused access");
        break;
    case QKeychain::CouldNotDeleteEntry:
        what = QStringLiteral("The keyring could not remove the password");
        break;
    case QKeychain::NotImplemented:
        what = QStringLiteral("This system has no keyring Brindlecap can use");
        break;
    default:
        // Through libsecret, a session bus without a Secret Service comes back as any other
        // error, with the bus's own message: it is the common case of no keyring at all, so it
        // is named as such.
        what = detail.contains(QLatin1String("org.freedesktop.secrets was not provided"))
                   ? QStringLiteral("No keyring is available")
                   : QStringLiteral("The keyring did not work");
        break;
    }
    // A keyring message "x" gives "The keyring did not work (x)"; an empty one leaves no empty
    // brackets behind.
    return detail.isEmpty() ? what : what + QStringLiteral(" (") + detail + u')';
}

// Rounds up to whole seconds and never says 0: 1500 ms reads as "2 seconds", 0 ms as "1 second",
// and the default limit as "120 seconds".
QString timedOutReason(std::chrono::milliseconds limit)
{
    const auto seconds =
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(limit).count());
    return QStringLiteral("The keyring did not answer within %1 %2")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds answerLimit)
    : m_answerLimit(answerLimit)
{
}

// Destroying m_context cuts the connections and deletes the timers still waiting, so calls under
// way at this point never get their answer.
KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::run(QKeychain::Job *job, std::function<void(QKeychain::Job &)> finished,
                              std::function<void(const QString &)> timedOut)
{
    // One answer a call: the job's or the time limit's, whichever comes first.
    auto answered = std::make_shared<bool>(false);
    // The timer is a child of m_context, so it goes with the store if neither side answers before
    // that.
    auto *limit = new QTimer(&m_context);
    limit->setSingleShot(true);
    QObject::connect(job, &QKeychain::Job::finished, &m_context,
                     [answered, limit, finished = std::move(finished)](QKeychain::Job *ended) {
                         if (*answered)
                             return;
                         *answered = true;
                         limit->stop();
                         limit->deleteLater();
                         finished(*ended);
                     });
    // The time limit does not cancel the job: a write reported as timed out may still reach the
    // keyring afterwards.
    QObject::connect(
        limit, &QTimer::timeout, &m_context,
        [answered, limit, timedOut = std::move(timedOut), reason = timedOutReason(m_answerLimit)] {
            if (*answered)
                return;
            *answered = true;
            limit->deleteLater();
            timedOut(reason);
        });
    // The timer runs before the job starts, so a job that ends inside start() already finds both
    // connections made and a timer to stop.
    limit->start(m_answerLimit);
    job->start();
}

void KeychainSecretStore::readPassword(const QString &account, ReadDone done)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
    job->setKey(account);
    // Both callbacks hold their own copy of done, since either may be the one that answers; run()
    // sees to it that only one does.
    run(
        job,
        [done](QKeychain::Job &ended) {
            switch (ended.error()) {
            case QKeychain::NoError:
                // The cast holds because the job handed back is the ReadPasswordJob made above.
                done(Outcome<std::optional<QString>>::success(
                    static_cast<QKeychain::ReadPasswordJob &>(ended).textData()));
                break;
            case QKeychain::EntryNotFound:
                // No entry is a success without a value, so callers can tell a password never
                // saved from a keyring that failed.
                done(Outcome<std::optional<QString>>::success(std::nullopt));
                break;
            default:
                done(Outcome<std::optional<QString>>::failure(reasonFor(ended)));
                break;
            }
        },
        [done](const QString &reason) { done(Outcome<std::optional<QString>>::failure(reason)); });
}

void KeychainSecretStore::writePassword(const QString &account, const QString &password,
                                        WriteDone done)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(account);
    job->setTextData(password);
    run(
        job,
        [done](QKeychain::Job &ended) {
            if (ended.error() == QKeychain::NoError)
                done(Outcome<Saved>::success(Saved{}));
            else
                done(Outcome<Saved>::failure(reasonFor(ended)));
        },
        [done](const QString &reason) { done(Outcome<Saved>::failure(reason)); });
}

void KeychainSecretStore::removePassword(const QString &account, RemoveDone done)
{
    auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(account);
    run(
        job,
        [done](QKeychain::Job &ended) {
            // Nothing to remove is what removing was for.
            if (ended.error() == QKeychain::NoError || ended.error() == QKeychain::EntryNotFound)
                done(Outcome<void>::success());
            else
                done(Outcome<void>::failure(reasonFor(ended)));
        },
        [done](const QString &reason) { done(Outcome<void>::failure(reason)); });
}
