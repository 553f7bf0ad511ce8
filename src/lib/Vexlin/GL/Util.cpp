// The GL-facing half of the back-end helpers: state names read from GL, shader compilation with
// its info log, one-value queries and the introspection of linked programs.

#include "Vexlin/GL/Util.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

namespace Vexlin::GL::Util {

ByteString checkGL()
{
    return glErrorName(glGetError());
}

ByteString checkFBO()
{
    return framebufferStatusName(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER));
}

std::int32_t glGetIntegerv1(std::uint32_t parameter)
{
    GLint value = 0;
    glGetIntegerv(parameter, &value);
    return value;
}

std::int32_t glGetShaderiv1(std::uint32_t parameter, std::uint32_t shader)
{
    GLint value = 0;
    glGetShaderiv(shader, parameter, &value);
    return value;
}

std::int32_t glGetProgramiv1(std::uint32_t parameter, std::uint32_t program)
{
    GLint value = 0;
    glGetProgramiv(program, parameter, &value);
    return value;
}

namespace {

// Writes an info log of `length` bytes (as GL reports it, terminating zero included) and one
// line end to standard output; nothing when the length is not positive. `read` is
// glGetShaderInfoLog or glGetProgramInfoLog of the object.
template <class ReadLog> void writeInfoLog(GLint length, const ReadLog& read)
{
    if (length <= 0) {
        return;
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    read(length, &written, log.data());
    // Never more than the buffer holds, whatever GL says it wrote.
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    std::cout << log << '\n';
}

} // namespace

void compileShader(std::uint32_t shader, const std::vector<ByteString>& pieces)
{
    // Each piece as its own zero-terminated copy (std::string keeps a zero after its bytes).
    std::vector<std::string> copies;
    copies.reserve(pieces.size());
    std::vector<const GLchar*> pointers;
    pointers.reserve(pieces.size());
    for (const ByteString& piece : pieces) {
        copies.push_back(piece.bytes);
        pointers.push_back(copies.back().c_str());
    }
    // GL refuses a null array even for a count of 0, so an empty list still hands it one.
    const GLchar* const none = nullptr;
    glShaderSource(shader, static_cast<GLsizei>(pointers.size()), pointers.empty() ? &none : pointers.data(),
                   nullptr);
    glCompileShader(shader);
    writeInfoLog(glGetShaderiv1(GL_INFO_LOG_LENGTH, shader),
                 [shader](GLint length, GLsizei* written, char* log) {
                     glGetShaderInfoLog(shader, length, written, log);
                 });
    if (glGetShaderiv1(GL_COMPILE_STATUS, shader) != GL_TRUE) {
        userError("compileShader failed!");
    }
}

void printProgramLog(std::uint32_t program)
{
    writeInfoLog(glGetProgramiv1(GL_INFO_LOG_LENGTH, program),
                 [program](GLint length, GLsizei* written, char* log) {
                     glGetProgramInfoLog(program, length, written, log);
                 });
}

std::vector<ActiveInput> queryActiveInputs(std::uint32_t program, const ActiveVariableQuery& activeVariable,
                                           const LocationQuery& location, std::uint32_t countToken,
                                           std::uint32_t maxLengthToken)
{
    const GLint maxLength = glGetProgramiv1(maxLengthToken, program);
    // One byte more than GL asks for, always zero, so the name stays terminated whatever GL
    // writes into the buffer it is told about.
    std::vector<char> name(static_cast<std::size_t>(std::max<GLint>(maxLength, 0)) + 1, '\0');
    GLint size = 0;
    GLenum type = 0;
    const GLint count = glGetProgramiv1(countToken, program);

    std::vector<ActiveInput> inputs;
    for (GLint i = 0; i < count; ++i) {
        activeVariable(program, static_cast<GLuint>(i), maxLength, nullptr, &size, &type, name.data());
        ByteString key(std::string(name.data(), ::strnlen(name.data(), name.size())));
        const GLint at = location(program, name.data());
        inputs.push_back({std::move(key), at, type, size});
    }
    return inputs;
}

template <class Location> ActiveInputMaps<Location> activeInputMaps(const std::vector<ActiveInput>& inputs)
{
    ActiveInputMaps<Location> maps;
    for (auto input = inputs.rbegin(); input != inputs.rend(); ++input) {
        maps.locations.insert_or_assign(input->name, static_cast<Location>(input->location));
        maps.types.insert_or_assign(input->name, LazyInputType(input->glType, input->arraySize));
    }
    return maps;
}

template ActiveInputMaps<std::uint32_t> activeInputMaps(const std::vector<ActiveInput>&);
template ActiveInputMaps<std::int32_t> activeInputMaps(const std::vector<ActiveInput>&);

ActiveInputMaps<std::uint32_t> queryStreams(std::uint32_t program)
{
    return activeInputMaps<std::uint32_t>(queryActiveInputs(
        program,
        [](GLuint p, GLuint i, GLsizei n, GLsizei* length, GLint* size, GLenum* type, GLchar* name) {
            glGetActiveAttrib(p, i, n, length, size, type, name);
        },
        [](GLuint p, const GLchar* name) { return glGetAttribLocation(p, name); }, GL_ACTIVE_ATTRIBUTES,
        GL_ACTIVE_ATTRIBUTE_MAX_LENGTH));
}

ActiveInputMaps<std::int32_t> queryUniforms(std::uint32_t program)
{
    return activeInputMaps<std::int32_t>(queryActiveInputs(
        program,
        [](GLuint p, GLuint i, GLsizei n, GLsizei* length, GLint* size, GLenum* type, GLchar* name) {
            glGetActiveUniform(p, i, n, length, size, type, name);
        },
        [](GLuint p, const GLchar* name) { return glGetUniformLocation(p, name); }, GL_ACTIVE_UNIFORMS,
        GL_ACTIVE_UNIFORM_MAX_LENGTH));
}

} // namespace Vexlin::GL::Util
