// The distortion noise texture: how a noise value becomes a byte, where each pixel samples its
// source, and the bitmap's size, channels and layout. libnoise's own values are not fixed here:
// the bitmap is compared with the same sources sampled directly.

#include "ZintraPasses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(DistortionNoise, ValuesMapToBytesClampedWithNotANumberAtZero)
{
    struct Case {
        double noise;
        double scaled;
        int byte;
    };
    const std::vector<Case> cases{
        {-1.0, 0.0, 0},
        {0.0, 127.5, 127},
        {1.0, 255.0, 255},
        {0.5, 191.25, 191},
        {-0.5, 63.75, 63},
        {1.0000001, 255.0, 255},
        {7.0, 255.0, 255},
        {inf, 255.0, 255},
        {-1.0000001, 0.0, 0},
        {-inf, 0.0, 0},
        {-0.998046875, 0.2490234375, 0},
        {0.998046875, 254.7509765625, 254},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Zintra::noiseScale(c.noise), c.scaled) << c.noise;
        EXPECT_EQ(Zintra::noiseByte(Zintra::noiseScale(c.noise)), c.byte) << c.noise;
    }
    EXPECT_TRUE(std::isnan(Zintra::noiseScale(nan)));
    EXPECT_EQ(Zintra::noiseByte(nan), 0);
    // the byte step alone: floor inside, clamped outside
    EXPECT_EQ(Zintra::noiseByte(-0.5), 0);
    EXPECT_EQ(Zintra::noiseByte(254.999), 254);
    EXPECT_EQ(Zintra::noiseByte(255.0), 255);
    EXPECT_EQ(Zintra::noiseByte(1e300), 255);
}

// Through libnoise's constant module: the value of the source reaches the mapping unchanged.
TEST(DistortionNoise, ASampleIsTheSourceValueScaled)
{
    noise::module::Const source;
    for (double value : {-2.0, -1.0, 0.0, 0.25, 1.0, 3.0}) {
        source.SetConstValue(value);
        EXPECT_DOUBLE_EQ(Zintra::noiseSample(source, 512, 512, 17, 300), Zintra::noiseScale(value)) << value;
    }
}

// Pixel (x, y) reads the point (x * (10 / W), y * (10 / H), 2.123): column first, then row.
TEST(DistortionNoise, PixelsSampleTheirCornerOfTheTenByTenSquare)
{
    const noise::module::Perlin source = Zintra::perlinSource(Zintra::distortionChannels[1]);
    struct Case {
        int w, h, x, y;
        double u, v;
    };
    const std::vector<Case> cases{
        {512, 512, 0, 0, 0.0, 0.0},
        {512, 512, 511, 511, 9.98046875, 9.98046875},
        {512, 512, 3, 200, 3 * 0.01953125, 200 * 0.01953125},
        {100, 40, 7, 9, 0.7, 2.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Zintra::noiseSample(source, c.w, c.h, c.x, c.y),
                         Zintra::noiseScale(source.GetValue(c.u, c.v, 2.123)))
            << c.x << ", " << c.y;
    }
}

TEST(DistortionNoise, SourcesHaveTheirParametersAndDefaultQuality)
{
    const std::vector<std::vector<double>> expected{
        {0.6, 2.0, 5, 0.5, 123}, {1.1, 2.0, 9, 0.5, 123}, {0.6, 2.0, 5, 0.5, 125}};
    for (std::size_t k = 0; k < 3; ++k) {
        const noise::module::Perlin s = Zintra::perlinSource(Zintra::distortionChannels[k]);
        EXPECT_EQ((std::vector<double>{s.GetFrequency(), s.GetLacunarity(), double(s.GetOctaveCount()),
                                       s.GetPersistence(), double(s.GetSeed())}),
                  expected[k])
            << k;
        EXPECT_EQ(s.GetNoiseQuality(), noise::QUALITY_STD);
    }
}

// 512 x 512, three channels without row padding; channel k is source k sampled at the pixel, and
// the bitmap is made once.
TEST(DistortionNoise, BitmapHoldsTheThreeSourcesPixelForPixel)
{
    const Platform::Bitmap& bitmap = Zintra::distortionBitmap();
    EXPECT_EQ(bitmap.width(), 512);
    EXPECT_EQ(bitmap.height(), 512);
    EXPECT_EQ(bitmap.channels(), 3);
    EXPECT_EQ(bitmap.rowPadding(), 0);
    EXPECT_EQ(bitmap.rowStride(), 1536u);
    EXPECT_EQ(&Zintra::distortionBitmap(), &bitmap);

    std::vector<noise::module::Perlin> sources;
    for (const Zintra::PerlinParameters& p : Zintra::distortionChannels) {
        sources.push_back(Zintra::perlinSource(p));
    }
    std::set<int> greens;
    bool channelsDiffer = false;
    for (int y = 0; y < 512; y += 37) {
        for (int x = 0; x < 512; x += 29) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(bitmap.at(x, y, k),
                          Zintra::noiseByte(Zintra::noiseSample(sources[k], 512, 512, x, y)))
                    << "pixel " << x << ", " << y << " channel " << k;
            }
            greens.insert(bitmap.at(x, y, 1));
            channelsDiffer = channelsDiffer || bitmap.at(x, y, 0) != bitmap.at(x, y, 2);
        }
    }
    EXPECT_GT(greens.size(), 50u); // the band sweeps through many values
    EXPECT_TRUE(channelsDiffer);   // the seeds differ
    // not transposed: a pixel off the diagonal holds its own sample, not its mirror's
    EXPECT_EQ(bitmap.at(3, 200, 1), Zintra::noiseByte(Zintra::noiseSample(sources[1], 512, 512, 3, 200)));
}

// FNV-1a (64 bits) of the bitmap's bytes, row padding included.
std::uint64_t fnv1a64(const Platform::Bitmap& bitmap)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    const std::size_t size = bitmap.rowStride() * static_cast<std::size_t>(bitmap.height());
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bitmap.pixels()[i]) * 0x100000001b3u;
    }
    return hash;
}

// The texture's exact bytes, as libnoise's Perlin noise gives them (the glitch's tears follow them).
TEST(DistortionNoise, BitmapKeepsItsBytes)
{
    const Platform::Bitmap& bitmap = Zintra::distortionBitmap();
    EXPECT_EQ((std::vector<int>{bitmap.width(), bitmap.height(), bitmap.channels()}), (std::vector<int>{512, 512, 3}));
    EXPECT_EQ(fnv1a64(bitmap), 0x853c599bb00ab528u);
}

} // namespace
