#pragma once
// Textual forms of the primitive field types of the IR: booleans, integers, single-precision
// floats, texts and byte strings. Every printer appends to `out` and takes the precedence level
// of the surrounding text where the form depends on it (0 = top level or already delimited,
// 11 = argument position).
//
// - Integers print in decimal; a negative one is wrapped in parentheses at level 7 and above.
// - Floats print the shortest digit string lying strictly inside the value's rounding interval
//   (the open interval halfway to both neighbours; at a power of two the lower half is half as
//   wide; the largest finite value takes the next larger value as if the format continued).
//   Ties between equally short candidates go to the one closest to the value, the larger one
//   when both are equally close. With e the least exponent such that the interval's upper end
//   is at most 10^e: fixed notation for 0 <= e <= 7 ("0.1", "1234567.0"), otherwise
//   "d.ddd" "e" (e - 1) ("5.0e-2", "1.0e7"). NaN prints "NaN" and is never wrapped; infinity
//   prints "Infinity"; negatives, negative zero and negative infinity print "-" and the form of
//   the magnitude, wrapped at level 7 and above.
// - Texts are held as UTF-8 and print between double quotes with escapes: `\"`, `\\`, printable
//   ASCII as itself, `\DEL`, code points above 127 as a decimal escape followed by `\&` when a
//   digit comes next, `\a` .. `\r` for 7 .. 13, `\SO` followed by `\&` when an H comes next,
//   and the ASCII control names for the other codes below 32. A byte that is not part of a
//   well-formed UTF-8 sequence counts as the character of that byte value.
// - Byte strings print like a text whose characters are the bytes 0 .. 255.

#include <cstdint>
#include <string>
#include <string_view>

namespace Vexlin::Core {

void showBool(std::string& out, bool value);
void showSigned(std::string& out, int level, std::int64_t value);
void showUnsigned(std::string& out, std::uint64_t value);
void showFloat(std::string& out, int level, float value);
void showText(std::string& out, std::string_view utf8);
void showBytes(std::string& out, std::string_view bytes);

} // namespace Vexlin::Core
