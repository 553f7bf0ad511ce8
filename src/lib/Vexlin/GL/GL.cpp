/*
 * Turns a pipeline output into a renderer and hands out typed setters for its uniforms.
 * Compilation converts the output into a single Core::DAG, prints the graph, derives the two
 * universe fields from the finished graph and moves the whole DAG into the backend. The accessors
 * at the end wrap one template that looks a name up in a setter table and gives back a callable
 * even when the lookup fails.
 */
#include "Vexlin/GL.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/GL/Backend.hpp"

#include <iostream>
#include <utility>

namespace Vexlin::GL {

// The root id stands on a line of its own, then each entry follows as (id,(type,node)) in the
// order forEach visits them.
std::string graphDump(std::int64_t root, const Core::DAG& dag)
{
    std::string out = std::to_string(root) + "\n";
    dag.dagExp.toValue().forEach([&](std::int64_t id, const Core::Exp& node) {
        out += '(';
        out += std::to_string(id);
        out += ",(";
        showsPrec(out, 0, dag.dagTy.at(id));
        out += ',';
        showsPrec(out, 0, node);
        out += "))\n";
    });
    return out;
}

Renderer compileRenderer(const Language::HOAS::GPOutput& output)
{
    Core::DAG dag = Core::emptyDAG();
    const std::int64_t root = Convert::ToDeBruijn::convertGPOutput(output).unN(dag);
    std::cout << graphDump(root, dag);
    std::cerr << "GL.compileRenderer\n";
    // Both universes are computed from the DAG as the conversion left it, so they cannot be moved
    // above it.
    dag.expUniverseV = Core::mkExpUni(dag);
    dag.gpUniverseV = Core::mkGPUni(dag);
    // Held by value, since the DAG itself is moved into the call below.
    const Core::Exp node = Core::toExp(dag, root);
    return Backend::compileRenderer(std::move(dag), node);
}

namespace {

// The setter of entry `name` when it has alternative T, else one that ignores its value.
template <Core::InputType T> SetterOf<T> uniformOf(const Core::ByteString& name, const UniformSetters& table)
{
    const auto entry = table.find(name);
    if (entry != table.end()) {
        if (const SetterOf<T>* setter = entry->second.accessIf<T>()) {
            return *setter;
        }
    }
    // Reached for an unknown name as well as for an entry of another type, so either mistake shows
    // as a uniform that does not change, not as an error.
    return [](Type::HostValue<T>) {};
}

} // namespace

#define VEXLIN_GL_UNIFORM_ACCESSOR(T)                                                                        \
    SetterOf<Core::InputType::T> uniform##T(const Core::ByteString& name, const UniformSetters& table)       \
    {                                                                                                        \
        return uniformOf<Core::InputType::T>(name, table);                                                   \
    }
VEXLIN_GL_UNIFORM_ACCESSOR(Bool)
VEXLIN_GL_UNIFORM_ACCESSOR(V2B)
VEXLIN_GL_UNIFORM_ACCESSOR(V3B)
VEXLIN_GL_UNIFORM_ACCESSOR(V4B)
VEXLIN_GL_UNIFORM_ACCESSOR(Word)
VEXLIN_GL_UNIFORM_ACCESSOR(V2U)
VEXLIN_GL_UNIFORM_ACCESSOR(V3U)
VEXLIN_GL_UNIFORM_ACCESSOR(V4U)
VEXLIN_GL_UNIFORM_ACCESSOR(Int)
VEXLIN_GL_UNIFORM_ACCESSOR(V2I)
VEXLIN_GL_UNIFORM_ACCESSOR(V3I)
VEXLIN_GL_UNIFORM_ACCESSOR(V4I)
VEXLIN_GL_UNIFORM_ACCESSOR(Float)
VEXLIN_GL_UNIFORM_ACCESSOR(V2F)
VEXLIN_GL_UNIFORM_ACCESSOR(V3F)
VEXLIN_GL_UNIFORM_ACCESSOR(V4F)
VEXLIN_GL_UNIFORM_ACCESSOR(M22F)
VEXLIN_GL_UNIFORM_ACCESSOR(M23F)
VEXLIN_GL_UNIFORM_ACCESSOR(M24F)
VEXLIN_GL_UNIFORM_ACCESSOR(M32F)
VEXLIN_GL_UNIFORM_ACCESSOR(M33F)
VEXLIN_GL_UNIFORM_ACCESSOR(M34F)
VEXLIN_GL_UNIFORM_ACCESSOR(M42F)
VEXLIN_GL_UNIFORM_ACCESSOR(M43F)
VEXLIN_GL_UNIFORM_ACCESSOR(M44F)
VEXLIN_GL_UNIFORM_ACCESSOR(FTexture2D)
#undef VEXLIN_GL_UNIFORM_ACCESSOR

} // namespace Vexlin::GL
