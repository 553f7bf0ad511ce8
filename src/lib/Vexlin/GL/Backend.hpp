#pragma once
// The renderer compiler: from a pipeline's graph store and output node to a `Renderer`, and the
// pass machinery it is built from (which passes a pipeline has and in what order, the render
// state, the textures the passes draw into, where each pass draws, and one descriptor per step).
//
// Renderer. `compileRenderer(dag, output)` describes the output (the framebuffer a `ScreenOut`
// shows, or the one behind the single image of a `SamplerOut`'s texture, with the projection
// index), orders the passes and reads the drawing steps of every pass's render chain, in pass
// order and chain order, for the slot tables: per slot the fetch primitive of the first step that
// reads it, and the unions of the steps' attribute and uniform tables, the earlier step winning a
// name. A step's uniform table holds its `Uni` nodes and the samplers of texture slots it reaches
// through expression children (a `Uni` overriding a slot of the same name, the smallest input
// type winning among entries of one kind). All of this only computes values: a rejected output
// (`MultiOut`, a sampler output of two images, ...) or a uniform of a type that is not one input
// type fails before any uniform cell, texture, program or framebuffer exists. Then it creates one
// uniform cell per distinct (name, type) pair (the name-keyed tables keep the smallest type of a
// name), the slot descriptors, the render textures, the descriptor of every distinct step in
// ascending node order (which compiles the drawing steps) and the setup of every pass in pass
// order, with the trace "number of passes: N", "pass #i", " - draw count: k" (the chain length,
// clear included) and the summary line. `render` resets the texture-unit cache, then runs each
// pass: its setup, then its chain's step actions. `dispose` deletes the render textures, then
// releases each pass: its framebuffer, then its steps. A step can lie on the chains of two passes
// (a pass that samples an intermediate state of another's chain); it runs with each, but is
// released once, with the first pass that holds it.
//
// Step descriptors. `mkRenderDescriptor` makes a clear step's descriptor (its clear each frame,
// nothing to release, its colour images counted as outputs) or compiles a drawing step, whose
// samplers over render textures (ascending node order) take texture units 0, 1, ..., and whose
// samplers over texture slots follow. Each frame, before the step's own action, the renderer binds
// those render textures by the target each was created for, skipping a unit the texture-unit
// cache says already holds the texture. Any other node kind is refused ("GP node type error:
// should be FrameBuffer but got: <Kind>").
//
// Passes. A pass is a framebuffer-producing node (`FrameBuffer` or `Accumulate`): the one the
// output shows and the one behind every image of every `Texture` node of the store (reached or
// not from the output), each once, in ascending id (`orderedFrameBuffersFromGP`). Ids grow from
// children to parents, so a pass comes after every pass whose image it samples; no separate
// dependency search is made. `findFetch` gives the input slot a drawing step reads (the `Fetch`
// with the highest id its stream reaches). `nubS` is the module's one duplicate-removing sort
// (an ordered set under the key order, so NaN-holding nodes are found again).
//
// Render state and render textures. `mkRenderState` reads the number of combined texture units
// once (one cache entry per unit, all -1) and starts the target size at (0, 0).
// `mkRenderTextures` creates one texture per render sampler (a `Sampler` whose texture child is a
// `Texture`) of the pipeline's pass universe, numbered 0, 1, ... in ascending node order (filter,
// then edge mode, then texture id: not pass order), named "renderTex_<N>", one trace line each;
// a failure while texture N is created leaves lines 0 .. N-1 written. Besides each texture's
// name the table keeps its GL target (2D, 2D array or cube map, as it was created), which the
// per-frame binding needs. The pass-sampler query is worked out anew at each call.
//
// Pass setup. `mkPassSetup` makes, at compile time and once, where one pass draws, with its trace:
// - the screen pass draws into the default framebuffer: each frame the screen size (0 x 0 until
//   set) becomes the target size and the viewport, and the back-left buffer the draw buffer of
//   the one output shown; it creates and releases nothing;
// - an off-screen pass gets a framebuffer object whose colour attachments are the render
//   textures sampled from this pass (slot k is GL_COLOR_ATTACHMENT0 + k; 2D arrays and cube maps
//   attached layered), a draw-buffer list mapping colour number n (counted from the first output)
//   to its attachment, and, when it uses depth, a depth texture of the first attachment's size
//   and layer count. Each frame it binds its framebuffer, and its size becomes the target size
//   and the viewport. Its release deletes the framebuffer and the depth texture.
// Failures happen when the work that needs the value happens: a size mismatch of the attachments
// at compile time; a pass without any attachment fails ("texSizes2") the first time its setup
// runs, a first size that is no `VV2U` when the depth texture is defined or else at that first
// run. GL errors and an incomplete framebuffer are read and dropped, never acted upon.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/GL/Compile.hpp"
#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vexlin::GL::Backend {

using Core::ByteString;

// A table keyed by graph nodes in the node order.
template <class V> using ExpMap = std::map<Core::Exp, V, Core::KeyLess>;

// ---------------------------------------------------------------------------------------------
// Pass order.

// The distinct elements of `xs` in ascending order (the key order of the IR values).
template <class T> std::vector<T> nubS(const std::vector<T>& xs)
{
    const std::set<T, Core::KeyLess> distinct(xs.begin(), xs.end());
    return std::vector<T>(distinct.begin(), distinct.end());
}

// The passes of the pipeline whose result is drawn by `output` (a framebuffer-producing node), in
// execution order. Stops with "findFrameBuffer: nil" when the output or any image of any texture
// of the store reaches no framebuffer-producing node.
std::vector<Core::Exp> orderedFrameBuffersFromGP(const Core::DAG& dag, const Core::Exp& output);

// The `Fetch` node a drawing step reads; none for a clear step or any other node.
std::optional<Core::Exp> findFetch(const Core::DAG& dag, const Core::Exp& pass);

// Read and drop the GL error state / the draw framebuffer's status; they write nothing.
void printGLStatus();
void printFBOStatus();

// ---------------------------------------------------------------------------------------------
// Render state and render textures.

// A new render state: one texture-unit entry (-1) per combined texture unit GL reports, target
// size (0, 0).
Type::RenderState mkRenderState();

// A render texture: its GL name and the target it was created for.
struct RenderTexture {
    std::uint32_t textureObject;
    std::uint32_t target; // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY or GL_TEXTURE_CUBE_MAP
};

// The samplers whose texture shows an image of a pass, in ascending node order.
using PassSamplerQuery = std::function<std::vector<Core::Exp>(const Core::Exp&)>;

// The render textures of a renderer and the tables that find them.
struct RenderTextures {
    ExpMap<std::string> slotSamplerNames;   // slot sampler -> its texture slot's name (as text)
    ExpMap<std::string> renderTextureNames; // render sampler -> "renderTex_<N>"
    ExpMap<RenderTexture> renderTextures;   // render sampler -> its texture
    Type::Action release;                   // deletes the textures, in number order
    PassSamplerQuery passSamplers;          // pass -> the render samplers showing its images
};

// The sampler output of a pipeline whose output is a `SamplerOut`: its name and `Sampler` node.
using SamplerOutput = std::optional<std::pair<ByteString, Core::Exp>>;

// Creates the render textures of the samplers reached through expression children from `nodes`
// (the pipeline nodes of every pass) and of the sampler output, and writes one trace line each.
RenderTextures mkRenderTextures(const Core::DAG& dag, const std::vector<Core::Exp>& nodes,
                                const SamplerOutput& samplerOutput);

// ---------------------------------------------------------------------------------------------
// Pass setup.

// The screen size (width, height) that `setScreenSize` writes; (0, 0) at first.
using ScreenSize = Type::Cell<std::pair<std::uint64_t, std::uint64_t>>;

// Where a pass stands: whether it is the screen pass, the 1-based position of the output shown
// on screen among its colour outputs, and its number of colour outputs.
struct PassPlacement {
    bool isLastPass;
    std::int64_t outIdx;
    std::int64_t outCount;
};

struct PassSetup {
    Type::Action setup;   // every frame, before the pass's steps
    Type::Action release; // once, from the renderer's release
};

// Sets up where `pass` draws (see the header comment) and writes the trace lines of the setup.
PassSetup mkPassSetup(const ScreenSize& screenSize, const Type::RenderState& renderState,
                      const Core::DAG& dag, const ExpMap<RenderTexture>& renderTextures,
                      const PassSamplerQuery& passSamplers, const PassPlacement& placement,
                      const Core::Exp& pass);

// ---------------------------------------------------------------------------------------------
// Step descriptors and the renderer.

// A slot's descriptor: the steps that read it and a new, empty object set.
Type::SlotDescriptor mkSlotDescriptor(std::set<Core::Exp, Core::KeyLess> attachedGP);

// The descriptor of one step (a `FrameBuffer` or `Accumulate` node); compiles a drawing step.
// `getters` is the renderer's uniform getter table; the three tables are those of
// `mkRenderTextures`.
Type::RenderDescriptor mkRenderDescriptor(const Type::NameMap<Type::UniformGetter>& getters,
                                          const Compile::SharedDAG& dag, const Type::RenderState& renderState,
                                          const ExpMap<std::string>& slotSamplerNames,
                                          const ExpMap<std::string>& renderTextureNames,
                                          const ExpMap<RenderTexture>& renderTextures, const Core::Exp& pass);

// The renderer of the pipeline whose store is `dag` (reachability arrays filled) and whose output
// node (`SamplerOut` or `ScreenOut`) is `output`. Creates GL objects and writes the trace.
Type::Renderer compileRenderer(Core::DAG dag, const Core::Exp& output);

} // namespace Vexlin::GL::Backend
