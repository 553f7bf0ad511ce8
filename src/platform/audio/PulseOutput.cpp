#include "platform/audio/PulseOutput.hpp"
#include "platform/audio/Output.hpp"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Platform::Audio {

namespace {

// The server's latency target for the stream, in buffers: 279 ms for the show's 1,024 frames at
// 44.1 kHz. While the stream's buffer lasts, a program or a server that stands still (as on a loaded
// machine) is not heard, and since time zero is when the music is heard, a longer latency costs the
// pictures nothing; only a change of the master volume is heard that much after it is made.
constexpr unsigned kPulseBuffers = 12;

// A time of the calendar clock as libpulse reads it (gettimeofday), in microseconds.
std::int64_t calendarMicroseconds(const timeval& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000 + time.tv_usec;
}

// A PulseAudio playback stream on the server's default sink, fed on the event thread of libpulse's
// threaded main loop: whenever the server asks for sound, the frames asked for are mixed (in pieces
// of at most one buffer) and written, which paces the mixing at the output's rate.
class PulseOutput final : public Mixer::Output {
public:
    // None when no server answers, it refuses the stream, or it has not answered by `deadline`.
    static OutputOpening open(const std::string& program, TrackTable& table, unsigned rate, unsigned frames,
                              Clock::time_point deadline)
    {
        auto output = std::unique_ptr<PulseOutput>(new PulseOutput(table, rate, frames));
        if (output->connect(program, deadline)) return {std::move(output), false};
        return {nullptr, output->timedOut_};
    }

    // Never waits for the server: a server that stopped answering is left as it is.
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

    // The end of the opening's waits for the server: the main loop has no timed wait, so a timer on the
    // loop (whose clock is the monotonic one, as the steady clock) wakes them at the deadline. It is
    // freed while the loop's lock is still held, so `timedOut_` stays as it is once the opening is over.
    class Deadline {
    public:
        Deadline(PulseOutput& output, Clock::time_point at) : output_(output)
        {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - Clock::now());
            const pa_usec_t when = pa_rtclock_now() + pa_usec_t(std::max<std::int64_t>(left.count(), 0));
            event_ = pa_context_rttime_new(output_.context_, when, &Deadline::passed, &output_);
        }
        ~Deadline()
        {
            if (event_) pa_threaded_mainloop_get_api(output_.loop_)->time_free(event_);
        }
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;

        bool set() const { return event_ != nullptr; }

    private:
        static void passed(pa_mainloop_api*, pa_time_event*, const timeval*, void* output)
        {
            auto* me = static_cast<PulseOutput*>(output);
            me->timedOut_ = true;
            pa_threaded_mainloop_signal(me->loop_, 0);
        }

        PulseOutput& output_;
        pa_time_event* event_;
    };

    // Connects and opens the stream, waiting for the server's answers until `deadline` at the latest.
    bool connect(const std::string& program, Clock::time_point deadline)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), program.c_str());
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseOutput::contextChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return false;
        Locked locked(loop_);
        const Deadline timer(*this, deadline);
        if (!timer.set() || pa_threaded_mainloop_start(loop_) < 0) return false;
        for (pa_context_state_t state; (state = pa_context_get_state(context_)) != PA_CONTEXT_READY;) {
            if (!PA_CONTEXT_IS_GOOD(state) || timedOut_) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate_, 2};
        stream_ = pa_stream_new(context_, "sound", &spec, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &PulseOutput::streamChanged, this);
        pa_stream_set_write_callback(stream_, &PulseOutput::writable, this);
        // The whole latency is asked for (the server splits it between the stream's buffer and the
        // sink); the rest is the server's choice.
        const pa_buffer_attr attributes{std::uint32_t(-1),
                                        std::uint32_t(kPulseBuffers * frames_ * kFrameBytes),
                                        std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1)};
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr) < 0)
            return false;
        for (pa_stream_state_t state; (state = pa_stream_get_state(stream_)) != PA_STREAM_READY;) {
            if (!PA_STREAM_IS_GOOD(state) || timedOut_) return false;
            pa_threaded_mainloop_wait(loop_);
        }
        connected_ = true;
        return true;
    }

    // Event thread callbacks (the main loop's lock is held).
    static void contextChanged(pa_context*, void* self) { static_cast<PulseOutput*>(self)->changed(); }
    static void streamChanged(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->changed(); }
    static void writable(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->fill(); }
    static void timingUpdated(pa_stream*, int ok, void* self)
    {
        static_cast<PulseOutput*>(self)->timed(ok != 0);
    }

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
        report(std::string("the sound server stopped the stream: ") +
               pa_strerror(pa_context_errno(context_)));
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
            if (pa_stream_write(stream_, out.data(), frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) <
                0) {
                fail();
                return;
            }
            written_ += std::int64_t(frames);
        }
        // A fresh report for the next time the server asks.
        if (!timingAsked_ && !failed_) {
            const Clock::time_point now = Clock::now(); // before libpulse reads the calendar clock for it
            if (pa_operation* asked =
                    pa_stream_update_timing_info(stream_, &PulseOutput::timingUpdated, this)) {
                timingAsked_ = true;
                timingAskedAt_ = now;
                pa_operation_unref(asked);
            }
        }
    }

    // A timing report has come in (libpulse has just taken it in): its time on the steady clock, so
    // that no later reading of the calendar clock, which may have been set back or forward since,
    // enters when the report is used. libpulse stamps a report with the calendar clock
    // (gettimeofday: the server's when it answered, or the middle of the round trip when the two
    // clocks disagree); that clock is read here once, at once, only to tell the report's age. The
    // report was made after it was asked for, so its age lies between 0 and the time since then on
    // the steady clock; an age outside that range can only come from a step of the calendar clock
    // between the two readings, and is cut to it. A report is never put after its arrival, so the
    // next frame is never put further ahead than the frames written and the sink's latency allow.
    void timed(bool ok)
    {
        timeval now;
        pa_gettimeofday(&now);
        const Clock::time_point arrived = Clock::now();
        timingAsked_ = false;
        reportedAt_.reset();
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!ok || !info) return;
        const Clock::duration age = std::clamp<Clock::duration>(
            std::chrono::microseconds(calendarMicroseconds(now) - calendarMicroseconds(info->timestamp)),
            Clock::duration::zero(), arrived - timingAskedAt_);
        reportedAt_ = arrived - age;
    }

    // When the next frame written will be heard, by the server's last timing report: at the report's
    // time (on the steady clock, as `timed` put it) the sink's latency later the stream's read position
    // is heard, and the frames after it one after the other, up to the frames written since. The
    // report may be older than the last frames written, which changes nothing as long as the stream
    // has not run dry since; when it has, this time is in the past. Nothing before the first report.
    // `playing` tells whether the sink had begun to take the stream's frames by the report's time.
    std::optional<Clock::time_point> reportedTime(bool& playing) const
    {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!reportedAt_ || !info || info->read_index_corrupt) return std::nullopt;
        playing = info->read_index > 0;
        const std::int64_t ahead = written_ - info->read_index / std::int64_t(kFrameBytes);
        return *reportedAt_ + std::chrono::microseconds(info->sink_usec) + framesLength(ahead, rate_);
    }

    static constexpr std::size_t kFrameBytes = 4; // 2 channels of 16 bits

    TrackTable& table_;
    unsigned rate_, frames_;
    std::vector<std::int16_t> buffer_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool timedOut_ = false; // the deadline passed while opening
    // The event thread's own, once connected.
    bool connected_ = false, failed_ = false, realTimeAsked_ = false, timingAsked_ = false, playing_ = false;
    std::int64_t written_ = 0;                    // frames
    Clock::time_point timingAskedAt_;             // when the last timing report was asked for
    std::optional<Clock::time_point> reportedAt_; // the time of the last one, on the steady clock
    OutputClock clock_;
};

} // namespace

OutputOpening openPulseOutput(const std::string& program, TrackTable& table, unsigned rate, unsigned frames,
                              Clock::time_point deadline)
{
    return PulseOutput::open(program, table, rate, frames, deadline);
}

} // namespace Platform::Audio
