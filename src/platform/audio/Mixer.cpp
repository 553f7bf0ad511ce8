#include "platform/audio/Mixer.hpp"
#include "platform/audio/Output.hpp"
#include "platform/audio/PulseOutput.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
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

void TrackTable::render(std::span<std::int16_t> out, Clock::time_point heardAt, bool outputPlaying,
                        bool afterSilence) noexcept
{
    {
        std::lock_guard guard(lock_);
        const MasterVolume master = master_.next(heardAt, out.size() / 2, outputRate_, afterSilence);
        keepInStep(tracks_, heardAt, outputRate_, afterSilence);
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

// ---- the lines -----------------------------------------------------------------------------------

namespace {

// The one writer of the mixer's lines (see Output.hpp): lines are queued under a lock of its own, which
// is never held while standard error is written, and a thread of its own, started with the first
// line, writes them in order. It is never destroyed, so an audio thread may still report while the
// process exits; the exit first waits until what was queued is written. A child process made by fork
// gets a writer of its own: the parent's lock and condition may be in use by threads the child does
// not have, and the parent's lines are the parent's to write. (The parent's writer is kept, unused,
// so that leak checks find it held.)
class LineWriter {
public:
    static LineWriter& instance()
    {
        static LineWriter* writer = [] {
            pthread_atfork(nullptr, nullptr, [] { writer = new LineWriter(writer); });
            std::atexit([] { writer->flush(); });
            return new LineWriter(nullptr);
        }();
        return *writer;
    }

    void add(std::string line)
    {
        {
            std::lock_guard guard(lock_);
            if (!started_) {
                std::thread([this] { run(); }).detach();
                started_ = true;
            }
            queue_.push_back(std::move(line));
            ++queued_;
        }
        changed_.notify_all();
    }

    // Waits until every line queued before the call is written.
    void flush()
    {
        std::unique_lock guard(lock_);
        const std::uint64_t upTo = queued_;
        changed_.wait(guard, [&] { return written_ >= upTo; });
    }

    // The program name for lines that come without one.
    void setProgram(std::string program)
    {
        std::lock_guard guard(lock_);
        program_ = std::move(program);
    }
    std::string program()
    {
        std::lock_guard guard(lock_);
        return program_;
    }

private:
    explicit LineWriter(const LineWriter* parent)
        : parent_(parent), program_(parent ? parent->program_ : std::string())
    {
    }

    void run()
    {
        // Started by whichever thread wrote the first line, which may be an audio thread running in
        // real time: a thread inherits its starter's scheduling, and a writer that may block on
        // standard error must not run before the rest of the machine.
        const sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [&] { return !queue_.empty(); });
            const std::string line = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            std::cerr << line << std::flush;
            guard.lock();
            ++written_;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::uint64_t queued_ = 0, written_ = 0;
    bool started_ = false;
    [[maybe_unused]] const LineWriter* parent_; // held, never used
    std::string program_;
};

} // namespace

void report(const std::string& program, const std::string& text)
{
    LineWriter::instance().add(program + ": audio: " + text + "\n");
}

void report(const std::string& text)
{
    report(LineWriter::instance().program(), text);
}

void flushReports()
{
    LineWriter::instance().flush();
}

namespace {

// The mixer's own lines, from the caller's thread: written, after what the outputs reported before,
// by the time the call returns.
void say(const std::string& program, const std::string& text)
{
    report(program, text);
    flushReports();
}

} // namespace

// ---- the outputs ----------------------------------------------------------------------------------

void askForRealTime()
{
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &parameters);
}

namespace {

// Whether the RtAudio output the calling thread works for was given up by its mixer: set on the thread
// that opens it and, at its first buffer, on the library's stream thread. RtAudio's error callback
// carries no user data, so it finds here whether its line is to be dropped.
thread_local const std::atomic<bool>* t_givenUp = nullptr;

void reportAudioError(RtAudioError::Type type, const std::string& text)
{
    if (type == RtAudioError::DEBUG_WARNING || (t_givenUp && *t_givenUp)) return;
    report(text);
}

// An RtAudio stream; its callback runs on the library's thread.
class RtAudioOutput final : public Mixer::Output {
public:
    // The first device of a sound system other than PulseAudio that opens and starts; none when none
    // does, or when that has not happened by `deadline`. What may wait inside the sound system runs on
    // a thread of its own (see Mixer.hpp), which keeps `table` alive until it is through.
    static OutputOpening open(const std::string& program, const std::shared_ptr<TrackTable>& table, unsigned rate,
                              unsigned frames, Clock::time_point deadline)
    {
        auto handover = std::make_shared<Handover>();
        std::thread([handover, program, table, rate, frames] {
            t_givenUp = &handover->givenUp;
            std::unique_ptr<RtAudioOutput> output = firstThatPlays(program, table, rate, frames, handover);
            std::unique_lock guard(handover->lock);
            if (!handover->givenUp) {
                handover->output = std::move(output);
                handover->done = true;
                handover->changed.notify_all();
                return;
            }
            guard.unlock();
            output.reset(); // closed here: the mixer went on without it
        }).detach();
        std::unique_lock guard(handover->lock);
        if (!handover->changed.wait_until(guard, deadline, [&] { return handover->done; })) {
            handover->givenUp = true;
            return {nullptr, true};
        }
        return {std::move(handover->output), false};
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
    // The opening thread's result, passed to the mixer under the lock unless the mixer gave up first.
    struct Handover {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::atomic<bool> givenUp = false; // set under the lock; read without it for the lines
        std::unique_ptr<RtAudioOutput> output;
    };

    RtAudioOutput(RtAudio::Api api, std::shared_ptr<TrackTable> table, unsigned rate,
                  std::shared_ptr<const Handover> handover)
        : audio_(api), table_(std::move(table)), rate_(rate), handover_(std::move(handover))
    {
        audio_.showWarnings(false); // a machine without sound makes every system complain
    }

    // Tries each system in turn; null when none plays.
    static std::unique_ptr<RtAudioOutput> firstThatPlays(const std::string& program,
                                                         const std::shared_ptr<TrackTable>& table, unsigned rate,
                                                         unsigned frames,
                                                         const std::shared_ptr<const Handover>& handover)
    {
        std::vector<RtAudio::Api> apis;
        RtAudio::getCompiledApi(apis);
        for (const RtAudio::Api api : apis) {
            if (api == RtAudio::RTAUDIO_DUMMY || api == RtAudio::LINUX_PULSE) continue;
            if (handover->givenUp) break;
            try {
                auto output = std::unique_ptr<RtAudioOutput>(new RtAudioOutput(api, table, rate, handover));
                if (output->start(program, frames)) return output;
            } catch (const std::exception&) {
                // This system is not there or fails: the next one.
            }
        }
        return nullptr;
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
            if (handover_->givenUp) break; // nothing more is opened, or started, for a mixer gone on
            try {
                RtAudio::StreamParameters output;
                output.deviceId = device;
                output.nChannels = 2;
                RtAudio::StreamOptions options;
                options.streamName = program;
                unsigned int bufferFrames = frames;
                audio_.openStream(&output, nullptr, RTAUDIO_SINT16, rate_, &bufferFrames, &renderBuffer, this,
                                  &options, &reportAudioError);
                if (!handover_->givenUp) audio_.startStream();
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

    static int renderBuffer(void* output, void*, unsigned int frames, double, RtAudioStreamStatus status,
                            void* self)
    {
        auto* me = static_cast<RtAudioOutput*>(self);
        if (!me->threadKnown_) {
            // Asked here rather than through RtAudio's RTAUDIO_SCHEDULE_REALTIME, whose ALSA thread
            // writes a line of its own to standard error; a thread that already runs in real time
            // (JACK's) keeps its own.
            if (sched_getscheduler(0) == SCHED_OTHER) askForRealTime();
            t_givenUp = &me->handover_->givenUp;
            me->threadKnown_ = true;
        }
        // Each call tells afresh when its buffer will be heard: after the frames the device holds, as
        // the library last read them (its ALSA back end reads the device's delay after each write, just
        // before the next call; its JACK back end gives the port's latency). The output ran dry when
        // the library says so, or when the call comes later than the last buffer's end was heard by
        // more than a buffer: the device played all it had, though not every device says so (ALSA's
        // PulseAudio plugin does not). A call later by less is the scheduling of a small buffer.
        const Clock::time_point now = Clock::now();
        const Clock::duration length = framesLength(frames, me->rate_);
        const std::optional<Clock::time_point> due = me->clock_.following();
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) || (due && now - *due > length)) me->clock_.ranDry();
        const Clock::duration delay = framesLength(std::max(me->audio_.getStreamLatency(), 0L), me->rate_);
        const Heard heard = me->clock_.next(OutputReport{now + delay, ++me->calls_}, now, length);
        me->table_->render({static_cast<std::int16_t*>(output), 2 * std::size_t(frames)}, heard.at, true,
                           heard.afterSilence);
        return 0;
    }

    RtAudio audio_;
    std::shared_ptr<TrackTable> table_;
    unsigned rate_;
    std::shared_ptr<const Handover> handover_; // whether the mixer gave up on this output
    // The callback's own.
    OutputClock clock_;
    std::uint64_t calls_ = 0;
    bool threadKnown_ = false;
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

// Read by ThreadSanitizer in its builds, ignored otherwise (every program that links the mixer reads
// it). libpulse synchronises through atomics and lock-free lists of its own, which ThreadSanitizer
// cannot see (the library is not instrumented): a block one client's main-loop thread used, taken up
// by a later client's thread, reads as a race when the two threads share no lock ThreadSanitizer saw
// (an opening given up, its ALSA plugin clients, and the next mixer's stream); and a mutex libpulse
// makes and hands to its event thread reads as racing with its allocation at the event thread's
// first lock of it (`pa_mutex_lock`), at random, in any mixer. Both stacks end inside
// libpulsecommon, which no code of ours is part of.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libpulsecommon\n";
}

Mixer::Mixer(std::string program, unsigned trackCount, unsigned frequency, unsigned bufferFrames)
    : program_(std::move(program)), frequency_(frequency)
{
    LineWriter::instance().setProgram(program_);
    auto table = std::make_shared<TrackTable>(trackCount, frequency);
    opened_ = Clock::now();
    const Clock::time_point deadline = opened_ + kOpenWait;
    OutputOpening opening = openPulseOutput(program_, *table, frequency, bufferFrames, deadline);
    if (!opening.output && !opening.timedOut) {
        snd_lib_error_set_handler(&quietAlsa);
        opening = RtAudioOutput::open(program_, table, frequency, bufferFrames, deadline);
    }
    if (opening.output) {
        tracks_ = std::move(table);
        output_ = std::move(opening.output);
        return;
    }
    say(program_, opening.timedOut ? "the sound server did not answer in time; continuing without sound"
                                   : "no output device; continuing without sound");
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
        say(program_, decoded.error);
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
    flushReports(); // what the output reported until it closed
}

} // namespace Platform::Audio
