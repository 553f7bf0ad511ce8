#pragma once
// Drawing one generated pass on the test process's GL context, without a renderer: the pass's
// stages are checked with the reference front end, compiled and linked; it draws into a float
// target (so values below 0 and above 1 survive) and is read back as floats.

#include "UtilityShadersTestSupport.hpp"
#include "lib/Vexlin/GL/GLDrawSupport.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ShaderTest {

using Rgba = std::array<float, 4>;

inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, float tolerance = 1e-3f)
{
    for (std::size_t k = 0; k < 4; ++k) {
        if (!(std::fabs(actual[k] - expected[k]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") instead of (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// A w x h RGBA32F colour target, bound for drawing and reading while it lives.
class FloatTarget {
public:
    FloatTarget(int w, int h) : w_(w), h_(h)
    {
        TestSupport::GLHarness::context();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, w, h);
        glClearColor(0.25f, 0.25f, 0.25f, 0.25f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~FloatTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;

    Rgba at(int x, int y) const
    {
        Rgba p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
        return p;
    }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    GLuint texture_ = 0, framebuffer_ = 0;
};

// A w x h RGBA32F texture of the given texels (bottom row first), edges clamped.
inline GLuint floatTexture(int w, int h, const std::vector<float>& rgba, GLint filter = GL_NEAREST)
{
    TestSupport::GLHarness::context();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// One texel repeated over a w x h texture.
inline GLuint uniformTexture(const Rgba& texel, int w = 4, int h = 4)
{
    std::vector<float> data;
    for (int k = 0; k < w * h; ++k) {
        data.insert(data.end(), texel.begin(), texel.end());
    }
    return floatTexture(w, h, data);
}

inline int componentCount(Core::InputType t)
{
    switch (t) {
    case Core::InputType::Float:
        return 1;
    case Core::InputType::V2F:
        return 2;
    case Core::InputType::V3F:
        return 3;
    case Core::InputType::V4F:
        return 4;
    default:
        ADD_FAILURE() << "attribute type not drawn by the tests: " << Core::show(t);
        return 0;
    }
}

// A linked program of one generated pass, its uniforms set by name.
class PassProgram {
public:
    explicit PassProgram(const PassStages& stages) : stages_(stages)
    {
        std::vector<std::string> names;
        for (const auto& a : stages.attributes) {
            names.push_back(a.first.bytes);
        }
        program_ = GLDraw::linkProgram(stages.vertex, "", stages.fragment, names);
    }
    ~PassProgram()
    {
        glDeleteProgram(program_);
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }
    PassProgram(const PassProgram&) = delete;
    PassProgram& operator=(const PassProgram&) = delete;

    const PassStages& stages() const { return stages_; }

    GLint location(const std::string& name) const
    {
        const GLint at = glGetUniformLocation(program_, name.c_str());
        EXPECT_NE(at, -1) << "no uniform " << name << " in\n" << stages_.fragment;
        return at;
    }
    void set(const std::string& name, float x)
    {
        glUseProgram(program_);
        glUniform1f(location(name), x);
    }
    void set(const std::string& name, bool x)
    {
        glUseProgram(program_);
        glUniform1i(location(name), x ? 1 : 0);
    }
    void set(const std::string& name, std::int32_t x)
    {
        glUseProgram(program_);
        glUniform1i(location(name), x);
    }
    // A 4 x 4 matrix given as its four column vectors.
    void setMatrix(const std::string& name, const std::array<float, 16>& columns)
    {
        glUseProgram(program_);
        glUniformMatrix4fv(location(name), 1, GL_FALSE, columns.data());
    }
    // Reads `texture` through the sampler uniform `name` (through a unit of its own, bound when
    // drawing); the program deletes the texture when it goes.
    void bind(const std::string& name, GLuint texture)
    {
        glUseProgram(program_);
        glUniform1i(location(name), static_cast<GLint>(textures_.size()));
        textures_.push_back(texture);
    }

    // Draws `mode` from the vertices (each the pass's attributes in order, packed) into the bound
    // target, without blending or depth test.
    void draw(const std::vector<float>& vertices, GLenum mode = GL_TRIANGLES)
    {
        std::vector<int> sizes;
        int stride = 0;
        for (const auto& a : stages_.attributes) {
            sizes.push_back(componentCount(a.second));
            stride += sizes.back();
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_PROGRAM_POINT_SIZE);
        GLuint vao = 0, vbo = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        int offset = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            glEnableVertexAttribArray(static_cast<GLuint>(k));
            glVertexAttribPointer(
                static_cast<GLuint>(k), sizes[k], GL_FLOAT, GL_FALSE,
                static_cast<GLsizei>(stride * sizeof(float)),
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset * sizeof(float))));
            offset += sizes[k];
        }
        for (std::size_t unit = 0; unit < textures_.size(); ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, textures_[unit]);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(program_);
        glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size() / static_cast<std::size_t>(stride)));
        glFinish();
        glUseProgram(0);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDisable(GL_PROGRAM_POINT_SIZE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // One triangle covering the whole target; every vertex carries `rest` after its position.
    void drawFullScreen(const std::vector<float>& rest = {})
    {
        std::vector<float> vertices;
        for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{3.0f, -1.0f}, std::pair{-1.0f, 3.0f}}) {
            vertices.push_back(x);
            vertices.push_back(y);
            vertices.insert(vertices.end(), rest.begin(), rest.end());
        }
        draw(vertices);
    }

private:
    PassStages stages_;
    GLuint program_ = 0;
    std::vector<GLuint> textures_;
};

} // namespace ShaderTest
