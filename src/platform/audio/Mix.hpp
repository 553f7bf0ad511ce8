#pragma once
// The mixing core: playing tracks summed into interleaved 16-bit stereo, with no device and no lock.
//
// A track plays one sample from its start. Its clock (`position`) counts sample frames and advances by
// `step` per output frame: the pitch times the sample's rate over the output rate, so pitch 2 plays
// twice as fast and lasts half as long, and a sample at another rate than the output keeps its speed.
// Between two frames the value is interpolated linearly; before the first and after the last frame
// the sample is silent. Disparity delays one side: a positive disparity starts the right channel that
// many seconds (of output time) after the left, a negative one the left after the right. A track ends,
// and its slot becomes free, once both channels have passed the sample's last frame.
//
// Per output frame and side: the sum of every playing track's value times its volume, times the
// master volume, scaled by 32767 (full scale 1.0 gives 32767), rounded to nearest and clamped to
// [-32768, 32767]; a value that is not a number gives 0. The core never frees a sample: an ended
// track keeps its pointer until its slot is filled again, so the audio thread releases no memory.
//
// The master volume is set either at once, from the next buffer on, or as a point on a line: "the
// volume is (left, right) when heard time `at` is heard" (`MasterLevel`). From the volume in force at
// the next buffer's first frame (or, when a start is given, at the frame heard at that start, the
// volume holding until then) the mix then glides, frame by frame in heard time, to reach the level on
// the frame heard at `at`, and holds it after; a point already past when the next buffer is heard
// applies at once. A caller that sets each point ahead of the last one's time keeps the sound on a
// line of its own drawing, however seldom it sets one, and the start lets it put a corner in the line
// ahead of the sound. Each buffer is heard from the time the output tells for its first frame, and
// the glide is drawn again at each buffer from where the volume then is to the point: where the
// heard time jumps while the sound plays on (the output's clock was corrected) the volume goes on from
// where it was, without a step, and still reaches the point at its time, or at once when the jump
// passed it. After a silence (the output ran dry: the program or its audio thread stood still) the
// sound comes back faded in from nothing, so no step of the volume can be heard there: the volume
// starts again at the level due when the first frame after the silence is heard, on the line from
// where it was before the silence to the point (held before the start it glides from, the point's
// level past the point), never at the level it had when the sound stopped. A caller that draws its
// whole line at once (a start and an end) so has it heard at every time, whenever the program stood
// still and for however long.
// A buffer hands `mixTracks` its volume as the level held, the frames the glide begins and ends on
// and the level at each end (`MasterVolume`), so the glide costs a comparison or two and a
// multiply-add per frame and side. A level that is not a finite number is not glided to or from: it
// applies at once (at the start, when one is given).
//
// A track can be held in step with the steady clock: its frame 0 is due to be heard at `heardFrom`,
// and every later frame when its clock says. Before each buffer the output tells when the buffer's
// first frame will be heard (`keepInStep`); the track's first buffer places it there (before its
// start it is silent), and from then on a track found more than `kInStepTolerance` away from where
// the clock puts it (the audio thread was late and the output ran dry, or the whole program stood
// still, or the output's clock drifts from the steady clock) is moved there. A move is heard as a
// short fade, not a click: over `kMoveFade` (5 ms) the track fades out where it was, is silent for
// one frame while it jumps to where the clock puts it, and fades in there. The gain is a half cosine
// each way, |cos(pi n / N)| at the fade's frame n of N, so a tone whose phase turns at least pi / N a
// frame (above 100 Hz, at 5 ms) never steps from one frame to the next by more than it does itself,
// where a jump would step by up to twice its level. The fade ends with the track at the clock's place,
// and the track is not checked again before. A track's first placement is no move: it starts in its
// place at once. The fade costs a cosine per frame while it lasts, and nothing otherwise. A track is
// placed on a whole number of output frames from its start (and jumps to one), so a track at pitch 1
// and the output's rate plays its samples exactly, not values interpolated between neighbours.
//
// After the output ran dry the sound comes back from a silence: were it to start where it is, at full
// level, the first frame would step from nothing to the music's level, a click. So the first buffer
// heard after a silence starts every playing track again as the second half of a move stretched to
// `kMoveFade`: silent on its first frame, then fading in over 5 ms, as a quarter of a sine. A track
// held in step jumps, on that silent frame, to exactly where the clock puts it, however near it is:
// after a silence a move costs nothing heard, so the tolerance, which spares steady play the fades of
// small moves, would only leave the music that much out of step for the rest of the show.

#include "platform/audio/Sample.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Platform::Audio {

using Clock = std::chrono::steady_clock;

// How long `frames` frames at `rate` play.
Clock::duration framesLength(std::int64_t frames, unsigned rate);

struct Track {
    std::shared_ptr<const Sample> sample;
    bool playing = false;
    double position = 0; // the track's clock, in sample frames
    double step = 1;     // sample frames per output frame
    double leftLag = 0;  // sample frames the left channel starts late
    double rightLag = 0; // ... and the right channel
    float left = 1, right = 1;
    // When frame 0 is due to be heard, for a track held in step with the steady clock.
    std::optional<Clock::time_point> heardFrom;
    bool placed = false; // whether its first buffer has placed it
    // A move under way: the output frames of its fade, those still to play, and where the clock puts
    // the track at the fade's middle frame, where it jumps.
    unsigned moveFrames = 0;
    unsigned moveLeft = 0;
    double moveTo = 0;
};

// How far a track held in step may be from where the clock puts it before it is moved.
inline constexpr std::chrono::milliseconds kInStepTolerance{20};

// How long the fade of a move lasts, out and in.
inline constexpr std::chrono::microseconds kMoveFade{5000};

// The output frames of a move's fade at `outputRate`: `kMoveFade`, rounded to an even number (at
// least 2) so that the jump falls on the middle frame.
unsigned moveFadeFrames(unsigned outputRate);

// The master volume over one buffer: (left, right) on every frame; or, while a glide goes on,
// (fromLeft, fromRight) up to frame `glideBegin`, the line from there to (left, right) on frame
// `glideEnd`, then (left, right) from there on (the frames are fractions where the line's ends fall
// between two frames).
struct MasterVolume {
    float left = 1, right = 1;
    double glideEnd = 0; // 0: no glide
    float fromLeft = 1, fromRight = 1;
    double glideBegin = 0;
};

// The master volume as it is set, handed out buffer by buffer.
class MasterLevel {
public:
    // (left, right) from the next buffer on; a glide under way ends there.
    void set(float left, float right);
    // Glides from the volume at the next buffer's first frame to (left, right), reached on the frame
    // heard at `at` and held after; at once when `at` is heard before the next buffer is. With `from`,
    // the volume holds until the frame heard at `from` (at the latest at `at`), and glides from there.
    void glideTo(float left, float right, Clock::time_point at, std::optional<Clock::time_point> from = std::nullopt);
    // The volume over the next buffer, `frames` long, whose first frame will be heard at `heardAt`;
    // the level moves on to the buffer's end. `afterSilence`: the buffer is the first heard after the
    // output ran dry, and starts at the level due at `heardAt`.
    MasterVolume next(Clock::time_point heardAt, std::size_t frames, unsigned outputRate,
                      bool afterSilence = false);

private:
    struct Point {
        float left, right;
        Clock::time_point at;
        std::optional<Clock::time_point> from;
    };
    // The level due at `heardAt` on the line from the volume where it is now to the point.
    void catchUp(Clock::time_point heardAt);

    float left_ = 1, right_ = 1;                 // at the next buffer's first frame ...
    std::optional<Clock::time_point> levelFrom_; // ... as heard, when the last buffer told it
    std::optional<Point> point_;                 // where a glide under way goes
};

// A playing track for `sample` started at the beginning, or nothing when the pitch is not a positive
// finite number, the disparity not a finite one or a rate is 0 (such a track would never end).
std::optional<Track> startTrack(std::shared_ptr<const Sample> sample, unsigned outputRate, float left,
                                float right, float disparity, float pitch);

// When a buffer's first frame will be heard, and whether the output ran dry before it: then the buffer
// is the first heard after a silence.
struct Heard {
    Clock::time_point at;
    bool afterSilence = false;
};

// One timing report of the output: when it puts the first frame of the buffer about to be mixed, and
// which report it is. An output numbers its reports: one report may serve several buffers (each put
// after the frames written since), and only another report can confirm what it says.
struct OutputReport {
    Clock::time_point heardAt;
    std::uint64_t number = 0;
};

// How far the output's reports may be from the buffers heard one after the other before they tell of
// a jump, and how close two reports of one jump must agree: the reports of a stream on a busy machine
// scatter by some milliseconds either way about where it plays.
inline constexpr std::chrono::milliseconds kOutputJump{50};
inline constexpr std::chrono::milliseconds kReportsAgree{10};

// When each buffer's first frame will be heard, from what the output reports before each buffer (the
// steady clock plus the delay it tells, or a time from the output's own timing). Reports jitter by a
// few milliseconds, more on a busy machine, while the buffers of a stream that does not run dry are
// heard one right after the other: so each buffer is taken to follow the last, and a report only pulls
// that time a sixteenth of the way towards itself (following the output's clock over about a second).
// A report more than `kOutputJump` away tells of a jump, or is a stray one (made while the stream
// stood still, or with its positions read at different moments): it moves nothing until another
// report agrees with it within `kReportsAgree`. The last few far reports are kept, so that reports
// scattering about a jump, or a stray one among them, still confirm it; the jump is then taken at the
// middle of the two that agree.
//
// The output runs dry when nothing is written before what was written has been heard: the program, or
// its audio thread, stood still. The sound then stops and comes back with the next buffer written,
// which is heard after a silence (`Heard::afterSilence`). Only the output can tell (`ranDry`, before
// the buffer): a buffer mixed later than the last one's end is heard is no proof, since on a small
// buffer the mixing runs that late now and then by its scheduling alone, and the stream plays on. Each
// output knows what shows a run dry on it (PulseOutput.hpp, Mixer.hpp). The buffer after a run dry is
// heard when its report says, or, without one, when it is mixed. A report that puts a buffer before
// the time it is mixed tells only that it cannot be heard before it is written: such a buffer, like
// one without a report, follows the last.
class OutputClock {
public:
    // When the next buffer, `length` long and mixed at `now`, will be heard.
    Heard next(std::optional<OutputReport> reported, Clock::time_point now, Clock::duration length);
    // Forgets the buffers so far: the next report is taken as it is (the output has begun to play, or
    // has been placed afresh after it stood still).
    void restart()
    {
        following_.reset();
        far_.clear();
    }
    // The output has run dry since the last buffer.
    void ranDry() { ranDry_ = true; }
    // When the next buffer will be heard following the last; nothing before the first.
    std::optional<Clock::time_point> following() const { return following_; }

private:
    struct Far {
        Clock::duration off; // from the buffers heard one after the other
        std::uint64_t report;
    };
    static constexpr std::size_t kFarKept = 3;
    std::optional<Clock::time_point> following_; // when the buffer after the last will be heard
    std::vector<Far> far_;                       // reports far off since the last near one, oldest first
    bool ranDry_ = false;
};

// Places the tracks held in step for a buffer whose first frame will be heard at `heardAt`; and, for
// the first buffer heard after a silence, starts every playing track again faded in.
void keepInStep(std::span<Track> tracks, Clock::time_point heardAt, unsigned outputRate,
                bool afterSilence = false);

// Fills `out` (left, right, left, ...; its size is twice the frame count) with the mix of the playing
// tracks at the master volume `master` and advances them; tracks that end stop playing.
void mixTracks(std::span<Track> tracks, MasterVolume master, std::span<std::int16_t> out);

} // namespace Platform::Audio
