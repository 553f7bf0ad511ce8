#pragma once
// The pipeline language as its users write it: one include and one namespace.
//
//     #include "Vexlin/Language.hpp"
//     using namespace Vexlin::Language;
//
// Names
// -----
// This namespace re-exports the description vocabulary (Type.hpp), type reflection and tuple
// indices (ReifyType.hpp) and the description nodes and records (HOAS.hpp) by name. Three names
// are taken twice and settled here: `Shadow` is the texel format (`Type::Shadow`; the sampler
// marker stays `ReifyType::Shadow`), `Texture` the node constructor (`HOAS::Texture`), and
// `Sampler` stays the namespace of the lookup rules: write the node `HOAS::Sampler(...)` and the
// type `ReifyType::Sampler<...>`.
//
// Built-in shader functions are named after the GLSL function with a trailing underscore
// (`sqrt_`, `texture_`, `faceforward_`, `not_`, `xor_`). Operators: `+ - * / % & | ^ << >> < <=
// > >=` are C++ operators; `eq_` / `neq_` compare whole values (a Bool), `eqv_` / `neqv_`
// component-wise (a Boolean vector); `and_`, `or_` are the Boolean operators, `dot_` and `cross_`
// the dot and cross products, `mulMM_` (matrix x matrix), `mulVM_` (row vector x matrix) and
// `mulMV_` (matrix x column vector) the matrix products. Every built-in and operator builds one
// `PrimApp` node over its argument, or over the tuple of its arguments in order; it computes and
// checks nothing at run time: a use with unsuitable types does not compile. Built-ins and
// operators are generic over the stage; the input variables (`fragCoord_<F>()`, ...) are shared
// nodes created once. They are found by argument-dependent lookup wherever expressions are used.
//
// Overloads choose their primitive from the operand types, the most specific form winning:
//     Float + Float     -> PrimAddS  (a scalar has no same-type form of + - *)
//     V4F * V4F         -> PrimMul   (component-wise, for matrices too)
//     V4F * Float       -> PrimMulS  (the scalar always second: Float * V4F does not compile)
//     Float / Float     -> PrimDiv   (same-type form of / % & | ^ on scalars)
//     x << Word32       -> PrimBShiftLS, whatever x is
//     min_/max_/clamp_  same types -> PrimMin ..., a vector with scalars -> PrimMinS ...
//     mix_(x, y, w)     w of x's type -> PrimMix (also all Float), w Float -> PrimMixS,
//                       w Boolean -> PrimMixB
//     step_/smoothstep_ float-vector edges -> PrimStep ..., Float edges -> PrimStepS ...
// `pack_(V3<Exp<S, T>>)` builds one vector expression from its components and `unpack_(e)` takes
// one apart into a host vector of projections. `zero_<T>`, `one_<T>` (any scalar and nested
// vectors of them: `one_<V4B>` is all true, `one_<M22F>` all 1.0) and `idmtx_<M>` (square float
// matrices) are host constants.
//
// Tuples
// ------
// `tup2(e1, e2)` .. `tup9(e1, ..., e9)` build one tuple expression of their arguments (first
// argument first); `untup2(e)` .. `untup9(e)` give the projections of a tuple expression, first
// component first, as a `std::tuple` for structured bindings:
//     auto pair = tup2(a, b);                 // Exp<S, std::tuple<A, B>>
//     auto [x, y] = untup2(pair);             // Prj with index 1 and 0 over the same node
// Component k of N is projected with the index N - k (indices count from the last component).
// Nothing simplifies: `untup2(tup2(a, b))` projects from the tuple node. `tup0<S>()` is the
// empty tuple, one node shared by every use.

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language/HOAS.hpp"
#include "Vexlin/Language/PrimFun.hpp"
#include "Vexlin/Language/ReifyType.hpp"
#include "Vexlin/Language/Sampler.hpp"
#include "Vexlin/Language/Type.hpp"
#include "Vexlin/Language/TypeConstraints.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vexlin::Language {

// ---------------------------------------------------------------------------------------------
// Re-exported names.

// clang-format off
// Type reflection, sampler markers, tuple indices.
using ReifyType::GPU; using ReifyType::IsScalar; using ReifyType::SGPU; using ReifyType::IsTuple;
using ReifyType::IsScalarValue; using ReifyType::IsSamplerType; using ReifyType::tupleType; using ReifyType::toType;
using ReifyType::toValue; using ReifyType::TupIdx; using ReifyType::ZeroTupIdx; using ReifyType::SuccTupIdx;
using ReifyType::tupIdxToInt; using ReifyType::IsTupIdxOf; using ReifyType::TupComponent;
using ReifyType::tix0; using ReifyType::tix1; using ReifyType::tix2; using ReifyType::tix3; using ReifyType::tix4;
using ReifyType::tix5; using ReifyType::tix6; using ReifyType::tix7; using ReifyType::tix8;
using ReifyType::Tex1D; using ReifyType::Tex2D; using ReifyType::Tex3D; using ReifyType::TexRect;
using ReifyType::SingleTex; using ReifyType::ArrayTex; using ReifyType::CubeTex;
using ReifyType::Regular; using ReifyType::MultiSample; using ReifyType::Buffer;

// Vocabulary.
using Type::Obj; using Type::V; using Type::G; using Type::F; using Type::IsFrequency;
using Type::Triangle; using Type::Line; using Type::Point; using Type::TriangleAdjacency; using Type::LineAdjacency;
using Type::SingleOutput; using Type::MultiOutput; using Type::Color; using Type::Depth; using Type::Stencil;
using Type::TexMip; using Type::TexNoMip; using Type::ZZ; using Type::TCons; using Type::ZList;
using Type::NatNum; using Type::N0; using Type::N1; using Type::N2; using Type::N3; using Type::N4; using Type::N5;
using Type::N6; using Type::N7; using Type::N8; using Type::N9; using Type::n0; using Type::n1; using Type::n2;
using Type::n3; using Type::n4; using Type::n5; using Type::n6; using Type::n7; using Type::n8; using Type::n9;
using Type::natNumValue; using Type::Red; using Type::RG; using Type::RGB; using Type::RGBA;
using Type::Float; using Type::Int; using Type::Word; using Type::Shadow;
using Type::Texture1D; using Type::Texture2D; using Type::Texture3D; using Type::TextureCube; using Type::TextureRect;
using Type::Texture2DMS; using Type::TextureBuffer; using Type::IsTextureType; using Type::SamplerOf;
using Type::MipMap; using Type::NoMip; using Type::Mip; using Type::AutoMip;
using Type::Interpolated; using Type::Flat; using Type::Smooth; using Type::NoPerspective;
using Type::Input; using Type::IBool; using Type::IV2B; using Type::IV3B; using Type::IV4B; using Type::IWord;
using Type::IV2U; using Type::IV3U; using Type::IV4U; using Type::IInt; using Type::IV2I; using Type::IV3I;
using Type::IV4I; using Type::IFloat; using Type::IV2F; using Type::IV3F; using Type::IV4F; using Type::IM22F;
using Type::IM23F; using Type::IM24F; using Type::IM32F; using Type::IM33F; using Type::IM34F; using Type::IM42F;
using Type::IM43F; using Type::IM44F; using Type::InputTuple; using Type::InputTupleValue;
using Type::Image; using Type::DepthImage; using Type::StencilImage; using Type::ColorImage; using Type::UnclearedImage;
using Type::BlendMode; using Type::NoBlending; using Type::BlendLogicOp; using Type::Blend; using Type::blend;
using Type::FragmentOp; using Type::DepthOp; using Type::StencilOp; using Type::ColorOp;
using Type::RasterCtx; using Type::PointCtx; using Type::LineCtx; using Type::TriangleCtx; using Type::triangleCtx;
using Type::InputPrimitive; using Type::Points; using Type::Lines; using Type::Triangles; using Type::LinesAdjacency;
using Type::TrianglesAdjacency; using Type::GeometryOutputPrimitive; using Type::TrianglesOutput;
using Type::LinesOutput; using Type::PointsOutput; using Type::HeteroList; using Type::ZT; using Type::cons;
using Type::hlist; using Type::forEachElement;
using Type::NoConstraint; using Type::IsNum; using Type::IsComponent; using Type::IsNumComponent;
using Type::IsSigned; using Type::IsIntegral; using Type::IsFloating; using Type::IsVecScalar; using Type::IsVec;
using Type::IsMatVecScalar; using Type::IsMatVec; using Type::IsMat; using Type::IsFloatTuple;
using Type::IsColorOutput; using Type::IsValidOutput; using Type::IsMipValid; using Type::IsValidTextureSlot;
using Type::vecDim; using Type::ComponentOf; using Type::IsStageValue; using Type::typeIdentity;
using ReifyType::typeIdentity;

// Nodes and records.
using HOAS::Exp; using HOAS::VertexStream; using HOAS::PrimitiveStream; using HOAS::FragmentStream;
using HOAS::FrameBufferOf; using HOAS::ImageOf; using HOAS::StageOutput; using HOAS::PrimitiveVertices;
using HOAS::VertexRecord; using HOAS::ClipDistances;
using HOAS::VertexOut; using HOAS::GeometryOut; using HOAS::FragmentOutput; using HOAS::FragmentOut;
using HOAS::FragmentOutDepth; using HOAS::FragmentOutRastDepth; using HOAS::PassAll; using HOAS::Filter;
using HOAS::FragmentFilter; using HOAS::AccumulationContext; using HOAS::GeometryShader;
using HOAS::Tag; using HOAS::Shr; using HOAS::Let; using HOAS::Var; using HOAS::Const; using HOAS::PrimVar;
using HOAS::Uni; using HOAS::Cond; using HOAS::PrimApp; using HOAS::TupleComponents; using HOAS::NilTup;
using HOAS::SnocTup; using HOAS::Tup; using HOAS::Prj; using HOAS::TextureSlot; using HOAS::Texture;
using HOAS::Loop; using HOAS::Fetch; using HOAS::Transform; using HOAS::Reassemble; using HOAS::Rasterize;
using HOAS::FrameBuffer; using HOAS::Accumulate; using HOAS::PrjFrameBuffer; using HOAS::PrjImage;
using HOAS::GPOutput; using HOAS::SamplerOut; using HOAS::ScreenOut; using HOAS::MultiOut;
// clang-format on

// ---------------------------------------------------------------------------------------------
// Node building shared by the functions below.

namespace detail {

namespace U = HOAS::Untyped;

// The tuple of the components and the application over it, built in one step.
U::Node applyTuple(PrimFun::Prim prim, const Core::Ty& argumentType, const Core::Ty& type,
                   std::initializer_list<U::TupComponent> components);

// The seven built-in input variables, each one node.
enum class InputVariable : std::uint8_t {
    PointCoord,
    FrontFacing,
    FragCoord,
    PrimitiveIDIn,
    InstanceID,
    VertexID,
    PrimitiveID
};
const U::Node& inputVariable(InputVariable variable);

template <class S, class A, class R> Exp<S, R> apply(PrimFun::PrimFun<A, R> prim, const Exp<S, A>& argument)
{
    return Exp<S, R>(
        U::makePrimApp(prim.prim, ReifyType::tupleType<A>(), ReifyType::tupleType<R>(), argument.node()));
}

template <class S, class R, class... Ts>
requires(sizeof...(Ts) >= 2) Exp<S, R> applyAll(PrimFun::PrimFun<std::tuple<Ts...>, R> prim,
                                                const Exp<S, Ts>&... arguments)
{
    return Exp<S, R>(applyTuple(prim.prim, ReifyType::tupleType<std::tuple<Ts...>>(),
                                ReifyType::tupleType<R>(),
                                {U::TupComponent{&ReifyType::tupleType<Ts>(), arguments.node()}...}));
}

template <class S, class... Ts> Exp<S, std::tuple<Ts...>> tupleOf(const Exp<S, Ts>&... es)
{
    return Exp<S, std::tuple<Ts...>>(
        U::makeTup(ReifyType::tupleType<std::tuple<Ts...>>(),
                   {U::TupComponent{&ReifyType::tupleType<Ts>(), es.node()}...}));
}

template <class S, class... Ts, std::size_t... Is>
std::tuple<Exp<S, Ts>...> projections(const Exp<S, std::tuple<Ts...>>& e, std::index_sequence<Is...>)
{
    constexpr std::size_t n = sizeof...(Ts);
    const Core::Ty& tupleType = ReifyType::tupleType<std::tuple<Ts...>>();
    return {Exp<S, Ts>(U::makePrj(static_cast<std::int64_t>(n - 1 - Is), ReifyType::tupleType<Ts>(),
                                  tupleType, e.node()))...};
}

template <std::size_t N, class... Ts>
concept TupleArgs = sizeof...(Ts) == N && (ReifyType::GPU<Ts> && ...);

template <class A, class B> inline constexpr bool same = std::is_same_v<A, B>;

} // namespace detail

// ---------------------------------------------------------------------------------------------
// Tuples.

template <class S> Exp<S, std::tuple<>> tup0()
{
    return Exp<S, std::tuple<>>(HOAS::Untyped::emptyTuple());
}

// clang-format off
template <class S, class... Ts> requires detail::TupleArgs<2, Ts...> Exp<S, std::tuple<Ts...>> tup2(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<3, Ts...> Exp<S, std::tuple<Ts...>> tup3(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<4, Ts...> Exp<S, std::tuple<Ts...>> tup4(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<5, Ts...> Exp<S, std::tuple<Ts...>> tup5(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<6, Ts...> Exp<S, std::tuple<Ts...>> tup6(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<7, Ts...> Exp<S, std::tuple<Ts...>> tup7(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<8, Ts...> Exp<S, std::tuple<Ts...>> tup8(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<9, Ts...> Exp<S, std::tuple<Ts...>> tup9(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }

template <class S, class... Ts> requires detail::TupleArgs<2, Ts...> std::tuple<Exp<S, Ts>...> untup2(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<3, Ts...> std::tuple<Exp<S, Ts>...> untup3(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<4, Ts...> std::tuple<Exp<S, Ts>...> untup4(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<5, Ts...> std::tuple<Exp<S, Ts>...> untup5(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<6, Ts...> std::tuple<Exp<S, Ts>...> untup6(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<7, Ts...> std::tuple<Exp<S, Ts>...> untup7(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<8, Ts...> std::tuple<Exp<S, Ts>...> untup8(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<9, Ts...> std::tuple<Exp<S, Ts>...> untup9(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
// clang-format on

// ---------------------------------------------------------------------------------------------
// Built-in functions. Each exists for the operand types its primitive admits (PrimFun.hpp).

// clang-format off
#define VEXLIN_BUILTIN1(name, prim)                                                                         \
    template <class S, class A> requires requires { PrimFun::prim<A>(); }                                  \
    auto name(const Exp<S, A>& a) { return detail::apply(PrimFun::prim<A>(), a); } static_assert(true)
#define VEXLIN_BUILTIN_SAME(name, prim)                                                                     \
    template <class S, class A, class... As> requires requires { PrimFun::prim<A>(); } &&                   \
        detail::same<typename decltype(PrimFun::prim<A>())::Argument, std::tuple<A, As...>>                \
    auto name(const Exp<S, A>& a, const Exp<S, As>&... as) { return detail::applyAll(PrimFun::prim<A>(), a, as...); } \
    static_assert(true)
#define VEXLIN_LOOKUP(name, prim)                                                                           \
    template <class S, class Smp, class... As> requires requires { PrimFun::prim<Smp, As...>(); }          \
    auto name(const Exp<S, Smp>& sampler, const Exp<S, As>&... as) { return detail::applyAll(PrimFun::prim<Smp, As...>(), sampler, as...); } \
    static_assert(true)

// One argument, result of its type.
VEXLIN_BUILTIN1(abs_, PrimAbs);             VEXLIN_BUILTIN1(acos_, PrimACos);         VEXLIN_BUILTIN1(acosh_, PrimACosH);
VEXLIN_BUILTIN1(asin_, PrimASin);           VEXLIN_BUILTIN1(asinh_, PrimASinH);       VEXLIN_BUILTIN1(atan_, PrimATan);
VEXLIN_BUILTIN1(atanh_, PrimATanH);         VEXLIN_BUILTIN1(ceil_, PrimCeil);         VEXLIN_BUILTIN1(complement_, PrimBNot);
VEXLIN_BUILTIN1(cos_, PrimCos);             VEXLIN_BUILTIN1(cosh_, PrimCosH);         VEXLIN_BUILTIN1(dFdx_, PrimDFdx);
VEXLIN_BUILTIN1(dFdy_, PrimDFdy);           VEXLIN_BUILTIN1(degrees_, PrimDegrees);   VEXLIN_BUILTIN1(exp_, PrimExp);
VEXLIN_BUILTIN1(exp2_, PrimExp2);           VEXLIN_BUILTIN1(floor_, PrimFloor);       VEXLIN_BUILTIN1(fract_, PrimFract);
VEXLIN_BUILTIN1(fwidth_, PrimFWidth);       VEXLIN_BUILTIN1(inverse_, PrimInverse);   VEXLIN_BUILTIN1(invsqrt_, PrimInvSqrt);
VEXLIN_BUILTIN1(log_, PrimLog);             VEXLIN_BUILTIN1(log2_, PrimLog2);         VEXLIN_BUILTIN1(neg_, PrimNeg);
VEXLIN_BUILTIN1(normalize_, PrimNormalize); VEXLIN_BUILTIN1(not_, PrimNot);           VEXLIN_BUILTIN1(radians_, PrimRadians);
VEXLIN_BUILTIN1(round_, PrimRound);         VEXLIN_BUILTIN1(roundEven_, PrimRoundEven); VEXLIN_BUILTIN1(sign_, PrimSign);
VEXLIN_BUILTIN1(sin_, PrimSin);             VEXLIN_BUILTIN1(sinh_, PrimSinH);         VEXLIN_BUILTIN1(sqrt_, PrimSqrt);
VEXLIN_BUILTIN1(tan_, PrimTan);             VEXLIN_BUILTIN1(tanh_, PrimTanH);         VEXLIN_BUILTIN1(trunc_, PrimTrunc);

// One argument, another result type.
VEXLIN_BUILTIN1(all_, PrimAll);             VEXLIN_BUILTIN1(any_, PrimAny);           VEXLIN_BUILTIN1(determinant_, PrimDeterminant);
VEXLIN_BUILTIN1(length_, PrimLength);       VEXLIN_BUILTIN1(noise1_, PrimNoise1);     VEXLIN_BUILTIN1(noise2_, PrimNoise2);
VEXLIN_BUILTIN1(noise3_, PrimNoise3);       VEXLIN_BUILTIN1(noise4_, PrimNoise4);     VEXLIN_BUILTIN1(floatBitsToInt_, PrimFloatBitsToInt);
VEXLIN_BUILTIN1(floatBitsToUint_, PrimFloatBitsToUInt); VEXLIN_BUILTIN1(intBitsToFloat_, PrimIntBitsToFloat);
VEXLIN_BUILTIN1(uintBitsToFloat_, PrimUIntBitsToFloat); VEXLIN_BUILTIN1(isinf_, PrimIsInf); VEXLIN_BUILTIN1(isnan_, PrimIsNan);
VEXLIN_BUILTIN1(transpose_, PrimTranspose); VEXLIN_BUILTIN1(modf_, PrimModF);

// Arguments of one type.
VEXLIN_BUILTIN_SAME(atan2_, PrimATan2);     VEXLIN_BUILTIN_SAME(pow_, PrimPow);       VEXLIN_BUILTIN_SAME(reflect_, PrimReflect);
VEXLIN_BUILTIN_SAME(dot_, PrimDot);         VEXLIN_BUILTIN_SAME(distance_, PrimDistance);
VEXLIN_BUILTIN_SAME(faceforward_, PrimFaceForward);

// Texture lookups: the sampler, then the GLSL function's further arguments in order.
VEXLIN_LOOKUP(textureSize_, PrimTextureSize);         VEXLIN_LOOKUP(texture_, PrimTexture);
VEXLIN_LOOKUP(textureProj_, PrimTextureProj);         VEXLIN_LOOKUP(textureB_, PrimTextureB);
VEXLIN_LOOKUP(textureProjB_, PrimTextureProjB);       VEXLIN_LOOKUP(textureLod_, PrimTextureLod);
VEXLIN_LOOKUP(textureProjLod_, PrimTextureProjLod);   VEXLIN_LOOKUP(textureOffset_, PrimTextureOffset);
VEXLIN_LOOKUP(textureProjOffset_, PrimTextureProjOffset); VEXLIN_LOOKUP(texelFetch_, PrimTexelFetch);
VEXLIN_LOOKUP(textureOffsetB_, PrimTextureOffsetB);   VEXLIN_LOOKUP(textureProjOffsetB_, PrimTextureProjOffsetB);
VEXLIN_LOOKUP(textureLodOffset_, PrimTextureLodOffset); VEXLIN_LOOKUP(textureProjLodOffset_, PrimTextureProjLodOffset);
VEXLIN_LOOKUP(texelFetchOffset_, PrimTexelFetchOffset); VEXLIN_LOOKUP(textureGrad_, PrimTextureGrad);
VEXLIN_LOOKUP(textureProjGrad_, PrimTextureProjGrad); VEXLIN_LOOKUP(textureGradOffset_, PrimTextureGradOffset);
VEXLIN_LOOKUP(textureProjGradOffset_, PrimTextureProjGradOffset);

#undef VEXLIN_BUILTIN1
#undef VEXLIN_BUILTIN_SAME
#undef VEXLIN_LOOKUP
// clang-format on

// The ratio is a Float whatever the vectors are (GLSL's refract).
template <class S, class A>
requires requires
{
    PrimFun::PrimRefract<A>();
}
auto refract_(const Exp<S, A>& incident, const Exp<S, A>& normal, const Exp<S, float>& ratio)
{
    return detail::applyAll(PrimFun::PrimRefract<A>(), incident, normal, ratio);
}

template <class S>
Exp<S, Core::V3<float>> cross_(const Exp<S, Core::V3<float>>& x, const Exp<S, Core::V3<float>>& y)
{
    return detail::applyAll(PrimFun::PrimCross(), x, y);
}

template <class S, class W, class H>
requires requires
{
    PrimFun::PrimOuterProduct<W, H>();
}
auto outerProduct_(const Exp<S, W>& column, const Exp<S, H>& row)
{
    return detail::applyAll(PrimFun::PrimOuterProduct<W, H>(), column, row);
}

// Matrix x matrix.
template <class S, class M1, class M2>
requires requires
{
    PrimFun::PrimMulMatMat<M1, M2>();
}
auto mulMM_(const Exp<S, M1>& x, const Exp<S, M2>& y)
{
    return detail::applyAll(PrimFun::PrimMulMatMat<M1, M2>(), x, y);
}

// Row vector x matrix.
template <class S, class W, class M>
requires PrimFun::Matrix<M> && detail::same<W, PrimFun::MatrixColumn<M>>
auto mulVM_(const Exp<S, W>& x, const Exp<S, M>& y)
{
    return detail::applyAll(PrimFun::PrimMulVecMat<M>(), x, y);
}

// Matrix x column vector.
template <class S, class M, class H>
requires PrimFun::Matrix<M> && detail::same<H, PrimFun::MatrixInner<M>>
auto mulMV_(const Exp<S, M>& x, const Exp<S, H>& y)
{
    return detail::applyAll(PrimFun::PrimMulMatVec<M>(), x, y);
}

template <class S> Exp<S, bool> and_(const Exp<S, bool>& x, const Exp<S, bool>& y)
{
    return detail::applyAll(PrimFun::PrimAnd(), x, y);
}

template <class S> Exp<S, bool> or_(const Exp<S, bool>& x, const Exp<S, bool>& y)
{
    return detail::applyAll(PrimFun::PrimOr(), x, y);
}

template <class S> Exp<S, bool> xor_(const Exp<S, bool>& x, const Exp<S, bool>& y)
{
    return detail::applyAll(PrimFun::PrimXor(), x, y);
}

// Built-in input variables of the stages.
// clang-format off
template <class S> Exp<S, Core::V2<float>> pointCoord_()  { return Exp<S, Core::V2<float>>(detail::inputVariable(detail::InputVariable::PointCoord)); }
template <class S> Exp<S, bool> frontFacing_()            { return Exp<S, bool>(detail::inputVariable(detail::InputVariable::FrontFacing)); }
template <class S> Exp<S, Core::V4<float>> fragCoord_()   { return Exp<S, Core::V4<float>>(detail::inputVariable(detail::InputVariable::FragCoord)); }
template <class S> Exp<S, std::int32_t> primitiveIDIn_()  { return Exp<S, std::int32_t>(detail::inputVariable(detail::InputVariable::PrimitiveIDIn)); }
template <class S> Exp<S, std::int32_t> instanceID_()     { return Exp<S, std::int32_t>(detail::inputVariable(detail::InputVariable::InstanceID)); }
template <class S> Exp<S, std::int32_t> vertexID_()       { return Exp<S, std::int32_t>(detail::inputVariable(detail::InputVariable::VertexID)); }
template <class S> Exp<S, std::int32_t> primitiveID_()    { return Exp<S, std::int32_t>(detail::inputVariable(detail::InputVariable::PrimitiveID)); }
// clang-format on

// ---------------------------------------------------------------------------------------------
// Operators. The forms of each, and which one a pair of operand types selects.

// + - *: same type on vectors and matrices; a vector, matrix or scalar with its component type.
template <class A, class B>
concept ArithmeticOperands = (detail::same<A, B> && PrimFun::NumMatVec<A>) ||
                             (detail::same<B, ComponentOf<A>> && PrimFun::NumMatVecScalar<A>);
// / %: same type on numeric scalars and vectors; a vector with its component type.
template <class A, class B>
concept DivideOperands = PrimFun::NumVecScalar<A> &&(detail::same<A, B> || detail::same<B, ComponentOf<A>>);
// & | ^: as / % on integral scalars and vectors.
template <class A, class B>
concept BitOperands = PrimFun::IntegralVecScalar<A> &&(detail::same<A, B> || detail::same<B, ComponentOf<A>>);
// << >>: a Word32 amount, or Word32 amounts per component.
template <class A, class B>
concept ShiftOperands = PrimFun::IntegralVecScalar<A> &&
    (detail::same<B, std::uint32_t> || Type::IsVecScalar<vecDim<A>, B, std::uint32_t>);
// < <= > >=: two numeric scalars or vectors of one type.
template <class A, class B>
concept OrderedOperands = detail::same<A, B> && PrimFun::NumVecScalar<A>;

// clang-format off
#define VEXLIN_OPERATOR(op, Concept, samePrim, scalarPrim)                                                  \
    template <class S, class A, class B> requires Concept<A, B>                                            \
    Exp<S, A> operator op(const Exp<S, A>& x, const Exp<S, B>& y)                                          \
    {                                                                                                      \
        if constexpr (detail::same<A, B> && requires { PrimFun::samePrim<A>(); }) {                        \
            return detail::applyAll(PrimFun::samePrim<A>(), x, y);                                         \
        } else {                                                                                           \
            return detail::applyAll(PrimFun::scalarPrim<A>(), x, y);                                       \
        }                                                                                                  \
    }                                                                                                      \
    static_assert(true)
VEXLIN_OPERATOR(+, ArithmeticOperands, PrimAdd, PrimAddS);
VEXLIN_OPERATOR(-, ArithmeticOperands, PrimSub, PrimSubS);
VEXLIN_OPERATOR(*, ArithmeticOperands, PrimMul, PrimMulS);
VEXLIN_OPERATOR(/, DivideOperands, PrimDiv, PrimDivS);
VEXLIN_OPERATOR(%, DivideOperands, PrimMod, PrimModS);
VEXLIN_OPERATOR(&, BitOperands, PrimBAnd, PrimBAndS);
VEXLIN_OPERATOR(|, BitOperands, PrimBOr, PrimBOrS);
VEXLIN_OPERATOR(^, BitOperands, PrimBXor, PrimBXorS);
#undef VEXLIN_OPERATOR

#define VEXLIN_SHIFT(op, general, scalar)                                                                  \
    template <class S, class A, class B> requires ShiftOperands<A, B>                                      \
    Exp<S, A> operator op(const Exp<S, A>& x, const Exp<S, B>& amount)                                     \
    {                                                                                                      \
        if constexpr (detail::same<B, std::uint32_t>) {                                                    \
            return detail::applyAll(PrimFun::scalar<A>(), x, amount);                                      \
        } else {                                                                                           \
            return detail::applyAll(PrimFun::general<A, B>(), x, amount);                                  \
        }                                                                                                  \
    }                                                                                                      \
    static_assert(true)
VEXLIN_SHIFT(<<, PrimBShiftL, PrimBShiftLS);
VEXLIN_SHIFT(>>, PrimBShiftR, PrimBShiftRS);
#undef VEXLIN_SHIFT

#define VEXLIN_ORDER(op, prim)                                                                             \
    template <class S, class A, class B> requires OrderedOperands<A, B>                                    \
    auto operator op(const Exp<S, A>& x, const Exp<S, B>& y) { return detail::applyAll(PrimFun::prim<A>(), x, y); } \
    static_assert(true)
VEXLIN_ORDER(<, PrimLessThan);
VEXLIN_ORDER(<=, PrimLessThanEqual);
VEXLIN_ORDER(>, PrimGreaterThan);
VEXLIN_ORDER(>=, PrimGreaterThanEqual);
#undef VEXLIN_ORDER
// clang-format on

// Equality of whole values (a Bool) and of components (a Boolean vector).
template <class S, class A>
requires requires
{
    PrimFun::PrimEqual<A>();
}
Exp<S, bool> eq_(const Exp<S, A>& x, const Exp<S, A>& y)
{
    return detail::applyAll(PrimFun::PrimEqual<A>(), x, y);
}
template <class S, class A>
requires requires
{
    PrimFun::PrimNotEqual<A>();
}
Exp<S, bool> neq_(const Exp<S, A>& x, const Exp<S, A>& y)
{
    return detail::applyAll(PrimFun::PrimNotEqual<A>(), x, y);
}
template <class S, class A>
requires requires
{
    PrimFun::PrimEqualV<A>();
}
auto eqv_(const Exp<S, A>& x, const Exp<S, A>& y)
{
    return detail::applyAll(PrimFun::PrimEqualV<A>(), x, y);
}
template <class S, class A>
requires requires
{
    PrimFun::PrimNotEqualV<A>();
}
auto neqv_(const Exp<S, A>& x, const Exp<S, A>& y)
{
    return detail::applyAll(PrimFun::PrimNotEqualV<A>(), x, y);
}

// ---------------------------------------------------------------------------------------------
// Overloaded built-ins.

// min_, max_ (x, y), clamp_ (x, low, high): of one numeric scalar or vector type, or a vector
// with scalars of its component type.
template <class A, class B>
concept CommonOperands = DivideOperands<A, B>;

template <class S, class A, class B>
requires CommonOperands<A, B> Exp<S, A> min_(const Exp<S, A>& x, const Exp<S, B>& y)
{
    if constexpr (detail::same<A, B>) {
        return detail::applyAll(PrimFun::PrimMin<A>(), x, y);
    } else {
        return detail::applyAll(PrimFun::PrimMinS<A>(), x, y);
    }
}

template <class S, class A, class B>
requires CommonOperands<A, B> Exp<S, A> max_(const Exp<S, A>& x, const Exp<S, B>& y)
{
    if constexpr (detail::same<A, B>) {
        return detail::applyAll(PrimFun::PrimMax<A>(), x, y);
    } else {
        return detail::applyAll(PrimFun::PrimMaxS<A>(), x, y);
    }
}

template <class S, class A, class B>
requires CommonOperands<A, B> Exp<S, A> clamp_(const Exp<S, A>& x, const Exp<S, B>& low,
                                               const Exp<S, B>& high)
{
    if constexpr (detail::same<A, B>) {
        return detail::applyAll(PrimFun::PrimClamp<A>(), x, low, high);
    } else {
        return detail::applyAll(PrimFun::PrimClampS<A>(), x, low, high);
    }
}

// mix_ (x, y, weight): a weight of x's type (also when all are Float), a Float weight, or a
// Boolean weight of x's dimension.
template <class A, class W>
concept MixOperands = PrimFun::FloatVecScalar<A> &&
    (detail::same<W, A> || detail::same<W, float> || detail::same<W, PrimFun::BoolOf<A>>);

template <class S, class A, class W>
requires MixOperands<A, W> Exp<S, A> mix_(const Exp<S, A>& x, const Exp<S, A>& y, const Exp<S, W>& weight)
{
    if constexpr (detail::same<W, A>) {
        return detail::applyAll(PrimFun::PrimMix<A>(), x, y, weight);
    } else if constexpr (detail::same<W, float>) {
        return detail::applyAll(PrimFun::PrimMixS<A>(), x, y, weight);
    } else {
        return detail::applyAll(PrimFun::PrimMixB<A>(), x, y, weight);
    }
}

// step_ (edge, x), smoothstep_ (edge0, edge1, x): edges of x's float-vector type, or Float edges.
template <class E, class X>
concept StepOperands = (detail::same<E, X> && PrimFun::FloatVector<X>) ||
                       (detail::same<E, float> && PrimFun::FloatVecScalar<X>);

template <class S, class E, class X>
requires StepOperands<E, X> Exp<S, X> step_(const Exp<S, E>& edge, const Exp<S, X>& x)
{
    if constexpr (detail::same<E, X> && PrimFun::FloatVector<X>) {
        return detail::applyAll(PrimFun::PrimStep<X>(), edge, x);
    } else {
        return detail::applyAll(PrimFun::PrimStepS<X>(), edge, x);
    }
}

template <class S, class E, class X>
requires StepOperands<E, X> Exp<S, X> smoothstep_(const Exp<S, E>& edge0, const Exp<S, E>& edge1,
                                                  const Exp<S, X>& x)
{
    if constexpr (detail::same<E, X> && PrimFun::FloatVector<X>) {
        return detail::applyAll(PrimFun::PrimSmoothStep<X>(), edge0, edge1, x);
    } else {
        return detail::applyAll(PrimFun::PrimSmoothStepS<X>(), edge0, edge1, x);
    }
}

// One vector expression from the host vector of its components, and back.
template <class S, class T>
requires requires
{
    PrimFun::PrimTupToV2<T>();
}
Exp<S, Core::V2<T>> pack_(const Core::V2<Exp<S, T>>& v)
{
    return detail::applyAll(PrimFun::PrimTupToV2<T>(), v.x, v.y);
}
template <class S, class T>
requires requires
{
    PrimFun::PrimTupToV3<T>();
}
Exp<S, Core::V3<T>> pack_(const Core::V3<Exp<S, T>>& v)
{
    return detail::applyAll(PrimFun::PrimTupToV3<T>(), v.x, v.y, v.z);
}
template <class S, class T>
requires requires
{
    PrimFun::PrimTupToV4<T>();
}
Exp<S, Core::V4<T>> pack_(const Core::V4<Exp<S, T>>& v)
{
    return detail::applyAll(PrimFun::PrimTupToV4<T>(), v.x, v.y, v.z, v.w);
}

template <class S, class T>
requires requires
{
    PrimFun::PrimV2ToTup<T>();
}
Core::V2<Exp<S, T>> unpack_(const Exp<S, Core::V2<T>>& v)
{
    const auto [x, y] = untup2(detail::apply(PrimFun::PrimV2ToTup<T>(), v));
    return {x, y};
}
template <class S, class T>
requires requires
{
    PrimFun::PrimV3ToTup<T>();
}
Core::V3<Exp<S, T>> unpack_(const Exp<S, Core::V3<T>>& v)
{
    const auto [x, y, z] = untup3(detail::apply(PrimFun::PrimV3ToTup<T>(), v));
    return {x, y, z};
}
template <class S, class T>
requires requires
{
    PrimFun::PrimV4ToTup<T>();
}
Core::V4<Exp<S, T>> unpack_(const Exp<S, Core::V4<T>>& v)
{
    const auto [x, y, z, w] = untup4(detail::apply(PrimFun::PrimV4ToTup<T>(), v));
    return {x, y, z, w};
}

// ---------------------------------------------------------------------------------------------
// Host constants.

namespace detail {
template <class T> struct Special {
    static constexpr bool valid = false;
};
template <class T> struct SpecialScalar {
    static constexpr bool valid = true;
    static constexpr T zero = T(0);
    static constexpr T one = T(1);
};
template <> struct Special<bool> : SpecialScalar<bool> {
};
template <> struct Special<std::int32_t> : SpecialScalar<std::int32_t> {
};
template <> struct Special<std::uint32_t> : SpecialScalar<std::uint32_t> {
};
template <> struct Special<float> : SpecialScalar<float> {
};
template <class E>
requires Special<E>::valid struct Special<Core::V2<E>> {
    static constexpr bool valid = true;
    static constexpr Core::V2<E> zero{Special<E>::zero, Special<E>::zero};
    static constexpr Core::V2<E> one{Special<E>::one, Special<E>::one};
};
template <class E>
requires Special<E>::valid struct Special<Core::V3<E>> {
    static constexpr bool valid = true;
    static constexpr Core::V3<E> zero{Special<E>::zero, Special<E>::zero, Special<E>::zero};
    static constexpr Core::V3<E> one{Special<E>::one, Special<E>::one, Special<E>::one};
};
template <class E>
requires Special<E>::valid struct Special<Core::V4<E>> {
    static constexpr bool valid = true;
    static constexpr Core::V4<E> zero{Special<E>::zero, Special<E>::zero, Special<E>::zero, Special<E>::zero};
    static constexpr Core::V4<E> one{Special<E>::one, Special<E>::one, Special<E>::one, Special<E>::one};
};

template <class M> struct Identity {
    static constexpr bool valid = false;
};
template <> struct Identity<Core::V2<Core::V2<float>>> {
    static constexpr bool valid = true;
    static constexpr Core::V2<Core::V2<float>> value{{1.0f, 0.0f}, {0.0f, 1.0f}};
};
template <> struct Identity<Core::V3<Core::V3<float>>> {
    static constexpr bool valid = true;
    static constexpr Core::V3<Core::V3<float>> value{
        {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};
template <> struct Identity<Core::V4<Core::V4<float>>> {
    static constexpr bool valid = true;
    static constexpr Core::V4<Core::V4<float>> value{{1.0f, 0.0f, 0.0f, 0.0f},
                                                     {0.0f, 1.0f, 0.0f, 0.0f},
                                                     {0.0f, 0.0f, 1.0f, 0.0f},
                                                     {0.0f, 0.0f, 0.0f, 1.0f}};
};
} // namespace detail

// The scalars and the vectors (and matrices) nested of them.
template <class T>
concept SpecialConstant = detail::Special<T>::valid;

template <SpecialConstant T> inline constexpr T zero_ = detail::Special<T>::zero;
template <SpecialConstant T> inline constexpr T one_ = detail::Special<T>::one;

// The identity of the square float matrices.
template <class M>
requires detail::Identity<M>::valid inline constexpr M idmtx_ = detail::Identity<M>::value;

} // namespace Vexlin::Language
