#include "platform/audio/Mixer.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

namespace Platform::Audio {

// ---- the shared table -----------------------------------------------------------------------------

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

void TrackTable::render(std::span<std::int16_t> out, Clock::time_point heardAt) noexcept
{
    std::lock_guard guard(lock_);
    MasterVolume master = master_; // read here, under the lock, not inside the call
    keepInStep(tracks_, heardAt, outputRate_);
    mixTracks(tracks_, master, out);
    const auto frames = std::chrono::duration<double>(double(out.size() / 2) / outputRate_);
    nextHeardAt_ = heardAt + std::chrono::duration_cast<Clock::duration>(frames);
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

// A PulseAudio playback stream on the server's default sink, written from a thread of its own.
class PulseOutput final : public Mixer::Output {
public:
    // Null when no server answers or it refuses the stream.
    static std::unique_ptr<PulseOutput> open(const std::string& program, TrackTable& table, unsigned rate,
                                             unsigned frames)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
        const auto bytes = std::uint32_t(frames * 4);
        // The whole latency is asked for (libpulse's simple API adjusts the sink's part to it);
        // the rest is the server's choice.
        const pa_buffer_attr attributes{std::uint32_t(-1), kPulseBuffers * bytes, std::uint32_t(-1),
                                        std::uint32_t(-1), std::uint32_t(-1)};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, program.c_str(), PA_STREAM_PLAYBACK, nullptr, "sound", &spec,
                                          nullptr, &attributes, &error);
        if (!stream) return nullptr;
        return std::unique_ptr<PulseOutput>(new PulseOutput(stream, table, rate, frames));
    }

    ~PulseOutput() override
    {
        running_ = false;
        thread_.join(); // within one buffer of a running stream
        pa_simple_free(stream_);
    }

private:
    PulseOutput(pa_simple* stream, TrackTable& table, unsigned rate, unsigned frames)
        : stream_(stream), table_(table), rate_(rate), frames_(frames), thread_([this] { run(); })
    {
    }

    void run()
    {
        askForRealTime();
        std::vector<std::int16_t> buffer(2 * std::size_t(frames_));
        const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames_) / rate_));
        OutputClock clock;
        pa_usec_t latency = 0;
        while (running_) {
            // When a frame written now will be heard: what the stream holds and the sink's delay.
            int error = 0;
            if (const pa_usec_t now = pa_simple_get_latency(stream_, &error); now != pa_usec_t(-1)) latency = now;
            table_.render(buffer, clock.next(Clock::now() + std::chrono::microseconds(latency), length));
            // Blocks until the server has room, which paces this thread at the output's rate.
            if (pa_simple_write(stream_, buffer.data(), buffer.size() * sizeof buffer[0], &error) < 0) {
                report(std::string("the sound server stopped the stream: ") + pa_strerror(error));
                return;
            }
        }
    }

    pa_simple* stream_;
    TrackTable& table_;
    unsigned rate_, frames_;
    std::atomic<bool> running_ = true;
    std::thread thread_; // last: starts when everything above is set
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
                latency_ = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(audio_.getStreamLatency()) / rate_));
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
        const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(frames) / me->rate_));
        me->table_.render({static_cast<std::int16_t*>(output), 2 * std::size_t(frames)},
                          me->clock_.next(Clock::now() + me->latency_, length));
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
    const Clock::time_point now = Clock::now();
    std::optional<Track> t = track(sample, left, right, disparity, pitch);
    if (!t) return now;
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
