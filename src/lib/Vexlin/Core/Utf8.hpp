#pragma once
// UTF-8 encoding and decoding shared by the IR printers and readers.

#include <cstddef>
#include <string>
#include <string_view>

namespace Vexlin::Core {

// One character of UTF-8 text at `pos` (which must lie inside `text`) and, in `length`, the
// number of bytes it takes. A byte that starts no well-formed sequence (overlong, truncated,
// or above U+10FFFF) stands for the character of that byte value and takes one byte.
char32_t decodeUtf8(std::string_view text, std::size_t pos, std::size_t& length);

// Appends the UTF-8 encoding of `c`.
void appendUtf8(std::string& out, char32_t c);

} // namespace Vexlin::Core
