// Mesh upload: attribute arrays into one vertex buffer, indices into a second one, and the
// streams that read them (see Mesh.hpp). Kept apart from Mesh.cpp so that the mesh model and the
// file reader build without GL.

#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Vexlin::GL::Mesh {

namespace {

using Type::ArrayType;
using Type::StreamType;

// How one attribute kind goes to the GPU: the scalar type of its array and the stream type that
// reads one element per vertex.
template <class A> struct UploadOf;
// clang-format off
template <> struct UploadOf<A_Float> { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TFloat; };
template <> struct UploadOf<A_V2F>   { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TV2F; };
template <> struct UploadOf<A_V3F>   { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TV3F; };
template <> struct UploadOf<A_V4F>   { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TV4F; };
template <> struct UploadOf<A_M22F>  { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TM22F; };
template <> struct UploadOf<A_M33F>  { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TM33F; };
template <> struct UploadOf<A_M44F>  { static constexpr ArrayType array = ArrayType::ArrFloat;  static constexpr StreamType stream = StreamType::TM44F; };
template <> struct UploadOf<A_Int>   { static constexpr ArrayType array = ArrayType::ArrInt32;  static constexpr StreamType stream = StreamType::TInt; };
template <> struct UploadOf<A_Word>  { static constexpr ArrayType array = ArrayType::ArrWord32; static constexpr StreamType stream = StreamType::TWord; };
// clang-format on

// The number of scalars of the array type in one element of the attribute kind (1, 2, 3, 4, 4, 9
// or 16): the element is exactly that many scalars side by side.
template <class A> constexpr std::int64_t scalarsPerElement()
{
    constexpr auto scalar = Type::sizeOfArrayType(UploadOf<A>::array);
    static_assert(sizeof(typename A::Element) % scalar == 0);
    return static_cast<std::int64_t>(sizeof(typename A::Element)) / scalar;
}

static_assert(scalarsPerElement<A_Float>() == 1 && scalarsPerElement<A_V3F>() == 3 &&
              scalarsPerElement<A_M22F>() == 4 && scalarsPerElement<A_M33F>() == 9 &&
              scalarsPerElement<A_M44F>() == 16 && scalarsPerElement<A_Word>() == 1);

// An array of `type` and `length` scalars whose provider hands out the memory of `values`; the
// provider holds a share of the elements, so they live as long as it does.
template <class E> Type::Array arrayOver(ArrayType type, std::int64_t length, const SharedArray<E>& values)
{
    return Type::Array{type, length,
                       [values](const std::function<void(const void*)>& use) { use(values.data()); }};
}

StreamType streamTypeOf(const MeshAttribute& attribute)
{
    return std::visit([](const auto& a) { return UploadOf<std::decay_t<decltype(a)>>::stream; },
                      attribute.alt);
}

// The back-end primitive each mesh primitive is drawn as.
template <class P> struct DrawnAs;
// clang-format off
template <> struct DrawnAs<P_Points>         { static constexpr Type::Primitive primitive = Type::Primitive::PointList; };
template <> struct DrawnAs<P_TriangleStrip>  { static constexpr Type::Primitive primitive = Type::Primitive::TriangleStrip; };
template <> struct DrawnAs<P_Triangles>      { static constexpr Type::Primitive primitive = Type::Primitive::TriangleList; };
template <> struct DrawnAs<P_TriangleStripI> { static constexpr Type::Primitive primitive = Type::Primitive::TriangleStrip; };
template <> struct DrawnAs<P_TrianglesI>     { static constexpr Type::Primitive primitive = Type::Primitive::TriangleList; };
// clang-format on

Type::Primitive primitiveOf(const MeshPrimitive& primitive)
{
    return std::visit([](const auto& p) { return DrawnAs<std::decay_t<decltype(p)>>::primitive; },
                      primitive.alt);
}

} // namespace

Type::Array attributeArray(const MeshAttribute& attribute)
{
    return std::visit(
        [](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            const auto length = static_cast<std::int64_t>(a.values.size()) * scalarsPerElement<A>();
            return arrayOver(UploadOf<A>::array, length, a.values);
        },
        attribute.alt);
}

Mesh compileMesh(const Mesh& mesh)
{
    if (mesh.mGPUData) {
        return mesh;
    }

    std::vector<Type::Array> arrays;
    arrays.reserve(mesh.mAttributes.size());
    for (const auto& [name, attribute] : mesh.mAttributes) {
        arrays.push_back(attributeArray(attribute));
    }
    const Type::Buffer vertexBuffer = Data::compileBuffer(arrays);

    std::optional<Type::IndexStream> indexStream;
    if (const Indices* indices = primitiveIndices(mesh.mPrimitive)) {
        // The signed indices go to GL bit for bit as unsigned ones.
        const auto count = static_cast<std::int64_t>(indices->size());
        indexStream = Type::IndexStream{
            Data::compileBuffer({arrayOver(ArrayType::ArrWord32, count, *indices)}), 0, 0, count};
    }

    Type::NameMap<Type::Stream> streams;
    std::int64_t position = 0;
    for (const auto& [name, attribute] : mesh.mAttributes) {
        streams.emplace_hint(streams.end(), name,
                             Type::Stream_{streamTypeOf(attribute), vertexBuffer, position, 0,
                                           static_cast<std::int64_t>(attributeLength(attribute))});
        ++position;
    }

    return Mesh{mesh.mAttributes, mesh.mPrimitive,
                std::make_shared<const GPUData>(
                    GPUData{primitiveOf(mesh.mPrimitive), std::move(streams), std::move(indexStream)})};
}

Mesh loadMesh(const Core::ByteString& path)
{
    return compileMesh(readMesh(path));
}

} // namespace Vexlin::GL::Mesh
