// The bake back end without a driver: the bake pipeline and the atlas decoder as converted graphs,
// the matrices of one bake, and the meshes a glyph's geometry becomes.

#include "FontTestSupport.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Vexlin::Font;
namespace Core = Vexlin::Core;
namespace L = Vexlin::Language;
namespace M = Vexlin::GL::Mesh;

namespace {

// The nodes of a converted pipeline or expression, one printed node per entry in id order.
std::vector<std::string> nodesOf(const Core::DAG& dag)
{
    return TestSupport::nodeLines(dag);
}

std::vector<std::string> pipelineNodes(const FontAtlasOptions& options)
{
    Core::DAG dag = Core::emptyDAG();
    Vexlin::Convert::ToDeBruijn::convertGPOutput(pipeline(options)).unN(dag);
    return nodesOf(dag);
}

bool has(const std::vector<std::string>& nodes, const std::string& node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

std::size_t count(const std::vector<std::string>& nodes, const std::string& prefix)
{
    return static_cast<std::size_t>(std::count_if(
        nodes.begin(), nodes.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
}

} // namespace

TEST(BakePipeline, FourPassesOverTheirSlotsIntoTheScratchTextureAndTheAtlas)
{
    const std::vector<std::string> nodes = pipelineNodes({1024, 72, 2});
    for (const char* node : {
             // The four slots, triangles each.
             R"(Fetch "fillStream" Triangles [("position",V2F)])",
             R"(Fetch "outlineStream" Triangles [("position",V2F),("distance",V4F)])",
             R"(Fetch "clearStream" Triangles [("position",V2F)])",
             R"(Fetch "blitStream" Triangles [("position",V2F)])",
             // The fill toggles (destination = 1 - destination), the outline and the blit take maxima,
             // the clear writes as it is.
             "AccumulationContext Nothing [ColorOp (Blend (FuncSubtract,FuncSubtract) ((One,One),(One,One)) "
             "(V4 0.0 0.0 0.0 0.0)) (VV4B (V4 True True True True))]",
             "AccumulationContext Nothing [ColorOp (Blend (Max,Max) ((One,One),(One,One)) "
             "(V4 0.0 0.0 0.0 0.0)) (VV4B (V4 True True True True))]",
             "AccumulationContext Nothing [ColorOp NoBlending (VV4B (V4 True True True True))]",
             // The scratch texture starts every render at zero; the atlas is never cleared by the engine.
             "FrameBuffer [ColorImage 1 (VV4F (V4 0.0 0.0 0.0 0.0))]",
             "FrameBuffer [UnclearedImage 1]",
             // 3 x 72 texels of scratch read by points, the atlas by linear filtering, both repeating.
             "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 216 216)) NoMip [85]",
             "Sampler PointFilter Repeat 86",
             "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 1024 1024)) NoMip [220]",
             "Sampler LinearFilter Repeat 221",
             R"(SamplerOut "atlas" 222)",
             R"(Uni "bakeMatrix")",
             R"(Uni "blitMatrix")",
             // One scratch texel (1/216) for the neighbours, half of one (1/432) for the blit's uv.
             "Const (VFloat 4.6296297e-3)",
             "Const (VFloat 2.3148148e-3)",
             "Const (VFloat 3.5)",
             "Const (VFloat 10.0)",
         }) {
        EXPECT_TRUE(has(nodes, node)) << node;
    }
    EXPECT_EQ(count(nodes, "Accumulate "), 4u);
    EXPECT_EQ(count(nodes, "Rasterize (TriangleCtx CullNone PolygonFill NoOffset LastVertex)"), 4u);
    // Five reads of the shared point sampler in the blit, none elsewhere but the atlas output.
    EXPECT_EQ(count(nodes, "PrimApp PrimTexture "), 5u);
    EXPECT_EQ(count(nodes, "Sampler "), 2u);
    EXPECT_EQ(count(nodes, "Uni "), 2u);
}

TEST(BakePipeline, ScratchSizeComesFromTheLetterScaleAloneAndTheAtlasSizeFromTheAtlasSize)
{
    struct Case {
        FontAtlasOptions options;
        std::uint32_t scratch;
        const char* scratchTexture;
        const char* atlasTexture;
    };
    for (const Case& c : std::vector<Case>{
             {{1024, 64, 2}, 192, "(V2 192 192)", "(V2 1024 1024)"},
             {{512, 64, 9}, 192, "(V2 192 192)", "(V2 512 512)"},
             {{1024, 72, 2}, 216, "(V2 216 216)", "(V2 1024 1024)"},
             // The letter scale in 32 bits, the product modulo 2^32.
             {{256, 0x1'0000'0001, 2}, 3, "(V2 3 3)", "(V2 256 256)"},
             {{256, 0x5555'5556, 2}, 2, "(V2 2 2)", "(V2 256 256)"},
         }) {
        EXPECT_EQ(scratchSize(c.options), c.scratch);
        const std::vector<std::string> nodes = pipelineNodes(c.options);
        const std::string texture = "Texture (Texture2D (FloatT RGBA) 1) (VV2U ";
        EXPECT_EQ(count(nodes, texture + c.scratchTexture), 1u) << c.scratch;
        EXPECT_EQ(count(nodes, texture + c.atlasTexture), 1u) << c.scratch;
    }
    // One scratch texel and half of one with 192 texels.
    const std::vector<std::string> nodes = pipelineNodes({1024, 64, 2});
    EXPECT_TRUE(has(nodes, "Const (VFloat " + Core::show(1.0f / 192.0f) + ")"));
    EXPECT_TRUE(has(nodes, "Const (VFloat " + Core::show(0.5f / 192.0f) + ")"));
}

TEST(BakePipeline, SampleDistanceReadsTheSlotOnceAndDecodesTheGatedChannels)
{
    Core::DAG dag = Core::emptyDAG();
    const auto uv = L::Uni<L::F>(L::IV2F{"uv"});
    Vexlin::Convert::ToDeBruijn::convertExp(sampleDistance("fontAtlas", uv).node()).unN(dag);
    EXPECT_EQ(nodesOf(dag), (std::vector<std::string>{
                                R"(TextureSlot "fontAtlas" (Texture2D (FloatT RGBA) 1))",
                                "Sampler LinearFilter Repeat 0",
                                R"(Uni "uv")",
                                "Tup [1,2]",
                                "PrimApp PrimTexture 3",
                                "PrimApp PrimV4ToTup 4",
                                "Prj 3 5", // r
                                "Const (VFloat 0.5)",
                                "Prj 1 5", // b
                                "Tup [7,8]",
                                "PrimApp PrimStepS 9",
                                "Tup [6,10]",
                                "PrimApp PrimMulS 11", // r step(0.5, b)
                                "Prj 2 5",             // g
                                "Prj 0 5",             // a
                                "Tup [7,14]",
                                "PrimApp PrimStepS 15",
                                "Tup [13,16]",
                                "PrimApp PrimMulS 17", // g step(0.5, a)
                                "Tup [12,18]",
                                "PrimApp PrimMax 19",
                                "Tup [6,13]",
                                "PrimApp PrimMin 21",
                                "Tup [20,22]",
                                "PrimApp PrimMax 23",
                            }));
}

TEST(BakeMatrices, TheExampleGlyphLandsOnTheScratchCornerAndTheCellCorner)
{
    // Units per em 1000, letter scale 64, padding 2, atlas 1024, glyph origin (50, -200), cell at
    // texel (130, 2).
    const FontAtlasOptions options{1024, 64, 2};
    EXPECT_EQ(paddingUnits(1000.0f, options), 31.25f);
    const M33F bake = bakeMatrix(1000.0f, options, V2F{50.0f, -200.0f});
    // k = 0.00133333..., column 3 = (-1.025, -0.6916666..., 1), each to its last digit.
    const float k = bake.x.x;
    EXPECT_NEAR(k, 0.00133333, 0.000000005);
    EXPECT_EQ(bake.x, (V3F{k, 0.0f, 0.0f}));
    EXPECT_EQ(bake.y, (V3F{0.0f, k, 0.0f}));
    EXPECT_NEAR(bake.z.x, -1.025, 0.0005);
    EXPECT_NEAR(bake.z.y, -0.6916666, 0.00000005);
    EXPECT_EQ(bake.z.z, 1.0f);
    // The padded corner (18.75, -231.25) maps exactly to the scratch texture's corner.
    EXPECT_EQ(18.75f * bake.x.x + bake.z.x, -1.0f);
    EXPECT_EQ(-231.25f * bake.y.y + bake.z.y, -1.0f);

    const V2F cellCorner{2.0f * (130.0f - 0.5f) / 1024.0f - 1.0f, 2.0f * (2.0f - 0.5f) / 1024.0f - 1.0f};
    const M33F blit = blitMatrix(options, cellCorner);
    EXPECT_EQ(blit.x, (V3F{0.1875f, 0.0f, 0.0f}));
    EXPECT_EQ(blit.y, (V3F{0.0f, 0.1875f, 0.0f}));
    EXPECT_EQ(blit.z, (V3F{-0.7470703125f, -0.9970703125f, 1.0f}));
}

TEST(BakeMatrices, TheShowsOptionsGiveOneAndAHalfEmToTheScratchAndToTheCell)
{
    // DejaVu Sans Bold (2048 units per em) in the show's atlas (1024, 72, 2).
    const FontAtlasOptions options{1024, 72, 2};
    const float p = paddingUnits(2048.0f, options);
    EXPECT_EQ(p, 4096.0f / 72.0f);
    const M33F bake = bakeMatrix(2048.0f, options, V2F{0.0f, 0.0f});
    // From the padded corner, 1.5 em cross the whole scratch texture (2 clip units).
    const float corner = -p * bake.x.x + bake.z.x;
    const float far = (3072.0f - p) * bake.x.x + bake.z.x;
    EXPECT_FLOAT_EQ(corner, -1.0f);
    EXPECT_FLOAT_EQ(far, 1.0f);
    // The blit square: 1.5 x 72 = 108 texels of 2 / 1024 clip units.
    EXPECT_EQ(blitMatrix(options, V2F{0.0f, 0.0f}).x.x, 108.0f * 2.0f / 1024.0f);
}

TEST(BakeMeshes, OutlineAndFillMeshesOfTheGlyphGeometry)
{
    // A square contour of 1000 units, padding 62.5 units.
    const GlyphOutlineGeometry geometry =
        glyphOutlineGeometry({{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}}, 62.5f);
    ASSERT_FALSE(geometry.empty());
    const M::Mesh outline = outlineMesh(geometry);
    const M::Mesh fill = fillMesh(geometry);
    const auto& positions = outline.mAttributes.at("position").get<M::A_V2F>().values;
    const auto& distances = outline.mAttributes.at("distance").get<M::A_V4F>().values;
    const auto& fillPoints = fill.mAttributes.at("position").get<M::A_V2F>().values;
    EXPECT_EQ(outline.mAttributes.size(), 2u);
    EXPECT_EQ(fill.mAttributes.size(), 1u);
    const std::vector<BandVertex> vertices = outlineVertices(geometry);
    ASSERT_EQ(positions.size(), vertices.size());
    ASSERT_EQ(distances.size(), vertices.size());
    EXPECT_EQ(positions.size() % 6, 0u);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_EQ(positions[i], vertices[i].position);
        EXPECT_EQ(distances[i], (V4F{vertices[i].bandDistance, vertices[i].channelSelector,
                                     vertices[i].firstChannelMask, vertices[i].secondChannelMask}));
    }
    const std::vector<V2F> expectedFill = fillTriangles(geometry);
    EXPECT_EQ(std::vector<V2F>(fillPoints.begin(), fillPoints.end()), expectedFill);
    EXPECT_EQ(fillPoints.size() % 3, 0u);
    for (const M::Mesh* mesh : {&outline, &fill}) {
        EXPECT_TRUE(mesh->mPrimitive.is<M::P_Triangles>());
        EXPECT_EQ(mesh->mGPUData, nullptr);
    }

    // No contours: both meshes have their attributes, with no elements.
    const M::Mesh emptyOutline = outlineMesh({});
    const M::Mesh emptyFill = fillMesh({});
    EXPECT_TRUE(emptyOutline.mAttributes.at("position").get<M::A_V2F>().values.empty());
    EXPECT_TRUE(emptyOutline.mAttributes.at("distance").get<M::A_V4F>().values.empty());
    EXPECT_TRUE(emptyFill.mAttributes.at("position").get<M::A_V2F>().values.empty());
}

TEST(BakeMeshes, TheUnitQuadIsTwoTrianglesOverTheUnitSquare)
{
    const M::Mesh& quad = unitQuad();
    EXPECT_EQ(&quad, &unitQuad());
    ASSERT_EQ(quad.mAttributes.size(), 1u);
    const auto& p = quad.mAttributes.at("position").get<M::A_V2F>().values;
    EXPECT_EQ(std::vector<V2F>(p.begin(), p.end()),
              (std::vector<V2F>{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}));
    EXPECT_TRUE(quad.mPrimitive.is<M::P_Triangles>());
    EXPECT_EQ(quad.mGPUData, nullptr);
}
