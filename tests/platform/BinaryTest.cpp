// The byte writer and reader: field encodings, failures with their positions, hostile counts,
// and the file layer.

#include "platform/Binary.hpp"
#include "support/FatalFailure.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using Platform::BinaryReader;
using Platform::BinaryWriter;

namespace {

// Lays out expected byte strings by hand, compares them with what BinaryWriter produces, and feeds
// such strings to BinaryReader. Most reader cases go through decodeBothWays, which runs one
// decoding function on a memory reader and on a file reader and demands equal text, so a single
// expected string covers both sources. Failures enter that text from the reader's own failure
// record, which is why the decoding functions contain no error handling. The file cases share one
// scratch directory.
std::vector<std::byte> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

// Parts are joined in list order with nothing between them, so an expected layout can be written
// field by field; an empty part adds nothing.
std::vector<std::byte> concat(std::initializer_list<std::vector<std::byte>> parts)
{
    std::vector<std::byte> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Encodes through the writer itself, so tests that build input with it show only that reader and
// writer agree. The absolute byte order is pinned by the literal bytes in the writer test.
std::vector<std::byte> countBytes(std::int64_t n)
{
    BinaryWriter w;
    w.count(n);
    return w.bytes();
}

// A scratch directory of its own per test program run.
std::filesystem::path scratch(const std::string& name)
{
    // Being a local static, the object is made on the first call and lives until the program ends,
    // so all tests get paths under the same directory.
    static const TestSupport::ScratchDir dir("zintra-binary");
    return dir / name;
}

using TestSupport::readFile;
using TestSupport::writeFile;

// Runs `decode` over `input` once from memory and once from a file, and checks that both give
// the same outcome, which it returns as text: the value, or "fail <position>: <reason>".
std::string decodeBothWays(const std::vector<std::byte>& input,
                           const std::function<std::string(BinaryReader&)>& decode)
{
    auto outcome = [&](BinaryReader& in) {
        // The decoder runs to its end before the failure is looked at. Whatever text it built from
        // the empty results after a failed read is dropped in favour of the failure text.
        std::string value = decode(in);
        if (const auto& f = in.failure()) {
            return "fail " + std::to_string(f->position) + ": " + f->reason;
        }
        return value;
    };
    // The span only views the bytes, so the input has to outlive this reader.
    BinaryReader memory(std::span<const std::byte>(input.data(), input.size()));
    const std::string fromMemory = outcome(memory);
    const auto path = scratch("decode.bin");
    writeFile(path, input);
    // The file must be written before this line, because the constructor already opens it.
    BinaryReader file(path.string());
    const std::string fromFile = outcome(file);
    // A mismatch is recorded without stopping, and the memory result is still returned, so the
    // caller's own comparison runs too.
    EXPECT_EQ(fromMemory, fromFile);
    return fromMemory;
}

TEST(BinaryWriter, CountsAreBigEndianAndBlocksCarryTheirLength)
{
    BinaryWriter w;
    w.tag(0xab);
    w.count(1);
    // In two's complement -1 has all 64 bits set, hence eight 0xff bytes.
    w.count(-1);
    // Eight different bytes, so any swap in the byte order shows up.
    w.count(0x0102030405060708);
    w.block("uv", 2);
    // A null pointer is fine with size 0: only the eight zero bytes of the count are written.
    w.block(nullptr, 0);
    // Raw bytes get no count in front, unlike a block.
    w.raw("x", 1);
    EXPECT_EQ(w.bytes(),
              concat({bytesOf({0xab}), bytesOf({0, 0, 0, 0, 0, 0, 0, 1}),
                      bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
                      bytesOf({1, 2, 3, 4, 5, 6, 7, 8}), bytesOf({0, 0, 0, 0, 0, 0, 0, 2, 'u', 'v'}),
                      bytesOf({0, 0, 0, 0, 0, 0, 0, 0}), bytesOf({'x'})}));
}

TEST(BinaryReader, ReadsBackEveryCount)
{
    // The smallest and largest values check that the sign bit and the full 64-bit range survive
    // the round trip.
    for (std::int64_t n :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{0x0102030405060708},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const auto bytes = countBytes(n);
        EXPECT_EQ(decodeBothWays(bytes, [](BinaryReader& in) { return std::to_string(in.count()); }),
                  std::to_string(n));
    }
}

// Reads tag, block, block, tag and prints them with the position after each.
std::string tagBlockBlockTag(BinaryReader& in)
{
    std::string out;
    // Called right after each field, in a statement of its own, so the position belongs to that
    // field. With tag 7 and the block "ab" the text grows to "7@1 [ab]@11": one tag byte, eight
    // count bytes, two data bytes.
    auto at = [&] { out += '@' + std::to_string(in.position()); };
    out += std::to_string(in.tag());
    at();
    out += " [" + in.block() + "]";
    at();
    out += " [" + in.block() + "]";
    at();
    out += ' ' + std::to_string(in.tag());
    at();
    return out;
}

TEST(BinaryReader, FieldsAndTheirFailurePositions)
{
    struct Case {
        std::vector<std::byte> input;
        std::string expected;
    };
    // The position tells which part was cut short: 1 when the first block's count is incomplete, 9
    // (1 + 8) when the count is whole but its data is not, and 19 (1 + 8 + 2 + 8) when only the
    // last tag is lacking.
    const std::vector<Case> cases = {
        {concat({bytesOf({7}), countBytes(2), bytesOf({'a', 'b'}), countBytes(1), bytesOf({'c', 9})}),
         "7@1 [ab]@11 [c]@20 9@21"},
        // A count of 0 or below is an empty block; the next field follows the 8 count bytes.
        {concat({bytesOf({7}), countBytes(0), countBytes(-5), bytesOf({9})}), "7@1 []@9 []@17 9@18"},
        {concat({bytesOf({7}), countBytes(std::numeric_limits<std::int64_t>::min()), countBytes(0),
                 bytesOf({9})}),
         "7@1 []@9 []@17 9@18"},
        // Truncation: at the first byte of the field that is cut short.
        {{}, "fail 0: not enough bytes"},
        {bytesOf({7, 0, 0, 0}), "fail 1: not enough bytes"},
        {concat({bytesOf({7}), countBytes(3), bytesOf({'a', 'b'})}), "fail 9: not enough bytes"},
        {concat({bytesOf({7}), countBytes(2), bytesOf({'a', 'b'}), countBytes(0)}),
         "fail 19: not enough bytes"},
        // Hostile lengths: the block's data position, quickly and without reserving the count.
        {concat({bytesOf({7}), countBytes(std::int64_t{1} << 40), bytesOf({'a', 'b', 'c'})}),
         "fail 9: not enough bytes"},
        {concat({bytesOf({7}), countBytes(std::numeric_limits<std::int64_t>::max()), bytesOf({'a'})}),
         "fail 9: not enough bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeBothWays(c.input, tagBlockBlockTag), c.expected);
    }
}

TEST(BinaryReader, TheFirstFailureStaysAndLaterReadsGiveNothing)
{
    const auto input = concat({countBytes(1), bytesOf({5, 6, 7})});
    BinaryReader in(std::span<const std::byte>(input.data(), input.size()));
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(in.tag(), 5);
    // The caller's failure takes the current position: 8 count bytes and 1 tag byte make 9.
    in.fail("no parse");
    // The bytes 6 and 7 are still unread, so the zero comes from the failed state and not from the
    // end of the input.
    EXPECT_EQ(in.tag(), 0);
    EXPECT_EQ(in.count(), 0);
    EXPECT_EQ(in.block(), "");
    in.fail("other");
    // Stops the test here if there is no failure, since the next lines dereference it.
    ASSERT_TRUE(in.failed());
    EXPECT_EQ(in.failure()->position, 9u);
    EXPECT_EQ(in.failure()->reason, "no parse");
    EXPECT_EQ(in.position(), 9u);
}

TEST(BinaryReader, ElementsKeepWholeElementsAndDropTheIncompleteRest)
{
    auto floats = [](BinaryReader& in) {
        std::string out;
        for (float f : in.elements<float>()) {
            out += std::to_string(f) + " ";
        }
        // Taken after the elements and before the tag, so it shows that the dropped bytes were
        // consumed as well.
        out += '@' + std::to_string(in.position());
        return out + " " + std::to_string(in.tag());
    };
    const float one = 1.0f;
    const float half = 0.5f;
    std::vector<std::byte> data(8);
    // The floats are copied in the machine's own byte order; unlike counts, elements are not
    // stored big-endian.
    std::memcpy(data.data(), &one, 4);
    std::memcpy(data.data() + 4, &half, 4);
    EXPECT_EQ(decodeBothWays(concat({countBytes(8), data, bytesOf({3})}), floats), "1.000000 0.500000 @16 3");
    // Seven bytes hold one whole float and 3 bytes over. All 7 are consumed, 8 + 7 = 15, so the
    // tag reads the last byte of 0.5f, which is 0x3f or 63 on a little-endian machine.
    EXPECT_EQ(decodeBothWays(concat({countBytes(7), data}), floats), "1.000000 @15 63");
    // Fewer bytes than one float give no element but are still skipped: 8 + 3 = 11, where the last
    // byte of 1.0f is 63 too.
    EXPECT_EQ(decodeBothWays(concat({countBytes(3), data}), floats), "@11 63");
    EXPECT_EQ(decodeBothWays(concat({countBytes(-8), bytesOf({3})}), floats), "@8 3");
    // The dropped rest must be there all the same.
    EXPECT_EQ(decodeBothWays(concat({countBytes(11), data}), floats), "fail 8: not enough bytes");
}

TEST(BinaryReader, LargeBlocksArriveWhole)
{
    // Larger than the growth steps of the reader, with a size that is not a multiple of them.
    std::vector<std::int32_t> values(300001);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Multiplying by an odd number modulo 2^32 keeps all values distinct, so a piece that is
        // lost, repeated or misplaced makes the comparison fail.
        values[i] = static_cast<std::int32_t>(i * 2654435761u);
    }
    BinaryWriter w;
    w.block(values.data(), values.size() * 4);
    // Reads back as 42 only if the reader consumed exactly the 1200004 bytes of the block.
    w.tag(42);
    const std::string expected = "300001 ok 42";
    EXPECT_EQ(decodeBothWays(w.bytes(),
                             [&](BinaryReader& in) {
                                 // Read in a statement of its own, because the tag in the return
                                 // expression lies behind the block.
                                 const auto read = in.elements<std::int32_t>();
                                 return std::to_string(read.size()) + (read == values ? " ok " : " differ ") +
                                        std::to_string(in.tag());
                             }),
              expected);
}

TEST(BinaryFiles, WritingTruncatesAndReadingStopsWhereTheDecoderStops)
{
    const auto path = scratch("truncate.bin");
    // Ten bytes first, so that leftovers would be visible after the two-byte write.
    writeFile(path, bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Platform::writeBinaryFile(path.string(), bytesOf({0xaa, 0xbb}));
    EXPECT_EQ(readFile(path), bytesOf({0xaa, 0xbb}));
    // Writing nothing must still empty the file.
    Platform::writeBinaryFile(path.string(), {});
    EXPECT_TRUE(readFile(path).empty());
}

TEST(BinaryFiles, FileErrorsAreInputOutputErrorsNamingThePath)
{
    const std::string missingDir = scratch("no-such-dir/file.bin").string();
    const std::string missing = scratch("no-such-file.bin").string();
    // Joining an empty name leaves the directory itself with a trailing separator, and the message
    // must repeat that exact text.
    const std::string dir = scratch("").string();
    // The zero byte is added as a counted string, since a literal would end at it.
    const std::string withZero = scratch("a").string() + std::string(1, '\0') + "b";
    struct Case {
        std::function<void()> body;
        std::string message;
    };
    // Each body makes just one write call or constructs one reader, so the error has to come from
    // opening the file, before any field is read.
    const std::vector<Case> cases = {
        {[&] { Platform::writeBinaryFile(missingDir, {}); },
         missingDir + ": cannot open the file for writing (No such file or directory)"},
        {[&] { BinaryReader in(missing); },
         missing + ": cannot open the file for reading (No such file or directory)"},
        {[&] { BinaryReader in(dir); }, dir + ": cannot open the file for reading (Is a directory)"},
        {[&] { Platform::writeBinaryFile(withZero, {}); },
         withZero + ": cannot open the file for writing (the file name contains a zero byte)"},
        {[&] { BinaryReader in(withZero); },
         withZero + ": cannot open the file for reading (the file name contains a zero byte)"},
    };
    for (const auto& c : cases) {
        const auto f = TestSupport::failure(c.body);
        EXPECT_TRUE(f.raised);
        EXPECT_EQ(f.kind, Vexlin::FailureKind::UserError);
        EXPECT_EQ(f.message, c.message);
    }
    // A refused write leaves nothing behind: no parent directory is created, and no file under the
    // part of the name before the zero byte.
    EXPECT_FALSE(std::filesystem::exists(scratch("no-such-dir")));
    EXPECT_FALSE(std::filesystem::exists(scratch("a")));
}

} // namespace
