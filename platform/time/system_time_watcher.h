#pragma once

#include <QObject>

#include <memory>

#ifdef BRINDLECAP_LOGIN_MANAGER
class QDBusConnection;
#endif
class QSocketNotifier;

// Says when the wall clock may have jumped against the program's timers. Those count on a
// clock that stands still while the machine sleeps and takes no notice of the system clock
// being set, so after either they run out late by the wall clock. It listens, without polling:
// on Linux to the login manager's PrepareForSleep(false) (the machine resumed) and to a timer
// on the wall clock that the kernel cancels whenever the clock is set; on Windows to the
// resume and time-change broadcasts. Where none of these can be had it says nothing, and the
// minute check catches up within a minute.
class SystemTimeWatcher : public QObject
{
    Q_OBJECT
public:
    // Listens to the login manager on the system bus.
    explicit SystemTimeWatcher(QObject *parent = nullptr);
#ifdef BRINDLECAP_LOGIN_MANAGER
    // Listens to it on bus instead, for a test that runs it on a bus of its own.
    explicit SystemTimeWatcher(const QDBusConnection &bus, QObject *parent = nullptr);
#endif
    ~SystemTimeWatcher() override;

    // Whether a resume of the machine will be told: the bus was there to listen on.
    bool watchesResume() const { return m_watchesResume; }
    // Whether a setting of the system clock will be told: the kernel took the timer.
    bool watchesClockSet() const;

signals:
    void timeMayHaveJumped();

private:
    Q_SLOT void onPrepareForSleep(bool goingToSleep);
    void watchClockSet();

    bool m_watchesResume = false;
    int m_clockFd = -1;
    QSocketNotifier *m_clockNotifier = nullptr;
    // The hidden window that receives Windows' broadcasts.
    struct Broadcasts;
    std::unique_ptr<Broadcasts> m_broadcasts;
};
