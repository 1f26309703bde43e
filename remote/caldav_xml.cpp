/*
 * Writes the XML bodies of CalDAV requests and parses the multistatus answers to them. The request
 * functions build their text with Body, a thin layer over QXmlStreamWriter, and take no part in
 * sending it. parseMultistatus finds the root with toRoot and hands the reader to
 * MultistatusReader, which walks down through response, propstat and prop in a single forward pass
 * and merges the successful properties of each response. The reading methods share one stream
 * position, so each has to consume exactly the element it was called on.
 */
#include "remote/caldav_xml.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace caldav {

namespace {

const QString kDav = QString::fromLatin1(kDavNs);
const QString kCalDav = QString::fromLatin1(kCalDavNs);
const QString kCalendarServer = QString::fromLatin1(kCalendarServerNs);

// A writer with the three namespaces declared on the root, under the prefixes most servers'
// logs show.
class Body
{
public:
    // Namespaces written before any element apply to the next one started, which puts all three on
    // the root, whichever of them the body goes on to use.
    Body() : m_xml(&m_bytes)
    {
        m_xml.writeStartDocument();
        m_xml.writeNamespace(kDav, QStringLiteral("d"));
        m_xml.writeNamespace(kCalDav, QStringLiteral("c"));
        m_xml.writeNamespace(kCalendarServer, QStringLiteral("cs"));
    }
    QXmlStreamWriter &xml() { return m_xml; }
    void start(const QString &ns, const char *name)
    {
        m_xml.writeStartElement(ns, QString::fromLatin1(name));
    }
    // The element stays open for attributes until something else is written, so writeAttribute may
    // follow directly. It takes no matching end().
    void empty(const QString &ns, const char *name)
    {
        m_xml.writeEmptyElement(ns, QString::fromLatin1(name));
    }
    void end() { m_xml.writeEndElement(); }
    QByteArray finish()
    {
        m_xml.writeEndDocument();
        return m_bytes;
    }

private:
    // Must stay declared before m_xml: the writer is given its address in the constructor and
    // writes into it, so it has to be built first and destroyed last.
    QByteArray m_bytes;
    QXmlStreamWriter m_xml;
};

// The namespaces come as pointers to the constants above, which outlive the call, so listing the
// properties copies no strings.
QByteArray propfind(const std::initializer_list<std::pair<const QString *, const char *>> &props)
{
    Body b;
    b.start(kDav, "propfind");
    b.start(kDav, "prop");
    for (const auto &[ns, name] : props)
        b.empty(*ns, name);
    b.end();
    b.end();
    return b.finish();
}

// The Z claims UTC, so the time is converted before it is formatted: 14:05:09 two hours east of
// Greenwich ends in T120509Z. The quotes keep T and Z as literal letters in the format.
QString timeRangeValue(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Compares the namespace and the local name, never the prefix, since each server picks its own
// prefixes for the same elements.
bool is(const QXmlStreamReader &xml, const QString &ns, const char *name)
{
    return xml.namespaceUri() == ns && xml.name() == QLatin1String(name);
}

QString refusal(const QString &why)
{
    return QStringLiteral("not a calendar server's answer: ") + why;
}

// Moves to the document's root element, refusing a DTD on the way. Returns false with
// why set when there is no root to read.
bool toRoot(QXmlStreamReader &xml, QString &why)
{
    // On success the reader stands on the root's start tag, so the next readNextStartElement gives
    // the root's first child. A parse error also makes atEnd() true and ends the loop, which is
    // why hasError() is asked afterwards to choose the message.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            why = refusal(QStringLiteral("XML with a DTD"));
            return false;
        }
        if (token == QXmlStreamReader::StartElement)
            return true;
    }
    why =
        refusal(xml.hasError() ? QStringLiteral("not well-formed XML (") + xml.errorString() + u')'
                               : QStringLiteral("no XML"));
    return false;
}

class MultistatusReader
{
public:
    MultistatusReader(QXmlStreamReader &xml, const QUrl &base) : m_xml(xml), m_base(base) {}

    Multistatus read()
    {
        Multistatus ms;
        // This returns false on a parse error just as at the end of the root, so a truncated
        // answer looks complete here; parseMultistatus checks for the error afterwards.
        while (m_xml.readNextStartElement()) {
            if (is(m_xml, kDav, "response")) {
                auto r = response();
                // A response without an href, or with one that href() refused, still holds a
                // default, invalid QUrl and is left out as a whole, properties included.
                if (r.href.isValid())
                    ms.responses.append(std::move(r));
            } else if (is(m_xml, kDav, "sync-token")) {
                ms.syncToken = text();
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return ms;
    }

private:
    QString text()
    {
        // Reads up to the element's end tag, so a caller must not skip the element as well.
        // Including child elements keeps unexpected markup inside a value from becoming a parse
        // error.
        return m_xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }

    // An href of the server's own: resolved against the request, and kept only when it stays
    // on the same scheme, host and port, so that an answer cannot send our next request (and
    // the password with it) somewhere else, or to a scheme other than the one we spoke.
    std::optional<QUrl> href()
    {
        // A relative href such as a.ics or /cal/a.ics takes its scheme, host and port from the
        // base and so passes the test below; an absolute one has to match all three.
        const QUrl url = m_base.resolved(QUrl(text()));
        if (!url.isValid() || url.scheme() != m_base.scheme() || url.host() != m_base.host()
            || url.port() != m_base.port())
            return std::nullopt;
        return url.adjusted(QUrl::RemoveFragment);
    }

    // Gives the first href that href() accepts; a refused one leaves found empty, so a later one
    // still gets its chance. An element without any, as a server sends for a user who is not
    // signed in, gives nothing.
    std::optional<QUrl> hrefChild()
    {
        std::optional<QUrl> found;
        while (m_xml.readNextStartElement()) {
            if (is(m_xml, kDav, "href") && !found)
                found = href();
            else
                m_xml.skipCurrentElement();
        }
        return found;
    }

    Response response()
    {
        Response r;
        bool haveHref = false;
        while (m_xml.readNextStartElement()) {
            // Only the first href counts, even when it was refused: the flag is set before the
            // result is known, so a second one cannot take its place as it can in hrefChild.
            if (is(m_xml, kDav, "href") && !haveHref) {
                haveHref = true;
                if (auto url = href())
                    r.href = *url;
            } else if (is(m_xml, kDav, "status")) {
                r.status = statusCode(text());
            } else if (is(m_xml, kDav, "propstat")) {
                propStat(r);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return r;
    }

    // The status may come after the properties it applies to, so they are gathered in found and
    // merged only once the whole propstat has been read. A block with status 404, which lists what
    // the server lacks, therefore leaves earlier values alone.
    void propStat(Response &r)
    {
        PropStat ps;
        Properties found;
        while (m_xml.readNextStartElement()) {
            if (is(m_xml, kDav, "prop"))
                prop(found, ps.names);
            else if (is(m_xml, kDav, "status"))
                ps.status = statusCode(text());
            else
                m_xml.skipCurrentElement();
        }
        if (ps.status >= 200 && ps.status < 300)
            merge(r.properties, std::move(found), ps.names);
        // Comes last because the move empties ps, whose names merge still needs. Blocks that
        // failed are recorded too, with their names and status.
        r.propStats.append(std::move(ps));
    }

    // A response may spread its properties over several successful blocks, so a field is
    // overwritten only when this block brought it. Optional fields show that by themselves; for
    // plain ones an empty value could also mean absent, so the list of names decides. With an etag
    // in one block and a display name in the next, both survive.
    static void merge(Properties &into, Properties &&from, const QStringList &names)
    {
        auto has = [&](const QString &ns, const char *name) {
            // The key has to be built exactly as prop() builds it, the namespace in braces
            // followed by the local name; if the two differ, the plain fields are never merged.
            return names.contains(u'{' + ns + u'}' + QLatin1String(name));
        };
        if (has(kDav, "resourcetype")) {
            into.isCollection = from.isCollection;
            into.isCalendar = from.isCalendar;
        }
        if (from.components)
            into.components = std::move(from.components);
        if (has(kDav, "displayname"))
            into.displayName = std::move(from.displayName);
        if (from.currentUserPrincipal)
            into.currentUserPrincipal = std::move(from.currentUserPrincipal);
        into.calendarHomeSet += from.calendarHomeSet;
        if (has(kCalendarServer, "getctag"))
            into.ctag = std::move(from.ctag);
        if (has(kDav, "getetag"))
            into.etag = std::move(from.etag);
        if (has(kDav, "sync-token"))
            into.syncToken = std::move(from.syncToken);
        if (from.calendarData)
            into.calendarData = std::move(from.calendarData);
    }

    void prop(Properties &p, QStringList &names)
    {
        while (m_xml.readNextStartElement()) {
            // Recorded before the value is read, because reading moves the stream on to the end
            // tag. Properties not understood below are recorded as well.
            names.append(u'{' + m_xml.namespaceUri().toString() + u'}' + m_xml.name().toString());
            if (is(m_xml, kDav, "resourcetype")) {
                while (m_xml.readNextStartElement()) {
                    if (is(m_xml, kDav, "collection"))
                        p.isCollection = true;
                    else if (is(m_xml, kCalDav, "calendar"))
                        p.isCalendar = true;
                    // Runs for recognised children too: each start tag has to be followed to its
                    // end, or the loop would descend into the child instead of moving on to its
                    // sibling.
                    m_xml.skipCurrentElement();
                }
            } else if (is(m_xml, kDav, "displayname")) {
                p.displayName = text();
            } else if (is(m_xml, kCalDav, "supported-calendar-component-set")) {
                QStringList comps;
                while (m_xml.readNextStartElement()) {
                    if (is(m_xml, kCalDav, "comp"))
                        comps.append(
                            m_xml.attributes().value(QStringLiteral("name")).toString().toUpper());
                    m_xml.skipCurrentElement();
                }
                // Assigned even when no comp was found, so that an empty set stays distinct from a
                // server that did not send the property.
                p.components = comps;
            } else if (is(m_xml, kDav, "current-user-principal")) {
                p.currentUserPrincipal = hrefChild();
            } else if (is(m_xml, kCalDav, "calendar-home-set")) {
                while (m_xml.readNextStartElement()) {
                    if (is(m_xml, kDav, "href")) {
                        if (auto url = href())
                            p.calendarHomeSet.append(*url);
                    } else {
                        m_xml.skipCurrentElement();
                    }
                }
            } else if (is(m_xml, kCalendarServer, "getctag")) {
                p.ctag = text().toUtf8();
            } else if (is(m_xml, kDav, "getetag")) {
                // Only surrounding white space is removed; quotes and a W/ prefix stay part of the
                // etag, so it can be compared with another one read here.
                p.etag = text().toUtf8();
            } else if (is(m_xml, kDav, "sync-token")) {
                p.syncToken = text();
            } else if (is(m_xml, kCalDav, "calendar-data")) {
                // The text as it came: line ends and folding are the calendar reader's.
                p.calendarData =
                    m_xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
            } else {
                m_xml.skipCurrentElement();
            }
        }
    }

    QXmlStreamReader &m_xml;
    QUrl m_base;
};

} // namespace

QByteArray principalPropfind()
{
    return propfind({{&kDav, "current-user-principal"}, {&kDav, "resourcetype"}});
}

// Asks in one exchange for everything that tells a calendar, a principal with its home and a mere
// pointer to a principal apart, which is how the discovery chooses its next step.
QByteArray addressPropfind()
{
    return propfind({{&kDav, "resourcetype"},
                     {&kDav, "displayname"},
                     {&kCalDav, "supported-calendar-component-set"},
                     {&kDav, "current-user-principal"},
                     {&kCalDav, "calendar-home-set"}});
}

QByteArray homeSetPropfind() { return propfind({{&kCalDav, "calendar-home-set"}}); }

QByteArray collectionsPropfind()
{
    return propfind({{&kDav, "resourcetype"},
                     {&kDav, "displayname"},
                     {&kCalDav, "supported-calendar-component-set"},
                     {&kCalendarServer, "getctag"},
                     {&kDav, "sync-token"}});
}

// The resource type is asked for as well so that collections in the listing can be told from
// calendar objects.
QByteArray etagsPropfind() { return propfind({{&kDav, "getetag"}, {&kDav, "resourcetype"}}); }

// Each filter is nested in one for VCALENDAR, the outermost component of a calendar object. start
// matters only for the two time-range filters; Everything and RepeatingEvents ignore it.
QByteArray calendarQuery(QueryFilter filter, const QDateTime &start)
{
    Body b;
    b.start(kCalDav, "calendar-query");
    b.start(kDav, "prop");
    b.empty(kDav, "getetag");
    b.empty(kCalDav, "calendar-data");
    b.end();
    b.start(kCalDav, "filter");
    b.start(kCalDav, "comp-filter");
    b.xml().writeAttribute(QStringLiteral("name"), QStringLiteral("VCALENDAR"));
    if (filter != QueryFilter::Everything) {
        // The filters within one comp-filter must all match, so that events and tasks take
        // one query each.
        b.start(kCalDav, "comp-filter");
        b.xml().writeAttribute(QStringLiteral("name"), filter == QueryFilter::TasksFrom
                                                           ? QStringLiteral("VTODO")
                                                           : QStringLiteral("VEVENT"));
        if (filter == QueryFilter::RepeatingEvents) {
            // A prop-filter with nothing inside matches when the property exists, whatever its
            // value, so this selects events having an RRULE.
            b.empty(kCalDav, "prop-filter");
            b.xml().writeAttribute(QStringLiteral("name"), QStringLiteral("RRULE"));
        } else {
            // No end: an event far ahead still has its alarm to give.
            b.empty(kCalDav, "time-range");
            b.xml().writeAttribute(QStringLiteral("start"), timeRangeValue(start));
        }
        b.end();
    }
    b.end();
    b.end();
    b.end();
    return b.finish();
}

// Hrefs go out as encoded paths without scheme and host, so a space stays %20 and the Latin-1
// conversion loses nothing, the encoded form being plain ASCII. An empty list makes a request
// naming no object.
QByteArray calendarMultiget(const QList<QUrl> &hrefs)
{
    Body b;
    b.start(kCalDav, "calendar-multiget");
    b.start(kDav, "prop");
    b.empty(kDav, "getetag");
    b.empty(kCalDav, "calendar-data");
    b.end();
    for (const QUrl &href : hrefs)
        b.xml().writeTextElement(
            kDav, QStringLiteral("href"),
            QString::fromLatin1(href.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)));
    b.end();
    return b.finish();
}

// Level 1 covers the collection's direct members only. In the answer a removed member carries its
// 404 on the response itself, so it shows in Response::status and not in a propstat, and the token
// for the next sync is read into Multistatus::syncToken.
QByteArray syncCollection(const QString &syncToken)
{
    Body b;
    b.start(kDav, "sync-collection");
    b.xml().writeTextElement(kDav, QStringLiteral("sync-token"), syncToken);
    b.xml().writeTextElement(kDav, QStringLiteral("sync-level"), QStringLiteral("1"));
    b.start(kDav, "prop");
    b.empty(kDav, "getetag");
    b.end();
    b.end();
    return b.finish();
}

// All or nothing: the responses read so far are dropped when the document turns out to be broken
// further on, so that a cut-off listing is not taken for a complete one.
Outcome<Multistatus> parseMultistatus(const QByteArray &body, const QUrl &base)
{
    QXmlStreamReader xml(body);
    QString why;
    if (!toRoot(xml, why))
        return Outcome<Multistatus>::failure(why);
    if (!is(xml, kDav, "multistatus"))
        return Outcome<Multistatus>::failure(refusal(QStringLiteral("no DAV:multistatus")));
    Multistatus ms = MultistatusReader(xml, base).read();
    // The rest of the document, so that a DTD or an error after the root is seen too.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError())
        return Outcome<Multistatus>::failure(
            refusal(QStringLiteral("not well-formed XML (") + xml.errorString() + u')'));
    return Outcome<Multistatus>::success(std::move(ms));
}

// Looks for a named condition among the direct children of a DAV error body. Anything else,
// whether empty, not XML, under another root or broken within the root, counts as not having it,
// so callers can pass in the body of any failed response.
bool hasPrecondition(const QByteArray &body, const QString &ns, const QString &name)
{
    QXmlStreamReader xml(body);
    QString why;
    if (!toRoot(xml, why) || !is(xml, kDav, "error"))
        return false;
    bool found = false;
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == ns && xml.name() == name)
            found = true;
        xml.skipCurrentElement();
    }
    return found && !xml.hasError();
}

// "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2 200" gives 200, as the minor version and the
// reason are optional. A line without the HTTP/ part gives 0, which lies outside 200 to 299, so
// propStat does not merge a block with an unreadable status.
int statusCode(const QString &statusLine)
{
    static const QRegularExpression status(QStringLiteral("^HTTP/\\d(?:\\.\\d)?\\s+(\\d{3})\\b"));
    const auto m = status.match(statusLine.trimmed());
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace caldav
