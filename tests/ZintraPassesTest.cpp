// The scene fragment shaders and the glitch pass as the nodes they build: what each reads and
// writes, the light term's form and the glitch's comparisons.

#include "ZintraPasses.hpp"
#include "UtilityShadersTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

using Lit = std::tuple<V3F, V3F, V4F, float>;
using Coloured = std::tuple<V3F, V3F, V4F, V3F, float>;

// The glitch pass takes its picture as an argument, so the probes need one of their own. It uses
// the linear, edge-clamped settings that the sampler check below expects of each case, and the
// slot name "scene" that the expected slots list.
Exp<F, Utility::Sampler2D> sceneSampler()
{
    return HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
                         TextureSlot<F>("scene", Texture2D{Float{RGBA{}}, n1}));
}

// The set drops repeats and order, so a uniform that several nodes read counts once and the
// comparison is only about which names occur.
std::set<std::string> texts(const Graph& g, const std::string& prefix)
{
    std::set<std::string> out;
    for (std::int64_t id : g.all(prefix)) {
        out.insert(g.node(id));
    }
    return out;
}

TEST(SceneFragments, ReadTheirUniformsAndTexturesAndWriteOneColour)
{
    struct Case {
        const char* name;
        Graph graph;
        std::set<std::string> uniforms;
        std::set<std::string> slots;
        std::string output; // the fragment function's result
    };
    const std::string slot = " (Texture2D (FloatT RGBA) 1)";
    // The last check of this test picks the particle case by its index 2, so a new case belongs
    // after it or that index must move too.
    std::vector<Case> cases{
        {"curveFragment",
         convert(fragmentProbe<V3F>([](const Exp<F, V3F>& p) { return Zintra::curveFragment(p); })),
         {},
         {"TextureSlot \"myTextureSampler\"" + slot},
         "FragmentOutRastDepth"},
        {"surfaceFragment",
         convert(fragmentProbe<V3F, V3F, V4F, float>(
             [](const Exp<F, Lit>& in) { return Zintra::surfaceFragment(in); })),
         {"Uni \"MV\""},
         {"TextureSlot \"myTextureSampler\"" + slot},
         "FragmentOutRastDepth"},
        {"particleFragment",
         convert(fragmentProbe<V3F, V3F, V4F, float>(
             [](const Exp<F, Lit>& in) { return Zintra::particleFragment(in); })),
         {"Uni \"MV\""},
         {"TextureSlot \"ParticleTexture\"" + slot},
         "FragmentOutRastDepth"},
        {"colorSurfaceFragment simple",
         convert(fragmentProbe<V3F, V3F, V4F, V3F, float>(
             [](const Exp<F, Coloured>& in) { return Zintra::colorSurfaceFragment(true, in); })),
         {},
         {},
         "FragmentOutRastDepth"},
        {"colorSurfaceFragment lit",
         convert(fragmentProbe<V3F, V3F, V4F, V3F, float>(
             [](const Exp<F, Coloured>& in) { return Zintra::colorSurfaceFragment(false, in); })),
         {"Uni \"MV\""},
         {},
         "FragmentOutRastDepth"},
        {"glitchFragment",
         convert(fragmentProbe<V2F>(
             [](const Exp<F, V2F>& uv) { return Zintra::glitchFragment(sceneSampler(), uv); })),
         {"Uni \"down\"", "Uni \"on\"", "Uni \"time\"", "Uni \"up\""},
         {"TextureSlot \"DistorsionTex\"" + slot, "TextureSlot \"scene\"" + slot},
         "FragmentOut"},
    };
    for (const Case& c : cases) {
        const Graph& g = c.graph;
        // Whole sets are compared, so an extra uniform or texture fails as well as a missing one.
        // The simple colour variant must therefore read none at all.
        EXPECT_EQ(texts(g, "Uni "), c.uniforms) << c.name;
        EXPECT_EQ(texts(g, "TextureSlot "), c.slots) << c.name;
        // every texture is read through a linear, edge-clamped sampler
        for (std::int64_t s : g.all("Sampler ")) {
            EXPECT_EQ(g.node(s).rfind("Sampler LinearFilter ClampToEdge ", 0), 0u) << c.name;
        }
        // The result is reached from the outside in: the accumulation names its function, the
        // function's body is a block, and the block names the node it returns.
        const auto& pass = g.exp(g.all("Accumulate ")[0]).get<Core::Accumulate>();
        const std::int64_t out = g.exp(g.exp(pass.function).get<Core::Lam>().body).get<Core::Body>().result;
        // The trailing " [" ends the name, so an expected FragmentOut does not accept
        // FragmentOutRastDepth, which starts with the same letters.
        EXPECT_EQ(g.node(out).rfind(c.output + " [", 0), 0u) << c.name << ": " << g.node(out);
        EXPECT_EQ(g.type(g.exp(out).getIf<Core::FragmentOut>()
                             ? g.exp(out).get<Core::FragmentOut>().colors.at(0)
                             : g.exp(out).get<Core::FragmentOutRastDepth>().colors.at(0)),
                  "Single V4F")
            << c.name;
    }
    // The particle texture is read at the point sprite's coordinate.
    EXPECT_EQ(cases[2].graph.count("PrimVar \"gl_PointCoord\""), 1);
}

// (0, 0, 1, 1) * d1 + (1, 0, 0, 1) * d2, blue first; nothing limits either term.
TEST(SceneFragments, LightTermIsTheBlueAndRedDiffuseTermsUnclamped)
{
    // The term is converted alone with two plain uniforms as its inputs, so the root of the graph
    // is the sum itself and not a shader's output.
    Graph g = convert(Zintra::lightTerm(Uni<F>(IV3F{"n"}), Uni<F>(IV4F{"e"})));
    ASSERT_EQ(g.prim(g.root), "PrimAdd");
    const auto terms = g.operands(g.root);
    const std::vector<std::string> colours{"Const (VV4F (V4 0.0 0.0 1.0 1.0))",
                                           "Const (VV4F (V4 1.0 0.0 0.0 1.0))"};
    const std::vector<std::string> lights{"Const (VV3F (V3 1.0 1.0 1.0))",
                                          "Const (VV3F (V3 (-5.0) (-1.0) 1.0))"};
    // Operand order counts: the first term must be the blue one. A light vector lies deeper than
    // the product's direct operands, so it is looked up in the whole graph, where find gives -1
    // for a text that is absent.
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(g.prim(terms[k]), "PrimMulS");
        const auto product = g.operands(terms[k]);
        EXPECT_EQ(g.node(product[0]), colours[k]);
        EXPECT_EQ(g.prim(product[1]), "PrimDot");
        EXPECT_NE(g.find(lights[k]), -1);
    }
    for (std::int64_t id : g.all("PrimApp ")) {
        // Only the start of the name is compared, so variants with a suffix, as in PrimMulS, are
        // ruled out as well.
        for (const char* limit : {"PrimClamp", "PrimMax", "PrimMin", "PrimAbs"}) {
            EXPECT_NE(g.prim(id).rfind(limit, 0), 0u) << g.node(id);
        }
    }
}

// The three-way choice under "on", with two strict comparisons of the noise value.
TEST(GlitchFragment, ChoosesByStrictComparisonsWithTheBandEdges)
{
    Graph g = convert(
        fragmentProbe<V2F>([](const Exp<F, V2F>& uv) { return Zintra::glitchFragment(sceneSampler(), uv); }));
    const std::int64_t down = g.find("Uni \"down\""), up = g.find("Uni \"up\""), on = g.find("Uni \"on\"");
    std::set<std::string> comparisons;
    // Every comparison is gathered by a part of its name, so a non-strict or reversed one would
    // appear in the set and break the equality below.
    for (std::int64_t id : g.all("PrimApp ")) {
        const std::string p = g.prim(id);
        if (p.find("Than") != std::string::npos || p.find("Equal") != std::string::npos) {
            comparisons.insert(p);
        }
    }
    EXPECT_EQ(comparisons, std::set<std::string>{"PrimLessThan"});
    // The space after the name keeps longer names that begin with PrimLessThan out of the list.
    // The count is asserted because both entries are indexed next.
    const std::vector<std::int64_t> less = g.all("PrimApp PrimLessThan ");
    ASSERT_EQ(less.size(), 2u);
    const auto first = g.operands(less[0]), second = g.operands(less[1]);
    // down < g and g < up over one noise value g
    EXPECT_EQ(first[0], down);
    EXPECT_EQ(second[1], up);
    EXPECT_EQ(first[1], second[0]);

    const auto& outer = g.exp(g.all("Cond ").back()).get<Core::Cond>();
    EXPECT_EQ(outer.condition, on);
    const auto& band = g.exp(outer.whenTrue).get<Core::Cond>();
    EXPECT_EQ(g.prim(band.condition), "PrimAnd");
    EXPECT_EQ(g.operands(band.condition), (std::vector<std::int64_t>{less[0], less[1]}));
    // Outside the band the first comparison is asked again. With down 0.2 and up 0.6, g = 0.4
    // takes the band, g = 0.7 the branch above it and g = 0.1 the picture. The edges follow from
    // strictness: g = 0.2 gives the picture, g = 0.6 the branch above.
    const auto& above = g.exp(band.whenFalse).get<Core::Cond>();
    EXPECT_EQ(above.condition, less[0]);
    EXPECT_EQ(above.whenFalse, outer.whenFalse); // the picture, untouched
    EXPECT_EQ(g.prim(outer.whenFalse), "PrimTexture");
}

} // namespace
