// Vignette (Vignette.hpp).

#include "Vignette.hpp"

namespace Vignette {

using namespace Vexlin::Language;
using Utility::V2F;
using Utility::V4F;
namespace Core = Vexlin::Core;

Vignette vignette()
{
    return Vignette{Const<F>(1.0f), Const<F>(0.5f)};
}

Exp<F, V4F> fVignette(const Vignette& settings, const Exp<F, V2F>& uv, const Exp<F, V4F>& c)
{
    const Exp<F, V2F> centre = pack_(Core::V2<Exp<F, float>>{Const<F>(0.5f), Const<F>(0.5f)});
    const Exp<F, float> d = distance_(uv, centre);
    // GLSL defines smoothstep only for a first edge below the second: the step rises from the inner
    // to the outer radius and is turned round.
    return c * (Const<F>(1.0f) - smoothstep_(settings.vignetteInnerRadius, settings.vignetteOuterRadius, d));
}

Exp<F, V4F> fxVignette(const Vignette& settings, const Utility::ScreenImage& image, const Exp<F, V2F>& uv)
{
    const auto sampler = Utility::imageSampler(1024, image);
    return fVignette(settings, uv, texture_(sampler, uv));
}

} // namespace Vignette
