#pragma once
// Value-type constraints of the pipeline language: which types a primitive, built-in, operator
// or node constructor accepts. Every constraint is a concept (or a constexpr relation behind
// one); none exists at run time.
//
// Shapes of the shader value types (see ReifyType.hpp for the types themselves):
//   `vecDim<A>`       1 for the four scalar types, n for a vector of n scalars, 0 otherwise
//                     (matrices included);
//   `ComponentOf<A>`  the scalar itself, a vector's component type, `float` for a matrix,
//                     `void` for every other type.
// A dimension is an `int` template argument; `IsVecScalar<vecDim<A>, A, ComponentOf<A>>`
// says that A is a scalar or vector of its own component type.
//
// Relations over value types:
//   NoConstraint<A>          every type
//   IsNum<T>                 float, std::int32_t, std::uint32_t
//   IsComponent<A>           the four scalars and the 12 vectors of them
//   IsNumComponent<A>        the three numeric scalars and the 12 vectors
//   IsSigned<A>              float, std::int32_t
//   IsIntegral<A>            std::int32_t, std::uint32_t
//   IsFloating<A>            float, the float vectors and the nine float matrices
//   IsVecScalar<D, A, C>     A is C (D = 1) or the vector of D components C (D = 2 .. 4),
//                            C one of the four scalars
//   IsVec<D, A, C>           the same with D = 2 .. 4 only
//   IsMatVecScalar<A, C>     A a scalar C, a vector of C, or a float matrix with C = float
//   IsMatVec<A, C>           A a vector of C, or a float matrix with C = float
//   IsMat<M, H, W>           M = Vn (Vk float), H = Vk float, W = Vn float (n, k = 2 .. 4)
// Relations over type-level lists (`ZZ`, `TCons`; see Type.hpp):
//   IsFloatTuple<L>          a list of `float` (the clip distances of a stage)
//   IsColorOutput<L>         a list of `Color<c>` image kinds
//   IsValidOutput<L>         a frame buffer's image layout: `Color<c>`, `Depth`, `Stencil` or
//                            `Depth` then `Stencil`, followed by a colour list
// Relations over markers:
//   IsMipValid<Cap, Setting> (TexMip, TexMip), (TexMip, TexNoMip), (TexNoMip, TexNoMip)
//   IsValidTextureSlot<T>    the texel kinds `Regular`, `Shadow` and `Buffer` (not
//                            `MultiSample`): what a named texture slot may hold

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language/ReifyType.hpp"

#include <cstdint>
#include <type_traits>

namespace Vexlin::Language::Type {

// ---------------------------------------------------------------------------------------------
// Markers the relations range over.

// Type-level lists: `ZZ` is the empty list and `TCons<A, B>` the list with head A and tail B.
// Both also have values (see Type.hpp for their text form).
struct ZZ {};
template <class A, class B> struct TCons {
    A head;
    B tail;
};

// Image kinds of a frame buffer's layout.
template <class C> struct Color {
    using Element = C;
};
struct Depth {};
struct Stencil {};

enum class TextureMipMap : std::uint8_t { TexMip, TexNoMip };
struct TexMip {
    static constexpr TextureMipMap tag = TextureMipMap::TexMip;
};
struct TexNoMip {
    static constexpr TextureMipMap tag = TextureMipMap::TexNoMip;
};

// ---------------------------------------------------------------------------------------------
// Shapes.

namespace detail {

template <class T>
inline constexpr bool isScalarComponent = std::is_same_v<T, bool> || std::is_same_v<T, float> ||
                                          std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>;

template <class T>
inline constexpr bool isFloatVector =
    std::is_same_v<T, Core::V2<float>> || std::is_same_v<T, Core::V3<float>> ||
    std::is_same_v<T, Core::V4<float>>;

enum class ShapeKind : std::uint8_t { Other, Scalar, Vector, Matrix };

template <class T> struct Shape {
    static constexpr ShapeKind kind = isScalarComponent<T> ? ShapeKind::Scalar : ShapeKind::Other;
    static constexpr int dim = isScalarComponent<T> ? 1 : 0;
    using Component = std::conditional_t<isScalarComponent<T>, T, void>;
};

// Vn of E: a vector when E is a scalar, a matrix when E is a float vector.
template <int N, class E> struct VectorShape {
    static constexpr ShapeKind kind = isScalarComponent<E> ? ShapeKind::Vector
                                      : isFloatVector<E>   ? ShapeKind::Matrix
                                                           : ShapeKind::Other;
    static constexpr int dim = kind == ShapeKind::Vector ? N : 0;
    using Component = std::conditional_t<kind == ShapeKind::Vector, E,
                                         std::conditional_t<kind == ShapeKind::Matrix, float, void>>;
};
template <class E> struct Shape<Core::V2<E>> : VectorShape<2, E> {
};
template <class E> struct Shape<Core::V3<E>> : VectorShape<3, E> {
};
template <class E> struct Shape<Core::V4<E>> : VectorShape<4, E> {
};

} // namespace detail

template <class A> inline constexpr int vecDim = detail::Shape<A>::dim;
template <class A> using ComponentOf = typename detail::Shape<A>::Component;

// ---------------------------------------------------------------------------------------------
// Relations over value types.

template <class A>
concept NoConstraint = true;

template <class T>
concept IsNum =
    std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>;

template <class A>
concept IsComponent = detail::Shape<A>::kind == detail::ShapeKind::Scalar ||
                      detail::Shape<A>::kind == detail::ShapeKind::Vector;

template <class A>
concept IsNumComponent = IsNum<A> || detail::Shape<A>::kind == detail::ShapeKind::Vector;

template <class A>
concept IsSigned = std::is_same_v<A, float> || std::is_same_v<A, std::int32_t>;

template <class A>
concept IsIntegral = std::is_same_v<A, std::int32_t> || std::is_same_v<A, std::uint32_t>;

template <class A>
concept IsFloating =
    detail::Shape<A>::kind != detail::ShapeKind::Other&& std::is_same_v<ComponentOf<A>, float>;

template <int D, class A, class C>
concept IsVecScalar =
    D >= 1 && vecDim<A> == D&& detail::isScalarComponent<C>&& std::is_same_v<ComponentOf<A>, C>;

template <int D, class A, class C>
concept IsVec = D >= 2 && IsVecScalar<D, A, C>;

template <class A, class C>
concept IsMatVecScalar =
    detail::Shape<A>::kind != detail::ShapeKind::Other&& std::is_same_v<ComponentOf<A>, C>;

template <class A, class C>
concept IsMatVec = (detail::Shape<A>::kind == detail::ShapeKind::Vector ||
                    detail::Shape<A>::kind == detail::ShapeKind::Matrix) &&
                   std::is_same_v<ComponentOf<A>, C>;

namespace detail {
template <class M, class H, class W> inline constexpr bool isMat = false;
template <template <class> class Outer, class H, class W>
inline constexpr bool isMat<Outer<H>, H, W> =
    Shape<Outer<H>>::kind == ShapeKind::Matrix&& isFloatVector<W>&& std::is_same_v<Outer<float>, W>;
} // namespace detail

template <class M, class H, class W>
concept IsMat = detail::isMat<M, H, W>;

// ---------------------------------------------------------------------------------------------
// Relations over type-level lists.

namespace detail {
template <class L> inline constexpr bool isFloatTuple = false;
template <> inline constexpr bool isFloatTuple<ZZ> = true;
template <class L> inline constexpr bool isFloatTuple<TCons<float, L>> = isFloatTuple<L>;

template <class L> inline constexpr bool isColorOutput = false;
template <> inline constexpr bool isColorOutput<ZZ> = true;
template <class C, class L> inline constexpr bool isColorOutput<TCons<Color<C>, L>> = isColorOutput<L>;

template <class L> inline constexpr bool isValidOutput = false;
template <class C, class L> inline constexpr bool isValidOutput<TCons<Color<C>, L>> = isColorOutput<L>;
template <class L> inline constexpr bool isValidOutput<TCons<Depth, L>> = isColorOutput<L>;
template <class L> inline constexpr bool isValidOutput<TCons<Stencil, L>> = isColorOutput<L>;
template <class L> inline constexpr bool isValidOutput<TCons<Depth, TCons<Stencil, L>>> = isColorOutput<L>;
} // namespace detail

template <class L>
concept IsFloatTuple = detail::isFloatTuple<L>;

template <class L>
concept IsColorOutput = detail::isColorOutput<L>;

template <class L>
concept IsValidOutput = detail::isValidOutput<L>;

// ---------------------------------------------------------------------------------------------
// Relations over markers.

template <class Capability, class Setting>
concept IsMipValid = (std::is_same_v<Capability, TexMip> &&
                      (std::is_same_v<Setting, TexMip> || std::is_same_v<Setting, TexNoMip>)) ||
                     (std::is_same_v<Capability, TexNoMip> && std::is_same_v<Setting, TexNoMip>);

template <class Texel>
concept IsValidTextureSlot = ReifyType::IsTexelKind<Texel> && Texel::tag != ReifyType::TexelKind::MultiSample;

} // namespace Vexlin::Language::Type
