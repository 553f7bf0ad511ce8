#pragma once
// The primitive shader operations of the pipeline language, typed.
//
// `Prim` is the closed list of 133 operations: the 129 graph primitives (Core/PrimFun.hpp) in the
// same order, with four texture lookups that take a bias as their last operand placed right
// after their plain twins (`PrimTextureB`, `PrimTextureProjB`, `PrimTextureOffsetB`,
// `PrimTextureProjOffsetB`). `PrimFun<A, R>` is one of them applied to an operand of type A
// giving a result of type R; an operation of several operands takes the tuple of its operands.
//
// One constructor function per operation, named after it, builds the value; it takes no data and
// exists only for the operand types its operation admits, e.g.
//     PrimFun<std::tuple<V4F, float>, V4F> p = PrimMulS<V4F>();   // (a, component of a) -> a
//     PrimFun<V3F, float> l = PrimLength<V3F>();
//     PrimFun<std::tuple<FTexture2D, V2F>, V4F> t = PrimTexture<FTexture2D, V2F>();
// Template parameters are the operand types that are not determined by others (the vector of a
// with-scalar form, the sampler and argument types of a lookup); results are computed:
// `BoolOf<A>` for comparisons, the transposed or multiplied matrix types, the lookup result of
// the sampler (Sampler.hpp). The requirements are compile-time only; nothing is checked at run
// time and nothing of them is stored. Built-in functions and operators (Language.hpp) are the
// only code that builds primitives; `Convert/PrimFun.hpp` maps them to graph primitives.
//
// Matrices: `Vn<Vk<float>>` is a matrix of n inner vectors of k floats (`IsMat<M, Vk, Vn>`).
// `PrimMulMatVec` takes (M, Vk) to Vn, `PrimMulVecMat` (Vn, M) to Vk, `PrimMulMatMat`
// (Vn<Vk>, Vk<Vj>) to Vn<Vj>, `PrimOuterProduct` (Vn, Vk) to Vn<Vk>, `PrimTranspose` Vn<Vk> to
// Vk<Vn>; `PrimDeterminant` and `PrimInverse` take square matrices.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/PrimFun.hpp"
#include "Vexlin/Language/ReifyType.hpp"
#include "Vexlin/Language/Sampler.hpp"
#include "Vexlin/Language/TypeConstraints.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace Vexlin::Language::PrimFun {

// The graph primitives before the texture lookups, then the lookups with the bias twins.
// clang-format off
#define VEXLIN_LANGUAGE_PRIM_FUNS(X)                                                                         \
    VEXLIN_PRIM_FUNS_BEFORE_LOOKUPS(X)                                                                       \
    X(PrimTextureSize) X(PrimTexture) X(PrimTextureB) X(PrimTextureProj) X(PrimTextureProjB)                 \
    X(PrimTextureLod) X(PrimTextureOffset) X(PrimTextureOffsetB) X(PrimTexelFetch) X(PrimTexelFetchOffset)   \
    X(PrimTextureProjOffset) X(PrimTextureProjOffsetB) X(PrimTextureLodOffset) X(PrimTextureProjLod)         \
    X(PrimTextureProjLodOffset) X(PrimTextureGrad) X(PrimTextureGradOffset) X(PrimTextureProjGrad)           \
    X(PrimTextureProjGradOffset)
// clang-format on

// The operations in declaration order (`PrimTupToV2` = 0 .. `PrimTextureProjGradOffset` = 132).
enum class Prim : std::uint8_t { VEXLIN_LANGUAGE_PRIM_FUNS(VEXLIN_ENUMERATOR) };

inline constexpr std::size_t primCount = 133;

// An operation applied to an operand of type A, giving a value of type R.
template <class A, class R> struct PrimFun {
    Prim prim;
    using Argument = A;
    using Result = R;
};

// ---------------------------------------------------------------------------------------------
// Shapes and related types.

using Type::ComponentOf;
using Type::vecDim;

namespace detail {
template <int D, class C> struct VecOfT;
template <class C> struct VecOfT<1, C> {
    using type = C;
};
template <class C> struct VecOfT<2, C> {
    using type = Core::V2<C>;
};
template <class C> struct VecOfT<3, C> {
    using type = Core::V3<C>;
};
template <class C> struct VecOfT<4, C> {
    using type = Core::V4<C>;
};

// Vn<E> with the element replaced: Vn<X>.
template <class V, class X> struct RebindT;
template <template <class> class Outer, class E, class X> struct RebindT<Outer<E>, X> {
    using type = Outer<X>;
};

template <class M> struct MatrixShape {
    static constexpr bool valid = false;
};
template <template <class> class Outer, class H>
requires Type::IsMat<Outer<H>, H, Outer<float>>
struct MatrixShape<Outer<H>> {
    static constexpr bool valid = true;
    using Inner = H;             // Vk<float>
    using Column = Outer<float>; // Vn<float>
};
} // namespace detail

// C for D = 1, the vector of D components C otherwise.
template <int D, class C> using VecOf = typename detail::VecOfT<D, C>::type;
// The Boolean type of A's dimension.
template <class A> using BoolOf = VecOf<vecDim<A>, bool>;
// A with its components of type C.
template <class A, class C> using WithComponent = VecOf<vecDim<A>, C>;

// ---------------------------------------------------------------------------------------------
// Requirements, named once and shared by the constructors below and the built-ins.

// clang-format off
template <class A> concept FloatVecScalar     = Type::IsVecScalar<vecDim<A>, A, float>;
template <class A> concept FloatVector        = Type::IsVec<vecDim<A>, A, float>;
template <class A> concept BoolVecScalar      = Type::IsVecScalar<vecDim<A>, A, bool>;
template <class A> concept BoolVector         = Type::IsVec<vecDim<A>, A, bool>;
template <class A> concept ComponentVector    = Type::IsVec<vecDim<A>, A, ComponentOf<A>>;
template <class A> concept NumVecScalar       = Type::IsNum<ComponentOf<A>> && Type::IsVecScalar<vecDim<A>, A, ComponentOf<A>>;
template <class A> concept NumVector          = Type::IsNum<ComponentOf<A>> && Type::IsVec<vecDim<A>, A, ComponentOf<A>>;
template <class A> concept NumMatVec          = Type::IsNum<ComponentOf<A>> && Type::IsMatVec<A, ComponentOf<A>>;
template <class A> concept NumMatVecScalar    = Type::IsNum<ComponentOf<A>> && Type::IsMatVecScalar<A, ComponentOf<A>>;
template <class A> concept SignedVecScalar    = Type::IsSigned<ComponentOf<A>> && Type::IsVecScalar<vecDim<A>, A, ComponentOf<A>>;
template <class A> concept SignedMatVecScalar = Type::IsSigned<ComponentOf<A>> && Type::IsMatVecScalar<A, ComponentOf<A>>;
template <class A> concept IntegralVecScalar  = Type::IsIntegral<ComponentOf<A>> && Type::IsVecScalar<vecDim<A>, A, ComponentOf<A>>;
template <class A> concept ValueVecScalarMat  = Type::IsMatVecScalar<A, ComponentOf<A>>;
template <class M> concept Matrix             = detail::MatrixShape<M>::valid;
template <class M> concept SquareMatrix       = Matrix<M> && std::is_same_v<typename detail::MatrixShape<M>::Inner, typename detail::MatrixShape<M>::Column>;
// clang-format on

// The k-float inner vectors and the n-float columns of a matrix Vn<Vk<float>>.
template <Matrix M> using MatrixInner = typename detail::MatrixShape<M>::Inner;
template <Matrix M> using MatrixColumn = typename detail::MatrixShape<M>::Column;
template <Matrix M> using Transposed = typename detail::RebindT<MatrixInner<M>, MatrixColumn<M>>::type;

// ---------------------------------------------------------------------------------------------
// Constructors. Each returns the operation for the operand types it admits.

template <class A, class R> constexpr PrimFun<A, R> prim(Prim p)
{
    return {p};
}

// clang-format off
// Tuples and vectors: t a component type; a vector of float vectors is a matrix.
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V2<T>> constexpr auto PrimTupToV2() { return prim<std::tuple<T, T>, Core::V2<T>>(Prim::PrimTupToV2); }
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V3<T>> constexpr auto PrimTupToV3() { return prim<std::tuple<T, T, T>, Core::V3<T>>(Prim::PrimTupToV3); }
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V4<T>> constexpr auto PrimTupToV4() { return prim<std::tuple<T, T, T, T>, Core::V4<T>>(Prim::PrimTupToV4); }
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V2<T>> constexpr auto PrimV2ToTup() { return prim<Core::V2<T>, std::tuple<T, T>>(Prim::PrimV2ToTup); }
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V3<T>> constexpr auto PrimV3ToTup() { return prim<Core::V3<T>, std::tuple<T, T, T>>(Prim::PrimV3ToTup); }
template <class T> requires Type::IsComponent<T> && ReifyType::GPU<Core::V4<T>> constexpr auto PrimV4ToTup() { return prim<Core::V4<T>, std::tuple<T, T, T, T>>(Prim::PrimV4ToTup); }

// Arithmetic: same-type forms on vectors and matrices, S forms with a scalar second.
template <NumMatVec A>       constexpr auto PrimAdd()  { return prim<std::tuple<A, A>, A>(Prim::PrimAdd); }
template <NumMatVecScalar A> constexpr auto PrimAddS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimAddS); }
template <NumMatVec A>       constexpr auto PrimSub()  { return prim<std::tuple<A, A>, A>(Prim::PrimSub); }
template <NumMatVecScalar A> constexpr auto PrimSubS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimSubS); }
template <NumMatVec A>       constexpr auto PrimMul()  { return prim<std::tuple<A, A>, A>(Prim::PrimMul); }
template <NumMatVecScalar A> constexpr auto PrimMulS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimMulS); }
template <NumVecScalar A>    constexpr auto PrimDiv()  { return prim<std::tuple<A, A>, A>(Prim::PrimDiv); }
template <NumVecScalar A>    constexpr auto PrimDivS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimDivS); }
template <SignedMatVecScalar A> constexpr auto PrimNeg() { return prim<A, A>(Prim::PrimNeg); }
template <NumVecScalar A>    constexpr auto PrimMod()  { return prim<std::tuple<A, A>, A>(Prim::PrimMod); }
template <NumVecScalar A>    constexpr auto PrimModS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimModS); }

// Bit operations on integral scalars and vectors; shift amounts are Word32 (per component).
template <IntegralVecScalar A> constexpr auto PrimBAnd()  { return prim<std::tuple<A, A>, A>(Prim::PrimBAnd); }
template <IntegralVecScalar A> constexpr auto PrimBAndS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimBAndS); }
template <IntegralVecScalar A> constexpr auto PrimBOr()   { return prim<std::tuple<A, A>, A>(Prim::PrimBOr); }
template <IntegralVecScalar A> constexpr auto PrimBOrS()  { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimBOrS); }
template <IntegralVecScalar A> constexpr auto PrimBXor()  { return prim<std::tuple<A, A>, A>(Prim::PrimBXor); }
template <IntegralVecScalar A> constexpr auto PrimBXorS() { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimBXorS); }
template <IntegralVecScalar A> constexpr auto PrimBNot()  { return prim<A, A>(Prim::PrimBNot); }
template <IntegralVecScalar A, class B> requires Type::IsVecScalar<vecDim<A>, B, std::uint32_t>
constexpr auto PrimBShiftL()  { return prim<std::tuple<A, B>, A>(Prim::PrimBShiftL); }
template <IntegralVecScalar A> constexpr auto PrimBShiftLS() { return prim<std::tuple<A, std::uint32_t>, A>(Prim::PrimBShiftLS); }
template <IntegralVecScalar A, class B> requires Type::IsVecScalar<vecDim<A>, B, std::uint32_t>
constexpr auto PrimBShiftR()  { return prim<std::tuple<A, B>, A>(Prim::PrimBShiftR); }
template <IntegralVecScalar A> constexpr auto PrimBShiftRS() { return prim<std::tuple<A, std::uint32_t>, A>(Prim::PrimBShiftRS); }

// Logic.
constexpr auto PrimAnd() { return prim<std::tuple<bool, bool>, bool>(Prim::PrimAnd); }
constexpr auto PrimOr()  { return prim<std::tuple<bool, bool>, bool>(Prim::PrimOr); }
constexpr auto PrimXor() { return prim<std::tuple<bool, bool>, bool>(Prim::PrimXor); }
template <BoolVecScalar A> constexpr auto PrimNot() { return prim<A, A>(Prim::PrimNot); }
template <BoolVector A>    constexpr auto PrimAny() { return prim<A, bool>(Prim::PrimAny); }
template <BoolVector A>    constexpr auto PrimAll() { return prim<A, bool>(Prim::PrimAll); }

// Angles, trigonometry and exponentials, on Float scalars and vectors.
template <FloatVecScalar A> constexpr auto PrimACos()    { return prim<A, A>(Prim::PrimACos); }
template <FloatVecScalar A> constexpr auto PrimACosH()   { return prim<A, A>(Prim::PrimACosH); }
template <FloatVecScalar A> constexpr auto PrimASin()    { return prim<A, A>(Prim::PrimASin); }
template <FloatVecScalar A> constexpr auto PrimASinH()   { return prim<A, A>(Prim::PrimASinH); }
template <FloatVecScalar A> constexpr auto PrimATan()    { return prim<A, A>(Prim::PrimATan); }
template <FloatVecScalar A> constexpr auto PrimATan2()   { return prim<std::tuple<A, A>, A>(Prim::PrimATan2); }
template <FloatVecScalar A> constexpr auto PrimATanH()   { return prim<A, A>(Prim::PrimATanH); }
template <FloatVecScalar A> constexpr auto PrimCos()     { return prim<A, A>(Prim::PrimCos); }
template <FloatVecScalar A> constexpr auto PrimCosH()    { return prim<A, A>(Prim::PrimCosH); }
template <FloatVecScalar A> constexpr auto PrimDegrees() { return prim<A, A>(Prim::PrimDegrees); }
template <FloatVecScalar A> constexpr auto PrimRadians() { return prim<A, A>(Prim::PrimRadians); }
template <FloatVecScalar A> constexpr auto PrimSin()     { return prim<A, A>(Prim::PrimSin); }
template <FloatVecScalar A> constexpr auto PrimSinH()    { return prim<A, A>(Prim::PrimSinH); }
template <FloatVecScalar A> constexpr auto PrimTan()     { return prim<A, A>(Prim::PrimTan); }
template <FloatVecScalar A> constexpr auto PrimTanH()    { return prim<A, A>(Prim::PrimTanH); }
template <FloatVecScalar A> constexpr auto PrimPow()     { return prim<std::tuple<A, A>, A>(Prim::PrimPow); }
template <FloatVecScalar A> constexpr auto PrimExp()     { return prim<A, A>(Prim::PrimExp); }
template <FloatVecScalar A> constexpr auto PrimLog()     { return prim<A, A>(Prim::PrimLog); }
template <FloatVecScalar A> constexpr auto PrimExp2()    { return prim<A, A>(Prim::PrimExp2); }
template <FloatVecScalar A> constexpr auto PrimLog2()    { return prim<A, A>(Prim::PrimLog2); }
template <FloatVecScalar A> constexpr auto PrimSqrt()    { return prim<A, A>(Prim::PrimSqrt); }
template <FloatVecScalar A> constexpr auto PrimInvSqrt() { return prim<A, A>(Prim::PrimInvSqrt); }

// Common functions.
template <FloatVecScalar A>  constexpr auto PrimIsNan()     { return prim<A, BoolOf<A>>(Prim::PrimIsNan); }
template <FloatVecScalar A>  constexpr auto PrimIsInf()     { return prim<A, BoolOf<A>>(Prim::PrimIsInf); }
template <SignedVecScalar A> constexpr auto PrimAbs()       { return prim<A, A>(Prim::PrimAbs); }
template <SignedVecScalar A> constexpr auto PrimSign()      { return prim<A, A>(Prim::PrimSign); }
template <FloatVecScalar A>  constexpr auto PrimFloor()     { return prim<A, A>(Prim::PrimFloor); }
template <FloatVecScalar A>  constexpr auto PrimTrunc()     { return prim<A, A>(Prim::PrimTrunc); }
template <FloatVecScalar A>  constexpr auto PrimRound()     { return prim<A, A>(Prim::PrimRound); }
template <FloatVecScalar A>  constexpr auto PrimRoundEven() { return prim<A, A>(Prim::PrimRoundEven); }
template <FloatVecScalar A>  constexpr auto PrimCeil()      { return prim<A, A>(Prim::PrimCeil); }
template <FloatVecScalar A>  constexpr auto PrimFract()     { return prim<A, A>(Prim::PrimFract); }
template <FloatVecScalar A>  constexpr auto PrimModF()      { return prim<A, std::tuple<A, A>>(Prim::PrimModF); }
template <NumVecScalar A>    constexpr auto PrimMin()       { return prim<std::tuple<A, A>, A>(Prim::PrimMin); }
template <NumVecScalar A>    constexpr auto PrimMinS()      { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimMinS); }
template <NumVecScalar A>    constexpr auto PrimMax()       { return prim<std::tuple<A, A>, A>(Prim::PrimMax); }
template <NumVecScalar A>    constexpr auto PrimMaxS()      { return prim<std::tuple<A, ComponentOf<A>>, A>(Prim::PrimMaxS); }
template <NumVecScalar A>    constexpr auto PrimClamp()     { return prim<std::tuple<A, A, A>, A>(Prim::PrimClamp); }
template <NumVecScalar A>    constexpr auto PrimClampS()    { return prim<std::tuple<A, ComponentOf<A>, ComponentOf<A>>, A>(Prim::PrimClampS); }
template <FloatVecScalar A>  constexpr auto PrimMix()       { return prim<std::tuple<A, A, A>, A>(Prim::PrimMix); }
template <FloatVecScalar A>  constexpr auto PrimMixS()      { return prim<std::tuple<A, A, float>, A>(Prim::PrimMixS); }
template <FloatVecScalar A>  constexpr auto PrimMixB()      { return prim<std::tuple<A, A, BoolOf<A>>, A>(Prim::PrimMixB); }
template <FloatVector A>     constexpr auto PrimStep()      { return prim<std::tuple<A, A>, A>(Prim::PrimStep); }
template <FloatVecScalar A>  constexpr auto PrimStepS()     { return prim<std::tuple<float, A>, A>(Prim::PrimStepS); }
template <FloatVector A>     constexpr auto PrimSmoothStep()  { return prim<std::tuple<A, A, A>, A>(Prim::PrimSmoothStep); }
template <FloatVecScalar A>  constexpr auto PrimSmoothStepS() { return prim<std::tuple<float, float, A>, A>(Prim::PrimSmoothStepS); }
template <FloatVecScalar A>  constexpr auto PrimFloatBitsToInt()  { return prim<A, WithComponent<A, std::int32_t>>(Prim::PrimFloatBitsToInt); }
template <FloatVecScalar A>  constexpr auto PrimFloatBitsToUInt() { return prim<A, WithComponent<A, std::uint32_t>>(Prim::PrimFloatBitsToUInt); }
template <class A> requires Type::IsVecScalar<vecDim<A>, A, std::int32_t>
constexpr auto PrimIntBitsToFloat()  { return prim<A, WithComponent<A, float>>(Prim::PrimIntBitsToFloat); }
template <class A> requires Type::IsVecScalar<vecDim<A>, A, std::uint32_t>
constexpr auto PrimUIntBitsToFloat() { return prim<A, WithComponent<A, float>>(Prim::PrimUIntBitsToFloat); }

// Geometry. The ratio of a refraction is a Float whatever the vectors are.
template <FloatVecScalar A> constexpr auto PrimLength()      { return prim<A, float>(Prim::PrimLength); }
template <FloatVecScalar A> constexpr auto PrimDistance()    { return prim<std::tuple<A, A>, float>(Prim::PrimDistance); }
template <FloatVecScalar A> constexpr auto PrimDot()         { return prim<std::tuple<A, A>, float>(Prim::PrimDot); }
constexpr auto PrimCross() { return prim<std::tuple<Core::V3<float>, Core::V3<float>>, Core::V3<float>>(Prim::PrimCross); }
template <FloatVecScalar A> constexpr auto PrimNormalize()   { return prim<A, A>(Prim::PrimNormalize); }
template <FloatVecScalar A> constexpr auto PrimFaceForward() { return prim<std::tuple<A, A, A>, A>(Prim::PrimFaceForward); }
template <FloatVecScalar A> constexpr auto PrimReflect()     { return prim<std::tuple<A, A>, A>(Prim::PrimReflect); }
template <FloatVecScalar A> constexpr auto PrimRefract()     { return prim<std::tuple<A, A, float>, A>(Prim::PrimRefract); }

// Matrices.
template <Matrix M>       constexpr auto PrimTranspose()   { return prim<M, Transposed<M>>(Prim::PrimTranspose); }
template <SquareMatrix M> constexpr auto PrimDeterminant() { return prim<M, float>(Prim::PrimDeterminant); }
template <SquareMatrix M> constexpr auto PrimInverse()     { return prim<M, M>(Prim::PrimInverse); }
template <FloatVector W, FloatVector H> requires Matrix<typename detail::RebindT<W, H>::type>
constexpr auto PrimOuterProduct() { return prim<std::tuple<W, H>, typename detail::RebindT<W, H>::type>(Prim::PrimOuterProduct); }
template <Matrix M> constexpr auto PrimMulMatVec() { return prim<std::tuple<M, MatrixInner<M>>, MatrixColumn<M>>(Prim::PrimMulMatVec); }
template <Matrix M> constexpr auto PrimMulVecMat() { return prim<std::tuple<MatrixColumn<M>, M>, MatrixInner<M>>(Prim::PrimMulVecMat); }
template <Matrix M1, Matrix M2> requires std::is_same_v<MatrixInner<M1>, MatrixColumn<M2>>
constexpr auto PrimMulMatMat() { return prim<std::tuple<M1, M2>, typename detail::RebindT<MatrixColumn<M1>, MatrixInner<M2>>::type>(Prim::PrimMulMatMat); }

// Comparison: ordered on numeric scalars and vectors, equality of components on vectors of any
// component type, equality of whole values on scalars, vectors and matrices.
template <NumVecScalar A>      constexpr auto PrimLessThan()         { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimLessThan); }
template <NumVecScalar A>      constexpr auto PrimLessThanEqual()    { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimLessThanEqual); }
template <NumVecScalar A>      constexpr auto PrimGreaterThan()      { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimGreaterThan); }
template <NumVecScalar A>      constexpr auto PrimGreaterThanEqual() { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimGreaterThanEqual); }
template <ComponentVector A>   constexpr auto PrimEqualV()           { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimEqualV); }
template <ValueVecScalarMat A> constexpr auto PrimEqual()            { return prim<std::tuple<A, A>, bool>(Prim::PrimEqual); }
template <ComponentVector A>   constexpr auto PrimNotEqualV()        { return prim<std::tuple<A, A>, BoolOf<A>>(Prim::PrimNotEqualV); }
template <ValueVecScalarMat A> constexpr auto PrimNotEqual()         { return prim<std::tuple<A, A>, bool>(Prim::PrimNotEqual); }

// Derivatives and noise.
template <FloatVecScalar A> constexpr auto PrimDFdx()   { return prim<A, A>(Prim::PrimDFdx); }
template <FloatVecScalar A> constexpr auto PrimDFdy()   { return prim<A, A>(Prim::PrimDFdy); }
template <FloatVecScalar A> constexpr auto PrimFWidth() { return prim<A, A>(Prim::PrimFWidth); }
template <FloatVecScalar A> constexpr auto PrimNoise1() { return prim<A, float>(Prim::PrimNoise1); }
template <FloatVecScalar A> constexpr auto PrimNoise2() { return prim<A, Core::V2<float>>(Prim::PrimNoise2); }
template <FloatVecScalar A> constexpr auto PrimNoise3() { return prim<A, Core::V3<float>>(Prim::PrimNoise3); }
template <FloatVecScalar A> constexpr auto PrimNoise4() { return prim<A, Core::V4<float>>(Prim::PrimNoise4); }
// clang-format on

// Texture lookups: the sampler S first, then the arguments in the GLSL function's order. A plain
// lookup whose rule has a bias position takes the position's type from the rule (no bias, or the
// empty tuple); a bias lookup takes a Float bias last.
namespace detail {
using Sampler::LastParameter;
using Sampler::LookupRule;
template <class S> using Texel = Sampler::LookupResult<S>;
} // namespace detail

// clang-format off
template <class S, class L> requires Sampler::IsTextureSize<S, L, detail::LastParameter<detail::LookupRule::TextureSize, S, L>>
constexpr auto PrimTextureSize() { return prim<std::tuple<S, L>, detail::LastParameter<detail::LookupRule::TextureSize, S, L>>(Prim::PrimTextureSize); }
template <class S, class P> requires Sampler::IsTexture<S, P, detail::LastParameter<detail::LookupRule::Texture, S, P>>
constexpr auto PrimTexture() { return prim<std::tuple<S, P>, detail::Texel<S>>(Prim::PrimTexture); }
template <class S, class P, class B> requires std::is_same_v<B, float> && Sampler::IsTexture<S, P, B>
constexpr auto PrimTextureB() { return prim<std::tuple<S, P, B>, detail::Texel<S>>(Prim::PrimTextureB); }
template <class S, class P> requires Sampler::IsTextureProj<S, P, detail::LastParameter<detail::LookupRule::TextureProj, S, P>>
constexpr auto PrimTextureProj() { return prim<std::tuple<S, P>, detail::Texel<S>>(Prim::PrimTextureProj); }
template <class S, class P, class B> requires std::is_same_v<B, float> && Sampler::IsTextureProj<S, P, B>
constexpr auto PrimTextureProjB() { return prim<std::tuple<S, P, B>, detail::Texel<S>>(Prim::PrimTextureProjB); }
template <class S, class P, class L> requires Sampler::IsTextureLod<S, P, L>
constexpr auto PrimTextureLod() { return prim<std::tuple<S, P, L>, detail::Texel<S>>(Prim::PrimTextureLod); }
template <class S, class P, class O> requires Sampler::IsTextureOffset<S, P, O, detail::LastParameter<detail::LookupRule::TextureOffset, S, P, O>>
constexpr auto PrimTextureOffset() { return prim<std::tuple<S, P, O>, detail::Texel<S>>(Prim::PrimTextureOffset); }
template <class S, class P, class O, class B> requires std::is_same_v<B, float> && Sampler::IsTextureOffset<S, P, O, B>
constexpr auto PrimTextureOffsetB() { return prim<std::tuple<S, P, O, B>, detail::Texel<S>>(Prim::PrimTextureOffsetB); }
template <class S, class P, class L> requires Sampler::IsTexelFetch<S, P, L>
constexpr auto PrimTexelFetch() { return prim<std::tuple<S, P, L>, detail::Texel<S>>(Prim::PrimTexelFetch); }
template <class S, class P, class L, class O> requires Sampler::IsTexelFetchOffset<S, P, L, O>
constexpr auto PrimTexelFetchOffset() { return prim<std::tuple<S, P, L, O>, detail::Texel<S>>(Prim::PrimTexelFetchOffset); }
template <class S, class P, class O> requires Sampler::IsTextureProjOffset<S, P, O, detail::LastParameter<detail::LookupRule::TextureProjOffset, S, P, O>>
constexpr auto PrimTextureProjOffset() { return prim<std::tuple<S, P, O>, detail::Texel<S>>(Prim::PrimTextureProjOffset); }
template <class S, class P, class O, class B> requires std::is_same_v<B, float> && Sampler::IsTextureProjOffset<S, P, O, B>
constexpr auto PrimTextureProjOffsetB() { return prim<std::tuple<S, P, O, B>, detail::Texel<S>>(Prim::PrimTextureProjOffsetB); }
template <class S, class P, class L, class O> requires Sampler::IsTextureLodOffset<S, P, L, O>
constexpr auto PrimTextureLodOffset() { return prim<std::tuple<S, P, L, O>, detail::Texel<S>>(Prim::PrimTextureLodOffset); }
template <class S, class P, class L> requires Sampler::IsTextureProjLod<S, P, L>
constexpr auto PrimTextureProjLod() { return prim<std::tuple<S, P, L>, detail::Texel<S>>(Prim::PrimTextureProjLod); }
template <class S, class P, class L, class O> requires Sampler::IsTextureProjLodOffset<S, P, L, O>
constexpr auto PrimTextureProjLodOffset() { return prim<std::tuple<S, P, L, O>, detail::Texel<S>>(Prim::PrimTextureProjLodOffset); }
template <class S, class P, class DX, class DY> requires Sampler::IsTextureGrad<S, P, DX, DY>
constexpr auto PrimTextureGrad() { return prim<std::tuple<S, P, DX, DY>, detail::Texel<S>>(Prim::PrimTextureGrad); }
template <class S, class P, class DX, class DY, class O> requires Sampler::IsTextureGradOffset<S, P, DX, DY, O>
constexpr auto PrimTextureGradOffset() { return prim<std::tuple<S, P, DX, DY, O>, detail::Texel<S>>(Prim::PrimTextureGradOffset); }
template <class S, class P, class DX, class DY> requires Sampler::IsTextureProjGrad<S, P, DX, DY>
constexpr auto PrimTextureProjGrad() { return prim<std::tuple<S, P, DX, DY>, detail::Texel<S>>(Prim::PrimTextureProjGrad); }
template <class S, class P, class DX, class DY, class O> requires Sampler::IsTextureProjGradOffset<S, P, DX, DY, O>
constexpr auto PrimTextureProjGradOffset() { return prim<std::tuple<S, P, DX, DY, O>, detail::Texel<S>>(Prim::PrimTextureProjGradOffset); }
// clang-format on

} // namespace Vexlin::Language::PrimFun

namespace Vexlin::Core {
template <> struct EnumInfo<Language::PrimFun::Prim> {
    static constexpr std::string_view typeName = "PrimFun";
    static constexpr std::array<std::string_view, Language::PrimFun::primCount> names{
        VEXLIN_LANGUAGE_PRIM_FUNS(VEXLIN_ENUM_NAME)};
};
} // namespace Vexlin::Core
