#pragma once

#include "base/outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the calendar file's bytes, for a reader that must never hang or run out of memory on
// whatever the calendar path names.
class CalendarFile
{
public:
    // No calendar a calendar program writes comes near this.
    static constexpr qint64 kMaxBytes = qint64(2) * 1024 * 1024 * 1024;

    // What tells one version of a file from another without reading it: its size, its time of
    // last change to the nanosecond (to the 100 ns on Windows), and which file it is (device and
    // inode; the volume and file index on Windows), so that a file renamed over the old one is
    // seen even with the old one's size and time.
    struct Stamp
    {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        quint64 volume = 0;
        quint64 id = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };

    struct Contents
    {
        QByteArray bytes;     // the whole file
        bool created = false; // the file did not exist and was created empty
        // Of the file as opened, taken before its bytes were read; none for a file created.
        std::optional<Stamp> stamp = {};
    };

    // Only a regular file (or a symbolic link to one) is read; it is opened so that opening can
    // never block (a FIFO, a device), and one larger than kMaxBytes is refused, with its size
    // in the reason, before anything is read. createIfMissing: a missing file is created empty
    // (and yields no bytes), as the program does; otherwise missing is an error. A failure's
    // reason names the path.
    static Outcome<Contents> read(const QString &path, bool createIfMissing);
    // The stamp of the regular file path names now, opened as read() opens it; none where
    // read() would fail or create it (read() then tells why).
    static std::optional<Stamp> stamp(const QString &path);
};
