#pragma once
// The harness the benchmark programs share: a hidden GL window and context, Mesa's shader cache
// switched off where every compilation must compile for real, standard output and error dropped
// while the engine writes its dumps and traces, the seconds between two clock readings, and the
// driver baseline of a renderer's compilation (its live programs' shaders read back, then compiled
// and linked again on their own).
//
// The context is one per program: the first call opens it, later calls make it current again.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

struct GLFWwindow;

namespace BenchSupport {

// Sets the variable that keeps Mesa from serving shaders out of its on-disk cache; call before the
// context is made.
void switchOffShaderCache();

enum class ShaderCache { Keep, Off };

// A hidden window of the given size with an OpenGL 3.2 core-profile context, made current; null
// without a display (run under xvfb-run). Size, title and cache choice count on the first call only.
GLFWwindow* hiddenContext(int width, int height, const char* title, ShaderCache cache);

// A stream buffer that drops everything written to it.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Standard output and standard error dropped while it lives.
struct Quiet {
    NullBuffer sink;
    std::streambuf* out = std::cout.rdbuf(&sink);
    std::streambuf* err = std::cerr.rdbuf(&sink);
    Quiet() = default;
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    ~Quiet()
    {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
};

inline double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// One program as the driver got it: its stages' types and texts, and the colour outputs bound
// before linking (in order, from location 0).
struct ProgramSource {
    std::vector<std::pair<GLenum, std::string>> stages;
    std::vector<std::string> outputs;
};

// The programs alive in the current context, found by name (a bench's context holds only the
// renderer's), each with the one colour output "f0" that every pass of the benchmarked renderers
// writes.
std::vector<ProgramSource> livePrograms();

// Compiles and links every program, deleting each afterwards; false when the driver rejects one.
bool compileAndLink(const std::vector<ProgramSource>& programs);
bool compileAndLink(const ProgramSource& program);

// Total seconds of a renderer's compilation and of the driver's part of it.
struct CompileTimes {
    double renderer = 0;
    double driver = 0;
};

// Per iteration of `state`: `compile()` (a renderer, up to glFinish), then, after disposing of it
// untimed, the driver compiling and linking `programs` alone (up to glFinish). Sets the state's error
// and stops when the driver rejects them.
template <class Compile>
CompileTimes compileAgainstDriver(benchmark::State& state, Compile compile, const std::vector<ProgramSource>& programs)
{
    CompileTimes times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = compile();
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        r.dispose();
        const auto t2 = std::chrono::steady_clock::now();
        if (!compileAndLink(programs)) {
            state.SkipWithError("the driver rejected the renderer's shaders");
            break;
        }
        glFinish();
        const auto t3 = std::chrono::steady_clock::now();
        times.renderer += seconds(t0, t1);
        times.driver += seconds(t2, t3);
    }
    return times;
}

// Sets the counters "renderer_ms" and "driver_ms": the per-iteration means of `times`.
inline void reportCompileTimes(benchmark::State& state, const CompileTimes& times)
{
    const auto n = static_cast<double>(state.iterations());
    state.counters["renderer_ms"] = 1000 * times.renderer / n;
    state.counters["driver_ms"] = 1000 * times.driver / n;
}

// Total host seconds of a frame drawn by the engine and of the same frame drawn by a baseline.
struct FrameTimes {
    double ours = 0;
    double baseline = 0;
};

// Per iteration of `state`: `ours()`, then `baseline()`, each timed up to its return (the host's
// part of the frame) and followed by an untimed glFinish, so neither frame waits for the other's
// drawing.
template <class Ours, class Baseline>
FrameTimes frameAgainstBaseline(benchmark::State& state, Ours ours, Baseline baseline)
{
    FrameTimes times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ours();
        const auto t1 = std::chrono::steady_clock::now();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        baseline();
        const auto t3 = std::chrono::steady_clock::now();
        glFinish();
        times.ours += seconds(t0, t1);
        times.baseline += seconds(t2, t3);
    }
    return times;
}

} // namespace BenchSupport
