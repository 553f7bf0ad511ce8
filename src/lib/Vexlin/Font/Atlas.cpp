// The font atlas: creation, character baking and text layout (see Atlas.hpp).

#include "Vexlin/Font/Atlas.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vexlin::Font {

namespace {

// The failure location of the texture lookup.
constexpr std::string_view textureLookupLocation = "src\\lib\\Vexlin\\Font\\Atlas:137:5-77";

// What one bake call uses of the options and the font, computed once per call.
struct BakeScale {
    float s;                             // texels per em
    float padEm;                         // the padding in ems
    std::optional<std::int64_t> padding; // 2 x padding + 1 texels (none when it overflows)
    float upem;                          // font units per em
    float texel;                         // one texel in texture coordinates
};

BakeScale bakeScale(const FontAtlas& atlas)
{
    const FontAtlasOptions& o = atlas.atlasOptions;
    BakeScale k{};
    k.s = static_cast<float>(o.atlasLetterScale);
    k.padEm = static_cast<float>(o.atlasLetterPadding) / k.s;
    std::int64_t pad2 = 0;
    std::int64_t padding = 0;
    if (!__builtin_mul_overflow(o.atlasLetterPadding, std::int64_t{2}, &pad2) &&
        !__builtin_add_overflow(pad2, std::int64_t{1}, &padding)) {
        k.padding = padding;
    }
    k.upem = static_cast<float>(atlas.atlasFont.unitsPerEm());
    k.texel = (2.0f / static_cast<float>(o.atlasSize)) / 2.0f;
    return k;
}

// Texels of a cell along one axis for a glyph extent in font units, or none when the size is not
// a number or is beyond machine integers (no atlas has room for it).
std::optional<std::int64_t> cellSide(float extent, const BakeScale& k)
{
    const float texels = std::ceil(extent * k.s / k.upem);
    constexpr float limit = 0x1p62f;
    if (!k.padding || !(texels >= -limit && texels <= limit)) {
        return std::nullopt;
    }
    std::int64_t side = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(texels), *k.padding, &side)) {
        return std::nullopt;
    }
    return side;
}

// The smallest and largest x and y over a piece's points; all 0 for a piece without points.
struct Bounds {
    std::int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

Bounds pieceBounds(const Platform::GlyphPiece& piece)
{
    Bounds b;
    bool first = true;
    for (const Platform::Contour& contour : piece.contours) {
        for (const Platform::GlyphPoint& p : contour) {
            if (first) {
                b = {p.x, p.y, p.x, p.y};
                first = false;
            } else {
                b.minX = std::min(b.minX, p.x);
                b.minY = std::min(b.minY, p.y);
                b.maxX = std::max(b.maxX, p.x);
                b.maxY = std::max(b.maxY, p.y);
            }
        }
    }
    return b;
}

// Makes sure one piece's glyph is in the glyph table; false when its cell finds no room.
bool bakePiece(const FontAtlas& atlas, const Platform::GlyphPiece& piece, const BakeScale& k)
{
    if (atlas.atlasGlyphs.get().contains(piece.glyphIndex)) {
        return true;
    }
    const Bounds b = pieceBounds(piece);
    const float minX = static_cast<float>(b.minX);
    const float minY = static_cast<float>(b.minY);
    const float maxX = static_cast<float>(b.maxX);
    const float maxY = static_cast<float>(b.maxY);
    const std::optional<std::int64_t> w = cellSide(maxX - minX, k);
    const std::optional<std::int64_t> h = cellSide(maxY - minY, k);
    if (!w || !h) {
        return false;
    }
    auto [tree, cell] = packRect(atlas.atlasTree.get(), *w, *h);
    if (!cell) {
        return false;
    }

    GlyphOutlines outlines;
    outlines.reserve(piece.contours.size());
    for (const Platform::Contour& contour : piece.contours) {
        outlines.push_back(glyphOutline(contour));
    }
    // Cells are addressed half a texel before their first texel.
    const float left = (static_cast<float>(cell->x) - 0.5f) * k.texel;
    const float bottom = (static_cast<float>(cell->y) - 0.5f) * k.texel;
    const float right = (static_cast<float>(cell->x + cell->w) - 0.5f) * k.texel;
    const float top = (static_cast<float>(cell->y + cell->h) - 0.5f) * k.texel;
    const V2F cellCorner{2.0f * left - 1.0f, 2.0f * bottom - 1.0f};

    atlas.atlasFontRenderer.frBakeGlyph(atlas, outlines, V2F{minX, minY}, cellCorner);
    atlas.atlasTree.set(std::move(tree));

    const float qx = minX / k.upem - k.padEm;
    const float qy = minY / k.upem - k.padEm;
    const GlyphDescriptor descriptor{
        V4F{left, bottom, right, top},
        V4F{qx, qy, qx + static_cast<float>(cell->w) / k.s, qy + static_cast<float>(cell->h) / k.s}};
    GlyphTable glyphs = atlas.atlasGlyphs.get();
    glyphs.insert_or_assign(piece.glyphIndex, descriptor);
    atlas.atlasGlyphs.set(std::move(glyphs));
    return true;
}

// The point of the quadratic segment at parameter t.
V2F quadraticPoint(V2F p0, V2F p1, V2F p2, float t)
{
    const float a = (1.0f - t) * (1.0f - t);
    const float b = 2.0f * t * (1.0f - t);
    const float c = t * t;
    return {a * p0.x + b * p1.x + c * p2.x, a * p0.y + b * p1.y + c * p2.y};
}

// The cosine of the turn between two chords: not a number when one has no length.
float chordTurn(V2F d1, V2F d2)
{
    const float l1 = std::sqrt(d1.x * d1.x + d1.y * d1.y);
    const float l2 = std::sqrt(d2.x * d2.x + d2.y * d2.y);
    const V2F u1{d1.x / l1, d1.y / l1};
    const V2F u2{d2.x / l2, d2.y / l2};
    return u1.x * u2.x + u1.y * u2.y;
}

// (x, y, 1) times the matrix.
V2F transformPoint(const M33F& m, float x, float y)
{
    return {m.x.x * x + m.y.x * y + m.z.x, m.x.y * x + m.y.y * y + m.z.y};
}

// The six corners of a rectangle (left, bottom, right, top): two counter-clockwise triangles.
std::array<V2F, 6> quadCorners(const V4F& r)
{
    return {V2F{r.x, r.y}, V2F{r.z, r.y}, V2F{r.z, r.w}, V2F{r.z, r.w}, V2F{r.x, r.w}, V2F{r.x, r.y}};
}

const GlyphDescriptor& lookupGlyph(const GlyphTable& glyphs, GlyphIndex glyph)
{
    auto found = glyphs.find(glyph);
    if (found == glyphs.end()) {
        fatal("IntMap.!: key " + std::to_string(glyph) + " is not an element of the map");
    }
    return found->second;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation.

FontAtlas createFontAtlas(const CompileRenderer& compile, Platform::TrueTypeFont font, FontRenderer backEnd,
                          FontAtlasOptions options)
{
    const Language::GPOutput pipeline = backEnd.frPipeline(options);
    GL::Type::Renderer renderer = compile(pipeline);
    // The size's bits as the unsigned words the renderer takes.
    const auto side = static_cast<std::uint64_t>(options.atlasSize);
    renderer.setScreenSize(side, side);
    backEnd.frClearSurface(renderer);
    GL::Type::Cell<CharacterIndex> index{CharacterIndex{}};
    GL::Type::Cell<GlyphTable> glyphs{GlyphTable{}};
    GL::Type::Cell<Tree> tree{Tree(IRect{0, 0, options.atlasSize, options.atlasSize}, Free{})};
    return FontAtlas{.atlasRenderer = std::move(renderer),
                     .atlasIndex = std::move(index),
                     .atlasGlyphs = std::move(glyphs),
                     .atlasTree = std::move(tree),
                     .atlasFont = std::move(font),
                     .atlasFontRenderer = std::move(backEnd),
                     .atlasOptions = options};
}

FontAtlas createFontAtlas(Platform::TrueTypeFont font, FontRenderer backEnd, FontAtlasOptions options)
{
    return createFontAtlas(GL::compileRenderer, std::move(font), std::move(backEnd), options);
}

GL::Type::TextureData getTextureData(const FontAtlas& atlas)
{
    const auto& outputs = atlas.atlasRenderer.samplerOutput;
    auto found = outputs.find(Core::ByteString("atlas"));
    if (found == outputs.end()) {
        irrefutablePattern(textureLookupLocation, "Data.Maybe.Just textureData");
    }
    return found->second;
}

// ---------------------------------------------------------------------------------------------
// Baking.

bool renderCharacter(const FontAtlas& atlas, char32_t character)
{
    if (atlas.atlasIndex.get().contains(character)) {
        return true;
    }
    const Platform::CharacterGlyphs glyphs = atlas.atlasFont.characterGlyphs(character);
    const BakeScale k = bakeScale(atlas);
    bool complete = true;
    for (const Platform::GlyphPiece& piece : glyphs.pieces) {
        // A piece without room does not keep the later pieces from being baked.
        if (!bakePiece(atlas, piece, k)) {
            complete = false;
        }
    }
    if (!complete) {
        return false;
    }
    CharacterDescriptor descriptor{{}, glyphs.advance / k.upem};
    descriptor.cdGlyphs.reserve(glyphs.pieces.size());
    for (const Platform::GlyphPiece& piece : glyphs.pieces) {
        descriptor.cdGlyphs.emplace_back(compositeTransform(piece.scalings, k.upem), piece.glyphIndex);
    }
    CharacterIndex index = atlas.atlasIndex.get();
    index.insert_or_assign(character, std::move(descriptor));
    atlas.atlasIndex.set(std::move(index));
    return true;
}

M33F compositeTransform(const std::vector<Platform::CompositeScaling>& scalings, float unitsPerEm)
{
    constexpr float tolerance = 33.0f / 65536.0f;
    M33F m{V3F{1.0f, 0.0f, 0.0f}, V3F{0.0f, 1.0f, 0.0f}, V3F{0.0f, 0.0f, 1.0f}};
    for (const Platform::CompositeScaling& scaling : scalings) {
        const float a = static_cast<float>(scaling.a) / 16384.0f;
        const float b = static_cast<float>(scaling.b) / 16384.0f;
        const float c = static_cast<float>(scaling.c) / 16384.0f;
        const float d = static_cast<float>(scaling.d) / 16384.0f;
        float sx = std::max(std::fabs(a), std::fabs(b));
        if (std::fabs(std::fabs(a) - std::fabs(c)) <= tolerance) {
            sx = 2.0f * sx;
        }
        float sy = std::max(std::fabs(c), std::fabs(d));
        if (std::fabs(std::fabs(b) - std::fabs(d)) <= tolerance) {
            sy = 2.0f * sy;
        }
        const float tx = static_cast<float>(scaling.e) * sx / unitsPerEm;
        const float ty = static_cast<float>(scaling.f) * sy / unitsPerEm;
        const V3F r0 = m.x;
        const V3F r1 = m.y;
        const V3F r2 = m.z;
        m.x = V3F{a * r0.x + b * r1.x, a * r0.y + b * r1.y, a * r0.z + b * r1.z};
        m.y = V3F{c * r0.x + d * r1.x, c * r0.y + d * r1.y, c * r0.z + d * r1.z};
        m.z = V3F{tx * r0.x + ty * r1.x + r2.x, tx * r0.y + ty * r1.y + r2.y, tx * r0.z + ty * r1.z + r2.z};
    }
    return m;
}

std::vector<V2F> glyphOutline(const Platform::Contour& contour)
{
    std::vector<V2F> polyline;
    // Segments (p0, p1, p2), (p2, p3, p4), ...; one or two trailing points are dropped.
    for (std::size_t i = 0; i + 2 < contour.size(); i += 2) {
        auto point = [&](std::size_t j) {
            return V2F{static_cast<float>(contour[j].x), static_cast<float>(contour[j].y)};
        };
        const std::vector<V2F> points = flattenQuadratic(point(i), point(i + 1), point(i + 2));
        polyline.insert(polyline.end(), points.begin(), points.end());
    }
    return polyline;
}

std::vector<V2F> flattenQuadratic(V2F p0, V2F p1, V2F p2)
{
    struct Interval {
        float t0;
        float t1;
    };
    std::vector<V2F> points;
    // Intervals still to flatten, the one of smallest parameter on top.
    std::vector<Interval> pending{{0.0f, 1.0f}};
    while (!pending.empty()) {
        const Interval i = pending.back();
        pending.pop_back();
        const float tm = (i.t0 + i.t1) * 0.5f;
        const V2F b0 = quadraticPoint(p0, p1, p2, i.t0);
        const V2F bm = quadraticPoint(p0, p1, p2, tm);
        const V2F b1 = quadraticPoint(p0, p1, p2, i.t1);
        const float turn = chordTurn(V2F{bm.x - b0.x, bm.y - b0.y}, V2F{b1.x - bm.x, b1.y - bm.y});
        // Straight enough, or a chord without length (which also ends the halving once the
        // interval cannot be halved any more in single precision).
        if (turn >= 0.997f || std::isnan(turn)) {
            points.push_back(bm);
            points.push_back(b1);
        } else {
            pending.push_back({tm, i.t1});
            pending.push_back({i.t0, tm});
        }
    }
    return points;
}

// ---------------------------------------------------------------------------------------------
// Layout.

std::pair<std::vector<GlyphPlacement>, std::vector<V4F>> layoutText(const TextStyle& style,
                                                                    const CharacterIndex& index,
                                                                    const GlyphTable& glyphs,
                                                                    std::u32string_view text)
{
    std::vector<GlyphPlacement> placements;
    std::vector<V4F> rectangles;
    V2F pen{0.0f, 0.0f};
    for (char32_t character : text) {
        if (character == U'\n') {
            pen = V2F{0.0f, pen.y - style.textLineHeight};
            continue;
        }
        auto found = index.find(character);
        if (found == index.end()) {
            continue;
        }
        const CharacterDescriptor& descriptor = found->second;
        for (auto piece = descriptor.cdGlyphs.rbegin(); piece != descriptor.cdGlyphs.rend(); ++piece) {
            const GlyphDescriptor& glyph = lookupGlyph(glyphs, piece->second);
            placements.push_back(GlyphPlacement{piece->first, glyph.cdQuadBounds, pen});
            rectangles.push_back(glyph.cdUVBounds);
        }
        pen = V2F{pen.x + descriptor.cdAdvance + style.textLetterSpacing, pen.y};
    }
    return {std::move(placements), std::move(rectangles)};
}

GL::Mesh::Mesh buildTextMesh(const FontAtlas& atlas, const TextStyle& style, std::u32string_view text)
{
    for (char32_t character : text) {
        renderCharacter(atlas, character);
    }
    const auto [placements, rectangles] =
        layoutText(style, atlas.atlasIndex.get(), atlas.atlasGlyphs.get(), text);

    std::vector<V2F> positions;
    std::vector<V2F> uvs;
    positions.reserve(6 * placements.size());
    uvs.reserve(6 * placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const GlyphPlacement& p = placements[i];
        // The piece's matrix first, then the pen: a scaled piece's pen offset stays unscaled.
        for (const V2F& corner : quadCorners(p.quad)) {
            const V2F placed = transformPoint(p.matrix, corner.x, corner.y);
            positions.push_back(V2F{placed.x + p.pen.x, placed.y + p.pen.y});
        }
        for (const V2F& corner : quadCorners(rectangles[i])) {
            uvs.push_back(corner);
        }
    }
    GL::Mesh::Mesh mesh;
    mesh.mAttributes.emplace(Core::ByteString("position"), GL::Mesh::A_V2F{std::move(positions)});
    mesh.mAttributes.emplace(Core::ByteString("uv"), GL::Mesh::A_V2F{std::move(uvs)});
    mesh.mPrimitive = GL::Mesh::P_Triangles{};
    return mesh;
}

} // namespace Vexlin::Font
