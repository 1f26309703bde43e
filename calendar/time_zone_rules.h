#pragma once

#include "calendar/offset_cache.h"

#include <QtGlobal>

// One time zone's rules: how far its wall clock stands from UTC at each moment. Moments and
// readings are seconds as in civil_time.h. The kinds of rules (time_zone_kinds.h) say only
// what the offset is; turning readings into moments and back, and remembering offsets, is
// the same for all of them and so is done here once.
class TimeZoneRules
{
public:
    TimeZoneRules();
    virtual ~TimeZoneRules();
    TimeZoneRules(const TimeZoneRules &) = delete;
    TimeZoneRules &operator=(const TimeZoneRules &) = delete;

    // The zone's offset from UTC, in seconds, at the UTC moment. Looked up once a week of
    // moments (a day or an hour around a change) and remembered, since a load asks for the
    // same few weeks again and again.
    int offsetAtUtc(qint64 utc) const;

    qint64 toWall(qint64 utc) const;
    // The moment at which the zone's wall clock reads wall. A reading the clock shows twice
    // (when it is set back) is its first moment; one it skips (when it is set forward) is read
    // with the offset from before the change, as RFC 5545 has it.
    qint64 toUtc(qint64 wall) const;

protected:
    // The offset as the rules give it, uncached.
    virtual int computeOffsetAtUtc(qint64 utc) const = 0;
    // For rules that change under the cache: a zone defined anew, the system's zone moved.
    void clearCache();

private:
    OffsetCache m_cache;
};
