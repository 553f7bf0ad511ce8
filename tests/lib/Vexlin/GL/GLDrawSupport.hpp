#pragma once
// Compiles generated shader texts on the test process's GL context, draws with them and reads
// the result back.

#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace GLDraw {

// Checks a whole shader with the reference front end, then compiles it with the driver.
inline GLuint compileShader(GLenum type, const std::string& text)
{
    const TestSupport::ShaderStage stage = type == GL_VERTEX_SHADER     ? TestSupport::ShaderStage::Vertex
                                           : type == GL_GEOMETRY_SHADER ? TestSupport::ShaderStage::Geometry
                                                                        : TestSupport::ShaderStage::Fragment;
    TestSupport::expectValidGLSL(stage, text);
    return TestSupport::compileShader(type, text);
}

// A linked program of the given stages (an empty geometry text: none), with vertex attribute k
// bound to `attributes[k]` and colour output k to "f<k>".
inline GLuint linkProgram(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                          const std::vector<std::string>& attributes, int colourOutputs = 1)
{
    TestSupport::GLHarness::context();
    GLuint program = glCreateProgram();
    std::vector<GLuint> shaders{compileShader(GL_VERTEX_SHADER, vertex), compileShader(GL_FRAGMENT_SHADER, fragment)};
    if (!geometry.empty()) {
        shaders.push_back(compileShader(GL_GEOMETRY_SHADER, geometry));
    }
    for (GLuint s : shaders) {
        glAttachShader(program, s);
    }
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        glBindAttribLocation(program, static_cast<GLuint>(k), attributes[k].c_str());
    }
    for (int k = 0; k < colourOutputs; ++k) {
        glBindFragDataLocation(program, static_cast<GLuint>(k), ('f' + std::to_string(k)).c_str());
    }
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    char log[4096] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    EXPECT_EQ(ok, GL_TRUE) << log;
    for (GLuint s : shaders) {
        glDeleteShader(s);
    }
    return program;
}

// Clears the window to black (and the depth to 1) and draws `mode` from the given vertices:
// attribute k takes `sizes[k]` floats of each vertex, packed one attribute after the other. With
// `writeDepth` every fragment drawn writes its depth.
inline void draw(GLuint program, GLenum mode, const std::vector<float>& vertices, const std::vector<int>& sizes,
                 bool writeDepth = false)
{
    TestSupport::GLHarness::context();
    glViewport(0, 0, TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    if (writeDepth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glClearDepth(1.0);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    int stride = 0;
    for (int s : sizes) {
        stride += s;
    }
    int offset = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        glEnableVertexAttribArray(static_cast<GLuint>(k));
        glVertexAttribPointer(static_cast<GLuint>(k), sizes[k], GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(stride * sizeof(float)),
                              reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset * sizeof(float))));
        offset += sizes[k];
    }
    glUseProgram(program);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size() / static_cast<std::size_t>(stride)));
    glFinish();
    glUseProgram(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Three vertices of one triangle covering the whole window, two position floats each.
inline std::vector<float> fullScreenTriangle()
{
    return {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};
}

using Pixel = std::array<int, 4>;

inline float depthAt(int x, int y)
{
    float depth = -1.0f;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

inline Pixel pixel(int x, int y)
{
    auto p = TestSupport::pixelRGBA(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Colour channels within one step of the expected bytes.
inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected)
{
    for (int k = 0; k < 4; ++k) {
        if (std::abs(actual[static_cast<std::size_t>(k)] - expected[static_cast<std::size_t>(k)]) > 1) {
            return ::testing::AssertionFailure()
                   << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") instead of (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                   << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace GLDraw
