// The program's pieces without GL: the frame loop driven by a clock of the test's own (due entries,
// recurrent events, camera switches, Escape, the end), show time, the outline width, the surface
// path, and reading fonts and images with their failures.

#include "Zintra.hpp"

#include "Utility.hpp"

#include "support/FatalFailure.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

using namespace Zintra;
namespace B = BrelvanVX;
namespace GLT = Vexlin::GL::Type;
using TestSupport::failure;
using Vexlin::Core::InputType;

namespace {

// --- a recording world for the frame loop -------------------------------------------------------

struct World {
    std::vector<double> clock;   // the times the loop reads, in order
    std::size_t reads = 0;       // how many it read
    std::vector<int> keys;       // Escape states per frame (0 when the list runs out)
    std::vector<std::string> log;
    std::vector<Object> watched; // objects whose flags each rendered frame notes
};

std::string flags(const World& w)
{
    std::string s;
    for (const Object& o : w.watched) {
        s += o.objectEnabledIORef.get() ? '1' : '0';
    }
    return s;
}

FrameLoopIO worldIO(const std::shared_ptr<World>& w)
{
    return FrameLoopIO{
        [w] {
            if (w->reads >= w->clock.size()) {
                ADD_FAILURE() << "the loop read the clock more often than the test expects";
                throw std::runtime_error("clock ran out");
            }
            return w->clock[w->reads++];
        },
        [w] { w->log.push_back("render " + flags(*w)); },
        [w] { w->log.push_back("present"); },
        [w] {
            const std::size_t frame = w->reads - 1;
            return frame < w->keys.size() ? w->keys[frame] : 0;
        }};
}

std::string num(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Setters that note the frame's "time" and "MV" (its translation row, which tells the cameras apart).
FrameSetters notingSetters(const std::shared_ptr<World>& w)
{
    SetterTable table;
    table.emplace("time", GLT::UniformSetter(GLT::UniformAccess<GLT::SetterForm, InputType::Float>{
                              [w](float t) { w->log.push_back("time " + num(t)); }}));
    table.emplace("MV", GLT::UniformSetter(GLT::UniformAccess<GLT::SetterForm, InputType::M44F>{
                            [w](const M44F& m) { w->log.push_back("MV " + num(m.w.z)); }}));
    return lookupFrameSetters(table);
}

Object object(std::int64_t id, bool enabled)
{
    return Object{"s", {}, id, GLT::Cell<bool>(enabled)};
}

RecurrentAction noting(const std::shared_ptr<World>& w, std::string name)
{
    return [w, name](double t) { w->log.push_back(name + " " + num(t)); };
}

Camera fixedAt(float z)
{
    glm::mat4 m(1.0f);
    m[3][2] = z;
    return B::CamMat{m};
}

void run(const std::shared_ptr<World>& w, Schedule schedule, Camera camera = fixedAt(0.0f))
{
    frameLoop(worldIO(w), notingSetters(w), std::move(camera), std::move(schedule));
}

std::vector<std::string> without(const std::vector<std::string>& log, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& line : log) {
        if (line.rfind(prefix, 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

using Log = std::vector<std::string>;

} // namespace

// --- the frame loop -----------------------------------------------------------------------------

TEST(FrameLoop, AnEmptyScheduleEndsAtOnceWithoutAFrame)
{
    const auto w = std::make_shared<World>();
    run(w, {});
    EXPECT_EQ(w->reads, 0u);
    EXPECT_TRUE(w->log.empty());
}

TEST(FrameLoop, EntriesStrictlyBeforeTheTimeAreDueAndApplyToThatFrame)
{
    const auto w = std::make_shared<World>();
    const Object a = object(1, false);
    const Object b = object(2, true);
    w->watched = {a, b};
    w->clock = {1.0, 1.5, 2.5};
    // At exactly t = 1 nothing is due; at 1.5 a goes on and b goes off and on again (the later
    // entry decides); at 2.5 a goes off, and the schedule is empty afterwards.
    run(w, {{1.0, TurnOn{a}}, {1.0, TurnOff{b}}, {1.2, TurnOn{b}}, {2.0, TurnOff{a}}});
    EXPECT_EQ(without(w->log, "MV"),
              (Log{"time 1", "render 01", "present", "time 1.5", "render 11", "present", "time 2.5", "render 01",
                   "present"}));
    EXPECT_EQ(w->reads, 3u);
}

TEST(FrameLoop, ANotANumberTimeEndsTheDueRun)
{
    const auto w = std::make_shared<World>();
    const Object a = object(1, false);
    const Object b = object(2, false);
    w->watched = {a, b};
    w->clock = {5.0, 6.0};
    w->keys = {0, 1};
    run(w, {{std::numeric_limits<double>::quiet_NaN(), TurnOn{a}}, {1.0, TurnOn{b}}});
    EXPECT_EQ(without(w->log, "MV"), (Log{"time 5", "render 00", "present", "time 6", "render 00", "present"}));
}

TEST(FrameLoop, RecurrentEventsRunWithEachTimeUntilTheirEndAndSwapTheirOrder)
{
    const auto w = std::make_shared<World>();
    w->clock = {0.5, 1.0, 1.25, 2.0, 3.0};
    // "a" ends at 2 and runs at 0.5, 1 and 1.25; "b" never ends and needs Escape to stop.
    w->keys = {0, 0, 0, 0, 1};
    run(w, {{0.0, RecurrentEvent{2.0, noting(w, "a")}}, {0.0, RecurrentEvent{std::nullopt, noting(w, "b")}}});
    EXPECT_EQ(without(without(without(w->log, "MV"), "render"), "present"),
              (Log{"a 0.5", "b 0.5", "time 0.5", "b 1", "a 1", "time 1", "a 1.25", "b 1.25", "time 1.25", "b 2",
                   "time 2", "b 3", "time 3"}));
}

TEST(FrameLoop, ReQueuedEventsFollowPendingEntriesOfTheSameTime)
{
    const auto w = std::make_shared<World>();
    const Object a = object(1, false);
    w->watched = {a};
    w->clock = {1.0, 1.0, 1.5, 2.0};
    // Re-queued at t = 1, the event comes after the pending entry at 1 (neither is due at t = 1
    // again); at 1.5 it runs after the object went on; at 2 it ends.
    const RecurrentAction r = [w, a](double t) { w->log.push_back("r " + num(t) + " " + flags(*w)); };
    run(w, {{0.5, RecurrentEvent{2.0, r}}, {1.0, TurnOn{a}}});
    EXPECT_EQ(without(without(w->log, "MV"), "present"),
              (Log{"r 1 0", "time 1", "render 0", "time 1", "render 0", "r 1.5 1", "time 1.5", "render 1", "time 2",
                   "render 1"}));
}

TEST(FrameLoop, TheLastDueCameraTakesOverFromTheNextFrame)
{
    const auto w = std::make_shared<World>();
    w->clock = {1.0, 2.0, 3.0};
    w->keys = {0, 0, 1};
    // Frames 2 and 3 use the last camera due in frame 1; frame 1 still uses the one it started with.
    const Camera first = fixedAt(-1.0f);
    const Camera second = fixedAt(-2.0f);
    const Camera third = fixedAt(-3.0f);
    run(w, {{0.5, SetCam{second}}, {0.6, SetCam{third}}, {5.0, SetCam{first}}}, first);
    const auto mvAt = [](const Camera& c, double t) { return "MV " + num(frameValues(c, t).mv.w.z); };
    EXPECT_EQ(without(without(without(w->log, "render"), "present"), "time"),
              (Log{mvAt(first, 1.0), mvAt(third, 2.0), mvAt(third, 3.0)}));
}

TEST(FrameLoop, EscapeEndsTheLoopAfterTheFrameIsShown)
{
    const auto w = std::make_shared<World>();
    w->clock = {0.5};
    w->keys = {1};
    run(w, {{0.0, RecurrentEvent{std::nullopt, noting(w, "r")}}, {10.0, RecurrentEvent{std::nullopt, noting(w, "s")}}});
    EXPECT_EQ(without(w->log, "MV"), (Log{"r 0.5", "time 0.5", "render ", "present"}));
    EXPECT_EQ(w->reads, 1u);
}

TEST(FrameLoop, AKeyStateOtherThanPressedOrReleasedIsFatal)
{
    const auto w = std::make_shared<World>();
    w->clock = {0.5};
    w->keys = {2};
    const auto f = failure([&] { run(w, {{0.0, RecurrentEvent{std::nullopt, noting(w, "r")}}}); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.message, "Bool fromC: no match for 2");
}

TEST(FrameLoop, PiecesOfOneIteration)
{
    const Object a = object(1, false);
    const Schedule s{{1.0, TurnOn{a}}, {2.0, SetCam{fixedAt(-2.0f)}}, {2.0, TurnOff{a}}, {3.0, TurnOn{a}}};
    EXPECT_EQ(dueCount(s, 1.0), 0u);
    EXPECT_EQ(dueCount(s, 2.0), 1u);
    EXPECT_EQ(dueCount(s, 2.5), 3u);
    EXPECT_EQ(dueCount(s, 10.0), 4u);
    EXPECT_EQ(dueCount({}, 10.0), 0u);

    const auto fresh = runDueEvents(2.5, std::span(s).first(3));
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_TRUE(fresh[0].empty() && fresh[1].empty() && fresh[2].empty());
    EXPECT_FALSE(a.objectEnabledIORef.get());

    const Camera kept = nextCamera(fixedAt(-7.0f), std::span(s).first(1));
    EXPECT_EQ(std::get<B::CamMat>(kept).matrix[3][2], -7.0f);
    const Camera taken = nextCamera(fixedAt(-7.0f), std::span(s).first(3));
    EXPECT_EQ(std::get<B::CamMat>(taken).matrix[3][2], -2.0f);

    const Schedule recurrent{{0.0, RecurrentEvent{3.0, [](double) {}}}};
    EXPECT_EQ(runDueEvents(2.0, recurrent)[0].size(), 1u);
    EXPECT_EQ(runDueEvents(2.0, recurrent)[0][0].first, 2.0);
    EXPECT_TRUE(runDueEvents(3.0, recurrent)[0].empty());
    EXPECT_TRUE(runDueEvents(std::numeric_limits<double>::quiet_NaN(), recurrent)[0].empty());
}

TEST(FrameLoop, TheFirstCameraIsTheFixedInitialView)
{
    const Camera c = initialShowCamera();
    ASSERT_TRUE(std::holds_alternative<B::CamMat>(c));
    EXPECT_EQ(std::get<B::CamMat>(c).matrix, Utility::initialCamera());
}

// --- show time ----------------------------------------------------------------------------------

TEST(ShowTime, ElapsedSecondsIsTheNearestDoubleOfTheDifference)
{
    using namespace std::chrono;
    const ShowClock::time_point start{seconds(1000)};
    EXPECT_EQ(elapsedSeconds(start + milliseconds(1500), start), 1.5);
    EXPECT_EQ(elapsedSeconds(start + nanoseconds(1), start), 1e-9);
    EXPECT_EQ(elapsedSeconds(start + nanoseconds(79'000'000'001), start), 79.000000001);
    EXPECT_EQ(elapsedSeconds(start, start + milliseconds(250)), -0.25);
}

// --- settings -----------------------------------------------------------------------------------

TEST(ShowSettings, OutlineWidthOfAnAtlas)
{
    struct Case {
        std::int64_t scale, padding;
        float width;
    };
    const float q = ((2.0f * 720.0f) * 0.1f * std::sqrt(2.0f)) * 0.75f;
    for (const Case& c : {Case{72, 2, 72.0f / q}, Case{1024, 2, 0.5f}, Case{72, 0, 0.5f}, Case{0, 3, 0.0f}}) {
        EXPECT_EQ(atlasOutlineWidth({1024, c.scale, c.padding}), c.width) << c.scale << " " << c.padding;
    }
    EXPECT_EQ(atlasOutlineWidth(showAtlasOptions), 0.47140452f);
    EXPECT_TRUE(std::isnan(atlasOutlineWidth({1024, 0, 0}))); // 0 / 0 passes through
}

TEST(ShowSettings, TheFirstArgumentIsTheSurfaceTexture)
{
    EXPECT_EQ(surfaceTexturePath({}), "textures/rusty_metal.jpg");
    const std::vector<std::string> two{"a.png", "b.png"};
    EXPECT_EQ(surfaceTexturePath(two), "a.png");
    const std::vector<std::string> empty{""};
    EXPECT_EQ(surfaceTexturePath(empty), "");
}

// --- fonts and images ---------------------------------------------------------------------------

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() : path(std::filesystem::temp_directory_path() / ("zintra-test-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A w x h image of n channels whose byte k is k * 7 mod 256.
std::vector<unsigned char> pattern(int w, int h, int n)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w * h * n));
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<unsigned char>((k * 7) % 256);
    }
    return bytes;
}

std::string fixture(const std::string& name)
{
    return TestSupport::sourceFile("tests/fixtures/images/" + name).string();
}

std::vector<std::uint8_t> pixelsOf(const Platform::Bitmap& image)
{
    return {image.pixels(), image.pixels() + image.rowStride() * static_cast<std::size_t>(image.height())};
}

std::string bigEndian32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG chunk: length, type, data, checksum.
std::string pngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + body + bigEndian32(static_cast<std::uint32_t>(crc));
}

std::string zlibStream(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A PNG image: its form, its rows as they are stored (packed samples, big-endian at 16 bits), and
// the chunks between the header and the image data.
struct PngImage {
    int width;
    int height;
    int depth;
    int colourType;
    std::vector<std::string> rows;
    std::string chunks;
    bool interlaced = false;
};

// The file of the image, its data in one chunk, every row unfiltered. An interlaced image (8 or 16
// bits) is stored in its seven passes.
std::string pngFile(const PngImage& image)
{
    const std::string header = bigEndian32(static_cast<std::uint32_t>(image.width)) +
                               bigEndian32(static_cast<std::uint32_t>(image.height)) +
                               std::string{static_cast<char>(image.depth), static_cast<char>(image.colourType), 0, 0,
                                           static_cast<char>(image.interlaced)};
    std::string data;
    if (!image.interlaced) {
        for (const std::string& row : image.rows) {
            data += '\0' + row;
        }
    } else {
        const int samples[] = {1, 0, 3, 1, 2, 0, 4};
        const std::size_t pixelBytes = static_cast<std::size_t>(samples[image.colourType] * image.depth / 8);
        const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        for (int pass = 0; pass < 7; ++pass) {
            for (int y = start[pass][1]; y < image.height; y += step[pass][1]) {
                std::string row;
                for (int x = start[pass][0]; x < image.width; x += step[pass][0]) {
                    row += image.rows[static_cast<std::size_t>(y)].substr(static_cast<std::size_t>(x) * pixelBytes, pixelBytes);
                }
                if (!row.empty()) {
                    data += '\0' + row;
                }
            }
        }
    }
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + image.chunks +
           pngChunk("IDAT", zlibStream(data)) + pngChunk("IEND", "");
}

// The PNG file of a w x h image of n channels (grey, grey-alpha, RGB, RGBA) with rows unpadded.
std::string pngOf(int w, int h, int n, const std::vector<unsigned char>& pixels)
{
    static constexpr int colourTypes[] = {0, 4, 2, 6};
    PngImage image{w, h, 8, colourTypes[n - 1], {}, ""};
    const std::size_t rowBytes = static_cast<std::size_t>(w * n);
    for (std::size_t at = 0; at < pixels.size(); at += rowBytes) {
        image.rows.emplace_back(pixels.begin() + static_cast<std::ptrdiff_t>(at),
                                pixels.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    }
    return pngFile(image);
}

// The image decoded from its file with the program's limits.
std::optional<Platform::Bitmap> decodeBytes(const std::string& file)
{
    return decodeImageFile(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
                           imageLimits(maxImageSide));
}

std::string bytesOf(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

// A JPEG marker segment: the marker, the length, the body.
std::string jpegSegment(int marker, const std::string& body)
{
    const std::size_t length = body.size() + 2;
    return bytesOf({0xFF, marker, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}) + body;
}

// A progressive JPEG of `scans` DC scans, each of all the components together and each coding every
// block's value as 0, so the image is a grey of 128: component k + 1 has the sampling factors
// `sampling[k]` (horizontal in the high four bits), quantisation table 0 (all ones) and DC table 0
// (one code of one bit, for no change).
std::string progressiveJpeg(int width, int height, const std::vector<int>& sampling, std::size_t scans)
{
    std::string frame = bytesOf({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, static_cast<int>(sampling.size())});
    std::string scanHeader = bytesOf({static_cast<int>(sampling.size())});
    int maxH = 1;
    int maxV = 1;
    for (std::size_t k = 0; k < sampling.size(); ++k) {
        frame += bytesOf({static_cast<int>(k + 1), sampling[k], 0});
        scanHeader += bytesOf({static_cast<int>(k + 1), 0});
        maxH = std::max(maxH, sampling[k] >> 4);
        maxV = std::max(maxV, sampling[k] & 15);
    }
    scanHeader += bytesOf({0, 0, 0});
    // The blocks of a scan: a single component's own, or whole MCUs of every component's blocks.
    const auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    std::size_t blocks = static_cast<std::size_t>(ceilDiv(width, 8) * ceilDiv(height, 8));
    if (sampling.size() > 1) {
        int mcuBlocks = 0;
        for (int s : sampling) {
            mcuBlocks += (s >> 4) * (s & 15);
        }
        blocks = static_cast<std::size_t>(ceilDiv(width, 8 * maxH) * ceilDiv(height, 8 * maxV) * mcuBlocks);
    }
    std::string data((blocks + 7) / 8, '\0'); // a zero bit a block, then one bits to the byte's end
    if (blocks % 8 != 0) {
        data.back() = static_cast<char>((1 << (8 - blocks % 8)) - 1);
    }
    std::string file = bytesOf({0xFF, 0xD8}) + jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\1')) +
                       jpegSegment(0xC2, frame) + jpegSegment(0xC4, bytesOf({0, 1}) + std::string(15, '\0') + bytesOf({0}));
    const std::string scan = jpegSegment(0xDA, scanHeader) + data;
    file.reserve(file.size() + scans * scan.size() + 2);
    for (std::size_t k = 0; k < scans; ++k) {
        file += scan;
    }
    return file + bytesOf({0xFF, 0xD9});
}

} // namespace

TEST(ShowFiles, ImagesDecodeAtTheirOwnChannelCountWithoutRowPadding)
{
    const TempDir dir;
    for (int n = 1; n <= 4; ++n) {
        const std::string path = dir.file("image" + std::to_string(n) + ".png");
        const auto bytes = pattern(3, 5, n);
        writeBytes(path, pngOf(3, 5, n, bytes));
        const Platform::Bitmap image = decodeImage(path, "failed");
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.height(), 5);
        EXPECT_EQ(image.channels(), n);
        EXPECT_EQ(image.alignment(), 1);
        EXPECT_EQ(image.rowPadding(), 0);
        EXPECT_EQ(pixelsOf(image), bytes) << n;
    }
    // A PNG may split its data into chunks, empty ones too.
    const Platform::Bitmap split = decodeImage(fixture("png-3x2-empty-first-data-chunk.png"), "failed");
    EXPECT_EQ(pixelsOf(split), (std::vector<std::uint8_t>{0, 20, 40, 80, 100, 120, 160, 180, 200,
                                                           40, 60, 80, 120, 140, 160, 200, 220, 240}));
    const Platform::Bitmap surface = decodeImage(defaultSurfacePath, surfaceImageFailure);
    EXPECT_EQ(surface.channels(), 3);
    const Platform::Bitmap particle = decodeImage(particlePath, particleImageFailure);
    EXPECT_EQ(particle.channels(), 4);
}

TEST(ShowFiles, EveryPngFormDecodesToItsOwnChannelsAtEightBits)
{
    const std::string palette = pngChunk("PLTE", bytesOf({10, 20, 30, 40, 50, 60, 70, 80, 90}));
    struct Case {
        const char* form;
        PngImage image;
        int channels;
        std::vector<std::uint8_t> pixels;
    };
    const std::vector<Case> cases{
        // Greys below 8 bits are scaled to 0..255.
        {"grey 1", {3, 1, 1, 0, {bytesOf({0xA0})}, ""}, 1, {255, 0, 255}},
        {"grey 2", {4, 1, 2, 0, {bytesOf({0x1B})}, ""}, 1, {0, 85, 170, 255}},
        {"grey 4", {2, 1, 4, 0, {bytesOf({0x3C})}, ""}, 1, {51, 204}},
        // A transparent colour adds an alpha channel.
        {"grey 8, transparent 7", {2, 1, 8, 0, {bytesOf({7, 8})}, pngChunk("tRNS", bytesOf({0, 7}))}, 2, {7, 0, 8, 255}},
        {"grey and alpha 8", {2, 1, 8, 4, {bytesOf({10, 20, 30, 40})}, ""}, 2, {10, 20, 30, 40}},
        // 16-bit samples keep their high byte.
        {"grey 16", {2, 1, 16, 0, {bytesOf({0x12, 0x34, 0xAB, 0xCD})}, ""}, 1, {0x12, 0xAB}},
        {"grey 16, transparent ABCD",
         {2, 1, 16, 0, {bytesOf({0x12, 0x34, 0xAB, 0xCD})}, pngChunk("tRNS", bytesOf({0xAB, 0xCD}))},
         2, {0x12, 255, 0xAB, 0}},
        {"grey and alpha 16", {1, 2, 16, 4, {bytesOf({1, 2, 3, 4}), bytesOf({5, 6, 7, 8})}, ""}, 2, {1, 3, 5, 7}},
        {"colour 16", {1, 1, 16, 2, {bytesOf({1, 2, 3, 4, 5, 6})}, ""}, 3, {1, 3, 5}},
        {"colour 8, transparent 1 2 3",
         {2, 1, 8, 2, {bytesOf({1, 2, 3, 1, 2, 4})}, pngChunk("tRNS", bytesOf({0, 1, 0, 2, 0, 3}))},
         4, {1, 2, 3, 0, 1, 2, 4, 255}},
        // Palette entries 2, 0, 1 at 2 bits; with transparency for the first entry.
        {"palette 2", {3, 1, 2, 3, {bytesOf({0x84})}, palette}, 3, {70, 80, 90, 10, 20, 30, 40, 50, 60}},
        {"palette 2, first entry half transparent", {3, 1, 2, 3, {bytesOf({0x84})}, palette + pngChunk("tRNS", bytesOf({128}))},
         4, {70, 80, 90, 255, 10, 20, 30, 128, 40, 50, 60, 255}},
    };
    for (const Case& c : cases) {
        const auto image = decodeBytes(pngFile(c.image));
        ASSERT_TRUE(image.has_value()) << c.form;
        EXPECT_EQ(image->width(), c.image.width) << c.form;
        EXPECT_EQ(image->channels(), c.channels) << c.form;
        EXPECT_EQ(image->alignment(), 1) << c.form;
        EXPECT_EQ(pixelsOf(*image), c.pixels) << c.form;
    }

    // 16-bit RGBA, plain and interlaced (seven passes over 11 x 9 pixels): the same high bytes.
    PngImage deep{11, 9, 16, 6, {}, ""};
    std::vector<std::uint8_t> high;
    for (int y = 0; y < deep.height; ++y) {
        std::string row;
        for (int k = 0; k < deep.width * 4; ++k) {
            const int sample = (y * 4099 + k * 257) % 65536;
            row += bytesOf({sample >> 8, sample & 255});
            high.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
        deep.rows.push_back(row);
    }
    for (bool interlaced : {false, true}) {
        deep.interlaced = interlaced;
        const auto image = decodeBytes(pngFile(deep));
        ASSERT_TRUE(image.has_value()) << interlaced;
        EXPECT_EQ(image->channels(), 4);
        EXPECT_EQ(pixelsOf(*image), high) << interlaced;
    }
}

TEST(ShowFiles, JpegFramesDecodeToGreyOrRgb)
{
    const std::string corpus = "fuzz/corpus/image_file_fuzz/";
    EXPECT_EQ(decodeImage(TestSupport::sourceFile(corpus + "gray.jpg").string(), "failed").channels(), 1);
    EXPECT_EQ(decodeImage(TestSupport::sourceFile(corpus + "baseline-rgb.jpg").string(), "failed").channels(), 3);

    // Progressive: ten scans of a gradient, red along x, green along y, blue 128 (JPEG keeps them
    // within a few levels).
    const Platform::Bitmap gradient = decodeImage(fixture("jpeg-16x16-progressive.jpg"), "failed");
    ASSERT_EQ(gradient.channels(), 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_NEAR(gradient.at(x, y, 0), x * 16, 6) << x << ", " << y;
            EXPECT_NEAR(gradient.at(x, y, 1), y * 16, 6) << x << ", " << y;
            EXPECT_NEAR(gradient.at(x, y, 2), 128, 6) << x << ", " << y;
        }
    }

    // CMYK with Adobe's marker, four flat 8 x 8 quadrants of inks stored inverted (255: no ink):
    // each channel is the ink times K / 255.
    const Platform::Bitmap cmyk = decodeImage(fixture("jpeg-16x16-cmyk.jpg"), "failed");
    ASSERT_EQ(cmyk.channels(), 3);
    const struct {
        int x, y;
        int rgb[3];
    } quadrants[] = {{4, 4, {255, 255, 255}},   // inks 255 255 255, K 255
                     {12, 4, {0, 255, 255}},    // 0 255 255, K 255
                     {4, 12, {200, 100, 200}},  // 255 128 255, K 200
                     {12, 12, {25, 75, 13}}};   // 64 192 32, K 100
    for (const auto& q : quadrants) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(cmyk.at(q.x, q.y, c), q.rgb[c], 2) << q.x << ", " << q.y << ", channel " << c;
        }
    }
}

TEST(ShowFiles, ComponentsNoScanCoversComeBackNeutralNotOldMemory)
{
    // A frame of three components whose only scan covers the first (luma): the decoder's blocks of
    // the other two are zero, so every pixel is grey. Heap blocks that held other bytes are freed
    // first, so blocks left unwritten would show them.
    std::vector<std::vector<std::uint8_t>> images;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::uint8_t>> freed;
        for (std::size_t size = 4096; size < 16384; size += 64) {
            freed.emplace_back(size, static_cast<std::uint8_t>(0x5A + round));
        }
        freed.clear();
        const Platform::Bitmap image = decodeImage(fixture("jpeg-16x16-luma-scan-only.jpg"), surfaceImageFailure);
        ASSERT_EQ(image.width(), 16);
        ASSERT_EQ(image.channels(), 3);
        images.push_back(pixelsOf(image));
    }
    EXPECT_EQ(images[0], images[1]);
    for (std::size_t k = 0; k < images[0].size(); k += 3) {
        ASSERT_EQ(images[0][k], images[0][k + 1]) << k;
        ASSERT_EQ(images[0][k], images[0][k + 2]) << k;
    }
}

TEST(ShowFiles, ImagesThatCannotBeReadOrDecodedStopWithTheirStepsUserError)
{
    const TempDir dir;
    writeBytes(dir.file("garbage.jpg"), "not an image at all");
    writeBytes(dir.file("empty.png"), "");
    const PngImage tiny{2, 1, 8, 0, {bytesOf({1, 2})}, ""};
    std::string badChecksum = pngFile(tiny);
    badChecksum[32] ^= 1; // the header chunk's checksum
    writeBytes(dir.file("bad-checksum.png"), badChecksum);
    PngImage shortRows = tiny;
    shortRows.rows = {bytesOf({1})}; // a row one byte short
    writeBytes(dir.file("short.png"), pngFile(shortRows));
    std::vector<std::string> paths{dir.file("missing.jpg"), dir.file("garbage.jpg"), dir.file("empty.png"),
                                   dir.file("bad-checksum.png"), dir.file("short.png"), dir.path.string(),
                                   std::string()};
    for (const char* name : {
             "hang-hdr-rle-zero-run.hdr",           // HDR: not a format the show reads
             "bomb-206B-bmp-32776x12296.bmp",       // BMP: not a format the show reads
             "bmp-195B-8x1572864.bmp",
             "png-16384x16384-header.png",          // 2^28 pixels announced, past the pixel budget
             "jpeg-huffman-table-of-257-codes.jpg", // one code more than a table holds
             "jpeg-33x17-progressive-454B.jpg",     // a scan that uses a table never defined
             "jpeg-33x2065-progressive-469B.jpg",   // damaged structure
         }) {
        paths.push_back(fixture(name));
    }
    for (const std::string& path : paths) {
        const auto f = failure([&] { decodeImage(path, surfaceImageFailure); });
        EXPECT_TRUE(f.raised) << path;
        EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError) << path;
        EXPECT_EQ(f.message, "Pattern match failure in do expression at Zintra:517:5-20") << path;
    }
}

TEST(ShowFiles, ImagesPastTheLimitsAreRefused)
{
    struct Case {
        int width;
        int height;
        int maxSide;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{
             {4096, 4096, 16384, true},  // the pixel budget
             {4096, 4097, 16384, false}, // one row past it
             {16384, 1024, 16384, true}, // the largest side
             {16385, 1, 16384, false},
             {16384, 1, 8192, false},    // a side past what the GL takes
             {1, 8193, 8192, false},
             {0, 5, 16384, false},
         }) {
        EXPECT_EQ(imageLimits(c.maxSide).admits(c.width, c.height), c.accepted)
            << c.width << " x " << c.height << ", sides up to " << c.maxSide;
    }
    EXPECT_EQ(imageLimits(maxImageSide).maxPasses(std::size_t{1} << 24), 32u);
    EXPECT_EQ(imageLimits(maxImageSide).maxPasses(std::size_t{1} << 20), 512u);

    // The side limit applies to the decoding: a 3 x 5 image needs sides of 5.
    const TempDir dir;
    const std::string path = dir.file("tall.png");
    const auto bytes = pattern(3, 5, 3);
    writeBytes(path, pngOf(3, 5, 3, bytes));
    EXPECT_EQ(decodeImage(path, surfaceImageFailure, 5).height(), 5);
    EXPECT_EQ(failure([&] { decodeImage(path, surfaceImageFailure, 4); }).message, surfaceImageFailure);

    // Passes over the pixels: the progressive fixture's ten scans cover 14 components in all (a
    // first DC scan of three, the refinement of DC of three, eight AC scans of one) over 256 pixels.
    const auto file = TestSupport::readFile<std::uint8_t>(fixture("jpeg-16x16-progressive.jpg"));
    for (const std::size_t passes : {14u, 13u}) {
        const ImageLimits limits{16384, std::size_t{1} << 24, passes * 256 + 255};
        EXPECT_EQ(decodeImageFile(file, limits).has_value(), passes == 14) << passes;
    }

    // A file longer than the largest image file is refused without being read to its end: a
    // one-pixel PNG followed by gigabytes of nothing (a sparse file), and a file without an end.
    const std::string huge = dir.file("huge.png");
    writeBytes(huge, pngOf(1, 1, 3, {bytes.begin(), bytes.begin() + 3}));
    EXPECT_EQ(decodeImage(huge, surfaceImageFailure).width(), 1);
    std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);
    for (const std::string& endless : {huge, std::string("/dev/zero")}) {
        EXPECT_EQ(failure([&] { decodeImage(endless, surfaceImageFailure); }).message, surfaceImageFailure)
            << endless;
    }
}

TEST(ShowFiles, JpegScansOfSmallImagesAreHeldToTheWorkBudget)
{
    // Each pass counts over the image in whole MCUs and over at least 2^16 pixels, so the budget of
    // 2^29 holds a small image to 8,192 passes, a thin one to fewer. The files just within the
    // bound decode; one scan more is refused as that scan starts, however many follow.
    struct Case {
        const char* image;
        int width;
        int height;
        std::vector<int> sampling;
        std::size_t scans; // the most within the bound
    };
    for (const Case& c : std::vector<Case>{
             {"1 x 1 grey", 1, 1, {0x11}, 8192},
             {"4 x 4 colour, a pass for each component", 4, 4, {0x11, 0x11, 0x11}, 2730},
             // MCUs of 16 x 16: 16 x 8192 pixels a pass, 4,096 passes
             {"1 x 8192 colour, 2 x 2 luma", 1, 8192, {0x22, 0x11, 0x11}, 1365},
         }) {
        const auto within = decodeBytes(progressiveJpeg(c.width, c.height, c.sampling, c.scans));
        ASSERT_TRUE(within.has_value()) << c.image;
        EXPECT_EQ(within->width(), c.width) << c.image;
        const std::vector<std::uint8_t> pixels = pixelsOf(*within);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 128; })) << c.image;
        EXPECT_FALSE(decodeBytes(progressiveJpeg(c.width, c.height, c.sampling, c.scans + 1)).has_value()) << c.image;
    }
    EXPECT_EQ(imageLimits(maxImageSide).maxPasses(1), 8192u);

    // As the show reads it: a pixel of 100,000 scans stops with the image step's user error.
    const TempDir dir;
    const std::string path = dir.file("scans.jpg");
    writeBytes(path, progressiveJpeg(1, 1, {0x11}, 100000));
    const auto f = failure([&] { decodeImage(path, surfaceImageFailure); });
    EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(f.message, surfaceImageFailure);
}

TEST(ShowFiles, PngMetadataIsHeldToTheDecodersLimit)
{
    const PngImage tiny{2, 1, 8, 0, {bytesOf({1, 2})}, ""};
    const auto withChunks = [&](const std::string& chunks) {
        PngImage image = tiny;
        image.chunks = chunks;
        return decodeBytes(pngFile(image)).has_value();
    };
    const std::string threeMiB(std::size_t{3} << 20, 'x');
    EXPECT_TRUE(withChunks(pngChunk("tEXt", "Comment" + std::string(1, '\0') + threeMiB)));
    // Past the limit: one text, two texts together, and 64 KiB of compressed text that inflates to
    // 64 MiB (a chunk the show never reads, which the decoder reads all the same).
    EXPECT_FALSE(withChunks(pngChunk("tEXt", "Comment" + std::string(1, '\0') + threeMiB + threeMiB)));
    EXPECT_FALSE(withChunks(pngChunk("tEXt", "A" + std::string(1, '\0') + threeMiB) +
                            pngChunk("tEXt", "B" + std::string(1, '\0') + threeMiB)));
    EXPECT_FALSE(withChunks(pngChunk("zTXt", "Comment" + std::string(2, '\0') +
                                                 zlibStream(std::string(std::size_t{64} << 20, '\0')))));
    // A chunk the decoder does not know is passed over, however large.
    EXPECT_TRUE(withChunks(pngChunk("teSt", std::string(std::size_t{16} << 20, '\0'))));
    // The decoder takes at most 1,000 text chunks, whatever their size: 1,001 of 14 bytes (a key
    // and no text) are refused.
    const std::string text = pngChunk("tEXt", "k" + std::string(1, '\0'));
    std::string texts;
    for (int k = 0; k < 1000; ++k) {
        texts += text;
    }
    EXPECT_TRUE(withChunks(texts));
    EXPECT_FALSE(withChunks(texts + text));
}

TEST(ShowFiles, StreamsLongerThanTheirImageDecodeToTheHeadersSize)
{
    // A 4096 x 4096 RGBA header and image data that inflates to 600 MiB of zeros: the image is
    // its first 64 MiB, and the rest is never inflated.
    const Platform::Bitmap large = decodeImage(fixture("png-4096x4096-611kB-inflates-600MiB.png"), "failed");
    EXPECT_EQ(large.width(), 4096);
    EXPECT_EQ(large.height(), 4096);
    ASSERT_EQ(large.channels(), 4);
    const std::uint8_t* bytes = large.pixels();
    EXPECT_TRUE(std::all_of(bytes, bytes + std::size_t{4096} * 4096 * 4, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(decodeImage(fixture("png-1x1-inflates-4MiB.png"), "failed").width(), 1);
    // A sequential JPEG frame followed by eleven scans of every component: the first scan is the
    // image, and decoding ends with it.
    const Platform::Bitmap scans = decodeImage(fixture("jpeg-4096x4096-11-scans.jpg"), "failed");
    EXPECT_EQ(scans.width(), 4096);
    EXPECT_EQ(scans.channels(), 3);
}

TEST(ShowFiles, FontsReadAndDecodeOrStop)
{
    const TempDir dir;
    const Platform::TrueTypeFont font = loadFont(loadingFontPath, loadingFontFailure);
    EXPECT_GT(font.unitsPerEm(), 0);
    EXPECT_GT(loadFont(sceneFontPath, sceneFontFailure).unitsPerEm(), 0);

    const auto missing = failure([&] { loadFont(dir.file("none.ttf"), loadingFontFailure); });
    EXPECT_EQ(missing.kind, Vexlin::FailureKind::Error);
    EXPECT_EQ(missing.message, dir.file("none.ttf") + ": cannot read the file (No such file or directory)");

    writeBytes(dir.file("bad.ttf"), std::string(200, 'x'));
    const auto bad = failure([&] { loadFont(dir.file("bad.ttf"), sceneFontFailure); });
    EXPECT_EQ(bad.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(bad.message, "Pattern match failure in do expression at Zintra:524:5-14");
}
