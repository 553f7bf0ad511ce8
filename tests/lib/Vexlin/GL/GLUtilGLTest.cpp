// The GL helpers on the driver: reading and naming the GL error and framebuffer states, shader
// compilation with its log on standard output, program logs, one-value queries and the
// introspection of linked programs.

#include "Vexlin/GL/Util.hpp"

#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Vexlin::GL::Util;
using TestSupport::failure;
using TestSupport::fatalMessage;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Vexlin::FailureKind;
using Vexlin::Core::ByteString;

namespace {

// GLSL wants the #version directive before anything but blanks and comments, so the shader texts
// below start with this prefix and append their stage. Its closing line end keeps the extension
// directive apart from the code that follows.
const char* const header = "#version 150 core\n#extension GL_EXT_gpu_shader4 : enable\n";

// What `body` writes to standard output.
std::string stdoutOf(const std::function<void()>& body)
{
    // The capture ends only after body has returned, so a body that may raise has to catch inside
    // itself, as the tests of failing shaders do by calling failure() within it. Google Test
    // allows one capture of standard output at a time, so these calls must not be nested;
    // linkProgram makes them too.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// The shader's info log as GL gives it.
std::string shaderLog(GLuint shader)
{
    // The zero fill makes the result an empty string if GL writes nothing. A log of more than 4095
    // characters would be cut, since the last byte is kept for the terminating zero.
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    return log;
}

struct GLState : testing::Test {
    void SetUp() override
    {
        GLHarness::context();
        // Each glGetError call returns and clears one flag, and GL may hold several. Draining them
        // all keeps an error left by an earlier test from being reported by the first checkGL of
        // this one.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

using GLStateNamesOnDriver = GLState;

TEST_F(GLStateNamesOnDriver, CheckGLReadsAndClearsOneError)
{
    EXPECT_EQ(checkGL().bytes, "OK");
    EXPECT_EQ(checkGL().bytes, "OK");
    // The rejected call changes no binding; its one effect is the pending INVALID_ENUM that the
    // next check must find.
    glBindBuffer(0x1234, 0); // not a buffer target
    {
        // The recorder lives for this block alone, so its list holds what checkGL itself calls: a
        // single glGetError, with no loop to drain further flags.
        GLCallRecorder recorder;
        EXPECT_EQ(checkGL().bytes, "INVALID_ENUM");
        EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"glGetError()"}));
    }
    // Reading the error has cleared it, so a second check is back to OK.
    EXPECT_EQ(checkGL().bytes, "OK");
}

TEST_F(GLStateNamesOnDriver, CheckFBOLooksAtTheDrawFramebufferOnly)
{
    // GL_FRAMEBUFFER binds both the draw and the read target, so the test starts with the default
    // framebuffer in both places.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        GLCallRecorder recorder;
        EXPECT_EQ(checkFBO().bytes, "FRAMEBUFFER_COMPLETE");
        EXPECT_EQ(recorder.lines(),
                  (std::vector<std::string>{"glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER)"}));
    }

    GLuint fbo = 0, texture = 0;
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &texture);
    // Bound for reading only: the draw framebuffer is still the default one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The new framebuffer has no attachment and would not be complete. Getting COMPLETE here shows
    // that the read binding is not consulted.
    EXPECT_EQ(checkFBO().bytes, "FRAMEBUFFER_COMPLETE");

    // No attachment at all: a status without a name of its own.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // GL answers GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT here, which the name table leaves to
    // its fallback text.
    EXPECT_EQ(checkFBO().bytes, "Unknown error");

    // An attachment without storage is incomplete.
    glBindTexture(GL_TEXTURE_2D, texture);
    // The texture object exists since it was bound above, which attaching needs, but its level 0
    // has no image yet, so GL accepts the attachment and reports it as incomplete.
    glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0);
    EXPECT_EQ(checkFBO().bytes, "FRAMEBUFFER_INCOMPLETE_ATTACHMENT");

    // The null pointer allocates the 4 by 4 image without filling it. The texture is still
    // attached, and GL works out completeness from its present state, so no second attachment call
    // is needed.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(checkFBO().bytes, "FRAMEBUFFER_COMPLETE");
    // An incomplete framebuffer is a status and not a GL error, so the steps above must leave no
    // flag behind.
    EXPECT_EQ(checkGL().bytes, "OK");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

using ShaderCompilation = GLState;

TEST_F(ShaderCompilation, GoodShaderWritesItsLogBeforeTheStatusIsRead)
{
    const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
    const std::string source =
        std::string(header) + "in vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n";
    // Both results outlive the block so that they can be compared after the recorder is gone; the
    // log query below would otherwise add its own calls to the list.
    std::string out;
    std::vector<std::string> calls;
    {
        GLCallRecorder recorder;
        out = stdoutOf([&] { compileShader(shader, {ByteString(source)}); });
        calls = recorder.lines();
    }

    // Mesa may warn about the extension line: whatever the log is, it is written as GL gives it
    // and followed by one line end; an empty log writes nothing at all.
    const std::string log = shaderLog(shader);
    EXPECT_EQ(out, log.empty() ? "" : log + "\n");
    const std::string s = std::to_string(shader);
    // The expected order puts the log before the status. Since compileShader raises on a bad
    // status, asking for the status first would lose the log in just the case where it is needed.
    // The null last argument of glShaderSource means that the text is zero-terminated.
    std::vector<std::string> expected{
        "glShaderSource(" + s + ", 1, [" + "\"" +
            "#version 150 core\\n#extension GL_EXT_gpu_shader4 : enable\\nin vec3 position;\\nvoid main() { "
            "gl_Position = vec4(position, 1.0); }\\n\"], null)",
        "glCompileShader(" + s + ")",
        "glGetShaderiv(" + s + ", GL_INFO_LOG_LENGTH, out)",
    };
    // With an empty log the fetch is left out altogether. Otherwise the buffer size passed is GL's
    // log length, which counts the terminating zero: a log of 10 characters is fetched with 11.
    if (!log.empty()) {
        expected.push_back("glGetShaderInfoLog(" + s + ", " + std::to_string(log.size() + 1) + ", out, out)");
    }
    expected.push_back("glGetShaderiv(" + s + ", GL_COMPILE_STATUS, out)");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(glGetShaderiv1(GL_COMPILE_STATUS, shader), GL_TRUE);
    glDeleteShader(shader);
}

TEST_F(ShaderCompilation, BadShaderWritesItsLogThenFails)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    // The missing semicolon after vec4(1.0) is the syntax error that makes the compilation fail.
    const std::string source = std::string(header) + "out vec4 f0;\nvoid main() { f0 = vec4(1.0) }\n";
    TestSupport::Failure f;
    const std::string out =
        stdoutOf([&] { f = failure([&] { compileShader(shader, {ByteString(source)}); }); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.kind, FailureKind::UserError);
    EXPECT_EQ(f.message, "compileShader failed!");
    const std::string log = shaderLog(shader);
    // The comparisons below would prove little with an empty log, so the test stops here if the
    // driver gives none.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("error"), std::string::npos) << log;
    EXPECT_EQ(out, log + "\n");
    glDeleteShader(shader);
}

TEST_F(ShaderCompilation, PiecesAreJoinedWithNothingBetweenThem)
{
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    // Neither piece is a shader by itself: main opens in the first and closes in the second. A
    // good compile status therefore shows that both reached GL, in this order.
    const std::vector<ByteString> pieces{std::string(header) + "out vec4 f0;\nvoid main() {",
                                         " f0 = vec4(1.0); }\n"};
    stdoutOf([&] { compileShader(shader, pieces); });
    EXPECT_EQ(glGetShaderiv1(GL_COMPILE_STATUS, shader), GL_TRUE);

    // No pieces: a count of 0, which GL accepts (whether the empty text compiles is the
    // driver's affair).
    std::string out;
    std::vector<std::string> calls;
    {
        GLCallRecorder recorder;
        // The same shader object is used again, as glShaderSource replaces its former text.
        // failure() absorbs a raised failure if there is one, and its result is not looked at, so
        // the test holds whichever way the driver decides.
        out = stdoutOf([&] { failure([&] { compileShader(shader, {}); }); });
        calls = recorder.lines({"glShaderSource"});
    }
    EXPECT_EQ(calls,
              (std::vector<std::string>{"glShaderSource(" + std::to_string(shader) + ", 0, [], null)"}));
    const std::string log = shaderLog(shader);
    EXPECT_EQ(out, log.empty() ? "" : log + "\n");
    glDeleteShader(shader);
}

// A linked program of the given stage texts (the log of its link is left for the test).
GLuint linkProgram(const std::string& vertex, const std::string& fragment)
{
    GLuint program = glCreateProgram();
    // The pairs hold pointers so that the stage texts are not copied into the list; both strings
    // outlive the loop.
    for (auto [type, text] :
         {std::pair{GL_VERTEX_SHADER, &vertex}, std::pair{GL_FRAGMENT_SHADER, &fragment}}) {
        const GLuint shader = glCreateShader(type);
        // Before C++20 a lambda cannot capture a structured binding, hence the new variable text
        // made from it. The log is swallowed, but a stage that does not compile raises out of this
        // helper, so callers must pass texts that compile.
        stdoutOf([&, text = text] { compileShader(shader, {ByteString(*text)}); });
        glAttachShader(program, shader);
        // An attached shader is only marked for deletion and lives on until the program lets go of
        // it. That is why the tests have nothing but the program to delete.
        glDeleteShader(shader);
    }
    // The link status is not looked at, which lets ProgramLogs use this helper for a program that
    // fails to link; the other callers have to check it themselves where they depend on it.
    glLinkProgram(program);
    return program;
}

// What each variable does here decides what introspection finds. The attribute unused is never
// read and so is not active, gl_VertexID is read and so may be listed, and weights is read at
// index 2, which makes GL report it as an array with a size above 1.
const std::string vertexShader = std::string(header) + R"(in vec3 position;
in vec2 uv;
in vec4 unused;
out vec2 coord;
uniform float weights[4];
uniform mat4 MVP;
void main() {
    coord = uv * weights[2];
    gl_Position = MVP * vec4(position, float(gl_VertexID));
}
)";

// Reading coord keeps uv and weights alive through the link, as a linker may drop inputs whose
// results nobody uses. The sampler is the third active uniform beside weights and MVP.
const std::string fragmentShader = std::string(header) + R"(in vec2 coord;
uniform sampler2D tex;
out vec4 f0;
void main() {
    f0 = texture(tex, coord);
}
)";

using ProgramLogs = GLState;

TEST_F(ProgramLogs, WrittenWhateverTheLinkStatus)
{
    const GLuint linked = linkProgram(vertexShader, fragmentShader);
    ASSERT_EQ(glGetProgramiv1(GL_LINK_STATUS, linked), GL_TRUE);
    char log[4096] = {};
    glGetProgramInfoLog(linked, sizeof log, nullptr, log);
    EXPECT_EQ(stdoutOf([&] { printProgramLog(linked); }),
              std::string(log).empty() ? "" : std::string(log) + "\n");

    // A vertex stage without main: the link fails, its log is written all the same.
    const std::string noMain = std::string(header) + "void helper() {}\n";
    // Each stage compiles by itself, so linkProgram gets through; the missing main only shows at
    // the link.
    const GLuint failed = linkProgram(noMain, fragmentShader);
    ASSERT_EQ(glGetProgramiv1(GL_LINK_STATUS, failed), GL_FALSE);
    // The buffer still holds the first program's log, but GL ends what it writes with a zero, so
    // nothing of the old text is read.
    glGetProgramInfoLog(failed, sizeof log, nullptr, log);
    ASSERT_FALSE(std::string(log).empty());
    EXPECT_EQ(stdoutOf([&] { printProgramLog(failed); }), std::string(log) + "\n");
    EXPECT_EQ(checkGL().bytes, "OK");
    glDeleteProgram(linked);
    glDeleteProgram(failed);
}

TEST_F(ProgramLogs, OneValueQueries)
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    EXPECT_EQ(glGetIntegerv1(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), units);
    EXPECT_GE(units, 16);
    const GLuint program = linkProgram(vertexShader, fragmentShader);
    EXPECT_EQ(glGetProgramiv1(GL_LINK_STATUS, program), GL_TRUE);
    // An array of a basic type counts as one active uniform however many elements it has: weights,
    // MVP and tex make 3.
    EXPECT_EQ(glGetProgramiv1(GL_ACTIVE_UNIFORMS, program), 3);
    glDeleteProgram(program);
}

using Introspection = GLState;

TEST_F(Introspection, ActiveAttributesAndUniformsOfALinkedProgram)
{
    const GLuint program = linkProgram(vertexShader, fragmentShader);
    ASSERT_EQ(glGetProgramiv1(GL_LINK_STATUS, program), GL_TRUE);

    // The unused attribute is not active; Mesa reports the built-in vertex id without a location.
    const auto streams = queryStreams(program);
    std::vector<std::string> attributes;
    for (const auto& [name, location] : streams.locations) {
        attributes.push_back(name.bytes);
        // Searching backwards from position 0 can only match at the start, so this is a test for
        // the prefix gl_.
        if (name.bytes.rfind("gl_", 0) == 0) {
            // GL gives a built-in the location -1, which becomes 4294967295 in the unsigned map
            // for attributes.
            EXPECT_EQ(location, 4294967295u) << name.bytes;
        } else {
            EXPECT_EQ(location, static_cast<std::uint32_t>(glGetAttribLocation(program, name.bytes.c_str())));
        }
    }
    EXPECT_NE(std::find(attributes.begin(), attributes.end(), "position"), attributes.end());
    EXPECT_NE(std::find(attributes.begin(), attributes.end(), "uv"), attributes.end());
    EXPECT_EQ(std::find(attributes.begin(), attributes.end(), "unused"), attributes.end());
    EXPECT_EQ(streams.types.at("position").get(), InputType::V3F);
    EXPECT_EQ(streams.types.at("uv").get(), InputType::V2F);
    // Every active name is in both maps, the one without a location included.
    EXPECT_EQ(streams.types.size(), streams.locations.size());

    // The array uniform is reported under its first element's name; its type fails when read,
    // and only then.
    const auto uniforms = queryUniforms(program);
    EXPECT_EQ(uniforms.locations.size(), 3u);
    EXPECT_EQ(uniforms.locations.at("weights[0]"), glGetUniformLocation(program, "weights[0]"));
    EXPECT_EQ(uniforms.locations.at("MVP"), glGetUniformLocation(program, "MVP"));
    EXPECT_EQ(uniforms.types.at("MVP").get(), InputType::M44F);
    EXPECT_EQ(uniforms.types.at("tex").get(), InputType::FTexture2D);
    // Building the maps and reading the types of MVP and tex went through before this, so one
    // array uniform does not spoil the query for the others.
    EXPECT_EQ(fatalMessage([&] { uniforms.types.at("weights[0]").get(); }),
              "src\\lib\\Vexlin\\GL\\Util:(214,1)-(279,36): Non-exhaustive patterns in function fromGLType");

    // The longest name is whole: GL's maximal length counts its terminating zero.
    std::size_t longest = 0;
    for (const auto& [name, location] : uniforms.locations) {
        longest = std::max(longest, name.bytes.size());
    }
    // The longest of the three names is weights[0] with 10 characters, so GL's maximum is 11. A
    // name cut short by too small a buffer would break the equality.
    EXPECT_EQ(static_cast<GLint>(longest) + 1, glGetProgramiv1(GL_ACTIVE_UNIFORM_MAX_LENGTH, program));
    EXPECT_EQ(checkGL().bytes, "OK");
    glDeleteProgram(program);
}

TEST_F(Introspection, TheEnumerationsCallsInOrder)
{
    // The shader reads neither an input nor gl_VertexID, so the program has no active attribute at
    // all.
    const std::string vertex = std::string(header) + "void main() { gl_Position = vec4(0.0); }\n";
    const std::string fragment =
        std::string(header) + "uniform vec4 colour;\nout vec4 f0;\nvoid main() { f0 = colour; }\n";
    const GLuint program = linkProgram(vertex, fragment);
    const std::string p = std::to_string(program);
    // Looked up before the recorder starts, or this call would stand in the list as well.
    const GLint colour = glGetUniformLocation(program, "colour");
    GLCallRecorder recorder;
    // The attribute query has to come before the uniform query, since the expected list has their
    // calls in that order. The 7 in it is the buffer size for the name: 6 characters of colour and
    // the terminating zero.
    const auto streams = queryStreams(program);
    const auto uniforms = queryUniforms(program);
    EXPECT_TRUE(streams.locations.empty());
    EXPECT_TRUE(streams.types.empty());
    EXPECT_EQ(uniforms.locations, (NameMap<std::int32_t>{{"colour", colour}}));
    // No attribute index is asked for when there is none.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                    "glGetProgramiv(" + p + ", GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, out)",
                                    "glGetProgramiv(" + p + ", GL_ACTIVE_ATTRIBUTES, out)",
                                    "glGetProgramiv(" + p + ", GL_ACTIVE_UNIFORM_MAX_LENGTH, out)",
                                    "glGetProgramiv(" + p + ", GL_ACTIVE_UNIFORMS, out)",
                                    "glGetActiveUniform(" + p + ", 0, 7, null, out, out, out)",
                                    "glGetUniformLocation(" + p + ", \"colour\")",
                                }));
    glDeleteProgram(program);
}

} // namespace
