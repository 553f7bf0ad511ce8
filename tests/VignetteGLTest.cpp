// The vignette drawn on the driver: the colour factor by distance from the centre.

#include "UtilityShadersGLSupport.hpp"
#include "Vignette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

const Rgba colour{0.2f, 0.4f, 0.6f, 0.8f};

Rgba scaled(float k)
{
    return {colour[0] * k, colour[1] * k, colour[2] * k, colour[3] * k};
}

struct Case {
    float u, v;
    float factor;
};

// With the default radii (outer 1.0, inner 0.5).
const std::vector<Case> cases{
    {0.5f, 0.5f, 1.0f},        // the centre: unchanged
    {0.9f, 0.5f, 1.0f},        // within the inner radius
    {1.25f, 0.5f, 0.5f},       // distance 0.75: half
    {0.5f, -0.25f, 0.5f},      // the same below
    {0.0f, 0.0f, 0.62741699f}, // a corner, distance sqrt(1/2): x = 2 - sqrt 2, x^2 (3 - 2x)
    {1.5f, 0.5f, 0.0f},        // the outer radius: black
    {2.0f, 2.0f, 0.0f},        // beyond it
};

TEST(VignetteGL, FadesWithTheDistanceFromTheCentre)
{
    const auto c = Utility::v4FF({colour[0], colour[1], colour[2], colour[3]});
    Graph g = convert(probePipeline(
        [c](const Exp<F, V2F>& uv) { return Vignette::fVignette(Vignette::vignette(), uv, c); }));
    PassProgram program(lastPassStages(g));
    for (const Case& k : cases) {
        FloatTarget target(1, 1);
        program.drawFullScreen({k.u, k.v});
        EXPECT_TRUE(near(target.at(0, 0), scaled(k.factor), 1e-4f)) << k.u << ", " << k.v;
    }
}

TEST(VignetteGL, FadesTheImageItReads)
{
    const auto image = Utility::renderScreen([](const Exp<F, V2F>&) {
        return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
    });
    Graph g = convert(probePipeline(
        [image](const Exp<F, V2F>& uv) { return Vignette::fxVignette(Vignette::vignette(), image, uv); }));
    PassProgram program(lastPassStages(g));
    program.bind(program.stages().samplers.at(0), uniformTexture(colour));
    for (const Case& k : {cases[0], cases[2], cases[4]}) {
        FloatTarget target(1, 1);
        program.drawFullScreen({k.u, k.v});
        EXPECT_TRUE(near(target.at(0, 0), scaled(k.factor), 1e-4f)) << k.u << ", " << k.v;
    }
}

} // namespace
