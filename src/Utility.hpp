#pragma once
// Utility: small helpers of the show, in two blocks: host-side matrices (camera and projection), and
// shader-building helpers with the full-screen pass.

// =============================================================================================
// Host-side matrices
// =============================================================================================
//
// The perspective projection, the view matrix looking from an eye at a
// target, a rotation from three angles, the two constant matrices of the frame loop, and the
// conversion of the vector algebra's values into the engine's constants.
//
// Matrices are written for row vectors: a point p = (x, y, z, 1) is transformed as p · M, so a
// translation sits in the fourth row. A matrix is a `glm::mat4` whose vector k (`m[k]`) is row k:
// glm reads its vectors as columns, so glm's own product `m * p` is exactly the show's p · M, and
// `mat4ToM44F` hands the rows to the engine in order, without transposing (a shader that reads the
// M44F as a column-major mat4 computes M · p with the same meaning).
//
// Everything is single precision and evaluated in the order of the definitions below; where glm's
// own functions group the operations the same way (dot and cross products) they are used, and the
// normalisation is written out as the vector times the reciprocal of its length.
//
// Degenerate input is not caught: an eye equal to the target, or an up vector along the viewing
// direction, gives a zero length whose reciprocal is infinite, and the matrix holds non-numbers.

// =============================================================================================
// Shader-building helpers and the full-screen pass
// =============================================================================================
//
// Shader code of the show is written in the pipeline language (Vexlin/Language.hpp). This block
// holds what makes that code shorter to write, and the pass every screen-space effect is built
// from. Everything here builds description nodes only: nothing runs on the GPU until a pipeline
// holding them is compiled, and nothing keeps state.
//
// Constants: `floatV`, `floatF`, `intF`, `v2FF`, `v3FF`, `v4FF` wrap a host value into one
// constant node of its type. The letter after the type names the stage of the expression (V
// vertex, F fragment); it is part of the expression's type only, so `floatV(1)` and `floatF(1)`
// build equal nodes.
//
// Swizzles: `drop3` and `drop4` drop the last component of a V3F / V4F, `snoc(v, w)` appends the
// host float w to a V3F. Each splits its argument with `unpack_` and builds a new vector with
// `pack_`, in the argument's own stage.
//
// Loop: `iter(n, s0, fn)` applies fn max(n, 0) times to s0, as ONE loop node of the shader, not as
// n copies of fn: the loop state is the pair (counter, value), the condition `counter < n` is
// tested before every step, so n may be any Int32 expression (a uniform included) and can change
// from frame to frame without rebuilding the pipeline.
//
// Full-screen pass: a screen-space pass is a fragment function of the texture coordinate uv
// ((0, 0) at the bottom-left corner of the target, (1, 1) at the top-right). It is drawn over the
// quad held in the renderer's slot "ScreenQuad" (clip-space positions of two triangles covering
// [-1, 1]^2; the slot holds "position" V2F) into a fresh target with one colour image cleared to
// opaque black, without blending or depth. The four pieces of that pass (`screenTarget`,
// `screenContext`, `screenStream`, `screenVertex`) are built once and shared: the main pipeline
// uses them directly for passes of its own. `renderScreen_` gives the frame buffer after the pass,
// `renderScreen` its colour image (what a later pass wraps in a texture, or the screen shows);
// both describe the same pass node for the same fragment function. A later pass reads what an
// earlier one drew through `imageSampler`: the image as a square float RGBA texture (no mip-maps)
// behind a linear, edge-clamped sampler, the one recipe of every such hand-over.
//
// The quad itself goes into a compiled renderer's slot "ScreenQuad" with `initUtility`, once per
// renderer at start-up: one uploaded mesh, one object, enabled and never removed, drawn by every
// pass of the renderer that reads the slot (a second call adds a second quad, drawn as well).

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"
#include "Vexlin/Language.hpp"

#include <glm/glm.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <tuple>

namespace Utility {

// =============================================================================================
// Host-side matrices

// (x, y, z, w) as the engine's V4F, components in order.
Vexlin::Core::V4<float> vec4ToV4F(const glm::vec4& v);

// The four rows as the engine's M44F, rows in order, each row's components in order.
Vexlin::Core::V4<Vexlin::Core::V4<float>> mat4ToM44F(const glm::mat4& m);

// The OpenGL perspective projection in row-vector form: near n, far f, the full vertical field of
// view in radians and width over height. With t = tan(fovy / 2), top = n·t, right = aspect·top:
//   rows (2n / (right − left), 0, 0, 0), (0, 2n / (top − bottom), 0, 0),
//        (0, 0, −(f + n) / (f − n), −1), (0, 0, −(2f·n) / (f − n), 0),
// with 2n formed as n + n and 2f·n as (f + f)·n. Clip w is −z of the eye-space point; depth −n maps
// to −1 and −f to +1.
glm::mat4 perspective(float nearPlane, float farPlane, float fovy, float aspect);

// The view matrix of a camera at `eye` looking at `target`: z = (eye − target) normalised,
// x = (up × z) normalised, y = z × x; rows (x.x, y.x, z.x, 0), (x.y, y.y, z.y, 0), (x.z, y.z, z.z, 0),
// (−x·eye, −y·eye, −z·eye, 1). The camera looks along −z, x to the right and y up on the screen.
glm::mat4 lookat(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);

// The rotation (Ry(a) · Rx(b)) · Rz(c) for the angles (a, b, c) in radians, the first factor applied
// first: a turns about the y axis, b about the x axis and c about the z axis.
glm::mat4 rotationEuler(const glm::vec3& angles);

// The projection of every frame: near 0.1, far 100, 45° vertical field of view, aspect 16 / 9.
// Computed on first use.
const glm::mat4& perspectiveMatrix();

// The view matrix of the first frames: from (4, 3, 3) at the origin, y up. Computed on first use.
const glm::mat4& initialCamera();

// =============================================================================================
// Shader-building helpers and the full-screen pass

using V2F = Vexlin::Core::V2<float>;
using V3F = Vexlin::Core::V3<float>;
using V4F = Vexlin::Core::V4<float>;

namespace Lang = Vexlin::Language;
template <class S, class T> using Exp = Lang::HOAS::Exp<S, T>;
using Lang::F;
using Lang::Obj;
using Lang::V;

// ---------------------------------------------------------------------------------------------
// Constants.

Exp<V, float> floatV(float x);
Exp<F, float> floatF(float x);
Exp<F, std::int32_t> intF(std::int32_t x);
Exp<F, V2F> v2FF(const V2F& v);
Exp<F, V3F> v3FF(const V3F& v);
Exp<F, V4F> v4FF(const V4F& v);

// ---------------------------------------------------------------------------------------------
// Swizzles.

// (v.x, v.y)
template <class S> Exp<S, V2F> drop3(const Exp<S, V3F>& v)
{
    const auto c = unpack_(v);
    return pack_(Vexlin::Core::V2<Exp<S, float>>{c.x, c.y});
}

// (v.x, v.y, v.z)
template <class S> Exp<S, V3F> drop4(const Exp<S, V4F>& v)
{
    const auto c = unpack_(v);
    return pack_(Vexlin::Core::V3<Exp<S, float>>{c.x, c.y, c.z});
}

// (v.x, v.y, v.z, w): a point made homogeneous with w = 1.
template <class S> Exp<S, V4F> snoc(const Exp<S, V3F>& v, float w)
{
    const auto c = unpack_(v);
    return pack_(Vexlin::Core::V4<Exp<S, float>>{c.x, c.y, c.z, Lang::Const<S>(w)});
}

// ---------------------------------------------------------------------------------------------
// Loop.

// fn applied max(n, 0) times to s0, evaluated in the shader by one loop over (counter, value).
template <class A, class Fn>
requires Lang::GPU<A> && std::invocable<const Fn&, Exp<F, A>> &&
    std::same_as<std::invoke_result_t<const Fn&, Exp<F, A>>, Exp<F, A>>
        Exp<F, A> iter(const Exp<F, std::int32_t>& n, const Exp<F, A>& s0, Fn fn)
{
    using namespace Lang;
    using State = Exp<F, std::tuple<std::int32_t, A>>;
    return Loop(
        [fn = std::move(fn)](const State& st) {
            const auto [i, s] = untup2(st);
            return tup2(i + Const<F>(std::int32_t{1}), fn(s));
        },
        [n](const State& st) {
            const auto [i, s] = untup2(st);
            return i < n;
        },
        [](const State& st) { return std::get<1>(untup2(st)); }, tup2(Const<F>(std::int32_t{0}), s0));
}

// ---------------------------------------------------------------------------------------------
// Full-screen pass.

// The frame buffer, image, stream and fragment results of a full-screen pass.
using ScreenFrameBuffer = Exp<Obj, Lang::FrameBufferOf<1, Lang::Color<V4F>>>;
using ScreenImage = Exp<Obj, Lang::ImageOf<1, Lang::Color<V4F>>>;
using ScreenStream = Exp<Obj, Lang::FragmentStream<1, V2F>>;
using ScreenContext = Lang::AccumulationContext<Lang::Color<V4F>>;
using ScreenFragmentOut = Lang::FragmentOutput<Lang::ZList<Lang::Color<V4F>>>;
// A fragment function of the texture coordinate writing one V4F colour.
using ScreenFragment = std::function<ScreenFragmentOut(const Exp<F, V2F>&)>;
// The sampler type of 2D float RGBA textures of one layer.
using Sampler2D = Lang::SamplerOf<Lang::Type::Texture2D<Lang::Type::Float<Lang::ReifyType::RGBA>, 1>>;

// One colour image, 1 layer, cleared to (0, 0, 0, 1).
const ScreenFrameBuffer& screenTarget();
// No viewport size; one colour operation without blending, every channel written.
const ScreenContext& screenContext();
// The quad of slot "ScreenQuad" ("position" V2F, triangles) through `screenVertex`, rasterised
// with no culling, filled, no offset, the last vertex provoking.
const ScreenStream& screenStream();
// Position (p.x, p.y, 1, 1), point size 1, no clip distances, and uv = p * 0.5 + 0.5 handed on
// without perspective correction.
Lang::VertexOut<std::tuple<>, V2F> screenVertex(const Exp<V, V2F>& p);

// The frame buffer after drawing `frag` over the whole of a fresh full-screen target.
ScreenFrameBuffer renderScreen_(const ScreenFragment& frag);
// Its colour image (the last, and only, image of that frame buffer).
ScreenImage renderScreen(const ScreenFragment& frag);

// Uploads the screen quad and attaches it to the renderer's slot "ScreenQuad" (the warning of an
// unknown slot when the renderer has none).
void initUtility(const Vexlin::GL::Type::Renderer& renderer);

// How a pass reads what an earlier pass drew: the colour image as a square float RGBA texture of
// `size` texels (one layer, no mip-maps) read through a linear, edge-clamped sampler.
Exp<F, Sampler2D> imageSampler(std::uint32_t size, const ScreenImage& image);

} // namespace Utility
