// Containers as fields: textual form, equality, ordering, and the key order.

#include "CoreTestSupport.hpp"
#include "Vexlin/Core/Type.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
using CoreTest::showAt;

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ContainerText, ListsTuplesOptionalsMapsAndArrays)
{
    using OptInt = std::optional<std::int64_t>;
    // The number given to `showAt` is the surrounding precedence. At 11, an argument position, an
    // applied constructor is parenthesised, as in "(Just 2)", while lists, tuples and a bare
    // Nothing are not. Negative numbers are wrapped after a constructor, "Just (-2)", but not
    // inside a list or tuple. Maps print in key order, whatever the order of insertion.
    const std::pair<std::string, std::string> cases[] = {
        {showAt(11, std::vector<float>{-1.0f, 2.5f}), "[-1.0,2.5]"},
        {showAt(11, std::vector<Ty>{}), "[]"},
        {showAt(11, std::vector<std::vector<std::int64_t>>{{}, {1, -2}}), "[[],[1,-2]]"},
        {showAt(11, std::pair<std::int64_t, OptInt>{-1, 2}), "(-1,Just 2)"},
        {showAt(11, std::tuple<bool, ByteString, std::string>{true, "a", "b"}), R"((True,"a","b"))"},
        {showAt(0, OptInt{-2}), "Just (-2)"},
        {showAt(11, OptInt{2}), "(Just 2)"},
        {showAt(11, OptInt{}), "Nothing"},
        {showAt(11, std::optional<OptInt>{OptInt{1}}), "(Just (Just 1))"},
        {showAt(11, std::optional<PointSize>{PointSize_{1.0f}}), "(Just (PointSize 1.0))"},
        {showAt(0, std::optional<PolygonMode>{PolygonFill{}}), "Just PolygonFill"},
        {showAt(0, std::vector<std::optional<float>>{std::nullopt, -0.0f}), "[Nothing,Just (-0.0)]"},
        {showAt(0, std::map<std::int64_t, Ty>{{1, Single{InputType::V2F}}, {0, Single{InputType::Float}}}),
         "fromList [(0,Single Float),(1,Single V2F)]"},
        {showAt(11, std::map<std::int64_t, Ty>{}), "(fromList [])"},
        {showAt(0, std::map<ByteString, std::int64_t, KeyLess>{{"b", -1}, {"a", 2}}),
         R"(fromList [("a",2),("b",-1)])"},
        {showAt(0, Array<std::vector<std::int64_t>>{{{1}, {}}}), "fromList [[1],[]]"},
        {showAt(11, Array<std::int64_t>{}), "(fromList [])"},
        {show(std::vector<std::pair<ByteString, InputType>>{{"position", InputType::V3F},
                                                            {"uv", InputType::V2F}}),
         R"([("position",V3F),("uv",V2F)])"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
    }
    std::string list;
    showList(list, std::vector<PolygonMode>{PolygonFill{}, PolygonLine{2.0f}});
    EXPECT_EQ(list, "[PolygonFill,PolygonLine 2.0]");
}

TEST(ContainerOrder, LexicographicWithPrefixFirstAndNothingFirst)
{
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(compare(V{1, 2}, V{1, 2, 0}), Ordering::LT);
    // Decided at the second element, 2 against 1; the greater length of the right side no longer
    // matters.
    EXPECT_EQ(compare(V{1, 2}, V{1, 1, 9}), Ordering::GT);
    EXPECT_EQ(compare(V{}, V{}), Ordering::EQ);
    EXPECT_EQ(compare(std::optional<std::int64_t>{}, std::optional<std::int64_t>{-100}), Ordering::LT);
    // The first components differ, so the second ones, which would say the opposite, are not
    // consulted.
    EXPECT_EQ(compare(std::pair<std::int64_t, bool>{1, true}, std::pair<std::int64_t, bool>{2, false}),
              Ordering::LT);
    // Texts by character code, byte strings by unsigned byte value.
    EXPECT_EQ(compare(std::string("Zebra"), std::string("apple")), Ordering::LT);
    EXPECT_EQ(compare(std::string("\xC3\xA9"), std::string("z")), Ordering::GT);
    // 0x80 is 128 unsigned but -128 as a signed char, so a signed comparison would turn this
    // result around.
    EXPECT_EQ(compare(ByteString("\x80"), ByteString("\x7F")), Ordering::GT);
    EXPECT_EQ(compare(ByteString("ab"), ByteString("abc")), Ordering::LT);
    // Guards against a detour through signed numbers, where 4294967295 would become -1.
    EXPECT_EQ(compare(std::uint32_t{4294967295u}, std::uint32_t{0}), Ordering::GT);
}

TEST(ContainerOrder, NaNInsideContainers)
{
    // A list with a NaN is unequal to itself; its three-way comparison says greater both ways.
    const std::vector<float> withNaN{nan};
    const std::vector<float> one{1.0f};
    EXPECT_FALSE(detail::eqOf(withNaN, withNaN));
    EXPECT_TRUE(detail::eqOf(std::vector<float>{0.0f}, std::vector<float>{-0.0f}));
    EXPECT_EQ(compare(withNaN, one), Ordering::GT);
    // Greater in both directions means this comparison is no valid order for a set or map;
    // `KeyLess` serves there instead.
    EXPECT_EQ(compare(one, withNaN), Ordering::GT);
    // Lists derive their boolean comparisons from the three-way comparison...
    using detail::Rel;
    EXPECT_TRUE(detail::relOf<Rel::Gt>(withNaN, one));
    EXPECT_TRUE(detail::relOf<Rel::Gt>(one, withNaN));
    EXPECT_FALSE(detail::relOf<Rel::Le>(withNaN, one));
    // ... while pairs and optional values compare their last component directly.
    const std::pair<float, float> lastNaN{1.0f, nan};
    const std::pair<float, float> lastTwo{1.0f, 2.0f};
    EXPECT_EQ(compare(lastNaN, lastTwo), Ordering::GT);
    // The first components tie at 1.0, so NaN meets 2.0 directly and all four relations are false
    // both ways round, although `compare` has just answered greater.
    for (auto [a, b] : {std::pair{lastNaN, lastTwo}, std::pair{lastTwo, lastNaN}}) {
        EXPECT_FALSE(detail::relOf<Rel::Lt>(a, b));
        EXPECT_FALSE(detail::relOf<Rel::Le>(a, b));
        EXPECT_FALSE(detail::relOf<Rel::Gt>(a, b));
        EXPECT_FALSE(detail::relOf<Rel::Ge>(a, b));
    }
    const std::pair<float, float> firstNaN{nan, 0.0f};
    const std::pair<float, float> firstOne{1.0f, 0.0f};
    // Here NaN is not in the last component, so the three-way result decides and again says
    // greater both ways.
    EXPECT_TRUE(detail::relOf<Rel::Gt>(firstNaN, firstOne));
    EXPECT_TRUE(detail::relOf<Rel::Gt>(firstOne, firstNaN));
    const std::optional<float> justNaN{nan};
    EXPECT_FALSE(detail::relOf<Rel::Gt>(justNaN, std::optional<float>{1.0f}));
    // Nothing comes before any held value, and that is settled without looking at the NaN.
    EXPECT_TRUE(detail::relOf<Rel::Lt>(std::optional<float>{}, justNaN));
}

// The key order treats all NaNs as one key above infinity and both zeros as one key, which gives
// containers the consistent order that plain float comparison lacks.
TEST(KeyOrder, TotalOrderForContainerKeys)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(keyCompare(nan, -nan), Ordering::EQ);
    EXPECT_EQ(keyCompare(nan, inf), Ordering::GT);
    EXPECT_EQ(keyCompare(-inf, nan), Ordering::LT);
    EXPECT_EQ(keyCompare(-0.0f, 0.0f), Ordering::EQ);
    EXPECT_EQ(keyCompare(1.0f, 2.0f), Ordering::LT);

    // Six values make four keys: the two NaNs merge and so do the two zeros, leaving 0, 1,
    // infinity and NaN in that order.
    std::set<float, KeyLess> floats{nan, 1.0f, -0.0f, nan, 0.0f, inf};
    ASSERT_EQ(floats.size(), 4u);
    EXPECT_EQ(*floats.begin(), 0.0f);
    EXPECT_TRUE(std::isnan(*floats.rbegin()));

    // A value holding a NaN is found again as a key, although it is unequal to itself.
    std::map<Value, int, KeyLess> values;
    values[VFloat{nan}] = 1;
    values[VV2F{{0.0f, nan}}] = 2;
    values[VFloat{nan}] = 3;
    values[VFloat{-0.0f}] = 4;
    values[VFloat{0.0f}] = 5;
    // Five assignments leave three entries: the second NaN overwrites 1 with 3, and 0.0 overwrites
    // the 4 stored under -0.0 with 5.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at(VFloat{nan}), 3);
    EXPECT_EQ(values.at(VV2F{{0.0f, nan}}), 2);
    EXPECT_EQ(values.at(VFloat{0.0f}), 5);
    // Otherwise the key order is the three-way comparison.
    EXPECT_EQ(keyCompare(Value{VInt{5}}, Value{VWord{4000000000u}}), Ordering::GT);
    EXPECT_EQ(keyCompare(Value{VV2F{{nan, 0.0f}}}, Value{VV2F{{1.0f, 0.0f}}}), Ordering::GT);
    // Swapping the sides swaps the answer, unlike `compare`, which says greater both ways when a
    // NaN is involved.
    EXPECT_EQ(keyCompare(Value{VV2F{{1.0f, 0.0f}}}, Value{VV2F{{nan, 0.0f}}}), Ordering::LT);

    std::map<std::vector<std::pair<ByteString, InputType>>, int, KeyLess> nested;
    nested[{{"a", InputType::Float}}] = 1;
    // The empty list is added second yet comes first, because a prefix sorts before any longer
    // list.
    nested[{}] = 0;
    EXPECT_EQ(nested.begin()->second, 0);
}

// Hash tables keyed by values take `keyHash` with the key order as their equality: what the key
// order calls equal must hash alike, whatever the representation of its floats.
TEST(KeyOrder, HashAgreesWithTheKeyOrder)
{
    // Another bit pattern for the same key. A hash of the raw bits would tell the two apart, and a
    // table would then miss an entry its key equality accepts.
    const float otherNaN = -std::nanf("7");
    EXPECT_EQ(keyHash(-0.0f), keyHash(0.0f));
    EXPECT_EQ(keyHash(nan), keyHash(otherNaN));
    EXPECT_EQ(keyHash(Value{VV4F{{-0.0f, nan, 1.0f, 2.0f}}}),
              keyHash(Value{VV4F{{0.0f, otherNaN, 1.0f, 2.0f}}}));
    EXPECT_EQ(keyHash(std::optional<std::vector<float>>{{nan, -0.0f}}),
              keyHash(std::optional<std::vector<float>>{{otherNaN, 0.0f}}));
    // Both halves of a map entry count: the keys differ in the sign of zero, the values in the
    // form of NaN.
    EXPECT_EQ(keyHash(std::map<float, float, KeyLess>{{-0.0f, nan}}),
              keyHash(std::map<float, float, KeyLess>{{0.0f, otherNaN}}));
    // Values that differ anywhere (the alternative, the order or the length of a list, a name)
    // hash apart.
    const std::pair<std::uint64_t, std::uint64_t> apart[] = {
        {keyHash(Value{VInt{3}}), keyHash(Value{VWord{3}})},
        {keyHash(Value{VFloat{1.0f}}), keyHash(Value{VFloat{-1.0f}})},
        {keyHash(std::vector<std::int64_t>{1, 2}), keyHash(std::vector<std::int64_t>{2, 1})},
        {keyHash(std::vector<std::int64_t>{}), keyHash(std::vector<std::int64_t>{0})},
        {keyHash(std::string("ab")), keyHash(std::string("abc"))},
        {keyHash(ByteString("position")), keyHash(ByteString("positioN"))},
        {keyHash(std::optional<std::int64_t>{}), keyHash(std::optional<std::int64_t>{0})},
    };
    // Holds for these samples, not for every pair: distinct keys can share a hash, so a table must
    // still compare the keys themselves.
    for (const auto& [a, b] : apart) {
        EXPECT_NE(a, b);
    }
}

} // namespace
