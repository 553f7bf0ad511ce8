#include "platform/audio/Sample.hpp"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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

// ---- Ogg Vorbis -----------------------------------------------------------------------------------

std::string vorbisReason(int code)
{
    switch (code) {
    case VORBIS_outofmem:
        return "out of memory";
    case VORBIS_feature_not_supported:
        return "it uses a Vorbis feature the decoder does not support";
    case VORBIS_too_many_channels:
        return "too many channels";
    case VORBIS_unexpected_eof:
        return "the data ends inside the headers";
    case VORBIS_invalid_setup:
    case VORBIS_invalid_stream:
        return "damaged Vorbis headers";
    case VORBIS_missing_capture_pattern:
        return "no Ogg page found";
    case VORBIS_invalid_stream_structure_version:
    case VORBIS_continued_packet_flag_invalid:
    case VORBIS_incorrect_stream_serial_number:
    case VORBIS_invalid_first_page:
    case VORBIS_bad_packet_type:
        return "damaged Ogg pages";
    case VORBIS_ogg_skeleton_not_supported:
        return "Ogg skeleton streams are not supported";
    default:
        return "decoder error";
    }
}

struct VorbisClose {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

} // namespace

DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume)
{
    if (bytes.size() > std::size_t(INT_MAX)) return failed("too large to decode as Ogg Vorbis");
    int code = 0;
    std::unique_ptr<stb_vorbis, VorbisClose> vorbis(
        stb_vorbis_open_memory(bytes.data(), int(bytes.size()), &code, nullptr));
    if (!vorbis) {
        return failed("not a playable Ogg Vorbis stream: " + vorbisReason(code) + " (stb_vorbis error " +
                      std::to_string(code) + ")");
    }
    stb_vorbis_info info = stb_vorbis_get_info(vorbis.get());
    if (info.channels < 1 || info.channels > 2) return failed(channelCountError(info.channels));
    if (info.sample_rate == 0) return failed("Ogg Vorbis sample rate is 0");

    // The stream's announced length is not trusted: the sample grows by the frames that decode. A stream
    // that breaks off plays up to the break, as other players do.
    DecodeResult result;
    result.sample.rate = info.sample_rate;
    std::vector<float>& data = result.sample.data;
    for (;;) {
        int channels = 0;
        float** outputs = nullptr;
        int count = stb_vorbis_get_frame_float(vorbis.get(), &channels, &outputs);
        if (count <= 0 || channels < 1) break;
        const float* left = outputs[0];
        const float* right = channels >= 2 ? outputs[1] : outputs[0];
        std::size_t at = data.size();
        data.resize(at + 2 * std::size_t(count));
        for (int i = 0; i < count; ++i) {
            data[at + 2 * std::size_t(i)] = left[i] * volume;
            data[at + 2 * std::size_t(i) + 1] = right[i] * volume;
        }
    }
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

DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume)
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

    DecodeResult result;
    result.sample.rate = rate;
    std::size_t frames = dataLength / frameBytes;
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
    DecodeResult (*decode)(std::span<const unsigned char>, float) = nullptr;
    if (extension == ".ogg") decode = decodeOgg;
    if (extension == ".wav") decode = decodeWav;
    if (!decode) return failed(path + ": unsupported sound file type (\"ogg\" or \"wav\" expected)");

    std::ifstream in(path, std::ios::binary);
    if (!in) return failed(path + ": cannot open the file");
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return failed(path + ": cannot read the file");

    DecodeResult result = decode(bytes, volume);
    if (!result.ok()) result.error = path + ": " + result.error;
    return result;
}

} // namespace Platform::Audio
