// The scene fragment shaders and the glitch pass (ZintraPasses.hpp).

#include "ZintraPasses.hpp"

#include "Utility.hpp"

namespace Zintra {

using namespace Vexlin::Language;
using Utility::drop3;
using Utility::drop4;
using Utility::floatF;
using Utility::snoc;
using Utility::v3FF;
using Utility::v4FF;
using Vexlin::Core::V2;
using Vexlin::Core::V4;
namespace Core = Vexlin::Core;

namespace {

// A 2D float RGBA texture slot read through a linear, edge-clamped sampler.
Exp<F, Sampler2D> slotSampler(const char* name)
{
    return HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                         TextureSlot<F>(name, Texture2D{Float{RGBA{}}, n1}));
}

Exp<F, Core::V4<Core::V4<float>>> modelView()
{
    return Uni<F>(IM44F{"MV"});
}

// The cosine between the normal n and the direction from eye-space point e to light L.
Exp<F, float> diffuse(const Exp<F, V3F>& n, const Exp<F, V4F>& e, const Exp<F, V3F>& light)
{
    return dot_(normalize_(n), normalize_(light - drop4(e)));
}

Exp<F, V3F> light1()
{
    return eyeLight(v3FF({1.0f, 1.0f, 1.0f}));
}

Exp<F, V3F> light2()
{
    return eyeLight(v3FF({-5.0f, -1.0f, 1.0f}));
}

// The colour's first three channels with the opacity a as the fourth.
Exp<F, V4F> withAlpha(const Exp<F, V4F>& colour, const Exp<F, float>& a)
{
    const auto k = unpack_(colour);
    return pack_(V4<Exp<F, float>>{k.x, k.y, k.z, a});
}

SceneFragmentOut litTexture(const Exp<F, V4F>& texel, const SurfaceInput& input)
{
    const auto [p, n, e, a] = untup4(input);
    (void)p;
    return FragmentOutRastDepth(hlist(withAlpha(texel * lightTerm(n, e), a)));
}

} // namespace

Exp<F, V3F> eyeLight(const Exp<F, V3F>& c)
{
    return drop4(mulMV_(modelView(), snoc(c, 1.0f)));
}

Exp<F, V4F> lightTerm(const Exp<F, V3F>& n, const Exp<F, V4F>& e)
{
    const Exp<F, float> d1 = diffuse(n, e, light1());
    const Exp<F, float> d2 = diffuse(n, e, light2());
    return (v4FF({0.0f, 0.0f, 1.0f, 1.0f}) * d1) + (v4FF({1.0f, 0.0f, 0.0f, 1.0f}) * d2);
}

SceneFragmentOut curveFragment(const Exp<F, V3F>& p)
{
    return FragmentOutRastDepth(hlist(texture_(slotSampler("myTextureSampler"), drop3(p))));
}

SceneFragmentOut surfaceFragment(const SurfaceInput& input)
{
    const auto p = std::get<0>(untup4(input));
    return litTexture(texture_(slotSampler("myTextureSampler"), drop3(p)), input);
}

SceneFragmentOut particleFragment(const SurfaceInput& input)
{
    return litTexture(texture_(slotSampler("ParticleTexture"), pointCoord_<F>()), input);
}

SceneFragmentOut colorSurfaceFragment(bool simpleColor, const ColorSurfaceInput& input)
{
    const auto [p, n, e, c, a] = untup5(input);
    (void)p;
    const auto rgb = unpack_(c);
    const Exp<F, V4F> base = pack_(V4<Exp<F, float>>{rgb.x, rgb.y, rgb.z, a});
    if (simpleColor) {
        return FragmentOutRastDepth(hlist(base));
    }
    return FragmentOutRastDepth(hlist(base * diffuse(n, e, light1())));
}

Utility::ScreenFragmentOut glitchFragment(const Exp<F, Sampler2D>& scene, const Exp<F, V2F>& uv)
{
    const Exp<F, float> time = Uni<F>(IFloat{"time"});
    const Exp<F, float> down = Uni<F>(IFloat{"down"});
    const Exp<F, float> up = Uni<F>(IFloat{"up"});
    const Exp<F, bool> on = Uni<F>(IBool{"on"});

    const Exp<F, V2F> p = (uv * floatF(0.5f)) + floatF(0.5f);
    const Exp<F, V4F> base = texture_(scene, p);
    const Exp<F, float> g = unpack_(texture_(slotSampler("DistorsionTex"), p)).y;

    const Exp<F, float> m = floatF(0.1f) + (floatF(0.32f) * sin_(time * floatF(6.0f)));
    const Exp<F, float> k = fract_((time * floatF(10.0f)) * floatF(0.1f));
    const Exp<F, V2F> d =
        pack_(V2<Exp<F, float>>{k, floatF(0.0f)}) * (pack_(V2<Exp<F, float>>{g, g * g}) * m);
    const auto s = unpack_(texture_(scene, p + d));
    const Exp<F, V4F> shifted = pack_(V4<Exp<F, float>>{s.x, s.y, s.z, floatF(1.0f)});
    const Exp<F, V4F> band =
        pack_(V4<Exp<F, float>>{floatF(0.1f), floatF(0.5f), floatF(1.0f), floatF(1.0f)}) +
        (base * floatF(0.3f));

    const Exp<F, bool> above = down < g;
    const Exp<F, bool> inBand = and_(down < g, g < up);
    return FragmentOut(hlist(Cond(on, Cond(inBand, band, Cond(above, shifted, base)), base)));
}

} // namespace Zintra
