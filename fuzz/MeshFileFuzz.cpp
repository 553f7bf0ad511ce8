// Fuzz target of the mesh file reader (libFuzzer; clang only, built with -DZINTRA_FUZZ=ON):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZINTRA_FUZZ=ON -DZINTRA_BENCH=OFF
//   cmake --build build-fuzz -j3 --target mesh_file_fuzz
//   build-fuzz/fuzz/mesh_file_fuzz -rss_limit_mb=512 fuzz/corpus/mesh_file_fuzz -max_total_time=600
//
// Every input is decoded from memory under AddressSanitizer and UndefinedBehaviorSanitizer, with a
// memory limit that a reader sizing storage from announced counts would break. Besides not
// crashing, the reader must keep these properties:
// - a failure lies inside the input (its position is at most the input's length) and never comes
//   after the reader has consumed more than the input;
// - a decoded mesh encodes to bytes that decode again, to a mesh with the same encoding (the
//   reading rules drop only what the writer never produces: duplicate names, incomplete elements,
//   trailing bytes).

#include "Vexlin/GL/Mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace Vexlin::GL::Mesh;

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
    Platform::BinaryReader in(input);
    const Mesh mesh = getMesh(in);
    require(in.position() <= size);
    if (const auto& failure = in.failure()) {
        require(failure->position <= size);
        return 0;
    }

    Platform::BinaryWriter out;
    putMesh(out, mesh);
    const auto& encoded = out.bytes();
    Platform::BinaryReader again(std::span<const std::byte>(encoded.data(), encoded.size()));
    const Mesh decoded = getMesh(again);
    require(!again.failed() && again.position() == encoded.size());
    Platform::BinaryWriter reencoded;
    putMesh(reencoded, decoded);
    require(reencoded.bytes() == encoded);
    return 0;
}
