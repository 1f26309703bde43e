/*
 * Runs the desktop notifier against a notification service mocked by python3-dbusmock on a D-Bus
 * session bus of the test's own. NotificationService starts and stops the mock, reads back the
 * calls it recorded and makes it send signals as if the user had acted. The fixture checks the bus
 * first and collects the handler's answers in responses, which the tests compare as a whole.
 * Blocking calls leave incoming messages queued, so a test that needs the notifier to have seen
 * something runs processEvents() after them.
 */
#include "platform/xdg/desktop_notifier.h"
#include "tests/support/dbus_mock.h"
#include "tests/support/test_util.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// The summary and the mail result hold <, > and &, so text that is escaped in the wrong place, or
// not at all, shows.
const QString kSummary = QStringLiteral("Dentist <Dr. Ames & Son>");
const QString kEventTime = QStringLiteral("Tue 10:00");
const QString kMailResult = QStringLiteral("Mailed <ann@example.org> & <bob@example.org>");

using Token = NotificationSink::Token;
using Responses = std::vector<std::pair<Token, NotificationResponse>>;

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// A notification service as desktops run it, from Debian's python3-dbusmock, on the test's own
// session bus. It records each call made to it.
class NotificationService
{
public:
    // The service must not outlive its test: SetUp() of the next one fails if the name is still
    // taken on the bus.
    ~NotificationService() { stop(); }

    // capabilities: what GetCapabilities answers, separated by spaces.
    void start(const QString &capabilities)
    {
        testutil::startDbusMock(m_process,
                                {QStringLiteral("--template"),
                                 QStringLiteral("notification_daemon"), QStringLiteral("-p"),
                                 QStringLiteral(R"({"capabilities": "%1"})").arg(capabilities)},
                                kService);
    }

    // May be called twice: one test stops the service itself, and the destructor then finds it not
    // running. The mock gets 5000 ms to end on request before it is killed, and the last wait is
    // for a process that had to be killed.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The arguments of each call of method so far.
    QList<QVariantList> calls(const QString &method) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kMockInterface,
                                                           QStringLiteral("GetMethodCalls"));
        call << method;
        const QDBusMessage reply = bus().call(call);
        QList<QVariantList> out;
        // A failed call gives the same empty list as no calls at all, so a waiting test runs into
        // its limit instead of stopping here.
        if (reply.type() != QDBusMessage::ReplyMessage)
            return out;
        // The reply is an array of structures, each a time stamp and the arguments of one call. A
        // QDBusArgument is read strictly in order, so the stamp has to be taken out although
        // nothing uses it.
        const QDBusArgument log = reply.arguments().value(0).value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 stamp = 0;
            QVariantList args;
            log.beginStructure();
            log >> stamp >> args;
            log.endStructure();
            out.append(args);
        }
        log.endArray();
        return out;
    }

    // Counts the calls since the service started, those of the other program included, so count is
    // a running total and not the number of new calls.
    bool waitForCalls(const QString &method, qsizetype count) const
    {
        return testutil::waitUntil([&] { return calls(method).size() >= count; }, 10000);
    }

    // Sends a signal of the service as if the user had acted. When this returns, the
    // notifier's own calls answered before it and the signal itself have been delivered.
    void emitSignal(const QString &name, const QString &signature, const QVariantList &args) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kMockInterface,
                                                           QStringLiteral("EmitSignal"));
        call << QString() << name << signature << args;
        const QDBusMessage reply = bus().call(call);
        // A fatal failure leaves only this function; the test that called it goes on to its own
        // checks.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The bus keeps a connection's messages in order: the signal came before this reply,
        // and the notifier gets it with the next round of posted events.
        QCoreApplication::processEvents();
    }

    // A notification of another program on the same desktop; returns its id.
    uint notifyAsAnotherProgram() const
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The arguments in the order Notify takes them: name, replaced id, icon, summary, body,
        // actions, hints and time limit. The action key is "snooze" as in ours, so only the id can
        // tell signals about the two apart.
        call << QStringLiteral("Other") << uint(0) << QString() << QStringLiteral("Other's")
             << QString() << QStringList{QStringLiteral("snooze"), QStringLiteral("Snooze")}
             << QVariantMap() << -1;
        return bus().call(call).arguments().value(0).toUInt();
    }

private:
    QProcess m_process;
};

class DesktopNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus().isConnected())
            GTEST_SKIP() << "no session bus: run through on_private_session_bus.sh";
        // A connected bus may be the user's own, where these notifications would appear on the
        // screen. The variable says that the bus was made for the test.
        if (qEnvironmentVariableIsEmpty("BRINDLECAP_TEST_PRIVATE_BUS"))
            GTEST_SKIP() << "this is the desktop's bus: run through on_private_session_bus.sh";
        // Given a bus of its own, the test has what it needs or fails: a skip would hide it.
        QProcess probe;
        // Importing the module first turns a missing package into a clear message instead of a
        // service that never appears.
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
        ASSERT_TRUE(probe.waitForFinished(10000) && probe.exitCode() == 0)
            << "no dbusmock for " << kPython.toStdString() << " (Debian package python3-dbusmock)";
        ASSERT_FALSE(bus().interface()->isServiceRegistered(kService).value())
            << "the test's own bus has a notification service already";
    }

    // The handler keeps a pointer to the fixture. The notifiers are locals of the test bodies, so
    // they are gone before it is.
    NotificationSink::ResponseHandler recorder()
    {
        return [this](Token token, NotificationResponse response) {
            responses.emplace_back(token, response);
        };
    }

    Token show(DesktopNotifier &notifier)
    {
        return notifier.show(kSummary, kEventTime, kMailResult, recorder());
    }

    NotificationService service;
    Responses responses;
};

// What is sent follows what the service says it can show.
struct CapabilitiesCase
{
    const char *name;
    const char *capabilities;
    // Key and label in turn, as Notify takes them; empty when the service does not list actions.
    QStringList actions;
    QString body;
};

// Without this GoogleTest would print the parameter as raw bytes. It is found through the
// namespace of its argument, so it has to stay in the same one as the type.
void PrintTo(const CapabilitiesCase &c, std::ostream *os) { *os << c.name; }

const QStringList kBothActions = {QStringLiteral("snooze"), QStringLiteral("Snooze"),
                                  QStringLiteral("dismiss"), QStringLiteral("Dismiss")};
const QString kEscapedBody =
    QStringLiteral("Tue 10:00\nMailed &lt;ann@example.org&gt; &amp; &lt;bob@example.org&gt;");
const QString kPlainBody = kEventTime + u'\n' + kMailResult;

class DesktopNotifierCapabilitiesTest : public DesktopNotifierTest,
                                        public ::testing::WithParamInterface<CapabilitiesCase>
{};

TEST_P(DesktopNotifierCapabilitiesTest, SendsTheTextAndTheActionsTheServiceCanShow)
{
    const CapabilitiesCase &c = GetParam();
    service.start(QString::fromLatin1(c.capabilities));
    DesktopNotifier notifier;
    // A token comes back at once, before the service has said what it can show; 0 would mean that
    // the notification was refused.
    EXPECT_NE(show(notifier), Token(0));
    ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), 1));

    const QVariantList args = service.calls(QStringLiteral("Notify")).value(0);
    // Fatal, because the lines below index up to 7. The icon at 2 and the hints at 6 are not
    // compared.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Brindlecap"));
    EXPECT_EQ(args[1].toUInt(), 0u) << "replaces no other notification";
    EXPECT_EQ(args[3].toString(), kSummary) << "the summary is plain text everywhere";
    EXPECT_EQ(args[4].toString(), c.body);
    EXPECT_EQ(args[5].toStringList(), c.actions);
    EXPECT_EQ(args[7].toInt(), 0) << "stays until answered";
    EXPECT_TRUE(notifier.isAvailable());
}

INSTANTIATE_TEST_SUITE_P(
    Services, DesktopNotifierCapabilitiesTest,
    ::testing::Values(
        CapabilitiesCase{"ActionsAndMarkup", "body body-markup actions", kBothActions,
                         kEscapedBody},
        CapabilitiesCase{"MarkupWithoutActions", "body body-markup", {}, kEscapedBody},
        CapabilitiesCase{"ActionsWithoutMarkup", "body actions", kBothActions, kPlainBody}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// What the user does with a notification, as the service reports it. Every case is followed by
// the service closing our notification, so that exactly one response must come of each.
struct ResponseCase
{
    const char *name;
    const char *signal;
    const char *signature;
    bool aboutOurs; // or about another program's notification
    // Its type must fit the second letter of signature: text for "us", an unsigned number for
    // "uu".
    QVariant detail;
    NotificationResponse response;
};

void PrintTo(const ResponseCase &c, std::ostream *os) { *os << c.name; }

class DesktopNotifierResponseTest : public DesktopNotifierTest,
                                    public ::testing::WithParamInterface<ResponseCase>
{};

TEST_P(DesktopNotifierResponseTest, TellsWhatTheUserDidOnceAndOnlyForItsOwn)
{
    const ResponseCase &c = GetParam();
    service.start(QStringLiteral("body actions"));
    // Sent first, so that both ids are known: on a fresh service this one gets 1 and ours then
    // gets 2.
    const uint others = service.notifyAsAnotherProgram();
    // The service numbers its notifications in turn.
    const uint ours = others + 1;

    DesktopNotifier notifier;
    const Token token = show(notifier);
    ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), 2));

    service.emitSignal(QString::fromLatin1(c.signal), QString::fromLatin1(c.signature),
                       {QVariant::fromValue(c.aboutOurs ? ours : others), c.detail});
    // The closing that follows each case. After "snooze" it must add nothing, since the response
    // has been given. After "default", an action that was not offered, it is what brings the
    // single Closed.
    service.emitSignal(QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                       {QVariant::fromValue(ours), QVariant::fromValue(2u)});
    EXPECT_EQ(responses, (Responses{{token, c.response}}));
}

INSTANTIATE_TEST_SUITE_P(
    Responses, DesktopNotifierResponseTest,
    ::testing::Values(ResponseCase{"Snooze", "ActionInvoked", "us", true, QStringLiteral("snooze"),
                                   NotificationResponse::Snooze},
                      ResponseCase{"Dismiss", "ActionInvoked", "us", true,
                                   QStringLiteral("dismiss"), NotificationResponse::Dismiss},
                      ResponseCase{"ClosedByTheUser", "NotificationClosed", "uu", true,
                                   QVariant::fromValue(2u), NotificationResponse::Closed},
                      ResponseCase{"ActionNotOffered", "ActionInvoked", "us", true,
                                   QStringLiteral("default"), NotificationResponse::Closed},
                      ResponseCase{"AnotherProgramsSnooze", "ActionInvoked", "us", false,
                                   QStringLiteral("snooze"), NotificationResponse::Closed},
                      ResponseCase{"AnotherProgramsClosed", "NotificationClosed", "uu", false,
                                   QVariant::fromValue(1u), NotificationResponse::Closed}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// close() at each stage of a notification's way to the service.
enum class CloseStage
{
    // The service has not yet told its capabilities, so nothing has been sent.
    BeforeTheServiceAnswered,
    // Notify is on its way, but its answer, which holds the id, has not been handled yet.
    WhileItIsSent,
    AfterItIsShown
};

// The names become part of the tests' names, where GoogleTest takes only letters, digits and
// underscores and no duplicates. The last stage leaves the switch by break, so the function ends
// in a return without needing a default.
const char *stageName(CloseStage stage)
{
    switch (stage) {
    case CloseStage::BeforeTheServiceAnswered:
        return "BeforeTheServiceAnswered";
    case CloseStage::WhileItIsSent:
        return "WhileItIsSent";
    case CloseStage::AfterItIsShown:
        break;
    }
    return "AfterItIsShown";
}

void PrintTo(CloseStage stage, std::ostream *os) { *os << stageName(stage); }

class DesktopNotifierCloseTest : public DesktopNotifierTest,
                                 public ::testing::WithParamInterface<CloseStage>
{};

TEST_P(DesktopNotifierCloseTest, TakesItOffTheDesktopAndCallsNoHandler)
{
    service.start(QStringLiteral("body actions"));
    DesktopNotifier notifier;
    // The total of Notify calls to wait for, as the service's record keeps growing: 1 after the
    // first notification, 2 once ours is shown.
    qsizetype notifies = 0;
    if (GetParam() != CloseStage::BeforeTheServiceAnswered) {
        // One shown first, so that the service's capabilities are known.
        notifier.show(QStringLiteral("first"), {}, {}, {});
        ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), ++notifies));
        // Hands the notifier the service's answers so far, among them the id of this notification.
        QCoreApplication::processEvents();
    }
    const Token token = show(notifier);
    if (GetParam() == CloseStage::AfterItIsShown) {
        ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), ++notifies));
        QCoreApplication::processEvents();
    }
    // The same call meets three states: still held back, sent with no id known, and shown under a
    // known id. In the second the notifier can ask for the closing only after the id has come.
    notifier.close(token);

    if (GetParam() == CloseStage::BeforeTheServiceAnswered) {
        // Never sent: the next notification is the service's first.
        notifier.show(QStringLiteral("next"), {}, {}, {});
        ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), 1));
        const QList<QVariantList> sent = service.calls(QStringLiteral("Notify"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].value(3).toString(), QStringLiteral("next"));
    } else {
        ASSERT_TRUE(service.waitForCalls(QStringLiteral("CloseNotification"), 1));
        const QList<QVariantList> closed = service.calls(QStringLiteral("CloseNotification"));
        ASSERT_EQ(closed.size(), 1);
        EXPECT_EQ(closed[0].value(0).toUInt(), 2u) << "the id of the second notification";
    }
    // The service's NotificationClosed for it, if any, has come by now.
    service.calls(QStringLiteral("Notify"));
    // A handler call for a closing that the program itself asked for would come in this round.
    QCoreApplication::processEvents();
    EXPECT_TRUE(responses.empty());
}

INSTANTIATE_TEST_SUITE_P(Stages, DesktopNotifierCloseTest,
                         ::testing::Values(CloseStage::BeforeTheServiceAnswered,
                                           CloseStage::WhileItIsSent, CloseStage::AfterItIsShown),
                         [](const auto &testCase) {
                             return std::string(stageName(testCase.param));
                         });

TEST_F(DesktopNotifierTest, FollowsTheServiceComingAndGoing)
{
    DesktopNotifier notifier;
    QSignalSpy availability(&notifier, &DesktopNotifier::availabilityChanged);

    // Shown before the bus has said there is no service: it ends at once, unseen.
    const Token early = show(notifier);
    ASSERT_NE(early, Token(0));
    // The end comes later, through the handler, because show() had already handed out a token.
    ASSERT_TRUE(testutil::waitUntil([&] { return !responses.empty(); }));
    EXPECT_EQ(responses, (Responses{{early, NotificationResponse::Closed}}));
    EXPECT_FALSE(notifier.isAvailable());
    EXPECT_EQ(show(notifier), Token(0)) << "now the bus has said so";

    service.start(QStringLiteral("body actions"));
    ASSERT_TRUE(testutil::waitUntil([&] { return notifier.isAvailable(); }));
    // One signal, for the arrival: learning at the start that there was no service did not count
    // as a change.
    EXPECT_EQ(availability.count(), 1);
    EXPECT_EQ(availability.value(0).value(0).toBool(), true);

    responses.clear();
    const Token shown = show(notifier);
    ASSERT_TRUE(service.waitForCalls(QStringLiteral("Notify"), 1));
    // Delivers the answer to Notify, so that the notification has its id when the service goes.
    QCoreApplication::processEvents();

    // Its notifications go with the service.
    service.stop();
    // The process has ended by now, but the notifier learns of it from the bus, so this has to
    // wait for the news.
    ASSERT_TRUE(testutil::waitUntil([&] { return !notifier.isAvailable(); }));
    EXPECT_EQ(availability.count(), 2);
    EXPECT_EQ(responses, (Responses{{shown, NotificationResponse::Closed}}));
    EXPECT_EQ(show(notifier), Token(0));
}

// Runs where there is no session bus at all (its own ctest entry sets a bus address that leads
// nowhere); skips on a bus.
TEST(DesktopNotifierWithoutBus, ShowsNothingAndCallsNoHandler)
{
    if (bus().isConnected())
        GTEST_SKIP() << "a session bus is there";
    DesktopNotifier notifier;
    bool called = false;
    EXPECT_FALSE(notifier.isAvailable());
    EXPECT_EQ(notifier.show(kSummary, kEventTime, kMailResult,
                            [&](Token, NotificationResponse) { called = true; }),
              Token(0));
    // show() gave out no token here, so neither number belongs to a notification, and both calls
    // must do nothing.
    notifier.close(0);
    notifier.close(1);
    // Runs the event loop for 100 ms, so that a handler called late would still be caught.
    QTest::qWait(100);
    EXPECT_FALSE(called);
    EXPECT_FALSE(notifier.isAvailable());
}

} // namespace
