#pragma once
// Automatic differentiation over any number type of the shape library (float, Mu::Mu, and these
// numbers themselves), with no step sizes: the derivatives are those of the formula evaluated.
//
// Forward mode: `Dual<B>` carries a value (`primal`) and a derivative part (`tangent`), both of
// the base type B. `derivative(f, t)` evaluates f at the dual number (t, 1) and reads the
// derivative parts of its result (a number, or `Knot::V2` / `V3` of them, nested). Nesting is
// by type: differentiating a function that itself differentiates evaluates the inner function at
// `Dual<Dual<B>>`, so the inner perturbation is the outer layer and the outer one the inner
// layer, and the two never mix. A value of an enclosing differentiation enters an inner one only
// through the explicit constant `Dual<B>(value)` (derivative zero).
//
// Reverse mode: `Rev<B>` is a value and its place on a `Tape<B>` (or no place: a constant). Each
// operation on a variable records its operands with the local partial derivatives, computed once
// when the operation runs (so at `Mu` every sweep reuses the same partial nodes). `jacobian(f, p)`
// makes p.x and p.y the tape's variables, evaluates f once, and runs one backward sweep per
// number of the result, in component order, each giving the partials with respect to both
// variables; a number that does not depend on a variable gets B's literal 0 as that partial. The
// tape lives for one call of `jacobian`; reverse-mode numbers must not outlive it.
//
// Values of every operation are computed exactly as the base type computes them (so a float
// evaluation of a differentiated shape agrees with a plain one); the derivative formulas are this
// module's own (at `Mu` they decide the shape of the derivative expressions, not their values).
// A value used twice in a formula is computed once (at `Mu`: one shared node).
//
// Both types implement the number interfaces of Knot.hpp; their `time` is the base type's time
// as a constant (derivative zero, no tape place), so a shape that reads the time is
// differentiated with the time held fixed; over float it stops like float's own time.

#include "Knot.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace AD {

// ---------------------------------------------------------------------------------------------
// Forward mode.

template <class B> struct Dual {
    B primal;
    B tangent;

    Dual(B p, B t) : primal(std::move(p)), tangent(std::move(t)) {}
    // A constant: derivative part zero.
    explicit Dual(const B& constant) : primal(constant), tangent(Knot::fromInteger<B>(0)) {}
};

template <class B> Dual<B> operator+(const Dual<B>& a, const Dual<B>& b)
{
    return {a.primal + b.primal, a.tangent + b.tangent};
}
template <class B> Dual<B> operator-(const Dual<B>& a, const Dual<B>& b)
{
    return {a.primal - b.primal, a.tangent - b.tangent};
}
template <class B> Dual<B> operator*(const Dual<B>& a, const Dual<B>& b)
{
    return {a.primal * b.primal, a.tangent * b.primal + a.primal * b.tangent};
}
template <class B> Dual<B> operator/(const Dual<B>& a, const Dual<B>& b)
{
    B q = a.primal / b.primal;
    B t = (a.tangent - q * b.tangent) / b.primal;
    return {std::move(q), std::move(t)};
}
template <class B> Dual<B> operator-(const Dual<B>& a)
{
    return {-a.primal, -a.tangent};
}
template <class B> Dual<B> abs(const Dual<B>& a)
{
    return {Knot::abs(a.primal), a.tangent * Knot::signum(a.primal)};
}
template <class B> Dual<B> signum(const Dual<B>& a)
{
    return Dual<B>(Knot::signum(a.primal));
}
template <class B> Dual<B> recip(const Dual<B>& a)
{
    B r = Knot::recip(a.primal);
    B t = -(a.tangent * (r * r));
    return {std::move(r), std::move(t)};
}
template <class B> Dual<B> exp(const Dual<B>& a)
{
    B e = Knot::exp(a.primal);
    B t = a.tangent * e;
    return {std::move(e), std::move(t)};
}
template <class B> Dual<B> log(const Dual<B>& a)
{
    return {Knot::log(a.primal), a.tangent / a.primal};
}
template <class B> Dual<B> sqrt(const Dual<B>& a)
{
    B s = Knot::sqrt(a.primal);
    B t = a.tangent / (Knot::fromInteger<B>(2) * s);
    return {std::move(s), std::move(t)};
}
template <class B> Dual<B> pow(const Dual<B>& a, const Dual<B>& b)
{
    B p = Knot::pow(a.primal, b.primal);
    B t = p * (b.tangent * Knot::log(a.primal) + (b.primal * a.tangent) / a.primal);
    return {std::move(p), std::move(t)};
}
template <class B> Dual<B> logBase(const Dual<B>& a, const Dual<B>& base)
{
    return log(a) / log(base);
}
template <class B> Dual<B> sin(const Dual<B>& a)
{
    return {Knot::sin(a.primal), a.tangent * Knot::cos(a.primal)};
}
template <class B> Dual<B> cos(const Dual<B>& a)
{
    return {Knot::cos(a.primal), -(a.tangent * Knot::sin(a.primal))};
}
template <class B> Dual<B> tan(const Dual<B>& a)
{
    B v = Knot::tan(a.primal);
    B t = a.tangent * (Knot::fromInteger<B>(1) + v * v);
    return {std::move(v), std::move(t)};
}
template <class B> Dual<B> asin(const Dual<B>& a)
{
    return {Knot::asin(a.primal), a.tangent / Knot::sqrt(Knot::fromInteger<B>(1) - a.primal * a.primal)};
}
template <class B> Dual<B> acos(const Dual<B>& a)
{
    return {Knot::acos(a.primal), -(a.tangent / Knot::sqrt(Knot::fromInteger<B>(1) - a.primal * a.primal))};
}
template <class B> Dual<B> atan(const Dual<B>& a)
{
    return {Knot::atan(a.primal), a.tangent / (Knot::fromInteger<B>(1) + a.primal * a.primal)};
}
template <class B> Dual<B> sinh(const Dual<B>& a)
{
    return {Knot::sinh(a.primal), a.tangent * Knot::cosh(a.primal)};
}
template <class B> Dual<B> cosh(const Dual<B>& a)
{
    return {Knot::cosh(a.primal), a.tangent * Knot::sinh(a.primal)};
}
template <class B> Dual<B> tanh(const Dual<B>& a)
{
    B v = Knot::tanh(a.primal);
    B t = a.tangent * (Knot::fromInteger<B>(1) - v * v);
    return {std::move(v), std::move(t)};
}
template <class B> Dual<B> asinh(const Dual<B>& a)
{
    return {Knot::asinh(a.primal), a.tangent / Knot::sqrt(a.primal * a.primal + Knot::fromInteger<B>(1))};
}
template <class B> Dual<B> acosh(const Dual<B>& a)
{
    return {Knot::acosh(a.primal), a.tangent / Knot::sqrt(a.primal * a.primal - Knot::fromInteger<B>(1))};
}
template <class B> Dual<B> atanh(const Dual<B>& a)
{
    return {Knot::atanh(a.primal), a.tangent / (Knot::fromInteger<B>(1) - a.primal * a.primal)};
}

// The derivative parts of a result: of a dual number, or of every dual number in a vector.
template <class B> B tangents(const Dual<B>& d)
{
    return d.tangent;
}
template <class X> auto tangents(const Knot::V2<X>& v)
{
    return Knot::V2{tangents(v.x), tangents(v.y)};
}
template <class X> auto tangents(const Knot::V3<X>& v)
{
    return Knot::V3{tangents(v.x), tangents(v.y), tangents(v.z)};
}

template <class F, class T> auto derivative(const F& f, const T& t)
{
    return tangents(f(Dual<T>(t, Knot::fromInteger<T>(1))));
}

// ---------------------------------------------------------------------------------------------
// Reverse mode.

enum class Weight : std::uint8_t { One, MinusOne, Scaled };

// The local partial derivative of an operation with respect to one operand.
template <class B> struct Partial {
    Weight weight;
    std::optional<B> scale; // Scaled only

    static Partial one() { return {Weight::One, std::nullopt}; }
    static Partial minusOne() { return {Weight::MinusOne, std::nullopt}; }
    static Partial scaled(B s) { return {Weight::Scaled, std::move(s)}; }
};

template <class B> class Tape {
public:
    Tape() = default;
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    // A place with no operands (a variable), or one with the operands' places and partials.
    std::int32_t push() { return append(0, -1, nullptr, -1, nullptr); }
    std::int32_t push(std::int32_t parent, Partial<B> partial)
    {
        return append(1, parent, &partial, -1, nullptr);
    }
    std::int32_t push(std::int32_t p0, Partial<B> d0, std::int32_t p1, Partial<B> d1)
    {
        return append(2, p0, &d0, p1, &d1);
    }

    // The adjoints of the first `count` places (the variables) after one backward sweep from
    // place `output` seeded with 1; absent where the output does not depend on a place.
    std::vector<std::optional<B>> sweep(std::int32_t output, std::size_t count) const
    {
        std::vector<std::optional<B>> adjoint(static_cast<std::size_t>(output) + 1);
        adjoint.back() = Knot::fromInteger<B>(1);
        for (std::int32_t i = output; i >= 0; --i) {
            const std::optional<B> a = adjoint[static_cast<std::size_t>(i)];
            const Entry& e = entries_[static_cast<std::size_t>(i)];
            if (!a.has_value() || e.count == 0) {
                continue;
            }
            for (int k = 0; k < e.count; ++k) {
                const Partial<B>& d = partials_[e.first + static_cast<std::size_t>(k)];
                B contribution = d.weight == Weight::One        ? *a
                                 : d.weight == Weight::MinusOne ? -*a
                                                                : *a * *d.scale;
                std::optional<B>& target = adjoint[static_cast<std::size_t>(e.parent[k])];
                target = target.has_value() ? *target + contribution : std::move(contribution);
            }
        }
        adjoint.resize(count);
        return adjoint;
    }

private:
    struct Entry {
        std::size_t first = 0; // index of the first partial
        std::int32_t parent[2] = {-1, -1};
        int count = 0;
    };

    std::int32_t append(int count, std::int32_t p0, Partial<B>* d0, std::int32_t p1, Partial<B>* d1)
    {
        if (entries_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            Vexlin::fatal("AD: more than 2147483647 operations on one tape");
        }
        Entry e;
        e.first = partials_.size();
        e.parent[0] = p0;
        e.parent[1] = p1;
        e.count = count;
        if (count >= 1) {
            partials_.push_back(std::move(*d0));
        }
        if (count == 2) {
            partials_.push_back(std::move(*d1));
        }
        entries_.push_back(e);
        return static_cast<std::int32_t>(entries_.size() - 1);
    }

    std::vector<Entry> entries_;
    std::vector<Partial<B>> partials_;
};

template <class B> struct Rev {
    B primal;
    Tape<B>* tape = nullptr; // null: a constant
    std::int32_t index = -1;

    Rev(B p, Tape<B>* t, std::int32_t i) : primal(std::move(p)), tape(t), index(i) {}
    // A constant: no place on any tape.
    explicit Rev(const B& constant) : primal(constant) {}

    bool variable() const { return tape != nullptr; }
};

namespace detail {

// The result of a one-operand operation; the partial is computed only for a variable.
template <class B, class D> Rev<B> record(B value, const Rev<B>& a, D&& partial)
{
    if (!a.variable()) {
        return Rev<B>(value);
    }
    const std::int32_t i = a.tape->push(a.index, partial());
    return Rev<B>(std::move(value), a.tape, i);
}

// The result of a two-operand operation; each partial only for a variable operand.
template <class B, class DA, class DB>
Rev<B> record(B value, const Rev<B>& a, DA&& partialA, const Rev<B>& b, DB&& partialB)
{
    if (!a.variable() && !b.variable()) {
        return Rev<B>(value);
    }
    if (!b.variable()) {
        return record(std::move(value), a, partialA);
    }
    if (!a.variable()) {
        return record(std::move(value), b, partialB);
    }
    const std::int32_t i = a.tape->push(a.index, partialA(), b.index, partialB());
    return Rev<B>(std::move(value), a.tape, i);
}

template <class B> Partial<B> scaled(B s)
{
    return Partial<B>::scaled(std::move(s));
}

} // namespace detail

template <class B> Rev<B> operator+(const Rev<B>& a, const Rev<B>& b)
{
    return detail::record(a.primal + b.primal, a, Partial<B>::one, b, Partial<B>::one);
}
template <class B> Rev<B> operator-(const Rev<B>& a, const Rev<B>& b)
{
    return detail::record(a.primal - b.primal, a, Partial<B>::one, b, Partial<B>::minusOne);
}
template <class B> Rev<B> operator*(const Rev<B>& a, const Rev<B>& b)
{
    return detail::record(
        a.primal * b.primal, a, [&] { return detail::scaled(b.primal); }, b,
        [&] { return detail::scaled(a.primal); });
}
template <class B> Rev<B> operator/(const Rev<B>& a, const Rev<B>& b)
{
    B q = a.primal / b.primal;
    std::optional<B> r; // 1 / b, shared by both partials
    const auto inverse = [&]() -> const B& {
        if (!r.has_value()) {
            r = Knot::recip(b.primal);
        }
        return *r;
    };
    const auto partialB = [&] { return detail::scaled(-(q * inverse())); };
    return detail::record(
        q, a, [&] { return detail::scaled(inverse()); }, b, partialB);
}
template <class B> Rev<B> operator-(const Rev<B>& a)
{
    return detail::record(-a.primal, a, Partial<B>::minusOne);
}
template <class B> Rev<B> abs(const Rev<B>& a)
{
    return detail::record(Knot::abs(a.primal), a, [&] { return detail::scaled(Knot::signum(a.primal)); });
}
template <class B> Rev<B> signum(const Rev<B>& a)
{
    return Rev<B>(Knot::signum(a.primal));
}
template <class B> Rev<B> recip(const Rev<B>& a)
{
    B r = Knot::recip(a.primal);
    return detail::record(r, a, [&] { return detail::scaled(-(r * r)); });
}
template <class B> Rev<B> exp(const Rev<B>& a)
{
    B e = Knot::exp(a.primal);
    return detail::record(e, a, [&] { return detail::scaled(e); });
}
template <class B> Rev<B> log(const Rev<B>& a)
{
    return detail::record(Knot::log(a.primal), a, [&] { return detail::scaled(Knot::recip(a.primal)); });
}
template <class B> Rev<B> sqrt(const Rev<B>& a)
{
    B s = Knot::sqrt(a.primal);
    return detail::record(s, a, [&] { return detail::scaled(Knot::recip(Knot::fromInteger<B>(2) * s)); });
}
template <class B> Rev<B> pow(const Rev<B>& a, const Rev<B>& b)
{
    B p = Knot::pow(a.primal, b.primal);
    return detail::record(
        p, a, [&] { return detail::scaled(p * (b.primal / a.primal)); }, b,
        [&] { return detail::scaled(p * Knot::log(a.primal)); });
}
template <class B> Rev<B> logBase(const Rev<B>& a, const Rev<B>& base)
{
    return log(a) / log(base);
}
template <class B> Rev<B> sin(const Rev<B>& a)
{
    return detail::record(Knot::sin(a.primal), a, [&] { return detail::scaled(Knot::cos(a.primal)); });
}
template <class B> Rev<B> cos(const Rev<B>& a)
{
    return detail::record(Knot::cos(a.primal), a, [&] { return detail::scaled(-Knot::sin(a.primal)); });
}
template <class B> Rev<B> tan(const Rev<B>& a)
{
    B v = Knot::tan(a.primal);
    return detail::record(v, a, [&] { return detail::scaled(Knot::fromInteger<B>(1) + v * v); });
}
template <class B> Rev<B> asin(const Rev<B>& a)
{
    return detail::record(Knot::asin(a.primal), a, [&] {
        return detail::scaled(Knot::recip(Knot::sqrt(Knot::fromInteger<B>(1) - a.primal * a.primal)));
    });
}
template <class B> Rev<B> acos(const Rev<B>& a)
{
    return detail::record(Knot::acos(a.primal), a, [&] {
        return detail::scaled(-Knot::recip(Knot::sqrt(Knot::fromInteger<B>(1) - a.primal * a.primal)));
    });
}
template <class B> Rev<B> atan(const Rev<B>& a)
{
    return detail::record(Knot::atan(a.primal), a, [&] {
        return detail::scaled(Knot::recip(Knot::fromInteger<B>(1) + a.primal * a.primal));
    });
}
template <class B> Rev<B> sinh(const Rev<B>& a)
{
    return detail::record(Knot::sinh(a.primal), a, [&] { return detail::scaled(Knot::cosh(a.primal)); });
}
template <class B> Rev<B> cosh(const Rev<B>& a)
{
    return detail::record(Knot::cosh(a.primal), a, [&] { return detail::scaled(Knot::sinh(a.primal)); });
}
template <class B> Rev<B> tanh(const Rev<B>& a)
{
    B v = Knot::tanh(a.primal);
    return detail::record(v, a, [&] { return detail::scaled(Knot::fromInteger<B>(1) - v * v); });
}
template <class B> Rev<B> asinh(const Rev<B>& a)
{
    return detail::record(Knot::asinh(a.primal), a, [&] {
        return detail::scaled(Knot::recip(Knot::sqrt(a.primal * a.primal + Knot::fromInteger<B>(1))));
    });
}
template <class B> Rev<B> acosh(const Rev<B>& a)
{
    return detail::record(Knot::acosh(a.primal), a, [&] {
        return detail::scaled(Knot::recip(Knot::sqrt(a.primal * a.primal - Knot::fromInteger<B>(1))));
    });
}
template <class B> Rev<B> atanh(const Rev<B>& a)
{
    return detail::record(Knot::atanh(a.primal), a, [&] {
        return detail::scaled(Knot::recip(Knot::fromInteger<B>(1) - a.primal * a.primal));
    });
}

// The partials of a result with respect to the two variables: of a number, or of every number in
// a vector, in component order.
template <class B> Knot::V2<B> partials(const Rev<B>& r)
{
    if (!r.variable()) {
        return {Knot::fromInteger<B>(0), Knot::fromInteger<B>(0)};
    }
    std::vector<std::optional<B>> adjoint = r.tape->sweep(r.index, 2);
    const auto partial = [](std::optional<B>& a) {
        return a.has_value() ? std::move(*a) : Knot::fromInteger<B>(0);
    };
    B du = partial(adjoint[0]);
    B dv = partial(adjoint[1]);
    return {std::move(du), std::move(dv)};
}
template <class X> auto partials(const Knot::V2<X>& v)
{
    auto px = partials(v.x);
    auto py = partials(v.y);
    return Knot::V2{std::move(px), std::move(py)};
}
template <class X> auto partials(const Knot::V3<X>& v)
{
    auto px = partials(v.x);
    auto py = partials(v.y);
    auto pz = partials(v.z);
    return Knot::V3{std::move(px), std::move(py), std::move(pz)};
}

template <class F, class T> auto jacobian(const F& f, const Knot::V2<T>& p)
{
    Tape<T> tape;
    Rev<T> u(p.x, &tape, tape.push());
    Rev<T> v(p.y, &tape, tape.push());
    return partials(f(Knot::V2<Rev<T>>{std::move(u), std::move(v)}));
}

} // namespace AD

// ---------------------------------------------------------------------------------------------
// The number interfaces.

namespace Knot {

template <class B> struct Number<AD::Dual<B>> {
    static AD::Dual<B> fromInteger(std::int64_t n) { return AD::Dual<B>(Knot::fromInteger<B>(n)); }
    static AD::Dual<B> fromRational(std::int64_t num, std::int64_t den)
    {
        return AD::Dual<B>(Knot::fromRational<B>(num, den));
    }
    static AD::Dual<B> pi() { return AD::Dual<B>(Knot::pi<B>()); }
};
template <class B> struct TimeOf<AD::Dual<B>> {
    static AD::Dual<B> time() { return AD::Dual<B>(Knot::time<B>()); }
};

template <class B> struct Number<AD::Rev<B>> {
    static AD::Rev<B> fromInteger(std::int64_t n) { return AD::Rev<B>(Knot::fromInteger<B>(n)); }
    static AD::Rev<B> fromRational(std::int64_t num, std::int64_t den)
    {
        return AD::Rev<B>(Knot::fromRational<B>(num, den));
    }
    static AD::Rev<B> pi() { return AD::Rev<B>(Knot::pi<B>()); }
};
template <class B> struct TimeOf<AD::Rev<B>> {
    static AD::Rev<B> time() { return AD::Rev<B>(Knot::time<B>()); }
};

} // namespace Knot
