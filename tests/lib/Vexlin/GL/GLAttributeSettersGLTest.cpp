// Vertex attribute setters on the driver: the exact calls for buffer and constant streams
// (matrices one location per inner vector), the type check before any call, the bounds failure
// after the bind, and the values a vertex shader receives, captured with transform feedback.

#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Util.hpp"

#include "lib/Vexlin/GL/GLDataTestSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vexlin::GL::Type;
using GLDataTest::arrayOf;
using TestSupport::failure;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Vexlin::GL::Data::compileBuffer;
using Vexlin::GL::Util::mkSSetter;
using I = Vexlin::Core::InputType;
using Lines = std::vector<std::string>;

namespace {

// Runs attribute setters against a live GL context and judges them three ways: by the text of the
// calls a recorder sees, by the attribute state GL reports back, and by the words a vertex shader
// writes out. Each test gets its own vertex-array object, so enables and pointers do not carry
// over, and a real buffer whose name its streams carry. The table tests build a stream, run its
// setter and compare the recorded lines in order. The last test instead draws two points from a
// small mixed buffer and reads the captured output. GL errors are drained on entry and checked on
// exit.
struct AttributeSetters : testing::Test {
    GLuint vao = 0;
    GLuint name = 0; // a real buffer for the streams to name

    void SetUp() override
    {
        GLHarness::context();
        // One call hands back a single error flag, so the loop goes on until none is left.
        // Otherwise an error from earlier work would fail the check in TearDown and be blamed on
        // this test.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        name = compileBuffer({arrayOf(ArrayType::ArrFloat, std::vector<float>(64))}).bufGLObj;
    }
    void TearDown() override
    {
        // Checked before the cleanup below, so that an error found here comes from the test body
        // and not from the unbinding and deleting.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &name);
    }

    // A stream of `type` from array 1 of a buffer whose arrays are a byte array and `array`.
    Stream streamOf(StreamType type, ArrayDesc array, std::int64_t start, std::int64_t length = 100) const
    {
        // The byte array takes index 0, so a setter that ignored the stream's array index would
        // show the wrong offset. The descriptors need not fit the 256 bytes of the real buffer:
        // these tests do not draw from it, and a pointer call only records its offset. That leaves
        // the tables free to use, say, an array of 1200 bytes at offset 96.
        return Stream_{type, Buffer{{{ArrayDesc{ArrayType::ArrWord8, 4, 0, 4}, array}}, name}, 1, start,
                       length};
    }

    // Making and running the setter both happen while the recorder lives, so a call made too early
    // would show up as well. The recorder ends with this function, which keeps the state queries
    // that the tests make afterwards out of the lines.
    static Lines run(I type, std::uint32_t location, const Stream& stream)
    {
        GLCallRecorder recorder;
        mkSSetter(type, location, stream)();
        return recorder.lines();
    }

    // GL picks the buffer's name at run time, so the expected text is built from it and not
    // written into the tables.
    std::string bind() const { return "glBindBuffer(GL_ARRAY_BUFFER, " + std::to_string(name) + ")"; }
};

GLint attribState(GLuint location, GLenum parameter)
{
    // Neither GL_TRUE nor GL_FALSE is -1, so a query that fails and writes nothing cannot pass for
    // a real answer.
    GLint value = -1;
    glGetVertexAttribiv(location, parameter, &value);
    return value;
}

TEST_F(AttributeSetters, BufferStreamsPointAtTheirVertices)
{
    using T = StreamType;
    using A = ArrayType;
    // The last argument of a pointer call is the array's offset plus the start times the size of
    // one stream value in the array's own element type. For the first case that is 96 + 10 * 3 * 4
    // = 216; with half floats it is 0 + 3 * 2 * 2 = 12. Plain values pass stride 0, tightly
    // packed. A matrix needs a real stride, because its inner vectors are interleaved: the M33F
    // has stride 36 and begins at 12 + 2 * 36 = 84, with its next vectors at 96 and 108.
    const struct {
        I type;
        Stream stream;
        std::uint32_t location;
        Lines pointers; // after the bind: the enables and the pointers
    } cases[] = {
        {I::V3F,
         streamOf(T::TV3F, {A::ArrFloat, 300, 96, 1200}, 10),
         1,
         {"glEnableVertexAttribArray(1)", "glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, 216)"}},
        // The length of the stream plays no part.
        {I::V3F,
         streamOf(T::TV3F, {A::ArrFloat, 300, 96, 1200}, 10, 0),
         1,
         {"glEnableVertexAttribArray(1)", "glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, 216)"}},
        {I::V2F,
         streamOf(T::TV2F, {A::ArrHalf, 8, 0, 16}, 3),
         0,
         {"glEnableVertexAttribArray(0)", "glVertexAttribPointer(0, 2, GL_HALF_FLOAT, GL_FALSE, 0, 12)"}},
        {I::Word,
         streamOf(T::TWord, {A::ArrWord16, 9, 8, 18}, 5),
         2,
         {"glEnableVertexAttribArray(2)", "glVertexAttribIPointer(2, 1, GL_UNSIGNED_SHORT, 0, 18)"}},
        {I::Float,
         streamOf(T::TFloat, {A::ArrWord8, 4, 4, 4}, 2),
         3,
         {"glEnableVertexAttribArray(3)", "glVertexAttribPointer(3, 1, GL_UNSIGNED_BYTE, GL_FALSE, 0, 6)"}},
        // The element type of the array is never compared with the stream's.
        {I::V2I,
         streamOf(T::TV2I, {A::ArrInt8, 8, 4, 8}, 2),
         4,
         {"glEnableVertexAttribArray(4)", "glVertexAttribIPointer(4, 2, GL_BYTE, 0, 8)"}},
        {I::V4U,
         streamOf(T::TV4U, {A::ArrWord32, 8, 0, 32}, 1),
         5,
         {"glEnableVertexAttribArray(5)", "glVertexAttribIPointer(5, 4, GL_UNSIGNED_INT, 0, 16)"}},
        {I::Int,
         streamOf(T::TInt, {A::ArrInt32, 8, 4, 32}, 0),
         6,
         {"glEnableVertexAttribArray(6)", "glVertexAttribIPointer(6, 1, GL_INT, 0, 4)"}},
        // Matrices: one pointer per inner vector, a whole matrix apart, each one vector further.
        {I::M33F,
         streamOf(T::TM33F, {A::ArrFloat, 27, 12, 108}, 2),
         3,
         {"glEnableVertexAttribArray(3)", "glEnableVertexAttribArray(4)", "glEnableVertexAttribArray(5)",
          "glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, 36, 84)",
          "glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, 36, 96)",
          "glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, 36, 108)"}},
        {I::M24F,
         streamOf(T::TM24F, {A::ArrFloat, 16, 0, 64}, 1),
         0,
         {"glEnableVertexAttribArray(0)", "glEnableVertexAttribArray(1)", "glEnableVertexAttribArray(2)",
          "glEnableVertexAttribArray(3)", "glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 32, 32)",
          "glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, 40)",
          "glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, 48)",
          "glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 32, 56)"}},
        {I::M42F,
         streamOf(T::TM42F, {A::ArrHalf, 16, 2, 32}, 0),
         7,
         {"glEnableVertexAttribArray(7)", "glEnableVertexAttribArray(8)",
          "glVertexAttribPointer(7, 4, GL_HALF_FLOAT, GL_FALSE, 16, 2)",
          "glVertexAttribPointer(8, 4, GL_HALF_FLOAT, GL_FALSE, 16, 10)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointers.back());
        Lines expected{bind()};
        expected.insert(expected.end(), c.pointers.begin(), c.pointers.end());
        // The whole list is compared, so an extra call or a changed order fails too. For a matrix
        // this includes that all its locations are enabled before the first pointer is set.
        EXPECT_EQ(run(c.type, c.location, c.stream), expected);
        // The state landed in the bound vertex-array object.
        EXPECT_EQ(attribState(c.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_TRUE);
        // A pointer call stores whichever buffer is bound to GL_ARRAY_BUFFER at that moment in the
        // attribute. This is why the bind has to come first; a pointer set before it would refer
        // to another buffer.
        EXPECT_EQ(attribState(c.location, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), static_cast<GLint>(name));
    }
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(name)); // left bound
}

TEST_F(AttributeSetters, ConstantsDisableTheLocationAndSetItsValue)
{
    const struct {
        I type;
        Stream stream;
        std::uint32_t location;
        Lines calls;
    } cases[] = {
        {I::V3U,
         ConstV3U{{7, 8, 9}},
         2,
         {"glDisableVertexAttribArray(2)", "glVertexAttribI3uiv(2, [7, 8, 9])"}},
        {I::Word,
         ConstWord{4000000000u},
         0,
         {"glDisableVertexAttribArray(0)", "glVertexAttribI1uiv(0, [4000000000])"}},
        {I::Int, ConstInt{-5}, 1, {"glDisableVertexAttribArray(1)", "glVertexAttribI1iv(1, [-5])"}},
        {I::V4I,
         ConstV4I{{-1, 2, -3, 4}},
         3,
         {"glDisableVertexAttribArray(3)", "glVertexAttribI4iv(3, [-1, 2, -3, 4])"}},
        {I::Float, ConstFloat{0.25f}, 4, {"glDisableVertexAttribArray(4)", "glVertexAttrib1fv(4, [0.25])"}},
        {I::V2F,
         ConstV2F{{1.5f, -2.0f}},
         5,
         {"glDisableVertexAttribArray(5)", "glVertexAttrib2fv(5, [1.5, -2])"}},
        {I::V4F,
         ConstV4F{{0.0f, 0.0f, 0.0f, 1.0f}},
         6,
         {"glDisableVertexAttribArray(6)", "glVertexAttrib4fv(6, [0, 0, 0, 1])"}},
        {I::M33F,
         ConstM33F{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
         5,
         {"glDisableVertexAttribArray(5)", "glVertexAttrib3fv(5, [1, 2, 3])", "glDisableVertexAttribArray(6)",
          "glVertexAttrib3fv(6, [4, 5, 6])", "glDisableVertexAttribArray(7)",
          "glVertexAttrib3fv(7, [7, 8, 9])"}},
        {I::M42F,
         ConstM42F{{{1, 2, 3, 4}, {5, 6, 7, 8}}},
         0,
         {"glDisableVertexAttribArray(0)", "glVertexAttrib4fv(0, [1, 2, 3, 4])",
          "glDisableVertexAttribArray(1)", "glVertexAttrib4fv(1, [5, 6, 7, 8])"}},
        {I::M23F,
         ConstM23F{{{1, 2}, {3, 4}, {5, 6}}},
         10,
         {"glDisableVertexAttribArray(10)", "glVertexAttrib2fv(10, [1, 2])", "glDisableVertexAttribArray(11)",
          "glVertexAttrib2fv(11, [3, 4])", "glDisableVertexAttribArray(12)",
          "glVertexAttrib2fv(12, [5, 6])"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls.back());
        // A new vertex-array object has its arrays disabled, so without this the GL_FALSE check
        // below would pass even if the setter did nothing. For a matrix only the first location is
        // enabled and checked this way; the recorded lines cover the others.
        glEnableVertexAttribArray(c.location);
        EXPECT_EQ(run(c.type, c.location, c.stream), c.calls);
        EXPECT_EQ(attribState(c.location, GL_VERTEX_ATTRIB_ARRAY_ENABLED), GL_FALSE);
    }
    // The current values as GL holds them (of the locations no later case took).
    GLuint u[4] = {};
    // Current values belong to the context and not to the vertex-array object. Each is read with
    // the getter of the type it was set with, so no conversion gets in between. Locations 5 and 6
    // would not do here for the V2F and V4F cases, since the M33F at 5 overwrites both.
    glGetVertexAttribIuiv(2, GL_CURRENT_VERTEX_ATTRIB, u);
    EXPECT_EQ((std::vector<GLuint>(u, u + 3)), (std::vector<GLuint>{7, 8, 9}));
    GLint i[4] = {};
    glGetVertexAttribIiv(3, GL_CURRENT_VERTEX_ATTRIB, i);
    EXPECT_EQ((std::vector<GLint>(i, i + 4)), (std::vector<GLint>{-1, 2, -3, 4}));
    GLfloat f[4] = {};
    glGetVertexAttribfv(7, GL_CURRENT_VERTEX_ATTRIB, f); // the last vector of the M33F at 5
    EXPECT_EQ((std::vector<GLfloat>(f, f + 3)), (std::vector<GLfloat>{7, 8, 9}));
}

TEST_F(AttributeSetters, MismatchesFailBeforeAnyCall)
{
    using T = StreamType;
    const ArrayDesc floats{ArrayType::ArrFloat, 16, 0, 64};
    // Most inputs are tried with a constant and with a buffer stream, as the check must cover
    // both. The pairs are close on purpose: M23F and M32F both hold six floats, and Int and Word
    // differ only in sign, so comparing sizes would not tell them apart. Bool inputs refuse word
    // streams, and the texture inputs refuse the float and word streams given here.
    const struct {
        I type;
        Stream stream;
    } cases[] = {
        {I::V3F, ConstV4F{}},
        {I::V3F, streamOf(T::TV4F, floats, 0)},
        {I::Int, ConstWord{}},
        {I::Word, streamOf(T::TInt, floats, 0)},
        {I::M23F, ConstM32F{}},
        {I::M23F, streamOf(T::TM32F, floats, 0)},
        {I::Bool, ConstWord{}},
        {I::V4B, streamOf(T::TV4U, floats, 0)},
        {I::FTexture2D, ConstFloat{}},
        {I::FTexture2D, streamOf(T::TFloat, floats, 0)},
        {I::UTexture2DRect, ConstWord{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Vexlin::Core::show(c.type));
        // Making the action does nothing; running it fails first.
        Action setter;
        TestSupport::Failure f;
        GLCallRecorder recorder;
        // The recorder is already running here, so the first check shows that making the setter
        // touches no GL state, and the second that the type is compared before the bind.
        setter = mkSSetter(c.type, 0, c.stream);
        EXPECT_TRUE(recorder.lines().empty());
        f = failure(setter);
        EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
        EXPECT_EQ(f.message, "mkSSetter type mismatch!");
        EXPECT_TRUE(recorder.lines().empty());
    }
}

TEST_F(AttributeSetters, AnArrayOutsideTheBufferFailsAfterBindAndEnable)
{
    const Buffer two{{{ArrayDesc{ArrayType::ArrFloat, 4, 0, 16}, ArrayDesc{ArrayType::ArrFloat, 4, 16, 16}}},
                     name};
    // The buffer has two arrays, so 0 and 1 are the valid indices: 2 is the first one past the
    // end, -1 lies below and 7 far beyond. The message ends in the index asked for and the number
    // of arrays, as in (2,2). For the M22F both locations are enabled by the time the lookup
    // fails, and no pointer call follows.
    const struct {
        I type;
        Stream stream;
        Lines calls;
        std::string pair;
    } cases[] = {
        {I::V2F, Stream_{StreamType::TV2F, two, 2, 0, 2}, {bind(), "glEnableVertexAttribArray(3)"}, "(2,2)"},
        {I::Int,
         Stream_{StreamType::TInt, two, -1, 0, 2},
         {bind(), "glEnableVertexAttribArray(3)"},
         "(-1,2)"},
        {I::M22F,
         Stream_{StreamType::TM22F, two, 7, 0, 2},
         {bind(), "glEnableVertexAttribArray(3)", "glEnableVertexAttribArray(4)"},
         "(7,2)"},
    };
    for (const auto& c : cases) {
        TestSupport::Failure f;
        Lines calls;
        {
            GLCallRecorder recorder;
            // The failure is caught inside this call, so the recorder can still be asked for what
            // was issued before it.
            f = failure(mkSSetter(c.type, 3, c.stream));
            calls = recorder.lines();
        }
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        EXPECT_EQ(f.message, "src\\lib\\Vexlin\\GL\\Util (arrayDescAt): index out of bounds " + c.pair);
        EXPECT_EQ(calls, c.calls);
    }
}

// --- what a vertex shader receives -------------------------------------------------------------

const char* const captureShader = R"(#version 150 core
in float f;
in ivec2 i2;
in uint w;
in mat3 m;
in vec4 c;
in mat2 cm;
in uvec3 cu;
out float of;
flat out ivec2 oi;
flat out uint ow;
out vec3 m0;
out vec3 m1;
out vec3 m2;
out vec4 oc;
out vec4 ocm;
flat out uvec3 ocu;
void main() {
    of = f;
    oi = i2;
    ow = w;
    m0 = m[0];
    m1 = m[1];
    m2 = m[2];
    oc = c;
    ocm = vec4(cm[0], cm[1]);
    ocu = cu;
    gl_Position = vec4(0.0);
}
)";

// The 32-bit words a vertex writes: of, oi, ow, m0, m1, m2, oc, ocm, ocu.
constexpr int wordsPerVertex = 1 + 2 + 1 + 9 + 4 + 4 + 3;

float asFloat(std::uint32_t word)
{
    // The captured words mix floats and integers, so a float arrives as its bit pattern. A cast
    // would convert the number instead, and copying the bytes avoids reading the word through a
    // pointer of the wrong type.
    float f = 0;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

TEST_F(AttributeSetters, TheShaderReadsWhatTheStreamsDescribe)
{
    const GLuint program = glCreateProgram();
    const GLuint shader = TestSupport::compileShader(GL_VERTEX_SHADER, captureShader);
    glAttachShader(program, shader);
    const char* names[] = {"f", "i2", "w", "m", "c", "cm", "cu"};
    const GLuint locations[] = {0, 1, 2, 3, 6, 7, 9}; // m takes 3 .. 5, cm 7 and 8
    // Attribute locations, like the varyings below, take effect only when the program is linked,
    // so both must be set before that.
    for (int k = 0; k < 7; ++k) {
        glBindAttribLocation(program, locations[k], names[k]);
    }
    const char* varyings[] = {"of", "oi", "ow", "m0", "m1", "m2", "oc", "ocm", "ocu"};
    // Interleaved capture writes the varyings in the order of this list, which fixes the word
    // offsets used at the end: of 0, oi 1, ow 3, m0 to m2 4 to 12, oc 13, ocm 17 and ocu 21, 24
    // words in all. Changing the list means changing those offsets and wordsPerVertex.
    glTransformFeedbackVaryings(program, 9, varyings, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);

    // Three matrices of nine floats; the stream starts at the second.
    std::vector<float> matrices(27);
    // Every component gets a different value that a float holds exactly, so a wrong start, stride
    // or inner vector shows as a wrong number and exact comparison is fine.
    for (std::size_t k = 0; k < matrices.size(); ++k) {
        matrices[k] = static_cast<float>(k) + 0.5f;
    }
    const Buffer data = compileBuffer({
        arrayOf(ArrayType::ArrWord8, std::vector<std::uint8_t>{200, 7}),
        arrayOf(ArrayType::ArrInt8, std::vector<std::int8_t>{-3, 4, 5, -6}),
        arrayOf(ArrayType::ArrWord16, std::vector<std::uint16_t>{9, 1000, 65535}),
        arrayOf(ArrayType::ArrFloat, matrices),
    });
    // The arrays lie one behind the other without gaps: 2 bytes, then 4, then 3 * 2 = 6, which
    // puts the floats at 12. The stream of matrices starts one matrix later, at 12 + 36 = 48.
    ASSERT_EQ(data.bufArrays.elems[3].arrOffset, 12);

    // All setters write into the vertex-array object bound in SetUp, which the draw below reads.
    // The buffer streams advance with the vertex, while the three constants give both vertices the
    // same value.
    for (const Action& setter : {
             mkSSetter(I::Float, 0, Stream_{StreamType::TFloat, data, 0, 0, 2}),
             mkSSetter(I::V2I, 1, Stream_{StreamType::TV2I, data, 1, 0, 2}),
             mkSSetter(I::Word, 2, Stream_{StreamType::TWord, data, 2, 1, 2}),
             mkSSetter(I::M33F, 3, Stream_{StreamType::TM33F, data, 3, 1, 2}),
             mkSSetter(I::V4F, 6, ConstV4F{{0.25f, 0.5f, 0.75f, 1.0f}}),
             mkSSetter(I::M22F, 7, ConstM22F{{{1, 2}, {3, 4}}}),
             mkSSetter(I::V3U, 9, ConstV3U{{11, 12, 4000000000u}}),
         }) {
        setter();
    }

    GLuint captured = 0;
    glGenBuffers(1, &captured);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, captured);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, 2 * wordsPerVertex * 4, nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, captured);
    // Only the captured vertices matter, so primitives are dropped before rasterization and no
    // pixels are written.
    glEnable(GL_RASTERIZER_DISCARD);
    glUseProgram(program);
    // With points each vertex is written exactly once and in order, so two vertices fill the 2 *
    // 24 * 4 = 192 bytes exactly.
    glBeginTransformFeedback(GL_POINTS);
    glDrawArrays(GL_POINTS, 0, 2);
    glEndTransformFeedback();
    glUseProgram(0);
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<std::uint32_t> words(2 * wordsPerVertex);
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 2 * wordsPerVertex * 4, words.data());
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDeleteBuffers(1, &captured);
    glDeleteProgram(program);

    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        const std::uint32_t* out = words.data() + v * wordsPerVertex;
        EXPECT_EQ(asFloat(out[0]), v == 0 ? 200.0f : 7.0f); // bytes reach a float unnormalised
        // The signed bytes -3, 4, 5, -6 are read in pairs, so the second vertex gets 5 and -6. The
        // integer pointer keeps their sign when they widen to 32 bits.
        EXPECT_EQ(static_cast<std::int32_t>(out[1]), v == 0 ? -3 : 5);
        EXPECT_EQ(static_cast<std::int32_t>(out[2]), v == 0 ? 4 : -6);
        EXPECT_EQ(out[3], v == 0 ? 1000u : 65535u);
        for (int k = 0; k < 9; ++k) { // matrix 1 + v, inner vector after inner vector
            // Vertex 0 reads the second matrix, from 9.5 to 17.5, and vertex 1 the third, from
            // 18.5 to 26.5, the last float in the array.
            EXPECT_EQ(asFloat(out[4 + k]), static_cast<float>(9 * (1 + v) + k) + 0.5f) << "component " << k;
        }
        const float constants[] = {0.25f, 0.5f, 0.75f, 1.0f, 1, 2, 3, 4};
        for (int k = 0; k < 8; ++k) {
            // Words 13 to 16 are the vec4 and 17 to 20 the 2 x 2 matrix, whose inner vectors (1,
            // 2) and (3, 4) must land in locations 7 and 8 in that order.
            EXPECT_EQ(asFloat(out[13 + k]), constants[k]);
        }
        EXPECT_EQ((std::vector<std::uint32_t>(out + 21, out + 24)),
                  (std::vector<std::uint32_t>{11, 12, 4000000000u}));
    }
}

} // namespace
