#pragma once
// Binary serialisation: a byte writer and a byte reader for file formats built of tag bytes,
// counts and byte blocks (the mesh file format is one).
//
// Fields
// ------
//   tag     one unsigned byte
//   count   a signed 64-bit integer, big-endian (most significant byte first)
//   block   a count n, then n raw bytes; a count of 0 or below stands for an empty block
// Fields lie back to back with no alignment or padding.
//
// Writer
// ------
// `BinaryWriter` appends fields to a growing byte sequence in memory; `writeBinaryFile` puts a
// finished sequence into a file in one forward pass.
//
// Reader
// ------
// `BinaryReader` consumes fields strictly in order from offset 0, either from bytes in memory or
// from a file that it reads as far as the decoding needs (bytes after that are never read). Its
// input is untrusted:
// - A failure is sticky. The first field that cannot be read records a `DecodeFailure` (the byte
//   position and a reason) and every later read returns an empty value at once, so a decoder
//   checks `failed()` where it loops and once at the end, instead of after every field.
// - A field that runs past the end of the input fails with "not enough bytes" at the position of
//   the field's first byte (for a block: of its first data byte, after its count). Callers fail
//   with their own reason through `fail` (for example "no parse" after an unknown tag).
// - Nothing is ever sized from an announced count. A block's storage grows with the bytes that
//   have actually arrived: it starts at the size the input can still hold at most (known for
//   memory and for regular files) or a fixed chunk, and at most doubles with each step, so a
//   count of 2^40 in a short input costs time and memory proportional to the input, not to the
//   count. Positions and counts are unsigned 64-bit quantities that are compared, never added, so
//   no announced value can overflow them.
// - `elements<T>` reads a block as whole elements of a trivially copyable T straight into their
//   final storage, with no intermediate copy; the bytes of an incomplete last element are consumed
//   and dropped.
//
// Files
// -----
// Paths are byte strings handed to the C library unchanged. A path holding a zero byte cannot be
// handed on whole, so it is refused rather than silently shortened. File errors (cannot open,
// cannot read, cannot write) are input/output errors: `Vexlin::userError` with the path and the
// system's reason.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace Platform {

// Appends fields to a byte sequence.
class BinaryWriter {
public:
    void tag(std::uint8_t value);
    void count(std::int64_t value);
    // Raw bytes, with no count in front.
    void raw(const void* data, std::size_t size);
    // A block: the byte count, then the bytes.
    void block(const void* data, std::size_t size);

    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Writes `bytes` to the file at `path`, created or truncated first. Fails with an input/output
// error when the file cannot be opened (nothing is created or changed then) or written (the file
// keeps what was written before the failure).
void writeBinaryFile(const std::string& path, std::span<const std::byte> bytes);

// Where and why reading stopped.
struct DecodeFailure {
    std::uint64_t position = 0;
    std::string reason;
};

// Reads fields in order from memory or from a file.
class BinaryReader {
public:
    // Over bytes in memory, which must outlive the reader.
    explicit BinaryReader(std::span<const std::byte> bytes);
    // Over the file at `path`, opened for reading now (an input/output error when it cannot be)
    // and closed with the reader.
    explicit BinaryReader(const std::string& path);
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    std::uint8_t tag();
    std::int64_t count();
    // A block's bytes.
    std::string block();
    // A block read as whole elements of T; the incomplete rest is consumed and dropped.
    template <class T> std::vector<T> elements();

    // Records a failure at the current position (the first failure stays).
    void fail(std::string reason);
    bool failed() const { return failure_.has_value(); }
    const std::optional<DecodeFailure>& failure() const { return failure_; }
    // Bytes consumed so far.
    std::uint64_t position() const { return position_; }

private:
    // Reads a block count and gives the length of its data (0 for a count of 0 or below).
    std::uint64_t blockLength();
    // Reads `length` bytes of block data into `out` (resized in steps of whole elements).
    template <class Container> void readBlockInto(Container& out, std::uint64_t length);
    // Moves up to `size` bytes of input into `into`; fewer only when the input has ended.
    std::size_t pull(void* into, std::size_t size);
    // Bytes the input can still hold at most, as far as known (0 when unknown).
    std::uint64_t remainingAtMost() const;
    // Reads exactly `size` bytes or fails with "not enough bytes" at `start`.
    bool take(void* into, std::size_t size);
    // Consumes and drops `size` bytes, or fails at `start`.
    void skip(std::uint64_t size, std::uint64_t start);
    void failAt(std::uint64_t position, std::string reason);

    const std::byte* next_ = nullptr; // memory input: the bytes not yet consumed
    const std::byte* end_ = nullptr;
    std::FILE* file_ = nullptr; // file input
    std::string path_;
    std::uint64_t fileSize_ = 0; // of a regular file, when known
    std::uint64_t position_ = 0;
    std::optional<DecodeFailure> failure_;
};

// The reason of a field that runs past the end of the input.
inline constexpr const char* notEnoughBytes = "not enough bytes";

template <class T> std::vector<T> BinaryReader::elements()
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out;
    const std::uint64_t length = blockLength();
    if (failed()) {
        return out;
    }
    const std::uint64_t start = position_;
    const std::uint64_t whole = length / sizeof(T) * sizeof(T);
    readBlockInto(out, whole);
    if (!failed()) {
        skip(length - whole, start);
    }
    if (failed()) {
        out.clear();
    }
    return out;
}

template <class Container> void BinaryReader::readBlockInto(Container& out, std::uint64_t length)
{
    using Element = typename Container::value_type;
    constexpr std::uint64_t size = sizeof(Element);
    constexpr std::uint64_t chunk = (std::uint64_t{1} << 16) / size + 1;
    const std::uint64_t start = position_;
    const std::uint64_t wanted = length / size;
    std::uint64_t have = 0;
    while (have < wanted) {
        // The first step takes what the input can still hold; later steps at most double what
        // has arrived. Either way the storage never outgrows the input by more than twice.
        std::uint64_t step = have == 0 ? std::max(remainingAtMost() / size, chunk) : std::max(have, chunk);
        const std::uint64_t next = have + std::min(step, wanted - have);
        out.resize(static_cast<std::size_t>(next));
        const std::size_t bytes = static_cast<std::size_t>((next - have) * size);
        if (pull(reinterpret_cast<std::byte*>(out.data() + have), bytes) != bytes) {
            failAt(start, notEnoughBytes);
            return;
        }
        have = next;
    }
}

} // namespace Platform
