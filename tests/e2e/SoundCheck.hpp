#pragma once
// The sound test's judge: a recording of the show's output compared with the soundtrack, sample by
// sample, on the wall clock the show's own lines give.
//
// Inputs: the soundtrack as the project decodes it, and the recording of the output (both stereo at
// the mixer's rate, in the mixer's 16-bit units); the recorder's reads (when each arrived and the bytes
// so far), which put the recording on the wall clock; the fade-out's lines with the time each arrived,
// which give the show's time zero (each level tells its frame's show time); optionally the wall-clock
// times the test stopped and resumed the program.
//
// The recording's clock. The output here is a sound server's null sink, recorded from its monitor.
// The sink plays in real time by its own clock: each time that clock reaches the end of what it has
// played, it renders the next stretch (about its latency, 10 ms when the recorder asks for that; in
// one or more blocks) and hands it to the monitor at once. So the first frame rendered at one wake-up
// is heard the moment it reaches the recorder, and the frames after it one per 1/44,100 s. Reads that
// arrive within 1 ms of each other belong to one wake-up; each wake-up gives an edge, its arrival less
// its first frame's place in the recording, and frame k is heard at edge + k / rate. A read can come
// late (a busy recorder, or a wake-up that the server forwards in parts) but never early, so the edge
// is the early edge: a low percentile over each 4 s of recording, joined by straight lines, since the
// sink's clock runs a little fast or slow against the wall clock (about 70 ppm fast here, 6 ms over
// the show). Checked against the server's own figure (`pactl list sinks`: how far the sink has
// rendered ahead of now), this puts the last recorded frame within a few milliseconds of where the
// server says it is heard. An edge that jumps between two stretches means the recorder lost sound,
// and fails the check.
//
// Time zero: a fade line with level v was printed by the frame at show time
// fadeStart + fadeLength (1 - v); its arrival less that time is time zero plus the delay of the
// pipe, so the smallest of these over the lines is taken.
//
// Where the recording is in the music. Frame k of the recording holds music frame k + L for some lag
// L; the music is `late` by (heard time - time zero) - (music time). L is found by cross-correlation
// (one complex FFT carries both channels) of half a second of sound against the soundtrack, over lags
// from 1 s early to 2 s late, in the first seconds with sound; it must correlate per channel to at
// least `correlation`. The output is sample-exact (the sink takes the mixer's format), so the
// recording should be the soundtrack itself: scrambled, swapped, one-sided or filtered sound falls
// well below 0.99. From time zero on, the recording is followed in 10 ms blocks, each compared per
// channel with the soundtrack at the current lag, scaled by the fade-out's level (below):
// - a block that correlates is in step when |late| <= `inStep`;
// - a block that is silent where the soundtrack is not is a dropout: the lag is kept, and when the
//   sound comes back the blocks tell whether the music went on where it was (then it is late by the
//   dropout) or where the clock says;
// - a block that does not correlate starts a search for the lag of the quarter second after it,
//   which is taken when it fits (the music moved); the block itself is bad, and its run of such
//   blocks is looked into more finely (below);
// - a block where the soundtrack is too quiet to judge counts as good.
// The followed stretch ends where the fade's level falls below 0.2: below it a small error of the
// level (a frame's fall of it, after the fade's start or in a sound that steps) is too large a share of
// it to follow in 10 ms blocks.
//
// Where the music went. The blocks see a move that lasts, but a short visit elsewhere (a crossfade to
// the music of 134 ms before, 12 ms of it, and a crossfade back) only as a few blocks unlike the
// soundtrack. So each run of such blocks up to 0.3 s long is looked into in windows of 256 frames
// (5.8 ms), one every 64 frames; a longer run, rare in a recording that passes, is left to the
// disturbances and lies between places as a silence does. A window fits a lag when it correlates per
// channel to `correlation` there. It is tried at the lag of the place before the run and of the
// block after it; of the windows in a row that fit neither, every other one is searched a second
// either way, and the lag found is taken when it stands out: past the slopes of its peak, the best
// other lag must leave four times as much of the window unexplained (sound that is the soundtrack
// leaves almost none, while a short window of a tonal stretch matches the music a period or a beat
// away almost as well). A lag so found is then tried at every window of the run. Windows in a row at
// one lag make a place, and a lag found in the run needs three of them (8.7 ms of sound: a shorter
// visit is not seen); a silent window is a dropout. Each search takes milliseconds, so after 150 of
// them the runs are matched only at the lags around them, which a note says. The places the music was
// heard at are the matching blocks and what the runs give, in order, and the music moved from each to
// the next: in the block where it left the one it was in, or, after a dropout or a longer run, where
// that ended.
// An excursion fails the recording: sound heard at other places than the one before it, with no
// silence from there until the music is back within half the farthest it went from that place (a
// few milliseconds off, or the whole way). It is given with its first move, how long the sound was
// elsewhere (the windows that fit there), and its way back. Neither the restart after a dropout (the
// dropout lies between) nor a single move is one, so music left late by a dropout and moved back in
// step later is not.
// Every dropout (its silence measured to the frame) and every move of the music (how far, and where
// it then is: a move later plays music from before, so the music falls behind the clock; a move
// earlier skips ahead) is noted, numbered in order, so that a reader can count them. Bad blocks
// (silent, out of step, unlike the soundtrack) less than 0.1 s apart make one disturbance, and the
// time the bad blocks take is what counts, not the stretch they span: one disturbance may take at
// most `longest` (0.75 s: a 300 ms stop of the program, silent and then late until the music is
// moved, takes up to about 0.6 s), and all of them together at most `missing` of the followed time
// (1 %, 0.78 s of the show). So a dropout that leaves the music a little late (within `inStep`) and
// the move that puts it back a second later are two short disturbances; many short dropouts fail
// together, as does one long silence or music that stays late. A move that crossfades for a few
// milliseconds costs the block or two of mixed sound around it.
//
// Figures for measuring the mixer, which pass no verdict: for each dropout, the first millisecond of
// sound after it, its gain (the recording's regression gain on the soundtrack at the lag the music
// has after it, beside the fade-out's level there) and its largest step from one frame to the next,
// from the last silent frame on, beside the 99th percentile of the soundtrack's own steps over the
// 100 ms around there; and after a stall, how late the matching blocks were from 2 s to 7 s after
// the program was resumed.
//
// The start: the recorder listens from before the output plays the program's first sound, so a
// recording that begins after time zero means the output played nothing until then; music that begins
// after a silence in step with the clock (its start skipped) fails too, and the start lag, |late| at
// time zero, must be within `startLag`.
//
// Half-second windows of show time, free of bad blocks, are then checked whole, per channel:
// - from `steadyFrom` to fadeStart - 0.5 s: correlation at least `correlation` and level (the
//   recording's regression gain on the soundtrack) within `level` of the volume factor 1;
// - through the fade-out: the soundtrack scaled by the fade the lines sample, at show time h - D for
//   a frame heard at h: each line is a point, its frame's show time (which its level tells) and its
//   level, and so is the fade's start at 1 (the first line comes up to a frame later); the fade
//   between neighbouring points is the straight line through them, 1 before the start and the last
//   level after the last point. The fade's delay D is fitted (-0.1 .. 0.5 s, to the
//   millisecond) to the shape of the recorded fade; correlation as above and gain within `fadeLevel`
//   of the model's. The show means each level to be heard at its line's show time, and the sound to
//   move along the line between them (a volume held from frame to frame would step, and be heard up
//   to a frame late), so |D| may be at most `fadeDelay`;
// - from a second after the last line on, the show has stopped its sound: each window's level below
//   `silence` of the soundtrack's.
// A window with a bad block is judged as part of its disturbance and left out of the level checks,
// so a dropout does not blame the fade. At least `coverage` of the steady windows, half of the fade's
// and one after the end must be judged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SoundCheck {

inline constexpr unsigned kRate = 44100;

// Interleaved stereo frames (left, right, ...) in the mixer's units: full scale 1.0 is 32767.
struct Sound {
    std::vector<float> data;

    std::size_t frames() const { return data.size() / 2; }
};

// One read of the recorder: when it arrived (wall-clock seconds) and the bytes recorded up to and with it.
struct ClockRead {
    double wall = 0;
    std::uint64_t bytes = 0;
};

// One fade-out line: when it arrived and the level it printed.
struct FadeLine {
    double wall = 0;
    double level = 0;
};

// The wall-clock times the test stopped and resumed the program.
struct Stall {
    double stopped = 0;
    double resumed = 0;
};

struct ShowTiming {
    double fadeStart = 74;
    double fadeLength = 5;
    double steadyFrom = 0.5;
};

struct Limits {
    double startLag = 0.060;   // seconds the music may be heard before or after time zero
    double inStep = 0.060;     // ... and be off the show's clock in any steady block
    double longest = 0.75;     // seconds one disturbance's bad blocks may take
    double missing = 0.01;     // ... and all disturbances', as a share of the followed time
    double fadeDelay = 0.020;  // seconds the fade's levels may be heard before or after their lines
    double correlation = 0.99; // per channel, against the soundtrack at the lag found
    double level = 0.05;       // the steady level's distance from 1
    double fadeLevel = 0.03;   // the fade's level's distance from the lines' model
    double silence = 0.01;     // the level after the end, of the soundtrack's
    double coverage = 0.9;     // the share of steady windows that must be checked
};

struct Input {
    Sound reference; // the soundtrack
    Sound recording;
    std::vector<ClockRead> clock;
    std::vector<FadeLine> lines;
    std::optional<Stall> stall;
};

// One half-second window of show time.
struct Window {
    enum class Kind { Steady, Fade, After, Between };
    enum class State { Good, Failed, Disturbed, Quiet, Missing };
    double showTime = 0;  // start of the window
    double musicTime = 0; // where the music was at its start
    double late = 0;      // seconds the music was behind the show's clock
    double correlation[2] = {0, 0};
    double gain[2] = {0, 0}; // the recording's level on the unscaled soundtrack
    double expected = 1;     // the level it should have
    Kind kind = Kind::Steady;
    State state = State::Missing;
};

// A stretch of bad blocks, no two 0.1 s or more apart.
struct Disturbance {
    double start = 0;     // show time of its first bad block
    double end = 0;       // ... and of the end of its last
    double bad = 0;       // seconds of its bad blocks
    double silence = 0;   // seconds of it that were silent
    double outOfStep = 0; // ... that matched the soundtrack too early or too late
    double unlike = 0;    // ... that had sound unlike the soundtrack at any lag near
    double lowest = 1;    // the lowest correlation of a block unlike the soundtrack
    double typical = 1;   // ... and the median
    double lateBefore = 0, lateAfter = 0;
    bool recovered = false; // in step after it (false when the recording ends in it)
};

struct Report {
    std::vector<std::string> failures;
    std::vector<std::string> notes;  // figures and what was seen, in order
    std::optional<double> timeZero;  // wall clock
    std::optional<double> startLag;  // seconds the first music frame was heard after time zero
    std::optional<double> fadeDelay; // fitted seconds from a fade line to its level being heard
    std::vector<Disturbance> disturbances;
    std::vector<Window> windows;

    bool passed() const { return failures.empty(); }
};

Report check(const Input& input, const ShowTiming& timing = {}, const Limits& limits = {});

// The window table as text, one line per window.
std::string windowTable(const Report& report);

// Readers of the files the test writes: raw 16-bit little-endian stereo, and lines of numbers.
// A reader that cannot read its file, or finds a malformed line, returns the reason in `error`.
struct ReadResult {
    std::string error;
    bool ok() const { return error.empty(); }
};
ReadResult readRawSound(const std::string& path, Sound& sound);
ReadResult readClock(const std::string& path, std::vector<ClockRead>& clock);
ReadResult readFadeLines(const std::string& path, std::vector<FadeLine>& lines);
ReadResult readStall(const std::string& path, std::optional<Stall>& stall);

} // namespace SoundCheck
