#pragma once

#include "app/alarm_clock.h"
#include "base/outcome.h"

#include <QString>

// brindlecap.state: the alarm clock's record (AlarmClock::Record), rewritten at every check and
// before every firing, so that a run killed at any moment fires nothing twice after its restart
// and the next start knows what it missed. JSON, written to a new file that replaces the old
// one once it is on the disk, so that a crash or a power cut leaves the one or the other.
namespace StateFile {

// A missing file is the record of nothing (the first start); one that cannot be read gives
// its reason.
Outcome<AlarmClock::Record> read(const QString &path);
Outcome<void> write(const QString &path, const AlarmClock::Record &record);

} // namespace StateFile
