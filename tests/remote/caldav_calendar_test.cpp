/*
 * Plays scripted HTTP exchanges against the CalDAV client and checks both what it asks and what it
 * keeps. In the table-driven test each incoming request is held against the step whose turn it is,
 * and the step's answer is sent back. A case may first put an earlier read in the on-disk cache,
 * which has to happen before the calendar is constructed because the calendar starts from that
 * copy. Afterwards the texts, the state, the generation and the saved sync token are compared. The
 * remaining tests answer by the content of the request instead, to follow when the cache is
 * rewritten and how discovery fails.
 */
#include "remote/caldav_calendar.h"
#include "remote/caldav_discovery.h"
#include "remote/remote_cache.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

// What real servers cannot be made to do on demand: a truncated change list, Xandikos's newer
// 412, a refused time range, an answer with a DTD, a web server that is no CalDAV server. Each
// case is the exchange in order: what the client must ask, what the server answers.
namespace {

using Request = ScriptedHttpServer::Request;

// Steps are matched by position and not searched for, so a request sent too early or too late
// counts as a mismatch. The method must be equal; the body need only contain the given text.
struct Step
{
    const char *method;
    const char *bodyHas; // the request's body must contain this
    int status;
    const char *body;
};

// The answer to the opening PROPFIND: /cal/ is a calendar and its current token is t9. The token
// occurs once in the text, which lets a later test put in another with a plain replace.
const char *kCollection = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
<d:response><d:href>/cal/</d:href><d:propstat><d:prop>
<d:resourcetype><d:collection/><c:calendar/></d:resourcetype><d:sync-token>t9</d:sync-token>
</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)";

// A valid answer without a single response, for a query that matches no object.
const char *kEmpty = R"(<d:multistatus xmlns:d="DAV:"/>)";

// Serves as the answer to a multiget and to a query alike. The calendar data ends with a line feed
// before its closing tag, so the text expected from it ends with one too.
const char *kObjectB = R"(<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">
<d:response><d:href>/cal/b.ics</d:href><d:propstat><d:prop><d:getetag>"b1"</d:getetag>
<c:calendar-data>BEGIN:VCALENDAR
UID:b
END:VCALENDAR
</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
</d:multistatus>)";

struct Case
{
    const char *name;
    bool cached; // starts from a read with a.ics and the token t1
    std::vector<Step> steps;
    QByteArrayList texts; // afterwards
    // Null means the refresh must succeed. Otherwise it must fail with this text somewhere in the
    // message, and the cached snapshot must stay.
    const char *failure = nullptr;
};

// In the first case the 507 on the collection's own href marks the change list as cut short. The
// client keeps b.ics from it and asks again with t2, learns that a.ics is gone, and then fetches
// b, so {a} becomes {b}. A 412 naming valid-sync-token drops the token and leads to the three
// queries of a full read, for events, recurring events and tasks. A 403 without that precondition
// is a plain failure and a is kept. A 403 to the time range makes the client ask again without
// one.
const Case kCases[] = {
    {"TruncatedChangesAskedAgainWithTheNewToken",
     true,
     {{"PROPFIND", "sync-token", 207, kCollection},
      {"REPORT", ">t1<", 207, R"(<d:multistatus xmlns:d="DAV:">
<d:response><d:href>/cal/b.ics</d:href><d:propstat><d:prop><d:getetag>"b1"</d:getetag></d:prop>
<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
<d:response><d:href>/cal/</d:href><d:status>HTTP/1.1 507 Insufficient Storage</d:status></d:response>
<d:sync-token>t2</d:sync-token></d:multistatus>)"},
      {"REPORT", ">t2<", 207, R"(<d:multistatus xmlns:d="DAV:">
<d:response><d:href>/cal/a.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>
<d:sync-token>t9</d:sync-token></d:multistatus>)"},
      {"REPORT", "calendar-multiget", 207, kObjectB}},
     {"BEGIN:VCALENDAR\nUID:b\nEND:VCALENDAR\n"}},
    {"PreconditionFailedTokenLeadsToAFullRead",
     true,
     {{"PROPFIND", "sync-token", 207, kCollection},
      {"REPORT", ">t1<", 412, R"(<error xmlns="DAV:"><valid-sync-token/></error>)"},
      {"REPORT", "VEVENT", 207, kObjectB},
      {"REPORT", "RRULE", 207, kEmpty},
      {"REPORT", "VTODO", 207, kEmpty}},
     {"BEGIN:VCALENDAR\nUID:b\nEND:VCALENDAR\n"}},
    {"ForbiddenWithoutThePreconditionIsAFailure",
     true,
     {{"PROPFIND", "sync-token", 207, kCollection},
      {"REPORT", ">t1<", 403, R"(<error xmlns="DAV:"><need-privileges/></error>)"}},
     {"BEGIN:VCALENDAR\nUID:a\nEND:VCALENDAR\n"},
     "answered a sync-collection with 403"},
    {"RefusedTimeRangeReadsEverything",
     false,
     {{"PROPFIND", "sync-token", 207, kCollection},
      {"REPORT", "time-range", 403,
       R"(<error xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><C:supported-filter/></error>)"},
      {"REPORT", "<c:comp-filter name=\"VCALENDAR\"/>", 207, kObjectB}},
     {"BEGIN:VCALENDAR\nUID:b\nEND:VCALENDAR\n"}},
    {"AnswerWithADtdKeepsTheLastSnapshot",
     true,
     {{"PROPFIND", "sync-token", 207,
       R"(<!DOCTYPE d:multistatus [<!ENTITY x "xxxxxxxx">]><d:multistatus xmlns:d="DAV:"/>)"}},
     {"BEGIN:VCALENDAR\nUID:a\nEND:VCALENDAR\n"},
     "XML with a DTD"},
};

class CalDavScripted : public ::testing::TestWithParam<Case>
{};

// Lets gtest show a case by its name in failure messages instead of by the bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

TEST_P(CalDavScripted, FollowsTheExchange)
{
    const Case &c = GetParam();
    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    size_t next = 0;
    QStringList mismatches;
    // Mismatches are collected and not asserted here. The scripted answer is sent even to a wrong
    // request, so the exchange runs on and all the differences are reported together after the
    // refresh.
    server.setHandler([&](const Request &r) {
        if (next >= c.steps.size()) {
            mismatches << QStringLiteral("unexpected %1").arg(QString::fromLatin1(r.method));
            return ScriptedHttpServer::response(500, "Unexpected");
        }
        // next moves on before the message is built, so the steps in it count from 1.
        const Step &s = c.steps[next++];
        if (r.method != s.method || !r.body.contains(s.bodyHas))
            mismatches << QStringLiteral("step %1: %2 %3")
                              .arg(next)
                              .arg(QString::fromLatin1(r.method), QString::fromUtf8(r.body));
        return ScriptedHttpServer::response(
            s.status, "Answer", {{"Content-Type", "application/xml"}}, QByteArray(s.body));
    });

    QTemporaryDir state;
    const QString address = server.url(QStringLiteral("/cal/")).toString();
    FakeClock clock(QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC));
    const QByteArray cachedText = "BEGIN:VCALENDAR\nUID:a\nEND:VCALENDAR\n";
    if (c.cached) {
        RemoteCache::Data data;
        // Generation 4 is the starting point for the checks below: a failure must leave 4 and a
        // change must give 5.
        data.snapshot = {{cachedText}, clock.now().addSecs(-60), 4};
        data.values.insert("sync-token", "t1");
        // Ties the text to its address on the server. It is by this href that the 404 for
        // /cal/a.ics in the first case removes the right text.
        data.textKeys = {{{"href", "/cal/a.ics"}, {"etag", "\"a1\""}}};
        // The cache is found by the address, a line feed and the user name, which is empty here.
        // With another key the calendar would start as if never read.
        ASSERT_TRUE(RemoteCache(state.path(), address + u'\n').write(data).ok());
    }
    HttpFetcher fetcher;
    CalDavCalendar calendar({address, {}}, fetcher, state.path(), clock);
    bool refreshed = false;
    QObject::connect(&calendar, &RemoteCalendar::refreshed, [&] { refreshed = true; });
    calendar.refresh(false);
    // The answers arrive through the event loop, so the test has to wait for the signal before it
    // looks at anything.
    ASSERT_TRUE(testutil::waitUntil([&] { return refreshed; }, 20000));

    EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(u'\n').toStdString();
    // Unexpected requests are already in mismatches; this catches the opposite, a client that
    // stopped early.
    EXPECT_EQ(next, c.steps.size()) << "steps the client did not take";
    EXPECT_EQ(calendar.snapshot().texts, c.texts);
    if (c.failure) {
        EXPECT_EQ(calendar.state().kind, RemoteCalendar::State::Kind::Failing);
        EXPECT_TRUE(calendar.state().failure.contains(QLatin1String(c.failure)))
            << calendar.state().failure.toStdString();
        // Each case with a failure starts from the cached read, so 4 is the right number for all
        // of them.
        EXPECT_EQ(calendar.snapshot().generation, 4);
    } else {
        EXPECT_EQ(calendar.state().kind, RemoteCalendar::State::Kind::Read)
            << calendar.state().failure.toStdString();
        // One successful read adds one: 4 becomes 5 from the cache, and a calendar without a cache
        // arrives at 1.
        EXPECT_EQ(calendar.snapshot().generation, c.cached ? 5 : 1);
        // The token of the collection's state at the start of the read, saved for the next.
        auto saved = RemoteCache(state.path(), address + u'\n').read();
        ASSERT_TRUE(saved.ok() && saved.value().has_value());
        EXPECT_EQ(saved.value()->values.value("sync-token"), "t9");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CalDavScripted, ::testing::ValuesIn(kCases),
                         [](const auto &test) { return std::string(test.param.name); });

// An unchanged collection's refreshes leave its copy on disk as it was, for an hour at most; a
// change is written at once.
TEST(CalDavCalendarCopy, AConfirmedCopyIsRewrittenOnlyNowAndThen)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The handler holds this by reference, so assigning a new token later changes what the server
    // answers from then on.
    QByteArray token = "t9";
    server.setHandler([&](const Request &r) {
        QByteArray body;
        if (r.method == "PROPFIND")
            body = QByteArray(kCollection).replace("t9", token);
        else if (r.body.contains("sync-collection"))
            body = R"(<d:multistatus xmlns:d="DAV:">
<d:response><d:href>/cal/b.ics</d:href><d:propstat><d:prop><d:getetag>"b1"</d:getetag></d:prop>
<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
<d:sync-token>)" + token
                   + "</d:sync-token></d:multistatus>";
        else if (r.body.contains("calendar-multiget"))
            body = kObjectB;
        else
            return ScriptedHttpServer::response(500, "Unexpected");
        return ScriptedHttpServer::response(207, "Multi-Status",
                                            {{"Content-Type", "application/xml"}}, body);
    });

    QTemporaryDir state;
    const QString address = server.url(QStringLiteral("/cal/")).toString();
    const RemoteCache cache(state.path(), address + u'\n');
    FakeClock clock(QDateTime(QDate(2027, 1, 3), QTime(12, 0), Qt::UTC));
    RemoteCache::Data data;
    // The cached token equals the server's t9, so the first refreshes find nothing changed and end
    // after the PROPFIND.
    data.snapshot = {{"BEGIN:VCALENDAR\nUID:a\nEND:VCALENDAR\n"}, clock.now(), 4};
    data.values.insert("sync-token", "t9");
    data.textKeys = {{{"href", "/cal/a.ics"}, {"etag", "\"a1\""}}};
    ASSERT_TRUE(cache.write(data).ok());
    // Reads the disk anew on each call, so it shows the file and not the calendar's memory. A
    // failed read and an absent copy both give nullopt.
    const auto kept = [&cache] {
        auto read = cache.read();
        return read.ok() && read.value() ? std::optional(*read.value()) : std::nullopt;
    };

    HttpFetcher fetcher;
    CalDavCalendar calendar({address, {}}, fetcher, state.path(), clock);
    const auto refresh = [&] {
        bool refreshed = false;
        QMetaObject::Connection c =
            QObject::connect(&calendar, &RemoteCalendar::refreshed, [&] { refreshed = true; });
        calendar.refresh(false);
        EXPECT_TRUE(testutil::waitUntil([&] { return refreshed; }, 20000));
        // The connected lambda refers to the local refreshed, which is gone once this call
        // returns; left connected, the next refresh would write to it.
        QObject::disconnect(c);
        EXPECT_EQ(calendar.state().kind, RemoteCalendar::State::Kind::Read)
            << calendar.state().failure.toStdString();
        // In memory the time of reading moves with every refresh, even when the copy on disk is
        // left alone.
        EXPECT_EQ(calendar.snapshot().readAt, clock.now());
    };

    const QDateTime written = clock.now();
    // Ten minutes are within the limit, so the disk still has the time of the original write.
    clock.advanceSeconds(600);
    refresh();
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->snapshot.readAt, written);
    EXPECT_EQ(calendar.snapshot().generation, 4);

    // With the 600 seconds already passed this makes exactly kConfirmationKeptSecs since the
    // write, so the limit itself already calls for a rewrite.
    clock.advanceSeconds(RemoteCache::kConfirmationKeptSecs - 600);
    refresh();
    EXPECT_EQ(kept()->snapshot.readAt, clock.now());

    // Just 60 seconds after the last rewrite, far below the limit, so it can only be the change
    // that gets the copy written.
    clock.advanceSeconds(60);
    token = "t10";
    refresh();
    EXPECT_EQ(calendar.snapshot().generation, 5);
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->snapshot.readAt, clock.now());
    EXPECT_EQ(kept()->snapshot.generation, 5);
    EXPECT_EQ(kept()->values.value("sync-token"), "t10");
    // The change list names b.ics and says nothing of a.ics, so a stays and b joins it.
    EXPECT_EQ(kept()->snapshot.texts.size(), 2);
}

TEST(CalDavDiscoveryScripted, AWebServerIsNotACalDavServer)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([](const Request &) {
        return ScriptedHttpServer::response(405, "Method Not Allowed",
                                            {{"Content-Type", "text/html"}}, "<html/>");
    });
    HttpFetcher fetcher;
    // Empty until the callback has run, which tells an answer still on its way from one that
    // reports a failure.
    std::optional<CalDavDiscoveryResult> result;
    discoverCalDavCalendars(fetcher, server.url(QStringLiteral("/")).toString(), {},
                            [&](CalDavDiscoveryResult r) { result = std::move(r); });
    ASSERT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_FALSE(result->calendars.ok());
    EXPECT_TRUE(result->calendars.reason().contains(QStringLiteral("is not a CalDAV server")))
        << result->calendars.reason().toStdString();
    // The announcement, then the address itself.
    EXPECT_EQ(server.requests.size(), 2);
}

} // namespace
