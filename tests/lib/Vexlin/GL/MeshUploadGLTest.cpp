// Mesh upload on the driver: every attribute kind laid out in name order and read back from the
// vertex buffer, the primitives with their index buffers (whatever vertices the indices name),
// uploaded meshes passed through, files that survive upload and loading, and an uploaded mesh
// drawn through its streams, rewritten in place and drawn again.

#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "Vexlin/GL/Util.hpp"

#include "lib/Vexlin/GL/GLDrawSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vexlin::GL::Mesh;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Vexlin::GL::Type::ArrayDesc;
using Vexlin::GL::Type::ArrayType;
using Vexlin::GL::Type::Buffer;
using Vexlin::GL::Type::Primitive;
using Vexlin::GL::Type::Stream_;
using Vexlin::GL::Type::StreamType;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

namespace {

struct MeshUpload : testing::Test {
    void SetUp() override
    {
        // The context has to exist before glGetError may be called.
        GLHarness::context();
        // GL can hold several error flags and glGetError clears one per call, so the loop runs
        // until none is left. Otherwise an error from earlier work would be blamed on this test in
        // TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};

using TestSupport::bufferContent;

// The elements as they lie in host memory. Uploads copy arrays unchanged, so this is also what the
// buffer must contain.
template <class E> Bytes bytesOf(const SharedArray<E>& array)
{
    Bytes out(array.byteSize());
    // An empty array may have no storage to point at, and memcpy needs valid pointers even for
    // zero bytes.
    if (!out.empty()) {
        std::memcpy(out.data(), array.data(), out.size());
    }
    return out;
}

// Picks the element type by visiting the attribute, then hands its values to the template above.
Bytes bytesOf(const MeshAttribute& attribute)
{
    return std::visit([](const auto& a) { return bytesOf(a.values); }, attribute.alt);
}

// The exact line the recorder writes for this call, so a change in its format has to be followed
// here. bind(0) is the unbinding that ends each upload.
std::string bind(GLuint buffer)
{
    return "glBindBuffer(GL_ARRAY_BUFFER, " + std::to_string(buffer) + ")";
}

// Meant for meshes that came from compileMesh or loadMesh. The reference points into data the mesh
// holds, so the mesh has to stay alive while it is used.
const GPUData& gpu(const Mesh& mesh)
{
    EXPECT_NE(mesh.mGPUData, nullptr);
    return *mesh.mGPUData;
}

// The attributes of one mesh share a single buffer, so the first stream serves as well as another.
// The mesh must have at least one attribute, because the stream map is empty otherwise.
const Buffer& vertexBuffer(const Mesh& mesh)
{
    return std::get<Stream_>(gpu(mesh).dStreams.begin()->second.alt).streamBuffer;
}

std::filesystem::path scratch(const std::string& name)
{
    // One directory for the tests of this file, created on first use.
    static const TestSupport::ScratchDir dir("zintra-mesh-upload");
    return dir / name;
}

using TestSupport::readFile;

// Two elements of every kind, built out of name order; names sort "a.." .. "i..".
AttributeMap everyKind()
{
    // The values are distinct enough that an array at a wrong offset, or two swapped ones, changes
    // the bytes read back. Two vertices of each kind take 328 bytes in total.
    return {
        {"i_v4", A_V4F{{V4F{1, 2, 3, 4}, V4F{5, 6, 7, 8}}}},
        {"c_float", A_Float{{1.5f, -0.0f}}},
        {"h_m33",
         A_M33F{{M33F{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, M33F{{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}}}}},
        {"a_word", A_Word{{0xdeadbeefu, 7u}}},
        {"g_v2", A_V2F{{V2F{0.25f, 0.5f}, V2F{-0.25f, -0.5f}}}},
        {"b_m44", A_M44F{{M44F{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
                          M44F{{17, 18, 19, 20}, {21, 22, 23, 24}, {25, 26, 27, 28}, {29, 30, 31, 32}}}}},
        {"f_int", A_Int{{-1, std::numeric_limits<std::int32_t>::min()}}},
        {"e_m22", A_M22F{{M22F{{1, 2}, {3, 4}}, M22F{{5, 6}, {7, 8}}}}},
        {"d_v3", A_V3F{{V3F{1, 2, 3}, V3F{4, 5, 6}}}},
    };
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(MeshUpload, EveryAttributeKindLiesInNameOrderAtItsOffsets)
{
    const Mesh mesh{everyKind(), P_Points{}, nullptr};
    Mesh up;
    Lines calls;
    {
        // The recorder lives only in this block, and its lines are copied out before it goes; the
        // mesh is declared outside so that it can be examined afterwards.
        GLCallRecorder recorder;
        up = compileMesh(mesh);
        calls = recorder.lines();
    }
    // Each array is given as component type, number of scalars, byte offset and byte size. Offsets
    // are running sums without padding: the two words end at 8, the 32 floats of b_m44 take 128
    // bytes, so c_float starts at 136. The last array ends at 296 + 32 = 328.
    const struct {
        const char* name;
        ArrayDesc array;
        StreamType stream;
    } expected[] = {
        {"a_word", {ArrayType::ArrWord32, 2, 0, 8}, StreamType::TWord},
        {"b_m44", {ArrayType::ArrFloat, 32, 8, 128}, StreamType::TM44F},
        {"c_float", {ArrayType::ArrFloat, 2, 136, 8}, StreamType::TFloat},
        {"d_v3", {ArrayType::ArrFloat, 6, 144, 24}, StreamType::TV3F},
        {"e_m22", {ArrayType::ArrFloat, 8, 168, 32}, StreamType::TM22F},
        {"f_int", {ArrayType::ArrInt32, 2, 200, 8}, StreamType::TInt},
        {"g_v2", {ArrayType::ArrFloat, 4, 208, 16}, StreamType::TV2F},
        {"h_m33", {ArrayType::ArrFloat, 18, 224, 72}, StreamType::TM33F},
        {"i_v4", {ArrayType::ArrFloat, 8, 296, 32}, StreamType::TV4F},
    };
    const GPUData& data = gpu(up);
    const Buffer& buffer = vertexBuffer(up);
    ASSERT_EQ(buffer.bufArrays.size(), 9);
    ASSERT_EQ(data.dStreams.size(), 9u);
    // Read back from the driver, so the comparison covers what was really stored and not just the
    // description of it.
    const Bytes content = bufferContent(buffer.bufGLObj);
    ASSERT_EQ(content.size(), 328u);
    // The rank of the attribute in name order, which is both its place in bufArrays and the index
    // its stream must carry.
    std::int64_t position = 0;
    for (const auto& e : expected) {
        EXPECT_EQ(buffer.bufArrays.at(position), e.array) << e.name;
        // The attribute's own bytes, unchanged, at its offset.
        const Bytes own = bytesOf(mesh.mAttributes.at(e.name));
        EXPECT_EQ(
            Bytes(content.begin() + e.array.arrOffset, content.begin() + e.array.arrOffset + e.array.arrSize),
            own)
            << e.name;
        const Stream_& s = std::get<Stream_>(data.dStreams.at(e.name).alt);
        EXPECT_EQ(s.streamType, e.stream) << e.name;
        EXPECT_EQ(s.streamBuffer, buffer) << e.name;
        EXPECT_EQ(s.streamArrIdx, position) << e.name;
        EXPECT_EQ(s.streamStart, 0) << e.name;
        // A stream counts vertices, not scalars: h_m33 has 18 floats but still a length of 2.
        EXPECT_EQ(s.streamLength, 2) << e.name;
        ++position;
    }
    // One allocation, then one sub-upload per attribute from the last in name order to the first.
    Lines expectedCalls{"glGenBuffers(1, out)", bind(buffer.bufGLObj),
                        "glBufferData(GL_ARRAY_BUFFER, 328, null, GL_STATIC_DRAW)"};
    // The table is in name order, so walking it backwards gives the upload order: i_v4 at 296
    // first, a_word at 0 last.
    for (auto e = std::rbegin(expected); e != std::rend(expected); ++e) {
        expectedCalls.push_back("glBufferSubData(GL_ARRAY_BUFFER, " + std::to_string(e->array.arrOffset) +
                                ", " + std::to_string(e->array.arrSize) + ", data)");
    }
    expectedCalls.push_back(bind(0));
    EXPECT_EQ(calls, expectedCalls);
    EXPECT_EQ(data.dPrimitive, Primitive::PointList);
    // An unindexed primitive leaves the index stream absent, which is different from present but
    // empty.
    EXPECT_FALSE(data.dIndices.has_value());
}

TEST_F(MeshUpload, AttributeArraysCountScalarsAndHandOutTheAttributesOwnMemory)
{
    const AttributeMap attributes = everyKind();
    for (const auto& [name, attribute] : attributes) {
        // The provider does not return the memory; it calls its argument with a pointer to it.
        // Equality with the attribute's own data pointer shows that no copy was made on the way.
        const auto array = attributeArray(attribute);
        const void* handed = nullptr;
        array.provider([&](const void* p) { handed = p; });
        std::visit([&, &name = name](const auto& a) { EXPECT_EQ(handed, a.values.data()) << name.bytes; }, attribute.alt);
    }
    // 100 three-vectors are 300 floats, 1,200 bytes, read as 100 vertices.
    const Mesh up = compileMesh(Mesh{{{"p", A_V3F{std::vector<V3F>(100)}}}, P_Triangles{}, nullptr});
    EXPECT_EQ(vertexBuffer(up).bufArrays.at(0), (ArrayDesc{ArrayType::ArrFloat, 300, 0, 1200}));
    EXPECT_EQ(std::get<Stream_>(gpu(up).dStreams.at("p").alt).streamLength, 100);
    // The provider keeps the elements alive after every mesh holding them is gone.
    auto array = attributeArray(A_Int{{42}});
    std::int32_t seen = 0;
    // The attribute was a temporary that ended with the statement creating the array, so reading
    // 42 here depends on the provider holding the elements itself.
    array.provider([&](const void* p) { std::memcpy(&seen, p, sizeof seen); });
    EXPECT_EQ(array.length, 1);
    EXPECT_EQ(seen, 42);
}

TEST_F(MeshUpload, PrimitivesAndTheirIndexBuffers)
{
    const AttributeMap four = {{"position", A_V3F{std::vector<V3F>(4)}}};
    const struct {
        MeshPrimitive primitive;
        Primitive drawn;
        std::vector<std::int32_t> indices; // of the index buffer, when there is one
        // Kept apart from the list above because P_TrianglesI with no indices is still indexed: it
        // gets a buffer of zero bytes, where P_Triangles gets none.
        bool indexed;
    } cases[] = {
        {P_Points{}, Primitive::PointList, {}, false},
        {P_TriangleStrip{}, Primitive::TriangleStrip, {}, false},
        {P_Triangles{}, Primitive::TriangleList, {}, false},
        {P_TriangleStripI{{3, 0, 2, 1}}, Primitive::TriangleStrip, {3, 0, 2, 1}, true},
        {P_TrianglesI{{0, 1, 2, 2, 1, 3}}, Primitive::TriangleList, {0, 1, 2, 2, 1, 3}, true},
        {P_TrianglesI{}, Primitive::TriangleList, {}, true},
        // Indices that name no vertex go up as they are, a negative one bit for bit.
        {P_TrianglesI{{4, -1, std::numeric_limits<std::int32_t>::min()}},
         Primitive::TriangleList,
         {4, -1, std::numeric_limits<std::int32_t>::min()},
         true},
    };
    // The expected draw mode does not depend on indexing: the list and strip forms map to the same
    // Primitive with and without indices.
    for (const auto& c : cases) {
        const std::string what =
            std::visit([](const auto& p) { return std::string(p.name); }, c.primitive.alt) + " of " +
            std::to_string(c.indices.size());
        Mesh up;
        Lines binds;
        {
            GLCallRecorder recorder;
            up = compileMesh(Mesh{four, c.primitive, nullptr});
            // Filtered to the creation and binding calls, since the order of buffers is what
            // matters here.
            binds = recorder.lines({"glGenBuffers", "glBindBuffer"});
        }
        const GPUData& data = gpu(up);
        const GLuint vertices = vertexBuffer(up).bufGLObj;
        EXPECT_EQ(data.dPrimitive, c.drawn) << what;
        // An assertion and not an expectation, because the index stream is dereferenced below.
        ASSERT_EQ(data.dIndices.has_value(), c.indexed) << what;
        // Without indices there is one buffer: created, bound, filled and unbound.
        if (!c.indexed) {
            EXPECT_EQ(binds, (Lines{"glGenBuffers(1, out)", bind(vertices), bind(0)})) << what;
            continue;
        }
        // The index buffer comes second, through the same binding point.
        const auto& indexStream = *data.dIndices;
        const Buffer& indexBuffer = indexStream.indexBuffer;
        const auto n = static_cast<std::int64_t>(c.indices.size());
        EXPECT_EQ(binds, (Lines{"glGenBuffers(1, out)", bind(vertices), bind(0), "glGenBuffers(1, out)",
                                bind(indexBuffer.bufGLObj), bind(0)}))
            << what;
        EXPECT_NE(indexBuffer.bufGLObj, vertices) << what;
        // The signed indices are described as unsigned 32-bit words of four bytes each, so six
        // indices are {ArrWord32, 6, 0, 24}. The bits are unchanged: -1 goes up as ff ff ff ff.
        EXPECT_EQ(indexBuffer.bufArrays.elems, (std::vector<ArrayDesc>{{ArrayType::ArrWord32, n, 0, 4 * n}}))
            << what;
        EXPECT_EQ(indexStream.indexArrIdx, 0) << what;
        EXPECT_EQ(indexStream.indexStart, 0) << what;
        EXPECT_EQ(indexStream.indexLength, n) << what;
        // Wrapped in a SharedArray so that the helper above can turn the plain vector into bytes.
        EXPECT_EQ(bufferContent(indexBuffer.bufGLObj), bytesOf(SharedArray<std::int32_t>(c.indices))) << what;
    }
}

TEST_F(MeshUpload, AMeshWithoutAttributesGetsAnEmptyVertexBuffer)
{
    Mesh up;
    Lines calls;
    {
        GLCallRecorder recorder;
        // With no attributes there is no stream to reach the vertex buffer through, so this test
        // looks at the recorded allocations instead of using vertexBuffer.
        up = compileMesh(Mesh{{}, P_TriangleStripI{{5, -1}}, nullptr});
        calls = recorder.lines({"glBufferData"});
    }
    const GPUData& data = gpu(up);
    EXPECT_TRUE(data.dStreams.empty());
    // The vertex buffer is allocated even at size 0. The second allocation is for two indices of
    // four bytes.
    EXPECT_EQ(calls, (Lines{"glBufferData(GL_ARRAY_BUFFER, 0, null, GL_STATIC_DRAW)",
                            "glBufferData(GL_ARRAY_BUFFER, 8, null, GL_STATIC_DRAW)"}));
    ASSERT_TRUE(data.dIndices.has_value());
    // Index 5 has its low byte first; -1 is four ff bytes.
    EXPECT_EQ(bufferContent(data.dIndices->indexBuffer.bufGLObj), (Bytes{5, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
}

// ---------------------------------------------------------------------------------------------
// Uploaded meshes

TEST_F(MeshUpload, AnUploadedMeshIsReturnedAsItIsWithoutAGLCall)
{
    const Mesh mesh{everyKind(), P_TrianglesI{{0, 1, 1}}, nullptr};
    // Uploading returns a new mesh and leaves the argument as it was, so the GPU data has to be
    // taken from the result. The null check further down pins this.
    const Mesh up = compileMesh(mesh);
    // The upload shares the argument's arrays.
    EXPECT_EQ(up.mAttributes.at("d_v3").get<A_V3F>().values.data(),
              mesh.mAttributes.at("d_v3").get<A_V3F>().values.data());
    EXPECT_EQ(primitiveIndices(up.mPrimitive)->data(), primitiveIndices(mesh.mPrimitive)->data());
    EXPECT_EQ(mesh.mGPUData, nullptr);

    Mesh again;
    Lines calls;
    {
        GLCallRecorder recorder;
        again = compileMesh(up);
        calls = recorder.lines();
    }
    // Uploading twice costs nothing: an existing mGPUData makes compileMesh return the mesh
    // without creating buffers.
    EXPECT_EQ(calls, Lines{});
    // The same object and not an equal one, so both meshes draw from the same buffers.
    EXPECT_EQ(again.mGPUData, up.mGPUData);
    EXPECT_EQ(again.mAttributes.at("b_m44").get<A_M44F>().values.data(),
              up.mAttributes.at("b_m44").get<A_M44F>().values.data());
    EXPECT_EQ(primitiveIndices(again.mPrimitive)->data(), primitiveIndices(up.mPrimitive)->data());
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(MeshUpload, SavingUploadingAndLoadingKeepTheFile)
{
    const Mesh mesh{everyKind(), P_TrianglesI{{1, 0, 1}}, nullptr};
    const auto original = scratch("original.mesh");
    const auto uploaded = scratch("uploaded.mesh");
    const auto loadedAgain = scratch("loaded.mesh");
    saveMesh(original.string(), mesh);
    const Mesh up = compileMesh(mesh);
    saveMesh(uploaded.string(), up);
    // GPU data leaves no trace in a file: a mesh saved after upload has the same bytes as before
    // it.
    EXPECT_EQ(readFile(uploaded), readFile(original));

    // Reading and uploading in one step; the result carries its attributes as well, so it can be
    // saved again.
    const Mesh loaded = loadMesh(original.string());
    saveMesh(loadedAgain.string(), loaded);
    EXPECT_EQ(readFile(loadedAgain), readFile(original));
    // Uploaded afresh, with the same layout and bytes as the first upload.
    const GPUData& data = gpu(loaded);
    // Both meshes are alive here, so equal buffer names would mean that they shared one buffer.
    EXPECT_NE(vertexBuffer(loaded).bufGLObj, vertexBuffer(up).bufGLObj);
    // Compares the array descriptions without the buffer name, which differs by design.
    EXPECT_EQ(vertexBuffer(loaded).bufArrays.elems, vertexBuffer(up).bufArrays.elems);
    EXPECT_EQ(bufferContent(vertexBuffer(loaded).bufGLObj), bufferContent(vertexBuffer(up).bufGLObj));
    EXPECT_EQ(data.dPrimitive, Primitive::TriangleList);
    ASSERT_TRUE(data.dIndices.has_value());
    EXPECT_EQ(bufferContent(data.dIndices->indexBuffer.bufGLObj),
              bufferContent(gpu(up).dIndices->indexBuffer.bufGLObj));
}

TEST_F(MeshUpload, LoadFailuresComeBeforeAnyGLCall)
{
    const auto path = scratch("bad.mesh");
    saveMesh(path.string(), Mesh{{{"p", A_V2F{std::vector<V2F>(2)}}}, P_TrianglesI{{0, 1, 1}}, nullptr});
    // The whole attribute needs 8 + 8 + 1 + 1 + 8 = 26 bytes before its data and 16 for two V2F,
    // ending at 42. Cutting at 40 leaves 14 of the 16, so decoding fails where the data starts.
    std::filesystem::resize_file(path, 40);
    // Created after the file is prepared, so it watches the load alone. The failure text names
    // readMesh because loading goes through it before uploading.
    GLCallRecorder recorder;
    EXPECT_EQ(TestSupport::fatalMessage([&] { loadMesh(path.string()); }),
              "readMesh: decoding failed at position 26: not enough bytes");
    EXPECT_EQ(recorder.lines(), Lines{});
}

// ---------------------------------------------------------------------------------------------
// Drawing

const char* const vertexShader = R"(#version 150 core
in vec4 colour;
in vec2 position;
in mat2 transform;
out vec4 c;
void main()
{
    c = colour;
    gl_Position = vec4(transform * position, 0.0, 1.0);
}
)";

// Reads the vertex shader's output c, matched by name. The four vertices of the quad share one
// colour, so interpolation cannot change it and the pixel checks can expect plain values.
const char* const fragmentShader = R"(#version 150 core
in vec4 c;
out vec4 f0;
void main()
{
    f0 = c;
}
)";

// Clears the window to black and draws the uploaded mesh: a vertex array of its own, the three
// attributes set up from their streams, the index buffer bound to it, one indexed draw.
void drawIndexed(GLuint program, const Mesh& mesh)
{
    using I = Vexlin::Core::InputType;
    const GPUData& data = gpu(mesh);
    // State is set explicitly from here to the clear, because an earlier test in the same context
    // may have left something else.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glViewport(0, 0, GLHarness::width, GLHarness::height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Mirroring the quad in x reverses the winding of its triangles, so with culling on, one of
    // the two draws could vanish.
    glDisable(GL_CULL_FACE);
    // The scissor test and the colour mask also limit glClear, so both are reset before it.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The numbers 0, 1 and 2 follow the order of the names given to linkProgram. The mat2 comes
    // last because it takes two consecutive locations, 2 and 3.
    Vexlin::GL::Util::mkSSetter(I::V4F, 0, data.dStreams.at("colour"))();
    Vexlin::GL::Util::mkSSetter(I::V2F, 1, data.dStreams.at("position"))();
    Vexlin::GL::Util::mkSSetter(I::M22F, 2, data.dStreams.at("transform"))();
    const auto& indices = *data.dIndices;
    // The element buffer binding belongs to the vertex array, so it has to be made after
    // glBindVertexArray.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.indexBuffer.bufGLObj);
    // In bytes: the start of the index array plus four for each index skipped. A fresh upload has
    // both at 0.
    const std::int64_t offset =
        indices.indexBuffer.bufArrays.at(indices.indexArrIdx).arrOffset + 4 * indices.indexStart;
    glUseProgram(program);
    // With an element buffer bound, the pointer argument is read as a byte offset into that
    // buffer, hence the cast from an integer.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.indexLength), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
    glFinish();
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    // The array buffer binding is not part of the vertex array, so unbinding the vertex array does
    // not reset it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST_F(MeshUpload, AnUploadedMeshDrawsThroughItsStreamsAndAgainAfterAnInPlaceUpdate)
{
    // drawIndexed sets up locations 0, 1 and 2 for these names, so the order of this list and the
    // calls there have to change together.
    const GLuint program =
        GLDraw::linkProgram(vertexShader, "", fragmentShader, {"colour", "position", "transform"});
    // A quad over the left half of the window, made of two triangles of shared vertices.
    const M22F identity{{1, 0}, {0, 1}};
    const V4F red{1, 0, 0, 1};
    // The triangles 0 1 2 and 2 1 3 share the edge between vertices 1 and 2. Every transform is
    // the identity, so x runs from -1 to 0, the left half. In name order the arrays are colour,
    // position, transform, at indices 0, 1 and 2.
    const Mesh up = compileMesh(Mesh{{{"position", A_V2F{{V2F{-1, -1}, V2F{0, -1}, V2F{-1, 1}, V2F{0, 1}}}},
                                      {"colour", A_V4F{{red, red, red, red}}},
                                      {"transform", A_M22F{{identity, identity, identity, identity}}}},
                                     P_TrianglesI{{0, 1, 2, 2, 1, 3}},
                                     nullptr});
    using GLDraw::Pixel;
    drawIndexed(program, up);
    // The first two samples lie in the left half, the third in the right half, which keeps the
    // clear value, including its alpha of 0.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(320, 360), Pixel{255, 0, 0, 255}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(10, 700), Pixel{255, 0, 0, 255}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(960, 360), Pixel{0, 0, 0, 0}));

    // Rewrite the colours and the transforms in place (a mirror image in x moves the quad to the
    // right half); the positions and the indices stay as they are.
    const V4F green{0, 1, 0, 1};
    // Maps x to -x, turning the range -1 to 0 into 0 to 1. The matrix is diagonal, so it acts the
    // same whether its parts are taken as rows or as columns.
    const M22F mirror{{-1, 0}, {0, 1}};
    const GPUData& data = gpu(up);
    for (const auto& [name, attribute] : std::vector<std::pair<std::string, MeshAttribute>>{
             {"colour", A_V4F{{green, green, green, green}}},
             {"transform", A_M22F{{mirror, mirror, mirror, mirror}}}}) {
        // The stream says which buffer and which array within it hold the attribute, so the update
        // needs no offsets of its own.
        const Stream_& s = std::get<Stream_>(data.dStreams.at(name).alt);
        // The replacement has the same kind and four elements as before, so it fills the same
        // range of the buffer. The arrays in the mesh itself are not passed in, so they still hold
        // the old red and identity values.
        Vexlin::GL::Data::updateBuffer(s.streamBuffer, {{s.streamArrIdx, attributeArray(attribute)}});
    }
    drawIndexed(program, up);
    // The left half is back to the clear value because drawIndexed clears before it draws; the
    // green quad now covers the right half.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(320, 360), Pixel{0, 0, 0, 0}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(960, 360), Pixel{0, 255, 0, 255}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(1270, 700), Pixel{0, 255, 0, 255}));
    // The rest of the buffer is untouched.
    const Bytes content = bufferContent(vertexBuffer(up).bufGLObj);
    // Index 1 is "position", second in name order. Four colours take 64 bytes in front of it, so
    // the compared range is the 32 bytes from offset 64, between the two arrays that were
    // rewritten.
    const ArrayDesc positions = vertexBuffer(up).bufArrays.at(1);
    EXPECT_EQ(Bytes(content.begin() + positions.arrOffset,
                    content.begin() + positions.arrOffset + positions.arrSize),
              bytesOf(up.mAttributes.at("position")));
    glDeleteProgram(program);
}

} // namespace
