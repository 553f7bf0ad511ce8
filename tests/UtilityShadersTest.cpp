// The shader-building helpers and the full-screen pass as the nodes they build.

#include "Utility.hpp"
#include "UtilityShadersTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// Every helper is converted into a graph of its own, so a size of 1 shows that nothing but the
// constant was built. The expected texts are those of Core::show, which puts negative numbers in
// parentheses: -2.0f reads "Const (VFloat (-2.0))", while 1.5f reads "Const (VFloat 1.5)".
TEST(ShaderConstants, EachWrapsItsValueInOneConstantNodeOfItsType)
{
    struct Case {
        const char* name;
        Graph graph;
        std::string node;
        std::string type;
    };
    const std::vector<Case> cases{
        {"floatV", convert(Utility::floatV(1.5f)), "Const (VFloat 1.5)", "Single Float"},
        {"floatF", convert(Utility::floatF(-2.0f)), "Const (VFloat (-2.0))", "Single Float"},
        {"intF", convert(Utility::intF(-7)), "Const (VInt (-7))", "Single Int"},
        {"v2FF", convert(Utility::v2FF({1.0f, 2.0f})), "Const (VV2F (V2 1.0 2.0))", "Single V2F"},
        {"v3FF", convert(Utility::v3FF({1.0f, 2.0f, 3.0f})), "Const (VV3F (V3 1.0 2.0 3.0))", "Single V3F"},
        {"v4FF", convert(Utility::v4FF({1.0f, 2.0f, 3.0f, 0.5f})), "Const (VV4F (V4 1.0 2.0 3.0 0.5))",
         "Single V4F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.graph.size(), 1) << c.name;
        EXPECT_EQ(c.graph.node(c.graph.root), c.node) << c.name;
        EXPECT_EQ(c.graph.type(c.graph.root), c.type) << c.name;
    }
    // The stage exists only in the C++ type of the expression, not in the node's text, so it has
    // to be checked at compile time.
    static_assert(std::is_same_v<decltype(Utility::floatV(1.0f)), Exp<V, float>>);
    static_assert(std::is_same_v<decltype(Utility::floatF(1.0f)), Exp<F, float>>);
}

TEST(ShaderConstants, TheStageLetterMakesNoDifferenceToTheNode)
{
    // Both expressions are converted into the same graph, where equal nodes share one id. With a
    // graph for each, both ids would belong to separate numberings and comparing them would prove
    // nothing.
    Graph g;
    const auto run = [&g](const auto& e) {
        return Vexlin::Convert::ToDeBruijn::convertExp(e.node()).unN(g.dag);
    };
    EXPECT_EQ(run(Utility::floatV(1.0f)), run(Utility::floatF(1.0f)));
    EXPECT_EQ(g.size(), 1);
}

// A swizzle builds one vector-construction node over the projections of one split of its
// argument, in component order, and keeps the argument's stage.
TEST(ShaderSwizzles, BuildOneVectorFromTheArgumentsComponents)
{
    // Offsets count from the last component backwards: in a V3 x is 2, y is 1 and z is 0, in a V4
    // x is 3. So {2, 1} for drop3 means x then y, and {3, 2, 1} for drop4 means x, y, z.
    struct Case {
        const char* name;
        Graph graph;
        std::string construction;
        std::string split;
        std::vector<std::int64_t> offsets; // of the projected components, in order
        std::string appended;              // the constant last component, if any
    };
    // Both uniforms can be called "v" because every case below has its own graph; the name is what
    // the loop looks for beneath the split.
    const auto v3 = Uni<V>(IV3F{"v"});
    const auto v4 = Uni<V>(IV4F{"v"});
    static_assert(std::is_same_v<decltype(Utility::drop3(v3)), Exp<V, V2F>>);
    static_assert(std::is_same_v<decltype(Utility::drop4(v4)), Exp<V, V3F>>);
    static_assert(std::is_same_v<decltype(Utility::snoc(v3, 1.0f)), Exp<V, V4F>>);
    static_assert(std::is_same_v<decltype(Utility::snoc(Uni<F>(IV3F{"v"}), 1.0f)), Exp<F, V4F>>);
    const std::vector<Case> cases{
        {"drop3", convert(Utility::drop3(v3)), "PrimTupToV2", "PrimV3ToTup", {2, 1}, ""},
        {"drop4", convert(Utility::drop4(v4)), "PrimTupToV3", "PrimV4ToTup", {3, 2, 1}, ""},
        {"snoc",
         convert(Utility::snoc(v3, 0.25f)),
         "PrimTupToV4",
         "PrimV3ToTup",
         {2, 1, 0},
         "Const (VFloat 0.25)"},
    };
    for (const Case& c : cases) {
        const Graph& g = c.graph;
        ASSERT_EQ(g.prim(g.root), c.construction) << c.name;
        const std::vector<std::int64_t> components = g.operands(g.root);
        // The count must be settled before components is indexed below. For snoc it is three
        // projections plus one appended constant, 4 in all; the other cases append nothing.
        ASSERT_EQ(components.size(), c.offsets.size() + (c.appended.empty() ? 0 : 1)) << c.name;
        for (std::size_t k = 0; k < c.offsets.size(); ++k) {
            const auto& prj = g.exp(components[k]).get<Core::Prj>();
            EXPECT_EQ(prj.offset, c.offsets[k]) << c.name;
            EXPECT_EQ(g.prim(prj.tuple), c.split) << c.name;
            EXPECT_EQ(g.node(g.operands(prj.tuple)[0]), "Uni \"v\"") << c.name;
        }
        if (!c.appended.empty()) {
            EXPECT_EQ(g.node(components.back()), c.appended) << c.name;
        }
        // The loop above only compares the split's primitive by name, component by component. A
        // single such node in the graph proves that the projections share it instead of splitting
        // the argument again for each component.
        EXPECT_EQ(g.count("PrimApp " + c.split), 1) << c.name;
    }
}

// The loop's body: the function and its result.
struct LoopParts {
    // All four are node ids. The first three are what the loop's functions return, already taken
    // out of their Lam and Body nodes; initial is the starting state itself.
    std::int64_t step, condition, result, initial;
};

LoopParts loopParts(const Graph& g, std::int64_t loop)
{
    const auto& l = g.exp(loop).get<Core::Loop>();
    // A function is a Lam whose body is a Body node, and the expression it returns is one level
    // further down.
    const auto bodyOf = [&g](std::int64_t lam) {
        return g.exp(g.exp(lam).get<Core::Lam>().body).get<Core::Body>().result;
    };
    return {bodyOf(l.step), bodyOf(l.condition), bodyOf(l.result), l.initial};
}

TEST(ShaderIter, IsOneLoopOverCounterAndValueWhateverTheCount)
{
    const auto s0 = Uni<F>(IV4F{"s0"});
    const auto twice = [](const Exp<F, V4F>& x) { return x * Utility::floatF(2.0f); };
    // -1 and 0 never enter the loop when run, yet must give the same nodes as 3, so the helper may
    // not treat them specially. 1000 would show up in the node counts if the loop were unrolled.
    for (std::int32_t n : {-1, 0, 3, 1000}) {
        Graph g = convert(Utility::iter(Utility::intF(n), s0, twice));
        SCOPED_TRACE(n);
        // The root must be the only loop. This stops the test early, since loopParts reads the
        // root as a Loop.
        ASSERT_EQ(g.all("Loop "), std::vector<std::int64_t>{g.root});
        EXPECT_EQ(g.type(g.root), "Single V4F");
        // fn is described once, as the loop's body, not once per iteration.
        EXPECT_EQ(g.count("PrimApp PrimMulS "), 1);
        const LoopParts parts = loopParts(g, g.root);

        // initial state: (0, s0)
        const auto& initial = g.exp(parts.initial).get<Core::Tup>();
        ASSERT_EQ(initial.components.size(), 2u);
        EXPECT_EQ(g.node(initial.components[0]), "Const (VInt 0)");
        EXPECT_EQ(g.node(initial.components[1]), "Uni \"s0\"");
        EXPECT_EQ(g.type(parts.initial), "Tuple [Single Int,Single V4F]");

        // condition: counter < n, strictly
        EXPECT_EQ(g.prim(parts.condition), "PrimLessThan");
        const auto less = g.operands(parts.condition);
        EXPECT_EQ(g.exp(less[0]).get<Core::Prj>().offset, 1); // the counter: first of (Int, V4F)
        // Matches how Core::show writes integers: -1 becomes "(-1)", 3 stays "3".
        const std::string bound = n < 0 ? '(' + std::to_string(n) + ')' : std::to_string(n);
        EXPECT_EQ(g.node(less[1]), "Const (VInt " + bound + ")");

        // step: (counter + 1, fn value)
        const auto& step = g.exp(parts.step).get<Core::Tup>();
        ASSERT_EQ(step.components.size(), 2u);
        EXPECT_EQ(g.prim(step.components[0]), "PrimAddS");
        EXPECT_EQ(g.node(g.operands(step.components[0])[1]), "Const (VInt 1)");
        EXPECT_EQ(g.prim(step.components[1]), "PrimMulS");
        EXPECT_EQ(g.exp(g.operands(step.components[1])[0]).get<Core::Prj>().offset, 0); // the value

        // result: the value of the final state
        EXPECT_EQ(g.exp(parts.result).get<Core::Prj>().offset, 0);
    }
}

TEST(ShaderIter, TheCountCanBeAUniform)
{
    // The count need not be known when the graph is built: the condition's right operand is the
    // uniform's node itself, so the bound is read at run time. The state here carries a float
    // instead of a vector.
    Graph g = convert(Utility::iter(Uni<F>(IInt{"count"}), Utility::floatF(1.0f),
                                    [](const Exp<F, float>& x) { return x + x; }));
    const LoopParts parts = loopParts(g, g.root);
    EXPECT_EQ(g.node(g.operands(parts.condition)[1]), "Uni \"count\"");
}

// ---------------------------------------------------------------------------------------------
// The full-screen pass.

Utility::ScreenFragmentOut grey(const Exp<F, V2F>&)
{
    // Ignores uv, so the fragment function is a single constant and adds no arithmetic to the
    // graphs examined below.
    return FragmentOut(hlist(Utility::v4FF({0.5f, 0.5f, 0.5f, 1.0f})));
}

TEST(FullScreenPass, IsThePassOfTheSharedPiecesOverSlotScreenQuad)
{
    Graph g = convert(ScreenOut(Utility::renderScreen(grey)));
    EXPECT_EQ(g.node(g.root).rfind("ScreenOut ", 0), 0u);
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 1u);
    // From here the checks follow the stream links backwards, from Accumulate through Rasterize
    // and Transform to the Fetch of the slot.
    const auto& pass = g.exp(passes[0]).get<Core::Accumulate>();
    EXPECT_EQ(g.node(pass.context),
              "AccumulationContext Nothing [ColorOp NoBlending (VV4B (V4 True True True True))]");
    EXPECT_EQ(g.node(pass.filter), "PassAll");
    // The pass starts from a fresh one-layer image cleared to opaque black, not from the output of
    // another pass.
    EXPECT_EQ(g.node(pass.previous), "FrameBuffer [ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))]");
    const auto& raster = g.exp(pass.stream).get<Core::Rasterize>();
    EXPECT_EQ(Core::show(raster.context), "TriangleCtx CullNone PolygonFill NoOffset LastVertex");
    const auto& transform = g.exp(raster.stream).get<Core::Transform>();
    EXPECT_EQ(g.node(transform.stream), "Fetch \"ScreenQuad\" Triangles [(\"position\",V2F)]");
    EXPECT_EQ(g.type(transform.function), "Single V2F"); // the Lam's argument: the attribute
    // The image is the frame buffer's last (only) image.
    EXPECT_EQ(g.find("PrjFrameBuffer \"\" 0 " + std::to_string(passes[0])),
              g.exp(g.root).get<Core::ScreenOut>().image);
}

TEST(FullScreenPass, VertexFunctionPlacesTheQuadAndHandsOnUvWithoutPerspective)
{
    Graph g = convert(ScreenOut(Utility::renderScreen(grey)));
    const auto& transform = g.exp(g.all("Transform ")[0]).get<Core::Transform>();
    const std::int64_t out = g.exp(g.exp(transform.function).get<Core::Lam>().body).get<Core::Body>().result;
    const auto& vertex = g.exp(out).get<Core::VertexOut>();
    // The quad's attribute as the vertex function sees it. Its id is compared below to show that
    // position and uv both come from this one node.
    const std::int64_t p = g.find("Var 0 \"Single V2F\"");

    // position (p.x, p.y, 1, 1) with one constant 1.0, also the point size
    ASSERT_EQ(g.prim(vertex.position), "PrimTupToV4");
    const auto xyzw = g.operands(vertex.position);
    EXPECT_EQ(g.node(xyzw[2]), "Const (VFloat 1.0)");
    // Comparing ids, not texts, checks that z, w and the point size are the same node.
    EXPECT_EQ(xyzw[3], xyzw[2]);
    EXPECT_EQ(vertex.pointSize, xyzw[2]);
    EXPECT_EQ(g.operands(g.exp(xyzw[0]).get<Core::Prj>().tuple), std::vector<std::int64_t>{p});
    EXPECT_TRUE(vertex.clipDistances.empty());

    // uv = (p * 0.5) + 0.5
    ASSERT_EQ(vertex.outputs.size(), 1u);
    // uv must be wrapped in NoPerspective; get reads the interpolated value inside it.
    const std::int64_t uv = g.exp(vertex.outputs[0]).get<Core::NoPerspective>().value;
    EXPECT_EQ(g.prim(uv), "PrimAddS");
    const auto sum = g.operands(uv);
    EXPECT_EQ(g.node(sum[1]), "Const (VFloat 0.5)");
    EXPECT_EQ(g.prim(sum[0]), "PrimMulS");
    // The 0.5 that scales is the same node as the 0.5 that is added. It maps clip space to texture
    // space: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
    EXPECT_EQ(g.operands(sum[0]), (std::vector<std::int64_t>{p, sum[1]}));
}

TEST(FullScreenPass, FrameBufferAndImageFormsDescribeTheSamePass)
{
    // Both forms go into one graph, so equal ids mean equal descriptions all the way down, and the
    // second conversion adds no further Accumulate node.
    Graph g;
    const auto run = [&g](const GPOutput& out) {
        return Vexlin::Convert::ToDeBruijn::convertGPOutput(out).unN(g.dag);
    };
    const std::int64_t viaImage = run(ScreenOut(Utility::renderScreen(grey)));
    const std::int64_t viaFrameBuffer =
        run(ScreenOut(PrjFrameBuffer("", tix0, Utility::renderScreen_(grey))));
    EXPECT_EQ(viaImage, viaFrameBuffer);
    EXPECT_EQ(g.count("Accumulate "), 1);
}

TEST(FullScreenPass, ImageSamplerReadsTheImageAsASquareFloatTexture)
{
    Graph g = convert(Utility::imageSampler(256, Utility::renderScreen(grey)));
    const auto& s = g.exp(g.root).get<Core::Sampler>();
    EXPECT_EQ(Core::show(s.filter), "LinearFilter");
    EXPECT_EQ(Core::show(s.edgeMode), "ClampToEdge");
    // The texture refers to its source image by node id, so the expected text has to be put
    // together from the id found in this graph. The one size argument, 256, gives both width and
    // height.
    const std::string image = std::to_string(g.all("PrjFrameBuffer ")[0]);
    EXPECT_EQ(g.node(s.texture),
              "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 256 256)) NoMip [" + image + "]");
}

} // namespace
