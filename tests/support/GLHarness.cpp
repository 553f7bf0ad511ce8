/*
 * Opens one hidden GLFW window for the whole test process and copies pixels and buffer bytes back
 * from its GL context. GLHarness::context() creates the window on its first call and makes it
 * current on every call, so it has to run before the free functions, which work on whatever
 * context is current. Of the state the readers touch, bufferContent restores the array buffer
 * binding, while readPixelsRGBA leaves the pack alignment at 1.
 */
#include "support/GLHarness.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <stdexcept>
#include <string>

namespace TestSupport {

namespace {

// glfwGetError clears the error it returns, so code and description are taken in a single call.
std::string lastGlfwError()
{
    const char* description = nullptr;
    int code = glfwGetError(&description);
    if (code == GLFW_NO_ERROR) return "no error reported";
    return description ? description : "error " + std::to_string(code);
}

} // namespace

GLHarness& GLHarness::context()
{
    // Kept for the whole process and never torn down: terminating GLFW unloads the GL driver, after
    // which the driver's own unfreed allocations show up in the leak checker with no owner to tell.
    static GLHarness* harness = new GLHarness;
    // Repeated on each call because a test may have made another context current. If the
    // constructor throws, the static stays uninitialised and the next call tries again.
    glfwMakeContextCurrent(harness->window_);
    return *harness;
}

GLHarness::GLHarness()
{
    if (glfwInit() != GLFW_TRUE)
        throw std::runtime_error("GL harness: cannot initialise GLFW (" + lastGlfwError() +
                                 "); GL tests need an X display, run them under xvfb-run");
    // Hints persist between windows, so they are reset before the wanted ones are set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    window_ = glfwCreateWindow(width, height, "Zintra GL test", nullptr, nullptr);
    if (!window_) {
        // Copied before glfwTerminate, since GLFW's description string is valid only until the
        // library is terminated.
        std::string reason = lastGlfwError();
        glfwTerminate();
        throw std::runtime_error("GL harness: cannot open a hidden window with an OpenGL 3.2 core context (" +
                                 reason + ")");
    }
    glfwMakeContextCurrent(window_);
}

std::vector<std::uint8_t> readPixelsRGBA(int x, int y, int width, int height)
{
    // A negative size would turn into a huge one in the std::size_t product below.
    if (width < 0 || height < 0) throw std::invalid_argument("readPixelsRGBA: negative size");
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    // Rows are packed without padding, matching the width * height * 4 bytes allocated.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::array<std::uint8_t, 4> pixelRGBA(int x, int y)
{
    auto p = readPixelsRGBA(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> bufferContent(GLuint buffer)
{
    GLint before = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &before);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(before));
    return bytes;
}

} // namespace TestSupport
