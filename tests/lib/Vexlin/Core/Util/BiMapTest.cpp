// The two-way id map and the integer-keyed map behind it.

#include "Vexlin/Core/Util/BiMap.hpp"
#include "../GraphTestSupport.hpp"
#include "Vexlin/Core/DeBruijn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
using GraphTest::fatalMessage;
using Util::BiMap;
using Util::IntMap;

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(BiMap, InsertionHandsOutTheSizeAsId)
{
    BiMap<std::string> m = Util::empty<std::string>();
    EXPECT_EQ(Util::size(m), 0);
    EXPECT_EQ(m.insert("b"), 0);
    EXPECT_EQ(m.insert("a"), 1);
    EXPECT_EQ(m.insert("c"), 2);
    EXPECT_EQ(Util::size(m), 3);
    EXPECT_EQ(Util::lookup_key(std::string("a"), m), std::optional<std::int64_t>(1));
    EXPECT_EQ(Util::lookup_val(2, m), "c");
    EXPECT_EQ(Util::lookup_key(std::string("z"), m), std::nullopt);
    EXPECT_EQ(show(m),
              "BiMap (fromList [(\"a\",1),(\"b\",0),(\"c\",2)]) (fromList [(0,\"b\"),(1,\"a\"),(2,\"c\")])");
}

TEST(BiMap, InsertingAPresentValueGivesItASecondId)
{
    BiMap<std::string> m;
    m.insert("x");
    m.insert("y");
    EXPECT_EQ(m.insert("x"), 2);
    EXPECT_EQ(Util::size(m), 3);
    EXPECT_EQ(Util::lookup_key(std::string("x"), m), std::optional<std::int64_t>(2));
    EXPECT_EQ(Util::lookup_val(0, m), "x");
    EXPECT_EQ(Util::lookup_val(2, m), "x");
    EXPECT_EQ(show(m), "BiMap (fromList [(\"x\",2),(\"y\",1)]) (fromList [(0,\"x\"),(1,\"y\"),(2,\"x\")])");
}

TEST(BiMap, ValueStyleInsertionLeavesTheOldMap)
{
    const BiMap<std::string> before = Util::insert(std::string("a"), Util::empty<std::string>()).second;
    auto [id, after] = Util::insert(std::string("b"), before);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Util::size(before), 1);
    EXPECT_EQ(Util::size(after), 2);
    EXPECT_EQ(Util::lookup_key(std::string("b"), before), std::nullopt);
}

TEST(BiMap, LookupOfAnAbsentIdNamesTheId)
{
    BiMap<std::string> m;
    m.insert("a");
    for (std::int64_t id : {std::int64_t{-1}, std::int64_t{1}, std::int64_t{1} << 40}) {
        EXPECT_EQ(fatalMessage([&] { Util::lookup_val(id, m); }),
                  "IntMap.at: key " + std::to_string(id) + " is not an element of the map");
    }
}

// The two maps a BiMap stands for, kept plainly: the reference its behaviour is checked against.
struct TwoMaps {
    std::map<float, std::int64_t, KeyLess> toId;
    std::map<std::int64_t, float> toValue;

    std::int64_t insert(float v)
    {
        const auto id = static_cast<std::int64_t>(toValue.size());
        toId.insert_or_assign(v, id); // an equal key keeps its object
        toValue[id] = v;
        return id;
    }
    std::int64_t intern(float v)
    {
        const auto it = toId.find(v);
        return it != toId.end() ? it->second : insert(v);
    }
    std::string text() const
    {
        std::string out = "BiMap ";
        showsPrec(out, 11, toId);
        out += ' ';
        showsPrec(out, 11, toValue);
        return out;
    }
};

// Random insertions, requests and maps built from both fields, over floats whose equal keys print
// apart (-0.0 and 0.0, NaNs of two signs) and ids outside the run 0 .. n-1 and outside the index's
// range: every result, lookup and textual form is that of the two plain maps.
TEST(BiMap, BehavesAsItsTwoMaps)
{
    std::vector<float> pool = {0.0f,    -0.0f, nan, -std::nanf("7"), std::numeric_limits<float>::infinity(),
                               1.0e-45f};
    for (int i = 1; i <= 40; ++i) {
        pool.push_back(static_cast<float>(i) / 8.0f);
    }
    const std::int64_t ids[] = {-3, 0, 1, 2, 3, 5, 8, 13, 4294967294, 4294967295, std::int64_t{1} << 40};
    std::mt19937_64 rng(7);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Half the time one of the first four, so that equal keys of two forms meet often.
    const auto pick = [&] { return pool[below(2) == 0 ? below(4) : below(pool.size())]; };
    for (int trial = 0; trial < 200 && !HasFailure(); ++trial) {
        TwoMaps model;
        BiMap<float> m;
        if (trial % 2 == 1) {
            IntMap<float> values;
            std::vector<std::int64_t> used;
            for (std::size_t n = below(8); n > 0; --n) {
                const std::int64_t id = ids[below(std::size(ids))];
                const float v = pick();
                values.insert(id, v);
                model.toValue[id] = v;
                used.push_back(id);
            }
            m = BiMap<float>(std::move(values));
            for (std::size_t n = below(12); n > 0; --n) {
                const std::int64_t id =
                    !used.empty() && below(4) != 0 ? used[below(used.size())] : ids[below(std::size(ids))];
                const float* own = m.toValue().find(id);
                // The value under the id itself (as a reader passes it), or any value.
                const bool ownKey = own != nullptr && below(2) == 0;
                const float key = ownKey ? *own : pick();
                m.assignKey(ownKey ? *own : key, id);
                model.toId.insert_or_assign(key, id);
            }
        }
        ASSERT_EQ(show(m), model.text());
        for (int step = 0; step < 60; ++step) {
            const float v = pick();
            const bool request = below(2) == 0;
            const std::int64_t id = request ? m.intern(v).id : m.insert(v);
            ASSERT_EQ(id, request ? model.intern(v) : model.insert(v)) << show(v);
            ASSERT_EQ(show(m), model.text()) << (request ? "intern " : "insert ") << show(v);
        }
        EXPECT_EQ(Util::size(m), static_cast<std::int64_t>(model.toValue.size()));
        EXPECT_EQ(m.keyCount(), model.toId.size());
        for (float v : pool) {
            const auto it = model.toId.find(v);
            EXPECT_EQ(Util::lookup_key(v, m),
                      it == model.toId.end() ? std::nullopt : std::optional(it->second));
        }
    }
}

// Ids whose hashes share home slots wrap around the end of the table and close up again when one
// of them goes (a slot whose home lies between the gap and itself stays); growing keeps every id.
TEST(IdIndex, ClustersWrapAroundAndCloseUpOnRemoval)
{
    // Without salt a tag is the top half of the hash times an odd constant; hashes are made from the
    // tags wanted with that constant's inverse.
    Util::storage::IdIndex index(0);
    constexpr std::uint64_t odd = 0x9e3779b97f4a7c15ULL;
    std::uint64_t inverse = odd;
    for (int i = 0; i < 6; ++i) {
        inverse *= 2 - odd * inverse;
    }
    // The table starts with 16 slots, and the tag's top 4 bits choose the home slot: ids 0, 2 and 3
    // start at the last slot, 1 and 4 at the first, 5 at the second, 6 at the one before the last.
    const std::uint64_t homes[] = {15, 0, 15, 15, 0, 1, 14};
    const auto hashOf = [&](std::int64_t id) {
        return (homes[id % 7] << 60 | static_cast<std::uint64_t>(id) << 32) * inverse;
    };
    ASSERT_EQ(Util::storage::IdIndex::tagOf(hashOf(2), 0), 0xf0000002u);
    const auto has = [&](std::int64_t id) {
        return index.find(hashOf(id), [&](std::int64_t found) { return found == id; }) == id;
    };
    std::set<std::int64_t> present;
    for (std::int64_t id = 0; id < 7; ++id) {
        index.insert(hashOf(id), id);
        present.insert(id);
    }
    for (std::int64_t gone : {0, 1, 6, 3}) {
        EXPECT_TRUE(index.erase(hashOf(gone), gone));
        EXPECT_FALSE(index.erase(hashOf(gone), gone));
        present.erase(gone);
        for (std::int64_t id = 0; id < 7; ++id) {
            EXPECT_EQ(has(id), present.count(id) == 1) << "id " << id << " after removing " << gone;
        }
    }
    for (std::int64_t id = 20; id < 40; ++id) {
        index.insert(hashOf(id), id);
        present.insert(id);
    }
    EXPECT_EQ(index.size(), present.size());
    for (std::int64_t id : present) {
        EXPECT_TRUE(has(id)) << id;
    }
    std::set<std::int64_t> listed;
    index.forEach([&](std::int64_t id) { listed.insert(id); });
    EXPECT_EQ(listed, present);
}

// Ids under one hash share a tag, a home and a cluster: the index takes `maxPerTag` of them and
// refuses the next, while ids of other tags still join the same cluster; once one of the tag's ids
// goes, another is taken again.
TEST(IdIndex, OneTagHoldsAtMostMaxPerTagIds)
{
    using Util::storage::IdIndex;
    IdIndex index(0);
    constexpr std::uint64_t shared = 0x0123456789abcdefULL;
    const std::uint32_t tag = IdIndex::tagOf(shared, 0);
    constexpr auto full = static_cast<std::int64_t>(IdIndex::maxPerTag);
    for (std::int64_t id = 0; id < full; ++id) {
        EXPECT_TRUE(index.insert(shared, id)) << id;
    }
    EXPECT_FALSE(index.insert(shared, full));
    // A hash of another tag with the same home (the same top bits at every table size so far).
    std::uint64_t other = shared + 1;
    while (IdIndex::tagOf(other, 0) == tag || IdIndex::tagOf(other, 0) >> 24 != tag >> 24) {
        ++other;
    }
    EXPECT_TRUE(index.insert(other, 100));
    const auto found = [&](std::uint64_t hash, std::int64_t id) {
        return index.find(hash, [&](std::int64_t i) { return i == id; }) == id;
    };
    for (std::int64_t id = 0; id < full; ++id) {
        EXPECT_TRUE(found(shared, id)) << id;
    }
    EXPECT_FALSE(found(shared, full));
    EXPECT_TRUE(found(other, 100));
    EXPECT_TRUE(index.erase(shared, 3));
    EXPECT_TRUE(index.insert(shared, full));
    EXPECT_TRUE(found(shared, full));
    EXPECT_FALSE(index.insert(shared, full + 1));
    EXPECT_EQ(index.size(), IdIndex::maxPerTag + 1);
}

TEST(BiMap, TextualFormOfNodes)
{
    BiMap<Exp> m;
    EXPECT_EQ(show(m), "BiMap (fromList []) (fromList [])");
    m.insert(PassAll{});
    m.insert(Filter_{0});
    EXPECT_EQ(show(m), "BiMap (fromList [(PassAll,0),(Filter 0,1)]) (fromList [(0,PassAll),(1,Filter 0)])");
    std::string out;
    showsPrec(out, 11, BiMap<Exp>{});
    EXPECT_EQ(out, "(BiMap (fromList []) (fromList []))");
}

// Keys outside the unbroken run 0 .. n-1 (as in a map read back from text) keep their order and
// join the run once the gap before them is filled.
TEST(IntMap, AnyKeySetInAscendingOrder)
{
    IntMap<std::string> m;
    m.insert(3, "three");
    m.insert(-2, "minus two");
    m.insert(1, "one");
    m.insert(0, "zero");
    EXPECT_EQ(m.size(), 4);
    EXPECT_EQ(show(m), "fromList [(-2,\"minus two\"),(0,\"zero\"),(1,\"one\"),(3,\"three\")]");
    m.insert(2, "two");
    m.insert(3, "THREE");
    EXPECT_EQ(m.size(), 5);
    EXPECT_EQ(show(m), "fromList [(-2,\"minus two\"),(0,\"zero\"),(1,\"one\"),(2,\"two\"),(3,\"THREE\")]");
    m.insert(4, "four");
    for (std::int64_t k = -2; k <= 4; ++k) {
        EXPECT_EQ(m.find(k) != nullptr, k != -1) << k;
    }
    EXPECT_EQ(m.at(4), "four");
    EXPECT_EQ(fatalMessage([&] { m.at(-1); }), "IntMap.at: key -1 is not an element of the map");

    std::string out;
    showsPrec(out, 11, IntMap<std::int64_t>{});
    EXPECT_EQ(out, "(fromList [])");
}

} // namespace
