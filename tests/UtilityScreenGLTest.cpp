// The screen quad in a compiled renderer: `initUtility` attaches one quad to "ScreenQuad", which
// every full-screen pass of the renderer draws.

#include "Utility.hpp"

#include "Vexlin/GL.hpp"

#include "lib/Vexlin/GL/GLDrawSupport.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace Vexlin::Language;
using Utility::V2F;
using Utility::V4F;
namespace T = Vexlin::GL::Type;
using TestSupport::GLHarness;

namespace {

T::Renderer compileQuietly(const GPOutput& pipeline)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    T::Renderer r = Vexlin::GL::compileRenderer(pipeline);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return r;
}

GLDraw::Pixel screenAt(int x, int y)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return GLDraw::pixel(x, y);
}

int byte(float x)
{
    return static_cast<int>(std::lround(x * 255.0f));
}

// Two full-screen passes: the first writes (uv.x, uv.y, 0.6, 1) into a 1024 x 1024 texture, the
// second shows that texture on the screen; both draw the quad of "ScreenQuad".
TEST(InitUtilityGL, AttachesOneQuadThatEveryFullScreenPassDraws)
{
    GLHarness::context();
    const auto gradient = Utility::renderScreen([](const Exp<F, V2F>& uv) {
        const auto [u, v] = unpack_(uv);
        return FragmentOut(hlist(
            pack_(Vexlin::Core::V4<Exp<F, float>>{u, v, Utility::floatF(0.6f), Utility::floatF(1.0f)})));
    });
    const auto texture = Utility::imageSampler(1024, gradient);
    T::Renderer r = compileQuietly(ScreenOut(Utility::renderScreen(
        [&](const Exp<F, V2F>& uv) { return FragmentOut(hlist(texture_(texture, uv))); })));
    r.setScreenSize(GLHarness::width, GLHarness::height);
    const auto& objects = r.slotDescriptor.at("ScreenQuad").objectSet;
    EXPECT_EQ(r.slotDescriptor.size(), 1u);

    // without the quad the screen pass only clears: opaque black
    r.render();
    EXPECT_TRUE(GLDraw::near(screenAt(640, 360), GLDraw::Pixel{0, 0, 0, 255}));
    EXPECT_TRUE(objects.get().empty());

    const std::vector<std::pair<int, int>> points{{0, 0}, {1279, 0}, {640, 360}, {100, 650}, {1279, 719}};
    for (std::size_t quads = 1; quads <= 2; ++quads) {
        SCOPED_TRACE(quads);
        Utility::initUtility(r);
        EXPECT_EQ(objects.get().size(), quads);
        r.render();
        for (const auto& [x, y] : points) {
            // the screen pixel's centre in uv, read through the texture's linear filter
            const float u = (static_cast<float>(x) + 0.5f) / GLHarness::width;
            const float v = (static_cast<float>(y) + 0.5f) / GLHarness::height;
            EXPECT_TRUE(GLDraw::near(screenAt(x, y), GLDraw::Pixel{byte(u), byte(v), byte(0.6f), 255}))
                << x << ", " << y;
        }
    }
    r.dispose();
}

} // namespace
