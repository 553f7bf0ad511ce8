#pragma once
// Texture lookup rules: which lookups a sampler admits, with which argument types.
//
// Each rule is named after the GLSL 1.50 function the lookup calls and relates a sampler type
// (ReifyType.hpp) to the types of the lookup's further arguments, in the order the lookup
// takes them:
//
//   IsTextureSize<S, Lod, Size>                       textureSize
//   IsTexture<S, Coord, Bias>                         texture
//   IsTextureProj<S, Coord, Bias>                     textureProj
//   IsTextureLod<S, Coord, Lod>                       textureLod
//   IsTextureOffset<S, Coord, Offset, Bias>           textureOffset
//   IsTexelFetch<S, Coord, LodOrSample>               texelFetch
//   IsTexelFetchOffset<S, Coord, Lod, Offset>         texelFetchOffset
//   IsTextureProjOffset<S, Coord, Offset, Bias>       textureProjOffset
//   IsTextureLodOffset<S, Coord, Lod, Offset>         textureLodOffset
//   IsTextureProjLod<S, Coord, Lod>                   textureProjLod
//   IsTextureProjLodOffset<S, Coord, Lod, Offset>     textureProjLodOffset
//   IsTextureGrad<S, Coord, Dx, Dy>                   textureGrad
//   IsTextureGradOffset<S, Coord, Dx, Dy, Offset>     textureGradOffset
//   IsTextureProjGrad<S, Coord, Dx, Dy>               textureProjGrad
//   IsTextureProjGradOffset<S, Coord, Dx, Dy, Offset> textureProjGradOffset
//
// Argument types are `float`, `std::int32_t`, `Core::V2/V3/V4<float>`, `Core::V2/V3<std::int32_t>`
// and `std::tuple<>`, which stands for an argument the combination does not have (no bias, no
// level of detail). The admitted combinations form one constexpr table (`combinations`, 149
// combinations in all), stated per sampler kind; the float, signed and unsigned samplers of one
// kind share its rows.
//
// A lookup without its bias (or `textureSize`, whose last parameter is its result) takes the
// last parameter from the table: `LastParameter<rule, S, Leading...>` is the type of the last
// parameter of the combination whose other parameters are Leading (there is at most one).
// `LookupResult<S>` is what every lookup but `textureSize` returns: a `V4` of the sampler's
// component type, or `float` for shadow samplers.

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language/ReifyType.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>

namespace Vexlin::Language::Sampler {

// The kinds of samplers the rules distinguish, non-shadow kinds first.
enum class SamplerKind : std::uint8_t {
    Tex1D,
    Tex2D,
    Tex3D,
    Cube,
    Tex1DArray,
    Tex2DArray,
    Tex2DMS,
    Tex2DMSArray,
    Buffer,
    Rect,
    Shadow1D,
    Shadow2D,
    ShadowCube,
    Shadow1DArray,
    Shadow2DArray,
    ShadowRect
};
inline constexpr std::size_t samplerKindCount = 16;

namespace detail {
// The kind of a sampler input type (only sampler input types are passed).
constexpr SamplerKind samplerKind(Core::InputType type)
{
    using enum Core::InputType;
    using K = SamplerKind;
    switch (type) {
    case STexture1D:
        return K::Shadow1D;
    case STexture2D:
        return K::Shadow2D;
    case STextureCube:
        return K::ShadowCube;
    case STexture1DArray:
        return K::Shadow1DArray;
    case STexture2DArray:
        return K::Shadow2DArray;
    case STexture2DRect:
        return K::ShadowRect;
    case FTexture1D:
    case ITexture1D:
    case UTexture1D:
        return K::Tex1D;
    case FTexture2D:
    case ITexture2D:
    case UTexture2D:
        return K::Tex2D;
    case FTexture3D:
    case ITexture3D:
    case UTexture3D:
        return K::Tex3D;
    case FTextureCube:
    case ITextureCube:
    case UTextureCube:
        return K::Cube;
    case FTexture1DArray:
    case ITexture1DArray:
    case UTexture1DArray:
        return K::Tex1DArray;
    case FTexture2DArray:
    case ITexture2DArray:
    case UTexture2DArray:
        return K::Tex2DArray;
    case FTexture2DMS:
    case ITexture2DMS:
    case UTexture2DMS:
        return K::Tex2DMS;
    case FTexture2DMSArray:
    case ITexture2DMSArray:
    case UTexture2DMSArray:
        return K::Tex2DMSArray;
    case FTextureBuffer:
    case ITextureBuffer:
    case UTextureBuffer:
        return K::Buffer;
    case FTexture2DRect:
    case ITexture2DRect:
    case UTexture2DRect:
        return K::Rect;
    default:
        return K::Shadow1D;
    }
}
} // namespace detail

// Argument types of lookups. `Absent` fills the positions after a rule's last parameter;
// `Other` is every type that is no lookup argument.
enum class Arg : std::uint8_t { Absent, Other, F, I, V2F, V3F, V4F, V2I, V3I, Unit };

template <class T> inline constexpr Arg argOf = Arg::Other;
template <> inline constexpr Arg argOf<float> = Arg::F;
template <> inline constexpr Arg argOf<std::int32_t> = Arg::I;
template <> inline constexpr Arg argOf<Core::V2<float>> = Arg::V2F;
template <> inline constexpr Arg argOf<Core::V3<float>> = Arg::V3F;
template <> inline constexpr Arg argOf<Core::V4<float>> = Arg::V4F;
template <> inline constexpr Arg argOf<Core::V2<std::int32_t>> = Arg::V2I;
template <> inline constexpr Arg argOf<Core::V3<std::int32_t>> = Arg::V3I;
template <> inline constexpr Arg argOf<std::tuple<>> = Arg::Unit;

namespace detail {
template <Arg A> struct ArgTypeOf {
    // No combination: a type no rule admits.
    struct type {};
};
template <> struct ArgTypeOf<Arg::F> {
    using type = float;
};
template <> struct ArgTypeOf<Arg::I> {
    using type = std::int32_t;
};
template <> struct ArgTypeOf<Arg::V2F> {
    using type = Core::V2<float>;
};
template <> struct ArgTypeOf<Arg::V3F> {
    using type = Core::V3<float>;
};
template <> struct ArgTypeOf<Arg::V4F> {
    using type = Core::V4<float>;
};
template <> struct ArgTypeOf<Arg::V2I> {
    using type = Core::V2<std::int32_t>;
};
template <> struct ArgTypeOf<Arg::V3I> {
    using type = Core::V3<std::int32_t>;
};
template <> struct ArgTypeOf<Arg::Unit> {
    using type = std::tuple<>;
};
} // namespace detail

// The argument type an `Arg` stands for.
template <Arg A> using ArgType = typename detail::ArgTypeOf<A>::type;

enum class LookupRule : std::uint8_t {
    TextureSize,
    Texture,
    TextureProj,
    TextureLod,
    TextureOffset,
    TexelFetch,
    TexelFetchOffset,
    TextureProjOffset,
    TextureLodOffset,
    TextureProjLod,
    TextureProjLodOffset,
    TextureGrad,
    TextureGradOffset,
    TextureProjGrad,
    TextureProjGradOffset
};
inline constexpr std::size_t lookupRuleCount = 15;

// Number of parameters after the sampler, per rule.
inline constexpr std::array<std::size_t, lookupRuleCount> ruleArity{2, 2, 2, 2, 3, 2, 3, 3,
                                                                    3, 2, 3, 3, 4, 3, 4};

// One line of a rule: the argument types after the sampler and the kinds admitting exactly them.
struct Combination {
    LookupRule rule;
    std::array<Arg, 4> args;
    std::uint16_t kinds; // bit k: SamplerKind k
};

namespace detail {
constexpr std::uint16_t kinds(std::initializer_list<SamplerKind> ks)
{
    std::uint16_t mask = 0;
    for (SamplerKind k : ks) {
        mask = static_cast<std::uint16_t>(mask | (1u << static_cast<unsigned>(k)));
    }
    return mask;
}
} // namespace detail

// clang-format off
inline constexpr auto combinations = [] {
    using enum Arg;
    using enum LookupRule;
    using enum SamplerKind;
    using detail::kinds;
    constexpr Arg _ = Absent;
    return std::to_array<Combination>({
        {TextureSize, {I, I, _, _}, kinds({Tex1D, Shadow1D})},
        {TextureSize, {I, V2I, _, _}, kinds({Tex2D, Cube, Tex1DArray, Shadow2D, ShadowCube, Shadow1DArray})},
        {TextureSize, {I, V3I, _, _}, kinds({Tex3D, Tex2DArray, Shadow2DArray})},
        {TextureSize, {Unit, I, _, _}, kinds({Buffer})},
        {TextureSize, {Unit, V2I, _, _}, kinds({Rect, ShadowRect, Tex2DMS})},
        {TextureSize, {Unit, V3I, _, _}, kinds({Tex2DMSArray})},

        {Texture, {F, F, _, _}, kinds({Tex1D})},
        {Texture, {V2F, F, _, _}, kinds({Tex2D, Tex1DArray})},
        {Texture, {V3F, F, _, _}, kinds({Tex3D, Cube, Tex2DArray, Shadow1D, Shadow2D, Shadow1DArray})},
        {Texture, {V4F, F, _, _}, kinds({ShadowCube})},
        {Texture, {V2F, Unit, _, _}, kinds({Rect})},
        {Texture, {V3F, Unit, _, _}, kinds({ShadowRect})},
        {Texture, {V4F, Unit, _, _}, kinds({Shadow2DArray})},

        {TextureProj, {V2F, F, _, _}, kinds({Tex1D})},
        {TextureProj, {V3F, F, _, _}, kinds({Tex2D})},
        {TextureProj, {V4F, F, _, _}, kinds({Tex1D, Tex2D, Tex3D, Shadow1D, Shadow2D})},
        {TextureProj, {V3F, Unit, _, _}, kinds({Rect})},
        {TextureProj, {V4F, Unit, _, _}, kinds({Rect, ShadowRect})},

        {TextureLod, {F, F, _, _}, kinds({Tex1D})},
        {TextureLod, {V2F, F, _, _}, kinds({Tex2D, Tex1DArray})},
        {TextureLod, {V3F, F, _, _}, kinds({Tex3D, Cube, Tex2DArray, Shadow1D, Shadow2D, Shadow1DArray})},

        {TextureOffset, {F, I, F, _}, kinds({Tex1D})},
        {TextureOffset, {V2F, I, F, _}, kinds({Tex1DArray})},
        {TextureOffset, {V2F, V2I, F, _}, kinds({Tex2D})},
        {TextureOffset, {V3F, I, F, _}, kinds({Shadow1D, Shadow1DArray})},
        {TextureOffset, {V3F, V2I, F, _}, kinds({Shadow2D, Tex2DArray})},
        {TextureOffset, {V3F, V3I, F, _}, kinds({Tex3D})},
        {TextureOffset, {V2F, V2I, Unit, _}, kinds({Rect})},
        {TextureOffset, {V3F, V2I, Unit, _}, kinds({ShadowRect})},

        {TexelFetch, {I, I, _, _}, kinds({Tex1D})},
        {TexelFetch, {V2I, I, _, _}, kinds({Tex2D, Tex1DArray, Tex2DMS})},
        {TexelFetch, {V3I, I, _, _}, kinds({Tex3D, Tex2DArray, Tex2DMSArray})},
        {TexelFetch, {I, Unit, _, _}, kinds({Buffer})},
        {TexelFetch, {V2I, Unit, _, _}, kinds({Rect})},

        {TexelFetchOffset, {I, I, I, _}, kinds({Tex1D})},
        {TexelFetchOffset, {V2I, I, I, _}, kinds({Tex1DArray})},
        {TexelFetchOffset, {V2I, I, V2I, _}, kinds({Tex2D})},
        {TexelFetchOffset, {V3I, I, V2I, _}, kinds({Tex2DArray})},
        {TexelFetchOffset, {V3I, I, V3I, _}, kinds({Tex3D})},
        {TexelFetchOffset, {V2I, Unit, V2I, _}, kinds({Rect})},

        {TextureProjOffset, {V2F, I, F, _}, kinds({Tex1D})},
        {TextureProjOffset, {V4F, I, F, _}, kinds({Tex1D, Shadow1D})},
        {TextureProjOffset, {V3F, V2I, F, _}, kinds({Tex2D})},
        {TextureProjOffset, {V4F, V2I, F, _}, kinds({Tex2D, Shadow2D})},
        {TextureProjOffset, {V4F, V3I, F, _}, kinds({Tex3D})},
        {TextureProjOffset, {V3F, V2I, Unit, _}, kinds({Rect})},
        {TextureProjOffset, {V4F, V2I, Unit, _}, kinds({Rect, ShadowRect})},

        {TextureLodOffset, {F, F, I, _}, kinds({Tex1D})},
        {TextureLodOffset, {V2F, F, I, _}, kinds({Tex1DArray})},
        {TextureLodOffset, {V2F, F, V2I, _}, kinds({Tex2D})},
        {TextureLodOffset, {V3F, F, I, _}, kinds({Shadow1D, Shadow1DArray})},
        {TextureLodOffset, {V3F, F, V2I, _}, kinds({Shadow2D, Tex2DArray})},
        {TextureLodOffset, {V3F, F, V3I, _}, kinds({Tex3D})},

        {TextureProjLod, {V2F, F, _, _}, kinds({Tex1D})},
        {TextureProjLod, {V3F, F, _, _}, kinds({Tex2D})},
        {TextureProjLod, {V4F, F, _, _}, kinds({Tex1D, Tex2D, Tex3D, Shadow1D, Shadow2D})},

        {TextureProjLodOffset, {V2F, F, I, _}, kinds({Tex1D})},
        {TextureProjLodOffset, {V4F, F, I, _}, kinds({Tex1D, Shadow1D})},
        {TextureProjLodOffset, {V3F, F, V2I, _}, kinds({Tex2D})},
        {TextureProjLodOffset, {V4F, F, V2I, _}, kinds({Tex2D, Shadow2D})},
        {TextureProjLodOffset, {V4F, F, V3I, _}, kinds({Tex3D})},

        {TextureGrad, {F, F, F, _}, kinds({Tex1D})},
        {TextureGrad, {V2F, F, F, _}, kinds({Tex1DArray})},
        {TextureGrad, {V2F, V2F, V2F, _}, kinds({Tex2D, Rect})},
        {TextureGrad, {V3F, F, F, _}, kinds({Shadow1D, Shadow1DArray})},
        {TextureGrad, {V3F, V2F, V2F, _}, kinds({Shadow2D, Tex2DArray, ShadowRect})},
        {TextureGrad, {V3F, V3F, V3F, _}, kinds({Tex3D, Cube})},
        {TextureGrad, {V4F, V2F, V2F, _}, kinds({Shadow2DArray})},
        {TextureGrad, {V4F, V3F, V3F, _}, kinds({ShadowCube})},

        {TextureGradOffset, {F, F, F, I}, kinds({Tex1D})},
        {TextureGradOffset, {V2F, F, F, I}, kinds({Tex1DArray})},
        {TextureGradOffset, {V2F, V2F, V2F, V2I}, kinds({Tex2D, Rect})},
        {TextureGradOffset, {V3F, F, F, I}, kinds({Shadow1D, Shadow1DArray})},
        {TextureGradOffset, {V3F, V2F, V2F, V2I}, kinds({Shadow2D, Tex2DArray, ShadowRect})},
        {TextureGradOffset, {V3F, V3F, V3F, V3I}, kinds({Tex3D})},
        {TextureGradOffset, {V4F, V2F, V2F, V2I}, kinds({Shadow2DArray})},

        {TextureProjGrad, {V2F, F, F, _}, kinds({Tex1D})},
        {TextureProjGrad, {V4F, F, F, _}, kinds({Tex1D, Shadow1D})},
        {TextureProjGrad, {V3F, V2F, V2F, _}, kinds({Tex2D, Rect})},
        {TextureProjGrad, {V4F, V2F, V2F, _}, kinds({Tex2D, Rect, ShadowRect, Shadow2D})},
        {TextureProjGrad, {V4F, V3F, V3F, _}, kinds({Tex3D})},

        {TextureProjGradOffset, {V2F, F, F, I}, kinds({Tex1D})},
        {TextureProjGradOffset, {V4F, F, F, I}, kinds({Tex1D, Shadow1D})},
        {TextureProjGradOffset, {V3F, V2F, V2F, V2I}, kinds({Tex2D, Rect})},
        {TextureProjGradOffset, {V4F, V2F, V2F, V2I}, kinds({Tex2D, Rect, ShadowRect, Shadow2D})},
        {TextureProjGradOffset, {V4F, V3F, V3F, V3I}, kinds({Tex3D})},
    });
}();
// clang-format on

// Whether the rule admits exactly these argument types for a sampler of this kind.
constexpr bool admits(LookupRule rule, SamplerKind kind, const std::array<Arg, 4>& args)
{
    const auto bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
    for (const Combination& c : combinations) {
        if (c.rule == rule && (c.kinds & bit) != 0 && c.args == args) {
            return true;
        }
    }
    return false;
}

// The last parameter of the combination whose first parameters are `leading` (one fewer than
// the rule has); `Other` when there is none.
constexpr Arg lastParameter(LookupRule rule, SamplerKind kind, const std::array<Arg, 4>& leading)
{
    const auto bit = static_cast<std::uint16_t>(1u << static_cast<unsigned>(kind));
    const std::size_t last = ruleArity[static_cast<std::size_t>(rule)] - 1;
    for (const Combination& c : combinations) {
        if (c.rule != rule || (c.kinds & bit) == 0) {
            continue;
        }
        bool match = true;
        for (std::size_t i = 0; i < last; ++i) {
            match = match && c.args[i] == leading[i];
        }
        if (match) {
            return c.args[last];
        }
    }
    return Arg::Other;
}

namespace detail {

template <class S> constexpr SamplerKind kindOf()
{
    return samplerKind(ReifyType::toType<S>());
}

template <LookupRule R, class S, class... Args> consteval bool admitted()
{
    static_assert(sizeof...(Args) == ruleArity[static_cast<std::size_t>(R)]);
    if constexpr (!ReifyType::IsSamplerType<S>) {
        return false;
    } else {
        return admits(R, kindOf<S>(), std::array<Arg, 4>{argOf<Args>...});
    }
}

template <LookupRule R, class S, class... Leading> consteval Arg lastParameterOf()
{
    static_assert(sizeof...(Leading) + 1 == ruleArity[static_cast<std::size_t>(R)]);
    if constexpr (!ReifyType::IsSamplerType<S>) {
        return Arg::Other;
    } else {
        return lastParameter(R, kindOf<S>(), std::array<Arg, 4>{argOf<Leading>...});
    }
}

template <class S> struct LookupResultOf;
template <class D, class L, class K, class Ar> struct LookupResultOf<ReifyType::Sampler<D, L, K, Ar>> {
    using type =
        std::conditional_t<K::tag == ReifyType::TexelKind::Shadow, float, Core::V4<typename K::Component>>;
};

} // namespace detail

// The type of the last parameter of the rule's combination for sampler S whose other parameters
// are Leading; a type no rule admits when there is no such combination.
template <LookupRule R, class S, class... Leading>
using LastParameter = ArgType<detail::lastParameterOf<R, S, Leading...>()>;

// What a lookup other than `textureSize` returns from a sampler of type S.
template <ReifyType::IsSamplerType S> using LookupResult = typename detail::LookupResultOf<S>::type;

// clang-format off
template <class S, class Lod, class Size>
concept IsTextureSize = detail::admitted<LookupRule::TextureSize, S, Lod, Size>();
template <class S, class Coord, class Bias>
concept IsTexture = detail::admitted<LookupRule::Texture, S, Coord, Bias>();
template <class S, class Coord, class Bias>
concept IsTextureProj = detail::admitted<LookupRule::TextureProj, S, Coord, Bias>();
template <class S, class Coord, class Lod>
concept IsTextureLod = detail::admitted<LookupRule::TextureLod, S, Coord, Lod>();
template <class S, class Coord, class Offset, class Bias>
concept IsTextureOffset = detail::admitted<LookupRule::TextureOffset, S, Coord, Offset, Bias>();
template <class S, class Coord, class LodOrSample>
concept IsTexelFetch = detail::admitted<LookupRule::TexelFetch, S, Coord, LodOrSample>();
template <class S, class Coord, class Lod, class Offset>
concept IsTexelFetchOffset = detail::admitted<LookupRule::TexelFetchOffset, S, Coord, Lod, Offset>();
template <class S, class Coord, class Offset, class Bias>
concept IsTextureProjOffset = detail::admitted<LookupRule::TextureProjOffset, S, Coord, Offset, Bias>();
template <class S, class Coord, class Lod, class Offset>
concept IsTextureLodOffset = detail::admitted<LookupRule::TextureLodOffset, S, Coord, Lod, Offset>();
template <class S, class Coord, class Lod>
concept IsTextureProjLod = detail::admitted<LookupRule::TextureProjLod, S, Coord, Lod>();
template <class S, class Coord, class Lod, class Offset>
concept IsTextureProjLodOffset = detail::admitted<LookupRule::TextureProjLodOffset, S, Coord, Lod, Offset>();
template <class S, class Coord, class Dx, class Dy>
concept IsTextureGrad = detail::admitted<LookupRule::TextureGrad, S, Coord, Dx, Dy>();
template <class S, class Coord, class Dx, class Dy, class Offset>
concept IsTextureGradOffset = detail::admitted<LookupRule::TextureGradOffset, S, Coord, Dx, Dy, Offset>();
template <class S, class Coord, class Dx, class Dy>
concept IsTextureProjGrad = detail::admitted<LookupRule::TextureProjGrad, S, Coord, Dx, Dy>();
template <class S, class Coord, class Dx, class Dy, class Offset>
concept IsTextureProjGradOffset = detail::admitted<LookupRule::TextureProjGradOffset, S, Coord, Dx, Dy, Offset>();
// clang-format on

} // namespace Vexlin::Language::Sampler
