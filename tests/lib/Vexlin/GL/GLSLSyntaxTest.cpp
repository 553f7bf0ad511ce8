// The GLSL syntax tree: expression printing, literals, the diagnostic form and statement layout.

#include "Vexlin/GL/GLSLSyntax.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Vexlin::GL::GLSLSyntax;

namespace {

// Keeps the expression tables short enough to read beside their expected text.
Expr v(const char* name)
{
    return variable(name);
}

// Pins both directions: a needed parenthesis must appear and a needless one must not, since the
// text is compared exactly.
TEST(GLSLExpressions, ParenthesesOnlyWhereGLSLPrecedenceRequiresThem)
{
    const Expr a = v("a"), b = v("b"), c = v("c");
    struct Case {
        Expr e;
        const char* text;
    };
    // Binary operators group to the left, so an equal-precedence operand needs parentheses on the
    // right but not on the left: "a - b - c" against "a - (b - c)". A negative literal counts as a
    // negation, giving "-(-1.0)" and "(-2.0).x", yet stays bare as a right operand in "a * -2.0".
    // Function arguments need none, because commas already separate them.
    const std::vector<Case> cases{
        {binary(Op::Sub, binary(Op::Sub, a, b), c), "a - b - c"},
        {binary(Op::Sub, a, binary(Op::Sub, b, c)), "a - (b - c)"},
        {binary(Op::Mul, binary(Op::Add, a, b), c), "(a + b) * c"},
        {binary(Op::Add, binary(Op::Mul, a, b), c), "a * b + c"},
        {binary(Op::Add, a, binary(Op::Mul, b, c)), "a + b * c"},
        {binary(Op::Div, a, binary(Op::Div, b, c)), "a / (b / c)"},
        {binary(Op::Or, binary(Op::And, a, b), c), "a && b || c"},
        {binary(Op::And, a, binary(Op::Or, b, c)), "a && (b || c)"},
        {binary(Op::BitOr, binary(Op::BitXor, a, b), binary(Op::BitAnd, b, c)), "a ^ b | b & c"},
        {binary(Op::ShiftLeft, binary(Op::Add, a, b), c), "a + b << c"},
        {binary(Op::Equal, binary(Op::Less, a, b), c), "a < b == c"},
        {binary(Op::Less, a, binary(Op::Equal, b, c)), "a < (b == c)"},
        {unary(Op::Negate, binary(Op::Add, a, b)), "-(a + b)"},
        {unary(Op::Negate, fieldSelection(a, "x")), "-a.x"},
        {fieldSelection(unary(Op::Negate, a), "x"), "(-a).x"},
        {unary(Op::Negate, unary(Op::Negate, a)), "-(-a)"},
        {unary(Op::Negate, floatConstant(-1.0f)), "-(-1.0)"},
        {unary(Op::Negate, intConstant(-3)), "-(-3)"},
        {unary(Op::Not, unary(Op::Not, a)), "!!a"},
        {unary(Op::Not, binary(Op::Less, a, b)), "!(a < b)"},
        {unary(Op::Complement, a), "~a"},
        {binary(Op::Sub, a, unary(Op::Negate, b)), "a - -b"},
        {binary(Op::Mul, a, floatConstant(-2.0f)), "a * -2.0"},
        {fieldSelection(floatConstant(-2.0f), "x"), "(-2.0).x"},
        {fieldSelection(binary(Op::Add, a, b), "rgb"), "(a + b).rgb"},
        {bracket(fieldSelection(a, "m"), binary(Op::Add, b, intConstant(1))), "a.m[b + 1]"},
        {selection(a, b, c), "a ? b : c"},
        {selection(selection(a, b, c), b, c), "(a ? b : c) ? b : c"},
        {selection(a, selection(b, a, c), selection(c, a, b)), "a ? b ? a : c : c ? a : b"},
        {selection(binary(Op::Or, a, b), c, a), "a || b ? c : a"},
        {binary(Op::Add, selection(a, b, c), a), "(a ? b : c) + a"},
        {functionCall("mix", {selection(a, b, c), binary(Op::Mul, a, b), intConstant(-1)}),
         "mix(a ? b : c, a * b, -1)"},
        {functionCall("EmitVertex", {}), "EmitVertex()"},
        {postDecrement(v("primCnt")), "primCnt--"},
        {assign(a, selection(b, c, a)), "a = b ? c : a"},
        {assign(bracket(a, intConstant(0)), b), "a[0] = b"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(printExpr(k.e), k.text);
    }
}

TEST(GLSLExpressions, LiteralsSpellTheirValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Expr e;
        const char* text;
    };
    // Floats from 0.1 up to but not including 1.0e7 are written plainly and others with an
    // exponent: 0.05 gives "5.0e-2", 1234567 stays "1234567.0". Infinities and NaN have no GLSL
    // literal and become divisions by zero. The smallest int is spelt as a subtraction because its
    // digits without the minus, 2147483648, exceed the int range.
    const std::vector<Case> cases{
        {floatConstant(1.0f), "1.0"},
        {floatConstant(0.1f), "0.1"},
        {floatConstant(0.05f), "5.0e-2"},
        {floatConstant(1.0e7f), "1.0e7"},
        {floatConstant(1234567.0f), "1234567.0"},
        {floatConstant(-2.5f), "-2.5"},
        {floatConstant(-0.0f), "-0.0"},
        {floatConstant(std::numeric_limits<float>::max()), "3.4028235e38"},
        {floatConstant(std::numeric_limits<float>::denorm_min()), "1.0e-45"},
        {floatConstant(std::nanf("")), "(0.0/0.0)"},
        {floatConstant(inf), "(1.0/0.0)"},
        {floatConstant(-inf), "(-1.0/0.0)"},
        {intConstant(0), "0"},
        {intConstant(-7), "-7"},
        {intConstant(std::numeric_limits<std::int32_t>::max()), "2147483647"},
        {intConstant(std::numeric_limits<std::int32_t>::min()), "(-2147483647 - 1)"},
        {uintConstant(5), "5u"},
        {uintConstant(4294967295u), "4294967295u"},
        {boolConstant(true), "true"},
        {boolConstant(false), "false"},
        // The special forms are whole: no further parentheses, and a minus before them is safe.
        {unary(Op::Negate, intConstant(std::numeric_limits<std::int32_t>::min())), "-(-2147483647 - 1)"},
        {unary(Op::Negate, floatConstant(-inf)), "-(-1.0/0.0)"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(printExpr(k.e), k.text);
    }
}

// Every finite float reads back exactly from its literal, which is a GLSL float literal: digits
// with a point and an optional exponent.
TEST(GLSLExpressions, FloatLiteralsReadBackExactly)
{
    // A fixed seed makes the sequence the same on each run, so a failing value can be reproduced.
    std::mt19937 random(20240611);
    // Chosen edges come first: the smallest normal float, epsilon, 16777217 (2^24 + 1, which
    // rounds to 16777216 as a float) and 8388607.5, the largest float with a fractional part.
    std::vector<float> values{std::numeric_limits<float>::min(), std::numeric_limits<float>::epsilon(),
                              16777217.0f, 8388607.5f, 0.3f, 1.0f / 3.0f, 100.0f, 1.0e-8f};
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns, not random numbers, spread the sample over the exponents, including
        // subnormals and both signs.
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        // Copying the bytes reinterprets the pattern as a float without breaking the aliasing
        // rules that a pointer cast would.
        std::memcpy(&f, &bits, sizeof f);
        // Infinities and NaN are left out: they print as parenthesised divisions, which strtof
        // would not read back.
        if (std::isfinite(f)) {
            values.push_back(f);
        }
    }
    for (float f : values) {
        const std::string text = floatLiteral(f);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
        // Reading as a double and then narrowing rounds twice. The literal has to survive that
        // route as well as the direct one.
        ASSERT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), f) << text;
        // Finds the first character that is neither a digit nor a minus, which must be the point.
        // "1.0e7" passes with index 1; "1e7" would stop at the 'e' and "10" would find nothing.
        const std::size_t digits = text.find_first_not_of("-0123456789");
        ASSERT_NE(digits, std::string::npos) << text;
        ASSERT_EQ(text[digits], '.') << text;
        ASSERT_EQ(text.find_first_not_of("-0123456789.e"), std::string::npos) << text;
    }
}

TEST(GLSLExpressions, DiagnosticFormNamesConstructorsAndFields)
{
    // Negative numbers are parenthesised even inside a list, while the list elements themselves
    // stand bare between commas.
    const Expr call = functionCall("vec2", {v("a"), floatConstant(-1.5f)});
    EXPECT_EQ(showExpr(call), "FunctionCall \"vec2\" [Variable \"a\",FloatConstant (-1.5)]");
    EXPECT_EQ(showExpr(binary(Op::Add, fieldSelection(v("m"), "x"), bracket(v("m"), intConstant(2)))),
              "Add (FieldSelection (Variable \"m\") \"x\") (Bracket (Variable \"m\") (IntConstant 2))");
    EXPECT_EQ(showExpr(selection(boolConstant(true), uintConstant(3), unary(Op::Not, v("b")))),
              "Selection (BoolConstant True) (UIntConstant 3) (UnaryNot (Variable \"b\"))");
    EXPECT_EQ(showExprs({}), "[]");
    EXPECT_EQ(showExprs({v("x"), v("y")}), "[Variable \"x\",Variable \"y\"]");
}

// Expressions nested far deeper than any native stack allows print, show and go away.
TEST(GLSLExpressions, DeepNestingNeedsNoDeepStack)
{
    // The depth must stay even: the loop then ends on an odd i and the outermost node is a
    // selection, as the expected prefix requires. Leaving the test also destroys the whole tree,
    // so destruction is exercised along with both printers.
    constexpr int depth = 200000;
    Expr e = v("x");
    for (int i = 0; i < depth; ++i) {
        e = i % 2 == 0 ? unary(Op::Negate, e) : selection(v("c"), e, v("y"));
    }
    const std::string text = printExpr(e);
    // The comparison takes a short prefix, so a mismatch does not print about a million
    // characters.
    EXPECT_EQ(text.substr(0, 12), "c ? -(c ? -(");
    // x, its minus, then per level pair "c ? " and " : y" around a parenthesised negation.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(depth / 2) * 11 - 1);
    EXPECT_EQ(showExpr(e).substr(0, 22), "Selection (Variable \"c");
}

TEST(GLSLDeclarations, QualifiersTypeNameArrayAndInitialiser)
{
    // The flag after the name marks an unsized array, printed as "[]" after the name; the last
    // member is the optional initialiser.
    Declaration uniform{{"uniform"}, BasicType::Mat4, "MVP", false, std::nullopt};
    Declaration input{{"flat", "in"}, BasicType::Vec4, "v0", true, std::nullopt};
    Declaration local{{}, BasicType::Float, "val3", false, floatConstant(1.0f)};
    EXPECT_EQ(printDeclaration(uniform), "uniform mat4 MVP;");
    EXPECT_EQ(printDeclaration(input), "flat in vec4 v0[];");
    EXPECT_EQ(printDeclaration(local), "float val3 = 1.0;");
    // Newlines stand between declarations and not after the last, so an empty list renders as the
    // empty string.
    EXPECT_EQ(renderDeclarations({uniform, input}), "uniform mat4 MVP;\nflat in vec4 v0[];");
    EXPECT_EQ(renderDeclarations({}), "");
    EXPECT_EQ(keyword(BasicType::Mat2x3), "mat2x3");
    EXPECT_EQ(keyword(BasicType::USampler2DMSArray), "usampler2DMSArray");
}

TEST(GLSLStatements, BodyLayout)
{
    // The first statement shares the line of the opening brace. "{ " is as wide as the two-space
    // indent, so later statements line up with it, and the closing brace returns to the brace's
    // own column.
    const std::vector<Stmt> three{declareVariable(BasicType::Float, "val3", floatConstant(1.0f)),
                                  assignStmt(v("gl_Position"), v("p")), assignStmt(v("v0"), v("uv"))};
    EXPECT_EQ(renderBody(three), "{ float val3 = 1.0;\n  gl_Position = p;\n  v0 = uv;\n}");
    EXPECT_EQ(renderBody({assignStmt(v("f0"), v("c"))}), "{ f0 = c;\n}");
    EXPECT_EQ(renderBody({}), "{\n}");
}

TEST(GLSLStatements, LoopsSelectionsAndNestedBlocks)
{
    // A compound body opens its brace in the column of the while itself, and its statements sit
    // two further in. An unbraced branch such as break is also indented by two from its if.
    const Stmt loop = whileStmt(
        boolConstant(true),
        compound({declareVariable(BasicType::Bool, "val5", binary(Op::Less, v("state4_0"), floatConstant(3.0f))),
                  ifStmt(unary(Op::Not, v("val5")), breakStmt()), assignStmt(v("state4_0"), v("val6"))}));
    EXPECT_EQ(renderBody({loop, assignStmt(v("f0"), v("state4_0"))}),
              "{ while (true)\n"
              "  { bool val5 = state4_0 < 3.0;\n"
              "    if (!val5)\n"
              "      break;\n"
              "    state4_0 = val6;\n"
              "  }\n"
              "  f0 = state4_0;\n"
              "}");

    // Mixes the two branch forms: the plain discard is indented under the if, while the else block
    // keeps the column of the else.
    const Stmt guard = ifElseStmt(unary(Op::Not, v("val2")), discardStmt(),
                                  compound({assignStmt(v("gl_FragDepth"), v("d")), assignStmt(v("f0"), v("c"))}));
    EXPECT_EQ(renderBody({declareVariable(BasicType::Bool, "val2", v("ok")), guard}),
              "{ bool val2 = ok;\n"
              "  if (!val2)\n"
              "    discard;\n"
              "  else\n"
              "  { gl_FragDepth = d;\n"
              "    f0 = c;\n"
              "  }\n"
              "}");
    // Rendered without an enclosing body, the statement starts in column zero, and an empty block
    // still takes two lines.
    EXPECT_EQ(renderStatement(ifElseStmt(v("c"), breakStmt(), compound({}))), "if (c)\n  break;\nelse\n{\n}");

    // A missing initialiser leaves nothing before the first semicolon, so the header reads "(;
    // vertCnt > 0 ; vertCnt--)", without the space that precedes the semicolon in "(i = 0 ; i < n
    // ; i--)".
    const Stmt emit = forStmt(std::nullopt, binary(Op::Greater, v("vertCnt"), intConstant(0)),
                              postDecrement(v("vertCnt")),
                              compound({expressionStmt(functionCall("EmitVertex", {}))}));
    EXPECT_EQ(renderBody({emit}),
              "{ for\n"
              "  (; vertCnt > 0 ; vertCnt--)\n"
              "  { EmitVertex();\n"
              "  }\n"
              "}");
    // The header goes on its own line in the column of the for, and so does a plain body: break is
    // not indented here, unlike under an if.
    EXPECT_EQ(renderStatement(forStmt(assign(v("i"), intConstant(0)), binary(Op::Less, v("i"), v("n")),
                                      postDecrement(v("i")), breakStmt())),
              "for\n(i = 0 ; i < n ; i--)\nbreak;");
    // A nested block as the first statement of a block continues the outer brace's line.
    EXPECT_EQ(renderBody({compound({assignStmt(v("a"), v("b"))})}), "{ { a = b;\n  }\n}");
}

TEST(GLSLStatements, LongLinesStayWhole)
{
    // The name is far wider than a usual line limit, so a layout that wrapped or broke at the
    // assignment would change the expected text.
    std::string name(150, 'x');
    const std::string body = renderBody({assignStmt(v(name.c_str()), v("y"))});
    EXPECT_EQ(body, "{ " + name + " = y;\n}");
}

} // namespace
