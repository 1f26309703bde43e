// The launcher of the measured programs and what the bench asks of the system for them.

#include "tools/bench/launcher.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace bench {

namespace {

// A pipe may deliver less than was asked, so it reads on until size bytes are in. End of input
// before that gives false, which serve takes as the signal to end.
bool readAll(int fd, void *data, size_t size)
{
    char *at = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

// The counterpart of readAll: carries on after a short write or an interrupted call until every
// byte is in the pipe.
bool writeAll(int fd, const void *data, size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

// The request end must be closed before the wait: the launcher sits in readAll until it sees end
// of input, so waiting first would hang.
Launcher::~Launcher()
{
    if (m_pid <= 0)
        return;
    close(m_requests); // the launcher ends on the end of its input
    close(m_replies);
    waitpid(m_pid, nullptr, 0);
}

bool Launcher::start()
{
    // Close-on-exec keeps both pipes out of the measured programs, which would otherwise inherit
    // them.
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0)
        return false;
    if (pipe2(replies, O_CLOEXEC) != 0)
        return false;
    m_pid = fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // The child must give up its copy of the write end, or its own reads would never see end
        // of input when the bench closes the other one.
        close(requests[1]);
        close(replies[0]);
        // Does not return, so the child never goes on into the caller's code.
        serve(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    m_requests = requests[1];
    m_replies = replies[0];
    return true;
}

// Blocks until the program has ended; requests and replies alternate strictly, one at a time.
Run Launcher::run(const std::vector<std::string> &argv, const std::string &outPath,
                  const std::vector<int> &cpus)
{
    std::string cpuList;
    for (int cpu : cpus)
        cpuList += std::to_string(cpu) + ' ';
    // Each field ends in a NUL: CPUs, output path, then the arguments. CPUs 0 and 1, /dev/null and
    // the arguments /bin/wc -l f make 5 + 10 + 8 + 3 + 2 = 28 bytes, sent after a 4-byte count. An
    // empty CPU list still sends its NUL, so the positions hold.
    std::string request = cpuList + '\0' + outPath + '\0';
    for (const std::string &arg : argv)
        request += arg + '\0';
    const auto size = uint32_t(request.size());
    Run run;
    // Run travels as raw bytes, which works because both ends are the same program and it holds
    // only plain numbers; a pointer or string member would break this.
    if (!writeAll(m_requests, &size, sizeof size)
        || !writeAll(m_requests, request.data(), request.size())
        || !readAll(m_replies, &run, sizeof run))
        run.status = -1;
    return run;
}

void Launcher::serve(int requests, int replies)
{
    for (;;) {
        uint32_t size = 0;
        if (!readAll(requests, &size, sizeof size))
            _exit(0);
        std::string request(size, '\0');
        if (!readAll(requests, request.data(), size))
            _exit(0);
        std::vector<std::string> fields;
        for (size_t at = 0; at < request.size();) {
            const size_t end = request.find('\0', at);
            fields.push_back(request.substr(at, end - at));
            at = end + 1;
        }
        Run run;
        // Still sends a reply, with the default status -1, because the caller is already waiting
        // for one.
        if (fields.size() < 3) { // CPUs, output, program
            if (!writeAll(replies, &run, sizeof run))
                _exit(0);
            continue;
        }
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        bool pinned = false;
        // For "0 1 " strtol stops at each space and the step past it lands on the next number,
        // then on the closing NUL. An empty field skips the loop and leaves pinned false.
        for (const char *at = fields[0].c_str(); *at;) {
            char *end = nullptr;
            CPU_SET(int(std::strtol(at, &end, 10)), &cpus);
            pinned = true;
            at = *end ? end + 1 : end;
        }
        // These point into fields, which must stay unchanged until the exec; execv needs the
        // closing null pointer.
        std::vector<char *> args;
        for (size_t f = 2; f < fields.size(); ++f)
            args.push_back(fields[f].data());
        args.push_back(nullptr);

        timespec begin{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        const pid_t pid = fork();
        if (pid == 0) {
            // Done in the child, so the launcher and later runs keep their own CPUs.
            if (pinned && sched_setaffinity(0, sizeof cpus, &cpus) != 0)
                _exit(126);
            // dup2 does not copy the close-on-exec flag, so standard output survives the exec
            // while this extra descriptor closes.
            const int out = open(fields[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
                _exit(126);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit, unlike exit, leaves alone the stdio buffers
            // and exit handlers inherited from the bench.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        pid_t waited = -1;
        if (pid > 0) {
            do
                waited = wait4(pid, &status, 0, &usage);
            while (waited < 0 && errno == EINTR);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (waited == pid) {
            // A program killed by signal 9 gives 137.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The nanosecond part may be negative and still adds up: from 5.9 s to 7.1 s is 2 -
            // 0.8 = 1.2 s.
            run.seconds =
                double(end.tv_sec - begin.tv_sec) + double(end.tv_nsec - begin.tv_nsec) / 1e9;
            run.maxRssKb = usage.ru_maxrss;
        }
        if (!writeAll(replies, &run, sizeof run))
            _exit(0);
    }
}

void dropFromCache(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    // Offset 0 with length 0 covers the file to its end.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// Goes by the affinity mask, not by the machine's CPU count: a process allowed 2, 5 and 7 gets 2
// and 5. A failed query gives an empty list.
std::vector<int> firstTwoCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

} // namespace bench
