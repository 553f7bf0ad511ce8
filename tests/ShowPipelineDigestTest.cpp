// The show's main, loading-screen and font-bake pipelines converted into the graph: node count, root,
// requests, and digests of the store (every id, type, node and use count) and of the graph dump,
// against the values they have always had; on a mismatch, the first line that differs from the
// recorded text. Also: that report itself, on a text with one node changed.

#include "ShowPipelineDigest.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace ShowPipelineDigest;

namespace {

struct Expected {
    std::int64_t nodes;
    std::int64_t root;
    std::int64_t requests;
    std::uint64_t store;
    std::uint64_t dump;
};

void expectDigests(const std::string& name, const Converted& c, const Expected& e)
{
    EXPECT_EQ(c.dag.dagExp.size(), e.nodes);
    EXPECT_EQ(c.root, e.root);
    EXPECT_EQ(c.requests(), e.requests);
    EXPECT_TRUE(sameText(name + ".store", c.listing(), e.store));
    EXPECT_TRUE(sameText(name + ".dump", Vexlin::GL::graphDump(c.root, c.dag), e.dump));
}

TEST(ShowPipelineDigest, MainPipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(Zintra::mainPipeline(BrelvanVX::wires()));
    expectDigests("main", c, {11963, 11962, 371604, 0x1f76b1f6f18d1afeULL, 0x904bcd1b067a5257ULL});
}

TEST(ShowPipelineDigest, LoadingPipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(Zintra::textPipeline());
    expectDigests("loading", c, {70, 69, 347, 0x246ba846928a352dULL, 0x7bc71448a279b218ULL});
}

TEST(ShowPipelineDigest, BakePipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(bakePipeline());
    expectDigests("bake", c, {224, 223, 588, 0xb07fdd84295eb7afULL, 0x353054faa4aed66dULL});
}

// The report of a mismatch: the loading screen's listing with one use count changed (1 to 9999), and cut
// short, against its recorded digest and text. It names the first line that differs (node 40's
// line; the end of the text), shows the line recorded and the line now with where they part,
// and gives the digests after that.
TEST(ShowPipelineDigest, MismatchReportsTheFirstDifferingLineBeforeTheDigests)
{
    constexpr std::uint64_t recorded = 0x246ba846928a352dULL;
    const std::string listing = Converted(Zintra::textPipeline()).listing();
    ASSERT_TRUE(sameText("loading.store", listing, recorded));

    const std::size_t from = listing.find("\n40\t") + 1;
    const std::size_t end = listing.find('\n', from);
    const std::size_t countAt = listing.rfind('\t', end) + 1;
    const std::string recordedLine = listing.substr(from, end - from);
    const std::string changedLine = recordedLine.substr(0, countAt - from) + "9999"; // the count was 1
    std::string changed = listing;
    changed.replace(from, end - from, changedLine);
    const testing::AssertionResult one = sameText("loading.store", changed, recorded);
    ASSERT_FALSE(one);
    const std::string message = one.message();
    EXPECT_NE(message.find("first difference at line 41 (of 70 recorded, 70 now), column " +
                           std::to_string(countAt - from + 1)),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("  recorded: " + recordedLine + '\n'), std::string::npos) << message;
    EXPECT_NE(message.find("  now:      " + changedLine + '\n'), std::string::npos) << message;
    EXPECT_LT(message.find("  now:"), message.find("digest 0x")) << message;
    EXPECT_NE(message.find("recorded 0x246ba846928a352d"), std::string::npos) << message;

    const testing::AssertionResult cut = sameText("loading.store", listing.substr(0, from), recorded);
    ASSERT_FALSE(cut);
    EXPECT_NE(std::string(cut.message()).find("first difference at line 41 (of 70 recorded, 40 now):\n"),
              std::string::npos)
        << cut.message();
    EXPECT_NE(std::string(cut.message()).find("  now:      (the text has ended)\n"), std::string::npos)
        << cut.message();
}

} // namespace
