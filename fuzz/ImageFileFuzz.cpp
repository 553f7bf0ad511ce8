// Fuzzes the show's image decoder with image files: any bytes give a header or none, and a file
// whose header is within a budget decodes to a bitmap of exactly the header's size at one to four
// channels, or to nothing. Anything else (a crash, a hang, a sanitizer report, an exception, a
// bitmap of another size) is a finding.
//
// The budget is the program's own limits scaled down (2^20 pixels, 32 passes over them), so one
// run stays within libFuzzer's time and memory limits; the decoder's own memory limit still comes
// from the header, as in the program.

#include "StbImage.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t pixelBudget = std::size_t{1} << 20;
    const std::span<const std::uint8_t> file(data, size);
    const auto header = Zintra::StbImage::readHeader(file);
    if (!header) return 0;
    if (header->width <= 0 || header->height <= 0) __builtin_trap();
    const std::size_t pixels = std::size_t(header->width) * std::size_t(header->height);
    if (pixels > pixelBudget || header->passes > 32 * pixelBudget / pixels) return 0;
    const auto bitmap = Zintra::StbImage::decode(file, *header);
    if (!bitmap) return 0;
    if (bitmap->width() != header->width || bitmap->height() != header->height || bitmap->channels() < 1 ||
        bitmap->channels() > 4 || bitmap->alignment() != 1)
        __builtin_trap();
    return 0;
}
