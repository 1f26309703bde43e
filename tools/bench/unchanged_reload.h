#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace bench {

class Launcher;

// The option that makes the bench the child that reloads an unchanged file for a day.
inline constexpr const char *kUnchangedFlag = "--unchanged-reload";
// Reloads five minutes apart: a day of them, the first few watched for resident size.
inline constexpr int kDayOfReloads = 24 * 12;
inline constexpr int kWatchedReloads = 12;

// The child's side, for `calendar_bench --unchanged-reload FILE`: loads the file as the
// program loads its calendar file (Program::load: CalendarSources into an AlarmClock, the
// memory given back, the tray's tip made from the alarms to come), starts the clock, then
// reloads the file unchanged every five minutes of a day, the minute checks between them
// firing what came due. Prints the CPU time (user and system) of the first load and of each
// reload in microseconds, the resident size in KiB after the first load and after each of the
// watched reloads, and the number of alarms to come after the last. Exits 1 when a load
// failed.
int unchangedReloadChild(int argc, char **argv);

struct UnchangedReloads
{
    std::string layout;
    int events = 0;
    qint64 fullUs = -1;           // the first, full read
    std::vector<qint64> reloadUs; // each reload of the day
    std::vector<qint64> kb;       // after the read and each watched reload; empty on failure
    qint64 alarms = 0;
    bool ok() const { return fullUs > 0 && !kb.empty(); }
    // Of the watched reloads, and over the day with the day's one full read.
    double watchedUs() const;
    double dayUs() const;
};
// From a fresh child started through the launcher (self is the bench's own executable).
UnchangedReloads measureUnchangedReloads(Launcher &launcher, const std::string &self,
                                         const std::string &file, const char *layout, int events);

// The table of the runs and their targets: a watched reload costs under 5 % of the full read's
// CPU time, and the resident size after the last watched reload is at most 1 MiB above that
// after the first. Returns whether every target was met.
bool printUnchangedReloads(const std::vector<UnchangedReloads> &runs);

} // namespace bench
