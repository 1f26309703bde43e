#include "calendar/offset_cache.h"

OffsetCache::OffsetCache()
    : m_cache(std::make_unique<std::atomic<quint64>[]>(std::size(kSpans) * kCacheSize))
{
    for (size_t i = 0; i < std::size(kSpans) * kCacheSize; ++i)
        m_cache[i].store(0, std::memory_order_relaxed);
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
