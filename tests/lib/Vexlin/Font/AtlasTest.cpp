// The font atlas over a recording bake back end: creation, the texture lookup, baking characters
// into cells (sizes, texel addressing, composite placement, room), flattening, layout and text meshes.

#include "AtlasTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace AtlasTest;
using Vexlin::GL::Mesh::A_V2F;
using Vexlin::GL::Mesh::Mesh;
using Vexlin::GL::Mesh::P_Triangles;

namespace {

// Matrices here act on row vectors, so the third row holds the offset in ems: the identity leaves
// a piece where its glyph was drawn, and an accent moved right by 0.625 em has {0.625, y, 1} as
// its last row.
const M33F identity{V3F{1, 0, 0}, V3F{0, 1, 0}, V3F{0, 0, 1}};

M33F rows(V3F r0, V3F r1, V3F r2)
{
    return M33F{r0, r1, r2};
}

// The tree of an atlas with nothing packed yet: one free rectangle covering the whole square.
// Tests compare against it to show that no cell was reserved.
Tree freeAtlas(std::int64_t size)
{
    return Tree(IRect{0, 0, size, size}, Free{});
}

// Copies the values out, so the result can be compared with a plain vector and outlives the mesh.
// The attribute must exist and hold V2F values; an empty attribute gives an empty vector.
std::vector<V2F> attribute(const Mesh& mesh, const char* name)
{
    const auto& values = mesh.mAttributes.at(Vexlin::Core::ByteString(name)).get<A_V2F>().values;
    return std::vector<V2F>(values.begin(), values.end());
}

// The six corners of a rectangle as the mesh lists them, moved by (dx, dy).
std::vector<V2F> corners(V4F r, float dx = 0.0f, float dy = 0.0f)
{
    // The rectangle is (x, y) to (z, w). The first triangle runs lower left, lower right, upper
    // right; the second upper right, upper left, lower left, so both share the diagonal. The
    // comparisons are exact and ordered, so a mesh listing the same corners in another order
    // fails.
    return {V2F{r.x + dx, r.y + dy}, V2F{r.z + dx, r.y + dy}, V2F{r.z + dx, r.w + dy},
            V2F{r.z + dx, r.w + dy}, V2F{r.x + dx, r.w + dy}, V2F{r.x + dx, r.y + dy}};
}

// The range from .. from + count - 1 must lie inside the vector, as nothing is checked here.
// Offsets are multiples of 6, one rectangle per piece.
std::vector<V2F> slice(const std::vector<V2F>& v, std::size_t from, std::size_t count)
{
    return std::vector<V2F>(v.begin() + static_cast<std::ptrdiff_t>(from),
                            v.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Glyphs of the small font used for baking: 0 the missing-character box, 1 small, 2 one em, 3 small
// then one em, 4 one em then small, 5 small twice side by side, 6 a blank, 7 small at half size.
Platform::TrueTypeFont roomFont()
{
    // Built on the first call and kept, with each caller getting its own copy. The order of the
    // boxes fixes the glyph numbers that the composites and the character table refer to, so a new
    // glyph belongs at the end. With 1000 units per em and 64 texels per em, the small box takes 7
    // + 5 = 12 texels a side and the one-em box 64 + 5 = 69.
    static const Platform::TrueTypeFont font =
        smallFont(FontSpec{{box(0, 0, 400, 600), box(0, 0, 100, 100, 1000), box(0, 0, 1000, 1000),
                            composite({{1}, {2}}), composite({{2}, {1}}), composite({{1}, {1, 500, 0}}),
                            blank(250), composite({{1, 0, 0, {8192, 0, 0, 8192}}})},
                           {{U'a', 1}, {U'b', 2}, {U'c', 3}, {U'd', 4}, {U'e', 5}, {U' ', 6}, {U's', 7}},
                           1000});
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and the texture.

TEST(FontAtlas, CreationCompilesTheBackEndsPipelineSetsTheScreenSizeAndClearsOnce)
{
    RecordedAtlas a(dejaVu(), {1024, 72, 2});
    // The whole list is compared, so an additional step, a second clear or another order fails as
    // well. The screen size must be set from the atlas size, not from a window.
    EXPECT_EQ(a.record->steps,
              (std::vector<std::string>{"pipeline", "compile", "screen 1024 1024", "clear 1"}));
    EXPECT_EQ(a.record->pipelineOptions, (std::vector<FontAtlasOptions>{{1024, 72, 2}}));
    EXPECT_TRUE(a.atlas.atlasIndex.get().empty());
    EXPECT_TRUE(a.atlas.atlasGlyphs.get().empty());
    EXPECT_EQ(a.atlas.atlasTree.get(), freeAtlas(1024));
    EXPECT_EQ(a.atlas.atlasOptions, (FontAtlasOptions{1024, 72, 2}));
    EXPECT_EQ(a.atlas.atlasFont.unitsPerEm(), 2048);
    EXPECT_EQ(getTextureData(a.atlas).textureObject, 7u);
    EXPECT_TRUE(a.record->bakes.empty());

    EXPECT_EQ(defaultOptions, (FontAtlasOptions{1024, 64, 2}));
    EXPECT_EQ(defaultTextStyle, (TextStyle{0.0f, 1.25f}));

    // The size reaches the renderer as the same bits in unsigned words.
    RecordedAtlas negative(dejaVu(), {-1, 72, 2});
    // In 64 bits, -1 becomes 2^64 - 1 for both width and height. Step 2 is the screen size because
    // the pipeline and compile steps come before it.
    EXPECT_EQ(negative.record->steps[2], "screen 18446744073709551615 18446744073709551615");
}

TEST(FontAtlas, AtlasesOfOneBackEndAreIndependent)
{
    // One record and one back end serve both atlases, so whatever differs between them afterwards
    // must be held by the atlas itself.
    auto record = std::make_shared<Record>();
    const FontRenderer backEnd = recordingBackEnd(record);
    FontAtlas first = createFontAtlas(recordingCompiler(record), dejaVu(), backEnd, {1024, 72, 2});
    FontAtlas second = createFontAtlas(recordingCompiler(record), dejaVu(), backEnd, {1024, 72, 2});
    EXPECT_TRUE(renderCharacter(first, U'A'));
    EXPECT_EQ(first.atlasIndex.get().size(), 1u);
    EXPECT_TRUE(second.atlasIndex.get().empty());
    EXPECT_TRUE(second.atlasGlyphs.get().empty());
    EXPECT_EQ(second.atlasTree.get(), freeAtlas(1024));
    // A copy of an atlas shares its cells.
    FontAtlas copy = first;
    // Baking through the copy has to show up in the first atlas: its index goes from 1 entry to 2,
    // which a copy with cells of its own would not cause.
    EXPECT_TRUE(renderCharacter(copy, U'B'));
    EXPECT_EQ(first.atlasIndex.get().size(), 2u);
}

TEST(FontAtlas, ATextureLookupWithoutTheAtlasOutputStops)
{
    auto record = std::make_shared<Record>();
    // Creation stays outside the checked call: it has to succeed with this compiler, and only the
    // later lookup of the texture may stop.
    FontAtlas atlas = createFontAtlas(recordingCompiler(record, "glyphs"), dejaVu(), recordingBackEnd(record),
                                      {1024, 72, 2});
    const TestSupport::Failure f = TestSupport::failure([&] { getTextureData(atlas); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
    // The text is compared in full, position included, so rewording the failure or changing the
    // position in it breaks this test.
    EXPECT_EQ(f.message, "src\\lib\\Vexlin\\Font\\Atlas:137:5-77: Irrefutable pattern failed for pattern "
                         "Data.Maybe.Just textureData");
}

// ---------------------------------------------------------------------------------------------
// Cells.

TEST(FontAtlas, CellsAreTheGlyphAtTheLetterScalePlusBothPaddingsAndOneTexel)
{
    // 2048 units per em, 72 texels per em, padding 2: 1000 x 700 units give 36 + 5 by 25 + 5 texels;
    // 2048 units give exactly 72 + 5.
    RecordedAtlas a(smallFont({{box(0, 0, 100, 100), box(0, 0, 1000, 700), box(0, 0, 2048, 100)},
                               {{U'a', 1}, {U'b', 2}},
                               2048}),
                    {1024, 72, 2});
    ASSERT_TRUE(renderCharacter(a.atlas, U'a'));
    // The expected tree comes from the packer itself, given the cell size worked out above. The
    // test therefore pins the size requested, 41 by 30, and not the packer's way of splitting free
    // space.
    const Tree afterA = packRect(freeAtlas(1024), 41, 30).first;
    EXPECT_EQ(a.atlas.atlasTree.get(), afterA);
    ASSERT_EQ(a.record->bakes.size(), 1u);
    EXPECT_EQ(a.record->bakes[0].lowerCorner, (V2F{0.0f, 0.0f}));
    // Half a texel before the cell's first texel, in clip space and in texture coordinates.
    EXPECT_EQ(a.record->bakes[0].cellCorner, (V2F{-1.0009765625f, -1.0009765625f}));
    // The bounds run from -0.5 texel to -0.5 plus the cell size, divided by the atlas size: 40.5 /
    // 1024 = 0.03955078125 across and 29.5 / 1024 = 0.02880859375 up.
    EXPECT_EQ(a.atlas.atlasGlyphs.get().at(1).cdUVBounds,
              (V4F{-0.00048828125f, -0.00048828125f, 0.03955078125f, 0.02880859375f}));
    // The box's polyline: each straight side as its midpoint and its end, from the first corner on.
    EXPECT_EQ(a.record->bakes[0].outlines,
              (GlyphOutlines{
                  {{0, 350}, {0, 700}, {500, 700}, {1000, 700}, {1000, 350}, {1000, 0}, {500, 0}, {0, 0}}}));

    ASSERT_TRUE(renderCharacter(a.atlas, U'b'));
    // The second box is 100 units high, 3.5 texels rounded up to 4, plus 5 gives 9. It is packed
    // into the tree left by the first cell, so the order of the two calls matters.
    EXPECT_EQ(a.atlas.atlasTree.get(), packRect(afterA, 77, 9).first);
    // Placed beside the first cell, at texel 41.
    EXPECT_EQ(a.atlas.atlasGlyphs.get().at(2).cdUVBounds,
              (V4F{40.5f / 1024, -0.5f / 1024, 117.5f / 1024, 8.5f / 1024}));
    // Clip space is twice the texture coordinate minus 1, so the left edge at 40.5 / 1024 must
    // give the same place in both systems. If the two drifted apart, the glyph would be baked
    // beside the area later sampled.
    EXPECT_EQ(a.record->bakes[1].cellCorner, (V2F{2 * (40.5f / 1024) - 1, -1.0009765625f}));
}

TEST(FontAtlas, QuadsShowTheCellInEmsFromThePaddedLowerCorner)
{
    // 64 texels per em, 1000 units per em, padding 2: a glyph from x = 0, 550 units wide, takes 41
    // texels, so its quad runs from -2/64 to -2/64 + 41/64.
    RecordedAtlas a(smallFont({{box(0, 0, 100, 100), box(0, 0, 550, 700), box(-50, -200, 500, 600)},
                               {{U'a', 1}, {U'b', 2}},
                               1000}),
                    {1024, 64, 2});
    ASSERT_TRUE(renderCharacter(a.atlas, U'a'));
    const V4F quad = a.atlas.atlasGlyphs.get().at(1).cdQuadBounds;
    // Both ends are multiples of 1/64 and exact in binary, hence the plain equality: -2/64 =
    // -0.03125 and 39/64 = 0.609375.
    EXPECT_EQ(quad.x, -0.03125f);
    EXPECT_EQ(quad.z, 0.609375f);
    ASSERT_TRUE(renderCharacter(a.atlas, U'b'));
    // The baker gets the corner of the glyph's own box in font units, without padding. The padding
    // appears only in the quad checked next.
    EXPECT_EQ(a.record->bakes[1].lowerCorner, (V2F{-50.0f, -200.0f}));
    const V4F shifted = a.atlas.atlasGlyphs.get().at(2).cdQuadBounds;
    // -50 and -200 units are -0.05 and -0.2 em, which binary floats cannot hold exactly, so these
    // two allow for rounding.
    EXPECT_FLOAT_EQ(shifted.x, -0.05f - 0.03125f);
    EXPECT_FLOAT_EQ(shifted.y, -0.2f - 0.03125f);
}

// ---------------------------------------------------------------------------------------------
// Composite placement.

TEST(FontAtlas, CompositeTransformsScaleOffsetsByTheCompositeRule)
{
    // Each scaling lists the four matrix entries, with 16384 standing for 1, and then the x and y
    // offset in font units. The list goes from the outermost level to the innermost; the expected
    // offsets are in ems.
    struct Case {
        const char* what;
        std::vector<Platform::CompositeScaling> scalings;
        float unitsPerEm;
        M33F expected;
    };
    // The x offset is scaled by the larger of |a| and |b|, and doubled when |a| and |c| are within
    // 33/65536; y does the same with c, d and b. Half size turns 100 units into 100 * 0.5 / 1000 =
    // 0.05. A difference of 8/16384 is 32/65536 and doubles 100 units to 0.2, while 9/16384 is
    // 36/65536 and leaves 0.1. With two levels, the inner half size comes first, so the outer
    // offset of 1000 units stays a full em.
    const std::vector<Case> cases = {
        {"a simple glyph", {}, 1000, identity},
        {"half size, offset halved",
         {{8192, 0, 0, 8192, 100, 0}},
         1000,
         rows({0.5f, 0, 0}, {0, 0.5f, 0}, {0.05f, 0, 1})},
        {"an accent moved up and right",
         {{16384, 0, 0, 16384, 1280, 373}},
         2048,
         rows({1, 0, 0}, {0, 1, 0}, {0.625f, 0.18212890625f, 1})},
        {"|a| = |c| and |b| = |d| double both offsets",
         {{16384, 0, 16384, 0, 100, 50}},
         1000,
         rows({1, 0, 0}, {1, 0, 0}, {0.2f, 0.1f, 1})},
        {"|a| - |c| of 8/16384 is within 33/65536",
         {{16384, 0, 16376, 16384, 100, 0}},
         1000,
         rows({1, 0, 0}, {16376.0f / 16384, 1, 0}, {0.2f, 0, 1})},
        {"|a| - |c| of 9/16384 is not",
         {{16384, 0, 16375, 16384, 100, 0}},
         1000,
         rows({1, 0, 0}, {16375.0f / 16384, 1, 0}, {0.1f, 0, 1})},
        {"the innermost level acts first",
         {{16384, 0, 0, 16384, 1000, 0}, {8192, 0, 0, 8192, 0, 0}},
         1000,
         rows({0.5f, 0, 0}, {0, 0.5f, 0}, {1, 0, 1})},
        {"a quarter turn", {{0, 16384, -16384, 0, 0, 0}}, 1000, rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compositeTransform(c.scalings, c.unitsPerEm), c.expected);
    }
}

TEST(FontAtlas, AnAccentedLetterIsTwoPiecesOutermostFirstSharingTheBaseLetter)
{
    RecordedAtlas a(dejaVu(), {1024, 72, 2});
    ASSERT_TRUE(renderCharacter(a.atlas, U'\u00C1')); // A with acute
    // The font's own reading supplies the glyph numbers and the advance, so the test does not
    // depend on how this font numbers its glyphs.
    const Platform::CharacterGlyphs reader = dejaVu().characterGlyphs(U'\u00C1');
    ASSERT_EQ(reader.pieces.size(), 2u);
    const CharacterDescriptor d = a.atlas.atlasIndex.get().at(U'\u00C1'); // a copy: the index grows below
    ASSERT_EQ(d.cdGlyphs.size(), 2u);
    EXPECT_EQ(d.cdGlyphs[0], std::make_pair(identity, GlyphIndex{reader.pieces[0].glyphIndex}));
    EXPECT_EQ(d.cdGlyphs[1], std::make_pair(rows({1, 0, 0}, {0, 1, 0}, {0.625f, 0.18212890625f, 1}),
                                            GlyphIndex{reader.pieces[1].glyphIndex}));
    // Advances are stored in ems, so the reader's value in font units is divided by this font's
    // 2048 units per em.
    EXPECT_EQ(d.cdAdvance, reader.advance / 2048.0f);
    EXPECT_EQ(a.record->bakes.size(), 2u);

    // The plain A is the first piece: already baked.
    ASSERT_TRUE(renderCharacter(a.atlas, U'A'));
    EXPECT_EQ(a.record->bakes.size(), 2u);
    EXPECT_EQ(a.atlas.atlasIndex.get().at(U'A').cdGlyphs, (std::vector{d.cdGlyphs[0]}));
}

// ---------------------------------------------------------------------------------------------
// Room, sharing and repeated calls.

TEST(FontAtlas, ACharacterEntersTheIndexOnlyWhenEveryPieceFoundRoom)
{
    // A 64-texel atlas holds the small box (12 texels) but never the one-em box (69 texels).
    {
        SCOPED_TRACE("small, then one em");
        RecordedAtlas a(roomFont(), {64, 64, 2});
        // The small piece is baked before the one-em piece fails. Its cell and table entry stay,
        // and only the index entry is withheld, so a later attempt does not have to pack or draw
        // it again.
        EXPECT_FALSE(renderCharacter(a.atlas, U'c'));
        EXPECT_EQ(a.record->bakes.size(), 1u);
        EXPECT_TRUE(a.atlas.atlasGlyphs.get().contains(1));
        EXPECT_FALSE(a.atlas.atlasIndex.get().contains(U'c'));
        // Taken after the first attempt and by value, so the comparison below would notice a
        // second attempt reserving another cell.
        const Tree tree = a.atlas.atlasTree.get();
        // Asked again: the small box is not baked again, the one-em box still finds no room.
        EXPECT_FALSE(renderCharacter(a.atlas, U'c'));
        EXPECT_EQ(a.record->bakes.size(), 1u);
        EXPECT_EQ(a.atlas.atlasTree.get(), tree);
        EXPECT_FALSE(a.atlas.atlasIndex.get().contains(U'c'));
    }
    {
        SCOPED_TRACE("one em, then small: a piece without room does not stop the next");
        RecordedAtlas a(roomFont(), {64, 64, 2});
        // The piece without room comes first here. The result is still false, although the last
        // piece succeeded, so success has to be gathered over all pieces and not taken from the
        // last.
        EXPECT_FALSE(renderCharacter(a.atlas, U'd'));
        EXPECT_EQ(a.record->bakes.size(), 1u);
        EXPECT_TRUE(a.atlas.atlasGlyphs.get().contains(1));
        // The small box is complete on its own.
        EXPECT_TRUE(renderCharacter(a.atlas, U'a'));
        EXPECT_EQ(a.record->bakes.size(), 1u);
    }
    {
        SCOPED_TRACE("an atlas of size 0 takes only characters without pieces");
        RecordedAtlas a(roomFont(), {0, 64, 2});
        // Even the smallest cell has 5 texels of padding and border, so no glyph fits, while a
        // blank asks for no cell and succeeds.
        EXPECT_FALSE(renderCharacter(a.atlas, U'a'));
        EXPECT_TRUE(renderCharacter(a.atlas, U' '));
        EXPECT_TRUE(a.record->bakes.empty());
    }
}

TEST(FontAtlas, CellsTooLargeForAMachineIntegerFindNoRoom)
{
    // Each option drives the cell size past the 64-bit range. The largest scale overflows once the
    // 5 extra texels are added; the largest padding overflows when doubled; half of it doubles to
    // the maximum minus 1, and the one texel plus the glyph's 64 go over. A wrapped sum could look
    // small or negative and seem to fit.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    for (const FontAtlasOptions options : {FontAtlasOptions{1024, most, 2}, FontAtlasOptions{1024, 64, most},
                                           FontAtlasOptions{1024, 64, most / 2}}) {
        SCOPED_TRACE(options.atlasLetterScale);
        SCOPED_TRACE(options.atlasLetterPadding);
        RecordedAtlas a(roomFont(), options);
        EXPECT_FALSE(renderCharacter(a.atlas, U'b'));
        EXPECT_TRUE(a.record->bakes.empty());
        EXPECT_EQ(a.atlas.atlasTree.get(), freeAtlas(1024));
        // A blank never reaches the size calculation, so it still enters the index under the same
        // extreme options.
        EXPECT_TRUE(renderCharacter(a.atlas, U' '));
    }
}

TEST(FontAtlas, EachGlyphIsBakedOncePerAtlas)
{
    RecordedAtlas a(roomFont(), {1024, 64, 2});
    // A piece used twice by one character: one bake, two placements.
    ASSERT_TRUE(renderCharacter(a.atlas, U'e'));
    // The second placement differs only by its matrix, 500 / 1000 = 0.5 em to the right, and the
    // table is keyed by glyph, so it finds the first bake.
    EXPECT_EQ(a.record->bakes.size(), 1u);
    EXPECT_EQ(a.atlas.atlasIndex.get().at(U'e').cdGlyphs,
              (std::vector<std::pair<M33F, GlyphIndex>>{{identity, 1},
                                                        {rows({1, 0, 0}, {0, 1, 0}, {0.5f, 0, 1}), 1}}));
    // A character made of it alone.
    ASSERT_TRUE(renderCharacter(a.atlas, U'a'));
    EXPECT_EQ(a.record->bakes.size(), 1u);
    // Characters missing from the font share glyph 0.
    ASSERT_TRUE(renderCharacter(a.atlas, U'\uE000'));
    ASSERT_TRUE(renderCharacter(a.atlas, U'\uE001'));
    EXPECT_EQ(a.record->bakes.size(), 2u);
    EXPECT_EQ(a.atlas.atlasIndex.get().at(U'\uE001').cdGlyphs,
              (std::vector<std::pair<M33F, GlyphIndex>>{{identity, 0}}));
    // A character in the index changes nothing.
    const CharacterIndex index = a.atlas.atlasIndex.get();
    const GlyphTable glyphs = a.atlas.atlasGlyphs.get();
    const Tree tree = a.atlas.atlasTree.get();
    EXPECT_TRUE(renderCharacter(a.atlas, U'e'));
    EXPECT_EQ(a.record->bakes.size(), 2u);
    EXPECT_EQ(a.atlas.atlasIndex.get(), index);
    EXPECT_EQ(a.atlas.atlasGlyphs.get(), glyphs);
    EXPECT_EQ(a.atlas.atlasTree.get(), tree);
}

TEST(FontAtlas, ABlankIsRecordedWithItsAdvanceAndNoCell)
{
    RecordedAtlas a(roomFont(), {1024, 64, 2});
    ASSERT_TRUE(renderCharacter(a.atlas, U' '));
    // An advance of 250 units at 1000 per em is 0.25. The empty piece list still counts as an
    // entry, which lets layout move the pen over a blank instead of skipping it.
    EXPECT_EQ(a.atlas.atlasIndex.get().at(U' '), (CharacterDescriptor{{}, 0.25f}));
    EXPECT_TRUE(a.record->bakes.empty());
    EXPECT_TRUE(a.atlas.atlasGlyphs.get().empty());
    EXPECT_EQ(a.atlas.atlasTree.get(), freeAtlas(1024));
}

// ---------------------------------------------------------------------------------------------
// Flattening.

TEST(FontAtlas, StraightAndDegenerateSegmentsFlattenToTwoPoints)
{
    // The start point is not part of the result, since the previous segment already ended there. A
    // flat segment gives its curve midpoint, 0.5 * 50 + 0.25 * 100 = 50, and its end.
    EXPECT_EQ(flattenQuadratic({0, 0}, {50, 50}, {100, 100}), (std::vector<V2F>{{50, 50}, {100, 100}}));
    EXPECT_EQ(flattenQuadratic({7, 7}, {7, 7}, {7, 7}), (std::vector<V2F>{{7, 7}, {7, 7}}));
    // Contours too short for a segment, and a trailing point that starts no segment.
    EXPECT_TRUE(glyphOutline({}).empty());
    EXPECT_TRUE(glyphOutline({{0, 0}, {5, 0}}).empty());
    // The first three points are start, control and end. The next segment would start at {10, 0}
    // with {20, 0} as its control, but has no end.
    EXPECT_EQ(glyphOutline({{0, 0}, {5, 0}, {10, 0}, {20, 0}}), (std::vector<V2F>{{5, 0}, {10, 0}}));
}

TEST(FontAtlas, CurvesAreHalvedUntilEachHalfTurnsByAtMostAboutFourDegrees)
{
    // Start, control and end of one quadratic. The cases cover a strong bend, a nearly flat arc, a
    // curve returning on itself, whose two chords point in opposite directions, and coordinates at
    // the edge of the 16-bit range.
    struct Case {
        const char* what;
        V2F p0, p1, p2;
    };
    for (const Case& c : {Case{"a quarter bend", {0, 0}, {1000, 0}, {1000, 1000}},
                          Case{"a shallow arc", {0, 0}, {500, 40}, {1000, 0}},
                          Case{"a cusp (out and back)", {0, 0}, {1000, 0}, {0, 0}},
                          Case{"a tight bend", {-32768, 0}, {32767, 1}, {-32768, 2}}}) {
        SCOPED_TRACE(c.what);
        const std::vector<V2F> points = flattenQuadratic(c.p0, c.p1, c.p2);
        ASSERT_GE(points.size(), 2u);
        // The loop below reads points in pairs, so an odd count would make it read past the end.
        ASSERT_EQ(points.size() % 2, 0u);
        // The end must be the given point exactly, not one recomputed with rounding, or
        // neighbouring segments would not meet.
        EXPECT_EQ(points.back(), c.p2);
        EXPECT_TRUE(FontTest::allFinite(points));
        // Each final interval gives its midpoint and its end: the chords into and out of every
        // midpoint turn by little, or one of them has no length.
        V2F previous = c.p0;
        for (std::size_t i = 0; i < points.size(); i += 2) {
            const V2F d1{points[i].x - previous.x, points[i].y - previous.y};
            const V2F d2{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y};
            const float l1 = std::hypot(d1.x, d1.y);
            const float l2 = std::hypot(d2.x, d2.y);
            // A chord without length has no direction, and dividing by it would give a NaN that
            // fails the comparison.
            if (l1 > 0 && l2 > 0) {
                // The dot product over both lengths is the cosine of the turn. 0.9969 belongs to
                // about 4.5 degrees, which leaves some slack above four for rounding.
                EXPECT_GE((d1.x * d2.x + d1.y * d2.y) / (l1 * l2), 0.9969f) << i;
            }
            previous = points[i + 1];
        }
    }
    // The bend is cut finer than its chord, the shallow arc coarser than the bend.
    EXPECT_GT(flattenQuadratic({0, 0}, {1000, 0}, {1000, 1000}).size(),
              flattenQuadratic({0, 0}, {500, 40}, {1000, 0}).size());
}

// ---------------------------------------------------------------------------------------------
// Layout.

namespace {

// The two quads and the two texture rectangles all differ, so a mixed-up glyph or a swapped pair
// shows. Layout passes them through without arithmetic, which is why values like -0.1 can still be
// compared exactly.
const V4F quadA{-0.1f, -0.1f, 0.5f, 0.75f};
const V4F quadB{-0.05f, -0.2f, 0.6f, 0.8f};
const V4F uvA{0.0f, 0.0f, 0.25f, 0.25f};
const V4F uvB{0.25f, 0.0f, 0.5f, 0.25f};
const M33F accent = rows({1, 0, 0}, {0, 1, 0}, {0.25f, 0.5f, 1});

// This has to stand below identity and accent: constants at this level are initialised in order
// within the file, and the table copies both matrices. The advances are sums of powers of two, so
// pen positions come out exact.
const CharacterIndex layoutIndex{
    {U'A', {{{identity, 1}}, 0.5f}},
    {U'B', {{{identity, 2}}, 0.75f}},
    {U' ', {{}, 0.25f}},
    {U'C', {{{identity, 1}, {accent, 2}}, 1.0f}},
};
// The texture rectangle comes first and the quad second. Both have the same type, so the compiler
// would accept them swapped.
const GlyphTable layoutGlyphs{{1, {uvA, quadA}}, {2, {uvB, quadB}}};

} // namespace

TEST(FontAtlas, LayoutMovesThePenByAdvanceAndSpacingAndDownAtNewlines)
{
    struct Placed {
        GlyphIndex glyph;
        V2F pen;
    };
    struct Case {
        const char* what;
        std::u32string text;
        TextStyle style;
        std::vector<Placed> expected;
    };
    // The style is letter spacing, then line height. For "A B" the pen moves 0.5 + 0.125 and 0.25
    // + 0.125, reaching 1.0 although the blank places nothing. Two newlines at height 2 put the
    // last B at -4. A skipped character adds neither an advance nor spacing, so B stands at 0.5,
    // directly after A.
    const std::vector<Case> cases = {
        {"empty", U"", {0, 1.25f}, {}},
        {"two letters", U"AB", {0, 1.25f}, {{1, {0, 0}}, {2, {0.5f, 0}}}},
        {"letter spacing after every character", U"A B", {0.125f, 1.25f}, {{1, {0, 0}}, {2, {1.0f, 0}}}},
        {"a newline goes to the start of the next line",
         U"A\nB",
         {0, 1.25f},
         {{1, {0, 0}}, {2, {0, -1.25f}}}},
        {"x returns to exactly 0",
         U"AAB\n\nB",
         {0.125f, 2.0f},
         {{1, {0, 0}}, {1, {0.625f, 0}}, {2, {1.25f, 0}}, {2, {0, -4.0f}}}},
        {"a character without an entry is skipped", U"A\u00C1\rB", {0, 1.25f}, {{1, {0, 0}}, {2, {0.5f, 0}}}},
        {"a repeated character at every occurrence", U"BB", {0, 1.25f}, {{2, {0, 0}}, {2, {0.75f, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [placements, rectangles] = layoutText(c.style, layoutIndex, layoutGlyphs, c.text);
        // Both lengths are checked before indexing. Placement i and rectangle i describe the same
        // piece, so the two lists must have equal length and order.
        ASSERT_EQ(placements.size(), c.expected.size());
        ASSERT_EQ(rectangles.size(), c.expected.size());
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const GlyphDescriptor& g = layoutGlyphs.at(c.expected[i].glyph);
            // The pen stays a separate field and is not folded into the piece's matrix, which
            // remains the identity here.
            EXPECT_EQ(placements[i], (GlyphPlacement{identity, g.cdQuadBounds, c.expected[i].pen})) << i;
            EXPECT_EQ(rectangles[i], g.cdUVBounds) << i;
        }
    }
}

TEST(FontAtlas, LayoutEmitsACharactersPiecesLastFirst)
{
    // The index lists C as base, then accent, and layout reverses them, so the accent comes before
    // its letter. Both get the pen where C starts, 0.5; the accent's own offset stays in its
    // matrix.
    const auto [placements, rectangles] = layoutText({0, 1.25f}, layoutIndex, layoutGlyphs, U"AC");
    EXPECT_EQ(placements,
              (std::vector<GlyphPlacement>{
                  {identity, quadA, {0, 0}}, {accent, quadB, {0.5f, 0}}, {identity, quadA, {0.5f, 0}}}));
    EXPECT_EQ(rectangles, (std::vector<V4F>{uvA, uvB, uvA}));
}

TEST(FontAtlas, AnIndexEntryWithoutItsGlyphStopsTheLayout)
{
    // Z is in the index but glyph 9 is not in the table. Unlike a character missing from the
    // index, which is skipped, this mismatch between the two tables has to stop.
    const CharacterIndex index{{U'Z', {{{identity, 9}}, 0.5f}}};
    EXPECT_EQ(TestSupport::fatalMessage([&] {
                  layoutText({0, 1.25f}, index, layoutGlyphs, U"Z");
              }),
              "IntMap.!: key 9 is not an element of the map");
}

// ---------------------------------------------------------------------------------------------
// Text meshes.

TEST(FontAtlas, TheEmptyTextIsAnEmptyTriangleMesh)
{
    RecordedAtlas a(dejaVu(), {1024, 72, 2});
    const Mesh mesh = buildTextMesh(a.atlas, {0, 1.25f}, U"");
    // Both attributes must be present even without a vertex, since the lookups below need them.
    ASSERT_EQ(mesh.mAttributes.size(), 2u);
    EXPECT_TRUE(attribute(mesh, "position").empty());
    EXPECT_TRUE(attribute(mesh, "uv").empty());
    EXPECT_TRUE(mesh.mPrimitive.is<P_Triangles>());
    EXPECT_EQ(mesh.mGPUData, nullptr);
    EXPECT_TRUE(a.record->bakes.empty());
}

TEST(FontAtlas, TextMeshesAreTwoTrianglesPerPieceAtThePen)
{
    RecordedAtlas a(dejaVu(), {1024, 72, 2});
    // Five characters, of which three have a piece to draw: 3 * 6 = 18 vertices. Building the mesh
    // bakes what is missing, so the index and the table are read only afterwards.
    const Mesh mesh = buildTextMesh(a.atlas, {0, 1.25f}, U"A\nB A");
    const CharacterIndex& index = a.atlas.atlasIndex.get();
    const GlyphTable& glyphs = a.atlas.atlasGlyphs.get();
    // The newline and the blank were baked too (into the index), and the repeated A only once.
    EXPECT_TRUE(index.contains(U'\n'));
    EXPECT_TRUE(index.contains(U' '));
    const GlyphDescriptor& glyphA = glyphs.at(index.at(U'A').cdGlyphs.at(0).second);
    const GlyphDescriptor& glyphB = glyphs.at(index.at(U'B').cdGlyphs.at(0).second);
    const std::vector<V2F> positions = attribute(mesh, "position");
    const std::vector<V2F> uvs = attribute(mesh, "uv");
    ASSERT_EQ(positions.size(), 18u);
    ASSERT_EQ(uvs.size(), 18u);
    EXPECT_EQ(slice(positions, 0, 6), corners(glyphA.cdQuadBounds));
    EXPECT_EQ(slice(positions, 6, 6), corners(glyphB.cdQuadBounds, 0, -1.25f));
    // The last A stands after B and the blank on the second line. The advances are added in the
    // order the pen adds them, so the float sum matches exactly.
    const float x = index.at(U'B').cdAdvance + index.at(U' ').cdAdvance;
    EXPECT_EQ(slice(positions, 12, 6), corners(glyphA.cdQuadBounds, x, -1.25f));
    EXPECT_EQ(slice(uvs, 0, 6), corners(glyphA.cdUVBounds));
    EXPECT_EQ(slice(uvs, 6, 6), corners(glyphB.cdUVBounds));
    EXPECT_EQ(slice(uvs, 12, 6), corners(glyphA.cdUVBounds));
}

TEST(FontAtlas, AScaledPieceIsPlacedByItsMatrixThenMovedByThePen)
{
    // 'a' is one em wide; 's' is the small box at half size.
    RecordedAtlas a(roomFont(), {1024, 64, 2});
    const Mesh mesh = buildTextMesh(a.atlas, {0, 1.25f}, U"as");
    // Both characters resolve to glyph 1, so one quad serves for the full-size and the half-size
    // piece.
    const V4F quad = a.atlas.atlasGlyphs.get().at(1).cdQuadBounds;
    const std::vector<V2F> positions = attribute(mesh, "position");
    ASSERT_EQ(positions.size(), 12u);
    // The quad is halved, but the pen of 1.0 is not: applying the matrix after the pen would put
    // the piece at 0.5.
    EXPECT_EQ(slice(positions, 6, 6),
              corners(V4F{0.5f * quad.x, 0.5f * quad.y, 0.5f * quad.z, 0.5f * quad.w}, 1.0f));
}

TEST(FontAtlas, AnAccentedLetterInATextDrawsItsAccentFirst)
{
    RecordedAtlas a(dejaVu(), {1024, 72, 2});
    const Mesh mesh = buildTextMesh(a.atlas, {0, 1.25f}, U"\u00C1");
    const CharacterDescriptor& d = a.atlas.atlasIndex.get().at(U'\u00C1');
    const GlyphDescriptor& base = a.atlas.atlasGlyphs.get().at(d.cdGlyphs[0].second);
    const GlyphDescriptor& mark = a.atlas.atlasGlyphs.get().at(d.cdGlyphs[1].second);
    const std::vector<V2F> positions = attribute(mesh, "position");
    ASSERT_EQ(positions.size(), 12u);
    // The accent is the index's second piece but takes the first six vertices. The pen is at the
    // origin, so its whole shift, 1280 / 2048 and 373 / 2048 em, comes from its matrix.
    EXPECT_EQ(slice(positions, 0, 6), corners(mark.cdQuadBounds, 0.625f, 0.18212890625f));
    EXPECT_EQ(slice(positions, 6, 6), corners(base.cdQuadBounds));
    // The texture coordinates must follow the same reversed order, or the accent's quad would show
    // the letter's cell.
    EXPECT_EQ(slice(attribute(mesh, "uv"), 0, 6), corners(mark.cdUVBounds));
}
