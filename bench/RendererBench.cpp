// Compiling a three-pass renderer (a scene pass into a texture, a distortion pass sampling it and a
// slot texture into a second texture, a screen pass sampling that) against the driver compiling
// and linking the same shaders; and the host time of `render` for a frame without objects against
// the same frame's GL calls made directly.
//
// Needs a GL context: run under xvfb-run. Mesa's shader cache is switched off so that every
// compilation compiles for real. The renderer's trace is written to a stream that drops it.

#include "Vexlin/GL.hpp"
#include "Vexlin/Language.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
namespace T = Vexlin::GL::Type;
using BenchSupport::ProgramSource;

namespace {

using V2F = Core::V2<float>;
using V4F = Core::V4<float>;
using M44F = Core::V4<V4F>;

constexpr std::uint32_t targetSize = 256;
constexpr int screenWidth = 640;
constexpr int screenHeight = 360;

// ---------------------------------------------------------------------------------------------
// The pipeline.

auto colourBuffer(const V4F& clear)
{
    return FrameBuffer(hlist(ColorImage(n1, clear)));
}

auto colourContext()
{
    return AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
}

template <class FB> auto texture2D(const FB& frameBuffer)
{
    return HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                         Texture<F>(Texture2D{Float{RGBA{}}, n1}, Core::V2<std::uint32_t>{targetSize, targetSize},
                                    NoMip, hlist(PrjFrameBuffer("", tix0, frameBuffer))));
}

VertexOut<std::tuple<>, V2F> quadVertex(const Exp<V, V2F>& p)
{
    const Exp<V, float> one = Const<V>(1.0f);
    const Exp<V, float> half = Const<V>(0.5f);
    const auto [x, y] = unpack_(p);
    return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, one, one}), one, ZT{},
                     hlist(NoPerspective((p * half) + half)));
}

template <class Fragment, class Under> auto screenQuadPass(const Fragment& fragment, const Under& under)
{
    auto stream = Rasterize(triangleCtx, Transform(quadVertex, Fetch("ScreenQuad", Triangles, IV2F{"position"})));
    return Accumulate(colourContext(), PassAll, fragment, stream, under);
}

GPOutput pipeline()
{
    // Scene: positions through a matrix, a colour waving with time.
    auto sceneStream = Rasterize(
        triangleCtx, Transform(
                         [](const Exp<V, V4F>& p) {
                             const Exp<V, V4F> clip = mulMV_(Uni<V>(IM44F{"MVP"}), p);
                             return VertexOut(clip, Const<V>(1.0f), ZT{}, hlist(Smooth(p)));
                         },
                         Fetch("scene", Triangles, IV4F{"position"})));
    auto scene = Accumulate(
        colourContext(), PassAll,
        [](const Exp<F, V4F>& p) {
            const auto [x, y, z, w] = unpack_(p);
            const Exp<F, float> t = Uni<F>(IFloat{"time"});
            const Exp<F, float> wave = sin_(x * Const<F>(7.0f) + t) * cos_(y * Const<F>(5.0f) - t);
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{wave, z, w, Const<F>(1.0f)})));
        },
        sceneStream, colourBuffer(V4F{0, 0, 0, 1}));

    // Distortion: the scene, shifted by a noise texture.
    auto sceneTexture = texture2D(scene);
    auto noise = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                               TextureSlot<F>("noise", Texture2D{Float{RGBA{}}, n1}));
    auto distorted = screenQuadPass(
        [=](const Exp<F, V2F>& uv) {
            const auto [nx, ny, nz, nw] = unpack_(texture_(noise, uv));
            const Exp<F, V2F> shift = pack_(Core::V2<Exp<F, float>>{nx, ny}) * Uni<F>(IFloat{"amount"});
            return FragmentOut(hlist(texture_(sceneTexture, uv + shift)));
        },
        colourBuffer(V4F{0, 0, 0, 1}));

    // Screen: the distorted image times a brightness.
    auto distortedTexture = texture2D(distorted);
    auto screen = screenQuadPass(
        [=](const Exp<F, V2F>& uv) {
            return FragmentOut(hlist(texture_(distortedTexture, uv) * Uni<F>(IFloat{"brightness"})));
        },
        colourBuffer(V4F{0, 0, 0, 1}));
    return ScreenOut(PrjFrameBuffer("", tix0, screen));
}

// ---------------------------------------------------------------------------------------------
// The context and a compilation with its dump and trace dropped.

GLFWwindow* context()
{
    return BenchSupport::hiddenContext(screenWidth, screenHeight, "Renderer bench", BenchSupport::ShaderCache::Off);
}

T::Renderer compileQuietly(const GPOutput& p)
{
    BenchSupport::Quiet quiet;
    return Vexlin::GL::compileRenderer(p);
}

// Per iteration: compiling the renderer (dump and trace included, to a dropped stream), then the
// driver compiling and linking the same shaders; disposal is not timed.
void BM_CompileRendererAgainstDriver(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const GPOutput p = pipeline();
    std::vector<ProgramSource> programs;
    {
        T::Renderer r = compileQuietly(p);
        programs = BenchSupport::livePrograms();
        r.dispose();
    }
    if (programs.size() != 3) {
        state.SkipWithError("expected the three programs of the renderer");
        return;
    }
    const BenchSupport::CompileTimes times =
        BenchSupport::compileAgainstDriver(state, [&] { return compileQuietly(p); }, programs);
    if (state.error_occurred()) {
        return;
    }
    BenchSupport::reportCompileTimes(state, times);
    state.counters["renderer_per_driver"] = times.renderer / times.driver;
}
BENCHMARK(BM_CompileRendererAgainstDriver)->Unit(benchmark::kMillisecond);

// The GL work of one frame of the pipeline without objects, made directly: per pass its target,
// viewport and clear, and the texture binding of each pass that samples a render texture.
struct DirectFrame {
    GLuint framebuffers[2] = {};
    GLuint textures[2] = {};

    DirectFrame()
    {
        glGenTextures(2, textures);
        glGenFramebuffers(2, framebuffers);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, targetSize, targetSize, 0, GL_RGBA, GL_FLOAT, nullptr);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[i]);
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
            const GLenum buffer = GL_COLOR_ATTACHMENT0;
            glDrawBuffers(1, &buffer);
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    ~DirectFrame()
    {
        glDeleteFramebuffers(2, framebuffers);
        glDeleteTextures(2, textures);
    }

    static void clear()
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void run() const
    {
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[i]);
            (void)glGetError();
            glViewport(0, 0, targetSize, targetSize);
            clear();
            if (i == 1) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, textures[0]);
            }
        }
        glViewport(0, 0, screenWidth, screenHeight);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        const GLenum back = GL_BACK_LEFT;
        glDrawBuffers(1, &back);
        clear();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
    }
};

// Host time of `render` (the queued GL work is finished outside the timing) against the direct
// calls of the same frame.
void BM_RenderFrameWithoutObjects(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    T::Renderer r = compileQuietly(pipeline());
    r.setScreenSize(screenWidth, screenHeight);
    const DirectFrame direct;
    const BenchSupport::FrameTimes times =
        BenchSupport::frameAgainstBaseline(state, [&] { r.render(); }, [&] { direct.run(); });
    const double renderSeconds = times.ours;
    const double directSeconds = times.baseline;
    r.dispose();
    const auto n = static_cast<double>(state.iterations());
    state.counters["render_us"] = 1e6 * renderSeconds / n;
    state.counters["direct_us"] = 1e6 * directSeconds / n;
    state.counters["render_per_direct"] = renderSeconds / directSeconds;
}
BENCHMARK(BM_RenderFrameWithoutObjects)->Unit(benchmark::kMicrosecond);

} // namespace
