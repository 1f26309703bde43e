/*
 * Reads a CalDAV collection into a snapshot of texts, asking the server for as little as it can.
 * refresh() first asks for the collection's properties, then stops if nothing changed, reads it in
 * full, syncs from the stored token or compares ETags. The paths gather objects in m_working and
 * end in succeed() or fail(), both of which go through done(). Each request is sent from the
 * callback of the one before, so a refresh has one under way at a time, and only succeed() changes
 * m_data.
 */
#include "remote/caldav_calendar.h"

#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

namespace {

// Names under which the cached data keeps its values: the first two for the whole collection, the
// last two for each text. With a changed string, what an earlier run stored would no longer be
// found.
const QByteArray kSyncTokenKey = "sync-token";
const QByteArray kCtagKey = "ctag";
const QByteArray kHrefKey = "href";
const QByteArray kEtagKey = "etag";

// Objects a multiget asks for at once, so that one answer stays a reasonable size.
constexpr int kMultigetBatch = 100;
// Rounds of a truncated sync answer (507) before the refresh gives up on the server.
constexpr int kMaxSyncRounds = 50;

QString keyOf(const QUrl &href)
{
    return href.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
}

// Like keyOf(), but trailing slashes do not count either: /cal and /cal/ are the same collection.
// Scheme and host are not compared.
bool samePath(const QUrl &a, const QUrl &b)
{
    auto norm = [](const QUrl &u) {
        QString p = u.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
        while (p.endsWith(u'/'))
            p.chop(1);
        return p;
    };
    return norm(a) == norm(b);
}

} // namespace

// m_url and m_cache are built from m_source, so the class must declare m_source before them. The
// user name is part of the cache's identity because two accounts may see different things at one
// address.
CalDavCalendar::CalDavCalendar(Source source, HttpFetcher &fetcher, const QString &stateFolder,
                               const Clock &clock, QObject *parent)
    : RemoteCalendar(parent), m_source(std::move(source)), m_url(QUrl(m_source.address.trimmed())),
      m_fetcher(fetcher), m_clock(clock),
      m_cache(stateFolder, m_source.address + u'\n' + m_source.account.userName)
{
    if (std::optional<RemoteCache::Data> cached = m_cache.load()) {
        m_data = std::move(*cached);
        // texts and textKeys are parallel lists that objects() walks with one index, so different
        // lengths would pair texts with the wrong keys or run past the end.
        if (m_data.textKeys.size() != m_data.snapshot.texts.size()) {
            // Not ours to make sense of: read the collection afresh.
            m_data = RemoteCache::Data{};
        } else if (m_data.snapshot.readAt.isValid()) {
            m_state.kind = State::Kind::Read;
        }
    }
}

void CalDavCalendar::refresh(bool)
{
    if (m_busy)
        return; // joins the refresh under way
    // A server's Retry-After holds even for a Reload.
    if (m_notBefore.isValid() && m_clock.now() < m_notBefore) {
        // Signalled from the event loop rather than inside this call; state and snapshot stay as
        // they were.
        QTimer::singleShot(0, this, [this] { emit refreshed(); });
        return;
    }
    m_busy = true;
    m_exchanges = 0;
    // The steps change only this copy of the last snapshot, so a refresh that fails halfway leaves
    // m_data whole.
    m_working = objects();
    m_toFetch.clear();
    m_newToken.clear();
    m_newCtag.clear();
    m_everything = false;
    checkCollection();
}

// Sends one request and counts it. next gets a response of any status and must check it; when
// there is no response at all, the refresh ends here. next may capture a bare this, because self
// is checked before it runs.
void CalDavCalendar::send(const QByteArray &verb, const QUrl &url, const QByteArray &depth,
                          const QByteArray &body, Next next)
{
    ++m_exchanges;
    // The fetcher may outlive this calendar: an answer that comes after it went is dropped.
    QPointer<CalDavCalendar> self(this);
    m_fetcher.fetch(caldav::davRequest(verb, url, depth, body, m_source.account),
                    [self, next = std::move(next)](HttpFetcher::Result result) {
                        if (!self)
                            return;
                        if (!result.ok()) {
                            self->fail(result.failure.reason,
                                       result.failure.kind == HttpFailure::Kind::Certificate
                                           ? result.failure.offeredCertificate
                                           : QString());
                            return;
                        }
                        next(*result.response);
                    });
}

// True only for 207 Multi-Status. On false, fail() has already ended the refresh, so the caller
// must return at once. A 429 or 503 with a Retry-After of 120 also keeps refresh() from asking
// again for two minutes.
bool CalDavCalendar::wanted(const HttpResponse &response, const char *what)
{
    if (response.status == 207)
        return true;
    if ((response.status == 429 || response.status == 503) && response.retryAfterSecs)
        m_notBefore = m_clock.now().addSecs(*response.retryAfterSecs);
    if (response.status == 404)
        fail(QStringLiteral("the calendar is not on the server (404)"));
    else
        fail(QStringLiteral("the server answered %1 with %2")
                 .arg(QLatin1String(what))
                 .arg(response.status));
    return false;
}

// As with wanted(), an empty result means that fail() has already ended the refresh.
std::optional<caldav::Multistatus> CalDavCalendar::read(const HttpResponse &response)
{
    auto ms = caldav::parseMultistatus(response.body, response.url);
    if (!ms) {
        fail(ms.reason());
        return std::nullopt;
    }
    return std::move(ms).value();
}

void CalDavCalendar::checkCollection()
{
    send("PROPFIND", m_url, "0", caldav::collectionsPropfind(), [this](const HttpResponse &r) {
        if (!wanted(r, "PROPFIND"))
            return;
        const auto ms = read(r);
        if (!ms)
            return;
        const caldav::Response *own = nullptr;
        for (const auto &response : ms->responses) {
            if (samePath(response.href, r.url))
                own = &response;
        }
        if (!own || !own->properties.isCalendar) {
            fail(QStringLiteral("the address is not a CalDAV calendar"));
            return;
        }
        // Taken before the objects are read and stored only on success, so a change made on the
        // server in the meantime still shows as a difference at the next refresh.
        m_newToken = own->properties.syncToken;
        m_newCtag = own->properties.ctag;
        const QString oldToken = QString::fromUtf8(m_data.values.value(kSyncTokenKey));
        const QByteArray oldCtag = m_data.values.value(kCtagKey);
        const bool haveRead = m_data.snapshot.readAt.isValid();
        // The sync token decides where the server gives one, the ctag only where it does not.
        // Empty values prove nothing, so a server with neither has its ETags listed each time.
        if (haveRead
            && ((!m_newToken.isEmpty() && m_newToken == oldToken)
                || (m_newToken.isEmpty() && !m_newCtag.isEmpty() && m_newCtag == oldCtag))) {
            succeed(m_working, false);
        } else if (!haveRead) {
            fullRead();
        } else if (!m_newToken.isEmpty() && !oldToken.isEmpty()) {
            sync(oldToken);
        } else {
            listEtags();
        }
    });
}

// Starts from nothing, so objects that the queries do not return are dropped. One returned by
// several queries with its text is kept once, as m_working is keyed by path.
void CalDavCalendar::fullRead()
{
    m_working.clear();
    m_toFetch.clear();
    query({caldav::QueryFilter::EventsFrom, caldav::QueryFilter::RepeatingEvents,
           caldav::QueryFilter::TasksFrom});
}

// Sends one request for the first filter and lets the callback go on with the rest. Once none are
// left, multiget() fetches the objects that came without their text.
void CalDavCalendar::query(QList<caldav::QueryFilter> filters)
{
    if (filters.isEmpty()) {
        multiget(m_toFetch);
        return;
    }
    const caldav::QueryFilter filter = filters.takeFirst();
    const QDateTime start = m_clock.now().addDays(-kLookBackDays);
    send("REPORT", m_url, "1", caldav::calendarQuery(filter, start),
         [this, filters](const HttpResponse &r) {
             // These statuses are taken to mean that the server does not support the filter.
             // m_everything allows the fallback once, so a refusal of the unfiltered query ends
             // the refresh instead of repeating it.
             const bool refused =
                 (r.status >= 400 && r.status < 500 && r.status != 404 && r.status != 429)
                 || r.status == 501;
             if (refused && !m_everything) {
                 // A server that cannot filter by time or property still lists everything.
                 m_everything = true;
                 m_working.clear();
                 m_toFetch.clear();
                 query({caldav::QueryFilter::Everything});
                 return;
             }
             if (!wanted(r, "a calendar-query"))
                 return;
             const auto ms = read(r);
             if (!ms)
                 return;
             for (const auto &response : ms->responses) {
                 if ((response.status != 0 && response.status != 200)
                     || samePath(response.href, m_url))
                     continue;
                 if (response.properties.calendarData)
                     m_working.insert(keyOf(response.href), {response.properties.etag,
                                                             *response.properties.calendarData});
                 else
                     m_toFetch.append(response.href);
             }
             query(filters);
         });
}

// Applies the changes since token to m_working: a 404 removes an object, an ETag already held is
// skipped, and anything else is queued for multiget().
void CalDavCalendar::sync(const QString &token)
{
    send("REPORT", m_url, "0", caldav::syncCollection(token), [this, token](const HttpResponse &r) {
        // A token the server no longer knows: 403 (Radicale, sabre/dav) or 412 (Xandikos)
        // naming DAV:valid-sync-token, and a 500 from Xandikos releases that fail on one.
        const bool invalidToken =
            ((r.status == 403 || r.status == 409)
             && caldav::hasPrecondition(r.body, QString::fromLatin1(caldav::kDavNs),
                                        QStringLiteral("valid-sync-token")))
            || r.status == 412 || r.status == 500;
        if (invalidToken) {
            fullRead();
            return;
        }
        if (!wanted(r, "a sync-collection"))
            return;
        const auto ms = read(r);
        if (!ms)
            return;
        bool truncated = false;
        for (const auto &response : ms->responses) {
            if (samePath(response.href, m_url)) {
                // A 507 for the collection itself means that the list was cut short and goes on
                // from the token in this answer.
                truncated = truncated || response.status == 507;
                continue;
            }
            const QString key = keyOf(response.href);
            if (response.status == 404) {
                m_working.remove(key);
                // An earlier round may have queued the object before this one reported it gone.
                m_toFetch.removeAll(response.href);
                continue;
            }
            const auto known = m_working.constFind(key);
            // A missing ETag proves nothing, so such an object is fetched again.
            if (known != m_working.cend() && !response.properties.etag.isEmpty()
                && known->etag == response.properties.etag)
                continue;
            if (!m_toFetch.contains(response.href))
                m_toFetch.append(response.href);
        }
        // This token belongs to the changes just listed, so it replaces the one from the PROPFIND.
        if (!ms->syncToken.isEmpty())
            m_newToken = ms->syncToken;
        if (truncated) {
            // Without a new token the next round would ask the same again. m_exchanges also counts
            // the opening PROPFIND, so it is 51 at the 50th sync answer, and that one fails if it
            // is still truncated.
            if (ms->syncToken.isEmpty() || ms->syncToken == token || m_exchanges > kMaxSyncRounds) {
                fail(QStringLiteral("the server's list of changes never ends"));
                return;
            }
            sync(ms->syncToken);
            return;
        }
        multiget(m_toFetch);
    });
}

// Finds changes without a sync token by comparing each member's ETag with the one held; only new
// or differing objects are fetched.
void CalDavCalendar::listEtags()
{
    send("PROPFIND", m_url, "1", caldav::etagsPropfind(), [this](const HttpResponse &r) {
        if (!wanted(r, "PROPFIND"))
            return;
        const auto ms = read(r);
        if (!ms)
            return;
        Objects members;
        QList<QUrl> changed;
        for (const auto &response : ms->responses) {
            if (samePath(response.href, m_url) || response.properties.isCollection
                || (response.status != 0 && response.status != 200))
                continue;
            const QString key = keyOf(response.href);
            const auto known = m_working.constFind(key);
            if (known != m_working.cend() && !response.properties.etag.isEmpty()
                && known->etag == response.properties.etag) {
                members.insert(key, *known);
            } else {
                // Left out of members, so an object deleted before the multiget reaches it does
                // not linger with its old text.
                changed.append(response.href);
            }
        }
        // What the listing no longer has is gone.
        m_working = members;
        multiget(changed);
    });
}

// Fetches in batches, one request after another: 250 hrefs go out as 100, 100 and 50, and the
// empty rest then leads to finishChanges().
void CalDavCalendar::multiget(QList<QUrl> hrefs)
{
    if (hrefs.isEmpty()) {
        finishChanges();
        return;
    }
    const QList<QUrl> batch = hrefs.mid(0, kMultigetBatch);
    const QList<QUrl> rest = hrefs.mid(batch.size());
    send("REPORT", m_url, "1", caldav::calendarMultiget(batch),
         [this, rest](const HttpResponse &r) {
             if (!wanted(r, "a calendar-multiget"))
                 return;
             const auto ms = read(r);
             if (!ms)
                 return;
             for (const auto &response : ms->responses) {
                 const QString key = keyOf(response.href);
                 // The object was deleted between the listing and this request.
                 if (response.status == 404)
                     m_working.remove(key);
                 else if (response.properties.calendarData)
                     m_working.insert(
                         key, {response.properties.etag, *response.properties.calendarData});
             }
             multiget(rest);
         });
}

// Compares texts, not ETags, so a new ETag on the same text is no change. With equal sizes,
// finding each new key among the old ones is enough to show that none was removed.
void CalDavCalendar::finishChanges()
{
    const Objects before = objects();
    bool changed = before.size() != m_working.size();
    for (auto it = m_working.cbegin(); !changed && it != m_working.cend(); ++it) {
        const auto old = before.constFind(it.key());
        changed = old == before.cend() || old->text != it->text;
    }
    // A first read counts as a change even when the collection is empty.
    succeed(m_working, changed || !m_data.snapshot.readAt.isValid());
}

CalDavCalendar::Objects CalDavCalendar::objects() const
{
    Objects objects;
    for (qsizetype i = 0; i < m_data.snapshot.texts.size(); ++i) {
        const auto &keys = m_data.textKeys.at(i);
        objects.insert(QString::fromUtf8(keys.value(kHrefKey)),
                       {keys.value(kEtagKey), m_data.snapshot.texts.at(i)});
    }
    return objects;
}

void CalDavCalendar::succeed(const Objects &objects, bool changed)
{
    if (changed) {
        // Both lists are rebuilt in the same loop to keep their indexes in step.
        m_data.snapshot.texts.clear();
        m_data.textKeys.clear();
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            m_data.snapshot.texts.append(it->text);
            m_data.textKeys.append({{kHrefKey, it.key().toUtf8()}, {kEtagKey, it->etag}});
        }
        ++m_data.snapshot.generation;
    } else {
        // ETags the texts keep (a changed ETag on the same text saves a fetch next time).
        for (qsizetype i = 0; i < m_data.textKeys.size(); ++i) {
            const auto found =
                objects.constFind(QString::fromUtf8(m_data.textKeys[i].value(kHrefKey)));
            if (found != objects.cend())
                m_data.textKeys[i][kEtagKey] = found->etag;
        }
    }
    // A value the server no longer sends is removed, so that no later refresh compares or syncs
    // with an outdated one.
    if (m_newToken.isEmpty())
        m_data.values.remove(kSyncTokenKey);
    else
        m_data.values.insert(kSyncTokenKey, m_newToken.toUtf8());
    if (m_newCtag.isEmpty())
        m_data.values.remove(kCtagKey);
    else
        m_data.values.insert(kCtagKey, m_newCtag);
    const QDateTime now = m_clock.now();
    m_data.snapshot.readAt = now;
    m_state = State{State::Kind::Read, QString(), QString()};
    m_notBefore = QDateTime();
    // An unchanged collection whose tokens and ETags stay the same is not written to disk
    // again for its new read time alone.
    m_cache.keep(m_data);
    done();
}

// Leaves m_data alone: the last good texts stay beside the failing state, and the old token and
// ctag let the next refresh start from the same point.
void CalDavCalendar::fail(const QString &reason, const QString &certificate)
{
    m_state = State{State::Kind::Failing, name() + QStringLiteral(": ") + reason, certificate};
    done();
}

void CalDavCalendar::done()
{
    // Cleared before the signal, so that a slot may call refresh() straight away; the count is
    // saved first because that call would reset it.
    m_busy = false;
    m_lastExchanges = m_exchanges;
    emit refreshed();
}
