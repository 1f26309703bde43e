#pragma once

#include <QDateTime>

#include <limits>

// Which alarms a load keeps, as readings of the local wall clock (seconds as in
// civil_time.h).
struct AlarmHorizon
{
    static constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
    static constexpr int kDefaultHorizonDays = 7;

    // Alarms before this are past and dropped, to the second. The lowest value keeps all.
    qint64 keepFrom = std::numeric_limits<qint64>::min();
    // The present: of a repeating event's occurrences missed before it, only the latest is
    // kept, so that a long gap fires a series once.
    qint64 now = std::numeric_limits<qint64>::min();
    // A repeating event's occurrences are looked at up to here; the next load moves it on.
    qint64 seriesUntil = std::numeric_limits<qint64>::min();
    // No alarm after this at all.
    qint64 until = kNoLimit;

    // The local reading of a moment, to the second; an invalid moment gives the lowest value.
    static qint64 localSecs(const QDateTime &moment);

    // What the program keeps: from keepFrom (invalid: keep everything), with now as the present
    // and the default horizon for series.
    static AlarmHorizon from(const QDateTime &keepFrom, const QDateTime &now);
    static AlarmHorizon from(const QDateTime &keepFrom) { return from(keepFrom, keepFrom); }
};
