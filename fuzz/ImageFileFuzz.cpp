// Fuzzes the show's image decoding with image files: any bytes decode to a bitmap within the
// limits, at one to four channels without row padding, or to nothing. Anything else (a crash, a
// hang, a sanitizer report, an exception, a bitmap past the limits) is a finding.
//
// The limits are the program's own scaled down (2^20 pixels, 32 passes over them), so one run stays
// within libFuzzer's time and memory limits.

#include "ImageFile.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The program's limits scaled down: a pass counts for at least 1/256 of the pixel budget, as there.
    constexpr std::size_t pixelBudget = std::size_t{1} << 20;
    const Zintra::ImageLimits limits{16384, pixelBudget, 32 * pixelBudget, pixelBudget >> 8};
    const auto bitmap = Zintra::decodeImageFile(std::span<const std::uint8_t>(data, size), limits);
    if (!bitmap) return 0;
    if (!limits.admits(bitmap->width(), bitmap->height()) || bitmap->channels() < 1 || bitmap->channels() > 4 ||
        bitmap->alignment() != 1)
        __builtin_trap();
    return 0;
}
