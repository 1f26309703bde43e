/*
 * Turns an address typed by a user into a list of calendars through a chain of PROPFINDs, each
 * sent from the callback of the one before. discoverCalDavCalendars checks the address and starts
 * a Search, which asks either the address itself or the server's well-known path first and falls
 * back to the other when that leads nowhere. atAddress then decides from the properties found
 * whether to stop, to list the calendar home, or to go through the principal first. Two flags, one
 * for each starting point, keep the fallbacks from going back and forth, and a search reports its
 * outcome through finish.
 */
#include "remote/caldav_discovery.h"

#include "remote/caldav_xml.h"

#include <memory>

namespace {

using Found = Outcome<QList<CalDavCollection>>;

// Every step of the way is one PROPFIND; no server may lead us round in circles for longer
// than this.
constexpr int kMaxSteps = 8;

// A calendar whose server named no components passes, since leaving it out would hide it from the
// user. One that names them must list events or tasks, so a set that is present but empty fails.
// The comparison is exact and relies on the parser having put the names in upper case.
bool holdsEventsOrTasks(const caldav::Properties &p)
{
    return !p.components || p.components->contains(QStringLiteral("VEVENT"))
           || p.components->contains(QStringLiteral("VTODO"));
}

CalDavCollection collectionOf(const caldav::Response &r)
{
    // Without a display name the last non-empty path segment serves, decoded for reading: a path
    // ending in /home%20work/ gives "home work". Only an href with no segment at all is shown as
    // the whole URL.
    QString name = r.properties.displayName;
    if (name.isEmpty()) {
        const QStringList segments =
            r.href.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
        name = segments.isEmpty() ? r.href.toString() : segments.last();
    }
    // An absent component set becomes an empty list here, so "not said" and "said to be empty"
    // look alike from now on; holdsEventsOrTasks has to see the properties before that.
    return {r.href, name, r.properties.components.value_or(QStringList())};
}

// Compares whole URLs, host and query included, but lets /cal, /cal/ and /a/../cal count as one,
// because a server may spell a collection's address differently from the request.
bool samePath(const QUrl &a, const QUrl &b)
{
    return a.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments)
           == b.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
}

class Search : public std::enable_shared_from_this<Search>
{
public:
    Search(HttpFetcher &fetcher, QUrl start, CalDavAccount account,
           std::function<void(CalDavDiscoveryResult)> done)
        : m_fetcher(fetcher), m_start(std::move(start)), m_account(std::move(account)),
          m_done(std::move(done))
    {
    }

    void begin()
    {
        // A bare host names no collection, so the well-known path goes first; an address with a
        // path may be the very calendar wanted and is asked directly.
        if (m_start.path().isEmpty() || m_start.path() == u"/")
            wellKnown();
        else
            probe(m_start);
    }

private:
    using Next = std::function<void(const HttpResponse &)>;

    QString server() const { return m_start.host(); }

    // Calls done directly, without another trip through the event loop. Each step must end in
    // either one further propfind or one call of this; doing both would run done twice.
    void finish(Found found, const QString &certificate = QString())
    {
        CalDavDiscoveryResult result;
        result.calendars = std::move(found);
        result.untrustedCertificate = certificate;
        m_done(std::move(result));
    }

    void fail(const QString &reason, const QString &certificate = QString())
    {
        finish(Found::failure(reason), certificate);
    }

    void notCalDav(const QString &why)
    {
        fail(server() + QStringLiteral(" is not a CalDAV server: ") + why);
    }

    // The callback holds self and so keeps the search alive while an exchange is out, which is why
    // the handlers passed as next may capture a plain this. A failed exchange ends the search
    // here; a handler sees only real responses, but of whatever status, and has to test for 207
    // itself.
    void propfind(const QUrl &url, const QByteArray &depth, const QByteArray &body, Next next)
    {
        // The count is raised before the test: with a limit of 8 the eighth request still goes out
        // and a ninth would fail instead.
        if (++m_steps > kMaxSteps) {
            notCalDav(QStringLiteral("its addresses lead round in circles"));
            return;
        }
        auto self = shared_from_this();
        m_fetcher.fetch(caldav::davRequest("PROPFIND", url, depth, body, m_account),
                        [self, next = std::move(next)](HttpFetcher::Result result) {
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

    // The multistatus of a 207, or nothing (having failed) for anything else.
    std::optional<caldav::Multistatus> read(const HttpResponse &response)
    {
        // Hrefs are resolved against the URL the response carries, not the one first asked for.
        // When nothing is returned the search has already reported its failure, so the caller must
        // simply return.
        auto ms = caldav::parseMultistatus(response.body, response.url);
        if (!ms) {
            fail(server() + QStringLiteral(": ") + ms.reason());
            return std::nullopt;
        }
        return std::move(ms).value();
    }

    // Falls back to the first entry when none matches, as a server may name the resource by
    // another path; null means the answer had no usable entry. The pointer leads into ms and is
    // valid only as long as ms is.
    static const caldav::Response *responseFor(const caldav::Multistatus &ms, const QUrl &url)
    {
        for (const auto &r : ms.responses) {
            if (samePath(r.href, url))
                return &r;
        }
        return ms.responses.isEmpty() ? nullptr : &ms.responses.front();
    }

    void wellKnown()
    {
        m_triedWellKnown = true;
        QUrl url = m_start;
        url.setPath(QStringLiteral("/.well-known/caldav"));
        url.setQuery(QString());
        propfind(url, "0", caldav::addressPropfind(), [this](const HttpResponse &response) {
            if (response.status == 207) {
                if (const auto ms = read(response))
                    atAddress(*ms, response.url);
                return;
            }
            // No announcement: the address itself may still be one.
            if (m_probedStart)
                notCalDav(QStringLiteral("it answers PROPFIND with %1").arg(response.status));
            else
                probe(m_start);
        });
    }

    void probe(const QUrl &url)
    {
        m_probedStart = m_probedStart || url == m_start;
        propfind(url, "0", caldav::addressPropfind(), [this](const HttpResponse &response) {
            if (response.status != 207) {
                // An address that refuses PROPFIND may still lie on a server that announces its
                // calendars elsewhere, so the well-known path gets its turn before giving up.
                if (!m_triedWellKnown) {
                    wellKnown();
                    return;
                }
                notCalDav(QStringLiteral("it answers PROPFIND with %1").arg(response.status));
                return;
            }
            if (const auto ms = read(response))
                atAddress(*ms, response.url);
        });
    }

    // What an address turned out to be: a calendar, a principal with its home, or a
    // principal's pointer.
    void atAddress(const caldav::Multistatus &ms, const QUrl &url)
    {
        const caldav::Response *r = responseFor(ms, url);
        // This comes before the home and principal tests so that a calendar's own address yields
        // just that calendar, even when the answer names a principal too. Its components are not
        // tested, unlike those of calendars listed from a home.
        if (r && r->properties.isCalendar) {
            finish(Found::success({collectionOf(*r)}));
            return;
        }
        if (r && !r->properties.calendarHomeSet.isEmpty()) {
            home(r->properties.calendarHomeSet.front());
            return;
        }
        // A principal at this same address is not asked again: its home set was requested in the
        // same PROPFIND and has just been found missing.
        if (r && r->properties.currentUserPrincipal
            && !samePath(*r->properties.currentUserPrincipal, url)) {
            principal(*r->properties.currentUserPrincipal);
            return;
        }
        if (!m_triedWellKnown) {
            wellKnown();
            return;
        }
        if (!m_probedStart) {
            probe(m_start);
            return;
        }
        notCalDav(QStringLiteral("it names no calendar home"));
    }

    void principal(const QUrl &url)
    {
        propfind(url, "0", caldav::homeSetPropfind(), [this, url](const HttpResponse &response) {
            if (response.status != 207) {
                notCalDav(
                    QStringLiteral("its user's principal answers with %1").arg(response.status));
                return;
            }
            const auto ms = read(response);
            if (!ms)
                return;
            const caldav::Response *r = responseFor(*ms, url);
            if (!r || r->properties.calendarHomeSet.isEmpty()) {
                notCalDav(QStringLiteral("it names no calendar home"));
                return;
            }
            home(r->properties.calendarHomeSet.front());
        });
    }

    void home(const QUrl &url)
    {
        // Depth 1 returns the home itself along with its direct members; the isCalendar test below
        // drops the home and any other plain collection.
        propfind(url, "1", caldav::collectionsPropfind(), [this](const HttpResponse &response) {
            if (response.status != 207) {
                notCalDav(QStringLiteral("its calendar home answers with %1").arg(response.status));
                return;
            }
            const auto ms = read(response);
            if (!ms)
                return;
            QList<CalDavCollection> calendars;
            for (const auto &r : ms->responses) {
                if (r.properties.isCalendar && holdsEventsOrTasks(r.properties))
                    calendars.append(collectionOf(r));
            }
            // An empty list is still a success: the home was read and holds no calendar to offer.
            finish(Found::success(calendars));
        });
    }

    HttpFetcher &m_fetcher;
    QUrl m_start;
    CalDavAccount m_account;
    std::function<void(CalDavDiscoveryResult)> m_done;
    int m_steps = 0;
    bool m_triedWellKnown = false;
    bool m_probedStart = false;
};

} // namespace

void discoverCalDavCalendars(HttpFetcher &fetcher, const QString &address,
                             const CalDavAccount &account,
                             std::function<void(CalDavDiscoveryResult)> done)
{
    QString text = address.trimmed();
    // Without a scheme QUrl would take a bare host name for a path and find no host in it.
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl start(text);
    if (!start.isValid() || start.host().isEmpty()
        || (start.scheme() != u"https" && start.scheme() != u"http")) {
        // The queued call has the fetcher as its context, so it is dropped if the fetcher is
        // destroyed first, and done never runs before this function has returned.
        CalDavDiscoveryResult result;
        result.calendars =
            Found::failure(QStringLiteral("%1 is not a server's address").arg(address));
        // Later, as for every other answer.
        QMetaObject::invokeMethod(
            &fetcher, [done = std::move(done), result]() { done(result); }, Qt::QueuedConnection);
        return;
    }
    // shared_from_this needs a shared owner, hence make_shared. This temporary pointer is gone
    // after the statement; from then on the pending callback owns the search.
    std::make_shared<Search>(fetcher, start, account, std::move(done))->begin();
}
