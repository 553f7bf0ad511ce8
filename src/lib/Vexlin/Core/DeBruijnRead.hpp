#pragma once
// Readers of the expression graph (DeBruijn.hpp), by the rules of Read.hpp:
//   Exp            a node: "PassAll" at any level, every other node its name and its fields at
//                  level 11 (node ids and plain integers, id lists, texts, byte strings, IR
//                  values), only at level <= 10;
//   UniverseArray  "fromList" and a list of lists of nodes, at level <= 10 (kept as written);
//   DAG            the record "DAG {dagExp = ..., dagTy = ..., dagCount = ..., expUniverseV =
//                  ..., gpUniverseV = ...}", every field once and in this order, at level <= 11.
// A store is built from its fields as read: nothing checks that ids, types, counts and
// reachability lists agree (queries on an inconsistent store fail as DeBruijn.hpp says).

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Read.hpp"
#include "Vexlin/Core/TypeRead.hpp"
#include "Vexlin/Core/Util/BiMapRead.hpp"

#include <vector>

namespace Vexlin::Core {

VEXLIN_READ_SERVICE(Exp);
VEXLIN_READ_SERVICE(DAG);

template <> struct ReadService<UniverseArray> {
    static const TextParser<UniverseArray>& parser();
    static const TextParser<std::vector<UniverseArray>>& listParser();
};

} // namespace Vexlin::Core
