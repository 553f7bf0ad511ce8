// Scanlines: its settings and the texture it reads an image through.

#include "Scanlines.hpp"
#include "UtilityShadersTestSupport.hpp"

#include <gtest/gtest.h>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

TEST(ScanlinesSettings, Defaults)
{
    const Scanlines::Scanlines s = Scanlines::scanlines();
    // Each setting is converted into a graph of its own, so node 0 is the constant itself.
    EXPECT_EQ(convert(s.scanlinesFrequency).node(0), "Const (VFloat 100.0)");
    EXPECT_EQ(convert(s.scanlinesHigh).node(0), "Const (VV4F (V4 1.0 1.0 1.0 1.0))");
    EXPECT_EQ(convert(s.scanlinesLow).node(0), "Const (VV4F (V4 0.0 0.0 0.0 0.0))");
}

TEST(ScanlinesImage, IsReadThroughA512TexelTextureWhateverTheTarget)
{
    const auto image = Utility::renderScreen([](const Exp<F, V2F>&) {
        return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
    });
    Graph g = convert(probePipeline([image](const Exp<F, V2F>& uv) {
        return Scanlines::fxScanlines(Scanlines::scanlines(), image, uv);
    }));
    const auto samplers = g.all("Sampler ");
    // This has to stop the test on failure, since the checks after it index the first sampler.
    ASSERT_EQ(samplers.size(), 1u);
    // A search backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the node's text open.
    EXPECT_EQ(g.node(samplers[0]).rfind("Sampler LinearFilter ClampToEdge ", 0), 0u);
    // Follows the sampler's texture id to its node and pins format, size and mipmapping, but not
    // the ids listed after the bracket.
    EXPECT_EQ(g.node(g.exp(samplers[0]).get<Core::Sampler>().texture)
                  .rfind("Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 512 512)) NoMip [", 0),
              0u);
}

} // namespace
