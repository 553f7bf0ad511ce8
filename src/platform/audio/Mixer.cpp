#include "platform/audio/Mixer.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

namespace Platform::Audio {

// ---- the shared table -----------------------------------------------------------------------------

namespace {

// How long `frames` frames at `rate` play.
Clock::duration framesLength(std::int64_t frames, unsigned rate)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / rate));
}

} // namespace

TrackTable::TrackTable(unsigned trackCount, unsigned outputRate) : tracks_(trackCount), outputRate_(outputRate) {}

bool TrackTable::play(Track track)
{
    // The slot's previous sample is released here, after the lock, never by the audio thread.
    Track previous;
    std::lock_guard guard(lock_);
    for (Track& slot : tracks_) {
        if (!slot.playing) {
            previous = std::move(slot);
            slot = std::move(track);
            return true;
        }
    }
    return false;
}

std::optional<Clock::time_point> TrackTable::playInStep(Track track, Clock::time_point now)
{
    Track previous;
    std::lock_guard guard(lock_);
    for (Track& slot : tracks_) {
        if (!slot.playing) {
            // Read under the lock that the next render takes: the track starts with the buffer after
            // the last one mixed.
            const Clock::time_point due = std::clamp(nextHeardAt_.value_or(now), now, now + std::chrono::seconds(1));
            track.heardFrom = due;
            track.placed = false;
            previous = std::move(slot);
            slot = std::move(track);
            return due;
        }
    }
    return std::nullopt;
}

void TrackTable::setMasterVolume(float left, float right)
{
    std::lock_guard guard(lock_);
    master_ = {left, right};
}

void TrackTable::stop(const Sample* sample)
{
    std::lock_guard guard(lock_);
    for (Track& track : tracks_) {
        if (track.sample.get() == sample) track.playing = false;
    }
}

void TrackTable::stopAll()
{
    std::lock_guard guard(lock_);
    for (Track& track : tracks_)
        track.playing = false;
}

bool TrackTable::waitUntilPlaying(Clock::time_point until)
{
    std::unique_lock guard(lock_);
    return playing_.wait_until(guard, until, [this] { return outputPlaying_; });
}

void TrackTable::render(std::span<std::int16_t> out, Clock::time_point heardAt, bool outputPlaying) noexcept
{
    {
        std::lock_guard guard(lock_);
        MasterVolume master = master_; // read here, under the lock, not inside the call
        keepInStep(tracks_, heardAt, outputRate_);
        mixTracks(tracks_, master, out);
        nextHeardAt_ = heardAt + framesLength(std::int64_t(out.size() / 2), outputRate_);
        if (outputPlaying == outputPlaying_) return;
        outputPlaying_ = outputPlaying;
    }
    playing_.notify_all();
}

std::vector<unsigned> outputCandidates(std::span<const DeviceSummary> devices)
{
    std::vector<unsigned> order;
    for (unsigned i = 0; i < devices.size(); ++i) {
        if (devices[i].isDefaultOutput && devices[i].outputChannels > 0) order.push_back(i);
    }
    for (unsigned i = 0; i < devices.size(); ++i) {
        if (!devices[i].isDefaultOutput && devices[i].outputChannels > 0) order.push_back(i);
    }
    return order;
}

// ---- the outputs ----------------------------------------------------------------------------------

// A running output stream; destroying it stops and closes the stream.
class Mixer::Output {
public:
    virtual ~Output() = default;
};

namespace {

// Errors from the audio threads: the program name of the last mixer that opened a stream is kept
// here for RtAudio's error callback, which carries no user data.
std::mutex& reportLock()
{
    static std::mutex lock;
    return lock;
}

std::string& reportProgram()
{
    static std::string program;
    return program;
}

void report(const std::string& text)
{
    std::lock_guard guard(reportLock());
    std::cerr << reportProgram() << ": audio: " << text << std::endl;
}

void reportAudioError(RtAudioError::Type type, const std::string& text)
{
    if (type != RtAudioError::DEBUG_WARNING) report(text);
}

// Asks for round-robin real-time scheduling of the calling thread at the lowest priority; where the
// system refuses it (no privilege, no real-time budget), the thread keeps its normal scheduling.
void askForRealTime()
{
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

// The server's latency target for the stream, in buffers.
constexpr unsigned kPulseBuffers = 4;

// A time of the calendar clock (which the sound server stamps its reports with) on the steady clock.
Clock::time_point steadyTime(const timeval& wall)
{
    const auto wallNow = std::chrono::system_clock::now();
    const Clock::time_point now = Clock::now();
    const std::chrono::system_clock::time_point at{std::chrono::seconds(wall.tv_sec) +
                                                   std::chrono::microseconds(wall.tv_usec)};
    return now + std::chrono::duration_cast<Clock::duration>(at - wallNow);
}

// A PulseAudio playback stream on the server's default sink, fed on the event thread of libpulse's
// threaded main loop: whenever the server asks for sound, the frames asked for are mixed (in pieces
// of at most one buffer) and written, which paces the mixing at the output's rate.
class PulseOutput final : public Mixer::Output {
public:
    // Null when no server answers or it refuses the stream.
    static std::unique_ptr<PulseOutput> open(const std::string& program, TrackTable& table, unsigned rate,
                                             unsigned frames)
    {
        auto output = std::unique_ptr<PulseOutput>(new PulseOutput(table, rate, frames));
        if (!output->connect(program)) return nullptr;
        return output;
    }

    ~PulseOutput() override
    {
        // The event thread ends first (within one buffer's mixing), so no callback runs on what follows.
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr); // closing is no failure
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

private:
    PulseOutput(TrackTable& table, unsigned rate, unsigned frames)
        : table_(table), rate_(rate), frames_(frames), buffer_(2 * std::size_t(frames))
    {
    }

    // The main loop's lock, held by the opening thread while it waits for the server.
    class Locked {
    public:
        explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
        ~Locked() { pa_threaded_mainloop_unlock(loop_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    bool connect(const std::string& program)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), program.c_str());
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseOutput::contextChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
        Locked locked(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        for (pa_context_state_t state; (state = pa_context_get_state(context_)) != PA_CONTEXT_READY;) {
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate_, 2};
        stream_ = pa_stream_new(context_, "sound", &spec, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &PulseOutput::streamChanged, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::writable, this);
        // The whole latency is asked for (the server splits it between the stream's buffer and the
        // sink); the rest is the server's choice.
        const pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(kPulseBuffers * frames_ * kFrameBytes),
                                        std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1)};
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            return false;
        for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
            if (!PA_STREAM_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        connected_ = true;
        return true;
    }

    // Event thread callbacks (the main loop's lock is held).
    static void contextChanged(pa_context*, void* self) { static_cast<PulseOutput*>(self)->changed(); }
    static void streamChanged(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->changed(); }
    static void writable(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->fill(); }
    static void timingUpdated(pa_stream*, int, void* self) { static_cast<PulseOutput*>(self)->timingAsked_ = false; }

    void changed()
    {
        pa_threaded_mainloop_signal(loop_, 0);
        if (!connected_ || failed_) return;
        const bool good = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
                          (!stream_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)));
        if (!good) fail();
    }

    void fail()
    {
        failed_ = true;
        report(std::string("the sound server stopped the stream: ") + pa_strerror(pa_context_errno(context_)));
    }

    void fill()
    {
        if (!realTimeAsked_) {
            askForRealTime();
            realTimeAsked_ = true;
        }
        for (std::size_t room; !failed_ && (room = pa_stream_writable_size(stream_)) != std::size_t(-1) &&
                               room >= kFrameBytes;) {
            const std::size_t frames = std::min<std::size_t>(room / kFrameBytes, frames_);
            const std::span<std::int16_t> out(buffer_.data(), 2 * frames);
            bool playing = false;
            const std::optional<Clock::time_point> reported = reportedTime(playing);
            if (playing && !playing_) clock_.restart(); // the first report that counts is taken as it is
            playing_ = playing_ || playing;
            const Clock::time_point heardAt =
                clock_.next(reported, Clock::now(), framesLength(std::int64_t(frames), rate_));
            table_.render(out, heardAt, playing_);
            if (pa_stream_write(stream_, out.data(), frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                fail();
                return;
            }
            written_ += std::int64_t(frames);
        }
        // A fresh report for the next time the server asks.
        if (!timingAsked_ && !failed_) {
            if (pa_operation* asked = pa_stream_update_timing_info(stream_, &PulseOutput::timingUpdated, this)) {
                timingAsked_ = true;
                pa_operation_unref(asked);
            }
        }
    }

    // When the next frame written will be heard, by the server's last timing report: at the report's
    // time the sink's latency later the stream's read position is heard, and the frames after it one
    // after the other, up to the frames written since. The report may be older than the last frames
    // written, which changes nothing as long as the stream has not run dry since; when it has, this
    // time is in the past. Nothing before the first report. `playing` tells whether the sink had
    // begun to take the stream's frames by the report's time.
    std::optional<Clock::time_point> reportedTime(bool& playing) const
    {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!info || info->read_index_corrupt) return std::nullopt;
        playing = info->read_index > 0;
        const std::int64_t ahead = written_ - info->read_index / std::int64_t(kFrameBytes);
        return steadyTime(info->timestamp) + std::chrono::microseconds(info->sink_usec) + framesLength(ahead, rate_);
    }

    static constexpr std::size_t kFrameBytes = 4; // 2 channels of 16 bits

    TrackTable& table_;
    unsigned rate_, frames_;
    std::vector<std::int16_t> buffer_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // The event thread's own, once connected.
    bool connected_ = false, failed_ = false, realTimeAsked_ = false, timingAsked_ = false, playing_ = false;
    std::int64_t written_ = 0; // frames
    OutputClock clock_;
};

// An RtAudio stream; its callback runs on the library's thread.
class RtAudioOutput final : public Mixer::Output {
public:
    // The first device of a sound system other than PulseAudio that opens and starts; null when none.
    static std::unique_ptr<RtAudioOutput> open(const std::string& program, TrackTable& table, unsigned rate,
                                               unsigned frames)
    {
        std::vector<RtAudio::Api> apis;
        RtAudio::getCompiledApi(apis);
        for (const RtAudio::Api api : apis) {
            if (api == RtAudio::RTAUDIO_DUMMY || api == RtAudio::LINUX_PULSE) continue;
            try {
                auto output = std::unique_ptr<RtAudioOutput>(new RtAudioOutput(api, table, rate));
                if (output->start(program, frames)) return output;
            } catch (const std::exception&) {
                // This system is not there or fails: the next one.
            }
        }
        return nullptr;
    }

    ~RtAudioOutput() override
    {
        try {
            if (audio_.isStreamRunning()) audio_.stopStream();
            if (audio_.isStreamOpen()) audio_.closeStream();
        } catch (const std::exception&) {
            // Closing is best effort; the library's destructor closes what is left.
        }
    }

private:
    RtAudioOutput(RtAudio::Api api, TrackTable& table, unsigned rate) : audio_(api), table_(table), rate_(rate)
    {
        audio_.showWarnings(false); // a machine without sound makes every system complain
    }

    // Tries the system's devices in `outputCandidates` order; true when a stream runs.
    bool start(const std::string& program, unsigned frames)
    {
        std::vector<DeviceSummary> devices;
        for (unsigned i = 0, n = audio_.getDeviceCount(); i < n; ++i) {
            const RtAudio::DeviceInfo info = audio_.getDeviceInfo(i);
            devices.push_back({info.probed ? info.outputChannels : 0, info.isDefaultOutput});
        }
        for (const unsigned device : outputCandidates(devices)) {
            try {
                RtAudio::StreamParameters output;
                output.deviceId = device;
                output.nChannels = 2;
                RtAudio::StreamOptions options;
                options.streamName = program;
                options.flags = RTAUDIO_SCHEDULE_REALTIME; // refused where not allowed: normal scheduling
                options.priority = sched_get_priority_min(SCHED_RR);
                unsigned int bufferFrames = frames;
                audio_.openStream(&output, nullptr, RTAUDIO_SINT16, rate_, &bufferFrames, &renderBuffer, this,
                                  &options, &reportAudioError);
                latency_ = framesLength(std::int64_t(audio_.getStreamLatency()), rate_);
                audio_.startStream();
                if (audio_.isStreamRunning()) {
                    audio_.showWarnings(true);
                    return true;
                }
            } catch (const std::exception&) {
                // This device cannot play: the next one.
            }
            if (audio_.isStreamOpen()) audio_.closeStream();
        }
        return false;
    }

    static int renderBuffer(void* output, void*, unsigned int frames, double, RtAudioStreamStatus, void* self)
    {
        auto* me = static_cast<RtAudioOutput*>(self);
        const Clock::time_point now = Clock::now();
        me->table_.render({static_cast<std::int16_t*>(output), 2 * std::size_t(frames)},
                          me->clock_.next(now + me->latency_, now, framesLength(frames, me->rate_)), true);
        return 0;
    }

    RtAudio audio_;
    TrackTable& table_;
    unsigned rate_;
    Clock::duration latency_{};
    OutputClock clock_; // the callback's own
};

// ALSA writes its own complaints about missing cards straight to standard error; the mixer says
// in one line what matters (no device), so they are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

// Read by LeakSanitizer in sanitizer builds, ignored otherwise. RtAudio's PulseAudio back end never
// releases the operations of its device query, which libpulse allocated: with a sound server present
// every program that probes it would be reported for them. The report's stack ends inside libpulse
// (built without frame pointers), so what is allocated there is what goes unreported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpulse.so\n";
}

Mixer::Mixer(std::string program, unsigned trackCount, unsigned frequency, unsigned bufferFrames)
    : program_(std::move(program)), frequency_(frequency)
{
    {
        std::lock_guard guard(reportLock());
        reportProgram() = program_;
    }
    auto table = std::make_unique<TrackTable>(trackCount, frequency);
    opened_ = Clock::now();
    std::unique_ptr<Output> output = PulseOutput::open(program_, *table, frequency, bufferFrames);
    if (!output) {
        snd_lib_error_set_handler(&quietAlsa);
        output = RtAudioOutput::open(program_, *table, frequency, bufferFrames);
    }
    if (output) {
        tracks_ = std::move(table);
        output_ = std::move(output);
        return;
    }
    std::cerr << program_ << ": audio: no output device; continuing without sound" << std::endl;
}

Mixer::~Mixer()
{
    shutdown();
}

SampleHandle Mixer::load(const std::string& path, float volume) const
{
    if (!hasOutput()) return {};
    DecodeResult decoded = decodeSampleFile(path, volume);
    if (!decoded.ok()) {
        std::cerr << program_ << ": audio: " << decoded.error << std::endl;
        return {};
    }
    return {std::make_shared<const Sample>(std::move(decoded.sample))};
}

std::optional<Track> Mixer::track(const SampleHandle& sample, float left, float right, float disparity,
                                  float pitch) const
{
    if (!hasOutput() || !sample) return std::nullopt;
    std::optional<Track> track = startTrack(sample.sample, frequency_, left, right, disparity, pitch);
    if (!track) {
        std::cout << "WARNING: audio: cannot play a sample at pitch " << pitch << " with disparity "
                  << disparity << std::endl;
    }
    return track;
}

void Mixer::play(const SampleHandle& sample, float left, float right, float disparity, float pitch)
{
    if (std::optional<Track> t = track(sample, left, right, disparity, pitch)) tracks_->play(std::move(*t));
}

Clock::time_point Mixer::playInStep(const SampleHandle& sample, float left, float right, float disparity,
                                    float pitch)
{
    std::optional<Track> t = track(sample, left, right, disparity, pitch);
    if (!t) return Clock::now();
    // Until the output plays the stream, the time it will be heard is only a guess.
    tracks_->waitUntilPlaying(opened_ + kStartWait);
    const Clock::time_point now = Clock::now();
    return tracks_->playInStep(std::move(*t), now).value_or(now);
}

void Mixer::setMasterVolume(float left, float right)
{
    if (hasOutput()) tracks_->setMasterVolume(left, right);
}

void Mixer::stop(const SampleHandle& sample)
{
    if (hasOutput() && sample) tracks_->stop(sample.sample.get());
}

void Mixer::stopAll()
{
    if (hasOutput()) tracks_->stopAll();
}

void Mixer::shutdown()
{
    output_.reset();
    tracks_.reset();
}

} // namespace Platform::Audio
