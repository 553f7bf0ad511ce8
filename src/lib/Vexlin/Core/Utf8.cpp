/*
 * Converts between UTF-8 bytes and code points, one character per call and with no state kept
 * between calls. The two directions invert each other only for well-formed text: a stray byte E9
 * decodes to U+00E9, which is written back as C3 A9.
 */
#include "Vexlin/Core/Utf8.hpp"

namespace Vexlin::Core {

char32_t decodeUtf8(std::string_view text, std::size_t pos, std::size_t& length)
{
    // Plain char may be signed, so without the cast bytes from 0x80 up could turn negative and
    // fail the range tests.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    length = 1;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t n = 0;
    char32_t code = 0;
    // Smallest code point that needs n bytes; C0 80 yields 0, below 0x80, and is rejected as
    // overlong.
    char32_t least = 0;
    if (lead >= 0xc0 && lead < 0xe0) {
        n = 2;
        code = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead < 0xf0) {
        n = 3;
        code = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead < 0xf8) {
        n = 4;
        code = lead & 0x07;
        least = 0x10000;
    }
    // n is still 0 for a lead of 80..BF or F8..FF.
    if (n > 0 && pos + n <= text.size()) {
        bool ok = true;
        for (std::size_t i = 1; i < n && ok; ++i) {
            const unsigned char b = byte(pos + i);
            ok = (b & 0xc0) == 0x80;
            code = (code << 6) | (b & 0x3f);
        }
        if (ok && code >= least && code <= 0x10ffff) {
            length = n;
            return code;
        }
    }
    return lead;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace Vexlin::Core
