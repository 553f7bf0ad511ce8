// Baking the show's character set into a fresh font atlas on the GPU, per glyph, against FreeType
// rasterising the same glyphs at the same scale in the same run.
//
// The character set is every character of the show's texts (the text nodes of the scene tree),
// "Loading..." and "Hello, gorgeous world!", each once, in order of first appearance; the newline
// is asked for like any other character, as the layout does. An iteration creates an atlas of the
// show's options (1024, 72, 2) with the composite-distance-field back end (not timed), then times
// `renderCharacter` for the whole set up to `glFinish` (the driver draws lazily), then times
// FreeType loading and rendering every glyph that the bake put into the glyph table, at 72 pixels
// per em without hinting. The reported time is the bake's; the counters give both per glyph and
// their ratio.
//
// Needs a GL context: run under xvfb-run. The renderer's graph dump, trace and per-render status
// lines go to a stream that drops them.

#include "BrelvanVX.hpp"
#include "Vexlin/Font/Atlas.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace Font = Vexlin::Font;
using BenchSupport::seconds;

constexpr Font::FontAtlasOptions showOptions{1024, 72, 2};

GLFWwindow* context()
{
    return BenchSupport::hiddenContext(64, 64, "Glyph bake bench", BenchSupport::ShaderCache::Keep);
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The texts of the scene tree's text nodes, walked with an explicit stack.
std::vector<std::u32string> sceneTexts()
{
    std::vector<std::u32string> texts;
    std::vector<const BrelvanVX::SourceWire*> pending{&BrelvanVX::sceneTree()};
    while (!pending.empty()) {
        const BrelvanVX::SourceWire* node = pending.back();
        pending.pop_back();
        if (const auto* text = node->getIf<BrelvanVX::WText2D>()) {
            texts.push_back(text->wText);
        } else if (const auto* group = node->getIf<BrelvanVX::WHorizontal>()) {
            for (auto child = group->wWires.rbegin(); child != group->wWires.rend(); ++child) {
                pending.push_back(&*child);
            }
        } else if (const auto* group = node->getIf<BrelvanVX::WVertical>()) {
            for (auto child = group->wWires.rbegin(); child != group->wWires.rend(); ++child) {
                pending.push_back(&*child);
            }
        }
    }
    return texts;
}

// Every character of the show's texts once, in order of first appearance.
std::u32string showCharacters()
{
    std::vector<std::u32string> texts = sceneTexts();
    texts.push_back(U"Loading...");
    texts.push_back(U"Hello, gorgeous world!");
    std::u32string characters;
    std::set<char32_t> seen;
    for (const std::u32string& text : texts) {
        for (char32_t c : text) {
            if (seen.insert(c).second) {
                characters.push_back(c);
            }
        }
    }
    return characters;
}

void BM_BakeShowCharacters(benchmark::State& state, const std::string& path)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    auto decoded = Platform::decodeFont(bytes);
    if (!std::holds_alternative<Platform::TrueTypeFont>(decoded)) {
        state.SkipWithError(("cannot read " + path + " (run from the project's root)").c_str());
        return;
    }
    const Platform::TrueTypeFont font = std::get<Platform::TrueTypeFont>(decoded);
    const std::u32string characters = showCharacters();

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(showOptions.atlasLetterScale)) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }

    double bakeSeconds = 0;
    double freeTypeSeconds = 0;
    std::size_t glyphs = 0;
    std::uint64_t coverage = 0; // keeps the rasterised bitmaps observable
    for (auto _ : state) {
        BenchSupport::Quiet quiet;
        std::optional<Font::FontAtlas> atlas;
        atlas.emplace(Font::createFontAtlas(font, Font::fontRenderer, showOptions));
        glFinish();

        const auto t0 = std::chrono::steady_clock::now();
        for (char32_t c : characters) {
            Font::renderCharacter(*atlas, c);
        }
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();

        const Font::GlyphTable table = atlas->atlasGlyphs.get();
        const auto t2 = std::chrono::steady_clock::now();
        for (const auto& [glyph, descriptor] : table) {
            if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0) {
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                coverage += bitmap.rows * bitmap.width;
            }
        }
        const auto t3 = std::chrono::steady_clock::now();

        glyphs = table.size();
        const double bake = seconds(t0, t1);
        bakeSeconds += bake;
        freeTypeSeconds += seconds(t2, t3);
        state.SetIterationTime(bake);
        atlas->atlasRenderer.dispose();
    }
    benchmark::DoNotOptimize(coverage);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const double perIteration = static_cast<double>(state.iterations()) * static_cast<double>(glyphs);
    state.counters["characters"] = static_cast<double>(characters.size());
    state.counters["glyphs"] = static_cast<double>(glyphs);
    state.counters["bake_ms_per_glyph"] = 1000 * bakeSeconds / perIteration;
    state.counters["freetype_us_per_glyph"] = 1e6 * freeTypeSeconds / perIteration;
    state.counters["bake_per_freetype"] = bakeSeconds / freeTypeSeconds;
}
BENCHMARK_CAPTURE(BM_BakeShowCharacters, first_font, std::string("fonts/Orbitron-Bold.ttf"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BakeShowCharacters, second_font, std::string("fonts/Zebulon.ttf"))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
