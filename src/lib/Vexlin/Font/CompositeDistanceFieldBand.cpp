// Band geometry: zones, samples, quads and the per-vertex distance values of one slice, and the
// glyph outline geometry of a glyph (see CompositeDistanceField.hpp).

#include "Vexlin/Font/CompositeDistanceFieldInternal.hpp"

#include <cmath>

namespace Vexlin::Font {

using namespace detail;

namespace {

// The zone factor of a turn measure: tau x 1.75 / 2 + 0.25, limited to [0.5, 2.0].
float zoneFactor(float tau)
{
    const float g = tau * 1.75f / 2.0f + 0.25f;
    if (!(g >= 0.5f)) {
        return 0.5f;
    }
    return g >= 2.0f ? 2.0f : g;
}

// Where an extension sample's left-edge corner sits across the band: half the cotangent of a
// counter-clockwise turn of less than 90 degrees, else 0; always within [0, 1].
float depthFraction(V2F a, V2F b, float tau)
{
    if (!(0.0f < tau && tau < 1.0f)) {
        return 0.0f;
    }
    const float d = (dot(a, b) / (a.x * b.y - b.x * a.y)) * 0.5f;
    if (d >= 1.0f) {
        return 1.0f;
    }
    return d >= 0.0f ? d : 0.0f;
}

// v + t (1 - v): the rise from a start corner value towards 1.
float rise(float v, float t)
{
    return v + t * (1.0f - v);
}

// u + (3 - t) (1 - u): the fall from 1 towards an end corner value.
float fall(float u, float t)
{
    return ((t - 3.0f) * (1.0f - u)) / -1.0f + u;
}

// (2 - t)^2 and (t - 1)^2 of the cross-fading codes.
float fadeOut(float t)
{
    return std::pow((t - 1.0f) * -1.0f + 1.0f, 2.0f);
}
float fadeIn(float t)
{
    return std::pow(((t - 2.0f) * -1.0f) / -1.0f + 1.0f, 2.0f);
}

// One column of a mask table: t < 1, 1 <= t <= 2 (and not a number), t > 2.
float byZone(float t, float below, float middle, float above)
{
    if (t < 1.0f) {
        return below;
    }
    return t > 2.0f ? above : middle;
}

float clampUnit(float x)
{
    if (!(0.0f <= x)) {
        return 0.0f;
    }
    return 1.0f <= x ? 1.0f : x;
}

BandVertex vertexAt(V2F position, float distance, float n, float v, float u, float t)
{
    return {position, distance, channelSelector(n, t), firstChannelMask(n, v, u, t),
            secondChannelMask(n, v, u, t)};
}

// The left-edge corner of a sample: from the left edge (band distance 1) towards the right-edge
// corner `right` by the fraction d, position and values alike.
BandVertex towards(V2F p, V2F o, float d, const BandVertex& right)
{
    const V2F lo = sub(p, o);
    const V2F hi = add(p, o);
    auto mix = [d](float a, float b) { return a + d * (b - a); };
    return {V2F{mix(lo.x, hi.x), mix(lo.y, hi.y)}, mix(1.0f, right.bandDistance),
            mix(right.channelSelector, right.channelSelector),
            mix(right.firstChannelMask, right.firstChannelMask),
            mix(right.secondChannelMask, right.secondChannelMask)};
}

bool finiteVertex(const BandVertex& v)
{
    return finite(v.position) && std::isfinite(v.bandDistance) && std::isfinite(v.channelSelector) &&
           std::isfinite(v.firstChannelMask) && std::isfinite(v.secondChannelMask);
}

} // namespace

float turnMeasure(V2F in, V2F out)
{
    const float c = out.x * in.y - in.x * out.y;
    const float s = c > 0.0f ? 1.0f : (c == 0.0f ? 0.0f : -1.0f);
    return s * (out.x * in.x + out.y * in.y - 1.0f);
}

float cornerValue(V2F in, V2F out)
{
    const float g = turnMeasure(in, out);
    const float w = ((g - -1.0f) * -1.0f) / 2.0f;
    return -0.5f <= w ? w : -0.5f;
}

float sliceProfile(float v, float u, float t)
{
    return byZone(t, rise(v, t), 1.0f, fall(u, t));
}

float firstChannelMask(float n, float v, float u, float t)
{
    if (n == 2.0f) {
        return byZone(t, rise(v, t), fadeOut(t), 0.0f);
    }
    if (n == 3.0f) {
        return byZone(t, 0.0f, fadeIn(t), fall(u, t));
    }
    return n * sliceProfile(v, u, t);
}

float secondChannelMask(float n, float v, float u, float t)
{
    if (n == 2.0f) {
        return byZone(t, 0.0f, fadeIn(t), fall(u, t));
    }
    if (n == 3.0f) {
        return byZone(t, rise(v, t), fadeOut(t), 0.0f);
    }
    return (1.0f - n) * sliceProfile(v, u, t);
}

float channelSelector(float n, float t)
{
    if (n == 2.0f) {
        return clampUnit(2.0f - t);
    }
    if (n == 3.0f) {
        return clampUnit(2.0f - (3.0f - t));
    }
    return n;
}

V2F segmentNormal(V2F p, V2F q)
{
    const float dx = q.x - p.x;
    const float dy = q.y - p.y;
    const float r = 1.0f / std::sqrt(dx * dx + dy * dy);
    return {r * dy, -(r * dx)};
}

V2F bandOffset(float w, V2F b, V2F n)
{
    const float k = w / (b.x * n.x + b.y * n.y);
    return {k * b.x, k * b.y};
}

std::array<BandVertex, 4> bandQuad(float n, float v, float u, float w, const BandSample& j,
                                   const BandSample& j1)
{
    const V2F normal = segmentNormal(j.samplePoint, j1.samplePoint);
    const V2F oj = bandOffset(w, j.offsetDirection, normal);
    const V2F oj1 = bandOffset(w, j1.offsetDirection, normal);
    const BandVertex a = vertexAt(add(j.samplePoint, oj), 0.0f, n, v, u, j.sliceParameter);
    const BandVertex d = vertexAt(add(j1.samplePoint, oj1), 0.0f, n, v, u, j1.sliceParameter);
    const BandVertex b = towards(j.samplePoint, oj, j.depthFraction, a);
    const BandVertex c = towards(j1.samplePoint, oj1, j1.depthFraction, d);
    return {a, b, c, d};
}

std::vector<std::pair<V2F, float>> inset(const Polyline& points, const std::vector<V2F>& vectors,
                                         const std::vector<float>& lengths, float arcLength, float s0,
                                         float s1)
{
    if (points.empty()) {
        casesRanOut("(404,13)-(414,109)", "inset");
    }
    std::vector<std::pair<V2F, float>> out;
    V2F p = points[0];
    float a = arcLength;
    std::size_t k = 0; // the segment from p; points[k + 1] is where it ends
    // After s0 is inserted the walk goes on over the rest of the same segment.
    bool onRest = false;
    V2F restVector{};
    float restLength = 0.0f;
    while (true) {
        if (k >= vectors.size()) {
            out.emplace_back(p, a);
            return out;
        }
        if (k >= lengths.size()) {
            casesRanOut("(404,13)-(414,109)", "inset");
        }
        const V2F v = onRest ? restVector : vectors[k];
        const float l = onRest ? restLength : lengths[k];
        const float next = a + l;
        if (a < s0 && s0 < next) {
            out.emplace_back(p, a);
            const V2F q0 = add(p, scale((s0 - a) / l, v));
            restVector = sub(add(p, v), q0);
            restLength = next - s0;
            onRest = true;
            p = q0;
            a = s0;
            continue;
        }
        out.emplace_back(p, a);
        if (a < s1 && s1 < next) {
            out.emplace_back(add(p, scale((s1 - a) / l, v)), s1);
        }
        if (k + 1 >= points.size()) {
            casesRanOut("(404,13)-(414,109)", "inset");
        }
        p = points[k + 1];
        a = next;
        ++k;
        onRest = false;
    }
}

std::vector<BandVertex> makeBand(float w, const OutlineSlice& slice)
{
    const Polyline& points = slice.slicePoints;
    const std::vector<PointPair> segments = consecutivePairs(points);
    const std::vector<V2F> vectors = edgeVectors(segments);
    const std::vector<float> lengths = segmentLengths(segments);
    const float total = sum_(lengths, 0.0f);

    // Zones: the start zone ends at s0, the end zone begins at s1, s0 <= L / 2 <= s1.
    const float tauStart = turnMeasure(slice.prevEndDir, slice.startDir);
    const float tauEnd = turnMeasure(slice.endDir, slice.nextStartDir);
    const float gs = zoneFactor(tauStart);
    const float ge = zoneFactor(tauEnd);
    const float half = 0.5f * total;
    const float startReach = w * gs;
    const float s0 = startReach <= half ? startReach : half;
    const float endStart = total - w * ge;
    const float s1 = endStart <= half ? half : endStart;

    const std::vector<std::pair<V2F, float>> split = inset(points, vectors, lengths, 0.0f, s0, s1);
    const std::size_t n = split.size();
    if (n < 2) {
        fatal("makeBand: a slice of " + std::to_string(points.size()) +
              " point(s) has no direction to extend");
    }
    const float b = 1.0f / (gs + 1.0f);
    const float e = 3.0f - 1.0f / (ge + 1.0f);
    Polyline along;
    std::vector<float> parameters;
    for (const auto& [point, s] : split) {
        along.push_back(point);
        if (s <= s0) {
            parameters.push_back(s * (1.0f - b) / s0 + b);
        } else if (s >= s1) {
            parameters.push_back((s - total) * (2.0f - e) / (s1 - total) + e);
        } else {
            parameters.push_back((s - s0) / (s1 - s0) + 1.0f);
        }
    }

    // Offset directions bisect the right normals of the two segments at a point; the end points
    // keep the normal of their one segment.
    const std::vector<V2F> directions = unitDirections(consecutivePairs(along));
    std::vector<V2F> normals;
    for (const V2F& d : directions) {
        normals.push_back(turn(d));
    }
    Polyline before = zeroPad;
    before.insert(before.end(), normals.begin(), normals.end());
    Polyline after = normals;
    after.insert(after.end(), zeroPad.begin(), zeroPad.end());
    const std::vector<V2F> offsets = averageNormals(zipPairs(before, after));

    std::vector<BandSample> samples;
    samples.push_back({sub(along.front(), scale(w, directions.front())), offsets.front(), 0.0f,
                       depthFraction(slice.prevEndDir, slice.startDir, tauStart)});
    for (std::size_t i = 0; i < n; ++i) {
        samples.push_back({along[i], offsets[i], parameters[i], 0.0f});
    }
    samples.push_back({add(along.back(), scale(w, directions.back())), offsets.back(), 3.0f,
                       depthFraction(slice.endDir, slice.nextStartDir, tauEnd)});

    const float v = cornerValue(slice.prevEndDir, slice.startDir);
    const float u = cornerValue(slice.endDir, slice.nextStartDir);
    std::vector<BandVertex> out;
    out.reserve(6 * (samples.size() - 1));
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        const auto [qa, qb, qc, qd] = bandQuad(slice.channelCode, v, u, w, samples[k], samples[k + 1]);
        out.insert(out.end(), {qa, qb, qc, qc, qd, qa});
    }
    return out;
}

GlyphOutlineGeometry glyphOutlineGeometry(const std::vector<Polyline>& contours, float paddingUnits)
{
    const float w = bandWidth(paddingUnits);
    GlyphOutlineGeometry geometry;
    for (const std::vector<OutlineSlice>& records : prepareContours(contours, paddingUnits)) {
        ContourOutline contour;
        for (const OutlineSlice& record : records) {
            OutlinePiece band = makeBand(w, record);
            if (std::all_of(band.begin(), band.end(), finiteVertex)) {
                contour.push_back(std::move(band));
            }
        }
        if (!contour.empty()) {
            geometry.push_back(std::move(contour));
        }
    }
    return geometry;
}

} // namespace Vexlin::Font
