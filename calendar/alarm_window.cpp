/*
 * Turns moments into second counts on the local wall clock and derives from them the bounds of a
 * load.
 */
#include "calendar/alarm_window.h"

#include "calendar/civil_time.h"

qint64 AlarmWindow::localSecs(const QDateTime &moment)
{
    if (!moment.isValid())
        return std::numeric_limits<qint64>::min();
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    return civil::secsOf(date.year(), date.month(), date.day())
           + local.time().msecsSinceStartOfDay() / 1000;
}

AlarmWindow AlarmWindow::from(const QDateTime &keepFrom, const QDateTime &now)
{
    AlarmWindow window;
    window.keepFrom = localSecs(keepFrom);
    window.now = now.isValid() ? localSecs(now) : window.keepFrom;
    // An invalid now has become keepFrom, so base is the lowest value only when both moments are
    // invalid; seriesUntil then stays there too.
    const qint64 base = std::max(window.now, window.keepFrom);
    window.seriesUntil = base == std::numeric_limits<qint64>::min()
        ? base
        : base + kDefaultHorizonDays * civil::kSecsPerDay;
    return window;
}
