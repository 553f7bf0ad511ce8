// The scene fragment shaders and the glitch pass drawn on the driver: each generated fragment
// stage (behind a small vertex stage handing the inputs on) passes the reference front end,
// links, and writes the colours it describes into a float target, where values outside [0, 1]
// survive.

#include "UtilityShadersGLSupport.hpp"
#include "ZintraPasses.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Translation by (1, 0, 0), as four columns.
const std::array<float, 16> shiftX{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};

const float sqrt10 = std::sqrt(10.0f);

// What one scene fragment function writes for one set of inputs.
struct SceneCase {
    const char* name;
    Vec3 p;
    Vec3 n;
    Vec4 e;
    Vec3 c; // coloured nodes only
    float a;
    std::array<float, 16> mv;
    Rgba expected;
};

std::vector<float> inputs(const SceneCase& s, bool coloured)
{
    std::vector<float> out(s.p.begin(), s.p.end());
    out.insert(out.end(), s.n.begin(), s.n.end());
    out.insert(out.end(), s.e.begin(), s.e.end());
    if (coloured) {
        out.insert(out.end(), s.c.begin(), s.c.end());
    }
    out.push_back(s.a);
    return out;
}

// Lit surfaces: texel (0.8, 0.6, 0.4, 0.2), opacity 0.7; the result is (t.r d2, 0, t.b d1, a) with
// d1, d2 the cosines towards light 1 (1, 1, 1) and light 2 (-5, -1, 1), in eye space by "MV".
const Rgba texel{0.8f, 0.6f, 0.4f, 0.2f};
const std::vector<SceneCase> litCases{
    // The point sees both lights at a right angle; the normal points at light 1.
    {"normal at light 1, perpendicular to light 2",
     {0.3f, 0.3f, 0},
     {3, 1, -sqrt10},
     {-2, 0, 1 + sqrt10, 1},
     {},
     0.7f,
     identity,
     {0, 0, 0.4f, 0.7f}},
    // d2 = -5/9: the red channel goes negative, nothing clamps it.
    {"normal at light 1 from the origin",
     {0, 0, 0},
     {1, 1, 1},
     {0, 0, 0, 1},
     {},
     0.7f,
     identity,
     {0.8f * -5.0f / 9.0f, 0, 0.4f, 0.7f}},
    {"the normal's length does not count",
     {0, 0, 0},
     {2, 2, 2},
     {0, 0, 0, 1},
     {},
     0.7f,
     identity,
     {0.8f * -5.0f / 9.0f, 0, 0.4f, 0.7f}},
    // d1 = -1/sqrt 3, d2 = -1/sqrt 27
    {"facing away from both lights",
     {0, 0, 0},
     {0, 0, -1},
     {0, 0, 0, 1},
     {},
     0.7f,
     identity,
     {0.8f * -0.19245009f, 0, 0.4f * -0.57735027f, 0.7f}},
    // E = (1, 1, 0): w is dropped, not divided by. d1 = 1, d2 = 1/sqrt 41.
    {"eye-space w dropped",
     {0, 0, 0},
     {0, 0, 1},
     {1, 1, 0, 2},
     {},
     0.7f,
     identity,
     {0.8f * 0.15617377f, 0, 0.4f, 0.7f}},
    // With "MV" a shift by (1, 0, 0) the lights are at (2, 1, 1) and (-4, -1, 1).
    {"the lights move with MV",
     {0, 0, 0},
     {0, 0, 1},
     {2, 1, 0, 1},
     {},
     0.7f,
     shiftX,
     {0.8f * 0.15617377f, 0, 0.4f, 0.7f}},
};

using Lit = std::tuple<V3F, V3F, V4F, float>;
using Coloured = std::tuple<V3F, V3F, V4F, V3F, float>;

TEST(SceneFragmentsGL, SurfaceIsTheTextureTimesTheUnclampedTwoLightTermWithoutGreen)
{
    Graph g = convert(fragmentProbe<V3F, V3F, V4F, float>(
        [](const Exp<F, Lit>& in) { return Zintra::surfaceFragment(in); }));
    PassProgram program(lastPassStages(g));
    EXPECT_EQ(program.stages().samplers, std::vector<std::string>{"myTextureSampler"});
    program.bind("myTextureSampler", uniformTexture(texel));
    for (const SceneCase& c : litCases) {
        program.setMatrix("MV", c.mv);
        FloatTarget target(1, 1);
        program.drawFullScreen(inputs(c, false));
        EXPECT_TRUE(near(target.at(0, 0), c.expected, 1e-4f)) << c.name;
    }
}

TEST(SceneFragmentsGL, ParticleIsTheParticleTextureOverTheSpriteTimesTheSameTerm)
{
    Graph g = convert(fragmentProbe<V3F, V3F, V4F, float>(
        [](const Exp<F, Lit>& in) { return Zintra::particleFragment(in); }));
    PassProgram program(lastPassStages(g));
    EXPECT_EQ(program.stages().samplers, std::vector<std::string>{"ParticleTexture"});
    program.bind("ParticleTexture", uniformTexture(texel));
    for (const SceneCase& c : {litCases[1], litCases[3], litCases[5]}) {
        program.setMatrix("MV", c.mv);
        FloatTarget target(1, 1);
        std::vector<float> point{0, 0};
        for (float x : inputs(c, false)) {
            point.push_back(x);
        }
        program.draw(point, GL_POINTS);
        EXPECT_TRUE(near(target.at(0, 0), c.expected, 1e-4f)) << c.name;
    }
}

TEST(SceneFragmentsGL, CurveIsTheTextureAtTheFirstTwoParametersUnlit)
{
    // 2 x 2 texels, bottom row first.
    const std::vector<float> texels{0.1f, 0.2f, 0.3f, 0.4f, 0.5f,  0.6f,  0.7f, 0.8f,
                                    0.9f, 1.0f, 0.0f, 0.5f, 0.25f, 0.75f, 0.5f, 1.0f};
    Graph g = convert(fragmentProbe<V3F>([](const Exp<F, V3F>& p) { return Zintra::curveFragment(p); }));
    PassProgram program(lastPassStages(g));
    program.bind("myTextureSampler", floatTexture(2, 2, texels));
    struct Case {
        Vec3 p;
        std::size_t texel;
    };
    for (const Case& c : std::vector<Case>{{{0.25f, 0.25f, 0.0f}, 0},
                                           {{0.75f, 0.25f, 7.0f}, 1},
                                           {{0.25f, 0.75f, -3.0f}, 2},
                                           {{0.75f, 0.75f, 0.5f}, 3}}) {
        FloatTarget target(1, 1);
        program.drawFullScreen({c.p[0], c.p[1], c.p[2]});
        const Rgba expected{texels[4 * c.texel], texels[4 * c.texel + 1], texels[4 * c.texel + 2],
                            texels[4 * c.texel + 3]};
        EXPECT_TRUE(near(target.at(0, 0), expected, 1e-6f)) << c.texel;
    }
}

TEST(SceneFragmentsGL, ColouredSurfaceIsItsColourAndOpacityLitByLightOneUnlessSimple)
{
    const Vec3 colour{0.5f, 0.6f, 0.7f};
    const float a = 0.8f;
    const auto scaled = [&](float k) { return Rgba{colour[0] * k, colour[1] * k, colour[2] * k, a * k}; };
    const std::vector<SceneCase> lit{
        {"facing light 1", {}, {1, 1, 1}, {0, 0, 0, 1}, colour, a, identity, scaled(1.0f)},
        // the opacity is scaled too, down to a negative alpha
        {"facing away from light 1", {}, {-1, -1, -1}, {0, 0, 0, 1}, colour, a, identity, scaled(-1.0f)},
        {"at an angle", {}, {0, 0, 1}, {0, 0, 0, 1}, colour, a, identity, scaled(0.57735027f)},
        {"light 1 moves with MV", {}, {0, 0, 1}, {2, 1, 0, 1}, colour, a, shiftX, scaled(1.0f)},
    };
    for (const bool simple : {false, true}) {
        Graph g = convert(fragmentProbe<V3F, V3F, V4F, V3F, float>(
            [simple](const Exp<F, Coloured>& in) { return Zintra::colorSurfaceFragment(simple, in); }));
        PassProgram program(lastPassStages(g));
        EXPECT_TRUE(program.stages().samplers.empty());
        for (const SceneCase& c : lit) {
            if (!simple) {
                program.setMatrix("MV", c.mv);
            }
            FloatTarget target(1, 1);
            program.drawFullScreen(inputs(c, true));
            EXPECT_TRUE(near(target.at(0, 0), simple ? scaled(1.0f) : c.expected, 1e-4f)) << c.name << simple;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The glitch pass.

// The scene image: red = u and green = v wherever it is read (linear filtering between texel
// centres), blue 0.6, alpha 0.5.
GLuint sceneTexture()
{
    const int size = 256;
    std::vector<float> texels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            texels.insert(texels.end(), {(x + 0.5f) / size, (y + 0.5f) / size, 0.6f, 0.5f});
        }
    }
    return floatTexture(size, size, texels, GL_LINEAR);
}

// The noise of the eight columns of the target (green; the other channels are not read).
const std::array<float, 8> noise{0.2f, 0.4f, 0.5f, 0.6f, 0.8f, 0.95f, 0.3f, 0.5f};

GLuint noiseTexture()
{
    std::vector<float> texels;
    for (float g : noise) {
        texels.insert(texels.end(), {0.9f, g, 0.1f, 0.7f});
    }
    return floatTexture(static_cast<int>(noise.size()), 1, texels);
}

struct Glitch {
    Graph graph;
    PassProgram program;

    Glitch()
        : graph(convert(fragmentProbe<V2F>([](const Exp<F, V2F>& uv) {
              const auto scene = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                                               TextureSlot<F>("scene", Texture2D{Float{RGBA{}}, n1}));
              return Zintra::glitchFragment(scene, uv);
          }))),
          program(lastPassStages(graph))
    {
        program.bind("scene", sceneTexture());
        program.bind("DistorsionTex", noiseTexture());
    }

    // The eight columns of one row, drawn with the quad position as the fragment input.
    std::vector<Rgba> draw(bool on, float time, float down, float up)
    {
        program.set("on", on);
        program.set("time", time);
        program.set("down", down);
        program.set("up", up);
        FloatTarget target(static_cast<int>(noise.size()), 1);
        program.draw({-1, -1, -1, -1, 3, -1, 3, -1, -1, 3, -1, 3});
        std::vector<Rgba> row;
        for (int x = 0; x < target.width(); ++x) {
            row.push_back(target.at(x, 0));
        }
        return row;
    }
};

float column(std::size_t x)
{
    return (static_cast<float>(x) + 0.5f) / static_cast<float>(noise.size());
}

Rgba picture(float u)
{
    const float edge = 0.5f / 256.0f;
    return {std::fmin(std::fmax(u, edge), 1.0f - edge), 0.5f, 0.6f, 0.5f};
}

TEST(GlitchPassGL, PassesThePictureThroughWhileOff)
{
    Glitch glitch;
    for (const float time : {0.0f, 0.5f}) {
        const auto row = glitch.draw(false, time, 0.4f, 0.6f);
        for (std::size_t x = 0; x < row.size(); ++x) {
            EXPECT_TRUE(near(row[x], picture(column(x)))) << x;
        }
    }
}

TEST(GlitchPassGL, WhileOnTintsTheBandAndTearsAboveIt)
{
    Glitch glitch;
    for (const float time : {0.0f, 0.5f, 1.3f}) {
        // shift = k * g * m, with the phase and the amplitude computed as the shader does
        const float k = std::fmod((time * 10.0f) * 0.1f, 1.0f);
        const float m = 0.1f + 0.32f * std::sin(time * 6.0f);
        const auto row = glitch.draw(true, time, 0.4f, 0.6f);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const float g = noise[x];
            const Rgba base = picture(column(x));
            Rgba expected = base;
            if (0.4f < g && g < 0.6f) {
                // band: (0.1, 0.5, 1, 1) + picture * 0.3, not clamped
                expected = {0.1f + 0.3f * base[0], 0.5f + 0.3f * base[1], 1.0f + 0.3f * base[2],
                            1.0f + 0.3f * base[3]};
            } else if (0.4f < g) {
                // at or above "up" (column 3 sits exactly on it): the picture shifted right, alpha 1
                const Rgba shifted = picture(column(x) + k * (g * m));
                expected = {shifted[0], shifted[1], shifted[2], 1.0f};
            } // at or below "down" (column 1 sits exactly on it): the picture
            EXPECT_TRUE(near(row[x], expected)) << "time " << time << " column " << x;
        }
    }
}

TEST(GlitchPassGL, TheBandEdgesAreExclusive)
{
    Glitch glitch;
    // down on the band value 0.5 of columns 2 and 7: those show the picture; up on it: the tear.
    const auto downOnIt = glitch.draw(true, 0.0f, 0.5f, 0.51f);
    const auto upOnIt = glitch.draw(true, 0.0f, 0.45f, 0.5f);
    for (const std::size_t x : {std::size_t{2}, std::size_t{7}}) {
        EXPECT_TRUE(near(downOnIt[x], picture(column(x)))) << x;
        const Rgba base = picture(column(x));
        EXPECT_TRUE(near(upOnIt[x], {base[0], base[1], base[2], 1.0f})) << x;
    }
}

} // namespace
