#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// For speed: the standard reader puts a hundred thousand alarms in the order of their moments,
// and its components in the order of their versions' keys, each as pairs (key, place) made in
// the order of the place; std::sort's comparisons of them were a twentieth of the helper's
// time. A least-significant-digit radix sort, a byte a pass, passes over the bytes that every
// key has alike (the high bytes of a moment in seconds), and is stable, so that pairs made in
// the order of their second member end as std::sort would put them: by key, then by place.
template<std::integral Key, typename Value>
void sortByKeyStable(std::vector<std::pair<Key, Value>> &pairs)
{
    using Unsigned = std::make_unsigned_t<Key>;
    constexpr int kBytes = int(sizeof(Key));
    // Signed keys as unsigned ones of the same order: the sign bit flipped.
    const auto bits = [](Key key) {
        Unsigned u = Unsigned(key);
        if constexpr (std::is_signed_v<Key>)
            u ^= Unsigned(1) << (8 * kBytes - 1);
        return u;
    };
    if (pairs.size() < 2)
        return;
    std::array<std::array<size_t, 256>, kBytes> counts{};
    for (const auto &pair : pairs) {
        const Unsigned u = bits(pair.first);
        for (int b = 0; b < kBytes; ++b)
            ++counts[size_t(b)][(u >> (8 * b)) & 0xFF];
    }
    std::vector<std::pair<Key, Value>> other(pairs.size());
    std::vector<std::pair<Key, Value>> *from = &pairs, *to = &other;
    for (int b = 0; b < kBytes; ++b) {
        std::array<size_t, 256> &count = counts[size_t(b)];
        const Unsigned firstByte = (bits((*from)[0].first) >> (8 * b)) & 0xFF;
        if (count[firstByte] == pairs.size())
            continue; // every key has this byte alike
        size_t at = 0;
        for (size_t &c : count)
            at += std::exchange(c, at);
        for (auto &pair : *from)
            (*to)[count[(bits(pair.first) >> (8 * b)) & 0xFF]++] = std::move(pair);
        std::swap(from, to);
    }
    if (from != &pairs)
        pairs = std::move(*from);
}
