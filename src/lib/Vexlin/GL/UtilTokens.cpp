// The token tables of the GL back-end: engine enumerations to GL tokens, streams to input types,
// GL type tokens to input types, and the names of GL error and framebuffer states.

#include "Vexlin/GL/Util.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/GLToken.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace Vexlin::GL::Util {

namespace {


// A table indexed by the position of an enumeration value.
template <class E> using TokenTable = std::array<std::uint32_t, Core::EnumInfo<E>::names.size()>;

// The index is not bounds checked. It works because a table has one slot per enumerator name and
// the enumerators count up from 0, so a value cast from an out-of-range integer would read past
// the array.
template <class E> std::uint32_t lookup(const TokenTable<E>& table, E e)
{
    return table[static_cast<std::size_t>(e)];
}

// Row order carries the meaning here, since the position of the enumerator picks the token. A new
// array type needs its row at the same position. A row left out at the end would still compile,
// because std::array fills the rest with 0, and GL would then be handed 0 as a type.
constexpr TokenTable<Type::ArrayType> arrayTypeTokens{
    VEXLIN_GL_TOKEN(GL_UNSIGNED_BYTE, 0x1401),  // ArrWord8
    VEXLIN_GL_TOKEN(GL_UNSIGNED_SHORT, 0x1403), // ArrWord16
    VEXLIN_GL_TOKEN(GL_UNSIGNED_INT, 0x1405),   // ArrWord32
    VEXLIN_GL_TOKEN(GL_BYTE, 0x1400),           // ArrInt8
    VEXLIN_GL_TOKEN(GL_SHORT, 0x1402),          // ArrInt16
    VEXLIN_GL_TOKEN(GL_INT, 0x1404),            // ArrInt32
    VEXLIN_GL_TOKEN(GL_FLOAT, 0x1406),          // ArrFloat
    VEXLIN_GL_TOKEN(GL_HALF_FLOAT, 0x140B),     // ArrHalf
};

// These tokens do not ascend with the enumeration: positions 2 and 3 give 0x800B and 0x8007. A
// base plus the position would therefore pick the wrong equation, and the table is needed.
constexpr TokenTable<Core::BlendEquation> blendEquationTokens{
    VEXLIN_GL_TOKEN(GL_FUNC_ADD, 0x8006),              // FuncAdd
    VEXLIN_GL_TOKEN(GL_FUNC_SUBTRACT, 0x800A),         // FuncSubtract
    VEXLIN_GL_TOKEN(GL_FUNC_REVERSE_SUBTRACT, 0x800B), // FuncReverseSubtract
    VEXLIN_GL_TOKEN(GL_MIN, 0x8007),                   // Min
    VEXLIN_GL_TOKEN(GL_MAX, 0x8008),                   // Max
};

// The engine's order is not GL's: the destination colour factors come before the source alpha
// ones.
constexpr TokenTable<Core::BlendingFactor> blendingFactorTokens{
    VEXLIN_GL_TOKEN(GL_ZERO, 0),
    VEXLIN_GL_TOKEN(GL_ONE, 1),
    VEXLIN_GL_TOKEN(GL_SRC_COLOR, 0x0300),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_SRC_COLOR, 0x0301),
    VEXLIN_GL_TOKEN(GL_DST_COLOR, 0x0306),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_DST_COLOR, 0x0307),
    VEXLIN_GL_TOKEN(GL_SRC_ALPHA, 0x0302),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_SRC_ALPHA, 0x0303),
    VEXLIN_GL_TOKEN(GL_DST_ALPHA, 0x0304),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_DST_ALPHA, 0x0305),
    VEXLIN_GL_TOKEN(GL_CONSTANT_COLOR, 0x8001),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_CONSTANT_COLOR, 0x8002),
    VEXLIN_GL_TOKEN(GL_CONSTANT_ALPHA, 0x8003),
    VEXLIN_GL_TOKEN(GL_ONE_MINUS_CONSTANT_ALPHA, 0x8004),
    VEXLIN_GL_TOKEN(GL_SRC_ALPHA_SATURATE, 0x0308),
};

// Here the tokens do run with the position, from 0x0200 at 0 to 0x0207 at 7. Position 3, for
// example, gives 0x0203, GL_LEQUAL.
constexpr TokenTable<Core::ComparisonFunction> comparisonFunctionTokens{
    VEXLIN_GL_TOKEN(GL_NEVER, 0x0200),   VEXLIN_GL_TOKEN(GL_LESS, 0x0201),
    VEXLIN_GL_TOKEN(GL_EQUAL, 0x0202),   VEXLIN_GL_TOKEN(GL_LEQUAL, 0x0203),
    VEXLIN_GL_TOKEN(GL_GREATER, 0x0204), VEXLIN_GL_TOKEN(GL_NOTEQUAL, 0x0205),
    VEXLIN_GL_TOKEN(GL_GEQUAL, 0x0206),  VEXLIN_GL_TOKEN(GL_ALWAYS, 0x0207),
};

// The sixteen operations follow GL's own numbering, 0x1500 plus the position, so position 6 gives
// 0x1506, GL_XOR. Reordering the engine's enumeration would break this match without a compile
// error.
constexpr TokenTable<Core::LogicOperation> logicOperationTokens{
    VEXLIN_GL_TOKEN(GL_CLEAR, 0x1500),         VEXLIN_GL_TOKEN(GL_AND, 0x1501),
    VEXLIN_GL_TOKEN(GL_AND_REVERSE, 0x1502),   VEXLIN_GL_TOKEN(GL_COPY, 0x1503),
    VEXLIN_GL_TOKEN(GL_AND_INVERTED, 0x1504),  VEXLIN_GL_TOKEN(GL_NOOP, 0x1505),
    VEXLIN_GL_TOKEN(GL_XOR, 0x1506),           VEXLIN_GL_TOKEN(GL_OR, 0x1507),
    VEXLIN_GL_TOKEN(GL_NOR, 0x1508),           VEXLIN_GL_TOKEN(GL_EQUIV, 0x1509),
    VEXLIN_GL_TOKEN(GL_INVERT, 0x150A),        VEXLIN_GL_TOKEN(GL_OR_REVERSE, 0x150B),
    VEXLIN_GL_TOKEN(GL_COPY_INVERTED, 0x150C), VEXLIN_GL_TOKEN(GL_OR_INVERTED, 0x150D),
    VEXLIN_GL_TOKEN(GL_NAND, 0x150E),          VEXLIN_GL_TOKEN(GL_SET, 0x150F),
};

// The texel tables: one row per texel type (FloatT, IntT, WordT), one column per channel count.
using ArityRow = TokenTable<Core::ColorArity>;

// Sized formats with 32 bits per channel. The row comes from texelFormat and the column from the
// arity: row 1, column 1 is GL_RG32I. The three- and four-channel tokens descend (0x8815, then
// 0x8814), so the columns must be kept in channel order, not in token order.
constexpr std::array<ArityRow, 3> internalFormatTokens{{
    {VEXLIN_GL_TOKEN(GL_R32F, 0x822E), VEXLIN_GL_TOKEN(GL_RG32F, 0x8230), VEXLIN_GL_TOKEN(GL_RGB32F, 0x8815),
     VEXLIN_GL_TOKEN(GL_RGBA32F, 0x8814)},
    {VEXLIN_GL_TOKEN(GL_R32I, 0x8235), VEXLIN_GL_TOKEN(GL_RG32I, 0x823B), VEXLIN_GL_TOKEN(GL_RGB32I, 0x8D83),
     VEXLIN_GL_TOKEN(GL_RGBA32I, 0x8D82)},
    {VEXLIN_GL_TOKEN(GL_R32UI, 0x8236), VEXLIN_GL_TOKEN(GL_RG32UI, 0x823C),
     VEXLIN_GL_TOKEN(GL_RGB32UI, 0x8D71), VEXLIN_GL_TOKEN(GL_RGBA32UI, 0x8D70)},
}};

// Pixel formats for row 0, the float texels. They describe the client data of an upload and must
// suit the internal format chosen from the table above.
constexpr ArityRow floatPixelFormats{VEXLIN_GL_TOKEN(GL_RED, 0x1903), VEXLIN_GL_TOKEN(GL_RG, 0x8227),
                                     VEXLIN_GL_TOKEN(GL_RGB, 0x1907), VEXLIN_GL_TOKEN(GL_RGBA, 0x1908)};
// Rows 1 and 2 share these formats, as GL tells signed from unsigned by the data type and the
// internal format. GL rejects an integer internal format paired with a plain format such as
// GL_RGBA, even when no data is passed, so the _INTEGER forms are required.
constexpr ArityRow integerPixelFormats{
    VEXLIN_GL_TOKEN(GL_RED_INTEGER, 0x8D94), VEXLIN_GL_TOKEN(GL_RG_INTEGER, 0x8228),
    VEXLIN_GL_TOKEN(GL_RGB_INTEGER, 0x8D98), VEXLIN_GL_TOKEN(GL_RGBA_INTEGER, 0x8D99)};

// The texel type's row and channel count; `ShadowT` has no GL format.
std::pair<std::size_t, Core::ColorArity> texelFormat(const Core::TextureDataType& t)
{
    // The numbers 0, 1 and 2 returned below are row indexes into internalFormatTokens, and
    // textureDataTypeToGLArityType also tests for row 0. Changing the row order means changing all
    // of these together.
    if (const auto* f = t.getIf<Core::FloatT>()) {
        return {0, f->arity};
    }
    if (const auto* i = t.getIf<Core::IntT>()) {
        return {1, i->arity};
    }
    if (const auto* w = t.getIf<Core::WordT>()) {
        return {2, w->arity};
    }
    // A texel type without a row ends in this error, so neither caller goes on to index a table
    // for it.
    fatal("FIXME: This texture format is not yet supported " + Core::show(t));
}

// --- GL type tokens of active variables --------------------------------------------------------

using I = InputType;

// Pairs a GL type token with its input type. The tokens are sparse, so fromGLType searches these
// pairs by token where the tables above are indexed.
struct TypeToken {
    std::uint32_t token;
    InputType type;
};

// clang-format off
constexpr std::array<TypeToken, 61> typeTokens{{
    {VEXLIN_GL_TOKEN(GL_BOOL, 0x8B56), I::Bool},
    {VEXLIN_GL_TOKEN(GL_BOOL_VEC2, 0x8B57), I::V2B},
    {VEXLIN_GL_TOKEN(GL_BOOL_VEC3, 0x8B58), I::V3B},
    {VEXLIN_GL_TOKEN(GL_BOOL_VEC4, 0x8B59), I::V4B},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT, 0x1405), I::Word},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_VEC2, 0x8DC6), I::V2U},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_VEC3, 0x8DC7), I::V3U},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_VEC4, 0x8DC8), I::V4U},
    {VEXLIN_GL_TOKEN(GL_INT, 0x1404), I::Int},
    {VEXLIN_GL_TOKEN(GL_INT_VEC2, 0x8B53), I::V2I},
    {VEXLIN_GL_TOKEN(GL_INT_VEC3, 0x8B54), I::V3I},
    {VEXLIN_GL_TOKEN(GL_INT_VEC4, 0x8B55), I::V4I},
    {VEXLIN_GL_TOKEN(GL_FLOAT, 0x1406), I::Float},
    {VEXLIN_GL_TOKEN(GL_FLOAT_VEC2, 0x8B50), I::V2F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_VEC3, 0x8B51), I::V3F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_VEC4, 0x8B52), I::V4F},
    // GL_FLOAT_MATaxb is the engine's MabF: the digits in the same order.
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT2, 0x8B5A), I::M22F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT2x3, 0x8B65), I::M23F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT2x4, 0x8B66), I::M24F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT3x2, 0x8B67), I::M32F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT3, 0x8B5B), I::M33F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT3x4, 0x8B68), I::M34F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT4x2, 0x8B69), I::M42F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT4x3, 0x8B6A), I::M43F},
    {VEXLIN_GL_TOKEN(GL_FLOAT_MAT4, 0x8B5C), I::M44F},
    // Shadow samplers.
    {VEXLIN_GL_TOKEN(GL_SAMPLER_1D_SHADOW, 0x8B61), I::STexture1D},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_SHADOW, 0x8B62), I::STexture2D},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_CUBE_SHADOW, 0x8DC5), I::STextureCube},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_1D_ARRAY_SHADOW, 0x8DC3), I::STexture1DArray},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_ARRAY_SHADOW, 0x8DC4), I::STexture2DArray},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_RECT_SHADOW, 0x8B64), I::STexture2DRect},
    // Float samplers.
    {VEXLIN_GL_TOKEN(GL_SAMPLER_1D, 0x8B5D), I::FTexture1D},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D, 0x8B5E), I::FTexture2D},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_3D, 0x8B5F), I::FTexture3D},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_CUBE, 0x8B60), I::FTextureCube},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_1D_ARRAY, 0x8DC0), I::FTexture1DArray},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_ARRAY, 0x8DC1), I::FTexture2DArray},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_MULTISAMPLE, 0x9108), I::FTexture2DMS},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_MULTISAMPLE_ARRAY, 0x910B), I::FTexture2DMSArray},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_BUFFER, 0x8DC2), I::FTextureBuffer},
    {VEXLIN_GL_TOKEN(GL_SAMPLER_2D_RECT, 0x8B63), I::FTexture2DRect},
    // Signed integer samplers.
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_1D, 0x8DC9), I::ITexture1D},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_2D, 0x8DCA), I::ITexture2D},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_3D, 0x8DCB), I::ITexture3D},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_CUBE, 0x8DCC), I::ITextureCube},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_1D_ARRAY, 0x8DCE), I::ITexture1DArray},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_2D_ARRAY, 0x8DCF), I::ITexture2DArray},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_2D_MULTISAMPLE, 0x9109), I::ITexture2DMS},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 0x910C), I::ITexture2DMSArray},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_BUFFER, 0x8DD0), I::ITextureBuffer},
    {VEXLIN_GL_TOKEN(GL_INT_SAMPLER_2D_RECT, 0x8DCD), I::ITexture2DRect},
    // Unsigned integer samplers.
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_1D, 0x8DD1), I::UTexture1D},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_2D, 0x8DD2), I::UTexture2D},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_3D, 0x8DD3), I::UTexture3D},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_CUBE, 0x8DD4), I::UTextureCube},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, 0x8DD6), I::UTexture1DArray},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 0x8DD7), I::UTexture2DArray},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 0x910A), I::UTexture2DMS},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, 0x910D), I::UTexture2DMSArray},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_BUFFER, 0x8DD8), I::UTextureBuffer},
    {VEXLIN_GL_TOKEN(GL_UNSIGNED_INT_SAMPLER_2D_RECT, 0x8DD5), I::UTexture2DRect},
}};
// clang-format on

// Every input type appears once, in `InputType` order, and no token twice.
constexpr bool typeTokensComplete()
{
    // The position test comes first for each entry. It also catches a table with too few rows: the
    // unfilled entries at the end would hold type 0, which does not equal their index.
    for (std::size_t i = 0; i < typeTokens.size(); ++i) {
        if (static_cast<std::size_t>(typeTokens[i].type) != i) {
            return false;
        }
        // Comparing with the earlier entries is enough to cover each pair once. A repeated token
        // would make the later entry unreachable, because fromGLType returns the first match.
        for (std::size_t j = 0; j < i; ++j) {
            if (typeTokens[i].token == typeTokens[j].token) {
                return false;
            }
        }
    }
    // The loop alone would accept a table that stops early but is correct as far as it goes.
    // Comparing the sizes makes a newly added input type fail the build until it has a row.
    return typeTokens.size() == Core::EnumInfo<InputType>::names.size();
}
// Evaluated at compile time, so the check costs nothing at run time.
static_assert(typeTokensComplete());

// --- names of GL states -----------------------------------------------------------------------

struct StateName {
    std::uint32_t code;
    // A view of a string literal, which lives as long as the program, so the constexpr tables can
    // hold it without owning memory.
    std::string_view name;
};

// The codes have a gap between 0x0502 and 0x0505, so the table is searched by code, not indexed.
// GL_NO_ERROR is listed too and reads "OK", so a caller can name a result without testing for
// success first.
constexpr std::array<StateName, 6> errorNames{{
    {VEXLIN_GL_TOKEN(GL_NO_ERROR, 0x0000), "OK"},
    {VEXLIN_GL_TOKEN(GL_INVALID_ENUM, 0x0500), "INVALID_ENUM"},
    {VEXLIN_GL_TOKEN(GL_INVALID_VALUE, 0x0501), "INVALID_VALUE"},
    {VEXLIN_GL_TOKEN(GL_INVALID_OPERATION, 0x0502), "INVALID_OPERATION"},
    {VEXLIN_GL_TOKEN(GL_OUT_OF_MEMORY, 0x0505), "OUT_OF_MEMORY"},
    {VEXLIN_GL_TOKEN(GL_INVALID_FRAMEBUFFER_OPERATION, 0x0506), "INVALID_FRAMEBUFFER_OPERATION"},
}};

// GL_FRAMEBUFFER_UNDEFINED, 0x8219, lies far from the other codes, which themselves have gaps. As
// the lookup is a search, the order of the rows has no effect on the result.
constexpr std::array<StateName, 8> framebufferStatusNames{{
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_COMPLETE, 0x8CD5), "FRAMEBUFFER_COMPLETE"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_UNDEFINED, 0x8219), "FRAMEBUFFER_UNDEFINED"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, 0x8CD6), "FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, 0x8CDB), "FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, 0x8CDC), "FRAMEBUFFER_INCOMPLETE_READ_BUFFER"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_UNSUPPORTED, 0x8CDD), "FRAMEBUFFER_UNSUPPORTED"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, 0x8D56), "FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"},
    {VEXLIN_GL_TOKEN(GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS, 0x8DA8),
     "FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS"},
}};

// A linear scan that takes the table's length from its type, so both name tables share it. The
// result is built from the matching view.
template <std::size_t N> ByteString stateName(const std::array<StateName, N>& table, std::uint32_t code)
{
    for (const StateName& entry : table) {
        if (entry.code == code) {
            return ByteString(entry.name);
        }
    }
    // An unlisted code gives this text and does not fail, so naming an error cannot itself stop
    // the program.
    return ByteString("Unknown error");
}

} // namespace

// pointToArray uses this for the type argument of the vertex pointer calls, next to the element
// size it gets from sizeOfArrayType. Both must describe the same array type, or GL would step
// through the buffer wrongly.
std::uint32_t arrayTypeToGLType(Type::ArrayType t)
{
    return lookup(arrayTypeTokens, t);
}

std::uint32_t blendEquationToGLType(Core::BlendEquation e)
{
    return lookup(blendEquationTokens, e);
}

std::uint32_t blendingFactorToGLType(Core::BlendingFactor f)
{
    return lookup(blendingFactorTokens, f);
}

std::uint32_t comparisonFunctionToGLType(Core::ComparisonFunction f)
{
    return lookup(comparisonFunctionTokens, f);
}

std::uint32_t logicOperationToGLType(Core::LogicOperation op)
{
    return lookup(logicOperationTokens, op);
}

// Gives the internal format, the one the texture is stored in. createGLTextureObject calls it
// together with textureDataTypeToGLArityType on the same texel type, which keeps the two formats
// compatible.
std::uint32_t textureDataTypeToGLType(const Core::TextureDataType& t)
{
    const auto [row, arity] = texelFormat(t);
    return lookup(internalFormatTokens[row], arity);
}

std::uint32_t textureDataTypeToGLArityType(const Core::TextureDataType& t)
{
    const auto [row, arity] = texelFormat(t);
    // Only row 0 holds floats. Four-channel FloatT gives GL_RGBA, while IntT and WordT of the same
    // arity both give GL_RGBA_INTEGER.
    return lookup(row == 0 ? floatPixelFormats : integerPixelFormats, arity);
}

// A constant stream gets its type from its alternative's index. A buffered stream states its type
// itself, and that type is returned once the array it points to has been checked against it.
InputType streamToInputType(const Type::Stream& s)
{
    const auto* buffered = s.getIf<Type::Stream_>();
    if (!buffered) {
        // The constant alternatives are numbered like the stream types.
        return Type::fromStreamType(static_cast<Type::StreamType>(s.index()));
    }
    const auto& arrays = buffered->streamBuffer.bufArrays;
    const std::int64_t i = buffered->streamArrIdx;
    // This has to come before the array is read below. An empty buffer fails here for every index,
    // since 0 >= 0 holds.
    if (i < 0 || i >= arrays.size()) {
        userError("streamToInputType failed");
    }
    // Both tests rely on declaration order: the integer types come first, up to TV4I and ArrInt32.
    // An integer type added after those would be taken for a float one. The assertions at the end
    // of the file guard the boundary.
    const bool integerStream = buffered->streamType <= Type::StreamType::TV4I;
    const bool integerArray = arrays.at(i).arrType <= Type::ArrayType::ArrInt32;
    // The check works one way only. An integer stream over ArrFloat or ArrHalf is refused, but a
    // float stream over ArrWord8 passes, because glVertexAttribPointer converts integers to
    // floats.
    if (integerStream && !integerArray) {
        userError("streamToInputType failed");
    }
    return Type::fromStreamType(buffered->streamType);
}

// Turns the type and array size of an active variable into an input type. GL reports size 1 for a
// variable that is not an array, and other sizes are refused before the token is looked at.
InputType fromGLType(std::uint32_t glType, std::int32_t arraySize)
{
    if (arraySize != 1) {
        nonExhaustive(utilSource.at("(214,1)-(279,36)"), "function fromGLType");
    }
    // The scan compares tokens only. 0x1406 passes the Bool, Word and Int groups and stops at
    // GL_FLOAT, giving Float.
    for (const TypeToken& entry : typeTokens) {
        if (entry.token == glType) {
            return entry.type;
        }
    }
    // Reached for a GL type without a row, such as a double or an image type. There is no fallback
    // input type.
    fatal("Failed fromGLType");
}

ByteString glErrorName(std::uint32_t code)
{
    return stateName(errorNames, code);
}

ByteString framebufferStatusName(std::uint32_t status)
{
    return stateName(framebufferStatusNames, status);
}

// The constant stream alternatives and the stream types are numbered alike.
static_assert(std::variant_size_v<Type::Stream::Alt> == 22);
// Pins one position inside the list, where the count above only fixes its length. A stream holding
// ConstV3F has index 10, which streamToInputType casts straight to a stream type, so an
// alternative inserted before it would shift the results and fails here.
static_assert(std::is_same_v<std::variant_alternative_t<10, Type::Stream::Alt>, Type::ConstV3F>);
// Backs the <= comparisons in streamToInputType, which need the last integer type to be declared
// before the first float one in both enumerations.
static_assert(Type::StreamType::TV4I < Type::StreamType::TFloat &&
              Type::ArrayType::ArrInt32 < Type::ArrayType::ArrFloat);

} // namespace Vexlin::GL::Util
