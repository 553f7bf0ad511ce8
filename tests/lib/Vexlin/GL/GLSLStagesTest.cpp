// How the shader stage generators reject malformed functions, results and declarations.

#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;
using G::Interpolation;
using G::StageOutput;

namespace {

// The two single types most graphs here are built from. v4 is the argument type of the vertex and
// fragment functions, so g.arg(0, v4) reads their whole input.
const Ty v4 = single(T::V4F);
const Ty f1 = single(T::Float);

// Builds the full expected text for a failed irrefutable pattern, since check compares complete
// strings. patternAt("529:17-66", "[posE]") ends in "GLSLCodeGen:529:17-66: Irrefutable pattern
// failed for pattern [posE]", with single backslashes in the path. The span and the pattern are
// literal text, so a generator that reports another position or spelling fails the case.
std::string patternAt(const std::string& span, const std::string& pattern)
{
    return "error: src\\lib\\Vexlin\\GL\\GLSLCodeGen:" + span + ": Irrefutable pattern failed for pattern " + pattern;
}

// The construct carries its own kind word, "function cvt" or plain "case", because it is appended
// directly after "patterns in". Spans over several lines are passed with their parentheses, as in
// "(505,5)-(534,57)".
std::string nonExhaustiveAt(const std::string& span, const std::string& construct)
{
    return "error: src\\lib\\Vexlin\\GL\\GLSLCodeGen:" + span + ": Non-exhaustive patterns in " + construct;
}

// Here the position ends the message: a failed step names no pattern, so cases that fail this way
// are told apart by the span alone.
std::string stepAt(const std::string& span)
{
    return "error: Pattern match failure in do expression at src\\lib\\Vexlin\\GL\\GLSLCodeGen:" + span;
}

// One malformed input with its expected outcome. run must both build the graph and call the
// generator, and failure is the entire message, not a part of it.
struct Case {
    // A label added to the output when the comparison fails. The pointer is not owned; the string
    // literals passed here outlive the table.
    const char* what;
    std::function<void(Graph&)> run;
    std::string failure;
};

// Runs the cases independently. EXPECT_EQ rather than ASSERT_EQ lets the remaining cases run after
// a mismatch.
void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // A new graph per case, so node ids and the expression universe of one malformed graph
        // cannot reach the next.
        Graph g;
        EXPECT_EQ(errorText([&] { c.run(g); }), c.failure) << c.what;
    }
}

// A uniform whose node type is a pair: one GLSL name, but no single type to declare.
std::int64_t pairUniform(Graph& g)
{
    // Being one expression, this gets past the checks that reject pair, and the failure comes
    // later, when the uniform is declared. That is why it can stand in for a point size and reach
    // the "Single t" pattern.
    return uni(g.dag, tupleTy({f1, f1}), "pair");
}

// A value that translates to two expressions, for places that accept exactly one. Compare
// pairUniform, which has a pair type but a single name.
std::int64_t pair(Graph& g)
{
    return g.tuple({g.f(1.0f), g.f(2.0f)});
}

// A sampler the map names, but whose node type is no single type.
std::int64_t oddSampler(Graph& g, G::SamplerNameMap& names)
{
    // The texture slot is ordinary; the empty tuple given as the sampler's type on the next line
    // is the one malformed part.
    const std::int64_t tex = textureSlot(g.dag, "t", Texture2D{FloatT{ColorArity::RGBA}, 1});
    const std::int64_t s = sampler(g.dag, tupleTy({}), Filter::PointFilter, EdgeMode::Repeat, tex);
    // The map is keyed by the node's expression, so the sampler has to exist before it can be
    // named. The caller must hand this same map to the generator, or the lookup would meet an
    // unnamed sampler instead of an oddly typed one.
    names.emplace(toExp(g.dag, s), "odd");
    return g.prim(T::V4F, P::PrimTexture, {s, g.uniform("uv", T::V2F)});
}

// Generates a vertex shader from a finished function node. The single input "position" has the
// type V4F, matching the v4 argument of the functions built by vertexFunction.
void vertex(Graph& g, std::int64_t function, const G::SamplerNameMap& samplers = {})
{
    // The universe is computed from the dag, so it is set here, after the caller has added the
    // function and its nodes, and before the generator runs.
    g.dag.expUniverseV = mkExpUni(g.dag);
    G::codeGenVertexShader(g.dag, samplers, {{"position", T::V4F}}, toExp(g.dag, function));
}

// Wraps a vertex result in a function over v4. A case passes one bad part and keeps the others
// valid, so the expected failure can be traced to that part.
std::int64_t vertexFunction(Graph& g, std::int64_t position, std::int64_t size, const Ids& outputs)
{
    return g.function(v4, vertexOut(g.dag, position, size, {}, outputs));
}

TEST(GLSLStageFailures, VertexStage)
{
    // The first two cases separate the levels of matching: a bare float is not a function at all
    // and fails in cvt, while a function returning a float gets through to its body and fails on
    // the VertexOut pattern.
    check({
        {"a function that ends in no body", [](Graph& g) { vertex(g, g.f(1.0f)); },
         nonExhaustiveAt("(505,5)-(534,57)", "function cvt")},
        {"a body that is no vertex result", [](Graph& g) { vertex(g, g.function(v4, g.f(1.0f))); },
         patternAt("520:9-57", "VertexOut pE sE cE oE")},
        {"a position of two values",
         [](Graph& g) { vertex(g, vertexFunction(g, pair(g), g.f(1.0f), {})); }, patternAt("529:17-66", "[posE]")},
        {"a point size of two values",
         [](Graph& g) { vertex(g, vertexFunction(g, g.arg(0, v4), pair(g), {})); }, stepAt("530:13-20")},
        {"an output without interpolation",
         [](Graph& g) { vertex(g, vertexFunction(g, g.arg(0, v4), g.f(1.0f), {g.f(2.0f)})); },
         nonExhaustiveAt("(500,5)-(502,98)", "function genIExp")},
        {"a uniform of no single type",
         [](Graph& g) { vertex(g, vertexFunction(g, g.arg(0, v4), pairUniform(g), {})); },
         patternAt("523:109-132", "Single t")},
        {"a sampler of no single type",
         [](Graph& g) {
             G::SamplerNameMap names;
             // The lookup yields a V4F and so is a valid position; what remains to fail is the
             // declaration of its sampler. This call fills names, so it must come before the call
             // to vertex.
             const std::int64_t lookup = oddSampler(g, names);
             vertex(g, vertexFunction(g, lookup, g.f(1.0f), {}), names);
         },
         patternAt("524:112-135", "Single t")},
    });
}

// Fragment counterpart of vertex, with a filter beside the function. Both are built over v4, which
// agrees with the one smooth V4F input "v0".
void fragment(Graph& g, std::int64_t filter, std::int64_t function, const G::SamplerNameMap& samplers = {})
{
    g.dag.expUniverseV = mkExpUni(g.dag);
    const std::vector<StageOutput> inputs{{"v0", Interpolation::Smooth, T::V4F}};
    G::codeGenFragmentShader(g.dag, samplers, inputs, toExp(g.dag, filter), toExp(g.dag, function));
}

// A fragment function with the given colour outputs and no depth. An empty list is used by the
// filter cases, which leaves the colours nothing to fail on.
std::int64_t colours(Graph& g, const Ids& cs)
{
    return g.function(v4, fragmentOut(g.dag, cs));
}

TEST(GLSLStageFailures, FragmentStage)
{
    check({
        {"a function that ends in no body", [](Graph& g) { fragment(g, passAll(g.dag), g.f(1.0f)); },
         nonExhaustiveAt("(695,5)-(699,45)", "function cvt")},
        {"a body that is no fragment result",
         [](Graph& g) { fragment(g, passAll(g.dag), g.function(v4, g.f(1.0f))); },
         nonExhaustiveAt("(696,26)-(699,45)", "case")},
        {"a filter that is neither PassAll nor Filter",
         [](Graph& g) { fragment(g, g.f(1.0f), colours(g, {g.arg(0, v4)})); },
         nonExhaustiveAt("(737,23)-(739,49)", "case")},
        {"a filter function that ends in no body",
         [](Graph& g) { fragment(g, filter_(g.dag, lam(g.dag, v4, g.uniform("b", T::Bool))), colours(g, {})); },
         nonExhaustiveAt("(689,5)-(692,16)", "function cvtF")},
        {"a filter of two values",
         [](Graph& g) {
             // The same Bool node fills both places of the tuple. Its parts are valid conditions,
             // so it is the count of two that breaks the step expecting one.
             const std::int64_t b = g.uniform("b", T::Bool);
             fragment(g, filter_(g.dag, g.function(v4, g.tuple({b, b}))), colours(g, {}));
         },
         stepAt("691:9-11")},
        {"a colour of two values",
         [](Graph& g) { fragment(g, passAll(g.dag), colours(g, {g.arg(0, v4), pair(g)})); },
         "error: codeGenFragmentShader: colour output 1 has the type Tuple [Single Float,Single Float]; a colour "
         "output must be a single value"},
        {"a depth of two values",
         [](Graph& g) {
             // The colour is valid and the pair sits in the depth place, which gives the "2
             // expressions" in the message.
             fragment(g, passAll(g.dag), g.function(v4, fragmentOutDepth(g.dag, pair(g), {g.arg(0, v4)})));
         },
         "error: codeGenFragmentShader: the depth output translates to 2 expressions; it must be one float"},
        {"a uniform of no single type",
         [](Graph& g) {
             const std::int64_t b = g.uniform("b", T::Bool);
             // Comparing two pair uniforms gives a single Bool, so the filter itself is well
             // formed and generation gets as far as declaring "pair".
             const std::int64_t odd = g.prim(T::Bool, P::PrimEqual, {pairUniform(g), pairUniform(g)});
             fragment(g, filter_(g.dag, g.function(v4, g.prim(T::Bool, P::PrimAnd, {b, odd}))), colours(g, {}));
         },
         patternAt("732:84-107", "Single t")},
        {"a sampler of no single type",
         [](Graph& g) {
             G::SamplerNameMap names;
             const std::int64_t lookup = oddSampler(g, names);
             fragment(g, passAll(g.dag), colours(g, {lookup}), names);
         },
         patternAt("733:87-110", "Single t")},
    });
}

// The parts of a geometry shader over single-vertex primitives with no clip distances, each
// replaceable: by default one primitive of three vertices, no state, a fixed position.
struct Geometry {
    // The input record of one vertex: position, float point size, then two empty tuples. The cases
    // that replace it show the shape is checked: a lone V4F, a fifth member, or a V4F in the size
    // place is rejected with the whole type printed.
    Ty argument = tupleTy({v4, f1, tupleTy({}), tupleTy({})});
    // The last value is the primitive count and those before it are the state, as the pattern
    // (primStateE, [primCntE]) shows. The single 1 therefore means one primitive and no state; an
    // empty tuple leaves nothing to be the count.
    std::function<std::int64_t(Graph&)> setupBody = [](Graph& g) { return g.tuple({g.i(1)}); };
    // Two leading values are taken first, then the rest splits into state and a final vertex
    // count. With {0, 0, 3} the state is empty and the count is 3. One value fails the first step;
    // two pass it but leave no count.
    std::function<std::int64_t(Graph&)> primitiveBody = [](Graph& g) { return g.tuple({g.i(0), g.i(0), g.i(3)}); };
    std::function<std::int64_t(Graph&)> emitBody = [](Graph& g) {
        return geometryOut(g.dag, g.tuple({}), g.constant(T::V4F, VV4F{{0, 0, 0, 1}}), g.f(1.0f), {}, {});
    };
    // Receives the finished setup function and returns the node to use in its place. The default
    // passes it through; cases put a tuple or another function around it.
    std::function<std::int64_t(Graph&, std::int64_t)> wrap = [](Graph&, std::int64_t setup) { return setup; };

    // Builds the three functions, joins them into a shader node, then generates. Setup takes the
    // input record, while primitive and emit take an empty tuple because there is no state to pass
    // on, so their bodies cannot read the input.
    void run(Graph& g) const
    {
        const std::int64_t setup = wrap(g, g.function(argument, setupBody(g)));
        const std::int64_t primitive = g.function(tupleTy({}), primitiveBody(g));
        const std::int64_t emit = g.function(tupleTy({}), emitBody(g));
        const std::int64_t shader =
            geometryShader(g.dag, 1, OutputPrimitive::PointsOutput, 3, setup, primitive, emit);
        // Set after the shader node is added, for the same reason as in vertex.
        g.dag.expUniverseV = mkExpUni(g.dag);
        G::codeGenGeometryShader(g.dag, {}, FetchPrimitive::Points, {}, toExp(g.dag, shader));
    }
};

// Makes a case that differs from the default shader just where change alters it. The defaults are
// rebuilt on each run, and change is captured by copy, so the case does not depend on the caller's
// lambda staying alive.
Case geometryCase(const char* what, std::function<void(Geometry&)> change, std::string failure)
{
    return {what,
            [change](Graph& g) {
                Geometry geometry;
                change(geometry);
                geometry.run(g);
            },
            std::move(failure)};
}

// An emit result with an empty state, leaving position, size and outputs to the case.
std::int64_t emitWith(Graph& g, std::int64_t position, std::int64_t size, const Ids& outputs)
{
    return geometryOut(g.dag, g.tuple({}), position, size, {}, outputs);
}

TEST(GLSLStageFailures, GeometryStage)
{
    // The first case calls the generator directly, since its node is no shader and matching stops
    // at once. The two wrap cases differ in depth: a tuple around setup fails at "Lam f", whereas
    // a function around it satisfies that and fails at "Body b", where a second function is found.
    check({
        {"a node that is no geometry shader",
         [](Graph& g) { G::codeGenGeometryShader(g.dag, {}, FetchPrimitive::Points, {}, toExp(g.dag, g.f(1.0f))); },
         nonExhaustiveAt("(542,1)-(678,29)", "function codeGenGeometryShader")},
        geometryCase(
            "a setup function that is no function",
            [](Geometry& x) { x.wrap = [](Graph& g, std::int64_t setup) { return g.tuple({setup}); }; },
            patternAt("677:9-29", "Lam f")),
        geometryCase(
            "a setup function over a function",
            [](Geometry& x) { x.wrap = [](Graph& g, std::int64_t setup) { return lam(g.dag, f1, setup); }; },
            patternAt("678:9-29", "Body b")),
        geometryCase(
            "an input of no vertex record", [](Geometry& x) { x.argument = v4; }, "error: clipsTy error: Single V4F"),
        geometryCase(
            "a vertex record of five members",
            [](Geometry& x) { x.argument = tupleTy({v4, f1, tupleTy({}), tupleTy({}), f1}); },
            "error: clipsTy error: Tuple [Single V4F,Single Float,Tuple [],Tuple [],Single Float]"),
        geometryCase(
            "a vertex record without a float point size",
            [](Geometry& x) { x.argument = tupleTy({tupleTy({v4, v4, tupleTy({}), tupleTy({})})}); },
            "error: clipsTy error: Tuple [Tuple [Single V4F,Single V4F,Tuple [],Tuple []]]"),
        geometryCase(
            "a setup of no values", [](Geometry& x) { x.setupBody = [](Graph& g) { return g.tuple({}); }; },
            patternAt("625:13-68", "(primStateE, [primCntE])")),
        geometryCase(
            "a primitive state whose type is no tuple",
            [](Geometry& x) {
                // The node supplies its values from a V2I, but its own type is a single V2I, so
                // the match on a tuple type is what fails, not the split that finds the count.
                x.setupBody = [](Graph& g) {
                    return g.prim(T::V2I, P::PrimV2ToTup, {g.constant(T::V2I, VV2I{{1, 1}})});
                };
            },
            patternAt("608:13-52", "Tuple primTys")),
        geometryCase(
            "a primitive function of one value",
            [](Geometry& x) { x.primitiveBody = [](Graph& g) { return g.tuple({g.i(0)}); }; },
            stepAt("633:17-52")),
        geometryCase(
            "a primitive function without a vertex count",
            [](Geometry& x) { x.primitiveBody = [](Graph& g) { return g.tuple({g.i(0), g.i(0)}); }; },
            patternAt("635:21-71", "(stVertE, [vertCntE])")),
        geometryCase(
            "an emit function that is no geometry result",
            [](Geometry& x) { x.emitBody = [](Graph& g) { return g.f(1.0f); }; },
            patternAt("606:13-60", "GeometryOut stE pE sE cE oE")),
        geometryCase(
            "a position of two values",
            [](Geometry& x) { x.emitBody = [](Graph& g) { return emitWith(g, pair(g), g.f(1.0f), {}); }; },
            stepAt("645:25-30")),
        geometryCase(
            "a point size of two values",
            [](Geometry& x) {
                // The position is a uniform because emit has no argument to read. It must be
                // valid, as the position step (645) comes before the size step (646).
                x.emitBody = [](Graph& g) { return emitWith(g, g.uniform("p", T::V4F), pair(g), {}); };
            },
            stepAt("646:25-31")),
        geometryCase(
            "an output without interpolation",
            [](Geometry& x) {
                // The output is a bare float with no interpolation around it, which genIExp has no
                // case for.
                x.emitBody = [](Graph& g) { return emitWith(g, g.uniform("p", T::V4F), g.f(1.0f), {g.f(1.0f)}); };
            },
            nonExhaustiveAt("(590,5)-(592,106)", "function genIExp")),
        geometryCase(
            "a uniform of no single type",
            [](Geometry& x) {
                x.emitBody = [](Graph& g) { return emitWith(g, g.uniform("p", T::V4F), pairUniform(g), {}); };
            },
            patternAt("571:92-115", "Single t")),
    });
}

} // namespace
