#pragma once
// Shared by the bake tests on the driver: the GL context, compiling with the compiler's diagnostics
// kept out of the test output, and float textures written and read back.

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Type.hpp"
#include "Vexlin/Language.hpp"
#include "support/GLHarness.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace BakeGL {

// The harness's context, current and without a pending error.
struct OnDriver : testing::Test {
    void SetUp() override
    {
        TestSupport::GLHarness::context();
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// What a body wrote to standard output and standard error, dropped.
template <class Body> auto quietly(const Body& body)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    struct Restore {
        ~Restore()
        {
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
        }
    } restore;
    return body();
}

inline Vexlin::GL::Renderer compileQuietly(const Vexlin::Language::GPOutput& output)
{
    return quietly([&] { return Vexlin::GL::compileRenderer(output); });
}

using Texel = std::array<float, 4>;

// A float RGBA texture read back whole, bottom row first: texel (x, y) at y * width + x. Texture
// unit bindings are left as they were.
struct TextureImage {
    int width = 0;
    int height = 0;
    std::vector<Texel> texels;

    const Texel& at(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }
};

inline TextureImage readTexture(GLuint texture)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE31);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    TextureImage image;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    image.texels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, image.texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(active));
    return image;
}

// Overwrites the whole level 0 of a float RGBA texture with one texel value (unit bindings kept).
inline void fillTexture(GLuint texture, const Texel& value)
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE31);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    const std::vector<Texel> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                    value);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(active));
}

// How many objects the renderer's slots hold.
inline std::size_t objectCount(const Vexlin::GL::Renderer& renderer, const std::string& slot)
{
    return renderer.slotDescriptor.at(Vexlin::Core::ByteString(slot)).objectSet.get().size();
}

inline std::size_t objectCount(const Vexlin::GL::Renderer& renderer)
{
    std::size_t n = 0;
    for (const auto& [name, slot] : renderer.slotDescriptor) {
        n += slot.objectSet.get().size();
    }
    return n;
}

} // namespace BakeGL
