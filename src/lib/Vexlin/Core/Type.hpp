/*
 * Describes the pipeline state as plain data: the structs and enumerations carry static tables of
 * member pointers and names, and generic code walks those tables to print, compare and order them.
 * Definitions build from the bottom up, because a struct must be complete before another can hold
 * it by value: vectors feed the constant values, those feed images and colour masks, and small
 * state structs feed the raster context and fragment operation sums. Keep a member list, its
 * `fields` tuple and any name table in step when editing, since they are written separately. The
 * last part is independent of this description and maps C++ types to run-time identities, with
 * vector identities derived recursively from their elements.
 */
#pragma once
// The pipeline IR vocabulary: vectors, constant values, input and node types, images and
// textures, rasterisation, blending, depth, stencil and fragment operations.
//
// Every type here is described for the generic machinery of Generic.hpp (enumerations with an
// `EnumInfo` name table, product structs with `name` and `fields`, sums deriving from `SumOf`)
// and so has a textual form (`showsPrec`, `show`, `showList`), equality, three-way comparison
// (`compare`), the four boolean comparisons, `max_` / `min_` and the key order `keyCompare`.
// Enumerations and sums keep their declaration order: later code indexes tables by it.
//
// Construction: an alternative converts implicitly to its sum, e.g.
//     RasterContext ctx = TriangleCtx{CullBack{FrontFace::CCW}, PolygonFill{}, NoOffset{},
//                                     ProvokingVertex::LastVertex};
// The alternative `PointSize` of the type `PointSize` is the struct `PointSize_` (printed
// "PointSize").

#include "Vexlin/Core/Generic.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace Vexlin::Core {

// ---------------------------------------------------------------------------------------------
// Fixed-size vectors, generic over the element type (a matrix is a vector of vectors).

template <class E> struct V2 {
    // There are no default member initialisers, so the struct stays an aggregate: `V2<float>{1,
    // 2}` sets x then y and `V2<float>{}` zeroes both, but a plain local `V2<float> v;` leaves
    // them indeterminate.
    E x;
    E y;
    static constexpr std::string_view name = "V2";
    // A tuple of member pointers, in declaration order, through which generic code reaches the
    // components of an object. It is static, so it adds nothing to the object: a `V2<float>` holds
    // two floats and no more. A component missing from this tuple would be invisible to the
    // operations that work from `fields`.
    static constexpr auto fields = std::make_tuple(&V2::x, &V2::y);
};

// Separate from V2 rather than an extension of it, so a two-component vector never converts
// silently to a three-component one. Nesting gives matrices: `V3<V2<float>>` is three vectors of
// two floats, six floats in total.
template <class E> struct V3 {
    E x;
    E y;
    E z;
    static constexpr std::string_view name = "V3";
    static constexpr auto fields = std::make_tuple(&V3::x, &V3::y, &V3::z);
};

// The component order x, y, z, w also serves for colours: `Blend::color` stores red in x and alpha
// in w.
template <class E> struct V4 {
    E x;
    E y;
    E z;
    E w;
    static constexpr std::string_view name = "V4";
    static constexpr auto fields = std::make_tuple(&V4::x, &V4::y, &V4::z, &V4::w);
};

// Each vector service exists for the element types that offer the service of the same kind.
#define VEXLIN_VECTOR_SERVICES(V)                                                                            \
    template <Showable E> void showsPrec(std::string& out, int level, const V<E>& x)                         \
    {                                                                                                        \
        detail::showStruct(out, level, x);                                                                   \
    }                                                                                                        \
    template <Equatable E> bool operator==(const V<E>& a, const V<E>& b)                                     \
    {                                                                                                        \
        return detail::eqStruct(a, b);                                                                       \
    }                                                                                                        \
    template <Equatable E> bool operator!=(const V<E>& a, const V<E>& b)                                     \
    {                                                                                                        \
        return !detail::eqStruct(a, b);                                                                      \
    }                                                                                                        \
    template <Orderable E> Ordering compare(const V<E>& a, const V<E>& b)                                    \
    {                                                                                                        \
        return detail::cmpStruct<false>(a, b);                                                               \
    }                                                                                                        \
    template <Orderable E> Ordering keyCompare(const V<E>& a, const V<E>& b)                                 \
    {                                                                                                        \
        return detail::cmpStruct<true>(a, b);                                                                \
    }                                                                                                        \
    template <Orderable E> bool operator<(const V<E>& a, const V<E>& b)                                      \
    {                                                                                                        \
        return detail::relStruct<detail::Rel::Lt>(a, b);                                                     \
    }                                                                                                        \
    template <Orderable E> bool operator<=(const V<E>& a, const V<E>& b)                                     \
    {                                                                                                        \
        return detail::relStruct<detail::Rel::Le>(a, b);                                                     \
    }                                                                                                        \
    template <Orderable E> bool operator>(const V<E>& a, const V<E>& b)                                      \
    {                                                                                                        \
        return detail::relStruct<detail::Rel::Gt>(a, b);                                                     \
    }                                                                                                        \
    template <Orderable E> bool operator>=(const V<E>& a, const V<E>& b)                                     \
    {                                                                                                        \
        return detail::relStruct<detail::Rel::Ge>(a, b);                                                     \
    }

// Each expansion defines nine function templates for one vector template. The constraint is
// checked per element type, so a vector of something that prints but has no order still gets
// `showsPrec` and simply lacks `compare` and `<`. For a matrix the element is itself a vector,
// whose own services satisfy the constraint. `compare` and `keyCompare` differ only in the flag
// given to `cmpStruct`, while the four relational operators go through `relStruct` and do not call
// `compare`, so a change to one ordering path does not reach the others.
VEXLIN_VECTOR_SERVICES(V2)
VEXLIN_VECTOR_SERVICES(V3)
VEXLIN_VECTOR_SERVICES(V4)
#undef VEXLIN_VECTOR_SERVICES

// ---------------------------------------------------------------------------------------------
// Constant values.

// clang-format off
struct VBool  { bool value;                 static constexpr std::string_view name = "VBool";  static constexpr auto fields = std::make_tuple(&VBool::value); };
// A vector constant is one payload, not several: `fields` has the single entry `value`, and the V2
// inside describes its own components. Written out, a constant is `VV2B{{true, false}}`, the inner
// braces filling the vector.
struct VV2B   { V2<bool> value;             static constexpr std::string_view name = "VV2B";   static constexpr auto fields = std::make_tuple(&VV2B::value); };
struct VV3B   { V3<bool> value;             static constexpr std::string_view name = "VV3B";   static constexpr auto fields = std::make_tuple(&VV3B::value); };
struct VV4B   { V4<bool> value;             static constexpr std::string_view name = "VV4B";   static constexpr auto fields = std::make_tuple(&VV4B::value); };
// The unsigned and signed wrappers are distinct types even where the bits would agree, so
// `VWord{1}` and `VInt{1}` select different alternatives of `Value`, at indexes 4 and 8.
struct VWord  { std::uint32_t value;        static constexpr std::string_view name = "VWord";  static constexpr auto fields = std::make_tuple(&VWord::value); };
struct VV2U   { V2<std::uint32_t> value;    static constexpr std::string_view name = "VV2U";   static constexpr auto fields = std::make_tuple(&VV2U::value); };
struct VV3U   { V3<std::uint32_t> value;    static constexpr std::string_view name = "VV3U";   static constexpr auto fields = std::make_tuple(&VV3U::value); };
struct VV4U   { V4<std::uint32_t> value;    static constexpr std::string_view name = "VV4U";   static constexpr auto fields = std::make_tuple(&VV4U::value); };
// The fixed-width `std::int32_t` keeps the range the same on each platform. Brace initialisation
// rejects a constant that does not fit, so `VInt{3000000000}` does not compile, whereas
// `VWord{3000000000}` does.
struct VInt   { std::int32_t value;         static constexpr std::string_view name = "VInt";   static constexpr auto fields = std::make_tuple(&VInt::value); };
struct VV2I   { V2<std::int32_t> value;     static constexpr std::string_view name = "VV2I";   static constexpr auto fields = std::make_tuple(&VV2I::value); };
struct VV3I   { V3<std::int32_t> value;     static constexpr std::string_view name = "VV3I";   static constexpr auto fields = std::make_tuple(&VV3I::value); };
struct VV4I   { V4<std::int32_t> value;     static constexpr std::string_view name = "VV4I";   static constexpr auto fields = std::make_tuple(&VV4I::value); };
struct VFloat { float value;                static constexpr std::string_view name = "VFloat"; static constexpr auto fields = std::make_tuple(&VFloat::value); };
// The float group holds indexes 12 to 15 of `Value`, directly before the matrices, which start at
// 16.
struct VV2F   { V2<float> value;            static constexpr std::string_view name = "VV2F";   static constexpr auto fields = std::make_tuple(&VV2F::value); };
struct VV3F   { V3<float> value;            static constexpr std::string_view name = "VV3F";   static constexpr auto fields = std::make_tuple(&VV3F::value); };
struct VV4F   { V4<float> value;            static constexpr std::string_view name = "VV4F";   static constexpr auto fields = std::make_tuple(&VV4F::value); };
// VMabF: b inner vectors of a floats each.
struct VM22F  { V2<V2<float>> value;        static constexpr std::string_view name = "VM22F";  static constexpr auto fields = std::make_tuple(&VM22F::value); };
// The digits read in the opposite order to the template nesting: VM23F is `V3<V2<float>>`, so
// `value.z.y` is valid and `value.x.z` is not. VM32F has the same six floats but nests them as two
// vectors of three, and the two are not interchangeable.
struct VM23F  { V3<V2<float>> value;        static constexpr std::string_view name = "VM23F";  static constexpr auto fields = std::make_tuple(&VM23F::value); };
struct VM24F  { V4<V2<float>> value;        static constexpr std::string_view name = "VM24F";  static constexpr auto fields = std::make_tuple(&VM24F::value); };
struct VM32F  { V2<V3<float>> value;        static constexpr std::string_view name = "VM32F";  static constexpr auto fields = std::make_tuple(&VM32F::value); };
// In the square cases both digits agree, so a swapped nesting cannot be noticed from the type; the
// inner vector is still the one named by the first digit.
struct VM33F  { V3<V3<float>> value;        static constexpr std::string_view name = "VM33F";  static constexpr auto fields = std::make_tuple(&VM33F::value); };
struct VM34F  { V4<V3<float>> value;        static constexpr std::string_view name = "VM34F";  static constexpr auto fields = std::make_tuple(&VM34F::value); };
struct VM42F  { V2<V4<float>> value;        static constexpr std::string_view name = "VM42F";  static constexpr auto fields = std::make_tuple(&VM42F::value); };
struct VM43F  { V3<V4<float>> value;        static constexpr std::string_view name = "VM43F";  static constexpr auto fields = std::make_tuple(&VM43F::value); };
// The last and largest constant, sixteen floats at index 24. An `InputType` above 24 is a texture
// type and has no constant alternative.
struct VM44F  { V4<V4<float>> value;        static constexpr std::string_view name = "VM44F";  static constexpr auto fields = std::make_tuple(&VM44F::value); };
// clang-format on

// A constant of one of the 25 shader value types; alternative k matches `InputType` index k.
struct Value : SumOf<VBool, VV2B, VV3B, VV4B, VWord, VV2U, VV3U, VV4U, VInt, VV2I, VV3I, VV4I, VFloat, VV2F,
                     VV3F, VV4F, VM22F, VM23F, VM24F, VM32F, VM33F, VM34F, VM42F, VM43F, VM44F> {
    using SumOf::SumOf;
};
// `Value` is a struct that derives from `SumOf`, not an alias, which gives it a type name of its
// own for overloads and specialisations. The inherited constructors are what let an alternative
// such as `VFloat{0.5f}` be passed where a `Value` is expected. When adding an alternative, insert
// it at the same position in `VEXLIN_INPUT_TYPES`: VFloat is index 12 here just as Float is index
// 12 there, and nothing in this header checks the pairing.
VEXLIN_VALUE_SERVICES(Value);

// ---------------------------------------------------------------------------------------------
// Input types and node types.

// The input types in declaration order, as an X-macro for tables kept in the same order.
// clang-format off
#define VEXLIN_INPUT_TYPES(X)                                                                    \
    X(Bool) X(V2B) X(V3B) X(V4B) X(Word) X(V2U) X(V3U) X(V4U) X(Int) X(V2I) X(V3I) X(V4I)         \
    X(Float) X(V2F) X(V3F) X(V4F)                                                                \
    X(M22F) X(M23F) X(M24F) X(M32F) X(M33F) X(M34F) X(M42F) X(M43F) X(M44F)                      \
    X(STexture1D) X(STexture2D) X(STextureCube) X(STexture1DArray) X(STexture2DArray)            \
    X(STexture2DRect)                                                                            \
    X(FTexture1D) X(FTexture2D) X(FTexture3D) X(FTextureCube) X(FTexture1DArray)                 \
    X(FTexture2DArray) X(FTexture2DMS) X(FTexture2DMSArray) X(FTextureBuffer) X(FTexture2DRect)  \
    X(ITexture1D) X(ITexture2D) X(ITexture3D) X(ITextureCube) X(ITexture1DArray)                 \
    X(ITexture2DArray) X(ITexture2DMS) X(ITexture2DMSArray) X(ITextureBuffer) X(ITexture2DRect)  \
    X(UTexture1D) X(UTexture2D) X(UTexture3D) X(UTextureCube) X(UTexture1DArray)                 \
    X(UTexture2DArray) X(UTexture2DMS) X(UTexture2DMSArray) X(UTextureBuffer) X(UTexture2DRect)
// clang-format on

// The 61 types an attribute, uniform or sampler can have (indexes 0 .. 60).
enum class InputType : std::uint8_t { VEXLIN_INPUT_TYPES(VEXLIN_ENUMERATOR) };

// Enumerators and names come from the same macro list, so their order cannot drift apart. The size
// is written by hand: a longer list fails to compile until 61 is raised, but a shorter one
// compiles and leaves empty names at the end of the array.
template <> struct EnumInfo<InputType> {
    static constexpr std::string_view typeName = "InputType";
    static constexpr std::array<std::string_view, 61> names{VEXLIN_INPUT_TYPES(VEXLIN_ENUM_NAME)};
};

// Declared ahead because `Tuple` holds a vector of `Ty` while `Ty` needs `Tuple` complete as one
// of its alternatives. `std::vector` accepts an incomplete element type as long as it is completed
// before the vector's members are used.
struct Ty;

// Wraps the enumerator in a struct because an alternative needs its own `name` and `fields`. A
// node of type V4F is therefore `Ty{Single{InputType::V4F}}`, and it counts as one leaf whatever
// its number of components.
struct Single {
    InputType type;
    static constexpr std::string_view name = "Single";
    static constexpr auto fields = std::make_tuple(&Single::type);
};

// Members may themselves be tuples, so code that walks a `Ty` has to recurse. A tuple of a Single
// and an inner tuple with one Single and one Unknown has two members but three leaves, and that is
// its `tySize`. An empty tuple is representable and has size 0, so a size of at least 1 cannot be
// assumed.
struct Tuple {
    std::vector<Ty> members;
    static constexpr std::string_view name = "Tuple";
    static constexpr auto fields = std::make_tuple(&Tuple::members);
};

// Carries text in place of a type. It still counts as one leaf, so it takes up a position when
// leaves are numbered, just as a Single does.
struct Unknown {
    std::string label; // UTF-8
    static constexpr std::string_view name = "Unknown";
    static constexpr auto fields = std::make_tuple(&Unknown::label);
};

// The type of a graph node.
struct Ty : SumOf<Single, Tuple, Unknown> {
    using SumOf::SumOf;
};
// Comes after the full definition of `Ty`, the point from which `std::vector<Ty>` inside `Tuple`
// can be copied, compared and destroyed.
VEXLIN_VALUE_SERVICES(Ty);

// Number of leaves: 1 for Single and Unknown, the sum over the members for Tuple.
std::int64_t tySize(const Ty& ty);

// ---------------------------------------------------------------------------------------------
// Images, textures and primitive kinds.

enum class ColorArity : std::uint8_t { Red, RG, RGB, RGBA };
// The name at position k belongs to the enumerator with value k, and nothing but the order links
// them. Here the channel count is also the index plus one: Red is 0 with one channel, RGBA is 3
// with four.
template <> struct EnumInfo<ColorArity> {
    static constexpr std::string_view typeName = "ColorArity";
    static constexpr std::array<std::string_view, 4> names{"Red", "RG", "RGB", "RGBA"};
};

// The texture filter.
enum class Filter : std::uint8_t { PointFilter, LinearFilter };
// Two enumerators and a two-entry table. An added filter needs an entry at the matching position,
// or its index would run past the end of the array.
template <> struct EnumInfo<Filter> {
    static constexpr std::string_view typeName = "Filter";
    static constexpr std::array<std::string_view, 2> names{"PointFilter", "LinearFilter"};
};

// Part of the same scheme: the underlying type is one byte and the values count from 0, so a cast
// to an integer gives the table index directly. `ClampToEdge` is index 2.
enum class EdgeMode : std::uint8_t { Repeat, MirroredRepeat, ClampToEdge, ClampToBorder };
template <> struct EnumInfo<EdgeMode> {
    static constexpr std::string_view typeName = "EdgeMode";
    static constexpr std::array<std::string_view, 4> names{"Repeat", "MirroredRepeat", "ClampToEdge",
                                                           "ClampToBorder"};
};

// The adjacency kinds follow the three plain ones, so Triangles is 2 and TrianglesAdjacency is 4.
// Their order is unrelated to that of `OutputPrimitive`.
enum class FetchPrimitive : std::uint8_t { Points, Lines, Triangles, LinesAdjacency, TrianglesAdjacency };
template <> struct EnumInfo<FetchPrimitive> {
    static constexpr std::string_view typeName = "FetchPrimitive";
    static constexpr std::array<std::string_view, 5> names{"Points", "Lines", "Triangles", "LinesAdjacency",
                                                           "TrianglesAdjacency"};
};

// Runs from triangles down to points, the reverse of the first three values of `FetchPrimitive`.
// Never convert between the two by casting: Points is 0 there, and 0 here is TrianglesOutput.
enum class OutputPrimitive : std::uint8_t { TrianglesOutput, LinesOutput, PointsOutput };
template <> struct EnumInfo<OutputPrimitive> {
    static constexpr std::string_view typeName = "OutputPrimitive";
    static constexpr std::array<std::string_view, 3> names{"TrianglesOutput", "LinesOutput", "PointsOutput"};
};

// clang-format off
struct DepthImage     { std::int64_t layers; float depth;        static constexpr std::string_view name = "DepthImage";     static constexpr auto fields = std::make_tuple(&DepthImage::layers, &DepthImage::depth); };
// The clear value is a signed integer, unlike the float of a depth image, so the two kinds of
// image stay apart by type as well as by alternative.
struct StencilImage   { std::int64_t layers; std::int32_t stencil; static constexpr std::string_view name = "StencilImage"; static constexpr auto fields = std::make_tuple(&StencilImage::layers, &StencilImage::stencil); };
// The clear colour is a full `Value`, so its alternative also tells the component type and count:
// `ColorImage{1, VV4F{{0, 0, 0, 1}}}` is one layer cleared to opaque black in floats. The type
// admits any alternative, matrices included, so code reading it must check which one it holds.
struct ColorImage     { std::int64_t layers; Value color;        static constexpr std::string_view name = "ColorImage";     static constexpr auto fields = std::make_tuple(&ColorImage::layers, &ColorImage::color); };
// Has a layer count but no clear value. Code that clears images has to treat it as a case of its
// own instead of looking for a default.
struct UnclearedImage { std::int64_t layers;                     static constexpr std::string_view name = "UnclearedImage"; static constexpr auto fields = std::make_tuple(&UnclearedImage::layers); };
// clang-format on

// One image of a frame buffer: its layer count and what it is cleared to.
struct Image : SumOf<DepthImage, StencilImage, ColorImage, UnclearedImage> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(Image);

// clang-format off
struct FloatT  { ColorArity arity; static constexpr std::string_view name = "FloatT";  static constexpr auto fields = std::make_tuple(&FloatT::arity); };
// The same shape as FloatT and WordT. The alternative alone carries the component type, so code
// must not look at `arity` without knowing which of the three it has.
struct IntT    { ColorArity arity; static constexpr std::string_view name = "IntT";    static constexpr auto fields = std::make_tuple(&IntT::arity); };
struct WordT   { ColorArity arity; static constexpr std::string_view name = "WordT";   static constexpr auto fields = std::make_tuple(&WordT::arity); };
// Has no arity, so a generic read of the channel count must handle this alternative separately. An
// empty struct still needs `fields`, here an empty tuple, for generic code to treat it like the
// others.
struct ShadowT {                   static constexpr std::string_view name = "ShadowT"; static constexpr std::tuple<> fields{}; };
// clang-format on

// The texel type of a texture.
struct TextureDataType : SumOf<FloatT, IntT, WordT, ShadowT> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(TextureDataType);

// clang-format off
struct Texture1D     { TextureDataType dataType; std::int64_t layers; static constexpr std::string_view name = "Texture1D";     static constexpr auto fields = std::make_tuple(&Texture1D::dataType, &Texture1D::layers); };
// Only Texture1D, Texture2D and Texture2DMS carry a layer count. The texel type comes first in all
// seven kinds, so `Texture2D{FloatT{ColorArity::RGBA}, 1}` sets the texel type and then one layer.
struct Texture2D     { TextureDataType dataType; std::int64_t layers; static constexpr std::string_view name = "Texture2D";     static constexpr auto fields = std::make_tuple(&Texture2D::dataType, &Texture2D::layers); };
// No layer field, so code that wants a layer count for an arbitrary texture must pick its own
// answer for this kind and for the cube, rectangle and buffer kinds.
struct Texture3D     { TextureDataType dataType;                      static constexpr std::string_view name = "Texture3D";     static constexpr auto fields = std::make_tuple(&Texture3D::dataType); };
struct TextureCube   { TextureDataType dataType;                      static constexpr std::string_view name = "TextureCube";   static constexpr auto fields = std::make_tuple(&TextureCube::dataType); };
struct TextureRect   { TextureDataType dataType;                      static constexpr std::string_view name = "TextureRect";   static constexpr auto fields = std::make_tuple(&TextureRect::dataType); };
// Same members as Texture2D but a separate alternative. There is no sample count in the
// description, so nothing about it can be recovered from a `TextureType`.
struct Texture2DMS   { TextureDataType dataType; std::int64_t layers; static constexpr std::string_view name = "Texture2DMS";   static constexpr auto fields = std::make_tuple(&Texture2DMS::dataType, &Texture2DMS::layers); };
struct TextureBuffer { TextureDataType dataType;                      static constexpr std::string_view name = "TextureBuffer"; static constexpr auto fields = std::make_tuple(&TextureBuffer::dataType); };
// clang-format on

// The kind of a texture.
struct TextureType
    : SumOf<Texture1D, Texture2D, Texture3D, TextureCube, TextureRect, Texture2DMS, TextureBuffer> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(TextureType);

// clang-format off
struct Mip     { std::int64_t first; std::int64_t second; static constexpr std::string_view name = "Mip";     static constexpr auto fields = std::make_tuple(&Mip::first, &Mip::second); };
// Sits between the two alternatives that carry numbers, at index 1. Moving it would change the
// indexes that tables rely on.
struct NoMip   {                                          static constexpr std::string_view name = "NoMip";   static constexpr std::tuple<> fields{}; };
// Holds the same two numbers as Mip, so only the alternative tells them apart: `Mip{0, 4}` and
// `AutoMip{0, 4}` are different settings, and copying just the pair loses that.
struct AutoMip { std::int64_t first; std::int64_t second; static constexpr std::string_view name = "AutoMip"; static constexpr auto fields = std::make_tuple(&AutoMip::first, &AutoMip::second); };
// clang-format on

// The mip-map setting of a rendered texture.
struct MipMap : SumOf<Mip, NoMip, AutoMip> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(MipMap);

// ---------------------------------------------------------------------------------------------
// Rasterisation state.

enum class PointSpriteCoordOrigin : std::uint8_t { LowerLeft, UpperLeft };
// Decides whether the vertical coordinate across a point sprite starts at the bottom or the top.
// It is used by `PointCtx` alone among the contexts.
template <> struct EnumInfo<PointSpriteCoordOrigin> {
    static constexpr std::string_view typeName = "PointSpriteCoordOrigin";
    static constexpr std::array<std::string_view, 2> names{"LowerLeft", "UpperLeft"};
};

// Names the vertex whose values a flat-shaded primitive takes. The enumeration also has bounds and
// ranges in `BoundedEnum`, whose numbers 0 and 1 are these enumerator values.
enum class ProvokingVertex : std::uint8_t { FirstVertex, LastVertex };
template <> struct EnumInfo<ProvokingVertex> {
    static constexpr std::string_view typeName = "ProvokingVertex";
    static constexpr std::array<std::string_view, 2> names{"FirstVertex", "LastVertex"};
};

// The winding that counts as front. It has no field of its own in the triangle context and travels
// inside CullFront and CullBack.
enum class FrontFace : std::uint8_t { CCW, CW };
template <> struct EnumInfo<FrontFace> {
    static constexpr std::string_view typeName = "FrontFace";
    static constexpr std::array<std::string_view, 2> names{"CCW", "CW"};
};

// clang-format off
struct PointSize_       { float size; static constexpr std::string_view name = "PointSize";        static constexpr auto fields = std::make_tuple(&PointSize_::size); };
// Holds no number because in GL this mode takes the point size from the shader output. Code
// reading a `PointSize` must therefore not expect a size in every case.
struct ProgramPointSize {             static constexpr std::string_view name = "ProgramPointSize"; static constexpr std::tuple<> fields{}; };
// clang-format on

struct PointSize : SumOf<PointSize_, ProgramPointSize> {
    using SumOf::SumOf;
};
// The sum already occupies the name `PointSize` in this namespace, which is why its first
// alternative needs the trailing underscore; its `name` constant keeps the printed text free of
// it. Construction reads `PointSize{PointSize_{2.0f}}`.
VEXLIN_VALUE_SERVICES(PointSize);

// clang-format off
struct CullNone  {                 static constexpr std::string_view name = "CullNone";  static constexpr std::tuple<> fields{}; };
// `face` says which winding is the front, not which one is dropped: `CullFront{FrontFace::CCW}`
// discards counter-clockwise triangles, while `CullBack{FrontFace::CCW}` discards clockwise ones.
// With CullNone no winding is given at all.
struct CullFront { FrontFace face; static constexpr std::string_view name = "CullFront"; static constexpr auto fields = std::make_tuple(&CullFront::face); };
struct CullBack  { FrontFace face; static constexpr std::string_view name = "CullBack";  static constexpr auto fields = std::make_tuple(&CullBack::face); };
// clang-format on

struct CullMode : SumOf<CullNone, CullFront, CullBack> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(CullMode);

// clang-format off
struct PolygonPoint { PointSize size; static constexpr std::string_view name = "PolygonPoint"; static constexpr auto fields = std::make_tuple(&PolygonPoint::size); };
// The width belongs to the outlines of polygons and is separate from `LineCtx::width`, which
// applies when lines themselves are drawn. PolygonPoint likewise brings its own `PointSize`, which
// is why that sum is defined earlier.
struct PolygonLine  { float width;    static constexpr std::string_view name = "PolygonLine";  static constexpr auto fields = std::make_tuple(&PolygonLine::width); };
struct PolygonFill  {                 static constexpr std::string_view name = "PolygonFill";  static constexpr std::tuple<> fields{}; };
// clang-format on

struct PolygonMode : SumOf<PolygonPoint, PolygonLine, PolygonFill> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(PolygonMode);

// clang-format off
struct NoOffset {                           static constexpr std::string_view name = "NoOffset"; static constexpr std::tuple<> fields{}; };
// `Offset{0, 0}` shifts depth by nothing, yet it is another alternative than NoOffset. Code that
// tests for an absent offset by alternative alone will treat the two differently.
struct Offset   { float factor; float units; static constexpr std::string_view name = "Offset";   static constexpr auto fields = std::make_tuple(&Offset::factor, &Offset::units); };
// clang-format on

struct PolygonOffset : SumOf<NoOffset, Offset> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(PolygonOffset);

// Has no provoking vertex, since a point has a single vertex to take values from. Initialisation
// is positional: size, fade threshold, origin.
struct PointCtx {
    PointSize size;
    float fadeThresholdSize;
    PointSpriteCoordOrigin origin;
    static constexpr std::string_view name = "PointCtx";
    static constexpr auto fields =
        std::make_tuple(&PointCtx::size, &PointCtx::fadeThresholdSize, &PointCtx::origin);
};

// Both `width` and the provoking vertex must be given in this order; the scoped enumeration keeps
// a number from being accepted in the second place.
struct LineCtx {
    float width;
    ProvokingVertex provokingVertex;
    static constexpr std::string_view name = "LineCtx";
    static constexpr auto fields = std::make_tuple(&LineCtx::width, &LineCtx::provokingVertex);
};

// Aggregate initialisers name no members, so the order here is part of the interface: cull mode,
// polygon mode, offset, provoking vertex. Moving a member also means moving its entry in `fields`,
// which fixes the order generic code sees.
struct TriangleCtx {
    CullMode cullMode;
    PolygonMode polygonMode;
    PolygonOffset polygonOffset;
    ProvokingVertex provokingVertex;
    static constexpr std::string_view name = "TriangleCtx";
    static constexpr auto fields =
        std::make_tuple(&TriangleCtx::cullMode, &TriangleCtx::polygonMode, &TriangleCtx::polygonOffset,
                        &TriangleCtx::provokingVertex);
};

// The alternative fixes the primitive kind being rasterised, so a context cannot mix, say, a line
// width with a cull mode. The indexes are 0 for points, 1 for lines and 2 for triangles.
struct RasterContext : SumOf<PointCtx, LineCtx, TriangleCtx> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(RasterContext);

// Bounds and enumeration; only `ProvokingVertex` has them. Ranges follow the numbers of the
// values as an arithmetic sequence; one that would never end (step 0) is a fatal error, as are
// the successor of the last value, the predecessor of the first and numbers outside 0 .. 1.
template <class E> struct BoundedEnum;

// The primary template has no definition, so asking for the bounds of an enumeration without a
// specialisation fails at compile time. The members are static and no object is needed.
template <> struct BoundedEnum<ProvokingVertex> {
    static constexpr ProvokingVertex minBound = ProvokingVertex::FirstVertex;
    static constexpr ProvokingVertex maxBound = ProvokingVertex::LastVertex;
    // Gives 0 for FirstVertex and 1 for LastVertex; the wider result type leaves room for the step
    // and limit arithmetic of ranges.
    static std::int64_t fromEnum(ProvokingVertex x);
    // The inverse of `fromEnum`, defined for 0 and 1 only. Callers holding an unchecked number
    // must test it first, because failure is fatal and not reported through the result.
    static ProvokingVertex toEnum(std::int64_t n);
    // With two values, `succ(FirstVertex)` is the only valid call, just as `pred(LastVertex)` is
    // for the function below. Compare against `maxBound` or `minBound` before stepping.
    static ProvokingVertex succ(ProvokingVertex x);
    static ProvokingVertex pred(ProvokingVertex x);
    // Runs up to the last value: from FirstVertex it gives both values, from LastVertex just that
    // one.
    static std::vector<ProvokingVertex> enumFrom(ProvokingVertex x);
    // The limit is included. From FirstVertex to FirstVertex there is one element, and from
    // LastVertex to FirstVertex none, as the step is +1 and 1 already lies beyond 0.
    static std::vector<ProvokingVertex> enumFromTo(ProvokingVertex x, ProvokingVertex limit);
    // The step is the number of `then` minus the number of `x`, so it may be negative: from
    // LastVertex then FirstVertex it is 0 - 1 = -1 and the range is LastVertex, FirstVertex. Equal
    // arguments give step 0.
    static std::vector<ProvokingVertex> enumFromThen(ProvokingVertex x, ProvokingVertex then);
    // The limit can cut the range before `then` is reached: FirstVertex, then LastVertex, up to
    // FirstVertex has step 1 and limit 0, which leaves FirstVertex alone.
    static std::vector<ProvokingVertex> enumFromThenTo(ProvokingVertex x, ProvokingVertex then,
                                                       ProvokingVertex limit);
};

// ---------------------------------------------------------------------------------------------
// Blending and logic operations.

enum class BlendEquation : std::uint8_t { FuncAdd, FuncSubtract, FuncReverseSubtract, Min, Max };
// In GL, Min and Max ignore the blending factors. `Blend` stores factors regardless, so two blends
// using Min may act alike and still be unequal.
template <> struct EnumInfo<BlendEquation> {
    static constexpr std::string_view typeName = "BlendEquation";
    static constexpr std::array<std::string_view, 5> names{"FuncAdd", "FuncSubtract", "FuncReverseSubtract",
                                                           "Min", "Max"};
};

// The GL numbers of these factors do not form one run, so no base can be added to the index as for
// logic operations: Zero and One are 0 and 1, but SrcColor is 0x0300. The order differs too, as GL
// places the alpha factors before the destination colour. A conversion needs a table in this
// order.
enum class BlendingFactor : std::uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    ConstantColor,
    OneMinusConstantColor,
    ConstantAlpha,
    OneMinusConstantAlpha,
    SrcAlphaSaturate
};
// Fifteen names, one per enumerator in the same order. Inserting a factor in the middle shifts the
// index of those after it, here and in any table indexed by the enumeration.
template <> struct EnumInfo<BlendingFactor> {
    static constexpr std::string_view typeName = "BlendingFactor";
    static constexpr std::array<std::string_view, 15> names{"Zero",
                                                            "One",
                                                            "SrcColor",
                                                            "OneMinusSrcColor",
                                                            "DstColor",
                                                            "OneMinusDstColor",
                                                            "SrcAlpha",
                                                            "OneMinusSrcAlpha",
                                                            "DstAlpha",
                                                            "OneMinusDstAlpha",
                                                            "ConstantColor",
                                                            "OneMinusConstantColor",
                                                            "ConstantAlpha",
                                                            "OneMinusConstantAlpha",
                                                            "SrcAlphaSaturate"};
};

// Index k stands for the GL logic operation 0x1500 + k.
enum class LogicOperation : std::uint8_t {
    // The order is GL's own, so the conversion is an addition: Noop has index 5 and becomes
    // 0x1505, Set has index 15 and becomes 0x150F. Sorting or inserting enumerators would still
    // compile and select other operations.
    Clear,
    And,
    AndReverse,
    Copy,
    AndInverted,
    Noop,
    Xor,
    Or,
    Nor,
    Equiv,
    Invert,
    OrReverse,
    CopyInverted,
    OrInverted,
    Nand,
    Set
};
// Laid out in two rows of eight, so the first name of the second row, "Nor", is index 8.
template <> struct EnumInfo<LogicOperation> {
    static constexpr std::string_view typeName = "LogicOperation";
    static constexpr std::array<std::string_view, 16> names{
        "Clear", "And",   "AndReverse", "Copy",      "AndInverted",  "Noop",       "Xor",  "Or",
        "Nor",   "Equiv", "Invert",     "OrReverse", "CopyInverted", "OrInverted", "Nand", "Set"};
};

// Distinct from a `Blend` with factors One and Zero, which gives the source colour too but still
// describes an active blend.
struct NoBlending {
    static constexpr std::string_view name = "NoBlending";
    static constexpr std::tuple<> fields{};
};

// Has no factors, equations or constant colour: in GL, an enabled logic operation takes the place
// of blending for the colour buffer.
struct BlendLogicOp {
    LogicOperation op;
    static constexpr std::string_view name = "BlendLogicOp";
    static constexpr auto fields = std::make_tuple(&BlendLogicOp::op);
};

// Colour and alpha are configured separately. With FuncAdd and colour factors (SrcAlpha,
// OneMinusSrcAlpha), a source of 1.0 with alpha 0.25 over a destination of 0.5 gives 0.25 * 1.0 +
// 0.75 * 0.5 = 0.625. The constant colour takes part only when one of the Constant factors is
// chosen, but it has to be supplied in any case.
struct Blend {
    // (colour equation, alpha equation)
    std::pair<BlendEquation, BlendEquation> equations;
    // ((colour source, colour destination), (alpha source, alpha destination))
    std::pair<std::pair<BlendingFactor, BlendingFactor>, std::pair<BlendingFactor, BlendingFactor>> factors;
    // the constant blend colour (red, green, blue, alpha)
    V4<float> color;
    static constexpr std::string_view name = "Blend";
    static constexpr auto fields = std::make_tuple(&Blend::equations, &Blend::factors, &Blend::color);
};

struct Blending : SumOf<NoBlending, BlendLogicOp, Blend> {
    using SumOf::SumOf;
};
VEXLIN_VALUE_SERVICES(Blending);

// ---------------------------------------------------------------------------------------------
// Depth, stencil and fragment operations.

// Index k stands for the GL comparison function 0x0200 + k.
enum class ComparisonFunction : std::uint8_t {
    // The same additive scheme as for logic operations: Lequal has index 3 and becomes 0x0203,
    // Always has index 7 and becomes 0x0207. These eight positions must stay as they are.
    Never,
    Less,
    Equal,
    Lequal,
    Greater,
    Notequal,
    Gequal,
    Always
};
template <> struct EnumInfo<ComparisonFunction> {
    static constexpr std::string_view typeName = "ComparisonFunction";
    static constexpr std::array<std::string_view, 8> names{"Never",   "Less",     "Equal",  "Lequal",
                                                           "Greater", "Notequal", "Gequal", "Always"};
};

// Here the index does not lead to the GL number by addition. GL uses 0 for zero, 0x1E00 for keep
// and 0x8507 for wrapping increment, so a table in this order is needed. The plain increment and
// decrement clamp at the ends of the range, while the Wrap forms continue from the other end.
enum class StencilOperation : std::uint8_t {
    OpZero,
    OpKeep,
    OpReplace,
    OpIncr,
    OpIncrWrap,
    OpDecr,
    OpDecrWrap,
    OpInvert
};
template <> struct EnumInfo<StencilOperation> {
    static constexpr std::string_view typeName = "StencilOperation";
    static constexpr std::array<std::string_view, 8> names{"OpZero",     "OpKeep", "OpReplace",  "OpIncr",
                                                           "OpIncrWrap", "OpDecr", "OpDecrWrap", "OpInvert"};
};

// A record; the field name `stencilComparision` is spelled as it prints.
struct StencilTest {
    // GL applies the function as reference against stored value, in that order, so Less passes
    // when the reference is less than what the buffer holds.
    ComparisonFunction stencilComparision;
    std::int32_t stencilReference;
    // A bit pattern, hence unsigned. It is applied to the reference and the stored value before
    // they are compared: with mask 0x0F, a stored 0x12 and a reference of 2 are equal, since both
    // reduce to 2.
    std::uint32_t stencilMask;
    static constexpr std::string_view name = "StencilTest";
    static constexpr auto fields = std::make_tuple(&StencilTest::stencilComparision,
                                                   &StencilTest::stencilReference, &StencilTest::stencilMask);
    // Entry k labels entry k of `fields`. Renaming a member does not change these strings, and
    // changing a string alters the printed form, so the unusual spelling must be kept in both
    // places or changed knowingly.
    static constexpr std::array<std::string_view, 3> fieldNames{"stencilComparision", "stencilReference",
                                                                "stencilMask"};
};
VEXLIN_VALUE_SERVICES(StencilTest);

// Has no `fieldNames`, unlike the StencilTest it holds twice, so its two tests are told apart by
// position only.
struct StencilTests {
    StencilTest first;
    StencilTest second;
    static constexpr std::string_view name = "StencilTests";
    static constexpr auto fields = std::make_tuple(&StencilTests::first, &StencilTests::second);
};
VEXLIN_VALUE_SERVICES(StencilTests);

// Two operations, front before back. Since both members have the same type, swapped arguments in
// an initialiser compile without complaint.
struct StencilOps {
    StencilOperation frontStencilOp;
    StencilOperation backStencilOp;
    static constexpr std::string_view name = "StencilOps";
    static constexpr auto fields = std::make_tuple(&StencilOps::frontStencilOp, &StencilOps::backStencilOp);
    static constexpr std::array<std::string_view, 2> fieldNames{"frontStencilOp", "backStencilOp"};
};
VEXLIN_VALUE_SERVICES(StencilOps);

// The two members are independent. In GL, depth is written only while the depth test is on, so
// writing without rejecting anything is expressed as `DepthOp{ComparisonFunction::Always, true}`.
struct DepthOp {
    ComparisonFunction function;
    bool writeDepth;
    static constexpr std::string_view name = "DepthOp";
    static constexpr auto fields = std::make_tuple(&DepthOp::function, &DepthOp::writeDepth);
};

// Three similar names meet here: StencilOperation is a single action, StencilOps a front and back
// pair of actions, and StencilOp this whole stencil stage. It holds two tests and, through two
// StencilOps, four actions.
struct StencilOp {
    StencilTests tests;
    StencilOps first;
    StencilOps second;
    static constexpr std::string_view name = "StencilOp";
    static constexpr auto fields = std::make_tuple(&StencilOp::tests, &StencilOp::first, &StencilOp::second);
};

struct ColorOp {
    Blending blending;
    // The compiler does not enforce the boolean alternative, so whoever builds a ColorOp must keep
    // to it. `VV4B{{true, true, true, false}}` writes the colour channels and leaves alpha
    // unchanged.
    Value writeMask; // a boolean alternative of Value, red first
    static constexpr std::string_view name = "ColorOp";
    static constexpr auto fields = std::make_tuple(&ColorOp::blending, &ColorOp::writeMask);
};

struct FragmentOperation : SumOf<DepthOp, StencilOp, ColorOp> {
    using SumOf::SumOf;
};
// Only the sum and the stand-alone stencil structs are passed to the services macro in this
// section; DepthOp, StencilOp and ColorOp are described by `name` and `fields` and used as its
// alternatives.
VEXLIN_VALUE_SERVICES(FragmentOperation);

// ---------------------------------------------------------------------------------------------
// Run-time type identities of the value types the pipeline language describes.

struct TypeRep {
    // The two halves together form a 128-bit fingerprint. Both start at zero, so a
    // default-constructed TypeRep identifies nothing until it is filled in.
    std::uint64_t fingerprintHigh = 0;
    std::uint64_t fingerprintLow = 0;
    std::string package;
    std::string module;
    // An ordinary data member, unlike the static `name` constants of the pipeline types. TypeRep
    // has no `fields` tuple and so is not one of the types generic code can walk.
    std::string name;
    // A vector of the enclosing type, which is still incomplete at this point; `std::vector`
    // permits that. Copying a TypeRep copies the whole tree of arguments, which is a reason to
    // pass it by reference.
    std::vector<TypeRep> args;
};

// Specialisations offer `static const TypeRep& typeRep()`.
template <class T> struct Typeable;

// Lets callers name the type without spelling out the trait. For a type with no specialisation the
// call does not compile, because the primary `Typeable` is never defined.
template <class T> const TypeRep& typeRepOf()
{
    return Typeable<T>::typeRep();
}

// The identity of a type constructor of this module, and of a constructor applied to one
// argument (its fingerprint derived from both fingerprints).
TypeRep typeConstructor(std::string_view name);
// Returns a new object by value, whereas `Typeable` promises a reference, so a caller that needs a
// lasting identity must store the result. The argument may itself be the result of an application,
// which is how nested types are built.
TypeRep typeApply(const TypeRep& constructor, const TypeRep& argument);
// The identity of V2, V3 or V4 alone (components 2, 3 or 4).
const TypeRep& vectorTypeConstructor(int components);

// Declares the specialisation and its function without a body, so this header fixes which types
// have an identity but not its contents. The macro leaves out the final semicolon, which each use
// supplies.
#define VEXLIN_TYPEABLE(T)                                                                                   \
    template <> struct Typeable<T> {                                                                         \
        static const TypeRep& typeRep();                                                                     \
    }
// A type added to this list also needs its `typeRep` defined in exactly one source file, otherwise
// programs using it fail at link time. The listing order has no meaning.
VEXLIN_TYPEABLE(Value);
VEXLIN_TYPEABLE(Ty);
VEXLIN_TYPEABLE(StencilTests);
VEXLIN_TYPEABLE(StencilTest);
VEXLIN_TYPEABLE(StencilOps);
VEXLIN_TYPEABLE(StencilOperation);
VEXLIN_TYPEABLE(ProvokingVertex);
VEXLIN_TYPEABLE(PolygonOffset);
VEXLIN_TYPEABLE(PolygonMode);
VEXLIN_TYPEABLE(PointSpriteCoordOrigin);
VEXLIN_TYPEABLE(PointSize);
VEXLIN_TYPEABLE(LogicOperation);
VEXLIN_TYPEABLE(InputType);
VEXLIN_TYPEABLE(CullMode);
VEXLIN_TYPEABLE(FrontFace);
VEXLIN_TYPEABLE(Filter);
VEXLIN_TYPEABLE(EdgeMode);
VEXLIN_TYPEABLE(ComparisonFunction);
VEXLIN_TYPEABLE(BlendingFactor);
VEXLIN_TYPEABLE(BlendEquation);
#undef VEXLIN_TYPEABLE

namespace detail {

// Turns a missing specialisation into false instead of a hard error, since naming a member of an
// undefined class template is a substitution failure inside `requires`. The specialisation must be
// declared before the first check for a type, because the answer has to stay the same throughout
// the program.
template <class T>
concept HasTypeRep = requires
{
    Typeable<T>::typeRep();
};

// The identity of a vector of N components of E.
template <int N, class E> struct VectorTypeable {
    // One function per pair of N and E, hence one stored identity per vector type.
    static const TypeRep& typeRep()
    {
        // A local static is built on the first call, with initialisation guarded by the language
        // when threads race, and later calls return the same object. For `V3<V2<float>>` this line
        // asks for the identity of `V2<float>`, which runs the same line with N = 2 first, and
        // then applies the three-component constructor to it. The reference stays valid until
        // static objects are destroyed.
        static const TypeRep rep = typeApply(vectorTypeConstructor(N), typeRepOf<E>());
        return rep;
    }
};

} // namespace detail

// The number must match the vector template by hand; a wrong one would compile and give two vector
// types the same identity. The constraint makes `Typeable` of a vector exist only when its element
// has an identity, so `HasTypeRep` gives the right answer for nested vectors too.
template <detail::HasTypeRep E> struct Typeable<V2<E>> : detail::VectorTypeable<2, E> {
};
template <detail::HasTypeRep E> struct Typeable<V3<E>> : detail::VectorTypeable<3, E> {
};
// With this, `V4<V4<float>>` resolves in two steps through the same specialisation, first with E
// as a vector and then with E as float.
template <detail::HasTypeRep E> struct Typeable<V4<E>> : detail::VectorTypeable<4, E> {
};

} // namespace Vexlin::Core
