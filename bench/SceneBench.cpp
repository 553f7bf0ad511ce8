// The show's scene tree: building it, numbering and compiling it, and turning the compiled
// functions of every drawable node into shader texts, with the peak heap each step takes and the
// size of the largest generated shader.
//
// 1. BM_BuildTree: the first build of the whole tree (one iteration: the tree is built once and
//    kept).
// 2. BM_SymbolicShapes, the baseline: every shape function of the tree applied once to the
//    symbolic parameters (t, or (t, s)): the expressions the compilation starts from, without
//    extraction.
// 3. BM_NumberAndCompile: `transWire` over the whole tree (numbering, applying every function,
//    extracting every component's graph). `per_baseline` is its time over the baseline's.
// 4. BM_Shaders: for each of the 15 drawable nodes, a pass applying its compiled functions in a
//    vertex function as the scene passes do (parameters from the attribute "position"): the
//    bindings built and converted into the graph, the vertex and fragment texts generated.
//    Counters: the largest vertex shader in bytes and lines, all texts together, and the time
//    over the baseline's.

#include "BrelvanVX.hpp"

#include "support/HeapMeter.hpp"
#include "tests/support/NodePass.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace BrelvanVX;
using Clock = std::chrono::steady_clock;
using HeapMeter::PeakMeter;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Every node of a tree, pre-order, groups included.
template <class N, class S> void collect(const Wire<N, S>& w, std::vector<const Wire<N, S>*>& out)
{
    out.push_back(&w);
    if (w.template getIf<WHorizontal>() != nullptr || w.template getIf<WVertical>() != nullptr) {
        for (const Wire<N, S>& child : wWires(w)) {
            collect(child, out);
        }
    }
}

// Seconds per run of the baseline, measured by BM_SymbolicShapes.
double baselineSeconds = 0.0;

// --- the baseline -------------------------------------------------------------------------------

std::size_t symbolicShapes(const SourceWire& tree)
{
    std::vector<const SourceWire*> nodes;
    collect(tree, nodes);
    const Mu::Mu t = Mu::Var("t");
    const Knot::V2<Mu::Mu> p{t, Mu::Var("s")};
    std::size_t built = 0;
    for (const SourceWire* w : nodes) {
        if (const auto* curve = w->getIf<Wire1D>()) {
            benchmark::DoNotOptimize(curve->wVertex1(t));
            ++built;
        } else if (const auto* surface = w->getIf<Wire2D>()) {
            benchmark::DoNotOptimize(surface->wVertex(p));
            ++built;
            for (const auto* f : {&surface->wNormal, &surface->wColor}) {
                if (*f) {
                    benchmark::DoNotOptimize((**f)(p));
                    ++built;
                }
            }
            if (surface->wAlpha) {
                benchmark::DoNotOptimize((*surface->wAlpha)(p));
                ++built;
            }
        }
    }
    return built;
}

// --- the benchmarks are below; a scene pass per drawable node comes from NodePass --------------------

// --- the benchmarks ------------------------------------------------------------------------------------

void BM_BuildTree(benchmark::State& state)
{
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        benchmark::DoNotOptimize(&sceneTree());
        peak = meter.bytes();
    }
    std::vector<const SourceWire*> nodes;
    collect(sceneTree(), nodes);
    state.counters["nodes"] = static_cast<double>(nodes.size());
    state.counters["peak_bytes"] = peak;
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMicrosecond)->Iterations(1);

void BM_SymbolicShapes(benchmark::State& state)
{
    std::size_t functions = 0;
    double total = 0;
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        const Clock::time_point t0 = Clock::now();
        functions = symbolicShapes(sceneTree());
        total += seconds(Clock::now() - t0);
        peak = meter.bytes();
    }
    baselineSeconds = total / static_cast<double>(state.iterations());
    state.counters["functions"] = static_cast<double>(functions);
    state.counters["peak_bytes"] = peak;
}
BENCHMARK(BM_SymbolicShapes)->Unit(benchmark::kMillisecond);

void BM_NumberAndCompile(benchmark::State& state)
{
    double total = 0;
    double peak = 0;
    std::int64_t counter = 0;
    for (auto _ : state) {
        PeakMeter meter;
        const Clock::time_point t0 = Clock::now();
        auto compiled = transWire(sceneTree(), 0);
        total += seconds(Clock::now() - t0);
        peak = meter.bytes();
        counter = compiled.second;
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["numbered_nodes"] = static_cast<double>(counter);
    state.counters["peak_bytes"] = peak;
    state.counters["per_baseline"] = total / static_cast<double>(state.iterations()) / baselineSeconds;
}
BENCHMARK(BM_NumberAndCompile)->Unit(benchmark::kMillisecond);

void BM_Shaders(benchmark::State& state)
{
    const CompiledWire show = wires();
    std::vector<const CompiledWire*> nodes;
    collect(show, nodes);
    std::vector<const CompiledWire*> drawable;
    for (const CompiledWire* w : nodes) {
        if (w->getIf<Wire1D>() != nullptr || w->getIf<Wire2D>() != nullptr) {
            drawable.push_back(w);
        }
    }
    double total = 0;
    double peak = 0;
    std::size_t largest = 0, largestLines = 0, bytes = 0;
    std::int64_t largestNode = -1;
    for (auto _ : state) {
        PeakMeter meter;
        const Clock::time_point t0 = Clock::now();
        bytes = 0;
        for (const CompiledWire* w : drawable) {
            const NodePass::Stages texts = NodePass::generate(NodePass::passOf(*w)).value();
            bytes += texts.vertex.size() + texts.fragment.size();
            if (texts.vertex.size() > largest) {
                largest = texts.vertex.size();
                largestLines =
                    static_cast<std::size_t>(std::count(texts.vertex.begin(), texts.vertex.end(), '\n'));
                largestNode = wInfo(*w);
            }
        }
        total += seconds(Clock::now() - t0);
        peak = meter.bytes();
    }
    state.counters["passes"] = static_cast<double>(drawable.size());
    state.counters["largest_vertex_bytes"] = static_cast<double>(largest);
    state.counters["largest_vertex_lines"] = static_cast<double>(largestLines);
    state.counters["largest_node"] = static_cast<double>(largestNode);
    state.counters["all_text_bytes"] = static_cast<double>(bytes);
    state.counters["peak_bytes"] = peak;
    state.counters["per_baseline"] = total / static_cast<double>(state.iterations()) / baselineSeconds;
}
BENCHMARK(BM_Shaders)->Unit(benchmark::kMillisecond);

} // namespace
