// Loading a mesh file of 10^6 vertices (position, normal, uv and 3 * 10^6 indices, about 44 MB)
// against a plain read of the same bytes into memory, in the same run. The file is written once
// to the temporary directory, flushed, and read warm from the page cache, so the ratio shows what decoding
// adds to reading: the block copies, the allocations and the index check.
//
// Both sides allocate their storage in every iteration. Large blocks are kept on the heap (no
// fresh mapping per allocation): on virtual machines the first touch of freshly mapped pages can
// cost tens of times the copy itself, which would drown what is being compared.

#include "Vexlin/GL/Mesh.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vexlin::GL::Mesh;

namespace {

constexpr std::size_t vertices = 1000000;

const int heapBlocks = mallopt(M_MMAP_THRESHOLD, 1 << 30) + mallopt(M_TRIM_THRESHOLD, 1 << 30);

// The file, removed when the program ends.
struct MeshFile {
    std::string path;
    ~MeshFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::string& meshFile()
{
    static const MeshFile file{[] {
        std::vector<V3F> positions(vertices);
        std::vector<V3F> normals(vertices);
        std::vector<V2F> uvs(vertices);
        for (std::size_t i = 0; i < vertices; ++i) {
            const auto f = static_cast<float>(i);
            positions[i] = V3F{f, f * 0.5f, -f};
            normals[i] = V3F{0.0f, 1.0f, 0.0f};
            uvs[i] = V2F{f * 1.0e-6f, 1.0f - f * 1.0e-6f};
        }
        std::vector<std::int32_t> indices(3 * vertices);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            indices[i] = static_cast<std::int32_t>((i * 7919) % vertices);
        }
        const Mesh mesh{{{"normal", A_V3F{std::move(normals)}},
                         {"position", A_V3F{std::move(positions)}},
                         {"uv", A_V2F{std::move(uvs)}}},
                        P_TrianglesI{std::move(indices)},
                        nullptr};
        const auto file = std::filesystem::temp_directory_path() /
                          ("zintra-mesh-bench-" + std::to_string(::getpid()) + ".mesh");
        saveMesh(file.string(), mesh);
        // Flushed to the disk once, so that no benchmark waits for the write-back of the file.
        const int fd = ::open(file.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
        return file.string();
    }()};
    return file.path;
}

// The baseline: the whole file into one buffer sized from the file's length.
std::vector<std::byte> plainRead(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info {};
    ::fstat(::fileno(file), &info);
    std::vector<std::byte> bytes(static_cast<std::size_t>(info.st_size));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(got);
    return bytes;
}

std::int64_t fileSize()
{
    return static_cast<std::int64_t>(std::filesystem::file_size(meshFile()));
}

void BM_PlainRead(benchmark::State& state)
{
    const std::string& path = meshFile();
    for (auto _ : state) {
        auto bytes = plainRead(path);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_ReadMesh(benchmark::State& state)
{
    const std::string& path = meshFile();
    for (auto _ : state) {
        Mesh mesh = readMesh(path);
        benchmark::DoNotOptimize(mesh.mAttributes.size());
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_ReadMesh)->Unit(benchmark::kMillisecond);

// Both in every iteration, so that both see the same machine load; the counter gives the ratio.
void BM_ReadMeshAgainstPlainRead(benchmark::State& state)
{
    const std::string& path = meshFile();
    double loadSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            auto bytes = plainRead(path);
            benchmark::DoNotOptimize(bytes.data());
        }
        const auto t1 = std::chrono::steady_clock::now();
        {
            Mesh mesh = readMesh(path);
            benchmark::DoNotOptimize(mesh.mAttributes.size());
        }
        const auto t2 = std::chrono::steady_clock::now();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1000 * plainSeconds / n;
    state.counters["load_ms"] = 1000 * loadSeconds / n;
    state.counters["load_per_plain"] = loadSeconds / plainSeconds;
    state.counters["file_mb"] = static_cast<double>(fileSize()) / 1.0e6;
}
BENCHMARK(BM_ReadMeshAgainstPlainRead)->Unit(benchmark::kMillisecond);

} // namespace
