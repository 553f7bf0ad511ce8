// The GL token tables: engine enumerations to GL tokens (each entry against the GL headers' own
// name for it), streams to input types, GL type tokens to input types, the names of GL error and
// framebuffer states, and the maps built from a program's active variables.

#include "Vexlin/GL/Util.hpp"

#include "support/FatalFailure.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::GL::Util;
using namespace Vexlin::GL::Type;
using TestSupport::failure;
using TestSupport::fatalMessage;
using Vexlin::FailureKind;
using Vexlin::Core::show;

namespace {

// Every value of E with the GL token expected for it, in the enumeration's order.
template <class E>
void expectTokens(std::uint32_t (*translate)(E), const std::vector<std::uint32_t>& expected)
{
    // The loop makes its enumerators by casting 0, 1, 2 and so on, so E must be numbered from 0
    // without gaps. Equal sizes make sure that no enumerator goes untested and none is made up; on
    // a mismatch the assertion leaves this helper before any translation.
    ASSERT_EQ(expected.size(), Vexlin::Core::EnumInfo<E>::names.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The enumerator's name is added to the message because the position in the list says
        // little when an entry fails.
        EXPECT_EQ(translate(static_cast<E>(i)), expected[i]) << show(static_cast<E>(i));
    }
}

TEST(GLTokens, EngineEnumerations)
{
    // The order of each list is what ties a token to its enumerator, so a new engine value needs
    // its token at the same place here. The template argument is written out to name the
    // enumeration whose size is checked.
    expectTokens<ArrayType>(&arrayTypeToGLType, {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT,
                                                 GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_HALF_FLOAT});
    expectTokens<Vexlin::Core::BlendEquation>(
        &blendEquationToGLType, {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX});
    expectTokens<Vexlin::Core::BlendingFactor>(
        &blendingFactorToGLType,
        {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR,
         GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_SRC_ALPHA_SATURATE});
    expectTokens<Vexlin::Core::ComparisonFunction>(
        &comparisonFunctionToGLType,
        {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS});
    expectTokens<Vexlin::Core::LogicOperation>(
        &logicOperationToGLType,
        {GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP, GL_XOR, GL_OR, GL_NOR, GL_EQUIV,
         GL_INVERT, GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET});

    // The numbers themselves, where the engine's order is not GL's.
    EXPECT_EQ(blendingFactorToGLType(Vexlin::Core::BlendingFactor::DstColor), 0x0306u);
    // In the list above SrcAlpha stands two places after DstColor, yet its token is four lower, so
    // these tokens cannot be computed from the enumerator's position.
    EXPECT_EQ(blendingFactorToGLType(Vexlin::Core::BlendingFactor::SrcAlpha), 0x0302u);
    EXPECT_EQ(logicOperationToGLType(Vexlin::Core::LogicOperation::Set), 0x150Fu);
}

TEST(GLTokens, TexelFormats)
{
    using namespace Vexlin::Core;
    // One row serves both translations: internal is the format the texture is stored in, pixel the
    // one that describes the data handed to GL.
    struct Case {
        TextureDataType type;
        std::uint32_t internal, pixel;
    };
    // The two tokens of a row have to fit together. GL refuses to upload to an integer internal
    // format unless the pixel format is one of the _INTEGER kind, so the IntT and WordT rows
    // differ from the FloatT rows in both columns.
    const std::vector<Case> cases{
        {FloatT{ColorArity::Red}, GL_R32F, GL_RED},
        {FloatT{ColorArity::RG}, GL_RG32F, GL_RG},
        {FloatT{ColorArity::RGB}, GL_RGB32F, GL_RGB},
        {FloatT{ColorArity::RGBA}, GL_RGBA32F, GL_RGBA},
        {IntT{ColorArity::Red}, GL_R32I, GL_RED_INTEGER},
        {IntT{ColorArity::RG}, GL_RG32I, GL_RG_INTEGER},
        {IntT{ColorArity::RGB}, 0x8D83, 0x8D98},
        {IntT{ColorArity::RGBA}, GL_RGBA32I, GL_RGBA_INTEGER},
        {WordT{ColorArity::Red}, GL_R32UI, GL_RED_INTEGER},
        {WordT{ColorArity::RG}, GL_RG32UI, GL_RG_INTEGER},
        {WordT{ColorArity::RGB}, GL_RGB32UI, GL_RGB_INTEGER},
        {WordT{ColorArity::RGBA}, GL_RGBA32UI, GL_RGBA_INTEGER},
    };
    for (const Case& c : cases) {
        // Both calls get the same type, and show names it if either token is off.
        EXPECT_EQ(textureDataTypeToGLType(c.type), c.internal) << show(c.type);
        EXPECT_EQ(textureDataTypeToGLArityType(c.type), c.pixel) << show(c.type);
    }
    const TextureDataType shadow = ShadowT{};
    // The two functions share one signature, so a list of pointers runs the same check on both.
    // Each has to refuse ShadowT by itself, with the same text, as a caller may ask for either
    // format first.
    for (auto translate : {&textureDataTypeToGLType, &textureDataTypeToGLArityType}) {
        const auto f = failure([&] { translate(shadow); });
        EXPECT_EQ(f.kind, FailureKind::Error);
        EXPECT_EQ(f.message, "FIXME: This texture format is not yet supported ShadowT");
    }
}

TEST(GLTokens, EveryTypeTokenOfActiveVariables)
{
    using I = InputType;
    const std::vector<std::pair<std::uint32_t, InputType>> cases{
        {GL_BOOL, I::Bool},
        {GL_BOOL_VEC2, I::V2B},
        {GL_BOOL_VEC3, I::V3B},
        {GL_BOOL_VEC4, I::V4B},
        {GL_UNSIGNED_INT, I::Word},
        {GL_UNSIGNED_INT_VEC2, I::V2U},
        {GL_UNSIGNED_INT_VEC3, I::V3U},
        {GL_UNSIGNED_INT_VEC4, I::V4U},
        {GL_INT, I::Int},
        {GL_INT_VEC2, I::V2I},
        {GL_INT_VEC3, I::V3I},
        {GL_INT_VEC4, I::V4I},
        {GL_FLOAT, I::Float},
        {GL_FLOAT_VEC2, I::V2F},
        {GL_FLOAT_VEC3, I::V3F},
        {GL_FLOAT_VEC4, I::V4F},
        {GL_FLOAT_MAT2, I::M22F},
        {GL_FLOAT_MAT2x3, I::M23F},
        {GL_FLOAT_MAT2x4, I::M24F},
        {GL_FLOAT_MAT3x2, I::M32F},
        {GL_FLOAT_MAT3, I::M33F},
        {GL_FLOAT_MAT3x4, I::M34F},
        {GL_FLOAT_MAT4x2, I::M42F},
        {GL_FLOAT_MAT4x3, I::M43F},
        {GL_FLOAT_MAT4, I::M44F},
        {GL_SAMPLER_1D_SHADOW, I::STexture1D},
        {GL_SAMPLER_2D_SHADOW, I::STexture2D},
        {GL_SAMPLER_CUBE_SHADOW, I::STextureCube},
        {GL_SAMPLER_1D_ARRAY_SHADOW, I::STexture1DArray},
        {GL_SAMPLER_2D_ARRAY_SHADOW, I::STexture2DArray},
        {GL_SAMPLER_2D_RECT_SHADOW, I::STexture2DRect},
        {GL_SAMPLER_1D, I::FTexture1D},
        {GL_SAMPLER_2D, I::FTexture2D},
        {GL_SAMPLER_3D, I::FTexture3D},
        {GL_SAMPLER_CUBE, I::FTextureCube},
        {GL_SAMPLER_1D_ARRAY, I::FTexture1DArray},
        {GL_SAMPLER_2D_ARRAY, I::FTexture2DArray},
        {GL_SAMPLER_2D_MULTISAMPLE, I::FTexture2DMS},
        {GL_SAMPLER_2D_MULTISAMPLE_ARRAY, I::FTexture2DMSArray},
        {GL_SAMPLER_BUFFER, I::FTextureBuffer},
        {GL_SAMPLER_2D_RECT, I::FTexture2DRect},
        {GL_INT_SAMPLER_1D, I::ITexture1D},
        {GL_INT_SAMPLER_2D, I::ITexture2D},
        {GL_INT_SAMPLER_3D, I::ITexture3D},
        {GL_INT_SAMPLER_CUBE, I::ITextureCube},
        {GL_INT_SAMPLER_1D_ARRAY, I::ITexture1DArray},
        {GL_INT_SAMPLER_2D_ARRAY, I::ITexture2DArray},
        {GL_INT_SAMPLER_2D_MULTISAMPLE, I::ITexture2DMS},
        {GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, I::ITexture2DMSArray},
        {GL_INT_SAMPLER_BUFFER, I::ITextureBuffer},
        {GL_INT_SAMPLER_2D_RECT, I::ITexture2DRect},
        {GL_UNSIGNED_INT_SAMPLER_1D, I::UTexture1D},
        {GL_UNSIGNED_INT_SAMPLER_2D, I::UTexture2D},
        {GL_UNSIGNED_INT_SAMPLER_3D, I::UTexture3D},
        {GL_UNSIGNED_INT_SAMPLER_CUBE, I::UTextureCube},
        {GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, I::UTexture1DArray},
        {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, I::UTexture2DArray},
        {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, I::UTexture2DMS},
        {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, I::UTexture2DMSArray},
        {GL_UNSIGNED_INT_SAMPLER_BUFFER, I::UTextureBuffer},
        {GL_UNSIGNED_INT_SAMPLER_2D_RECT, I::UTexture2DRect},
    };
    // The count guards the table itself: 16 scalars and vectors, 9 matrices, 6 shadow samplers and
    // 10 samplers for each of the 3 other groups make 61. A row lost in an edit would otherwise go
    // unnoticed.
    EXPECT_EQ(cases.size(), 61u);
    for (const auto& [token, type] : cases) {
        // The size 1 stands for a variable that is not an array, the one size used here because
        // others are refused whatever the token.
        EXPECT_EQ(fromGLType(token, 1), type) << std::hex << token;
    }
}

TEST(GLTokens, TypeTokenFailuresSizeFirst)
{
    const std::string pattern =
        "src\\lib\\Vexlin\\GL\\Util:(214,1)-(279,36): Non-exhaustive patterns in function fromGLType";
    // The first two rows pair a known token with a wrong size, the last two an unknown token with
    // the right size. The middle row is wrong in both ways, so its message tells which check comes
    // first.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[] { fromGLType(GL_FLOAT_VEC3, 4); }, pattern},
        {[] { fromGLType(GL_FLOAT, 0); }, pattern},
        {[] { fromGLType(GL_SHORT, -1); }, pattern}, // the size is looked at before the token
        {[] { fromGLType(GL_SHORT, 1); }, "Failed fromGLType"},
        {[] { fromGLType(GL_DOUBLE_VEC2, 1); }, "Failed fromGLType"},
    };
    for (const auto& [body, message] : cases) {
        const auto f = failure(body);
        // These failures are of kind Error, whereas the refused streams further down are
        // UserError; a caller that tells the kinds apart depends on this.
        EXPECT_EQ(f.kind, FailureKind::Error);
        EXPECT_EQ(f.message, message);
    }
    // The translation of an active variable waits until its type is read.
    const LazyInputType arrayUniform(GL_FLOAT, 4);
    EXPECT_EQ(fatalMessage([&] { arrayUniform.get(); }), pattern);
    // With a size of 1 the delayed translation gives the same result as calling fromGLType
    // directly.
    EXPECT_EQ(LazyInputType(GL_SAMPLER_CUBE_SHADOW, 1).get(), InputType::STextureCube);
    EXPECT_EQ(LazyInputType(0x910D, 1).get(), InputType::UTexture2DMSArray);
}

Buffer bufferOf(std::vector<ArrayType> types)
{
    // The buffer starts without arrays and gets one for each type passed, in the order given, so
    // an array's index is its position in the argument.
    Buffer b{{}, 1};
    std::int64_t offset = 0;
    for (ArrayType t : types) {
        // Every array holds 4 elements and starts where the one before it ends. For ArrFloat
        // followed by ArrHalf the first covers bytes 0 to 15 and the second, with 2 bytes an
        // element, bytes 16 to 23.
        b.bufArrays.elems.push_back({t, 4, offset, 4 * sizeOfArrayType(t)});
        offset += 4 * sizeOfArrayType(t);
    }
    return b;
}

Stream buffered(StreamType t, ArrayType array, std::int64_t index = 0)
{
    // The array under test is always at index 1, behind a float array, so a lookup that ignored
    // the index would find the wrong type. An index of 0, also the default, is turned into 1; the
    // helper thus cannot make a stream on array 0, and the case without arrays below is built by
    // hand.
    return Stream_{t, bufferOf({ArrayType::ArrFloat, array}), index == 0 ? 1 : index, 0, 4};
}

TEST(StreamInputTypes, ConstantsAndCheckedBufferStreams)
{
    using I = InputType;
    // A constant's type follows from which constant it is, not from its value. For a buffer stream
    // the stream type decides the result and the array type is only checked against it: TV3F on
    // half floats still gives V3F, and TM44F accepts even bytes.
    const std::vector<std::pair<Stream, InputType>> good{
        {ConstWord{7}, I::Word},
        {ConstV3I{}, I::V3I},
        {ConstM34F{}, I::M34F},
        {ConstM44F{}, I::M44F},
        {buffered(StreamType::TV3F, ArrayType::ArrHalf), I::V3F},
        {buffered(StreamType::TM44F, ArrayType::ArrWord8), I::M44F},
        {buffered(StreamType::TWord, ArrayType::ArrInt16), I::Word}, // signedness is not compared
        {buffered(StreamType::TInt, ArrayType::ArrWord8), I::Int},
        {buffered(StreamType::TV4I, ArrayType::ArrInt32), I::V4I},
    };
    for (const auto& [stream, type] : good) {
        EXPECT_EQ(streamToInputType(stream), type) << show(type);
    }

    // The first two streams ask for integers from floating-point arrays. The next two have a
    // matching type and fail by their index alone: the buffer has 2 arrays, so 0 and 1 are the
    // valid indices. The last shows that index 0 is refused too when the buffer is empty.
    const std::vector<Stream> bad{
        buffered(StreamType::TWord, ArrayType::ArrFloat),    buffered(StreamType::TV2U, ArrayType::ArrHalf),
        buffered(StreamType::TV3F, ArrayType::ArrFloat, 2),  // index = number of arrays
        buffered(StreamType::TV3F, ArrayType::ArrFloat, -1), // negative index
        Stream_{StreamType::TFloat, Buffer{{}, 1}, 0, 0, 0}, // no arrays at all
    };
    for (const Stream& stream : bad) {
        const auto f = failure([&] { streamToInputType(stream); });
        // All five causes end in the same kind and message, so a caller cannot tell a wrong type
        // from a wrong index.
        EXPECT_EQ(f.kind, FailureKind::UserError);
        EXPECT_EQ(f.message, "streamToInputType failed");
    }
}

TEST(GLStateNames, ErrorsAndFramebufferStatuses)
{
    // The stack errors and the lost context are real GL codes without a name of their own here, so
    // they share the fallback with a number that is no GL error.
    const std::vector<std::pair<std::uint32_t, std::string>> errors{
        {GL_NO_ERROR, "OK"},
        {GL_INVALID_ENUM, "INVALID_ENUM"},
        {GL_INVALID_VALUE, "INVALID_VALUE"},
        {GL_INVALID_OPERATION, "INVALID_OPERATION"},
        {GL_OUT_OF_MEMORY, "OUT_OF_MEMORY"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "INVALID_FRAMEBUFFER_OPERATION"},
        {GL_STACK_OVERFLOW, "Unknown error"},
        {GL_STACK_UNDERFLOW, "Unknown error"},
        {GL_CONTEXT_LOST, "Unknown error"},
        {0xFFFFFFFF, "Unknown error"},
    };
    for (const auto& [code, name] : errors) {
        EXPECT_EQ(glErrorName(code).bytes, name) << std::hex << code;
    }
    // A missing attachment is a real status that gets the fallback text. So does 0, which
    // glCheckFramebufferStatus returns when the call itself fails; as an error code the same
    // number means OK.
    const std::vector<std::pair<std::uint32_t, std::string>> statuses{
        {GL_FRAMEBUFFER_COMPLETE, "FRAMEBUFFER_COMPLETE"},
        {GL_FRAMEBUFFER_UNDEFINED, "FRAMEBUFFER_UNDEFINED"},
        {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "FRAMEBUFFER_INCOMPLETE_ATTACHMENT"},
        {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER, "FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"},
        {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER, "FRAMEBUFFER_INCOMPLETE_READ_BUFFER"},
        {GL_FRAMEBUFFER_UNSUPPORTED, "FRAMEBUFFER_UNSUPPORTED"},
        {GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE, "FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"},
        {GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS, "FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS"},
        {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT, "Unknown error"},
        {0, "Unknown error"},
    };
    for (const auto& [status, name] : statuses) {
        EXPECT_EQ(framebufferStatusName(status).bytes, name) << std::hex << status;
    }
}

TEST(ActiveInputMaps, LowestIndexWinsAndUnlocatedEntriesStay)
{
    // Each entry gives name, location, type token and size. The two entries for position differ in
    // location and in type, so the checks below can tell which one was kept in either map.
    const std::vector<ActiveInput> inputs{
        {"position", 2, GL_FLOAT_VEC3, 1},
        {"gl_VertexID", -1, GL_INT, 1},
        {"position", 5, GL_FLOAT_VEC2, 1},
        {"weights[0]", 7, GL_FLOAT, 4},
    };
    // The template argument is the type locations are stored in. Converted to unsigned, the -1 of
    // gl_VertexID becomes 4294967295; the entry is kept and not dropped as unusable.
    const auto attributes = activeInputMaps<std::uint32_t>(inputs);
    EXPECT_EQ(attributes.locations,
              (NameMap<std::uint32_t>{{"position", 2}, {"gl_VertexID", 4294967295u}, {"weights[0]", 7}}));
    // Four inputs leave three names, as the second position adds nothing.
    ASSERT_EQ(attributes.types.size(), 3u);
    // V3F belongs to the entry with location 2, so type and location come from the same input and
    // not from a mix of the two.
    EXPECT_EQ(attributes.types.at("position").get(), InputType::V3F);

    const auto uniforms = activeInputMaps<std::int32_t>(inputs);
    // The signed map, as used for uniforms, keeps -1 as it is.
    EXPECT_EQ(uniforms.locations.at("gl_VertexID"), -1);
    EXPECT_EQ(uniforms.locations.at("position"), 2);
    // The size 4 of weights[0] did not stop either map from being built; the failure comes only
    // when this one type is read.
    EXPECT_EQ(fatalMessage([&] { uniforms.types.at("weights[0]").get(); }),
              "src\\lib\\Vexlin\\GL\\Util:(214,1)-(279,36): Non-exhaustive patterns in function fromGLType");
}

} // namespace
