// Contour preparation: slicing at corners, thinning, the length test, end joins, the record
// order and the channel codes.

#include "FontTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace Vexlin::Font;
using TestSupport::fatalMessage;

namespace {

// The regular polygon of n corners around the origin, counter-clockwise from (r, 0).
Polyline regularPolygon(int n, float r)
{
    Polyline out;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * i / n;
        out.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    return out;
}

std::vector<Polyline> pointsOf(const std::vector<OutlineSlice>& records)
{
    std::vector<Polyline> out;
    for (const OutlineSlice& r : records) {
        out.push_back(r.slicePoints);
    }
    return out;
}

std::vector<float> codesOf(const std::vector<OutlineSlice>& records)
{
    std::vector<float> out;
    for (const OutlineSlice& r : records) {
        out.push_back(r.channelCode);
    }
    return out;
}

V2F unit(float x, float y)
{
    const float r = 1.0f / std::sqrt(x * x + y * y);
    return {x * r, y * r};
}

} // namespace

TEST(ContourPreparation, ASquareGivesThreeSlicesTheLastPassingItsLastCorner)
{
    const V2F q0{0, 0}, q1{0, 10}, q2{10, 10}, q3{10, 0};
    const auto records = prepareContour({q0, q1, q2, q3}, 2.0f);
    // Reversed, the walk starts at q3; q0, the walk's last point, ends no slice.
    EXPECT_EQ(pointsOf(records), (std::vector<Polyline>{{q2, q1}, {q1, q0, q3}, {q3, q2}}));
    EXPECT_EQ(codesOf(records), (std::vector<float>{1.0f, 3.0f, 0.0f}));
    // Each record sees the end of the slice before it and the start of the slice after it.
    const V2F down{0, -1}, left{-1, 0}, up{0, 1}, right{1, 0};
    EXPECT_EQ(records[0], (OutlineSlice{{q2, q1}, 1.0f, up, left, left, down}));
    EXPECT_EQ(records[1], (OutlineSlice{{q1, q0, q3}, 3.0f, left, down, right, up}));
    EXPECT_EQ(records[2], (OutlineSlice{{q3, q2}, 0.0f, right, up, up, left}));
}

TEST(ContourPreparation, ChannelCodesAlternateAndOneSliceClosesAnOddCycle)
{
    struct Case {
        const char* label;
        Polyline contour;
        float padding;
        std::vector<float> codes;
    };
    const std::vector<Case> cases{
        // Five corners, four slices.
        {"pentagon", regularPolygon(5, 10), 1.0f, {1, 0, 1, 0}},
        // Turns of 22.5 degrees: no corner, one slice whose ends continue smoothly.
        {"sixteen-gon", regularPolygon(16, 10), 1.0f, {1}},
        // Thinned to every second point, the slice's own ends meet at 45 degrees.
        {"sixteen-gon thinned", regularPolygon(16, 10), 16.0f, {2}},
        // Three slices of 2, 4 and 2 points (in record order): the longest changes channel.
        {"triangle with a bent side", {{0, 0}, {0, 10}, {10, 0}, {6, -1}, {3, -1}}, 1.0f, {1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(codesOf(prepareContour(c.contour, c.padding)), c.codes);
    }
    const auto thinned = prepareContour(regularPolygon(16, 10), 16.0f);
    ASSERT_EQ(thinned.size(), 1u);
    EXPECT_EQ(thinned[0].slicePoints.size(), 9u); // p0, p2, ..., p14, p0
}

TEST(ContourPreparation, CodesOfOddCyclesStartFromTheFirstSliceOfMostPoints)
{
    const auto dirs = std::vector<std::pair<V2F, V2F>>(5, {{1, 0}, {0, 1}});
    const Polyline two(2), three(3);
    EXPECT_EQ(channelCodes({two, two, three, two, three}, dirs), (std::vector<float>{1, 0, 2, 1, 0}));
    EXPECT_EQ(channelCodes({two, three, two}, {dirs.begin(), dirs.begin() + 3}),
              (std::vector<float>{1, 3, 0}));
    EXPECT_EQ(channelCodes({three, two, two}, {dirs.begin(), dirs.begin() + 3}),
              (std::vector<float>{2, 1, 0}));
    // One slice: 2.0 only when its own ends meet at a corner.
    EXPECT_EQ(channelCodes({two}, {{{1, 0}, {0, 1}}}), std::vector<float>{2});
    EXPECT_EQ(channelCodes({two}, {{{1, 0}, {1, 0}}}), std::vector<float>{1});
}

TEST(ContourPreparation, ThinningKeepsPointsFartherThanTheDistanceFromTheLastKept)
{
    Polyline straight;
    for (int i = 0; i <= 10; ++i) {
        straight.push_back({static_cast<float>(i) * 0.1f, 0});
    }
    // paddingUnits 1: the thinning distance is 0.375.
    EXPECT_EQ(thinSlice(straight, 0.5f * bandWidth(1.0f)),
              (Polyline{straight[0], straight[4], straight[8], straight[10]}));
    EXPECT_EQ(thinSlice({{0, 0}, {0.01f, 0}}, 5.0f), (Polyline{{0, 0}, {0.01f, 0}}));
    EXPECT_EQ(bandWidth(2.0f), 1.5f);
}

TEST(ContourPreparation, SlicingWalksToTheNextCornerAndRestartsThere)
{
    const V2F a{0, 0}, b{1, 0}, c{2, 0}, s{9, 9};
    const auto [first, rest] = sliceFirst({{a, false}, {b, true}, {c, true}}, s);
    EXPECT_EQ(first, (Polyline{a, b}));
    EXPECT_EQ(rest, (std::vector<FlaggedPoint>{{b, false}, {c, true}}));
    const auto [last, none] = sliceFirst(rest, s); // the last point never ends a slice
    EXPECT_EQ(last, (Polyline{b, c, s}));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(fatalMessage([&] { sliceFirst({}, s); }), "src\\lib\\Vexlin\\Font\\CompositeDistanceField:(301,"
                                                        "13)-(306,46): Non-exhaustive patterns in function "
                                                        "sliceFirst");
}

TEST(ContourPreparation, AShortSliceIsDroppedAndItsNeighboursMeetAtTheirTangents)
{
    // A square with a chamfered corner: the chamfer (length 1.41) is shorter than the band width
    // 1.5; the sides next to it meet where their lines cross, (10, 10), within 1.5 of the
    // midpoint (9.5, 9.5) of their facing ends.
    const auto records = prepareContour({{0, 0}, {0, 10}, {9, 10}, {10, 9}, {10, 0}}, 2.0f);
    ASSERT_EQ(records.size(), 3u);
    const OutlineSlice& top = records[0];
    const OutlineSlice& rest = records[1];
    const OutlineSlice& right = records[2];
    ASSERT_EQ(top.slicePoints.size(), 2u);
    ASSERT_EQ(right.slicePoints.size(), 2u);
    EXPECT_EQ(right.slicePoints.front(), (V2F{10, 0}));
    EXPECT_FLOAT_EQ(right.slicePoints.back().x, 10.0f);
    EXPECT_FLOAT_EQ(right.slicePoints.back().y, 10.0f);
    EXPECT_EQ(top.slicePoints.front(), right.slicePoints.back()); // both ends moved to one point
    EXPECT_EQ(top.slicePoints.back(), (V2F{0, 10}));
    EXPECT_EQ(rest.slicePoints, (Polyline{{0, 10}, {0, 0}, {10, 0}}));
    EXPECT_EQ(codesOf(records), (std::vector<float>{1, 3, 0}));
    EXPECT_EQ(top.prevEndDir, (V2F{0, 1}));
    EXPECT_EQ(top.nextStartDir, (V2F{0, -1}));
}

TEST(ContourPreparation, ASliceOfExactlyTheBandWidthIsDroppedAndParallelEndsMeetHalfway)
{
    // A 10 x 3 rectangle with band width 3: the right side (3 long) is dropped; the top and the
    // bottom are parallel, so both facing ends move to the midpoint (10, 1.5).
    const Polyline rectangle{{0, 0}, {0, 3}, {10, 3}, {10, 0}};
    const auto records = prepareContour(rectangle, 4.0f);
    EXPECT_EQ(pointsOf(records), (std::vector<Polyline>{{{0, 3}, {0, 0}, {10, 1.5f}}, {{10, 1.5f}, {0, 3}}}));
    EXPECT_EQ(codesOf(records), (std::vector<float>{1, 0}));
    EXPECT_EQ(records[0].endDir, unit(10, 1.5f));
    EXPECT_EQ(records[1].startDir, unit(-10, 1.5f));
    // A little narrower band keeps the right side.
    EXPECT_EQ(prepareContour(rectangle, 3.99f).size(), 3u);
}

TEST(ContourPreparation, TheOnlyLongSliceIsJoinedWithItsOwnOtherEnd)
{
    // A thin triangle: the base (length 1) is dropped; the two long sides' far ends face each
    // other across it and their tangents meet at the apex, 10 from the midpoint: midpoint.
    const V2F p0{0, 0}, p1{1, 0}, p2{0.5f, 10};
    const auto records = prepareContour({p2, p1, p0}, 2.0f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].slicePoints, (Polyline{{0.5f, 0}, p2, {0.5f, 0}}));
    EXPECT_EQ(records[0].channelCode, 2.0f); // its ends meet head-on
    EXPECT_EQ(records[0].startDir, (V2F{0, 1}));
    EXPECT_EQ(records[0].endDir, (V2F{0, -1}));
    EXPECT_EQ(records[0].prevEndDir, records[0].endDir);
    EXPECT_EQ(records[0].nextStartDir, records[0].startDir);
}

TEST(ContourPreparation, JoinedCornersFallBackToTheMidpoint)
{
    // Tangents crossing within the band width of the facing ends' midpoint, and farther.
    const V2F near = joinCorner({10, 9}, {10, 0}, {9, 10}, {0, 10}, 1.5f);
    EXPECT_FLOAT_EQ(near.x, 10.0f);
    EXPECT_FLOAT_EQ(near.y, 10.0f);
    EXPECT_EQ(joinCorner({10, 9}, {10, 0}, {9, 10}, {0, 10}, 0.5f), (V2F{9.5f, 9.5f}));
    EXPECT_EQ(joinCorner({0, 0}, {-5, 0}, {0, 1}, {-5, 1}, 100.0f), (V2F{0, 0.5f}));
    // A determinant of exactly 0.0001f counts as parallel; a little more gives the crossing.
    EXPECT_EQ(joinCorner({0, 0}, {-1, 0}, {0, 0.0001f}, {-1, 0}, 100.0f), (V2F{0, 0.0001f * 0.5f}));
    const V2F crossing = joinCorner({0, 0}, {-1, 0}, {0, 0.00011f}, {-1, 0}, 100.0f);
    EXPECT_FLOAT_EQ(crossing.x, -1.0f);
    EXPECT_EQ(crossing.y, 0.0f);
}

TEST(ContourPreparation, RepeatedPointsAreCornersAtNeitherCopyUntilTheyAreDropped)
{
    const V2F q0{0, 0}, q1{0, 10}, q2{10, 10}, q3{10, 0};
    // Literally prepared, the doubled corner q1 has a zero-length edge on one side at each copy.
    EXPECT_EQ(prepareContour({q0, q1, q1, q2, q3}, 2.0f).size(), 2u);
    // prepareContours drops the repetition (and a closing copy of the first point) first.
    const auto clean = prepareContour({q0, q1, q2, q3}, 2.0f);
    EXPECT_EQ(prepareContours({{q0, q1, q1, q2, q3, q0, q0}}, 2.0f),
              (std::vector<std::vector<OutlineSlice>>{clean}));
    EXPECT_EQ(dropRepeatedPoints({q0, q0, q1, q0, q0, q2, q2, q0}), (Polyline{q0, q1, q0, q2}));
}

TEST(ContourPreparation, ContoursWithoutLongSlicesOrThreePointsYieldNothing)
{
    const std::vector<Polyline> contours{
        {},
        {{1, 1}},
        {{0, 0}, {5, 0}},
        {{0, 0}, {5, 0}, {0, 0}, {0, 0}},
        {{2, 2}, {2, 2}, {2, 2}},
        {{0, 0}, {0, 0.2f}, {0.2f, 0.2f}, {0.2f, 0}}, // closed but not longer than the band
    };
    const auto records = prepareContours(contours, 2.0f);
    ASSERT_EQ(records.size(), contours.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(records[i].empty()) << "contour " << i;
    }
    EXPECT_TRUE(glyphOutlineGeometry(contours, 2.0f).empty());
}
