#pragma once
// Helpers shared by the expression graph tests.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Fatal.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Vexlin::Core {

inline void PrintTo(const Exp& e, std::ostream* os)
{
    *os << show(e);
}

} // namespace Vexlin::Core

namespace GraphTest {

using namespace Vexlin::Core;

using TestSupport::fatalMessage;

inline Ty floatTy()
{
    return Single{InputType::Float};
}

inline Ty unknownTy(std::string label)
{
    return Unknown{std::move(label)};
}

// Textual forms of a list of nodes, one string per node, for readable comparisons.
inline std::vector<std::string> texts(const std::vector<Exp>& nodes)
{
    std::vector<std::string> out;
    for (const Exp& e : nodes) {
        out.push_back(show(e));
    }
    return out;
}

// A store completed with both reachability arrays.
inline DAG completed(DAG dag)
{
    dag.expUniverseV = mkExpUni(dag);
    dag.gpUniverseV = mkGPUni(dag);
    return dag;
}

} // namespace GraphTest
