#pragma once
// The tone of the mixer's output tests (OutputTest.cpp, played by TonePlayer.cpp): a 440 Hz
// sine at half scale on the left; on the right a sawtooth that counts the frames, 1 to 32767 over and
// over, so that the frame a recorded value comes from can be read off the right side, and a jump of
// any length (with the left side for multiples of the sawtooth's length) shows. Played at the output's
// rate and pitch 1, the mixer passes its values through unchanged, and so does a sound server that
// plays one stream at full volume: the recording holds `toneValue` exactly.

#include "platform/audio/Mix.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

namespace AudioTest {

inline constexpr unsigned kToneRate = 44100;
inline constexpr std::int64_t kToneCount = 32767; // the sawtooth's length, in frames

// The tone's value at `frame` on `side` (0 left, 1 right), as a float sample.
inline float toneValue(std::int64_t frame, int side)
{
    if (side == 1) return float(frame % kToneCount + 1) / 32767.0f;
    return 0.5f * float(std::sin(2 * M_PI * 440.0 * double(frame) / kToneRate));
}

// ... and as the mixer writes it.
inline std::int16_t toneValue16(std::int64_t frame, int side)
{
    return std::int16_t(std::lrint(toneValue(frame, side) * 32767.0f));
}

inline std::shared_ptr<const Platform::Audio::Sample> countingTone(std::int64_t frames)
{
    auto sample = std::make_shared<Platform::Audio::Sample>();
    sample->rate = kToneRate;
    for (std::int64_t i = 0; i < frames; ++i) {
        sample->data.push_back(toneValue(i, 0));
        sample->data.push_back(toneValue(i, 1));
    }
    return sample;
}

} // namespace AudioTest
