#pragma once
// The show's host-side matrices: the perspective projection, the view matrix looking from an eye at a
// target, a rotation from three angles, the two constant matrices of the frame loop, and the
// conversion of the vector algebra's values into the engine's constants.
//
// Matrices are written for row vectors: a point p = (x, y, z, 1) is transformed as p · M, so a
// translation sits in the fourth row. A matrix is a `glm::mat4` whose vector k (`m[k]`) is row k:
// glm reads its vectors as columns, so glm's own product `m * p` is exactly the show's p · M, and
// `mat4ToM44F` hands the rows to the engine in order, without transposing (a shader that reads the
// M44F as a column-major mat4 computes M · p with the same meaning).
//
// Everything is single precision and evaluated in the order of the definitions below; where glm's
// own functions group the operations the same way (dot and cross products) they are used, and the
// normalisation is written out as the vector times the reciprocal of its length.
//
// Degenerate input is not caught: an eye equal to the target, or an up vector along the viewing
// direction, gives a zero length whose reciprocal is infinite, and the matrix holds non-numbers.

#include "Vexlin/Core/Type.hpp"

#include <glm/glm.hpp>

namespace Utility {

// (x, y, z, w) as the engine's V4F, components in order.
Vexlin::Core::V4<float> vec4ToV4F(const glm::vec4& v);

// The four rows as the engine's M44F, rows in order, each row's components in order.
Vexlin::Core::V4<Vexlin::Core::V4<float>> mat4ToM44F(const glm::mat4& m);

// The OpenGL perspective projection in row-vector form: near n, far f, the full vertical field of
// view in radians and width over height. With t = tan(fovy / 2), top = n·t, right = aspect·top:
//   rows (2n / (right − left), 0, 0, 0), (0, 2n / (top − bottom), 0, 0),
//        (0, 0, −(f + n) / (f − n), −1), (0, 0, −(2f·n) / (f − n), 0),
// with 2n formed as n + n and 2f·n as (f + f)·n. Clip w is −z of the eye-space point; depth −n maps
// to −1 and −f to +1.
glm::mat4 perspective(float nearPlane, float farPlane, float fovy, float aspect);

// The view matrix of a camera at `eye` looking at `target`: z = (eye − target) normalised,
// x = (up × z) normalised, y = z × x; rows (x.x, y.x, z.x, 0), (x.y, y.y, z.y, 0), (x.z, y.z, z.z, 0),
// (−x·eye, −y·eye, −z·eye, 1). The camera looks along −z, x to the right and y up on the screen.
glm::mat4 lookat(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);

// The rotation (Ry(a) · Rx(b)) · Rz(c) for the angles (a, b, c) in radians, the first factor applied
// first: a turns about the y axis, b about the x axis and c about the z axis.
glm::mat4 rotationEuler(const glm::vec3& angles);

// The projection of every frame: near 0.1, far 100, 45° vertical field of view, aspect 16 / 9.
// Computed on first use.
const glm::mat4& perspectiveMatrix();

// The view matrix of the first frames: from (4, 3, 3) at the origin, y up. Computed on first use.
const glm::mat4& initialCamera();

} // namespace Utility
