#pragma once
// The composite-distance-field back end of the font atlas: the geometry of one glyph bake, the
// bake pipeline and its actions, and the decoder the text shaders read the atlas with.
//
// A glyph is baked by drawing two triangle meshes into its atlas cell: an outline mesh, a band of
// quads along every contour whose vertices carry four distance-field values, and a fill mesh of
// fan triangles that the bake counts even-odd to find the glyph's inside. The geometry part of the
// module (Contours, Band, Geometry .cpp) computes both meshes' vertex data from the glyph's
// contours; it is pure single-precision arithmetic in font units, evaluated in the order the
// formulas below give, and draws nothing. The GPU part (Pipeline, Bake .cpp) is described at the
// end of this comment.
//
// The road of one glyph
// ---------------------
//     contours (one closed polyline each, font units)
//       -> prepareContours: per contour the `OutlineSlice` records (cut at corners, thinned,
//          short slices dropped and their gaps joined, end directions, channel codes)
//       -> makeBand: per record six `BandVertex` per quad (A, B, C, C, D, A)
//       = the glyph outline geometry (contours -> pieces -> band vertices)
//       -> outlineVertices / outlinePositions / outlineDistances: the outline mesh's
//          "position" (A_V2F) and "distance" (A_V4F) arrays, entry i of both for one vertex
//       -> fillTriangles / fillPositions: the fill mesh's "position" array
// `glyphOutlineGeometry(contours, paddingUnits)` runs the first two steps.
//
// Contour preparation. Each contour is reversed (TrueType keeps the filled side on the right of
// travel; reversed, the band's left edge lies inside), its points are flagged as corners where the
// outline turns by more than about 25.8 degrees (a dot product of consecutive unit directions
// below 0.9f), and it is cut into slices from corner to corner, starting at the first corner; the
// last point of the walk never ends a slice. Slices are thinned (a point stays only when it lies
// more than 0.375 x paddingUnits from the last kept one), slices not longer than the band width
// W = 0.75 x paddingUnits are dropped, and where one was dropped the facing ends of its neighbours
// move to the intersection of their end tangents (within W of the midpoint, tested against a
// determinant of 0.0001f) or to the midpoint. Channel codes alternate 1.0 / 0.0 between
// neighbouring slices; an odd cycle is closed by the one slice coded 2.0 or 3.0 that changes
// channel halfway, and a single slice whose ends meet at a corner is coded 2.0.
//
// Band geometry. A slice becomes a band of half-width W that also runs W beyond both ends. Along
// the slice a start, middle and end zone (zone factors from the turns at its two corners) map the
// arc length onto a slice parameter t in [0, 3]; `inset` adds the zone boundaries as points. Each
// pair of consecutive samples gives one quad from `bandQuad`: A and D on the right edge (band
// distance 0), B and C on the left edge (band distance 1), moved towards the right edge by the
// sample's depth fraction (non-zero only at the extension samples of a counter-clockwise corner of
// less than 90 degrees). A slice of m points with distinct zone bounds strictly inside segments
// yields 6 (m + 3) vertices, with coinciding bounds inside a segment 6 (m + 2), with both bounds on
// slice points 6 (m + 1).
//
// Fill. The left edge of a band is the B and C positions of its quads (`bandEdgePoints`). The left
// edges of neighbouring pieces are joined where they cross (`findIntersection`, which looks at the
// last 19 segments of one and the first segment of the other, or falls back to the meeting point
// of the two end perpendiculars, or their midpoint), trimmed at the joints (`trimAtJoins`) and
// concatenated into the contour's fill polygon, which `makeTris` fans from its first point.
//
// Degenerate input
// ----------------
// The unit operations are literal: a zero-length segment gives not-a-number directions and
// `lineIntersection` divides by its determinant whatever it is; callers test first. Before a
// contour is prepared, `prepareContours` drops consecutive repeated points and closing points equal
// to the first (so a contour that repeats its start bakes like one that does not), and a contour of
// fewer than three distinct points, or without any slice longer than W, yields no records. The
// depth fraction is limited to [0, 1] (a near-parallel turn could otherwise stretch the extension
// quad far across the band). `glyphOutlineGeometry` leaves out a band that still holds a
// non-finite number (a slice whose end joins collapse it onto itself, as in a contour small or
// thin against the band) and a contour left without bands, so no such value reaches a mesh and no
// contour without pieces reaches the fill.
//
// Failures stop with `Vexlin::Fatal` naming "src\lib\Vexlin\Font\CompositeDistanceField" and a
// span: `findIntersection` given a polyline of fewer than two points, `makeTris` given an empty
// polygon (a contour without pieces), `sliceFirst` given no points, `inset` given no points, and the
// four end-point reads of contour preparation (never met: slices keep at least two points).
//
// The bake on the GPU
// -------------------
// `fontRenderer` is the atlas's bake back end: `frPipeline` = `pipeline`, `frClearSurface` =
// `clearSurface`, `frBakeGlyph` = `bakeGlyph`. Every atlas compiles `pipeline(options)` into a bake
// renderer of its own, whose sampler output "atlas" (float RGBA, atlasSize^2, linear, repeating) is
// the atlas texture. One render runs four passes:
//
//     "fillStream"    -> fill:    (1, 1, 1, 1) blended dst = src - dst: each triangle toggles a
//                                 texel between 0 and 1, so odd coverage (the inside) ends at 1;
//     "outlineStream" -> outline: (x clamp(10y, 0, 1), x clamp(10 - 10y, 0, 1), clamp(z), clamp(w))
//                                 of the band's "distance" (x, y, z, w), max-blended over the fill;
//                                 both into the scratch texture (S = 3 x atlasLetterScale texels,
//                                 cleared to 0 at every render), placed by "bakeMatrix";
//     "clearStream"   -> clear:   the unit square writes zeros over the whole atlas image, which the
//                                 engine never clears itself;
//     "blitStream"    -> blit:    the unit square, placed on the glyph's cell by "blitMatrix", reads
//                                 the scratch texel and its four neighbours one texel away (point
//                                 sampler, repeating) and max-blends max(t0, N (p, q, p, q), B) into
//                                 the atlas, N the neighbours' maximum, p, q how far the texel's own
//                                 channels are past their gates, B = max(0, 0.5 - p q) when a
//                                 neighbour is fully inside (channel sum >= 3.5).
//
// A pass draws only while its slot holds an object. `clearSurface` uploads the unit quad, attaches
// it to "clearStream", renders once (the atlas becomes 0), attaches it to "blitStream" for good and
// removes the clear object: a new atlas has exactly one object. `bakeGlyph` computes the glyph outline
// geometry once (padding in font units p = padding x unitsPerEm / scale, band half-width 0.75 p),
// uploads the outline mesh and then the fill mesh, attaches them to "outlineStream" and
// "fillStream", writes the two matrices (each only where the renderer has that M33F uniform),
// renders once and removes both objects, the outline first; a glyph without contours goes the same
// way with empty meshes. The matrices are given as the three vectors of the uniform (its columns),
// (x, y) -> x s0 + y s1 + s2:
//     "bakeMatrix"  k = (2 / unitsPerEm) / 1.5: s0 = (k, 0, 0), s1 = (0, k, 0),
//                   s2 = (-k (minX - p) - 1, -k (minY - p) - 1, 1): 1.5 em from the padded corner
//                   span the scratch texture;
//     "blitMatrix"  c = ((2 / atlasSize) x scale) x 1.5: s0 = (c, 0, 0), s1 = (0, c, 0),
//                   s2 = (cellX, cellY, 1): a square of 1.5 x scale texels from the cell's corner.
// A geometry failure stops the bake before anything is attached.
//
// `sampleDistance(slot, uv)` is the text shaders' decoder: one linear, repeating read of the atlas
// bound to the texture uniform `slot`, then max(max(r step(0.5, b), g step(0.5, a)), min(r, g)):
// a distance channel counts where its gate is at least 0.5, the smaller one everywhere; 0.5 is the
// glyph's edge, 1 its inside, 0 away from every glyph.

#include "Vexlin/Font/Atlas.hpp"
#include "Vexlin/Font/Common.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "Vexlin/GL/Type.hpp"
#include "Vexlin/Language.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlin::Font {

using Polyline = std::vector<V2F>;
using PointPair = std::pair<V2F, V2F>;

// ---------------------------------------------------------------------------------------------
// Records.

// The join of an earlier polyline a with the polyline b after it: the joint point, the number of
// points a gives up at its end and the number b gives up at its start.
struct Joint {
    V2F point;
    std::int64_t endCut;
    std::int64_t startCut;
    friend bool operator==(const Joint&, const Joint&) = default;
};

// One slice of a contour as the band builder takes it.
struct OutlineSlice {
    Polyline slicePoints; // at least two points
    float channelCode;    // 1.0 / 0.0 one channel; 2.0 / 3.0 changes channel halfway
    V2F prevEndDir;       // last segment of the preceding slice
    V2F startDir;         // this slice's first segment
    V2F endDir;           // this slice's last segment
    V2F nextStartDir;     // first segment of the following slice
    friend bool operator==(const OutlineSlice&, const OutlineSlice&) = default;
};

// One sample of a band.
struct BandSample {
    V2F samplePoint;
    V2F offsetDirection; // the miter direction along which the band edges are offset
    float sliceParameter;
    float depthFraction;
    friend bool operator==(const BandSample&, const BandSample&) = default;
};

// One corner of a band quad: its position and the four values of the "distance" attribute.
struct BandVertex {
    V2F position;
    float bandDistance;
    float channelSelector;
    float firstChannelMask;
    float secondChannelMask;
    friend bool operator==(const BandVertex&, const BandVertex&) = default;
};

// A piece: the band vertices of one slice, six per quad (A, B, C, C, D, A).
using OutlinePiece = std::vector<BandVertex>;
// The glyph outline geometry: contours, each a cyclic list of pieces.
using ContourOutline = std::vector<OutlinePiece>;
using GlyphOutlineGeometry = std::vector<ContourOutline>;

// A point of a contour with its corner flag.
struct FlaggedPoint {
    V2F point;
    bool corner;
    friend bool operator==(const FlaggedPoint&, const FlaggedPoint&) = default;
};

// ---------------------------------------------------------------------------------------------
// Fixed names and constants of the bake.

inline constexpr std::string_view positionAttribute = "position"; // A_V2F, both meshes
inline constexpr std::string_view distanceAttribute = "distance"; // A_V4F, outline mesh
inline constexpr std::string_view outlineStreamSlot = "outlineStream";
inline constexpr std::string_view fillStreamSlot = "fillStream";
inline constexpr std::string_view bakeMatrixUniform = "bakeMatrix"; // M33F
inline constexpr std::string_view blitMatrixUniform = "blitMatrix"; // M33F

// Units per em of a font without a header table.
inline constexpr float defaultUnitsPerEm = 1.0f;

// The zero 2-vector as a one-element list (appended after a list of normals).
inline const Polyline zeroPad{V2F{0.0f, 0.0f}};

// The first `count` entries of 1.0, 0.0, 1.0, 0.0, ...
std::vector<float> alternatingSelectors(std::size_t count);

// ---------------------------------------------------------------------------------------------
// Contour geometry helpers.

// The meeting point of the line through p1, p2 with the line through p3, p4, and the determinant
// cross(p1 - p2, p3 - p4). The point is infinite or not a number when the determinant is 0.
std::pair<V2F, float> lineIntersection(V2F p1, V2F p2, V2F p3, V2F p4);

// The joint of the end of a with the start of b (both of at least two points).
Joint findIntersection(const Polyline& a, const Polyline& b);
std::vector<Joint> findIntersections(const std::vector<std::pair<Polyline, Polyline>>& pairs);

// Each (polyline, joint before it, joint after it) cut back to its joints, joint points put in.
std::vector<Polyline> trimAtJoins(const std::vector<std::tuple<Polyline, Joint, Joint>>& triples);

// The positions of the second and third vertex of every complete group of six.
Polyline bandEdgePoints(const std::vector<BandVertex>& vertices);

// Per pair (p, q): q - p; normalize(q - p); normalize(p + q); length(q - p).
std::vector<V2F> edgeVectors(const std::vector<PointPair>& pairs);
std::vector<V2F> unitDirections(const std::vector<PointPair>& pairs);
std::vector<V2F> averageNormals(const std::vector<PointPair>& pairs);
std::vector<float> segmentLengths(const std::vector<PointPair>& pairs);

// The unit directions of the first and the last segment (at least two points).
std::pair<V2F, V2F> endDirections(const Polyline& points);

// Pairs of every point with the point after it.
std::vector<PointPair> consecutivePairs(const Polyline& points);

// start + x0 + x1 + ..., added from the first element on.
float sum_(const std::vector<float>& xs, float start);

// The largest count of a non-empty list.
std::int64_t maximumCount(const std::vector<std::int64_t>& counts);

template <class A, class B>
std::vector<std::pair<A, B>> zipPairs(const std::vector<A>& as, const std::vector<B>& bs)
{
    std::vector<std::pair<A, B>> out;
    const std::size_t n = std::min(as.size(), bs.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(as[i], bs[i]);
    }
    return out;
}

template <class A, class B, class C>
std::vector<std::tuple<A, B, C>> zipTriples(const std::vector<A>& as, const std::vector<B>& bs,
                                            const std::vector<C>& cs)
{
    std::vector<std::tuple<A, B, C>> out;
    const std::size_t n = std::min({as.size(), bs.size(), cs.size()});
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(as[i], bs[i], cs[i]);
    }
    return out;
}

template <class A, class B, class C, class D, class E>
std::vector<std::tuple<A, B, C, D, E>> zipFive(const std::vector<A>& as, const std::vector<B>& bs,
                                               const std::vector<C>& cs, const std::vector<D>& ds,
                                               const std::vector<E>& es)
{
    std::vector<std::tuple<A, B, C, D, E>> out;
    const std::size_t n = std::min({as.size(), bs.size(), cs.size(), ds.size(), es.size()});
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.emplace_back(as[i], bs[i], cs[i], ds[i], es[i]);
    }
    return out;
}

// (a, b, c, (d, e), f) -> (a, b, c, d, e, f).
template <class A, class B, class C, class D, class E, class F>
std::vector<std::tuple<A, B, C, D, E, F>>
flattenPieceTuples(const std::vector<std::tuple<A, B, C, std::pair<D, E>, F>>& records)
{
    std::vector<std::tuple<A, B, C, D, E, F>> out;
    out.reserve(records.size());
    for (const auto& [a, b, c, de, f] : records) {
        out.emplace_back(a, b, c, de.first, de.second, f);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Contour preparation.

// The band's half-width for a padding of `paddingUnits` font units: 0.75 x paddingUnits.
float bandWidth(float paddingUnits);

// Per contour, in order, its slice records: repeated points dropped first (see above).
std::vector<std::vector<OutlineSlice>> prepareContours(const std::vector<Polyline>& contours,
                                                       float paddingUnits);

// One contour's slice records, in record order (the second kept slice first).
std::vector<OutlineSlice> prepareContour(const Polyline& contour, float paddingUnits);

// The contour without consecutive repeated points and without closing points equal to the first.
Polyline dropRepeatedPoints(const Polyline& contour);

// Corner flags of direction pairs (d, e): dot(d, e) < 0.9f (a not-a-number product is no corner).
std::vector<bool> cornerFlags(const std::vector<PointPair>& directions);

// The first slice of the flagged points and what remains; the last point is followed by `start`.
std::pair<Polyline, std::vector<FlaggedPoint>> sliceFirst(const std::vector<FlaggedPoint>& points, V2F start);

// Keeps the first point, every later point farther than `thinDistance` from the last kept one,
// and the last point.
Polyline thinSlice(const Polyline& points, float thinDistance);

// Where two facing slice ends a1, b1 (a2, b2 the points next to them) meet.
V2F joinCorner(V2F a1, V2F a2, V2F b1, V2F b2, float bandWidth);

// One channel code per slice in output order, from the slices and their (start, end) directions.
std::vector<float> channelCodes(const std::vector<Polyline>& slices,
                                const std::vector<std::pair<V2F, V2F>>& directions);

// (s, t, u) -> (s, s reversed, u) for every triple whose t is not empty, in order.
template <class S, class T, class U>
std::vector<std::tuple<std::vector<S>, std::vector<S>, U>>
pairWithReversal(const std::vector<std::tuple<std::vector<S>, T, U>>& triples)
{
    std::vector<std::tuple<std::vector<S>, std::vector<S>, U>> out;
    for (const auto& [s, t, u] : triples) {
        if (!t.empty()) {
            out.emplace_back(s, std::vector<S>(s.rbegin(), s.rend()), u);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Band geometry.

// The six vertices per quad of one slice's band of half-width w.
std::vector<BandVertex> makeBand(float w, const OutlineSlice& slice);

// The points with their arc lengths, the zone bounds s0 and s1 inserted where they fall strictly
// inside a segment; the walk starts at arc length `arcLength`.
std::vector<std::pair<V2F, float>> inset(const Polyline& points, const std::vector<V2F>& vectors,
                                         const std::vector<float>& lengths, float arcLength, float s0,
                                         float s1);

// The signed turn from `in` to `out`: 1 - cos for a counter-clockwise turn, cos - 1 for a
// clockwise one, 0 for parallel or opposite directions.
float turnMeasure(V2F in, V2F out);
// The value at a slice end: -0.5 for a counter-clockwise turn, -(in . out) / 2 for a clockwise one.
float cornerValue(V2F in, V2F out);
float sliceProfile(float v, float u, float t);
float firstChannelMask(float n, float v, float u, float t);
float secondChannelMask(float n, float v, float u, float t);
float channelSelector(float n, float t);
// The right-hand unit normal of the segment from p to q.
V2F segmentNormal(V2F p, V2F q);
// The offset along b whose component along the normal n is w.
V2F bandOffset(float w, V2F b, V2F n);
// The corners A, B, C, D of the quad between two samples of a slice of code n and corner values
// v (start) and u (end).
std::array<BandVertex, 4> bandQuad(float n, float v, float u, float w, const BandSample& j,
                                   const BandSample& j1);

// The glyph outline geometry of a glyph's contours (see above).
GlyphOutlineGeometry glyphOutlineGeometry(const std::vector<Polyline>& contours, float paddingUnits);

// ---------------------------------------------------------------------------------------------
// Mesh data.

// Fill triangles of all contours, three points per triangle, contour after contour.
std::vector<V2F> fillTriangles(const GlyphOutlineGeometry& geometry);
// The fan (p0, pk, pk+1), k = 1 .. n - 2, of a non-empty polygon.
std::vector<V2F> makeTris(const Polyline& polygon);

// All band vertices, contour by contour, piece by piece.
std::vector<BandVertex> outlineVertices(const GlyphOutlineGeometry& geometry);
// The outline mesh's "position" and "distance" elements; the fill mesh's "position" elements.
std::vector<V2F> outlinePositions(const std::vector<BandVertex>& vertices);
std::vector<V4F> outlineDistances(const std::vector<BandVertex>& vertices);
std::vector<V2F> fillPositions(const std::vector<V2F>& points);

// The outline mesh ("position", "distance") and the fill mesh ("position") of the geometry,
// P_Triangles, not uploaded.
GL::Mesh::Mesh outlineMesh(const GlyphOutlineGeometry& geometry);
GL::Mesh::Mesh fillMesh(const GlyphOutlineGeometry& geometry);

// ---------------------------------------------------------------------------------------------
// The bake back end (see "The bake on the GPU" above).

inline constexpr std::string_view clearStreamSlot = "clearStream";
inline constexpr std::string_view blitStreamSlot = "blitStream";
inline constexpr std::string_view atlasOutput = "atlas";

// Texels per side of the scratch texture: 3 x atlasLetterScale in 32 bits (modulo 2^32).
std::uint32_t scratchSize(const FontAtlasOptions& options);

// The bake renderer's pipeline: four passes, sampler output "atlas" of atlasSize^2.
Language::GPOutput pipeline(const FontAtlasOptions& options);

// The unit square [0, 1]^2 as two triangles ("position", P_Triangles), not uploaded.
const GL::Mesh::Mesh& unitQuad();

// Zeroes the atlas of a new bake renderer and leaves the unit quad in "blitStream".
void clearSurface(const GL::Type::Renderer& renderer);

// The letter padding in font units: (atlasLetterPadding x unitsPerEm) / atlasLetterScale.
float paddingUnits(float unitsPerEm, const FontAtlasOptions& options);

// The uniform values of one bake, as the three vectors of the matrix (its columns).
M33F bakeMatrix(float unitsPerEm, const FontAtlasOptions& options, V2F glyphOrigin);
M33F blitMatrix(const FontAtlasOptions& options, V2F cellClipCorner);

// Bakes one glyph (contours in font units, the smallest x and y of its points, its cell's corner in
// the atlas's clip space) into the atlas through its bake renderer; no object stays attached.
void bakeGlyph(const FontAtlas& atlas, const GlyphOutlines& contours, V2F glyphOrigin, V2F cellClipCorner);

// The composite-distance-field back end: { pipeline, clearSurface, bakeGlyph }.
extern const FontRenderer fontRenderer;

// The distance at `uv` in the atlas bound to the texture uniform `slot`: 0 outside, 1 inside a
// glyph, 0.5 on its edge.
Language::Exp<Language::F, float> sampleDistance(const Core::ByteString& slot,
                                                 const Language::Exp<Language::F, V2F>& uv);

} // namespace Vexlin::Font
