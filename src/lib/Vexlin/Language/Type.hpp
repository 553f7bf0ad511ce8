#pragma once
// The vocabulary of pipeline descriptions besides the expression nodes: stage and primitive
// markers, layer counts, texel formats and texture kinds, mip-map settings, interpolated
// outputs, named inputs, render-target images, fragment operations and blending, rasterisation
// contexts, primitive kinds, heterogeneous lists, and their conversions to the IR values.
//
// Every type here is indexed by compile-time parameters (stage, primitive kind, layer count,
// texel kind, colour type, mip capability) so that a description mixing incompatible pieces
// does not compile. The `convert...` functions erase the parameters and give the IR values.
//
//   Markers     `Obj` `V` `G` `F` (stages); `Triangle` `Line` `Point` `TriangleAdjacency`
//               `LineAdjacency`; `TexMip` `TexNoMip`; `SingleOutput` `MultiOutput`;
//               image kinds `Color<c>` `Depth` `Stencil`; `Texture`.
//   NatNum<N>   a layer count 0 .. 9 fixed at compile time: `n0` .. `n9` (types `N0` .. `N9`).
//   Texel formats (values name their type): `Float{RGBA{}}`, `Int{RG{}}`, `Word{Red{}}`, `Shadow{}`.
//   Texture kinds: `Texture1D{fmt, n}`, `Texture2D{fmt, n}`, `Texture3D{fmt}`,
//               `TextureCube{fmt}`, `TextureRect{fmt}`, `Texture2DMS{fmt, n}`,
//               `TextureBuffer{fmt}`; each names its `Dim`, `LayerCount`, `Texel`, `Arity` and
//               `MipCapability`, and `SamplerOf<K>` is the sampler type that reads it.
//   MipMap<Cap> `NoMip` (TexNoMip), `Mip(a, b)` and `AutoMip(a, b)` (TexMip).
//   Interpolated<E> `Flat(e)`, `Smooth(e)`, `NoPerspective(e)` of an expression e; the last two
//               need a floating value type, `Flat` one that GLSL can pass between stages
//               (`IsStageValue`: no Bool, no sampler). An expression type names its value type
//               as the member `ValueType`.
//   Input<T>    a named uniform, attribute or built-in variable of one of the 25 value types:
//               `IBool{"name"}` .. `IM44F{"name"}`; `toInput`, and `toInputList` of one input
//               or of a `std::tuple` of 2 .. 9 inputs (`InputTuple`).
//   Image<N, Kind>  `DepthImage(n, depth)`, `StencilImage(n, value)`, `ColorImage(n, colour)`,
//               `UnclearedImage<C>(n)`.
//   FragmentOp<Kind> `DepthOp(f, write)`, `StencilOp(tests, front, back)`,
//               `ColorOp(blendMode, mask)`; BlendMode<C>: `NoBlending<C>()`,
//               `BlendLogicOp<C>(op)` (integral colours), `Blend<C>(eqs, factors, colour)`,
//               and the default `blend<C>`.
//   RasterCtx<Prim>  `PointCtx{...}`, `LineCtx{...}`, `TriangleCtx{...}` with the record
//               fields `ctxPointSize` .. `ctxProvokingVertex`; the default `triangleCtx`.
//   InputPrimitive<Prim>  `Points` .. `TrianglesAdjacency`;
//   GeometryOutputPrimitive<Prim>  `TrianglesOutput`, `LinesOutput`, `PointsOutput`.
//   HeteroList<Es...>  elements of different static types, head first: `ZT{}` (empty),
//               `cons(head, tail)`, `hlist(e1, ..., en)`; `forEachElement` visits them in
//               order. `ZList<As...>` is the type-level list `TCons<A1, TCons<..., ZZ>>`.
// The value-type constraints the constructors require are in TypeConstraints.hpp.

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language/ReifyType.hpp"
#include "Vexlin/Language/TypeConstraints.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vexlin::Language::Type {

// ---------------------------------------------------------------------------------------------
// Markers.

enum class Frequency : std::uint8_t { Obj, V, G, F };
struct Obj {
    static constexpr Frequency tag = Frequency::Obj;
};
struct V {
    static constexpr Frequency tag = Frequency::V;
};
struct G {
    static constexpr Frequency tag = Frequency::G;
};
struct F {
    static constexpr Frequency tag = Frequency::F;
};

template <class S>
concept IsFrequency =
    std::is_same_v<S, Obj> || std::is_same_v<S, V> || std::is_same_v<S, G> || std::is_same_v<S, F>;

enum class PrimitiveType : std::uint8_t { Triangle, Line, Point, TriangleAdjacency, LineAdjacency };
struct Triangle {
    static constexpr PrimitiveType tag = PrimitiveType::Triangle;
};
struct Line {
    static constexpr PrimitiveType tag = PrimitiveType::Line;
};
struct Point {
    static constexpr PrimitiveType tag = PrimitiveType::Point;
};
struct TriangleAdjacency {
    static constexpr PrimitiveType tag = PrimitiveType::TriangleAdjacency;
};
struct LineAdjacency {
    static constexpr PrimitiveType tag = PrimitiveType::LineAdjacency;
};

enum class OutputType : std::uint8_t { SingleOutput, MultiOutput };
struct SingleOutput {
    static constexpr OutputType tag = OutputType::SingleOutput;
};
struct MultiOutput {
    static constexpr OutputType tag = OutputType::MultiOutput;
};

// Marker of texture objects; it has no values.
struct Texture;

// ---------------------------------------------------------------------------------------------
// Type-level lists: `ZZ` and `TCons` (declared with the constraints over them).

namespace detail {
template <class... As> struct ZListOf {
    using type = ZZ;
};
template <class A, class... As> struct ZListOf<A, As...> {
    using type = TCons<A, typename ZListOf<As...>::type>;
};
} // namespace detail

// The type-level list of As, first element first.
template <class... As> using ZList = typename detail::ZListOf<As...>::type;

// Text form: "ZZ"; a cell shows head and tail at level 2 around " :+: ", wrapped in
// parentheses at level 2 and above.
inline void showsPrec(std::string& out, int /*level*/, const ZZ& /*list*/)
{
    out += "ZZ";
}

template <class A, class B> void showsPrec(std::string& out, int level, const TCons<A, B>& cell)
{
    using Core::showsPrec;
    const bool wrap = level >= 2;
    if (wrap) {
        out += '(';
    }
    showsPrec(out, 2, cell.head);
    out += " :+: ";
    showsPrec(out, 2, cell.tail);
    if (wrap) {
        out += ')';
    }
}

// ---------------------------------------------------------------------------------------------
// Layer counts.

template <unsigned N>
requires(N <= 9) struct NatNum {
    static constexpr unsigned value = N;
};

using N0 = NatNum<0>;
using N1 = NatNum<1>;
using N2 = NatNum<2>;
using N3 = NatNum<3>;
using N4 = NatNum<4>;
using N5 = NatNum<5>;
using N6 = NatNum<6>;
using N7 = NatNum<7>;
using N8 = NatNum<8>;
using N9 = NatNum<9>;

inline constexpr N0 n0{};
inline constexpr N1 n1{};
inline constexpr N2 n2{};
inline constexpr N3 n3{};
inline constexpr N4 n4{};
inline constexpr N5 n5{};
inline constexpr N6 n6{};
inline constexpr N7 n7{};
inline constexpr N8 n8{};
inline constexpr N9 n9{};

// The number a layer count stands for, taken from its type.
template <unsigned N> constexpr std::int64_t natNumValue(NatNum<N>)
{
    return N;
}

// ---------------------------------------------------------------------------------------------
// Colour arities and texel formats.

using ReifyType::Red;
using ReifyType::RG;
using ReifyType::RGB;
using ReifyType::RGBA;

template <class Ar>
concept IsColorArity = ReifyType::IsColorArityMarker<Ar>;

template <IsColorArity Ar> constexpr Core::ColorArity toColorArity(Ar)
{
    return Ar::arity;
}

// Float, signed and unsigned texels of a colour arity, and depth-comparison (shadow) texels.
template <IsColorArity Ar> struct Float {
    Ar arity;
    using Texel = ReifyType::Regular<float>;
    using Arity = Ar;
};
template <IsColorArity Ar> struct Int {
    Ar arity;
    using Texel = ReifyType::Regular<std::int32_t>;
    using Arity = Ar;
};
template <IsColorArity Ar> struct Word {
    Ar arity;
    using Texel = ReifyType::Regular<std::uint32_t>;
    using Arity = Ar;
};
struct Shadow {
    using Texel = ReifyType::Shadow<float>;
    using Arity = Red;
};

template <class Ar> Float(Ar) -> Float<Ar>;
template <class Ar> Int(Ar) -> Int<Ar>;
template <class Ar> Word(Ar) -> Word<Ar>;

namespace detail {
template <class T> inline constexpr bool isTextureDataType = false;
template <class Ar> inline constexpr bool isTextureDataType<Float<Ar>> = true;
template <class Ar> inline constexpr bool isTextureDataType<Int<Ar>> = true;
template <class Ar> inline constexpr bool isTextureDataType<Word<Ar>> = true;
template <> inline constexpr bool isTextureDataType<Shadow> = true;
} // namespace detail

template <class T>
concept IsTextureDataType = detail::isTextureDataType<T>;

template <class Ar> Core::TextureDataType convertTextureDataType(const Float<Ar>&)
{
    return Core::FloatT{Ar::arity};
}
template <class Ar> Core::TextureDataType convertTextureDataType(const Int<Ar>&)
{
    return Core::IntT{Ar::arity};
}
template <class Ar> Core::TextureDataType convertTextureDataType(const Word<Ar>&)
{
    return Core::WordT{Ar::arity};
}
inline Core::TextureDataType convertTextureDataType(const Shadow&)
{
    return Core::ShadowT{};
}

// ---------------------------------------------------------------------------------------------
// Texture kinds. A layer count of 0 or 1 is a single texture (the GL back end makes a plain
// texture for one layer or fewer, so its sampler is the plain one); any other count an array.

namespace detail {
template <unsigned N> using LayersOf = std::conditional_t<N <= 1, ReifyType::SingleTex, ReifyType::ArrayTex>;
}

template <IsTextureDataType D, unsigned N> struct Texture1D {
    D format;
    NatNum<N> layers;
    using Dim = ReifyType::Tex1D;
    using LayerCount = detail::LayersOf<N>;
    using Texel = typename D::Texel;
    using Arity = typename D::Arity;
    using MipCapability = TexMip;
};

template <IsTextureDataType D, unsigned N> struct Texture2D {
    D format;
    NatNum<N> layers;
    using Dim = ReifyType::Tex2D;
    using LayerCount = detail::LayersOf<N>;
    using Texel = typename D::Texel;
    using Arity = typename D::Arity;
    using MipCapability = TexMip;
};

template <IsTextureDataType D> struct Texture3D {
    D format;
    using Dim = ReifyType::Tex3D;
    using LayerCount = ReifyType::SingleTex;
    using Texel = typename D::Texel;
    using Arity = typename D::Arity;
    using MipCapability = TexMip;
};

template <IsTextureDataType D> struct TextureCube {
    D format;
    using Dim = ReifyType::Tex2D;
    using LayerCount = ReifyType::CubeTex;
    using Texel = typename D::Texel;
    using Arity = typename D::Arity;
    using MipCapability = TexMip;
};

template <IsTextureDataType D> struct TextureRect {
    D format;
    using Dim = ReifyType::TexRect;
    using LayerCount = ReifyType::SingleTex;
    using Texel = typename D::Texel;
    using Arity = typename D::Arity;
    using MipCapability = TexNoMip;
};

template <IsTextureDataType D, unsigned N> struct Texture2DMS {
    D format;
    NatNum<N> layers;
    using Dim = ReifyType::Tex2D;
    using LayerCount = detail::LayersOf<N>;
    using Texel = ReifyType::MultiSample<typename D::Texel::Component>;
    using Arity = typename D::Arity;
    using MipCapability = TexNoMip;
};

template <IsTextureDataType D> struct TextureBuffer {
    D format;
    using Dim = ReifyType::Tex1D;
    using LayerCount = ReifyType::SingleTex;
    using Texel = ReifyType::Buffer<typename D::Texel::Component>;
    using Arity = typename D::Arity;
    using MipCapability = TexNoMip;
};

template <class D, unsigned N> Texture1D(D, NatNum<N>) -> Texture1D<D, N>;
template <class D, unsigned N> Texture2D(D, NatNum<N>) -> Texture2D<D, N>;
template <class D> Texture3D(D) -> Texture3D<D>;
template <class D> TextureCube(D) -> TextureCube<D>;
template <class D> TextureRect(D) -> TextureRect<D>;
template <class D, unsigned N> Texture2DMS(D, NatNum<N>) -> Texture2DMS<D, N>;
template <class D> TextureBuffer(D) -> TextureBuffer<D>;

namespace detail {
template <class T> inline constexpr bool isTextureType = false;
template <class D, unsigned N> inline constexpr bool isTextureType<Texture1D<D, N>> = true;
template <class D, unsigned N> inline constexpr bool isTextureType<Texture2D<D, N>> = true;
template <class D> inline constexpr bool isTextureType<Texture3D<D>> = true;
template <class D> inline constexpr bool isTextureType<TextureCube<D>> = true;
template <class D> inline constexpr bool isTextureType<TextureRect<D>> = true;
template <class D, unsigned N> inline constexpr bool isTextureType<Texture2DMS<D, N>> = true;
template <class D> inline constexpr bool isTextureType<TextureBuffer<D>> = true;
} // namespace detail

template <class K>
concept IsTextureType = detail::isTextureType<K>;

// The sampler type that reads a texture of kind K. (Not every kind has one: a 3D shadow
// texture gives a type that is no sampler type.)
template <IsTextureType K>
using SamplerOf =
    ReifyType::Sampler<typename K::Dim, typename K::LayerCount, typename K::Texel, typename K::Arity>;

template <class D, unsigned N> Core::TextureType convertTextureType(const Texture1D<D, N>& t)
{
    return Core::Texture1D{convertTextureDataType(t.format), N};
}
template <class D, unsigned N> Core::TextureType convertTextureType(const Texture2D<D, N>& t)
{
    return Core::Texture2D{convertTextureDataType(t.format), N};
}
template <class D> Core::TextureType convertTextureType(const Texture3D<D>& t)
{
    return Core::Texture3D{convertTextureDataType(t.format)};
}
template <class D> Core::TextureType convertTextureType(const TextureCube<D>& t)
{
    return Core::TextureCube{convertTextureDataType(t.format)};
}
template <class D> Core::TextureType convertTextureType(const TextureRect<D>& t)
{
    return Core::TextureRect{convertTextureDataType(t.format)};
}
template <class D, unsigned N> Core::TextureType convertTextureType(const Texture2DMS<D, N>& t)
{
    return Core::Texture2DMS{convertTextureDataType(t.format), N};
}
template <class D> Core::TextureType convertTextureType(const TextureBuffer<D>& t)
{
    return Core::TextureBuffer{convertTextureDataType(t.format)};
}

// ---------------------------------------------------------------------------------------------
// Mip-map settings, indexed by the capability they ask for.

template <class Capability> struct MipMap;

template <> struct MipMap<TexNoMip> {
};

template <> struct MipMap<TexMip> {
    enum class Kind : std::uint8_t { Mip, AutoMip };
    Kind kind;
    std::int64_t first;
    std::int64_t second;
};

inline constexpr MipMap<TexNoMip> NoMip{};

constexpr MipMap<TexMip> Mip(std::int64_t first, std::int64_t second)
{
    return {MipMap<TexMip>::Kind::Mip, first, second};
}

constexpr MipMap<TexMip> AutoMip(std::int64_t first, std::int64_t second)
{
    return {MipMap<TexMip>::Kind::AutoMip, first, second};
}

Core::MipMap convertMipMap(const MipMap<TexNoMip>& mip);
Core::MipMap convertMipMap(const MipMap<TexMip>& mip);

// ---------------------------------------------------------------------------------------------
// Interpolated stage outputs.

// An expression type: it names the value type of its expressions as `ValueType`.
template <class E>
concept TypedExpression = requires
{
    typename E::ValueType;
};

enum class Interpolation : std::uint8_t { Flat, Smooth, NoPerspective };

namespace detail {
template <class T> inline constexpr bool stageValue = ReifyType::IsScalarValue<T>;
template <> inline constexpr bool stageValue<bool> = false;
template <> inline constexpr bool stageValue<Core::V2<bool>> = false;
template <> inline constexpr bool stageValue<Core::V3<bool>> = false;
template <> inline constexpr bool stageValue<Core::V4<bool>> = false;
template <class... Ts> inline constexpr bool stageValue<std::tuple<Ts...>> = (stageValue<Ts> && ...);
} // namespace detail

// A value that one shader stage can hand to the next: a scalar, vector or matrix of Int32,
// Word32 or Float, or a tuple of such values (one output per component). GLSL has no Bool or
// sampler stage outputs.
template <class T>
concept IsStageValue = detail::stageValue<T>;

template <TypedExpression E> struct Interpolated {
    Interpolation kind;
    E exp;
};

template <TypedExpression E>
requires IsStageValue<typename E::ValueType> Interpolated<E> Flat(E exp)
{
    return {Interpolation::Flat, std::move(exp)};
}

template <TypedExpression E>
requires IsFloating<typename E::ValueType> Interpolated<E> Smooth(E exp)
{
    return {Interpolation::Smooth, std::move(exp)};
}

template <TypedExpression E>
requires IsFloating<typename E::ValueType> Interpolated<E> NoPerspective(E exp)
{
    return {Interpolation::NoPerspective, std::move(exp)};
}

// ---------------------------------------------------------------------------------------------
// Named inputs.

// A uniform, vertex attribute or built-in variable of value type T, by name (kept byte for byte).
template <ReifyType::IsScalarValue T> struct Input {
    Core::ByteString name;
};

using IBool = Input<bool>;
using IV2B = Input<Core::V2<bool>>;
using IV3B = Input<Core::V3<bool>>;
using IV4B = Input<Core::V4<bool>>;
using IWord = Input<std::uint32_t>;
using IV2U = Input<Core::V2<std::uint32_t>>;
using IV3U = Input<Core::V3<std::uint32_t>>;
using IV4U = Input<Core::V4<std::uint32_t>>;
using IInt = Input<std::int32_t>;
using IV2I = Input<Core::V2<std::int32_t>>;
using IV3I = Input<Core::V3<std::int32_t>>;
using IV4I = Input<Core::V4<std::int32_t>>;
using IFloat = Input<float>;
using IV2F = Input<Core::V2<float>>;
using IV3F = Input<Core::V3<float>>;
using IV4F = Input<Core::V4<float>>;
using IM22F = Input<Core::V2<Core::V2<float>>>;
using IM23F = Input<Core::V3<Core::V2<float>>>;
using IM24F = Input<Core::V4<Core::V2<float>>>;
using IM32F = Input<Core::V2<Core::V3<float>>>;
using IM33F = Input<Core::V3<Core::V3<float>>>;
using IM34F = Input<Core::V4<Core::V3<float>>>;
using IM42F = Input<Core::V2<Core::V4<float>>>;
using IM43F = Input<Core::V3<Core::V4<float>>>;
using IM44F = Input<Core::V4<Core::V4<float>>>;

using NamedInput = std::pair<Core::ByteString, Core::InputType>;

template <class T> NamedInput toInput(const Input<T>& input)
{
    return {input.name, ReifyType::toType<T>()};
}

namespace detail {
template <class I> struct InputTupleOf {
    static constexpr bool valid = false;
};
template <class T> struct InputTupleOf<Input<T>> {
    static constexpr bool valid = true;
    using Value = T;
};
template <class... Ts>
requires(sizeof...(Ts) >= 2 && sizeof...(Ts) <= 9) struct InputTupleOf<std::tuple<Input<Ts>...>> {
    static constexpr bool valid = true;
    using Value = std::tuple<Ts...>;
};
} // namespace detail

// What a vertex stream can fetch: one input, or a tuple of 2 .. 9 inputs.
template <class I>
concept InputTuple = detail::InputTupleOf<I>::valid;

// The value type of the vertices an input tuple fetches.
template <InputTuple I> using InputTupleValue = typename detail::InputTupleOf<I>::Value;

template <class T> std::vector<NamedInput> toInputList(const Input<T>& input)
{
    return {toInput(input)};
}

template <class... Ts>
requires InputTuple<std::tuple<Input<Ts>...>> std::vector<NamedInput>
toInputList(const std::tuple<Input<Ts>...>& inputs)
{
    return std::apply([](const auto&... in) { return std::vector<NamedInput>{toInput(in)...}; }, inputs);
}

// ---------------------------------------------------------------------------------------------
// Render-target images.

namespace detail {
// Only the constructor functions below build images and fragment operations.
struct Internal {
    explicit Internal() = default;
};
} // namespace detail

// A colour type: a scalar or vector of a numeric component type.
template <class C>
concept IsColorType =
    IsNum<ComponentOf<C>> && IsVecScalar<vecDim<C>, C, ComponentOf<C>> && ReifyType::IsScalar<C>;

// An image of N layers of kind `Color<C>`, `Depth` or `Stencil`, with its clear value.
template <unsigned N, class Kind> class Image {
public:
    Image(detail::Internal, Core::Image image) : image_(std::move(image)) {}
    const Core::Image& image() const { return image_; }

private:
    Core::Image image_;
};

template <unsigned N> Image<N, Depth> DepthImage(NatNum<N>, float depth)
{
    return {detail::Internal{}, Core::DepthImage{N, depth}};
}

template <unsigned N> Image<N, Stencil> StencilImage(NatNum<N>, std::int32_t stencil)
{
    return {detail::Internal{}, Core::StencilImage{N, stencil}};
}

template <unsigned N, IsColorType C> Image<N, Color<C>> ColorImage(NatNum<N>, const C& color)
{
    return {detail::Internal{}, Core::ColorImage{N, ReifyType::toValue(color)}};
}

template <IsColorType C, unsigned N> Image<N, Color<C>> UnclearedImage(NatNum<N>)
{
    return {detail::Internal{}, Core::UnclearedImage{N}};
}

template <unsigned N, class Kind> Core::Image convertImage(const Image<N, Kind>& image)
{
    return image.image();
}

// ---------------------------------------------------------------------------------------------
// Blending and fragment operations.

// The blending of a colour operation on colours of type C.
template <class C> class BlendMode {
public:
    constexpr BlendMode(detail::Internal, Core::Blending blending) : blending_(std::move(blending)) {}
    constexpr const Core::Blending& blending() const { return blending_; }

private:
    Core::Blending blending_;
};

template <class C> constexpr BlendMode<C> NoBlending()
{
    return {detail::Internal{}, Core::Blending{Core::NoBlending{}}};
}

// Logic operations combine the bits of integral colours only.
template <class C>
requires IsIntegral<ComponentOf<C>>
constexpr BlendMode<C> BlendLogicOp(Core::LogicOperation op)
{
    return {detail::Internal{}, Core::Blending{Core::BlendLogicOp{op}}};
}

using BlendEquations = std::pair<Core::BlendEquation, Core::BlendEquation>;
using BlendFactors = std::pair<std::pair<Core::BlendingFactor, Core::BlendingFactor>,
                               std::pair<Core::BlendingFactor, Core::BlendingFactor>>;

template <class C>
constexpr BlendMode<C> Blend(BlendEquations equations, BlendFactors factors, Core::V4<float> color)
{
    return {detail::Internal{}, Core::Blending{Core::Blend{equations, factors, color}}};
}

// Alpha blending: source alpha over one minus source alpha, for colour and alpha alike.
template <class C>
inline constexpr BlendMode<C>
    blend = Blend<C>({Core::BlendEquation::FuncAdd, Core::BlendEquation::FuncAdd},
                     {{Core::BlendingFactor::SrcAlpha, Core::BlendingFactor::OneMinusSrcAlpha},
                      {Core::BlendingFactor::SrcAlpha, Core::BlendingFactor::OneMinusSrcAlpha}},
                     {1.0f, 1.0f, 1.0f, 1.0f});

template <class C> Core::Blending convertBlending(const BlendMode<C>& mode)
{
    return mode.blending();
}

// One per-pass operation on the image of kind `Depth`, `Stencil` or `Color<C>`.
template <class Kind> class FragmentOp {
public:
    FragmentOp(detail::Internal, Core::FragmentOperation op) : op_(std::move(op)) {}
    const Core::FragmentOperation& operation() const { return op_; }

private:
    Core::FragmentOperation op_;
};

FragmentOp<Depth> DepthOp(Core::ComparisonFunction function, bool writeDepth);
FragmentOp<Stencil> StencilOp(const Core::StencilTests& tests, const Core::StencilOps& front,
                              const Core::StencilOps& back);

// The write mask is a Bool, or a Bool vector with as many components as the colour.
template <IsColorType C, class M>
requires IsVecScalar < vecDim<C>, M,
bool > &&ReifyType::IsScalar<M> FragmentOp<Color<C>> ColorOp(const BlendMode<C>& blending, const M& writeMask)
{
    return {detail::Internal{}, Core::ColorOp{blending.blending(), ReifyType::toValue(writeMask)}};
}

template <class Kind> Core::FragmentOperation convertFragmentOp(const FragmentOp<Kind>& op)
{
    return op.operation();
}

// ---------------------------------------------------------------------------------------------
// Rasterisation contexts, one per primitive kind.

template <class Prim> struct RasterCtx;

template <> struct RasterCtx<Point> {
    Core::PointSize ctxPointSize;
    float ctxFadeThresholdSize;
    Core::PointSpriteCoordOrigin ctxSpriteCoordOrigin;
};

template <> struct RasterCtx<Line> {
    float ctxLineWidth;
    Core::ProvokingVertex ctxProvokingVertex_;
};

template <> struct RasterCtx<Triangle> {
    Core::CullMode ctxCullMode;
    Core::PolygonMode ctxPolygonMode;
    Core::PolygonOffset ctxPolygonOffset;
    Core::ProvokingVertex ctxProvokingVertex;
};

using PointCtx = RasterCtx<Point>;
using LineCtx = RasterCtx<Line>;
using TriangleCtx = RasterCtx<Triangle>;

// No culling, filled polygons, no offset, the last vertex provoking.
inline constexpr TriangleCtx triangleCtx{Core::CullNone{}, Core::PolygonFill{}, Core::NoOffset{},
                                         Core::ProvokingVertex::LastVertex};

Core::RasterContext convertRasterCtx(const PointCtx& ctx);
Core::RasterContext convertRasterCtx(const LineCtx& ctx);
Core::RasterContext convertRasterCtx(const TriangleCtx& ctx);

// ---------------------------------------------------------------------------------------------
// Primitive kinds of fetched streams and of geometry output.

template <class Prim>
requires std::is_same_v<Prim, Point> || std::is_same_v<Prim, Line> || std::is_same_v<Prim, Triangle> ||
    std::is_same_v<Prim, LineAdjacency> || std::is_same_v<Prim, TriangleAdjacency>
struct InputPrimitive {
    using Primitive = Prim;
};

inline constexpr InputPrimitive<Point> Points{};
inline constexpr InputPrimitive<Line> Lines{};
inline constexpr InputPrimitive<Triangle> Triangles{};
inline constexpr InputPrimitive<LineAdjacency> LinesAdjacency{};
inline constexpr InputPrimitive<TriangleAdjacency> TrianglesAdjacency{};

template <class Prim> constexpr Core::FetchPrimitive convertInputPrimitive(InputPrimitive<Prim>)
{
    if constexpr (std::is_same_v<Prim, Point>) {
        return Core::FetchPrimitive::Points;
    } else if constexpr (std::is_same_v<Prim, Line>) {
        return Core::FetchPrimitive::Lines;
    } else if constexpr (std::is_same_v<Prim, Triangle>) {
        return Core::FetchPrimitive::Triangles;
    } else if constexpr (std::is_same_v<Prim, LineAdjacency>) {
        return Core::FetchPrimitive::LinesAdjacency;
    } else {
        return Core::FetchPrimitive::TrianglesAdjacency;
    }
}

template <class Prim>
requires std::is_same_v<Prim, Triangle> || std::is_same_v<Prim, Line> || std::is_same_v<Prim, Point>
struct GeometryOutputPrimitive {
    using Primitive = Prim;
};

inline constexpr GeometryOutputPrimitive<Triangle> TrianglesOutput{};
inline constexpr GeometryOutputPrimitive<Line> LinesOutput{};
inline constexpr GeometryOutputPrimitive<Point> PointsOutput{};

template <class Prim> constexpr Core::OutputPrimitive convertOutputPrimitive(GeometryOutputPrimitive<Prim>)
{
    if constexpr (std::is_same_v<Prim, Triangle>) {
        return Core::OutputPrimitive::TrianglesOutput;
    } else if constexpr (std::is_same_v<Prim, Line>) {
        return Core::OutputPrimitive::LinesOutput;
    } else {
        return Core::OutputPrimitive::PointsOutput;
    }
}

// ---------------------------------------------------------------------------------------------
// Heterogeneous lists.

// A list whose elements keep their own static types, head first.
template <class... Es> struct HeteroList {
    std::tuple<Es...> elems;
    static constexpr std::size_t size = sizeof...(Es);
};

// The empty list.
using ZT = HeteroList<>;

// The list with the given head in front of the tail.
template <class H, class... Es>
HeteroList<std::decay_t<H>, Es...> cons(H&& head, const HeteroList<Es...>& tail)
{
    return {std::tuple_cat(std::tuple<std::decay_t<H>>(std::forward<H>(head)), tail.elems)};
}

// The list of the given elements, first element first.
template <class... Es> HeteroList<std::decay_t<Es>...> hlist(Es&&... elems)
{
    return {std::tuple<std::decay_t<Es>...>(std::forward<Es>(elems)...)};
}

// Calls fn on every element, head first.
template <class... Es, class Fn> void forEachElement(const HeteroList<Es...>& list, Fn&& fn)
{
    std::apply([&fn](const auto&... e) { (fn(e), ...); }, list.elems);
}

// The IR images of a list of images, in list order.
template <unsigned... Ns, class... Ks>
std::vector<Core::Image> convertImages(const HeteroList<Image<Ns, Ks>...>& images)
{
    std::vector<Core::Image> out;
    out.reserve(sizeof...(Ks));
    forEachElement(images, [&out](const auto& image) { out.push_back(convertImage(image)); });
    return out;
}

// The IR operations of a list of fragment operations, in list order.
template <class... Ks>
std::vector<Core::FragmentOperation> convertFragmentOps(const HeteroList<FragmentOp<Ks>...>& ops)
{
    std::vector<Core::FragmentOperation> out;
    out.reserve(sizeof...(Ks));
    forEachElement(ops, [&out](const auto& op) { out.push_back(convertFragmentOp(op)); });
    return out;
}

// ---------------------------------------------------------------------------------------------
// Run-time type identities of the vocabulary: each type (or family) is its own name in the module
// "Vexlin.Language.Type" of the package "vexlin-edsl-0.1.0". Nothing in the system reads them.

inline constexpr std::string_view moduleName = "Vexlin.Language.Type";

namespace detail {
template <class T> struct TypeName;
template <unsigned N> struct TypeName<NatNum<N>> {
    static constexpr std::string_view name = "NatNum";
};
template <> struct TypeName<TexMip> {
    static constexpr std::string_view name = "TexMip";
};
template <> struct TypeName<TexNoMip> {
    static constexpr std::string_view name = "TexNoMip";
};
template <class C> struct TypeName<MipMap<C>> {
    static constexpr std::string_view name = "MipMap";
};
template <class C> struct TypeName<Color<C>> {
    static constexpr std::string_view name = "Color";
};
template <> struct TypeName<Depth> {
    static constexpr std::string_view name = "Depth";
};
template <> struct TypeName<Stencil> {
    static constexpr std::string_view name = "Stencil";
};
template <class E> struct TypeName<Interpolated<E>> {
    static constexpr std::string_view name = "Interpolated";
};
template <> struct TypeName<Obj> {
    static constexpr std::string_view name = "Obj";
};
template <> struct TypeName<V> {
    static constexpr std::string_view name = "V";
};
template <> struct TypeName<G> {
    static constexpr std::string_view name = "G";
};
template <> struct TypeName<F> {
    static constexpr std::string_view name = "F";
};
template <unsigned N, class K> struct TypeName<Image<N, K>> {
    static constexpr std::string_view name = "Image";
};
template <> struct TypeName<Texture> {
    static constexpr std::string_view name = "Texture";
};
template <> struct TypeName<SingleOutput> {
    static constexpr std::string_view name = "SingleOutput";
};
template <> struct TypeName<MultiOutput> {
    static constexpr std::string_view name = "MultiOutput";
};
template <> struct TypeName<ZZ> {
    static constexpr std::string_view name = "ZZ";
};
template <class A, class B> struct TypeName<TCons<A, B>> {
    static constexpr std::string_view name = ":+:";
};
template <class K>
requires IsTextureType<K>
struct TypeName<K> {
    static constexpr std::string_view name = "TextureType";
};
template <class D>
requires IsTextureDataType<D>
struct TypeName<D> {
    static constexpr std::string_view name = "TextureDataType";
};
} // namespace detail

// The types and markers of this module that have an identity.
template <class T>
concept HasTypeIdentity = requires
{
    detail::TypeName<T>::name;
};

template <HasTypeIdentity T> const Core::TypeRep& typeIdentity()
{
    return ReifyType::typeConstructor(moduleName, detail::TypeName<T>::name);
}

} // namespace Vexlin::Language::Type
