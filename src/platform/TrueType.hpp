#pragma once
// The TrueType font reader: decodes a font file into a font value and answers, per character, the
// horizontal metrics and the glyph pieces in font units, as the font atlas bakes them.
//
// FreeType does the reading (it is hardened against hostile font files; there is no parser of our
// own beyond indexing the horizontal metrics table it loads):
//
//     std::variant<std::string, TrueTypeFont> decoded = decodeFont(bytes);
//     if (auto* font = std::get_if<TrueTypeFont>(&decoded)) {
//         CharacterGlyphs g = font->characterGlyphs(U'Á');  // advance, bearing, two pieces
//         float em = static_cast<float>(font->unitsPerEm());
//     }
//
// Decoding. The bytes are copied and opened with FreeType. A file FreeType cannot open gives its
// reason as the error text ("cannot read the font: broken table"); FreeType refuses, among others,
// files without a font header ("head") or horizontal metrics ("hhea", "hmtx") and headers whose
// units per em lie outside 16 .. 16384. A file of another format FreeType knows (Type 1, bitmap
// fonts) has no font header and is refused as not a TrueType font. Units per em of 0 are refused in
// any case: every length in ems is divided by them.
//
// Pieces. A simple glyph is one piece. A composite glyph is walked level by level (FreeType's
// no-recursion load and its sub-glyph query): each component adds its scaling to the list it
// inherits, so a leaf piece carries one `CompositeScaling` per composite level above it, the
// outermost level first, and the pieces come out in component order, depth first. An empty glyph
// (no contours, such as the space) gives no piece, at the top or as a component. The walk keeps an
// explicit stack; a component that refers to a glyph on its own path, nesting deeper than
// `maxCompositeDepth` levels, or more than `maxCompositeVisits` glyphs in one character stop the
// query with a user error, as does a glyph FreeType cannot load.
//
// Component offsets. A component placed by offsets keeps them as stored (e, f). A component placed
// by matching a point of its own to a point of the glyph built so far gets the offset that FreeType
// places it with: the parent's point minus the component's point after the component's 2 × 2
// scaling, both taken from FreeType's unscaled full loads of the two glyphs.
//
// Contours. FreeType's unscaled outline of the glyph loaded on its own (integer font units,
// quadratic on- and off-curve points) is converted to the alternating form: on-curve and off-curve points
// alternate, the contour starts on an on-curve point (the first one of the stored contour, or the midpoint
// between the last and the first point when every point is off-curve) and ends on its starting point again.
// Between two off-curve points their implied on-curve midpoint is made explicit; between two on-curve points
// the chord midpoint is put in as the control point of a straight segment. Midpoints are rounded
// down to whole font units ((a + b) >> 1). A contour of n stored points gives an odd number of at
// least n + 1 points. Coordinates outside the signed 16-bit range stop the query with a user error.
// The points are the stored ones as long as a glyph's bounds start at its left side bearing, as font
// tools write them; FreeType moves a glyph whose stored left edge lies elsewhere so that the edge
// lies at the bearing, and the pieces keep FreeType's placement.
//
// Tables. A font without a character map ("cmap"), glyph table ("glyf") or horizontal metrics
// ("hhea" and "hmtx") answers every character with advance 0, bearing 0 and no pieces. A character
// that the character map lacks is answered for glyph 0 (FreeType's Unicode character map is used
// when the font has one). Advance and left side bearing are the glyph's entry of the horizontal
// metrics table: glyphs past the table's long entries share the last advance and read their
// bearing from the short entries; entries past the end of the table read as 0.
//
// A `TrueTypeFont` is an immutable value that shares its FreeType face between copies. A query
// uses the face's glyph slot, so one font is queried from one thread at a time (the program's
// single thread does all font work).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace Platform {

// One point of a contour in font units.
struct GlyphPoint {
    std::int16_t x;
    std::int16_t y;
    friend bool operator==(const GlyphPoint&, const GlyphPoint&) = default;
};

// On-curve and off-curve points alternating, from an on-curve point back to it.
using Contour = std::vector<GlyphPoint>;

// The placement of a component inside its composite glyph, as the composite glyph description
// stores it: a, b, c, d in F2Dot14 (value / 16384), e, f offsets in font units. A point (x, y)
// of the component lands at (a·x + c·y + e, b·x + d·y + f).
struct CompositeScaling {
    std::int16_t a;
    std::int16_t b;
    std::int16_t c;
    std::int16_t d;
    std::int16_t e;
    std::int16_t f;
    friend bool operator==(const CompositeScaling&, const CompositeScaling&) = default;
};

// One simple glyph of a character with the scalings of the composite levels that lead to it,
// outermost first (empty for a character that is a simple glyph itself).
struct GlyphPiece {
    std::uint16_t glyphIndex;
    std::vector<CompositeScaling> scalings;
    std::vector<Contour> contours;
};

// What the atlas needs of one character: horizontal metrics in font units and the glyph pieces.
struct CharacterGlyphs {
    float advance;
    float leftSideBearing;
    std::vector<GlyphPiece> pieces;
};

class TrueTypeFont {
public:
    // Composite glyphs nested deeper than this many levels are refused.
    static constexpr std::size_t maxCompositeDepth = 16;
    // At most this many glyphs (composites and leaves) are loaded for one character.
    static constexpr std::size_t maxCompositeVisits = 4096;

    // The font header's units per em, at least 1.
    std::uint16_t unitsPerEm() const;

    // Advance, left side bearing and pieces of the character (see the header comment). Glyph data
    // that FreeType cannot load, or that the walk refuses, stops with a user error naming the glyph.
    CharacterGlyphs characterGlyphs(char32_t character) const;

    struct Face;

private:
    explicit TrueTypeFont(std::shared_ptr<Face> face) : face_(std::move(face)) {}
    friend std::variant<std::string, TrueTypeFont> decodeFont(std::span<const std::uint8_t> bytes);

    std::shared_ptr<Face> face_;
};

// The font in the bytes of a font file, or the reason it cannot be read.
std::variant<std::string, TrueTypeFont> decodeFont(std::span<const std::uint8_t> bytes);

} // namespace Platform
