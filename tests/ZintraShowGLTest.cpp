// The show on the driver, in the test's own window: the loading screen, the start-up, and the frame
// loop driven by the test's clock through four moments of the show, each frame read back before it
// would be shown.

#include "Zintra.hpp"

#include "Vexlin/GL.hpp"

#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Zintra;
using TestSupport::GLHarness;

namespace {

using Picture = std::vector<std::uint8_t>;

Picture screen()
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return TestSupport::readPixelsRGBA(0, 0, GLHarness::width, GLHarness::height);
}

std::size_t colours(const Picture& p)
{
    std::set<std::uint32_t> seen;
    for (std::size_t k = 0; k + 3 < p.size(); k += 4) {
        seen.insert(std::uint32_t(p[k]) << 16 | std::uint32_t(p[k + 1]) << 8 | p[k + 2]);
    }
    return seen.size();
}

std::uint8_t brightest(const Picture& p)
{
    std::uint8_t m = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (k % 4 != 3) {
            m = std::max(m, p[k]);
        }
    }
    return m;
}

std::array<std::uint8_t, 4> at(const Picture& p, int x, int y)
{
    const std::size_t k = (static_cast<std::size_t>(y) * GLHarness::width + static_cast<std::size_t>(x)) * 4;
    return {p[k], p[k + 1], p[k + 2], p[k + 3]};
}

} // namespace

TEST(ShowOnTheDriver, LoadingScreenThenFourMomentsOfTheShow)
{
    GLHarness::context();
    testing::internal::CaptureStdout(); // the compile traces
    const LoadingScreen loading = drawLoadingScreen();
    const Picture loadingPicture = screen();
    std::vector<std::string> volume;
    ShowState show = startShow(
        BrelvanVX::wires(), defaultSurfacePath,
        [&volume](float l, float r, std::optional<double> at, std::optional<double> from) {
            std::ostringstream call;
            call << l << " " << r;
            if (at) call << " at " << *at;
            if (from) call << " from " << *from;
            volume.push_back(call.str());
        });
    testing::internal::GetCapturedStdout();

    // "Loading..." in white on the dark blue of the loading screen.
    EXPECT_EQ(at(loadingPicture, 5, 5), (std::array<std::uint8_t, 4>{0, 0, 102, 255}));
    EXPECT_EQ(brightest(loadingPicture), 255);

    const std::vector<double> times{0.5, 10.5, 75.0, 80.0};
    std::size_t reads = 0;
    std::vector<Picture> frames;
    const FrameLoopIO io{[&] { return reads < times.size() ? times[reads++] : 1e9; }, show.renderer.render,
                         [&] { frames.push_back(screen()); }, [] { return 0; }};
    testing::internal::CaptureStdout();
    frameLoop(io, lookupFrameSetters(show.renderer.uniformSetter), initialShowCamera(), std::move(show.schedule));
    const std::string fadeLines = testing::internal::GetCapturedStdout();

    // The schedule is used up in the frame at 80: four frames, and the loop returned.
    EXPECT_EQ(reads, 4u);
    ASSERT_EQ(frames.size(), 4u);
    // The fade-out's line printed once, at 75, with level 0.8 for the picture; the sound's line, from
    // 1 at 74 to 0 at 79, was set in every frame before the fade's end.
    EXPECT_EQ(fadeLines, "0.8\n");
    EXPECT_EQ(volume, (std::vector<std::string>(3, "0 0 at 79 from 74")));

    // A picture at every moment: the opening, a text over the glitch, the fade, and after the last
    // event the nodes that never end, as the fade left them.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_GT(colours(frames[k]), 1000u) << "t = " << times[k];
    }
    // The fade's level reached the picture: drawn again at full brightness with the same frame
    // uniforms, every colour that does not saturate is 1 / 0.8 of the faded one.
    Vexlin::GL::uniformFloat("brightness", show.renderer.uniformSetter)(1.0f);
    show.renderer.render();
    const Picture full = screen();
    std::size_t compared = 0;
    std::size_t off = 0;
    for (std::size_t k = 0; k < full.size(); ++k) {
        if (k % 4 != 3 && full[k] < 250 && full[k] > 20) {
            ++compared;
            off += std::abs(int(frames[3][k]) - int(std::lround(0.8 * full[k]))) > 1;
        }
    }
    EXPECT_GT(compared, 100000u);
    EXPECT_EQ(off, 0u);
    show.renderer.dispose();
}
