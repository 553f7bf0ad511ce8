/*
 * Stores an expression graph in which equal nodes share one id, and lists the nodes that a given
 * node reaches. A deferred builder runs its child builders first, then passes their ids to the
 * direct form of the same name, which ends in hashcons, the one place here that adds a node, its
 * type and its count. Children are thus normally stored before their parent and have lower ids,
 * and the reachability arrays check and then rely on that order. Those arrays are snapshots of the
 * store, so build the graph completely before calling mkExpUni or mkGPUni. Reading them updates a
 * walk state and a cache that copies of an array share.
 */
#include "Vexlin/Core/DeBruijn.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <variant>

namespace Vexlin::Core {

Exp::Exp() = default;
Exp::Exp(const Exp&) = default;
Exp::Exp(Exp&&) noexcept = default;
Exp& Exp::operator=(const Exp&) = default;
Exp& Exp::operator=(Exp&&) noexcept = default;
Exp::~Exp() = default;

VEXLIN_DEFINE_VALUE_SERVICES(Exp)

std::uint64_t keyHash(const Exp& node)
{
    // A node holds child ids rather than child nodes, so the hash covers this one node and never
    // walks the graph below it.
    detail::KeyHasher h;
    detail::hashOf(h, node);
    return h.result();
}
VEXLIN_DEFINE_SHOW_SERVICE(DAG)

namespace {

// Prefix of the failed-pattern message in toExpId. The doubled backslashes are C++ escapes, so the
// text holds single ones.
constexpr std::string_view sourceModule = "src\\lib\\Vexlin\\Core\\DeBruijn";

// --- child relations ---------------------------------------------------------------------------

void put(Ids& out, std::int64_t id)
{
    out.push_back(id);
}
// Together with the single-id overload this lets putAll take ids and id lists mixed in one call.
// An empty list adds nothing.
void put(Ids& out, const Ids& ids)
{
    out.insert(out.end(), ids.begin(), ids.end());
}
// The comma fold runs left to right, so the order of the arguments is the order of the children in
// `out`.
template <class... Xs> void putAll(Ids& out, const Xs&... xs)
{
    (put(out, xs), ...);
}

// Expression children; the leaves (Var, Const, PrimVar, Uni, Fetch, FrameBuffer, TextureSlot,
// Texture, PassAll, MultiOut) take the template.
template <class A> void expKids(const A&, Ids&) {}
// These overloads win over the template for their exact type. A node type without an overload
// counts as a leaf and compiles without complaint, so a new alternative with children needs a line
// here, and one in gpKids if it has pipeline children.
void expKids(const Lam& x, Ids& o) { putAll(o, x.body); }
void expKids(const Body& x, Ids& o) { putAll(o, x.result); }
void expKids(const Apply& x, Ids& o) { putAll(o, x.function, x.argument); }
void expKids(const Tup& x, Ids& o) { putAll(o, x.components); }
void expKids(const Prj& x, Ids& o) { putAll(o, x.tuple); }
void expKids(const Cond& x, Ids& o) { putAll(o, x.condition, x.whenTrue, x.whenFalse); }
void expKids(const PrimApp& x, Ids& o) { putAll(o, x.argument); }
void expKids(const Sampler& x, Ids& o) { putAll(o, x.texture); }
void expKids(const Loop& x, Ids& o) { putAll(o, x.step, x.condition, x.result, x.initial); }
void expKids(const VertexOut& x, Ids& o) { putAll(o, x.position, x.pointSize, x.clipDistances, x.outputs); }
void expKids(const GeometryOut& x, Ids& o)
{
    putAll(o, x.vertexState, x.position, x.pointSize, x.clipDistances, x.outputs);
}
void expKids(const FragmentOut& x, Ids& o) { putAll(o, x.colors); }
void expKids(const FragmentOutDepth& x, Ids& o) { putAll(o, x.depth, x.colors); }
void expKids(const FragmentOutRastDepth& x, Ids& o) { putAll(o, x.colors); }
void expKids(const Transform& x, Ids& o) { putAll(o, x.function, x.stream); }
void expKids(const Reassemble& x, Ids& o) { putAll(o, x.shader, x.stream); }
void expKids(const Rasterize& x, Ids& o) { putAll(o, x.stream); }
// `previous` is not an expression child: the passes drawn earlier are reached only through the
// pipeline relation in gpKids.
void expKids(const Accumulate& x, Ids& o) { putAll(o, x.context, x.filter, x.function, x.stream); }
void expKids(const PrjFrameBuffer& x, Ids& o) { putAll(o, x.frameBuffer); }
void expKids(const PrjImage& x, Ids& o) { putAll(o, x.image); }
void expKids(const Flat& x, Ids& o) { putAll(o, x.value); }
void expKids(const Smooth& x, Ids& o) { putAll(o, x.value); }
void expKids(const NoPerspective& x, Ids& o) { putAll(o, x.value); }
void expKids(const GeometryShader& x, Ids& o) { putAll(o, x.primitives, x.vertices, x.emit); }
void expKids(const Filter_& x, Ids& o) { putAll(o, x.predicate); }
void expKids(const SamplerOut& x, Ids& o) { putAll(o, x.sampler); }
void expKids(const ScreenOut& x, Ids& o) { putAll(o, x.image); }
void expKids(const AccumulationContext& x, Ids& o)
{
    // Without a viewport size the node is a leaf; nothing is put in the list to mark the gap.
    if (x.viewportSize) {
        putAll(o, *x.viewportSize);
    }
}

// Pipeline children.
template <class A> void gpKids(const A&, Ids&) {}
// Only the stream is followed here, not the shader function, so a pipeline walk stays among
// pipeline stages. ScreenOut has no overload, so its pipeline entry holds just the node itself; a
// walk over the passes has to start at its image.
void gpKids(const Transform& x, Ids& o) { putAll(o, x.stream); }
void gpKids(const Reassemble& x, Ids& o) { putAll(o, x.stream); }
void gpKids(const Rasterize& x, Ids& o) { putAll(o, x.stream); }
// The one pipeline node with two children: the fragments being drawn and the frame buffer beneath
// them. Following `previous` leads through the earlier draws.
void gpKids(const Accumulate& x, Ids& o) { putAll(o, x.stream, x.previous); }
void gpKids(const PrjFrameBuffer& x, Ids& o) { putAll(o, x.frameBuffer); }
void gpKids(const PrjImage& x, Ids& o) { putAll(o, x.image); }

// Appends and never clears, which lets makeUniverseData pack the children of all nodes into one
// vector. Repeated children stay repeated: Tup with components 3, 3 gives 3, 3.
void appendChildren(bool pipeline, const Exp& node, Ids& out)
{
    if (pipeline) {
        std::visit([&](const auto& a) { gpKids(a, out); }, node.alt);
    } else {
        std::visit([&](const auto& a) { expKids(a, out); }, node.alt);
    }
}

} // namespace

Ids expChildren(const Exp& node)
{
    Ids out;
    appendChildren(false, node, out);
    return out;
}

Ids gpChildren(const Exp& node)
{
    Ids out;
    appendChildren(true, node, out);
    return out;
}

// --- reachability arrays -----------------------------------------------------------------------

struct UniverseArray::Data {
    // Explicit entries ...
    bool isExplicit = true;
    // In this form the entries are returned as given; the fields below stay empty and ids() and
    // collect() must not be called.
    std::vector<std::vector<Exp>> entries;

    // ... or entries computed on first read from the nodes and their children (all below the node).
    std::vector<Exp> nodes;
    // Holds one offset more than there are nodes, so the last node needs no special case. With
    // node 0 a leaf, node 1 having child 0 and node 2 having children 1 and 0, firstChild is 0, 0,
    // 1, 3 and children is 0, 1, 0.
    std::vector<std::size_t> firstChild; // children of node i: children[firstChild[i] .. firstChild[i+1])
    Ids children;
    bool descending = false;
    // Entries read so far are kept while they hold at most `budget` ids in all, so the kept
    // entries never outgrow a few times the graph; later entries are computed on each read.
    std::size_t budget = 0;
    // Sum of the sizes of the entries in memo. It and the fields below are mutable because reads
    // go through a pointer to const Data.
    mutable std::size_t kept = 0;
    // A null slot means the entry is not kept. Slots are filled at most once and never emptied, so
    // a reference to a kept entry lasts as long as this Data.
    mutable std::vector<std::unique_ptr<const Ids>> memo;
    // Result buffer of ids(), overwritten by the next entry that has to be computed.
    mutable Ids scratch;
    mutable std::vector<std::uint32_t> mark; // == epoch: reached in the current walk
    // Number of the current walk. Raising it makes all older marks stale at once, so a walk need
    // not clear n marks first.
    mutable std::uint32_t epoch = 0;

    std::size_t count() const { return isExplicit ? entries.size() : nodes.size(); }

    void check(std::int64_t id) const
    {
        // The sign is tested before the cast to unsigned. With no entries count() is 0 and every
        // id is rejected.
        if (id < 0 || static_cast<std::uint64_t>(id) >= count()) {
            detail::arrayOutOfRange(id, count());
        }
    }

    // The ids of entry `id` (checked, computed form), in the entry's order.
    void collect(std::int64_t id, Ids& out) const
    {
        out.clear();
        // After 2^32 walks the counter returns to 0, and marks left from early walks could then
        // match a new epoch and hide nodes. Clearing the marks and restarting at 1 prevents that;
        // 0 is reserved for "never reached".
        if (++epoch == 0) {
            std::fill(mark.begin(), mark.end(), 0u);
            epoch = 1;
        }
        // An explicit stack instead of recursion, so a very deep graph cannot exhaust the call
        // stack.
        Ids stack{id};
        // Nodes are marked when pushed, not when popped. A node shared by several parents
        // therefore enters the stack, and `out`, only once.
        mark[static_cast<std::size_t>(id)] = epoch;
        while (!stack.empty()) {
            const auto x = static_cast<std::size_t>(stack.back());
            stack.pop_back();
            out.push_back(static_cast<std::int64_t>(x));
            for (std::size_t k = firstChild[x]; k < firstChild[x + 1]; ++k) {
                const auto c = static_cast<std::size_t>(children[k]);
                if (mark[c] != epoch) {
                    mark[c] = epoch;
                    stack.push_back(children[k]);
                }
            }
        }
        // Child ids are below their parent's id, as makeUniverseData checked, so everything
        // reached lies in 0 .. id and the scan can stop there.
        const auto span = static_cast<std::size_t>(id) + 1;
        // Chooses the cheaper way to order the ids: a scan once at least one id in eight was
        // reached, otherwise a sort. For id 99 the span is 100: 13 reached ids give 104 and scan,
        // 12 give 96 and sort.
        if (out.size() * 8 >= span) {
            // Dense: read the marks in id order rather than sorting.
            out.clear();
            for (std::size_t k = 0; k < span; ++k) {
                // Turns the upward count into a downward one: with span 4, k = 0, 1, 2, 3 reads
                // ids 3, 2, 1, 0.
                const std::size_t j = descending ? span - 1 - k : k;
                if (mark[j] == epoch) {
                    out.push_back(static_cast<std::int64_t>(j));
                }
            }
        } else if (descending) {
            std::sort(out.begin(), out.end(), std::greater<>{});
        } else {
            std::sort(out.begin(), out.end());
        }
    }

    // The ids of entry `id`; valid until the next read of an entry that is not kept.
    const Ids& ids(std::int64_t id) const
    {
        // Indexes without a check, so the caller must have run check(id) and be in the computed
        // form.
        auto& slot = memo[static_cast<std::size_t>(id)];
        if (slot) {
            return *slot;
        }
        collect(id, scratch);
        // An entry that exactly fills the budget is still kept. One that does not fit is walked
        // again on each read, while a smaller entry read later may still find room.
        if (kept + scratch.size() > budget) {
            return scratch;
        }
        kept += scratch.size();
        // Copies rather than moves, so scratch keeps its storage for the next walk.
        slot = std::make_unique<const Ids>(scratch);
        return *slot;
    }

    void append(std::int64_t id, std::vector<Exp>& out) const
    {
        check(id);
        if (isExplicit) {
            const auto& entry = entries[static_cast<std::size_t>(id)];
            out.insert(out.end(), entry.begin(), entry.end());
            return;
        }
        // May refer to scratch, so no other entry may be read until the loop below is done.
        const Ids& entry = ids(id);
        out.reserve(out.size() + entry.size());
        for (std::int64_t i : entry) {
            out.push_back(nodes[static_cast<std::size_t>(i)]);
        }
    }
};

// Explicit form with no entries: the size is 0 and reading any id is a fatal error.
UniverseArray::UniverseArray() : data_(std::make_shared<const Data>()) {}

UniverseArray::UniverseArray(std::vector<std::vector<Exp>> entries)
{
    // Filled while still mutable, then stored as a pointer to const.
    auto data = std::make_shared<Data>();
    data->entries = std::move(entries);
    data_ = std::move(data);
}

// Copying the array copies only this pointer, so the copies share the kept entries and the walk
// state too.
UniverseArray::UniverseArray(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

std::int64_t UniverseArray::size() const
{
    return static_cast<std::int64_t>(data_->count());
}

std::vector<Exp> UniverseArray::at(std::int64_t id) const
{
    std::vector<Exp> out;
    data_->append(id, out);
    return out;
}

void UniverseArray::appendTo(std::int64_t id, std::vector<Exp>& out) const
{
    data_->append(id, out);
}

void showsPrec(std::string& out, int level, const UniverseArray& array)
{
    const UniverseArray::Data& data = *array.data_;
    const bool wrap = level > 10;
    out += wrap ? "(fromList [" : "fromList [";
    // A buffer of its own, so printing does not overwrite scratch, which a reference returned by
    // ids() may still point to.
    Ids entryIds;
    for (std::size_t i = 0; i < data.count(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (data.isExplicit) {
            showList(out, data.entries[i]);
            continue;
        }
        // Entries not read so far are printed without being kept.
        const Ids* ids = data.memo[i].get();
        if (!ids) {
            // Still advances epoch and writes marks, so printing counts as a read when the array
            // is shared between threads.
            data.collect(static_cast<std::int64_t>(i), entryIds);
            ids = &entryIds;
        }
        out += '[';
        for (std::size_t k = 0; k < ids->size(); ++k) {
            if (k > 0) {
                out += ',';
            }
            showsPrec(out, 0, data.nodes[static_cast<std::size_t>((*ids)[k])]);
        }
        out += ']';
    }
    out += wrap ? "])" : "]";
}

namespace {

// Copies the nodes and flattens one child relation into offsets, without walking anything. The
// work is linear in nodes plus edges; the walks happen when entries are read.
std::shared_ptr<const UniverseArray::Data> makeUniverseData(const DAG& dag, bool pipeline)
{
    auto holder = std::make_shared<UniverseArray::Data>();
    UniverseArray::Data& data = *holder;
    data.isExplicit = false;
    data.descending = pipeline;
    const auto n = static_cast<std::size_t>(dag.dagExp.toValue().size());
    data.nodes.reserve(n);
    data.firstChild.reserve(n + 1);
    // Start offset of node 0. Each node then pushes its end offset, which is also the start of the
    // next one.
    data.firstChild.push_back(0);
    // Node i is the i-th value of the id side in id order; its children must be entries made
    // before it.
    dag.dagExp.toValue().forEach([&](std::int64_t, const Exp& node) {
        // Number of nodes copied so far, which is this node's position and the bound for its
        // children.
        const std::int64_t i = static_cast<std::int64_t>(data.nodes.size());
        const std::size_t from = data.children.size();
        appendChildren(pipeline, node, data.children);
        for (std::size_t k = from; k < data.children.size(); ++k) {
            const std::int64_t c = data.children[k];
            // Keeps the graph free of cycles and every index in collect() within range. Node 5 may
            // refer to 0 .. 4; a child 5, 7 or -1 stops here, before any entry is read.
            if (c < 0 || c >= i) {
                detail::arrayOutOfRange(c, static_cast<std::size_t>(i));
            }
        }
        data.nodes.push_back(node);
        data.firstChild.push_back(data.children.size());
    });
    data.children.shrink_to_fit();
    // Sized once and never resized, one slot and one mark per node.
    data.memo.resize(n);
    data.mark.assign(n, 0u);
    // With 1000 nodes and 2500 edges this is 8 * 3500 + 65536 = 93536 ids. The fixed part lets
    // small graphs keep everything: 300 nodes have at most 300 * 301 / 2 = 45150 ids in all their
    // entries.
    data.budget = 8 * (n + data.children.size()) + (std::size_t{1} << 16);
    return holder;
}

} // namespace

// The result does not follow later changes: nodes stored after this call have no entry until the
// array is made again.
UniverseArray mkExpUni(const DAG& dag)
{
    return UniverseArray(makeUniverseData(dag, false));
}

UniverseArray mkGPUni(const DAG& dag)
{
    return UniverseArray(makeUniverseData(dag, true));
}

namespace {

IdSet universeStep(bool pipeline, std::int64_t id, const Exp& node, const Array<IdSet>& sets)
{
    // The set removes what the children share: id 3 with children 1 and 2, whose sets are {0, 1}
    // and {0, 2}, gives {0, 1, 2, 3}.
    IdSet set{id};
    Ids kids;
    appendChildren(pipeline, node, kids);
    for (std::int64_t c : kids) {
        // The children's sets must be complete already, so callers work through the ids in
        // ascending order.
        const IdSet& below = sets.at(c);
        set.insert(below.begin(), below.end());
    }
    return set;
}

} // namespace

IdSet expUniverse(std::int64_t id, const Exp& node, const Array<IdSet>& sets)
{
    return universeStep(false, id, node, sets);
}

// An IdSet iterates upward, so the ids come in the reverse of the order mkGPUni uses for its
// entries.
IdSet gpUniverse(std::int64_t id, const Exp& node, const Array<IdSet>& sets)
{
    return universeStep(true, id, node, sets);
}

// --- the store ---------------------------------------------------------------------------------

DAG emptyDAG()
{
    return DAG{};
}

void countRequest(DAG& dag, std::int64_t id)
{
    // The pointer is null for an id without a count, and the call then does nothing. The sum is
    // made on unsigned values because signed overflow is undefined in C++.
    if (std::int64_t* count = dag.dagCount.find(id)) {
        // Wraps like the machine integer (a count read back from text may be the largest one).
        *count = static_cast<std::int64_t>(static_cast<std::uint64_t>(*count) + 1u);
    }
}

std::int64_t hashcons(DAG& dag, Ty ty, Exp node)
{
    // The node alone is the key; `ty` takes no part in the search. `fresh` is false when an equal
    // node was already there.
    const auto [id, fresh] = dag.dagExp.intern(std::move(node));
    if (!fresh) {
        countRequest(dag, id);
        return id;
    }
    // Type and count are added only for a fresh id, so in a store filled through this function the
    // three tables cover the same ids. Requesting one node three times leaves one entry with count
    // 3.
    dag.dagTy.insert(id, std::move(ty));
    dag.dagCount.insert(id, 1);
    return id;
}

const Exp& toExp(const DAG& dag, std::int64_t id)
{
    return Util::lookup_val(id, dag.dagExp);
}

std::int64_t toExpId(const DAG& dag, const Exp& node)
{
    // A pure lookup: unlike hashcons it neither stores the node nor counts a request.
    if (auto id = Util::lookup_key(node, dag.dagExp)) {
        return *id;
    }
    irrefutablePattern(std::string(sourceModule) + ":145:35-57", "Just i");
}

namespace {

// Shared by the queries that start from a node, so they fail with the same message, which prints
// the node itself.
std::int64_t knownId(const DAG& dag, const Exp& node)
{
    if (auto id = Util::lookup_key(node, dag.dagExp)) {
        return *id;
    }
    fatal("unknown Exp node: " + show(node));
}

} // namespace

// Finds the id by hashing the node, then reads the type by id. A caller that already has the id
// avoids the first step with expIdType.
const Ty& expType(const DAG& dag, const Exp& node)
{
    return dag.dagTy.at(knownId(dag, node));
}

std::int64_t expCount(const DAG& dag, const Exp& node)
{
    return dag.dagCount.at(knownId(dag, node));
}

const Ty& expIdType(const DAG& dag, std::int64_t id)
{
    return dag.dagTy.at(id);
}

std::int64_t expIdCount(const DAG& dag, std::int64_t id)
{
    return dag.dagCount.at(id);
}

// --- construction: direct forms ----------------------------------------------------------------

namespace {

// Type of nodes whose constructor takes no Ty. The label need not match the node's name: Transform
// and Reassemble both get "PrimitiveStream".
Ty unknown(std::string_view label)
{
    return Unknown{std::string(label)};
}

} // namespace

// clang-format off
std::int64_t lam(DAG& dag, Ty t, std::int64_t b) { return hashcons(dag, std::move(t), Lam{b}); }
std::int64_t body(DAG& dag, std::int64_t e) { return hashcons(dag, unknown("Body"), Body{e}); }
std::int64_t var(DAG& dag, Ty t, std::int64_t level, std::string text) { return hashcons(dag, std::move(t), Var{level, std::move(text)}); }
std::int64_t apply(DAG& dag, Ty t, std::int64_t f, std::int64_t x) { return hashcons(dag, std::move(t), Apply{f, x}); }
std::int64_t const_(DAG& dag, Ty t, Value v) { return hashcons(dag, std::move(t), Const{std::move(v)}); }
// Two requests with the same name and different types yield one node, which keeps the type of the
// first request. The same holds for the other forms that take a Ty.
std::int64_t primVar(DAG& dag, Ty t, ByteString name) { return hashcons(dag, std::move(t), PrimVar{std::move(name)}); }
std::int64_t uni(DAG& dag, Ty t, ByteString name) { return hashcons(dag, std::move(t), Uni{std::move(name)}); }
std::int64_t tup(DAG& dag, Ty t, Ids xs) { return hashcons(dag, std::move(t), Tup{std::move(xs)}); }
std::int64_t prj(DAG& dag, Ty t, std::int64_t offset, std::int64_t e) { return hashcons(dag, std::move(t), Prj{offset, e}); }
std::int64_t cond(DAG& dag, Ty t, std::int64_t c, std::int64_t a, std::int64_t b) { return hashcons(dag, std::move(t), Cond{c, a, b}); }
std::int64_t primApp(DAG& dag, Ty t, PrimFun p, std::int64_t a) { return hashcons(dag, std::move(t), PrimApp{p, a}); }
std::int64_t sampler(DAG& dag, Ty t, Filter f, EdgeMode m, std::int64_t tex) { return hashcons(dag, std::move(t), Sampler{f, m, tex}); }
// The four ids are, in order, the step, the condition, the result and the initial state.
std::int64_t loop(DAG& dag, Ty t, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return hashcons(dag, std::move(t), Loop{a, b, c, d}); }
std::int64_t vertexOut(DAG& dag, std::int64_t p, std::int64_t s, Ids cs, Ids os) { return hashcons(dag, unknown("VertexOut"), VertexOut{p, s, std::move(cs), std::move(os)}); }
std::int64_t geometryOut(DAG& dag, std::int64_t a, std::int64_t b, std::int64_t c, Ids xs, Ids ys) { return hashcons(dag, unknown("GeometryOut"), GeometryOut{a, b, c, std::move(xs), std::move(ys)}); }
std::int64_t fragmentOut(DAG& dag, Ids xs) { return hashcons(dag, unknown("FragmentOut"), FragmentOut{std::move(xs)}); }
std::int64_t fragmentOutDepth(DAG& dag, std::int64_t d, Ids xs) { return hashcons(dag, unknown("FragmentOutDepth"), FragmentOutDepth{d, std::move(xs)}); }
std::int64_t fragmentOutRastDepth(DAG& dag, Ids xs) { return hashcons(dag, unknown("FragmentOutRastDepth"), FragmentOutRastDepth{std::move(xs)}); }
std::int64_t fetch(DAG& dag, ByteString slot, FetchPrimitive prim, Attributes attributes) { return hashcons(dag, unknown("VertexStream"), Fetch{std::move(slot), prim, std::move(attributes)}); }
std::int64_t transform(DAG& dag, std::int64_t f, std::int64_t s) { return hashcons(dag, unknown("PrimitiveStream"), Transform{f, s}); }
std::int64_t reassemble(DAG& dag, std::int64_t g, std::int64_t s) { return hashcons(dag, unknown("PrimitiveStream"), Reassemble{g, s}); }
std::int64_t rasterize(DAG& dag, RasterContext ctx, std::int64_t s) { return hashcons(dag, unknown("FragmentStream"), Rasterize{std::move(ctx), s}); }
std::int64_t frameBuffer(DAG& dag, std::vector<Image> images) { return hashcons(dag, unknown("FrameBuffer"), FrameBuffer{std::move(images)}); }
std::int64_t accumulationContext(DAG& dag, std::optional<std::int64_t> viewport, FragmentOperations ops) { return hashcons(dag, unknown("AccumulationContext"), AccumulationContext{viewport, std::move(ops)}); }
// The ids are context, filter, fragment function, fragment stream and previous frame buffer. The
// label is the one frameBuffer uses, since both nodes stand for a frame buffer.
std::int64_t accumulate(DAG& dag, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e) { return hashcons(dag, unknown("FrameBuffer"), Accumulate{a, b, c, d, e}); }
std::int64_t prjFrameBuffer(DAG& dag, ByteString name, std::int64_t index, std::int64_t fb) { return hashcons(dag, unknown("Image"), PrjFrameBuffer{std::move(name), index, fb}); }
std::int64_t prjImage(DAG& dag, ByteString name, std::int64_t index, std::int64_t img) { return hashcons(dag, unknown("Image"), PrjImage{std::move(name), index, img}); }
std::int64_t textureSlot(DAG& dag, ByteString name, TextureType tt) { return hashcons(dag, unknown("TextureSlot"), TextureSlot{std::move(name), std::move(tt)}); }
// The image ids are stored but not followed, so the expression entry of a sampler reading this
// texture ends at the Texture node.
std::int64_t texture(DAG& dag, TextureType tt, Value size, MipMap mip, Ids images) { return hashcons(dag, unknown("Texture"), Texture{std::move(tt), std::move(size), std::move(mip), std::move(images)}); }
std::int64_t flat(DAG& dag, std::int64_t e) { return hashcons(dag, unknown("Flat"), Flat{e}); }
std::int64_t smooth(DAG& dag, std::int64_t e) { return hashcons(dag, unknown("Smooth"), Smooth{e}); }
std::int64_t noPerspective(DAG& dag, std::int64_t e) { return hashcons(dag, unknown("NoPerspective"), NoPerspective{e}); }
// `n` and `maxVertices` are plain numbers; a, b and c are the ids of the primitives, vertices and
// emit functions.
std::int64_t geometryShader(DAG& dag, std::int64_t n, OutputPrimitive prim, std::int64_t maxVertices, std::int64_t a, std::int64_t b, std::int64_t c) { return hashcons(dag, unknown("GeometryShader"), GeometryShader{n, prim, maxVertices, a, b, c}); }
std::int64_t passAll(DAG& dag) { return hashcons(dag, unknown("PassAll"), PassAll{}); }
std::int64_t filter_(DAG& dag, std::int64_t f) { return hashcons(dag, unknown("Filter"), Filter_{f}); }
std::int64_t samplerOut(DAG& dag, ByteString name, std::int64_t s) { return hashcons(dag, unknown("SamplerOut"), SamplerOut{std::move(name), s}); }
std::int64_t screenOut(DAG& dag, std::int64_t img) { return hashcons(dag, unknown("ScreenOut"), ScreenOut{img}); }
std::int64_t multiOut(DAG& dag, Ids xs) { return hashcons(dag, unknown("MultiOut"), MultiOut{std::move(xs)}); }
// clang-format on

// --- construction: builders --------------------------------------------------------------------

N::N(Step step) : step_(std::make_shared<const Step>(std::move(step)))
{
    // Tests the std::function for emptiness, not the pointer. An empty step is refused here, which
    // is why unN can call it without a test.
    if (!*step_) {
        fatal("N: a builder needs a step");
    }
}

namespace {

// Runs the builders in list order.
Ids runAll(const Ns& xs, DAG& dag)
{
    // List order decides the ids of new nodes. A builder listed twice runs twice: the second run
    // finds the same nodes and raises their counts, which let_ avoids.
    Ids ids;
    ids.reserve(xs.size());
    for (const N& x : xs) {
        ids.push_back(x.unN(dag));
    }
    return ids;
}

// The deferred form of a node of one child: the child runs, then `make` builds the node.
template <std::int64_t (*make)(DAG&, std::int64_t)> N ofChild(N child)
{
    // The lambda owns its child by value, so the builder stays usable after the caller's child is
    // gone and can be run again on another store.
    return N([child = std::move(child)](DAG& dag) {
        const std::int64_t id = child.unN(dag);
        return make(dag, id);
    });
}

} // namespace

// Children run in separate statements: their order never depends on argument evaluation order.

N let_(N x, std::function<N(N)> f)
{
    // Checked when composing, so the error appears where the binding is written and not when the
    // graph is built.
    if (!f) {
        fatal("let_: a binding needs a body");
    }
    return N([x = std::move(x), f = std::move(f)](DAG& dag) {
        const std::int64_t id = x.unN(dag);
        // `f` is called anew on each run, once x has its id. The builder it receives only returns
        // that id, so using it many times adds no requests for x. The id belongs to this `dag`, so
        // that builder must not be kept and run on another store.
        const N bound = f(N([id](DAG&) { return id; }));
        return bound.unN(dag);
    });
}

N lam(Ty t, N b)
{
    return N([t = std::move(t), b = std::move(b)](DAG& dag) {
        const auto bi = b.unN(dag);
        // The DAG argument selects the direct overload, so this is not a recursive call. `t` is
        // passed as a copy because the captured values must survive for further runs.
        return lam(dag, t, bi);
    });
}

N body(N e)
{
    // `body` is overloaded; the function pointer type of ofChild's template parameter picks the
    // form that takes the store and an id.
    return ofChild<&body>(std::move(e));
}

N var(Ty t, std::int64_t level, std::string text)
{
    return N([t = std::move(t), level, text = std::move(text)](DAG& dag) { return var(dag, t, level, text); });
}

N apply(Ty t, N f, N x)
{
    return N([t = std::move(t), f = std::move(f), x = std::move(x)](DAG& dag) {
        // New nodes of the function get lower ids than new nodes of the argument, and both precede
        // the Apply node, as the child check in makeUniverseData requires.
        const auto fi = f.unN(dag);
        const auto xi = x.unN(dag);
        return apply(dag, t, fi, xi);
    });
}

N const_(Ty t, Value v)
{
    return N([t = std::move(t), v = std::move(v)](DAG& dag) { return const_(dag, t, v); });
}

N primVar(Ty t, ByteString name)
{
    return N([t = std::move(t), name = std::move(name)](DAG& dag) { return primVar(dag, t, name); });
}

N uni(Ty t, ByteString name)
{
    return N([t = std::move(t), name = std::move(name)](DAG& dag) { return uni(dag, t, name); });
}

N tup(Ty t, Ns xs)
{
    return N([t = std::move(t), xs = std::move(xs)](DAG& dag) {
        auto ids = runAll(xs, dag);
        // The id list is made fresh in each run and can be moved, unlike the captured `t`.
        return tup(dag, t, std::move(ids));
    });
}

N prj(Ty t, std::int64_t offset, N e)
{
    return N([t = std::move(t), offset, e = std::move(e)](DAG& dag) {
        const auto ei = e.unN(dag);
        return prj(dag, t, offset, ei);
    });
}

N cond(Ty t, N c, N a, N b)
{
    return N([t = std::move(t), c = std::move(c), a = std::move(a), b = std::move(b)](DAG& dag) {
        // Running a builder stores nodes and evaluates nothing, so both branches are built
        // whatever the condition is.
        const auto ci = c.unN(dag);
        const auto ai = a.unN(dag);
        const auto bi = b.unN(dag);
        return cond(dag, t, ci, ai, bi);
    });
}

N primApp(Ty t, PrimFun p, N a)
{
    return N([t = std::move(t), p, a = std::move(a)](DAG& dag) {
        const auto ai = a.unN(dag);
        return primApp(dag, t, p, ai);
    });
}

N sampler(Ty t, Filter f, EdgeMode m, N tex)
{
    return N([t = std::move(t), f, m, tex = std::move(tex)](DAG& dag) {
        const auto texi = tex.unN(dag);
        return sampler(dag, t, f, m, texi);
    });
}

N loop(Ty t, N a, N b, N c, N d)
{
    return N([t = std::move(t), a = std::move(a), b = std::move(b), c = std::move(c), d = std::move(d)](DAG& dag) {
        const auto ai = a.unN(dag);
        const auto bi = b.unN(dag);
        const auto ci = c.unN(dag);
        const auto di = d.unN(dag);
        return loop(dag, t, ai, bi, ci, di);
    });
}

N vertexOut(N p, N s, Ns cs, Ns os)
{
    return N([p = std::move(p), s = std::move(s), cs = std::move(cs), os = std::move(os)](DAG& dag) {
        const auto pi = p.unN(dag);
        const auto si = s.unN(dag);
        // If all nodes are new leaves, with two clip distances and one output, then position gets
        // id 0, point size 1, the distances 2 and 3, the output 4 and the VertexOut node 5.
        auto csi = runAll(cs, dag);
        auto osi = runAll(os, dag);
        return vertexOut(dag, pi, si, std::move(csi), std::move(osi));
    });
}

N geometryOut(N a, N b, N c, Ns xs, Ns ys)
{
    return N([a = std::move(a), b = std::move(b), c = std::move(c), xs = std::move(xs), ys = std::move(ys)](DAG& dag) {
        const auto ai = a.unN(dag);
        const auto bi = b.unN(dag);
        const auto ci = c.unN(dag);
        auto xsi = runAll(xs, dag);
        auto ysi = runAll(ys, dag);
        return geometryOut(dag, ai, bi, ci, std::move(xsi), std::move(ysi));
    });
}

N fragmentOut(Ns xs)
{
    return N([xs = std::move(xs)](DAG& dag) {
        auto ids = runAll(xs, dag);
        return fragmentOut(dag, std::move(ids));
    });
}

N fragmentOutDepth(N d, Ns xs)
{
    return N([d = std::move(d), xs = std::move(xs)](DAG& dag) {
        const auto di = d.unN(dag);
        auto ids = runAll(xs, dag);
        return fragmentOutDepth(dag, di, std::move(ids));
    });
}

N fragmentOutRastDepth(Ns xs)
{
    return N([xs = std::move(xs)](DAG& dag) {
        auto ids = runAll(xs, dag);
        return fragmentOutRastDepth(dag, std::move(ids));
    });
}

N fetch(ByteString slot, FetchPrimitive prim, Attributes attributes)
{
    return N([slot = std::move(slot), prim, attributes = std::move(attributes)](DAG& dag) {
        return fetch(dag, slot, prim, attributes);
    });
}

N transform(N f, N s)
{
    return N([f = std::move(f), s = std::move(s)](DAG& dag) {
        const auto fi = f.unN(dag);
        const auto si = s.unN(dag);
        return transform(dag, fi, si);
    });
}

N reassemble(N g, N s)
{
    return N([g = std::move(g), s = std::move(s)](DAG& dag) {
        const auto gi = g.unN(dag);
        const auto si = s.unN(dag);
        return reassemble(dag, gi, si);
    });
}

N rasterize(RasterContext ctx, N s)
{
    return N([ctx = std::move(ctx), s = std::move(s)](DAG& dag) {
        const auto si = s.unN(dag);
        return rasterize(dag, ctx, si);
    });
}

N frameBuffer(std::vector<Image> images)
{
    // The images are plain values held in the node, not builders, so nothing has to run first.
    return N([images = std::move(images)](DAG& dag) { return frameBuffer(dag, images); });
}

N accumulationContext(std::optional<N> viewport, FragmentOperations ops)
{
    return N([viewport = std::move(viewport), ops = std::move(ops)](DAG& dag) {
        // Stays empty when no viewport builder was given, and the node is then stored without a
        // viewport child.
        std::optional<std::int64_t> vi;
        if (viewport) {
            vi = viewport->unN(dag);
        }
        return accumulationContext(dag, vi, ops);
    });
}

N accumulate(N a, N b, N c, N d, N e)
{
    return N([a = std::move(a), b = std::move(b), c = std::move(c), d = std::move(d), e = std::move(e)](DAG& dag) {
        // The previous frame buffer runs last, so new nodes of earlier passes get higher ids than
        // new nodes of this pass's stream.
        const auto ai = a.unN(dag);
        const auto bi = b.unN(dag);
        const auto ci = c.unN(dag);
        const auto di = d.unN(dag);
        const auto ei = e.unN(dag);
        return accumulate(dag, ai, bi, ci, di, ei);
    });
}

N prjFrameBuffer(ByteString name, std::int64_t index, N fb)
{
    return N([name = std::move(name), index, fb = std::move(fb)](DAG& dag) {
        const auto fbi = fb.unN(dag);
        return prjFrameBuffer(dag, name, index, fbi);
    });
}

N prjImage(ByteString name, std::int64_t index, N img)
{
    return N([name = std::move(name), index, img = std::move(img)](DAG& dag) {
        const auto imgi = img.unN(dag);
        return prjImage(dag, name, index, imgi);
    });
}

N textureSlot(ByteString name, TextureType tt)
{
    return N([name = std::move(name), tt = std::move(tt)](DAG& dag) { return textureSlot(dag, name, tt); });
}

N texture(TextureType tt, Value size, MipMap mip, Ns images)
{
    return N([tt = std::move(tt), size = std::move(size), mip = std::move(mip), images = std::move(images)](DAG& dag) {
        // Running the image builders puts their nodes in the store, although neither child
        // relation leads from the texture to them.
        auto ids = runAll(images, dag);
        return texture(dag, tt, size, mip, std::move(ids));
    });
}

N flat(N e)
{
    return ofChild<&flat>(std::move(e));
}

N smooth(N e)
{
    return ofChild<&smooth>(std::move(e));
}

N noPerspective(N e)
{
    return ofChild<&noPerspective>(std::move(e));
}

N geometryShader(std::int64_t n, OutputPrimitive prim, std::int64_t maxVertices, N a, N b, N c)
{
    return N([n, prim, maxVertices, a = std::move(a), b = std::move(b), c = std::move(c)](DAG& dag) {
        const auto ai = a.unN(dag);
        const auto bi = b.unN(dag);
        const auto ci = c.unN(dag);
        return geometryShader(dag, n, prim, maxVertices, ai, bi, ci);
    });
}

N passAll()
{
    // PassAll has no fields, so one builder serves all callers. It captures nothing and holds no
    // id, so each run asks its own store, which keeps one PassAll node and counts the requests.
    static const N builder([](DAG& dag) { return passAll(dag); });
    return builder;
}

N filter_(N f)
{
    return ofChild<&filter_>(std::move(f));
}

N samplerOut(ByteString name, N s)
{
    return N([name = std::move(name), s = std::move(s)](DAG& dag) {
        const auto si = s.unN(dag);
        return samplerOut(dag, name, si);
    });
}

N screenOut(N img)
{
    return ofChild<&screenOut>(std::move(img));
}

N multiOut(Ns xs)
{
    return N([xs = std::move(xs)](DAG& dag) {
        // An empty list is accepted and gives a MultiOut without outputs. Order is part of the
        // node: outputs 1, 2 and outputs 2, 1 are two different nodes.
        auto ids = runAll(xs, dag);
        return multiOut(dag, std::move(ids));
    });
}

} // namespace Vexlin::Core
