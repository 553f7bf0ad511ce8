/*
 * Converts meshes to and from the binary mesh format, building each file's bytes in memory and
 * decoding them through one forward-moving reader. Writing takes each tag from the variant index.
 * Reading turns it back into a type, through a table of functions generated from the attribute
 * variant and a hand-written switch for primitives. Decoders report trouble through the reader's
 * failure state, which the callers test before keeping a result; only `readMesh` turns it into a
 * fatal stop.
 */
#include "Vexlin/GL/Mesh.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <array>
#include <bit>
#include <string>
#include <utility>
#include <variant>

namespace Vexlin::GL::Mesh {

// Elements are stored and uploaded as their bytes: the layout must be the packed one.
static_assert(std::endian::native == std::endian::little, "mesh data is little-endian in files and memory");
// Whole arrays are written as one block, so padding inside an element would end up in the file and
// shift every later element.
static_assert(sizeof(V2F) == 8 && sizeof(V3F) == 12 && sizeof(V4F) == 16);
static_assert(sizeof(M22F) == 16 && sizeof(M33F) == 36 && sizeof(M44F) == 64);
static_assert(std::is_trivially_copyable_v<M44F> && std::is_standard_layout_v<M44F>);

namespace {

// Calls `f` with the attribute alternative held, as its own type.
template <class F> decltype(auto) visitAttribute(const MeshAttribute& attribute, F&& f)
{
    return std::visit(std::forward<F>(f), attribute.alt);
}

// Ties the hand-written size table to the real types: tag 5, `A_M33F`, must give 36 in both.
template <class A> constexpr bool elementSizeMatchesTag(std::size_t tag)
{
    return sizeof(typename A::Element) == attributeElementSizes[tag];
}

static_assert(elementSizeMatchesTag<A_Float>(0) && elementSizeMatchesTag<A_V2F>(1) &&
              elementSizeMatchesTag<A_V3F>(2) && elementSizeMatchesTag<A_V4F>(3) &&
              elementSizeMatchesTag<A_M22F>(4) && elementSizeMatchesTag<A_M33F>(5) &&
              elementSizeMatchesTag<A_M44F>(6) && elementSizeMatchesTag<A_Int>(7) &&
              elementSizeMatchesTag<A_Word>(8));

// The attribute of the kind with tag `Tag`, read as an array of its elements.
template <std::size_t Tag> MeshAttribute readAttributeOfTag(Platform::BinaryReader& in)
{
    using A = std::variant_alternative_t<Tag, MeshAttribute::Alt>;
    return A{getArray<typename A::Element>(in)};
}

using AttributeReader = MeshAttribute (*)(Platform::BinaryReader&);

// Expands to one function pointer per tag, in tag order, so an alternative added to
// `MeshAttribute` gets its reader without an edit here.
template <std::size_t... Tags> constexpr auto attributeReaders(std::index_sequence<Tags...>)
{
    return std::array<AttributeReader, sizeof...(Tags)>{&readAttributeOfTag<Tags>...};
}

constexpr auto readers =
    attributeReaders(std::make_index_sequence<std::variant_size_v<MeshAttribute::Alt>>{});

} // namespace

std::size_t attributeLength(const MeshAttribute& attribute)
{
    return visitAttribute(attribute, [](const auto& a) { return a.values.size(); });
}

// Null means the kind has no indices, not that the array is empty: an indexed primitive with zero
// indices still gives a pointer. It points into `primitive` and must not outlive it.
const Indices* primitiveIndices(const MeshPrimitive& primitive)
{
    if (const auto* p = primitive.getIf<P_TriangleStripI>()) {
        return &p->indices;
    }
    if (const auto* p = primitive.getIf<P_TrianglesI>()) {
        return &p->indices;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing

void putAttribute(Platform::BinaryWriter& out, const MeshAttribute& attribute)
{
    out.tag(static_cast<std::uint8_t>(attribute.index()));
    visitAttribute(attribute, [&](const auto& a) { putArray(out, a.values); });
}

void putPrimitive(Platform::BinaryWriter& out, const MeshPrimitive& primitive)
{
    out.tag(static_cast<std::uint8_t>(primitive.index()));
    // An empty index array still writes its block, because `getPrimitive` expects one after tags 3
    // and 4.
    if (const Indices* indices = primitiveIndices(primitive)) {
        putArray(out, *indices);
    }
}

// For example, a "position" of four `A_V3F` and six triangle indices give count 1, an 8-byte name
// block, tag 2, a 48-byte data block, tag 4 and a 24-byte index block.
void putMesh(Platform::BinaryWriter& out, const Mesh& mesh)
{
    out.count(static_cast<std::int64_t>(mesh.mAttributes.size()));
    for (const auto& [name, attribute] : mesh.mAttributes) {
        out.block(name.bytes.data(), name.bytes.size());
        putAttribute(out, attribute);
    }
    putPrimitive(out, mesh.mPrimitive);
}

void saveMesh(const Core::ByteString& path, const Mesh& mesh)
{
    Platform::BinaryWriter out;
    putMesh(out, mesh);
    Platform::writeBinaryFile(path.bytes, out.bytes());
}

// ---------------------------------------------------------------------------------------------
// Reading

MeshAttribute getAttribute(Platform::BinaryReader& in)
{
    const std::uint8_t tag = in.tag();
    if (in.failed()) {
        return {};
    }
    // Tags 9 to 255 have no entry in the table, so this must come before the indexing below.
    if (tag >= readers.size()) {
        in.fail("no parse");
        return {};
    }
    return readers[tag](in);
}

MeshPrimitive getPrimitive(Platform::BinaryReader& in)
{
    const std::uint8_t tag = in.tag();
    if (in.failed()) {
        return {};
    }
    // These numbers repeat the order of the `MeshPrimitive` alternatives; reordering those changes
    // what `putPrimitive` writes but not what is accepted here.
    switch (tag) {
    case 0:
        return P_Points{};
    case 1:
        return P_TriangleStrip{};
    case 2:
        return P_Triangles{};
    case 3:
        return P_TriangleStripI{getArray<std::int32_t>(in)};
    case 4:
        return P_TrianglesI{getArray<std::int32_t>(in)};
    default:
        in.fail("no parse");
        return {};
    }
}

Mesh getMesh(Platform::BinaryReader& in)
{
    Mesh mesh;
    // A negative count never runs out: records are read until the input ends.
    const std::int64_t count = in.count();
    for (std::uint64_t read = 0; !in.failed() && (count < 0 || read < static_cast<std::uint64_t>(count));
         ++read) {
        // Name and attribute are read in separate statements because the order of evaluation of
        // arguments within one call is not fixed, and the name comes first in the input.
        Core::ByteString name(in.block());
        MeshAttribute attribute = getAttribute(in);
        // A record cut short is not stored.
        if (!in.failed()) {
            mesh.mAttributes.emplace(std::move(name),
                                     std::move(attribute)); // the first record of a name stays
        }
    }
    // Also reached after a failed record; `getPrimitive` then returns early, and the one check
    // below covers both.
    mesh.mPrimitive = getPrimitive(in);
    if (in.failed()) {
        return {};
    }
    return mesh;
}

Mesh readMesh(const Core::ByteString& path)
{
    Platform::BinaryReader in(path.bytes);
    Mesh mesh = getMesh(in);
    // Must precede the return, since a failed decode yields an empty mesh that looks like a valid
    // one.
    if (const auto& failure = in.failure()) {
        fatal("readMesh: decoding failed at position " + std::to_string(failure->position) + ": " +
              failure->reason);
    }
    return mesh;
}

} // namespace Vexlin::GL::Mesh
