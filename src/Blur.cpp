// The two-pass Gaussian blur (Blur.hpp).

#include "Blur.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cmath>

namespace Blur {

using namespace Vexlin::Language;
using Utility::V2F;
using Utility::V4F;

namespace {

// Computes tap offsets and weights on the host, then builds two screen passes from them, the
// second reading the image that the first returns. Both passes share one tap list and the same
// settings, so only the axis of the offsets differs. Offsets and weights enter the fragment
// expression as constants, while the scale stays an expression.
enum class Direction { Horizontal, Vertical };

// The sum of the terms, right-nested in order; no terms have no sum.
Exp<F, V4F> sample(const std::vector<Exp<F, V4F>>& terms)
{
    if (terms.empty()) {
        Vexlin::nonExhaustive("Blur:(34,9)-(35,93)", "function sample");
    }
    Exp<F, V4F> sum = terms.back();
    // The last term is already in the sum, so the walk starts one before it; a single term is
    // returned unchanged.
    for (auto t = terms.rbegin() + 1; t != terms.rend(); ++t) {
        sum = *t + sum;
    }
    return sum;
}

Utility::ScreenImage blurPass(const Blur& settings, const Utility::ScreenImage& image, Direction direction,
                              const std::vector<std::pair<float, float>>& taps)
{
    const auto sampler = Utility::imageSampler(static_cast<std::uint32_t>(settings.blurTextureSize), image);
    const float size = static_cast<float>(settings.blurTextureSize);
    const Exp<F, float> scale = settings.blurScale;
    // Captures by value, so the closure owns its copy of the taps and does not depend on fxBlur's
    // local list.
    return Utility::renderScreen([=](const Exp<F, V2F>& uv) {
        std::vector<Exp<F, V4F>> terms;
        terms.reserve(taps.size());
        for (const auto& [o, w] : taps) {
            const float step = o / size;
            const V2F offset = direction == Direction::Horizontal ? V2F{step, 0.0f} : V2F{0.0f, step};
            // The scale applies in each pass, so over the whole blur it counts squared: 0.5
            // darkens the result to a quarter.
            terms.push_back((texture_(sampler, uv + Const<F>(offset)) * Const<F>(w)) * scale);
        }
        return FragmentOut(hlist(sample(terms)));
    });
}

} // namespace

Blur blur()
{
    return Blur{128, 10, Const<F>(1.0f), 0.2f};
}

std::vector<std::pair<float, float>> blurTaps(std::int32_t amount, float strength)
{
    std::vector<std::pair<float, float>> taps;
    if (amount < 0) {
        return taps;
    }
    if (amount == 0) {
        // The Gaussian has shrunk to its centre: the image itself.
        taps.emplace_back(0.0f, 1.0f);
        return taps;
    }
    // Amount 10 gives c = 5 and offsets -5 to 5; an odd amount such as 3 gives -1.5, -0.5, 0.5,
    // 1.5, with no tap at the centre.
    const float c = static_cast<float>(amount) * 0.5f;
    const float sigma = c * 0.35f;
    const float sigma2 = sigma * sigma;
    const float twoSigma2 = sigma2 + sigma2;
    const float norm = 1.0f / std::sqrt(sigma2 * 6.2831855f);
    const float k = 1.0f - strength;
    // The 64-bit counter can pass the largest 32-bit amount, where a 32-bit one would overflow
    // before the loop ended.
    for (std::int64_t i = 0; i <= amount; ++i) {
        const float o = static_cast<float>(i) - c;
        const float d = o * k;
        // With amount 10 and strength 0.2, the tap at o = -5 has d = -4 and sigma 1.75, so its
        // weight is 0.228 * exp(-16 / 6.125), about 0.017.
        taps.emplace_back(o, norm * std::exp(-(d * d) / twoSigma2));
    }
    return taps;
}

Utility::ScreenImage fxBlur(const Blur& settings, const Utility::ScreenImage& image)
{
    const auto taps = blurTaps(settings.blurAmount, settings.blurStrength);
    const Utility::ScreenImage first = blurPass(settings, image, Direction::Horizontal, taps);
    return blurPass(settings, first, Direction::Vertical, taps);
}

} // namespace Blur
