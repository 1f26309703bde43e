/*
 * Follows a Subscription through its whole life against a scripted server: first read, conditional
 * requests, failures, backoff, the fall from https to http, and a restart from the copy on disk. A
 * test makes a subscription with make(), runs it with refresh(), which returns only after
 * refreshed has come, and then compares state() and snapshot() with the requests the server
 * recorded. Time comes from a FakeClock that moves only when a test advances it, so hours of
 * waiting cost nothing, while the fetcher's limits run in real time. Subscriptions of one test
 * share a state folder, so a later one at the same address starts from what an earlier one saved.
 */
#include "remote/http_fetcher.h"
#include "remote/remote_cache.h"
#include "remote/subscription.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_util.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Answer = ScriptedHttpServer::Answer;
using Request = ScriptedHttpServer::Request;

const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:1\r\nDTSTART:20260101T100000Z\r\n"
                             "SUMMARY:One\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
// Must stay below kCalendar, from which it is built when the program starts. "One" occurs only in
// the summary, so the two differ in three letters and have the same length.
const QByteArray kOtherCalendar = QByteArray(kCalendar).replace("One", "Two");

// The type goes in front of the given headers, so callers add only what matters to them, such as
// an ETag.
Answer calendar(const QByteArray &body = kCalendar,
                QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    headers.prepend({"Content-Type", "text/calendar; charset=utf-8"});
    return ScriptedHttpServer::response(200, "OK", headers, body);
}

// Fails the waiting test rather than hanging it; the bound is far beyond any exchange here.
constexpr int kWaitMs = 20000;

// The subscriptions are locals of the test bodies and so are destroyed before the fetcher and the
// clock they were given.
class SubscriptionTest : public ::testing::Test
{
protected:
    // Overwrites the address in source, so a caller that needs a sign-in leaves that field empty.
    // Every subscription made here counts into the same refreshes, so a test must not have two
    // refreshing at once when it uses refresh().
    std::unique_ptr<Subscription> make(const QString &address, Subscription::Source source = {})
    {
        source.address = address;
        auto subscription = std::make_unique<Subscription>(source, fetcher, state.path(), clock);
        QObject::connect(subscription.get(), &RemoteCalendar::refreshed, [this] { ++refreshes; });
        return subscription;
    }

    // Refreshes and waits for its refreshed().
    void refresh(Subscription &subscription, bool forced = false)
    {
        // Taken before the call, so that a signal sent from inside refresh() would be counted as
        // well.
        const int before = refreshes;
        subscription.refresh(forced);
        ASSERT_TRUE(testutil::waitUntil([&] { return refreshes > before; }, kWaitMs));
        // One refreshed() each refresh, not more.
        QCoreApplication::processEvents();
        EXPECT_EQ(refreshes, before + 1);
    }

    QString address(const QString &path) { return server.url(path).toString(); }

    // Lives as long as the test, longer than each subscription, which is what lets a test play a
    // restart by making a second one.
    QTemporaryDir state;
    FakeClock clock;
    HttpFetcher fetcher;
    ScriptedHttpServer server;
    int refreshes = 0;
};

TEST_F(SubscriptionTest, ReadsACalendarAndNamesItsSourceInFailures)
{
    server.setHandler([](const Request &) { return calendar(); });
    auto subscription = make(address("/family.ics"));
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::NeverRead);
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);
    EXPECT_EQ(subscription->snapshot().texts, QList<QByteArray>{kCalendar});
    // The first successful read is generation 1; the number goes up only when the texts change.
    EXPECT_EQ(subscription->snapshot().generation, 1);
    EXPECT_EQ(subscription->snapshot().readAt, clock.now());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].target, "/family.ics");
    // Nothing has been read yet, so there is no ETag to send and the request is unconditional.
    EXPECT_TRUE(server.requests[0].header("If-None-Match").isEmpty());
}

struct Hostile
{
    const char *name;
    std::function<Answer(const Request &)> answer;
    const char *failure; // a part of the failure's text
};

// The two times differ so that the failure's text shows which limit struck: a server that says
// nothing ends at 1.5 s, one that started to answer but does not finish ends at 2 s.
HttpFetcher::Limits small()
{
    HttpFetcher::Limits limits;
    limits.connectMs = 1500;
    limits.totalMs = 2000;
    limits.maxBody = 4096;
    return limits;
}

// Starts at once and then sends single bytes with a pause of 200 ms, so a limit on silence alone
// would not stop it. A hundred such steps would take 20 s and still give only 117 of the 2000
// announced bytes; the total limit of 2 s has to end it.
Answer trickle(const Request &)
{
    Answer answer;
    answer.chunks = {"HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nContent-Length: 2000\r\n"
                     "\r\nBEGIN:VCALENDAR\r\n"};
    for (int i = 0; i < 100; ++i)
        answer.chunks.append("X");
    answer.pauseMs = 200;
    return answer;
}

// Gives no Content-Length, so the size can only be found by counting what arrives. The first
// chunk's body is 17 bytes, and the count passes 4096 with the fifth block of 1000: 4017, then
// 5017.
Answer pastTheLimitWithoutLength(const Request &)
{
    Answer answer;
    answer.chunks = {"HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\nConnection: close\r\n\r\n"
                     "BEGIN:VCALENDAR\r\n"};
    for (int i = 0; i < 10; ++i)
        answer.chunks.append(QByteArray(1000, 'x'));
    answer.pauseMs = 10;
    answer.closeAfter = true;
    return answer;
}

class HostileAnswer : public SubscriptionTest, public ::testing::WithParamInterface<Hostile>
{};

// Each after a good read: the failure names the source and why, and the good calendar stays.
TEST_P(HostileAnswer, FailsAndKeepsTheLastGoodCalendar)
{
    const Hostile &hostile = GetParam();
    // Captured by reference: the handler serves the calendar for the first refresh and the hostile
    // answer once this is cleared.
    bool good = true;
    server.setHandler(
        [&](const Request &request) { return good ? calendar() : hostile.answer(request); });
    fetcher.setLimits(small());
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    ASSERT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);

    good = false;
    clock.advanceSeconds(3600);
    // Forced, so that the server is asked whatever interval the subscription keeps.
    refresh(*subscription, true);
    const RemoteCalendar::State now = subscription->state();
    EXPECT_EQ(now.kind, RemoteCalendar::State::Kind::Failing);
    EXPECT_TRUE(now.failure.startsWith(subscription->name() + ": ")) << now.failure.toStdString();
    EXPECT_TRUE(now.failure.contains(hostile.failure)) << now.failure.toStdString();
    EXPECT_EQ(subscription->snapshot().texts, QList<QByteArray>{kCalendar});
    // A failure changes the state only: texts and generation stay, so users of the snapshot see no
    // change to react to.
    EXPECT_EQ(subscription->snapshot().generation, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswer,
    ::testing::Values(
        Hostile{"LoginPage",
                [](const Request &) {
                    // A status of 200 is not enough; a sign-in page served in place of the
                    // calendar must not replace the good copy.
                    return ScriptedHttpServer::response(
                        200, "OK", {{"Content-Type", "text/html; charset=utf-8"}},
                        "<html><form>Sign in</form></html>");
                },
                "not a calendar: text/html"},
        Hostile{"JsonError",
                [](const Request &) {
                    return ScriptedHttpServer::response(
                        200, "OK", {{"Content-Type", "application/json"}}, "{\"error\":\"quota\"}");
                },
                "not a calendar: application/json"},
        Hostile{"PlainTextThatIsNoCalendar",
                [](const Request &) {
                    // This type is not refused by itself: the same text/plain with a calendar in
                    // the body is accepted in CalendarsUnderVagueTypesAreAccepted. Here the body
                    // decides.
                    return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/plain"}},
                                                        "hello");
                },
                "not a calendar: text/plain"},
        Hostile{"PastTheLimitWithLength",
                [](const Request &) { return calendar(QByteArray(5000, 'x')); },
                "sent more than 4096 bytes"},
        // Refused on its word, before the body comes (which it never does here).
        Hostile{"AnnouncesTooMuch",
                [](const Request &) {
                    // Announces a billion bytes and sends six. A fetcher that waited for the body
                    // would fail too, but with the text of a time limit and not of the size limit.
                    return Answer{{"HTTP/1.1 200 OK\r\nContent-Type: text/calendar\r\n"
                                   "Content-Length: 1000000000\r\n\r\nBEGIN:"}};
                },
                "sent more than 4096 bytes"},
        Hostile{"PastTheLimitWithoutLength", pastTheLimitWithoutLength,
                "sent more than 4096 bytes"},
        Hostile{"Trickles", trickle, "did not answer within 2 s"},
        Hostile{"NeverAnswers", [](const Request &) { return Answer{}; },
                "did not answer within 1.5 s"},
        Hostile{"RedirectLoop",
                [](const Request &) {
                    // Points back at the address that was asked, so each step earns the same
                    // answer.
                    return ScriptedHttpServer::response(302, "Found", {{"Location", "/cal.ics"}});
                },
                "redirected more than 5 times"},
        Hostile{"NotFound",
                [](const Request &) { return ScriptedHttpServer::response(404, "Not Found"); },
                "HTTP 404 Not Found"},
        Hostile{"ServerError",
                [](const Request &) {
                    return ScriptedHttpServer::response(500, "Internal Server Error");
                },
                "HTTP 500 Internal Server Error"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(SubscriptionTest, ARedirectLoopIsFollowedFiveTimesOnly)
{
    server.setHandler([](const Request &) {
        return ScriptedHttpServer::response(302, "Found", {{"Location", "/cal.ics"}});
    });
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    // The first request and five followed redirects; the sixth answer is again a redirect, and
    // there the fetcher gives up.
    EXPECT_EQ(server.requests.size(), 6);
}

TEST_F(SubscriptionTest, ARedirectIsFollowedToTheCalendar)
{
    server.setHandler([](const Request &request) {
        // The Location is a path without a host, so it has to be resolved against the address that
        // was asked.
        return request.target == "/new.ics"
                   ? calendar()
                   : ScriptedHttpServer::response(301, "Moved", {{"Location", "/new.ics"}});
    });
    auto subscription = make(address("/old.ics"));
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);
    EXPECT_EQ(subscription->snapshot().texts, QList<QByteArray>{kCalendar});
}

// Servers that do not say what they send: a calendar is still taken for what it is.
TEST_F(SubscriptionTest, CalendarsUnderVagueTypesAreAccepted)
{
    // With a vague type or none, the body must start like a calendar, and a byte order mark and
    // white space before it are allowed. With text/calendar, in any case of letters, the server's
    // word is enough and the body is not looked into. An empty type here stands for sending no
    // header.
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"text/plain", "\xEF\xBB\xBF \r\n" + kCalendar},
        {"application/octet-stream", kCalendar},
        {"", kCalendar},
        {"application/ics", kCalendar},
        {"TEXT/CALENDAR", "not even a calendar, but the server says so"},
    };
    for (const auto &[type, body] : cases) {
        server.setHandler([&](const Request &) {
            return ScriptedHttpServer::response(
                200, "OK",
                type.isEmpty() ? QList<std::pair<QByteArray, QByteArray>>{}
                               : QList<std::pair<QByteArray, QByteArray>>{{"Content-Type", type}},
                body);
        });
        // Each round uses the same address and so starts with the copy the round before has saved;
        // the forced refresh and the comparison with this round's body show that it was really
        // read anew.
        auto subscription = make(address("/cal.ics"));
        refresh(*subscription, true);
        EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read)
            << type.constData() << ": " << subscription->state().failure.toStdString();
        // The texts are kept as sent: the byte order mark that was passed over in the check is
        // still there.
        EXPECT_EQ(subscription->snapshot().texts, QList<QByteArray>{body});
    }
}

TEST_F(SubscriptionTest, AnUnchangedCalendarCostsOneRequestAndNoNewGeneration)
{
    // The handler refers to these two, so changing them below plays a server whose calendar has
    // changed.
    QByteArray version = "\"v1\"";
    QByteArray body = kCalendar;
    server.setHandler([&](const Request &request) {
        if (request.header("If-None-Match") == version)
            return ScriptedHttpServer::response(304, "Not Modified", {{"ETag", version}});
        return calendar(body, {{"ETag", version}});
    });
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    ASSERT_EQ(subscription->snapshot().generation, 1);

    clock.advanceSeconds(600);
    refresh(*subscription);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(subscription->snapshot().generation, 1);
    // A 304 brings no text but does confirm the old one, so the time of reading moves on while the
    // generation stays at 1.
    EXPECT_EQ(subscription->snapshot().readAt, clock.now());
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);

    version = "\"v2\"";
    body = kOtherCalendar;
    clock.advanceSeconds(600);
    refresh(*subscription);
    ASSERT_EQ(server.requests.size(), 3);
    // The old ETag no longer matches, so the full calendar comes with this same third request, and
    // the new text raises the generation.
    EXPECT_EQ(subscription->snapshot().generation, 2);
    EXPECT_EQ(subscription->snapshot().texts, QList<QByteArray>{kOtherCalendar});
}

// The copy on disk of a calendar the server only confirms is not rewritten every five minutes
// (a large calendar's would cost a write of megabytes each time), but its time is brought up
// to date within the hour, and at once when the ETag moves.
TEST_F(SubscriptionTest, AConfirmedCalendarIsRewrittenOnDiskOnlyNowAndThen)
{
    QByteArray version = "\"v1\"";
    server.setHandler([&](const Request &request) {
        if (request.header("If-None-Match") == version)
            return ScriptedHttpServer::response(304, "Not Modified", {{"ETag", version}});
        return calendar(kCalendar, {{"ETag", version}});
    });
    const QString where = address("/cal.ics");
    // Reads the time kept on disk by making another subscription at the same address, as after a
    // restart. It is not refreshed, so it asks the server nothing.
    const auto keptReadAt = [&] { return make(where)->snapshot().readAt; };
    auto subscription = make(where);
    refresh(*subscription);
    const QDateTime firstRead = clock.now();

    clock.advanceSeconds(600);
    refresh(*subscription);
    EXPECT_EQ(subscription->snapshot().readAt, clock.now());
    // After ten minutes the running subscription knows the new time, but the file still has that
    // of the first read.
    EXPECT_EQ(keptReadAt(), firstRead);

    // Counted from the write at the first read, 600 s and this whole span have now passed, so the
    // confirmation is due to be written.
    clock.advanceSeconds(RemoteCache::kConfirmationKeptSecs);
    refresh(*subscription);
    EXPECT_EQ(keptReadAt(), clock.now());

    // A confirmation under a new ETag is kept at once: the next request must carry it.
    clock.advanceSeconds(60);
    // Confirms under a new ETag, whatever the request carried. Only 60 s have passed since the
    // last write, and 600 were too few above, so only the changed ETag can be the reason for
    // writing now.
    server.setHandler([&](const Request &) {
        return ScriptedHttpServer::response(304, "Not Modified", {{"ETag", "\"v1b\""}});
    });
    refresh(*subscription);
    EXPECT_EQ(keptReadAt(), clock.now());
    // One for each refresh and none for the subscriptions made by keptReadAt.
    ASSERT_EQ(server.requests.size(), 4);
}

TEST_F(SubscriptionTest, LastModifiedAloneMakesTheRequestConditional)
{
    const QByteArray stamp = "Sat, 02 Jan 2027 10:00:00 GMT";
    server.setHandler([&](const Request &request) {
        if (request.header("If-Modified-Since") == stamp)
            return ScriptedHttpServer::response(304, "Not Modified");
        return calendar(kCalendar, {{"Last-Modified", stamp}});
    });
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    clock.advanceSeconds(60);
    refresh(*subscription);
    ASSERT_EQ(server.requests.size(), 2);
    // This server gave no ETag, so If-Modified-Since alone has to make the request conditional.
    EXPECT_TRUE(server.requests[1].header("If-None-Match").isEmpty());
    EXPECT_EQ(subscription->snapshot().generation, 1);
    EXPECT_EQ(subscription->snapshot().readAt, clock.now());
}

TEST_F(SubscriptionTest, TheSameTextWithoutValidatorsKeepsItsGeneration)
{
    server.setHandler([](const Request &) { return calendar(); });
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    refresh(*subscription);
    EXPECT_EQ(server.requests.size(), 2);
    // The full text came twice, as there was nothing to make the second request conditional with.
    // Finding it equal to the old one is what keeps the generation.
    EXPECT_EQ(subscription->snapshot().generation, 1);
}

TEST_F(SubscriptionTest, TheFeedsLeastIntervalIsKeptUnlessForced)
{
    // The first two give one property each. The third gives both, and the hour of REFRESH-INTERVAL
    // counts, not the two hours of the other; its value is also folded over two lines and must be
    // joined to PT1H before it is read.
    const QList<std::pair<QByteArray, qint64>> cases = {
        {"REFRESH-INTERVAL;VALUE=DURATION:PT1H", 3600},
        {"X-PUBLISHED-TTL:PT2H", 7200},
        {"X-PUBLISHED-TTL:PT2H\r\nREFRESH-INTERVAL;VALUE=DURATION:P\r\n T1H", 3600},
    };
    int path = 0;
    for (const auto &[property, secs] : cases) {
        SCOPED_TRACE(property.constData());
        // Puts the property among the calendar's own, ahead of the event.
        const QByteArray body =
            QByteArray(kCalendar).replace("VERSION:2.0\r\n", "VERSION:2.0\r\n" + property + "\r\n");
        server.requests.clear();
        server.setHandler([&](const Request &) { return calendar(body); });
        // A path of its own for each round; under the same address the copy saved by the round
        // before would be loaded, with its interval.
        auto subscription = make(address(QStringLiteral("/%1.ics").arg(++path)));
        refresh(*subscription);
        ASSERT_EQ(subscription->leastIntervalSecs(), secs);

        // For an hour: at 3540 s an ordinary refresh asks nothing, while a forced one does. The
        // interval then counts from that forced read, so 3601 s later an ordinary refresh asks
        // again.
        clock.advanceSeconds(secs - 60);
        refresh(*subscription); // not due: refreshed all the same, nothing asked
        EXPECT_EQ(server.requests.size(), 1);
        refresh(*subscription, true);
        EXPECT_EQ(server.requests.size(), 2);
        clock.advanceSeconds(secs + 1);
        refresh(*subscription);
        EXPECT_EQ(server.requests.size(), 3);
    }
}

TEST_F(SubscriptionTest, RetryAfterIsWaitedOutEvenByAReload)
{
    bool busy = true;
    server.setHandler([&](const Request &) {
        return busy ? ScriptedHttpServer::response(429, "Too Many Requests",
                                                   {{"Retry-After", "120"}})
                    : calendar();
    });
    auto subscription = make(address("/cal.ics"));
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Failing);
    EXPECT_TRUE(subscription->state().failure.contains("HTTP 429 Too Many Requests"))
        << subscription->state().failure.toStdString();
    // The wait is kept as a point in time, counted from when the answer came.
    EXPECT_EQ(subscription->notBefore(), clock.now().addSecs(120));

    clock.advanceSeconds(100);
    // At 100 of the 120 seconds even a forced refresh sends nothing. It still ends with a
    // refreshed(), which the helper waits for.
    refresh(*subscription, true);
    EXPECT_EQ(server.requests.size(), 1);

    busy = false;
    // 100 + 21 = 121 s, just past the time the server asked for.
    clock.advanceSeconds(21);
    refresh(*subscription);
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);
    // A good answer clears the wait; an invalid time means that nothing holds back the next
    // request.
    EXPECT_FALSE(subscription->notBefore().isValid());
}

TEST_F(SubscriptionTest, ABusyServerWithoutRetryAfterIsAskedLessAndLessOften)
{
    // Counted down with each request that arrives: 3, 2 and 1 give a 503, and from 0 on the
    // calendar is served.
    int busyAnswers = 3;
    server.setHandler([&](const Request &) {
        return busyAnswers-- > 0 ? ScriptedHttpServer::response(503, "Service Unavailable")
                                 : calendar();
    });
    auto subscription = make(address("/cal.ics"));
    // The wait in seconds after the first, second and third busy answer in a row.
    qint64 expected[] = {60, 120, 300};
    for (int i = 0; i < 3; ++i) {
        refresh(*subscription);
        ASSERT_EQ(server.requests.size(), i + 1);
        EXPECT_EQ(subscription->notBefore(), clock.now().addSecs(expected[i]));
        // One second before the end nothing is asked, and that refresh must not lengthen the wait
        // either. The last second then brings the clock exactly to notBefore, where the next
        // round's refresh does ask.
        clock.advanceSeconds(expected[i] - 1);
        refresh(*subscription);
        EXPECT_EQ(server.requests.size(), i + 1) << "asked before the backoff ended";
        clock.advanceSeconds(1);
    }
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read);
    // Once answered, the backoff starts again from its first step.
    busyAnswers = 1;
    refresh(*subscription, true);
    // Back to 60: without the good answer in between, the wait would not have started over at its
    // first step.
    EXPECT_EQ(subscription->notBefore(), clock.now().addSecs(60));
}

TEST_F(SubscriptionTest, WebcalFallsBackToHttpOnlyWhenHttpsCannotConnect)
{
    // A plain server: the https attempt's hello gets no answer, so https cannot connect.
    server.setHandler([](const Request &) { return calendar(); });
    HttpFetcher::Limits limits;
    // The https attempt has to run into this limit before http is tried, so a small one keeps the
    // test short.
    limits.connectMs = 1500;
    fetcher.setLimits(limits);
    auto subscription = make(server.url("/cal.ics", "webcal").toString());
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Read)
        << subscription->state().failure.toStdString();
    // One connection for the https attempt and one for http; only the second carried a request
    // that the server could read.
    EXPECT_EQ(server.connections, 2);
    ASSERT_EQ(server.requests.size(), 1);
}

TEST_F(SubscriptionTest, WebcalOverHttpNeverSignsIn)
{
    server.setHandler([](const Request &) {
        return ScriptedHttpServer::response(401, "Unauthorized",
                                            {{"WWW-Authenticate", "Basic realm=\"Family\""}});
    });
    HttpFetcher::Limits limits;
    limits.connectMs = 1500;
    fetcher.setLimits(limits);
    // The first field is the address, which make() fills in; user name and password follow it.
    auto subscription =
        make(server.url("/cal.ics", "webcal").toString(), {{}, "ann", "secret-password", {}});
    refresh(*subscription);
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::Failing);
    // The fallback reached the server, which asked for a sign-in. The subscription has one but may
    // not send it in clear, and the failure says that this is the reason.
    EXPECT_TRUE(subscription->state().failure.contains("plain http"))
        << subscription->state().failure.toStdString();
    for (const Request &request : server.requests)
        EXPECT_TRUE(request.header("Authorization").isEmpty());
}

TEST_F(SubscriptionTest, TheLastGoodCalendarOutlivesARestartWithoutNetwork)
{
    server.setHandler([](const Request &) { return calendar(kCalendar, {{"ETag", "\"v1\""}}); });
    const QString where = address("/cal.ics");
    {
        // Destroyed at the end of this block, so only the file in the state folder carries the
        // calendar over.
        auto first = make(where);
        refresh(*first);
        ASSERT_EQ(first->state().kind, RemoteCalendar::State::Kind::Read);
        // A copy that could not be saved would show here, and not only as a missing calendar
        // further down.
        EXPECT_TRUE(first->cacheProblem().isEmpty()) << first->cacheProblem().toStdString();
    }
    const QDateTime readAt = clock.now();
    clock.advanceSeconds(3600);

    // Started again with no network: the calendar is there before any refresh.
    auto again = make(where);
    EXPECT_EQ(again->state().kind, RemoteCalendar::State::Kind::Read);
    EXPECT_EQ(again->snapshot().texts, QList<QByteArray>{kCalendar});
    EXPECT_EQ(again->snapshot().generation, 1);
    // The time of the real read, an hour before the clock's now, so an old calendar is not passed
    // off as fresh after a restart.
    EXPECT_EQ(again->snapshot().readAt, readAt);

    // And it asks only for a change.
    refresh(*again);
    ASSERT_EQ(server.requests.size(), 2);
    // The ETag came back from disk along with the text; without it the first request after a
    // restart would fetch the whole calendar.
    EXPECT_EQ(server.requests[1].header("If-None-Match"), "\"v1\"");

    // Another address has nothing of it.
    auto other = make(address("/other.ics"));
    EXPECT_EQ(other->state().kind, RemoteCalendar::State::Kind::NeverRead);
    EXPECT_TRUE(other->snapshot().texts.isEmpty());
}

TEST_F(SubscriptionTest, AnUnreachableServerFailsAndTheCalendarStays)
{
    server.setHandler([](const Request &) { return calendar(); });
    QString where;
    {
        // A port nobody listens on once this server is gone.
        ScriptedHttpServer gone;
        // Must answer once, so that a good copy is on disk before the server goes with the end of
        // this block.
        gone.setHandler([](const Request &) { return calendar(); });
        where = gone.url("/cal.ics").toString();
        auto first = make(where);
        refresh(*first);
        ASSERT_EQ(first->state().kind, RemoteCalendar::State::Kind::Read);
    }
    auto again = make(where);
    // This subscription holds only what was saved, and the failed connection must leave that as it
    // was.
    refresh(*again, true);
    EXPECT_EQ(again->state().kind, RemoteCalendar::State::Kind::Failing);
    EXPECT_TRUE(again->state().failure.startsWith(where)) << again->state().failure.toStdString();
    EXPECT_EQ(again->snapshot().texts, QList<QByteArray>{kCalendar});
}

TEST_F(SubscriptionTest, ACorruptCacheIsNothingCached)
{
    const QString where = address("/cal.ics");
    // Must be the same identity that the subscription builds: address, newline and an empty user
    // name. With any other the damage would go to a file the subscription does not open, and
    // cacheProblem() would stay empty.
    const RemoteCache cache(state.path(), where + u'\n');
    RemoteCache::Data data;
    data.snapshot.texts = {kCalendar};
    ASSERT_TRUE(cache.write(data).ok());
    QByteArray file = testutil::readAll(cache.path());
    file.chop(3);
    ASSERT_TRUE(testutil::writeAll(cache.path(), file));

    auto subscription = make(where);
    // A damaged copy counts as never read and not as failing, since the server has not been asked
    // yet. What went wrong with the file is told separately by cacheProblem().
    EXPECT_EQ(subscription->state().kind, RemoteCalendar::State::Kind::NeverRead);
    EXPECT_TRUE(subscription->snapshot().texts.isEmpty());
    EXPECT_TRUE(subscription->cacheProblem().contains("unusable"))
        << subscription->cacheProblem().toStdString();
}

TEST_F(SubscriptionTest, ARefreshDuringAnotherJoinsIt)
{
    server.setHandler([](const Request &) { return calendar(); });
    auto subscription = make(address("/cal.ics"));
    subscription->refresh(false);
    // No events are handled between the two calls, so the first refresh is still under way. The
    // second starts no request of its own, although it is forced, and both are ended by the same
    // refreshed().
    subscription->refresh(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return refreshes >= 1; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(server.requests.size(), 1);
}

} // namespace
