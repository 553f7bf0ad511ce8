// The open-addressing table the store's index and the conversion's tables share: entries of few
// homes, run together and around the end of the array, added and erased in random order through
// growth, against a plain set.

#include "Vexlin/Core/Util/ProbeTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string_view>
#include <vector>

namespace {

using namespace Vexlin::Core;

struct Keys {
    using Slot = std::uint32_t;
    static constexpr Slot empty = 0;
    static bool isEmpty(Slot s) noexcept { return s == empty; }
    static constexpr unsigned firstBits = 3;
    static constexpr unsigned maxBits = 20;
    static constexpr std::size_t loadNumerator = 3;
    static constexpr std::size_t loadDenominator = 4;
    static constexpr std::string_view tooMany = "too many keys";
};

// A key's hash puts it at one of four homes spread over the array, one of them its last slot, so
// the runs are long and wrap around; the low bits keep the keys apart otherwise.
std::uint64_t hashOf(std::uint32_t key)
{
    static constexpr std::uint64_t homes[] = {0, 0x4000000000000000ULL, 0x8000000000000000ULL,
                                              ~std::uint64_t{0}};
    return homes[key % 4] ^ key;
}

TEST(ProbeTable, KeysOfFewHomesStayFoundThroughInsertsErasesAndGrowth)
{
    Util::ProbeTable<Keys> table;
    std::set<std::uint32_t> model;
    const auto find = [&](std::uint32_t key) {
        return table.probe(hashOf(key), [&](std::uint32_t s) { return s == key; });
    };
    EXPECT_FALSE(find(1).found); // no array yet
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        const std::uint32_t key = 1 + random() % 300;
        const auto p = find(key);
        ASSERT_EQ(p.found, model.count(key) == 1) << "key " << key << " at step " << step;
        if (p.found) {
            table.eraseAt(p.index, hashOf);
            model.erase(key);
        } else {
            table.insertAt(p, hashOf(key), key, hashOf);
            model.insert(key);
        }
        ASSERT_EQ(table.size(), model.size());
        ASSERT_LE(table.size() * 4, table.capacity() * 3);
        if (step % 97 == 0) {
            std::set<std::uint32_t> listed;
            table.forEach([&](std::uint32_t s) { listed.insert(s); });
            ASSERT_EQ(listed, model) << "at step " << step;
            for (std::uint32_t k = 1; k <= 300; ++k) {
                ASSERT_EQ(find(k).found, model.count(k) == 1) << "key " << k << " at step " << step;
            }
        }
    }
    EXPECT_GE(table.capacity(), 64u); // it grew
}

} // namespace
