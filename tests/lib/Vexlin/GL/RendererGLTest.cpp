// Renderers compiled from pipeline descriptions on the driver: what compiling writes and builds,
// what a frame leaves in the default framebuffer and in render textures, the GL calls a frame and
// the release make, texture units of drawing steps, and the failures of compilation.

#include "RendererPipelines.hpp"

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Backend.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"

#include "GLDrawSupport.hpp"
#include "PassGraphSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace RendererPipelines;
namespace Bk = Vexlin::GL::Backend;
namespace Gen = Vexlin::GL::GLSLCodeGen;
namespace T = Vexlin::GL::Type;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Calls = std::vector<std::string>;

// Puts the GL state that renderers change into a known condition around each test: the default
// framebuffer bound, its back buffer drawn to and no program current. SetUp obtains the context
// first, because the gl calls after it need a current one.
struct RendererOnDriver : testing::Test {
    void SetUp() override
    {
        GLHarness::context();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glUseProgram(0);
        // glGetError hands back one pending flag per call and clears it, so a loop is needed to
        // empty the state. An error left pending here would otherwise be seen by the error reads
        // that a drawing step makes.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        // Compilation leaves its last program current, and GL keeps a deleted program alive while
        // it is current. Unbinding it lets the deletion done by dispose take effect.
        glUseProgram(0);
    }
};

// A compilation: the renderer (absent after a failure), standard output after the graph dump,
// standard error, and the failure.
struct Compiled {
    std::optional<T::Renderer> renderer;
    // When this is false, trace holds the whole of standard output, so a failed comparison shows
    // what was printed in place of the dump.
    bool dumpFirst = false; // standard output starts with the graph dump
    std::string trace;
    std::string err;
    TestSupport::Failure failure;

    // Dereferences the optional without a check, so a test must first assert that failure.raised
    // is false.
    T::Renderer& r() { return *renderer; }
};

// Compiles a pipeline while capturing both output streams, and separates the graph dump from the
// trace. The pipeline is converted once here for the expected dump and once more by
// compileRenderer, so the prefix test holds only if two conversions of one output give the same
// graph.
Compiled compile(const GPOutput& output)
{
    Compiled c;
    const Converted converted(output);
    // Built before the capture starts, so that nothing this conversion might print ends up in the
    // captured text.
    const std::string dump = Vexlin::GL::graphDump(converted.root, converted.dag);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The failure is turned into a value here instead of leaving the function, so both captures
    // below are still ended. The optional is filled only when compileRenderer returns, and stays
    // empty otherwise.
    c.failure = TestSupport::failure([&] { c.renderer.emplace(Vexlin::GL::compileRenderer(output)); });
    const std::string out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    // An output shorter than the dump compares unequal, so an incomplete dump also counts as
    // missing.
    c.dumpFirst = out.compare(0, dump.size(), dump) == 0;
    c.trace = c.dumpFirst ? out.substr(dump.size()) : out;
    return c;
}

// Scales each channel from 0..1 to 0..255 with rounding: 0.25 gives 63.75 and so 64, 0.5 gives
// 127.5 and so 128, 0.75 gives 191.25 and so 191. A channel outside 0..1 is not clamped.
GLDraw::Pixel bytes(const V4F& c)
{
    auto byte = [](float x) { return static_cast<int>(std::lround(x * 255.0f)); };
    return {byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
}

// Reads the back buffer of the default framebuffer at two opposite corners and the centre of the
// 1280 x 720 screen. These stand for the whole picture, since the tests expect one uniform colour.
// The comparison goes through near, as a driver may round a channel such as 127.5 either way. The
// read framebuffer binding is changed and not restored.
testing::AssertionResult screenHolds(const V4F& colour)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{640, 360}, std::pair{1279, 719}}) {
        if (!GLDraw::near(GLDraw::pixel(x, y), bytes(colour))) {
            return testing::AssertionFailure() << "pixel (" << x << "," << y << ") differs";
        }
    }
    return testing::AssertionSuccess();
}

// Every texel of the 16 x 16 RGBA float texture `texture` equals `colour`.
testing::AssertionResult textureHolds(GLuint texture, const V4F& colour)
{
    // One float per channel, 1024 in all, preset to -1. No colour used here has that value, so a
    // channel that glGetTexImage failed to write shows up as a mismatch.
    std::vector<float> texels(16 * 16 * 4, -1.0f);
    // This binds behind the back of the renderer's unit cache, which learns nothing of it. The
    // texture level must be exactly 16 x 16, because glGetTexImage writes the whole level into the
    // vector.
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    const std::array<float, 4> want{colour.x, colour.y, colour.z, colour.w};
    for (std::size_t i = 0; i < texels.size(); ++i) {
        // i % 4 selects the channel: value 6 is the blue of the second texel and is compared with
        // want[2]. Exact comparison works for the colours used, since 0, 0.25, 0.5, 0.75 and 1
        // have exact float representations.
        if (texels[i] != want[i % 4]) {
            return testing::AssertionFailure() << "texel value " << i << " is " << texels[i];
        }
    }
    return testing::AssertionSuccess();
}

// The texture object a render-texture trace line names.
GLuint renderTextureObject(const std::string& trace, int number)
{
    // The opening bracket directly after the number keeps texture 1 from matching the line of
    // texture 10.
    const std::string prefix = " -- Render Texture " + std::to_string(number) + "(texture object ";
    const std::size_t at = trace.find(prefix);
    // stoul stops at the first character that is no digit, so the rest of the trace need not be
    // cut off. Without a matching line the result is 0, which glGenTextures never hands out as a
    // name.
    return at == std::string::npos ? 0 : static_cast<GLuint>(std::stoul(trace.substr(at + prefix.size())));
}

// Counts the recorded calls that start with prefix; rfind limited to position 0 is a plain
// starts-with test. Ending the prefix with a bracket matters where one name begins another:
// "glClear(" leaves out glClearColor, while "glClear" would count both.
std::size_t count(const Calls& calls, const std::string& prefix)
{
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// The trace without the info logs the driver may write (after a stage's text, after the output
// mapping): each log is a block of whole lines before the label that follows it.
std::string withoutLogs(std::string trace)
{
    // Visits each occurrence of after and erases the text up to the next label. Without a log the
    // label follows directly, so to equals from and nothing is erased. A gap that does not end in
    // a newline is no block of whole lines and is kept. The search goes on from the same position
    // after an erase, where the label now stands.
    auto dropBefore = [&](const std::string& after, const std::string& label) {
        for (std::size_t from = trace.find(after); from != std::string::npos; from = trace.find(after, from)) {
            from += after.size();
            const std::size_t to = trace.find(label, from);
            if (to != std::string::npos && to > from && trace[to - 1] == '\n') {
                trace.erase(from, to - from);
            }
        }
    };
    dropBefore("}\n\n", "    + compile shader source: ");
    dropBefore("    + setup shader output mapping: ", "shader program stream input: ");
    return trace;
}

// The tail of a compilation trace: the pass lines of a single screen pass of `steps` steps.
std::string onePassTail(std::size_t steps)
{
    // With steps equal to 2 the count line reads " - draw count: 2". The clear counts as a step
    // too, so a pass that only clears has a count of 1.
    return "number of passes: 1\npass #1\n - draw count: " + std::to_string(steps) +
           "\n -- last pass output count: 1  outIdx: 1\nnumber of passes: 1   is output the last? True\n";
}

// Red is what the fragment functions paint and the other two are clear colours, so red on the
// screen would reveal an unexpected draw. The three colour channels of grey differ from each
// other, which makes swapped channels visible.
const V4F red{1, 0, 0, 1};
const V4F blue{0, 0, 1, 1};
const V4F grey{0.25f, 0.5f, 0.75f, 1};

// ---------------------------------------------------------------------------------------------
// Compiling and rendering.

TEST_F(RendererOnDriver, ClearOnlyPipelineLeavesItsClearColourOnTheScreen)
{
    Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, colourBuffer(grey))));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    EXPECT_TRUE(c.dumpFirst);
    EXPECT_EQ(c.err, "GL.compileRenderer\n");
    EXPECT_EQ(c.trace, onePassTail(1));

    T::Renderer& r = c.r();
    // A lone clear fetches from no slot and reads no uniform, so these tables stay empty and the
    // clear is the single entry among the descriptors.
    EXPECT_TRUE(r.slotUniform.empty() && r.slotStream.empty() && r.slotDescriptor.empty());
    EXPECT_TRUE(r.uniformSetter.empty() && r.mkUniformSetup.empty() && r.samplerOutput.empty());
    ASSERT_EQ(r.renderDescriptor.size(), 1u);
    EXPECT_EQ(r.renderDescriptor.begin()->second.fragmentOutCount, 1);
    EXPECT_EQ(r.objectIDSeed.get(), 1);

    r.setScreenSize(GLHarness::width, GLHarness::height);
    // Fills the screen with a colour other than the expected one, so that the grey found
    // afterwards must come from render and not from an earlier test.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    r.render();
    EXPECT_TRUE(screenHolds(grey));
    r.dispose();
}

// A drawing pass without objects: compiled with the exact trace, it draws nothing, and a frame
// makes only the screen setup and the clear.
TEST_F(RendererOnDriver, OnePassWithoutObjectsCompilesWithItsTraceAndRendersItsClear)
{
    const GPOutput pipeline = ScreenOut(PrjFrameBuffer("", tix0, drawOver("quad", paint(red), colourBuffer(blue))));
    Compiled c = compile(pipeline);
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();

    // The stage texts, generated the way the pass compiler does.
    Converted g(pipeline);
    // This is a second conversion of the same pipeline. The ids inside the renderer's own
    // expressions are looked up in this DAG below, so both conversions must number their nodes
    // alike.
    g.dag.expUniverseV = Core::mkExpUni(g.dag);
    // The descriptor map is ordered by expression, and in this pipeline the drawing step is its
    // last key, after the clear. The get on the next line relies on this, as a clear holds no
    // Accumulate.
    const Core::Exp& pass = r.renderDescriptor.rbegin()->first;
    const auto& accumulate = pass.get<Core::Accumulate>();
    // Follows the stored ids from the Accumulate through its Rasterize to the Transform, whose own
    // stream id then leads to the Fetch. Each link is an id and has to be resolved through the
    // DAG.
    const auto& transform =
        Core::toExp(g.dag, Core::toExp(g.dag, accumulate.stream).get<Core::Rasterize>().stream).get<Core::Transform>();
    const auto& fetch = Core::toExp(g.dag, transform.stream).get<Core::Fetch>();
    // The vertex stage has to be generated first, because its outputs are handed to the fragment
    // generator as that stage's inputs.
    const Gen::VertexShaderCode vertex =
        Gen::codeGenVertexShader(g.dag, {}, fetch.attributes, Core::toExp(g.dag, transform.function));
    const Gen::FragmentShaderCode fragment =
        Gen::codeGenFragmentShader(g.dag, {}, vertex.outputs, Core::toExp(g.dag, accumulate.filter),
                                   Core::toExp(g.dag, accumulate.function));
    const T::RenderDescriptor& drawing = r.renderDescriptor.at(pass);
    ASSERT_EQ(drawing.streamLocation.count("position"), 1u);
    // The location is read from the descriptor and not written as a constant, because a driver may
    // place the attribute as it likes when the program is linked.
    const std::string position = std::to_string(drawing.streamLocation.at("position"));
    // The expected text keeps the geometry label with nothing after it, as this pipeline has no
    // geometry stage. The "compile shader source" labels end without a newline, which is why the
    // next label continues on the same line.
    EXPECT_EQ(withoutLogs(c.trace), "compileRenderFrameBuffer: compiling program for slot: \"quad\"\n"
                       " + compile vertex shader\n" +
                           vertex.text + "\n    + compile shader source:  + compile geometry shader\n" +
                           " + compile fragment shader\n" + fragment.text +
                           "\n    + compile shader source: variable \"f0\" attached to color number #0\n"
                           "    + setup shader output mapping: shader program stream input: fromList "
                           "[(\"position\"," +
                           position +
                           ")]\n"
                           "shader program uniform input: fromList []\n"
                           "expected sampler input: []\n" +
                           onePassTail(2));

    // The tables of the renderer.
    ASSERT_EQ(r.slotStream.count("quad"), 1u);
    EXPECT_EQ(r.slotStream.at("quad").first, Core::FetchPrimitive::Triangles);
    EXPECT_EQ(r.slotStream.at("quad").second, (T::NameMap<Core::InputType>{{"position", Core::InputType::V2F}}));
    EXPECT_EQ(r.slotUniform, (T::NameMap<T::NameMap<Core::InputType>>{{"quad", {}}}));
    ASSERT_EQ(r.slotDescriptor.count("quad"), 1u);
    // The slot keeps the steps that draw from it, under the same expression that keys
    // renderDescriptor. This is the link from a slot to the descriptors whose object sets belong
    // to it.
    EXPECT_EQ(r.slotDescriptor.at("quad").attachedGP.size(), 1u);
    EXPECT_EQ(r.slotDescriptor.at("quad").attachedGP.count(pass), 1u);
    EXPECT_TRUE(r.slotDescriptor.at("quad").objectSet.get().empty());
    EXPECT_EQ(drawing.fragmentOutCount, 1);
    EXPECT_TRUE(drawing.drawObjectsIORef.get().drawObjectMap.empty());

    r.setScreenSize(GLHarness::width, GLHarness::height);
    Calls frame;
    {
        GLCallRecorder recorder;
        r.render();
        // Copied inside the recorder's scope, so the reading calls that screenHolds makes later
        // are not part of the frame.
        frame = recorder.lines();
    }
    // Five calls prepare the screen and the sixth clears it. The drawing step adds neither a
    // program nor state calls while its object set is empty. The next test skips these same six
    // calls at the start of each frame.
    EXPECT_EQ(frame, (Calls{"glViewport(0, 0, 1280, 720)", "glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0)",
                            "glDrawBuffers(1, [GL_BACK_LEFT])", "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)",
                            "glClearColor(0, 0, 1, 1)", "glClear(GL_COLOR_BUFFER_BIT)"}));
    EXPECT_TRUE(screenHolds(blue));
    r.dispose();
}

// A pass with objects sets its whole state, binds its program and draws its objects, reading the
// error state between the steps, on every frame; with the set emptied again it makes no call.
TEST_F(RendererOnDriver, DrawingStepWithObjectsSetsItsStateEveryFrame)
{
    Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, drawOver("quad", paint(red), colourBuffer(blue)))));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();
    r.setScreenSize(GLHarness::width, GLHarness::height);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program); // the last step compiled stays current
    const T::RenderDescriptor& drawing = r.renderDescriptor.rbegin()->second;

    GLCallRecorder recorder;
    std::vector<std::size_t> drawnAfter; // how many calls were recorded when the objects drew
    // Objects cannot be added here yet: one disabled object stands in the step's set with a draw
    // action that only notes when it runs (a disabled object's own draw would do nothing).
    const T::Object disabled{"quad", {}, 7, T::Cell<bool>(false)};
    // The draw action runs between two recorded calls and notes how many came before it. This
    // fixes its place in the frame without a GL call of its own.
    drawing.drawObjectsIORef.set(T::objectSetOf({{disabled, [&] { drawnAfter.push_back(recorder.calls().size()); }}}));
    // The expected calls of one drawing step are 17: raster state, fragment state, viewport and
    // program, with error reads in between. The objects draw between the last two reads, so those
    // stand next to each other in the list.
    const Calls step{"glGetError()",
                     "glDisable(GL_CULL_FACE)",
                     "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)",
                     "glDisable(GL_POLYGON_OFFSET_FILL)",
                     "glProvokingVertex(GL_LAST_VERTEX_CONVENTION)",
                     "glGetError()",
                     "glDepthMask(GL_TRUE)",
                     "glDisable(GL_DEPTH_TEST)",
                     "glDisable(GL_STENCIL_TEST)",
                     "glDisable(GL_BLEND)",
                     "glDisable(GL_COLOR_LOGIC_OP)",
                     "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)",
                     "glViewport(0, 0, 1280, 720)",
                     "glGetError()",
                     "glUseProgram(" + std::to_string(program) + ")",
                     "glGetError()",
                     "glGetError()"};
    // The second frame proves that the state is set again and not skipped because the first frame
    // already left it in place.
    for (int frame = 0; frame < 2; ++frame) {
        recorder.clear();
        r.render();
        const Calls calls = recorder.lines();
        ASSERT_EQ(calls.size(), 6 + step.size());
        EXPECT_EQ(Calls(calls.begin() + 6, calls.end()), step);
        ASSERT_EQ(drawnAfter.size(), static_cast<std::size_t>(frame + 1));
        // With 6 calls of setup and 17 of the step, a frame has 23 calls. The draw action has to
        // find 22 recorded, which leaves just the closing error read after it.
        EXPECT_EQ(drawnAfter.back(), 6 + step.size() - 1); // between the program and the last read
    }
    // Emptying the set is enough to silence the step. The frame falls back to the six setup calls,
    // without recompiling or detaching anything.
    drawing.drawObjectsIORef.set(T::emptyObjectSet());
    recorder.clear();
    r.render();
    EXPECT_EQ(recorder.lines().size(), 6u);
    r.dispose();
}

// A pass renders into a texture that two later steps of the screen pass sample: the texture holds
// the first pass's clear, the screen the second's; the texture is bound once per frame (the unit
// cache is reset at the start of each frame, and the second step finds the unit holding it).
TEST_F(RendererOnDriver, RenderTextureHoldsItsPassAndIsBoundOncePerFrame)
{
    auto inner = drawOver("inner", paint(red), colourBuffer(grey));
    auto shown = renderTexture(inner);
    auto sampleShown = [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(shown, uv))); };
    auto first = drawOver("outer", sampleShown, colourBuffer(blue));
    // Drawing over first puts both sampling steps into one chain, so the screen pass counts three
    // steps: the blue clear, first and second. The texture pass counts two, the grey clear and the
    // inner step.
    auto second = drawOver("outer", sampleShown, first);
    Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, second)));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();
    const GLuint texture = renderTextureObject(c.trace, 0);
    ASSERT_NE(texture, 0u) << c.trace;
    EXPECT_NE(c.trace.find("number of passes: 2\npass #1\n - draw count: 2\n -- FBO init: \n"), std::string::npos);
    EXPECT_NE(c.trace.find("pass #2\n - draw count: 3\n -- last pass output count: 1  outIdx: 1\n"
                           "number of passes: 2   is output the last? True\n"),
              std::string::npos);
    EXPECT_EQ(r.slotDescriptor.at("outer").attachedGP.size(), 2u);
    EXPECT_TRUE(r.samplerOutput.empty());

    r.setScreenSize(GLHarness::width, GLHarness::height);
    for (int frame = 0; frame < 2; ++frame) {
        GLCallRecorder recorder;
        r.render();
        // Two steps sample the texture, yet one activation and one bind are expected. The pair
        // appears again in the second frame because the cache does not carry over from one frame
        // to the next.
        EXPECT_EQ(recorder.lines({"glActiveTexture", "glBindTexture"}),
                  (Calls{"glActiveTexture(GL_TEXTURE0)", "glBindTexture(GL_TEXTURE_2D, " + std::to_string(texture) + ")"}));
        // The cache stores the texture's object name under its unit number, so unit 0 must name
        // the render texture after the frame.
        EXPECT_EQ(r.renderState.textureUnitState.read(0), static_cast<std::int64_t>(texture));
    }
    EXPECT_TRUE(screenHolds(blue));
    EXPECT_TRUE(textureHolds(texture, grey));

    GLCallRecorder recorder;
    r.dispose();
    const Calls released = recorder.lines({"glDeleteTextures", "glDeleteFramebuffers", "glDeleteProgram"});
    // The five deletions are one texture, one framebuffer and three programs, in that order. The
    // programs belong to the inner step and the two outer steps, and each has a vertex and a
    // fragment shader, hence six shaders below. Clears own no program.
    ASSERT_EQ(released.size(), 5u);
    EXPECT_EQ(released[0], "glDeleteTextures(1, [" + std::to_string(texture) + "])");
    EXPECT_EQ(released[1].rfind("glDeleteFramebuffers(1, ", 0), 0u);
    EXPECT_EQ(count(released, "glDeleteProgram("), 3u);
    EXPECT_EQ(count(recorder.lines(), "glDeleteShader("), 6u);
}

// With a sampler as output the result is a texture object that the caller finds under the output's
// name. The one pass renders into that texture, so the frame is drawn here without setting a
// screen size first.
TEST_F(RendererOnDriver, SamplerOutputIsTheTextureItsPassDrawsInto)
{
    Compiled c = compile(SamplerOut("result", renderTexture(drawOver("inner", paint(red), colourBuffer(grey)))));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();
    ASSERT_EQ(r.samplerOutput.size(), 1u);
    ASSERT_EQ(r.samplerOutput.count("result"), 1u);
    const GLuint texture = r.samplerOutput.at("result").textureObject;
    // The table must name the very object the trace reports as render texture 0, not a copy.
    EXPECT_EQ(texture, renderTextureObject(c.trace, 0));
    // No pass draws to the screen.
    EXPECT_EQ(c.trace.find("last pass output count"), std::string::npos);
    EXPECT_NE(c.trace.find(" - draw count: 2\n -- FBO init: \n"), std::string::npos);
    EXPECT_NE(c.trace.find("number of passes: 1   is output the last? True\n"), std::string::npos);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    r.render();
    EXPECT_TRUE(textureHolds(texture, grey));
    r.dispose();
}

// A step that lies on two render chains (the screen pass draws over the state of the first pass,
// which it also samples) runs with both but is released once.
TEST_F(RendererOnDriver, StepOnTwoRenderChainsIsReleasedOnce)
{
    auto inner = drawOver("inner", paint(red), colourBuffer(grey));
    auto shown = renderTexture(inner);
    auto outer = drawOver(
        "outer", [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(shown, uv))); }, inner);
    // The inner step is reached twice, once through the sampled texture and once as the state the
    // outer step draws over. Pass 1 therefore runs the clear and inner, and pass 2 runs the clear,
    // inner and outer.
    Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, outer)));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();
    EXPECT_NE(c.trace.find("pass #1\n - draw count: 2\n"), std::string::npos);
    EXPECT_NE(c.trace.find("pass #2\n - draw count: 3\n"), std::string::npos);
    // The chains have 2 + 3 = 5 entries, but only three different steps: the clear, inner and
    // outer. The descriptors are keyed by expression, so a shared step has one.
    EXPECT_EQ(r.renderDescriptor.size(), 3u);

    r.setScreenSize(GLHarness::width, GLHarness::height);
    {
        GLCallRecorder recorder;
        r.render();
        EXPECT_EQ(count(recorder.lines(), "glClear("), 2u); // the shared clear runs in both chains
    }
    // The screen is grey although the outer step samples a texture, because without objects
    // nothing is drawn and the shared clear is what remains.
    EXPECT_TRUE(screenHolds(grey));

    GLCallRecorder recorder;
    r.dispose();
    Calls programs = recorder.lines({"glDeleteProgram"});
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_NE(programs[0], programs[1]);
    Calls shaders = recorder.lines({"glDeleteShader"});
    // Sorting brings equal lines together, so adjacent_find would detect a shader deleted twice.
    // Two programs of two stages each give the four expected deletions.
    std::sort(shaders.begin(), shaders.end());
    EXPECT_EQ(shaders.size(), 4u);
    EXPECT_EQ(std::adjacent_find(shaders.begin(), shaders.end()), shaders.end());
}

// ---------------------------------------------------------------------------------------------
// Texture units of a drawing step.

// Render-texture samplers A (point filter) and B (linear filter) over one texture, and a slot
// sampler C: units 0 and 1 go to A and B, unit 2 to C, also when B is not used by the program.
TEST_F(RendererOnDriver, RenderTexturesTakeTheFirstUnitsAndSlotSamplersTheNext)
{
    for (const bool bActive : {true, false}) {
        SCOPED_TRACE(bActive ? "B used" : "B unused");
        auto inner = drawOver("inner", paint(red), colourBuffer(grey));
        // A and B read the same image and differ only in their filter. They still count as two
        // samplers, each with its own name and unit.
        auto a = renderTexture(inner, Core::Filter::PointFilter);
        auto b = renderTexture(inner, Core::Filter::LinearFilter);
        auto cSlot = slotTexture("C");
        auto outer = drawOver(
            "outer",
            [&](const Exp<F, V2F>& uv) {
                const auto used = texture_(a, uv) + texture_(cSlot, uv);
                // The sum reads all three samplers, so the driver keeps each of them active in the
                // linked program.
                const auto withB = used + texture_(b, uv);
                // Without B: B's lookup stands in a tuple component nobody reads.
                const auto [first, dropped] = untup2(tup2(used, texture_(b, uv)));
                return FragmentOut(hlist(bActive ? withB : first));
            },
            colourBuffer(blue));
        Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, outer)));
        ASSERT_FALSE(c.failure.raised) << c.failure.message;
        T::Renderer& r = c.r();

        // The listing is cut out up to the next "number of passes" line, so the checks below see
        // the sampler mapping of the screen step alone and not text from elsewhere in the trace.
        const std::size_t listed = c.trace.find("expected sampler input: [(Sampler PointFilter ClampToEdge ");
        ASSERT_NE(listed, std::string::npos) << c.trace;
        const std::string mapping = c.trace.substr(listed, c.trace.find("number of passes", listed) - listed);
        EXPECT_NE(mapping.find(",\"renderTex_0\"),(Sampler LinearFilter ClampToEdge "), std::string::npos);
        EXPECT_NE(mapping.find(",\"renderTex_1\"),(Sampler LinearFilter ClampToEdge "), std::string::npos);
        EXPECT_NE(mapping.find(",\"C\")]\n"), std::string::npos);
        // With B unused, the driver reports no active renderTex_1 and a warning takes the place of
        // its mapping line. Unit 1 is then left free rather than given to C, so unit numbers do
        // not depend on what the driver optimises away.
        const bool warned = mapping.find("WARNING - unxepected inactive sampler: \"renderTex_1\"\n") != std::string::npos;
        EXPECT_EQ(warned, !bActive) << mapping;
        EXPECT_EQ(mapping.find("<-> TexUnit 1: ") != std::string::npos, bActive) << mapping;
        EXPECT_NE(mapping.find("<-> TexUnit 0: "), std::string::npos);
        EXPECT_NE(mapping.find("<-> TexUnit 2: "), std::string::npos);

        // The screen step was compiled last: its program is current, with the units set.
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        auto unitOf = [&](const char* name) {
            // glGetUniformiv writes nothing for a name that is not active, so -1 would remain and
            // could not be mistaken for unit 0. For this reason renderTex_1 is asked for only when
            // B is used.
            GLint unit = -1;
            glGetUniformiv(static_cast<GLuint>(program), glGetUniformLocation(static_cast<GLuint>(program), name),
                           &unit);
            return unit;
        };
        EXPECT_EQ(unitOf("renderTex_0"), 0);
        if (bActive) {
            EXPECT_EQ(unitOf("renderTex_1"), 1);
        }
        EXPECT_EQ(unitOf("C"), 2);
        const T::RenderDescriptor& screen = r.renderDescriptor.rbegin()->second;
        // The entry of C equals its texture unit, 2, in both variants. The render-texture samplers
        // are absent here and from the slot's uniforms, since they are not values that a user
        // sets.
        EXPECT_EQ(screen.uniformLocation, (T::NameMap<std::int32_t>{{"C", 2}}));
        EXPECT_EQ(r.slotUniform.at("outer"), (T::NameMap<Core::InputType>{{"C", Core::InputType::FTexture2D}}));
        EXPECT_EQ(r.mkUniformSetup.count("C"), 1u);
        r.dispose();
    }
}

// The per-frame binding of a step's render texture uses the target the texture was created for,
// and nothing while the unit cache holds the texture; a step without units binds nothing.
TEST_F(RendererOnDriver, RenderTextureBindingUsesTheTexturesOwnTarget)
{
    auto inner = drawOver("inner", paint(red), colourBuffer(grey));
    auto shown = renderTexture(inner);
    auto outer = drawOver(
        "outer", [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(shown, uv))); }, colourBuffer(blue));
    Converted g(ScreenOut(PrjFrameBuffer("", tix0, outer)));
    // mkRenderDescriptor is called directly below, without compileRenderer around it, so the test
    // fills in both universes itself. This has to happen before the DAG is copied into the shared
    // pointer, or the copy would lack them.
    g.dag.expUniverseV = Core::mkExpUni(g.dag);
    g.dag.gpUniverseV = Core::mkGPUni(g.dag);
    const auto dag = std::make_shared<const Core::DAG>(g.dag);
    std::optional<Core::Exp> sampler, step;
    // Each match replaces the one before, so the scan ends with the last node of either kind. The
    // inner step is an Accumulate as well, with a lower id, and is overwritten by the screen step.
    for (std::int64_t id = 0; id < g.dag.dagExp.size(); ++id) {
        const Core::Exp& node = Core::toExp(g.dag, id);
        sampler = node.is<Core::Sampler>() ? node : sampler;
        step = node.is<Core::Accumulate>() ? node : step; // the screen step has the highest id
    }
    ASSERT_TRUE(sampler && step);

    struct Case {
        GLenum target;
        std::string name;
        std::size_t units;
    };
    for (const Case& k : {Case{GL_TEXTURE_2D, "GL_TEXTURE_2D", 4}, Case{GL_TEXTURE_2D_ARRAY, "GL_TEXTURE_2D_ARRAY", 4},
                          Case{GL_TEXTURE_CUBE_MAP, "GL_TEXTURE_CUBE_MAP", 4}, Case{GL_TEXTURE_2D, "none", 0}}) {
        SCOPED_TRACE(k.name);
        GLuint texture = 0;
        // A new name for each case, because the first bind fixes a texture's target for good and a
        // reused name could not be bound to another one.
        glGenTextures(1, &texture);
        const T::RenderState state = T::newRenderState(k.units);
        testing::internal::CaptureStdout();
        // The two tables share the sampler as key: one gives its name in the shader, the other its
        // texture object with the target. The capture around the call keeps the compilation trace
        // out of the test output.
        const T::RenderDescriptor d =
            Bk::mkRenderDescriptor({}, dag, state, {}, {{*sampler, "renderTex_0"}}, {{*sampler, {texture, k.target}}}, *step);
        testing::internal::GetCapturedStdout();
        GLCallRecorder recorder;
        d.renderAction();
        const Calls bind{"glActiveTexture(GL_TEXTURE0)", "glBindTexture(" + k.name + ", " + std::to_string(texture) + ")"};
        EXPECT_EQ(recorder.lines(), k.units == 0 ? Calls{} : bind);
        // The first run must bind, and the second must find unit 0 already holding the texture and
        // stay silent.
        recorder.clear();
        d.renderAction();
        EXPECT_EQ(recorder.lines(), Calls{});
        // Does by hand what the start of a frame does. The value -1 matches no texture name, so
        // the next run has to bind again. With zero units there is nothing to fill and still
        // nothing to bind.
        state.textureUnitState.fill(-1);
        d.renderAction();
        EXPECT_EQ(recorder.lines(), k.units == 0 ? Calls{} : bind);
        d.disposeAction();
        // The test created the texture and deletes it itself, after the step has released its own
        // objects.
        glDeleteTextures(1, &texture);
    }

    // A sampler the render-texture table lacks fails when the binding reaches it.
    testing::internal::CaptureStdout();
    // One unit is enough for the binding to be attempted. Building the step succeeds with the
    // empty texture table, because the table is consulted when the render action runs.
    const T::RenderDescriptor d =
        Bk::mkRenderDescriptor({}, dag, T::newRenderState(1), {}, {{*sampler, "renderTex_0"}}, {}, *step);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(TestSupport::fatalMessage(d.renderAction),
              "src\\lib\\Vexlin\\GL\\Backend:174:73-112: Irrefutable pattern failed for pattern Just txObj");
    d.disposeAction();
}

// ---------------------------------------------------------------------------------------------
// Slot and uniform tables.

TEST_F(RendererOnDriver, SlotTablesTakeTheFirstStepAndUniformTablesTheSmallestType)
{
    // Slot "s" is read first as triangles with a V2F position, then as points with a V4F one. The
    // name "u" is a texture slot in slot "s" and a Float uniform in slot "t".
    auto textureU = slotTexture("u");
    auto firstStep = drawOver(
        "s", [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(textureU, uv))); }, colourBuffer(grey));
    // Reads slot "s" again with another primitive and another type for the same attribute name.
    // This gives the slot table two conflicting descriptions to choose between.
    auto points = Rasterize(PointCtx{Core::PointSize{Core::PointSize_{1.0f}}, 0.0f, Core::PointSpriteCoordOrigin::LowerLeft},
                            Transform([](const Exp<V, V4F>& p) { return VertexOut(p, Const<V>(1.0f), ZT{}, ZT{}); },
                                      Fetch("s", Points, IV4F{"position"})));
    auto secondStep = Accumulate(colourContext(), PassAll,
                                 [](const auto&) { return FragmentOut(hlist(Const<F>(red))); }, points, firstStep);
    auto thirdStep = drawOver(
        "t",
        [](const Exp<F, V2F>&) {
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{Uni<F>(IFloat{"u"}), Const<F>(0.0f),
                                                                    Const<F>(0.0f), Const<F>(1.0f)})));
        },
        secondStep);
    Compiled c = compile(ScreenOut(PrjFrameBuffer("", tix0, thirdStep)));
    ASSERT_FALSE(c.failure.raised) << c.failure.message;
    T::Renderer& r = c.r();
    // The clear and the three drawing steps form one chain, so the pass counts four.
    EXPECT_NE(c.trace.find("pass #1\n - draw count: 4\n"), std::string::npos);

    EXPECT_EQ(r.slotStream.at("s").first, Core::FetchPrimitive::Triangles);
    EXPECT_EQ(r.slotStream.at("s").second, (T::NameMap<Core::InputType>{{"position", Core::InputType::V2F}}));
    // The second step loses its stream description to the first but is still attached to the slot.
    // Both steps thus draw from "s", while "t" has just the third.
    EXPECT_EQ(r.slotDescriptor.at("s").attachedGP.size(), 2u);
    EXPECT_EQ(r.slotDescriptor.at("t").attachedGP.size(), 1u);
    // The types are kept apart per slot, so "u" can be a texture in one and a Float in the other.
    // The setter table has no such division and holds one entry per name.
    EXPECT_EQ(r.slotUniform.at("s"), (T::NameMap<Core::InputType>{{"u", Core::InputType::FTexture2D}}));
    EXPECT_EQ(r.slotUniform.at("t"), (T::NameMap<Core::InputType>{{"u", Core::InputType::Float}}));
    // Float comes before FTexture2D among the input types.
    ASSERT_EQ(r.uniformSetter.size(), 1u);
    // accessIf gives null unless the setter holds the alternative asked for, so this proves that
    // the Float type won.
    EXPECT_NE(r.uniformSetter.at("u").accessIf<Core::InputType::Float>(), nullptr);
    EXPECT_EQ(r.mkUniformSetup.size(), 1u);
    r.dispose();
}

// ---------------------------------------------------------------------------------------------
// Failures.

TEST_F(RendererOnDriver, RejectedOutputsFailBeforeAnyGLObjectExists)
{
    const GPOutput screen = ScreenOut(PrjFrameBuffer("", tix0, colourBuffer(grey)));
    GLCallRecorder recorder;
    Compiled c = compile(MultiOut({screen, screen}));
    EXPECT_EQ(c.failure.message, "src\\lib\\Vexlin\\GL\\Backend:(326,35)-(334,55): Non-exhaustive patterns in case");
    EXPECT_TRUE(c.dumpFirst);
    EXPECT_EQ(c.trace, "");
    // The two sizes are equal exactly when each recorded call is a glGetIntegerv. The comparison
    // does not depend on how often the unit count is asked for.
    EXPECT_EQ(recorder.lines({"glGetIntegerv"}).size(), recorder.lines().size()); // only the unit count

    // Stores built node by node for the shapes the language does not write.
    using namespace PassGraph;
    struct Case {
        std::string name;
        // Adds the nodes of one case to the graph and returns the id of the output node, which the
        // loop then compiles.
        std::function<std::int64_t(Graph&)> output;
        std::string failure;
    };
    const std::string at = "src\\lib\\Vexlin\\GL\\Backend:";
    const std::vector<Case> cases{
        {"sampler output of two images",
         [](Graph& g) {
             const std::int64_t fb = g.clear({colour(1, 0, 0, 1)});
             // The same image twice still makes a list of two, and the pattern accepts exactly
             // one. The texture slot in the next case has no image at all and fails at the same
             // place.
             const std::int64_t tex = g.texture2D({g.image(fb, 0), g.image(fb, 0)});
             return samplerOut(g.dag, "out", g.samplerOf(tex));
         },
         at + "333:15-49: Irrefutable pattern failed for pattern Vexlin.Core.DeBruijn.Texture _ _ _ [img]"},
        {"sampler output of a texture slot",
         [](Graph& g) {
             const std::int64_t slot = textureSlot(g.dag, "slot", Core::Texture2D{FloatT{ColorArity::RGBA}, 1});
             return samplerOut(g.dag, "out", g.samplerOf(slot));
         },
         at + "333:15-49: Irrefutable pattern failed for pattern Vexlin.Core.DeBruijn.Texture _ _ _ [img]"},
        {"sampler output of no sampler",
         [](Graph& g) { return samplerOut(g.dag, "out", g.clear({})); },
         at + "332:15-54: Irrefutable pattern failed for pattern smp@(Vexlin.Core.DeBruijn.Sampler _ _ tex)"},
        {"sampler output of an image that is no projection",
         [](Graph& g) {
             // The texture is built straight on a frame buffer, without the projection that would
             // select one of its images. The checks on sampler and texture pass, and the third one
             // fails.
             const std::int64_t tex = g.texture2D({g.clear({})});
             return samplerOut(g.dag, "out", g.samplerOf(tex));
         },
         at + "334:15-55: Irrefutable pattern failed for pattern Vexlin.Core.DeBruijn.PrjFrameBuffer n idx gpId"},
        {"screen output of a frame buffer",
         [](Graph& g) { return screenOut(g.dag, g.clear({})); },
         at + "329:15-55: Irrefutable pattern failed for pattern Vexlin.Core.DeBruijn.PrjFrameBuffer n idx gpId"},
        {"uniform of a tuple type",
         [](Graph& g) {
             // A tuple of two types flattens to two entries where the pattern wants one. The draw
             // is needed to make the uniform part of a step, and the screen output to make that
             // step reachable.
             const std::int64_t pair = uni(g.dag, Tuple{{Single{InputType::Float}, Single{InputType::Float}}}, "pair");
             return screenOut(g.dag, g.image(g.draw(g.clear({colour(0, 0, 0, 1)}), "slot", {pair}), 0));
         },
         at + "337:77-109: Irrefutable pattern failed for pattern [t]"},
        {"texture-slot sampler of a tuple type",
         [](Graph& g) {
             const std::int64_t slot = textureSlot(g.dag, "slot", Core::Texture2D{FloatT{ColorArity::RGBA}, 1});
             const std::int64_t smp = sampler(g.dag, Tuple{{Single{InputType::FTexture2D}, Single{InputType::Float}}},
                                              Filter::LinearFilter, EdgeMode::Repeat, slot);
             return screenOut(g.dag, g.image(g.draw(g.clear({colour(0, 0, 0, 1)}), "slot", {smp}), 0));
         },
         at + "340:30-62: Irrefutable pattern failed for pattern [t]"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Graph g;
        const std::int64_t root = k.output(g);
        // Completing the graph has to wait until the case has added its nodes, and must come
        // before the compilation that reads them.
        g.complete();
        recorder.clear();
        testing::internal::CaptureStdout();
        std::optional<T::Renderer> r;
        // Calls the backend directly with a finished DAG and skips the conversion from a pipeline,
        // since the language cannot express these shapes.
        const std::string failure = TestSupport::fatalMessage([&] { r.emplace(Bk::compileRenderer(g.dag, g.node(root))); });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(failure, k.failure);
        EXPECT_EQ(recorder.lines({"glGetIntegerv"}).size(), recorder.lines().size());
    }
}

TEST_F(RendererOnDriver, StepAndDriverFailures)
{
    // A texture slot sampled as a cube map has no uniform cell and stops before any program
    // exists; a stage the driver refuses and a program it cannot link stop with user errors.
    auto colourOf = [](auto fragment) {
        // All but the fragment function is fixed here, so a case built through this helper can
        // fail only because of its fragment.
        return ScreenOut(PrjFrameBuffer("", tix0, drawOver("quad", fragment, colourBuffer(grey))));
    };
    // The cube texture is a user slot and not a render texture, so it needs a setter like other
    // uniforms, and that is where it stops.
    const auto cube = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                                    TextureSlot<F>("cube", TextureCube{Float{RGBA{}}}));
    struct Case {
        std::string name;
        GPOutput pipeline;
        Vexlin::FailureKind kind;
        std::string message;
    };
    const std::vector<Case> cases{
        {"cube texture slot",
         colourOf([&](const Exp<F, V2F>&) {
             return FragmentOut(hlist(texture_(cube, Const<F>(Core::V3<float>{1, 0, 0}))));
         }),
         Vexlin::FailureKind::Error,
         "src\\lib\\Vexlin\\GL\\Util:(332,1)-(360,143): Non-exhaustive patterns in function mkUniformSetter"},
        {"uniform named like a GLSL type",
         colourOf([](const Exp<F, V2F>&) { return FragmentOut(hlist(Uni<F>(IV4F{"float"}))); }),
         Vexlin::FailureKind::UserError, "compileShader failed!"},
        {"one uniform name, two types in two stages",
         ScreenOut(PrjFrameBuffer(
             "", tix0,
             Accumulate(
                 colourContext(), PassAll,
                 [](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(slotTexture("u"), uv))); },
                 Rasterize(triangleCtx,
                           Transform(
                               [](const Exp<V, V2F>& p) {
                                   const auto [x, y] = unpack_(p);
                                   // Goes into the z of the position, so the vertex stage really
                                   // uses "u" as a float. The fragment stage declares the same
                                   // name as a sampler. Each stage compiles by itself, and the
                                   // conflict appears when both are linked into one program.
                                   const Exp<V, float> u = Uni<V>(IFloat{"u"});
                                   return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, u, Const<V>(1.0f)}),
                                                    Const<V>(1.0f), ZT{}, hlist(NoPerspective(p)));
                               },
                               Fetch("quad", Triangles, IV2F{"position"}))),
                 colourBuffer(grey)))),
         Vexlin::FailureKind::UserError, "link program failed!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLCallRecorder recorder;
        Compiled c = compile(k.pipeline);
        EXPECT_TRUE(c.failure.raised);
        EXPECT_EQ(c.failure.kind, k.kind);
        EXPECT_EQ(c.failure.message, k.message) << c.trace;
        // The cube case has to stop before a program is created. The two user errors come from the
        // driver refusing a shader or a link, so they are not held to this.
        if (k.kind == Vexlin::FailureKind::Error) {
            EXPECT_EQ(count(recorder.lines(), "glCreateProgram"), 0u);
        }
    }
}

// A projection is a valid node of the graph but selects an image instead of producing one, so no
// step can be built from it. The tables passed are empty, and the message names the kind that was
// found.
TEST_F(RendererOnDriver, StepOfAnotherKindIsRefusedByItsKindName)
{
    using namespace PassGraph;
    Graph g;
    const std::int64_t image = g.image(g.clear({}), 0);
    g.complete();
    const auto dag = std::make_shared<const Core::DAG>(g.dag);
    EXPECT_EQ(TestSupport::fatalMessage([&] {
                  Bk::mkRenderDescriptor({}, dag, T::newRenderState(1), {}, {}, {}, g.node(image));
              }),
              "GP node type error: should be FrameBuffer but got: PrjFrameBuffer");
}

} // namespace
