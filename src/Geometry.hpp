#pragma once
// The show's mesh builders: parameter-domain meshes for the scene's curves, surfaces and particle
// lattices, the full-screen quad, lattices and strips, small solids, de-indexing, flat normals and
// merged transformed solids.
//
// Every builder is a pure function returning a `Mesh` that is not uploaded (GPU data absent) with
// the attributes "position" and, for solids, "normal": 3-float vectors except the 2-float
// positions of `quad` and `gridStrip`. Index arrays hold 32-bit signed, zero-based vertex numbers.
//
// Arithmetic
// ----------
// All coordinates are single precision, computed in the order the formulas are written, with
// integer counters converted to float first and pi the float 3.14159274. Sampling an axis of m
// points takes the step s = 1 / (float(m) - 1) once and gives sample k the coordinate
// float(k) * s (a product, not a quotient: with m = 42 the last coordinate is 0.99999994). An axis
// of a single point has no step; its coordinate is 0 (the step formula would divide by zero and
// give 0 * inf = NaN). Counters run as integers and are converted per sample; within the supported
// counts (up to 2^23 per axis) that is the same as counting in floats, and beyond it the loops
// still end.
//
// Indices are computed in 64-bit integers. A mesh whose vertex numbers would not fit a 32-bit
// signed index (more than 2^31 vertices, or an index computed outside that range) stops with
// "Geometry: vertex numbers exceed the 32-bit index range" before anything is allocated for it.
//
// Vector conversions
// ------------------
// Host algebra uses glm. A `glm::mat4` holds four 4-vectors m[0] .. m[3]; the solids read them as
// the rows R0 .. R3 of a matrix that multiplies points as row vectors from the left (R3 carries
// the translation):  p' = ((p.x * R0 + p.y * R1) + p.z * R2) + w * R3  componentwise, the fourth
// components never read. That is the transform of glm's own `m * vec4(p, w)` (glm groups the four
// sums differently; the builders keep the order above), so glm's translate, scale and rotate build
// the matrices the solids expect. Normals go through the cofactor matrix of the 3x3
// block divided by its determinant (the inverse transpose) with w = 0, and are not normalised.
//
// Refusals
// --------
// `unrollIndices`, `addFlatNormals` and `complexMesh` accept plain (`P_Triangles`) and indexed
// (`P_TrianglesI`) triangle lists of 3-float attributes; the primitive is examined first.
// "unrollIndices: unsupported primitive type", "addFlatNormals: unsupported primitive type",
// "unrollAttribute: unsupported attribute type", an index outside the source array ("unrollAttribute:
// index <k> out of range (size <n>)"), and a missing or non-3-float "position"/"normal" (a pattern
// failure located in Geometry) are fatal stops. GPU data of an argument is passed on unchanged.

#include "Vexlin/GL/Mesh.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace Geometry {

using Vexlin::GL::Mesh::M44F;
using Vexlin::GL::Mesh::Mesh;
using Vexlin::GL::Mesh::MeshAttribute;
using Vexlin::GL::Mesh::V2F;
using Vexlin::GL::Mesh::V3F;
using Vexlin::GL::Mesh::V4F;

// Parameter-domain meshes ("position" only, coordinates 0 .. 1 along each axis).

// n samples on the x axis; an indexed strip that visits every sample twice (0 0 1 1 ...).
Mesh line(std::int64_t n);
// a columns, b rows, c layers; two triangles per cell of every layer.
Mesh grid(std::int64_t a, std::int64_t b, std::int64_t c);
// a by b by c points, x fastest.
Mesh pointGrid3D(std::int64_t a, std::int64_t b, std::int64_t c);

// The full-screen quad: two triangles over the clip-space square, 2-float positions.
const Mesh& quad();

// The lattice of X points per row and Y rows over the unit square with the indices of one
// triangle strip that covers it band by band (two-index stitches between bands).
std::pair<std::vector<V2F>, std::vector<std::int32_t>> grid_(std::int32_t x, std::int32_t y);
// The same lattice as a mesh, with four-index stitches (only zero-area triangles between bands).
Mesh gridStrip(std::int32_t x, std::int32_t y);
// The side of a cylinder about the Y axis: rings at y = +h and y = -h, n segments, outward normals.
Mesh cylinderLateralArea(float h, float r, std::int64_t n);

// A disc of n sides in the XZ plane around the origin, normals +Y (n < 0 is taken as 0).
Mesh regularPolygon(float r, std::int64_t n);
// k bands from pole to pole, 2k segments around the Y axis.
Mesh sphere(float r, std::int64_t k);
// The open lower hemisphere: k bands from the rim to the pole, 2k segments.
Mesh halfSphere(float r, std::int64_t k);

// De-indexing and flat normals.
MeshAttribute unrollAttribute(std::span<const std::int64_t> indices, const MeshAttribute& attribute);
Mesh unrollIndices(const Mesh& mesh);
Mesh addFlatNormals(const Mesh& mesh);

// Conversions between glm and the engine's vectors; `fromMat4` keeps m[i] as component i.
V3F fromVec3(const glm::vec3& v);
V4F fromVec4(const glm::vec4& v);
glm::vec3 toVec3(const V3F& v);
M44F fromMat4(const glm::mat4& m);

// Composite solids: plain triangle lists with "position" and "normal".
Mesh complexMesh(const std::vector<std::pair<glm::mat4, Mesh>>& pieces);
Mesh cylinder(float h, float r, std::int64_t n);
Mesh capsule(float r, float h, std::int64_t k);
Mesh box(const glm::vec3& halfExtents);
Mesh cube(float s);

} // namespace Geometry
