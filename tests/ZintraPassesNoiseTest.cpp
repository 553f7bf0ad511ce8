// The distortion noise texture: how a noise value becomes a byte, where each pixel samples its
// source, the bitmap's size, channels and layout against the sources sampled directly, its exact
// bytes, the same on any number of threads, and how many threads the show starts for it.

#include "ZintraPasses.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>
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

// Pixel (x, y) reads the point (x * (10 / W), y * (10 / H), 2.123): column first, then row, in
// double precision with the quotient formed first.
TEST(DistortionNoise, PixelsSampleTheirCornerOfTheTenByTenSquare)
{
    struct Case {
        int w, h, x, y;
        double u, v;
    };
    const std::vector<Case> cases{
        {512, 512, 0, 0, 0.0, 0.0},
        {512, 512, 511, 511, 9.98046875, 9.98046875},
        {512, 512, 3, 200, 0.05859375, 3.90625},
        {100, 40, 7, 9, 0.7000000000000001, 2.25}, // the quotient first: 7 x 0.1, not 70 / 100
    };
    for (const Case& c : cases) {
        const Zintra::NoisePoint p = Zintra::noisePoint(c.w, c.h, c.x, c.y);
        EXPECT_EQ((std::vector<double>{p.x, p.y, p.z}), (std::vector<double>{c.u, c.v, 2.123})) << c.x << ", " << c.y;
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

    const auto sampled = [](int k, int x, int y) {
        return Zintra::noiseByte(Zintra::noiseScale(
            Zintra::perlinNoise(Zintra::distortionChannels[static_cast<std::size_t>(k)], Zintra::noisePoint(512, 512, x, y))));
    };
    std::set<int> greens;
    bool channelsDiffer = false;
    for (int y = 0; y < 512; y += 37) {
        for (int x = 0; x < 512; x += 29) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(bitmap.at(x, y, k), sampled(k, x, y)) << "pixel " << x << ", " << y << " channel " << k;
            }
            greens.insert(bitmap.at(x, y, 1));
            channelsDiffer = channelsDiffer || bitmap.at(x, y, 0) != bitmap.at(x, y, 2);
        }
    }
    EXPECT_GT(greens.size(), 50u); // the band sweeps through many values
    EXPECT_TRUE(channelsDiffer);   // the seeds differ
    // not transposed: a pixel off the diagonal holds its own sample, not its mirror's
    EXPECT_EQ(bitmap.at(3, 200, 1), sampled(1, 3, 200));
    EXPECT_NE(bitmap.at(3, 200, 1), sampled(1, 200, 3));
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

// The texture's exact bytes, as libnoise's Perlin noise gives them (the glitch's tears follow
// them), whatever the number of threads: the machine's (the show's texture), one, a count that
// does not divide the rows, more than there are rows, and 0, which counts as one.
TEST(DistortionNoise, BitmapKeepsItsBytesOnAnyNumberOfThreads)
{
    constexpr std::uint64_t expected = 0x853c599bb00ab528u;
    const Platform::Bitmap& bitmap = Zintra::distortionBitmap();
    EXPECT_EQ((std::vector<int>{bitmap.width(), bitmap.height(), bitmap.channels()}), (std::vector<int>{512, 512, 3}));
    EXPECT_EQ(fnv1a64(bitmap), expected);
    EXPECT_GE(Zintra::noiseThreadCount(), 1u);
    for (unsigned threads : {1u, 3u, 600u, 0u}) {
        const Platform::Bitmap made = Zintra::makeDistortionBitmap(threads);
        EXPECT_EQ((std::vector<int>{made.width(), made.height(), made.channels(), made.rowPadding()}),
                  (std::vector<int>{512, 512, 3, 0}))
            << threads << " threads";
        EXPECT_EQ(fnv1a64(made), expected) << threads << " threads";
    }
}

// One thread per core the process may run on, not per core of the machine: a thread whose CPU
// affinity is narrowed to 1, 2 or 3 of the cores allowed counts that many (the show's start-up
// thread, narrowed by a `taskset`, counts the same way).
TEST(DistortionNoise, ThreadCountFollowsTheCpuAffinity)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(Zintra::noiseThreadCount(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpus.push_back(cpu);
        }
    }
    for (std::size_t k = 1; k <= 3 && k <= cpus.size(); ++k) {
        int narrowed = -1;
        unsigned counted = 0;
        std::thread([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t i = 0; i < k; ++i) {
                CPU_SET(cpus[i], &some);
            }
            narrowed = sched_setaffinity(0, sizeof some, &some); // this thread only
            counted = Zintra::noiseThreadCount();
        }).join();
        ASSERT_EQ(narrowed, 0) << k << " cores";
        EXPECT_EQ(counted, k) << k << " cores";
    }
    // the calling thread's own affinity is as it was
    EXPECT_EQ(Zintra::noiseThreadCount(), static_cast<unsigned>(cpus.size()));
}

} // namespace
