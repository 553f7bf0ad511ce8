#include "platform/audio/Mixer.hpp"
#include "platform/audio/Output.hpp"
#include "platform/audio/PulseOutput.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <pthread.h>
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

void TrackTable::setMasterVolume(float left, float right, std::optional<Clock::time_point> at,
                                 std::optional<Clock::time_point> from)
{
    std::lock_guard guard(lock_);
    if (at) {
        master_.glideTo(left, right, *at, from);
    } else {
        master_.set(left, right);
    }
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

std::optional<Clock::time_point> TrackTable::nextHeardAt(Clock::time_point now)
{
    std::lock_guard guard(lock_);
    if (!nextHeardAt_) return std::nullopt;
    return std::max(*nextHeardAt_, now);
}

void TrackTable::render(std::span<std::int16_t> out, Clock::time_point heardAt, bool outputPlaying) noexcept
{
    {
        std::lock_guard guard(lock_);
        const MasterVolume master = master_.next(heardAt, out.size() / 2, outputRate_);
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

void reportAudioError(RtAudioError::Type type, const std::string& text)
{
    if (type != RtAudioError::DEBUG_WARNING) report(text);
}

} // namespace

void report(const std::string& text)
{
    std::lock_guard guard(reportLock());
    std::cerr << reportProgram() << ": audio: " << text << std::endl;
}

void askForRealTime()
{
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

namespace {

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
    std::unique_ptr<Output> output = openPulseOutput(program_, *table, frequency, bufferFrames);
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

void Mixer::setMasterVolume(float left, float right, std::optional<Clock::time_point> at,
                            std::optional<Clock::time_point> from)
{
    if (hasOutput()) tracks_->setMasterVolume(left, right, at, from);
}

std::optional<Clock::time_point> Mixer::nextHeardAt() const
{
    if (!hasOutput()) return std::nullopt;
    return tracks_->nextHeardAt(Clock::now());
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
