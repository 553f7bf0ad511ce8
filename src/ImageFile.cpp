// JPEG and PNG files through libjpeg-turbo and libspng (ImageFile.hpp).

#include "ImageFile.hpp"

#include <cstdio> // before jpeglib.h, which uses FILE and size_t
#include <jpeglib.h>
#include <spng.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Zintra {

bool ImageLimits::admits(long long width, long long height) const
{
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) {
        return false;
    }
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <= maxPixels;
}

std::size_t ImageLimits::maxPasses(std::size_t pixels) const
{
    return maxWork / std::max({pixels, minPassPixels, std::size_t{1}});
}

namespace {

using Platform::Bitmap;

// A block for `size` bytes of pixels from the C allocator, as the bitmap adopts it.
Bitmap::Storage pixelBlock(std::size_t size)
{
    return Bitmap::Storage(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(size, 1))));
}

// ---------------------------------------------------------------------------------------------
// JPEG

// One JPEG decode: libjpeg-turbo's state and ours. The escape from a failure jumps back into
// `readJpegHeader` or `readJpegRows`; the object itself lives in the caller of those, which the
// jump never leaves, and is destroyed there.
struct JpegDecode {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf escape{};
    int scan = 0;               // the last scan whose passes were counted
    std::size_t passes = 0;     // passes over the image of every scan started
    std::size_t maxPasses = 0;

    JpegDecode();
    ~JpegDecode() { jpeg_destroy_decompress(&info); } // also after a failed or no creation
    JpegDecode(const JpegDecode&) = delete;
    JpegDecode& operator=(const JpegDecode&) = delete;
};

JpegDecode& decodeOf(j_common_ptr info)
{
    return *static_cast<JpegDecode*>(info->client_data);
}

[[noreturn]] void giveUp(j_common_ptr info)
{
    std::longjmp(decodeOf(info).escape, 1);
}

void printNothing(j_common_ptr) {}

// Called before each row of blocks of a scan is read (and before each output row): a new scan
// adds a pass for every component it covers.
void countPasses(j_common_ptr common)
{
    JpegDecode& decode = decodeOf(common);
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number != decode.scan) {
        decode.scan = info->input_scan_number;
        decode.passes += static_cast<std::size_t>(std::max(info->comps_in_scan, 0));
        if (decode.passes > decode.maxPasses) {
            giveUp(common);
        }
    }
}

JpegDecode::JpegDecode()
{
    info.err = jpeg_std_error(&errors);
    errors.error_exit = giveUp;
    errors.output_message = printNothing;
    info.client_data = this;
    progress.progress_monitor = countPasses;
}

// The file's frame header: false when libjpeg-turbo gives up before the first scan.
bool readJpegHeader(JpegDecode& decode, std::span<const std::uint8_t> file)
{
    if (setjmp(decode.escape)) {
        return false;
    }
    jpeg_create_decompress(&decode.info); // keeps `err` and `client_data`
    decode.info.progress = &decode.progress;
    jpeg_mem_src(&decode.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&decode.info, TRUE);
    return true;
}

// Adobe's inverted CMYK to RGB: each ink times K / 255, rounded.
void cmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        for (int c = 0; c < 3; ++c) {
            const unsigned t = unsigned{cmyk[c]} * cmyk[3] + 128;
            rgb[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
        }
    }
}

// Decodes every row into `pixels` (rows of `rowBytes`, `channels` per pixel), CMYK rows through
// `cmykRow` when it is given: false when libjpeg-turbo gives up, or gives another size.
bool readJpegRows(JpegDecode& decode, std::uint8_t* pixels, std::size_t rowBytes, int channels, std::uint8_t* cmykRow)
{
    if (setjmp(decode.escape)) {
        return false;
    }
    jpeg_decompress_struct& info = decode.info;
    jpeg_start_decompress(&info);
    if (info.output_width != info.image_width || info.output_height != info.image_height ||
        info.output_components != (cmykRow ? 4 : channels)) {
        return false;
    }
    while (info.output_scanline < info.output_height) {
        std::uint8_t* row = pixels + std::size_t{info.output_scanline} * rowBytes;
        JSAMPROW target = cmykRow ? cmykRow : row;
        if (jpeg_read_scanlines(&info, &target, 1) != 1) {
            return false;
        }
        if (cmykRow) {
            cmykToRgb(cmykRow, row, info.output_width);
        }
    }
    return true;
}

// The pixels each pass of a scan covers: the image in whole MCUs (8 x 8 blocks at the largest
// sampling factors), as many blocks of each component as the decoder visits at most.
std::size_t passPixels(const jpeg_decompress_struct& info)
{
    const auto whole = [](std::size_t size, int samplingFactor) {
        const std::size_t unit = std::size_t{DCTSIZE} * static_cast<std::size_t>(std::max(samplingFactor, 1));
        return (size + unit - 1) / unit * unit;
    };
    return whole(info.image_width, info.max_h_samp_factor) * whole(info.image_height, info.max_v_samp_factor);
}

std::optional<Bitmap> decodeJpeg(std::span<const std::uint8_t> file, const ImageLimits& limits)
{
    JpegDecode decode;
    if (!readJpegHeader(decode, file) || !limits.admits(decode.info.image_width, decode.info.image_height)) {
        return std::nullopt;
    }
    const int width = static_cast<int>(decode.info.image_width);
    const int height = static_cast<int>(decode.info.image_height);
    int channels = 3;
    bool cmyk = false;
    switch (decode.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        decode.info.out_color_space = JCS_GRAYSCALE;
        channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        decode.info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        decode.info.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        return std::nullopt; // two components, or any other the decoder cannot name
    }
    decode.maxPasses = limits.maxPasses(passPixels(decode.info));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    Bitmap::Storage pixels = pixelBlock(rowBytes * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> cmykRow(cmyk ? static_cast<std::size_t>(width) * 4 : 0);
    if (!pixels || !readJpegRows(decode, pixels.get(), rowBytes, channels, cmyk ? cmykRow.data() : nullptr)) {
        return std::nullopt;
    }
    return Bitmap::adoptPackedRows(width, height, channels, std::move(pixels), rowBytes * static_cast<std::size_t>(height));
}

// ---------------------------------------------------------------------------------------------
// PNG

// How a PNG is asked of libspng: the output format and flags, the channels of the bitmap, and
// whether libspng hands them back at 16 bits (to be narrowed here).
struct PngForm {
    int format = 0;
    int flags = 0;
    int channels = 0;
    bool wide = false;
};

PngForm pngForm(const spng_ihdr& header, bool transparentColour)
{
    const int transparency = transparentColour ? SPNG_DECODE_TRNS : 0;
    switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
        if (header.bit_depth == 16) { // the file's own form: 16-bit host-endian samples
            return transparentColour ? PngForm{SPNG_FMT_GA16, transparency, 2, true} : PngForm{SPNG_FMT_PNG, 0, 1, true};
        }
        return transparentColour ? PngForm{SPNG_FMT_GA8, transparency, 2, false} : PngForm{SPNG_FMT_G8, 0, 1, false};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: // the file's own form, 8 or 16 bits
        return PngForm{SPNG_FMT_PNG, 0, 2, header.bit_depth == 16};
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED:
        return transparentColour ? PngForm{SPNG_FMT_RGBA8, transparency, 4, false} : PngForm{SPNG_FMT_RGB8, 0, 3, false};
    default:
        return PngForm{SPNG_FMT_RGBA8, 0, 4, false};
    }
}

// Keeps the high byte of each of `count` host-endian 16-bit samples, packed at the block's start.
void narrowSamples(std::uint8_t* block, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t sample = 0;
        std::memcpy(&sample, block + 2 * i, 2);
        block[i] = static_cast<std::uint8_t>(sample >> 8);
    }
}

std::optional<Bitmap> decodePng(std::span<const std::uint8_t> file, const ImageLimits& limits)
{
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(0), spng_ctx_free);
    spng_ctx* png = context.get();
    spng_ihdr header{};
    if (!png || spng_set_chunk_limits(png, pngMetadataLimit, pngMetadataLimit) != 0 ||
        spng_set_png_buffer(png, file.data(), file.size()) != 0 || spng_get_ihdr(png, &header) != 0 ||
        !limits.admits(header.width, header.height)) {
        return std::nullopt;
    }
    spng_trns transparent{};
    const int found = spng_get_trns(png, &transparent); // reads the chunks before the image data
    if (found != 0 && found != SPNG_ECHUNKAVAIL) {
        return std::nullopt;
    }
    const PngForm form = pngForm(header, found == 0);
    const int width = static_cast<int>(header.width);
    const int height = static_cast<int>(header.height);
    const std::size_t samples =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(form.channels);
    const std::size_t size = form.wide ? 2 * samples : samples;
    std::size_t decodedSize = 0;
    if (spng_decoded_image_size(png, form.format, &decodedSize) != 0 || decodedSize != size) {
        return std::nullopt;
    }
    Bitmap::Storage pixels = pixelBlock(size);
    if (!pixels || spng_decode_image(png, pixels.get(), size, form.format, form.flags) != 0) {
        return std::nullopt;
    }
    if (form.wide) {
        narrowSamples(pixels.get(), samples);
        if (void* shrunk = std::realloc(pixels.get(), std::max<std::size_t>(samples, 1))) {
            (void)pixels.release();
            pixels.reset(static_cast<std::uint8_t*>(shrunk));
        }
    }
    return Bitmap::adoptPackedRows(width, height, form.channels, std::move(pixels), samples);
}

bool isPng(std::span<const std::uint8_t> file)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= sizeof signature && std::memcmp(file.data(), signature, sizeof signature) == 0;
}

bool isJpeg(std::span<const std::uint8_t> file)
{
    return file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8;
}

} // namespace

std::optional<Platform::Bitmap> decodeImageFile(std::span<const std::uint8_t> file, const ImageLimits& limits)
{
    if (isPng(file)) {
        return decodePng(file, limits);
    }
    if (isJpeg(file)) {
        return decodeJpeg(file, limits);
    }
    return std::nullopt;
}

} // namespace Zintra
