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

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/Language.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

// --- heap accounting: live and peak bytes of this program's operator new ------------------------

namespace {

std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* allocate(std::size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    liveBytes += malloc_usable_size(p);
    peakBytes = std::max(peakBytes, liveBytes);
    return p;
}

void release(void* p) noexcept
{
    if (p != nullptr) {
        liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

// Peak bytes above the level at construction.
class PeakMeter {
public:
    PeakMeter() : base_(liveBytes) { peakBytes = liveBytes; }
    double bytes() const { return static_cast<double>(peakBytes - base_); }

private:
    std::size_t base_;
};

} // namespace

void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace {

using namespace BrelvanVX;
namespace Core = Vexlin::Core;
namespace G = Vexlin::GL::GLSLCodeGen;
namespace L = Vexlin::Language;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using F3 = Knot::V3<ShaderFloat>;
using Clock = std::chrono::steady_clock;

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

// --- a scene pass per drawable node ------------------------------------------------------------------

struct Shape {
    F3 position;
    F3 normal;
    F3 colour;
    ShaderFloat alpha;
};

Shape shapeAt(const CompiledWire& w, const L::Exp<L::V, V3F>& input)
{
    const Core::V3<ShaderFloat> p = L::unpack_(input);
    const ShaderFloat zero = L::Const<L::V>(0.0f), one = L::Const<L::V>(1.0f);
    if (const auto* curve = w.getIf<Wire1D>()) {
        const F3 point = curve->wVertex1(p.x);
        return {point, {zero, zero, zero}, point, one};
    }
    const auto& surface = *w.getIf<Wire2D>();
    const Knot::V2<ShaderFloat> uv{p.x, p.y};
    const F3 normal = surface.wNormal ? (*surface.wNormal)(uv) : F3{zero, zero, zero};
    return {surface.wVertex(uv), normal, surface.wColor ? (*surface.wColor)(uv) : normal,
            surface.wAlpha ? (*surface.wAlpha)(uv) : one};
}

L::Exp<L::V, V3F> packed(const F3& v)
{
    return L::pack_(Core::V3<ShaderFloat>{v.x, v.y, v.z});
}

L::GPOutput passOf(const CompiledWire& w)
{
    using namespace Vexlin::Language;
    const auto stream = Fetch("stream" + std::to_string(wInfo(w)), Triangles, IV3F{"position"});
    const auto primitives = Transform(
        [w](const Exp<V, V3F>& input) {
            const Shape s = shapeAt(w, input);
            const auto clip = mulMV_(
                Uni<V>(IM44F{"MVP"}),
                pack_(Core::V4<ShaderFloat>{s.position.x, s.position.y, s.position.z, Const<V>(1.0f)}));
            return VertexOut(clip, Const<V>(1.0f), ZT{},
                             hlist(Smooth(packed(s.normal)), Smooth(packed(s.colour)), Flat(s.alpha)));
        },
        stream);
    const auto frameBuffer = FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0, 0, 0, 1})));
    const auto context =
        AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Less, true),
                                                ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
    const auto pass = Accumulate(
        context, PassAll,
        [](const auto& in) {
            const auto [normal, colour, alpha] = untup3(in);
            const auto c = unpack_(colour + normal * Const<F>(0.0f));
            return FragmentOutRastDepth(hlist(pack_(Core::V4<Exp<F, float>>{c.x, c.y, c.z, alpha})));
        },
        Rasterize(triangleCtx, primitives), frameBuffer);
    return ScreenOut(PrjFrameBuffer("", tix0, pass));
}

struct Texts {
    std::string vertex;
    std::string fragment;
};

Texts generate(const L::GPOutput& pipeline)
{
    Core::DAG dag = Core::emptyDAG();
    Vexlin::Convert::ToDeBruijn::convertGPOutput(pipeline).unN(dag);
    dag.expUniverseV = Core::mkExpUni(dag);
    std::optional<Core::Transform> transform;
    std::optional<Core::Fetch> fetch;
    std::optional<Core::Accumulate> accumulate;
    for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
        const Core::Exp& e = Core::toExp(dag, id);
        if (const auto* t = e.getIf<Core::Transform>()) {
            transform = *t;
        } else if (const auto* f = e.getIf<Core::Fetch>()) {
            fetch = *f;
        } else if (const auto* a = e.getIf<Core::Accumulate>()) {
            accumulate = *a;
        }
    }
    const G::VertexShaderCode vertex =
        G::codeGenVertexShader(dag, {}, fetch->attributes, Core::toExp(dag, transform->function));
    const G::FragmentShaderCode fragment =
        G::codeGenFragmentShader(dag, {}, vertex.outputs, Core::toExp(dag, accumulate->filter),
                                 Core::toExp(dag, accumulate->function));
    return {vertex.text, fragment.text};
}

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
            const Texts texts = generate(passOf(*w));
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
