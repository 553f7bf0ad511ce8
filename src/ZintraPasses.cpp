// The show's passes (ZintraPasses.hpp): scene shaders and passes, the glitch shader. The text pass
// and the main pipeline are in ZintraPassesMain.cpp, the distortion noise in ZintraNoise.cpp.

#include "ZintraPasses.hpp"

#include "Utility.hpp"

#include <string>
#include <utility>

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
    // The fragment stage reads the same "MV" that the vertex stage applies to the point, which
    // puts lights and surface points in one space.
    return Uni<F>(IM44F{"MV"});
}

// The cosine between the normal n and the direction from eye-space point e to light L.
Exp<F, float> diffuse(const Exp<F, V3F>& n, const Exp<F, V4F>& e, const Exp<F, V3F>& light)
{
    // `drop4` discards e's fourth component without dividing by it, so "MV" has to leave w at 1,
    // as rotations and translations do.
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
    // The product's fourth channel, texel alpha times (d1 + d2), is thrown away here; only a
    // decides how strongly the pixel blends.
    return FragmentOutRastDepth(hlist(withAlpha(texel * lightTerm(n, e), a)));
}

} // namespace

Exp<F, V3F> eyeLight(const Exp<F, V3F>& c)
{
    // The appended 1 makes the translation part of "MV" apply. With 0 the light would be treated
    // as a direction and would not follow the camera's position.
    return drop4(mulMV_(modelView(), snoc(c, 1.0f)));
}

Exp<F, V4F> lightTerm(const Exp<F, V3F>& n, const Exp<F, V4F>& e)
{
    const Exp<F, float> d1 = diffuse(n, e, light1());
    const Exp<F, float> d2 = diffuse(n, e, light2());
    // With d1 = 0.5 and d2 = 0.2 the sum is (0.2, 0, 0.5, 0.7).
    return (v4FF({0.0f, 0.0f, 1.0f, 1.0f}) * d1) + (v4FF({1.0f, 0.0f, 0.0f, 1.0f}) * d2);
}

SceneFragmentOut curveFragment(const Exp<F, V3F>& p)
{
    return FragmentOutRastDepth(hlist(texture_(slotSampler("myTextureSampler"), drop3(p))));
}

SceneFragmentOut surfaceFragment(const SurfaceInput& input)
{
    // The shape parameters double as texture coordinates, so the texture sticks to the surface
    // however the vertex function moves it.
    const auto p = std::get<0>(untup4(input));
    return litTexture(texture_(slotSampler("myTextureSampler"), drop3(p)), input);
}

SceneFragmentOut particleFragment(const SurfaceInput& input)
{
    // The coordinate within the point sprite replaces p here, so this function suits only passes
    // that rasterise points.
    return litTexture(texture_(slotSampler("ParticleTexture"), pointCoord_<F>()), input);
}

SceneFragmentOut colorSurfaceFragment(bool simpleColor, const ColorSurfaceInput& input)
{
    const auto [p, n, e, c, a] = untup5(input);
    (void)p;
    const auto rgb = unpack_(c);
    const Exp<F, V4F> base = pack_(V4<Exp<F, float>>{rgb.x, rgb.y, rgb.z, a});
    // This is a C++ branch taken while the pass is described, not a shader branch: the resulting
    // shader holds just one of the two expressions.
    if (simpleColor) {
        return FragmentOutRastDepth(hlist(base));
    }
    // The diffuse factor scales all four channels: opacity 1 with a cosine of 0.5 is written as
    // alpha 0.5, unlike in `litTexture`, which puts the opacity back after lighting.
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

    // m runs from -0.22 to 0.42, so the tear changes direction whenever the sine drops below
    // -0.3125.
    const Exp<F, float> m = floatF(0.1f) + (floatF(0.32f) * sin_(time * floatF(6.0f)));
    // The two factors multiply to 1, so k is in effect the fractional part of the seconds: it
    // climbs from 0 to 1 and jumps back once a second. Time 2.25 gives 0.25.
    const Exp<F, float> k = fract_((time * floatF(10.0f)) * floatF(0.1f));
    // The zero in the first vector cancels g * g, leaving a purely horizontal shift. For k = 0.25,
    // g = 0.8 and m = 0.42 it is (0.084, 0).
    const Exp<F, V2F> d =
        pack_(V2<Exp<F, float>>{k, floatF(0.0f)}) * (pack_(V2<Exp<F, float>>{g, g * g}) * m);
    // p + d can leave [0, 1]; what appears there is up to the edge mode of the sampler passed in.
    const auto s = unpack_(texture_(scene, p + d));
    const Exp<F, V4F> shifted = pack_(V4<Exp<F, float>>{s.x, s.y, s.z, floatF(1.0f)});
    const Exp<F, V4F> band =
        pack_(V4<Exp<F, float>>{floatF(0.1f), floatF(0.5f), floatF(1.0f), floatF(1.0f)}) +
        (base * floatF(0.3f));

    const Exp<F, bool> above = down < g;
    const Exp<F, bool> inBand = and_(down < g, g < up);
    // The band has to be tested before `above`, since `above` holds inside the band too. With down
    // = 0.5 and up = 0.51, g = 0.505 gives the band, g = 0.7 the shifted picture and g = 0.3 the
    // plain one.
    return FragmentOut(hlist(Cond(on, Cond(inBand, band, Cond(above, shifted, base)), base)));
}

// ---------------------------------------------------------------------------------------------
// Scene passes.

namespace {

using BrelvanVX::Field;
using BrelvanVX::Surface;
using Core::ComparisonFunction;

Exp<V, float> oneV()
{
    // Serves as the w of points, as the opacity of nodes without an opacity function and as the
    // point size.
    return Const<V>(1.0f);
}

Exp<V, Core::V4<Core::V4<float>>> matrixV(const char* name)
{
    return Uni<V>(IM44F{name});
}

Exp<V, V3F> packV3(const Knot::V3<ShaderFloat>& v)
{
    return pack_(Core::V3<ShaderFloat>{v.x, v.y, v.z});
}

// (v, 1)
Exp<V, V4F> homogeneous(const Knot::V3<ShaderFloat>& v)
{
    return pack_(V4<ShaderFloat>{v.x, v.y, v.z, oneV()});
}

// What the surface vertex functions share: the point (s, 1), the normal, the opacity, and the
// parameters (u, v) the node's functions were applied to.
struct SurfacePoint {
    Exp<V, V4F> point;
    Exp<V, V3F> normal;
    ShaderFloat alpha;
    Knot::V2<ShaderFloat> uv;
};

SurfacePoint surfacePoint(const Surface<ShaderFloat>& vertex,
                          const std::optional<Surface<ShaderFloat>>& normal,
                          const std::optional<Field<ShaderFloat>>& alpha, const Exp<V, V3F>& p)
{
    const auto c = unpack_(p);
    const Knot::V2<ShaderFloat> uv{c.x, c.y};
    // The vertex, normal and opacity functions are all applied to the same (u, v); the mesh's
    // third coordinate is not used. They work on shader expressions, so this builds shader code
    // and computes no numbers.
    return {homogeneous(vertex(uv)), normal ? packV3((*normal)(uv)) : Const<V>(zero_<V3F>),
            alpha ? (*alpha)(uv) : oneV(), uv};
}

AccumulationContext<Depth, Color<V4F>> sceneContext(bool writeDepth, const BlendMode<V4F>& blending)
{
    // The depth operation comes before the colour operation to match the image order of
    // `SceneFrameBuffer`. With `writeDepth` false the Less test still applies; only the update of
    // the depth image is left out.
    return {std::nullopt,
            hlist(DepthOp(ComparisonFunction::Less, writeDepth), ColorOp(blending, one_<V4<bool>>))};
}

TriangleCtx triangles(Core::CullMode::Alt cull, Core::PolygonMode::Alt mode)
{
    // Starts from a copy of the library's default context, so settings other than culling and
    // polygon mode keep their defaults.
    TriangleCtx ctx = triangleCtx;
    ctx.ctxCullMode.alt = std::move(cull);
    ctx.ctxPolygonMode.alt = std::move(mode);
    return ctx;
}

// Points of the size the vertex stage writes, fade threshold 10, sprite origin upper left.
PointCtx points()
{
    PointCtx ctx{};
    // Makes the rasteriser take the size from the vertex output, the `oneV()` in the vertex
    // functions below.
    ctx.ctxPointSize.alt = Core::ProgramPointSize{};
    ctx.ctxFadeThresholdSize = 10.0f;
    ctx.ctxSpriteCoordOrigin = Core::PointSpriteCoordOrigin::UpperLeft;
    return ctx;
}

SceneFrameBuffer curvePass(const SceneFrameBuffer& f, const BrelvanVX::Wire1D<std::int64_t, ShaderFloat>& w)
{
    // The mesh is fetched as triangles even for a curve; the polygon mode is what turns them into
    // lines. Culling stays off so that the winding of these triangles cannot hide any part.
    const auto stream = Rasterize(triangles(Core::CullNone{}, Core::PolygonLine{1.0f}),
                                  Transform([&](const Exp<V, V3F>& p) { return curveVertex(w.wVertex1, p); },
                                            Fetch(streamName(w.wInfo), Triangles, IV3F{"position"})));
    return Accumulate(
        sceneContext(true, NoBlending<V4F>()), PassAll, [](const Exp<F, V3F>& p) { return curveFragment(p); },
        stream, f);
}

// A surface or particle pass: the vertex and fragment functions chosen by the colour function.
template <class Prim, class Node, class Ctx, class Plain>
SceneFrameBuffer surfacePass(const SceneFrameBuffer& f, const Node& w, InputPrimitive<Prim> primitive,
                             const Ctx& raster, const AccumulationContext<Depth, Color<V4F>>& context,
                             const Plain& plainFragment)
{
    const auto fetched = Fetch(streamName(w.wInfo), primitive, IV3F{"position"});
    // The two branches cannot share a stream: with a colour the vertex stage hands on five values,
    // without one four, and these are different types that need matching fragment functions.
    if (w.wColor) {
        // Copied out so that the fragment lambda captures the flag by value and holds no reference
        // to the node.
        const bool simple = w.wSimpleColor;
        const auto stream =
            Rasterize(raster, Transform(
                                  [&](const Exp<V, V3F>& p) {
                                      return colorSurfaceVertex(w.wVertex, w.wNormal, w.wAlpha, *w.wColor, p);
                                  },
                                  fetched));
        return Accumulate(
            context, PassAll,
            [simple](const ColorSurfaceInput& in) { return colorSurfaceFragment(simple, in); }, stream, f);
    }
    const auto stream = Rasterize(
        raster,
        Transform([&](const Exp<V, V3F>& p) { return surfaceVertex(w.wVertex, w.wNormal, w.wAlpha, p); },
                  fetched));
    return Accumulate(context, PassAll, plainFragment, stream, f);
}

SceneFrameBuffer surfacePass(const SceneFrameBuffer& f, const BrelvanVX::Wire2D<std::int64_t, ShaderFloat>& w)
{
    const Core::CullMode::Alt cull = w.wTwosided ? Core::CullMode::Alt{Core::CullNone{}}
                                                 : Core::CullMode::Alt{Core::CullFront{Core::FrontFace::CW}};
    // The presence of an opacity function decides, not its value: one that returns 1 everywhere
    // still turns blending on and depth writing off, so a later node behind this surface can draw
    // over it.
    const bool opaque = !w.wAlpha.has_value();
    return surfacePass(f, w, Triangles, triangles(cull, Core::PolygonFill{}),
                       sceneContext(opaque, opaque ? NoBlending<V4F>() : blend<V4F>),
                       [](const SurfaceInput& in) { return surfaceFragment(in); });
}

SceneFrameBuffer particlePass(const SceneFrameBuffer& f,
                              const BrelvanVX::WParticle<std::int64_t, ShaderFloat>& w)
{
    // Particles are hidden by nearer surfaces that earlier passes wrote to the depth image, but
    // never hide anything themselves.
    return surfacePass(f, w, Points, points(), sceneContext(false, blend<V4F>),
                       [](const SurfaceInput& in) { return particleFragment(in); });
}

// The pass of one node that is not a group (none for the kinds without one).
SceneFrameBuffer nodePass(const SceneFrameBuffer& f, const CompiledWire& w)
{
    if (const auto* curve = w.getIf<BrelvanVX::Wire1D>()) {
        return curvePass(f, *curve);
    }
    if (const auto* surface = w.getIf<BrelvanVX::Wire2D>()) {
        return surfacePass(f, *surface);
    }
    if (const auto* particles = w.getIf<BrelvanVX::WParticle>()) {
        return particlePass(f, *particles);
    }
    // Returning f unchanged keeps the chain of passes intact for nodes that draw nothing.
    return f;
}

// The children of a group node, or null.
const std::vector<CompiledWire>* groupChildren(const CompiledWire& w)
{
    // The pointer refers into w, so it is valid only while the tree lives. A group without
    // children gives a pointer to an empty vector, not null, and so still counts as a group.
    if (const auto* h = w.getIf<BrelvanVX::WHorizontal>()) {
        return &h->wWires;
    }
    if (const auto* v = w.getIf<BrelvanVX::WVertical>()) {
        return &v->wWires;
    }
    return nullptr;
}

} // namespace

Core::ByteString streamName(std::int64_t number)
{
    // Whoever supplies the meshes must use the same name: node 12 reads from "stream12".
    return Core::ByteString("stream" + std::to_string(number));
}

CurveVertexOut curveVertex(const BrelvanVX::Curve<ShaderFloat>& vertex1, const Exp<V, V3F>& p)
{
    // Only p.x shapes the curve, but all of p is handed on because `curveFragment` takes its
    // texture coordinates from it.
    const Exp<V, V4F> point = homogeneous(vertex1(unpack_(p).x));
    return VertexOut(mulMV_(matrixV("MVP"), point), oneV(), ZT{}, hlist(Smooth(p)));
}

SurfaceVertexOut surfaceVertex(const Surface<ShaderFloat>& vertex,
                               const std::optional<Surface<ShaderFloat>>& normal,
                               const std::optional<Field<ShaderFloat>>& alpha, const Exp<V, V3F>& p)
{
    const SurfacePoint s = surfacePoint(vertex, normal, alpha, p);
    // The order of this list is the contract with `untup4` in the fragment functions: p, n, e, a.
    // "MV" leaves out the projection, which is what lighting needs, while the clip position uses
    // "MVP".
    return VertexOut(
        mulMV_(matrixV("MVP"), s.point), oneV(), ZT{},
        hlist(Smooth(p), Smooth(s.normal), Smooth(mulMV_(matrixV("MV"), s.point)), Flat(s.alpha)));
}

ColorSurfaceVertexOut colorSurfaceVertex(const Surface<ShaderFloat>& vertex,
                                         const std::optional<Surface<ShaderFloat>>& normal,
                                         const std::optional<Field<ShaderFloat>>& alpha,
                                         const Surface<ShaderFloat>& color, const Exp<V, V3F>& p)
{
    const SurfacePoint s = surfacePoint(vertex, normal, alpha, p);
    // The colour goes before the opacity because `colorSurfaceFragment` unpacks p, n, e, c, a in
    // that order.
    return VertexOut(mulMV_(matrixV("MVP"), s.point), oneV(), ZT{},
                     hlist(Smooth(p), Smooth(s.normal), Smooth(mulMV_(matrixV("MV"), s.point)),
                           Smooth(packV3(color(s.uv))), Flat(s.alpha)));
}

SceneFrameBuffer addWirePass(const SceneFrameBuffer& f, const CompiledWire& node)
{
    const std::vector<CompiledWire>* children = groupChildren(node);
    if (children == nullptr) {
        return nodePass(f, node);
    }
    // Pre-order over the groups below `node`: per open group, its children and the next to visit.
    SceneFrameBuffer out = f;
    // The pointers lead into the constant tree under `node`, so they stay valid while the stack
    // itself grows and moves.
    std::vector<std::pair<const std::vector<CompiledWire>*, std::size_t>> open{{children, 0}};
    while (!open.empty()) {
        // These are references into the top entry of the stack, so `next` advances in place. They
        // dangle after the `emplace_back` below and must not be used past it.
        auto& [wires, next] = open.back();
        // A finished or empty group is closed here; its parent resumes with the next sibling,
        // because its own index moved on before the group was opened.
        if (next == wires->size()) {
            open.pop_back();
            continue;
        }
        // The index is advanced before a push can invalidate it. `child` belongs to the tree and
        // not to the stack, so it survives the push.
        const CompiledWire& child = (*wires)[next++];
        if (const auto* grandchildren = groupChildren(child)) {
            open.emplace_back(grandchildren, 0);
        } else {
            // Each pass takes the previous result as its target, so the visiting order is the
            // drawing order: a group [a, [b, c], d] draws a, b, c, d.
            out = nodePass(out, child);
        }
    }
    return out;
}

SceneFrameBuffer sceneFrameBuffer(const SceneFrameBuffer& start, const std::vector<CompiledWire>& nodes)
{
    // An empty list gives `start` back unchanged. The order of the nodes matters as soon as one
    // blends, since it mixes with what is already drawn.
    SceneFrameBuffer out = start;
    for (const CompiledWire& node : nodes) {
        out = addWirePass(out, node);
    }
    return out;
}

} // namespace Zintra
