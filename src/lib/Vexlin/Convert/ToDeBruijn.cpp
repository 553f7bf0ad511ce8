#include "Vexlin/Convert/ToDeBruijn.hpp"

#include "Vexlin/Convert/PrimFun.hpp"
#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"
#include "Vexlin/Core/Util/ProbeTable.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Vexlin::Convert::ToDeBruijn {

namespace {

namespace HOAS = Language::HOAS;
namespace U = Language::HOAS::Untyped;
using Core::DAG;
using Core::Ids;
using U::Kind;

constexpr std::string_view sourceModule = "src\\lib\\Vexlin\\Convert\\ToDeBruijn";

// An expression converter met a `Var` or a pipeline object.
[[noreturn]] void notAnExpression()
{
    nonExhaustive(std::string(sourceModule) + ":(152,5)-(165,49)", "function cvt");
}

// The pipeline-object converter met an expression.
[[noreturn]] void notAPipelineObject()
{
    nonExhaustive(std::string(sourceModule) + ":(52,5)-(62,83)", "function cvt");
}

// The number of flattened values after the component `index` places before the last.
std::int64_t prjOffset(const Core::Ty& tupleType, std::int64_t index)
{
    const auto* tuple = tupleType.getIf<Core::Tuple>();
    if (tuple == nullptr) {
        irrefutablePattern(std::string(sourceModule) + ":32:5-21", "Vexlin.Core.Type.Tuple t");
    }
    std::int64_t offset = 0;
    const auto& members = tuple->members;
    for (std::int64_t k = 0; k < index && k < static_cast<std::int64_t>(members.size()); ++k) {
        offset += Core::tySize(members[members.size() - 1 - static_cast<std::size_t>(k)]);
    }
    return offset;
}

Core::Value constantOf(const std::optional<Core::Value>& value)
{
    if (!value) {
        Language::ReifyType::detail::samplerToValue();
    }
    return *value;
}

// A placeholder converted where it is not bound: application code kept a function's argument (or
// a `Let` reference) and used it outside the function (or the `Let` body).
[[noreturn]] void unboundPlaceholder()
{
    fatal("convertGPOutput: a function argument or Let reference used outside its function");
}

// What remains to convert. Pointers refer into nodes and records that the description keeps
// alive for the whole conversion.
struct ExpTask {
    const U::NodeData* node;
    Kind kind;
    bool shared; // other handles refer to the node, so the description may reach it again (false
                 // for a `Shr`, which requests nothing of its own)
};
struct ObjTask {
    const U::NodeData* node;
    Kind kind;
    bool shared;
};

// Asks the processor early for a node the conversion reads later: its first bytes and its last,
// where its kind is kept. Descriptions are large and scattered in memory, and the conversion
// visits each node about once, so reading one is mostly waiting for memory. (Always inlined: the
// compiler takes a function that only prefetches for one without effect and drops its calls.)
[[gnu::always_inline]] inline void prefetch(const U::Node& node)
{
    const char* bytes = reinterpret_cast<const char*>(&node.data());
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + sizeof(U::NodeData) - 1);
}

// Chains of Lets are common (a compiled formula is one Let per distinct subterm) and converted one
// Let after the other. While one is converted, this asks for what the next two need, reading only
// nodes asked for a turn earlier, so in the cache by now: the next Let's bound value and the
// operand of its operation, the Let after it and that one's bound value.
[[gnu::always_inline]] inline void prefetchChain(const U::Let& let)
{
    const auto* next = let.body.getIf<U::Let>();
    if (next == nullptr) {
        return;
    }
    prefetch(next->bound);
    prefetch(next->body);
    if (const auto* operation = next->bound.getIf<U::PrimApp>()) {
        prefetch(operation->argument);
    }
    if (const auto* after = next->body.getIf<U::Let>()) {
        prefetch(after->bound);
        prefetch(after->body);
    }
}

ExpTask expTask(const U::Node& node)
{
    const Kind kind = node.kind();
    return ExpTask{&node.data(), kind, kind != Kind::Shr && node.shared()};
}

ObjTask objTask(const U::Node& node)
{
    return ObjTask{&node.data(), node.kind(), node.shared()};
}
using AnyFunction = std::variant<const U::Function*, const U::VertexFunction*, const U::GeometryFunction*,
                                 const U::FragmentFunction*>;
struct FunTask {
    const Core::Ty* argumentType;
    AnyFunction function;
};
struct VertexOutTask {
    const U::VertexOut* record;
};
struct GeometryOutTask {
    const U::GeometryOut* record;
};
struct FragmentOutputTask {
    const U::FragmentOutput* record;
};
struct InterpolatedTask {
    const U::Interpolated* output;
};
struct ContextTask {
    const U::AccumulationContext* context;
};
struct FilterTask {
    const Core::Ty* argumentType;
    const U::FragmentFilter* filter;
};
struct GeometryShaderTask {
    const U::GeometryShader* shader;
};
struct OutputTask {
    const HOAS::GPOutput* output;
};

using Task = std::variant<ExpTask, ObjTask, FunTask, VertexOutTask, GeometryOutTask, FragmentOutputTask,
                          InterpolatedTask, ContextTask, FilterTask, GeometryShaderTask, OutputTask>;

struct Frame {
    Task task;
    std::int64_t depth;
    std::size_t step = 0;      // children pushed so far
    std::size_t base = 0;      // where the children's ids start in the result stack
    std::size_t requests = 0;  // where its requests start in the open record
    std::int64_t reads = -1;   // the innermost binding its conversion read so far, -1 for none
    bool bound = false;        // a binding of its own is in force (for the child converted under it)
    bool opaque = false;       // ran a builder held in a `Shr`, whose requests it cannot know
    std::uint32_t kept = none; // the position of its entry among the kept conversions
    static constexpr std::uint32_t none = 0xffffffffU;
};

// A child to convert, at a depth.
struct Child {
    Task task;
    std::int64_t depth;
};

// Either a child to convert first, or the id the frame stands for.
struct Outcome {
    std::optional<Child> child;
    std::int64_t id = 0;
};

Outcome child(Task task, std::int64_t depth)
{
    return Outcome{Child{std::move(task), depth}, 0};
}

Outcome done(std::int64_t id)
{
    return Outcome{std::nullopt, id};
}

// The bindings in force: a function's argument placeholder bound to the function's level, or a
// `Let`'s reference bound to its value (the depth the value was converted at, and its id).
// Bindings nest, innermost last; `serial` tells apart two bindings that came one after the other
// at the same position. An open-addressing table of binding positions (Core/Util/ProbeTable.hpp,
// at most half full, emptied as bindings end) finds the innermost binding of a node; it holds only
// the nodes bound now, so it stays as small as the deepest nesting.
class Bindings {
public:
    struct Binding {
        const U::NodeData* node; // the placeholder or reference
        std::int64_t hidden;     // the position of the binding of the same node it hides, -1 none
        std::int64_t level;      // the argument's level; the depth of the Let's bound value
        std::int64_t id;         // the Let's bound value; -1 for an argument
        std::uint64_t serial;
        std::int64_t outerReads = -1; // the innermost binding below this one read under it, -1 none
    };

    std::int64_t size() const { return static_cast<std::int64_t>(stack_.size()); }
    Binding& at(std::int64_t position) { return stack_[static_cast<std::size_t>(position)]; }
    Binding& back() { return stack_.back(); }

    // The position of the innermost binding of `node`, or -1.
    std::int64_t find(const U::NodeData* node) const
    {
        const auto p = slots_.probe(hashOf(node), [&](std::uint32_t s) { return stack_[s].node == node; });
        return p.found ? static_cast<std::int64_t>(slots_[p.index]) : -1;
    }

    void push(const U::NodeData* node, std::int64_t level, std::int64_t id, std::uint64_t serial)
    {
        if (stack_.size() >= std::size_t{Slots::empty}) {
            fatal("convertGPOutput: more than 4294967294 nested bindings");
        }
        const auto position = static_cast<std::uint32_t>(stack_.size());
        const std::uint64_t h = hashOf(node);
        const auto p = slots_.probe(h, [&](std::uint32_t s) { return stack_[s].node == node; });
        if (p.found) {
            stack_.push_back(Binding{node, slots_[p.index], level, id, serial});
            slots_[p.index] = position;
            return;
        }
        stack_.push_back(Binding{node, -1, level, id, serial});
        slots_.insertAt(p, h, position, SlotHash{stack_});
    }

    // Ends the innermost binding; it is returned.
    Binding pop()
    {
        const Binding b = stack_.back();
        const auto position = static_cast<std::uint32_t>(stack_.size() - 1);
        const auto p = slots_.probe(hashOf(b.node), [&](std::uint32_t s) { return s == position; });
        if (b.hidden >= 0) {
            slots_[p.index] = static_cast<std::uint32_t>(b.hidden);
        } else {
            slots_.eraseAt(p.index, SlotHash{stack_});
        }
        stack_.pop_back();
        return b;
    }

private:
    struct Slots {
        using Slot = std::uint32_t; // a position in `stack_`
        static constexpr Slot empty = 0xffffffffU;
        static bool isEmpty(Slot s) noexcept { return s == empty; }
        static constexpr unsigned firstBits = 6;
        static constexpr unsigned maxBits = 33;
        static constexpr std::size_t loadNumerator = 1;
        static constexpr std::size_t loadDenominator = 2;
        static constexpr std::string_view tooMany = "convertGPOutput: more than 4294967294 nested bindings";
    };

    static std::uint64_t hashOf(const U::NodeData* node)
    {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) * 0x9e3779b97f4a7c15ULL;
    }
    // The hash of the node a slot's binding binds.
    struct SlotHash {
        const std::vector<Binding>& stack;
        std::uint64_t operator()(std::uint32_t s) const { return hashOf(stack[s].node); }
    };

    Core::Util::ProbeTable<Slots> slots_;
    std::vector<Binding> stack_;
};

// A description node converted at a depth, kept for reuse: the id it yielded, the record of its
// requests, and the innermost binding it read (position and serial; -1 for none). It stays valid
// while that binding is in force, since bindings nest: everything it read is then as it was.
struct Conversion {
    std::int64_t id = -1; // -1: none kept
    std::size_t record = 0;
    std::int64_t reads = -1;
    std::uint64_t serial = 0;
};

struct ConversionKey {
    const U::NodeData* node;
    std::int64_t depth;
    bool operator==(const ConversionKey&) const = default;
};

std::uint64_t hashOf(const ConversionKey& key)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key.node)) ^
           (static_cast<std::uint64_t>(key.depth) * 0xff51afd7ed558ccdULL);
}

// A table from keys (node addresses and depths) to values: the entries in a list, found through an
// open-addressing table of their positions (Core/Util/ProbeTable.hpp, at most half full; each slot
// also holds part of its key's hash, so a probe reads an entry only when that part matches). No
// allocation per entry; entries are never removed, and keep their positions.
template <class Key, class Value> class Table {
public:
    // The position of the entry of `key`, made with `absent` if there is none.
    std::uint32_t place(const Key& key, const Value& absent)
    {
        const std::uint64_t h = mixed(key);
        const auto p = slots_.probe(h, [&](std::uint64_t s) {
            return slotTag(s) == hashTag(h) && entries_[position(s)].first == key;
        });
        if (p.found) {
            return position(slots_[p.index]);
        }
        if (entries_.size() >= std::size_t{0xffffffffU}) {
            fatal("convertGPOutput: more than 4294967295 description nodes");
        }
        const auto made = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back(key, absent);
        slots_.insertAt(p, h, (h << 32) | made,
                        [this](std::uint64_t s) { return mixed(entries_[position(s)].first); });
        return made;
    }

    Value& at(std::uint32_t position) { return entries_[position].second; }

private:
    // A slot holds the low half of its key's mixed hash above the entry's position.
    struct Slots {
        using Slot = std::uint64_t;
        static constexpr Slot empty = ~std::uint64_t{0};
        static bool isEmpty(Slot s) noexcept { return s == empty; }
        static constexpr unsigned firstBits = 8;
        static constexpr unsigned maxBits = 33;
        static constexpr std::size_t loadNumerator = 1;
        static constexpr std::size_t loadDenominator = 2;
        static constexpr std::string_view tooMany = "convertGPOutput: more than 4294967295 description nodes";
    };

    static std::uint64_t mixed(const Key& key)
    {
        std::uint64_t h = hashOf(key);
        h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
        h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }
    static std::uint32_t hashTag(std::uint64_t h) { return static_cast<std::uint32_t>(h); }
    static std::uint32_t slotTag(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
    static std::uint32_t position(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }

    Core::Util::ProbeTable<Slots> slots_;
    std::vector<std::pair<Key, Value>> entries_;
};

// A record's requests in `ops`: [begin, end).
struct Span {
    std::size_t begin;
    std::size_t end;
};

// Records of at most this many entries are copied into the record that includes them rather than
// referred to.
constexpr std::size_t copiedRecordSize = 4;

// The key of a moved copy: node, first level moved, distance.
struct MoveKey {
    std::int64_t id;
    std::int64_t from;
    std::int64_t by;
    bool operator==(const MoveKey&) const = default;
};
struct MoveKeyHash {
    std::size_t operator()(const MoveKey& k) const noexcept
    {
        const auto mix = [](std::uint64_t h, std::int64_t v) {
            return (h ^ static_cast<std::uint64_t>(v)) * 0x100000001b3ULL;
        };
        return static_cast<std::size_t>(mix(mix(mix(0xcbf29ce484222325ULL, k.id), k.from), k.by));
    }
};

// The conversion of one description: a stack of frames, each a task that asks for its children
// one after the other and then stores its node. A child is, in this order: a `Shr`, resolved on
// the spot (it requests nothing); a shared node converted before at the same depth in a binding
// context still in force, whose record is replayed; or a new frame. Every frame collects the
// innermost binding its conversion reads (its own children's included), and the requests its
// conversion makes; a frame of a shared expression or pipeline object turns its requests into a
// record when it finishes and keeps it for reuse.
class Converter {
public:
    explicit Converter(DAG& dag) : dag_(dag) {}

    std::int64_t run(Task root, std::int64_t depth)
    {
        frames_.push_back(Frame{std::move(root), depth});
        for (;;) {
            Outcome outcome = advance(frames_.back());
            if (outcome.child) {
                Frame& parent = frames_.back();
                Child& next = *outcome.child;
                ++parent.step;
                const auto* task = std::get_if<ExpTask>(&next.task);
                if (task != nullptr && task->kind == Kind::Shr) {
                    // Requests nothing of its own: no frame needed.
                    results_.push_back(shared(parent, *task->node, next.depth));
                    continue;
                }
                std::uint32_t kept = Frame::none;
                if (const Conversion* earlier = reusable(next, kept)) {
                    replay(earlier->record);
                    include(earlier->record);
                    noteRead(parent, earlier->reads);
                    results_.push_back(earlier->id);
                    continue;
                }
                frames_.push_back(Frame{std::move(next.task), next.depth});
                frames_.back().base = results_.size();
                frames_.back().requests = pending_.size();
                frames_.back().kept = kept;
                continue;
            }
            Frame& finished = frames_.back();
            results_.resize(finished.base);
            keep(finished, outcome.id);
            const std::int64_t reads = finished.reads;
            const bool opaque = finished.opaque;
            frames_.pop_back();
            if (frames_.empty()) {
                return outcome.id;
            }
            noteRead(frames_.back(), reads);
            frames_.back().opaque = frames_.back().opaque || opaque;
            results_.push_back(outcome.id);
        }
    }

private:
    DAG& dag_;
    std::vector<Frame> frames_;
    std::vector<std::int64_t> results_;
    // The bindings in force, and the serial of the last one made.
    Bindings bindings_;
    std::uint64_t serial_ = 0;
    // Records of requests: entries of `ops_`, each a requested id (>= 0) or ~k for all of record k.
    std::vector<std::int64_t> ops_;
    std::vector<Span> records_;
    // The requests of the frames still open, each frame's from its `requests` on.
    std::vector<std::int64_t> pending_;
    // Conversions kept for reuse, and the walk that replays a record.
    Table<ConversionKey, Conversion> conversions_;
    std::vector<Span> walk_;
    // Per node id: the deepest level of a `Var` it reaches, -1 for none (-2: not known yet).
    std::vector<std::int64_t> deepestLevel_;
    // Copies made by `moved`.
    std::unordered_map<MoveKey, std::int64_t, MoveKeyHash> moves_;

    // ---- reuse ----------------------------------------------------------------------------------

    // A request made by the frame being converted: the id, kept in its record.
    Outcome stored(std::int64_t id)
    {
        pending_.push_back(id);
        return done(id);
    }

    // The description node a frame converts, when its conversion may be kept and reused: every
    // expression and pipeline object but a `Shr` (which requests nothing of its own).
    static const U::NodeData* reusableNode(const Task& task)
    {
        if (const auto* t = std::get_if<ExpTask>(&task)) {
            return t->shared ? t->node : nullptr;
        }
        if (const auto* t = std::get_if<ObjTask>(&task)) {
            return t->shared ? t->node : nullptr;
        }
        return nullptr;
    }

    // The earlier conversion of the child's node at the child's depth, if it is still valid; else
    // null, and `kept` is where the child's own is to be kept (`Frame::none`: nowhere).
    const Conversion* reusable(const Child& next, std::uint32_t& kept)
    {
        const U::NodeData* node = reusableNode(next.task);
        if (node == nullptr) {
            return nullptr;
        }
        kept = conversions_.place(ConversionKey{node, next.depth}, Conversion{});
        const Conversion& c = conversions_.at(kept);
        if (c.id < 0 ||
            (c.reads >= 0 && (c.reads >= bindings_.size() || bindings_.at(c.reads).serial != c.serial))) {
            return nullptr;
        }
        return &c;
    }

    // A finished frame: its requests become a record, kept with the id for reuse, and the record
    // becomes part of its parent's. Frames of other tasks leave their requests to their parent.
    void keep(const Frame& f, std::int64_t id)
    {
        if (f.kept == Frame::none) {
            return;
        }
        if (f.opaque) {
            conversions_.at(f.kept) = Conversion{};
            return;
        }
        const std::size_t record = records_.size();
        records_.push_back(Span{ops_.size(), ops_.size() + (pending_.size() - f.requests)});
        ops_.insert(ops_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(f.requests), pending_.end());
        pending_.resize(f.requests);
        include(record);
        const std::uint64_t serial = f.reads >= 0 ? bindings_.at(f.reads).serial : 0;
        conversions_.at(f.kept) = Conversion{id, record, f.reads, serial};
    }

    // Record `record` as part of the open frame's requests: copied when small, else referred to.
    void include(std::size_t record)
    {
        const Span s = records_[record];
        if (s.end - s.begin <= copiedRecordSize) {
            pending_.insert(pending_.end(), ops_.begin() + static_cast<std::ptrdiff_t>(s.begin),
                            ops_.begin() + static_cast<std::ptrdiff_t>(s.end));
        } else {
            pending_.push_back(~static_cast<std::int64_t>(record));
        }
    }

    // Requests again, in order, what the conversion of `record` requested: every node is in the
    // store already, so converting the node again would find each one and count it once more.
    void replay(std::size_t record)
    {
        walk_.push_back(records_[record]);
        while (!walk_.empty()) {
            Span& s = walk_.back();
            if (s.begin == s.end) {
                walk_.pop_back();
                continue;
            }
            const std::int64_t op = ops_[s.begin++];
            if (op >= 0) {
                Core::countRequest(dag_, op);
            } else {
                walk_.push_back(records_[static_cast<std::size_t>(~op)]);
            }
        }
    }

    // The frame's conversion read the binding at `position`. A frame whose own binding is in force
    // reads nothing for itself meanwhile: what is read under its binding of the bindings below is
    // gathered by the binding and handed to the frame when the binding ends.
    void noteRead(Frame& f, std::int64_t position)
    {
        if (position < 0) {
            return;
        }
        if (position < bindings_.size() - 1) {
            bindings_.back().outerReads = std::max(bindings_.back().outerReads, position);
        }
        if (!f.bound) {
            f.reads = std::max(f.reads, position);
        }
    }

    // Binds `node` (a placeholder or a reference) for the child the frame converts next.
    void bind(Frame& f, const U::NodeData* node, std::int64_t level, std::int64_t id)
    {
        bindings_.push(node, level, id, ++serial_);
        f.bound = true;
    }

    // Ends the frame's binding; what was read under it of the bindings below counts as read by
    // the frame.
    void unbind(Frame& f)
    {
        const std::int64_t outerReads = bindings_.pop().outerReads;
        f.bound = false;
        noteRead(f, outerReads);
    }

    // The innermost binding of a placeholder or reference, as read by the frame.
    const Bindings::Binding& boundTo(Frame& f, const U::NodeData* node)
    {
        const std::int64_t position = bindings_.find(node);
        if (position < 0) {
            unboundPlaceholder();
        }
        noteRead(f, position);
        return bindings_.at(position);
    }

    // ---- Let-bound values used deeper -----------------------------------------------------------

    std::int64_t& deepestSlot(std::int64_t id)
    {
        const auto nodes = static_cast<std::size_t>(dag_.dagTy.size());
        if (deepestLevel_.size() < nodes) {
            deepestLevel_.resize(nodes, -2);
        }
        return deepestLevel_.at(static_cast<std::size_t>(id));
    }

    // The deepest level of a `Var` that node `root` reaches.
    std::int64_t deepestLevel(std::int64_t root)
    {
        std::vector<std::pair<std::int64_t, bool>> pending{{root, false}};
        while (!pending.empty()) {
            auto [id, expanded] = pending.back();
            pending.pop_back();
            if (deepestSlot(id) != -2) {
                continue;
            }
            const Core::Exp& node = Core::toExp(dag_, id);
            if (const auto* var = node.getIf<Core::Var>()) {
                deepestSlot(id) = var->level;
                continue;
            }
            const Ids children = Core::expChildren(node);
            if (!expanded) {
                pending.push_back({id, true});
                for (std::int64_t c : children) {
                    pending.push_back({c, false});
                }
                continue;
            }
            std::int64_t deepest = -1;
            for (std::int64_t c : children) {
                deepest = std::max(deepest, deepestSlot(c));
            }
            deepestSlot(id) = deepest;
        }
        return deepestSlot(root);
    }

    // Node `root` with every `Var` of level `from` or deeper moved `by` levels: a value converted
    // at depth `from`, for use at depth `from + by`. Its own loops then bind their state at the
    // new depth, while what it reads of enclosing functions (levels below `from`) stays. Nodes that
    // reach no such `Var` stay as they are; each node is copied once per (from, by).
    std::int64_t moved(std::int64_t root, std::int64_t from, std::int64_t by)
    {
        std::vector<std::pair<std::int64_t, bool>> pending{{root, false}};
        while (!pending.empty()) {
            auto [id, expanded] = pending.back();
            pending.pop_back();
            if (deepestLevel(id) < from || moves_.count(MoveKey{id, from, by}) > 0) {
                continue;
            }
            const Core::Exp& node = Core::toExp(dag_, id);
            const Ids children = Core::expChildren(node);
            if (!expanded) {
                pending.push_back({id, true});
                for (std::int64_t c : children) {
                    pending.push_back({c, false});
                }
                continue;
            }
            moves_.emplace(MoveKey{id, from, by}, rebuilt(id, node, from, by));
        }
        return movedId(root, from, by);
    }

    std::int64_t movedId(std::int64_t id, std::int64_t from, std::int64_t by)
    {
        if (deepestLevel(id) < from) {
            return id;
        }
        return moves_.at(MoveKey{id, from, by});
    }

    // Node `id` again, over the moved copies of its children.
    std::int64_t rebuilt(std::int64_t id, const Core::Exp& node, std::int64_t from, std::int64_t by)
    {
        const Core::Ty ty = Core::expIdType(dag_, id);
        const auto m = [&](std::int64_t child) { return movedId(child, from, by); };
        if (const auto* n = node.getIf<Core::Var>()) {
            return Core::var(dag_, ty, n->level >= from ? n->level + by : n->level, n->type);
        }
        if (const auto* n = node.getIf<Core::Lam>()) {
            return Core::lam(dag_, ty, m(n->body));
        }
        if (const auto* n = node.getIf<Core::Body>()) {
            return Core::body(dag_, m(n->result));
        }
        if (const auto* n = node.getIf<Core::Tup>()) {
            Ids components;
            for (std::int64_t c : n->components) {
                components.push_back(m(c));
            }
            return Core::tup(dag_, ty, std::move(components));
        }
        if (const auto* n = node.getIf<Core::Prj>()) {
            return Core::prj(dag_, ty, n->offset, m(n->tuple));
        }
        if (const auto* n = node.getIf<Core::Cond>()) {
            return Core::cond(dag_, ty, m(n->condition), m(n->whenTrue), m(n->whenFalse));
        }
        if (const auto* n = node.getIf<Core::PrimApp>()) {
            return Core::primApp(dag_, ty, n->prim, m(n->argument));
        }
        if (const auto* n = node.getIf<Core::Sampler>()) {
            return Core::sampler(dag_, ty, n->filter, n->edgeMode, m(n->texture));
        }
        if (const auto* n = node.getIf<Core::Loop>()) {
            return Core::loop(dag_, ty, m(n->step), m(n->condition), m(n->result), m(n->initial));
        }
        fatal("convertGPOutput: a bound value holds the node " + Core::show(node) +
              ", which is no expression");
    }

    // ---- the converters -------------------------------------------------------------------------

    std::int64_t id(const Frame& f, std::size_t k) const { return results_[f.base + k]; }

    Ids ids(const Frame& f, std::size_t from, std::size_t count) const
    {
        const auto first = results_.begin() + static_cast<std::ptrdiff_t>(f.base + from);
        return Ids(first, first + static_cast<std::ptrdiff_t>(count));
    }

    Outcome advance(Frame& f)
    {
        return std::visit([&](auto& task) { return step(task, f); }, f.task);
    }

    Outcome step(const ExpTask& task, Frame& f)
    {
        const std::size_t k = f.step;
        const std::int64_t d = f.depth;
        const U::NodeData& data = *task.node;
        switch (task.kind) {
        case Kind::Tag: {
            const auto& n = std::get<U::Tag>(data);
            if (n.level) {
                return stored(Core::var(dag_, *n.type, *n.level, n.text));
            }
            return stored(Core::var(dag_, *n.type, boundTo(f, &data).level, n.text));
        }
        case Kind::Shr:
            return done(shared(f, data, d));
        case Kind::Let: {
            const auto& n = std::get<U::Let>(data);
            if (k == 0) {
                prefetch(n.body);
                return child(expTask(n.bound), d);
            }
            if (k == 1) {
                prefetchChain(n);
                bind(f, &n.reference.data(), d, id(f, 0));
                return child(expTask(n.body), d);
            }
            unbind(f);
            return done(id(f, 1));
        }
        case Kind::Const: {
            const auto& n = std::get<U::Const>(data);
            return stored(Core::const_(dag_, *n.type, constantOf(n.value)));
        }
        case Kind::PrimVar: {
            const auto& n = std::get<U::PrimVar>(data);
            return stored(Core::primVar(dag_, *n.type, n.name));
        }
        case Kind::Uni: {
            const auto& n = std::get<U::Uni>(data);
            return stored(Core::uni(dag_, *n.type, n.name));
        }
        case Kind::Cond: {
            const auto& n = std::get<U::Cond>(data);
            switch (k) {
            case 0:
                return child(expTask(n.condition), d);
            case 1:
                return child(expTask(n.whenTrue), d);
            case 2:
                return child(expTask(n.whenFalse), d);
            default:
                return stored(Core::cond(dag_, *n.type, id(f, 0), id(f, 1), id(f, 2)));
            }
        }
        case Kind::PrimApp: {
            const auto& n = std::get<U::PrimApp>(data);
            if (k == 0) {
                return child(expTask(n.argument), d);
            }
            return stored(Core::primApp(dag_, *n.type, PrimFun::convertPrimFun(n.prim), id(f, 0)));
        }
        case Kind::Tup: {
            const auto& n = std::get<U::Tup>(data);
            if (k == 0) {
                for (std::size_t c = 1; c < n.components.size(); ++c) {
                    prefetch(n.components[c].exp);
                }
            }
            if (k < n.components.size()) {
                return child(expTask(n.components[k].exp), d);
            }
            return stored(Core::tup(dag_, *n.type, ids(f, 0, n.components.size())));
        }
        case Kind::Prj: {
            const auto& n = std::get<U::Prj>(data);
            if (k == 0) {
                return child(expTask(n.tuple), d);
            }
            return stored(Core::prj(dag_, *n.type, prjOffset(*n.tupleType, n.index), id(f, 0)));
        }
        case Kind::Sampler: {
            const auto& n = std::get<U::Sampler>(data);
            if (k == 0) {
                return child(expTask(n.texture), d);
            }
            return stored(Core::sampler(dag_, *n.type, n.filter, n.edgeMode, id(f, 0)));
        }
        case Kind::TextureSlot: {
            const auto& n = std::get<U::TextureSlot>(data);
            return stored(Core::textureSlot(dag_, n.name, n.type));
        }
        case Kind::Texture: {
            const auto& n = std::get<U::Texture>(data);
            if (k < n.images.size()) {
                return child(objTask(n.images[k]), 0);
            }
            return stored(
                Core::texture(dag_, n.type, constantOf(n.size), n.mipMap, ids(f, 0, n.images.size())));
        }
        case Kind::Loop: {
            const auto& n = std::get<U::Loop>(data);
            switch (k) {
            case 0:
                return child(FunTask{n.stateType, &n.step}, d);
            case 1:
                return child(FunTask{n.stateType, &n.condition}, d);
            case 2:
                return child(FunTask{n.stateType, &n.result}, d);
            case 3:
                return child(expTask(n.initial), d);
            default:
                return stored(Core::loop(dag_, *n.type, id(f, 0), id(f, 1), id(f, 2), id(f, 3)));
            }
        }
        default:
            notAnExpression();
        }
    }

    // A `Shr` converted at `depth` for the frame: the node its builder yields, or, for a `Let`'s
    // reference, the node converted for the `Let`. A loop binds its state at the depth where it
    // is translated, so at another depth (inside a deeper function, say another loop's step) the
    // bound value's own loops are moved to that depth.
    std::int64_t shared(Frame& f, const U::NodeData& data, std::int64_t depth)
    {
        const auto& n = std::get<U::Shr>(data);
        if (n.builder) {
            f.opaque = true;
            return n.builder->unN(dag_);
        }
        const Bindings::Binding binding = boundTo(f, &data);
        if (depth == binding.level) {
            return binding.id;
        }
        return moved(binding.id, binding.level, depth - binding.level);
    }

    Outcome step(const ObjTask& task, Frame& f)
    {
        const std::size_t k = f.step;
        const std::int64_t d = f.depth;
        const U::NodeData& data = *task.node;
        switch (task.kind) {
        case Kind::Fetch: {
            const auto& n = std::get<U::Fetch>(data);
            return stored(Core::fetch(dag_, n.slot, n.primitive, n.inputs));
        }
        case Kind::Transform: {
            const auto& n = std::get<U::Transform>(data);
            if (k == 0) {
                return child(FunTask{n.inputType, &n.function}, d);
            }
            if (k == 1) {
                return child(objTask(n.stream), d);
            }
            return stored(Core::transform(dag_, id(f, 0), id(f, 1)));
        }
        case Kind::Reassemble: {
            const auto& n = std::get<U::Reassemble>(data);
            if (k == 0) {
                return child(GeometryShaderTask{&n.shader}, d);
            }
            if (k == 1) {
                return child(objTask(n.stream), d);
            }
            return stored(Core::reassemble(dag_, id(f, 0), id(f, 1)));
        }
        case Kind::Rasterize: {
            const auto& n = std::get<U::Rasterize>(data);
            if (k == 0) {
                return child(objTask(n.stream), d);
            }
            return stored(Core::rasterize(dag_, n.context, id(f, 0)));
        }
        case Kind::FrameBuffer:
            return stored(Core::frameBuffer(dag_, std::get<U::FrameBuffer>(data).images));
        case Kind::Accumulate: {
            const auto& n = std::get<U::Accumulate>(data);
            switch (k) {
            case 0:
                return child(ContextTask{&n.context}, d);
            case 1:
                return child(FilterTask{n.inputType, &n.filter}, d);
            case 2:
                return child(FunTask{n.inputType, &n.function}, d);
            case 3:
                return child(objTask(n.stream), d);
            case 4:
                return child(objTask(n.frameBuffer), d);
            default:
                return stored(Core::accumulate(dag_, id(f, 0), id(f, 1), id(f, 2), id(f, 3), id(f, 4)));
            }
        }
        case Kind::PrjFrameBuffer: {
            const auto& n = std::get<U::PrjFrameBuffer>(data);
            if (k == 0) {
                return child(objTask(n.frameBuffer), 0);
            }
            return stored(Core::prjFrameBuffer(dag_, n.name, n.index, id(f, 0)));
        }
        case Kind::PrjImage: {
            const auto& n = std::get<U::PrjImage>(data);
            if (k == 0) {
                return child(objTask(n.image), 0);
            }
            return stored(Core::prjImage(dag_, n.name, n.index, id(f, 0)));
        }
        default:
            notAPipelineObject();
        }
    }

    // A function: its argument bound to the current depth, its result converted one level deeper.
    Outcome step(const FunTask& task, Frame& f)
    {
        const std::int64_t d = f.depth;
        return std::visit(
            [&](const auto* fn) {
                if (f.step == 0) {
                    bind(f, &fn->argument.data(), d, -1);
                    using R = std::remove_cvref_t<decltype(fn->body)>;
                    if constexpr (std::is_same_v<R, U::Node>) {
                        return child(expTask(fn->body), d + 1);
                    } else if constexpr (std::is_same_v<R, U::VertexOut>) {
                        return child(VertexOutTask{&fn->body}, d + 1);
                    } else if constexpr (std::is_same_v<R, U::GeometryOut>) {
                        return child(GeometryOutTask{&fn->body}, d + 1);
                    } else {
                        return child(FragmentOutputTask{&fn->body}, d + 1);
                    }
                }
                unbind(f);
                pending_.push_back(Core::body(dag_, id(f, 0)));
                return stored(Core::lam(dag_, *task.argumentType, pending_.back()));
            },
            task.function);
    }

    // The children of a stage record: its single expressions, the clip distances, the outputs.
    Outcome recordChild(const Frame& f, std::size_t k, std::initializer_list<const U::Node*> singles,
                        const std::vector<U::Node>& clips, const std::vector<U::Interpolated>& outputs)
    {
        if (k < singles.size()) {
            return child(expTask(*singles.begin()[k]), f.depth);
        }
        k -= singles.size();
        if (k < clips.size()) {
            return child(expTask(clips[k]), f.depth);
        }
        k -= clips.size();
        return child(InterpolatedTask{&outputs[k]}, f.depth);
    }

    Outcome step(const VertexOutTask& task, Frame& f)
    {
        const U::VertexOut& r = *task.record;
        const std::size_t k = f.step;
        const std::size_t nc = r.clipDistances.size();
        const std::size_t no = r.outputs.size();
        if (k < 2 + nc + no) {
            return recordChild(f, k, {&r.position, &r.pointSize}, r.clipDistances, r.outputs);
        }
        return stored(Core::vertexOut(dag_, id(f, 0), id(f, 1), ids(f, 2, nc), ids(f, 2 + nc, no)));
    }

    Outcome step(const GeometryOutTask& task, Frame& f)
    {
        const U::GeometryOut& r = *task.record;
        const std::size_t k = f.step;
        const std::size_t nc = r.clipDistances.size();
        const std::size_t no = r.outputs.size();
        if (k < 3 + nc + no) {
            return recordChild(f, k, {&r.nextState, &r.position, &r.pointSize}, r.clipDistances, r.outputs);
        }
        return stored(
            Core::geometryOut(dag_, id(f, 0), id(f, 1), id(f, 2), ids(f, 3, nc), ids(f, 3 + nc, no)));
    }

    Outcome step(const FragmentOutputTask& task, Frame& f)
    {
        const U::FragmentOutput& r = *task.record;
        const std::size_t k = f.step;
        const std::size_t first = r.kind == U::FragmentOutKind::FragmentOutDepth ? 1 : 0;
        if (k < first) {
            return child(expTask(*r.depth), f.depth);
        }
        if (k < first + r.colors.size()) {
            return child(expTask(r.colors[k - first]), f.depth);
        }
        const Ids colors = ids(f, first, r.colors.size());
        switch (r.kind) {
        case U::FragmentOutKind::FragmentOut:
            return stored(Core::fragmentOut(dag_, colors));
        case U::FragmentOutKind::FragmentOutDepth:
            return stored(Core::fragmentOutDepth(dag_, id(f, 0), colors));
        default:
            return stored(Core::fragmentOutRastDepth(dag_, colors));
        }
    }

    Outcome step(const InterpolatedTask& task, Frame& f)
    {
        if (f.step == 0) {
            return child(expTask(task.output->exp), f.depth);
        }
        switch (task.output->kind) {
        case Language::Type::Interpolation::Flat:
            return stored(Core::flat(dag_, id(f, 0)));
        case Language::Type::Interpolation::Smooth:
            return stored(Core::smooth(dag_, id(f, 0)));
        default:
            return stored(Core::noPerspective(dag_, id(f, 0)));
        }
    }

    Outcome step(const ContextTask& task, Frame& f)
    {
        const U::AccumulationContext& ctx = *task.context;
        if (ctx.viewportSize && f.step == 0) {
            return child(expTask(*ctx.viewportSize), 0);
        }
        std::optional<std::int64_t> viewport;
        if (ctx.viewportSize) {
            viewport = id(f, 0);
        }
        return stored(Core::accumulationContext(dag_, viewport, ctx.operations));
    }

    Outcome step(const FilterTask& task, Frame& f)
    {
        if (!task.filter->filter) {
            return stored(Core::passAll(dag_));
        }
        if (f.step == 0) {
            return child(FunTask{task.argumentType, &*task.filter->filter}, f.depth);
        }
        return stored(Core::filter_(dag_, id(f, 0)));
    }

    Outcome step(const GeometryShaderTask& task, Frame& f)
    {
        const U::GeometryShader& gs = *task.shader;
        switch (f.step) {
        case 0:
            return child(FunTask{gs.primitiveType, &gs.primitives}, f.depth);
        case 1:
            return child(FunTask{gs.primitiveStateType, &gs.vertices}, f.depth);
        case 2:
            return child(FunTask{gs.vertexStateType, &gs.emit}, f.depth);
        default:
            return stored(Core::geometryShader(dag_, gs.layers, gs.primitive, gs.maxVertices, id(f, 0),
                                               id(f, 1), id(f, 2)));
        }
    }

    Outcome step(const OutputTask& task, Frame& f)
    {
        const std::size_t k = f.step;
        const U::GPOutputData& data = task.output->data();
        if (const auto* out = std::get_if<U::SamplerOut>(&data)) {
            if (k == 0) {
                return child(expTask(out->sampler), 0);
            }
            return stored(Core::samplerOut(dag_, out->name, id(f, 0)));
        }
        if (const auto* out = std::get_if<U::ScreenOut>(&data)) {
            if (k == 0) {
                return child(objTask(out->image), 0);
            }
            return stored(Core::screenOut(dag_, id(f, 0)));
        }
        const auto& outs = std::get<U::MultiOut>(data).outputs;
        if (k < outs.size()) {
            return child(OutputTask{&outs[k]}, 0);
        }
        return stored(Core::multiOut(dag_, ids(f, 0, outs.size())));
    }
};

} // namespace

Core::N convertGPOutput(const Language::HOAS::GPOutput& output)
{
    return Core::N([output](DAG& dag) { return Converter(dag).run(OutputTask{&output}, 0); });
}

Core::N convertExp(const Language::HOAS::Untyped::Node& exp, std::int64_t depth)
{
    return Core::N([exp, depth](DAG& dag) { return Converter(dag).run(expTask(exp), depth); });
}

} // namespace Vexlin::Convert::ToDeBruijn
