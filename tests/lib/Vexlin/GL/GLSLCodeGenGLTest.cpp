// Translated expressions compiled and run on the GL driver: loops that swap their state, two loops
// at the same depth, unsigned constants and shadow lookups.

#include "GLDrawSupport.hpp"
#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;

namespace {

const char* const passThroughVertex = "#version 150 core\n"
                                      "#extension GL_EXT_gpu_shader4 : enable\n"
                                      "in vec2 position;\n"
                                      "void main ()\n"
                                      "{ gl_Position = vec4(position, 0.0, 1.0);\n"
                                      "}\n";

// A fragment shader whose colour is node `colour` (a vec4), with the given extra declarations.
std::string fragmentShader(const Graph& g, std::int64_t colour, const std::string& declarations = "",
                           const G::SamplerNameMap& samplers = {})
{
    G::TranslationState state;
    const G::ExpValue value = G::codeGenExp(g.dag, samplers, {{}}, colour, state);
    EXPECT_EQ(value.size(), 1u);
    G::emitAssignments({S::variable("f0")}, value, state);
    return "#version 150 core\n#extension GL_EXT_gpu_shader4 : enable\n" + declarations + "out vec4 f0;\nvoid main ()\n" +
           S::renderBody(state.statements()) + "\n";
}

GLDraw::Pixel drawColour(const std::string& fragment)
{
    const GLuint program = GLDraw::linkProgram(passThroughVertex, "", fragment, {"position"});
    GLDraw::draw(program, GL_TRIANGLES, GLDraw::fullScreenTriangle(), {2});
    glDeleteProgram(program);
    return GLDraw::pixel(640, 360);
}

std::int64_t rgba(Graph& g, std::int64_t r, std::int64_t gr, std::int64_t b, std::int64_t a)
{
    return g.prim(T::V4F, P::PrimTupToV4, {r, gr, b, a});
}

// (a, b, n) from (0.25, 0.75, 0): while n < 3, (a, b, n) = (b, a, n + 1); then (a, b, 0, 1).
// Three swaps leave a = 0.75, b = 0.25; reading a after its reassignment would give (b, b).
TEST(GLSLOnDriver, ASwappingLoopSeesThePreviousState)
{
    Graph g;
    const Ty stateTy = tupleTy({single(T::Float), single(T::Float), single(T::Int)});
    const std::int64_t initial = g.tuple({g.f(0.25f), g.f(0.75f), g.i(0)});
    const std::int64_t s = g.arg(1, stateTy);
    const std::int64_t a = g.component(s, 0), b = g.component(s, 1), n = g.component(s, 2);
    const std::int64_t condition = g.function(stateTy, g.prim(T::Bool, P::PrimLessThan, {n, g.i(3)}));
    const std::int64_t step = g.function(stateTy, g.tuple({b, a, g.prim(T::Int, P::PrimAdd, {n, g.i(1)})}));
    const std::int64_t result = g.function(stateTy, rgba(g, a, b, g.f(0.0f), g.f(1.0f)));
    const std::int64_t loop = g.loopOf(step, condition, result, initial);

    const std::string fragment = fragmentShader(g, loop);
    EXPECT_NE(fragment.find("float next" + std::to_string(loop) + "_1 = state" + std::to_string(loop) + "_0;"),
              std::string::npos)
        << fragment;
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {191, 64, 0, 255})) << fragment;
}

// s from 1 doubled while s < 4 gives 0.4 as s * 0.1; s from 0.5 raised by 1 while s < 4 gives 0.45
// through the very same result function.
TEST(GLSLOnDriver, TwoLoopsAtTheSameDepthKeepTheirOwnResults)
{
    Graph g;
    const Ty floatTy = single(T::Float);
    const std::int64_t s = g.arg(1, floatTy);
    const std::int64_t condition = g.function(floatTy, g.prim(T::Bool, P::PrimLessThan, {s, g.f(4.0f)}));
    const std::int64_t result = g.function(floatTy, g.prim(T::Float, P::PrimMul, {s, g.f(0.1f)}));
    const std::int64_t doubling = g.function(floatTy, g.prim(T::Float, P::PrimMul, {s, g.f(2.0f)}));
    const std::int64_t counting = g.function(floatTy, g.prim(T::Float, P::PrimAdd, {s, g.f(1.0f)}));
    const std::int64_t first = g.loopOf(doubling, condition, result, g.f(1.0f));
    const std::int64_t second = g.loopOf(counting, condition, result, g.f(0.5f));

    const std::string fragment = fragmentShader(g, rgba(g, first, second, g.f(0.0f), g.f(1.0f)));
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {102, 115, 0, 255})) << fragment;
}

std::int64_t oneIf(Graph& g, std::int64_t condition)
{
    return cond(g.dag, single(T::Float), condition, g.f(1.0f), g.f(0.0f));
}

std::int64_t word(Graph& g, std::uint32_t w)
{
    return g.constant(T::Word, VWord{w});
}

// Unsigned constants keep their values: 3000000000u >> 31 is 1, and the components of
// uvec2(4294967295, 7) are the largest word (adding 1 wraps to 0) and 7.
TEST(GLSLOnDriver, UnsignedConstants)
{
    Graph g;
    const std::int64_t high = g.prim(T::Word, P::PrimBShiftRS, {word(g, 3000000000u), word(g, 31)});
    const std::int64_t split =
        g.prim(tupleTy({single(T::Word), single(T::Word)}), P::PrimV2ToTup, {g.constant(T::V2U, VV2U{{4294967295u, 7u}})});
    const std::int64_t wrapped = g.prim(T::Word, P::PrimAdd, {g.component(split, 0), word(g, 1)});
    const std::int64_t colour =
        rgba(g, oneIf(g, g.prim(T::Bool, P::PrimEqual, {high, word(g, 1)})),
             oneIf(g, g.prim(T::Bool, P::PrimEqual, {wrapped, word(g, 0)})),
             oneIf(g, g.prim(T::Bool, P::PrimEqual, {g.component(split, 1), word(g, 7)})), g.f(1.0f));
    const std::string fragment = fragmentShader(g, colour);
    EXPECT_NE(fragment.find("uint val0 = 3000000000u;"), std::string::npos) << fragment;
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {255, 255, 255, 255})) << fragment;
}

// A shadow lookup yields the comparison's float as it is: a 1 x 1 depth texture holding 0.5,
// compared with "less or equal", passes a reference of 0.25 and fails one of 0.75.
TEST(GLSLOnDriver, ShadowLookupsAreNotNarrowed)
{
    Graph g;
    const std::int64_t texture = textureSlot(g.dag, "shadow", Texture2D{ShadowT{}, 1});
    const std::int64_t shadow =
        sampler(g.dag, single(T::STexture2D), Filter::PointFilter, EdgeMode::ClampToEdge, texture);
    const std::int64_t lookup = g.prim(T::Float, P::PrimTexture, {shadow, g.uniform("coord", T::V3F)});
    const std::int64_t colour = rgba(g, g.f(0.0f), lookup, g.f(0.0f), g.f(1.0f));
    const G::SamplerNameMap samplers{{toExp(g.dag, shadow), "shadowMap"}};
    const std::string fragment =
        fragmentShader(g, colour, "uniform sampler2DShadow shadowMap;\nuniform vec3 coord;\n", samplers);
    EXPECT_NE(fragment.find("float val" + std::to_string(lookup) + " = texture(shadowMap, coord);"), std::string::npos)
        << fragment;

    const GLuint program = GLDraw::linkProgram(passThroughVertex, "", fragment, {"position"});
    GLuint depth = 0;
    glGenTextures(1, &depth);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depth);
    const float half = 0.5f;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &half);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "shadowMap"), 0);
    for (const auto& [reference, green] : {std::pair{0.25f, 255}, std::pair{0.75f, 0}}) {
        glUseProgram(program);
        glUniform3f(glGetUniformLocation(program, "coord"), 0.5f, 0.5f, reference);
        GLDraw::draw(program, GL_TRIANGLES, GLDraw::fullScreenTriangle(), {2});
        EXPECT_TRUE(GLDraw::near(GLDraw::pixel(640, 360), {0, green, 0, 255})) << reference;
    }
    glDeleteTextures(1, &depth);
    glDeleteProgram(program);
}

} // namespace
