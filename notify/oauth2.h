#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTcpSocket;

// A provider's OAuth2 authorization server as a desktop client uses it: where the user signs
// in, where the tokens come from, and the scope that lets the token send mail.
struct OAuthProvider
{
    QString id;   // as the settings file writes it: "microsoft", "google", "custom"
    QString name; // for the user
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QString scope;

    // The providers the program knows; "custom" has no addresses of its own.
    static const QList<OAuthProvider> &known();
    static std::optional<OAuthProvider> byId(const QString &id);
};

// What this program is at the provider: the addresses and scope, and the client the user or
// their administrator registered there. No client ID is built in.
struct OAuthClient
{
    QUrl authorizeUrl;
    QUrl tokenUrl;
    QString scope;
    QString clientId;
    QString clientSecret; // only where the provider wants one for desktop clients

    // Why the client cannot be used (an address missing, or one that would send the code or
    // the secret in plain text); empty when it can.
    QString unusable() const;
};

struct OAuthTokens
{
    QString accessToken;
    QString refreshToken;     // empty when the server gave none
    int expiresInSeconds = 0; // 0: not said
};

// How a token request or a sign-in ended: the tokens, or why not. refused: the authorization
// server no longer takes the grant (invalid_grant: the refresh token was revoked or expired),
// which only a new sign-in mends.
struct OAuthResult
{
    std::optional<OAuthTokens> tokens;
    QString reason;
    bool refused = false;

    bool ok() const { return tokens.has_value(); }
    static OAuthResult failure(QString why, bool grantRefused = false)
    {
        return {std::nullopt, std::move(why), grantRefused};
    }
};

namespace OAuth2 {

// The most of a token answer that is read; a larger one is refused.
constexpr qsizetype kMaxAnswerBytes = 64 * 1024;

// PKCE (RFC 7636): a fresh verifier of 43 characters from the system's random source, and its
// S256 challenge.
QByteArray makeCodeVerifier();
QByteArray codeChallenge(const QByteArray &verifier);
// A random value for the state parameter.
QByteArray makeState();

// Posts the form to the token address and reads the answer (at most kMaxAnswerBytes, within
// timeoutMs). done is called once, from the event loop. The form's secrets (a code, a refresh
// token, a client secret) never appear in a reason.
void requestTokens(QNetworkAccessManager &network, const OAuthClient &client,
                   const QList<QPair<QString, QString>> &form, int timeoutMs,
                   std::function<void(OAuthResult)> done);

// A new access token for a refresh token.
void refresh(QNetworkAccessManager &network, const OAuthClient &client, const QString &refreshToken,
             int timeoutMs, std::function<void(OAuthResult)> done);

} // namespace OAuth2

// One sign-in by the authorization-code flow with PKCE in the user's browser (RFC 8252): a
// listener on the loopback address takes the browser's redirect to http://127.0.0.1:PORT/,
// whose code is then exchanged for the tokens. The listener takes the one redirect and closes;
// requests for anything else are answered "not found". Nothing of the code or the tokens is
// logged or shown.
class OAuthSignIn : public QObject
{
    Q_OBJECT
public:
    OAuthSignIn(OAuthClient client, QNetworkAccessManager &network, QObject *parent = nullptr);
    ~OAuthSignIn() override;

    // For tests; the defaults: 5 minutes for the user to sign in, 10 s for each request the
    // browser makes, 30 s for the token answer.
    void setTimeouts(int signInMs, int browserRequestMs, int tokenMs);

    // Listens (port 0: one the system chooses) and returns the address for the browser, or
    // why there is none. loginHint, when set, names the account to the provider.
    std::optional<QUrl> start(quint16 port = 0, const QString &loginHint = QString());
    // Why start() failed.
    const QString &startFailure() const { return m_startFailure; }
    // Ends the sign-in; finished is not emitted.
    void cancel();

signals:
    // Once, from the event loop.
    void finished(const OAuthResult &result);

private:
    void onConnection();
    void onRequest(QTcpSocket *socket);
    void answerBrowser(QTcpSocket *socket, int status, const QString &text);
    void finish(const OAuthResult &result);

    OAuthClient m_client;
    QNetworkAccessManager &m_network;
    QTcpServer m_listener;
    QTimer m_timer;
    QByteArray m_verifier;
    QByteArray m_state;
    QString m_redirectUri;
    QString m_startFailure;
    int m_signInMs = 5 * 60 * 1000;
    int m_browserRequestMs = 10000;
    int m_tokenMs = 30000;
    int m_connections = 0;
    bool m_done = false;
};
