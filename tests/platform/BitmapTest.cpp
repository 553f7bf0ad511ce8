// The 8-bit bitmap container: row layout under each alignment, making bitmaps from packed rows
// (copied or adopted), from a function of the pixel position and by combining channels, deep
// copies, and the refusal of bad sizes.

#include "platform/Bitmap.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using Platform::Bitmap;
using Platform::combineChannels;
using Platform::singleChannelBitmap;
using TestSupport::fatalMessage;

namespace {

// Checks strides, stored bytes and error messages of Bitmap against values worked out by hand.
// Bitmaps are made from a size, from packed rows, from an adopted block, from a function or from
// other bitmaps, and are then inspected through at() or the raw pixels(). The rule behind most
// expected numbers is that a row takes width times channels bytes, rounded up to the alignment,
// with the padding after its pixels.
TEST(Bitmap, RowsArePaddedToTheAlignment)
{
    struct Case {
        int width, channels, alignment;
        std::size_t stride;
        int padding;
    };
    // Three pixels of 3 channels take 9 bytes, which become 12 at alignment 4 (3 padding bytes)
    // and 16 at alignment 8 (7). Sixteen bytes need no padding at 8, and a width of 0 gives a
    // stride of 0.
    const Case cases[] = {
        {3, 3, 1, 9, 0},  {3, 3, 2, 10, 1},     {3, 3, 4, 12, 3}, {3, 3, 8, 16, 7},
        {4, 4, 8, 16, 0}, {512, 3, 4, 1536, 0}, {5, 1, 4, 8, 3},  {0, 3, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const Bitmap b(c.width, 2, c.channels, c.alignment);
        EXPECT_EQ(b.rowStride(), c.stride) << c.width << " x " << c.channels << " at " << c.alignment;
        EXPECT_EQ(b.rowPadding(), c.padding) << c.width << " x " << c.channels << " at " << c.alignment;
        EXPECT_EQ(b.alignment(), c.alignment);
    }
    EXPECT_EQ(Bitmap(3, 1, 3).alignment(), 4); // the default
}

TEST(Bitmap, PackedRowsLandAtTheirRowStarts)
{
    // Two rows of 3 RGB pixels, bytes 0 .. 17.
    std::vector<std::uint8_t> packed(18);
    for (std::size_t i = 0; i < packed.size(); ++i) {
        packed[i] = static_cast<std::uint8_t>(i);
    }
    const Bitmap b = Bitmap::fromPackedRows(3, 2, 3, packed, 4);
    // Must hold before going on, because the next line reads two rows of 12 bytes through the raw
    // pointer.
    ASSERT_EQ(b.rowStride(), 12u);
    const std::vector<std::uint8_t> bytes(b.pixels(), b.pixels() + 24);
    // The padding is compared too, so it has to be zero.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1,  2,  3,  4,  5,  6,  7,  8,  0, 0, 0, //
                                                9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0}));
    // The arguments are column, row and channel: byte 12 + 2 * 3 + 0 = 18 of the bitmap, which is
    // packed byte 9 + 6 = 15.
    EXPECT_EQ(b.at(2, 1, 0), 15);
    EXPECT_EQ(b.at(0, 1, 2), 11);

    // At alignment 1 the stride equals the 9 packed bytes, so the storage matches the input
    // exactly.
    const Bitmap unpadded = Bitmap::fromPackedRows(3, 2, 3, packed, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(unpadded.pixels(), unpadded.pixels() + 18), packed);
}

TEST(Bitmap, AdoptedRowsAreKeptAsTheyAreAndCopiesAreDeep)
{
    Bitmap::Storage block(static_cast<std::uint8_t*>(std::malloc(6)));
    // Kept before the block is moved away, so the pointer can be compared with that of the bitmap.
    std::uint8_t* const bytes = block.get();
    for (std::uint8_t i = 0; i < 6; ++i) {
        bytes[i] = i;
    }
    const Bitmap adopted = Bitmap::adoptPackedRows(2, 1, 3, std::move(block), 6);
    EXPECT_EQ(adopted.pixels(), bytes); // the same block, not a copy
    // Adopted rows are packed and cannot be moved apart, so the alignment is 1 and not the default
    // 4.
    EXPECT_EQ(adopted.alignment(), 1);
    EXPECT_EQ(adopted.rowStride(), 6u);
    EXPECT_EQ(adopted.at(1, 0, 2), 5);

    Bitmap copy = adopted;
    // Changing the copy must leave the original at 0, which fails if the two share a block.
    copy.set(0, 0, 0, 9);
    EXPECT_NE(copy.pixels(), adopted.pixels());
    EXPECT_EQ(adopted.at(0, 0, 0), 0);
    // Assigns over a bitmap that already has pixels; the 9 set above must be replaced.
    copy = adopted;
    EXPECT_EQ(copy.at(0, 0, 0), 0);
    EXPECT_EQ(copy.at(1, 0, 2), 5);
}

TEST(Bitmap, SingleChannelFromAFunctionOfColumnAndRow)
{
    std::vector<std::pair<int, int>> calls;
    const Bitmap b = singleChannelBitmap(3, 2, [&](int x, int y) {
        // Records the order of the calls: one for each pixel, row by row, with the column running
        // fastest.
        calls.emplace_back(x, y);
        // The value names its pixel, so column 1 of row 1 gives 11 and swapped arguments would
        // show.
        return static_cast<std::uint8_t>(10 * y + x);
    });
    EXPECT_EQ(b.channels(), 1);
    EXPECT_EQ(b.rowPadding(), 1);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(b.at(2, 0, 0), 2);
    EXPECT_EQ(b.at(1, 1, 0), 11);
    EXPECT_EQ(b.pixels()[4 + 2], 12); // row 1 starts at byte 4
}

TEST(Bitmap, CombinedChannelsComeFromTheBitmapsInOrder)
{
    // The planes use alignment 8, so each row of 3 bytes carries 5 padding bytes that must not
    // leak into the result. The largest value, 200 + 10 + 2 = 212, still fits a byte.
    auto plane = [](int base) {
        return singleChannelBitmap(
            3, 2, [base](int x, int y) { return static_cast<std::uint8_t>(base + 10 * y + x); }, 8);
    };
    // Alignment 1 gives rows of 9 bytes, so the 18 bytes read below are pixels only.
    const Bitmap rgb = combineChannels({plane(0), plane(100), plane(200)}, 1);
    EXPECT_EQ(rgb.channels(), 3);
    EXPECT_EQ(rgb.rowPadding(), 0);
    const std::vector<std::uint8_t> bytes(rgb.pixels(), rgb.pixels() + 18);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 100, 200, 1, 101, 201, 2, 102, 202, //
                                                10, 110, 210, 11, 111, 211, 12, 112, 212}));
    EXPECT_EQ(combineChannels({plane(0), plane(5)}).rowStride(), 8u); // 6 bytes, default alignment
}

TEST(Bitmap, BadInputIsRefusedBeforeAnythingIsMade)
{
    // Two bytes short of the 8 that 2 x 2 x 2 pixels need.
    const std::vector<std::uint8_t> six(6);
    // Apart from the fault it names, each case is otherwise well formed, so the message shows
    // which check refused it. The product of the three largest ints exceeds 64 bits, so it has to
    // be refused without relying on a wrapped multiplication.
    const struct {
        std::function<void()> body;
        std::string message;
    } cases[] = {
        {[] { Bitmap(-1, 2, 3); }, "Bitmap: bad size -1 x 2 x 3"},
        {[] { Bitmap(1, -2, 3); }, "Bitmap: bad size 1 x -2 x 3"},
        {[] { Bitmap(1, 2, 0); }, "Bitmap: bad size 1 x 2 x 0"},
        {[] { Bitmap(1, 2, 3, 3); }, "Bitmap: row alignment must be 1, 2, 4 or 8, not 3"},
        {[] { Bitmap(1, 2, 3, 0); }, "Bitmap: row alignment must be 1, 2, 4 or 8, not 0"},
        {[] { Bitmap(2147483647, 2147483647, 2147483647); },
         "Bitmap: 2147483647 x 2147483647 x 2147483647 does not fit in memory"},
        {[&] { Bitmap::fromPackedRows(2, 2, 2, six, 1); }, "Bitmap: 6 bytes given for 2 x 2 x 2 pixels"},
        {[] {
             // The given length agrees with the block, 6 bytes, so it is the pixel size that does
             // not match.
             Bitmap::adoptPackedRows(2, 2, 2, Bitmap::Storage(static_cast<std::uint8_t*>(std::calloc(6, 1))), 6);
         },
         "Bitmap: 6 bytes given for 2 x 2 x 2 pixels"},
        {[] { Bitmap::adoptPackedRows(1, 1, 1, nullptr, 1); }, "Bitmap: no storage given for 1 x 1 x 1 pixels"},
        {[&] {
             // Three bytes are right for one pixel of 3 channels, which leaves the alignment of 5
             // as the only fault.
             Bitmap::fromPackedRows(1, 1, 3, {six.data(), 3}, 5);
         },
         "Bitmap: row alignment must be 1, 2, 4 or 8, not 5"},
        {[] { Bitmap(2, 2, 1).at(2, 0, 0); }, "Bitmap: no pixel channel (2,0,0) in a bitmap of 2 x 2 x 1"},
        {[] { Bitmap(2, 2, 1).at(0, -1, 0); }, "Bitmap: no pixel channel (0,-1,0) in a bitmap of 2 x 2 x 1"},
        {[] { Bitmap(2, 2, 3).set(0, 0, 3, 1); },
         "Bitmap: no pixel channel (0,0,3) in a bitmap of 2 x 2 x 3"},
        {[] { combineChannels({}); }, "combineChannels: no bitmaps to combine"},
        {[] {
             // Both are 2 x 2, so only the second one's channel count is wrong.
             combineChannels({Bitmap(2, 2, 1), Bitmap(2, 2, 2)});
         },
         "combineChannels: a bitmap of 2 channels, not one"},
        {[] {
             // Equal widths with different heights: comparing the widths alone would miss this.
             combineChannels({Bitmap(2, 2, 1), Bitmap(2, 3, 1)});
         },
         "combineChannels: bitmaps of different sizes (2 x 2 and 2 x 3)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fatalMessage(c.body), c.message);
    }
}

} // namespace
