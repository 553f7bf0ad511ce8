#pragma once
// An 8-bit pixel bitmap: width and height in pixels, a channel count, and one unsigned byte per
// channel, the channels of a pixel next to each other, the pixels of a row left to right, rows one
// after another from row 0.
//
// Row alignment. Every row starts at a multiple of the bitmap's row alignment (1, 2, 4 or 8
// bytes) from the first byte: a row of width * channels bytes is followed by the padding that
// brings it to the next multiple (`rowPadding`, 0 when the row length is already a multiple).
// Code that hands the bytes to GL as they lie (the texture upload) needs rows without padding;
// alignment 1 never pads.
//
// Making bitmaps. A bitmap is made zero-filled at a size, from rows given back to back without
// padding (decoded image data), from a function of the pixel position (one channel, the function
// called with the column first, then the row), or by combining one-channel bitmaps of one size
// into a bitmap with one channel per bitmap. Every size is checked before memory is taken: a
// negative size, no channel, an alignment other than 1, 2, 4 or 8, a byte count that does not fit
// in memory, or pixel data of the wrong length is a fatal error, and nothing is made.
//
// A bitmap owns its bytes, one block from the C allocator; copies are deep. A decoder that hands
// back rows without padding in a block of its own from `std::malloc` / `std::calloc` gives it to a
// bitmap of alignment 1 as it is (`adoptPackedRows`), so the pixels are never held twice. Pixel
// reads and writes by position are checked.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Platform {

class Bitmap {
public:
    // The row alignment used when none is given.
    static constexpr int defaultAlignment = 4;

    // A block of bytes from the C allocator, freed with `std::free`.
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };
    using Storage = std::unique_ptr<std::uint8_t[], FreeBytes>;

    // A bitmap of the given size with every byte 0.
    Bitmap(int width, int height, int channels, int alignment = defaultAlignment);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;

    // A bitmap holding `packed`, rows of width * channels bytes back to back without padding
    // (what image decoders give), laid out with the given row alignment.
    static Bitmap fromPackedRows(int width, int height, int channels, std::span<const std::uint8_t> packed,
                                 int alignment);

    // A bitmap of alignment 1 that takes `packed`, `size` bytes of rows back to back without
    // padding, as its own storage; `size` must be width * height * channels.
    static Bitmap adoptPackedRows(int width, int height, int channels, Storage packed, std::size_t size);

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }
    int alignment() const { return alignment_; }
    // The bytes after each row's pixels that bring it to a multiple of the alignment.
    int rowPadding() const { return static_cast<int>(rowStride_ - rowBytes()); }
    // Bytes from the start of one row to the start of the next, padding included.
    std::size_t rowStride() const { return rowStride_; }

    // The first byte of row 0.
    const std::uint8_t* pixels() const { return bytes_.get(); }
    std::uint8_t* pixels() { return bytes_.get(); }

    // Channel `channel` of the pixel in column x, row y.
    std::uint8_t at(int x, int y, int channel) const;
    void set(int x, int y, int channel, std::uint8_t value);

private:
    std::size_t rowBytes() const
    {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
    }
    std::size_t offsetOf(int x, int y, int channel) const;

    int width_;
    int height_;
    int channels_;
    int alignment_;
    std::size_t rowStride_;
    std::size_t size_; // bytes in `bytes_`, rowStride_ * height_
    Storage bytes_;    // null only in a bitmap moved from
};

// A one-channel bitmap whose pixel (x, y) is pixel(x, y); the function is called once per pixel,
// row by row from row 0, each row from column 0.
Bitmap singleChannelBitmap(int width, int height, const std::function<std::uint8_t(int x, int y)>& pixel,
                           int alignment = Bitmap::defaultAlignment);

// One bitmap whose channel i is the one channel of bitmaps[i]; the bitmaps must all have one
// channel and the same width and height, and there must be at least one.
Bitmap combineChannels(const std::vector<Bitmap>& bitmaps, int alignment = Bitmap::defaultAlignment);

} // namespace Platform
