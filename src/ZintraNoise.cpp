// The distortion noise texture of the glitch pass (ZintraPasses.hpp, "Distortion noise"): the one
// file of the show that sees libnoise.
//
// The texture is computed once per run, at start-up, where its 512 x 512 x 3 Perlin samples of up
// to 9 octaves cost one core a noticeable share of the start-up; so every core takes part. Each
// thread takes the next row from an atomic counter and writes that row's bytes, all three
// channels, straight into the one bitmap: the rows are disjoint, the threads are joined before the
// bitmap is handed out, and nothing else is shared but the three Perlin sources, which are only
// read. A thread that cannot be started leaves its rows to the others (the calling thread always
// works too), so the texture is complete whatever the machine allows.

#include "ZintraPasses.hpp"

#include <noise.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace Zintra {

namespace {

constexpr int noiseSize = 512;

void configure(noise::module::Perlin& source, const PerlinParameters& parameters)
{
    source.SetFrequency(parameters.frequency);
    source.SetLacunarity(parameters.lacunarity);
    source.SetOctaveCount(parameters.octaves);
    source.SetPersistence(parameters.persistence);
    source.SetSeed(parameters.seed);
}

using ChannelSources = std::array<noise::module::Perlin, distortionChannels.size()>;

// Takes rows from `nextRow` until none is left and writes each pixel's channels of them.
void fillRows(Platform::Bitmap& out, const ChannelSources& sources, std::atomic<int>& nextRow)
{
    for (int y = nextRow.fetch_add(1, std::memory_order_relaxed); y < out.height();
         y = nextRow.fetch_add(1, std::memory_order_relaxed)) {
        std::uint8_t* byte = out.pixels() + static_cast<std::size_t>(y) * out.rowStride();
        for (int x = 0; x < out.width(); ++x) {
            const NoisePoint p = noisePoint(out.width(), out.height(), x, y);
            for (const noise::module::Perlin& source : sources) {
                *byte++ = noiseByte(noiseScale(source.GetValue(p.x, p.y, p.z)));
            }
        }
    }
}

} // namespace

NoisePoint noisePoint(int width, int height, int x, int y)
{
    return NoisePoint{static_cast<double>(x) * (10.0 / static_cast<double>(width)),
                      static_cast<double>(y) * (10.0 / static_cast<double>(height)), 2.123};
}

double perlinNoise(const PerlinParameters& parameters, const NoisePoint& p)
{
    noise::module::Perlin source;
    configure(source, parameters);
    return source.GetValue(p.x, p.y, p.z);
}

double noiseScale(double d)
{
    if (d > 1.0) {
        return 255.0;
    }
    if (d < -1.0) {
        return 0.0;
    }
    return (d + 1.0) * 127.5;
}

std::uint8_t noiseByte(double s)
{
    if (s >= 255.0) {
        return 255;
    }
    if (!(s >= 0.0)) { // below 0, or not a number
        return 0;
    }
    return static_cast<std::uint8_t>(std::floor(s));
}

Platform::Bitmap makeDistortionBitmap(unsigned threads)
{
    Platform::Bitmap out(noiseSize, noiseSize, static_cast<int>(distortionChannels.size()));
    ChannelSources sources;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        configure(sources[k], distortionChannels[k]);
    }
    std::atomic<int> nextRow{0};
    const unsigned helpers = std::clamp(threads, 1u, static_cast<unsigned>(noiseSize)) - 1;
    {
        std::vector<std::jthread> workers;
        workers.reserve(helpers);
        try {
            for (unsigned i = 0; i < helpers; ++i) {
                workers.emplace_back([&] { fillRows(out, sources, nextRow); });
            }
        } catch (const std::system_error&) {
            // no more threads to be had: the ones running and this one share the rows
        }
        fillRows(out, sources, nextRow);
    } // the workers are joined here
    return out;
}

unsigned noiseThreadCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(1, CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

const Platform::Bitmap& distortionBitmap()
{
    static const Platform::Bitmap bitmap = makeDistortionBitmap(noiseThreadCount());
    return bitmap;
}

} // namespace Zintra
