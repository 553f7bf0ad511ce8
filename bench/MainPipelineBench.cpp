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

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace T = Vexlin::GL::Type;

namespace {

GLFWwindow* context()
{
    static GLFWwindow* window = [] {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (glfwInit() != GLFW_TRUE) {
            return static_cast<GLFWwindow*>(nullptr);
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        return glfwCreateWindow(1280, 720, "Main pipeline bench", nullptr, nullptr);
    }();
    if (window) {
        glfwMakeContextCurrent(window);
    }
    return window;
}

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Standard output and standard error dropped while it lives.
struct Quiet {
    NullBuffer sink;
    std::streambuf* out = std::cout.rdbuf(&sink);
    std::streambuf* err = std::cerr.rdbuf(&sink);
    ~Quiet()
    {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
};

// The main renderer of the show's scene, described anew.
T::Renderer compileMainRenderer(const BrelvanVX::CompiledWire& root)
{
    Quiet quiet;
    return Vexlin::GL::compileRenderer(Zintra::mainPipeline(root));
}

// One program as the driver got it: its stages' types and texts.
using ProgramSource = std::vector<std::pair<GLenum, std::string>>;

// The programs alive in the context (the bench's context holds only the renderer's).
std::vector<ProgramSource> livePrograms()
{
    std::vector<ProgramSource> programs;
    for (GLuint name = 1; name < 4096; ++name) {
        if (!glIsProgram(name)) {
            continue;
        }
        ProgramSource p;
        GLuint shaders[8];
        GLsizei count = 0;
        glGetAttachedShaders(name, 8, &count, shaders);
        for (GLsizei i = 0; i < count; ++i) {
            GLint type = 0, length = 0;
            glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
            glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
            std::string text(static_cast<std::size_t>(length), '\0');
            glGetShaderSource(shaders[i], length, nullptr, text.data());
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            p.emplace_back(static_cast<GLenum>(type), text);
        }
        programs.push_back(std::move(p));
    }
    return programs;
}

// Compiles and links every program as the renderer does (colour output "f0"); false when the
// driver rejects one.
bool compileAndLink(const std::vector<ProgramSource>& programs)
{
    bool ok = true;
    for (const ProgramSource& p : programs) {
        const GLuint program = glCreateProgram();
        std::vector<GLuint> shaders;
        for (const auto& [type, text] : p) {
            const GLuint shader = glCreateShader(type);
            const char* source = text.c_str();
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint compiled = GL_FALSE;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            ok = ok && compiled == GL_TRUE;
            glAttachShader(program, shader);
            shaders.push_back(shader);
        }
        glBindFragDataLocation(program, 0, "f0");
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ok = ok && linked == GL_TRUE;
        glDeleteProgram(program);
        for (GLuint shader : shaders) {
            glDeleteShader(shader);
        }
    }
    return ok;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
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
        programs = livePrograms();
        r.dispose();
    }
    for (const ProgramSource& p : programs) {
        for (const auto& stage : p) {
            sourceBytes += stage.second.size();
        }
    }
    if (programs.size() != 19) { // 15 scene passes, glitch, copy, text, brightness
        state.SkipWithError("expected the nineteen programs of the main renderer");
        return;
    }
    double rendererSeconds = 0;
    double driverSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        T::Renderer r = compileMainRenderer(root);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        r.dispose();
        const auto t2 = std::chrono::steady_clock::now();
        if (!compileAndLink(programs)) {
            state.SkipWithError("the driver rejected the renderer's shaders");
            return;
        }
        glFinish();
        const auto t3 = std::chrono::steady_clock::now();
        rendererSeconds += seconds(t0, t1);
        driverSeconds += seconds(t2, t3);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["renderer_ms"] = 1000 * rendererSeconds / n;
    state.counters["driver_ms"] = 1000 * driverSeconds / n;
    state.counters["ours_ms"] = 1000 * (rendererSeconds - driverSeconds) / n;
    state.counters["ours_per_driver"] = (rendererSeconds - driverSeconds) / driverSeconds;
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
