#pragma once
// Conversion of a pipeline description into the expression graph.
//
// `convertGPOutput(out)` returns the graph builder of the whole pipeline; running it on a store
// adds the pipeline's nodes and yields the id of the output node:
//
//     Core::DAG dag = Core::emptyDAG();
//     std::int64_t root = convertGPOutput(pipeline).unN(dag);
//
// Nodes are added depth first, children before their parent, earlier fields before later ones;
// a node equal to an earlier one gets the earlier id and one more request. Each shader function
// was applied once, when its node was made, to a placeholder of its argument; converting the
// function binds that placeholder to the current De Bruijn level (counted from the outermost
// function: 0 for the functions of a pass, one more inside each enclosing function) and gives
// `Lam` (`Body` body) of the argument's type, the body one level deeper; every use of the
// argument becomes the same `Var` node (level, text of the argument's node type). A `Let`
// converts its bound value once and hands the body's uses that node; a value written twice
// without `Let` is converted twice (and merged by the store). One thing keeps loops right: a
// loop binds its state at the depth where it is translated into GLSL, so where a bound value is
// used inside a deeper function (another loop's step, say) the use gets a copy of the bound
// value's nodes with the levels its own loops bind moved to that depth (levels of enclosing
// functions stay); nodes that reach no such level are shared as they are, and each node is copied
// once per depth. Typed primitives become graph primitives, tuple indices become offsets (the
// number of flattened values after the component).
//
// Reuse. A description node that several places share (a uniform, a helper's result used by
// several passes, a pass sampled by several others) is converted at each use as if it were
// written there, and the store's use counts record every such request. The converter does that
// work once per binding context and repeats only the counting: the first conversion of a shared
// node at a depth keeps the ids it requested, in order, as a record (a record refers to the records
// of the shared nodes below it, so records take memory in proportion to the requests made, not to
// the requests repeated); a later use at the same depth raises the count of each recorded id by
// one (`Core::countRequest`), exactly what converting it again would do, since every node that
// conversion requests is in the store already and would be found. What a conversion depends on
// besides the depth is the bindings it reads (argument placeholders, Let references); bindings
// nest, so a kept conversion records the innermost binding it read and is reused only while that
// binding is still in force. Which nodes are shared comes from the description's own handles
// (`Node::shared`). A node whose conversion runs a builder held in a `Shr` is converted at every
// use, since the builder's requests are its own.
//
// The builder does its work when it runs, with an explicit stack: the depth of a description
// costs heap memory, not native stack. Conversion stops with a fatal error when it meets a node
// it cannot convert: a `Var` or a pipeline object where an expression belongs, an expression
// where a pipeline object belongs, a projection whose tuple type is not a tuple, a sampler used
// as a constant.
//
// `convertExp` converts one expression at a binding depth (0 for a pipeline's own
// expressions); it serves code that builds graphs of single expressions.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Language/HOAS.hpp"

#include <cstdint>

namespace Vexlin::Convert::ToDeBruijn {

Core::N convertGPOutput(const Language::HOAS::GPOutput& output);

Core::N convertExp(const Language::HOAS::Untyped::Node& exp, std::int64_t depth = 0);

} // namespace Vexlin::Convert::ToDeBruijn
