#include "calendar/key_order.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

// Pairs made in the order of their place, as the reader makes them, sorted both ways.
template<typename Key>
void expectAsStdSort(const std::vector<Key> &keys, const std::string &what)
{
    std::vector<std::pair<Key, size_t>> pairs;
    for (size_t i = 0; i < keys.size(); ++i)
        pairs.emplace_back(keys[i], i);
    std::vector<std::pair<Key, size_t>> want = pairs;
    std::sort(want.begin(), want.end());
    sortByKeyStable(pairs);
    EXPECT_EQ(pairs, want) << what;
}

TEST(KeyOrder, OrdersAsStdSortDoes)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Row
    {
        const char *name;
        std::vector<qint64> keys;
    } rows[] = {
        {"Empty", {}},
        {"One", {5}},
        {"Reversed", {3, 2, 1}},
        {"TiesKeepTheirPlaces", {7, 1, 7, 1, 7}},
        {"AllAlike", {9, 9, 9}},
        {"NegativeBeforePositive", {1, -1, 0, -256, 256}},
        {"Extremes", {kMax, 0, kMin, -1, kMin + 1, kMax - 1}},
        // Keys alike in every byte but one: the passes over the others are left out.
        {"OneByteDiffers", {0x1234000000, 0x1234FF0000, 0x1234010000}},
        {"HighByteOnly", {qint64(1) << 56, 0, qint64(3) << 56, qint64(2) << 56}},
    };
    for (const Row &row : rows)
        expectAsStdSort(row.keys, row.name);
}

TEST(KeyOrder, OrdersRandomKeysAsStdSortDoes)
{
    std::mt19937_64 random(20260301);
    for (int round = 0; round < 200; ++round) {
        const size_t n = random() % 3000;
        // Moments in seconds over a few years, with ties; and hashes over all 64 bits.
        std::vector<qint64> moments(n);
        std::vector<size_t> hashes(n);
        for (size_t i = 0; i < n; ++i) {
            moments[i] = qint64(random() % 200'000'000) - 100'000'000 + (i % 7 == 0 ? 0 : 1);
            hashes[i] = round % 2 ? size_t(random()) : size_t(random() % 50);
        }
        expectAsStdSort(moments, "moments, round " + std::to_string(round));
        expectAsStdSort(hashes, "hashes, round " + std::to_string(round));
        if (HasFailure())
            return;
    }
}

} // namespace
