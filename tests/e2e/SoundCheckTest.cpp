// The sound test's judge on short shows made here: eight seconds of the soundtrack as the project
// decodes it, "played" through a model of the output (a lag, the fade-out's volume as the show and
// the mixer play it, heard after a delay, the sound stopped after the last line) into a recording with
// its recorder's clock and stamped fade lines, then edited the ways a faulty program or path would.

#include "SoundCheck.hpp"

#include "platform/audio/Sample.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace SoundCheck;

constexpr double kZero = 1000.0;   // wall clock of time zero
constexpr double kFadeStart = 5.0; // the show: steady to 5 s, fading to 7 s, then silent
constexpr double kFadeLength = 2.0;
constexpr double kRecordFrom = -1.0; // show time the recording starts
constexpr double kRecordTo = 9.0;

const ShowTiming kTiming{kFadeStart, kFadeLength, 0.5};

// The short show follows 6.6 s; in all it may lose about the 0.78 s that 1 % of the whole show's
// 78 s followed allows.
const Limits kLimits = [] {
    Limits limits;
    limits.missing = 0.12;
    return limits;
}();

const Sound& soundtrack()
{
    static const Sound sound = [] {
        auto decoded =
            Platform::Audio::decodeSampleFile(TestSupport::sourceFile("music/Verannos.ogg").string(), 1.0f);
        Sound s;
        if (decoded.sample.frames() < 34 * kRate) {
            return s; // no soundtrack: every case says so
        }
        // Ten seconds from bar 12 on, where the drums, bass and melody all play; music time 0 of
        // the short show is 24 s into the soundtrack.
        const std::size_t from = 24 * kRate, frames = 10 * kRate;
        s.data.assign(decoded.sample.data.begin() + std::ptrdiff_t(2 * from),
                      decoded.sample.data.begin() + std::ptrdiff_t(2 * (from + frames)));
        for (float& v : s.data) {
            v *= 32767.0f;
        }
        return s;
    }();
    return sound;
}

float fadeLevel(double t)
{
    return float(std::clamp(1.0 - (t - kFadeStart) / kFadeLength, 0.0, 1.0));
}

// How the output played the show. Music time m is heard at show time m + late; the fade-out's volume
// is heard fadeDelay after the show time it is meant for (none, as the show means it). The fade-out
// runs at framesPerSecond from about a second before its start; each frame sets the volume of the
// sound heard from outputLatency after it on, and the mixer glides (as it does: see ShowVolume) or
// steps.
struct Playback {
    double late = 0.010;
    double fadeDelay = 0;
    double framesPerSecond = 30;
    bool glides = true;
    double outputLatency = 0.070;
    double firstLine = 0.01; // how long after the fade's start its first frame came
};

constexpr double kGlideLead = 0.3; // how far ahead of the sound mixed next the show sets its point

// The master volume of the sound heard at show time h (h never decreasing from one call to the next),
// as the fade-out's frames at `frameTimes` set it. Gliding, as the show and the mixer play it now: each
// frame sets a point on the fade's line kGlideLead after the time h0 its sound mixed next is heard (or
// the fade's end when that comes between), and the volume glides there from where it is at h0, or at
// the fade's start when that is later, then holds. Stepping, as the mixer played it before: each frame
// sets the fade's level of h0, held until the next frame's h0.
class ShowVolume {
public:
    ShowVolume(const Playback& playback, std::vector<double> frameTimes)
        : playback_(playback), frames_(std::move(frameTimes))
    {
    }

    double at(double h)
    {
        for (; next_ < frames_.size() && frames_[next_] + playback_.outputLatency <= h; ++next_) {
            const double h0 = frames_[next_] + playback_.outputLatency;
            if (!playback_.glides) {
                fromLevel_ = pointLevel_ = fadeLevel(h0);
                continue;
            }
            fromLevel_ = level(h0);
            point_ = h0 + kGlideLead;
            if (h0 < kFadeStart + kFadeLength) {
                point_ = std::min(point_, kFadeStart + kFadeLength);
            }
            from_ = std::min(std::max(h0, kFadeStart), point_);
            pointLevel_ = fadeLevel(point_);
        }
        return level(h);
    }

private:
    double level(double h) const
    {
        if (h >= point_) {
            return pointLevel_;
        }
        return h < from_ ? fromLevel_
                         : fromLevel_ + (pointLevel_ - fromLevel_) * (h - from_) / (point_ - from_);
    }

    Playback playback_;
    std::vector<double> frames_;
    std::size_t next_ = 0; // the first frame whose sound is not yet heard
    double from_ = 0, point_ = -1e9;
    double fromLevel_ = 1, pointLevel_ = 1;
};

struct Show {
    Input input;
    std::vector<double> lineTimes;
};

Show play(const Playback& playback)
{
    Show show;
    Input& in = show.input;
    in.reference = soundtrack();
    // The fade-out's frames, from about a second before its start.
    std::vector<double> frameTimes;
    const double period = 1.0 / playback.framesPerSecond;
    for (double t = kFadeStart + playback.firstLine - period * std::floor(1.0 / period);
         t < kFadeStart + kFadeLength; t += period) {
        frameTimes.push_back(t);
        if (t > kFadeStart) {
            show.lineTimes.push_back(t);
            // The pipe brings a line 0.3 to 8.3 ms after its frame read the clock.
            in.lines.push_back(
                {kZero + t + 0.0003 + 0.002 * double(show.lineTimes.size() % 5), double(fadeLevel(t))});
        }
    }
    const double lastLine = show.lineTimes.back();
    ShowVolume volume(playback, frameTimes);
    const auto frames = std::size_t((kRecordTo - kRecordFrom) * kRate);
    in.recording.data.assign(2 * frames, 0);
    for (std::size_t k = 0; k < frames; ++k) {
        const double heard = kRecordFrom + double(k) / kRate;
        const long long music = std::llround((heard - playback.late) * kRate);
        const double mixed = heard - playback.fadeDelay;
        const double gain = volume.at(mixed);
        if (music < 0 || std::size_t(music) >= in.reference.frames() || mixed > lastLine + 0.02) {
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            in.recording.data[2 * k + std::size_t(c)] = float(
                std::clamp(std::round(gain * in.reference.data[2 * std::size_t(music) + std::size_t(c)]),
                           -32768.0, 32767.0));
        }
    }
    // The recorder gets one 10 ms block the moment its first frame is heard, 0.3 ms later.
    for (std::size_t k = 0; k < frames; k += 441) {
        const std::size_t end = std::min(frames, k + 441);
        in.clock.push_back({kZero + kRecordFrom + double(k) / kRate + 0.0003, 4 * std::uint64_t(end)});
    }
    return show;
}

// Recorded frame at show time t.
std::size_t frameAt(double t)
{
    return std::size_t(std::llround((t - kRecordFrom) * kRate));
}

// The share of the sound coming in on frame `i` of a linear crossfade over `frames`.
float rampShare(std::size_t i, std::size_t frames)
{
    return float(i + 1) / float(frames + 1);
}

void silence(Sound& sound, double from, double seconds)
{
    std::fill(sound.data.begin() + std::ptrdiff_t(2 * frameAt(from)),
              sound.data.begin() + std::ptrdiff_t(2 * frameAt(from + seconds)), 0.0f);
}

// `seconds` of silence put in at `at`, the rest later (the end cut off).
void insertSilence(Sound& sound, double at, double seconds)
{
    auto& d = sound.data;
    const std::size_t size = d.size();
    d.insert(d.begin() + std::ptrdiff_t(2 * frameAt(at)), 2 * std::size_t(std::llround(seconds * kRate)),
             0.0f);
    d.resize(size);
}

// The sound from `at` on moved `seconds` earlier (a skip ahead in the music), the gap at the end silent;
// over `crossfade` seconds from `at` the sound before the skip fades out as the sound after it fades in.
void skipAhead(Sound& sound, double at, double seconds, double crossfade = 0)
{
    auto& d = sound.data;
    const std::size_t first = frameAt(at);
    const auto skipped = std::size_t(std::llround(seconds * kRate));
    const auto faded = std::size_t(std::llround(crossfade * kRate));
    const std::vector<float> before(d.begin() + std::ptrdiff_t(2 * first),
                                    d.begin() + std::ptrdiff_t(2 * (first + faded)));
    const std::size_t size = d.size();
    d.erase(d.begin() + std::ptrdiff_t(2 * first), d.begin() + std::ptrdiff_t(2 * (first + skipped)));
    d.resize(size, 0.0f);
    for (std::size_t i = 0; i < 2 * faded; ++i) {
        const float share = rampShare(i / 2, faded);
        float& v = d[2 * first + i];
        v = std::round((1 - share) * before[i] + share * v);
    }
}

// From `at` on, `seconds` of the sound from `offset` seconds before in the recording (after it when
// negative) in place of what is there, crossfaded over `crossfade` at each end: the sound fades out as
// the other fades in, the other plays alone, and fades out as the sound fades back in where it was.
void splice(Sound& sound, double at, double seconds, double offset, double crossfade)
{
    const std::vector<float> original = sound.data;
    const std::size_t first = frameAt(at);
    const auto faded = std::size_t(std::llround(crossfade * kRate));
    const auto held = std::size_t(std::llround(seconds * kRate));
    const long long shift = std::llround(offset * kRate);
    for (std::size_t i = 0; i < 2 * faded + held; ++i) {
        const float share = i < faded          ? rampShare(i, faded)
                            : i < faded + held ? 1.0f
                                               : rampShare(2 * faded + held - 1 - i, faded);
        const std::size_t k = first + i;
        const auto from = std::size_t((long long)k - shift);
        for (std::size_t c = 0; c < 2; ++c) {
            sound.data[2 * k + c] =
                std::round((1 - share) * original[2 * k + c] + share * original[2 * from + c]);
        }
    }
}

// The sound from `at` on fades in over `seconds`, from nothing.
void fadeIn(Sound& sound, double at, double seconds)
{
    const std::size_t first = frameAt(at);
    const auto frames = std::size_t(std::llround(seconds * kRate));
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            float& v = sound.data[2 * (first + i) + c];
            v = std::round(v * rampShare(i, frames));
        }
    }
}

// The recording begins at show time `t`: the output played nothing before.
void recordFrom(Show& show, double t)
{
    const std::size_t cut = frameAt(t);
    auto& d = show.input.recording.data;
    d.erase(d.begin(), d.begin() + std::ptrdiff_t(2 * cut));
    std::vector<ClockRead> reads;
    for (ClockRead read : show.input.clock) {
        if (read.bytes > 4 * cut) {
            read.bytes -= 4 * cut;
            reads.push_back(read);
        }
    }
    show.input.clock = reads;
}

bool noted(const Report& report, const std::string& text)
{
    return std::any_of(report.notes.begin(), report.notes.end(),
                       [&](const std::string& note) { return note.find(text) != std::string::npos; });
}

std::string describe(const Report& report)
{
    std::string text;
    for (const auto& note : report.notes) {
        text += "  " + note + "\n";
    }
    for (const auto& failure : report.failures) {
        text += "  FAIL: " + failure + "\n";
    }
    return text;
}

struct EditCase {
    const char* name;
    Playback playback;
    std::function<void(Show&)> edit;
    bool passes;
    std::vector<std::string> failureHas; // each must be in one failure
    std::vector<std::string> noteHas;    // each must be in one note
};

class Edited : public ::testing::TestWithParam<EditCase> {};

TEST_P(Edited, JudgedAsItShould)
{
    const EditCase& c = GetParam();
    ASSERT_FALSE(soundtrack().data.empty())
        << "the show's soundtrack music/Verannos.ogg is not there (scripts/setup.sh makes it)";
    Show show = play(c.playback);
    if (c.edit) {
        c.edit(show);
    }
    const Report report = check(show.input, kTiming, kLimits);
    EXPECT_EQ(report.passed(), c.passes) << describe(report);
    for (const std::string& text : c.failureHas) {
        EXPECT_TRUE(std::any_of(report.failures.begin(), report.failures.end(),
                                [&](const std::string& f) { return f.find(text) != std::string::npos; }))
            << "no failure says \"" << text << "\":\n"
            << describe(report);
    }
    for (const std::string& text : c.noteHas) {
        EXPECT_TRUE(noted(report, text)) << "no note says \"" << text << "\":\n" << describe(report);
    }
}

std::string caseName(const ::testing::TestParamInfo<EditCase>& info)
{
    return info.param.name;
}

const Playback good{};

INSTANTIATE_TEST_SUITE_P(
    SoundCheck, Edited,
    ::testing::Values(
        EditCase{"Good",
                 good,
                 nullptr,
                 true,
                 {},
                 {"start lag: the music was heard 0.010 s", "heard 0.000 s after their lines"}},
        EditCase{"LowFrameRate", {0.010, 0, 8}, nullptr, true, {}, {}},
        EditCase{"FourAndAHalfFramesPerSecond", {0.010, 0, 4.5}, nullptr, true, {}, {"heard 0.000 s after"}},
        EditCase{"FourAndAHalfFramesPerSecondFirstLineLate", // 0.2 s after the start
                 {0.010, 0, 4.5, true, 0.070, 0.2},
                 nullptr,
                 true,
                 {},
                 {"heard 0.000 s after"}},
        EditCase{"SteppedAtFourAndAHalfFramesPerSecond", // a volume held from frame to frame
                 {0.010, 0, 4.5, false},
                 nullptr,
                 false,
                 {"fade's levels were heard 0.1"},
                 {}},
        EditCase{"LateStart", {0.150, 0, 30}, nullptr, false, {"start lag 0.150 s", "out of step"}, {}},
        EditCase{"MusicStartSkipped",
                 good,
                 [](Show& s) { silence(s.input.recording, kRecordFrom, 0.5 - kRecordFrom); },
                 false,
                 {"start was not heard: silence up to show time 0.50"},
                 {}},
        EditCase{"OutputStartedLate",
                 good,
                 [](Show& s) { recordFrom(s, 0.4); },
                 false,
                 {"played nothing until show time 0.400 s"},
                 {}},
        EditCase{"EarlyStart", {-0.100, 0, 30}, nullptr, false, {"start lag -0.100 s"}, {}},
        EditCase{"WindowsReversed",
                 good,
                 [](Show& s) {
                     auto& d = s.input.recording.data;
                     for (std::size_t k = 0; k + 22050 <= d.size() / 2; k += 22050) {
                         for (std::size_t a = k, b = k + 22049; a < b; ++a, --b) {
                             std::swap(d[2 * a], d[2 * b]);
                             std::swap(d[2 * a + 1], d[2 * b + 1]);
                         }
                     }
                 },
                 false,
                 {"matches no part of the soundtrack"},
                 {}},
        EditCase{"ChannelsSwapped",
                 good,
                 [](Show& s) {
                     auto& d = s.input.recording.data;
                     for (std::size_t i = 0; i < d.size(); i += 2) {
                         std::swap(d[i], d[i + 1]);
                     }
                 },
                 false,
                 {"matches no part of the soundtrack"},
                 {}},
        EditCase{"LeftOnBothSides",
                 good,
                 [](Show& s) {
                     auto& d = s.input.recording.data;
                     for (std::size_t i = 0; i < d.size(); i += 2) {
                         d[i + 1] = d[i];
                     }
                 },
                 false,
                 {"matches no part of the soundtrack"},
                 {}},
        EditCase{"SwappedFromTwoSeconds",
                 good,
                 [](Show& s) {
                     auto& d = s.input.recording.data;
                     for (std::size_t i = 2 * frameAt(2.0); i < d.size(); i += 2) {
                         std::swap(d[i], d[i + 1]);
                     }
                 },
                 false,
                 {"from show time 2.0", "unlike the soundtrack"},
                 {}},
        EditCase{"HalfFrameLateFromTwoSeconds", // each frame the mean of two: the top octave dulled
                 good,
                 [](Show& s) {
                     auto& d = s.input.recording.data;
                     for (std::size_t i = 2 * frameAt(2.0); i + 2 < d.size(); ++i) {
                         d[i] = std::round((d[i] + d[i + 2]) / 2);
                     }
                 },
                 false,
                 {"from show time 2.0", "unlike the soundtrack"},
                 {}},
        EditCase{"Scaled082",
                 good,
                 [](Show& s) {
                     for (float& v : s.input.recording.data) {
                         v = std::round(v * 0.82f);
                     }
                 },
                 false,
                 {"steady windows; the first: at show time 0.5 s the left channel is at 0.820"},
                 {}},
        EditCase{"Noise",
                 good,
                 [](Show& s) {
                     std::uint32_t state = 1;
                     for (float& v : s.input.recording.data) {
                         state = state * 1664525u + 1013904223u;
                         v = float(int(state >> 20) - 2048);
                     }
                 },
                 false,
                 {"matches no part of the soundtrack"},
                 {}},
        EditCase{"Dropout75ms",
                 good,
                 [](Show& s) { silence(s.input.recording, 2.0, 0.075); },
                 true,
                 {},
                 {"dropout 1: 7", "at show time 2.0", "dropout 1: the sound came back at gain 1.00"}},
        EditCase{"DropoutFadedIn", // the sound comes back over 2 ms: about a quarter of its level in the
                 good,             // first millisecond
                 [](Show& s) {
                     silence(s.input.recording, 2.0, 0.075);
                     fadeIn(s.input.recording, 2.075, 0.002);
                 },
                 true,
                 {},
                 {"dropout 1: the sound came back at gain 0.22 in its first ms"}},
        EditCase{"DropoutInTheFade",
                 good,
                 [](Show& s) { silence(s.input.recording, 5.6, 0.075); },
                 true,
                 {},
                 {"dropout 1: 7"}},
        EditCase{"LastingOffset",
                 good,
                 [](Show& s) { insertSilence(s.input.recording, 2.0, 0.075); },
                 false,
                 {"from show time 2.0"},
                 {"0.085 s at the end"}},
        EditCase{"StallRecovered",
                 good,
                 [](Show& s) {
                     insertSilence(s.input.recording, 2.0, 0.3);
                     skipAhead(s.input.recording, 2.6, 0.3);
                     s.input.stall = Stall{kZero + 1.9, kZero + 2.2};
                 },
                 true,
                 {},
                 {"in step again at show time 2.6", "stopped at show time 1.900 s for 0.300 s",
                  "2-4.4 s after the stall the music was 10.0 to 10.0 ms late"}},
        EditCase{"StallRecoveredLate",
                 good,
                 [](Show& s) {
                     insertSilence(s.input.recording, 2.0, 0.3);
                     skipAhead(s.input.recording, 3.2, 0.3);
                 },
                 false,
                 {"from show time 2.0"},
                 {}},
        EditCase{"TwentyDropouts50ms", // each short, together too long
                 good,
                 [](Show& s) {
                     for (int i = 0; i < 20; ++i) {
                         silence(s.input.recording, 1.0 + 0.28 * i, 0.050);
                     }
                 },
                 false,
                 {"in all"},
                 {"20 dropouts"}},
        EditCase{"Silence900ms",
                 good,
                 [](Show& s) { silence(s.input.recording, 2.0, 0.9); },
                 false,
                 {"in one disturbance", "from show time 2.0"},
                 {}},
        EditCase{
            "DropoutLeftLateThenMoved", // the music 21 ms late after the dropout, crossfaded back 1.05 s on
            good,
            [](Show& s) {
                insertSilence(s.input.recording, 2.0, 0.021);
                silence(s.input.recording, 2.0, 0.050);
                skipAhead(s.input.recording, 3.045, 0.021, 0.005);
            },
            true,
            {},
            {"dropout 1: 5", "move 2: at show time 3.04 s the music moved 21.0 ms earlier"}},
        EditCase{"TwoDropoutsCrossfadedBack", // 30 and 70 ms, 0.9 s apart; after the second the music is
                 good,                        // late until a 5 ms crossfade moves it back
                 [](Show& s) {
                     silence(s.input.recording, 2.0, 0.030);
                     insertSilence(s.input.recording, 2.93, 0.070);
                     skipAhead(s.input.recording, 3.047, 0.070, 0.005);
                 },
                 true,
                 {},
                 {"2 dropouts", "move 1: at show time 3.00 s the music moved 70.0 ms later",
                  "move 2: at show time 3.04 s the music moved 70.0 ms earlier"}},
        EditCase{"CrossfadedMove", // the music drifted 25 ms late (the fade with it), and the mixer moved
                 {0.030, 0.025, 30}, // it back with a 5 ms crossfade
                 [](Show& s) { skipAhead(s.input.recording, 3.025, 0.025, 0.005); },
                 true,
                 {},
                 {"move 1: at show time 3.02 s the music moved 25.0 ms earlier", "1 move of the music"}},
        EditCase{"Excursion134ms", // 12.5 ms of the music from 134 ms before, crossfaded in and out
                 good,
                 [](Show& s) { splice(s.input.recording, 3.025, 0.0125, 0.134, 0.005); },
                 false,
                 {"excursion: at show time 3.02 s the music moved 134.0 ms later for 15 ms and back 134.0 ms "
                  "earlier at show time 3.04 s, to 0.0 ms from where it was"},
                 {"move 1: at show time 3.02 s the music moved 134.0 ms later",
                  "move 2: at show time 3.04 s the music moved 134.0 ms earlier", "2 moves of the music"}},
        EditCase{"ExcursionBack3msOff", // as above, and the music comes back 3 ms early
                 good,
                 [](Show& s) {
                     skipAhead(s.input.recording, 3.0425, 0.003);
                     splice(s.input.recording, 3.025, 0.0125, 0.134, 0.005);
                 },
                 false,
                 {"and back 137.0 ms earlier at show time 3.04 s, to 3.0 ms from where it was"},
                 {"move 2: at show time 3.04 s the music moved 137.0 ms earlier"}},
        EditCase{"Excursion100msAhead", // 100 ms of the music from 80 ms after, crossfaded in and out
                 good,
                 [](Show& s) { splice(s.input.recording, 4.0, 0.100, -0.080, 0.005); },
                 false,
                 {"excursion: at show time 4.00 s the music moved 80.0 ms earlier for 103 ms and back "
                  "80.0 ms later at show time 4.10 s"},
                 {"move 2: at show time 4.10 s the music moved 80.0 ms later"}},
        EditCase{"FadeLate70ms",
                 {0.010, 0.070, 30},
                 nullptr,
                 false,
                 {"fade's levels were heard 0.070 s after their lines"},
                 {}},
        EditCase{"FadeEarly50ms",
                 {0.010, -0.050, 30},
                 nullptr,
                 false,
                 {"fade's levels were heard 0.050 s before their lines"},
                 {}},
        EditCase{
            "FadeEarly15ms", {0.010, -0.015, 30}, nullptr, true, {}, {"heard 0.015 s before their lines"}},
        EditCase{"FadeNotApplied",
                 good,
                 [](Show& s) {
                     // The sound stays at full level through the fade and stops after it.
                     const std::size_t from = frameAt(kFadeStart), to = frameAt(kFadeStart + kFadeLength);
                     const Sound& ref = s.input.reference;
                     for (std::size_t k = from; k < to; ++k) {
                         const auto music =
                             std::size_t(std::llround((kRecordFrom + double(k) / kRate - 0.010) * kRate));
                         for (int c = 0; c < 2; ++c) {
                             s.input.recording.data[2 * k + std::size_t(c)] =
                                 std::round(ref.data[2 * music + std::size_t(c)]);
                         }
                     }
                 },
                 false,
                 {"fade-out windows"},
                 {}},
        EditCase{"SoundAfterTheEnd",
                 good,
                 [](Show& s) {
                     const Sound& ref = s.input.reference;
                     for (std::size_t k = frameAt(7.2); k < frameAt(kRecordTo); ++k) {
                         const auto music =
                             std::size_t(std::llround((kRecordFrom + double(k) / kRate - 0.010) * kRate));
                         for (int c = 0; c < 2; ++c) {
                             s.input.recording.data[2 * k + std::size_t(c)] =
                                 std::round(0.05f * ref.data[2 * music + std::size_t(c)]);
                         }
                     }
                 },
                 false,
                 {"after the end"},
                 {}},
        EditCase{"RecorderLate",
                 good,
                 [](Show& s) {
                     // A busy recorder: every third read comes 5 to 60 ms late, and some reads merge.
                     auto& clock = s.input.clock;
                     std::vector<ClockRead> merged;
                     for (std::size_t i = 0; i < clock.size(); ++i) {
                         ClockRead read = clock[i];
                         if (i % 3 == 0) {
                             read.wall += 0.005 + 0.055 * double(i % 7) / 6;
                         }
                         if (i % 5 == 1 && i + 1 < clock.size()) {
                             read = clock[++i];
                             read.wall += 0.004;
                         }
                         merged.push_back(read);
                     }
                     clock = merged;
                 },
                 true,
                 {},
                 {"start lag: the music was heard 0.010 s"}},
        EditCase{"RecorderLostSound",
                 good,
                 [](Show& s) {
                     // An overrun: after 3 s the reads carry 40 ms less sound than the time that passed.
                     for (auto& read : s.input.clock) {
                         if (read.wall > kZero + 3) {
                             read.wall += 0.04;
                         }
                     }
                 },
                 false,
                 {"recorder lost sound"},
                 {}},
        EditCase{
            "Silent",
            good,
            [](Show& s) { std::fill(s.input.recording.data.begin(), s.input.recording.data.end(), 0.0f); },
            false,
            {"holds no sound"},
            {}},
        EditCase{"ShortRecording",
                 good,
                 [](Show& s) { s.input.recording.data.resize(2 * frameAt(3.0)); },
                 false,
                 {"windows could be judged"},
                 {}}),
    caseName);

} // namespace
