#pragma once
// The font atlas: one square texture per font into which glyphs are baked on first use, the
// tables that say where each baked glyph lies, and the layout of strings into text meshes.
//
// Atlas model
// -----------
// A `FontAtlas` is one font's cache on the GPU: the bake renderer (which owns the atlas texture),
// three mutable cells (the character index, the glyph table and the packing tree), the font, the
// bake back end and the options. The cells are `GL::Type::Cell`s, so copies of an atlas share them;
// entries are only ever added, never changed or evicted, so the atlas only fills up. A bake replaces
// a cell's contents whole: a reference into a cell is good until the next bake.
//
//     FontAtlas atlas = createFontAtlas(font, fontRenderer, {1024, 72, 2});   // GL context current
//     Mesh text = buildTextMesh(atlas, {0.0f, 1.25f}, U"Loading...");   // bakes, then lays out
//     TextureData texture = getTextureData(atlas);                         // the "atlas" output
//
// The bake back end (`FontRenderer`) is three operations: the pipeline description of the bake
// renderer, the clearing of a new renderer, and the bake of one glyph into its cell. Nothing in
// this module touches GL: the back end draws, and compiling the pipeline into a renderer is handed
// in as `compile` (the three-argument `createFontAtlas` hands in the engine's renderer compiler,
// which the program uses with the composite-distance-field back end `fontRenderer`);
// `createFontAtlas` sets the renderer's screen size to the atlas size through the renderer's own
// action and runs the clear.
//
// Baking a character
// ------------------
// `renderCharacter` asks the font for the character's advance and glyph pieces (a composite glyph
// is one piece per leaf component, each with the scalings of the composite levels above it,
// outermost first). Every piece not yet in the glyph table gets a cell of
//     ceil(extent x scale / unitsPerEm) + 2 x padding + 1
// texels per axis from the packing tree, is flattened into polylines (`glyphOutline`), baked by the
// back end and entered in the glyph table; the character enters the index only once all its pieces
// are in, so a character that found no room is tried again, piece by piece, on its next use. A
// glyph shared by several characters (a composite component, glyph 0 for every missing character)
// is baked once. Cells are addressed half a texel before their first texel, both in texture
// coordinates (`cdUVBounds`) and in the clip-space corner handed to the back end. A cell whose size
// is not finite or too large for a machine integer counts as no room, like a cell the tree cannot
// place.
//
// A piece's place inside its character is a 3 x 3 matrix of three rows applied to the row vector
// (x, y, 1) (`compositeTransform`): each composite level maps (x, y) to (a x + c y + tx, b x + d y +
// ty), the innermost level acting first. Its offset (e, f) is scaled by the TrueType composite rule:
// tx = e m / unitsPerEm with m = max(|a|, |b|), doubled when ||a| - |c|| <= 33/65536, and ty alike
// with n = max(|c|, |d|), doubled when ||b| - |d|| <= 33/65536. The rule applies to every offset
// the font reader gives, also to the offset it computes for a component placed by matching points.
//
// Flattening (`flattenQuadratic`) halves a quadratic segment's parameter interval until the two
// chords of a half turn by at most about 4.4 degrees (cosine >= 0.997f) or one chord has no length,
// with an explicit stack of intervals; each final interval gives its midpoint and its end point.
//
// Layout
// ------
// `layoutText` moves a pen (in ems, y up) from (0, 0): a newline goes to x = 0 of the next line
// (y - line height); a character without an index entry (no room) is skipped and does not move the
// pen; any other character places each of its pieces (in reverse order) and moves the pen by its
// advance plus the letter spacing. No kerning, wrapping or alignment. Each placed piece becomes six
// vertices (two counter-clockwise triangles): the corners of its cell's quad are mapped through the
// piece's matrix and then moved by the pen, so a scaled component's pen offset is not scaled; the
// texture coordinates are the cell's corners in the same order. `buildTextMesh` bakes every
// character first, then lays out from the index and glyph table as they are after the bakes.
//
// Failures: a font whose glyph data cannot be read stops the bake with the reader's user error; a
// renderer without the sampler output "atlas" stops `getTextureData`; an index entry naming a glyph
// that is not in the glyph table (never made by `renderCharacter`) stops the layout.
//
// Packing tree
// ------------
// Every baked glyph occupies a rectangular cell of texels. The packing tree records which parts of
// the texture are taken and which are free, as a binary tree of rectangles cut by guillotine cuts:
//
//     Tree(IRect(0, 0, 1024, 1024), Free{})                  a new atlas: one free rectangle
//     auto [next, cell] = packRect(tree, 30, 40);            cell: IRect 0 0 30 40
//
// `packRect` searches depth first, the first child of a `Split` before the second, and takes the
// first free rectangle that can hold the request; nothing looks for a best fit. A free rectangle
// of exactly the requested size becomes `Taken`; a larger one is cut once along the axis with the
// larger leftover (side by side when the leftover width exceeds the leftover height, else one
// above the other, ties included) and its first part once more along the other axis, so the cell
// always sits at the free rectangle's corner with the smallest coordinates and one insertion adds
// at most two `Split` nodes. A request that fits nowhere places nothing and returns the tree as it
// was; that is no error (the caller counts the glyph as not baked).
//
// Trees are immutable values: an insertion returns a new tree that shares every unchanged subtree
// with the old one, so keeping the old tree costs nothing and a failed insertion needs no undo.
// Tree depth grows with the number of insertions, so the search, the comparison and the release
// of trees all walk with explicit stacks: no tree is too deep to insert into, compare or drop.
//
// `IRect` and `ISize` have the engine's textual form ("IRect 0 0 1024 1024", a negative field in
// parentheses: "IRect (-1) 0 2 2"), equality and ordering; a `Tree` compares structurally.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Font/Common.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "Vexlin/GL/Type.hpp"
#include "Vexlin/Language.hpp"
#include "platform/TrueType.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlin::Font {

// ---------------------------------------------------------------------------------------------
// Packing tree.

// A rectangle of texels: the corner with the smallest coordinates, then width and height.
struct IRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    static constexpr std::string_view name = "IRect";
    static constexpr auto fields = std::make_tuple(&IRect::x, &IRect::y, &IRect::w, &IRect::h);
};
VEXLIN_VALUE_SERVICES(IRect);

// A size in texels.
struct ISize {
    std::int64_t w = 0;
    std::int64_t h = 0;
    static constexpr std::string_view name = "ISize";
    static constexpr auto fields = std::make_tuple(&ISize::w, &ISize::h);
};
VEXLIN_VALUE_SERVICES(ISize);

struct Tree;

// The node's rectangle is cut into the two child rectangles (first at the smaller coordinate).
// The children are held shared and never changed.
class Split {
public:
    static constexpr std::string_view name = "Split";

    Split(Tree first, Tree second);

    const Tree& first() const { return *first_; }
    const Tree& second() const { return *second_; }

private:
    friend struct Tree;
    friend struct SplitAccess; // the insertion, which shares unchanged subtrees
    Split(std::shared_ptr<Tree> first, std::shared_ptr<Tree> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }

    std::shared_ptr<Tree> first_;
    std::shared_ptr<Tree> second_;
};

// The node's rectangle is exactly one glyph's cell.
struct Taken {
    static constexpr std::string_view name = "Taken";
};

// The node's rectangle is empty.
struct Free {
    static constexpr std::string_view name = "Free";
};

struct TreeNode : Core::SumOf<Split, Taken, Free> {
    using SumOf::SumOf;
};

// One node of the packing tree: its rectangle and its state.
struct Tree {
    IRect rect;
    TreeNode node;

    Tree(IRect r, TreeNode n) : rect(r), node(std::move(n)) {}
    // The state built in place from its alternative.
    Tree(IRect r, Split n) : rect(r), node(std::move(n)) {}
    Tree(IRect r, Taken n) : rect(r), node(n) {}
    Tree(IRect r, Free n) : rect(r), node(n) {}
    Tree(const Tree&) = default;
    Tree(Tree&&) noexcept = default;
    Tree& operator=(const Tree&) = default;
    Tree& operator=(Tree&&) noexcept = default;
    // Releases subtrees owned only by this tree one after the other, never recursively.
    ~Tree();
};

inline Split::Split(Tree first, Tree second)
    : first_(std::make_shared<Tree>(std::move(first))), second_(std::make_shared<Tree>(std::move(second)))
{
}

// Structural equality: same rectangles and states all the way down.
bool operator==(const Tree& a, const Tree& b);
inline bool operator!=(const Tree& a, const Tree& b)
{
    return !(a == b);
}

// Places a cell of rw x rh texels: the new tree and the placed cell, or the unchanged tree and
// nothing when no free rectangle can hold the request.
std::pair<Tree, std::optional<IRect>> packRect(const Tree& tree, std::int64_t rw, std::int64_t rh);

// ---------------------------------------------------------------------------------------------
// Atlas model.

// A 3 x 3 matrix as three rows r0, r1, r2: (x, y) maps to (x, y, 1) times the matrix.
using M33F = Core::V3<V3F>;

// A glyph's number in its font.
using GlyphIndex = std::uint32_t;

// One character of the index: its pieces (placement, glyph) in the font's order and its advance.
struct CharacterDescriptor {
    std::vector<std::pair<M33F, GlyphIndex>> cdGlyphs;
    float cdAdvance; // ems
    friend bool operator==(const CharacterDescriptor&, const CharacterDescriptor&) = default;
};

// One baked glyph: its cell in texture coordinates and the quad showing the cell in ems relative to
// the glyph's origin, both (left, bottom, right, top).
struct GlyphDescriptor {
    V4F cdUVBounds;
    V4F cdQuadBounds;
    friend bool operator==(const GlyphDescriptor&, const GlyphDescriptor&) = default;
};

// Character code point -> descriptor, and glyph index -> descriptor.
using CharacterIndex = std::map<char32_t, CharacterDescriptor>;
using GlyphTable = std::map<GlyphIndex, GlyphDescriptor>;

struct FontAtlasOptions {
    std::int64_t atlasSize;          // texels per side of the atlas texture
    std::int64_t atlasLetterScale;   // texels per em
    std::int64_t atlasLetterPadding; // texels of margin around a glyph inside its cell
    friend bool operator==(const FontAtlasOptions&, const FontAtlasOptions&) = default;
};
inline constexpr FontAtlasOptions defaultOptions{1024, 64, 2};

struct TextStyle {
    float textLetterSpacing; // ems added to the pen after every laid-out character
    float textLineHeight;    // ems the pen goes down at a newline
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};
inline constexpr TextStyle defaultTextStyle{0.0f, 1.25f};

struct FontAtlas;

// One polyline per contour of a glyph, in font units.
using GlyphOutlines = std::vector<std::vector<V2F>>;

// The bake back end.
struct FontRenderer {
    // The bake renderer's pipeline; compiled, it has the sampler output "atlas" of atlasSize^2.
    std::function<Language::GPOutput(const FontAtlasOptions&)> frPipeline;
    // Run once on a new bake renderer: leaves the atlas texture empty and ready for baking.
    std::function<void(const GL::Type::Renderer&)> frClearSurface;
    // Draws one glyph (outlines, lower corner (minX, minY) in font units, the cell's corner in the
    // atlas's clip space) into its cell: the lower corner lands atlasLetterPadding texels inside the
    // cell, one em spans atlasLetterScale texels. Reads the atlas's renderer, font and options only,
    // and leaves no object attached to the renderer.
    std::function<void(const FontAtlas&, const GlyphOutlines& outlines, V2F lowerCorner, V2F cellCorner)>
        frBakeGlyph;
};

struct FontAtlas {
    GL::Type::Renderer atlasRenderer;
    GL::Type::Cell<CharacterIndex> atlasIndex; // characters whose pieces are all baked
    GL::Type::Cell<GlyphTable> atlasGlyphs;    // baked glyphs
    GL::Type::Cell<Tree> atlasTree;            // the texture's cells
    Platform::TrueTypeFont atlasFont;
    FontRenderer atlasFontRenderer;
    FontAtlasOptions atlasOptions;
};

// Compiles a pipeline description into a renderer (the engine's renderer compiler).
using CompileRenderer = std::function<GL::Type::Renderer(const Language::GPOutput&)>;

// A new atlas: the back end's pipeline compiled, its screen size set to atlasSize x atlasSize, the
// clear run, empty tables and one free rectangle covering the texture. Failures of the compiler and
// the back end pass on.
FontAtlas createFontAtlas(const CompileRenderer& compile, Platform::TrueTypeFont font, FontRenderer backEnd,
                          FontAtlasOptions options);

// The same with the engine's renderer compiler (`Vexlin::GL::compileRenderer`, which writes its
// graph dump and trace); the GL context must be current.
FontAtlas createFontAtlas(Platform::TrueTypeFont font, FontRenderer backEnd, FontAtlasOptions options);

// The atlas texture: the bake renderer's sampler output "atlas".
GL::Type::TextureData getTextureData(const FontAtlas& atlas);

// ---------------------------------------------------------------------------------------------
// Baking.

// Bakes what the atlas lacks of the character; true when the character is in the index afterwards.
bool renderCharacter(const FontAtlas& atlas, char32_t character);

// The placement of a piece from its scalings (outermost first), offsets taken to ems.
M33F compositeTransform(const std::vector<Platform::CompositeScaling>& scalings, float unitsPerEm);

// A contour (on- and off-curve points alternating) as a polyline without its starting point.
std::vector<V2F> glyphOutline(const Platform::Contour& contour);

// The points of the quadratic segment p0, p1, p2 in increasing parameter, p0 itself left out.
std::vector<V2F> flattenQuadratic(V2F p0, V2F p1, V2F p2);

// ---------------------------------------------------------------------------------------------
// Layout.

// One placed piece: its matrix, the quad of its cell (ems, unmoved) and the pen it is placed at.
struct GlyphPlacement {
    M33F matrix;
    V4F quad;
    V2F pen;
    friend bool operator==(const GlyphPlacement&, const GlyphPlacement&) = default;
};

// The placements and texture rectangles of a text, in drawing order.
std::pair<std::vector<GlyphPlacement>, std::vector<V4F>> layoutText(const TextStyle& style,
                                                                    const CharacterIndex& index,
                                                                    const GlyphTable& glyphs,
                                                                    std::u32string_view text);

// Bakes the text's characters and returns its mesh: "position" (ems) and "uv" (A_V2F, six vertices
// per placed piece), P_Triangles, not uploaded.
GL::Mesh::Mesh buildTextMesh(const FontAtlas& atlas, const TextStyle& style, std::u32string_view text);

} // namespace Vexlin::Font
