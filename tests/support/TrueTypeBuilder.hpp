#pragma once
// Small TrueType fonts built in memory, so that a test can choose glyph outlines, composite
// placements and scalings, metrics and the units per em exactly: the tables head, hhea, maxp, cmap
// (format 12), hmtx, loca (long offsets) and glyf, in an sfnt file with its table checksums.
// Shared by the TrueType reader's tests and the font atlas's tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TestFonts {

using Bytes = std::vector<std::uint8_t>;

// Big-endian fields appended to a byte string.
struct Writer {
    Bytes out;
    void u8(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v)
    {
        u8(v >> 8 & 0xFF);
        u8(v & 0xFF);
    }
    void i16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
    void u32(std::uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    void pad4()
    {
        while (out.size() % 4 != 0) {
            u8(0);
        }
    }
};

struct Point {
    int x;
    int y;
    bool on;
};

// One component of a composite glyph. `scale` holds 0 values (none), 1 (a uniform scale), 2 (x and
// y scales) or 4 (a, b, c, d), all F2Dot14. Offsets when `xy`, else parent and component point
// numbers.
struct Component {
    int glyph;
    int arg1 = 0;
    int arg2 = 0;
    std::vector<int> scale = {};
    bool xy = true;
};

struct Glyph {
    std::vector<std::vector<Point>> contours;
    std::vector<Component> components; // a composite glyph when not empty
    int advance = 600;                 // unless the font's `metrics` say otherwise
};

struct FontSpec {
    std::vector<Glyph> glyphs; // glyph 0 first
    std::map<char32_t, int> characters;
    int unitsPerEm = 1000;
    std::vector<std::pair<int, int>> metrics = {}; // (advance, bearing) per glyph; the glyph's advance
                                                   // and left edge when missing
    int longMetrics = -1;                          // entries with an advance; every glyph when -1
};

// A box of four on-curve points.
inline Glyph box(int x0, int y0, int x1, int y1, int advance = 600)
{
    return {{{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}}, {}, advance};
}

// A glyph of one contour.
inline Glyph simple(std::vector<Point> points)
{
    return {{std::move(points)}, {}};
}

inline Glyph composite(std::vector<Component> components, int advance = 600)
{
    return {{}, std::move(components), advance};
}

// A glyph without an outline.
inline Glyph blank(int advance)
{
    return {{}, {}, advance};
}

// The smallest x of a simple glyph's points, 0 for other glyphs (as their stored bounds say).
inline int leftEdge(const Glyph& g)
{
    int edge = g.contours.empty() ? 0 : 32767;
    for (const auto& contour : g.contours) {
        for (const Point& p : contour) {
            edge = std::min(edge, p.x);
        }
    }
    return edge;
}

inline Bytes glyphData(const Glyph& g)
{
    Writer w;
    if (!g.components.empty()) {
        w.i16(-1);
        w.zeros(8);
        for (std::size_t i = 0; i < g.components.size(); ++i) {
            const Component& c = g.components[i];
            unsigned flags = 0x0001; // arguments are words
            flags |= c.xy ? 0x0002 : 0;
            flags |= c.scale.size() == 1   ? 0x0008
                     : c.scale.size() == 2 ? 0x0040
                     : c.scale.size() == 4 ? 0x0080
                                           : 0;
            flags |= i + 1 < g.components.size() ? 0x0020 : 0;
            w.u16(flags);
            w.u16(static_cast<unsigned>(c.glyph));
            w.i16(c.arg1);
            w.i16(c.arg2);
            for (int v : c.scale) {
                w.i16(v);
            }
        }
    } else if (!g.contours.empty()) {
        int xMin = 32767, yMin = 32767, xMax = -32768, yMax = -32768;
        for (const auto& contour : g.contours) {
            for (const Point& p : contour) {
                xMin = std::min(xMin, p.x), yMin = std::min(yMin, p.y);
                xMax = std::max(xMax, p.x), yMax = std::max(yMax, p.y);
            }
        }
        w.i16(static_cast<int>(g.contours.size()));
        w.i16(xMin), w.i16(yMin), w.i16(xMax), w.i16(yMax);
        int end = -1;
        for (const auto& contour : g.contours) {
            w.u16(static_cast<unsigned>(end += static_cast<int>(contour.size())));
        }
        w.u16(0); // no instructions
        for (const auto& contour : g.contours) {
            for (const Point& p : contour) {
                w.u8(p.on ? 1 : 0); // both coordinates as 16-bit deltas
            }
        }
        for (int axis = 0; axis < 2; ++axis) {
            int previous = 0;
            for (const auto& contour : g.contours) {
                for (const Point& p : contour) {
                    const int v = axis == 0 ? p.x : p.y;
                    w.i16(v - previous);
                    previous = v;
                }
            }
        }
    }
    w.pad4();
    return w.out;
}

// The sfnt file of named tables (written in tag order, as the format asks).
inline Bytes sfnt(const std::map<std::string, Bytes>& tables)
{
    Writer w;
    const auto n = static_cast<unsigned>(tables.size());
    unsigned power = 1, log = 0;
    while (power * 2 <= n) {
        power *= 2, ++log;
    }
    w.u32(0x00010000);
    w.u16(n), w.u16(power * 16), w.u16(log), w.u16(n * 16 - power * 16);
    std::size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        for (char ch : tag) {
            w.u8(static_cast<unsigned char>(ch));
        }
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            sum += static_cast<std::uint32_t>(data[i]) << (24 - 8 * (i % 4));
        }
        w.u32(sum);
        w.u32(static_cast<std::uint32_t>(offset));
        w.u32(static_cast<std::uint32_t>(data.size()));
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& entry : tables) {
        w.out.insert(w.out.end(), entry.second.begin(), entry.second.end());
        w.pad4();
    }
    return w.out;
}

inline Bytes buildFont(const FontSpec& spec)
{
    const auto count = static_cast<unsigned>(spec.glyphs.size());
    std::map<std::string, Bytes> tables;

    Writer head;
    head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
    head.u16(0x000B), head.u16(static_cast<unsigned>(spec.unitsPerEm));
    head.zeros(16); // created, modified
    head.i16(0), head.i16(-200), head.i16(1000), head.i16(1000);
    head.u16(0), head.u16(8), head.i16(2), head.i16(1), head.i16(0); // long glyph offsets
    tables["head"] = head.out;

    const unsigned longMetrics = spec.longMetrics < 0 ? count : static_cast<unsigned>(spec.longMetrics);
    Writer hhea;
    hhea.u32(0x00010000), hhea.i16(800), hhea.i16(-200), hhea.i16(0), hhea.u16(1000);
    hhea.i16(0), hhea.i16(0), hhea.i16(1000), hhea.i16(1), hhea.i16(0), hhea.i16(0);
    hhea.zeros(8), hhea.i16(0), hhea.u16(longMetrics);
    tables["hhea"] = hhea.out;

    Writer maxp;
    maxp.u32(0x00010000), maxp.u16(count);
    maxp.u16(64), maxp.u16(8), maxp.u16(64), maxp.u16(8), maxp.u16(2);
    maxp.zeros(12), maxp.u16(8), maxp.u16(32);
    tables["maxp"] = maxp.out;

    Writer cmap;
    cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(10), cmap.u32(12);
    cmap.u16(12), cmap.u16(0), cmap.u32(static_cast<std::uint32_t>(16 + 12 * spec.characters.size()));
    cmap.u32(0), cmap.u32(static_cast<std::uint32_t>(spec.characters.size()));
    for (auto [ch, glyph] : spec.characters) {
        cmap.u32(ch), cmap.u32(ch), cmap.u32(static_cast<std::uint32_t>(glyph));
    }
    tables["cmap"] = cmap.out;

    Writer hmtx;
    for (unsigned g = 0; g < count; ++g) {
        const Glyph& glyph = spec.glyphs[g];
        const auto [advance, bearing] =
            g < spec.metrics.size() ? spec.metrics[g] : std::pair{glyph.advance, leftEdge(glyph)};
        if (g < longMetrics) {
            hmtx.u16(static_cast<unsigned>(advance));
        }
        hmtx.i16(bearing);
    }
    tables["hmtx"] = hmtx.out;

    Writer loca, glyf;
    for (const Glyph& g : spec.glyphs) {
        loca.u32(static_cast<std::uint32_t>(glyf.out.size()));
        const Bytes data = glyphData(g);
        glyf.out.insert(glyf.out.end(), data.begin(), data.end());
    }
    loca.u32(static_cast<std::uint32_t>(glyf.out.size()));
    tables["loca"] = loca.out;
    tables["glyf"] = glyf.out;

    return sfnt(tables);
}

} // namespace TestFonts
