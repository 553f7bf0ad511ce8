#pragma once
// Shared by the render-object and mesh-attachment tests on the driver: renderers compiled without
// their trace in the test log, vertex buffers of plain floats, screen rectangles in clip
// coordinates, pixels read back from the window, and the passes of a slot.

#include "RendererPipelines.hpp"

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"

#include "GLDrawSupport.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ObjectsGL {

using namespace RendererPipelines;
namespace T = Vexlin::GL::Type;
namespace D = Vexlin::GL::Data;
using Calls = std::vector<std::string>;

inline const V4F black{0, 0, 0, 1};
inline const V4F red{1, 0, 0, 1};
inline const V4F green{0, 1, 0, 1};
inline const V4F blue{0, 0, 1, 1};
inline const V4F grey{0.25f, 0.5f, 0.75f, 1};

// Standard output written while `body` runs.
inline std::string stdoutOf(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    try {
        body();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The renderer of a pipeline; its graph dump and trace are kept out of the test log.
inline T::Renderer compileQuietly(const GPOutput& pipeline)
{
    std::optional<T::Renderer> r;
    testing::internal::CaptureStderr();
    const std::string out = stdoutOf([&] { r.emplace(Vexlin::GL::compileRenderer(pipeline)); });
    testing::internal::GetCapturedStderr();
    return *r;
}

inline GPOutput screen(const auto& frameBuffer)
{
    return ScreenOut(PrjFrameBuffer("", tix0, frameBuffer));
}

// A drawing pass over slot `slot` in the colour of the uniform "colour".
template <class Under> auto uniformColourPass(const std::string& slot, const Under& under)
{
    return drawOver(
        slot, [](const Exp<F, V2F>&) { return FragmentOut(hlist(Uni<F>(IV4F{"colour"}))); }, under);
}

// An array of the given elements whose data provider keeps them alive.
template <class E> T::Array arrayOf(T::ArrayType type, std::int64_t length, std::vector<E> elements)
{
    auto shared = std::make_shared<const std::vector<E>>(std::move(elements));
    return T::Array{type, length,
                    [shared](const std::function<void(const void*)>& use) { use(shared->data()); }};
}

inline T::Array floats(std::vector<float> values)
{
    const auto n = static_cast<std::int64_t>(values.size());
    return arrayOf(T::ArrayType::ArrFloat, n, std::move(values));
}

// A stream of `TV2F` positions over a new buffer holding the coordinates (x, y, x, y, ...).
inline T::Stream positions(std::vector<float> xy)
{
    const auto n = static_cast<std::int64_t>(xy.size() / 2);
    return T::Stream_{T::StreamType::TV2F, D::compileBuffer({floats(std::move(xy))}), 0, 0, n};
}

// The two triangles (six vertices) of the rectangle from (x0, y0) to (x1, y1), in clip units.
inline std::vector<float> rectangle(float x0, float y0, float x1, float y1)
{
    return {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
}

inline const std::vector<float> wholeScreen = rectangle(-1, -1, 1, 1);

// The window pixel at clip coordinates (x, y).
inline std::pair<int, int> pixelAt(float x, float y)
{
    return {static_cast<int>((x + 1) * 0.5f * TestSupport::GLHarness::width),
            static_cast<int>((y + 1) * 0.5f * TestSupport::GLHarness::height)};
}

inline GLDraw::Pixel bytesOf(const V4F& c)
{
    auto byte = [](float x) { return static_cast<int>(std::lround(x * 255.0f)); };
    return {byte(c.x), byte(c.y), byte(c.z), byte(c.w)};
}

// The back buffer holds `colour` at clip coordinates (x, y).
inline testing::AssertionResult screenAt(float x, float y, const V4F& colour)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    const auto [px, py] = pixelAt(x, y);
    const testing::AssertionResult same = GLDraw::near(GLDraw::pixel(px, py), bytesOf(colour));
    if (!same) {
        return testing::AssertionFailure() << "at (" << x << "," << y << "): " << same.message();
    }
    return same;
}

// The descriptors of the passes that read `slot`, in ascending node order.
inline std::vector<T::RenderDescriptor> passesOf(const T::Renderer& r, const std::string& slot)
{
    std::vector<T::RenderDescriptor> out;
    for (const auto& pass : r.slotDescriptor.at(slot).attachedGP) {
        out.push_back(r.renderDescriptor.at(pass));
    }
    return out;
}

// The ids of the objects in a slot's set, and in a pass's draw map.
inline std::vector<std::int64_t> slotIds(const T::Renderer& r, const std::string& slot)
{
    std::vector<std::int64_t> ids;
    for (const T::Object& o : r.slotDescriptor.at(slot).objectSet.get()) {
        ids.push_back(o.objectID);
    }
    return ids;
}

inline std::vector<std::int64_t> drawnIds(const T::RenderDescriptor& pass)
{
    std::vector<std::int64_t> ids;
    for (const auto& [o, draw] : pass.drawObjectsIORef.get().drawObjectMap) {
        ids.push_back(o.objectID);
    }
    return ids;
}

// The number in parentheses of a recorded call such as "glBindVertexArray(5)".
inline GLuint argumentOf(const std::string& call)
{
    return static_cast<GLuint>(std::stoul(call.substr(call.find('(') + 1)));
}

struct ObjectsOnDriver : testing::Test {
    void SetUp() override
    {
        TestSupport::GLHarness::context();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glUseProgram(0);
        glBindVertexArray(0);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glUseProgram(0);
        glBindVertexArray(0);
    }
};

} // namespace ObjectsGL
