// Loops, rebinding of function arguments, and graphs far deeper than a native stack.

#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;

namespace {

// Translates loop graphs and very deep graphs and compares the resulting GLSL text or statement
// counts. A loop node joins three functions, for step, condition and result, to an initial state.
// The translator declares one state variable per component, named after the loop's id, emits a
// while loop that tests the condition and breaks, and then reads the result from the final state.
// Function arguments are found by binding depth, so one shared function node can be translated
// over different states. Temporaries made inside a loop body are forgotten when it ends.
const Ty floatTy = single(T::Float);

// The loop at binding depth `level` over a float s from `initial`: while s < limit, s = s `op` by;
// then s * factor.
std::int64_t floatLoop(Graph& g, std::int64_t level, std::int64_t initial, float limit, P op, float by, float factor)
{
    // Depth 0 belongs to the stage inputs, so an outermost loop binds its state at 1 and a loop
    // inside it at 2.
    const std::int64_t s = g.arg(level, floatTy);
    // The ids matter to the expected texts. With the initial value as node 0, s is 1, the limit 2,
    // the argument tuple 3 and the comparison 4, and wrapping it as a function takes 5 and 6. The
    // step's constant is therefore 7.
    const std::int64_t condition = g.function(floatTy, g.prim(T::Bool, P::PrimLessThan, {s, g.f(limit)}));
    const std::int64_t step = g.function(floatTy, g.prim(T::Float, op, {s, g.f(by)}));
    const std::int64_t result = g.function(floatTy, g.prim(T::Float, P::PrimMul, {s, g.f(factor)}));
    return g.loopOf(step, condition, result, initial);
}

TEST(GLSLLoops, StateVariablesAndOneWhileLoop)
{
    Graph g;
    const std::int64_t loop = floatLoop(g, 1, g.f(0.0f), 3.0f, P::PrimAdd, 1.0f, 2.0f);
    // The expected text spells out state17_0, so the test stops here if node numbering changes
    // instead of reporting a long text mismatch.
    ASSERT_EQ(loop, 17);
    // The condition is translated inside the while body, since it reads the state anew on each
    // pass, and its negation guards the break before any of the step is computed. The result comes
    // after the closing brace, where state17_0 holds the last value: counting from 0 by 1 up to 3
    // gives 3, and times 2 gives 6.
    const Translation t = translate(g, loop);
    EXPECT_EQ(t.body, "{ float val0 = 0.0;\n"
                      "  float state17_0 = val0;\n"
                      "  while (true)\n"
                      "  { float val2 = 3.0;\n"
                      "    bool val4 = state17_0 < val2;\n"
                      "    if (!val4)\n"
                      "      break;\n"
                      "    float val7 = 1.0;\n"
                      "    float val9 = state17_0 + val7;\n"
                      "    state17_0 = val9;\n"
                      "  }\n"
                      "  float val12 = 2.0;\n"
                      "  float val14 = state17_0 * val12;\n"
                      "}");
    EXPECT_EQ(t.value, std::vector<std::string>{"val14"});
}

TEST(GLSLLoops, UsedTwiceEmittedOnceAndBodyTemporariesStayInTheBody)
{
    Graph g;
    // The factor equals the increment, so both are node 7. The multiplication also reuses the
    // argument tuple and becomes node 12, which makes the loop 15.
    const std::int64_t loop = floatLoop(g, 1, g.f(0.0f), 3.0f, P::PrimAdd, 1.0f, 1.0f);
    // 1.0 is both the step's increment and the result's factor, and used again after the loop.
    const Translation t = translate(g, g.tuple({loop, loop, g.f(1.0f)}));
    // val7 is declared twice on purpose. The first one lives in the while body and is out of scope
    // after it, so the factor needs a declaration of its own in the outer block, which the last
    // tuple component then reuses. The loop is listed twice in the tuple but emitted once.
    EXPECT_EQ(t.body, "{ float val0 = 0.0;\n"
                      "  float state15_0 = val0;\n"
                      "  while (true)\n"
                      "  { float val2 = 3.0;\n"
                      "    bool val4 = state15_0 < val2;\n"
                      "    if (!val4)\n"
                      "      break;\n"
                      "    float val7 = 1.0;\n"
                      "    float val9 = state15_0 + val7;\n"
                      "    state15_0 = val9;\n"
                      "  }\n"
                      "  float val7 = 1.0;\n"
                      "  float val12 = state15_0 * val7;\n"
                      "}");
    EXPECT_EQ(t.value, (std::vector<std::string>{"val12", "val12", "val7"}));
}

TEST(GLSLLoops, TupleStateAndStepsThatReadTheOldState)
{
    Graph g;
    const Ty stateTy = tupleTy({single(T::V3F), single(T::Float), single(T::Int)});
    const std::int64_t initial = g.tuple({g.uniform("p", T::V3F), g.uniform("q", T::Float), g.i(0)});
    const std::int64_t s = g.arg(1, stateTy);
    const std::int64_t p = g.component(s, 0), q = g.component(s, 1), n = g.component(s, 2);
    const std::int64_t condition = g.function(stateTy, g.prim(T::Bool, P::PrimLessThan, {n, g.i(3)}));
    // (p + q, q, n + 1), then the swap-like (p, p.x, n + 1): reads p after it was reassigned.
    const std::int64_t pq = g.prim(T::V3F, P::PrimAddS, {p, q});
    const std::int64_t next = g.prim(T::Int, P::PrimAdd, {n, g.i(1)});
    // The step built here is (p + q, p.x, n + 1). Its second component is a split, which stays
    // inline and reads the state directly when it is assigned.
    const std::int64_t step = g.function(stateTy, g.tuple({pq, g.component(g.prim(tupleTy({floatTy, floatTy, floatTy}),
                                                                                  P::PrimV3ToTup, {p}),
                                                                         0),
                                                           next}));
    const std::int64_t result = g.function(stateTy, q);
    const std::int64_t loop = g.loopOf(step, condition, result, initial);
    const Translation t = translate(g, loop);
    const std::string id = std::to_string(loop);
    // state_0 is overwritten first, so the inline state_0.x would read the new vector. It is
    // therefore copied to next_1 before any assignment. The other two components already sit in
    // val14 and val17 and need no copy. With p.x = 1 and q = 5, state_1 must become 1 and not 6.
    EXPECT_EQ(t.body, "{ int val2 = 0;\n"
                      "  vec3 state" + id + "_0 = p;\n"
                      "  float state" + id + "_1 = q;\n"
                      "  int state" + id + "_2 = val2;\n"
                      "  while (true)\n"
                      "  { int val8 = 3;\n"
                      "    bool val10 = state" + id + "_2 < val8;\n"
                      "    if (!val10)\n"
                      "      break;\n"
                      "    vec3 val14 = state" + id + "_0 + state" + id + "_1;\n"
                      "    int val15 = 1;\n"
                      "    int val17 = state" + id + "_2 + val15;\n"
                      "    float next" + id + "_1 = state" + id + "_0.x;\n"
                      "    state" + id + "_0 = val14;\n"
                      "    state" + id + "_1 = next" + id + "_1;\n"
                      "    state" + id + "_2 = val17;\n"
                      "  }\n"
                      "}");
    // The result function only projects q, so the loop's value is the state variable itself and no
    // temporary follows the loop.
    EXPECT_EQ(t.value, std::vector<std::string>{"state" + id + "_1"});
}

TEST(GLSLLoops, MalformedLoops)
{
    Graph g;
    const std::int64_t s = g.arg(1, floatTy);
    const std::int64_t keep = g.function(floatTy, s);
    // The condition must yield exactly one expression for the if, so a pair of flags fails the
    // match.
    const std::int64_t pairCondition = g.function(floatTy, g.tuple({g.uniform("b", T::Bool), g.uniform("b", T::Bool)}));
    const std::int64_t badLoop = loop(g.dag, floatTy, keep, pairCondition, keep, g.f(0.0f));
    EXPECT_EQ(errorText([&] { translate(g, badLoop); }),
              R"(error: Pattern match failure in do expression at src\lib\Vexlin\GL\GLSLCodeGen:438:25-29)");

    const std::int64_t condition = g.function(floatTy, g.uniform("b", T::Bool));
    const std::int64_t curried = lam(g.dag, floatTy, keep);
    // A loop part must be a lambda directly around a function body. The three candidates are a
    // lambda around another lambda, a plain variable and a body without its lambda, and each is
    // refused as the step.
    for (const std::int64_t notAFunction : {curried, s, toExp(g.dag, keep).get<Lam>().body}) {
        const std::int64_t l = loop(g.dag, floatTy, notAFunction, condition, keep, g.f(0.0f));
        EXPECT_EQ(errorText([&] { translate(g, l); }), "error: internal error: illegal lambda function!");
    }
    // The initial state is translated as an ordinary value, so a frame buffer there fails in the
    // node switch and not in the lambda check.
    const std::int64_t unknownState = loop(g.dag, floatTy, keep, condition, keep, frameBuffer(g.dag, {}));
    EXPECT_EQ(errorText([&] { translate(g, unknownState); }),
              R"(error: src\lib\Vexlin\GL\GLSLCodeGen:(413,20)-(483,91): Non-exhaustive patterns in case)");
}

// Two loops at the same depth over the same state type share their condition and result
// functions as nodes; each translates them over its own state, and what depends on no state
// (the constants) stays shared.
TEST(GLSLLoops, ASecondLoopAtTheSameDepthGetsItsOwnTranslation)
{
    Graph g;
    const std::int64_t first = floatLoop(g, 1, g.f(1.0f), 4.0f, P::PrimMul, 2.0f, 0.1f);
    // The limit, the condition and the result function already exist from the first loop. Only
    // 0.5, the new step's argument tuple, sum and function, and the loop itself are added, as
    // nodes 18 to 23.
    const std::int64_t second = floatLoop(g, 1, g.f(0.5f), 4.0f, P::PrimAdd, 1.0f, 0.1f);
    const std::int64_t both = g.tuple({first, second});
    ASSERT_EQ(first, 17);
    ASSERT_EQ(second, 23);
    const Translation t = translate(g, both);
    // val2 and val4 appear in both while bodies because each body is a scope of its own. The outer
    // block is shared, so the second product of node 14 cannot be called val14 again and becomes
    // val14_1. Returning the first val14 would give the second loop the first one's result. The
    // second step adds val0, since 1.0 was already declared outside.
    EXPECT_EQ(t.body, "{ float val0 = 1.0;\n"
                      "  float state17_0 = val0;\n"
                      "  while (true)\n"
                      "  { float val2 = 4.0;\n"
                      "    bool val4 = state17_0 < val2;\n"
                      "    if (!val4)\n"
                      "      break;\n"
                      "    float val7 = 2.0;\n"
                      "    float val9 = state17_0 * val7;\n"
                      "    state17_0 = val9;\n"
                      "  }\n"
                      "  float val12 = 0.1;\n"
                      "  float val14 = state17_0 * val12;\n"
                      "  float val18 = 0.5;\n"
                      "  float state23_0 = val18;\n"
                      "  while (true)\n"
                      "  { float val2 = 4.0;\n"
                      "    bool val4 = state23_0 < val2;\n"
                      "    if (!val4)\n"
                      "      break;\n"
                      "    float val20 = state23_0 + val0;\n"
                      "    state23_0 = val20;\n"
                      "  }\n"
                      "  float val14_1 = state23_0 * val12;\n"
                      "}");
    EXPECT_EQ(t.value, (std::vector<std::string>{"val14", "val14_1"}));
}

TEST(GLSLLoops, NestedLoopsLiveInTheOuterBody)
{
    Graph g;
    // Outer: s from 0 while s < 3, s = inner(s); inner: t from s while t < s + 1, t = t + 0.5.
    const std::int64_t s = g.arg(1, floatTy);
    const std::int64_t t = g.arg(2, floatTy);
    // The inner condition reads both states, s at depth 1 and t at depth 2, so the outer binding
    // has to stay visible while the inner loop is translated.
    const std::int64_t innerCondition =
        g.function(floatTy, g.prim(T::Bool, P::PrimLessThan, {t, g.prim(T::Float, P::PrimAdd, {s, g.f(1.0f)})}));
    const std::int64_t innerStep = g.function(floatTy, g.prim(T::Float, P::PrimAdd, {t, g.f(0.5f)}));
    const std::int64_t innerResult = g.function(floatTy, t);
    const std::int64_t inner = loop(g.dag, floatTy, innerStep, innerCondition, innerResult, s);
    const std::int64_t outerStep = g.function(floatTy, inner);
    const std::int64_t outerCondition = g.function(floatTy, g.prim(T::Bool, P::PrimLessThan, {s, g.f(3.0f)}));
    const std::int64_t outerResult = g.function(floatTy, s);
    const std::int64_t outer = loop(g.dag, floatTy, outerStep, outerCondition, outerResult, g.f(0.0f));
    const std::string i = std::to_string(inner), o = std::to_string(outer);
    // The inner state is declared inside the outer body and so starts again from s on each outer
    // pass. The sum s + 1 is computed within the inner body, where the condition needs it. For s =
    // 0, t goes 0, 0.5, 1 and stops, so s becomes 1. The outer loop ends when s reaches 3.
    EXPECT_EQ(translate(g, outer).body, "{ float val26 = 0.0;\n"
                                        "  float state" + o + "_0 = val26;\n"
                                        "  while (true)\n"
                                        "  { float val19 = 3.0;\n"
                                        "    bool val21 = state" + o + "_0 < val19;\n"
                                        "    if (!val21)\n"
                                        "      break;\n"
                                        "    float state" + i + "_0 = state" + o + "_0;\n"
                                        "    while (true)\n"
                                        "    { float val2 = 1.0;\n"
                                        "      float val4 = state" + o + "_0 + val2;\n"
                                        "      bool val6 = state" + i + "_0 < val4;\n"
                                        "      if (!val6)\n"
                                        "        break;\n"
                                        "      float val9 = 0.5;\n"
                                        "      float val11 = state" + i + "_0 + val9;\n"
                                        "      state" + i + "_0 = val11;\n"
                                        "    }\n"
                                        "    state" + o + "_0 = state" + i + "_0;\n"
                                        "  }\n"
                                        "}");
}

TEST(GLSLDeepGraphs, LongChainsOfApplications)
{
    constexpr int depth = 100000;
    Graph g;
    std::int64_t x = g.uniform("x", T::Float);
    const std::int64_t one = g.f(1.0f);
    for (int k = 0; k < depth; ++k) {
        // Each round adds two nodes, the argument tuple and the application. Uniform x is 0 and
        // the constant 1, so the first sum is 3 and the last node is 2 * 100000 + 1 = 200001.
        x = g.prim(T::Float, k % 2 == 0 ? P::PrimAdd : P::PrimMul, {x, one});
    }
    G::TranslationState state;
    const G::ExpValue value = G::codeGenExp(g.dag, {}, {{}}, x, state);
    EXPECT_EQ(printed(value), std::vector<std::string>{"val" + std::to_string(x)});
    // There is one statement for each application and one for the constant. The uniform is read by
    // name and needs none, and the tuples are no values to declare.
    ASSERT_EQ(state.statements().size(), static_cast<std::size_t>(depth) + 1);
    EXPECT_EQ(S::renderStatement(state.statements()[1]), "float val3 = x + val1;");
    // The last round has an odd k, so it multiplies. Its left operand is the application two ids
    // earlier, with the tuple in between.
    EXPECT_EQ(S::renderStatement(state.statements().back()),
              "float val" + std::to_string(x) + " = val" + std::to_string(x - 2) + " * val1;");
    const std::string text = S::renderBody(state.statements());
    // Each statement ends one line and the closing brace adds no newline, so the count equals the
    // number of statements. Rendering must also cope with a list this long.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), depth + 1);
}

// Unnamed nodes (conditionals, tuples, projections) nested deeply, and shared at every level:
// each is translated once per state.
TEST(GLSLDeepGraphs, DeepAndSharedUnnamedNodes)
{
    Graph g;
    const std::int64_t flag = g.uniform("flag", T::Bool);
    std::int64_t c = g.uniform("y", T::Float);
    for (int k = 0; k < 100000; ++k) {
        // c is used twice per level, once through the projected tuple and once as the other
        // branch. Written out as a tree this would double with each level, so translation finishes
        // only if a node's value is kept and reused.
        c = cond(g.dag, floatTy, flag, g.component(g.tuple({c, g.uniform("z", T::Float)}), 0), c);
    }
    G::TranslationState state;
    const G::ExpValue value = G::codeGenExp(g.dag, {}, {{}}, c, state);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_TRUE(state.statements().empty());
    EXPECT_EQ(value[0]->kind, S::ExprKind::Selection);
    // Only the condition is printed. Printing the whole selection would walk both branches and
    // write the doubled tree out in full.
    EXPECT_EQ(S::printExpr(value[0]->operands[0]), "flag");
}

} // namespace
