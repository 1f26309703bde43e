// A folder of one-event files against the same events in one file, page cache warm: what a
// folder costs beyond its events is a file's opening and reading, a file at a time.

#include "tools/bench/folder_timing.h"

#include "tools/bench/calendar_text.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace bench {

// options.sizes must not be empty, since the largest is read through the iterator max_element
// returns. On a failed write it returns at once, and verdicts may already hold entries.
bool timeFolders(Launcher &launcher, const std::string &tool, const QString &dir,
                 const Options &options, const std::vector<int> &pinnedCpus,
                 std::vector<FolderVerdict> *verdicts)
{
    // With fewer than two CPUs to pin to, the second placement is left out rather than run on one.
    const bool canPin = pinnedCpus.size() == 2;
    const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
    printFolderPreamble(options.repeat);
    for (const int events : options.sizes) {
        const QString path = QStringLiteral("%1/standard-%2.ics").arg(dir).arg(events);
        const QString folder = QStringLiteral("%1/standard-%2").arg(dir).arg(events);
        const QByteArray text = standardCalendarText(events);
        QFile out(path);
        // The flush hands Qt's buffered bytes to the system, so a full disk shows up here and not
        // as a short calendar in the timings. The folder is written in the same condition, only
        // once the single file is complete.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()
            || !out.flush() || !writeStandardFolder(folder, events)) {
            std::fprintf(stderr, "calendar_bench: cannot write %s\n", qPrintable(folder));
            return false;
        }
        out.close();
        const std::vector<std::string> fileArgs{tool, QFile::encodeName(path).toStdString(),
                                                "--now", kNowArgument};
        const std::vector<std::string> folderArgs{tool, QFile::encodeName(folder).toStdString(),
                                                  "--now", kNowArgument};
        // Once each, so that both are in the page cache.
        launcher.run(fileArgs, "/dev/null");
        // The results of both warming runs are dropped; a helper that cannot run shows in the
        // timed runs below.
        launcher.run(folderArgs, "/dev/null");
        // Starts with one placement, an empty CPU list, which the launcher takes as no pinning; it
        // is not an empty list of placements.
        std::vector<std::vector<int>> placements{{}};
        if (canPin)
            placements.push_back(pinnedCpus);
        for (const std::vector<int> &cpus : placements) {
            std::vector<double> fileTimes, folderTimes;
            FolderTiming timing;
            // File and folder alternate within each round, so a slow spell of the machine falls on
            // both and not on one side of the ratio.
            for (int r = 0; r < options.repeat; ++r) {
                const Run inFile = launcher.run(fileArgs, "/dev/null", cpus);
                const Run inFolder = launcher.run(folderArgs, "/dev/null", cpus);
                // One failed run clears ok for the whole placement, and later successes do not set
                // it again. The times of failed runs are still added below.
                timing.ok = timing.ok && inFile.status == 0 && inFolder.status == 0;
                fileTimes.push_back(inFile.seconds);
                folderTimes.push_back(inFolder.seconds);
            }
            // Must come before the printing and the ratio, which work from the summary of the two
            // lists.
            timing.summarise(fileTimes, folderTimes);
            printFolderTiming(events, cpus, timing);
            // With sizes 1000, 10000 and 100000 only the last adds verdicts: one for all CPUs and,
            // when pinning is possible, one for the pair.
            if (events == largest)
                verdicts->push_back(
                    {events, cpus.empty() ? "all CPUs" : "CPUs " + cpuText(cpus), timing.ratio()});
        }
    }
    return true;
}

} // namespace bench
