#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class ActivityLogger;

// What the program's own small files (the snoozed alarms, the state) share: they are read whole,
// and one that cannot be read is moved out of the way rather than stop the program.
namespace KeptFile {

// Far larger than any such file the program writes.
constexpr qint64 kMostBytes = 8 * 1024 * 1024;

// The file's bytes, none for a missing file; a file larger than mostBytes is refused unread.
Outcome<QByteArray> readSmall(const QString &path, qint64 mostBytes = kMostBytes);

// Renames the file to PATH.corrupt-yyyyMMddHHmmss (a number after it when that is taken), so
// that a fresh one is started and the old one can still be looked at; the log says where it
// went, or why it stayed.
void setAside(const QString &path, const QDateTime &now, ActivityLogger &log);

} // namespace KeptFile
