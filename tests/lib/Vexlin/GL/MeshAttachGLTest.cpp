// Meshes attached to renderer slots on the driver: an uploaded mesh drawn through the engine, then
// rewritten in place and drawn again; an indexed mesh loaded from a file; what attaching refuses;
// and the all-or-nothing rule of in-place updates.

#include "ObjectsGLSupport.hpp"

#include "Vexlin/GL/Mesh.hpp"

#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ObjectsGL;
using namespace Vexlin::GL::Mesh;
using TestSupport::GLCallRecorder;
using Updates = std::vector<std::pair<Core::ByteString, MeshAttribute>>;
using Bytes = std::vector<std::uint8_t>;

struct MeshesOnDriver : ObjectsOnDriver {};

using TestSupport::bufferContent;

// The bytes of array `position` of the vertex buffer of an uploaded mesh.
Bytes arrayBytes(const Mesh& mesh, std::int64_t position)
{
    const T::Buffer& buffer = std::get<T::Stream_>(mesh.mGPUData->dStreams.begin()->second.alt).streamBuffer;
    const T::ArrayDesc& array = buffer.bufArrays.at(position);
    const Bytes all = bufferContent(buffer.bufGLObj);
    return Bytes(all.begin() + array.arrOffset, all.begin() + array.arrOffset + array.arrSize);
}

template <class E> Bytes bytesOf(const std::vector<E>& elements)
{
    Bytes out(elements.size() * sizeof(E));
    std::memcpy(out.data(), elements.data(), out.size());
    return out;
}

std::vector<V2F> lowerLeft()
{
    return {V2F{-1, -1}, V2F{1, -1}, V2F{-1, 1}};
}

std::vector<V2F> upperRight()
{
    return {V2F{1, 1}, V2F{-1, 1}, V2F{1, -1}};
}

TEST_F(MeshesOnDriver, AnUploadedMeshDrawnAfterAnInPlaceUpdate)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    // "normal" is not declared by the slot and is left out of the object.
    const Mesh mesh = compileMesh(Mesh{
        {{"normal", A_V3F{{V3F{0, 0, 1}, V3F{0, 0, 1}, V3F{0, 0, 1}}}}, {"position", A_V2F{lowerLeft()}}},
        P_Triangles{},
        nullptr});
    const std::string position = std::to_string(passesOf(r, "shape").at(0).streamLocation.at("position"));
    std::optional<T::Object> attached;
    {
        GLCallRecorder recorder;
        attached = addMesh(r, "shape", mesh, {"colour"});
        EXPECT_EQ(recorder.lines({"glVertexAttribPointer"}),
                  Calls{"glVertexAttribPointer(" + position + ", 2, GL_FLOAT, GL_FALSE, 0, 36)"});
    }
    EXPECT_EQ(attached->objectID, 1);
    Vexlin::GL::uniformV4F("colour", attached->objectUniformSetter)(green);
    r.render();
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, green));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, black));

    {
        GLCallRecorder recorder;
        const std::string out = stdoutOf([&] { updateMesh(mesh, {{"position", A_V2F{upperRight()}}}); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(recorder.lines({"glBufferSubData"}),
                  Calls{"glBufferSubData(GL_ARRAY_BUFFER, 36, 24, data)"});
    }
    r.render();
    EXPECT_TRUE(screenAt(-0.7f, -0.7f, black));
    EXPECT_TRUE(screenAt(0.7f, 0.7f, green));
    // The mesh value keeps its own arrays.
    EXPECT_EQ(std::get<A_V2F>(mesh.mAttributes.at("position").alt).values[0].y, -1.0f);
    r.dispose();
}

// The file holds the right half of the window, two triangles (indices 0 1 2 2 1 3) over a 4-vertex
// "position", and a 1-element "tag" beside it: it loads as it is, and the slot, which reads only
// "position", draws every index.
TEST_F(MeshesOnDriver, AnIndexedMeshFromAFileDrawsItsIndicesWhateverItsOtherAttributes)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    r.setScreenSize(TestSupport::GLHarness::width, TestSupport::GLHarness::height);
    Vexlin::GL::uniformV4F("colour", r.uniformSetter)(blue);
    const Mesh mesh =
        loadMesh(TestSupport::sourceFile("fuzz/corpus/mesh_file_fuzz/position_and_short_tag").string());
    ASSERT_EQ(attributeLength(mesh.mAttributes.at("position")), 4u);
    ASSERT_EQ(attributeLength(mesh.mAttributes.at("tag")), 1u);
    addMesh(r, "shape", mesh, {});
    GLCallRecorder recorder;
    r.render();
    EXPECT_EQ(recorder.lines({"glDrawElements", "glDrawArrays"}),
              Calls{"glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, 0)"});
    EXPECT_TRUE(screenAt(0.5f, 0.5f, blue));
    EXPECT_TRUE(screenAt(0.5f, -0.5f, blue));
    EXPECT_TRUE(screenAt(-0.5f, 0, black));
    r.dispose();
}

TEST_F(MeshesOnDriver, AttachingRefusesAMeshNeverUploadedFirst)
{
    T::Renderer r = compileQuietly(screen(uniformColourPass("shape", colourBuffer(black))));
    const Mesh plain{{{"position", A_V2F{lowerLeft()}}}, P_Triangles{}, nullptr};
    for (const std::string slot : {"shape", "nowhere"}) {
        TestSupport::Failure failure;
        GLCallRecorder recorder;
        const std::string out =
            stdoutOf([&] { failure = TestSupport::failure([&] { addMesh(r, slot, plain, {}); }); });
        EXPECT_TRUE(failure.raised);
        EXPECT_EQ(failure.kind, Vexlin::FailureKind::UserError);
        EXPECT_EQ(failure.message, "addMesh: only compiled mesh with GPUData is supported");
        EXPECT_EQ(out, "") << slot;
        EXPECT_TRUE(recorder.lines().empty()) << slot;
    }

    // The other refusals are the object's.
    const Mesh uploaded = compileMesh(plain);
    const Mesh normalsOnly = compileMesh(Mesh{{{"normal", A_V3F{{V3F{0, 0, 1}}}}}, P_Triangles{}, nullptr});
    const Mesh points = compileMesh(Mesh{{{"position", A_V2F{lowerLeft()}}}, P_Points{}, nullptr});
    EXPECT_EQ(TestSupport::fatalMessage([&] { addMesh(r, "shape", normalsOnly, {}); }),
              "addObject: attribute mismatch\nexpected:\n  fromList [(\"position\",V2F)]\nactual:\n  "
              "fromList []\n");
    EXPECT_EQ(TestSupport::fatalMessage([&] { addMesh(r, "shape", points, {}); }),
              "addObject: primitive type mismatch: (Triangles,Points)");
    // Uploaded as they are, indices naming no vertex are refused where the draw is set up, before
    // any GL call; a negative one is the large unsigned value the GPU would read.
    const Mesh stray =
        compileMesh(Mesh{{{"position", A_V2F{lowerLeft()}}}, P_TriangleStripI{{0, -1, 2}}, nullptr});
    {
        GLCallRecorder recorder;
        EXPECT_EQ(TestSupport::fatalMessage([&] { addMesh(r, "shape", stray, {}); }),
                  "addObject: index 4294967295 at position 1 of the index array is outside the 3 vertices of "
                  "the draw");
        EXPECT_TRUE(recorder.lines().empty());
    }
    std::optional<T::Object> unknown;
    EXPECT_EQ(stdoutOf([&] { unknown = addMesh(r, "nowhere", uploaded, {}); }),
              "WARNING: unknown slot name: \"nowhere\"\n");
    EXPECT_EQ(unknown->objectID, 0);
    EXPECT_EQ(r.objectIDSeed.get(), 1);

    // One uploaded mesh may be attached any number of times.
    EXPECT_EQ(addMesh(r, "shape", uploaded, {}).objectID, 1);
    EXPECT_EQ(addMesh(r, "shape", uploaded, {}).objectID, 2);
    r.dispose();
}

// Updates are all tested before any is uploaded; scalar type and count are what must match.
TEST_F(MeshesOnDriver, InPlaceUpdatesAreAllOrNothing)
{
    std::vector<V3F> hundred(100, V3F{1, 2, 3});
    std::vector<V3F> other(100, V3F{4, 5, 6});
    const std::vector<V4F> quadruple{V4F{1, 2, 3, 4}, V4F{5, 6, 7, 8}};
    const Mesh mesh = compileMesh(Mesh{{{"normal", A_V3F{hundred}},
                                        {"transform", A_M22F{{M22F{{0, 0}, {0, 0}}, M22F{{0, 0}, {0, 0}}}}},
                                        {"weight", A_Float{std::vector<float>(8, 0.0f)}}},
                                       P_Points{},
                                       nullptr});
    const Bytes before =
        bufferContent(std::get<T::Stream_>(mesh.mGPUData->dStreams.at("normal").alt).streamBuffer.bufGLObj);

    struct Case {
        std::string what;
        Updates updates;
        std::string out;
    };
    const std::vector<Case> refused{
        {"nothing to update", {}, ""},
        {"an unknown name after a valid update",
         {{"normal", A_V3F{other}}, {"colour", A_V3F{other}}},
         "updateMesh: attribute mismatch!\n"},
        {"one element fewer",
         {{"normal", A_V3F{std::vector<V3F>(99, V3F{0, 0, 0})}}},
         "updateMesh: attribute mismatch!\n"},
        {"integers for floats",
         {{"weight", A_Int{std::vector<std::int32_t>(8, 1)}}},
         "updateMesh: attribute mismatch!\n"},
        {"a valid update after a wrong one",
         {{"weight", A_Float{{1.0f}}}, {"normal", A_V3F{other}}},
         "updateMesh: attribute mismatch!\n"},
    };
    for (const Case& c : refused) {
        GLCallRecorder recorder;
        EXPECT_EQ(stdoutOf([&] { updateMesh(mesh, c.updates); }), c.out) << c.what;
        EXPECT_TRUE(recorder.lines().empty()) << c.what;
    }
    EXPECT_EQ(bufferContent(std::get<T::Stream_>(mesh.mGPUData->dStreams.at("normal").alt).streamBuffer.bufGLObj),
              before);

    // Same scalar type and count: a V4F array for the 2 x 2 matrices, eight floats for two V4F.
    // The same name twice: both are written, in order, and the second stays.
    {
        GLCallRecorder recorder;
        const std::string out = stdoutOf([&] {
            updateMesh(mesh, {{"transform", A_V4F{quadruple}},
                              {"normal", A_V3F{hundred}},
                              {"weight", A_V4F{quadruple}},
                              {"normal", A_V3F{other}}});
        });
        EXPECT_EQ(out, "");
        EXPECT_EQ(recorder.lines({"glBufferSubData"}).size(), 4u);
    }
    EXPECT_EQ(arrayBytes(mesh, 0), bytesOf(other));
    EXPECT_EQ(arrayBytes(mesh, 1), bytesOf(quadruple));
    EXPECT_EQ(arrayBytes(mesh, 2), bytesOf(quadruple));

    // A mesh never uploaded stops the program.
    const Mesh plain{{{"normal", A_V3F{hundred}}}, P_Points{}, nullptr};
    EXPECT_EQ(TestSupport::fatalMessage([&] { updateMesh(plain, {}); }),
              "src\\lib\\Vexlin\\GL\\Mesh:(125,1)-(134,24): Non-exhaustive patterns in function updateMesh");
}

} // namespace
