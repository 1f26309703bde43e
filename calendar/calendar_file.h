#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QString>

// Reads the calendar file's bytes, for a reader that must never hang or run out of memory on
// whatever the calendar path names.
class CalendarFile
{
public:
    // No calendar a calendar program writes comes near this.
    static constexpr qint64 kMaxBytes = qint64(2) * 1024 * 1024 * 1024;

    struct Contents
    {
        QByteArray bytes;     // the whole file
        bool created = false; // the file did not exist and was created empty
    };

    // Only a regular file (or a symbolic link to one) is read; it is opened so that opening can
    // never block (a FIFO, a device), and one larger than kMaxBytes is refused, with its size
    // in the reason, before anything is read. createIfMissing: a missing file is created empty
    // (and yields no bytes), as the program does; otherwise missing is an error. A failure's
    // reason names the path.
    static Outcome<Contents> read(const QString &path, bool createIfMissing);
};
