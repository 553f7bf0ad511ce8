// The GL state a pass step sets each frame, as calls on the driver: the clear of a frame buffer, the
// rasterisation state and the accumulation state of a drawing step.

#include "Vexlin/GL/Compile.hpp"

#include "GLDrawSupport.hpp"
#include "PassGraphSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace PassGraph;
namespace C = Vexlin::GL::Compile;
namespace T = Vexlin::GL::Type;
using TestSupport::fatalMessage;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Calls = std::vector<std::string>;

namespace {

// Fixture behind the suites here, through the aliases ClearPass, RasterState and
// AccumulationState. A test starts with the window's framebuffer bound and the error queue empty.
// Masks, culling, blending and the rest are not reset, so a test that depends on such a value has
// to set it itself.
struct OnDriver : testing::Test {
    void SetUp() override
    {
        GLHarness::context();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // glGetError hands out one recorded error per call, so it is called until nothing is left.
        // An error raised by an earlier test would otherwise be charged to this one.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// The calls `body` makes, and what it stops with ("no failure" when it returns).
struct Recorded {
    Calls calls;
    std::string failure;
};

// Runs `body` under a recorder that lives only for this function, so the lines are the calls made
// while it ran. A body that stops half way still yields the calls it made before the stop, which
// the failure cases below compare as well.
Recorded record(const std::function<void()>& body)
{
    GLCallRecorder recorder;
    // The body has to run before the lines are read. The members of a braced list are evaluated
    // left to right, so calling fatalMessage inside the return below would read the lines while
    // they are still empty.
    const std::string failure = fatalMessage(body);
    return {recorder.lines(), failure};
}

// Call texts exactly as the recorder prints them. A mask is opened before each clear because
// glClear honours the write masks.
const std::string openDepth = "glDepthMask(GL_TRUE)";
const std::string openColour = "glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE)";
const std::string clearDepth = "glClear(GL_DEPTH_BUFFER_BIT)";
const std::string clearColour = "glClear(GL_COLOR_BUFFER_BIT)";

// --- clear ---------------------------------------------------------------------------------------

struct ClearCase {
    const char* name;
    std::vector<Image> images;
    Calls calls;
    // Cases that run to the end leave this out; it equals what `record` reports for a body that
    // returns.
    std::string failure = "no failure";
};

using ClearPass = OnDriver;

// Pins how the image list is walked: a leading depth is cleared and the walk goes on, the first
// colour is cleared and ends it. An uncleared image in front of a colour suppresses the colour's
// clear, and a stencil suppresses that of a depth directly behind it.
TEST_F(ClearPass, CallsByImageList)
{
    const Image depth1 = DepthImage{1, 1.0f};
    const Image depthHalf = DepthImage{1, 0.5f};
    const Image uncleared = UnclearedImage{1};
    const Image stencil = StencilImage{1, 7};
    const Calls depthOne{openDepth, "glClearDepth(1)", clearDepth};
    const Calls depthHalfCalls{openDepth, "glClearDepth(0.5)", clearDepth};
    // The three calls of a colour clear. Components a value lacks are filled with 0 and the alpha
    // with 1, so VFloat{0.5f} is expected as "0.5, 0, 0, 1".
    const auto colourCalls = [](const std::string& rgba) {
        return Calls{openColour, "glClearColor(" + rgba + ")", clearColour};
    };
    // Integer and boolean colours are expected to clear to 0, 0, 0, 1 whatever they hold. The last
    // two cases have both calls and a failure: the first depth is already cleared when the walk
    // meets an image it has no pattern for.
    const std::vector<ClearCase> cases{
        {"depth then colour",
         {depth1, colour(0.1f, 0.2f, 0.3f, 0.4f)},
         {openDepth, "glClearDepth(1)", clearDepth, openColour, "glClearColor(0.1, 0.2, 0.3, 0.4)",
          clearColour}},
        {"no images", {}, {}},
        {"uncleared before a colour", {uncleared, colour(1, 0, 0, 1)}, {}},
        {"float", {ColorImage{1, VFloat{0.5f}}}, colourCalls("0.5, 0, 0, 1")},
        {"2-vector", {ColorImage{1, VV2F{{0.5f, 0.25f}}}}, colourCalls("0.5, 0.25, 0, 1")},
        {"3-vector", {ColorImage{1, VV3F{{1.0f, 0.5f, 0.25f}}}}, colourCalls("1, 0.5, 0.25, 1")},
        {"integer colour", {ColorImage{1, VV4I{{1, 2, 3, 4}}}}, colourCalls("0, 0, 0, 1")},
        {"boolean colour", {ColorImage{1, VBool{true}}}, colourCalls("0, 0, 0, 1")},
        {"two colours: the first", {colour(0, 1, 0, 1), colour(1, 0, 0, 1)}, colourCalls("0, 1, 0, 1")},
        {"depth behind a colour is not cleared", {colour(0, 0, 1, 1), depth1}, colourCalls("0, 0, 1, 1")},
        {"depth alone", {depthHalf}, depthHalfCalls},
        {"depth then uncleared", {depthHalf, uncleared}, depthHalfCalls},
        {"stencil alone", {stencil}, {}},
        {"stencil takes the depth behind it along",
         {stencil, depth1, colour(1, 1, 1, 1)},
         colourCalls("1, 1, 1, 1")},
        {"stencil then colour", {stencil, colour(1, 1, 1, 1)}, colourCalls("1, 1, 1, 1")},
        {"two depths",
         {depth1, depthHalf},
         depthOne,
         "src\\lib\\Vexlin\\GL\\Compile:(410,5)-(422,25): Non-exhaustive patterns in function cvtC"},
        {"depth then stencil",
         {depth1, stencil},
         depthOne,
         "src\\lib\\Vexlin\\GL\\Compile:(410,5)-(422,25): Non-exhaustive patterns in function cvtC"},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compiled outside the recorder, so the comparison covers the run alone.
        const T::Action clear = C::compileClearFrameBuffer(FrameBuffer{c.images});
        const Recorded run = record(clear);
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_EQ(run.failure, c.failure);
    }
}

// Compiling gives an action that can be run any number of times, and a node of the wrong kind is
// noticed by the run and not by the compilation.
TEST_F(ClearPass, EachRunIssuesItsClearsAgainAndAnotherNodeFailsOnlyWhenRun)
{
    const T::Action clear = C::compileClearFrameBuffer(FrameBuffer{{colour(0, 0, 0, 1)}});
    // Two runs have to give twice the same three calls. An action that remembered the clear colour
    // or the open mask would give fewer the second time.
    const Recorded twice = record([&] {
        clear();
        clear();
    });
    EXPECT_EQ(twice.calls, (Calls{openColour, "glClearColor(0, 0, 0, 1)", clearColour, openColour,
                                  "glClearColor(0, 0, 0, 1)", clearColour}));

    // Declared outside the recorded body, so that the action made there can be run afterwards
    // under a recorder of its own.
    T::Action wrong;
    const Recorded making = record([&] { wrong = C::compileClearFrameBuffer(PassAll{}); });
    EXPECT_EQ(making.calls, Calls{});
    EXPECT_EQ(making.failure, "no failure");
    EXPECT_EQ(record(wrong).failure,
              "src\\lib\\Vexlin\\GL\\Compile:(388,1)-(422,25): Non-exhaustive patterns in "
              "function compileClearFrameBuffer");
}

// Checks by reading back what the other clear tests check by call text. The masks are closed so
// that the clear shows only if the action reopens them: the expected pixel needs blue and alpha
// written, and both are shut here, as is depth.
TEST_F(ClearPass, ClearsThroughTheMasksAPreviousStepLeftClosed)
{
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
    C::compileClearFrameBuffer(FrameBuffer{{DepthImage{1, 0.25f}, colour(0.0f, 0.0f, 1.0f, 1.0f)}})();
    glFinish();
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(10, 10), {0, 0, 255, 255}));
    // 0.25 has no exact value in a normalised integer depth buffer. With 16 bits it would be
    // 16384/65535, about 3.8e-6 too high, so this bound needs a finer buffer than that.
    EXPECT_NEAR(GLDraw::depthAt(10, 10), 0.25f, 1e-6f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// --- rasterisation ------------------------------------------------------------------------------

struct RasterCase {
    const char* name;
    RasterContext ctx;
    Calls calls;
};

using RasterState = OnDriver;

// Compares the whole call list, so the order counts too: culling, polygon mode, offset and
// provoking vertex for triangles.
TEST_F(RasterState, CallsByContext)
{
    // The polygon mode selects which offset switch is set: FILL, LINE or POINT. Without an offset
    // that switch is only disabled and glPolygonOffset is not called. A fixed point size first
    // disables GL_PROGRAM_POINT_SIZE, since GL ignores glPointSize while it is enabled. The sprite
    // origin is printed as a bare number, 36001 for LowerLeft and 36002 for UpperLeft.
    const std::vector<RasterCase> cases{
        {"the default triangle context",
         TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex},
         {"glDisable(GL_CULL_FACE)", "glPolygonMode(GL_FRONT_AND_BACK, GL_FILL)",
          "glDisable(GL_POLYGON_OFFSET_FILL)", "glProvokingVertex(GL_LAST_VERTEX_CONVENTION)"}},
        {"culled lines with an offset",
         TriangleCtx{CullBack{FrontFace::CW}, PolygonLine{2.0f}, Offset{1.0f, 2.0f},
                     ProvokingVertex::FirstVertex},
         {"glEnable(GL_CULL_FACE)", "glCullFace(GL_BACK)", "glFrontFace(GL_CW)", "glLineWidth(2)",
          "glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)", "glPolygonOffset(1, 2)",
          "glEnable(GL_POLYGON_OFFSET_LINE)", "glProvokingVertex(GL_FIRST_VERTEX_CONVENTION)"}},
        {"front culled points sized by the program",
         TriangleCtx{CullFront{FrontFace::CCW}, PolygonPoint{ProgramPointSize{}}, NoOffset{},
                     ProvokingVertex::LastVertex},
         {"glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)", "glFrontFace(GL_CCW)",
          "glEnable(GL_PROGRAM_POINT_SIZE)", "glPolygonMode(GL_FRONT_AND_BACK, GL_POINT)",
          "glDisable(GL_POLYGON_OFFSET_POINT)", "glProvokingVertex(GL_LAST_VERTEX_CONVENTION)"}},
        {"points of a fixed size, with an offset",
         TriangleCtx{CullNone{}, PolygonPoint{PointSize_{3.0f}}, Offset{-1.0f, 0.5f},
                     ProvokingVertex::LastVertex},
         {"glDisable(GL_CULL_FACE)", "glDisable(GL_PROGRAM_POINT_SIZE)", "glPointSize(3)",
          "glPolygonMode(GL_FRONT_AND_BACK, GL_POINT)", "glPolygonOffset(-1, 0.5)",
          "glEnable(GL_POLYGON_OFFSET_POINT)", "glProvokingVertex(GL_LAST_VERTEX_CONVENTION)"}},
        {"point context of a fixed size",
         PointCtx{PointSize_{4.0f}, 1.0f, PointSpriteCoordOrigin::LowerLeft},
         {"glDisable(GL_PROGRAM_POINT_SIZE)", "glPointSize(4)",
          "glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 1)",
          "glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, 36001)"}},
        {"point context sized by the program",
         PointCtx{ProgramPointSize{}, 2.5f, PointSpriteCoordOrigin::UpperLeft},
         {"glEnable(GL_PROGRAM_POINT_SIZE)", "glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 2.5)",
          "glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, 36002)"}},
        {"line context",
         LineCtx{1.0f, ProvokingVertex::FirstVertex},
         {"glLineWidth(1)", "glProvokingVertex(GL_FIRST_VERTEX_CONVENTION)"}},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record([&] { C::setupRasterContext(c.ctx); }).calls, c.calls);
    }
}

// A context sets only what it names. The line context replaces the provoking vertex, LastVertex by
// FirstVertex, but has no culling member, so culling and the GL_CW front face of the triangle
// context before it must still be in force.
TEST_F(RasterState, WhatAContextDoesNotNameStaysAsAnEarlierStepLeftIt)
{
    C::setupRasterContext(
        TriangleCtx{CullFront{FrontFace::CW}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex});
    C::setupRasterContext(LineCtx{1.0f, ProvokingVertex::FirstVertex});
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint face = 0, provoking = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    glGetIntegerv(GL_PROVOKING_VERTEX, &provoking);
    EXPECT_EQ(face, GL_CW);
    EXPECT_EQ(provoking, GL_FIRST_VERTEX_CONVENTION);
    // Only a context that names culling switches it off again.
    C::setupRasterContext(TriangleCtx{CullNone{}, PolygonFill{}, NoOffset{}, ProvokingVertex::LastVertex});
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// --- accumulation -------------------------------------------------------------------------------

const Calls noDepth{"glDepthMask(GL_TRUE)", "glDisable(GL_DEPTH_TEST)", "glDisable(GL_STENCIL_TEST)"};
// The viewport of a context without a viewport node: the render target size that CallsByContext
// stores in its state.
const std::string fullTarget = "glViewport(0, 0, 1024, 1024)";

// Joins two call lists; the left one is taken by value and extended. A bare braced list cannot be
// an operand of +, which is why the cases below spell out Calls{...}.
Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A colour operation that differs between cases only in its mask. The mask's booleans fill the
// glColorMask flags from the left and the rest stay open: {true, false, true} closes green alone.
// A value that is not boolean, such as VFloat{0.0f}, closes nothing.
FragmentOperation noBlending(Value mask)
{
    return ColorOp{NoBlending{}, std::move(mask)};
}

// Tests that pass for every fragment and operations that keep the stored value. The cases use it
// for its place in the operation list, not for a stencil effect.
const FragmentOperation stencilOp = StencilOp{StencilTests{StencilTest{ComparisonFunction::Always, 0, 0xff},
                                                           StencilTest{ComparisonFunction::Always, 0, 0xff}},
                                              StencilOps{StencilOperation::OpKeep, StencilOperation::OpKeep},
                                              StencilOps{StencilOperation::OpKeep, StencilOperation::OpKeep}};

struct AccumulationCase {
    const char* name;
    FragmentOperations ops;
    std::optional<Exp> viewport; // stored as the context's viewport node
    Calls calls;
    std::string failure = "no failure";
};

using AccumulationState = OnDriver;

// The order is depth and stencil state, then the colour operations, then the viewport. A failure
// while reading the viewport therefore leaves the depth calls in the list, and a failure among the
// operations leaves a list without glViewport.
TEST_F(AccumulationState, CallsByContext)
{
    const T::RenderState state = T::newRenderState(4);
    state.renderTargetSize.set({1024, 1024});
    const V4<std::uint32_t> uniformRect{5, 6, 70, 80};
    T::NameMap<T::UniformGetter> getters;
    // "viewport" has the type a viewport needs. "width" is there to be found by name and then
    // refused for its type, which differs from a name that is missing altogether although both end
    // in the same message form.
    getters.emplace("viewport", T::UniformAccess<T::GetterForm, InputType::V4U>{[&] { return uniformRect; }});
    getters.emplace("width", T::UniformAccess<T::GetterForm, InputType::Float>{[] { return 1.0f; }});

    const Calls noBlendingCalls{"glDisable(GL_BLEND)", "glDisable(GL_COLOR_LOGIC_OP)"};
    const std::string cvtC =
        "src\\lib\\Vexlin\\GL\\Compile:(229,5)-(271,86): Non-exhaustive patterns in function cvtC";
    // Depth "always" without writes has no effect, so the test is disabled; with writes it has to
    // be enabled, because GL writes no depth while the test is off. Viewport values are unsigned
    // but glViewport takes signed ones: 2147483648 arrives as -2147483648 and 4294967295 as -1, a
    // negative width that GL rejects.
    const std::vector<AccumulationCase> cases{
        {"no operations", {}, std::nullopt, noDepth + Calls{fullTarget}},
        {"a 3-component mask",
         {noBlending(VV3B{{true, false, true}})},
         std::nullopt,
         noDepth + noBlendingCalls + Calls{"glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE)", fullTarget}},
        {"depth always, no writes",
         {DepthOp{ComparisonFunction::Always, false}},
         std::nullopt,
         {"glDisable(GL_STENCIL_TEST)", "glDisable(GL_DEPTH_TEST)", fullTarget}},
        {"depth always, writes",
         {DepthOp{ComparisonFunction::Always, true}},
         std::nullopt,
         {"glDisable(GL_STENCIL_TEST)", "glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_ALWAYS)",
          "glDepthMask(GL_TRUE)", fullTarget}},
        {"depth test and blending",
         {DepthOp{ComparisonFunction::Less, false},
          ColorOp{Blend{{BlendEquation::FuncAdd, BlendEquation::Max},
                        {{BlendingFactor::SrcAlpha, BlendingFactor::OneMinusSrcAlpha},
                         {BlendingFactor::One, BlendingFactor::Zero}},
                        {0.25f, 0.5f, 0.75f, 1.0f}},
                  VV4B{{true, true, false, true}}}},
         std::nullopt,
         {"glDisable(GL_STENCIL_TEST)", "glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_LESS)",
          "glDepthMask(GL_FALSE)", "glDisable(GL_COLOR_LOGIC_OP)", "glEnable(GL_BLEND)",
          "glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX)",
          "glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO)",
          "glBlendColor(0.25, 0.5, 0.75, 1)", "glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE)",
          fullTarget}},
        {"two colour operations, both applied in order",
         {ColorOp{BlendLogicOp{LogicOperation::Xor}, VBool{false}}, noBlending(VFloat{0.0f})},
         std::nullopt,
         noDepth +
             Calls{"glDisable(GL_BLEND)", "glEnable(GL_COLOR_LOGIC_OP)", "glLogicOp(GL_XOR)",
                   "glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE)"} +
             noBlendingCalls + Calls{openColour, fullTarget}},
        {"stencil and depth behind it set nothing",
         {stencilOp, DepthOp{ComparisonFunction::Less, true}, noBlending(VV2B{{false, true}})},
         std::nullopt,
         noBlendingCalls + Calls{"glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE)", fullTarget}},
        {"a constant viewport",
         {},
         Const{VV4U{{10, 20, 300, 200}}},
         noDepth + Calls{"glViewport(10, 20, 300, 200)"}},
        {"viewport values of 2^31 and above",
         {},
         Const{VV4U{{2147483648u, 1, 4294967295u, 2}}},
         noDepth + Calls{"glViewport(-2147483648, 1, -1, 2) -> GL_INVALID_VALUE"}},
        {"a uniform viewport", {}, Uni{"viewport"}, noDepth + Calls{"glViewport(5, 6, 70, 80)"}},
        {"colour then depth",
         {noBlending(VBool{true}), DepthOp{ComparisonFunction::Less, true}},
         std::nullopt,
         noDepth + noBlendingCalls + Calls{openColour},
         cvtC},
        {"two depth operations",
         {DepthOp{ComparisonFunction::Less, true}, DepthOp{ComparisonFunction::Less, true}},
         std::nullopt,
         {"glDisable(GL_STENCIL_TEST)", "glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_LESS)",
          "glDepthMask(GL_TRUE)"},
         cvtC},
        {"two stencil operations", {stencilOp, stencilOp}, std::nullopt, {}, cvtC},
        {"a size constant as the viewport",
         {},
         Const{VV2U{{1, 2}}},
         noDepth,
         "interal error: viewport size type mismatch - Const (VV2U (V2 1 2))"},
        {"a uniform the renderer lacks",
         {},
         Uni{"missing"},
         noDepth,
         "interal error: viewport size type mismatch for Uni input \"missing\""},
        {"a uniform of another type",
         {},
         Uni{"width"},
         noDepth,
         "interal error: viewport size type mismatch for Uni input \"width\""},
        {"another node as the viewport",
         {},
         PassAll{},
         noDepth,
         "interal error: viewport size type mismatch - PassAll"},
    };
    for (const AccumulationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        std::optional<std::int64_t> viewport;
        if (c.viewport) {
            // The node is entered as a V4U whatever it really is. That lets the mismatch cases
            // through the building of the graph, so that the setup is what refuses them.
            viewport = hashcons(g.dag, Single{InputType::V4U}, *c.viewport);
        }
        const std::int64_t ctx = accumulationContext(g.dag, viewport, c.ops);
        const Recorded run = record([&] { C::setupAccumulationContext(state, getters, g.dag, ctx); });
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_EQ(run.failure, c.failure);
    }
}

// Nothing about the viewport may be remembered between runs: the same context nodes are set up
// again after their source has changed.
TEST_F(AccumulationState, ViewportFollowsItsSourceAnewEachRun)
{
    const T::RenderState state = T::newRenderState(1);
    V4<std::uint32_t> rect{1, 2, 3, 4};
    T::NameMap<T::UniformGetter> getters;
    // Captures `rect` by reference, so the assignment below changes what the getter returns
    // without a new entry in the map.
    getters.emplace("viewport", T::UniformAccess<T::GetterForm, InputType::V4U>{[&] { return rect; }});
    Graph g;
    const std::int64_t fromUniform =
        accumulationContext(g.dag, uni(g.dag, Single{InputType::V4U}, "viewport"), {});
    const std::int64_t fromTarget = accumulationContext(g.dag, std::nullopt, {noBlending(VBool{true})});
    const auto viewports = [&](std::int64_t ctx) {
        GLCallRecorder recorder;
        C::setupAccumulationContext(state, getters, g.dag, ctx);
        return recorder.lines({"glViewport"});
    };
    EXPECT_EQ(viewports(fromUniform), Calls{"glViewport(1, 2, 3, 4)"});
    rect = {10, 20, 30, 40};
    EXPECT_EQ(viewports(fromUniform), Calls{"glViewport(10, 20, 30, 40)"});
    // A new render state has size 0 by 0, so a context without a viewport node gives an empty
    // viewport until a size is stored.
    EXPECT_EQ(viewports(fromTarget), Calls{"glViewport(0, 0, 0, 0)"});
    state.renderTargetSize.set({640, 360});
    EXPECT_EQ(viewports(fromTarget), Calls{"glViewport(0, 0, 640, 360)"});
}

// The node is taken apart before the first GL call, so handing in a PassAll leaves the driver's
// state untouched.
TEST_F(AccumulationState, AContextOfAnotherKindFailsWithThePatternAsWritten)
{
    const T::RenderState state = T::newRenderState(1);
    Graph g;
    const std::int64_t notContext = passAll(g.dag);
    const Recorded run = record([&] { C::setupAccumulationContext(state, {}, g.dag, notContext); });
    EXPECT_EQ(run.calls, Calls{});
    // The message has two lines. The second is indented by 87 spaces, built here by count because
    // the comparison is exact.
    EXPECT_EQ(run.failure, "src\\lib\\Vexlin\\GL\\Compile:203:5-51: Irrefutable pattern failed for pattern "
                           "Vexlin.Core.DeBruijn.AccumulationContext vpSize\n" +
                               std::string(87, ' ') + "ops");
}

} // namespace
