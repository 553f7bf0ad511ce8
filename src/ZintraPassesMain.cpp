// The text pass, the loading-screen pipeline and the main pipeline (ZintraPasses.hpp).

#include "ZintraPasses.hpp"

#include "Utility.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Font/Common.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"

namespace Zintra {

using namespace Vexlin::Language;
using Utility::floatF;
using Vexlin::Core::V4;
namespace Core = Vexlin::Core;

// The tuple order is a contract with textRaster: position first, uv second, as its Fetch names
// them. Only the position goes through the matrix, so moving or scaling a text item leaves its
// atlas coordinates alone.
VertexOut<std::tuple<>, V2F> textVertex(const Exp<V, std::tuple<V2F, V2F>>& vertex)
{
    const auto [p, uv] = untup2(vertex);
    const Exp<V, V3F> t = mulMV_(Uni<V>(IM33F{"textTransform"}), Vexlin::Font::v2v3(p));
    return VertexOut(Vexlin::Font::v3v4(t), Const<V>(1.0f), ZT{}, hlist(Smooth(uv)));
}

Utility::ScreenFragmentOut textFragment(const Exp<F, V2F>& uv)
{
    // Coverage rises from 0 to 1 across a band of half-width w around the distance 0.5. With w =
    // 0.1, a distance of 0.4 gives 0, 0.5 gives 0.5 and 0.6 gives 1. The width must stay above 0,
    // because smoothstep is undefined when its two edges meet.
    const Exp<F, float> d = Vexlin::Font::sampleDistance("fontAtlas", uv);
    const Exp<F, float> w = Uni<F>(IFloat{"outlineWidth"});
    const Exp<F, float> a = smoothstep_(floatF(0.5f) - w, floatF(0.5f) + w, d);
    // Coverage fills alpha as well as colour, and textAlpha scales all four, so a faded item
    // weakens evenly.
    return FragmentOut(hlist(pack_(V4<Exp<F, float>>{a, a, a, a}) * Uni<F>(IFloat{"textAlpha"})));
}

const TextStream& textRaster()
{
    // Built on the first call and kept for the rest of the program, so textPipeline and
    // mainPipeline refer to the same stream.
    static const TextStream stream = Rasterize(
        triangleCtx,
        Transform(textVertex, Fetch("textMesh", Triangles, std::make_tuple(IV2F{"position"}, IV2F{"uv"}))));
    return stream;
}

const TextContext& textContext()
{
    using Core::BlendEquation;
    using Core::BlendingFactor;
    // A fragment of four zeros leaves the target as it was, so the parts of a text mesh outside
    // the glyphs do not cover the picture that mainPipeline draws text on.
    static const TextContext context{
        std::nullopt, hlist(ColorOp(Blend<V4F>({BlendEquation::FuncAdd, BlendEquation::FuncAdd},
                                               {{BlendingFactor::One, BlendingFactor::One},
                                                {BlendingFactor::OneMinusSrcAlpha, BlendingFactor::One}},
                                               zero_<V4F>),
                                    one_<V4<bool>>))};
    return context;
}

const HOAS::GPOutput& textPipeline()
{
    // Needs no scene: text goes straight onto a cleared colour image, without a depth image or an
    // intermediate texture.
    static const HOAS::GPOutput pipeline = ScreenOut(
        PrjFrameBuffer("", tix0,
                       Accumulate(textContext(), PassAll, textFragment, textRaster(),
                                  FrameBuffer(hlist(ColorImage(n1, V4F{0.0f, 0.0f, 0.4f, 1.0f}))))));
    return pipeline;
}

// ---------------------------------------------------------------------------------------------
// Main pipeline.

namespace {

constexpr std::uint32_t handOverSize = 1024;

} // namespace

Vexlin::Language::VertexOut<std::tuple<>, V2F> glitchVertex(const Exp<V, V2F>& p)
{
    // The quad's position serves twice: unchanged as clip position, with z and w at 1, and as the
    // value glitchFragment receives. A vertex at (-1, 1) therefore hands over (-1, 1), not a
    // coordinate moved into 0..1.
    const auto [x, y] = unpack_(p);
    const Exp<V, float> one = Const<V>(1.0f);
    return VertexOut(pack_(V4<Exp<V, float>>{x, y, one, one}), one, ZT{}, hlist(NoPerspective(p)));
}

const GlitchStream& glitchRaster()
{
    static const GlitchStream stream =
        Rasterize(triangleCtx, Transform(glitchVertex, Fetch("ScreenQuad", Triangles, IV2F{"position"})));
    return stream;
}

Utility::ScreenFragmentOut copyFragment(const Exp<F, Sampler2D>& image, const Exp<F, V2F>& uv)
{
    return FragmentOut(hlist(texture_(image, uv)));
}

Utility::ScreenFragmentOut brightnessFragment(const Exp<F, Sampler2D>& image, const Exp<F, V2F>& uv)
{
    // At 1 the picture is unchanged and at 0 it is black; the fade-out action in ZintraPlayer.cpp
    // writes this uniform.
    return FragmentOut(hlist(texture_(image, uv) * Uni<F>(IFloat{"brightness"})));
}

HOAS::GPOutput mainPipeline(const CompiledWire& root)
{
    // The root has to be a parallel group, since its wires are read through this pointer below.
    const auto* group = root.getIf<BrelvanVX::WHorizontal>();
    if (group == nullptr) {
        Vexlin::nonExhaustive("Zintra:(460,23)-(461,85)", "case");
    }
    const SceneFrameBuffer clearedScene =
        FrameBuffer(hlist(DepthImage(n1, 1000.0f), ColorImage(n1, V4F{0.0f, 0.0f, 0.4f, 1.0f})));
    const auto scene = Utility::imageSampler(
        handOverSize, PrjFrameBuffer("", tix0, sceneFrameBuffer(clearedScene, group->wWires)));

    const auto glitchTarget = FrameBuffer(hlist(ColorImage(n1, V4F{1.0f, 0.0f, 0.0f, 1.0f})));
    // The fragment lambdas here and below capture local samplers by reference, so they have to be
    // run while the pipeline is being built, before this function returns.
    const auto glitched = Accumulate(
        Utility::screenContext(), PassAll, [&](const Exp<F, V2F>& uv) { return glitchFragment(scene, uv); },
        glitchRaster(), glitchTarget);
    const auto glitch = Utility::imageSampler(handOverSize, PrjFrameBuffer("", tix0, glitched));

    const auto copied = Accumulate(
        Utility::screenContext(), PassAll, [&](const Exp<F, V2F>& uv) { return copyFragment(glitch, uv); },
        Utility::screenStream(), Utility::screenTarget());
    // Text comes after the glitch pass, so it is not distorted, and before the brightness pass, so
    // it fades together with the picture.
    const auto withText = Accumulate(textContext(), PassAll, textFragment, textRaster(), copied);
    const auto copy = Utility::imageSampler(handOverSize, PrjFrameBuffer("", tix0, withText));

    return ScreenOut(
        Utility::renderScreen([&](const Exp<F, V2F>& uv) { return brightnessFragment(copy, uv); }));
}

} // namespace Zintra
