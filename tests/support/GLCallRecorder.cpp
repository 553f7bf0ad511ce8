/*
 * Records the GL calls made through libepoxy's function pointers as readable text, together with
 * the errors the driver reports for them. One macro table lists the entry points with a formatting
 * kind per argument, and from it come an entry type, a hook and an install/restore pair per row.
 * While a recorder exists, a call runs through its hook, which formats the arguments, appends an
 * entry to the shared recording, and then forwards to the driver. The debug callback runs inside
 * that driver call and attaches errors to the newest entry. The recording, the active pointer and
 * the hook pointers are file-wide state, so one recorder at a time can exist.
 */
#include "support/GLCallRecorder.hpp"

#include "support/GLHarness.hpp"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace TestSupport {

namespace {

// --- readable forms of argument values ----------------------------------------------------------

template <class T> std::string number(T v)
{
    // The buffer holds the longest shortest-form double (about 24 characters) and a 64-bit integer
    // with its sign, so the conversion cannot run out of room.
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale and gives the shortest text that reads back to the same
    // value, so 0.5f becomes "0.5" and 1.0f becomes "1". Expected lines in tests can rely on that
    // form.
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    (void)ec;
    return std::string(buffer.data(), end);
}

// Gives lower-case digits without leading zeros: 255 becomes "0xff". A 64-bit value needs at most
// 16 digits.
std::string hex(std::uint64_t v)
{
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, 16);
    (void)ec;
    return "0x" + std::string(buffer.data(), end);
}

// Writes a C string as a quoted literal, escaping newline, quote and backslash so that a
// multi-line shader source stays on one line of output. Other characters pass through unchanged. A
// null pointer gives null without quotes, which keeps it apart from the text "null".
std::string quoted(const char* text)
{
    if (!text) {
        return "null";
    }
    std::string out = "\"";
    // Reads up to the terminating zero, so the text must have one.
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '\n':
            out += "\\n";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += *c;
        }
    }
    return out + "\"";
}

// Pairs a GL value with its spelling. The view refers to a string literal made by the macro below,
// so it stays valid for the whole run.
struct TokenName {
    std::uint32_t value;
    std::string_view name;
};

// The # operator takes the token before macro expansion, so the name is the spelling "GL_BLEND"
// while the value is the number it stands for. The trailing comma belongs to the macro, which lets
// the tables list entries without separators.
#define ZINTRA_GL_NAME(token) TokenName{token, #token},

// Names of the enumeration values the engine passes (values 0 and 1 stand for too many names to
// be named here; they print as numbers).
constexpr TokenName enumNames[] = {
    // clang-format off
    ZINTRA_GL_NAME(GL_NEVER) ZINTRA_GL_NAME(GL_LESS) ZINTRA_GL_NAME(GL_EQUAL) ZINTRA_GL_NAME(GL_LEQUAL)
    ZINTRA_GL_NAME(GL_GREATER) ZINTRA_GL_NAME(GL_NOTEQUAL) ZINTRA_GL_NAME(GL_GEQUAL) ZINTRA_GL_NAME(GL_ALWAYS)
    ZINTRA_GL_NAME(GL_SRC_COLOR) ZINTRA_GL_NAME(GL_ONE_MINUS_SRC_COLOR) ZINTRA_GL_NAME(GL_SRC_ALPHA)
    ZINTRA_GL_NAME(GL_ONE_MINUS_SRC_ALPHA) ZINTRA_GL_NAME(GL_DST_ALPHA) ZINTRA_GL_NAME(GL_ONE_MINUS_DST_ALPHA)
    ZINTRA_GL_NAME(GL_DST_COLOR) ZINTRA_GL_NAME(GL_ONE_MINUS_DST_COLOR) ZINTRA_GL_NAME(GL_SRC_ALPHA_SATURATE)
    ZINTRA_GL_NAME(GL_CONSTANT_COLOR) ZINTRA_GL_NAME(GL_ONE_MINUS_CONSTANT_COLOR)
    ZINTRA_GL_NAME(GL_CONSTANT_ALPHA) ZINTRA_GL_NAME(GL_ONE_MINUS_CONSTANT_ALPHA) ZINTRA_GL_NAME(GL_FUNC_ADD)
    ZINTRA_GL_NAME(GL_FUNC_SUBTRACT) ZINTRA_GL_NAME(GL_FUNC_REVERSE_SUBTRACT) ZINTRA_GL_NAME(GL_MIN)
    ZINTRA_GL_NAME(GL_MAX) ZINTRA_GL_NAME(GL_CLEAR) ZINTRA_GL_NAME(GL_AND) ZINTRA_GL_NAME(GL_AND_REVERSE)
    ZINTRA_GL_NAME(GL_COPY) ZINTRA_GL_NAME(GL_AND_INVERTED) ZINTRA_GL_NAME(GL_NOOP) ZINTRA_GL_NAME(GL_XOR)
    ZINTRA_GL_NAME(GL_OR) ZINTRA_GL_NAME(GL_NOR) ZINTRA_GL_NAME(GL_EQUIV) ZINTRA_GL_NAME(GL_INVERT)
    ZINTRA_GL_NAME(GL_OR_REVERSE) ZINTRA_GL_NAME(GL_COPY_INVERTED) ZINTRA_GL_NAME(GL_OR_INVERTED)
    ZINTRA_GL_NAME(GL_NAND) ZINTRA_GL_NAME(GL_SET) ZINTRA_GL_NAME(GL_KEEP) ZINTRA_GL_NAME(GL_REPLACE)
    ZINTRA_GL_NAME(GL_INCR) ZINTRA_GL_NAME(GL_DECR) ZINTRA_GL_NAME(GL_INCR_WRAP) ZINTRA_GL_NAME(GL_DECR_WRAP)
    ZINTRA_GL_NAME(GL_FRONT) ZINTRA_GL_NAME(GL_BACK) ZINTRA_GL_NAME(GL_FRONT_AND_BACK)
    ZINTRA_GL_NAME(GL_BACK_LEFT) ZINTRA_GL_NAME(GL_CW) ZINTRA_GL_NAME(GL_CCW) ZINTRA_GL_NAME(GL_POINT)
    ZINTRA_GL_NAME(GL_LINE) ZINTRA_GL_NAME(GL_FILL) ZINTRA_GL_NAME(GL_CULL_FACE) ZINTRA_GL_NAME(GL_DEPTH_TEST)
    ZINTRA_GL_NAME(GL_STENCIL_TEST) ZINTRA_GL_NAME(GL_BLEND) ZINTRA_GL_NAME(GL_COLOR_LOGIC_OP)
    ZINTRA_GL_NAME(GL_POLYGON_OFFSET_FILL) ZINTRA_GL_NAME(GL_POLYGON_OFFSET_LINE)
    ZINTRA_GL_NAME(GL_POLYGON_OFFSET_POINT) ZINTRA_GL_NAME(GL_PROGRAM_POINT_SIZE)
    ZINTRA_GL_NAME(GL_POINT_SPRITE_COORD_ORIGIN) ZINTRA_GL_NAME(GL_POINT_FADE_THRESHOLD_SIZE)
    ZINTRA_GL_NAME(GL_LOWER_LEFT) ZINTRA_GL_NAME(GL_UPPER_LEFT) ZINTRA_GL_NAME(GL_FIRST_VERTEX_CONVENTION)
    ZINTRA_GL_NAME(GL_LAST_VERTEX_CONVENTION) ZINTRA_GL_NAME(GL_BYTE) ZINTRA_GL_NAME(GL_UNSIGNED_BYTE)
    ZINTRA_GL_NAME(GL_SHORT) ZINTRA_GL_NAME(GL_UNSIGNED_SHORT) ZINTRA_GL_NAME(GL_INT)
    ZINTRA_GL_NAME(GL_UNSIGNED_INT) ZINTRA_GL_NAME(GL_FLOAT) ZINTRA_GL_NAME(GL_HALF_FLOAT)
    ZINTRA_GL_NAME(GL_DEPTH_COMPONENT) ZINTRA_GL_NAME(GL_DEPTH_COMPONENT32F) ZINTRA_GL_NAME(GL_RED)
    ZINTRA_GL_NAME(GL_RG) ZINTRA_GL_NAME(GL_RGB) ZINTRA_GL_NAME(GL_RGBA) ZINTRA_GL_NAME(GL_RED_INTEGER)
    ZINTRA_GL_NAME(GL_RG_INTEGER) ZINTRA_GL_NAME(GL_RGB_INTEGER) ZINTRA_GL_NAME(GL_RGBA_INTEGER)
    ZINTRA_GL_NAME(GL_RGBA8) ZINTRA_GL_NAME(GL_R32F) ZINTRA_GL_NAME(GL_RG32F) ZINTRA_GL_NAME(GL_RGB32F)
    ZINTRA_GL_NAME(GL_RGBA32F) ZINTRA_GL_NAME(GL_R32I) ZINTRA_GL_NAME(GL_RG32I) ZINTRA_GL_NAME(GL_RGB32I)
    ZINTRA_GL_NAME(GL_RGBA32I) ZINTRA_GL_NAME(GL_R32UI) ZINTRA_GL_NAME(GL_RG32UI) ZINTRA_GL_NAME(GL_RGB32UI)
    ZINTRA_GL_NAME(GL_RGBA32UI) ZINTRA_GL_NAME(GL_TEXTURE_2D) ZINTRA_GL_NAME(GL_TEXTURE_2D_ARRAY)
    ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP) ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_POSITIVE_X)
    ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_NEGATIVE_X) ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_POSITIVE_Y)
    ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y) ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_POSITIVE_Z)
    ZINTRA_GL_NAME(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z) ZINTRA_GL_NAME(GL_TEXTURE_WRAP_S)
    ZINTRA_GL_NAME(GL_TEXTURE_WRAP_T) ZINTRA_GL_NAME(GL_TEXTURE_WRAP_R) ZINTRA_GL_NAME(GL_TEXTURE_MAG_FILTER)
    ZINTRA_GL_NAME(GL_TEXTURE_MIN_FILTER) ZINTRA_GL_NAME(GL_TEXTURE_BASE_LEVEL)
    ZINTRA_GL_NAME(GL_TEXTURE_MAX_LEVEL) ZINTRA_GL_NAME(GL_NEAREST) ZINTRA_GL_NAME(GL_LINEAR)
    ZINTRA_GL_NAME(GL_LINEAR_MIPMAP_LINEAR) ZINTRA_GL_NAME(GL_REPEAT) ZINTRA_GL_NAME(GL_MIRRORED_REPEAT)
    ZINTRA_GL_NAME(GL_CLAMP_TO_EDGE) ZINTRA_GL_NAME(GL_CLAMP_TO_BORDER) ZINTRA_GL_NAME(GL_TEXTURE0)
    ZINTRA_GL_NAME(GL_TEXTURE1) ZINTRA_GL_NAME(GL_TEXTURE2) ZINTRA_GL_NAME(GL_TEXTURE3)
    ZINTRA_GL_NAME(GL_TEXTURE4) ZINTRA_GL_NAME(GL_TEXTURE5) ZINTRA_GL_NAME(GL_TEXTURE6)
    ZINTRA_GL_NAME(GL_TEXTURE7) ZINTRA_GL_NAME(GL_UNPACK_ALIGNMENT) ZINTRA_GL_NAME(GL_PACK_ALIGNMENT)
    ZINTRA_GL_NAME(GL_ARRAY_BUFFER) ZINTRA_GL_NAME(GL_ELEMENT_ARRAY_BUFFER) ZINTRA_GL_NAME(GL_STATIC_DRAW)
    ZINTRA_GL_NAME(GL_DYNAMIC_DRAW) ZINTRA_GL_NAME(GL_STREAM_DRAW) ZINTRA_GL_NAME(GL_FRAMEBUFFER)
    ZINTRA_GL_NAME(GL_DRAW_FRAMEBUFFER) ZINTRA_GL_NAME(GL_READ_FRAMEBUFFER)
    ZINTRA_GL_NAME(GL_DEPTH_ATTACHMENT) ZINTRA_GL_NAME(GL_STENCIL_ATTACHMENT)
    ZINTRA_GL_NAME(GL_COLOR_ATTACHMENT0) ZINTRA_GL_NAME(GL_COLOR_ATTACHMENT1)
    ZINTRA_GL_NAME(GL_COLOR_ATTACHMENT2) ZINTRA_GL_NAME(GL_COLOR_ATTACHMENT3) ZINTRA_GL_NAME(GL_VERTEX_SHADER)
    ZINTRA_GL_NAME(GL_GEOMETRY_SHADER) ZINTRA_GL_NAME(GL_FRAGMENT_SHADER) ZINTRA_GL_NAME(GL_COMPILE_STATUS)
    ZINTRA_GL_NAME(GL_LINK_STATUS) ZINTRA_GL_NAME(GL_INFO_LOG_LENGTH) ZINTRA_GL_NAME(GL_ACTIVE_UNIFORMS)
    ZINTRA_GL_NAME(GL_ACTIVE_UNIFORM_MAX_LENGTH) ZINTRA_GL_NAME(GL_ACTIVE_ATTRIBUTES)
    ZINTRA_GL_NAME(GL_ACTIVE_ATTRIBUTE_MAX_LENGTH) ZINTRA_GL_NAME(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)
    ZINTRA_GL_NAME(GL_VIEWPORT)
    // clang-format on
};

// Every value has one name only, so a readable form reads back to one token.
constexpr bool namesDistinct()
{
    // Compares each entry with the ones before it. This runs in the compiler, so the quadratic
    // cost does not reach the tests.
    for (std::size_t i = 0; i < std::size(enumNames); ++i) {
        // Enum::value prints 0 and 1 as numbers before it looks at the table, so an entry with
        // such a value could not be reached.
        if (enumNames[i].value < 2) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (enumNames[i].value == enumNames[j].value) {
                return false;
            }
        }
    }
    return true;
}
// Adding a second name for a value already listed, or a token worth 0 or 1, stops the build here.
static_assert(namesDistinct());

// Modes have a table of their own because GL_POINTS is 0 and GL_LINES is 1, values that enumNames
// must not contain. Only a draw call's mode argument is looked up here, so those small numbers are
// unambiguous.
constexpr TokenName modeNames[] = {
    // clang-format off
    ZINTRA_GL_NAME(GL_POINTS) ZINTRA_GL_NAME(GL_LINES) ZINTRA_GL_NAME(GL_LINE_LOOP)
    ZINTRA_GL_NAME(GL_LINE_STRIP) ZINTRA_GL_NAME(GL_TRIANGLES) ZINTRA_GL_NAME(GL_TRIANGLE_STRIP)
    ZINTRA_GL_NAME(GL_TRIANGLE_FAN) ZINTRA_GL_NAME(GL_LINES_ADJACENCY) ZINTRA_GL_NAME(GL_LINE_STRIP_ADJACENCY)
    ZINTRA_GL_NAME(GL_TRIANGLES_ADJACENCY) ZINTRA_GL_NAME(GL_TRIANGLE_STRIP_ADJACENCY)
    // clang-format on
};

// The order here is the order in which Bits writes the names, whatever order the caller combined
// them in.
constexpr TokenName bitNames[] = {ZINTRA_GL_NAME(GL_COLOR_BUFFER_BIT) ZINTRA_GL_NAME(GL_DEPTH_BUFFER_BIT)
                                      ZINTRA_GL_NAME(GL_STENCIL_BUFFER_BIT)};

#undef ZINTRA_GL_NAME

// Linear search for the value's name. A value that is not in the table is written in hexadecimal,
// so a new token still shows up in the output and can be looked up in the GL headers.
template <std::size_t N> std::string named(const TokenName (&table)[N], std::uint64_t value)
{
    for (const TokenName& t : table) {
        if (t.value == value) {
            return std::string(t.name);
        }
    }
    return hex(value);
}

// --- formatting kinds: one per argument of an entry point ---------------------------------------
// A kind formats argument I of the call's argument tuple; scalar kinds also format one value
// (`value`), which `Values` uses for the elements an argument points to.

template <class Kind> struct Scalar {
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        return Kind::value(std::get<I>(args));
    }
};

// long long is wide enough for GLint and GLsizei as well as for the pointer-sized GLsizeiptr and
// GLintptr that the buffer calls take.
struct Int : Scalar<Int> {
    static std::string value(long long v) { return number(v); }
};
struct Uint : Scalar<Uint> {
    static std::string value(unsigned long long v) { return number(v); }
};
// The parameter stays a float on purpose. The shortest text for 0.1f is "0.1", but the same value
// widened to double would print as 0.10000000149011612.
struct Float : Scalar<Float> {
    static std::string value(float v) { return number(v); }
};
// Used for glClearDepth, whose argument is a double, so no precision is lost before formatting.
struct Double : Scalar<Double> {
    static std::string value(double v) { return number(v); }
};
// A GLboolean.
struct Bool : Scalar<Bool> {
    static std::string value(unsigned v)
    {
        // A value other than 0 or 1 is printed as its number, so an odd boolean stays visible
        // instead of passing for GL_TRUE.
        return v == GL_TRUE ? "GL_TRUE" : v == GL_FALSE ? "GL_FALSE" : number(v);
    }
};
// An enumeration value (also one passed as GLint, as glTexParameteri's value).
struct Enum : Scalar<Enum> {
    static std::string value(long long v)
    {
        // The test also catches negative values, which print in decimal. Without it, the cast to
        // unsigned would turn -1 into a 16-digit hexadecimal number.
        return v < 2 ? number(v) : named(enumNames, static_cast<std::uint64_t>(v));
    }
};
// A primitive mode of a draw call.
struct Mode : Scalar<Mode> {
    // No special case for 0 and 1 is needed, since modeNames lists both: 0 gives "GL_POINTS". An
    // unknown mode comes out in hexadecimal.
    static std::string value(unsigned v) { return named(modeNames, v); }
};
// A blend factor: GL_ZERO and GL_ONE are named too.
struct Factor : Scalar<Factor> {
    static std::string value(unsigned v)
    {
        // In a blend factor, 0 and 1 have one meaning each, so they can be named here before the
        // general lookup, which would print them as numbers.
        return v == GL_ZERO ? "GL_ZERO" : v == GL_ONE ? "GL_ONE" : Enum::value(v);
    }
};
// A mask of buffer bits, "GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT".
struct Bits : Scalar<Bits> {
    // Names the known bits one at a time and clears each from v, so that what is left is unknown.
    // For example, GL_COLOR_BUFFER_BIT (0x4000) with an extra 0x1 gives 0x4001: the colour bit is
    // named and cleared, 0x1 remains, and the result is "GL_COLOR_BUFFER_BIT | 0x1".
    static std::string value(unsigned v)
    {
        std::string out;
        for (const TokenName& t : bitNames) {
            if (v & t.value) {
                out += (out.empty() ? "" : " | ") + std::string(t.name);
                // Clearing the named bit keeps it from being printed again with the remainder
                // below.
                v &= ~t.value;
            }
        }
        // Entered for leftover bits, and for an empty mask, which prints as "0" so that the
        // argument is not blank.
        if (v != 0 || out.empty()) {
            out += (out.empty() ? "" : " | ") + (v == 0 ? std::string("0") : hex(v));
        }
        return out;
    }
};
// A text (a name handed to GL).
struct Text : Scalar<Text> {
    static std::string value(const char* v) { return quoted(v); }
};

// A template, so that typed pointers and void pointers share the same test in Data and Out.
template <class Pointer> bool isNull(Pointer p)
{
    return p == nullptr;
}

// Input data whose content does not matter here: "data", or "null".
struct Data {
    // The argument is reduced to null or not null. This keeps pixel and buffer contents, and
    // addresses that differ between runs, out of the text.
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        return isNull(std::get<I>(args)) ? "null" : "data";
    }
};
// An output pointer: "out", or "null".
struct Out {
    // The hook formats arguments before the driver runs, so the target of an output pointer is not
    // filled in yet. Only its presence is recorded, and the pointer is not read.
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        return isNull(std::get<I>(args)) ? "null" : "out";
    }
};
// A pointer argument that is a byte offset into a bound buffer.
struct Offset {
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        // The pointer's bits are the offset itself and must not be dereferenced. A null pointer
        // therefore prints as "0", the start of the buffer, and not as "null".
        return number(reinterpret_cast<std::uintptr_t>(std::get<I>(args)));
    }
};

// The number of elements a counted argument covers: PerItem times argument CountArg (times 1
// when CountArg is negative).
template <std::size_t PerItem, int CountArg, class Args> long long itemCount(const Args& args)
{
    // This must be decided at compile time: std::get with a negative index would not compile, and
    // if constexpr discards that branch for kinds without a count argument.
    if constexpr (CountArg < 0) {
        return static_cast<long long>(PerItem);
    } else {
        // Both factors are widened before multiplying. glUniform3fv with a count of 2 covers 3 * 2
        // = 6 floats, and glUniformMatrix4fv with a count of 2 covers 16 * 2 = 32.
        return static_cast<long long>(PerItem) * static_cast<long long>(std::get<CountArg>(args));
    }
}

// The values an argument points to, "[1, 0, 1]", each in the form of Element.
template <class Element, std::size_t PerItem, int CountArg> struct Values {
    // Reads the pointed-to values at the time of the call, so the caller may change or free them
    // afterwards. The pointer must cover as many elements as itemCount gives. For glDeleteBuffers
    // with a count of 2 and the names 3 and 5 the result is "[3, 5]".
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        const auto* p = std::get<I>(args);
        if (!p) {
            return "null";
        }
        std::string out = "[";
        const long long n = itemCount<PerItem, CountArg>(args);
        // A count of zero or less skips the loop and gives "[]".
        for (long long k = 0; k < n; ++k) {
            out += (k == 0 ? "" : ", ") + Element::value(p[k]);
        }
        return out + "]";
    }
};

// The texts of a shader source, argument CountArg of them.
template <int CountArg> struct Texts {
    // Works as Values does, but over an array of C strings. The length array of glShaderSource is
    // a separate argument recorded as Data, and is not consulted here, so each text must end with
    // a zero.
    template <std::size_t I, class Args> static std::string format(const Args& args)
    {
        const auto* p = std::get<I>(args);
        if (!p) {
            return "null";
        }
        std::string out = "[";
        const long long n = itemCount<1, CountArg>(args);
        for (long long k = 0; k < n; ++k) {
            // A null entry inside the array prints as null, through quoted.
            out += (k == 0 ? "" : ", ") + quoted(p[k]);
        }
        return out + "]";
    }
};

// The kinds of counted arguments, named so the table needs no commas inside a kind.
template <std::size_t N> using Floats = Values<Float, N, 1>; // N per item, item count in argument 1
// Same layout as Floats: the item count is argument 1 of the glUniform calls, so Ints<2> serves
// glUniform2iv.
template <std::size_t N> using Ints = Values<Int, N, 1>;
// Separate from Ints so that values above the signed range print as positive numbers.
template <std::size_t N> using Uints = Values<Uint, N, 1>;
// The glVertexAttrib calls take no count, so -1 makes itemCount return N by itself.
template <std::size_t N> using AttribFloats = Values<Float, N, -1>; // exactly N
// Signed counterpart, for the glVertexAttribI calls that end in iv.
template <std::size_t N> using AttribInts = Values<Int, N, -1>;
// Unsigned counterpart, for the glVertexAttribI calls that end in uiv.
template <std::size_t N> using AttribUints = Values<Uint, N, -1>;
using Names = Values<Uint, 1, 0>; // as many as argument 0 says
using Enums = Values<Enum, 1, 0>;

// --- the recorded entry points ------------------------------------------------------------------
// One line per entry point: its name, then one formatting kind per argument.
// clang-format off
#define ZINTRA_RECORDED_GL_CALLS(X)                                                                     \
    X(glActiveTexture, Enum)                                                                            \
    X(glAttachShader, Uint, Uint)                                                                       \
    X(glBindAttribLocation, Uint, Uint, Text)                                                           \
    X(glBindBuffer, Enum, Uint)                                                                         \
    X(glBindFragDataLocation, Uint, Uint, Text)                                                         \
    X(glBindFramebuffer, Enum, Uint)                                                                    \
    X(glBindTexture, Enum, Uint)                                                                        \
    X(glBindVertexArray, Uint)                                                                          \
    X(glBlendColor, Float, Float, Float, Float)                                                         \
    X(glBlendEquationSeparate, Enum, Enum)                                                              \
    X(glBlendFuncSeparate, Factor, Factor, Factor, Factor)                                              \
    X(glBufferData, Enum, Int, Data, Enum)                                                              \
    X(glBufferSubData, Enum, Int, Int, Data)                                                            \
    X(glCheckFramebufferStatus, Enum)                                                                   \
    X(glClear, Bits)                                                                                    \
    X(glClearColor, Float, Float, Float, Float)                                                         \
    X(glClearDepth, Double)                                                                             \
    X(glColorMask, Bool, Bool, Bool, Bool)                                                              \
    X(glCompileShader, Uint)                                                                            \
    X(glCreateProgram)                                                                                  \
    X(glCreateShader, Enum)                                                                             \
    X(glCullFace, Enum)                                                                                 \
    X(glDeleteBuffers, Int, Names)                                                                      \
    X(glDeleteFramebuffers, Int, Names)                                                                 \
    X(glDeleteProgram, Uint)                                                                            \
    X(glDeleteShader, Uint)                                                                             \
    X(glDeleteTextures, Int, Names)                                                                     \
    X(glDeleteVertexArrays, Int, Names)                                                                 \
    X(glDepthFunc, Enum)                                                                                \
    X(glDepthMask, Bool)                                                                                \
    X(glDisable, Enum)                                                                                  \
    X(glDisableVertexAttribArray, Uint)                                                                 \
    X(glDrawArrays, Mode, Int, Int)                                                                     \
    X(glDrawBuffers, Int, Enums)                                                                        \
    X(glDrawElements, Mode, Int, Enum, Offset)                                                          \
    X(glEnable, Enum)                                                                                   \
    X(glEnableVertexAttribArray, Uint)                                                                  \
    X(glFramebufferTexture, Enum, Enum, Uint, Int)                                                      \
    X(glFrontFace, Enum)                                                                                \
    X(glGenBuffers, Int, Out)                                                                           \
    X(glGenFramebuffers, Int, Out)                                                                      \
    X(glGenTextures, Int, Out)                                                                          \
    X(glGenVertexArrays, Int, Out)                                                                      \
    X(glGenerateMipmap, Enum)                                                                           \
    X(glGetActiveAttrib, Uint, Uint, Int, Out, Out, Out, Out)                                           \
    X(glGetActiveUniform, Uint, Uint, Int, Out, Out, Out, Out)                                          \
    X(glGetAttribLocation, Uint, Text)                                                                  \
    X(glGetError)                                                                                       \
    X(glGetIntegerv, Enum, Out)                                                                         \
    X(glGetProgramInfoLog, Uint, Int, Out, Out)                                                         \
    X(glGetProgramiv, Uint, Enum, Out)                                                                  \
    X(glGetShaderInfoLog, Uint, Int, Out, Out)                                                          \
    X(glGetShaderiv, Uint, Enum, Out)                                                                   \
    X(glGetUniformLocation, Uint, Text)                                                                 \
    X(glLineWidth, Float)                                                                               \
    X(glLinkProgram, Uint)                                                                              \
    X(glLogicOp, Enum)                                                                                  \
    X(glPixelStorei, Enum, Int)                                                                         \
    X(glPointSize, Float)                                                                               \
    X(glPolygonMode, Enum, Enum)                                                                        \
    X(glPolygonOffset, Float, Float)                                                                    \
    X(glProvokingVertex, Enum)                                                                          \
    X(glShaderSource, Uint, Int, Texts<1>, Data)                                                        \
    X(glTexImage2D, Enum, Int, Enum, Int, Int, Int, Enum, Enum, Data)                                   \
    X(glTexImage3D, Enum, Int, Enum, Int, Int, Int, Int, Enum, Enum, Data)                              \
    X(glTexParameteri, Enum, Enum, Enum)                                                                \
    X(glTexSubImage2D, Enum, Int, Int, Int, Int, Int, Enum, Enum, Data)                                 \
    X(glUniform1i, Int, Int)                                                                            \
    X(glUniform1fv, Int, Int, Floats<1>)                                                                \
    X(glUniform2fv, Int, Int, Floats<2>)                                                                \
    X(glUniform3fv, Int, Int, Floats<3>)                                                                \
    X(glUniform4fv, Int, Int, Floats<4>)                                                                \
    X(glUniform1iv, Int, Int, Ints<1>)                                                                  \
    X(glUniform2iv, Int, Int, Ints<2>)                                                                  \
    X(glUniform3iv, Int, Int, Ints<3>)                                                                  \
    X(glUniform4iv, Int, Int, Ints<4>)                                                                  \
    X(glUniform1uiv, Int, Int, Uints<1>)                                                                \
    X(glUniform2uiv, Int, Int, Uints<2>)                                                                \
    X(glUniform3uiv, Int, Int, Uints<3>)                                                                \
    X(glUniform4uiv, Int, Int, Uints<4>)                                                                \
    X(glUniformMatrix2fv, Int, Int, Bool, Floats<4>)                                                    \
    X(glUniformMatrix2x3fv, Int, Int, Bool, Floats<6>)                                                  \
    X(glUniformMatrix2x4fv, Int, Int, Bool, Floats<8>)                                                  \
    X(glUniformMatrix3x2fv, Int, Int, Bool, Floats<6>)                                                  \
    X(glUniformMatrix3fv, Int, Int, Bool, Floats<9>)                                                    \
    X(glUniformMatrix3x4fv, Int, Int, Bool, Floats<12>)                                                 \
    X(glUniformMatrix4x2fv, Int, Int, Bool, Floats<8>)                                                  \
    X(glUniformMatrix4x3fv, Int, Int, Bool, Floats<12>)                                                 \
    X(glUniformMatrix4fv, Int, Int, Bool, Floats<16>)                                                   \
    X(glUseProgram, Uint)                                                                               \
    X(glVertexAttrib1fv, Uint, AttribFloats<1>)                                                         \
    X(glVertexAttrib2fv, Uint, AttribFloats<2>)                                                         \
    X(glVertexAttrib3fv, Uint, AttribFloats<3>)                                                         \
    X(glVertexAttrib4fv, Uint, AttribFloats<4>)                                                         \
    X(glVertexAttribI1iv, Uint, AttribInts<1>)                                                          \
    X(glVertexAttribI2iv, Uint, AttribInts<2>)                                                          \
    X(glVertexAttribI3iv, Uint, AttribInts<3>)                                                          \
    X(glVertexAttribI4iv, Uint, AttribInts<4>)                                                          \
    X(glVertexAttribI1uiv, Uint, AttribUints<1>)                                                        \
    X(glVertexAttribI2uiv, Uint, AttribUints<2>)                                                        \
    X(glVertexAttribI3uiv, Uint, AttribUints<3>)                                                        \
    X(glVertexAttribI4uiv, Uint, AttribUints<4>)                                                        \
    X(glVertexAttribIPointer, Uint, Int, Enum, Int, Offset)                                             \
    X(glVertexAttribPointer, Uint, Int, Enum, Bool, Int, Offset)                                        \
    X(glViewport, Int, Int, Int, Int)                                                                   \
    /* passes: framebuffer attachments and point state */                                               \
    X(glFramebufferTexture2D, Enum, Enum, Enum, Uint, Int)                                              \
    X(glPointParameterf, Enum, Float)
// clang-format on

// --- recording --------------------------------------------------------------------------------

struct Recording {
    // Kept in call order. An entry is added before its driver call starts, so during that call the
    // last entry is the running one.
    std::vector<GLCall> calls;
    bool inCall = false; // a recorded call is running in the driver
};

// Null while nothing is recorded. The debug callback checks it, but begin and end do not, so it
// must be set for as long as a hook is installed.
Recording* active = nullptr;

// Must run before the driver call: an error raised by the driver is attached to the last entry,
// which has to be this call's by then. The error text starts out empty.
void begin(std::string_view name, std::vector<std::string> args)
{
    active->calls.push_back(GLCall{std::string(name), std::move(args), {}});
    active->inCall = true;
}

// Has to follow the driver call directly. Errors that arrive once the flag is down are no longer
// credited to this entry.
void end()
{
    active->inCall = false;
}

// Errors of API calls the driver reports through debug output: "GL_INVALID_ENUM in
// glBindBuffer(...)". (A shader that fails to compile is reported too, from the shader compiler;
// that is no GL error.)
void APIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                             const void*)
{
    // Keeps only API errors, so performance hints, shader compiler messages and other notices are
    // dropped. The null test covers the short spans in the constructor and destructor when the
    // callback is registered but no recording is active.
    if (!active || source != GL_DEBUG_SOURCE_API || type != GL_DEBUG_TYPE_ERROR) {
        return;
    }
    std::string_view text(message ? message : "");
    // Takes the first word of the message. From "GL_INVALID_ENUM in glBindBuffer(...)" this keeps
    // "GL_INVALID_ENUM". Without a space, find returns npos and the whole text is kept.
    std::string error(text.substr(0, text.find(' ')));
    // Searching backwards from position 0 is a starts-with test. A message in another wording is
    // kept whole, in brackets, so that its detail is not lost.
    if (error.rfind("GL_", 0) != 0) {
        error = "GL error (" + std::string(text) + ")";
    }
    // No hook is on the stack, so the error comes from a GL call that is not in the table. It gets
    // an entry of its own, as otherwise it would be blamed on the last recorded call, or there
    // might be no entry to attach it to.
    if (!active->inCall) {
        active->calls.push_back(GLCall{"(unrecorded GL call)", {}, {}});
    }
    GLCall& call = active->calls.back();
    // One call can raise several errors; they are joined as "GL_INVALID_ENUM, GL_INVALID_VALUE".
    call.error += (call.error.empty() ? "" : ", ") + error;
}

template <class Kinds, class Args, std::size_t... I>
std::vector<std::string> formatArgs(const Args& args, std::index_sequence<I...>)
{
    return {std::tuple_element_t<I, Kinds>::template format<I>(args)...};
}

// The hook of one entry point: `Entry` names it and gives its pointer and argument kinds.
template <class Entry, class Fn = std::remove_reference_t<decltype(Entry::pointer())>> struct Hook;

// Splits the function pointer type into result and argument types, so that record gets exactly the
// signature the pointer needs. Each Entry type makes a separate specialization, and with it a
// separate driver and saved pointer.
template <class Entry, class R, class... A> struct Hook<Entry, R (*)(A...)> {
    using Fn = R (*)(A...);
    using Kinds = typename Entry::Kinds;
    // A table row with a missing or surplus kind stops the build here instead of misreading the
    // arguments.
    static_assert(std::tuple_size_v<Kinds> == sizeof...(A), "one formatting kind per argument");

    // Set by install, before the hook becomes reachable.
    static inline Fn driver = nullptr; // the driver's own function
    static inline Fn saved = nullptr;  // the pointer as it was before recording

    // Takes the place of the libepoxy pointer, so it must have the same calling convention as well
    // as the same signature. The result of a call is passed on to the caller but not recorded.
    static R EPOXY_CALLSPEC record(A... a)
    {
        // Holds the arguments by value, pointers included, so that a kind can reach another
        // argument, as Values does for its count.
        const std::tuple<A...> args(a...);
        begin(Entry::name, formatArgs<Kinds>(args, std::index_sequence_for<A...>{}));
        if constexpr (std::is_void_v<R>) {
            driver(a...);
            end();
        } else {
            // The result is held back so that end runs before returning. A void call needs the
            // other branch, since it has nothing to store.
            R result = driver(a...);
            end();
            return result;
        }
    }

    // Needs a current GL context, which glfwGetProcAddress requires. The driver pointer is in
    // place before the hook is published, so record cannot run with a null one.
    static void install()
    {
        saved = Entry::pointer();
        // Asks the driver directly instead of forwarding to the saved pointer. libepoxy may still
        // have its resolver there, which overwrites the pointer on first use and would so remove
        // the hook. The std::string copy supplies the terminating zero that a string_view does not
        // promise.
        driver = reinterpret_cast<Fn>(glfwGetProcAddress(std::string(Entry::name).c_str()));
        // Checked before the pointer is replaced, so this entry point keeps its old one when the
        // lookup fails.
        if (!driver) {
            throw std::runtime_error("GL call recorder: the driver has no " + std::string(Entry::name));
        }
        Entry::pointer() = &record;
    }

    // Valid only after install has run, since saved is null until then.
    static void restore() { Entry::pointer() = saved; }
};

// Turns one table row into a type describing the entry point. Because # and ## suppress expansion,
// #fn yields "glClear" even though libepoxy defines glClear as a macro for epoxy_glClear. The
// pointer is returned by reference so that a hook can assign to it.
#define ZINTRA_GL_ENTRY(fn, ...)                                                                             \
    struct Entry_##fn {                                                                                      \
        static constexpr std::string_view name = #fn;                                                        \
        static auto& pointer() { return epoxy_##fn; }                                                        \
        using Kinds = std::tuple<__VA_ARGS__>;                                                               \
    };
// Must come before the hook table below, which names these types.
ZINTRA_RECORDED_GL_CALLS(ZINTRA_GL_ENTRY)
#undef ZINTRA_GL_ENTRY

struct HookOps {
    // Hooks of different entry points are unrelated types. Plain function pointers let one loop
    // install or restore them all.
    void (*install)();
    void (*restore)();
};

// Taking the addresses also instantiates each Hook, which is what triggers its check on the number
// of kinds.
#define ZINTRA_GL_HOOK(fn, ...) HookOps{&Hook<Entry_##fn>::install, &Hook<Entry_##fn>::restore},
// Built from the same table as the entry types, so adding a row there is enough to have a call
// recorded and restored.
const HookOps hooks[] = {ZINTRA_RECORDED_GL_CALLS(ZINTRA_GL_HOOK)};
#undef ZINTRA_GL_HOOK

// Lives outside the recorder object because the hooks and the debug callback are static functions
// with no object to refer to.
Recording recording;
// The context's setting before recording, put back by the destructor.
bool debugOutputWasOn = false;
// Kept apart from the flag above, since the two settings can differ.
bool synchronousWasOn = false;

} // namespace

// Writes the call as source-like text, for example "glBindBuffer(GL_ARRAY_BUFFER, 3)". With an
// error it ends in " -> GL_INVALID_ENUM", so a failed call never compares equal to a successful
// one.
std::string GLCall::text() const
{
    std::string out = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        out += (i == 0 ? "" : ", ") + args[i];
    }
    out += ")";
    if (!error.empty()) {
        out += " -> " + error;
    }
    return out;
}

// The order matters: the context first, then debug output, then an empty recording, and the hooks
// last, so that the set-up calls made here do not appear in the recording.
GLCallRecorder::GLCallRecorder()
{
    // A second recorder would save the first one's hooks as the original pointers and wipe its
    // recording.
    if (active) {
        throw std::logic_error("GL call recorder: another recorder is already recording");
    }
    // The queries below need a current GL context, so the harness is asked for one first.
    GLHarness::context();
    // epoxy_gl_version returns ten times the major version plus the minor, so 43 is GL 4.3, where
    // debug output became core. A 3.3 context still passes if it has the extension.
    if (!epoxy_has_gl_extension("GL_KHR_debug") && epoxy_gl_version() < 43) {
        throw std::runtime_error("GL call recorder: the driver reports no errors through debug output");
    }
    // Both settings are read before they are changed, so the destructor can tell which ones to
    // turn off again.
    debugOutputWasOn = glIsEnabled(GL_DEBUG_OUTPUT);
    synchronousWasOn = glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the driver call back on the same thread, before the GL call
    // returns. The inCall flag and the last entry identify the failing call only under that
    // condition.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&onDebugMessage, nullptr);

    // Drops what an earlier recorder left behind, including a raised inCall flag.
    recording = Recording{};
    // Has to precede the first install, because a hooked call writes through this pointer without
    // checking it.
    active = &recording;
    for (const HookOps& hook : hooks) {
        hook.install();
    }
}

// Undoes the constructor in reverse: the hooks go first, so the GL calls below are not recorded
// and no hook can run once active is null.
GLCallRecorder::~GLCallRecorder()
{
    for (const HookOps& hook : hooks) {
        hook.restore();
    }
    active = nullptr;
    // Clears the callback; one that was registered before recording is not put back.
    glDebugMessageCallback(nullptr, nullptr);
    // Turned off only if it was off before, so a context that already used debug output keeps its
    // setting.
    if (!synchronousWasOn) {
        glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }
    if (!debugOutputWasOn) {
        glDisable(GL_DEBUG_OUTPUT);
    }
}

// Returns a reference to the shared recording, not a snapshot. It grows with further GL calls and
// is emptied by clear or by the next recorder, so copy it to compare two moments.
const std::vector<GLCall>& GLCallRecorder::calls() const
{
    return recording.calls;
}

// Builds new strings, so the result stays as it is when recording continues.
std::vector<std::string> GLCallRecorder::lines() const
{
    std::vector<std::string> out;
    for (const GLCall& call : recording.calls) {
        out.push_back(call.text());
    }
    return out;
}

// Keeps the calls whose name is in the list, in the order they were made and not in the order of
// the names. Names must match exactly, as in "glClear". An empty list gives no lines.
std::vector<std::string> GLCallRecorder::lines(const std::vector<std::string>& names) const
{
    std::vector<std::string> out;
    for (const GLCall& call : recording.calls) {
        for (const std::string& name : names) {
            if (call.name == name) {
                out.push_back(call.text());
                // Stops at the first match, so a name listed twice does not repeat the call.
                break;
            }
        }
    }
    return out;
}

// Forgets the calls so far while the hooks stay in place, so a test can drop its set-up calls and
// look only at what follows.
void GLCallRecorder::clear()
{
    recording.calls.clear();
}

} // namespace TestSupport
