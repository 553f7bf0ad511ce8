/*
 * Stores pixels as rows of interleaved 8-bit channels, each row padded to a chosen alignment, and
 * builds such bitmaps from packed bytes, from a function or from several one-channel bitmaps. The
 * constructor is the central step: it validates the shape, derives the row stride and total size
 * with overflow checks, and allocates zeroed storage that the builders then fill. Adopting a
 * packed buffer is the exception, as it takes over existing storage in place of copying. Bad
 * arguments end in a fatal error.
 */
#include "platform/Bitmap.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Platform {

namespace {

std::string sizeText(int width, int height, int channels)
{
    return std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(channels);
}

// a * b, or a fatal error naming `what` when the product does not fit.
std::size_t product(std::size_t a, std::size_t b, const std::string& what)
{
    std::size_t p = 0;
    // The builtin returns true on overflow and leaves the wrapped product in p, so p is used only
    // after this test.
    if (__builtin_mul_overflow(a, b, &p)) {
        Vexlin::fatal("Bitmap: " + what + " does not fit in memory");
    }
    return p;
}

// `size` bytes, all 0, from the C allocator (at least one, so the block is never null).
Bitmap::Storage zeroedBytes(std::size_t size, const std::string& what)
{
    Bitmap::Storage bytes(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
    if (!bytes) {
        Vexlin::fatal("Bitmap: " + what + " does not fit in memory");
    }
    return bytes;
}

// Stops unless `given` is the byte count of width x height pixels of `channels` channels without
// row padding.
void checkPackedSize(int width, int height, int channels, std::size_t given)
{
    // Signs are tested before the casts below, since a width of -1 would turn into a huge unsigned
    // number. A width or height of 0 is accepted, but at least one channel is required.
    if (width < 0 || height < 0 || channels < 1) {
        Vexlin::fatal("Bitmap: bad size " + sizeText(width, height, channels));
    }
    const std::size_t row = product(static_cast<std::size_t>(width), static_cast<std::size_t>(channels),
                                    sizeText(width, height, channels));
    if (given != product(row, static_cast<std::size_t>(height), sizeText(width, height, channels))) {
        Vexlin::fatal("Bitmap: " + std::to_string(given) + " bytes given for " + sizeText(width, height, channels) +
                      " pixels");
    }
}

} // namespace

Bitmap::Bitmap(int width, int height, int channels, int alignment)
    : width_(width), height_(height), channels_(channels), alignment_(alignment), rowStride_(0), size_(0)
{
    if (width < 0 || height < 0 || channels < 1) {
        Vexlin::fatal("Bitmap: bad size " + sizeText(width, height, channels));
    }
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) {
        Vexlin::fatal("Bitmap: row alignment must be 1, 2, 4 or 8, not " + std::to_string(alignment));
    }
    // The alignment is known to be 1, 2, 4 or 8 here, so the division below cannot be by zero and
    // a - 1 cannot wrap.
    const std::size_t a = static_cast<std::size_t>(alignment);
    const std::size_t row = product(static_cast<std::size_t>(width), static_cast<std::size_t>(channels),
                                    sizeText(width, height, channels));
    // Rounded up to the alignment; a row length within `a` of the largest size would wrap.
    if (row > SIZE_MAX - (a - 1)) {
        Vexlin::fatal("Bitmap: " + sizeText(width, height, channels) + " does not fit in memory");
    }
    // Three pixels of 3 channels make a row of 9 bytes; with alignment 4 this gives (9 + 3) / 4 *
    // 4 = 12, so three padding bytes follow each row.
    rowStride_ = (row + a - 1) / a * a;
    size_ = product(rowStride_, static_cast<std::size_t>(height), sizeText(width, height, channels));
    bytes_ = zeroedBytes(size_, sizeText(width, height, channels));
}

// Takes over the source's layout unchanged, so one memcpy can carry all rows together with their
// padding. The result has its own storage.
Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_), height_(other.height_), channels_(other.channels_), alignment_(other.alignment_),
      rowStride_(other.rowStride_), size_(other.size_),
      bytes_(zeroedBytes(other.size_, sizeText(other.width_, other.height_, other.channels_)))
{
    std::memcpy(bytes_.get(), other.bytes_.get(), size_);
}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
    // The copy is built completely before this object changes. Assigning a bitmap to itself skips
    // the allocation and does nothing.
    if (this != &other) {
        *this = Bitmap(other);
    }
    return *this;
}

Bitmap Bitmap::fromPackedRows(int width, int height, int channels, std::span<const std::uint8_t> packed,
                              int alignment)
{
    // The size is checked against the bytes given before the bitmap takes its memory.
    checkPackedSize(width, height, channels, packed.size());
    // Needs no overflow check, because checkPackedSize has already formed the same product.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    Bitmap bitmap(width, height, channels, alignment);
    for (int y = 0; y < height; ++y) {
        // Source rows lie row bytes apart and target rows rowStride_ apart, so they are copied one
        // at a time. Padding keeps the zeros from the allocation.
        const auto source = packed.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y));
        std::copy(source, source + static_cast<std::ptrdiff_t>(row),
                  bitmap.bytes_.get() + bitmap.rowStride_ * static_cast<std::size_t>(y));
    }
    return bitmap;
}

// Takes ownership of the buffer without copying a pixel. size is the caller's statement about the
// buffer: it is compared with the shape, but the real length of the storage cannot be checked
// here.
Bitmap Bitmap::adoptPackedRows(int width, int height, int channels, Storage packed, std::size_t size)
{
    checkPackedSize(width, height, channels, size);
    if (!packed) {
        Vexlin::fatal("Bitmap: no storage given for " + sizeText(width, height, channels) + " pixels");
    }
    // Starts from an empty bitmap so that no pixel memory is allocated just to be replaced.
    // Alignment 1 matches the packed rows, whose stride is simply their length.
    Bitmap bitmap(0, 0, 1, 1);
    bitmap.width_ = width;
    bitmap.height_ = height;
    bitmap.channels_ = channels;
    bitmap.rowStride_ = bitmap.rowBytes();
    bitmap.size_ = size;
    bitmap.bytes_ = std::move(packed);
    return bitmap;
}

// Guards both at and set, so each access pays for a full range check. With 3 channels and a stride
// of 12, pixel (2, 1) channel 1 is at 12 * 1 + 2 * 3 + 1 = 19.
std::size_t Bitmap::offsetOf(int x, int y, int channel) const
{
    if (x < 0 || x >= width_ || y < 0 || y >= height_ || channel < 0 || channel >= channels_) {
        Vexlin::fatal("Bitmap: no pixel channel (" + std::to_string(x) + "," + std::to_string(y) + "," +
                      std::to_string(channel) + ") in a bitmap of " + sizeText(width_, height_, channels_));
    }
    return rowStride_ * static_cast<std::size_t>(y) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(channels_) +
           static_cast<std::size_t>(channel);
}

std::uint8_t Bitmap::at(int x, int y, int channel) const
{
    return bytes_[offsetOf(x, y, channel)];
}

void Bitmap::set(int x, int y, int channel, std::uint8_t value)
{
    bytes_[offsetOf(x, y, channel)] = value;
}

// Calls pixel once per position, row by row from the top index and left to right, so a function
// that keeps state can rely on that order.
Bitmap singleChannelBitmap(int width, int height, const std::function<std::uint8_t(int x, int y)>& pixel,
                           int alignment)
{
    Bitmap bitmap(width, height, 1, alignment);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.pixels() + bitmap.rowStride() * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // With one channel, x is the byte offset within the row. Writing through the row
            // pointer avoids the range check of set.
            row[x] = pixel(x, y);
        }
    }
    return bitmap;
}

Bitmap combineChannels(const std::vector<Bitmap>& bitmaps, int alignment)
{
    if (bitmaps.empty()) {
        Vexlin::fatal("combineChannels: no bitmaps to combine");
    }
    const Bitmap& first = bitmaps.front();
    // All inputs are checked before the result is allocated, and the copy loops rely on this: they
    // use the first bitmap's size for every source.
    for (const Bitmap& b : bitmaps) {
        if (b.channels() != 1) {
            Vexlin::fatal("combineChannels: a bitmap of " + std::to_string(b.channels()) +
                          " channels, not one");
        }
        if (b.width() != first.width() || b.height() != first.height()) {
            Vexlin::fatal("combineChannels: bitmaps of different sizes (" + std::to_string(first.width()) +
                          " x " + std::to_string(first.height()) + " and " + std::to_string(b.width()) +
                          " x " + std::to_string(b.height()) + ")");
        }
    }
    const int channels = static_cast<int>(bitmaps.size());
    Bitmap combined(first.width(), first.height(), channels, alignment);
    for (int y = 0; y < first.height(); ++y) {
        std::uint8_t* row = combined.pixels() + combined.rowStride() * static_cast<std::size_t>(y);
        for (int c = 0; c < channels; ++c) {
            const Bitmap& b = bitmaps[static_cast<std::size_t>(c)];
            // Each source uses its own stride, so inputs with different row alignments can be
            // combined.
            const std::uint8_t* source = b.pixels() + b.rowStride() * static_cast<std::size_t>(y);
            for (int x = 0; x < first.width(); ++x) {
                // The position in the vector becomes the channel number. With two bitmaps, pixel 3
                // of the second one lands at byte 3 * 2 + 1 = 7 of the row.
                row[static_cast<std::size_t>(x) * static_cast<std::size_t>(channels) +
                    static_cast<std::size_t>(c)] = source[x];
            }
        }
    }
    return combined;
}

} // namespace Platform
