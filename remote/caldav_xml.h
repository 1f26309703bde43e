#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The XML of a CalDAV conversation: the bodies we send, and the 207 multistatus answers read
// back. Names are matched by namespace URI, never by prefix, which every server chooses for
// itself. An answer with a DTD is refused rather than read: its entities are the one way an
// answer could make the reader expand text without bound or fetch something.
namespace caldav {

// What a calendar-query asks for.
enum class QueryFilter
{
    EventsFrom,      // events with an occurrence from the start on
    RepeatingEvents, // events with an RRULE, whenever they began
    TasksFrom,       // tasks that may still be due from the start on
    Everything       // every object, for servers that refuse time ranges
};

// The properties of a collection or a principal that we ask for. Every body is UTF-8.
QByteArray principalPropfind(); // current-user-principal, resourcetype
// What tells a calendar, a principal and a home apart at an address the user gave:
// resourcetype, displayname, components, current-user-principal, calendar-home-set.
QByteArray addressPropfind();
QByteArray homeSetPropfind();     // calendar-home-set
QByteArray collectionsPropfind(); // resourcetype, displayname, components, ctag, sync-token
QByteArray etagsPropfind();       // getetag, resourcetype: a collection's members by ETag
QByteArray calendarQuery(QueryFilter filter, const QDateTime &start);
// hrefs as the server gave them (resolved URLs); sent as absolute paths.
QByteArray calendarMultiget(const QList<QUrl> &hrefs);
// An empty token asks for the whole collection.
QByteArray syncCollection(const QString &syncToken);

// The properties of one response that a 2xx propstat gave.
struct Properties
{
    bool isCollection = false;
    bool isCalendar = false;
    // Absent when the server said nothing of the components a calendar holds.
    std::optional<QStringList> components; // upper case: VEVENT, VTODO, ...
    QString displayName;
    std::optional<QUrl> currentUserPrincipal;
    QList<QUrl> calendarHomeSet;
    QByteArray ctag;
    QByteArray etag; // opaque, as sent: weak ones keep their W/
    QString syncToken;
    std::optional<QByteArray> calendarData; // UTF-8
};

struct PropStat
{
    int status = 0;    // of the propstat; 0 when it had none
    QStringList names; // "{namespace}local" of each property it named
};

struct Response
{
    QUrl href;      // resolved against the request's URL
    int status = 0; // a response-level status (a deleted member's 404); 0 when none
    QList<PropStat> propStats;
    Properties properties; // from the propstats with a 2xx status
};

struct Multistatus
{
    QList<Response> responses;
    QString syncToken; // a sync-collection answer's new token; empty otherwise
};

// Reads a 207's body. base is the URL the request went to (after redirects), against which
// relative hrefs are resolved. Fails, in words for the user, on what is not well-formed XML,
// not a DAV:multistatus, or has a DTD.
Outcome<Multistatus> parseMultistatus(const QByteArray &body, const QUrl &base);

// Whether an error answer's DAV:error names the precondition {ns}name (DAV:valid-sync-token
// of a refused sync token). False for a body that is not such XML, or that has a DTD.
bool hasPrecondition(const QByteArray &body, const QString &ns, const QString &name);

// The number of an HTTP status line ("HTTP/1.1 404 Not Found"); 0 when it has none.
int statusCode(const QString &statusLine);

inline constexpr auto kDavNs = "DAV:";
inline constexpr auto kCalDavNs = "urn:ietf:params:xml:ns:caldav";
inline constexpr auto kCalendarServerNs = "http://calendarserver.org/ns/";

} // namespace caldav
