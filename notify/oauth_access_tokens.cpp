/*
 * Hands out access tokens from memory while they last and otherwise buys one with a refresh token,
 * taken from m_unkept if a renewal is waiting there and from the secret store if not. Callers
 * queue in m_waiting by account: the first starts the refresh, and answer() passes its result to
 * them all. On success refreshWith() holds the new token, then starts the write of a renewed
 * refresh token, then answers. Callbacks that touch this object first check a weak pointer to
 * m_alive, since a store or network answer may come after its end.
 */
#include "notify/oauth_access_tokens.h"

#include <QTimer>

namespace {

// A token is bought again this long before it expires, so that it does not run out on the way.
constexpr qint64 kMarginMs = 60 * 1000;
// When the server does not say how long a token lasts: an hour, the usual.
constexpr qint64 kUnsaidLifetimeMs = 3600 * 1000;

const QString kSignInAgain = QStringLiteral("; sign in again in Preferences, Server...");

} // namespace

OAuthAccessTokens::OAuthAccessTokens(SecretStore &secrets, ActivityLogger &log)
    : m_secrets(secrets), m_log(log)
{
}

// Members go in reverse order of declaration, so m_alive expires first and a callback set off
// while m_network is torn down finds the object gone.
OAuthAccessTokens::~OAuthAccessTokens() = default;

void OAuthAccessTokens::accessToken(const OAuthClient &client, const QString &account,
                                    std::function<void(OAuthResult)> done)
{
    // Comes before the look into m_held, so that a call answered from memory also retries an
    // unfinished write.
    keepRenewed(account);
    const auto held = m_held.constFind(account);
    // A token bought for another client ID is passed over, so changing the client in the settings
    // leads to a refresh.
    if (held != m_held.constEnd() && held->clientId == client.clientId
        && !held->usableUntil.hasExpired()) {
        const OAuthResult result{OAuthTokens{held->token, {}, 0}, {}, false};
        const std::weak_ptr<int> watch = m_alive;
        // Deferred even though the token is at hand, because done must not run inside the caller's
        // own call.
        QTimer::singleShot(0, &m_network, [watch, done, result] {
            if (!watch.expired())
                done(result);
        });
        return;
    }
    auto &waiting = m_waiting[account];
    // Queued before the store is asked, so that answer() finds the caller however soon the read
    // ends.
    waiting.push_back(std::move(done));
    if (waiting.size() > 1)
        return; // the refresh under way answers this one too
    // The keyring's refresh token was spent when this one was handed out.
    const auto unkept = m_unkept.constFind(account);
    if (unkept != m_unkept.constEnd()) {
        const QString refreshToken = *unkept;
        const std::weak_ptr<int> watch = m_alive;
        QTimer::singleShot(0, &m_network, [this, watch, client, account, refreshToken] {
            if (!watch.expired())
                refreshWith(client, account, refreshToken);
        });
        return;
    }
    const std::weak_ptr<int> watch = m_alive;
    m_secrets.readPassword(account, [this, watch, client,
                                     account](const Outcome<std::optional<QString>> &read) {
        if (watch.expired())
            return;
        // A failed read is not marked refused, since the sign-in may still be good; an absent or
        // empty entry is, because only signing in helps there.
        if (!read) {
            answer(account, OAuthResult::failure(QStringLiteral("the sign-in could not be read "
                                                                "from the keyring: ")
                                                 + read.reason()));
        } else if (!read.value() || read.value()->isEmpty()) {
            answer(account,
                   OAuthResult::failure(
                       QStringLiteral("not signed in to the mail provider") + kSignInAgain, true));
        } else {
            refreshWith(client, account, *read.value());
        }
    });
}

void OAuthAccessTokens::refreshWith(const OAuthClient &client, const QString &account,
                                    const QString &refreshToken)
{
    const std::weak_ptr<int> watch = m_alive;
    OAuth2::refresh(m_network, client, refreshToken, m_timeoutMs,
                    [this, watch, client, account, refreshToken](const OAuthResult &result) {
                        if (watch.expired())
                            return;
                        if (!result.ok()) {
                            OAuthResult failed = result;
                            failed.reason =
                                QStringLiteral("the mail provider did not renew the sign-in: ")
                                + result.reason + (result.refused ? kSignInAgain : QString());
                            answer(account, failed);
                            return;
                        }
                        hold(account, client.clientId, *result.tokens);
                        const QString renewed = result.tokens->refreshToken;
                        // With no new refresh token, or the same one again, the stored one stays
                        // in use and nothing is written.
                        if (!renewed.isEmpty() && renewed != refreshToken) {
                            m_unkept.insert(account, renewed);
                            keepRenewed(account);
                        }
                        OAuthResult handed = result;
                        // Callers get the access token only; the refresh token stays between this
                        // class and the store.
                        handed.tokens->refreshToken.clear();
                        answer(account, handed);
                    });
}

void OAuthAccessTokens::keepRenewed(const QString &account)
{
    const auto unkept = m_unkept.constFind(account);
    // One write at a time: the next use writes what the last renewal left.
    if (unkept == m_unkept.constEnd() || m_writing.contains(account))
        return;
    const QString refreshToken = *unkept;
    // Marked before the write starts, so that its callback, which clears the mark, cannot come
    // first.
    m_writing.insert(account);
    const std::weak_ptr<int> watch = m_alive;
    m_secrets.writePassword(
        account, refreshToken,
        [this, watch, account, refreshToken](const Outcome<SecretStore::Saved> &saved) {
            if (watch.expired())
                return;
            m_writing.remove(account);
            // Kept for the session only is lost at the end as well.
            const QString failure = !saved                        ? saved.reason()
                                    : saved->keptForSessionOnly() ? saved->keyringReason
                                                                  : QString();
            // The token stays in m_unkept here, which is what makes the next accessToken() use it
            // and write it again.
            if (!saved || saved->keptForSessionOnly()) {
                if (!m_reported.contains(account)) {
                    m_reported.insert(account);
                    m_log.writeLog(QStringLiteral("the renewed sign-in to the mail provider could "
                                                  "not be kept in the keyring (")
                                   + ActivityLogger::oneLine(failure)
                                   + QStringLiteral("); it is tried again with the next mail, and "
                                                    "if Brindlecap ends first, sign in again in "
                                                    "Preferences, Server..."));
                }
                return;
            }
            m_reported.remove(account);
            // If r2 arrives while r1 is being written, its own keepRenewed() returns early; when
            // r1 is saved the two differ, and r2 is written now.
            if (m_unkept.value(account) == refreshToken)
                m_unkept.remove(account);
            else
                keepRenewed(account); // renewed again meanwhile
        });
}

void OAuthAccessTokens::answer(const QString &account, const OAuthResult &result)
{
    // Taken out of the map first: a callback that asks for a token again starts a new queue
    // instead of changing the list being walked. A callback may also delete this object, hence the
    // check before each call.
    const std::vector<std::function<void(OAuthResult)>> waiting = m_waiting.take(account);
    const std::weak_ptr<int> watch = m_alive;
    for (const auto &done : waiting) {
        if (watch.expired())
            return;
        done(result);
    }
}

void OAuthAccessTokens::hold(const QString &account, const QString &clientId,
                             const OAuthTokens &tokens)
{
    // 3600 s gives 3,540,000 ms of use. A 45 s token would give -15,000, which QDeadlineTimer
    // takes as "never expires"; clamped to 0 it counts as expired at once, and only the callers
    // already waiting get it. The cast keeps the multiplication from overflowing an int.
    const qint64 lifetime =
        tokens.expiresInSeconds > 0 ? qint64(tokens.expiresInSeconds) * 1000 : kUnsaidLifetimeMs;
    m_held.insert(account, {clientId, tokens.accessToken,
                            QDeadlineTimer(std::max<qint64>(0, lifetime - kMarginMs))});
}

void OAuthAccessTokens::keep(const QString &account, const QString &clientId,
                             const OAuthTokens &tokens, SecretStore::WriteDone done)
{
    // Held whatever becomes of the refresh token, so mail can be sent until this access token runs
    // out.
    hold(account, clientId, tokens);
    // A new sign-in takes the place of a renewed one that was not kept.
    m_unkept.remove(account);
    m_reported.remove(account);
    if (tokens.refreshToken.isEmpty()) {
        const std::weak_ptr<int> watch = m_alive;
        QTimer::singleShot(0, &m_network, [watch, done] {
            if (!watch.expired())
                done(Outcome<SecretStore::Saved>::failure(
                    QStringLiteral("the provider gave no refresh token (is offline access in "
                                   "the scope?)")));
        });
        return;
    }
    m_secrets.writePassword(account, tokens.refreshToken, std::move(done));
}

void OAuthAccessTokens::remove(const QString &account, SecretStore::RemoveDone done)
{
    m_held.remove(account);
    // Left in place, a renewed token would be written back to the store by the next accessToken().
    m_unkept.remove(account);
    m_reported.remove(account);
    m_secrets.removePassword(account, std::move(done));
}
