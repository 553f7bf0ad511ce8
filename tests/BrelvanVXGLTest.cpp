// Compiled shapes as shaders: each drawable node's functions applied in a vertex function the way
// the scene passes apply them (the parameters read from the attribute "position"), converted into
// the graph, generated as GLSL, checked with the reference front end and linked on the driver.

#include "BrelvanVX.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/Language.hpp"

#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace BrelvanVX;
namespace Core = Vexlin::Core;
namespace G = Vexlin::GL::GLSLCodeGen;

namespace {

using namespace Vexlin::Language;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using F3 = Knot::V3<ShaderFloat>;

// What a node's functions give at one parameter point.
struct Shape {
    F3 position;
    F3 normal;
    F3 colour;
    ShaderFloat alpha;
};

Shape shapeAt(const CompiledWire& w, const Exp<V, V3F>& input)
{
    const Core::V3<ShaderFloat> p = unpack_(input);
    const ShaderFloat zero = Const<V>(0.0f), one = Const<V>(1.0f);
    if (const auto* curve = w.getIf<Wire1D>()) {
        const F3 point = curve->wVertex1(p.x);
        return {point, {zero, zero, zero}, point, one};
    }
    const auto& surface = *w.getIf<Wire2D>();
    const Knot::V2<ShaderFloat> uv{p.x, p.y};
    const F3 point = surface.wVertex(uv);
    const F3 normal = surface.wNormal ? (*surface.wNormal)(uv) : F3{zero, zero, zero};
    const F3 colour = surface.wColor ? (*surface.wColor)(uv) : normal;
    return {point, normal, colour, surface.wAlpha ? (*surface.wAlpha)(uv) : one};
}

Exp<V, V3F> packed(const F3& v)
{
    return pack_(Core::V3<ShaderFloat>{v.x, v.y, v.z});
}

// One pass drawing the node from its slot.
GPOutput passOf(const CompiledWire& w)
{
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

struct Stages {
    std::string vertex;
    std::string fragment;
};

Stages generate(const GPOutput& pipeline)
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
    if (!transform || !fetch || !accumulate) {
        ADD_FAILURE() << "the pass lacks a stage";
        return {};
    }
    const G::VertexShaderCode vertex =
        G::codeGenVertexShader(dag, {}, fetch->attributes, Core::toExp(dag, transform->function));
    const G::FragmentShaderCode fragment =
        G::codeGenFragmentShader(dag, {}, vertex.outputs, Core::toExp(dag, accumulate->filter),
                                 Core::toExp(dag, accumulate->function));
    return {vertex.text, fragment.text};
}

// Checks both texts with the front end, then compiles and links them on the driver.
void expectLinks(const Stages& stages, const std::string& what)
{
    SCOPED_TRACE(what);
    TestSupport::expectValidGLSL(TestSupport::ShaderStage::Vertex, stages.vertex);
    TestSupport::expectValidGLSL(TestSupport::ShaderStage::Fragment, stages.fragment);
    TestSupport::GLHarness::context();
    const GLuint program = glCreateProgram();
    const GLuint vertex = TestSupport::compileShader(GL_VERTEX_SHADER, stages.vertex);
    const GLuint fragment = TestSupport::compileShader(GL_FRAGMENT_SHADER, stages.fragment);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "position");
    glBindFragDataLocation(program, 0, "f0");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    char log[4096] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    EXPECT_EQ(ok, GL_TRUE) << log;
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glDeleteProgram(program);
}

std::size_t count(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(SceneShaders, ACompiledCurveBecomesAValidVertexStage)
{
    // A moving trefoil: its size follows the time, one sine shared by the three components.
    const Curve<Mu::Mu> trefoil = [](const Mu::Mu& t) {
        const Knot::V3<Mu::Mu> p = Knot::torusKnot(2, 3)(t);
        const Mu::Mu k = Mu::C(0.5f) + Mu::sin(Knot::time<Mu::Mu>());
        return Knot::V3<Mu::Mu>{k * p.x, k * p.y, k * p.z};
    };
    const CompiledWire node = transWire(wire1D(100, trefoil), 41).first;
    const Stages stages = generate(passOf(node));
    EXPECT_EQ(count(stages.vertex, "uniform float time;"), 1u);
    EXPECT_EQ(count(stages.vertex, "uniform mat4 MVP;"), 1u);
    EXPECT_EQ(count(stages.vertex, "in vec3 position;"), 1u);
    // The parameter is the attribute's first component.
    EXPECT_NE(stages.vertex.find("position.x"), std::string::npos);
    expectLinks(stages, "trefoil");
}

TEST(SceneShaders, EveryCurveAndSurfaceOfTheShowLinksOnTheDriver)
{
    const CompiledWire show = wires();
    std::vector<const CompiledWire*> work{&show};
    std::vector<std::int64_t> drawn;
    while (!work.empty()) {
        const CompiledWire* w = work.back();
        work.pop_back();
        if (w->getIf<WHorizontal>() != nullptr || w->getIf<WVertical>() != nullptr) {
            for (const CompiledWire& child : wWires(*w)) {
                work.push_back(&child);
            }
        } else if (w->getIf<Wire1D>() != nullptr || w->getIf<Wire2D>() != nullptr) {
            drawn.push_back(wInfo(*w));
            expectLinks(generate(passOf(*w)), "node " + std::to_string(wInfo(*w)));
        }
    }
    EXPECT_EQ(drawn.size(), 15u);
}
