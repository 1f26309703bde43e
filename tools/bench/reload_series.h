#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace bench {

class Launcher;

// How many times the child loads the file, as the program reloads it.
inline constexpr int kLoads = 6;

// The option that makes the bench the child that loads a file kLoads times.
inline constexpr const char *kReloadFlag = "--reload-series";

// The child's side, for `calendar_bench --reload-series FILE` (argv[2] is the file): loads the
// file kLoads times as the program reloads it, the list of one load alive until the next
// load's list replaces it, the memory of the old one then given back, and prints the resident
// size after each load in KiB, then the number of alarms. Exits 1 when a load failed.
int reloadSeries(int argc, char **argv);

// The bench's side: the resident size after each load, in KiB, and the alarms of the last,
// from a fresh child started through the launcher (self is the bench's own executable).
struct Reloads
{
    std::vector<qint64> kb; // after each load; empty when the child failed
    qint64 alarms = 0;
};
Reloads measureReloads(Launcher &launcher, const std::string &self, const std::string &file);

} // namespace bench
