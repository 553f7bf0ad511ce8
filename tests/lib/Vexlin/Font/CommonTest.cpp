// The font shader helpers: the quarter turn, and the expressions of constants and homogeneous
// vectors, checked on the graph they convert into.

#include "FontTestSupport.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Font/Common.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlin::Font;
namespace Core = Vexlin::Core;
namespace L = Vexlin::Language;

namespace {

// The graph of one expression, a node per line in id order.
std::vector<std::string> graphOf(const L::HOAS::Untyped::Node& node)
{
    return TestSupport::graphLines(node);
}

} // namespace

TEST(FontShaderHelpers, TurnIsTheQuarterTurnClockwise)
{
    EXPECT_EQ(turn({1.0f, 0.0f}), (V2F{0.0f, -1.0f}));
    EXPECT_EQ(turn({3.0f, 4.0f}), (V2F{4.0f, -3.0f}));
    const V2F v{-2.5f, 7.0f};
    EXPECT_EQ(turn(turn(turn(turn(v)))), v);
}

TEST(FontShaderHelpers, FloatConstantsAreOneNodeWhateverTheStage)
{
    const std::vector<std::string> vertex = graphOf(floatV(2.5f).node());
    EXPECT_EQ(vertex, (std::vector<std::string>{"Const (VFloat 2.5)"}));
    EXPECT_EQ(graphOf(floatF(2.5f).node()), vertex);
}

TEST(FontShaderHelpers, HomogeneousExtensionAppendsTheConstantOne)
{
    // (x, y) -> (x, y, 1.0): the components of the argument and the constant 1.0, packed.
    const auto v3 = v2v3(L::Const<L::V>(V2F{2.0f, 5.0f}));
    EXPECT_EQ(
        graphOf(v3.node()),
        (std::vector<std::string>{"Const (VV2F (V2 2.0 5.0))", "PrimApp PrimV2ToTup 0", "Prj 1 1", "Prj 0 1",
                                  "Const (VFloat 1.0)", "Tup [2,3,4]", "PrimApp PrimTupToV3 5"}));
    const auto v4 = v3v4(L::Const<L::F>(V3F{2.0f, 5.0f, 7.0f}));
    EXPECT_EQ(graphOf(v4.node()),
              (std::vector<std::string>{"Const (VV3F (V3 2.0 5.0 7.0))", "PrimApp PrimV3ToTup 0", "Prj 2 1",
                                        "Prj 1 1", "Prj 0 1", "Const (VFloat 1.0)", "Tup [2,3,4,5]",
                                        "PrimApp PrimTupToV4 6"}));
}
