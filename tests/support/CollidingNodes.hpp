#pragma once
// Store nodes made to share one hash, for the tests and the benchmark of the node store: uniforms
// whose names are `blocks` blocks of 16 bytes, block b in one of two forms chosen by bit b of `k`.
// The two forms differ in the top bit of two words and in bit 34 of the word between them: the top
// bit passes a word's multiply unchanged and its shift into bit 34, and the next word takes both out
// again, so the key hash cannot tell the forms apart. Such text is easy to write.

#include "Vexlin/Core/DeBruijn.hpp"

#include <cstdint>
#include <string>

namespace TestSupport {

inline Vexlin::Core::Exp collidingUniform(std::int64_t k, int blocks)
{
    std::string name(16 * static_cast<std::size_t>(blocks), 'n');
    for (int b = 0; b < blocks; ++b) {
        if ((k >> b & 1) != 0) {
            name[16 * b + 7] = static_cast<char>(name[16 * b + 7] ^ 0x80);
            name[16 * b + 12] = static_cast<char>(name[16 * b + 12] ^ 0x04);
            name[16 * b + 15] = static_cast<char>(name[16 * b + 15] ^ 0x80);
        }
    }
    return Vexlin::Core::Uni{Vexlin::Core::ByteString(name)};
}

} // namespace TestSupport
