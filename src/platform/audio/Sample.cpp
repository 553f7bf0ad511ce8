#include "platform/audio/Sample.hpp"

// The header's ready-made callback sets are file-scope statics this file does not use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace Platform::Audio {

// ---- sample values --------------------------------------------------------------------------------

SampleValues::SampleValues(const SampleValues& other)
{
    reallocate(other.size_);
    if (other.size_ > 0) std::memcpy(values_, other.values_, other.size_ * sizeof(float));
    size_ = other.size_;
}

SampleValues::SampleValues(SampleValues&& other) noexcept
    : values_(std::exchange(other.values_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

SampleValues& SampleValues::operator=(const SampleValues& other)
{
    if (this != &other) *this = SampleValues(other);
    return *this;
}

SampleValues& SampleValues::operator=(SampleValues&& other) noexcept
{
    if (this != &other) {
        std::free(values_);
        values_ = std::exchange(other.values_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SampleValues::~SampleValues()
{
    std::free(values_);
}

void SampleValues::push_back(float value)
{
    if (size_ == capacity_) reallocate(std::max<std::size_t>(2 * capacity_, 16));
    values_[size_++] = value;
}

void SampleValues::resize(std::size_t size)
{
    reserve(size);
    if (size > size_) std::fill(values_ + size_, values_ + size, 0.0f);
    size_ = size;
}

void SampleValues::reserve(std::size_t capacity)
{
    if (capacity > capacity_) reallocate(capacity);
}

void SampleValues::shrink_to_fit()
{
    if (size_ < capacity_) reallocate(size_);
}

void SampleValues::reallocate(std::size_t capacity)
{
    if (capacity == 0) {
        std::free(values_);
        values_ = nullptr;
    } else {
        if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(float)) throw std::bad_alloc();
        void* moved = std::realloc(values_, capacity * sizeof(float));
        if (!moved) throw std::bad_alloc();
        values_ = static_cast<float*>(moved);
    }
    capacity_ = capacity;
}

bool operator==(const SampleValues& a, const SampleValues& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const SampleValues& a, const std::vector<float>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// ---- sources --------------------------------------------------------------------------------------

namespace {

// The system's text for `code`, safe on any thread (unlike strerror).
std::string systemText(int code)
{
    return std::error_code(code, std::generic_category()).message();
}

// Where a seek lands, or -1 when it would land before the start.
std::int64_t seekTarget(std::int64_t at, std::int64_t length, std::int64_t offset, int whence)
{
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at : whence == SEEK_END ? length : -1;
    if (base < 0 || offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return -1;
    return base + offset;
}

} // namespace

std::size_t MemorySource::read(unsigned char* into, std::size_t size)
{
    const std::size_t count = at_ < bytes_.size() ? std::min(size, bytes_.size() - at_) : 0;
    if (count > 0) std::memcpy(into, bytes_.data() + at_, count);
    at_ += count;
    return count;
}

bool MemorySource::seek(std::int64_t offset, int whence)
{
    if (!seekable_) return false;
    const std::int64_t to = seekTarget(std::int64_t(at_), std::int64_t(bytes_.size()), offset, whence);
    if (to < 0) return false;
    at_ = std::size_t(to);
    return true;
}

FileSource::FileSource(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = systemText(errno);
        return;
    }
    struct stat status {};
    seekable_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
}

FileSource::~FileSource()
{
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(unsigned char* into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size && fd_ >= 0 && readError_.empty()) {
        const ssize_t n = ::read(fd_, into + got, size - got);
        if (n > 0) {
            got += std::size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError_ = systemText(errno);
        }
    }
    return got;
}

bool FileSource::seek(std::int64_t offset, int whence)
{
    if (!seekable_ || seekTarget(tell(), length(), offset, whence) < 0) return false;
    return ::lseek(fd_, off_t(offset), whence) >= 0;
}

std::int64_t FileSource::tell() const
{
    return seekable_ ? std::int64_t(::lseek(fd_, 0, SEEK_CUR)) : 0;
}

std::int64_t FileSource::length() const
{
    struct stat status {};
    return seekable_ && ::fstat(fd_, &status) == 0 ? std::int64_t(status.st_size) : 0;
}

namespace {

// Reads until `size` bytes or the end; the count read.
std::size_t readFully(ByteSource& source, unsigned char* into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = source.read(into + got, size - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Moves `count` bytes on: a seek where the source allows it, else reading them.
void skip(ByteSource& source, std::uint64_t count)
{
    if (source.seekable() && count <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) &&
        source.seek(std::int64_t(count), SEEK_CUR)) {
        return;
    }
    unsigned char scratch[4096];
    while (count > 0) {
        const std::size_t n = readFully(source, scratch, std::size_t(std::min<std::uint64_t>(count, sizeof scratch)));
        if (n == 0) return;
        count -= n;
    }
}

// ---- the sample under construction ----------------------------------------------------------------

DecodeResult failed(std::string error)
{
    DecodeResult result;
    result.error = std::move(error);
    return result;
}

std::string channelCountError(long channels)
{
    return "unsupported channel count " + std::to_string(channels) + " (mono and stereo only)";
}

std::string tooLongError(std::size_t maxFrames)
{
    return "longer than the " + std::to_string(maxFrames) + " frames a sample may hold";
}

// The least and the most a sample grows by at once, in frames: 1.5 s and 24 s at 44.1 kHz.
constexpr std::size_t kLeastGrowth = std::size_t(1) << 16;
constexpr std::size_t kMostGrowth = std::size_t(1) << 20;

// A sample's frames, appended block by block; every count here is in frames. Its storage grows by its
// own size, at least `kLeastGrowth` and at most `kMostGrowth` at a time, and never past the bound.
class SampleBuilder {
public:
    // `expected` frames (what the source can hold, 0 when it cannot tell) are reserved, cut to the bound.
    SampleBuilder(std::size_t maxFrames, std::size_t expected) : maxFrames_(maxFrames)
    {
        reserve(std::min(expected, maxFrames_));
    }

    // Space for `count` more frames, left and right values to be written through the pointer; null
    // when the sample would pass the bound.
    float* append(std::size_t count)
    {
        const std::size_t had = frames();
        if (count > maxFrames_ - had) return nullptr;
        if (count > capacity() - had) {
            const std::size_t growth = std::clamp(capacity(), kLeastGrowth, kMostGrowth);
            reserve(std::max(had + count, std::min(capacity() + growth, maxFrames_)));
        }
        values_.resize(2 * (had + count));
        return values_.data() + 2 * had;
    }

    // The decoded sample at `rate`; the room the stream did not fill is given back.
    DecodeResult finish(unsigned rate)
    {
        values_.shrink_to_fit();
        DecodeResult result;
        result.sample.rate = rate;
        result.sample.data = std::move(values_);
        return result;
    }

private:
    // The values are left, right, left, right, ...: two to a frame.
    std::size_t frames() const { return values_.size() / 2; }
    std::size_t capacity() const { return values_.capacity() / 2; }
    void reserve(std::size_t frames)
    {
        if (frames > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
        values_.reserve(2 * frames);
    }

    std::size_t maxFrames_;
    SampleValues values_;
};

// Runs a decoder so that running out of memory, or a read error of the source, is its error text.
template <class Decode> DecodeResult guarded(ByteSource& source, Decode decode)
{
    DecodeResult result;
    try {
        result = decode();
    } catch (const std::bad_alloc&) {
        result = failed("not enough memory to decode it");
    }
    if (!source.readError().empty()) return failed("cannot read the file (" + source.readError() + ")");
    return result;
}

// ---- Ogg Vorbis -----------------------------------------------------------------------------------

std::size_t readCallback(void* into, std::size_t size, std::size_t count, void* source)
{
    if (size == 0) return 0;
    count = std::min(count, std::numeric_limits<std::size_t>::max() / size);
    return static_cast<ByteSource*>(source)->read(static_cast<unsigned char*>(into), size * count) / size;
}

int seekCallback(void* source, ogg_int64_t offset, int whence)
{
    return static_cast<ByteSource*>(source)->seek(offset, whence) ? 0 : -1;
}

long tellCallback(void* source)
{
    return long(static_cast<ByteSource*>(source)->tell());
}

std::string vorbisReason(int code)
{
    switch (code) {
    case OV_ENOTVORBIS:
        return "no complete Vorbis headers found";
    case OV_EBADHEADER:
        return "damaged Vorbis headers";
    case OV_EVERSION:
        return "unsupported Vorbis version";
    default:
        return "decoder error";
    }
}

std::string vorbisError(int code)
{
    return "not a playable Ogg Vorbis stream: " + vorbisReason(code) + " (libvorbisfile error " +
           std::to_string(code) + ")";
}

std::string streamForm(int channels, long rate)
{
    return std::to_string(channels) + (channels == 1 ? " channel at " : " channels at ") +
           std::to_string(rate) + " Hz";
}

// Frames asked of the decoder per call (it gives at most one block's worth).
constexpr int kBlockFrames = 4096;

// The most frames a byte of Ogg Vorbis is taken to hold for a first reservation: generous, as music at
// libvorbisenc's lowest quality holds 4 to 11 per byte (the show's soundtrack 3.3); a stream that holds
// more (a pure tone up to 50, silence a few hundred) grows past the reservation.
constexpr std::uint64_t kOggFramesPerByte = 16;

DecodeResult decodeOggFrom(ByteSource& source, float volume, std::size_t maxFrames)
{
    // A source that cannot seek gets no seek or tell callback: libvorbisfile then reads it as a stream.
    const ov_callbacks callbacks{readCallback, source.seekable() ? seekCallback : nullptr, nullptr,
                                 source.seekable() ? tellCallback : nullptr};
    OggVorbis_File file;
    const int code = ov_open_callbacks(&source, &file, nullptr, 0, callbacks);
    if (code != 0) {
        // A failed open has already released what it took.
        return failed(vorbisError(code));
    }
    struct Clear {
        OggVorbis_File* file;
        ~Clear() { ov_clear(file); }
    } clear{&file};

    const vorbis_info* info = ov_info(&file, -1);
    const int channels = info->channels;
    const long rate = info->rate; // the headers hold 1 .. 2^32 - 1
    if (channels < 1 || channels > 2) return failed(channelCountError(channels));
    // Read from the last page of every link: a claim, good for a first reservation only, and that only
    // up to what the file's bytes can hold.
    std::uint64_t expected = 0;
    if (ov_seekable(&file)) {
        const std::uint64_t announced = std::uint64_t(std::max<ogg_int64_t>(ov_pcm_total(&file, -1), 0));
        const std::uint64_t bytes = std::uint64_t(std::max<std::int64_t>(source.length(), 0));
        expected = bytes < announced / kOggFramesPerByte ? bytes * kOggFramesPerByte : announced;
        // Opening a chain leaves libvorbisfile at its last link: decoding starts from the first.
        if (const int rewind = ov_raw_seek(&file, 0); rewind != 0) {
            return failed(vorbisError(rewind));
        }
    }
    SampleBuilder sample(maxFrames, std::size_t(std::min<std::uint64_t>(expected, maxFrames)));
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long count = ov_read_float(&file, &pcm, kBlockFrames, &link);
        if (count == OV_HOLE) continue; // data lost between pages: decoding goes on after the gap
        if (count <= 0) break;          // the end, or damage that ends the stream: it plays up to here
        info = ov_info(&file, -1);
        if (info->channels != channels || info->rate != rate) {
            return failed("chained Ogg Vorbis streams of different forms (" + streamForm(channels, rate) +
                          ", then " + streamForm(info->channels, info->rate) + ")");
        }
        float* out = sample.append(std::size_t(count));
        if (!out) return failed(tooLongError(maxFrames));
        const float* left = pcm[0];
        const float* right = channels == 2 ? pcm[1] : pcm[0];
        for (long i = 0; i < count; ++i) {
            *out++ = left[i] * volume;
            *out++ = right[i] * volume;
        }
    }
    return sample.finish(unsigned(rate));
}

// ---- WAV ------------------------------------------------------------------------------------------

std::uint32_t le16(const unsigned char* b)
{
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
}

std::uint32_t le32(const unsigned char* b)
{
    return le16(b) | le16(b + 2) << 16;
}

bool tagIs(const unsigned char* b, std::string_view tag)
{
    return std::string_view(reinterpret_cast<const char*>(b), 4) == tag;
}

constexpr std::uint32_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// One sample value of `bits` bits at `p`, scaled to [-1, 1].
float pcmValue(const unsigned char* p, std::uint32_t format, std::uint32_t bits)
{
    if (format == kFloat) {
        const std::uint32_t raw = le32(p);
        float value;
        static_assert(sizeof value == sizeof raw);
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    switch (bits) {
    case 8:
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(std::int16_t(le16(p))) / 32768.0f;
    case 24: {
        std::int32_t v =
            std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24) >>
            8;
        return float(v) / 8388608.0f;
    }
    default:
        return float(std::int32_t(le32(p))) / 2147483648.0f;
    }
}

struct WavFormat {
    std::uint32_t format = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
};

// Why the format cannot be decoded; empty when it can.
std::string formatError(const WavFormat& f)
{
    const bool pcm = f.format == kPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    if (!pcm && !(f.format == kFloat && f.bits == 32)) {
        return "unsupported WAV encoding (format " + std::to_string(f.format) + ", " + std::to_string(f.bits) +
               " bits)";
    }
    if (f.channels < 1 || f.channels > 2) return channelCountError(f.channels);
    if (f.rate == 0) return "WAV sample rate is 0";
    if (f.blockAlign != f.channels * (f.bits / 8)) {
        return "WAV block size " + std::to_string(f.blockAlign) + " does not fit " + std::to_string(f.channels) +
               " channels of " + std::to_string(f.bits) + " bits";
    }
    return {};
}

// The data chunk's frames from the source's position: `length` bytes announced, cut to what is there.
DecodeResult decodeWavData(ByteSource& source, const WavFormat& f, std::uint64_t length, float volume,
                           std::size_t maxFrames)
{
    if (std::string error = formatError(f); !error.empty()) return failed(std::move(error));
    const std::size_t frameBytes = f.blockAlign;
    // Only the bytes a seekable source holds are known to be there; a stream reserves nothing ahead.
    std::uint64_t present = 0;
    if (source.seekable()) {
        present = std::min<std::uint64_t>(length, std::uint64_t(std::max<std::int64_t>(source.length() - source.tell(), 0)));
    }
    SampleBuilder sample(maxFrames, std::size_t(std::min<std::uint64_t>(present / frameBytes, maxFrames)));
    constexpr std::size_t kFrames = 4096;
    std::vector<unsigned char> block(kFrames * frameBytes);
    for (std::uint64_t left = length / frameBytes; left > 0;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left, kFrames));
        const std::size_t frames = readFully(source, block.data(), want * frameBytes) / frameBytes;
        if (frames == 0) break;
        float* out = sample.append(frames);
        if (!out) return failed(tooLongError(maxFrames));
        const unsigned char* p = block.data();
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes) {
            const float l = pcmValue(p, f.format, f.bits);
            const float r = f.channels == 2 ? pcmValue(p + f.bits / 8, f.format, f.bits) : l;
            *out++ = l * volume;
            *out++ = r * volume;
        }
        if (frames < want) break;
        left -= frames;
    }
    return sample.finish(f.rate);
}

DecodeResult decodeWavFrom(ByteSource& source, float volume, std::size_t maxFrames)
{
    unsigned char header[12];
    if (readFully(source, header, 12) < 12 || !tagIs(header, "RIFF") || !tagIs(header + 8, "WAVE")) {
        return failed("not a WAV file (no RIFF WAVE header)");
    }
    // Walk the chunks; the first format chunk and the first data chunk count. A chunk that announces
    // more bytes than the file holds is cut to what is there.
    std::optional<WavFormat> format;
    std::int64_t dataAt = -1; // where a data chunk met before the format chunk starts
    std::uint64_t dataLength = 0;
    unsigned char chunk[8];
    while (readFully(source, chunk, 8) == 8) {
        const std::uint64_t announced = le32(chunk + 4);
        const std::uint64_t padded = announced + (announced & 1);
        if (tagIs(chunk, "fmt ") && !format) {
            unsigned char body[40];
            const std::size_t got = readFully(source, body, std::size_t(std::min<std::uint64_t>(announced, 40)));
            if (got < 16) return failed("WAV format chunk too short");
            WavFormat f{le16(body), le16(body + 2), le32(body + 4), le16(body + 12), le16(body + 14)};
            // The extensible form names the encoding in the first two bytes of its sub-format.
            if (f.format == kExtensible && got >= 40) f.format = le16(body + 24);
            format = f;
            if (dataAt >= 0) {
                if (!source.seek(dataAt, SEEK_SET)) {
                    return failed("WAV data chunk before its format chunk in a file that cannot seek");
                }
                return decodeWavData(source, *format, dataLength, volume, maxFrames);
            }
            skip(source, padded - got);
        } else if (tagIs(chunk, "data") && dataAt < 0) {
            if (format) return decodeWavData(source, *format, announced, volume, maxFrames);
            dataAt = source.tell();
            dataLength = announced;
            skip(source, padded);
        } else {
            skip(source, padded);
        }
    }
    if (!format) return failed("WAV file without a format chunk");
    return failed("WAV file without a data chunk");
}

} // namespace

DecodeResult decodeOgg(ByteSource& source, float volume, std::size_t maxFrames)
{
    return guarded(source, [&] { return decodeOggFrom(source, volume, maxFrames); });
}

DecodeResult decodeWav(ByteSource& source, float volume, std::size_t maxFrames)
{
    return guarded(source, [&] { return decodeWavFrom(source, volume, maxFrames); });
}

DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume, std::size_t maxFrames)
{
    MemorySource source(bytes);
    return decodeOgg(source, volume, maxFrames);
}

DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume, std::size_t maxFrames)
{
    MemorySource source(bytes);
    return decodeWav(source, volume, maxFrames);
}

// ---- files ----------------------------------------------------------------------------------------

DecodeResult decodeSampleFile(const std::string& path, float volume, std::size_t maxFrames)
{
    DecodeResult result;
    try {
        std::string extension = std::filesystem::path(path).extension().string();
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        DecodeResult (*decode)(ByteSource&, float, std::size_t) = nullptr;
        if (extension == ".ogg") decode = decodeOgg;
        if (extension == ".wav") decode = decodeWav;
        if (!decode) return failed(path + ": unsupported sound file type (\"ogg\" or \"wav\" expected)");

        FileSource file(path);
        if (!file.openError().empty()) return failed(path + ": cannot open the file (" + file.openError() + ")");
        result = decode(file, volume, maxFrames);
    } catch (const std::bad_alloc&) {
        result = failed("not enough memory to decode it");
    }
    if (!result.ok()) result.error = path + ": " + result.error;
    return result;
}

} // namespace Platform::Audio
