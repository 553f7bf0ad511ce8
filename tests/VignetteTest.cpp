// Vignette: its settings, the form of its factor, and the texture it reads an image through.

#include "Vignette.hpp"
#include "UtilityShadersTestSupport.hpp"

#include <gtest/gtest.h>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// The default outer radius is 1.0 and the inner 0.5. Each setting is converted on its own, so node
// 0 of its graph is the constant itself.
TEST(VignetteSettings, Defaults)
{
    const Vignette::Vignette v = Vignette::vignette();
    EXPECT_EQ(convert(v.vignetteOuterRadius).node(0), "Const (VFloat 1.0)");
    EXPECT_EQ(convert(v.vignetteInnerRadius).node(0), "Const (VFloat 0.5)");
}

// 1 - smoothstep(inner, outer, distance(uv, (0.5, 0.5))): the edges in rising order, as GLSL
// defines smoothstep.
TEST(VignetteFactor, IsOneLessASmoothStepFromTheInnerToTheOuterRadius)
{
    // The struct takes the outer radius first, while the smooth step below takes the inner one
    // first. Distinct uniform names make a swap of the two show up in the node texts.
    const Vignette::Vignette v{Uni<F>(IFloat{"outer"}), Uni<F>(IFloat{"inner"})};
    Graph g = convert(Vignette::fVignette(v, Uni<F>(IV2F{"uv"}), Uni<F>(IV4F{"c"})));
    // The primitive is asserted before its operands are indexed, because another primitive could
    // have fewer of them.
    ASSERT_EQ(g.prim(g.root), "PrimMulS");
    const auto product = g.operands(g.root);
    EXPECT_EQ(g.node(product[0]), "Uni \"c\"");
    ASSERT_EQ(g.prim(product[1]), "PrimSubS");
    const auto factor = g.operands(product[1]);
    EXPECT_EQ(g.node(factor[0]), "Const (VFloat 1.0)");
    ASSERT_EQ(g.prim(factor[1]), "PrimSmoothStepS");
    const auto step = g.operands(factor[1]);
    EXPECT_EQ(g.node(step[0]), "Uni \"inner\"");
    EXPECT_EQ(g.node(step[1]), "Uni \"outer\"");
    ASSERT_EQ(g.prim(step[2]), "PrimDistance");
    EXPECT_EQ(g.node(g.operands(step[2])[0]), "Uni \"uv\"");
}

TEST(VignetteImage, IsReadThroughA1024TexelTextureWhateverTheTarget)
{
    const auto image = Utility::renderScreen([](const Exp<F, V2F>&) {
        return FragmentOut(hlist(Utility::v4FF({1, 1, 1, 1})));
    });
    Graph g = convert(probePipeline(
        [image](const Exp<F, V2F>& uv) { return Vignette::fxVignette(Vignette::vignette(), image, uv); }));
    const auto samplers = g.all("Sampler ");
    ASSERT_EQ(samplers.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // node's text begins with this prefix.
    EXPECT_EQ(g.node(samplers[0]).rfind("Sampler LinearFilter ClampToEdge ", 0), 0u);
    // The sampler node refers to its texture by expression, so that reference is followed to reach
    // the texture's text.
    EXPECT_EQ(g.node(g.exp(samplers[0]).get<Core::Sampler>().texture)
                  .rfind("Texture (Texture2D (FloatT RGBA) 1) (VV2U (V2 1024 1024)) NoMip [", 0),
              0u);
}

} // namespace
