#pragma once
// Test helpers for symbolic expressions: the value of an expression at given variable values, its
// whole constructor form, and its number of distinct nodes. All go through the extracted graph
// (children before parents), so they handle deep and heavily shared expressions in linear time.

#include "Mu.hpp"

#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace MuEval {

using Env = std::map<std::string, float>;

// Single-precision value of e with the variables taken from env (a missing one throws).
inline float eval(const Mu::Mu& e, const Env& env)
{
    const Mu::Graph g = Mu::reify(e);
    std::vector<float> v(g.nodes.size());
    for (const auto& [id, n] : g.nodes) {
        const float l = Mu::arity(n.kind) >= 1 ? v.at(static_cast<std::size_t>(n.left)) : 0.0f;
        const float r = Mu::arity(n.kind) == 2 ? v.at(static_cast<std::size_t>(n.right)) : 0.0f;
        float out = 0.0f;
        switch (n.kind) {
        case Mu::Kind::C_:
            out = n.value;
            break;
        case Mu::Kind::Var_: {
            const auto it = env.find(n.name);
            if (it == env.end()) {
                throw std::runtime_error("MuEval: no value for " + n.name);
            }
            out = it->second;
            break;
        }
        case Mu::Kind::Add_:
            out = l + r;
            break;
        case Mu::Kind::Mul_:
            out = l * r;
            break;
        case Mu::Kind::Neg_:
            out = -l;
            break;
        case Mu::Kind::Recip_:
            out = 1.0f / l;
            break;
        case Mu::Kind::Abs_:
            out = std::fabs(l);
            break;
        case Mu::Kind::Signum_:
            out = l == 0.0f ? 0.0f : l > 0.0f ? 1.0f : -1.0f;
            break;
        case Mu::Kind::Sin_:
            out = std::sin(l);
            break;
        case Mu::Kind::Cos_:
            out = std::cos(l);
            break;
        case Mu::Kind::ASin_:
            out = std::asin(l);
            break;
        case Mu::Kind::ACos_:
            out = std::acos(l);
            break;
        case Mu::Kind::ATan_:
            out = std::atan(l);
            break;
        case Mu::Kind::Sinh_:
            out = std::sinh(l);
            break;
        case Mu::Kind::Cosh_:
            out = std::cosh(l);
            break;
        case Mu::Kind::ASinh_:
            out = std::asinh(l);
            break;
        case Mu::Kind::ACosh_:
            out = std::acosh(l);
            break;
        case Mu::Kind::ATanh_:
            out = std::atanh(l);
            break;
        case Mu::Kind::Exp_:
            out = std::exp(l);
            break;
        case Mu::Kind::Log_:
            out = std::log(l);
            break;
        }
        v[static_cast<std::size_t>(id)] = out;
    }
    return v.at(static_cast<std::size_t>(g.root));
}

// The whole expression in constructor form, every child in parentheses:
// Add_ (C_ 5.0) (Var_ "x").
inline std::string structure(const Mu::Mu& e)
{
    const Mu::Graph g = Mu::reify(e);
    std::vector<std::string> text(g.nodes.size());
    for (const auto& [id, n] : g.nodes) {
        std::string t;
        if (Mu::arity(n.kind) == 0) {
            t = Mu::show(n);
        } else {
            t = std::string(Mu::kindName(n.kind));
            t += " (" + text.at(static_cast<std::size_t>(n.left)) + ")";
            if (Mu::arity(n.kind) == 2) {
                t += " (" + text.at(static_cast<std::size_t>(n.right)) + ")";
            }
        }
        text[static_cast<std::size_t>(id)] = std::move(t);
    }
    return text.at(static_cast<std::size_t>(g.root));
}

// Number of distinct node objects reachable from e.
inline std::size_t nodeCount(const Mu::Mu& e)
{
    return Mu::reify(e).nodes.size();
}

} // namespace MuEval
