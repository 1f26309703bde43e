// The timing of a remote calendar's refreshes, in this process.

#include "tools/bench/remote_timing.h"

#include "remote/remote_calendar.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <ctime>

namespace bench {

namespace {

// A refresh that takes longer has hung; the fetcher's own bounds end it well before.
constexpr int kRefreshLimitMs = 15 * 60 * 1000;

// CLOCK_PROCESS_CPUTIME_ID adds up the CPU time of every thread in the process, so work done off
// the calling thread is counted too. Only the difference of two readings means anything to the
// caller.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs one refresh to its end by spinning a local event loop until refreshed() arrives or the
// limit passes, then reads the result from the calendar's state and snapshot.
Refresh refreshOnce(RemoteCalendar &calendar, const std::function<Exchanges()> &counted)
{
    QEventLoop loop;
    bool finished = false;
    const QMetaObject::Connection done =
        QObject::connect(&calendar, &RemoteCalendar::refreshed, &loop, [&] {
            finished = true;
            loop.quit();
        });
    // When this fires first, the loop ends with finished still false, and that turns into the
    // failure text below.
    QTimer::singleShot(kRefreshLimitMs, &loop, &QEventLoop::quit);

    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds();
    wall.start();
    calendar.refresh(false);
    // refreshed() may already have come from inside refresh(). A quit() before exec() has no
    // effect, so without this check the loop would sit until the time limit.
    if (!finished)
        loop.exec();
    Refresh r;
    r.cpuSeconds = processCpuSeconds() - cpuBefore;
    r.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(done);

    const RemoteCalendar::State state = calendar.state();
    r.ok = finished && state.kind == RemoteCalendar::State::Kind::Read;
    r.failure = !finished ? QStringLiteral("no end to the refresh") : state.failure;
    r.exchanges = counted();
    const RemoteCalendar::Snapshot &snapshot = calendar.snapshot();
    r.generation = snapshot.generation;
    r.texts = snapshot.texts.size();
    for (const QByteArray &text : snapshot.texts)
        r.textBytes += text.size();
    return r;
}

} // namespace

RemoteTiming timeRefreshes(RemoteCalendar &calendar, const char *source, int events, int repeat,
                           const std::function<Exchanges()> &counted)
{
    RemoteTiming timing;
    timing.source = source;
    timing.events = events;
    timing.first = refreshOnce(calendar, counted);
    // Without a good first read there is nothing to compare with, so unchanged stays empty. A
    // later refresh that fails is still stored and does not end the series.
    if (!timing.first.ok)
        return timing;
    for (int n = 0; n < repeat; ++n)
        timing.unchanged.push_back(refreshOnce(calendar, counted));
    return timing;
}

} // namespace bench
