#pragma once
// The show's image decoder: our own build of Debian's stb_image, JPEG and PNG only.
//
// The build. stb_image.h is compiled into StbImage.cpp alone with every function static
// (STB_IMAGE_STATIC), so nothing of it is visible outside that file and it cannot clash with
// Debian's compiled libstb, which the asset tools link for stb_image_write. Only what this header
// declares is reachable.
//
// Formats. JPEG and PNG, the formats of the show's own images, and nothing else: every other
// decoder of stb_image is left out, so a file of any other format has no header here. Among those
// left out are decoders that misbehave on small hostile files: HDR's run-length decoder can loop
// for ever on a run of length 0, BMP can announce far more pixels than its bytes hold and, cut
// short, hands back bytes it never wrote, and the PNM, PSD, PIC, TGA and GIF decoders add nothing the
// show needs.
//
// Tables. Debian's stb_image 2.27 writes past its arrays when a JPEG's Huffman table announces
// more than 256 codes. Before stb_image sees a file, a walk over its markers (StbImage.cpp)
// finds every table the decoder could read, and a file with an oversized one has no header and
// no pixels.
//
// Sides. stb_image is built with STBI_MAX_DIMENSIONS = `maxSide` (16,384), so it refuses a side
// above that itself, whatever its caller checked.
//
// Memory. Every block the decoder takes comes from a ledger kept for the decode running on the
// thread. The ledger
// - zeroes every new block (calloc), so a decoder path that leaves pixels unwritten (a JPEG frame
//   without a scan, or with a component no scan covers) hands back zeros, never earlier contents
//   of the heap (the only blocks that grow later, a PNG's compressed and inflated data, are read
//   back only as far as they were written, and no pixel is ever one of them);
// - counts the bytes held at once and refuses a block that would take them over the decode's
//   limit, which the decoder reports as a failure. The limit (`decoderMemoryLimit`) is what the
//   decoder needs for an image of the header's size at its worst, plus the compressed data
//   gathered from the file; it stops a PNG whose compressed data inflates far past its pixels.
// The pixels that come back are the decoder's own block, adopted by the bitmap rather than
// copied, so an accepted image is never held twice.
//
// Work. A PNG is decoded in one pass over its pixels. A JPEG decoder passes over the whole image
// once per scan, for each component the scan covers, and the number of scans is the file's
// choice: ten bytes make another scan of every pixel. `Header::passes` bounds that work from the
// bytes alone: every scan starts with the marker bytes FF DA followed by the scan header's length
// and its component count, so the sum of those counts over every FF DA in the file is at least
// the passes the decoder can make (markers inside embedded thumbnails count too; the bound only
// errs upwards).

#include "platform/Bitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Zintra::StbImage {

// The largest side stb_image accepts in this build.
inline constexpr int maxSide = 16384;

// What an image file's header tells, read without decoding a pixel.
struct Header {
    int width = 0;
    int height = 0;
    std::size_t passes = 0; // the most passes over the whole image its decoding can take (PNG: 1)
};

// The header of a JPEG or PNG file; nothing for any other file or a header that does not parse.
std::optional<Header> readHeader(std::span<const std::uint8_t> file);

// The most bytes the decoder may hold at once while it decodes `file` with this header.
std::size_t decoderMemoryLimit(const Header& header, std::size_t fileSize);

// The pixels of `file`, whose header is `header`, at the file's own channel count, 8 bits per
// channel, in a bitmap of row alignment 1; nothing when the file does not decode, decodes to
// another size than its header's, or would take more memory than `decoderMemoryLimit`.
std::optional<Platform::Bitmap> decode(std::span<const std::uint8_t> file, const Header& header);

} // namespace Zintra::StbImage
