#pragma once
// Vignette: a colour fade towards black away from the centre, for a full-screen pass
// (Utility.hpp).
//
// With d the distance of the texture coordinate from (0.5, 0.5), the colour (alpha included) is
// multiplied by 1 - smoothstep(inner, outer, d): 1 within the inner radius, 0 at and beyond the
// outer one, falling smoothly in between (x = clamp((d - outer) / (inner - outer), 0, 1), x^2
// (3 - 2x)). That is the value of smoothstep(outer, inner, d) read by the formula, written with the
// edges in the order GLSL defines smoothstep for (first below second), so no driver is left to
// guess. The default (outer 1.0, inner 0.5) leaves the corners of the texture square (d = 0.7071)
// about 0.63 of their colour and halves it at d = 0.75. The radii are fragment expressions, so a
// caller may drive them from uniforms.
//
// `fVignette` modulates a colour the caller has; `fxVignette` samples an image itself, through a
// 1024 x 1024 float RGBA texture (linear, edge-clamped) whatever the size of the target.

#include "Utility.hpp"

namespace Vignette {

using Utility::Exp;
using Utility::F;

struct Vignette {
    Exp<F, float> vignetteOuterRadius;
    Exp<F, float> vignetteInnerRadius;
};

// Outer radius 1.0, inner radius 0.5.
Vignette vignette();

Exp<F, Utility::V4F> fVignette(const Vignette& settings, const Exp<F, Utility::V2F>& uv,
                               const Exp<F, Utility::V4F>& c);
Exp<F, Utility::V4F> fxVignette(const Vignette& settings, const Utility::ScreenImage& image,
                                const Exp<F, Utility::V2F>& uv);

} // namespace Vignette
