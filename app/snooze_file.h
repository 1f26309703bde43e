#pragma once

#include "app/alarm_clock.h"
#include "base/outcome.h"

#include <QList>
#include <QString>

// brindlecap.snooze: the snoozed alarms, kept so that they come back after a restart too.
// JSON, written to a new file that replaces the old one, so that a crash leaves either.
namespace SnoozeFile {

// A missing file is none snoozed; so is one that cannot be read, whose reason is given.
Outcome<QList<AlarmClock::Snoozed>> read(const QString &path);
Outcome<void> write(const QString &path, const QList<AlarmClock::Snoozed> &snoozed);

} // namespace SnoozeFile
