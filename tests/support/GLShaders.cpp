#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

namespace TestSupport {

void expectValidGLSL(ShaderStage stage, const std::string& text)
{
    const GLSLCheck check = validateGLSL(stage, text);
    EXPECT_TRUE(check.ok) << check.log << "\n" << text;
}

GLuint compileShader(GLenum type, const std::string& text)
{
    GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    EXPECT_EQ(ok, GL_TRUE) << log << "\n" << text;
    return shader;
}

} // namespace TestSupport
