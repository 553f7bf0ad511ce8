#pragma once
// Shared by the atlas tests: a bake back end and a renderer compiler that record what the atlas asks
// of them (no GL), the show's first font, and small TrueType fonts built in memory so that glyph
// sizes, composite scalings and the atlas's room can be chosen exactly.

#include "FontTestSupport.hpp"
#include "Vexlin/Font/Atlas.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Vexlin::Core {
inline void PrintTo(const V3<V3<float>>& m, std::ostream* os)
{
    *os << show(m);
}
} // namespace Vexlin::Core

namespace AtlasTest {

using namespace Vexlin::Font;
using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Platform::TrueTypeFont decoded(const Bytes& bytes)
{
    auto result = Platform::decodeFont(bytes);
    if (auto* error = std::get_if<std::string>(&result)) {
        throw std::runtime_error("the font does not decode: " + *error);
    }
    return std::get<Platform::TrueTypeFont>(result);
}

// DejaVu Sans Bold, the show's first font (2048 units per em).
inline const Platform::TrueTypeFont& dejaVu()
{
    static const Platform::TrueTypeFont font = decoded(readFile("fonts/Orbitron-Bold.ttf"));
    return font;
}

// ---------------------------------------------------------------------------------------------
// The recording back end.

struct Bake {
    GlyphOutlines outlines;
    V2F lowerCorner;
    V2F cellCorner;
};

// What the atlas asked of the back end and the compiler, in order.
struct Record {
    std::vector<std::string> steps; // "pipeline", "compile", "screen W H", "clear"
    std::vector<Bake> bakes;
    std::vector<FontAtlasOptions> pipelineOptions;
};

// A back end that records every call (and draws nothing).
inline FontRenderer recordingBackEnd(const std::shared_ptr<Record>& record)
{
    return FontRenderer{
        [record](const FontAtlasOptions& options) {
            record->steps.push_back("pipeline");
            record->pipelineOptions.push_back(options);
            return Vexlin::Language::MultiOut({});
        },
        [record](const Vexlin::GL::Type::Renderer& renderer) {
            // The renderer handed over is the compiled one: it carries the compiler's atlas texture.
            record->steps.push_back("clear " + std::to_string(renderer.samplerOutput.size()));
        },
        [record](const FontAtlas&, const GlyphOutlines& outlines, V2F lowerCorner, V2F cellCorner) {
            record->bakes.push_back(Bake{outlines, lowerCorner, cellCorner});
        }};
}

// A renderer as a compiled bake renderer looks to the atlas: its screen-size action and its sampler
// outputs (texture 7 named `output`).
inline Vexlin::GL::Type::Renderer recordingRenderer(const std::shared_ptr<Record>& record,
                                                    std::string output = "atlas")
{
    namespace T = Vexlin::GL::Type;
    auto setScreenSize = [record](std::uint64_t w, std::uint64_t h) {
        record->steps.push_back("screen " + std::to_string(w) + " " + std::to_string(h));
    };
    T::NameMap<T::TextureData> outputs{{Vexlin::Core::ByteString(output), T::TextureData{7}}};
    return T::Renderer{{},
                       {},
                       {},
                       [] {},
                       [] {},
                       setScreenSize,
                       outputs,
                       {},
                       {},
                       {},
                       T::newRenderState(0),
                       T::Cell<std::int64_t>(0)};
}

inline CompileRenderer recordingCompiler(const std::shared_ptr<Record>& record, std::string output = "atlas")
{
    return [record, output](const Vexlin::Language::GPOutput&) {
        record->steps.push_back("compile");
        return recordingRenderer(record, output);
    };
}

// An atlas over the recording back end and compiler.
struct RecordedAtlas {
    std::shared_ptr<Record> record = std::make_shared<Record>();
    FontAtlas atlas;

    RecordedAtlas(const Platform::TrueTypeFont& font, FontAtlasOptions options)
        : atlas(createFontAtlas(recordingCompiler(record), font, recordingBackEnd(record), options))
    {
    }
};

// ---------------------------------------------------------------------------------------------
// Small fonts: head, hhea, maxp, cmap (format 12), hmtx, loca (long) and glyf.

struct Point {
    int x;
    int y;
    bool on;
};

// A component placed by offsets (e, f), scaled by the F2Dot14 values a, b, c, d when `abcd` holds them.
struct Component {
    int glyph;
    int e = 0;
    int f = 0;
    std::vector<int> abcd = {};
};

struct Glyph {
    std::vector<std::vector<Point>> contours;
    std::vector<Component> components; // a composite glyph when not empty
    int advance = 600;
};

struct FontSpec {
    std::vector<Glyph> glyphs; // glyph 0 first
    std::map<char32_t, int> characters;
    int unitsPerEm = 1000;
};

// A box of four on-curve points.
inline Glyph box(int x0, int y0, int x1, int y1, int advance = 600)
{
    return {{{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}}, {}, advance};
}

inline Glyph composite(std::vector<Component> components, int advance = 600)
{
    return {{}, std::move(components), advance};
}

inline Glyph blank(int advance)
{
    return {{}, {}, advance};
}

namespace detail {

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
            unsigned flags = 0x0001 | 0x0002; // word arguments, offsets
            flags |= c.abcd.size() == 4 ? 0x0080 : 0;
            flags |= i + 1 < g.components.size() ? 0x0020 : 0;
            w.u16(flags);
            w.u16(static_cast<unsigned>(c.glyph));
            w.i16(c.e);
            w.i16(c.f);
            for (int v : c.abcd) {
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
        w.u32(0); // checksums are not checked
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

} // namespace detail

inline Bytes buildFont(const FontSpec& spec)
{
    using detail::Writer;
    const auto count = static_cast<unsigned>(spec.glyphs.size());
    std::map<std::string, Bytes> tables;

    Writer head;
    head.u32(0x00010000), head.u32(0x00010000), head.u32(0), head.u32(0x5F0F3CF5);
    head.u16(0x000B), head.u16(static_cast<unsigned>(spec.unitsPerEm));
    head.zeros(16); // created, modified
    head.i16(0), head.i16(-200), head.i16(1000), head.i16(1000);
    head.u16(0), head.u16(8), head.i16(2), head.i16(1), head.i16(0); // long glyph offsets
    tables["head"] = head.out;

    Writer hhea;
    hhea.u32(0x00010000), hhea.i16(800), hhea.i16(-200), hhea.i16(0), hhea.u16(1000);
    hhea.i16(0), hhea.i16(0), hhea.i16(1000), hhea.i16(1), hhea.i16(0), hhea.i16(0);
    hhea.zeros(8), hhea.i16(0), hhea.u16(count);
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
    for (const Glyph& g : spec.glyphs) {
        hmtx.u16(static_cast<unsigned>(g.advance));
        hmtx.i16(detail::leftEdge(g));
    }
    tables["hmtx"] = hmtx.out;

    Writer loca, glyf;
    for (const Glyph& g : spec.glyphs) {
        loca.u32(static_cast<std::uint32_t>(glyf.out.size()));
        const Bytes data = detail::glyphData(g);
        glyf.out.insert(glyf.out.end(), data.begin(), data.end());
    }
    loca.u32(static_cast<std::uint32_t>(glyf.out.size()));
    tables["loca"] = loca.out;
    tables["glyf"] = glyf.out;

    return detail::sfnt(tables);
}

inline Platform::TrueTypeFont smallFont(const FontSpec& spec)
{
    return decoded(buildFont(spec));
}

} // namespace AtlasTest
