// Scanlines (Scanlines.hpp).

#include "Scanlines.hpp"

namespace Scanlines {

using namespace Vexlin::Language;
using Utility::V2F;
using Utility::V4F;

// Builds shader expressions that scale a colour, given or sampled at the same uv, by a
// sine-weighted blend of two settings.
Scanlines scanlines()
{
    return Scanlines{Const<F>(100.0f), Const<F>(V4F{1.0f, 1.0f, 1.0f, 1.0f}),
                     Const<F>(V4F{0.0f, 0.0f, 0.0f, 0.0f})};
}

Exp<F, V4F> fScanlines(const Scanlines& settings, const Exp<F, V2F>& uv, const Exp<F, V4F>& c)
{
    const Exp<F, float> y = unpack_(uv).y;
    // Maps the sine from [-1, 1] to [0, 1], keeping the mix between low and high: at frequency
    // 100, y = 0.0025 gives t = 1, y = 0.0075 gives 0.
    const Exp<F, float> t =
        (sin_((y * Const<F>(6.2831855f)) * settings.scanlinesFrequency) / Const<F>(2.0f)) + Const<F>(0.5f);
    return c * mix_(settings.scanlinesLow, settings.scanlinesHigh, t);
}

Exp<F, V4F> fxScanlines(const Scanlines& settings, const Utility::ScreenImage& image, const Exp<F, V2F>& uv)
{
    const auto sampler = Utility::imageSampler(512, image);
    return fScanlines(settings, uv, texture_(sampler, uv));
}

} // namespace Scanlines
