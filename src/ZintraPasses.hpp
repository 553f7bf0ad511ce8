#pragma once
// The shaders of the show's passes: the colour of every scene node and the glitch pass.
//
// Scene fragment shaders
// ----------------------
// Each drawable scene node is drawn by a pass of its own whose fragment function is one of four:
//
//   curveFragment         curves drawn as wireframes: the surface texture at (p.x, p.y), unlit
//   surfaceFragment       surfaces without a colour of their own: surface texture x light term
//   particleFragment      point lattices without a colour: the particle texture over the point
//                         sprite x light term
//   colorSurfaceFragment  nodes with a colour function: their colour and opacity, unlit when the
//                         node asks for a simple colour, else shaded by the diffuse term of light 1
//
// They take the tuple the scene vertex functions hand on: p (the mesh's "position", the shape's
// parameters), n (the normal the node's normal function gives, or zero), e (the point in eye
// space), for coloured nodes c (the colour), and a (the opacity); each returns one V4F colour with
// the rasterised depth, so the pass tests (and may write) depth. Nothing is discarded.
//
// Lighting: two point lights fixed in model space, carried into eye space by "MV" every frame:
// light 1 at (1, 1, 1) gives blue, light 2 at (-5, -1, 1) red. The diffuse terms are plain dot
// products of the normalised normal and the normalised direction to the light. They are NOT
// clamped at zero: a face turned away from a light loses colour in that light's channel, down to
// negative values, and the written-out term is (d2, 0, d1, d1 + d2), so a lit surface has no green
// whatever its texture. A surface's own opacity replaces the fourth channel of the lit colour.
// The normal is normalised without a guard: the zero normal of a node without a normal function
// gives what the shading language makes of normalising zero.
//
// Samplers read texture slots ("myTextureSampler", "ParticleTexture") as 2D float RGBA textures
// with a linear, edge-clamped sampler description; the textures bound there keep the filtering
// and wrapping they were uploaded with.
//
// Glitch pass
// -----------
// `glitchFragment(scene, uv)` reads the finished scene image (uv is the quad position in
// [-1, 1]^2, mapped here to p = uv * 0.5 + 0.5) and, while the Bool uniform "on" holds, compares
// the green channel g of the noise texture "DistorsionTex" at p with the band ["down", "up"],
// both comparisons strict:
//
//   down < g < up    band colour (0.1, 0.5, 1, 1) + picture * 0.3 (not clamped: blue and alpha
//                    exceed 1 over a bright, opaque picture)
//   g >= up, g > down  the picture at p + (k * g * m, 0) with alpha 1: a horizontal tear by the
//                    shift phase k = fract(time * 10 * 0.1) times the amplitude
//                    m = 0.1 + 0.32 sin(time * 6)
//   g <= down        the picture at p
//
// and passes the picture at p through, alpha included, while "on" is false.

#include "Utility.hpp"

#include "Vexlin/Language.hpp"

#include <cstdint>
#include <tuple>

namespace Zintra {

using Utility::Exp;
using Utility::F;
using Utility::V2F;
using Utility::V3F;
using Utility::V4F;

using Utility::Sampler2D;

// What a scene fragment function returns: one V4F colour and the rasterised depth.
using SceneFragmentOut = Vexlin::Language::FragmentOutput<
    Vexlin::Language::ZList<Vexlin::Language::Depth, Vexlin::Language::Color<V4F>>>;
// The fragment inputs of the lit passes: p, n, e, a; of the coloured ones: p, n, e, c, a.
using SurfaceInput = Exp<F, std::tuple<V3F, V3F, V4F, float>>;
using ColorSurfaceInput = Exp<F, std::tuple<V3F, V3F, V4F, V3F, float>>;

// The first three components of "MV" x (c, 1): a model-space light position in eye space.
Exp<F, V3F> eyeLight(const Exp<F, V3F>& c);
// The colour of the two lights at eye-space point e with normal n: (d2, 0, d1, d1 + d2).
Exp<F, V4F> lightTerm(const Exp<F, V3F>& n, const Exp<F, V4F>& e);

SceneFragmentOut curveFragment(const Exp<F, V3F>& p);
SceneFragmentOut surfaceFragment(const SurfaceInput& input);
SceneFragmentOut particleFragment(const SurfaceInput& input);
// `simpleColor` (the node's flag, fixed when the pass is described) picks one of two expressions.
SceneFragmentOut colorSurfaceFragment(bool simpleColor, const ColorSurfaceInput& input);

// The glitch pass's fragment function over the scene image's sampler.
Utility::ScreenFragmentOut glitchFragment(const Exp<F, Sampler2D>& scene, const Exp<F, V2F>& uv);

} // namespace Zintra
