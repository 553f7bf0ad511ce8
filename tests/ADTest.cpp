// Automatic differentiation: the derivative of every operation in forward and reverse mode,
// derivatives of curves and surfaces against central differences in double precision, nested
// differentiation, absent dependences, constant time, values equal to plain evaluation, and the
// sharing of values and partials at the symbolic type.

#include "AD.hpp"
#include "MuEval.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

using AD::Dual;
using AD::Rev;
using Knot::V2;
using Knot::V3;
using M = Mu::Mu;

namespace {

// A double-precision number type for the reference computations.
struct D {
    // An aggregate with no conversion from double: a bare literal in `a * 2` does not compile at
    // this type, so constants have to come from `Number<D>` or an explicit `D{...}`.
    double v;
};
// clang-format off
D operator+(D a, D b) { return {a.v + b.v}; }
D operator-(D a, D b) { return {a.v - b.v}; }
D operator*(D a, D b) { return {a.v * b.v}; }
D operator/(D a, D b) { return {a.v / b.v}; }
D operator-(D a) { return {-a.v}; }
D abs(D a) { return {std::fabs(a.v)}; }
// Zero and NaN fail both comparisons and come back unchanged, so the sign of -0.0 is kept.
D signum(D a) { return {a.v > 0 ? 1.0 : a.v < 0 ? -1.0 : a.v}; }
D recip(D a) { return {1 / a.v}; }
D exp(D a) { return {std::exp(a.v)}; }
D sqrt(D a) { return {std::sqrt(a.v)}; }
D log(D a) { return {std::log(a.v)}; }
D pow(D a, D b) { return {std::pow(a.v, b.v)}; }
D sin(D a) { return {std::sin(a.v)}; }
D tan(D a) { return {std::tan(a.v)}; }
D cos(D a) { return {std::cos(a.v)}; }
D asin(D a) { return {std::asin(a.v)}; }
D atan(D a) { return {std::atan(a.v)}; }
D acos(D a) { return {std::acos(a.v)}; }
D sinh(D a) { return {std::sinh(a.v)}; }
D tanh(D a) { return {std::tanh(a.v)}; }
D cosh(D a) { return {std::cosh(a.v)}; }
D asinh(D a) { return {std::asinh(a.v)}; }
D atanh(D a) { return {std::atanh(a.v)}; }
D acosh(D a) { return {std::acosh(a.v)}; }
// clang-format on

} // namespace

namespace Knot {
// A specialization has to sit in a namespace that encloses the template, which is why the unnamed
// namespace is closed before it and reopened after. It must also come before the first use that
// would instantiate `Number<D>`.
template <> struct Number<D> {
    static D fromInteger(std::int64_t n) { return {static_cast<double>(n)}; }
    // The numerator becomes a double before the division; 9 / 10 gives 0.9 here, where integer
    // division would give 0.
    static D fromRational(std::int64_t num, std::int64_t den) { return {static_cast<double>(num) / den}; }
    static D pi() { return {3.14159265358979323846}; }
};
} // namespace Knot

namespace {

V3<double> values(const V3<D>& v)
{
    return {v.x.v, v.y.v, v.z.v};
}

// One tolerance serves all three components and follows the size of the whole expected vector, so
// a component near zero beside large ones is not held to its own tiny size. For expected (3, 0,
// -4) and `relative` 1e-7 the scale is 1 + 3 + 0 + 4 = 8 and each component may be off by 8e-7.
void expectClose(const V3<D>& actual, const V3<double>& expected, double relative, const std::string& what)
{
    // The leading 1 keeps the tolerance above zero when the expected vector is zero.
    const double scale = 1 + std::fabs(expected.x) + std::fabs(expected.y) + std::fabs(expected.z);
    EXPECT_NEAR(actual.x.v, expected.x, relative * scale) << what;
    EXPECT_NEAR(actual.y.v, expected.y, relative * scale) << what;
    EXPECT_NEAR(actual.z.v, expected.z, relative * scale) << what;
}

// (f(t + h) - f(t - h)) / 2h per component.
template <class F> V3<double> centralDifference(const F& f, double t, double h = 1e-6)
{
    // For values and derivatives near 1, the step 1e-6 leaves a truncation error around h * h =
    // 1e-12 and a rounding error around 1e-16 / 1e-6 = 1e-10. This is why the comparisons against
    // differences allow 1e-7 or more, and why the reference needs double: float rounding, near
    // 1e-7, would be divided by the same small step.
    const V3<double> ahead = values(f(D{t + h}));
    const V3<double> behind = values(f(D{t - h}));
    return {(ahead.x - behind.x) / (2 * h), (ahead.y - behind.y) / (2 * h), (ahead.z - behind.z) / (2 * h)};
}

// For a `const auto&` parameter `decltype` gives `const T&`; decaying it leaves the bare number
// type that the templates take as an argument.
template <class T> using Num = std::decay_t<T>;

// Curves written once over the number type (none reads the time).
const auto helixCurve = [](const auto& s) {
    using T = Num<decltype(s)>;
    // The constants are built in `T`, so the same body runs on plain numbers and on the dual
    // numbers that differentiation passes in, where a constant must carry no derivative.
    return Knot::helix(Knot::fromRational<T>(9, 10), Knot::fromRational<T>(3, 2), s);
};
const auto spiralWave = [](const auto& u) {
    using T = Num<decltype(u)>;
    const V3<T> l = Knot::logarithmicSpiral(Knot::fromRational<T>(1, 10), Knot::fromRational<T>(1, 25), u);
    const T wave =
        Knot::sin(Knot::sqrt(Knot::norm2V3(l)) * Knot::fromInteger<T>(6)) / Knot::fromInteger<T>(15);
    // The wave moves only z, and by no more than 1/15 either way, since a sine is divided by 15.
    // The zero added to x changes neither its value nor its derivative.
    return V3<T>{l.x + Knot::fromInteger<T>(0), l.y, l.z + wave};
};
const auto archSpiral = [](const auto& s) {
    using T = Num<decltype(s)>;
    return Knot::archimedeanSpiralN(Knot::fromRational<T>(1, 50), Knot::fromInteger<T>(0), s);
};

// --- every operation ------------------------------------------------------------------------------

// Forward and reverse derivative of f at x against the exact derivative.
template <class F> void checkOperation(const std::string& name, const F& f, double x, double expected)
{
    // Both modes are held to 1e-12 because the expected derivative is a closed formula; no
    // differencing error enters.
    const D forward = AD::derivative(f, D{x});
    EXPECT_NEAR(forward.v, expected, 1e-12 * (1 + std::fabs(expected))) << name << " forward at " << x;
    // Reverse mode is reached through a function of two inputs that ignores the second one. The
    // value 0.5 therefore has no influence on the result.
    const V2<D> reverse = AD::jacobian([&f](const auto& p) { return f(p.x); }, V2<D>{D{x}, D{0.5}});
    EXPECT_NEAR(reverse.x.v, expected, 1e-12 * (1 + std::fabs(expected))) << name << " reverse at " << x;
    // Compared exactly: an input that was never used must have a partial of zero, not merely a
    // small one.
    EXPECT_EQ(reverse.y.v, 0.0) << name;
}

TEST(ADOperations, DerivativesOfEveryOperation)
{
    // The point lies inside the domain of each function applied to it directly: positive for `log`
    // and `sqrt`, below 1 for `asin`, `acos` and `atanh`. `acosh` needs at least 1, so its case
    // adds 2 and evaluates at 2.37.
    const double x = 0.37;
    const auto two = [](const auto& a) { return Knot::fromInteger<Num<decltype(a)>>(2); };
    checkOperation(
        "sum", [&](const auto& a) { return a + two(a); }, x, 1);
    checkOperation(
        "difference", [&](const auto& a) { return two(a) - a * a; }, x, -2 * x);
    checkOperation(
        "product", [&](const auto& a) { return a * a * a; }, x, 3 * x * x);
    checkOperation(
        "quotient", [&](const auto& a) { return (a + two(a)) / (a * a); }, x,
        (x * x - (x + 2) * 2 * x) / (x * x * x * x));
    checkOperation(
        "negation", [&](const auto& a) { return -(a * a); }, x, -2 * x);
    // The negated argument is -0.37, so this takes the negative side of `abs`: its slope -1 times
    // the inner -1 gives 1.
    checkOperation(
        "abs", [&](const auto& a) { return Knot::abs(-a); }, x, 1);
    // The sign is constant around x, so its derivative is 0, and the product with the constant 2
    // must keep it 0.
    checkOperation(
        "signum", [&](const auto& a) { return Knot::signum(a) * two(a); }, x, 0);
    checkOperation(
        "recip", [&](const auto& a) { return Knot::recip(a); }, x, -1 / (x * x));
    checkOperation(
        "exp", [&](const auto& a) { return Knot::exp(two(a) * a); }, x, 2 * std::exp(2 * x));
    checkOperation(
        "log", [&](const auto& a) { return Knot::log(a); }, x, 1 / x);
    checkOperation(
        "sqrt", [&](const auto& a) { return Knot::sqrt(a); }, x, 0.5 / std::sqrt(x));
    // Base and exponent both depend on x, so both terms of the power rule are needed: log(x) from
    // the exponent 2 + x and (2 + x) / x from the base.
    checkOperation(
        "pow base", [&](const auto& a) { return Knot::pow(a, two(a) + a); }, x,
        std::pow(x, 2 + x) * (std::log(x) + (2 + x) / x));
    checkOperation(
        "pow exponent", [&](const auto& a) { return Knot::pow(two(a), a); }, x, std::pow(2, x) * std::log(2));
    // The expected 1 / (x log 2) fixes the argument order: the value comes first and the base
    // second. Swapped, the derivative would be -log 2 / (x log(x)^2).
    checkOperation(
        "logBase", [&](const auto& a) { return Knot::logBase(a, two(a)); }, x, 1 / (x * std::log(2)));
    checkOperation(
        "sin", [&](const auto& a) { return Knot::sin(a); }, x, std::cos(x));
    checkOperation(
        "cos", [&](const auto& a) { return Knot::cos(a); }, x, -std::sin(x));
    checkOperation(
        "tan", [&](const auto& a) { return Knot::tan(a); }, x, 1 / (std::cos(x) * std::cos(x)));
    checkOperation(
        "asin", [&](const auto& a) { return Knot::asin(a); }, x, 1 / std::sqrt(1 - x * x));
    checkOperation(
        "acos", [&](const auto& a) { return Knot::acos(a); }, x, -1 / std::sqrt(1 - x * x));
    checkOperation(
        "atan", [&](const auto& a) { return Knot::atan(a); }, x, 1 / (1 + x * x));
    checkOperation(
        "sinh", [&](const auto& a) { return Knot::sinh(a); }, x, std::cosh(x));
    checkOperation(
        "cosh", [&](const auto& a) { return Knot::cosh(a); }, x, std::sinh(x));
    checkOperation(
        "tanh", [&](const auto& a) { return Knot::tanh(a); }, x, 1 / (std::cosh(x) * std::cosh(x)));
    checkOperation(
        "asinh", [&](const auto& a) { return Knot::asinh(a); }, x, 1 / std::sqrt(x * x + 1));
    checkOperation(
        "acosh", [&](const auto& a) { return Knot::acosh(a + two(a)); }, x,
        1 / std::sqrt((x + 2) * (x + 2) - 1));
    checkOperation(
        "atanh", [&](const auto& a) { return Knot::atanh(a); }, x, 1 / (1 - x * x));
}

// Values are computed as the base type computes them: a dual or reverse evaluation at float has
// exactly the plain values.
TEST(ADOperations, ValuesEqualPlainEvaluation)
{
    const auto knot = Knot::torusKnot(3, 7);
    for (const float t : {0.0f, 0.21f, 0.5f, 0.93f}) {
        const V3<float> plain = knot(t);
        // The tangent 1 marks t as the variable of differentiation. Values are compared with exact
        // equality, so a rearranged formula in the dual arithmetic that rounds differently would
        // fail here.
        const V3<Dual<float>> dual = knot(Dual<float>(t, 1.0f));
        EXPECT_EQ(dual.x.primal, plain.x);
        EXPECT_EQ(dual.y.primal, plain.y);
        EXPECT_EQ(dual.z.primal, plain.z);
        // Two levels of seeds: the primal is t with inner tangent 1, and the outer tangent is the
        // constant 1, whose own inner tangent is 0.
        const V3<Dual<Dual<float>>> dual2 =
            knot(Dual<Dual<float>>(Dual<float>(t, 1.0f), Dual<float>(1.0f, 0.0f)));
        EXPECT_EQ(dual2.z.primal.primal, plain.z);
        AD::Tape<float> tape;
        // The input takes its own place on the tape before the curve is evaluated, and holds a
        // pointer to the tape, which therefore has to outlive it.
        const Rev<float> u(t, &tape, tape.push());
        const V3<Rev<float>> rev = knot(u);
        EXPECT_EQ(rev.y.primal, plain.y);
        const V3<float> wave = spiralWave(t);
        EXPECT_EQ(spiralWave(Dual<float>(t, 1.0f)).z.primal, wave.z);
    }
}

// --- curves and surfaces against central differences ------------------------------------------

TEST(ADCurves, FirstAndSecondDerivativesMatchCentralDifferences)
{
    const auto knot = Knot::torusKnot(2, 3);
    const auto lissajous = Knot::lissajousKnot({3, 2, 5}, {{1, 4}, {1, 3}, {0, 1}});
    for (const double t : {0.05, 0.3, 0.71}) {
        const auto name = std::to_string(t);
        // `normalCurve` is held against the difference quotient of the curve itself, so it must
        // return the plain first derivative, not scaled to unit length.
        expectClose(Knot::normalCurve(knot, D{t}), centralDifference(knot, t), 1e-7, "torus knot " + name);
        expectClose(Knot::normalCurve(lissajous, D{t}), centralDifference(lissajous, t), 1e-7,
                    "lissajous " + name);
        expectClose(Knot::normalCurve(helixCurve, D{t}), centralDifference(helixCurve, t), 1e-7,
                    "helix " + name);
        expectClose(Knot::normalCurve(spiralWave, D{t + 3}), centralDifference(spiralWave, t + 3), 1e-7,
                    "spiral wave " + name);
        expectClose(Knot::normalCurve(archSpiral, D{t}), centralDifference(archSpiral, t), 1e-7,
                    "spiral " + name);
        // The second derivative is checked by differencing the first derivative once. Differencing
        // the curve twice would divide by h * h = 1e-12 and raise rounding errors of 1e-16 to
        // about 1e-4, far above the 1e-6 allowed.
        const auto first = [&knot](const D& s) { return Knot::normalCurve(knot, s); };
        expectClose(Knot::secondDerivative(knot, D{t}), centralDifference(first, t), 1e-6, "second " + name);
        const auto firstWave = [](const D& s) { return Knot::normalCurve(spiralWave, s); };
        expectClose(Knot::secondDerivative(spiralWave, D{t + 3}), centralDifference(firstWave, t + 3), 1e-6,
                    "second wave " + name);
        // The single-precision derivative is the double one, rounded.
        const V3<float> single = Knot::normalCurve(knot, static_cast<float>(t));
        // The floats widen to double without loss. The tolerance of 1e-5 leaves room for
        // single-precision rounding, near 1e-7 per operation, to build up, and for t itself being
        // rounded to float.
        expectClose(V3<D>{{single.x}, {single.y}, {single.z}}, values(Knot::normalCurve(knot, D{t})), 1e-5,
                    "single " + name);
    }
}

TEST(ADSurfaces, PartialsMatchCentralDifferences)
{
    const auto tube = [](const auto& p) {
        using T = Num<decltype(p.x)>;
        // By the chain rule the factor 3 on `p.x` enters the partials in u, while the 4 added to z
        // below shifts the point without a derivative of its own.
        const V3<T> q =
            Knot::cylinderZ(Knot::fromRational<T>(2, 25), V2<T>{Knot::fromInteger<T>(3) * p.x, p.y});
        return Knot::tubularNeighbourhood(spiralWave, V3<T>{q.x, q.y, q.z + Knot::fromInteger<T>(4)});
    };
    for (const auto& [u, v] : {std::pair{0.1, 0.2}, std::pair{0.45, 0.9}}) {
        const V3<V2<D>> j = AD::jacobian(tube, V2<D>{D{u}, D{v}});
        // Before C++20 a lambda could not capture a structured binding by name; `v = v` makes an
        // ordinary copy that it can hold.
        const auto alongU = [&, v = v](const D& s) { return tube(V2<D>{s, D{v}}); };
        const auto alongV = [&, u = u](const D& s) { return tube(V2<D>{D{u}, s}); };
        const V3<double> du = centralDifference(alongU, u);
        const V3<double> dv = centralDifference(alongV, v);
        // The Jacobian is indexed by output first and input second, so the derivative in u is
        // gathered down a column: the `x` entry of each of the three rows.
        expectClose(V3<D>{j.x.x, j.y.x, j.z.x}, du, 1e-6, "d/du");
        expectClose(V3<D>{j.x.y, j.y.y, j.z.y}, dv, 1e-6, "d/dv");
        const V3<D> n = Knot::normalPatch(tube, V2<D>{D{u}, D{v}});
        // The order of the factors matters: d/dv x d/du would give the opposite normal. The
        // product is not normalised, so the length is checked along with the direction.
        const V3<D> expected = Knot::crossV3(V3<D>{{du.x}, {du.y}, {du.z}}, V3<D>{{dv.x}, {dv.y}, {dv.z}});
        expectClose(n, values(expected), 1e-5, "normal");
    }
}

// --- nesting, absent dependences, time -----------------------------------------------------------

TEST(ADStructure, NestedDerivativesKeepPerturbationsApart)
{
    // d/dx (x * d/dy (x + y) at y = 1) = 1; confusing the two perturbations would give 2.
    const auto outer = [](const Dual<float>& x) {
        // Wrapping x turns it into a constant of the inner differentiation, with inner tangent 0,
        // while its outer perturbation stays inside the primal.
        const auto inner = [&x](const Dual<Dual<float>>& y) { return Dual<Dual<float>>(x) + y; };
        // The inner derivative is 1 with outer tangent 0. The product rule at x = 3 then gives 1 *
        // 1 + 3 * 0 = 1.
        return x * AD::derivative(inner, Knot::fromInteger<Dual<float>>(1));
    };
    EXPECT_EQ(AD::derivative(outer, 3.0f), 1.0f);
    // The second derivative of t^3 at 2 through two nested first derivatives.
    const auto cube = [](const auto& t) { return t * t * t; };
    // Generic, so that the outer `derivative` can call it with a dual number and the inner one
    // then nests a second level on top.
    const auto slope = [&cube](const auto& t) { return AD::derivative(cube, t); };
    // 6 * 2 = 12; the small integers involved are exact in float, which allows the exact
    // comparison.
    EXPECT_EQ(AD::derivative(slope, 2.0f), 12.0f);
}

TEST(ADStructure, AbsentDependencesAndConstantTime)
{
    const auto f = [](const auto& p) {
        using T = Num<decltype(p.x)>;
        return V3<T>{p.x * p.y, Knot::sin(p.x), Knot::fromInteger<T>(3)};
    };
    // At (0.5, 2) the product row is (y, x) = (2, 0.5), the sine row is (cos 0.5, 0) and the
    // constant row is (0, 0).
    const V3<V2<float>> j = AD::jacobian(f, V2<float>{0.5f, 2.0f});
    // The cosine is printed by the same printer as the rest, so the expected text does not
    // hard-code its digits.
    EXPECT_EQ(
        Knot::show(j), "V3 (V2 2.0 0.5) (V2 " + [] {
            std::string s;
            Knot::showsPrec(s, 11, std::cos(0.5f));
            return s;
        }() + " 0.0) (V2 0.0 0.0)");
    // At the symbolic type an absent dependence is the literal 0.
    const V3<V2<M>> sj = AD::jacobian(f, V2<M>{Mu::Var("u"), Mu::Var("v")});
    // The product's partials must print as bare `v` and `u`, with no factor 1 or added 0 left over
    // from the sweep.
    EXPECT_EQ(Knot::show(sj), "V3 (V2 v u) (V2 (cos u) 0) (V2 0 0)");
    // Reverse-mode constants, the time among them, never go on the tape.
    const auto timed = [](const auto& p) {
        using T = Num<decltype(p.x)>;
        // Time is held fixed while u and v vary: `p.x * time` has the partial `time` in u, and
        // time squared has none, not 2 * time.
        return V3<T>{p.x * Knot::time<T>(), Knot::time<T>() * Knot::time<T>(), p.y};
    };
    EXPECT_EQ(Knot::show(AD::jacobian(timed, V2<M>{Mu::Var("u"), Mu::Var("v")})),
              "V3 (V2 time 0) (V2 0 0) (V2 0 1)");
}

// --- sharing at the symbolic type -------------------------------------------------------------------

TEST(ADSymbolic, ValuesAndPartialsAreShared)
{
    const M x = Mu::x(), y = Mu::y();
    // The exponential's value is its own derivative factor; the reciprocal's derivative is built
    // by the simplifying arithmetic like any other expression.
    const Dual<M> e = Knot::exp(Dual<M>(x, y));
    // The tangent has the form y * exp(x) with the derivative factor on the right, so the operand
    // order is part of what this checks.
    EXPECT_TRUE(Mu::same(e.tangent.node().right, e.primal));
    const Dual<M> r = Knot::recip(Dual<M>(x, y));
    EXPECT_EQ(MuEval::structure(r.tangent),
              "Neg_ (Mul_ (Var_ \"y\") (Recip_ (Mul_ (Var_ \"x\") (Var_ \"x\"))))");
    // Reverse mode: the partial of sin recorded once serves both sweeps that pass through it.
    const auto f = [](const auto& p) {
        // Bound once and used in both outputs. Calling `Knot::sin` separately for each would
        // record two operations, and there would be no common partial to test for.
        const auto s = Knot::sin(p.x);
        return V2<Num<decltype(s)>>{s, s * p.y};
    };
    // The expected rows are (cos x, 0) for s and (y * cos x, sin x) for s * y; the cosine in the
    // second row must be the one from the first.
    const V2<V2<M>> j = AD::jacobian(f, V2<M>{x, y});
    EXPECT_EQ(MuEval::structure(j.x.x), "Cos_ (Var_ \"x\")");
    EXPECT_EQ(j.y.x.kind(), Mu::Kind::Mul_);
    EXPECT_TRUE(Mu::same(j.y.x.node().right, j.x.x));
    EXPECT_EQ(MuEval::structure(j.y.y), "Sin_ (Var_ \"x\")");
}

} // namespace
