#pragma once
// The camera and the per-frame uniforms of the main renderer.
//
// Once per frame the frame loop hands over the elapsed time t (double seconds) and the current
// camera; `writeFrameUniforms` turns them into seven uniform writes, in this order: "MVP", "MV",
// "P", "time", "on", "down", "up". The setters are looked up once, before the first frame
// (`lookupFrameSetters`) with the engine's accessors by name: each of "on" (Bool), "down", "up",
// "time" (Float), "MVP", "MV" and "P" (M44F) is its table entry when that has the right type and a
// setter doing nothing otherwise (the show's pipeline has no "P", so six writes a frame reach it).
//
// Matrices
// --------
// Every matrix is the engine's M44F: four 4-vectors M0 .. M3, uploaded in order without
// transposition, so Mi is column i of the GLSL mat4. "A followed by B" (`followedBy`) is C with
// Ci[j] = ((Ai[0]·B0[j] + Ai[1]·B1[j]) + Ai[2]·B2[j]) + Ai[3]·B3[j], every step in single
// precision, in that order; as GLSL matrices C = B · A (A acts first). The camera matrices of the
// scene (`CamMat`, `initialCamera`, `perspectiveMatrix`) are glm matrices whose vector k is row k
// of the row-vector convention, and they become M44F vector for vector.
//
// The frame
// ---------
// t1 is t rounded once to single precision.
//   - View V: for a camera curve c, the curve point p and Frenet frame (F0, F1, F2) at s = t1 · 0.05
//     give V0 = (F0.x, F1.x, -F2.x, 0), V1 and V2 likewise for y and z, V3 = (-(p·F0), -(p·F1),
//     p·F2, 1): the eye rides on the curve looking along its tangent. A fixed matrix is V itself.
//   - Model rotation R about the y axis by θ = (t1 · 1.5707964) · 0.3 (27° a second): R0 = (cos θ,
//     0, -sin θ, 0), R1 = (0, 1, 0, 0), R2 = (sin θ, 0, cos θ, 0), R3 = (0, 0, 0, 1). Only fixed
//     cameras turn the scene: MV = R followed by m; a curve camera's MV is V.
//   - P = `perspectiveMatrix`; MVP = MV followed by P (in GLSL terms P · MV).
//   - "time" = t1; "on" = ⌊t⌋ mod 5 = 0, ⌊t⌋ taken exactly from the double and the remainder the
//     non-negative one (true on [0, 1), [5, 6), ..., false on (-1, 0)); "down" = sin(h) · 0.5 + 0.5
//     with h = 0.5 · t rounded to single precision; "up" = "down" + 0.01.
// A camera curve that asks for the time stops with "Can't get the time in Float land" (the plain
// numbers have no time).

#include "BrelvanVX.hpp"
#include "ZintraUniforms.hpp"

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"

#include <optional>

namespace Zintra {

using M44F = Vexlin::Core::V4<Vexlin::Core::V4<float>>;

// A followed by B: in GLSL terms B · A.
M44F followedBy(const M44F& a, const M44F& b);

// The view matrix of a camera at time t.
M44F cameraViewMatrix(const BrelvanVX::Camera& camera, double t);

// The rotation of the scene in front of a fixed camera at time t.
M44F modelRotation(double t);

// What one frame writes.
struct FrameValues {
    M44F mvp;
    M44F mv;
    M44F p;
    float time;
    bool on;
    float down;
    float up;
};

FrameValues frameValues(const BrelvanVX::Camera& camera, double t);

// The setters of the per-frame uniforms, found once.
struct FrameSetters {
    SetterFunction<Vexlin::Core::InputType::Bool> on;
    SetterFunction<Vexlin::Core::InputType::Float> down;
    SetterFunction<Vexlin::Core::InputType::Float> up;
    SetterFunction<Vexlin::Core::InputType::M44F> mvp;
    SetterFunction<Vexlin::Core::InputType::M44F> mv;
    SetterFunction<Vexlin::Core::InputType::Float> time;
    SetterFunction<Vexlin::Core::InputType::M44F> p; // the pipeline normally has none
};

// The setters of the main renderer's global setter table.
FrameSetters lookupFrameSetters(const SetterTable& table);

// Computes the frame's values and writes them: "MVP", "MV", "P" (when an M44F), "time", "on",
// "down", "up".
void writeFrameUniforms(const FrameSetters& setters, double t, const BrelvanVX::Camera& camera);

} // namespace Zintra
