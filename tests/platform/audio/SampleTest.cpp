#include "platform/audio/Sample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Platform::Audio;
namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void putTag(Bytes& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(tag[i]));
}

void putChunk(Bytes& b, const char* tag, const Bytes& body, std::uint32_t announced)
{
    putTag(b, tag);
    put32(b, announced);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
}

void putChunk(Bytes& b, const char* tag, const Bytes& body)
{
    putChunk(b, tag, body, std::uint32_t(body.size()));
}

Bytes formatChunk(std::uint32_t format, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                  bool extensible = false)
{
    Bytes f;
    put16(f, extensible ? 0xFFFE : format);
    put16(f, channels);
    put32(f, rate);
    put32(f, rate * channels * bits / 8);
    put16(f, channels * bits / 8);
    put16(f, bits);
    if (extensible) {
        put16(f, 22);
        put16(f, bits);
        put32(f, channels == 2 ? 3 : 4);
        put16(f, format); // the sub-format's first two bytes name the encoding
        const unsigned char rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        f.insert(f.end(), std::begin(rest), std::end(rest));
    }
    return f;
}

Bytes riff(const Bytes& chunks)
{
    Bytes b;
    putTag(b, "RIFF");
    put32(b, std::uint32_t(4 + chunks.size()));
    putTag(b, "WAVE");
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes wav(const Bytes& format, const Bytes& data)
{
    Bytes chunks;
    putChunk(chunks, "fmt ", format);
    putChunk(chunks, "data", data);
    return riff(chunks);
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes float32(std::initializer_list<float> values)
{
    Bytes b;
    for (float v : values) {
        std::uint32_t raw;
        std::memcpy(&raw, &v, 4);
        put32(b, raw);
    }
    return b;
}

TEST(SampleDecoding, TheShowsSoundtrackDecodesWhole)
{
    DecodeResult decoded = decodeSampleFile("music/Verannos.ogg", 1.0f);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    const Sample& s = decoded.sample;
    EXPECT_EQ(s.rate, 44100u);
    EXPECT_EQ(s.frames(), 84u * 44100u);
    // Stereo: the two sides differ; and it is sound, not silence or noise beyond full scale.
    std::size_t different = 0;
    float peak = 0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        different += s.data[2 * i] != s.data[2 * i + 1];
        peak = std::max({peak, std::abs(s.data[2 * i]), std::abs(s.data[2 * i + 1])});
    }
    EXPECT_GT(different, s.frames() / 2);
    EXPECT_GT(peak, 0.3f);
    EXPECT_LE(peak, 1.05f);
}

TEST(SampleDecoding, OggVolumeFactorAndABrokenOffStream)
{
    // The first 100 kB of the soundtrack: the stream breaks off and plays up to the break.
    Bytes bytes = readFile("music/Verannos.ogg");
    ASSERT_GT(bytes.size(), 100000u);
    bytes.resize(100000);
    DecodeResult full = decodeOgg(bytes, 1.0f);
    DecodeResult half = decodeOgg(bytes, 0.5f);
    ASSERT_TRUE(full.ok()) << full.error;
    ASSERT_TRUE(half.ok()) << half.error;
    EXPECT_GT(full.sample.frames(), 44100u);
    EXPECT_LT(full.sample.frames(), 84u * 44100u);
    ASSERT_EQ(half.sample.data.size(), full.sample.data.size());
    for (std::size_t i = 0; i < full.sample.data.size(); ++i) {
        ASSERT_EQ(half.sample.data[i], full.sample.data[i] * 0.5f) << i;
    }
}

TEST(SampleDecoding, WavEncodingsToFloatStereo)
{
    struct Case {
        const char* what;
        Bytes format, data;
        std::vector<float> expected; // left, right, ...
    };
    const Case cases[] = {
        {"mono 16-bit is copied to both sides",
         formatChunk(1, 1, 8000, 16),
         {0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F},
         {0, 0, 0.5f, 0.5f, -1, -1, 32767 / 32768.0f, 32767 / 32768.0f}},
        {"stereo 8-bit", formatChunk(1, 2, 8000, 8), {128, 255, 0, 192}, {0, 127 / 128.0f, -1, 0.5f}},
        {"stereo 24-bit",
         formatChunk(1, 2, 8000, 24),
         {0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00},
         {0.5f, -1 / 8388608.0f, -1, 1 / 8388608.0f}},
        {"mono 32-bit", formatChunk(1, 1, 8000, 32), {0x00, 0x00, 0x00, 0xC0}, {-0.5f, -0.5f}},
        {"stereo float", formatChunk(3, 2, 8000, 32), float32({0.25f, -1.5f}), {0.25f, -1.5f}},
        {"extensible 16-bit", formatChunk(1, 2, 8000, 16, true), {0x00, 0x20, 0x00, 0xE0}, {0.25f, -0.25f}},
        {"extensible float", formatChunk(3, 1, 8000, 32, true), float32({0.75f}), {0.75f, 0.75f}},
        {"a trailing partial frame is dropped",
         formatChunk(1, 2, 8000, 16),
         {0x00, 0x40, 0x00, 0x40, 0x01},
         {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (float volume : {1.0f, 0.5f}) {
            DecodeResult decoded = decodeWav(wav(c.format, c.data), volume);
            ASSERT_TRUE(decoded.ok()) << decoded.error;
            EXPECT_EQ(decoded.sample.rate, 8000u);
            std::vector<float> expected = c.expected;
            for (float& v : expected)
                v *= volume;
            EXPECT_EQ(decoded.sample.data, expected) << "volume " << volume;
        }
    }
}

TEST(SampleDecoding, WavChunksAreWalkedWithoutTrustingTheirSizes)
{
    Bytes format = formatChunk(1, 1, 22050, 16);
    Bytes data = {0x00, 0x40, 0x00, 0xC0};
    {
        SCOPED_TRACE("an odd-sized chunk before the format is skipped with its pad byte");
        Bytes chunks;
        putChunk(chunks, "LIST", {1, 2, 3});
        putChunk(chunks, "fmt ", format);
        putChunk(chunks, "data", data);
        DecodeResult decoded = decodeWav(riff(chunks), 1);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.sample.data, (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));
    }
    {
        SCOPED_TRACE("a data chunk that announces 4 GB holds what is there");
        Bytes chunks;
        putChunk(chunks, "fmt ", format);
        putChunk(chunks, "data", data, 0xFFFFFFF0u);
        DecodeResult decoded = decodeWav(riff(chunks), 1);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.sample.frames(), 2u);
    }
    {
        SCOPED_TRACE("the data chunk may come first");
        Bytes chunks;
        putChunk(chunks, "data", data);
        putChunk(chunks, "fmt ", format);
        DecodeResult decoded = decodeWav(riff(chunks), 1);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.sample.frames(), 2u);
    }
}

TEST(SampleDecoding, BadBytesGiveAClearError)
{
    auto withChunks = [](auto&&... chunk) {
        Bytes chunks;
        (putChunk(chunks, chunk.first, chunk.second), ...);
        return riff(chunks);
    };
    using Chunk = std::pair<const char*, Bytes>;
    Bytes pcm16 = formatChunk(1, 1, 8000, 16);
    Bytes badAlign = pcm16;
    badAlign[12] = 4;
    Bytes ogg = readFile("music/Verannos.ogg");
    Bytes oggHead(ogg.begin(), ogg.begin() + 100);

    struct Case {
        const char* what;
        bool isOgg;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty WAV", false, {}, "not a WAV file (no RIFF WAVE header)"},
        {"Ogg bytes as WAV", false, ogg, "not a WAV file (no RIFF WAVE header)"},
        {"no format", false, withChunks(Chunk{"data", {0, 0}}), "WAV file without a format chunk"},
        {"no data", false, withChunks(Chunk{"fmt ", pcm16}), "WAV file without a data chunk"},
        {"short format", false, withChunks(Chunk{"fmt ", {1, 0, 1, 0}}), "WAV format chunk too short"},
        {"compressed", false, wav(formatChunk(2, 1, 8000, 4), {0}),
         "unsupported WAV encoding (format 2, 4 bits)"},
        {"12 bits", false, wav(formatChunk(1, 1, 8000, 12), {0}),
         "unsupported WAV encoding (format 1, 12 bits)"},
        {"64-bit float", false, wav(formatChunk(3, 1, 8000, 64), {0}),
         "unsupported WAV encoding (format 3, 64 bits)"},
        {"no channels", false, wav(formatChunk(1, 0, 8000, 16), {0}),
         "unsupported channel count 0 (mono and stereo only)"},
        {"six channels", false, wav(formatChunk(1, 6, 8000, 16), {0}),
         "unsupported channel count 6 (mono and stereo only)"},
        {"rate 0", false, wav(formatChunk(1, 1, 0, 16), {0}), "WAV sample rate is 0"},
        {"block size", false, wav(badAlign, {0}), "WAV block size 4 does not fit 1 channels of 16 bits"},
        {"empty Ogg",
         true,
         {},
         "not a playable Ogg Vorbis stream: the data ends inside the headers (stb_vorbis error 10)"},
        {"WAV bytes as Ogg", true, wav(pcm16, {0, 0}),
         "not a playable Ogg Vorbis stream: no Ogg page found (stb_vorbis error 30)"},
        {"the first 100 bytes of an Ogg file", true, oggHead,
         "not a playable Ogg Vorbis stream: the data ends inside the headers (stb_vorbis error 10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeResult decoded = c.isOgg ? decodeOgg(c.bytes, 1) : decodeWav(c.bytes, 1);
        EXPECT_EQ(decoded.error, c.error);
        EXPECT_TRUE(decoded.sample.data.empty());
    }
}

TEST(SampleDecoding, FilesAreChosenByExtensionAndNamedInErrors)
{
    char name[] = "/tmp/zintra-audio-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    fs::path dir = name;
    auto write = [&](const char* file, const Bytes& bytes) {
        std::ofstream(dir / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (dir / file).string();
    };
    Bytes tone = wav(formatChunk(1, 1, 8000, 16), {0x00, 0x40});
    std::string upper = write("TONE.WAV", tone);
    std::string garbage = write("broken.ogg", Bytes(4000, 0x5A));
    std::string wrongType = write("tone.mp3", tone);
    std::string misnamed = write("tone.ogg", tone);

    DecodeResult decoded = decodeSampleFile(upper, 1);
    EXPECT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_EQ(decoded.sample.data, (std::vector<float>{0.5f, 0.5f}));

    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {garbage, garbage + ": not a playable Ogg Vorbis stream: no Ogg page found (stb_vorbis error 30)"},
        {wrongType, wrongType + ": unsupported sound file type (\"ogg\" or \"wav\" expected)"},
        {misnamed, misnamed + ": not a playable Ogg Vorbis stream: no Ogg page found (stb_vorbis error 30)"},
        {(dir / "missing.ogg").string(), (dir / "missing.ogg").string() + ": cannot open the file"},
        {"music", "music: unsupported sound file type (\"ogg\" or \"wav\" expected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(decodeSampleFile(c.path, 1).error, c.error);
    }
    fs::remove_all(dir);
}

} // namespace
