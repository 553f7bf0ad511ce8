// The language's type vocabulary: what each constructor accepts, and the IR values the
// vocabulary converts to.

#include "Vexlin/Language/Type.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Vexlin::Language::Type;
namespace Core = Vexlin::Core;
namespace R = Vexlin::Language::ReifyType;
using Core::InputType;
using Core::show;
using Core::V2;
using Core::V3;
using Core::V4;

namespace {

using I32 = std::int32_t;
using U32 = std::uint32_t;
using V2F = V2<float>;
using V3F = V3<float>;
using V4F = V4<float>;
using M22 = V2<V2<float>>;
using M33 = V3<V3<float>>;

// Renders x at a chosen precedence level, which plain show does not let a caller pick;
// TypeLevelListTextForm uses it to find where a list gains parentheses. The using declaration
// brings in the Core overloads, while argument-dependent lookup still finds overloads declared
// beside the type of x.
template <class T> std::string showAt(int level, const T& x)
{
    using Core::showsPrec;
    std::string out;
    showsPrec(out, level, x);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Layer counts.

static_assert(natNumValue(n0) == 0 && natNumValue(n1) == 1 && natNumValue(n5) == 5 && natNumValue(n9) == 9);
// decltype of a named constant keeps its const, hence const N3 and not N3. The count can be read
// from the value through natNumValue or from the type through ::value.
static_assert(std::is_same_v<decltype(n3), const N3> && N7::value == 7);

// Turns a rejected NatNum<N> into false where naming it directly would stop the build. It sees
// only constraints on the template's parameters: naming a specialization does not instantiate its
// body, so a static_assert inside NatNum would go unnoticed here.
template <unsigned N>
concept LayerCount = requires
{
    typename NatNum<N>;
};
// 9 is the last accepted count and 10 the first rejected one; n0 above shows that the range starts
// at zero.
static_assert(LayerCount<9> && !LayerCount<10>);

// ---------------------------------------------------------------------------------------------
// Texel formats and texture kinds.

TEST(LanguageVocabulary, TextureKindsConvertToIrTextureTypes)
{
    // Class template argument deduction builds each kind from its values: RGBA{} gives
    // Float<RGBA>, and n1 puts the count 1 into the type Texture2D<Float<RGBA>, 1>. Conversion
    // brings that count back as a run-time number, so the text ends in "1". Kinds that take no
    // layer count print none, and Shadow prints no channel layout.
    const std::pair<std::string, std::string> cases[] = {
        {show(convertTextureType(Texture2D{Float{RGBA{}}, n1})), "Texture2D (FloatT RGBA) 1"},
        {show(convertTextureType(Texture3D{Shadow{}})), "Texture3D ShadowT"},
        {show(convertTextureType(Texture1D{Int{RG{}}, n0})), "Texture1D (IntT RG) 0"},
        {show(convertTextureType(Texture2D{Word{RGB{}}, n9})), "Texture2D (WordT RGB) 9"},
        {show(convertTextureType(TextureCube{Word{Red{}}})), "TextureCube (WordT Red)"},
        {show(convertTextureType(TextureRect{Shadow{}})), "TextureRect ShadowT"},
        {show(convertTextureType(Texture2DMS{Float{RGBA{}}, n4})), "Texture2DMS (FloatT RGBA) 4"},
        {show(convertTextureType(TextureBuffer{Int{RGBA{}}})), "TextureBuffer (IntT RGBA)"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(toColorArity(RGBA{}), Core::ColorArity::RGBA);
    EXPECT_EQ(toColorArity(Red{}), Core::ColorArity::Red);
}

// A texture kind fixes the sampler type that reads it.
template <class K> constexpr InputType samplerInput = R::toType<SamplerOf<K>>();
static_assert(samplerInput<Texture2D<Float<RGBA>, 1>> == InputType::FTexture2D);
// Compares the whole sampler type because the InputType alone would not reveal a wrong channel
// layout: FTexture2D says nothing about RGBA.
static_assert(std::is_same_v<SamplerOf<Texture2D<Float<RGBA>, 1>>,
                             R::Sampler<R::Tex2D, R::SingleTex, R::Regular<float>, RGBA>>);
// More than one layer selects the array sampler: the same format with one layer gave FTexture2D
// above.
static_assert(samplerInput<Texture2D<Float<RGBA>, 3>> == InputType::FTexture2DArray);
// One layer or fewer is a plain texture (the back end makes a 2D texture for it), so n0 too.
static_assert(std::is_same_v<SamplerOf<Texture2D<Float<RGBA>, 0>>, SamplerOf<Texture2D<Float<RGBA>, 1>>>);
static_assert(samplerInput<Texture2D<Int<RGBA>, 0>> == InputType::ITexture2D);
static_assert(samplerInput<Texture1D<Float<Red>, 0>> == InputType::FTexture1D);
static_assert(samplerInput<Texture1D<Int<RG>, 1>> == InputType::ITexture1D);
// Two is the smallest count that gives an array; the 1D texture with one layer above stays
// ITexture1D.
static_assert(samplerInput<Texture1D<Shadow, 2>> == InputType::STexture1DArray);
static_assert(samplerInput<Texture3D<Word<Red>>> == InputType::UTexture3D);
static_assert(samplerInput<TextureCube<Shadow>> == InputType::STextureCube);
static_assert(samplerInput<TextureRect<Float<RGB>>> == InputType::FTexture2DRect);
// Multisample textures follow the same layer rule, with one layer plain and two an array.
static_assert(samplerInput<Texture2DMS<Word<RGBA>, 1>> == InputType::UTexture2DMS);
static_assert(samplerInput<Texture2DMS<Float<RGBA>, 2>> == InputType::FTexture2DMSArray);
static_assert(samplerInput<TextureBuffer<Int<RGBA>>> == InputType::ITextureBuffer);
// A 3D shadow texture can be named and converted to the IR, as the table above does, but nothing
// can sample it. SamplerOf must still be well formed for this kind, or this line would fail to
// compile instead of yielding false.
static_assert(!R::IsSamplerType<SamplerOf<Texture3D<Shadow>>>);

// Named texture slots cannot hold multisample textures.
static_assert(IsValidTextureSlot<Texture2D<Float<RGBA>, 1>::Texel> &&
              IsValidTextureSlot<TextureCube<Shadow>::Texel>);
static_assert(IsValidTextureSlot<TextureBuffer<Word<RGBA>>::Texel>);
// The texel type alone decides this, so a single layer does not make a multisample texture
// acceptable.
static_assert(!IsValidTextureSlot<Texture2DMS<Float<RGBA>, 1>::Texel>);

// Only 1D, 2D, 3D and cube textures hold mip levels.
static_assert(std::is_same_v<Texture2D<Float<RGBA>, 1>::MipCapability, TexMip>);
static_assert(std::is_same_v<TextureCube<Float<RGBA>>::MipCapability, TexMip>);
// The texture's capability comes first and the requested setting second. The order matters because
// the relation is not symmetric: a TexMip capability also accepts TexNoMip, but not the other way
// round.
static_assert(!IsMipValid<TextureRect<Float<RGBA>>::MipCapability, TexMip>);
static_assert(!IsMipValid<Texture2DMS<Float<RGBA>, 1>::MipCapability, TexMip>);
static_assert(!IsMipValid<TextureBuffer<Float<RGBA>>::MipCapability, TexMip>);
// Needed beside the three rejections above, which would also pass if the capability matched no
// setting at all.
static_assert(IsMipValid<TextureBuffer<Float<RGBA>>::MipCapability, TexNoMip>);

// A channel layout such as RGBA is not a texel format until Float, Int or Word wraps it.
static_assert(IsTextureDataType<Float<RGBA>> && IsTextureDataType<Shadow> && !IsTextureDataType<RGBA>);
static_assert(IsTextureType<Texture3D<Shadow>> && !IsTextureType<Float<RGBA>>);

template <class Ar>
concept FloatFormat = requires
{
    typename Float<Ar>;
};
// The parameter must be a layout tag type such as RG. Core::ColorArity, the enumeration that
// toColorArity returns, is not accepted in its place.
static_assert(FloatFormat<RG> && !FloatFormat<int> && !FloatFormat<Core::ColorArity>);

TEST(LanguageVocabulary, MipMapSettingsConvertFieldForField)
{
    EXPECT_EQ(show(convertMipMap(NoMip)), "NoMip");
    // The two arguments differ so that a swap would show in the text: Mip(1, 2) must give "Mip 1
    // 2", not "Mip 2 1".
    EXPECT_EQ(show(convertMipMap(Mip(1, 2))), "Mip 1 2");
    EXPECT_EQ(show(convertMipMap(AutoMip(0, 5))), "AutoMip 0 5");
    // Mip and AutoMip return the same type, so which of them was used is known only from the
    // value. NoMip is a constant with a type of its own, which lets IsMipValid tell it apart at
    // compile time.
    static_assert(std::is_same_v<decltype(Mip(0, 0)), MipMap<TexMip>>);
    static_assert(std::is_same_v<decltype(AutoMip(0, 0)), MipMap<TexMip>>);
    static_assert(std::is_same_v<decltype(NoMip), const MipMap<TexNoMip>>);
}

// ---------------------------------------------------------------------------------------------
// Interpolated outputs of an expression type that names its value type.

template <class T> struct StubExp {
    using ValueType = T;
    // Gives each stub an identity, so the run-time test can tell that the wrapper carries the very
    // expression it was given.
    int id;
};

// The call is checked for validity but never evaluated. The answer is false only if the
// declaration of Smooth excludes the type; an error inside its body would not count. The two
// concepts below work the same way.
template <class E>
concept Smoothable = requires(E e)
{
    Smooth(e);
};
template <class E>
concept NoPerspectiveable = requires(E e)
{
    NoPerspective(e);
};
template <class E>
concept Flattable = requires(E e)
{
    Flat(e);
};

static_assert(Smoothable<StubExp<float>> && Smoothable<StubExp<V4F>> && Smoothable<StubExp<M33>>);
// Smooth needs a float component type, so integer and Bool values are refused both as scalars and
// as vectors.
static_assert(!Smoothable<StubExp<I32>> && !Smoothable<StubExp<V2<bool>>> && !Smoothable<StubExp<V3<U32>>>);
static_assert(NoPerspectiveable<StubExp<V2F>> && !NoPerspectiveable<StubExp<I32>>);
// Flat is wider than Smooth: it takes integer scalars and vectors as well as the float types. A
// plain int fails because it is not an expression and names no ValueType.
static_assert(Flattable<StubExp<I32>> && Flattable<StubExp<V3<U32>>> && Flattable<StubExp<M33>> &&
              !Flattable<int>);
// A tuple is judged by its members, which may differ in type. One unsuitable member is enough to
// reject the whole, as the tuple holding a bool shows below.
static_assert(Flattable<StubExp<std::tuple<V2F, I32>>>);
// GLSL has no Bool or sampler stage outputs ("flat out bool v0;" does not compile).
static_assert(!Flattable<StubExp<bool>> && !Flattable<StubExp<V4<bool>>>);
static_assert(!Flattable<StubExp<std::tuple<float, bool>>>);
static_assert(!Flattable<StubExp<Vexlin::Language::ReifyType::Sampler<
                  Vexlin::Language::ReifyType::Tex2D, Vexlin::Language::ReifyType::SingleTex,
                  Vexlin::Language::ReifyType::Regular<float>, Vexlin::Language::ReifyType::RGBA>>>);

TEST(LanguageVocabulary, InterpolatedOutputsKeepTheirKindAndExpression)
{
    const auto flat = Flat(StubExp<I32>{1});
    const auto smooth = Smooth(StubExp<V4F>{2});
    const auto noPerspective = NoPerspective(StubExp<float>{3});
    EXPECT_EQ(flat.kind, Interpolation::Flat);
    EXPECT_EQ(flat.exp.id, 1);
    EXPECT_EQ(smooth.kind, Interpolation::Smooth);
    EXPECT_EQ(smooth.exp.id, 2);
    EXPECT_EQ(noPerspective.kind, Interpolation::NoPerspective);
    EXPECT_EQ(noPerspective.exp.id, 3);
    // The type records the expression but not the kind of interpolation, which is why the kinds
    // are compared as run-time values above.
    static_assert(std::is_same_v<decltype(smooth), const Interpolated<StubExp<V4F>>>);
}

// ---------------------------------------------------------------------------------------------
// Named inputs.

template <class... Is> std::vector<NamedInput> inputsOf(const Is&... inputs)
{
    // Pack expansion keeps the argument order, so element k of the result comes from argument k,
    // which the position test relies on.
    return {toInput(inputs)...};
}

TEST(LanguageVocabulary, EachInputNamesTheInputTypeAtItsOwnPosition)
{
    // Each name is its own position in decimal, and the types are listed in the order of the
    // InputType enumerators. Both halves of a pair must therefore equal the index: IV2F{"13"} sits
    // at index 13 and must yield the name "13" and the enumerator with value 13. Inserting or
    // moving an enumerator among the first 25 breaks this test.
    const auto all = inputsOf(IBool{"0"}, IV2B{"1"}, IV3B{"2"}, IV4B{"3"}, IWord{"4"}, IV2U{"5"}, IV3U{"6"},
                              IV4U{"7"}, IInt{"8"}, IV2I{"9"}, IV3I{"10"}, IV4I{"11"}, IFloat{"12"},
                              IV2F{"13"}, IV3F{"14"}, IV4F{"15"}, IM22F{"16"}, IM23F{"17"}, IM24F{"18"},
                              IM32F{"19"}, IM33F{"20"}, IM34F{"21"}, IM42F{"22"}, IM43F{"23"}, IM44F{"24"});
    // The loop below would pass on an empty list, so the size is asserted first and a mismatch
    // ends the test. Adding an input above means raising this number.
    ASSERT_EQ(all.size(), 25u);
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k].first.bytes, std::to_string(k));
        EXPECT_EQ(static_cast<std::size_t>(all[k].second), k);
    }
    // The loop compares numbers only, so these two lines tie the types to enumerator names for a
    // pair that is easily swapped, M23F and M32F.
    EXPECT_EQ(toInput(IM23F{"m"}), (NamedInput{"m", InputType::M23F}));
    EXPECT_EQ(toInput(IM32F{"m"}).second, InputType::M32F);
}

TEST(LanguageVocabulary, InputListsFollowComponentOrderAndKeepNamesAsGiven)
{
    // A single input is passed bare, without a tuple, and gives a list of one.
    EXPECT_EQ(toInputList(IV2F{"position"}), (std::vector<NamedInput>{{"position", InputType::V2F}}));
    EXPECT_EQ(toInputList(std::tuple{IV3F{"position"}, IV2F{"uv"}}),
              (std::vector<NamedInput>{{"position", InputType::V3F}, {"uv", InputType::V2F}}));

    // Names are not checked: empty, repeated and non-ASCII names pass through byte for byte.
    const auto nine = toInputList(std::tuple{IFloat{""}, IInt{"a"}, IWord{"a"}, IBool{"\xff\x01"}, IV4F{"e"},
                                             IM44F{"f"}, IV2I{"g"}, IV3U{"h"}, IV4B{"i"}});
    // Nine inputs is the longest tuple accepted, so this also exercises the upper limit. The name
    // "a" appears twice with different types, and both entries must survive in their original
    // order.
    const std::vector<NamedInput> expected{
        {"", InputType::Float},        {"a", InputType::Int}, {"a", InputType::Word},
        {"\xff\x01", InputType::Bool}, {"e", InputType::V4F}, {"f", InputType::M44F},
        {"g", InputType::V2I},         {"h", InputType::V3U}, {"i", InputType::V4B}};
    EXPECT_EQ(nine, expected);
}

// One input, or tuples of 2 .. 9 inputs; the fetched vertex type follows.
using Ten = std::tuple<IFloat, IFloat, IFloat, IFloat, IFloat, IFloat, IFloat, IFloat, IFloat, IFloat>;
static_assert(InputTuple<IV4F> && InputTuple<std::tuple<IV3F, IV2F>> && !InputTuple<Ten>);
// A lone input must be passed bare, so a tuple of one is refused along with the empty tuple. In
// the third case the length is fine, but float is a value type and not a named input.
static_assert(!InputTuple<std::tuple<>> && !InputTuple<std::tuple<IFloat>> &&
              !InputTuple<std::tuple<IFloat, float>>);
// V4F is what IV4F fetches, not an input itself, and nested tuples are not flattened.
static_assert(!InputTuple<V4F> && !InputTuple<std::tuple<std::tuple<IFloat, IFloat>, IFloat>>);
// A bare input yields its bare value type, not a tuple of one; a tuple of inputs yields a tuple of
// value types in the same order.
static_assert(std::is_same_v<InputTupleValue<IV4F>, V4F>);
static_assert(std::is_same_v<InputTupleValue<std::tuple<IV3F, IBool>>, std::tuple<V3F, bool>>);

template <class T>
concept InputOf = requires
{
    typename Input<T>;
};
// Bool and matrices are allowed as inputs, although neither can be the colour of an image further
// down.
static_assert(InputOf<bool> && InputOf<M22> && !InputOf<double> && !InputOf<std::tuple<float, float>>);
// Samplers have InputType enumerators too, such as FTexture2D, but they cannot be declared through
// Input.
static_assert(!InputOf<R::Sampler<R::Tex2D, R::SingleTex, R::Regular<float>, RGBA>>);

// ---------------------------------------------------------------------------------------------
// Images, blending and fragment operations.

template <class C>
concept ColorImageOf = requires(C c)
{
    ColorImage(n1, c);
};
// The colour type is given explicitly because there is no clear value to deduce it from, unlike
// ColorImage.
template <class C>
concept UnclearedImageOf = requires
{
    UnclearedImage<C>(n1);
};

// A colour is a scalar or vector of Float, Int32 or Word32.
static_assert(ColorImageOf<V4F> && ColorImageOf<float> && ColorImageOf<U32> && ColorImageOf<V2<I32>>);
// Bool fails although it is a valid component elsewhere, because a colour must be numeric. A
// matrix of floats fails because it is neither a scalar nor a vector.
static_assert(!ColorImageOf<bool> && !ColorImageOf<V4<bool>> && !ColorImageOf<M22> && !ColorImageOf<double>);
static_assert(!ColorImageOf<std::tuple<float, float>> && !ColorImageOf<V4<double>>);
static_assert(UnclearedImageOf<V3<U32>> && !UnclearedImageOf<bool> && !UnclearedImageOf<M33>);

// The layer count moves from the argument into the result type: n2 gives Image<2, ...>.
static_assert(std::is_same_v<decltype(ColorImage(n2, V4F{})), Image<2, Color<V4F>>>);
static_assert(std::is_same_v<decltype(DepthImage(n1, 1.0f)), Image<1, Depth>>);
static_assert(std::is_same_v<decltype(StencilImage(n0, 0)), Image<0, Stencil>>);
static_assert(std::is_same_v<decltype(UnclearedImage<I32>(n1)), Image<1, Color<I32>>>);

TEST(LanguageVocabulary, ImagesConvertWithTheirLayerCountAndClearValue)
{
    // The colour type picks the tag around the clear value: V4F gives VV4F, U32 gives VWord and
    // V2<I32> gives VV2I. Negative numbers are parenthesised inside a constructor, so -1 prints as
    // (-1). An uncleared image keeps its layer count but not its colour type, so V4F leaves no
    // trace in the text.
    const std::pair<Core::Image, std::string> cases[] = {
        {convertImage(ColorImage(n1, V4F{0, 0, 0, 1})), "ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))"},
        {convertImage(ColorImage(n2, U32{7})), "ColorImage 2 (VWord 7)"},
        {convertImage(ColorImage(n1, V2<I32>{-1, 1})), "ColorImage 1 (VV2I (V2 (-1) 1))"},
        {convertImage(DepthImage(n1, 1.0f)), "DepthImage 1 1.0"},
        {convertImage(StencilImage(n0, -1)), "StencilImage 0 (-1)"},
        {convertImage(UnclearedImage<V4F>(n3)), "UnclearedImage 3"},
    };
    for (const auto& [image, text] : cases) {
        EXPECT_EQ(show(image), text);
    }
}

// Takes the blend mode and the mask as independent types, so that mismatched pairs can be tried.
template <class B, class M>
concept ColorOpOf = requires(B b, M m)
{
    ColorOp(b, m);
};
// The colour has to be named here, since a logic operation alone does not say which colour it
// applies to.
template <class C>
concept LogicBlendable = requires
{
    BlendLogicOp<C>(Core::LogicOperation::Xor);
};

// The write mask is a Bool, or a Bool vector as long as the colour.
static_assert(ColorOpOf<BlendMode<V4F>, V4<bool>> && ColorOpOf<BlendMode<float>, bool>);
static_assert(ColorOpOf<BlendMode<V2<U32>>, V2<bool>>);
// The mask must match the colour's length exactly: three flags do not cover four channels, and a
// single Bool is not spread over them.
static_assert(!ColorOpOf<BlendMode<V4F>, V3<bool>> && !ColorOpOf<BlendMode<V4F>, bool>);
static_assert(!ColorOpOf<BlendMode<float>, V4<bool>> && !ColorOpOf<BlendMode<V4F>, V4F>);
// The masks have the right length here, so it is the colour that is refused. BlendMode can still
// be named for such colours; the limit is applied by ColorOp.
static_assert(!ColorOpOf<BlendMode<V4<bool>>, V4<bool>> && !ColorOpOf<BlendMode<M22>, V2<bool>>);
// Logic operations need integral colours.
static_assert(LogicBlendable<I32> && LogicBlendable<V4<U32>> && !LogicBlendable<V4F> &&
              !LogicBlendable<float>);

// Only the colour remains in the result type; the blend mode and the mask are carried as values.
static_assert(std::is_same_v<decltype(ColorOp(blend<V4F>, V4<bool>{})), FragmentOp<Color<V4F>>>);

TEST(LanguageVocabulary, FragmentOperationsAndBlendingConvertUnchanged)
{
    using enum Core::BlendingFactor;
    const Core::StencilTest test{Core::ComparisonFunction::Always, 1, 0xffu};
    const Core::StencilOps keep{Core::StencilOperation::OpKeep, Core::StencilOperation::OpReplace};
    // The mask is tagged by its length, VBool for a scalar colour and VV4B for four channels. The
    // last row uses different equations and different factors in each position, so exchanged
    // fields would change the text: Min comes before Max, and (One,Zero) before
    // (DstColor,ConstantAlpha).
    const std::pair<Core::FragmentOperation, std::string> cases[] = {
        {convertFragmentOp(DepthOp(Core::ComparisonFunction::Less, true)), "DepthOp Less True"},
        {convertFragmentOp(ColorOp(blend<V4F>, V4<bool>{true, true, true, false})),
         "ColorOp (Blend (FuncAdd,FuncAdd) ((SrcAlpha,OneMinusSrcAlpha),(SrcAlpha,OneMinusSrcAlpha)) "
         "(V4 1.0 1.0 1.0 1.0)) (VV4B (V4 True True True False))"},
        {convertFragmentOp(ColorOp(NoBlending<float>(), true)), "ColorOp NoBlending (VBool True)"},
        {convertFragmentOp(ColorOp(BlendLogicOp<V2<U32>>(Core::LogicOperation::Xor), V2<bool>{true, false})),
         "ColorOp (BlendLogicOp Xor) (VV2B (V2 True False))"},
        {convertFragmentOp(ColorOp(Blend<V3F>({Core::BlendEquation::Min, Core::BlendEquation::Max},
                                              {{One, Zero}, {DstColor, ConstantAlpha}}, {0.5f, 0, 0, 1}),
                                   V3<bool>{false, false, true})),
         "ColorOp (Blend (Min,Max) ((One,Zero),(DstColor,ConstantAlpha)) (V4 0.5 0.0 0.0 1.0)) "
         "(VV3B (V3 False False True))"},
    };
    for (const auto& [op, text] : cases) {
        EXPECT_EQ(show(op), text);
    }
    // The expected side is built directly as an IR value, so this checks that conversion carries
    // the fields over without fixing how a stencil operation is spelled.
    EXPECT_EQ(show(convertFragmentOp(StencilOp({test, test}, keep, keep))),
              show(Core::FragmentOperation{Core::StencilOp{{test, test}, keep, keep}}));
}

// ---------------------------------------------------------------------------------------------
// Rasterisation contexts and primitive kinds.

template <class C>
concept HasLineWidth = requires(C c)
{
    // Naming a member that the context lacks makes the concept false instead of causing an error,
    // so each context type can be asked about the others' fields.
    c.ctxLineWidth;
};
template <class C>
concept HasCullMode = requires(C c)
{
    c.ctxCullMode;
};
// A selector applies to the context of its own primitive kind only.
static_assert(HasLineWidth<LineCtx> && !HasLineWidth<TriangleCtx> && !HasLineWidth<PointCtx>);
static_assert(HasCullMode<TriangleCtx> && !HasCullMode<LineCtx>);

TEST(LanguageVocabulary, RasterContextsConvertFieldForField)
{
    // Fields print in declaration order, and a field with arguments is parenthesised: CullNone
    // stands bare, while CullBack with CW becomes (CullBack CW). The first row pins the values of
    // the predefined triangleCtx, so changing those defaults means changing this text.
    const std::pair<Core::RasterContext, std::string> cases[] = {
        {convertRasterCtx(triangleCtx), "TriangleCtx CullNone PolygonFill NoOffset LastVertex"},
        {convertRasterCtx(TriangleCtx{Core::CullBack{Core::FrontFace::CW}, Core::PolygonLine{2.0f},
                                      Core::Offset{1.0f, 0.5f}, Core::ProvokingVertex::FirstVertex}),
         "TriangleCtx (CullBack CW) (PolygonLine 2.0) (Offset 1.0 0.5) FirstVertex"},
        {convertRasterCtx(PointCtx{Core::PointSize_{4.0f}, 1.0f, Core::PointSpriteCoordOrigin::UpperLeft}),
         "PointCtx (PointSize 4.0) 1.0 UpperLeft"},
        {convertRasterCtx(PointCtx{Core::ProgramPointSize{}, 0.0f, Core::PointSpriteCoordOrigin::LowerLeft}),
         "PointCtx ProgramPointSize 0.0 LowerLeft"},
        {convertRasterCtx(LineCtx{1.5f, Core::ProvokingVertex::FirstVertex}), "LineCtx 1.5 FirstVertex"},
    };
    for (const auto& [ctx, text] : cases) {
        EXPECT_EQ(show(ctx), text);
    }
}

// The conversions must stay usable in constant expressions, because these checks run in the
// compiler.
static_assert(convertInputPrimitive(Points) == Core::FetchPrimitive::Points);
static_assert(convertInputPrimitive(Lines) == Core::FetchPrimitive::Lines);
static_assert(convertInputPrimitive(Triangles) == Core::FetchPrimitive::Triangles);
static_assert(convertInputPrimitive(LinesAdjacency) == Core::FetchPrimitive::LinesAdjacency);
static_assert(convertInputPrimitive(TrianglesAdjacency) == Core::FetchPrimitive::TrianglesAdjacency);
static_assert(convertOutputPrimitive(TrianglesOutput) == Core::OutputPrimitive::TrianglesOutput);
static_assert(convertOutputPrimitive(LinesOutput) == Core::OutputPrimitive::LinesOutput);
static_assert(convertOutputPrimitive(PointsOutput) == Core::OutputPrimitive::PointsOutput);
// The tag and its primitive kind have different names: the input tag LinesAdjacency refers to the
// kind LineAdjacency, and the output tag PointsOutput to Point.
static_assert(std::is_same_v<decltype(LinesAdjacency)::Primitive, LineAdjacency>);
static_assert(std::is_same_v<decltype(PointsOutput)::Primitive, Point>);

template <class P>
concept GeometryOutputOf = requires
{
    typename GeometryOutputPrimitive<P>;
};
// Adjacency works for input only: LinesAdjacency converts to a fetch primitive above, yet its kind
// is refused as geometry output.
static_assert(GeometryOutputOf<Line> && !GeometryOutputOf<LineAdjacency> && !GeometryOutputOf<F>);

// ---------------------------------------------------------------------------------------------
// Heterogeneous lists.

static_assert(std::is_same_v<decltype(cons(1.0f, cons(true, ZT{}))), HeteroList<float, bool>>);
// hlist gives exactly the type that nested cons calls give, so the two ways of building a list are
// interchangeable.
static_assert(std::is_same_v<decltype(hlist(1.0f, true)), HeteroList<float, bool>>);
static_assert(std::is_same_v<decltype(hlist()), ZT> && ZT::size == 0);
// ZList is the flat spelling of a type-level list: its arguments become nested TCons cells in the
// same order, closed by ZZ. With no arguments only ZZ is left.
static_assert(std::is_same_v<ZList<Depth, Color<V4F>>, TCons<Depth, TCons<Color<V4F>, ZZ>>>);
static_assert(std::is_same_v<ZList<>, ZZ>);

TEST(LanguageVocabulary, ListsConvertHeadFirst)
{
    // The elements have different static types, Image<1, Depth> and Image<1, Color<V4F>>, and
    // conversion gathers them into one run-time list. The depth image is the head and must come
    // out first.
    const auto images = cons(DepthImage(n1, 1.0f), cons(ColorImage(n1, V4F{0, 0, 0.4f, 1}), ZT{}));
    EXPECT_EQ(show(convertImages(images)), "[DepthImage 1 1.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]");
    EXPECT_EQ(show(convertImages(hlist(ColorImage(n1, 1.0f), UnclearedImage<V2F>(n1)))),
              "[ColorImage 1 (VFloat 1.0),UnclearedImage 1]");
    // The empty list is valid input and converts to an empty result.
    EXPECT_TRUE(convertImages(ZT{}).empty());

    // V4<bool>{} sets no flags, which gives the four False entries in the expected text.
    const auto ops =
        hlist(DepthOp(Core::ComparisonFunction::Lequal, false), ColorOp(NoBlending<V4F>(), V4<bool>{}));
    EXPECT_EQ(show(convertFragmentOps(ops)),
              "[DepthOp Lequal False,ColorOp NoBlending (VV4B (V4 False False False False))]");
    EXPECT_TRUE(convertFragmentOps(ZT{}).empty());
}

TEST(LanguageVocabulary, TypeLevelListTextForm)
{
    using Cell = TCons<ZZ, ZZ>;
    // Parentheses appear from level 2 upwards: a cell is bare at level 1 and wrapped at level 2. A
    // nested cell is wrapped on either side of the operator, so a tail prints as ZZ :+: (ZZ :+:
    // ZZ) even though the nesting is to the right. ZZ has no operator and stays bare even at level
    // 11.
    const std::pair<std::string, std::string> cases[] = {
        {show(ZZ{}), "ZZ"},
        {showAt(11, ZZ{}), "ZZ"},
        {show(Cell{}), "ZZ :+: ZZ"},
        {showAt(1, Cell{}), "ZZ :+: ZZ"},
        {showAt(2, Cell{}), "(ZZ :+: ZZ)"},
        {show(TCons<Cell, ZZ>{}), "(ZZ :+: ZZ) :+: ZZ"},
        {show(TCons<ZZ, Cell>{}), "ZZ :+: (ZZ :+: ZZ)"},
        {show(TCons<float, TCons<bool, ZZ>>{1.5f, {true, {}}}), "1.5 :+: (True :+: ZZ)"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
}

// Every type and marker of the vocabulary reports its own name in this module and package; the
// whole family shares one identity.
TEST(LanguageVocabulary, TypeIdentitiesNameTheTypeModuleAndPackage)
{
    // Pointers are stored, so typeIdentity must return a reference to an object that outlives the
    // call. Some names belong to a family and not to the C++ type: Float<RGBA> and Shadow both
    // report TextureDataType, Texture2D reports TextureType, and TCons reports its operator :+:.
    const std::vector<std::pair<const Core::TypeRep*, std::string>> cases{
        {&typeIdentity<NatNum<3>>(), "NatNum"},
        {&typeIdentity<TexMip>(), "TexMip"},
        {&typeIdentity<TexNoMip>(), "TexNoMip"},
        {&typeIdentity<MipMap<TexMip>>(), "MipMap"},
        {&typeIdentity<Color<float>>(), "Color"},
        {&typeIdentity<Depth>(), "Depth"},
        {&typeIdentity<Stencil>(), "Stencil"},
        {&typeIdentity<Interpolated<StubExp<float>>>(), "Interpolated"},
        {&typeIdentity<Obj>(), "Obj"},
        {&typeIdentity<V>(), "V"},
        {&typeIdentity<G>(), "G"},
        {&typeIdentity<F>(), "F"},
        {&typeIdentity<Image<1, Depth>>(), "Image"},
        {&typeIdentity<Texture>(), "Texture"},
        {&typeIdentity<Texture2D<Float<RGBA>, 1>>(), "TextureType"},
        {&typeIdentity<SingleOutput>(), "SingleOutput"},
        {&typeIdentity<MultiOutput>(), "MultiOutput"},
        {&typeIdentity<Float<RGBA>>(), "TextureDataType"},
        {&typeIdentity<Shadow>(), "TextureDataType"},
        {&typeIdentity<ZZ>(), "ZZ"},
        {&typeIdentity<TCons<ZZ, ZZ>>(), ":+:"},
    };
    for (const auto& [rep, name] : cases) {
        EXPECT_EQ(rep->name, name);
        EXPECT_EQ(rep->module, "Vexlin.Language.Type");
        EXPECT_EQ(rep->package, "vexlin-edsl-0.1.0");
        // Template arguments are not recorded, even for types such as Image<1, Depth>.
        EXPECT_TRUE(rep->args.empty());
    }
    // Compares addresses, not contents: NatNum<1> and NatNum<9> must share a single identity
    // object, so the identity cannot tell layer counts apart.
    EXPECT_EQ(&typeIdentity<NatNum<1>>(), &typeIdentity<NatNum<9>>());
    EXPECT_NE(typeIdentity<Depth>().fingerprintLow, typeIdentity<Stencil>().fingerprintLow);
}

} // namespace
