/*
 * Turns the two moments a load is given into the local second counts that alarms are compared
 * with, and sets from them how far a repeating event is followed.
 */
#include "calendar/alarm_horizon.h"

#include "calendar/civil_time.h"

qint64 AlarmHorizon::localSecs(const QDateTime &moment)
{
    if (!moment.isValid())
        return std::numeric_limits<qint64>::min();
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    return civil::secsOf(date.year(), date.month(), date.day())
           + local.time().msecsSinceStartOfDay() / 1000;
}

AlarmHorizon AlarmHorizon::from(const QDateTime &keepFrom, const QDateTime &now)
{
    AlarmHorizon horizon;
    horizon.keepFrom = localSecs(keepFrom);
    horizon.now = now.isValid() ? localSecs(now) : horizon.keepFrom;
    // The later of the two: where keepFrom lies ahead of now, the days still count from keepFrom.
    const qint64 base = std::max(horizon.now, horizon.keepFrom);
    horizon.seriesUntil = base == std::numeric_limits<qint64>::min()
                              ? base
                              : base + kDefaultHorizonDays * civil::kSecsPerDay;
    return horizon;
}
