#pragma once

#include "alarm_entry.h"

#include <QByteArrayView>
#include <QDateTime>

// Reads a calendar's whole 8-bit text (in the system's encoding) on several threads at once.
// The alarms are those that CalendarReader::readAlarms finds in the text decoded at once with
// QStringDecoder(QStringConverter::System), null-ness of their strings included.
//
// The text is cut into pieces at BEGIN:VEVENT and BEGIN:VTODO lines, and each piece is read
// on the guess that the lines before it leave nothing behind for it, which is what a calendar
// as its application writes it gives. A piece whose guess turns out wrong is read again after
// the piece before it, as a single reading would.
class CalendarParallelReader
{
public:
    // pieceBytes and threads 0 choose by the text's size and the machine; other values are
    // for tests, which want many pieces of a small text, or one thread.
    static AlarmList read(QByteArrayView text, const QDateTime &keepFrom,
                          qsizetype pieceBytes = 0, int threads = 0);
};
