/*
 * Opens a font held in memory with FreeType and turns a character into its horizontal metrics and
 * a flat list of quadratic contours. decodeFont copies the bytes, opens the face, checks its
 * tables and caches the horizontal metrics; a failure there comes back as text. characterGlyphs
 * then maps the character to a glyph, looks up its metrics and has pieces walk its components,
 * where a failure stops with a user error instead. The steps of the walk share the face's single
 * glyph slot, which the next load overwrites, so points and component lists are copied out before
 * another glyph is loaded.
 */
#include "platform/TrueType.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <limits>
#include <utility>

namespace Platform {

namespace {

// FreeType's own texts for its error codes, from its error list.
struct FreeTypeErrorText {
    int code;
    const char* text;
};
// clang-format off
#undef FTERRORS_H_
// FreeType's error header expands these three macros once per error, which makes the table below.
// Undefining its include guard lets it be read again after the FreeType headers above. The closing
// entry's null text ends the search in freeTypeErrorText.
#define FT_ERRORDEF(e, v, s) {e, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}}
// clang-format on
const FreeTypeErrorText freeTypeErrors[] =
#include FT_ERRORS_H
    ;

std::string freeTypeErrorText(FT_Error error)
{
    // The base code leaves out the module number that a FreeType build may put in the upper bits,
    // so it can match the table.
    int base = FT_ERROR_BASE(error);
    for (const FreeTypeErrorText* e = freeTypeErrors; e->text != nullptr; ++e)
        if (e->code == base) return e->text;
    return "FreeType error " + std::to_string(error);
}

std::string readFailure(const std::string& reason)
{
    return "cannot read the font: " + reason;
}

// Does not return, so callers use it as a guard and carry on below it as if the condition held.
[[noreturn]] void glyphFailure(FT_UInt glyph, const std::string& reason)
{
    Vexlin::userError("cannot read glyph " + std::to_string(glyph) + " of the font: " + reason);
}

// The range is checked before the cast, which would otherwise wrap: 32767 passes, 32768 stops the
// query. `what` names the quantity in the message.
std::int16_t toInt16(FT_Long value, FT_UInt glyph, const char* what)
{
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        glyphFailure(glyph, std::string(what) + " " + std::to_string(value) + " out of the 16-bit range");
    return static_cast<std::int16_t>(value);
}

bool hasTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    // With no buffer and a length of 0, FreeType just reports the table's length, so success means
    // that the table exists, even if it is empty.
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
}

// One component of a composite glyph as FreeType's sub-glyph query gives it.
struct Component {
    FT_Int glyph;
    FT_UInt flags;
    // The two arguments are x and y offsets when FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES is set in
    // `flags`, otherwise point numbers: arg1 in the composite, arg2 in the component.
    FT_Int arg1;
    FT_Int arg2;
    FT_Matrix matrix;
};

// A glyph still to be loaded, with the scalings and the glyphs of the composite levels above it.
struct Pending {
    FT_UInt glyph;
    std::vector<CompositeScaling> scalings;
    // Holds the composites above this glyph; the glyph itself is added once it is loaded and turns
    // out to be a composite.
    std::vector<FT_UInt> path;
};

GlyphPoint midpoint(GlyphPoint p, GlyphPoint q)
{
    // The sums are formed in int, so two 16-bit coordinates cannot overflow. The shift rounds down
    // for negative sums too: -3 and 0 give -2, where a division by 2 would give -1.
    return {static_cast<std::int16_t>((p.x + q.x) >> 1), static_cast<std::int16_t>((p.y + q.y) >> 1)};
}

// One stored contour (points with on-curve flags, cyclic) in the alternating form.
Contour alternatingContour(const std::vector<std::pair<GlyphPoint, bool>>& stored)
{
    // The contour must have at least one point, for front, back and the remainder by n below;
    // contours refuses empty ranges before calling.
    std::size_t n = stored.size();
    auto firstOn = std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.second; });
    // The walk: the start point, every stored point after it once around, and the start again.
    std::vector<std::pair<GlyphPoint, bool>> walk;
    walk.reserve(n + 2);
    if (firstOn == stored.end()) {
        // Four off-curve points (0,0), (10,0), (10,10), (0,10) start at (0,5), the midpoint of the
        // last and the first. The walk has 6 entries, and the 3 midpoints added between off-curve
        // neighbours make 9 points.
        GlyphPoint start = midpoint(stored.back().first, stored.front().first);
        walk.push_back({start, true});
        walk.insert(walk.end(), stored.begin(), stored.end());
        walk.push_back({start, true});
    } else {
        std::size_t s = static_cast<std::size_t>(firstOn - stored.begin());
        // Running to n inclusive brings the start point round again and closes the contour: with n
        // = 3 and s = 1 the indices are 1, 2, 0, 1.
        for (std::size_t i = 0; i <= n; ++i)
            walk.push_back(stored[(s + i) % n]);
    }
    Contour out;
    out.reserve(2 * walk.size());
    out.push_back(walk.front().first);
    bool previousOn = true;
    // The last point put out is the previous walk entry, so out.back() is the right neighbour for
    // the midpoint. Three on-curve points give a walk of 4 entries and 1 + 3 * 2 = 7 points.
    for (std::size_t i = 1; i < walk.size(); ++i) {
        auto [point, on] = walk[i];
        // Two neighbours of one kind get the midpoint of the other kind between them.
        if (on == previousOn) out.push_back(midpoint(out.back(), point));
        out.push_back(point);
        previousOn = on;
    }
    return out;
}

} // namespace

struct TrueTypeFont::Face {
    // Must not be changed or reallocated while the face is open, since FreeType keeps a pointer
    // into it.
    std::vector<std::uint8_t> bytes; // FreeType reads the face from these
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::uint16_t unitsPerEm = 1;
    bool hasOutlines = false;          // character map, glyph table and horizontal metrics all there
    std::vector<std::uint8_t> metrics; // the horizontal metrics table
    std::size_t longMetrics = 0;       // its count of (advance, bearing) entries

    Face() = default;
    // A copy would release the same FreeType handles twice.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face()
    {
        // The face goes before the library, because closing the library also destroys the faces
        // still open in it. The null checks cover a decodeFont that returned before both were
        // made.
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    void load(FT_UInt glyph, FT_Int32 flags)
    {
        FT_Error error = FT_Load_Glyph(face, glyph, flags);
        if (error != 0) glyphFailure(glyph, freeTypeErrorText(error));
    }

    // The glyph's entry of the horizontal metrics table: (advance, left side bearing).
    std::pair<float, float> horizontalMetrics(FT_UInt glyph) const
    {
        auto read = [&](std::size_t offset, bool isSigned) -> float {
            if (offset + 2 > metrics.size()) return 0.0f;
            // Font tables are big-endian: bytes 0x02 0x58 read as 600. A signed field reinterprets
            // the same 16 bits, so 0xFF 0xF6 is -10.
            auto value = static_cast<std::uint16_t>(metrics[offset] << 8 | metrics[offset + 1]);
            return isSigned ? static_cast<float>(static_cast<std::int16_t>(value))
                            : static_cast<float>(value);
        };
        // Must come before the lookups below, where longMetrics - 1 would wrap around.
        if (longMetrics == 0) return {0.0f, 0.0f};
        if (glyph < longMetrics) return {read(4 * glyph, false), read(4 * glyph + 2, true)};
        // Long entries take 4 bytes, short ones 2. With 3 long entries, glyph 5 takes its advance
        // from offset 8 and its bearing from offset 12 + 2 * 2 = 16.
        return {read(4 * (longMetrics - 1), false), read(4 * longMetrics + 2 * (glyph - longMetrics), true)};
    }

    // The points of the glyph's full unscaled outline, components placed.
    std::vector<FT_Vector> fullOutlinePoints(FT_UInt glyph)
    {
        load(glyph, FT_LOAD_NO_SCALE);
        const FT_Outline& outline = face->glyph->outline;
        return std::vector<FT_Vector>(outline.points, outline.points + outline.n_points);
    }

    // The offsets that put point `childPoint` of the component (after its 2 × 2 scaling) onto point
    // `parentPoint` of the composite, as FreeType places a point-matched component.
    std::pair<std::int16_t, std::int16_t> matchedOffset(FT_UInt composite, const Component& c)
    {
        // Both loads replace the glyph slot, so the caller must already hold its own copy of the
        // composite's components.
        std::vector<FT_Vector> parent = fullOutlinePoints(composite);
        std::vector<FT_Vector> child = fullOutlinePoints(static_cast<FT_UInt>(c.glyph));
        // A negative point number becomes a very large unsigned one and fails the range check
        // below.
        auto parentPoint = static_cast<FT_UInt>(c.arg1);
        auto childPoint = static_cast<FT_UInt>(c.arg2);
        if (parentPoint >= parent.size() || childPoint >= child.size())
            glyphFailure(composite, "component anchor point out of range");
        // If the parent point is (300,500) and the child point (100,200) under a scaling of one
        // half, the child moves to (50,100) and the offset is (250,400).
        FT_Vector moved = child[childPoint];
        FT_Vector_Transform(&moved, &c.matrix);
        return {toInt16(parent[parentPoint].x - moved.x, composite, "component offset"),
                toInt16(parent[parentPoint].y - moved.y, composite, "component offset")};
    }

    // The components of the composite glyph just loaded into the glyph slot.
    std::vector<Component> components(FT_UInt glyph)
    {
        FT_GlyphSlot slot = face->glyph;
        std::vector<Component> out(slot->num_subglyphs);
        for (FT_UInt i = 0; i < slot->num_subglyphs; ++i) {
            Component& c = out[i];
            FT_Error error = FT_Get_SubGlyph_Info(slot, i, &c.glyph, &c.flags, &c.arg1, &c.arg2, &c.matrix);
            if (error != 0) glyphFailure(glyph, freeTypeErrorText(error));
            // Past this check the index is not negative, so the later casts to FT_UInt keep its
            // value.
            if (c.glyph < 0 || c.glyph >= face->num_glyphs)
                glyphFailure(glyph, "component glyph " + std::to_string(c.glyph) + " does not exist");
        }
        return out;
    }

    // The scaling of one component: F2Dot14 a..d (FreeType holds them as 16.16) and offsets e, f.
    CompositeScaling scaling(FT_UInt composite, const Component& c)
    {
        auto f2dot14 = [&](FT_Fixed v) {
            // 1.0 is 65536 in 16.16 and 16384 in F2Dot14, hence the division by 4; a remainder
            // would mean lost precision.
            if (v % 4 != 0) glyphFailure(composite, "component scaling is not in F2Dot14");
            return toInt16(v / 4, composite, "component scaling");
        };
        // The order is yx before xy, because b feeds y from x and c feeds x from y in
        // CompositeScaling.
        CompositeScaling s{
            f2dot14(c.matrix.xx), f2dot14(c.matrix.yx), f2dot14(c.matrix.xy), f2dot14(c.matrix.yy), 0, 0};
        if (c.flags & FT_SUBGLYPH_FLAG_ARGS_ARE_XY_VALUES) {
            s.e = toInt16(c.arg1, composite, "component offset");
            s.f = toInt16(c.arg2, composite, "component offset");
        } else {
            std::tie(s.e, s.f) = matchedOffset(composite, c);
        }
        return s;
    }

    // The contours of the simple glyph just loaded into the glyph slot, in the alternating form.
    std::vector<Contour> contours(FT_UInt glyph) const
    {
        const FT_Outline& outline = face->glyph->outline;
        std::vector<Contour> out;
        int first = 0;
        for (int c = 0; c < outline.n_contours; ++c) {
            // FreeType stores the index of a contour's last point, so a contour begins one past
            // the end of the one before.
            int last = outline.contours[c];
            if (last < first || last >= outline.n_points) glyphFailure(glyph, "malformed outline");
            std::vector<std::pair<GlyphPoint, bool>> stored;
            stored.reserve(static_cast<std::size_t>(last - first + 1));
            for (int i = first; i <= last; ++i) {
                char tag = FT_CURVE_TAG(outline.tags[i]);
                // Cubic control points are refused, since the alternating form can hold just one
                // control point between two on-curve points.
                if (tag != FT_CURVE_TAG_ON && tag != FT_CURVE_TAG_CONIC)
                    glyphFailure(glyph, "not a quadratic outline");
                stored.push_back({{toInt16(outline.points[i].x, glyph, "coordinate"),
                                   toInt16(outline.points[i].y, glyph, "coordinate")},
                                  tag == FT_CURVE_TAG_ON});
            }
            out.push_back(alternatingContour(stored));
            first = last + 1;
        }
        return out;
    }

    // The pieces of a glyph: composites walked level by level, depth first in component order.
    std::vector<GlyphPiece> pieces(FT_UInt root)
    {
        std::vector<GlyphPiece> out;
        std::vector<Pending> stack{{root, {}, {}}};
        // Counts a glyph again each time it is reached. The depth limit alone would not bound the
        // work: 16 levels of composites with two components each lead to 65536 leaves.
        std::size_t visits = 0;
        while (!stack.empty()) {
            Pending item = std::move(stack.back());
            stack.pop_back();
            if (++visits > maxCompositeVisits)
                glyphFailure(root, "more than " + std::to_string(maxCompositeVisits) + " component glyphs");
            // Without recursion FreeType leaves a composite as a list of components instead of
            // merging them into one outline.
            load(item.glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE);
            FT_GlyphSlot slot = face->glyph;
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
                if (slot->outline.n_contours > 0)
                    out.push_back({static_cast<std::uint16_t>(item.glyph), std::move(item.scalings),
                                   contours(item.glyph)});
                continue;
            }
            if (slot->format != FT_GLYPH_FORMAT_COMPOSITE) glyphFailure(item.glyph, "not an outline glyph");
            // The path holds the composites above this one, so 16 nested composites pass and a
            // seventeenth is refused.
            if (item.path.size() >= maxCompositeDepth)
                glyphFailure(root, "composite glyphs nested deeper than " +
                                       std::to_string(maxCompositeDepth) + " levels");
            item.path.push_back(item.glyph);
            // Taken out of the slot before the loop, as scaling may load other glyphs to match
            // points.
            std::vector<Component> parts = components(item.glyph);
            std::vector<CompositeScaling> scalings;
            scalings.reserve(parts.size());
            for (const Component& c : parts) {
                auto child = static_cast<FT_UInt>(c.glyph);
                // The path already includes this glyph, so a direct self-reference is caught as
                // well. Siblings may still use the same glyph twice.
                if (std::find(item.path.begin(), item.path.end(), child) != item.path.end())
                    glyphFailure(item.glyph,
                                 "component glyph " + std::to_string(child) + " leads back to this glyph");
                scalings.push_back(scaling(item.glyph, c));
            }
            // Pushed in reverse so that the first component is popped first and its whole subtree
            // is finished before the second one starts.
            for (std::size_t i = parts.size(); i-- > 0;) {
                std::vector<CompositeScaling> inherited = item.scalings;
                inherited.push_back(scalings[i]);
                stack.push_back({static_cast<FT_UInt>(parts[i].glyph), std::move(inherited), item.path});
            }
        }
        return out;
    }
};

std::uint16_t TrueTypeFont::unitsPerEm() const
{
    return face_->unitsPerEm;
}

CharacterGlyphs TrueTypeFont::characterGlyphs(char32_t character) const
{
    if (!face_->hasOutlines) return {0.0f, 0.0f, {}};
    // FreeType answers 0 for a character its character map lacks, and never an index past the glyphs.
    FT_UInt glyph = FT_Get_Char_Index(face_->face, character);
    auto [advance, bearing] = face_->horizontalMetrics(glyph);
    return {advance, bearing, face_->pieces(glyph)};
}

std::variant<std::string, TrueTypeFont> decodeFont(std::span<const std::uint8_t> bytes)
{
    // Owned from the start, so an early return releases whatever FreeType objects exist by then.
    auto face = std::make_shared<TrueTypeFont::Face>();
    face->bytes.assign(bytes.begin(), bytes.end());
    if (FT_Error error = FT_Init_FreeType(&face->library)) return readFailure(freeTypeErrorText(error));
    if (face->bytes.empty()) return readFailure("the file is empty");
    // Face index 0 picks the first font when the file is a collection.
    if (FT_Error error = FT_New_Memory_Face(face->library, face->bytes.data(),
                                            static_cast<FT_Long>(face->bytes.size()), 0, &face->face))
        return readFailure(freeTypeErrorText(error));
    FT_Face ft = face->face;
    if (!FT_IS_SFNT(ft) || !hasTable(ft, TTAG_head))
        return readFailure("not a TrueType font (no font header)");
    if (ft->units_per_EM == 0) return readFailure("the font header gives 0 units per em");
    face->unitsPerEm = ft->units_per_EM;

    face->hasOutlines = hasTable(ft, TTAG_cmap) && hasTable(ft, TTAG_glyf) && hasTable(ft, TTAG_hhea) &&
                        hasTable(ft, TTAG_hmtx);
    if (face->hasOutlines) {
        FT_ULong length = 0;
        FT_Load_Sfnt_Table(ft, TTAG_hmtx, 0, nullptr, &length);
        // Limits the allocation below to the size of the file, whatever length the table directory
        // claims.
        if (length > face->bytes.size()) return readFailure("the horizontal metrics table is cut off");
        face->metrics.resize(length);
        // An empty table is skipped because FreeType takes a length of 0 as a question about the
        // size, not as a read.
        if (length > 0 && FT_Load_Sfnt_Table(ft, TTAG_hmtx, 0, face->metrics.data(), &length) != 0)
            return readFailure("the horizontal metrics table cannot be read");
        auto* header = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
        // Without a header the count stays 0, and horizontalMetrics then answers 0 for both
        // values.
        face->longMetrics = header != nullptr ? header->number_Of_HMetrics : 0;
    }
    return TrueTypeFont(std::move(face));
}

} // namespace Platform
