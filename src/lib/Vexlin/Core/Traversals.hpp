#pragma once
// Questions asked of a finished pipeline graph: what an expression or a pipeline object depends
// on, which frame buffer produces an image, which passes draw into a frame buffer and in which
// order, and what one pass draws.
//
// Every operation takes a store whose reachability arrays have been added (`mkExpUni`,
// `mkGPUni`) and returns a list of nodes. None walks the graph: each reads the precomputed
// entries. The lists are exactly these, repetitions included, which later code relies on:
//
//   expUniverse(dag, e)    the entry of e in expUniverseV: e and what it reaches through
//                          expression children, ascending ids, so e comes last
//   expUniverse_(dag, e)   e, then expUniverse(dag, e): e first and last
//   gpUniverse(dag, e)     e, then the entry of e in gpUniverseV (which starts with e): e, e, ...
//   gpUniverse_(dag, e)    e, then gpUniverse(dag, e): e, e, e, ...
//
// `expUniverse` / `expUniverse_` also take a node id (the node with that id) or a list of any of
// these (the results concatenated in list order, so a node reached from two elements occurs in
// both parts).
//
//   findFrameBuffer(dag, e) the first FrameBuffer or Accumulate of gpUniverse_(dag, e); e itself
//                          when it is one (no lookup), else the one with the highest id that e
//                          reaches through pipeline children; none is the fatal error
//                          "findFrameBuffer: nil"
//   renderChain(dag, e)    Accumulate: renderChain of its previous frame buffer, then e;
//                          FrameBuffer: [e]; anything else: []
//   drawOperations(dag, e) Accumulate: e, its fragment stream s, then gpUniverse(dag, s) (so s
//                          three times in a row); FrameBuffer: [e]; anything else: []
//
// A node the store lacks stops in `toExpId`, an id it lacks in `toExp`, and a store without
// reachability arrays with the array's range failure. A previous-frame-buffer chain that returns
// to a pass already visited (possible only in a store read back from text) is a fatal error
// rather than an endless walk.

#include "Vexlin/Core/DeBruijn.hpp"

#include <cstdint>
#include <vector>

namespace Vexlin::Core {

namespace TraversalDetail {

void appendExpUniverse(const DAG& dag, const Exp& node, bool withHead, std::vector<Exp>& out);
void appendExpUniverse(const DAG& dag, std::int64_t id, bool withHead, std::vector<Exp>& out);

template <class T>
void appendExpUniverse(const DAG& dag, const std::vector<T>& xs, bool withHead, std::vector<Exp>& out)
{
    for (const T& x : xs) {
        appendExpUniverse(dag, x, withHead, out);
    }
}

} // namespace TraversalDetail

std::vector<Exp> expUniverse(const DAG& dag, const Exp& node);
std::vector<Exp> expUniverse_(const DAG& dag, const Exp& node);
std::vector<Exp> expUniverse(const DAG& dag, std::int64_t id);
std::vector<Exp> expUniverse_(const DAG& dag, std::int64_t id);

template <class T> std::vector<Exp> expUniverse(const DAG& dag, const std::vector<T>& xs)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, xs, false, out);
    return out;
}

template <class T> std::vector<Exp> expUniverse_(const DAG& dag, const std::vector<T>& xs)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, xs, true, out);
    return out;
}

std::vector<Exp> gpUniverse(const DAG& dag, const Exp& node);
std::vector<Exp> gpUniverse_(const DAG& dag, const Exp& node);

Exp findFrameBuffer(const DAG& dag, const Exp& node);
std::vector<Exp> drawOperations(const DAG& dag, const Exp& node);
std::vector<Exp> renderChain(const DAG& dag, const Exp& node);

} // namespace Vexlin::Core
