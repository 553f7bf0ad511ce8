// The bake renderer's passes on the driver, fed with meshes of our own: the clearing of a new
// atlas, the even-odd fill, the outline's channel formula and maximum, and the blit's five reads.
//
// The renderer is the one of a small atlas (64 texels, letter scale 16: a 48-texel scratch
// texture, a blit square of 24 atlas texels). "bakeMatrix" maps the unit square onto the whole
// scratch texture and the blit square sits at atlas texel (0, 0), so atlas texel i reads scratch
// texel 2 i + 2 on both axes, with its neighbours 2 i + 1, 2 i + 3.

#include "BakeGLSupport.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace Vexlin::Font;
using BakeGL::Texel;
namespace Core = Vexlin::Core;
namespace M = Vexlin::GL::Mesh;
namespace T = Vexlin::GL::Type;

namespace {

constexpr FontAtlasOptions smallAtlas{64, 16, 2};
constexpr int scratch = 48;

// A rectangle of scratch texels [x0, x1) x [y0, y1), as two triangles in unit coordinates.
std::vector<V2F> rectangle(int x0, int y0, int x1, int y1)
{
    const auto u = [](int t) { return static_cast<float>(t) / static_cast<float>(scratch); };
    const V2F a{u(x0), u(y0)}, b{u(x1), u(y0)}, c{u(x1), u(y1)}, d{u(x0), u(y1)};
    return {a, b, c, c, d, a};
}

M::Mesh fill(const std::vector<V2F>& points)
{
    M::Mesh mesh;
    mesh.mAttributes.emplace("position", M::A_V2F{points});
    mesh.mPrimitive = M::P_Triangles{};
    return M::compileMesh(mesh);
}

M::Mesh outline(const std::vector<V2F>& points, const V4F& distance)
{
    M::Mesh mesh;
    mesh.mAttributes.emplace("position", M::A_V2F{points});
    mesh.mAttributes.emplace("distance", M::A_V4F{std::vector<V4F>(points.size(), distance)});
    mesh.mPrimitive = M::P_Triangles{};
    return M::compileMesh(mesh);
}

std::vector<V2F> concat(std::vector<std::vector<V2F>> parts)
{
    std::vector<V2F> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The scratch-texel centre that atlas texel i reads.
constexpr int readBy(int i)
{
    return 2 * i + 2;
}

struct BakeRenderer : BakeGL::OnDriver {
    std::optional<T::Renderer> renderer;
    GLuint atlas = 0;

    void SetUp() override
    {
        BakeGL::OnDriver::SetUp();
        renderer.emplace(BakeGL::compileQuietly(pipeline(smallAtlas)));
        const T::Renderer& r = *renderer;
        r.setScreenSize(64, 64);
        atlas = r.samplerOutput.at("atlas").textureObject;
        BakeGL::quietly([&] { clearSurface(r); });
        // The unit square onto the scratch texture; the blit square's corner on atlas texel (0, 0).
        Vexlin::GL::uniformM33F("bakeMatrix", r.uniformSetter)(M33F{{2, 0, 0}, {0, 2, 0}, {-1, -1, 1}});
        const float corner = 2.0f * (0.0f - 0.5f) / 64.0f - 1.0f;
        Vexlin::GL::uniformM33F("blitMatrix", r.uniformSetter)(blitMatrix(smallAtlas, V2F{corner, corner}));
    }
    void TearDown() override { renderer->dispose(); }

    const T::Renderer& r() const { return *renderer; }

    // Attaches the meshes, renders once and detaches them again, as a bake does.
    void bake(const std::vector<std::pair<std::string, M::Mesh>>& meshes)
    {
        std::vector<T::Object> objects;
        for (const auto& [slot, mesh] : meshes) {
            objects.push_back(M::addMesh(r(), slot, mesh, {}));
        }
        BakeGL::quietly([&] { r().render(); });
        for (const T::Object& o : objects) {
            Vexlin::GL::Data::removeObject(r(), o);
        }
    }

    BakeGL::TextureImage read() const { return BakeGL::readTexture(atlas); }
};

::testing::AssertionResult near(const Texel& actual, const Texel& expected, float tolerance = 1e-5f)
{
    for (int k = 0; k < 4; ++k) {
        if (!(std::fabs(actual[k] - expected[k]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") is not (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

constexpr Texel zero{0, 0, 0, 0};
constexpr Texel ones{1, 1, 1, 1};

} // namespace

TEST_F(BakeRenderer, ClearingZeroesTheAtlasAndLeavesExactlyTheBlitQuad)
{
    // Whatever the atlas held, one clear zeroes it.
    BakeGL::fillTexture(atlas, Texel{7, -3, 0.5f, 1});
    const std::size_t blitObjects = BakeGL::objectCount(r(), "blitStream");
    BakeGL::quietly([&] { clearSurface(r()); });
    const BakeGL::TextureImage image = read();
    ASSERT_EQ(image.width, 64);
    EXPECT_TRUE(
        std::all_of(image.texels.begin(), image.texels.end(), [](const Texel& t) { return t == zero; }));
    // The clear of SetUp left one object; this second clear a second blit quad, nothing else.
    EXPECT_EQ(blitObjects, 1u);
    EXPECT_EQ(BakeGL::objectCount(r(), "blitStream"), 2u);
    EXPECT_EQ(BakeGL::objectCount(r()), 2u);

    // Two blit quads draw the same maximum as one.
    bake({{"fillStream", fill(rectangle(4, 4, 20, 20))}});
    const BakeGL::TextureImage twice = read();
    EXPECT_TRUE(near(twice.at(5, 5), ones));
    EXPECT_TRUE(near(twice.at(9, 5), Texel{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST_F(BakeRenderer, FillCountsCoverageEvenOdd)
{
    // Left: once. Right: twice (two copies). Top: three times.
    bake({{"fillStream",
           fill(concat({rectangle(4, 4, 20, 20),                            //
                        rectangle(26, 4, 42, 20), rectangle(26, 4, 42, 20), //
                        rectangle(4, 26, 20, 42), rectangle(4, 26, 20, 42), rectangle(4, 26, 20, 42)}))}});
    const BakeGL::TextureImage image = read();
    static_assert(readBy(5) == 12 && readBy(16) == 34);
    EXPECT_TRUE(near(image.at(5, 5), ones));
    EXPECT_TRUE(near(image.at(16, 5), zero));  // a hole
    EXPECT_TRUE(near(image.at(5, 16), ones));  // three layers
    EXPECT_TRUE(near(image.at(16, 16), zero)); // never covered
    EXPECT_TRUE(near(image.at(22, 22), zero)); // the blit square's far corner
}

TEST_F(BakeRenderer, OutlineWritesTheRampedChannelsAndTheirGatesAndKeepsTheMaximum)
{
    struct Case {
        V4F distance; // x, y, z, w of the band
        Texel texel;  // what the atlas holds for a uniform band
    };
    const std::vector<Case> cases{
        // The first ramp over the first tenth of y, the second over the last tenth.
        {{0.6f, 0.05f, 1.7f, -0.3f}, {0.3f, 0.6f, 1.0f, 0.0f}},
        {{0.5f, 0.97f, 0.25f, 0.75f}, {0.5f, 0.15f, 0.25f, 0.75f}},
        {{0.8f, 0.5f, 0.4f, 0.3f}, {0.8f, 0.8f, 0.4f, 0.3f}},
        // x is not clamped; z and w are.
        {{1.5f, 0.5f, 0.2f, 0.9f}, {1.5f, 1.5f, 0.2f, 0.9f}},
        {{-0.5f, 0.5f, 2.0f, -2.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        BakeGL::quietly([&] { clearSurface(r()); });
        bake({{"outlineStream", outline(rectangle(4, 4, 40, 40), c.distance)}});
        // Negative values lose against the zeros the scratch texture starts with.
        EXPECT_TRUE(near(read().at(8, 8), c.texel)) << c.distance.x << " " << c.distance.y;
    }

    // Over the fill the maximum keeps the inside at 1.
    BakeGL::quietly([&] { clearSurface(r()); });
    bake({{"outlineStream", outline(rectangle(4, 4, 40, 40), V4F{0.3f, 0.5f, 0.2f, 0.2f})},
          {"fillStream", fill(rectangle(4, 4, 20, 40))}});
    const BakeGL::TextureImage image = read();
    EXPECT_TRUE(near(image.at(5, 8), ones));
    EXPECT_TRUE(near(image.at(14, 8), Texel{0.3f, 0.3f, 0.2f, 0.2f}));
}

TEST_F(BakeRenderer, BlitTakesTheNeighboursOneScratchTexelAway)
{
    // A filled rectangle ending at scratch texel 20: atlas texel 8 reads 18 (inside), texel 9 reads
    // 20 (outside, its neighbour 19 inside: the half-way value), texel 10 reads 22 (no neighbour
    // inside). The same on the vertical axis.
    bake({{"fillStream", fill(rectangle(4, 4, 20, 20))}});
    const BakeGL::TextureImage image = read();
    const Texel half{0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(near(image.at(8, 5), ones));
    EXPECT_TRUE(near(image.at(9, 5), half));
    EXPECT_TRUE(near(image.at(10, 5), zero));
    EXPECT_TRUE(near(image.at(5, 9), half));
    EXPECT_TRUE(near(image.at(5, 10), zero));
    EXPECT_TRUE(near(image.at(9, 9), zero)); // diagonal neighbours do not count

    // Band values on both sides of scratch texel boundary 21: atlas texel 9 reads texel 20 of the
    // left band, t0 = (0.2, 0.9, 0.9, 0.6), with the right band's (0.8, 0.8, 0.4, 0.3) beside it.
    // p = 0.9 + 0.6 - 1 = 0.5, q = 0.2 + 0.9 - 1 = 0.1, N = (0.8, 0.9, 0.9, 0.6):
    // N (p, q, p, q) = (0.4, 0.09, 0.45, 0.06), which raises red from 0.2 to 0.4.
    BakeGL::quietly([&] { clearSurface(r()); });
    bake({{"outlineStream", outline(rectangle(4, 4, 21, 40), V4F{0.9f, 0.2f / 9.0f, 0.9f, 0.6f})},
          {"outlineStream", outline(rectangle(21, 4, 40, 40), V4F{0.8f, 0.5f, 0.4f, 0.3f})}});
    const BakeGL::TextureImage bands = read();
    EXPECT_TRUE(near(bands.at(7, 8), Texel{0.2f, 0.9f, 0.9f, 0.6f}));
    EXPECT_TRUE(near(bands.at(9, 8), Texel{0.4f, 0.9f, 0.9f, 0.6f}));
    EXPECT_TRUE(near(bands.at(10, 8), Texel{0.8f, 0.8f, 0.4f, 0.3f}));
}

TEST_F(BakeRenderer, RendersWithoutGlyphMeshesLeaveTheAtlasAsItWas)
{
    bake({{"fillStream", fill(rectangle(4, 4, 20, 20))}});
    const BakeGL::TextureImage before = read();
    bake({});
    // A glyph elsewhere does not touch the first one.
    const float corner = 2.0f * (30.0f - 0.5f) / 64.0f - 1.0f;
    Vexlin::GL::uniformM33F("blitMatrix", r().uniformSetter)(blitMatrix(smallAtlas, V2F{corner, corner}));
    bake({{"fillStream", fill(rectangle(4, 4, 20, 20))}});
    const BakeGL::TextureImage after = read();
    for (int y = 0; y < 26; ++y) {
        for (int x = 0; x < 26; ++x) {
            EXPECT_TRUE(near(after.at(x, y), before.at(x, y), 0.0f)) << x << " " << y;
        }
    }
    EXPECT_TRUE(near(after.at(35, 35), ones));
}
