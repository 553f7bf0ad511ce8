// The TrueType reader against FreeType's own outlines (DejaVu Sans Bold, the show's first font), and
// on small fonts built here to show one case each: composite scalings, point-matched components,
// contour conversion, missing tables, broken composites, and damaged files.

#include "platform/TrueType.hpp"

#include "support/FatalFailure.hpp"
#include "support/ScratchFiles.hpp"
#include "support/TrueTypeBuilder.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& relative)
{
    return TestSupport::readFile<std::uint8_t>(TestSupport::sourceFile(relative));
}

const Bytes& dejaVu()
{
    static const Bytes bytes = readFile("fonts/Orbitron-Bold.ttf");
    return bytes;
}

TrueTypeFont decoded(const Bytes& bytes)
{
    auto result = decodeFont(bytes);
    if (auto* error = std::get_if<std::string>(&result))
        throw std::runtime_error("the font does not decode: " + *error);
    return std::get<TrueTypeFont>(result);
}

std::string decodeError(const Bytes& bytes)
{
    auto result = decodeFont(bytes);
    auto* error = std::get_if<std::string>(&result);
    return error != nullptr ? *error : "decoded";
}

// ---------------------------------------------------------------------------------------------
// FreeType's own view of a font, for reference.

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const Bytes& bytes)
    {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    }
    ~FreeTypeFace()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

// A point as the contour lists it, marked on- or off-curve and whether the font stores it.
struct Marked {
    GlyphPoint point;
    bool on;
    bool stored;
};

GlyphPoint half(GlyphPoint p, GlyphPoint q)
{
    auto floorHalf = [](int a, int b) {
        return static_cast<std::int16_t>(a + b >= 0 ? (a + b) / 2 : -((-(a + b) + 1) / 2));
    };
    return {floorHalf(p.x, q.x), floorHalf(p.y, q.y)};
}

// The alternating form of one stored contour, made another way than the reader makes it: put the
// implied point between every two cyclic neighbours of one kind, then turn the ring to start at the
// first stored on-curve point (or the implied point closing the ring when there is none) and
// close it.
Contour referenceContour(const std::vector<Marked>& stored)
{
    std::vector<Marked> ring;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Marked& p = stored[i];
        const Marked& q = stored[(i + 1) % stored.size()];
        ring.push_back(p);
        if (p.on == q.on) ring.push_back({half(p.point, q.point), !p.on, false});
    }
    auto start = std::find_if(ring.begin(), ring.end(), [](const Marked& m) { return m.on && m.stored; });
    if (start == ring.end())
        start = ring.end() - 1; // the implied on-curve point between the last and the first point
    std::rotate(ring.begin(), start, ring.end());
    Contour out;
    for (const Marked& m : ring)
        out.push_back(m.point);
    out.push_back(ring.front().point);
    return out;
}

// FreeType's unscaled outline of a glyph (components placed), in the alternating form.
std::vector<Contour> referenceOutline(FT_Face face, FT_UInt glyph)
{
    EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
    const FT_Outline& outline = face->glyph->outline;
    std::vector<Contour> out;
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        std::vector<Marked> stored;
        for (int i = first; i <= outline.contours[c]; ++i)
            stored.push_back({{static_cast<std::int16_t>(outline.points[i].x),
                               static_cast<std::int16_t>(outline.points[i].y)},
                              FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON,
                              true});
        out.push_back(referenceContour(stored));
        first = outline.contours[c] + 1;
    }
    return out;
}

// A point of a piece placed in its character: the innermost scaling first. Only scalings without
// a 2 × 2 part occur in the fonts checked this way.
GlyphPoint place(GlyphPoint p, const std::vector<CompositeScaling>& scalings)
{
    for (auto s = scalings.rbegin(); s != scalings.rend(); ++s) {
        EXPECT_TRUE(s->a == 16384 && s->b == 0 && s->c == 0 && s->d == 16384);
        p = {static_cast<std::int16_t>(p.x + s->e), static_cast<std::int16_t>(p.y + s->f)};
    }
    return p;
}

// The contours of all pieces of a character, placed, in piece order.
std::vector<Contour> placedContours(const CharacterGlyphs& g)
{
    std::vector<Contour> out;
    for (const GlyphPiece& piece : g.pieces)
        for (const Contour& contour : piece.contours) {
            Contour placed;
            for (GlyphPoint p : contour)
                placed.push_back(place(p, piece.scalings));
            out.push_back(placed);
        }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Small fonts built in memory (support/TrueTypeBuilder.hpp).

using TestFonts::box;
using TestFonts::buildFont;
using TestFonts::Component;
using TestFonts::composite;
using TestFonts::FontSpec;
using TestFonts::Glyph;
using TestFonts::Point;
using TestFonts::sfnt;
using TestFonts::simple;

// The tables of an sfnt file by tag.
std::map<std::string, Bytes> tablesOf(const Bytes& font)
{
    std::map<std::string, Bytes> tables;
    unsigned n = font[4] << 8 | font[5];
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{font[at]} << 24 | std::uint32_t{font[at + 1]} << 16 | font[at + 2] << 8 |
               font[at + 3];
    };
    for (unsigned i = 0; i < n; ++i) {
        std::size_t record = 12 + 16 * i;
        std::string tag(font.begin() + record, font.begin() + record + 4);
        std::uint32_t offset = u32(record + 8), length = u32(record + 12);
        tables[tag] = Bytes(font.begin() + offset, font.begin() + offset + length);
    }
    return tables;
}

Bytes withoutTable(const Bytes& font, const std::string& tag)
{
    auto tables = tablesOf(font);
    tables.erase(tag);
    return sfnt(tables);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DejaVu Sans Bold

TEST(TrueTypeReader, ReadsTheShowsFontHeaderAndMetrics)
{
    TrueTypeFont font = decoded(dejaVu());
    EXPECT_EQ(font.unitsPerEm(), 2048);

    FreeTypeFace ft(dejaVu());
    for (char32_t ch : {U'A', U'g', U'O', U'%', U' ', U'\u00C1'}) {
        SCOPED_TRACE(static_cast<unsigned>(ch));
        CharacterGlyphs g = font.characterGlyphs(ch);
        FT_UInt glyph = FT_Get_Char_Index(ft.face, ch);
        ASSERT_EQ(FT_Load_Glyph(ft.face, glyph, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(g.advance, static_cast<float>(ft.face->glyph->metrics.horiAdvance));
        // The bearing of these glyphs is where their outline starts.
        if (ch != U' ') {
            EXPECT_EQ(g.leftSideBearing, static_cast<float>(ft.face->glyph->metrics.horiBearingX));
        }
    }
}

TEST(TrueTypeReader, SimpleGlyphsGiveOnePieceWithFreeTypesContours)
{
    TrueTypeFont font = decoded(dejaVu());
    FreeTypeFace ft(dejaVu());
    // Plain letters, a contour that starts off-curve (U+0185), one without on-curve points (U+03F1).
    for (char32_t ch : {U'O', U'g', U'&', U'@', U'S', U'\u0185', U'\u03F1'}) {
        SCOPED_TRACE(static_cast<unsigned>(ch));
        CharacterGlyphs g = font.characterGlyphs(ch);
        FT_UInt glyph = FT_Get_Char_Index(ft.face, ch);
        ASSERT_EQ(g.pieces.size(), 1u);
        EXPECT_EQ(g.pieces[0].glyphIndex, glyph);
        EXPECT_TRUE(g.pieces[0].scalings.empty());
        EXPECT_EQ(g.pieces[0].contours, referenceOutline(ft.face, glyph));
    }
}

TEST(TrueTypeReader, AnAccentedLetterIsTwoPiecesPlacedAsFreeTypePlacesThem)
{
    TrueTypeFont font = decoded(dejaVu());
    FreeTypeFace ft(dejaVu());
    CharacterGlyphs g = font.characterGlyphs(U'\u00C1'); // A with acute
    ASSERT_EQ(g.pieces.size(), 2u);
    EXPECT_EQ(g.pieces[0].glyphIndex, FT_Get_Char_Index(ft.face, U'A'));
    EXPECT_EQ(g.pieces[0].scalings, (std::vector<CompositeScaling>{{16384, 0, 0, 16384, 0, 0}}));
    EXPECT_EQ(g.pieces[0].contours, referenceOutline(ft.face, FT_Get_Char_Index(ft.face, U'A')));
    EXPECT_EQ(g.pieces[1].scalings, (std::vector<CompositeScaling>{{16384, 0, 0, 16384, 1280, 373}}));
    EXPECT_EQ(g.pieces[1].contours, referenceOutline(ft.face, g.pieces[1].glyphIndex));
    EXPECT_EQ(placedContours(g), referenceOutline(ft.face, FT_Get_Char_Index(ft.face, U'\u00C1')));
}

TEST(TrueTypeReader, NestedCompositesListTheirScalingsOutermostFirst)
{
    TrueTypeFont font = decoded(dejaVu());
    FreeTypeFace ft(dejaVu());
    // DZ with caron: Z with caron (itself Z and a caron) moved right, then D.
    CharacterGlyphs g = font.characterGlyphs(U'\u01C4');
    ASSERT_EQ(g.pieces.size(), 3u);
    EXPECT_EQ(g.pieces[0].glyphIndex, FT_Get_Char_Index(ft.face, U'Z'));
    EXPECT_EQ(g.pieces[2].glyphIndex, FT_Get_Char_Index(ft.face, U'D'));
    std::vector<std::vector<std::pair<int, int>>> offsets;
    for (const GlyphPiece& piece : g.pieces) {
        offsets.emplace_back();
        for (const CompositeScaling& s : piece.scalings)
            offsets.back().push_back({s.e, s.f});
    }
    EXPECT_EQ(offsets, (std::vector<std::vector<std::pair<int, int>>>{
                           {{1700, 0}, {0, 0}}, {{1700, 0}, {1231, 373}}, {{0, 0}}}));
    EXPECT_EQ(placedContours(g), referenceOutline(ft.face, FT_Get_Char_Index(ft.face, U'\u01C4')));
}

TEST(TrueTypeReader, BlankAndMissingCharacters)
{
    TrueTypeFont font = decoded(dejaVu());
    FreeTypeFace ft(dejaVu());
    CharacterGlyphs space = font.characterGlyphs(U' ');
    EXPECT_TRUE(space.pieces.empty());
    ASSERT_EQ(FT_Load_Glyph(ft.face, FT_Get_Char_Index(ft.face, U' '), FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(space.advance, static_cast<float>(ft.face->glyph->metrics.horiAdvance));
    EXPECT_GT(space.advance, 0.0f);

    // A private-use character DejaVu lacks is answered for glyph 0, the missing-glyph box.
    CharacterGlyphs missing = font.characterGlyphs(U'\uE000');
    ASSERT_EQ(missing.pieces.size(), 1u);
    EXPECT_EQ(missing.pieces[0].glyphIndex, 0);
    EXPECT_EQ(missing.pieces[0].contours, referenceOutline(ft.face, 0));
    EXPECT_EQ(font.characterGlyphs(U'\U0010FFFF').pieces[0].glyphIndex, 0);
    EXPECT_EQ(font.characterGlyphs(char32_t{0xFFFFFFFF}).pieces[0].glyphIndex, 0);
}

// ---------------------------------------------------------------------------------------------
// Contour conversion

TEST(TrueTypeReader, ContoursAlternateFromAnOnCurvePointBackToIt)
{
    struct Case {
        const char* name;
        std::vector<Point> stored;
        Contour expected;
    };
    const std::vector<Case> cases = {
        {"four corners get chord midpoints",
         {{0, 0, true}, {0, 100, true}, {100, 100, true}, {100, 0, true}},
         {{0, 0}, {0, 50}, {0, 100}, {50, 100}, {100, 100}, {100, 50}, {100, 0}, {50, 0}, {0, 0}}},
        {"four off-curve points start at the implied point between the last and the first",
         {{0, 100, false}, {100, 100, false}, {100, 0, false}, {0, 0, false}},
         {{0, 50}, {0, 100}, {50, 100}, {100, 100}, {100, 50}, {100, 0}, {50, 0}, {0, 0}, {0, 50}}},
        {"a contour stored from an off-curve point starts at its first on-curve point",
         {{0, 100, false}, {50, 101, false}, {100, 0, true}, {0, 0, true}},
         {{100, 0}, {50, 0}, {0, 0}, {0, 100}, {25, 100}, {50, 101}, {100, 0}}},
        {"odd sums round down, below zero too",
         {{0, 0, true}, {-3, 4, false}, {0, -5, false}},
         {{0, 0}, {-3, 4}, {-2, -1}, {0, -5}, {0, 0}}},
        {"a single point", {{7, 9, true}}, {{7, 9}, {7, 9}, {7, 9}}},
    };
    // Glyph 1 of a font per case, glyph 0 a box.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontSpec spec{{box(0, 0, 500, 700), simple(c.stored)}, {{U'x', 1}}};
        Bytes bytes = buildFont(spec);
        CharacterGlyphs g = decoded(bytes).characterGlyphs(U'x');
        ASSERT_EQ(g.pieces.size(), 1u);
        EXPECT_EQ(g.pieces[0].contours, std::vector<Contour>{c.expected});
        FreeTypeFace ft(bytes);
        EXPECT_EQ(g.pieces[0].contours, referenceOutline(ft.face, 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Composite scalings and offsets

TEST(TrueTypeReader, CompositeScalingsKeepTheirF2Dot14Values)
{
    struct Case {
        const char* name;
        std::vector<int> stored;
        CompositeScaling expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, {16384, 0, 0, 16384, 30, -40}},
        {"uniform", {8192}, {8192, 0, 0, 8192, 30, -40}},
        {"x and y", {8192, -16384}, {8192, 0, 0, -16384, 30, -40}},
        {"two by two in the stored order a, b, c, d",
         {16384, 4096, -8192, 12288},
         {16384, 4096, -8192, 12288, 30, -40}},
        {"the extremes of F2Dot14", {-32768, 32767, 1, -1}, {-32768, 32767, 1, -1, 30, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontSpec spec{{box(0, 0, 500, 700), box(0, 0, 10, 20), composite({{1, 30, -40, c.stored}})},
                      {{U'x', 2}}};
        CharacterGlyphs g = decoded(buildFont(spec)).characterGlyphs(U'x');
        ASSERT_EQ(g.pieces.size(), 1u);
        EXPECT_EQ(g.pieces[0].glyphIndex, 1);
        EXPECT_EQ(g.pieces[0].scalings, std::vector<CompositeScaling>{c.expected});
    }
    // FreeType reads the stored order the same way: a = 1, b = 0.25, c = −0.5, d = 0.75 move the
    // box's corner (10, 20) to (a·10 + c·20 + 30, b·10 + d·20 − 40) = (30, −22.5 rounded to −22).
    FontSpec spec{
        {box(0, 0, 500, 700), box(0, 0, 10, 20), composite({{1, 30, -40, {16384, 4096, -8192, 12288}}})},
        {{U'x', 2}}};
    Bytes bytes = buildFont(spec);
    FreeTypeFace ft(bytes);
    ASSERT_EQ(FT_Load_Glyph(ft.face, 2, FT_LOAD_NO_SCALE), 0);
    FT_Vector corner = ft.face->glyph->outline.points[2]; // the box's (10, 20)
    EXPECT_EQ(corner.x, 30);
    EXPECT_EQ(corner.y, -22);
}

TEST(TrueTypeReader, PointMatchedComponentsGetTheOffsetFreeTypePlacesThemWith)
{
    // Glyph 3: the box of glyph 1 moved by (5, 6), then the box of glyph 2, scaled by 0.5 and
    // moved so that its point 2, (20, 30) scaled to (10, 15), lands on point 2 of the first box.
    FontSpec spec{{box(0, 0, 500, 700), box(0, 0, 100, 200), box(0, 0, 20, 30),
                   composite({{1, 5, 6}, {2, 2, 2, {8192}, false}})},
                  {{U'x', 3}}};
    Bytes bytes = buildFont(spec);
    CharacterGlyphs g = decoded(bytes).characterGlyphs(U'x');
    ASSERT_EQ(g.pieces.size(), 2u);
    // The first box sits at (5, 6), so its point 2 is (105, 206); 105 − 10 = 95, 206 − 15 = 191.
    EXPECT_EQ(g.pieces[1].scalings, (std::vector<CompositeScaling>{{8192, 0, 0, 8192, 95, 191}}));

    FreeTypeFace ft(bytes);
    ASSERT_EQ(FT_Load_Glyph(ft.face, 3, FT_LOAD_NO_SCALE), 0);
    const FT_Outline& outline = ft.face->glyph->outline;
    EXPECT_EQ(outline.points[4 + 2].x, 105);
    EXPECT_EQ(outline.points[4 + 2].y, 206);

    // A point number past the component's points is refused (by FreeType or the reader).
    spec.glyphs[3] = composite({{1, 5, 6}, {2, 2, 9, {}, false}});
    Bytes bad = buildFont(spec);
    TestSupport::Failure f = TestSupport::failure([&] { decoded(bad).characterGlyphs(U'x'); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(f.message.rfind("cannot read glyph 3 of the font: ", 0), 0u) << f.message;
}

TEST(TrueTypeReader, EmptyGlyphsGiveNoPieceAtAnyLevel)
{
    // Glyph 1 is empty (a blank); glyph 2 puts a box between two blanks.
    FontSpec spec{{box(0, 0, 500, 700), Glyph{}, composite({{1}, {0, 10, 0}, {1}})}, {{U' ', 1}, {U'x', 2}}};
    TrueTypeFont font = decoded(buildFont(spec));
    EXPECT_TRUE(font.characterGlyphs(U' ').pieces.empty());
    CharacterGlyphs g = font.characterGlyphs(U'x');
    ASSERT_EQ(g.pieces.size(), 1u);
    EXPECT_EQ(g.pieces[0].glyphIndex, 0);
    EXPECT_EQ(g.pieces[0].scalings, (std::vector<CompositeScaling>{{16384, 0, 0, 16384, 10, 0}}));
}

TEST(TrueTypeReader, CompositeDepthAndSizeAreBounded)
{
    // A chain of composites, each holding the next one, ending on the box of glyph 0.
    auto chain = [](int levels) {
        FontSpec spec{{box(0, 0, 500, 700)}, {{U'x', 1}}};
        for (int i = 1; i <= levels; ++i)
            spec.glyphs.push_back(composite({{i < levels ? i + 1 : 0, i, 0}}));
        return buildFont(spec);
    };
    auto deepest = static_cast<int>(TrueTypeFont::maxCompositeDepth);
    CharacterGlyphs g = decoded(chain(deepest)).characterGlyphs(U'x');
    ASSERT_EQ(g.pieces.size(), 1u);
    ASSERT_EQ(g.pieces[0].scalings.size(), TrueTypeFont::maxCompositeDepth);
    EXPECT_EQ(g.pieces[0].scalings.front().e, 1); // the outermost level first
    EXPECT_EQ(g.pieces[0].scalings.back().e, deepest);
    EXPECT_EQ(TestSupport::fatalMessage([&] { decoded(chain(deepest + 1)).characterGlyphs(U'x'); }),
              "cannot read glyph 1 of the font: composite glyphs nested deeper than 16 levels");

    // Twelve levels of two components each: 4096 leaves under 4095 composites.
    FontSpec wide{{box(0, 0, 500, 700)}, {{U'x', 1}}};
    for (int i = 1; i <= 12; ++i) {
        int next = i < 12 ? i + 1 : 0;
        wide.glyphs.push_back(composite({{next}, {next, 1, 0}}));
    }
    EXPECT_EQ(TestSupport::fatalMessage([&] { decoded(buildFont(wide)).characterGlyphs(U'x'); }),
              "cannot read glyph 1 of the font: more than 4096 component glyphs");
}

TEST(TrueTypeReader, CompositesThatContainThemselvesAreRefused)
{
    struct Case {
        const char* name;
        std::vector<Glyph> glyphs;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"directly",
         {box(0, 0, 500, 700), composite({{0}, {1}})},
         "cannot read glyph 1 of the font: component glyph 1 leads back to this glyph"},
        {"through another composite",
         {box(0, 0, 500, 700), composite({{2}}), composite({{0}, {1}})},
         "cannot read glyph 2 of the font: component glyph 1 leads back to this glyph"},
        {"a component glyph that does not exist",
         {box(0, 0, 500, 700), composite({{0}, {7}})},
         "cannot read glyph 1 of the font: invalid composite glyph"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrueTypeFont font = decoded(buildFont({c.glyphs, {{U'x', 1}}}));
        TestSupport::Failure f = TestSupport::failure([&] { font.characterGlyphs(U'x'); });
        EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
        EXPECT_EQ(f.message, c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Metrics and tables

TEST(TrueTypeReader, GlyphsPastTheLongMetricsShareTheLastAdvance)
{
    FontSpec spec{{box(0, 0, 500, 700), box(0, 0, 1, 1), box(0, 0, 2, 2), box(0, 0, 3, 3)},
                  {{U'a', 1}, {U'b', 2}, {U'c', 3}},
                  1000,
                  {{500, 10}, {610, 20}, {0, -30}, {0, 40}},
                  2};
    TrueTypeFont font = decoded(buildFont(spec));
    std::vector<std::pair<float, float>> metrics;
    for (char32_t ch : {U'a', U'b', U'c'}) {
        CharacterGlyphs g = font.characterGlyphs(ch);
        metrics.push_back({g.advance, g.leftSideBearing});
    }
    EXPECT_EQ(metrics, (std::vector<std::pair<float, float>>{{610, 20}, {610, -30}, {610, 40}}));
}

TEST(TrueTypeReader, AGlyphWhoseBearingIsNotItsLeftEdgeIsMovedAsFreeTypeMovesIt)
{
    // The box starts at x = 0 but its bearing says 30: FreeType puts its left edge at 30.
    FontSpec spec{{box(0, 0, 500, 700), box(0, 0, 10, 20)}, {{U'x', 1}}, 1000, {{600, 0}, {600, 30}}};
    Bytes bytes = buildFont(spec);
    CharacterGlyphs g = decoded(bytes).characterGlyphs(U'x');
    ASSERT_EQ(g.pieces.size(), 1u);
    EXPECT_EQ(g.leftSideBearing, 30.0f);
    EXPECT_EQ(g.pieces[0].contours.at(0).at(0), (GlyphPoint{30, 0}));
    FreeTypeFace ft(bytes);
    EXPECT_EQ(g.pieces[0].contours, referenceOutline(ft.face, 1));
}

TEST(TrueTypeReader, FontsWithoutOutlineTablesAnswerNoPieces)
{
    for (const char* tag : {"cmap", "glyf"}) {
        SCOPED_TRACE(tag);
        TrueTypeFont font = decoded(withoutTable(dejaVu(), tag));
        EXPECT_EQ(font.unitsPerEm(), 2048);
        for (char32_t ch : {U'A', U'\u00C1', U'\uE000'}) {
            CharacterGlyphs g = font.characterGlyphs(ch);
            EXPECT_EQ(g.advance, 0.0f);
            EXPECT_EQ(g.leftSideBearing, 0.0f);
            EXPECT_TRUE(g.pieces.empty());
        }
    }
    // FreeType does not open a font without horizontal metrics.
    EXPECT_EQ(decodeError(withoutTable(dejaVu(), "hmtx")),
              "cannot read the font: horizontal metrics (hmtx) table missing");
    EXPECT_EQ(decodeError(withoutTable(dejaVu(), "hhea")),
              "cannot read the font: horizontal header (hhea) table missing");
}

TEST(TrueTypeReader, FilesThatAreNotTrueTypeFontsAreRefused)
{
    const std::string bitmapFont =
        "STARTFONT 2.1\nFONT -x-\nSIZE 8 75 75\nFONTBOUNDINGBOX 1 1 0 0\nCHARS 1\n"
        "STARTCHAR a\nENCODING 97\nSWIDTH 500 0\nDWIDTH 1 0\nBBX 1 1 0 0\nBITMAP\n80\n"
        "ENDCHAR\nENDFONT\n";
    const std::string text = "This is a plain text file, no font at all, though long enough to look at.\n";
    auto unitsPerEm = [](int units) { return FontSpec{{box(0, 0, 500, 700)}, {{U'x', 0}}, units}; };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "cannot read the font: the file is empty"},
        {"text", Bytes(text.begin(), text.end()), "cannot read the font: invalid stream operation"},
        {"a bitmap font", Bytes(bitmapFont.begin(), bitmapFont.end()),
         "cannot read the font: not a TrueType font (no font header)"},
        {"no font header", withoutTable(dejaVu(), "head"), "cannot read the font: unknown file format"},
        // Every length in ems is divided by the units per em; FreeType takes 16 to 16384 only.
        {"0 units per em", buildFont(unitsPerEm(0)), "cannot read the font: broken table"},
        {"15 units per em", buildFont(unitsPerEm(15)), "cannot read the font: broken table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.bytes), c.error);
    }
    EXPECT_EQ(decoded(buildFont(unitsPerEm(16))).unitsPerEm(), 16);
}

// ---------------------------------------------------------------------------------------------
// Damaged files

TEST(TrueTypeReader, DamagedFilesGiveAClearErrorAndNoCrash)
{
    const std::vector<char32_t> characters = {U'A', U'g', U'x', U'\u00C1', U'\u01C4', U'\uE000', U' '};
    // Every outcome is a decode error, or a font whose queries answer or stop with a user error.
    int decodeErrors = 0, glyphErrors = 0, answers = 0;
    auto exercise = [&](const Bytes& bytes) {
        auto result = decodeFont(bytes);
        if (auto* error = std::get_if<std::string>(&result)) {
            EXPECT_EQ(error->rfind("cannot read the font: ", 0), 0u) << *error;
            ++decodeErrors;
            return;
        }
        const TrueTypeFont& font = std::get<TrueTypeFont>(result);
        for (char32_t ch : characters) {
            TestSupport::Failure f = TestSupport::failure([&] { font.characterGlyphs(ch); });
            if (f.raised) {
                EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
                EXPECT_EQ(f.message.rfind("cannot read glyph ", 0), 0u) << f.message;
                ++glyphErrors;
            } else {
                ++answers;
            }
        }
    };
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    auto mutate = [&](const Bytes& font, int rounds, int changes) {
        for (int round = 0; round < rounds; ++round) {
            Bytes bytes = font;
            for (int k = 0; k < changes; ++k)
                bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next() >> 24);
            exercise(bytes);
        }
    };

    const Bytes& whole = dejaVu();
    for (std::size_t length : {std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{100},
                               std::size_t{1000}, whole.size() / 4, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(length);
        exercise(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    mutate(whole, 100, 16);
    // Small fonts, where most bytes are headers, indices or glyph data of the characters queried:
    // the subset of DejaVu Sans Bold that seeds the fuzzer, and one built here.
    const Bytes subset = readFile("fuzz/corpus/true_type_fuzz/dejavu-bold-subset.ttf");
    ASSERT_FALSE(subset.empty());
    for (std::size_t length = 0; length < subset.size(); length += 97)
        exercise(Bytes(subset.begin(), subset.begin() + static_cast<std::ptrdiff_t>(length)));
    mutate(subset, 2000, 4);
    FontSpec small{{box(0, 0, 500, 700), simple({{0, 100, false}, {50, 0, true}, {90, 40, false}}),
                    composite({{1, 5, 6, {8192}}, {0, 2, 2, {}, false}}), composite({{2}, {1, 3, 4}})},
                   {{U'A', 1}, {U'g', 2}, {U'\u00C1', 3}}};
    mutate(buildFont(small), 2000, 4);

    EXPECT_GT(decodeErrors, 0);
    EXPECT_GT(glyphErrors, 0);
    EXPECT_GT(answers, 0);
}
