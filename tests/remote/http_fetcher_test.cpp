/*
 * Drives an HttpFetcher over plain http against a scripted server in the same process, and checks
 * both what the caller gets back and what went over the wire. A test sets a handler, builds a
 * request on the server's address and mostly lets fetchNow run the event loop until the done has
 * come; ok() then decides whether response or failure is looked at. The last two tests call fetch
 * themselves, because they destroy the fetcher before its done or inside it.
 */
#include "remote/http_fetcher.h"
#include "tests/remote/fetch_now.h"
#include "tests/support/scripted_http_server.h"

#include <QDateTime>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Request = ScriptedHttpServer::Request;

HttpRequest get(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    return request;
}

TEST(HttpFetcher, AnAnswerIsGivenAsSent)
{
    ScriptedHttpServer server;
    server.setHandler([](const Request &) {
        // The type is sent in mixed case with a parameter; contentType must come back lower-cased
        // and cut before the semicolon, as "text/calendar". The other values must keep their exact
        // bytes.
        return ScriptedHttpServer::response(200, "Fine Thanks",
                                            {{"Content-Type", "Text/Calendar ; charset=UTF-8"},
                                             {"ETag", "W/\"7\""},
                                             {"Last-Modified", "Sat, 02 Jan 2027 10:00:00 GMT"},
                                             {"X-Other", "1"}},
                                            "body");
    });
    HttpFetcher fetcher;
    HttpRequest request = get(server.url("/a.ics"));
    request.verb = "REPORT";
    request.headers = {{"Depth", "1"}};
    request.body = "<xml/>";
    const HttpFetcher::Result result = fetchNow(fetcher, request);
    ASSERT_TRUE(result.ok()) << result.failure.reason.toStdString();
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.response->reasonPhrase, "Fine Thanks");
    EXPECT_EQ(result.response->contentType, "text/calendar");
    EXPECT_EQ(result.response->etag, "W/\"7\"");
    EXPECT_EQ(result.response->lastModified, "Sat, 02 Jan 2027 10:00:00 GMT");
    EXPECT_EQ(result.response->body, "body");
    EXPECT_EQ(result.response->url, server.url("/a.ics"));
    EXPECT_FALSE(result.response->retryAfterSecs.has_value());
    EXPECT_TRUE(
        result.response->headers.contains(std::pair<QByteArray, QByteArray>("X-Other", "1")));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "REPORT");
    EXPECT_EQ(server.requests[0].header("Depth"), "1");
    EXPECT_EQ(server.requests[0].body, "<xml/>");
}

TEST(HttpFetcher, RetryAfterInSecondsOrAsADate)
{
    // The C locale keeps day and month names English, as an HTTP date needs, whatever the
    // machine's language.
    const QString inNinety = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(90),
                                                   "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
    struct Case
    {
        int status;
        QByteArray value;
        // The range allowed for retryAfterSecs; both empty means no value may be given at all.
        std::optional<qint64> least, most;
    };
    // A date 90 s ahead loses its fraction of a second and the time the test takes, hence 80 to
    // 91. A past date gives 0 and not a negative wait, an unreadable value gives none, and a 200
    // has its header ignored.
    const Case cases[] = {
        {429, "120", 120, 120},
        {503, inNinety.toLatin1(), 80, 91},
        {503, "Sat, 01 Jan 2000 00:00:00 GMT", 0, 0},
        {429, "soon", std::nullopt, std::nullopt},
        {200, "120", std::nullopt, std::nullopt},
    };
    ScriptedHttpServer server;
    HttpFetcher fetcher;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.constData());
        server.setHandler([&](const Request &) {
            return ScriptedHttpServer::response(c.status, "X", {{"Retry-After", c.value}});
        });
        const HttpFetcher::Result result = fetchNow(fetcher, get(server.url("/")));
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.response->retryAfterSecs.has_value(), c.least.has_value());
        if (c.least) {
            EXPECT_GE(*result.response->retryAfterSecs, *c.least);
            EXPECT_LE(*result.response->retryAfterSecs, *c.most);
        }
    }
}

TEST(HttpFetcher, ThePasswordNeverGoesOverPlainHttp)
{
    ScriptedHttpServer server;
    server.setHandler([](const Request &) {
        return ScriptedHttpServer::response(401, "Unauthorized",
                                            {{"WWW-Authenticate", "Basic realm=\"Family\""}});
    });
    HttpFetcher fetcher;
    QUrl url = server.url("/cal.ics");
    // Two sign-ins are on offer, one in the address and one in the request's fields; neither may
    // reach the wire.
    url.setUserInfo("eve:in-the-address");
    HttpRequest request = get(url);
    request.userName = "ann";
    request.password = "secret-password";
    const HttpFetcher::Result result = fetchNow(fetcher, request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::SignInInClear);
    EXPECT_TRUE(result.failure.reason.contains("127.0.0.1")) << result.failure.reason.toStdString();
    EXPECT_FALSE(result.failure.reason.contains("secret")) << result.failure.reason.toStdString();
    // With no request recorded, the loop below would pass without having checked anything.
    ASSERT_FALSE(server.requests.isEmpty());
    for (const Request &sent : server.requests)
        EXPECT_TRUE(sent.header("Authorization").isEmpty()) << sent.header("Authorization").data();
}

TEST(HttpFetcher, OnlyHttpAndHttpsAreFetched)
{
    HttpFetcher fetcher;
    // Needs no server: the scheme alone decides. fetchNow still checks that this early failure
    // comes after fetch has returned.
    const HttpFetcher::Result result = fetchNow(fetcher, get(QUrl("ftp://127.0.0.1/cal.ics")));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::Network);
    EXPECT_FALSE(result.failure.reason.isEmpty());
}

TEST(HttpFetcher, NoDoneAfterTheFetcherIsGone)
{
    ScriptedHttpServer server;
    // An empty Answer sends nothing, so the fetch is still open when the fetcher goes.
    server.setHandler([](const Request &) { return ScriptedHttpServer::Answer{}; });
    auto fetcher = std::make_unique<HttpFetcher>();
    int calls = 0;
    fetcher->fetch(get(server.url("/")), [&](HttpFetcher::Result) { ++calls; });
    // The request must have arrived first; otherwise the fetcher might be destroyed before there
    // was an exchange to break off.
    ASSERT_TRUE(testutil::waitUntil([&] { return server.requests.size() == 1; }));
    fetcher.reset();
    // Long enough for a stray answer to arrive.
    testutil::waitUntil([] { return false; }, 300);
    EXPECT_EQ(calls, 0);
}

TEST(HttpFetcher, ADoneMayDestroyTheFetcher)
{
    ScriptedHttpServer server;
    server.setHandler([](const Request &) { return ScriptedHttpServer::response(200, "OK"); });
    auto fetcher = std::make_unique<HttpFetcher>();
    int calls = 0;
    fetcher->fetch(get(server.url("/")), [&](HttpFetcher::Result) {
        ++calls;
        // Destroys the fetcher while its done is still running, so whatever called the done may
        // not touch the fetcher afterwards.
        fetcher.reset();
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return calls > 0; }));
    testutil::waitUntil([] { return false; }, 100);
    EXPECT_EQ(calls, 1);
}

} // namespace
