// Compiling the show's main pipeline (every scene pass of the show, the glitch, copy, text and
// brightness passes) on the driver, split into our part (describing the pipeline, converting it,
// generating the shaders, the renderer's own GL setup) and the driver's part (compiling and
// linking the same shaders, measured again on their own in the same run); and, of our part, the
// description with its conversion into the graph, and the description alone.
//
// Needs a GL context: run under xvfb-run. Mesa's shader cache is switched off so that every
// compilation compiles for real. The renderer's graph dump and trace go to a stream that drops
// them.

#include "BrelvanVX.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <vector>

namespace T = Vexlin::GL::Type;
using BenchSupport::ProgramSource;
using BenchSupport::seconds;

namespace {

GLFWwindow* context()
{
    return BenchSupport::hiddenContext(1280, 720, "Main pipeline bench", BenchSupport::ShaderCache::Off);
}

// The main renderer of the show's scene, described anew.
T::Renderer compileMainRenderer(const BrelvanVX::CompiledWire& root)
{
    BenchSupport::Quiet quiet;
    return Vexlin::GL::compileRenderer(Zintra::mainPipeline(root));
}

// Per iteration: describing and compiling the main renderer (dump and trace to a dropped stream),
// then the driver compiling and linking the same shaders alone; disposal is not timed. "ours" is
// the renderer's time less the driver's.
void BM_CompileMainPipelineAgainstDriver(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const BrelvanVX::CompiledWire root = BrelvanVX::wires();
    std::vector<ProgramSource> programs;
    std::size_t sourceBytes = 0;
    {
        T::Renderer r = compileMainRenderer(root);
        programs = BenchSupport::livePrograms();
        r.dispose();
    }
    for (const ProgramSource& p : programs) {
        for (const auto& stage : p.stages) {
            sourceBytes += stage.second.size();
        }
    }
    if (programs.size() != 19) { // 15 scene passes, glitch, copy, text, brightness
        state.SkipWithError("expected the nineteen programs of the main renderer");
        return;
    }
    const BenchSupport::CompileTimes times =
        BenchSupport::compileAgainstDriver(state, [&] { return compileMainRenderer(root); }, programs);
    if (state.error_occurred()) {
        return;
    }
    BenchSupport::reportCompileTimes(state, times);
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1000 * (times.renderer - times.driver) / n;
    state.counters["ours_per_driver"] = (times.renderer - times.driver) / times.driver;
    state.counters["programs"] = static_cast<double>(programs.size());
    state.counters["shader_kB"] = static_cast<double>(sourceBytes) / 1024.0;
}
BENCHMARK(BM_CompileMainPipelineAgainstDriver)->Unit(benchmark::kMillisecond)->Iterations(5);

// Describing the main pipeline and converting it into a graph on an empty store, as the renderer
// compiler's entry does first.
void BM_DescribeAndConvertMainPipeline(benchmark::State& state)
{
    const BrelvanVX::CompiledWire root = BrelvanVX::wires();
    std::int64_t nodes = 0;
    for (auto _ : state) {
        Vexlin::Core::DAG dag = Vexlin::Core::emptyDAG();
        const std::int64_t out =
            Vexlin::Convert::ToDeBruijn::convertGPOutput(Zintra::mainPipeline(root)).unN(dag);
        benchmark::DoNotOptimize(out);
        nodes = dag.dagExp.size();
    }
    state.counters["graph_nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_DescribeAndConvertMainPipeline)->Unit(benchmark::kMillisecond);

// Describing the main pipeline alone (the scene's compiled functions translated into the passes).
void BM_DescribeMainPipeline(benchmark::State& state)
{
    const BrelvanVX::CompiledWire root = BrelvanVX::wires();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Zintra::mainPipeline(root));
    }
}
BENCHMARK(BM_DescribeMainPipeline)->Unit(benchmark::kMillisecond);

} // namespace
