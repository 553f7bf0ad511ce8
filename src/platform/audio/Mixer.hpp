#pragma once
// The sample mixer: a fixed number of tracks played over a sound output.
//
// `Mixer` opens one output stream (2 channels, signed 16-bit, the given rate, buffers of the given
// frame count) when it is made, and keeps it playing until `shutdown`: silence while no track plays,
// so a sound server that is slow to start a new stream (an idle one can take two seconds) does so
// while the caller's own start-up goes on. The stream's thread fills each buffer from a `TrackTable`.
// The table is the only state the two threads share, the tracks and the master volume, and one
// mutex guards it: every mixer operation takes it briefly, and the audio thread holds it while it
// mixes a buffer (about 50 microseconds for two tracks, against 23 ms of sound per 1,024-frame
// buffer). Decoding happens on the caller's thread before the lock is taken, and the audio thread
// never frees a sample (see Mix.hpp). The audio thread asks for real-time scheduling (round robin,
// the lowest priority); where the system refuses it, it runs at normal priority.
//
// The output: through a PulseAudio server when one answers (the server's default sink;
// PulseOutput.hpp), else through the first other sound system RtAudio was built with that has a
// device that can play: its default output when that has output channels, else the first device that
// has, trying each such device and then the next system. Through RtAudio each buffer is heard after
// the delay the sound system reports as its callback comes (ALSA's: the frames the device holds, read
// afresh after every write), and the output ran dry when the library says so or when a callback comes
// more than a buffer after the last buffer's end was heard.
//
// Time: every buffer is mixed knowing when its first frame will be heard. `playInStep` plays a
// sample held in step with the steady clock: it gives the time its first frame will be heard, and
// the mixer keeps each later frame at its time from then on (Mix.hpp): in steady play it moves the
// track when it finds it more than 20 ms away, and after the output ran dry (the audio thread was late
// or the whole program stood still) the sound comes back with the next buffer the output plays,
// faded in, exactly in step. That time only counts once the output plays the stream: an idle
// PulseAudio null sink has rendered up to two seconds ahead before a new stream comes, and takes the
// stream only once that has passed, since it rewinds only as far as the new stream's latency. (A
// stream that asks for two seconds of latency is taken at once, but a null sink keeps what it has
// rendered ahead when the latency is lowered later, so the wait only moves.) So `playInStep` waits
// until the sink has taken the stream's first frames, at most until `kStartWait` after the mixer
// opened (the wait overlaps the caller's start-up). A caller that starts its clock at that time has
// pictures and sound in step.
//
// Opening waits at most `kOpenWait` for an output, all sound systems together: a sound server that
// takes the connection and does not answer (stopped, or hung) would otherwise hold the caller for
// libpulse's own 30 s, and once more through ALSA, whose PulseAudio plugin reaches the same server.
// libpulse's waits end at the deadline (PulseOutput.hpp); RtAudio cannot be interrupted while it
// waits inside ALSA, so it probes and opens on a thread of its own, which the mixer waits for until
// the deadline and no longer. An opening given up goes on by itself on that thread: it opens and
// starts nothing more, closes whatever it had opened, and keeps the table it was given (shared; the
// mixer has let go of it) alive until then; its lines are dropped, so nothing of it is written or
// heard. Nothing waits for it afterwards, neither `shutdown` nor the process's exit.
//
// Without an output device (no device, or none that can be opened) the mixer writes one line,
// "<program>: audio: no output device; continuing without sound", to standard error and stays silent:
// loading, playing, the master volume and stopping then do nothing, so a show keeps its timing. So
// does a sound system that has not answered by the deadline, with the line "<program>: audio: the
// sound server did not answer in time; continuing without sound". The mixer owns its stream:
// `shutdown` (or the destructor) stops and closes it, after which the mixer is silent. Mixer
// operations belong to one thread, except `load`, which may run on another while that thread goes on
// with anything but `shutdown`; errors the output reports from its own thread are written to standard
// error as "<program>: audio: <text>".
//
// Every line of the mixer goes through one writer (Output.hpp): an audio thread only queues its line,
// and the writer's own thread writes it, whole and at once, never under an audio lock. The lines the
// mixer writes for its caller (no output, no answer, a file that does not decode) are written by the
// time the call returns; `shutdown` returns once what its output reported is written, and the
// process's exit waits for what is queued.

#include "platform/audio/Mix.hpp"
#include "platform/audio/Sample.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Platform::Audio {

// The tracks and the master volume, shared by the mixer's operations and the audio thread.
class TrackTable {
public:
    TrackTable(unsigned trackCount, unsigned outputRate);

    // Puts `track` on the first free slot; false when every slot is playing.
    bool play(Track track);
    // Puts `track` on the first free slot held in step, its frame 0 due at the first frame of the next
    // buffer the audio thread mixes, as the last buffer's time says, but no sooner than `now` and no
    // later than a second after it. Gives that time, or nothing when every slot is playing.
    std::optional<Clock::time_point> playInStep(Track track, Clock::time_point now);
    // The master volume (left, right): from the next buffer on, or reached on the frame heard at `at`,
    // gliding there from the volume at the next buffer's first frame, or at `from` (`MasterLevel`).
    void setMasterVolume(float left, float right, std::optional<Clock::time_point> at = std::nullopt,
                         std::optional<Clock::time_point> from = std::nullopt);
    // Stops every track playing `sample`.
    void stop(const Sample* sample);
    void stopAll();

    // Waits until a buffer was mixed for an output that plays, or until `until`; whether it was.
    bool waitUntilPlaying(Clock::time_point until);
    // When the first frame of the next buffer the audio thread mixes will be heard, as the last
    // buffer's time says, but no sooner than `now`; nothing before the first buffer.
    std::optional<Clock::time_point> nextHeardAt(Clock::time_point now);

    // The audio thread's side: mixes the next buffer (left, right, ...), whose first frame will be
    // heard at `heardAt`, and advances the tracks. `outputPlaying`: the output has begun to play the
    // stream, so that `heardAt` is the output's own time, not a guess before it started.
    // `afterSilence`: the output ran dry before this buffer (`keepInStep`).
    void render(std::span<std::int16_t> out, Clock::time_point heardAt, bool outputPlaying,
                bool afterSilence = false) noexcept;

private:
    std::mutex lock_;
    std::condition_variable playing_;
    std::vector<Track> tracks_;
    MasterLevel master_;
    unsigned outputRate_;
    std::optional<Clock::time_point> nextHeardAt_; // the first frame of the next buffer, once one was mixed
    bool outputPlaying_ = false;
};

// A loaded sample; empty when the mixer is silent or the file did not decode.
struct SampleHandle {
    std::shared_ptr<const Sample> sample;

    explicit operator bool() const { return sample != nullptr; }
};

// How long after it was opened the output may take to begin playing before a sound is started in
// step all the same (an idle sound server can hold a new stream back for two seconds).
inline constexpr std::chrono::milliseconds kStartWait{2500};

// How long making a mixer waits for a sound system to answer before it goes on without sound (a
// connection not answered by then counts as no output).
inline constexpr std::chrono::milliseconds kOpenWait{2000};

class Mixer {
public:
    // `program` starts the mixer's lines on standard error (and names the stream for the sound server).
    Mixer(std::string program, unsigned trackCount, unsigned frequency, unsigned bufferFrames);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Whether a stream is open, i.e. the operations below have any effect.
    bool hasOutput() const { return tracks_ != nullptr; }

    // Decodes a sound file ("ogg" or "wav") scaled by `volume`. A file that does not decode writes
    // "<program>: audio: <path>: <reason>" to standard error and gives an empty handle.
    SampleHandle load(const std::string& path, float volume) const;
    // Plays the sample from its start on a free track; nothing happens when every track is busy or the
    // handle is empty. A pitch that is not a positive number, or a disparity that is not finite, is
    // refused with a warning on standard output.
    void play(const SampleHandle& sample, float left, float right, float disparity, float pitch);
    // Plays the sample as `play` does, held in step with the steady clock, and gives the time its
    // first frame will be heard; the time of the call when nothing plays (silent mixer, empty handle,
    // no free track, a refused pitch). First waits until the output plays the stream, at most until
    // `kStartWait` after the mixer was made.
    Clock::time_point playInStep(const SampleHandle& sample, float left, float right, float disparity,
                                 float pitch);
    // Scales everything played from the next buffer on; with a heard time `at`, glides there from the
    // volume at the next buffer's first frame, to be (left, right) on the frame heard at `at` and hold
    // it after (at once when the next buffer is heard after `at`). With a heard time `from` as well,
    // the volume holds until the frame heard at `from`, and glides from there.
    void setMasterVolume(float left, float right, std::optional<Clock::time_point> at = std::nullopt,
                         std::optional<Clock::time_point> from = std::nullopt);
    // When the next buffer, the first one a master volume set now scales, will begin to be heard;
    // nothing when silent or before the output's first buffer.
    std::optional<Clock::time_point> nextHeardAt() const;
    // Stops the tracks playing this sample.
    void stop(const SampleHandle& sample);
    void stopAll();
    // Stops and closes the stream; from then on the mixer is silent.
    void shutdown();

    // The running output (opaque here).
    class Output;

private:
    std::optional<Track> track(const SampleHandle& sample, float left, float right, float disparity,
                               float pitch) const;

    std::string program_;
    unsigned frequency_;
    Clock::time_point opened_; // when the output was opened
    std::shared_ptr<TrackTable> tracks_; // null when silent; shared with an RtAudio output's opening
    std::unique_ptr<Output> output_;     // declared after the table: the stream goes first
};

// The order in which the devices of one sound system are tried: the default output when it has
// output channels, then every other device that has, in their order.
struct DeviceSummary {
    unsigned outputChannels = 0;
    bool isDefaultOutput = false;
};
std::vector<unsigned> outputCandidates(std::span<const DeviceSummary> devices);

} // namespace Platform::Audio
