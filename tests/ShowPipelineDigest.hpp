#pragma once
// Digests of what the show's pipelines (the main renderer's, the loading screen's and the font
// atlas's bake pipeline at the show's atlas options) become:
// the converted store listed node by node (id, type, node, use count), the graph dump the renderer
// compiler writes, and the GLSL of every stage. The tests compare them with values recorded once,
// so any change of ids, types, nodes, use counts or generated shader text shows up, however small.

#include "BrelvanVX.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace ShowPipelineDigest {

// The bake pipeline of the show's two font atlases.
inline Vexlin::Language::HOAS::GPOutput bakePipeline()
{
    return Vexlin::Font::pipeline({1024, 72, 2});
}

// 64-bit FNV-1a.
inline std::uint64_t fnv1a(std::string_view text)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return h;
}

// A pipeline converted on an empty store, as the renderer compiler converts it.
struct Converted {
    Vexlin::Core::DAG dag = Vexlin::Core::emptyDAG();
    std::int64_t root = -1;

    explicit Converted(const Vexlin::Language::HOAS::GPOutput& pipeline)
        : root(Vexlin::Convert::ToDeBruijn::convertGPOutput(pipeline).unN(dag))
    {
    }

    // Every node in id order, one line each: id, type, node and use count, through the store's
    // queries.
    std::string listing() const
    {
        std::string out;
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            out += std::to_string(id) + '\t' + Vexlin::Core::show(Vexlin::Core::expIdType(dag, id)) + '\t' +
                   Vexlin::Core::show(Vexlin::Core::toExp(dag, id)) + '\t' +
                   std::to_string(Vexlin::Core::expIdCount(dag, id)) + '\n';
        }
        return out;
    }

    // The sum of all use counts: how many requests the conversion made.
    std::int64_t requests() const
    {
        std::int64_t sum = 0;
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            sum += Vexlin::Core::expIdCount(dag, id);
        }
        return sum;
    }
};

} // namespace ShowPipelineDigest
