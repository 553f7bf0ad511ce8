// Graph nodes: textual forms, equality and ordering, and the two child relations.

#include "Vexlin/Core/DeBruijn.hpp"
#include "CoreTestSupport.hpp"
#include "GraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace Vexlin::Core;
using CoreTest::expectBelow;
using CoreTest::relations;
using CoreTest::showAt;

namespace {

// Unequal to itself, so nodes holding it are checked through their text or an Ordering, not with
// EXPECT_EQ on the nodes.
const float nan = std::numeric_limits<float>::quiet_NaN();

const TextureType rgba2D = Texture2D{FloatT{ColorArity::RGBA}, 1};

TEST(ExpText, EveryShapeOfField)
{
    // A field is wrapped in parentheses when it is negative or is a constructor with fields of its
    // own. Byte strings escape each byte by its decimal value, so C8 prints as 200. Other strings
    // are decoded first: C3 A9 is the UTF-8 form of code point 233. The \& after it keeps the
    // following digit 1 from being read as part of the number, and the C++ literal is split for
    // the same reason.
    const std::pair<Exp, std::string> cases[] = {
        {Lam{12}, "Lam 12"},
        {Body{11}, "Body 11"},
        {Prj{1, 7}, "Prj 1 7"},
        {Prj{-1, 7}, "Prj (-1) 7"},
        {Cond{4, 5, 6}, "Cond 4 5 6"},
        {Tup{{3, 5, 9}}, "Tup [3,5,9]"},
        {Tup{{}}, "Tup []"},
        {Const{VFloat{1.0f}}, "Const (VFloat 1.0)"},
        {Const{VV4F{{0.0f, 0.0f, 0.4f, 1.0f}}}, "Const (VV4F (V4 0.0 0.0 0.4 1.0))"},
        {Const{VFloat{nan}}, "Const (VFloat NaN)"},
        {Const{VFloat{-2.5f}}, "Const (VFloat (-2.5))"},
        {PrimApp{PrimFun::PrimAdd, 14}, "PrimApp PrimAdd 14"},
        {Sampler{Filter::LinearFilter, EdgeMode::ClampToEdge, 3}, "Sampler LinearFilter ClampToEdge 3"},
        {VertexOut{20, 21, {}, {22, 23}}, "VertexOut 20 21 [] [22,23]"},
        {FragmentOutRastDepth{{40}}, "FragmentOutRastDepth [40]"},
        {Accumulate{41, 32, 39, 30, 2}, "Accumulate 41 32 39 30 2"},
        {ScreenOut{43}, "ScreenOut 43"},
        {AccumulationContext{std::nullopt, {}}, "AccumulationContext Nothing []"},
        {AccumulationContext{4, {}}, "AccumulationContext (Just 4) []"},
        {AccumulationContext{std::nullopt, {DepthOp{ComparisonFunction::Less, true}}},
         "AccumulationContext Nothing [DepthOp Less True]"},
        {Uni{"time"}, "Uni \"time\""},
        {Var{0, "Single V4F"}, "Var 0 \"Single V4F\""},
        {PrjFrameBuffer{"", 0, 42}, "PrjFrameBuffer \"\" 0 42"},
        {Fetch{"stream", FetchPrimitive::Triangles, {{"position", InputType::V3F}, {"normal", InputType::V3F}}},
         "Fetch \"stream\" Triangles [(\"position\",V3F),(\"normal\",V3F)]"},
        {PrimVar{ByteString(std::string("\xC8", 1))}, "PrimVar \"\\200\""},
        {Var{1, "\xC3\xA9" "1"}, "Var 1 \"\\233\\&1\""},
        {Rasterize{TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex}, 7},
         "Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex) 7"},
        {FrameBuffer{{DepthImage{1, 1.0f}, ColorImage{1, VV4F{{0.0f, 0.0f, 0.4f, 1.0f}}}}},
         "FrameBuffer [DepthImage 1 1.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]"},
        {TextureSlot{"diffuse", rgba2D}, "TextureSlot \"diffuse\" (Texture2D (FloatT RGBA) 1)"},
        {Texture{rgba2D, VV2U{{256u, 256u}}, NoMip{}, {3, 4}},
         "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 256 256)) NoMip [3,4]"},
        {GeometryShader{1, OutputPrimitive::TrianglesOutput, 3, 5, 6, 7},
         "GeometryShader 1 TrianglesOutput 3 5 6 7"},
        {PassAll{}, "PassAll"},
        {Filter_{0}, "Filter 0"},
        {SamplerOut{"tex", 8}, "SamplerOut \"tex\" 8"},
        {MultiOut{{1, 2}}, "MultiOut [1,2]"},
    };
    for (const auto& [node, text] : cases) {
        EXPECT_EQ(show(node), text);
        const bool wraps = !node.is<PassAll>();
        // Level 11 is one above function application, so a node with fields needs parentheses
        // there. PassAll has no fields and stays bare.
        EXPECT_EQ(showAt(11, node), wraps ? "(" + text + ")" : text);
    }
    // List elements are shown at the lowest level, so Lam 12 has no parentheses inside the
    // brackets, and the comma has no space after it.
    std::string list;
    showList(list, std::vector<Exp>{Lam{12}, PassAll{}});
    EXPECT_EQ(list, "[Lam 12,PassAll]");
}

TEST(ExpOrder, AlternativeFirstThenFieldsLeftToRight)
{
    // The alternative decides before any field, so Lam{100} is below Body{0}. Lists compare
    // element by element and a prefix comes first: {1, 2} is below {1, 2, 0}, while {1, 1, 9} is
    // below {1, 2} at the second element. Bytes compare unsigned, which puts C8 (200) above 'a'
    // (97). An absent optional is below a present one, whatever the later fields hold.
    const std::vector<std::pair<Exp, Exp>> below = {
        {Lam{100}, Body{0}},
        {GeometryShader{9, OutputPrimitive::PointsOutput, 9, 9, 9, 9}, PassAll{}},
        {PassAll{}, Filter_{0}},
        {Tup{{1, 2}}, Tup{{1, 2, 0}}},
        {Tup{{1, 1, 9}}, Tup{{1, 2}}},
        {Var{0, "Single Float"}, Var{1, "Single Float"}},
        {Uni{""}, Uni{"a"}},
        {Uni{"a"}, Uni{ByteString(std::string("\xC8", 1))}},
        {Fetch{"s", FetchPrimitive::Points, {{"p", InputType::V3F}}},
         Fetch{"s", FetchPrimitive::Points, {{"p", InputType::V3F}, {"a", InputType::Bool}}}},
        {Fetch{"s", FetchPrimitive::Points, {{"p", InputType::Float}}},
         Fetch{"s", FetchPrimitive::Points, {{"p", InputType::V3F}}}},
        {AccumulationContext{std::nullopt, {DepthOp{ComparisonFunction::Always, true}}},
         AccumulationContext{0, {}}},
        {AccumulationContext{0, {}}, AccumulationContext{0, {DepthOp{ComparisonFunction::Never, false}}}},
        {Const{VFloat{1.0f}}, Const{VFloat{2.0f}}},
        {Const{VFloat{1.0f}}, Const{VV2F{{0.0f, 0.0f}}}},
    };
    for (const auto& [a, b] : below) {
        expectBelow(a, b);
    }
    // The same id in two different alternatives does not make the nodes equal.
    EXPECT_NE(Exp(Lam{3}), Exp(Body{3}));
    EXPECT_EQ(Exp(Tup{{1, 2}}), Exp(Tup{{1, 2}}));
    // Floats compare by value, so the two zeros are equal although their bits differ.
    EXPECT_EQ(compare(Exp{Const{VFloat{-0.0f}}}, Exp{Const{VFloat{0.0f}}}), Ordering::EQ);
}

// A NaN constant is unequal to itself and greater than its equal both ways; the boolean
// comparisons of nodes follow the three-way comparison. Only the key order finds it again.
TEST(ExpOrder, NaNConstants)
{
    const Exp nanNode = Const{VFloat{nan}};
    const Exp one = Const{VFloat{1.0f}};
    // The same object stands on both sides, so an equality that took a shortcut on the address
    // would fail here.
    EXPECT_FALSE(nanNode == nanNode);
    EXPECT_TRUE(nanNode != nanNode);
    EXPECT_EQ(compare(nanNode, nanNode), Ordering::GT);
    EXPECT_EQ(compare(nanNode, one), Ordering::GT);
    // Both orders of the pair give GT, so this comparison cannot serve as the order of a lookup
    // table.
    EXPECT_EQ(compare(one, nanNode), Ordering::GT);
    EXPECT_EQ(relations(nanNode, one), "0011");
    EXPECT_EQ(relations(one, nanNode), "0011");
    EXPECT_EQ(keyCompare(nanNode, nanNode), Ordering::EQ);
    // The key order gives NaN a fixed place above 1.0 and makes it equal to itself, which is what
    // a lookup needs.
    EXPECT_EQ(keyCompare(one, nanNode), Ordering::LT);
    // The same rules must reach a NaN deeper inside a node, here in the first component of a
    // texture's size value.
    const Exp nanTexture = Texture{rgba2D, VV2F{{nan, 1.0f}}, NoMip{}, {}};
    EXPECT_EQ(compare(nanTexture, nanTexture), Ordering::GT);
    EXPECT_EQ(keyCompare(nanTexture, nanTexture), Ordering::EQ);
}

TEST(ExpChildren, BothRelationsOfEveryAlternative)
{
    struct Case {
        Exp node;
        // Expected result of expChildren, in field order with repeats kept.
        Ids exp;
        // Expected result of gpChildren, a separate relation that is not always a subset of the
        // first.
        Ids gp;
    };
    // Only ids count as children, not other integers: Prj{1, 6} yields just 6. Accumulate shows
    // how the relations differ: id 4 is in both, 5 only in the second and 1 to 3 only in the
    // first. Texture and MultiOut hold ids that neither relation reports, so a walk along either
    // one stops at them.
    const Case cases[] = {
        {Lam{1}, {1}, {}},
        {Body{2}, {2}, {}},
        {Var{0, "Single Float"}, {}, {}},
        {Apply{5, 3}, {5, 3}, {}},
        {Const{VFloat{1.0f}}, {}, {}},
        {PrimVar{"gl_VertexID"}, {}, {}},
        {Uni{"time"}, {}, {}},
        {Tup{{4, 2, 4}}, {4, 2, 4}, {}},
        {Prj{1, 6}, {6}, {}},
        {Cond{3, 1, 2}, {3, 1, 2}, {}},
        {PrimApp{PrimFun::PrimSin, 9}, {9}, {}},
        {Sampler{Filter::PointFilter, EdgeMode::Repeat, 4}, {4}, {}},
        {Loop{4, 3, 2, 1}, {4, 3, 2, 1}, {}},
        {VertexOut{1, 2, {3, 4}, {5}}, {1, 2, 3, 4, 5}, {}},
        {GeometryOut{1, 2, 3, {4}, {5, 6}}, {1, 2, 3, 4, 5, 6}, {}},
        {FragmentOut{{7, 8}}, {7, 8}, {}},
        {FragmentOutDepth{9, {7, 8}}, {9, 7, 8}, {}},
        {FragmentOutRastDepth{{7}}, {7}, {}},
        {Fetch{"s", FetchPrimitive::Lines, {}}, {}, {}},
        {Transform{2, 1}, {2, 1}, {1}},
        {Reassemble{3, 2}, {3, 2}, {2}},
        {Rasterize{LineCtx{1.0f, ProvokingVertex::FirstVertex}, 5}, {5}, {5}},
        {FrameBuffer{{UnclearedImage{1}}}, {}, {}},
        {Accumulate{1, 2, 3, 4, 5}, {1, 2, 3, 4}, {4, 5}},
        {PrjFrameBuffer{"", 0, 6}, {6}, {6}},
        {PrjImage{"", 1, 7}, {7}, {7}},
        {TextureSlot{"t", rgba2D}, {}, {}},
        {Texture{rgba2D, VV2U{{1u, 1u}}, NoMip{}, {1, 2}}, {}, {}},
        {Flat{3}, {3}, {}},
        {Smooth{4}, {4}, {}},
        {NoPerspective{5}, {5}, {}},
        {GeometryShader{1, OutputPrimitive::LinesOutput, 2, 7, 8, 9}, {7, 8, 9}, {}},
        {PassAll{}, {}, {}},
        {Filter_{6}, {6}, {}},
        {SamplerOut{"s", 7}, {7}, {}},
        {ScreenOut{8}, {8}, {}},
        {MultiOut{{1, 2}}, {}, {}},
        {AccumulationContext{std::nullopt, {}}, {}, {}},
        {AccumulationContext{3, {}}, {3}, {}},
    };
    // One flag for each alternative of the variant, set through index(), so that the table's
    // coverage can be checked at the end.
    std::vector<bool> seen(std::variant_size_v<Exp::Alt>, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.node));
        seen[c.node.index()] = true;
        EXPECT_EQ(expChildren(c.node), c.exp);
        EXPECT_EQ(gpChildren(c.node), c.gp);
    }
    // The table has 39 rows for 38 alternatives, since AccumulationContext appears with and
    // without its optional id. Dropping the only row of an alternative lowers the count; a new
    // alternative needs its own row and a higher number here.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 38);
}

} // namespace
