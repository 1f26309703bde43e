/*
 * Runs the CalDAV client against real Radicale and Xandikos servers, started afresh for each test.
 * The fixture creates one calendar collection, and the tests put objects into it or remove them
 * directly on the server, refresh a client, and compare its texts, state and number of exchanges.
 * The clients of one test share a state directory, so a second client picks up the cache the first
 * one left, as a restarted program would. Tests that need an unusual history edit that cache
 * between two clients. Sign-in and certificate failures are tested on Radicale alone.
 */
#include "platform/clock.h"
#include "remote/caldav_calendar.h"
#include "remote/caldav_discovery.h"
#include "remote/remote_cache.h"
#include "tests/remote/dav_servers.h"
#include "tests/support/test_util.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Generous: a Python server on a loaded two-core machine; each exchange has its own limits.
constexpr int kAnswerMs = 60000;

// The names end up in the test names, where gtest accepts only letters, digits and underscores.
const char *kindName(DavServer::Kind kind)
{
    return kind == DavServer::Kind::Radicale ? "Radicale" : "Xandikos";
}

// The Z is literal text and not a computed zone, so the time has to be converted to UTC first.
// 14:00 on 1 March 2026 at +02:00 becomes 20260301T120000Z.
QString stamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Builds an event of one hour with an alarm 15 minutes before its start. Without an rrule it
// happens once.
QByteArray event(const QString &uid, const QString &summary, const QDateTime &start,
                 const QString &rrule = QString())
{
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brindlecap//Tests//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                       "DTSTART:%2\r\nDTEND:%3\r\nSUMMARY:%4\r\n")
            .arg(uid, stamp(start), stamp(start.addSecs(3600)), summary);
    // The rule is a property of the event, so it has to go in before the VALARM block opens.
    if (!rrule.isEmpty())
        text += QStringLiteral("RRULE:") + rrule + QStringLiteral("\r\n");
    text += QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:%1\r\n"
                           "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                .arg(summary);
    return text.toUtf8();
}

// The task has a due time but neither a start nor an alarm of its own.
QByteArray task(const QString &uid, const QString &summary, const QDateTime &due)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Brindlecap//Tests//EN\r\n"
                          "BEGIN:VTODO\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nDUE:%2\r\n"
                          "SUMMARY:%3\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")
        .arg(uid, stamp(due), summary)
        .toUtf8();
}

// The UIDs in a snapshot, each with its text's summary.
QMap<QString, QString> summaries(const RemoteCalendar::Snapshot &snapshot)
{
    // The map is sorted by UID, so the lists the tests compare with its keys() must be in
    // alphabetical order. Two texts with the same UID would count as one.
    QMap<QString, QString> found;
    for (const QByteArray &text : snapshot.texts) {
        QString uid, summary;
        for (const QByteArray &line : text.split('\n')) {
            // Splitting at the line feed leaves the carriage return of a CRLF on the line;
            // trimming removes it, so either line ending works. The alarm in event() carries a
            // DESCRIPTION and no SUMMARY, so the summary found is the event's.
            const QByteArray l = line.trimmed();
            if (l.startsWith("UID:"))
                uid = QString::fromUtf8(l.mid(4));
            else if (l.startsWith("SUMMARY:"))
                summary = QString::fromUtf8(l.mid(8));
        }
        found.insert(uid, summary);
    }
    return found;
}

class CalDavServerTest : public ::testing::TestWithParam<DavServer::Kind>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets a null server.
        // TearDown still runs, and resetting an empty pointer does nothing.
        if (DavServer::program(GetParam()).isEmpty())
            GTEST_SKIP() << kindName(GetParam())
                         << " is not installed (Debian package radicale or xandikos; "
                            "scripts/install-deps.sh --test installs both)";
        server = std::make_unique<DavServer>(GetParam());
        const auto started = server->start();
        ASSERT_TRUE(started.ok()) << started.reason().toStdString();
        ASSERT_TRUE(state.isValid());
        // The account trusts the server's own certificate from the start. Tests of sign-in and
        // trust change a copy and leave this one as it is.
        account = {server->userName(), server->password(), server->certificateFingerprint()};
        // The slash at the end matters, as put() and the tests append the object's name directly.
        calendarPath = server->homePath() + QStringLiteral("work/");
        const auto made = server->makeCalendar(calendarPath, QStringLiteral("Work"));
        ASSERT_TRUE(made.ok()) << made.reason().toStdString();
    }

    // The server goes with the test, failed or not.
    void TearDown() override { server.reset(); }

    QUrl at(const QString &path) const
    {
        // setPath replaces the whole path of the root address, so path must be absolute on the
        // server, as homePath() and calendarPath are.
        QUrl url = server->root();
        url.setPath(path);
        return url;
    }

    void put(const QString &name, const QByteArray &text)
    {
        const auto done = server->put(calendarPath + name, text);
        ASSERT_TRUE(done.ok()) << done.reason().toStdString();
    }

    // Every call makes a new client on the same state directory. It starts from whatever the
    // previous one saved for this address and user.
    std::unique_ptr<CalDavCalendar> calendar(const CalDavAccount &who)
    {
        return std::make_unique<CalDavCalendar>(
            CalDavCalendar::Source{at(calendarPath).toString(), who}, fetcher, state.path(), clock);
    }
    std::unique_ptr<CalDavCalendar> calendar() { return calendar(account); }

    // True means that an answer came in time, not that the read succeeded: a refused sign-in or a
    // stopped server also ends with the signal. Callers therefore check state() afterwards.
    static bool refresh(CalDavCalendar &c)
    {
        bool refreshed = false;
        QObject::connect(&c, &RemoteCalendar::refreshed, [&refreshed] { refreshed = true; });
        c.refresh(false);
        const bool answered = testutil::waitUntil([&] { return refreshed; }, kAnswerMs);
        // Drops everything connected to this signal of c, since the lambda refers to a local that
        // ends with this call. The same client can then be refreshed again.
        QObject::disconnect(&c, &RemoteCalendar::refreshed, nullptr, nullptr);
        return answered;
    }

    CalDavDiscoveryResult discover(const QString &address, const CalDavAccount &who)
    {
        std::optional<CalDavDiscoveryResult> result;
        discoverCalDavCalendars(fetcher, address, who,
                                [&result](CalDavDiscoveryResult r) { result = std::move(r); });
        EXPECT_TRUE(testutil::waitUntil([&] { return result.has_value(); }, kAnswerMs));
        // After a timeout the failure is already recorded, and the caller gets a default result
        // instead of reading an empty optional.
        return result.value_or(CalDavDiscoveryResult{});
    }

    // Replaces what the cache keeps for the next refresh, as a server's history would.
    void editCache(const std::function<void(RemoteCache::Data &)> &edit)
    {
        // The key must be put together just as the client does it: address, line feed, user name.
        // A client reads its copy when it is constructed, so the edit belongs after the first
        // client is gone and before the next is made.
        RemoteCache cache(state.path(), at(calendarPath).toString() + u'\n' + account.userName);
        auto data = cache.read();
        ASSERT_TRUE(data.ok() && data.value().has_value()) << data.reason().toStdString();
        edit(*data.value());
        ASSERT_TRUE(cache.write(*data.value()).ok());
    }

    SystemClock clock;
    HttpFetcher fetcher;
    QTemporaryDir state;
    std::unique_ptr<DavServer> server;
    CalDavAccount account;
    QString calendarPath;
};

TEST_P(CalDavServerTest, DiscoversCalendarsWithEventsOrTasks)
{
    // Xandikos gives every calendar every component, whatever MKCALENDAR asked for.
    if (GetParam() == DavServer::Kind::Radicale) {
        // A calendar for journals alone has neither events nor tasks, so Diary must be missing
        // from the names found below.
        ASSERT_TRUE(server
                        ->makeCalendar(server->homePath() + QStringLiteral("diary/"),
                                       QStringLiteral("Diary"), {QStringLiteral("VJOURNAL")})
                        .ok());
    }
    ASSERT_TRUE(server
                    ->makeCalendar(server->homePath() + QStringLiteral("chores/"),
                                   QStringLiteral("Chores"), {QStringLiteral("VTODO")})
                    .ok());

    const auto fromServer = discover(server->root().toString(), account);
    ASSERT_TRUE(fromServer.calendars.ok()) << fromServer.calendars.reason().toStdString();
    QMap<QString, QUrl> byName;
    for (const auto &c : fromServer.calendars.value())
        byName.insert(c.displayName, c.url);
    // The keys come out sorted, so the order in which the server lists its collections does not
    // matter.
    EXPECT_EQ(byName.keys(), (QStringList{QStringLiteral("Chores"), QStringLiteral("Work")}));
    EXPECT_EQ(byName.value(QStringLiteral("Work")), at(calendarPath));

    // A collection's own address is that one collection.
    const auto fromCollection = discover(at(calendarPath).toString(), account);
    ASSERT_TRUE(fromCollection.calendars.ok()) << fromCollection.calendars.reason().toStdString();
    ASSERT_EQ(fromCollection.calendars->size(), 1);
    EXPECT_EQ(fromCollection.calendars->front().displayName, QStringLiteral("Work"));
}

TEST_P(CalDavServerTest, ReadsThenFollowsChangesThroughTheSyncToken)
{
    // The client runs on the system clock here, so the dates are set relative to now; fixed ones
    // would drift out of the range it asks for.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    put(QStringLiteral("soon.ics"),
        event(QStringLiteral("soon"), QStringLiteral("Soon"), now.addDays(1)));
    put(QStringLiteral("far.ics"),
        event(QStringLiteral("far"), QStringLiteral("Far"), now.addDays(400)));
    put(QStringLiteral("old.ics"),
        event(QStringLiteral("old"), QStringLiteral("Old"), now.addDays(-700)));
    // Starts as long ago as old.ics but still recurs, so it must be read where the single event is
    // left out.
    put(QStringLiteral("weekly.ics"), event(QStringLiteral("weekly"), QStringLiteral("Weekly"),
                                            now.addDays(-700), QStringLiteral("FREQ=WEEKLY")));
    put(QStringLiteral("task.ics"),
        task(QStringLiteral("task"), QStringLiteral("Task"), now.addDays(2)));

    auto c = calendar();
    EXPECT_EQ(c->state().kind, RemoteCalendar::State::Kind::NeverRead);
    ASSERT_TRUE(refresh(*c));
    ASSERT_EQ(c->state().kind, RemoteCalendar::State::Kind::Read)
        << c->state().failure.toStdString();
    // A single event long past has no alarm to give and is not asked for.
    EXPECT_EQ(summaries(c->snapshot()).keys(),
              (QStringList{QStringLiteral("far"), QStringLiteral("soon"), QStringLiteral("task"),
                           QStringLiteral("weekly")}));
    // Kept as a reference value: the test needs to know only whether the generation stays or
    // grows.
    const qint64 first = c->snapshot().generation;

    // Nothing changed: one question, no new generation.
    ASSERT_TRUE(refresh(*c));
    EXPECT_EQ(c->exchangesOfLastRefresh(), 1);
    EXPECT_EQ(c->snapshot().generation, first);

    put(QStringLiteral("soon.ics"),
        event(QStringLiteral("soon"), QStringLiteral("Moved"), now.addDays(1)));
    ASSERT_TRUE(server->remove(calendarPath + QStringLiteral("far.ics")).ok());
    ASSERT_TRUE(refresh(*c));
    ASSERT_EQ(c->state().kind, RemoteCalendar::State::Kind::Read)
        << c->state().failure.toStdString();
    const auto after = summaries(c->snapshot());
    EXPECT_EQ(after.value(QStringLiteral("soon")), QStringLiteral("Moved"));
    EXPECT_FALSE(after.contains(QStringLiteral("far")));
    // Four texts less the removed far leaves soon, task and weekly. The two that did not change
    // come from the earlier read.
    EXPECT_EQ(after.size(), 3);
    EXPECT_GT(c->snapshot().generation, first);
    // The collection, its changes since the token, the changed object.
    EXPECT_EQ(c->exchangesOfLastRefresh(), 3);

    // Another run of the program starts from the copy on disk.
    const auto kept = c->snapshot();
    // kept is a copy of its own, so it can still be compared once the first client is destroyed.
    c.reset();
    auto again = calendar();
    // The state is Read before any refresh, as the saved copy is loaded on construction.
    EXPECT_EQ(again->state().kind, RemoteCalendar::State::Kind::Read);
    EXPECT_EQ(again->snapshot().texts, kept.texts);
    EXPECT_EQ(again->snapshot().generation, kept.generation);
    ASSERT_TRUE(refresh(*again));
    EXPECT_EQ(again->exchangesOfLastRefresh(), 1);

    // The server gone: the last good texts stay, and the state says why.
    server->stop();
    // The refresh still finishes with its signal, now carrying a failure, so the helper returns
    // true.
    ASSERT_TRUE(refresh(*again));
    EXPECT_EQ(again->state().kind, RemoteCalendar::State::Kind::Failing);
    EXPECT_TRUE(again->state().failure.contains(again->name()))
        << again->state().failure.toStdString();
    EXPECT_EQ(again->snapshot().texts, kept.texts);
}

TEST_P(CalDavServerTest, FollowsChangesThroughEtagsWithoutAToken)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    put(QStringLiteral("a.ics"), event(QStringLiteral("a"), QStringLiteral("A"), now.addDays(1)));
    put(QStringLiteral("b.ics"), event(QStringLiteral("b"), QStringLiteral("B"), now.addDays(2)));
    put(QStringLiteral("c.ics"), event(QStringLiteral("c"), QStringLiteral("C"), now.addDays(3)));
    {
        // The inner scope ends this client before its cache is edited; it is there to fill the
        // cache with the three texts and their ETags.
        auto c = calendar();
        ASSERT_TRUE(refresh(*c));
        ASSERT_EQ(summaries(c->snapshot()).size(), 3) << c->state().failure.toStdString();
    }
    // As a server without sync tokens leaves it: only the ETags to go by.
    editCache([](RemoteCache::Data &d) { d.values.remove("sync-token"); });
    put(QStringLiteral("a.ics"), event(QStringLiteral("a"), QStringLiteral("A2"), now.addDays(1)));
    // No server message announces this removal to the client: b is noticed only because it is
    // missing from the list of ETags. The list shows a with a new ETag, and c with the old one is
    // not fetched again.
    ASSERT_TRUE(server->remove(calendarPath + QStringLiteral("b.ics")).ok());

    auto c = calendar();
    ASSERT_TRUE(refresh(*c));
    ASSERT_EQ(c->state().kind, RemoteCalendar::State::Kind::Read)
        << c->state().failure.toStdString();
    EXPECT_EQ(summaries(c->snapshot()),
              (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("A2")},
                                      {QStringLiteral("c"), QStringLiteral("C")}}));
    // The collection, its members' ETags, the changed one.
    EXPECT_EQ(c->exchangesOfLastRefresh(), 3);
}

TEST_P(CalDavServerTest, RefusedSyncTokenLeadsToAFullRead)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    put(QStringLiteral("a.ics"), event(QStringLiteral("a"), QStringLiteral("A"), now.addDays(1)));
    {
        auto c = calendar();
        ASSERT_TRUE(refresh(*c));
        ASSERT_EQ(c->snapshot().texts.size(), 1) << c->state().failure.toStdString();
    }
    // A token from a history the server no longer has.
    const QByteArray unknown = GetParam() == DavServer::Kind::Radicale
                                   ? QByteArray("http://radicale.org/ns/sync/0123456789abcdef")
                                   : QByteArray(40, 'f');
    // Only the token changes. The text of a and its ETag stay in the cache, so it is the server's
    // refusal that brings about the full read.
    editCache([&](RemoteCache::Data &d) { d.values.insert("sync-token", unknown); });
    // Added after the first read, so b can appear only if the refresh really went back to the
    // server.
    put(QStringLiteral("b.ics"), event(QStringLiteral("b"), QStringLiteral("B"), now.addDays(2)));

    auto c = calendar();
    ASSERT_TRUE(refresh(*c));
    ASSERT_EQ(c->state().kind, RemoteCalendar::State::Kind::Read)
        << c->state().failure.toStdString();
    EXPECT_EQ(summaries(c->snapshot()).keys(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The collection, the refused sync, then the queries of a first read.
    EXPECT_EQ(c->exchangesOfLastRefresh(), 5);
}

INSTANTIATE_TEST_SUITE_P(Servers, CalDavServerTest,
                         ::testing::Values(DavServer::Kind::Radicale, DavServer::Kind::Xandikos),
                         [](const auto &test) { return std::string(kindName(test.param)); });

// Sign-in and certificates: Radicale, over TLS with a password.
class CalDavSignInTest : public CalDavServerTest
{};

TEST_P(CalDavSignInTest, WrongPasswordIsRefused)
{
    // A copy, so the fixture's account keeps the right password.
    CalDavAccount wrong = account;
    wrong.password = QStringLiteral("not the password");
    auto c = calendar(wrong);
    ASSERT_TRUE(refresh(*c));
    EXPECT_EQ(c->state().kind, RemoteCalendar::State::Kind::Failing);
    EXPECT_TRUE(c->state().failure.contains(QStringLiteral("sign-in refused")))
        << c->state().failure.toStdString();
    // The message is meant to be shown, so it must not carry the password that was tried.
    EXPECT_FALSE(c->state().failure.contains(wrong.password));

    const auto found = discover(server->root().toString(), wrong);
    ASSERT_FALSE(found.calendars.ok());
    EXPECT_TRUE(found.calendars.reason().contains(QStringLiteral("sign-in refused")))
        << found.calendars.reason().toStdString();
}

TEST_P(CalDavSignInTest, UntrustedCertificateIsOfferedForTrust)
{
    // Both accounts must end alike: no text is read, and the state and the discovery result each
    // carry the fingerprint the server really has, for the user to accept.
    for (const QString &trusted : {QString(), QString(64, u'0')}) {
        CalDavAccount untrusting = account;
        untrusting.trustedCertificate = trusted;
        auto c = calendar(untrusting);
        ASSERT_TRUE(refresh(*c));
        EXPECT_EQ(c->state().kind, RemoteCalendar::State::Kind::Failing);
        EXPECT_EQ(c->state().untrustedCertificate, server->certificateFingerprint());
        EXPECT_TRUE(c->snapshot().texts.isEmpty());

        const auto found = discover(server->root().toString(), untrusting);
        ASSERT_FALSE(found.calendars.ok());
        EXPECT_EQ(found.untrustedCertificate, server->certificateFingerprint());
    }
    // Trusting what was offered is enough.
    auto c = calendar();
    ASSERT_TRUE(refresh(*c));
    EXPECT_EQ(c->state().kind, RemoteCalendar::State::Kind::Read)
        << c->state().failure.toStdString();
}

// A derived fixture is a suite of its own and needs its own parameters. The tests of
// CalDavServerTest are not run again through it.
INSTANTIATE_TEST_SUITE_P(Radicale, CalDavSignInTest, ::testing::Values(DavServer::Kind::Radicale),
                         [](const auto &test) { return std::string(kindName(test.param)); });

} // namespace
