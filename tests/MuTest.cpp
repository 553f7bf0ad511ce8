// The symbolic scalar: nodes and identity, matchers and combinators, the simplifying arithmetic,
// graph extraction, the textual forms, and expressions a million nodes deep.

#include "Mu.hpp"
#include "MuEval.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using M = Mu::Mu;
using Mu::C;
using Mu::Kind;
using Mu::same;
using MuEval::structure;

namespace {

// Inside the unnamed namespace these constants hide the global function nan that <cmath> may also
// declare, so the bare name means the float here.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Returns the library's shared node by reference. The identity checks with same() depend on that:
// a fresh Mu::Var("x") would print alike but be a different object.
const M& x()
{
    return Mu::x();
}
const M& y()
{
    return Mu::y();
}

// Value of an expression that must already have been folded to a single constant. If it was not,
// the check fails and prints the structure, and the NaN returned makes a following EXPECT_EQ fail
// too, since NaN equals nothing.
float valueOf(const M& e)
{
    const auto k = Mu::matchC(e);
    EXPECT_TRUE(k.has_value()) << structure(e);
    return k.value_or(nan);
}

// --- nodes, matchers, combinators ------------------------------------------------------------

TEST(MuNodes, KindsInTagOrderWithTheirArity)
{
    // The position in this list is the integer value of the Kind, so a kind added to or moved in
    // the enumeration has to be added or moved here as well.
    const std::vector<std::string> names = {
        "C_",    "Var_",  "Add_",  "Mul_",  "Neg_",  "Recip_", "Abs_",   "Signum_", "Sin_", "Cos_",
        "ASin_", "ACos_", "ATan_", "Sinh_", "Cosh_", "ASinh_", "ACosh_", "ATanh_",  "Exp_", "Log_"};
    ASSERT_EQ(names.size(), static_cast<std::size_t>(Mu::kindCount));
    for (int i = 0; i < Mu::kindCount; ++i) {
        const auto kind = static_cast<Kind>(i);
        EXPECT_EQ(Mu::kindName(kind), names[static_cast<std::size_t>(i)]);
        // Tags 0 and 1 are the leaves, 2 and 3 the two binary kinds, and the rest are unary.
        EXPECT_EQ(Mu::arity(kind), i < 2 ? 0 : i < 4 ? 2 : 1) << names[static_cast<std::size_t>(i)];
    }
    // Each builder makes exactly its own kind.
    const std::vector<std::function<M(M)>> unaries = {
        Mu::Neg,  Mu::Recip, Mu::Abs,  Mu::Signum, Mu::Sin,   Mu::Cos,   Mu::ASin, Mu::ACos,
        Mu::ATan, Mu::Sinh,  Mu::Cosh, Mu::ASinh,  Mu::ACosh, Mu::ATanh, Mu::Exp,  Mu::Log};
    // The unary kinds follow the four tags C_, Var_, Add_ and Mul_, hence the offset of 4: index 0
    // is Neg_ with tag 4 and index 15 is Log_ with tag 19.
    for (std::size_t i = 0; i < unaries.size(); ++i) {
        const M e = unaries[i](x());
        EXPECT_EQ(e.kind(), static_cast<Kind>(i + 4));
        EXPECT_TRUE(same(e.node().left, x()));
        EXPECT_TRUE(Mu::matchUnary(static_cast<Kind>(i + 4), e).has_value());
        EXPECT_FALSE(Mu::matchUnary(static_cast<Kind>(i + 4), x()).has_value());
    }
    EXPECT_EQ(structure(Mu::Add(x(), y())), "Add_ (Var_ \"x\") (Var_ \"y\")");
    EXPECT_EQ(structure(Mu::Mul(C(2), y())), "Mul_ (C_ 2.0) (Var_ \"y\")");
}

// The capitalised builders return the node as written, while the operators and lower-case
// functions simplify. The other tests rely on this difference to construct operands that the
// arithmetic would not produce itself.
TEST(MuNodes, BuildersNeverSimplify)
{
    EXPECT_EQ(structure(Mu::Add(C(2), C(3))), "Add_ (C_ 2.0) (C_ 3.0)");
    EXPECT_EQ(structure(Mu::Neg(Mu::Neg(x()))), "Neg_ (Neg_ (Var_ \"x\"))");
    EXPECT_EQ(structure(Mu::Mul(x(), C(0))), "Mul_ (Var_ \"x\") (C_ 0.0)");
    // Unusual constants and names are accepted as they are.
    EXPECT_TRUE(std::isnan(valueOf(C(nan))));
    // The matcher's optional is dereferenced directly, so this line presupposes that an empty name
    // still matches as a variable.
    EXPECT_EQ(*Mu::matchVar(Mu::Var("")), "");
}

TEST(MuNodes, ZeroAndOneMatchers)
{
    struct Case {
        M e;
        bool zero, one;
    };
    // The match is exact, without a tolerance: the smallest denormal is not zero, and the floats
    // directly below and above 1 are not one. Negative zero counts as zero because the two compare
    // equal. Only the root node is looked at, so Add_ of two zeros does not match although its
    // value is 0.
    const std::vector<Case> cases = {
        {C(0.0f), true, false},        {C(-0.0f), true, false}, {C(nan), false, false},
        {C(1e-45f), false, false},     {C(1.0f), false, true},  {C(0.99999994f), false, false},
        {C(1.0000001f), false, false}, {x(), false, false},     {Mu::Add(C(0), C(0)), false, false},
        {Mu::Neg(C(1)), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mu::matchZero(c.e), c.zero) << structure(c.e);
        EXPECT_EQ(Mu::matchOne(c.e), c.one) << structure(c.e);
    }
    EXPECT_FALSE(Mu::matchC(x()).has_value());
    EXPECT_FALSE(Mu::matchVar(C(1)).has_value());
    EXPECT_FALSE(Mu::matchAdd(Mu::Mul(x(), y())).has_value());
    const auto parts = Mu::matchMul(Mu::Mul(x(), y()));
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(parts.has_value());
    EXPECT_TRUE(same(parts->first, x()));
    EXPECT_TRUE(same(parts->second, y()));
}

TEST(MuNodes, IdentityIsTheObject)
{
    // Equal names do not make equal nodes: each call of Var creates its own object, and only
    // copies of the handle refer to the same one.
    const M t1 = Mu::Var("t");
    const M t2 = Mu::Var("t");
    EXPECT_FALSE(same(t1, t2));
    const M copy = t1;
    EXPECT_TRUE(same(copy, t1));
    // Predefined variables are single shared nodes; vec is [x, y, z].
    EXPECT_TRUE(same(Mu::x(), Mu::x()));
    const std::vector<M> v = Mu::vec();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_TRUE(same(v[0], Mu::x()));
    EXPECT_TRUE(same(v[1], Mu::y()));
    EXPECT_TRUE(same(v[2], Mu::z()));
    // Holding addresses works only because these accessors return references to objects that
    // outlive the call.
    const std::vector<std::pair<const M*, std::string>> named = {
        {&Mu::a(), "a"}, {&Mu::b(), "b"}, {&Mu::c(), "c"}, {&Mu::d(), "d"}};
    for (const auto& [e, name] : named) {
        EXPECT_EQ(Mu::matchVar(*e), name);
    }
    // A text is the variable of that name.
    const M time = "time";
    EXPECT_EQ(structure(time), "Var_ \"time\"");
    // The string operand is converted to a variable by the same implicit conversion before the sum
    // is built.
    EXPECT_EQ(structure(x() + std::string("s")), "Add_ (Var_ \"x\") (Var_ \"s\")");
    // The shared constants.
    EXPECT_TRUE(same(Mu::pi(), Mu::pi()));
    EXPECT_EQ(valueOf(Mu::pi()), 3.14159274f);
    // A default-constructed M holds no node, so asking for its kind must end in the fatal error
    // rather than read through nothing.
    EXPECT_EQ(TestSupport::fatalMessage([] { (void)M().kind(); }), "Mu: empty expression");
}

TEST(MuCombinators, NegateWithCFlipC)
{
    // negate_ only strips an existing Neg_ or adds one. It leaves constants unfolded, so 2 becomes
    // Neg_ (C_ 2.0), whereas unary minus would give C_ (-2.0).
    EXPECT_TRUE(same(Mu::negate_(Mu::Neg(x())), x()));
    EXPECT_EQ(structure(Mu::negate_(C(2))), "Neg_ (C_ 2.0)");

    bool called = false;
    const auto g = [&called](const M& e) {
        called = true;
        return Mu::Sin(e);
    };
    // For a constant the float function runs and its result is wrapped again, 3 giving 6. The flag
    // shows that the fallback is not called in that case, which the result alone would not prove.
    EXPECT_EQ(structure(Mu::withC([](float k) { return 2 * k; }, g, C(3))), "C_ 6.0");
    EXPECT_FALSE(called);
    EXPECT_EQ(structure(Mu::withC([](float k) { return 2 * k; }, g, x())), "Sin_ (Var_ \"x\")");
    EXPECT_TRUE(called);

    // flipC reports which function ran and with which operands.
    const auto f = [](const M& a, const M& b) { return "f " + structure(a) + " " + structure(b); };
    const auto h = [](const M& a, const M& b) { return "g " + structure(a) + " " + structure(b); };
    // The second operand is tested first. If it is a constant, the operands are swapped and the
    // second function runs, which brings the constant to the left. With 1 and 2, both constants,
    // the swap still happens and gives "g C_ 2.0 C_ 1.0".
    EXPECT_EQ(Mu::flipC(f, h, x(), C(1)), "g C_ 1.0 Var_ \"x\"");
    EXPECT_EQ(Mu::flipC(f, h, C(1), y()), "f C_ 1.0 Var_ \"y\"");
    EXPECT_EQ(Mu::flipC(f, h, C(1), C(2)), "g C_ 2.0 C_ 1.0");
}

TEST(MuCombinators, ChildTraversal)
{
    int calls = 0;
    // Returning the running count makes the visiting order visible in the mapped children: the sum
    // below gets 1 and 2, the negation after it 3.
    const auto count = [&calls](const M&) { return ++calls; };
    // Leaves have no children to map, so the function must not run, but their payload has to be
    // carried over to the new node type.
    const auto constant = Mu::mapChildren(C(2.5f).node(), count);
    const auto variable = Mu::mapChildren(Mu::Var("v").node(), count);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(constant.value, 2.5f);
    EXPECT_EQ(variable.name, "v");
    // Children in field order: left before right.
    const auto sum = Mu::mapChildren(Mu::Add(x(), y()).node(), count);
    EXPECT_EQ(sum.kind, Kind::Add_);
    EXPECT_EQ(sum.left, 1);
    EXPECT_EQ(sum.right, 2);
    const auto neg = Mu::mapChildren(Mu::Neg(x()).node(), count);
    EXPECT_EQ(neg.left, 3);

    Mu::Exp_<std::string> node;
    node.kind = Kind::Mul_;
    node.left = "l";
    node.right = "r";
    // The two functions put brackets around each step so that the nesting shows the direction. The
    // right fold combines r with z first, giving (r z), then l with that; the left fold starts
    // with (z l).
    const auto cons = [](const std::string& child, std::string acc) { return "(" + child + " " + acc + ")"; };
    const auto snoc = [](std::string acc, const std::string& child) { return "(" + acc + " " + child + ")"; };
    EXPECT_EQ(Mu::foldrChildren(cons, std::string("z"), node), "(l (r z))");
    EXPECT_EQ(Mu::foldlChildren(snoc, std::string("z"), node), "((z l) r)");
    EXPECT_EQ(Mu::foldr1Children([](const std::string& a, const std::string& b) { return a + b; }, node),
              "lr");
    // A default-made node has no children, so a fold with a start value returns that value, while
    // the folds without one have nothing to return and end in the fatal error.
    Mu::Exp_<std::string> leaf;
    EXPECT_EQ(Mu::foldrChildren(cons, std::string("z"), leaf), "z");
    EXPECT_EQ(TestSupport::fatalMessage([&] { (void)Mu::foldr1Children(std::plus<>(), leaf); }),
              "foldr1: empty structure");
    EXPECT_EQ(TestSupport::fatalMessage([&] { (void)Mu::foldl1Children(std::plus<>(), leaf); }),
              "foldl1: empty structure");
}

// --- simplifying arithmetic ---------------------------------------------------------------------

struct Rule {
    // Label printed when the rule fails; it has no influence on the check.
    std::string what;
    // Builds the expression only when checkRules reaches the rule.
    std::function<M()> build;
    // The full constructor form, so operand order and unfolded parts count as well as the value.
    std::string expected;
};

// Compares by text, which cannot tell a shared subexpression from an equal copy. Tests that care
// about sharing therefore use same() or nodeCount in addition.
void checkRules(const std::vector<Rule>& rules)
{
    for (const Rule& r : rules) {
        EXPECT_EQ(structure(r.build()), r.expected) << r.what;
    }
}

// Constructor forms of the two variables, to be spliced between parentheses into the expected
// texts.
const std::string X = "Var_ \"x\"";
const std::string Y = "Var_ \"y\"";

TEST(MuArithmetic, Sums)
{
    // A constant operand is moved to the left, and the rules for nested sums look for it only
    // there. So (2 + x) + (3 + y) collects 5 in front of x + y, but the hand-built x + 3, with its
    // constant on the right, is left alone. The collected constant is not tested for zero again,
    // which is why 2 + (-2 + x) keeps C_ 0.0.
    checkRules({
        {"2 + 3", [] { return C(2) + C(3); }, "C_ 5.0"},
        {"x + 2", [] { return x() + C(2); }, "Add_ (C_ 2.0) (" + X + ")"},
        {"2 + (3 + x)", [] { return C(2) + (C(3) + x()); }, "Add_ (C_ 5.0) (" + X + ")"},
        {"(x + 3) + 2", [] { return (x() + C(3)) + C(2); }, "Add_ (C_ 5.0) (" + X + ")"},
        {"(2 + x) + (3 + y)", [] { return (C(2) + x()) + (C(3) + y()); },
         "Add_ (C_ 5.0) (Add_ (" + X + ") (" + Y + "))"},
        {"2 + (-2 + x): the folded zero stays", [] { return C(2) + (C(-2) + x()); },
         "Add_ (C_ 0.0) (" + X + ")"},
        {"2x + 3x: like terms stay apart", [] { return C(2) * x() + C(3) * x(); },
         "Add_ (Mul_ (C_ 2.0) (" + X + ")) (Mul_ (C_ 3.0) (" + X + "))"},
        {"-x + -y", [] { return Mu::Neg(x()) + Mu::Neg(y()); }, "Neg_ (Add_ (" + X + ") (" + Y + "))"},
        {"x + -y stays", [] { return x() + Mu::Neg(y()); }, "Add_ (" + X + ") (Neg_ (" + Y + "))"},
        {"a constant right of a sum is not looked at", [] { return C(2) + Mu::Add(x(), C(3)); },
         "Add_ (C_ 2.0) (Add_ (" + X + ") (C_ 3.0))"},
        {"add_f keeps the order", [] { return Mu::add_f(x(), C(2)); }, "Add_ (" + X + ") (C_ 2.0)"},
    });
    // Adding either zero returns the other operand's own object, so no node is created.
    for (const M& zero : {C(0.0f), C(-0.0f)}) {
        EXPECT_TRUE(same(x() + zero, x()));
        EXPECT_TRUE(same(zero + x(), x()));
    }
}

TEST(MuArithmetic, Products)
{
    // Folding two constants takes precedence over the rule for zero: 0 * -2 is computed as a float
    // product and yields -0, not the shared +0. Negations are pulled outward, so one remains
    // outside for (-x) y and two cancel for (-x)(-y). As with sums, a collected constant is not
    // examined again, and 2 * (0.5 * x) keeps its factor 1.
    checkRules({
        {"2 * (3 * x)", [] { return C(2) * (C(3) * x()); }, "Mul_ (C_ 6.0) (" + X + ")"},
        {"(2 * x) * 3", [] { return (C(2) * x()) * C(3); }, "Mul_ (C_ 6.0) (" + X + ")"},
        {"(x * 2) * 3", [] { return (x() * C(2)) * C(3); }, "Mul_ (C_ 6.0) (" + X + ")"},
        {"(2x)(3y)", [] { return (C(2) * x()) * (C(3) * y()); },
         "Mul_ (C_ 6.0) (Mul_ (" + X + ") (" + Y + "))"},
        {"2 * (0.5 * x) keeps the one", [] { return C(2) * (C(0.5f) * x()); }, "Mul_ (C_ 1.0) (" + X + ")"},
        {"0 * -2 folds to -0", [] { return C(0) * C(-2); }, "C_ (-0.0)"},
        {"(-x) y", [] { return Mu::Neg(x()) * y(); }, "Neg_ (Mul_ (" + X + ") (" + Y + "))"},
        {"x (-y)", [] { return x() * Mu::Neg(y()); }, "Neg_ (Mul_ (" + X + ") (" + Y + "))"},
        {"(-x)(-y)", [] { return Mu::Neg(x()) * Mu::Neg(y()); }, "Mul_ (" + X + ") (" + Y + ")"},
        {"2 (-x)", [] { return C(2) * Mu::Neg(x()); }, "Neg_ (Mul_ (C_ 2.0) (" + X + "))"},
        {"2 * -3", [] { return C(2) * C(-3); }, "C_ (-6.0)"},
        {"1 (-w) returns the negation", [] { return C(1) * Mu::Neg(y()); }, "Neg_ (" + Y + ")"},
        {"(1/x)(1/y)", [] { return Mu::Recip(x()) * Mu::Recip(y()); },
         "Recip_ (Mul_ (" + X + ") (" + Y + "))"},
        {"mul_f keeps the order", [] { return Mu::mul_f(x(), C(2)); }, "Mul_ (" + X + ") (C_ 2.0)"},
    });
    for (const M& one : {C(1.0f)}) {
        EXPECT_TRUE(same(x() * one, x()));
        EXPECT_TRUE(same(one * x(), x()));
    }
    // x * 0, 0 * x and -0 * x are one shared +0 constant; 0 * (-w) too.
    const M zero = x() * C(0);
    EXPECT_TRUE(same(C(0) * y(), zero));
    EXPECT_TRUE(same(C(-0.0f) * y(), zero));
    // The zero rule has to win over pulling the negation out, or the result would be a negation
    // instead of the shared constant.
    EXPECT_TRUE(same(C(0) * Mu::Neg(y()), zero));
    // The sign bit is checked separately because -0.0f == 0.0f holds, so the comparison below
    // would accept either zero.
    EXPECT_FALSE(std::signbit(valueOf(zero)));
    EXPECT_EQ(valueOf(zero), 0.0f);
}

TEST(MuArithmetic, NegationDifferenceReciprocalQuotient)
{
    const M ny = Mu::Neg(y());
    EXPECT_TRUE(same(-ny, y()));
    // Subtraction adds the negated operand. Negating 0 gives -0, which the sum rule also accepts
    // as zero, so x itself comes back.
    EXPECT_TRUE(same(x() - C(0), x()));
    EXPECT_TRUE(same(Mu::recip(Mu::Recip(y())), y()));
    // Differences and quotients go through the sum and product rules after negating or inverting
    // the second operand. For example, x - 3 becomes x + (-3) and then moves the constant to the
    // left, and x / 2 becomes x * 0.5 and does the same. Nothing cancels: x - x and x / x keep
    // both operands. recip_ leaves a bare constant unfolded, but a negation is taken out first and
    // the remaining 4 is then folded, giving -0.25.
    checkRules({
        {"-3", [] { return -C(3); }, "C_ (-3.0)"},
        {"-0 flips the sign bit", [] { return -C(0); }, "C_ (-0.0)"},
        {"-(x + y)", [] { return -(x() + y()); }, "Neg_ (Add_ (" + X + ") (" + Y + "))"},
        {"x - y", [] { return x() - y(); }, "Add_ (" + X + ") (Neg_ (" + Y + "))"},
        {"x - 3", [] { return x() - C(3); }, "Add_ (C_ (-3.0)) (" + X + ")"},
        {"x - (-y)", [] { return x() - Mu::Neg(y()); }, "Add_ (" + X + ") (" + Y + ")"},
        {"x - x", [] { return x() - x(); }, "Add_ (" + X + ") (Neg_ (" + X + "))"},
        {"0 - y", [] { return C(0) - y(); }, "Neg_ (" + Y + ")"},
        {"(-x) - y", [] { return Mu::Neg(x()) - y(); }, "Neg_ (Add_ (" + X + ") (" + Y + "))"},
        {"1 - x", [] { return C(1) - x(); }, "Add_ (C_ 1.0) (Neg_ (" + X + "))"},
        {"1/4", [] { return Mu::recip(C(4)); }, "C_ 0.25"},
        {"1/0", [] { return Mu::recip(C(0)); }, "C_ Infinity"},
        {"1/-0", [] { return Mu::recip(C(-0.0f)); }, "C_ (-Infinity)"},
        {"1/(-x)", [] { return Mu::recip(Mu::Neg(x())); }, "Neg_ (Recip_ (" + X + "))"},
        {"recip_ does not fold", [] { return Mu::recip_(C(4)); }, "Recip_ (C_ 4.0)"},
        {"recip_ of a negation", [] { return Mu::recip_(Mu::Neg(C(4))); }, "C_ (-0.25)"},
        {"x / 2", [] { return x() / C(2); }, "Mul_ (C_ 0.5) (" + X + ")"},
        {"x / y", [] { return x() / y(); }, "Mul_ (" + X + ") (Recip_ (" + Y + "))"},
        {"1 / x", [] { return C(1) / x(); }, "Recip_ (" + X + ")"},
        {"x / (1/y)", [] { return x() / Mu::Recip(y()); }, "Mul_ (" + X + ") (" + Y + ")"},
        {"x / x", [] { return x() / x(); }, "Mul_ (" + X + ") (Recip_ (" + X + "))"},
        {"(1/x) / y", [] { return Mu::Recip(x()) / y(); }, "Recip_ (Mul_ (" + X + ") (" + Y + "))"},
    });
    // A rebuilt quotient shares its operand objects.
    const M q = x() / x();
    EXPECT_TRUE(same(q.node().left, x()));
    EXPECT_TRUE(same(q.node().right.node().left, x()));
}

TEST(MuArithmetic, ConstantFolds)
{
    // Through every operation, however deeply nested.
    EXPECT_EQ(structure(Mu::sin(C(0))), "C_ 0.0");
    // The volatile read makes the compiler call the run-time exp. A value worked out at compile
    // time could differ in the last bit, and the comparison is exact.
    volatile float two = 2.0f;
    EXPECT_EQ(valueOf(Mu::exp(C(1) + C(1))), std::exp(static_cast<float>(two)));
    EXPECT_EQ(valueOf(Mu::abs(C(-2))), 2.0f);
    // The fold keeps the sign of negative zero, unlike std::fabs, which clears it. Only the sign
    // bit can show this.
    EXPECT_TRUE(std::signbit(valueOf(Mu::abs(C(-0.0f)))));
    const float signOfMinusZero = valueOf(Mu::signum(C(-0.0f)));
    EXPECT_EQ(signOfMinusZero, 0.0f);
    EXPECT_FALSE(std::signbit(signOfMinusZero));
    // NaN is neither equal to zero nor greater than it, so it ends in the remaining case, -1.
    // MuEval::eval decides in the same way.
    EXPECT_EQ(valueOf(Mu::signum(C(nan))), -1.0f);
    EXPECT_EQ(valueOf(Mu::signum(C(3))), 1.0f);
    EXPECT_TRUE(std::isnan(valueOf(Mu::log(C(-1)))));
    EXPECT_TRUE(std::isnan(valueOf(Mu::sqrt(C(-1)))));
    // Another case where constant folding comes before the zero rule: 0 times infinity is NaN, not
    // 0.
    EXPECT_TRUE(std::isnan(valueOf(C(0) * C(inf))));
    EXPECT_EQ(valueOf(Mu::fromInteger(-7)), -7.0f);
    EXPECT_EQ(valueOf(Mu::fromRational(1, 10)), 0.1f);

    // The composite functions fold through their parts, not through the library's own function.
    for (volatile float k : {0.3f, 1.7f, -2.2f}) {
        // One read of the volatile gives a plain float, so both sides of each comparison use the
        // same run-time value.
        const float f = k;
        // The reciprocal is rounded before the multiplication, so the result can differ in the
        // last bit from sin / cos or std::tan. The expected value has to repeat the same steps.
        EXPECT_EQ(valueOf(Mu::tan(C(f))), (1.0f / std::cos(f)) * std::sin(f)) << f;
        EXPECT_EQ(valueOf(Mu::tanh(C(f))), (1.0f / std::cosh(f)) * std::sinh(f)) << f;
        // The absolute value keeps the logarithm's argument positive for -2.2. Otherwise both
        // sides would be NaN and compare unequal.
        EXPECT_EQ(valueOf(Mu::sqrt(C(std::fabs(f)))), std::exp(0.5f * std::log(std::fabs(f)))) << f;
        EXPECT_EQ(valueOf(Mu::pow(C(std::fabs(f)), C(3))), std::exp(std::log(std::fabs(f)) * 3.0f)) << f;
        // The second argument is the base: the logarithm of 8 is multiplied by the reciprocal of
        // the base's logarithm.
        EXPECT_EQ(valueOf(Mu::logBase(C(8), C(std::fabs(f)))),
                  std::log(8.0f) * (1.0f / std::log(std::fabs(f))));
        EXPECT_EQ(valueOf(Mu::sin(C(f))), std::sin(f));
        // Dividing by 4 brings the inputs into the domain [-1, 1] of acos; -2.2 becomes -0.55.
        EXPECT_EQ(valueOf(Mu::acos(C(f / 4))), std::acos(f / 4));
    }
    // The inverse hyperbolic folds use their logarithm formulas step by step, precision loss included.
    const auto asinhFormula = [](float k) {
        // Storing each intermediate result in a float forces rounding to single precision at every
        // step, which the exact comparison needs.
        const float s = k * k;
        const float r = std::sqrt(s + 1.0f);
        return std::log(k + r);
    };
    // The value -1000 shows the cancellation: the root of 1000001 rounds to 1000 + 2^-11, so the
    // sum inside the logarithm is 2^-11, about 0.000488 instead of 0.0005. For 1e20 the square
    // overflows to infinity.
    for (volatile float k : {0.5f, -1000.0f, 1e20f}) {
        EXPECT_EQ(valueOf(Mu::asinh(C(k))), asinhFormula(k)) << k;
    }
    // The true value is about 46.7, but the overflowed square carries through the root and the
    // logarithm. Replacing the fold by std::asinh would change this result.
    EXPECT_EQ(valueOf(Mu::asinh(C(1e20f))), inf);
    volatile float h = 0.25f;
    const float hk = h;
    EXPECT_EQ(valueOf(Mu::atanh(C(hk))), 0.5f * std::log((1.0f + hk) / (1.0f - hk)));
    const float ck = 1.5f;
    // The root is taken of the quotient and multiplied by k + 1, not taken of k * k - 1.
    // Mathematically these agree for k > 1, but they can round differently.
    EXPECT_EQ(valueOf(Mu::acosh(C(ck))), std::log(ck + (ck + 1.0f) * std::sqrt((ck - 1.0f) / (ck + 1.0f))));
}

TEST(MuArithmetic, FunctionsBuildNodesAndShareTheirOperand)
{
    // sqrt and pow are written with exp and log. The product rules still apply inside them, so x
    // ** 2 has its constant 2 moved before the logarithm, while x ** y keeps the order log x, y.
    checkRules({
        {"abs of abs gets a new node", [] { return Mu::abs(Mu::Abs(x())); }, "Abs_ (Abs_ (" + X + "))"},
        {"signum of -x", [] { return Mu::signum(Mu::Neg(x())); }, "Signum_ (Neg_ (" + X + "))"},
        {"exp of log", [] { return Mu::exp(Mu::Log(x())); }, "Exp_ (Log_ (" + X + "))"},
        {"tan", [] { return Mu::tan(x()); }, "Mul_ (Sin_ (" + X + ")) (Recip_ (Cos_ (" + X + ")))"},
        {"tanh", [] { return Mu::tanh(x()); }, "Mul_ (Sinh_ (" + X + ")) (Recip_ (Cosh_ (" + X + ")))"},
        {"sqrt", [] { return Mu::sqrt(x()); }, "Exp_ (Mul_ (C_ 0.5) (Log_ (" + X + ")))"},
        {"x ** y", [] { return Mu::pow(x(), y()); }, "Exp_ (Mul_ (Log_ (" + X + ")) (" + Y + "))"},
        {"x ** 2", [] { return Mu::pow(x(), C(2)); }, "Exp_ (Mul_ (C_ 2.0) (Log_ (" + X + ")))"},
        {"logBase x y", [] { return Mu::logBase(x(), y()); },
         "Mul_ (Log_ (" + X + ")) (Recip_ (Log_ (" + Y + ")))"},
        {"asin, atan, acos, sinh, cosh",
         [] { return Mu::asin(x()) + Mu::atan(x()) + Mu::acos(x()) + Mu::sinh(x()) + Mu::cosh(x()); },
         "Add_ (Add_ (Add_ (Add_ (ASin_ (" + X + ")) (ATan_ (" + X + "))) (ACos_ (" + X + "))) (Sinh_ (" + X +
             "))) (Cosh_ (" + X + "))"},
        {"asinh, acosh, atanh", [] { return Mu::asinh(x()) * Mu::acosh(x()) * Mu::atanh(x()); },
         "Mul_ (Mul_ (ASinh_ (" + X + ")) (ACosh_ (" + X + "))) (ATanh_ (" + X + "))"},
    });
    const M logBase2 = Mu::logBase(x(), C(2));
    // The folded factor 1 / log 2 is printed by the library itself, and substr(3) drops the
    // leading "C_ ", so no decimal digits need to be written out here.
    EXPECT_EQ(structure(logBase2),
              "Mul_ (C_ " + Mu::show(Mu::C(1.0f / std::log(2.0f)).node()).substr(3) + ") (Log_ (" + X + "))");
    const M t = Mu::tan(x());
    // The path is Mul_, Sin_, x on the left and Mul_, Recip_, Cos_, x on the right. Five nodes in
    // total are possible only if both paths end at the same x.
    EXPECT_TRUE(same(t.node().left.node().left, x()));
    EXPECT_TRUE(same(t.node().right.node().left.node().left, x()));
    EXPECT_EQ(MuEval::nodeCount(t), 5u);
}

// Operands whose simplification recurses as deep as the operands themselves: two chains
// c + -(c + -(... x)) summed pair up level by level.
TEST(MuArithmetic, DeepRecursingRulesUseNoCallStack)
{
    // Must stay even: each level turns the value s of the inner sum into 3 - s, so 0.75 becomes
    // 2.25 and then 0.75 again. An odd depth would make the evaluation below yield 2.25.
    constexpr int depth = 100000;
    M p = x(), q = y();
    for (int i = 0; i < depth; ++i) {
        p = C(1) + -p;
        q = C(2) + -q;
    }
    const M sum = p + q;
    // The outermost level computes (1 + -p') + (2 + -q') = 3 + -(p' + q'). The inner sum is again
    // of this form, so the rule has to descend through all levels.
    EXPECT_EQ(valueOf(sum.node().left), 3.0f);
    EXPECT_EQ(sum.node().right.kind(), Kind::Neg_);
    // Each level leaves a constant 3, a negation and a sum, which are three nodes; the innermost
    // level adds the sum x + y and its two variables.
    EXPECT_EQ(MuEval::nodeCount(sum), static_cast<std::size_t>(3 * depth + 1 + 2));
    EXPECT_EQ(MuEval::eval(sum, {{"x", 0.25f}, {"y", 0.5f}}), 0.75f); // even depth: x + y
    // The product rules likewise: (2 * -(2 * -(...))) squared level by level.
    M r = x();
    for (int i = 0; i < depth; ++i) {
        // The simplifying product turns this into -(4 * r). Squaring it then cancels the two signs
        // and collects 16 at each level, leaving the next smaller square to be simplified.
        r = C(2) * Mu::Neg(Mu::Mul(C(2), r));
    }
    const M product = r * r;
    // Only the kind is checked, as the collected factors of 16 would overflow a float when
    // evaluated. Mul_ rather than Neg_ at the root shows that the signs have cancelled.
    EXPECT_EQ(product.kind(), Kind::Mul_);
}

// --- extraction ---------------------------------------------------------------------------------

TEST(MuReify, OneEntryPerDistinctObject)
{
    const M s = Mu::Var("t");
    const Mu::Graph shared = Mu::reify(Mu::Add(s, s));
    ASSERT_EQ(shared.nodes.size(), 2u);
    // An id is also the position of its entry, so the root and the child ids can index the node
    // list directly.
    const auto& sum = shared.nodes.at(static_cast<std::size_t>(shared.root)).second;
    EXPECT_EQ(sum.kind, Kind::Add_);
    EXPECT_EQ(sum.left, sum.right);
    EXPECT_EQ(shared.nodes.at(static_cast<std::size_t>(sum.left)).second.name, "t");

    const Mu::Graph apart = Mu::reify(Mu::Add(Mu::Var("t"), Mu::Var("t")));
    ASSERT_EQ(apart.nodes.size(), 3u);
    const auto& sum2 = apart.nodes.at(static_cast<std::size_t>(apart.root)).second;
    EXPECT_NE(sum2.left, sum2.right);

    // A shared sine under two products: every id has an entry, ids are distinct, children first.
    const M sine = Mu::sin(x());
    const M e = (sine * sine) + (C(2) * sine) + Mu::sin(x());
    const Mu::Graph g = Mu::reify(e);
    EXPECT_EQ(g.nodes.size(), 8u); // x, sin x, product, 2, product, sum, sin x again, sum
    std::set<std::int64_t> ids;
    for (const auto& [id, n] : g.nodes) {
        EXPECT_TRUE(ids.insert(id).second);
        for (int i = 0; i < Mu::arity(n.kind); ++i) {
            // Children having smaller ids than their parent is what allows MuEval to evaluate and
            // print in one forward pass, reading child results that are already stored.
            EXPECT_LT(i == 0 ? n.left : n.right, id);
        }
    }
    EXPECT_EQ(g.root, static_cast<std::int64_t>(g.nodes.size()) - 1);
    volatile float half = 0.5f;
    const float s0 = std::sin(static_cast<float>(half));
    // The expected value follows the order of the operations in the graph, so the two sides round
    // alike and can be compared exactly.
    EXPECT_EQ(MuEval::eval(e, {{"x", 0.5f}}), s0 * s0 + 2.0f * s0 + s0);
    EXPECT_EQ(Mu::reify(x()).nodes.size(), 1u);
}

// Builds, extracts, prints and releases chains a million nodes deep, with unique and with shared
// links (a shared link makes the node the last owner of its child twice over).
TEST(MuReify, MillionNodeChains)
{
    // Deep enough that one nested call per node could exhaust the call stack, in extraction and
    // printing as well as in release.
    constexpr std::size_t depth = 1000000;
    {
        // Each chain has its own block, so it is released at the closing brace and the destruction
        // is tested within the same run.
        M chain = x();
        for (std::size_t i = 0; i < depth; ++i) {
            chain = Mu::Sin(chain);
        }
        EXPECT_EQ(MuEval::nodeCount(chain), depth + 1);
        std::string text;
        Mu::showsPrec(text, 0, chain);
        // "sin x" has 5 characters, and every further level adds "sin " and a pair of parentheses,
        // 6 more: depth 2 gives "sin (sin x)" with 11.
        EXPECT_EQ(text.size(), 6 * depth - 1);
        EXPECT_EQ(text.substr(0, 11), "sin (sin (s");
    }
    {
        M chain = x();
        for (std::size_t i = 0; i < depth; ++i) {
            // Both operands are the same object, so read as a tree this has 2^1000000 leaves.
            // Extraction finishes only because it visits each object once, and for the same reason
            // the chain is not printed here.
            chain = Mu::Add(chain, chain);
        }
        const Mu::Graph g = Mu::reify(chain);
        EXPECT_EQ(g.nodes.size(), depth + 1);
    }
    {
        // Simplifying arithmetic builds a long chain as well.
        M chain = x();
        for (std::size_t i = 0; i < depth; ++i) {
            chain = Mu::cos(chain) * y();
        }
        // Each step adds a cosine and a product, and x and the shared y are counted once.
        EXPECT_EQ(MuEval::nodeCount(chain), 2 * depth + 2);
    }
}

// --- text -----------------------------------------------------------------------------------------

TEST(MuText, Infix)
{
    const M t = Mu::Var("t");
    // The infix text is meant for reading and does not determine the expression: the negated sum
    // prints as " -x + y" and nested sums lose their grouping. Negation and reciprocal bring their
    // own leading space. A whole constant prints as "1" alone or in a sum, but as "2.0" in a
    // product.
    const std::vector<std::pair<M, std::string>> cases = {
        {Mu::Neg(Mu::Add(x(), y())), " -x + y"},
        {Mu::Add(x(), Mu::Neg(y())), "x + ( -y)"},
        {Mu::Neg(Mu::Neg(x())), " -( -x)"},
        {Mu::Sin(Mu::Neg(x())), "sin ( -x)"},
        {Mu::Mul(Mu::Add(x(), y()), Mu::z()), "(x + y) * z"},
        {Mu::Add(Mu::Mul(x(), y()), Mu::z()), "x * y + z"},
        {Mu::Recip(Mu::Recip(x())), " 1/( 1/x)"},
        {Mu::Recip(Mu::Add(x(), y())), " 1/(x + y)"},
        {Mu::Add(x(), Mu::Recip(y())), "x +  1/y"},
        {Mu::Mul(x(), Mu::Recip(y())), "x * ( 1/y)"},
        {Mu::Sin(Mu::Mul(C(2), t)), "sin (2.0 * t)"},
        {Mu::Mul(C(2), Mu::Sin(t)), "2.0 * sin t"},
        {Mu::Sin(Mu::Sin(t)), "sin (sin t)"},
        {Mu::Add(Mu::Sin(Mu::Mul(C(2), t)), C(1)), "sin (2.0 * t) + 1"},
        {Mu::Add(Mu::Add(x(), y()), Mu::Add(x(), y())), "x + y + x + y"},
        {Mu::Mul(x(), Mu::Mul(y(), x())), "x * y * x"},
        {Mu::Mul(Mu::Neg(x()), y()), "( -x) * y"},
        {C(1), "1"},
        {C(0), "0"},
        {C(-0.0f), "0"},
        {C(-2.5f), "-2.5"},
        {Mu::Add(x(), C(-2.5f)), "x + -2.5"},
        {C(0.1f), "0.1"},
        {C(0.05f), "5.0e-2"},
        {C(12345678.0f), "1.2345678e7"},
        {C(nan), "NaN"},
        {C(-inf), "-Infinity"},
        {Mu::Abs(Mu::Signum(x())), "abs (signum x)"},
        {Mu::Cos(Mu::ASin(Mu::ACos(x()))), "cos (asin (acos x))"},
        {Mu::ATan(Mu::Sinh(Mu::Cosh(x()))), "atan (sinh (cosh x))"},
        {Mu::ASinh(Mu::ACosh(Mu::ATanh(x()))), "asinh (acosh (atanh x))"},
        {Mu::Exp(Mu::Log(x())), "exp (log x)"},
    };
    for (const auto& [e, text] : cases) {
        // The constructor form is added to the failure message because different expressions can
        // have the same infix text.
        EXPECT_EQ(Mu::show(e), text) << structure(e);
    }
    std::string out;
    // Precedence 11 is that of a constructor argument, so anything built with an operator gets
    // parentheses.
    Mu::showsPrec(out, 11, Mu::Add(x(), y()));
    EXPECT_EQ(out, "(x + y)");
    out.clear();
    Mu::showList(out, Mu::vec());
    EXPECT_EQ(out, "[x,y,z]");
    out.clear();
    Mu::showList(out, {});
    EXPECT_EQ(out, "[]");
}

TEST(MuText, Nodes)
{
    const Mu::Graph g = Mu::reify(Mu::Add(Mu::Var("a"), Mu::Var("b")));
    const auto& sum = g.nodes.at(static_cast<std::size_t>(g.root)).second;
    // A node prints its children in their own type. Here they are ids, so the result shows 0 and
    // 1, the positions of a and b.
    EXPECT_EQ(Mu::show(sum), "Add_ 0 1");
    std::string out;
    Mu::showsPrec(out, 11, sum);
    EXPECT_EQ(out, "(Add_ 0 1)");

    Mu::Exp_<std::int64_t> ids;
    ids.kind = Kind::Add_;
    ids.left = 3;
    ids.right = 4;
    EXPECT_EQ(Mu::show(ids), "Add_ 3 4");

    // With expressions as children, a node shows its constructor followed by the infix text of
    // each child. Here a constant node prints negative zero as (-0.0), where the infix form gives
    // just 0.
    const std::vector<std::pair<M, std::string>> cases = {
        {Mu::Var("time"), "Var_ \"time\""},
        {Mu::Var("q\"\\"), "Var_ \"q\\\"\\\\\""},
        {C(1), "C_ 1.0"},
        {C(0), "C_ 0.0"},
        {C(-2.5f), "C_ (-2.5)"},
        {C(-0.0f), "C_ (-0.0)"},
        {C(nan), "C_ NaN"},
        {Mu::Add(x(), Mu::Sin(y())), "Add_ x (sin y)"},
        {Mu::Mul(C(-2), Mu::Neg(y())), "Mul_ -2.0 ( -y)"},
        {Mu::Neg(Mu::Add(x(), y())), "Neg_ (x + y)"},
    };
    for (const auto& [e, text] : cases) {
        EXPECT_EQ(Mu::show(e.node()), text);
    }
    out.clear();
    // The front entry is the leaf a, because the left operand is extracted first and children come
    // before the sum.
    Mu::showList(out, std::vector<Mu::Exp_<std::int64_t>>{ids, g.nodes.front().second});
    EXPECT_EQ(out, "[Add_ 3 4,Var_ \"a\"]");
}

// --- rationals --------------------------------------------------------------------------------------

TEST(MuRational, NearestSinglePrecisionValue)
{
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // This value has no positive counterpart in 64 signed bits, so the cases with it check that
    // the sign is separated without overflow.
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t n, d;
        float expected;
    };
    // Floats at 2^24 and above are at least 2 apart, so 2^24 + 1 and 2^24 + 3 are ties, going to
    // 2^24 and 2^24 + 4. The largest 64-bit integer, 2^63 - 1, rounds up to 2^63. A negative
    // denominator moves its sign to the result.
    const std::vector<Case> cases = {
        {1, 2, 0.5f},
        {1, 3, 0.333333343f},
        {2, 25, 0.08f},
        {-3, 200, -0.015f},
        {3, -200, -0.015f},
        {9, 10, 0.9f},
        {16777217, 1, 16777216.0f}, // a tie goes to the even neighbour
        {16777219, 1, 16777220.0f},
        {big, 1, 9223372036854775808.0f},
        {1, least, -1.0f / 9223372036854775808.0f},
        {least, least, 1.0f},
        {0, -5, 0.0f},
        // Just above the midpoint 2^24 + 1 between 2^24 and 2^24 + 2: a quotient rounded to double
        // first would land on the midpoint and then go to the even side, 2^24.
        {(std::int64_t{1} << 61) + (std::int64_t{1} << 37) + 1, std::int64_t{1} << 37, 16777218.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mu::rationalToFloat(c.n, c.d), c.expected) << c.n << "/" << c.d;
    }
    // A zero denominator is a valid input: the sign of the numerator selects the infinity, and 0/0
    // gives NaN, which must be tested with isnan because it is not equal to itself.
    EXPECT_EQ(Mu::rationalToFloat(3, 0), inf);
    EXPECT_EQ(Mu::rationalToFloat(-3, 0), -inf);
    EXPECT_TRUE(std::isnan(Mu::rationalToFloat(0, 0)));
    // Small quotients agree with the correctly rounded double quotient.
    for (std::int64_t n = -300; n <= 300; n += 7) {
        for (std::int64_t d = 1; d <= 1000; d += 13) {
            // Rounding twice is harmless here: n and d are exact as floats, and the 53 bits of a
            // double are enough for a quotient of two 24-bit values to round to the same float.
            // The large quotient in the table above lies outside that condition.
            EXPECT_EQ(Mu::rationalToFloat(n, d),
                      static_cast<float>(static_cast<double>(n) / static_cast<double>(d)));
        }
    }
}

} // namespace
