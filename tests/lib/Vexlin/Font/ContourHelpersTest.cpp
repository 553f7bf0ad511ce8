// Contour geometry helpers and the outline and fill mesh data: line meeting points, joints
// between band edges, trimming, fans, the per-segment operations and the fixed failures.

#include "FontTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace Vexlin::Font;
using TestSupport::fatalMessage;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// The whole text is compared for equality, source positions included, so one changed character in
// the library's message fails the tests that use it. Each doubled backslash stands for a single
// one in the message.
const std::string findIntersectionFailure =
    "src\\lib\\Vexlin\\Font\\CompositeDistanceField:(207,9)-(226,103): "
    "Non-exhaustive patterns in function findIntersection";
const std::string makeTrisFailure = "src\\lib\\Vexlin\\Font\\CompositeDistanceField:(230,5)-(232,35): "
                                    "Non-exhaustive patterns in function makeTris";

// A piece whose left edge (the B and C corners of its quads) is `edge`; other corners at 0.
OutlinePiece pieceWithEdge(const Polyline& edge)
{
    OutlinePiece piece;
    // Two edge points make one quad, so a six-point edge gives 18 vertices. With an odd number of
    // points the last one is left out, because the loop needs i + 1 to be a valid index.
    for (std::size_t i = 0; i + 1 < edge.size(); i += 2) {
        BandVertex a{{0.0f, 0.0f}, 0.0f, 1.0f, 1.0f, 0.0f};
        BandVertex b = a, c = a;
        b.position = edge[i];
        c.position = edge[i + 1];
        // The order matters: b and c must sit at offsets 1 and 2 of the six, the two places
        // bandEdgePoints reads. The other four only fill the quad up.
        piece.insert(piece.end(), {a, b, c, c, a, a});
    }
    return piece;
}

Polyline square(float side)
{
    return {{0.0f, 0.0f}, {0.0f, side}, {side, side}, {side, 0.0f}};
}

} // namespace

TEST(ContourHelpers, LineIntersectionGivesThePointAndTheDeterminant)
{
    // The directions are (2, 0) and (0, 2), so the determinant is 2 * 2 - 0 * 0 = 4. It is not
    // normalised and grows with the lengths of the segments.
    const auto [point, det] = lineIntersection({0, 0}, {2, 0}, {1, -1}, {1, 1});
    EXPECT_EQ(point, (V2F{1.0f, 0.0f}));
    EXPECT_EQ(det, 4.0f);
    // A parallel pair still returns a point, but not a finite one, so a caller has to look at the
    // determinant before using it.
    const auto [never, zero] = lineIntersection({0, 0}, {1, 0}, {0, 1}, {1, 1}); // parallel
    EXPECT_EQ(zero, 0.0f);
    EXPECT_FALSE(FontTest::finite(never));
}

TEST(ContourHelpers, JointsFollowTheFirstCrossingOrTheEndPerpendiculars)
{
    // tall has 21 points and so 20 segments, and the line x = 1 crosses only the first of them.
    // Dropping the last point moves that crossing from the 20th to the 19th segment from the end,
    // the two sides of the search limit.
    Polyline tall{{0, 0}, {2, 0}};
    for (int y = 1; y <= 19; ++y) {
        tall.push_back({2.0f, static_cast<float>(y)});
    }
    Polyline shorter(tall.begin(), tall.end() - 1); // the crossing is the 19th segment from the end
    struct Case {
        const char* label;
        Polyline a, b;
        Joint expected;
    };
    // A joint holds its point, the number of points a loses at its end and the number b loses at
    // its start. A crossing k segments back gives (k, 3), a fallback gives (1, 1). For tall, the
    // perpendiculars at (2, 19) and (1, -5) are both horizontal, so the joint is their midpoint
    // (1.5, 7). In the last case they are x = 2 and y = 5 and meet at (2, 5).
    const std::vector<Case> cases{
        {"the last segment crosses b's first line", {{0, 0}, {2, 0}}, {{1, -1}, {1, 1}}, {{1, 0}, 1, 3}},
        {"a crossing further back gives up the points after it",
         {{0, 0}, {2, 0}, {2, 1}, {1.5f, 1}},
         {{1, -5}, {1, 5}},
         {{1, 0}, 3, 3}},
        {"touching is no crossing: the perpendiculars meet",
         {{0, 0}, {1, 0}},
         {{1, 1}, {1, 2}},
         {{1, 1}, 1, 1}},
        {"parallel perpendiculars: the midpoint", {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{1, 0}, 1, 1}},
        {"19 segments back is still searched", shorter, {{1, -5}, {1, 5}}, {{1, 0}, 19, 3}},
        {"20 segments back is not", tall, {{1, -5}, {1, 5}}, {{1.5f, 7}, 1, 1}},
        {"only b's first segment counts", {{0, 0}, {2, 0}}, {{5, 5}, {5, 4}, {1, -1}}, {{2, 5}, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(findIntersection(c.a, c.b), c.expected);
    }
    // findIntersections joins pair by pair.
    EXPECT_EQ(findIntersections({{cases[0].a, cases[0].b}, {cases[3].a, cases[3].b}}),
              (std::vector<Joint>{cases[0].expected, cases[3].expected}));
}

TEST(ContourHelpers, JointsNeedTwoPointsOnBothSides)
{
    const Polyline two{{0, 0}, {1, 0}};
    for (const auto& [a, b] :
         std::vector<std::pair<Polyline, Polyline>>{{{{0, 0}}, two}, {{}, two}, {two, {{1, 1}}}, {two, {}}}) {
        // The init-captures give the lambda ordinary references, since structured bindings could
        // not be captured directly before C++20.
        EXPECT_EQ(fatalMessage([&a = a, &b = b] { findIntersection(a, b); }), findIntersectionFailure);
    }
    // The first pair can be joined, yet the second still stops the whole call with the message of
    // the single-pair function.
    EXPECT_EQ(fatalMessage([&] { findIntersections({{two, two}, {two, {}}}); }), findIntersectionFailure);
}

TEST(ContourHelpers, TrimmingCutsEachPolylineBackToItsJoints)
{
    const V2F p{-1, -1}, q{9, 9};
    const Polyline six{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    const Polyline two{{0, 0}, {1, 0}};
    struct Case {
        const char* label;
        Polyline a;
        std::int64_t startCut, endCut;
        Polyline expected;
    };
    // With six points, three off the start and two off the end leave only (3, 0) between p and q.
    // Cutting 3 + 1 from two points asks for more than there are, and then p disappears as well,
    // so a trimmed polyline can be a single point.
    const std::vector<Case> cases{
        {"three off the start, two off the end", six, 3, 2, {p, {3, 0}, q}},
        {"one and one", two, 1, 1, {p, q}},
        {"cuts that overlap leave only the next joint", two, 3, 1, {q}},
        {"nothing cut but the replaced ends", six, 1, 1, {p, {1, 0}, {2, 0}, {3, 0}, {4, 0}, q}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first joint lies at the polyline's start and supplies p and startCut, the second at
        // its end and supplies q and endCut. The two literal 1s are the cuts meant for the
        // neighbours on the other side of each joint.
        const auto out = trimAtJoins({{c.a, Joint{p, 1, c.startCut}, Joint{q, c.endCut, 1}}});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.expected);
    }
}

TEST(ContourHelpers, PerSegmentOperations)
{
    const std::vector<PointPair> pairs{{{1, 1}, {4, 5}}, {{0, 0}, {0, -2}}};
    EXPECT_EQ(edgeVectors(pairs), (std::vector<V2F>{{3, 4}, {0, -2}}));
    EXPECT_EQ(unitDirections(pairs), (std::vector<V2F>{{0.6f, 0.8f}, {0, -1}}));
    EXPECT_EQ(segmentLengths(pairs), (std::vector<float>{5, 2}));
    EXPECT_EQ(segmentLengths({{{2, 3}, {2, 3}}}), (std::vector<float>{0}));

    // The result is scaled to unit length: halving the sum of the two normals would give (0, 0.5).
    EXPECT_EQ(averageNormals({{{0, 0}, {0, 1}}}), (std::vector<V2F>{{0, 1}}));
    // Opposite normals add up to the zero vector, which has no direction, so both components come
    // out as NaN instead of a failure.
    const V2F opposite = averageNormals({{{1, 0}, {-1, 0}}})[0];
    EXPECT_TRUE(std::isnan(opposite.x) && std::isnan(opposite.y));
    EXPECT_TRUE(std::isnan(unitDirections({{{1, 1}, {1, 1}}})[0].x));

    EXPECT_EQ(endDirections({{0, 0}, {1, 0}, {1, 1}}), (std::pair<V2F, V2F>{{1, 0}, {0, 1}}));
    EXPECT_EQ(endDirections({{0, 0}, {0, 3}}), (std::pair<V2F, V2F>{{0, 1}, {0, 1}}));
    // Any message other than "no failure" passes, so the wording for a single point is not pinned
    // here.
    EXPECT_NE(fatalMessage([] { endDirections({{0, 0}}); }), "no failure");

    // The second argument is the starting value: 2 + 0.5 + 0.25 + 1 = 3.75, and an empty list
    // returns it unchanged.
    EXPECT_EQ(sum_({0.5f, 0.25f, 1.0f}, 2.0f), 3.75f);
    EXPECT_EQ(sum_({}, 2.0f), 2.0f);
    EXPECT_EQ(maximumCount({2, 7, 3}), 7);
}

TEST(ContourHelpers, ZipsStopAtTheShortestList)
{
    EXPECT_EQ(zipPairs(std::vector<int>{1, 2, 3}, std::vector<char>{'a', 'b', 'c', 'd', 'e'}).size(), 3u);
    EXPECT_EQ(zipTriples(std::vector<int>{1, 2}, std::vector<int>{3}, std::vector<int>{4, 5}),
              (std::vector<std::tuple<int, int, int>>{{1, 3, 4}}));
    // The one-element bool list limits the result to one tuple. Flattening then opens the nested
    // pair (7, 8), turning five members into six.
    const auto five =
        zipFive(std::vector<int>{1, 2}, std::vector<char>{'a', 'b'}, std::vector<float>{0.5f, 1.5f},
                std::vector<std::pair<int, int>>{{7, 8}, {9, 10}}, std::vector<bool>{true});
    EXPECT_EQ(flattenPieceTuples(five),
              (std::vector<std::tuple<int, char, float, int, int, bool>>{{1, 'a', 0.5f, 7, 8, true}}));
}

TEST(ContourHelpers, BandEdgesAreTheSecondAndThirdVertexOfEachCompleteQuad)
{
    std::vector<BandVertex> vertices;
    // Thirteen vertices are two quads of six and one left over, so the points come from indices 1,
    // 2, 7 and 8, and vertex 12 is ignored.
    for (int i = 0; i < 13; ++i) {
        vertices.push_back({{static_cast<float>(i), 0}, 0, 0, 0, 0});
    }
    EXPECT_EQ(bandEdgePoints(vertices), (Polyline{{1, 0}, {2, 0}, {7, 0}, {8, 0}}));
    vertices.resize(5);
    EXPECT_TRUE(bandEdgePoints(vertices).empty());
}

TEST(ContourHelpers, CornerFlagsMarkTurnsPastTheThreshold)
{
    struct Case {
        V2F d, e;
        bool corner;
    };
    // As e is (1, 0) in all but one case, the dot product there is simply d.x. The limit itself is
    // no corner, and NaN gives none either, because an ordered comparison with NaN is false.
    const std::vector<Case> cases{
        {{0.9f, 0}, {1, 0}, false},                // exactly 0.9f
        {{0.8999f, 0}, {1, 0}, true},              // just below
        {{1, 0}, {-1, 0}, true},                   // opposite
        {{1, 0}, {0, 1}, true},                    // a right angle
        {{1, 0}, {1, 0}, false},                   // straight on
        {{notANumber, notANumber}, {1, 0}, false}, // a zero-length edge's direction
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cornerFlags({{c.d, c.e}}), std::vector<bool>{c.corner}) << Vexlin::Core::show(c.d);
    }
}

TEST(ContourHelpers, PairingWithTheReversalKeepsTriplesWithSomethingInTheMiddle)
{
    using Triple = std::tuple<std::vector<int>, std::vector<float>, bool>;
    // The first triple goes because its float list is empty. The second keeps its flag, while its
    // floats give way to the reversed copy of the first list.
    const auto out = pairWithReversal(std::vector<Triple>{{{1, 2, 3}, {}, true}, {{4, 5}, {0.5f}, false}});
    EXPECT_EQ(out,
              (std::vector<std::tuple<std::vector<int>, std::vector<int>, bool>>{{{4, 5}, {5, 4}, false}}));
}

TEST(ContourHelpers, ConstantsAndFixedNames)
{
    EXPECT_EQ(alternatingSelectors(4), (std::vector<float>{1, 0, 1, 0}));
    EXPECT_EQ(zeroPad, (Polyline{{0, 0}}));
    EXPECT_EQ(defaultUnitsPerEm, 1.0f);
    EXPECT_EQ(positionAttribute, "position");
    EXPECT_EQ(distanceAttribute, "distance");
    EXPECT_EQ(outlineStreamSlot, "outlineStream");
    EXPECT_EQ(fillStreamSlot, "fillStream");
    EXPECT_EQ(bakeMatrixUniform, "bakeMatrix");
    EXPECT_EQ(blitMatrixUniform, "blitMatrix");
}

TEST(FillTriangles, FansStartAtThePolygonsFirstPoint)
{
    const Polyline pentagon{{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
    // Each triangle joins point 0 to two neighbouring points, so n points give n - 2 triangles:
    // here (0, 1, 2), (0, 2, 3) and (0, 3, 4), nine vertices.
    EXPECT_EQ(makeTris(pentagon),
              (std::vector<V2F>{{0, 0}, {1, 0}, {2, 1}, {0, 0}, {2, 1}, {1, 2}, {0, 0}, {1, 2}, {0, 1}}));
    EXPECT_EQ(makeTris({{0, 0}, {1, 0}, {1, 1}}).size(), 3u);
    EXPECT_TRUE(makeTris({{0, 0}, {1, 0}}).empty());
    EXPECT_TRUE(makeTris({{0, 0}}).empty());
    EXPECT_EQ(fatalMessage([] { makeTris({}); }), makeTrisFailure);
}

TEST(FillTriangles, EmptyGeometryGivesEmptyMeshesAndAContourWithoutPiecesStops)
{
    EXPECT_TRUE(fillTriangles({}).empty());
    EXPECT_TRUE(outlineVertices({}).empty());
    // Without pieces there is nothing to join, so the failure comes from the fan over an empty
    // polygon and not from findIntersection.
    EXPECT_EQ(fatalMessage([] { fillTriangles({ContourOutline{}}); }), makeTrisFailure);
    // A piece without a complete quad has no band points to join.
    EXPECT_EQ(fatalMessage([] { fillTriangles({ContourOutline{OutlinePiece(5)}}); }),
              findIntersectionFailure);
}

TEST(FillTriangles, ASinglePieceIsJoinedWithItself)
{
    // The edge's last segment crosses the line of its first at (0, 0): joint ((0, 0), 1, 3), used
    // at both ends of the one piece.
    const Polyline edge{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {-1, 1}, {1, -1}};
    const OutlinePiece piece = pieceWithEdge(edge);
    EXPECT_EQ(bandEdgePoints(piece), edge);
    // Cutting three points from the start and one from the end leaves (0, 4) and (-1, 1). With the
    // joint at both ends the polygon has four points and gives two triangles, the second of zero
    // area because it begins and ends at (0, 0).
    EXPECT_EQ(fillTriangles({{piece}}), (std::vector<V2F>{{0, 0}, {0, 4}, {-1, 1}, {0, 0}, {-1, 1}, {0, 0}}));
}

TEST(FillTriangles, ContoursFillOneAfterTheOther)
{
    const GlyphOutlineGeometry g = glyphOutlineGeometry({square(10), square(4)}, 1.0f);
    ASSERT_EQ(g.size(), 2u);
    std::vector<V2F> both = fillTriangles({g[0]});
    const std::vector<V2F> second = fillTriangles({g[1]});
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(fillTriangles(g), both);
    // Were the second mesh empty, the comparison above would hold even if the second contour were
    // ignored.
    EXPECT_FALSE(second.empty());
}

TEST(OutlineArrays, PositionsAndDistancesComeFromTheSameVertices)
{
    const BandVertex v1{{1, 2}, 0.25f, 1, 0.5f, 0}, v2{{3, 4}, 1, 0, 0, 0.75f};
    const GlyphOutlineGeometry g{{{v1}, {v2, v1}}, {{v2}}};
    const std::vector<BandVertex> all = outlineVertices(g);
    // Flattening goes contour by contour and piece by piece. The positions and distances are
    // separate arrays built from this list, so index i has to mean the same vertex in both.
    EXPECT_EQ(all, (std::vector<BandVertex>{v1, v2, v1, v2}));
    EXPECT_EQ(outlinePositions(all), (std::vector<V2F>{{1, 2}, {3, 4}, {1, 2}, {3, 4}}));
    EXPECT_EQ(outlineDistances({v1, v2}), (std::vector<V4F>{{0.25f, 1, 0.5f, 0}, {1, 0, 0, 0.75f}}));
    EXPECT_EQ(fillPositions({{1, 2}, {5, 6}}), (std::vector<V2F>{{1, 2}, {5, 6}}));
}
