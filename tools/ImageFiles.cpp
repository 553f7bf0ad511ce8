// The textures' files, encoded in memory by the reference encoders the show's decoders come with:
// JPEG through libjpeg-turbo's libjpeg API, PNG through libspng (Assets.hpp).
//
// Both are deterministic: the same pixels give the same bytes on every run. The JPEG is baseline,
// JFIF, with the standard Huffman tables and libjpeg's integer DCT (exact, whichever SIMD path the
// machine takes), colour kept at full resolution (4:4:4); the PNG uses libspng's default filter
// choice and compression level.
// libjpeg-turbo reports failures (memory running out) through a handler that must not return: it
// jumps back (longjmp) into `compressJpeg`, whose frame, like libjpeg-turbo's own, holds nothing
// with a destructor; the compressor lives in the caller and is destroyed there.

#include "Assets.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cstdio> // before jpeglib.h, which uses FILE and size_t
#include <jpeglib.h>
#include <spng.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

namespace Assets {

namespace {

// One JPEG encode: libjpeg-turbo's state, the escape from a failure and the file it writes.
struct JpegEncode {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf escape{};
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* file = nullptr; // from libjpeg-turbo's memory destination, freed here
    unsigned long size = 0;

    JpegEncode();
    ~JpegEncode()
    {
        jpeg_destroy_compress(&info); // also after a failed or no creation
        std::free(file);
    }
    JpegEncode(const JpegEncode&) = delete;
    JpegEncode& operator=(const JpegEncode&) = delete;
};

[[noreturn]] void giveUp(j_common_ptr info)
{
    auto& encode = *static_cast<JpegEncode*>(info->client_data);
    info->err->format_message(info, encode.message);
    std::longjmp(encode.escape, 1);
}

void printNothing(j_common_ptr) {}

JpegEncode::JpegEncode()
{
    info.err = jpeg_std_error(&errors);
    errors.error_exit = giveUp;
    errors.output_message = printNothing;
    info.client_data = this;
}

// Compresses the image into `encode.file`: false when libjpeg-turbo gives up.
bool compressJpeg(JpegEncode& encode, const Image& image, int quality)
{
    if (setjmp(encode.escape)) {
        return false;
    }
    jpeg_compress_struct& info = encode.info;
    jpeg_create_compress(&info); // keeps `err` and `client_data`
    jpeg_mem_dest(&info, &encode.file, &encode.size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.comp_info[0].h_samp_factor = 1; // colour at full resolution
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(image.pixels.data()) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

std::vector<std::uint8_t> encodeJpeg(const Image& image, int quality)
{
    if (image.channels != 1 && image.channels != 3) {
        Vexlin::fatal("a JPEG holds grey or RGB pixels, not " + std::to_string(image.channels) + " channels");
    }
    JpegEncode encode;
    if (!compressJpeg(encode, image, quality)) {
        Vexlin::fatal(std::string("the JPEG encoder failed: ") + encode.message);
    }
    return {encode.file, encode.file + encode.size};
}

std::vector<std::uint8_t> encodePng(const Image& image)
{
    static constexpr spng_color_type colourTypes[] = {
        SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR,
        SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
    if (image.channels < 1 || image.channels > 4) {
        Vexlin::fatal("a PNG holds 1 to 4 channels, not " + std::to_string(image.channels));
    }
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!png) {
        Vexlin::fatal("the PNG encoder failed: out of memory");
    }
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(image.width);
    header.height = static_cast<std::uint32_t>(image.height);
    header.bit_depth = 8;
    header.color_type = static_cast<std::uint8_t>(colourTypes[image.channels - 1]);
    int error = spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    if (!error) {
        error = spng_set_ihdr(png, &header);
    }
    if (!error) {
        error = spng_encode_image(png, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE);
    }
    std::size_t size = 0;
    auto* file = error ? nullptr : static_cast<std::uint8_t*>(spng_get_png_buffer(png, &size, &error));
    spng_ctx_free(png);
    if (!file) {
        Vexlin::fatal(std::string("the PNG encoder failed: ") + spng_strerror(error));
    }
    std::vector<std::uint8_t> bytes(file, file + size);
    std::free(file);
    return bytes;
}

} // namespace Assets
