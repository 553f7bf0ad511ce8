// The bake renderer's pipeline and the atlas decoder of the text shaders (see
// CompositeDistanceField.hpp, "The bake on the GPU").

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <optional>
#include <string>

namespace Vexlin::Font {

namespace {

using namespace Language;
using V2U = Core::V2<std::uint32_t>;
using V4B = Core::V4<bool>;
using Core::BlendEquation;
using Core::BlendingFactor;

// Every pass: both faces, filled, no offset, the last vertex provoking.
TriangleCtx bakeRaster()
{
    TriangleCtx ctx{};
    ctx.ctxCullMode.alt = Core::CullNone{};
    ctx.ctxPolygonMode.alt = Core::PolygonFill{};
    ctx.ctxPolygonOffset.alt = Core::NoOffset{};
    ctx.ctxProvokingVertex = Core::ProvokingVertex::LastVertex;
    return ctx;
}

// One equation for colour and alpha, the factors one and one (a maximum ignores them).
BlendMode<V4F> blendOnes(BlendEquation equation)
{
    return Blend<V4F>(
        {equation, equation},
        {{BlendingFactor::One, BlendingFactor::One}, {BlendingFactor::One, BlendingFactor::One}},
        V4F{0.0f, 0.0f, 0.0f, 0.0f});
}

// One colour operation on the four channels, no viewport of its own.
auto colourContext(const BlendMode<V4F>& mode)
{
    return AccumulationContext{std::nullopt, hlist(ColorOp(mode, one_<V4B>))};
}

// (M (x, y, 1), 1) for the matrix uniform `name`.
Exp<V, V4F> placed(const std::string& name, const Exp<V, V2F>& position)
{
    return v3v4(mulMV_(Uni<V>(IM33F{name}), v2v3(position)));
}

Exp<F, V4F> constantF(float value)
{
    const Exp<F, float> c = floatF(value);
    return pack_(Core::V4<Exp<F, float>>{c, c, c, c});
}

// A square float RGBA texture of `size` texels rendered from the last image of `frameBuffer`.
template <class FB> auto renderedTexture(std::uint32_t size, const FB& frameBuffer)
{
    return Texture<F>(Texture2D{Float{RGBA{}}, n1}, V2U{size, size}, NoMip,
                      hlist(PrjFrameBuffer("", tix0, frameBuffer)));
}

} // namespace

std::uint32_t scratchSize(const FontAtlasOptions& options)
{
    // The letter scale taken to 32 bits, the product modulo 2^32.
    return static_cast<std::uint32_t>(options.atlasLetterScale) * 3u;
}

GPOutput pipeline(const FontAtlasOptions& options)
{
    const std::uint32_t s = scratchSize(options);
    const float c = 1.0f / static_cast<float>(s);
    const float h = 0.5f / static_cast<float>(s);
    const auto atlasSide = static_cast<std::uint32_t>(options.atlasSize);
    const Exp<F, V2F> dx = pack_(Core::V2<Exp<F, float>>{floatF(c), floatF(0.0f)});
    const Exp<F, V2F> dy = pack_(Core::V2<Exp<F, float>>{floatF(0.0f), floatF(c)});
    const std::string bakeMatrix(bakeMatrixUniform);
    const std::string blitMatrix(blitMatrixUniform);
    const IV2F position{std::string(positionAttribute)};
    const IV4F distance{std::string(distanceAttribute)};

    // Fill: every triangle toggles the texels it covers between 0 and 1 (1 - destination).
    auto fillVertex = [&](const Exp<V, V2F>& p) {
        return VertexOut(placed(bakeMatrix, p), floatV(1.0f), ZT{}, ZT{});
    };
    auto fillFragment = [](const Exp<F, std::tuple<>>&) { return FragmentOut(hlist(constantF(1.0f))); };
    auto filled = Accumulate(
        colourContext(blendOnes(BlendEquation::FuncSubtract)), PassAll, fillFragment,
        Rasterize(bakeRaster(),
                  Transform(fillVertex, Fetch(Core::ByteString(fillStreamSlot), Triangles, position))),
        FrameBuffer(hlist(ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 0.0f}))));

    // Outline: the band's distance split into two ramped channels and their gates, max-blended.
    auto outlineVertex = [&](const Exp<V, std::tuple<V2F, V4F>>& vertex) {
        const auto [p, d] = untup2(vertex);
        return VertexOut(placed(bakeMatrix, p), floatV(1.0f), ZT{}, hlist(Smooth(d)));
    };
    auto outlineFragment = [](const Exp<F, V4F>& d) {
        const auto [x, y, z, w] = unpack_(d);
        const Exp<F, float> zero = floatF(0.0f);
        const Exp<F, float> one = floatF(1.0f);
        const Exp<F, float> ten = floatF(10.0f);
        return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{x * clamp_(ten * y, zero, one),
                                                               x * clamp_(ten - ten * y, zero, one),
                                                               clamp_(z, zero, one), clamp_(w, zero, one)})));
    };
    auto outlineStream =
        Fetch(Core::ByteString(outlineStreamSlot), Triangles, std::make_tuple(position, distance));
    auto outlined = Accumulate(colourContext(blendOnes(BlendEquation::Max)), PassAll, outlineFragment,
                               Rasterize(bakeRaster(), Transform(outlineVertex, outlineStream)), filled);

    // Clear: the unit square over the whole atlas, zeros written as they are.
    auto clearVertex = [](const Exp<V, V2F>& p) {
        return VertexOut(v3v4(v2v3(p) * floatV(2.0f) - floatV(1.0f)), floatV(1.0f), ZT{}, ZT{});
    };
    auto clearFragment = [](const Exp<F, std::tuple<>>&) { return FragmentOut(hlist(constantF(0.0f))); };
    auto cleared = Accumulate(
        colourContext(NoBlending<V4F>()), PassAll, clearFragment,
        Rasterize(bakeRaster(),
                  Transform(clearVertex, Fetch(Core::ByteString(clearStreamSlot), Triangles, position))),
        FrameBuffer(hlist(UnclearedImage<V4F>(n1))));

    // Blit: the unit square on the glyph's cell reads the scratch texture around each texel.
    auto scratch =
        HOAS::Sampler(Core::Filter::PointFilter, Core::EdgeMode::Repeat, renderedTexture(s, outlined));
    auto blitVertex = [&](const Exp<V, V2F>& p) {
        return VertexOut(placed(blitMatrix, p), floatV(1.0f), ZT{}, hlist(Smooth(p + floatV(h))));
    };
    auto blitTexel = [&](const Exp<F, V2F>& uv, const auto& smp) {
        const Exp<F, V4F> t0 = texture_(smp, uv);
        const Exp<F, V4F> tR = texture_(smp, uv + dx);
        const Exp<F, V4F> tL = texture_(smp, uv - dx);
        const Exp<F, V4F> tU = texture_(smp, uv + dy);
        const Exp<F, V4F> tD = texture_(smp, uv - dy);
        const auto [r0, g0, b0, a0] = unpack_(t0);
        const Exp<F, float> zero = floatF(0.0f);
        const Exp<F, float> one = floatF(1.0f);
        const Exp<F, float> p = clamp_(g0 + a0 - one, zero, one);
        const Exp<F, float> q = clamp_(r0 + b0 - one, zero, one);
        const Exp<F, V4F> n = max_(max_(tD, tU), max_(tL, tR));
        const Exp<F, V4F> a = n * pack_(Core::V4<Exp<F, float>>{p, q, p, q});
        const Exp<F, V4F> ones = constantF(1.0f);
        auto inside = [&](const Exp<F, V4F>& t) { return step_(floatF(3.5f), dot_(t, ones)); };
        const Exp<F, float> b = max_(zero, floatF(0.5f) - dot_(q, p)) *
                                max_(max_(inside(tD), inside(tU)), max_(inside(tL), inside(tR)));
        return max_(t0, max_(a, b));
    };
    auto blitFragment = [&](const Exp<F, V2F>& uv) {
        // One sampler, shared by the five reads.
        return FragmentOut(hlist(Let(scratch, [&](const auto& smp) { return blitTexel(uv, smp); })));
    };
    auto blitted = Accumulate(
        colourContext(blendOnes(BlendEquation::Max)), PassAll, blitFragment,
        Rasterize(bakeRaster(),
                  Transform(blitVertex, Fetch(Core::ByteString(blitStreamSlot), Triangles, position))),
        cleared);

    return SamplerOut(Core::ByteString(atlasOutput),
                      HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                                    renderedTexture(atlasSide, blitted)));
}

Exp<F, float> sampleDistance(const Core::ByteString& slot, const Exp<F, V2F>& uv)
{
    auto atlas = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                               TextureSlot<F>(slot, Texture2D{Float{RGBA{}}, n1}));
    const auto [r, g, b, a] = unpack_(texture_(atlas, uv));
    const Exp<F, float> half = floatF(0.5f);
    return max_(max_(r * step_(half, b), g * step_(half, a)), min_(r, g));
}

} // namespace Vexlin::Font
