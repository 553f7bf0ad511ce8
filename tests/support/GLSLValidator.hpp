#pragma once
// Checks shader text with the reference GLSL front end (glslangValidator), independently of the GL
// driver at hand.

#include <string>

namespace TestSupport {

enum class ShaderStage { Vertex, Geometry, Fragment };

struct GLSLCheck {
    bool ok = false;
    std::string log; // the validator's messages
};

GLSLCheck validateGLSL(ShaderStage stage, const std::string& text);

} // namespace TestSupport
