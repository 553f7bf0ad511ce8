#pragma once
// Helpers of the show's shader tests: converting descriptions into the graph, reading its nodes,
// and generating the shader stages of one pass the way the pass compiler does (no GL needed).

#include "Utility.hpp"
#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/Language.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ShaderTest {

namespace Core = Vexlin::Core;
namespace GLSL = Vexlin::GL::GLSLCodeGen;
namespace HOAS = Vexlin::Language::HOAS;

// The show's host vector types, as every shader test names them.
using Utility::V2F;
using Utility::V3F;
using Utility::V4F;

struct Graph {
    Core::DAG dag = Core::emptyDAG();
    std::int64_t root = -1;

    std::int64_t size() const { return dag.dagExp.size(); }
    const Core::Exp& exp(std::int64_t id) const { return Core::toExp(dag, id); }
    std::string node(std::int64_t id) const { return Core::show(exp(id)); }
    std::string type(std::int64_t id) const { return Core::show(Core::expIdType(dag, id)); }

    // Ids of the nodes whose text starts with `prefix`, ascending.
    std::vector<std::int64_t> all(const std::string& prefix) const
    {
        std::vector<std::int64_t> out;
        for (std::int64_t id = 0; id < size(); ++id) {
            if (node(id).rfind(prefix, 0) == 0) {
                out.push_back(id);
            }
        }
        return out;
    }
    std::int64_t count(const std::string& prefix) const
    {
        return static_cast<std::int64_t>(all(prefix).size());
    }
    // The id of the node whose text is `text`, or -1.
    std::int64_t find(const std::string& text) const
    {
        for (std::int64_t id = 0; id < size(); ++id) {
            if (node(id) == text) {
                return id;
            }
        }
        return -1;
    }

    // The primitive application `id`'s argument: the node itself, or the tuple's components.
    std::vector<std::int64_t> operands(std::int64_t id) const
    {
        const auto& app = exp(id).get<Core::PrimApp>();
        if (const auto* t = exp(app.argument).getIf<Core::Tup>()) {
            return t->components;
        }
        return {app.argument};
    }
    std::string prim(std::int64_t id) const { return Core::show(exp(id).get<Core::PrimApp>().prim); }
};

inline Graph convert(const HOAS::GPOutput& out)
{
    Graph g;
    g.root = Vexlin::Convert::ToDeBruijn::convertGPOutput(out).unN(g.dag);
    return g;
}

template <class S, class T> Graph convert(const HOAS::Exp<S, T>& e)
{
    Graph g;
    g.root = Vexlin::Convert::ToDeBruijn::convertExp(e.node(), 0).unN(g.dag);
    return g;
}

// The shader texts of one drawing pass, as the pass compiler generates them.
struct PassStages {
    std::string vertex;
    std::string fragment;
    Core::Attributes attributes; // the slot's, in stream order
    Core::FetchPrimitive primitive = Core::FetchPrimitive::Triangles;
    std::vector<std::string> samplers; // sampler uniforms of the fragment stage, in text order
};

// The name a sampler uniform gets: a texture slot's name, or "image<id>" for a texture the
// pipeline renders (id: the sampler node).
inline GLSL::SamplerNameMap samplerNames(const Graph& g)
{
    GLSL::SamplerNameMap names;
    for (std::int64_t id = 0; id < g.size(); ++id) {
        if (const auto* s = g.exp(id).getIf<Core::Sampler>()) {
            const auto* slot = g.exp(s->texture).getIf<Core::TextureSlot>();
            names.emplace(g.exp(id), slot ? slot->slot.bytes : "image" + std::to_string(id));
        }
    }
    return names;
}

// Generates the stages of the pass `accumulate` (an Accumulate node over Rasterize, Transform
// and Fetch). Completes the graph's reachability arrays first.
inline PassStages passStages(Graph& g, std::int64_t accumulate)
{
    g.dag.expUniverseV = Core::mkExpUni(g.dag);
    g.dag.gpUniverseV = Core::mkGPUni(g.dag);
    const GLSL::SamplerNameMap samplers = samplerNames(g);
    const auto& pass = g.exp(accumulate).get<Core::Accumulate>();
    const auto& raster = g.exp(pass.stream).get<Core::Rasterize>();
    const auto& transform = g.exp(raster.stream).get<Core::Transform>();
    const auto& fetch = g.exp(transform.stream).get<Core::Fetch>();
    const GLSL::VertexShaderCode vertex =
        GLSL::codeGenVertexShader(g.dag, samplers, fetch.attributes, g.exp(transform.function));
    const GLSL::FragmentShaderCode fragment = GLSL::codeGenFragmentShader(
        g.dag, samplers, vertex.outputs, g.exp(pass.filter), g.exp(pass.function));
    PassStages out{vertex.text, fragment.text, fetch.attributes, fetch.primitive, {}};
    const std::string declaration = "uniform sampler2D ";
    for (std::size_t at = out.fragment.find(declaration); at != std::string::npos;
         at = out.fragment.find(declaration, at + 1)) {
        const std::size_t name = at + declaration.size();
        out.samplers.push_back(out.fragment.substr(name, out.fragment.find(';', name) - name));
    }
    return out;
}

// The stages of the last pass of a pipeline (the one nearest its output).
inline PassStages lastPassStages(Graph& g)
{
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    return passStages(g, passes.back());
}

} // namespace ShaderTest

namespace ShaderTest {

namespace detail {

template <class S, class... Ts> auto untupAll(const HOAS::Exp<S, std::tuple<Ts...>>& e)
{
    using namespace Vexlin::Language;
    if constexpr (sizeof...(Ts) == 2) {
        return untup2(e);
    } else if constexpr (sizeof...(Ts) == 3) {
        return untup3(e);
    } else if constexpr (sizeof...(Ts) == 4) {
        return untup4(e);
    } else if constexpr (sizeof...(Ts) == 5) {
        return untup5(e);
    } else {
        return untup6(e);
    }
}

template <class T, class... Ts> struct FirstOf {
    using type = T;
};

} // namespace detail

// The fragment input of a probe with the given input types: the one type, or their tuple.
template <class... Ts>
using ProbeInput =
    std::conditional_t<sizeof...(Ts) == 1, typename detail::FirstOf<Ts...>::type, std::tuple<Ts...>>;

// A pass over slot "probe" whose vertices carry "position" (V2F, clip-space x and y) and then one
// attribute per fragment input ("in0", "in1", ... of types Ts), handed on smoothly, and whose
// fragment function is `fragment`; shown on the screen. A fragment function with the rasterised
// depth draws into a frame buffer with a depth image (depth test Less, depth written), any other
// into one colour image. Drawing a triangle whose vertices all carry the same inputs evaluates the
// fragment function at those inputs.
template <class... Ts, class FragmentFn> HOAS::GPOutput fragmentProbe(FragmentFn fragment)
{
    using namespace Vexlin::Language;
    using V4F = Core::V4<float>;
    using In = ProbeInput<Ts...>;
    static const std::array<std::string, 8> names{"in0", "in1", "in2", "in3", "in4", "in5", "in6", "in7"};
    auto inputs = [&]<std::size_t... Is>(std::index_sequence<Is...>)
    {
        return std::make_tuple(IV2F{"position"}, Input<Ts>{names[Is]}...);
    }
    (std::index_sequence_for<Ts...>{});
    auto prims = Transform(
        [](auto vertex) {
            return std::apply(
                [](const auto& position, const auto&... xs) {
                    auto [x, y] = unpack_(position);
                    auto clip = pack_(Core::V4<HOAS::Exp<V, float>>{x, y, Const<V>(0.0f), Const<V>(1.0f)});
                    return VertexOut(clip, Const<V>(1.0f), ZT{}, hlist(Smooth(xs)...));
                },
                detail::untupAll(vertex));
        },
        Fetch("probe", Triangles, inputs));
    auto frags = Rasterize(triangleCtx, prims);
    auto fn = [fragment](const HOAS::Exp<F, In>& in) { return fragment(in); };
    using Out = std::invoke_result_t<FragmentFn, HOAS::Exp<F, In>>;
    const auto colourOp = ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>);
    if constexpr (std::is_same_v<typename Out::LayoutType, ZList<Depth, Color<V4F>>>) {
        auto fb = FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 1.0f})));
        auto ctx =
            AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Less, true), colourOp)};
        return ScreenOut(PrjFrameBuffer("", tix0, Accumulate(ctx, PassAll, fn, frags, fb)));
    } else {
        auto fb = FrameBuffer(hlist(ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 1.0f})));
        auto ctx = AccumulationContext{std::nullopt, hlist(colourOp)};
        return ScreenOut(PrjFrameBuffer("", tix0, Accumulate(ctx, PassAll, fn, frags, fb)));
    }
}

// A probe of a colour function of the texture coordinate uv (V2F).
template <class ColourFn> HOAS::GPOutput probePipeline(ColourFn colour)
{
    using namespace Vexlin::Language;
    return fragmentProbe<Core::V2<float>>(
        [colour](const HOAS::Exp<F, Core::V2<float>>& uv) { return FragmentOut(hlist(colour(uv))); });
}

} // namespace ShaderTest
