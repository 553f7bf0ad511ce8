#pragma once
// The data model of the GL back-end: the compiled renderer handed to the application and the
// records it is built from.
//
// Values and cells
// ----------------
// Every record is a plain value with immutable fields. What changes after creation is held in a
// `Cell<T>` (a box whose content is replaced as a whole: object enabled flags, slot object sets,
// each pass's object set, the renderer's screen-target size and object-id seed) or in a
// `MutableArray<T>` (the renderer's texture-unit cache, a buffer's array sources). Both are
// handles: copies of a record share its cells, so an `Object` kept in a slot's set and in a pass's
// draw map is one object with one enabled flag. One renderer owns each cell; nothing locks them,
// and they are only touched on the thread that owns the GL context. Effects are plain callables
// (`Action`, and the `std::function` fields of `Renderer`) stored in the records and run when the
// caller chooses.
//
// Vertex data
// -----------
// A GPU `Buffer` holds several typed arrays back to back; `bufArrays` describes each (`ArrayDesc`:
// element type, element count in scalars, byte offset, byte size) and an array is addressed
// everywhere by its position there. `Array` is the caller-side data of one array, its memory
// reached through a data provider that each upload runs once; the buffer keeps per array
// (`bufSources`) a record of the indices the GL holds, made from the memory of the last upload
// (`IndexRecord`, arrays of an unsigned type only), and beside it the index reads of the draws
// that take indices from the array (`IndexRead`, held by the draws and listed weakly), which
// objects and updates are checked against. A `Stream` feeds one vertex attribute: one
// constant for every vertex (`ConstWord` .. `ConstM44F`) or an array of a buffer (`Stream_`,
// printed "Stream"); the five fields of the buffer alternative are read through the selectors
// `streamType` .. `streamLength`, which stop with "No match in record selector <field>" on a
// constant stream. `IndexStream` says where the indices of an indexed draw come from.
//
// Uniform access
// --------------
// `UniformSetterOf<Form>` is one alternative per `InputType`, in the same order: the 25 value
// types and `FTexture2D` carry an access over the uniform's host value (`HostValue<T>`, a
// `TextureData` for `FTexture2D`), the other 35 samplers carry nothing. In the setter form
// (`UniformSetter`, kept in every setter table) the access stores a new value; in the getter form
// (`UniformGetter`) it returns the current one. `accessIf<T>()` gives the access of alternative T.
//
// Enumerations and textual forms
// ------------------------------
// `StreamType`, `Primitive` and `ArrayType` are enumerations of the generic machinery
// (Core/Generic.hpp): they print their names at every level, compare by position and read back
// through Core/Read.hpp (`readsAtLevel<StreamType>(0, "TV2F")`). `Primitive` also enumerates
// (`BoundedEnum<Primitive>`: succ, pred, toEnum, the four ranges; a range of step 0 that would
// never end is a fatal error). `ArrayDesc`, `Buffer` and `TextureData` are records that print in
// record form (`Buffer {bufArrays = fromList [...], bufGLObj = 3}`); `ArrayDesc` and `Buffer` also
// compare for equality. `Object` compares and orders by `objectID` alone.
//
// Memory layout
// -------------
// `Storable<T>` lays 32-bit scalars and the engine's vectors out in raw memory: components back
// to back with no gap, a vector of n components of k bytes taking n * k bytes and reporting an
// alignment of k; a matrix is a vector of vectors by the same rule. `peek` / `poke` and their
// byte-offset and element forms read and write through it. The vector structs of Core/Type.hpp
// have exactly this layout, which the static checks below hold them to, so arrays of them go to
// GL and to files as they lie.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Type.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vexlin::GL::Type {

using Core::ByteString;
using Core::InputType;
using Core::V2;
using Core::V3;
using Core::V4;

// ---------------------------------------------------------------------------------------------
// Cells, arrays and actions.

// A mutable box shared by every copy of the handle; its content is replaced as a whole.
template <class T> class Cell {
public:
    explicit Cell(T initial) : box_(std::make_shared<T>(std::move(initial))) {}

    const T& get() const { return *box_; }
    void set(T value) const { *box_ = std::move(value); }

private:
    std::shared_ptr<T> box_;
};

// The bounds failure of the back-end's arrays:
// "<where>: index out of bounds (<index>,<size>)".
[[noreturn]] void indexOutOfBounds(std::string_view where, std::int64_t index, std::int64_t size);

// A fixed-length array of mutable entries shared by every copy of the handle. Reads and writes
// are checked: an index outside 0 .. size - 1 is a fatal error naming the index and the size.
template <class T> class MutableArray {
public:
    MutableArray(std::size_t size, T initial) : elems_(std::make_shared<std::vector<T>>(size, initial)) {}

    std::int64_t size() const { return static_cast<std::int64_t>(elems_->size()); }

    T read(std::int64_t i) const { return (*elems_)[checked(i, "read")]; }
    void write(std::int64_t i, T value) const { (*elems_)[checked(i, "write")] = std::move(value); }
    void fill(const T& value) const { std::fill(elems_->begin(), elems_->end(), value); }
    // Runs `change` on entry i in place, for an entry that is read or changed in part.
    template <class Change> void modify(std::int64_t i, const Change& change) const
    {
        change((*elems_)[checked(i, "modify")]);
    }

private:
    std::size_t checked(std::int64_t i, std::string_view operation) const
    {
        if (i < 0 || i >= size()) {
            indexOutOfBounds(std::string("src\\lib\\Vexlin\\GL\\Type (MutableArray.") +
                                 std::string(operation) + ")",
                             i, size());
        }
        return static_cast<std::size_t>(i);
    }

    std::shared_ptr<std::vector<T>> elems_;
};

// An effect run when the caller chooses.
using Action = std::function<void()>;

// A table keyed by names (slots, uniforms, attributes, samplers), compared byte for byte.
template <class V> using NameMap = std::map<ByteString, V>;

// ---------------------------------------------------------------------------------------------
// Host values of the shader value types.

// The value types in `InputType` order with the host type of their values (a matrix MabF is b
// vectors of a floats).
// clang-format off
#define VEXLIN_GL_BOOL_VALUE_TYPES(X)                                                                 \
    X(Bool, bool) X(V2B, V2<bool>) X(V3B, V3<bool>) X(V4B, V4<bool>)
#define VEXLIN_GL_STREAM_VALUE_TYPES(X)                                                               \
    X(Word, std::uint32_t) X(V2U, V2<std::uint32_t>) X(V3U, V3<std::uint32_t>) X(V4U, V4<std::uint32_t>) \
    X(Int, std::int32_t) X(V2I, V2<std::int32_t>) X(V3I, V3<std::int32_t>) X(V4I, V4<std::int32_t>)     \
    X(Float, float) X(V2F, V2<float>) X(V3F, V3<float>) X(V4F, V4<float>)                                \
    X(M22F, V2<V2<float>>) X(M23F, V3<V2<float>>) X(M24F, V4<V2<float>>)                                 \
    X(M32F, V2<V3<float>>) X(M33F, V3<V3<float>>) X(M34F, V4<V3<float>>)                                 \
    X(M42F, V2<V4<float>>) X(M43F, V3<V4<float>>) X(M44F, V4<V4<float>>)
// clang-format on

// The host value of an input type: defined for the 25 value types (and, below, `FTexture2D`).
template <InputType T> struct HostValueOf {
};
#define VEXLIN_GL_HOST_VALUE(n, T)                                                                           \
    template <> struct HostValueOf<InputType::n> {                                                           \
        using type = T;                                                                                      \
    };
VEXLIN_GL_BOOL_VALUE_TYPES(VEXLIN_GL_HOST_VALUE)
VEXLIN_GL_STREAM_VALUE_TYPES(VEXLIN_GL_HOST_VALUE)
#undef VEXLIN_GL_HOST_VALUE

template <InputType T> using HostValue = typename HostValueOf<T>::type;

// ---------------------------------------------------------------------------------------------
// Enumerations.

// clang-format off
#define VEXLIN_GL_STREAM_TYPES(X)                                                                     \
    X(TWord) X(TV2U) X(TV3U) X(TV4U) X(TInt) X(TV2I) X(TV3I) X(TV4I) X(TFloat) X(TV2F) X(TV3F) X(TV4F) \
    X(TM22F) X(TM23F) X(TM24F) X(TM32F) X(TM33F) X(TM34F) X(TM42F) X(TM43F) X(TM44F)
#define VEXLIN_GL_PRIMITIVES(X)                                                                       \
    X(TriangleStrip) X(TriangleList) X(TriangleFan) X(LineStrip) X(LineList) X(PointList)              \
    X(TriangleStripAdjacency) X(TriangleListAdjacency) X(LineStripAdjacency) X(LineListAdjacency)
#define VEXLIN_GL_ARRAY_TYPES(X)                                                                      \
    X(ArrWord8) X(ArrWord16) X(ArrWord32) X(ArrInt8) X(ArrInt16) X(ArrInt32) X(ArrFloat) X(ArrHalf)
// clang-format on

// The element type of a vertex stream: `StreamType` k is `InputType` k + 4 (`Word` .. `M44F`).
enum class StreamType : std::uint8_t { VEXLIN_GL_STREAM_TYPES(VEXLIN_ENUMERATOR) };

// The GL primitive an object is drawn as.
enum class Primitive : std::uint8_t { VEXLIN_GL_PRIMITIVES(VEXLIN_ENUMERATOR) };

// The element type of one array inside a GPU buffer.
enum class ArrayType : std::uint8_t { VEXLIN_GL_ARRAY_TYPES(VEXLIN_ENUMERATOR) };

} // namespace Vexlin::GL::Type

namespace Vexlin::Core {

template <> struct EnumInfo<GL::Type::StreamType> {
    static constexpr std::string_view typeName = "StreamType";
    static constexpr std::array<std::string_view, 21> names{VEXLIN_GL_STREAM_TYPES(VEXLIN_ENUM_NAME)};
};

template <> struct EnumInfo<GL::Type::Primitive> {
    static constexpr std::string_view typeName = "Primitive";
    static constexpr std::array<std::string_view, 10> names{VEXLIN_GL_PRIMITIVES(VEXLIN_ENUM_NAME)};
};

template <> struct EnumInfo<GL::Type::ArrayType> {
    static constexpr std::string_view typeName = "ArrayType";
    static constexpr std::array<std::string_view, 8> names{VEXLIN_GL_ARRAY_TYPES(VEXLIN_ENUM_NAME)};
};

// Bounds and enumeration of primitives (positions 0 .. 9). The successor of the last value, the
// predecessor of the first and a position outside 0 .. 9 stop with the enumeration's messages;
// a range in steps of 0 that would never end is a fatal error.
template <> struct BoundedEnum<GL::Type::Primitive> {
    using Primitive = GL::Type::Primitive;
    static constexpr Primitive minBound = Primitive::TriangleStrip;
    static constexpr Primitive maxBound = Primitive::LineListAdjacency;
    static std::int64_t fromEnum(Primitive x);
    static Primitive toEnum(std::int64_t n);
    static Primitive succ(Primitive x);
    static Primitive pred(Primitive x);
    static std::vector<Primitive> enumFrom(Primitive x);
    static std::vector<Primitive> enumFromTo(Primitive x, Primitive limit);
    static std::vector<Primitive> enumFromThen(Primitive x, Primitive then);
    static std::vector<Primitive> enumFromThenTo(Primitive x, Primitive then, Primitive limit);
};

} // namespace Vexlin::Core

namespace Vexlin::GL::Type {

namespace detail {

// Whether the names of `StreamType` are those of `InputType` 4 .. 24 with a leading T.
constexpr bool streamTypesFollowInputTypes()
{
    const auto& streams = Core::EnumInfo<StreamType>::names;
    const auto& inputs = Core::EnumInfo<InputType>::names;
    for (std::size_t k = 0; k < streams.size(); ++k) {
        if (streams[k].front() != 'T' || streams[k].substr(1) != inputs[k + 4]) {
            return false;
        }
    }
    return inputs[3] == "V4B" && inputs[25] == "STexture1D";
}
static_assert(streamTypesFollowInputTypes());

} // namespace detail

// The `InputType` of the same name (`TWord` gives `Word`, ..., `TM44F` gives `M44F`).
constexpr InputType fromStreamType(StreamType t)
{
    return static_cast<InputType>(static_cast<std::size_t>(t) + 4);
}

// The `StreamType` of the same name for `Word` .. `M44F`; none for the Bool types and samplers.
constexpr std::optional<StreamType> toStreamType(InputType t)
{
    const auto i = static_cast<std::size_t>(t);
    if (i < 4 || i > 24) {
        return std::nullopt;
    }
    return static_cast<StreamType>(i - 4);
}

// The element size of an array type in bytes.
constexpr std::int64_t sizeOfArrayType(ArrayType t)
{
    constexpr std::array<std::int64_t, 8> sizes{1, 2, 4, 1, 2, 4, 4, 2};
    return sizes[static_cast<std::size_t>(t)];
}

// ---------------------------------------------------------------------------------------------
// Vertex data.

// Runs the callback once with the address of the array's first element; the memory stays valid
// while the callback runs. An upload runs it once and keeps nothing of it: what a buffer must
// know of an array later it records from that one run (`Buffer::bufSources`).
using DataProvider = std::function<void(const std::function<void(const void*)>&)>;

// One array of elements to upload: element type, element count (in scalars of that type: n
// 3-vectors of floats are 3n `ArrFloat` elements) and data provider.
struct Array {
    ArrayType type;
    std::int64_t length;
    DataProvider provider;
};

// Where one array lies inside a buffer; `arrSize` is `arrLength` * `sizeOfArrayType(arrType)`.
struct ArrayDesc {
    ArrayType arrType;
    std::int64_t arrLength;
    std::int64_t arrOffset;
    std::int64_t arrSize;
    static constexpr std::string_view name = "ArrayDesc";
    static constexpr auto fields = std::make_tuple(&ArrayDesc::arrType, &ArrayDesc::arrLength,
                                                   &ArrayDesc::arrOffset, &ArrayDesc::arrSize);
    static constexpr std::array<std::string_view, 4> fieldNames{"arrType", "arrLength", "arrOffset",
                                                                "arrSize"};
};
VEXLIN_SHOW_SERVICE(ArrayDesc);
bool operator==(const ArrayDesc& a, const ArrayDesc& b);
bool operator!=(const ArrayDesc& a, const ArrayDesc& b);

// What an indexed draw reads of its index array: the `count` elements from `first` on, each of
// which must name one of its `vertices` vertices.
struct IndexRead {
    std::int64_t first;
    std::int64_t count;
    std::int64_t vertices;
    friend bool operator==(const IndexRead&, const IndexRead&) = default;
};

// What the GL holds of an array of an unsigned element type, as the last upload read it from the
// host: the elements as they lie (`indices`, the array's byte size) and levels of maxima over
// them: `maxima[0]` holds the largest element of each block of 64 from element 0 on, and each
// further level the largest entry of each block of 64 entries of the level below, up to a level
// of at most 64 entries (the last block of a level may be shorter). A read of a range looks at
// single elements and entries only at its edges on each level, whatever its length. Empty for an
// array of another type, which no draw takes indices from.
struct IndexRecord {
    std::vector<unsigned char> indices;
    std::vector<std::vector<std::uint32_t>> maxima;
};

// What the host keeps of one array of a buffer: the record of what the GL holds of it, and the
// index reads of the draws that take their indices from it. A draw holds its read (a shared
// handle, one for all draws that read alike) while it exists; the array lists it weakly, so a
// read no draw holds any more drops out.
struct ArraySource {
    IndexRecord held;
    std::vector<std::weak_ptr<const IndexRead>> indexReads;
};

// One GL vertex buffer holding several arrays, described in upload order. `bufSources` holds,
// by the same positions, the `ArraySource` of each array, so the engine knows on the host, with
// no GL call, the indices the GL holds (`addObject` checks index values against them) and which
// index reads an update must respect; copies share it. A record made by hand has none. It takes
// no part in printing or equality.
struct Buffer {
    Core::Array<ArrayDesc> bufArrays;
    std::uint32_t bufGLObj;
    std::optional<MutableArray<ArraySource>> bufSources = std::nullopt;
    static constexpr std::string_view name = "Buffer";
    static constexpr auto fields = std::make_tuple(&Buffer::bufArrays, &Buffer::bufGLObj);
    static constexpr std::array<std::string_view, 2> fieldNames{"bufArrays", "bufGLObj"};
};
VEXLIN_SHOW_SERVICE(Buffer);
bool operator==(const Buffer& a, const Buffer& b);
bool operator!=(const Buffer& a, const Buffer& b);

// Where the indices of an indexed draw come from.
struct IndexStream {
    Buffer indexBuffer;
    std::int64_t indexArrIdx; // position of the index array in `bufArrays`
    std::int64_t indexStart;  // first index element used
    std::int64_t indexLength; // number of index elements used
};

// The constant stream alternatives, one per `StreamType`, each holding the value every vertex
// gets.
#define VEXLIN_GL_CONST_STREAM(n, T)                                                                         \
    struct Const##n {                                                                                        \
        T value;                                                                                             \
        static constexpr std::string_view name = "Const" #n;                                                 \
        static constexpr auto fields = std::make_tuple(&Const##n::value);                                    \
    };
VEXLIN_GL_STREAM_VALUE_TYPES(VEXLIN_GL_CONST_STREAM)
#undef VEXLIN_GL_CONST_STREAM

// The buffer alternative (printed "Stream"): elements `streamStart` .. of array `streamArrIdx`
// of the buffer; `streamLength` counts elements of `streamType` (vertices, not scalars).
struct Stream_ {
    StreamType streamType;
    Buffer streamBuffer;
    std::int64_t streamArrIdx;
    std::int64_t streamStart;
    std::int64_t streamLength;
    static constexpr std::string_view name = "Stream";
    static constexpr auto fields =
        std::make_tuple(&Stream_::streamType, &Stream_::streamBuffer, &Stream_::streamArrIdx,
                        &Stream_::streamStart, &Stream_::streamLength);
    static constexpr std::array<std::string_view, 5> fieldNames{"streamType", "streamBuffer", "streamArrIdx",
                                                                "streamStart", "streamLength"};
};

// The source of one vertex attribute: alternative k < 21 is the constant of `StreamType` k,
// alternative 21 the buffer stream.
struct Stream : Core::SumOf<ConstWord, ConstV2U, ConstV3U, ConstV4U, ConstInt, ConstV2I, ConstV3I, ConstV4I,
                            ConstFloat, ConstV2F, ConstV3F, ConstV4F, ConstM22F, ConstM23F, ConstM24F,
                            ConstM32F, ConstM33F, ConstM34F, ConstM42F, ConstM43F, ConstM44F, Stream_> {
    using SumOf::SumOf;
};

// The fields of the buffer alternative; on a constant stream each stops with
// "No match in record selector <field>".
StreamType streamType(const Stream& s);
const Buffer& streamBuffer(const Stream& s);
std::int64_t streamArrIdx(const Stream& s);
std::int64_t streamStart(const Stream& s);
std::int64_t streamLength(const Stream& s);

// ---------------------------------------------------------------------------------------------
// Textures and uniform access.

// A handle of a GL texture; it does not own the texture.
struct TextureData {
    std::uint32_t textureObject;
    static constexpr std::string_view name = "TextureData";
    static constexpr auto fields = std::make_tuple(&TextureData::textureObject);
    static constexpr std::array<std::string_view, 1> fieldNames{"textureObject"};
};
VEXLIN_SHOW_SERVICE(TextureData);

template <> struct HostValueOf<InputType::FTexture2D> {
    using type = TextureData;
};

// The two forms of uniform access: storing the next value, or reading the current one.
struct SetterForm {
    template <class V> using Access = std::function<void(V)>;
};
struct GetterForm {
    template <class V> using Access = std::function<V()>;
};

namespace detail {

template <InputType T>
concept Settable = requires
{
    typename HostValueOf<T>::type;
};

// "S" followed by the name of input type T.
template <InputType T> struct SetterName {
    static constexpr std::string_view typeName =
        Core::EnumInfo<InputType>::names[static_cast<std::size_t>(T)];
    static constexpr auto chars = [] {
        std::array<char, typeName.size() + 1> a{};
        a[0] = 'S';
        for (std::size_t i = 0; i < typeName.size(); ++i) {
            a[i + 1] = typeName[i];
        }
        return a;
    }();
    static constexpr std::string_view value{chars.data(), chars.size()};
};

} // namespace detail

// Alternative T of the uniform access type (`SFloat`, `SFTexture2D`, `SITexture2D`, ...): an
// access over `HostValue<T>` when T has host values, nothing otherwise.
template <class Form, InputType T> struct UniformAccess {
    static constexpr std::string_view name = detail::SetterName<T>::value;
    static constexpr std::tuple<> fields{};
};

template <class Form, InputType T>
requires detail::Settable<T>
struct UniformAccess<Form, T> {
    typename Form::template Access<HostValue<T>> access;
    static constexpr std::string_view name = detail::SetterName<T>::value;
    static constexpr auto fields = std::make_tuple(&UniformAccess::access);
};

namespace detail {

template <class Form, class Indexes> struct UniformSum;
template <class Form, std::size_t... I> struct UniformSum<Form, std::index_sequence<I...>> {
    using type = Core::SumOf<UniformAccess<Form, static_cast<InputType>(I)>...>;
};

} // namespace detail

// Typed access to one uniform, one alternative per `InputType` in the same order.
template <class Form> struct UniformSetterOf : detail::UniformSum<Form, std::make_index_sequence<61>>::type {
    using Base = typename detail::UniformSum<Form, std::make_index_sequence<61>>::type;
    using Base::Base;

    // The access of alternative T, or null when the value is another alternative.
    template <InputType T>
    requires detail::Settable<T>
    const typename Form::template Access<HostValue<T>>* accessIf() const
    {
        const auto* a = this->template getIf<UniformAccess<Form, T>>();
        return a ? &a->access : nullptr;
    }
};

using UniformSetter = UniformSetterOf<SetterForm>;
using UniformGetter = UniformSetterOf<GetterForm>;

// The upload action of a uniform: given a location (a texture unit for `FTexture2D`), sends the
// uniform's current value to GL.
using UniformUpload = std::function<void(std::int32_t)>;

// ---------------------------------------------------------------------------------------------
// Renderer bookkeeping.

// Renderer-wide GL state kept on the application side.
struct RenderState {
    // Per texture unit, the texture last bound there through this renderer, or -1 when unknown.
    MutableArray<std::int64_t> textureUnitState;
    // Width and height of the framebuffer currently bound for drawing.
    Cell<V2<std::uint32_t>> renderTargetSize;
};

// A fresh render state: `unitCount` unit entries all -1, target size (0, 0).
RenderState newRenderState(std::size_t unitCount);

// One drawable instance attached to a slot. Equal and ordered by `objectID` alone.
struct Object {
    ByteString objectSlotName;
    NameMap<UniformSetter> objectUniformSetter; // the per-object uniforms, in setter form
    std::int64_t objectID;
    Cell<bool> objectEnabledIORef; // draws only while true
    // The renderer the object was added to, known by its object-id counter (a cell every copy of
    // the renderer shares); none for an object no renderer made, such as the null object.
    // Removing an object from another renderer leaves both renderers alone.
    std::optional<Cell<std::int64_t>> objectRenderer = std::nullopt;
};

bool operator==(const Object& a, const Object& b);
bool operator!=(const Object& a, const Object& b);
Core::Ordering compare(const Object& a, const Object& b);
bool operator<(const Object& a, const Object& b);
bool operator<=(const Object& a, const Object& b);
bool operator>(const Object& a, const Object& b);
bool operator>=(const Object& a, const Object& b);
// The second argument when a <= b, else the first; the first when a <= b, else the second.
const Object& max_(const Object& a, const Object& b);
const Object& min_(const Object& a, const Object& b);

// The object-id seed of a new renderer (1), and the next id it hands out (ids 1, 2, 3, ... in
// order of taking, never reused).
Cell<std::int64_t> newObjectIDSeed();
std::int64_t takeObjectID(const Cell<std::int64_t>& seed);

using DrawObjectMap = std::map<Object, Action>;

// The objects one pass draws: `drawObject` runs the draw action of every entry of
// `drawObjectMap` in ascending `objectID` and nothing else. Build it with `objectSetOf`, which
// keeps the two fields in step.
struct ObjectSet {
    Action drawObject;
    DrawObjectMap drawObjectMap;
};

ObjectSet objectSetOf(DrawObjectMap draws);
// No objects: an empty map and a `drawObject` that does nothing.
ObjectSet emptyObjectSet();

// One pass of a renderer.
struct RenderDescriptor {
    NameMap<std::int32_t> uniformLocation; // empty for a clear pass
    NameMap<std::uint32_t> streamLocation; // empty for a clear pass
    Action renderAction;
    Action disposeAction;
    Cell<ObjectSet> drawObjectsIORef;
    std::int64_t fragmentOutCount;
};

// One named input slot of a renderer.
struct SlotDescriptor {
    std::set<Core::Exp, Core::KeyLess> attachedGP; // the passes that read the slot
    Cell<std::set<Object>> objectSet;              // the objects attached to it
};

// The compiled pipeline as handed to the application.
struct Renderer {
    NameMap<NameMap<InputType>> slotUniform;
    NameMap<std::pair<Core::FetchPrimitive, NameMap<InputType>>> slotStream;
    NameMap<UniformSetter> uniformSetter;
    Action render;
    Action dispose;
    std::function<void(std::uint64_t, std::uint64_t)> setScreenSize; // width, height
    NameMap<TextureData> samplerOutput;
    NameMap<UniformUpload> mkUniformSetup;
    NameMap<SlotDescriptor> slotDescriptor;
    std::map<Core::Exp, RenderDescriptor, Core::KeyLess> renderDescriptor;
    RenderState renderState;
    Cell<std::int64_t> objectIDSeed;
};

// ---------------------------------------------------------------------------------------------
// Raw-memory layout.

// The layout of T in raw memory: `size` bytes, a reported `alignment`, and reading and writing
// one value at an address.
template <class T> struct Storable;

namespace detail {

template <class T> struct ScalarStorable {
    static constexpr std::int64_t size = sizeof(T);
    static constexpr std::int64_t alignment = sizeof(T);
    static T peek(const std::byte* p)
    {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    static void poke(std::byte* p, const T& value) { std::memcpy(p, &value, sizeof value); }
};

// A vector of n components of E: component j at j * size(E), alignment size(E).
template <class V, class E, std::size_t N> struct VectorStorable {
    static constexpr std::int64_t size = static_cast<std::int64_t>(N) * Storable<E>::size;
    static constexpr std::int64_t alignment = Storable<E>::size;
    static V peek(const std::byte* p)
    {
        V v;
        peekParts(p, v, std::make_index_sequence<N>{});
        return v;
    }
    static void poke(std::byte* p, const V& v) { pokeParts(p, v, std::make_index_sequence<N>{}); }

private:
    template <std::size_t... J> static void peekParts(const std::byte* p, V& v, std::index_sequence<J...>)
    {
        ((v.*std::get<J>(V::fields) = Storable<E>::peek(p + J * Storable<E>::size)), ...);
    }
    template <std::size_t... J> static void pokeParts(std::byte* p, const V& v, std::index_sequence<J...>)
    {
        (Storable<E>::poke(p + J * Storable<E>::size, v.*std::get<J>(V::fields)), ...);
    }
};

} // namespace detail

template <> struct Storable<float> : detail::ScalarStorable<float> {
};
template <> struct Storable<std::int32_t> : detail::ScalarStorable<std::int32_t> {
};
template <> struct Storable<std::uint32_t> : detail::ScalarStorable<std::uint32_t> {
};
template <class E> struct Storable<V2<E>> : detail::VectorStorable<V2<E>, E, 2> {
};
template <class E> struct Storable<V3<E>> : detail::VectorStorable<V3<E>, E, 3> {
};
template <class E> struct Storable<V4<E>> : detail::VectorStorable<V4<E>, E, 4> {
};

template <class T> constexpr std::int64_t sizeOf = Storable<T>::size;
template <class T> constexpr std::int64_t alignmentOf = Storable<T>::alignment;

template <class T> T peek(const void* p)
{
    return Storable<T>::peek(static_cast<const std::byte*>(p));
}
template <class T> void poke(void* p, const T& value)
{
    Storable<T>::poke(static_cast<std::byte*>(p), value);
}
template <class T> T peekByteOff(const void* p, std::int64_t offset)
{
    return peek<T>(static_cast<const std::byte*>(p) + offset);
}
template <class T> void pokeByteOff(void* p, std::int64_t offset, const T& value)
{
    poke(static_cast<std::byte*>(p) + offset, value);
}
template <class T> T peekElemOff(const void* p, std::int64_t index)
{
    return peekByteOff<T>(p, index * sizeOf<T>);
}
template <class T> void pokeElemOff(void* p, std::int64_t index, const T& value)
{
    pokeByteOff(p, index * sizeOf<T>, value);
}

namespace detail {

// The host structs lie in memory exactly as the layout says, so arrays of them are handed to
// GL and to files as they are.
template <class T, std::int64_t Size, std::int64_t Alignment> constexpr bool laidOutAs()
{
    return std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T> && sizeof(T) == Size &&
           sizeOf<T> == Size && alignmentOf<T> == Alignment;
}
static_assert(laidOutAs<V2<float>, 8, 4>());
static_assert(laidOutAs<V3<float>, 12, 4>());
static_assert(laidOutAs<V4<float>, 16, 4>());
static_assert(laidOutAs<V2<V2<float>>, 16, 8>());
static_assert(laidOutAs<V3<V3<float>>, 36, 12>());
static_assert(laidOutAs<V4<V4<float>>, 64, 16>());
static_assert(laidOutAs<V3<V2<float>>, 24, 8>() && laidOutAs<V2<V4<float>>, 32, 16>());
static_assert(laidOutAs<V4<std::uint32_t>, 16, 4>() && laidOutAs<V3<std::int32_t>, 12, 4>());
static_assert(offsetof(V4<float>, w) == 12 && offsetof(V4<V4<float>>, z) == 32);

} // namespace detail

} // namespace Vexlin::GL::Type
