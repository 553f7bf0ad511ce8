#pragma once
// Meshes: the value through which applications hand geometry to the GL back-end, and the mesh
// file format.
//
// Model
// -----
// A `Mesh` is named vertex attribute arrays (`mAttributes`, ordered by name as unsigned bytes, a
// name that is a prefix of another first), a primitive (`mPrimitive`, with a 32-bit index array
// for the two indexed kinds) and, once uploaded, the description of its GPU copy (`mGPUData`).
// Meshes are immutable values: every array is a `SharedArray`, a reference-counted read-only
// buffer, so copying a mesh, its map or an attribute copies handles, never elements, and a mesh
// derived from another (an upload, a mesh with one more attribute) shares the arrays it keeps.
// Nothing about the contents is checked here: unequal lengths, an empty map and stray indices
// are representable.
//
// The nine attribute alternatives and the five primitive alternatives are kept in the order of
// their tags in the mesh file (`A_Float` 0 .. `A_Word` 8, `P_Points` 0 .. `P_TrianglesI` 4), so
// the variant index is the tag. Elements are the engine's vectors over floats (`V2F` .. `M44F`,
// a matrix being its inner vectors one after another), laid out without gaps: exactly the
// memory layout handed to GL and stored in files.
//
// Upload
// ------
// `compileMesh` copies a mesh into GPU buffers and returns the mesh with its `GPUData` (held
// behind a shared pointer; null: not uploaded): one vertex buffer holding every attribute array
// back to back in name order (the attribute at position i of the map is array i of the buffer),
// read by one buffer stream per attribute, and, for the two indexed primitives, a second buffer
// holding the indices as 32-bit unsigned values, read by the index stream. Each array goes to GL
// once, straight from its own memory through `attributeArray`'s data provider: no conversion,
// interleaving or intermediate copy (the element layout is already the one GL reads). A mesh that
// already carries GPU data is returned as it is, with no GL call, so uploading twice never makes a
// second copy. The upload takes every mesh the file format can hold, whatever its indices. The
// buffers are never released by the engine; every object attached from the mesh shares them, and
// an in-place update rewrites an array at the place its stream records (`streamBuffer`,
// `streamArrIdx`) with `attributeArray` of the new data. `loadMesh` is `readMesh` followed by
// `compileMesh`. The upload lives in MeshUpload.cpp, so Mesh.cpp (model and files) builds
// without GL.
//
// Attaching and updating
// ----------------------
// `addMesh` attaches an uploaded mesh to a slot of a renderer as an object (`Data::addObject`,
// which does every check): the mesh's GPU streams of the attributes the slot declares (others
// are left out without a word), its primitive and its index stream. That is where indices are
// checked, against the vertex count of the streams the draw reads: a mesh whose 4-vertex
// "position" comes with a 1-element "tag" draws indices 0 .. 3 through a slot that reads only
// "position", and is refused by a slot that reads both (their lengths differ). A mesh never uploaded is
// refused first ("addMesh: only compiled mesh with GPUData is supported"), whatever the slot. The
// same uploaded mesh may be attached any number of times; the objects share its buffers.
// `updateMesh` rewrites attribute arrays in the mesh's GPU buffer: every update must name an
// attribute of the mesh whose uploadable array (`attributeArray`) has the same scalar type and
// count as the new one (so an `A_V4F` of n elements may replace an `A_M22F` of n), else it prints
// "updateMesh: attribute mismatch!" and uploads nothing at all. The mesh value does not change:
// later updates are compared with the attributes it was built with, and the GPU reads the new
// data as the old kind. Every object attached from the mesh draws the new data from the next
// frame on. Both live in MeshAttach.cpp.
//
// Mesh files
// ----------
// A file is the encoding of one mesh, with no magic, version or trailer:
//   count N (attributes), N records in name order, primitive tag, [index block]
//   record: name block, kind tag, data block
// Counts are 64-bit big-endian; element data are the arrays' bytes unchanged (little-endian on
// the machines we run on); every block count is a number of bytes, never of elements. `put*`
// append encodings to a `Platform::BinaryWriter` in one forward pass; `saveMesh` encodes a mesh
// and writes the file.
//
// `get*` read them back from a `Platform::BinaryReader` in one forward pass (the reader's failure
// is sticky; a decoder returns an empty value once it has failed). The reading rules: a count of 0
// or below is an empty block; a negative attribute count reads records until the input ends (and
// so fails as truncated); of several records with one name the first is kept; the bytes of an
// incomplete last element are dropped; bytes after the mesh are never read. An unknown tag fails
// with "no parse" right after the tag byte. `readMesh` reads and decodes a file; a decoding
// failure stops with "readMesh: decoding failed at position <p>: <reason>"; nothing else is
// refused.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"
#include "platform/Binary.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vexlin::GL::Mesh {

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using M22F = Core::V2<V2F>;
using M33F = Core::V3<V3F>;
using M44F = Core::V4<V4F>;

// A read-only, reference-counted array of elements; copies share the elements.
template <class E> class SharedArray {
public:
    using value_type = E;

    SharedArray() = default;
    SharedArray(std::vector<E> elements)
    {
        if (!elements.empty()) {
            auto owner = std::make_shared<const std::vector<E>>(std::move(elements));
            size_ = owner->size();
            first_ = std::shared_ptr<const E>(owner, owner->data());
        }
    }
    // Built from the list directly: handing a temporary vector to the constructor above makes
    // g++ 12 at -O3 report a false -Wfree-nonheap-object on its destruction.
    SharedArray(std::initializer_list<E> elements)
    {
        if (elements.size() != 0) {
            auto owner = std::make_shared<const std::vector<E>>(elements);
            size_ = owner->size();
            first_ = std::shared_ptr<const E>(owner, owner->data());
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The address of the first element (null when empty); valid while any copy lives.
    const E* data() const { return first_.get(); }
    std::span<const E> span() const { return {data(), size_}; }
    const E* begin() const { return data(); }
    const E* end() const { return data() + size_; }
    const E& operator[](std::size_t i) const { return data()[i]; }
    // The element at `i`; an index outside the array is a fatal stop.
    const E& at(std::int64_t i) const
    {
        if (i < 0 || static_cast<std::uint64_t>(i) >= size_) {
            Core::detail::arrayOutOfRange(i, size_);
        }
        return data()[i];
    }
    std::size_t byteSize() const { return size_ * sizeof(E); }

private:
    std::shared_ptr<const E> first_;
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Attributes: one typed array each; the alternative's position is its tag in mesh files.

// clang-format off
struct A_Float { using Element = float;        SharedArray<Element> values; static constexpr std::string_view name = "A_Float"; };
struct A_V2F   { using Element = V2F;          SharedArray<Element> values; static constexpr std::string_view name = "A_V2F"; };
struct A_V3F   { using Element = V3F;          SharedArray<Element> values; static constexpr std::string_view name = "A_V3F"; };
struct A_V4F   { using Element = V4F;          SharedArray<Element> values; static constexpr std::string_view name = "A_V4F"; };
struct A_M22F  { using Element = M22F;         SharedArray<Element> values; static constexpr std::string_view name = "A_M22F"; };
struct A_M33F  { using Element = M33F;         SharedArray<Element> values; static constexpr std::string_view name = "A_M33F"; };
struct A_M44F  { using Element = M44F;         SharedArray<Element> values; static constexpr std::string_view name = "A_M44F"; };
struct A_Int   { using Element = std::int32_t; SharedArray<Element> values; static constexpr std::string_view name = "A_Int"; };
struct A_Word  { using Element = std::uint32_t; SharedArray<Element> values; static constexpr std::string_view name = "A_Word"; };
// clang-format on

struct MeshAttribute : Core::SumOf<A_Float, A_V2F, A_V3F, A_V4F, A_M22F, A_M33F, A_M44F, A_Int, A_Word> {
    using SumOf::SumOf;
};

// The number of elements (vertices) of an attribute's array.
std::size_t attributeLength(const MeshAttribute& attribute);

// ---------------------------------------------------------------------------------------------
// Primitives; the alternative's position is its tag in mesh files.

using Indices = SharedArray<std::int32_t>;

// clang-format off
struct P_Points         { static constexpr std::string_view name = "P_Points"; };
struct P_TriangleStrip  { static constexpr std::string_view name = "P_TriangleStrip"; };
struct P_Triangles      { static constexpr std::string_view name = "P_Triangles"; };
struct P_TriangleStripI { Indices indices; static constexpr std::string_view name = "P_TriangleStripI"; };
struct P_TrianglesI     { Indices indices; static constexpr std::string_view name = "P_TrianglesI"; };
// clang-format on

struct MeshPrimitive : Core::SumOf<P_Points, P_TriangleStrip, P_Triangles, P_TriangleStripI, P_TrianglesI> {
    using SumOf::SumOf;
};

// The index array of an indexed primitive, or null.
const Indices* primitiveIndices(const MeshPrimitive& primitive);

// ---------------------------------------------------------------------------------------------
// Meshes

using AttributeMap = std::map<Core::ByteString, MeshAttribute>;

// The GPU copy of an uploaded mesh.
struct GPUData {
    Type::Primitive dPrimitive;                // how the vertices are assembled
    Type::NameMap<Type::Stream> dStreams;      // one buffer stream per attribute, all over one buffer
    std::optional<Type::IndexStream> dIndices; // over a second buffer; only for indexed primitives
};

struct Mesh {
    AttributeMap mAttributes;
    MeshPrimitive mPrimitive;
    std::shared_ptr<const GPUData> mGPUData; // null until uploaded
};

// ---------------------------------------------------------------------------------------------
// Upload (MeshUpload.cpp; needs the GL context current)

// The uploadable array of an attribute: element type and count in scalars (`ArrFloat` for the
// float kinds, n, 2n, 3n, 4n, 4n, 9n or 16n of them; `ArrInt32` and `ArrWord32` n), and a data
// provider that hands out the attribute's own memory and keeps it alive. Nothing is copied.
Type::Array attributeArray(const MeshAttribute& attribute);

// The mesh with its GPU copy: the mesh itself when it already has one (no GL call); otherwise a
// new vertex buffer (and index buffer) and a mesh sharing the argument's attributes and primitive.
Mesh compileMesh(const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Attaching and updating (MeshAttach.cpp; need the GL context current)

// Attaches the uploaded `mesh` to `slotName` of the renderer with its own setters for
// `objectUniforms`; the object `Data::addObject` gives (the null object for an unknown slot).
Type::Object addMesh(const Type::Renderer& renderer, const Core::ByteString& slotName, const Mesh& mesh,
                     const std::vector<Core::ByteString>& objectUniforms);

// Rewrites the GPU copies of the named attributes of the uploaded `mesh`, in list order, or none
// of them when one does not fit. A mesh without GPU data is a fatal stop.
void updateMesh(const Mesh& mesh, const std::vector<std::pair<Core::ByteString, MeshAttribute>>& updates);

// ---------------------------------------------------------------------------------------------
// Mesh files

// Element size in bytes of each attribute tag (0 .. 8).
inline constexpr std::size_t attributeElementSizes[] = {4, 8, 12, 16, 16, 36, 64, 4, 4};

template <class E> void putArray(Platform::BinaryWriter& out, const SharedArray<E>& array)
{
    out.block(array.data(), array.byteSize());
}
void putAttribute(Platform::BinaryWriter& out, const MeshAttribute& attribute);
void putPrimitive(Platform::BinaryWriter& out, const MeshPrimitive& primitive);
// `mGPUData` is not stored.
void putMesh(Platform::BinaryWriter& out, const Mesh& mesh);

// Encodes `mesh` and writes it to the file `path` (created, or truncated first); input/output
// errors from the file layer pass on.
void saveMesh(const Core::ByteString& path, const Mesh& mesh);

template <class E> SharedArray<E> getArray(Platform::BinaryReader& in)
{
    return in.elements<E>();
}
MeshAttribute getAttribute(Platform::BinaryReader& in);
MeshPrimitive getPrimitive(Platform::BinaryReader& in);
// A mesh without GPU data.
Mesh getMesh(Platform::BinaryReader& in);

// Reads the mesh file `path` as far as its one mesh goes and decodes it (GPU data absent). An
// unreadable file is an input/output error, a decoding failure a fatal stop.
Mesh readMesh(const Core::ByteString& path);

// `readMesh` then `compileMesh`: every failure of reading comes before any GL call.
Mesh loadMesh(const Core::ByteString& path);

} // namespace Vexlin::GL::Mesh
