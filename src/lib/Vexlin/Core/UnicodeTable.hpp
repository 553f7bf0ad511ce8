#pragma once
// Character classes of the IR text reader, from a table generated offline by
// tools/unicode/gen_unicode_table.py (see that script for the classes and the Unicode version).

namespace Vexlin::Core::Unicode {

// The Unicode version the table was generated from, e.g. "14.0.0".
extern const char* const tableVersion;

// A letter (general categories Lu, Ll, Lt, Lm, Lo) or "_": may start an identifier.
bool isIdentifierStart(char32_t c);
// A letter, combining mark (Mn, Mc, Me), number (Nd, Nl, No), "_" or apostrophe.
bool isIdentifierPart(char32_t c);
// White space skipped before a token: U+0009 .. U+000D, the space separators and U+180E.
bool isSpace(char32_t c);

} // namespace Vexlin::Core::Unicode
