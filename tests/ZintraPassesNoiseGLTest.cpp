// The distortion noise texture on the driver: it uploads at its size with its channels.

#include "ZintraPasses.hpp"

#include "Vexlin/GL/Data.hpp"

#include "support/GLHarness.hpp"

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The texture the start-up uploads: 512 x 512, the three bytes per texel as they lie in the
// bitmap, alpha 1.
TEST(DistortionNoiseGL, UploadsAtItsSizeWithItsThreeChannels)
{
    TestSupport::GLHarness::context();
    const Platform::Bitmap& bitmap = Zintra::distortionBitmap();
    const auto texture = Vexlin::GL::Data::compileTexture2DRGBAF(false, true, bitmap);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.textureObject));
    GLint width = 0, height = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    EXPECT_EQ(format, GL_RGBA8);
    std::vector<std::uint8_t> texels(512 * 512 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {511, 0}, {3, 200}, {200, 3}, {511, 511}}) {
        const std::uint8_t* t =
            &texels[(static_cast<std::size_t>(y) * 512 + static_cast<std::size_t>(x)) * 4];
        EXPECT_EQ((std::vector<int>{t[0], t[1], t[2], t[3]}),
                  (std::vector<int>{bitmap.at(x, y, 0), bitmap.at(x, y, 1), bitmap.at(x, y, 2), 255}))
            << x << ", " << y;
    }
    const GLuint name = static_cast<GLuint>(texture.textureObject);
    glDeleteTextures(1, &name);
}

} // namespace
