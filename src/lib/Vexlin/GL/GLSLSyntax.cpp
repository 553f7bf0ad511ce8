/*
 * Builds GLSL expression and statement trees and turns them into text. Factory functions wrap
 * shared, immutable-looking nodes in Expr handles, so subtrees can be shared between parents.
 * printExpr writes GLSL source with parentheses placed by binding strength, while showExpr writes
 * a constructor-style dump of the same tree. Both walk an explicit stack instead of recursing, as
 * does the node destructor, so a very deep expression does not exhaust the call stack. Statements
 * are first laid out as lines with absolute columns and then joined into one string, with their
 * expressions printed through printExpr.
 */
#include "Vexlin/GL/GLSLSyntax.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace Vexlin::GL::GLSLSyntax {

namespace {

// Expands the type list into its keyword strings in list order. keyword() indexes this table with
// the enumerator's value, so the enumerators must run in the same order from zero.
#define VEXLIN_GLSL_TYPE_KEYWORD(name, keyword) keyword,
constexpr std::array<std::string_view, basicTypeCount> keywords{VEXLIN_GLSL_BASIC_TYPES(VEXLIN_GLSL_TYPE_KEYWORD)};
#undef VEXLIN_GLSL_TYPE_KEYWORD

// Returns a mutable node so that a factory can still fill in text, integer, number or flag before
// handing it to an Expr. Payload fields a kind does not use keep their defaults.
std::shared_ptr<ExprNode> node(ExprKind kind, Op op = Op::None, std::vector<Expr> operands = {})
{
    auto n = std::make_shared<ExprNode>();
    n->kind = kind;
    n->op = op;
    n->operands = std::move(operands);
    return n;
}

Expr make(ExprKind kind, Op op, std::vector<Expr> operands)
{
    return Expr(node(kind, op, std::move(operands)));
}

// Binding strength in GLSL's grammar, strongest highest.
constexpr int primaryLevel = 17;
constexpr int postfixLevel = 16;
constexpr int unaryLevel = 15;
// One below the level of ||, the weakest binary operator, so conditionalLevel + 1 admits any
// binary expression without parentheses.
constexpr int conditionalLevel = 3;
constexpr int assignmentLevel = 2;
// Lower than the level of every node kind, so a child printed with it gets no parentheses from the
// level comparison.
constexpr int anyLevel = 1;

// Returns the strength that decides parentheses around and inside a binary expression; a larger
// number binds tighter. Level 5 is skipped because GLSL places ^^ between && and ||. The default
// arm yields no value and so depends on fatal not returning.
int binaryLevel(Op op)
{
    switch (op) {
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
        return 14;
    case Op::Add:
    case Op::Sub:
        return 13;
    case Op::ShiftLeft:
    case Op::ShiftRight:
        return 12;
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual:
        return 11;
    case Op::Equal:
    case Op::NotEqual:
        return 10;
    case Op::BitAnd:
        return 9;
    case Op::BitXor:
        return 8;
    case Op::BitOr:
        return 7;
    case Op::And:
        return 6;
    case Op::Or:
        return 4;
    default:
        fatal("GLSL printer: not a binary operator");
    }
}

// The spaces are part of the token, so the printer adds none around it. The operators accepted
// here must stay the same as those in binaryLevel, which binary() uses as its check.
std::string_view binaryToken(Op op)
{
    switch (op) {
    case Op::Mul:
        return " * ";
    case Op::Div:
        return " / ";
    case Op::Mod:
        return " % ";
    case Op::Add:
        return " + ";
    case Op::Sub:
        return " - ";
    case Op::ShiftLeft:
        return " << ";
    case Op::ShiftRight:
        return " >> ";
    case Op::Less:
        return " < ";
    case Op::Greater:
        return " > ";
    case Op::LessEqual:
        return " <= ";
    case Op::GreaterEqual:
        return " >= ";
    case Op::Equal:
        return " == ";
    case Op::NotEqual:
        return " != ";
    case Op::BitAnd:
        return " & ";
    case Op::BitXor:
        return " ^ ";
    case Op::BitOr:
        return " | ";
    case Op::And:
        return " && ";
    case Op::Or:
        return " || ";
    default:
        fatal("GLSL printer: not a binary operator");
    }
}

std::string_view unaryToken(Op op)
{
    switch (op) {
    case Op::Negate:
        return "-";
    case Op::Not:
        return "!";
    case Op::Complement:
        return "~";
    default:
        fatal("GLSL printer: not a unary operator");
    }
}

// GLSL has no negative literals: -2147483648 is a minus applied to 2147483648, which does not fit
// a signed int. This one value therefore needs a different spelling from other negatives.
bool isMostNegativeInt(std::int64_t v)
{
    return v == std::numeric_limits<std::int32_t>::min();
}

// Gives the strength of a node's printed form, which for constants depends on the value.
// intConstant(-5) prints as a minus and a literal, so it ranks as unary, and taking a field or
// index of it adds parentheses. The most negative int and the non-finite floats carry their own
// parentheses and rank as primary. This must stay in step with printLeaf and floatLiteral.
int level(const ExprNode& e)
{
    switch (e.kind) {
    case ExprKind::IntConstant:
        return e.integer < 0 && !isMostNegativeInt(e.integer) ? unaryLevel : primaryLevel;
    case ExprKind::FloatConstant:
        // signbit also catches -0.0, which a comparison with zero would miss.
        return std::isfinite(e.number) && std::signbit(e.number) ? unaryLevel : primaryLevel;
    case ExprKind::Variable:
    case ExprKind::UIntConstant:
    case ExprKind::BoolConstant:
    case ExprKind::FunctionCall:
        return primaryLevel;
    case ExprKind::FieldSelection:
    case ExprKind::Bracket:
    case ExprKind::PostDecrement:
        return postfixLevel;
    case ExprKind::Unary:
        return unaryLevel;
    case ExprKind::Binary:
        return binaryLevel(e.op);
    case ExprKind::Selection:
        return conditionalLevel;
    case ExprKind::Assign:
        return assignmentLevel;
    }
    return primaryLevel;
}

// Whether the printed form starts with a minus sign.
bool startsWithMinus(const ExprNode& e)
{
    // Outside Unary, the only nodes at unary level are negative constants. Other operands that
    // might begin with a minus need no test here: weaker ones get parentheses under a unary
    // operator, and postfix ones parenthesise a negative base themselves.
    return (e.kind == ExprKind::Unary && e.op == Op::Negate) || (e.kind != ExprKind::Unary && level(e) == unaryLevel);
}

// A unit of pending output: either a fixed text or an expression printed where its surroundings
// require at least the given binding strength.
struct Work {
    // Borrowed from the tree being printed; null marks an entry that is plain text.
    const ExprNode* node = nullptr;
    int minLevel = 0;
    // A view into a string literal or a node's own text, so the tree has to stay alive until
    // printing ends.
    std::string_view text;
    // Demands parentheses even where the level comparison would not ask for them.
    bool forceParens = false;
};

// Writes a node without operands. Surrounding parentheses are the caller's job, and kinds with
// operands write nothing here.
void printLeaf(std::string& out, const ExprNode& e)
{
    switch (e.kind) {
    case ExprKind::Variable:
        out += e.text;
        break;
    case ExprKind::IntConstant:
        if (isMostNegativeInt(e.integer)) {
            out += "(-2147483647 - 1)";
        } else {
            out += std::to_string(e.integer);
        }
        break;
    case ExprKind::UIntConstant:
        out += std::to_string(e.integer);
        // The suffix makes the literal a uint; without it GLSL would read an int, and GLSL does
        // not convert int to uint in every version or context.
        out += 'u';
        break;
    case ExprKind::FloatConstant:
        out += floatLiteral(e.number);
        break;
    case ExprKind::BoolConstant:
        out += e.flag ? "true" : "false";
        break;
    default:
        break;
    }
}

} // namespace

std::string_view keyword(BasicType type)
{
    // A negative enumerator value would become a huge index here, so the single upper bound check
    // covers both ends.
    const auto i = static_cast<std::size_t>(type);
    if (i >= keywords.size()) {
        fatal("GLSL type: no type with index " + std::to_string(i));
    }
    return keywords[i];
}

// Releases the tree with a worklist. Default destruction would nest one destructor call per level,
// which a long chain such as a sum of many thousand terms could turn into a stack overflow.
ExprNode::~ExprNode()
{
    std::vector<std::shared_ptr<const ExprNode>> pending;
    for (Expr& operand : operands) {
        pending.push_back(operand.pointer());
    }
    // Drops this node's own references, leaving those in pending. Without this step each operand
    // would count at least two owners and the loop would not take any of them apart.
    operands.clear();
    while (!pending.empty()) {
        std::shared_ptr<const ExprNode> node = std::move(pending.back());
        pending.pop_back();
        // A node shared with another live tree has a higher count and is merely let go. If one
        // node is queued twice, as for x + x, the first pop sees a count of two and skips it, and
        // the second sees one and dismantles it.
        if (node.use_count() == 1) {
            // The last owner: take its operands over before it goes, so that releasing it
            // releases no chain of its own.
            auto& owned = const_cast<ExprNode&>(*node).operands;
            for (Expr& operand : owned) {
                pending.push_back(operand.pointer());
            }
            // Leaves the node empty, so its own destructor has nothing to walk, and removes the
            // duplicate references so that the counts read for its operands are right.
            owned.clear();
        }
    }
}

Expr variable(std::string name)
{
    auto n = node(ExprKind::Variable);
    n->text = std::move(name);
    return Expr(std::move(n));
}

Expr intConstant(std::int64_t value)
{
    auto n = node(ExprKind::IntConstant);
    n->integer = value;
    return Expr(std::move(n));
}

Expr uintConstant(std::uint32_t value)
{
    auto n = node(ExprKind::UIntConstant);
    // Widened into the signed 64-bit field shared with IntConstant, so 4294967295 stays positive
    // and prints as 4294967295u.
    n->integer = value;
    return Expr(std::move(n));
}

Expr floatConstant(float value)
{
    auto n = node(ExprKind::FloatConstant);
    n->number = value;
    return Expr(std::move(n));
}

Expr boolConstant(bool value)
{
    auto n = node(ExprKind::BoolConstant);
    n->flag = value;
    return Expr(std::move(n));
}

Expr functionCall(std::string name, std::vector<Expr> arguments)
{
    auto n = node(ExprKind::FunctionCall, Op::None, std::move(arguments));
    n->text = std::move(name);
    return Expr(std::move(n));
}

Expr fieldSelection(Expr operand, std::string field)
{
    auto n = node(ExprKind::FieldSelection, Op::None, {std::move(operand)});
    n->text = std::move(field);
    return Expr(std::move(n));
}

Expr bracket(Expr operand, Expr index)
{
    return make(ExprKind::Bracket, Op::None, {std::move(operand), std::move(index)});
}

Expr unary(Op op, Expr operand)
{
    // The token is discarded; the call is a check that stops on a non-unary operator when the node
    // is built, not later when it is printed.
    unaryToken(op);
    return make(ExprKind::Unary, op, {std::move(operand)});
}

Expr postDecrement(Expr operand)
{
    return make(ExprKind::PostDecrement, Op::None, {std::move(operand)});
}

Expr binary(Op op, Expr a, Expr b)
{
    // Called for its check alone, as in unary(). constructorName relies on it too, because its
    // default arm does not test the operator.
    binaryLevel(op);
    return make(ExprKind::Binary, op, {std::move(a), std::move(b)});
}

Expr selection(Expr condition, Expr whenTrue, Expr whenFalse)
{
    return make(ExprKind::Selection, Op::None, {std::move(condition), std::move(whenTrue), std::move(whenFalse)});
}

Expr assign(Expr target, Expr value)
{
    return make(ExprKind::Assign, Op::None, {std::move(target), std::move(value)});
}

// Returns text that reads back as the same float. The special values have no literal in GLSL, so
// they become divisions, with parentheses that let level() treat them as primary.
std::string floatLiteral(float value)
{
    if (std::isnan(value)) {
        return "(0.0/0.0)";
    }
    if (std::isinf(value)) {
        return value > 0 ? "(1.0/0.0)" : "(-1.0/0.0)";
    }
    std::string text;
    Core::showFloat(text, 0, value);
    // The shortest form lies strictly inside the value's rounding interval; read it back both
    // directly and through double precision (as some front ends do) before trusting it.
    const float direct = std::strtof(text.c_str(), nullptr);
    // Rounding to double and then to float can land on a neighbour of the directly rounded value,
    // so both routes have to give back the original.
    const auto twice = static_cast<float>(std::strtod(text.c_str(), nullptr));
    // Bytes are compared because == would accept 0.0 for -0.0 and lose the sign.
    if (std::memcmp(&direct, &value, sizeof value) == 0 && std::memcmp(&twice, &value, sizeof value) == 0) {
        return text;
    }
    char buffer[32];
    // One digit before the point and eight after give nine significant digits, enough to identify
    // any float. The longest result, such as -1.17549435e-38, has 15 characters and fits the
    // buffer easily.
    std::snprintf(buffer, sizeof buffer, "%.8e", static_cast<double>(value));
    return buffer;
}

// Appends to out. Each step pops one entry and either writes its text or replaces the node with
// its pieces. For a - (b - c), the right operand requires level 14 but the inner subtraction has
// 13, so it gets parentheses; (a - b) - c requires 13 on the left and prints as a - b - c.
void printExpr(std::string& out, const Expr& root)
{
    std::vector<Work> stack;
    stack.push_back({&*root, anyLevel, {}, false});
    std::vector<Work> items; // one node's expansion, in output order
    while (!stack.empty()) {
        // Copied, not referenced, because the pushes at the end of the step can reallocate the
        // stack.
        Work w = stack.back();
        stack.pop_back();
        if (!w.node) {
            out += w.text;
            continue;
        }
        const ExprNode& e = *w.node;
        const bool parens = w.forceParens || level(e) < w.minLevel;
        items.clear();
        if (parens) {
            items.push_back({nullptr, 0, "(", false});
        }
        auto child = [&](std::size_t i, int minLevel) {
            if (i >= e.operands.size()) {
                fatal("GLSL printer: expression without its operands");
            }
            items.push_back({&*e.operands[i], minLevel, {}, false});
        };
        auto text = [&](std::string_view t) { items.push_back({nullptr, 0, t, false}); };
        switch (e.kind) {
        case ExprKind::Variable:
        case ExprKind::IntConstant:
        case ExprKind::UIntConstant:
        case ExprKind::FloatConstant:
        case ExprKind::BoolConstant:
            // Leaves write straight to out and skip the push at the end of the loop, so the
            // opening parenthesis already placed in items is dropped and has to be written here.
            if (parens) {
                out += '(';
            }
            printLeaf(out, e);
            if (parens) {
                out += ')';
            }
            continue;
        case ExprKind::FunctionCall:
            text(e.text);
            text("(");
            for (std::size_t i = 0; i < e.operands.size(); ++i) {
                if (i > 0) {
                    text(", ");
                }
                // GLSL arguments are assignment expressions, so even a = b can stand between the
                // commas unparenthesised.
                child(i, assignmentLevel);
            }
            text(")");
            break;
        case ExprKind::FieldSelection:
            // A postfix operand needs no parentheses, so chains such as a.b[i].c print flat, while
            // (a + b).x keeps them.
            child(0, postfixLevel);
            text(".");
            text(e.text);
            break;
        case ExprKind::Bracket:
            child(0, postfixLevel);
            text("[");
            // The brackets delimit the index, so any expression fits inside as it is.
            child(1, anyLevel);
            text("]");
            break;
        case ExprKind::PostDecrement:
            child(0, postfixLevel);
            text("--");
            break;
        case ExprKind::Unary:
            text(unaryToken(e.op));
            child(0, unaryLevel);
            // Negating -a or the constant -5 has to give -(-a) or -(-5), since two adjacent minus
            // signs would be read as the decrement operator. items.back() is the operand just
            // added, so this must follow the child call.
            if (e.op == Op::Negate && !e.operands.empty() && startsWithMinus(*e.operands[0])) {
                items.back().forceParens = true;
            }
            break;
        case ExprKind::Binary: {
            const int l = binaryLevel(e.op);
            child(0, l);
            text(binaryToken(e.op));
            // One level higher on the right keeps the grouping of left-associative operators. It
            // applies to + and * as well, so a + (b + c) keeps its parentheses and its evaluation
            // order.
            child(1, l + 1);
            break;
        }
        case ExprKind::Selection:
            // A selection used as the condition needs parentheses, whereas one in the false branch
            // does not: a ? b : c ? d : e already groups to the right.
            child(0, conditionalLevel + 1);
            text(" ? ");
            child(1, anyLevel);
            text(" : ");
            child(2, assignmentLevel);
            break;
        case ExprKind::Assign:
            child(0, unaryLevel);
            text(" = ");
            // Assignment groups to the right, so a = b = c needs no parentheses when the value is
            // itself an assignment.
            child(1, assignmentLevel);
            break;
        }
        if (parens) {
            items.push_back({nullptr, 0, ")", false});
        }
        // The stack pops its last entry first, so pushing in reverse makes the pieces come out in
        // reading order.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            stack.push_back(*it);
        }
    }
}

std::string printExpr(const Expr& e)
{
    std::string out;
    printExpr(out, e);
    return out;
}

namespace {

// Gives the names used in the dump, which differ from the enumerators in places. Note that Equal
// stands for an assignment, while the == comparison is Equ.
std::string_view constructorName(const ExprNode& e)
{
    switch (e.kind) {
    case ExprKind::Variable:
        return "Variable";
    case ExprKind::IntConstant:
        return "IntConstant";
    case ExprKind::UIntConstant:
        return "UIntConstant";
    case ExprKind::FloatConstant:
        return "FloatConstant";
    case ExprKind::BoolConstant:
        return "BoolConstant";
    case ExprKind::FunctionCall:
        return "FunctionCall";
    case ExprKind::FieldSelection:
        return "FieldSelection";
    case ExprKind::Bracket:
        return "Bracket";
    case ExprKind::PostDecrement:
        return "PostDec";
    case ExprKind::Selection:
        return "Selection";
    case ExprKind::Assign:
        return "Equal";
    case ExprKind::Unary:
        switch (e.op) {
        case Op::Negate:
            return "UnaryNegate";
        case Op::Not:
            return "UnaryNot";
        default:
            return "UnaryOneComplement";
        }
    case ExprKind::Binary:
        switch (e.op) {
        case Op::Mul:
            return "Mul";
        case Op::Div:
            return "Div";
        case Op::Mod:
            return "Mod";
        case Op::Add:
            return "Add";
        case Op::Sub:
            return "Sub";
        case Op::ShiftLeft:
            return "LeftShift";
        case Op::ShiftRight:
            return "RightShift";
        case Op::Less:
            return "Lt";
        case Op::Greater:
            return "Gt";
        case Op::LessEqual:
            return "Lte";
        case Op::GreaterEqual:
            return "Gte";
        case Op::Equal:
            return "Equ";
        case Op::NotEqual:
            return "Neq";
        case Op::BitAnd:
            return "BitAnd";
        case Op::BitXor:
            return "BitXor";
        case Op::BitOr:
            return "BitOr";
        case Op::And:
            return "And";
        default:
            return "Or";
        }
    }
    return "Expr";
}

// `wrapped`: the node stands in argument position and takes parentheses around its form.
struct ShowWork {
    // Null marks a text entry, as in Work.
    const ExprNode* node = nullptr;
    bool wrapped = false;
    // Owned, unlike the view in Work, because many pieces are built in temporary strings that are
    // gone before the entry is written.
    std::string text;
};

} // namespace

// Writes the constructor name followed by its arguments, each nested node in parentheses and the
// root without. An And of true and false gives And (BoolConstant True) (BoolConstant False).
void showExpr(std::string& out, const Expr& root)
{
    std::vector<ShowWork> stack;
    stack.push_back({&*root, false, {}});
    std::vector<ShowWork> items;
    while (!stack.empty()) {
        ShowWork w = std::move(stack.back());
        stack.pop_back();
        if (!w.node) {
            out += w.text;
            continue;
        }
        const ExprNode& e = *w.node;
        items.clear();
        auto text = [&](std::string t) { items.push_back({nullptr, false, std::move(t)}); };
        if (w.wrapped) {
            text("(");
        }
        text(std::string(constructorName(e)));
        switch (e.kind) {
        case ExprKind::Variable: {
            std::string t = " ";
            Core::showText(t, e.text);
            text(std::move(t));
            break;
        }
        case ExprKind::IntConstant: {
            std::string t = " ";
            Core::showSigned(t, 11, e.integer);
            text(std::move(t));
            break;
        }
        case ExprKind::UIntConstant: {
            std::string t = " ";
            Core::showUnsigned(t, static_cast<std::uint64_t>(e.integer));
            text(std::move(t));
            break;
        }
        case ExprKind::FloatConstant: {
            std::string t = " ";
            Core::showFloat(t, 11, e.number);
            text(std::move(t));
            break;
        }
        case ExprKind::BoolConstant:
            text(e.flag ? " True" : " False");
            break;
        case ExprKind::FunctionCall: {
            std::string t = " ";
            Core::showText(t, e.text);
            t += " [";
            text(std::move(t));
            for (std::size_t i = 0; i < e.operands.size(); ++i) {
                if (i > 0) {
                    text(",");
                }
                // List elements are separated by commas, so they are not in argument position and
                // take no parentheses.
                items.push_back({&*e.operands[i], false, {}});
            }
            text("]");
            break;
        }
        case ExprKind::FieldSelection: {
            text(" ");
            // at() throws std::out_of_range if the operand is absent. The operand comes before the
            // field name, the same order as in fieldSelection().
            items.push_back({&*e.operands.at(0), true, {}});
            std::string t = " ";
            Core::showText(t, e.text);
            text(std::move(t));
            break;
        }
        // The remaining kinds hold nothing but operands, and an operator is already expressed by
        // the constructor name, so the operands follow in stored order.
        default:
            for (const Expr& operand : e.operands) {
                text(" ");
                items.push_back({&*operand, true, {}});
            }
            break;
        }
        if (w.wrapped) {
            text(")");
        }
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            stack.push_back(std::move(*it));
        }
    }
}

std::string showExpr(const Expr& e)
{
    std::string out;
    showExpr(out, e);
    return out;
}

// Uses the same list form as function call arguments, with no space after a comma; an empty vector
// gives [].
std::string showExprs(const std::vector<Expr>& es)
{
    std::string out = "[";
    for (std::size_t i = 0; i < es.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        showExpr(out, es[i]);
    }
    out += ']';
    return out;
}

// ---------------------------------------------------------------------------------------------
// Declarations and statements.

std::string printDeclaration(const Declaration& d)
{
    std::string out;
    // Qualifiers appear in stored order, so the caller decides the order GLSL sees.
    for (const std::string& q : d.qualifiers) {
        out += q;
        out += ' ';
    }
    out += keyword(d.type);
    out += ' ';
    out += d.name;
    if (d.unsizedArray) {
        out += "[]";
    }
    if (d.initialiser) {
        out += " = ";
        printExpr(out, *d.initialiser);
    }
    out += ';';
    return out;
}

Stmt declarationStmt(Declaration d)
{
    Stmt s;
    s.kind = StmtKind::Declaration;
    s.declaration = std::move(d);
    return s;
}

// Leaves the qualifiers and the unsized array mark at their defaults, so the result has the form
// type name = value;.
Stmt declareVariable(BasicType type, std::string name, Expr value)
{
    Declaration d;
    d.type = type;
    d.name = std::move(name);
    d.initialiser = std::move(value);
    return declarationStmt(std::move(d));
}

Stmt expressionStmt(Expr e)
{
    Stmt s;
    s.kind = StmtKind::Expression;
    s.exprs.push_back(std::move(e));
    return s;
}

Stmt assignStmt(Expr target, Expr value)
{
    return expressionStmt(assign(std::move(target), std::move(value)));
}

Stmt compound(std::vector<Stmt> statements)
{
    Stmt s;
    s.kind = StmtKind::Compound;
    s.children = std::move(statements);
    return s;
}

// The condition is exprs[0] and the branch children[0]. layout() recognises an else by a second
// child, so none may be added for a plain if.
Stmt ifStmt(Expr condition, Stmt whenTrue)
{
    Stmt s;
    s.kind = StmtKind::If;
    s.exprs.push_back(std::move(condition));
    s.children.push_back(std::move(whenTrue));
    return s;
}

Stmt ifElseStmt(Expr condition, Stmt whenTrue, Stmt whenFalse)
{
    Stmt s = ifStmt(std::move(condition), std::move(whenTrue));
    s.children.push_back(std::move(whenFalse));
    return s;
}

Stmt whileStmt(Expr condition, Stmt body)
{
    Stmt s;
    s.kind = StmtKind::While;
    s.exprs.push_back(std::move(condition));
    s.children.push_back(std::move(body));
    return s;
}

// The condition and step take slots 0 and 1 and the initialiser comes last, although it prints
// first. That keeps the required parts at fixed positions, and layout() detects the optional one
// by a third entry.
Stmt forStmt(std::optional<Expr> initialiser, Expr condition, Expr step, Stmt body)
{
    Stmt s;
    s.kind = StmtKind::For;
    s.exprs.push_back(std::move(condition));
    s.exprs.push_back(std::move(step));
    if (initialiser) {
        s.exprs.push_back(std::move(*initialiser));
    }
    s.children.push_back(std::move(body));
    return s;
}

Stmt breakStmt()
{
    Stmt s;
    s.kind = StmtKind::Break;
    return s;
}

Stmt discardStmt()
{
    Stmt s;
    s.kind = StmtKind::Discard;
    return s;
}

namespace {

struct Line {
    // Counted from the left edge of the whole output, not relative to the enclosing block; text
    // holds no leading indentation.
    std::size_t column;
    std::string text;
};
using Lines = std::vector<Line>;

// Puts `lower` below `upper`, joining the first lower line onto the last upper line when it
// would begin further right than that line ends.
void stack(Lines& upper, Lines lower)
{
    if (lower.empty()) {
        return;
    }
    std::size_t first = 0;
    if (!upper.empty()) {
        Line& last = upper.back();
        const std::size_t end = last.column + last.text.size();
        // Strictly greater means that a joined line has at least one space of padding. An opening
        // brace at column 0 ends at 1, so a statement at column 2 joins it after one space, while
        // a closing brace at column 0 starts a new line.
        if (lower.front().column > end) {
            last.text.append(lower.front().column - end, ' ');
            last.text += lower.front().text;
            first = 1;
        }
    }
    // The other lines keep their absolute columns, so they still align with a first line that was
    // joined.
    for (std::size_t i = first; i < lower.size(); ++i) {
        upper.push_back(std::move(lower[i]));
    }
}

// Fetches a nested statement, stopping with a message if a hand-built Stmt lacks it.
const Stmt& child(const Stmt& s, std::size_t i)
{
    if (i >= s.children.size()) {
        fatal("GLSL printer: statement without its parts");
    }
    return s.children[i];
}

// The counterpart of child() for expressions; what each slot means depends on the statement kind,
// as set by the factories.
const Expr& part(const Stmt& s, std::size_t i)
{
    if (i >= s.exprs.size()) {
        fatal("GLSL printer: statement without its expressions");
    }
    return s.exprs[i];
}

// Declared early because layoutBlock and layout call each other. Recursion here goes as deep as
// the statements nest, not as deep as their expressions.
Lines layout(const Stmt& s, std::size_t column);

// `{`, the statements indented by two more columns, `}`.
Lines layoutBlock(const std::vector<Stmt>& statements, std::size_t column)
{
    Lines out{{column, "{"}};
    for (const Stmt& inner : statements) {
        // With statements a; and b; at column 0, the result is the lines "{ a;", "  b;" and "}".
        // With no statements the two braces stand on separate lines.
        stack(out, layout(inner, column + 2));
    }
    stack(out, {{column, "}"}});
    return out;
}

Lines layout(const Stmt& s, std::size_t column)
{
    switch (s.kind) {
    case StmtKind::Declaration:
        if (!s.declaration) {
            fatal("GLSL printer: declaration statement without a declaration");
        }
        return {{column, printDeclaration(*s.declaration)}};
    case StmtKind::Expression:
        return {{column, printExpr(part(s, 0)) + ";"}};
    case StmtKind::Compound:
        return layoutBlock(s.children, column);
    case StmtKind::If: {
        Lines out{{column, "if (" + printExpr(part(s, 0)) + ")"}};
        stack(out, layout(child(s, 0), column + 2));
        if (s.children.size() > 1) {
            stack(out, {{column, "else"}});
            // The else branch stays at the column of the if, unlike the first branch, so a chain
            // of else and if does not drift to the right.
            stack(out, layout(child(s, 1), column));
        }
        return out;
    }
    case StmtKind::While: {
        Lines out{{column, "while (" + printExpr(part(s, 0)) + ")"}};
        stack(out, layout(child(s, 0), column));
        return out;
    }
    case StmtKind::For: {
        Lines out{{column, "for"}};
        std::string header = "(";
        // A third expression is the initialiser. With one the header reads (i = 0 ; i < 4 ; i = i
        // + 1), without one (; i < 4 ; i = i + 1).
        if (s.exprs.size() > 2) {
            header += printExpr(s.exprs[2]) + " ;";
        } else {
            header += ";";
        }
        header += ' ' + printExpr(part(s, 0)) + " ; " + printExpr(part(s, 1)) + ")";
        // The header starts at the same column as the for keyword, so it goes on its own line
        // below it.
        stack(out, {{column, std::move(header)}});
        stack(out, layout(child(s, 0), column));
        return out;
    }
    case StmtKind::Break:
        return {{column, "break;"}};
    case StmtKind::Discard:
        return {{column, "discard;"}};
    }
    return {};
}

// Turns columns into leading spaces. Newlines go between lines only, so the result has no trailing
// newline and no lines give an empty string.
std::string joinLines(const Lines& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out.append(lines[i].column, ' ');
        out += lines[i].text;
    }
    return out;
}

} // namespace

std::string renderStatement(const Stmt& s)
{
    return joinLines(layout(s, 0));
}

// Adds the braces itself, so it takes the bare statements of a function body and not a compound
// statement, which would be braced twice.
std::string renderBody(const std::vector<Stmt>& statements)
{
    return joinLines(layoutBlock(statements, 0));
}

// Puts one declaration on each line without a final newline, so a caller that appends more text
// has to add its own separator.
std::string renderDeclarations(const std::vector<Declaration>& declarations)
{
    std::string out;
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += printDeclaration(declarations[i]);
    }
    return out;
}

} // namespace Vexlin::GL::GLSLSyntax
