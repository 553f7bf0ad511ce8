// The setters that feed vertex attributes and uniforms: host values flattened into 32-bit
// elements, the GL call chosen by element type and shape, attribute streams from constants and
// buffers, uniform value cells and the texture-unit cache.

#include "Vexlin/GL/Util.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace Vexlin::GL::Util {

namespace {

using Core::V2;
using Core::V3;
using Core::V4;
using Type::HostValue;


// --- host values as 32-bit elements -------------------------------------------------------------

// The GL element of a scalar: a Bool goes to GL as an unsigned integer.
template <class S> struct ScalarElement;
template <> struct ScalarElement<bool> {
    using type = GLuint;
};
template <> struct ScalarElement<std::uint32_t> {
    using type = GLuint;
};
template <> struct ScalarElement<std::int32_t> {
    using type = GLint;
};
template <> struct ScalarElement<float> {
    using type = GLfloat;
};

// The shape of a host value: its GL element type, the length of one vector (`components`) and
// the number of vectors (1 for a scalar or a vector, the inner vector count of a matrix).
template <class T> struct Layout {
    using Element = typename ScalarElement<T>::type;
    static constexpr std::size_t components = 1;
    static constexpr std::size_t vectors = 1;
    static constexpr bool matrix = false;
};

template <class C, std::size_t N> struct VectorLayout {
    using Element = typename Layout<C>::Element;
    static constexpr bool matrix = !std::is_arithmetic_v<C>; // a vector of vectors
    static constexpr std::size_t components = matrix ? Layout<C>::components : N;
    static constexpr std::size_t vectors = matrix ? N : 1;
};
template <class C> struct Layout<V2<C>> : VectorLayout<C, 2> {
};
template <class C> struct Layout<V3<C>> : VectorLayout<C, 3> {
};
template <class C> struct Layout<V4<C>> : VectorLayout<C, 4> {
};

template <class T> using ElementOf = typename Layout<T>::Element;
template <class T> using Elements = std::array<ElementOf<T>, Layout<T>::components * Layout<T>::vectors>;

// Appends the elements of `value`: components in order, inner vectors one after another; a Bool
// becomes 1 (true) or 0 (false).
template <class E, class T> void flattenInto(E*& out, const T& value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        *out++ = static_cast<E>(value);
    } else {
        std::apply([&](auto... field) { (flattenInto(out, value.*field), ...); }, T::fields);
    }
}

// The scratch buffer of one value.
template <class T> Elements<T> elementsOf(const T& value)
{
    Elements<T> elements{};
    ElementOf<T>* out = elements.data();
    flattenInto(out, value);
    return elements;
}

// --- GL calls by element type and shape ---------------------------------------------------------

// glVertexAttrib{N}fv, glVertexAttribI{N}iv or glVertexAttribI{N}uiv.
template <class E, std::size_t N> void vertexAttribCall(GLuint location, const E* e)
{
    if constexpr (std::is_same_v<E, GLfloat>) {
        if constexpr (N == 1) {
            glVertexAttrib1fv(location, e);
        } else if constexpr (N == 2) {
            glVertexAttrib2fv(location, e);
        } else if constexpr (N == 3) {
            glVertexAttrib3fv(location, e);
        } else {
            glVertexAttrib4fv(location, e);
        }
    } else if constexpr (std::is_same_v<E, GLint>) {
        if constexpr (N == 1) {
            glVertexAttribI1iv(location, e);
        } else if constexpr (N == 2) {
            glVertexAttribI2iv(location, e);
        } else if constexpr (N == 3) {
            glVertexAttribI3iv(location, e);
        } else {
            glVertexAttribI4iv(location, e);
        }
    } else {
        if constexpr (N == 1) {
            glVertexAttribI1uiv(location, e);
        } else if constexpr (N == 2) {
            glVertexAttribI2uiv(location, e);
        } else if constexpr (N == 3) {
            glVertexAttribI3uiv(location, e);
        } else {
            glVertexAttribI4uiv(location, e);
        }
    }
}

// glUniform{N}fv, glUniform{N}iv or glUniform{N}uiv with count 1.
template <class E, std::size_t N> void uniformVectorCall(GLint location, const E* e)
{
    if constexpr (std::is_same_v<E, GLfloat>) {
        if constexpr (N == 1) {
            glUniform1fv(location, 1, e);
        } else if constexpr (N == 2) {
            glUniform2fv(location, 1, e);
        } else if constexpr (N == 3) {
            glUniform3fv(location, 1, e);
        } else {
            glUniform4fv(location, 1, e);
        }
    } else if constexpr (std::is_same_v<E, GLint>) {
        if constexpr (N == 1) {
            glUniform1iv(location, 1, e);
        } else if constexpr (N == 2) {
            glUniform2iv(location, 1, e);
        } else if constexpr (N == 3) {
            glUniform3iv(location, 1, e);
        } else {
            glUniform4iv(location, 1, e);
        }
    } else {
        if constexpr (N == 1) {
            glUniform1uiv(location, 1, e);
        } else if constexpr (N == 2) {
            glUniform2uiv(location, 1, e);
        } else if constexpr (N == 3) {
            glUniform3uiv(location, 1, e);
        } else {
            glUniform4uiv(location, 1, e);
        }
    }
}

// glUniformMatrix{X}x{Y}fv (glUniformMatrix{X}fv when X = Y) for Y inner vectors of X floats,
// count 1, not transposed.
template <std::size_t X, std::size_t Y> void uniformMatrixCall(GLint location, const GLfloat* e)
{
    if constexpr (X == 2 && Y == 2) {
        glUniformMatrix2fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 2 && Y == 3) {
        glUniformMatrix2x3fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 2 && Y == 4) {
        glUniformMatrix2x4fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 3 && Y == 2) {
        glUniformMatrix3x2fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 3 && Y == 3) {
        glUniformMatrix3fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 3 && Y == 4) {
        glUniformMatrix3x4fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 4 && Y == 2) {
        glUniformMatrix4x2fv(location, 1, GL_FALSE, e);
    } else if constexpr (X == 4 && Y == 3) {
        glUniformMatrix4x3fv(location, 1, GL_FALSE, e);
    } else {
        static_assert(X == 4 && Y == 4);
        glUniformMatrix4fv(location, 1, GL_FALSE, e);
    }
}

// --- attributes ---------------------------------------------------------------------------------

// The constant recipe: disable the location and set its current value; a matrix sets inner
// vector i at location + i the same way.
template <class T> void setConstant(std::uint32_t location, const T& value)
{
    if constexpr (Layout<T>::matrix) {
        std::uint32_t i = 0;
        std::apply([&](auto... column) { (setConstant(location + i++, value.*column), ...); }, T::fields);
    } else {
        glDisableVertexAttribArray(location);
        const Elements<T> elements = elementsOf(value);
        vertexAttribCall<ElementOf<T>, Layout<T>::components>(location, elements.data());
    }
}

enum class PointerCall { Float, Integer };

// The buffer recipe for `vectors` vectors of `components` components per vertex at locations
// location .. location + vectors - 1. Offsets wrap like 64-bit integers rather than overflow.
void pointToArray(PointerCall call, std::uint32_t components, std::uint32_t vectors, std::uint32_t location,
                  const Core::Array<Type::ArrayDesc>& bufArrays, std::uint32_t bufGLObj,
                  std::int64_t arrayIndex, std::int64_t start)
{
    glBindBuffer(GL_ARRAY_BUFFER, bufGLObj);
    for (std::uint32_t i = 0; i < vectors; ++i) {
        glEnableVertexAttribArray(location + i);
    }
    const Type::ArrayDesc& array = arrayDescAt(bufArrays, arrayIndex);
    const GLenum type = arrayTypeToGLType(array.arrType);
    const std::uint64_t vectorBytes =
        components * static_cast<std::uint64_t>(Type::sizeOfArrayType(array.arrType));
    const std::uint64_t first = static_cast<std::uint64_t>(array.arrOffset) +
                                static_cast<std::uint64_t>(start) * vectors * vectorBytes;
    // Packed vectors: stride 0; the inner vectors of a matrix: one whole matrix apart.
    const GLsizei stride = vectors == 1 ? 0 : static_cast<GLsizei>(vectors * vectorBytes);
    for (std::uint32_t i = 0; i < vectors; ++i) {
        const void* offset =
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first + i * vectorBytes));
        const auto n = static_cast<GLint>(components);
        if (call == PointerCall::Integer) {
            glVertexAttribIPointer(location + i, n, type, stride, offset);
        } else {
            glVertexAttribPointer(location + i, n, type, GL_FALSE, stride, offset);
        }
    }
}

// The shape of one vertex's value per stream type, from the host type of its constant.
struct AttributeShape {
    std::uint32_t components;
    std::uint32_t vectors;
    PointerCall call;
};

#define VEXLIN_GL_ATTRIBUTE_SHAPE(n, T)                                                                      \
    AttributeShape{Layout<T>::components, Layout<T>::vectors,                                                \
                   std::is_same_v<ElementOf<T>, GLfloat> ? PointerCall::Float : PointerCall::Integer},
constexpr std::array<AttributeShape, 21> attributeShapes{
    {VEXLIN_GL_STREAM_VALUE_TYPES(VEXLIN_GL_ATTRIBUTE_SHAPE)}};
#undef VEXLIN_GL_ATTRIBUTE_SHAPE

static_assert(attributeShapes[static_cast<std::size_t>(Type::StreamType::TV4I)].call ==
                  PointerCall::Integer &&
              attributeShapes[static_cast<std::size_t>(Type::StreamType::TFloat)].call == PointerCall::Float);
static_assert(attributeShapes[static_cast<std::size_t>(Type::StreamType::TM23F)].components == 2 &&
              attributeShapes[static_cast<std::size_t>(Type::StreamType::TM23F)].vectors == 3);

void feedAttribute(InputType type, std::uint32_t location, const Type::Stream& stream)
{
    const std::optional<Type::StreamType> own = Type::toStreamType(type);
    const auto* buffered = stream.getIf<Type::Stream_>();
    // The constant alternatives are numbered like the stream types.
    const bool fits =
        own && (buffered ? buffered->streamType == *own : stream.index() == static_cast<std::size_t>(*own));
    if (!fits) {
        userError("mkSSetter type mismatch!");
    }
    if (buffered) {
        const AttributeShape& shape = attributeShapes[static_cast<std::size_t>(*own)];
        pointToArray(shape.call, shape.components, shape.vectors, location, buffered->streamBuffer.bufArrays,
                     buffered->streamBuffer.bufGLObj, buffered->streamArrIdx, buffered->streamStart);
        return;
    }
    std::visit(
        [location](const auto& alternative) {
            if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(alternative)>, Type::Stream_>) {
                setConstant(location, alternative.value);
            }
        },
        stream.alt);
}

// --- uniforms -----------------------------------------------------------------------------------

template <class T> void sendUniform(GLint location, const T& value)
{
    const Elements<T> elements = elementsOf(value);
    if constexpr (Layout<T>::matrix) {
        uniformMatrixCall<Layout<T>::components, Layout<T>::vectors>(location, elements.data());
    } else {
        uniformVectorCall<ElementOf<T>, Layout<T>::components>(location, elements.data());
    }
}

template <InputType T> UniformAccessors valueUniform()
{
    using V = HostValue<T>;
    const Type::Cell<V> cell{V{}}; // false, 0 and 0.0 in every component
    return UniformAccessors{
        [cell](std::int32_t location) { sendUniform(location, cell.get()); },
        Type::UniformSetter(
            Type::UniformAccess<Type::SetterForm, T>{[cell](V v) { cell.set(std::move(v)); }}),
        Type::UniformGetter(Type::UniformAccess<Type::GetterForm, T>{[cell] { return cell.get(); }}),
    };
}

// A 2D texture uniform: the upload binds the texture on the given unit unless the unit cache
// says the unit holds it already. The entry is updated before the GL calls.
UniformAccessors textureUniform(const Type::MutableArray<std::int64_t>& units)
{
    constexpr InputType T = InputType::FTexture2D;
    const Type::Cell<Type::TextureData> cell{Type::TextureData{0}};
    return UniformAccessors{
        [cell, units](std::int32_t unit) {
            const std::uint32_t texture = cell.get().textureObject;
            // Names are zero-extended, so an unknown entry (-1) never matches.
            if (units.read(unit) == static_cast<std::int64_t>(texture)) {
                return;
            }
            units.write(unit, texture);
            glActiveTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(unit));
            glBindTexture(GL_TEXTURE_2D, texture);
        },
        Type::UniformSetter(
            Type::UniformAccess<Type::SetterForm, T>{[cell](Type::TextureData t) { cell.set(t); }}),
        Type::UniformGetter(Type::UniformAccess<Type::GetterForm, T>{[cell] { return cell.get(); }}),
    };
}

} // namespace

const Type::ArrayDesc& arrayDescAt(const Core::Array<Type::ArrayDesc>& bufArrays, std::int64_t position)
{
    if (position < 0 || position >= bufArrays.size()) {
        Type::indexOutOfBounds(std::string(utilSource.path) + " (arrayDescAt)", position, bufArrays.size());
    }
    return bufArrays.elems[static_cast<std::size_t>(position)];
}

Type::Action mkSSetter(InputType type, std::uint32_t location, const Type::Stream& stream)
{
    return [type, location, stream] { feedAttribute(type, location, stream); };
}

void setAttribV2F(std::uint32_t location, const V2<float>& value)
{
    setConstant(location, value);
}

void setAttribV3F(std::uint32_t location, const V3<float>& value)
{
    setConstant(location, value);
}

void setAttribV4F(std::uint32_t location, const V4<float>& value)
{
    setConstant(location, value);
}

void setAttribPointer(std::int32_t components, std::uint32_t location,
                      const Core::Array<Type::ArrayDesc>& bufArrays, std::uint32_t bufGLObj,
                      std::int64_t arrayIndex, std::int64_t start)
{
    pointToArray(PointerCall::Float, static_cast<std::uint32_t>(components), 1, location, bufArrays, bufGLObj,
                 arrayIndex, start);
}

void setAttribIPointer(std::int32_t components, std::uint32_t location,
                       const Core::Array<Type::ArrayDesc>& bufArrays, std::uint32_t bufGLObj,
                       std::int64_t arrayIndex, std::int64_t start)
{
    pointToArray(PointerCall::Integer, static_cast<std::uint32_t>(components), 1, location, bufArrays,
                 bufGLObj, arrayIndex, start);
}

UniformAccessors mkUniformSetter(const Type::RenderState& renderState, InputType type)
{
    switch (type) {
#define VEXLIN_GL_VALUE_UNIFORM(n, T)                                                                        \
    case InputType::n:                                                                                       \
        return valueUniform<InputType::n>();
        VEXLIN_GL_BOOL_VALUE_TYPES(VEXLIN_GL_VALUE_UNIFORM)
        VEXLIN_GL_STREAM_VALUE_TYPES(VEXLIN_GL_VALUE_UNIFORM)
#undef VEXLIN_GL_VALUE_UNIFORM
    case InputType::FTexture2D:
        return textureUniform(renderState.textureUnitState);
    default:
        break;
    }
    nonExhaustive(utilSource.at("(332,1)-(360,143)"), "function mkUniformSetter");
}

void setSampler(std::int32_t location, std::int64_t unit)
{
    glUniform1i(location, static_cast<GLint>(unit));
}

} // namespace Vexlin::GL::Util
