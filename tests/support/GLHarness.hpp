#pragma once
// The GL context of a test process: one hidden GLFW window, opened on first use with the settings the
// show asks for (OpenGL 3.2 core profile, not forward-compatible, 24-bit depth, no stencil), whose
// context stays current and alive until the process ends. GL entry points come from libepoxy.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace TestSupport {

class GLHarness {
public:
    // Width and height of the window's default framebuffer.
    static constexpr int width = 1280;
    static constexpr int height = 720;

    // Opens the window on the first call and makes its context current. Throws std::runtime_error,
    // which fails the calling test, when no window or context can be had (for instance without an X
    // display: run GL tests under xvfb-run).
    static GLHarness& context();

    GLFWwindow* window() const { return window_; }

    GLHarness(const GLHarness&) = delete;
    GLHarness& operator=(const GLHarness&) = delete;

private:
    GLHarness();
    GLFWwindow* window_ = nullptr;
};

// Reads a rectangle of the framebuffer bound for reading (the window's back buffer unless the test
// bound another), bottom row first, four bytes per pixel.
std::vector<std::uint8_t> readPixelsRGBA(int x, int y, int width, int height);
std::array<std::uint8_t, 4> pixelRGBA(int x, int y);

// The whole content of a GL buffer, read through GL_ARRAY_BUFFER (whose binding is kept).
std::vector<std::uint8_t> bufferContent(GLuint buffer);

} // namespace TestSupport
