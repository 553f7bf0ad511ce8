#include "AudioTestSupport.hpp"
#include "PrivateSoundServer.hpp"

#include "platform/audio/Mixer.hpp"
#include "platform/audio/Output.hpp"
#include "support/ScratchFiles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Audio;
using AudioTest::silent;

const std::string soundtrack = TestSupport::sourceFile("music/Verannos.ogg").string();

Track track(std::shared_ptr<const Sample> sample, float pitch = 1)
{
    return startTrack(std::move(sample), 44100, 1, 1, 0, pitch).value();
}

std::vector<std::int16_t> render(TrackTable& table, std::size_t frames, Clock::time_point heardAt = Clock::now(),
                                 bool outputPlaying = true, bool afterSilence = false)
{
    std::vector<std::int16_t> out(2 * frames);
    table.render(out, heardAt, outputPlaying, afterSilence);
    return out;
}

Clock::duration frames(double count)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(count / 44100));
}

TEST(TrackTable, FreeSlotsStopAndMasterVolume)
{
    auto a = AudioTest::tone(44100, 44100, 440, 0.5f);
    auto b = AudioTest::tone(44100, 44100, 660, 0.5f);
    TrackTable table(2, 44100);
    EXPECT_TRUE(table.play(track(a)));
    EXPECT_TRUE(table.play(track(b)));
    EXPECT_FALSE(table.play(track(a))); // both tracks busy
    EXPECT_FALSE(silent(render(table, 256), 0, 256));

    // Stopping a sample frees its track for the next play.
    table.stop(a.get());
    EXPECT_TRUE(table.play(track(b, 2)));
    EXPECT_FALSE(table.play(track(a)));

    table.setMasterVolume(0, 0);
    EXPECT_TRUE(silent(render(table, 256), 0, 256));
    table.setMasterVolume(1, 1);
    EXPECT_FALSE(silent(render(table, 256), 0, 256));

    table.stopAll();
    EXPECT_TRUE(silent(render(table, 256), 0, 256));
    EXPECT_TRUE(table.play(track(a)));
    EXPECT_TRUE(table.play(track(b)));
}

// The master volume glides in heard time: set for a heard time, it moves from the volume at the next
// buffer's first frame (or at the heard time given for the glide's begin) along the line to that
// level at that time, frame by frame, and holds it; the buffers are heard as the output tells, one
// after another or with a jump. A full-scale sample shows
// the volume of each frame; the right side is set to half the left throughout, so its line is half
// the left's.
TEST(TrackTable, TheMasterVolumeGlidesToTheLevelSetForAHeardTime)
{
    auto full = AudioTest::makeSample(44100, 10 * 44100, [](std::size_t, int) { return 1.0f; });
    const Clock::time_point t0 = Clock::now();
    // The left level at heard frame x on the line through (x0, v0) and (x1, v1), held after x1.
    const auto line = [](double x0, double v0, double x1, double v1) {
        return [=](double x) { return x >= x1 ? v1 : v0 + (v1 - v0) * (x - x0) / (x1 - x0); };
    };
    const auto first = line(0, 1, 3000, 0.2); // from the first buffer to 0.2 at frame 3000
    struct Step {
        double heard;                    // a buffer of 1,024 frames heard from this frame on; or
        float level = -1;                // a volume set (left; the right at half) ...
        std::optional<double> at = {};   // ... for this heard frame ...
        std::optional<double> from = {}; // ... gliding from this one
        bool afterSilence = false;       // the buffer is the first after the output ran dry
    };
    // The first buffer after a silence, heard from `heard` on (the tracks fade in over its first frames).
    const auto back = [](double heard) { return Step{heard, -1, {}, {}, true}; };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::function<double(double)> left; // the level of the frame heard at x
    };
    const Case cases[] = {
        {"buffer after buffer", {{0, 0.2f, 3000}, {0}, {1024}, {2048}, {3072}, {4096}}, first},
        {"a time already past applies at once",
         {{0, 0.2f, -10}, {0}, {1024}},
         [](double) { return 0.2; }},
        {"without a time, at once", {{0, 0.2f}, {0}, {1024}}, [](double) { return 0.2; }},
        {"a time set again during a glide: from where it is",
         {{0, 0.2f, 3000}, {0}, {0, 0.6f, 4000}, {1024}, {2048}, {3072}, {4096}},
         [=](double x) { return x < 1024 ? first(x) : line(1024, first(1024), 4000, 0.6)(x); }},
        {"a volume without a time ends a glide",
         {{0, 0.2f, 3000}, {0}, {0, 0.5f}, {1024}},
         [=](double x) { return x < 1024 ? first(x) : 0.5; }},
        {"the heard time jumps ahead: on from where it was, to the point",
         {{0, 0.2f, 3000}, {0}, {1024}, {2548}, {3572}},
         [=](double x) { return x < 2048 ? first(x) : line(2548, first(2048), 3000, 0.2)(x); }},
        {"a glide from a heard time: held until then",
         {{0, 0.2f, 3000, 1500}, {0}, {1024}, {2048}, {3072}},
         [=](double x) { return x < 1500 ? 1 : line(1500, 1, 3000, 0.2)(x); }},
        {"the heard time jumps past the glide's begin: from where it is",
         {{0, 0.2f, 3000, 1500}, {0}, {2548}, {3572}},
         [=](double x) { return x < 1024 ? 1 : line(2548, 1, 3000, 0.2)(x); }},
        {"after a silence, the level due then on the line from where it was",
         {{0, 0.2f, 3000}, {0}, {1024}, back(2548), {3572}},
         first},
        {"after a silence past the glide's begin: on the line from the begin",
         {{0, 0.2f, 3000, 1500}, {0}, back(2548), {3572}},
         [=](double x) { return x < 1500 ? 1 : line(1500, 1, 3000, 0.2)(x); }},
        {"after a silence before the glide's begin: held, then the line",
         {{0, 0.2f, 3000, 1500}, {0}, back(1100), {2124}},
         [=](double x) { return x < 1500 ? 1 : line(1500, 1, 3000, 0.2)(x); }},
        {"after a silence past the point: the point's level",
         {{0, 0.2f, 3000}, {0}, back(5000)},
         [=](double x) { return x < 1024 ? first(x) : 0.2; }},
        {"the heard time jumps past the point: there at once",
         {{0, 0.2f, 3000}, {0}, {5000}},
         [=](double x) { return x < 1024 ? first(x) : 0.2; }},
        {"an infinite level applies at once",
         {{0, std::numeric_limits<float>::infinity(), 3000}, {0}},
         [](double) { return std::numeric_limits<double>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackTable table(2, 44100);
        ASSERT_TRUE(table.play(track(full)));
        table.setMasterVolume(1, 0.5f);
        for (const Step& step : c.steps) {
            if (step.level >= 0) {
                const auto heard = [&](std::optional<double> x) {
                    return x ? std::optional(t0 + frames(*x)) : std::nullopt;
                };
                table.setMasterVolume(step.level, step.level / 2, heard(step.at), heard(step.from));
                continue;
            }
            const std::vector<std::int16_t> out =
                render(table, 1024, t0 + frames(step.heard), true, step.afterSilence);
            for (std::size_t f = step.afterSilence ? moveFadeFrames(44100) : 0; f < 1024; ++f) {
                const double level = c.left(step.heard + double(f));
                const auto expected = [](double v) { return std::clamp(32767 * v, -32768.0, 32767.0); };
                ASSERT_NEAR(out[2 * f], expected(level), 1) << "heard frame " << step.heard + double(f);
                ASSERT_NEAR(out[2 * f + 1], expected(level / 2), 1) << "heard frame " << step.heard + double(f);
            }
        }
    }
}

// A ramp that tells its own frames: frame i plays as the 16-bit value i on the left (up to 32,767).
std::shared_ptr<const Sample> ramp()
{
    return AudioTest::makeSample(44100, 32767, [](std::size_t i, int side) { return side == 0 ? float(i) / 32767 : 0.0f; });
}

// The sample frame each output frame played (the left values), -1 where it was silent.
std::vector<int> framesPlayed(const std::vector<std::int16_t>& out)
{
    std::vector<int> played;
    for (std::size_t i = 0; i < out.size(); i += 2)
        played.push_back(out[i] == 0 ? -1 : out[i]);
    return played;
}

// Frames `first`, first + 1, ... for `count` output frames; -1 stands for silence before frame 1.
std::vector<int> run(int first, std::size_t count)
{
    std::vector<int> played;
    for (std::size_t i = 0; i < count; ++i)
        played.push_back(first + int(i) >= 1 ? first + int(i) : -1);
    return played;
}

// A track held in step starts with the buffer after the last one mixed, at the time that buffer will
// be heard, and is placed by the time its first buffer says: where the output runs late it starts
// inside the sample, where it runs early it starts after a silence.
TEST(TrackTable, ATrackInStepStartsWhereTheClockPutsIt)
{
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* what;
        Clock::duration offset; // when the first buffer is heard, against the time given
        int first;              // the sample frame its first frame plays
    };
    const Case cases[] = {
        {"on time", {}, 0},
        {"10 ms late", frames(441), 441},
        {"5 ms early", -frames(220), -220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackTable table(2, 44100);
        // Nothing mixed yet: the track is due now.
        EXPECT_EQ(table.playInStep(track(ramp()), t0), t0);
        table.stopAll();
        render(table, 1024, t0);
        const std::optional<Clock::time_point> due = table.playInStep(track(ramp()), t0);
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, t0 + frames(1024));
        EXPECT_EQ(framesPlayed(render(table, 1024, *due + c.offset)), run(c.first, 1024));
        // The next buffer follows on.
        EXPECT_EQ(framesPlayed(render(table, 1024, *due + c.offset + frames(1024))), run(c.first + 1024, 1024));
    }
    // Never before the call, never more than a second after it.
    TrackTable table(2, 44100);
    render(table, 1024, t0 + std::chrono::seconds(5));
    EXPECT_EQ(table.playInStep(track(ramp()), t0), t0 + std::chrono::seconds(1));
    render(table, 1024, t0 - std::chrono::seconds(5));
    EXPECT_EQ(table.playInStep(track(ramp()), t0), t0);
}

// After a buffer that comes late (the output ran dry while the audio thread, or the whole program,
// stood still) the track is moved to where the clock puts it; a buffer off by less than the tolerance
// (the output's clock drifting, the latency's jitter) plays on without a jump. An unclocked track
// plays on from where it was.
TEST(TrackTable, ATrackInStepIsMovedBackInStepAfterAStall)
{
    const Clock::time_point t0 = Clock::now();
    TrackTable table(2, 44100);
    const std::optional<Clock::time_point> due = table.playInStep(track(ramp()), t0);
    ASSERT_TRUE(due);
    Clock::time_point heardAt = *due;
    EXPECT_EQ(framesPlayed(render(table, 1024, heardAt)), run(0, 1024));
    heardAt += frames(1024) + frames(441); // 10 ms off: within the tolerance
    EXPECT_EQ(framesPlayed(render(table, 1024, heardAt)), run(1024, 1024));
    heardAt += frames(1024) + std::chrono::milliseconds(300); // a stall of 300 ms
    const int now = int(std::lround(std::chrono::duration<double>(heardAt - *due).count() * 44100));
    // The move fades out and in over its first frames (Mix.hpp), then plays at the clock's place.
    const std::vector<int> moved = framesPlayed(render(table, 1024, heardAt));
    const int fade = int(moveFadeFrames(44100));
    EXPECT_EQ(std::vector<int>(moved.begin() + fade, moved.end()), run(now + fade, 1024 - fade));
    heardAt += frames(1024);
    EXPECT_EQ(framesPlayed(render(table, 1024, heardAt)), run(now + 1024, 1024));

    TrackTable free(2, 44100);
    ASSERT_TRUE(free.play(track(ramp())));
    render(free, 1024, t0);
    EXPECT_EQ(framesPlayed(render(free, 1024, t0 + std::chrono::milliseconds(300))), run(1024, 1024));
}

// Before the output plays the stream, the time it gives is a guess: a sound to start in step waits
// until a buffer was mixed for an output that plays (from the audio thread), or until the time given.
TEST(TrackTable, ASoundInStepWaitsForTheOutputToPlay)
{
    using namespace std::chrono_literals;
    TrackTable table(2, 44100);
    const Clock::time_point t0 = Clock::now();
    render(table, 1024, t0 + 2s, false);
    EXPECT_FALSE(table.waitUntilPlaying(t0 + 50ms));
    EXPECT_GE(Clock::now(), t0 + 50ms);

    std::atomic<Clock::time_point> heardAt{};
    std::thread audio([&] {
        std::this_thread::sleep_for(50ms);
        render(table, 1024, t0 + 2s, false);
        heardAt = Clock::now() + 100ms;
        render(table, 1024, heardAt, true);
    });
    EXPECT_TRUE(table.waitUntilPlaying(Clock::now() + 10s));
    const std::optional<Clock::time_point> due = table.playInStep(track(ramp()), Clock::now());
    audio.join();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, heardAt.load() + frames(1024));
    EXPECT_TRUE(table.waitUntilPlaying(t0));
}

// The audio thread renders buffer after buffer while the show's thread plays, fades the master volume
// frame by frame (every other frame gliding to a point ahead) and stops, as the show does; run under
// ThreadSanitizer this finds unguarded state.
TEST(TrackTable, TheAudioThreadMixesWhileTheShowChangesTracksAndVolume)
{
    auto music = AudioTest::tone(44100, 5 * 44100, 220, 0.8f);
    auto blip = AudioTest::tone(44100, 2000, 880, 0.5f);
    TrackTable table(2, 44100);
    std::atomic<bool> running = true;
    std::atomic<int> buffers = 0;
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 1024);
        while (running) {
            table.render(out, Clock::now(), true);
            ++buffers;
        }
    });

    ASSERT_TRUE(table.playInStep(track(music), Clock::now()));
    for (int frame = 0; frame <= 300; ++frame) {
        float level = 1.0f - float(frame) / 300.0f;
        table.setMasterVolume(level, level,
                              frame % 2 ? std::optional(Clock::now() + std::chrono::milliseconds(300)) : std::nullopt);
        if (frame % 50 == 0) table.play(track(blip, 1.5f));
        if (frame % 75 == 0) table.stop(blip.get());
        // A show frame lasts while the audio thread mixes at least one buffer.
        for (int seen = buffers; buffers == seen;)
            std::this_thread::yield();
    }
    table.stopAll();
    running = false;
    audio.join();

    // The fade ended at 0, and every sound is stopped.
    table.setMasterVolume(1, 1);
    EXPECT_TRUE(silent(render(table, 1024), 0, 1024));
}

// Standard error while `body` runs, library noise included.
template <class Body> std::string standardErrorOf(Body body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

TEST(Mixer, WithoutAnOutputDeviceItSaysSoOnceAndDoesNothing)
{
    std::unique_ptr<Mixer> mixer;
    std::string err = standardErrorOf([&] { mixer = std::make_unique<Mixer>("zintra", 2, 44100, 1024); });
    if (mixer->hasOutput()) GTEST_SKIP() << "this machine has an output device";

    // One line, ours: the sound libraries' own complaints about the missing hardware are kept quiet.
    EXPECT_EQ(err, "zintra: audio: no output device; continuing without sound\n");

    // Every operation does nothing: the missing file is not even read.
    testing::internal::CaptureStdout();
    err = standardErrorOf([&] {
        SampleHandle music = mixer->load(soundtrack, 1.0f);
        EXPECT_FALSE(music);
        EXPECT_FALSE(mixer->load(TestSupport::sourceFile("music/missing.ogg").string(), 1.0f));
        mixer->play(music, 1, 1, 0, 1);
        mixer->play(music, 1, 1, 0, -1);
        const Clock::time_point before = Clock::now();
        const Clock::time_point heard = mixer->playInStep(music, 1, 1, 0, 1);
        EXPECT_GE(heard, before);
        EXPECT_LE(heard, Clock::now());
        mixer->setMasterVolume(0.5f, 0.5f);
        mixer->stop(music);
        mixer->stopAll();
        mixer->shutdown();
        mixer->stopAll();
        mixer.reset();
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "");
}

// An environment variable set for a scope, as it was afterwards.
class Setting {
public:
    Setting(const char* name, const std::string& value) : name_(name)
    {
        if (const char* before = std::getenv(name)) before_ = before;
        setenv(name, value.c_str(), 1);
    }
    ~Setting() { before_ ? setenv(name_, before_->c_str(), 1) : unsetenv(name_); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The show's mixer on a sound server of the test's own, which it plays on; the test is skipped where
// no server can be started.
class MixerOnItsServer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running()) GTEST_SKIP() << "no PulseAudio server could be started here";
        const Setting pulse("PULSE_SERVER", server.address());
        mixer = std::make_unique<Mixer>("zintra", 2, 44100, 1024);
        ASSERT_TRUE(mixer->hasOutput());
    }

    AudioTest::PrivateSoundServer server;
    std::unique_ptr<Mixer> mixer;
};

// A frozen sound server, and the settings that send one sound system or the other to it while the
// object lives: libpulse through PULSE_SERVER, or ALSA through its default device, made a PulseAudio
// plugin device for that server (libpulse itself then finds no server at once and the mixer goes on
// to ALSA). The server takes connections and does not answer.
class FrozenServer {
public:
    explicit FrozenServer(bool throughAlsa)
    {
        if (!server_.running() || !std::filesystem::exists("/usr/share/alsa/alsa.conf")) return;
        // A name of its own each time: ALSA reads its configuration again when the files' names change.
        static int made = 0;
        alsaConfig_ = std::filesystem::temp_directory_path() /
                      ("zintra-alsa-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".conf");
        std::ofstream(alsaConfig_) << "pcm.!default { type pulse server \"" << server_.address() << "\" }\n"
                                   << "ctl.!default { type pulse server \"" << server_.address() << "\" }\n";
        const std::string none = "unix:" + (std::filesystem::temp_directory_path() / "zintra-no-server").string();
        pulse_.emplace("PULSE_SERVER", throughAlsa ? none : server_.address());
        alsa_.emplace("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf" + (throughAlsa ? ":" + alsaConfig_.string() : ""));
        frozen_ = kill(server_.pid(), SIGSTOP) == 0;
    }
    ~FrozenServer()
    {
        alsa_.reset();
        pulse_.reset();
        if (!alsaConfig_.empty()) std::filesystem::remove(alsaConfig_);
    }

    bool frozen() const { return frozen_; }
    void thaw() const { kill(server_.pid(), SIGCONT); }
    const AudioTest::PrivateSoundServer& server() const { return server_; }

private:
    AudioTest::PrivateSoundServer server_;
    std::filesystem::path alsaConfig_;
    std::optional<Setting> pulse_, alsa_;
    bool frozen_ = false;
};

// What clients other than pactl have on the server: their streams and their connections.
std::string ours(const AudioTest::PrivateSoundServer& server)
{
    std::string text = server.pactl("list short sink-inputs");
    std::istringstream clients(server.pactl("list short clients"));
    for (std::string line; std::getline(clients, line);) {
        if (!line.ends_with("\tpactl")) text += line + "\n";
    }
    return text;
}

constexpr const char* kNoAnswer = "zintra: audio: the sound server did not answer in time; continuing without sound\n";

// A sound server that takes connections and does not answer (stopped, or hung) counts as no output
// once about two seconds have passed, whichever sound system reaches it: the mixer comes back silent
// with one line, and its shutdown does not wait for the opening it gave up. Once the server answers
// again, that opening ends by itself: nothing of it plays or is written, and it leaves no stream and
// no connection on the server.
TEST(Mixer, ASoundServerThatDoesNotAnswerCountsAsNoOutput)
{
    using namespace std::chrono_literals;
    for (const bool throughAlsa : {false, true}) {
        SCOPED_TRACE(throughAlsa ? "through ALSA's PulseAudio plugin" : "through libpulse");
        const FrozenServer frozen(throughAlsa);
        if (!frozen.frozen()) GTEST_SKIP() << "no PulseAudio server (and ALSA configuration) could be set up here";
        std::unique_ptr<Mixer> mixer;
        const Clock::time_point asked = Clock::now();
        std::string err = standardErrorOf([&] { mixer = std::make_unique<Mixer>("zintra", 2, 44100, 1024); });
        EXPECT_LT(Clock::now() - asked, 10s); // libpulse's own bound is 30 s, paid once per sound system
        EXPECT_FALSE(mixer->hasOutput());
        EXPECT_EQ(err, kNoAnswer);
        const Clock::time_point closing = Clock::now();
        mixer.reset();
        EXPECT_LT(Clock::now() - closing, 1s);

        err = standardErrorOf([&] {
            frozen.thaw();
            std::string left = ours(frozen.server());
            for (const Clock::time_point until = Clock::now() + 20s; !left.empty() && Clock::now() < until;) {
                std::this_thread::sleep_for(100ms);
                left = ours(frozen.server());
            }
            EXPECT_EQ(left, "");
            std::this_thread::sleep_for(500ms);
        });
        EXPECT_EQ(err, "");
    }
}

// With a sound server of two outputs, the mixer plays on the server's default one (a device list would
// offer the first output's monitor, which cannot play, first); the show's calls run on the live stream,
// at master volume 0, and shutdown closes it. The server is new and idle: its sinks have rendered
// up to two seconds ahead, which a new stream waits out, so the music is started in step only once the
// sink takes the stream (its latency is then the stream's own, not the wait).
TEST_F(MixerOnItsServer, WithTwoOutputsItPlaysOnTheServersDefault)
{
    using namespace std::chrono_literals;

    // The stream (a sink input) is on sink "hdmi".
    const std::string sinks = server.pactl("list short sinks"), inputs = server.pactl("list short sink-inputs");
    std::istringstream input(inputs);
    std::string index, sink;
    ASSERT_TRUE(input >> index >> sink) << inputs;
    EXPECT_NE(sinks.find(sink + "\thdmi"), std::string::npos) << sinks << inputs;

    mixer->setMasterVolume(0, 0);
    SampleHandle music = mixer->load(soundtrack, 1.0f);
    ASSERT_TRUE(music);
    EXPECT_EQ(music.sample->frames(), 84u * 44100u);
    const Clock::time_point asked = Clock::now();
    const Clock::time_point heard = mixer->playInStep(music, 1, 1, 0, 1);
    const Clock::time_point returned = Clock::now();
    EXPECT_GE(heard, asked);
    EXPECT_LE(heard, returned + 1s);
    EXPECT_LE(returned, asked + kStartWait);
    // "Sink Latency: <n> usec": how far the sink has rendered ahead.
    const std::string latency = server.pactl("list sink-inputs");
    const std::size_t at = latency.find("Sink Latency: ");
    ASSERT_NE(at, std::string::npos) << latency;
    EXPECT_LT(std::stol(latency.substr(at + 14)), 500'000) << latency;
    std::this_thread::sleep_for(100ms);
    mixer->stop(music);
    mixer->stopAll();
    mixer->shutdown();
    EXPECT_FALSE(mixer->hasOutput());
    EXPECT_FALSE(mixer->load(soundtrack, 1.0f));
    EXPECT_EQ(server.pactl("list short sink-inputs"), "");
}

// Standard error sent to a file while the object lives; what was written so far can be read at any
// time (the lines of an audio thread come when they come).
class StandardErrorFile {
public:
    StandardErrorFile()
        : path_(std::filesystem::temp_directory_path() / ("zintra-stderr-" + std::to_string(getpid()))),
          saved_(dup(STDERR_FILENO))
    {
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    ~StandardErrorFile()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::filesystem::remove(path_);
    }
    StandardErrorFile(const StandardErrorFile&) = delete;
    StandardErrorFile& operator=(const StandardErrorFile&) = delete;

    std::string text() const
    {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
    int saved_;
};

// The mixer's lines come whole, whichever threads write them at once: here two threads load files
// that do not decode, each error a line of its own.
TEST_F(MixerOnItsServer, LinesOfTwoThreadsDoNotMix)
{
    const std::string missing[] = {TestSupport::sourceFile("music/missing.ogg").string(),
                                   TestSupport::sourceFile("music/missing-too.wav").string()};
    constexpr int kLines = 300;
    const std::string err = standardErrorOf([&] {
        std::vector<std::thread> loaders;
        for (const std::string& path : missing) {
            loaders.emplace_back([&] {
                for (int i = 0; i < kLines; ++i)
                    EXPECT_FALSE(mixer->load(path, 1.0f));
            });
        }
        for (std::thread& loader : loaders)
            loader.join();
        mixer->shutdown();
    });
    int seen[2] = {};
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        int which = -1;
        for (int i = 0; i < 2; ++i) {
            if (line == "zintra: audio: " + decodeSampleFile(missing[i], 1.0f).error) which = i;
        }
        ASSERT_NE(which, -1) << "a line not the mixer's, or mixed: " << line;
        ++seen[which];
    }
    EXPECT_EQ(seen[0], kLines);
    EXPECT_EQ(seen[1], kLines);
}

// A stream error the audio thread meets (the server went away while a sound played) is written once,
// while the mixer goes on, without waiting for anything the mixer's thread does.
TEST_F(MixerOnItsServer, AStreamErrorOfTheAudioThreadIsWritten)
{
    using namespace std::chrono_literals;
    mixer->setMasterVolume(0, 0);
    mixer->play(SampleHandle{AudioTest::tone(44100, 10 * 44100, 440, 0.5f)}, 1, 1, 0, 1);
    std::this_thread::sleep_for(200ms);

    const StandardErrorFile err;
    kill(server.pid(), SIGKILL);
    const std::string line = "zintra: audio: the sound server stopped the stream: Connection terminated\n";
    const Clock::time_point until = Clock::now() + 5s;
    while (err.text().empty() && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(err.text(), line);
    mixer->stopAll();
    mixer.reset();
    EXPECT_EQ(err.text(), line);
}

// The process's exit waits neither for an opening the mixer gave up, still waiting inside ALSA for the
// frozen server, nor loses a line reported just before it. The child process that exits is this test
// started afresh (libpulse refuses to work in a forked copy of a process that used it): it finds the
// parent's frozen server through the settings it inherits, marked by ZINTRA_TEST_CHILD.
TEST(Mixer, TheProcessExitsAtOnceWithAnOpeningGivenUpAndItsLinesWritten)
{
    using namespace std::chrono_literals;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<FrozenServer> frozen;
    if (!std::getenv("ZINTRA_TEST_CHILD")) {
        frozen.emplace(true);
        if (!frozen->frozen()) GTEST_SKIP() << "no PulseAudio server (and ALSA configuration) could be set up here";
    }
    const Setting child("ZINTRA_TEST_CHILD", "1");
    const Clock::time_point started = Clock::now();
    EXPECT_EXIT(
        {
            const Mixer mixer("zintra", 2, 44100, 1024);
            report("zintra", "the last line");
            std::exit(mixer.hasOutput() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "zintra: audio: the sound server did not answer in time; continuing without sound\n"
        "zintra: audio: the last line\n");
    EXPECT_LT(Clock::now() - started, 10s);
}

// Whether a child forked from a process with threads can start threads of its own: not under
// ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkedChildrenStartThreads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kForkedChildrenStartThreads = false;
#else
constexpr bool kForkedChildrenStartThreads = true;
#endif
#else
constexpr bool kForkedChildrenStartThreads = true;
#endif

// Starts this process's line writer with a line of its own (a child forked after it gets a writer of
// its own, not yet started).
void startTheLineWriter()
{
    standardErrorOf([] {
        report("zintra", "the parent's line");
        flushReports();
    });
}

// A child forked while the writer's thread waits for lines (so its lock and condition are in use by a
// thread the child does not have) writes its own lines, and only those.
TEST(Mixer, AForkedChildWritesItsOwnLines)
{
    if (!kForkedChildrenStartThreads)
        GTEST_SKIP() << "ThreadSanitizer does not start threads in a child forked from threads";
    GTEST_FLAG_SET(death_test_style, "fast");
    startTheLineWriter();
    EXPECT_EXIT(
        {
            report("zintra", "the child's line");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(testing::StartsWith("zintra: audio: the child's line\n"),
                       testing::Not(testing::HasSubstr("the parent's line"))));
}

// The writer's thread runs at normal scheduling, whatever the thread that wrote the first line: here
// a real-time one, as the audio thread of a server that went away would be. (In a child, whose writer
// has not been started yet.)
TEST(Mixer, TheLineWriterRunsAtNormalSchedulingWhoeverStartedIt)
{
    if (!kForkedChildrenStartThreads)
        GTEST_SKIP() << "ThreadSanitizer does not start threads in a child forked from threads";
    bool realTime = false;
    std::thread([&] {
        askForRealTime();
        realTime = sched_getscheduler(0) == SCHED_RR;
    }).join();
    if (!realTime) GTEST_SKIP() << "this machine refuses real-time scheduling";
    GTEST_FLAG_SET(death_test_style, "fast");
    startTheLineWriter();
    EXPECT_EXIT(
        {
            std::thread([] {
                askForRealTime();
                report("zintra", "a line from a real-time thread");
                flushReports();
            }).join();
            // The threads left: this one and the writer's.
            int realTimeThreads = 0;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
                realTimeThreads +=
                    sched_getscheduler(std::stoi(task.path().filename().string())) != SCHED_OTHER;
            std::exit(realTimeThreads);
        },
        testing::ExitedWithCode(0), "zintra: audio: a line from a real-time thread\n");
}

} // namespace

namespace {

// A volume set now first scales the next buffer the audio thread mixes: the table tells when that is
// heard, as the last buffer's time says (none before the first buffer), and never before now (the
// audio thread may be late with it).
TEST(TrackTable, TellsWhenTheNextBufferWillBeHeard)
{
    using namespace std::chrono_literals;
    const Clock::time_point t0 = Clock::now();
    TrackTable table(2, 44100);
    EXPECT_FALSE(table.nextHeardAt(t0));
    render(table, 1024, t0 + 100ms);
    EXPECT_EQ(table.nextHeardAt(t0), t0 + 100ms + frames(1024));
    render(table, 512, t0 + 100ms + frames(1024));
    EXPECT_EQ(table.nextHeardAt(t0), t0 + 100ms + frames(1536));
    EXPECT_EQ(table.nextHeardAt(t0 + 1s), t0 + 1s);
}

// On a live output the next buffer is heard after the music's first frame once it plays, within a
// latency of now; a silent mixer tells nothing.
TEST_F(MixerOnItsServer, TellsWhenTheSoundMixedNextWillBeHeard)
{
    using namespace std::chrono_literals;
    mixer->setMasterVolume(0, 0);
    const SampleHandle music = mixer->load(soundtrack, 1.0f);
    ASSERT_TRUE(music);
    const Clock::time_point heard = mixer->playInStep(music, 1, 1, 0, 1);
    std::this_thread::sleep_for(50ms);
    const Clock::time_point asked = Clock::now();
    const std::optional<Clock::time_point> next = mixer->nextHeardAt();
    ASSERT_TRUE(next);
    EXPECT_GE(*next, asked);
    EXPECT_GE(*next, heard);
    EXPECT_LE(*next, asked + 500ms);

    mixer->shutdown();
    EXPECT_FALSE(mixer->nextHeardAt());
}

} // namespace
