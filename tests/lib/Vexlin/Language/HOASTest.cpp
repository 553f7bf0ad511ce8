// Pipeline description nodes: what the constructors build, the types they give, and the
// descriptions they refuse to build.

#include "Vexlin/Language.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace Vexlin::Language;
using namespace Vexlin::Language::HOAS;
using namespace Vexlin::Language::Type;
namespace Core = Vexlin::Core;
namespace U = Vexlin::Language::HOAS::Untyped;
using ReifyType::tix0;
using ReifyType::tix1;
using ReifyType::tix2;
using ReifyType::TupIdx;
using ReifyType::tupleType;

namespace {

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;

// ---------------------------------------------------------------------------------------------
// Types the constructors give and refuse.

static_assert(std::is_same_v<Exp<F, V4F>::ValueType, V4F>);
// Indices count from the last component: in the tuple (float, V2F, V4F), tix0 gives the V4F and
// tix2 the float. untup3 returns its expressions in declaration order instead, so its element 0
// corresponds to tix2.
static_assert(
    std::is_same_v<decltype(Prj(tix0, std::declval<Exp<F, std::tuple<float, V2F, V4F>>>())), Exp<F, V4F>>);
static_assert(
    std::is_same_v<decltype(Prj(tix2, std::declval<Exp<F, std::tuple<float, V2F, V4F>>>())), Exp<F, float>>);
static_assert(std::is_same_v<decltype(untup3(std::declval<Exp<V, std::tuple<float, V2F, V4F>>>())),
                             std::tuple<Exp<V, float>, Exp<V, V2F>, Exp<V, V4F>>>);

// The concepts in this section turn a refused call into a false value that static_assert can test.
// That works only while the refusal is a constraint on the called function's declaration; an error
// inside its body would stop compilation instead of giving false.
template <std::size_t K, class T>
concept CanProject = requires(Exp<F, T> e)
{
    Prj(TupIdx<K>{}, e);
};
// With three components the valid indices are 0 to 2. Index 2 reaches the leading float, and 3
// would lie before it.
static_assert(CanProject<2, std::tuple<float, V2F, V4F>> && !CanProject<3, std::tuple<float, V2F, V4F>>);
// A plain value is not treated as a tuple of one, so even index 0 is refused.
static_assert(!CanProject<0, float>);

// The branches get separate type parameters so that a mismatch reaches Cond itself.
template <class T, class W>
concept CanChoose = requires(Exp<F, bool> c, Exp<F, T> a, Exp<F, W> b)
{
    Cond(c, a, b);
};
// Both branches must already have one type; a float is not widened to a V2F to match the other
// branch.
static_assert(CanChoose<V2F, V2F> && !CanChoose<float, V2F>);

template <class K>
concept CanSlot = requires(K kind)
{
    TextureSlot<F>("t", kind);
};
static_assert(CanSlot<Texture2D<Float<RGBA>, 1>> && CanSlot<TextureBuffer<Int<RG>>>);
// The multisample kind has the same texel format and layer count as the accepted 2D kind, so the
// kind alone causes the refusal.
static_assert(!CanSlot<Texture2DMS<Float<RGBA>, 1>>);

// The size and the final ZT{} are held fixed, which leaves the texture kind and the mip capability
// as the only things that can decide the result.
template <class K, class Cap>
concept CanRender = requires(K kind, MipMap<Cap> mip)
{
    HOAS::Texture<F>(kind, Core::V2<std::uint32_t>{1u, 1u}, mip, ZT{});
};
static_assert(CanRender<Texture2D<Float<RGBA>, 1>, TexMip> && CanRender<TextureRect<Float<RGBA>>, TexNoMip>);
// The same rectangle texture is accepted above with TexNoMip, so it is the pairing with TexMip
// that is refused.
static_assert(!CanRender<TextureRect<Float<RGBA>>, TexMip>);

template <class K>
concept CanSample = requires(Exp<F, K> texture)
{
    HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat, texture);
};
// Shadow texels are accepted in two dimensions and refused in three, in line with the reflection
// rules, which have no sampler type for a 3D shadow texture.
static_assert(CanSample<Texture2D<Shadow, 1>> && !CanSample<Texture3D<Shadow>>);

template <class I>
concept CanFetch = requires(I inputs)
{
    Fetch("slot", Triangles, inputs);
};
// An input may stand alone or in a tuple. The boolean input is refused, matching the reflection
// rule that vertex streams carry no booleans.
static_assert(CanFetch<IV3F> && CanFetch<std::tuple<IV3F, IV2F>> && !CanFetch<IBool>);

template <class... Ks>
concept CanFrameBuffer = requires(HeteroList<Image<1, Ks>...> images)
{
    FrameBuffer(images);
};
static_assert(CanFrameBuffer<Depth, Color<V4F>> && CanFrameBuffer<Color<V4F>, Color<float>>);
// Order matters: Depth followed by a colour is accepted above, while the same two images with the
// colour first are refused. An empty image list is refused too.
static_assert(!CanFrameBuffer<Color<V4F>, Depth> && !CanFrameBuffer<>);

// Fragment functions of a V4F input.
struct WritesColor {
    auto operator()(Exp<F, V4F> c) const { return FragmentOut(hlist(c)); }
};
struct WritesColorAndDepth {
    auto operator()(Exp<F, V4F> c) const { return FragmentOutRastDepth(hlist(c)); }
};
struct WritesFloat {
    auto operator()(Exp<F, V4F>) const { return FragmentOut(hlist(Const<F>(1.0f))); }
};

// The fragment stream always carries V4F, the argument type of the three function objects above,
// so a refusal comes from comparing the function's outputs with the images Ks.
template <class FragmentFn, class... Ks>
concept CanAccumulate = requires(AccumulationContext<Ks...> ctx, FragmentFn fn,
                                 Exp<Obj, FragmentStream<1, V4F>> frags, Exp<Obj, FrameBufferOf<1, Ks...>> fb)
{
    Accumulate(ctx, PassAll, fn, frags, fb);
};
// The fragment function writes the colour images' types, and a depth exactly when there is a
// depth image; stencil images take nothing from it.
static_assert(CanAccumulate<WritesColor, Color<V4F>> &&
              CanAccumulate<WritesColorAndDepth, Depth, Color<V4F>>);
// Adding a stencil image leaves the required function unchanged: it still returns one depth and
// one V4F colour.
static_assert(CanAccumulate<WritesColorAndDepth, Depth, Stencil, Color<V4F>>);
// The depth rule is checked in both directions: a depth written without a depth image is refused,
// and so is a depth image that receives no depth.
static_assert(!CanAccumulate<WritesColorAndDepth, Color<V4F>> &&
              !CanAccumulate<WritesColor, Depth, Color<V4F>>);
// The number of outputs is right here, but a float does not fit an image of V4F.
static_assert(!CanAccumulate<WritesFloat, Color<V4F>>);

// The fragment input is the one vertex output, or the tuple of them (the empty tuple for none).
template <class... Os> struct Outputs {
    // Held as a member so that one function object can return any number of outputs; it is used
    // only through declval, so no list is ever built.
    HeteroList<Interpolated<Exp<V, Os>>...> list;
    auto operator()(Exp<V, V4F> p) const { return VertexOut(p, Const<V>(1.0f), ZT{}, list); }
};
// Names the stream type Transform would return, without evaluating anything. The vertex input
// stays V4F, so only the outputs Os vary the result.
template <class... Os>
using FragmentInputOf = decltype(Transform(std::declval<Outputs<Os...>>(),
                                           std::declval<Exp<Obj, VertexStream<Triangle, V4F>>>()));
// A single output is passed on bare as V2F, not wrapped in a tuple of one, which the reflection
// rules do not admit.
static_assert(std::is_same_v<FragmentInputOf<V2F>, Exp<Obj, PrimitiveStream<Triangle, 1, V, V2F>>>);
static_assert(std::is_same_v<FragmentInputOf<V2F, std::int32_t>,
                             Exp<Obj, PrimitiveStream<Triangle, 1, V, std::tuple<V2F, std::int32_t>>>>);
static_assert(std::is_same_v<FragmentInputOf<>, Exp<Obj, PrimitiveStream<Triangle, 1, V, std::tuple<>>>>);

// ---------------------------------------------------------------------------------------------
// Tuples.

TEST(LanguageTuples, TupleNodeListsItsComponentsFirstFirstWithTheirDescriptors)
{
    const auto a = Uni<F>(IFloat{"a"});
    const auto b = Uni<F>(IV2F{"b"});
    const auto t = tup2(a, b);
    const auto* tup = t.node().getIf<U::Tup>();
    ASSERT_NE(tup, nullptr);
    // Descriptors are compared by address, which works because tupleType returns the same object
    // for a type on each call.
    EXPECT_EQ(tup->type, (&tupleType<std::tuple<float, V2F>>()));
    ASSERT_EQ(tup->components.size(), 2u);
    EXPECT_TRUE(sameNode(tup->components[0].exp, a.node()));
    EXPECT_EQ(tup->components[0].type, &tupleType<float>());
    EXPECT_TRUE(sameNode(tup->components[1].exp, b.node()));
    EXPECT_EQ(tup->components[1].type, &tupleType<V2F>());
    EXPECT_EQ(Core::show(*tup->type), "Tuple [Single Float,Single V2F]");

    // The same list, grown one component at a time.
    const auto grown = Tup(SnocTup(SnocTup(NilTup<F>(), a), b));
    const auto* same = grown.node().getIf<U::Tup>();
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->type, tup->type);
    ASSERT_EQ(same->components.size(), 2u);
    EXPECT_TRUE(sameNode(same->components[1].exp, b.node()));
}

// The indices, component descriptors and tuple nodes of one untup call.
template <class Projections, std::size_t... Is>
void checkProjections(const Projections& ps, const U::Node& tuple, const Core::Ty& tupleTy,
                      std::index_sequence<Is...>)
{
    // For n = 2 the expected indices are 1 then 0; for n = 9 they run from 8 down to 0.
    constexpr std::size_t n = sizeof...(Is);
    const std::vector<const U::Prj*> prjs{std::get<Is>(ps).node().template getIf<U::Prj>()...};
    const std::vector<const Core::Ty*> types{
        &tupleType<typename std::tuple_element_t<Is, Projections>::ValueType>()...};
    for (std::size_t k = 0; k < n; ++k) {
        // A null pointer means the node is not a projection. ASSERT leaves only this helper, so
        // the calling test goes on to its next check.
        ASSERT_NE(prjs[k], nullptr);
        EXPECT_EQ(prjs[k]->index, static_cast<std::int64_t>(n - 1 - k)) << "component " << k;
        EXPECT_EQ(prjs[k]->type, types[k]);
        EXPECT_EQ(prjs[k]->tupleType, &tupleTy);
        EXPECT_TRUE(sameNode(prjs[k]->tuple, tuple));
    }
}

TEST(LanguageTuples, UntupProjectsComponentKOfNWithIndexNMinusK)
{
    const auto f = Uni<G>(IFloat{"f"});
    const auto v = Uni<G>(IV3F{"v"});
    const auto pair = Uni<G>(IFloat{"p"}); // any node serves as a tuple expression of the type below
    const Exp<G, std::tuple<float, V3F>> e2(pair.node());
    checkProjections(untup2(e2), pair.node(), tupleType<std::tuple<float, V3F>>(),
                     std::make_index_sequence<2>{});
    // The types alternate and read the same backwards, so a reversed order would still pass the
    // type check; the index check is what catches it.
    const auto t9 = tup9(f, v, f, v, f, v, f, v, f);
    checkProjections(untup9(t9), t9.node(),
                     tupleType<std::tuple<float, V3F, float, V3F, float, V3F, float, V3F, float>>(),
                     std::make_index_sequence<9>{});
    // Nothing simplifies a projection of a tuple built here.
    const auto [x, y] = untup2(tup2(f, v));
    // The components f and v are at hand inside the tuple, yet the results remain projection nodes
    // rather than becoming f and v themselves.
    EXPECT_EQ(x.node().kind(), U::Kind::Prj);
    EXPECT_EQ(y.node().kind(), U::Kind::Prj);
}

TEST(LanguageTuples, EmptyTupleIsOneSharedNode)
{
    // The two expressions have different stage parameters, F and V, but share one untyped node, so
    // the stage exists only in the C++ type.
    const auto a = tup0<F>();
    const auto b = tup0<V>();
    EXPECT_TRUE(sameNode(a.node(), b.node()));
    const auto* tup = a.node().getIf<U::Tup>();
    ASSERT_NE(tup, nullptr);
    EXPECT_TRUE(tup->components.empty());
    EXPECT_EQ(Core::show(*tup->type), "Tuple []");
}

// ---------------------------------------------------------------------------------------------
// Other nodes.

TEST(LanguageNodes, ConstantsUniformsAndBindingsKeepWhatConversionNeeds)
{
    const auto c = Const<V>(V3F{1.0f, 2.0f, 3.0f});
    const auto* k = c.node().getIf<U::Const>();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(Core::show(*k->type), "Single V3F");
    ASSERT_TRUE(k->value.has_value());
    EXPECT_EQ(Core::show(*k->value), "VV3F (V3 1.0 2.0 3.0)");

    const auto u = Uni<V>(IM44F{"mvp"});
    EXPECT_EQ(u.node().getIf<U::Uni>()->name.bytes, "mvp");
    EXPECT_EQ(Core::show(*u.node().getIf<U::Uni>()->type), "Single M44F");

    // A Let holds the bound node and its body, applied when the Let was made to a reference.
    const auto l = Let(c, [](auto v) { return tup2(v, v); });
    static_assert(std::is_same_v<decltype(l), const Exp<V, std::tuple<V3F, V3F>>>);
    const auto* let = l.node().getIf<U::Let>();
    ASSERT_NE(let, nullptr);
    EXPECT_TRUE(sameNode(let->bound, c.node()));
    EXPECT_EQ(let->reference.kind(), U::Kind::Shr);
    EXPECT_EQ(let->body.kind(), U::Kind::Tup);
    EXPECT_TRUE(sameNode(let->body.getIf<U::Tup>()->components[0].exp, let->reference));
}

// Functions are applied when their node is made: the description keeps the results, not the
// host functions, so a function that captures locals by reference is safe once they are gone.
TEST(LanguageNodes, FunctionsAreAppliedWhenTheirNodeIsMade)
{
    // Counts how often the host functions run, not loop iterations: a value of 3 means one call
    // each for the step, the condition and the final result.
    int calls = 0;
    Exp<F, float> loop = [&] {
        const auto limit = Const<F>(3.0f);
        const auto one = Const<F>(1.0f);
        return Loop(
            [&](auto s) {
                ++calls;
                return s + one;
            },
            [&](auto s) {
                ++calls;
                return s < limit;
            },
            [&](auto s) {
                ++calls;
                return s * limit;
            },
            Const<F>(0.0f));
    }();
    // By now limit and one have gone out of scope, so the checks below can rely only on what the
    // node itself holds.
    EXPECT_EQ(calls, 3);
    const auto* l = loop.node().getIf<U::Loop>();
    ASSERT_NE(l, nullptr);
    const auto* argument = l->step.argument.getIf<U::Tag>();
    ASSERT_NE(argument, nullptr);
    // The argument handed to the step function is a Tag with no level, identified by its text,
    // which is the printed form of the loop state's type.
    EXPECT_FALSE(argument->level.has_value());
    EXPECT_EQ(argument->text, "Single Float");
    EXPECT_EQ(l->step.body.kind(), U::Kind::PrimApp);
}

} // namespace
