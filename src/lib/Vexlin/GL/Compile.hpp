#pragma once
// The steps of a renderer's passes: the compilation of a drawing step into a linked program with
// its per-frame and release actions, and the GL state each step sets every time it runs (the
// clear of a frame buffer, the rasterisation state and the accumulation state: depth, blending,
// colour mask, viewport).
//
// Drawing steps. `compileRenderFrameBuffer` takes one `Accumulate` node whose fragment stream is
// `Rasterize` over `Transform` (vertex function, `Fetch`), or over `Reassemble` (geometry shader,
// that `Transform`). It generates the stage texts (the sampler-name map is the render-texture
// samplers followed by the slot samplers, a later pair's name counting for a node met twice),
// compiles each stage, binds fragment output "f<k>" to colour number k before linking, links,
// reads back the active uniforms and attributes, and points the samplers at texture units: the
// combined sampler list takes units 0, 1, 2, ... in order, an inactive sampler (one the linked
// program does not use) using up its unit all the same. Its uniform table is the program's
// uniform locations without the render-texture samplers (the renderer binds their textures
// itself) and with the unit, in place of the location, under each slot sampler's name: an
// `FTexture2D` upload takes that number as the unit to bind its texture to.
//   Every step is traced on standard output: the slot, each stage's heading, text and log, the
// output bindings, the tables (name-keyed tables as "fromList [...]"), the sampler list and the
// unit mapping. Labels marked so are written without a line end and the GL error state is read
// and dropped after them, so what comes next continues their line. A stage that fails to compile
// ("compileShader failed!") or a program that fails to link ("link program failed!", after its
// log) stops with a user error; a pass of another shape stops before any stage is generated
// (after the program object exists). Nothing is released on failure.
//   The per-frame action does nothing at all while the step's object set is empty. Otherwise it
// sets the rasterisation and the accumulation state, binds the program and runs the objects'
// draw actions, reading and dropping the GL error state between these. The release action
// deletes the program, then the vertex, geometry (when there is one) and fragment shaders.
//
// Set in full, every time. Each operation issues every GL call of its input whenever it runs,
// whatever GL already holds: nothing is cached or compared from one step or frame to the next, and
// the call counts are part of the behaviour. State an operation does not mention keeps the value
// the previous step, an earlier frame or another renderer left (culling under a line context,
// the stencil test, the depth state behind a stencil operation). None of them reads the GL error
// state: the drawing step that calls them reads it around them.
//
// Clear. `compileClearFrameBuffer(node)` makes the action that clears the frame buffer bound for
// drawing from a `FrameBuffer` node's images: at most one depth clear (only of an image at the
// head of the list), then at most one colour clear, whose colour comes from the first image the
// colour rule sees (an uncleared image there suppresses it). Each clear first opens the write mask
// it needs (glDepthMask(GL_TRUE), glColorMask with all four true), since a drawing step's masks
// stay in force after it and would otherwise keep the clear from reaching the buffer. Stencil
// images are never cleared (the back-end has no stencil support); a depth image directly behind a
// leading stencil image is passed over with it. The node is examined when the action runs.
//
// Rasterisation. `setupRasterContext(ctx)` sets what the context names: point size (or program
// point size) and the point fade threshold and sprite origin; line width and provoking vertex; or
// culling, polygon mode (with the point size or line width its mode carries), the polygon-offset
// capability of that mode, and the provoking vertex. It has no failure.
//
// Accumulation. `setupAccumulationContext(state, getters, dag, ctxId)` reads the
// `AccumulationContext` node anew and sets, in order: depth and stencil enables with the depth
// function and mask (decided by the head of the operation list); blending or logic operation and
// the colour mask of every colour operation, in list order; the viewport (the render-target size
// of `state`, or a constant or `V4U` uniform rectangle, each unsigned component handed to GL as
// the signed integer of the same bits). Its failures (a node of another kind, an operation that is
// not a colour operation after the head, a viewport of another kind or type) can only happen while
// a frame is drawn.
//
// Tracing. `print_` and `putStrLn_` are trace hooks that do nothing.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vexlin::GL::Compile {

// ---------------------------------------------------------------------------------------------
// Drawing steps.

// A store shared, read-only, by the actions of every step of a renderer.
using SharedDAG = std::shared_ptr<const Core::DAG>;

// (`Sampler` node, name of its sampler uniform) pairs, in ascending node order.
using SamplerPairs = std::vector<std::pair<Core::Exp, std::string>>;

// The generated text of one shader stage.
// clang-format off
struct VertexShaderSrc   { Core::ByteString text; static constexpr std::string_view name = "VertexShaderSrc";   static constexpr auto fields = std::make_tuple(&VertexShaderSrc::text); };
struct GeometryShaderSrc { Core::ByteString text; static constexpr std::string_view name = "GeometryShaderSrc"; static constexpr auto fields = std::make_tuple(&GeometryShaderSrc::text); };
struct FragmentShaderSrc { Core::ByteString text; static constexpr std::string_view name = "FragmentShaderSrc"; static constexpr auto fields = std::make_tuple(&FragmentShaderSrc::text); };
// clang-format on
struct ShaderSrc : Core::SumOf<VertexShaderSrc, GeometryShaderSrc, FragmentShaderSrc> {
    using SumOf::SumOf;
};
VEXLIN_SHOW_SERVICE(ShaderSrc);

// What the compilation of a drawing step gives.
struct DrawingStep {
    Type::Action render;                         // every frame (see the header comment)
    Type::Action release;                        // once, from the renderer's release
    Type::NameMap<std::int32_t> uniformLocation; // uniform -> location, slot sampler -> unit
    Type::NameMap<std::uint32_t> streamLocation; // attribute -> location
    std::int64_t fragmentOutCount;               // colour outputs of the fragment function
};

// Compiles the drawing step `pass` (an `Accumulate` node) and writes its trace. `state` and
// `getters` (the renderer's uniform getter table) are only kept for the per-frame action;
// `objects` is the step's object-set cell, read by the per-frame action every time it runs.
DrawingStep compileRenderFrameBuffer(const Type::RenderState& state,
                                     const Type::NameMap<Type::UniformGetter>& getters, const SharedDAG& dag,
                                     const SamplerPairs& renderTextureSamplers, const SamplerPairs& slotSamplers,
                                     const Type::Cell<Type::ObjectSet>& objects, const Core::Exp& pass);

// ---------------------------------------------------------------------------------------------
// Per-step state.

// The clear of a frame buffer: the action issues the clears of a `FrameBuffer` node's images.
// Making it calls nothing; a node of another kind fails when the action runs.
Type::Action compileClearFrameBuffer(const Core::Exp& node);

// Puts the rasterisation state of `ctx` into GL.
void setupRasterContext(const Core::RasterContext& ctx);

// Puts the accumulation state of the `AccumulationContext` node `contextId` into GL. A uniform
// viewport is read through `getters` (the renderer's uniform getter table) by its name; the
// viewport without one is the current `renderTargetSize` of `state`.
void setupAccumulationContext(const Type::RenderState& state,
                              const Type::NameMap<Type::UniformGetter>& getters, const Core::DAG& dag,
                              std::int64_t contextId);

// Trace hooks that do nothing.
template <class T> void print_(const T&) {}
inline void putStrLn_(std::string_view) {}

} // namespace Vexlin::GL::Compile
