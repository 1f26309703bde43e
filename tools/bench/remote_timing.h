#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class RemoteCalendar;

namespace bench {

// What went over the wire in one refresh, as whoever can see it counts it.
struct Exchanges
{
    int requests = 0;
    qint64 bytes = -1;    // the answers' bodies; -1 when not known
    int notModified = -1; // how many of the answers were 304s; -1 when not known
};

// One refresh of a remote calendar, from refresh() to refreshed().
struct Refresh
{
    bool ok = false; // it ended Read
    QString failure;
    Exchanges exchanges;
    double cpuSeconds = 0; // the whole process's, the network thread's included
    double wallSeconds = 0;
    qint64 generation = 0;
    qsizetype texts = 0;
    qint64 textBytes = 0;
};

// The first read of a remote calendar and the unchanged refreshes after it.
struct RemoteTiming
{
    const char *source = "";
    int events = 0;
    Refresh first;
    std::vector<Refresh> unchanged;
};

// Refreshes calendar (not forced, as its timer does) once for its first read and then repeat
// times more while the server's data stays as it is; counted says what each refresh sent and
// received, asked once the refresh is over (outside its timing).
RemoteTiming timeRefreshes(RemoteCalendar &calendar, const char *source, int events, int repeat,
                           const std::function<Exchanges()> &counted);

} // namespace bench
