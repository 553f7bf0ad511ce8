// The whole glyph geometry over many contours: repeated points change nothing, and random
// polygons of every shape give finite meshes whose sizes follow the band and fan formulas.

#include "FontTestSupport.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Vexlin::Font;

namespace {

bool finiteBand(const std::vector<BandVertex>& band)
{
    for (const BandVertex& v : band) {
        if (!FontTest::finite(v.position) ||
            !FontTest::finite(
                V4F{v.bandDistance, v.channelSelector, v.firstChannelMask, v.secondChannelMask})) {
            return false;
        }
    }
    return true;
}

// Both meshes of a glyph are finite, the outline arrays match and hold whole quads, the fill
// holds whole triangles.
void expectSoundMeshes(const GlyphOutlineGeometry& g)
{
    const std::vector<BandVertex> vertices = outlineVertices(g);
    const std::vector<V2F> positions = outlinePositions(vertices);
    const std::vector<V4F> distances = outlineDistances(vertices);
    const std::vector<V2F> fill = fillPositions(fillTriangles(g));
    EXPECT_EQ(positions.size(), distances.size());
    EXPECT_EQ(positions.size() % 6, 0u);
    EXPECT_EQ(fill.size() % 3, 0u);
    EXPECT_TRUE(FontTest::allFinite(positions));
    EXPECT_TRUE(FontTest::allFinite(distances));
    EXPECT_TRUE(FontTest::allFinite(fill));
}

// Every point repeated `times` extra times in place, and the first point once more at the end.
Polyline withRepeats(const Polyline& contour, int times)
{
    Polyline out;
    for (const V2F& p : contour) {
        for (int k = 0; k <= times; ++k) {
            out.push_back(p);
        }
    }
    if (!contour.empty()) {
        out.push_back(contour.front());
    }
    return out;
}

struct Polygons {
    std::mt19937 random{20250117};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }
    int count(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    // Around a centre at strictly increasing angles: no point is visited twice.
    Polyline star(float radius)
    {
        const int n = count(3, 40);
        std::vector<float> angles;
        for (int i = 0; i < n; ++i) {
            angles.push_back(uniform(0.0f, 2.0f * std::numbers::pi_v<float>));
        }
        std::sort(angles.begin(), angles.end());
        const V2F centre{uniform(-radius, radius), uniform(-radius, radius)};
        Polyline out;
        for (float a : angles) {
            const float r = uniform(0.3f * radius, radius);
            out.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
        }
        return out;
    }

    // Points anywhere in a box: self-crossing, sharp turns, every orientation.
    Polyline scatter(float radius)
    {
        const int n = count(3, 30);
        Polyline out;
        for (int i = 0; i < n; ++i) {
            out.push_back({uniform(-radius, radius), uniform(-radius, radius)});
        }
        return out;
    }

    // A finely flattened, wobbly ellipse, like a curved glyph contour.
    Polyline curve(float radius)
    {
        const int n = count(20, 200);
        const float squash = uniform(0.2f, 1.0f);
        const float wobble = uniform(0.0f, 0.2f);
        const float phase = uniform(0.0f, 6.0f);
        Polyline out;
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
            const float r = radius * (1.0f + wobble * std::sin(5.0f * a + phase));
            out.push_back({r * std::cos(a), squash * r * std::sin(a)});
        }
        return out;
    }
};

} // namespace

TEST(GlyphGeometry, RepeatedPointsBakeLikeTheContourWithout)
{
    const Polyline square{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const Polyline notch{{0, 0}, {0, 50}, {20, 50}, {20, 30}, {40, 30}, {40, 50}, {60, 50}, {60, 0}};
    const Polyline triangle{{0, 0}, {30, 80}, {70, 10}};
    for (const Polyline& contour : {square, notch, triangle}) {
        const GlyphOutlineGeometry clean = glyphOutlineGeometry({contour}, 10.0f);
        ASSERT_EQ(clean.size(), 1u);
        for (int times : {1, 3}) {
            SCOPED_TRACE("points repeated " + std::to_string(times) + " times");
            const Polyline repeated = withRepeats(contour, times);
            // Literally prepared, the repeats give zero-length edges; dropped first, they vanish.
            const GlyphOutlineGeometry g = glyphOutlineGeometry({repeated}, 10.0f);
            EXPECT_EQ(g, clean);
            expectSoundMeshes(g);
            EXPECT_EQ(fillTriangles(g), fillTriangles(clean));
        }
    }
    // Only a closing copy of the first point.
    Polyline closed = square;
    closed.push_back(square.front());
    EXPECT_EQ(glyphOutlineGeometry({closed}, 10.0f), glyphOutlineGeometry({square}, 10.0f));
}

TEST(GlyphGeometry, AContourCollapsedByItsEndJoinsLeavesNoBand)
{
    // One long side (2) and two short slices (about 1.2 and 1.3) with band width 1.5: the long
    // side is joined with its own other end at both ends, which meet at one point.
    const Polyline tiny{{0.4f, 0.55f}, {1.0f, 0.66f}, {2.0f, 0.0f}, {0.0f, 0.0f}};
    const auto records = prepareContours({tiny}, 2.0f);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 1u);
    EXPECT_EQ(records[0][0].slicePoints, (Polyline{{1, 0}, {1, 0}}));
    EXPECT_FALSE(finiteBand(makeBand(bandWidth(2.0f), records[0][0])));
    // The glyph keeps its other contours and no non-finite value.
    const Polyline square{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const GlyphOutlineGeometry g = glyphOutlineGeometry({tiny, square}, 2.0f);
    EXPECT_EQ(g, glyphOutlineGeometry({square}, 2.0f));
    expectSoundMeshes(g);
}

TEST(GlyphGeometry, RandomPolygonsGiveFiniteMeshesOfTheExpectedSizes)
{
    Polygons polygons;
    for (int round = 0; round < 1500; ++round) {
        const float radius = polygons.uniform(5.0f, 2000.0f);
        // Stars and curves with paddings of a few percent of their size, as glyphs are baked;
        // scattered points with paddings up to half their size.
        const int family = round % 3;
        const bool glyphLike = family != 1;
        const float padding = radius * polygons.uniform(0.002f, glyphLike ? 0.05f : 0.5f);
        std::vector<Polyline> glyph;
        for (int c = polygons.count(1, 3); c > 0; --c) {
            glyph.push_back(family == 0   ? polygons.star(radius)
                            : family == 1 ? polygons.scatter(radius)
                                          : polygons.curve(radius));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::vector<OutlineSlice>> prepared = prepareContours(glyph, padding);
        ASSERT_EQ(prepared.size(), glyph.size());
        const float w = bandWidth(padding);
        for (std::size_t c = 0; c < glyph.size(); ++c) {
            // Repeats of points change nothing.
            ASSERT_EQ(prepareContours({withRepeats(glyph[c], 2)}, padding)[0], prepared[c]);
            for (const OutlineSlice& record : prepared[c]) {
                const std::size_t m = record.slicePoints.size();
                ASSERT_GE(m, 2u);
                ASSERT_TRUE(record.channelCode == 0.0f || record.channelCode == 1.0f ||
                            record.channelCode == 2.0f || record.channelCode == 3.0f);
                const std::vector<BandVertex> band = makeBand(w, record);
                ASSERT_TRUE(band.size() == 6 * (m + 1) || band.size() == 6 * (m + 2) ||
                            band.size() == 6 * (m + 3))
                    << band.size() << " vertices for " << m << " points";
                if (glyphLike) {
                    ASSERT_TRUE(finiteBand(band));
                }
            }
        }
        // Whatever the shape, nothing non-finite reaches a mesh.
        expectSoundMeshes(glyphOutlineGeometry(glyph, padding));
        if (HasFatalFailure()) {
            return;
        }
    }
}
