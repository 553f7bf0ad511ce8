// The show's start-up split into its kinds of work, and the frame time of the whole show, against a
// plain frame measured in the same run.
//
// BM_StartUp runs the start-up's steps in the program's order in the show's own window (full screen
// 1280 x 720) and times each: numbering the scene, decoding the two images, compiling the four
// renderers (loading screen, main pipeline, and each atlas's bake renderer with its clear, which is
// what creating an atlas does), baking glyphs ("Loading...", "Hello, gorgeous world!" and every text
// the scene player lays out, timed inside the player's text-mesh call), computing the noise texture,
// and the rest (mesh and texture uploads, objects, uniforms). It runs once: the scene numbering and
// the noise are computed on first use only. Counters are milliseconds.
//
// BM_ShowFrames starts the show the same way and plays it in real time, as the program does, through
// the whole schedule (about 79 s): each frame's time is the time between two buffer swaps. It reports
// the median (as the benchmark's time), the worst frame and the show time it ended at, the first
// frame, the frame count, and the median of a plain frame (clear and swap only) measured just before,
// with the ratio of the two medians.
//
// Needs a display: run under xvfb-run -s "-screen 0 1280x720x24". Mesa's shader cache is switched off
// so every compilation compiles for real; compile traces and the fade's lines are dropped.

#include "Zintra.hpp"
#include "ZintraPasses.hpp"

#include "Utility.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace GL = Vexlin::GL;
namespace Font = Vexlin::Font;
using Clock = std::chrono::steady_clock;

GLFWwindow* window()
{
    static GLFWwindow* const w = [] {
        BenchSupport::switchOffShaderCache();
        return Zintra::openWindow();
    }();
    glfwMakeContextCurrent(w);
    return w;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `step`, adds its milliseconds to `total` and returns its result.
template <class F> auto timed(double& total, F&& step)
{
    const Clock::time_point start = Clock::now();
    if constexpr (std::is_void_v<decltype(step())>) {
        step();
        glFinish();
        total += msSince(start);
    } else {
        auto result = step();
        glFinish();
        total += msSince(start);
        return result;
    }
}

void BM_StartUp(benchmark::State& state)
{
    if (!window()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        BenchSupport::Quiet quiet;
        double numbering = 0, decoding = 0, compiling = 0, baking = 0, noise = 0;
        const Clock::time_point start = Clock::now();

        const Zintra::CompiledWire root = timed(numbering, [] { return BrelvanVX::wires(); });

        // The loading screen.
        GL::Type::Renderer loading = timed(compiling, [] { return GL::compileRenderer(Zintra::textPipeline()); });
        loading.setScreenSize(1280, 720);
        const Platform::TrueTypeFont loadingFont = Zintra::loadFont(Zintra::loadingFontPath, "");
        const Font::FontAtlas loadingAtlas = timed(compiling, [&] {
            return Font::createFontAtlas(loadingFont, Font::fontRenderer, Zintra::showAtlasOptions);
        });
        const auto text = timed(baking, [&] {
            return Font::buildTextMesh(loadingAtlas, Zintra::showTextStyle, U"Loading...");
        });
        GL::Mesh::addMesh(loading, "textMesh", GL::Mesh::compileMesh(text), {});
        loading.render();

        // The show's start-up.
        const Platform::Bitmap surface = timed(decoding, [] {
            return Zintra::decodeImage(Zintra::defaultSurfacePath, "");
        });
        const Platform::Bitmap particle = timed(decoding, [] { return Zintra::decodeImage(Zintra::particlePath, ""); });
        GL::Type::Renderer main =
            timed(compiling, [&] { return GL::compileRenderer(Zintra::mainPipeline(root)); });
        Utility::initUtility(main);
        const Platform::TrueTypeFont sceneFont = Zintra::loadFont(Zintra::sceneFontPath, "");
        const Font::FontAtlas atlas = timed(compiling, [&] {
            return Font::createFontAtlas(sceneFont, Font::fontRenderer, Zintra::showAtlasOptions);
        });
        timed(baking, [&] { Font::buildTextMesh(atlas, Zintra::showTextStyle, U"Hello, gorgeous world!"); });
        const Platform::Bitmap& distortion = timed(noise, [] { return std::cref(Zintra::distortionBitmap()); });
        GL::uniformFTexture2D("DistorsionTex", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(false, true, distortion));
        GL::uniformFTexture2D("myTextureSampler", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(true, false, surface));
        GL::uniformFTexture2D("ParticleTexture", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(true, false, particle));
        const Zintra::ScenePlayer player(Zintra::SceneEngine{
            [&](std::u32string_view t) {
                return timed(baking, [&] { return Font::buildTextMesh(atlas, Zintra::showTextStyle, t); });
            },
            [](const Zintra::Mesh& mesh) { return GL::Mesh::compileMesh(mesh); },
            [&main](const Zintra::ByteString& slot, const Zintra::Mesh& mesh, const std::vector<Zintra::ByteString>& names) {
                return GL::Mesh::addMesh(main, slot, mesh, names);
            },
            [](const Zintra::Object& object, bool on) { GL::Data::enableObject(object, on); },
            [](float, float) {}, main.uniformSetter});
        benchmark::DoNotOptimize(player.playWire(root, 0.0));
        glFinish();
        const double total = msSince(start);
        state.SetIterationTime(total / 1000.0);

        state.counters["numbering_ms"] = numbering;
        state.counters["decoding_ms"] = decoding;
        state.counters["compiling_ms"] = compiling;
        state.counters["baking_ms"] = baking;
        state.counters["noise_ms"] = noise;
        state.counters["rest_ms"] = total - numbering - decoding - compiling - baking - noise;
        state.counters["total_ms"] = total;
        main.dispose();
    }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_ShowFrames(benchmark::State& state)
{
    GLFWwindow* const w = window();
    if (!w) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        // A plain frame: clear the screen and swap.
        std::vector<double> plain;
        Clock::time_point last = Clock::now();
        for (int i = 0; i < 200; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glfwSwapBuffers(w);
            glfwPollEvents();
            plain.push_back(msSince(last));
            last = Clock::now();
        }

        BenchSupport::Quiet quiet;
        Zintra::ShowState show = Zintra::startShow(BrelvanVX::wires(), Zintra::defaultSurfacePath, [](float, float) {});
        std::vector<double> frames;
        std::vector<double> frameEnds; // show time at each frame's end, in seconds
        const Clock::time_point zero = Clock::now();
        last = zero;
        const Zintra::FrameLoopIO io{
            [zero] { return Zintra::elapsedSeconds(Clock::now(), zero); }, show.renderer.render,
            [&] {
                glfwSwapBuffers(w);
                glfwPollEvents();
                frames.push_back(msSince(last));
                last = Clock::now();
                frameEnds.push_back(Zintra::elapsedSeconds(last, zero));
            },
            [] { return 0; }};
        Zintra::frameLoop(io, Zintra::lookupFrameSetters(show.renderer.uniformSetter), Zintra::initialShowCamera(),
                          std::move(show.schedule));
        const double showSeconds = std::chrono::duration<double>(Clock::now() - zero).count();
        show.renderer.dispose();

        const double frameMedian = median(frames);
        state.SetIterationTime(frameMedian / 1000.0);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["show_s"] = showSeconds;
        state.counters["median_ms"] = frameMedian;
        const auto worst = std::max_element(frames.begin(), frames.end());
        state.counters["worst_ms"] = frames.empty() ? 0.0 : *worst;
        state.counters["worst_at_s"] = frames.empty() ? 0.0 : frameEnds[static_cast<std::size_t>(worst - frames.begin())];
        state.counters["first_ms"] = frames.empty() ? 0.0 : frames.front();
        state.counters["plain_median_ms"] = median(plain);
        state.counters["median_over_plain"] = frameMedian / median(plain);
    }
}
BENCHMARK(BM_ShowFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
