#pragma once

#include <QString>
#include <QStringList>

namespace bench {

// remote_bench's command line; the defaults are what it measures without options.
struct RemoteOptions
{
    int events = 10000;
    int repeat = 15; // unchanged refreshes after the first read
    QString dir;
    bool subscription = true;
    bool caldav = true;
};

inline constexpr const char *kRemoteUsage =
    "usage: remote_bench [--events 10000] [--repeat 15] [--dir DIR]\n"
    "                    [--source subscription|caldav|both]\n";

// Reads the arguments after the program's name into options; false for one it does not take.
bool parseRemoteOptions(const QStringList &args, RemoteOptions *options);

} // namespace bench
