#pragma once

#include "calendar/civil_time.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>

// A zone's offsets from UTC remembered by weeks, days and hours of moments, since a load asks
// for the same few weeks again and again and the rules behind them (Qt's time-zone database,
// libical's expansion of a definition) are slow to ask. A cache of its own, apart from the
// rules it serves, because its packing of each entry into one word is what lets threads share
// local() without a lock. The look-up stays inline here: it runs for every conversion.
class OffsetCache
{
public:
    OffsetCache();

    // The offset at the UTC moment: the cached one of the moment's span, or else what
    // compute(qint64 utc) gives, the offset as the rules have it, which is then remembered.
    template<typename Compute>
    int offsetAt(qint64 utc, const Compute &compute) const;

    // Makes every entry stale: for rules that change under the cache (a zone defined anew, the
    // system's zone moved).
    void clear();

private:
    // Moments are looked up within the years a stamp can be written for, with a few days
    // either side so that a reading at an edge still finds its offset; the cache's hours stay
    // small.
    static constexpr qint64 kLowest = civil::kFirstSecs - 4 * civil::kSecsPerDay;
    static constexpr qint64 kHighest = civil::kEndSecs + 4 * civil::kSecsPerDay;

    // An entry packs, from the top: the generation it was written in (19 bits), the span's
    // number counted from kLowest (27 bits, room for every hour of the years) and the offset
    // plus kOffsetBias (18 bits); one word, read and written whole. Offsets beyond 36 hours
    // either way are no zone's and are not cached.
    static constexpr int kOffsetBits = 18;
    static constexpr int kSpanBits = 27;
    static constexpr int kGenerationBits = 64 - kSpanBits - kOffsetBits;
    static constexpr int kOffsetBias = 1 << (kOffsetBits - 1);
    // The offset field's value for a span in which the offset changes: look at smaller spans.
    static constexpr quint64 kChanging = (quint64(1) << kOffsetBits) - 1;
    static constexpr quint32 kGenerations = quint32(1) << kGenerationBits;
    static_assert((kHighest - kLowest) / 3600 < (qint64(1) << kSpanBits));

    // A week, a day, an hour: most weeks hold no change of offset, so a few hundred entries
    // cover a calendar's years; a week that holds one is looked at by days, its day by hours,
    // and its hour moment by moment. A week that changes and changes back again (no zone does
    // that) would be missed.
    static constexpr qint64 kSpans[] = {7 * 86400, 86400, 3600};
    // Entries for weeks, days and hours, so many of each.
    static constexpr size_t kCacheSize = 1024;

    mutable std::unique_ptr<std::atomic<quint64>[]> m_cache;
    // Entries of another generation are stale: clearing the cache is one store.
    std::atomic<quint32> m_generation{1};
};

template<typename Compute>
int OffsetCache::offsetAt(qint64 utc, const Compute &compute) const
{
    const qint64 moment = std::clamp(utc, kLowest, kHighest);
    const quint64 generation = m_generation.load(std::memory_order_relaxed);
    for (size_t level = 0; level < std::size(kSpans); ++level) {
        const qint64 length = kSpans[level];
        const qint64 span = (moment - kLowest) / length;
        const quint64 key = (generation << kSpanBits | quint64(span)) << kOffsetBits;
        std::atomic<quint64> &entry = m_cache[level * kCacheSize + size_t(span) % kCacheSize];
        const quint64 cached = entry.load(std::memory_order_relaxed);
        if ((cached & ~kChanging) == key) {
            if ((cached & kChanging) == kChanging)
                continue;
            return int(qint64(cached & kChanging) - kOffsetBias);
        }
        const qint64 start = kLowest + span * length;
        const int first = compute(start);
        if (first != compute(start + length - 1)) {
            entry.store(key | kChanging, std::memory_order_relaxed);
            continue;
        }
        if (std::abs(first) < kOffsetBias)
            entry.store(key | quint64(first + kOffsetBias), std::memory_order_relaxed);
        return first;
    }
    // The offset changes within this very hour.
    return compute(moment);
}
