#pragma once
// Shared by the atlas tests: a bake back end and a renderer compiler that record what the atlas asks
// of them (no GL), the show's first font, and small TrueType fonts built in memory so that glyph
// sizes, composite scalings and the atlas's room can be chosen exactly.

#include "FontTestSupport.hpp"
#include "Vexlin/Font/Atlas.hpp"
#include "support/ScratchFiles.hpp"
#include "support/TrueTypeBuilder.hpp"

#include <gtest/gtest.h>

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

// A file of the checkout, e.g. "fonts/Orbitron-Bold.ttf".
inline Bytes readFile(const std::string& relative)
{
    return TestSupport::readFile<std::uint8_t>(TestSupport::sourceFile(relative));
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
// Small fonts built in memory (support/TrueTypeBuilder.hpp).

using TestFonts::blank;
using TestFonts::box;
using TestFonts::buildFont;
using TestFonts::Component;
using TestFonts::composite;
using TestFonts::FontSpec;
using TestFonts::Glyph;
using TestFonts::Point;

inline Platform::TrueTypeFont smallFont(const FontSpec& spec)
{
    return decoded(buildFont(spec));
}

} // namespace AtlasTest
