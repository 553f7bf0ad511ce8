#pragma once
// Vector constructors for shader expressions in the manner of GLSL's vec2, vec3 and vec4: a 2-,
// 3- or 4-component vector expression of the pipeline language built from scalar expressions and
// smaller vector expressions, all of one stage and one component type.
//
// The three constructors are overload sets, one overload per argument shape:
//   vec2_(x, y)
//   vec3_(x, y, z)      vec3_(x, v2)        vec3_(v2, z)
//   vec4_(x, y, z, w)   vec4_(x, y, v2)     vec4_(x, v2, w)     vec4_(x, v3)
//   vec4_(v2, z, w)     vec4_(a2, b2)       vec4_(v3, w)
// (xs are scalars, vN vectors of N components). There is no splat from one scalar, no
// constructor from a vector of the result's own size and none that drops components. Each is
// `pack_` of the components in argument order, a vector argument split once with `unpack_`; a
// component type `pack_` does not take (Bool vectors of the wrong size, matrices) does not
// compile. Nothing is checked or built at run time beyond those nodes.

#include "Vexlin/Language.hpp"

namespace BuiltinVec {

namespace detail {
namespace Core = Vexlin::Core;
template <class S, class T> using E = Vexlin::Language::HOAS::Exp<S, T>;

template <class S, class T>
concept Packs2 = requires(const Core::V2<E<S, T>>& v)
{
    Vexlin::Language::pack_(v);
};
template <class S, class T>
concept Packs3 = requires(const Core::V3<E<S, T>>& v)
{
    Vexlin::Language::pack_(v);
};
template <class S, class T>
concept Packs4 = requires(const Core::V4<E<S, T>>& v)
{
    Vexlin::Language::pack_(v);
};
} // namespace detail

template <class S, class T>
requires detail::Packs2<S, T> detail::E<S, Vexlin::Core::V2<T>> vec2_(const detail::E<S, T>& x,
                                                                      const detail::E<S, T>& y)
{
    return Vexlin::Language::pack_(Vexlin::Core::V2<detail::E<S, T>>{x, y});
}

template <class S, class T>
requires detail::Packs3<S, T> detail::E<S, Vexlin::Core::V3<T>>
vec3_(const detail::E<S, T>& x, const detail::E<S, T>& y, const detail::E<S, T>& z)
{
    return Vexlin::Language::pack_(Vexlin::Core::V3<detail::E<S, T>>{x, y, z});
}
template <class S, class T>
requires detail::Packs3<S, T> detail::E<S, Vexlin::Core::V3<T>>
vec3_(const detail::E<S, T>& x, const detail::E<S, Vexlin::Core::V2<T>>& v)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V3<detail::E<S, T>>{x, c.x, c.y});
}
template <class S, class T>
requires detail::Packs3<S, T> detail::E<S, Vexlin::Core::V3<T>>
vec3_(const detail::E<S, Vexlin::Core::V2<T>>& v, const detail::E<S, T>& z)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V3<detail::E<S, T>>{c.x, c.y, z});
}

template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, T>& x, const detail::E<S, T>& y, const detail::E<S, T>& z, const detail::E<S, T>& w)
{
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{x, y, z, w});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, T>& x, const detail::E<S, T>& y, const detail::E<S, Vexlin::Core::V2<T>>& v)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{x, y, c.x, c.y});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, T>& x, const detail::E<S, Vexlin::Core::V2<T>>& v, const detail::E<S, T>& w)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{x, c.x, c.y, w});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, T>& x, const detail::E<S, Vexlin::Core::V3<T>>& v)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{x, c.x, c.y, c.z});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, Vexlin::Core::V2<T>>& v, const detail::E<S, T>& z, const detail::E<S, T>& w)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{c.x, c.y, z, w});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, Vexlin::Core::V2<T>>& a, const detail::E<S, Vexlin::Core::V2<T>>& b)
{
    const auto ca = Vexlin::Language::unpack_(a);
    const auto cb = Vexlin::Language::unpack_(b);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{ca.x, ca.y, cb.x, cb.y});
}
template <class S, class T>
requires detail::Packs4<S, T> detail::E<S, Vexlin::Core::V4<T>>
vec4_(const detail::E<S, Vexlin::Core::V3<T>>& v, const detail::E<S, T>& w)
{
    const auto c = Vexlin::Language::unpack_(v);
    return Vexlin::Language::pack_(Vexlin::Core::V4<detail::E<S, T>>{c.x, c.y, c.z, w});
}

} // namespace BuiltinVec
