// calendar_bench: how long brindlecap-alarms takes to list the alarms of a large calendar and
// how much memory it takes, against `wc -l` on the same file; and whether the program's memory
// stays level when it loads the same calendar again and again.
//
//     calendar_bench [--events 1000,10000,100000] [--repeat 15] [--dir DIR] [--cold]
//                    [--layout legacy|standard|both] [--series with|without|both]
//                    [--tool PATH] [--folder]
//
// For each layout and size it writes a calendar with that many events and tasks (the legacy
// layout the calendar application writes, or the standard layout as web and desktop calendars
// export it, once with a tenth of repeating series, "standard", and once with single events in
// their place, "std-single"; --series picks one), then times whole processes: `brindlecap-alarms FILE --now 20260301120000` with
// its list sent to /dev/null, and `wc -l FILE`, one after the other, --repeat times each, once
// free to use every CPU and once pinned to two. It reports the best and median of each, their
// ratios, and the helper's peak memory (its ru_maxrss) against the file's size. For the
// largest file of each layout a fresh process loads it six times in a row, as the program
// reloads, and prints its resident size after each load; and another reads it as the program
// reads its calendar file, then reloads it unchanged every five minutes of a day, for the CPU
// time of such a reload against the full read (see unchanged_reload.h).
//
// With --folder it also writes each standard calendar as a folder of one-event files, as sync
// tools keep a calendar (each file the calendar's start with its zone definition and one event
// or task), and times the helper on the folder against the helper on the file; the target,
// for the largest: the folder within 3 times the file's time (best against best).
//
// The targets, for the largest file of each layout: the helper takes at most 5 times as long
// as `wc -l` (best against best), 10 times for the standard layout with series, on all CPUs
// and on two; its peak memory stays under 4 times
// the file's size; and the resident size after the sixth load is at most a tenth of the file's
// size (or 1 MiB) above that after the second. The exit status is 1 when a target is missed,
// 2 when the bench cannot run. With --cold the file is dropped from the page cache before
// every run of either program, so that both read it from the disk.

#include "calendar/calendar_reader.h"
#include "tools/bench/calendar_text.h"
#include "tools/bench/folder_timing.h"
#include "tools/bench/launcher.h"
#include "tools/bench/options.h"
#include "tools/bench/reload_series.h"
#include "tools/bench/report.h"
#include "tools/bench/unchanged_reload.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

// Writes the calendar of the layout with that many events to path, synced so that its pages
// can be dropped from the cache; its size in bytes and lines, or false when it cannot be
// written.
bool writeCalendar(const Case &kind, int events, const QString &path, qint64 *bytes, qint64 *lines)
{
    const QByteArray text = kind.layout == CalendarReader::Layout::Legacy
                                ? legacyCalendarText(events)
                                : standardCalendarText(events, kind.series);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()
        || !out.flush() || fsync(out.handle()) != 0)
        return false;
    *bytes = text.size();
    *lines = text.count('\n');
    return true;
}

// The helper's alarms for the file, from one run with its list kept (-1 when it failed).
qint64 countAlarms(Launcher &launcher, const std::vector<std::string> &toolArgs,
                   const std::string &file, int *status)
{
    const std::string listPath = file + ".alarms";
    const Run listed = launcher.run(toolArgs, listPath);
    *status = listed.status;
    qint64 alarms = -1;
    if (listed.status == 0) {
        QFile list(QFile::decodeName(listPath.c_str()));
        if (list.open(QIODevice::ReadOnly))
            alarms = list.readAll().count('\n');
    }
    QFile::remove(QFile::decodeName(listPath.c_str()));
    return alarms;
}

// Runs wc and the helper one after the other, `repeat` times each, on the given CPUs.
Timing timeRuns(Launcher &launcher, const std::vector<std::string> &toolArgs,
                const std::vector<std::string> &wcArgs, const std::string &file,
                const Options &options, const std::vector<int> &cpus)
{
    std::vector<double> toolTimes, wcTimes;
    Timing timing;
    for (int r = 0; r < options.repeat; ++r) {
        if (options.cold)
            dropFromCache(file);
        const Run counted = launcher.run(wcArgs, "/dev/null", cpus);
        if (options.cold)
            dropFromCache(file);
        const Run listedNow = launcher.run(toolArgs, "/dev/null", cpus);
        if (counted.status != 0 || listedNow.status != 0)
            timing.ok = false;
        wcTimes.push_back(counted.seconds);
        toolTimes.push_back(listedNow.seconds);
        timing.peakKb = std::max(timing.peakKb, listedNow.maxRssKb);
    }
    timing.summarise(toolTimes, wcTimes);
    return timing;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kReloadFlag) == 0)
        return reloadSeries(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kUnchangedFlag) == 0)
        return unchangedReloadChild(argc, argv);

    // Forked while the bench is still small: see Launcher.
    Launcher launcher;
    if (!launcher.start()) {
        std::perror("calendar_bench: cannot start the launcher");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments().mid(1), &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string tool =
        QFile::encodeName(QFileInfo(options.tool).absoluteFilePath()).toStdString();
    const std::string wc =
        QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("wc"))).toStdString();
    const std::string self =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    if (access(tool.c_str(), X_OK) != 0 || wc.empty()) {
        std::fprintf(stderr, "calendar_bench: cannot run %s\n", wc.empty() ? "wc" : tool.c_str());
        return 2;
    }
    QTemporaryDir tempDir;
    const QString dir = options.dir.isEmpty() ? tempDir.path() : options.dir;
    const std::vector<int> pinnedCpus = firstTwoCpus();
    const bool canPin = pinnedCpus.size() == 2;
    const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());

    printPreamble(tool, options.repeat, options.cold, pinnedCpus);

    std::vector<Verdict> verdicts;
    std::vector<UnchangedReloads> unchanged;
    for (const Case &kind : casesOf(options)) {
        Verdict verdict;
        verdict.layout = kind.name;
        verdict.timeTarget = kind.timeTarget;
        verdict.events = largest;
        for (const int events : options.sizes) {
            const QString path =
                QStringLiteral("%1/%2-%3.ics").arg(dir, QString::fromLatin1(kind.name)).arg(events);
            qint64 bytes = 0, lines = 0;
            if (!writeCalendar(kind, events, path, &bytes, &lines)) {
                std::fprintf(stderr, "calendar_bench: cannot write %s\n", qPrintable(path));
                return 2;
            }
            const std::string file = QFile::encodeName(path).toStdString();
            const std::vector<std::string> toolArgs{tool, file, "--now", kNowArgument};
            const std::vector<std::string> wcArgs{wc, "-l", file};

            // Once for the alarm count; this brings the file into the page cache, as one run
            // of wc does for wc.
            int listedStatus = -1;
            const qint64 alarms = countAlarms(launcher, toolArgs, file, &listedStatus);
            launcher.run(wcArgs, "/dev/null");

            std::vector<std::vector<int>> placements{{}};
            if (canPin)
                placements.push_back(pinnedCpus);
            for (const std::vector<int> &cpus : placements) {
                Timing timing = timeRuns(launcher, toolArgs, wcArgs, file, options, cpus);
                timing.ok = timing.ok && listedStatus == 0;
                printTiming(kind.name, events, bytes, lines, alarms, cpus, timing);
                if (events == largest) {
                    (cpus.empty() ? verdict.all : verdict.pinned) = timing;
                    verdict.peakKb = std::max(verdict.peakKb, timing.peakKb);
                }
            }
            if (events != largest)
                continue;
            verdict.bytes = bytes;
            verdict.havePinned = canPin;
            verdict.reloads = measureReloads(launcher, self, file);
            unchanged.push_back(measureUnchangedReloads(launcher, self, file, kind.name, events));
        }
        verdicts.push_back(verdict);
    }

    std::vector<FolderVerdict> folderVerdicts;
    if (options.folder && !timeFolders(launcher, tool, dir, options, pinnedCpus, &folderVerdicts))
        return 2;

    printReloads(verdicts);
    const bool allMet = printTargets(verdicts, folderVerdicts, pinnedCpus);
    const bool unchangedMet = printUnchangedReloads(unchanged);
    return allMet && unchangedMet ? 0 : 1;
}
