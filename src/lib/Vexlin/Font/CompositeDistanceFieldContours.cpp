// Contour preparation: corners, slices, thinning, the length test, end joins, directions and
// channel codes (see CompositeDistanceField.hpp).

#include "Vexlin/Font/CompositeDistanceFieldInternal.hpp"

#include <cmath>

namespace Vexlin::Font {

using namespace detail;

namespace {

// Below this the two end lines of a join count as parallel.
constexpr float joinDeterminant = 0.0001f;

// The first two points of a slice (or of its reversal), or the failure of that read.
std::pair<V2F, V2F> firstTwo(const Polyline& points, std::string_view span, std::string_view pattern)
{
    if (points.size() < 2) {
        irrefutablePattern(std::string(sourceLocation) + ":" + std::string(span), pattern);
    }
    return {points[0], points[1]};
}

} // namespace

float bandWidth(float paddingUnits)
{
    return 0.75f * paddingUnits;
}

Polyline dropRepeatedPoints(const Polyline& contour)
{
    Polyline out;
    out.reserve(contour.size());
    for (const V2F& p : contour) {
        if (out.empty() || !(out.back() == p)) {
            out.push_back(p);
        }
    }
    while (out.size() > 1 && out.back() == out.front()) {
        out.pop_back();
    }
    return out;
}

std::vector<std::vector<OutlineSlice>> prepareContours(const std::vector<Polyline>& contours,
                                                       float paddingUnits)
{
    std::vector<std::vector<OutlineSlice>> out;
    out.reserve(contours.size());
    for (const Polyline& contour : contours) {
        out.push_back(prepareContour(dropRepeatedPoints(contour), paddingUnits));
    }
    return out;
}

std::pair<Polyline, std::vector<FlaggedPoint>> sliceFirst(const std::vector<FlaggedPoint>& points, V2F start)
{
    if (points.empty()) {
        casesRanOut("(301,13)-(306,46)", "sliceFirst");
    }
    Polyline slice;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const FlaggedPoint& p = points[i];
        slice.push_back(p.point);
        if (i + 1 == points.size()) {
            slice.push_back(start);
            return {std::move(slice), {}};
        }
        if (p.corner) {
            std::vector<FlaggedPoint> rest{FlaggedPoint{p.point, false}};
            rest.insert(rest.end(), points.begin() + static_cast<std::ptrdiff_t>(i) + 1, points.end());
            return {std::move(slice), std::move(rest)};
        }
    }
    return {std::move(slice), {}}; // not reached: the last point ends the walk
}

Polyline thinSlice(const Polyline& points, float thinDistance)
{
    if (points.size() <= 2) {
        return points;
    }
    Polyline out{points.front()};
    V2F reference = points.front();
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        if (length(sub(points[i], reference)) > thinDistance) {
            out.push_back(points[i]);
            reference = points[i];
        }
    }
    out.push_back(points.back());
    return out;
}

V2F joinCorner(V2F a1, V2F a2, V2F b1, V2F b2, float bandWidth)
{
    const V2F da = sub(a1, a2);
    const V2F db = sub(b1, b2);
    const float det = da.x * db.y - da.y * db.x;
    const V2F mid{(a1.x + b1.x) * 0.5f, (a1.y + b1.y) * 0.5f};
    if (!(std::fabs(det) > joinDeterminant)) {
        return mid;
    }
    const V2F p = lineIntersection(a1, a2, b1, b2).first;
    return length(sub(mid, p)) < bandWidth ? p : mid;
}

std::vector<float> channelCodes(const std::vector<Polyline>& slices,
                                const std::vector<std::pair<V2F, V2F>>& directions)
{
    const std::size_t k = std::min(slices.size(), directions.size());
    if (k == 0) {
        return {};
    }
    if (k == 1) {
        // A single slice whose own ends meet at a corner changes channel along its length.
        return {cornerFlags({directions[0]})[0] ? 2.0f : 1.0f};
    }
    if (k % 2 == 0) {
        return alternatingSelectors(k);
    }
    // An odd cycle: alternate, and let the first slice of the most points change channel.
    std::vector<std::int64_t> counts;
    for (std::size_t j = 0; j < k; ++j) {
        counts.push_back(static_cast<std::int64_t>(slices[j].size()));
    }
    const std::int64_t most = maximumCount(counts);
    std::vector<float> codes;
    float f = 1.0f;
    bool changed = false;
    for (std::size_t j = 0; j < k; ++j) {
        if (!changed && counts[j] == most) {
            codes.push_back(3.0f - f);
            changed = true;
        } else {
            codes.push_back(f);
            f = 1.0f - f;
        }
    }
    return codes;
}

std::vector<OutlineSlice> prepareContour(const Polyline& contour, float paddingUnits)
{
    const std::size_t n = contour.size();
    if (n < 3) {
        return {}; // nothing to rotate, slice or code
    }
    const float w = bandWidth(paddingUnits);
    const float thinDistance = 0.5f * w;

    // Reversed, the filled side lies on the left of travel.
    const Polyline p(contour.rbegin(), contour.rend());

    // u(i): the direction arriving at p(i); p(i) is a corner when u(i) . u(i + 1) < 0.9.
    std::vector<PointPair> arriving;
    for (std::size_t i = 0; i < n; ++i) {
        arriving.emplace_back(p[(i + n - 1) % n], p[i]);
    }
    const std::vector<V2F> u = unitDirections(arriving);
    std::vector<PointPair> turns;
    for (std::size_t i = 0; i < n; ++i) {
        turns.emplace_back(u[i], u[(i + 1) % n]);
    }
    const std::vector<bool> corner = cornerFlags(turns);

    // The walk starts at the first corner (at p0 without one), its own flag cleared.
    std::size_t m = 0;
    while (m < n && !corner[m]) {
        ++m;
    }
    m %= n;
    std::vector<FlaggedPoint> rest;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (m + k) % n;
        rest.push_back({p[i], k != 0 && corner[i]});
    }
    std::vector<Polyline> slices;
    while (!rest.empty()) {
        auto [slice, remaining] = sliceFirst(rest, p[m]);
        slices.push_back(thinSlice(slice, thinDistance));
        rest = std::move(remaining);
    }

    // The length test; a kept slice carries whether the slice after it (before any was dropped)
    // is long too. Its second component lists the slice's length when the slice is long.
    const std::size_t count = slices.size();
    std::vector<float> lengths;
    for (const Polyline& s : slices) {
        lengths.push_back(sum_(segmentLengths(consecutivePairs(s)), 0.0f));
    }
    std::vector<std::tuple<Polyline, std::vector<float>, bool>> tested;
    for (std::size_t j = 0; j < count; ++j) {
        std::vector<float> longLength;
        if (lengths[j] > w) {
            longLength.push_back(lengths[j]);
        }
        tested.emplace_back(slices[j], std::move(longLength), lengths[(j + 1) % count] > w);
    }
    const auto kept = pairWithReversal(tested);
    const std::size_t k = kept.size();
    if (k == 0) {
        return {};
    }

    // End joins: where the slice before or after was dropped, the facing ends meet at one corner.
    // Every join reads the kept slices as they were before any join.
    std::vector<Polyline> adjusted;
    for (std::size_t i = 0; i < k; ++i) {
        const auto& [points, reversed, nextIsLong] = kept[i];
        const auto& previous = kept[(i + k - 1) % k];
        const auto& next = kept[(i + 1) % k];
        const auto [curF1, curF2] = firstTwo(points, "277:13-31", "curF1 : curF2 : _");
        const auto [curL1, curL2] = firstTwo(reversed, "278:13-34", "curL1 : curL2 : _");
        const auto [nextF1, nextF2] = firstTwo(std::get<0>(next), "279:13-34", "nextF1 : nextF2 : _");
        const auto [prevL1, prevL2] = firstTwo(std::get<1>(previous), "280:13-37", "prevL1 : prevL2 : _");
        Polyline a = points;
        a.front() = std::get<2>(previous) ? curF1 : joinCorner(curF1, curF2, prevL1, prevL2, w);
        a.back() = nextIsLong ? curL1 : joinCorner(curL1, curL2, nextF1, nextF2, w);
        adjusted.push_back(std::move(a));
    }

    // Records start with the second kept slice: record j describes A(j + 1), its neighbours
    // A(j) and A(j + 2).
    std::vector<std::pair<V2F, V2F>> directions;
    for (const Polyline& a : adjusted) {
        directions.push_back(endDirections(a));
    }
    std::vector<Polyline> outPoints;
    std::vector<V2F> prevEndDirs;
    std::vector<std::pair<V2F, V2F>> outDirections;
    std::vector<V2F> nextStartDirs;
    for (std::size_t j = 0; j < k; ++j) {
        outPoints.push_back(adjusted[(j + 1) % k]);
        prevEndDirs.push_back(directions[j].second);
        outDirections.push_back(directions[(j + 1) % k]);
        nextStartDirs.push_back(directions[(j + 2) % k].first);
    }
    const std::vector<float> codes = channelCodes(outPoints, outDirections);

    std::vector<OutlineSlice> records;
    for (const auto& [points, code, prevEnd, start, end, nextStart] :
         flattenPieceTuples(zipFive(outPoints, codes, prevEndDirs, outDirections, nextStartDirs))) {
        records.push_back(OutlineSlice{points, code, prevEnd, start, end, nextStart});
    }
    return records;
}

} // namespace Vexlin::Font
