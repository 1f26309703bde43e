/*
 * Feeds WebDAV and CalDAV answers, written out as literal XML, to the caldav functions and
 * compares the results with fixed expectations, so no server or network is involved. A table of
 * bodies drives one parameterised test of parseMultistatus, for the accepted and the refused
 * alike. The tests after it take longer answers, error bodies and status lines, and then the
 * request bodies that the same code builds. The tests share nothing but the constant base URL, so
 * they can run in any order.
 */
#include "remote/caldav_xml.h"
#include "tests/support/test_util.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Relative hrefs are resolved against this. The closing slash matters: "b.ics" becomes
// /cal/user/work/b.ics, while without it the last segment would be replaced, giving
// /cal/user/b.ics.
const QUrl kBase(QStringLiteral("https://dav.example.org/cal/user/work/"));

// The defaults let a row stop early. A row that expects success ends at etag, and a row that
// expects refusal must fill href, status and etag with nullptr, 0 and {} to reach reason.
struct ParseCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    const char *body;
    // What the first response must be; a failure when reason is set.
    const char *href = nullptr;
    // The status that stands directly in the response. It stays 0 when only the propstats carry
    // one, as in EtagOf404PropstatIgnored, where the 404 belongs to the property.
    int status = 0;
    QByteArray etag;
    // A fragment to be found in the failure text, not the whole text.
    const char *reason = nullptr;
};

// Each body holds at most one response, since the test looks at the first and requires that there
// is just one. The hrefs come both as absolute paths and as bare names, so that both ways of
// resolving them are covered.
const ParseCase kCases[] = {
    {"ObjectWithDataAndStrongEtag",
     R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
 <d:response><d:href>/cal/user/work/a.ics</d:href>
  <d:propstat><d:prop><d:getetag>"e1"</d:getetag>
   <c:calendar-data>BEGIN:VCALENDAR&#13;
END:VCALENDAR&#13;
</c:calendar-data></d:prop>
  <d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)",
     "https://dav.example.org/cal/user/work/a.ics", 0, "\"e1\""},
    {"WeakEtagKeptAsSent",
     R"(<multistatus xmlns="DAV:"><response><href>b.ics</href><propstat><prop>
<getetag>W/"weak-1"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>
</multistatus>)",
     "https://dav.example.org/cal/user/work/b.ics", 0, "W/\"weak-1\""},
    {"OtherPrefixesSameNamespaces",
     R"(<X:multistatus xmlns:X="DAV:"><X:response><X:href>/cal/user/work/c%20d.ics</X:href>
<X:propstat><X:prop><X:getetag>"2"</X:getetag></X:prop>
<X:status>HTTP/1.1 200 OK</X:status></X:propstat></X:response></X:multistatus>)",
     "https://dav.example.org/cal/user/work/c%20d.ics", 0, "\"2\""},
    {"DeletedMemberIs404",
     R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/cal/user/work/gone.ics</d:href>
<d:status>HTTP/1.1 404 Not Found</d:status></d:response>
<d:sync-token>http://x/sync/2</d:sync-token></d:multistatus>)",
     "https://dav.example.org/cal/user/work/gone.ics",
     404,
     {}},
    {"TruncatedListIs507",
     R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/cal/user/work/</d:href>
<d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response></d:multistatus>)",
     "https://dav.example.org/cal/user/work/",
     507,
     {}},
    {"EtagOf404PropstatIgnored",
     R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>x.ics</d:href>
<d:propstat><d:prop><d:getetag/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status>
</d:propstat></d:response></d:multistatus>)",
     "https://dav.example.org/cal/user/work/x.ics", 0, ""},
    {"PrefixAloneIsNotTheNamespace",
     R"(<d:multistatus xmlns:d="urn:not-dav"><d:response/></d:multistatus>)",
     nullptr,
     0,
     {},
     "no DAV:multistatus"},
    {"DtdWithEntitiesRefused",
     R"(<?xml version="1.0"?>
<!DOCTYPE d:multistatus [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>
<d:multistatus xmlns:d="DAV:"><d:response><d:href>&b;</d:href></d:response></d:multistatus>)",
     nullptr,
     0,
     {},
     "XML with a DTD"},
    {"ExternalDtdRefused",
     R"(<?xml version="1.0"?>
<!DOCTYPE multistatus SYSTEM "http://evil.example/dav.dtd">
<multistatus xmlns="DAV:"/>)",
     nullptr,
     0,
     {},
     "XML with a DTD"},
    {"NotWellFormed",
     R"(<d:multistatus xmlns:d="DAV:"><d:response>)",
     nullptr,
     0,
     {},
     "not well-formed"},
    {"HtmlPage", "<html><body>Welcome</body></html>", nullptr, 0, {}, "no DAV:multistatus"},
};

// GoogleTest finds this by its name and argument type. Without it a failing row would be printed
// as raw bytes.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class ParseMultistatus : public ::testing::TestWithParam<ParseCase>
{};

TEST_P(ParseMultistatus, ReadsOrRefuses)
{
    const ParseCase &c = GetParam();
    const auto ms = caldav::parseMultistatus(QByteArray(c.body), kBase);
    if (c.reason) {
        // A fatal check, because reason() below has a meaning only for a failed outcome.
        ASSERT_FALSE(ms.ok());
        // Two checks on one text: the general opening that every refusal shares, then the part
        // that tells this refusal from the others.
        EXPECT_TRUE(ms.reason().startsWith(QStringLiteral("not a calendar server's answer")))
            << ms.reason().toStdString();
        EXPECT_TRUE(ms.reason().contains(QLatin1String(c.reason))) << ms.reason().toStdString();
        // A refused body has no value, so the checks below must not be reached.
        return;
    }
    ASSERT_TRUE(ms.ok()) << ms.reason().toStdString();
    // Fatal as well: front() on an empty list is undefined behaviour.
    ASSERT_EQ(ms->responses.size(), 1);
    const auto &r = ms->responses.front();
    EXPECT_EQ(r.href, QUrl(QString::fromLatin1(c.href)));
    EXPECT_EQ(r.status, c.status);
    // The quotes and a W/ prefix belong to the expected value. A row with {} and one with "" ask
    // for the same, as Qt compares a null and an empty byte array as equal.
    EXPECT_EQ(r.properties.etag, c.etag);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseMultistatus, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.name); });

// Three responses go in: a plain collection with a found and a missing group of properties, a
// calendar with all of them, and one on a foreign host.
TEST(CalDavXml, ReadsCollectionPropertiesAndSyncToken)
{
    const QByteArray body = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"
             xmlns:CS="http://calendarserver.org/ns/">
 <response><href>/cal/user/</href>
  <propstat><prop><resourcetype><collection/></resourcetype></prop>
   <status>HTTP/1.1 200 OK</status></propstat>
  <propstat><prop><displayname/><C:supported-calendar-component-set/></prop>
   <status>HTTP/1.1 404 Not Found</status></propstat></response>
 <response><href>https://dav.example.org/cal/user/work/</href>
  <propstat><prop><resourcetype><collection/><C:calendar/></resourcetype>
   <displayname>Work &amp; more</displayname>
   <C:supported-calendar-component-set><C:comp name="VEVENT"/><C:comp name="vtodo"/>
   </C:supported-calendar-component-set>
   <CS:getctag>ctag-7</CS:getctag><sync-token>http://radicale.org/ns/sync/abc</sync-token>
  </prop><status>HTTP/1.1 200 OK</status></propstat></response>
 <response><href>https://elsewhere.example/steal/</href>
  <propstat><prop><resourcetype><collection/><C:calendar/></resourcetype></prop>
   <status>HTTP/1.1 200 OK</status></propstat></response>
 <sync-token>top-level-token</sync-token>
</multistatus>)";
    const auto ms = caldav::parseMultistatus(body, kBase);
    ASSERT_TRUE(ms.ok()) << ms.reason().toStdString();
    // The href on another host is left out: a request must not follow it there.
    ASSERT_EQ(ms->responses.size(), 2);
    // Two sync tokens occur in the body, one inside a response and one beside the responses. This
    // is the outer one; the inner one is checked with its calendar below.
    EXPECT_EQ(ms->syncToken, QStringLiteral("top-level-token"));
    const auto &home = ms->responses[0].properties;
    EXPECT_TRUE(home.isCollection);
    EXPECT_FALSE(home.isCalendar);
    // The component set is named only in the 404 propstat. It must stay unset, which differs from
    // a set that is present but empty.
    EXPECT_FALSE(home.components.has_value());
    // The 404 group adds nothing to the merged properties but is still kept in propStats, in
    // document order.
    ASSERT_EQ(ms->responses[0].propStats.size(), 2);
    EXPECT_EQ(ms->responses[0].propStats[1].status, 404);
    const auto &work = ms->responses[1].properties;
    EXPECT_TRUE(work.isCalendar);
    EXPECT_EQ(work.displayName, QStringLiteral("Work & more"));
    // The body says "vtodo" in lower case; the parser is expected to hand out upper-case names, in
    // the order sent.
    EXPECT_EQ(work.components, (QStringList{QStringLiteral("VEVENT"), QStringLiteral("VTODO")}));
    EXPECT_EQ(work.ctag, "ctag-7");
    EXPECT_EQ(work.syncToken, QStringLiteral("http://radicale.org/ns/sync/abc"));
}

TEST(CalDavXml, ReadsPrincipalAndHomeSet)
{
    const QByteArray body =
        R"(<a:multistatus xmlns:a="DAV:" xmlns:b="urn:ietf:params:xml:ns:caldav">
<a:response><a:href>/</a:href><a:propstat><a:prop>
<a:current-user-principal><a:href>/principals/user/</a:href></a:current-user-principal>
<b:calendar-home-set><a:href>/cal/user/</a:href><a:href>file:///etc/</a:href></b:calendar-home-set>
</a:prop><a:status>HTTP/1.1 200 OK</a:status></a:propstat></a:response></a:multistatus>)";
    const auto ms = caldav::parseMultistatus(body, kBase);
    ASSERT_TRUE(ms.ok()) << ms.reason().toStdString();
    ASSERT_EQ(ms->responses.size(), 1);
    const auto &p = ms->responses[0].properties;
    EXPECT_EQ(p.currentUserPrincipal,
              QUrl(QStringLiteral("https://dav.example.org/principals/user/")));
    // The home set lists two hrefs, and the file: one must be dropped, leaving a list of one.
    EXPECT_EQ(p.calendarHomeSet,
              QList<QUrl>{QUrl(QStringLiteral("https://dav.example.org/cal/user/"))});
}

// An error body counts only if it holds the named element in the named namespace.
TEST(CalDavXml, PreconditionOfARefusedSyncToken)
{
    const QByteArray refused = R"(<?xml version="1.0"?>
<D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>)";
    EXPECT_TRUE(caldav::hasPrecondition(refused, QStringLiteral("DAV:"),
                                        QStringLiteral("valid-sync-token")));
    const QByteArray other = R"(<D:error xmlns:D="DAV:"><D:need-privileges/></D:error>)";
    EXPECT_FALSE(
        caldav::hasPrecondition(other, QStringLiteral("DAV:"), QStringLiteral("valid-sync-token")));
    // The wanted element is there, yet the answer must be false: a DTD makes the whole body
    // unusable, as it does for parseMultistatus.
    const QByteArray withDtd = R"(<!DOCTYPE D:error [<!ENTITY x "y">]>
<D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>)";
    EXPECT_FALSE(caldav::hasPrecondition(withDtd, QStringLiteral("DAV:"),
                                         QStringLiteral("valid-sync-token")));
}

TEST(CalDavXml, StatusLines)
{
    EXPECT_EQ(caldav::statusCode(QStringLiteral("HTTP/1.1 404 Not Found")), 404);
    // Leading white space and a version without a minor number are both accepted.
    EXPECT_EQ(caldav::statusCode(QStringLiteral(" HTTP/2 507 Insufficient Storage")), 507);
    // A number without the protocol before it is no status line, and 0 stands for "none".
    EXPECT_EQ(caldav::statusCode(QStringLiteral("404")), 0);
}

// The bodies are read back by an XML reader: what a server sees, escaping included.
TEST(CalDavXml, BodiesCarryWhatTheyAskFor)
{
    // Every part but the year and month has one digit, so a missing zero in the padding would
    // show: 1:02:03 on the 3rd must give 20261203T010203Z.
    const QDateTime start(QDate(2026, 12, 3), QTime(1, 2, 3), Qt::UTC);
    const QString events =
        QString::fromUtf8(caldav::calendarQuery(caldav::QueryFilter::EventsFrom, start));
    EXPECT_TRUE(events.contains(QStringLiteral("name=\"VEVENT\""))) << events.toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("start=\"20261203T010203Z\"")));
    // The range is open at the far end, so events at any later time match.
    EXPECT_FALSE(events.contains(QStringLiteral("end=")));
    const QString tasks =
        QString::fromUtf8(caldav::calendarQuery(caldav::QueryFilter::TasksFrom, start));
    EXPECT_TRUE(tasks.contains(QStringLiteral("name=\"VTODO\"")));
    const QString all =
        QString::fromUtf8(caldav::calendarQuery(caldav::QueryFilter::Everything, start));
    // The start is passed here too but must have no effect.
    EXPECT_FALSE(all.contains(QStringLiteral("time-range")));

    // The token holds all three characters that would break the XML if they were written
    // unescaped.
    const QByteArray sync = caldav::syncCollection(QStringLiteral("tok<&>"));
    QXmlStreamReader xml(sync);
    QString token;
    // atEnd() is also true after a parse error, so a broken body ends the loop instead of hanging
    // it; hasError() below tells the two endings apart.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.namespaceUri() == u"DAV:"
            && xml.name() == u"sync-token")
            token = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError());
    EXPECT_EQ(token, QStringLiteral("tok<&>"));

    // Only the path of the URL goes into the body, without scheme and host, and %20 must stay
    // encoded rather than turn into a space.
    const QByteArray get =
        caldav::calendarMultiget({QUrl(QStringLiteral("https://dav.example.org/cal/a%20b.ics"))});
    EXPECT_TRUE(get.contains("<d:href>/cal/a%20b.ics</d:href>")) << get.toStdString();
}

} // namespace
