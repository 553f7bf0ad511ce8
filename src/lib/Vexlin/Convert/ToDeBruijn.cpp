#include "Vexlin/Convert/ToDeBruijn.hpp"

#include "Vexlin/Convert/PrimFun.hpp"
#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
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
    U::Node node;
};
struct ObjTask {
    U::Node node;
};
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
    std::size_t step = 0; // children pushed so far
    std::size_t base = 0; // where the children's ids start in the result stack
};

// Either a child to convert first, or the id the frame stands for.
struct Outcome {
    std::optional<Frame> child;
    std::int64_t id = 0;
};

Outcome child(Task task, std::int64_t depth)
{
    return Outcome{Frame{std::move(task), depth}, 0};
}

Outcome done(std::int64_t id)
{
    return Outcome{std::nullopt, id};
}

// A `Let` being converted: the depth its bound value was converted at, and its id there.
struct LetBinding {
    std::int64_t depth;
    std::int64_t id;
};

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

class Converter {
public:
    explicit Converter(DAG& dag) : dag_(dag) {}

    std::int64_t run(Task root, std::int64_t depth)
    {
        frames_.push_back(Frame{std::move(root), depth});
        for (;;) {
            Outcome outcome = advance(frames_.back());
            if (outcome.child) {
                outcome.child->base = results_.size();
                ++frames_.back().step;
                frames_.push_back(std::move(*outcome.child));
                continue;
            }
            results_.resize(frames_.back().base);
            frames_.pop_back();
            if (frames_.empty()) {
                return outcome.id;
            }
            results_.push_back(outcome.id);
        }
    }

private:
    DAG& dag_;
    std::vector<Frame> frames_;
    std::vector<std::int64_t> results_;
    // The functions being converted: argument placeholder -> its level (innermost binding last).
    std::unordered_map<const U::NodeData*, std::vector<std::int64_t>> arguments_;
    // The `Let`s being converted: reference -> binding (innermost last).
    std::unordered_map<const U::NodeData*, std::vector<LetBinding>> lets_;
    // Per node id: the deepest level of a `Var` it reaches, -1 for none (-2: not known yet).
    std::vector<std::int64_t> deepestLevel_;
    // Copies made by `moved`.
    std::unordered_map<MoveKey, std::int64_t, MoveKeyHash> moves_;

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
        const U::NodeData& data = task.node.data();
        switch (task.node.kind()) {
        case Kind::Tag: {
            const auto& n = std::get<U::Tag>(data);
            if (n.level) {
                return done(Core::var(dag_, *n.type, *n.level, n.text));
            }
            auto it = arguments_.find(&data);
            if (it == arguments_.end() || it->second.empty()) {
                unboundPlaceholder();
            }
            return done(Core::var(dag_, *n.type, it->second.back(), n.text));
        }
        case Kind::Shr: {
            const auto& n = std::get<U::Shr>(data);
            if (n.builder) {
                return done(n.builder->unN(dag_));
            }
            return letReference(&data, f);
        }
        case Kind::Let: {
            const auto& n = std::get<U::Let>(data);
            if (k == 0) {
                return child(ExpTask{n.bound}, d);
            }
            if (k == 1) {
                lets_[&n.reference.data()].push_back(LetBinding{d, id(f, 0)});
                return child(ExpTask{n.body}, d);
            }
            lets_[&n.reference.data()].pop_back();
            return done(id(f, 1));
        }
        case Kind::Const: {
            const auto& n = std::get<U::Const>(data);
            return done(Core::const_(dag_, *n.type, constantOf(n.value)));
        }
        case Kind::PrimVar: {
            const auto& n = std::get<U::PrimVar>(data);
            return done(Core::primVar(dag_, *n.type, n.name));
        }
        case Kind::Uni: {
            const auto& n = std::get<U::Uni>(data);
            return done(Core::uni(dag_, *n.type, n.name));
        }
        case Kind::Cond: {
            const auto& n = std::get<U::Cond>(data);
            switch (k) {
            case 0:
                return child(ExpTask{n.condition}, d);
            case 1:
                return child(ExpTask{n.whenTrue}, d);
            case 2:
                return child(ExpTask{n.whenFalse}, d);
            default:
                return done(Core::cond(dag_, *n.type, id(f, 0), id(f, 1), id(f, 2)));
            }
        }
        case Kind::PrimApp: {
            const auto& n = std::get<U::PrimApp>(data);
            if (k == 0) {
                return child(ExpTask{n.argument}, d);
            }
            return done(Core::primApp(dag_, *n.type, PrimFun::convertPrimFun(n.prim), id(f, 0)));
        }
        case Kind::Tup: {
            const auto& n = std::get<U::Tup>(data);
            if (k < n.components.size()) {
                return child(ExpTask{n.components[k].exp}, d);
            }
            return done(Core::tup(dag_, *n.type, ids(f, 0, n.components.size())));
        }
        case Kind::Prj: {
            const auto& n = std::get<U::Prj>(data);
            if (k == 0) {
                return child(ExpTask{n.tuple}, d);
            }
            return done(Core::prj(dag_, *n.type, prjOffset(*n.tupleType, n.index), id(f, 0)));
        }
        case Kind::Sampler: {
            const auto& n = std::get<U::Sampler>(data);
            if (k == 0) {
                return child(ExpTask{n.texture}, d);
            }
            return done(Core::sampler(dag_, *n.type, n.filter, n.edgeMode, id(f, 0)));
        }
        case Kind::TextureSlot: {
            const auto& n = std::get<U::TextureSlot>(data);
            return done(Core::textureSlot(dag_, n.name, n.type));
        }
        case Kind::Texture: {
            const auto& n = std::get<U::Texture>(data);
            if (k < n.images.size()) {
                return child(ObjTask{n.images[k]}, 0);
            }
            return done(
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
                return child(ExpTask{n.initial}, d);
            default:
                return done(Core::loop(dag_, *n.type, id(f, 0), id(f, 1), id(f, 2), id(f, 3)));
            }
        }
        default:
            notAnExpression();
        }
    }

    // A use of a `Let`'s bound value: the node converted for the `Let`. A loop binds its state at
    // the depth where it is translated, so at another depth (inside a deeper function, say another
    // loop's step) the value's own loops are moved to that depth.
    Outcome letReference(const U::NodeData* reference, Frame& f)
    {
        auto it = lets_.find(reference);
        if (it == lets_.end() || it->second.empty()) {
            unboundPlaceholder();
        }
        const LetBinding& binding = it->second.back();
        if (f.depth == binding.depth) {
            return done(binding.id);
        }
        return done(moved(binding.id, binding.depth, f.depth - binding.depth));
    }

    Outcome step(const ObjTask& task, Frame& f)
    {
        const std::size_t k = f.step;
        const std::int64_t d = f.depth;
        const U::NodeData& data = task.node.data();
        switch (task.node.kind()) {
        case Kind::Fetch: {
            const auto& n = std::get<U::Fetch>(data);
            return done(Core::fetch(dag_, n.slot, n.primitive, n.inputs));
        }
        case Kind::Transform: {
            const auto& n = std::get<U::Transform>(data);
            if (k == 0) {
                return child(FunTask{n.inputType, &n.function}, d);
            }
            if (k == 1) {
                return child(ObjTask{n.stream}, d);
            }
            return done(Core::transform(dag_, id(f, 0), id(f, 1)));
        }
        case Kind::Reassemble: {
            const auto& n = std::get<U::Reassemble>(data);
            if (k == 0) {
                return child(GeometryShaderTask{&n.shader}, d);
            }
            if (k == 1) {
                return child(ObjTask{n.stream}, d);
            }
            return done(Core::reassemble(dag_, id(f, 0), id(f, 1)));
        }
        case Kind::Rasterize: {
            const auto& n = std::get<U::Rasterize>(data);
            if (k == 0) {
                return child(ObjTask{n.stream}, d);
            }
            return done(Core::rasterize(dag_, n.context, id(f, 0)));
        }
        case Kind::FrameBuffer:
            return done(Core::frameBuffer(dag_, std::get<U::FrameBuffer>(data).images));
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
                return child(ObjTask{n.stream}, d);
            case 4:
                return child(ObjTask{n.frameBuffer}, d);
            default:
                return done(Core::accumulate(dag_, id(f, 0), id(f, 1), id(f, 2), id(f, 3), id(f, 4)));
            }
        }
        case Kind::PrjFrameBuffer: {
            const auto& n = std::get<U::PrjFrameBuffer>(data);
            if (k == 0) {
                return child(ObjTask{n.frameBuffer}, 0);
            }
            return done(Core::prjFrameBuffer(dag_, n.name, n.index, id(f, 0)));
        }
        case Kind::PrjImage: {
            const auto& n = std::get<U::PrjImage>(data);
            if (k == 0) {
                return child(ObjTask{n.image}, 0);
            }
            return done(Core::prjImage(dag_, n.name, n.index, id(f, 0)));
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
                std::vector<std::int64_t>& levels = arguments_[&fn->argument.data()];
                if (f.step == 0) {
                    levels.push_back(d);
                    using R = std::remove_cvref_t<decltype(fn->body)>;
                    if constexpr (std::is_same_v<R, U::Node>) {
                        return child(ExpTask{fn->body}, d + 1);
                    } else if constexpr (std::is_same_v<R, U::VertexOut>) {
                        return child(VertexOutTask{&fn->body}, d + 1);
                    } else if constexpr (std::is_same_v<R, U::GeometryOut>) {
                        return child(GeometryOutTask{&fn->body}, d + 1);
                    } else {
                        return child(FragmentOutputTask{&fn->body}, d + 1);
                    }
                }
                levels.pop_back();
                const std::int64_t bodyId = Core::body(dag_, id(f, 0));
                return done(Core::lam(dag_, *task.argumentType, bodyId));
            },
            task.function);
    }

    // The children of a stage record: its single expressions, the clip distances, the outputs.
    Outcome recordChild(const Frame& f, std::size_t k, const std::vector<U::Node>& singles,
                        const std::vector<U::Node>& clips, const std::vector<U::Interpolated>& outputs)
    {
        if (k < singles.size()) {
            return child(ExpTask{singles[k]}, f.depth);
        }
        k -= singles.size();
        if (k < clips.size()) {
            return child(ExpTask{clips[k]}, f.depth);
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
            return recordChild(f, k, {r.position, r.pointSize}, r.clipDistances, r.outputs);
        }
        return done(Core::vertexOut(dag_, id(f, 0), id(f, 1), ids(f, 2, nc), ids(f, 2 + nc, no)));
    }

    Outcome step(const GeometryOutTask& task, Frame& f)
    {
        const U::GeometryOut& r = *task.record;
        const std::size_t k = f.step;
        const std::size_t nc = r.clipDistances.size();
        const std::size_t no = r.outputs.size();
        if (k < 3 + nc + no) {
            return recordChild(f, k, {r.nextState, r.position, r.pointSize}, r.clipDistances, r.outputs);
        }
        return done(Core::geometryOut(dag_, id(f, 0), id(f, 1), id(f, 2), ids(f, 3, nc), ids(f, 3 + nc, no)));
    }

    Outcome step(const FragmentOutputTask& task, Frame& f)
    {
        const U::FragmentOutput& r = *task.record;
        const std::size_t k = f.step;
        const std::size_t first = r.kind == U::FragmentOutKind::FragmentOutDepth ? 1 : 0;
        if (k < first) {
            return child(ExpTask{*r.depth}, f.depth);
        }
        if (k < first + r.colors.size()) {
            return child(ExpTask{r.colors[k - first]}, f.depth);
        }
        const Ids colors = ids(f, first, r.colors.size());
        switch (r.kind) {
        case U::FragmentOutKind::FragmentOut:
            return done(Core::fragmentOut(dag_, colors));
        case U::FragmentOutKind::FragmentOutDepth:
            return done(Core::fragmentOutDepth(dag_, id(f, 0), colors));
        default:
            return done(Core::fragmentOutRastDepth(dag_, colors));
        }
    }

    Outcome step(const InterpolatedTask& task, Frame& f)
    {
        if (f.step == 0) {
            return child(ExpTask{task.output->exp}, f.depth);
        }
        switch (task.output->kind) {
        case Language::Type::Interpolation::Flat:
            return done(Core::flat(dag_, id(f, 0)));
        case Language::Type::Interpolation::Smooth:
            return done(Core::smooth(dag_, id(f, 0)));
        default:
            return done(Core::noPerspective(dag_, id(f, 0)));
        }
    }

    Outcome step(const ContextTask& task, Frame& f)
    {
        const U::AccumulationContext& ctx = *task.context;
        if (ctx.viewportSize && f.step == 0) {
            return child(ExpTask{*ctx.viewportSize}, 0);
        }
        std::optional<std::int64_t> viewport;
        if (ctx.viewportSize) {
            viewport = id(f, 0);
        }
        return done(Core::accumulationContext(dag_, viewport, ctx.operations));
    }

    Outcome step(const FilterTask& task, Frame& f)
    {
        if (!task.filter->filter) {
            return done(Core::passAll(dag_));
        }
        if (f.step == 0) {
            return child(FunTask{task.argumentType, &*task.filter->filter}, f.depth);
        }
        return done(Core::filter_(dag_, id(f, 0)));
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
            return done(Core::geometryShader(dag_, gs.layers, gs.primitive, gs.maxVertices, id(f, 0),
                                             id(f, 1), id(f, 2)));
        }
    }

    Outcome step(const OutputTask& task, Frame& f)
    {
        const std::size_t k = f.step;
        const U::GPOutputData& data = task.output->data();
        if (const auto* out = std::get_if<U::SamplerOut>(&data)) {
            if (k == 0) {
                return child(ExpTask{out->sampler}, 0);
            }
            return done(Core::samplerOut(dag_, out->name, id(f, 0)));
        }
        if (const auto* out = std::get_if<U::ScreenOut>(&data)) {
            if (k == 0) {
                return child(ObjTask{out->image}, 0);
            }
            return done(Core::screenOut(dag_, id(f, 0)));
        }
        const auto& outs = std::get<U::MultiOut>(data).outputs;
        if (k < outs.size()) {
            return child(OutputTask{&outs[k]}, 0);
        }
        return done(Core::multiOut(dag_, ids(f, 0, outs.size())));
    }
};

} // namespace

Core::N convertGPOutput(const Language::HOAS::GPOutput& output)
{
    return Core::N([output](DAG& dag) { return Converter(dag).run(OutputTask{&output}, 0); });
}

Core::N convertExp(const Language::HOAS::Untyped::Node& exp, std::int64_t depth)
{
    return Core::N([exp, depth](DAG& dag) { return Converter(dag).run(ExpTask{exp}, depth); });
}

} // namespace Vexlin::Convert::ToDeBruijn
