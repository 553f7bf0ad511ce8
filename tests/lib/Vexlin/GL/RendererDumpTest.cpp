// The graph dump of the renderer entry: its shape, and that the graph readers read it back to the
// same store.

#include "RendererPipelines.hpp"

#include "Vexlin/Core/DeBruijnRead.hpp"
#include "Vexlin/Core/Read.hpp"
#include "Vexlin/GL.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace RendererPipelines;
using DumpLine = std::pair<std::int64_t, std::pair<Core::Ty, Core::Exp>>;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A pipeline whose graph holds names that need escapes (a quote, a backslash, a byte above 127,
// a control byte), negative and fractional floats, a render texture and a slot texture.
GPOutput awkwardPipeline()
{
    auto inner = drawOver("in\"ner\\", paint(V4F{-0.5f, 0.1f, 1.0e-3f, 1}), colourBuffer(V4F{0, 0, 0, 1}));
    auto shown = renderTexture(inner);
    auto slot = slotTexture(std::string("tex\xE9\x0E") + "H"); // bytes 233, 14 (SO), H
    auto outer = drawOver(
        "outer",
        [&](const Exp<F, V2F>& uv) {
            return FragmentOut(hlist((texture_(shown, uv) + texture_(slot, uv)) * Uni<F>(IFloat{"gain\x7F"})));
        },
        colourBuffer(V4F{0.25f, -2.5f, 4.3e9f, 1}));
    return ScreenOut(PrjFrameBuffer("", tix0, outer));
}

TEST(GraphDump, RootLineThenOneLinePerNodeInAscendingIdOrder)
{
    const Converted c(ScreenOut(PrjFrameBuffer("", tix0, colourBuffer(V4F{0.5f, 0, 0, 1}))));
    EXPECT_EQ(Vexlin::GL::graphDump(c.root, c.dag),
              "2\n"
              "(0,(Unknown \"FrameBuffer\",FrameBuffer [ColorImage 1 (VV4F (V4 0.5 0.0 0.0 1.0))]))\n"
              "(1,(Unknown \"Image\",PrjFrameBuffer \"\" 0 0))\n"
              "(2,(Unknown \"ScreenOut\",ScreenOut 1))\n");
}

TEST(GraphDump, ReadsBackThroughTheGraphReadersToTheSameStore)
{
    const Converted c(awkwardPipeline());
    const std::vector<std::string> lines = linesOf(Vexlin::GL::graphDump(c.root, c.dag));
    ASSERT_EQ(static_cast<std::int64_t>(lines.size()), c.dag.dagExp.size() + 1);

    EXPECT_EQ(Core::readWhole<std::int64_t>(lines[0]).value, std::optional<std::int64_t>(c.root));
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::optional<DumpLine> read = Core::readWhole<DumpLine>(lines[k]).value;
        ASSERT_TRUE(read.has_value()) << lines[k];
        const auto id = static_cast<std::int64_t>(k - 1);
        EXPECT_EQ(read->first, id);
        EXPECT_EQ(read->second.first, Core::expIdType(c.dag, id)) << lines[k];
        EXPECT_EQ(Core::keyCompare(read->second.second, Core::toExp(c.dag, id)), Core::Ordering::EQ) << lines[k];
    }
    // The escapes were needed: the names are not printed as their raw bytes.
    const std::string dump = Vexlin::GL::graphDump(c.root, c.dag);
    EXPECT_NE(dump.find("Fetch \"in\\\"ner\\\\\""), std::string::npos);
    EXPECT_NE(dump.find("\"tex\\233\\SO\\&H\""), std::string::npos);
}

} // namespace
