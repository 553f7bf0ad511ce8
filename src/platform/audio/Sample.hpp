#pragma once
// Sound files decoded whole into the mixer's one sample form.
//
// A sample is interleaved stereo single-precision frames (left, right) at the file's own rate, already
// multiplied by the volume factor it was loaded with; a mono file has its one channel copied to both
// sides. Ogg Vorbis goes through libvorbisfile, the reference decoder; WAV (RIFF) is read here: integer
// PCM of 8, 16, 24 or 32 bits and 32-bit IEEE float, plain or in the extensible wrapper. Files with
// more than two channels are refused rather than guessed at.
//
// The decoders read a `ByteSource` front to back in small blocks, straight into the sample, so a file
// is never held whole: memory follows the decoded sample. A file is such a source (`FileSource`),
// and so are bytes in memory (`MemorySource`, for tests and fuzzing). A source that can seek (a
// regular file, memory) lets libvorbisfile read the stream's announced length and the WAV walk skip
// chunks; one that cannot (a pipe) is read in one pass.
//
// A sample's values live in one block of the C heap (`SampleValues`) that grows and shrinks with
// `realloc`: glibc keeps a large block (past its mmap threshold, 128 KiB rising to at most 32 MiB)
// in pages of its own and moves it by remapping them (mremap) rather than copying, so a sample grown
// in steps takes its own size plus one step, never twice its size, and the room a stream did not
// fill is given back at the end without a copy. Besides growing that way it is used as a vector of
// floats.
//
// Sound files are untrusted. A file that does not decode gives one error text, never a crash or an
// exception (a read error, a directory, memory running out included), and memory follows the decoded
// length, never a length the file announces:
// - A sample holds at most `kMaxSampleFrames` frames (one hour at 48 kHz, 1.29 GiB as float stereo);
//   a longer sound is refused before its sample grows past the bound. The sample is decoded once, in
//   blocks of at most a few thousand frames. A first reservation is made only for what the source's
//   bytes can hold: for WAV the frames in the data bytes present, for Ogg Vorbis the stream's
//   announced length (its last page's position) cut to a generous 16 frames per byte of the file,
//   both cut to the bound; a source that cannot seek tells neither, and gets no reservation. Past it
//   the sample grows by its own size, at least 2^16 and at most 2^20 frames at a time, cut to the
//   bound, and the bound is checked before every block. So a few kilobytes of packets that decode to
//   hours of silence, or a stream that lies about its length, are refused at the bound, not
//   allocated beyond it, and a stream past the bound takes the bound's memory plus one block.
// - A stream that breaks off, or whose later data is damaged, plays up to the break, as other players
//   do; gaps the decoder can skip are skipped. Chained Ogg streams play one after the other when they
//   share the channel count and rate; a chain that changes either is refused. A read error is never
//   taken for the end: it refuses the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Platform::Audio {

// Values in one block of the C heap, grown and shrunk with `realloc` (see above); otherwise a vector
// of floats. Memory running out throws `std::bad_alloc`.
class SampleValues {
public:
    using value_type = float;
    using iterator = float*;
    using const_iterator = const float*;

    SampleValues() = default;
    SampleValues(const SampleValues& other);
    SampleValues(SampleValues&& other) noexcept;
    SampleValues& operator=(const SampleValues& other);
    SampleValues& operator=(SampleValues&& other) noexcept;
    ~SampleValues();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The values the block has room for.
    std::size_t capacity() const { return capacity_; }
    float* data() { return values_; }
    const float* data() const { return values_; }
    float& operator[](std::size_t i) { return values_[i]; }
    const float& operator[](std::size_t i) const { return values_[i]; }
    float* begin() { return values_; }
    float* end() { return values_ + size_; }
    const float* begin() const { return values_; }
    const float* end() const { return values_ + size_; }

    // Appends one value; the room doubles when it is full.
    void push_back(float value);
    // `size` values, the new ones 0.
    void resize(std::size_t size);
    // Room for `capacity` values exactly, when that is more than there is.
    void reserve(std::size_t capacity);
    // Gives back the room past the values.
    void shrink_to_fit();

    friend bool operator==(const SampleValues& a, const SampleValues& b);
    friend bool operator==(const SampleValues& a, const std::vector<float>& b);

private:
    // Moves the values into a block of room for `capacity` values (none: the block is freed).
    void reallocate(std::size_t capacity);

    float* values_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct Sample {
    unsigned rate = 0; // frames per second
    SampleValues data; // left, right, left, right, ...

    std::size_t frames() const { return data.size() / 2; }
};

// A decoded sample, or the reason there is none.
struct DecodeResult {
    Sample sample;
    std::string error; // empty when the sample decoded

    bool ok() const { return error.empty(); }
};

// The most frames a sample may hold: one hour at 48 kHz.
inline constexpr std::size_t kMaxSampleFrames = std::size_t(3600) * 48000;

// The bytes a decoder reads.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes; fewer only at the end or on a read error (then `readError` says which).
    virtual std::size_t read(unsigned char* into, std::size_t size) = 0;
    // Whether `seek`, `tell` and `length` work.
    virtual bool seekable() const = 0;
    // Moves to `offset` from the start (`SEEK_SET`), the position (`SEEK_CUR`) or the end (`SEEK_END`);
    // false, and nothing moved, when the place is before the start or the source cannot seek.
    virtual bool seek(std::int64_t offset, int whence) = 0;
    virtual std::int64_t tell() const = 0;
    // The length in bytes; 0 for a source that cannot seek.
    virtual std::int64_t length() const = 0;

    // The system's description of the read error met, empty while there was none.
    const std::string& readError() const { return readError_; }

protected:
    std::string readError_;
};

// Bytes in memory, with or without seeking.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const unsigned char> bytes, bool seekable = true)
        : bytes_(bytes), seekable_(seekable)
    {
    }
    std::size_t read(unsigned char* into, std::size_t size) override;
    bool seekable() const override { return seekable_; }
    bool seek(std::int64_t offset, int whence) override;
    std::int64_t tell() const override { return std::int64_t(at_); }
    std::int64_t length() const override { return seekable_ ? std::int64_t(bytes_.size()) : 0; }

private:
    std::span<const unsigned char> bytes_;
    bool seekable_;
    std::size_t at_ = 0;
};

// An open file, read through its descriptor; seekable when it is a regular file.
class FileSource final : public ByteSource {
public:
    // Opens `path` for reading; `openError` tells whether that failed.
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // The system's description of why the file did not open, empty when it did.
    const std::string& openError() const { return openError_; }

    std::size_t read(unsigned char* into, std::size_t size) override;
    bool seekable() const override { return seekable_; }
    bool seek(std::int64_t offset, int whence) override;
    std::int64_t tell() const override;
    std::int64_t length() const override;

private:
    int fd_ = -1;
    bool seekable_ = false;
    std::string openError_;
};

// `maxFrames` lowers the bound (tests and fuzzing use a small one); longer sounds are refused.
DecodeResult decodeOgg(ByteSource& source, float volume, std::size_t maxFrames = kMaxSampleFrames);
DecodeResult decodeWav(ByteSource& source, float volume, std::size_t maxFrames = kMaxSampleFrames);
// The same over bytes in memory (a seekable source).
DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume,
                       std::size_t maxFrames = kMaxSampleFrames);
DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume,
                       std::size_t maxFrames = kMaxSampleFrames);

// Decodes the file at `path` by its extension, "ogg" or "wav" (in any letter case). Error texts name
// the path: "<path>: <reason>"; a file that cannot be opened or read gives "<path>: cannot open the
// file (<system's reason>)" or "<path>: cannot read the file (<system's reason>)".
DecodeResult decodeSampleFile(const std::string& path, float volume, std::size_t maxFrames = kMaxSampleFrames);

} // namespace Platform::Audio
