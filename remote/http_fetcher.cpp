/*
 * Carries out HTTP requests, one Exchange object for each fetch(). An exchange sends its request,
 * follows redirects by hand, reads the body in bounded pieces and hands one Result to the caller's
 * callback. Control moves by signals: send() connects a reply to the handlers, and finished()
 * sorts the outcome into a failure, a redirect that calls send() again, or a response. Success and
 * failure meet in finish(Result), which stops the timers and drops the reply before it calls done.
 * Exchanges share the fetcher's limits, and those with the same user name also share a network
 * manager.
 */
#include "remote/http_fetcher.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>

namespace {

// An address without a host is shown whole, so that a message still names something;
// toDisplayString() leaves a password out.
QString hostOf(const QUrl &url)
{
    return url.host().isEmpty() ? url.toDisplayString() : url.host();
}

// Gives 64 lower-case hex digits, the form checkCertificate() compares and a Certificate failure
// offers to the user.
QString fingerprintOf(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

// "Text/Calendar; charset=utf-8" becomes "text/calendar". An empty header splits into one empty
// piece, so the result is empty too.
QByteArray mediaType(const QByteArray &header)
{
    return header.split(';').value(0).trimmed().toLower();
}

// Seconds, or an HTTP-date; std::nullopt for anything else.
std::optional<qint64> retryAfterSecs(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 secs = text.toLongLong(&isNumber);
    // "120" gives 120. "-5" is a number as well, so it ends here with nothing instead of being
    // tried as a date.
    if (isNumber)
        return secs < 0 ? std::nullopt : std::optional<qint64>(secs);
    // An HTTP-date ends in "GMT", which Qt's RFC 2822 reading wants as an offset.
    QString date = QString::fromLatin1(text);
    // Chopping three characters keeps the space: "07:28:00 GMT" becomes "07:28:00 +0000".
    if (date.endsWith(QStringLiteral(" GMT")))
        date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return std::nullopt;
    // A date already past gives 0, so a caller never gets a negative wait.
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(at));
}

// The realm of a WWW-Authenticate header, when the server named one.
QString realmOf(const QByteArray &challenge)
{
    // Static, so the pattern is built once. From Basic realm="Calendars" the capture takes
    // Calendars, without the quotes.
    static const QRegularExpression realm(QStringLiteral("realm=\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = realm.match(QString::fromLatin1(challenge));
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

// One exchange: the request, its redirects, the bounds that hold for all of them, and the one
// call of done.
class HttpFetcher::Exchange : public QObject
{
public:
    // Only wires things up; nothing is sent before start(). The fetcher is the parent, which is
    // how its destructor finds the exchanges still running.
    Exchange(HttpFetcher *fetcher, const HttpRequest &request, Done done)
        : QObject(fetcher), m_fetcher(fetcher), m_network(fetcher->networkFor(request.userName)),
          m_request(request), m_done(std::move(done)), m_url(request.url)
    {
        // Credentials come from the request alone, never from an address's user information.
        m_url.setUserInfo(QString());
        // The connect timer starts anew with each send(), the total timer once in start(), so that
        // the latter spans all redirects.
        m_connectTimer.setSingleShot(true);
        m_totalTimer.setSingleShot(true);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] {
            fail(HttpFailure::Kind::TimedOut, QStringLiteral("%1 did not answer within %2 s")
                                                  .arg(hostOf(m_url))
                                                  .arg(seconds(m_fetcher->m_limits.connectMs)));
        });
        connect(&m_totalTimer, &QTimer::timeout, this, [this] {
            fail(HttpFailure::Kind::TimedOut, QStringLiteral("%1 did not answer within %2 s")
                                                  .arg(hostOf(m_url))
                                                  .arg(seconds(m_fetcher->m_limits.totalMs)));
        });
        // The manager may serve several exchanges at once and signals for all their replies, so
        // each must answer for its own reply only.
        connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                    if (reply == m_reply)
                        signIn(authenticator);
                });
    }

    // Ends the request without calling done. dropReply() disconnects before it aborts, so no
    // handler runs on an object being destroyed.
    ~Exchange() override { dropReply(); }

    void start()
    {
        const QString scheme = m_url.scheme().toLower();
        if (!m_url.isValid() || (scheme != u"http" && scheme != u"https")) {
            // Later, from the event loop, as every other answer.
            QTimer::singleShot(0, this, [this] {
                fail(HttpFailure::Kind::Network,
                     QStringLiteral("%1 is not an http or https address")
                         .arg(m_url.toDisplayString(QUrl::RemoveUserInfo)));
            });
            return;
        }
        m_totalTimer.start(m_fetcher->m_limits.totalMs);
        send();
    }

private:
    // Three significant digits: 30000 gives "30", 1500 gives "1.5".
    static QString seconds(int ms) { return QString::number(ms / 1000.0, 'g', 3); }

    // Sends whatever m_url, m_verb and m_sendBody hold now. Both start() and redirect() come here,
    // so redirect() must have changed all three before the call.
    void send()
    {
        QNetworkRequest request(m_url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Keeps a cache out in both directions: the answer comes from the server, and nothing of
        // it is stored.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        for (const auto &[name, value] : m_request.headers)
            request.setRawHeader(name, value);
        // The bytes of a redirect's own body must not count towards, or be mixed into, the next
        // answer's.
        m_body.clear();
        m_reply = m_network->sendCustomRequest(request, m_verb, m_sendBody);
        m_connectTimer.start(m_fetcher->m_limits.connectMs);

        QNetworkReply *reply = m_reply;
        // The connect limit runs until the first bytes of the answer: Qt 6.4 tells neither
        // when a kept connection took the request nor when a plain one was made, but it does
        // tell when a TLS handshake is over.
        connect(reply, &QNetworkReply::encrypted, this, [this] { m_connected = true; });
        // The headers alone end the connect limit, and they let a declared length past the limit
        // be refused before the body is read.
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            connected();
            checkLength();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            connected();
            readBody();
        });
        connect(reply, &QNetworkReply::sslErrors, this,
                [this](const QList<QSslError> &errors) { checkCertificate(errors); });
        connect(reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void connected()
    {
        m_connectTimer.stop();
        m_connected = true;
    }

    // Called while Qt waits for credentials. The realm is noted before anything is decided, so
    // that the message for a 401 can name it even when no password is given. The host is compared
    // with that of the original request, not of the current hop: after a redirect to another host
    // the authenticator stays empty.
    void signIn(QAuthenticator *authenticator)
    {
        m_realm = authenticator->realm();
        // Over plain http the password would travel readable by anyone on the way; a second
        // question in one exchange means the first answer was refused. Leaving the
        // authenticator empty makes the reply end with the 401.
        if (m_url.scheme().compare(u"https", Qt::CaseInsensitive) != 0 || m_askedSignIn
            || m_request.userName.isEmpty()
            || m_url.host().compare(m_request.url.host(), Qt::CaseInsensitive) != 0)
            return;
        m_askedSignIn = true;
        authenticator->setUser(m_request.userName);
        authenticator->setPassword(m_request.password);
    }

    // Accepts a certificate that did not verify only when it is the very one the user chose.
    // Otherwise it just records the reasons and the fingerprint; the handshake then fails by
    // itself, and finished() builds the Certificate failure from what was recorded here.
    void checkCertificate(const QList<QSslError> &errors)
    {
        // The configuration may not hold the peer's certificate; then the first error that carries
        // one supplies it.
        QSslCertificate offered = m_reply->sslConfiguration().peerCertificate();
        for (const QSslError &error : errors) {
            if (offered.isNull())
                offered = error.certificate();
        }
        const QString fingerprint = offered.isNull() ? QString() : fingerprintOf(offered);
        // Both sides must be non-empty, or a certificate that could not be obtained would match a
        // request that trusts none.
        if (!fingerprint.isEmpty() && !m_request.trustedCertificate.isEmpty()
            && fingerprint == m_request.trustedCertificate.toLower()) {
            m_reply->ignoreSslErrors(errors);
            return;
        }
        QStringList reasons;
        for (const QSslError &error : errors)
            reasons << error.errorString();
        m_certificateReason = reasons.join(QStringLiteral("; "));
        m_offeredCertificate = fingerprint;
    }

    // An early refusal only: a server need not declare a length, and then the count in readBody()
    // is what holds the limit.
    void checkLength()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_fetcher->m_limits.maxBody)
            tooLarge();
    }

    void readBody()
    {
        // Read as it comes, so that a body past the limit is refused before it is all here.
        while (m_reply && m_reply->bytesAvailable() > 0) {
            const qint64 room = m_fetcher->m_limits.maxBody - m_body.size();
            // Asking for one byte more than fits tells a full body from one too large. With a
            // limit of 10 and 8 bytes held, room is 2 and up to 3 are read: 2 are kept, 3 are
            // refused. At exactly 10 held, room is 0 and a single further byte is enough to fail.
            const QByteArray chunk = m_reply->read(room + 1);
            if (chunk.size() > room) {
                tooLarge();
                return;
            }
            m_body += chunk;
        }
    }

    void tooLarge()
    {
        fail(HttpFailure::Kind::TooLarge, QStringLiteral("%1 sent more than %2 bytes")
                                              .arg(hostOf(m_url))
                                              .arg(m_fetcher->m_limits.maxBody));
    }

    // Decides what a completed reply means. The order matters: first the missing status, then the
    // 401, then redirects, and what remains is a response whatever its status, 404 and 500
    // included.
    void finished()
    {
        QNetworkReply *reply = m_reply;
        readBody();
        // Reading the rest may have passed the size limit; then finish() has already reported that
        // and dropped the reply.
        if (!m_reply)
            return;
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        // No status means that no HTTP answer came, so this is a failure of the connection or of
        // the handshake.
        if (status == 0) {
            // The reason is set only by checkCertificate(), so a handshake that failed for another
            // cause is reported below as a network failure.
            if (reply->error() == QNetworkReply::SslHandshakeFailedError
                && !m_certificateReason.isEmpty()) {
                HttpFailure failure;
                failure.kind = HttpFailure::Kind::Certificate;
                failure.reason = QStringLiteral("the certificate of %1 is not trusted: %2")
                                     .arg(hostOf(m_url), m_certificateReason);
                failure.offeredCertificate = m_offeredCertificate;
                finish(std::move(failure));
                return;
            }
            fail(HttpFailure::Kind::Network,
                 QStringLiteral("could not reach %1: %2").arg(hostOf(m_url), reply->errorString()));
            return;
        }
        if (status == 401) {
            const bool https = m_url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
            if (!https) {
                fail(HttpFailure::Kind::SignInInClear,
                     QStringLiteral("%1 asks for sign-in over plain http, which would send the "
                                    "password unprotected; use an https address")
                         .arg(hostOf(m_url)));
                return;
            }
            // m_realm is empty when signIn() was not called or was given none; the header is then
            // the other source.
            QString realm = m_realm;
            if (realm.isEmpty())
                realm = realmOf(reply->rawHeader("WWW-Authenticate"));
            fail(HttpFailure::Kind::SignInRefused,
                 realm.isEmpty() ? QStringLiteral("sign-in refused by %1").arg(hostOf(m_url))
                                 : QStringLiteral("sign-in refused by %1 (realm \"%2\")")
                                       .arg(hostOf(m_url), realm));
            return;
        }
        // A 304 answers a conditional request and goes to the caller. So does any other 3xx
        // without a Location, as there is nowhere to go.
        if (status >= 300 && status < 400 && status != 304 && reply->hasRawHeader("Location")) {
            redirect(status, reply->rawHeader("Location"));
            return;
        }
        HttpResponse response;
        response.status = status;
        response.reasonPhrase =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        response.url = m_url;
        response.contentType = mediaType(reply->rawHeader("Content-Type"));
        response.etag = reply->rawHeader("ETag");
        response.lastModified = reply->rawHeader("Last-Modified");
        if (status == 429 || status == 503)
            response.retryAfterSecs = retryAfterSecs(reply->rawHeader("Retry-After"));
        response.body = std::move(m_body);
        for (const auto &header : reply->rawHeaderPairs())
            response.headers.append(header);
        Result result;
        result.response = std::move(response);
        finish(std::move(result));
    }

    void redirect(int status, const QByteArray &location)
    {
        // A Location may be relative, so it is resolved against the hop that sent it, not against
        // the first address.
        const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
        const QString scheme = target.scheme().toLower();
        // Counted before the comparison: with a limit of 5 the fifth redirect is followed and the
        // sixth fails.
        if (++m_redirects > m_fetcher->m_limits.maxRedirects) {
            fail(HttpFailure::Kind::Redirects, QStringLiteral("%1 redirected more than %2 times")
                                                   .arg(hostOf(m_request.url))
                                                   .arg(m_fetcher->m_limits.maxRedirects));
            return;
        }
        if (!target.isValid() || (scheme != u"http" && scheme != u"https")) {
            fail(HttpFailure::Kind::Redirects,
                 QStringLiteral("%1 redirected to an address that is not http or https")
                     .arg(hostOf(m_url)));
            return;
        }
        // Only the step down is refused; going from http to https is followed.
        if (m_url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http") {
            fail(HttpFailure::Kind::Redirects,
                 QStringLiteral("%1 redirected from https to plain http (%2), which is refused")
                     .arg(hostOf(m_url), target.toDisplayString(QUrl::RemoveUserInfo)));
            return;
        }
        // Must come before send(), which overwrites m_reply: the old reply would otherwise stay
        // connected to these handlers.
        dropReply();
        m_url = target;
        m_url.setUserInfo(QString());
        // A 303, and a 301 or 302 after a POST, turn into a GET without a body, as browsers do.
        if (status == 303 || ((status == 301 || status == 302) && m_verb == "POST")) {
            m_verb = "GET";
            m_sendBody.clear();
        }
        m_askedSignIn = false;
        send();
    }

    void fail(HttpFailure::Kind kind, QString reason)
    {
        HttpFailure failure;
        failure.kind = kind;
        failure.reason = std::move(reason);
        finish(std::move(failure));
    }

    // Adds whether the server was reached, so that the places that build a failure need not.
    void finish(HttpFailure failure)
    {
        failure.connected = m_connected;
        Result result;
        result.failure = std::move(failure);
        finish(std::move(result));
    }

    // The single way out to the caller. It empties m_done first, so that a later call returns at
    // once.
    void finish(Result result)
    {
        if (!m_done)
            return;
        Done done = std::move(m_done);
        // A moved-from std::function has no specified value, so it is emptied explicitly for the
        // check above to work.
        m_done = nullptr;
        m_connectTimer.stop();
        m_totalTimer.stop();
        dropReply();
        // Deferred, because this runs inside handlers of the exchange's own timers and reply.
        deleteLater();
        // Last: done may destroy the fetcher, and this exchange with it.
        done(std::move(result));
    }

    void dropReply()
    {
        if (!m_reply)
            return;
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        // abort() emits finished() at once; disconnecting first keeps that from entering
        // finished() again.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        // Deferred as well: the caller may be in the middle of a signal from this very reply.
        reply->deleteLater();
    }

    HttpFetcher *m_fetcher;
    QNetworkAccessManager *m_network;
    HttpRequest m_request;
    Done m_done;
    // The current hop's address; m_request.url stays the original, which signIn() needs for its
    // host check.
    QUrl m_url;
    // This and m_sendBody are copied from m_request and must be declared after it, since members
    // are initialised in order of declaration. They are copies because a redirect may change them.
    QByteArray m_verb = m_request.verb;
    QByteArray m_sendBody = m_request.body;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    QTimer m_connectTimer;
    QTimer m_totalTimer;
    int m_redirects = 0;
    bool m_askedSignIn = false;
    bool m_connected = false;
    QString m_realm;
    QString m_certificateReason;
    QString m_offeredCertificate;
};

namespace {

QNetworkAccessManager *makeNetwork(QObject *parent)
{
    auto *network = new QNetworkAccessManager(parent);
    // Every bound is the fetcher's own; Qt's redirect following would count nothing.
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return network;
}

} // namespace

HttpFetcher::HttpFetcher(QObject *parent) : QObject(parent), m_network(makeNetwork(this)) {}

// Makes an account's manager on first use and keeps it until the fetcher goes. The reference
// points into the hash, so assigning to it stores the new manager under the name.
QNetworkAccessManager *HttpFetcher::networkFor(const QString &userName)
{
    if (userName.isEmpty())
        return m_network;
    QNetworkAccessManager *&network = m_accounts[userName];
    if (!network)
        network = makeNetwork(this);
    return network;
}

HttpFetcher::~HttpFetcher()
{
    // The exchanges go before the manager and their replies, without calling done.
    // (Exchange has no meta-object of its own, so findChildren would not tell it apart.)
    const QObjectList children = this->children();
    // The cast gives null for children that are not exchanges, such as the managers, and deleting
    // null does nothing. The loop runs over a copy because each deletion changes the child list.
    for (QObject *child : children)
        delete dynamic_cast<Exchange *>(child);
}

// The exchange looks after itself from here: finish() schedules its deletion, so no pointer is
// kept.
void HttpFetcher::fetch(const HttpRequest &request, Done done)
{
    auto *exchange = new Exchange(this, request, std::move(done));
    exchange->start();
}
