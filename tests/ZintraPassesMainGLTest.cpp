// The show's main renderer and the loading screen on the driver: compiled from the pipelines,
// given the screen quad, their uniforms and textures as the start-up gives them, drawn and read
// back from the screen.

#include "UtilityShadersGLSupport.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Font/Atlas.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "platform/TrueType.hpp"

#include "lib/Vexlin/GL/GLDrawSupport.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace BrelvanVX;
using Utility::V3F;
using Utility::V4F;
using M33F = Vexlin::GL::Mesh::M33F;
using M44F = Vexlin::GL::Mesh::M44F;
namespace T = Vexlin::GL::Type;
namespace GL = Vexlin::GL;
namespace M = Vexlin::GL::Mesh;
using TestSupport::GLHarness;

namespace {

using N = std::int64_t;
using S = ShaderFloat;
using Pixel = GLDraw::Pixel;

const M44F identity{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// min(0.5, 72 / (2 * 720 * 0.1 * sqrt 2 * 0.75)), as the start-up computes it
const float outlineWidth = 0.4714045f;

T::Renderer compileQuietly(const GPOutput& pipeline)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    T::Renderer r = GL::compileRenderer(pipeline);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return r;
}

// The whole screen, bottom row first.
struct Screen {
    std::vector<std::uint8_t> bytes;

    Screen()
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        bytes = TestSupport::readPixelsRGBA(0, 0, GLHarness::width, GLHarness::height);
    }
    Pixel at(int x, int y) const
    {
        const std::uint8_t* p =
            &bytes[(static_cast<std::size_t>(y) * GLHarness::width + static_cast<std::size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // How many pixels of the rectangle [x0, x1) x [y0, y1) `holds`.
    template <class Pred> int count(int x0, int y0, int x1, int y1, Pred holds) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += holds(at(x, y)) ? 1 : 0;
            }
        }
        return n;
    }
    template <class Pred> int count(Pred holds) const
    {
        return count(0, 0, GLHarness::width, GLHarness::height, holds);
    }
};

bool near(const Pixel& a, const Pixel& b, int tolerance = 1)
{
    for (std::size_t k = 0; k < 4; ++k) {
        if (std::abs(a[k] - b[k]) > tolerance) {
            return false;
        }
    }
    return true;
}

const Pixel darkBlue{0, 0, 102, 255};

// A one-colour 4 x 4 RGB texture, uploaded as the start-up uploads images (mipmaps, repeating).
T::TextureData plainTexture(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    Platform::Bitmap bitmap(4, 4, 3);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bitmap.set(x, y, 0, r);
            bitmap.set(x, y, 1, g);
            bitmap.set(x, y, 2, b);
        }
    }
    return GL::Data::compileTexture2DRGBAF(true, false, bitmap);
}

// The main renderer of a tree, with the quad, the noise texture, a yellow surface texture and the
// uniforms of the first frame: brightness 1, glitch off, identity matrices.
struct MainRenderer {
    T::Renderer r;

    explicit MainRenderer(const CompiledWire& root)
        : r((GLHarness::context(), compileQuietly(Zintra::mainPipeline(root))))
    {
        r.setScreenSize(GLHarness::width, GLHarness::height);
        Utility::initUtility(r);
        GL::uniformFTexture2D("DistorsionTex", r.uniformSetter)(
            GL::Data::compileTexture2DRGBAF(false, true, Zintra::distortionBitmap()));
        GL::uniformFTexture2D("myTextureSampler", r.uniformSetter)(plainTexture(255, 255, 0));
        set("brightness", 1.0f);
        set("time", 0.0f);
        set("down", 0.5f);
        set("up", 0.51f);
        set("outlineWidth", outlineWidth);
        glitch(false);
        GL::uniformM44F("MVP", r.uniformSetter)(identity);
        GL::uniformM44F("MV", r.uniformSetter)(identity);
    }
    ~MainRenderer() { r.dispose(); }

    void set(const char* name, float value) { GL::uniformFloat(name, r.uniformSetter)(value); }
    void glitch(bool on) { GL::uniformBool("on", r.uniformSetter)(on); }
    Screen frame()
    {
        r.render();
        glFinish();
        return Screen();
    }
    // Attaches a mesh of "position" V3F triangles to a node's slot.
    void attach(N node, std::vector<V3F> positions)
    {
        M::Mesh mesh{{{"position", M::A_V3F{std::move(positions)}}}, M::P_Triangles{}, nullptr};
        M::addMesh(r, Zintra::streamName(node), M::compileMesh(mesh), {});
    }
};

CompiledWire emptyRoot()
{
    return WHorizontal<N, S>{0, {}};
}

// The glitch band: light blue where the noise lies strictly between "down" and "up".
bool inBand(const Pixel& p)
{
    return p[1] > 100 && p[2] > 200;
}

TEST(MainRendererGL, AnEmptyRootShowsTheSceneClearColourThroughEveryPass)
{
    MainRenderer main(emptyRoot());
    const Screen screen = main.frame();
    EXPECT_EQ(screen.count([](const Pixel& p) { return !near(p, darkBlue); }), 0)
        << "centre " << testing::PrintToString(screen.at(640, 360));
}

// All four channels are scaled: at 0 the screen is black with alpha 0 (the harness's window has an
// alpha channel).
TEST(MainRendererGL, BrightnessScalesThePictureDownToBlack)
{
    MainRenderer main(emptyRoot());
    GLint alphaBits = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    ASSERT_EQ(alphaBits, 8);
    main.set("brightness", 0.5f);
    const Screen half = main.frame();
    EXPECT_EQ(half.count([](const Pixel& p) { return !near(p, Pixel{0, 0, 51, 128}); }), 0);
    main.set("brightness", 0.0f);
    const Screen black = main.frame();
    EXPECT_EQ(black.count([](const Pixel& p) { return p != Pixel{0, 0, 0, 0}; }), 0);
}

// With the band at [0.5, 0.51] of the noise, the glitch tints some pixels while "on" holds and
// none while it does not; the rest of the picture (the shift at time 0 is zero) stays.
TEST(MainRendererGL, TheGlitchChangesThePictureOnlyWhileOn)
{
    MainRenderer main(emptyRoot());
    const auto changed = [](const Screen& s) {
        return s.count([](const Pixel& p) { return !near(p, darkBlue); });
    };
    const Screen off = main.frame();
    EXPECT_EQ(changed(off), 0);
    main.glitch(true);
    const Screen on = main.frame();
    const int band = on.count(inBand);
    EXPECT_GT(band, 100);
    EXPECT_LT(band, GLHarness::width * GLHarness::height / 4);
    // every changed pixel is tinted towards the band (filtering blends band and picture)
    EXPECT_EQ(on.count([](const Pixel& p) {
        return !near(p, darkBlue) && !(p[1] > 0 && p[0] <= 26 && p[2] >= 101);
    }),
              0);
    // the band colour over dark blue: (0.1, 0.5, 1 + 0.3 * 0.4), the blue limited on the screen
    EXPECT_GT(on.count([](const Pixel& p) { return near(p, Pixel{26, 128, 255, p[3]}); }), 0);
    main.glitch(false);
    EXPECT_EQ(changed(main.frame()), 0);
}

// A curve (t, t^2, 0) over the parameters -0.5, 0, 0.5 is drawn as the triangle's edges in the
// surface texture's yellow; a coloured square over (u, v) in [0, 1]^2 at (0.5 u - 0.9, 0.5 v - 0.9)
// is filled with its green. Everything else keeps the clear colour.
TEST(MainRendererGL, CurveAndSurfaceNodesDrawWhereTheirShapesAre)
{
    const CompiledWire curve = Wire1D<N, S>{0, std::nullopt, 3, [](const S& t) {
                                                return Knot::V3<S>{t, t * t, Const<V>(0.0f)};
                                            }};
    const CompiledWire square =
        Wire2D<N, S>{1,
                     std::nullopt,
                     true,
                     true,
                     2,
                     2,
                     [](const Knot::V2<S>& p) {
                         return Knot::V3<S>{p.x * Const<V>(0.5f) - Const<V>(0.9f),
                                            p.y * Const<V>(0.5f) - Const<V>(0.9f), Const<V>(0.0f)};
                     },
                     std::nullopt,
                     [](const Knot::V2<S>&) {
                         return Knot::V3<S>{Const<V>(0.0f), Const<V>(1.0f), Const<V>(0.0f)};
                     },
                     std::nullopt};
    MainRenderer main(WHorizontal<N, S>{0, {curve, square}});
    main.attach(0, {{-0.5f, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}});
    main.attach(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    const Screen screen = main.frame();

    // clip (x, y) -> screen ((x + 1) * 640, (y + 1) * 360)
    const auto yellow = [](const Pixel& p) { return p[0] > 60 && p[1] > 60 && p[0] == p[1] && p[2] < 102; };
    // the top edge at y = 0.25 (screen row 450), from x = -0.5 to 0.5 (columns 320 to 960)
    EXPECT_GT(screen.count(400, 445, 880, 456, yellow), 400);
    // the two lower edges meet at the origin
    EXPECT_GT(screen.count(630, 355, 650, 366, yellow), 0);
    // inside the triangle nothing is filled
    EXPECT_EQ(screen.count(560, 395, 720, 430, [](const Pixel& p) { return !near(p, darkBlue); }), 0);

    // the square from clip -0.9 to -0.4: columns 64 to 384, rows 36 to 216
    EXPECT_EQ(screen.count(80, 50, 370, 200,
                           [](const Pixel& p) {
                               return !near(p, Pixel{0, 255, 0, p[3]});
                           }),
              0);
    EXPECT_TRUE(near(screen.at(500, 126), darkBlue));
    EXPECT_TRUE(near(screen.at(224, 300), darkBlue));
    EXPECT_TRUE(near(screen.at(1200, 700), darkBlue));
}

// Every pass of the show's main pipeline passes the reference front end and links; the compiled
// main renderer has the show's slots and uniforms.
TEST(MainRendererGL, TheShowsMainPipelineCompiles)
{
    const CompiledWire root = wires();
    const GPOutput pipeline = Zintra::mainPipeline(root);
    {
        ShaderTest::Graph g = ShaderTest::convert(pipeline);
        const std::vector<std::int64_t> passes = g.all("Accumulate ");
        EXPECT_EQ(passes.size(), 19u); // 15 scene passes, glitch, copy, text, brightness
        for (std::int64_t pass : passes) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            ShaderTest::PassProgram program(ShaderTest::passStages(g, pass));
        }
    }
    GLHarness::context();
    T::Renderer r = compileQuietly(pipeline);
    std::set<std::string> slots, uniforms;
    for (const auto& [name, slot] : r.slotDescriptor) {
        slots.insert(name.bytes);
    }
    for (const auto& [name, setter] : r.uniformSetter) {
        uniforms.insert(name.bytes);
    }
    std::set<std::string> expectedSlots{"ScreenQuad", "textMesh"};
    std::vector<const CompiledWire*> open{&root};
    while (!open.empty()) {
        const CompiledWire* w = open.back();
        open.pop_back();
        if (w->getIf<Wire1D>() || w->getIf<Wire2D>()) {
            expectedSlots.insert(Zintra::streamName(wInfo(*w)).bytes);
        } else if (w->getIf<WHorizontal>() || w->getIf<WVertical>()) {
            for (const CompiledWire& child : wWires(*w)) {
                open.push_back(&child);
            }
        }
    }
    EXPECT_EQ(expectedSlots.size(), 17u);
    EXPECT_EQ(slots, expectedSlots);
    EXPECT_EQ(uniforms, (std::set<std::string>{"DistorsionTex", "MV", "MVP", "brightness", "down",
                                               "fontAtlas", "myTextureSampler", "on", "outlineWidth",
                                               "textAlpha", "textTransform", "time", "up"}));
    r.dispose();
}

// ---------------------------------------------------------------------------------------------
// Text.

Platform::TrueTypeFont font(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = Platform::decodeFont(bytes);
    if (auto* error = std::get_if<std::string>(&decoded)) {
        throw std::runtime_error(std::string(path) + " does not decode: " + *error);
    }
    return std::get<Platform::TrueTypeFont>(decoded);
}

Vexlin::Font::FontAtlas atlasOf(const char* path)
{
    return Vexlin::Font::createFontAtlas(compileQuietly, font(path), Vexlin::Font::fontRenderer,
                                         {1024, 72, 2});
}

// The text fragment over an atlas whose every texel decodes to d: (a, a, a, a) x "textAlpha" with
// a the smooth step from 0.5 - w to 0.5 + w.
TEST(TextPassGL, CoverageIsTheSmoothStepAroundHalfTimesTheOpacity)
{
    struct Case {
        float d, w, alpha, expected;
    };
    const std::vector<Case> cases{
        {0.2f, 0.25f, 1.0f, 0.0f},        {0.25f, 0.25f, 1.0f, 0.0f},  {0.5f, 0.25f, 1.0f, 0.5f},
        {0.5f, 0.05f, 0.6f, 0.3f},        {0.6f, 0.25f, 1.0f, 0.784f}, {0.75f, 0.25f, 0.8f, 0.8f},
        {1.0f, outlineWidth, 1.0f, 1.0f}, {1.0f, 0.25f, 0.0f, 0.0f},   {0.1f, 0.5f, 1.0f, 0.028f},
    };
    ShaderTest::Graph g = ShaderTest::convert(ShaderTest::fragmentProbe<Utility::V2F>(Zintra::textFragment));
    ShaderTest::FloatTarget target(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << ", w " << c.w << ", alpha " << c.alpha);
        ShaderTest::PassProgram program(ShaderTest::lastPassStages(g));
        program.bind("fontAtlas", ShaderTest::uniformTexture({c.d, c.d, 1.0f, 1.0f}));
        program.set("outlineWidth", c.w);
        program.set("textAlpha", c.alpha);
        program.drawFullScreen({0.5f, 0.5f});
        const float e = c.expected;
        EXPECT_TRUE(ShaderTest::near(target.at(1, 1), {e, e, e, e}));
    }
}

// The placement of "Loading...": columns (0.075, 0, 0), (0, 0.1, 0), (-0.85, 0, 1).
const M33F loadingPlacement{{0.075f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {-0.85f, 0.0f, 1.0f}};

// The loading screen as the start-up draws it: "Loading..." in the first font over dark blue. The
// text adds its coverage a to all of red, green and blue, so every pixel is (a, a, 102 + a).
TEST(LoadingScreenGL, ShowsBrighterTextOverDarkBlue)
{
    GLHarness::context();
    T::Renderer r = compileQuietly(Zintra::textPipeline());
    r.setScreenSize(GLHarness::width, GLHarness::height);
    const Vexlin::Font::FontAtlas atlas = atlasOf("fonts/Orbitron-Bold.ttf");
    const M::Mesh text = Vexlin::Font::buildTextMesh(atlas, {0.0f, 1.25f}, U"Loading...");
    M::addMesh(r, "textMesh", M::compileMesh(text), {});
    GL::uniformFTexture2D("fontAtlas", r.uniformSetter)(Vexlin::Font::getTextureData(atlas));
    GL::uniformFloat("textAlpha", r.uniformSetter)(1.0f);
    GL::uniformM33F("textTransform", r.uniformSetter)(loadingPlacement);
    GL::uniformFloat("outlineWidth", r.uniformSetter)(outlineWidth);
    r.render();
    glFinish();
    const Screen screen;

    // the text lies between clip x -0.85 and about -0.35, y 0 and 0.1 (one em is 0.1 high)
    const auto brighter = [](const Pixel& p) { return p[2] > 102; };
    const int lit = screen.count(brighter);
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(screen.count(0, 0, 80, 720, brighter), 0);
    EXPECT_EQ(screen.count(0, 0, 1280, 340, brighter), 0);
    EXPECT_EQ(screen.count(0, 420, 1280, 720, brighter), 0);
    EXPECT_GT(screen.count([](const Pixel& p) {
        return near(p, Pixel{255, 255, 255, p[3]});
    }),
              200)
        << "the glyphs' insides are white";
    EXPECT_EQ(screen.count([](const Pixel& p) {
        return std::abs(p[0] - p[1]) > 1 || std::abs(std::min(255, 102 + p[0]) - p[2]) > 1;
    }),
              0)
        << "additive white over (0, 0, 0.4)";
    EXPECT_TRUE(near(screen.at(0, 0), darkBlue));
    r.dispose();
}

// In the main renderer the text lands after the glitch and before the brightness: it fades with
// the picture.
TEST(MainRendererGL, TextIsDrawnOverThePictureAndFadesWithIt)
{
    MainRenderer main(emptyRoot());
    const Vexlin::Font::FontAtlas atlas = atlasOf("fonts/Zebulon.ttf");
    GL::uniformFTexture2D("fontAtlas", main.r.uniformSetter)(Vexlin::Font::getTextureData(atlas));
    const M::Mesh text = Vexlin::Font::buildTextMesh(atlas, {0.0f, 1.25f}, U"Hello");
    const T::Object object =
        M::addMesh(main.r, "textMesh", M::compileMesh(text), {"textTransform", "textAlpha"});
    GL::uniformM33F("textTransform", object.objectUniformSetter)(loadingPlacement);
    GL::uniformFloat("textAlpha", object.objectUniformSetter)(1.0f);

    const Screen full = main.frame();
    const int lit = full.count([](const Pixel& p) { return p[0] > 200; });
    EXPECT_GT(lit, 200);
    EXPECT_EQ(full.count([](const Pixel& p) { return std::abs(p[0] - p[1]) > 1; }), 0) << "white text";
    main.set("brightness", 0.5f);
    const Screen half = main.frame();
    EXPECT_EQ(half.count([](const Pixel& p) { return p[0] > 129; }), 0);
    EXPECT_GT(half.count([](const Pixel& p) { return p[0] > 100; }), lit / 2);
}

} // namespace
