#include "platform/audio/Sample.hpp"

#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
// The header's ready-made callback sets are file-scope statics this file does not use.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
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
    return TestSupport::readFile<unsigned char>(path);
}

const std::string soundtrack = TestSupport::sourceFile("music/Verannos.ogg").string();
const std::string noSoundtrack =
    "the show's soundtrack " + soundtrack + " is not there (scripts/setup.sh makes it)";

fs::path fixture(const std::string& name)
{
    return TestSupport::sourceFile("tests/platform/audio/fixtures/" + name);
}

// ---- Ogg Vorbis streams made here -----------------------------------------------------------------

// Pages of an Ogg stream, appended to `out` as they are made.
struct OggWriter {
    ogg_stream_state stream;
    Bytes& out;

    OggWriter(int serial, Bytes& into) : out(into) { ogg_stream_init(&stream, serial); }
    ~OggWriter() { ogg_stream_clear(&stream); }

    void put(ogg_packet& packet) { ogg_stream_packetin(&stream, &packet); }
    void pages(bool flush)
    {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    }
};

// Encodes `frames` frames of a quiet tone (each channel a pitch of its own) as one logical Ogg Vorbis
// stream with libvorbisenc and appends it to `out`. `serial` names the stream: two appended with
// different serials form a chained stream. With `silentPackets`, the audio is replaced by that many
// one-byte packets, each a long block whose channels are all unused: silence that decodes to a
// thousand times its size.
void appendOgg(Bytes& out, int channels, long rate, std::size_t frames, int serial = 1, int silentPackets = 0)
{
    vorbis_info info;
    vorbis_info_init(&info);
    ASSERT_EQ(vorbis_encode_init_vbr(&info, channels, rate, 0.1f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    OggWriter writer(serial, out);

    ogg_packet identification, comments, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup);
    writer.put(identification);
    writer.put(comments);
    writer.put(setup);
    writer.pages(true);

    if (silentPackets > 0) {
        // Type 0 (audio), mode 1 (long), both neighbours long, every floor unused: bits 0111 0000 read
        // from the lowest.
        unsigned char silent = 0x0E;
        for (int i = 0; i < silentPackets; ++i) {
            ogg_packet packet{};
            packet.packet = &silent;
            packet.bytes = 1;
            packet.packetno = 3 + i;
            packet.granulepos = ogg_int64_t(i) * vorbis_info_blocksize(&info, 1) / 2;
            packet.e_o_s = i + 1 == silentPackets;
            writer.put(packet);
            writer.pages(false);
        }
    } else {
        auto drain = [&] {
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                ogg_packet packet;
                while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                    writer.put(packet);
                    writer.pages(false);
                }
            }
        };
        for (std::size_t at = 0; at < frames; at += 1024) {
            const int n = int(std::min<std::size_t>(1024, frames - at));
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer[c][i] = 0.25f * float(std::sin(0.05 * (c + 1) * double(at + std::size_t(i))));
            vorbis_analysis_wrote(&dsp, n);
            drain();
        }
        vorbis_analysis_wrote(&dsp, 0);
        drain();
    }
    writer.pages(true);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

Bytes ogg(int channels, long rate, std::size_t frames)
{
    Bytes out;
    appendOgg(out, channels, rate, frames);
    return out;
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

// libvorbisfile's own reading of the file at `path` (it opens, reads and seeks the file itself, through
// the C library), as interleaved stereo.
std::vector<float> referenceDecode(const std::string& path)
{
    std::vector<float> out;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return out;
    for (;;) {
        float** pcm = nullptr;
        int link = 0;
        const long count = ov_read_float(&file, &pcm, 4096, &link);
        if (count == OV_HOLE) continue;
        if (count <= 0) break;
        const int channels = ov_info(&file, link)->channels;
        for (long i = 0; i < count; ++i) {
            out.push_back(pcm[0][i]);
            out.push_back(pcm[channels - 1][i]);
        }
    }
    ov_clear(&file);
    return out;
}

TEST(SampleDecoding, TheShowsSoundtrackDecodesWholeAsItAlwaysSounded)
{
    DecodeResult decoded = decodeSampleFile(soundtrack, 1.0f);
    ASSERT_TRUE(decoded.ok()) << decoded.error << "; " << noSoundtrack;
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

    // Every value as libvorbisfile gives it reading the file on its own: the loader's reading (its
    // source, blocks, reservation and growth) changes none.
    const std::vector<float> reference = referenceDecode(soundtrack);
    ASSERT_EQ(s.data.size(), reference.size());
    const auto [at, in] = std::mismatch(s.data.begin(), s.data.end(), reference.begin());
    EXPECT_EQ(at, s.data.end()) << "first different at frame " << (at - s.data.begin()) / 2;
}

TEST(SampleDecoding, OggVolumeFactorAndABrokenOffStream)
{
    // The first 100 kB of the soundtrack: the stream breaks off and plays up to the break.
    Bytes bytes = readFile(soundtrack);
    ASSERT_GT(bytes.size(), 100000u) << noSoundtrack;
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

TEST(SampleDecoding, ADamagedPageInsideAnOggStreamIsSkipped)
{
    // One byte changed half-way: that page fails its checksum and is lost; the rest plays.
    Bytes bytes = readFile(soundtrack);
    ASSERT_GT(bytes.size(), 100000u) << noSoundtrack;
    bytes[bytes.size() / 2] ^= 0x55;
    DecodeResult decoded = decodeOgg(bytes, 1.0f);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_LT(decoded.sample.frames(), 84u * 44100u);
    EXPECT_GT(decoded.sample.frames(), 82u * 44100u);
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

TEST(SampleDecoding, OggStreamsKeepTheirRateLengthAndSides)
{
    struct Case {
        const char* what;
        Bytes bytes;
        unsigned rate;
        std::size_t frames;
        bool sidesEqual;
    };
    Bytes chain = ogg(2, 44100, 5000);
    appendOgg(chain, 2, 44100, 7000, 2);
    const Case cases[] = {
        {"mono is copied to both sides", ogg(1, 22050, 3000), 22050, 3000, true},
        {"stereo", ogg(2, 48000, 10000), 48000, 10000, false},
        {"a chain of two streams of one form plays one after the other", chain, 44100, 12000, false},
    };
    for (const Case& c : cases) {
      for (bool seekable : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (seekable ? ", seekable" : ", as a stream"));
        MemorySource source(c.bytes, seekable);
        DecodeResult decoded = decodeOgg(source, 0.5f);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_EQ(decoded.sample.rate, c.rate);
        EXPECT_EQ(decoded.sample.frames(), c.frames);
        // The tone (amplitude 0.25, here at volume 0.5) is there, the volume applied.
        float peak = 0;
        std::size_t equal = 0;
        for (std::size_t i = 0; i < decoded.sample.frames(); ++i) {
            peak = std::max(peak, std::abs(decoded.sample.data[2 * i]));
            equal += decoded.sample.data[2 * i] == decoded.sample.data[2 * i + 1];
        }
        EXPECT_NEAR(peak, 0.125f, 0.03f);
        if (c.sidesEqual)
            EXPECT_EQ(equal, decoded.sample.frames());
        else
            EXPECT_LT(equal, decoded.sample.frames() / 2);
      }
    }
}

// The stream with the granule position of its last page set to `granule` (and the page's checksum to
// match). libvorbisfile reads a seekable stream's length as that position less what the first audio
// page's position says came before it: the claim counts when the audio spans more than one page.
Bytes withLastGranule(Bytes bytes, std::uint64_t granule)
{
    std::size_t last = 0;
    for (std::size_t at = 0; at + 27 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) == 0) last = at;
    }
    for (int i = 0; i < 8; ++i)
        bytes[last + 6 + i] = std::uint8_t(granule >> (8 * i));
    ogg_page page;
    page.header = bytes.data() + last;
    page.header_len = 27 + bytes[last + 26];
    page.body = page.header + page.header_len;
    page.body_len = long(bytes.size() - last) - page.header_len;
    ogg_page_checksum_set(&page);
    return bytes;
}

// One-byte packets decode to a thousand frames of silence each: the bound refuses such a stream while
// it decodes, before its sample grows past the bound; at the bound it decodes in full. A length the
// stream announces is never trusted beyond a reservation within the bound.
TEST(SampleDecoding, SoundsLongerThanTheBoundAreRefused)
{
    Bytes bomb;
    appendOgg(bomb, 2, 44100, 0, 1, 600);
    DecodeResult full = decodeOgg(bomb, 1);
    ASSERT_TRUE(full.ok()) << full.error;
    const std::size_t frames = full.sample.frames();
    EXPECT_GT(frames, 100 * bomb.size()) << bomb.size() << " bytes";
    EXPECT_TRUE(
        std::all_of(full.sample.data.begin(), full.sample.data.end(), [](float v) { return v == 0; }));

    // Four seconds of tone (over several pages) that claim 2^40 frames, and that claim 10.
    const Bytes seconds = ogg(2, 44100, 4 * 44100);
    const Bytes claimsHours = withLastGranule(seconds, std::uint64_t(1) << 40);
    const Bytes claimsLittle = withLastGranule(seconds, 10);
    Bytes pcm = wav(formatChunk(1, 2, 8000, 8), Bytes(200, 128)); // 100 frames
    Bytes pcmClaimsMore = pcm;
    pcmClaimsMore[40] = 0xF0; // the data chunk announces 240 bytes more than there are
    struct Case {
        const char* what;
        Bytes bytes;
        bool isOgg;
        std::size_t maxFrames;
        std::string error;
        std::size_t frames; // give or take a block of 1024 where a claim moves the stream's end
    };
    const Case cases[] = {
        {"Ogg at the bound", bomb, true, frames, "", frames},
        {"Ogg past the bound", bomb, true, frames - 1,
         "longer than the " + std::to_string(frames - 1) + " frames a sample may hold", 0},
        {"Ogg far past the bound", bomb, true, 1000, "longer than the 1000 frames a sample may hold", 0},
        {"Ogg that claims hours, within the bound", claimsHours, true, 180000, "", 176400},
        {"Ogg that claims hours, past the bound", claimsHours, true, 170000,
         "longer than the 170000 frames a sample may hold", 0},
        {"Ogg that claims ten frames", claimsLittle, true, 180000, "", 176400},
        {"WAV at the bound", pcm, false, 100, "", 100},
        {"WAV past the bound", pcm, false, 99, "longer than the 99 frames a sample may hold", 0},
        {"WAV that announces more than it holds", pcmClaimsMore, false, 100, "", 100},
    };
    for (const Case& c : cases) {
        for (bool seekable : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (seekable ? ", seekable" : ", as a stream"));
            MemorySource source(c.bytes, seekable);
            DecodeResult decoded = c.isOgg ? decodeOgg(source, 1, c.maxFrames) : decodeWav(source, 1, c.maxFrames);
            EXPECT_EQ(decoded.error, c.error);
            if (c.bytes == bomb || !c.isOgg)
                EXPECT_EQ(decoded.sample.frames(), c.frames);
            else
                EXPECT_NEAR(double(decoded.sample.frames()), double(c.frames), 1024.0);
            // What the sample keeps is what it holds: the room a claim or the growth made is given back.
            EXPECT_EQ(decoded.sample.data.capacity(), decoded.sample.data.size());
        }
    }
}

// ---- memory -----------------------------------------------------------------------------------------

// The sanitizers' runtimes need the whole address space: the tests in a limited one skip in their builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Runs `decode` in a child process whose address space may grow by only `room` bytes past what it
// holds (as `ulimit -v` limits a shell's); the child passes when `decode` gives true. It leaves by
// _Exit, so that no destructor of the test program runs in it.
void expectInLimitedAddressSpace(std::size_t room, const std::function<bool()>& decode)
{
    EXPECT_EXIT(
        {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            std::ifstream statm("/proc/self/statm");
            std::size_t pages = 0;
            statm >> pages;
            limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(room);
            setrlimit(RLIMIT_AS, &limit);
            std::_Exit(decode() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A FIFO at `path`, a source that cannot seek, fed by a process of its own: `bytes`, written as the
// reader takes them. The writer only opens, writes and closes (a reader that closes early makes its
// writes fail), so it may be forked from any process; it is ended with the feed.
class FifoFeed {
public:
    FifoFeed(const fs::path& path, const Bytes& bytes)
    {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
        }
        writer_ = ::fork();
        if (writer_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
        if (writer_ > 0) return;
        ::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(path.c_str(), O_WRONLY);
        for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += std::size_t(n);
        }
        ::_exit(0);
    }
    ~FifoFeed()
    {
        if (writer_ <= 0) return;
        ::kill(writer_, SIGKILL);
        ::waitpid(writer_, nullptr, 0);
    }
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;

private:
    pid_t writer_ = -1;
};

// False, after telling on standard error what `decoded` gave (the failure message of a child).
bool told(const DecodeResult& decoded)
{
    std::cerr << "decoded " << decoded.sample.frames() << " frames, error \"" << decoded.error << "\"\n";
    return false;
}

// Whether `decoded` failed with `error`.
bool failsWith(const DecodeResult& decoded, const std::string& error)
{
    return (decoded.error == error && decoded.sample.data.empty()) || told(decoded);
}

// A first reservation is made only for what the source's bytes can hold, never for what they announce:
// a 48-byte WAV whose data chunk announces 4 GiB, through a FIFO, and an Ogg file whose last page
// claims 2^40 frames decode in an address space with room for their sound but not for the hour the
// bound allows (1.29 GiB).
TEST(SampleDecoding, ReservationsFollowWhatTheSourceCanHold)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes do not run in a limited address space";
    TestSupport::ScratchDir scratch("zintra-sample-test");
    Bytes chunks;
    putChunk(chunks, "fmt ", formatChunk(1, 2, 48000, 16));
    putChunk(chunks, "data", {0x00, 0x40, 0x00, 0xC0}, 0xFFFFFFF0u);
    const Bytes oneFrame = riff(chunks);
    ASSERT_EQ(oneFrame.size(), 48u);

    const Bytes seconds = ogg(2, 44100, 4 * 44100);
    const fs::path trueOgg = scratch / "seconds.ogg", claimsHours = scratch / "claims-hours.ogg";
    TestSupport::writeFile(trueOgg, seconds);
    TestSupport::writeFile(claimsHours, withLastGranule(seconds, std::uint64_t(1) << 40));
    const DecodeResult expected = decodeSampleFile(trueOgg.string(), 1);
    ASSERT_TRUE(expected.ok()) << expected.error;

    constexpr std::size_t kRoom = 256 * kMiB;
    {
        SCOPED_TRACE("a 48-byte WAV that announces 4 GiB, through a FIFO");
        expectInLimitedAddressSpace(kRoom, [&] {
            const fs::path path = scratch / "one-frame.wav";
            FifoFeed feed(path, oneFrame);
            const DecodeResult decoded = decodeSampleFile(path.string(), 1);
            return (decoded.ok() && decoded.sample.data == std::vector<float>{0.5f, -0.5f}) || told(decoded);
        });
    }
    {
        // Without the last page's position libvorbisfile cannot cut the last block short: the claim
        // may add up to a block of frames at the end.
        SCOPED_TRACE("an Ogg file whose last page claims 2^40 frames");
        expectInLimitedAddressSpace(kRoom, [&] {
            const DecodeResult decoded = decodeSampleFile(claimsHours.string(), 1);
            const SampleValues& values = decoded.sample.data;
            const std::size_t frames = expected.sample.frames();
            return (decoded.sample.frames() >= frames && decoded.sample.frames() <= frames + 1024 &&
                    std::equal(expected.sample.data.begin(), expected.sample.data.end(), values.begin())) ||
                   told(decoded);
        });
    }
}

// A stream that announces no length grows in bounded steps and is refused at the bound, before a
// growth past it: through a FIFO, one-byte silent packets that decode to just past the bound are
// refused with the bound's text, at a low bound and at the real one in an address space with room for
// the bound's sample and 64 MiB more, not for a copy of it.
TEST(SampleDecoding, AStreamPastTheBoundIsRefusedBeforeItsMemory)
{
    TestSupport::ScratchDir scratch("zintra-sample-test");
    Bytes bomb;
    appendOgg(bomb, 2, 44100, 0, 1, 600);
    const std::size_t frames = decodeOgg(bomb, 1).sample.frames();
    for (const std::size_t maxFrames : {frames, frames - 1}) {
        SCOPED_TRACE("a bound of " + std::to_string(maxFrames) + " frames for " + std::to_string(frames));
        const fs::path path = scratch / ("bound-" + std::to_string(maxFrames) + ".ogg");
        FifoFeed feed(path, bomb);
        const DecodeResult decoded = decodeSampleFile(path.string(), 1, maxFrames);
        if (maxFrames == frames) {
            EXPECT_TRUE(decoded.ok()) << decoded.error;
            EXPECT_EQ(decoded.sample.frames(), frames);
        } else {
            EXPECT_EQ(decoded.error, path.string() + ": longer than the " + std::to_string(maxFrames) +
                                         " frames a sample may hold");
        }
    }

    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes do not run in a limited address space";
    // Packets of 1024 frames each, the first giving none.
    Bytes overAnHour;
    appendOgg(overAnHour, 2, 44100, 0, 1, int(kMaxSampleFrames / 1024 + 2));
    const std::size_t boundBytes = kMaxSampleFrames * 2 * sizeof(float);
    expectInLimitedAddressSpace(boundBytes + 64 * kMiB, [&] {
        const fs::path path = scratch / "over-an-hour.ogg";
        FifoFeed feed(path, overAnHour);
        return failsWith(decodeSampleFile(path.string(), 1),
                         path.string() + ": longer than the 172800000 frames a sample may hold");
    });
}

// Memory running out while a sound decodes is the loader's error text, not an exception: a WAV file of
// 4 GiB (sparse: its 8-bit data reads as zeros and takes no disk) under a bound that allows it reserves
// its 32 GiB of float stereo frames, far more than the child's address space has room for.
TEST(SampleDecoding, RunningOutOfMemoryIsAnError)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtimes do not run in a limited address space";
    TestSupport::ScratchDir scratch("zintra-sample-test");
    const fs::path path = scratch / "four-gigabytes.wav";
    Bytes chunks;
    putChunk(chunks, "fmt ", formatChunk(1, 1, 8000, 8));
    putChunk(chunks, "data", {}, 0xFFFFFFF0u);
    TestSupport::writeFile(path, riff(chunks));
    fs::resize_file(path, std::uintmax_t(1) << 32);
    expectInLimitedAddressSpace(1024 * kMiB, [&] {
        return failsWith(decodeSampleFile(path.string(), 1, std::size_t(1) << 40),
                         path.string() + ": not enough memory to decode it");
    });
}

// The sample's values are a vector of floats: they grow by appending or resizing (new values 0), are
// copied apart, moved out, compared with a vector, and give back their room.
TEST(SampleDecoding, SampleValuesAreAVectorOfFloats)
{
    SampleValues values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(float(i));
    values.resize(1002);
    ASSERT_EQ(values.size(), 1002u);
    EXPECT_EQ(values[999], 999.0f);
    EXPECT_EQ(values[1001], 0.0f);

    SampleValues copy = values;
    copy[0] = -1;
    EXPECT_EQ(values[0], 0.0f);
    SampleValues moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved[0], -1.0f);
    EXPECT_FALSE(moved == values);

    values.resize(3);
    values.shrink_to_fit();
    EXPECT_EQ(values, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(values.capacity(), 3u);
    moved = values;
    EXPECT_EQ(moved, values);
    values.resize(0);
    values.shrink_to_fit();
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(values.capacity(), 0u);
    EXPECT_EQ(values.begin(), values.end());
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
    Bytes ogg = readFile(soundtrack);
    ASSERT_GT(ogg.size(), 100u) << noSoundtrack;
    Bytes oggHead(ogg.begin(), ogg.begin() + 100);
    Bytes threeChannels = ::ogg(3, 8000, 800);
    Bytes changingChain = ::ogg(2, 44100, 3000);
    appendOgg(changingChain, 1, 22050, 3000, 2);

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
         "not a playable Ogg Vorbis stream: no complete Vorbis headers found (libvorbisfile error -132)"},
        {"WAV bytes as Ogg", true, wav(pcm16, {0, 0}),
         "not a playable Ogg Vorbis stream: no complete Vorbis headers found (libvorbisfile error -132)"},
        {"the first 100 bytes of an Ogg file", true, oggHead,
         "not a playable Ogg Vorbis stream: no complete Vorbis headers found (libvorbisfile error -132)"},
        {"three channels", true, threeChannels, "unsupported channel count 3 (mono and stereo only)"},
        {"a chain that changes rate and channels", true, changingChain,
         "chained Ogg Vorbis streams of different forms (2 channels at 44100 Hz, then 1 channel at 22050 "
         "Hz)"},
        // Crafted files that crashed the former decoder, or made it take 2 GB.
        {"a setup that crashed the former decoder", true, readFile(fixture("segv-891B.ogg")),
         "not a playable Ogg Vorbis stream: no complete Vorbis headers found (libvorbisfile error -132)"},
        {"a setup that took 2 GB in the former decoder", true, readFile(fixture("rss-2GB-decodes-8689B.ogg")),
         "not a playable Ogg Vorbis stream: no complete Vorbis headers found (libvorbisfile error -132)"},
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

    // A directory where the file should be, and a file whose reads fail (the process's own memory at
    // address 0: the system answers every read with EIO, for root too): each is the loader's error.
    fs::create_directory(dir / "folder.ogg");
    fs::create_symlink("/proc/self/mem", dir / "memory.ogg");
    fs::create_symlink("/proc/self/mem", dir / "memory.wav");
    const std::string folder = (dir / "folder.ogg").string(), memoryOgg = (dir / "memory.ogg").string(),
                      memoryWav = (dir / "memory.wav").string();

    struct Case {
        std::string path, error;
    };
    const Case cases[] = {
        {folder, folder + ": cannot read the file (Is a directory)"},
        {memoryOgg, memoryOgg + ": cannot read the file (Input/output error)"},
        {memoryWav, memoryWav + ": cannot read the file (Input/output error)"},
        {garbage, garbage + ": not a playable Ogg Vorbis stream: no complete Vorbis headers found "
                            "(libvorbisfile error -132)"},
        {wrongType, wrongType + ": unsupported sound file type (\"ogg\" or \"wav\" expected)"},
        {misnamed, misnamed + ": not a playable Ogg Vorbis stream: no complete Vorbis headers found "
                              "(libvorbisfile error -132)"},
        {(dir / "missing.ogg").string(),
         (dir / "missing.ogg").string() + ": cannot open the file (No such file or directory)"},
        {"music", "music: unsupported sound file type (\"ogg\" or \"wav\" expected)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(decodeSampleFile(c.path, 1).error, c.error);
    }
    fs::remove_all(dir);
}

} // namespace
