// The program on the driver: its window and context, the largest image side it takes, and images
// uploaded as the start-up does.

#include "Zintra.hpp"

#include "Vexlin/GL/Data.hpp"

#include "support/FatalFailure.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <vector>

using namespace Zintra;
using TestSupport::GLHarness;

TEST(ShowWindow, FullScreenOnTheDisplaysMonitorWithTheShowsContext)
{
    GLHarness::context(); // GLFW started and the harness window kept
    GLFWwindow* window = openWindow();
    // Stops here on failure, since the GLFW queries below need a window.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), window);
    EXPECT_NE(glfwGetWindowMonitor(window), nullptr); // the virtual display has one monitor
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_RESIZABLE), GLFW_TRUE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_FORWARD_COMPAT), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_DEBUG_CONTEXT), GLFW_FALSE);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);

    GLint major = 0;
    GLint minor = 0;
    GLint depth = 0;
    GLint stencilType = -1;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Major and minor are folded into one number, so 3.2 gives 32 and 4.1 gives 41. Contexts newer
    // than 3.2 pass too.
    EXPECT_GE(major * 10 + minor, 32);
    // GL_DEPTH and GL_STENCIL name attachments of the default framebuffer only, so framebuffer 0
    // has to be bound for the two queries.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    // A missing stencil buffer is recognised by its object type, GL_NONE. That constant is 0, so
    // the variable starts at -1 and a query that writes nothing cannot pass.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &stencilType);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencilType, GL_NONE);

    closeWindow(window);
    // The show's context was current up to the close, so the harness is asked for its own again
    // before other tests run.
    GLHarness::context();
}

TEST(ShowImages, TheLargestImageSideIsTheContextsLargestTextureSide)
{
    GLHarness::context();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    // The smaller of the driver's limit and 16384 applies: a driver reporting 32768 gives 16384,
    // one reporting 8192 gives 8192.
    EXPECT_EQ(imageSideLimit(), std::min(static_cast<int>(largest), 16384));
    EXPECT_EQ(maxImageSide, 16384);
}

TEST(ShowImages, ThreeAndFourChannelImagesUploadOthersAreRefused)
{
    GLHarness::context();
    const Platform::Bitmap surface = decodeImage(defaultSurfacePath, surfaceImageFailure);
    const auto texture = Vexlin::GL::Data::compileTexture2DRGBAF(true, false, surface);
    GLint width = 0;
    // The level and image queries read whatever is bound to GL_TEXTURE_2D, so the texture stays
    // bound until the readback is done.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.textureObject));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, surface.width());
    // The first pixel, alpha 1 for a three-channel image.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(surface.width() * surface.height()) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The readback asks for RGBA whatever the image's channel count, hence four bytes per texel in
    // the buffer. An alpha of 1 comes back as 255.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], surface.at(0, 0, 0));
    EXPECT_EQ(texels[2], surface.at(0, 0, 2));
    EXPECT_EQ(texels[3], 255);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The buffer is sized for a 3 by 2 image, 6 bytes for one channel and 12 for two, so the
    // channel count is what gets refused.
    for (int channels : {1, 2}) {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(3 * 2 * channels), 7);
        const auto image = Platform::Bitmap::fromPackedRows(3, 2, channels, bytes, 1);
        EXPECT_EQ(TestSupport::fatalMessage([&] { Vexlin::GL::Data::compileTexture2DRGBAF(true, false, image); }),
                  "unsupported texture format!")
            << channels;
    }
}
