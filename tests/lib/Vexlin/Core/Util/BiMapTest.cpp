// The two-way id map and the integer-keyed map behind it.

#include "Vexlin/Core/Util/BiMap.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "../GraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
using GraphTest::fatalMessage;
using Util::BiMap;
using Util::IntMap;

namespace {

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
    EXPECT_EQ(show(m), "BiMap (fromList [(\"a\",1),(\"b\",0),(\"c\",2)]) (fromList [(0,\"b\"),(1,\"a\"),(2,\"c\")])");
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
