#pragma once
// Type reflection of the pipeline language's value types, and the sampler value types.
//
// Value types
// -----------
// A value type of the pipeline language is a host type:
//   * the component types `bool`, `std::int32_t`, `std::uint32_t` and `float`;
//   * the vectors `Core::V2<C>`, `Core::V3<C>`, `Core::V4<C>` of a component type C;
//   * the float matrices, vectors of float vectors: `Core::V3<Core::V2<float>>` is `M23F`
//     (three inner vectors of two floats each);
//   * `std::tuple<>` (the empty tuple) and `std::tuple<T1, ..., Tn>` for n = 2 .. 9, whose
//     components are value types themselves (a nested tuple stays nested);
//   * the sampler types `Sampler<Dim, LayerCount, Texel, Arity>` (below).
// No value of a tuple or sampler type is ever built: those types only index expressions.
//
// Reflection is a set of traits and concepts over the type alone; no value is needed:
//   * `GPU<T>`       every value type above; `tupleType<T>()` gives its node type `Core::Ty`
//                    (`Single` of its input type, or `Tuple` of the components' node types).
//   * `IsScalar<T>`  the 25 scalar, vector and matrix types and the sampler types: the types
//                    with an input type of their own; `toType<T>()` gives it and
//                    `toValue(x)` the constant `Core::Value` holding x (a fatal stop for
//                    samplers, which have no constant form).
//   * `SGPU<T>`      what a vertex stream can carry: the scalar, vector and matrix types other
//                    than `bool` and the boolean vectors, and tuples of 2 .. 9 such types.
//   * `IsTuple<T>`   the empty tuple and the tuples of 2 .. 9 components, whatever these are.
//   * `IsScalarValue<T>` the 25 scalar, vector and matrix types alone (no samplers).
// `tupleType<T>()` returns a reference to a value that lives as long as the program, so an
// expression node may keep a pointer to it.
//
// Every value type also has a run-time type identity, `typeIdentity<T>()` (a `Core::TypeRep`;
// nothing in the system reads it): the component types are `Bool`, `Int32`, `Word32` and
// `Float` of this module (they are also what `Core::typeRepOf` gives for them, so the core's
// identities of `V2`, `V3`, `V4` at an element type and of the matrices work); a tuple is the
// constructor "()" (none), "(,)", "(,,)", ... applied to its components' identities; a sampler is
// "Sampler" applied to the identities of its four markers, each its own name in this module, a
// texel kind applied to its component type's. The package of the language's own identities is
// "vexlin-edsl-0.1.0".
//
// Tuple indices count from the LAST component: `TupIdx<0>` (`tix0`) selects the last one,
// `TupIdx<k>` the one k places before it; `TupComponent<k, Tuple>` is the selected type.
//
// Samplers
// --------
// `Sampler<Dim, LayerCount, Texel, Arity>` is the type of a sampler expression:
//   Dim        `Tex1D`, `Tex2D`, `Tex3D`, `TexRect`
//   LayerCount `SingleTex`, `ArrayTex`, `CubeTex`
//   Texel      `Regular<C>`, `Shadow<C>`, `MultiSample<C>`, `Buffer<C>` of a component type C
//              (`float`, `std::int32_t`, `std::uint32_t`)
//   Arity      `Red`, `RG`, `RGB`, `RGBA`: the colour arity of what a lookup returns
// Exactly 36 combinations of the first three are sampler types, one per sampler input type;
// every arity goes with each of them and does not change the reflection. Cube maps have the
// dimension `Tex2D` (their faces are 2D; their size is two integers), buffers `Tex1D`, and the
// six shadow samplers the texel `Shadow<float>`. The text form of every sampler type is
// "Sampler dim layerCount t ar".

#include "Vexlin/Core/Type.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Vexlin::Language::ReifyType {

// ---------------------------------------------------------------------------------------------
// Run-time type identities.

inline constexpr std::string_view packageName = "vexlin-edsl-0.1.0";
inline constexpr std::string_view moduleName = "Vexlin.Language.ReifyType";

// The identity of the type constructor `name` of module `module` of the language's package, with
// no arguments. One value per (module, name), kept for the rest of the program.
const Core::TypeRep& typeConstructor(std::string_view module, std::string_view name);

} // namespace Vexlin::Language::ReifyType

namespace Vexlin::Core {
// The component types of the language's vectors: their identities come from the language.
template <> struct Typeable<bool> {
    static const TypeRep& typeRep();
};
template <> struct Typeable<std::int32_t> {
    static const TypeRep& typeRep();
};
template <> struct Typeable<std::uint32_t> {
    static const TypeRep& typeRep();
};
template <> struct Typeable<float> {
    static const TypeRep& typeRep();
};
} // namespace Vexlin::Core

namespace Vexlin::Language::ReifyType {

// ---------------------------------------------------------------------------------------------
// Sampler markers. Each marker names its member of the enumeration of its set.

enum class TextureShape : std::uint8_t { Tex1D, Tex2D, Tex3D, TexRect };
enum class TextureArray : std::uint8_t { SingleTex, ArrayTex, CubeTex };
enum class TexelKind : std::uint8_t { Regular, Shadow, MultiSample, Buffer };
// The component type a texel kind holds.
enum class TexelComponent : std::uint8_t { Float, Int, Word };

// `name`: the marker's name, which is also its type identity's.
struct Tex1D {
    static constexpr TextureShape tag = TextureShape::Tex1D;
    static constexpr std::string_view name = "Tex1D";
};
struct Tex2D {
    static constexpr TextureShape tag = TextureShape::Tex2D;
    static constexpr std::string_view name = "Tex2D";
};
struct Tex3D {
    static constexpr TextureShape tag = TextureShape::Tex3D;
    static constexpr std::string_view name = "Tex3D";
};
struct TexRect {
    static constexpr TextureShape tag = TextureShape::TexRect;
    static constexpr std::string_view name = "TexRect";
};

struct SingleTex {
    static constexpr TextureArray tag = TextureArray::SingleTex;
    static constexpr std::string_view name = "SingleTex";
};
struct ArrayTex {
    static constexpr TextureArray tag = TextureArray::ArrayTex;
    static constexpr std::string_view name = "ArrayTex";
};
struct CubeTex {
    static constexpr TextureArray tag = TextureArray::CubeTex;
    static constexpr std::string_view name = "CubeTex";
};

template <class C> struct Regular {
    static constexpr TexelKind tag = TexelKind::Regular;
    static constexpr std::string_view name = "Regular";
    using Component = C;
};
template <class C> struct Shadow {
    static constexpr TexelKind tag = TexelKind::Shadow;
    static constexpr std::string_view name = "Shadow";
    using Component = C;
};
template <class C> struct MultiSample {
    static constexpr TexelKind tag = TexelKind::MultiSample;
    static constexpr std::string_view name = "MultiSample";
    using Component = C;
};
template <class C> struct Buffer {
    static constexpr TexelKind tag = TexelKind::Buffer;
    static constexpr std::string_view name = "Buffer";
    using Component = C;
};

// Colour arity markers; `arity` is the core colour arity each stands for.
struct Red {
    static constexpr Core::ColorArity arity = Core::ColorArity::Red;
    static constexpr std::string_view name = "Red";
};
struct RG {
    static constexpr Core::ColorArity arity = Core::ColorArity::RG;
    static constexpr std::string_view name = "RG";
};
struct RGB {
    static constexpr Core::ColorArity arity = Core::ColorArity::RGB;
    static constexpr std::string_view name = "RGB";
};
struct RGBA {
    static constexpr Core::ColorArity arity = Core::ColorArity::RGBA;
    static constexpr std::string_view name = "RGBA";
};

template <class T>
concept IsTextureShape = std::is_same_v<T, Tex1D> || std::is_same_v<T, Tex2D> || std::is_same_v<T, Tex3D> ||
    std::is_same_v<T, TexRect>;

template <class T>
concept IsTextureArray =
    std::is_same_v<T, SingleTex> || std::is_same_v<T, ArrayTex> || std::is_same_v<T, CubeTex>;

template <class T>
concept IsTexelComponent =
    std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>;

namespace detail {
template <class C> struct TexelInfo {
    static constexpr bool valid = IsTexelComponent<C>;
    static constexpr TexelComponent component = std::is_same_v<C, float>          ? TexelComponent::Float
                                                : std::is_same_v<C, std::int32_t> ? TexelComponent::Int
                                                                                  : TexelComponent::Word;
};
template <class T> struct TexelKindOf {
    static constexpr bool valid = false;
};
template <class C> struct TexelKindOf<Regular<C>> : TexelInfo<C> {
};
template <class C> struct TexelKindOf<Shadow<C>> : TexelInfo<C> {
};
template <class C> struct TexelKindOf<MultiSample<C>> : TexelInfo<C> {
};
template <class C> struct TexelKindOf<Buffer<C>> : TexelInfo<C> {
};
} // namespace detail

// `Regular`, `Shadow`, `MultiSample` or `Buffer` of a texel component type.
template <class T>
concept IsTexelKind = detail::TexelKindOf<T>::valid;

template <class T>
concept IsColorArityMarker =
    std::is_same_v<T, Red> || std::is_same_v<T, RG> || std::is_same_v<T, RGB> || std::is_same_v<T, RGBA>;

// The type of sampler expressions. It has no values of its own: a sampler exists only as an
// expression node; a default-constructed object merely names the type.
template <class Dim, class LayerCount, class Texel, class Arity> struct Sampler {
};

// The sampler input type of a combination of markers, if the combination is a sampler type.
constexpr std::optional<Core::InputType> samplerInputType(TextureShape shape, TextureArray array,
                                                          TexelKind texel, TexelComponent component)
{
    using enum Core::InputType;
    using S = TextureShape;
    using A = TextureArray;
    using K = TexelKind;
    struct Row {
        S shape;
        A array;
        K texel;
        Core::InputType types[3]; // for the components Float, Int, Word
    };
    constexpr Row rows[] = {
        {S::Tex1D, A::SingleTex, K::Regular, {FTexture1D, ITexture1D, UTexture1D}},
        {S::Tex2D, A::SingleTex, K::Regular, {FTexture2D, ITexture2D, UTexture2D}},
        {S::Tex3D, A::SingleTex, K::Regular, {FTexture3D, ITexture3D, UTexture3D}},
        {S::Tex2D, A::CubeTex, K::Regular, {FTextureCube, ITextureCube, UTextureCube}},
        {S::Tex1D, A::ArrayTex, K::Regular, {FTexture1DArray, ITexture1DArray, UTexture1DArray}},
        {S::Tex2D, A::ArrayTex, K::Regular, {FTexture2DArray, ITexture2DArray, UTexture2DArray}},
        {S::Tex2D, A::SingleTex, K::MultiSample, {FTexture2DMS, ITexture2DMS, UTexture2DMS}},
        {S::Tex2D, A::ArrayTex, K::MultiSample, {FTexture2DMSArray, ITexture2DMSArray, UTexture2DMSArray}},
        {S::Tex1D, A::SingleTex, K::Buffer, {FTextureBuffer, ITextureBuffer, UTextureBuffer}},
        {S::TexRect, A::SingleTex, K::Regular, {FTexture2DRect, ITexture2DRect, UTexture2DRect}},
    };
    constexpr Row shadowRows[] = {
        {S::Tex1D, A::SingleTex, K::Shadow, {STexture1D}},
        {S::Tex2D, A::SingleTex, K::Shadow, {STexture2D}},
        {S::Tex2D, A::CubeTex, K::Shadow, {STextureCube}},
        {S::Tex1D, A::ArrayTex, K::Shadow, {STexture1DArray}},
        {S::Tex2D, A::ArrayTex, K::Shadow, {STexture2DArray}},
        {S::TexRect, A::SingleTex, K::Shadow, {STexture2DRect}},
    };
    if (texel == K::Shadow) {
        if (component != TexelComponent::Float) {
            return std::nullopt;
        }
        for (const Row& r : shadowRows) {
            if (r.shape == shape && r.array == array) {
                return r.types[0];
            }
        }
        return std::nullopt;
    }
    for (const Row& r : rows) {
        if (r.shape == shape && r.array == array && r.texel == texel) {
            return r.types[static_cast<int>(component)];
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Reflection.

namespace detail {

// Input type index of the 25 scalar, vector and matrix types; -1 for every other type.
template <class T> inline constexpr int valueInputIndex = -1;

// clang-format off
#define VEXLIN_REIFY_VALUE_TYPES(X)                                                                        \
    X(bool, Bool, VBool) X(Core::V2<bool>, V2B, VV2B) X(Core::V3<bool>, V3B, VV3B)                         \
    X(Core::V4<bool>, V4B, VV4B)                                                                           \
    X(std::uint32_t, Word, VWord) X(Core::V2<std::uint32_t>, V2U, VV2U) X(Core::V3<std::uint32_t>, V3U, VV3U) \
    X(Core::V4<std::uint32_t>, V4U, VV4U)                                                                  \
    X(std::int32_t, Int, VInt) X(Core::V2<std::int32_t>, V2I, VV2I) X(Core::V3<std::int32_t>, V3I, VV3I)   \
    X(Core::V4<std::int32_t>, V4I, VV4I)                                                                   \
    X(float, Float, VFloat) X(Core::V2<float>, V2F, VV2F) X(Core::V3<float>, V3F, VV3F)                    \
    X(Core::V4<float>, V4F, VV4F)                                                                          \
    X(Core::V2<Core::V2<float>>, M22F, VM22F) X(Core::V3<Core::V2<float>>, M23F, VM23F)                    \
    X(Core::V4<Core::V2<float>>, M24F, VM24F) X(Core::V2<Core::V3<float>>, M32F, VM32F)                    \
    X(Core::V3<Core::V3<float>>, M33F, VM33F) X(Core::V4<Core::V3<float>>, M34F, VM34F)                    \
    X(Core::V2<Core::V4<float>>, M42F, VM42F) X(Core::V3<Core::V4<float>>, M43F, VM43F)                    \
    X(Core::V4<Core::V4<float>>, M44F, VM44F)
// clang-format on

#define VEXLIN_REIFY_INDEX(T, Input, Alt)                                                                    \
    template <> inline constexpr int valueInputIndex<T> = static_cast<int>(Core::InputType::Input);
VEXLIN_REIFY_VALUE_TYPES(VEXLIN_REIFY_INDEX)
#undef VEXLIN_REIFY_INDEX

// Input type index of the sampler types; -1 for every other type.
template <class T> inline constexpr int samplerInputIndex = -1;

template <class D, class L, class K, class Ar>
requires IsTextureShape<D> && IsTextureArray<L> && IsTexelKind<K> && IsColorArityMarker<Ar>
inline constexpr int samplerInputIndex<Sampler<D, L, K, Ar>> = [] {
    const auto t = samplerInputType(D::tag, L::tag, K::tag, TexelKindOf<K>::component);
    return t ? static_cast<int>(*t) : -1;
}();

template <class T> inline constexpr int tupleArity = -1;
template <class... Ts> inline constexpr int tupleArity<std::tuple<Ts...>> = static_cast<int>(sizeof...(Ts));

template <class T>
inline constexpr bool isTupleShape = tupleArity<T> == 0 || (tupleArity<T> >= 2 && tupleArity<T> <= 9);

} // namespace detail

// The 25 scalar, vector and matrix types.
template <class T>
concept IsScalarValue = detail::valueInputIndex<T>
>= 0;

// The sampler types (36 input types, each with any of the four colour arities).
template <class T>
concept IsSamplerType = detail::samplerInputIndex<T>
>= 0;

// The types with an input type of their own.
template <class T>
concept IsScalar = IsScalarValue<T> || IsSamplerType<T>;

// The empty tuple and the tuples of 2 .. 9 components.
template <class T>
concept IsTuple = detail::isTupleShape<T>;

namespace detail {
template <class T> inline constexpr bool isGPU = IsScalar<T>;
template <class... Ts>
inline constexpr bool isGPU<std::tuple<Ts...>> = isTupleShape<std::tuple<Ts...>> && (isGPU<Ts> && ...);

// Every scalar, vector and matrix type after the boolean ones.
template <class T>
inline constexpr bool isSGPU = valueInputIndex<T> >= static_cast<int>(Core::InputType::Word);
template <class... Ts>
inline constexpr bool isSGPU<std::tuple<Ts...>> = sizeof...(Ts) >= 2 && sizeof...(Ts) <= 9 &&
                                                  (isSGPU<Ts> && ...);
} // namespace detail

// Every value type of the language.
template <class T>
concept GPU = detail::isGPU<T>;

// The value types a vertex stream can carry.
template <class T>
concept SGPU = detail::isSGPU<T>;

// The input type of a type with an input type of its own.
template <IsScalar T> constexpr Core::InputType toType()
{
    if constexpr (IsScalarValue<T>) {
        return static_cast<Core::InputType>(detail::valueInputIndex<T>);
    } else {
        return static_cast<Core::InputType>(detail::samplerInputIndex<T>);
    }
}

namespace detail {

// `Single` of an input type; one shared value per input type.
const Core::Ty& singleType(Core::InputType type);

template <class T> struct TupleType;

// The constant form of each of the 25 value types.
#define VEXLIN_REIFY_VALUE_OF(T, Input, Alt) Core::Value valueOf(const T& x);
VEXLIN_REIFY_VALUE_TYPES(VEXLIN_REIFY_VALUE_OF)
#undef VEXLIN_REIFY_VALUE_OF

[[noreturn]] void samplerToValue();

} // namespace detail

// The node type of a value type. The reference stays valid for the rest of the program.
template <GPU T> const Core::Ty& tupleType()
{
    if constexpr (IsScalar<T>) {
        return detail::singleType(toType<T>());
    } else {
        return detail::TupleType<T>::get();
    }
}

namespace detail {
template <class... Ts> struct TupleType<std::tuple<Ts...>> {
    static const Core::Ty& get()
    {
        static const Core::Ty ty = Core::Tuple{std::vector<Core::Ty>{tupleType<Ts>()...}};
        return ty;
    }
};
} // namespace detail

// The constant holding x, component for component. Samplers have no constant form: asking for
// one is a fatal stop.
template <IsScalar T> Core::Value toValue(const T& x)
{
    if constexpr (IsSamplerType<T>) {
        detail::samplerToValue();
    } else {
        return detail::valueOf(x);
    }
}

// The run-time type identity of a value type (see the header comment).
template <GPU T> const Core::TypeRep& typeIdentity();

namespace detail {
// The identity of a texel kind: its marker applied to its component type.
template <class K> const Core::TypeRep& texelIdentity()
{
    static const Core::TypeRep rep =
        Core::typeApply(typeConstructor(moduleName, K::name), Core::typeRepOf<typename K::Component>());
    return rep;
}

// "()", "(,)", "(,,)", ...: the constructor of tuples of n components.
const Core::TypeRep& tupleConstructor(std::size_t n);

template <class T> struct Identity {
    static const Core::TypeRep& get() { return Core::typeRepOf<T>(); }
};
template <class... Ts> struct Identity<std::tuple<Ts...>> {
    static const Core::TypeRep& get()
    {
        static const Core::TypeRep rep = [] {
            Core::TypeRep r = tupleConstructor(sizeof...(Ts));
            ((r = Core::typeApply(r, typeIdentity<Ts>())), ...);
            return r;
        }();
        return rep;
    }
};
template <class D, class L, class K, class Ar> struct Identity<Sampler<D, L, K, Ar>> {
    static const Core::TypeRep& get()
    {
        static const Core::TypeRep rep = [] {
            Core::TypeRep r = typeConstructor(moduleName, "Sampler");
            r = Core::typeApply(r, typeConstructor(moduleName, D::name));
            r = Core::typeApply(r, typeConstructor(moduleName, L::name));
            r = Core::typeApply(r, texelIdentity<K>());
            return Core::typeApply(r, typeConstructor(moduleName, Ar::name));
        }();
        return rep;
    }
};
} // namespace detail

template <GPU T> const Core::TypeRep& typeIdentity()
{
    return detail::Identity<T>::get();
}

// Text form of a sampler value: the same fixed text for every sampler type.
template <class D, class L, class K, class Ar>
void showsPrec(std::string& out, int /*level*/, const Sampler<D, L, K, Ar>& /*sampler*/)
{
    out += "Sampler dim layerCount t ar";
}

// ---------------------------------------------------------------------------------------------
// Tuple indices, counted from the last component.

template <std::size_t K> struct TupIdx {
    static constexpr std::size_t index = K;
};

using ZeroTupIdx = TupIdx<0>;
template <class I> using SuccTupIdx = TupIdx<I::index + 1>;

inline constexpr TupIdx<0> tix0{};
inline constexpr TupIdx<1> tix1{};
inline constexpr TupIdx<2> tix2{};
inline constexpr TupIdx<3> tix3{};
inline constexpr TupIdx<4> tix4{};
inline constexpr TupIdx<5> tix5{};
inline constexpr TupIdx<6> tix6{};
inline constexpr TupIdx<7> tix7{};
inline constexpr TupIdx<8> tix8{};

// The number of steps back from the last component.
template <std::size_t K> constexpr std::int64_t tupIdxToInt(TupIdx<K>)
{
    return static_cast<std::int64_t>(K);
}

// Index K selects a component of the tuple type T.
template <std::size_t K, class T>
concept IsTupIdxOf = IsTuple<T> && K < std::size_t(detail::tupleArity<T>);

// The component of the tuple type T that index K selects.
template <std::size_t K, class T>
requires IsTupIdxOf<K, T>
using TupComponent = std::tuple_element_t<std::tuple_size_v<T> - 1 - K, T>;

} // namespace Vexlin::Language::ReifyType
