// Uniform setters on the driver: one cell per request, values stored on set and sent only by the
// upload (zeros first, Bool as unsigned integers, matrices count 1 untransposed), read back from
// the program; 2D textures bound through the unit cache; other samplers refused at request.

#include "Vexlin/GL/Util.hpp"

#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Vexlin::GL::Type;
using TestSupport::failure;
using TestSupport::fatalMessage;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Vexlin::GL::Util::mkUniformSetter;
using Vexlin::GL::Util::queryUniforms;
using Vexlin::GL::Util::setSampler;
using Vexlin::GL::Util::UniformAccessors;
using I = Vexlin::Core::InputType;
using Lines = std::vector<std::string>;

namespace {

// One uniform of each value type, named u<k> after its position k in `InputType`, and a sampler.
const char* const vertexShader = R"(#version 150 core
uniform bool u0; uniform bvec2 u1; uniform bvec3 u2; uniform bvec4 u3;
uniform uint u4; uniform uvec2 u5; uniform uvec3 u6; uniform uvec4 u7;
uniform int u8; uniform ivec2 u9; uniform ivec3 u10; uniform ivec4 u11;
uniform float u12; uniform vec2 u13; uniform vec3 u14; uniform vec4 u15;
uniform mat2 u16; uniform mat2x3 u17; uniform mat2x4 u18;
uniform mat3x2 u19; uniform mat3 u20; uniform mat3x4 u21;
uniform mat4x2 u22; uniform mat4x3 u23; uniform mat4 u24;
uniform sampler2D tex;
void main() {
    float s = float(u0) + float(u1.y) + float(u2.z) + float(u3.w);
    s += float(u4) + float(u5.y) + float(u6.z) + float(u7.w);
    s += float(u8) + float(u9.y) + float(u10.z) + float(u11.w);
    s += u12 + u13.y + u14.z + u15.w;
    s += u16[1][1] + u17[1][2] + u18[1][3] + u19[2][1] + u20[2][2] + u21[2][3] + u22[3][1] + u23[3][2] + u24[3][3];
    s += texture(tex, vec2(0.5)).x;
    gl_Position = vec4(s);
}
)";

// Writes a constant colour and reads no uniform: it only completes the program, and the vertex
// shader alone uses the uniforms.
const char* const fragmentShader = R"(#version 150 core
out vec4 f0;
void main() { f0 = vec4(1.0); }
)";

// The program is built once and shared by the tests, so uniform values left by one test are still
// there in the next. It is static because a new fixture object is made for each test.
struct UniformSetters : testing::Test {
    static inline GLuint program = 0;

    static void SetUpTestSuite()
    {
        // GL calls need a current context, so this comes before the program is created.
        GLHarness::context();
        program = glCreateProgram();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER, vertexShader}, std::pair{GL_FRAGMENT_SHADER, fragmentShader}}) {
            const GLuint shader = TestSupport::compileShader(type, text);
            glAttachShader(program, shader);
            // Deleting an attached shader only marks it, and GL frees it together with the
            // program.
            glDeleteShader(shader);
        }
        // The link result isn't looked at here. SetUp asserts it, so a failed link stops each test
        // before its body runs.
        glLinkProgram(program);
    }
    static void TearDownTestSuite() { glDeleteProgram(program); }

    void SetUp() override
    {
        // Errors stay recorded until they are fetched, one per call. Draining them here keeps an
        // earlier error from being blamed on this test by the check in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        // The glUniform calls write to the program in use, so it must be current before a test
        // uploads anything.
        glUseProgram(program);
    }
    void TearDown() override
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glUseProgram(0);
    }

    // GL answers -1 for a name that isn't an active uniform. The vertex shader feeds a component
    // of each uniform into gl_Position, so that the linker has no reason to drop one.
    static GLint location(const std::string& name) { return glGetUniformLocation(program, name.c_str()); }
};

// --- a sample value of each value type --------------------------------------------------------
// Components are numbered in memory order from 0: a Bool component i is true for even i, a Word
// i + 1, an Int -(i + 1), a Float i + 0.5.

template <class S> S scalarAt(int i)
{
    // Apart from Bool, which can only alternate, each position gets a different value, so a
    // swapped or missing component shows up. Int values are negative to reveal an unsigned
    // conversion, and the halves are exact in a float and can be compared with ==.
    if constexpr (std::is_same_v<S, bool>) {
        return i % 2 == 0;
    } else if constexpr (std::is_same_v<S, std::uint32_t>) {
        return static_cast<std::uint32_t>(i + 1);
    } else if constexpr (std::is_same_v<S, std::int32_t>) {
        return -(i + 1);
    } else {
        return static_cast<float>(i) + 0.5f;
    }
}

// Fills a value of any host type by walking its fields recursively. The counter is passed by
// reference and advances once per scalar, so numbering carries on from one inner vector to the
// next: three inner vectors of two floats get 0.5, 1.5, then 2.5, 3.5, then 4.5, 5.5.
template <class T> T sampleValue(int& i)
{
    if constexpr (std::is_arithmetic_v<T>) {
        return scalarAt<T>(i++);
    } else {
        T v{};
        // A fold over the comma operator runs strictly from left to right, so components are
        // numbered in the order in which the fields are listed.
        std::apply(
            [&](auto... field) {
                ((v.*field = sampleValue<std::remove_reference_t<decltype(v.*field)>>(i)), ...);
            },
            T::fields);
        return v;
    }
}

// Finds the scalar inside a host type by peeling one vector layer at a time: V4<V4<float>> becomes
// V4<float> and then float. A type that isn't such a template ends the recursion as itself.
template <class T> struct ScalarOf {
    using type = T;
};
template <template <class> class V, class C> struct ScalarOf<V<C>> {
    using type = typename ScalarOf<C>::type;
};

// The readable form of sample component i, as the call recorder writes it.
template <class S> std::string componentText(int i)
{
    // Bool is written as 1 or 0 because it is sent as an unsigned integer. The float text is put
    // together by hand, since std::to_string would print six decimals, as in 0.500000.
    if constexpr (std::is_same_v<S, bool>) {
        return i % 2 == 0 ? "1" : "0";
    } else if constexpr (std::is_same_v<S, std::uint32_t>) {
        return std::to_string(i + 1);
    } else if constexpr (std::is_same_v<S, std::int32_t>) {
        return std::to_string(-(i + 1));
    } else {
        return std::to_string(i) + ".5";
    }
}

// What GL reports for the first n components of a uniform, as sample component numbers would
// give them (Bool and Word through the unsigned query, Int the signed, Float the float one).
template <class S> bool readsBackAsSample(GLuint program, GLint location, int n)
{
    // Each pass fetches the whole uniform and compares component i. The arrays hold 16 entries
    // because GL writes all components of the uniform, and the largest type here, mat4, has 16.
    for (int i = 0; i < n; ++i) {
        GLuint u[16] = {};
        GLint s[16] = {};
        GLfloat f[16] = {};
        bool same = false;
        if constexpr (std::is_same_v<S, bool>) {
            glGetUniformuiv(program, location, u);
            same = u[i] == (i % 2 == 0 ? 1u : 0u);
        } else if constexpr (std::is_same_v<S, std::uint32_t>) {
            glGetUniformuiv(program, location, u);
            same = u[i] == static_cast<GLuint>(i + 1);
        } else if constexpr (std::is_same_v<S, std::int32_t>) {
            glGetUniformiv(program, location, s);
            same = s[i] == -(i + 1);
        } else {
            glGetUniformfv(program, location, f);
            same = f[i] == static_cast<float>(i) + 0.5f;
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

// The upload call of each value type, in `InputType` order, and its element count.
const struct {
    // The entry counts the scalars in the array passed to the call, not the call's own count
    // argument, which is 1 throughout. A mat2x3 therefore has 6 here.
    const char* call;
    int elements;
} uploadCalls[25] = {
    {"glUniform1uiv", 1},         {"glUniform2uiv", 2},        {"glUniform3uiv", 3},
    {"glUniform4uiv", 4},         {"glUniform1uiv", 1},        {"glUniform2uiv", 2},
    {"glUniform3uiv", 3},         {"glUniform4uiv", 4},        {"glUniform1iv", 1},
    {"glUniform2iv", 2},          {"glUniform3iv", 3},         {"glUniform4iv", 4},
    {"glUniform1fv", 1},          {"glUniform2fv", 2},         {"glUniform3fv", 3},
    {"glUniform4fv", 4},          {"glUniformMatrix2fv", 4},   {"glUniformMatrix2x3fv", 6},
    {"glUniformMatrix2x4fv", 8},  {"glUniformMatrix3x2fv", 6}, {"glUniformMatrix3fv", 9},
    {"glUniformMatrix3x4fv", 12}, {"glUniformMatrix4x2fv", 8}, {"glUniformMatrix4x3fv", 12},
    {"glUniformMatrix4fv", 16},
};

// Runs one value type through its whole cycle: request, upload of the initial zeros, set, get,
// upload of the sample, and read back from GL. The program must be in use, and T must be one of
// the 25 value types because it indexes the table above.
template <I T> void checkValueUniform(GLuint program, GLint location, const RenderState& state)
{
    using V = HostValue<T>;
    using S = typename ScalarOf<V>::type;
    const auto k = static_cast<std::size_t>(T);
    const std::string call = uploadCalls[k].call;
    const int n = uploadCalls[k].elements;
    // Builds the fixed start of the expected line, such as "glUniform3uiv(7, 1, " for location 7.
    // Only the matrix calls take a transpose argument, so GL_FALSE is added just for them.
    const std::string head = call + "(" + std::to_string(location) + ", 1, " +
                             (call.find("Matrix") != std::string::npos ? "GL_FALSE, " : "");
    std::string zeros, sample;
    // Both lists are joined with ", " in the recorder's format. A zero is written "0" for each
    // scalar type, floats included.
    for (int i = 0; i < n; ++i) {
        zeros += (i == 0 ? "" : ", ") + std::string("0");
        sample += (i == 0 ? "" : ", ") + componentText<S>(i);
    }

    // The three accessors work on one cell: the setter writes it, the getter reads it and the
    // upload sends it to the location given.
    const UniformAccessors a = mkUniformSetter(state, T);
    const auto* set = a.setter.accessIf<T>();
    const auto* get = a.getter.accessIf<T>();
    // Both pointers are null if the request came back with the alternative of another type, and
    // they are called below.
    ASSERT_TRUE(set && get);
    EXPECT_EQ(a.setter.index(), k);
    EXPECT_EQ(a.getter.index(), k);

    GLCallRecorder recorder;
    a.upload(location); // before any set: zeros
    int i = 0;
    const V value = sampleValue<V>(i);
    (*set)(value);
    // The single line is the upload of zeros made before the set.
    EXPECT_EQ(recorder.lines().size(), 1u); // setting makes no call
    // Comparing the printed forms lets one expectation serve scalars, vectors and matrices alike.
    EXPECT_EQ(Vexlin::Core::show((*get)()), Vexlin::Core::show(value));
    a.upload(location);
    EXPECT_EQ(recorder.lines(), (Lines{head + "[" + zeros + "])", head + "[" + sample + "])"}));
    // GL's copy is checked as well, since the recorded call only shows what was sent, not what the
    // program kept.
    EXPECT_TRUE(readsBackAsSample<S>(program, location, n));
}

TEST_F(UniformSetters, EveryValueTypeSendsItsElementsThroughItsCall)
{
    const RenderState state = newRenderState(2);
    const auto types = queryUniforms(program).types;
    // The type is a template argument and must be known at compile time, so a pack of the indices
    // 0 to 24 takes the place of a loop. Each index runs in a lambda of its own, which means that
    // a failed ASSERT skips the rest of that type only.
    [&]<std::size_t... K>(std::index_sequence<K...>)
    {
        (
            [&] {
                constexpr I T = static_cast<I>(K);
                const std::string name = "u" + std::to_string(K);
                SCOPED_TRACE(Vexlin::Core::show(T));
                // The program's uniform has the type whose setter is tried.
                ASSERT_EQ(types.at(name).get(), T);
                checkValueUniform<T>(program, location(name), state);
            }(),
            ...);
    }
    (std::make_index_sequence<25>{});
}

TEST_F(UniformSetters, ValuesReachGLOnlyThroughTheUpload)
{
    const RenderState state = newRenderState(2);
    const GLint l = location("u12");
    const UniformAccessors a = mkUniformSetter(state, I::Float);
    const auto& set = *a.setter.accessIf<I::Float>();
    const auto& get = *a.getter.accessIf<I::Float>();
    // The getter reads the cell, so it gives zero before the first set, without asking GL.
    EXPECT_EQ(get(), 0.0f);
    GLCallRecorder recorder;
    set(1.0f);
    set(2.0f);
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(get(), 2.0f);
    a.upload(l);
    a.upload(l);
    EXPECT_EQ(get(), 2.0f); // uploads never change the value
    // Only the last value set is sent, and the 1 is never seen by GL. The same line appears twice
    // because value uploads aren't skipped when nothing has changed, unlike texture binds.
    const std::string line = "glUniform1fv(" + std::to_string(l) + ", 1, [2])";
    EXPECT_EQ(recorder.lines(), (Lines{line, line}));

    // Every request makes its own cell.
    const UniformAccessors b = mkUniformSetter(state, I::Float);
    // The first request's cell holds 2 at this point, so a zero here shows that the two don't
    // share storage.
    EXPECT_EQ((*b.getter.accessIf<I::Float>())(), 0.0f);
}

TEST_F(UniformSetters, VectorsOfBoolAndMatricesInMemoryOrder)
{
    const RenderState state = newRenderState(2);
    const UniformAccessors bools = mkUniformSetter(state, I::V3B);
    (*bools.setter.accessIf<I::V3B>())({true, false, true});
    // The host value is three inner vectors of two floats, and its six scalars go out in memory
    // order as 1 to 6.
    const UniformAccessors m23 = mkUniformSetter(state, I::M23F);
    (*m23.setter.accessIf<I::M23F>())({{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}});
    const UniformAccessors m44 = mkUniformSetter(state, I::M44F);
    (*m44.setter.accessIf<I::M44F>())({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const std::string l2 = std::to_string(location("u2")), l17 = std::to_string(location("u17")),
                      l24 = std::to_string(location("u24"));
    // The recorder starts after the values are set, so it sees the uploads alone.
    GLCallRecorder recorder;
    bools.upload(location("u2"));
    m23.upload(location("u17"));
    m44.upload(location("u24"));
    EXPECT_EQ(recorder.lines({"glUniform3uiv", "glUniformMatrix2x3fv", "glUniformMatrix4fv"}),
              (Lines{"glUniform3uiv(" + l2 + ", 1, [1, 0, 1])",
                     "glUniformMatrix2x3fv(" + l17 + ", 1, GL_FALSE, [1, 2, 3, 4, 5, 6])",
                     "glUniformMatrix4fv(" + l24 +
                         ", 1, GL_FALSE, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16])"}));
    // GL holds the square matrix with each inner vector as a column.
    GLfloat m[16] = {};
    glGetUniformfv(program, location("u24"), m);
    // GL returns matrices column by column, so entry 4 is the first element of the second column,
    // which is the start of the second inner vector.
    EXPECT_EQ(m[4], 5.0f);
    EXPECT_EQ(m[15], 16.0f);
}

TEST_F(UniformSetters, OtherSamplerTypesAreRefusedWhenAskedFor)
{
    const RenderState state = newRenderState(2);
    GLCallRecorder recorder;
    // Types 0 to 24 are the plain values and 25 to 60 the samplers. FTexture2D is the one sampler
    // that has a setter, so it is passed over.
    for (std::size_t k = 25; k < 61; ++k) {
        const I type = static_cast<I>(k);
        if (type == I::FTexture2D) {
            continue;
        }
        // The request itself must fail, so that an unusable sampler is noticed before any set or
        // upload can be tried.
        const TestSupport::Failure f = failure([&] { mkUniformSetter(state, type); });
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error) << Vexlin::Core::show(type);
        EXPECT_EQ(f.message,
                  "src\\lib\\Vexlin\\GL\\Util:(332,1)-(360,143): Non-exhaustive patterns in function "
                  "mkUniformSetter")
            << Vexlin::Core::show(type);
    }
    EXPECT_TRUE(recorder.lines().empty());
}

// GL reports the 2D binding of the active unit only, so the unit asked about is made active for
// the query. The previous one is restored afterwards, which keeps the helper from disturbing later
// checks of the active unit.
GLint boundOn(GLint unit)
{
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glActiveTexture(static_cast<GLenum>(active));
    return bound;
}

TEST_F(UniformSetters, TexturesBindThroughTheUnitCache)
{
    GLuint names[2] = {};
    glGenTextures(2, names);
    // glGenTextures only reserves names, and the first bind turns each one into a texture object.
    // The bind of 0 after the loop leaves unit 0 without either of them.
    for (GLuint n : names) {
        glBindTexture(GL_TEXTURE_2D, n);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::string t1 = std::to_string(names[0]), t2 = std::to_string(names[1]);
    const RenderState state = newRenderState(4);
    // For a texture the upload's argument is the unit to bind on, not a uniform location as it is
    // for values. Both accessors use the cache of the same state.
    const UniformAccessors a = mkUniformSetter(state, I::FTexture2D);
    const UniformAccessors b = mkUniformSetter(state, I::FTexture2D);
    EXPECT_EQ((*a.getter.accessIf<I::FTexture2D>())().textureObject, 0u);

    GLCallRecorder recorder;
    // Never set: texture 0 is bound on the unit's first upload, then not again.
    a.upload(1);
    a.upload(1);
    // The entry starts at -1, which differs from texture 0, so the first upload binds and stores
    // 0. The second finds 0 there and makes no call.
    EXPECT_EQ(recorder.lines(), (Lines{"glActiveTexture(GL_TEXTURE1)", "glBindTexture(GL_TEXTURE_2D, 0)"}));
    EXPECT_EQ(state.textureUnitState.read(1), 0);

    recorder.clear();
    (*a.setter.accessIf<I::FTexture2D>())(TextureData{names[0]});
    a.upload(2);
    a.upload(2);
    EXPECT_EQ(recorder.lines(),
              (Lines{"glActiveTexture(GL_TEXTURE2)", "glBindTexture(GL_TEXTURE_2D, " + t1 + ")"}));
    // The bind is also noted in the cache, and this entry is what made the second upload silent.
    EXPECT_EQ(state.textureUnitState.read(2), names[0]);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2); // left active
    EXPECT_EQ(boundOn(2), static_cast<GLint>(names[0]));

    // The per-frame reset makes the next upload bind again.
    recorder.clear();
    // GL still has the texture bound here. Only the cache has forgotten it, so the bind that
    // follows is due to the -1 alone.
    state.textureUnitState.fill(-1);
    a.upload(2);
    EXPECT_EQ(recorder.lines(),
              (Lines{"glActiveTexture(GL_TEXTURE2)", "glBindTexture(GL_TEXTURE_2D, " + t1 + ")"}));

    // Two uniforms on one unit rebind on every upload; an entry that already names the texture
    // (written by other code sharing the cache) saves the bind.
    recorder.clear();
    (*b.setter.accessIf<I::FTexture2D>())(TextureData{names[1]});
    // The entry of unit 0 goes from -1 to the first texture, to the second and back to the first,
    // and each change costs a bind.
    a.upload(0);
    b.upload(0);
    a.upload(0);
    state.textureUnitState.write(3, names[1]);
    b.upload(3);
    // Three binds of two calls each make six lines. The upload to unit 3 adds none, because its
    // entry was set to the second texture just before.
    EXPECT_EQ(recorder.lines(),
              (Lines{"glActiveTexture(GL_TEXTURE0)", "glBindTexture(GL_TEXTURE_2D, " + t1 + ")",
                     "glActiveTexture(GL_TEXTURE0)", "glBindTexture(GL_TEXTURE_2D, " + t2 + ")",
                     "glActiveTexture(GL_TEXTURE0)", "glBindTexture(GL_TEXTURE_2D, " + t1 + ")"}));
    EXPECT_EQ(boundOn(0), static_cast<GLint>(names[0]));

    // A unit outside the cache stops the upload before anything changes.
    recorder.clear();
    // With four units, -1 and 4 are the nearest invalid ones. The message comes from the cache's
    // read, which takes place before any GL call.
    for (const std::int32_t unit : {-1, 4}) {
        const TestSupport::Failure f = failure([&] { a.upload(unit); });
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        EXPECT_EQ(f.message, "src\\lib\\Vexlin\\GL\\Type (MutableArray.read): index out of bounds (" +
                                 std::to_string(unit) + ",4)");
    }
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_EQ(state.textureUnitState.read(0), names[0]);

    // Makes unit 0 active again for the tests that follow. Deleting the textures also releases
    // them from the units of this context where they are still bound.
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, names);
}

TEST_F(UniformSetters, SamplersPointAtAUnit)
{
    const GLint l = location("tex");
    GLCallRecorder recorder;
    setSampler(l, 3);
    // 2 to the power of 32, plus 5, keeps only 5 in its low half, so the call receives unit 5.
    setSampler(l, (std::int64_t{1} << 32) + 5); // the low 32 bits
    const std::string s = std::to_string(l);
    EXPECT_EQ(recorder.lines(), (Lines{"glUniform1i(" + s + ", 3)", "glUniform1i(" + s + ", 5)"}));
    GLint unit = -1;
    // For a sampler GL returns the unit number that it points at, here the one from the later
    // call.
    glGetUniformiv(program, l, &unit);
    EXPECT_EQ(unit, 5);
}

} // namespace
