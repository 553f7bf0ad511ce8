#include "Assets.hpp"

#include <noise.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Assets {

namespace {

using Field = std::function<double(double, double)>;

// Makes a field over the plane repeat with period 1 in x and y. Four shifted copies are blended with
// bilinear weights, and the sum is divided by the length of the weight vector so the blend keeps the
// contrast of a single copy in the middle of the tile as well as at its edges.
double seamless(const Field& f, double x, double y)
{
    double w00 = (1 - x) * (1 - y), w10 = x * (1 - y), w01 = (1 - x) * y, w11 = x * y;
    double sum = w00 * f(x, y) + w10 * f(x - 1, y) + w01 * f(x, y - 1) + w11 * f(x - 1, y - 1);
    return sum / std::sqrt(w00 * w00 + w10 * w10 + w01 * w01 + w11 * w11);
}

noise::module::Perlin perlin(double frequency, int octaves, double persistence, int seed)
{
    noise::module::Perlin p;
    p.SetFrequency(frequency);
    p.SetOctaveCount(octaves);
    p.SetPersistence(persistence);
    p.SetLacunarity(2.0);
    p.SetSeed(seed);
    p.SetNoiseQuality(noise::QUALITY_STD);
    return p;
}

double smoothstep(double e0, double e1, double x)
{
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

std::uint8_t toByte(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace

Image rustyMetal()
{
    const int size = 512;
    auto patches = perlin(3.0, 6, 0.55, 11);
    auto tint = perlin(7.0, 4, 0.5, 23);
    auto grain = perlin(40.0, 3, 0.5, 37);
    auto brushed = perlin(1.0, 3, 0.5, 51);

    Field patchField = [&](double x, double y) { return patches.GetValue(x, y, 0.31); };
    Field tintField = [&](double x, double y) { return tint.GetValue(x, y, 0.57); };
    Field grainField = [&](double x, double y) { return grain.GetValue(x, y, 0.73); };
    // Stretched noise gives the fine lines of brushed metal.
    Field brushedField = [&](double x, double y) { return brushed.GetValue(x * 4.0, y * 96.0, 0.19); };

    Image image{size, size, 3, std::vector<std::uint8_t>(size * size * 3)};
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            double x = col / double(size), y = row / double(size);
            double g = seamless(grainField, x, y);
            double rust = smoothstep(-0.15, 0.25, seamless(patchField, x, y) + 0.3 * g);
            double t = std::clamp(0.5 + 0.8 * seamless(tintField, x, y), 0.0, 1.0);
            double lines = seamless(brushedField, x, y);

            double metal[3] = {0.50, 0.51, 0.53};
            double darkRust[3] = {0.28, 0.12, 0.05};
            double brightRust[3] = {0.72, 0.34, 0.11};
            double pit = 1.0 - 0.25 * std::max(0.0, -g);
            for (int c = 0; c < 3; ++c) {
                double m = metal[c] + 0.07 * lines + 0.05 * g;
                double r = mix(darkRust[c], brightRust[c], t) * (0.85 + 0.25 * g);
                image.pixels[(row * size + col) * 3 + c] = toByte(mix(m, r, rust) * pit);
            }
        }
    }
    return image;
}

Image particle()
{
    const int size = 64;
    Image image{size, size, 4, std::vector<std::uint8_t>(size * size * 4)};
    const double centre = (size - 1) / 2.0, radius = size / 2.0;
    for (int row = 0; row < size; ++row) {
        for (int col = 0; col < size; ++col) {
            double dx = (col - centre) / radius, dy = (row - centre) / radius;
            double f = std::max(0.0, 1.0 - (dx * dx + dy * dy));
            std::uint8_t v = toByte(f * f);
            // Colour fades with the alpha, so the spot looks the same blended or added.
            for (int c = 0; c < 4; ++c)
                image.pixels[(row * size + col) * 4 + c] = v;
        }
    }
    return image;
}

} // namespace Assets
