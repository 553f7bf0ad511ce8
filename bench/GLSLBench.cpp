// Generating the vertex, geometry and fragment shaders of one pass whose expressions hold about
// 10^4 graph nodes, against compiling and linking the same three texts with the GL driver; and
// translating K loops one after another in one stage, per loop, against K plain applications.
//
// The driver part needs a GL context: run under xvfb-run. Mesa's shader cache is switched off so
// that every iteration compiles for real.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
namespace G = Vexlin::GL::GLSLCodeGen;

namespace {

using T = InputType;

Ty single(T t)
{
    return Single{t};
}

// Builds nodes straight into one store.
struct Builder {
    DAG dag = emptyDAG();
    float next = 0.5f; // distinct constants, so that the chain does not fold into shared nodes

    const Ty& type(std::int64_t id) const { return expIdType(dag, id); }
    std::int64_t f(float x) { return const_(dag, single(T::Float), VFloat{x}); }
    std::int64_t i(std::int32_t x) { return const_(dag, single(T::Int), VInt{x}); }
    std::int64_t arg(std::int64_t level, const Ty& t) { return ::Vexlin::Core::var(dag, t, level, show(t)); }

    std::int64_t tuple(const Ids& xs)
    {
        std::vector<Ty> types;
        for (std::int64_t x : xs) {
            types.push_back(type(x));
        }
        return tup(dag, Tuple{types}, xs);
    }

    std::int64_t prim(T result, PrimFun p, const Ids& xs)
    {
        return primApp(dag, single(result), p, xs.size() == 1 ? xs[0] : tuple(xs));
    }

    std::int64_t part(std::int64_t t, std::int64_t k)
    {
        const auto& members = type(t).get<Tuple>().members;
        std::int64_t after = 0;
        for (std::size_t j = static_cast<std::size_t>(k) + 1; j < members.size(); ++j) {
            after += static_cast<std::int64_t>(G::codeGenType(members[j]).size());
        }
        return prj(dag, members[static_cast<std::size_t>(k)], after, t);
    }

    std::int64_t function(const Ty& argument, std::int64_t bodyExpr) { return lam(dag, argument, body(dag, bodyExpr)); }

    // `steps` rounds of x = x * c + sin(x): six nodes a round.
    std::int64_t chain(std::int64_t x, int steps)
    {
        for (int k = 0; k < steps; ++k) {
            next += 0.001f;
            x = prim(T::Float, PrimFun::PrimAdd,
                     {prim(T::Float, PrimFun::PrimMul, {x, f(next)}), prim(T::Float, PrimFun::PrimSin, {x})});
        }
        return x;
    }
};

constexpr int stepsPerStage = 550;

// One pass: position and normal in; the vertex stage hands on the normal and a float made by a long
// chain, the geometry stage passes triangles through with another chain per vertex, the fragment
// stage makes its colour with a third.
struct Pass {
    Builder b;
    Attributes attributes{{"position", T::V3F}, {"normal", T::V3F}};
    std::int64_t vertex = 0, geometry = 0, fragment = 0, filter = 0;

    Pass()
    {
        const Ty v3 = single(T::V3F), v4 = single(T::V4F), f1 = single(T::Float);

        const Ty vertexIn = Tuple{{v3, v3}};
        const std::int64_t in = b.arg(0, vertexIn);
        const std::int64_t position = b.part(in, 0), normal = b.part(in, 1);
        const std::int64_t seed = b.prim(T::Float, PrimFun::PrimDot, {position, normal});
        const std::int64_t bent = b.chain(seed, stepsPerStage);
        const std::int64_t xyz = b.prim(T::V3F, PrimFun::PrimAddS, {position, bent});
        const std::int64_t split = primApp(b.dag, Tuple{{f1, f1, f1}}, PrimFun::PrimV3ToTup, xyz);
        const std::int64_t clip = b.prim(T::V4F, PrimFun::PrimMulMatVec,
                                         {uni(b.dag, single(T::M44F), "MVP"),
                                          b.prim(T::V4F, PrimFun::PrimTupToV4,
                                                 {b.part(split, 0), b.part(split, 1), b.part(split, 2), b.f(1.0f)})});
        vertex = b.function(vertexIn, vertexOut(b.dag, clip, b.f(1.0f), {}, {smooth(b.dag, normal), smooth(b.dag, bent)}));

        const Ty record = Tuple{{v4, f1, Tuple{}, Tuple{{v3, f1}}}};
        const Ty triangle = Tuple{{record, record, record}};
        const std::int64_t input = b.arg(0, triangle);
        const std::int64_t setup = b.function(triangle, b.tuple({input, b.i(1)}));
        const std::int64_t primState = b.arg(0, triangle);
        const std::int64_t zero = b.i(0);
        const std::int64_t primitive = b.function(triangle, b.tuple({zero, zero, primState, zero, primState, b.i(3)}));
        const Ty vertexState = Tuple{{single(T::Int), triangle}};
        const std::int64_t vs = b.arg(0, vertexState);
        const std::int64_t index = b.part(vs, 0), corners = b.part(vs, 1);
        // A value of the corner the index names: `offset` expressions before the end of its vertex's
        // four (position, point size, normal, bent).
        auto corner = [&](std::int64_t offset, const Ty& t) {
            const std::int64_t is1 = b.prim(T::Bool, PrimFun::PrimEqual, {index, b.i(1)});
            const std::int64_t is2 = b.prim(T::Bool, PrimFun::PrimEqual, {index, b.i(2)});
            const std::int64_t c0 = prj(b.dag, t, 8 + offset, corners);
            const std::int64_t c1 = prj(b.dag, t, 4 + offset, corners);
            const std::int64_t c2 = prj(b.dag, t, offset, corners);
            const std::int64_t otherwise = cond(b.dag, t, is2, c2, c0);
            return cond(b.dag, t, is1, c1, otherwise);
        };
        const std::int64_t cornerPosition = corner(3, v4), cornerNormal = corner(1, v3), cornerBent = corner(0, f1);
        const std::int64_t wobble = b.chain(cornerBent, stepsPerStage);
        const std::int64_t nextVertex = b.tuple({b.prim(T::Int, PrimFun::PrimAdd, {index, b.i(1)}), corners});
        const std::int64_t emit = b.function(
            vertexState, geometryOut(b.dag, nextVertex, cornerPosition, b.f(1.0f), {},
                                     {smooth(b.dag, cornerNormal), smooth(b.dag, wobble)}));
        geometry = geometryShader(b.dag, 3, OutputPrimitive::TrianglesOutput, 3, setup, primitive, emit);

        const Ty fragmentIn = Tuple{{v3, f1}};
        const std::int64_t fin = b.arg(0, fragmentIn);
        const std::int64_t light =
            b.prim(T::Float, PrimFun::PrimDot, {b.part(fin, 0), uni(b.dag, single(T::V3F), "light")});
        const std::int64_t shade =
            b.chain(b.prim(T::Float, PrimFun::PrimAdd, {light, b.part(fin, 1)}), stepsPerStage);
        fragment = b.function(fragmentIn, fragmentOut(b.dag, {b.prim(T::V4F, PrimFun::PrimTupToV4,
                                                                     {shade, shade, b.f(0.0f), b.f(1.0f)})}));
        filter = passAll(b.dag);
        b.dag.expUniverseV = mkExpUni(b.dag);
    }

    struct Texts {
        std::string vertex, geometry, fragment;
    };

    Texts generate() const
    {
        const G::VertexShaderCode v = G::codeGenVertexShader(b.dag, {}, attributes, toExp(b.dag, vertex));
        const G::GeometryShaderCode g =
            G::codeGenGeometryShader(b.dag, {}, FetchPrimitive::Triangles, v.outputs, toExp(b.dag, geometry));
        const G::FragmentShaderCode f =
            G::codeGenFragmentShader(b.dag, {}, g.outputs, toExp(b.dag, filter), toExp(b.dag, fragment));
        return {v.text, g.text, f.text};
    }
};

const Pass& pass()
{
    static const Pass* p = new Pass;
    return *p;
}

// The hidden window whose context compiles the shaders; null without a display.
GLFWwindow* context()
{
    return BenchSupport::hiddenContext(64, 64, "GLSL bench", BenchSupport::ShaderCache::Off);
}

// The three stages as one program for the driver (no colour output bound).
BenchSupport::ProgramSource programOf(Pass::Texts&& texts)
{
    return {{{GL_VERTEX_SHADER, std::move(texts.vertex)},
             {GL_GEOMETRY_SHADER, std::move(texts.geometry)},
             {GL_FRAGMENT_SHADER, std::move(texts.fragment)}},
            {}};
}

void BM_GenerateStages(benchmark::State& state)
{
    const Pass& p = pass();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Pass::Texts texts = p.generate();
        bytes = texts.vertex.size() + texts.geometry.size() + texts.fragment.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["nodes"] = static_cast<double>(p.b.dag.dagTy.size());
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GenerateStages)->Unit(benchmark::kMillisecond);

// K loops side by side in one fragment stage, each over a state that starts at the stage input
// (so every loop's value depends on level 0 and stays cached), summed in a chain. Binding the
// state of each loop must cost in proportion to the cached values that depend on that level, not
// to everything cached so far. The plain baseline is the same chain over K applications of `sin`.
struct Sequence {
    Builder b;
    std::int64_t root = 0;
    std::int64_t plainRoot = 0;

    explicit Sequence(int k)
    {
        const Ty f1 = single(T::Float);
        const std::int64_t x = b.arg(0, f1);
        const std::int64_t state = b.arg(1, f1);
        std::int64_t sum = x, plain = x;
        for (int i = 0; i < k; ++i) {
            const std::int64_t limit = b.f(1.0f + static_cast<float>(i));
            const std::int64_t step = b.function(f1, b.prim(T::Float, PrimFun::PrimAdd, {state, b.f(1.0f)}));
            const std::int64_t test = b.function(f1, b.prim(T::Bool, PrimFun::PrimLessThan, {state, limit}));
            const std::int64_t result = b.function(f1, state);
            const std::int64_t l = loop(b.dag, f1, step, test, result, x);
            sum = b.prim(T::Float, PrimFun::PrimAdd, {sum, l});
            plain = b.prim(T::Float, PrimFun::PrimAdd, {plain, b.prim(T::Float, PrimFun::PrimSin, {limit})});
        }
        root = sum;
        plainRoot = plain;
    }
};

void runSequence(benchmark::State& state, bool loops)
{
    const Sequence s(static_cast<int>(state.range(0)));
    const G::StageInputs inputs{{Vexlin::GL::GLSLSyntax::variable("v0")}};
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        G::TranslationState ts;
        benchmark::DoNotOptimize(G::codeGenExp(s.b.dag, {}, inputs, loops ? s.root : s.plainRoot, ts));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["us_per_item"] =
        1e6 * seconds / (static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)));
}

void BM_LoopsInSequence(benchmark::State& state)
{
    runSequence(state, true);
}
BENCHMARK(BM_LoopsInSequence)->Arg(100)->Arg(400)->Arg(3200)->Unit(benchmark::kMillisecond);

void BM_PlainApplicationsInSequence(benchmark::State& state)
{
    runSequence(state, false);
}
BENCHMARK(BM_PlainApplicationsInSequence)->Arg(100)->Arg(400)->Arg(3200)->Unit(benchmark::kMillisecond);

// Per iteration: generating the texts, then compiling and linking them. The counters give both
// times and how many times longer the driver takes.
void BM_GenerateAgainstDriver(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const Pass& p = pass();
    double generateSeconds = 0;
    double driverSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Pass::Texts texts = p.generate();
        const auto t1 = std::chrono::steady_clock::now();
        if (!BenchSupport::compileAndLink(programOf(std::move(texts)))) {
            state.SkipWithError("the driver rejected the generated shaders");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        generateSeconds += std::chrono::duration<double>(t1 - t0).count();
        driverSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["generate_ms"] = 1000 * generateSeconds / n;
    state.counters["driver_ms"] = 1000 * driverSeconds / n;
    state.counters["driver_per_generate"] = driverSeconds / generateSeconds;
}
BENCHMARK(BM_GenerateAgainstDriver)->Unit(benchmark::kMillisecond);

} // namespace
