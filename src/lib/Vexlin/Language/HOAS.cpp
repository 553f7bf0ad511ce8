/*
 * Builds the immutable, shared nodes of pipeline descriptions and controls how they are freed.
 * Each node constructor packs its arguments into one alternative of the node variant and passes it
 * through a single factory, which attaches a custom deleter to the shared handle. That deleter
 * turns nested releases into a loop using a per-thread queue, so no locking is needed. Type
 * descriptors are kept as bare addresses, so whatever is passed by reference as a type must
 * outlive the nodes. The output constructors at the end wrap finished nodes in separate shared
 * records.
 */
#include "Vexlin/Language/HOAS.hpp"

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Show.hpp"

#include <array>
#include <vector>

namespace Vexlin::Language::HOAS {

namespace Untyped {

namespace {

// Nodes whose last handle goes while another node is being freed; freed by the outermost
// release, one after the other, so that freeing a chain never recurses through it.
thread_local std::vector<const NodeData*>* pendingRelease = nullptr;

struct ReleaseNode {
    // For a chain A to B to C, deleting A drops its handle to B, which re-enters this operator,
    // queues B and returns; the loop then deletes B, which queues C. The stack therefore stays two
    // releases deep whatever the chain's length. Being noexcept, a failed queue allocation ends
    // the program.
    void operator()(const NodeData* node) const noexcept
    {
        if (pendingRelease != nullptr) {
            pendingRelease->push_back(node);
            return;
        }
        std::vector<const NodeData*> pending{node};
        // Must be set before the first delete, because destroying a node's members is what calls
        // back into this operator.
        pendingRelease = &pending;
        while (!pending.empty()) {
            const NodeData* next = pending.back();
            // Removed before the delete, since the delete may append children and reallocate the
            // vector.
            pending.pop_back();
            delete next;
        }
        // The queue is a local about to be destroyed; a stale pointer would send the thread's next
        // release into a dead vector.
        pendingRelease = nullptr;
    }
};

} // namespace

struct NodeFactory {
    // Node's constructor is private and befriends this struct, so every node gets the queueing
    // deleter here. make_shared could not be used, as it accepts no deleter.
    static Node make(NodeData data)
    {
        return Node(std::shared_ptr<const NodeData>(new NodeData(std::move(data)), ReleaseNode{}));
    }
};

namespace {
Node make(NodeData data)
{
    return NodeFactory::make(std::move(data));
}
} // namespace

Kind Node::kind() const
{
    // The cast relies on Kind listing its values in the same order as the variant's alternatives:
    // a Let holds index 2 and Kind::Let is 2. Change both lists together.
    return static_cast<Kind>(data_->index());
}

Node makeTag(std::int64_t level, std::string text, const Core::Ty& type)
{
    return make(Tag{level, std::move(text), &type});
}

Node makeArgument(const Core::Ty& type)
{
    return make(Tag{std::nullopt, Core::show(type), &type});
}

Node makeShr(const Core::N& builder)
{
    // Copies the builder to the heap, so the caller's object may go away after the call.
    return make(Shr{std::make_shared<const Core::N>(builder)});
}

Node makeLetReference()
{
    // Every call yields a distinct node, so references belonging to nested Lets can be told apart
    // by identity, although all hold a null builder.
    return make(Shr{nullptr});
}

Node makeLet(Node bound, Node reference, Node body, const Core::Ty& boundType, const Core::Ty& type)
{
    return make(Let{std::move(bound), std::move(reference), std::move(body), &boundType, &type});
}

Node makeVar(std::int64_t level, std::string text)
{
    return make(Var{level, std::move(text)});
}

Node makeConst(const Core::Ty& type, std::optional<Core::Value> value)
{
    return make(Const{&type, std::move(value)});
}

Node makePrimVar(const Core::Ty& type, Core::ByteString name)
{
    return make(PrimVar{&type, std::move(name)});
}

Node makeUni(const Core::Ty& type, Core::ByteString name)
{
    return make(Uni{&type, std::move(name)});
}

Node makeCond(const Core::Ty& type, Node condition, Node whenTrue, Node whenFalse)
{
    return make(Cond{&type, std::move(condition), std::move(whenTrue), std::move(whenFalse)});
}

Node makePrimApp(PrimFun::Prim prim, const Core::Ty& argumentType, const Core::Ty& type, Node argument)
{
    return make(PrimApp{prim, &argumentType, &type, std::move(argument)});
}

Node makeTup(const Core::Ty& type, std::vector<TupComponent> components)
{
    return make(Tup{&type, std::move(components)});
}

Node makePrj(std::int64_t index, const Core::Ty& type, const Core::Ty& tupleType, Node tuple)
{
    // Only records the index, without a range check; with three components, index 0 means the
    // third and 2 the first.
    return make(Prj{index, &type, &tupleType, std::move(tuple)});
}

Node makeSampler(const Core::Ty& type, Core::Filter filter, Core::EdgeMode edgeMode, Node texture)
{
    return make(Sampler{&type, filter, edgeMode, std::move(texture)});
}

Node makeTextureSlot(Core::ByteString name, Core::TextureType type)
{
    return make(TextureSlot{std::move(name), std::move(type)});
}

Node makeTexture(Core::TextureType type, std::optional<Core::Value> size, Core::MipMap mipMap,
                 std::vector<Node> images)
{
    return make(Texture{std::move(type), std::move(size), std::move(mipMap), std::move(images)});
}

Node makeLoop(const Core::Ty& stateType, const Core::Ty& type, Function step, Function condition,
              Function result, Node initial)
{
    // The typed Loop applies each function to its own placeholder, so the three share no argument
    // node even though all take the state type.
    return make(Loop{&stateType, &type, std::move(step), std::move(condition), std::move(result),
                     std::move(initial)});
}

Node makeFetch(Core::ByteString slot, Core::FetchPrimitive primitive, Core::Attributes inputs)
{
    return make(Fetch{std::move(slot), primitive, std::move(inputs)});
}

Node makeTransform(const Core::Ty& inputType, VertexFunction function, Node stream)
{
    return make(Transform{&inputType, std::move(function), std::move(stream)});
}

Node makeReassemble(GeometryShader shader, Node stream)
{
    return make(Reassemble{std::move(shader), std::move(stream)});
}

Node makeRasterize(Core::RasterContext context, Node stream)
{
    return make(Rasterize{std::move(context), std::move(stream)});
}

Node makeFrameBuffer(std::vector<Core::Image> images)
{
    return make(FrameBuffer{std::move(images)});
}

Node makeAccumulate(const Core::Ty& inputType, AccumulationContext context, FragmentFilter filter,
                    FragmentFunction function, Node stream, Node frameBuffer)
{
    return make(Accumulate{&inputType, std::move(context), std::move(filter), std::move(function),
                           std::move(stream), std::move(frameBuffer)});
}

Node makePrjFrameBuffer(Core::ByteString name, std::int64_t index, Node frameBuffer)
{
    return make(PrjFrameBuffer{std::move(name), index, std::move(frameBuffer)});
}

Node makePrjImage(Core::ByteString name, std::int64_t index, Node image)
{
    return make(PrjImage{std::move(name), index, std::move(image)});
}

const Node& emptyTuple()
{
    // Never freed: expressions built during static destruction may still refer to it.
    static const Node* const node = new Node(makeTup(ReifyType::tupleType<std::tuple<>>(), {}));
    // The static handle keeps one reference, so any copy of it reports shared() as true.
    return *node;
}

} // namespace Untyped

GPOutput GPOutput::samplerOut(Core::ByteString name, Untyped::Node sampler)
{
    return GPOutput(std::make_shared<const Untyped::GPOutputData>(
        Untyped::SamplerOut{std::move(name), std::move(sampler)}));
}

GPOutput GPOutput::screenOut(Untyped::Node image)
{
    return GPOutput(std::make_shared<const Untyped::GPOutputData>(Untyped::ScreenOut{std::move(image)}));
}

GPOutput GPOutput::multiOut(std::vector<GPOutput> outputs)
{
    return GPOutput(std::make_shared<const Untyped::GPOutputData>(Untyped::MultiOut{std::move(outputs)}));
}

GPOutput MultiOut(std::vector<GPOutput> outputs)
{
    // Goes through the static member because GPOutput's constructor is private.
    return GPOutput::multiOut(std::move(outputs));
}

} // namespace Vexlin::Language::HOAS
