// Conversion of a pipeline description into the expression graph: one pass whose fragment
// function computes a value from a chain of Let-bound values (each used twice) and a chain of
// values used once, 10^4 of each. Reports graph nodes stored per second of conversion.
//
// The show's main pipeline: converting it (the description made once, outside the timing) against
// storing the nodes of its graph once each into a fresh store, in id order, timed in the same
// iterations; the ratio says how much the conversion costs beyond storing what it produces. Both
// are timed in the thread's CPU time, so time the thread spends waiting for a processor on a busy
// machine counts for neither.
//
// Also: a chain of K Let-bound loops, each read inside the next one's step (so each must be
// given to the deeper level, its loop's state moved there), against the same chain whose loops
// read the bound value only in their initial state (no deeper use). Reports nodes and time per
// link of the chain.

#include "BrelvanVX.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Language.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <optional>

namespace {

using namespace Vexlin::Language;
using namespace Vexlin::Language::HOAS;
using namespace Vexlin::Language::Type;
namespace Core = Vexlin::Core;
namespace P = Vexlin::Language::PrimFun;
using V4F = Core::V4<float>;

constexpr int chainLength = 10000;

Exp<F, float> add(const Exp<F, float>& x, const Exp<F, float>& y)
{
    return PrimApp(P::PrimAddS<float>(), tup2(x, y));
}

GPOutput pipeline()
{
    Exp<F, float> shared = Uni<F>(IFloat{"s"});
    for (int k = 0; k < chainLength; ++k) {
        shared = Let(shared, [](auto v) { return add(v, v); });
    }
    Exp<F, float> unshared = Uni<F>(IFloat{"u"});
    for (int k = 0; k < chainLength; ++k) {
        unshared = PrimApp(P::PrimSin<float>(), unshared);
    }
    auto stream = Fetch("tris", Triangles, IV4F{"position"});
    auto prims = Transform([](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, ZT{}); }, stream);
    auto fb = FrameBuffer(hlist(ColorImage(n1, 0.0f)));
    auto ctx = AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<float>(), true))};
    auto pass = Accumulate(
        ctx, PassAll, [shared, unshared](auto) { return FragmentOut(hlist(add(shared, unshared))); },
        Rasterize(triangleCtx, prims), fb);
    return ScreenOut(PrjFrameBuffer("", ReifyType::tix0, pass));
}

void BM_ConvertPipeline(benchmark::State& state)
{
    const GPOutput out = pipeline();
    const Core::N builder = Vexlin::Convert::ToDeBruijn::convertGPOutput(out);
    std::int64_t nodes = 0;
    for (auto _ : state) {
        Core::DAG dag = Core::emptyDAG();
        benchmark::DoNotOptimize(builder.unN(dag));
        nodes = dag.dagExp.size();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertPipeline)->Unit(benchmark::kMillisecond);

// Seconds of CPU time the calling thread has used.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Per iteration: converting the main pipeline on an empty store, then storing the nodes of its graph
// (converted once beforehand) into another empty store, one request each, in id order.
void BM_ConvertMainPipelineAgainstStoringItsNodes(benchmark::State& state)
{
    const GPOutput out = Zintra::mainPipeline(BrelvanVX::wires());
    const Core::N builder = Vexlin::Convert::ToDeBruijn::convertGPOutput(out);
    Core::DAG graph = Core::emptyDAG();
    builder.unN(graph);
    const std::int64_t nodes = graph.dagExp.size();
    double convert = 0;
    double store = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        {
            Core::DAG dag = Core::emptyDAG();
            benchmark::DoNotOptimize(builder.unN(dag));
        }
        const double t1 = threadSeconds();
        {
            Core::DAG dag = Core::emptyDAG();
            for (std::int64_t id = 0; id < nodes; ++id) {
                benchmark::DoNotOptimize(
                    Core::hashcons(dag, Core::expIdType(graph, id), Core::toExp(graph, id)));
            }
        }
        const double t2 = threadSeconds();
        convert += t1 - t0;
        store += t2 - t1;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["convert_ms"] = 1000 * convert / n;
    state.counters["store_ms"] = 1000 * store / n;
    state.counters["convert_per_store"] = convert / store;
}
BENCHMARK(BM_ConvertMainPipelineAgainstStoringItsNodes)->Unit(benchmark::kMillisecond);

// x(k) = Let(x(k-1), v -> Loop(j -> j + v (inside: deeper) or j + 1, j < 100, j -> j, v)).
Exp<F, float> loopChain(int links, bool readInside)
{
    Exp<F, float> x = Uni<F>(IFloat{"s"});
    for (int k = 0; k < links; ++k) {
        x = Let(x, [&](const Exp<F, float>& v) {
            return Loop([&](auto j) { return add(j, readInside ? v : Const<F>(1.0f)); },
                        [](auto j) { return j < Const<F>(100.0f); }, [](auto j) { return j; }, v);
        });
    }
    return x;
}

void runLoopChain(benchmark::State& state, bool readInside)
{
    const auto links = static_cast<int>(state.range(0));
    const Core::N builder = Vexlin::Convert::ToDeBruijn::convertExp(loopChain(links, readInside).node(), 1);
    std::int64_t nodes = 0;
    for (auto _ : state) {
        Core::DAG dag = Core::emptyDAG();
        benchmark::DoNotOptimize(builder.unN(dag));
        nodes = dag.dagExp.size();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["links"] = static_cast<double>(links);
}

void BM_LetBoundLoopsReadInside(benchmark::State& state)
{
    runLoopChain(state, true);
}
BENCHMARK(BM_LetBoundLoopsReadInside)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

void BM_LetBoundLoopsReadOutside(benchmark::State& state)
{
    runLoopChain(state, false);
}
BENCHMARK(BM_LetBoundLoopsReadOutside)
    ->Arg(8)
    ->Arg(12)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

} // namespace
