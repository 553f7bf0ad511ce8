// Damaged font files through the whole atlas path: decoding, baking and laying out a text either
// works or ends in a clear error, never in a crash or a mesh with unusable numbers.

#include "AtlasTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace AtlasTest;
using Vexlin::GL::Mesh::A_V2F;

TEST(FontAtlasFiles, DamagedFontFilesGiveAClearErrorAndNoCrash)
{
    const std::u32string text = U"Ag@ \u00C1\n1\u01C4\uE000";
    int decodeErrors = 0, glyphErrors = 0, meshes = 0;
    auto exercise = [&](const Bytes& bytes, FontAtlasOptions options) {
        auto decoded = Platform::decodeFont(bytes);
        if (auto* error = std::get_if<std::string>(&decoded)) {
            EXPECT_EQ(error->rfind("cannot read the font: ", 0), 0u) << *error;
            ++decodeErrors;
            return;
        }
        RecordedAtlas a(std::get<Platform::TrueTypeFont>(decoded), options);
        Vexlin::GL::Mesh::Mesh mesh;
        const TestSupport::Failure f = TestSupport::failure([&] {
            mesh = buildTextMesh(a.atlas, {0, 1.25f}, text);
        });
        if (f.raised) {
            EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
            EXPECT_EQ(f.message.rfind("cannot read glyph ", 0), 0u) << f.message;
            ++glyphErrors;
            return;
        }
        ++meshes;
        const auto& positions = mesh.mAttributes.at(Vexlin::Core::ByteString("position")).get<A_V2F>().values;
        const auto& uvs = mesh.mAttributes.at(Vexlin::Core::ByteString("uv")).get<A_V2F>().values;
        EXPECT_EQ(positions.size() % 6, 0u);
        EXPECT_EQ(positions.size(), uvs.size());
        EXPECT_TRUE(FontTest::allFinite(std::vector<V2F>(positions.begin(), positions.end())));
        EXPECT_TRUE(FontTest::allFinite(std::vector<V2F>(uvs.begin(), uvs.end())));
        for (const Bake& bake : a.record->bakes) {
            for (const auto& polyline : bake.outlines) {
                EXPECT_TRUE(FontTest::allFinite(polyline));
            }
        }
    };
    std::uint32_t state = 2024;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    auto mutate = [&](const Bytes& font, int rounds, int changes) {
        for (int round = 0; round < rounds; ++round) {
            Bytes bytes = font;
            for (int k = 0; k < changes; ++k) {
                bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next() >> 24);
            }
            // Alternate the show's options with an atlas that soon runs out of room.
            exercise(bytes, round % 2 == 0 ? FontAtlasOptions{1024, 72, 2} : FontAtlasOptions{128, 48, 3});
        }
    };

    const Bytes whole = readFile("fonts/Orbitron-Bold.ttf");
    ASSERT_FALSE(whole.empty());
    for (std::size_t length :
         {std::size_t{0}, std::size_t{12}, std::size_t{300}, whole.size() / 3, whole.size() - 1}) {
        SCOPED_TRACE(length);
        exercise(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), {1024, 72, 2});
    }
    // Small fonts, where most bytes are headers, indices or glyph data of the characters laid out:
    // a subset of the show's first font, and one built here.
    const Bytes subset = readFile("fuzz/corpus/true_type_fuzz/dejavu-bold-subset.ttf");
    ASSERT_FALSE(subset.empty());
    for (std::size_t length = 0; length < subset.size(); length += 61) {
        exercise(Bytes(subset.begin(), subset.begin() + static_cast<std::ptrdiff_t>(length)), {1024, 72, 2});
    }
    mutate(subset, 300, 4);
    const Bytes small =
        buildFont(FontSpec{{box(0, 0, 400, 600), box(0, 0, 100, 700), composite({{1}, {1, 300, 50}}),
                            composite({{1, 0, 0, {8192, 0, 0, 8192}}, {2, 500, 0}})},
                           {{U'A', 1}, {U'g', 2}, {U'\u00C1', 3}},
                           2048});
    mutate(small, 300, 3);

    EXPECT_GT(decodeErrors, 0);
    EXPECT_GT(glyphErrors, 0);
    EXPECT_GT(meshes, 0);
}
