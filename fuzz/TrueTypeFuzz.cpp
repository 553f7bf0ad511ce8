// Fuzzes the TrueType reader with font files: any bytes decode into a font or an error text, and a
// decoded font answers every character query, with contours in the alternating form (an odd number
// of points, back at the start), or stops it with the project's user error. Anything else (a crash,
// a sanitizer report, another exception, a malformed contour) is a finding.
//
// The characters queried are those of the seed fonts in fuzz/corpus/true_type_fuzz/: letters,
// accented letters made of nested composites, contours without on-curve points, a blank, and a
// private-use character that no seed has (glyph 0).

#include "Vexlin/Core/Fatal.hpp"
#include "platform/TrueType.hpp"

#include <cstddef>
#include <cstdint>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr char32_t characters[] = {U' ',      U'A',      U'O',      U'g',      U'x',     U'&',
                                              U'\u00C1', U'\u01C4', U'\u0185', U'\u03F1', U'\uE000'};
    auto decoded = Platform::decodeFont({data, size});
    auto* font = std::get_if<Platform::TrueTypeFont>(&decoded);
    if (font == nullptr) return 0;
    for (char32_t ch : characters) {
        try {
            for (const Platform::GlyphPiece& piece : font->characterGlyphs(ch).pieces)
                for (const Platform::Contour& contour : piece.contours)
                    if (contour.size() % 2 == 0 || contour.front() != contour.back()) __builtin_trap();
        } catch (const Vexlin::Fatal& failure) {
            if (failure.kind() != Vexlin::FailureKind::UserError) __builtin_trap();
        }
    }
    return 0;
}
