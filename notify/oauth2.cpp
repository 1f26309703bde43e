/*
 * Obtains OAuth2 tokens by the authorization-code flow with PKCE and renews them from a refresh
 * token. OAuthSignIn::start listens on the loopback address and returns the address to open in the
 * browser; onConnection and onRequest then take the one redirect, check its state and pass the
 * code to OAuth2::requestTokens, which posts it and reads the JSON answer. OAuth2::refresh goes
 * the same way with another form. The verifier, state and redirect URI made in start must stay
 * unchanged until the code is exchanged. Failures inside start come back as nullopt with
 * m_startFailure set; later outcomes pass through finish, which lets only the first one through.
 */
#include "notify/oauth2.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// Bound on the bytes gathered from one connection. It is tested before the end of the head is
// looked for, so 8193 bytes are dropped even when the head is complete.
constexpr qsizetype kMaxBrowserRequestBytes = 8 * 1024;
// Browsers open spare connections and ask for icons; more than this is not a browser.
constexpr int kMaxBrowserConnections = 16;
const QString kHidden = QStringLiteral("[hidden]");

// The argument counts random bytes, not characters: without padding, 32 bytes become 43 characters
// and 16 become 22. The URL alphabet lets the text travel in a query unchanged.
QByteArray randomBase64Url(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // The operating system's generator, because the verifier and the state must not be
    // predictable.
    QRandomGenerator *random = QRandomGenerator::system();
    for (char &c : data)
        c = char(random->bounded(256));
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An address the code, the tokens or the secret may go to: https, or http on this machine
// (a provider's own test server).
bool isSafeEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

// A server's words for a reason: printable, one line, short.
QString serverWords(QString text, const QStringList &secrets)
{
    // Secrets are masked before the text is cut, or the cut could leave part of one that no longer
    // matches. Very short values are skipped: replacing a one-letter value would garble the whole
    // message.
    for (const QString &secret : secrets) {
        if (secret.size() >= 4)
            text.replace(secret, kHidden);
    }
    for (QChar &ch : text) {
        if (ch.category() == QChar::Other_Control)
            ch = u' ';
    }
    // Joins the runs of blanks that replaced control characters leave, so the limit of 300 counts
    // real text; with the dots a result has at most 303 characters.
    text = text.simplified();
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("...");
    return text;
}

QString errorOf(const QJsonObject &answer, const QStringList &secrets)
{
    const QString error = answer.value(QLatin1String("error")).toString();
    const QString description = answer.value(QLatin1String("error_description")).toString();
    return serverWords(description.isEmpty() ? error : error + QStringLiteral(": ") + description,
                       secrets);
}

// Turns an HTTP answer into tokens or a failure. The order matters: an "error" member is looked at
// before the status, because servers send it with a 400 and it says more than the number does.
OAuthResult readTokenAnswer(int status, const QByteArray &body, const QStringList &secrets)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // A body that is no JSON is often an error page, so a 502 with HTML is reported by its
        // status; with a 200 the format itself is the complaint.
        if (status != 200 && status != 0)
            return OAuthResult::failure(
                QStringLiteral("the authorization server answered with HTTP status %1")
                    .arg(status));
        return OAuthResult::failure(
            QStringLiteral("the authorization server's answer is not a JSON object"));
    }
    const QJsonObject answer = document.object();
    if (answer.contains(QLatin1String("error"))) {
        // Only invalid_grant sets the refused flag: it means the code or refresh token itself is
        // no longer accepted, so sending it again cannot help. Other errors leave the flag false.
        const bool refused =
            answer.value(QLatin1String("error")).toString() == QLatin1String("invalid_grant");
        return OAuthResult::failure(QStringLiteral("the authorization server refused: ")
                                        + errorOf(answer, secrets),
                                    refused);
    }
    if (status != 200)
        return OAuthResult::failure(
            QStringLiteral("the authorization server answered with HTTP status %1").arg(status));
    OAuthTokens tokens;
    tokens.accessToken = answer.value(QLatin1String("access_token")).toString();
    if (tokens.accessToken.isEmpty())
        return OAuthResult::failure(
            QStringLiteral("the authorization server's answer holds no access token"));
    // A missing type is let through, and case is ignored because servers write both "Bearer" and
    // "bearer".
    const QString type = answer.value(QLatin1String("token_type")).toString();
    if (!type.isEmpty() && type.compare(QLatin1String("bearer"), Qt::CaseInsensitive) != 0)
        return OAuthResult::failure(
            QStringLiteral("the authorization server gave a token of another type than Bearer"));
    // May stay empty: a server need not send a new refresh token when it renews an access token,
    // so callers must be ready for that.
    tokens.refreshToken = answer.value(QLatin1String("refresh_token")).toString();
    // A number, or (as some servers write it) a string of one.
    const QJsonValue expires = answer.value(QLatin1String("expires_in"));
    // 3600 and "3600" both give 3600; a missing or unreadable value gives 0.
    const qint64 seconds =
        expires.isString() ? expires.toString().toLongLong() : qint64(expires.toDouble());
    // Negative values become 0 and the top is one year, 31536000 seconds, which keeps the
    // conversion to int within range.
    tokens.expiresInSeconds = int(std::clamp<qint64>(seconds, 0, 365LL * 24 * 3600));
    return {tokens, {}, false};
}

} // namespace

// Built on the first call and kept, so the reference stays valid. The custom entry has empty
// addresses, which OAuthClient::unusable rejects until real ones are filled in.
const QList<OAuthProvider> &OAuthProvider::known()
{
    static const QList<OAuthProvider> providers = {
        {QStringLiteral("microsoft"), QStringLiteral("Microsoft 365 / Outlook.com"),
         QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")),
         QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")),
         QStringLiteral("https://outlook.office.com/SMTP.Send offline_access")},
        {QStringLiteral("google"), QStringLiteral("Google"),
         QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
         QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
         QStringLiteral("https://mail.google.com/")},
        {QStringLiteral("custom"), QStringLiteral("Other provider"), QUrl(), QUrl(), QString()},
    };
    return providers;
}

// The match is exact, letter case included, and the caller gets a copy.
std::optional<OAuthProvider> OAuthProvider::byId(const QString &id)
{
    for (const OAuthProvider &provider : known()) {
        if (provider.id == id)
            return provider;
    }
    return std::nullopt;
}

// An empty string means the client can be used. The secret is not checked, since the token forms
// simply leave out an empty one.
QString OAuthClient::unusable() const
{
    if (clientId.isEmpty())
        return QStringLiteral("no client ID is set for the sign-in");
    if (!isSafeEndpoint(authorizeUrl))
        return QStringLiteral("the sign-in address must be an https:// address");
    if (!isSafeEndpoint(tokenUrl))
        return QStringLiteral("the token address must be an https:// address");
    return QString();
}

namespace OAuth2 {

// 32 bytes give 43 characters, the shortest verifier PKCE permits.
QByteArray makeCodeVerifier() { return randomBase64Url(32); }

// The hash runs over the verifier's text, not over the random bytes behind it, because the server
// repeats the same calculation on the text it receives with the code.
QByteArray codeChallenge(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray makeState() { return randomBase64Url(16); }

// Posts the form and hands the outcome to done. The callback always comes from the event loop,
// never before this function returns, so a caller may finish its own setup after the call.
void requestTokens(QNetworkAccessManager &network, const OAuthClient &client,
                   const QList<QPair<QString, QString>> &form, int timeoutMs,
                   std::function<void(OAuthResult)> done)
{
    const QString unusable = client.unusable();
    if (!unusable.isEmpty()) {
        // A zero timer keeps this failure asynchronous like the others.
        QTimer::singleShot(0, &network, [done, unusable] { done(OAuthResult::failure(unusable)); });
        return;
    }
    QStringList secrets;
    QUrlQuery query;
    for (const auto &[name, value] : form) {
        // Encoded beforehand because QUrlQuery leaves a "+" alone and a form decoder would read it
        // as a blank: "a+b" has to go out as "a%2Bb".
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        if (name == QLatin1String("code") || name == QLatin1String("refresh_token")
            || name == QLatin1String("client_secret") || name == QLatin1String("code_verifier"))
            secrets.append(value);
    }
    QNetworkRequest request(client.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A token answer is never a redirect: following one would post the secrets elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = network.post(request, query.query(QUrl::FullyEncoded).toLatin1());
    // The transfer time-out only bounds a silence: a server that sends a byte now and then
    // would keep the mail waiting for ever. The whole answer has the same limit.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit->start(timeoutMs);

    // Shared between the two handlers below, which each hold their own copy of the pointers and
    // outlive this call.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        *body += reply->readAll();
        // The flag has to be set before abort, which emits finished at once and so runs the
        // handler below from inside this one.
        if (body->size() > kMaxAnswerBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, secrets, timeoutMs, done] {
            // Deleted later because its own signal is still being handled; the limit timer is its
            // child and goes with it.
            reply->deleteLater();
            // Asked first, because the abort for size also reports OperationCanceledError and
            // would otherwise be described as a time-out.
            if (*tooLarge) {
                done(OAuthResult::failure(
                    QStringLiteral("the authorization server's answer is larger "
                                   "than %1 KB; refused")
                        .arg(kMaxAnswerBytes / 1024)));
                return;
            }
            // An aborted reply is already closed and cannot be read.
            if (reply->isOpen())
                *body += reply->readAll();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // With the size case handled, a cancelled reply stands for one of the two time limits.
            if (reply->error() == QNetworkReply::OperationCanceledError) {
                done(OAuthResult::failure(QStringLiteral("no answer from the authorization server "
                                                         "within %1 seconds")
                                              .arg(timeoutMs / 1000)));
                return;
            }
            // No status means no HTTP answer arrived, as with a failed name lookup or a refused
            // connection. An answer such as 400 also counts as an error in Qt, but it goes on to
            // readTokenAnswer because its body tells the reason.
            if (status == 0) {
                done(OAuthResult::failure(QStringLiteral("the authorization server could not be "
                                                         "reached: ")
                                          + serverWords(reply->errorString(), secrets)));
                return;
            }
            done(readTokenAnswer(status, *body, secrets));
        });
}

// The result's refreshToken is only what this answer held; the token passed in is not copied into
// it.
void refresh(QNetworkAccessManager &network, const OAuthClient &client, const QString &refreshToken,
             int timeoutMs, std::function<void(OAuthResult)> done)
{
    QList<QPair<QString, QString>> form = {
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), client.clientId}};
    if (!client.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), client.clientSecret});
    // Microsoft wants the scope again; the others take it as the same.
    form.append({QStringLiteral("scope"), client.scope});
    requestTokens(network, client, form, timeoutMs, std::move(done));
}

} // namespace OAuth2

// The network manager is held by reference and must outlive this object.
OAuthSignIn::OAuthSignIn(OAuthClient client, QNetworkAccessManager &network, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_network(network)
{
    m_timer.setSingleShot(true);
    // Covers the wait from start to the redirect; onRequest stops it before the token exchange,
    // which has a limit of its own.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        finish(OAuthResult::failure(
            QStringLiteral("the sign-in did not finish within %1 seconds").arg(m_signInMs / 1000)));
    });
    connect(&m_listener, &QTcpServer::newConnection, this, &OAuthSignIn::onConnection);
}

OAuthSignIn::~OAuthSignIn() = default;

// All values are milliseconds. Set them before start, which arms the sign-in timer with the first.
void OAuthSignIn::setTimeouts(int signInMs, int browserRequestMs, int tokenMs)
{
    m_signInMs = signInMs;
    m_browserRequestMs = browserRequestMs;
    m_tokenMs = tokenMs;
}

// With port 0 the system picks a free one. Nothing here clears m_done, so an object that has
// finished or been cancelled does not take another redirect.
std::optional<QUrl> OAuthSignIn::start(quint16 port, const QString &loginHint)
{
    m_startFailure = m_client.unusable();
    if (!m_startFailure.isEmpty())
        return std::nullopt;
    // Bound to the loopback address only, so other machines cannot connect. Listening comes before
    // the redirect URI is built, because serverPort knows the real port only from then on.
    if (!m_listener.listen(QHostAddress::LocalHost, port)) {
        m_startFailure =
            QStringLiteral("could not listen on 127.0.0.1 port %1 for the browser: ").arg(port)
            + m_listener.errorString();
        return std::nullopt;
    }
    m_verifier = OAuth2::makeCodeVerifier();
    m_state = OAuth2::makeState();
    m_redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(m_listener.serverPort());

    QUrl address = m_client.authorizeUrl;
    QUrlQuery query(address); // a custom provider's address may carry parameters of its own
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_client.clientId},
        {QStringLiteral("redirect_uri"), m_redirectUri},
        {QStringLiteral("scope"), m_client.scope},
        {QStringLiteral("state"), QString::fromLatin1(m_state)},
        {QStringLiteral("code_challenge"), QString::fromLatin1(OAuth2::codeChallenge(m_verifier))},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    for (const auto &[name, value] : items) {
        // Ours replace items of the same name: an address with "?scope=x&tenant=y" keeps tenant
        // and gets a single scope.
        query.removeAllQueryItems(name);
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    if (!loginHint.isEmpty())
        query.addQueryItem(QStringLiteral("login_hint"),
                           QString::fromLatin1(QUrl::toPercentEncoding(loginHint)));
    address.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    m_timer.start(m_signInMs);
    return address;
}

// Emits nothing. A token request already under way runs on, but its result meets m_done in finish
// and is dropped.
void OAuthSignIn::cancel()
{
    m_done = true;
    m_timer.stop();
    m_listener.close();
}

void OAuthSignIn::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        socket->setParent(this);
        // Counts all connections accepted during the sign-in, not those open at once: the 17th is
        // the first to be turned away.
        if (m_done || ++m_connections > kMaxBrowserConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Bounds the whole connection, so one that stays silent or sends its head in drips cannot
        // remain open. The timer is the socket's child and ends with it.
        auto *limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(m_browserRequestMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs each time bytes arrive. A request may come in pieces, so the part read so far and whether
// it was answered are kept as properties on the socket itself.
void OAuthSignIn::onRequest(QTcpSocket *socket)
{
    // Later bytes are read and thrown away, so one connection is never answered twice.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (head.size() > kMaxBrowserRequestBytes) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return; // the rest of the request's head is still to come
    socket->setProperty("answered", true);
    // A request line such as "GET /?code=a&state=b HTTP/1.1" gives exactly three words, the second
    // being the target.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET" || !words[1].startsWith('/')) {
        answerBrowser(socket, 400, QStringLiteral("Not a request this program answers."));
        return;
    }
    // The request names only path and query, so a host is put in front to let QUrl parse it.
    // "/favicon.ico" then gets a 404 below and the sign-in goes on waiting.
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(words[1]),
                      QUrl::StrictMode);
    if (m_done || !target.isValid() || target.path() != QLatin1String("/")) {
        answerBrowser(socket, 404, QStringLiteral("Not found."));
        return;
    }
    const QUrlQuery query(target);
    // An icon or a spare request without the answer's parameters is not the redirect.
    if (!query.hasQueryItem(QStringLiteral("state")) && !query.hasQueryItem(QStringLiteral("code"))
        && !query.hasQueryItem(QStringLiteral("error"))) {
        answerBrowser(socket, 404, QStringLiteral("Not found."));
        return;
    }
    // The one redirect: whatever it says, nothing more is taken.
    m_listener.close();
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Checked before error and code are read, so no content of a foreign answer is reported or
    // exchanged.
    if (state.toLatin1() != m_state || state.isEmpty()) {
        answerBrowser(socket, 400,
                      QStringLiteral("This answer does not belong to the sign-in Brindlecap "
                                     "started. Nothing was signed in."));
        finish(OAuthResult::failure(
            QStringLiteral("the browser brought back an answer that does not belong to this "
                           "sign-in (its state is wrong); refused")));
        return;
    }
    // The provider sends this when, for instance, the user declines. Its words go into the result
    // only; the page shows a fixed sentence.
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!error.isEmpty()) {
        const QString description =
            query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        const QString words2 = serverWords(
            description.isEmpty() ? error : error + QStringLiteral(": ") + description, {});
        answerBrowser(socket, 200,
                      QStringLiteral("The sign-in was not completed. You may close this window."));
        finish(OAuthResult::failure(QStringLiteral("the sign-in was refused: ") + words2));
        return;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        answerBrowser(socket, 400, QStringLiteral("The answer holds no code."));
        finish(OAuthResult::failure(
            QStringLiteral("the browser brought back an answer without a code")));
        return;
    }
    // The browser is answered before the exchange, so the page promises only that the sign-in was
    // received; whether tokens followed is told by finished.
    answerBrowser(socket, 200,
                  QStringLiteral("Brindlecap received the sign-in. You may close this window."));
    // The redirect URI must be the very text start sent, since the server compares the two. The
    // verifier leaves the program here for the first time; start sent only its hash.
    QList<QPair<QString, QString>> form = {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), m_redirectUri},
        {QStringLiteral("client_id"), m_client.clientId},
        {QStringLiteral("code_verifier"), QString::fromLatin1(m_verifier)},
    };
    if (!m_client.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), m_client.clientSecret});
    // From here requestTokens keeps the time; a running sign-in timer could end the exchange
    // halfway with the wrong reason.
    m_timer.stop();
    // The reply belongs to the network manager and can outlast this object; the guarded pointer
    // turns a late answer into nothing.
    QPointer<OAuthSignIn> self(this);
    OAuth2::requestTokens(m_network, m_client, form, m_tokenMs, [self](const OAuthResult &result) {
        if (self)
            self->finish(result);
    });
}

void OAuthSignIn::answerBrowser(QTcpSocket *socket, int status, const QString &text)
{
    // A fixed page: nothing the request held is repeated in it.
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>"
                            "Brindlecap</title></head><body><p>"
                            + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    // The length counts the UTF-8 bytes of the page, which is why the text is converted before it
    // is measured.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                  + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                  + QByteArray::number(page.size())
                  + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + page);
    // Closes only after the written page has been sent, where abort would discard it.
    socket->disconnectFromHost();
}

// The first result wins: the time-out, the redirect and the token answer may each arrive here, and
// later ones are ignored.
void OAuthSignIn::finish(const OAuthResult &result)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    m_listener.close();
    // Queued, so the signal is emitted after the socket or timer handler that led here has
    // returned, and a receiver may delete this object. If the object is gone before delivery, the
    // call is dropped.
    QMetaObject::invokeMethod(
        this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
}
