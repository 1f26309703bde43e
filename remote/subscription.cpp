#include "remote/subscription.h"

#include "calendar/duration.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

#include <array>

namespace {

// Until the server answers again; the last one repeats.
constexpr std::array<qint64, 5> kBackoffSecs = {60, 120, 300, 600, 1800};
// A feed's least interval longer than this is taken as this: a typo in someone else's feed must
// not keep a calendar unread for months.
constexpr qint64 kMostIntervalSecs = 7 * 86400;

const QByteArray kIntervalKey = "refresh-interval";

QByteArray withoutBom(const QByteArray &body)
{
    return body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
}

bool isCalendar(const HttpResponse &response)
{
    const QByteArray &type = response.contentType;
    if (type == "text/calendar" || type == "application/ics")
        return true;
    if (!type.isEmpty() && type != "text/plain" && type != "application/octet-stream")
        return false;
    return withoutBom(response.body).trimmed().left(15).toUpper() == "BEGIN:VCALENDAR";
}

// The calendar's REFRESH-INTERVAL or X-PUBLISHED-TTL, in seconds: only among the calendar's own
// properties, before its first component.
std::optional<qint64> feedIntervalSecs(const QByteArray &body)
{
    QByteArray text = withoutBom(body);
    text.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    std::optional<qint64> found;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).split(';').value(0).toUpper();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "BEGIN" && value.toUpper() != "VCALENDAR")
            break;
        if (name != "REFRESH-INTERVAL" && name != "X-PUBLISHED-TTL")
            continue;
        const std::optional<Duration> duration =
            Duration::read(std::string_view(value.constData(), size_t(value.size())));
        if (!duration || duration->approxSecs() <= 0)
            continue;
        // REFRESH-INTERVAL is the standard one; it wins over the older name.
        if (!found || name == "REFRESH-INTERVAL")
            found = std::min(duration->approxSecs(), kMostIntervalSecs);
    }
    return found;
}

QString statusText(const HttpResponse &response)
{
    QString text = QStringLiteral("HTTP %1").arg(response.status);
    if (!response.reasonPhrase.isEmpty())
        text += u' ' + QString::fromLatin1(response.reasonPhrase);
    return text;
}

} // namespace

Subscription::Subscription(Source source, HttpFetcher &fetcher, const QString &stateFolder,
                           const Clock &clock, QObject *parent)
    : RemoteCalendar(parent), m_source(std::move(source)), m_fetcher(fetcher), m_clock(clock),
      m_cache(stateFolder, m_source.address + u'\n' + m_source.userName)
{
    const QUrl url(m_source.address.trimmed());
    m_webcal = url.scheme().compare(u"webcal", Qt::CaseInsensitive) == 0;
    if (std::optional<RemoteCache::Data> cached = m_cache.load()) {
        m_data = std::move(*cached);
        if (!m_data.snapshot.texts.isEmpty())
            m_state.kind = State::Kind::Read;
    }
}

std::optional<qint64> Subscription::leastIntervalSecs() const
{
    bool ok = false;
    const qint64 secs = m_data.values.value(kIntervalKey).toLongLong(&ok);
    return ok && secs > 0 ? std::optional<qint64>(secs) : std::nullopt;
}

void Subscription::refresh(bool forced)
{
    if (m_busy)
        return; // joins the exchange under way
    const QDateTime now = m_clock.now();
    // The server's Retry-After holds even for a Reload; the backoff of our own choosing not.
    if (m_notBefore.isValid() && now < m_notBefore && (m_notBeforeFromServer || !forced)) {
        emitLater();
        return;
    }
    const std::optional<qint64> interval = leastIntervalSecs();
    if (!forced && interval && m_data.snapshot.readAt.isValid()
        && now < m_data.snapshot.readAt.addSecs(*interval)) {
        emitLater();
        return;
    }
    QUrl url(m_source.address.trimmed());
    if (m_webcal)
        url.setScheme(QStringLiteral("https"));
    m_busy = true;
    m_triedHttp = false;
    fetch(url, true);
}

void Subscription::fetch(const QUrl &url, bool withSignIn)
{
    HttpRequest request;
    request.url = url;
    request.headers.append(std::pair<QByteArray, QByteArray>(
        "Accept", "text/calendar, application/ics;q=0.9, */*;q=0.1"));
    if (!m_data.snapshot.texts.isEmpty()) {
        if (!m_data.etag.isEmpty())
            request.headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", m_data.etag));
        if (!m_data.lastModified.isEmpty())
            request.headers.append(
                std::pair<QByteArray, QByteArray>("If-Modified-Since", m_data.lastModified));
    }
    if (withSignIn) {
        request.userName = m_source.userName;
        request.password = m_source.password;
    }
    request.trustedCertificate = m_source.trustedCertificate;
    QPointer<Subscription> alive(this);
    m_fetcher.fetch(request, [alive](HttpFetcher::Result result) {
        if (alive)
            alive->answered(result);
    });
}

void Subscription::answered(const HttpFetcher::Result &result)
{
    if (!result.ok()) {
        const HttpFailure &failure = result.failure;
        // Only a webcal:// address may fall back, and only when https could not connect: never
        // after a certificate, a sign-in or an answer, which would let anyone on the way turn
        // the calendar into plain text.
        if (m_webcal && !m_triedHttp && !failure.connected
            && (failure.kind == HttpFailure::Kind::Network
                || failure.kind == HttpFailure::Kind::TimedOut)) {
            m_triedHttp = true;
            QUrl url(m_source.address.trimmed());
            url.setScheme(QStringLiteral("http"));
            fetch(url, false);
            return;
        }
        fail(failure.reason, failure.kind == HttpFailure::Kind::Certificate
                                 ? failure.offeredCertificate
                                 : QString());
        done();
        return;
    }
    const HttpResponse &response = *result.response;
    const QDateTime now = m_clock.now();
    if (response.status == 429 || response.status == 503) {
        m_notBeforeFromServer = response.retryAfterSecs.has_value();
        const qint64 wait =
            response.retryAfterSecs
                ? *response.retryAfterSecs
                : kBackoffSecs[size_t(std::min<int>(m_backoffStep, kBackoffSecs.size() - 1))];
        if (!response.retryAfterSecs)
            ++m_backoffStep;
        m_notBefore = now.addSecs(wait);
        fail(QStringLiteral("%1, next try at %2")
                 .arg(statusText(response), m_notBefore.toString(Qt::ISODate)));
        done();
        return;
    }
    m_notBefore = QDateTime();
    m_notBeforeFromServer = false;
    m_backoffStep = 0;
    if (response.status == 304 && !m_data.snapshot.texts.isEmpty()) {
        // Unchanged: nothing to read, no new generation; only the time it was confirmed. That
        // time alone is not worth rewriting a large calendar's copy every five minutes: it is
        // kept when the ETag moved or the kept one is old (it then bounds the feed's least
        // interval after a restart a little early, which asks the server once more).
        m_data.snapshot.readAt = now;
        const bool newTag = !response.etag.isEmpty() && response.etag != m_data.etag;
        if (newTag)
            m_data.etag = response.etag;
        m_state = State{State::Kind::Read, {}, {}};
        m_cache.keep(m_data);
        done();
        return;
    }
    if (response.status == 200) {
        accept(response);
        done();
        return;
    }
    fail(statusText(response));
    done();
}

void Subscription::accept(const HttpResponse &response)
{
    if (!isCalendar(response)) {
        fail(QStringLiteral("not a calendar: %1")
                 .arg(response.contentType.isEmpty() ? QStringLiteral("no content type")
                                                     : QString::fromLatin1(response.contentType)));
        return;
    }
    RemoteCalendar::Snapshot &snapshot = m_data.snapshot;
    if (snapshot.texts != QList<QByteArray>{response.body}) {
        snapshot.texts = {response.body};
        ++snapshot.generation;
    }
    snapshot.readAt = m_clock.now();
    m_data.etag = response.etag;
    m_data.lastModified = response.lastModified;
    if (const std::optional<qint64> interval = feedIntervalSecs(response.body))
        m_data.values.insert(kIntervalKey, QByteArray::number(*interval));
    else
        m_data.values.remove(kIntervalKey);
    m_state = State{State::Kind::Read, {}, {}};
    m_cache.write(m_data);
}

void Subscription::fail(const QString &reason, const QString &certificate)
{
    m_state = State{State::Kind::Failing, name() + QStringLiteral(": ") + reason, certificate};
}

void Subscription::done()
{
    m_busy = false;
    emit refreshed();
}

void Subscription::emitLater()
{
    QTimer::singleShot(0, this, [this] { emit refreshed(); });
}
