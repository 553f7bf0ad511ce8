// The shape library: vectors, sampling, time, curves, transforms, frames, tubes and normals at
// single precision, the same shapes at the symbolic type (their values through the test
// evaluator, and the sharing of the intermediates a formula reuses).

#include "Knot.hpp"
#include "MuEval.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

using Knot::V2;
using Knot::V3;
using M = Mu::Mu;

namespace {

// This is the float nearest to pi and slightly above it, so sines and cosines of its multiples
// miss exact zero by rounding. Tests that pass through it compare with a tolerance instead of
// exact text.
const float pi = 3.14159274f;

V3<float> v3(float x, float y, float z)
{
    return {x, y, z};
}

// Comparing shown text is stricter than comparing with ==: -0.0 prints as (-0.0) while == takes it
// for 0.0, so the sign of a zero is checked too.
std::string text(const V3<float>& v)
{
    return Knot::show(v);
}

void expectNear(const V3<float>& actual, const V3<float>& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << text(actual) << " vs " << text(expected);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << text(actual) << " vs " << text(expected);
    EXPECT_NEAR(actual.z, expected.z, tolerance) << text(actual) << " vs " << text(expected);
}

bool allNaN(const V3<float>& v)
{
    return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z);
}

// The values of a symbolic vector at the given variables.
V3<float> evalV3(const V3<M>& v, const MuEval::Env& env)
{
    return {MuEval::eval(v.x, env), MuEval::eval(v.y, env), MuEval::eval(v.z, env)};
}

// Distinct nodes of several expressions taken together.
std::size_t distinctNodes(const std::vector<M>& es)
{
    // Nodes are told apart by address, not by structure: a shared subexpression counts once, and
    // two equal ones allocated apart count twice. This is what lets the sharing tests detect an
    // intermediate that was rebuilt. For x * x over one x object the result is 2, the product and
    // the variable.
    std::unordered_set<const Mu::Exp_<M>*> seen;
    std::vector<const Mu::Exp_<M>*> stack;
    for (const M& e : es) {
        stack.push_back(&e.node());
    }
    while (!stack.empty()) {
        const Mu::Exp_<M>* n = stack.back();
        stack.pop_back();
        // A node reached by a second path is dropped here together with its operands, which were
        // already pushed on the first visit. Without this, a heavily shared expression would be
        // walked once per path, and that number can grow exponentially with depth.
        if (!seen.insert(n).second) {
            continue;
        }
        // The arity bounds which operands are followed: a leaf pushes nothing, and a one-operand
        // node pushes left without touching right.
        for (int i = 0; i < Mu::arity(n->kind); ++i) {
            stack.push_back(&(i == 0 ? n->left : n->right).node());
        }
    }
    return seen.size();
}
// Flattening a vector lets distinctNodes count its components together, so nodes shared between
// components are counted once rather than once per component.
std::vector<M> components(const V3<M>& v)
{
    return {v.x, v.y, v.z};
}
// The nine entries come out one inner vector after another. The order does not affect a node
// count; leaving one out would.
std::vector<M> components(const V3<V3<M>>& m)
{
    return {m.x.x, m.x.y, m.x.z, m.y.x, m.y.y, m.y.z, m.z.x, m.z.y, m.z.z};
}

// --- vectors ------------------------------------------------------------------------------------

TEST(KnotVectors, Operations)
{
    // The inputs are chosen for exact arithmetic: 1 + 4 + 4 = 9 with root 3, and below 9 + 16 = 25
    // with root 5, so plain equality is fair.
    EXPECT_EQ(Knot::norm2V3(v3(1, 2, 2)), 9.0f);
    EXPECT_EQ(Knot::normV3(v3(1, 2, 2)), 3.0f);
    EXPECT_EQ(Knot::norm2V2(V2<float>{3, 4}), 25.0f);
    EXPECT_EQ(Knot::normV2(V2<float>{3, 4}), 5.0f);
    EXPECT_EQ(text(Knot::crossV3(v3(1, 0, 0), v3(0, 1, 0))), "V3 0.0 0.0 1.0");
    EXPECT_EQ(text(Knot::crossV3(v3(1, 2, 3), v3(1, 2, 3))), "V3 0.0 0.0 0.0");
    const V3<V3<float>> identity{v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    EXPECT_EQ(text(Knot::mulMV3(identity, v3(7, -8, 9))), "V3 7.0 (-8.0) 9.0");
    const V3<V3<float>> m{v3(1, 2, 3), v3(4, 5, 6), v3(7, 8, 9)};
    // The identity matrix cannot tell rows from columns, so this case does: weight (1, 0, 0)
    // returns the first inner vector whole. The inner vectors therefore act as columns, which is
    // how a frame's axes are combined later.
    EXPECT_EQ(text(Knot::mulMV3(m, v3(1, 0, 0))), "V3 1.0 2.0 3.0");
    // Traced: 1 * (1, 2, 3) + 1 * (4, 5, 6) + 2 * (7, 8, 9) = (19, 23, 27).
    EXPECT_EQ(text(Knot::mulMV3(m, v3(1, 1, 2))), "V3 19.0 23.0 27.0");
    expectNear(Knot::unitV3(v3(0, 3, 4)), v3(0, 0.6f, 0.8f), 0);
    // A zero vector has no direction. Its length is 0, and scaling zero components by the
    // reciprocal of that gives NaN in all three places; there is no fallback vector. The frame
    // tests below rely on the same behaviour.
    EXPECT_TRUE(allNaN(Knot::unitV3(v3(0, 0, 0))));
    EXPECT_EQ(Knot::normV3(v3(std::numeric_limits<float>::infinity(), 0, 0)),
              std::numeric_limits<float>::infinity());
    EXPECT_EQ(text(v3(1, 2, 3) - v3(1, 1, 1)), "V3 0.0 1.0 2.0");
    EXPECT_EQ(text(v3(1, 2, 3) * v3(2, 2, 2)), "V3 2.0 4.0 6.0");
    EXPECT_EQ(text(v3(1, 2, 3) + v3(1, 1, 1)), "V3 2.0 3.0 4.0");
    // Negating 0 must give -0.0. An implementation as 0 - v would give 0.0 and fail on the last
    // component.
    EXPECT_EQ(text(-v3(1, -2, 0)), "V3 (-1.0) 2.0 (-0.0)");
    EXPECT_EQ(text(Knot::abs(v3(-1, 2, -0.0f))), "V3 1.0 2.0 0.0");
    EXPECT_EQ(text(Knot::signum(v3(-3, 2, 0))), "V3 (-1.0) 1.0 0.0");
    EXPECT_EQ(text(Knot::fromInteger<V3<float>>(5)), "V3 5.0 5.0 5.0");
    // Three pairs become two triples: the first entries 1, 3, 5 gather in x and the second entries
    // 2, 4, 6 in y.
    const auto t = Knot::transpose32(V3<V2<float>>{{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(Knot::show(t), "V2 (V3 1.0 3.0 5.0) (V3 2.0 4.0 6.0)");
    EXPECT_EQ(Knot::sqr(3.0f), 9.0f);
    // The pair holds the sine first and the cosine second; swapping them would still compile,
    // since both have the same type.
    const auto [s, c] = Knot::sinCos(0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(text(Knot::magnify(2.0f, v3(1, 2, 3))), "V3 2.0 4.0 6.0");
}

TEST(KnotVectors, MappingFoldingTraversal)
{
    const V3<float> v = v3(1, 2, 3);
    EXPECT_EQ(text(Knot::map([](float a) { return a * 10; }, v)), "V3 10.0 20.0 30.0");
    EXPECT_EQ(Knot::show(Knot::replace(7.0f, V2<float>{1, 2})), "V2 7.0 7.0");
    EXPECT_EQ(text(Knot::fill<V3>(4.0f)), "V3 4.0 4.0 4.0");
    const V3<std::function<float(float)>> fs{[](float a) { return a + 1; }, [](float a) { return a * 2; },
                                             [](float a) { return -a; }};
    EXPECT_EQ(text(Knot::apply(fs, v)), "V3 2.0 4.0 (-3.0)");
    const V2<float> a{1, 2}, b{3, 4};
    EXPECT_EQ(Knot::show(Knot::keepLeft(a, b)), "V2 1.0 2.0");
    EXPECT_EQ(Knot::show(Knot::keepRight(a, b)), "V2 3.0 4.0");

    // The right fold passes the element first and the accumulator second. It meets 3, then 2, then
    // 1, so pushing each to the front restores the original order.
    const auto prepend = [](float e, std::list<float> l) {
        l.push_front(e);
        return l;
    };
    EXPECT_EQ(Knot::foldr(prepend, std::list<float>{}, v), (std::list<float>{1, 2, 3}));
    // Subtraction exposes the grouping: ((0 - 1) - 2) - 3 = -6, whereas folding from the right
    // would give 1 - (2 - (3 - 0)) = 2.
    EXPECT_EQ(Knot::foldl([](float acc, float e) { return acc - e; }, 0.0f, v), -6.0f);
    // The combining function writes its own brackets, so the resulting string records exactly how
    // the calls were nested.
    const auto name = [](std::string l, std::string r) { return "(" + l + " " + r + ")"; };
    const V3<std::string> names{"x", "y", "z"};
    EXPECT_EQ(Knot::foldr1(name, names), "(x (y z))");
    EXPECT_EQ(Knot::foldl1(name, names), "((x y) z)");
    EXPECT_EQ(Knot::foldr1(name, V2<std::string>{"x", "y"}), "(x y)");
    EXPECT_EQ(Knot::foldl1(name, V2<std::string>{"x", "y"}), "(x y)");
    EXPECT_EQ(Knot::foldMap(
                  name, [](const std::string& s) { return s + s; }, names),
              "(xx (yy zz))");
    EXPECT_EQ(Knot::fold(name, names), "(x (y z))");

    // One log is shared by the traversal and the sequence below, and it is checked once after
    // both. It would expose a component visited out of order or twice, which the returned vectors
    // alone would not.
    std::string order;
    const auto visit = [&order](float e) {
        order += std::to_string(static_cast<int>(e));
        return e * e;
    };
    EXPECT_EQ(text(Knot::traverse(visit, v)), "V3 1.0 4.0 9.0");
    // The comma operator appends the letter first and then yields the number, so running an action
    // both leaves a trace and returns a value.
    const V3<std::function<int()>> actions{[&order] { return order += "a", 1; },
                                           [&order] { return order += "b", 2; },
                                           [&order] { return order += "c", 3; }};
    const V3<int> results = Knot::sequence(actions);
    EXPECT_EQ(order, "123abc");
    EXPECT_EQ(results.z, 3);
}

TEST(KnotVectors, Text)
{
    const V2<M> pq{Mu::Var("p"), Mu::sin(Mu::Var("q"))};
    // Precedences 0 and 10 both leave the vector bare; brackets start at 11, the level of a
    // constructor's argument. The inner sine is bracketed in either case because it is itself such
    // an argument.
    for (int d : {0, 10}) {
        std::string out;
        Knot::showsPrec(out, d, pq);
        EXPECT_EQ(out, "V2 p (sin q)");
    }
    std::string wrapped;
    Knot::showsPrec(wrapped, 11, pq);
    EXPECT_EQ(wrapped, "(V2 p (sin q))");
    std::string list;
    Knot::showList(list, std::vector<V2<M>>{pq, pq});
    EXPECT_EQ(list, "[V2 p (sin q),V2 p (sin q)]");
    std::string empty;
    Knot::showList(empty, std::vector<V2<M>>{});
    EXPECT_EQ(empty, "[]");
    // Symbolic components keep their own notation: the negation prints as ( -y) with its inner
    // space, and the constant -2.5 has no brackets, unlike a negative float component, which
    // prints as (-2.5).
    EXPECT_EQ(Knot::show(V3<M>{Mu::x(), Mu::Neg(Mu::y()), Mu::C(-2.5f)}), "V3 x ( -y) -2.5");
}

TEST(KnotVectors, SymbolicSharing)
{
    // One value in every component, the leading zeros of the sums gone, one shared 1/|v|.
    const V3<M> five = Knot::fromInteger<V3<M>>(5);
    EXPECT_TRUE(Mu::same(five.x, five.y));
    EXPECT_TRUE(Mu::same(five.y, five.z));
    const V3<M> xyz{Mu::x(), Mu::y(), Mu::z()};
    EXPECT_EQ(MuEval::structure(Knot::norm2V2(V2<M>{Mu::x(), Mu::y()})),
              "Add_ (Mul_ (Var_ \"x\") (Var_ \"x\")) (Mul_ (Var_ \"y\") (Var_ \"y\"))");
    // x, y, z, three squares, two sums, sqrt (0.5, log, product, exp), its reciprocal, three products.
    EXPECT_EQ(distinctNodes(components(Knot::unitV3(xyz))), 16u);
    const V3<M> diff = xyz - V3<M>{Mu::y(), Mu::z(), Mu::x()};
    // Symbolic subtraction has no node of its own here; it is stored as the sum of x and the
    // negated y.
    EXPECT_EQ(MuEval::structure(diff.x), "Add_ (Var_ \"x\") (Neg_ (Var_ \"y\"))");
    // mulMV3: the weight multiplies from the left and the zero start disappears.
    const V3<V3<M>> frame{xyz, xyz, xyz};
    const V3<M> placed = Knot::mulMV3(frame, V3<M>{Mu::a(), Mu::b(), Mu::c()});
    EXPECT_EQ(Mu::show(placed.x), "a * x + b * x + c * x");
    // Components a transform does not name pass through as the same objects.
    const V3<M> moved = Knot::rotateXY(Mu::a(), xyz);
    EXPECT_TRUE(Mu::same(moved.z, Mu::z()));
    EXPECT_TRUE(Mu::same(Knot::translateY(Mu::a(), xyz).x, Mu::x()));
    EXPECT_EQ(Mu::show(moved.x), "cos a * x + ( -sin a * y)");
    // cos a and sin a once each: x, y, z, a, cos, sin, four products, the sum, the negation, the difference.
    EXPECT_EQ(distinctNodes(components(moved)), 13u);
}

// --- sampling and time -----------------------------------------------------------------------------

TEST(KnotSampling, CurvesAndPatches)
{
    // The parameters are logged apart from the results, so the test sees both which points were
    // sampled and in what order.
    std::vector<float> calls;
    const auto record = [&calls](float u) {
        calls.push_back(u);
        return u * 2;
    };
    // The count is the number of intervals, not of samples: 4 intervals give the 5 parameters 0/4
    // to 4/4, and doubling them gives 0 to 2.
    EXPECT_EQ(Knot::sampleCurve<float>(4, record), (std::vector<float>{0, 0.5f, 1, 1.5f, 2}));
    EXPECT_EQ(calls, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(Knot::sampleCurve<float>(1, record), (std::vector<float>{0, 2}));
    EXPECT_TRUE(Knot::sampleCurve<float>(-1, record).empty());
    // Zero intervals still yield one sample, at the parameter 0/0, hence the NaN. A negative count
    // yields none.
    const auto single = Knot::sampleCurve<float>(0, record);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_TRUE(std::isnan(single[0]));
    // Each parameter is a fresh quotient: the last one is exactly 1.
    EXPECT_EQ(Knot::sampleCurve<float>(7, [](float u) { return u; }).back(), 1.0f);

    const auto point = [](const V2<float>& p) { return Knot::show(p); };
    // One interval by two gives 2 * 3 = 6 points, with the second coordinate running fastest. Code
    // that turns the flat list back into a grid depends on this order.
    EXPECT_EQ(Knot::samplePatch<float>(1, 2, point),
              (std::vector<std::string>{"V2 0.0 0.0", "V2 0.0 0.5", "V2 0.0 1.0", "V2 1.0 0.0", "V2 1.0 0.5",
                                        "V2 1.0 1.0"}));
    // A negative count in either direction empties the whole patch, so both positions are tried.
    EXPECT_TRUE(Knot::samplePatch<float>(2, -1, point).empty());
    EXPECT_TRUE(Knot::samplePatch<float>(-1, 2, point).empty());
    // At the symbolic type the samples are constants.
    const auto symbolic = Knot::sampleCurve<M>(2, [](const M& u) { return u; });
    EXPECT_EQ(Mu::show(symbolic[1]), "0.5");
}

TEST(KnotTime, PerNumberType)
{
    // Satisfying Timed is a compile-time matter and does not promise a usable clock: float passes
    // here, yet asking it for the time ends in the fatal message below.
    static_assert(Knot::Timed<float> && Knot::Timed<M> && Knot::Timed<AD::Dual<M>> &&
                  Knot::Timed<AD::Rev<M>>);
    static_assert(!Knot::Floating<V3<float>>);
    EXPECT_EQ(TestSupport::fatalMessage([] { (void)Knot::time<float>(); }),
              "Can't get the time in Float land");
    // Wrapping float in differentiation numbers does not supply a clock. The request reaches the
    // innermost type, so one layer or two give the same message.
    EXPECT_EQ(TestSupport::fatalMessage([] { (void)Knot::time<AD::Dual<float>>(); }),
              "Can't get the time in Float land");
    EXPECT_EQ(TestSupport::fatalMessage([] { (void)Knot::time<AD::Rev<AD::Dual<float>>>(); }),
              "Can't get the time in Float land");
    const M time = Knot::time<M>();
    EXPECT_EQ(MuEval::structure(time), "Var_ \"time\"");
    EXPECT_TRUE(Mu::same(time, Knot::time<M>()));
    // The differentiation numbers hold the time constant.
    const AD::Dual<AD::Dual<M>> nested = Knot::time<AD::Dual<AD::Dual<M>>>();
    EXPECT_TRUE(Mu::same(nested.primal.primal, time));
    EXPECT_TRUE(Mu::matchZero(nested.tangent.primal));
    // Time is held as a constant, not as an input to differentiate by. Were it a variable, reverse
    // differentiation would treat it as one of the inputs.
    EXPECT_FALSE(Knot::time<AD::Rev<M>>().variable());
    // d/dt (t time) = time, d/dt time = 0, at the symbolic type.
    const M dt = AD::derivative([](const auto& t) { return t * Knot::time<std::decay_t<decltype(t)>>(); },
                                Mu::Var("t"));
    EXPECT_TRUE(Mu::same(dt, time));
    const M dc =
        AD::derivative([](const auto& t) { return Knot::time<std::decay_t<decltype(t)>>(); }, Mu::Var("t"));
    EXPECT_TRUE(Mu::matchZero(dc));
}

// --- curves, planes, transforms --------------------------------------------------------------------

TEST(KnotCurves, Values)
{
    expectNear(Knot::unKnot(0.0f), v3(1, 0, 0));
    expectNear(Knot::unKnot(0.25f), v3(0, 1, 0));
    expectNear(Knot::unKnot(1.0f), v3(1, 0, 0));
    const auto knot23 = Knot::torusKnot(2, 3);
    // Text comparison is deliberate here: it pins the third component to negative zero, which a
    // tolerance check would accept with either sign.
    EXPECT_EQ(text(knot23(0.0f)), "V3 3.0 0.0 (-0.0)");
    expectNear(knot23(0.5f), v3(1, 0, 0));
    expectNear(Knot::lissajousKnot({1, 1, 1}, {{0, 1}, {0, 1}, {0, 1}})(0.5f), v3(-1, -1, -1));
    // The phases are fractions of a full turn written as numerator and denominator. At parameter 0
    // only they matter: a quarter turn gives cosine 0, no turn gives 1 and half a turn gives -1.
    expectNear(Knot::lissajousKnot({1, 1, 1}, {{1, 4}, {0, 1}, {1, 2}})(0.0f), v3(0, 1, -1));
    expectNear(Knot::helix(1.0f, 2 * pi, 0.0f), v3(1, 0, 0));
    // The helix parameter is arc length, not angle. With radius 1 and rise 2 pi, one turn is
    // sqrt((2 pi)^2 + (2 pi)^2) = 2 pi sqrt(2) long, so pi sqrt(2) is half a turn: the opposite
    // side, raised by pi.
    expectNear(Knot::helix(1.0f, 2 * pi)(pi * std::sqrt(2.0f)), v3(-1, 0, pi));
    expectNear(Knot::archimedeanSpiral(1.0f, 0.0f, pi / 2), v3(0, pi / 2, 0));
    const V3<float> centre = Knot::archimedeanSpiralN(0.5f, 0.3f, 0.0f);
    expectNear(centre, v3(0, 0, 0), 0);
    // In this variant the parameter is not the angle: 3 lands at angle 1 and radius 1. The
    // previous spiral, by contrast, takes the angle directly.
    expectNear(Knot::archimedeanSpiralN(1.0f, 0.0f)(3.0f), v3(std::cos(1.0f), std::sin(1.0f), 0));
    // With zero growth the spiral degenerates to a circle, so half a turn lands at -1 with the
    // radius unchanged.
    expectNear(Knot::logarithmicSpiral(1.0f, 0.0f)(pi), v3(-1, 0, 0));
    expectNear(Knot::logarithmicSpiral(2.0f, 0.5f, 1.0f),
               v3(2 * std::exp(0.5f) * std::cos(1.0f), 2 * std::exp(0.5f) * std::sin(1.0f), 0));
    EXPECT_EQ(text(Knot::planeXY(V2<float>{1, 2})), "V3 1.0 2.0 0.0");
    // The letters give the axes in argument order: for ZX the first coordinate goes to z and the
    // second to x, so (1, 2) becomes (2, 0, 1). ZY and YZ differ in the same way.
    EXPECT_EQ(text(Knot::planeZX(V2<float>{1, 2})), "V3 2.0 0.0 1.0");
    EXPECT_EQ(text(Knot::planeZY(V2<float>{1, 2})), "V3 0.0 2.0 1.0");
    EXPECT_EQ(text(Knot::planeYZ(V2<float>{1, 2})), "V3 0.0 1.0 2.0");
    EXPECT_EQ(text(Knot::lineX(2.0f)), "V3 2.0 0.0 0.0");
    EXPECT_EQ(text(Knot::lineY(2.0f)), "V3 0.0 2.0 0.0");
    EXPECT_EQ(text(Knot::lineZ(2.0f)), "V3 0.0 0.0 2.0");
    EXPECT_EQ(text(Knot::diagonalCurve(Knot::planeXY)(0.3f)), "V3 0.3 0.3 0.0");

    // A helix without rise is a circle of length 2 pi, so one unit of length covers 1 / (2 pi) of
    // a turn.
    EXPECT_NEAR(Knot::helixTurn(1.0f, 0.0f), 1 / (2 * pi), 1e-7f);
    for (const auto& [r, h] : {std::pair{1.0f, 2.0f}, std::pair{0.3f, 0.5f}}) {
        // The invariant behind helixHeight: it is the rise per unit of length, so multiplied by
        // the length of one turn, sqrt((2 pi r)^2 + h^2), it must give back h.
        EXPECT_NEAR(Knot::helixHeight(r, h) * std::sqrt(Knot::sqr(2 * pi * r) + h * h), h, 1e-6f);
    }
    EXPECT_EQ(Knot::helixHeight(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(Knot::archimedeanSpiralLength(2.0f, 0.0f), 0.0f);
    // The closed form for angle 1 is (1 * sqrt(1 + 1^2) + asinh(1)) / 2.
    EXPECT_NEAR(Knot::archimedeanSpiralLength(1.0f, 1.0f), 0.5f * (std::sqrt(2.0f) + std::asinh(1.0f)),
                1e-6f);
    EXPECT_NEAR(Knot::logarithmicSpiralLength(1.0f, 1.0f, 0.0f), std::sqrt(2.0f), 1e-6f);
    // The length is measured from the centre, which a spiral of zero growth never reaches: it
    // circles forever, and the result is infinite.
    EXPECT_TRUE(std::isinf(Knot::logarithmicSpiralLength(1.0f, 0.0f, 1.0f)));
}

TEST(KnotTransforms, Values)
{
    expectNear(Knot::rotateXY(pi / 2, v3(1, 0, 5)), v3(0, 1, 5));
    expectNear(Knot::rotateXZ(pi / 2, v3(1, 0, 0)), v3(0, 0, 1));
    expectNear(Knot::rotateYZ(pi / 2, v3(0, 1, 0)), v3(0, 0, 1));
    // The three instantiations share one signature, so a single loop can run over them as function
    // pointers. At angle 0 the sine is 0 and the cosine 1, so the vector must return exactly,
    // without tolerance.
    for (const auto& rotate : {Knot::rotateXY<float>, Knot::rotateXZ<float>, Knot::rotateYZ<float>}) {
        EXPECT_EQ(text(rotate(0.0f, v3(1, 2, 3))), "V3 1.0 2.0 3.0");
    }
    // The twist angle is proportional to z, so points at z = 0 stay put whatever the rate.
    for (float k : {0.0f, 0.3f, 7.0f}) {
        expectNear(Knot::twistZ(k, v3(1, 0, 0)), v3(1, 0, 0));
    }
    // The rate counts turns per unit of z: 0.25 at z = 1 is a quarter turn, and 1 at z = 1 is a
    // full turn back to the start.
    expectNear(Knot::twistZ(0.25f, v3(1, 0, 1)), v3(0, 1, 1));
    expectNear(Knot::twistZ(1.0f, v3(1, 0, 1)), v3(1, 0, 1));
    // The first coordinate is the height along z and the second the fraction of a turn around it.
    // Swapping them would still compile.
    expectNear(Knot::cylinderZ(2.0f, V2<float>{0.5f, 0}), v3(2, 0, 0.5f));
    expectNear(Knot::cylinderZ(2.0f)(V2<float>{0.5f, 0.25f}), v3(0, 2, 0.5f));
    // The angle is in turns here, so 0.5 means half way round. The variant with the underscore
    // takes radians and needs pi for the same point.
    expectNear(Knot::invPolarXY(v3(2, 0.5f, 3)), v3(-2, 0, 3));
    expectNear(Knot::invPolarXY_(v3(2, pi, 3)), v3(-2, 0, 3));
    // Depth multiplies x and y rather than dividing them: (1 * 3, 2 * 3, 3). A depth of 0
    // therefore gives zeros, not infinities.
    EXPECT_EQ(text(Knot::projectionZ(v3(1, 2, 3))), "V3 3.0 6.0 3.0");
    EXPECT_EQ(text(Knot::projectionZ(v3(1, 2, 0))), "V3 0.0 0.0 0.0");
    EXPECT_EQ(text(Knot::translateX(2.0f, v3(1, 1, 1))), "V3 3.0 1.0 1.0");
    EXPECT_EQ(text(Knot::translateY(2.0f, v3(1, 1, 1))), "V3 1.0 3.0 1.0");
    EXPECT_EQ(text(Knot::translateZ(2.0f, v3(1, 1, 1))), "V3 1.0 1.0 3.0");
    EXPECT_EQ(text(Knot::magnifyX(2.0f, v3(1, 1, 1))), "V3 2.0 1.0 1.0");
    EXPECT_EQ(text(Knot::magnifyY(2.0f, v3(1, 1, 1))), "V3 1.0 2.0 1.0");
    EXPECT_EQ(text(Knot::magnifyZ(2.0f, v3(1, 1, 1))), "V3 1.0 1.0 2.0");
}

// The same shapes built at the symbolic type give the single-precision values (up to the rounding
// the simplification changes: folded constants, sqrt through exp and log).
TEST(KnotSymbolic, ShapesAgreeWithSinglePrecision)
{
    const M t = Mu::Var("t");
    const M s = Mu::Var("s");
    const auto check = [](const V3<M>& symbolic, const V3<float>& plain, const MuEval::Env& env) {
        // The tolerance grows with the size of the expected vector: for length 4 it is 2e-5 * 5 =
        // 1e-4. The added 1 keeps it from vanishing when the expected vector is zero.
        expectNear(evalV3(symbolic, env), plain, 2e-5f * (1 + Knot::normV3(plain)));
    };
    for (const float u : {0.0f, 0.13f, 0.5f, 0.77f}) {
        const MuEval::Env env{{"t", u}, {"s", 0.3f}, {"time", 1.25f}};
        check(Knot::torusKnot(2, 3)(t), Knot::torusKnot(2, 3)(u), env);
        check(Knot::lissajousKnot({3, 2, 5}, {{1, 4}, {1, 3}, {0, 1}})(t),
              Knot::lissajousKnot({3, 2, 5}, {{1, 4}, {1, 3}, {0, 1}})(u), env);
        check(Knot::helix(Mu::fromRational(9, 10), Mu::fromRational(3, 2), t), Knot::helix(0.9f, 1.5f, u),
              env);
        check(Knot::archimedeanSpiralN(Mu::fromRational(1, 50), Mu::C(0), t),
              Knot::archimedeanSpiralN(0.02f, 0.0f, u), env);
        check(Knot::logarithmicSpiral(Mu::fromRational(1, 10), Mu::fromRational(1, 25), t),
              Knot::logarithmicSpiral(0.1f, 0.04f, u), env);
        // The symbolic y is -0.5 + s with s bound to 0.3, which is the -0.2 passed on the plain
        // side. Changing s in the environment means changing that literal as well.
        check(Knot::twistZ(Mu::C(1), V3<M>{Mu::C(0), Mu::C(-0.5f) + s, t}),
              Knot::twistZ(1.0f, v3(0, -0.2f, u)), env);
        check(Knot::cylinderZ(Mu::fromRational(2, 25), V2<M>{t, s}),
              Knot::cylinderZ(0.08f, V2<float>{u, 0.3f}), env);
        check(Knot::torus(V2<M>{t, s}), Knot::torus(V2<float>{u, 0.3f}), env);
        const auto circle = []<class T>(const T& x) {
            return Knot::mulSV3(Knot::fromInteger<T>(4), Knot::unKnot(x));
        };
        // A function template cannot be passed without its type, so the torus is instantiated at
        // the reverse-mode number that normalPatch differentiates with. Lambdas with their own
        // template parameter avoid this.
        check(Knot::normalPatch(Knot::torus<AD::Rev<M>>, V2<M>{t, s}),
              Knot::normalPatch(Knot::torus<AD::Rev<float>>, V2<float>{u, 0.3f}), env);
        check(Knot::tubularNeighbourhood(circle, V3<M>{s, t, t}),
              Knot::tubularNeighbourhood(circle, v3(0.3f, u, u)), env);
        const auto frame = Knot::frenetFrame(Knot::torusKnot(2, 3), t);
        const auto plainFrame = Knot::frenetFrame(Knot::torusKnot(2, 3), u);
        check(frame.x, plainFrame.x, env);
        check(frame.y, plainFrame.y, env);
        check(frame.z, plainFrame.z, env);
    }
}

// --- frames ----------------------------------------------------------------------------------------

const auto circle4 = []<class T>(const T& t) {
    // T stays open because the same curve is evaluated at float, at the symbolic type and at the
    // nested numbers that carry derivatives. The parameter counts turns, so the speed along this
    // circle of radius 4 is 4 * 2 pi = 8 pi.
    return Knot::mulSV3(Knot::fromInteger<T>(4), Knot::unKnot(t));
};

TEST(KnotFrames, CircleLineParabola)
{
    const float eightPi = 8 * pi;
    for (const float t : {0.0f, 0.1f, 0.375f}) {
        const float a = 2 * pi * t;
        const V3<float> tangent = v3(-std::sin(a), std::cos(a), 0);
        const V3<float> normal = v3(-std::cos(a), -std::sin(a), 0);
        expectNear(Knot::normalCurve(circle4, t), Knot::mulSV3(eightPi, tangent), 1e-4f);
        const auto f = Knot::frenetFrame(circle4, t);
        // The frame's order is normal, binormal, tangent in x, y, z. The normal points to the
        // centre of the circle, which is why its sine and cosine carry minus signs.
        expectNear(f.x, normal);
        expectNear(f.y, v3(0, 0, 1));
        expectNear(f.z, tangent);
        const auto g = Knot::frenetFrame_(circle4, t);
        // The vectors of the underscore variant have the length of the first derivative, 8 pi or
        // about 25.1. The normal does too, although the second derivative itself has length 16
        // pi^2, about 158.
        expectNear(g.x, Knot::mulSV3(eightPi, normal), 1e-4f);
        expectNear(g.y, v3(0, 0, eightPi), 1e-4f);
        expectNear(g.z, Knot::mulSV3(eightPi, tangent), 1e-4f);
    }
    // A straight line: the second derivative vanishes.
    const auto f = Knot::frenetFrame(Knot::lineZ, 0.4f);
    EXPECT_EQ(text(f.z), "V3 0.0 0.0 1.0");
    // Normalising the zero second derivative gives NaN, and the binormal inherits it through the
    // cross product. The tangent does not depend on it and stays valid.
    EXPECT_TRUE(allNaN(f.x));
    EXPECT_TRUE(allNaN(f.y));
    const auto g = Knot::frenetFrame_(Knot::lineZ, 0.4f);
    EXPECT_TRUE(allNaN(g.x));
    EXPECT_EQ(text(g.z), "V3 0.0 0.0 1.0");
    // A curve at rest: the first derivative vanishes; the scaled frame's vectors are then zero.
    const auto rest = []<class T>(const T& t) { return V3<T>{t * t * t, Knot::fromInteger<T>(0), t * t}; };
    // At 0 the first derivative of (t^3, 0, t^2) is zero and the second is (0, 0, 2). The normal
    // is thus well defined, while the tangent, and the binormal built from it, are NaN.
    const auto r = Knot::frenetFrame(rest, 0.0f);
    EXPECT_TRUE(allNaN(r.z));
    EXPECT_TRUE(allNaN(r.y));
    expectNear(r.x, v3(0, 0, 1), 0);
    const auto rs = Knot::frenetFrame_(rest, 0.0f);
    expectNear(rs.x, v3(0, 0, 0), 0);
    expectNear(rs.y, v3(0, 0, 0), 0);
    // (t^2, 0, 0) at 1: the tangent and the normal coincide, the binormal is zero.
    const auto p = Knot::frenetFrame(
        []<class T>(const T& t) {
            return V3<T>{t * t, Knot::fromInteger<T>(0), Knot::fromInteger<T>(0)};
        },
        1.0f);
    // Both derivatives are (2, 0, 0), so tangent and normal are each (1, 0, 0). The binormal is
    // their cross product and is not normalised again, so it is exactly zero rather than NaN.
    expectNear(p.x, v3(1, 0, 0), 0);
    expectNear(p.y, v3(0, 0, 0), 0);
    expectNear(p.z, v3(1, 0, 0), 0);
}

TEST(KnotFrames, SymbolicCurveReadingTheTime)
{
    const auto moving = []<class T>(const T& t) {
        return V3<T>{t * Knot::time<T>(), Knot::fromInteger<T>(0), Knot::fromInteger<T>(0)};
    };
    const M t = Mu::Var("t");
    const V3<M> d1 = Knot::normalCurve(moving, t);
    // The product rule gives 1 * time + t * 0, and simplification must reduce this to the time
    // variable itself, not merely to something of equal value.
    EXPECT_TRUE(Mu::same(d1.x, Knot::time<M>()));
    EXPECT_EQ(Knot::show(d1), "V3 time 0 0");
    const V3<M> d2 = Knot::secondDerivative(moving, t);
    EXPECT_EQ(Knot::show(d2), "V3 0 0 0");
}

// The frame is built once from c' and c'': its nine components share T and N, and a tube point
// shares the centre, the frame and the cross-section between its components.
TEST(KnotFrames, SymbolicIntermediatesAreShared)
{
    const M t = Mu::Var("t");
    const auto knot = Knot::torusKnot(3, 2);
    const V3<V3<M>> frame = Knot::frenetFrame(knot, t);
    const V3<M> tangent = Knot::unitV3(Knot::normalCurve(knot, t));
    const V3<M> normal = Knot::unitV3(Knot::secondDerivative(knot, t));
    const V3<M> binormal = Knot::crossV3(tangent, normal);
    // This rebuilds the frame by hand, with one tangent and one normal feeding the cross product.
    // The two graphs are separate objects, so their sizes are compared rather than their nodes. A
    // frame that normalised a derivative twice would come out larger.
    std::vector<M> rebuilt = components(normal);
    for (const M& e : components(binormal)) {
        rebuilt.push_back(e);
    }
    for (const M& e : components(tangent)) {
        rebuilt.push_back(e);
    }
    EXPECT_EQ(distinctNodes(components(frame)), distinctNodes(rebuilt));
    // B reuses T and N: fewer nodes than the three vectors counted apart.
    EXPECT_LT(distinctNodes(components(frame)), distinctNodes(components(frame.x)) +
                                                    distinctNodes(components(frame.y)) +
                                                    distinctNodes(components(frame.z)));

    const M s = Mu::Var("s");
    const V3<M> point = Knot::tubularPatch(knot, Knot::unKnot, V2<M>{t, s});
    const V3<M> centre = knot(t);
    const V3<M> section = Knot::unKnot(s);
    const V3<M> offset = Knot::mulMV3(frame, section);
    std::vector<M> parts = components(centre);
    for (const M& e : components(offset)) {
        parts.push_back(e);
    }
    // The point adds three sums to its centre and its placed offset, each built once.
    EXPECT_EQ(distinctNodes(components(point)), distinctNodes(parts) + 3);
    const V3<M> neighbourhood = Knot::tubularNeighbourhood(knot, V3<M>{s, Mu::Var("r"), t});
    // The third coordinate, t, chooses the point on the curve, while the first two are offsets
    // along the normal and binormal. The offset is therefore placed with a third weight of 0.
    const V3<M> placed = Knot::mulMV3(Knot::frenetFrame_(knot, t), V3<M>{s, Mu::Var("r"), Mu::C(0)});
    std::vector<M> nparts = components(centre);
    for (const M& e : components(placed)) {
        nparts.push_back(e);
    }
    EXPECT_EQ(distinctNodes(components(neighbourhood)), distinctNodes(nparts) + 3);
}

// --- tubes and normals -----------------------------------------------------------------------------

TEST(KnotTubes, TorusAndTubularNeighbourhood)
{
    // A tube of radius 1 around a circle of radius 4. The cross-section starts along the inward
    // normal, so 0 gives the inner rim at 4 - 1 = 3, a quarter turn the top at height 1, and half
    // a turn the outer rim at 5.
    expectNear(Knot::torus(V2<float>{0, 0}), v3(3, 0, 0));
    expectNear(Knot::torus(V2<float>{0, 0.25f}), v3(4, 0, 1));
    expectNear(Knot::torus(V2<float>{0, 0.5f}), v3(5, 0, 0));
    expectNear(Knot::torus(V2<float>{0.25f, 0}), v3(0, 3, 0));
    // A cross-section that stays at the origin gives the centre curve.
    const auto still = []<class T>(const T&) { return Knot::fromInteger<V3<T>>(0); };
    for (const float u : {0.0f, 0.3f, 0.8f}) {
        expectNear(Knot::tubularPatch(circle4, still, V2<float>{u, 0.6f}), circle4(u));
    }
    // Offsets are scaled by the curve's speed here, so one unit moves 8 pi, about 25.1, along the
    // binormal. The next case moves as far along the inward normal, past the centre.
    expectNear(Knot::tubularNeighbourhood(circle4, v3(0, 1, 0)), v3(4, 0, 8 * pi), 1e-4f);
    expectNear(Knot::tubularNeighbourhood(circle4, v3(1, 0, 0)), v3(4 - 8 * pi, 0, 0), 1e-4f);
    // Around a straight line the frame is NaN, and so is every point, even on the line.
    EXPECT_TRUE(allNaN(Knot::tubularPatch(Knot::lineZ, still, V2<float>{0.5f, 0})));
}

TEST(KnotTubes, SurfaceNormals)
{
    const auto plane = []<class T>(const V2<T>& p) { return Knot::planeXY(p); };
    const auto stretched = []<class T>(const V2<T>& p) {
        return V3<T>{Knot::fromInteger<T>(2) * p.x, Knot::fromInteger<T>(3) * p.y, Knot::fromInteger<T>(0)};
    };
    const auto swapped = []<class T>(const V2<T>& p) { return V3<T>{p.y, p.x, Knot::fromInteger<T>(0)}; };
    const V2<float> at{0.3f, 0.7f};
    EXPECT_EQ(text(Knot::normalPatch(plane, at)), "V3 0.0 0.0 1.0");
    // The normal is the cross product of the two partials and is not scaled to unit length: (2, 0,
    // 0) x (0, 3, 0) = (0, 0, 6).
    EXPECT_EQ(text(Knot::normalPatch(stretched, at)), "V3 0.0 0.0 6.0");
    // Exchanging the coordinates reverses the order of the partials and flips the sign, so the
    // parameter order decides which side a surface faces.
    EXPECT_EQ(text(Knot::normalPatch(swapped, at)), "V3 0.0 0.0 (-1.0)");
    const auto torus = []<class T>(const V2<T>& p) { return Knot::torus(p); };
    // At the inner rim the partials are (0, 6 pi, 0), from radius 3, and (0, 0, 2 pi), from the
    // tube's radius 1. Their cross product is (12 pi^2, 0, 0), about 118, hence the wider
    // tolerance.
    expectNear(Knot::normalPatch(torus, V2<float>{0, 0}), v3(12 * pi * pi, 0, 0), 1e-3f);
    // A collapsed edge: both partials parallel.
    const auto cone = []<class T>(const V2<T>& p) { return Knot::mulSV3(p.x, Knot::unKnot(p.y)); };
    // At p.x = 0 the partial around the axis is multiplied by 0 and vanishes, so the cross product
    // is exactly zero. It is left unnormalised and no NaN appears.
    expectNear(Knot::normalPatch(cone, V2<float>{0, 0.2f}), v3(0, 0, 0), 0);
    // At the symbolic type: the plane's normal folds to constants, zero partials included.
    EXPECT_EQ(Knot::show(Knot::normalPatch(plane, V2<M>{Mu::Var("t"), Mu::Var("s")})), "V3 0 0 1");

    // A surface reading the time has the normal of the same surface with the time frozen.
    const auto moving = []<class T>(const V2<T>& p) {
        return Knot::tubularNeighbourhood(circle4, V3<T>{p.y * Knot::time<T>(), p.y, p.x});
    };
    const auto frozen = []<class T>(const V2<T>& p) {
        // 5/4 must equal the time bound in the environment below, or the two normals would
        // describe different surfaces.
        return Knot::tubularNeighbourhood(circle4, V3<T>{p.y * Knot::fromRational<T>(5, 4), p.y, p.x});
    };
    const V2<M> ts{Mu::Var("t"), Mu::Var("s")};
    for (const float u : {0.1f, 0.6f}) {
        const MuEval::Env env{{"t", u}, {"s", 0.25f}, {"time", 1.25f}};
        expectNear(evalV3(Knot::normalPatch(moving, ts), env), evalV3(Knot::normalPatch(frozen, ts), env),
                   1e-3f);
        // The comparison with plain floats uses the frozen surface because the moving one would
        // ask float for the time, which is fatal.
        expectNear(evalV3(Knot::normalPatch(frozen, ts), env), Knot::normalPatch(frozen, V2<float>{u, 0.25f}),
                   1e-2f);
    }
}

// The largest shape of the show: a thin cylinder carried along three nested moving helices,
// and its normal. At the symbolic type (time the variable) it agrees with the same formulas over
// plain numbers with the time held at 1.3 s.
template <class T> struct Base {
    using type = T;
};
// Removes one differentiation layer and recurses, so a nesting such as Rev over Dual over float
// ends at float. The general template stops the recursion at a type that is not a differentiation
// number.
template <class B> struct Base<AD::Dual<B>> {
    using type = typename Base<B>::type;
};
template <class B> struct Base<AD::Rev<B>> {
    using type = typename Base<B>::type;
};
template <class T> T clock()
{
    // The choice follows the innermost type, not T itself: a differentiation number over float
    // must also take the fixed 13/10, since its time would be fatal. The other types read the real
    // time variable.
    if constexpr (std::is_same_v<typename Base<T>::type, float>) {
        return Knot::fromRational<T>(13, 10);
    } else {
        return Knot::time<T>();
    }
}
template <class T> using Num = std::decay_t<T>;

TEST(KnotSymbolic, NestedMovingTubeAndItsNormal)
{
    const auto outer = [](const auto& u) {
        using T = Num<decltype(u)>;
        // The rise per turn moves with the clock: at 1.3 it is sin(1.3) + 1.5, about 2.46. Since
        // the clock is a constant to differentiation, the frame's derivatives are taken along u
        // alone.
        return Knot::helix(Knot::fromRational<T>(9, 10), Knot::sin(clock<T>()) + Knot::fromRational<T>(3, 2),
                           u);
    };
    const auto middle = [](const auto& u) {
        using T = Num<decltype(u)>;
        // The clock shifts the arc-length parameter here, so the helix keeps its shape and points
        // slide along it.
        const T shift = Knot::fromRational<T>(1, 2) * Knot::sin(Knot::fromInteger<T>(2) * clock<T>());
        return Knot::helix(Knot::fromRational<T>(3, 10), Knot::fromRational<T>(1, 2), u + shift);
    };
    const auto inner = [](const auto& u) {
        using T = Num<decltype(u)>;
        const T shift = Knot::fromRational<T>(3, 100) * Knot::sin(Knot::fromInteger<T>(10) * clock<T>());
        return Knot::helix(Knot::fromRational<T>(1, 10),
                           Knot::fromRational<T>(1, 2) / Knot::fromInteger<T>(3), u + shift);
    };
    const auto surface = [&](const auto& p) {
        using T = Num<decltype(p.x)>;
        const T fifty = Knot::fromInteger<T>(50);
        // Both parameters are stretched by 50, so a unit range covers 50 units of height and 50
        // turns of the thin cylinder. The partials grow accordingly, by the chain rule.
        const V3<T> q = Knot::cylinderZ(Knot::fromRational<T>(3, 200), V2<T>{fifty * p.x, fifty * p.y});
        // The calls nest from the inside out: the cylinder is bent around the inner helix, the
        // result around the middle one, and that around the outer one. At each stage the z of the
        // previous result is the position along the next curve, so the order cannot be changed
        // freely.
        const V3<T> carried = Knot::tubularNeighbourhood(
            outer, Knot::tubularNeighbourhood(middle, Knot::tubularNeighbourhood(inner, q)));
        return Knot::mulSV3(Knot::fromInteger<T>(2), carried);
    };
    const V2<M> ts{Mu::Var("t"), Mu::Var("s")};
    // The expressions for position and normal are built once and then evaluated at the three
    // points below; just the environment changes.
    const V3<M> position = surface(ts);
    const V3<M> normal = Knot::normalPatch(surface, ts);
    for (const auto& [u, v] : {std::pair{0.1f, 0.2f}, std::pair{0.37f, 0.8f}, std::pair{0.9f, 0.55f}}) {
        // The time bound here has to match the 13/10 that clock returns for plain numbers.
        const MuEval::Env env{{"t", u}, {"s", v}, {"time", 1.3f}};
        const V3<float> p = surface(V2<float>{u, v});
        expectNear(evalV3(position, env), p, 1e-4f);
        const V3<float> n = Knot::normalPatch(surface, V2<float>{u, v});
        // The tolerance is relative to the normal's length, which is not scaled to 1 and varies
        // with the stretched parameters. The position check above uses a fixed bound instead.
        expectNear(evalV3(normal, env), n, 1e-4f * Knot::normV3(n));
    }
}

} // namespace
