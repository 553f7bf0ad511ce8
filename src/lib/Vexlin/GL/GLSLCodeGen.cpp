/*
 * Translates nodes of a Core::DAG into GLSL expressions, appending statements on the side for
 * shared values and loops. codeGenExp runs a Translator, which walks the graph with explicit
 * stacks of frames and results instead of recursion. TranslationState belongs to the caller and
 * outlives a run: it holds the open statement blocks, the names declared in them and a cache from
 * node id to value. Each cached value carries the binding levels it depends on, in ascending
 * order, and is dropped when a level at or below its deepest one is bound anew. A beginBlock must
 * be matched by an endBlock, which also takes back the cache changes made in between.
 */
#include "Vexlin/GL/GLSLCodeGen.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <algorithm>
#include <memory>

namespace Vexlin::GL::GLSLCodeGen {

using Core::InputType;
namespace S = GLSLSyntax;

namespace detail {

void stepPatternFailure(std::string_view span)
{
    fatal("Pattern match failure in do expression at " + glslCodeGenSource.at(span));
}

} // namespace detail

namespace {

using detail::stepPatternFailure;

// Goes depth first and left to right, so a tuple of V4F and a nested tuple of Float and V2F gives
// V4F, Float, V2F. The translator joins tuple values in the same order, which keeps types and
// expressions aligned by position.
void flatten(const Core::Ty& ty, std::vector<InputType>& out)
{
    if (const auto* single = ty.getIf<Core::Single>()) {
        out.push_back(single->type);
    } else if (const auto* tuple = ty.getIf<Core::Tuple>()) {
        for (const Core::Ty& member : tuple->members) {
            flatten(member, out);
        }
    } else {
        fatal("codeGenType error: " + Core::show(ty));
    }
}

std::string typeList(const std::vector<InputType>& ts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < ts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += Core::enumName(ts[i]);
    }
    out += ']';
    return out;
}

// Both lists must be ascending without duplicates, and the result is too: {0,2} and {1,2} give
// {0,1,2}. The cache relies on this when it takes the last level as the deepest.
Levels merged(const Levels& a, const Levels& b)
{
    Levels out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The levels of `ls` below `level`: what a value built inside a function of that level still
// depends on once the function's own argument is bound.
Levels below(const Levels& ls, std::int64_t level)
{
    Levels out;
    for (std::int64_t l : ls) {
        if (l < level) {
            out.push_back(l);
        }
    }
    return out;
}

// Whether `e` reads one of the variables in `names`.
bool reads(const Expr& e, const std::unordered_set<std::string>& names)
{
    if (names.empty()) {
        return false;
    }
    // The pending list replaces recursion, so a deeply nested expression does not use up the call
    // stack.
    std::vector<const S::ExprNode*> pending{&*e};
    while (!pending.empty()) {
        const S::ExprNode* node = pending.back();
        pending.pop_back();
        if (node->kind == S::ExprKind::Variable && names.count(node->text) > 0) {
            return true;
        }
        for (const Expr& operand : node->operands) {
            pending.push_back(&*operand);
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Types.

S::BasicType toGLSLType(InputType t)
{
    // Both enumerations list the 61 types in the same order.
    return static_cast<S::BasicType>(static_cast<std::uint8_t>(t));
}

// The size of the result is the number of GLSL expressions that a value of this type takes.
std::vector<InputType> codeGenType(const Core::Ty& ty)
{
    std::vector<InputType> out;
    flatten(ty, out);
    return out;
}

bool isMatrixType(InputType t)
{
    // A range test on the enumeration order: the matrix types must stay adjacent, with M22F first
    // and M44F last.
    return t >= InputType::M22F && t <= InputType::M44F;
}

bool isIntegralType(InputType t)
{
    // Rests on the enumeration order as well, here from Word through V4I.
    return t >= InputType::Word && t <= InputType::V4I;
}

bool isScalarNumType(InputType t)
{
    return t == InputType::Int || t == InputType::Word || t == InputType::Float;
}

bool isScalarType(InputType t)
{
    return t == InputType::Bool || isScalarNumType(t);
}

// An empty list passes every test.
bool allOf(const std::vector<InputType>& ts, bool (*test)(InputType))
{
    return std::all_of(ts.begin(), ts.end(), test);
}

// Cuts a four-component expression down to the one type in `ts`: V3F selects rgb, Float selects r,
// and a four-component type leaves it as it is. Any number of types other than one stops here, as
// does a boolean or matrix type.
Expr swizzleV4(const std::vector<InputType>& ts, Expr e)
{
    if (ts.size() != 1) {
        nonExhaustive(glslCodeGenSource.at("(290,1)-(295,85)"), "function swizzleV4");
    }
    switch (ts[0]) {
    case InputType::V4F:
    case InputType::V4I:
    case InputType::V4U:
        return e;
    case InputType::V3F:
    case InputType::V3I:
    case InputType::V3U:
        return S::fieldSelection(std::move(e), "rgb");
    case InputType::V2F:
    case InputType::V2I:
    case InputType::V2U:
        return S::fieldSelection(std::move(e), "rg");
    case InputType::Float:
    case InputType::Int:
    case InputType::Word:
        return S::fieldSelection(std::move(e), "r");
    default:
        fatal("swizzleV4 - illegal type: " + std::string(Core::enumName(ts[0])));
    }
}

// ---------------------------------------------------------------------------------------------
// Translation state.

TranslationState::TranslationState()
{
    // The outermost block. endBlock refuses to close it, so blocks_.back() can be used without a
    // check.
    blocks_.emplace_back();
}

const std::vector<Stmt>& TranslationState::statements() const
{
    return blocks_.back().statements;
}

// The block stays open and keeps its names and cache entries, so later expressions can still refer
// to variables that the taken statements declare.
std::vector<Stmt> TranslationState::takeStatements()
{
    return std::exchange(blocks_.back().statements, {});
}

void TranslationState::append(Stmt s)
{
    blocks_.back().statements.push_back(std::move(s));
}

void TranslationState::beginBlock()
{
    Block block;
    // The length of the undo log at opening, to which endBlock rolls the cache back.
    block.undoMark = undo_.size();
    blocks_.push_back(std::move(block));
}

std::vector<Stmt> TranslationState::endBlock()
{
    if (blocks_.size() <= 1) {
        fatal("TranslationState.endBlock: no nested block is open");
    }
    Block block = std::move(blocks_.back());
    blocks_.pop_back();
    // Values cached inside the block may name variables declared there, which are out of scope
    // once it closes. The newest change is undone first, so an id changed twice ends with the
    // entry it had before the block.
    while (undo_.size() > block.undoMark) {
        auto [id, previous] = std::move(undo_.back());
        undo_.pop_back();
        if (previous) {
            // bindLevel may have cut the list that held this id, so the id is listed again or a
            // later binding would miss the entry.
            noteDependent(id, previous->levels);
            cache_.insert_or_assign(id, std::move(*previous));
        } else {
            cache_.erase(id);
        }
    }
    return std::move(block.statements);
}

// Has to run before the cache changes, because it saves the entry as it stands. An absent entry is
// saved as nullopt, which makes endBlock erase the id.
void TranslationState::record(std::int64_t id)
{
    // Changes at the outermost block are never undone.
    if (blocks_.size() > 1) {
        auto it = cache_.find(id);
        undo_.emplace_back(id, it == cache_.end() ? std::nullopt : std::optional<Entry>(it->second));
    }
}

void TranslationState::forget(std::int64_t id)
{
    record(id);
    cache_.erase(id);
}

// An id is listed only under its deepest level, which is enough because bindLevel goes through
// that list and the deeper ones: an entry with levels {0,2} sits in list 2 and is found when level
// 1 is bound. A value without levels depends on no argument, so no binding drops it.
void TranslationState::noteDependent(std::int64_t id, const Levels& levels)
{
    if (levels.empty()) {
        return;
    }
    const auto deepest = static_cast<std::size_t>(levels.back());
    if (dependents_.size() <= deepest) {
        dependents_.resize(deepest + 1);
    }
    dependents_[deepest].push_back(id);
}

void TranslationState::remember(std::int64_t id, Entry entry)
{
    record(id);
    noteDependent(id, entry.levels);
    cache_.insert_or_assign(id, std::move(entry));
}

// The pointer leads into the cache, so it must be read before that entry is replaced or erased.
const TranslationState::Entry* TranslationState::lookup(std::int64_t id) const
{
    auto it = cache_.find(id);
    return it == cache_.end() ? nullptr : &it->second;
}

// To be called when a function argument takes `level`: values cached for an earlier function at
// that depth refer to a different argument and must not be reused. Binding level 1 drops an entry
// with levels {0,2} and keeps one with {0}.
void TranslationState::bindLevel(std::int64_t level)
{
    // Only the lists of `level` and deeper are looked at: binding costs what depends on it.
    for (auto l = static_cast<std::size_t>(std::max<std::int64_t>(level, 0)); l < dependents_.size(); ++l) {
        for (std::int64_t id : dependents_[l]) {
            // The list may hold ids whose entry went or changed since; those are passed over.
            auto it = cache_.find(id);
            if (it != cache_.end() && !it->second.levels.empty() && it->second.levels.back() >= level) {
                // forget leaves dependents_ alone, so the loop over its lists stays valid.
                forget(id);
            }
        }
    }
    // The lists just visited can be cut: an id in them was dropped, had no entry any more, or now
    // depends on lower levels and is listed there.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(level, 0));
    dependents_.resize(std::min(dependents_.size(), kept));
}

std::string TranslationState::declareName(const std::string& base)
{
    return base + declareNames({base});
}

// Finds one suffix that is free for all the bases together, trying none, then _1, _2 and so on. If
// state5_0 is taken, the bases state5_0 and state5_1 become state5_0_1 and state5_1_1. Only names
// of the innermost block are looked at, so an enclosing block may hold the same name.
std::string TranslationState::declareNames(const std::vector<std::string>& bases)
{
    auto& names = blocks_.back().names;
    for (std::int64_t n = 0;; ++n) {
        const std::string suffix = n == 0 ? std::string() : "_" + std::to_string(n);
        const bool free = std::none_of(bases.begin(), bases.end(),
                                       [&](const std::string& base) { return names.count(base + suffix) > 0; });
        if (free) {
            for (const std::string& base : bases) {
                names.insert(base + suffix);
            }
            return suffix;
        }
    }
}

// A node whose count is zero or less gets its expression back in place, with nothing declared or
// cached. Otherwise the expression goes into a variable of the current block, and that variable is
// cached, so later uses read it instead of computing the value again. Only a node of a single type
// can be declared this way.
ExpValue shareExp(const Core::DAG& dag, std::int64_t id, Expr e, TranslationState& state, Levels levels)
{
    if (Core::expIdCount(dag, id) <= 0) {
        return {std::move(e)};
    }
    const std::vector<InputType> ts = codeGenType(Core::expIdType(dag, id));
    if (ts.size() != 1) {
        irrefutablePattern(glslCodeGenSource.at("384:9-69"), "[ty]");
    }
    const std::string name = state.declareName("val" + std::to_string(id));
    state.append(S::declareVariable(toGLSLType(ts[0]), name, std::move(e)));
    ExpValue value{S::variable(name)};
    state.remember(id, {value, std::move(levels)});
    return value;
}

// The shorter list decides how many assignments are made; surplus entries of the other are
// ignored.
void emitAssignments(const ExpValue& targets, const ExpValue& values, TranslationState& state)
{
    const std::size_t n = std::min(targets.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        state.append(S::assignStmt(targets[i], values[i]));
    }
}

void emitStatements(std::vector<Stmt> statements, TranslationState& state)
{
    for (Stmt& s : statements) {
        state.append(std::move(s));
    }
}

// Makes a row of assignments act as if all happened at once. For targets s0, s1 with new values
// s1, s0 and prefix next7_, the second value reads s0, which the first assignment overwrites, so
// the output is: next7_1 = s0, then s0 = s1, then s1 = next7_1.
void emitStateUpdate(const ExpValue& targets, const ExpValue& values, const std::vector<InputType>& types,
                     const std::string& tempPrefix, TranslationState& state)
{
    const std::size_t n = std::min(targets.size(), values.size());
    ExpValue sources(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    std::unordered_set<std::string> assignedBefore;
    for (std::size_t i = 0; i < n; ++i) {
        // Only targets assigned earlier matter, since a value that reads its own or a later target
        // still sees the old state. The temporaries are all declared before the first assignment.
        if (i < types.size() && reads(sources[i], assignedBefore)) {
            const std::string name = state.declareName(tempPrefix + std::to_string(i));
            state.append(S::declareVariable(toGLSLType(types[i]), name, sources[i]));
            sources[i] = S::variable(name);
        }
        if (targets[i]->kind == S::ExprKind::Variable) {
            assignedBefore.insert(targets[i]->text);
        }
    }
    emitAssignments(targets, sources, state);
}

// ---------------------------------------------------------------------------------------------
// Failure reports.

void codeGenPrimFailed(Core::PrimFun p, const std::vector<InputType>& types, const ExpValue& values)
{
    std::string message = "codeGenPrim failed: \n";
    message += "  name: " + std::string(Core::enumName(p)) + "\n";
    message += "  parameter types:  " + typeList(types) + "\n";
    message += "  parameter values: " + S::showExprs(values) + "\n";
    userError(std::move(message));
}

void codeGenExpFailed(const Core::Exp& var, const std::string& typeText, std::int64_t level, const Core::DAG& dag,
                      const StageInputs& inputs)
{
    const Core::Ty& ty = Core::expType(dag, var);
    // Shown like a string literal: quotes and backslashes get a backslash in front, other
    // characters pass unchanged.
    std::string quoted = "\"";
    for (char c : typeText) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string message = "codeGenExp failed: \n";
    message += "  Var " + std::to_string(level) + " (" + quoted + ") :: " + Core::show(ty) + "\n";
    message += "  input names:  [";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) {
            message += ',';
        }
        message += S::showExprs(inputs[i]);
    }
    message += "]\n";
    message += "  arity:        " + std::to_string(codeGenType(ty).size()) + "\n";
    userError(std::move(message));
}

// ---------------------------------------------------------------------------------------------
// The translation driver.

namespace {

// Positions of the alternatives of Core::Exp, compared with index() in the switches below, so they
// must follow the order in which that type lists its alternatives.
enum ExpIndex : std::size_t {
    LamIndex = 0,
    BodyIndex,
    VarIndex,
    ApplyIndex,
    ConstIndex,
    PrimVarIndex,
    UniIndex,
    TupIndex,
    PrjIndex,
    CondIndex,
    PrimAppIndex,
    SamplerIndex,
    LoopIndex,
};

// What a finished node leaves for its parent: its flat list of expressions and the binding levels
// they depend on.
struct Result {
    ExpValue value;
    Levels levels;
};

// What a loop keeps while its parts are translated: its binding depth, its state variables and
// their types, and the levels it depends on so far.
struct LoopFrame {
    std::int64_t level = 0;
    ExpValue stateVars;
    std::vector<InputType> stateTypes;
    Levels levels;
};

struct Frame {
    explicit Frame(std::int64_t node) : id(node) {}

    std::int64_t id = 0;
    // Null until start has looked the node up; a cache hit finishes the frame without setting it.
    const Core::Exp* node = nullptr;
    // 0 before the node is looked at, then 1 + the number of children handed out so far.
    int phase = 0;
    // Set for a loop node once its initial value is translated, null otherwise.
    std::unique_ptr<LoopFrame> loop;
};

// The body expression of a one-argument function node (`Lam` over `Body`).
std::int64_t openFunction(const Core::DAG& dag, std::int64_t id)
{
    const auto* lam = Core::toExp(dag, id).getIf<Core::Lam>();
    const Core::Body* body = lam ? Core::toExp(dag, lam->body).getIf<Core::Body>() : nullptr;
    if (!body) {
        fatal("internal error: illegal lambda function!");
    }
    return body->result;
}

// One translation run. A frame asks for its children one at a time, each child leaves exactly one
// Result on results_, and the parent takes them off in reverse order. The phase tells a handler
// where to resume when it is called again.
class Translator {
public:
    Translator(const Core::DAG& dag, const SamplerNameMap& samplers, const StageInputs& inputs,
               TranslationState& state)
        : dag_(dag), samplers_(samplers), env_(inputs), state_(state)
    {
    }

    ExpValue run(std::int64_t root)
    {
        frames_.push_back(Frame{root});
        while (!frames_.empty()) {
            if (std::optional<std::int64_t> child = advance(frames_.size() - 1)) {
                // Counted before the push, because afterwards back() is the child. The push may
                // also move the frames, so no reference to a frame is kept across it.
                ++frames_.back().phase;
                frames_.push_back(Frame{*child});
            }
        }
        if (results_.size() != 1) {
            fatal("codeGenExp: translation left " + std::to_string(results_.size()) + " values");
        }
        return std::move(results_.back().value);
    }

private:
    // Moves frame `top` on by one step; yields a child to translate next, or nothing when the
    // frame finished (then it is gone and its value is on the result stack).
    std::optional<std::int64_t> advance(std::size_t top)
    {
        Frame& f = frames_[top];
        if (f.phase == 0) {
            return start(f);
        }
        switch (f.node->index()) {
        case TupIndex:
            return tup(f);
        case PrjIndex:
            return prj(f);
        case CondIndex:
            return cond(f);
        case PrimAppIndex:
            return primApp(f);
        case LoopIndex:
            return loop(f);
        default:
            fatal("codeGenExp: unexpected node in translation");
        }
    }

    std::optional<std::int64_t> finish(ExpValue value, Levels levels)
    {
        results_.push_back({std::move(value), std::move(levels)});
        // Destroys the frame the calling handler still refers to, so finishing must be the
        // handler's last step.
        frames_.pop_back();
        return std::nullopt;
    }

    // Finishes with a value that is read again from the cache when the node comes back.
    std::optional<std::int64_t> finishKept(std::int64_t id, ExpValue value, Levels levels)
    {
        state_.remember(id, {value, levels});
        return finish(std::move(value), std::move(levels));
    }

    Result popResult()
    {
        Result r = std::move(results_.back());
        results_.pop_back();
        return r;
    }

    // Leaf nodes finish at once; the others enter their handler in phase 1, which asks for the
    // first child or, for an empty tuple, finishes directly.
    std::optional<std::int64_t> start(Frame& f)
    {
        if (const TranslationState::Entry* entry = state_.lookup(f.id)) {
            return finish(entry->value, entry->levels);
        }
        const Core::Exp& node = Core::toExp(dag_, f.id);
        f.node = &node;
        f.phase = 1;
        switch (node.index()) {
        case VarIndex: {
            const auto& v = node.get<Core::Var>();
            if (v.level < 0 || v.level >= static_cast<std::int64_t>(env_.size())) {
                codeGenExpFailed(node, v.type, v.level, dag_, env_);
            }
            // A level is a position in env_, counted from the outermost input: with two stage
            // inputs, the state of an outer loop is level 2 and that of a loop nested in it level
            // 3.
            return finish(env_[static_cast<std::size_t>(v.level)], {v.level});
        }
        case ConstIndex: {
            ExpValue value = shareExp(dag_, f.id, codeGenConst(node.get<Core::Const>().value), state_);
            return finish(std::move(value), {});
        }
        case PrimVarIndex:
            return finish({S::variable(node.get<Core::PrimVar>().variable.bytes)}, {});
        case UniIndex:
            return finish({S::variable(node.get<Core::Uni>().uniform.bytes)}, {});
        case SamplerIndex: {
            auto it = samplers_.find(node);
            if (it == samplers_.end()) {
                fatal("Internal error: Unknown sampler value!");
            }
            return finish({S::variable(it->second)}, {});
        }
        case TupIndex:
            return tup(f);
        case PrjIndex:
            return prj(f);
        case CondIndex:
            return cond(f);
        case PrimAppIndex:
            return primApp(f);
        case LoopIndex:
            return loop(f);
        default:
            nonExhaustive(glslCodeGenSource.at("(413,20)-(483,91)"), "case");
        }
    }

    std::optional<std::int64_t> tup(Frame& f)
    {
        const auto& components = f.node->get<Core::Tup>().components;
        // With three components, phases 1 to 3 hand out one each and phase 4 collects them.
        const auto handedOut = static_cast<std::size_t>(f.phase - 1);
        if (handedOut < components.size()) {
            return components[handedOut];
        }
        // The components' results are the topmost entries and lie in component order, so they are
        // joined in place rather than popped.
        const std::size_t first = results_.size() - components.size();
        ExpValue value;
        Levels levels;
        for (std::size_t i = first; i < results_.size(); ++i) {
            value.insert(value.end(), results_[i].value.begin(), results_[i].value.end());
            levels = merged(levels, results_[i].levels);
        }
        results_.resize(first);
        return finishKept(f.id, std::move(value), std::move(levels));
    }

    std::optional<std::int64_t> prj(Frame& f)
    {
        const auto& p = f.node->get<Core::Prj>();
        if (f.phase == 1) {
            return p.tuple;
        }
        Result tuple = popResult();
        // The n expressions that end `offset` expressions before the end of the tuple's value.
        const std::size_t n = codeGenType(Core::expIdType(dag_, f.id)).size();
        const std::size_t size = tuple.value.size();
        const std::size_t skip = p.offset < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(
                                                        p.offset, static_cast<std::int64_t>(size)));
        // For a tuple value of 4 expressions, offset 1 and n = 2, end is 3 and begin is 1, which
        // picks the second and third. An offset beyond the size is clamped and a negative one
        // counts as 0, so the range stays inside the value.
        const std::size_t end = size - skip;
        const std::size_t begin = end > n ? end - n : 0;
        ExpValue value(tuple.value.begin() + static_cast<std::ptrdiff_t>(begin),
                       tuple.value.begin() + static_cast<std::ptrdiff_t>(end));
        return finishKept(f.id, std::move(value), std::move(tuple.levels));
    }

    std::optional<std::int64_t> cond(Frame& f)
    {
        const auto& c = f.node->get<Core::Cond>();
        switch (f.phase) {
        case 1:
            return c.condition;
        case 2:
            // The condition is still on top of the stack here, so it is checked before either
            // branch is translated.
            if (results_.back().value.size() != 1) {
                stepPatternFailure("461:17-20");
            }
            return c.whenTrue;
        case 3:
            return c.whenFalse;
        default:
            break;
        }
        Result whenFalse = popResult();
        Result whenTrue = popResult();
        Result condition = popResult();
        const std::size_t n = std::min(whenTrue.value.size(), whenFalse.value.size());
        ExpValue value;
        for (std::size_t i = 0; i < n; ++i) {
            // One selection for each flattened member, repeating the condition expression.
            // Statements that the branches needed are already in the current block and run
            // whichever branch is selected.
            value.push_back(S::selection(condition.value[0], whenTrue.value[i], whenFalse.value[i]));
        }
        Levels levels = merged(merged(condition.levels, whenTrue.levels), whenFalse.levels);
        return finishKept(f.id, std::move(value), std::move(levels));
    }

    std::optional<std::int64_t> primApp(Frame& f)
    {
        const auto& app = f.node->get<Core::PrimApp>();
        if (f.phase == 1) {
            return app.argument;
        }
        Result argument = popResult();
        ExpValue result = codeGenPrim(app.prim, argument.value, dag_, app.argument, f.id);
        // shareExp declares a single variable, so a result of several expressions is cached as it
        // is instead.
        if (result.size() > 1) {
            return finishKept(f.id, std::move(result), std::move(argument.levels));
        }
        if (result.empty()) {
            fatal("PrimApp - head");
        }
        // The levels are copied here because the next line still moves them into the result.
        ExpValue value = shareExp(dag_, f.id, std::move(result[0]), state_, argument.levels);
        return finish(std::move(value), std::move(argument.levels));
    }

    // Emits the state variables with their initial values, then while (true) { if (!condition)
    // break; state update }, and yields the result function's body read with the final state. The
    // phases translate the initial value, condition, step and result in that order, and a last one
    // finishes.
    std::optional<std::int64_t> loop(Frame& f)
    {
        const auto& l = f.node->get<Core::Loop>();
        switch (f.phase) {
        case 1:
            return l.initial;
        case 2: {
            f.loop = std::make_unique<LoopFrame>();
            LoopFrame& lf = *f.loop;
            Result initial = popResult();
            const std::vector<InputType> types = codeGenType(Core::expIdType(dag_, l.initial));
            const std::size_t n = std::min(initial.value.size(), types.size());
            const std::string prefix = "state" + std::to_string(f.id) + "_";
            std::vector<std::string> bases;
            for (std::size_t k = 0; k < n; ++k) {
                bases.push_back(prefix + std::to_string(k));
            }
            // The names are declared in the enclosing block, since the result still reads the
            // state after the loop body has closed.
            const std::string suffix = state_.declareNames(bases);
            for (std::size_t k = 0; k < n; ++k) {
                const std::string name = bases[k] + suffix;
                state_.append(S::declareVariable(toGLSLType(types[k]), name, initial.value[k]));
                lf.stateVars.push_back(S::variable(name));
                lf.stateTypes.push_back(types[k]);
            }
            lf.levels = std::move(initial.levels);
            lf.level = static_cast<std::int64_t>(env_.size());
            const std::int64_t conditionBody = openFunction(dag_, l.condition);
            // Comes before beginBlock on purpose: done inside the block, endBlock would restore
            // the dropped entries, and the result could pick up values that belong to another
            // loop's state.
            state_.bindLevel(lf.level);
            env_.push_back(lf.stateVars);
            state_.beginBlock();
            return conditionBody;
        }
        case 3: {
            LoopFrame& lf = *f.loop;
            Result c = popResult();
            if (c.value.size() != 1) {
                stepPatternFailure("438:25-29");
            }
            // This loop binds its own level, so only the outer levels count as dependencies of the
            // whole loop.
            lf.levels = merged(lf.levels, below(c.levels, lf.level));
            // Statements the condition needed were appended to the body block ahead of this test,
            // so they run again in each round. The step continues in the same block and can reuse
            // what the condition cached.
            state_.append(S::ifStmt(S::unary(S::Op::Not, c.value[0]), S::breakStmt()));
            return openFunction(dag_, l.step);
        }
        case 4: {
            LoopFrame& lf = *f.loop;
            Result step = popResult();
            lf.levels = merged(lf.levels, below(step.levels, lf.level));
            // Must precede endBlock, so that the temporaries and assignments land inside the loop
            // body.
            emitStateUpdate(lf.stateVars, step.value, lf.stateTypes, "next" + std::to_string(f.id) + "_", state_);
            std::vector<Stmt> body = state_.endBlock();
            state_.append(S::whileStmt(S::boolConstant(true), S::compound(std::move(body))));
            // Translated with the body block closed, so its statements follow the loop, while env_
            // still supplies the state variables.
            return openFunction(dag_, l.result);
        }
        default:
            break;
        }
        Result result = popResult();
        // The result function was the last part to read the state, so its level can be released
        // now.
        env_.pop_back();
        Levels levels = merged(f.loop->levels, below(result.levels, f.loop->level));
        return finishKept(f.id, std::move(result.value), std::move(levels));
    }

    const Core::DAG& dag_;
    const SamplerNameMap& samplers_;
    // A copy, as loops push and pop their state here while the caller's inputs stay unchanged.
    StageInputs env_;
    TranslationState& state_;
    std::vector<Frame> frames_;
    std::vector<Result> results_;
};

} // namespace

// Statements and cached values stay in `state` after the call, so successive calls share them. A
// cached node is returned without looking at `inputs`, so bindLevel has to run before a level is
// given different inputs.
ExpValue codeGenExp(const Core::DAG& dag, const SamplerNameMap& samplers, const StageInputs& inputs, std::int64_t id,
                    TranslationState& state)
{
    return Translator(dag, samplers, inputs, state).run(id);
}

} // namespace Vexlin::GL::GLSLCodeGen
