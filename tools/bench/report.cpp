// The bench's report: the timings' table, the folders' table, the reloads' table and the
// targets' verdict.

#include "tools/bench/report.h"

#include "tools/bench/calendar_text.h"
#include "tools/bench/options.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

constexpr double kTimeTarget = 5.0;        // helper against `wc -l`, best against best
constexpr double kSeriesTimeTarget = 10.0; // the same with a tenth of repeating series
constexpr double kMemoryTarget = 4.0;      // peak memory against the file's size
constexpr double kReloadGrowthShare = 0.1; // resident growth, 2nd to last load, of the file
constexpr double kFolderTarget = 3.0;      // a folder of one-event files against one file
// Below 10 MiB a file's tenth is smaller than this floor, so the floor decides; above that the
// share does.
constexpr double kReloadGrowthFloor = 1024.0 * 1024.0; // what the allocator's pages vary by

constexpr double kMiB = 1024.0 * 1024.0;

// Takes its own copy because sorting reorders it. An even count averages the two middle values: 4,
// 1, 3, 2 gives 2.5, while 3, 1, 2 gives 2. The list must not be empty, or the even branch would
// index before its start.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Needs at least one value, since the smallest element of an empty range is its end and cannot be
// read.
double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

// Times are in seconds; the tables scale them to milliseconds. Neither ok nor peakKb is touched
// here, so the caller has to fill them.
void Timing::summarise(const std::vector<double> &toolTimes, const std::vector<double> &wcTimes)
{
    toolBest = best(toolTimes);
    toolMedian = median(toolTimes);
    wcBest = best(wcTimes);
    wcMedian = median(wcTimes);
}

void FolderTiming::summarise(const std::vector<double> &fileTimes,
                             const std::vector<double> &folderTimes)
{
    fileBest = best(fileTimes);
    fileMedian = median(fileTimes);
    folderBest = best(folderTimes);
    folderMedian = median(folderTimes);
}

// Cases come in the order of options.layouts, with the series case ahead of the single one. Legacy
// then standard with both flags set gives legacy, standard, std-single; with neither flag a
// standard layout adds nothing.
std::vector<Case> casesOf(const Options &options)
{
    using Layout = CalendarReader::Layout;
    std::vector<Case> cases;
    for (const Layout layout : options.layouts) {
        // The series flags do not apply to legacy, so it gives exactly one case whatever they say.
        if (layout == Layout::Legacy) {
            cases.push_back({layout, false, "legacy", kTimeTarget});
            continue;
        }
        if (options.withSeries)
            cases.push_back({layout, true, "standard", kSeriesTimeTarget});
        if (options.withoutSeries)
            cases.push_back({layout, false, "std-single", kTimeTarget});
    }
    return cases;
}

const char *layoutName(CalendarReader::Layout layout)
{
    // Both standard cases share this name, unlike Case::name, which keeps standard and std-single
    // apart.
    return layout == CalendarReader::Layout::Legacy ? "legacy" : "standard";
}

// The comma goes in only once there is text, so 0 and 2 become "0,2" with none at either end.
std::string cpuText(const std::vector<int> &cpus)
{
    if (cpus.empty())
        return "all";
    std::string text;
    for (int cpu : cpus) {
        if (!text.empty())
            text += ',';
        text += std::to_string(cpu);
    }
    return text;
}

void printPreamble(const std::string &tool, int repeat, bool cold,
                   const std::vector<int> &pinnedCpus)
{
    // Pinned runs are described only for exactly two CPUs; with another count the text says there
    // are none.
    const bool canPin = pinnedCpus.size() == 2;
    std::printf("brindlecap-alarms: %s FILE --now %s > /dev/null\n", tool.c_str(), kNowArgument);
    std::printf("%d runs of each program for each file and placement, page cache %s;"
                " pinned runs on CPUs %s\n\n",
                repeat, cold ? "dropped before every run" : "warm",
                canPin ? cpuText(pinnedCpus).c_str() : "(fewer than two CPUs: none)");
    // The widths have to match the rows of printTiming, where the unit counts towards the column:
    // a 9-wide heading stands over 7 digits and "ms".
    std::printf("%-10s %7s %10s %9s %7s %4s | %9s %9s | %8s %8s | %7s %7s | %9s %6s\n", "layout",
                "events", "bytes", "lines", "alarms", "cpus", "tool best", "tool med", "wc best",
                "wc med", "best/wc", "med/wc", "peak RSS", "/file");
    // Stdout is fully buffered when it goes to a file or a pipe, so the flush lets each line show
    // up while the slow measuring continues.
    std::fflush(stdout);
}

void printTiming(const char *layout, int events, qint64 bytes, qint64 lines, qint64 alarms,
                 const std::vector<int> &cpus, const Timing &timing)
{
    // Peak memory is in KiB and the file's size in bytes, hence the 1024: 20480 KiB for a file of
    // 10485760 bytes prints 2.00x. A ratio of -1.00x means that wc's time was zero and there was
    // nothing to divide by.
    std::printf("%-10s %7d %10lld %9lld %7lld %4s | %7.2fms %7.2fms | %6.2fms %6.2fms"
                " | %6.2fx %6.2fx | %5.1f MiB %5.2fx%s\n",
                layout, events, bytes, lines, alarms, cpuText(cpus).c_str(), timing.toolBest * 1e3,
                timing.toolMedian * 1e3, timing.wcBest * 1e3, timing.wcMedian * 1e3, timing.ratio(),
                timing.wcMedian > 0 ? timing.toolMedian / timing.wcMedian : -1,
                double(timing.peakKb) / 1024, timing.peakKb * 1024.0 / double(bytes),
                timing.ok ? "" : "  (a run failed)");
    std::fflush(stdout);
}

void printFolderPreamble(int repeat)
{
    std::printf("\nbrindlecap-alarms on a folder of one-event files against the same events"
                " in one file, %d runs each, page cache warm:\n",
                repeat);
    std::printf("%7s %4s | %9s %9s | %11s %11s | %11s\n", "events", "cpus", "file best", "file med",
                "folder best", "folder med", "folder/file");
    std::fflush(stdout);
}

void printFolderTiming(int events, const std::vector<int> &cpus, const FolderTiming &timing)
{
    // A failed run makes ratio() return -1, so the row shows -1.00x beside its note.
    std::printf("%7d %4s | %7.2fms %7.2fms | %9.2fms %9.2fms | %10.2fx%s\n", events,
                cpuText(cpus).c_str(), timing.fileBest * 1e3, timing.fileMedian * 1e3,
                timing.folderBest * 1e3, timing.folderMedian * 1e3, timing.ratio(),
                timing.ok ? "" : "  (a run failed)");
    std::fflush(stdout);
}

void printReloads(const std::vector<Verdict> &verdicts)
{
    std::printf("\nresident size (VmRSS) after each of %d loads in one fresh process, the"
                " previous list alive until the next replaces it:\n",
                kLoads);
    std::printf("%-10s %7s %7s |", "layout", "events", "alarms");
    for (int load = 1; load <= kLoads; ++load)
        std::printf(" %9s", ("load " + std::to_string(load)).c_str());
    std::printf(" | growth, 2nd to %dth\n", kLoads);
    for (const Verdict &v : verdicts) {
        std::printf("%-10s %7d %7lld |", v.layout, v.events, v.reloads.alarms);
        // No sizes means that the loads failed. Leaving the row here also keeps the indexing below
        // off an empty list.
        if (v.reloads.kb.empty()) {
            std::printf(" (the loads failed)\n");
            continue;
        }
        for (const qint64 kb : v.reloads.kb)
            std::printf(" %5.1f MiB", double(kb) / 1024);
        // Growth starts at the second load, index 1, because the first has no previous list to
        // keep alive beside the new one. From 20000 to 20512 KiB is +0.5 MiB, which is 5.0 % of a
        // 10 MiB file.
        const qint64 growth = v.reloads.kb[kLoads - 1] - v.reloads.kb[1];
        std::printf(" | %+.1f MiB (%.1f %% of the file)\n", double(growth) / 1024,
                    100.0 * double(growth) * 1024 / double(v.bytes));
    }
}

// Each check prints its own figure and verdict as it goes, and any miss clears allMet, which is
// both the last line and the result. One miss does not stop the rest from being judged.
bool printTargets(const std::vector<Verdict> &verdicts,
                  const std::vector<FolderVerdict> &folderVerdicts,
                  const std::vector<int> &pinnedCpus)
{
    std::printf("\ntargets for the largest file of each layout: helper <= %.0fx wc -l (best"
                " against best; %.0fx with series), peak RSS < %.0fx the file, reload growth"
                " <= %.0f %% of the file (1 MiB at least):\n",
                kTimeTarget, kSeriesTimeTarget, kMemoryTarget, kReloadGrowthShare * 100);
    bool allMet = true;
    for (const Verdict &v : verdicts) {
        std::vector<std::string> missed;
        // Does two things: returns the word to print and records a miss under its name. The calls
        // sit inside printf arguments, so dropping such a printf would also drop the check from
        // the result.
        const auto judge = [&](bool met, const std::string &what) {
            if (!met)
                missed.push_back(what);
            return met ? "met" : "MISSED";
        };
        std::printf("  %-10s %d events:", v.layout, v.events);
        const auto judgeTime = [&](const Timing &timing, const std::string &where) {
            // The lower bound matters because ratio() gives -1 when wc's time is unusable, which
            // would otherwise pass as under the target. The comparison uses the unrounded ratio,
            // so 5.004 against 5 prints 5.00x and is still missed.
            const bool met = timing.ok && timing.ratio() >= 0 && timing.ratio() <= v.timeTarget;
            std::printf(" %s %.2fx %s;", where.c_str(), timing.ratio(),
                        judge(met, (timing.ok ? "time on " : "the helper failed on ") + where));
        };
        judgeTime(v.all, "all CPUs");
        // The pinned placement counts only if it was measured; otherwise its default figures would
        // be judged as a miss.
        if (v.havePinned)
            judgeTime(v.pinned, "CPUs " + cpuText(pinnedCpus));
        const double memory = double(v.peakKb) * 1024 / double(v.bytes);
        // A peak of zero means that none was recorded, and without the first test it would pass as
        // 0.00x. The bound is strict: exactly 4 times the file is a miss.
        std::printf(" peak %.2fx %s;", memory,
                    judge(v.peakKb > 0 && memory < kMemoryTarget, "peak memory"));
        // Failed reloads count as a miss of their own, since there is no growth to judge.
        if (v.reloads.kb.empty()) {
            std::printf(" reloads %s\n", judge(false, "the reloads failed"));
        } else {
            const double growth = double(v.reloads.kb[kLoads - 1] - v.reloads.kb[1]) * 1024;
            // The larger of the two limits applies: a 4 MiB file may grow by 1 MiB, as its tenth
            // is only 0.4, while a 40 MiB file may grow by 4 MiB. Shrinking gives a negative
            // growth, which is met.
            std::printf(
                " reload growth %+.1f MiB %s\n", growth / kMiB,
                judge(growth <= std::max(kReloadGrowthShare * double(v.bytes), kReloadGrowthFloor),
                      "reload growth"));
        }
        // The misses are collected per layout, so one line names them all after the figures.
        if (!missed.empty()) {
            allMet = false;
            std::string list;
            for (const std::string &what : missed) {
                if (!list.empty())
                    list += ", ";
                list += what;
            }
            std::printf("  MISSED for the %s layout: %s\n", v.layout, list.c_str());
        }
    }
    // With no folder measured this target is left out and cannot change the result.
    if (!folderVerdicts.empty()) {
        std::printf("  folder of %d one-event files <= %.0fx the same events in one file:",
                    folderVerdicts.front().events, kFolderTarget);
        bool met = true;
        for (const FolderVerdict &v : folderVerdicts) {
            // A ratio of -1 stands for a failed run and has to count as a miss, though it is below
            // the target. Every placement must pass for the folder to pass.
            const bool here = v.ratio >= 0 && v.ratio <= kFolderTarget;
            met = met && here;
            std::printf(" %s %.2fx %s;", v.where.c_str(), v.ratio, here ? "met" : "MISSED");
        }
        std::printf("\n");
        if (!met) {
            allMet = false;
            std::printf("  MISSED for the folder: time\n");
        }
    }
    std::printf("%s\n", allMet ? "all targets met" : "targets MISSED");
    return allMet;
}

} // namespace bench
