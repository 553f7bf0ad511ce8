// Render objects: adding objects to the input slots of a renderer, their vertex-array objects and
// draw actions in every pass that reads the slot, removing and enabling them (see Data.hpp).

#include "Vexlin/GL/Data.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/GL/GLToken.hpp"
#include "Vexlin/GL/SourceLocation.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vexlin::GL::Data {

namespace {

using Core::ByteString;
using Core::FetchPrimitive;
using Core::InputType;
using Type::NameMap;
using Type::Primitive;

// How each primitive is drawn and which fetch kind a slot must have to take it, by position.
struct PrimitiveDrawing {
    GLenum mode;
    FetchPrimitive fetch;
};

// clang-format off
constexpr std::array<PrimitiveDrawing, Core::EnumInfo<Primitive>::names.size()> primitiveDrawings{{
    {VEXLIN_GL_TOKEN(GL_TRIANGLE_STRIP, 0x0005),          FetchPrimitive::Triangles},          // TriangleStrip
    {VEXLIN_GL_TOKEN(GL_TRIANGLES, 0x0004),               FetchPrimitive::Triangles},          // TriangleList
    {VEXLIN_GL_TOKEN(GL_TRIANGLE_FAN, 0x0006),            FetchPrimitive::Triangles},          // TriangleFan
    {VEXLIN_GL_TOKEN(GL_LINE_STRIP, 0x0003),              FetchPrimitive::Lines},              // LineStrip
    {VEXLIN_GL_TOKEN(GL_LINES, 0x0001),                   FetchPrimitive::Lines},              // LineList
    {VEXLIN_GL_TOKEN(GL_POINTS, 0x0000),                  FetchPrimitive::Points},             // PointList
    {VEXLIN_GL_TOKEN(GL_TRIANGLE_STRIP_ADJACENCY, 0x000D), FetchPrimitive::TrianglesAdjacency}, // TriangleStripAdjacency
    {VEXLIN_GL_TOKEN(GL_TRIANGLES_ADJACENCY, 0x000C),     FetchPrimitive::TrianglesAdjacency}, // TriangleListAdjacency
    {VEXLIN_GL_TOKEN(GL_LINE_STRIP_ADJACENCY, 0x000B),    FetchPrimitive::LinesAdjacency},     // LineStripAdjacency
    {VEXLIN_GL_TOKEN(GL_LINES_ADJACENCY, 0x000A),         FetchPrimitive::LinesAdjacency},     // LineListAdjacency
}};
// clang-format on

const PrimitiveDrawing& drawingOf(Primitive primitive)
{
    return primitiveDrawings[static_cast<std::size_t>(primitive)];
}

bool isUnsignedIndexType(Type::ArrayType type)
{
    return type == Type::ArrayType::ArrWord8 || type == Type::ArrayType::ArrWord16 ||
           type == Type::ArrayType::ArrWord32;
}

// The scalars one vertex of each stream type takes in its array (a matrix: all its inner
// vectors), by position: every stream value type is made of 32-bit elements.
#define VEXLIN_GL_SCALARS_PER_VERTEX(n, T) Type::sizeOf<Type::HostValue<InputType::n>> / 4,
constexpr std::array<std::int64_t, Core::EnumInfo<Type::StreamType>::names.size()> scalarsPerVertex{
    {VEXLIN_GL_STREAM_VALUE_TYPES(VEXLIN_GL_SCALARS_PER_VERTEX)}};
#undef VEXLIN_GL_SCALARS_PER_VERTEX
static_assert(scalarsPerVertex[static_cast<std::size_t>(Type::StreamType::TV3F)] == 3 &&
              scalarsPerVertex[static_cast<std::size_t>(Type::StreamType::TM23F)] == 6 &&
              scalarsPerVertex[static_cast<std::size_t>(Type::StreamType::TM44F)] == 16);

// Whether `length` items from `start` on lie among the `size` items of an array (a negative start
// or length never does). No sum is formed, so no value overflows.
bool withinArray(std::int64_t start, std::int64_t length, std::int64_t size)
{
    return start >= 0 && length >= 0 && start <= size && length <= size - start;
}

std::string rangeText(std::int64_t start, std::int64_t length)
{
    return "(start " + std::to_string(start) + ", length " + std::to_string(length) + ")";
}

// Refuses a buffer stream that reads past its array: its vertices must be among the whole vertices
// the array holds (a part of a vertex at its end counts for none). The array position was checked
// with the stream's type.
void checkStreamRange(const ByteString& name, const Type::Stream_& stream)
{
    const Type::ArrayDesc& array = Util::arrayDescAt(stream.streamBuffer.bufArrays, stream.streamArrIdx);
    const std::int64_t vertices = std::max<std::int64_t>(array.arrLength, 0) /
                                  scalarsPerVertex[static_cast<std::size_t>(stream.streamType)];
    if (!withinArray(stream.streamStart, stream.streamLength, vertices)) {
        userError("addObject: stream " + Core::show(name) + " " +
                  rangeText(stream.streamStart, stream.streamLength) + " does not fit in the " +
                  std::to_string(vertices) + " vertices of its array");
    }
}

// Refuses an index range that reads past its index array, then claims it for the draw once every
// index in it is below the vertex count (`claimIndexRead`: the buffer's record of the indices the
// GL holds, no GL call).
std::shared_ptr<const Type::IndexRead> checkIndices(const Type::IndexStream& indices,
                                                    const Type::ArrayDesc& array, std::int64_t vertices)
{
    const std::int64_t elements = std::max<std::int64_t>(array.arrLength, 0);
    if (!withinArray(indices.indexStart, indices.indexLength, elements)) {
        userError("addObject: index range " + rangeText(indices.indexStart, indices.indexLength) +
                  " does not fit in the " + std::to_string(elements) + " elements of its array");
    }
    return claimIndexRead(indices.indexBuffer, indices.indexArrIdx,
                          Type::IndexRead{indices.indexStart, indices.indexLength, vertices});
}

// The one draw call of an object, chosen when it is added.
struct DrawCall {
    GLenum mode;
    GLsizei count;         // vertices, or indices when indexed
    bool indexed;          // glDrawElements rather than glDrawArrays
    GLenum indexType;      // indexed only
    std::uintptr_t offset; // indexed only: byte offset of the first index in the element buffer
    GLuint elementBuffer;  // what the vertex-array objects record as element buffer (0: none)
    // Indexed only: the claim on the indices it reads, which updates of the index buffer respect
    // while a draw holds it (null for a buffer record made by hand).
    std::shared_ptr<const Type::IndexRead> indexClaim;
};

DrawCall chooseDrawCall(Primitive primitive, const std::optional<Type::IndexStream>& indices,
                        std::int64_t vertexCount, std::shared_ptr<const Type::IndexRead> indexClaim)
{
    const GLenum mode = drawingOf(primitive).mode;
    if (!indices) {
        return DrawCall{mode, static_cast<GLsizei>(vertexCount), false, 0, 0, 0, nullptr};
    }
    const Type::ArrayDesc& array = Util::arrayDescAt(indices->indexBuffer.bufArrays, indices->indexArrIdx);
    // Offsets wrap like 64-bit integers rather than overflow.
    const std::uint64_t offset = static_cast<std::uint64_t>(array.arrOffset) +
                                 static_cast<std::uint64_t>(indices->indexStart) *
                                     static_cast<std::uint64_t>(Type::sizeOfArrayType(array.arrType));
    return DrawCall{mode,
                    static_cast<GLsizei>(indices->indexLength),
                    true,
                    static_cast<GLenum>(Util::arrayTypeToGLType(array.arrType)),
                    static_cast<std::uintptr_t>(offset),
                    indices->indexBuffer.bufGLObj,
                    std::move(indexClaim)};
}

// The renderer's descriptor of a pass; a pass without one stops with the pattern failure of the
// operation's own span.
const Type::RenderDescriptor& descriptorOf(const Type::Renderer& renderer, const Core::Exp& pass,
                                           std::string_view span)
{
    const auto found = renderer.renderDescriptor.find(pass);
    if (found == renderer.renderDescriptor.end()) {
        irrefutablePattern(dataSource.at(span), "Data.Maybe.Just rd");
    }
    return found->second;
}

[[noreturn]] void noSlotDescriptor(std::string_view span)
{
    irrefutablePattern(dataSource.at(span), "Data.Maybe.Just (Vexlin.GL.Type.SlotDescriptor gps\n" +
                                                std::string(90, ' ') + "objSetRef)");
}

// Whether two cells are one (copies of one handle).
template <class T> bool sameCell(const Type::Cell<T>& a, const Type::Cell<T>& b)
{
    return &a.get() == &b.get();
}

bool isNullObject(const Type::Object& object)
{
    return sameCell(object.objectEnabledIORef, nullObject().objectEnabledIORef);
}

// A uniform upload with the location it writes in one pass.
struct LocatedUpload {
    std::int32_t location;
    Type::UniformUpload upload;
};

// What an object's draw action in one pass holds.
struct PassDraw {
    GLuint vertexArray;
    std::vector<LocatedUpload> uploads;  // renderer-wide uniforms, then the object's own
    std::vector<Type::Action> constants; // the object's constant streams this pass reads
    DrawCall call;
};

// The uniforms an object's draw uploads in one pass: each renderer-wide name (ascending) and each
// own name (in the given order) that the pass's program uses, with its location there.
std::vector<LocatedUpload> passUploads(const Type::Renderer& renderer, const Type::RenderDescriptor& pass,
                                       const std::vector<ByteString>& rendererWide,
                                       const std::vector<std::pair<ByteString, Type::UniformUpload>>& own)
{
    std::vector<LocatedUpload> uploads;
    for (const ByteString& name : rendererWide) {
        const auto location = pass.uniformLocation.find(name);
        if (location == pass.uniformLocation.end()) {
            continue;
        }
        const auto upload = renderer.mkUniformSetup.find(name);
        if (upload == renderer.mkUniformSetup.end()) {
            // Not for a renderer built by the compiler; it stops when the draw reaches it.
            uploads.push_back({location->second, [](std::int32_t) {
                                   irrefutablePattern(dataSource.at("214:51-81"), "Data.Maybe.Just mkUS");
                               }});
        } else {
            uploads.push_back({location->second, upload->second});
        }
    }
    for (const auto& [name, upload] : own) {
        const auto location = pass.uniformLocation.find(name);
        if (location != pass.uniformLocation.end()) {
            uploads.push_back({location->second, upload});
        }
    }
    return uploads;
}

// Prepares an object for one pass: a new vertex-array object, left bound, holding the buffer
// streams the pass's program reads and the element buffer; returns the object's draw action there.
Type::Action preparePass(const Type::Renderer& renderer, const Core::Exp& pass,
                         const NameMap<Type::Stream>& streams, const NameMap<InputType>& declared,
                         const DrawCall& call, const Type::Cell<bool>& enabled,
                         const std::vector<ByteString>& rendererWide,
                         const std::vector<std::pair<ByteString, Type::UniformUpload>>& own)
{
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    const Type::RenderDescriptor& descriptor = descriptorOf(renderer, pass, "194:17-59");

    std::vector<Type::Action> constants;
    for (const auto& [name, stream] : streams) {
        const auto type = declared.find(name);
        const auto location = descriptor.streamLocation.find(name);
        if (type == declared.end() || location == descriptor.streamLocation.end()) {
            continue;
        }
        Type::Action setUp = Util::mkSSetter(type->second, location->second, stream);
        setUp();
        if (!stream.getIf<Type::Stream_>()) {
            constants.push_back(std::move(setUp));
        }
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, call.elementBuffer);

    auto draw = std::make_shared<const PassDraw>(PassDraw{
        vertexArray, passUploads(renderer, descriptor, rendererWide, own), std::move(constants), call});
    return [draw, enabled] {
        if (!enabled.get()) {
            return;
        }
        for (const LocatedUpload& u : draw->uploads) {
            u.upload(u.location);
        }
        glBindVertexArray(draw->vertexArray);
        for (const Type::Action& setConstant : draw->constants) {
            setConstant();
        }
        const DrawCall& c = draw->call;
        if (c.indexed) {
            glDrawElements(c.mode, c.count, c.indexType, reinterpret_cast<const void*>(c.offset));
        } else {
            glDrawArrays(c.mode, 0, c.count);
        }
    };
}

// The pass's object set with `change` applied to its draw map, rebuilt as a whole.
template <class Change>
void updateObjectSet(const Type::Renderer& renderer, const Core::Exp& pass, std::string_view span,
                     const Change& change)
{
    const Type::RenderDescriptor& descriptor = descriptorOf(renderer, pass, span);
    Type::DrawObjectMap draws = descriptor.drawObjectsIORef.get().drawObjectMap;
    change(draws);
    descriptor.drawObjectsIORef.set(Type::objectSetOf(std::move(draws)));
}

} // namespace

const Type::Object& nullObject()
{
    static const Type::Object placeholder{ByteString(), {}, 0, Type::Cell<bool>(false)};
    return placeholder;
}

Type::Object addObject(const Type::Renderer& renderer, const ByteString& slotName, Primitive primitive,
                       const std::optional<Type::IndexStream>& indices, const NameMap<Type::Stream>& streams,
                       const std::vector<ByteString>& objectUniforms)
{
    // Checks only, up to the enabled flag: a refused object changes nothing.
    if (!renderer.slotUniform.contains(slotName)) {
        std::cout << "WARNING: unknown slot name: " << Core::show(slotName) << '\n';
        return nullObject();
    }
    const auto slotStream = renderer.slotStream.find(slotName);
    if (slotStream == renderer.slotStream.end()) {
        irrefutablePattern(dataSource.at("129:9-71"),
                           "Data.Maybe.Just (slotType,\n" + std::string(56, ' ') + "sType)");
    }
    const auto& [slotFetch, declared] = slotStream->second;

    const FetchPrimitive fetch = drawingOf(primitive).fetch;
    if (fetch != slotFetch) {
        userError("addObject: primitive type mismatch: " + Core::show(std::pair{slotFetch, fetch}));
    }

    NameMap<InputType> given;
    for (const auto& [name, stream] : streams) {
        given.emplace_hint(given.end(), name, Util::streamToInputType(stream));
    }
    if (given != declared) {
        userError("addObject: attribute mismatch\nexpected:\n  " + Core::show(declared) + "\nactual:\n  " +
                  Core::show(given) + "\n");
    }

    std::vector<std::int64_t> lengths;
    std::vector<std::pair<const ByteString*, const Type::Stream_*>> buffered;
    for (const auto& [name, stream] : streams) {
        if (const auto* buffer = stream.getIf<Type::Stream_>()) {
            lengths.push_back(buffer->streamLength);
            buffered.emplace_back(&name, buffer);
        }
    }
    if (lengths.empty()) {
        userError("addObject: missing stream attribute, a least one stream attribute is required!");
    }
    for (const std::int64_t length : lengths) {
        if (length != lengths.front()) {
            userError("addObject: streams should have the same length!");
        }
    }

    const Type::ArrayDesc* indexArray = nullptr;
    if (indices) {
        indexArray = &Util::arrayDescAt(indices->indexBuffer.bufArrays, indices->indexArrIdx);
        if (!isUnsignedIndexType(indexArray->arrType)) {
            userError("addObject: index type should be unsigned integer type");
        }
    }
    // The ranges within their arrays, so the vertex count is one the streams can read; then the
    // indices below it.
    for (const auto& [name, stream] : buffered) {
        checkStreamRange(*name, *stream);
    }
    std::shared_ptr<const Type::IndexRead> indexClaim;
    if (indices) {
        indexClaim = checkIndices(*indices, *indexArray, lengths.front());
    }

    const Type::Cell<bool> enabled(true);

    // The renderer-wide uniform types: every slot's table, the slot first in name order winning.
    NameMap<InputType> uniformTypes;
    for (const auto& [slot, uniforms] : renderer.slotUniform) {
        uniformTypes.insert(uniforms.begin(), uniforms.end());
    }
    NameMap<Type::UniformSetter> setters;
    std::vector<std::pair<ByteString, Type::UniformUpload>> own;
    std::set<ByteString> named;
    for (const ByteString& name : objectUniforms) {
        if (!named.insert(name).second) {
            continue; // named twice: the first counts
        }
        const auto type = uniformTypes.find(name);
        if (type == uniformTypes.end()) {
            continue;
        }
        Util::UniformAccessors accessors = Util::mkUniformSetter(renderer.renderState, type->second);
        setters.emplace(name, std::move(accessors.setter));
        own.emplace_back(name, std::move(accessors.upload));
    }
    std::vector<ByteString> rendererWide;
    for (const auto& [name, type] : uniformTypes) {
        if (!named.contains(name)) {
            rendererWide.push_back(name);
        }
    }

    const auto slot = renderer.slotDescriptor.find(slotName);
    if (slot == renderer.slotDescriptor.end()) {
        noSlotDescriptor("241:9-89");
    }
    const Type::SlotDescriptor& descriptor = slot->second;

    const DrawCall call = chooseDrawCall(primitive, indices, lengths.front(), std::move(indexClaim));
    std::vector<std::pair<const Core::Exp*, Type::Action>> draws;
    for (const Core::Exp& pass : descriptor.attachedGP) {
        draws.emplace_back(&pass,
                           preparePass(renderer, pass, streams, declared, call, enabled, rendererWide, own));
    }

    const std::int64_t id = Type::takeObjectID(renderer.objectIDSeed);
    Type::Object object{slotName, std::move(setters), id, enabled, renderer.objectIDSeed};
    std::set<Type::Object> inSlot = descriptor.objectSet.get();
    inSlot.insert(object);
    descriptor.objectSet.set(std::move(inSlot));
    for (const auto& [pass, draw] : draws) {
        updateObjectSet(renderer, *pass, "264:13-55",
                        [&, &draw = draw](Type::DrawObjectMap& map) { map.insert_or_assign(object, draw); });
    }
    return object;
}

void removeObject(const Type::Renderer& renderer, const Type::Object& object)
{
    // Only an object this renderer made (never the null object) is looked for.
    if (!object.objectRenderer || !sameCell(*object.objectRenderer, renderer.objectIDSeed)) {
        return;
    }
    const auto slot = renderer.slotDescriptor.find(object.objectSlotName);
    if (slot == renderer.slotDescriptor.end()) {
        noSlotDescriptor("273:9-97");
    }
    std::set<Type::Object> inSlot = slot->second.objectSet.get();
    inSlot.erase(object);
    slot->second.objectSet.set(std::move(inSlot));
    for (const Core::Exp& pass : slot->second.attachedGP) {
        updateObjectSet(renderer, pass, "281:13-55", [&](Type::DrawObjectMap& map) { map.erase(object); });
    }
}

void enableObject(const Type::Object& object, bool enabled)
{
    if (isNullObject(object)) {
        return;
    }
    object.objectEnabledIORef.set(enabled);
}

} // namespace Vexlin::GL::Data
