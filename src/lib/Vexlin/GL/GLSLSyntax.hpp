#pragma once
// A small GLSL 1.50 syntax tree and its printer: what the shader generators build and print.
//
// Expressions
// -----------
// `Expr` is an immutable, shared expression node: variables, integer, unsigned, float and boolean
// constants, calls of a function named by a plain identifier (built-ins and constructors alike),
// field selections, subscripts, the unary operators - ! ~, post-decrement, the binary operators,
// the conditional operator and assignment. Copying an `Expr` copies a pointer; a node and its
// operands never change after construction.
//
// `printExpr` writes GLSL: a binary operator with one blank on each side, a unary operator
// directly before its operand, `name(a, b)` for calls (`name()` without arguments), `e.x`, `e[0]`,
// `c ? t : e`, `t = v`; parentheses only where GLSL precedence requires them. A minus in front of
// an operand that itself begins with a minus gets parentheses (`-(-a)`), since `--` is another
// token.
//
// Constants print as literals that denote their value exactly: integers in decimal (the most
// negative int as `(-2147483647 - 1)`, which has no literal), unsigned integers with the suffix
// `u`, booleans as `true` / `false`, floats as the shortest decimal that reads back as the same
// single-precision value (`1.0`, `0.1`, `5.0e-2`, `1.0e7`, `-2.5`); NaN and the infinities, which
// have no literal, as `(0.0/0.0)`, `(1.0/0.0)` and `(-1.0/0.0)`.
//
// `showExpr` is the tree's own textual form for diagnostics: constructor names and fields
// (`FunctionCall "vec2" [Variable "a",FloatConstant 1.0]`), not GLSL.
//
// Printing, showing and releasing an expression take no native stack proportional to its depth,
// so expressions nested tens of thousands deep are fine.
//
// Declarations and statements
// ---------------------------
// A `Declaration` is qualifier words, a basic type, a name, an optional `[]` and an optional
// initial value: `uniform mat4 MVP;`, `flat in vec4 v0[];`, `float val3 = 1.0;`.
// Statements: declarations, expression statements, compound statements, `if` with one or two
// branches, `while`, `for`, `break;` and `discard;`.
//
// Layout: a construct is a column of lines; stacking one part below another joins the lower part's
// first line onto the upper part's last line when it would start further right than that line
// ends (after as many blanks as the difference), and starts a new line otherwise. With that one
// rule:
//
//   compound    "{", the statements two columns in, "}" in the brace's column:
//               { float val3 = 1.0;
//                 gl_Position = p;
//               }
//               an empty one is "{" and "}" on two lines
//   if          "if (c)" and the branch two columns in, on the next line; with an else branch,
//               "else" on its own line in the column of "if", then the branch in that column
//   while       "while (c)", then the body in the same column
//   for         "for", then "(init ; cond ; step)" ("(; cond ; step)" without initialiser) and
//               the body, each on its own line in the same column
//
// No line is ever broken or joined because of its length.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vexlin::GL::GLSLSyntax {

// ---------------------------------------------------------------------------------------------
// Types.

// The GLSL basic types, in the order of the engine's input types (Core::InputType): the
// conversion between the two is the identity on indexes.
// clang-format off
#define VEXLIN_GLSL_BASIC_TYPES(X)                                                                           \
    X(Bool, "bool") X(BVec2, "bvec2") X(BVec3, "bvec3") X(BVec4, "bvec4")                                     \
    X(UInt, "uint") X(UVec2, "uvec2") X(UVec3, "uvec3") X(UVec4, "uvec4")                                     \
    X(Int, "int") X(IVec2, "ivec2") X(IVec3, "ivec3") X(IVec4, "ivec4")                                       \
    X(Float, "float") X(Vec2, "vec2") X(Vec3, "vec3") X(Vec4, "vec4")                                         \
    X(Mat2, "mat2") X(Mat2x3, "mat2x3") X(Mat2x4, "mat2x4")                                                   \
    X(Mat3x2, "mat3x2") X(Mat3, "mat3") X(Mat3x4, "mat3x4")                                                   \
    X(Mat4x2, "mat4x2") X(Mat4x3, "mat4x3") X(Mat4, "mat4")                                                   \
    X(Sampler1DShadow, "sampler1DShadow") X(Sampler2DShadow, "sampler2DShadow")                               \
    X(SamplerCubeShadow, "samplerCubeShadow") X(Sampler1DArrayShadow, "sampler1DArrayShadow")                 \
    X(Sampler2DArrayShadow, "sampler2DArrayShadow") X(Sampler2DRectShadow, "sampler2DRectShadow")             \
    X(Sampler1D, "sampler1D") X(Sampler2D, "sampler2D") X(Sampler3D, "sampler3D")                             \
    X(SamplerCube, "samplerCube") X(Sampler1DArray, "sampler1DArray") X(Sampler2DArray, "sampler2DArray")     \
    X(Sampler2DMS, "sampler2DMS") X(Sampler2DMSArray, "sampler2DMSArray") X(SamplerBuffer, "samplerBuffer")   \
    X(Sampler2DRect, "sampler2DRect")                                                                         \
    X(ISampler1D, "isampler1D") X(ISampler2D, "isampler2D") X(ISampler3D, "isampler3D")                       \
    X(ISamplerCube, "isamplerCube") X(ISampler1DArray, "isampler1DArray")                                     \
    X(ISampler2DArray, "isampler2DArray") X(ISampler2DMS, "isampler2DMS")                                     \
    X(ISampler2DMSArray, "isampler2DMSArray") X(ISamplerBuffer, "isamplerBuffer")                             \
    X(ISampler2DRect, "isampler2DRect")                                                                       \
    X(USampler1D, "usampler1D") X(USampler2D, "usampler2D") X(USampler3D, "usampler3D")                       \
    X(USamplerCube, "usamplerCube") X(USampler1DArray, "usampler1DArray")                                     \
    X(USampler2DArray, "usampler2DArray") X(USampler2DMS, "usampler2DMS")                                     \
    X(USampler2DMSArray, "usampler2DMSArray") X(USamplerBuffer, "usamplerBuffer")                             \
    X(USampler2DRect, "usampler2DRect")
// clang-format on

#define VEXLIN_GLSL_TYPE_ENUMERATOR(name, keyword) name,
enum class BasicType : std::uint8_t { VEXLIN_GLSL_BASIC_TYPES(VEXLIN_GLSL_TYPE_ENUMERATOR) };
#undef VEXLIN_GLSL_TYPE_ENUMERATOR

inline constexpr int basicTypeCount = 61;

// The GLSL keyword of a type ("mat2x3", "usampler2DMSArray").
std::string_view keyword(BasicType type);

// ---------------------------------------------------------------------------------------------
// Expressions.

enum class ExprKind : std::uint8_t {
    Variable,       // text
    IntConstant,    // integer
    UIntConstant,   // integer (0 .. 2^32-1)
    FloatConstant,  // number
    BoolConstant,   // flag
    FunctionCall,   // text (function name), operands (arguments)
    FieldSelection, // operands [e], text (field)
    Bracket,        // operands [e, index]
    Unary,          // op, operands [e]
    PostDecrement,  // operands [e]
    Binary,         // op, operands [a, b]
    Selection,      // operands [condition, then, else]
    Assign,         // operands [target, value]
};

enum class Op : std::uint8_t {
    None,
    // unary
    Negate,
    Not,
    Complement,
    // binary
    Mul,
    Div,
    Mod,
    Add,
    Sub,
    ShiftLeft,
    ShiftRight,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Equal,
    NotEqual,
    BitAnd,
    BitXor,
    BitOr,
    And,
    Or,
};

struct ExprNode;

class Expr {
public:
    explicit Expr(std::shared_ptr<const ExprNode> node) : node_(std::move(node)) {}

    const ExprNode& operator*() const { return *node_; }
    const ExprNode* operator->() const { return node_.get(); }
    const std::shared_ptr<const ExprNode>& pointer() const { return node_; }

private:
    std::shared_ptr<const ExprNode> node_;
};

struct ExprNode {
    ExprKind kind = ExprKind::Variable;
    Op op = Op::None;
    std::string text;
    std::int64_t integer = 0;
    float number = 0.0f;
    bool flag = false;
    std::vector<Expr> operands;

    ExprNode() = default;
    ExprNode(const ExprNode&) = delete;
    ExprNode& operator=(const ExprNode&) = delete;
    // Releases deep operand chains without recursing.
    ~ExprNode();
};

Expr variable(std::string name);
Expr intConstant(std::int64_t value);
Expr uintConstant(std::uint32_t value);
Expr floatConstant(float value);
Expr boolConstant(bool value);
Expr functionCall(std::string name, std::vector<Expr> arguments);
Expr fieldSelection(Expr e, std::string field);
Expr bracket(Expr e, Expr index);
Expr unary(Op op, Expr e);
Expr postDecrement(Expr e);
Expr binary(Op op, Expr a, Expr b);
Expr selection(Expr condition, Expr whenTrue, Expr whenFalse);
Expr assign(Expr target, Expr value);

// GLSL text of an expression.
void printExpr(std::string& out, const Expr& e);
std::string printExpr(const Expr& e);

// The tree's diagnostic form (constructor names and fields); lists as "[a,b]".
void showExpr(std::string& out, const Expr& e);
std::string showExpr(const Expr& e);
std::string showExprs(const std::vector<Expr>& es);

// The literal of a float (see the header comment).
std::string floatLiteral(float value);

// ---------------------------------------------------------------------------------------------
// Declarations and statements.

struct Declaration {
    std::vector<std::string> qualifiers; // "uniform", "smooth out", ... as separate words
    BasicType type = BasicType::Float;
    std::string name;
    bool unsizedArray = false;           // "name[]"
    std::optional<Expr> initialiser;
};

// "uniform mat4 MVP;"
std::string printDeclaration(const Declaration& d);

enum class StmtKind : std::uint8_t { Declaration, Expression, Compound, If, While, For, Break, Discard };

struct Stmt {
    StmtKind kind = StmtKind::Break;
    std::optional<Declaration> declaration; // Declaration
    std::vector<Expr> exprs;                // Expression: [e]; If, While: [condition];
                                            // For: [condition, step] or [condition, step, init]
    std::vector<Stmt> children;             // Compound: its statements; If: [then] or [then, else];
                                            // While, For: [body]
};

Stmt declarationStmt(Declaration d);
// "T name = value;" without qualifiers.
Stmt declareVariable(BasicType type, std::string name, Expr value);
Stmt expressionStmt(Expr e);
// "target = value;"
Stmt assignStmt(Expr target, Expr value);
Stmt compound(std::vector<Stmt> statements);
Stmt ifStmt(Expr condition, Stmt whenTrue);
Stmt ifElseStmt(Expr condition, Stmt whenTrue, Stmt whenFalse);
Stmt whileStmt(Expr condition, Stmt body);
Stmt forStmt(std::optional<Expr> initialiser, Expr condition, Expr step, Stmt body);
Stmt breakStmt();
Stmt discardStmt();

// The lines of a statement laid out at column 0, joined by line feeds, no line feed after the last.
std::string renderStatement(const Stmt& s);
// The statements as one compound statement at column 0 (the body of a function).
std::string renderBody(const std::vector<Stmt>& statements);
// One declaration per line at column 0, joined by line feeds; "" for none.
std::string renderDeclarations(const std::vector<Declaration>& declarations);

} // namespace Vexlin::GL::GLSLSyntax
