// Decoding images: the reference decoders (libjpeg-turbo and libspng behind ImageFile.cpp) against
// the former decoder, stb_image 2.27, compiled into this program alone as the baseline, in time, in
// pixels and, for hostile files, in memory. stb is optional: where it is missing (ZINTRA_STB_BASELINE
// unset, bench/CMakeLists.txt), BM_DecodeTime and BM_ShowTextures, which measure against it, are
// left out and the program gives the memory figures only.
//
// BM_DecodeTime/<file>: 4096 x 4096 images (the pixel budget) made at start-up, decoded from memory
// once by each decoder per iteration: a baseline JPEG (YCbCr 4:2:0, quality 90), the same JPEG
// progressive (ten scans), and an 8-bit RGBA PNG (adaptive filters), all of a smooth picture with
// fine noise, as photographs are. Counters: ours_ms, stb_ms and ours_per_stb (below 1: ours is
// faster).
//
// BM_ShowTextures: the show's own textures decoded by both; max_diff is the largest difference of
// one channel of one pixel, in levels of 255 (JPEG decoders differ in their inverse transforms and
// upsampling; a PNG must decode to the same bytes).
//
// BM_PeakMemory/<file>: each file decoded the way the program decodes it (`decodeImage`: read whole
// within the file limit, then decoded with the program's limits) in a child process of its own, so
// that nothing freed by an earlier file hides this one's peak. The child resets its peak resident
// set (/proc/self/clear_refs) and reports how far the peak rose above the set it started with:
// peak_MB. accepted is 1 when the file decoded. Files: the hostile fixtures of the tests, files made
// here at the limits (a PNG of 190 MB of stored deflate blocks followed by 2 GiB of zeros, a PNG with
// a compressed text that inflates to 1 GiB), and accepted images at the pixel budget: what a file of
// their header may take. The made files live in a scratch directory for the run.

#include "Zintra.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "tests/support/ScratchFiles.hpp"

#include <benchmark/benchmark.h>

#include <cstdio> // before jpeglib.h
#include <jpeglib.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#if ZINTRA_STB_BASELINE
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int side = 4096;

// A smooth picture with fine noise: channel c of pixel (x, y).
std::uint8_t picture(int x, int y, int c)
{
    const double smooth = 127.5 + 90.0 * std::sin(x * (0.0021 + 0.0007 * c) + y * 0.0013 * (c + 1)) +
                          30.0 * std::cos(y * 0.011 - x * 0.004 * c);
    const std::uint32_t hash = (static_cast<std::uint32_t>(x) * 73856093u) ^
                               (static_cast<std::uint32_t>(y) * 19349663u) ^ (static_cast<std::uint32_t>(c) * 83492791u);
    return static_cast<std::uint8_t>(std::clamp(smooth + static_cast<double>(hash % 17) - 8.0, 0.0, 255.0));
}

Bytes pixelsOf(int channels)
{
    Bytes pixels(static_cast<std::size_t>(side) * side * channels);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            for (int c = 0; c < channels; ++c) {
                pixels[(static_cast<std::size_t>(y) * side + x) * channels + c] =
                    c == 3 ? static_cast<std::uint8_t>(128 + (x + y) % 128) : picture(x, y, c);
            }
        }
    }
    return pixels;
}

// A JPEG of the pixels (RGB, or CMYK at full resolution with Adobe's marker).
Bytes jpegOf(const Bytes& pixels, bool cmyk, bool progressive)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = side;
    info.image_height = side;
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (cmyk) {
        jpeg_set_colorspace(&info, JCS_CMYK);
    }
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    const std::size_t row = static_cast<std::size_t>(side) * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<std::uint8_t*>(pixels.data()) + info.next_scanline * row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// An 8-bit RGBA PNG of the pixels, written by libspng with its own filter choice.
Bytes pngOf(const Bytes& pixels)
{
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{side, side, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    spng_set_ihdr(png, &header);
    spng_encode_image(png, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    auto* out = static_cast<std::uint8_t*>(spng_get_png_buffer(png, &size, &error));
    Bytes file(out, out + size);
    std::free(out);
    spng_ctx_free(png);
    return file;
}

void append(Bytes& to, const std::string& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::string bigEndian32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG chunk of the type with `data`.
void appendChunk(Bytes& file, const std::string& type, const Bytes& data)
{
    append(file, bigEndian32(static_cast<std::uint32_t>(data.size())));
    append(file, type);
    file.insert(file.end(), data.begin(), data.end());
    auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = ::crc32(crc, data.data(), static_cast<uInt>(data.size()));
    append(file, bigEndian32(static_cast<std::uint32_t>(crc)));
}

Bytes pngStart(int width, int height)
{
    Bytes file;
    append(file, std::string("\x89PNG\r\n\x1a\n", 8));
    const std::string header = bigEndian32(width) + bigEndian32(height) + std::string{8, 6, 0, 0, 0};
    appendChunk(file, "IHDR", Bytes(header.begin(), header.end()));
    return file;
}

// Deflates `total` zero bytes into `out` (raw deflate, best compression), keeping the Adler-32 sum.
void deflateZeros(Bytes& out, std::uint64_t total, uLong& adler)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const Bytes zeros(std::size_t{1} << 24, 0);
    Bytes buffer(std::size_t{1} << 20);
    for (std::uint64_t done = 0;;) {
        const bool last = done == total;
        const auto take = static_cast<uInt>(std::min<std::uint64_t>(zeros.size(), total - done));
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = take;
        adler = ::adler32(adler, zeros.data(), take);
        done += take;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        if (last) {
            break;
        }
    }
    deflateEnd(&stream);
}

// A 4096 x 4096 RGBA header and one data chunk: 190,000,000 zero bytes in stored deflate blocks,
// then 2 GiB of zeros compressed (192,101,825 bytes in all).
Bytes storedBlocksPng()
{
    Bytes data{0x78, 0x01};
    uLong adler = ::adler32(0, nullptr, 0);
    const Bytes block(65535, 0);
    for (std::size_t left = 190000000; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, block.size());
        data.insert(data.end(), {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
        data.insert(data.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        adler = ::adler32(adler, block.data(), static_cast<uInt>(n));
        left -= n;
    }
    deflateZeros(data, std::uint64_t{2} << 30, adler);
    append(data, bigEndian32(static_cast<std::uint32_t>(adler)));
    Bytes file = pngStart(side, side);
    appendChunk(file, "IDAT", data);
    appendChunk(file, "IEND", {});
    return file;
}

// A 1 x 1 RGBA PNG with a compressed text of 1 GiB of zeros before its image data.
Bytes textBombPng()
{
    Bytes text{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 0x78, 0xDA};
    uLong adler = ::adler32(0, nullptr, 0);
    deflateZeros(text, std::uint64_t{1} << 30, adler);
    append(text, bigEndian32(static_cast<std::uint32_t>(adler)));
    Bytes file = pngStart(1, 1);
    appendChunk(file, "zTXt", text);
    const Bytes row{0, 1, 2, 3, 4};
    uLongf size = compressBound(row.size());
    Bytes data(size);
    compress(data.data(), &size, row.data(), row.size());
    data.resize(size);
    appendChunk(file, "IDAT", data);
    appendChunk(file, "IEND", {});
    return file;
}

// The files of the run, made on first use.
struct Files {
    TestSupport::ScratchDir dir{"zintra-image-bench"};
    std::map<std::string, fs::path> paths;
    std::map<std::string, Bytes> bytes; // the 4096 x 4096 images, for the timings

    Files()
    {
        const Bytes rgb = pixelsOf(3);
        add("jpeg", jpegOf(rgb, false, false), true);
        add("jpeg-progressive", jpegOf(rgb, false, true), true);
        add("jpeg-cmyk-progressive", jpegOf(pixelsOf(4), true, true), false);
        add("png-rgba", pngOf(pixelsOf(4)), true);
        add("png-stored-blocks-2GiB-zeros", storedBlocksPng(), false);
        add("png-1x1-text-1GiB", textBombPng(), false);
    }

    void add(const std::string& name, const Bytes& file, bool keep)
    {
        paths[name] = dir / name;
        TestSupport::writeFile(paths[name], file);
        if (keep) {
            bytes[name] = file;
        }
    }
};

Files& files()
{
    static Files made;
    return made;
}

fs::path fixture(const std::string& name)
{
    return TestSupport::sourceFile("tests/fixtures/images/" + name);
}

#if ZINTRA_STB_BASELINE
// The pixels of stb_image's decode, or nothing.
std::unique_ptr<stbi_uc, void (*)(void*)> stbDecode(const Bytes& file, int& width, int& height, int& channels)
{
    return {stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0),
            stbi_image_free};
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_DecodeTime(benchmark::State& state, const std::string& name)
{
    const Bytes& file = files().bytes.at(name);
    const Zintra::ImageLimits limits = Zintra::imageLimits(Zintra::maxImageSide);
    double ours = 0;
    double stb = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto image = Zintra::decodeImageFile(file, limits);
        ours += since(start);
        if (!image || image->width() != side) {
            state.SkipWithError("our decode failed");
            return;
        }
        benchmark::DoNotOptimize(image->pixels());
        start = std::chrono::steady_clock::now();
        int width = 0, height = 0, channels = 0;
        const auto baseline = stbDecode(file, width, height, channels);
        stb += since(start);
        if (!baseline || width != side) {
            state.SkipWithError("stb_image's decode failed");
            return;
        }
        benchmark::DoNotOptimize(baseline.get());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["stb_ms"] = stb / n;
    state.counters["ours_per_stb"] = ours / stb;
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK_CAPTURE(BM_DecodeTime, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_DecodeTime, jpeg_progressive, std::string("jpeg-progressive"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_DecodeTime, png_rgba, std::string("png-rgba"))->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ShowTextures(benchmark::State& state)
{
    for (auto _ : state) {
        for (const char* path : {Zintra::defaultSurfacePath, Zintra::particlePath}) {
            const Bytes file = TestSupport::readFile<std::uint8_t>(TestSupport::sourceFile(path));
            const auto ours = Zintra::decodeImageFile(file, Zintra::imageLimits(Zintra::maxImageSide));
            int width = 0, height = 0, channels = 0;
            const auto stb = stbDecode(file, width, height, channels);
            if (!ours || !stb || ours->width() != width || ours->height() != height || ours->channels() != channels) {
                state.SkipWithError("the decoders disagree on the form");
                return;
            }
            int most = 0;
            std::size_t differing = 0;
            const std::size_t size = static_cast<std::size_t>(width) * height * channels;
            for (std::size_t k = 0; k < size; ++k) {
                const int d = std::abs(int{ours->pixels()[k]} - int{stb.get()[k]});
                most = std::max(most, d);
                differing += d != 0;
            }
            const std::string key = path == Zintra::particlePath ? "png" : "jpg";
            state.counters[key + "_max_diff"] = most;
            state.counters[key + "_differing_share"] = static_cast<double>(differing) / static_cast<double>(size);
        }
    }
}
BENCHMARK(BM_ShowTextures)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// The "VmRSS" or "VmHWM" line of /proc/self/status, in bytes.
long long statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atoll(line.c_str() + std::strlen(field) + 1) * 1024;
        }
    }
    return -1;
}

struct Peak {
    long long bytes = -1;
    int accepted = 0;
};

// Decodes the file as the program does in a child process: its peak resident set above the start.
Peak childPeak(const fs::path& path)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long start = statusBytes("VmRSS:");
        Peak peak;
        try {
            const Platform::Bitmap image = Zintra::decodeImage(path.string(), "refused");
            peak.accepted = image.width() > 0;
        } catch (const Vexlin::Fatal&) {
            peak.accepted = 0;
        }
        peak.bytes = statusBytes("VmHWM:") - start;
        [[maybe_unused]] const auto written = write(pipeEnds[1], &peak, sizeof peak);
        _exit(0);
    }
    close(pipeEnds[1]);
    Peak peak;
    if (read(pipeEnds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) {
        peak = {};
    }
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return peak;
}

void BM_PeakMemory(benchmark::State& state, const std::string& name)
{
    const auto made = files().paths.find(name);
    const fs::path path = made != files().paths.end() ? made->second
                        : name.find('/') != std::string::npos ? TestSupport::sourceFile(name)
                                                              : fixture(name);
    Peak peak;
    for (auto _ : state) {
        peak = childPeak(path);
    }
    if (peak.bytes < 0) {
        state.SkipWithError("no figure from the child");
        return;
    }
    state.counters["peak_MB"] = static_cast<double>(peak.bytes) / 1e6;
    state.counters["accepted"] = peak.accepted;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}

#define PEAK(label, name) BENCHMARK_CAPTURE(BM_PeakMemory, label, std::string(name))->Iterations(1)->Unit(benchmark::kMillisecond)
// The show's own textures: the usual peak.
PEAK(show_surface_jpg, "textures/rusty_metal.jpg");
PEAK(show_particle_png, "textures/particle.png");
// Hostile files.
PEAK(png_4096x4096_611kB_inflates_600MiB, "png-4096x4096-611kB-inflates-600MiB.png");
PEAK(png_stored_blocks_2GiB_zeros, "png-stored-blocks-2GiB-zeros");
PEAK(png_1x1_text_1GiB, "png-1x1-text-1GiB");
PEAK(png_1x1_inflates_4MiB, "png-1x1-inflates-4MiB.png");
PEAK(png_16384x16384_header, "png-16384x16384-header.png");
PEAK(jpeg_33x17_progressive_454B, "jpeg-33x17-progressive-454B.jpg");
PEAK(jpeg_33x2065_progressive_469B, "jpeg-33x2065-progressive-469B.jpg");
PEAK(jpeg_4096x4096_11_scans, "jpeg-4096x4096-11-scans.jpg");
PEAK(jpeg_huffman_table_of_257_codes, "jpeg-huffman-table-of-257-codes.jpg");
PEAK(bmp_206B_32776x12296, "bomb-206B-bmp-32776x12296.bmp");
PEAK(hdr_rle_zero_run, "hang-hdr-rle-zero-run.hdr");
// Accepted images at the pixel budget: what a file of these headers may take.
PEAK(accepted_png_rgba, "png-rgba");
PEAK(accepted_jpeg, "jpeg");
PEAK(accepted_jpeg_progressive, "jpeg-progressive");
PEAK(accepted_jpeg_cmyk_progressive, "jpeg-cmyk-progressive");

} // namespace
