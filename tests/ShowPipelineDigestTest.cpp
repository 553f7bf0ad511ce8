// The show's main, loading-screen and font-bake pipelines converted into the graph: node count, root,
// requests, and digests of the store (every id, type, node and use count) and of the graph dump,
// against the values they have always had.

#include "ShowPipelineDigest.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace ShowPipelineDigest;

namespace {

struct Expected {
    std::int64_t nodes;
    std::int64_t root;
    std::int64_t requests;
    std::uint64_t store;
    std::uint64_t dump;
};

void expectDigests(const Converted& c, const Expected& e)
{
    EXPECT_EQ(c.dag.dagExp.size(), e.nodes);
    EXPECT_EQ(c.root, e.root);
    EXPECT_EQ(c.requests(), e.requests);
    EXPECT_EQ(fnv1a(c.listing()), e.store);
    EXPECT_EQ(fnv1a(Vexlin::GL::graphDump(c.root, c.dag)), e.dump);
}

TEST(ShowPipelineDigest, MainPipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(Zintra::mainPipeline(BrelvanVX::wires()));
    expectDigests(c, {11963, 11962, 371604, 0x1f76b1f6f18d1afeULL, 0x904bcd1b067a5257ULL});
}

TEST(ShowPipelineDigest, LoadingPipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(Zintra::textPipeline());
    expectDigests(c, {70, 69, 347, 0x246ba846928a352dULL, 0x7bc71448a279b218ULL});
}

TEST(ShowPipelineDigest, BakePipelineConvertsToTheSameStoreAndDump)
{
    const Converted c(bakePipeline());
    expectDigests(c, {224, 223, 588, 0xb07fdd84295eb7afULL, 0x353054faa4aed66dULL});
}

} // namespace
