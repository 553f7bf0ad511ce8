// The main pipeline, the text pass and the loading-screen pipeline as the nodes they build: the
// chains and their frame buffers, the hand-over textures, the slots, uniforms and textures of the
// whole pipeline, the text pass's vertex, fragment and blending, and the root's failure.

#include "UtilityShadersTestSupport.hpp"
#include "ZintraPasses.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;
using namespace BrelvanVX;

namespace {

using N = std::int64_t;
using S = ShaderFloat;

CompiledWire emptyRoot()
{
    return WHorizontal<N, S>{0, {}};
}

CompiledWire curve(N number)
{
    return Wire1D<N, S>{number, std::nullopt, 10, [](const S& t) {
                            return Knot::V3<S>{t, t, Uni<V>(IFloat{"time"})};
                        }};
}

std::set<std::string> texts(const Graph& g, const std::string& prefix)
{
    std::set<std::string> out;
    for (std::int64_t id : g.all(prefix)) {
        out.insert(g.node(id));
    }
    return out;
}

const std::string screenContext =
    "AccumulationContext Nothing [ColorOp NoBlending (VV4B (V4 True True True True))]";
const std::string textContext =
    "AccumulationContext Nothing [ColorOp (Blend (FuncAdd,FuncAdd) ((One,One),(OneMinusSrcAlpha,One)) "
    "(V4 0.0 0.0 0.0 0.0)) (VV4B (V4 True True True True))]";
const std::string screenTarget = "FrameBuffer [ColorImage 1 (VV4F (V4 0.0 0.0 0.0 1.0))]";

// The texture and sampler a pass reads its predecessor's colour image through.
std::string handOver(std::int64_t image)
{
    return "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 1024 1024)) NoMip [" + std::to_string(image) + "]";
}

// The sampler of a render texture that the pass's fragment stage reads, or -1 (the generated
// stage names such a sampler "image<id>").
std::int64_t renderTextureRead(Graph& g, std::int64_t pass)
{
    std::int64_t found = -1;
    for (const std::string& name : passStages(g, pass).samplers) {
        if (name.rfind("image", 0) == 0) {
            EXPECT_EQ(found, -1) << "a second render texture";
            found = std::stoll(name.substr(5));
        }
    }
    return found;
}

// Four chains in order: the scene into its cleared frame buffer, the glitch over the quad into an
// opaque red target, the copy and the text into one full-screen target, the brightness into
// another chain from the same target description; each chain's colour image handed on through a
// 1024 x 1024 float texture behind a linear, edge-clamped sampler.
TEST(MainPipeline, ChainsTheSceneGlitchCopyWithTextAndBrightness)
{
    Graph g = convert(Zintra::mainPipeline(WHorizontal<N, S>{0, {curve(1)}}));
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 5u);
    const auto pass = [&](std::size_t k) { return g.exp(passes[k]).get<Core::Accumulate>(); };
    const auto fetchOf = [&](std::size_t k) {
        const auto& raster = g.exp(pass(k).stream).get<Core::Rasterize>();
        return g.node(g.exp(raster.stream).get<Core::Transform>().stream);
    };
    // scene
    EXPECT_EQ(fetchOf(0), "Fetch \"stream1\" Triangles [(\"position\",V3F)]");
    EXPECT_EQ(g.node(pass(0).previous),
              "FrameBuffer [DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]");
    // glitch
    EXPECT_EQ(fetchOf(1), "Fetch \"ScreenQuad\" Triangles [(\"position\",V2F)]");
    EXPECT_EQ(g.node(pass(1).context), screenContext);
    EXPECT_EQ(g.node(pass(1).previous), "FrameBuffer [ColorImage 1 (VV4F (V4 1.0 0.0 0.0 1.0))]");
    // copy, and the text over it
    EXPECT_EQ(fetchOf(2), "Fetch \"ScreenQuad\" Triangles [(\"position\",V2F)]");
    EXPECT_EQ(g.node(pass(2).context), screenContext);
    EXPECT_EQ(g.node(pass(2).previous), screenTarget);
    EXPECT_EQ(fetchOf(3), "Fetch \"textMesh\" Triangles [(\"position\",V2F),(\"uv\",V2F)]");
    EXPECT_EQ(g.node(pass(3).context), textContext);
    EXPECT_EQ(pass(3).previous, passes[2]);
    // brightness, from the same target description, to the screen
    EXPECT_EQ(fetchOf(4), "Fetch \"ScreenQuad\" Triangles [(\"position\",V2F)]");
    EXPECT_EQ(g.node(pass(4).context), screenContext);
    EXPECT_EQ(pass(4).previous, pass(2).previous);
    const std::int64_t shown = g.exp(g.root).get<Core::ScreenOut>().image;
    EXPECT_EQ(g.node(shown), "PrjFrameBuffer \"\" 0 " + std::to_string(passes[4]));

    // hand-overs: scene -> glitch, glitch -> copy, copy with text -> brightness
    for (const auto& [reader, writer] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {2, 1}, {4, 3}}) {
        SCOPED_TRACE(reader);
        const std::int64_t sampler = renderTextureRead(g, passes[reader]);
        ASSERT_NE(sampler, -1);
        const auto& s = g.exp(sampler).get<Core::Sampler>();
        EXPECT_EQ(Core::show(s.filter), "LinearFilter");
        EXPECT_EQ(Core::show(s.edgeMode), "ClampToEdge");
        const std::int64_t image = g.find("PrjFrameBuffer \"\" 0 " + std::to_string(passes[writer]));
        ASSERT_NE(image, -1);
        EXPECT_EQ(g.node(s.texture), handOver(image));
    }
    // the text pass reads no render texture
    EXPECT_EQ(renderTextureRead(g, passes[3]), -1);
}

TEST(MainPipeline, DeclaresTheShowsSlotsUniformsAndTextures)
{
    Graph g = convert(Zintra::mainPipeline(WHorizontal<N, S>{0, {curve(1), curve(2)}}));
    std::set<std::string> slots;
    for (std::int64_t id : g.all("Fetch ")) {
        slots.insert(g.exp(id).get<Core::Fetch>().slot.bytes);
    }
    EXPECT_EQ(slots, (std::set<std::string>{"ScreenQuad", "stream1", "stream2", "textMesh"}));
    EXPECT_EQ(texts(g, "Uni "),
              (std::set<std::string>{"Uni \"MVP\"", "Uni \"brightness\"", "Uni \"down\"", "Uni \"on\"",
                                     "Uni \"outlineWidth\"", "Uni \"textAlpha\"", "Uni \"textTransform\"",
                                     "Uni \"time\"", "Uni \"up\""}));
    std::set<std::string> textures;
    for (std::int64_t id : g.all("TextureSlot ")) {
        textures.insert(g.exp(id).get<Core::TextureSlot>().slot.bytes);
    }
    EXPECT_EQ(textures, (std::set<std::string>{"DistorsionTex", "fontAtlas", "myTextureSampler"}));
}

// An empty root leaves the scene image the cleared frame buffer; the other four passes remain.
TEST(MainPipeline, AnEmptyRootKeepsEveryScreenPass)
{
    Graph g = convert(Zintra::mainPipeline(emptyRoot()));
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 4u);
    const std::int64_t sampler = renderTextureRead(g, passes[0]);
    ASSERT_NE(sampler, -1);
    const std::int64_t scene =
        g.find("FrameBuffer [DepthImage 1 1000.0,ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]");
    EXPECT_EQ(g.node(g.exp(sampler).get<Core::Sampler>().texture),
              handOver(g.find("PrjFrameBuffer \"\" 0 " + std::to_string(scene))));
}

TEST(MainPipeline, ARootThatIsNoParallelGroupStops)
{
    const std::string message = "Zintra:(460,23)-(461,85): Non-exhaustive patterns in case";
    for (const CompiledWire& root :
         {CompiledWire(WVertical<N, S>{0, {}}), curve(0), CompiledWire(WFadeOut<N, S>{0, 1.0f})}) {
        EXPECT_EQ(TestSupport::fatalMessage([&] { Zintra::mainPipeline(root); }), message);
    }
}

// The glitch pass hands the quad position itself on, for the glitch to map; the copy passes the
// texel on; the brightness scales all four channels.
TEST(MainPipeline, GlitchVertexCopyAndBrightness)
{
    Graph g = convert(Zintra::mainPipeline(emptyRoot()));
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    const auto vertexOf = [&](std::int64_t pass) {
        const auto& raster = g.exp(g.exp(pass).get<Core::Accumulate>().stream).get<Core::Rasterize>();
        const auto& t = g.exp(raster.stream).get<Core::Transform>();
        return g.exp(g.exp(g.exp(t.function).get<Core::Lam>().body).get<Core::Body>().result)
            .get<Core::VertexOut>();
    };
    const auto colourOf = [&](std::int64_t pass) {
        const auto& p = g.exp(pass).get<Core::Accumulate>();
        return g.exp(g.exp(g.exp(p.function).get<Core::Lam>().body).get<Core::Body>().result)
            .get<Core::FragmentOut>()
            .colors.at(0);
    };
    const auto glitch = vertexOf(passes[0]);
    const std::int64_t p = g.find("Var 0 \"Single V2F\"");
    EXPECT_EQ(g.exp(glitch.outputs.at(0)).get<Core::NoPerspective>().value, p);
    const auto xyzw = g.operands(glitch.position);
    EXPECT_EQ(g.node(xyzw[2]), "Const (VFloat 1.0)");
    EXPECT_EQ(xyzw[3], xyzw[2]);
    EXPECT_EQ(glitch.pointSize, xyzw[2]);

    const std::int64_t copied = colourOf(passes[1]);
    EXPECT_EQ(g.prim(copied), "PrimTexture");
    const std::int64_t bright = colourOf(passes[3]);
    EXPECT_EQ(g.prim(bright), "PrimMulS");
    const auto product = g.operands(bright);
    EXPECT_EQ(g.prim(product[0]), "PrimTexture");
    EXPECT_EQ(g.node(product[1]), "Uni \"brightness\"");
}

// ---------------------------------------------------------------------------------------------
// Text pass and loading screen.

TEST(TextPipeline, IsTheTextPassOverDarkBlueOnTheScreen)
{
    Graph g = convert(Zintra::textPipeline());
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 1u);
    const auto& pass = g.exp(passes[0]).get<Core::Accumulate>();
    EXPECT_EQ(g.node(pass.context), textContext);
    EXPECT_EQ(g.node(pass.filter), "PassAll");
    EXPECT_EQ(g.node(pass.previous), "FrameBuffer [ColorImage 1 (VV4F (V4 0.0 0.0 0.4 1.0))]");
    const auto& raster = g.exp(pass.stream).get<Core::Rasterize>();
    EXPECT_EQ(Core::show(raster.context), "TriangleCtx CullNone PolygonFill NoOffset LastVertex");
    EXPECT_EQ(g.node(g.exp(raster.stream).get<Core::Transform>().stream),
              "Fetch \"textMesh\" Triangles [(\"position\",V2F),(\"uv\",V2F)]");
    EXPECT_EQ(g.node(g.exp(g.root).get<Core::ScreenOut>().image),
              "PrjFrameBuffer \"\" 0 " + std::to_string(passes[0]));
    EXPECT_EQ(texts(g, "Uni "),
              (std::set<std::string>{"Uni \"outlineWidth\"", "Uni \"textAlpha\"", "Uni \"textTransform\""}));
    EXPECT_EQ(texts(g, "TextureSlot "),
              std::set<std::string>{"TextureSlot \"fontAtlas\" (Texture2D (FloatT RGBA) 1)"});
    // the same description every time
    Graph again = convert(Zintra::textPipeline());
    EXPECT_EQ(again.size(), g.size());
}

// ("textTransform" x (x, y, 1), 1) with one constant 1.0 (also the point size); uv handed on.
TEST(TextPipeline, VertexPlacesTheTextByItsMatrix)
{
    Graph g = convert(Zintra::textPipeline());
    const auto& raster =
        g.exp(g.exp(g.all("Accumulate ")[0]).get<Core::Accumulate>().stream).get<Core::Rasterize>();
    const auto& t = g.exp(raster.stream).get<Core::Transform>();
    const auto& vertex =
        g.exp(g.exp(g.exp(t.function).get<Core::Lam>().body).get<Core::Body>().result).get<Core::VertexOut>();
    const std::int64_t one = g.find("Const (VFloat 1.0)");
    EXPECT_EQ(vertex.pointSize, one);
    ASSERT_EQ(g.prim(vertex.position), "PrimTupToV4");
    const auto xyzw = g.operands(vertex.position);
    EXPECT_EQ(xyzw[3], one);
    const std::int64_t transformed = g.exp(xyzw[0]).get<Core::Prj>().tuple;
    const std::int64_t product = g.operands(transformed)[0];
    ASSERT_EQ(g.prim(product), "PrimMulMatVec");
    const auto mv = g.operands(product);
    EXPECT_EQ(g.node(mv[0]), "Uni \"textTransform\"");
    ASSERT_EQ(g.prim(mv[1]), "PrimTupToV3");
    EXPECT_EQ(g.operands(mv[1])[2], one);
    // the first component of the vertex input is the position, the second the uv handed on
    const std::int64_t input = g.find("Var 0 \"Tuple [Single V2F,Single V2F]\"");
    const std::int64_t position = g.operands(g.exp(g.operands(mv[1])[0]).get<Core::Prj>().tuple)[0];
    EXPECT_EQ(g.node(position), "Prj 1 " + std::to_string(input));
    EXPECT_EQ(g.node(g.exp(vertex.outputs.at(0)).get<Core::Smooth>().value),
              "Prj 0 " + std::to_string(input));
}

// smoothstep(0.5 - w, 0.5 + w, d) over the atlas decoded at uv, the vector of it times "textAlpha".
TEST(TextPipeline, FragmentIsTheCoverageAroundHalfTimesTheOpacity)
{
    Graph g = convert(Zintra::textPipeline());
    const auto& pass = g.exp(g.all("Accumulate ")[0]).get<Core::Accumulate>();
    const std::int64_t colour =
        g.exp(g.exp(g.exp(pass.function).get<Core::Lam>().body).get<Core::Body>().result)
            .get<Core::FragmentOut>()
            .colors.at(0);
    ASSERT_EQ(g.prim(colour), "PrimMulS");
    const auto scaled = g.operands(colour);
    EXPECT_EQ(g.node(scaled[1]), "Uni \"textAlpha\"");
    ASSERT_EQ(g.prim(scaled[0]), "PrimTupToV4");
    const auto aaaa = g.operands(scaled[0]);
    EXPECT_EQ(std::set<std::int64_t>(aaaa.begin(), aaaa.end()).size(), 1u);
    const std::int64_t a = aaaa[0];
    EXPECT_EQ(g.prim(a).rfind("PrimSmoothStep", 0), 0u);
    const auto edges = g.operands(a);
    const std::int64_t half = g.find("Const (VFloat 0.5)"), w = g.find("Uni \"outlineWidth\"");
    EXPECT_EQ(g.prim(edges[0]), "PrimSubS");
    EXPECT_EQ(g.operands(edges[0]), (std::vector<std::int64_t>{half, w}));
    EXPECT_EQ(g.prim(edges[1]), "PrimAddS");
    EXPECT_EQ(g.operands(edges[1]), (std::vector<std::int64_t>{half, w}));
    // the atlas is read once, through a linear, repeating sampler
    const std::vector<std::int64_t> samplers = g.all("Sampler ");
    ASSERT_EQ(samplers.size(), 1u);
    EXPECT_EQ(g.node(samplers[0]).rfind("Sampler LinearFilter Repeat ", 0), 0u);
    EXPECT_EQ(g.count("PrimApp PrimTexture "), 1);
}

} // namespace
