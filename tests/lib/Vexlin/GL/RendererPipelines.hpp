#pragma once
// Small pipelines in the pipeline language for the renderer tests: a clear-only frame buffer,
// drawing passes over the unit square read from a slot, render textures read back by later passes.

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Language.hpp"

#include <cstdint>
#include <string>
#include <tuple>

namespace RendererPipelines {

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
using V2F = Core::V2<float>;
using V4F = Core::V4<float>;
using V4B = Core::V4<bool>;

inline auto colourBuffer(const V4F& clear)
{
    return FrameBuffer(hlist(ColorImage(n1, clear)));
}

inline auto colourContext()
{
    return AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<V4B>))};
}

// The unit square's corners (slot attribute "position", V2F) as clip positions; the fragment
// function gets the texture coordinate.
inline VertexOut<std::tuple<>, V2F> quadVertex(const Exp<V, V2F>& p)
{
    const Exp<V, float> one = Const<V>(1.0f);
    const Exp<V, float> half = Const<V>(0.5f);
    const auto [x, y] = unpack_(p);
    return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, one, one}), one, ZT{},
                     hlist(NoPerspective((p * half) + half)));
}

// A drawing pass of `fragment` (a function of the texture coordinate) over the objects of slot
// `slot`, on top of the frame buffer `under`.
template <class Fragment, class Under>
auto drawOver(const std::string& slot, const Fragment& fragment, const Under& under)
{
    auto stream = Rasterize(triangleCtx, Transform(quadVertex, Fetch(slot, Triangles, IV2F{"position"})));
    return Accumulate(colourContext(), PassAll, fragment, stream, under);
}

// A constant colour.
inline auto paint(const V4F& colour)
{
    return [colour](const Exp<F, V2F>&) { return FragmentOut(hlist(Const<F>(colour))); };
}

// The last colour image of `frameBuffer` as a 16 x 16 float texture, sampled with `filter`.
template <class FB> auto renderTexture(const FB& frameBuffer, Core::Filter filter = Core::Filter::LinearFilter)
{
    return HOAS::Sampler(filter, Core::EdgeMode::ClampToEdge,
                         Texture<F>(Texture2D{Float{RGBA{}}, n1}, Core::V2<std::uint32_t>{16, 16}, NoMip,
                                    hlist(PrjFrameBuffer("", tix0, frameBuffer))));
}

// A texture the application supplies under `name`.
inline auto slotTexture(const std::string& name)
{
    return HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                         TextureSlot<F>(name, Texture2D{Float{RGBA{}}, n1}));
}

// The graph of a description, as the renderer entry converts it (reachability not added).
struct Converted {
    Core::DAG dag = Core::emptyDAG();
    std::int64_t root = 0;

    explicit Converted(const GPOutput& output)
        : root(Vexlin::Convert::ToDeBruijn::convertGPOutput(output).unN(dag))
    {
    }
};

} // namespace RendererPipelines
