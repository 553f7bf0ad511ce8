// Render objects on the driver: the first pictures (a triangle in a uniform's colour, an indexed
// mesh, disabled and removed objects, a pass sampling what another drew), the GL calls of adding
// and drawing objects, per-object and renderer-wide uniforms, constant streams, the refusals of
// adding, ranges and index updates kept within what the draws read, index checks on the indices
// the GL holds (providers run once per upload, ranges among the blocks of the record), and removal
// and enabling with the null object and objects of other renderers.

#include "ObjectsGLSupport.hpp"

#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace ObjectsGL;
using TestSupport::GLCallRecorder;
using P = T::Primitive;

const std::vector<std::string> drawing{"glUniform1fv",      "glUniform4fv", "glVertexAttrib4fv",
                                       "glBindVertexArray", "glDrawArrays", "glDrawElements"};

GLuint boundVertexArray()
{
    GLint name = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &name);
    return static_cast<GLuint>(name);
}

T::Object add(const T::Renderer& r, const std::string& slot, const std::vector<float>& xy,
              const std::vector<Core::ByteString>& uniforms = {}, P primitive = P::TriangleList)
{
    return D::addObject(r, slot, primitive, std::nullopt, {{"position", positions(xy)}}, uniforms);
}

// ---------------------------------------------------------------------------------------------
// The first pictures.

TEST_F(ObjectsOnDriver, TriangleInTheColourOfAUniformSetByName)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    const T::Stream triangle = positions({-1, -1, 1, -1, -1, 1});
    const GLuint buffer = T::streamBuffer(triangle).bufGLObj;
    const T::RenderDescriptor pass = passesOf(r, "shape").at(0);
    const GLuint position = pass.streamLocation.at("position");
    const GLint colour = pass.uniformLocation.at("colour");

    Calls added;
    std::optional<T::Object> added_;
    {
        GLCallRecorder recorder;
        added_ = D::addObject(r, "shape", P::TriangleList, std::nullopt, {{"position", triangle}}, {});
        added = recorder.lines();
    }
    const T::Object& object = *added_;
    ASSERT_EQ(added.size(), 6u);
    const GLuint vao = argumentOf(added[1]);
    EXPECT_EQ(added,
              (Calls{"glGenVertexArrays(1, out)", "glBindVertexArray(" + std::to_string(vao) + ")",
                     "glBindBuffer(GL_ARRAY_BUFFER, " + std::to_string(buffer) + ")",
                     "glEnableVertexAttribArray(" + std::to_string(position) + ")",
                     "glVertexAttribPointer(" + std::to_string(position) + ", 2, GL_FLOAT, GL_FALSE, 0, 0)",
                     "glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)"}));
    EXPECT_EQ(boundVertexArray(), vao); // left bound
    EXPECT_EQ(object.objectID, 1);
    EXPECT_EQ(object.objectSlotName, Core::ByteString("shape"));
    EXPECT_TRUE(object.objectUniformSetter.empty());
    EXPECT_TRUE(object.objectEnabledIORef.get());
    EXPECT_EQ(r.objectIDSeed.get(), 2);
    EXPECT_EQ(slotIds(r, "shape"), std::vector<std::int64_t>{1});
    EXPECT_EQ(drawnIds(pass), std::vector<std::int64_t>{1});

    const auto setColour = Vexlin::GL::uniformV4F("colour", r.uniformSetter);
    setColour(green);
    {
        GLCallRecorder recorder;
        r.render();
        EXPECT_EQ(
            recorder.lines(drawing),
            (Calls{"glUniform4fv(" + std::to_string(colour) + ", 1, [0, 1, 0, 1])",
                   "glBindVertexArray(" + std::to_string(vao) + ")", "glDrawArrays(GL_TRIANGLES, 0, 3)"}));
    }
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, green));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, black));

    // The value set last before a frame is the one it draws with.
    setColour(blue);
    setColour(red);
    r.render();
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, red));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, black));
    r.dispose();
}

// The index array lies behind 128 bytes of other data and the draw starts at its seventh index:
// the first six would draw only the lower triangle of the quad.
TEST_F(ObjectsOnDriver, IndexedMeshDrawsFromItsFirstIndexOn)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(blue);
    const T::Buffer indices = D::compileBuffer(
        {floats(std::vector<float>(32, 0.0f)),
         arrayOf<std::uint16_t>(T::ArrayType::ArrWord16, 12, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3})});
    const T::Stream quad = positions({0, -1, 1, -1, 1, 1, 0, 1});
    Calls added;
    {
        GLCallRecorder recorder;
        D::addObject(r, "shape", P::TriangleList, T::IndexStream{indices, 1, 6, 6}, {{"position", quad}}, {});
        added = recorder.lines({"glBindBuffer"});
    }
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1], "glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, " + std::to_string(indices.bufGLObj) + ")");
    {
        GLCallRecorder recorder;
        r.render();
        EXPECT_EQ(recorder.lines({"glDrawElements", "glDrawArrays"}),
                  Calls{"glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 140)"});
    }
    EXPECT_TRUE(screenAt(0.25f, 0.75f, blue)); // upper triangle of the quad
    EXPECT_TRUE(screenAt(0.75f, -0.75f, blue));
    EXPECT_TRUE(screenAt(-0.5f, 0.0f, black));
    r.dispose();
}

TEST_F(ObjectsOnDriver, DisabledObjectIsNotDrawnUntilEnabledAgain)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(grey))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(red);
    const T::Object object = add(r, "shape", wholeScreen);

    D::enableObject(object, false);
    EXPECT_FALSE(object.objectEnabledIORef.get());
    {
        GLCallRecorder recorder;
        r.render();
        const Calls calls = recorder.lines();
        // The pass still sets its state and binds its program; the object makes no call.
        EXPECT_EQ(recorder.lines({"glUseProgram"}).size(), 1u);
        EXPECT_TRUE(recorder.lines(drawing).empty());
        EXPECT_EQ(calls.back(), "glGetError()");
        EXPECT_EQ(calls[calls.size() - 2], "glGetError()");
    }
    EXPECT_TRUE(screenAt(0, 0, grey));
    EXPECT_EQ(slotIds(r, "shape"), std::vector<std::int64_t>{1});

    D::enableObject(object, true);
    r.render();
    EXPECT_TRUE(screenAt(0, 0, red));

    // Writing the flag directly does the same.
    object.objectEnabledIORef.set(false);
    r.render();
    EXPECT_TRUE(screenAt(0, 0, grey));
    r.dispose();
}

// Ids 4, 5 and 6 (the first three were removed; ids are not reused), id 5 removed: the pass draws
// 4 (all red) then 6 (left half blue).
TEST_F(ObjectsOnDriver, RemovedObjectLeavesTheOthersDrawnInIdOrder)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(grey))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    for (int k = 0; k < 3; ++k) {
        D::removeObject(r, add(r, "shape", wholeScreen));
    }
    const T::RenderDescriptor pass = passesOf(r, "shape").at(0);
    EXPECT_TRUE(drawnIds(pass).empty());

    std::vector<T::Object> objects;
    Calls vertexArrays;
    {
        GLCallRecorder recorder;
        objects.push_back(add(r, "shape", wholeScreen, {"colour"}));
        objects.push_back(add(r, "shape", wholeScreen, {"colour"}));
        objects.push_back(add(r, "shape", rectangle(-1, -1, 0, 1), {"colour"}));
        vertexArrays = recorder.lines({"glBindVertexArray"});
    }
    ASSERT_EQ(vertexArrays.size(), 3u);
    EXPECT_EQ(objects[0].objectID, 4);
    EXPECT_EQ(objects[2].objectID, 6);
    const V4F colours[] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        Vexlin::GL::uniformV4F("colour", objects[k].objectUniformSetter)(colours[k]);
    }
    r.render();
    EXPECT_TRUE(screenAt(-0.5f, 0, blue));
    EXPECT_TRUE(screenAt(0.5f, 0, green));

    D::removeObject(r, objects[1]);
    EXPECT_EQ(slotIds(r, "shape"), (std::vector<std::int64_t>{4, 6}));
    EXPECT_EQ(drawnIds(pass), (std::vector<std::int64_t>{4, 6}));
    {
        GLCallRecorder recorder;
        r.render();
        EXPECT_EQ(recorder.lines({"glBindVertexArray"}), (Calls{vertexArrays[0], vertexArrays[2]}));
        EXPECT_TRUE(recorder.lines({"glGenVertexArrays", "glDeleteVertexArrays"}).empty());
    }
    EXPECT_TRUE(screenAt(-0.5f, 0, blue));
    EXPECT_TRUE(screenAt(0.5f, 0, red));

    // Removing makes no GL call; a second removal changes nothing; an object disabled, removed and
    // enabled again stays away.
    {
        GLCallRecorder recorder;
        D::removeObject(r, objects[1]);
        D::enableObject(objects[2], false);
        D::removeObject(r, objects[2]);
        D::enableObject(objects[2], true);
        EXPECT_TRUE(recorder.lines().empty());
    }
    EXPECT_EQ(slotIds(r, "shape"), std::vector<std::int64_t>{4});
    r.render();
    EXPECT_TRUE(screenAt(-0.5f, 0, red));

    // With the last object gone the pass makes no call of its own again.
    D::removeObject(r, objects[0]);
    EXPECT_TRUE(drawnIds(pass).empty());
    {
        GLCallRecorder recorder;
        r.render();
        EXPECT_EQ(recorder.lines().size(), 6u); // screen target and clear only
    }
    EXPECT_TRUE(screenAt(0, 0, grey));
    EXPECT_EQ(r.objectIDSeed.get(), 7);
    r.dispose();
}

// The first pass draws a triangle into a 16 x 16 texture cleared grey; the screen pass shows that
// texture on a full-screen quad.
TEST_F(ObjectsOnDriver, SecondPassSamplesTheTextureTheFirstDrewInto)
{
    auto scene = uniformColourPass("scene", colourBuffer(grey));
    auto sceneTexture = renderTexture(scene, Core::Filter::PointFilter);
    auto shown = drawOver(
        "ScreenQuad", [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(sceneTexture, uv))); },
        colourBuffer(black));
    T::Renderer r = compileQuietly(screen(shown));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(green);
    add(r, "scene", {-1, -1, 1, -1, -1, 1});
    add(r, "ScreenQuad", wholeScreen);
    r.render();
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, green));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, grey));
    EXPECT_TRUE(screenAt(-0.7f, 0.7f, grey));
    r.dispose();
}

// ---------------------------------------------------------------------------------------------
// Draw calls and vertex-array objects.

// A pass over slot `slot` whose primitives go through a geometry stage that emits, of each
// adjacency primitive, the vertices at `picks` (two of a line with adjacency, three of a
// triangle with adjacency).
template <class Prim, class Vertices, class Ctx, class OutPrim, class Under>
auto adjacencyPass(const std::string& slot, const Prim& prim, const Ctx& ctx, const OutPrim& out,
                   std::vector<int> picks, const Under& under)
{
    using Record = std::tuple<V4F, float, std::tuple<>, V2F>;
    using State = std::tuple<std::int32_t, Vertices>;
    const auto count = static_cast<std::int32_t>(picks.size());
    auto vertices = Transform(quadVertex, Fetch(slot, prim, IV2F{"position"}));
    auto geometry = GeometryShader(
        n1, out, static_cast<std::int32_t>(picks.size()),
        [](Exp<G, Vertices> p) { return tup2(p, Const<G>(std::int32_t{1})); },
        [count](Exp<G, Vertices> p) {
            const auto zero = Const<G>(std::int32_t{0});
            return tup5(zero, zero, p, tup2(zero, p), Const<G>(count));
        },
        [picks](Exp<G, State> state) {
            auto [index, p] = untup2(state);
            const auto record = [&p = p](int k) {
                if constexpr (std::tuple_size_v<Vertices> == 4) {
                    const auto all = untup4(p);
                    const Exp<G, Record> rs[] = {std::get<0>(all), std::get<1>(all), std::get<2>(all),
                                                 std::get<3>(all)};
                    return rs[k];
                } else {
                    const auto all = untup6(p);
                    const Exp<G, Record> rs[] = {std::get<0>(all), std::get<1>(all), std::get<2>(all),
                                                 std::get<3>(all), std::get<4>(all), std::get<5>(all)};
                    return rs[k];
                }
            };
            const auto position = [](const Exp<G, Record>& r) { return std::get<0>(untup4(r)); };
            Exp<G, V4F> corner = position(record(picks.back()));
            for (std::size_t i = picks.size() - 1; i-- > 0;) {
                corner = Cond(eq_(index, Const<G>(static_cast<std::int32_t>(i))), position(record(picks[i])),
                              corner);
            }
            auto next = tup2(index + Const<G>(std::int32_t{1}), p);
            return GeometryOut(next, corner, Const<G>(1.0f), ZT{},
                               hlist(Smooth(std::get<3>(untup4(record(0))))));
        });
    return Accumulate(colourContext(), PassAll, paint(red), Rasterize(ctx, Reassemble(geometry, vertices)),
                      under);
}

// Every primitive draws with its own mode: one slot per fetch kind, adjacency kinds through a
// geometry stage.
TEST_F(ObjectsOnDriver, EveryPrimitiveDrawsWithItsMode)
{
    using Rec = std::tuple<V4F, float, std::tuple<>, V2F>;
    const LineCtx lineCtx{1.0f, Core::ProvokingVertex::LastVertex};
    auto points = Accumulate(colourContext(), PassAll, paint(red),
                             Rasterize(PointCtx{Core::PointSize{Core::PointSize_{1.0f}}, 0.0f,
                                                Core::PointSpriteCoordOrigin::LowerLeft},
                                       Transform(quadVertex, Fetch("points", Points, IV2F{"position"}))),
                             colourBuffer(black));
    auto lines = Accumulate(
        colourContext(), PassAll, paint(red),
        Rasterize(lineCtx, Transform(quadVertex, Fetch("lines", Lines, IV2F{"position"}))), points);
    auto triangles = drawOver("triangles", paint(red), lines);
    auto linesAdjacency = adjacencyPass<decltype(LinesAdjacency), std::tuple<Rec, Rec, Rec, Rec>>(
        "linesAdjacency", LinesAdjacency, lineCtx, LinesOutput, {1, 2}, triangles);
    auto trianglesAdjacency =
        adjacencyPass<decltype(TrianglesAdjacency), std::tuple<Rec, Rec, Rec, Rec, Rec, Rec>>(
            "trianglesAdjacency", TrianglesAdjacency, triangleCtx, TrianglesOutput, {0, 2, 4},
            linesAdjacency);
    T::Renderer r = compileQuietly(screen(trianglesAdjacency));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);

    const std::vector<std::pair<P, std::string>> objects{
        {P::PointList, "points"},
        {P::LineStrip, "lines"},
        {P::LineList, "lines"},
        {P::TriangleStrip, "triangles"},
        {P::TriangleList, "triangles"},
        {P::TriangleFan, "triangles"},
        {P::LineStripAdjacency, "linesAdjacency"},
        {P::LineListAdjacency, "linesAdjacency"},
        {P::TriangleStripAdjacency, "trianglesAdjacency"},
        {P::TriangleListAdjacency, "trianglesAdjacency"},
    };
    for (const auto& [primitive, slot] : objects) {
        add(r, slot, wholeScreen, {}, primitive);
    }
    GLCallRecorder recorder;
    r.render();
    EXPECT_EQ(recorder.lines({"glDrawArrays"}),
              (Calls{"glDrawArrays(GL_POINTS, 0, 6)", "glDrawArrays(GL_LINE_STRIP, 0, 6)",
                     "glDrawArrays(GL_LINES, 0, 6)", "glDrawArrays(GL_TRIANGLE_STRIP, 0, 6)",
                     "glDrawArrays(GL_TRIANGLES, 0, 6)", "glDrawArrays(GL_TRIANGLE_FAN, 0, 6)",
                     "glDrawArrays(GL_LINE_STRIP_ADJACENCY, 0, 6)", "glDrawArrays(GL_LINES_ADJACENCY, 0, 6)",
                     "glDrawArrays(GL_TRIANGLE_STRIP_ADJACENCY, 0, 6)",
                     "glDrawArrays(GL_TRIANGLES_ADJACENCY, 0, 6)"}));
    for (const std::string& call : recorder.lines()) {
        EXPECT_EQ(call.find(" -> "), std::string::npos) << call;
    }
    r.dispose();
}

// A slot read by two passes: the object gets a vertex-array object in each, made in ascending
// pass order, the last left bound; each pass draws with its own.
TEST_F(ObjectsOnDriver, SlotReadByTwoPassesGetsAVertexArrayObjectInEach)
{
    auto first = uniformColourPass("shared", colourBuffer(grey));
    auto second = uniformColourPass("shared", first);
    T::Renderer r = compileQuietly(screen(second));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    ASSERT_EQ(passesOf(r, "shared").size(), 2u);
    Calls made;
    {
        GLCallRecorder recorder;
        add(r, "shared", wholeScreen);
        made = recorder.lines({"glGenVertexArrays", "glBindVertexArray"});
    }
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0], "glGenVertexArrays(1, out)");
    EXPECT_EQ(made[2], "glGenVertexArrays(1, out)");
    EXPECT_NE(made[1], made[3]);
    EXPECT_EQ(boundVertexArray(), argumentOf(made[3]));
    for (const T::RenderDescriptor& pass : passesOf(r, "shared")) {
        EXPECT_EQ(drawnIds(pass), std::vector<std::int64_t>{1});
    }
    GLCallRecorder recorder;
    r.render();
    EXPECT_EQ(recorder.lines({"glBindVertexArray"}), (Calls{made[1], made[3]}));
    r.dispose();
}

// Before each draw every uniform the pass uses gets a value: renderer-wide ones in name order,
// then the object's own in the order named. Own values start at the default, not at the
// renderer-wide value; an object that names no uniform draws with the renderer-wide ones.
TEST_F(ObjectsOnDriver, UniformsAreUploadedBeforeEachDraw)
{
    auto pass = drawOver(
        "shape",
        [](const Exp<F, V2F>&) {
            return FragmentOut(hlist(Uni<F>(IV4F{"colour"}) * Uni<F>(IFloat{"gain"})));
        },
        colourBuffer(grey));
    // A second slot declares the Float "level", which the first pass does not use.
    auto other = drawOver(
        "other",
        [](const Exp<F, V2F>&) {
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{Uni<F>(IFloat{"level"}), Const<F>(0.0f),
                                                                   Const<F>(0.0f), Const<F>(1.0f)})));
        },
        pass);
    T::Renderer r = compileQuietly(screen(other));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    const T::RenderDescriptor shapePass = passesOf(r, "shape").at(0);
    const std::string colour = std::to_string(shapePass.uniformLocation.at("colour"));
    const std::string gain = std::to_string(shapePass.uniformLocation.at("gain"));
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(green);
    Vexlin::GL::uniformFloat("gain", r.uniformSetter)(1.0f);

    const T::Object a =
        add(r, "shape", rectangle(-1, -1, -0.5f, 1), {"colour", "nowhere", "colour", "level"});
    const T::Object b = add(r, "shape", rectangle(-0.5f, -1, 0, 1), {"colour"});
    const T::Object c = add(r, "shape", rectangle(0, -1, 0.5f, 1));
    const T::Object d = add(r, "shape", rectangle(0.5f, -1, 1, 1), {"gain"});
    // A name no slot declares gets no setter; a name listed twice one; a name only another slot
    // declares a setter of that slot's type.
    EXPECT_EQ(a.objectUniformSetter.size(), 2u);
    EXPECT_EQ(a.objectUniformSetter.count("nowhere"), 0u);
    ASSERT_EQ(a.objectUniformSetter.count("level"), 1u);
    EXPECT_NE(a.objectUniformSetter.at("level").accessIf<Core::InputType::Float>(), nullptr);
    Vexlin::GL::uniformV4F("colour", a.objectUniformSetter)(red);
    Vexlin::GL::uniformV4F("colour", b.objectUniformSetter)(blue);

    GLCallRecorder recorder;
    r.render();
    const Calls calls = recorder.lines(drawing);
    ASSERT_EQ(calls.size(), 16u);
    const auto drawn = [&](std::size_t k) { return Calls(calls.begin() + 4 * k, calls.begin() + 4 * k + 4); };
    EXPECT_EQ(drawn(0),
              (Calls{"glUniform1fv(" + gain + ", 1, [1])", "glUniform4fv(" + colour + ", 1, [1, 0, 0, 1])",
                     calls[2], "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    EXPECT_EQ(drawn(1),
              (Calls{"glUniform1fv(" + gain + ", 1, [1])", "glUniform4fv(" + colour + ", 1, [0, 0, 1, 1])",
                     calls[6], "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    EXPECT_EQ(drawn(2),
              (Calls{"glUniform4fv(" + colour + ", 1, [0, 1, 0, 1])", "glUniform1fv(" + gain + ", 1, [1])",
                     calls[10], "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    EXPECT_EQ(drawn(3),
              (Calls{"glUniform4fv(" + colour + ", 1, [0, 1, 0, 1])", "glUniform1fv(" + gain + ", 1, [0])",
                     calls[14], "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    EXPECT_TRUE(screenAt(-0.75f, 0, red));
    EXPECT_TRUE(screenAt(-0.25f, 0, blue));
    EXPECT_TRUE(screenAt(0.25f, 0, green));
    EXPECT_TRUE(screenAt(0.75f, 0, V4F{0, 0, 0, 0})); // own gain still 0
    r.dispose();
}

// Each object draws with its own constant streams, also after another object of the slot set the
// same attribute to another value.
TEST_F(ObjectsOnDriver, ConstantStreamsBelongToTheirObject)
{
    auto tinted = Rasterize(triangleCtx,
                            Transform(
                                [](const auto& v) {
                                    auto [p, tint] = untup2(v);
                                    const auto [x, y] = unpack_(p);
                                    const Exp<V, float> one = Const<V>(1.0f);
                                    return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, one, one}), one,
                                                     ZT{}, hlist(Flat(tint)));
                                },
                                Fetch("tinted", Triangles, std::make_tuple(IV2F{"position"}, IV4F{"tint"}))));
    auto pass = Accumulate(
        colourContext(), PassAll, [](const Exp<F, V4F>& tint) { return FragmentOut(hlist(tint)); }, tinted,
        colourBuffer(grey));
    T::Renderer r = compileQuietly(screen(pass));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    const std::string tint = std::to_string(passesOf(r, "tinted").at(0).streamLocation.at("tint"));

    D::addObject(r, "tinted", P::TriangleList, std::nullopt,
                 {{"position", positions(rectangle(-1, -1, 0, 1))}, {"tint", T::ConstV4F{red}}}, {});
    D::addObject(r, "tinted", P::TriangleList, std::nullopt,
                 {{"position", positions(rectangle(0, -1, 1, 1))}, {"tint", T::ConstV4F{blue}}}, {});
    GLCallRecorder recorder;
    r.render();
    const Calls calls = recorder.lines({"glVertexAttrib4fv", "glDrawArrays"});
    EXPECT_EQ(calls,
              (Calls{"glVertexAttrib4fv(" + tint + ", [1, 0, 0, 1])", "glDrawArrays(GL_TRIANGLES, 0, 6)",
                     "glVertexAttrib4fv(" + tint + ", [0, 0, 1, 1])", "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    EXPECT_TRUE(screenAt(-0.5f, 0, red));
    EXPECT_TRUE(screenAt(0.5f, 0, blue));
    r.dispose();
}

// ---------------------------------------------------------------------------------------------
// Refusals.

TEST_F(ObjectsOnDriver, RefusalsComeInTheirOrderAndChangeNothing)
{
    auto shape = uniformColourPass("shape", colourBuffer(black));
    auto lines = Accumulate(colourContext(), PassAll, paint(red),
                            Rasterize(LineCtx{1.0f, Core::ProvokingVertex::LastVertex},
                                      Transform(quadVertex, Fetch("lines", Lines, IV2F{"position"}))),
                            shape);
    auto tinted = Rasterize(
        triangleCtx, Transform(
                         [](const auto& v) {
                             auto [p, weight] = untup2(v);
                             const auto [x, y] = unpack_(p);
                             const Exp<V, float> one = Const<V>(1.0f);
                             return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, one, one}), one, ZT{},
                                              hlist(Smooth(weight)));
                         },
                         Fetch("weighted", Triangles, std::make_tuple(IV2F{"position"}, IFloat{"weight"}))));
    auto weighted = Accumulate(
        colourContext(), PassAll,
        [](const Exp<F, float>& w) {
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{w, w, w, Const<F>(1.0f)})));
        },
        tinted, lines);
    T::Renderer r = compileQuietly(screen(weighted));

    const T::Buffer floatBuffer = D::compileBuffer({floats(std::vector<float>(12, 0.0f))});
    const T::Stream three = T::Stream_{T::StreamType::TV2F, floatBuffer, 0, 0, 3};
    const T::Stream fourWeights = T::Stream_{T::StreamType::TFloat, floatBuffer, 0, 0, 4};
    const T::Stream threeWeights = T::Stream_{T::StreamType::TFloat, floatBuffer, 0, 0, 3};
    const T::Buffer signedIndices =
        D::compileBuffer({arrayOf<std::int32_t>(T::ArrayType::ArrInt32, 3, {0, 1, 2})});
    const T::Buffer floatIndices = D::compileBuffer({floats({0, 1, 2})});
    const T::IndexStream signedIndex{signedIndices, 0, 0, 3};
    // Unsigned indices of every width, one of them naming no vertex of the three-vertex streams; the
    // 32-bit array held only valid indices when it was made and was rewritten in place.
    const T::Buffer byteIndices =
        D::compileBuffer({arrayOf<std::uint8_t>(T::ArrayType::ArrWord8, 3, {0, 1, 3})});
    const T::Buffer shortIndices = D::compileBuffer(
        {floats({0, 0}), arrayOf<std::uint16_t>(T::ArrayType::ArrWord16, 6, {9, 9, 0, 1, 2, 7})});
    const T::Buffer wordIndices =
        D::compileBuffer({arrayOf<std::uint32_t>(T::ArrayType::ArrWord32, 3, {0, 1, 2})});
    D::updateBuffer(wordIndices,
                    {{0, arrayOf<std::uint32_t>(T::ArrayType::ArrWord32, 3, {0, 4294967295u, 2})}});
    // A long array read from its second element on: the stray index lies inside the second block
    // of 64 that the scan takes at once.
    std::vector<std::uint16_t> longRun(130, 2);
    longRun[97] = 3;
    const T::Buffer longIndices =
        D::compileBuffer({arrayOf<std::uint16_t>(T::ArrayType::ArrWord16, 130, std::move(longRun))});

    struct Case {
        std::string what;
        std::string slot;
        P primitive;
        std::optional<T::IndexStream> indices;
        T::NameMap<T::Stream> streams;
        Vexlin::FailureKind kind;
        std::string message;
    };
    using Vexlin::FailureKind;
    const std::string shapeTable = "fromList [(\"position\",V2F)]";
    const std::vector<Case> cases{
        {"points in a triangle slot",
         "shape",
         P::PointList,
         std::nullopt,
         {{"position", three}},
         FailureKind::UserError,
         "addObject: primitive type mismatch: (Triangles,Points)"},
        {"line adjacency in a line slot",
         "lines",
         P::LineStripAdjacency,
         std::nullopt,
         {{"position", three}},
         FailureKind::UserError,
         "addObject: primitive type mismatch: (Lines,LinesAdjacency)"},
        {"the primitive before the attributes",
         "lines",
         P::TriangleFan,
         std::nullopt,
         {},
         FailureKind::UserError,
         "addObject: primitive type mismatch: (Lines,Triangles)"},
        {"an extra stream",
         "shape",
         P::TriangleFan,
         std::nullopt,
         {{"position", three}, {"extra", three}},
         FailureKind::UserError,
         "addObject: attribute mismatch\nexpected:\n  " + shapeTable +
             "\nactual:\n  fromList [(\"extra\",V2F),(\"position\",V2F)]\n"},
        {"no stream",
         "shape",
         P::TriangleList,
         std::nullopt,
         {},
         FailureKind::UserError,
         "addObject: attribute mismatch\nexpected:\n  " + shapeTable + "\nactual:\n  fromList []\n"},
        {"another type",
         "shape",
         P::TriangleList,
         std::nullopt,
         {{"position", T::ConstV3F{{0, 0, 0}}}},
         FailureKind::UserError,
         "addObject: attribute mismatch\nexpected:\n  " + shapeTable +
             "\nactual:\n  fromList [(\"position\",V3F)]\n"},
        {"an array outside the buffer",
         "shape",
         P::TriangleList,
         std::nullopt,
         {{"position", T::Stream_{T::StreamType::TV2F, floatBuffer, 1, 0, 3}}},
         FailureKind::UserError,
         "streamToInputType failed"},
        {"an integer stream over floats",
         "shape",
         P::TriangleList,
         std::nullopt,
         {{"position", T::Stream_{T::StreamType::TV2I, floatBuffer, 0, 0, 3}}},
         FailureKind::UserError,
         "streamToInputType failed"},
        {"constants only",
         "shape",
         P::TriangleList,
         signedIndex,
         {{"position", T::ConstV2F{{0, 0}}}},
         FailureKind::UserError,
         "addObject: missing stream attribute, a least one stream attribute is required!"},
        {"unequal lengths",
         "weighted",
         P::TriangleList,
         signedIndex,
         {{"position", three}, {"weight", fourWeights}},
         FailureKind::UserError,
         "addObject: streams should have the same length!"},
        {"signed indices",
         "weighted",
         P::TriangleList,
         signedIndex,
         {{"position", three}, {"weight", threeWeights}},
         FailureKind::UserError,
         "addObject: index type should be unsigned integer type"},
        {"float indices",
         "shape",
         P::TriangleList,
         T::IndexStream{floatIndices, 0, 0, 3},
         {{"position", three}},
         FailureKind::UserError,
         "addObject: index type should be unsigned integer type"},
        {"an index array outside its buffer",
         "shape",
         P::TriangleList,
         T::IndexStream{floatIndices, 2, 0, 3},
         {{"position", three}},
         FailureKind::Error,
         "src\\lib\\Vexlin\\GL\\Util (arrayDescAt): index out of bounds (2,1)"},
        {"an 8-bit index at the vertex count",
         "shape",
         P::TriangleList,
         T::IndexStream{byteIndices, 0, 0, 3},
         {{"position", three}},
         FailureKind::UserError,
         "addObject: index 3 at position 2 of the index array is outside the 3 vertices of the draw"},
        {"a 16-bit index inside the drawn range",
         "shape",
         P::TriangleList,
         T::IndexStream{shortIndices, 1, 2, 4},
         {{"position", three}},
         FailureKind::UserError,
         "addObject: index 7 at position 5 of the index array is outside the 3 vertices of the draw"},
        {"a 32-bit index written by an update",
         "shape",
         P::TriangleList,
         T::IndexStream{wordIndices, 0, 0, 3},
         {{"position", three}},
         FailureKind::UserError,
         "addObject: index 4294967295 at position 1 of the index array is outside the 3 vertices of the "
         "draw"},
        {"a 16-bit index deep in a long array",
         "shape",
         P::TriangleList,
         T::IndexStream{longIndices, 0, 1, 129},
         {{"position", three}},
         FailureKind::UserError,
         "addObject: index 3 at position 97 of the index array is outside the 3 vertices of the draw"},
    };
    for (const Case& c : cases) {
        TestSupport::Failure failure;
        Calls calls;
        const std::string out = stdoutOf([&] {
            GLCallRecorder recorder;
            failure = TestSupport::failure(
                [&] { D::addObject(r, c.slot, c.primitive, c.indices, c.streams, {"colour"}); });
            calls = recorder.lines();
        });
        EXPECT_TRUE(failure.raised) << c.what;
        EXPECT_EQ(failure.kind, c.kind) << c.what;
        EXPECT_EQ(failure.message, c.message) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(r.objectIDSeed.get(), 1) << c.what;
        for (const auto& [slot, descriptor] : r.slotDescriptor) {
            EXPECT_TRUE(descriptor.objectSet.get().empty()) << c.what;
            EXPECT_TRUE(drawnIds(passesOf(r, slot.bytes).at(0)).empty()) << c.what;
        }
    }

    // A renderer whose slot tables disagree stops where the lookup fails.
    T::Renderer noStream = r;
    noStream.slotStream.erase("shape");
    EXPECT_EQ(TestSupport::fatalMessage([&] { add(noStream, "shape", wholeScreen); }),
              "src\\lib\\Vexlin\\GL\\Data:129:9-71: Irrefutable pattern failed for pattern Data.Maybe.Just "
              "(slotType,\n" +
                  std::string(56, ' ') + "sType)");
    T::Renderer noSlot = r;
    noSlot.slotDescriptor.erase("shape");
    EXPECT_EQ(TestSupport::fatalMessage([&] { add(noSlot, "shape", wholeScreen); }),
              "src\\lib\\Vexlin\\GL\\Data:241:9-89: Irrefutable pattern failed for pattern Data.Maybe.Just "
              "(Vexlin.GL.Type.SlotDescriptor gps\n" +
                  std::string(90, ' ') + "objSetRef)");
    EXPECT_EQ(r.objectIDSeed.get(), 1);

    // Accepted after all: a fan in a triangle slot, one buffer stream beside a constant one, unsigned
    // 16-bit indices whose stray values lie outside the drawn range; ids go on from 1.
    EXPECT_EQ(D::addObject(r, "shape", P::TriangleFan, T::IndexStream{shortIndices, 1, 2, 3},
                           {{"position", three}}, {})
                  .objectID,
              1);
    EXPECT_EQ(D::addObject(r, "weighted", P::TriangleList, std::nullopt,
                           {{"position", three}, {"weight", T::ConstFloat{0.5f}}}, {})
                  .objectID,
              2);
    r.dispose();
}

// A draw reads only what lies in its arrays: an index range or a stream range that runs past its
// array is refused when the object is added, and an update that would put an index past the
// vertices of a draw that reads it is refused too; each refusal with no GL call and nothing
// changed. Their neighbours that stay within are taken, and a claim lapses with its object.
TEST_F(ObjectsOnDriver, RangesAndIndexUpdatesStayWithinWhatTheDrawReads)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(blue);
    auto words = [](std::vector<std::uint32_t> values) {
        const auto n = static_cast<std::int64_t>(values.size());
        return arrayOf(T::ArrayType::ArrWord32, n, std::move(values));
    };
    // The lower left half of the window, three vertices; three indices, and behind them in the same
    // buffer what a range of six would read.
    const T::Stream triangle = positions({-1, -1, 1, -1, -1, 1});
    const T::Buffer& vertices = T::streamBuffer(triangle);
    const T::Buffer cutShort = D::compileBuffer({floats({-1, -1, 1, -1, -1, 1, 0})}); // 3.5 vertices
    const T::Buffer indices = D::compileBuffer({words({0, 1, 2}), words({100000000, 100000001, 100000002})});
    D::addObject(r, "shape", P::TriangleList, T::IndexStream{indices, 0, 0, 3}, {{"position", triangle}}, {});

    auto over = [&](const T::Buffer& buffer, std::int64_t start, std::int64_t length) {
        return T::NameMap<T::Stream>{{"position", T::Stream_{T::StreamType::TV2F, buffer, 0, start, length}}};
    };
    auto addIndexed = [&](std::int64_t start, std::int64_t length) {
        return [&, start, length] {
            D::addObject(r, "shape", P::TriangleList, T::IndexStream{indices, 0, start, length},
                         over(vertices, 0, 3), {});
        };
    };
    auto addStream = [&](const T::Buffer& buffer, std::int64_t start, std::int64_t length) {
        return [&, start, length] {
            D::addObject(r, "shape", P::TriangleList, std::nullopt, over(buffer, start, length), {});
        };
    };
    auto update = [&](std::vector<std::pair<std::int64_t, T::Array>> pairs) {
        return [&, pairs] { D::updateBuffer(indices, pairs); };
    };
    const std::string pastDraw = " is outside the 3 vertices of a draw that reads it";
    struct Case {
        std::string what;
        std::function<void()> act;
        std::string refusal; // empty: taken
    };
    const std::vector<Case> cases{
        {"an index range of 30,000,000 over 3 indices", addIndexed(0, 30000000),
         "addObject: index range (start 0, length 30000000) does not fit in the 3 elements of its array"},
        {"an index range of 6 over 3, another array behind them", addIndexed(0, 6),
         "addObject: index range (start 0, length 6) does not fit in the 3 elements of its array"},
        {"an index range one past the end", addIndexed(1, 3),
         "addObject: index range (start 1, length 3) does not fit in the 3 elements of its array"},
        {"an index range from before the array", addIndexed(-1, 2),
         "addObject: index range (start -1, length 2) does not fit in the 3 elements of its array"},
        {"an index range up to the end", addIndexed(1, 2), ""},
        {"a stream of 30,000,000 over 3 vertices", addStream(vertices, 0, 30000000),
         "addObject: stream \"position\" (start 0, length 30000000) does not fit in the 3 vertices of its "
         "array"},
        {"a stream one past the end", addStream(vertices, 1, 3),
         "addObject: stream \"position\" (start 1, length 3) does not fit in the 3 vertices of its array"},
        {"a stream into half a vertex", addStream(cutShort, 0, 4),
         "addObject: stream \"position\" (start 0, length 4) does not fit in the 3 vertices of its array"},
        {"a stream up to the end", addStream(vertices, 1, 2), ""},
        {"an update of the drawn indices to 100,000,000", update({{0, words({0, 100000000, 2})}}),
         "updateBuffer: index 100000000 at position 1 of array 0" + pastDraw},
        {"a fitting update, then one past the vertices",
         update({{0, words({2, 1, 0})}, {0, words({0, 1, 3})}}),
         "updateBuffer: index 3 at position 2 of array 0" + pastDraw},
        {"an update beside the drawn indices", update({{1, words({7, 8, 9})}}), ""},
        {"an update that the draws can read", update({{0, words({2, 1, 0})}}), ""},
    };
    for (const Case& c : cases) {
        const std::int64_t seed = r.objectIDSeed.get();
        const std::vector<std::uint8_t> before = TestSupport::bufferContent(indices.bufGLObj);
        TestSupport::Failure failure;
        Calls calls;
        {
            GLCallRecorder recorder;
            failure = TestSupport::failure(c.act);
            calls = recorder.lines();
        }
        if (c.refusal.empty()) {
            EXPECT_FALSE(failure.raised) << c.what << ": " << failure.message;
            continue;
        }
        EXPECT_EQ(failure.kind, Vexlin::FailureKind::UserError) << c.what;
        EXPECT_EQ(failure.message, c.refusal) << c.what;
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(r.objectIDSeed.get(), seed) << c.what;
        EXPECT_EQ(TestSupport::bufferContent(indices.bufGLObj), before) << c.what;
    }
    EXPECT_EQ(r.objectIDSeed.get(), 4);
    EXPECT_EQ(
        TestSupport::bufferContent(indices.bufGLObj),
        (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}));
    r.render();
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, blue));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, black));

    // Once no object draws them, the indices may be anything.
    const std::set<T::Object> drawn = r.slotDescriptor.at("shape").objectSet.get();
    for (const T::Object& o : drawn) {
        D::removeObject(r, o);
    }
    EXPECT_FALSE(TestSupport::failure(update({{0, words({0, 100000000, 2})}})).raised);
    r.dispose();
}

// An array of 32-bit indices whose provider counts its runs in `runs` and hands out the next of
// `contents` on each, the last again once they are used up: memory that stays valid but changes.
T::Array changingWords(std::vector<std::vector<std::uint32_t>> contents, std::shared_ptr<int> runs)
{
    const auto n = static_cast<std::int64_t>(contents.front().size());
    auto held = std::make_shared<const std::vector<std::vector<std::uint32_t>>>(std::move(contents));
    return T::Array{T::ArrayType::ArrWord32, n, [held, runs](const std::function<void(const void*)>& use) {
                        const auto k = std::min(static_cast<std::size_t>((*runs)++), held->size() - 1);
                        use((*held)[k].data());
                    }};
}

std::vector<std::uint32_t> wordsIn(const T::Buffer& buffer)
{
    const std::vector<std::uint8_t> bytes = TestSupport::bufferContent(buffer.bufGLObj);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), 4 * words.size());
    return words;
}

// The indices checked are those the GL holds, recorded from the one run of the provider that
// uploaded them: host memory changed since is not read, neither by `addObject` nor by an update,
// whose check and write read the same run.
TEST_F(ObjectsOnDriver, IndexChecksReadWhatTheGLHoldsAndRunEachProviderOnce)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    const T::Stream triangle = positions({-1, -1, 1, -1, -1, 1});
    auto addOver = [&](const T::Buffer& indices, std::int64_t start, std::int64_t length) {
        return TestSupport::failure([&] {
            D::addObject(r, "shape", P::TriangleList, T::IndexStream{indices, 0, start, length},
                         {{"position", triangle}}, {});
        });
    };
    // Host memory rewritten after the upload, without an update.
    auto uploadThenChange = [](std::vector<std::uint32_t> uploaded, std::uint32_t second) {
        auto memory = std::make_shared<std::vector<std::uint32_t>>(std::move(uploaded));
        const T::Buffer buffer = D::compileBuffer(
            {T::Array{T::ArrayType::ArrWord32, 3,
                      [memory](const std::function<void(const void*)>& use) { use(memory->data()); }}});
        (*memory)[1] = second;
        return buffer;
    };
    const T::Buffer strayInGL = uploadThenChange({0, 100000000, 2}, 1);
    TestSupport::Failure refused = addOver(strayInGL, 0, 3);
    EXPECT_EQ(refused.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(
        refused.message,
        "addObject: index 100000000 at position 1 of the index array is outside the 3 vertices of the draw");
    EXPECT_EQ(wordsIn(strayInGL), (std::vector<std::uint32_t>{0, 100000000, 2}));
    const T::Buffer strayOnHost = uploadThenChange({0, 1, 2}, 100000000);
    EXPECT_FALSE(addOver(strayOnHost, 0, 3).raised);

    // Providers whose first run hands out indices within the three vertices and every later run a
    // stray one: a second run would show in what is checked or written.
    const auto compileRuns = std::make_shared<int>(0);
    const T::Buffer compiled = D::compileBuffer({changingWords({{0, 1, 2}, {0, 100000000, 2}}, compileRuns)});
    EXPECT_EQ(*compileRuns, 1);
    EXPECT_FALSE(addOver(compiled, 0, 3).raised);
    EXPECT_FALSE(addOver(compiled, 1, 2).raised);
    EXPECT_EQ(*compileRuns, 1);

    const T::Buffer indices =
        D::compileBuffer({arrayOf<std::uint32_t>(T::ArrayType::ArrWord32, 3, {0, 1, 2}), floats({0})});
    ASSERT_FALSE(addOver(indices, 0, 3).raised);
    const auto updateRuns = std::make_shared<int>(0);
    D::updateBuffer(indices, {{0, changingWords({{2, 1, 0}, {0, 100000000, 2}}, updateRuns)}});
    EXPECT_EQ(*updateRuns, 1);
    EXPECT_EQ(wordsIn(indices).at(1), 1u);

    const auto refusedRuns = std::make_shared<int>(0);
    refused = TestSupport::failure([&] {
        D::updateBuffer(indices, {{0, changingWords({{0, 3, 2}, {0, 1, 2}}, refusedRuns)}});
    });
    EXPECT_EQ(
        refused.message,
        "updateBuffer: index 3 at position 1 of array 0 is outside the 3 vertices of a draw that reads it");
    EXPECT_EQ(*refusedRuns, 1);

    // A provider that hands out nothing leaves its array as it was and the later pairs written.
    const auto laterRuns = std::make_shared<int>(0);
    D::updateBuffer(indices, {{0, T::Array{T::ArrayType::ArrWord32, 3, [](const auto&) {}}},
                              {0, changingWords({{1, 2, 0}, {0, 100000000, 2}}, laterRuns)}});
    EXPECT_EQ(*laterRuns, 1);
    EXPECT_EQ(wordsIn(indices), (std::vector<std::uint32_t>{1, 2, 0, 0}));
    EXPECT_EQ(*compileRuns, 1);
    r.dispose();
}

// An object's range is checked on its own indices alone, wherever it starts and ends among the
// blocks the record keeps the largest index of: stray indices just outside either end, in the
// same block, do not refuse it, and the first stray index inside names the refusal.
TEST_F(ObjectsOnDriver, IndexRangesAreCheckedOnTheirOwnIndices)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    const T::Stream triangle = positions({-1, -1, 1, -1, -1, 1});
    std::vector<std::uint16_t> values(300000, 2);
    values[5] = 3;
    values[63] = 4; // the last of the first block
    values[64] = 5; // the first of the second
    values[150] = 60000;
    values[9000] = 7;   // past 64 whole blocks (a block of the second level)
    values[290000] = 8; // past 64 blocks of the second level
    const T::Buffer indices = D::compileBuffer({arrayOf(T::ArrayType::ArrWord16, 300000, std::move(values))});
    const std::string outside = " of the index array is outside the 3 vertices of the draw";
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> cases{
        {0, 5, ""},
        {6, 57, ""}, // within one block
        {6, 58, "addObject: index 4 at position 63" + outside},
        {64, 1, "addObject: index 5 at position 64" + outside},
        {65, 85, ""}, // from one block into the next, between strays at either end
        {65, 86, "addObject: index 60000 at position 150" + outside},
        {128, 64, "addObject: index 60000 at position 150" + outside}, // one whole block
        {0, 10000, "addObject: index 3 at position 5" + outside},      // the first, not the largest
        {151, 8849, ""},
        {151, 9849, "addObject: index 7 at position 9000" + outside},
        {9001, 280999, ""},
        {9001, 290999, "addObject: index 8 at position 290000" + outside},
    };
    for (const auto& [start, length, refusal] : cases) {
        const TestSupport::Failure failure = TestSupport::failure([&, start = start, length = length] {
            D::addObject(r, "shape", P::TriangleList, T::IndexStream{indices, 0, start, length},
                         {{"position", triangle}}, {});
        });
        EXPECT_EQ(failure.message, refusal) << start << ", " << length;
    }
    r.dispose();
}

TEST_F(ObjectsOnDriver, UnknownSlotGivesTheNullObjectWithAWarning)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    const std::string slot = std::string("sh\"ape\\\x80") + "1";
    const T::Stream square = positions(wholeScreen);
    for (int k = 0; k < 2; ++k) {
        Calls calls;
        std::optional<T::Object> object;
        const std::string out = stdoutOf([&] {
            GLCallRecorder recorder;
            object = D::addObject(r, slot, P::TriangleList, std::nullopt, {{"position", square}}, {"colour"});
            calls = recorder.lines();
        });
        EXPECT_EQ(out, "WARNING: unknown slot name: \"sh\\\"ape\\\\\\128\\&1\"\n");
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(object->objectID, 0);
        EXPECT_EQ(object->objectSlotName, Core::ByteString());
        EXPECT_TRUE(object->objectUniformSetter.empty());
        EXPECT_FALSE(object->objectEnabledIORef.get());
        EXPECT_EQ(&object->objectEnabledIORef.get(),
                  &D::nullObject().objectEnabledIORef.get()); // the one shared value
    }
    EXPECT_EQ(r.objectIDSeed.get(), 1);
    EXPECT_TRUE(slotIds(r, "shape").empty());
    r.dispose();
}

// ---------------------------------------------------------------------------------------------
// Objects that are not this renderer's.

TEST_F(ObjectsOnDriver, NullObjectAndObjectsOfOtherRenderersAreLeftAlone)
{
    const GPOutput pipeline = screen(uniformColourPass("shape", colourBuffer(black)));
    T::Renderer first = compileQuietly(pipeline);
    T::Renderer second = compileQuietly(pipeline);
    const T::Object mine = add(first, "shape", wholeScreen);
    const T::Object theirs = add(second, "shape", wholeScreen);
    ASSERT_EQ(mine.objectID, theirs.objectID);

    GLCallRecorder recorder;
    EXPECT_FALSE(TestSupport::failure([&] { D::removeObject(first, D::nullObject()); }).raised);
    D::enableObject(D::nullObject(), true);
    EXPECT_FALSE(D::nullObject().objectEnabledIORef.get());

    D::removeObject(first, theirs);
    EXPECT_EQ(slotIds(first, "shape"), std::vector<std::int64_t>{1});
    EXPECT_EQ(drawnIds(passesOf(first, "shape").at(0)), std::vector<std::int64_t>{1});
    EXPECT_EQ(slotIds(second, "shape"), std::vector<std::int64_t>{1});

    // A copy of a renderer is the same renderer.
    const T::Renderer copy = first;
    D::removeObject(copy, mine);
    EXPECT_TRUE(slotIds(first, "shape").empty());
    EXPECT_TRUE(drawnIds(passesOf(first, "shape").at(0)).empty());
    D::removeObject(second, theirs);
    EXPECT_TRUE(slotIds(second, "shape").empty());
    EXPECT_TRUE(recorder.lines().empty());
    first.dispose();
    second.dispose();
}

} // namespace
