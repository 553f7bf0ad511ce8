#pragma once
// The GL back-end as applications use it: compiling a pipeline description into a renderer.
//
//     #include "Vexlin/GL.hpp"
//     Vexlin::GL::Renderer r = Vexlin::GL::compileRenderer(pipeline);   // GL context current
//     r.setScreenSize(1280, 720);
//     r.render();                                                       // once per frame
//     r.dispose();                                                      // at the end
//
// `compileRenderer` converts the description into a graph on an empty store (so every renderer's
// ids start at 0), writes the graph dump to standard output (the output node's id on one line,
// then one line `(<id>,(<type>,<node>))` per node in ascending id order, in the IR's textual form,
// which the graph readers read back), writes "GL.compileRenderer" to standard error, adds the two
// reachability arrays and hands store and output node to the back-end's renderer compiler
// (Vexlin/GL/Backend.hpp), whose renderer it returns as it is. It keeps no state; every failure is
// that of the conversion or of the back-end.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/Type.hpp"
#include "Vexlin/Language/HOAS.hpp"

#include <cstdint>
#include <string>

namespace Vexlin::GL {

using Type::Renderer;

// The renderer of a pipeline description; needs the application's GL context to be current.
Renderer compileRenderer(const Language::HOAS::GPOutput& output);

// The graph dump: the root id, then one line per node of the store in ascending id order.
std::string graphDump(std::int64_t root, const Core::DAG& dag);

} // namespace Vexlin::GL
