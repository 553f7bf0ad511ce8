// Contour geometry helpers and the assembly of the outline and fill mesh data
// (see CompositeDistanceField.hpp).

#include "Vexlin/Font/CompositeDistanceFieldInternal.hpp"

#include <cmath>

namespace Vexlin::Font {

using namespace detail;

namespace {

// Both thresholds of the joint search, compared strictly on the absolute value.
constexpr float jointThreshold = 1e-6f;
// The longest stretch at the end of a polyline that the joint search reads.
constexpr std::size_t jointSearchPoints = 20;

// Puts each element's cyclic successor at its index: [a, b, c] becomes [b, c, a]. On an empty list
// the loop body never runs, so the modulo by zero is not reached.
template <class T> std::vector<T> rotateLeft(const std::vector<T>& xs)
{
    std::vector<T> out;
    out.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        out.push_back(xs[(i + 1) % xs.size()]);
    }
    return out;
}

// The cyclic predecessor: [a, b, c] becomes [c, a, b]. Adding the size before subtracting 1 keeps
// the unsigned index from wrapping at i = 0.
template <class T> std::vector<T> rotateRight(const std::vector<T>& xs)
{
    std::vector<T> out;
    out.reserve(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        out.push_back(xs[(i + xs.size() - 1) % xs.size()]);
    }
    return out;
}

template <class T, class Fn> auto mapPairs(const std::vector<PointPair>& pairs, Fn fn)
{
    std::vector<T> out;
    out.reserve(pairs.size());
    for (const auto& [p, q] : pairs) {
        out.push_back(fn(p, q));
    }
    return out;
}

} // namespace

// Starts with 1, so a count of 4 gives 1, 0, 1, 0. Around a closed contour the last and first
// values differ only for an even count; channelCodes handles odd counts itself.
std::vector<float> alternatingSelectors(std::size_t count)
{
    std::vector<float> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(i % 2 == 0 ? 1.0f : 0.0f);
    }
    return out;
}

// Intersects the infinite lines, not the segments. The determinant is returned because parallel
// lines make it 0 and the point not finite, so a caller must test it before using the point. The
// lines (0,0)-(2,2) and (0,2)-(2,0) give the point (1,1) and the determinant -8.
std::pair<V2F, float> lineIntersection(V2F p1, V2F p2, V2F p3, V2F p4)
{
    const V2F u = sub(p1, p2);
    const V2F v = sub(p3, p4);
    const float det = u.x * v.y - u.y * v.x;
    const float c12 = cross(p1, p2);
    const float c34 = cross(p3, p4);
    const float r = 1.0f / det;
    return {V2F{r * (c12 * v.x - c34 * u.x), r * (c12 * v.y - c34 * u.y)}, det};
}

Joint findIntersection(const Polyline& a, const Polyline& b)
{
    // t: the last points of a, last first.
    Polyline t;
    for (std::size_t i = 0; i < a.size() && i < jointSearchPoints; ++i) {
        t.push_back(a[a.size() - 1 - i]);
    }
    // Each side needs a segment. A band from makeBand has at least three quads, hence six edge
    // points.
    if (t.size() < 2 || b.size() < 2) {
        casesRanOut("(207,9)-(226,103)", "findIntersection");
    }
    const V2F u1 = b[0];
    const V2F u2 = b[1];
    const V2F m = turn(sub(u2, u1));
    // Walks back from the end of a until two neighbouring points lie on opposite sides of the line
    // through b's first segment. The n points t[0] to t[n-1] then lie beyond the crossing, so n =
    // 1 means that it is on the last segment of a.
    for (std::size_t n = 1; n < t.size(); ++n) {
        const V2F x1 = t[n - 1];
        const V2F x2 = t[n];
        const float s1 = dot(m, sub(x1, u1));
        const float s2 = dot(m, sub(x2, u1));
        // A point exactly on the line gives a product of 0 and does not count as a crossing. The
        // second test rejects nearly parallel segments before lineIntersection divides by their
        // determinant.
        if (s1 * s2 < 0.0f && std::fabs(cross(sub(x1, x2), sub(u1, u2))) > jointThreshold) {
            return {lineIntersection(x1, x2, u1, u2).first, static_cast<std::int64_t>(n), 3};
        }
    }
    // No crossing: where the perpendiculars at the two ends meet, or the midpoint of the ends.
    const auto [e, det] =
        lineIntersection(t[0], add(t[0], turn(sub(t[1], t[0]))), u1, add(u1, left(sub(u2, u1))));
    // The point e may not be finite when the perpendiculars are parallel, so the determinant
    // decides whether it is used.
    const V2F fallback =
        std::fabs(det) > jointThreshold ? e : V2F{(t[0].x + u1.x) * 0.5f, (t[0].y + u1.y) * 0.5f};
    return {fallback, 1, 1};
}

std::vector<Joint> findIntersections(const std::vector<std::pair<Polyline, Polyline>>& pairs)
{
    std::vector<Joint> out;
    out.reserve(pairs.size());
    for (const auto& [a, b] : pairs) {
        out.push_back(findIntersection(a, b));
    }
    return out;
}

// Each tuple holds a polyline, the joint before it and the joint after it. With six points a0 to
// a5 and both cuts 1, a1 becomes P, a1 to a5, and the result is P, a1 to a4, N, where P and N are
// the two joint points.
std::vector<Polyline> trimAtJoins(const std::vector<std::tuple<Polyline, Joint, Joint>>& triples)
{
    std::vector<Polyline> out;
    out.reserve(triples.size());
    for (const auto& [a, previous, next] : triples) {
        // a1 = the previous joint's point, then a without its first startCut points.
        Polyline a1{previous.point};
        const std::int64_t dropped = std::max<std::int64_t>(previous.startCut, 0);
        for (std::size_t i = static_cast<std::size_t>(dropped); i < a.size(); ++i) {
            a1.push_back(a[i]);
        }
        const std::int64_t size = static_cast<std::int64_t>(a1.size());
        // Signed arithmetic matters here: an end cut larger than the size gives a negative k, the
        // loop copies nothing and only the next joint's point remains. The outer min keeps a
        // negative cut from reading past the end.
        const std::int64_t k = std::min(size - next.endCut, size);
        Polyline trimmed;
        for (std::int64_t i = 0; i < k; ++i) {
            trimmed.push_back(a1[static_cast<std::size_t>(i)]);
        }
        trimmed.push_back(next.point);
        out.push_back(std::move(trimmed));
    }
    return out;
}

// makeBand writes each quad as a, b, c, c, d, a, so offsets 1 and 2 are its left-edge corners, on
// the filled side. Twelve vertices yield entries 1, 2, 7 and 8; this depends on that order.
Polyline bandEdgePoints(const std::vector<BandVertex>& vertices)
{
    Polyline out;
    for (std::size_t g = 0; g + 6 <= vertices.size(); g += 6) {
        out.push_back(vertices[g + 1].position);
        out.push_back(vertices[g + 2].position);
    }
    return out;
}

std::vector<V2F> edgeVectors(const std::vector<PointPair>& pairs)
{
    return mapPairs<V2F>(pairs, [](V2F p, V2F q) { return sub(q, p); });
}

std::vector<V2F> unitDirections(const std::vector<PointPair>& pairs)
{
    return mapPairs<V2F>(pairs, [](V2F p, V2F q) { return normalize(sub(q, p)); });
}

// Normalizing the sum makes halving unnecessary, and a zero vector paired with a unit normal
// leaves that normal as it is, which makeBand uses at the two end points.
std::vector<V2F> averageNormals(const std::vector<PointPair>& pairs)
{
    return mapPairs<V2F>(pairs, [](V2F p, V2F q) { return normalize(add(p, q)); });
}

std::vector<float> segmentLengths(const std::vector<PointPair>& pairs)
{
    return mapPairs<float>(pairs, [](V2F p, V2F q) { return length(sub(q, p)); });
}

std::pair<V2F, V2F> endDirections(const Polyline& points)
{
    if (points.size() < 2) {
        fatal("endDirections: a polyline of " + std::to_string(points.size()) +
              " point(s) has no first or last segment");
    }
    const std::vector<V2F> directions = unitDirections(consecutivePairs(points));
    return {directions.front(), directions.back()};
}

std::vector<PointPair> consecutivePairs(const Polyline& points)
{
    std::vector<PointPair> out;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        out.emplace_back(points[i], points[i + 1]);
    }
    return out;
}

float sum_(const std::vector<float>& xs, float start)
{
    float total = start;
    for (float x : xs) {
        total = total + x;
    }
    return total;
}

std::int64_t maximumCount(const std::vector<std::int64_t>& counts)
{
    if (counts.empty()) {
        fatal("maximumCount: empty list");
    }
    return *std::max_element(counts.begin(), counts.end());
}

// For unit directions, a turn of more than about 25.8 degrees is a corner; a dot product of
// exactly 0.9 is not.
std::vector<bool> cornerFlags(const std::vector<PointPair>& directions)
{
    return mapPairs<bool>(directions, [](V2F d, V2F e) { return dot(d, e) < 0.9f; });
}

// ---------------------------------------------------------------------------------------------
// Mesh data.

std::vector<V2F> makeTris(const Polyline& polygon)
{
    if (polygon.empty()) {
        casesRanOut("(230,5)-(232,35)", "makeTris");
    }
    std::vector<V2F> out;
    // A fan around the first point: five points give three triangles, and one or two points give
    // none. Convexity is not tested, so on a concave outline the triangles can overlap with
    // opposite windings.
    for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
        out.push_back(polygon[0]);
        out.push_back(polygon[k]);
        out.push_back(polygon[k + 1]);
    }
    return out;
}

std::vector<V2F> fillTriangles(const GlyphOutlineGeometry& geometry)
{
    std::vector<V2F> out;
    for (const ContourOutline& contour : geometry) {
        std::vector<Polyline> edges;
        edges.reserve(contour.size());
        for (const OutlinePiece& piece : contour) {
            edges.push_back(bandEdgePoints(piece));
        }
        // Joint i joins piece i to piece i + 1 (the last to the first).
        const std::vector<Joint> joints = findIntersections(zipPairs(edges, rotateLeft(edges)));
        Polyline polygon;
        // Rotating the joints right pairs piece i with joint i - 1 at its start and joint i at its
        // end. Neighbouring parts can repeat their shared joint point, which only adds fan
        // triangles of zero area.
        for (const Polyline& part : trimAtJoins(zipTriples(edges, rotateRight(joints), joints))) {
            polygon.insert(polygon.end(), part.begin(), part.end());
        }
        const std::vector<V2F> triangles = makeTris(polygon);
        out.insert(out.end(), triangles.begin(), triangles.end());
    }
    return out;
}

std::vector<BandVertex> outlineVertices(const GlyphOutlineGeometry& geometry)
{
    std::vector<BandVertex> out;
    for (const ContourOutline& contour : geometry) {
        for (const OutlinePiece& piece : contour) {
            out.insert(out.end(), piece.begin(), piece.end());
        }
    }
    return out;
}

std::vector<V2F> outlinePositions(const std::vector<BandVertex>& vertices)
{
    std::vector<V2F> out;
    out.reserve(vertices.size());
    for (const BandVertex& v : vertices) {
        out.push_back(v.position);
    }
    return out;
}

std::vector<V4F> outlineDistances(const std::vector<BandVertex>& vertices)
{
    std::vector<V4F> out;
    out.reserve(vertices.size());
    for (const BandVertex& v : vertices) {
        out.push_back(V4F{v.bandDistance, v.channelSelector, v.firstChannelMask, v.secondChannelMask});
    }
    return out;
}

std::vector<V2F> fillPositions(const std::vector<V2F>& points)
{
    return points;
}

} // namespace Vexlin::Font
