#pragma once

#include "notify/oauth2.h"
#include "platform/activity_logger.h"
#include "platform/secret_store.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The access tokens mail is sent with. The refresh token of a sign-in is kept in the keyring;
// the access token it buys lives here in memory only, and is bought again a minute before it
// expires. A refresh token the server hands out with it replaces the kept one: providers that
// hand out new ones (Microsoft's) spend the old one, so a new one the keyring does not take is
// the only one that still works. It is then used from memory, written again at each use, and
// the log says once that it could not be kept, since after a restart the sign-in is lost.
class OAuthAccessTokens
{
public:
    OAuthAccessTokens(SecretStore &secrets, ActivityLogger &log);
    ~OAuthAccessTokens();

    // For tests; the default is 30 s for the token answer.
    void setTimeout(int ms) { m_timeoutMs = ms; }

    // A usable access token for the sign-in kept under account (SecretStore::oauthAccount).
    // When there is none to be had, the reason says what to do; refused marks a sign-in the
    // authorization server no longer takes, which only signing in again mends. done is called
    // once, from the event loop, and not after this object is gone.
    void accessToken(const OAuthClient &client, const QString &account,
                     std::function<void(OAuthResult)> done);

    // The tokens of a new sign-in: the refresh token to the keyring under account, the access
    // token here.
    void keep(const QString &account, const QString &clientId, const OAuthTokens &tokens,
              SecretStore::WriteDone done);
    // Signs out: the kept refresh token is removed, the access token forgotten.
    void remove(const QString &account, SecretStore::RemoveDone done);

private:
    struct Held
    {
        QString clientId;
        QString token;
        QDeadlineTimer usableUntil;
    };
    void hold(const QString &account, const QString &clientId, const OAuthTokens &tokens);
    void keepRenewed(const QString &account);
    void refreshWith(const OAuthClient &client, const QString &account,
                     const QString &refreshToken);
    void answer(const QString &account, const OAuthResult &result);

    SecretStore &m_secrets;
    ActivityLogger &m_log;
    QNetworkAccessManager m_network;
    int m_timeoutMs = 30000;
    QHash<QString, Held> m_held;
    // Renewed refresh tokens the keyring has not taken (yet), by account, and the accounts whose
    // failure the log has told since it last took one.
    QHash<QString, QString> m_unkept;
    QSet<QString> m_reported;
    QSet<QString> m_writing;
    // Callers waiting for the refresh of an account under way: one refresh answers them all.
    QHash<QString, std::vector<std::function<void(OAuthResult)>>> m_waiting;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
