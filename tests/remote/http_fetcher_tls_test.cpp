/*
 * Checks the https side of HttpFetcher: Basic sign-in, certificate trust, redirects out of https
 * and stalled handshakes, and then how a Subscription with a webcal address uses it. The fixture
 * starts each test with a TLS server whose certificate comes from the tests' own authority, and a
 * fetcher with short limits; a test may switch the certificate with serve() before it fetches.
 * Results are judged together with server.requests and server.connections, since a connection
 * without a request means that the exchange ended before any HTTP was sent.
 */
#include "remote/http_fetcher.h"
#include "remote/subscription.h"
#include "tests/remote/fetch_now.h"
#include "tests/support/fakes/fake_clock.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_certificates.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Request = ScriptedHttpServer::Request;

const QByteArray kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

// Server and fetcher are members, so each test has fresh ones and no sign-in or open connection
// carries over from another test. The trusted authority is the exception: it is set for the whole
// process.
class HttpsTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test's body from running, so a machine where the
    // certificates cannot be made reports that reason and not a row of TLS failures.
    void SetUp() override
    {
        const TestCertificates &certificates = TestCertificates::instance();
        ASSERT_TRUE(certificates.failure().isEmpty()) << certificates.failure().toStdString();
        // The tests' own authority, next to the system's, as a user's system would trust a
        // real server's.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The default configuration outlives the test, so later tests in the same process find the
        // authority already there; the check keeps it from being added again each time.
        if (!configuration.caCertificates().contains(certificates.certificate("ca"))) {
            configuration.addCaCertificate(certificates.certificate("ca"));
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        serve("good");
        HttpFetcher::Limits limits;
        // Both limits lie far below the 20 s that fetchNow waits, so a stalled fetch ends by its
        // own limit and reports a failure before the wait gives up.
        limits.connectMs = 2000;
        limits.totalMs = 5000;
        fetcher.setLimits(limits);
    }

    // Certificate and key are looked up under the same name, as a pair that does not belong
    // together could not complete a handshake.
    void serve(const QString &certificate)
    {
        const TestCertificates &certificates = TestCertificates::instance();
        server.useTls(certificates.certificate(certificate), certificates.key(certificate));
    }

    HttpRequest get(const QString &path)
    {
        HttpRequest request;
        request.url = server.url(path);
        return request;
    }

    static ScriptedHttpServer::Answer calendar()
    {
        return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                            kCalendar);
    }

    ScriptedHttpServer server;
    HttpFetcher fetcher;
};

// Answers only ann with her password; a 401 with the realm otherwise.
ScriptedHttpServer::Answer signInAnswer(const Request &request)
{
    // Basic sign-in is the word "Basic" and the base64 of name, colon and password. The space in
    // the password shows that it is encoded as it stands.
    if (request.header("Authorization") == "Basic " + QByteArray("ann:right password").toBase64())
        return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                            kCalendar);
    return ScriptedHttpServer::response(401, "Unauthorized",
                                        {{"WWW-Authenticate", "Basic realm=\"Family\""}});
}

TEST_F(HttpsTest, BasicSignInOverHttpsWorks)
{
    server.setHandler(signInAnswer);
    HttpRequest request = get("/cal.ics");
    request.userName = "ann";
    request.password = "right password";
    const HttpFetcher::Result result = fetchNow(fetcher, request);
    ASSERT_TRUE(result.ok()) << result.failure.reason.toStdString();
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.response->body, kCalendar);
}

TEST_F(HttpsTest, ARefusedSignInIsAskedOnceAndNamesServerAndRealm)
{
    server.setHandler(signInAnswer);
    HttpRequest request = get("/cal.ics");
    request.userName = "ann";
    request.password = "wrong password";
    const HttpFetcher::Result result = fetchNow(fetcher, request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::SignInRefused);
    const std::string reason = result.failure.reason.toStdString();
    EXPECT_TRUE(result.failure.reason.contains("sign-in refused")) << reason;
    EXPECT_TRUE(result.failure.reason.contains("127.0.0.1")) << reason;
    EXPECT_TRUE(result.failure.reason.contains("Family")) << reason;
    // The password sent is "wrong password", so a reason that quoted it would contain this word.
    EXPECT_FALSE(result.failure.reason.contains("password")) << reason;
    // The first try without, the one answer with the password, and no more.
    int withPassword = 0;
    for (const Request &sent : server.requests)
        withPassword += sent.header("Authorization").isEmpty() ? 0 : 1;
    EXPECT_EQ(withPassword, 1);
}

// A server that refuses every answer, on one kept connection or a new one each time: the
// password goes once, and the fetch fails as refused instead of asking until its time is up.
TEST_F(HttpsTest, AServerRefusingEveryTryCostsTwoRequests)
{
    // The two ways differ in where a second try would travel: on the same connection, or on a new
    // one that knows nothing of the first. The count of requests must be two in both.
    for (const bool closeEach : {false, true}) {
        SCOPED_TRACE(closeEach ? "a connection per answer" : "one kept connection");
        server.requests.clear();
        // The flag is captured by value, because the server keeps the handler after this round's
        // variable is gone.
        server.setHandler([closeEach](const Request &) {
            ScriptedHttpServer::Answer answer =
                ScriptedHttpServer::response(401, "Unauthorized",
                                             {{"WWW-Authenticate", "Basic realm=\"Family\""},
                                              {"Connection", closeEach ? "close" : "keep-alive"}});
            // The header only announces the close; this makes the server carry it out.
            answer.closeAfter = closeEach;
            return answer;
        });
        HttpRequest request = get("/cal.ics");
        request.userName = "ann";
        request.password = "right password";
        const HttpFetcher::Result result = fetchNow(fetcher, request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure.kind, HttpFailure::Kind::SignInRefused)
            << result.failure.reason.toStdString();
        EXPECT_EQ(result.failure.reason,
                  QStringLiteral("sign-in refused by 127.0.0.1 (realm \"Family\")"));
        // The first request goes without a sign-in and earns the 401 that names the realm; the
        // second carries the password. A third would mean that the refused password was tried
        // again.
        ASSERT_EQ(server.requests.size(), 2);
        EXPECT_TRUE(server.requests[0].header("Authorization").isEmpty());
        EXPECT_EQ(server.requests[1].header("Authorization"),
                  "Basic " + QByteArray("ann:right password").toBase64());
    }
}

// Two sources on one server: one account's sign-in never goes with another's requests, nor
// with those of a source that has none.
TEST_F(HttpsTest, ASignInStaysWithItsOwnAccount)
{
    server.setHandler(signInAnswer);
    HttpRequest ann = get("/cal.ics");
    ann.userName = "ann";
    ann.password = "right password";
    // Ann must have signed in successfully first: only then does the fetcher have an accepted
    // sign-in, and perhaps an open connection, that could leak into the requests that follow.
    ASSERT_TRUE(fetchNow(fetcher, ann).ok());
    // Ann's own requests rightly carry her sign-in, so the check at the end starts behind them.
    const qsizetype before = server.requests.size();

    HttpRequest bob = get("/cal.ics");
    bob.userName = "bob";
    bob.password = "his password";
    EXPECT_EQ(fetchNow(fetcher, bob).failure.kind, HttpFailure::Kind::SignInRefused);
    // Without a user name the server's 401 stands. Had ann's sign-in been reused, this would have
    // been a 200 and a calendar.
    EXPECT_EQ(fetchNow(fetcher, get("/cal.ics")).failure.kind, HttpFailure::Kind::SignInRefused);
    const QByteArray annsAnswer = "Basic " + QByteArray("ann:right password").toBase64();
    for (qsizetype i = before; i < server.requests.size(); ++i)
        EXPECT_NE(server.requests[i].header("Authorization"), annsAnswer) << "request " << i;
}

TEST_F(HttpsTest, ASignInWithoutAUserNameIsRefused)
{
    server.setHandler(signInAnswer);
    // A 401 comes back as a failure even when there was no sign-in to refuse, and still names the
    // realm, so the caller can tell what is being asked for.
    const HttpFetcher::Result result = fetchNow(fetcher, get("/cal.ics"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::SignInRefused);
    EXPECT_TRUE(result.failure.reason.contains("Family")) << result.failure.reason.toStdString();
}

TEST_F(HttpsTest, AnUntrustedCertificateFailsWithItsFingerprintUntilTrusted)
{
    const TestCertificates &certificates = TestCertificates::instance();
    // Replaces the "good" certificate from SetUp before the first connection is made.
    serve("untrusted");
    server.setHandler([](const Request &) { return calendar(); });
    HttpRequest request = get("/cal.ics");
    const HttpFetcher::Result refused = fetchNow(fetcher, request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure.kind, HttpFailure::Kind::Certificate);
    // The failure hands over the very value that trustedCertificate takes below, so a caller can
    // offer it for acceptance and try again.
    EXPECT_EQ(refused.failure.offeredCertificate, certificates.fingerprint("untrusted"));
    EXPECT_TRUE(refused.failure.reason.contains("127.0.0.1"))
        << refused.failure.reason.toStdString();
    // The handshake was broken off, so the server never saw a path or a header.
    EXPECT_TRUE(server.requests.isEmpty());

    // Another certificate's fingerprint opens nothing.
    request.trustedCertificate = certificates.fingerprint("selfsigned");
    EXPECT_EQ(fetchNow(fetcher, request).failure.kind, HttpFailure::Kind::Certificate);

    // The same request with the matching fingerprint now gets through, though the certificate's
    // issuer is as unknown as before. The trust travels with the request and is not a setting of
    // the fetcher.
    request.trustedCertificate = certificates.fingerprint("untrusted");
    const HttpFetcher::Result trusted = fetchNow(fetcher, request);
    ASSERT_TRUE(trusted.ok()) << trusted.failure.reason.toStdString();
    EXPECT_EQ(trusted.response->body, kCalendar);
}

TEST_F(HttpsTest, ARedirectFromHttpsToHttpIsRefused)
{
    // A second server without TLS, so its url() is a plain http address. It would answer with a
    // good calendar, which makes following the redirect the only thing that can go wrong.
    ScriptedHttpServer plain;
    plain.setHandler([](const Request &) { return calendar(); });
    const QByteArray target = plain.url("/cal.ics").toEncoded();
    server.setHandler([&](const Request &) {
        return ScriptedHttpServer::response(302, "Found", {{"Location", target}});
    });
    const HttpFetcher::Result result = fetchNow(fetcher, get("/cal.ics"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::Redirects);
    EXPECT_TRUE(result.failure.reason.contains("plain http"))
        << result.failure.reason.toStdString();
    // The refusal comes before the step is taken; a fetcher that complained only after asking
    // would leave a request here.
    EXPECT_TRUE(plain.requests.isEmpty());
}

TEST_F(HttpsTest, AServerThatNeverHandshakesTimesOutUnreached)
{
    // The TCP connection is accepted but TLS never completes, so the 2 s connect limit has to end
    // the fetch.
    server.neverHandshake();
    const HttpFetcher::Result result = fetchNow(fetcher, get("/cal.ics"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, HttpFailure::Kind::TimedOut);
    // The server counted a connection, yet the failure says not connected: an unfinished handshake
    // does not count as reaching the server.
    EXPECT_FALSE(result.failure.connected);
    EXPECT_EQ(server.connections, 1);
}

TEST_F(HttpsTest, WebcalIsReadOverHttps)
{
    server.setHandler([](const Request &) { return calendar(); });
    QTemporaryDir state;
    FakeClock clock;
    // Only the address is given; user name and password stay empty. The webcal scheme leaves the
    // choice of https or http to the subscription.
    Subscription subscription({server.url("/cal.ics", "webcal").toString(), {}, {}, {}}, fetcher,
                              state.path(), clock);
    int refreshes = 0;
    QObject::connect(&subscription, &RemoteCalendar::refreshed, [&] { ++refreshes; });
    // The refresh runs through the event loop, so the outcome may be read only after refreshed has
    // been counted.
    subscription.refresh(false);
    ASSERT_TRUE(testutil::waitUntil([&] { return refreshes == 1; }, 20000));
    EXPECT_EQ(subscription.state().kind, RemoteCalendar::State::Kind::Read)
        << subscription.state().failure.toStdString();
    EXPECT_EQ(subscription.snapshot().texts, QList<QByteArray>{kCalendar});
    EXPECT_EQ(server.requests.size(), 1);
    // One connection and one request: https was tried first and worked, so there was no plain
    // attempt beside it.
    EXPECT_EQ(server.connections, 1);
}

TEST_F(HttpsTest, ASubscriptionsCertificateFailureCarriesTheFingerprint)
{
    serve("selfsigned");
    server.setHandler([](const Request &) { return calendar(); });
    QTemporaryDir state;
    FakeClock clock;
    // Over webcal: a certificate failure is no reason to try plain http.
    Subscription subscription({server.url("/cal.ics", "webcal").toString(), {}, {}, {}}, fetcher,
                              state.path(), clock);
    int refreshes = 0;
    QObject::connect(&subscription, &RemoteCalendar::refreshed, [&] { ++refreshes; });
    subscription.refresh(false);
    ASSERT_TRUE(testutil::waitUntil([&] { return refreshes == 1; }, 20000));
    EXPECT_EQ(subscription.state().kind, RemoteCalendar::State::Kind::Failing);
    // The fingerprint from the fetcher's failure is passed on in the state, so whoever shows the
    // subscription can offer it without seeing the fetch itself.
    EXPECT_EQ(subscription.state().untrustedCertificate,
              TestCertificates::instance().fingerprint("selfsigned"));
    EXPECT_TRUE(server.requests.isEmpty());
    // A fallback to http would have opened a second connection.
    EXPECT_EQ(server.connections, 1);
}

} // namespace
