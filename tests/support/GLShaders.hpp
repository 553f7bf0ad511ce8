#pragma once
// Shader checks of GL tests: a rejected text fails the calling test with the log and the text.

#include "support/GLSLValidator.hpp"

#include <epoxy/gl.h>

#include <set>
#include <string>
#include <vector>

namespace TestSupport {

// Expects the reference front end to accept a whole shader text.
void expectValidGLSL(ShaderStage stage, const std::string& text);

// Compiles a shader on the current GL context and expects the driver to accept it.
GLuint compileShader(GLenum type, const std::string& text);

// The names of the programs that exist on the current context (among the first 4096 names), so a
// test can tell which programs a call made.
std::set<GLuint> livePrograms();

// The shaders attached to a program, each as its type and the text the driver holds.
struct ShaderText {
    GLenum type;
    std::string text;
};
std::vector<ShaderText> attachedShaders(GLuint program);

} // namespace TestSupport
