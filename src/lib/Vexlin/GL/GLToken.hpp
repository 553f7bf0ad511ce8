#pragma once
// GL tokens written in the back-end's tables as their name and the number the OpenGL standard gives
// it, `VEXLIN_GL_TOKEN(GL_FLOAT, 0x1406)`: the build checks every pair against the GL headers, so a
// table states its numbers for the reader and cannot drift from what GL is handed. The value is the
// standard's number as a 32-bit unsigned integer (a `GLenum`). Only translation units that include
// a GL header can use the macro; this header includes none.

#include <cstdint>

namespace Vexlin::GL {

template <long long Header, std::uint32_t Standard> constexpr std::uint32_t glToken()
{
    static_assert(Header == Standard, "the GL headers give this token another value");
    return Standard;
}

} // namespace Vexlin::GL

#define VEXLIN_GL_TOKEN(name, value) ::Vexlin::GL::glToken<(name), (value)>()
