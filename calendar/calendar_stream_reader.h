#pragma once

#include "alarm_entry.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <optional>

// Reads a calendar's 8-bit text (in the system's encoding) from a device piece by piece and
// feeds the line state machine as lines complete, so that a large file never stands in memory
// whole. The alarms are those that CalendarReader::readAlarms finds in the device's whole
// content decoded at once with QStringDecoder(QStringConverter::System).
class CalendarStreamReader
{
public:
    static constexpr qsizetype kDefaultChunkBytes = 64 * 1024;

    // The alarms, or nothing when the device fails to read (error then tells why).
    static std::optional<AlarmList> read(QIODevice &device, const QDateTime &keepFrom,
                                         QString *error,
                                         qsizetype chunkBytes = kDefaultChunkBytes);
};
