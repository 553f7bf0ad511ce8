// Built-in shader functions, operators and overloaded built-ins: the node each builds, the form
// each pair of operand types selects, the uses that do not compile, and the host constants.

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Language.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
namespace U = Vexlin::Language::HOAS::Untyped;

namespace {

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using V3B = Core::V3<bool>;
using V4B = Core::V4<bool>;
using V2I = Core::V2<std::int32_t>;
using V3U = Core::V3<std::uint32_t>;
using M22F = Core::V2<V2F>;
using M23F = Core::V3<V2F>;
using M32F = Core::V2<V3F>;
using M33F = Core::V3<V3F>;
using I32 = std::int32_t;
using U32 = std::uint32_t;
using FTexture2D = ReifyType::Sampler<Tex2D, SingleTex, Regular<float>, RGBA>;

// ---------------------------------------------------------------------------------------------
// Uses that do not compile.

template <class A, class B>
concept CanAdd = requires(Exp<F, A> a, Exp<F, B> b)
{
    // A requires-expression checks only whether its body is valid and never runs it, so a refused
    // operand pair makes the concept false and the build goes on. This holds while the operator is
    // refused in overload resolution; an error raised inside its body would stop the build
    // instead.
    a + b;
};
template <class A, class B>
concept CanMul = requires(Exp<F, A> a, Exp<F, B> b)
{
    // Here a is a parameter of the requires-expression, so this is a product and not a pointer
    // declaration.
    a* b;
};
template <class A, class B>
concept CanDiv = requires(Exp<F, A> a, Exp<F, B> b)
{
    a / b;
};
template <class A, class B>
concept CanShift = requires(Exp<F, A> a, Exp<F, B> b)
{
    a << b;
};
// Only < is tried; the other relational operators are covered by the nodes they build, further
// down.
template <class A, class B>
concept CanCompare = requires(Exp<F, A> a, Exp<F, B> b)
{
    a < b;
};
template <class A, class B>
concept CanMin = requires(Exp<F, A> a, Exp<F, B> b)
{
    min_(a, b);
};
// The edge type comes first, as in the call. Keeping E and X apart lets the assertions try a
// scalar edge and a vector edge separately.
template <class E, class X>
concept CanStep = requires(Exp<F, E> e, Exp<F, X> x)
{
    step_(e, x);
};
// The weight has a type of its own because it may be a scalar, a vector like the blended values,
// or a vector of bools.
template <class A, class B, class W>
concept CanMix = requires(Exp<F, A> a, Exp<F, B> b, Exp<F, W> w)
{
    mix_(a, b, w);
};
template <class A>
concept CanUnpack = requires(Exp<F, A> a)
{
    unpack_(a);
};
// The parameter is a plain host type and not an expression type: idmtx_ is a variable template, so
// naming it with M is enough to test whether M is accepted.
template <class M>
concept HasIdentity = requires
{
    idmtx_<M>;
};
template <class A, class B>
concept CanCross = requires(Exp<F, A> a, Exp<F, B> b)
{
    cross_(a, b);
};
template <class A, class B>
concept CanDot = requires(Exp<F, A> a, Exp<F, B> b)
{
    dot_(a, b);
};
// Probes the number of arguments, not the type: pow_ with a single operand has to be refused even
// for float.
template <class A>
concept CanPowOfOne = requires(Exp<F, A> a)
{
    pow_(a);
};
template <class A>
concept CanSqrt = requires(Exp<F, A> a)
{
    sqrt_(a);
};
template <class A>
concept CanAll = requires(Exp<F, A> a)
{
    all_(a);
};
// Both vectors are fixed to V3F, so the outcome depends on the type of the ratio alone.
template <class R>
concept CanRefract = requires(Exp<F, V3F> v, Exp<F, R> r)
{
    refract_(v, v, r);
};
// The pack stands for what follows the sampler, so one concept probes both the number and the
// types of the further arguments.
template <class... As>
concept CanTexture = requires(Exp<F, FTexture2D> s, Exp<F, As>... as)
{
    texture_(s, as...);
};
template <class... As>
concept CanTextureB = requires(Exp<F, FTexture2D> s, Exp<F, As>... as)
{
    textureB_(s, as...);
};
template <class A>
concept CanAnd = requires(Exp<F, A> a)
{
    and_(a, a);
};
// Both operands are float, so a refusal can only come from the differing stages S1 and S2.
template <class S1, class S2>
concept CanMixStages = requires(Exp<S1, float> a, Exp<S2, float> b)
{
    a + b;
};

// The scalar comes second; shapes and component types must agree.
static_assert(CanMul<V4F, float> && !CanMul<float, V4F>);
// Matching types are not enough: bool and V3B are refused although both sides agree. Int32 and
// float do not convert to each other either.
static_assert(!CanAdd<V2F, V3F> && !CanAdd<bool, bool> && !CanAdd<V3B, V3B> && !CanAdd<I32, float>);
// The operator takes a matrix with an equal matrix or with a scalar. A matrix times a vector has
// to go through mulMV_ or mulVM_, which name the side the vector stands on.
static_assert(!CanMul<M33F, V3F> && CanMul<M33F, M33F> && CanMul<M33F, float>);
static_assert(CanDiv<float, float> && CanDiv<V3F, float> && !CanDiv<M22F, M22F> && !CanDiv<float, V3F>);
// The shift count is unsigned even when the shifted value is signed: Int32 by Word32 is accepted,
// V3U by Int32 is not. A vector may be shifted by one count or by a vector of counts.
static_assert(CanShift<I32, U32> && CanShift<V3U, U32> && CanShift<V3U, V3U> && !CanShift<V3U, I32>);
static_assert(!CanShift<float, U32>);
// A scalar is not spread over a vector in comparisons, unlike in the arithmetic operators that
// take a scalar second.
static_assert(CanCompare<I32, I32> && !CanCompare<bool, bool> && !CanCompare<float, V2F>);
static_assert(!CanMixStages<F, V>);
// Overloaded built-ins.
static_assert(!CanMin<bool, bool> && !CanMin<M22F, M22F> && !CanMin<float, V4F> && CanMin<V4F, float>);
// step_ turns the usual order round: a scalar edge goes first and may meet a vector, as in
// step_(f, v2) below, while a vector edge with a scalar value is refused.
static_assert(!CanStep<V3F, V4F> && CanStep<float, float> && !CanStep<V3F, float>);
// The blended values must share one type. An Int32 weight is refused, but a V3B weight picks per
// component and gets its own primitive, PrimMixB, below.
static_assert(!CanMix<V3F, V4F, float> && !CanMix<V3F, V3F, I32> && CanMix<V3F, V3F, V3B>);
static_assert(!CanUnpack<float> && CanUnpack<V3F> && CanUnpack<V2I>);
// An identity needs as many inner vectors as each has components. M23F is V3<V2F>, three vectors
// of two, so it has none, and a plain V3F is no matrix.
static_assert(HasIdentity<M33F> && !HasIdentity<M23F> && !HasIdentity<V3F>);
// Built-ins of fixed or related types.
static_assert(CanCross<V3F, V3F> && !CanCross<V4F, V4F>);
static_assert(!CanDot<V3F, V4F> && !CanPowOfOne<float>);
// The reductions need a vector: all_ takes V4B but refuses a lone bool.
static_assert(!CanSqrt<I32> && CanSqrt<V2F> && !CanAll<bool> && CanAll<V4B>);
static_assert(CanRefract<float> && !CanRefract<V3F>); // the ratio is a Float
// A 2D texture is read at a V2F. The extra float of a bias is not an optional argument of
// texture_; it selects another function, textureB_, which in turn insists on it.
static_assert(CanTexture<V2F> && !CanTexture<V3F> && !CanTexture<V2F, float>);
static_assert(CanTextureB<V2F, float> && !CanTextureB<V2F> && !CanTextureB<V2F, I32>);
// and_ is the logical form for bools; integers use the operator &, which builds PrimBAnd.
static_assert(CanAnd<bool> && !CanAnd<I32>);

// ---------------------------------------------------------------------------------------------
// The node each built-in and operator builds.

// One expected application: the primitive, the operands (the argument itself when there is one,
// else the components of the argument tuple), and the result's node type.
struct Built {
    // Put into the trace of each failed check, since the rows of a table all fail on the same
    // lines of expectBuilt.
    std::string label;
    U::Node node;
    std::string prim;
    // Order counts: position k here is compared with component k of the argument tuple.
    std::vector<U::Node> operands;
    // The type as text, worked out from the static C++ type of the expression and compared with
    // the type stored in the node.
    std::string result;
};

// Fills a Built from the expression under test and the operands expected in it. The result is
// taken from T, so a row checks that the node agrees with the C++ type, not that this type is the
// right one; ResultTypesFollowThePrimitive compares some of those types with written text.
// Operands may differ in type but must share the stage S.
template <class S, class T, class... As>
Built built(std::string label, const Exp<S, T>& e, std::string prim, const Exp<S, As>&... operands)
{
    // The values follow the field order of Built. label, prim and result are all strings, so
    // exchanging two of them would still compile.
    return {std::move(label), e.node(), std::move(prim), {operands.node()...}, Core::show(tupleType<T>())};
}

// Checks the primitive, the result type and then the operands. A failed ASSERT leaves only this
// function, so the loop that called it goes on with the next row.
void expectBuilt(const Built& b)
{
    SCOPED_TRACE(b.label);
    const auto* app = b.node.getIf<U::PrimApp>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Core::show(app->prim), b.prim);
    EXPECT_EQ(Core::show(*app->type), b.result);
    // A single operand is the argument itself, with no tuple of one around it, so this case has to
    // return before the tuple check below, which would fail on it.
    if (b.operands.size() == 1) {
        EXPECT_TRUE(sameNode(app->argument, b.operands[0]));
        return;
    }
    const auto* tup = app->argument.getIf<U::Tup>();
    ASSERT_NE(tup, nullptr);
    EXPECT_EQ(tup->type, app->argumentType); // the argument tuple describes itself
    // Must stop on a mismatch, because the loop below indexes components by the number of expected
    // operands.
    ASSERT_EQ(tup->components.size(), b.operands.size());
    for (std::size_t k = 0; k < b.operands.size(); ++k) {
        EXPECT_TRUE(sameNode(tup->components[k].exp, b.operands[k])) << "operand " << k;
    }
}

// One uniform for each operand, under its own name, so two operands of one type, such as f and g,
// are different nodes and an exchanged pair is noticed. The tests take the members apart by
// position: a new member must be added to each of their binding lists, and swapping two members of
// one type would silently swap their names there.
struct Operands {
    Exp<F, float> f = Uni<F>(IFloat{"f"});
    Exp<F, float> g = Uni<F>(IFloat{"g"});
    Exp<F, bool> b = Uni<F>(IBool{"b"});
    Exp<F, bool> c = Uni<F>(IBool{"c"});
    Exp<F, I32> i = Uni<F>(IInt{"i"});
    Exp<F, I32> j = Uni<F>(IInt{"j"});
    Exp<F, U32> u = Uni<F>(IWord{"u"});
    Exp<F, V2F> v2 = Uni<F>(IV2F{"v2"});
    Exp<F, V2F> w2 = Uni<F>(IV2F{"w2"});
    Exp<F, V3F> v3 = Uni<F>(IV3F{"v3"});
    Exp<F, V3F> w3 = Uni<F>(IV3F{"w3"});
    Exp<F, V3F> x3 = Uni<F>(IV3F{"x3"});
    Exp<F, V4F> v4 = Uni<F>(IV4F{"v4"});
    Exp<F, V4F> w4 = Uni<F>(IV4F{"w4"});
    Exp<F, V3B> bv3 = Uni<F>(IV3B{"bv3"});
    Exp<F, V4B> bv4 = Uni<F>(IV4B{"bv4"});
    Exp<F, V2I> iv2 = Uni<F>(IV2I{"iv2"});
    Exp<F, V3U> uv3 = Uni<F>(IV3U{"uv3"});
    Exp<F, M22F> m22 = Uni<F>(IM22F{"m22"});
    // M23F is V3<V2F> and M32F is V2<V3F>, so the two are each other's transpose and their product
    // in this order is an M33F.
    Exp<F, M23F> m23 = Uni<F>(IM23F{"m23"});
    Exp<F, M32F> m32 = Uni<F>(IM32F{"m32"});
    Exp<F, M33F> m33 = Uni<F>(IM33F{"m33"});
    Exp<F, M33F> n33 = Uni<F>(IM33F{"n33"});
    // The sampler is built from a named texture slot and not from a uniform. Its texture
    // description has to yield exactly FTexture2D: 2D, single, float, RGBA.
    Exp<F, FTexture2D> s = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                                         TextureSlot<F>("t", Texture2D{Float{RGBA{}}, n1}));
};

TEST(LanguageBuiltins, UnaryBuiltinsApplyTheirPrimitiveToTheArgumentItself)
{
    const Operands o;
    // A structured binding needs a name for each member, so the full list stands here even where
    // only some are used. The names refer into o.
    const auto& [f, g, b, c, i, j, u, v2, w2, v3, w3, x3, v4, w4, bv3, bv4, iv2, uv3, m22, m23, m32, m33, n33,
                 s] = o;
    // Each row gives the operand twice: in the call, and after the primitive's name as the node
    // expected to be its argument.
    const std::vector<Built> cases{
        // One argument, result of its type.
        built("abs", abs_(i), "PrimAbs", i),
        built("acos", acos_(f), "PrimACos", f),
        built("acosh", acosh_(v2), "PrimACosH", v2),
        built("asin", asin_(f), "PrimASin", f),
        built("asinh", asinh_(f), "PrimASinH", f),
        built("atan", atan_(f), "PrimATan", f),
        built("atanh", atanh_(f), "PrimATanH", f),
        built("ceil", ceil_(v3), "PrimCeil", v3),
        built("complement", complement_(uv3), "PrimBNot", uv3),
        built("cos", cos_(f), "PrimCos", f),
        built("cosh", cosh_(f), "PrimCosH", f),
        built("dFdx", dFdx_(v2), "PrimDFdx", v2),
        built("dFdy", dFdy_(f), "PrimDFdy", f),
        built("degrees", degrees_(f), "PrimDegrees", f),
        built("exp", exp_(f), "PrimExp", f),
        built("exp2", exp2_(f), "PrimExp2", f),
        built("floor", floor_(v4), "PrimFloor", v4),
        built("fract", fract_(f), "PrimFract", f),
        built("fwidth", fwidth_(f), "PrimFWidth", f),
        built("inverse", inverse_(m33), "PrimInverse", m33),
        built("invsqrt", invsqrt_(f), "PrimInvSqrt", f),
        built("log", log_(f), "PrimLog", f),
        built("log2", log2_(f), "PrimLog2", f),
        built("neg", neg_(m22), "PrimNeg", m22),
        built("normalize", normalize_(v3), "PrimNormalize", v3),
        built("not", not_(bv3), "PrimNot", bv3),
        built("radians", radians_(f), "PrimRadians", f),
        built("round", round_(f), "PrimRound", f),
        built("roundEven", roundEven_(f), "PrimRoundEven", f),
        built("sign", sign_(f), "PrimSign", f),
        built("sin", sin_(f), "PrimSin", f),
        built("sinh", sinh_(f), "PrimSinH", f),
        built("sqrt", sqrt_(f), "PrimSqrt", f),
        built("tan", tan_(f), "PrimTan", f),
        built("tanh", tanh_(f), "PrimTanH", f),
        built("trunc", trunc_(f), "PrimTrunc", f),
        // One argument, another result type.
        built("all", all_(bv4), "PrimAll", bv4),
        built("any", any_(bv3), "PrimAny", bv3),
        built("determinant", determinant_(m22), "PrimDeterminant", m22),
        built("length", length_(v3), "PrimLength", v3),
        built("noise1", noise1_(v3), "PrimNoise1", v3),
        built("noise2", noise2_(f), "PrimNoise2", f),
        built("noise3", noise3_(f), "PrimNoise3", f),
        built("noise4", noise4_(v2), "PrimNoise4", v2),
        built("floatBitsToInt", floatBitsToInt_(v3), "PrimFloatBitsToInt", v3),
        built("floatBitsToUint", floatBitsToUint_(f), "PrimFloatBitsToUInt", f),
        built("intBitsToFloat", intBitsToFloat_(iv2), "PrimIntBitsToFloat", iv2),
        built("uintBitsToFloat", uintBitsToFloat_(u), "PrimUIntBitsToFloat", u),
        built("isinf", isinf_(v3), "PrimIsInf", v3),
        built("isnan", isnan_(f), "PrimIsNan", f),
        built("transpose", transpose_(m23), "PrimTranspose", m23),
        built("modf", modf_(v2), "PrimModF", v2),
    };
    // Inside the loop b is the row and hides the bool operand of the same name.
    for (const Built& b : cases) {
        expectBuilt(b);
    }
}

TEST(LanguageBuiltins, BuiltinsOfSeveralArgumentsApplyToTheTupleInArgumentOrder)
{
    const Operands o;
    const auto& [f, g, b, c, i, j, u, v2, w2, v3, w3, x3, v4, w4, bv3, bv4, iv2, uv3, m22, m23, m32, m33, n33,
                 s] = o;
    // Some rows, such as pow with g before f and cross with w3 before v3, reverse the order in
    // Operands, so the tuple must follow the call. The matrix rows need fitting shapes: m23 holds
    // three V2F, so mulMV_ takes a V2F on its right and gives a V3F, while mulVM_ takes a V3F on
    // its left and gives a V2F.
    const std::vector<Built> cases{
        // Several arguments, in order.
        built("atan2", atan2_(f, g), "PrimATan2", f, g),
        built("pow", pow_(g, f), "PrimPow", g, f),
        built("reflect", reflect_(v3, w3), "PrimReflect", v3, w3),
        built("dot", dot_(v3, w3), "PrimDot", v3, w3),
        built("distance", distance_(v2, w2), "PrimDistance", v2, w2),
        built("cross", cross_(w3, v3), "PrimCross", w3, v3),
        built("outerProduct", outerProduct_(v3, v2), "PrimOuterProduct", v3, v2),
        built("mulMM", mulMM_(m23, m32), "PrimMulMatMat", m23, m32),
        built("mulVM", mulVM_(v3, m23), "PrimMulVecMat", v3, m23),
        built("mulMV", mulMV_(m23, v2), "PrimMulMatVec", m23, v2),
        built("and", and_(b, c), "PrimAnd", b, c),
        built("or", or_(c, b), "PrimOr", c, b),
        built("xor", xor_(b, c), "PrimXor", b, c),
        built("faceforward", faceforward_(v3, w3, x3), "PrimFaceForward", v3, w3, x3),
        built("refract", refract_(v3, w3, f), "PrimRefract", v3, w3, f),
    };
    for (const Built& b : cases) {
        expectBuilt(b);
    }
}

TEST(LanguageBuiltins, LookupsApplyToTheSamplerAndTheirArgumentsInOrder)
{
    const Operands o;
    const auto& [f, g, b, c, i, j, u, v2, w2, v3, w3, x3, v4, w4, bv3, bv4, iv2, uv3, m22, m23, m32, m33, n33,
                 s] = o;
    // The place of the extra float differs by function: a bias comes last, after the offset, as in
    // textureOffsetB_(s, v2, iv2, f), but a level comes before it, as in textureLodOffset_(s, v2,
    // f, iv2). The projective forms take one more coordinate component, V3F for this 2D texture,
    // and the texel fetches take integer coordinates and an integer level.
    const std::vector<Built> cases{
        // Texture lookups: the sampler, then the further arguments.
        built("textureSize", textureSize_(s, i), "PrimTextureSize", s, i),
        built("texture", texture_(s, v2), "PrimTexture", s, v2),
        built("textureProj", textureProj_(s, v3), "PrimTextureProj", s, v3),
        built("textureB", textureB_(s, v2, f), "PrimTextureB", s, v2, f),
        built("textureProjB", textureProjB_(s, v3, f), "PrimTextureProjB", s, v3, f),
        built("textureLod", textureLod_(s, v2, f), "PrimTextureLod", s, v2, f),
        built("textureProjLod", textureProjLod_(s, v3, f), "PrimTextureProjLod", s, v3, f),
        built("textureOffset", textureOffset_(s, v2, iv2), "PrimTextureOffset", s, v2, iv2),
        built("textureProjOffset", textureProjOffset_(s, v3, iv2), "PrimTextureProjOffset", s, v3, iv2),
        built("texelFetch", texelFetch_(s, iv2, i), "PrimTexelFetch", s, iv2, i),
        built("textureOffsetB", textureOffsetB_(s, v2, iv2, f), "PrimTextureOffsetB", s, v2, iv2, f),
        built("textureProjOffsetB", textureProjOffsetB_(s, v3, iv2, f), "PrimTextureProjOffsetB", s, v3, iv2,
              f),
        built("textureLodOffset", textureLodOffset_(s, v2, f, iv2), "PrimTextureLodOffset", s, v2, f, iv2),
        built("textureProjLodOffset", textureProjLodOffset_(s, v3, f, iv2), "PrimTextureProjLodOffset", s, v3,
              f, iv2),
        built("texelFetchOffset", texelFetchOffset_(s, iv2, i, iv2), "PrimTexelFetchOffset", s, iv2, i, iv2),
        built("textureGrad", textureGrad_(s, v2, w2, v2), "PrimTextureGrad", s, v2, w2, v2),
        built("textureProjGrad", textureProjGrad_(s, v3, v2, w2), "PrimTextureProjGrad", s, v3, v2, w2),
        built("textureGradOffset", textureGradOffset_(s, v2, w2, v2, iv2), "PrimTextureGradOffset", s, v2, w2,
              v2, iv2),
        built("textureProjGradOffset", textureProjGradOffset_(s, v3, v2, w2, iv2),
              "PrimTextureProjGradOffset", s, v3, v2, w2, iv2),
    };
    for (const Built& b : cases) {
        expectBuilt(b);
    }
}

TEST(LanguageBuiltins, OperatorsSelectTheFormOfTheirOperandTypes)
{
    const Operands o;
    const auto& [f, g, b, c, i, j, u, v2, w2, v3, w3, x3, v4, w4, bv3, bv4, iv2, uv3, m22, m23, m32, m33, n33,
                 s] = o;
    // The S forms are not simply the ones with a scalar on the right. Two scalars add through
    // PrimAddS and shift through PrimBShiftLS, but divide through PrimDiv, take the remainder
    // through PrimMod and combine bits through PrimBAnd. The product of two M33F is PrimMul here,
    // whereas mulMM_ builds PrimMulMatMat.
    const std::vector<Built> cases{
        // Operators.
        built("Float + Float", f + g, "PrimAddS", f, g),
        built("Int32 + Int32", i + j, "PrimAddS", i, j),
        built("V4F + V4F", v4 + w4, "PrimAdd", v4, w4),
        built("V3F - V3F", v3 - w3, "PrimSub", v3, w3),
        built("V3F - Float", v3 - f, "PrimSubS", v3, f),
        built("V4F * Float", v4 * f, "PrimMulS", v4, f),
        built("V3F * V3F", v3 * w3, "PrimMul", v3, w3),
        built("M33F * M33F", m33 * n33, "PrimMul", m33, n33),
        built("M33F * Float", m33 * f, "PrimMulS", m33, f),
        built("Float / Float", f / g, "PrimDiv", f, g),
        built("Float % Float", f % g, "PrimMod", f, g),
        built("V3F / Float", v3 / f, "PrimDivS", v3, f),
        built("V3F % Float", v3 % g, "PrimModS", v3, g),
        built("Int32 & Int32", i & j, "PrimBAnd", i, j),
        built("V3U | Word32", uv3 | u, "PrimBOrS", uv3, u),
        built("Int32 ^ Int32", i ^ j, "PrimBXor", i, j),
        built("Int32 << Word32", i << u, "PrimBShiftLS", i, u),
        built("V3U << Word32", uv3 << u, "PrimBShiftLS", uv3, u),
        built("V3U >> V3U", uv3 >> uv3, "PrimBShiftR", uv3, uv3),
        built("Float < Float", f < g, "PrimLessThan", f, g),
        built("Float <= Float", f <= g, "PrimLessThanEqual", f, g),
        built("Int32 > Int32", i > j, "PrimGreaterThan", i, j),
        built("V3F >= V3F", v3 >= w3, "PrimGreaterThanEqual", v3, w3),
        built("eq", eq_(v3, w3), "PrimEqual", v3, w3),
        built("neq", neq_(f, g), "PrimNotEqual", f, g),
        built("eqv", eqv_(v3, w3), "PrimEqualV", v3, w3),
        built("neqv", neqv_(bv3, bv3), "PrimNotEqualV", bv3, bv3),
    };
    for (const Built& b : cases) {
        expectBuilt(b);
    }
}

TEST(LanguageBuiltins, OverloadedBuiltinsSelectTheFormOfTheirArgumentTypes)
{
    const Operands o;
    const auto& [f, g, b, c, i, j, u, v2, w2, v3, w3, x3, v4, w4, bv3, bv4, iv2, uv3, m22, m23, m32, m33, n33,
                 s] = o;
    // With scalars throughout, min, clamp and mix choose the plain form but step chooses
    // PrimStepS, so the scalar case has to be checked for each function. In clamp_(f, g, f) the
    // same node is expected at positions 0 and 2.
    const std::vector<Built> cases{
        // Overloaded built-ins.
        built("min Float", min_(f, g), "PrimMin", f, g),
        built("min V4F Float", min_(v4, f), "PrimMinS", v4, f),
        built("max V4F", max_(v4, w4), "PrimMax", v4, w4),
        built("max V3F Float", max_(v3, g), "PrimMaxS", v3, g),
        built("clamp Float", clamp_(f, g, f), "PrimClamp", f, g, f),
        built("clamp V4F Float Float", clamp_(v4, f, g), "PrimClampS", v4, f, g),
        built("mix V4F Float", mix_(v4, w4, f), "PrimMixS", v4, w4, f),
        built("mix V3F V3F", mix_(v3, w3, x3), "PrimMix", v3, w3, x3),
        built("mix V3F V3B", mix_(v3, w3, bv3), "PrimMixB", v3, w3, bv3),
        built("mix Float", mix_(f, g, f), "PrimMix", f, g, f),
        built("step Float", step_(f, g), "PrimStepS", f, g),
        built("step V3F", step_(v3, w3), "PrimStep", v3, w3),
        built("step Float V2F", step_(f, v2), "PrimStepS", f, v2),
        built("smoothstep Float V2F", smoothstep_(f, g, v2), "PrimSmoothStepS", f, g, v2),
        built("smoothstep V4F", smoothstep_(v4, w4, v4), "PrimSmoothStep", v4, w4, v4),
    };
    for (const Built& b : cases) {
        expectBuilt(b);
    }
}

TEST(LanguageBuiltins, ResultTypesFollowThePrimitive)
{
    const Operands o;
    // Reads the type from the C++ type of the expression alone; the node is not looked at.
    const auto type = [](const auto& e) {
        // decltype(e) is a reference to const, through which ValueType cannot be named, so it is
        // decayed first.
        return Core::show(tupleType<typename std::decay_t<decltype(e)>::ValueType>());
    };
    // The expected texts are written out by hand, which ties down the static types that built
    // takes for granted. For example, outerProduct_ of a V3F and a V2F is three V2F, an M23F;
    // packing two V3F gives an M32F; and modf_ returns a pair from one argument.
    const std::vector<std::pair<std::string, std::string>> cases{
        {type(all_(o.bv4)), "Single Bool"},
        {type(any_(o.bv3)), "Single Bool"},
        {type(length_(o.v3)), "Single Float"},
        {type(noise3_(o.f)), "Single V3F"},
        {type(floatBitsToInt_(o.v3)), "Single V3I"},
        {type(floatBitsToUint_(o.f)), "Single Word"},
        {type(isnan_(o.v3)), "Single V3B"},
        {type(transpose_(o.m23)), "Single M32F"},
        {type(modf_(o.v2)), "Tuple [Single V2F,Single V2F]"},
        {type(outerProduct_(o.v3, o.v2)), "Single M23F"},
        {type(mulMM_(o.m23, o.m32)), "Single M33F"},
        {type(mulVM_(o.v3, o.m23)), "Single V2F"},
        {type(mulMV_(o.m23, o.v2)), "Single V3F"},
        {type(textureSize_(o.s, o.i)), "Single V2I"},
        {type(o.i > o.j), "Single Bool"},
        {type(o.v3 > o.w3), "Single V3B"},
        {type(eqv_(o.v3, o.w3)), "Single V3B"},
        {type(pack_(Core::V2<Exp<F, V3F>>{o.v3, o.w3})), "Single M32F"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
    // The operand tuple carries the argument types in order.
    const auto clamped = clamp_(o.v4, o.f, o.g);
    // clamped is a named local so that the expression outlives the pointer taken into it.
    const auto* app = clamped.node().getIf<U::PrimApp>();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Core::show(*app->argumentType), "Tuple [Single V4F,Single Float,Single Float]");
}

TEST(LanguageBuiltins, InputVariablesAreSharedPrimVarNodes)
{
    // first and again come from two calls for one stage, otherStage from a call for another.
    // Untyped nodes let variables of different types and stages share one table.
    struct Case {
        U::Node first, again, otherStage;
        std::string name, type;
    };
    // The two primitive ID variables are both Int but carry different names, so they must not be
    // merged into one.
    const std::vector<Case> cases{
        {pointCoord_<F>().node(), pointCoord_<F>().node(), pointCoord_<V>().node(), "gl_PointCoord",
         "Single V2F"},
        {frontFacing_<F>().node(), frontFacing_<F>().node(), frontFacing_<G>().node(), "gl_FrontFacing",
         "Single Bool"},
        {fragCoord_<F>().node(), fragCoord_<F>().node(), fragCoord_<V>().node(), "gl_FragCoord",
         "Single V4F"},
        {primitiveIDIn_<G>().node(), primitiveIDIn_<G>().node(), primitiveIDIn_<F>().node(),
         "gl_PrimitiveIDIn", "Single Int"},
        {instanceID_<V>().node(), instanceID_<V>().node(), instanceID_<F>().node(), "gl_InstanceID",
         "Single Int"},
        {vertexID_<V>().node(), vertexID_<V>().node(), vertexID_<G>().node(), "gl_VertexID", "Single Int"},
        {primitiveID_<F>().node(), primitiveID_<F>().node(), primitiveID_<G>().node(), "gl_PrimitiveID",
         "Single Int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* var = c.first.getIf<U::PrimVar>();
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->name.bytes, c.name);
        EXPECT_EQ(Core::show(*var->type), c.type);
        EXPECT_TRUE(sameNode(c.first, c.again));
        // The stage belongs to the C++ type of the expression and not to the node, so asking for
        // the variable in another stage has to give the same node.
        EXPECT_TRUE(sameNode(c.first, c.otherStage));
    }
}

TEST(LanguageBuiltins, UnpackProjectsOneNodeAndPackBuildsOneVector)
{
    const Operands o;
    const Core::V3<Exp<F, float>> parts = unpack_(o.v3);
    const std::vector<const U::Prj*> prjs{parts.x.node().getIf<U::Prj>(), parts.y.node().getIf<U::Prj>(),
                                          parts.z.node().getIf<U::Prj>()};
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_NE(prjs[k], nullptr);
        // Projections count from the last component: x has index 2, y has 1 and z has 0.
        EXPECT_EQ(prjs[k]->index, static_cast<std::int64_t>(2 - k));
        // The three components must project from one shared application, so that the vector is
        // taken apart once and not once per component.
        EXPECT_TRUE(sameNode(prjs[k]->tuple, prjs[0]->tuple));
    }
    // The tuple under the projections is an untyped node. Wrapping it as an expression of three
    // floats gives built the type from which it derives the expected result.
    expectBuilt(
        built("unpack", Exp<F, std::tuple<float, float, float>>(prjs[0]->tuple), "PrimV3ToTup", o.v3));

    // Packing does not recognise that x and y came from one vector: its operands are the two
    // projection nodes, in order.
    const auto packed = pack_(Core::V2<Exp<F, float>>{parts.x, parts.y});
    expectBuilt(built("pack", packed, "PrimTupToV2", parts.x, parts.y));
    EXPECT_EQ(Core::show(tupleType<decltype(packed)::ValueType>()), "Single V2F");
}

TEST(LanguageBuiltins, XorAndModfConvertLikeAnyApplication)
{
    const Operands o;
    // Both parts are projections of the same modf_ application, with whole as the first of the
    // pair.
    const auto [whole, fraction] = untup2(modf_(o.f));
    const auto e = tup3(xor_(o.b, o.c), whole, fraction);
    EXPECT_EQ(TestSupport::graphLines(e.node()), (std::vector<std::string>{"Uni \"b\"", "Uni \"c\"", "Tup [0,1]", "PrimApp PrimXor 2",
                                               "Uni \"f\"", "PrimApp PrimModF 4", "Prj 1 5", "Prj 0 5",
                                               "Tup [3,6,7]"}));
}

// ---------------------------------------------------------------------------------------------
// Host constants.

TEST(LanguageConstants, ZeroOneAndIdentityNestThroughVectors)
{
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(zero_<M22F>, (M22F{{0.0f, 0.0f}, {0.0f, 0.0f}}));
    EXPECT_EQ(one_<M22F>, (M22F{{1.0f, 1.0f}, {1.0f, 1.0f}})); // all ones, not the identity
    EXPECT_EQ(one_<V4B>, (V4B{true, true, true, true}));
    EXPECT_EQ(zero_<V4B>, (V4B{false, false, false, false}));
    EXPECT_EQ(one_<V2I>, (V2I{1, 1}));
    EXPECT_EQ(zero_<U32>, 0u);
    EXPECT_EQ(one_<float>, 1.0f);
    EXPECT_EQ(idmtx_<M33F>, (M33F{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}));
    const auto id4 = idmtx_<Core::V4<V4F>>;
    // z is the third inner vector, so its single one stands in the third place.
    EXPECT_EQ(id4.z, (V4F{0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(idmtx_<M22F>, (M22F{{1.0f, 0.0f}, {0.0f, 1.0f}}));
}

} // namespace
