#include "calendar_stream_reader.h"

#include "line_machine.h"

#include <QByteArray>

#include <cstring>

std::optional<AlarmList> CalendarStreamReader::read(QIODevice &device, const QDateTime &keepFrom,
                                                    QString *error, qsizetype chunkBytes)
{
    LineMachine machine(keepFrom);
    chunkBytes = qMax<qsizetype>(chunkBytes, 1);
    // The line not yet ended, followed by the piece just read.
    QByteArray text;
    qsizetype pending = 0;
    bool anyText = false;
    for (;;) {
        if (text.size() < pending + chunkBytes)
            text.resize(pending + chunkBytes);
        const qint64 got = device.read(text.data() + pending, chunkBytes);
        if (got < 0) {
            if (error)
                *error = device.errorString();
            return std::nullopt;
        }
        if (got == 0)
            break;
        anyText = true;
        const qsizetype length = pending + got;
        // The pending line holds no CR LF, but may end in the CR of one.
        const qsizetype used = machine.feedEndedLines(QByteArrayView(text.constData(), length),
                                                      qMax<qsizetype>(pending - 1, 0));
        pending = length - used;
        if (used > 0 && pending > 0)
            std::memmove(text.data(), text.constData() + used, size_t(pending));
    }
    // Empty text has no lines; otherwise the text after the last CR LF is one.
    if (anyText)
        machine.feedLastLine(QByteArrayView(text.constData(), pending));
    return machine.takeAlarms();
}
