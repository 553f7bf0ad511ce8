// The renderer's pass order and the slot a drawing step reads: pure questions of the graph.

#include "Vexlin/GL/Backend.hpp"

#include "PassGraphSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace PassGraph;
namespace B = Vexlin::GL::Backend;
using TestSupport::fatalMessage;

namespace {

std::vector<std::string> shown(const std::vector<Exp>& nodes)
{
    std::vector<std::string> out;
    for (const Exp& n : nodes) {
        out.push_back(show(n));
    }
    return out;
}

TEST(NubS, SortsAndDropsRepeats)
{
    EXPECT_EQ(B::nubS(std::vector<std::int64_t>{3, 1, 3, 2}), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(B::nubS(std::vector<std::int64_t>{}), std::vector<std::int64_t>{});
    // Pairs by the first component, then the second; a NaN-holding value is found again.
    using Entry = std::pair<ByteString, InputType>;
    EXPECT_EQ(
        B::nubS(std::vector<Entry>{
            {"b", InputType::Int}, {"a", InputType::Float}, {"a", InputType::Int}, {"b", InputType::Int}}),
        (std::vector<Entry>{{"a", InputType::Int}, {"a", InputType::Float}, {"b", InputType::Int}}));
    const Exp nan = Const{VFloat{std::numeric_limits<float>::quiet_NaN()}};
    EXPECT_EQ(B::nubS(std::vector<Exp>{nan, Const{VFloat{1}}, nan}).size(), 2u);
}

TEST(PassOrder, AChainWithoutTexturesIsOnePassItsTop)
{
    Graph g;
    const std::int64_t fb = g.clear({colour(0, 0, 0, 1)});
    const std::int64_t first = g.draw(fb, "a");
    const std::int64_t top = g.draw(first, "b");
    const std::int64_t shownImage = g.image(top, 0);
    g.complete();
    EXPECT_EQ(shown(B::orderedFrameBuffersFromGP(g.dag, g.node(top))), shown(g.nodes({top})));
    // An output that only clears is its own pass.
    EXPECT_EQ(shown(B::orderedFrameBuffersFromGP(g.dag, g.node(fb))), shown(g.nodes({fb})));
    // An output that is no framebuffer is resolved through its pipeline links.
    EXPECT_EQ(shown(B::orderedFrameBuffersFromGP(g.dag, g.node(shownImage))), shown(g.nodes({top})));
}

TEST(PassOrder, EveryTexturesPassOnceInAscendingId)
{
    Graph g;
    const std::int64_t clearA = g.clear({colour(1, 0, 0, 1)});
    const std::int64_t a = g.draw(clearA, "a");
    const std::int64_t imageA = g.image(a, 0);
    const std::int64_t textureA = g.texture2D({imageA});
    g.texture2D({imageA, imageA}); // the same pass twice in one texture
    const std::int64_t b = g.draw(g.clear({colour(0, 1, 0, 1)}), "b", {g.samplerOf(textureA)});
    g.texture2D({g.image(b, 0)}); // the output's own image adds nothing
    g.texture2D({});              // no image: nothing
    // A pass no output reaches, made after the output's pass.
    const std::int64_t d = g.draw(g.clear({colour(0, 0, 1, 1)}), "d");
    g.texture2D({g.image(d, 0)});
    // An inner step of a chain projected directly is a pass of its own.
    g.texture2D({g.image(clearA, 0)});
    g.complete();

    ASSERT_LT(clearA, a);
    ASSERT_LT(a, b);
    ASSERT_LT(b, d);
    EXPECT_EQ(shown(B::orderedFrameBuffersFromGP(g.dag, g.node(b))), shown(g.nodes({clearA, a, b, d})));
}

TEST(PassOrder, AnImageReachingNoFramebufferStopsTheWholeOrder)
{
    Graph g;
    const std::int64_t a = g.draw(g.clear({colour(1, 0, 0, 1)}), "a");
    g.texture2D({uni(g.dag, Single{InputType::Float}, "notAnImage")});
    g.complete();
    EXPECT_EQ(fatalMessage([&] { B::orderedFrameBuffersFromGP(g.dag, g.node(a)); }), "findFrameBuffer: nil");
    // So does an output that reaches none.
    Graph h;
    const std::int64_t u = uni(h.dag, Single{InputType::Float}, "u");
    h.complete();
    EXPECT_EQ(fatalMessage([&] { B::orderedFrameBuffersFromGP(h.dag, h.node(u)); }), "findFrameBuffer: nil");
}

TEST(FindFetch, TheSlotOfADrawingStepOnly)
{
    Graph g;
    const std::int64_t fb = g.clear({colour(0, 0, 0, 1)});
    const std::int64_t first = g.draw(fb, "first");
    const std::int64_t second = g.draw(first, "second");
    const std::int64_t image = g.image(second, 0);
    g.complete();
    const auto slotOf = [&](std::int64_t id) -> std::string {
        const std::optional<Exp> found = B::findFetch(g.dag, g.node(id));
        return found ? std::string(found->get<Fetch>().slot.bytes) : "none";
    };
    EXPECT_EQ(slotOf(first), "first");
    // The step's own stream, not the one of the step it draws over.
    EXPECT_EQ(slotOf(second), "second");
    EXPECT_EQ(slotOf(fb), "none");
    EXPECT_EQ(slotOf(image), "none");
}

} // namespace
