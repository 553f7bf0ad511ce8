// The blur's passes drawn on the driver: the impulse response of each pass is its taps.

#include "Blur.hpp"
#include "UtilityShadersGLSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// Converts a blur over a plain white picture into a graph, takes the two blur passes out of it and
// draws each one alone, with a hand-made texture in place of its input. A line one texel wide
// comes out as the tap weights themselves, so the pixels read back can be compared with blurTaps
// directly.
const int side = 128; // the default texture size

// A side x side texture, black but for one column (horizontal) or one row (vertical) at 64.
GLuint impulse(bool column)
{
    std::vector<float> texels;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool lit = (column ? x : y) == 64;
            texels.insert(texels.end(),
                          {lit ? 1.0f : 0.0f, lit ? 0.5f : 0.0f, lit ? 0.25f : 0.0f, lit ? 1.0f : 0.0f});
        }
    }
    return floatTexture(side, side, texels);
}

TEST(BlurPassesGL, EachPassSpreadsAnImpulseOverItsTapsAlongItsDirection)
{
    Blur::Blur b = Blur::blur();
    b.blurScale = Uni<F>(IFloat{"gain"});
    Graph g = convert(ScreenOut(Blur::fxBlur(b, Utility::renderScreen([](const Exp<F, V2F>&) {
                                                 return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
                                             }))));
    const auto passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 3u);
    const auto taps = Blur::blurTaps(10, 0.2f);
    for (const bool horizontal : {true, false}) {
        // Pass 0 draws the picture, so the horizontal blur is pass 1 and the vertical one pass 2.
        PassProgram program(passStages(g, passes[horizontal ? 1 : 2]));
        ASSERT_EQ(program.stages().samplers.size(), 1u);
        program.bind(program.stages().samplers[0], impulse(horizontal));
        for (const float gain : {1.0f, 0.5f, 0.0f}) {
            program.set("gain", gain);
            // The input is constant across the blur's direction, so a target one pixel thick is
            // enough.
            FloatTarget target(horizontal ? side : 1, horizontal ? 1 : side);
            program.draw({-1, -1, 3, -1, -1, 3});
            for (int k = 0; k < side; ++k) {
                const int offset = k - 64;
                // Column 61 has offset -3 and expects taps[2]; column 70 has offset 6, past the
                // last tap, and expects black. The tap that reaches texel 64 from k really has
                // offset 64 - k, but the weights are symmetric.
                const float w = offset >= -5 && offset <= 5
                                    ? taps[static_cast<std::size_t>(offset + 5)].second * gain
                                    : 0.0f;
                EXPECT_TRUE(
                    near(horizontal ? target.at(k, 0) : target.at(0, k), {w, 0.5f * w, 0.25f * w, w}, 1e-6f))
                    << (horizontal ? "column " : "row ") << k << " gain " << gain;
            }
        }
    }
}

} // namespace
