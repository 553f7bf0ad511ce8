#pragma once
// Pipeline graphs for the pass tests, built node by node with the graph's direct operations: clear
// passes, drawing steps over them, images, render textures and their samplers. The shader
// functions of a drawing step only have to reach the samplers it reads; nothing here is turned
// into GLSL.

#include "Vexlin/Core/DeBruijn.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PassGraph {

using namespace Vexlin::Core;

struct Graph {
    DAG dag = emptyDAG();

    std::int64_t clear(std::vector<Image> images) { return frameBuffer(dag, std::move(images)); }

    // A drawing step over `previous` reading slot `slot`, whose fragment function uses `samplers`,
    // with the fragment operations `ops` and an optional viewport node.
    std::int64_t draw(std::int64_t previous, const std::string& slot, const Ids& samplers = {},
                      FragmentOperations ops = {}, std::optional<std::int64_t> viewport = std::nullopt)
    {
        const Ty v4f = Single{InputType::V4F};
        const std::int64_t stream =
            fetch(dag, slot, FetchPrimitive::Triangles, {{"position", InputType::V4F}});
        const std::int64_t vertexFn = lam(dag, v4f, body(dag, var(dag, v4f, 0, show(v4f))));
        const std::int64_t primitives = transform(dag, vertexFn, stream);
        const std::int64_t fragments = rasterize(
            dag, TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex}, primitives);
        std::vector<Ty> types(samplers.size(), Single{InputType::FTexture2D});
        const std::int64_t used =
            samplers.empty() ? const_(dag, v4f, VV4F{{1, 1, 1, 1}}) : tup(dag, Tuple{types}, samplers);
        const std::int64_t fragmentFn = lam(dag, v4f, body(dag, used));
        const std::int64_t ctx = accumulationContext(dag, viewport, std::move(ops));
        return accumulate(dag, ctx, passAll(dag), fragmentFn, fragments, previous);
    }

    // Image `index` of a pass, counted from its last colour output.
    std::int64_t image(std::int64_t pass, std::int64_t index) { return prjFrameBuffer(dag, "", index, pass); }

    std::int64_t texture2D(Ids images, std::uint32_t size = 16, std::int64_t layers = 1, MipMap mip = NoMip{})
    {
        return texture(dag, Texture2D{FloatT{ColorArity::RGBA}, layers}, VV2U{{size, size}}, std::move(mip),
                       std::move(images));
    }

    std::int64_t samplerOf(std::int64_t tex, Filter filter = Filter::LinearFilter,
                           EdgeMode edge = EdgeMode::ClampToEdge)
    {
        return sampler(dag, Single{InputType::FTexture2D}, filter, edge, tex);
    }

    // Adds the reachability arrays; the graph is only read afterwards.
    void complete()
    {
        dag.expUniverseV = mkExpUni(dag);
        dag.gpUniverseV = mkGPUni(dag);
    }

    const Exp& node(std::int64_t id) const { return toExp(dag, id); }
    std::vector<Exp> nodes(const Ids& ids) const
    {
        std::vector<Exp> out;
        for (std::int64_t id : ids) {
            out.push_back(node(id));
        }
        return out;
    }
};

inline Image colour(float r, float g, float b, float a)
{
    return ColorImage{1, VV4F{{r, g, b, a}}};
}

} // namespace PassGraph
