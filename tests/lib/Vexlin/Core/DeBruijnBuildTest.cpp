// Building graphs through the builder operations and their direct forms.

#include "Vexlin/Core/DeBruijn.hpp"
#include "GraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using namespace GraphTest;

namespace {

// A builder of a new leaf per k, so that ids show the order in which builders ran.
N leaf(int k)
{
    // Nodes with equal content share one id, so each k needs its own name: leaf(0) stores u0 and
    // leaf(1) stores u1. Nothing is stored until the builder is run on a store.
    return uni(floatTy(), 'u' + std::to_string(k));
}

// Runs a builder on an empty store.
std::pair<std::int64_t, DAG> run(const N& builder)
{
    // An id means something only in the store that issued it, so the root id and the store are
    // returned together. The move hands the store into the pair without copying it.
    DAG dag = emptyDAG();
    const std::int64_t root = builder.unN(dag);
    return {root, std::move(dag)};
}

// These are plain values, not builders. They go into a node's fields and take no id, so they do
// not count among the leaves of a case.
const TextureType rgba2D = Texture2D{FloatT{ColorArity::RGBA}, 1};
const RasterContext triangles = TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex};

// Every operation with several children runs them left to right, lists in list order, and stores
// its node last, under the next id.
TEST(Builders, ChildrenRunLeftToRight)
{
    // The type is kept beside the node and is not part of it, so one type serves every case here
    // and the node comparison ignores it.
    const Ty t = floatTy();
    struct Case {
        N builder;
        // Number of nodes stored before the root, which is also the root's expected id. In the
        // nested case the inner Tup counts as one of them.
        int leaves;
        Exp node;
    };
    // The leaf numbers are chosen to match the ids expected from left-to-right runs. For
    // apply(leaf(0), leaf(1)), u0 gets id 0, u1 gets id 1 and the root is Apply{0, 1} at id 2.
    // Running the right child first would store u1 at id 0 and break the match.
    const std::vector<Case> cases = {
        {apply(t, leaf(0), leaf(1)), 2, Apply{0, 1}},
        {tup(t, {leaf(0), leaf(1), leaf(2)}), 3, Tup{{0, 1, 2}}},
        {cond(t, leaf(0), leaf(1), leaf(2)), 3, Cond{0, 1, 2}},
        {loop(t, leaf(0), leaf(1), leaf(2), leaf(3)), 4, Loop{0, 1, 2, 3}},
        {vertexOut(leaf(0), leaf(1), {leaf(2), leaf(3)}, {leaf(4)}), 5, VertexOut{0, 1, {2, 3}, {4}}},
        {geometryOut(leaf(0), leaf(1), leaf(2), {leaf(3)}, {leaf(4), leaf(5)}), 6, GeometryOut{0, 1, 2, {3}, {4, 5}}},
        {fragmentOut({leaf(0), leaf(1)}), 2, FragmentOut{{0, 1}}},
        {fragmentOutDepth(leaf(0), {leaf(1), leaf(2)}), 3, FragmentOutDepth{0, {1, 2}}},
        {fragmentOutRastDepth({leaf(0), leaf(1)}), 2, FragmentOutRastDepth{{0, 1}}},
        {transform(leaf(0), leaf(1)), 2, Transform{0, 1}},
        {reassemble(leaf(0), leaf(1)), 2, Reassemble{0, 1}},
        {accumulate(leaf(0), leaf(1), leaf(2), leaf(3), leaf(4)), 5, Accumulate{0, 1, 2, 3, 4}},
        {texture(rgba2D, VV2U{{4u, 4u}}, NoMip{}, {leaf(0), leaf(1)}), 2,
         Texture{rgba2D, VV2U{{4u, 4u}}, NoMip{}, {0, 1}}},
        {geometryShader(3, OutputPrimitive::TrianglesOutput, 6, leaf(0), leaf(1), leaf(2)), 3,
         GeometryShader{3, OutputPrimitive::TrianglesOutput, 6, 0, 1, 2}},
        {multiOut({leaf(0), leaf(1), leaf(2)}), 3, MultiOut{{0, 1, 2}}},
        {accumulationContext(leaf(0), {DepthOp{ComparisonFunction::Less, true}}), 1,
         AccumulationContext{0, {DepthOp{ComparisonFunction::Less, true}}}},
        {accumulationContext(std::nullopt, {}), 0, AccumulationContext{std::nullopt, {}}},
        {tup(t, {}), 0, Tup{{}}},
        // Nested: a child's whole subgraph runs before the next child.
        {apply(t, tup(t, {leaf(0), leaf(1)}), leaf(3)), 4, Apply{2, 3}},
    };
    for (const Case& c : cases) {
        auto [root, dag] = run(c.builder);
        SCOPED_TRACE(show(c.node));
        EXPECT_EQ(root, c.leaves);
        // Rules out extra nodes: the store holds the children and the root, nothing else.
        EXPECT_EQ(dag.dagExp.size(), c.leaves + 1);
        EXPECT_EQ(toExp(dag, root), c.node);
        // The ids in the root do not show which operand got which id, so the stored names are
        // checked too: id k must hold the leaf named after k. In the nested case ids 0 and 1 are
        // leaves, id 2 is the inner Tup and is skipped, and id 3 is leaf(3).
        for (int k = 0; k < c.leaves; ++k) {
            if (!toExp(dag, k).is<Tup>()) {
                EXPECT_EQ(toExp(dag, k), Exp(Uni{'u' + std::to_string(k)})) << k;
            }
        }
    }
}

TEST(Builders, StoredTypes)
{
    // Differs from the float type of the leaves, so a root that reports this type cannot have
    // picked it up from a child.
    const Ty given = Single{InputType::V4F};
    struct Case {
        N builder;
        Ty type;
    };
    // Operations that accept a type must store it unchanged; the others store an unknown type with
    // a fixed label. The label is not always the operation's name: transform and reassemble share
    // PrimitiveStream, accumulate and frameBuffer share FrameBuffer, and both projections give
    // Image.
    const std::vector<Case> cases = {
        {lam(given, body(leaf(0))), given},
        {body(leaf(0)), unknownTy("Body")},
        {var(given, 0, "Single V4F"), given},
        {apply(given, leaf(0), leaf(1)), given},
        {const_(given, VV4F{{0, 0, 0, 1}}), given},
        {primVar(given, "gl_Position"), given},
        {uni(given, "u"), given},
        {tup(given, {}), given},
        {prj(given, 0, leaf(0)), given},
        {cond(given, leaf(0), leaf(1), leaf(2)), given},
        {primApp(given, PrimFun::PrimNeg, leaf(0)), given},
        {sampler(given, Filter::LinearFilter, EdgeMode::Repeat, leaf(0)), given},
        {loop(given, leaf(0), leaf(1), leaf(2), leaf(3)), given},
        {vertexOut(leaf(0), leaf(1), {}, {}), unknownTy("VertexOut")},
        {geometryOut(leaf(0), leaf(1), leaf(2), {}, {}), unknownTy("GeometryOut")},
        {fragmentOut({}), unknownTy("FragmentOut")},
        {fragmentOutDepth(leaf(0), {}), unknownTy("FragmentOutDepth")},
        {fragmentOutRastDepth({}), unknownTy("FragmentOutRastDepth")},
        {fetch("s", FetchPrimitive::Points, {}), unknownTy("VertexStream")},
        {transform(leaf(0), leaf(1)), unknownTy("PrimitiveStream")},
        {reassemble(leaf(0), leaf(1)), unknownTy("PrimitiveStream")},
        {rasterize(triangles, leaf(0)), unknownTy("FragmentStream")},
        {frameBuffer({}), unknownTy("FrameBuffer")},
        {accumulationContext(std::nullopt, {}), unknownTy("AccumulationContext")},
        {accumulate(leaf(0), leaf(1), leaf(2), leaf(3), leaf(4)), unknownTy("FrameBuffer")},
        {prjFrameBuffer("", 0, leaf(0)), unknownTy("Image")},
        {prjImage("", 0, leaf(0)), unknownTy("Image")},
        {textureSlot("t", rgba2D), unknownTy("TextureSlot")},
        {texture(rgba2D, VV2U{{1u, 1u}}, NoMip{}, {}), unknownTy("Texture")},
        {flat(leaf(0)), unknownTy("Flat")},
        {smooth(leaf(0)), unknownTy("Smooth")},
        {noPerspective(leaf(0)), unknownTy("NoPerspective")},
        {geometryShader(1, OutputPrimitive::PointsOutput, 1, leaf(0), leaf(1), leaf(2)), unknownTy("GeometryShader")},
        {passAll(), unknownTy("PassAll")},
        {filter_(leaf(0)), unknownTy("Filter")},
        {samplerOut("s", leaf(0)), unknownTy("SamplerOut")},
        {screenOut(leaf(0)), unknownTy("ScreenOut")},
        {multiOut({}), unknownTy("MultiOut")},
    };
    for (const Case& c : cases) {
        auto [root, dag] = run(c.builder);
        SCOPED_TRACE(show(toExp(dag, root)));
        EXPECT_EQ(expIdType(dag, root), c.type);
        // Each case has a fresh store and requests its root once, so the count must be 1.
        EXPECT_EQ(expIdCount(dag, root), 1);
    }
}

TEST(Builders, LetSharesItsBoundBuilder)
{
    const N one = const_(floatTy(), VFloat{1.0f});
    const Ty t3 = Single{InputType::V3F};

    // let_ runs the bound builder once and passes the body an x that stands for the resulting id.
    // Using x three times repeats id 0 in the Tup but does not request the constant again, so its
    // count stays 1.
    auto [sharedRoot, shared] = run(let_(one, [&](N x) { return tup(t3, {x, x, x}); }));
    EXPECT_EQ(sharedRoot, 1);
    EXPECT_EQ(toExp(shared, 1), Exp(Tup{{0, 0, 0}}));
    EXPECT_EQ(expIdCount(shared, 0), 1);

    // Without let_ the same builder runs three times. Each run finds the existing constant, so the
    // nodes come out the same as above, but the count rises to 3.
    auto [repeatedRoot, repeated] = run(tup(t3, {one, one, one}));
    EXPECT_EQ(repeatedRoot, 1);
    EXPECT_EQ(toExp(repeated, 1), Exp(Tup{{0, 0, 0}}));
    EXPECT_EQ(expIdCount(repeated, 0), 3);

    // The bound builder runs once even when the body never uses it.
    int calls = 0;
    // The constant takes id 0, the unused Tup id 1 and leaf(7) id 2, so the root id itself shows
    // that the bound value was stored before the body.
    auto [unusedRoot, unused] = run(let_(tup(t3, {one}), [&](N) {
        ++calls;
        return leaf(7);
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(unusedRoot, 2);
    EXPECT_EQ(toExp(unused, 1), Exp(Tup{{0}}));

    // The bound value is a plain id: it may be used inside nested operations and across lets.
    auto [nestedRoot, nested] = run(let_(leaf(0), [&](N a) {
        // The inner lambda takes a by value because a is a parameter of the outer lambda and may
        // be gone when the inner one is called. The ids are leaf 0, Tup{0, 0} 1, Tup{0, 1} 2 and
        // Apply{1, 2} 3.
        return let_(tup(t3, {a, a}), [&, a](N b) { return apply(t3, b, tup(t3, {a, b})); });
    }));
    EXPECT_EQ(toExp(nested, nestedRoot), Exp(Apply{1, 2}));
    EXPECT_EQ(toExp(nested, 2), Exp(Tup{{0, 1}}));
    EXPECT_EQ(expIdCount(nested, 0), 1);
    EXPECT_EQ(expIdCount(nested, 1), 1);
}

TEST(Builders, RunningAgainRequestsAgain)
{
    const N all = passAll();
    DAG dag = emptyDAG();
    EXPECT_EQ(all.unN(dag), 0);
    // A separately made builder with equal content finds the node already stored: the id is again
    // 0 and only the count grows, to 2.
    EXPECT_EQ(passAll().unN(dag), 0);
    EXPECT_EQ(expIdCount(dag, 0), 2);
    // Two uniforms of one name are one node, whatever their types.
    const N a = uni(floatTy(), "a");
    const N b = uni(Single{InputType::V2F}, "a");
    EXPECT_EQ(tup(floatTy(), {a, b}).unN(dag), 2);
    EXPECT_EQ(toExp(dag, 2), Exp(Tup{{1, 1}}));
    // The first request fixes the stored type. Running a stores the node as float, and b then
    // finds it by name without changing its type to V2F.
    EXPECT_EQ(expIdType(dag, 1), floatTy());
    // A builder runs on any store: nothing is kept between runs.
    DAG fresh = emptyDAG();
    // The same builder gave id 1 in the other store, where PassAll already held id 0.
    EXPECT_EQ(a.unN(fresh), 0);
}

// The deferred and the direct forms build the same store.
TEST(Builders, DirectFormsMatchBuilders)
{
    const Ty v4 = Single{InputType::V4F};
    const Ty v3 = Single{InputType::V3F};
    // These declarations store nothing, so their order does not affect the ids. The stream is
    // declared first but runs late, as the second child of transform.
    const N stream = fetch("stream", FetchPrimitive::Triangles, {{"position", InputType::V3F}});
    const N vertexFn = lam(v3, body(vertexOut(var(v3, 0, "Single V3F"), const_(floatTy(), VFloat{1.0f}), {}, {})));
    const N fragFn = lam(v4, body(fragmentOutRastDepth({smooth(var(v4, 0, "Single V4F"))})));
    const N pass = accumulate(accumulationContext(std::nullopt, {}), passAll(), fragFn,
                              rasterize(triangles, transform(vertexFn, stream)),
                              frameBuffer({ColorImage{1, VV4F{{0, 0, 0, 1}}}}));
    auto [root, built] = run(screenOut(prjFrameBuffer("", 0, pass)));

    DAG direct = emptyDAG();
    // The direct forms store at once, so these statements must follow the order in which
    // accumulate runs its children: context, filter, fragment function, rasterized stream, frame
    // buffer. Reordering them would change the ids and the text compared below.
    const auto ctx = accumulationContext(direct, std::nullopt, {});
    const auto filter = passAll(direct);
    const auto fv = var(direct, v4, 0, "Single V4F");
    const auto frag = lam(direct, v4, body(direct, fragmentOutRastDepth(direct, {smooth(direct, fv)})));
    // The variable and the constant are stored in separate statements because C++ does not fix the
    // order in which function arguments are evaluated. Nested in the vertexOut call, either could
    // get the lower id.
    const auto vv = var(direct, v3, 0, "Single V3F");
    const auto one = const_(direct, floatTy(), VFloat{1.0f});
    const auto vert = lam(direct, v3, body(direct, vertexOut(direct, vv, one, {}, {})));
    const auto str = fetch(direct, "stream", FetchPrimitive::Triangles, {{"position", InputType::V3F}});
    const auto rast = rasterize(direct, triangles, transform(direct, vert, str));
    const auto fb = frameBuffer(direct, {ColorImage{1, VV4F{{0, 0, 0, 1}}}});
    // Nesting is harmless here because each call has just one argument that stores a node. The
    // root ends up at id 18, after the 18 nodes below it.
    const auto out = screenOut(direct, prjFrameBuffer(direct, "", 0, accumulate(direct, ctx, filter, frag, rast, fb)));

    EXPECT_EQ(out, root);
    EXPECT_EQ(show(direct), show(built));
    // Every child id is below its node's id.
    built.dagExp.toValue().forEach([&](std::int64_t id, const Exp& node) {
        // Holds because children are stored before their parent, so a walk in rising id order
        // meets a node's children first. The ids checked are those of expChildren, which for
        // Accumulate leaves out the frame buffer id.
        for (std::int64_t c : expChildren(node)) {
            EXPECT_LT(c, id) << show(node);
        }
    });
}

} // namespace
