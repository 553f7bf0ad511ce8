// Our build of stb_image and its allocation ledger (StbImage.hpp).

#include "StbImage.hpp"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Zintra::StbImage {

namespace {

// The bytes held by the decode running on this thread, and the most it may hold at once.
struct Ledger {
    std::size_t limit = 0;
    std::size_t held = 0;
};

thread_local Ledger* currentLedger = nullptr;

// Makes `ledger` the thread's ledger for the life of the scope.
class LedgerScope {
public:
    explicit LedgerScope(Ledger& ledger) : previous_(std::exchange(currentLedger, &ledger)) {}
    ~LedgerScope() { currentLedger = previous_; }
    LedgerScope(const LedgerScope&) = delete;
    LedgerScope& operator=(const LedgerScope&) = delete;

private:
    Ledger* previous_;
};

// Whether the ledger (if any) lets a block of `size` bytes replace one of `released` bytes.
bool admits(std::size_t released, std::size_t size)
{
    const Ledger* ledger = currentLedger;
    if (!ledger) {
        return true;
    }
    const std::size_t others = ledger->held > released ? ledger->held - released : 0;
    return others <= ledger->limit && size <= ledger->limit - others;
}

// Notes that a block of `released` bytes was replaced by `block` (null: by nothing).
void account(std::size_t released, void* block)
{
    if (Ledger* ledger = currentLedger) {
        ledger->held = (ledger->held > released ? ledger->held - released : 0) + (block ? malloc_usable_size(block) : 0);
    }
}

void* ledgerMalloc(std::size_t size)
{
    if (!admits(0, size)) {
        return nullptr;
    }
    void* block = std::calloc(size > 0 ? size : 1, 1);
    account(0, block);
    return block;
}

void* ledgerRealloc(void* block, std::size_t newSize)
{
    if (!block) {
        return ledgerMalloc(newSize);
    }
    const std::size_t before = malloc_usable_size(block);
    if (!admits(before, newSize)) {
        return nullptr;
    }
    // The grown part is not zeroed: the only blocks that grow, a PNG's gathered compressed data and
    // its inflated rows, are read back only as far as they were written, and zeroing would take
    // memory for the whole of a doubled buffer at once.
    void* grown = std::realloc(block, newSize > 0 ? newSize : 1);
    if (!grown) {
        return nullptr; // the old block stays, and stays counted
    }
    account(before, grown);
    return grown;
}

void ledgerFree(void* block)
{
    if (block) {
        account(malloc_usable_size(block), nullptr);
        std::free(block);
    }
}

// The decoder's byte copies. It copies zero bytes to or from a null buffer when a PNG data chunk is
// empty (its gathered data is still unallocated then), which `memcpy` does not allow: such copies
// are skipped.
void* copyBytes(void* to, const void* from, std::size_t size)
{
    return size == 0 ? to : std::memcpy(to, from, size);
}

} // namespace

} // namespace Zintra::StbImage

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (Zintra::StbImage::maxSide)
#define STBI_MALLOC(size) (Zintra::StbImage::ledgerMalloc(size))
#define STBI_REALLOC(block, newSize) (Zintra::StbImage::ledgerRealloc(block, newSize))
#define STBI_FREE(block) (Zintra::StbImage::ledgerFree(block))
// <string.h> is already in (through <cstring>), so its own declaration of memcpy is not renamed.
#define memcpy(to, from, size) (Zintra::StbImage::copyBytes(to, from, size))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop
#undef memcpy

namespace Zintra::StbImage {

namespace {

// What stb_image's JPEG decoder needs besides its image buffers (tables, its state, row buffers),
// and all that reading a header may take.
constexpr std::size_t fixedBytes = std::size_t{1} << 20;

// The most bytes the decoder holds at once per pixel of an image, with a margin. The worst case
// is a PNG of 16-bit RGBA, interlaced, at 28: its inflated rows (8 per pixel, in a buffer that
// doubles once because the passes' filter bytes outgrow the decoder's first guess: 16), the whole
// image at 16 bits (8) and the last pass while it is unfiltered (4). A progressive JPEG of four
// components holds 15: a sample and a two-byte coefficient per pixel of each component's plane,
// and the 3-channel image made from them.
constexpr std::size_t bytesPerPixel = 32;

// A JPEG's planes cover whole coding units of up to 32 x 32 pixels.
std::size_t paddedSide(int side)
{
    return (static_cast<std::size_t>(side) + 31) / 32 * 32;
}

bool isPng(std::span<const std::uint8_t> file)
{
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return file.size() >= sizeof signature && std::memcmp(file.data(), signature, sizeof signature) == 0;
}

// An upper bound on a JPEG's passes over its pixels: every marker FF DA counts the components
// its scan header names (1 to 4, as the decoder accepts).
std::size_t scanPasses(std::span<const std::uint8_t> file)
{
    std::size_t passes = 0;
    for (std::size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            passes += i + 4 < file.size() ? std::clamp<std::size_t>(file[i + 4], 1, 4) : 1;
        }
    }
    return passes;
}

// Whether every Huffman table that stb_image's JPEG decoder can read from the file holds at most
// 256 codes. The decoder takes a table's sixteen code counts as they come and writes one entry per
// code into arrays of 256 (Debian's stb_image 2.27): counts that add up to more write past them.
//
// The walk reads the file as the decoder does and errs only towards reading more of it: from marker
// to marker (any bytes before an FF skipped, fill bytes FF skipped), a segment of tables read table
// by table as the decoder reads it, other segments skipped by their length (which is what the
// decoder consumes whenever it goes on), and the coded data after a scan header skipped to the
// first marker that is neither a restart marker nor a stuffed FF 00, where the decoder goes on if
// it goes on at all. It ends at the end of the image or of the file. A file the decoder would give
// up on earlier is walked further; it can only be refused, never let through.
bool huffmanTablesFit(std::span<const std::uint8_t> file)
{
    std::size_t at = 0;
    // Past the end of the file the decoder reads zeros and stays where it is.
    const auto byte = [&] { return at < file.size() ? file[at++] : 0; };
    const auto word = [&] {
        const unsigned high = byte();
        return static_cast<int>(high << 8 | byte());
    };
    const auto skip = [&](std::size_t count) { at = count < file.size() - at ? at + count : file.size(); };
    for (;;) {
        while (at < file.size() && file[at] != 0xFF) {
            ++at;
        }
        while (at < file.size() && file[at] == 0xFF) {
            ++at;
        }
        if (at >= file.size()) {
            return true;
        }
        const unsigned marker = file[at++];
        if (marker == 0xD9) { // the end of the image
            return true;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // markers without a segment
        }
        if (marker == 0xC4) {
            int left = word() - 2;
            while (left > 0) {
                const unsigned kind = byte();
                if ((kind >> 4) > 1 || (kind & 15) > 3) {
                    break; // the decoder stops here
                }
                int codes = 0;
                for (int length = 0; length < 16; ++length) {
                    codes += byte();
                }
                if (codes > 256) {
                    return false;
                }
                skip(static_cast<std::size_t>(codes));
                left -= 17 + codes;
            }
            continue;
        }
        const int length = word();
        skip(length > 2 ? static_cast<std::size_t>(length - 2) : 0);
        if (marker == 0xDA) { // coded data up to the next marker
            for (;;) {
                while (at < file.size() && file[at] != 0xFF) {
                    ++at;
                }
                std::size_t next = at;
                while (next < file.size() && file[next] == 0xFF) {
                    ++next;
                }
                if (next >= file.size() ||
                    (file[next] != 0x00 && (file[next] < 0xD0 || file[next] > 0xD7))) {
                    break;
                }
                at = next + 1;
            }
        }
    }
}

} // namespace

std::optional<Header> readHeader(std::span<const std::uint8_t> file)
{
    if (file.size() > static_cast<std::size_t>(INT_MAX) || !huffmanTablesFit(file)) {
        return std::nullopt;
    }
    Ledger ledger{fixedBytes};
    const LedgerScope scope(ledger);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels)) {
        return std::nullopt;
    }
    return Header{width, height, isPng(file) ? 1 : scanPasses(file)};
}

std::size_t decoderMemoryLimit(const Header& header, std::size_t fileSize)
{
    // A PNG's compressed data is gathered in one buffer that doubles as it grows.
    return bytesPerPixel * paddedSide(header.width) * paddedSide(header.height) + 2 * fileSize + fixedBytes;
}

std::optional<Platform::Bitmap> decode(std::span<const std::uint8_t> file, const Header& header)
{
    if (file.size() > static_cast<std::size_t>(INT_MAX) || !huffmanTablesFit(file)) {
        return std::nullopt;
    }
    Ledger ledger{decoderMemoryLimit(header, file.size())};
    const LedgerScope scope(ledger);
    int width = 0;
    int height = 0;
    int channels = 0;
    Platform::Bitmap::Storage pixels(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0));
    if (!pixels || width != header.width || height != header.height) {
        return std::nullopt;
    }
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
    return Platform::Bitmap::adoptPackedRows(width, height, channels, std::move(pixels), size);
}

} // namespace Zintra::StbImage
