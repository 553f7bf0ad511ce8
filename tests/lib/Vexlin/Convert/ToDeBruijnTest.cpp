// Conversion of pipeline descriptions into the expression graph: node order, De Bruijn levels,
// sharing, projections, primitives, failures and deep descriptions.

#include "ConvertTestSupport.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace ConvertTest;
using namespace Vexlin::Language;
using namespace Vexlin::Language::HOAS;
using namespace Vexlin::Language::Type;
using ReifyType::tix0;
using ReifyType::tix1;
using ReifyType::tix2;
namespace P = Vexlin::Language::PrimFun;
using FTexture2D =
    ReifyType::Sampler<ReifyType::Tex2D, ReifyType::SingleTex, ReifyType::Regular<float>, ReifyType::RGBA>;

namespace {

// x + y on Floats, as the arithmetic operator builds it.
template <class S> Exp<S, float> add(const Exp<S, float>& x, const Exp<S, float>& y)
{
    return PrimApp(P::PrimAddS<float>(), tup2(x, y));
}

// Applies the primitive to the Float itself, with no tuple between, so a call adds at most one
// node beyond its argument. The ids expected in the tests below rely on this.
template <class S> Exp<S, float> sine(const Exp<S, float>& x)
{
    return PrimApp(P::PrimSin<float>(), x);
}

// Runs the builder on an empty store and returns the text it stops with. The caller makes the
// builder before the guarded call begins, so the text returned comes from running the builder and
// not from making it.
std::string failureOf(const Core::N& builder)
{
    Core::DAG dag = Core::emptyDAG();
    return TestSupport::fatalMessage([&] { builder.unN(dag); });
}

// ---------------------------------------------------------------------------------------------
// Node order and levels of whole pipelines.

TEST(ConvertPipeline, ScreenPassComesOutNodeByNodeInDepthFirstOrder)
{
    // Operands are stored before the node that uses them. Accumulate takes its context, filter,
    // fragment function, fragments and frame buffer in that order, hence `0 1 5 13 14`. The vertex
    // function is reached through Rasterize and Transform, so its nodes 6 to 10 come after the
    // fragment function's Lam 5.
    const Converted c = convert(screenPass([](auto col) { return FragmentOut(hlist(col)); }));
    const std::vector<std::string> expected{
        "0: AccumulationContext Nothing [ColorOp NoBlending (VV4B (V4 True True True True))]",
        "1: PassAll",
        "2: Var 0 \"Single V4F\"",
        "3: FragmentOut [2]",
        "4: Body 3",
        "5: Lam 4",
        "6: Const (VFloat 1.0)",
        "7: Smooth 2",
        "8: VertexOut 2 6 [] [7]",
        "9: Body 8",
        "10: Lam 9",
        "11: Fetch \"quad\" Triangles [(\"position\",V4F)]",
        "12: Transform 10 11",
        "13: Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex) 12",
        "14: FrameBuffer [ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))]",
        "15: Accumulate 0 1 5 13 14",
        "16: PrjFrameBuffer \"\" 0 15",
        "17: ScreenOut 16",
    };
    EXPECT_EQ(c.nodes(), expected);
    EXPECT_EQ(c.root, 17);
    // The fragment and the vertex argument are one node, requested once by the fragment function
    // and twice by the vertex function.
    EXPECT_EQ(c.count(2), 3);
    EXPECT_EQ(c.type(2), "Single V4F");
    EXPECT_EQ(c.type(5), "Single V4F");
    EXPECT_EQ(c.type(10), "Single V4F");
    EXPECT_EQ(c.type(6), "Single Float");
    // The output node has no value type; its entry reads Unknown followed by the node's name.
    EXPECT_EQ(c.type(17), "Unknown \"ScreenOut\"");
}

// The Float Var can come only from the fragment function here: the vertex function of floatPass
// binds a V4F, which is a different node even at the same level. The counts are therefore the uses
// in the fragment function alone.
TEST(ConvertPipeline, FragmentArgumentIsOneVarNodeRequestedOncePerUse)
{
    const std::string var = "Var 0 \"Single Float\"";
    {
        const Converted c = convert(ScreenOut(
            PrjFrameBuffer("", tix0, floatPass([](auto x) { return FragmentOut(hlist(add(x, x))); }))));
        ASSERT_NE(c.find(var), -1);
        EXPECT_EQ(c.count(c.find(var)), 2);
    }
    {
        const Converted c = convert(
            ScreenOut(PrjFrameBuffer("", tix0, floatPass([](auto x) { return FragmentOut(hlist(x)); }))));
        ASSERT_NE(c.find(var), -1);
        EXPECT_EQ(c.count(c.find(var)), 1);
    }
    {
        // Ignored: no Var node at all; the function is Lam (Body (the constant)).
        const Converted c = convert(ScreenOut(
            PrjFrameBuffer("", tix0, floatPass([](auto) { return FragmentOut(hlist(Const<F>(2.0f))); }))));
        EXPECT_EQ(c.find(var), -1);
        const std::int64_t k = c.find("Const (VFloat 2.0)");
        ASSERT_NE(k, -1);
        // FragmentOut, Body and Lam are new to the store at this point and each takes the next id,
        // so they follow the constant without a gap. The vertex function's constants, 1.0 and 0.5,
        // are different nodes.
        EXPECT_EQ(c.node(k + 1), "FragmentOut [" + std::to_string(k) + "]");
        EXPECT_EQ(c.node(k + 2), "Body " + std::to_string(k + 1));
        EXPECT_EQ(c.node(k + 3), "Lam " + std::to_string(k + 2));
    }
}

// Levels count from the outermost function inwards. The fragment argument `x` is Var 0 and stays
// so inside the loop's functions, while the state `s` is Var 1 in all three, since they are
// siblings one level deeper and not nested in each other.
TEST(ConvertPipeline, LoopFunctionsBindTheNextLevelAndOuterArgumentsKeepTheirs)
{
    const auto pass = floatPass([](auto x) {
        auto r = Loop([x](auto s) { return add(s, x); },
                      [x](auto s) { return PrimApp(P::PrimLessThan<float>(), tup2(s, x)); },
                      [](auto s) { return sine(s); }, x);
        return FragmentOut(hlist(r));
    });
    const Converted c = convert(ScreenOut(PrjFrameBuffer("", tix0, pass)));
    const std::int64_t inner = c.find("Var 1 \"Single Float\"");
    const std::int64_t outer = c.find("Var 0 \"Single Float\"");
    ASSERT_NE(inner, -1);
    ASSERT_NE(outer, -1);
    EXPECT_EQ(c.count(inner), 3); // the state, once in each of the three functions
    EXPECT_EQ(c.count(outer), 3); // the fragment argument: step, condition, initial state
    std::int64_t loop = -1;
    for (std::int64_t id = 0; id < c.size(); ++id) {
        if (c.node(id).rfind("Loop ", 0) == 0) {
            loop = id;
        }
    }
    ASSERT_NE(loop, -1);
    EXPECT_EQ(c.type(loop), "Single Float");
    const auto& n = Core::toExp(c.dag, loop).get<Core::Loop>();
    for (std::int64_t fn : {n.step, n.condition, n.result}) {
        EXPECT_EQ(c.node(fn).rfind("Lam ", 0), 0u);
        // A Lam is stored with the type of its argument, not of its result: the condition yields a
        // bool, yet its type reads Single Float like the other two.
        EXPECT_EQ(c.type(fn), "Single Float");
    }
    // The initial state is a plain operand converted at the fragment function's own depth, with no
    // Lam around it. As it is just `x`, the operand is the Var 0 node itself.
    EXPECT_EQ(n.initial, outer);
}

TEST(ConvertPipeline, PipelineObjectsReachedFromInsideAFunctionStillBindLevelZero)
{
    // The second pass samples the image of the first from inside its fragment function; the
    // first pass is converted at depth 0 there too.
    const auto first = floatPass([](auto x) { return FragmentOut(hlist(sine(x))); });
    // The texture holds the whole first pass, so converting the second pass's fragment function
    // leads back into a complete pipeline with functions of its own.
    const auto texture = HOAS::Texture<F>(Texture2D{Float{Red{}}, n1}, Core::V2<std::uint32_t>{64u, 64u},
                                          NoMip, hlist(PrjFrameBuffer("", tix0, first)));
    const auto second = screenPass([texture](auto col) {
        auto smp = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge, texture);
        // The lookup gives a V4F even though the texture has the single channel Red, which is what
        // lets it be added to `col`.
        auto texel = PrimApp(P::PrimTexture<Type::SamplerOf<Texture2D<Float<Red>, 1>>, V2F>(),
                             tup2(smp, Const<F>(V2F{0.5f, 0.5f})));
        return FragmentOut(hlist(PrimApp(P::PrimAdd<V4F>(), tup2(col, texel))));
    });
    const Converted c = convert(second);
    // If the depth inside the second fragment function were handed on to the first pass, the
    // arguments of that pass's functions would come out as Var 1.
    for (std::int64_t id = 0; id < c.size(); ++id) {
        EXPECT_EQ(c.node(id).find("Var 1"), std::string::npos) << c.node(id);
    }
    // This Float Var is the first pass's fragment argument, so finding it shows that the pass was
    // converted at all and that the loop above did not pass for want of nodes.
    EXPECT_NE(c.find("Var 0 \"Single Float\""), -1);
    EXPECT_NE(c.find("Var 0 \"Single V4F\""), -1);
}

TEST(ConvertPipeline, GeometryStageConvertsItsThreeFunctionsAtLevelZero)
{
    // The primitive function reads one record per vertex: position, point size, clip distances
    // (here none) and the vertex outputs (here one V4F).
    using Record = std::tuple<V4F, float, std::tuple<>, V4F>;
    using Tri = std::tuple<Record, Record, Record>;
    auto stream = Fetch("tris", Triangles, IV4F{"position"});
    auto prims =
        Transform([](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(p))); }, stream);
    // The first function returns a pair whose first part is the starting state for the second
    // function. Here that state is the input triangle unchanged, so the first two functions both
    // take a Tri, and the type comparison further down can expect equal types.
    auto gs = GeometryShader(
        n1, TrianglesOutput, 3, [](Exp<G, Tri> tri) { return tup2(tri, Const<G>(std::int32_t{1})); },
        [](Exp<G, Tri> tri) {
            const auto zero = Const<G>(std::int32_t{0});
            return tup5(zero, zero, tri, Const<G>(std::int32_t{0}), Const<G>(std::int32_t{3}));
        },
        [](Exp<G, std::int32_t> i) {
            return GeometryOut(i, Const<G>(V4F{0, 0, 0, 1}), Const<G>(1.0f), ZT{},
                               hlist(Flat(i), Smooth(Const<G>(2.0f))));
        });
    auto geometry = Reassemble(gs, prims);
    static_assert(std::is_same_v<decltype(geometry),
                                 Exp<Obj, PrimitiveStream<Triangle, 1, G, std::tuple<std::int32_t, float>>>>);
    auto fb = FrameBuffer(hlist(ColorImage(n1, 0.0f)));
    auto ctx = AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<float>(), true))};
    // The geometry stage puts out an Int and a Float, as the static_assert above fixes. Component
    // 1 is the Float, the one that fits the single Float image; component 0 is the Int vertex
    // index.
    auto pass = Accumulate(
        ctx, PassAll, [](auto in) { return FragmentOut(hlist(std::get<1>(untup2(in)))); },
        Rasterize(triangleCtx, geometry), fb);
    const Converted c = convert(ScreenOut(PrjFrameBuffer("", tix0, pass)));

    const std::int64_t shader = c.findPrefix("GeometryShader ");
    ASSERT_NE(shader, -1);
    const auto& n = Core::toExp(c.dag, shader).get<Core::GeometryShader>();
    EXPECT_EQ(n.count, 1);
    EXPECT_EQ(n.primitive, Core::OutputPrimitive::TrianglesOutput);
    EXPECT_EQ(n.maxVertices, 3);
    // The empty tuple in third place is the list of clip distances, given as ZT in the vertex
    // function; it keeps its position in the record although it holds nothing.
    const std::string record = "Tuple [Single V4F,Single Float,Tuple [],Single V4F]";
    EXPECT_EQ(c.type(n.primitives), "Tuple [" + record + "," + record + "," + record + "]");
    EXPECT_EQ(c.type(n.vertices), c.type(n.primitives)); // the primitive-loop state
    EXPECT_EQ(c.type(n.emit), "Single Int");
    // The vertex function's Int argument must be Var 0. A Var 1 would mean that it had been
    // converted as if nested inside another of the stage's functions.
    EXPECT_NE(c.find("Var 0 \"Single Int\""), -1);
    EXPECT_EQ(c.find("Var 1 \"Single Int\""), -1);
    const std::int64_t reassemble = c.findPrefix("Reassemble ");
    ASSERT_NE(reassemble, -1);
    EXPECT_EQ(Core::toExp(c.dag, reassemble).get<Core::Reassemble>().shader, shader);
    // Reassemble is the sole operand of Rasterize, so the rasterizing node is stored directly
    // after it.
    EXPECT_EQ(c.node(reassemble + 1), "Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex) " +
                                          std::to_string(reassemble));
}

// ---------------------------------------------------------------------------------------------
// Sharing.

TEST(ConvertSharing, ValueWrittenTwiceIsConvertedTwiceAndLetConvertsItOnce)
{
    const auto x = sine(Uni<F>(IFloat{"t"}));
    {
        const Converted c = convert(tup3(x, x, x));
        EXPECT_EQ(c.nodes(),
                  (std::vector<std::string>{"0: Uni \"t\"", "1: PrimApp PrimSin 0", "2: Tup [1,1,1]"}));
        // Each use of `x` requests its operands again as well, so the uniform below the sine also
        // reaches 3, although both are stored once.
        EXPECT_EQ(c.count(0), 3);
        EXPECT_EQ(c.count(1), 3);
    }
    {
        const Converted c = convert(Let(x, [](auto v) { return tup3(v, v, v); }));
        EXPECT_EQ(c.nodes(),
                  (std::vector<std::string>{"0: Uni \"t\"", "1: PrimApp PrimSin 0", "2: Tup [1,1,1]"}));
        EXPECT_EQ(c.count(0), 1);
        // The Tup names node 1 three times, but those are reads of the Let's reference. The value
        // was requested once, when the Let was converted, and the count records that request.
        EXPECT_EQ(c.count(1), 1);
        EXPECT_EQ(c.root, 2);
    }
}

TEST(ConvertSharing, LetWhoseBodyIgnoresItsArgumentStillAddsTheBoundValueFirst)
{
    const auto e = Let(sine(Uni<F>(IFloat{"t"})), [](auto) { return Const<F>(1.0f); });
    const Converted c = convert(e);
    // Nodes 0 and 1 are stored though no other node refers to them, because the bound value is
    // added before the body. The root is the body's constant: the Let leaves no node of its own.
    EXPECT_EQ(c.nodes(),
              (std::vector<std::string>{"0: Uni \"t\"", "1: PrimApp PrimSin 0", "2: Const (VFloat 1.0)"}));
    EXPECT_EQ(c.root, 2);
}

// ---------------------------------------------------------------------------------------------
// Tuples, projections, primitives.

// A loop binds its state at the depth it is translated at. A Let-bound value holding a loop and
// used inside a deeper function is copied for that use, its loop one level deeper; at its own
// depth, and when it holds no loop, it stays the one node converted for the Let.
TEST(ConvertSharing, LetBoundLoopUsedInsideAnotherLoopIsConvertedAtThatDepth)
{
    const auto c1 = Const<F>(1.0f);
    const auto inner = Loop([&](auto i) { return add(i, c1); }, [](auto i) { return i < Const<F>(3.0f); },
                            [](auto i) { return i; }, Const<F>(0.0f));
    const auto outer = [](const Exp<F, float>& v) {
        return Loop([&](auto j) { return add(j, v); }, [](auto j) { return j < Const<F>(100.0f); },
                    [](auto j) { return j; }, v);
    };
    // Starting at depth 1 acts as if the expression stood inside one function. The outer state `j`
    // and the bound loop's own state `i` are then the same Var 1 node, and a Var 2 can come only
    // from the copy of the bound loop made inside the step.
    const Converted c = convert(Let(inner, outer), 1);
    // The bound loop at depth 1 (state level 1), used as the initial state at depth 1, and again
    // inside the outer loop's step at depth 2 (state level 2).
    std::vector<std::int64_t> loops;
    for (std::int64_t id = 0; id < c.size(); ++id) {
        if (c.node(id).rfind("Loop ", 0) == 0) {
            loops.push_back(id);
        }
    }
    // Three loops are expected: the bound one, its copy in the step, and the outer one. The outer
    // loop refers to the other two, directly or through its step, so it is stored last and
    // `loops.back()` finds it.
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_NE(c.find("Var 2 \"Single Float\""), -1);
    const auto& outerLoop = Core::toExp(c.dag, loops.back()).get<Core::Loop>();
    EXPECT_EQ(outerLoop.initial, loops[0]); // the Let's own node at its own depth
    EXPECT_EQ(c.count(loops[0]), 1);
    EXPECT_NE(loops[1], loops[0]); // copied for the step
    // Without a loop inside, the bound value is one node at every depth.
    const auto sine = PrimApp(P::PrimSin<float>(), Uni<F>(IFloat{"t"}));
    const Converted plain = convert(Let(sine, outer), 1);
    // The bound value is converted first, so the uniform is node 0 and its sine refers to 0. The
    // value is read twice, as initial state and in the step, yet its count stays 1 because both
    // reads find the Let's node.
    EXPECT_EQ(plain.count(plain.find("PrimApp PrimSin 0")), 1);
}

// Shader functions are applied when their node is made, so a description whose functions
// captured locals by reference stays valid after the scope that wrote it (checked under the
// address sanitizer as well).
TEST(ConvertSharing, DescriptionOutlivesTheScopeThatWroteIt)
{
    const GPOutput out = [] {
        const auto scale = Uni<F>(IFloat{"scale"});
        const auto limit = Const<F>(4.0f);
        return screenPass([&](Exp<F, V4F> col) {
            const auto [x, y, z, w] = unpack_(col);
            const auto counted = Let(x * scale, [&](auto v) {
                return Loop([&](auto s) { return s + v; }, [&](auto s) { return s < limit; },
                            [&](auto s) { return s * scale; }, Const<F>(0.0f));
            });
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{counted, y, z, w})));
        });
    }();
    // By now the inner function has returned, so `scale` and `limit` no longer exist. Conversion
    // works because it reads nodes and does not call the lambdas that captured them.
    const Converted c = convert(out);
    // Finding the uniform and the 4.0 shows that the values captured by reference were put into
    // nodes while their scope was still alive.
    EXPECT_NE(c.find("Uni \"scale\""), -1);
    EXPECT_NE(c.find("Const (VFloat 4.0)"), -1);
    EXPECT_NE(c.findPrefix("Loop "), -1);
}

// An argument kept by application code and used outside its function cannot be converted.
TEST(ConvertFailures, ArgumentUsedOutsideItsFunctionStops)
{
    std::optional<Exp<F, float>> kept;
    const auto loop = Loop(
        [&](auto s) {
            // The step runs while Loop builds its node, so `kept` is filled before `*kept` is read
            // below. Were the step applied later, that read would be of an empty optional.
            kept = s;
            return s;
        },
        [](auto s) { return s < Const<F>(1.0f); }, [](auto s) { return s; }, Const<F>(0.0f));
    // The loop itself is a valid operand, with its state used inside its own functions. It is the
    // second operand, the same state placed beside the loop, that stops the builder.
    EXPECT_EQ(failureOf(builderOf(add(loop, *kept))),
              "convertGPOutput: a function argument or Let reference used outside its function");
}

// The index counts components from the end, so tix0 is the last one, and a vector counts as one
// value. In `nested`, tix1 is `v3` with the three Floats after it, offset 3; tix2 is the leading
// pair with those three and `v3` after it, offset 4.
TEST(ConvertTuples, ProjectionOffsetCountsTheFlattenedValuesAfterTheComponent)
{
    const auto f = Uni<F>(IFloat{"f"});
    const auto v2 = Uni<F>(IV2F{"v2"});
    const auto v3 = Uni<F>(IV3F{"v3"});
    const auto v4 = Uni<F>(IV4F{"v4"});
    const auto flat = tup3(f, v2, v4);
    const auto nested = tup3(tup2(f, f), v3, tup3(f, f, f));
    const auto offsetOf = [](const auto& e) {
        const Converted c = convert(e);
        return Core::toExp(c.dag, c.root).template get<Core::Prj>().offset;
    };
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {offsetOf(Prj(tix0, flat)), 0},   {offsetOf(Prj(tix1, flat)), 1},   {offsetOf(Prj(tix2, flat)), 2},
        {offsetOf(Prj(tix0, nested)), 0}, {offsetOf(Prj(tix1, nested)), 3}, {offsetOf(Prj(tix2, nested)), 4},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(cases[k].first, cases[k].second) << "case " << k;
    }
    // The projected component may itself be a tuple: tix2 selects the leading pair of Floats, and
    // the Prj node carries that pair's type.
    const Converted c = convert(Prj(tix2, nested));
    EXPECT_EQ(c.type(c.root), "Tuple [Single Float,Single Float]");
}

TEST(ConvertTuples, UntupProjectsFromTheTupleNodeComponentByComponent)
{
    // The parts are used in swapped order on purpose: `b` is converted first and becomes `Prj 0
    // 2`, since it is the last component, and `a` becomes `Prj 1 2`. Node order follows the use,
    // not the order in which untup2 returns the parts.
    const auto [a, b] = untup2(tup2(Uni<F>(IFloat{"a"}), Uni<F>(IV2F{"b"})));
    const Converted c = convert(tup2(b, a));
    EXPECT_EQ(c.nodes(), (std::vector<std::string>{"0: Uni \"a\"", "1: Uni \"b\"", "2: Tup [0,1]",
                                                   "3: Prj 0 2", "4: Prj 1 2", "5: Tup [3,4]"}));
    EXPECT_EQ(c.type(3), "Single V2F");
    EXPECT_EQ(c.type(4), "Single Float");
    // Each projection requests the whole tuple, so two projections count it twice though it is
    // stored once.
    EXPECT_EQ(c.count(2), 2);
}

TEST(ConvertTuples, FrameBufferProjectionKeepsThePlainIndex)
{
    auto frags =
        Rasterize(triangleCtx, Transform([](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, ZT{}); },
                                         Fetch("tris", Triangles, IV4F{"p"})));
    // Images are also indexed from the end of the list: tix0 is the colour image and tix1 the
    // depth image before it, which the static_asserts below pin down.
    auto fb = FrameBuffer(hlist(DepthImage(n1, 1.0f), ColorImage(n1, V4F{0, 0, 0, 1})));
    auto ctx =
        AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Less, true),
                                                ColorOp(NoBlending<V4F>(), V4B{true, true, true, true}))};
    auto pass = Accumulate(
        ctx, PassAll,
        [](Exp<F, std::tuple<>>) {
            // The vertex function passes no outputs on, so the fragment argument is an empty
            // tuple, and the colour has to be a constant.
            return FragmentOutRastDepth(hlist(Const<F>(V4F{1, 1, 1, 1})));
        },
        frags, fb);
    static_assert(std::is_same_v<decltype(PrjFrameBuffer("", tix0, pass)), Exp<Obj, ImageOf<1, Color<V4F>>>>);
    static_assert(std::is_same_v<decltype(PrjFrameBuffer("", tix1, pass)), Exp<Obj, ImageOf<1, Depth>>>);
    const Converted c = convert(
        MultiOut({ScreenOut(PrjFrameBuffer("", tix0, pass)), ScreenOut(PrjFrameBuffer("d", tix1, pass))}));
    const std::int64_t acc = c.findPrefix("Accumulate ");
    ASSERT_NE(acc, -1);
    EXPECT_NE(c.find("PrjFrameBuffer \"\" 0 " + std::to_string(acc)), -1);
    EXPECT_NE(c.find("PrjFrameBuffer \"d\" 1 " + std::to_string(acc)), -1);
    // The two outputs share the whole pass.
    EXPECT_EQ(c.count(acc), 2);
}

TEST(ConvertPrimitives, BiasLookupBecomesItsPlainTwinWithTheBiasLast)
{
    const auto s = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                                 TextureSlot<F>("tex", Texture2D{Float{RGBA{}}, n1}));
    const auto p = Uni<F>(IV2F{"uv"});
    const auto bias = Const<F>(0.5f);
    const Converted plain = convert(PrimApp(P::PrimTexture<FTexture2D, V2F>(), tup2(s, p)));
    // The operands are stored as slot 0, sampler 1, coordinate 2 and bias 3, then the Tup and the
    // PrimApp. Both lookups show the same primitive name, so what tells the biased one apart in
    // the graph is the third entry of its argument tuple.
    const Converted biased = convert(PrimApp(P::PrimTextureB<FTexture2D, V2F, float>(), tup3(s, p, bias)));
    EXPECT_EQ(plain.node(plain.root), "PrimApp PrimTexture " + std::to_string(plain.root - 1));
    EXPECT_EQ(biased.node(biased.root), "PrimApp PrimTexture " + std::to_string(biased.root - 1));
    EXPECT_EQ(biased.node(biased.root - 1), "Tup [1,2,3]");
    EXPECT_EQ(biased.node(3), "Const (VFloat 0.5)");
    EXPECT_EQ(biased.type(biased.root), "Single V4F");
    EXPECT_EQ(biased.type(1), "Single FTexture2D");
}

// ---------------------------------------------------------------------------------------------
// Outputs and failures.

TEST(ConvertOutputs, EmptyMultiOutIsOneNodeWithoutChildren)
{
    // A description without outputs still gives a valid root, so a caller need not treat the empty
    // list as a special case.
    const Converted c = convert(MultiOut({}));
    EXPECT_EQ(c.nodes(), std::vector<std::string>{"0: MultiOut []"});
    EXPECT_EQ(c.root, 0);
}

TEST(ConvertOutputs, SamplerOutConvertsItsSamplerAtDepthZero)
{
    const auto s = HOAS::Sampler(Core::Filter::PointFilter, Core::EdgeMode::ClampToEdge,
                                 TextureSlot<Obj>("font", Texture2D{Float{Red{}}, n1}));
    const Converted c = convert(SamplerOut("atlas", s));
    EXPECT_EQ(c.nodes(), (std::vector<std::string>{"0: TextureSlot \"font\" (Texture2D (FloatT Red) 1)",
                                                   "1: Sampler PointFilter ClampToEdge 0",
                                                   "2: SamplerOut \"atlas\" 1"}));
}

TEST(ConvertOutputs, ImageLayerProjectionKeepsItsLayerNumber)
{
    const auto pass = floatPass([](auto x) { return FragmentOut(hlist(x)); });
    // Each node here wraps the one stored just before it, so their ids follow the Accumulate one
    // by one. The layer number n0 appears as a plain 0 in PrjImage.
    const Converted c = convert(ScreenOut(PrjImage("layer", n0, PrjFrameBuffer("", tix0, pass))));
    const std::int64_t acc = c.findPrefix("Accumulate ");
    ASSERT_NE(acc, -1);
    EXPECT_EQ(c.node(acc + 1), "PrjFrameBuffer \"\" 0 " + std::to_string(acc));
    EXPECT_EQ(c.node(acc + 2), "PrjImage \"layer\" 0 " + std::to_string(acc + 1));
    EXPECT_EQ(c.node(acc + 3), "ScreenOut " + std::to_string(acc + 2));
}

TEST(ConvertPipeline, FragmentFilterIsAFunctionOfTheFragmentInput)
{
    const auto keep =
        Filter([](auto x) { return PrimApp(P::PrimLessThan<float>(), tup2(x, Const<F>(0.25f))); });
    const Converted c = convert(
        ScreenOut(PrjFrameBuffer("", tix0, floatPass([](auto x) { return FragmentOut(hlist(x)); }, keep))));
    // Context, then the filter: its argument, the comparison, Body, Lam, Filter.
    EXPECT_EQ(c.node(1), "Var 0 \"Single Float\"");
    // The ids trace as context 0, argument 1, constant 0.25 as 2, the pair of both as 3, then the
    // comparison. The filter is converted before the fragment function, which is why its argument
    // is the one that creates the Var.
    EXPECT_EQ(c.node(4), "PrimApp PrimLessThan 3");
    EXPECT_EQ(c.node(5), "Body 4");
    EXPECT_EQ(c.node(6), "Lam 5");
    EXPECT_EQ(c.type(6), "Single Float");
    EXPECT_EQ(c.node(7), "Filter 6");
    EXPECT_EQ(c.count(1), 2); // the fragment function's argument is the same node
    EXPECT_NE(c.findPrefix("Accumulate 0 7 "), -1);
}

TEST(ConvertFailures, UnconvertibleNodesStopWithFixedTextsWhenTheBuilderRuns)
{
    // The tests compare the whole text, so the path and the position digits are part of what the
    // converter has to report; any change to them in the converter must be made here too.
    const std::string expressionFailure =
        "src\\lib\\Vexlin\\Convert\\ToDeBruijn:(152,5)-(165,49): Non-exhaustive patterns in function cvt";
    const std::string objectFailure =
        "src\\lib\\Vexlin\\Convert\\ToDeBruijn:(52,5)-(62,83): Non-exhaustive patterns in function cvt";
    const std::string tupleFailure = "src\\lib\\Vexlin\\Convert\\ToDeBruijn:32:5-21: Irrefutable pattern "
                                     "failed for pattern Vexlin.Core.Type.Tuple t";
    namespace U = HOAS::Untyped;
    const auto fetch = Fetch("s", Points, IFloat{"x"});
    // The untyped constructor accepts a projection from something that is not a tuple, which the
    // typed Prj is meant to rule out. That gives the converter a tuple type of Float to fail on.
    const auto notATuple =
        U::makePrj(0, ReifyType::tupleType<float>(), ReifyType::tupleType<float>(), Const<F>(1.0f).node());
    // Making these builders does not fail. They are all created here, outside any guard, and each
    // stops only when failureOf runs it on a store of its own.
    const std::vector<std::pair<Core::N, std::string>> cases{
        {builderOf(tup2(Const<F>(1.0f), Var<F, float>(0, "x"))), expressionFailure},
        {builderOf(fetch), expressionFailure},
        {Vexlin::Convert::ToDeBruijn::convertGPOutput(
             ScreenOut(Exp<Obj, ImageOf<1, Depth>>(Const<F>(1.0f).node()))),
         objectFailure},
        {Vexlin::Convert::ToDeBruijn::convertExp(notATuple), tupleFailure},
        {builderOf(Const<F>(FTexture2D{})), "toValue Sampler is not implemented yet"},
    };
    for (const auto& [builder, message] : cases) {
        EXPECT_EQ(failureOf(builder), message);
    }
}

// ---------------------------------------------------------------------------------------------
// Deep descriptions.

TEST(ConvertDepth, ChainOfAHundredThousandOperationsConvertsAndIsReleased)
{
    constexpr int depth = 100000;
    Exp<F, float> e = Uni<F>(IFloat{"t"});
    for (int k = 0; k < depth; ++k) {
        // The Let keeps the requests linear. With `add(e, e)` each such level would double the
        // uses counted for everything below it, and there are 33333 of these levels.
        e = (k % 3 == 2) ? Let(e, [](auto v) { return add(v, v); }) : sine(e);
    }
    const auto pipeline = [](const Exp<F, float>& out) {
        return ScreenOut(
            PrjFrameBuffer("", tix0, floatPass([out](auto) { return FragmentOut(hlist(out)); })));
    };
    // The same pipeline around the bare uniform. Subtracting its size cancels the nodes of the
    // pass and the uniform, leaving those added by the chain.
    const Converted base = convert(pipeline(Uni<F>(IFloat{"t"})));
    const Converted c = convert(pipeline(e));
    // Per level one PrimSin, or a pair and its sum.
    const std::int64_t sums = depth / 3;
    // With 100000 levels there are 33333 sums, at k = 2, 5, ..., 99998, and 66667 sines, so the
    // difference is 66667 + 2 * 33333 = 133333. No two levels share a node, because each refers to
    // the id of the level below.
    EXPECT_EQ(c.size() - base.size(), (depth - sums) + 2 * sums);
    EXPECT_EQ(c.node(c.root).rfind("ScreenOut ", 0), 0u);
}

TEST(ConvertDepth, DeepDescriptionIsReleasedWithoutConversion)
{
    Exp<F, float> e = Uni<F>(IFloat{"t"});
    for (int k = 0; k < 200000; ++k) {
        // The old value of `e` lives on only inside the new nodes, so after each round `e` is the
        // one handle to the whole chain.
        e = add(sine(e), Const<F>(1.0f));
    }
    // Releasing the chain node by node through nested destructor calls would need stack for every
    // one of the 200000 levels. Reaching the next line is the whole check, as an overflow would
    // end the process.
    e = Const<F>(0.0f); // drops the only handle to the chain
    SUCCEED();
}

} // namespace
