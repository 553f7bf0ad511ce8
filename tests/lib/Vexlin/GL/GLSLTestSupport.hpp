#pragma once
// Helpers of the GLSL generation tests: a small graph builder over the direct graph operations,
// and readable forms of translations and failures.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/GL/GLSLSyntax.hpp"
#include "support/FatalFailure.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GLSLTest {

using namespace Vexlin::Core;
namespace G = Vexlin::GL::GLSLCodeGen;
namespace S = Vexlin::GL::GLSLSyntax;

inline Ty single(InputType t)
{
    return Single{t};
}

inline Ty tupleTy(std::vector<Ty> members)
{
    return Tuple{std::move(members)};
}

using TestSupport::Failure;
using TestSupport::failure;

inline std::string errorText(const std::function<void()>& body)
{
    Failure f = failure(body);
    if (!f.raised) {
        return "no failure";
    }
    return (f.kind == Vexlin::FailureKind::UserError ? "user error: " : "error: ") + f.message;
}

// Builds nodes straight into one store.
struct Graph {
    DAG dag = emptyDAG();

    const Ty& type(std::int64_t id) const { return expIdType(dag, id); }

    std::int64_t f(float x) { return const_(dag, single(InputType::Float), VFloat{x}); }
    std::int64_t i(std::int32_t x) { return const_(dag, single(InputType::Int), VInt{x}); }
    std::int64_t constant(InputType t, Value v) { return const_(dag, single(t), std::move(v)); }
    std::int64_t uniform(const std::string& name, InputType t) { return uni(dag, single(t), name); }
    std::int64_t builtin(const std::string& name, InputType t) { return primVar(dag, single(t), name); }
    std::int64_t arg(std::int64_t level, const Ty& t) { return var(dag, t, level, show(t)); }

    std::int64_t tuple(const Ids& members)
    {
        std::vector<Ty> types;
        for (std::int64_t m : members) {
            types.push_back(type(m));
        }
        return tup(dag, tupleTy(types), members);
    }

    // `p` applied to one operand, or to the tuple of several.
    std::int64_t prim(const Ty& result, PrimFun p, const Ids& operands)
    {
        const std::int64_t argument = operands.size() == 1 ? operands[0] : tuple(operands);
        return primApp(dag, result, p, argument);
    }
    std::int64_t prim(InputType result, PrimFun p, const Ids& operands) { return prim(single(result), p, operands); }

    // Component k of the flat tuple value `t`, one expression wide: offset counts what follows.
    std::int64_t component(std::int64_t t, std::int64_t k)
    {
        const auto* members = type(t).getIf<Tuple>();
        const auto n = static_cast<std::int64_t>(members->members.size());
        return prj(dag, members->members[static_cast<std::size_t>(k)], n - 1 - k, t);
    }

    std::int64_t function(const Ty& argument, std::int64_t bodyExpr)
    {
        return lam(dag, argument, body(dag, bodyExpr));
    }

    std::int64_t loopOf(std::int64_t step, std::int64_t condition, std::int64_t result, std::int64_t initial)
    {
        return loop(dag, type(bodyOf(result)), step, condition, result, initial);
    }

    std::int64_t bodyOf(std::int64_t function) const
    {
        return toExp(dag, toExp(dag, function).get<Lam>().body).get<Body>().result;
    }
};

inline std::vector<std::string> printed(const G::ExpValue& value)
{
    std::vector<std::string> out;
    for (const S::Expr& e : value) {
        out.push_back(S::printExpr(e));
    }
    return out;
}

// The statements of the state's open block as the body of a function.
inline std::string body(const G::TranslationState& state)
{
    return S::renderBody(state.statements());
}

// Translates `id` in a fresh state with one stage input; statements and value.
struct Translation {
    std::string body;
    std::vector<std::string> value;
};

inline Translation translate(const Graph& g, std::int64_t id, const G::StageInputs& inputs = {{}},
                             const G::SamplerNameMap& samplers = {})
{
    G::TranslationState state;
    G::ExpValue value = G::codeGenExp(g.dag, samplers, inputs, id, state);
    return {body(state), printed(value)};
}

} // namespace GLSLTest
