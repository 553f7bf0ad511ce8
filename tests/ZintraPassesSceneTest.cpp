// The scene passes as the nodes they build: the slot name of a node, each node kind's stream,
// raster and fragment state, what its vertex function hands on, and the pre-order of the passes
// over groups.

#include "UtilityShadersTestSupport.hpp"
#include "ZintraPasses.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;
using namespace BrelvanVX;

namespace {

using P2 = Knot::V2<ShaderFloat>;
using P3 = Knot::V3<ShaderFloat>;
using N = std::int64_t;
using S = ShaderFloat;

// The depth 1000.0 and the colour (0, 0, 0.4, 1) come back as text in the expected previous node
// of a pass below, so a change here must be made there too.
Zintra::SceneFrameBuffer cleared()
{
    return FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0.0f, 0.0f, 0.4f, 1.0f})));
}

// Serves as the z of every test shape: a uniform is easy to recognise in the graph and cannot be
// confused with a component of the input position.
ShaderFloat timeV()
{
    return Uni<V>(IFloat{"time"});
}

// The shape is (t, 2t, time). It uses one parameter only, so the position test can tell a curve,
// "x,x*2,time,1", from a surface, "x,y,time,1".
CompiledWire curve(N number)
{
    return Wire1D<N, S>{number, std::nullopt, 10, [](const S& t) {
                            return P3{t, t * Const<V>(2.0f), timeV()};
                        }};
}

// Hands both parameters through unchanged, so x and y stay plain projections of the vertex input
// in the graph and a swapped order would show.
Surface<S> plane()
{
    return [](const P2& p) { return P3{p.x, p.y, timeV()}; };
}

// With everything off, the surface is one-sided and has no normal, colour or opacity function. The
// cases use designated initialisers, which must follow the order of these members: simpleColor has
// to be named before colour.
struct SurfaceOptions {
    bool twosided = false;
    bool simpleColor = false;
    bool normal = false;
    bool colour = false;
    bool alpha = false;
};

CompiledWire surface(N number, SurfaceOptions o)
{
    // Each lambda is wrapped in its std::optional type because the two branches of a conditional
    // need a common type, which a bare lambda and std::nullopt do not have.
    return Wire2D<N, S>{number,
                        std::nullopt,
                        o.twosided,
                        o.simpleColor,
                        4,
                        4,
                        plane(),
                        o.normal ? std::optional<Surface<S>>([](const P2& p) {
                            // The components (y, x, y) are built from the parameters, so the
                            // normal handed on is a PrimTupToV3 node and not the constant zero
                            // vector used when this function is absent.
                            return P3{p.y, p.x, p.y};
                        })
                                 : std::nullopt,
                        o.colour ? std::optional<Surface<S>>([](const P2& p) {
                            return P3{p.x, p.x, p.y};
                        })
                                 : std::nullopt,
                        o.alpha ? std::optional<Field<S>>([](const P2& p) { return p.y * Const<V>(0.5f); })
                                : std::nullopt};
}

// Takes a colour function at most. The particle cases still expect the blended context, while a
// surface gets it in the cases only when it has an opacity function.
CompiledWire particles(N number, bool colour)
{
    return WParticle<N, S>{number,
                           std::nullopt,
                           true,
                           4,
                           4,
                           4,
                           plane(),
                           std::nullopt,
                           colour ? std::optional<Surface<S>>([](const P2& p) {
                               return P3{p.x, p.x, p.y};
                           })
                                  : std::nullopt,
                           std::nullopt};
}

// Wraps the frame buffer as a screen output before converting it, so the root of the graph is a
// ScreenOut node. slotsInDrawingOrder relies on that when it unwraps the root.
Graph passesOf(const Zintra::SceneFrameBuffer& f)
{
    return convert(ScreenOut(PrjFrameBuffer("", tix0, f)));
}

// The slots the passes of a scene frame buffer read, in drawing order.
std::vector<std::string> slotsInDrawingOrder(const Graph& g)
{
    std::vector<std::string> slots;
    // Unwraps ScreenOut and PrjFrameBuffer to reach the outermost node of the frame buffer, which
    // is the pass drawn last.
    std::int64_t at =
        g.exp(g.exp(g.root).get<Core::ScreenOut>().image).get<Core::PrjFrameBuffer>().frameBuffer;
    // Each pass refers to the one before it, so the walk runs backwards in drawing order and ends
    // at the first node that is not an Accumulate, here the cleared frame buffer. Without passes
    // the result is empty.
    while (const auto* pass = g.exp(at).getIf<Core::Accumulate>()) {
        const auto& raster = g.exp(pass->stream).get<Core::Rasterize>();
        const auto& fetch = g.exp(g.exp(raster.stream).get<Core::Transform>().stream).get<Core::Fetch>();
        // Inserting at the front undoes the backward walk: for curve 1 followed by surface 12 it
        // meets "stream12" first, then puts "stream1" before it.
        slots.insert(slots.begin(), fetch.slot.bytes);
        at = pass->previous;
    }
    return slots;
}

TEST(SceneSlots, AreStreamFollowedByTheDecimalNumber)
{
    // The numbers cover zero, one and two digits without padding, a value beyond 32 bits
    // (9000000000) and a negative one, which keeps its sign.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "stream0"},  {7, "stream7"}, {10, "stream10"}, {12, "stream12"}, {9000000000, "stream9000000000"},
        {-3, "stream-3"}};
    for (const auto& [number, name] : cases) {
        EXPECT_EQ(Zintra::streamName(number).bytes, name);
    }
}

// Each drawable kind: one pass over its own slot with the raster and fragment state of its kind,
// the fragment function chosen by the colour function, and the vertex outputs in order.
TEST(ScenePasses, EachDrawableKindSetsItsStreamRasterDepthAndBlending)
{
    const std::string opaque =
        "AccumulationContext Nothing [DepthOp Less True,ColorOp NoBlending (VV4B (V4 True True True True))]";
    // Unlike the opaque context, the flag after Less is False and the colour is mixed by source
    // alpha; the Less comparison itself stays.
    const std::string blended =
        "AccumulationContext Nothing [DepthOp Less False,ColorOp (Blend (FuncAdd,FuncAdd) "
        "((SrcAlpha,OneMinusSrcAlpha),(SrcAlpha,OneMinusSrcAlpha)) (V4 1.0 1.0 1.0 1.0)) "
        "(VV4B (V4 True True True True))]";
    const std::string culled = "TriangleCtx (CullFront CW) PolygonFill NoOffset LastVertex";
    const std::string bothSides = "TriangleCtx CullNone PolygonFill NoOffset LastVertex";
    // The four plain outputs are the input position, the normal, the eye-space point and, flat,
    // the opacity. A colour function adds a fifth, smooth output, and the flat one stays last.
    // Curves hand on the position alone.
    const std::string plain = "Smooth,Smooth,Smooth,Flat", coloured = "Smooth,Smooth,Smooth,Smooth,Flat";
    struct Case {
        const char* name;
        CompiledWire node;
        std::string fetch;
        std::string raster;
        std::string context;
        std::set<std::string> textures; // texture slots the fragment function reads
        std::string outputs;            // interpolation of the vertex outputs, in order
    };
    // The surface cases share number 8 and each switches on at most one option, so a difference
    // from the one-sided case comes from that option alone.
    const std::vector<Case> cases{
        {"curve",
         curve(7),
         "Fetch \"stream7\" Triangles [(\"position\",V3F)]",
         "TriangleCtx CullNone (PolygonLine 1.0) NoOffset LastVertex",
         opaque,
         {"myTextureSampler"},
         "Smooth"},
        {"one-sided surface",
         surface(8, {}),
         "Fetch \"stream8\" Triangles [(\"position\",V3F)]",
         culled,
         opaque,
         {"myTextureSampler"},
         plain},
        {"two-sided surface",
         surface(8, {.twosided = true}),
         "Fetch \"stream8\" Triangles [(\"position\",V3F)]",
         bothSides,
         opaque,
         {"myTextureSampler"},
         plain},
        {"translucent surface",
         surface(8, {.alpha = true}),
         "Fetch \"stream8\" Triangles [(\"position\",V3F)]",
         culled,
         blended,
         {"myTextureSampler"},
         plain},
        {"coloured surface",
         surface(8, {.colour = true}),
         "Fetch \"stream8\" Triangles [(\"position\",V3F)]",
         culled,
         opaque,
         {},
         coloured},
        {"particles",
         particles(9, false),
         "Fetch \"stream9\" Points [(\"position\",V3F)]",
         "PointCtx ProgramPointSize 10.0 UpperLeft",
         blended,
         {"ParticleTexture"},
         plain},
        {"coloured particles",
         particles(9, true),
         "Fetch \"stream9\" Points [(\"position\",V3F)]",
         "PointCtx ProgramPointSize 10.0 UpperLeft",
         blended,
         {},
         coloured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g = passesOf(Zintra::addWirePass(cleared(), c.node));
        const std::vector<std::int64_t> passes = g.all("Accumulate ");
        // An assertion and not an expectation, because passes[0] is read next and does not exist
        // if the node built no pass.
        ASSERT_EQ(passes.size(), 1u);
        const auto& pass = g.exp(passes[0]).get<Core::Accumulate>();
        EXPECT_EQ(g.node(pass.context), c.context);
        EXPECT_EQ(g.node(pass.filter), "PassAll");
        // The pass sits directly on the cleared frame buffer, with nothing drawn in between.
        EXPECT_EQ(g.node(pass.previous),
                  "FrameBuffer [DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]");
        const auto& raster = g.exp(pass.stream).get<Core::Rasterize>();
        EXPECT_EQ(Core::show(raster.context), c.raster);
        const auto& transform = g.exp(raster.stream).get<Core::Transform>();
        EXPECT_EQ(g.node(transform.stream), c.fetch);

        // Collected over the whole graph, which is enough because it holds a single pass. The set
        // merges repeated reads of one slot and stays empty for the kinds coloured by their own
        // function.
        std::set<std::string> textures;
        for (std::int64_t id : g.all("TextureSlot ")) {
            textures.insert(g.exp(id).get<Core::TextureSlot>().slot.bytes);
        }
        EXPECT_EQ(textures, c.textures);
        // The function is a Lam around a Body, whose result holds the fragment outputs; the first
        // colour is the one checked. The vertex function below is unwrapped the same way.
        const std::int64_t colour =
            g.exp(g.exp(g.exp(pass.function).get<Core::Lam>().body).get<Core::Body>().result)
                .get<Core::FragmentOutRastDepth>()
                .colors.at(0);
        EXPECT_EQ(g.type(colour), "Single V4F");

        const auto& vertex =
            g.exp(g.exp(g.exp(transform.function).get<Core::Lam>().body).get<Core::Body>().result)
                .get<Core::VertexOut>();
        std::string outputs;
        for (std::int64_t o : vertex.outputs) {
            const std::string text = g.node(o);
            // Keeps the text up to the first space, which is the kind of interpolation, and drops
            // the value that follows it. Four outputs thus join to "Smooth,Smooth,Smooth,Flat".
            outputs += (outputs.empty() ? "" : ",") + text.substr(0, text.find(' '));
        }
        EXPECT_EQ(outputs, c.outputs);
        // Holds for particles as well, although their raster context is the one with a programmed
        // point size.
        EXPECT_EQ(g.node(vertex.pointSize), "Const (VFloat 1.0)");
        EXPECT_TRUE(vertex.clipDistances.empty());
    }
}

// The flag picks one of two expressions: the unlit colour is not shaded by light 1.
TEST(ScenePasses, SimpleColourLeavesTheColouredSurfaceUnlit)
{
    // Both surfaces have the same colour function and differ only in simpleColor, so the one dot
    // product, present here and gone in the other graph, belongs to the shading.
    Graph lit = passesOf(Zintra::addWirePass(cleared(), surface(1, {.colour = true})));
    Graph simple =
        passesOf(Zintra::addWirePass(cleared(), surface(1, {.simpleColor = true, .colour = true})));
    EXPECT_EQ(lit.count("PrimApp PrimDot "), 1);
    EXPECT_EQ(simple.count("PrimApp PrimDot "), 0);
}

// Position "MVP" x (shape, 1) from the first parameter (curves) or the first two (surfaces); the
// eye-space point "MV" x the same (shape, 1); zero normal and opacity 1 without their functions.
TEST(ScenePasses, VertexFunctionsPlaceTheShapeAndHandOnItsParts)
{
    struct Case {
        const char* name;
        CompiledWire node;
        std::string positionComponents; // the point's four components as node texts
        // Left empty for curves, which marks the case as having no outputs beyond the position.
        std::string normal;             // the node handed on as n (surfaces)
        std::string alpha;              // the node handed on as a (surfaces)
    };
    const std::string x = "Prj 2 ", y = "Prj 1 ";
    std::vector<Case> cases{
        {"curve", curve(1), "x,x*2,time,1", "", ""},
        {"surface without normal or opacity", surface(2, {}), "x,y,time,1", "Const (VV3F (V3 0.0 0.0 0.0))",
         "Const (VFloat 1.0)"},
        {"surface with normal and opacity", surface(2, {.normal = true, .alpha = true}), "x,y,time,1",
         "PrimApp PrimTupToV3 ", "PrimApp PrimMulS "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g = passesOf(Zintra::addWirePass(cleared(), c.node));
        const auto& transform = g.exp(g.all("Transform ")[0]).get<Core::Transform>();
        const auto& vertex =
            g.exp(g.exp(g.exp(transform.function).get<Core::Lam>().body).get<Core::Body>().result)
                .get<Core::VertexOut>();
        // The vertex input itself. Both the components of the placed point and the first output
        // are traced back to this one node.
        const std::int64_t p = g.find("Var 0 \"Single V3F\"");
        ASSERT_EQ(g.prim(vertex.position), "PrimMulMatVec");
        const auto mvp = g.operands(vertex.position);
        EXPECT_EQ(g.node(mvp[0]), "Uni \"MVP\"");
        ASSERT_EQ(g.prim(mvp[1]), "PrimTupToV4");
        std::string components;
        for (std::int64_t k : g.operands(mvp[1])) {
            // A node that none of the branches below recognises keeps its full text, so a mismatch
            // shows in the failure message what stood in its place.
            std::string name = g.node(k);
            if (const auto* prj = g.exp(k).getIf<Core::Prj>()) {
                // a component of p, split once
                EXPECT_EQ(g.operands(prj->tuple), std::vector<std::int64_t>{p});
                // The offset counts from the end of the tuple: of (x, y, z), 2 is x, 1 is y and 0
                // is z.
                name = prj->offset == 2 ? "x" : prj->offset == 1 ? "y" : "z";
            } else if (name == "Uni \"time\"") {
                name = "time";
            } else if (name == "Const (VFloat 1.0)") {
                name = "1";
            } else if (g.exp(k).getIf<Core::PrimApp>() && g.prim(k) == "PrimMulS") {
                name = "x*2";
            }
            components += (components.empty() ? "" : ",") + name;
        }
        EXPECT_EQ(components, c.positionComponents);
        // The first output is the untransformed input, not the shape computed from it.
        EXPECT_EQ(g.exp(vertex.outputs.at(0)).get<Core::Smooth>().value, p);
        // A curve is finished here; the checks that follow index outputs it does not have.
        if (c.normal.empty()) {
            EXPECT_EQ(vertex.outputs.size(), 1u);
            continue;
        }
        ASSERT_EQ(vertex.outputs.size(), 4u);
        // rfind with start 0 yields 0 only if the text begins with the expected one. A prefix is
        // compared because a PrimApp text goes on with its operands, while the constants are given
        // in full.
        EXPECT_EQ(g.node(g.exp(vertex.outputs[1]).get<Core::Smooth>().value).rfind(c.normal, 0), 0u);
        const std::int64_t e = g.exp(vertex.outputs[2]).get<Core::Smooth>().value;
        ASSERT_EQ(g.prim(e), "PrimMulMatVec");
        // The second operand must be the very node that "MVP" is applied to, so the shape is
        // evaluated once and both products use the same point.
        EXPECT_EQ(g.operands(e), (std::vector<std::int64_t>{g.find("Uni \"MV\""), mvp[1]}));
        // The opacity is read as a Flat node, so it is handed on without interpolation, unlike the
        // three outputs before it.
        EXPECT_EQ(g.node(g.exp(vertex.outputs[3]).get<Core::Flat>().value).rfind(c.alpha, 0), 0u);
    }
}

// Groups add their children's passes in pre-order; nodes without a pass and empty groups return
// the frame buffer they were given.
TEST(ScenePasses, GroupsAddTheirChildrenInPreOrder)
{
    const CompiledWire camera = WCamera<N, S>{std::nullopt, CamMat{glm::mat4(1.0f)}};
    const CompiledWire text = WText2D<N, S>{5, std::nullopt, defaultCam, U"hi"};
    const CompiledWire fade = WFadeOut<N, S>{3, 2.0f};
    const CompiledWire emptyGroup = WHorizontal<N, S>{4, {}};
    // Slot 12 comes before 10 and 11, so sorting by number would not give the expected order. The
    // nested groups put 12, 10 and 11 between 1 and 13, while the text, camera, fade-out and empty
    // group leave no slot behind.
    const CompiledWire tree = WHorizontal<N, S>{
        0,
        {curve(1),
         WVertical<N, S>{
             2, {surface(12, {}), emptyGroup, fade, WHorizontal<N, S>{6, {curve(10), particles(11, false)}}}},
         text, camera, surface(13, {.alpha = true})}};
    EXPECT_EQ(slotsInDrawingOrder(passesOf(Zintra::addWirePass(cleared(), tree))),
              (std::vector<std::string>{"stream1", "stream12", "stream10", "stream11", "stream13"}));
    // the fold over a sequence of nodes
    EXPECT_EQ(
        slotsInDrawingOrder(passesOf(Zintra::sceneFrameBuffer(cleared(), {surface(3, {}), tree, curve(2)}))),
        (std::vector<std::string>{"stream3", "stream1", "stream12", "stream10", "stream11", "stream13",
                                  "stream2"}));

    // Kept in one variable because the checks compare nodes: each result must be the node of this
    // frame buffer, not another one built alike.
    const Zintra::SceneFrameBuffer start = cleared();
    for (const CompiledWire* unchanged : {&camera, &text, &fade, &emptyGroup}) {
        EXPECT_TRUE(sameNode(Zintra::addWirePass(start, *unchanged).node(), start.node()));
    }
    // An empty sequence leaves the fold at its starting value.
    EXPECT_TRUE(sameNode(Zintra::sceneFrameBuffer(start, {}).node(), start.node()));
}

} // namespace
