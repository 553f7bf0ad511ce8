// Render state, render textures and pass framebuffers on the driver: what is created, the trace
// it writes, the calls each frame makes, and what the targets hold after a frame.

#include "Vexlin/GL/Backend.hpp"

#include "Vexlin/Core/Traversals.hpp"
#include "Vexlin/GL/Compile.hpp"

#include "GLDrawSupport.hpp"
#include "PassGraphSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace PassGraph;
namespace Bk = Vexlin::GL::Backend;
namespace C = Vexlin::GL::Compile;
namespace T = Vexlin::GL::Type;
using TestSupport::fatalMessage;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Calls = std::vector<std::string>;

namespace {

// Fixture for tests that leave framebuffers of their own bound. It puts the window's framebuffer
// and back buffer in place both before and after a test, so neither a test's start nor what
// follows it depends on the last binding.
struct PassesOnDriver : testing::Test {
    void SetUp() override
    {
        GLHarness::context();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The draw buffer belongs to the framebuffer bound at the time, so this has to follow the
        // bind of framebuffer 0. The screen pass test leaves the window with other draw buffers,
        // among them lists that name no buffer.
        glDrawBuffer(GL_BACK);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Runs even when an ASSERT leaves the test early, so a pass framebuffer does not stay bound.
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
    }
};

// What `body` writes to standard output and what it stops with ("no failure").
struct Output {
    std::string text;
    std::string failure;
};

// The failure comes back as text and not as an exception, so the capture opened here is closed on
// both paths. Google Test allows one capture of standard output at a time, so `body` must not
// start another.
Output outputOf(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    const std::string failure = fatalMessage(body);
    return {testing::internal::GetCapturedStdout(), failure};
}

// The pipeline nodes of the passes, each once in ascending node order, as the renderer compiler
// hands them to the render textures.
std::vector<Exp> passUniverse(const Graph& g, const std::vector<Exp>& passes)
{
    std::vector<Exp> all;
    for (const Exp& p : passes) {
        // Two passes can reach the same nodes, for instance when one samples what the other draws.
        // The collected list therefore holds duplicates until nubS removes them.
        const std::vector<Exp> reached = gpUniverse_(g.dag, p);
        all.insert(all.end(), reached.begin(), reached.end());
    }
    return Bk::nubS(all);
}

// Nodes are compared by their text, so a failed expectation prints something readable.
std::vector<std::string> shown(const std::vector<Exp>& nodes)
{
    std::vector<std::string> out;
    for (const Exp& n : nodes) {
        out.push_back(show(n));
    }
    return out;
}

std::string n(GLuint name)
{
    return std::to_string(name);
}

// The recorder prints "out" for a generated name, so tests learn the name of a new framebuffer
// from the binding that the pass compilation leaves behind. It has to be asked for before anything
// else is bound.
GLuint drawFramebuffer()
{
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    return static_cast<GLuint>(bound);
}

// Reads from the framebuffer currently bound for drawing, so the pass's own framebuffer must still
// be bound.
GLuint depthAttachment()
{
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return static_cast<GLuint>(name);
}

// Level 0 of a texture, `channels` floats per texel.
std::vector<float> texels(GLenum target, GLuint texture, GLenum format, std::size_t count)
{
    // `count` is the number of floats in the whole level, not per texel: 16 * 16 * 4 = 1024 for
    // RGBA and 256 for depth. GL writes the full level, so a smaller count would run past the
    // buffer. The -1 marks values that were never written. The texture stays bound to `target`.
    std::vector<float> out(count, -1.0f);
    glBindTexture(target, texture);
    glGetTexImage(target, 0, format, GL_FLOAT, out.data());
    return out;
}

// Every texel equals `texel` (within `tolerance`, for depths stored in fewer bits).
testing::AssertionResult allTexels(const std::vector<float>& values, const std::vector<float>& texel,
                                   float tolerance = 0.0f)
{
    // The expected texel repeats over the list: with four channels, value 6 is compared with
    // texel[2], the blue of the second texel. `texel` must not be empty.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::abs(values[i] - texel[i % texel.size()]) > tolerance) {
            return testing::AssertionFailure() << "value " << values[i] << " at " << i;
        }
    }
    return testing::AssertionSuccess();
}

// --- render state -----------------------------------------------------------------------------

TEST_F(PassesOnDriver, RenderStateHasOneUnknownEntryPerCombinedUnit)
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // Created after the test's own query of the limit, so the one line expected is the query made
    // by mkRenderState.
    GLCallRecorder recorder;
    const T::RenderState state = Bk::mkRenderState();
    EXPECT_EQ(recorder.lines(), Calls{"glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, out)"});
    ASSERT_EQ(state.textureUnitState.size(), units);
    for (std::int64_t u = 0; u < units; ++u) {
        // -1 stands for a unit whose binding is not known. 0 could not, since it is what GL itself
        // uses for no texture.
        EXPECT_EQ(state.textureUnitState.read(u), -1);
    }
    EXPECT_EQ(state.renderTargetSize.get(), (V2<std::uint32_t>{0, 0}));
}

// --- render textures ----------------------------------------------------------------------------

// Three passes; the samplers' numbers follow the node order, not the passes that read them.
struct ThreePasses {
    Graph g;
    std::int64_t p0, a, b;
    std::int64_t linear, slot, point, pointRepeat, output;

    ThreePasses()
    {
        p0 = g.draw(g.clear({colour(1, 0, 0, 1)}), "p0");
        const std::int64_t texture0 = g.texture2D({g.image(p0, 0)});
        linear = g.samplerOf(texture0, Filter::LinearFilter, EdgeMode::ClampToEdge);
        // Reads a named slot and not a pass's image, so it should get a name, "diffuse", and no
        // texture object.
        slot = g.samplerOf(textureSlot(g.dag, "diffuse", Texture2D{FloatT{ColorArity::RGBA}, 1}),
                           Filter::LinearFilter, EdgeMode::Repeat);
        a = g.draw(g.clear({colour(0, 1, 0, 1)}), "a", {linear, slot});
        point = g.samplerOf(g.texture2D({g.image(a, 0)}), Filter::PointFilter, EdgeMode::ClampToEdge);
        // Shows p0's image again, but to pass b and with other sampling. Numbering by pass would
        // put it late; by node order it comes first.
        pointRepeat = g.samplerOf(texture0, Filter::PointFilter, EdgeMode::Repeat);
        b = g.draw(g.clear({colour(0, 0, 1, 1)}), "b", {point, pointRepeat});
        // The pipeline's sampler output: read by no pass.
        output = g.samplerOf(g.texture2D({g.image(b, 0)}), Filter::LinearFilter, EdgeMode::ClampToBorder);
        g.complete();
    }

    // Starts at the last pass and finds the ones it depends on, which gives p0, a, b. `output` is
    // not reachable from there.
    std::vector<Exp> passes() const { return Bk::orderedFrameBuffersFromGP(g.dag, g.node(b)); }
};

TEST_F(PassesOnDriver, RenderTexturesAreNumberedInNodeOrderWithOneTraceLineEach)
{
    ThreePasses t;
    const Graph& g = t.g;
    // The rest depends on this order and on no pass being missing, so the test stops here if it is
    // wrong.
    ASSERT_EQ(shown(t.passes()), shown(g.nodes({t.p0, t.a, t.b})));

    Bk::RenderTextures textures;
    const Output out = outputOf([&] {
        // `output` is handed in by name because no pass reads it, so it is absent from the
        // universe of the passes.
        textures = Bk::mkRenderTextures(g.dag, passUniverse(g, t.passes()), {{"result", g.node(t.output)}});
    });
    ASSERT_EQ(out.failure, "no failure");

    // The expected numbers 0 to 3. They match neither the order in which the samplers were made
    // nor the order of the passes that read them.
    const std::vector<std::int64_t> numbered{t.pointRepeat, t.point, t.linear, t.output};
    std::string trace;
    std::vector<GLuint> objects;
    for (std::size_t k = 0; k < numbered.size(); ++k) {
        SCOPED_TRACE(k);
        const Exp& s = g.node(numbered[k]);
        ASSERT_EQ(textures.renderTextures.count(s), 1u);
        const Bk::RenderTexture texture = textures.renderTextures.at(s);
        objects.push_back(texture.textureObject);
        // The driver chooses the object names, so the expected trace is put together from the
        // names returned.
        trace += " -- Render Texture " + std::to_string(k) + "(texture object " + n(texture.textureObject) +
                 "): \n";
        EXPECT_EQ(textures.renderTextureNames.at(s), "renderTex_" + std::to_string(k));
        EXPECT_EQ(texture.target, GLenum(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsTexture(texture.textureObject));
    }
    EXPECT_EQ(out.text, trace);
    EXPECT_EQ(textures.renderTextures.size(), numbered.size());
    // The slot sampler appears here and has no part in the numbering: four textures for five
    // samplers.
    EXPECT_EQ(textures.slotSamplerNames, (Bk::ExpMap<std::string>{{g.node(t.slot), "diffuse"}}));

    // Per pass, the samplers showing its image, in node order.
    EXPECT_EQ(shown(textures.passSamplers(g.node(t.p0))), shown(g.nodes({t.pointRepeat, t.linear})));
    EXPECT_EQ(shown(textures.passSamplers(g.node(t.a))), shown(g.nodes({t.point})));
    EXPECT_EQ(shown(textures.passSamplers(g.node(t.b))), shown(g.nodes({t.output})));
    // The clear node below b's drawing is not what `output` shows. The samplers belong to the node
    // whose image they read, here the drawing on top of it.
    EXPECT_EQ(textures.passSamplers(g.node(g.node(t.b).get<Accumulate>().previous)), std::vector<Exp>{});

    Calls released;
    {
        GLCallRecorder recorder;
        // One delete call per texture, in the order of the numbers.
        textures.release();
        released = recorder.lines();
    }
    Calls expected;
    for (GLuint object : objects) {
        expected.push_back("glDeleteTextures(1, [" + n(object) + "])");
        EXPECT_FALSE(glIsTexture(object));
    }
    EXPECT_EQ(released, expected);
}

// Covers a slot sampler read by a pass and one handed in as an output. The release runs under the
// recorder too, so neither making nor releasing may issue a call.
TEST_F(PassesOnDriver, SlotSamplersGetNoTexture)
{
    Graph g;
    const std::int64_t slot =
        g.samplerOf(textureSlot(g.dag, "atlas", Texture2D{FloatT{ColorArity::RGBA}, 1}));
    const std::int64_t pass = g.draw(g.clear({colour(0, 0, 0, 1)}), "text", {slot});
    // A sampler output over a texture slot is named, not created.
    const std::int64_t out =
        g.samplerOf(textureSlot(g.dag, "other", Texture2D{FloatT{ColorArity::RGBA}, 1}), Filter::PointFilter);
    g.complete();
    Bk::RenderTextures textures;
    Calls calls;
    Output output;
    {
        GLCallRecorder recorder;
        output = outputOf([&] {
            textures = Bk::mkRenderTextures(g.dag, passUniverse(g, g.nodes({pass})), {{"out", g.node(out)}});
            textures.release();
        });
        calls = recorder.lines();
    }
    EXPECT_EQ(output.text, "");
    EXPECT_EQ(calls, Calls{});
    EXPECT_TRUE(textures.renderTextures.empty());
    EXPECT_EQ(textures.slotSamplerNames,
              (Bk::ExpMap<std::string>{{g.node(slot), "atlas"}, {g.node(out), "other"}}));
    EXPECT_EQ(textures.passSamplers(g.node(pass)), std::vector<Exp>{});
}

// The reader lists its samplers as mipped, second, first, yet the two plain textures are made
// before the mipped one because the node order decides. The unsupported mip levels then stop the
// third texture.
TEST_F(PassesOnDriver, AFailureAtTextureNLeavesTheLinesBeforeIt)
{
    Graph g;
    const std::int64_t source = g.image(g.draw(g.clear({colour(0, 0, 0, 1)}), "source"), 0);
    const std::int64_t first = g.samplerOf(g.texture2D({source}), Filter::PointFilter);
    const std::int64_t second = g.samplerOf(g.texture2D({source}), Filter::LinearFilter);
    const std::int64_t mipped =
        g.samplerOf(g.texture2D({source}, 16, 1, Mip{0, 3}), Filter::LinearFilter, EdgeMode::ClampToBorder);
    const std::int64_t reader = g.draw(g.clear({colour(0, 0, 0, 1)}), "reader", {mipped, second, first});
    g.complete();
    const Output out = outputOf([&] { Bk::mkRenderTextures(g.dag, passUniverse(g, g.nodes({reader})), {}); });
    EXPECT_EQ(out.failure, "FIXME: Only NoMip textures are supported yet!");
    const std::string line0 = " -- Render Texture 0(texture object ";
    const std::string line1 = " -- Render Texture 1(texture object ";
    ASSERT_EQ(out.text.rfind(line0, 0), 0u) << out.text;
    // Start of the second line. Only the beginning of each line is compared, since the object
    // names vary.
    const std::size_t second_line = out.text.find('\n') + 1;
    EXPECT_EQ(out.text.compare(second_line, line1.size(), line1), 0) << out.text;
    // Exactly two line ends, so the texture that failed wrote no line of its own.
    EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 2);
}

// --- the screen pass ----------------------------------------------------------------------------

TEST_F(PassesOnDriver, TheScreenPassDrawsIntoTheWindowAtTheScreenSize)
{
    // The placement holds whether the pass draws into the window, which output is shown, counted
    // from 1, and how many outputs there are. {true, 2, 2} gives the draw buffers [0,
    // GL_BACK_LEFT]: the first output is dropped and the second reaches the window.
    struct Case {
        const char* name;
        Bk::PassPlacement placement;
        std::pair<std::uint64_t, std::uint64_t> screen;
        std::string trace;
        Calls frame;
        V2<std::uint32_t> target;
    };
    const std::string bind = "glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0)";
    // GL_NONE is 0, which the recorder prints as a number.
    const std::vector<Case> cases{
        {"before any screen size",
         {true, 1, 2},
         {0, 0},
         " -- last pass output count: 2  outIdx: 1\n",
         {"glViewport(0, 0, 0, 0)", bind, "glDrawBuffers(2, [GL_BACK_LEFT, 0])"},
         {0, 0}},
        {"the second of two outputs shown",
         {true, 2, 2},
         {640, 480},
         " -- last pass output count: 2  outIdx: 2\n",
         {"glViewport(0, 0, 640, 480)", bind, "glDrawBuffers(2, [0, GL_BACK_LEFT])"},
         {640, 480}},
        {"an output index out of range",
         {true, 3, 1},
         {1280, 720},
         " -- last pass output count: 1  outIdx: 3\n",
         {"glViewport(0, 0, 1280, 720)", bind, "glDrawBuffers(1, [0])"},
         {1280, 720}},
        {"sizes reduced to their low 32 bits",
         {true, 1, 1},
         {(std::uint64_t{1} << 32) + 640, std::uint64_t{1} << 31},
         " -- last pass output count: 1  outIdx: 1\n",
         {"glViewport(0, 0, 640, -2147483648) -> GL_INVALID_VALUE", bind, "glDrawBuffers(1, [GL_BACK_LEFT])"},
         {640, 2147483648u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        const std::int64_t pass = g.clear({colour(0, 0, 0, 1)});
        g.complete();
        const T::RenderState state = T::newRenderState(1);
        // Starts at 0 by 0 and is set only after the pass is compiled, so a frame can show the
        // expected size only if the setup reads it when it runs.
        const Bk::ScreenSize screen{{0, 0}};
        Bk::PassSetup setup;
        Calls compile, frame, release;
        {
            GLCallRecorder recorder;
            const Output out = outputOf([&] {
                setup = Bk::mkPassSetup(
                    screen, state, g.dag, {}, [](const Exp&) { return std::vector<Exp>{}; }, c.placement,
                    g.node(pass));
            });
            EXPECT_EQ(out.text, c.trace);
            compile = recorder.lines();
            // Emptied between the phases, so that compiling, a frame and the release are each
            // compared alone.
            recorder.clear();
            screen.set(c.screen);
            setup.setup();
            frame = recorder.lines();
            recorder.clear();
            setup.release();
            release = recorder.lines();
        }
        // The window's framebuffer exists already, so compiling creates nothing and the release
        // has nothing to delete.
        EXPECT_EQ(compile, Calls{});
        EXPECT_EQ(frame, c.frame);
        EXPECT_EQ(state.renderTargetSize.get(), c.target);
        EXPECT_EQ(release, Calls{});
    }
}

// --- off-screen passes --------------------------------------------------------------------------

// A clear pass of a depth and two colour images, each colour image sampled through its own texture.
// The sampler of the last colour sorts first, so slot 0 receives colour number 1.
struct TwoTargets {
    Graph g;
    std::int64_t pass, firstColour, lastColour, reader;
    std::vector<Exp> passes;

    explicit TwoTargets(std::int64_t layers = 1)
    {
        // The two clear colours differ, so a read back shows which of them was used.
        pass = g.clear({DepthImage{1, 0.25f}, colour(0.25f, 0.5f, 0.75f, 1.0f), colour(1, 0, 1, 1)});
        // More than one layer turns both textures into 2D arrays; the layered test passes 3.
        lastColour = g.samplerOf(g.texture2D({g.image(pass, 0)}, 16, layers), Filter::PointFilter);
        firstColour = g.samplerOf(g.texture2D({g.image(pass, 1)}, 16, layers), Filter::LinearFilter);
        reader = g.draw(g.clear({colour(0, 0, 0, 1)}), "reader", {lastColour, firstColour});
        g.complete();
        passes = Bk::orderedFrameBuffersFromGP(g.dag, g.node(reader));
    }
};

// Draws one full-window triangle writing red to colour 0 and green to colour 1.
void drawTwoColours()
{
    const std::string header = "#version 150 core\n";
    // linkProgram binds f0 and f1 to colour numbers 0 and 1. Which texture each reaches is left to
    // the draw buffers the pass has set.
    const GLuint program = GLDraw::linkProgram(
        header + "in vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n", "",
        header + "out vec4 f0;\nout vec4 f1;\nvoid main() { f0 = vec4(1.0, 0.0, 0.0, 1.0); f1 = vec4(0.0, "
                 "1.0, 0.0, "
                 "1.0); }\n",
        {"position"}, 2);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const std::vector<float> triangle = GLDraw::fullScreenTriangle();
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangle.size() * sizeof(float)), triangle.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Stride 0 means tightly packed, and the null pointer is offset 0 into the buffer bound above.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The triangle lies at depth 0.5, behind the 0.25 the pass clears to, so a less-than test
    // would reject it.
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

// Follows an off-screen pass through its life: compiling, a frame's setup and clear, a draw that
// tells the two outputs apart, and the release.
TEST_F(PassesOnDriver, ATwoTargetPassCompletesClearsAndMapsItsOutputs)
{
    TwoTargets t;
    const Graph& g = t.g;
    ASSERT_EQ(shown(t.passes), shown(g.nodes({t.pass, t.reader})));
    testing::internal::CaptureStdout();
    const Bk::RenderTextures textures = Bk::mkRenderTextures(g.dag, passUniverse(g, t.passes), {});
    testing::internal::GetCapturedStdout();
    const GLuint last = textures.renderTextures.at(g.node(t.lastColour)).textureObject;
    const GLuint first = textures.renderTextures.at(g.node(t.firstColour)).textureObject;

    const T::RenderState state = T::newRenderState(1);
    Bk::PassSetup setup;
    Calls compile;
    Output out;
    {
        GLCallRecorder recorder;
        out = outputOf([&] {
            // Not the window, and two outputs. The screen size is 0 by 0, so it cannot be the
            // source of the 16 by 16 viewport expected below.
            setup = Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, state, g.dag, textures.renderTextures,
                                    textures.passSamplers, {false, 0, 2}, g.node(t.pass));
        });
        compile = recorder.lines();
    }
    ASSERT_EQ(out.failure, "no failure");
    // Both names come from the framebuffer that compiling left bound, so they are read before it
    // is unbound for the frame.
    const GLuint framebuffer = drawFramebuffer();
    const GLuint depth = depthAttachment();
    EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Slots follow the samplers' node order and colour numbers follow the pass's image list. Slot
    // 0 holds colour number 1, so the mapping, read by colour number, is attachment 1 and then
    // attachment 0.
    EXPECT_EQ(out.text, " -- FBO init: \n"
                        "    - alloc: \n"
                        "    - bind: \n"
                        "    - attach to color slot #0  texture object #" +
                            n(last) +
                            " with color number #1: \n"
                            "    - attach to color slot #1  texture object #" +
                            n(first) +
                            " with color number #0: \n"
                            "    - FBO mapping: [\"gl_COLOR_ATTACHMENT1\",\"gl_COLOR_ATTACHMENT0\"]\n"
                            "    - mappig setup: \n"
                            "    - alloc depth texture: \n"
                            "    - bind depth texture: \n"
                            "    - define depth texture: \n"
                            "    - attach depth texture: \n"
                            "    - check FBO completeness: \n");
    // Most steps are followed by an error query, which the recorder lists as a line of its own.
    // The texture parameters run through to the definition without one.
    const std::string error = "glGetError()";
    const std::string parameter = "glTexParameteri(GL_TEXTURE_2D, ";
    EXPECT_EQ(compile,
              (Calls{"glGenFramebuffers(1, out)",
                     error,
                     "glBindFramebuffer(GL_DRAW_FRAMEBUFFER, " + n(framebuffer) + ")",
                     error,
                     "glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, " +
                         n(last) + ", 0)",
                     error,
                     "glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, " +
                         n(first) + ", 0)",
                     error,
                     "glDrawBuffers(2, [GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT0])",
                     error,
                     "glGenTextures(1, out)",
                     error,
                     "glBindTexture(GL_TEXTURE_2D, " + n(depth) + ")",
                     error,
                     parameter + "GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)",
                     parameter + "GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)",
                     parameter + "GL_TEXTURE_MAG_FILTER, GL_NEAREST)",
                     parameter + "GL_TEXTURE_MIN_FILTER, GL_NEAREST)",
                     parameter + "GL_TEXTURE_BASE_LEVEL, 0)",
                     parameter + "GL_TEXTURE_MAX_LEVEL, 0)",
                     "glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 16, 16, 0, GL_DEPTH_COMPONENT, "
                     "GL_UNSIGNED_BYTE, null)",
                     error,
                     "glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, " +
                         n(depth) + ", 0)",
                     error,
                     "glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)"}));

    // A frame: the setup binds the framebuffer and takes its size, the clear fills both targets with
    // the one clear colour and the depth with its value.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    Calls frame;
    {
        GLCallRecorder recorder;
        setup.setup();
        frame = recorder.lines();
    }
    // The viewport comes from the attached textures. The draw buffers are not set again, because
    // they are part of the framebuffer's own state.
    EXPECT_EQ(frame, (Calls{"glBindFramebuffer(GL_DRAW_FRAMEBUFFER, " + n(framebuffer) + ")", error,
                            "glViewport(0, 0, 16, 16)"}));
    EXPECT_EQ(state.renderTargetSize.get(), (V2<std::uint32_t>{16, 16}));
    C::compileClearFrameBuffer(g.node(t.pass))();
    glFinish();
    // Compared without tolerance, so the texture has to hold these values exactly; an 8-bit
    // channel would give 0.25 back as 64/255, about 0.251.
    EXPECT_TRUE(allTexels(texels(GL_TEXTURE_2D, first, GL_RGBA, 16 * 16 * 4), {0.25f, 0.5f, 0.75f, 1.0f}));
    // The last colour's own clear value, 1, 0, 1, 1, is not used: glClear fills every draw buffer
    // with the one clear colour, here that of the first colour.
    EXPECT_TRUE(allTexels(texels(GL_TEXTURE_2D, last, GL_RGBA, 16 * 16 * 4), {0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(allTexels(texels(GL_TEXTURE_2D, depth, GL_DEPTH_COMPONENT, 16 * 16), {0.25f}, 1e-4f));

    // Colour number 0 goes to the first colour's texture, 1 to the last's.
    setup.setup();
    drawTwoColours();
    // Output f0 is red and goes to draw buffer entry 0, attachment 1, which is this texture; green
    // goes to attachment 0.
    EXPECT_TRUE(allTexels(texels(GL_TEXTURE_2D, first, GL_RGBA, 16 * 16 * 4), {1, 0, 0, 1}));
    EXPECT_TRUE(allTexels(texels(GL_TEXTURE_2D, last, GL_RGBA, 16 * 16 * 4), {0, 1, 0, 1}));

    // The release deletes the framebuffer and the depth texture it made; the colour textures are
    // the render textures' own.
    Calls released;
    {
        GLCallRecorder recorder;
        setup.release();
        released = recorder.lines();
    }
    EXPECT_EQ(released, (Calls{"glDeleteFramebuffers(1, [" + n(framebuffer) + "])",
                               "glDeleteTextures(1, [" + n(depth) + "])"}));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(depth));
    // Still alive after the pass's release, since only textures.release() may delete it.
    EXPECT_TRUE(glIsTexture(first));
    textures.release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// GL calls a framebuffer with one layered attachment complete only if all its attachments are
// layered, so the depth texture has to be an array as well.
TEST_F(PassesOnDriver, LayeredTargetsAreAttachedLayeredWithADepthArray)
{
    // Both the layered and the flat forms are kept by the filter, so a flat attachment or depth
    // texture would show up as a wrong line.
    const Calls attachAndDefine{"glFramebufferTexture", "glFramebufferTexture2D", "glTexImage2D",
                                "glTexImage3D"};
    {
        SCOPED_TRACE("2D arrays of three layers");
        // Three layers per colour texture, which the depth texture has to match: 16, 16, 3.
        TwoTargets t(3);
        testing::internal::CaptureStdout();
        const Bk::RenderTextures textures = Bk::mkRenderTextures(t.g.dag, passUniverse(t.g, t.passes), {});
        testing::internal::GetCapturedStdout();
        const GLuint last = textures.renderTextures.at(t.g.node(t.lastColour)).textureObject;
        const GLuint first = textures.renderTextures.at(t.g.node(t.firstColour)).textureObject;
        Calls calls;
        Bk::PassSetup setup;
        {
            GLCallRecorder recorder;
            testing::internal::CaptureStdout();
            setup = Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, T::newRenderState(1), t.g.dag,
                                    textures.renderTextures, textures.passSamplers, {false, 0, 2},
                                    t.g.node(t.pass));
            testing::internal::GetCapturedStdout();
            calls = recorder.lines(attachAndDefine);
        }
        const GLuint depth = depthAttachment();
        EXPECT_EQ(
            calls,
            (Calls{
                "glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, " + n(last) + ", 0)",
                "glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, " + n(first) + ", 0)",
                "glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT, 16, 16, 3, 0, GL_DEPTH_COMPONENT, "
                "GL_UNSIGNED_BYTE, null)",
                "glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, " + n(depth) + ", 0)"}));
        EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        setup.release();
        textures.release();
    }
    {
        SCOPED_TRACE("a cube map");
        Graph g;
        const std::int64_t pass = g.clear({DepthImage{1, 1.0f}, colour(0, 0, 0, 1)});
        // A cube map counts as six layers, one per face, so its depth is expected as an 8 by 8
        // array of 6.
        const std::int64_t cube = g.samplerOf(
            texture(g.dag, TextureCube{FloatT{ColorArity::RGBA}}, VV2U{{8, 8}}, NoMip{}, {g.image(pass, 0)}));
        const std::int64_t reader = g.draw(g.clear({colour(0, 0, 0, 1)}), "reader", {cube});
        g.complete();
        const std::vector<Exp> passes = Bk::orderedFrameBuffersFromGP(g.dag, g.node(reader));
        testing::internal::CaptureStdout();
        const Bk::RenderTextures textures = Bk::mkRenderTextures(g.dag, passUniverse(g, passes), {});
        Calls calls;
        Bk::PassSetup setup;
        {
            GLCallRecorder recorder;
            setup =
                Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, T::newRenderState(1), g.dag, textures.renderTextures,
                                textures.passSamplers, {false, 0, 1}, g.node(pass));
            calls = recorder.lines(attachAndDefine);
        }
        // This capture was opened before the render textures were made, so it holds their trace
        // too. That is why the mapping line is searched for and not compared whole.
        const std::string trace = testing::internal::GetCapturedStdout();
        const GLuint depth = depthAttachment();
        const GLuint object = textures.renderTextures.at(g.node(cube)).textureObject;
        EXPECT_EQ(
            calls,
            (Calls{"glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, " + n(object) + ", 0)",
                   "glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT, 8, 8, 6, 0, GL_DEPTH_COMPONENT, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, " + n(depth) + ", 0)"}));
        EXPECT_NE(trace.find("    - FBO mapping: [\"gl_COLOR_ATTACHMENT0\"]\n"), std::string::npos) << trace;
        setup.release();
        textures.release();
    }
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The pass's two colours go to textures of 16 and 8 texels a side. The sizes are compared only
// after both are attached and the draw buffers are set.
TEST_F(PassesOnDriver, AttachmentsOfDifferentSizesStopAfterTheMapping)
{
    Graph g;
    const std::int64_t pass = g.clear({colour(0, 0, 0, 1), colour(1, 1, 1, 1)});
    const std::int64_t big = g.samplerOf(g.texture2D({g.image(pass, 0)}, 16), Filter::PointFilter);
    const std::int64_t small = g.samplerOf(g.texture2D({g.image(pass, 1)}, 8), Filter::LinearFilter);
    const std::int64_t reader = g.draw(g.clear({colour(0, 0, 0, 1)}), "reader", {big, small});
    g.complete();
    const std::vector<Exp> passes = Bk::orderedFrameBuffersFromGP(g.dag, g.node(reader));
    testing::internal::CaptureStdout();
    const Bk::RenderTextures textures = Bk::mkRenderTextures(g.dag, passUniverse(g, passes), {});
    testing::internal::GetCapturedStdout();
    const Output out = outputOf([&] {
        Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, T::newRenderState(1), g.dag, textures.renderTextures,
                        textures.passSamplers, {false, 0, 2}, g.node(pass));
    });
    EXPECT_EQ(out.failure,
              "Framebuffer attachment size mismatch! \n  - sizes: [VV2U (V2 16 16),VV2U (V2 8 8)]");
    // The last lines before the stop; the completeness check that would follow is never reached.
    const std::string end = "    - FBO mapping: [\"gl_COLOR_ATTACHMENT1\",\"gl_COLOR_ATTACHMENT0\"]\n"
                            "    - mappig setup: \n";
    // Guards the subtraction below, which would wrap round for a shorter text and make substr
    // throw.
    ASSERT_GE(out.text.size(), end.size());
    EXPECT_EQ(out.text.substr(out.text.size() - end.size()), end) << out.text;
    // The stopped compilation has already bound its framebuffer, so the window is bound again
    // before the textures go.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    textures.release();
}

TEST_F(PassesOnDriver, APassWithoutAttachmentsFailsAtItsFirstFrameNotBefore)
{
    // A texture over the pass's image that no sampler reads: the pass is listed, nothing is attached.
    Graph g;
    const std::int64_t pass = g.clear({UnclearedImage{1}});
    g.texture2D({g.image(pass, 0)});
    const std::int64_t withDepth = g.clear({DepthImage{1, 1.0f}, colour(0, 0, 0, 1)});
    g.texture2D({g.image(withDepth, 0)});
    g.complete();
    ASSERT_EQ(shown(Bk::orderedFrameBuffersFromGP(g.dag, g.node(withDepth))),
              shown(g.nodes({pass, withDepth})));
    // Built from no nodes and no outputs, so the sampler lookup yields nothing for either pass and
    // neither gets an attachment.
    const Bk::RenderTextures textures = Bk::mkRenderTextures(g.dag, {}, {});

    Bk::PassSetup setup;
    Calls drawBuffers;
    Output compiled;
    {
        GLCallRecorder recorder;
        compiled = outputOf([&] {
            setup =
                Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, T::newRenderState(1), g.dag, textures.renderTextures,
                                textures.passSamplers, {false, 0, 0}, g.node(pass));
        });
        drawBuffers = recorder.lines({"glDrawBuffers"});
    }
    EXPECT_EQ(compiled.failure, "no failure");
    // There is no depth image, so the trace goes from the mapping straight to the completeness
    // check.
    EXPECT_EQ(compiled.text, " -- FBO init: \n"
                             "    - alloc: \n"
                             "    - bind: \n"
                             "    - FBO mapping: []\n"
                             "    - mappig setup: \n"
                             "    - check FBO completeness: \n");
    EXPECT_EQ(drawBuffers, Calls{"glDrawBuffers(0, null)"});
    // Read before the window is bound, so that the name can be compared again after the failing
    // frame.
    const GLuint framebuffer = drawFramebuffer();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

    // The first frame binds the framebuffer, then stops.
    EXPECT_EQ(fatalMessage(setup.setup), "texSizes2");
    // The setup had bound the framebuffer again before it asked for a size and found no attachment
    // to take it from.
    EXPECT_EQ(drawFramebuffer(), framebuffer);
    setup.release();

    // With depth but no attachment it stops while compiling, after allocating the depth texture.
    const Output depthOnly = outputOf([&] {
        Bk::mkPassSetup(Bk::ScreenSize{{0, 0}}, T::newRenderState(1), g.dag, textures.renderTextures,
                        textures.passSamplers, {false, 0, 1}, g.node(withDepth));
    });
    // The depth texture takes its layer count from the attachments. Without any, the pass stops
    // between allocating the texture and binding it, which is where the expected trace ends.
    EXPECT_EQ(depthOnly.failure, "layerCnts");
    const std::string end = "    - mappig setup: \n    - alloc depth texture: \n";
    ASSERT_GE(depthOnly.text.size(), end.size());
    EXPECT_EQ(depthOnly.text.substr(depthOnly.text.size() - end.size()), end) << depthOnly.text;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace
