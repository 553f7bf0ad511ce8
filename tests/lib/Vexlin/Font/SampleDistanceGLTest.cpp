// The atlas decoder in a shader on the driver: a row of texels decoded one per pixel, filtering
// before decoding, and coordinates wrapping around.

#include "BakeGLSupport.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Vexlin::Font;
using namespace Vexlin::Language;
using BakeGL::Texel;
namespace Core = Vexlin::Core;
namespace T = Vexlin::GL::Type;

namespace {

constexpr std::uint32_t width = 10;

// Every pixel of a width x 1 target decodes "fontAtlas" at its own texture coordinate plus the
// uniform "shift"; the result is in red.
GPOutput decoder()
{
    auto stream = Rasterize(triangleCtx,
                            Transform(
                                [](const Exp<V, V2F>& p) {
                                    const auto [x, y] = unpack_(p);
                                    const Exp<V, float> two = Const<V>(2.0f);
                                    const Exp<V, float> one = Const<V>(1.0f);
                                    return VertexOut(pack_(Core::V4<Exp<V, float>>{
                                                         x * two - one, y * two - one, Const<V>(0.0f), one}),
                                                     one, ZT{}, hlist(NoPerspective(p)));
                                },
                                Fetch("quad", Triangles, IV2F{"position"})));
    const AccumulationContext context{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
    auto pass = Accumulate(
        context, PassAll,
        [](const Exp<F, V2F>& uv) {
            const Exp<F, float> d = sampleDistance("fontAtlas", uv + Uni<F>(IV2F{"shift"}));
            const Exp<F, float> zero = Const<F>(0.0f);
            return FragmentOut(hlist(pack_(Core::V4<Exp<F, float>>{d, zero, zero, Const<F>(1.0f)})));
        },
        stream, FrameBuffer(hlist(ColorImage(n1, V4F{0, 0, 0, 0}))));
    return SamplerOut(
        "decoded", HOAS::Sampler(Core::Filter::PointFilter, Core::EdgeMode::ClampToEdge,
                                 Texture<F>(Texture2D{Float{RGBA{}}, n1}, Core::V2<std::uint32_t>{width, 1},
                                            NoMip, hlist(PrjFrameBuffer("", tix0, pass)))));
}

// A width x 1 float texture, filtered linearly and repeating, as the atlas is.
GLuint atlasRow(const std::vector<Texel>& texels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE31);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, static_cast<GLsizei>(texels.size()), 1, 0, GL_RGBA, GL_FLOAT,
                 texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return texture;
}

struct SampleDistanceOnDriver : BakeGL::OnDriver {};

} // namespace

TEST_F(SampleDistanceOnDriver, DecodesTheGatedChannelsAfterFiltering)
{
    struct Case {
        Texel texel;
        float distance;
    };
    const std::vector<Case> cases{
        {{1, 1, 1, 1}, 1.0f},          // inside a glyph
        {{0, 0, 0, 0}, 0.0f},          // away from every glyph
        {{0.8f, 0.2f, 0.5f, 0}, 0.8f}, // a gate of exactly 0.5 counts
        {{0.8f, 0.2f, 0, 0}, 0.2f},    // ungated: only the smaller channel
        {{0.8f, 0.2f, 1, 0}, 0.8f},    {{0.2f, 0.8f, 0, 1}, 0.8f}, {{0.3f, 0.7f, 0.49f, 0.49f}, 0.3f},
        {{0.6f, 0.4f, 1, 1}, 0.6f},    {{1, 0, 1, 0}, 1.0f}, // these two decode to 1 each; filtered half-way
                                                             // they are 0.5 everywhere
        {{0, 1, 0, 1}, 1.0f},
    };
    std::vector<Texel> texels;
    for (const Case& c : cases) {
        texels.push_back(c.texel);
    }
    ASSERT_EQ(texels.size(), width);
    const GLuint atlas = atlasRow(texels);

    T::Renderer r = BakeGL::compileQuietly(decoder());
    Vexlin::GL::Mesh::addMesh(r, "quad", Vexlin::GL::Mesh::compileMesh(unitQuad()), {});
    Vexlin::GL::uniformFTexture2D("fontAtlas", r.uniformSetter)(T::TextureData{atlas});
    const auto shift = Vexlin::GL::uniformV2F("shift", r.uniformSetter);
    const auto decoded = [&](V2F by) {
        shift(by);
        BakeGL::quietly([&] { r.render(); });
        return BakeGL::readTexture(r.samplerOutput.at("decoded").textureObject);
    };

    // At texel centres: the texels themselves, decoded.
    const BakeGL::TextureImage centres = decoded(V2F{0, 0});
    for (std::uint32_t k = 0; k < width; ++k) {
        EXPECT_NEAR(centres.at(static_cast<int>(k), 0)[0], cases[k].distance, 1e-6f) << k;
    }
    // Whole turns around the texture read the same texels.
    for (const V2F by : {V2F{1, 0}, V2F{-2, 3}}) {
        const BakeGL::TextureImage wrapped = decoded(by);
        for (std::uint32_t k = 0; k < width; ++k) {
            EXPECT_NEAR(wrapped.at(static_cast<int>(k), 0)[0], cases[k].distance, 1e-5f) << k;
        }
    }
    // Half a texel on, pixel 8 reads half of (1, 0, 1, 0) and half of (0, 1, 0, 1).
    EXPECT_NEAR(decoded(V2F{0.05f, 0}).at(8, 0)[0], 0.5f, 1e-5f);

    glDeleteTextures(1, &atlas);
    r.dispose();
}
