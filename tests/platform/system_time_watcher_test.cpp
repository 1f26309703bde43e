#include "platform/time/system_time_watcher.h"
#include "tests/support/test_util.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QSocketNotifier>

#ifdef BRINDLECAP_LOGIN_MANAGER
#include "tests/support/dbus_mock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace {

#ifdef BRINDLECAP_LOGIN_MANAGER
// A bus with nothing on it: the clock's own watch has to work without one.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                         QStringLiteral("brindlecap-no-bus"));
}
#endif

#if defined(Q_OS_LINUX) && defined(BRINDLECAP_LOGIN_MANAGER)
TEST(SystemTimeWatcherClock, ArmsTheClockSetTimerAndSaysNothingOnAWakeWithNothingToRead)
{
    SystemTimeWatcher watcher(noBus());
    ASSERT_TRUE(watcher.watchesClockSet());
    QSignalSpy jumped(&watcher, &SystemTimeWatcher::timeMayHaveJumped);

    // The system clock cannot be set without root, and a test must not set it anyway: what
    // can be seen is a wake of the event loop with no cancellation behind it.
    const QList<QSocketNotifier *> notifiers = watcher.findChildren<QSocketNotifier *>();
    ASSERT_EQ(notifiers.size(), 1);
    for (int i = 0; i < 3; ++i) {
        QEvent wake(QEvent::SockAct);
        QCoreApplication::sendEvent(notifiers[0], &wake);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(jumped.count(), 0);
    EXPECT_TRUE(watcher.watchesClockSet());
}
#endif

#ifdef BRINDLECAP_LOGIN_MANAGER
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// systemd-logind as python3-dbusmock's template has it, on the test's own session bus.
class LoginManager
{
public:
    ~LoginManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    void start()
    {
        testutil::startDbusMock(
            m_process,
            {QStringLiteral("--session"), QStringLiteral("--template"), QStringLiteral("logind")},
            kLogin);
    }

    // When this returns the signal has reached the test's connection ahead of the reply, and
    // the watcher gets it with the next round of events.
    void prepareForSleep(bool goingToSleep) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kLogin, kLoginPath, QStringLiteral("org.freedesktop.DBus.Mock"),
            QStringLiteral("EmitSignal"));
        call << QStringLiteral("org.freedesktop.login1.Manager")
             << QStringLiteral("PrepareForSleep") << QStringLiteral("b")
             << QVariantList{goingToSleep};
        const QDBusMessage reply = bus().call(call);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        QCoreApplication::processEvents();
    }

private:
    QProcess m_process;
};

class SystemTimeWatcherResume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus().isConnected() || qEnvironmentVariableIsEmpty("BRINDLECAP_TEST_PRIVATE_BUS"))
            GTEST_SKIP() << "not on a bus of its own: run through on_private_session_bus.sh";
        ASSERT_NO_FATAL_FAILURE(login.start());
    }

    LoginManager login;
};

// Each row: what the login manager says, in order, and how many jumps the watcher tells.
struct SleepCase
{
    const char *name;
    QList<bool> goingToSleep;
    int jumps;
};

TEST_F(SystemTimeWatcherResume, TellsEachResumeAndNothingAsTheMachineGoesToSleep)
{
    const QList<SleepCase> cases = {
        {"going to sleep", {true}, 0},
        {"woken", {false}, 1},
        {"asleep and woken twice", {true, false, true, false}, 2},
    };
    for (const SleepCase &c : cases) {
        SCOPED_TRACE(c.name);
        SystemTimeWatcher watcher(bus());
        ASSERT_TRUE(watcher.watchesResume());
        QSignalSpy jumped(&watcher, &SystemTimeWatcher::timeMayHaveJumped);
        for (bool goingToSleep : c.goingToSleep)
            ASSERT_NO_FATAL_FAILURE(login.prepareForSleep(goingToSleep));
        testutil::waitUntil([&] { return jumped.count() >= c.jumps; }, 10000);
        QCoreApplication::processEvents();
        EXPECT_EQ(jumped.count(), c.jumps);
    }
}

TEST(SystemTimeWatcherWithoutBus, HearsOfNoResumeButStillWatchesTheClock)
{
    SystemTimeWatcher watcher(noBus());
    EXPECT_FALSE(watcher.watchesResume());
#ifdef Q_OS_LINUX
    EXPECT_TRUE(watcher.watchesClockSet());
#endif
}
#endif

#ifdef Q_OS_WIN
// Each row: the broadcast as Windows sends it to the top-level windows, and whether the
// watcher tells a jump.
struct BroadcastCase
{
    const char *name;
    UINT message;
    WPARAM wParam;
    int jumps;
};

TEST(SystemTimeWatcherBroadcasts, TellsAResumeAndAClockChangeOnly)
{
    SystemTimeWatcher watcher;
    ASSERT_TRUE(watcher.watchesResume());
    const HWND window = FindWindowW(L"BrindlecapSystemTimeWatcher", nullptr);
    ASSERT_NE(window, nullptr);
    const QList<BroadcastCase> cases = {
        {"the clock changed", WM_TIMECHANGE, 0, 1},
        {"resumed", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 1},
        {"going to sleep", WM_POWERBROADCAST, PBT_APMSUSPEND, 0},
        {"on battery", WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0},
    };
    for (const BroadcastCase &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy jumped(&watcher, &SystemTimeWatcher::timeMayHaveJumped);
        SendMessageW(window, c.message, c.wParam, 0);
        EXPECT_EQ(jumped.count(), c.jumps);
    }
}
#endif

} // namespace
