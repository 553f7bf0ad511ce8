// The blur: its settings, its taps and the two passes it describes.

#include "Blur.hpp"
#include "UtilityShadersTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// Tests the blur without drawing anything: the default settings, the tap list that blurTaps
// computes, and the graph that fxBlur builds. The plain white image made here is the input of the
// tests that call fxBlur. To look into the graph, termsOf takes one Accumulate node apart into the
// offsets, weights and texture of its taps, and the last test compares these with blurTaps and
// with the image of the pass before.
Utility::ScreenImage picture()
{
    return Utility::renderScreen([](const Exp<F, V2F>&) {
        return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
    });
}

TEST(BlurSettings, Defaults)
{
    const Blur::Blur b = Blur::blur();
    EXPECT_EQ(b.blurTextureSize, 128);
    EXPECT_EQ(b.blurAmount, 10);
    // The scale is a shader expression, not a float, so it is compared by the node it converts
    // into.
    EXPECT_EQ(convert(b.blurScale).node(0), "Const (VFloat 1.0)");
    EXPECT_EQ(b.blurStrength, 0.2f);
}

TEST(BlurTaps, DefaultElevenTaps)
{
    const std::vector<float> weights{0.016726f, 0.042835f, 0.089014f, 0.150091f, 0.205349f, 0.227967f};
    const auto taps = Blur::blurTaps(10, 0.2f);
    ASSERT_EQ(taps.size(), 11u);
    float sum = 0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        EXPECT_EQ(taps[i].first, static_cast<float>(i) - 5.0f);
        // The table holds one side and the centre. Index 8, at offset 3, mirrors to 10 - 8 = 2 and
        // expects 0.089014.
        EXPECT_NEAR(taps[i].second, weights[i <= 5 ? i : 10 - i], 1e-6f) << i;
        sum += taps[i].second;
    }
    // Twice the five side weights, 1.00803, plus the centre 0.227967 gives 1.235997.
    EXPECT_NEAR(sum, 1.2360f, 1e-4f); // not normalised
}

TEST(BlurTaps, EdgeAmountsAndStrengths)
{
    // Two taps half a texel either side, of equal weight.
    const auto two = Blur::blurTaps(1, 0.2f);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, -0.5f);
    EXPECT_EQ(two[1].first, 0.5f);
    EXPECT_EQ(two[0].second, two[1].second);

    // Strength 1: every tap weighs norm = 1 / sqrt(2 pi sigma^2), a scaled box filter.
    for (const std::int32_t n : {2, 7, 10}) {
        // For n = 10 sigma is 1.75 and norm 0.227967, which is also the centre weight of the
        // default taps at strength 0.2.
        const float sigma = static_cast<float>(n) * 0.5f * 0.35f;
        const float norm = 1.0f / std::sqrt(sigma * sigma * 6.2831855f);
        const auto box = Blur::blurTaps(n, 1.0f);
        ASSERT_EQ(box.size(), static_cast<std::size_t>(n + 1));
        for (const auto& [o, w] : box) {
            EXPECT_EQ(w, norm) << n << " " << o;
        }
    }

    // No blur at all: the image as it is.
    EXPECT_EQ(Blur::blurTaps(0, 0.2f), (std::vector<std::pair<float, float>>{{0.0f, 1.0f}}));
    // The list is merely empty here; the next test shows that the failure comes when a pass is
    // described from a negative amount.
    EXPECT_TRUE(Blur::blurTaps(-1, 0.2f).empty());
}

TEST(BlurTaps, ANegativeAmountFailsWhenThePassIsDescribed)
{
    Blur::Blur b = Blur::blur();
    b.blurAmount = -3;
    // Shader functions are applied when their node is made, so the tap list is asked for there.
    const TestSupport::Failure f = TestSupport::failure([&b] { (void)Blur::fxBlur(b, picture()); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
    EXPECT_EQ(f.message, "Blur:(34,9)-(35,93): Non-exhaustive patterns in function sample");
}

// The colour of a blur pass: the terms of the taps summed right-nested, each
// (texel at uv + offset * Const weight) * scale.
struct PassTerms {
    // One entry per tap in the order of the sum, as the text of the graph's constant node, so
    // entry i belongs to tap i.
    std::vector<std::string> offsets;
    std::vector<std::string> weights;
    // Set anew for each tap; what remains is the texture of the last one.
    std::string texture;
};

// Goes from the pass through its function's body to the first output colour, then peels the sum.
// In a + (b + c) the first operand is a finished term and the second is the rest, so the loop
// stops at the first node that is no addition: that node is the last term.
PassTerms termsOf(const Graph& g, std::int64_t pass)
{
    const auto& acc = g.exp(pass).get<Core::Accumulate>();
    const std::int64_t out = g.exp(g.exp(acc.function).get<Core::Lam>().body).get<Core::Body>().result;
    std::int64_t rest = g.exp(out).get<Core::FragmentOut>().colors.at(0);
    PassTerms terms;
    while (true) {
        std::int64_t term = rest;
        // A term has PrimMulS at its top and the addition of its uv lies deeper, so a term is not
        // taken for a sum.
        const bool last = g.prim(rest) != "PrimAdd";
        if (!last) {
            term = g.operands(rest)[0];
            rest = g.operands(rest)[1];
        }
        // The checks in here are EXPECT, because ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(g.prim(term), "PrimMulS");
        const auto scaled = g.operands(term);
        EXPECT_EQ(g.node(scaled[1]), "Uni \"gain\"");
        const auto weighted = g.operands(scaled[0]);
        terms.weights.push_back(g.node(weighted[1]));
        const auto lookup = g.operands(weighted[0]);
        EXPECT_EQ(g.prim(weighted[0]), "PrimTexture");
        terms.texture = g.node(g.exp(lookup[0]).get<Core::Sampler>().texture);
        EXPECT_EQ(g.prim(lookup[1]), "PrimAdd");
        terms.offsets.push_back(g.node(g.operands(lookup[1])[1]));
        if (last) {
            return terms;
        }
    }
}

TEST(BlurPasses, HorizontalThenVerticalEachSummingItsTapsRightNested)
{
    Blur::Blur b = Blur::blur();
    // At 64 texels a step of one texel is 1/64 = 0.015625, which the graph shows as 1.5625e-2.
    b.blurTextureSize = 64;
    b.blurAmount = 2;
    // termsOf looks for a uniform of this name in each term, so the two have to agree.
    b.blurScale = Uni<F>(IFloat{"gain"});
    Graph g = convert(ScreenOut(Blur::fxBlur(b, picture())));
    const auto passes = g.all("Accumulate ");
    ASSERT_EQ(passes.size(), 3u); // the picture, then the two blur passes
    const auto taps = Blur::blurTaps(2, 0.2f);
    const auto weight = [&](std::size_t i) { return "Const (VFloat " + Core::show(taps[i].second) + ")"; };

    const PassTerms horizontal = termsOf(g, passes[1]);
    EXPECT_EQ(horizontal.offsets,
              (std::vector<std::string>{"Const (VV2F (V2 (-1.5625e-2) 0.0))", "Const (VV2F (V2 0.0 0.0))",
                                        "Const (VV2F (V2 1.5625e-2 0.0))"}));
    EXPECT_EQ(horizontal.weights, (std::vector<std::string>{weight(0), weight(1), weight(2)}));
    // The number of the node that projects the picture's image out of its pass. Finding it in the
    // horizontal pass's texture shows which image that pass reads.
    const std::string firstImage =
        std::to_string(g.find("PrjFrameBuffer \"\" 0 " + std::to_string(passes[0])));
    EXPECT_EQ(horizontal.texture,
              "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 64 64)) NoMip [" + firstImage + "]");

    const PassTerms vertical = termsOf(g, passes[2]);
    EXPECT_EQ(vertical.offsets,
              (std::vector<std::string>{"Const (VV2F (V2 0.0 (-1.5625e-2)))", "Const (VV2F (V2 0.0 0.0))",
                                        "Const (VV2F (V2 0.0 1.5625e-2))"}));
    EXPECT_EQ(vertical.weights, horizontal.weights);
    const std::string secondImage =
        std::to_string(g.find("PrjFrameBuffer \"\" 0 " + std::to_string(passes[1])));
    EXPECT_EQ(vertical.texture,
              "Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 64 64)) NoMip [" + secondImage + "]");
    // The screen takes the vertical pass's image, which closes the chain from the picture to the
    // output.
    EXPECT_EQ(g.node(g.root),
              "ScreenOut " + std::to_string(g.find("PrjFrameBuffer \"\" 0 " + std::to_string(passes[2]))));
}

} // namespace
