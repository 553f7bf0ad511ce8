/*
 * Checks the files the asset generator writes, and the show's fonts, from their bytes on disk. The
 * fixture runs the generator once into a fresh temporary directory. Its tests then read that
 * shared output without changing it, decoding the images with the show's own decoder and the music
 * with vorbisfile, and one of them generates a second set to compare bytes. Two tests stand
 * outside the fixture: one runs the program without its argument, the other walks each font's
 * table directory, reading it relative to the working directory.
 */
#include "Zintra.hpp"

#include "support/RunProgram.hpp"

#include <gtest/gtest.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so callers test for
// emptiness or size before they index or compare.
std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct DecodedImage {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
    // Not range checked, so tests assert the size first. In a 64-wide RGBA image, at(32, 32, 3)
    // reads (32 * 64 + 32) * 4 + 3 = byte 8323. Returning int lets callers subtract two values and
    // get a negative step.
    int at(int x, int y, int c) const { return pixels[std::size_t((y * width + x) * channels + c)]; }
};

// The image as the show decodes it; no pixels when it does not decode.
DecodedImage decodeImage(const fs::path& path)
{
    DecodedImage image;
    const std::vector<unsigned char> file = readFile(path);
    const auto bitmap = Zintra::decodeImageFile(file, Zintra::imageLimits(Zintra::maxImageSide));
    if (!bitmap) return image;
    image.width = bitmap->width();
    image.height = bitmap->height();
    image.channels = bitmap->channels();
    const std::size_t size = std::size_t(image.width) * image.height * image.channels; // rows unpadded
    image.pixels.assign(bitmap->pixels(), bitmap->pixels() + size);
    return image;
}

fs::path makeTempDir()
{
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zintra-assets-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    return name;
}

const char* const kGenerated[] = {"textures/rusty_metal.jpg", "textures/particle.png", "music/Verannos.ogg"};

class GeneratedAssets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = makeTempDir();
        auto result = TestSupport::runProgram(ASSET_TOOL, {dir_.string()});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Static because the suite's set-up and tear-down run without a fixture object, while each
    // test gets a new one.
    static fs::path dir_;
};

fs::path GeneratedAssets::dir_;

TEST_F(GeneratedAssets, ImagesDecodeWithTheirSizesAndChannels)
{
    struct Case {
        const char* file;
        int width, height, channels;
    };
    for (const Case& c :
         {Case{"textures/rusty_metal.jpg", 512, 512, 3}, Case{"textures/particle.png", 64, 64, 4}}) {
        SCOPED_TRACE(c.file);
        auto image = decodeImage(dir_ / c.file);
        ASSERT_FALSE(image.pixels.empty()) << "the image does not decode";
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.channels, c.channels);
    }
}

TEST_F(GeneratedAssets, SurfaceTextureHasDetailAndTilesWithoutSeams)
{
    auto image = decodeImage(dir_ / "textures/rusty_metal.jpg");
    ASSERT_EQ(image.width, 512);
    // Used as the extent of both axes below, which relies on the image being square.
    const int n = image.width;
    // Mean difference across the wrap-around edge against the mean difference between neighbours inside.
    auto meanStep = [&](auto&& pair) {
        // Averages n * 3 = 1536 absolute differences, so steps of opposite sign do not cancel out.
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(pair(i, c));
        return sum / (n * 3);
    };
    double seamX = meanStep([&](int y, int c) { return image.at(n - 1, y, c) - image.at(0, y, c); });
    double seamY = meanStep([&](int x, int c) { return image.at(x, n - 1, c) - image.at(x, 0, c); });
    double insideX =
        meanStep([&](int y, int c) { return image.at(n / 2 - 1, y, c) - image.at(n / 2, y, c); });
    double insideY =
        meanStep([&](int x, int c) { return image.at(x, n / 2 - 1, c) - image.at(x, n / 2, c); });
    // The seam may be somewhat rougher than the inside: an inside step of 6 allows a seam below
    // 14. The added 2 leaves room for rounding and JPEG error where the inside is almost smooth.
    EXPECT_LT(seamX, 2.0 * insideX + 2.0);
    EXPECT_LT(seamY, 2.0 * insideY + 2.0);

    double mean = 0, square = 0;
    for (unsigned char v : image.pixels) {
        mean += v;
        square += double(v) * v;
    }
    mean /= double(image.pixels.size());
    // Standard deviation as the root of the mean square minus the squared mean. Half the values at
    // 100 and half at 140 give 14800 - 14400 = 400, so exactly 20, which just fails.
    double deviation = std::sqrt(square / double(image.pixels.size()) - mean * mean);
    EXPECT_GT(deviation, 20.0) << "the texture is nearly flat";
}

TEST_F(GeneratedAssets, ParticleIsASoftRoundSpot)
{
    auto image = decodeImage(dir_ / "textures/particle.png");
    ASSERT_EQ(image.width, 64);
    // With an even width the centre lies between pixels 31 and 32, so this pixel is half a step
    // off it on each axis and need not reach 255.
    EXPECT_GE(image.at(32, 32, 3), 250);
    EXPECT_EQ(image.at(0, 0, 3), 0);
    EXPECT_EQ(image.at(63, 63, 3), 0);
    // Alpha falls off with the distance from the centre and is the same in every direction.
    EXPECT_GT(image.at(32, 20, 3), image.at(32, 8, 3));
    EXPECT_GT(image.at(32, 8, 3), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // A left-right mirror and a transpose together also imply the top-bottom mirror and
            // the quarter turns, so two comparisons cover them all.
            ASSERT_EQ(image.at(x, y, 3), image.at(63 - x, y, 3)) << x << "," << y;
            ASSERT_EQ(image.at(x, y, 3), image.at(y, x, 3)) << x << "," << y;
        }
}

TEST_F(GeneratedAssets, MusicIsLongStereoAndAudible)
{
    OggVorbis_File file;
    ASSERT_EQ(ov_fopen((dir_ / "music/Verannos.ogg").c_str(), &file), 0) << "the soundtrack does not open";
    const vorbis_info* info = ov_info(&file, -1);
    // Copied now because `info` points into state that ov_clear frees, and the count is asserted
    // after that call.
    const int channels = info->channels;
    EXPECT_EQ(info->rate, 44100);
    // The whole stream, decoded: its length and the power of each channel.
    long frames = 0;
    double sums[2] = {0, 0};
    for (;;) {
        float** block = nullptr;
        int section = 0;
        // Returns frames per channel, 0 at the end of the stream and a negative value on an error,
        // so both of the latter end the loop and the check tells them apart.
        const long n = ov_read_float(&file, &block, 4096, &section);
        if (n <= 0) {
            EXPECT_EQ(n, 0) << "the soundtrack does not decode to its end";
            break;
        }
        for (int channel = 0; channel < std::min(channels, 2); ++channel)
            for (long i = 0; i < n; ++i)
                sums[channel] += double(block[channel][i]) * block[channel][i];
        frames += n;
    }
    ov_clear(&file);
    // Asserted after ov_clear, so a failure that leaves the test here does not leak the decoder.
    // The loop above already limits itself to two channels.
    ASSERT_EQ(channels, 2);
    EXPECT_GE(frames, 80 * 44100);
    for (int channel = 0; channel < 2; ++channel) {
        double rms = std::sqrt(sums[channel] / double(frames));
        EXPECT_GT(rms, 0.05) << "channel " << channel << " is nearly silent";
    }
}

TEST_F(GeneratedAssets, GeneratingAgainGivesTheSameBytes)
{
    fs::path again = makeTempDir();
    auto result = TestSupport::runProgram(ASSET_TOOL, {again.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* file : kGenerated) {
        SCOPED_TRACE(file);
        auto first = readFile(dir_ / file);
        // Two unreadable files would compare equal, so the first must have content.
        EXPECT_FALSE(first.empty());
        EXPECT_TRUE(first == readFile(again / file));
    }
    // Files are renamed into place, no temporary is left behind.
    int entries = 0;
    // Recursive, because the files and any temporary beside them lie in subdirectories.
    for (const auto& entry : fs::recursive_directory_iterator(again))
        entries += entry.is_regular_file();
    EXPECT_EQ(entries, 3);
    fs::remove_all(again);
}

TEST(AssetTool, RejectsAMissingOutputDirectoryArgument)
{
    auto result = TestSupport::runProgram(ASSET_TOOL, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zintra_assets: user error (usage: zintra_assets <output-directory>)\n");
}

// The fonts are copied into the working tree by scripts/setup.sh; the show's outline reader needs
// TrueType outlines (a 'glyf' table), not CFF.
TEST(FontAssets, FontsAreTrueTypeWithGlyphOutlines)
{
    for (const char* file : {"fonts/Orbitron-Bold.ttf", "fonts/Zebulon.ttf"}) {
        SCOPED_TRACE(file);
        auto bytes = readFile(file);
        // The header is 12 bytes long; this must hold before the version and the table count are
        // read.
        ASSERT_GE(bytes.size(), 12u) << "missing or empty; run scripts/setup.sh";
        EXPECT_EQ((std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4)),
                  (std::vector<unsigned char>{0, 1, 0, 0}));
        // Big-endian count. Bytes 0 and 17 mean 17 tables, whose 16-byte records need 12 + 272 =
        // 284 bytes in all.
        std::size_t tables = std::size_t(bytes[4]) << 8 | bytes[5];
        ASSERT_GE(bytes.size(), 12 + 16 * tables);
        bool glyf = false, loca = false;
        for (std::size_t t = 0; t < tables; ++t) {
            // Each record begins with its four-character tag: record 2 starts at 44 and its tag
            // takes bytes 44 to 47.
            std::string tag(bytes.begin() + std::ptrdiff_t(12 + 16 * t),
                            bytes.begin() + std::ptrdiff_t(16 + 16 * t));
            glyf |= tag == "glyf";
            loca |= tag == "loca";
        }
        EXPECT_TRUE(glyf && loca);
    }
}

} // namespace
