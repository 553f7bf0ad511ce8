#include "platform/audio/Sample.hpp"

// The header's ready-made callback sets are file-scope statics this file does not use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace Platform::Audio {

namespace {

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

// ---- Ogg Vorbis -----------------------------------------------------------------------------------

// The bytes as libvorbisfile reads them: front to back, with no seek or tell callback, which opens the
// stream as a stream (see Sample.hpp).
struct MemorySource {
    std::span<const unsigned char> bytes;
    std::size_t at = 0;
};

std::size_t readMemory(void* into, std::size_t size, std::size_t count, void* source)
{
    auto* memory = static_cast<MemorySource*>(source);
    const std::size_t items = size == 0 ? 0 : std::min(count, (memory->bytes.size() - memory->at) / size);
    if (items == 0) return 0;
    std::memcpy(into, memory->bytes.data() + memory->at, items * size);
    memory->at += items * size;
    return items;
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

std::string streamForm(int channels, long rate)
{
    return std::to_string(channels) + (channels == 1 ? " channel at " : " channels at ") +
           std::to_string(rate) + " Hz";
}

// Frames asked of the decoder per call (it gives at most one block's worth).
constexpr int kBlockFrames = 4096;

// One pass over an Ogg Vorbis stream from its start: `take(left, right, count)` gets each decoded block
// (`right` is `left` for a mono stream) and returns false to end the pass early. `rate` receives the
// stream's rate. Gives an error text, empty when the stream opened and kept its form.
template <class Take>
std::string eachVorbisBlock(std::span<const unsigned char> bytes, unsigned& rate, Take take)
{
    MemorySource source{bytes};
    OggVorbis_File file;
    const int code =
        ov_open_callbacks(&source, &file, nullptr, 0, ov_callbacks{readMemory, nullptr, nullptr, nullptr});
    if (code != 0) {
        // A failed open has already released what it took.
        return "not a playable Ogg Vorbis stream: " + vorbisReason(code) + " (libvorbisfile error " +
               std::to_string(code) + ")";
    }
    struct Clear {
        OggVorbis_File* file;
        ~Clear() { ov_clear(file); }
    } clear{&file};

    const vorbis_info* info = ov_info(&file, -1);
    const int channels = info->channels;
    const long streamRate = info->rate; // the headers hold 1 .. 2^32 - 1
    if (channels < 1 || channels > 2) return channelCountError(channels);
    rate = unsigned(streamRate);
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long count = ov_read_float(&file, &pcm, kBlockFrames, &link);
        if (count == OV_HOLE) continue; // data lost between pages: decoding goes on after the gap
        if (count <= 0) break;          // the end, or damage that ends the stream: it plays up to here
        info = ov_info(&file, -1);
        if (info->channels != channels || info->rate != streamRate) {
            return "chained Ogg Vorbis streams of different forms (" + streamForm(channels, streamRate) +
                   ", then " + streamForm(info->channels, info->rate) + ")";
        }
        if (!take(pcm[0], channels == 2 ? pcm[1] : pcm[0], std::size_t(count))) break;
    }
    return {};
}

} // namespace

DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume, std::size_t maxFrames)
{
    // First pass: the frame count, refused before any sample memory is taken when it passes the bound.
    unsigned rate = 0;
    std::size_t frames = 0;
    bool tooLong = false;
    std::string error = eachVorbisBlock(bytes, rate, [&](const float*, const float*, std::size_t count) {
        tooLong = count > maxFrames - frames;
        frames += count;
        return !tooLong;
    });
    if (!error.empty()) return failed(std::move(error));
    if (tooLong) return failed(tooLongError(maxFrames));

    // Second pass: the same decode into a sample of exactly that size.
    DecodeResult result;
    result.sample.rate = rate;
    std::vector<float>& data = result.sample.data;
    data.resize(2 * frames);
    std::size_t at = 0;
    error = eachVorbisBlock(bytes, rate, [&](const float* left, const float* right, std::size_t count) {
        count = std::min(count, frames - at);
        for (std::size_t i = 0; i < count; ++i, ++at) {
            data[2 * at] = left[i] * volume;
            data[2 * at + 1] = right[i] * volume;
        }
        return at < frames;
    });
    if (!error.empty()) return failed(std::move(error));
    data.resize(2 * at); // the decoder is deterministic; this only guards the sample's size
    return result;
}

// ---- WAV ------------------------------------------------------------------------------------------

namespace {

std::uint32_t le16(std::span<const unsigned char> b, std::size_t at)
{
    return b[at] | b[at + 1] << 8;
}

std::uint32_t le32(std::span<const unsigned char> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

bool tagIs(std::span<const unsigned char> b, std::size_t at, std::string_view tag)
{
    return std::string_view(reinterpret_cast<const char*>(b.data() + at), 4) == tag;
}

constexpr std::uint32_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// One sample value of `bits` bits at `p`, scaled to [-1, 1].
float pcmValue(const unsigned char* p, std::uint32_t format, std::uint32_t bits)
{
    if (format == kFloat) {
        std::uint32_t raw = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
        float value;
        static_assert(sizeof value == sizeof raw);
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    switch (bits) {
    case 8:
        return float(int(p[0]) - 128) / 128.0f;
    case 16:
        return float(std::int16_t(p[0] | p[1] << 8)) / 32768.0f;
    case 24: {
        std::int32_t v =
            std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24) >>
            8;
        return float(v) / 8388608.0f;
    }
    default: {
        std::int32_t v = std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                      std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
        return float(v) / 2147483648.0f;
    }
    }
}

} // namespace

DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume, std::size_t maxFrames)
{
    if (bytes.size() < 12 || !tagIs(bytes, 0, "RIFF") || !tagIs(bytes, 8, "WAVE")) {
        return failed("not a WAV file (no RIFF WAVE header)");
    }
    // Walk the chunks; a chunk that announces more bytes than the file holds is cut to what is there.
    bool haveFormat = false, haveData = false;
    std::uint32_t format = 0, channels = 0, rate = 0, blockAlign = 0, bits = 0;
    std::size_t dataStart = 0, dataLength = 0;
    for (std::uint64_t at = 12; at + 8 <= bytes.size();) {
        std::uint64_t announced = le32(bytes, at + 4);
        std::size_t body = std::size_t(at + 8);
        std::size_t length = std::size_t(std::min<std::uint64_t>(announced, bytes.size() - body));
        if (tagIs(bytes, at, "fmt ") && !haveFormat) {
            if (length < 16) return failed("WAV format chunk too short");
            haveFormat = true;
            format = le16(bytes, body);
            channels = le16(bytes, body + 2);
            rate = le32(bytes, body + 4);
            blockAlign = le16(bytes, body + 12);
            bits = le16(bytes, body + 14);
            // The extensible form names the encoding in the first two bytes of its sub-format.
            if (format == kExtensible && length >= 40) format = le16(bytes, body + 24);
        } else if (tagIs(bytes, at, "data") && !haveData) {
            haveData = true;
            dataStart = body;
            dataLength = length;
        }
        at = body + announced + (announced & 1);
    }
    if (!haveFormat) return failed("WAV file without a format chunk");
    if (!haveData) return failed("WAV file without a data chunk");
    bool pcm = format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!pcm && !(format == kFloat && bits == 32)) {
        return failed("unsupported WAV encoding (format " + std::to_string(format) + ", " +
                      std::to_string(bits) + " bits)");
    }
    if (channels < 1 || channels > 2) return failed(channelCountError(channels));
    if (rate == 0) return failed("WAV sample rate is 0");
    std::uint32_t frameBytes = channels * (bits / 8);
    if (blockAlign != frameBytes) {
        return failed("WAV block size " + std::to_string(blockAlign) + " does not fit " +
                      std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");
    }

    const std::size_t frames = dataLength / frameBytes;
    if (frames > maxFrames) return failed(tooLongError(maxFrames));

    DecodeResult result;
    result.sample.rate = rate;
    result.sample.data.resize(frames * 2);
    const unsigned char* p = bytes.data() + dataStart;
    for (std::size_t i = 0; i < frames; ++i, p += frameBytes) {
        float left = pcmValue(p, format, bits);
        float right = channels == 2 ? pcmValue(p + bits / 8, format, bits) : left;
        result.sample.data[2 * i] = left * volume;
        result.sample.data[2 * i + 1] = right * volume;
    }
    return result;
}

// ---- files ----------------------------------------------------------------------------------------

DecodeResult decodeSampleFile(const std::string& path, float volume)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    DecodeResult (*decode)(std::span<const unsigned char>, float, std::size_t) = nullptr;
    if (extension == ".ogg") decode = decodeOgg;
    if (extension == ".wav") decode = decodeWav;
    if (!decode) return failed(path + ": unsupported sound file type (\"ogg\" or \"wav\" expected)");

    std::ifstream in(path, std::ios::binary);
    if (!in) return failed(path + ": cannot open the file");
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return failed(path + ": cannot read the file");

    DecodeResult result = decode(bytes, volume, kMaxSampleFrames);
    if (!result.ok()) result.error = path + ": " + result.error;
    return result;
}

} // namespace Platform::Audio
