#pragma once
// Records the GL calls code makes while they still go to the real driver.
//
// libepoxy calls GL through one global function pointer per entry point (`glClear` is a macro for
// the pointer `epoxy_glClear`). While a `GLCallRecorder` lives, the pointer of every entry point
// in its table points at a recording wrapper: the wrapper notes the call's name and arguments and
// forwards it to the driver's own function (looked up through GLFW for the current context), so
// the call has its real effect. The destructor puts every pointer back. Only calls through the
// table's entry points are recorded; extending it to another one is one line in
// GLCallRecorder.cpp (the entry point's name and one formatting kind per argument, checked
// against the entry point's arity at compile time).
//
// Errors: while recording, GL debug output is on and synchronous, and an error the driver reports
// is attached to the call that raised it, shown after the call as " -> GL_INVALID_ENUM". A call
// list that the driver rejects therefore never equals a list written without errors, and the GL
// error flag itself is left as the driver set it (the code under test still reads it with
// glGetError). An error raised by an entry point outside the table is recorded as a call named
// "(unrecorded GL call)", so it is not lost either.
//
// The readable form of a call, for table tests:
//     glClearColor(0, 0, 0.4, 1)
//     glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
//     glBindBuffer(GL_ARRAY_BUFFER, 3)
//     glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, 216)       (the pointer is a byte offset)
//     glUniform3uiv(2, 1, [1, 0, 1])                                 (the values pointed to)
//     glGenBuffers(1, out)                                           (an output pointer)
//     glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, null)
//     glShaderSource(5, 2, ["void main() {", "}"], null)
// Numbers print in decimal, floats in their shortest form, enumerations by their GL name (a value
// without a known name in hexadecimal), booleans as GL_TRUE / GL_FALSE, texts quoted with \n, \"
// and \\ escaped.
//
// One recorder at a time (constructing a second one while the first lives throws). It opens the
// test process's GL context (GLHarness) if no context is current yet.

#include <string>
#include <vector>

namespace TestSupport {

struct GLCall {
    std::string name;              // the entry point, "glClearColor"
    std::vector<std::string> args; // each argument in its readable form
    std::string error;             // the error the driver reported for the call, or empty

    // "glClearColor(0, 0, 0, 1)", followed by " -> <error>" when the call failed.
    std::string text() const;
};

class GLCallRecorder {
public:
    GLCallRecorder();
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    // The calls recorded so far, in order.
    const std::vector<GLCall>& calls() const;
    // Their readable forms.
    std::vector<std::string> lines() const;
    // The readable forms of the calls to the named entry points only.
    std::vector<std::string> lines(const std::vector<std::string>& names) const;
    // Forgets the calls recorded so far; recording goes on.
    void clear();
};

} // namespace TestSupport
