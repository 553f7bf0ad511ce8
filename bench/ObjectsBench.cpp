// The host time of one frame of a one-pass renderer with 1, 100 and 1,000 enabled objects (each a
// small triangle of its own buffer with its own colour uniform), against the same frame issued by
// a plain GL loop in the same run: the pass's target, clear and state, then per object a
// vertex-array bind, the uniform upload and the draw. The queued GL work is finished outside the
// timing, so both sides measure what the host spends issuing the frame.
//
// What the draw checks cost, each against the same operation without them in the same run: the
// checks read the buffer record's host side (`bufSources`), which a record made by hand over the
// same GL buffer lacks, so that record gives the unchecked operation. `updateBuffer` of an index
// array an object draws (the new indices recorded and checked before the write) and of an array no
// draw reads as indices (recorded only), each also against the bare GL calls of the write;
// `addObject` of an indexed object (ranges checked, the record of the indices read, the claim
// made), its removal and vertex-array object cleared untimed. Sizes of 3, 3,000 and 300,000
// indices.
//
// Needs a GL context: run under xvfb-run. The renderer's trace goes to a stream that drops it.

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/Language.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Vexlin::Language;
namespace Core = Vexlin::Core;
namespace T = Vexlin::GL::Type;
namespace D = Vexlin::GL::Data;

namespace {

using V2F = Core::V2<float>;
using V4F = Core::V4<float>;

constexpr int screenWidth = 640;
constexpr int screenHeight = 360;

GPOutput pipeline()
{
    auto stream =
        Rasterize(triangleCtx,
                  Transform(
                      [](const Exp<V, V2F>& p) {
                          const Exp<V, float> one = Const<V>(1.0f);
                          const auto [x, y] = unpack_(p);
                          return VertexOut(pack_(Core::V4<Exp<V, float>>{x, y, one, one}), one, ZT{}, ZT{});
                      },
                      Fetch("objects", Triangles, IV2F{"position"})));
    const AccumulationContext context{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), one_<Core::V4<bool>>))};
    auto pass = Accumulate(
        context, PassAll,
        [](const auto&) { return FragmentOut(hlist(Uni<F>(IV4F{"colour"}))); }, stream,
        FrameBuffer(hlist(ColorImage(n1, V4F{0, 0, 0, 1}))));
    return ScreenOut(PrjFrameBuffer("", tix0, pass));
}

GLFWwindow* context()
{
    return BenchSupport::hiddenContext(screenWidth, screenHeight, "Objects bench", BenchSupport::ShaderCache::Keep);
}

// Object k of n: a triangle in cell k of a square grid over the screen, and its colour.
std::vector<float> triangleOf(int k, int n)
{
    int side = 1;
    while (side * side < n) {
        ++side;
    }
    const float size = 2.0f / static_cast<float>(side);
    const float x = -1.0f + size * static_cast<float>(k % side);
    const float y = -1.0f + size * static_cast<float>(k / side);
    return {x, y, x + size, y, x, y + size};
}

V4F colourOf(int k)
{
    return V4F{static_cast<float>(k % 7) / 6.0f, static_cast<float>(k % 5) / 4.0f, 0.5f, 1.0f};
}

T::Buffer bufferOf(std::vector<float> xy)
{
    auto shared = std::make_shared<const std::vector<float>>(std::move(xy));
    return D::compileBuffer(
        {T::Array{T::ArrayType::ArrFloat, static_cast<std::int64_t>(shared->size()),
                  [shared](const std::function<void(const void*)>& use) { use(shared->data()); }}});
}

// The same frame without the engine: the pass's target, clear and state, then per object the
// vertex-array bind, the colour upload and the draw.
struct PlainFrame {
    GLuint program = 0;
    GLint colourLocation = -1;
    std::vector<GLuint> vertexArrays;
    std::vector<V4F> colours;

    PlainFrame(GLuint program_, GLint colourLocation_, GLuint positionLocation,
               const std::vector<T::Buffer>& buffers)
        : program(program_), colourLocation(colourLocation_)
    {
        vertexArrays.resize(buffers.size());
        glGenVertexArrays(static_cast<GLsizei>(vertexArrays.size()), vertexArrays.data());
        for (std::size_t k = 0; k < buffers.size(); ++k) {
            glBindVertexArray(vertexArrays[k]);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[k].bufGLObj);
            glEnableVertexAttribArray(positionLocation);
            glVertexAttribPointer(positionLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            colours.push_back(colourOf(static_cast<int>(k)));
        }
        glBindVertexArray(0);
    }
    ~PlainFrame() { glDeleteVertexArrays(static_cast<GLsizei>(vertexArrays.size()), vertexArrays.data()); }

    void run() const
    {
        glViewport(0, 0, screenWidth, screenHeight);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        const GLenum back = GL_BACK_LEFT;
        glDrawBuffers(1, &back);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_COLOR_LOGIC_OP);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, screenWidth, screenHeight);
        glUseProgram(program);
        for (std::size_t k = 0; k < vertexArrays.size(); ++k) {
            glUniform4fv(colourLocation, 1, &colours[k].x);
            glBindVertexArray(vertexArrays[k]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
    }
};

void BM_RenderFrameOfObjects(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const auto n = static_cast<int>(state.range(0));
    std::optional<T::Renderer> compiled;
    {
        BenchSupport::Quiet quiet;
        compiled.emplace(Vexlin::GL::compileRenderer(pipeline()));
    }
    const T::Renderer& r = *compiled;
    r.setScreenSize(screenWidth, screenHeight);
    std::vector<T::Buffer> buffers;
    for (int k = 0; k < n; ++k) {
        buffers.push_back(bufferOf(triangleOf(k, n)));
        const T::Object object = D::addObject(
            r, "objects", T::Primitive::TriangleList, std::nullopt,
            {{"position", T::Stream_{T::StreamType::TV2F, buffers.back(), 0, 0, 3}}}, {"colour"});
        Vexlin::GL::uniformV4F("colour", object.objectUniformSetter)(colourOf(k));
    }
    const T::RenderDescriptor& pass = r.renderDescriptor.rbegin()->second;
    r.render();
    glFinish();
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const PlainFrame plain(static_cast<GLuint>(program), pass.uniformLocation.at("colour"),
                           pass.streamLocation.at("position"), buffers);

    const BenchSupport::FrameTimes times =
        BenchSupport::frameAgainstBaseline(state, [&] { r.render(); }, [&] { plain.run(); });
    const double renderSeconds = times.ours;
    const double plainSeconds = times.baseline;
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("a GL error was raised");
    }
    compiled->dispose();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["objects"] = n;
    state.counters["render_us"] = 1e6 * renderSeconds / iterations;
    state.counters["plain_us"] = 1e6 * plainSeconds / iterations;
    state.counters["render_per_plain"] = renderSeconds / plainSeconds;
}
BENCHMARK(BM_RenderFrameOfObjects)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The draw checks.

template <class E> T::Array arrayOf(T::ArrayType type, std::vector<E> elements)
{
    auto shared = std::make_shared<const std::vector<E>>(std::move(elements));
    return T::Array{type, static_cast<std::int64_t>(shared->size()),
                    [shared](const std::function<void(const void*)>& use) { use(shared->data()); }};
}

// n indices over n vertices: 0, 1, ..., n - 1, or the same reversed.
T::Array indicesOf(std::int64_t n, bool reversed)
{
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        indices[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(reversed ? n - 1 - k : k);
    }
    return arrayOf(T::ArrayType::ArrWord32, std::move(indices));
}

// The same buffer as a record made by hand: no host side, so nothing is checked.
T::Buffer unchecked(const T::Buffer& buffer)
{
    return T::Buffer{buffer.bufArrays, buffer.bufGLObj};
}

// A renderer of the objects pipeline, n vertices in one buffer and n indices over them in another.
struct IndexedScene {
    std::optional<T::Renderer> renderer;
    T::Buffer vertices;
    T::Buffer indices;

    explicit IndexedScene(std::int64_t n)
        : vertices(D::compileBuffer(
              {arrayOf(T::ArrayType::ArrFloat, std::vector<float>(static_cast<std::size_t>(2 * n), 0.0f))})),
          indices(D::compileBuffer({indicesOf(n, false)}))
    {
        BenchSupport::Quiet quiet;
        renderer.emplace(Vexlin::GL::compileRenderer(pipeline()));
    }
    IndexedScene(const IndexedScene&) = delete;
    IndexedScene& operator=(const IndexedScene&) = delete;
    ~IndexedScene() { renderer->dispose(); }

    T::Object add(const T::Buffer& indexBuffer) const
    {
        const std::int64_t n = indices.bufArrays.at(0).arrLength;
        return D::addObject(*renderer, "objects", T::Primitive::TriangleList,
                            T::IndexStream{indexBuffer, 0, 0, n},
                            {{"position", T::Stream_{T::StreamType::TV2F, vertices, 0, 0, n}}}, {});
    }
};

void reportAgainst(benchmark::State& state, double ours, double unchecked, double plain)
{
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["indices"] = static_cast<double>(state.range(0));
    state.counters["checked_us"] = 1e6 * ours / iterations;
    state.counters["unchecked_us"] = 1e6 * unchecked / iterations;
    state.counters["checked_per_unchecked"] = ours / unchecked;
    if (plain > 0) {
        state.counters["plain_us"] = 1e6 * plain / iterations;
        state.counters["checked_per_plain"] = ours / plain;
    }
}

// Per iteration: the update through the buffer's own record, through a record made by hand, and
// as bare GL calls, each followed by an untimed glFinish. `drawn` adds an object that draws every
// index first, so the checked update reads them all.
void updateAgainstBaselines(benchmark::State& state, bool drawn)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const std::int64_t n = state.range(0);
    const IndexedScene scene(n);
    if (drawn) {
        scene.add(scene.indices);
    }
    const T::Buffer bare = unchecked(scene.indices);
    const std::vector<std::pair<std::int64_t, T::Array>> update{{0, indicesOf(n, true)}};
    const T::Array& array = update.front().second;
    const auto bytes = static_cast<GLsizeiptr>(4 * n);
    double ours = 0;
    double without = 0;
    double plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        D::updateBuffer(scene.indices, update);
        const auto t1 = std::chrono::steady_clock::now();
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        D::updateBuffer(bare, update);
        const auto t3 = std::chrono::steady_clock::now();
        glFinish();
        const auto t4 = std::chrono::steady_clock::now();
        glBindBuffer(GL_ARRAY_BUFFER, scene.indices.bufGLObj);
        array.provider([bytes](const void* data) { glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data); });
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const auto t5 = std::chrono::steady_clock::now();
        glFinish();
        ours += BenchSupport::seconds(t0, t1);
        without += BenchSupport::seconds(t2, t3);
        plain += BenchSupport::seconds(t4, t5);
    }
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("a GL error was raised");
    }
    reportAgainst(state, ours, without, plain);
}

void BM_UpdateDrawnIndices(benchmark::State& state)
{
    updateAgainstBaselines(state, true);
}
BENCHMARK(BM_UpdateDrawnIndices)->Arg(3)->Arg(3000)->Arg(300000)->Unit(benchmark::kMicrosecond);

void BM_UpdateUndrawnArray(benchmark::State& state)
{
    updateAgainstBaselines(state, false);
}
BENCHMARK(BM_UpdateUndrawnArray)->Arg(3)->Arg(3000)->Arg(300000)->Unit(benchmark::kMicrosecond);

// Per iteration: an indexed object added with the buffer's own record and with a record made by
// hand; each removed, and its vertex-array object deleted, untimed.
void BM_AddIndexedObject(benchmark::State& state)
{
    if (!context()) {
        state.SkipWithError("no GL context: run under xvfb-run");
        return;
    }
    const IndexedScene scene(state.range(0));
    const T::Buffer bare = unchecked(scene.indices);
    double ours = 0;
    double without = 0;
    auto timedAdd = [&](const T::Buffer& indexBuffer) {
        const auto t0 = std::chrono::steady_clock::now();
        const T::Object object = scene.add(indexBuffer);
        const auto t1 = std::chrono::steady_clock::now();
        GLint vertexArray = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        D::removeObject(*scene.renderer, object);
        glBindVertexArray(0);
        const auto name = static_cast<GLuint>(vertexArray);
        glDeleteVertexArrays(1, &name);
        return BenchSupport::seconds(t0, t1);
    };
    for (auto _ : state) {
        ours += timedAdd(scene.indices);
        without += timedAdd(bare);
    }
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("a GL error was raised");
    }
    reportAgainst(state, ours, without, 0);
}
BENCHMARK(BM_AddIndexedObject)->Arg(3)->Arg(3000)->Arg(300000)->Unit(benchmark::kMicrosecond);

} // namespace
