// Texture lookup rules: the admitted combinations, the kinds each rule serves, and the types of
// the parameters a lookup leaves out.

#include "Vexlin/Language/Sampler.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>

using namespace Vexlin::Language::Sampler;
namespace R = Vexlin::Language::ReifyType;
using Vexlin::Core::V2;
using Vexlin::Core::V3;
using Vexlin::Core::V4;

namespace {

using I32 = std::int32_t;
using U32 = std::uint32_t;
using Unit = std::tuple<>;
using V2F = V2<float>;
using V3F = V3<float>;
using V4F = V4<float>;
using V2I = V2<I32>;
using V3I = V3<I32>;

template <class D, class L, class K, class Ar = R::RGBA> using S = R::Sampler<D, L, K, Ar>;
using F1D = S<R::Tex1D, R::SingleTex, R::Regular<float>>;
using F2D = S<R::Tex2D, R::SingleTex, R::Regular<float>>;
using I2D = S<R::Tex2D, R::SingleTex, R::Regular<I32>, R::RG>;
using U2D = S<R::Tex2D, R::SingleTex, R::Regular<U32>, R::Red>;
using F3D = S<R::Tex3D, R::SingleTex, R::Regular<float>>;
using FCube = S<R::Tex2D, R::CubeTex, R::Regular<float>>;
using F1DArr = S<R::Tex1D, R::ArrayTex, R::Regular<float>>;
using F2DArr = S<R::Tex2D, R::ArrayTex, R::Regular<float>>;
using F2DMS = S<R::Tex2D, R::SingleTex, R::MultiSample<float>>;
using U2DMSArr = S<R::Tex2D, R::ArrayTex, R::MultiSample<U32>>;
using IBuffer = S<R::Tex1D, R::SingleTex, R::Buffer<I32>>;
using FRect = S<R::TexRect, R::SingleTex, R::Regular<float>>;
using S1D = S<R::Tex1D, R::SingleTex, R::Shadow<float>, R::Red>;
using S2D = S<R::Tex2D, R::SingleTex, R::Shadow<float>, R::Red>;
using SCube = S<R::Tex2D, R::CubeTex, R::Shadow<float>, R::Red>;
using S1DArr = S<R::Tex1D, R::ArrayTex, R::Shadow<float>, R::Red>;
using S2DArr = S<R::Tex2D, R::ArrayTex, R::Shadow<float>, R::Red>;
using SRect = S<R::TexRect, R::SingleTex, R::Shadow<float>, R::Red>;

// ---------------------------------------------------------------------------------------------
// The table as a whole.

constexpr std::size_t admittedCombinations(LookupRule rule)
{
    std::size_t n = 0;
    for (const Combination& c : combinations) {
        if (c.rule == rule) {
            n += static_cast<std::size_t>(std::popcount(c.kinds));
        }
    }
    return n;
}

constexpr std::size_t allAdmittedCombinations()
{
    std::size_t n = 0;
    for (std::size_t r = 0; r < lookupRuleCount; ++r) {
        n += admittedCombinations(static_cast<LookupRule>(r));
    }
    return n;
}

static_assert(allAdmittedCombinations() == 149);

TEST(TextureLookupRules, CombinationsPerRule)
{
    const std::array<std::size_t, lookupRuleCount> expected{16, 13, 10, 9,  10, 9,  6, 10,
                                                            8,  7,  7,  13, 11, 10, 10};
    for (std::size_t r = 0; r < lookupRuleCount; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(admittedCombinations(static_cast<LookupRule>(r)), expected[r]);
    }
}

TEST(TextureLookupRules, EveryCombinationIsWellFormed)
{
    for (const Combination& c : combinations) {
        const std::size_t arity = ruleArity[static_cast<std::size_t>(c.rule)];
        SCOPED_TRACE(static_cast<int>(c.rule));
        EXPECT_NE(c.kinds, 0);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(c.args[i] == Arg::Absent, i >= arity);
            EXPECT_NE(c.args[i], Arg::Other);
        }
    }
}

// Which kinds each rule serves at all, one character per kind in the order 1D, 2D, 3D, cube,
// 1D array, 2D array, 2D MS, 2D MS array, buffer, rect, then the shadow kinds 1D, 2D, cube,
// 1D array, 2D array, rect.
TEST(TextureLookupRules, KindsServedByEachRule)
{
    const char* expected[lookupRuleCount] = {
        "xxxxxxxxxxxxxxxx", // textureSize
        "xxxxxx...xxxxxxx", // texture
        "xxx......xxx...x", // textureProj
        "xxxxxx....xx.x..", // textureLod
        "xxx.xx...xxx.x.x", // textureOffset
        "xxx.xxxxxx......", // texelFetch
        "xxx.xx...x......", // texelFetchOffset
        "xxx......xxx...x", // textureProjOffset
        "xxx.xx....xx.x..", // textureLodOffset
        "xxx.......xx....", // textureProjLod
        "xxx.......xx....", // textureProjLodOffset
        "xxxxxx...xxxxxxx", // textureGrad
        "xxx.xx...xxx.xxx", // textureGradOffset
        "xxx......xxx...x", // textureProjGrad
        "xxx......xxx...x", // textureProjGradOffset
    };
    for (std::size_t r = 0; r < lookupRuleCount; ++r) {
        std::uint16_t served = 0;
        for (const Combination& c : combinations) {
            if (c.rule == static_cast<LookupRule>(r)) {
                served = static_cast<std::uint16_t>(served | c.kinds);
            }
        }
        std::string marks;
        for (std::size_t k = 0; k < samplerKindCount; ++k) {
            marks += (served >> k & 1u) != 0 ? 'x' : '.';
        }
        EXPECT_EQ(marks, expected[r]) << "rule " << r;
    }
}

// ---------------------------------------------------------------------------------------------
// The rules on sampler types.

// texture: a 2D float sampler takes V2F coordinates and yields V4F; V3F coordinates do not fit.
static_assert(IsTexture<F2D, V2F, float> && !IsTexture<F2D, V3F, float> && !IsTexture<F2D, V2F, Unit>);
static_assert(std::is_same_v<LookupResult<F2D>, V4F>);
// The signed and unsigned samplers of a kind share its combinations and return their component.
static_assert(IsTexture<I2D, V2F, float> && IsTexture<U2D, V2F, float> && !IsTexture<I2D, V2I, float>);
static_assert(std::is_same_v<LookupResult<I2D>, V4<I32>> && std::is_same_v<LookupResult<U2D>, V4<U32>>);
static_assert(std::is_same_v<LookupResult<S2D>, float> && std::is_same_v<LookupResult<SCube>, float>);
// Argument types must match exactly.
static_assert(!IsTexture<F2D, V2<double>, float> && !IsTexture<F2D, V2F, double> &&
              !IsTexture<F2D, V2F, I32>);
static_assert(!IsTexture<float, V2F, float> && !IsTexture<std::tuple<F2D>, V2F, float>);
// Rectangle and 2D array shadow samplers take no bias; the cube shadow sampler takes V4F.
static_assert(IsTexture<FRect, V2F, Unit> && !IsTexture<FRect, V2F, float>);
static_assert(IsTexture<S2DArr, V4F, Unit> && IsTexture<SCube, V4F, float> && IsTexture<S1D, V3F, float>);
static_assert(!IsTexture<F2DMS, V2F, float> && !IsTexture<IBuffer, float, float> &&
              !IsTexture<IBuffer, I32, Unit>);

// textureLod: no rectangle, buffer or multisample sampler, no cube or rectangle shadow.
static_assert(IsTextureLod<F2D, V2F, float> && IsTextureLod<FCube, V3F, float> &&
              IsTextureLod<S1DArr, V3F, float>);
static_assert(!IsTextureLod<FRect, V2F, float> && !IsTextureLod<IBuffer, float, float>);
static_assert(!IsTextureLod<F2DMS, V2F, float> && !IsTextureLod<SCube, V4F, float> &&
              !IsTextureLod<SRect, V3F, float>);

// texelFetch: integer coordinates; multisample samplers take a sample number; buffers and
// rectangles no level of detail; no shadow or cube sampler.
static_assert(IsTexelFetch<F2D, V2I, I32> && IsTexelFetch<F2DMS, V2I, I32> &&
              IsTexelFetch<U2DMSArr, V3I, I32>);
static_assert(IsTexelFetch<IBuffer, I32, Unit> && IsTexelFetch<FRect, V2I, Unit> &&
              IsTexelFetch<F1D, I32, I32>);
static_assert(!IsTexelFetch<F2D, V2F, I32> && !IsTexelFetch<F2D, V2<U32>, I32> &&
              !IsTexelFetch<FRect, V2I, I32>);
static_assert(!IsTexelFetch<S2D, V2I, I32> && !IsTexelFetch<FCube, V3I, I32> &&
              !IsTexelFetch<SRect, V2I, Unit>);

// textureSize: every kind; rectangle, buffer and multisample samplers have no level of detail.
static_assert(IsTextureSize<F1D, I32, I32> && IsTextureSize<F2D, I32, V2I> && IsTextureSize<F3D, I32, V3I>);
static_assert(IsTextureSize<FCube, I32, V2I> && IsTextureSize<F1DArr, I32, V2I> &&
              IsTextureSize<F2DArr, I32, V3I>);
static_assert(IsTextureSize<F2DMS, Unit, V2I> && IsTextureSize<U2DMSArr, Unit, V3I> &&
              IsTextureSize<IBuffer, Unit, I32>);
static_assert(IsTextureSize<FRect, Unit, V2I> && IsTextureSize<S1D, I32, I32> &&
              IsTextureSize<S2D, I32, V2I>);
static_assert(IsTextureSize<SCube, I32, V2I> && IsTextureSize<S1DArr, I32, V2I> &&
              IsTextureSize<S2DArr, I32, V3I>);
static_assert(IsTextureSize<SRect, Unit, V2I>);
static_assert(!IsTextureSize<FRect, I32, V2I> && !IsTextureSize<F2D, Unit, V2I> &&
              !IsTextureSize<F2D, I32, V3I>);

// The gradient lookups: a cube shadow sampler admits textureGrad but not textureGradOffset.
static_assert(IsTextureGrad<SCube, V4F, V3F, V3F> && IsTextureGrad<FCube, V3F, V3F, V3F>);
static_assert(!IsTextureGradOffset<SCube, V4F, V3F, V3F, V3I> &&
              !IsTextureGradOffset<FCube, V3F, V3F, V3F, V3I>);
static_assert(IsTextureGradOffset<S2DArr, V4F, V2F, V2F, V2I> &&
              IsTextureGradOffset<FRect, V2F, V2F, V2F, V2I>);
static_assert(IsTextureProjGrad<SRect, V4F, V2F, V2F> && !IsTextureProjGrad<SRect, V3F, V2F, V2F>);
static_assert(IsTextureProjGradOffset<F3D, V4F, V3F, V3F, V3I> &&
              !IsTextureProjGradOffset<F3D, V4F, V3F, V3F, V2I>);

// The projective lookups accept two coordinate widths; on rectangles there is never a bias.
static_assert(IsTextureProj<F1D, V2F, float> && IsTextureProj<F1D, V4F, float> &&
              !IsTextureProj<F1D, V3F, float>);
static_assert(IsTextureProj<FRect, V3F, Unit> && IsTextureProj<FRect, V4F, Unit> &&
              IsTextureProj<SRect, V4F, Unit>);
static_assert(IsTextureProjOffset<FRect, V4F, V2I, Unit> && IsTextureProjOffset<SRect, V4F, V2I, Unit>);
static_assert(!IsTextureProjOffset<SRect, V3F, V2I, Unit> && !IsTextureProjOffset<FRect, V4F, V2I, float>);
static_assert(IsTextureProjLod<S2D, V4F, float> && !IsTextureProjLod<FRect, V4F, float>);
static_assert(IsTextureProjLodOffset<F2D, V3F, float, V2I> && !IsTextureProjLodOffset<F2D, V3F, float, I32>);

// Offsets match the coordinate's dimension.
static_assert(IsTextureOffset<F1DArr, V2F, I32, float> && IsTextureOffset<F2D, V2F, V2I, float>);
static_assert(!IsTextureOffset<F2D, V2F, I32, float> && IsTextureOffset<SRect, V3F, V2I, Unit>);
static_assert(IsTextureLodOffset<S2D, V3F, float, V2I> && !IsTextureLodOffset<S2DArr, V4F, float, V2I>);
static_assert(IsTexelFetchOffset<FRect, V2I, Unit, V2I> && IsTexelFetchOffset<F2DArr, V3I, I32, V2I>);
static_assert(!IsTexelFetchOffset<F2DMS, V2I, I32, V2I> && !IsTexelFetchOffset<IBuffer, I32, Unit, I32>);

// The parameter a lookup leaves out: the bias of the plain lookups, the size of textureSize.
static_assert(std::is_same_v<LastParameter<LookupRule::Texture, F2D, V2F>, float>);
static_assert(std::is_same_v<LastParameter<LookupRule::Texture, FRect, V2F>, Unit>);
static_assert(std::is_same_v<LastParameter<LookupRule::TextureProj, F1D, V4F>, float>);
static_assert(std::is_same_v<LastParameter<LookupRule::TextureProjOffset, SRect, V4F, V2I>, Unit>);
static_assert(std::is_same_v<LastParameter<LookupRule::TextureOffset, S1DArr, V3F, I32>, float>);
static_assert(std::is_same_v<LastParameter<LookupRule::TextureSize, U2DMSArr, Unit>, V3I>);
static_assert(std::is_same_v<LastParameter<LookupRule::TextureSize, FCube, I32>, V2I>);
// Without a combination the type is one no rule admits.
static_assert(!IsTexture<F2D, V3F, LastParameter<LookupRule::Texture, F2D, V3F>>);
static_assert(!IsTexture<float, V2F, LastParameter<LookupRule::Texture, float, V2F>>);

} // namespace
