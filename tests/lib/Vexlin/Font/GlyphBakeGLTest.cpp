// Glyphs of the show's first font (DejaVu Sans Bold) baked into the show's atlas (1024, 72, 2) on
// the driver, read back and compared with FreeType's own rasteriser; the bake's attachments,
// uploads and matrices as GL calls; degenerate contours.
//
// Where a glyph lands: the bake matrix puts the padded glyph box on the scratch texture (2 texels
// per font unit x scale / unitsPerEm), the blit square starts half a texel before the cell and its
// fragment at atlas texel i reads scratch texel 2 (i - cellX + 1), whose centre is the glyph point
// origin - padding + (i - cellX + 1.25) unitsPerEm / scale. FreeType renders the same glyph so
// that its pixel i - cellX has its centre there: font units scaled by scale / unitsPerEm, moved by
// padding - 0.75 pixels from the glyph origin.

#include "AtlasTestSupport.hpp"
#include "BakeGLSupport.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "support/GLCallRecorder.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace Vexlin::Font;
using BakeGL::Texel;
namespace T = Vexlin::GL::Type;

namespace {

constexpr FontAtlasOptions showOptions{1024, 72, 2};

// The decoded distance of a texel, as the text shaders compute it.
float decode(const Texel& t)
{
    const auto step = [](float edge, float x) { return x < edge ? 0.0f : 1.0f; };
    return std::max(std::max(t[0] * step(0.5f, t[2]), t[1] * step(0.5f, t[3])), std::min(t[0], t[1]));
}

// A coverage mask, bottom row first.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<bool> inside;

    bool at(int x, int y) const { return inside[static_cast<std::size_t>(y * width + x)]; }
};

// FreeType over the show's first font, opened from the same file.
struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    AtlasTest::Bytes bytes = AtlasTest::readFile("fonts/Orbitron-Bold.ttf");

    FreeType()
    {
        if (FT_Init_FreeType(&library) != 0 ||
            FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0) {
            throw std::runtime_error("FreeType cannot open fonts/Orbitron-Bold.ttf");
        }
    }
    ~FreeType()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // The glyph rendered by FreeType's rasteriser (anti-aliased, coverage at least one half counts
    // as inside) into a width x height bitmap whose pixel (0, 0) faces the cell's first texel.
    Mask mask(GlyphIndex glyph, V2F origin, int width, int height) const
    {
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            throw std::runtime_error("FreeType cannot load glyph " + std::to_string(glyph));
        }
        const FT_Outline& stored = face->glyph->outline;
        FT_Outline outline;
        FT_Outline_New(library, static_cast<FT_UInt>(stored.n_points), stored.n_contours, &outline);
        FT_Outline_Copy(&stored, &outline);
        const double scale = static_cast<double>(showOptions.atlasLetterScale) / face->units_per_EM;
        const double shift = static_cast<double>(showOptions.atlasLetterPadding) - 0.75;
        for (int k = 0; k < outline.n_points; ++k) {
            FT_Vector& p = outline.points[k];
            p.x = std::lround(((static_cast<double>(p.x) - origin.x) * scale + shift) * 64.0);
            p.y = std::lround(((static_cast<double>(p.y) - origin.y) * scale + shift) * 64.0);
        }
        std::vector<unsigned char> buffer(static_cast<std::size_t>(width * height), 0);
        FT_Bitmap bitmap{};
        bitmap.rows = static_cast<unsigned>(height);
        bitmap.width = static_cast<unsigned>(width);
        bitmap.pitch = width; // first row in memory is the top one
        bitmap.buffer = buffer.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Get_Bitmap(library, &outline, &bitmap);
        FT_Outline_Done(library, &outline);
        Mask m{width, height, std::vector<bool>(buffer.size())};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                m.inside[static_cast<std::size_t>(y * width + x)] =
                    buffer[static_cast<std::size_t>((height - 1 - y) * width + x)] >= 128;
            }
        }
        return m;
    }
};

// A glyph's cell in the atlas, recovered from its texture coordinates.
struct Cell {
    int x, y, w, h;
};

Cell cellOf(const GlyphDescriptor& d)
{
    const auto texel = [](float u) { return static_cast<int>(std::lround(u * 1024.0f + 0.5f)); };
    const int x = texel(d.cdUVBounds.x);
    const int y = texel(d.cdUVBounds.y);
    return {x, y, texel(d.cdUVBounds.z) - x, texel(d.cdUVBounds.w) - y};
}

// The smallest x and y over the stored points of a piece, as the atlas computes them.
V2F originOf(const Platform::GlyphPiece& piece)
{
    std::optional<V2F> o;
    for (const Platform::Contour& contour : piece.contours) {
        for (const Platform::GlyphPoint& p : contour) {
            const V2F q{static_cast<float>(p.x), static_cast<float>(p.y)};
            o = o ? V2F{std::min(o->x, q.x), std::min(o->y, q.y)} : q;
        }
    }
    return o.value_or(V2F{0.0f, 0.0f});
}

struct Overlap {
    std::int64_t intersection = 0;
    std::int64_t onion = 0; // the union
    std::int64_t baked = 0;
    double ratio() const
    {
        return onion == 0 ? 0.0 : static_cast<double>(intersection) / static_cast<double>(onion);
    }
};

struct ShowAtlas : BakeGL::OnDriver {
    std::optional<FontAtlas> atlas;
    FreeType freeType;

    void SetUp() override
    {
        BakeGL::OnDriver::SetUp();
        atlas.emplace(
            BakeGL::quietly([] { return createFontAtlas(AtlasTest::dejaVu(), fontRenderer, showOptions); }));
    }
    void TearDown() override { atlas->atlasRenderer.dispose(); }

    BakeGL::TextureImage image() const { return BakeGL::readTexture(getTextureData(*atlas).textureObject); }

    bool bake(char32_t c)
    {
        return BakeGL::quietly([&] { return renderCharacter(*atlas, c); });
    }

    // The baked pieces of a character against FreeType's masks of the same glyphs, over the cells.
    Overlap overlap(char32_t c, const BakeGL::TextureImage& img) const
    {
        Overlap o;
        const float upem = static_cast<float>(AtlasTest::dejaVu().unitsPerEm());
        EXPECT_EQ(upem, 2048.0f);
        for (const Platform::GlyphPiece& piece : AtlasTest::dejaVu().characterGlyphs(c).pieces) {
            const Cell cell = cellOf(atlas->atlasGlyphs.get().at(piece.glyphIndex));
            const Mask reference = freeType.mask(piece.glyphIndex, originOf(piece), cell.w, cell.h);
            for (int y = 0; y < cell.h; ++y) {
                for (int x = 0; x < cell.w; ++x) {
                    const bool baked = decode(img.at(cell.x + x, cell.y + y)) >= 0.5f;
                    const bool drawn = reference.at(x, y);
                    o.intersection += baked && drawn;
                    o.onion += baked || drawn;
                    o.baked += baked;
                }
            }
        }
        return o;
    }
};

bool allZero(const BakeGL::TextureImage& image)
{
    return std::all_of(image.texels.begin(), image.texels.end(), [](const Texel& t) {
        return t == Texel{0, 0, 0, 0};
    });
}

} // namespace

TEST_F(ShowAtlas, ANewAtlasReadsZeroWithOnlyTheBlitQuadAttached)
{
    const BakeGL::TextureImage img = image();
    EXPECT_EQ(img.width, 1024);
    EXPECT_EQ(img.height, 1024);
    EXPECT_TRUE(allZero(img));
    EXPECT_EQ(BakeGL::objectCount(atlas->atlasRenderer), 1u);
    EXPECT_EQ(BakeGL::objectCount(atlas->atlasRenderer, "blitStream"), 1u);
}

TEST_F(ShowAtlas, BakedGlyphsCoverWhatFreeTypesRasteriserCovers)
{
    // "Á" is a composite of two pieces (the letter and the accent), each in a cell of its own.
    const std::u32string characters = U"agO@\u00C1";
    for (char32_t c : characters) {
        ASSERT_TRUE(bake(c));
    }
    EXPECT_EQ(BakeGL::objectCount(atlas->atlasRenderer), 1u);
    const BakeGL::TextureImage img = image();
    for (char32_t c : characters) {
        const Overlap o = overlap(c, img);
        EXPECT_GT(o.baked, 200) << static_cast<std::uint32_t>(c);
        EXPECT_GE(o.ratio(), 0.9) << static_cast<std::uint32_t>(c) << ": " << o.intersection << " / "
                                  << o.onion;
        RecordProperty("iou_U+" + std::to_string(static_cast<std::uint32_t>(c)), std::to_string(o.ratio()));
        std::cout << "intersection over union, U+" << std::hex << static_cast<std::uint32_t>(c) << std::dec
                  << ": " << o.ratio() << "\n";
    }
    // Every value is a number, and the distances stay in [0, 1] (the band's x runs from 0 to 1).
    for (const Texel& t : img.texels) {
        for (float v : t) {
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        }
    }
}

TEST_F(ShowAtlas, BakeReadsItsOwnScratchTextureWhateverWasBoundSinceTheLastRender)
{
    ASSERT_TRUE(bake(U'a'));
    // A texture upload between bakes (the show uploads its images between the second font's
    // bakes) leaves its texture bound on unit 0, where the blit's sampler reads; were the bake to
    // read that texture of ones, the whole blit square would count as inside.
    GLuint ones = 0;
    glGenTextures(1, &ones);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, ones);
    const float white[4] = {1, 1, 1, 1};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ASSERT_TRUE(bake(U'O'));
    glDeleteTextures(1, &ones);
    const BakeGL::TextureImage img = image();
    EXPECT_GE(overlap(U'a', img).ratio(), 0.9);
    EXPECT_GE(overlap(U'O', img).ratio(), 0.9);
}

TEST_F(ShowAtlas, AGlyphWithoutContoursIsStillAttachedDrawnAndDetached)
{
    const T::Renderer& r = atlas->atlasRenderer;
    const std::int64_t nextID = r.objectIDSeed.get();
    const float corner = 2.0f * (100.0f - 0.5f) / 1024.0f - 1.0f;
    std::vector<std::string> calls;
    {
        TestSupport::GLCallRecorder recorder;
        BakeGL::quietly([&] { bakeGlyph(*atlas, {}, V2F{0.0f, 0.0f}, V2F{corner, corner}); });
        calls = recorder.lines({"glBufferData", "glUniformMatrix3fv", "glDrawArrays"});
    }
    // Two objects were added (ids taken) and removed again.
    EXPECT_EQ(r.objectIDSeed.get(), nextID + 2);
    EXPECT_EQ(BakeGL::objectCount(r), 1u);
    // Two empty uploads; the fill and the outline pass draw their empty objects with the bake
    // matrix, the blit its quad with the blit matrix.
    const M33F bake = bakeMatrix(2048.0f, showOptions, V2F{0.0f, 0.0f});
    const M33F blit = blitMatrix(showOptions, V2F{corner, corner});
    // The nine values of a matrix upload, and of a matrix column by column.
    const auto uploaded = [](const std::string& call) {
        std::vector<float> values;
        std::size_t at = call.find('[');
        while (at != std::string::npos && call[at] != ']') {
            char* end = nullptr;
            values.push_back(std::strtof(call.c_str() + at + 1, &end));
            at = static_cast<std::size_t>(end - call.c_str());
        }
        return values;
    };
    const auto columns = [](const M33F& m) {
        return std::vector<float>{m.x.x, m.x.y, m.x.z, m.y.x, m.y.y, m.y.z, m.z.x, m.z.y, m.z.z};
    };
    std::vector<std::string> draws, uploads, matrices;
    for (const std::string& c : calls) {
        (c.rfind("glDrawArrays", 0) == 0   ? draws
         : c.rfind("glBufferData", 0) == 0 ? uploads
                                           : matrices)
            .push_back(c);
    }
    EXPECT_EQ(uploads.size(), 2u);
    for (const std::string& u : uploads) {
        EXPECT_NE(u.find("(GL_ARRAY_BUFFER, 0,"), std::string::npos) << u;
    }
    EXPECT_EQ(draws, (std::vector<std::string>{"glDrawArrays(GL_TRIANGLES, 0, 0)",
                                               "glDrawArrays(GL_TRIANGLES, 0, 0)",
                                               "glDrawArrays(GL_TRIANGLES, 0, 6)"}));
    ASSERT_EQ(matrices.size(), 3u) << ::testing::PrintToString(calls);
    EXPECT_EQ(uploaded(matrices[0]), columns(bake)) << matrices[0];
    EXPECT_EQ(uploaded(matrices[1]), columns(bake)) << matrices[1];
    EXPECT_EQ(uploaded(matrices[2]), columns(blit)) << matrices[2];
    EXPECT_TRUE(allZero(image()));
}

TEST_F(ShowAtlas, TheOutlineMeshIsUploadedFirstAndEveryObjectIsGoneAfterTheBake)
{
    const Platform::GlyphPiece piece = AtlasTest::dejaVu().characterGlyphs(U'I').pieces.at(0);
    GlyphOutlines outlines;
    for (const Platform::Contour& contour : piece.contours) {
        outlines.push_back(glyphOutline(contour));
    }
    const GlyphOutlineGeometry geometry = glyphOutlineGeometry(outlines, paddingUnits(2048.0f, showOptions));
    const std::size_t outlineBytes = outlineVertices(geometry).size() * 24;
    const std::size_t fillBytes = fillTriangles(geometry).size() * 8;
    ASSERT_GT(outlineBytes, 0u);
    ASSERT_GT(fillBytes, 0u);
    std::vector<std::string> uploads;
    {
        TestSupport::GLCallRecorder recorder;
        BakeGL::quietly([&] { bakeGlyph(*atlas, outlines, originOf(piece), V2F{-1.0f, -1.0f}); });
        uploads = recorder.lines({"glBufferData"});
    }
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0].find("(GL_ARRAY_BUFFER, " + std::to_string(outlineBytes) + ","), std::string::npos)
        << uploads[0];
    EXPECT_NE(uploads[1].find("(GL_ARRAY_BUFFER, " + std::to_string(fillBytes) + ","), std::string::npos)
        << uploads[1];
    EXPECT_EQ(BakeGL::objectCount(atlas->atlasRenderer), 1u);
}

TEST_F(ShowAtlas, RepeatedAndClosingPointsBakeLikeTheCleanContour)
{
    // A diamond of 600 units, once clean and once with every point doubled and the first point
    // repeated at the end, baked into two cells: both are finite and texel for texel the same.
    // Clockwise, as TrueType keeps a filled area on the right.
    const GlyphOutlines clean{{{300, 0}, {0, 300}, {300, 600}, {600, 300}}};
    const GlyphOutlines repeated{
        {{300, 0}, {300, 0}, {0, 300}, {0, 300}, {300, 600}, {600, 300}, {600, 300}, {300, 0}}};
    const auto corner = [](int texel) { return 2.0f * (static_cast<float>(texel) - 0.5f) / 1024.0f - 1.0f; };
    BakeGL::quietly([&] {
        bakeGlyph(*atlas, clean, V2F{0, 0}, V2F{corner(0), corner(0)});
        bakeGlyph(*atlas, repeated, V2F{0, 0}, V2F{corner(200), corner(0)});
    });
    const BakeGL::TextureImage img = image();
    int inside = 0;
    for (int y = 0; y < 110; ++y) {
        for (int x = 0; x < 110; ++x) {
            const Texel& a = img.at(x, y);
            const Texel& b = img.at(200 + x, y);
            for (int k = 0; k < 4; ++k) {
                ASSERT_TRUE(std::isfinite(a[k]) && std::isfinite(b[k])) << x << " " << y;
            }
            ASSERT_EQ(a, b) << x << " " << y;
            inside += decode(a) >= 0.5f;
        }
    }
    // The diamond's area, 180 000 square units, is about 222 texels at 72 / 2048 texels per unit.
    EXPECT_NEAR(inside, 222, 25);
}
