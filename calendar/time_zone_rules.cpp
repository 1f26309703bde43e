#include "calendar/time_zone_rules.h"

#include <algorithm>

namespace {

// Readings and moments are far from the int64 edges once clamped here, so that the probes a
// day either side and adding or taking away an offset cannot overflow.
constexpr qint64 kFarthestReading = qint64(1) << 62;
// Wider than any offset, so that a probe this far either side of a reading lies before and
// after the moment it stands for.
constexpr qint64 kProbe = 26 * 3600;

} // namespace

TimeZoneRules::TimeZoneRules() = default;

TimeZoneRules::~TimeZoneRules() = default;

void TimeZoneRules::clearCache() { m_cache.clear(); }

int TimeZoneRules::offsetAtUtc(qint64 utc) const
{
    return m_cache.offsetAt(utc, [this](qint64 moment) { return computeOffsetAtUtc(moment); });
}

qint64 TimeZoneRules::toWall(qint64 utc) const
{
    const qint64 moment = std::clamp(utc, -kFarthestReading, kFarthestReading);
    return moment + offsetAtUtc(moment);
}

qint64 TimeZoneRules::toUtc(qint64 wall) const
{
    const qint64 reading = std::clamp(wall, -kFarthestReading, kFarthestReading);
    const int before = offsetAtUtc(reading - kProbe);
    const int after = offsetAtUtc(reading + kProbe);
    if (before == after)
        return reading - before;
    // A change lies near: the reading is the wall clock of each offset whose moment really
    // has that offset. Both -> shown twice, the first is meant; neither -> skipped.
    const qint64 withBefore = reading - before;
    const qint64 withAfter = reading - after;
    const bool beforeFits = offsetAtUtc(withBefore) == before;
    const bool afterFits = offsetAtUtc(withAfter) == after;
    if (beforeFits && afterFits)
        return std::min(withBefore, withAfter);
    if (afterFits)
        return withAfter;
    return withBefore;
}
