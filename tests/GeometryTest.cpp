// The mesh builders: exact positions and index lists, the degenerate counts, de-indexing, flat
// normals, transformed solids, the refusals and the 32-bit index limit.

#include "Geometry.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Geometry;
using namespace Vexlin::GL::Mesh;
using TestSupport::fatalMessage;

namespace {

// The values are copied into a vector, so the result stays valid when the mesh is a temporary, as
// in v3(line(42), "position").
std::vector<V3F> v3(const Mesh& mesh, const char* name)
{
    const auto& a = mesh.mAttributes.at(name).get<A_V3F>().values;
    return {a.begin(), a.end()};
}

std::vector<V2F> v2(const Mesh& mesh, const char* name)
{
    const auto& a = mesh.mAttributes.at(name).get<A_V2F>().values;
    return {a.begin(), a.end()};
}

std::vector<std::int32_t> indicesOf(const Mesh& mesh)
{
    // A primitive without indices yields null and so an empty list here. An empty result alone
    // does not tell it from an indexed primitive with no indices, which is why the tests also
    // check the primitive's kind.
    const Indices* i = primitiveIndices(mesh.mPrimitive);
    return i == nullptr ? std::vector<std::int32_t>{} : std::vector<std::int32_t>(i->begin(), i->end());
}

// The names come in the order in which the attribute map is walked, so "normal" stands before
// "position" in the expected lists.
std::vector<std::string> namesOf(const Mesh& mesh)
{
    std::vector<std::string> out;
    for (const auto& [name, attribute] : mesh.mAttributes) {
        out.push_back(name.bytes);
    }
    return out;
}

// Exact float comparison: zeros of either sign are equal, and a NaN component makes the result
// false.
bool same(const V3F& a, const V3F& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

::testing::AssertionResult near(const V3F& a, const V3F& b, float tolerance = 1e-6f)
{
    // A NaN coordinate fails these comparisons, so it is reported as a difference and cannot pass
    // as near.
    if (std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
        std::abs(a.z - b.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

Mesh triangles(std::vector<V3F> positions)
{
    return Mesh{{{"position", A_V3F{std::move(positions)}}}, P_Triangles{}, nullptr};
}

// ---------------------------------------------------------------------------------------------
// Parameter-domain meshes

TEST(GeometryParameterMeshes, LineSamplesAndIndices)
{
    struct Case {
        std::int64_t n;
        std::vector<float> xs;
        std::vector<std::int32_t> indices;
    };
    // The step is 1 / (n - 1), so n = 3 gives 0, 0.5 and 1, and n = 1 needs its own treatment.
    // Each vertex number appears twice in the strip, giving 2n indices. Negative counts behave
    // like zero.
    const std::vector<Case> cases = {
        {-3, {}, {}},
        {0, {}, {}},
        {1, {0.0f}, {0, 0}}, // one sample sits at 0, not at 0 * inf
        {2, {0.0f, 1.0f}, {0, 0, 1, 1}},
        {3, {0.0f, 0.5f, 1.0f}, {0, 0, 1, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        const Mesh mesh = line(c.n);
        std::vector<float> xs;
        for (const V3F& p : v3(mesh, "position")) {
            xs.push_back(p.x);
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_EQ(p.z, 0.0f);
        }
        EXPECT_EQ(xs, c.xs) << c.n;
        EXPECT_EQ(indicesOf(mesh), c.indices) << c.n;
        EXPECT_TRUE(mesh.mPrimitive.is<P_TriangleStripI>());
        EXPECT_EQ(namesOf(mesh), std::vector<std::string>{"position"});
        EXPECT_EQ(mesh.mGPUData, nullptr);
    }
    // The coordinate is the product k * (1 / 41), not the quotient k / 41.
    EXPECT_EQ(v3(line(42), "position").back().x, 0.99999994f);
    // Here rounding goes the other way: 1/3 is rounded up as a float, and three times that value
    // rounds to exactly 1.
    EXPECT_EQ(v3(line(4), "position").back().x, 1.0f);
}

TEST(GeometryParameterMeshes, GridVerticesAndCells)
{
    const Mesh g222 = grid(2, 2, 2);
    // The first coordinate runs fastest, then the second, then the third, so vertex number = x +
    // 2y + 4z for two points per axis.
    const std::vector<V3F> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    ASSERT_EQ(v3(g222, "position").size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(same(v3(g222, "position")[i], corners[i])) << i;
    }
    // Each cell gives two triangles, (0, 2, 1) and (1, 2, 3) for the first. Cells lie within a
    // layer of constant z; the second layer repeats them with 4 added, and no triangle joins the
    // layers.
    EXPECT_EQ(indicesOf(g222), (std::vector<std::int32_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    EXPECT_TRUE(g222.mPrimitive.is<P_TrianglesI>());

    const Mesh g322 = grid(3, 2, 2);
    // With three points per row, the cell starting at i uses i, i+3, i+1 and then i+1, i+3, i+4.
    // The second layer starts at vertex 6.
    EXPECT_EQ(indicesOf(g322), (std::vector<std::int32_t>{0, 3, 1, 1, 3, 4,  1, 4,  2, 2, 4,  5,
                                                          6, 9, 7, 7, 9, 10, 7, 10, 8, 8, 10, 11}));
    const auto p = v3(g322, "position");
    ASSERT_EQ(p.size(), 12u);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(p[3 * row].x, 0.0f);
        EXPECT_EQ(p[3 * row + 1].x, 0.5f);
        EXPECT_EQ(p[3 * row + 2].x, 1.0f);
    }

    // Vertex and index counts expected for one size of grid.
    struct Small {
        std::int64_t a, b, c;
        std::size_t vertices;
        std::size_t indices;
    };
    // One axis of zero or fewer points removes all vertices. A width or height of one point keeps
    // them but leaves no cells, as in 1 x 3 x 2 with 6 vertices and no indices. The 4 x 3 x 1 grid
    // has 3 * 2 cells of 6 indices, which makes 36.
    for (const Small& s : std::vector<Small>{{0, 3, 3, 0, 0},
                                             {3, -1, 3, 0, 0},
                                             {3, 3, 0, 0, 0},
                                             {1, 3, 2, 6, 0},
                                             {3, 1, 2, 6, 0},
                                             {4, 3, 1, 12, 36}}) {
        const Mesh m = grid(s.a, s.b, s.c);
        EXPECT_EQ(v3(m, "position").size(), s.vertices);
        EXPECT_EQ(indicesOf(m).size(), s.indices);
        for (const V3F& q : v3(m, "position")) {
            EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)); // an axis of one point is 0
        }
    }
    EXPECT_EQ(v3(grid(5, 5, 1), "position").back().z, 0.0f);
}

TEST(GeometryParameterMeshes, PointGridIsTheLatticeAsPoints)
{
    const Mesh m = pointGrid3D(2, 2, 2);
    EXPECT_TRUE(m.mPrimitive.is<P_Points>());
    // The vertex order is that of the triangle grid: number 5 is 1 + 2*0 + 4*1, hence (1, 0, 1),
    // and number 6 is 0 + 2*1 + 4*1, hence (0, 1, 1).
    EXPECT_TRUE(same(v3(m, "position")[5], V3F{1, 0, 1}));
    EXPECT_TRUE(same(v3(m, "position")[6], V3F{0, 1, 1}));
    EXPECT_EQ(v3(pointGrid3D(2, 0, 2), "position").size(), 0u);
    EXPECT_TRUE(same(v3(pointGrid3D(1, 1, 1), "position")[0], V3F{0, 0, 0}));
}

TEST(GeometryScreenQuad, TwoCounterClockwiseTrianglesOverClipSpace)
{
    const Mesh& q = quad();
    // The vertices are listed without indices, so the two corners on the shared diagonal, (1, -1)
    // and (-1, 1), occur twice.
    const std::vector<V2F> expected = {{-1, 1}, {-1, -1}, {1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const auto p = v2(q, "position");
    ASSERT_EQ(p.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i].x, expected[i].x);
        EXPECT_EQ(p[i].y, expected[i].y);
    }
    EXPECT_TRUE(q.mPrimitive.is<P_Triangles>());
    // Repeated calls return the same object, so callers may hold the reference and compare its
    // address.
    EXPECT_EQ(&quad(), &q);
    EXPECT_EQ(q.mGPUData, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Lattices, strips, the cylinder side

TEST(GeometryLattices, StripIndicesOfGridAndGridStrip)
{
    struct Case {
        std::int32_t x, y;
        std::vector<std::int32_t> grid, strip;
    };
    // Each band starts with stitch indices and then alternates between its upper and lower row.
    // For 3 x 3, grid_ stitches with 0, 0 and later 2, 3, whereas gridStrip writes each of these
    // twice: 0, 0, 0, 0 and 2, 2, 3, 3. A height of 1 or 0 has no bands and so no indices.
    const std::vector<Case> cases = {
        {3, 3, {0, 0, 0, 3, 1, 4, 2, 5, 2, 3, 3, 6, 4, 7, 5, 8}, {0, 0, 0, 0, 0, 3, 1, 4, 2, 5,
                                                                  2, 2, 3, 3, 3, 6, 4, 7, 5, 8}},
        {2, 2, {0, 0, 0, 2, 1, 3}, {0, 0, 0, 0, 0, 2, 1, 3}},
        {0, 3, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}, // no points, yet a stitch per band
        {3, 1, {}, {}},
        {3, 0, {}, {}},
    };
    for (const auto& c : cases) {
        // grid_ returns the points and the indices as a pair, while gridStrip returns a finished
        // mesh; both are checked for the same sizes.
        EXPECT_EQ(grid_(c.x, c.y).second, c.grid) << c.x << "x" << c.y;
        EXPECT_EQ(indicesOf(gridStrip(c.x, c.y)), c.strip) << c.x << "x" << c.y;
    }
    const auto [points, indices] = grid_(2, 2);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].x, 1.0f);
    EXPECT_EQ(points[2].y, 1.0f);
    // The coordinate is again a product with the rounded step, 41 * (1 / 41), so the last point of
    // the row falls just short of 1.
    EXPECT_EQ(grid_(42, 2).first[41].x, 0.99999994f);
    EXPECT_EQ(grid_(1, 3).first[2].x, 0.0f); // a row of one point sits at u = 0
    EXPECT_EQ(grid_(-1, 3).first.size(), 0u);
    const Mesh strip = gridStrip(3, 3);
    EXPECT_EQ(v2(strip, "position").size(), 9u);
    EXPECT_TRUE(strip.mPrimitive.is<P_TriangleStripI>());
}

TEST(GeometryLattices, CylinderSide)
{
    // The upper ring is 0 to 2 and the lower ring 3 to 5. Side i uses i, i+3, i+4 and i+4, i+1, i,
    // and the last side wraps around to 3 and 0 so that the surface closes.
    EXPECT_EQ(indicesOf(cylinderLateralArea(1, 1, 3)),
              (std::vector<std::int32_t>{0, 3, 4, 4, 1, 0, 1, 4, 5, 5, 2, 1, 2, 5, 3, 3, 0, 2}));
    const Mesh one = cylinderLateralArea(2, 3, 1);
    // The first argument gives the y of the rings, here 2 and -2, and the second the radius 3. The
    // normal keeps length 1 whatever the radius.
    EXPECT_TRUE(same(v3(one, "position")[0], V3F{3, 2, 0}));
    EXPECT_TRUE(same(v3(one, "position")[1], V3F{3, -2, 0}));
    EXPECT_TRUE(same(v3(one, "normal")[1], V3F{1, 0, 0}));
    // With a single side, the next vertex on the ring is the vertex itself, so both triangles
    // collapse, but the six indices are still written.
    EXPECT_EQ(indicesOf(one), (std::vector<std::int32_t>{0, 1, 1, 1, 0, 0}));
    // A negative count still gives both attributes, each empty, so later code can look them up.
    const Mesh none = cylinderLateralArea(1, 1, -2);
    EXPECT_EQ(namesOf(none), (std::vector<std::string>{"normal", "position"}));
    EXPECT_EQ(v3(none, "position").size(), 0u);
    const Mesh four = cylinderLateralArea(1, 1, 4);
    EXPECT_TRUE(same(v3(four, "position")[4], V3F{1, -1, 0}));
    // The exact comparison pins the angle as the rounded float quarter turn; the near check after
    // it pins the cosine's actual size.
    EXPECT_EQ(v3(four, "position")[1].x, std::cos(1.5707964f)); // about -4.371139e-8, not 0
    EXPECT_NEAR(v3(four, "position")[1].x, -4.371139e-8f, 1e-12f);
}

// ---------------------------------------------------------------------------------------------
// Polygon, sphere, half-sphere

TEST(GeometrySolids, RegularPolygon)
{
    const Mesh square = regularPolygon(1, 4);
    // Vertex 0 is the centre and the rim follows, going from the x axis towards the z axis.
    const std::vector<V3F> expected = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    const auto p = v3(square, "position");
    ASSERT_EQ(p.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(near(p[i], expected[i], 1e-7f)) << i;
        EXPECT_TRUE(same(v3(square, "normal")[i], V3F{0, 1, 0}));
    }
    // The triangles form a fan around vertex 0; the last one returns to rim vertex 1. With one or
    // two sides the same rule gives the collapsed triangle 0, 1, 1 or the pair 0, 1, 2 and 0, 2,
    // 1.
    EXPECT_EQ(indicesOf(square), (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}));
    EXPECT_EQ(indicesOf(regularPolygon(2, 1)), (std::vector<std::int32_t>{0, 1, 1}));
    EXPECT_EQ(indicesOf(regularPolygon(2, 2)), (std::vector<std::int32_t>{0, 1, 2, 0, 2, 1}));
    // No sides, or fewer than none: the centre, with its normal.
    for (std::int64_t n : {0, -1, -100}) {
        const Mesh m = regularPolygon(1, n);
        EXPECT_EQ(v3(m, "position").size(), 1u);
        EXPECT_EQ(v3(m, "normal").size(), 1u);
        EXPECT_TRUE(indicesOf(m).empty());
    }
}

TEST(GeometrySolids, SphereAndHalfSphere)
{
    const Mesh s = sphere(1, 2);
    const auto p = v3(s, "position");
    // Detail 2 gives three rings of four vertices each, from pole to pole, so the middle ring
    // starts at vertex 4. Between the rings lie 2 * 4 quads of 6 indices, which is the 48 checked
    // below.
    ASSERT_EQ(p.size(), 12u);
    const std::vector<V3F> equator = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(near(p[4 + i], equator[i])) << i;
    }
    const auto i = indicesOf(s);
    ASSERT_EQ(i.size(), 48u);
    EXPECT_EQ(std::vector<std::int32_t>(i.begin(), i.begin() + 12),
              (std::vector<std::int32_t>{0, 4, 5, 5, 1, 0, 1, 5, 6, 6, 2, 1}));
    // The highest vertex number is the last of the 12 vertices, so no index runs past the
    // attribute arrays.
    EXPECT_EQ(*std::max_element(i.begin(), i.end()), 11);

    const Mesh h = halfSphere(1, 2);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(near(v3(h, "position")[k], equator[k])) << k;
    }
    // The half-sphere starts with the equator as its first ring and goes down. For detail 2 the
    // next ring lies halfway to the pole, at 45 degrees, so x and -y are both about 0.7071. The
    // rings are joined exactly as in the full sphere.
    EXPECT_TRUE(near(v3(h, "position")[4], V3F{0.70710677f, -0.70710677f, 0}));
    EXPECT_EQ(indicesOf(h), i);

    // Detail 1 leaves two rings of two vertices, and the second side wraps back to 2 and 0.
    EXPECT_EQ(indicesOf(sphere(1, 1)), (std::vector<std::int32_t>{0, 2, 3, 3, 1, 0, 1, 3, 2, 2, 0, 1}));
    for (std::int64_t k : {0, -4}) {
        EXPECT_EQ(v3(sphere(1, k), "position").size(), 0u);
        EXPECT_EQ(v3(halfSphere(1, k), "normal").size(), 0u);
        EXPECT_TRUE(indicesOf(sphere(1, k)).empty());
    }
    // Positions scale with the radius; normals do not.
    const Mesh mirrored = sphere(-2, 3);
    // A negative radius mirrors the positions through the centre while the normals stay put, so
    // each position is -2 times its normal.
    EXPECT_TRUE(near(v3(mirrored, "position")[10],
                     V3F{-2 * v3(mirrored, "normal")[10].x, -2 * v3(mirrored, "normal")[10].y,
                         -2 * v3(mirrored, "normal")[10].z}));
}

// ---------------------------------------------------------------------------------------------
// De-indexing and flat normals

TEST(GeometryUnroll, AttributesFollowTheIndices)
{
    const MeshAttribute source = A_V3F{{V3F{1, 2, 3}, V3F{4, 5, 6}}};
    // The entries pick source values in order, with repetition: second, second, first. An empty
    // index list gives an empty attribute.
    const std::vector<std::int64_t> repeat = {1, 1, 0};
    const auto out = unrollAttribute(repeat, source).get<A_V3F>().values;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(same(out[0], V3F{4, 5, 6}) && same(out[1], V3F{4, 5, 6}) && same(out[2], V3F{1, 2, 3}));
    EXPECT_EQ(unrollAttribute({}, source).get<A_V3F>().values.size(), 0u);

    const Mesh indexed{{{"normal", A_V3F{{V3F{0, 0, 1}}}}, {"position", A_V3F{{V3F{7, 8, 9}}}}},
                       P_TrianglesI{{0, 0, 0}},
                       nullptr};
    const Mesh flat = unrollIndices(indexed);
    EXPECT_TRUE(flat.mPrimitive.is<P_Triangles>());
    EXPECT_EQ(v3(flat, "position").size(), 3u);
    EXPECT_EQ(v3(flat, "normal").size(), 3u);
    // With no indices the result has no vertices, although the source attributes do hold one.
    const Mesh empty = unrollIndices(Mesh{indexed.mAttributes, P_TrianglesI{}, nullptr});
    EXPECT_EQ(v3(empty, "position").size(), 0u);
    // A plain triangle list comes back as it is, whatever its attributes hold.
    const Mesh plain{{{"uv", A_V2F{{V2F{1, 2}}}}}, P_Triangles{}, nullptr};
    // Equal data pointers show that the values are shared with the input and not copied. The
    // 2-vector attribute also proves the early return, since unrolling it would be refused.
    EXPECT_EQ(unrollIndices(plain).mAttributes.at("uv").get<A_V2F>().values.data(),
              plain.mAttributes.at("uv").get<A_V2F>().values.data());
}

TEST(GeometryUnroll, GPUDataIsPassedOn)
{
    const auto owner = std::make_shared<int>(0);
    // The test compares this pointer and never follows it, so any address will do. The aliasing
    // constructor keeps the int alive while presenting its address as GPU data.
    const std::shared_ptr<const GPUData> gpu(owner, reinterpret_cast<const GPUData*>(owner.get()));
    const Mesh indexed{
        {{"position", A_V3F{{V3F{0, 0, 0}, V3F{1, 0, 0}, V3F{0, 1, 0}}}}}, P_TrianglesI{{0, 1, 2}}, gpu};
    EXPECT_EQ(unrollIndices(indexed).mGPUData, gpu);
    EXPECT_EQ(addFlatNormals(indexed).mGPUData, gpu);
}

TEST(GeometryUnroll, FlatNormals)
{
    // The normal is (c - a) x (b - a), normalised: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). So a
    // triangle that runs counter-clockwise when seen from positive z gets a normal pointing to
    // negative z.
    const Mesh a = addFlatNormals(triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    for (const V3F& n : v3(a, "normal")) {
        EXPECT_TRUE(same(n, V3F{0, 0, -1}));
    }
    // Swapping the last two vertices turns the normal round, and each of the three vertices
    // carries the same one.
    const Mesh b = addFlatNormals(triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(v3(b, "normal").size(), 3u);
    EXPECT_TRUE(same(v3(b, "normal")[2], V3F{0, 0, 1}));
    // Seven vertices make two whole triangles; the one left over gets no normal, hence 6.
    EXPECT_EQ(v3(addFlatNormals(triangles(std::vector<V3F>(7, V3F{1, 2, 3}))), "normal").size(), 6u);
    EXPECT_EQ(v3(addFlatNormals(triangles({})), "normal").size(), 0u);
    // The first two points coincide, so one edge is zero, the cross product is zero, and dividing
    // by its length gives NaN in each component.
    const V3F degenerate = v3(addFlatNormals(triangles({{1, 1, 1}, {1, 1, 1}, {2, 0, 0}})), "normal")[0];
    EXPECT_TRUE(std::isnan(degenerate.x) && std::isnan(degenerate.y) && std::isnan(degenerate.z));
    // An existing normal is replaced; an indexed mesh is unrolled first.
    const Mesh indexed{{{"normal", A_V3F{{V3F{9, 9, 9}, V3F{9, 9, 9}, V3F{9, 9, 9}}}},
                        {"position", A_V3F{{V3F{0, 0, 0}, V3F{1, 0, 0}, V3F{0, 1, 0}}}}},
                       P_TrianglesI{{0, 2, 1}},
                       nullptr};
    // The indices 0, 2, 1 reverse the winding, so the result faces positive z. Had the positions
    // been taken in stored order, it would face negative z.
    const Mesh c = addFlatNormals(indexed);
    EXPECT_TRUE(c.mPrimitive.is<P_Triangles>());
    EXPECT_TRUE(same(v3(c, "normal")[0], V3F{0, 0, 1}));
}

TEST(GeometryUnroll, Refusals)
{
    const Mesh points{{{"position", A_V2F{}}}, P_Points{}, nullptr};
    const Mesh strip{{{"position", A_V3F{}}}, P_TriangleStripI{}, nullptr};
    const Mesh badKind{{{"position", A_V3F{{V3F{}}}}, {"uv", A_V2F{{V2F{}}}}}, P_TrianglesI{{0}}, nullptr};
    const Mesh badIndex{{{"position", A_V3F{{V3F{}, V3F{}}}}}, P_TrianglesI{{0, 2}}, nullptr};
    // The smallest 32-bit integer must be reported as a negative index, which shows that it is
    // neither wrapped to a large position nor used for access.
    const Mesh topBit{
        {{"position", A_V3F{{V3F{}}}}}, P_TrianglesI{{std::numeric_limits<std::int32_t>::min()}}, nullptr};
    const Mesh noPosition{{{"normal", A_V3F{}}}, P_Triangles{}, nullptr};
    const Mesh v2Position{{{"position", A_V2F{}}, {"normal", A_V3F{}}}, P_Triangles{}, nullptr};
    // A missing position and a position made of 2-vectors lead to this same message.
    const std::string positionPattern = "Geometry:(176,5)-(176,58): Irrefutable pattern failed for pattern "
                                        "Data.Maybe.Just (Vexlin.GL.Mesh.A_V3F positions)";
    struct Case {
        std::function<void()> body;
        std::string message;
    };
    // The index failures name the offending index and the number of values available, so 2 is out
    // of range for size 2. A valid index in front, as in the list 0, -1, does not hide a bad one
    // after it.
    const std::vector<Case> cases = {
        {[&] { unrollAttribute(std::vector<std::int64_t>{0}, A_V2F{{V2F{}}}); },
         "unrollAttribute: unsupported attribute type"},
        {[&] {
             unrollAttribute(std::vector<std::int64_t>{0, -1}, A_V3F{{V3F{}}});
         },
         "unrollAttribute: index -1 out of range (size 1)"},
        {[&] { unrollIndices(points); }, "unrollIndices: unsupported primitive type"},
        {[&] {
             unrollIndices(Mesh{{}, P_TriangleStrip{}, nullptr});
         },
         "unrollIndices: unsupported primitive type"},
        {[&] { unrollIndices(badKind); }, "unrollAttribute: unsupported attribute type"},
        {[&] { unrollIndices(badIndex); }, "unrollAttribute: index 2 out of range (size 2)"},
        {[&] { unrollIndices(topBit); }, "unrollAttribute: index -2147483648 out of range (size 1)"},
        // The primitive is examined before the attributes.
        {[&] { addFlatNormals(points); }, "addFlatNormals: unsupported primitive type"},
        {[&] { addFlatNormals(strip); }, "addFlatNormals: unsupported primitive type"},
        {[&] { addFlatNormals(noPosition); }, positionPattern},
        {[&] { addFlatNormals(v2Position); }, positionPattern},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatalMessage(c.body), c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Composite solids and conversions

TEST(GeometryComposite, PiecesAreTransformedAndMerged)
{
    // Without pieces the mesh still has both attributes and the plain triangle kind, so it can be
    // used like any other result.
    const Mesh empty = complexMesh({});
    EXPECT_EQ(namesOf(empty), (std::vector<std::string>{"normal", "position"}));
    EXPECT_EQ(v3(empty, "position").size(), 0u);
    EXPECT_TRUE(empty.mPrimitive.is<P_Triangles>());

    const Mesh polygon = regularPolygon(1, 3); // normals (0, 1, 0)
    const Mesh same1 = complexMesh({{glm::mat4(1.0f), polygon}});
    const Mesh unrolled = unrollIndices(polygon);
    // Three sides give three triangles, and unrolling turns them into 9 separate vertices. The
    // identity matrix must leave these exactly as they are.
    ASSERT_EQ(v3(same1, "position").size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(same(v3(same1, "position")[i], v3(unrolled, "position")[i]));
        EXPECT_TRUE(same(v3(same1, "normal")[i], V3F{0, 1, 0}));
    }

    // A uniform scale by 2 doubles positions and halves normals.
    glm::mat4 scale(2.0f);
    // glm::mat4(2.0f) also puts 2 in the last corner. Replacing the last column sets that to 1 and
    // adds a shift of 5 along x.
    scale[3] = glm::vec4(5, 0, 0, 1);
    const Mesh scaled = complexMesh({{glm::mat4(1.0f), polygon}, {scale, polygon}});
    ASSERT_EQ(v3(scaled, "position").size(), 18u);
    // Each piece has 9 vertices and the pieces follow in order, so vertex 10 is vertex 1 of the
    // second piece.
    const V3F p = v3(scaled, "position")[10];
    const V3F q = v3(unrolled, "position")[1];
    EXPECT_TRUE(same(p, V3F{2 * q.x + 5, 2 * q.y, 2 * q.z}));
    // Normals go through the inverse transpose of the upper 3 x 3 block, so a scale of 2 gives
    // 0.5; they are not brought back to length 1, and the shift does not touch them.
    EXPECT_TRUE(same(v3(scaled, "normal")[10], V3F{0, 0.5f, 0}));

    // A singular block gives infinite or NaN normals.
    glm::mat4 flat(1.0f);
    flat[1] = glm::vec4(0.0f);
    // Zeroing the y column makes the determinant 0, so the inverse needed for the normals divides
    // by zero.
    const V3F n = v3(complexMesh({{flat, polygon}}), "normal")[0];
    EXPECT_FALSE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));

    // Only "position" and "normal" take part: other attributes are not even examined.
    Mesh extra = polygon;
    // The polygon is indexed, so unrolling this 2-vector attribute would be refused; getting 9
    // vertices shows that it was dropped beforehand.
    extra.mAttributes.emplace("uv", A_V2F{});
    EXPECT_EQ(v3(complexMesh({{glm::mat4(1.0f), extra}}), "position").size(), 9u);

    // A plain triangle list passes unrolling unchanged, so the missing normal is noticed when the
    // piece is transformed.
    const Mesh noNormal{{{"position", A_V3F{}}}, P_Triangles{}, nullptr};
    EXPECT_EQ(fatalMessage([&] {
                  complexMesh({{glm::mat4(1.0f), noNormal}});
              }),
              "Geometry:(215,9)-(215,60): Irrefutable pattern failed for pattern "
              "Data.Maybe.Just (Vexlin.GL.Mesh.A_V3F normals)");
    // This mesh has no attributes at all, yet the complaint is about its primitive, so the
    // primitive is looked at first.
    const Mesh points{{}, P_Points{}, nullptr};
    EXPECT_EQ(fatalMessage([&] {
                  complexMesh({{glm::mat4(1.0f), points}});
              }),
              "unrollIndices: unsupported primitive type");
    const Mesh v2Indexed{
        {{"normal", A_V3F{{V3F{}}}}, {"position", A_V2F{{V2F{}}}}}, P_TrianglesI{{0}}, nullptr};
    EXPECT_EQ(fatalMessage([&] {
                  complexMesh({{glm::mat4(1.0f), v2Indexed}});
              }),
              "unrollAttribute: unsupported attribute type");
}

TEST(GeometryComposite, CylinderCapsuleBoxCube)
{
    const Mesh c = cylinder(1, 1, 4);
    const auto cp = v3(c, "position");
    const auto cn = v3(c, "normal");
    // The side comes first with 4 * 2 triangles, or 24 vertices, then the top and the bottom with
    // 4 triangles, or 12 vertices, each. The loops below rely on this order.
    ASSERT_EQ(cp.size(), 48u);
    for (std::size_t i = 24; i < 36; ++i) {
        EXPECT_EQ(cp[i].y, 1.0f);
        EXPECT_TRUE(same(cn[i], V3F{0, 1, 0}));
    }
    for (std::size_t i = 36; i < 48; ++i) {
        EXPECT_EQ(cp[i].y, -1.0f);
        EXPECT_TRUE(same(cn[i], V3F{0, -1, 0}));
    }
    EXPECT_EQ(v3(cylinder(1, 1, 0), "position").size(), 0u);

    const Mesh k = capsule(1, 2, 1);
    const auto kp = v3(k, "position");
    // With detail 1 there are three parts of 12 vertices: the side, the lower half-sphere and the
    // upper one. The two loops look for the extreme y in the second and the third part.
    ASSERT_EQ(kp.size(), 36u);
    float lowest = 0, highest = 0;
    for (std::size_t i = 12; i < 24; ++i) {
        lowest = std::min(lowest, kp[i].y);
    }
    for (std::size_t i = 24; i < 36; ++i) {
        highest = std::max(highest, kp[i].y);
    }
    EXPECT_NEAR(lowest, -2.0f, 1e-6f);
    EXPECT_NEAR(highest, 2.0f, 1e-6f);
    // For detail n the side has 12n vertices and the two half-spheres 24 * n * n together, so
    // detail 2 gives 24 + 96 = 120.
    EXPECT_EQ(v3(capsule(1, 2, 2), "normal").size(), 12u * 2 + 24u * 4);
    EXPECT_EQ(v3(capsule(1, 2, -1), "normal").size(), 0u);

    const Mesh b = cube(1);
    const auto bp = v3(b, "position");
    const auto bn = v3(b, "normal");
    ASSERT_EQ(bp.size(), 36u);
    // The faces come in this order with 6 vertices each, so vertex v of face f is number 6 * f +
    // v.
    const std::vector<V3F> faceNormals = {{0, 1, 0},  {0, -1, 0}, {0, 0, 1},
                                          {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t v = 0; v < 6; ++v) {
            EXPECT_TRUE(same(bn[6 * f + v], faceNormals[f])) << f;
            EXPECT_EQ(std::abs(bp[6 * f + v].x), 1.0f);
        }
    }
    EXPECT_TRUE(same(bp[0], V3F{1, 1, 1})); // the first face starts at corner 7
    // The arguments are half extents per axis: the corners of this box lie at plus or minus 1, 2
    // and 3.
    EXPECT_TRUE(same(v3(box(glm::vec3(1, 2, 3)), "position")[1], V3F{-1, 2, 3}));
}

TEST(GeometryComposite, Conversions)
{
    const M44F identity = fromMat4(glm::mat4(1.0f));
    const float* e = &identity.x.x;
    for (int i = 0; i < 16; ++i) {
        // In a 4 x 4 matrix stored as 16 values in a row, the diagonal entries are 0, 5, 10 and
        // 15, the multiples of 5.
        EXPECT_EQ(e[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
    glm::mat4 t(1.0f);
    t[3] = glm::vec4(4, 5, 6, 1);
    EXPECT_EQ(fromMat4(t).w.y, 5.0f); // the translation is component 3
    EXPECT_TRUE(same(fromVec3(glm::vec3(1, 2, 3)), V3F{1, 2, 3}));
    const V4F v = fromVec4(glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(v.w, 4.0f);
    EXPECT_EQ(toVec3(V3F{7, 8, 9}), glm::vec3(7, 8, 9));
}

// ---------------------------------------------------------------------------------------------
// The 32-bit index limit

TEST(GeometryLimits, VertexNumbersMustFitA32BitIndex)
{
    const std::string message = "Geometry: vertex numbers exceed the 32-bit index range";
    // An index can reach 2^31 - 1, so 2^31 vertices would just fit and one more does not; line is
    // tried with exactly that count.
    const std::int64_t big = std::int64_t{1} << 31;
    // Sizes range from just over the limit to far beyond it. The sphere has 32769 rings of 65536
    // vertices, 2^31 + 65536 in all, and the polygon's centre adds the one vertex too many. Three
    // axes of 2^40 multiply to 2^120, past 64 bits, so the product cannot simply be formed and
    // compared. The test also relies on the refusal coming before memory is reserved, as these
    // meshes would take many gigabytes.
    const std::vector<std::function<void()>> bodies = {
        [&] { line(big + 1); },
        [&] { grid(1 << 16, 1 << 16, 1); },
        [&] { grid(std::int64_t{1} << 40, std::int64_t{1} << 40, std::int64_t{1} << 40); },
        [&] { pointGrid3D(1 << 11, 1 << 11, 1 << 11); },
        [&] { grid_(1 << 16, 1 << 16); },
        [&] { gridStrip(65536, 32769); },
        [&] { gridStrip(-2147483647, 4); },
        [&] { cylinderLateralArea(1, 1, (std::int64_t{1} << 30) + 1); },
        [&] { regularPolygon(1, big); },
        [&] { sphere(1, 32768); },
        [&] { halfSphere(1, std::numeric_limits<std::int64_t>::max()); },
        [&] { capsule(1, 1, std::numeric_limits<std::int64_t>::max()); },
    };
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The position in the list is added to the report, since the bodies share one message and
        // carry no names.
        EXPECT_EQ(fatalMessage(bodies[i]), message) << i;
    }
}

} // namespace
