// Primitive functions: declaration order, names and ordering.

#include "Vexlin/Core/PrimFun.hpp"
#include "CoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using CoreTest::expectBelow;
using CoreTest::showAt;

namespace {

// Landmarks sit at both ends of the enumeration and around its groups, so inserting, removing or
// moving an enumerator shifts later indices and fails at the landmarks behind it. The names table
// is then checked separately, because it could drift from the enumerators.
TEST(PrimFun, DeclarationOrderLandmarks)
{
    using P = PrimFun;
    const std::pair<PrimFun, int> landmarks[] = {
        {P::PrimTupToV2, 0},
        {P::PrimV4ToTup, 5},
        {P::PrimAdd, 6},
        {P::PrimModS, 16},
        {P::PrimBAnd, 17},
        {P::PrimBShiftRS, 27},
        {P::PrimAnd, 28},
        {P::PrimAll, 33},
        {P::PrimACos, 34},
        {P::PrimTanH, 48},
        {P::PrimPow, 49},
        {P::PrimInvSqrt, 55},
        {P::PrimIsNan, 56},
        {P::PrimModF, 66},
        {P::PrimMin, 67},
        {P::PrimMinS, 68},
        {P::PrimMix, 73},
        {P::PrimSmoothStepS, 79},
        {P::PrimFloatBitsToInt, 80},
        {P::PrimLength, 84},
        {P::PrimRefract, 91},
        {P::PrimTranspose, 92},
        {P::PrimMulMatMat, 98},
        {P::PrimLessThan, 99},
        {P::PrimEqualV, 103},
        {P::PrimEqual, 104},
        {P::PrimNotEqual, 106},
        {P::PrimDFdx, 107},
        {P::PrimNoise1, 110},
        {P::PrimTextureSize, 114},
        {P::PrimTexelFetch, 119},
        {P::PrimTexelFetchOffset, 120},
        {P::PrimTextureProjOffset, 121},
        {P::PrimTextureProjGradOffset, 128},
    };
    for (auto [prim, index] : landmarks) {
        EXPECT_EQ(static_cast<int>(prim), index) << show(prim);
    }
    const auto& names = EnumInfo<PrimFun>::names;
    // The last landmark is 128, so the table needs one entry more.
    ASSERT_EQ(names.size(), 129u);
    // The set drops repeats, so a name entered twice would leave fewer than 129 elements although
    // the table size is right.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 129u);
    for (auto name : names) {
        EXPECT_EQ(name.substr(0, 4), "Prim");
    }
}

TEST(PrimFun, TextAndOrder)
{
    using P = PrimFun;
    EXPECT_EQ(showAt(11, P::PrimInvSqrt), "PrimInvSqrt");
    EXPECT_EQ(show(P::PrimFWidth), "PrimFWidth");
    EXPECT_EQ(show(std::vector<PrimFun>{P::PrimTupToV2, P::PrimTextureProjGradOffset}),
              "[PrimTupToV2,PrimTextureProjGradOffset]");
    EXPECT_EQ(show(std::vector<PrimFun>{}), "[]");
    // Order follows declaration, not spelling: PrimAdd (6) precedes PrimACos (34), although
    // "PrimACos" sorts first as text.
    expectBelow(P::PrimAdd, P::PrimACos);
    expectBelow(P::PrimTexelFetchOffset, P::PrimTextureProjOffset);
    expectBelow(P::PrimEqualV, P::PrimEqual);
    expectBelow(P::PrimEqual, P::PrimNotEqualV);
    expectBelow(P::PrimMin, P::PrimMinS);
    EXPECT_NE(P::PrimATan, P::PrimATan2);
    EXPECT_EQ(max_(P::PrimNoise4, P::PrimTextureSize), P::PrimTextureSize);
    // A tie returns the common value.
    EXPECT_EQ(max_(P::PrimAdd, P::PrimAdd), P::PrimAdd);
}

TEST(PrimFun, AnIndexOutsideTheTableIsFatal)
{
    // 129 is one past the last index, the nearest value that has no name, and show has to throw
    // instead of returning some text.
    EXPECT_THROW(show(static_cast<PrimFun>(129)), Vexlin::Fatal);
}

} // namespace
