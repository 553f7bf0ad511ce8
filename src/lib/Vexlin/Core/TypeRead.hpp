#pragma once
// Readers of the pipeline IR vocabulary (Type.hpp) and of the primitive functions (PrimFun.hpp):
// every type reads the textual form it prints, by the rules of Read.hpp. For a type T:
//     parserAtLevel<T>(), listParser<T>(), readsAtLevel<T>(level, text), readsListOf<T>(text),
//     readWhole<T>(text).
// Enumerations (InputType, PrimFun, BlendingFactor, ...) read one of their names at any level.
// The vectors V2, V3 and V4 read their name and components at level 11, each component by the
// reader of the component type; `v2Reader` .. `v4Reader` make the reader of a vector from any
// reader of its components (a matrix is a vector reader over a vector reader).

#include "Vexlin/Core/PrimFun.hpp"
#include "Vexlin/Core/Read.hpp"
#include "Vexlin/Core/Type.hpp"

namespace Vexlin::Core {

namespace detail {

// Every field read by one component parser.
template <class E> struct ComponentReader {
    TextParser<E> component;
    template <class F> const TextParser<F>& get() const { return component; }
};

template <class V, class E> TextParser<V> vectorParser(TextParser<E> component)
{
    return describedParser<V>(ComponentReader<E>{std::move(component)});
}

} // namespace detail

template <class E> Reader<V2<E>> v2Reader(const Reader<E>& component)
{
    return Reader<V2<E>>(detail::vectorParser<V2<E>>(component.parserAtLevel()));
}

template <class E> Reader<V3<E>> v3Reader(const Reader<E>& component)
{
    return Reader<V3<E>>(detail::vectorParser<V3<E>>(component.parserAtLevel()));
}

template <class E> Reader<V4<E>> v4Reader(const Reader<E>& component)
{
    return Reader<V4<E>>(detail::vectorParser<V4<E>>(component.parserAtLevel()));
}

#define VEXLIN_VECTOR_READ_SERVICE(V)                                                                        \
    template <class E> struct ReadService<V<E>> : detail::ListFromElement<V<E>> {                            \
        static const TextParser<V<E>>& parser()                                                              \
        {                                                                                                    \
            static const TextParser<V<E>> p = detail::vectorParser<V<E>>(parserAtLevel<E>());                \
            return p;                                                                                        \
        }                                                                                                    \
    };
VEXLIN_VECTOR_READ_SERVICE(V2)
VEXLIN_VECTOR_READ_SERVICE(V3)
VEXLIN_VECTOR_READ_SERVICE(V4)
#undef VEXLIN_VECTOR_READ_SERVICE

VEXLIN_READ_SERVICE(Value);
VEXLIN_READ_SERVICE(Ty);
VEXLIN_READ_SERVICE(Image);
VEXLIN_READ_SERVICE(TextureDataType);
VEXLIN_READ_SERVICE(TextureType);
VEXLIN_READ_SERVICE(MipMap);
VEXLIN_READ_SERVICE(PointSize);
VEXLIN_READ_SERVICE(CullMode);
VEXLIN_READ_SERVICE(PolygonMode);
VEXLIN_READ_SERVICE(PolygonOffset);
VEXLIN_READ_SERVICE(RasterContext);
VEXLIN_READ_SERVICE(Blending);
VEXLIN_READ_SERVICE(StencilTest);
VEXLIN_READ_SERVICE(StencilTests);
VEXLIN_READ_SERVICE(StencilOps);
VEXLIN_READ_SERVICE(FragmentOperation);

} // namespace Vexlin::Core
