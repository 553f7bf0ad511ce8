// The program's pieces without GL: the frame loop driven by a clock of the test's own (due entries,
// recurrent events, camera switches, Escape, the end), show time, the outline width, the surface
// path, and reading fonts and images with their failures.

#include "Zintra.hpp"

#include "Utility.hpp"

#include "support/FatalFailure.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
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

} // namespace

TEST(ShowFiles, ImagesDecodeAtTheirOwnChannelCountWithoutRowPadding)
{
    const TempDir dir;
    for (int n = 1; n <= 4; ++n) {
        const std::string path = dir.file("image" + std::to_string(n) + ".png");
        const auto bytes = pattern(3, 5, n);
        ASSERT_NE(stbi_write_png(path.c_str(), 3, 5, n, bytes.data(), 3 * n), 0);
        const Platform::Bitmap image = decodeImage(path, "failed");
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.height(), 5);
        EXPECT_EQ(image.channels(), n);
        EXPECT_EQ(image.alignment(), 1);
        EXPECT_EQ(image.rowPadding(), 0);
        EXPECT_EQ(std::vector<unsigned char>(image.pixels(), image.pixels() + bytes.size()), bytes) << n;
    }
    // A PNG may split its data into chunks, empty ones too.
    const Platform::Bitmap split = decodeImage(
        TestSupport::sourceFile("tests/fixtures/images/png-3x2-empty-first-data-chunk.png").string(), "failed");
    EXPECT_EQ(std::vector<unsigned char>(split.pixels(), split.pixels() + 18),
              (std::vector<unsigned char>{0, 20, 40, 80, 100, 120, 160, 180, 200,
                                          40, 60, 80, 120, 140, 160, 200, 220, 240}));
    const Platform::Bitmap surface = decodeImage(defaultSurfacePath, surfaceImageFailure);
    EXPECT_EQ(surface.channels(), 3);
    const Platform::Bitmap particle = decodeImage(particlePath, particleImageFailure);
    EXPECT_EQ(particle.channels(), 4);
}

TEST(ShowFiles, ImagesThatCannotBeReadOrDecodedStopWithTheirStepsUserError)
{
    const TempDir dir;
    writeBytes(dir.file("garbage.jpg"), "not an image at all");
    writeBytes(dir.file("empty.png"), "");
    std::vector<std::string> paths{dir.file("missing.jpg"), dir.file("garbage.jpg"), dir.file("empty.png"),
                                   dir.path.string(), std::string()};
    // Small hostile files: each once hung the decoder, took gigabytes or came back with bytes the
    // decoder never wrote.
    for (const char* name : {
             "hang-hdr-rle-zero-run.hdr",     // HDR, a run of length 0: not a format the show reads
             "bomb-206B-bmp-32776x12296.bmp", // BMP: not a format the show reads
             "bmp-195B-8x1572864.bmp",        // BMP of 141 bytes of pixel data for 37 MB
             "png-16384x16384-header.png",    // 2^28 pixels announced, past the pixel budget
             "png-1x1-inflates-4MiB.png",     // one pixel whose data inflates to 4 MiB
             "jpeg-4096x4096-11-scans.jpg",   // 33 passes over 2^24 pixels in 301 bytes
             "jpeg-huffman-table-of-257-codes.jpg", // one code more than the decoder's tables hold
         }) {
        paths.push_back(TestSupport::sourceFile(std::string("tests/fixtures/images/") + name).string());
    }
    for (const std::string& path : paths) {
        const auto f = failure([&] { decodeImage(path, surfaceImageFailure); });
        EXPECT_TRUE(f.raised) << path;
        EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError) << path;
        EXPECT_EQ(f.message, "Pattern match failure in do expression at Zintra:517:5-20") << path;
    }
}

TEST(ShowFiles, ImagesPastTheLimitsAreRefusedBeforeDecoding)
{
    struct Case {
        int width;
        int height;
        std::size_t passes;
        int maxSide;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{
             {4096, 4096, 32, 16384, true},   // the pixel budget at 32 passes
             {4096, 4096, 33, 16384, false},  // one pass more
             {4096, 4097, 1, 16384, false},   // one row past the pixel budget
             {1024, 1024, 512, 16384, true},  // fewer pixels, more passes
             {1024, 1024, 513, 16384, false},
             {16384, 1024, 1, 16384, true},   // the largest side
             {16384, 1, 1, 8192, false},      // a side past what the GL takes
             {1, 8193, 1, 8192, false},
             {8192, 4096, 0, 16384, false},   // past the budget with no scan at all
         }) {
        EXPECT_EQ(imageWithinLimits(StbImage::Header{c.width, c.height, c.passes}, c.maxSide), c.accepted)
            << c.width << " x " << c.height << ", " << c.passes << " passes, sides up to " << c.maxSide;
    }

    // The side limit applies to the decoding: a 3 x 5 image needs sides of 5.
    const TempDir dir;
    const std::string path = dir.file("tall.png");
    const auto bytes = pattern(3, 5, 3);
    ASSERT_NE(stbi_write_png(path.c_str(), 3, 5, 3, bytes.data(), 9), 0);
    EXPECT_EQ(decodeImage(path, surfaceImageFailure, 5).height(), 5);
    EXPECT_EQ(failure([&] { decodeImage(path, surfaceImageFailure, 4); }).message, surfaceImageFailure);

    // A file longer than the largest image file is refused without being read to its end: a
    // one-pixel PNG followed by gigabytes of nothing (a sparse file), and a file without an end.
    const std::string huge = dir.file("huge.png");
    ASSERT_NE(stbi_write_png(huge.c_str(), 1, 1, 3, bytes.data(), 3), 0);
    EXPECT_EQ(decodeImage(huge, surfaceImageFailure).width(), 1);
    std::filesystem::resize_file(huge, std::uintmax_t{4} << 30);
    for (const std::string& endless : {huge, std::string("/dev/zero")}) {
        EXPECT_EQ(failure([&] { decodeImage(endless, surfaceImageFailure); }).message, surfaceImageFailure)
            << endless;
    }
}

TEST(ShowFiles, ImageHeadersBoundTheDecodersPasses)
{
    const auto header = [](const std::string& relative) {
        const auto bytes = TestSupport::readFile<std::uint8_t>(TestSupport::sourceFile(relative));
        return StbImage::readHeader(bytes);
    };
    const auto scans = header("tests/fixtures/images/jpeg-4096x4096-11-scans.jpg");
    ASSERT_TRUE(scans.has_value());
    EXPECT_EQ(scans->width, 4096);
    EXPECT_EQ(scans->height, 4096);
    EXPECT_EQ(scans->passes, 33u); // eleven scans of three components
    const auto surface = header(defaultSurfacePath);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(surface->passes, 3u); // one scan of three components
    EXPECT_EQ(header(particlePath)->passes, 1u);
    EXPECT_FALSE(header("tests/fixtures/images/hang-hdr-rle-zero-run.hdr").has_value());
}

TEST(ShowFiles, PixelsTheDecoderNeverWritesComeBackZeroNotOldMemory)
{
    // A JPEG frame without a scan: the decoder fills no sample and still hands back an image. Heap
    // blocks that held other bytes are freed first, so uninitialised samples would show them.
    const std::string path = TestSupport::sourceFile("tests/fixtures/images/jpeg-64x64-no-scan.jpg").string();
    std::vector<std::vector<std::uint8_t>> images;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::uint8_t>> freed;
        for (std::size_t size = 4096; size < 16384; size += 64) {
            freed.emplace_back(size, static_cast<std::uint8_t>(0x5A + round));
        }
        freed.clear();
        const Platform::Bitmap image = decodeImage(path, surfaceImageFailure);
        ASSERT_EQ(image.width(), 64);
        ASSERT_EQ(image.channels(), 3);
        images.emplace_back(image.pixels(), image.pixels() + 64 * 64 * 3);
    }
    EXPECT_EQ(images[0], images[1]);
    for (std::size_t k = 3; k < images[0].size(); ++k) {
        ASSERT_EQ(images[0][k], images[0][k % 3]) << k; // every pixel the colour of zero samples
    }

    // The decoder's memory limit leaves room for its worst case, a 16-bit RGBA interlaced PNG.
    const Platform::Bitmap deep = decodeImage(
        TestSupport::sourceFile("tests/fixtures/images/png-512x512-rgba16-interlaced.png").string(), surfaceImageFailure);
    EXPECT_EQ(deep.width(), 512);
    EXPECT_EQ(deep.height(), 512);
    EXPECT_EQ(deep.channels(), 4);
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
