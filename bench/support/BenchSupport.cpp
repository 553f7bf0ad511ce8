/*
 * Opens one hidden GL context for the process, reads the shader sources of its live programs back
 * from the driver, and compiles and links such sources again. The read-back and the rebuild issue
 * GL calls directly, so hiddenContext must have succeeded first.
 */
#include "BenchSupport.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>

namespace BenchSupport {

void switchOffShaderCache()
{
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

GLFWwindow* hiddenContext(int width, int height, const char* title, ShaderCache cache)
{
    // The initializer runs once, so a null from a failed start is kept and later calls don't
    // retry.
    static GLFWwindow* window = [&] {
        // Has to precede context creation, since Mesa takes the setting from the environment while
        // setting up.
        if (cache == ShaderCache::Off) {
            switchOffShaderCache();
        }
        if (glfwInit() != GLFW_TRUE) {
            return static_cast<GLFWwindow*>(nullptr);
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        return glfwCreateWindow(width, height, title, nullptr, nullptr);
    }();
    if (window) {
        glfwMakeContextCurrent(window);
    }
    return window;
}

std::vector<ProgramSource> livePrograms()
{
    std::vector<ProgramSource> programs;
    // GL can't list its programs, so names are probed; shaders share the same name space, which
    // leaves gaps to skip.
    for (GLuint name = 1; name < 4096; ++name) {
        if (!glIsProgram(name)) {
            continue;
        }
        ProgramSource p;
        GLuint shaders[8];
        GLsizei count = 0;
        glGetAttachedShaders(name, 8, &count, shaders);
        for (GLsizei i = 0; i < count; ++i) {
            GLint type = 0, length = 0;
            glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
            glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
            std::string text(static_cast<std::size_t>(length), '\0');
            glGetShaderSource(shaders[i], length, nullptr, text.data());
            // The reported length counts the terminating null: "abcd" gives 5, and the cut at the
            // first null restores 4.
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
            p.stages.emplace_back(static_cast<GLenum>(type), text);
        }
        p.outputs.push_back("f0");
        programs.push_back(std::move(p));
    }
    return programs;
}

bool compileAndLink(const ProgramSource& p)
{
    bool ok = true;
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    for (const auto& [type, text] : p.stages) {
        const GLuint shader = glCreateShader(type);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        // A failure is only remembered, so the cleanup below still runs.
        ok = ok && compiled == GL_TRUE;
        glAttachShader(program, shader);
        shaders.push_back(shader);
    }
    for (std::size_t k = 0; k < p.outputs.size(); ++k) {
        // Bindings take effect at the next link, so they come before it.
        glBindFragDataLocation(program, static_cast<GLuint>(k), p.outputs[k].c_str());
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ok = ok && linked == GL_TRUE;
    glDeleteProgram(program);
    for (GLuint shader : shaders) {
        glDeleteShader(shader);
    }
    return ok;
}

bool compileAndLink(const std::vector<ProgramSource>& programs)
{
    bool ok = true;
    for (const ProgramSource& p : programs) {
        // The call stands left of && so that an earlier failure doesn't skip the remaining
        // programs.
        ok = compileAndLink(p) && ok;
    }
    return ok;
}

} // namespace BenchSupport
