// Traversals of a finished pipeline graph.

#include "Vexlin/Core/Traversals.hpp"
#include "GraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using namespace GraphTest;

namespace {

using Texts = std::vector<std::string>;

// Two passes stacked on one frame buffer, shown on the screen.
class TwoPasses : public ::testing::Test {
protected:
    // Builds the graph bottom up, since each node names its operands by the ids that earlier calls
    // returned. The trailing numbers are those ids. Tests below rely on them directly, for
    // instance 5 for the vertex function and 7 for the rasterized fragments, so inserting or
    // reordering a node here shifts the expected values.
    void SetUp() override
    {
        const Ty v3 = Single{InputType::V3F};
        const Ty v4 = Single{InputType::V4F};
        DAG d = emptyDAG();
        const auto c = const_(d, floatTy(), VFloat{1.0f});                                     // 0
        constant = toExp(d, c);
        const auto stream = fetch(d, "stream", FetchPrimitive::Triangles, {{"p", InputType::V3F}}); // 1
        const auto vv = var(d, v3, 0, "Single V3F");                                            // 2
        // The nested calls are evaluated from the inside out, which gives the vertex output id 3,
        // its body 4 and the lambda 5.
        const auto vert = lam(d, v3, body(d, vertexOut(d, vv, c, {}, {})));                     // 3, 4, 5
        const auto prims = transform(d, vert, stream);                                           // 6
        const auto frags = rasterize(d, TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex},
                                     prims);                                                    // 7
        const auto fv = var(d, v4, 0, "Single V4F");                                            // 8
        const auto frag = lam(d, v4, body(d, fragmentOutRastDepth(d, {smooth(d, fv)})));          // 9 .. 12
        const auto ctx = accumulationContext(d, std::nullopt, {});                               // 13
        const auto all = passAll(d);                                                             // 14
        fbId = frameBuffer(d, {ColorImage{1, VV4F{{0, 0, 0, 1}}}});                               // 15
        // Both passes share context, filter, fragment function and fragments; only the last
        // argument differs. It names the frame buffer being drawn over, and it is the link that
        // the render chain follows from 17 to 16 to 15.
        firstId = accumulate(d, ctx, all, frag, frags, fbId);                                    // 16
        secondId = accumulate(d, ctx, all, frag, frags, firstId);                                // 17
        imageId = prjFrameBuffer(d, "", 0, secondId);                                            // 18
        screenId = screenOut(d, imageId);                                                        // 19
        // The builder graph is moved from here, so later lookups go through the finished graph.
        // Ids handed out earlier stay valid in it.
        dag = completed(std::move(d));
        fb = toExp(dag, fbId);
        first = toExp(dag, firstId);
        second = toExp(dag, secondId);
        rasterized = toExp(dag, frags);
        transformed = toExp(dag, prims);
        vertices = toExp(dag, stream);
    }

    DAG dag;
    std::int64_t fbId = 0, firstId = 0, secondId = 0, imageId = 0, screenId = 0;
    // The nodes themselves, looked up by id, so that results can be compared with whole
    // expressions.
    Exp constant, fb, first, second, rasterized, transformed, vertices;
};

// The chain runs from the bottom frame buffer up to the pass asked about. A screen output gives an
// empty chain even though a frame buffer lies beneath its image.
TEST_F(TwoPasses, RenderChain)
{
    EXPECT_EQ(renderChain(dag, fb), std::vector<Exp>{fb});
    EXPECT_EQ(renderChain(dag, first), (std::vector<Exp>{fb, first}));
    EXPECT_EQ(renderChain(dag, second), (std::vector<Exp>{fb, first, second}));
    EXPECT_TRUE(renderChain(dag, toExp(dag, screenId)).empty());
    EXPECT_TRUE(renderChain(dag, vertices).empty());
}

TEST_F(TwoPasses, DrawOperations)
{
    // The pass comes first, followed by what gpUniverse_ yields for its fragments, hence the three
    // copies of the rasterized node. The first pass is absent although the second draws over it.
    EXPECT_EQ(drawOperations(dag, second),
              (std::vector<Exp>{second, rasterized, rasterized, rasterized, transformed, vertices}));
    EXPECT_EQ(drawOperations(dag, fb), std::vector<Exp>{fb});
    EXPECT_TRUE(drawOperations(dag, toExp(dag, screenId)).empty());
    EXPECT_TRUE(drawOperations(dag, vertices).empty());
}

TEST_F(TwoPasses, FindFrameBuffer)
{
    // An image leads to the pass it projects from, while passes and frame buffers are their own
    // answer. The search does not go from a screen output through to its image.
    EXPECT_EQ(findFrameBuffer(dag, toExp(dag, imageId)), second);
    EXPECT_EQ(findFrameBuffer(dag, first), first);
    EXPECT_EQ(findFrameBuffer(dag, fb), fb);
    EXPECT_EQ(fatalMessage([&] { findFrameBuffer(dag, toExp(dag, screenId)); }), "findFrameBuffer: nil");
    EXPECT_EQ(fatalMessage([&] { findFrameBuffer(dag, vertices); }), "findFrameBuffer: nil");
}

TEST_F(TwoPasses, PipelineUniverses)
{
    // A node heads its own list twice, and the underscore variant puts one more copy in front.
    EXPECT_EQ(gpUniverse(dag, vertices), (std::vector<Exp>{vertices, vertices}));
    EXPECT_EQ(gpUniverse_(dag, vertices), (std::vector<Exp>{vertices, vertices, vertices}));
    // Unlike the draw operations, this list also includes the frame buffer under the pass.
    EXPECT_EQ(gpUniverse(dag, first), (std::vector<Exp>{first, first, fb, rasterized, transformed, vertices}));
}

TEST_F(TwoPasses, ExpressionUniverses)
{
    EXPECT_EQ(expUniverse(dag, constant), std::vector<Exp>{constant});
    EXPECT_EQ(expUniverse_(dag, constant), (std::vector<Exp>{constant, constant}));
    // Operands precede their users here, so the lambda with id 5 comes last.
    const std::vector<Exp> vertexFn = expUniverse(dag, std::int64_t{5});
    EXPECT_EQ(texts(vertexFn), (Texts{"Const (VFloat 1.0)", "Var 0 \"Single V3F\"", "VertexOut 2 0 [] []",
                                      "Body 3", "Lam 4"}));
    EXPECT_EQ(expUniverse_(dag, std::int64_t{5}), expUniverse_(dag, toExp(dag, 5)));
    // Lists concatenate the per-element results, repetitions included.
    const std::vector<Exp> both = expUniverse_(dag, Ids{3, 4});
    // Id 3 contributes the first four entries and id 4 the remaining five. Each part starts with
    // the extra copy of its own node and ends with the node again.
    EXPECT_EQ(texts(both), (Texts{"VertexOut 2 0 [] []", "Const (VFloat 1.0)", "Var 0 \"Single V3F\"",
                                  "VertexOut 2 0 [] []", "Body 3", "Const (VFloat 1.0)", "Var 0 \"Single V3F\"",
                                  "VertexOut 2 0 [] []", "Body 3"}));
    EXPECT_EQ(expUniverse(dag, std::vector<Exp>{constant, constant}), (std::vector<Exp>{constant, constant}));
    // The empty inner list adds nothing, leaving one constant from each of the other two.
    EXPECT_EQ(expUniverse(dag, std::vector<Ids>{{0}, {}, {0}}), (std::vector<Exp>{constant, constant}));
    // The pass's expression list leaves out the frame buffer it draws over.
    const std::vector<Exp> pass = expUniverse(dag, first);
    EXPECT_EQ(std::count(pass.begin(), pass.end(), fb), 0);
    EXPECT_EQ(pass.back(), first);
}

TEST_F(TwoPasses, AbsentNodesAndMissingArrays)
{
    const Exp stranger = Uni{"nowhere"};
    const std::string notFound = "src\\lib\\Vexlin\\Core\\DeBruijn:145:35-57: Irrefutable pattern failed for pattern Just i";
    // A lookup by expression fails with this message whichever traversal is called; a lookup by
    // unknown id, as with 99 below, fails in the map instead.
    EXPECT_EQ(fatalMessage([&] { expUniverse(dag, stranger); }), notFound);
    EXPECT_EQ(fatalMessage([&] { gpUniverse(dag, stranger); }), notFound);
    EXPECT_EQ(fatalMessage([&] { findFrameBuffer(dag, stranger); }), notFound);
    EXPECT_EQ(fatalMessage([&] { expUniverse(dag, std::int64_t{99}); }),
              "IntMap.at: key 99 is not an element of the map");

    // A store fresh from construction has no arrays; frame buffers need no lookup.
    DAG bare = dag;
    // Only the copy loses its arrays. Its nodes remain, so expressions still resolve to ids and
    // the failure comes at the array access, with the node's id as the index.
    bare.expUniverseV = UniverseArray();
    bare.gpUniverseV = UniverseArray();
    EXPECT_EQ(fatalMessage([&] { expUniverse(bare, constant); }), "Array.at: index 0 out of range (size 0)");
    EXPECT_EQ(fatalMessage([&] { gpUniverse(bare, vertices); }), "Array.at: index 1 out of range (size 0)");
    // The index is 7, not 16: the lookup is made for the pass's fragments rather than for the
    // pass.
    EXPECT_EQ(fatalMessage([&] { drawOperations(bare, first); }), "Array.at: index 7 out of range (size 0)");
    // This frame buffer is not in the graph, so the three calls using it succeed only because they
    // return it without resolving an id.
    const Exp elsewhere = FrameBuffer{{}};
    EXPECT_EQ(findFrameBuffer(bare, elsewhere), elsewhere);
    EXPECT_EQ(findFrameBuffer(bare, first), first);
    EXPECT_EQ(renderChain(bare, elsewhere), std::vector<Exp>{elsewhere});
    EXPECT_EQ(drawOperations(bare, elsewhere), std::vector<Exp>{elsewhere});
}

// Chains whose bottom is no frame buffer begin with the lowest pass; a chain that comes back to a
// pass (only in a store read back from text) stops instead of walking on.
TEST(RenderChain, OddChains)
{
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"u"});                                 // 0
    hashcons(dag, unknownTy("FrameBuffer"), Accumulate{0, 0, 0, 0, 0}); // 1
    hashcons(dag, unknownTy("FrameBuffer"), Accumulate{0, 0, 0, 0, 1}); // 2
    // The walk goes from 2 to 1 and then meets the non-frame-buffer node 0, which is left out of
    // the result.
    EXPECT_EQ(texts(renderChain(dag, toExp(dag, 2))), (Texts{"Accumulate 0 0 0 0 0", "Accumulate 0 0 0 0 1"}));

    DAG loop = emptyDAG();
    // Inserting straight into the store lets node 0 refer to id 1 before that exists. Node 1 then
    // refers back to 0, closing the loop, and the message names the pass where the walk began.
    loop.dagExp.insert(Accumulate{0, 0, 0, 0, 1});
    loop.dagExp.insert(Accumulate{0, 0, 0, 0, 0});
    EXPECT_EQ(fatalMessage([&] { renderChain(loop, toExp(loop, 0)); }),
              "renderChain: the previous frame buffers of Accumulate 0 0 0 0 1 form a cycle");
}

} // namespace
