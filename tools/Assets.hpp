#pragma once
// The generated assets of the show. Every generator is deterministic: the same build writes the same
// bytes on every run.

#include <cstdint>
#include <string>
#include <vector>

namespace Assets {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom, channels interleaved
};

// 512 x 512 RGB, a tileable surface of weathered metal with rust patches.
Image rustyMetal();
// 64 x 64 RGBA, a soft round spot fading to transparent at the edge.
Image particle();

// A stereo sound, one sample array per channel, samples in [-1, 1].
struct Sound {
    int rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

// The soundtrack: a little over 80 seconds of drums, bass, chords and a lead at 44.1 kHz.
Sound soundtrack();

// Ogg Vorbis encoding of a sound (variable bit rate, quality in [-0.1, 1]).
std::vector<std::uint8_t> encodeVorbis(const Sound& sound, float quality);

// A JPEG file of a grey or RGB image (quality in [1, 100]; ImageFiles.cpp).
std::vector<std::uint8_t> encodeJpeg(const Image& image, int quality);
// A PNG file of an image of 1 to 4 channels: grey, grey and alpha, RGB, RGBA (ImageFiles.cpp).
std::vector<std::uint8_t> encodePng(const Image& image);

} // namespace Assets
