#include "Vexlin/Core/Traversals.hpp"

#include <algorithm>

namespace Vexlin::Core {

namespace TraversalDetail {

void appendExpUniverse(const DAG& dag, const Exp& node, bool withHead, std::vector<Exp>& out)
{
    const std::int64_t id = toExpId(dag, node);
    if (withHead) {
        out.push_back(node);
    }
    dag.expUniverseV.appendTo(id, out);
}

void appendExpUniverse(const DAG& dag, std::int64_t id, bool withHead, std::vector<Exp>& out)
{
    appendExpUniverse(dag, toExp(dag, id), withHead, out);
}

} // namespace TraversalDetail

std::vector<Exp> expUniverse(const DAG& dag, const Exp& node)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, node, false, out);
    return out;
}

std::vector<Exp> expUniverse_(const DAG& dag, const Exp& node)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, node, true, out);
    return out;
}

std::vector<Exp> expUniverse(const DAG& dag, std::int64_t id)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, id, false, out);
    return out;
}

std::vector<Exp> expUniverse_(const DAG& dag, std::int64_t id)
{
    std::vector<Exp> out;
    TraversalDetail::appendExpUniverse(dag, id, true, out);
    return out;
}

namespace {

// `heads` copies of node, then its entry in gpUniverseV.
void appendGpUniverse(const DAG& dag, const Exp& node, int heads, std::vector<Exp>& out)
{
    const std::int64_t id = toExpId(dag, node);
    out.insert(out.end(), static_cast<std::size_t>(heads), node);
    dag.gpUniverseV.appendTo(id, out);
}

bool isFrameBuffer(const Exp& node)
{
    return node.is<FrameBuffer>() || node.is<Accumulate>();
}

} // namespace

std::vector<Exp> gpUniverse(const DAG& dag, const Exp& node)
{
    std::vector<Exp> out;
    appendGpUniverse(dag, node, 1, out);
    return out;
}

std::vector<Exp> gpUniverse_(const DAG& dag, const Exp& node)
{
    std::vector<Exp> out;
    appendGpUniverse(dag, node, 2, out);
    return out;
}

Exp findFrameBuffer(const DAG& dag, const Exp& node)
{
    // gpUniverse_ of node begins with node; only when node is no frame buffer are the rest read.
    if (isFrameBuffer(node)) {
        return node;
    }
    for (Exp& candidate : gpUniverse_(dag, node)) {
        if (isFrameBuffer(candidate)) {
            return std::move(candidate);
        }
    }
    fatal("findFrameBuffer: nil");
}

std::vector<Exp> drawOperations(const DAG& dag, const Exp& node)
{
    if (const Accumulate* pass = node.getIf<Accumulate>()) {
        const Exp& stream = toExp(dag, pass->stream);
        std::vector<Exp> out{node, stream};
        appendGpUniverse(dag, stream, 1, out);
        return out;
    }
    if (node.is<FrameBuffer>()) {
        return {node};
    }
    return {};
}

std::vector<Exp> renderChain(const DAG& dag, const Exp& node)
{
    // Walk down the previous-frame-buffer links, then list the chain bottom first. In a store
    // built by hash-consing every link goes to a smaller id, so a walk longer than the store
    // has nodes can only be a cycle.
    std::vector<Exp> chain;
    const Exp* current = &node;
    const std::int64_t limit = dag.dagExp.size();
    while (const Accumulate* pass = current->getIf<Accumulate>()) {
        if (static_cast<std::int64_t>(chain.size()) > limit) {
            fatal("renderChain: the previous frame buffers of " + show(node) + " form a cycle");
        }
        chain.push_back(*current);
        current = &toExp(dag, pass->previous);
    }
    if (current->is<FrameBuffer>()) {
        chain.push_back(*current);
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace Vexlin::Core
