#pragma once
// A converted graph as text: one printed node per entry, in id order. Tests state the graph they
// expect of an expression or a pipeline as such a list.

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// The nodes of `dag`, printed, in id order.
inline std::vector<std::string> nodeLines(const Vexlin::Core::DAG& dag)
{
    std::vector<std::string> nodes;
    for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
        nodes.push_back(Vexlin::Core::show(Vexlin::Core::toExp(dag, id)));
    }
    return nodes;
}

// The nodes of the graph that the expression `node` alone converts into.
inline std::vector<std::string> graphLines(const Vexlin::Language::HOAS::Untyped::Node& node)
{
    Vexlin::Core::DAG dag = Vexlin::Core::emptyDAG();
    Vexlin::Convert::ToDeBruijn::convertExp(node).unN(dag);
    return nodeLines(dag);
}

} // namespace TestSupport
