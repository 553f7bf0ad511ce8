/*
 * Builds triangle, strip and point meshes on the CPU: sampled parameter lines and grids, a screen
 * quad, and solids such as spheres, cylinders and boxes. A generator first checks its vertex total
 * against the 32-bit index range, then fills positions and indices whose numbering must agree,
 * with x the fastest axis in lattices. The composite solids place simpler meshes with a matrix and
 * join them in complexMesh, which first de-indexes the pieces through unrollIndices. A box takes
 * the other route: its corners are de-indexed directly and addFlatNormals derives the normals from
 * the triangle order. Counts of zero or below give empty or reduced meshes, while an oversized
 * count ends in Vexlin::fatal.
 */
#include "Geometry.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace Geometry {

using namespace Vexlin::GL::Mesh;

namespace {

constexpr float pi = 3.14159274f;
constexpr float halfPi = 1.57079637f;

// 2^31 vertices are numbered 0 to 2^31 - 1, and that last number is the largest std::int32_t, so a
// total equal to this limit is still accepted.
constexpr std::int64_t maxVertices = std::int64_t{1} << 31;

[[noreturn]] void indexRangeExceeded()
{
    Vexlin::fatal("Geometry: vertex numbers exceed the 32-bit index range");
}

// A vertex number as a 32-bit index.
std::int32_t index32(std::int64_t i)
{
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
        indexRangeExceeded();
    }
    return static_cast<std::int32_t>(i);
}

// The number of vertices of a lattice with these counts (0 when one is 0 or below); more than a
// 32-bit index can number is refused.
std::int64_t vertexCount(std::initializer_list<std::int64_t> counts)
{
    std::int64_t total = 1;
    // Zeros are looked for before anything is multiplied, so an empty lattice with huge other
    // sides returns 0 instead of being refused for overflow.
    for (std::int64_t n : counts) {
        if (n <= 0) {
            return 0;
        }
    }
    for (std::int64_t n : counts) {
        // The limit is tested after each factor; as the remaining factors are at least 1, a
        // partial product above it can't come back below.
        if (__builtin_mul_overflow(total, n, &total) || total > maxVertices) {
            indexRangeExceeded();
        }
    }
    return total;
}

// The step between the samples of an axis of m points; an axis of one point has coordinate 0.
float axisStep(std::int64_t m)
{
    // Five points give 1 / 4 = 0.25 and so the samples 0, 0.25, 0.5, 0.75 and 1. Without the
    // special case one point would divide by zero. Callers ignore the result for counts below 1.
    return m == 1 ? 0.0f : 1.0f / (static_cast<float>(m) - 1.0f);
}

// Multiplying by the sample number keeps rounding errors from adding up along the axis, as they
// would with a running sum.
float sample(std::int64_t k, float step)
{
    return static_cast<float>(k) * step;
}

// Wraps freshly built arrays as a mesh whose mGPUData is null.
Mesh meshOf(AttributeMap attributes, MeshPrimitive primitive)
{
    return Mesh{std::move(attributes), std::move(primitive), nullptr};
}

// Source locations of the pattern failures of this module.
constexpr const char* flatNormalsPosition = "Geometry:(176,5)-(176,58)";
constexpr const char* piecePosition = "Geometry:(214,9)-(214,62)";
constexpr const char* pieceNormal = "Geometry:(215,9)-(215,60)";

// The 3-float array of `name`, or the pattern failure at `location`.
const SharedArray<V3F>& v3Attribute(const Mesh& mesh, const char* name, const char* location,
                                    const char* pattern)
{
    // The returned reference points into the mesh's own attribute, so the mesh has to outlive its
    // use. A missing name and an array of another type end in the same pattern failure.
    const auto it = mesh.mAttributes.find(name);
    const A_V3F* a = it == mesh.mAttributes.end() ? nullptr : it->second.getIf<A_V3F>();
    if (a == nullptr) {
        Vexlin::irrefutablePattern(location, pattern);
    }
    return a->values;
}

// p' = ((p.x * R0 + p.y * R1) + p.z * R2) + w * R3, with R_i = m[i] and the fourth components unread.
V3F transform(const glm::mat4& m, const V3F& p, float w)
{
    // This is the xyz part of glm's m * vec4(p, w), with the translation in m[3]. Points pass w =
    // 1 and normals w = 0, which drops the translation: a shift by (0, 2, 0) takes the point (1,
    // 0, 0) to (1, 2, 0) but leaves a normal as it was.
    return V3F{((p.x * m[0].x + p.y * m[1].x) + p.z * m[2].x) + w * m[3].x,
               ((p.x * m[0].y + p.y * m[1].y) + p.z * m[2].y) + w * m[3].y,
               ((p.x * m[0].z + p.y * m[1].z) + p.z * m[2].z) + w * m[3].z};
}

// The cofactors of the 3x3 block times the reciprocal of its determinant, as rows N0 .. N3.
glm::mat4 normalMatrix(const glm::mat4& m)
{
    const float a = m[0].x, b = m[0].y, c = m[0].z;
    const float d = m[1].x, e = m[1].y, f = m[1].z;
    const float g = m[2].x, h = m[2].y, i = m[2].z;
    // Cofactors over the determinant are the inverse transpose, which keeps normals perpendicular
    // under uneven scaling. The 3x3 block must be invertible, as det divides below. Scaling x by 2
    // gives det = 2 and n[0].x = 0.5, so a normal (1, 0, 0) becomes (0.5, 0, 0): lengths are not
    // restored. Mirroring y gives det = -1 and turns (0, 1, 0) into (0, -1, 0).
    const float det = (a * (e * i - f * h) + b * (f * g - d * i)) + c * (d * h - e * g);
    const float q = 1.0f / det;
    glm::mat4 n(0.0f);
    n[0] = glm::vec4((e * i - f * h) * q, (f * g - d * i) * q, (d * h - e * g) * q, 0.0f);
    n[1] = glm::vec4((c * h - b * i) * q, (a * i - c * g) * q, (b * g - a * h) * q, 0.0f);
    n[2] = glm::vec4((b * f - c * e) * q, (c * d - a * f) * q, (a * e - b * d) * q, 0.0f);
    n[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return n;
}

// Rows R0 .. R3 as a glm matrix.
glm::mat4 rows(const glm::vec4& r0, const glm::vec4& r1, const glm::vec4& r2, const glm::vec4& r3)
{
    glm::mat4 m;
    m[0] = r0;
    m[1] = r1;
    m[2] = r2;
    m[3] = r3;
    return m;
}

// The offset goes into the last row, R3, which transform scales by w.
glm::mat4 translation(float x, float y, float z)
{
    return rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1});
}

// The sphere and the half-sphere differ only in the polar angle of ring i.
template <class PolarAngle> Mesh latitudeLongitude(float r, std::int64_t k, PolarAngle polar)
{
    // Both attributes are present even when empty, so complexMesh finds the names it requires and
    // adds nothing.
    if (k <= 0) {
        return meshOf({{"normal", A_V3F{}}, {"position", A_V3F{}}}, P_TrianglesI{});
    }
    std::int64_t w = 0;
    // Doubling is checked first; once it succeeds, k + 1 below can't overflow either.
    if (__builtin_mul_overflow(k, std::int64_t{2}, &w)) {
        indexRangeExceeded();
    }
    const std::int64_t count = vertexCount({k + 1, w});
    // One step serves both angles: k bands of pi / k span the polar range, and the w = 2k columns
    // span the full turn. With k = 2 there are 3 rings of 4 columns, 12 vertices, at steps of pi /
    // 2.
    const float s = pi / static_cast<float>(k);
    std::vector<V3F> normals;
    std::vector<V3F> positions;
    normals.reserve(static_cast<std::size_t>(count));
    positions.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i <= k; ++i) {
        // Only the polar angle goes through the callable; phi keeps the full turn for the
        // half-sphere too. At a pole the w vertices of the ring coincide up to rounding, but they
        // stay separate so that the index arithmetic is the same for each ring.
        const float theta = polar(static_cast<float>(i) * s);
        for (std::int64_t j = 0; j < w; ++j) {
            const float phi = static_cast<float>(j) * s;
            const V3F u{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            normals.push_back(u);
            positions.push_back(V3F{r * u.x, r * u.y, r * u.z});
        }
    }
    std::vector<std::int32_t> indices;
    indices.reserve(static_cast<std::size_t>(6 * k * w));
    for (std::int64_t i = 0; i < k; ++i) {
        for (std::int64_t j = 0; j < w; ++j) {
            // The last column joins back to column 0, so no seam vertices are duplicated. With w =
            // 4, j = 3 gives jn = 0.
            const std::int64_t jn = (j + 1) % w;
            const std::int32_t a = index32(w * i + j);
            const std::int32_t b = index32(w * (i + 1) + j);
            const std::int32_t c = index32(w * (i + 1) + jn);
            const std::int32_t d = index32(w * i + jn);
            indices.insert(indices.end(), {a, b, c, c, d, a});
        }
    }
    return meshOf({{"normal", A_V3F{std::move(normals)}}, {"position", A_V3F{std::move(positions)}}},
                  P_TrianglesI{std::move(indices)});
}

// The points of an a x b x c lattice over [0, 1] on each axis, x fastest; none when any side is
// empty.
std::vector<V3F> latticePositions(std::int64_t a, std::int64_t b, std::int64_t c)
{
    const std::int64_t count = vertexCount({a, b, c});
    std::vector<V3F> positions;
    positions.reserve(static_cast<std::size_t>(count));
    if (count > 0) {
        const float sa = axisStep(a), sb = axisStep(b), sc = axisStep(c);
        for (std::int64_t z = 0; z < c; ++z) {
            for (std::int64_t y = 0; y < b; ++y) {
                for (std::int64_t x = 0; x < a; ++x) {
                    // Point (x, y, z) lands at index z * a * b + y * a + x; grid computes its
                    // indices from this order.
                    positions.push_back(V3F{sample(x, sa), sample(y, sb), sample(z, sc)});
                }
            }
        }
    }
    return positions;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameter-domain meshes

Mesh line(std::int64_t n)
{
    // Samples lie on the x axis from 0 to 1, and each index is written twice. For n = 3 the x
    // values are 0, 0.5, 1 and the strip is 0, 0, 1, 1, 2, 2, whose triangles have no area at
    // these positions.
    const std::int64_t count = vertexCount({n});
    const float s = axisStep(n);
    std::vector<V3F> positions;
    std::vector<std::int32_t> indices;
    positions.reserve(static_cast<std::size_t>(count));
    indices.reserve(static_cast<std::size_t>(2 * count));
    for (std::int64_t k = 0; k < count; ++k) {
        positions.push_back(V3F{sample(k, s), 0.0f, 0.0f});
        indices.insert(indices.end(), {index32(k), index32(k)});
    }
    return meshOf({{"position", A_V3F{std::move(positions)}}}, P_TriangleStripI{std::move(indices)});
}

// Stacks c separate sheets along z, with no triangles between them. A side of one point in x or y
// keeps the vertices but leaves the index array empty.
Mesh grid(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // Checked before the products below are formed, so that they stay within 64 bits.
    const std::int64_t count = vertexCount({a, b, c});
    std::vector<V3F> positions = latticePositions(a, b, c);
    std::vector<std::int32_t> indices;
    if (count > 0 && a > 1 && b > 1) {
        indices.reserve(static_cast<std::size_t>(6 * (a - 1) * (b - 1) * c));
        for (std::int64_t z = 0; z < c; ++z) {
            const std::int64_t h = z * a * b;
            for (std::int64_t y = 0; y + 1 < b; ++y) {
                for (std::int64_t x = 0; x + 1 < a; ++x) {
                    // The cell's lower corner, with v + 1 its neighbour in x and v + a in y. For a
                    // = 3, b = 2 the first cell gives 0, 3, 1 and 1, 3, 4, which run clockwise
                    // with x to the right and y up.
                    const std::int64_t v = h + a * y + x;
                    indices.insert(indices.end(), {index32(v), index32(v + a), index32(v + 1), index32(v + 1),
                                                   index32(v + a), index32(v + a + 1)});
                }
            }
        }
    }
    return meshOf({{"position", A_V3F{std::move(positions)}}}, P_TrianglesI{std::move(indices)});
}

// Has the same point order as grid, but is drawn as points without an index array.
Mesh pointGrid3D(std::int64_t a, std::int64_t b, std::int64_t c)
{
    std::vector<V3F> positions = latticePositions(a, b, c);
    return meshOf({{"position", A_V3F{std::move(positions)}}}, P_Points{});
}

// ---------------------------------------------------------------------------------------------
// Screen quad

const Mesh& quad()
{
    // Built on the first call and shared by later ones. Its two triangles cover -1 to 1 on both
    // axes. The positions are V2F, so addFlatNormals and complexMesh, which require V3F, stop on
    // this mesh.
    static const Mesh mesh = meshOf(
        {{"position", A_V2F{{V2F{-1, 1}, V2F{-1, -1}, V2F{1, -1}, V2F{1, -1}, V2F{1, 1}, V2F{-1, 1}}}}},
        P_Triangles{});
    return mesh;
}

// ---------------------------------------------------------------------------------------------
// Lattices, strips and the cylinder side

namespace {

// The strip indices of the lattice; `stitch` is 2 for `grid_` and 4 for `gridStrip`.
std::vector<std::int32_t> stripIndices(std::int64_t x, std::int64_t y, int stitch)
{
    std::vector<std::int32_t> indices;
    // A strip needs two rows of points; a single row yields no indices.
    if (y < 2) {
        return indices;
    }
    // Called only for its range check, before memory is reserved.
    vertexCount({x, y});
    indices.reserve(static_cast<std::size_t>((y - 1) * (stitch + 2 * std::max<std::int64_t>(x, 0))));
    for (std::int64_t r = 0; r + 1 < y; ++r) {
        const std::int32_t start = index32(r * x);
        // The last vertex of row r - 1, held at 0 for the first row, where r * x - 1 would be -1.
        const std::int32_t s = index32(std::max<std::int64_t>(r * x - 1, 0));
        if (stitch == 2) {
            indices.insert(indices.end(), {s, start});
        } else {
            // Doubling both ends makes the joining triangles degenerate. For x = 3, y = 3 the
            // strip runs 2, 5, then 2, 2, 3, 3, then 3, 6: each triple across the join repeats an
            // index. The even count also keeps the winding the same from row to row.
            indices.insert(indices.end(), {s, s, start, start});
        }
        // Zigzags between row r and the row above it: for x = 3 the first row gives 0, 3, 1, 4, 2,
        // 5.
        for (std::int64_t k = r * x; k < (r + 1) * x; ++k) {
            indices.insert(indices.end(), {index32(k), index32(k + x)});
        }
    }
    return indices;
}

std::vector<V2F> latticePoints(std::int64_t x, std::int64_t y)
{
    const std::int64_t count = vertexCount({x, y});
    std::vector<V2F> points;
    points.reserve(static_cast<std::size_t>(count));
    if (count > 0) {
        const float su = axisStep(x), sv = axisStep(y);
        for (std::int64_t j = 0; j < y; ++j) {
            for (std::int64_t i = 0; i < x; ++i) {
                points.push_back(V2F{su * static_cast<float>(i), sv * static_cast<float>(j)});
            }
        }
    }
    return points;
}

} // namespace

// Returns points and indices separately, not as a mesh. For x = 2, y = 2 the indices are 0, 0, 0,
// 2, 1, 3: two leading ones, then the zigzag.
std::pair<std::vector<V2F>, std::vector<std::int32_t>> grid_(std::int32_t x, std::int32_t y)
{
    return {latticePoints(x, y), stripIndices(x, y, 2)};
}

// Uses the points of grid_ with four joining indices per row instead of two.
Mesh gridStrip(std::int32_t x, std::int32_t y)
{
    return meshOf({{"position", A_V2F{latticePoints(x, y)}}}, P_TriangleStripI{stripIndices(x, y, 4)});
}

// The open side of a cylinder around the y axis, from -h to h, so h is half the height. Normals
// are the unit radial directions, independent of r, which shades the side smoothly.
Mesh cylinderLateralArea(float h, float r, std::int64_t n)
{
    const std::int64_t rings = n > 0 ? n : 0;
    vertexCount({rings, 2});
    std::vector<float> cosines;
    std::vector<float> sines;
    cosines.reserve(static_cast<std::size_t>(rings));
    sines.reserve(static_cast<std::size_t>(rings));
    for (std::int64_t i = 0; i < rings; ++i) {
        const float angle = ((2.0f * static_cast<float>(i)) * pi) / static_cast<float>(n);
        cosines.push_back(std::cos(angle));
        sines.push_back(std::sin(angle));
    }
    std::vector<V3F> positions;
    std::vector<V3F> normals;
    positions.reserve(static_cast<std::size_t>(2 * rings));
    normals.reserve(static_cast<std::size_t>(2 * rings));
    // Vertices 0 to rings - 1 form the circle at +h and the next rings vertices the one at -h,
    // both reading the same angles through k % rings. With no segments the loop doesn't run, so
    // there is no remainder by zero.
    for (std::int64_t k = 0; k < 2 * rings; ++k) {
        const float c = cosines[static_cast<std::size_t>(k % rings)];
        const float s = sines[static_cast<std::size_t>(k % rings)];
        positions.push_back(V3F{r * c, k < rings ? h : -h, r * s});
        normals.push_back(V3F{c, 0.0f, s});
    }
    std::vector<std::int32_t> indices;
    indices.reserve(static_cast<std::size_t>(6 * rings));
    for (std::int64_t i = 0; i < rings; ++i) {
        // The last segment closes onto the first. For n = 4, i = 3 gives j = 0 and the triangles
        // 3, 7, 4 and 4, 0, 3.
        const std::int64_t j = (i + 1) % rings;
        indices.insert(indices.end(), {index32(i), index32(rings + i), index32(rings + j), index32(rings + j),
                                       index32(j), index32(i)});
    }
    return meshOf({{"normal", A_V3F{std::move(normals)}}, {"position", A_V3F{std::move(positions)}}},
                  P_TrianglesI{std::move(indices)});
}

// ---------------------------------------------------------------------------------------------
// Polygon, sphere, half-sphere

Mesh regularPolygon(float r, std::int64_t n)
{
    const std::int64_t sides = n > 0 ? n : 0; // below 0 as 0, so that both arrays hold the centre
    // The centre takes one more vertex, so sides itself has to stay below the limit.
    if (sides >= maxVertices) {
        indexRangeExceeded();
    }
    std::vector<V3F> positions{V3F{0, 0, 0}};
    positions.reserve(static_cast<std::size_t>(sides + 1));
    for (std::int64_t c = 0; c < sides; ++c) {
        const float a = ((static_cast<float>(c) + static_cast<float>(c)) * pi) / static_cast<float>(n);
        positions.push_back(V3F{r * std::cos(a), 0.0f, r * std::sin(a)});
    }
    std::vector<V3F> normals(static_cast<std::size_t>(sides + 1), V3F{0, 1, 0});
    std::vector<std::int32_t> indices;
    indices.reserve(static_cast<std::size_t>(3 * sides));
    for (std::int64_t i = 1; i <= sides; ++i) {
        // A fan around vertex 0. The rim is numbered from 1, hence the remainder before adding 1:
        // with 4 sides, i = 4 gives 4 % 4 + 1 = 1 and closes the fan. With 0 sides only the centre
        // remains.
        indices.insert(indices.end(), {0, index32(i), index32(i % sides + 1)});
    }
    return meshOf({{"normal", A_V3F{std::move(normals)}}, {"position", A_V3F{std::move(positions)}}},
                  P_TrianglesI{std::move(indices)});
}

Mesh sphere(float r, std::int64_t k)
{
    return latitudeLongitude(r, k, [](float polar) { return polar; });
}

Mesh halfSphere(float r, std::int64_t k)
{
    // Maps 0 to pi onto pi / 2 to pi, so the rings run from the equator down to y = -r. With k = 2
    // the angles are pi / 2, 3 pi / 4 and pi.
    return latitudeLongitude(r, k, [](float polar) { return polar * 0.5f + halfPi; });
}

// ---------------------------------------------------------------------------------------------
// De-indexing and flat normals

MeshAttribute unrollAttribute(std::span<const std::int64_t> indices, const MeshAttribute& attribute)
{
    // Only V3F arrays are handled. The result has one element per index, so a vertex used by
    // several triangles is repeated.
    const A_V3F* source = attribute.getIf<A_V3F>();
    if (source == nullptr) {
        Vexlin::fatal("unrollAttribute: unsupported attribute type");
    }
    const SharedArray<V3F>& s = source->values;
    std::vector<V3F> out(indices.size());
    for (std::size_t j = 0; j < indices.size(); ++j) {
        const std::int64_t k = indices[j];
        // The sign is tested first, since a negative k cast to unsigned would become a huge
        // number.
        if (k < 0 || static_cast<std::uint64_t>(k) >= s.size()) {
            Vexlin::fatal("unrollAttribute: index " + std::to_string(k) + " out of range (size " +
                          std::to_string(s.size()) + ")");
        }
        out[j] = s[static_cast<std::size_t>(k)];
    }
    return A_V3F{std::move(out)};
}

// An already unindexed mesh is returned as a copy without its attributes being looked at. For an
// indexed one, all attributes must be V3F, and each is expanded by the same indices so that they
// stay aligned.
Mesh unrollIndices(const Mesh& mesh)
{
    if (mesh.mPrimitive.is<P_Triangles>()) {
        return mesh;
    }
    const P_TrianglesI* indexed = mesh.mPrimitive.getIf<P_TrianglesI>();
    if (indexed == nullptr) {
        Vexlin::fatal("unrollIndices: unsupported primitive type");
    }
    // Widened because unrollAttribute takes a span of 64-bit indices.
    const std::vector<std::int64_t> wide(indexed->indices.begin(), indexed->indices.end());
    AttributeMap attributes;
    for (const auto& [name, attribute] : mesh.mAttributes) {
        attributes.emplace(name, unrollAttribute(wide, attribute));
    }
    return Mesh{std::move(attributes), P_Triangles{}, mesh.mGPUData};
}

Mesh addFlatNormals(const Mesh& mesh)
{
    if (!mesh.mPrimitive.is<P_Triangles>() && !mesh.mPrimitive.is<P_TrianglesI>()) {
        Vexlin::fatal("addFlatNormals: unsupported primitive type");
    }
    // Corners must be separate before they can carry a normal per face. The work happens on this
    // new mesh, and the argument is left unchanged.
    Mesh triangles = unrollIndices(mesh);
    const SharedArray<V3F>& p = v3Attribute(triangles, "position", flatNormalsPosition,
                                            "Data.Maybe.Just (Vexlin.GL.Mesh.A_V3F positions)");
    const std::size_t faces = p.size() / 3;
    std::vector<V3F> normals;
    normals.reserve(3 * faces);
    for (std::size_t f = 0; f < faces; ++f) {
        const V3F& p0 = p[3 * f];
        const V3F& p1 = p[3 * f + 1];
        const V3F& p2 = p[3 * f + 2];
        const V3F u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const V3F v{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        // This is v x u, not u x v, so the normal points to the side from which the corners run
        // clockwise. For (0, 0, 0), (0, 1, 0), (1, 0, 0), u = (0, 1, 0) and v = (1, -1, 0) give c
        // = (0, 0, 1). The division below requires a triangle of non-zero area.
        const V3F c{v.y * u.z - u.y * v.z, v.z * u.x - u.z * v.x, v.x * u.y - u.x * v.y};
        const float length = std::sqrt((c.x * c.x + c.y * c.y) + c.z * c.z);
        const float rl = 1.0f / length;
        const V3F normal{rl * c.x, rl * c.y, rl * c.z};
        normals.insert(normals.end(), {normal, normal, normal});
    }
    // Replaces any normals the mesh already had.
    triangles.mAttributes.insert_or_assign("normal", A_V3F{std::move(normals)});
    return triangles;
}

// ---------------------------------------------------------------------------------------------
// Conversions

V3F fromVec3(const glm::vec3& v)
{
    return V3F{v.x, v.y, v.z};
}

V4F fromVec4(const glm::vec4& v)
{
    return V4F{v.x, v.y, v.z, v.w};
}

glm::vec3 toVec3(const V3F& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// Each m[i] becomes one V4F in order, matching the R_i = m[i] convention of the matrices above.
M44F fromMat4(const glm::mat4& m)
{
    return M44F{fromVec4(m[0]), fromVec4(m[1]), fromVec4(m[2]), fromVec4(m[3])};
}

// ---------------------------------------------------------------------------------------------
// Composite solids

Mesh complexMesh(const std::vector<std::pair<glm::mat4, Mesh>>& pieces)
{
    // Holds the arrays by value, because the mesh that v3Attribute refers into ends with each pass
    // of the loop below.
    struct Piece {
        SharedArray<V3F> positions;
        SharedArray<V3F> normals;
    };
    std::vector<Piece> unrolled;
    unrolled.reserve(pieces.size());
    std::size_t positionCount = 0;
    std::size_t normalCount = 0;
    for (const auto& [matrix, mesh] : pieces) {
        // Only "position" and "normal" take part; other attributes are neither unrolled nor examined.
        Mesh used{{}, mesh.mPrimitive, nullptr};
        // A missing attribute is passed over here and reported by v3Attribute after unrolling.
        for (const char* name : {"normal", "position"}) {
            if (const auto it = mesh.mAttributes.find(name); it != mesh.mAttributes.end()) {
                used.mAttributes.emplace(it->first, it->second);
            }
        }
        const Mesh triangles = unrollIndices(used);
        Piece piece{
            v3Attribute(triangles, "position", piecePosition,
                        "Data.Maybe.Just (Vexlin.GL.Mesh.A_V3F positions)"),
            v3Attribute(triangles, "normal", pieceNormal, "Data.Maybe.Just (Vexlin.GL.Mesh.A_V3F normals)")};
        positionCount += piece.positions.size();
        normalCount += piece.normals.size();
        unrolled.push_back(std::move(piece));
    }
    std::vector<V3F> positions;
    std::vector<V3F> normals;
    positions.reserve(positionCount);
    normals.reserve(normalCount);
    // unrolled[i] belongs to pieces[i]. Positions and normals are appended independently, so a
    // piece needs equal counts of both, or the normals of later pieces would shift against their
    // positions.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const glm::mat4& m = pieces[i].first;
        const glm::mat4 n = normalMatrix(m);
        for (const V3F& p : unrolled[i].positions) {
            positions.push_back(transform(m, p, 1.0f));
        }
        for (const V3F& p : unrolled[i].normals) {
            normals.push_back(transform(n, p, 0.0f));
        }
    }
    return meshOf({{"normal", A_V3F{std::move(normals)}}, {"position", A_V3F{std::move(positions)}}},
                  P_Triangles{});
}

// Closes the side with two polygons at y = h and y = -h, for a full height of 2h. The result is
// unindexed: n = 4 gives 24 side vertices and 12 for each cap.
Mesh cylinder(float h, float r, std::int64_t n)
{
    // A zero, possibly negative, for any finite h. The third matrix below therefore mirrors y and
    // shifts by -h, which also turns the cap's normals to (0, -1, 0).
    const float e = -h * 0.0f;
    return complexMesh({
        {glm::mat4(1.0f), cylinderLateralArea(h, r, n)},
        {translation(0, h, 0), regularPolygon(r, n)},
        {rows({1, e, 0, 0}, {0, e - 1.0f, 0, 0}, {0, e, 1, 0}, {0, -h, 0, 1}), regularPolygon(r, n)},
    });
}

// Takes the radius first, unlike cylinder. Here h is the full length of the straight part, so the
// capsule is h + 2r high.
Mesh capsule(float r, float h, std::int64_t k)
{
    const float t = h / 2.0f;
    const float e = t * 0.0f;
    std::int64_t segments = 0;
    if (__builtin_mul_overflow(k, std::int64_t{2}, &segments)) {
        indexRangeExceeded();
    }
    // The side gets 2k segments because halfSphere has 2k columns, so the rims meet at the same
    // angles. The half-sphere covers y <= 0 and is shifted down by t. Its second copy has x and y
    // negated, a half turn about z, and is shifted up by t.
    return complexMesh({
        {glm::mat4(1.0f), cylinderLateralArea(t, r, segments)},
        {translation(0, -t, 0), halfSphere(r, k)},
        {rows({-1, e, 0, 0}, {0, e - 1.0f, 0, 0}, {0, e, 1, 0}, {0, t, 0, 1}), halfSphere(r, k)},
    });
}

Mesh box(const glm::vec3& halfExtents)
{
    std::vector<V3F> corners;
    corners.reserve(8);
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs: 4 for x, 2 for y, 1 for z. Corner 6 is binary 110, so it
        // is (+x, +y, -z).
        corners.push_back(V3F{(i & 4) != 0 ? halfExtents.x : -halfExtents.x,
                              (i & 2) != 0 ? halfExtents.y : -halfExtents.y,
                              (i & 1) != 0 ? halfExtents.z : -halfExtents.z});
    }
    // The corner order decides the normals that addFlatNormals derives, and with positive half
    // extents they point outwards. For 7, 3, 2 the edges run along -x and then -z, which gives +y.
    // Reordering a triple can flip its face.
    static constexpr std::array<std::int64_t, 36> faces = {
        7, 3, 2, 2, 6, 7, // y = +hy
        4, 0, 1, 1, 5, 4, // y = -hy
        5, 1, 3, 3, 7, 5, // z = +hz
        6, 2, 0, 0, 4, 6, // z = -hz
        1, 0, 2, 2, 3, 1, // x = -hx
        4, 5, 7, 7, 6, 4, // x = +hx
    };
    // Expanding the 8 corners to 36 vertices lets a corner carry a different normal on each face
    // it touches.
    return addFlatNormals(
        meshOf({{"position", unrollAttribute(faces, A_V3F{std::move(corners)})}}, P_Triangles{}));
}

// s is half the edge length, as box takes half extents.
Mesh cube(float s)
{
    return box(glm::vec3(s, s, s));
}

} // namespace Geometry
