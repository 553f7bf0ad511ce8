/*
 * Writes the shader text to a file in a new temporary directory, runs the validator on it through
 * runProgram and joins both output streams into the log. A rejected shader is an ordinary result
 * with ok false, while failing to write the file or start the validator throws.
 */
#include "support/GLSLValidator.hpp"

#include "support/RunProgram.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace TestSupport {

GLSLCheck validateGLSL(ShaderStage stage, const std::string& text)
{
    // The validator picks the stage from the file extension.
    const char* extension = stage == ShaderStage::Vertex     ? "vert"
                            : stage == ShaderStage::Geometry ? "geom"
                                                             : "frag";
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/zintra-glsl-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("validateGLSL: cannot make a temporary directory");
    std::filesystem::path file = std::filesystem::path(dir) / (std::string("shader.") + extension);
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
        // Flushing brings a failed write to light before the validator reads the file.
        if (!out.flush()) {
            std::filesystem::remove_all(dir);
            throw std::runtime_error("validateGLSL: cannot write " + file.string());
        }
    }
    ProgramResult result = runProgram(ZINTRA_GLSLANG_VALIDATOR, {file.string()});
    std::filesystem::remove_all(dir);
    // runProgram's child exits with 127 when the program cannot be started.
    if (result.status == 127) throw std::runtime_error("validateGLSL: cannot run " ZINTRA_GLSLANG_VALIDATOR);
    return {result.status == 0, result.out + result.err};
}

} // namespace TestSupport
