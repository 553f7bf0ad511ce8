/*
 * Validates and compiles shader texts and reads programs and their shaders back from the current
 * GL context. Failures are reported as gtest expectations, so the calling test fails but keeps
 * running.
 */
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace TestSupport {

void expectValidGLSL(ShaderStage stage, const std::string& text)
{
    const GLSLCheck check = validateGLSL(stage, text);
    EXPECT_TRUE(check.ok) << check.log << "\n" << text;
}

// Returns the shader even when compilation failed; the caller deletes it.
GLuint compileShader(GLenum type, const std::string& text)
{
    GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // Zero-filled so that it is a valid text even if GL writes nothing; a longer log is cut to
    // fit.
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    EXPECT_EQ(ok, GL_TRUE) << log << "\n" << text;
    return shader;
}

std::set<GLuint> livePrograms()
{
    std::set<GLuint> programs;
    for (GLuint name = 1; name < 4096; ++name) {
        if (glIsProgram(name)) {
            programs.insert(name);
        }
    }
    return programs;
}

std::vector<ShaderText> attachedShaders(GLuint program)
{
    std::vector<ShaderText> shaders;
    GLuint names[8];
    GLsizei count = 0;
    // Fetches at most 8 shaders, the size of `names`.
    glGetAttachedShaders(program, 8, &count, names);
    for (GLsizei i = 0; i < count; ++i) {
        GLint type = 0, length = 0;
        glGetShaderiv(names[i], GL_SHADER_TYPE, &type);
        glGetShaderiv(names[i], GL_SHADER_SOURCE_LENGTH, &length);
        std::string text(static_cast<std::size_t>(length), '\0');
        glGetShaderSource(names[i], length, nullptr, text.data());
        // GL's length counts the terminating null, so a 5-character source reports 6 and is cut
        // back to 5. Without a null, find gives npos and min keeps the full size.
        text.resize(std::min(text.size(), text.find('\0')));
        shaders.push_back({static_cast<GLenum>(type), std::move(text)});
    }
    return shaders;
}

} // namespace TestSupport
