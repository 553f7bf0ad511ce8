// The show's passes on the driver: every pass of the show's scene generates stages that pass the
// reference front end and link; the noise texture uploads at its size with its channels.

#include "UtilityShadersGLSupport.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/GL/Data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// Generates, checks and links the stages of every drawing pass of a pipeline.
void expectEveryPassLinks(const GPOutput& pipeline, std::size_t passCount)
{
    Graph g = convert(pipeline);
    const std::vector<std::int64_t> passes = g.all("Accumulate ");
    EXPECT_EQ(passes.size(), passCount);
    for (std::int64_t pass : passes) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        PassProgram program(passStages(g, pass));
    }
}

TEST(ScenePassesGL, EveryPassOfTheShowsSceneLinks)
{
    const BrelvanVX::CompiledWire root = BrelvanVX::wires();
    const Zintra::SceneFrameBuffer cleared =
        FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, Utility::V4F{0.0f, 0.0f, 0.4f, 1.0f})));
    expectEveryPassLinks(ScreenOut(PrjFrameBuffer("", tix0, Zintra::addWirePass(cleared, root))), 15);
}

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
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {511, 0}, {3, 200}, {200, 3}, {511, 511}}) {
        const std::uint8_t* t = &texels[(static_cast<std::size_t>(y) * 512 + static_cast<std::size_t>(x)) * 4];
        EXPECT_EQ((std::vector<int>{t[0], t[1], t[2], t[3]}),
                  (std::vector<int>{bitmap.at(x, y, 0), bitmap.at(x, y, 1), bitmap.at(x, y, 2), 255}))
            << x << ", " << y;
    }
    const GLuint name = static_cast<GLuint>(texture.textureObject);
    glDeleteTextures(1, &name);
}

} // namespace
