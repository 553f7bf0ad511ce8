// GPU data on the driver: buffers laid out and filled as recorded, updated in place (with the
// skips and the bounds failure), and bitmap textures with their parameters and pixels read back.

#include "Vexlin/GL/Data.hpp"

#include "lib/Vexlin/GL/GLDataTestSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Vexlin::GL::Type;
using namespace Vexlin::GL::Data;
using GLDataTest::arrayOf;
using GLDataTest::bytesOf;
using Platform::Bitmap;
using TestSupport::failure;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fixture for tests that run against a real driver, so results can be read back from GL as well as
// from the recorded calls. Each test starts with no pending GL error and must end with none.
struct GPUData : testing::Test {
    void SetUp() override
    {
        // The context has to exist before the first GL call, and that includes the error loop
        // below.
        GLHarness::context();
        // glGetError hands out one recorded error per call, so it is asked until nothing is left;
        // otherwise an older error would be blamed on this test.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // A call that GL rejects fails the test here even if its expectations held. A test whose calls
    // may raise an error has to drain it itself before it ends.
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};

GLint integer(GLenum parameter)
{
    // GL writes nothing when it rejects a query, so -1 keeps a failed query from looking like a
    // binding of 0.
    GLint value = -1;
    glGetIntegerv(parameter, &value);
    return value;
}

using TestSupport::bufferContent;

// Joins the parts without gaps, which is how a compiled buffer is expected to hold its arrays.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The line the recorder gives for binding this buffer; bind(0) stands for the unbinding that
// closes a completed operation.
std::string bind(GLuint buffer)
{
    return "glBindBuffer(GL_ARRAY_BUFFER, " + std::to_string(buffer) + ")";
}

using Buffers = GPUData;

// Byte sizes 3, 8 and 2 give offsets 0, 3 and 11 and a total of 13. The floats start at the odd
// byte 3, so a layout that aligned its arrays would fail here.
TEST_F(Buffers, ArraysLieBackToBackAndUploadLastFirst)
{
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const std::vector<float> floats{1.5f, -2.0f};
    const std::vector<std::uint16_t> words{0xBEEF};
    // A foreign buffer is bound beforehand to tell two outcomes apart: compileBuffer ends with
    // binding 0 and does not bring the earlier binding back.
    GLuint other = 0;
    glGenBuffers(1, &other);
    glBindBuffer(GL_ARRAY_BUFFER, other);

    Buffer b;
    Lines calls;
    {
        GLCallRecorder recorder;
        b = compileBuffer({arrayOf(ArrayType::ArrWord8, bytes), arrayOf(ArrayType::ArrFloat, floats),
                           arrayOf(ArrayType::ArrWord16, words)});
        // The lines are copied out before the checks start, so the GL calls made for reading back
        // are not among them.
        calls = recorder.lines();
    }
    // Each record holds type, element count, byte offset and byte size. An offset is the sum of
    // the sizes before it: 0, then 0 + 3 = 3, then 3 + 8 = 11.
    EXPECT_EQ(b.bufArrays.elems, (std::vector<ArrayDesc>{{ArrayType::ArrWord8, 3, 0, 3},
                                                         {ArrayType::ArrFloat, 2, 3, 8},
                                                         {ArrayType::ArrWord16, 1, 11, 2}}));
    // Storage for all 13 bytes is reserved once with no data, then filled piece by piece from the
    // last array to the first. The reservation must come first, since glBufferSubData can only
    // write into existing storage.
    EXPECT_EQ(calls, (Lines{"glGenBuffers(1, out)", bind(b.bufGLObj),
                            "glBufferData(GL_ARRAY_BUFFER, 13, null, GL_STATIC_DRAW)",
                            "glBufferSubData(GL_ARRAY_BUFFER, 11, 2, data)",
                            "glBufferSubData(GL_ARRAY_BUFFER, 3, 8, data)",
                            "glBufferSubData(GL_ARRAY_BUFFER, 0, 3, data)", bind(0)}));
    EXPECT_NE(b.bufGLObj, other);
    EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0); // whatever was bound before
    // The upload order does not show in the content: the bytes lie in list order.
    EXPECT_EQ(bufferContent(b.bufGLObj), concat({bytesOf(bytes), bytesOf(floats), bytesOf(words)}));
    // The usage query works on the bound buffer, and compileBuffer has left none bound.
    glBindBuffer(GL_ARRAY_BUFFER, b.bufGLObj);
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &other);
}

// Neither an empty list nor an empty array is a special case: the same calls are made, just with
// size 0.
TEST_F(Buffers, EmptyListsAndEmptyArraysStillTakePart)
{
    Buffer empty;
    Lines calls;
    {
        GLCallRecorder recorder;
        empty = compileBuffer({});
        calls = recorder.lines();
    }
    EXPECT_EQ(calls, (Lines{"glGenBuffers(1, out)", bind(empty.bufGLObj),
                            "glBufferData(GL_ARRAY_BUFFER, 0, null, GL_STATIC_DRAW)", bind(0)}));
    EXPECT_EQ(empty.bufArrays.size(), 0);
    // A name from glGenBuffers becomes a buffer object when it is first bound, so this holds
    // because compileBuffer binds even for an empty list.
    EXPECT_TRUE(glIsBuffer(empty.bufGLObj));
    EXPECT_TRUE(bufferContent(empty.bufGLObj).empty());

    // An array of no elements sits at the running offset, which the next array shares; its
    // provider still runs.
    const auto runs = std::make_shared<int>(0);
    Buffer b;
    {
        GLCallRecorder recorder;
        b = compileBuffer({arrayOf(ArrayType::ArrInt16, std::vector<std::int16_t>{-1}),
                           arrayOf(ArrayType::ArrFloat, std::vector<float>{}, runs),
                           arrayOf(ArrayType::ArrInt8, std::vector<std::int8_t>{-2, 3})});
        // Given names, the recorder returns just the calls of those functions; the generating,
        // binding and reserving calls are left out here.
        calls = recorder.lines({"glBufferSubData"});
    }
    EXPECT_EQ(*runs, 1);
    // The first array takes 2 bytes and the empty one none, so both the second and the third array
    // are recorded at offset 2.
    EXPECT_EQ(b.bufArrays.elems, (std::vector<ArrayDesc>{{ArrayType::ArrInt16, 1, 0, 2},
                                                         {ArrayType::ArrFloat, 0, 2, 0},
                                                         {ArrayType::ArrInt8, 2, 2, 2}}));
    // The empty array still gets its own upload of size 0, with the null pointer its provider
    // passes on.
    EXPECT_EQ(calls, (Lines{"glBufferSubData(GL_ARRAY_BUFFER, 2, 2, data)",
                            "glBufferSubData(GL_ARRAY_BUFFER, 2, 0, null)",
                            "glBufferSubData(GL_ARRAY_BUFFER, 0, 2, data)"}));
    // As 16 bits, -1 is FF FF in either byte order, and -2 as 8 bits is FE. The four bytes are
    // therefore the same on every host.
    EXPECT_EQ(bufferContent(b.bufGLObj), (Bytes{0xFF, 0xFF, 0xFE, 3}));
}

// Ten floats and six 16-bit words: arrays at bytes 0 and 40, of 40 and 12 bytes.
struct BufferUpdate : GPUData {
    // The host values stay at hand so that a test can work out the content it expects for the
    // array it did not update.
    const std::vector<float> floats{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<std::uint16_t> words{10, 11, 12, 13, 14, 15};
    Buffer buffer;

    void SetUp() override
    {
        // The base setup goes first: compileBuffer needs the context, and errors from before must
        // be gone by then.
        GPUData::SetUp();
        buffer = compileBuffer({arrayOf(ArrayType::ArrFloat, floats), arrayOf(ArrayType::ArrWord16, words)});
    }

    // Runs the update and gives its calls.
    Lines update(const std::vector<std::pair<std::int64_t, Array>>& pairs)
    {
        // Recording starts after the fixture has compiled the buffer, so the list holds the calls
        // of the update alone.
        GLCallRecorder recorder;
        updateBuffer(buffer, pairs);
        return recorder.lines();
    }
};

// A pair names a position in the buffer's records. If type and count agree with the record there,
// the offset and size of the write are the recorded ones: position 1 gives offset 40 and 6 * 2 =
// 12 bytes.
TEST_F(BufferUpdate, FittingArraysAreWrittenAtTheirRecordedPlace)
{
    const std::vector<std::uint16_t> newWords{20, 21, 22, 23, 24, 25};
    EXPECT_EQ(update({{1, arrayOf(ArrayType::ArrWord16, newWords)}}),
              (Lines{bind(buffer.bufGLObj), "glBufferSubData(GL_ARRAY_BUFFER, 40, 12, data)", bind(0)}));
    EXPECT_EQ(bufferContent(buffer.bufGLObj), concat({bytesOf(floats), bytesOf(newWords)}));

    // The same position twice: both are written in list order, the later stays.
    const std::vector<float> first(10, 1.0f), second(10, 2.0f);
    // One bind and one unbind enclose the whole list, however many arrays are written in between.
    EXPECT_EQ(update({{0, arrayOf(ArrayType::ArrFloat, first)}, {0, arrayOf(ArrayType::ArrFloat, second)}}),
              (Lines{bind(buffer.bufGLObj), "glBufferSubData(GL_ARRAY_BUFFER, 0, 40, data)",
                     "glBufferSubData(GL_ARRAY_BUFFER, 0, 40, data)", bind(0)}));
    EXPECT_EQ(bufferContent(buffer.bufGLObj), concat({bytesOf(second), bytesOf(newWords)}));

    // The record and what the queries read from it never change.
    EXPECT_EQ(bufferSize(buffer), 2);
    // Six elements, not the 12 bytes they take.
    EXPECT_EQ(arraySize(buffer, 1), 6);
    EXPECT_EQ(arrayType(buffer, 0), ArrayType::ArrFloat);
}

// Equal byte size is not enough for a write. Ten 32-bit integers fill the same 40 bytes as the ten
// floats, yet they are skipped because the type differs.
TEST_F(BufferUpdate, ArraysOfAnotherTypeOrCountAreSkippedSilently)
{
    // All the skipped arrays share this counter. It stays 0, which shows that the type and count
    // are compared before a provider is asked for its data.
    const auto runs = std::make_shared<int>(0);
    const std::vector<std::int32_t> ints(10, 7);
    const std::vector<std::uint32_t> unsigneds(10, 7);
    const std::vector<float> nine(9, 5.0f), eleven(11, 5.0f);
    const std::vector<std::int16_t> signedWords(6, 3);
    const std::vector<std::pair<std::int64_t, Array>> skipped{
        {0, arrayOf(ArrayType::ArrInt32, ints, runs)},       // same width, another type
        {0, arrayOf(ArrayType::ArrWord32, unsigneds, runs)}, // likewise
        {0, arrayOf(ArrayType::ArrFloat, nine, runs)},       // one element fewer
        {0, arrayOf(ArrayType::ArrFloat, eleven, runs)},     // one more
        {1, arrayOf(ArrayType::ArrInt16, signedWords, runs)},
    };
    // Silently also means that nothing is printed, so standard output is captured around the
    // update.
    testing::internal::CaptureStdout();
    // The buffer is still bound and unbound although no pair leads to a write.
    EXPECT_EQ(update(skipped), (Lines{bind(buffer.bufGLObj), bind(0)}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(*runs, 0);
    EXPECT_EQ(bufferContent(buffer.bufGLObj), concat({bytesOf(floats), bytesOf(words)}));

    // A skipped pair does not end the list.
    const std::vector<float> fitting(10, 8.0f);
    EXPECT_EQ(
        update({{0, arrayOf(ArrayType::ArrInt32, ints, runs)}, {0, arrayOf(ArrayType::ArrFloat, fitting)}}),
        (Lines{bind(buffer.bufGLObj), "glBufferSubData(GL_ARRAY_BUFFER, 0, 40, data)", bind(0)}));
    EXPECT_EQ(bufferContent(buffer.bufGLObj), concat({bytesOf(fitting), bytesOf(words)}));

    // An empty list binds and unbinds only.
    EXPECT_EQ(update({}), (Lines{bind(buffer.bufGLObj), bind(0)}));
}

// Positions are tested pair by pair while the list is walked, not all beforehand. Writes before
// the bad pair therefore remain, and pairs after it are never reached.
TEST_F(BufferUpdate, APositionOutsideStopsAfterTheEarlierWrites)
{
    const std::vector<std::uint16_t> newWords{30, 31, 32, 33, 34, 35};
    const std::vector<float> later(10, 9.0f);
    // With two arrays the valid positions are 0 and 1, so 2 is the first one past the end and -1
    // the first one below.
    for (const std::int64_t position : {std::int64_t{2}, std::int64_t{-1}}) {
        const auto runs = std::make_shared<int>(0);
        TestSupport::Failure f;
        Lines calls;
        {
            GLCallRecorder recorder;
            // The failure is caught inside the recorder's block, so the calls made up to that
            // point can still be read.
            f = failure([&] {
                updateBuffer(buffer,
                             {{1, arrayOf(ArrayType::ArrWord16, newWords)},
                              // would be skipped for its type, yet its position is tested
                              {position, arrayOf(ArrayType::ArrInt8, std::vector<std::int8_t>{1}, runs)},
                              {0, arrayOf(ArrayType::ArrFloat, later, runs)}});
            });
            calls = recorder.lines();
        }
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        // The pair in the message is the position asked for and the number of arrays, so (2,2) and
        // (-1,2).
        EXPECT_EQ(f.message, "src\\lib\\Vexlin\\GL\\Util (arrayDescAt): index out of bounds (" +
                                 std::to_string(position) + ",2)");
        // The closing bind(0) is absent: the failure leaves updateBuffer before it gets there.
        EXPECT_EQ(calls, (Lines{bind(buffer.bufGLObj), "glBufferSubData(GL_ARRAY_BUFFER, 40, 12, data)"}));
        // The bad array and the one after it share this counter, so 0 means that neither provider
        // ran.
        EXPECT_EQ(*runs, 0);
        EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer.bufGLObj)); // not reset
        // The second round writes the same words again, so the expected content is the same for
        // both positions.
        EXPECT_EQ(bufferContent(buffer.bufGLObj), concat({bytesOf(floats), bytesOf(newWords)}));
    }
    // The binding left by the failure is undone by the test itself.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// --- textures -----------------------------------------------------------------------------------

// A bitmap whose bytes count up from `first`, rows unpadded.
Bitmap countingBitmap(int width, int height, int channels, int first = 0)
{
    // The cast keeps the low 8 bits, so larger images repeat their values every 256 bytes. A
    // different `first` makes two images of one size distinguishable: 3 x 2 with 4 channels from
    // 50 runs from 50 to 73.
    Bytes packed(static_cast<std::size_t>(width * height * channels));
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = static_cast<std::uint8_t>(first + static_cast<int>(i));
    }
    // The final 1 is the row alignment, which adds no padding. The refusal tests build bitmaps
    // with 4 instead.
    return Bitmap::fromPackedRows(width, height, channels, packed, 1);
}

GLint textureParameter(GLenum parameter)
{
    // Reads from whichever texture is bound to GL_TEXTURE_2D, so callers depend on the compile or
    // update leaving its texture bound.
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    return value;
}

GLint levelParameter(GLint level, GLenum parameter)
{
    // A level without storage reports a width of 0, which is how the tests recognise that a level
    // does not exist.
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, parameter, &value);
    return value;
}

// Level 0 of the texture bound to GL_TEXTURE_2D as RGBA bytes, row 0 first.
Bytes texelsRGBA(int width, int height)
{
    // The pack alignment governs reading back, as the unpack alignment governs uploads. With 1 the
    // rows come tightly packed, matching the size of the vector; afterwards it returns to 4, the
    // initial value in GL.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Bytes texels(static_cast<std::size_t>(width * height * 4));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return texels;
}

// The bitmap's pixels as RGBA, alpha 255 where it has three channels.
Bytes asRGBA(const Bitmap& b)
{
    Bytes out;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            for (int c = 0; c < 4; ++c) {
                // GL supplies full opacity for pixels uploaded without alpha, and that reads back
                // as 255.
                out.push_back(c < b.channels() ? b.at(x, y, c) : 255);
            }
        }
    }
    return out;
}

using BitmapTextures = GPUData;

TEST_F(BitmapTextures, ParametersFollowTheFlagsAndTheSize)
{
    // `maxLevel` is the expected GL_TEXTURE_MAX_LEVEL, written out by hand so that the test does
    // not repeat the calculation it checks.
    struct Case {
        bool mipmaps, clamp;
        int width, height, channels;
        GLint maxLevel;
    };
    // With mipmaps the top level is the base-2 logarithm of the larger side, rounded down: 1280
    // lies between 1024 and 2048 and gives 10, 1000 gives 9, and 1 gives 0. Without mipmaps it is
    // 0 even for 512. Both wide and tall images occur, so using one fixed side would fail.
    const Case cases[] = {
        {false, true, 512, 512, 3, 0},  {true, false, 1, 1, 4, 0},    {true, false, 1280, 720, 4, 10},
        {true, true, 720, 1280, 3, 10}, {true, false, 1000, 3, 3, 9}, {true, true, 1024, 2, 4, 10},
        {false, false, 7, 5, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.mipmaps ? " mip" : "") +
                     (c.clamp ? " clamp" : ""));
        const Bitmap bitmap = countingBitmap(c.width, c.height, c.channels);
        TextureData t;
        Lines generated;
        {
            GLCallRecorder recorder;
            t = compileTexture2DRGBAF(c.mipmaps, c.clamp, bitmap);
            generated = recorder.lines({"glGenerateMipmap"});
        }
        // The new texture is left bound, which the parameter and level queries below rely on.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(t.textureObject));
        EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
        const GLint wrap = c.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), wrap);
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), wrap);
        // Only the minifying filter depends on mipmaps; GL does not accept a mipmap filter for
        // magnification.
        EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), c.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(GL_TEXTURE_BASE_LEVEL), 0);
        EXPECT_EQ(textureParameter(GL_TEXTURE_MAX_LEVEL), c.maxLevel);
        // Storage is RGBA8 for three channels as well; the channel count matters just for the
        // format of the uploaded pixels.
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), c.width);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_HEIGHT), c.height);
        EXPECT_EQ(generated, c.mipmaps ? Lines{"glGenerateMipmap(GL_TEXTURE_2D)"} : Lines{});
        // The chain reaches the top level exactly when mipmaps are asked for.
        EXPECT_EQ(levelParameter(c.maxLevel, GL_TEXTURE_WIDTH), c.maxLevel == 0 ? c.width : 1);
        // Level 1 has half the width, such as 1280 to 640. A 1 x 1 image has no level 1 even with
        // mipmaps, so it belongs to the other branch.
        if (c.mipmaps && c.maxLevel > 0) {
            EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), c.width / 2);
        } else {
            EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 0);
        }
        // Pixels are compared for the small cases alone, here 1 x 1 and 7 x 5; the large ones are
        // there for their level counts.
        if (c.width * c.height <= 64) {
            EXPECT_EQ(texelsRGBA(c.width, c.height), asRGBA(bitmap));
        }
        glDeleteTextures(1, &t.textureObject);
    }
}

TEST_F(BitmapTextures, TheCallsInOrder)
{
    // The alignment starts at 4, so the recorded change to 1 is a real one.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    TextureData t;
    Lines calls;
    {
        GLCallRecorder recorder;
        t = compileTexture2DRGBAF(true, true, countingBitmap(2, 2, 4));
        calls = recorder.lines();
    }
    const std::string name = std::to_string(t.textureObject);
    // The limits and filters are set before the upload, and the mipmaps are made last because they
    // are computed from level 0. For 2 x 2 the larger side 2 gives a top level of 1.
    EXPECT_EQ(calls, (Lines{
                         "glPixelStorei(GL_UNPACK_ALIGNMENT, 1)",
                         "glGenTextures(1, out)",
                         "glBindTexture(GL_TEXTURE_2D, " + name + ")",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE)",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0)",
                         "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1)",
                         "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, data)",
                         "glGenerateMipmap(GL_TEXTURE_2D)",
                     }));
    glDeleteTextures(1, &t.textureObject);
}

TEST_F(BitmapTextures, RowsOfAnyLengthArriveAsTheyLie)
{
    // Rows of 9 and 15 bytes: read right only with an unpack alignment of 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // At an alignment of 4, GL would step 12 bytes for the rows of 9 and 16 for those of 15,
    // shifting every row after the first. The third image has rows of 12 bytes, which fit either
    // way.
    for (const Bitmap& bitmap :
         {countingBitmap(3, 4, 3, 1), countingBitmap(5, 3, 3, 100), countingBitmap(3, 3, 4, 7)}) {
        const TextureData t = compileTexture2DRGBAF(false, false, bitmap);
        EXPECT_EQ(texelsRGBA(bitmap.width(), bitmap.height()), asRGBA(bitmap));
        glDeleteTextures(1, &t.textureObject);
    }
}

TEST_F(BitmapTextures, AnImageWithoutPixelsHasLevelZeroAtTheTop)
{
    // The larger side 0 has no logarithm: level 0 is the top level.
    const TextureData t = compileTexture2DRGBAF(true, false, Bitmap(0, 0, 4, 1));
    // Mipmaps are asked for, so this 0 comes from the special case for an empty image and not from
    // the flag.
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAX_LEVEL), 0);
    glDeleteTextures(1, &t.textureObject);
    // glGenerateMipmap on an empty level may or may not be an error; this test does not care.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Both refusals come after the texture has its parameters and before any pixels are uploaded. The
// padding test comes first, so a bitmap with both problems reports the padding.
TEST_F(BitmapTextures, BadBitmapsStopAfterTheTextureIsSetUp)
{
    const std::string padding =
        "src\\lib\\Vexlin\\GL\\Data:(98,5)-(113,55): Non-exhaustive patterns in lambda";
    const struct {
        Bitmap bitmap;
        std::string message;
    } cases[] = {
        {Bitmap(3, 2, 3, 4), padding}, // rows of 9 bytes padded to 12
        {Bitmap(1, 1, 1, 4), padding}, // padding is tested before the channel count
        {Bitmap(2, 2, 1, 1), "unsupported texture format!"},
        {Bitmap(2, 2, 2, 1), "unsupported texture format!"},
        {Bitmap(1, 1, 5, 1), "unsupported texture format!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TestSupport::Failure f;
        Lines calls;
        {
            GLCallRecorder recorder;
            f = failure([&] { compileTexture2DRGBAF(false, true, c.bitmap); });
            calls = recorder.lines();
        }
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        EXPECT_EQ(f.message, c.message);
        // Nine calls are the alignment, the generated name, the bind and six parameters. This is
        // an assertion because the next line reads the last element, which an empty list would not
        // have.
        ASSERT_EQ(calls.size(), 9u);
        EXPECT_EQ(calls.back(), "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0)");
        // No TextureData is returned when the compile fails, so the name needed for deleting is
        // taken from the binding it left.
        GLuint name = static_cast<GLuint>(integer(GL_TEXTURE_BINDING_2D));
        EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), 0); // no storage
        glDeleteTextures(1, &name);
    }
}

TEST_F(BitmapTextures, UpdatesReplaceLevelZeroOnly)
{
    const TextureData t = compileTexture2DRGBAF(false, true, countingBitmap(3, 2, 4));
    // The texture is unbound and the alignment set back to 4, so the update has to establish both
    // itself.
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Three channels go into a texture first filled from four: the size must agree, but the
    // channel count may change. The replaced pixels get alpha 255.
    const Bitmap replacement = countingBitmap(3, 2, 3, 50);
    Lines calls;
    {
        GLCallRecorder recorder;
        updateTexture2DRGBAF(t, false, replacement);
        calls = recorder.lines();
    }
    const std::string name = std::to_string(t.textureObject);
    // glTexSubImage2D overwrites pixels in the existing storage, and no parameter is set again.
    // What the compile chose therefore still holds below.
    EXPECT_EQ(calls,
              (Lines{"glPixelStorei(GL_UNPACK_ALIGNMENT, 1)", "glBindTexture(GL_TEXTURE_2D, " + name + ")",
                     "glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, data)"}));
    EXPECT_EQ(texelsRGBA(3, 2), asRGBA(replacement));
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    // With mipmaps the chain is generated again; level limits stay as they were.
    {
        GLCallRecorder recorder;
        updateTexture2DRGBAF(t, true, countingBitmap(3, 2, 4, 9));
        calls = recorder.lines({"glGenerateMipmap", "glTexSubImage2D"});
    }
    EXPECT_EQ(calls, (Lines{"glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, data)",
                            "glGenerateMipmap(GL_TEXTURE_2D)"}));
    // The texture was compiled without mipmaps, which fixed its top level at 0, and an update that
    // asks for them does not raise it.
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAX_LEVEL), 0);

    // The same refusals, with this operation's own span; the texture keeps its pixels.
    EXPECT_EQ(failure([&] { updateTexture2DRGBAF(t, false, Bitmap(3, 2, 3, 4)); }).message,
              "src\\lib\\Vexlin\\GL\\Data:(121,5)-(127,55): Non-exhaustive patterns in lambda");
    EXPECT_EQ(failure([&] { updateTexture2DRGBAF(t, false, Bitmap(3, 2, 2, 1)); }).message,
              "unsupported texture format!");
    // Both refusals come before the upload, so the pixels are still those of the last successful
    // update, counting from 9.
    EXPECT_EQ(texelsRGBA(3, 2), asRGBA(countingBitmap(3, 2, 4, 9)));
    glDeleteTextures(1, &t.textureObject);
}

} // namespace
