#pragma once
// Scanlines: a colour modulation of horizontal lines for a full-screen pass (Utility.hpp).
//
// The colour is multiplied, channel by channel (alpha included), by mix(low, high, t) with
// t = sin(2 pi y frequency) / 2 + 0.5, y the second component of the texture coordinate: the
// default gives 100 dark and bright line pairs over y from 0 to 1. The settings are fragment
// expressions, so a caller may drive them from uniforms.
//
// `fScanlines` modulates a colour the caller has; `fxScanlines` samples an image itself, through a
// 512 x 512 float RGBA texture (linear, edge-clamped) whatever the size of the target. The caller
// wraps the result in `FragmentOut` and hands it to a full-screen pass.

#include "Utility.hpp"

namespace Scanlines {

using Utility::Exp;
using Utility::F;

struct Scanlines {
    Exp<F, float> scanlinesFrequency;
    Exp<F, Utility::V4F> scanlinesHigh;
    Exp<F, Utility::V4F> scanlinesLow;
};

// Frequency 100, high (1, 1, 1, 1), low (0, 0, 0, 0).
Scanlines scanlines();

Exp<F, Utility::V4F> fScanlines(const Scanlines& settings, const Exp<F, Utility::V2F>& uv,
                                const Exp<F, Utility::V4F>& c);
Exp<F, Utility::V4F> fxScanlines(const Scanlines& settings, const Utility::ScreenImage& image,
                                 const Exp<F, Utility::V2F>& uv);

} // namespace Scanlines
