/*
 * Checks the test support against the real driver and the real GLSL validator: the context's
 * settings, exact bytes read back after a clear and a draw, and which shader texts are accepted.
 * Each GL test starts with GLHarness::context(), and since they share that context, the drawing
 * tests set their own viewport and clear colour. The two shader texts below serve twice: the
 * driver compiles and links them for the triangle, and the validator gets them both intact and
 * spoiled.
 */
#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using TestSupport::GLHarness;
using TestSupport::pixelRGBA;
using Pixel = std::array<std::uint8_t, 4>;

// With w = 1 the attribute values are used directly as normalised device coordinates, so the
// triangle's corners convert straight to window pixels.
const char* const kVertexShader = R"(#version 150 core
#extension GL_EXT_gpu_shader4 : enable
in vec2 position;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// The validator test searches this text for its last "colour;" followed by a line break and the
// closing brace, so a change to those lines affects that test too.
const char* const kFragmentShader = R"(#version 150 core
#extension GL_EXT_gpu_shader4 : enable
uniform vec4 colour;
out vec4 f0;
void main() {
    f0 = colour;
}
)";

TEST(GLHarness, ContextHasTheRequestedSettings)
{
    GLHarness::context();
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // A driver may return a later version than the one asked for: 3.2 gives 32 and 4.6 gives 46,
    // and both pass.
    EXPECT_GE(major * 10 + minor, 32);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);

    // The default framebuffer has a 24-bit depth buffer and no stencil buffer at all.
    GLint depth = 0, stencilType = -1;
    // GL_DEPTH and GL_STENCIL name attachments of the default framebuffer, so that one has to be
    // bound for the queries.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                          &depth);
    // The object type can be asked even when there is no stencil buffer, and is then GL_NONE. The
    // start value -1 keeps a query that wrote nothing from passing as GL_NONE, which is 0.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &stencilType);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencilType, GL_NONE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLHarness, ClearedFramebufferReadsBack)
{
    GLHarness::context();
    glViewport(0, 0, GLHarness::width, GLHarness::height);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    const Pixel expected{51, 102, 153, 255};
    EXPECT_EQ(pixelRGBA(0, 0), expected);
    EXPECT_EQ(pixelRGBA(GLHarness::width - 1, GLHarness::height - 1), expected);
    EXPECT_EQ(pixelRGBA(GLHarness::width / 2, GLHarness::height / 3), expected);

    auto block = TestSupport::readPixelsRGBA(10, 20, 3, 2);
    ASSERT_EQ(block.size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < block.size(); i += 4)
        EXPECT_EQ((Pixel{block[i], block[i + 1], block[i + 2], block[i + 3]}), expected) << "pixel " << i / 4;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLHarness, ShaderPairDrawsATriangle)
{
    GLHarness::context();
    GLuint vs = TestSupport::compileShader(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = TestSupport::compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // An attribute binding takes effect at link time, so it precedes glLinkProgram. It fixes
    // "position" at index 0, which the vertex array setup relies on.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);

    // Covers the lower middle of the window; the upper corners stay clear.
    const float triangle[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    // glVertexAttribPointer stores the buffer bound at that moment, so the bind comes first; its
    // null pointer then means offset 0.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    glViewport(0, 0, GLHarness::width, GLHarness::height);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // glUniform4f writes to the program in use, so the program is selected before the colour is
    // set.
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "colour"), 1.0f, 0.5f, 0.0f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();

    // The drawn colour 1, 0.5, 0 becomes 255, 128, 0, with 0.5 * 255 = 127.5 expected to round up.
    const Pixel inside{255, 128, 0, 255}, outside{0, 0, 255, 255};
    const int w = GLHarness::width, h = GLHarness::height;
    // In pixels the corners are (320, 180), (960, 180) and (640, 540): x = -0.5 gives (-0.5 + 1) /
    // 2 * 1280 = 320.
    EXPECT_EQ(pixelRGBA(w / 2, h / 2), inside);
    EXPECT_EQ(pixelRGBA(w / 2, h / 4 + 4), inside);
    // A close check: at the height of this pixel's centre, 184.5, the left edge is at x = 324, and
    // the centre at 324.5 is half a pixel inside.
    EXPECT_EQ(pixelRGBA(w / 4 + 4, h / 4 + 4), inside); // near the lower left corner of the triangle
    EXPECT_EQ(pixelRGBA(w / 4 + 4, 3 * h / 4 - 4), outside);
    EXPECT_EQ(pixelRGBA(w / 2, 3 * h / 4 + 4), outside); // just above the apex
    EXPECT_EQ(pixelRGBA(5, 5), outside);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A program in use would only be marked for deletion, so it is released first.
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

TEST(GLSLValidator, AcceptsGoodShadersAndReportsErrors)
{
    using TestSupport::ShaderStage;
    using TestSupport::validateGLSL;

    for (auto [stage, text] :
         {std::pair{ShaderStage::Vertex, kVertexShader}, std::pair{ShaderStage::Fragment, kFragmentShader}}) {
        auto check = validateGLSL(stage, text);
        EXPECT_TRUE(check.ok) << check.log;
    }

    const std::string geometry = R"(#version 150 core
#extension GL_EXT_gpu_shader4 : enable
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
void main() {
    for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }
    EndPrimitive();
}
)";
    auto geometryCheck = validateGLSL(ShaderStage::Geometry, geometry);
    EXPECT_TRUE(geometryCheck.ok) << geometryCheck.log;

    // A vertex-only built-in in a fragment shader, and a missing semicolon.
    auto wrongStage = validateGLSL(ShaderStage::Fragment, kVertexShader);
    EXPECT_FALSE(wrongStage.ok);
    EXPECT_NE(wrongStage.log.find("ERROR"), std::string::npos) << wrongStage.log;

    std::string broken = kFragmentShader;
    // The searched text is 9 characters long and matches only at the end of main, because the
    // uniform declaration is followed by another line. Were it not found, replace would throw
    // std::out_of_range.
    broken.replace(broken.find("colour;\n}"), 9, "colour\n}");
    auto brokenCheck = validateGLSL(ShaderStage::Fragment, broken);
    EXPECT_FALSE(brokenCheck.ok);
    EXPECT_NE(brokenCheck.log.find("syntax error"), std::string::npos) << brokenCheck.log;
}

} // namespace
