// Compiled shapes as shaders: each drawable node's functions applied in a vertex function the way
// the scene passes apply them (the parameters read from the attribute "position"), converted into
// the graph, generated as GLSL, checked with the reference front end and linked on the driver.

#include "BrelvanVX.hpp"

#include "Vexlin/Language.hpp"

#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"
#include "support/NodePass.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace BrelvanVX;

namespace {

using namespace Vexlin::Language;

using NodePass::passOf;
using NodePass::Stages;

Stages generate(const GPOutput& pipeline)
{
    std::optional<Stages> stages = NodePass::generate(pipeline);
    if (!stages) {
        ADD_FAILURE() << "the pass lacks a stage";
        return {};
    }
    return *stages;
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
