// The symbolic scalar: node handles, builders, the simplifying arithmetic, extraction and text.
//
// Infix text by kind (d = the surrounding precedence):
//   C_        "1" for 1.0, "0" for either zero, otherwise the shortest float form (a negative
//             value with its minus sign, never parenthesised)
//   Var_      the name as it is
//   Add_      left " + " right, both at 2, parenthesised when d > 2
//   Mul_      left " * " right, both at 3, parenthesised when d > 3
//   Neg_      " -" operand at 2, parenthesised when d >= 2
//   Recip_    " 1/" operand at 3, parenthesised when d >= 3
//   others    "<function> " operand at 10, parenthesised when d > 9 ("abs", "signum", "sin",
//             "cos", "asin", "acos", "atan", "sinh", "cosh", "asinh", "acosh", "atanh", "exp",
//             "log")

#include "Mu.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"
#include "Vexlin/Core/Util/ProbeTable.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace Mu {

namespace {

constexpr std::array<std::string_view, kindCount> kindNames{
    "C_",    "Var_",  "Add_",  "Mul_",  "Neg_",  "Recip_", "Abs_",   "Signum_", "Sin_", "Cos_",
    "ASin_", "ACos_", "ATan_", "Sinh_", "Cosh_", "ASinh_", "ACosh_", "ATanh_",  "Exp_", "Log_"};

constexpr std::array<std::string_view, kindCount> functionNames{
    "",      "",      "",      "",      "",      "",       "abs ",   "signum ", "sin ", "cos ",
    "asin ", "acos ", "atan ", "sinh ", "cosh ", "asinh ", "acosh ", "atanh ",  "exp ", "log "};

} // namespace

std::string_view kindName(Kind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

// ---------------------------------------------------------------------------------------------
// Handles.

Mu make(Exp_<Mu>&& node)
{
    Mu e;
    e.node_ = std::make_shared<Exp_<Mu>>(std::move(node));
    return e;
}

Mu::Mu(const char* name) : Mu(Var(name == nullptr ? std::string() : std::string(name))) {}

Mu::Mu(std::string name) : Mu(Var(std::move(name))) {}

Mu& Mu::operator=(const Mu& other)
{
    Mu copy(other);
    std::swap(node_, copy.node_);
    return *this;
}

Mu& Mu::operator=(Mu&& other) noexcept
{
    Mu taken(std::move(other));
    std::swap(node_, taken.node_);
    return *this;
}

Mu::~Mu()
{
    if (node_ != nullptr && node_.use_count() == 1) {
        release(std::move(node_));
    }
}

void Mu::emptyExpression()
{
    Vexlin::fatal("Mu: empty expression");
}

// Releases a node this handle owned alone. When its children stay alive without it (owned
// elsewhere, and not one object in both fields) it just goes. Otherwise the children are moved
// out of every node about to go onto an explicit stack before it goes, so no destructor recurses
// into a chain. Only this thread can hold a node whose count is 1, so the test cannot race with
// a copy being made elsewhere.
void Mu::release(std::shared_ptr<Exp_<Mu>> node) noexcept
{
    const std::shared_ptr<Exp_<Mu>>& left = node->left.node_;
    const std::shared_ptr<Exp_<Mu>>& right = node->right.node_;
    const auto survives = [](const std::shared_ptr<Exp_<Mu>>& child) {
        return child == nullptr || child.use_count() > 1;
    };
    if (survives(left) && survives(right) && (left == nullptr || left != right)) {
        return;
    }
    std::vector<std::shared_ptr<Exp_<Mu>>> stack;
    stack.push_back(std::move(node));
    while (!stack.empty()) {
        std::shared_ptr<Exp_<Mu>> top = std::move(stack.back());
        stack.pop_back();
        if (top.use_count() == 1) {
            for (Mu* child : {&top->left, &top->right}) {
                if (child->node_ != nullptr) {
                    stack.push_back(std::move(child->node_));
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Builders.

namespace {

Mu leaf(Kind kind, float value, std::string name)
{
    Exp_<Mu> node;
    node.kind = kind;
    node.value = value;
    node.name = std::move(name);
    return make(std::move(node));
}

Mu inner(Kind kind, Mu left, Mu right)
{
    Exp_<Mu> node;
    node.kind = kind;
    node.left = std::move(left);
    node.right = std::move(right);
    return make(std::move(node));
}

} // namespace

Mu C(float value)
{
    return leaf(Kind::C_, value, {});
}
Mu Var(std::string name)
{
    return leaf(Kind::Var_, 0.0f, std::move(name));
}
Mu Add(Mu left, Mu right)
{
    return inner(Kind::Add_, std::move(left), std::move(right));
}
Mu Mul(Mu left, Mu right)
{
    return inner(Kind::Mul_, std::move(left), std::move(right));
}
Mu unary(Kind kind, Mu operand)
{
    if (arity(kind) != 1) {
        Vexlin::fatal("Mu.unary: not a one-operand kind: " + std::string(kindName(kind)));
    }
    return inner(kind, std::move(operand), Mu());
}
// clang-format off
Mu Neg(Mu e)    { return unary(Kind::Neg_, std::move(e)); }
Mu Recip(Mu e)  { return unary(Kind::Recip_, std::move(e)); }
Mu Abs(Mu e)    { return unary(Kind::Abs_, std::move(e)); }
Mu Signum(Mu e) { return unary(Kind::Signum_, std::move(e)); }
Mu Sin(Mu e)    { return unary(Kind::Sin_, std::move(e)); }
Mu Cos(Mu e)    { return unary(Kind::Cos_, std::move(e)); }
Mu ASin(Mu e)   { return unary(Kind::ASin_, std::move(e)); }
Mu ACos(Mu e)   { return unary(Kind::ACos_, std::move(e)); }
Mu ATan(Mu e)   { return unary(Kind::ATan_, std::move(e)); }
Mu Sinh(Mu e)   { return unary(Kind::Sinh_, std::move(e)); }
Mu Cosh(Mu e)   { return unary(Kind::Cosh_, std::move(e)); }
Mu ASinh(Mu e)  { return unary(Kind::ASinh_, std::move(e)); }
Mu ACosh(Mu e)  { return unary(Kind::ACosh_, std::move(e)); }
Mu ATanh(Mu e)  { return unary(Kind::ATanh_, std::move(e)); }
Mu Exp(Mu e)    { return unary(Kind::Exp_, std::move(e)); }
Mu Log(Mu e)    { return unary(Kind::Log_, std::move(e)); }
// clang-format on

// ---------------------------------------------------------------------------------------------
// Matchers.

std::optional<float> matchC(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::C_ ? std::optional<float>(n.value) : std::nullopt;
}

std::optional<std::string> matchVar(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::Var_ ? std::optional<std::string>(n.name) : std::nullopt;
}

std::optional<std::pair<Mu, Mu>> matchAdd(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::Add_ ? std::optional<std::pair<Mu, Mu>>({n.left, n.right}) : std::nullopt;
}

std::optional<std::pair<Mu, Mu>> matchMul(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::Mul_ ? std::optional<std::pair<Mu, Mu>>({n.left, n.right}) : std::nullopt;
}

std::optional<Mu> matchUnary(Kind kind, const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return arity(kind) == 1 && n.kind == kind ? std::optional<Mu>(n.left) : std::nullopt;
}

bool matchZero(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::C_ && n.value == 0.0f;
}

bool matchOne(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::C_ && n.value == 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Predefined variables.

// clang-format off
const Mu& a() { static const Mu v = Var("a"); return v; }
const Mu& b() { static const Mu v = Var("b"); return v; }
const Mu& c() { static const Mu v = Var("c"); return v; }
const Mu& d() { static const Mu v = Var("d"); return v; }
const Mu& x() { static const Mu v = Var("x"); return v; }
const Mu& y() { static const Mu v = Var("y"); return v; }
const Mu& z() { static const Mu v = Var("z"); return v; }
// clang-format on

std::vector<Mu> vec()
{
    return {x(), y(), z()};
}

// ---------------------------------------------------------------------------------------------
// Simplifying arithmetic.

namespace {

const Mu& sharedZero()
{
    static const Mu zero = C(0.0f);
    return zero;
}

bool isConstant(const Exp_<Mu>& n)
{
    return n.kind == Kind::C_;
}
bool isZero(const Exp_<Mu>& n)
{
    return n.kind == Kind::C_ && n.value == 0.0f;
}
bool isOne(const Exp_<Mu>& n)
{
    return n.kind == Kind::C_ && n.value == 1.0f;
}
// n is `kind` over a constant left child.
bool overConstant(const Exp_<Mu>& n, Kind kind)
{
    return n.kind == kind && n.left.kind() == Kind::C_;
}

// The operations whose rules recurse, and the steps left to do once a recursion returns.
enum class Op { Add, Mul, Recip };
enum class Wrap { AddConst, MulConst, Negate, Reciprocal };
struct Pending {
    Wrap wrap;
    float constant;
};

// Runs one sum, product or reciprocal. A rule that recurses pushes what it does with the result
// and goes on with the smaller operands; once a rule gives a result the pushed steps apply to it,
// newest first (a pushed reciprocal runs the reciprocal rules again, which may push more).
// `swap` is the constant-first swap of `add` / `mul` and `fold` the reciprocal's constant fold;
// the first step may leave them out (add_f, mul_f, recip_), every recursion has them.
Mu run(Op op, Mu a, Mu b, bool swap, bool fold)
{
    std::vector<Pending> pending;
    for (;;) {
        Mu result;
        for (bool done = false; !done;) {
            if (op != Op::Recip && swap && b.kind() == Kind::C_) {
                std::swap(a, b);
            }
            swap = true;
            const Exp_<Mu>& l = a.node();
            const Exp_<Mu>& r = op == Op::Recip ? l : b.node();
            done = true;
            switch (op) {
            case Op::Add:
                if (isConstant(l) && isConstant(r)) {
                    result = C(l.value + r.value);
                } else if (isZero(l)) {
                    result = b;
                } else if (isConstant(l) && overConstant(r, Kind::Add_)) {
                    result = Add(C(l.value + r.left.node().value), r.right);
                } else if (overConstant(l, Kind::Add_) && overConstant(r, Kind::Add_)) {
                    pending.push_back({Wrap::AddConst, l.left.node().value + r.left.node().value});
                    Mu u = l.right, v = r.right;
                    a = std::move(u), b = std::move(v), done = false;
                } else if (l.kind == Kind::Neg_ && r.kind == Kind::Neg_) {
                    pending.push_back({Wrap::Negate, 0.0f});
                    Mu u = l.left, v = r.left;
                    a = std::move(u), b = std::move(v), done = false;
                } else {
                    result = Add(a, b);
                }
                break;
            case Op::Mul:
                if (isConstant(l) && isConstant(r)) {
                    result = C(l.value * r.value);
                } else if (isZero(l)) {
                    result = sharedZero();
                } else if (isOne(l)) {
                    result = b;
                } else if (isConstant(l) && overConstant(r, Kind::Mul_)) {
                    result = Mul(C(l.value * r.left.node().value), r.right);
                } else if (overConstant(l, Kind::Mul_) && overConstant(r, Kind::Mul_)) {
                    pending.push_back({Wrap::MulConst, l.left.node().value * r.left.node().value});
                    Mu u = l.right, v = r.right;
                    a = std::move(u), b = std::move(v), done = false;
                } else if (l.kind == Kind::Neg_) {
                    pending.push_back({Wrap::Negate, 0.0f});
                    Mu u = l.left;
                    a = std::move(u), done = false;
                } else if (r.kind == Kind::Neg_) {
                    pending.push_back({Wrap::Negate, 0.0f});
                    Mu w = r.left;
                    b = std::move(w), done = false;
                } else if (l.kind == Kind::Recip_ && r.kind == Kind::Recip_) {
                    pending.push_back({Wrap::Reciprocal, 0.0f});
                    Mu u = l.left, v = r.left;
                    a = std::move(u), b = std::move(v), done = false;
                } else {
                    result = Mul(a, b);
                }
                break;
            case Op::Recip:
                if (fold && isConstant(l)) {
                    result = C(1.0f / l.value);
                } else if (l.kind == Kind::Neg_) {
                    pending.push_back({Wrap::Negate, 0.0f});
                    Mu y = l.left;
                    a = std::move(y), done = false;
                } else if (l.kind == Kind::Recip_) {
                    result = l.left;
                } else {
                    result = Recip(a);
                }
                fold = true;
                break;
            }
        }
        for (;;) {
            if (pending.empty()) {
                return result;
            }
            const Pending step = pending.back();
            pending.pop_back();
            if (step.wrap == Wrap::Reciprocal) {
                op = Op::Recip;
                a = std::move(result);
                break;
            }
            switch (step.wrap) {
            case Wrap::AddConst:
                result = Add(C(step.constant), std::move(result));
                break;
            case Wrap::MulConst:
                result = Mul(C(step.constant), std::move(result));
                break;
            default:
                result = negate(result);
                break;
            }
        }
    }
}

// A one-operand function: folds a constant with f, builds its node otherwise.
Mu unaryFold(Kind kind, float (*f)(float), const Mu& e)
{
    return withC(
        f, [kind](const Mu& x) { return unary(kind, x); }, e);
}

float foldAbs(float k)
{
    return k >= 0.0f ? k : -k;
}
float foldSignum(float k)
{
    return k == 0.0f ? 0.0f : k > 0.0f ? 1.0f : -1.0f;
}
// clang-format off
float foldExp(float k)   { return std::exp(k); }
float foldLog(float k)   { return std::log(k); }
float foldSin(float k)   { return std::sin(k); }
float foldCos(float k)   { return std::cos(k); }
float foldASin(float k)  { return std::asin(k); }
float foldATan(float k)  { return std::atan(k); }
float foldACos(float k)  { return std::acos(k); }
float foldSinh(float k)  { return std::sinh(k); }
float foldCosh(float k)  { return std::cosh(k); }
// clang-format on

// The inverse hyperbolic functions fold through their logarithm formulas, one rounding per step.
float foldASinh(float k)
{
    const float square = k * k;
    const float root = std::sqrt(square + 1.0f);
    return std::log(k + root);
}
float foldATanh(float k)
{
    const float ratio = (1.0f + k) / (1.0f - k);
    return 0.5f * std::log(ratio);
}
float foldACosh(float k)
{
    const float root = std::sqrt((k - 1.0f) / (k + 1.0f));
    const float product = (k + 1.0f) * root;
    return std::log(k + product);
}

} // namespace

Mu negate_(const Mu& e)
{
    const Exp_<Mu>& n = e.node();
    return n.kind == Kind::Neg_ ? n.left : Neg(e);
}

Mu add(const Mu& a, const Mu& b)
{
    return run(Op::Add, a, b, true, true);
}
Mu mul(const Mu& a, const Mu& b)
{
    return run(Op::Mul, a, b, true, true);
}
Mu add_f(const Mu& a, const Mu& b)
{
    return run(Op::Add, a, b, false, true);
}
Mu mul_f(const Mu& a, const Mu& b)
{
    return run(Op::Mul, a, b, false, true);
}
Mu recip(const Mu& a)
{
    return run(Op::Recip, a, Mu(), true, true);
}
Mu recip_(const Mu& a)
{
    return run(Op::Recip, a, Mu(), true, false);
}

Mu negate(const Mu& a)
{
    return withC([](float k) { return -k; }, negate_, a);
}

// clang-format off
Mu abs(const Mu& a)    { return unaryFold(Kind::Abs_, foldAbs, a); }
Mu signum(const Mu& a) { return unaryFold(Kind::Signum_, foldSignum, a); }
Mu exp(const Mu& a)    { return unaryFold(Kind::Exp_, foldExp, a); }
Mu log(const Mu& a)    { return unaryFold(Kind::Log_, foldLog, a); }
Mu sin(const Mu& a)    { return unaryFold(Kind::Sin_, foldSin, a); }
Mu cos(const Mu& a)    { return unaryFold(Kind::Cos_, foldCos, a); }
Mu asin(const Mu& a)   { return unaryFold(Kind::ASin_, foldASin, a); }
Mu atan(const Mu& a)   { return unaryFold(Kind::ATan_, foldATan, a); }
Mu acos(const Mu& a)   { return unaryFold(Kind::ACos_, foldACos, a); }
Mu sinh(const Mu& a)   { return unaryFold(Kind::Sinh_, foldSinh, a); }
Mu cosh(const Mu& a)   { return unaryFold(Kind::Cosh_, foldCosh, a); }
Mu asinh(const Mu& a)  { return unaryFold(Kind::ASinh_, foldASinh, a); }
Mu atanh(const Mu& a)  { return unaryFold(Kind::ATanh_, foldATanh, a); }
Mu acosh(const Mu& a)  { return unaryFold(Kind::ACosh_, foldACosh, a); }
// clang-format on

Mu sqrt(const Mu& a)
{
    return exp(mul(C(0.5f), log(a)));
}
Mu pow(const Mu& a, const Mu& b)
{
    return exp(mul(log(a), b));
}
Mu logBase(const Mu& a, const Mu& base)
{
    return mul(log(a), recip(log(base)));
}
Mu tan(const Mu& a)
{
    return mul(sin(a), recip(cos(a)));
}
Mu tanh(const Mu& a)
{
    return mul(sinh(a), recip(cosh(a)));
}

Mu fromInteger(std::int64_t n)
{
    return C(static_cast<float>(n));
}

Mu fromRational(std::int64_t num, std::int64_t den)
{
    return C(rationalToFloat(num, den));
}

const Mu& pi()
{
    static const Mu constant = C(3.14159274f);
    return constant;
}

// Exact: the quotient is taken to 25 significant bits with integer division, the remainder
// decides the rounding. Every quotient of 64-bit integers lies far inside the normal range.
float rationalToFloat(std::int64_t num, std::int64_t den)
{
    if (den == 0) {
        return num > 0   ? std::numeric_limits<float>::infinity()
               : num < 0 ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::quiet_NaN();
    }
    if (num == 0) {
        return 0.0f;
    }
    using U = unsigned __int128;
    const auto magnitude = [](std::int64_t v) {
        return v < 0 ? static_cast<U>(-(v + 1)) + 1 : static_cast<U>(v);
    };
    const auto width = [](U v) {
        const auto high = static_cast<std::uint64_t>(v >> 64);
        return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
    };
    const bool negative = (num < 0) != (den < 0);
    const U a = magnitude(num), b = magnitude(den);
    // 2^e <= a / b < 2^(e + 1)
    int e = static_cast<int>(width(a)) - static_cast<int>(width(b));
    if (e >= 0 ? a < (b << e) : (a << -e) < b) {
        --e;
    }
    // q = floor(a / b * 2^k) has 25 bits: 24 significant ones and the rounding bit.
    const int k = 24 - e;
    const U scaledNum = k >= 0 ? a << k : a;
    const U scaledDen = k >= 0 ? b : b << -k;
    const U q = scaledNum / scaledDen;
    const bool sticky = scaledNum % scaledDen != 0;
    auto mantissa = static_cast<std::uint32_t>(q >> 1);
    if ((q & 1) != 0 && (sticky || (mantissa & 1) != 0)) {
        ++mantissa;
    }
    const float magnitudeValue = std::ldexp(static_cast<float>(mantissa), 1 - k);
    return negative ? -magnitudeValue : magnitudeValue;
}

void emptyStructure(std::string_view fold)
{
    Vexlin::fatal(std::string(fold) + ": empty structure");
}

// ---------------------------------------------------------------------------------------------
// Graph extraction: an iterative post-order walk; a node gets its id once all its children have
// one, so ids count up from the leaves and the root comes last. The nodes found so far are listed
// in id order, and the engine's open-addressing table (Core/Util/ProbeTable.hpp; at most half full)
// of 32-bit positions in that list finds a node's id from its address: 4 bytes a slot, no
// allocation per node.

namespace {

class IdTable {
public:
    // The id of a node, or -1.
    std::int64_t find(const Exp_<Mu>* node) const
    {
        const auto p = slots_.probe(hash(node), [&](std::uint32_t id) { return order_[id] == node; });
        return p.found ? static_cast<std::int64_t>(slots_[p.index]) : -1;
    }

    // Gives the node (not yet in the table) the next id.
    void insert(const Exp_<Mu>* node)
    {
        if (order_.size() >= Slots::empty) {
            Vexlin::fatal(std::string(Slots::tooMany));
        }
        const std::uint64_t h = hash(node);
        const auto at = slots_.probe(h, [](std::uint32_t) { return false; });
        slots_.insertAt(at, h, static_cast<std::uint32_t>(order_.size()),
                        [this](std::uint32_t id) { return hash(order_[id]); });
        order_.push_back(node);
    }

    // The nodes in id order.
    const std::vector<const Exp_<Mu>*>& order() const { return order_; }

private:
    struct Slots {
        using Slot = std::uint32_t;
        static constexpr Slot empty = 0xFFFFFFFFu;
        static bool isEmpty(Slot s) { return s == empty; }
        static constexpr unsigned firstBits = 10;
        static constexpr unsigned maxBits = 33; // ids stop short of it, at `empty`
        static constexpr std::size_t loadNumerator = 1, loadDenominator = 2;
        static constexpr std::string_view tooMany = "reify: more than 4294967294 distinct nodes";
    };

    // Fibonacci hashing: the address times 2^64 / golden ratio; the table reads the top bits.
    static std::uint64_t hash(const Exp_<Mu>* node)
    {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) * 0x9E3779B97F4A7C15ull;
    }

    Vexlin::Core::Util::ProbeTable<Slots> slots_;
    std::vector<const Exp_<Mu>*> order_;
};

} // namespace

Graph reify(const Mu& e)
{
    IdTable ids;
    struct Frame {
        const Exp_<Mu>* node;
        int next;
    };
    std::vector<Frame> stack{{&e.node(), 0}};
    while (!stack.empty()) {
        const Exp_<Mu>* n = stack.back().node;
        const int next = stack.back().next;
        if (next < arity(n->kind)) {
            ++stack.back().next;
            const Exp_<Mu>* child = &(next == 0 ? n->left : n->right).node();
            if (ids.find(child) < 0) {
                stack.push_back({child, 0});
            }
            continue;
        }
        stack.pop_back();
        ids.insert(n);
    }
    // The table at its final size.
    Graph graph;
    graph.nodes.reserve(ids.order().size());
    for (const Exp_<Mu>* n : ids.order()) {
        graph.nodes.emplace_back(
            static_cast<std::int64_t>(graph.nodes.size()),
            mapChildren(*n, [&ids](const Mu& child) { return ids.find(&child.node()); }));
    }
    graph.root = static_cast<std::int64_t>(graph.nodes.size()) - 1;
    return graph;
}

// ---------------------------------------------------------------------------------------------
// Text.

void showsPrec(std::string& out, int d, const Mu& e)
{
    // A work item prints a node at a precedence, or (node == nullptr) a fixed text.
    struct Item {
        const Exp_<Mu>* node;
        int prec;
        std::string_view text;
    };
    std::vector<Item> stack{{&e.node(), d, {}}};
    const auto text = [&stack](std::string_view t) { stack.push_back({nullptr, 0, t}); };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.node == nullptr) {
            out += item.text;
            continue;
        }
        const Exp_<Mu>& n = *item.node;
        bool wrap = false;
        switch (n.kind) {
        case Kind::C_:
            if (n.value == 1.0f) {
                out += '1';
            } else if (n.value == 0.0f) {
                out += '0';
            } else {
                Vexlin::Core::showFloat(out, 0, n.value);
            }
            break;
        case Kind::Var_:
            out += n.name;
            break;
        case Kind::Add_:
        case Kind::Mul_: {
            const int p = n.kind == Kind::Add_ ? 2 : 3;
            wrap = item.prec > p;
            if (wrap) {
                out += '(';
                text(")");
            }
            stack.push_back({&n.right.node(), p, {}});
            text(n.kind == Kind::Add_ ? " + " : " * ");
            stack.push_back({&n.left.node(), p, {}});
            break;
        }
        default: {
            int p = 10;
            std::string_view prefix = functionNames[static_cast<std::size_t>(n.kind)];
            if (n.kind == Kind::Neg_) {
                p = 2, prefix = " -", wrap = item.prec >= 2;
            } else if (n.kind == Kind::Recip_) {
                p = 3, prefix = " 1/", wrap = item.prec >= 3;
            } else {
                wrap = item.prec > 9;
            }
            if (wrap) {
                out += '(';
                text(")");
            }
            out += prefix;
            stack.push_back({&n.left.node(), p, {}});
            break;
        }
        }
    }
}

std::string show(const Mu& e)
{
    std::string out;
    showsPrec(out, 0, e);
    return out;
}

void showList(std::string& out, const std::vector<Mu>& es)
{
    out += '[';
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        showsPrec(out, 0, es[i]);
    }
    out += ']';
}

namespace detail {

void showNodeHead(std::string& out, Kind kind, float value, const std::string& name)
{
    out += kindName(kind);
    if (kind == Kind::C_) {
        out += ' ';
        Vexlin::Core::showFloat(out, 11, value);
    } else if (kind == Kind::Var_) {
        out += ' ';
        Vexlin::Core::showText(out, name);
    }
}

void showId(std::string& out, std::int64_t id)
{
    Vexlin::Core::showSigned(out, 11, id);
}

} // namespace detail

} // namespace Mu
