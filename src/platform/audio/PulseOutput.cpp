#include "platform/audio/PulseOutput.hpp"
#include "platform/audio/Output.hpp"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

// How long a write may take to reach the sink: the first sound written after the stream ran dry is
// written for this long after the sink's latency from now.
constexpr std::chrono::milliseconds kWriteLead{10};

constexpr std::size_t kFrameBytes = 4; // 2 channels of 16 bits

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
        : table_(table), rate_(rate), frames_(frames), buffer_(2 * std::size_t(frames)),
          silence_(2 * std::size_t(frames))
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
        pa_stream_set_underflow_callback(stream_, &PulseOutput::underflowed, this);
        pa_stream_set_suspended_callback(stream_, &PulseOutput::stoodStill, this);
        pa_stream_set_moved_callback(stream_, &PulseOutput::stoodStill, this);
        // The whole latency is asked for (the server splits it between the stream's buffer and the
        // sink), and no pre-buffering: the stream plays from the start and never stops, so that its
        // frames keep their times through a run dry. The rest is the server's choice.
        const pa_buffer_attr attributes{std::uint32_t(-1),
                                        std::uint32_t(kPulseBuffers * frames_ * kFrameBytes), 0,
                                        std::uint32_t(-1), std::uint32_t(-1)};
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
    static void underflowed(pa_stream* stream, void* self)
    {
        static_cast<PulseOutput*>(self)->ranDry(pa_stream_get_underflow_index(stream));
    }
    static void stoodStill(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->replace(); }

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

    // The stream's frames may no longer be heard when the reports so far say: the server told the
    // stream ran dry, or the sink stood still (it was suspended or resumed, or the stream moved to
    // another sink), or the last report puts the read position past what was written by now. The next
    // frames wait for a report asked for after this, and are placed as it says.
    void replace()
    {
        replacing_ = true;
        freshFrom_ = asked_ + 1;
    }

    // The server tells the stream ran dry when its read position reached `at` (bytes; -1 where it
    // does not say): unless that was before the frames last placed afresh, which already followed it
    // (its notice can come after the report that showed the run dry).
    void ranDry(std::int64_t at)
    {
        if (at < 0 || at / std::int64_t(kFrameBytes) > placedAt_) replace();
    }

    // Whether the next frames wait for a fresh report (`replace`): none has come since.
    bool waiting() const { return replacing_ && answered_ < freshFrom_; }

    void fill()
    {
        if (!realTimeAsked_) {
            askForRealTime();
            realTimeAsked_ = true;
        }
        for (std::size_t room; !failed_ && (room = pa_stream_writable_size(stream_)) != std::size_t(-1) &&
                               room >= kFrameBytes;) {
            const std::optional<Timing> timing = lastTiming();
            if (timing && timing->playing && !playing_)
                clock_.restart(); // the first that counts is taken as it is
            playing_ = playing_ || (timing && timing->playing);
            const Clock::time_point now = Clock::now();
            if (!replacing_ && playing_ && timing && timing->readBy(now) > written_) replace();
            held_ = waiting();
            if (held_) break; // written once the report comes (`timed`)
            const std::size_t frames = std::min<std::size_t>(room / kFrameBytes, frames_);
            const std::span<std::int16_t> out(buffer_.data(), 2 * frames);
            std::optional<OutputReport> reported;
            std::int64_t skip = 0, silence = 0; // frames passed over, then written silent, before the sound
            if (timing) {
                reported = timing->report;
                if (replacing_ && timing->read >= written_) {
                    // It ran dry: the read position has run on past what was written. The frames it
                    // passed are behind it and never heard; from it on, silence up to the first frame a
                    // write can still reach in time, which is heard exactly when the report says.
                    skip = timing->read - written_;
                    silence = std::max<std::int64_t>(
                        0, std::int64_t(std::ceil(
                               std::chrono::duration<double>(now + kWriteLead - timing->readAt).count() *
                               rate_)));
                    reported->heardAt = timing->readAt + timing->sink + framesLength(silence, rate_);
                    // Where it ran on, every frame kept the time it had as the frames before were
                    // heard, which the clock knows better than one report can: a PipeWire report tells
                    // the read position only as of the graph's last cycle, up to 6 ms off.
                    if (const std::optional<Clock::time_point> following = clock_.following();
                        following && timing->read > written_) {
                        const Clock::time_point kept = *following + framesLength(skip + silence, rate_);
                        if (std::chrono::abs(kept - reported->heardAt) < kOutputJump) reported->heardAt = kept;
                    }
                    clock_.ranDry();
                } else if (replacing_) {
                    clock_.restart(); // the frames written play on: from when the report says
                }
                if (replacing_) placedAt_ = written_;
                replacing_ = false;
            }
            const Heard heard = clock_.next(reported, now, framesLength(std::int64_t(frames), rate_));
            table_.render(out, heard.at, playing_, heard.afterSilence);
            if (!write(skip, silence, out)) {
                fail();
                return;
            }
        }
        // A fresh report for the next time the server asks.
        if (!timingAsked_ && !failed_) {
            const Clock::time_point now = Clock::now(); // before libpulse reads the calendar clock for it
            if (pa_operation* asked =
                    pa_stream_update_timing_info(stream_, &PulseOutput::timingUpdated, this)) {
                timingAsked_ = true;
                timingAskedAt_ = now;
                ++asked_;
                pa_operation_unref(asked);
            } else {
                replacing_ = false; // no report will come: the next frames go by the last one
            }
        }
    }

    // Writes `skip` frames further on than the last write: `silence` silent frames, then `sound`. The
    // frames passed over are ones the sink has read past, so whatever the server holds there (a
    // PipeWire stream's ring buffer holds what was written there a ring earlier) is never heard.
    bool write(std::int64_t skip, std::int64_t silence, std::span<const std::int16_t> sound)
    {
        std::int64_t offset = skip * std::int64_t(kFrameBytes);
        for (std::int64_t left = silence; left > 0;) {
            const std::int64_t piece = std::min<std::int64_t>(left, frames_);
            if (pa_stream_write(stream_, silence_.data(), std::size_t(piece) * kFrameBytes, nullptr, offset,
                                PA_SEEK_RELATIVE) < 0)
                return false;
            offset = 0;
            left -= piece;
        }
        if (pa_stream_write(stream_, sound.data(), sound.size_bytes(), nullptr, offset, PA_SEEK_RELATIVE) < 0)
            return false;
        written_ += skip + silence + std::int64_t(sound.size() / 2);
        return true;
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
    // A report whose read position has passed every frame written shows the stream ran dry, whether
    // or not the server's word of it has come; and the frames that waited for a fresh report are
    // written now.
    void timed(bool ok)
    {
        timeval now;
        pa_gettimeofday(&now);
        const Clock::time_point arrived = Clock::now();
        timingAsked_ = false;
        answered_ = asked_;
        reportedAt_.reset();
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (ok && info) {
            const Clock::duration age = std::clamp<Clock::duration>(
                std::chrono::microseconds(calendarMicroseconds(now) - calendarMicroseconds(info->timestamp)),
                Clock::duration::zero(), arrived - timingAskedAt_);
            reportedAt_ = arrived - age;
            if (playing_ && !replacing_ && !info->read_index_corrupt &&
                info->read_index / std::int64_t(kFrameBytes) > written_) {
                replacing_ = true; // it ran dry, as this report says: placed at once
                freshFrom_ = answered_;
                held_ = true;
            }
        }
        if (held_ && !failed_) fill(); // written now, or once a report fresh enough comes
    }

    // What the server's last timing report tells of the stream.
    struct Timing {
        OutputReport report;       // when the next frame written will be heard
        std::int64_t read = 0;     // the frame the sink takes next, as reported ...
        Clock::time_point readAt;  // ... at this time (on the steady clock)
        Clock::duration sink{};    // how long after it takes a frame the sink plays it
        bool playing = false;      // whether the sink had begun to take the stream
        unsigned rate = 0;

        // The frame the sink takes next at `t`, if it has read on since the report.
        std::int64_t readBy(Clock::time_point t) const
        {
            return read + std::int64_t(std::chrono::duration<double>(t - readAt).count() * rate);
        }
    };

    // What the server's last timing report tells: at the report's time (on the steady clock, as
    // `timed` put it) the sink's latency later the stream's read position is heard, and the frames
    // after it one after the other, up to the frames written since. The stream's frames keep their
    // times while it plays, and through a run dry (it is not pre-buffered, so its read position runs
    // on), so an old report tells it as well as a new one; not after the sink stood still, nor where
    // the server pre-buffers the stream after all (as a client's PULSE_LATENCY_MSEC makes it): such
    // a stream stops when it runs dry and starts again with what is written next. Nothing before the
    // first report.
    std::optional<Timing> lastTiming() const
    {
        const pa_timing_info* info = pa_stream_get_timing_info(stream_);
        if (!reportedAt_ || !info || info->read_index_corrupt) return std::nullopt;
        const std::int64_t read = info->read_index / std::int64_t(kFrameBytes);
        const Clock::duration sink = std::chrono::microseconds(info->sink_usec);
        return Timing{{*reportedAt_ + sink + framesLength(written_ - read, rate_), answered_},
                      read,
                      *reportedAt_,
                      sink,
                      info->read_index > 0,
                      rate_};
    }

    TrackTable& table_;
    unsigned rate_, frames_;
    std::vector<std::int16_t> buffer_, silence_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool timedOut_ = false; // the deadline passed while opening
    // The event thread's own, once connected.
    bool connected_ = false, failed_ = false, realTimeAsked_ = false, timingAsked_ = false, playing_ = false;
    std::int64_t written_ = 0;                    // frames, and frames passed over
    Clock::time_point timingAskedAt_;             // when the last timing report was asked for
    std::optional<Clock::time_point> reportedAt_; // the time of the last one, on the steady clock
    std::uint64_t asked_ = 0, answered_ = 0;      // the timing reports asked for, and answered, so far
    bool replacing_ = false;                      // the next frames are placed afresh (`replace`) ...
    bool held_ = false;                           // ... and wait for a report to be written
    std::int64_t placedAt_ = -1;                  // the first frame of the last placed afresh
    std::uint64_t freshFrom_ = 0;                 // ... from the answer to this report on
    OutputClock clock_;
};

} // namespace

OutputOpening openPulseOutput(const std::string& program, TrackTable& table, unsigned rate, unsigned frames,
                              Clock::time_point deadline)
{
    return PulseOutput::open(program, table, rate, frames, deadline);
}

} // namespace Platform::Audio
