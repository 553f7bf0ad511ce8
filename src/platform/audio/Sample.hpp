#pragma once
// Sound files decoded whole into the mixer's one sample form.
//
// A sample is interleaved stereo single-precision frames (left, right) at the file's own rate, already
// multiplied by the volume factor it was loaded with; a mono file has its one channel copied to both
// sides. Ogg Vorbis goes through libvorbisfile, the reference decoder, reading the bytes from memory as
// a stream (front to back, no seeking), so the file's own claims about its length are never consulted
// and only one chained link's setup is held at a time. WAV (RIFF) is read here: integer PCM of 8, 16,
// 24 or 32 bits and 32-bit IEEE float, plain or in the extensible wrapper. Files with more than two
// channels are refused rather than guessed at.
//
// Sound files are untrusted. A file that does not decode gives one error text, never a crash or an
// exception, and memory follows the decoded length, never a length the file announces:
// - A sample holds at most `kMaxSampleFrames` frames (one hour at 48 kHz, 1.29 GiB as float stereo);
//   a longer sound is refused before its sample is allocated. An Ogg stream is decoded twice for this:
//   the first pass only counts its frames (a few kilobytes of packets can decode to hours of silence),
//   the second fills a sample of exactly that size. A WAV data chunk is cut to the bytes that are there,
//   so its frame count is known from them.
// - A stream that breaks off, or whose later data is damaged, plays up to the break, as other players
//   do; gaps the decoder can skip are skipped. Chained Ogg streams play one after the other when they
//   share the channel count and rate; a chain that changes either is refused.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace Platform::Audio {

struct Sample {
    unsigned rate = 0;       // frames per second
    std::vector<float> data; // left, right, left, right, ...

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

// `maxFrames` lowers the bound (tests and fuzzing use a small one); longer sounds are refused.
DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume,
                       std::size_t maxFrames = kMaxSampleFrames);
DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume,
                       std::size_t maxFrames = kMaxSampleFrames);

// Reads the file at `path` whole and decodes it by its extension, "ogg" or "wav" (in any letter case).
// Error texts name the path: "<path>: <reason>".
DecodeResult decodeSampleFile(const std::string& path, float volume);

} // namespace Platform::Audio
