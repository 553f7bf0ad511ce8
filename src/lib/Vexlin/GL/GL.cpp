#include "Vexlin/GL.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/GL/Backend.hpp"

#include <iostream>
#include <utility>

namespace Vexlin::GL {

std::string graphDump(std::int64_t root, const Core::DAG& dag)
{
    std::string out = std::to_string(root) + "\n";
    dag.dagExp.toValue.forEach([&](std::int64_t id, const Core::Exp& node) {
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
    dag.expUniverseV = Core::mkExpUni(dag);
    dag.gpUniverseV = Core::mkGPUni(dag);
    const Core::Exp node = Core::toExp(dag, root);
    return Backend::compileRenderer(std::move(dag), node);
}

} // namespace Vexlin::GL
