/*
 * Checks calendar settings against live servers on the local machine, both subscribing to a single
 * calendar address and finding then reading the calendars of a CalDAV server. The fixture wires a
 * real clock, alarm clock, calendar sources and checks to a fake keyring and fake alert windows,
 * and its two helpers turn the asynchronous answers into values a test can compare. Each test
 * first meets an untrusted certificate, takes the fingerprint offered, puts it in the next request
 * as trusted, and then varies the password. Passwords come from the shared fake keyring unless the
 * call brings its own.
 */
#include "app/alarm_clock.h"
#include "app/calendar_checks.h"
#include "app/calendar_sources.h"
#include "platform/clock.h"
#include "tests/support/calendar_check_answer.h"
#include "tests/support/calendar_setting.h"
#include "tests/support/dav_servers.h"
#include "tests/support/fakes/fake_alert_opener.h"
#include "tests/support/fakes/fake_secret_store.h"
#include "tests/support/recording_log.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Generous: a Python server on a loaded two-core machine.
constexpr int kAnswerMs = 60000;

// One event a day from now with one display alarm, floating.
QByteArray event(const QString &uid, int days = 1)
{
    // Local time without a zone suffix is what makes the event floating. The day's lead keeps the
    // alarm ahead of the real clock: run at 10:00 on the 5th, the event starts at 10:00 on the 6th
    // and its alarm is due at 09:45.
    const QString start =
        QDateTime::currentDateTime().addDays(days).toString(u"yyyyMMdd'T'HHmmss"_s);
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brindlecap//Tests//EN\r\n"
                          "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%1\r\n"
                          "DTSTART:%2\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:%1\r\n"
                          "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .arg(uid, start)
        .toUtf8();
}

class CalendarChecksServersTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so missing certificates show up with
    // their own reason instead of as failed connections.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::instance().failure().isEmpty())
            << TestCertificates::instance().failure().toStdString();
    }
    // No value for the password means nothing was typed, which differs in type from an empty
    // string though a case below expects the same answer for both.
    CheckAnswer check(const CalendarSetting &setting, const std::optional<QString> &password = {})
    {
        return checkCalendar(checks, setting, password, kAnswerMs);
    }
    // Waits for the callback and returns its two parts: the calendars found or the reason for
    // failing, and the fingerprint of a certificate offered for trust, empty when there is none to
    // offer. With no answer in time the test is marked failed, and a failure reading "(no answer)"
    // comes back so the caller's own checks can still run.
    std::pair<Outcome<QList<DiscoveredCalendar>>, QString> discover(const QString &server,
                                                                    const QString &user,
                                                                    const QString &password,
                                                                    const QString &trusted)
    {
        std::optional<std::pair<Outcome<QList<DiscoveredCalendar>>, QString>> answer;
        checks.discover(
            server, user, password, trusted,
            [&answer](const Outcome<QList<DiscoveredCalendar>> &found, const QString &certificate) {
                answer.emplace(found, certificate);
            });
        EXPECT_TRUE(testutil::waitUntil([&] { return answer.has_value(); }, kAnswerMs));
        return answer.value_or(
            std::pair{Outcome<QList<DiscoveredCalendar>>::failure(u"(no answer)"_s), QString()});
    }

    // The order of these members matters: each is built from ones declared above it and is
    // destroyed before them, so the checks go first and the clock last.
    SystemClock clock;
    FakeAlertOpener alerts;
    // The mail function drops its request and never reports a delivery. That suffices here because
    // the events carry display alarms without addresses.
    AlarmClock alarmClock{
        clock, [](const AlarmEntry &, const QString &, std::function<void(MailDelivery)>) {},
        alerts, [] {}};
    RecordingLog log;
    FakeSecretStore secrets;
    CalendarSources sources{clock, alarmClock, log, secrets, {}};
    CalendarChecks checks{clock, secrets, sources};
};

// A subscription with a sign-in on a server whose certificate is its own: the certificate is
// offered, and once trusted the password is the one typed, else the keyring's.
TEST_F(CalendarChecksServersTest, ASignInAndACertificateOfTheServersOwn)
{
    const TestCertificates &certificates = TestCertificates::instance();
    ScriptedHttpServer server;
    server.useTls(certificates.certificate(u"selfsigned"_s), certificates.key(u"selfsigned"_s));
    ASSERT_TRUE(server.isListening());
    const QByteArray right = "Basic " + QByteArray("alice:right").toBase64();
    // A missing or wrong sign-in gets a 401 whose realm, Team, must reappear in the refusal the
    // user reads.
    server.setHandler([right](const ScriptedHttpServer::Request &request) {
        if (request.header("Authorization") != right)
            return ScriptedHttpServer::response(401, "Unauthorized",
                                                {{"WWW-Authenticate", "Basic realm=\"Team\""}});
        return ScriptedHttpServer::response(200, "OK", {{"Content-Type", "text/calendar"}},
                                            event(u"a"_s));
    });
    const QString fingerprint = certificates.fingerprint(u"selfsigned"_s);
    CalendarSetting team =
        calendarSetting(server.url(u"/team.ics"_s, u"https"_s).toString(), u"alice"_s);
    // The keyring entry is named by user and host, without the server's port.
    secrets.passwords.insert(u"calendar:alice@127.0.0.1"_s, u"right"_s);

    const CheckAnswer offered = check(team);
    EXPECT_TRUE(offered.summary.startsWith(u"the certificate of 127.0.0.1 is not trusted"_s))
        << offered.summary.toStdString();
    EXPECT_EQ(offered.certificate, fingerprint);
    // The connection stops at the certificate, before any HTTP request, so neither the path nor
    // the sign-in has reached the server.
    EXPECT_TRUE(server.requests.isEmpty()) << "nothing is sent to a server not trusted";

    team.trustedCertificate = fingerprint;
    // No fingerprint accompanies a refused sign-in, since the certificate is already trusted by
    // then.
    const CheckAnswer refused{u"sign-in refused by 127.0.0.1 (realm \"Team\")"_s, QString()};
    struct Case
    {
        const char *name;
        std::optional<QString> password;
        QString keyringFailure;
        CheckAnswer answer;
    };
    // The keyring holds the right password throughout, so the wrong one being refused proves that
    // the typed one wins. The right one typed succeeds even with the keyring failing, which shows
    // the keyring isn't needed then.
    const QList<Case> cases = {
        {"the keyring's password", std::nullopt, {}, {u"read, 1 alarm"_s, {}}},
        {"nothing typed is none", QString(), {}, {u"read, 1 alarm"_s, {}}},
        {"the password typed comes first", u"wrong"_s, {}, refused},
        {"the right one typed", u"right"_s, u"no keyring"_s, {u"read, 1 alarm"_s, {}}},
        {"the keyring fails",
         std::nullopt,
         u"no keyring"_s,
         {u"its password could not be read from the keyring: no keyring"_s, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, empty included, so that one row's keyring failure does not carry over
        // to the next.
        secrets.failReason = c.keyringFailure;
        EXPECT_EQ(check(team, c.password), c.answer);
    }
    for (const ScriptedHttpServer::Request &request : server.requests)
        EXPECT_TRUE(request.target == "/team.ics");
}

// Against a real Radicale, over TLS with a certificate no system trusts and a sign-in.
TEST_F(CalendarChecksServersTest, ACalDavServersCalendarsAreFoundAndRead)
{
    if (DavServer::program(DavServer::Kind::Radicale).isEmpty())
        GTEST_SKIP() << "Radicale is not installed (Debian package radicale)";
    DavServer server(DavServer::Kind::Radicale);
    const auto started = server.start();
    ASSERT_TRUE(started.ok()) << started.reason().toStdString();
    const QString home = server.homePath();
    ASSERT_TRUE(server.makeCalendar(home + u"work/"_s, u"Work"_s).ok());
    ASSERT_TRUE(server.makeCalendar(home + u"family/"_s, u"Family"_s).ok());
    ASSERT_TRUE(server.put(home + u"work/a.ics"_s, event(u"a"_s)).ok());
    // Two events in Work and one in Family give the three alarms expected further down.
    ASSERT_TRUE(server.put(home + u"work/b.ics"_s, event(u"b"_s, 2)).ok());
    ASSERT_TRUE(server.put(home + u"family/c.ics"_s, event(u"c"_s)).ok());
    const QString root = server.root().toString();
    const QString fingerprint = server.certificateFingerprint();
    // Discovered calendars are compared by full address, so a server path is put on the root's
    // scheme, host and port.
    auto at = [&server](const QString &path) {
        QUrl url = server.root();
        url.setPath(path);
        return url.toString();
    };

    // Offered first, then trusted.
    const auto untrusted = discover(root, server.userName(), server.password(), QString());
    ASSERT_FALSE(untrusted.first.ok());
    EXPECT_TRUE(untrusted.first.reason().contains(u"not trusted"_s))
        << untrusted.first.reason().toStdString();
    EXPECT_EQ(untrusted.second, fingerprint);
    const auto found = discover(root, server.userName(), server.password(), fingerprint);
    ASSERT_TRUE(found.first.ok()) << found.first.reason().toStdString();
    EXPECT_TRUE(found.second.isEmpty());
    // Sorted by name so that the comparison does not depend on the order in which the server lists
    // its calendars.
    QList<DiscoveredCalendar> sorted = found.first.value();
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.displayName < b.displayName; });
    EXPECT_EQ(sorted, (QList<DiscoveredCalendar>{{at(home + u"family/"_s), u"Family"_s},
                                                 {at(home + u"work/"_s), u"Work"_s}}));
    // The fingerprint is the trusted one, so the failure can only be put down to the password.
    const auto refusedFind = discover(root, server.userName(), u"wrong"_s, fingerprint);
    ASSERT_FALSE(refusedFind.first.ok());
    EXPECT_TRUE(refusedFind.first.reason().contains(u"sign-in refused"_s))
        << refusedFind.first.reason().toStdString();

    CalendarSetting chosen = calendarSetting(root, server.userName());
    chosen.collections = {at(home + u"work/"_s), at(home + u"family/"_s)};
    // The right password is kept from here on; the wrong one typed below must still be refused.
    secrets.passwords.insert(u"calendar:"_s + server.userName() + u"@127.0.0.1"_s,
                             server.password());
    const CheckAnswer offered = check(chosen);
    EXPECT_TRUE(offered.summary.startsWith(u"the certificate of 127.0.0.1 is not trusted"_s))
        << offered.summary.toStdString();
    EXPECT_EQ(offered.certificate, fingerprint);
    chosen.trustedCertificate = fingerprint;
    EXPECT_EQ(check(chosen), (CheckAnswer{u"read 2 calendars, 3 alarms"_s, {}}));
    // Twenty characters reach just into the host, "sign-in refused by 1", leaving out the realm,
    // whose wording is the server's.
    EXPECT_EQ(check(chosen, u"wrong"_s).summary.left(20), u"sign-in refused by 1"_s);
    // This calendar was never created. One failing collection must not cost the others: the two
    // that exist still yield their three alarms, and the summary names the missing address with
    // its reason.
    chosen.collections.append(at(home + u"gone/"_s));
    EXPECT_EQ(check(chosen),
              (CheckAnswer{u"read 2 of 3 calendars, 3 alarms; failing: "_s + at(home + u"gone/"_s)
                               + u": the calendar is not on the server (404)"_s,
                           {}}));
}

} // namespace
