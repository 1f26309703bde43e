#pragma once

#include <QtGlobal>

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// One run of a program: its wall time from before its fork to after its end, and its peak
// resident size.
struct Run
{
    int status = -1; // the exit status, 128 + the signal for one killed, -1 for not started
    double seconds = 0;
    qint64 maxRssKb = 0;
};

// Starts the measured programs from a small process forked before the bench builds anything.
// Linux carries a process's peak resident size across exec, so a child forked from the bench
// itself would be charged for the calendars the bench holds.
class Launcher
{
public:
    Launcher() = default;
    Launcher(const Launcher &) = delete;
    Launcher &operator=(const Launcher &) = delete;
    ~Launcher();

    bool start();

    // Runs argv[0] (a path) with its standard output sent to outPath, on the given CPUs only
    // (all when none are given).
    Run run(const std::vector<std::string> &argv, const std::string &outPath,
            const std::vector<int> &cpus = {});

private:
    [[noreturn]] static void serve(int requests, int replies);

    pid_t m_pid = -1;
    int m_requests = -1;
    int m_replies = -1;
};

// Asks the kernel to forget the file's cached pages (they are clean: the file was synced).
void dropFromCache(const std::string &path);

// The first two CPUs this process may run on, or fewer.
std::vector<int> firstTwoCpus();

} // namespace bench
