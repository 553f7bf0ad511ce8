// The distortion noise texture on all the machine's cores, against the same computation on one core
// measured in the same run.
//
// Each iteration computes the texture afresh twice, first on one thread, then on
// `noiseThreadCount()` threads (what the show's start-up uses), so both see the same load on the
// machine. The benchmark's time is the parallel one; counters: threads, one_core_ms, parallel_ms
// (means per iteration) and parallel_over_one_core, their ratio (at most 0.25 is the aim on four
// cores or more), and cores_used, the process's CPU time over the wall time of the parallel runs:
// the cores the machine actually gave them (on a busy machine fewer than the threads, and the
// ratio follows that, not the thread count). No display needed.

#include "ZintraPasses.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of CPU time the process has used, all its threads together.
double processCPUSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_DistortionNoise(benchmark::State& state)
{
    const unsigned threads = Zintra::noiseThreadCount();
    double oneCore = 0, parallel = 0, parallelCPU = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(Zintra::makeDistortionBitmap(1));
        const Clock::time_point t1 = Clock::now();
        const double cpu = processCPUSeconds();
        benchmark::DoNotOptimize(Zintra::makeDistortionBitmap(threads));
        parallelCPU += processCPUSeconds() - cpu;
        const Clock::time_point t2 = Clock::now();
        oneCore += std::chrono::duration<double>(t1 - t0).count();
        parallel += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["one_core_ms"] = 1000 * oneCore / n;
    state.counters["parallel_ms"] = 1000 * parallel / n;
    state.counters["parallel_over_one_core"] = parallel / oneCore;
    state.counters["cores_used"] = parallelCPU / parallel;
}
BENCHMARK(BM_DistortionNoise)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
