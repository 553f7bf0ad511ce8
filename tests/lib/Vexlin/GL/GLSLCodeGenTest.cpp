// Expression translation: types, temporaries, failure reports, constants and the node kinds.

#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace GLSLTest;

namespace {

// Builds small expression graphs and compares the GLSL produced for them with exact text. A test
// adds nodes to a graph and hands one node id to the translator, which returns the value as a list
// of expressions and appends temporaries to a TranslationState that the caller may keep across
// calls. A temporary is named after its node's id, so the order in which a test creates nodes
// decides names such as val10. Failure tests compare messages verbatim, including their source
// positions and pattern text, so rewording a message breaks them.
TEST(GLSLTypes, GLSLTypeWords)
{
    struct Case {
        InputType t;
        const char* word;
    };
    const std::vector<Case> cases{
        {InputType::Bool, "bool"},        {InputType::V4B, "bvec4"},
        {InputType::Word, "uint"},        {InputType::V3U, "uvec3"},
        {InputType::Int, "int"},          {InputType::V2I, "ivec2"},
        {InputType::Float, "float"},      {InputType::V4F, "vec4"},
        {InputType::M22F, "mat2"},        {InputType::M23F, "mat2x3"},
        {InputType::M32F, "mat3x2"},      {InputType::M34F, "mat3x4"},
        {InputType::M43F, "mat4x3"},      {InputType::M44F, "mat4"},
        {InputType::STexture1D, "sampler1DShadow"},
        {InputType::STexture2DRect, "sampler2DRectShadow"},
        {InputType::FTexture2D, "sampler2D"},
        {InputType::FTextureBuffer, "samplerBuffer"},
        {InputType::ITexture2DMS, "isampler2DMS"},
        {InputType::UTexture2DMSArray, "usampler2DMSArray"},
        {InputType::UTexture2DRect, "usampler2DRect"},
    };
    // The type is streamed into the failure output because the loop shares one assertion, which
    // would not otherwise tell which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(S::keyword(G::toGLSLType(c.t)), c.word) << show(c.t);
    }
}

TEST(GLSLTypes, FlattenedComponentTypes)
{
    // Nesting leaves no trace in the flattened list: the V2F inside the inner tuple lands between
    // Float and Int, and the empty tuple at the end adds nothing.
    const Ty nested = tupleTy({single(InputType::Float), tupleTy({single(InputType::V2F)}), single(InputType::Int),
                               tupleTy({})});
    EXPECT_EQ(G::codeGenType(nested), (std::vector<InputType>{InputType::Float, InputType::V2F, InputType::Int}));
    EXPECT_TRUE(G::codeGenType(tupleTy({})).empty());
    EXPECT_EQ(G::codeGenType(single(InputType::M44F)), std::vector<InputType>{InputType::M44F});
    // The unknown type sits two tuples deep, which shows that one bad leaf fails the whole
    // flattening instead of being dropped from the list.
    EXPECT_EQ(errorText([] {
                  G::codeGenType(tupleTy({single(InputType::Float), tupleTy({Unknown{"FrameBuffer"}})}));
              }),
              R"(error: codeGenType error: Unknown "FrameBuffer")");
}

TEST(GLSLTypes, TypeFamilies)
{
    // Bool counts as a scalar but neither as integral nor as a numeric scalar, while the integral
    // family does include vectors such as V4U and V2I. Code choosing an operator by family has to
    // keep these apart.
    EXPECT_FALSE(G::isIntegralType(InputType::Bool));
    EXPECT_FALSE(G::isIntegralType(InputType::V3B));
    EXPECT_FALSE(G::isIntegralType(InputType::Float));
    EXPECT_TRUE(G::isIntegralType(InputType::V4U));
    EXPECT_TRUE(G::isIntegralType(InputType::V2I));
    EXPECT_TRUE(G::isScalarType(InputType::Bool));
    EXPECT_FALSE(G::isScalarType(InputType::V2F));
    EXPECT_FALSE(G::isScalarNumType(InputType::Bool));
    EXPECT_TRUE(G::isScalarNumType(InputType::Word));
    EXPECT_FALSE(G::isMatrixType(InputType::V4F));
    EXPECT_TRUE(G::isMatrixType(InputType::M23F));
    // An empty list satisfies any predicate, so a caller that needs at least one matrix has to
    // check the length itself.
    EXPECT_TRUE(G::allOf({}, G::isMatrixType));
}

TEST(GLSLTypes, LookupResultsNarrowToTheExpectedType)
{
    // A lookup yields four components, and the swizzle cuts them to the width of the expected
    // type: four stay as they are, three become .rgb, two .rg and a scalar .r. The component type
    // plays no part in the cut, as the unsigned, signed and float rows show.
    const S::Expr call = S::functionCall("texture", {S::variable("tex"), S::variable("uv")});
    EXPECT_EQ(S::printExpr(G::swizzleV4({InputType::V4U}, call)), "texture(tex, uv)");
    EXPECT_EQ(S::printExpr(G::swizzleV4({InputType::V3I}, call)), "texture(tex, uv).rgb");
    EXPECT_EQ(S::printExpr(G::swizzleV4({InputType::V2F}, call)), "texture(tex, uv).rg");
    EXPECT_EQ(S::printExpr(G::swizzleV4({InputType::Word}, call)), "texture(tex, uv).r");
    // Bool vectors and matrices are refused by name, even though V4B has the four components that
    // would need no swizzle.
    EXPECT_EQ(errorText([&] { G::swizzleV4({InputType::V4B}, call); }), "error: swizzleV4 - illegal type: V4B");
    EXPECT_EQ(errorText([&] { G::swizzleV4({InputType::M44F}, call); }), "error: swizzleV4 - illegal type: M44F");
    const std::string pattern =
        R"(error: src\lib\Vexlin\GL\GLSLCodeGen:(290,1)-(295,85): Non-exhaustive patterns in function swizzleV4)";
    // The expected type must be a list of exactly one entry. An empty list and a list of two match
    // no case, so they end in the pattern failure and not in the illegal type message.
    EXPECT_EQ(errorText([&] { G::swizzleV4({}, call); }), pattern);
    EXPECT_EQ(errorText([&] { G::swizzleV4({InputType::Float, InputType::Float}, call); }), pattern);
}

TEST(GLSLTemporaries, SharedNodesAreDeclaredOnce)
{
    Graph g;
    // This node gets id 0 and the five uniforms take 1 to 5, which is where val0, val3 and val5
    // below come from.
    const std::int64_t zero = g.f(0.5f);
    for (int k = 1; k <= 5; ++k) {
        g.uniform('u' + std::to_string(k), InputType::Float);
    }
    G::TranslationState state;
    EXPECT_EQ(printed(G::shareExp(g.dag, zero, S::floatConstant(0.5f), state)), std::vector<std::string>{"val0"});
    // The state remembers the name and not the original expression, so a later use of the node
    // reads val0 instead of repeating 0.5.
    ASSERT_NE(state.lookup(zero), nullptr);
    EXPECT_EQ(printed(state.lookup(zero)->value), std::vector<std::string>{"val0"});
    G::shareExp(g.dag, 3, S::variable("e3"), state);
    G::shareExp(g.dag, 5, S::variable("e5"), state);
    EXPECT_EQ(body(state), "{ float val0 = 0.5;\n  float val3 = e3;\n  float val5 = e5;\n}");

    // A node that was never requested is not named.
    g.dag.dagCount.insert(zero, 0);
    G::TranslationState fresh;
    EXPECT_EQ(printed(G::shareExp(g.dag, zero, S::variable("e"), fresh)), std::vector<std::string>{"e"});
    EXPECT_TRUE(fresh.statements().empty());
    EXPECT_EQ(fresh.lookup(zero), nullptr);

    // A shared node needs exactly one flattened type, because a declaration has room for one type
    // word. The pair flattens to two and fails.
    const std::int64_t pair = g.tuple({1, 2});
    EXPECT_EQ(errorText([&] { G::shareExp(g.dag, pair, S::variable("e"), fresh); }),
              R"(error: src\lib\Vexlin\GL\GLSLCodeGen:384:9-69: Irrefutable pattern failed for pattern [ty])");
}

TEST(GLSLTemporaries, AssignmentsAndStatements)
{
    G::TranslationState state;
    // Targets and sources are paired in order until the shorter list ends. With three targets and
    // two sources, c gets no assignment and no error is raised.
    G::emitAssignments({S::variable("a"), S::variable("b"), S::variable("c")}, {S::variable("x"), S::variable("y")},
                       state);
    // An empty statement list adds nothing, not even a blank line, so the body still holds two
    // assignments.
    G::emitStatements({}, state);
    EXPECT_EQ(body(state), "{ a = x;\n  b = y;\n}");
}

TEST(GLSLFailureReports, PrimitiveReport)
{
    Graph g;
    const std::int64_t a = g.uniform("a", InputType::Float);
    const std::int64_t b = g.uniform("b", InputType::Int);
    const std::int64_t args = g.tuple({a, b});
    // A Float and an Int cannot be joined into a V2, so the primitive falls through to the failure
    // report. The types in it come from the argument tuple's node, the values from the expressions
    // passed in.
    const Failure f = failure([&] {
        G::codeGenPrim(PrimFun::PrimTupToV2, {S::variable("a"), S::variable("b")}, g.dag, args, args);
    });
    EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(f.message, "codeGenPrim failed: \n"
                         "  name: PrimTupToV2\n"
                         "  parameter types:  [Float,Int]\n"
                         "  parameter values: [Variable \"a\",Variable \"b\"]\n");
    // Empty lists still print as a pair of brackets, which keeps the layout of the report the
    // same.
    EXPECT_EQ(failure([] { G::codeGenPrimFailed(PrimFun::PrimLength, {}, {}); }).message,
              "codeGenPrim failed: \n  name: PrimLength\n  parameter types:  []\n  parameter values: []\n");
}

TEST(GLSLFailureReports, VariableOutsideTheStageInputs)
{
    Graph g;
    // Depth 1 lies outside because the inputs hold a single level, reachable only as depth 0.
    const std::int64_t outside = g.arg(1, single(InputType::V4F));
    const G::StageInputs inputs{{S::variable("position"), S::variable("uv")}};
    const Failure f = failure([&] { translate(g, outside, inputs); });
    EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(f.message, "codeGenExp failed: \n"
                         "  Var 1 (\"Single V4F\") :: Single V4F\n"
                         "  input names:  [[Variable \"position\",Variable \"uv\"]]\n"
                         "  arity:        1\n");

    // A negative depth is reported like one that is too large. The name goes through string
    // escaping, so its quote and backslash come out with backslashes before them. The arity is the
    // number of flattened components: 2 for this tuple, against 1 for the V4F above.
    const std::int64_t negative = var(g.dag, tupleTy({single(InputType::Float), single(InputType::Int)}), -1, "a\"b\\c");
    EXPECT_EQ(failure([&] { translate(g, negative, {}); }).message,
              "codeGenExp failed: \n"
              "  Var -1 (\"a\\\"b\\\\c\") :: Tuple [Single Float,Single Int]\n"
              "  input names:  []\n"
              "  arity:        2\n");

    // Inside the inputs it reads the input's expressions.
    const std::int64_t inside = g.arg(0, tupleTy({single(InputType::V3F), single(InputType::V2F)}));
    EXPECT_EQ(translate(g, inside, inputs).value, (std::vector<std::string>{"position", "uv"}));
}

TEST(GLSLConstants, LiteralsAndConstructorCalls)
{
    struct Case {
        Value v;
        const char* glsl;
    };
    const std::vector<Case> cases{
        {VBool{true}, "true"},
        {VV2B{{true, false}}, "bvec2(true, false)"},
        {VWord{5}, "5u"},
        {VWord{4294967295u}, "4294967295u"},
        {VV3U{{1, 2, 3}}, "uvec3(1, 2, 3)"},
        {VInt{-3}, "-3"},
        {VInt{std::numeric_limits<std::int32_t>::min()}, "(-2147483647 - 1)"},
        {VV2I{{-1, 2}}, "ivec2(-1, 2)"},
        {VFloat{0.5f}, "0.5"},
        {VV4F{{1.0f, -0.25f, 0.0f, 1.0e-3f}}, "vec4(1.0, -0.25, 0.0, 1.0e-3)"},
        {VM22F{{{1, 2}, {3, 4}}}, "mat2(vec2(1.0, 2.0), vec2(3.0, 4.0))"},
        {VM23F{{{1, 2}, {3, 4}, {5, 6}}}, "mat2x3(vec2(1.0, 2.0), vec2(3.0, 4.0), vec2(5.0, 6.0))"},
        {VM32F{{{1, 2, 3}, {4, 5, 6}}}, "mat3x2(vec3(1.0, 2.0, 3.0), vec3(4.0, 5.0, 6.0))"},
        {VM44F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
         "mat4(vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0), vec4(0.0, 0.0, 0.0, 1.0))"},
    };
    // Unsigned literals carry the u suffix and floats keep a decimal point, so 5 prints as 5u and
    // 1 as 1.0. The smallest int is written as -2147483647 - 1 because 2147483648 alone is beyond
    // the signed range, and its parentheses keep it one operand inside a larger expression.
    for (const Case& c : cases) {
        EXPECT_EQ(S::printExpr(G::codeGenConst(c.v)), c.glsl) << show(c.v);
    }
}

TEST(GLSLConstants, AConstantUsedThreeTimesIsOneTemporary)
{
    Graph g;
    const std::int64_t word = g.constant(InputType::Word, VWord{5});
    const std::int64_t three = g.tuple({word, word, word});
    G::TranslationState state;
    // The inputs are one empty level, as the graph reads no stage variables. The state is held
    // here, not made afresh, so that the calls below can find the temporary again.
    const G::ExpValue value = G::codeGenExp(g.dag, {}, {{}}, three, state);
    EXPECT_EQ(printed(value), (std::vector<std::string>{"val0", "val0", "val0"}));
    EXPECT_EQ(body(state), "{ uint val0 = 5u;\n}");
    // Translating the same nodes again with the same state only looks them up, so the statement
    // count stays at one.
    G::codeGenExp(g.dag, {}, {{}}, word, state);
    G::codeGenExp(g.dag, {}, {{}}, three, state);
    EXPECT_EQ(state.statements().size(), 1u);
}

TEST(GLSLNodes, TuplesAndProjections)
{
    Graph g;
    const std::int64_t a = g.uniform("a", InputType::Float);
    const std::int64_t b = g.uniform("b", InputType::V2F);
    const std::int64_t c = g.uniform("c", InputType::Float);
    const std::int64_t d = g.uniform("d", InputType::Float);
    // The inner tuple is spliced into place, so a tuple's value is one flat list in source order.
    EXPECT_EQ(translate(g, g.tuple({a, g.tuple({b, c}), d})).value, (std::vector<std::string>{"a", "b", "c", "d"}));

    // a, (b', c'), d, all floats: the offset counts the expressions after the component.
    const Ty pairTy = tupleTy({single(InputType::Float), single(InputType::Float)});
    struct Case {
        std::int64_t offset;
        Ty ty;
        std::vector<std::string> value;
    };
    // The width of the type says how many expressions to take and the offset how many to skip from
    // the right. For a, b, c, d, offset 1 with a pair skips d and takes b and c. Offset 3 with a
    // pair finds only a left and returns just that, offset 5 finds nothing, and a negative offset
    // acts like 0. None of these raises an error.
    const std::vector<Case> cases{
        {0, single(InputType::Float), {"d"}},
        {1, pairTy, {"b", "c"}},
        {3, single(InputType::Float), {"a"}},
        {5, single(InputType::Float), {}},
        {3, pairTy, {"a"}},
        {-2, single(InputType::Float), {"d"}},
        {0, tupleTy({}), {}},
    };
    for (const Case& k : cases) {
        // A new graph for each row keeps the node ids and counts of one row from affecting the
        // next.
        Graph h;
        const std::int64_t first = h.uniform("a", InputType::Float);
        const std::int64_t middle = h.tuple({h.uniform("b", InputType::Float), h.uniform("c", InputType::Float)});
        const std::int64_t t = h.tuple({first, middle, h.uniform("d", InputType::Float)});
        EXPECT_EQ(translate(h, prj(h.dag, k.ty, k.offset, t)).value, k.value) << k.offset;
    }
}

TEST(GLSLNodes, ConditionalsChooseComponentWise)
{
    Graph g;
    const std::int64_t flag = g.uniform("flag", InputType::Bool);
    const std::int64_t x = g.tuple({g.uniform("x0", InputType::V3F), g.uniform("x1", InputType::Float),
                                    g.uniform("x2", InputType::Int)});
    const std::int64_t y = g.tuple({g.uniform("y0", InputType::V3F), g.uniform("y1", InputType::Float),
                                    g.uniform("y2", InputType::Int)});
    // The single condition is repeated for each pair of components, so both branches must flatten
    // to matching lists. Nothing is declared, since the choices stay inline expressions.
    const Translation t = translate(g, cond(g.dag, g.type(x), flag, x, y));
    EXPECT_EQ(t.value, (std::vector<std::string>{"flag ? x0 : y0", "flag ? x1 : y1", "flag ? x2 : y2"}));
    EXPECT_EQ(t.body, "{\n}");

    // The branches' temporaries are declared before the choice, whichever way it goes.
    const std::int64_t sum = g.prim(InputType::Float, PrimFun::PrimAdd, {g.uniform("x1", InputType::Float), g.f(1)});
    EXPECT_EQ(translate(g, cond(g.dag, single(InputType::Float), flag, sum, g.f(2))).body,
              "{ float val10 = 1.0;\n  float val12 = x1 + val10;\n  float val13 = 2.0;\n}");

    // The condition has to flatten to one expression. Two flags fail the match even though they
    // are the same node.
    const std::int64_t twoConditions = g.tuple({flag, flag});
    EXPECT_EQ(errorText([&] { translate(g, cond(g.dag, g.type(x), twoConditions, x, y)); }),
              R"(error: Pattern match failure in do expression at src\lib\Vexlin\GL\GLSLCodeGen:461:17-20)");
}

TEST(GLSLNodes, NamesUniformsBuiltinsAndSamplers)
{
    Graph g;
    EXPECT_EQ(translate(g, g.builtin("gl_FragCoord", InputType::V4F)).value, std::vector<std::string>{"gl_FragCoord"});
    const Translation time = translate(g, g.uniform("time", InputType::Float));
    EXPECT_EQ(time.value, std::vector<std::string>{"time"});
    EXPECT_EQ(time.body, "{\n}");

    // Both samplers read this one texture and differ only in their filter, so they are different
    // keys in the name map.
    const std::int64_t tex = textureSlot(g.dag, "atlas", Texture2D{FloatT{ColorArity::RGBA}, 1});
    const std::int64_t linear =
        sampler(g.dag, single(InputType::FTexture2D), Filter::LinearFilter, EdgeMode::ClampToEdge, tex);
    const std::int64_t point =
        sampler(g.dag, single(InputType::FTexture2D), Filter::PointFilter, EdgeMode::ClampToEdge, tex);
    // The map is keyed by the sampler's expression and not by its id. Only the linear sampler is
    // entered, so the point sampler ends in the internal error instead of borrowing the name of
    // the same texture.
    const G::SamplerNameMap names{{toExp(g.dag, linear), "fontAtlas"}};
    EXPECT_EQ(translate(g, linear, {{}}, names).value, std::vector<std::string>{"fontAtlas"});
    EXPECT_EQ(errorText([&] { translate(g, point, {{}}, names); }), "error: Internal error: Unknown sampler value!");
}

TEST(GLSLNodes, FunctionsAndPipelineNodesAreNoValues)
{
    Graph g;
    const std::int64_t x = g.f(1);
    const std::int64_t fn = g.function(single(InputType::Float), x);
    const std::string message =
        R"(error: src\lib\Vexlin\GL\GLSLCodeGen:(413,20)-(483,91): Non-exhaustive patterns in case)";
    // The nodes are a function, its bare body, an application, a vertex output and a fragment
    // filter. None has a GLSL value, so they share the one message of the node switch.
    for (std::int64_t id : {fn, toExp(g.dag, fn).get<Lam>().body, apply(g.dag, single(InputType::Float), fn, x),
                            vertexOut(g.dag, x, x, {}, {}), passAll(g.dag)}) {
        EXPECT_EQ(errorText([&] { translate(g, id); }), message) << show(toExp(g.dag, id));
    }
}

TEST(GLSLNodes, SplitsAreNotDeclared)
{
    Graph g;
    const std::int64_t v = g.uniform("v", InputType::V3I);
    const std::int64_t split = g.prim(tupleTy({single(InputType::Int), single(InputType::Int), single(InputType::Int)}),
                                      PrimFun::PrimV3ToTup, {v});
    // The split has three components and so cannot become a single declaration. Its parts stay as
    // swizzles of v, and projecting component 1 picks v.y from that list without a temporary.
    const Translation t = translate(g, g.tuple({split, g.component(split, 1)}));
    EXPECT_EQ(t.value, (std::vector<std::string>{"v.x", "v.y", "v.z", "v.y"}));
    EXPECT_EQ(t.body, "{\n}");
}

} // namespace
