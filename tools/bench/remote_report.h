#pragma once

#include "tools/bench/remote_timing.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace bench {

// What is measured and how, and the heading of the refreshes' table.
void printRemotePreamble(int events, qint64 bytes, int repeat);

// The table's lines of one source: its first read and its unchanged refreshes.
void printRemoteTiming(const RemoteTiming &timing);

// A source that could not be measured, and why.
void printRemoteSkipped(const char *source, const std::string &why);

// Judges each source's unchanged refreshes against the target and prints why; true when every
// target was met.
bool printRemoteTargets(const std::vector<RemoteTiming> &timings);

} // namespace bench
