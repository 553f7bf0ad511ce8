#pragma once
// The symbolic scalar of the shape library: an expression over named variables and
// single-precision constants whose arithmetic simplifies as it builds.
//
// Nodes and expressions
// ---------------------
// `Exp_<E>` is one node over children of type E: one of twenty kinds (`Kind`, in tag order
// `C_` .. `Log_`), a constant value (`C_` only), a variable name (`Var_` only) and up to two
// children, `left` then `right` (`Add_`, `Mul_`); every other kind has one child, `left`. Fields a
// kind does not use hold their value-initialised default and are never read. In an expression
// the children are `Mu` values; in an extracted graph they are node ids.
//
// `Mu` is a handle to one immutable `Exp_<Mu>` held by shared pointer. Identity is the object:
// copying a `Mu` shares the node, two separately built equal expressions are two objects, and
// `same(a, b)` tells them apart. Builders reference their arguments and never copy a node. A
// default-constructed `Mu` is empty; it only fills the unused child fields of a node. A text
// converts to the variable of that name wherever a `Mu` is expected.
//
// Builders and matchers
// ---------------------
// One builder per kind (`C`, `Var`, `Add`, `Mul`, `Neg` .. `Log`) makes exactly that node. The
// matchers carry the kind's name after `match` (the builder takes the bare name):
// `matchC` yields the value, `matchVar` the name, `matchAdd` / `matchMul` both children, the
// others the operand; `matchZero` holds for a constant equal to 0.0 (both zeros, never NaN),
// `matchOne` for one equal to 1.0.
//
// Simplifying arithmetic
// ----------------------
// The operators `+ - * /`, unary `-` and the functions below are smart constructors: they look
// at most two levels into their operands, fold constants in single precision, drop neutral
// elements, cancel double negations and reciprocals, put a lone constant first, and otherwise
// build one node. A rule that returns an operand (or an operand's child) returns that object
// itself. The product's zero and `pi()` are single nodes shared by all their uses.
//   sum         add: constant-first swap (only the right operand is tested), then add_f:
//               1 C p + C q -> C (p + q); 2 zero + b -> b; 3 C p + (C q + z) -> C (p + q) + z;
//               4 (C p + u) + (C q + v) -> C (p + q) + (u + v); 5 -u + -v -> -(u + v);
//               6 otherwise Add_ a b.
//   product     mul / mul_f: 1 fold; 2 zero * b -> the shared zero; 3 one * b -> b;
//               4 C p * (C q * z) -> C (p q) * z; 5 (C p * u) * (C q * v) -> C (p q) * (u v);
//               6 -u * b -> -(u b); 7 a * -w -> -(a w); 8 1/u * 1/v -> 1/(u v); 9 Mul_ a b.
//   negation    C k -> C (-k); -y -> y; otherwise Neg_.
//   reciprocal  C k -> C (1/k); -y -> -(1/y); 1/y -> y; otherwise Recip_ (`recip_` without the fold).
//   difference  a + (-b); quotient a * (1/b).
//   functions   abs, signum, exp, log, sin, cos, asin, atan, acos, sinh, cosh, asinh, atanh, acosh
//               fold a constant with the C library's single-precision function (the inverse
//               hyperbolic ones with their logarithm formulas, step by step) and otherwise build
//               their node; sqrt, tan, tanh, pow and logBase are composed of the others:
//               sqrt a = exp (0.5 * log a), tan a = sin a * 1/(cos a), tanh likewise,
//               pow a b = exp (log a * b), logBase a b = log a * 1/(log b) (a to the base b).
// Rules 4 and 5 of the sum, 5 to 8 of the product and the reciprocal of a negation recurse into
// smaller operands. That recursion runs on an explicit stack of pending steps, so operands of any
// depth are fine.
//
// Traversal, extraction, text
// ---------------------------
// `mapChildren` applies a function to the children in field order (`left` before `right`), never
// calling it for a leaf; since a C++ function performs its effects as it is called, this is also
// the effectful traversal whose effects happen in field order. `foldrChildren` / `foldlChildren`
// fold the children with a seed; the seedless `foldr1Children` / `foldl1Children` stop on a leaf.
// `reify` extracts the graph of an expression: one entry per distinct node object, found by
// address, numbered in post-order (children before parents, the root last); ids are the entry's
// index. The walk, the printers and the release of a node that was the last owner of a long
// chain all use explicit stacks: expressions of a million nested nodes are fine.
// `showsPrec` / `show` / `showList` print an expression in infix form and a node in constructor
// form; see Mu.cpp for the precedence table. The kinds whose infix text nothing fixes (`ATan_`,
// `Sinh_`, `Cosh_`, `ASinh_`, `ACosh_`, `ATanh_`) print as function names like `sin`.
//
// Values are immutable and may be shared freely between threads for reading; the extraction and
// the builders keep no state of their own besides the shared constants.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Mu {

enum class Kind : std::uint8_t {
    C_,
    Var_,
    Add_,
    Mul_,
    Neg_,
    Recip_,
    Abs_,
    Signum_,
    Sin_,
    Cos_,
    ASin_,
    ACos_,
    ATan_,
    Sinh_,
    Cosh_,
    ASinh_,
    ACosh_,
    ATanh_,
    Exp_,
    Log_
};
inline constexpr int kindCount = 20;

// The kind's name as written ("C_", "Var_", ... "Log_").
std::string_view kindName(Kind kind);
// Number of children: 0 for C_ and Var_, 2 for Add_ and Mul_, 1 otherwise.
constexpr int arity(Kind kind)
{
    return kind == Kind::C_ || kind == Kind::Var_ ? 0 : kind == Kind::Add_ || kind == Kind::Mul_ ? 2 : 1;
}

template <class E> struct Exp_ {
    Kind kind = Kind::C_;
    float value = 0.0f; // C_
    std::string name;   // Var_
    E left{};           // first child, or the single operand
    E right{};          // second child of Add_ and Mul_
};

class Mu {
public:
    Mu() = default;
    Mu(const char* name);
    Mu(std::string name);
    Mu(std::nullptr_t) = delete;
    Mu(const Mu&) = default;
    Mu(Mu&&) noexcept = default;
    Mu& operator=(const Mu& other);
    Mu& operator=(Mu&& other) noexcept;
    ~Mu();

    bool empty() const { return node_ == nullptr; }
    // The node; an empty expression stops with "Mu: empty expression".
    const Exp_<Mu>& node() const
    {
        if (node_ == nullptr) {
            emptyExpression();
        }
        return *node_;
    }
    Kind kind() const { return node().kind; }

    friend bool same(const Mu& a, const Mu& b) { return a.node_ == b.node_; }

private:
    friend Mu make(Exp_<Mu>&& node);
    [[noreturn]] static void emptyExpression();
    static void release(std::shared_ptr<Exp_<Mu>> node) noexcept;

    std::shared_ptr<Exp_<Mu>> node_;
};

// Whether a and b are the same node object.
bool same(const Mu& a, const Mu& b);

// ---------------------------------------------------------------------------------------------
// Builders (no simplification).

Mu C(float value);
Mu Var(std::string name);
Mu Add(Mu left, Mu right);
Mu Mul(Mu left, Mu right);
Mu Neg(Mu operand);
Mu Recip(Mu operand);
Mu Abs(Mu operand);
Mu Signum(Mu operand);
Mu Sin(Mu operand);
Mu Cos(Mu operand);
Mu ASin(Mu operand);
Mu ACos(Mu operand);
Mu ATan(Mu operand);
Mu Sinh(Mu operand);
Mu Cosh(Mu operand);
Mu ASinh(Mu operand);
Mu ACosh(Mu operand);
Mu ATanh(Mu operand);
Mu Exp(Mu operand);
Mu Log(Mu operand);
// The node of a one-child kind over an operand.
Mu unary(Kind kind, Mu operand);

// ---------------------------------------------------------------------------------------------
// Matchers.

std::optional<float> matchC(const Mu& e);
std::optional<std::string> matchVar(const Mu& e);
std::optional<std::pair<Mu, Mu>> matchAdd(const Mu& e);
std::optional<std::pair<Mu, Mu>> matchMul(const Mu& e);
// The operand of a one-child node of the given kind.
std::optional<Mu> matchUnary(Kind kind, const Mu& e);
inline std::optional<Mu> matchNeg(const Mu& e)
{
    return matchUnary(Kind::Neg_, e);
}
inline std::optional<Mu> matchRecip(const Mu& e)
{
    return matchUnary(Kind::Recip_, e);
}
inline std::optional<Mu> matchAbs(const Mu& e)
{
    return matchUnary(Kind::Abs_, e);
}
inline std::optional<Mu> matchSignum(const Mu& e)
{
    return matchUnary(Kind::Signum_, e);
}
inline std::optional<Mu> matchSin(const Mu& e)
{
    return matchUnary(Kind::Sin_, e);
}
inline std::optional<Mu> matchCos(const Mu& e)
{
    return matchUnary(Kind::Cos_, e);
}
inline std::optional<Mu> matchASin(const Mu& e)
{
    return matchUnary(Kind::ASin_, e);
}
inline std::optional<Mu> matchACos(const Mu& e)
{
    return matchUnary(Kind::ACos_, e);
}
inline std::optional<Mu> matchATan(const Mu& e)
{
    return matchUnary(Kind::ATan_, e);
}
inline std::optional<Mu> matchSinh(const Mu& e)
{
    return matchUnary(Kind::Sinh_, e);
}
inline std::optional<Mu> matchCosh(const Mu& e)
{
    return matchUnary(Kind::Cosh_, e);
}
inline std::optional<Mu> matchASinh(const Mu& e)
{
    return matchUnary(Kind::ASinh_, e);
}
inline std::optional<Mu> matchACosh(const Mu& e)
{
    return matchUnary(Kind::ACosh_, e);
}
inline std::optional<Mu> matchATanh(const Mu& e)
{
    return matchUnary(Kind::ATanh_, e);
}
inline std::optional<Mu> matchExp(const Mu& e)
{
    return matchUnary(Kind::Exp_, e);
}
inline std::optional<Mu> matchLog(const Mu& e)
{
    return matchUnary(Kind::Log_, e);
}
bool matchZero(const Mu& e);
bool matchOne(const Mu& e);

// ---------------------------------------------------------------------------------------------
// Predefined variables, each one node shared by every use; `vec` is [x, y, z].

const Mu& a();
const Mu& b();
const Mu& c();
const Mu& d();
const Mu& x();
const Mu& y();
const Mu& z();
std::vector<Mu> vec();

// ---------------------------------------------------------------------------------------------
// Combinators the arithmetic is built from.

// The operand of a Neg_ node (that object), or a new Neg_ over e; constants are not folded.
Mu negate_(const Mu& e);

// f of the value for a constant (a new constant), g of e otherwise.
template <class F, class G> Mu withC(F&& f, G&& g, const Mu& e)
{
    if (auto k = matchC(e)) {
        return C(std::invoke(f, *k));
    }
    return std::invoke(g, e);
}

// g(b, a) when b is a constant, f(a, b) otherwise; only b is inspected.
template <class F, class G> auto flipC(F&& f, G&& g, const Mu& a, const Mu& b)
{
    if (b.kind() == Kind::C_) {
        return std::invoke(g, b, a);
    }
    return std::invoke(f, a, b);
}

// ---------------------------------------------------------------------------------------------
// Simplifying arithmetic: the arithmetic, fractional and floating interfaces.

Mu add(const Mu& a, const Mu& b);
Mu mul(const Mu& a, const Mu& b);
Mu add_f(const Mu& a, const Mu& b);
Mu mul_f(const Mu& a, const Mu& b);
Mu recip_(const Mu& a);

Mu negate(const Mu& a);
Mu recip(const Mu& a);
Mu abs(const Mu& a);
Mu signum(const Mu& a);
Mu fromInteger(std::int64_t n);
// The single-precision value nearest to num / den as a new constant.
Mu fromRational(std::int64_t num, std::int64_t den);
const Mu& pi();
Mu exp(const Mu& a);
Mu sqrt(const Mu& a);
Mu log(const Mu& a);
Mu pow(const Mu& a, const Mu& b);
Mu logBase(const Mu& a, const Mu& base);
Mu sin(const Mu& a);
Mu tan(const Mu& a);
Mu cos(const Mu& a);
Mu asin(const Mu& a);
Mu atan(const Mu& a);
Mu acos(const Mu& a);
Mu sinh(const Mu& a);
Mu tanh(const Mu& a);
Mu cosh(const Mu& a);
Mu asinh(const Mu& a);
Mu atanh(const Mu& a);
Mu acosh(const Mu& a);

inline Mu operator+(const Mu& a, const Mu& b)
{
    return add(a, b);
}
inline Mu operator*(const Mu& a, const Mu& b)
{
    return mul(a, b);
}
inline Mu operator-(const Mu& a, const Mu& b)
{
    return add(a, negate(b));
}
inline Mu operator/(const Mu& a, const Mu& b)
{
    return mul(a, recip(b));
}
inline Mu operator-(const Mu& a)
{
    return negate(a);
}

// The single-precision value nearest to num / den (ties to even); den = 0 gives an infinity of
// num's sign, or NaN for 0 / 0.
float rationalToFloat(std::int64_t num, std::int64_t den);

// ---------------------------------------------------------------------------------------------
// Child traversal.

template <class E, class F> auto mapChildren(const Exp_<E>& node, F&& f)
{
    using R = std::decay_t<std::invoke_result_t<F&, const E&>>;
    Exp_<R> out;
    out.kind = node.kind;
    out.value = node.value;
    out.name = node.name;
    const int n = arity(node.kind);
    if (n >= 1) {
        out.left = std::invoke(f, node.left);
    }
    if (n == 2) {
        out.right = std::invoke(f, node.right);
    }
    return out;
}

// f(left, f(right, seed)); a leaf yields the seed.
template <class E, class S, class F> S foldrChildren(F&& f, S seed, const Exp_<E>& node)
{
    const int n = arity(node.kind);
    if (n == 2) {
        seed = std::invoke(f, node.right, std::move(seed));
    }
    if (n >= 1) {
        seed = std::invoke(f, node.left, std::move(seed));
    }
    return seed;
}

// f(f(seed, left), right); a leaf yields the seed.
template <class E, class S, class F> S foldlChildren(F&& f, S seed, const Exp_<E>& node)
{
    const int n = arity(node.kind);
    if (n >= 1) {
        seed = std::invoke(f, std::move(seed), node.left);
    }
    if (n == 2) {
        seed = std::invoke(f, std::move(seed), node.right);
    }
    return seed;
}

[[noreturn]] void emptyStructure(std::string_view fold);

// The children folded without a seed; a leaf stops with "foldr1: empty structure".
template <class E, class F> E foldr1Children(F&& f, const Exp_<E>& node)
{
    const int n = arity(node.kind);
    if (n == 0) {
        emptyStructure("foldr1");
    }
    return n == 1 ? node.left : std::invoke(f, node.left, node.right);
}
template <class E, class F> E foldl1Children(F&& f, const Exp_<E>& node)
{
    const int n = arity(node.kind);
    if (n == 0) {
        emptyStructure("foldl1");
    }
    return n == 1 ? node.left : std::invoke(f, node.left, node.right);
}

// ---------------------------------------------------------------------------------------------
// Graph extraction.

struct Graph {
    std::vector<std::pair<std::int64_t, Exp_<std::int64_t>>> nodes; // (id, node), id = index
    std::int64_t root = 0;
};

Graph reify(const Mu& e);

// ---------------------------------------------------------------------------------------------
// Textual forms.

void showsPrec(std::string& out, int d, const Mu& e);
std::string show(const Mu& e);
void showList(std::string& out, const std::vector<Mu>& es);

namespace detail {
// The kind's name and, for C_ and Var_, its field.
void showNodeHead(std::string& out, Kind kind, float value, const std::string& name);
void showId(std::string& out, std::int64_t id);
} // namespace detail

// The constructor form of a node: "Add_ 3 4", "Var_ \"time\"", "C_ (-2.5)"; children print with
// their own printer at precedence 11 (ids in decimal, expressions in infix form).
template <class E> void showsPrec(std::string& out, int d, const Exp_<E>& node)
{
    const bool wrap = d >= 11;
    if (wrap) {
        out += '(';
    }
    detail::showNodeHead(out, node.kind, node.value, node.name);
    const int n = arity(node.kind);
    for (int i = 0; i < n; ++i) {
        out += ' ';
        const E& child = i == 0 ? node.left : node.right;
        if constexpr (std::is_integral_v<E>) {
            detail::showId(out, static_cast<std::int64_t>(child));
        } else {
            showsPrec(out, 11, child);
        }
    }
    if (wrap) {
        out += ')';
    }
}
template <class E> std::string show(const Exp_<E>& node)
{
    std::string out;
    showsPrec(out, 0, node);
    return out;
}
template <class E> void showList(std::string& out, const std::vector<Exp_<E>>& nodes)
{
    out += '[';
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        showsPrec(out, 0, nodes[i]);
    }
    out += ']';
}

} // namespace Mu
