// remote_bench's report: the refreshes' table and the targets' verdict.

#include "tools/bench/remote_report.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

// Turns the timings of each source into a table and then a verdict. The preamble prints the column
// heads, printRemoteTiming adds a row for the first read and one summing up the unchanged
// refreshes, and printRemoteTargets judges the same figures afterwards. Negative byte and 304
// counts mean that the source does not count them; they are shown as "-" and not judged. The rows
// and the heads share their column widths, so these must be changed together.
constexpr double kKiB = 1024.0;

// Sorts its own copy, leaving the caller's order alone, and needs at least one value. Fifteen
// values give the eighth, v[7]; 1, 2, 4 and 8 give (2 + 4) / 2 = 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string bytesText(qint64 bytes)
{
    char text[32];
    if (bytes < 0)
        return "-";
    // Sizes stay exact up to 10 KiB, where a rounded figure would hide small differences: 10239
    // prints as "10239 B", 10240 as "10.0 KiB".
    if (bytes < 10 * 1024)
        std::snprintf(text, sizeof text, "%lld B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / kKiB);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / kKiB / kKiB);
    return text;
}

// "1" when every value is the same, else "least..most".
std::string rangeText(qint64 least, qint64 most)
{
    return least == most ? std::to_string(least)
                         : std::to_string(least) + ".." + std::to_string(most);
}

// Both vectors must hold a value, as the smallest element is dereferenced. Times arrive in seconds
// and are printed in milliseconds, the best before the median.
void printLine(const RemoteTiming &t, const char *read, qsizetype texts,
               const std::string &requests, const std::string &answers,
               const std::string &notModified, const std::vector<double> &cpu,
               const std::vector<double> &wall, const std::string &generation, bool ok)
{
    std::printf(
        "%-12s %7d %-9s %6lld | %8s %10s %5s | %7.2fms %7.2fms | %8.2fms %8.2fms | %10s%s\n",
        t.source, t.events, read, qint64(texts), requests.c_str(), answers.c_str(),
        notModified.c_str(), *std::min_element(cpu.begin(), cpu.end()) * 1e3, median(cpu) * 1e3,
        *std::min_element(wall.begin(), wall.end()) * 1e3, median(wall) * 1e3, generation.c_str(),
        ok ? "" : "  (a refresh failed)");
}

} // namespace

void printRemotePreamble(int events, qint64 bytes, int repeat)
{
    std::printf("remote calendars of %d events and tasks (the standard layout, %s as one file),"
                " served on loopback; the first read, then %d unchanged refreshes, each not"
                " forced, as the timer asks; CPU time is this process's (the network thread's"
                " included, the server's not)\n\n",
                events, bytesText(bytes).c_str(), repeat);
    std::printf("%-12s %7s %-9s %6s | %8s %10s %5s | %9s %9s | %10s %10s | %10s\n", "source",
                "events", "read", "texts", "requests", "answers", "304s", "cpu best", "cpu med",
                "wall best", "wall med", "generation");
    // Flushed so that the heads show before the slow reads begin, even when the output goes to a
    // pipe.
    std::fflush(stdout);
}

void printRemoteTiming(const RemoteTiming &t)
{
    const Refresh &f = t.first;
    // With a single sample each, the best and median columns show the same time.
    printLine(t, "first", f.texts, std::to_string(f.exchanges.requests),
              bytesText(f.exchanges.bytes), "-", {f.cpuSeconds}, {f.wallSeconds},
              std::to_string(f.generation), f.ok);
    if (!f.ok) {
        std::printf("  the first read failed: %s\n", qPrintable(f.failure));
        std::fflush(stdout);
        return;
    }
    if (t.unchanged.empty())
        return;
    std::vector<double> cpu, wall;
    int leastRequests = t.unchanged.front().exchanges.requests, mostRequests = leastRequests;
    // Starts below any real count, so it is still negative at the end if no refresh counted its
    // bytes.
    qint64 mostBytes = -1, leastGeneration = t.unchanged.front().generation;
    qint64 mostGeneration = leastGeneration;
    int notModified = 0;
    bool ok = true, countedNotModified = true;
    for (const Refresh &r : t.unchanged) {
        cpu.push_back(r.cpuSeconds);
        wall.push_back(r.wallSeconds);
        leastRequests = std::min(leastRequests, r.exchanges.requests);
        mostRequests = std::max(mostRequests, r.exchanges.requests);
        mostBytes = std::max(mostBytes, r.exchanges.bytes);
        leastGeneration = std::min(leastGeneration, r.generation);
        mostGeneration = std::max(mostGeneration, r.generation);
        // One refresh without a count turns the whole column into "-", as a partial sum would
        // mislead.
        countedNotModified = countedNotModified && r.exchanges.notModified >= 0;
        // Keeps a negative "not counted" from lowering the sum.
        notModified += std::max(0, r.exchanges.notModified);
        ok = ok && r.ok;
    }
    printLine(t, "unchanged", t.unchanged.back().texts, rangeText(leastRequests, mostRequests),
              mostBytes < 0 ? "-" : "<= " + bytesText(mostBytes),
              countedNotModified
                  ? std::to_string(notModified) + "/" + std::to_string(t.unchanged.size())
                  : "-",
              cpu, wall, rangeText(leastGeneration, mostGeneration), ok);
    std::fflush(stdout);
}

void printRemoteSkipped(const char *source, const std::string &why)
{
    std::printf("%-12s skipped: %s\n", source, why.c_str());
    std::fflush(stdout);
}

// Returns true only if each source listed met its targets. A source that was skipped has no timing
// here and so does not count against the result.
bool printRemoteTargets(const std::vector<RemoteTiming> &timings)
{
    std::printf("\ntargets: an unchanged refresh costs one request (a subscription's answered"
                " 304) and keeps the snapshot's generation, so that nothing is read again:\n");
    bool allMet = true;
    for (const RemoteTiming &t : timings) {
        std::printf("  %-12s %d events:", t.source, t.events);
        // A first read without texts is a miss too, because refreshes of an empty calendar would
        // prove nothing.
        if (!t.first.ok || t.first.texts == 0) {
            std::printf(" first read MISSED (%s)\n",
                        t.first.ok ? "no texts" : qPrintable(t.first.failure));
            allMet = false;
            continue;
        }
        bool oneRequest = !t.unchanged.empty(), kept = true, notModified = true, ok = true;
        for (const Refresh &r : t.unchanged) {
            oneRequest = oneRequest && r.exchanges.requests == 1;
            // Compared with the first read's generation, not with the other refreshes': if the
            // first read gave 1 and all refreshes 2, the table's range shows a steady 2, but this
            // target is missed.
            kept = kept && r.generation == t.first.generation;
            // Requires at least one request, since a refresh that sent none would otherwise pass
            // with 0 equal to 0.
            notModified = notModified && r.exchanges.requests > 0
                          && r.exchanges.notModified == r.exchanges.requests;
            ok = ok && r.ok;
        }
        // Also lowers allMet on a miss, so it must be called only for targets that apply to the
        // source; the 304 target is therefore passed in only where 304s are counted.
        const auto verdict = [&](bool met) {
            allMet = allMet && met;
            return met ? "met" : "MISSED";
        };
        std::printf(" refreshes ended Read %s; one request each %s; generation kept %s;",
                    verdict(ok), verdict(oneRequest), verdict(kept));
        // Only the subscription's server counts its 304s.
        if (t.unchanged.front().exchanges.notModified >= 0)
            std::printf(" 304 each %s;", verdict(notModified));
        std::printf("\n");
    }
    std::printf("%s\n", allMet ? "all targets met" : "targets MISSED");
    return allMet;
}

} // namespace bench
