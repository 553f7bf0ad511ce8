#pragma once
// Generated samples and the mixer's output as plain values, shared by the audio tests.

#include "platform/audio/Mix.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace AudioTest {

using Platform::Audio::Sample;

// `frames` frames at `rate`; `side(frame, channel)` gives each value.
inline std::shared_ptr<const Sample> makeSample(unsigned rate, std::size_t frames,
                                                const std::function<float(std::size_t, int)>& side)
{
    auto sample = std::make_shared<Sample>();
    sample->rate = rate;
    for (std::size_t i = 0; i < frames; ++i) {
        sample->data.push_back(side(i, 0));
        sample->data.push_back(side(i, 1));
    }
    return sample;
}

// A sine tone of `hz` at amplitude `level` on both sides.
inline std::shared_ptr<const Sample> tone(unsigned rate, std::size_t frames, double hz, float level)
{
    return makeSample(rate, frames, [=](std::size_t i, int) {
        return level * static_cast<float>(std::sin(2 * M_PI * hz * double(i) / rate));
    });
}

// `frames` frames of the mix of `tracks`.
inline std::vector<std::int16_t> mix(std::vector<Platform::Audio::Track>& tracks, std::size_t frames,
                                     Platform::Audio::MasterVolume master = {})
{
    std::vector<std::int16_t> out(2 * frames);
    Platform::Audio::mixTracks(tracks, master, out);
    return out;
}

// Whether frames [from, to) of an interleaved buffer are all zero.
inline bool silent(const std::vector<std::int16_t>& out, std::size_t from, std::size_t to)
{
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        if (out[i] != 0) return false;
    }
    return true;
}

} // namespace AudioTest
