// A textured, depth-tested pass written the way applications write pipelines, from a namespace
// that declares operators of its own: the language's operators and built-ins are still found.

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Language.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace Scene {

struct Dual {
    float value;
};
// Ordinary lookup of + from code in this namespace stops at this overload, because a
// using-directive makes the language's names visible only as if they stood in an enclosing
// namespace. `z + Const<V>(0.5f)` below therefore compiles only if argument-dependent lookup finds
// the language's own operator.
inline Dual operator+(Dual a, Dual b)
{
    return {a.value + b.value};
}

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using M44F = Core::V4<V4F>;

GPOutput texturedPass()
{
    auto stream = Fetch("mesh", Triangles, std::make_tuple(IV3F{"position"}, IV2F{"uv"}));
    auto vertices = Transform(
        [](auto vertex) {
            auto [p, uv] = untup2(vertex);
            auto [x, y, z] = unpack_(p);
            auto clip = mulMV_(Uni<V>(IM44F{"worldViewProj"}),
                               pack_(Core::V4<Exp<V, float>>{x, y, z, Const<V>(1.0f)}));
            // The two outputs fix the fragment function's input as a pair of V2F and Float, in
            // this order. The fragment function takes it apart the same way, and the test looks
            // for that pair as the type of a Var 0.
            return VertexOut(clip, Const<V>(1.0f), ZT{}, hlist(Smooth(uv), Flat(z + Const<V>(0.5f))));
        },
        stream);
    auto fb = FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 1.0f})));
    // The operations stand in the order of the images in `fb`, depth before colour.
    auto ctx = AccumulationContext{std::nullopt, hlist(DepthOp(Core::ComparisonFunction::Less, true),
                                                       ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
    auto pass = Accumulate(
        ctx, PassAll,
        [](auto in) {
            auto [uv, shade] = untup2(in);
            auto smp = HOAS::Sampler(Core::Filter::LinearFilter, Core::EdgeMode::Repeat,
                                     TextureSlot<F>("diffuse", Texture2D{Float{RGBA{}}, n1}));
            auto lit = texture_(smp, uv) * smoothstep_(Const<F>(0.0f), Const<F>(1.0f), shade);
            // The list holds one value although the frame buffer has two images: this form of
            // output takes no depth value from the function.
            return FragmentOutRastDepth(
                hlist(Cond(shade < Uni<F>(IFloat{"cut"}), lit, Const<F>(zero_<V4F>))));
        },
        Rasterize(triangleCtx, vertices), fb);
    return ScreenOut(PrjFrameBuffer("", tix0, pass));
}

} // namespace Scene

namespace {

TEST(PipelineExample, ConvertsWithTheLanguagesOperatorsFoundFromAnotherNamespace)
{
    namespace Core = Vexlin::Core;
    Core::DAG dag = Core::emptyDAG();
    const std::int64_t root = Vexlin::Convert::ToDeBruijn::convertGPOutput(Scene::texturedPass()).unN(dag);
    // A node is stored after the nodes it refers to, so the output that encloses everything has
    // the highest id.
    EXPECT_EQ(root, dag.dagExp.size() - 1);
    std::string all;
    for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
        all += Core::show(Core::toExp(dag, id)) + "\n";
    }
    for (const char* expected :
         {"Var 0 \"Tuple [Single V3F,Single V2F]\"", "Var 0 \"Tuple [Single V2F,Single Float]\"",
          "Uni \"worldViewProj\"", "Fetch \"mesh\" Triangles [(\"position\",V3F),(\"uv\",V2F)]",
          "TextureSlot \"diffuse\" (Texture2D (FloatT RGBA) 1)", "Sampler LinearFilter Repeat"}) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    }
    for (const char* prim : {"PrimMulMatVec", "PrimTupToV4", "PrimV3ToTup", "PrimTexture", "PrimMulS",
                             "PrimSmoothStepS", "PrimLessThan", "PrimAddS"}) {
        // The trailing space ends the primitive's name, so PrimTexture cannot be satisfied by a
        // longer name such as PrimTextureProj.
        EXPECT_NE(all.find(std::string("PrimApp ") + prim + " "), std::string::npos) << prim;
    }
}

} // namespace
