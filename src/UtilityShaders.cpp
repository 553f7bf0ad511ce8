// The shader-building helpers and the full-screen pass of module Utility (Utility.hpp).

#include "Utility.hpp"

namespace Utility {

using namespace Vexlin::Language;
using Vexlin::Core::V2;
using Vexlin::Core::V4;

Exp<V, float> floatV(float x)
{
    return Const<V>(x);
}

Exp<F, float> floatF(float x)
{
    return Const<F>(x);
}

Exp<F, std::int32_t> intF(std::int32_t x)
{
    return Const<F>(x);
}

Exp<F, V2F> v2FF(const V2F& v)
{
    return Const<F>(v);
}

Exp<F, V3F> v3FF(const V3F& v)
{
    return Const<F>(v);
}

Exp<F, V4F> v4FF(const V4F& v)
{
    return Const<F>(v);
}

const ScreenFrameBuffer& screenTarget()
{
    // Built on the first call and then shared, so each screen pass accumulates onto the same
    // opaque black start.
    static const ScreenFrameBuffer target = FrameBuffer(hlist(ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 1.0f})));
    return target;
}

const ScreenContext& screenContext()
{
    // With no blending and all four mask components on, the fragment's value replaces what the
    // target holds, alpha included.
    static const ScreenContext context{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<V4<bool>>))};
    return context;
}

VertexOut<std::tuple<>, V2F> screenVertex(const Exp<V, V2F>& p)
{
    const auto [x, y] = unpack_(p);
    const Exp<V, float> one = Const<V>(1.0f);
    const Exp<V, float> half = Const<V>(0.5f);
    // Depth and w are both 1, so the division by w leaves x and y alone and puts the quad at the
    // far end of the depth range.
    const Exp<V, V4F> position = pack_(V4<Exp<V, float>>{x, y, one, one});
    // Half the position plus 0.5 turns -1..1 into 0..1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
    return VertexOut(position, one, ZT{}, hlist(NoPerspective((p * half) + half)));
}

const ScreenStream& screenStream()
{
    // The mesh name must stay equal to the one initUtility passes to addMesh.
    static const ScreenStream stream =
        Rasterize(triangleCtx, Transform(screenVertex, Fetch("ScreenQuad", Triangles, IV2F{"position"})));
    return stream;
}

ScreenFrameBuffer renderScreen_(const ScreenFragment& frag)
{
    return Accumulate(screenContext(), PassAll, frag, screenStream(), screenTarget());
}

ScreenImage renderScreen(const ScreenFragment& frag)
{
    return PrjFrameBuffer("", tix0, renderScreen_(frag));
}

Exp<F, Sampler2D> imageSampler(std::uint32_t size, const ScreenImage& image)
{
    namespace Core = Vexlin::Core;
    return HOAS::Sampler(
        Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
        Texture<F>(Texture2D{Float{RGBA{}}, n1}, V2<std::uint32_t>{size, size}, NoMip, hlist(image)));
}

} // namespace Utility
