// Band geometry of one slice: zones and samples, quad corners and their distance values, corner
// values and channel masks, and the vertex counts.

#include "FontTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace Vexlin::Font;
using TestSupport::fatalMessage;

namespace {

const V2F east{1, 0};

// A slice between straight continuations (all four directions east) unless given otherwise.
OutlineSlice straightSlice(Polyline points, float code = 1.0f)
{
    return {std::move(points), code, east, east, east, east};
}

V2F direction(double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// Corner A of every quad of a band, then the last quad's D: the right-edge sample corners.
std::vector<BandVertex> rightCorners(const std::vector<BandVertex>& band)
{
    std::vector<BandVertex> out;
    for (std::size_t q = 0; q < band.size(); q += 6) {
        out.push_back(band[q]);
    }
    out.push_back(band[band.size() - 2]);
    return out;
}

} // namespace

TEST(BandGeometry, AStraightTwoPointSliceHasFiveQuadsWithTheZoneBoundsInserted)
{
    // W = 1 and (0, 0) - (4, 0): s0 = 0.5, s1 = 3.5; samples at x = -1, 0, 0.5, 3.5, 4, 5.
    const std::vector<BandVertex> band = makeBand(1.0f, straightSlice({{0, 0}, {4, 0}}));
    ASSERT_EQ(band.size(), 30u);
    const std::vector<float> xs{-1, 0, 0.5f, 3.5f, 4, 5};
    const std::vector<float> ts{0, 2.0f / 3.0f, 1, 2, 7.0f / 3.0f, 3};
    // Code 1.0, straight ends (corner values -0.5): the first mask rises from -0.5 to 1 and falls
    // back, the second is 0, the selector 1.
    const std::vector<float> masks{-0.5f, 0.5f, 1, 1, 0.5f, -0.5f};
    for (std::size_t q = 0; q < 5; ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const BandVertex& a = band[6 * q];
        const BandVertex& b = band[6 * q + 1];
        const BandVertex& c = band[6 * q + 2];
        const BandVertex& d = band[6 * q + 4];
        EXPECT_EQ(band[6 * q + 3], c);
        EXPECT_EQ(band[6 * q + 5], a);
        for (const auto& [v, x, y, distance, k] :
             {std::tuple{a, xs[q], -1.0f, 0.0f, q}, std::tuple{b, xs[q], 1.0f, 1.0f, q},
              std::tuple{c, xs[q + 1], 1.0f, 1.0f, q + 1}, std::tuple{d, xs[q + 1], -1.0f, 0.0f, q + 1}}) {
            EXPECT_NEAR(v.position.x, x, 1e-6f);
            EXPECT_FLOAT_EQ(v.position.y, y);
            EXPECT_EQ(v.bandDistance, distance);
            EXPECT_EQ(v.channelSelector, 1.0f);
            EXPECT_NEAR(v.firstChannelMask, masks[k], 1e-6f);
            EXPECT_EQ(v.secondChannelMask, 0.0f);
            // The masks are the profile at the sample's slice parameter.
            EXPECT_NEAR(v.firstChannelMask, sliceProfile(-0.5f, -0.5f, ts[k]), 1e-6f);
        }
    }
}

TEST(BandGeometry, ZoneBoundsAreInsertedOnlyStrictlyInsideSegments)
{
    struct Case {
        const char* label;
        Polyline points;
        float s0, s1;
        std::vector<std::pair<V2F, float>> expected;
    };
    const std::vector<Case> cases{
        {"both bounds inside one segment",
         {{0, 0}, {4, 0}},
         0.5f,
         3.5f,
         {{{0, 0}, 0}, {{0.5f, 0}, 0.5f}, {{3.5f, 0}, 3.5f}, {{4, 0}, 4}}},
        {"equal bounds: one point", {{0, 0}, {4, 0}}, 2, 2, {{{0, 0}, 0}, {{2, 0}, 2}, {{4, 0}, 4}}},
        {"a bound on a point inserts nothing",
         {{0, 0}, {1, 0}, {4, 0}},
         1,
         3,
         {{{0, 0}, 0}, {{1, 0}, 1}, {{3, 0}, 3}, {{4, 0}, 4}}},
        {"bounds on the ends insert nothing", {{0, 0}, {4, 0}}, 0, 4, {{{0, 0}, 0}, {{4, 0}, 4}}},
        {"one point", {{7, 7}}, 0, 0, {{{7, 7}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto segments = consecutivePairs(c.points);
        EXPECT_EQ(inset(c.points, edgeVectors(segments), segmentLengths(segments), 0.0f, c.s0, c.s1),
                  c.expected);
    }
    EXPECT_EQ(fatalMessage([] { inset({}, {}, {}, 0.0f, 0.0f, 0.0f); }),
              "src\\lib\\Vexlin\\Font\\CompositeDistanceField:(404,13)-(414,109): Non-exhaustive patterns in "
              "function inset");
}

TEST(BandGeometry, VertexCountsFollowTheInsertedZoneBounds)
{
    struct Case {
        const char* label;
        Polyline points;
        std::size_t vertices;
    };
    const std::vector<Case> cases{
        // W = 1, straight ends: s0 = W / 2, s1 = L - W / 2 (or both L / 2 when L <= W).
        {"distinct bounds inside segments: 6 (m + 3)", {{0, 0}, {4, 0}}, 6 * 5},
        {"bounds meeting inside a segment: 6 (m + 2)", {{0, 0}, {1, 0}}, 6 * 4},
        {"bounds on slice points: 6 (m + 1)", {{0, 0}, {0.5f, 0}, {3.5f, 0}, {4, 0}}, 6 * 5},
        {"three points, bounds inside: 6 (m + 3)", {{0, 0}, {2, 0}, {4, 1}}, 6 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(makeBand(1.0f, straightSlice(c.points)).size(), c.vertices);
    }
    // The one bound of a short slice sits at half its length and starts the middle zone.
    const auto short_ = makeBand(1.0f, straightSlice({{0, 0}, {1, 0}}));
    EXPECT_EQ(short_[12].position.x, 0.5f);
    EXPECT_NEAR(short_[12].firstChannelMask, 1.0f, 1e-6f);
    EXPECT_NE(fatalMessage([] { makeBand(1.0f, straightSlice({{1, 1}})); }), "no failure");
}

TEST(BandGeometry, ExtensionCornersFollowTheTurnAtTheSliceEnd)
{
    // The start corner turns from prevEndDir to east; the slice runs east along y = 0 with W = 1,
    // so E0 = (-1, 0), corner A of the first quad is (-1, -1) and the left edge there (-1, 1).
    struct Case {
        const char* label;
        V2F prevEndDir;
        V2F b;
        float bandDistance;
    };
    const std::vector<Case> cases{
        {"counter-clockwise 45: half way, on E0", direction(-45), {-1, 0}, 0.5f},
        {"counter-clockwise 20: all the way to A", direction(-20), {-1, -1}, 0.0f},
        {"counter-clockwise 90: full width", direction(-90), {-1, 1}, 1.0f},
        {"clockwise 45: full width", direction(45), {-1, 1}, 1.0f},
        {"straight on: full width", east, {-1, 1}, 1.0f},
        // Nearly parallel with a slightly long direction: the turn measure comes out tiny and
        // positive and the raw depth fraction hugely negative; it is limited to 0.
        {"a hair clockwise", {1.00000012f, 1e-6f}, {-1, 1}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OutlineSlice slice = straightSlice({{0, 0}, {4, 0}});
        slice.prevEndDir = c.prevEndDir;
        const std::vector<BandVertex> band = makeBand(1.0f, slice);
        EXPECT_NEAR(band[0].position.x, -1.0f, 1e-6f);
        EXPECT_NEAR(band[0].position.y, -1.0f, 1e-6f);
        EXPECT_NEAR(band[1].position.x, c.b.x, 1e-6f);
        EXPECT_NEAR(band[1].position.y, c.b.y, 1e-6f);
        EXPECT_NEAR(band[1].bandDistance, c.bandDistance, 1e-6f);
    }
}

TEST(BandQuad, CornerValuesAndTurnMeasures)
{
    struct Case {
        const char* label;
        V2F in, out;
        float turn, corner;
    };
    const float half = std::sqrt(0.5f);
    const std::vector<Case> cases{
        {"straight on", east, east, 0.0f, -0.5f},
        {"clockwise right angle", east, {0, -1}, -1.0f, 0.0f},
        {"exact reversal", east, {-1, 0}, 0.0f, -0.5f},
        {"counter-clockwise right angle", east, {0, 1}, 1.0f, -0.5f},
        {"counter-clockwise 45", east, {half, half}, 1.0f - half, -0.5f},
        {"clockwise 135", east, {-half, -half}, -half - 1.0f, half / 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FLOAT_EQ(turnMeasure(c.in, c.out), c.turn);
        EXPECT_FLOAT_EQ(cornerValue(c.in, c.out), c.corner);
    }
    EXPECT_TRUE(std::signbit(cornerValue(east, {0, -1}))); // computed as -0.0
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(cornerValue({nan, nan}, east), -0.5f);
}

TEST(BandQuad, MasksAndSelectorAlongTheSlice)
{
    // Corner values v = -0.5 at the start and u = 0.25 at the end.
    const float v = -0.5f, u = 0.25f;
    struct Case {
        float code, t, selector, first, second;
    };
    const std::vector<Case> cases{
        {1, 0.5f, 1, 0.25f, 0},
        {1, 1.5f, 1, 1, 0},
        {1, 3, 1, u, 0},
        {0, 0, 0, 0, v},
        {0, 2.5f, 0, 0, u + 0.5f * (1 - u)},
        {2, 0, 1, v, 0},
        {2, 1, 1, 1, 0},
        {2, 1.5f, 0.5f, 0.25f, 0.25f},
        {2, 2, 0, 0, 1},
        {2, 3, 0, 0, u},
        {3, 0, 0, 0, v},
        {3, 1.5f, 0.5f, 0.25f, 0.25f},
        {3, 2.5f, 1, u + 0.5f * (1 - u), 0},
        {0.5f, 1.5f, 0.5f, 0.5f, 0.5f}, // any other code scales the profile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " t " + std::to_string(c.t));
        EXPECT_FLOAT_EQ(channelSelector(c.code, c.t), c.selector);
        EXPECT_FLOAT_EQ(firstChannelMask(c.code, v, u, c.t), c.first);
        EXPECT_FLOAT_EQ(secondChannelMask(c.code, v, u, c.t), c.second);
    }
    EXPECT_EQ(sliceProfile(v, u, 1.0f), 1.0f);
    EXPECT_EQ(sliceProfile(v, u, 2.0f), 1.0f);
    EXPECT_EQ(sliceProfile(v, u, 0.0f), v);
}

TEST(BandQuad, CornersSitOnTheEdgesAndTheDepthFractionMovesTheLeftOnes)
{
    // A segment east from (0, 0) to (2, 0), W = 2, offset directions along the normal (0, -1).
    const V2F normal = segmentNormal({0, 0}, {2, 0});
    EXPECT_EQ(normal, (V2F{0, -1}));
    EXPECT_EQ(bandOffset(2.0f, normal, normal), (V2F{0, -2}));
    const V2F slanted = direction(-30); // 60 degrees from the normal: twice as long
    const V2F o = bandOffset(2.0f, slanted, normal);
    EXPECT_FLOAT_EQ(std::sqrt(o.x * o.x + o.y * o.y), 4.0f);

    const BandSample j{{0, 0}, normal, 1.0f, 0.5f};
    const BandSample j1{{2, 0}, normal, 2.0f, 0.0f};
    const auto [a, b, c, d] = bandQuad(1.0f, -0.5f, -0.5f, 2.0f, j, j1);
    EXPECT_EQ(a, (BandVertex{{0, -2}, 0, 1, 1, 0}));
    EXPECT_EQ(b, (BandVertex{{0, 0}, 0.5f, 1, 1, 0})); // d = 0.5: on the sample point
    EXPECT_EQ(c, (BandVertex{{2, 2}, 1, 1, 1, 0}));    // d = 0: the left edge
    EXPECT_EQ(d, (BandVertex{{2, -2}, 0, 1, 1, 0}));
}

TEST(BandGeometry, InnerCornersMeetInMiterJoins)
{
    // A right-angle turn: both quads at the corner compute the same right-edge corner there, at
    // distance W from both segments' lines.
    const std::vector<BandVertex> band =
        makeBand(1.0f, {{{0, 0}, {4, 0}, {4, 4}}, 1.0f, east, east, {0, 1}, {0, 1}});
    const std::vector<BandVertex> right = rightCorners(band);
    // Samples: E0, (0,0), (0.5,0), (4,0), (4,3.5), (4,4), E1.
    ASSERT_EQ(right.size(), 7u);
    const V2F corner = band[6 * 2 + 4].position; // D of the quad ending at (4, 0)
    EXPECT_NEAR(corner.x, 5.0f, 1e-5f);
    EXPECT_NEAR(corner.y, -1.0f, 1e-5f);
    EXPECT_NEAR(right[3].position.x, corner.x, 1e-5f); // A of the quad starting there
    EXPECT_NEAR(right[3].position.y, corner.y, 1e-5f);
}
