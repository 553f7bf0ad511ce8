#pragma once
// Image files: JPEG and PNG, decoded from memory by their reference decoders into a bitmap at the
// file's own channel count, 8 bits per channel, rows without padding (alignment 1).
//
// Formats. The first bytes decide: the PNG signature goes to libspng, the JPEG start-of-image
// marker (FF D8) to libjpeg-turbo; any other file has no image. The channel counts are those of the
// files: a PNG gives 1 (grey), 2 (grey and alpha, or grey with a transparent colour), 3 (colour or
// palette) or 4 (with alpha, or with a transparent colour or palette entries); sub-byte greys are
// scaled to 0..255 and 16-bit channels keep their high byte. A JPEG gives 1 (grey) or 3: YCbCr and
// RGB frames as RGB, CMYK and YCCK frames as RGB too, each channel the ink's value times K / 255
// (Adobe's inverted CMYK, as such files are written).
//
// Limits. Each decoder reads the header first, and the file is refused before any memory is taken
// for its pixels when a side is above `ImageLimits::maxSide` or the pixels are more than
// `maxPixels`. What a decoder then takes follows from the header alone, never from the stream:
// - PNG: libspng inflates the image data row by row straight into the bitmap, so a stream longer
//   than its image is never inflated past the image's last row and a short one fails. The only
//   other memory it takes is for metadata chunks (text, ICC profile, EXIF), which it reads whether
//   or not anyone asks for them: its chunk limits hold them to `pngMetadataLimit` in all, and a file
//   with more is refused. It also refuses more than 1,000 text and suggested-palette chunks,
//   whatever their size (a count of its own that it does not let a caller change). Every PNG form
//   decodes in one pass over its rows. 16-bit forms that libspng cannot hand back at 8 bits (grey,
//   grey with alpha) are decoded at 16 bits into the bitmap's block, which is then narrowed in place
//   and shrunk: at most 4 bytes per pixel at once, like any RGBA image.
// - JPEG: libjpeg-turbo sizes its buffers from the frame header when decoding starts (for a
//   progressive or multi-scan file a block of coefficients for the whole image, two bytes per
//   sample of each component); the rows go straight into the bitmap (a CMYK row through one row of
//   scratch). The work is the file's choice, though: every scan passes over the whole image once
//   for each component it covers, and ten bytes make another scan. libjpeg-turbo's progress monitor
//   counts these passes as each scan starts, before its data is decoded, and the decode is given up
//   once they exceed `ImageLimits::maxPasses`. A pass is counted over the image in whole MCUs (the
//   blocks the decoder visits, which a thin image has many more of than pixels), and over at least
//   `ImageLimits::minPassPixels`: each scan also costs a fixed time (its header, its tables), and a
//   small image would otherwise be allowed millions of scans.
// libjpeg-turbo reports failures through a handler that must not return: it jumps back (longjmp)
// into the one function that made the call, whose frame, like libjpeg-turbo's own, holds nothing
// with a destructor. Damaged data that libjpeg-turbo can read past (a stream cut short, stray
// bytes) is only a warning, as in other viewers, and the decode goes on; no message is printed.

#include "platform/Bitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Zintra {

// The images a decode takes on.
struct ImageLimits {
    int maxSide = 0;               // the largest width or height
    std::size_t maxPixels = 0;     // the most pixels
    std::size_t maxWork = 0;       // the most passes over the image times the pixels each covers
    std::size_t minPassPixels = 0; // the fewest pixels a pass counts for, however small the image

    // Whether an image of this size is within the side and pixel limits.
    bool admits(long long width, long long height) const;

    // The most passes that each cover this many pixels, counted as at least `minPassPixels` (any
    // number for none).
    std::size_t maxPasses(std::size_t pixels) const;
};

// The most bytes a PNG's metadata chunks may take, each and all together.
inline constexpr std::size_t pngMetadataLimit = std::size_t{4} << 20;

// The pixels of a JPEG or PNG file within the limits; nothing for any other file, a file that does
// not decode, or one past the limits.
std::optional<Platform::Bitmap> decodeImageFile(std::span<const std::uint8_t> file, const ImageLimits& limits);

} // namespace Zintra
