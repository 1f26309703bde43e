#pragma once

#include "tools/bench/launcher.h"
#include "tools/bench/options.h"
#include "tools/bench/report.h"

#include <QString>

#include <string>
#include <vector>

namespace bench {

// For each size, writes the standard calendar to dir both as one file and as a folder of
// one-event files, times the helper on each, one after the other, on all CPUs and on the
// pinned ones (when there are two), and prints the folders' table. Appends the verdicts of the
// largest size, one a placement. False, said on stderr, when a calendar cannot be written.
bool timeFolders(Launcher &launcher, const std::string &tool, const QString &dir,
                 const Options &options, const std::vector<int> &pinnedCpus,
                 std::vector<FolderVerdict> *verdicts);

} // namespace bench
