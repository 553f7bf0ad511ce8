#pragma once
// The GL back-end as applications use it: compiling a pipeline description into a renderer, and
// finding the setters of its uniforms by name.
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
//
// Uniforms by name. A renderer's `uniformSetter` table and an object's `objectUniformSetter` table
// hold one setter per uniform name; the 26 accessors give the setter of one name and one value
// type, so application code can write a uniform without asking whether the pipeline has it:
//
//     const auto setTime = Vexlin::GL::uniformFloat("time", r.uniformSetter);   // once
//     setTime(seconds);                                                          // every frame
//
// The name must equal a key byte for byte and the entry must be of the accessor's type; anything
// else gives a setter that ignores its value. A setter only stores the value: it reaches GL when
// the objects that use it are drawn, so the last value set before a frame is the one it draws
// with. The accessors keep nothing and never change the table.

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

// ---------------------------------------------------------------------------------------------
// Uniform accessors.

// A table of uniform setters (a renderer's or an object's) and the setter of values of type T.
using UniformSetters = Type::NameMap<Type::UniformSetter>;
template <Core::InputType T> using SetterOf = Type::SetterForm::Access<Type::HostValue<T>>;

SetterOf<Core::InputType::Bool> uniformBool(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V2B> uniformV2B(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V3B> uniformV3B(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V4B> uniformV4B(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::Word> uniformWord(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V2U> uniformV2U(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V3U> uniformV3U(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V4U> uniformV4U(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::Int> uniformInt(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V2I> uniformV2I(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V3I> uniformV3I(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V4I> uniformV4I(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::Float> uniformFloat(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V2F> uniformV2F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V3F> uniformV3F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::V4F> uniformV4F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M22F> uniformM22F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M23F> uniformM23F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M24F> uniformM24F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M32F> uniformM32F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M33F> uniformM33F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M34F> uniformM34F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M42F> uniformM42F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M43F> uniformM43F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::M44F> uniformM44F(const Core::ByteString& name, const UniformSetters& table);
SetterOf<Core::InputType::FTexture2D> uniformFTexture2D(const Core::ByteString& name,
                                                        const UniformSetters& table);

} // namespace Vexlin::GL
