#include "AudioTestSupport.hpp"

#include "platform/audio/Mix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace Platform::Audio;
using AudioTest::makeSample;
using AudioTest::mix;
using AudioTest::silent;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Track playing(std::shared_ptr<const Sample> sample, unsigned outputRate, float left = 1, float right = 1,
              float disparity = 0, float pitch = 1)
{
    std::optional<Track> track = startTrack(std::move(sample), outputRate, left, right, disparity, pitch);
    EXPECT_TRUE(track.has_value());
    return track.value_or(Track{});
}

// The time `frames` output frames at `rate` (a part of one too) after `from`.
Clock::time_point framesAfter(Clock::time_point from, double frames, unsigned rate)
{
    return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frames / rate));
}

TEST(MixCore, LevelsVolumesMasterAndClamping)
{
    // A constant sample: 0.25 on the left, -0.75 on the right; full scale is 32767.
    auto sample = makeSample(44100, 64, [](std::size_t, int side) { return side == 0 ? 0.25f : -0.75f; });
    struct Case {
        const char* what;
        int tracks;
        float left, right;
        MasterVolume master;
        std::int16_t outLeft, outRight;
    };
    const Case cases[] = {
        {"full volume", 1, 1, 1, {1, 1}, 8192, -24575},
        {"track volumes", 1, 0.5f, 0, {1, 1}, 4096, 0},
        {"master volume", 1, 1, 1, {0.5f, 0.5f}, 4096, -12288},
        {"master per side", 1, 1, 1, {1, 0}, 8192, 0},
        {"two tracks add, the right clamps", 2, 1, 1, {1, 1}, 16384, -32768},
        {"loud tracks clamp on both sides", 1, 4, -4, {1, 1}, 32767, 32767},
        {"master that is not a number is silence", 1, 1, 1, {kNaN, kNaN}, 0, 0},
        {"infinite master clamps", 1, 1, 1, {kInf, kInf}, 32767, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Track> tracks;
        for (int i = 0; i < c.tracks; ++i)
            tracks.push_back(playing(sample, 44100, c.left, c.right));
        auto out = mix(tracks, 32, c.master);
        for (std::size_t f = 0; f < 32; ++f) {
            ASSERT_EQ(out[2 * f], c.outLeft) << "frame " << f;
            ASSERT_EQ(out[2 * f + 1], c.outRight) << "frame " << f;
        }
    }
}

// A glide of the master volume within a buffer: held up to the line's begin, each frame on the line
// from there to its end, each side on its own, the end falling between two frames, then held.
TEST(MixCore, TheMasterVolumeGlidesFrameByFrameThenHolds)
{
    auto sample = makeSample(44100, 64, [](std::size_t, int) { return 1.0f; });
    struct Case {
        const char* what;
        MasterVolume master;
        double left[6], right[6]; // the levels of frames 0 .. 5
    };
    const Case cases[] = {
        {"down to 0 at frame 2.5", {0, 0, 2.5, 1, 1}, {1, 0.6, 0.2, 0, 0, 0}, {1, 0.6, 0.2, 0, 0, 0}},
        {"the sides apart", {1, 0.5, 4, 0, 1}, {0, 0.25, 0.5, 0.75, 1, 1}, {1, 0.875, 0.75, 0.625, 0.5, 0.5}},
        {"past the buffer", {0, 0, 10, 1, 1}, {1, 0.9, 0.8, 0.7, 0.6, 0.5}, {1, 0.9, 0.8, 0.7, 0.6, 0.5}},
        {"from frame 1.5", {0, 0, 3.5, 1, 1, 1.5}, {1, 1, 0.75, 0.25, 0, 0}, {1, 1, 0.75, 0.25, 0, 0}},
        {"no glide", {0.5f, 0.25f, 0, 1, 1}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Track> tracks{playing(sample, 44100)};
        auto out = mix(tracks, 6, c.master);
        for (std::size_t f = 0; f < 6; ++f) {
            EXPECT_NEAR(out[2 * f], 32767 * c.left[f], 1) << "frame " << f;
            EXPECT_NEAR(out[2 * f + 1], 32767 * c.right[f], 1) << "frame " << f;
        }
    }
}

// The ramp i / 1000 on the left and its negation on the right, 1000 frames.
std::shared_ptr<const Sample> ramp(unsigned rate)
{
    return makeSample(rate, 1000, [](std::size_t i, int side) {
        float v = static_cast<float>(i) / 1000.0f;
        return side == 0 ? v : -v;
    });
}

TEST(MixCore, PitchAndRateSetTheSpeedAndLengthWithLinearInterpolation)
{
    struct Case {
        float pitch;
        unsigned sampleRate, outputRate;
        std::size_t length; // output frames until the track ends
        double speed;       // sample frames per output frame
    };
    const Case cases[] = {
        {1, 44100, 44100, 1000, 1},       {2, 44100, 44100, 500, 2},    {0.5f, 44100, 44100, 2000, 0.5},
        {3, 44100, 44100, 334, 3},        {1, 22050, 44100, 2000, 0.5}, {2, 22050, 44100, 1000, 1},
        {0.25f, 48000, 24000, 2000, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", " << c.sampleRate << " Hz sample at "
                                        << c.outputRate << " Hz");
        std::vector<Track> tracks{playing(ramp(c.sampleRate), c.outputRate, 1, 1, 0, c.pitch)};
        auto out = mix(tracks, c.length + 100);
        EXPECT_FALSE(tracks[0].playing);
        EXPECT_TRUE(silent(out, c.length, c.length + 100));
        for (std::size_t f = 0; f < c.length; ++f) {
            double at = double(f) * c.speed;
            if (at > 999) break; // the last stretch fades towards the silence after the sample
            double expected = at / 1000.0 * 32767.0;
            ASSERT_NEAR(out[2 * f], expected, 1.0) << "frame " << f;
            ASSERT_NEAR(out[2 * f + 1], -expected, 1.0) << "frame " << f;
        }
        // The last frame before the end is still sound.
        EXPECT_NE(out[2 * (c.length - 1)], 0);
    }
}

TEST(MixCore, ATrackEndsInsideABufferAndTheSlotIsFree)
{
    auto sample = AudioTest::tone(44100, 100, 440, 0.5f);
    std::vector<Track> tracks{playing(sample, 44100), Track{}};
    auto out = mix(tracks, 256);
    EXPECT_FALSE(silent(out, 0, 100));
    EXPECT_TRUE(silent(out, 100, 256));
    EXPECT_FALSE(tracks[0].playing);
    EXPECT_FALSE(tracks[1].playing);
    // The ended track keeps its sample: the mixer's audio thread never releases memory.
    EXPECT_EQ(tracks[0].sample, sample);

    // A track whose last frame fills the buffer's last frame is free at once.
    std::vector<Track> exact{playing(sample, 44100)};
    mix(exact, 100);
    EXPECT_FALSE(exact[0].playing);

    // An empty sample ends at once.
    std::vector<Track> empty{playing(makeSample(44100, 0, {}), 44100)};
    EXPECT_TRUE(silent(mix(empty, 8), 0, 8));
    EXPECT_FALSE(empty[0].playing);
}

TEST(MixCore, BuffersOfAnySizeGiveTheSameSound)
{
    auto start = [] {
        return std::vector<Track>{
            playing(AudioTest::tone(44100, 2500, 440, 0.6f), 44100, 1, 0.5f, 0.003f, 0.7f),
            playing(AudioTest::tone(22050, 900, 1000, 0.5f), 44100, 0.8f, 1, -0.001f, 1.3f)};
    };
    std::vector<Track> whole = start();
    auto expected = mix(whole, 4000);

    std::vector<Track> pieces = start();
    std::vector<std::int16_t> joined;
    for (std::size_t size : {1024u, 7u, 1u, 1024u, 333u, 1611u}) {
        auto part = mix(pieces, size);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, expected);
}

TEST(MixCore, DisparityDelaysOneSide)
{
    // A click on the first frame; at 16 frames per second a disparity of 0.25 s is 4 frames.
    auto click = makeSample(16, 3, [](std::size_t i, int) { return i == 0 ? 0.5f : 0.0f; });
    struct Case {
        float disparity;
        std::size_t leftAt, rightAt;
    };
    for (const Case& c : {Case{0.25f, 0, 4}, Case{-0.25f, 4, 0}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "disparity " << c.disparity);
        std::vector<Track> tracks{playing(click, 16, 1, 1, c.disparity)};
        auto out = mix(tracks, 12);
        for (std::size_t f = 0; f < 12; ++f) {
            EXPECT_EQ(out[2 * f], f == c.leftAt ? 16384 : 0) << "left frame " << f;
            EXPECT_EQ(out[2 * f + 1], f == c.rightAt ? 16384 : 0) << "right frame " << f;
        }
        EXPECT_FALSE(tracks[0].playing); // both sides have passed the end
    }
    // In output seconds: at pitch 2 the delay is still 4 frames.
    std::vector<Track> fast{playing(click, 16, 1, 1, 0.25f, 2)};
    auto out = mix(fast, 8);
    EXPECT_EQ(out[2 * 4 + 1], 16384);
}

// Held in step, a track at pitch 1 and the output's rate plays its own samples unchanged wherever the
// clock puts it between two frames: when it starts, before its start, and when a stall moves it (from
// the end of the move's fade, which the next test checks). (A track placed between two frames plays
// values interpolated between neighbours, which dulls the top octave; a ramp would not show it, so the
// values here jump about.)
TEST(MixCore, ATrackInStepPlaysItsOwnSamplesWhereverTheClockPutsIt)
{
    std::vector<std::int16_t> values(44100);
    std::uint32_t seed = 1;
    for (std::int16_t& v : values) {
        seed = seed * 1664525u + 1013904223u;
        v = std::int16_t(int(seed >> 16) % 65535 - 32767);
    }
    auto sample = makeSample(44100, values.size(), [&](std::size_t i, int side) {
        return float(side == 0 ? values[i] : -values[i]) / 32767.0f;
    });
    const Clock::time_point heardFrom = Clock::now();
    const auto at = [&](double frames) { return framesAfter(heardFrom, frames, 44100); };
    struct Buffer {
        double heardAt;     // output frames after the track's frame 0 was due
        int first;          // the sample frame its first frame plays (before 0: silence until frame 0)
        bool moved = false; // the track is moved here: its first frames are the move's fade
    };
    struct Case {
        const char* what;
        std::vector<Buffer> buffers;
    };
    const Case cases[] = {
        {"starts 10.4 frames in, then plays on", {{10.4, 10}, {266.4, 266}, {522.4, 522}}},
        {"starts 0.6 frames in", {{0.6, 1}, {256.6, 257}}},
        {"starts 3.6 frames before its start", {{-3.6, -4}, {252.4, 252}}},
        {"moved after a stall of 300 ms and 0.37 frames", {{0, 0}, {256, 256}, {512 + 13230.37, 512 + 13230, true}}},
        {"moved after a clock that drifted 25.5 ms", {{0.3, 0}, {256.3 + 1124.55, 1381, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Track> tracks{playing(sample, 44100)};
        tracks[0].heardFrom = heardFrom;
        for (const Buffer& buffer : c.buffers) {
            keepInStep(tracks, at(buffer.heardAt), 44100);
            const auto out = mix(tracks, 256);
            for (int f = buffer.moved ? int(moveFadeFrames(44100)) : 0; f < 256; ++f) {
                const int i = buffer.first + f;
                const int expected = i < 0 ? 0 : values[std::size_t(i)];
                ASSERT_EQ(out[2 * std::size_t(f)], expected) << "buffer at " << buffer.heardAt << ", frame " << f;
                ASSERT_EQ(out[2 * std::size_t(f) + 1], -expected) << "buffer at " << buffer.heardAt << ", frame " << f;
            }
        }
    }
}

// A move of a track held in step is a fade out where it was and in where the clock puts it, never a
// jump: a loud 440 Hz tone moved by half a cycle (a sudden jump would step by up to twice its level)
// steps from frame to frame by no more than it does itself. The fade lasts `moveFadeFrames`: silent at
// its middle, and from its end on the track plays its own samples at the clock's place, however the
// buffers cut the fade.
TEST(MixCore, AMoveInStepFadesOutAndInWithoutAClick)
{
    constexpr unsigned rate = 44100;
    const auto sample = AudioTest::tone(rate, 2 * rate, 440, 0.9f);
    const auto value = [&](long long i) {
        return i < 0 || i >= (long long)sample->frames() ? 0 : int(std::lrint(sample->data[2 * std::size_t(i)] * 32767));
    };
    int toneStep = 0;
    for (long long i = 0; i + 1 < (long long)sample->frames(); ++i)
        toneStep = std::max(toneStep, std::abs(value(i + 1) - value(i)));
    const long long fade = moveFadeFrames(rate);
    ASSERT_EQ(fade, 220); // 5 ms

    const Clock::time_point heardFrom = Clock::now();
    const auto at = [&](double frames) { return framesAfter(heardFrom, frames, rate); };
    struct Case {
        const char* what;
        double by;          // output frames the clock puts the track past where it is
        std::size_t buffer; // the frames of each buffer after the move
    };
    const Case cases[] = {
        {"forward after a stall of 300 ms and half a cycle", 13280.4, 256},
        {"back by 30 ms and a fifth of a cycle", -1323, 256},
        {"forward, in buffers shorter than the fade", 13280, 64},
        {"forward, the fade ending with a buffer", 13280, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Track> tracks{playing(sample, rate)};
        tracks[0].heardFrom = heardFrom;
        keepInStep(tracks, at(0), rate);
        std::vector<std::int16_t> out = mix(tracks, 4096);
        const long long to = 4096 + std::llround(c.by); // where the clock puts the track's next frame
        for (std::size_t played = 0; played < 2048; played += c.buffer) {
            keepInStep(tracks, at(4096 + c.by + double(played)), rate);
            const auto part = mix(tracks, c.buffer);
            out.insert(out.end(), part.begin(), part.end());
        }
        int largest = 0;
        for (std::size_t i = 2; i < out.size(); ++i)
            largest = std::max(largest, std::abs(out[i] - out[i - 2]));
        EXPECT_LE(largest, toneStep + 1) << "the tone itself steps by up to " << toneStep;
        EXPECT_EQ(out[2 * (4096 + fade / 2)], 0) << "the middle of the fade";
        for (long long f = 4096 + fade; f < (long long)out.size() / 2; ++f) {
            ASSERT_EQ(out[2 * std::size_t(f)], value(to - 4096 + f)) << "frame " << f;
            ASSERT_EQ(out[2 * std::size_t(f) + 1], value(to - 4096 + f)) << "frame " << f;
        }
        EXPECT_EQ(tracks[0].position, double(to - 4096 + (long long)out.size() / 2));
        // Where the fade begins the track still plays where it was.
        EXPECT_EQ(out[2 * 4096], value(4096));
    }
}

TEST(MixCore, TracksThatWouldNeverEndAreRefused)
{
    auto sample = makeSample(44100, 10, [](std::size_t, int) { return 0.1f; });
    struct Case {
        float disparity, pitch;
    };
    for (const Case& c : {Case{0, 0}, Case{0, -1}, Case{0, kNaN}, Case{0, kInf}, Case{kNaN, 1}, Case{kInf, 1},
                          Case{-kInf, 1}}) {
        SCOPED_TRACE(testing::Message() << "disparity " << c.disparity << ", pitch " << c.pitch);
        EXPECT_FALSE(startTrack(sample, 44100, 1, 1, c.disparity, c.pitch).has_value());
    }
    EXPECT_FALSE(startTrack(makeSample(0, 10, [](std::size_t, int) { return 0.1f; }), 44100, 1, 1, 0, 1));
    EXPECT_FALSE(startTrack(sample, 0, 1, 1, 0, 1));
}

} // namespace

namespace {

// A sample that tells its frames: frame i holds (i % 32767 + 1, i / 32767 + 1) in 16-bit units.
std::shared_ptr<const Sample> counting(std::size_t frames)
{
    return makeSample(44100, frames, [](std::size_t i, int side) {
        return float(side == 0 ? i % 32767 + 1 : i / 32767 + 1) / 32767.0f;
    });
}

// The sample frame an output frame played; -1 where it was not one frame of the sample at full level.
long long framePlayed(const std::vector<std::int16_t>& out, std::size_t f)
{
    const int left = out[2 * f], right = out[2 * f + 1];
    if (left < 1 || right < 1) return -1;
    return (long long)(right - 1) * 32767 + (left - 1);
}

// The output clock and the placing of a track held in step, on the reports of a stream: buffers of
// 1,024 frames, each mixed at a time with the output's last report (or none), in frames after the
// track's frame 0 was due. A report far from the buffers heard one after the other moves nothing
// until another one agrees, also through reports scattering about the jump or a stray one among
// them; the output running dry, as it tells, starts the sound again after the silence: faded in, the
// track exactly where it is due; every other buffer plays on from where the last ended, also one
// mixed after the last one's end is heard, which the output did not say ran dry. A jump taken in
// steady play is a move, to where the clock puts the track.
TEST(OutputClock, KeepsATrackInStepThroughTheReportsOfAStream)
{
    using namespace std::chrono;
    constexpr unsigned rate = 44100;
    constexpr double buffer = 1024, ahead = 4410; // buffers are mixed 100 ms before they are heard
    const Clock::time_point t0 = Clock::now();
    const auto at = [&](double frames) { return framesAfter(t0, frames, rate); };
    const auto frames = [&](Clock::time_point t) { return duration<double>(t - t0).count() * rate; };
    enum class Played { OnAfterTheLast, Moved, AfterSilence };
    struct Buffer {
        double mixed;                      // when it is mixed
        std::optional<double> reported;    // when the output's report puts it
        std::uint64_t report = 0;          // the report's number
        bool told = false;                 // the output told it ran dry
        double heard;                      // when it is heard, as the clock must say
        Played how = Played::OnAfterTheLast; // how the track plays it
    };
    // The i-th buffer of a steady stream, with its own report.
    const auto steady = [&](int i, double off = 0) {
        return Buffer{i * buffer - ahead, i * buffer + off, std::uint64_t(100 + i), false, i * buffer};
    };
    const double stray = 7000;  // 159 ms, the stream's buffer
    const double stall = 13230; // 300 ms
    const double jump = 3528;   // 80 ms
    const double scatter = 220; // 5 ms
    struct Case {
        const char* what;
        std::vector<Buffer> buffers;
    };
    const Case cases[] = {
        {"steady reports", {steady(0), steady(1), steady(2), steady(3)}},
        {"one stray report, for two buffers, then one more later: nothing moves",
         {steady(0),
          steady(1),
          steady(2, stray),
          {3 * buffer - ahead, 3 * buffer + stray, 102, false, 3 * buffer},
          steady(4),
          steady(5, -stray),
          steady(6),
          steady(7, stray),
          steady(8, -stray),
          steady(9)}},
        {"two reports agree on a jump: one move, to their middle",
         {steady(0),
          steady(1),
          steady(2, stray),
          {3 * buffer - ahead, 3 * buffer + stray + 150, 103, false, 3 * buffer + stray + 75, Played::Moved},
          {4 * buffer - ahead, 4 * buffer + stray + 150, 104, false, 4 * buffer + stray + 75 + 75.0 / 16}}},
        {"reports scattering about a jump: the two that agree place it at their middle",
         {steady(0),
          steady(1),
          steady(2, jump + scatter),
          {3 * buffer - ahead, 3 * buffer + jump - scatter, 103, false, 3 * buffer + jump, Played::Moved},
          {4 * buffer - ahead, 4 * buffer + jump + scatter, 104, false, 4 * buffer + jump + scatter / 16}}},
        {"a stray report among those of a jump",
         {steady(0),
          steady(1),
          steady(2, jump + scatter),
          steady(3, 2 * stray),
          {4 * buffer - ahead, 4 * buffer + jump - scatter, 104, false, 4 * buffer + jump, Played::Moved}}},
        {"a buffer mixed after the last one's end is heard, the output not having run dry: on after it",
         {steady(0), steady(1), {2 * buffer + 300, 2 * buffer - 200, 101, false, 2 * buffer}, steady(3)}},
        {"run dry while the program stood still, as the output tells: the report from before puts the "
         "buffer in the past",
         {steady(0),
          steady(1),
          {2 * buffer + stall, 2 * buffer - 200, 101, true, 2 * buffer + stall, Played::AfterSilence},
          {2 * buffer + stall + 10, 2 * buffer - 200 + buffer, 101, false, 3 * buffer + stall},
          {2 * buffer + stall + 20, std::nullopt, 0, false, 4 * buffer + stall},
          {5 * buffer + stall - ahead, 5 * buffer + stall + 16, 102, false, 5 * buffer + stall + 1}}},
        {"run dry, as the output tells",
         {steady(0),
          steady(1),
          {2 * buffer + stall, std::nullopt, 0, true, 2 * buffer + stall, Played::AfterSilence},
          {3 * buffer + stall - ahead, 3 * buffer + stall, 102, false, 3 * buffer + stall}}},
        {"run dry, the output telling when it starts again",
         {steady(0),
          steady(1),
          {2 * buffer + stall, 2 * buffer + stall + ahead, 102, true, 2 * buffer + stall + ahead,
           Played::AfterSilence}}},
        {"after a run dry, two reports agree that the sound came back later than it was written",
         {steady(0),
          steady(1),
          {2 * buffer + stall, std::nullopt, 0, true, 2 * buffer + stall, Played::AfterSilence},
          {2 * buffer + stall + 10, 3 * buffer + stall + jump, 102, false, 3 * buffer + stall},
          {2 * buffer + stall + 20, 4 * buffer + stall + jump, 103, false, 4 * buffer + stall + jump,
           Played::Moved},
          {5 * buffer + stall + jump - ahead, 5 * buffer + stall + jump, 104, false,
           5 * buffer + stall + jump}}},
        {"a report from before the mixing time while the last buffer is still to be heard: on after it",
         {steady(0), {buffer - ahead, buffer - ahead - 100, 101, false, buffer}, steady(2)}},
    };
    const std::size_t fade = moveFadeFrames(rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputClock clock;
        std::vector<Track> tracks{playing(counting(10 * rate), rate)};
        tracks[0].heardFrom = t0;
        long long next = -1; // the sample frame the track plays next, from the last buffer
        for (std::size_t b = 0; b < c.buffers.size(); ++b) {
            const Buffer& step = c.buffers[b];
            SCOPED_TRACE(testing::Message() << "buffer " << b);
            if (step.told) clock.ranDry();
            std::optional<OutputReport> report;
            if (step.reported) report = OutputReport{at(*step.reported), step.report};
            const Heard heard = clock.next(report, at(step.mixed), framesLength(std::int64_t(buffer), rate));
            EXPECT_NEAR(frames(heard.at), step.heard, 0.01);
            EXPECT_EQ(heard.afterSilence, step.how == Played::AfterSilence);
            keepInStep(tracks, heard.at, rate, heard.afterSilence);
            const std::vector<std::int16_t> out = mix(tracks, std::size_t(buffer));
            // Where the track is due at the buffer's first frame, and what it played.
            const auto due = (long long)std::llround(frames(heard.at));
            if (b == 0 || step.how == Played::OnAfterTheLast) {
                const long long from = b == 0 ? due : next;
                for (std::size_t f = 0; f < out.size() / 2; ++f)
                    ASSERT_EQ(framePlayed(out, f), from + (long long)f) << "frame " << f;
            } else {
                // Faded: silent in the middle of a move, or at the start after a silence, then in.
                const std::size_t silentAt = step.how == Played::Moved ? fade / 2 : 0;
                EXPECT_EQ(out[2 * silentAt], 0);
                EXPECT_EQ(out[2 * silentAt + 1], 0);
                if (step.how == Played::AfterSilence) {
                    EXPECT_LE(out[2 * 44] / double((due + 44) % 32767 + 1), 0.5) << "the gain 1 ms in";
                }
                for (std::size_t f = fade; f < out.size() / 2; ++f)
                    ASSERT_EQ(framePlayed(out, f), due + (long long)f) << "frame " << f;
            }
            next = framePlayed(out, out.size() / 2 - 1) + 1;
        }
    }
}

// Reports that jitter around a steady stream give a steady stream, and an output whose clock runs slow
// against the steady clock is followed within about a second.
TEST(OutputClock, FollowsJitterAndDrift)
{
    using namespace std::chrono;
    const Clock::duration buffer = milliseconds(20);
    const Clock::time_point t0 = Clock::now();
    OutputClock clock;
    std::uint64_t reports = 0;
    // Each buffer is mixed 60 ms before its report says it is heard.
    auto next = [&](Clock::time_point reported) {
        return clock.next(OutputReport{reported, ++reports}, reported - milliseconds(60), buffer).at;
    };
    EXPECT_EQ(next(t0), t0);
    // Jitter of +-12 ms moves the buffers by about a sixteenth of it.
    Clock::time_point last = t0;
    for (int i = 1; i <= 100; ++i) {
        const Clock::time_point at = next(t0 + i * buffer + milliseconds(i % 2 ? 12 : -12));
        EXPECT_LE(abs(at - (last + buffer)), microseconds(800)) << i;
        EXPECT_LE(abs(at - (t0 + i * buffer)), milliseconds(1)) << i;
        last = at;
    }
    // An output that falls 1 ms behind per buffer is followed: the error stays within 20 ms.
    const Clock::time_point from = last;
    for (int i = 1; i <= 100; ++i) {
        const Clock::time_point reported = from + i * (buffer + milliseconds(1));
        last = next(reported);
        EXPECT_LE(abs(last - reported), milliseconds(20)) << i;
    }
    // Restarted, it takes the next report as it is, however close.
    clock.restart();
    EXPECT_EQ(next(last + buffer + milliseconds(5)), last + buffer + milliseconds(5));
}

} // namespace
