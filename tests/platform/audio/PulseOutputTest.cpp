// The PulseAudio output heard from outside: the mixer (tone_player, in a process of its own) plays the
// counting tone (CountingTone.hpp) into the test's own sound server, the sink's monitor is recorded
// with parec, and the recording must hold the tone from its start to its end, frame after frame as it
// was written, with no silence and no jump, while
// - the calendar clock is set back and forward by an hour, as NTP, a user or a resume from suspend
//   may do. Done for real without touching the machine's clock: the server and the player run with
//   the clock shim preloaded (ClockShim.c), and both read their calendar clock's offset from one
//   shared file, which the player sets while the tone plays;
// - the player stands still for a tenth of a second (SIGSTOP), as a program on a loaded machine may.
#include "CountingTone.hpp"
#include "PrivateSoundServer.hpp"

#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using AudioTest::kToneCount;
using AudioTest::kToneRate;
using AudioTest::toneValue16;
using Platform::Audio::kInStepTolerance;

// A program run as a child process with `environment` ("NAME=value") over this process's own,
// its standard output into `output` when one is given; stopped by its process id when it is still
// running as the object goes.
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& environment,
          const std::string& output = "")
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& mine : environment)
                replaced =
                    replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its exit status once it has ended, within `limit` (else it is stopped); -1 when it did not
    // start, was stopped or died of a signal.
    int wait(std::chrono::seconds limit)
    {
        for (const auto until = std::chrono::steady_clock::now() + limit; pid_ > 0;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(10ms);
        }
        stop();
        return -1;
    }

    pid_t pid() const { return pid_; }

    void stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// How the tone came back after a silence: faded in up to the first frame heard at full level.
struct Return {
    std::int64_t at = 0;    // recorded frame of the first sound after the silence
    std::int64_t faded = 0; // frames before the first at full level
    double firstGain = 0;   // the highest gain in its first millisecond
    int largestStep = 0;    // the largest step of the sine (left) from one frame to the next in the fade
};

// What a recording shows of the tone: where it started and ended, the silences in between, how it
// came back after each, and the moves (the tone heard from another frame than its place: the frame
// that follows the first one heard, as far in the tone as the recording has gone since).
struct Hearing {
    bool heard = false;
    std::int64_t first = 0, last = -1; // the tone's frames heard first and last
    std::int64_t silent = 0;           // frames of silence between them
    std::int64_t farthest = 0;         // the largest distance of a frame heard from its place
    std::int64_t foreign = 0;          // frames that are not the tone's
    int moves = 0;
    std::vector<Return> returns;
    std::string events; // what happened, where
};

// The largest step of the tone's sine from one frame to the next.
int sineStep()
{
    int step = 0;
    for (std::int64_t i = 0; i < kToneRate; ++i)
        step = std::max(step, std::abs(toneValue16(i + 1, 0) - toneValue16(i, 0)));
    return step;
}

double milliseconds(std::int64_t frames)
{
    return 1000.0 * double(frames) / kToneRate;
}

// Reads the recording (2 channels of 16 bits at the tone's rate) of a tone `frames` long: its place
// in the recording from the first frame heard, and every later frame against that place, up to the
// end of the tone.
Hearing listen(const std::vector<std::int16_t>& recording, std::int64_t frames)
{
    Hearing hearing;
    const std::int64_t count = std::int64_t(recording.size() / 2);
    std::int64_t start = 0;
    while (start < count && recording[2 * start] == 0 && recording[2 * start + 1] == 0)
        ++start;
    if (start == count) return hearing;
    hearing.heard = true;
    hearing.first = recording[2 * start + 1] - 1;
    char text[160];
    // The frame heard at `at`, at full level, when it is one of the tone's: the sawtooth tells it up to
    // a multiple of its length, and the one nearest its place is taken.
    const auto frameAt = [&](std::int64_t at) -> std::optional<std::int64_t> {
        const std::int64_t place = hearing.first + (at - start);
        const std::int16_t left = recording[2 * at], right = recording[2 * at + 1];
        std::int64_t off = ((right - 1 - place) % kToneCount + kToneCount) % kToneCount;
        if (off > kToneCount / 2) off -= kToneCount;
        const std::int64_t frame = place + off;
        if (right < 1 || frame < 0 || frame >= frames || left != toneValue16(frame, 0)) return std::nullopt;
        return frame;
    };
    // The frame heard at `at` and the few after it, one after the other: the tone at full level. A
    // frame faded in may by chance match another of the tone's frames on both sides, a run never does.
    const auto runAt = [&](std::int64_t at) -> std::optional<std::int64_t> {
        constexpr std::int64_t run = 8;
        const std::optional<std::int64_t> frame = at + run <= count ? frameAt(at) : std::nullopt;
        for (std::int64_t i = 1; frame && i < run; ++i)
            if (frameAt(at + i) != *frame + i) return std::nullopt;
        return frame;
    };
    // After a silence the tone may come back faded in (up to twice the mixer's move fade): up to the
    // first frame at full level, each frame is the tone's frame before it, at a gain.
    const auto fadedIn = [&](std::int64_t at) {
        Return back{at};
        const std::int64_t longest = 2 * Platform::Audio::moveFadeFrames(kToneRate);
        std::int64_t full = at;
        while (full < count && full < at + longest && !runAt(full))
            ++full;
        const std::optional<std::int64_t> frame = full < count ? runAt(full) : std::nullopt;
        if (!frame) return back;
        back.faded = full - at;
        for (std::int64_t i = at; i < full; ++i) {
            const std::int64_t was = *frame - (full - i);
            const double left = recording[2 * i], right = recording[2 * i + 1];
            const double wantLeft = toneValue16(was, 0), wantRight = toneValue16(was, 1);
            const double gain =
                std::abs(wantRight) >= std::abs(wantLeft) ? right / wantRight : left / wantLeft;
            if (std::abs(left - gain * wantLeft) > 2 || std::abs(right - gain * wantRight) > 2)
                ++hearing.foreign;
            if (i < at + kToneRate / 1000) back.firstGain = std::max(back.firstGain, gain);
            if (i > at)
                back.largestStep =
                    std::max(back.largestStep, std::abs(recording[2 * i] - recording[2 * i - 2]));
        }
        return back;
    };
    std::int64_t silentSince = -1, move = 0; // where the silence going on began, and the last move
    for (std::int64_t at = start; at < count; ++at) {
        const std::int64_t place = hearing.first + (at - start); // where the tone is due
        if (place >= frames + kToneCount / 2) break;
        const std::int16_t right = recording[2 * at + 1];
        if (right == 0) { // the tone's right side is never 0
            if (place < frames) {
                silentSince = silentSince < 0 ? at : silentSince;
                ++hearing.silent;
            }
            continue;
        }
        if (silentSince >= 0) {
            std::snprintf(text, sizeof text, "%.0f ms of silence at %.0f ms; ",
                          milliseconds(at - silentSince), milliseconds(silentSince - start));
            hearing.events += text;
            silentSince = -1;
            hearing.returns.push_back(fadedIn(at));
            const Return& back = hearing.returns.back();
            std::snprintf(text, sizeof text, "back faded in over %lld frames (%.2f in its first ms); ",
                          (long long)back.faded, back.firstGain);
            hearing.events += text;
            at += back.faded;
            if (at >= count) break;
        }
        const std::optional<std::int64_t> heard = frameAt(at);
        const std::int64_t frame = heard.value_or(-1);
        const std::int64_t off = frame - (hearing.first + (at - start));
        if (!heard) {
            if (hearing.foreign++ == 0) {
                std::snprintf(text, sizeof text, "not the tone at %.0f ms; ", milliseconds(at - start));
                hearing.events += text;
            }
            continue;
        }
        if (off != move) {
            std::snprintf(text, sizeof text, "moved by %.1f ms at %.0f ms; ", milliseconds(off - move),
                          milliseconds(at - start));
            hearing.events += text;
            move = off;
            ++hearing.moves;
        }
        hearing.farthest = std::max(hearing.farthest, std::abs(off));
        hearing.last = std::max(hearing.last, frame);
    }
    if (silentSince >= 0) {
        std::snprintf(text, sizeof text, "silent from %.0f ms on; ", milliseconds(silentSince - start));
        hearing.events += text;
    }
    return hearing;
}

// What the recording of the tone shows when tone_player plays it for `seconds` with `steps` of the
// calendar clock ("<seconds after the tone is first heard>=<offset in seconds>"), `whilePlaying`
// called with the player's process id once it plays; nothing when no server can be started here.
std::optional<Hearing> playTone(double seconds, std::vector<std::string> steps,
                                const std::function<void(pid_t)>& whilePlaying = {})
{
    TestSupport::ScratchDir scratch("zintra-pulse-output");
    const std::string offset = (scratch / "offset").string(), recording = (scratch / "tone.raw").string(),
                      said = (scratch / "said.txt").string();
    TestSupport::writeFile(offset, std::vector<char>(sizeof(std::int64_t), 0));
    const std::vector<std::string> shifted{std::string("LD_PRELOAD=") + CLOCK_SHIM,
                                           "ZINTRA_CLOCK_OFFSET_FILE=" + offset};
    AudioTest::PrivateSoundServer server(shifted);
    if (!server.running()) return std::nullopt;

    const std::string address = "PULSE_SERVER=" + server.address();
    Child recorder({"parec", "-d", "hdmi.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                    "--latency-msec=10"},
                   {address}, recording);
    for (int i = 0; i < 100 && server.pactl("list short source-outputs").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(server.pactl("list short source-outputs"), "") << "parec did not start recording";
    // The sink, idle since the server started, has rendered 2 s ahead, which a new stream waits out
    // (Mixer.hpp); suspended and resumed while the recorder asks for 10 ms, it renders that far ahead.
    server.pactl("suspend-sink hdmi 1");
    server.pactl("suspend-sink hdmi 0");

    // The sanitizer build's player must be let run with the shim loaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = shifted;
    environment.push_back(address);
    environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
    std::vector<std::string> args{TONE_PLAYER, offset, std::to_string(seconds)};
    args.insert(args.end(), steps.begin(), steps.end());
    Child player(args, environment, said);
    for (int i = 0; i < 500 && TestSupport::readFile<char>(said).empty(); ++i)
        std::this_thread::sleep_for(10ms);
    if (whilePlaying) whilePlaying(player.pid());
    EXPECT_EQ(player.wait(30s), 0) << "the player did not play";
    std::this_thread::sleep_for(100ms);
    recorder.stop();

    const std::vector<char> bytes = TestSupport::readFile<char>(recording);
    std::vector<std::int16_t> sound(bytes.size() / sizeof(std::int16_t));
    std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(std::int16_t));
    return listen(sound, std::int64_t(seconds * kToneRate));
}

// The whole tone, `frames` long, heard as it was written: from its start, to its end, in step.
// `dropped`: the longest silence allowed.
void expectWholeTone(const Hearing& hearing, std::int64_t frames, double dropped)
{
    ASSERT_TRUE(hearing.heard) << "the tone was not heard";
    const std::string what = hearing.events.empty() ? "the tone played through" : hearing.events;
    EXPECT_LT(hearing.first, kToneRate / 20) << what;
    EXPECT_EQ(hearing.last, frames - 1) << what;
    EXPECT_EQ(hearing.foreign, 0) << what;
    EXPECT_LE(milliseconds(hearing.silent), dropped) << what;
    EXPECT_LE(milliseconds(hearing.farthest), kInStepTolerance.count()) << what;
}

// The calendar clock set back by an hour, forward by an hour (to the true time), forward by one
// more and back again, 0.6 s apart, while a tone of 3.2 s plays. A step moved the tone by the step
// (an hour: past its end). A machine loaded by other work may still make the output run dry for a
// moment, after which the tone goes on in step.
TEST(PulseOutput, TheMusicPlaysOnInStepWhenTheCalendarClockIsSetBackOrForward)
{
    const double seconds = 3.2;
    const std::optional<Hearing> hearing = playTone(seconds, {"0.8=-3600", "1.4=0", "2.0=3600", "2.6=0"});
    if (!hearing) GTEST_SKIP() << "no PulseAudio server could be started here";
    expectWholeTone(*hearing, std::int64_t(seconds * kToneRate), 100);
}

// The player stopped for 100 ms half a second into a tone of 2 s: the stream's buffer outlasts it
// (with room for the time the test takes to resume it on a loaded machine).
TEST(PulseOutput, AProgramStandingStillForATenthOfASecondIsNotHeard)
{
    const double seconds = 2;
    double stood = 0;
    const std::optional<Hearing> hearing = playTone(seconds, {}, [&](pid_t player) {
        std::this_thread::sleep_for(500ms);
        const auto stopped = std::chrono::steady_clock::now();
        kill(player, SIGSTOP);
        std::this_thread::sleep_for(100ms);
        kill(player, SIGCONT);
        stood = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    });
    if (!hearing) GTEST_SKIP() << "no PulseAudio server could be started here";
    SCOPED_TRACE("the player stood still for " + std::to_string(stood) + " ms");
    expectWholeTone(*hearing, std::int64_t(seconds * kToneRate), 0);
}

// The player stopped for 300 ms and for 2 s, half a second into a tone: the stream's buffer runs dry
// and the sink plays silence. When the player goes on, the tone comes back once, where it is due
// (within a millisecond: no lasting offset), faded in (at most half its level in its first
// millisecond, and the sine stepping no more than it does itself), and plays on with no other move.
TEST(PulseOutput, AfterTheOutputRanDryTheToneComesBackOnceFadedInAndInStep)
{
    const double seconds = 3.5;
    const int ownStep = sineStep();
    for (const auto stop : {300ms, 2000ms}) {
        SCOPED_TRACE("stopped for " + std::to_string(stop.count()) + " ms");
        const std::optional<Hearing> hearing = playTone(seconds, {}, [&](pid_t player) {
            std::this_thread::sleep_for(500ms);
            kill(player, SIGSTOP);
            std::this_thread::sleep_for(stop);
            kill(player, SIGCONT);
        });
        if (!hearing) GTEST_SKIP() << "no PulseAudio server could be started here";
        const std::string what = hearing->events;
        EXPECT_EQ(hearing->foreign, 0) << what;
        EXPECT_EQ(hearing->last, std::int64_t(seconds * kToneRate) - 1) << what;
        ASSERT_EQ(hearing->returns.size(), 1u) << what;
        const Return& back = hearing->returns.front();
        EXPECT_GT(back.faded, 0) << what;
        EXPECT_LE(back.firstGain, 0.5) << what;
        EXPECT_LE(back.largestStep, ownStep + 1) << what;
        EXPECT_LE(hearing->moves, 1) << what;
        EXPECT_LE(milliseconds(hearing->farthest), 1.0) << what;
    }
}

} // namespace
