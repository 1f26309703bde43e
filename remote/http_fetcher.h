#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// One request of a calendar source to its server.
struct HttpRequest
{
    QByteArray verb = "GET"; // GET, PROPFIND, REPORT, ...
    QUrl url;
    // Sent as given (Depth, If-None-Match, If-Modified-Since, Content-Type, ...).
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sign-in, Basic or Digest as the server asks; sent only over https: a server reached over
    // plain http that asks for it fails, and the password never travels in the clear.
    QString userName;
    QString password;
    // A certificate the user chose to trust for this server although it does not verify: its
    // SHA-256 fingerprint in lower-case hex, as for the mail server.
    QString trustedCertificate;
};

// A server's answer with any HTTP status: what the status means is the caller's to decide,
// but for a 401, which fails the fetch (see HttpFailure).
struct HttpResponse
{
    int status = 0;
    QByteArray reasonPhrase; // the status line's words ("Not Found"), as sent
    QUrl url;                // the one that answered, after redirects
    // The media type, lower case, without parameters ("text/calendar"); empty when not sent.
    QByteArray contentType;
    QByteArray etag;         // as sent, weak ones included ("W/\"x\""); empty when none
    QByteArray lastModified; // as sent
    // A 429's or 503's Retry-After, in seconds from now (a date is turned into seconds).
    std::optional<qint64> retryAfterSecs;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // every header as received
};

// Why an exchange had no answer worth reading. reason is for the user and names the server.
struct HttpFailure
{
    enum class Kind
    {
        Network,       // no connection, reset, name not found: Qt's reason
        TimedOut,      // no answer begun within the connect limit, or not all within all
        Certificate,   // the certificate did not verify (Qt's reason); see offeredCertificate
        SignInRefused, // a 401: "sign-in refused" with the server's realm
        SignInInClear, // sign-in asked for over plain http
        TooLarge,      // the body passed the size limit
        Redirects,     // more than the limit, or from https down to http
    };
    Kind kind = Kind::Network;
    QString reason;
    // Whether the server was reached: it began an answer, or over https its handshake was
    // done. False: nothing came back from it at all.
    bool connected = false;
    // For Certificate: the SHA-256 fingerprint (lower-case hex) of the server's certificate,
    // which the user may choose to trust.
    QString offeredCertificate;
};

// Every exchange of the calendar sources with their servers, through one
// QNetworkAccessManager for those without sign-in and one for each account: Qt keeps a
// connection's sign-in and sends it again with every request on it, so that one account's
// connections must never carry another's requests. Nothing blocks: fetch() returns at once and its done runs later from
// the event loop, exactly once (never when the fetcher is destroyed first). Bounds that hold
// for every exchange, so that no server can freeze or swamp the program: the first bytes of
// an answer within connectMs of each request (also of each redirect's), the whole answer
// with its redirects within totalMs, a body of at most maxBody bytes, at most
// maxRedirects redirects and never one from https to http. The password is given once an
// exchange, only over https and only to the host of the request's own address (not to one a
// redirect leads to); an address's own user information is never sent.
class HttpFetcher : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int connectMs = 30000;
        int totalMs = 120000;
        qint64 maxBody = qint64(256) * 1024 * 1024;
        int maxRedirects = 5;
    };
    struct Result
    {
        std::optional<HttpResponse> response; // set when it was answered
        HttpFailure failure;                  // when it was not
        bool ok() const { return response.has_value(); }
    };
    using Done = std::function<void(Result)>;

    explicit HttpFetcher(QObject *parent = nullptr);
    ~HttpFetcher() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }

    void fetch(const HttpRequest &request, Done done);

private:
    class Exchange;
    friend class Exchange;

    QNetworkAccessManager *networkFor(const QString &userName);

    Limits m_limits;
    QNetworkAccessManager *m_network;
    QHash<QString, QNetworkAccessManager *> m_accounts;
};
