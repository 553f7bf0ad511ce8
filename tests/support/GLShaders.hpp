#pragma once
// Shader checks of GL tests: a rejected text fails the calling test with the log and the text.

#include "support/GLSLValidator.hpp"

#include <epoxy/gl.h>

#include <string>

namespace TestSupport {

// Expects the reference front end to accept a whole shader text.
void expectValidGLSL(ShaderStage stage, const std::string& text);

// Compiles a shader on the current GL context and expects the driver to accept it.
GLuint compileShader(GLenum type, const std::string& text);

} // namespace TestSupport
