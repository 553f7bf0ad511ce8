#pragma once
// The sample mixer: a fixed number of tracks played over the default output device.
//
// `Mixer` opens one RtAudio output stream (2 channels, signed 16-bit, the given rate and buffer size)
// whose callback runs on the audio library's thread and fills each buffer from a `TrackTable`. The
// table is the only state the two threads share, the tracks and the master volume, and one mutex
// guards it: every mixer operation takes it briefly, and the callback holds it while it mixes a buffer
// (about 50 microseconds for the show's two tracks, against 23 ms of sound per 1,024-frame buffer).
// The master volume is written under the same lock, so a fade that sets it every frame never races
// the audio thread. Decoding happens on the caller's thread before the lock is taken, and the audio
// thread never frees a sample (see Mix.hpp).
//
// Without an output device (no device, or one that cannot be opened) the mixer writes one line,
// "<program>: audio: no output device; continuing without sound", to standard error and stays silent:
// loading, playing, the master volume and stopping then do nothing, so a show keeps its timing. The
// mixer owns its stream: `shutdown` (or the destructor) stops and closes it, after which the mixer is
// silent. Mixer operations belong to one thread; errors the audio library reports from its own thread
// are written to standard error as "<program>: audio: <text>".
//
// A stream can take a while to start consuming: a sound server may hold a new stream back until its
// device wakes (a second or more on a busy machine), and the music would then run that far behind a
// clock started when it was asked to play. `waitForStart` lets a caller start its clock when the
// audio thread has mixed the first buffer of a sample instead; it polls the table, so the audio
// thread never waits on the caller.

#include "platform/audio/Mix.hpp"
#include "platform/audio/Sample.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class RtAudio;

namespace Platform::Audio {

// The tracks and the master volume, shared by the mixer's operations and the audio thread.
class TrackTable {
public:
    explicit TrackTable(unsigned trackCount);

    // Puts `track` on the first free slot; false when every slot is playing.
    bool play(Track track);
    void setMasterVolume(float left, float right);
    // Stops every track playing `sample`.
    void stop(const Sample* sample);
    void stopAll();
    // False while a track playing `sample` waits for its first buffer to be mixed, else true.
    bool started(const Sample* sample);

    // The audio thread's side: mixes the next buffer (left, right, ...) and advances the tracks.
    void render(std::span<std::int16_t> out) noexcept;

private:
    std::mutex lock_;
    std::vector<Track> tracks_;
    MasterVolume master_;
};

// A loaded sample; empty when the mixer is silent or the file did not decode.
struct SampleHandle {
    std::shared_ptr<const Sample> sample;

    explicit operator bool() const { return sample != nullptr; }
};

class Mixer {
public:
    // `program` starts the mixer's lines on standard error.
    Mixer(std::string program, unsigned trackCount, unsigned frequency, unsigned bufferFrames);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Whether a stream is open, i.e. the operations below have any effect.
    bool hasOutput() const { return tracks_ != nullptr; }

    // Decodes a sound file ("ogg" or "wav") scaled by `volume`. A file that does not decode writes
    // "<program>: audio: <path>: <reason>" to standard error and gives an empty handle.
    SampleHandle load(const std::string& path, float volume);
    // Plays the sample from its start on a free track; nothing happens when every track is busy or the
    // handle is empty. A pitch that is not a positive number, or a disparity that is not finite, is
    // refused with a warning on standard output.
    void play(const SampleHandle& sample, float left, float right, float disparity, float pitch);
    // Waits until the audio thread has mixed the first buffer of the sample's track, at most `limit`;
    // returns at once when the mixer is silent or the sample is not playing.
    void waitForStart(const SampleHandle& sample, std::chrono::milliseconds limit);
    // Scales everything played from the next buffer on.
    void setMasterVolume(float left, float right);
    // Stops the tracks playing this sample.
    void stop(const SampleHandle& sample);
    void stopAll();
    // Stops and closes the stream; from then on the mixer is silent.
    void shutdown();

private:
    std::string program_;
    unsigned frequency_;
    std::unique_ptr<TrackTable> tracks_; // null when silent
    std::unique_ptr<RtAudio> audio_;     // declared after the table: the stream goes first
};

} // namespace Platform::Audio
