#pragma once
// Sound files decoded whole into the mixer's one sample form.
//
// A sample is interleaved stereo single-precision frames (left, right) at the file's own rate, already
// multiplied by the volume factor it was loaded with; a mono file has its one channel copied to both
// sides. Ogg Vorbis goes through stb_vorbis, frame by frame; WAV (RIFF) is read here: integer PCM of
// 8, 16, 24 or 32 bits and 32-bit IEEE float, plain or in the extensible wrapper. Files with more than
// two channels are refused rather than guessed at.
//
// Sound files are untrusted: the decoders never size an allocation from a length the file announces
// (the sample grows as frames actually decode, a WAV data chunk is cut to the bytes that are there),
// and a file that does not decode gives an error text, never a crash or an exception.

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

DecodeResult decodeOgg(std::span<const unsigned char> bytes, float volume);
DecodeResult decodeWav(std::span<const unsigned char> bytes, float volume);

// Reads the file at `path` whole and decodes it by its extension, "ogg" or "wav" (in any letter case).
// Error texts name the path: "<path>: <reason>".
DecodeResult decodeSampleFile(const std::string& path, float volume);

} // namespace Platform::Audio
