#pragma once

#include "calendar/calendar_reader.h"
#include "tools/bench/options.h"
#include "tools/bench/reload_series.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace bench {

// The timings of one file under one placement.
struct Timing
{
    bool ok = true; // every run of the helper exited with 0
    double toolBest = 0, toolMedian = 0, wcBest = 0, wcMedian = 0;
    qint64 peakKb = 0;
    double ratio() const { return wcBest > 0 ? toolBest / wcBest : -1; }
    // Sets the best and median of each program from the times of its runs (none empty).
    void summarise(const std::vector<double> &toolTimes, const std::vector<double> &wcTimes);
};

// What is measured: a layout, and for the standard one whether a tenth of its events repeat.
struct Case
{
    CalendarReader::Layout layout = CalendarReader::Layout::Legacy;
    bool series = false;
    const char *name = ""; // in the tables and the file's name
    double timeTarget = 5; // the helper against `wc -l`, best against best
};

// The cases the options ask for, legacy first.
std::vector<Case> casesOf(const Options &options);

// What the targets are judged on: the largest file of a layout.
struct Verdict
{
    const char *layout = "";
    double timeTarget = 5;
    int events = 0;
    qint64 bytes = 0;
    Timing all, pinned;
    bool havePinned = false;
    qint64 peakKb = 0;
    Reloads reloads;
};

// The timings of a folder of one-event files and of the same events in one file, under one
// placement.
struct FolderTiming
{
    bool ok = true; // every run of the helper, on either, exited with 0
    double fileBest = 0, fileMedian = 0, folderBest = 0, folderMedian = 0;
    double ratio() const { return ok ? folderBest / fileBest : -1; }
    // Sets the best and median of each from the times of its runs (none empty).
    void summarise(const std::vector<double> &fileTimes, const std::vector<double> &folderTimes);
};

// What the folder's target is judged on: the largest folder under one placement.
struct FolderVerdict
{
    int events = 0;
    std::string where; // "all CPUs" or "CPUs 0,1"
    double ratio = -1;
};

const char *layoutName(CalendarReader::Layout layout);

// The CPUs as the report names them: "all" for none, else their numbers.
std::string cpuText(const std::vector<int> &cpus);

// What is run and how, and the heading of the timings' table.
void printPreamble(const std::string &tool, int repeat, bool cold,
                   const std::vector<int> &pinnedCpus);

// One line of the timings' table: one file under one placement (cpus empty for all).
void printTiming(const char *layout, int events, qint64 bytes, qint64 lines, qint64 alarms,
                 const std::vector<int> &cpus, const Timing &timing);

// The heading of the folders' table.
void printFolderPreamble(int repeat);

// One line of the folders' table: one size under one placement (cpus empty for all).
void printFolderTiming(int events, const std::vector<int> &cpus, const FolderTiming &timing);

// The resident sizes over the reloads of each layout's largest file.
void printReloads(const std::vector<Verdict> &verdicts);

// Judges each verdict, and the folder's when there are any, against the targets and prints
// why; true when every target was met.
bool printTargets(const std::vector<Verdict> &verdicts,
                  const std::vector<FolderVerdict> &folderVerdicts,
                  const std::vector<int> &pinnedCpus);

} // namespace bench
