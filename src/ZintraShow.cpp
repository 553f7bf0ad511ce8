// The program's loading screen, start-up, main action and shutdown (Zintra.hpp).

#include "Zintra.hpp"

#include "Utility.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "platform/audio/Mixer.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <type_traits>
#include <utility>

namespace Zintra {

namespace {

namespace GL = Vexlin::GL;
namespace Font = Vexlin::Font;

// Where "Loading..." stands: a tenth of the screen's height per em, from the left edge inwards.
const Vexlin::Core::V3<Vexlin::Core::V3<float>> loadingTextPlacement{
    {0.075f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {-0.85f, 0.0f, 1.0f}};

FontAtlas makeAtlas(const char* path, std::string_view failure)
{
    return Font::createFontAtlas(loadFont(path, failure), Font::fontRenderer, showAtlasOptions);
}

} // namespace

int imageSideLimit()
{
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    return largest > 0 ? std::min(static_cast<int>(largest), maxImageSide) : maxImageSide;
}

LoadingScreen drawLoadingScreen()
{
    Renderer renderer = GL::compileRenderer(textPipeline());
    renderer.setScreenSize(windowWidth, windowHeight);
    FontAtlas atlas = makeAtlas(loadingFontPath, loadingFontFailure);
    const Mesh text = Font::buildTextMesh(atlas, showTextStyle, U"Loading...");
    GL::Mesh::addMesh(renderer, "textMesh", GL::Mesh::compileMesh(text), {});

    const SetterTable& uniforms = renderer.uniformSetter;
    GL::uniformFTexture2D("fontAtlas", uniforms)(Font::getTextureData(atlas));
    GL::uniformFloat("textAlpha", uniforms)(1.0f);
    GL::uniformM33F("textTransform", uniforms)(loadingTextPlacement);
    GL::uniformFloat("outlineWidth", uniforms)(atlasOutlineWidth(atlas));
    renderer.render();
    return LoadingScreen{std::move(renderer), std::move(atlas)};
}

ShowState startShow(const CompiledWire& root, const std::string& surfacePath,
                    std::function<void(float left, float right, std::optional<double> at,
                                       std::optional<double> from)>
                        setMasterVolume)
{
    const int maxSide = imageSideLimit();
    const Platform::Bitmap surface = decodeImage(surfacePath, surfaceImageFailure, maxSide);
    const Platform::Bitmap particle = decodeImage(particlePath, particleImageFailure, maxSide);

    Renderer renderer = GL::compileRenderer(mainPipeline(root));
    Utility::initUtility(renderer);
    FontAtlas atlas = makeAtlas(sceneFontPath, sceneFontFailure);
    Font::buildTextMesh(atlas, showTextStyle, U"Hello, gorgeous world!");

    // The fixed uniforms and textures; a texture is uploaded whether or not the pipeline reads it.
    const SetterTable& uniforms = renderer.uniformSetter;
    GL::uniformFTexture2D("fontAtlas", uniforms)(Font::getTextureData(atlas));
    GL::uniformFloat("outlineWidth", uniforms)(atlasOutlineWidth(atlas));
    GL::uniformFTexture2D("DistorsionTex", uniforms)(GL::Data::compileTexture2DRGBAF(false, true, distortionBitmap()));
    renderer.setScreenSize(windowWidth, windowHeight);
    GL::uniformFTexture2D("myTextureSampler", uniforms)(GL::Data::compileTexture2DRGBAF(true, false, surface));
    GL::uniformFTexture2D("ParticleTexture", uniforms)(GL::Data::compileTexture2DRGBAF(true, false, particle));
    GL::uniformFloat("brightness", uniforms)(1.0f);

    const ScenePlayer player(SceneEngine{
        [atlas](std::u32string_view text) { return Font::buildTextMesh(atlas, showTextStyle, text); },
        [](const Mesh& mesh) { return GL::Mesh::compileMesh(mesh); },
        [renderer](const ByteString& slot, const Mesh& mesh, const std::vector<ByteString>& names) {
            return GL::Mesh::addMesh(renderer, slot, mesh, names);
        },
        [](const Object& object, bool enabled) { GL::Data::enableObject(object, enabled); },
        std::move(setMasterVolume), renderer.uniformSetter});
    Schedule schedule = player.playWire(root, 0.0).events;
    return ShowState{std::move(renderer), std::move(atlas), std::move(schedule)};
}

void showMain(std::span<const std::string> arguments)
{
    // The sound output opens first and plays silence through the start-up, so that a sound server slow
    // to start a new stream does so meanwhile; the music decodes on a thread of its own meanwhile too.
    Platform::Audio::Mixer mixer("zintra", 2, 44100, 1024);
    std::future<Platform::Audio::SampleHandle> decoding =
        std::async(std::launch::async, [&mixer] { return mixer.load(musicPath, 1.0f); });

    const CompiledWire root = BrelvanVX::wires(); // numbered before any window exists

    GLFWwindow* const window = openWindow();
    const LoadingScreen loading = drawLoadingScreen();
    glfwSwapBuffers(window);
    glfwPollEvents();

    // The fade-out sets the volume for show times as heard, on the clock the show's time zero is on;
    // time zero is known only once the music plays, after the player is made, and the fade runs only
    // in the frame loop, after that. A silent mixer does nothing with it.
    std::optional<ShowClock::time_point> timeZero;
    ShowState show = startShow(
        root, surfaceTexturePath(arguments),
        [&mixer, &timeZero](float left, float right, std::optional<double> at, std::optional<double> from) {
            if (!at || !timeZero) {
                mixer.setMasterVolume(left, right);
                return;
            }
            const auto heard = [zero = *timeZero](double showTime) {
                return zero + std::chrono::duration_cast<ShowClock::duration>(std::chrono::duration<double>(showTime));
            };
            mixer.setMasterVolume(left, right, heard(*at), from ? std::optional(heard(*from)) : std::nullopt);
        });
    const Platform::Audio::SampleHandle music = decoding.get();
    // Time zero is when the music's first frame will be heard (the mixer first waits for an output
    // still holding its stream back, with the loading screen up), and the mixer keeps the music in
    // step with the clock from there: the pictures and the sound share one clock, whatever the
    // output's latency and however late the audio thread or the whole program runs.
    static_assert(std::is_same_v<ShowClock, Platform::Audio::Clock>);
    timeZero = mixer.playInStep(music, 1.0f, 1.0f, 0.0f, 1.0f);

    const FrameLoopIO io{
        [zero = *timeZero] { return elapsedSeconds(ShowClock::now(), zero); },
        show.renderer.render,
        [window] {
            glfwSwapBuffers(window);
            glfwPollEvents();
        },
        [window] { return glfwGetKey(window, GLFW_KEY_ESCAPE); }};
    frameLoop(io, lookupFrameSetters(show.renderer.uniformSetter), initialShowCamera(), std::move(show.schedule));

    mixer.stop(music);
    mixer.stopAll();
    show.renderer.dispose();
    closeWindow(window);
    mixer.shutdown();
}

} // namespace Zintra
