#pragma once
// The per-step GL state of a renderer's passes: the clear of a frame buffer, the rasterisation
// state and the accumulation state (depth, blending, colour mask, viewport) of a drawing step.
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
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <string_view>

namespace Vexlin::GL::Compile {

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
