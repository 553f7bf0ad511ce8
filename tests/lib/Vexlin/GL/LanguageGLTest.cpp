// Pipelines written in the pipeline language, all the way: converted into the graph, their stages
// generated, checked with the reference front end, linked and drawn on the driver, pixels read
// back. Loop results are compared with an evaluation of the same program on the host.

#include "GLDrawSupport.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/Language.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
namespace Gen = Vexlin::GL::GLSLCodeGen;
using V2F = Core::V2<float>;
using V4F = Core::V4<float>;
using V4B = Core::V4<bool>;
using Record = std::tuple<V4F, float, std::tuple<>, V4F>;

// ---------------------------------------------------------------------------------------------
// From a description to a program.

// The stage texts of the one pass a description shows on the screen.
struct Stages {
    Core::DAG dag = Core::emptyDAG();
    Gen::VertexShaderCode vertex;
    std::optional<Gen::GeometryShaderCode> geometry;
    Gen::FragmentShaderCode fragment;
    std::vector<std::string> attributes;

    // The pass compiler's walk for one pass: ScreenOut, PrjFrameBuffer, Accumulate, Rasterize,
    // an optional Reassemble, Transform, Fetch. A sampler is named after its texture slot.
    explicit Stages(const GPOutput& output)
    {
        const std::int64_t root = Vexlin::Convert::ToDeBruijn::convertGPOutput(output).unN(dag);
        dag.expUniverseV = Core::mkExpUni(dag);
        const auto& node = [&](std::int64_t id) -> const Core::Exp& { return Core::toExp(dag, id); };
        Gen::SamplerNameMap samplers;
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            if (const auto* sampler = node(id).getIf<Core::Sampler>()) {
                samplers.emplace(node(id), node(sampler->texture).get<Core::TextureSlot>().slot.bytes);
            }
        }
        const auto& image = node(node(root).get<Core::ScreenOut>().image).get<Core::PrjFrameBuffer>();
        const auto& pass = node(image.frameBuffer).get<Core::Accumulate>();
        const std::int64_t primitives = node(pass.stream).get<Core::Rasterize>().stream;
        const Core::Reassemble* reassemble = node(primitives).getIf<Core::Reassemble>();
        const auto& transform = node(reassemble ? reassemble->stream : primitives).get<Core::Transform>();
        const auto& fetch = node(transform.stream).get<Core::Fetch>();
        for (const auto& [name, type] : fetch.attributes) {
            attributes.push_back(name.bytes);
        }
        vertex = Gen::codeGenVertexShader(dag, samplers, fetch.attributes, node(transform.function));
        std::vector<Gen::StageOutput> previous = vertex.outputs;
        if (reassemble) {
            geometry = Gen::codeGenGeometryShader(dag, samplers, fetch.primitive, previous,
                                                  node(reassemble->shader));
            previous = geometry->outputs;
        }
        fragment =
            Gen::codeGenFragmentShader(dag, samplers, previous, node(pass.filter), node(pass.function));
    }

    // Checks every text with the reference front end and links them on the driver.
    GLuint link() const
    {
        return GLDraw::linkProgram(vertex.text, geometry ? geometry->text : "", fragment.text, attributes,
                                   static_cast<int>(fragment.count));
    }
};

// The four corners of a triangle covering the window, as V4F positions.
std::vector<float> screenTriangle()
{
    return {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
}

auto colourBuffer()
{
    return FrameBuffer(hlist(ColorImage(n1, V4F{0, 0, 0, 0})));
}

auto colourContext()
{
    return AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<V4B>))};
}

// A pass over the screen triangle whose fragment function gets `input` (a flat Float 7 from the
// vertex stage) and writes `colour(input)`.
template <class ColourFn> GPOutput screenPass(const ColourFn& colour)
{
    auto stream = Fetch("screen", Triangles, IV4F{"position"});
    auto vertices = Transform(
        [](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Flat(Const<V>(7.0f)))); }, stream);
    auto pass = Accumulate(
        colourContext(), PassAll, [&](Exp<F, float> input) { return FragmentOut(hlist(colour(input))); },
        Rasterize(triangleCtx, vertices), colourBuffer());
    return ScreenOut(PrjFrameBuffer("", tix0, pass));
}

// Draws a pass over the screen triangle and reads the pixel in the middle.
GLDraw::Pixel drawScreen(const Stages& stages)
{
    const GLuint program = stages.link();
    GLDraw::draw(program, GL_TRIANGLES, screenTriangle(), {4});
    glDeleteProgram(program);
    return GLDraw::pixel(640, 360);
}

// A colour whose red byte is `value` (a whole number 0 .. 255).
Exp<F, V4F> redByte(const Exp<F, float>& value)
{
    const auto zero = Const<F>(0.0f);
    return pack_(Core::V4<Exp<F, float>>{value / Const<F>(255.0f), zero, zero, Const<F>(1.0f)});
}

// ---------------------------------------------------------------------------------------------
// Loops bound by Let and used inside other functions.

// inner = (i from 0, while i < 3: i + 1) * 10 = 30; then j from 5, while j < 100: j + inner,
// gives 125. Translating the shared inner loop inside the outer loop's step must still test the
// inner loop's own state.
TEST(LanguageOnDriver, LetBoundLoopUsedInsideAnotherLoop)
{
    const Stages stages(screenPass([](const Exp<F, float>&) {
        const auto inner =
            Loop([](auto i) { return i + Const<F>(1.0f); }, [](auto i) { return i < Const<F>(3.0f); },
                 [](auto i) { return i * Const<F>(10.0f); }, Const<F>(0.0f));
        return redByte(Let(inner, [](auto v) {
            return Loop([&](auto j) { return j + v; }, [](auto j) { return j < Const<F>(100.0f); },
                        [](auto j) { return j; }, Const<F>(5.0f));
        }));
    }));
    EXPECT_TRUE(GLDraw::near(drawScreen(stages), {125, 0, 0, 255})) << stages.fragment.text;
}

// Random programs of nested Lets and loops over whole numbers below 251, written in the
// language and evaluated on the host.
struct Program {
    enum Kind { Constant, Ref, Add, Let, Loop } kind = Constant;
    int value = 0; // Constant: the number; Ref: index into the scope, innermost 0
    std::vector<std::shared_ptr<Program>>
        parts; // Add: a, b; Let: bound, body; Loop: initial, step, limit, result
};
using ProgramPtr = std::shared_ptr<Program>;

// The scope holds the fragment input, then every Let value and loop state in scope, innermost last.
ProgramPtr randomProgram(std::mt19937& rng, int depth, int scope)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto p = std::make_shared<Program>();
    const int choice = depth <= 0 ? pick(2) : pick(5);
    switch (choice) {
    case 0:
        p->kind = Program::Constant;
        p->value = pick(20);
        break;
    case 1:
        p->kind = Program::Ref;
        p->value = pick(scope);
        break;
    case 2:
        p->kind = Program::Add;
        p->parts = {randomProgram(rng, depth - 1, scope), randomProgram(rng, depth - 1, scope)};
        break;
    case 3:
        p->kind = Program::Let;
        p->parts = {randomProgram(rng, depth - 1, scope), randomProgram(rng, depth - 1, scope + 1)};
        break;
    default: {
        p->kind = Program::Loop;
        auto limit = std::make_shared<Program>();
        limit->value = 1 + pick(40);
        p->parts = {randomProgram(rng, depth - 1, scope), randomProgram(rng, depth - 1, scope + 1), limit,
                    randomProgram(rng, depth - 1, scope + 1)};
        break;
    }
    }
    return p;
}

// Sums wrap at 251; a loop runs s = s + 1 + (step % 3) while s < limit, then gives result(s).
float evaluate(const Program& p, std::vector<float>& scope)
{
    switch (p.kind) {
    case Program::Constant:
        return static_cast<float>(p.value);
    case Program::Ref:
        return scope[scope.size() - 1 - static_cast<std::size_t>(p.value)];
    case Program::Add:
        return std::fmod(evaluate(*p.parts[0], scope) + evaluate(*p.parts[1], scope), 251.0f);
    case Program::Let: {
        scope.push_back(evaluate(*p.parts[0], scope));
        const float v = evaluate(*p.parts[1], scope);
        scope.pop_back();
        return v;
    }
    case Program::Loop:
        break;
    }
    float s = evaluate(*p.parts[0], scope);
    const auto limit = static_cast<float>(p.parts[2]->value);
    for (;;) {
        scope.push_back(s);
        const bool more = s < limit;
        const float next = s + 1.0f + std::fmod(evaluate(*p.parts[1], scope), 3.0f);
        scope.pop_back();
        if (!more) {
            break;
        }
        s = next;
    }
    scope.push_back(s);
    const float v = evaluate(*p.parts[3], scope);
    scope.pop_back();
    return v;
}

Exp<F, float> build(const Program& p, std::vector<Exp<F, float>>& scope)
{
    const auto c = [](float x) { return Const<F>(x); };
    switch (p.kind) {
    case Program::Constant:
        return c(static_cast<float>(p.value));
    case Program::Ref:
        return scope[scope.size() - 1 - static_cast<std::size_t>(p.value)];
    case Program::Add:
        return (build(*p.parts[0], scope) + build(*p.parts[1], scope)) % c(251.0f);
    case Program::Let:
        return Let(build(*p.parts[0], scope), [&](Exp<F, float> v) {
            scope.push_back(v);
            Exp<F, float> body = build(*p.parts[1], scope);
            scope.pop_back();
            return body;
        });
    case Program::Loop:
        break;
    }
    // Each function runs once, now, with the scope as it is here: capturing it by reference is safe.
    const auto within = [&](const Program& part, Exp<F, float> s) {
        scope.push_back(s);
        Exp<F, float> e = build(part, scope);
        scope.pop_back();
        return e;
    };
    return HOAS::Loop([&](Exp<F, float> s) { return s + c(1.0f) + within(*p.parts[1], s) % c(3.0f); },
                      [&](Exp<F, float> s) { return s < c(static_cast<float>(p.parts[2]->value)); },
                      [&](Exp<F, float> s) { return within(*p.parts[3], s); }, build(*p.parts[0], scope));
}

// Whether a reference of `p` (scope size `scope` at `p`) reads scope position `target` inside a
// loop function (`wanted` true) or outside every loop function (`wanted` false).
bool readInsideLoop(const Program& p, int scope, int target, bool insideLoop, bool wanted = true)
{
    switch (p.kind) {
    case Program::Constant:
        return false;
    case Program::Ref:
        return insideLoop == wanted && scope - 1 - p.value == target;
    case Program::Add:
        return readInsideLoop(*p.parts[0], scope, target, insideLoop, wanted) ||
               readInsideLoop(*p.parts[1], scope, target, insideLoop, wanted);
    case Program::Let:
        return readInsideLoop(*p.parts[0], scope, target, insideLoop, wanted) ||
               readInsideLoop(*p.parts[1], scope + 1, target, insideLoop, wanted);
    case Program::Loop:
        break;
    }
    return readInsideLoop(*p.parts[0], scope, target, insideLoop, wanted) ||
           readInsideLoop(*p.parts[1], scope + 1, target, true, wanted) ||
           readInsideLoop(*p.parts[3], scope + 1, target, true, wanted);
}

// Whether `p` binds a loop with a Let and reads it only inside other loops' functions: the shape
// whose shared loop is first translated there and must still read its own state.
bool letBoundLoopReadInsideLoop(const Program& p, int scope)
{
    if (p.kind == Program::Let && p.parts[0]->kind == Program::Loop &&
        readInsideLoop(*p.parts[1], scope + 1, scope, false) &&
        !readInsideLoop(*p.parts[1], scope + 1, scope, false, false)) {
        return true;
    }
    const int inner = p.kind == Program::Let || p.kind == Program::Loop ? scope + 1 : scope;
    for (std::size_t k = 0; k < p.parts.size(); ++k) {
        const bool bodyPart =
            (p.kind == Program::Let && k == 1) || (p.kind == Program::Loop && (k == 1 || k == 3));
        if (letBoundLoopReadInsideLoop(*p.parts[k], bodyPart ? inner : scope)) {
            return true;
        }
    }
    return false;
}

TEST(LanguageOnDriver, RandomNestedLetsAndLoopsAgreeWithTheHost)
{
    std::mt19937 rng(20261217);
    int withLetBoundLoop = 0;
    for (int n = 0; n < 12; ++n) {
        // Most programs are drawn until they read a Let-bound loop inside another loop.
        ProgramPtr program = randomProgram(rng, 5, 1);
        for (int tries = 0; n < 9 && !letBoundLoopReadInsideLoop(*program, 1) && tries < 5000; ++tries) {
            program = randomProgram(rng, 5, 1);
        }
        withLetBoundLoop += letBoundLoopReadInsideLoop(*program, 1) ? 1 : 0;
        std::vector<float> hostScope{7.0f};
        const float expected = evaluate(*program, hostScope);
        const Stages stages(screenPass([&](Exp<F, float> input) {
            std::vector<Exp<F, float>> scope{input};
            return redByte(build(*program, scope));
        }));
        const int value = static_cast<int>(expected);
        EXPECT_TRUE(GLDraw::near(drawScreen(stages), {value, 0, 0, 255}))
            << "program " << n << " should give " << expected << "\n"
            << stages.fragment.text;
    }
    EXPECT_GE(withLetBoundLoop, 9);
}

// ---------------------------------------------------------------------------------------------
// Whole passes.

// The vertex stage hands on the window x in 0 .. 1; the filter keeps the right half, where a loop
// counts the colour up and the depth is written as 0.375.
TEST(LanguageOnDriver, VertexAndFragmentWithFilterDepthAndLoop)
{
    auto stream = Fetch("screen", Triangles, IV4F{"position"});
    auto vertices = Transform(
        [](auto p) {
            auto [x, y, z, w] = unpack_(p);
            return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(x * Const<V>(0.5f) + Const<V>(0.5f))));
        },
        stream);
    auto fb = FrameBuffer(hlist(DepthImage(n1, 1.0f), ColorImage(n1, V4F{0, 0, 0, 0})));
    auto ctx = AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Always, true),
                                                       ColorOp(NoBlending<V4F>(), one_<V4B>))};
    auto pass = Accumulate(
        ctx, Filter([](Exp<F, float> u) { return u > Const<F>(0.5f); }),
        [](Exp<F, float>) {
            auto count =
                Loop([](auto s) { return s + Const<F>(17.0f); }, [](auto s) { return s < Const<F>(200.0f); },
                     [](auto s) { return s; }, Const<F>(0.0f));
            return FragmentOutDepth(Const<F>(0.375f), hlist(redByte(count)));
        },
        Rasterize(triangleCtx, vertices), fb);
    const Stages stages(ScreenOut(PrjFrameBuffer("", tix0, pass)));
    EXPECT_NE(stages.fragment.text.find("discard"), std::string::npos);
    EXPECT_NE(stages.fragment.text.find("while (true)"), std::string::npos);

    const GLuint program = stages.link();
    GLDraw::draw(program, GL_TRIANGLES, screenTriangle(), {4}, true);
    glDeleteProgram(program);
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(1000, 360), {204, 0, 0, 255})); // 12 steps of 17
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(200, 360), {0, 0, 0, 0}));
    EXPECT_NEAR(GLDraw::depthAt(1000, 360), 0.375f, 1e-3f);
    EXPECT_NEAR(GLDraw::depthAt(200, 360), 1.0f, 1e-3f);
}

// Triangles with a colour per vertex go through a geometry stage that emits each triangle shrunk
// to half its size about the window centre, with the colour of its first vertex.
TEST(LanguageOnDriver, VertexGeometryAndFragment)
{
    using Tri = std::tuple<Record, Record, Record>;
    using VertexState = std::tuple<std::int32_t, Tri>;
    auto stream = Fetch("tris", Triangles, std::make_tuple(IV4F{"position"}, IV4F{"colour"}));
    auto vertices = Transform(
        [](auto v) {
            auto [p, colour] = untup2(v);
            return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(colour)));
        },
        stream);
    auto geometry = GeometryShader(
        n1, TrianglesOutput, 3, [](Exp<G, Tri> tri) { return tup2(tri, Const<G>(std::int32_t{1})); },
        [](Exp<G, Tri> tri) {
            const auto zero = Const<G>(std::int32_t{0});
            return tup5(zero, zero, tri, tup2(zero, tri), Const<G>(std::int32_t{3}));
        },
        [](Exp<G, VertexState> state) {
            auto [index, tri] = untup2(state);
            auto [a, b, c] = untup3(tri);
            const auto position = [](const Exp<G, Record>& r) { return std::get<0>(untup4(r)); };
            auto corner = Cond(eq_(index, Const<G>(std::int32_t{0})), position(a),
                               Cond(eq_(index, Const<G>(std::int32_t{1})), position(b), position(c)));
            auto half = corner * pack_(Core::V4<Exp<G, float>>{Const<G>(0.5f), Const<G>(0.5f), Const<G>(1.0f),
                                                               Const<G>(1.0f)});
            auto next = tup2(index + Const<G>(std::int32_t{1}), tri);
            return GeometryOut(next, half, Const<G>(1.0f), ZT{}, hlist(Smooth(std::get<3>(untup4(a)))));
        });
    auto pass = Accumulate(
        colourContext(), PassAll, [](Exp<F, V4F> colour) { return FragmentOut(hlist(colour)); },
        Rasterize(triangleCtx, Reassemble(geometry, vertices)), colourBuffer());
    const Stages stages(ScreenOut(PrjFrameBuffer("", tix0, pass)));
    ASSERT_TRUE(stages.geometry.has_value());

    const GLuint program = stages.link();
    const std::vector<float> triangle{-1, -1, 0, 1, 0.2f, 0.4f, 0.6f, 1, //
                                      3,  -1, 0, 1, 0.2f, 0.4f, 0.6f, 1, //
                                      -1, 3,  0, 1, 0.2f, 0.4f, 0.6f, 1};
    GLDraw::draw(program, GL_TRIANGLES, triangle, {4, 4});
    glDeleteProgram(program);
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(640, 360), {51, 102, 153, 255}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(100, 360), {0, 0, 0, 0})); // outside the shrunk triangle
}

// A lookup with a constant texel offset (a constant expression, as GLSL wants) reads the texel
// right of the one it names; a stage with bit casts enables the extension they need.
TEST(LanguageOnDriver, TexelOffsetsAndBitCastsCompileAndRun)
{
    const Stages stages(screenPass([](const Exp<F, float>& input) {
        auto smp = HOAS::Sampler(Core::Filter::PointFilter, Core::EdgeMode::ClampToEdge,
                                 TextureSlot<F>("texels", Texture2D{Float{RGBA{}}, n1}));
        auto texel = textureOffset_(smp, Const<F>(V2F{0.25f, 0.5f}), Const<F>(Core::V2<std::int32_t>{1, 0}));
        auto [r, g, b, a] = unpack_(texel);
        auto same = uintBitsToFloat_(floatBitsToUint_(input / Const<F>(70.0f)));
        return pack_(Core::V4<Exp<F, float>>{r, g, same, a});
    }));
    EXPECT_NE(stages.fragment.text.find("textureOffset(texels, val"), std::string::npos)
        << stages.fragment.text;
    EXPECT_NE(stages.fragment.text.find(", ivec2(1, 0))"), std::string::npos) << stages.fragment.text;
    EXPECT_NE(stages.fragment.text.find("#extension GL_ARB_shader_bit_encoding : enable\n"),
              std::string::npos);
    EXPECT_EQ(stages.vertex.text.find("GL_ARB_shader_bit_encoding"), std::string::npos);

    TestSupport::GLHarness::context();
    const std::array<std::uint8_t, 8> texels{255, 0, 0, 255, 0, 255, 0, 255}; // red, then green
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    const GLuint program = stages.link();
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "texels"), 0);
    GLDraw::draw(program, GL_TRIANGLES, screenTriangle(), {4});
    glDeleteProgram(program);
    glDeleteTextures(1, &texture);
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(640, 360), {0, 255, 25, 255}));
}

// A uniform that only the fragment function reads is declared there and nowhere else.
TEST(LanguageOnDriver, UniformReadOnlyByTheFragmentStage)
{
    const Stages stages(
        screenPass([](const Exp<F, float>& input) { return redByte(input * Uni<F>(IFloat{"brightness"})); }));
    EXPECT_EQ(stages.vertex.text.find("brightness"), std::string::npos) << stages.vertex.text;
    EXPECT_NE(stages.fragment.text.find("uniform float brightness;\n"), std::string::npos)
        << stages.fragment.text;

    const GLuint program = stages.link();
    glUseProgram(program);
    glUniform1f(glGetUniformLocation(program, "brightness"), 10.0f);
    GLDraw::draw(program, GL_TRIANGLES, screenTriangle(), {4});
    glDeleteProgram(program);
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(640, 360), {70, 0, 0, 255}));
}

// Eleven outputs: eight floats and a flat triple, which becomes three outputs. The last is v10,
// declared, assigned and read by the fragment stage.
TEST(LanguageOnDriver, ElevenVertexOutputs)
{
    auto stream = Fetch("screen", Triangles, IV4F{"position"});
    auto vertices = Transform(
        [](auto p) {
            const auto k = [](float x) { return Const<V>(x / 255.0f); };
            return VertexOut(p, Const<V>(1.0f), ZT{},
                             hlist(Smooth(k(10)), Smooth(k(20)), Smooth(k(30)), Smooth(k(40)), Smooth(k(50)),
                                   Smooth(k(60)), Smooth(k(70)), Smooth(k(80)),
                                   Flat(tup3(k(90), k(100), k(110)))));
        },
        stream);
    auto pass = Accumulate(
        colourContext(), PassAll,
        [](auto in) {
            const auto first = std::get<0>(untup9(in));
            const auto last = std::get<2>(untup3(std::get<8>(untup9(in))));
            return FragmentOut(
                hlist(pack_(Core::V4<Exp<F, float>>{last, first, Const<F>(0.0f), Const<F>(1.0f)})));
        },
        Rasterize(triangleCtx, vertices), colourBuffer());
    const Stages stages(ScreenOut(PrjFrameBuffer("", tix0, pass)));
    ASSERT_EQ(stages.vertex.outputs.size(), 11u);
    EXPECT_EQ(stages.vertex.outputs.back().outputName.bytes, "v10");
    EXPECT_NE(stages.vertex.text.find("flat out float v10;\n"), std::string::npos) << stages.vertex.text;
    EXPECT_NE(stages.vertex.text.find("v10 = "), std::string::npos) << stages.vertex.text;
    EXPECT_NE(stages.fragment.text.find("flat in float v10;\n"), std::string::npos) << stages.fragment.text;
    EXPECT_TRUE(GLDraw::near(drawScreen(stages), {110, 10, 0, 255}));
}

} // namespace
