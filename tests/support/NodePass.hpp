#pragma once
// A compiled scene node drawn the way the scene passes draw it: its compiled functions applied in a
// vertex function (the parameters read from the attribute "position", from slot "stream<N>"), then
// the pass converted into the graph and its vertex and fragment texts generated. Shared by the
// scene-shader tests and the scene benchmark; it needs no test framework.

#include "BrelvanVX.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/Language.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace NodePass {

// What a node's functions give at one parameter point.
struct Shape {
    Knot::V3<BrelvanVX::ShaderFloat> position;
    Knot::V3<BrelvanVX::ShaderFloat> normal;
    Knot::V3<BrelvanVX::ShaderFloat> colour;
    BrelvanVX::ShaderFloat alpha;
};

inline Shape shapeAt(const BrelvanVX::CompiledWire& w,
                     const Vexlin::Language::Exp<Vexlin::Language::V, Vexlin::Core::V3<float>>& input)
{
    using namespace Vexlin::Language;
    using BrelvanVX::ShaderFloat;
    using F3 = Knot::V3<ShaderFloat>;
    const Vexlin::Core::V3<ShaderFloat> p = unpack_(input);
    const ShaderFloat zero = Const<V>(0.0f), one = Const<V>(1.0f);
    if (const auto* curve = w.getIf<BrelvanVX::Wire1D>()) {
        const F3 point = curve->wVertex1(p.x);
        return {point, {zero, zero, zero}, point, one};
    }
    const auto& surface = *w.getIf<BrelvanVX::Wire2D>();
    const Knot::V2<ShaderFloat> uv{p.x, p.y};
    const F3 point = surface.wVertex(uv);
    const F3 normal = surface.wNormal ? (*surface.wNormal)(uv) : F3{zero, zero, zero};
    const F3 colour = surface.wColor ? (*surface.wColor)(uv) : normal;
    return {point, normal, colour, surface.wAlpha ? (*surface.wAlpha)(uv) : one};
}

inline Vexlin::Language::Exp<Vexlin::Language::V, Vexlin::Core::V3<float>>
packed(const Knot::V3<BrelvanVX::ShaderFloat>& v)
{
    return Vexlin::Language::pack_(Vexlin::Core::V3<BrelvanVX::ShaderFloat>{v.x, v.y, v.z});
}

// One pass drawing the node from its slot into a colour and depth target.
inline Vexlin::Language::GPOutput passOf(const BrelvanVX::CompiledWire& w)
{
    using namespace Vexlin::Language;
    namespace Core = Vexlin::Core;
    using V3F = Core::V3<float>;
    using V4F = Core::V4<float>;
    using BrelvanVX::ShaderFloat;
    const auto stream = Fetch("stream" + std::to_string(BrelvanVX::wInfo(w)), Triangles, IV3F{"position"});
    const auto primitives = Transform(
        [w](const Exp<V, V3F>& input) {
            const Shape s = shapeAt(w, input);
            const auto clip = mulMV_(
                Uni<V>(IM44F{"MVP"}),
                pack_(Core::V4<ShaderFloat>{s.position.x, s.position.y, s.position.z, Const<V>(1.0f)}));
            return VertexOut(clip, Const<V>(1.0f), ZT{},
                             hlist(Smooth(packed(s.normal)), Smooth(packed(s.colour)), Flat(s.alpha)));
        },
        stream);
    const auto frameBuffer = FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0, 0, 0, 1})));
    const auto context =
        AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Less, true),
                                                ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
    const auto pass = Accumulate(
        context, PassAll,
        [](const auto& in) {
            const auto [normal, colour, alpha] = untup3(in);
            const auto c = unpack_(colour + normal * Const<F>(0.0f));
            return FragmentOutRastDepth(hlist(pack_(Core::V4<Exp<F, float>>{c.x, c.y, c.z, alpha})));
        },
        Rasterize(triangleCtx, primitives), frameBuffer);
    return ScreenOut(PrjFrameBuffer("", tix0, pass));
}

struct Stages {
    std::string vertex;
    std::string fragment;
};

// The vertex and fragment texts of a one-pass pipeline; nothing when the pass lacks a stage.
inline std::optional<Stages> generate(const Vexlin::Language::GPOutput& pipeline)
{
    namespace Core = Vexlin::Core;
    namespace G = Vexlin::GL::GLSLCodeGen;
    Core::DAG dag = Core::emptyDAG();
    Vexlin::Convert::ToDeBruijn::convertGPOutput(pipeline).unN(dag);
    dag.expUniverseV = Core::mkExpUni(dag);
    std::optional<Core::Transform> transform;
    std::optional<Core::Fetch> fetch;
    std::optional<Core::Accumulate> accumulate;
    for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
        const Core::Exp& e = Core::toExp(dag, id);
        if (const auto* t = e.getIf<Core::Transform>()) {
            transform = *t;
        } else if (const auto* f = e.getIf<Core::Fetch>()) {
            fetch = *f;
        } else if (const auto* a = e.getIf<Core::Accumulate>()) {
            accumulate = *a;
        }
    }
    if (!transform || !fetch || !accumulate) {
        return std::nullopt;
    }
    const G::VertexShaderCode vertex =
        G::codeGenVertexShader(dag, {}, fetch->attributes, Core::toExp(dag, transform->function));
    const G::FragmentShaderCode fragment =
        G::codeGenFragmentShader(dag, {}, vertex.outputs, Core::toExp(dag, accumulate->filter),
                                 Core::toExp(dag, accumulate->function));
    return Stages{vertex.text, fragment.text};
}

} // namespace NodePass
