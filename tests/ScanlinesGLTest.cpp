// Scanlines drawn on the driver: the colour factor along y.

#include "Scanlines.hpp"
#include "UtilityShadersGLSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// The four channels differ, so a factor applied to the wrong channel changes the product the tests
// expect.
const Rgba colour{0.2f, 0.4f, 0.6f, 0.8f};

// Multiplies channel by channel, alpha included, because the scanline factor scales all four.
Rgba times(const Rgba& a, const Rgba& b)
{
    return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
}

TEST(ScanlinesGL, MixesLowAndHighAlongY)
{
    Scanlines::Scanlines s = Scanlines::scanlines();
    // Each channel of low and high adds up to 1, so a weight of 0.5 gives the factor 0.5
    // everywhere; only the crest and trough cases tell the channels apart.
    const Rgba low{0.1f, 0.2f, 0.3f, 0.4f}, high{0.9f, 0.8f, 0.7f, 0.6f};
    s.scanlinesLow = Utility::v4FF({low[0], low[1], low[2], low[3]});
    s.scanlinesHigh = Utility::v4FF({high[0], high[1], high[2], high[3]});
    const auto c = Utility::v4FF({colour[0], colour[1], colour[2], colour[3]});
    Graph g =
        convert(probePipeline([s, c](const Exp<F, V2F>& uv) { return Scanlines::fScanlines(s, uv, c); }));
    PassProgram program(lastPassStages(g));
    struct Case {
        float x, y;
        // With the default frequency of 100, y = 0.5025 lies fifty whole periods above 0.0025, so
        // both must give a weight of 1.
        float t; // the weight of high
    };
    // one period is 0.01 high: a crest a quarter period up, a trough three quarters up; x plays no part
    for (const Case& k : std::vector<Case>{{0.0f, 0.0f, 0.5f},
                                           {0.7f, 0.0f, 0.5f},
                                           {0.3f, 0.0025f, 1.0f},
                                           {0.3f, 0.0075f, 0.0f},
                                           {0.3f, 0.5025f, 1.0f}}) {
        FloatTarget target(1, 1);
        program.drawFullScreen({k.x, k.y});
        // mix(low, high, t) = low + (high - low) t
        Rgba factor{};
        for (std::size_t i = 0; i < 4; ++i) {
            // For red at the crest this is 0.1 + 0.8 * 1 = 0.9, so the pixel expected is 0.2 * 0.9
            // = 0.18.
            factor[i] = low[i] + (high[i] - low[i]) * k.t;
        }
        EXPECT_TRUE(near(target.at(0, 0), times(colour, factor), 1e-3f)) << k.x << ", " << k.y;
    }
}

TEST(ScanlinesGL, ModulatesTheImageItReads)
{
    // The white image gives the graph a texture to sample; the test draws just the last pass and
    // binds a texture of `colour` to its sampler instead.
    const auto image = Utility::renderScreen([](const Exp<F, V2F>&) {
        return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
    });
    Graph g = convert(probePipeline([image](const Exp<F, V2F>& uv) {
        return Scanlines::fxScanlines(Scanlines::scanlines(), image, uv);
    }));
    PassProgram program(lastPassStages(g));
    program.bind(program.stages().samplers.at(0), uniformTexture(colour));
    // The default low of 0 and high of 1 make the factor equal the weight: the colour is halved at
    // y = 0, unchanged at the crest and zero, alpha too, at the trough.
    for (const auto& [y, factor] :
         std::vector<std::pair<float, float>>{{0.0f, 0.5f}, {0.0025f, 1.0f}, {0.0075f, 0.0f}}) {
        FloatTarget target(1, 1);
        program.drawFullScreen({0.5f, y});
        EXPECT_TRUE(near(target.at(0, 0), times(colour, {factor, factor, factor, factor}), 1e-3f)) << y;
    }
}

} // namespace
