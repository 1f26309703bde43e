#include "calendar/offset_cache.h"

// The entries are value-initialized, 0: of no generation. A load makes several caches (one a
// zone of each file, and a folder of one-event files has thousands), so they are not zeroed a
// second time.
OffsetCache::OffsetCache()
    : m_cache(std::make_unique<std::atomic<quint64>[]>(std::size(kSpans) * kCacheSize))
{
}

void OffsetCache::clear()
{
    // A new generation makes every entry stale at once; only when the generations wrap
    // around are the entries wiped, so that none of long ago looks new.
    const quint32 next = (m_generation.load(std::memory_order_relaxed) + 1) % kGenerations;
    if (next == 0) {
        for (size_t i = 0; i < std::size(kSpans) * kCacheSize; ++i)
            m_cache[i].store(0, std::memory_order_relaxed);
    }
    m_generation.store(next == 0 ? 1 : next, std::memory_order_relaxed);
}
