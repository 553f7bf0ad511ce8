// The IR vocabulary types: textual forms, equality, ordering, node type sizes, the enumeration
// of provoking vertices and type identities.

#include "Vexlin/Core/Type.hpp"
#include "CoreTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace Vexlin::Core;
using CoreTest::expectBelow;
using CoreTest::relations;
using CoreTest::showAt;
using TestSupport::fatalMessage;

namespace {

// A NaN is unequal to itself, so tests that involve it compare shown text or recorded comparison
// results and don't use EXPECT_EQ on the values.
const float nan = std::numeric_limits<float>::quiet_NaN();

// Builds a leaf: the return statement converts the Single alternative to Ty, so tables can nest
// these calls without spelling out the variant.
Ty single(InputType t)
{
    return Single{t};
}
// Takes the members by value and moves them into the alternative. Since members are themselves Ty,
// calls nest to any depth, and an empty list is a valid tuple.
Ty tuple(std::vector<Ty> members)
{
    return Tuple{std::move(members)};
}
Ty unknown(std::string label)
{
    return Unknown{std::move(label)};
}

// 0.4f has no exact binary form, yet the tests expect the text "0.4": the shown digits are the
// short ones that identify the float, not its widened double value.
const Value darkBlue = VV4F{{0.0f, 0.0f, 0.4f, 1.0f}};
// Two nested vectors, equal to their own transpose, so this constant can't reveal a swap of rows
// and columns. The VM23F and VM32F cases in EveryAlternativeAndItsPayload use distinct numbers for
// that.
const V2<V2<float>> identity2{{1.0f, 0.0f}, {0.0f, 1.0f}};

// The colour is the only part a caller can vary. It is also the last field of Blend, which the NaN
// test relies on when it places a NaN in the last or the first component.
Blending alphaBlend(V4<float> color = {1.0f, 1.0f, 1.0f, 1.0f})
{
    using F = BlendingFactor;
    return Blend{{BlendEquation::FuncAdd, BlendEquation::FuncAdd},
                 {{F::SrcAlpha, F::OneMinusSrcAlpha}, {F::SrcAlpha, F::OneMinusSrcAlpha}},
                 color};
}

// Fills the record by position, so the order here must stay comparison, reference, mask. The
// reference is signed and the mask unsigned: -1 and 4294967295 are both legal inputs and must be
// shown as such.
StencilTest stencilTest(ComparisonFunction f, std::int32_t reference, std::uint32_t mask)
{
    return {f, reference, mask};
}

// Both members have the same type, so a swap of front and back would still compile. The text test
// with OpKeep and OpReplace is what tells them apart.
StencilOps stencilOps(StencilOperation front, StencilOperation back)
{
    return {front, back};
}

using Cases = std::vector<std::pair<std::string, std::string>>;

// Uses EXPECT and not ASSERT, so one wrong text doesn't hide later ones in the same table. A
// failure prints both strings but no index, which is enough because the wanted text identifies the
// row.
void expectTexts(const Cases& cases)
{
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
    }
}

// The precedence 11 passed to showAt stands for argument position: a constructor with arguments
// then gets parentheses, while show leaves the outermost level bare. Components are themselves in
// argument position, hence "V2 1.0 (-2.0)".
TEST(VectorText, ComponentsInArgumentPosition)
{
    // Negative zero is wrapped like other negative numbers, so the sign has to be taken from the
    // sign bit: -0.0f < 0 is false. NaN has no sign in its text and stays bare. List elements are
    // not in argument position, so "[V2 1.0 2.0,V2 3.0 4.0]" has no parentheses and no space after
    // the comma.
    expectTexts({
        {show(V2<float>{1.0f, -2.0f}), "V2 1.0 (-2.0)"},
        {showAt(11, V2<float>{1.0f, -2.0f}), "(V2 1.0 (-2.0))"},
        {showAt(11, V2<float>{-0.0f, 0.0f}), "(V2 (-0.0) 0.0)"},
        {show(V4<float>{nan, 0.0f, 0.0f, 1.0f}), "V4 NaN 0.0 0.0 1.0"},
        {show(V3<std::int32_t>{0, -1, 7}), "V3 0 (-1) 7"},
        {showAt(11, V2<std::uint32_t>{4294967295u, 0}), "(V2 4294967295 0)"},
        {show(V4<bool>{true, false, false, true}), "V4 True False False True"},
        {show(identity2), "V2 (V2 1.0 0.0) (V2 0.0 1.0)"},
        {showAt(11, identity2), "(V2 (V2 1.0 0.0) (V2 0.0 1.0))"},
        {show(V3<V2<float>>{{1, 0}, {0, 1}, {0, 0}}), "V3 (V2 1.0 0.0) (V2 0.0 1.0) (V2 0.0 0.0)"},
        {show(std::vector<V2<float>>{{1, 2}, {3, 4}}), "[V2 1.0 2.0,V2 3.0 4.0]"},
        {show(std::vector<V2<V2<float>>>{identity2}), "[V2 (V2 1.0 0.0) (V2 0.0 1.0)]"},
    });
}

TEST(ValueText, EveryAlternativeAndItsPayload)
{
    // Floats switch to exponent form at both ends: 0.05 becomes 5.0e-2 and 10000000 becomes 1.0e7,
    // while 1.5 stays plain. The lowest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int. Matrix rows use different numbers per component, so a wrong
    // nesting of VM23F (three V2) and VM32F (two V3) would show.
    expectTexts({
        {show(Value{VBool{true}}), "VBool True"},
        {showAt(11, Value{VBool{true}}), "(VBool True)"},
        {show(Value{VWord{4294967295u}}), "VWord 4294967295"},
        {showAt(11, Value{VInt{-3}}), "(VInt (-3))"},
        {show(Value{VInt{7}}), "VInt 7"},
        {show(Value{VInt{-2147483647 - 1}}), "VInt (-2147483648)"},
        {show(Value{VFloat{1.5f}}), "VFloat 1.5"},
        {showAt(11, Value{VFloat{-1.5f}}), "(VFloat (-1.5))"},
        {show(Value{VFloat{0.05f}}), "VFloat 5.0e-2"},
        {show(Value{VFloat{10000000.0f}}), "VFloat 1.0e7"},
        {show(Value{VFloat{0.0f}}), "VFloat 0.0"},
        {show(Value{VFloat{-0.0f}}), "VFloat (-0.0)"},
        {showAt(11, Value{VFloat{nan}}), "(VFloat NaN)"},
        {show(Value{VV2B{{true, false}}}), "VV2B (V2 True False)"},
        {show(Value{VV4U{{0, 1, 2, 3}}}), "VV4U (V4 0 1 2 3)"},
        {show(Value{VV3U{{1, 2, 3}}}), "VV3U (V3 1 2 3)"},
        {show(Value{VV3I{{1, -2, 3}}}), "VV3I (V3 1 (-2) 3)"},
        {show(darkBlue), "VV4F (V4 0.0 0.0 0.4 1.0)"},
        {show(Value{VM22F{identity2}}), "VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0))"},
        {showAt(11, Value{VM22F{identity2}}), "(VM22F (V2 (V2 1.0 0.0) (V2 0.0 1.0)))"},
        {show(Value{VM23F{{{1, 2}, {3, 4}, {5, 6}}}}), "VM23F (V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0))"},
        {show(Value{VM32F{{{1, 2, 3}, {4, 5, 6}}}}), "VM32F (V2 (V3 1.0 2.0 3.0) (V3 4.0 5.0 6.0))"},
        {show(Value{VM44F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}}),
         "VM44F (V4 (V4 1.0 0.0 0.0 0.0) (V4 0.0 1.0 0.0 0.0) (V4 0.0 0.0 1.0 0.0) (V4 0.0 0.0 0.0 1.0))"},
        {show(std::vector<Value>{VFloat{1.0f}, VInt{-1}}), "[VFloat 1.0,VInt (-1)]"},
    });
}

// Alternative k of Value holds a constant of input type k, named after it with a V in front.
TEST(ValueText, AlternativesFollowTheInputTypes)
{
    // Keeps the count in step with the index sequence at the end of this test. If an alternative
    // is added, compilation stops here, where otherwise the new one would go unchecked.
    static_assert(std::variant_size_v<Value::Alt> == 25);
    // A lambda with a template parameter pack, called at once with 0 to 24. The fold over the
    // comma operator then runs the inner lambda once per index, in ascending order, each time with
    // a different alternative type.
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (
            [&] {
                using A = std::variant_alternative_t<I, Value::Alt>;
                // Value-initialised, so only the alternative matters and the payload is whatever
                // an empty brace gives.
                const Value v = A{};
                // Converting an A to Value must select exactly alternative I. Two alternatives
                // with the same or mutually convertible types would break this.
                EXPECT_EQ(v.index(), I);
                const std::string text = show(v);
                // Cuts the text at the first space, leaving the constructor name. For I = 12 the
                // alternative is VFloat, and "V" in front of the text of input type 12, Float,
                // gives the same word. The cast is valid because both lists share their first 25
                // positions.
                EXPECT_EQ(text.substr(0, text.find(' ')), "V" + show(static_cast<InputType>(I)));
            }(),
            ...);
    }
    (std::make_index_sequence<25>{});
}

TEST(InputTypeText, NamesInIndexOrderNeverWrapped)
{
    // Pins the first index of several groups, so an enumerator inserted or moved in the middle is
    // noticed. The groups can be read off the gaps: values take 0 to 24, STexture 25 to 30,
    // FTexture 31 to 40, ITexture 41 to 50 and UTexture 51 to 60.
    const std::pair<InputType, std::size_t> landmarks[] = {
        {InputType::Bool, 0},
        {InputType::Word, 4},
        {InputType::Int, 8},
        {InputType::Float, 12},
        {InputType::M22F, 16},
        {InputType::M44F, 24},
        {InputType::STexture1D, 25},
        {InputType::STexture2DRect, 30},
        {InputType::FTexture1D, 31},
        {InputType::FTexture2DRect, 40},
        {InputType::ITexture1D, 41},
        {InputType::UTexture1D, 51},
        {InputType::UTexture2DRect, 60},
    };
    // The enumerators are compared by number because ordering and the pairing with Value
    // alternatives both rest on these positions.
    for (auto [type, index] : landmarks) {
        EXPECT_EQ(static_cast<std::size_t>(type), index);
    }
    // One more than the last landmark, 60, so the name table ends exactly at the last enumerator.
    EXPECT_EQ(EnumInfo<InputType>::names.size(), 61u);
    // A bare name takes no arguments, so even argument position adds no parentheses.
    EXPECT_EQ(showAt(11, InputType::UTexture2DMSArray), "UTexture2DMSArray");
    EXPECT_EQ(show(std::vector<InputType>{InputType::Float, InputType::V2F, InputType::STexture2D}),
              "[Float,V2F,STexture2D]");
    EXPECT_EQ(show(InputType::STextureCube), "STextureCube");
    // The order follows the index: the last value type, 24, lies directly below the first sampler
    // type, 25.
    expectBelow(InputType::M44F, InputType::STexture1D);
    expectBelow(InputType::Float, InputType::V2F);
}

TEST(TyText, SingleTupleAndUnknown)
{
    // Members of a tuple are shown as list elements and so stay unwrapped, even when they are
    // tuples themselves. Labels are shown as quoted strings with escapes: the label a"b\c becomes
    // "a\"b\\c". The expected texts are raw string literals, so the backslashes in them are
    // literal; in R"((...))" the inner pair of parentheses belongs to the text.
    expectTexts({
        {show(single(InputType::Float)), "Single Float"},
        {showAt(11, single(InputType::FTexture2D)), "(Single FTexture2D)"},
        {show(tuple({single(InputType::V2F), single(InputType::V4F)})), "Tuple [Single V2F,Single V4F]"},
        {show(tuple({})), "Tuple []"},
        {showAt(11, tuple({})), "(Tuple [])"},
        {show(tuple({tuple({single(InputType::Float), single(InputType::Int)}), single(InputType::Bool)})),
         "Tuple [Tuple [Single Float,Single Int],Single Bool]"},
        {show(unknown("VertexStream")), R"(Unknown "VertexStream")"},
        {showAt(11, unknown("VertexStream")), R"((Unknown "VertexStream"))"},
        {show(unknown("a\"b\\c")), R"(Unknown "a\"b\\c")"},
    });
}

TEST(TyOrder, ByAlternativeThenField)
{
    // The highest input type against an empty tuple shows that the alternative decides before any
    // content is looked at: Single, then Tuple, then Unknown.
    expectBelow(single(InputType::UTexture2DRect), tuple({}));
    expectBelow(tuple({}), unknown(""));
    // Members compare lexicographically, so a tuple that is a prefix of another is the smaller
    // one.
    expectBelow(tuple({single(InputType::Float)}),
                tuple({single(InputType::Float), single(InputType::Bool)}));
    // The first differing member decides, not the length: Bool is below Int, so the two-member
    // tuple comes first although it is longer.
    expectBelow(tuple({single(InputType::Bool), single(InputType::M44F)}), tuple({single(InputType::Int)}));
    expectBelow(unknown("FrameBuffer"), unknown("Image"));
    expectBelow(unknown("Image"), unknown("VertexStream"));
    // Labels compare by character code and not alphabetically: 'Z' is 90 and 'a' is 97.
    expectBelow(unknown("Zebra"), unknown("apple"));
    // A tuple of one member is distinct from that member; nothing is flattened.
    EXPECT_NE(single(InputType::Float), tuple({single(InputType::Float)}));
    EXPECT_EQ(tuple({unknown("x"), tuple({})}), tuple({unknown("x"), tuple({})}));
}

TEST(TySize, CountsLeaves)
{
    // Single and Unknown count as one each whatever they describe, so M44F is 1 and not 16. Tuples
    // add up their members and contribute nothing themselves, so nested empty tuples give 0. The
    // last case is 1 + (1 + 1) + 0 = 3.
    const std::pair<Ty, std::int64_t> cases[] = {
        {single(InputType::Float), 1},
        {single(InputType::M44F), 1},
        {unknown("VertexStream"), 1},
        {tuple({}), 0},
        {tuple({tuple({}), tuple({tuple({})})}), 0},
        {tuple({single(InputType::V2F), single(InputType::V4F)}), 2},
        {tuple(
             {single(InputType::Float), tuple({single(InputType::V2F), single(InputType::V3F)}), tuple({})}),
         3},
    };
    for (const auto& [ty, size] : cases) {
        // The shown type is added to the failure message because the sizes alone would not
        // identify the case.
        EXPECT_EQ(tySize(ty), size) << show(ty);
    }
}

TEST(ImageAndTextureText, FieldsWrappedWhereTheyTakeArguments)
{
    using A = ColorArity;
    // A field is wrapped only if its own constructor takes arguments: "Texture2D (FloatT RGBA) 1"
    // but "TextureBuffer ShadowT". The rule applies at each level, so a ColorImage wraps its
    // Value, which in turn wraps its vector. Negative sizes and levels are wrapped as well; they
    // are accepted as plain numbers here, since showing a value doesn't check its range.
    expectTexts({
        {show(Image{DepthImage{1, 1000.0f}}), "DepthImage 1 1000.0"},
        {show(Image{ColorImage{1, darkBlue}}), "ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))"},
        {show(Image{StencilImage{1, 0}}), "StencilImage 1 0"},
        {show(Image{UnclearedImage{1}}), "UnclearedImage 1"},
        {show(std::vector<Image>{DepthImage{1, 1000.0f}, ColorImage{1, darkBlue}}),
         "[DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]"},
        {show(Image{DepthImage{-1, -2.5f}}), "DepthImage (-1) (-2.5)"},
        {show(Image{StencilImage{1, -1}}), "StencilImage 1 (-1)"},
        {show(Image{UnclearedImage{-1}}), "UnclearedImage (-1)"},
        {showAt(11, Image{DepthImage{1, 1000.0f}}), "(DepthImage 1 1000.0)"},
        {show(TextureType{Texture2D{FloatT{A::RGBA}, 1}}), "Texture2D (FloatT RGBA) 1"},
        {show(TextureType{Texture2D{FloatT{A::RGBA}, 0}}), "Texture2D (FloatT RGBA) 0"},
        {show(TextureType{TextureCube{FloatT{A::RGB}}}), "TextureCube (FloatT RGB)"},
        {show(TextureType{Texture2DMS{IntT{A::RG}, 1}}), "Texture2DMS (IntT RG) 1"},
        {show(TextureType{TextureBuffer{ShadowT{}}}), "TextureBuffer ShadowT"},
        {show(TextureType{TextureCube{ShadowT{}}}), "TextureCube ShadowT"},
        {show(TextureType{TextureCube{IntT{A::RGBA}}}), "TextureCube (IntT RGBA)"},
        {showAt(11, TextureType{Texture2D{FloatT{A::RGBA}, 1}}), "(Texture2D (FloatT RGBA) 1)"},
        {showAt(11, TextureDataType{WordT{A::Red}}), "(WordT Red)"},
        {showAt(11, TextureDataType{ShadowT{}}), "ShadowT"},
        {show(MipMap{Mip{0, 3}}), "Mip 0 3"},
        {show(MipMap{AutoMip{0, 10}}), "AutoMip 0 10"},
        {show(MipMap{Mip{-1, 4}}), "Mip (-1) 4"},
        {showAt(11, MipMap{Mip{0, 3}}), "(Mip 0 3)"},
        {showAt(11, MipMap{NoMip{}}), "NoMip"},
        {show(A::RGBA), "RGBA"},
        {show(Filter::LinearFilter), "LinearFilter"},
        {show(EdgeMode::ClampToEdge), "ClampToEdge"},
        {show(FetchPrimitive::TrianglesAdjacency), "TrianglesAdjacency"},
        {show(OutputPrimitive::PointsOutput), "PointsOutput"},
    });
}

TEST(ImageAndTextureOrder, AlternativeIndexThenFields)
{
    using A = ColorArity;
    // Most payloads in this test are chosen to point the other way, so a comparison that looked at
    // fields before the alternative would fail. The order is DepthImage, StencilImage, ColorImage,
    // UnclearedImage.
    expectBelow(Image{DepthImage{9, 0.0f}}, Image{StencilImage{0, 0}});
    expectBelow(Image{StencilImage{0, 0}}, Image{ColorImage{0, VBool{false}}});
    expectBelow(Image{ColorImage{0, VBool{false}}}, Image{UnclearedImage{0}});
    expectBelow(Image{DepthImage{100, 1.0e9f}}, Image{UnclearedImage{0}});
    // The first field outranks the second: 1 is below 2 although 9.0 is above 0.0.
    expectBelow(Image{DepthImage{1, 9.0f}}, Image{DepthImage{2, 0.0f}});
    // The nested Value brings its own order along: VV4F is an earlier alternative than VM22F, so
    // the components are not consulted.
    expectBelow(Image{ColorImage{1, VV4F{{0, 0, 0, 1}}}}, Image{ColorImage{1, VM22F{identity2}}});
    expectBelow(TextureType{Texture1D{WordT{A::RGBA}, 8}}, TextureType{Texture2D{FloatT{A::Red}, 1}});
    // The data type is compared before the number that follows it, first by its alternative
    // (FloatT before IntT although RGBA is above Red), then by its colour arity, as the next case
    // shows with Red and 9 against RG and 1.
    expectBelow(TextureType{Texture2D{FloatT{A::RGBA}, 1}}, TextureType{Texture2D{IntT{A::Red}, 1}});
    expectBelow(TextureType{Texture2D{FloatT{A::Red}, 9}}, TextureType{Texture2D{FloatT{A::RG}, 1}});
    expectBelow(TextureDataType{FloatT{A::RGBA}}, TextureDataType{IntT{A::Red}});
    expectBelow(TextureDataType{IntT{A::Red}}, TextureDataType{WordT{A::Red}});
    expectBelow(TextureDataType{WordT{A::RGBA}}, TextureDataType{ShadowT{}});
    // The alternatives rank Mip, NoMip, AutoMip, so the one without fields lies between the two
    // with fields.
    expectBelow(MipMap{Mip{100, 100}}, MipMap{NoMip{}});
    expectBelow(MipMap{NoMip{}}, MipMap{AutoMip{0, 0}});
    expectBelow(MipMap{Mip{0, 9}}, MipMap{Mip{1, 0}});
    expectBelow(MipMap{AutoMip{1, 2}}, MipMap{AutoMip{1, 3}});
    expectBelow(MipMap{Mip{1, 2}}, MipMap{AutoMip{0, 0}});
    expectBelow(A::Red, A::RGBA);
    expectBelow(EdgeMode::Repeat, EdgeMode::ClampToBorder);
    expectBelow(FetchPrimitive::Triangles, FetchPrimitive::LinesAdjacency);
    EXPECT_EQ(MipMap{NoMip{}}, MipMap{NoMip{}});
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // comma in Mip{1, 2} would split the macro argument. expectBelow is a function and can do
    // without them.
    EXPECT_NE((MipMap{Mip{1, 2}}), (MipMap{AutoMip{1, 2}}));
    // Equality of the float field is IEEE equality, so the two zeros are equal although their
    // texts differ.
    EXPECT_EQ((Image{DepthImage{1, 0.0f}}), (Image{DepthImage{1, -0.0f}}));
}

TEST(RasterText, ContextsAndTheirParts)
{
    // The alternative PointSize_ is shown as "PointSize", without the underscore that keeps it
    // apart from the variant type of that name. In a context, only parts with arguments are
    // wrapped: "(CullFront CW)" against "CullNone". The Offset cases combine a wrapped constructor
    // with wrapped negative numbers inside it: "(Offset (-1.0) (-2.0))".
    expectTexts({
        {show(RasterContext{TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex}}),
         "TriangleCtx CullNone PolygonFill NoOffset LastVertex"},
        {show(RasterContext{
             TriangleCtx{CullFront{FrontFace::CW}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex}}),
         "TriangleCtx (CullFront CW) PolygonFill NoOffset LastVertex"},
        {show(RasterContext{
             TriangleCtx{CullNone{}, PolygonLine{1.0f}, NoOffset{}, ProvokingVertex::LastVertex}}),
         "TriangleCtx CullNone (PolygonLine 1.0) NoOffset LastVertex"},
        {show(RasterContext{TriangleCtx{CullBack{FrontFace::CCW}, PolygonFill{}, Offset{-1.0f, -2.0f},
                                        ProvokingVertex::FirstVertex}}),
         "TriangleCtx (CullBack CCW) PolygonFill (Offset (-1.0) (-2.0)) FirstVertex"},
        {show(RasterContext{TriangleCtx{CullBack{FrontFace::CCW}, PolygonLine{1.0f}, Offset{-1.0f, 0.5f},
                                        ProvokingVertex::LastVertex}}),
         "TriangleCtx (CullBack CCW) (PolygonLine 1.0) (Offset (-1.0) 0.5) LastVertex"},
        {show(RasterContext{PointCtx{PointSize_{4.0f}, 1.0f, PointSpriteCoordOrigin::LowerLeft}}),
         "PointCtx (PointSize 4.0) 1.0 LowerLeft"},
        {show(RasterContext{PointCtx{ProgramPointSize{}, 1.0f, PointSpriteCoordOrigin::UpperLeft}}),
         "PointCtx ProgramPointSize 1.0 UpperLeft"},
        {show(RasterContext{LineCtx{2.5f, ProvokingVertex::LastVertex}}), "LineCtx 2.5 LastVertex"},
        {show(RasterContext{LineCtx{-1.0f, ProvokingVertex::FirstVertex}}), "LineCtx (-1.0) FirstVertex"},
        {showAt(11, RasterContext{LineCtx{1.0f, ProvokingVertex::FirstVertex}}), "(LineCtx 1.0 FirstVertex)"},
        {showAt(11, PointSize{PointSize_{4.0f}}), "(PointSize 4.0)"},
        {show(PointSize{PointSize_{-2.5f}}), "PointSize (-2.5)"},
        {show(PointSize{PointSize_{nan}}), "PointSize NaN"},
        {show(PolygonMode{PolygonPoint{ProgramPointSize{}}}), "PolygonPoint ProgramPointSize"},
        {show(CullMode{CullBack{FrontFace::CCW}}), "CullBack CCW"},
        {showAt(11, ProvokingVertex::LastVertex), "LastVertex"},
        {showAt(11, CullMode{CullNone{}}), "CullNone"},
        {show(std::vector<PolygonMode>{PolygonFill{}, PolygonLine{2.0f}}), "[PolygonFill,PolygonLine 2.0]"},
    });
}

TEST(RasterOrder, AlternativeIndexThenFields)
{
    using O = PointSpriteCoordOrigin;
    using P = ProvokingVertex;
    // PointCtx ranks below LineCtx whatever the fields hold.
    expectBelow(RasterContext{PointCtx{ProgramPointSize{}, 0.0f, O::UpperLeft}},
                RasterContext{LineCtx{1.0f, P::FirstVertex}});
    // Equal size and equal second field, so the last field decides, with LowerLeft below
    // UpperLeft. The next case reverses that field and lowers the second one, and the larger point
    // size still wins.
    expectBelow(RasterContext{PointCtx{PointSize_{2.0f}, 0.5f, O::LowerLeft}},
                RasterContext{PointCtx{PointSize_{2.0f}, 0.5f, O::UpperLeft}});
    expectBelow(RasterContext{PointCtx{PointSize_{2.0f}, 0.5f, O::UpperLeft}},
                RasterContext{PointCtx{PointSize_{3.0f}, 0.0f, O::LowerLeft}});
    // An explicit size of 100 is still below ProgramPointSize, because the alternative is compared
    // first.
    expectBelow(PointSize{PointSize_{100.0f}}, PointSize{ProgramPointSize{}});
    expectBelow(CullMode{CullNone{}}, CullMode{CullFront{FrontFace::CW}});
    // CCW is below CW, which also makes the next case meaningful: CullFront with the larger face
    // still ranks below CullBack with the smaller.
    expectBelow(CullMode{CullFront{FrontFace::CCW}}, CullMode{CullFront{FrontFace::CW}});
    expectBelow(CullMode{CullFront{FrontFace::CW}}, CullMode{CullBack{FrontFace::CCW}});
    // PolygonPoint holds a PointSize, so two polygon points are ordered by that inner variant.
    // Across alternatives the order is PolygonPoint, PolygonLine, PolygonFill.
    expectBelow(PolygonMode{PolygonPoint{PointSize_{5.0f}}}, PolygonMode{PolygonPoint{ProgramPointSize{}}});
    expectBelow(PolygonMode{PolygonPoint{ProgramPointSize{}}}, PolygonMode{PolygonLine{0.5f}});
    expectBelow(PolygonMode{PolygonLine{0.5f}}, PolygonMode{PolygonFill{}});
    // Large negative offsets cannot bring Offset below NoOffset.
    expectBelow(PolygonOffset{NoOffset{}}, PolygonOffset{Offset{-1.0e9f, -1.0e9f}});
    expectBelow(P::FirstVertex, P::LastVertex);
    EXPECT_EQ((PolygonOffset{Offset{-0.0f, 0.0f}}), (PolygonOffset{Offset{0.0f, 0.0f}}));
}

TEST(BlendingText, PairsAndColourVector)
{
    using F = BlendingFactor;
    using E = BlendEquation;
    // Pairs are shown with their own parentheses and no space after the comma, and these count as
    // the wrapping, so a pair in argument position gets no second set. The colour is an ordinary
    // vector argument and is wrapped: "(V4 (-1.0) 0.5 0.0 1.0)".
    expectTexts({
        {show(alphaBlend()),
         "Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(SrcAlpha,OneMinusSrcAlpha)) (V4 1.0 1.0 1.0 "
         "1.0)"},
        {show(Blending{Blend{{E::Min, E::Max},
                             {{F::One, F::Zero}, {F::ConstantAlpha, F::OneMinusConstantAlpha}},
                             {-1.0f, 0.5f, 0.0f, 1.0f}}}),
         "Blend (Min,Max) ((One,Zero),(ConstantAlpha,OneMinusConstantAlpha)) (V4 (-1.0) 0.5 0.0 1.0)"},
        {show(Blending{BlendLogicOp{LogicOperation::Xor}}), "BlendLogicOp Xor"},
        {showAt(11, Blending{BlendLogicOp{LogicOperation::Xor}}), "(BlendLogicOp Xor)"},
        {showAt(11, Blending{NoBlending{}}), "NoBlending"},
        {show(std::vector<Blending>{NoBlending{}, BlendLogicOp{LogicOperation::Copy}}),
         "[NoBlending,BlendLogicOp Copy]"},
        {show(std::vector<BlendEquation>{E::FuncAdd, E::Max}), "[FuncAdd,Max]"},
        {show(std::pair{E::FuncAdd, E::FuncAdd}), "(FuncAdd,FuncAdd)"},
        {show(std::pair{std::pair{F::SrcAlpha, F::OneMinusSrcAlpha}, std::pair{F::One, F::Zero}}),
         "((SrcAlpha,OneMinusSrcAlpha),(One,Zero))"},
        {show(alphaBlend({-0.0f, 0.0f, 0.0f, 0.0f})),
         "Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(SrcAlpha,OneMinusSrcAlpha)) (V4 (-0.0) 0.0 "
         "0.0 0.0)"},
    });
}

TEST(BlendingOrder, AlternativeIndexThenFieldsInOrder)
{
    using F = BlendingFactor;
    using E = BlendEquation;
    // Builds a Blend with a fixed zero colour, so that two results can differ only in the
    // equations and factors passed in. The first two arguments are the equation pair, the other
    // four the two factor pairs in order.
    auto blend = [](E colour, E alpha, F a, F b, F c, F d) {
        return Blending{Blend{{colour, alpha}, {{a, b}, {c, d}}, {0, 0, 0, 0}}};
    };
    // The highest logic operation, Set, still ranks below a Blend made of low enumerators in the
    // next case, so the order is NoBlending, BlendLogicOp, Blend.
    expectBelow(Blending{NoBlending{}}, Blending{BlendLogicOp{LogicOperation::Clear}});
    expectBelow(Blending{BlendLogicOp{LogicOperation::Set}},
                blend(E::FuncAdd, E::FuncAdd, F::Zero, F::Zero, F::Zero, F::Zero));
    expectBelow(Blending{BlendLogicOp{LogicOperation::Copy}}, Blending{BlendLogicOp{LogicOperation::Noop}});
    // The first equation decides alone: FuncAdd is below FuncSubtract although the second
    // equation, Max, and the factors would point the other way if they were compared first.
    expectBelow(blend(E::FuncAdd, E::Max, F::Zero, F::Zero, F::Zero, F::Zero),
                blend(E::FuncSubtract, E::FuncAdd, F::One, F::One, F::One, F::One));
    expectBelow(blend(E::FuncAdd, E::FuncAdd, F::DstColor, F::Zero, F::Zero, F::Zero),
                blend(E::FuncAdd, E::FuncAdd, F::SrcAlpha, F::Zero, F::Zero, F::Zero));
    // Only the very last factor differs, which shows that the comparison goes through both pairs
    // to the end.
    expectBelow(blend(E::FuncAdd, E::FuncAdd, F::One, F::One, F::One, F::Zero),
                blend(E::FuncAdd, E::FuncAdd, F::One, F::One, F::One, F::One));
    // With equations and factors equal, the colour is reached, and there the last component
    // decides.
    expectBelow(alphaBlend({1, 1, 1, 0.5f}), alphaBlend({1, 1, 1, 1}));
    EXPECT_EQ(alphaBlend({0, 0, 0, 0}), alphaBlend({-0.0f, 0, 0, 0}));
    // The numbers of the last-placed enumerators are pinned so that an insertion before them is
    // noticed.
    EXPECT_EQ(static_cast<int>(F::SrcAlphaSaturate), 14);
    EXPECT_EQ(static_cast<int>(LogicOperation::Set), 15);
}

TEST(FragmentText, RecordsAndOperations)
{
    using C = ComparisonFunction;
    using S = StencilOperation;
    // Shared by the shown text cases and the member checks at the end of the test.
    const StencilTest always = stencilTest(C::Always, 0, 255);
    // Records use a different syntax from plain constructors: fields are named, and a negative
    // field value stays bare, as in "stencilReference = -1", since it follows an equals sign and
    // is not an argument. In argument position the whole record is wrapped. Field names in the
    // text must match the spelling of the members, stencilComparision included.
    expectTexts({
        {show(always), "StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 255}"},
        {show(stencilTest(C::Always, -1, 255)),
         "StencilTest {stencilComparision = Always, stencilReference = -1, stencilMask = 255}"},
        {show(stencilTest(C::Less, -1, 4294967295u)),
         "StencilTest {stencilComparision = Less, stencilReference = -1, stencilMask = 4294967295}"},
        {showAt(11, always),
         "(StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 255})"},
        {show(stencilOps(S::OpKeep, S::OpReplace)),
         "StencilOps {frontStencilOp = OpKeep, backStencilOp = OpReplace}"},
        {show(StencilTests{stencilTest(C::Always, 1, 255), stencilTest(C::Never, 0, 0)}),
         "StencilTests (StencilTest {stencilComparision = Always, stencilReference = 1, stencilMask = 255}) "
         "(StencilTest {stencilComparision = Never, stencilReference = 0, stencilMask = 0})"},
        {show(StencilTests{stencilTest(C::Less, -1, 4294967295u), stencilTest(C::Always, 0, 0)}),
         "StencilTests (StencilTest {stencilComparision = Less, stencilReference = -1, stencilMask = "
         "4294967295}) "
         "(StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 0})"},
        {show(FragmentOperation{DepthOp{C::Less, true}}), "DepthOp Less True"},
        {showAt(11, FragmentOperation{DepthOp{C::Less, true}}), "(DepthOp Less True)"},
        {show(FragmentOperation{ColorOp{NoBlending{}, VV4B{{true, true, true, true}}}}),
         "ColorOp NoBlending (VV4B (V4 True True True True))"},
        {show(FragmentOperation{ColorOp{BlendLogicOp{LogicOperation::Xor}, VBool{true}}}),
         "ColorOp (BlendLogicOp Xor) (VBool True)"},
        {show(FragmentOperation{ColorOp{alphaBlend(), VV4B{{true, true, true, true}}}}),
         "ColorOp (Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(SrcAlpha,OneMinusSrcAlpha)) "
         "(V4 1.0 1.0 1.0 1.0)) (VV4B (V4 True True True True))"},
        {show(FragmentOperation{StencilOp{StencilTests{always, always}, stencilOps(S::OpKeep, S::OpKeep),
                                          stencilOps(S::OpReplace, S::OpReplace)}}),
         "StencilOp (StencilTests (StencilTest {stencilComparision = Always, stencilReference = 0, "
         "stencilMask = 255}) "
         "(StencilTest {stencilComparision = Always, stencilReference = 0, stencilMask = 255})) "
         "(StencilOps {frontStencilOp = OpKeep, backStencilOp = OpKeep}) "
         "(StencilOps {frontStencilOp = OpReplace, backStencilOp = OpReplace})"},
        {show(std::vector<FragmentOperation>{DepthOp{C::Lequal, false}, ColorOp{NoBlending{}, VBool{true}}}),
         "[DepthOp Lequal False,ColorOp NoBlending (VBool True)]"},
    });
    // Confirms through the members themselves that the positional helper puts its arguments where
    // the texts say.
    EXPECT_EQ(always.stencilComparision, C::Always);
    EXPECT_EQ(always.stencilMask, 255u);
}

TEST(FragmentOrder, AlternativeIndexThenFields)
{
    using C = ComparisonFunction;
    using S = StencilOperation;
    // Captured by reference in the lambda below, so it has to outlive the calls to that lambda, as
    // it does within this test.
    const StencilTest always = stencilTest(C::Always, 0, 255);
    // Fixes both stencil tests, so two results can differ only in the two StencilOps passed in.
    auto stencilOp = [&](StencilOps first, StencilOps second) {
        return FragmentOperation{StencilOp{StencilTests{always, always}, first, second}};
    };
    const StencilOps keep = stencilOps(S::OpKeep, S::OpKeep);
    // The alternatives rank DepthOp, StencilOp, ColorOp. The depth case uses Always against a
    // stencil operation to show that the comparison function isn't consulted.
    expectBelow(FragmentOperation{DepthOp{C::Always, false}}, stencilOp(keep, keep));
    expectBelow(stencilOp(keep, keep), FragmentOperation{ColorOp{NoBlending{}, VBool{false}}});
    expectBelow(FragmentOperation{DepthOp{C::Less, false}}, FragmentOperation{DepthOp{C::Less, true}});
    // The comparison function outranks the flag: Less is below Lequal although true is above
    // false.
    expectBelow(FragmentOperation{DepthOp{C::Less, true}}, FragmentOperation{DepthOp{C::Lequal, false}});
    // The first StencilOps are equal, so the second decide, with OpZero below OpKeep.
    expectBelow(stencilOp(keep, stencilOps(S::OpZero, S::OpZero)), stencilOp(keep, keep));
    // The front operation decides first; OpInvert at the back cannot lift OpZero above OpKeep.
    expectBelow(stencilOps(S::OpZero, S::OpInvert), stencilOps(S::OpKeep, S::OpZero));
    // The reference compares as a signed number, so -1 is below 0. The mask in the next case is
    // unsigned, so 4294967295 is the highest value and not -1.
    expectBelow(stencilTest(C::Always, -1, 0), stencilTest(C::Always, 0, 0));
    expectBelow(stencilTest(C::Always, 0, 0), stencilTest(C::Always, 0, 4294967295u));
    expectBelow(stencilTest(C::Less, 100, 100), stencilTest(C::Equal, 0, 0));
    expectBelow(StencilTests{always, stencilTest(C::Never, 0, 0)}, StencilTests{always, always});
    // The blending is compared before the colour mask: NoBlending with True is below BlendLogicOp
    // with False.
    expectBelow(FragmentOperation{ColorOp{NoBlending{}, VBool{true}}},
                FragmentOperation{ColorOp{BlendLogicOp{LogicOperation::Clear}, VBool{false}}});
    expectBelow(C::Lequal, C::Greater);
    expectBelow(C::Notequal, C::Gequal);
    expectBelow(S::OpIncrWrap, S::OpDecr);
    expectBelow(S::OpDecrWrap, S::OpInvert);
    const StencilOps replace = stencilOps(S::OpReplace, S::OpReplace);
    // Swapping the two StencilOps must give a different value, which would fail if equality
    // ignored their order.
    EXPECT_NE(stencilOp(keep, replace), stencilOp(replace, keep));
}

TEST(ValueOrder, AlternativeIndexDecidesBeforePayload)
{
    // In the cases across alternatives the left side mostly carries the larger numbers, so an
    // order based on payloads would be caught. For instance VWord 4000000000 is below VInt 5.
    expectBelow(Value{VFloat{100.0f}}, Value{VV2F{{0.0f, 0.0f}}});
    expectBelow(Value{VWord{4000000000u}}, Value{VInt{5}});
    expectBelow(Value{VV4B{{true, true, true, true}}}, Value{VWord{0}});
    expectBelow(Value{VV2F{{1.0f, 0.0f}}}, Value{VM22F{{{-1, -1}, {-1, -1}}}});
    expectBelow(Value{VM23F{{{9, 9}, {9, 9}, {9, 9}}}}, Value{VM32F{{{0, 0, 0}, {0, 0, 0}}}});
    // Neighbouring values at the bottom of the int range: a comparison made by subtracting could
    // overflow for extremes such as these in other pairings, so the ordering must be by direct
    // comparison.
    expectBelow(Value{VInt{-2147483647 - 1}}, Value{VInt{-2147483647}});
    expectBelow(Value{VWord{0}}, Value{VWord{4294967295u}});
    expectBelow(Value{VBool{false}}, Value{VBool{true}});
    // The first inner vectors are equal; in the second, the first component decides with 0 below
    // 1.
    expectBelow(Value{VM22F{{{1, 0}, {0, 1}}}}, Value{VM22F{{{1, 0}, {1, 0}}}});
    expectBelow(V2<float>{1.0f, 5.0f}, V2<float>{2.0f, 0.0f});
    expectBelow(V3<std::int32_t>{1, 2, 3}, V3<std::int32_t>{1, 2, 4});
    expectBelow(V2<bool>{false, true}, V2<bool>{true, false});
    // This case and the next keep unsigned and signed apart: 4294967295 is above 0, while -1, the
    // same 32 bits, is below it.
    expectBelow(V2<std::uint32_t>{0, 1}, V2<std::uint32_t>{4294967295u, 0});
    expectBelow(V2<std::int32_t>{-1, 0}, V2<std::int32_t>{0, 0});
    // Equal numbers in different alternatives are unequal values; no numeric conversion takes
    // place.
    EXPECT_NE(Value{VInt{1}}, Value{VWord{1}});
    EXPECT_NE(Value{VFloat{1.0f}}, Value{VInt{1}});
    EXPECT_NE((Value{VV2F{{1.0f, 0.0f}}}), (Value{VM22F{identity2}}));
    EXPECT_EQ((V2<float>{0.0f, 1.0f}), (V2<float>{-0.0f, 1.0f}));
}

// NaN and negative zero: IEEE equality, "greater" from the three-way comparison, and the two
// ways of computing the boolean comparisons.
TEST(NaNAndNegativeZero, EqualityComparisonsAndMaxMin)
{
    // The expected outcome for one pair, as short strings, so that a mismatch prints the complete
    // set of results at once.
    struct Expect {
        std::string ab;    // compare(a, b), compare(b, a)
        std::string relAB; // "lt le gt ge" of a against b
        std::string relBA;
    };
    // Takes the already computed facts and is not generic, so the assertions exist once for the
    // different value types. The trace names both operands, since the calls below otherwise fail
    // at the same lines.
    auto checkFacts = [](const CoreTest::PairFacts& f, bool selfEqual, const Expect& want) {
        SCOPED_TRACE(f.a + "  vs  " + f.b);
        // Each left operand used below contains a NaN, so it must be unequal even to itself.
        EXPECT_FALSE(selfEqual);
        EXPECT_FALSE(f.equal);
        EXPECT_TRUE(f.unequal);
        EXPECT_EQ(show(f.ab) + show(f.ba), want.ab);
        EXPECT_EQ(f.relAB, want.relAB);
        EXPECT_EQ(f.relBA, want.relBA);
    };
    // Generic, so that operands of different types go through the same checks. The middle argument
    // joins both operators: it is false only if a == a is false and a != a is true.
    auto check = [&](const auto& a, const auto& b, const Expect& want) {
        checkFacts(CoreTest::pairFacts(a, b), a == a || !(a != a), want);
    };
    // The three-way comparison reports GT in both directions while each of the four boolean
    // operators reports false, so the two are not derived from each other here.
    const Expect allFalse{"GTGT", "0000", "0000"};
    // Digits follow the order lt, le, gt, ge: "0011" means that a is neither less nor
    // less-or-equal, but greater and greater-or-equal. The same holds with the operands exchanged,
    // just as GT in both directions implies.
    const Expect greaterBoth{"GTGT", "0011", "0011"};
    // The last field of a type with at most three alternatives uses its own boolean comparison.
    check(PolygonOffset{Offset{1.0f, nan}}, PolygonOffset{Offset{1.0f, 2.0f}}, allFalse);
    check(PointSize{PointSize_{nan}}, PointSize{PointSize_{1.0f}}, allFalse);
    check(V2<float>{0.0f, nan}, V2<float>{0.0f, 1.0f}, allFalse);
    // The NaN is the last component of the colour, and the colour is the last field of Blend, so
    // the own boolean comparison is reached at each level.
    check(alphaBlend({1, 1, 1, nan}), alphaBlend({1, 1, 1, 1}), allFalse);
    // Earlier fields use the three-way comparison.
    check(V2<float>{nan, 0.0f}, V2<float>{1.0f, 0.0f}, greaterBoth);
    // The same type as above with the NaN in the first component: three components follow it, so
    // the result changes from all false to greater in both directions.
    check(alphaBlend({nan, 1, 1, 1}), alphaBlend({1, 1, 1, 1}), greaterBoth);
    // The width is followed by the provoking vertex, so it is not the last field although it is
    // the only float.
    check(RasterContext{LineCtx{nan, ProvokingVertex::FirstVertex}},
          RasterContext{LineCtx{1.0f, ProvokingVertex::FirstVertex}}, greaterBoth);
    // The NaN is last within Blend, but the blending itself is the first field of ColorOp. The
    // outer position decides, so the three-way comparison is used.
    check(FragmentOperation{ColorOp{alphaBlend({1, 1, 1, nan}), VBool{true}}},
          FragmentOperation{ColorOp{alphaBlend({1, 1, 1, 1}), VBool{true}}}, greaterBoth);
    // Types with more alternatives derive every boolean comparison from the three-way one.
    check(Value{VV2F{{0.0f, nan}}}, Value{VV2F{{0.0f, 1.0f}}}, greaterBoth);
    // Even a sole field is compared this way, in contrast to PointSize above, because Value has 25
    // alternatives.
    check(Value{VFloat{nan}}, Value{VFloat{1.0f}}, greaterBoth);
    check(Image{DepthImage{1, nan}}, Image{DepthImage{1, 1.0f}}, greaterBoth);
    check(Image{ColorImage{1, VV4F{{0, nan, 0, 1}}}}, Image{ColorImage{1, VV4F{{0, 0, 0, 1}}}}, greaterBoth);

    // Maximum and minimum follow less-or-equal, so a NaN keeps the first argument as maximum.
    EXPECT_EQ(show(max_(Image{DepthImage{1, nan}}, Image{DepthImage{1, 1.0f}})), "DepthImage 1 NaN");
    // Less-or-equal is false with a NaN, so the minimum falls to the second argument, 1.0. Results
    // are compared as text because EXPECT_EQ on two NaN values would fail even for the right
    // answer.
    EXPECT_EQ(show(min_(Image{DepthImage{1, nan}}, Image{DepthImage{1, 1.0f}})), "DepthImage 1 1.0");
    EXPECT_EQ(show(max_(V2<float>{0.0f, nan}, V2<float>{0.0f, 1.0f})), "V2 0.0 NaN");
    EXPECT_EQ(show(min_(V2<float>{0.0f, nan}, V2<float>{0.0f, 1.0f})), "V2 0.0 1.0");
    // Equal values: the maximum is the second argument, the minimum the first.
    EXPECT_EQ(show(max_(V2<float>{0.0f, 1.0f}, V2<float>{-0.0f, 1.0f})), "V2 (-0.0) 1.0");
    // The zeros differ only in sign and count as equal, so only the shown text can tell which
    // argument was returned.
    EXPECT_EQ(show(min_(V2<float>{0.0f, 1.0f}, V2<float>{-0.0f, 1.0f})), "V2 0.0 1.0");
    EXPECT_EQ(show(max_(V2<float>{-0.0f, 1.0f}, V2<float>{0.0f, 1.0f})), "V2 0.0 1.0");
    EXPECT_EQ(show(max_(Value{VFloat{0.0f}}, Value{VFloat{-0.0f}})), "VFloat (-0.0)");
    EXPECT_EQ(show(min_(Value{VFloat{0.0f}}, Value{VFloat{-0.0f}})), "VFloat 0.0");
    // For zeros the three-way comparison agrees with equality, unlike for NaN, where it reports
    // GT.
    EXPECT_EQ(compare(Value{VFloat{0.0f}}, Value{VFloat{-0.0f}}), Ordering::EQ);
    EXPECT_EQ(Value{VFloat{0.0f}}, Value{VFloat{-0.0f}});
}

TEST(ProvokingVertexEnum, BoundsSuccessorsAndRanges)
{
    using PV = BoundedEnum<ProvokingVertex>;
    using V = std::vector<ProvokingVertex>;
    // Short names for the two values, numbered 0 and 1. With only two values, each range below can
    // be traced by hand.
    const auto F = ProvokingVertex::FirstVertex;
    const auto L = ProvokingVertex::LastVertex;
    EXPECT_EQ(PV::minBound, F);
    EXPECT_EQ(PV::maxBound, L);
    EXPECT_EQ(PV::fromEnum(L), 1);
    EXPECT_EQ(PV::toEnum(0), F);
    EXPECT_EQ(PV::succ(F), L);
    EXPECT_EQ(PV::pred(L), F);
    EXPECT_EQ(PV::enumFrom(F), (V{F, L}));
    EXPECT_EQ(PV::enumFrom(L), (V{L}));
    EXPECT_EQ(PV::enumFromTo(F, L), (V{F, L}));
    // An upper limit below the start gives an empty range; enumFromTo does not count downwards.
    EXPECT_EQ(PV::enumFromTo(L, F), V{});
    EXPECT_EQ(PV::enumFromThen(F, L), (V{F, L}));
    // The step is the second value minus the first, here 0 - 1 = -1, so the open range runs down
    // to the lowest value and not up to the highest.
    EXPECT_EQ(PV::enumFromThen(L, F), (V{L, F}));
    // Step 1 from 0 with limit 0: the start is included and the next value, 1, is past the limit.
    // The second argument sets the step only and need not appear in the result. The next case
    // mirrors this with step -1.
    EXPECT_EQ(PV::enumFromThenTo(F, L, F), (V{F}));
    EXPECT_EQ(PV::enumFromThenTo(L, F, L), (V{L}));
    EXPECT_EQ(PV::enumFromThenTo(L, L, F), V{}); // a zero step already past its limit
}

TEST(ProvokingVertexEnum, ValuesWithoutResultStopTheProgram)
{
    using PV = BoundedEnum<ProvokingVertex>;
    const auto F = ProvokingVertex::FirstVertex;
    const auto L = ProvokingVertex::LastVertex;
    // Both ends of the enumeration stop with a message and do not wrap round to the other value.
    EXPECT_EQ(fatalMessage([&] { PV::succ(L); }), "ProvokingVertex.succ: LastVertex has no successor");
    EXPECT_EQ(fatalMessage([&] { PV::pred(F); }), "ProvokingVertex.pred: FirstVertex has no predecessor");
    // -1 and 2 are the nearest numbers outside 0 to 1 on either side, so an off-by-one in the
    // range check would show.
    EXPECT_EQ(fatalMessage([] { PV::toEnum(-1); }),
              "ProvokingVertex.toEnum: no value numbered -1 (numbers 0 .. 1)");
    EXPECT_EQ(fatalMessage([] { PV::toEnum(2); }),
              "ProvokingVertex.toEnum: no value numbered 2 (numbers 0 .. 1)");
    // Ranges whose step is zero would never end.
    EXPECT_EQ(fatalMessage([&] { PV::enumFromThen(F, F); }),
              "ProvokingVertex: a range from FirstVertex in steps of 0 never ends");
    EXPECT_EQ(fatalMessage([&] { PV::enumFromThen(L, L); }),
              "ProvokingVertex: a range from LastVertex in steps of 0 never ends");
    // The start, 0, has not passed the limit, 1, so a zero step would repeat FirstVertex without
    // end. With the start beyond the limit, as in the test before, the same step gives an empty
    // range.
    EXPECT_EQ(fatalMessage([&] { PV::enumFromThenTo(F, F, L); }),
              "ProvokingVertex: a range from FirstVertex in steps of 0 never ends");
}

} // namespace

// The pipeline language supplies identities of the element types; one stands in for it here.
template <> struct Vexlin::Core::Typeable<float> {
    // The specialisation has to stand outside the unnamed namespace, which is why that is closed
    // above and reopened below, and before the first use of an identity that involves float.
    static const TypeRep& typeRep()
    {
        // A function-local static is built once, on the first call, so the returned reference
        // stays valid and keeps the same address for later calls.
        static const TypeRep rep = [] {
            TypeRep r = typeConstructor("Float");
            r.module = "Element";
            return r;
        }();
        return rep;
    }
};

namespace {

TEST(TypeIdentity, NamesModuleAndVectorArguments)
{
    const TypeRep& value = typeRepOf<Value>();
    EXPECT_EQ(value.package, "vexlin-core-0.1.0");
    EXPECT_EQ(value.module, "Vexlin.Core.Type");
    EXPECT_EQ(value.name, "Value");
    EXPECT_TRUE(value.args.empty());
    // Repeated requests return the same object, so the reference can be kept, as the pointer list
    // below does.
    EXPECT_EQ(&typeRepOf<Value>(), &value);

    // Twenty types and the three bare vector constructors. The expected number of fingerprints
    // below has to change together with this list.
    const std::vector<const TypeRep*> all = {
        &typeRepOf<Value>(),           &typeRepOf<Ty>(),
        &typeRepOf<StencilTests>(),    &typeRepOf<StencilTest>(),
        &typeRepOf<StencilOps>(),      &typeRepOf<StencilOperation>(),
        &typeRepOf<ProvokingVertex>(), &typeRepOf<PolygonOffset>(),
        &typeRepOf<PolygonMode>(),     &typeRepOf<PointSpriteCoordOrigin>(),
        &typeRepOf<PointSize>(),       &typeRepOf<LogicOperation>(),
        &typeRepOf<InputType>(),       &typeRepOf<CullMode>(),
        &typeRepOf<FrontFace>(),       &typeRepOf<Filter>(),
        &typeRepOf<EdgeMode>(),        &typeRepOf<ComparisonFunction>(),
        &typeRepOf<BlendingFactor>(),  &typeRepOf<BlendEquation>(),
        &vectorTypeConstructor(2),     &vectorTypeConstructor(3),
        &vectorTypeConstructor(4),
    };
    // Holds both halves as a pair, so two identities collide only if high and low are both equal.
    // The set drops duplicates, and a size below 23 therefore means a collision.
    std::set<std::pair<std::uint64_t, std::uint64_t>> fingerprints;
    for (const TypeRep* rep : all) {
        fingerprints.insert({rep->fingerprintHigh, rep->fingerprintLow});
    }
    EXPECT_EQ(fingerprints.size(), 23u);
    EXPECT_EQ(typeRepOf<PointSpriteCoordOrigin>().name, "PointSpriteCoordOrigin");

    const TypeRep& v2f = typeRepOf<V2<float>>();
    EXPECT_EQ(v2f.name, "V2");
    // ASSERT ends the test here if the count is wrong, since the next line reads args[0].
    ASSERT_EQ(v2f.args.size(), 1u);
    EXPECT_EQ(v2f.args[0].name, "Float");
    // Applying the constructor to an argument must change the fingerprint, and so must the
    // constructor itself when the argument stays the same.
    EXPECT_NE(v2f.fingerprintLow, vectorTypeConstructor(2).fingerprintLow);
    EXPECT_NE(v2f.fingerprintLow, typeRepOf<V3<float>>().fingerprintLow);
    // Arguments nest: the outer V4 holds the inner V4, which holds Float.
    EXPECT_EQ(typeRepOf<V4<V4<float>>>().args[0].args[0].name, "Float");
    // Applying the constructor by hand must give the same high half as the identity derived from
    // the C++ type.
    EXPECT_EQ(typeApply(vectorTypeConstructor(2), typeRepOf<float>()).fingerprintHigh, v2f.fingerprintHigh);
}

} // namespace
