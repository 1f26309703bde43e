#include "platform/time/system_time_watcher.h"

#include <QSocketNotifier>

#ifdef BRINDLECAP_LOGIN_MANAGER
#include <QDBusConnection>
#endif

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The timer is only there to be cancelled: aimed this far ahead it never runs out in practice,
// and if it does it is aimed again.
constexpr time_t kFarAheadSecs = time_t(10) * 366 * 24 * 3600;

bool armClockTimer(int fd)
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    itimerspec farAhead{};
    farAhead.it_value.tv_sec = now.tv_sec + kFarAheadSecs;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAhead, nullptr)
           == 0;
}
#endif

} // namespace

#ifdef Q_OS_WIN
// A hidden top-level window of its own: Windows broadcasts resumes and clock changes to the
// top-level windows, and the windows Qt keeps for itself are message-only ones, which hear no
// broadcasts.
struct SystemTimeWatcher::Broadcasts
{
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *watcher =
            reinterpret_cast<SystemTimeWatcher *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const bool resumed = message == WM_POWERBROADCAST && wParam == PBT_APMRESUMEAUTOMATIC;
        if (watcher && (resumed || message == WM_TIMECHANGE))
            emit watcher->timeMayHaveJumped();
        if (message == WM_POWERBROADCAST)
            return TRUE;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    explicit Broadcasts(SystemTimeWatcher *watcher)
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        static const wchar_t kClassName[] = L"BrindlecapSystemTimeWatcher";
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Broadcasts::windowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClassName;
        // A second watcher finds the class there already.
        RegisterClassW(&windowClass);
        window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, nullptr);
        if (window)
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watcher));
    }

    ~Broadcasts()
    {
        if (window)
            DestroyWindow(window);
    }

    HWND window = nullptr;
};
#else
struct SystemTimeWatcher::Broadcasts
{};
#endif

#ifdef BRINDLECAP_LOGIN_MANAGER
SystemTimeWatcher::SystemTimeWatcher(QObject *parent)
    : SystemTimeWatcher(QDBusConnection::systemBus(), parent)
{
}

SystemTimeWatcher::SystemTimeWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent)
{
    // Without a bus (or a login manager on it) a resume goes untold, and the minute check
    // catches up.
    m_watchesResume =
        bus.isConnected()
        && QDBusConnection(bus).connect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(onPrepareForSleep(bool)));
    watchClockSet();
}
#else
SystemTimeWatcher::SystemTimeWatcher(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    m_broadcasts = std::make_unique<Broadcasts>(this);
    m_watchesResume = m_broadcasts->window != nullptr;
#endif
    watchClockSet();
}
#endif

SystemTimeWatcher::~SystemTimeWatcher()
{
#ifdef Q_OS_LINUX
    delete m_clockNotifier;
    if (m_clockFd >= 0)
        ::close(m_clockFd);
#endif
}

bool SystemTimeWatcher::watchesClockSet() const
{
#ifdef Q_OS_WIN
    return m_broadcasts && m_broadcasts->window != nullptr;
#else
    return m_clockNotifier && m_clockNotifier->isEnabled();
#endif
}

void SystemTimeWatcher::onPrepareForSleep(bool goingToSleep)
{
    // The same signal says true as the machine goes to sleep; only the wake moves the clock.
    if (!goingToSleep)
        emit timeMayHaveJumped();
}

void SystemTimeWatcher::watchClockSet()
{
#ifdef Q_OS_LINUX
    m_clockFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_clockFd < 0)
        return;
    if (!armClockTimer(m_clockFd)) {
        ::close(m_clockFd);
        m_clockFd = -1;
        return;
    }
    m_clockNotifier = new QSocketNotifier(m_clockFd, QSocketNotifier::Read, this);
    connect(m_clockNotifier, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        const ssize_t got = ::read(m_clockFd, &expirations, sizeof expirations);
        const int error = got < 0 ? errno : 0;
        if (got < 0 && (error == EAGAIN || error == EINTR))
            return; // a wake with nothing to read
        // Cancelled (the clock was set) or, years on, run out: aimed again either way. A timer
        // the kernel no longer takes would wake the loop for ever; it is given up instead.
        if (!armClockTimer(m_clockFd)) {
            m_clockNotifier->setEnabled(false);
            return;
        }
        if (error == ECANCELED)
            emit timeMayHaveJumped();
    });
#endif
}
