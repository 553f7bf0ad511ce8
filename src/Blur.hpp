#pragma once
// Blur: a separable Gaussian blur as two full-screen passes (Utility.hpp), horizontal then
// vertical.
//
// The taps are computed on the host, once per blur, in single precision: n = `blurAmount` gives
// n + 1 taps at the texel offsets i - n/2 (i = 0 .. n), weighted by a Gaussian of standard
// deviation 0.35 * n/2 whose distances are first shrunk by 1 - `blurStrength` (0: the plain
// Gaussian; 1: every tap the same weight). The weights are the Gaussian's density, not normalised
// to a sum of 1: the default eleven taps sum to about 1.236, so each default pass brightens a
// uniform image by about 24 %. `blurScale` (a fragment expression, so it may be a uniform)
// multiplies every weighted tap.
//
// Each pass reads its input image as a square float RGBA texture of `blurTextureSize` texels
// (linear, edge-clamped), one texel step being 1 / `blurTextureSize`, and sums its taps
// right-nested in tap order: t0 + (t1 + (... + tn)).
//
// A negative `blurAmount` gives no taps, and a sum of no taps has no form: converting a pipeline
// that holds such a blur stops with "Blur:(34,9)-(35,93): Non-exhaustive patterns in function
// sample". An amount of 0 is no blur: one tap of weight 1 at offset 0 (the formula would divide
// zero by zero there and fill the picture with not-a-number).

#include "Utility.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Blur {

using Utility::Exp;
using Utility::F;

struct Blur {
    std::int32_t blurTextureSize;
    std::int32_t blurAmount;
    Exp<F, float> blurScale;
    float blurStrength;
};

// The default blur: 128 texels, amount 10, scale 1.0, strength 0.2.
Blur blur();

// (offset in texels, weight) of every tap, in tap order; none when `amount` is negative, the one
// tap (0, 1) when it is 0.
std::vector<std::pair<float, float>> blurTaps(std::int32_t amount, float strength);

// The image of the second (vertical) pass over the first (horizontal) pass over `image`.
Utility::ScreenImage fxBlur(const Blur& settings, const Utility::ScreenImage& image);

} // namespace Blur
