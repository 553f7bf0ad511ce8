// The GL call recorder: calls recorded in their readable form while they take effect on the
// driver, errors the driver reports attached to the failing call, pointers restored afterwards.

#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using TestSupport::pixelRGBA;
using Lines = std::vector<std::string>;

namespace {

// Empties GL's error flag before each test. All tests of the process share one context, so an
// error left by an earlier one would otherwise be what the final glGetError of the error test
// returns.
struct GLCallRecorderTest : testing::Test {
    void SetUp() override
    {
        GLHarness::context();
        // One call returns and clears one error, hence the loop until GL_NO_ERROR. It needs a
        // current context, so context() comes first.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

TEST_F(GLCallRecorderTest, RecordsCallsThatStillTakeEffect)
{
    glViewport(0, 0, GLHarness::width, GLHarness::height);
    {
        // The inner scope ends the recorder before the pixel is read and before `next` is built,
        // since two recorders cannot live at once.
        GLCallRecorder recorder;
        glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(recorder.lines(), (Lines{"glClearColor(0, 0, 0.4, 1)", "glClearDepth(1)",
                                           "glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)"}));
        EXPECT_EQ(recorder.calls()[0].name, "glClearColor");
        EXPECT_EQ(recorder.calls()[0].args, (Lines{"0", "0", "0.4", "1"}));
    }
    // The blue value recorded as 0.4 reached the driver: 0.4 * 255 = 102.
    EXPECT_EQ(pixelRGBA(3, 3), (std::array<std::uint8_t, 4>{0, 0, 102, 255}));

    // After the recorder is gone nothing is recorded, and a new recorder starts empty.
    glClear(GL_COLOR_BUFFER_BIT);
    GLCallRecorder next;
    EXPECT_TRUE(next.calls().empty());
    glDisable(GL_BLEND);
    EXPECT_EQ(next.lines(), (Lines{"glDisable(GL_BLEND)"}));
    next.clear();
    EXPECT_TRUE(next.lines().empty());
}

TEST_F(GLCallRecorderTest, ReadableArguments)
{
    GLCallRecorder recorder;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The bound vertex array and buffer make this call legal in a core profile; without them the
    // driver would report an error and the recorded line would end in " -> ...". The offset 216
    // lies past the 64 bytes of the buffer, which is no error as long as nothing is drawn.
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(216));
    const GLfloat values[] = {1.0f, 0.5f, -2.0f};
    glVertexAttrib3fv(2, values);
    // The call below reads three values, so the fourth, 7, must not show up in the recorded list.
    const GLuint flags[] = {1, 0, 1, 7};
    glVertexAttribI3uiv(3, flags);
    // The second piece holds a line break and two quotes, so it covers both escapes. The null
    // length array passed with the pieces means that each one ends at its null character.
    const char* pieces[] = {"void main() {", "\n  \"}\""};
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(shader, 2, pieces, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteShader(shader);

    // The driver picks the object names, so the expected lines are built from the ones it
    // returned.
    const std::string b = std::to_string(buffer), v = std::to_string(vao), s = std::to_string(shader);
    // Arrays that GL reads, such as the names given to glDeleteBuffers, print their values, while
    // arrays it fills print "out".
    EXPECT_EQ(recorder.lines(),
              (Lines{
                  "glGenBuffers(1, out)",
                  "glBindBuffer(GL_ARRAY_BUFFER, " + b + ")",
                  "glBufferData(GL_ARRAY_BUFFER, 64, null, GL_STATIC_DRAW)",
                  "glGenVertexArrays(1, out)",
                  "glBindVertexArray(" + v + ")",
                  "glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, 216)",
                  "glVertexAttrib3fv(2, [1, 0.5, -2])",
                  "glVertexAttribI3uiv(3, [1, 0, 1])",
                  "glCreateShader(GL_VERTEX_SHADER)",
                  "glShaderSource(" + s + ", 2, [\"void main() {\", \"\\n  \\\"}\\\"\"], null)",
                  "glBindVertexArray(0)",
                  "glBindBuffer(GL_ARRAY_BUFFER, 0)",
                  "glDeleteVertexArrays(1, [" + v + "])",
                  "glDeleteBuffers(1, [" + b + "])",
                  "glDeleteShader(" + s + ")",
              }));
    // The filter drops the calls in between but keeps both binds and the recorded order.
    EXPECT_EQ(recorder.lines({"glBindBuffer", "glDeleteBuffers"}),
              (Lines{"glBindBuffer(GL_ARRAY_BUFFER, " + b + ")", "glBindBuffer(GL_ARRAY_BUFFER, 0)",
                     "glDeleteBuffers(1, [" + b + "])"}));
}

TEST_F(GLCallRecorderTest, ErrorsAreAttachedToTheFailingCallAndStayRecordedInGL)
{
    {
        GLCallRecorder recorder;
        // 0x1234 is no buffer target, so the driver rejects the call, and having no GL name it
        // prints in hexadecimal. The valid glEnable after it shows that an error does not spill
        // over to the next call.
        glBindBuffer(0x1234, 0);
        glEnable(GL_DEPTH_TEST);
        EXPECT_EQ(recorder.lines(),
                  (Lines{"glBindBuffer(0x1234, 0) -> GL_INVALID_ENUM", "glEnable(GL_DEPTH_TEST)"}));
        EXPECT_EQ(recorder.calls()[0].error, "GL_INVALID_ENUM");
        // An entry point outside the table that fails is not lost either.
        glHint(0x1234, GL_NICEST);
        EXPECT_EQ(recorder.lines().back(), "(unrecorded GL call)() -> GL_INVALID_ENUM");
    }
    // A shader that fails to compile is no GL error.
    {
        // GL's error flag still holds the error of the block above, so the empty errors expected
        // here also show that an old flag is not attached to new calls.
        GLCallRecorder recorder;
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        const char* text = "#version 150 core\nvoid main() { x }\n";
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glDeleteShader(shader);
        for (const auto& call : recorder.calls()) {
            EXPECT_EQ(call.error, "") << call.text();
        }
    }
    // The code under test still finds the first error in GL's error flag.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    // The context outlives this test, so the depth test is switched off again for the tests that
    // follow.
    glDisable(GL_DEPTH_TEST);
}

TEST_F(GLCallRecorderTest, OneRecorderAtATime)
{
    GLCallRecorder recorder;
    // The refused second recorder must leave the first one's wrappers in place, which the call
    // recorded after it confirms.
    EXPECT_THROW(GLCallRecorder(), std::logic_error);
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(recorder.lines(), (Lines{"glDisable(GL_CULL_FACE)"}));
}

} // namespace
