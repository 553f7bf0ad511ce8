// Attaching uploaded meshes to renderer slots and rewriting their attribute arrays in place (see
// Mesh.hpp).

#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <iostream>
#include <utility>
#include <vector>

namespace Vexlin::GL::Mesh {

Type::Object addMesh(const Type::Renderer& renderer, const Core::ByteString& slotName, const Mesh& mesh,
                     const std::vector<Core::ByteString>& objectUniforms)
{
    if (!mesh.mGPUData) {
        userError("addMesh: only compiled mesh with GPUData is supported");
    }
    const GPUData& gpu = *mesh.mGPUData;
    // The streams of the attributes the slot declares. An unknown slot gets none: `addObject`
    // warns about it (or stops for a slot it only half knows) before it reads any stream.
    Type::NameMap<Type::Stream> streams;
    if (const auto slot = renderer.slotStream.find(slotName); slot != renderer.slotStream.end()) {
        const auto& declared = slot->second.second;
        for (const auto& [name, stream] : gpu.dStreams) {
            if (declared.contains(name)) {
                streams.emplace_hint(streams.end(), name, stream);
            }
        }
    }
    return Data::addObject(renderer, slotName, gpu.dPrimitive, gpu.dIndices, streams, objectUniforms);
}

void updateMesh(const Mesh& mesh, const std::vector<std::pair<Core::ByteString, MeshAttribute>>& updates)
{
    if (!mesh.mGPUData) {
        nonExhaustive(meshSource.at("(125,1)-(134,24)"), "function updateMesh");
    }
    for (const auto& [name, attribute] : updates) {
        const auto held = mesh.mAttributes.find(name);
        if (held == mesh.mAttributes.end()) {
            std::cout << "updateMesh: attribute mismatch!\n";
            return;
        }
        const Type::Array now = attributeArray(held->second);
        const Type::Array next = attributeArray(attribute);
        if (now.type != next.type || now.length != next.length) {
            std::cout << "updateMesh: attribute mismatch!\n";
            return;
        }
    }
    for (const auto& [name, attribute] : updates) {
        const auto stream = mesh.mGPUData->dStreams.find(name);
        if (stream == mesh.mGPUData->dStreams.end()) {
            continue;
        }
        if (const auto* buffer = stream->second.getIf<Type::Stream_>()) {
            Data::updateBuffer(buffer->streamBuffer, {{buffer->streamArrIdx, attributeArray(attribute)}});
        }
    }
}

} // namespace Vexlin::GL::Mesh
