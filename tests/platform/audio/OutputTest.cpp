// The mixer's outputs heard from outside, on the sound servers users run: the mixer (tone_player, in a
// process of its own) plays the counting tone (CountingTone.hpp) into a sound server of the test's own
// (PrivateSoundServer.hpp: PulseAudio, or PipeWire with its PulseAudio service), the default sink's
// monitor is recorded with parec, and the recording must hold the tone from its start to its end, frame
// after frame as it was written, with no silence and no jump but those the mixer promises, while
// - the calendar clock is set back and forward by an hour, as NTP, a user or a resume from suspend
//   may do. Done for real without touching the machine's clock: the server and the player run with
//   the clock shim preloaded (ClockShim.c), and both read their calendar clock's offset from one
//   shared file, which the player sets while the tone plays;
// - the player stands still for a tenth of a second (SIGSTOP), as a program on a loaded machine may;
// - the player stands still long enough for the output to run dry: the tone comes back once, faded in,
//   in step, and nothing stale is heard: PipeWire plays what its ring buffer still holds (the sound of
//   2^20 frames before) wherever a stream skips frames it did not write, which only shows once the
//   ring has wrapped, after 23.8 s of play;
// - the server grants a small buffer (PULSE_LATENCY_MSEC=30, as launchers set for games and calls):
//   steady play never restarts;
// - the sink is suspended for two seconds: the sound comes back with the sink, then moves into step;
// and through RtAudio's ALSA output (the player's libpulse pointed at no server, ALSA's default device
// the PulseAudio plugin on the test's server), where the tone must also be heard when the mixer said
// it would be: the recorder's reads are stamped on the steady clock as they arrive, and the recorder's
// own delay is measured on the direct route in the same test.
//
// PipeWire itself drops a quantum of its graph (256 frames, with the recorder's 10 ms) now and then on
// a loaded machine, as a plain `paplay` shows too: the sink's monitor records silence for it, and the
// stream goes on after it where it was (or a quantum on). Such a silence is the server's, not the
// mixer's: the mixer never comes back from a silence at full level at once (after a run dry, and in a
// move, it fades in), and a stream of the mixer that ran dry is one the server saw underflow, which
// PipeWire's PulseAudio service logs. So a silence of whole quanta after which the tone goes on at full
// level, at most that many frames on from the last one heard, is counted apart (`Hearing::dropped`),
// and the steady tests check the server's log for an underflow of the player's stream. The stream's
// frames, held back, are heard that much late; once that reaches the mixer's tolerance, the mixer
// moves the tone back in step, as it should: such a move (`catchesUp`) is counted apart too.
#include "CountingTone.hpp"
#include "PrivateSoundServer.hpp"

#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using AudioTest::kToneCount;
using AudioTest::kToneRate;
using AudioTest::PrivateSoundServer;
using AudioTest::SoundServer;
using AudioTest::toneValue16;
using Platform::Audio::Clock;
using Platform::Audio::kInStepTolerance;

// The latency the recorder asks of the sink's monitor, which sets how far the sink renders ahead of
// what it plays (a server takes the least latency its streams ask).
constexpr std::chrono::milliseconds kRecorderLatency{10};

// PipeWire's graph quantum with the recorder's latency: the length of the silence of one quantum the
// server drops.
constexpr std::int64_t kPipeWireQuantum = 256;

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
        const std::vector<char*> argv = AudioTest::execArray(args), envp = AudioTest::execArray(env);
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

// A recording of the sink's monitor: its frames (2 channels of 16 bits at the tone's rate), and when
// each read of them came in on the steady clock.
struct Recording {
    struct Read {
        Clock::time_point at;
        std::int64_t frames; // recorded by the end of this read
    };
    std::vector<std::int16_t> sound;
    std::vector<Read> reads;

    // By when recorded frame `frame` had come in: frames come in at the sink's pace, so the frame came
    // in at the latest as long before a read that holds it as the frames after it in that read last.
    // The reads' own delays jitter (the server sends the monitor's sound in pieces, and this process
    // may be late to read), and the earliest of these times, from the read with the least delay, is
    // taken. Nothing before the frame is recorded.
    std::optional<Clock::time_point> cameIn(std::int64_t frame) const
    {
        std::optional<Clock::time_point> earliest;
        for (const Read& read : reads) {
            if (read.frames <= frame) continue;
            const Clock::time_point at =
                read.at - Platform::Audio::framesLength(read.frames - frame, kToneRate);
            earliest = earliest ? std::min(*earliest, at) : at;
        }
        return earliest;
    }
};

// The default sink's monitor recorded with parec (`kRecorderLatency`), whose output this process reads
// through a FIFO on a thread of its own, stamping each read on the steady clock as it returns.
class Recorder {
public:
    Recorder(const PrivateSoundServer& server, const std::filesystem::path& fifo)
    {
        // The read end is open first, so that parec's opening of the write end does not wait.
        if (mkfifo(fifo.c_str(), 0600) != 0) return;
        input_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (input_ < 0) return;
        fcntl(input_, F_SETPIPE_SZ, 1 << 20); // room for seconds of sound, should this thread be late
        parec_.emplace(std::vector<std::string>{"parec", "-d", "hdmi.monitor", "--raw", "--format=s16le",
                                                "--rate=44100", "--channels=2",
                                                "--latency-msec=" + std::to_string(kRecorderLatency.count())},
                       std::vector<std::string>{"PULSE_SERVER=" + server.address()}, fifo.string());
        fcntl(input_, F_SETFL, 0);
        reader_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            for (ssize_t n; (n = read(input_, buffer.data(), buffer.size())) > 0;) {
                const Clock::time_point at = Clock::now();
                bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + n);
                reads_.push_back({at, std::int64_t(bytes_.size() / 4)});
            }
        });
    }
    ~Recorder() { stop(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Stops parec and gives what it recorded.
    Recording stop()
    {
        if (parec_) parec_->stop();
        if (reader_.joinable()) reader_.join();
        if (input_ >= 0) close(input_);
        input_ = -1;
        Recording recording{std::vector<std::int16_t>(bytes_.size() / 4 * 2), std::move(reads_)};
        std::memcpy(recording.sound.data(), bytes_.data(), recording.sound.size() * sizeof(std::int16_t));
        return recording;
    }

private:
    int input_ = -1;
    std::optional<Child> parec_;
    std::thread reader_;
    std::vector<char> bytes_;            // the reader's until it is joined
    std::vector<Recording::Read> reads_; // ...
};

// How the tone came back after a silence: faded in up to the first frame heard at full level.
struct Return {
    std::int64_t at = 0;    // recorded frame of the first sound after the silence
    std::int64_t faded = 0; // frames before the first at full level
    double firstGain = 0;   // the highest gain in its first millisecond
    int largestStep = 0;    // the largest step of the sine (left) from one frame to the next in the fade
    std::int64_t off = 0;   // how far the first frame at full level is from its place
};

// What a recording shows of the tone: where it started and ended, the silences in between, how it
// came back after each, and the moves (the tone heard from another frame than its place: the frame
// that follows the first one heard, as far in the tone as the recording has gone since). A move of
// the mixer's comes out of a silence (after a run dry, or the silent middle frame of its fade); the
// tone going on from another frame at full level, with no silence, is a jump: a click, which the mixer
// never makes (a sink that drops what it had rendered ahead, as a suspended one does, makes one).
struct Hearing {
    bool heard = false;
    std::int64_t start = 0;            // the recorded frame the tone was first heard on
    std::int64_t first = 0, last = -1; // the tone's frames heard first and last
    std::int64_t silent = 0;           // frames of silence between them, the server's drops aside
    std::int64_t dropped = 0;          // frames of the quanta the server dropped (PipeWire)
    std::int64_t farthest = 0;         // the largest distance of a frame heard from its place
    std::int64_t foreign = 0;          // frames that are not the tone's
    std::vector<std::int64_t> moves;   // how far each move took the tone (frames; on in the tone > 0)
    std::vector<std::int64_t> jumps;   // ... and each jump
    std::vector<Return> returns;
    std::string events; // what happened, where (the first few events, and how many there were)
};

// The largest step of the tone's sine from one frame to the next.
int sineStep()
{
    int step = 0;
    for (std::int64_t i = 0; i < kToneRate; ++i)
        step = std::max(step, std::abs(toneValue16(i + 1, 0) - toneValue16(i, 0)));
    return step;
}

// printf's formatting, as a string.
template <class... Values> std::string format(const char* form, Values... values)
{
    char text[160];
    std::snprintf(text, sizeof text, form, values...);
    return text;
}

double milliseconds(std::int64_t frames)
{
    return 1000.0 * double(frames) / kToneRate;
}

template <class Duration> double milliseconds(Duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// How far from its place the mixer may put a track held in step once the server dropped quanta: a
// drop holds the stream's frames back by a quantum at once, which the mixer's clock follows over about
// a second of reports (Mix.hpp), so a placement soon after may be off by up to that quantum, besides
// the millisecond any placement is allowed.
constexpr std::int64_t kAfterDrops = kPipeWireQuantum + kToneRate / 1000;

// Whether a move of `size` frames, out of a silence of `silence` frames, is the mixer putting back in
// step a tone the server's dropped quanta (`quantum` frames each, 0 for none) had made `late`: the
// silence is a move's middle frame (or two, where the fade's ends round to 0), and the move takes the
// tone on by what the server held it back, once that reached the mixer's tolerance.
bool catchesUp(std::int64_t size, std::int64_t late, std::int64_t silence, std::int64_t quantum)
{
    const std::int64_t tolerance = kInStepTolerance.count() * kToneRate / 1000;
    return quantum > 0 && silence <= 2 && size > 0 && size <= late + kAfterDrops &&
           late + kAfterDrops >= tolerance;
}

// How far from its place a frame of the tone is looked for: past the moves the tests make (2 s), and
// short of what PipeWire may replay (2^20 frames, 23.8 s, before).
constexpr std::int64_t kFarthestLook = 5 * kToneRate;

// Reads the recording (2 channels of 16 bits at the tone's rate) of a tone `frames` long: its place
// in the recording from the first frame heard, and every later frame against that place, up to the
// end of the tone. `quantum`: the server's graph quantum, whose dropped quanta are told apart from
// the mixer's silences (0 for a server that drops none).
Hearing listen(const std::vector<std::int16_t>& recording, std::int64_t frames, std::int64_t quantum)
{
    Hearing hearing;
    const std::int64_t count = std::int64_t(recording.size() / 2);
    std::int64_t start = 0;
    while (start < count && recording[2 * start] == 0 && recording[2 * start + 1] == 0)
        ++start;
    if (start == count) return hearing;
    hearing.heard = true;
    hearing.start = start;
    hearing.first = recording[2 * start + 1] - 1;
    std::vector<std::string> events;
    const auto note = [&](std::string event) { events.push_back(std::move(event)); };
    std::int64_t move = 0; // how far from its place the tone was last heard
    const auto placeOf = [&](std::int64_t at) { return hearing.first + (at - start); };
    // The frame heard at `at`, at full level, when it is one of the tone's: the sawtooth tells it up to
    // a multiple of its length, the sine tells which, and the one nearest where the tone was last
    // heard is taken.
    const auto frameAt = [&](std::int64_t at) -> std::optional<std::int64_t> {
        const std::int16_t left = recording[2 * at], right = recording[2 * at + 1];
        if (right < 1) return std::nullopt;
        const std::int64_t due = placeOf(at) + move;
        std::int64_t off = ((right - 1 - due) % kToneCount + kToneCount) % kToneCount;
        if (off > kToneCount / 2) off -= kToneCount;
        for (std::int64_t k = 0; k * kToneCount <= kFarthestLook; ++k) {
            for (const std::int64_t frame : {due + off + k * kToneCount, due + off - k * kToneCount}) {
                if (frame >= 0 && frame < frames && left == toneValue16(frame, 0)) return frame;
            }
        }
        return std::nullopt;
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
    // The gain at which the recording's frame `at` is the tone's `frame`, when it is: both sides that
    // frame's values times one gain, to the rounding of 16 bits.
    const auto gainAt = [&](std::int64_t at, std::int64_t frame) -> std::optional<double> {
        if (frame < 0 || frame >= frames) return std::nullopt;
        const double left = recording[2 * at], right = recording[2 * at + 1];
        const double wantLeft = toneValue16(frame, 0), wantRight = toneValue16(frame, 1);
        const double gain = std::abs(wantRight) >= std::abs(wantLeft) ? right / wantRight : left / wantLeft;
        if (std::abs(left - gain * wantLeft) > 2 || std::abs(right - gain * wantRight) > 2)
            return std::nullopt;
        return gain;
    };
    const std::int64_t fade = Platform::Audio::moveFadeFrames(kToneRate);
    // After a silence the tone may come back faded in (up to twice the mixer's move fade): up to the
    // first frame at full level, each frame is the tone's frame before it, at a gain.
    const auto fadedIn = [&](std::int64_t at) {
        Return back{at};
        std::int64_t full = at;
        while (full < count && full < at + 2 * fade && !runAt(full))
            ++full;
        const std::optional<std::int64_t> frame = full < count ? runAt(full) : std::nullopt;
        if (!frame) return back;
        back.faded = full - at;
        back.off = *frame - placeOf(full);
        for (std::int64_t i = at; i < full; ++i) {
            const std::optional<double> gain = gainAt(i, *frame - (full - i));
            if (!gain) ++hearing.foreign;
            if (i < at + kToneRate / 1000) back.firstGain = std::max(back.firstGain, gain.value_or(1));
            if (i > at)
                back.largestStep =
                    std::max(back.largestStep, std::abs(recording[2 * i] - recording[2 * i - 2]));
        }
        return back;
    };
    // Where a move's fade out, from `at` on, reaches its silent frame: each frame before is the tone's
    // frame due there at a gain.
    const auto fadedOut = [&](std::int64_t at) -> std::optional<std::int64_t> {
        for (std::int64_t i = at; i < count && i < at + fade; ++i) {
            if (recording[2 * i + 1] == 0) return i;
            if (!gainAt(i, placeOf(i) + move)) return std::nullopt;
        }
        return std::nullopt;
    };
    std::int64_t silentSince = -1; // where the silence going on began
    std::int64_t lastFrame = -1;   // the last frame heard at full level
    bool returned = false;         // whether the tone has just come back from a silence
    std::int64_t silence = 0;      // ... that silence, its frames where the tone was due
    std::int64_t late = 0;         // how late the server's drops have put the tone since the last move
    for (std::int64_t at = start; at < count; ++at) {
        const std::int64_t place = placeOf(at);
        if (place + move >= frames + kToneCount / 2) break; // well past the tone's end, where it is heard
        if (recording[2 * at + 1] == 0) {                   // the tone's right side is never 0
            if (silentSince < 0) silentSince = at;
            continue;
        }
        if (silentSince >= 0) {
            const std::int64_t length = at - silentSince;
            const std::optional<std::int64_t> resumed = runAt(at);
            if (quantum > 0 && length % quantum == 0 && resumed && lastFrame >= 0 && *resumed > lastFrame &&
                *resumed <= lastFrame + 1 + length) {
                hearing.dropped += length;
                note(format("the server dropped %lld frames at %.0f ms", (long long)length,
                            milliseconds(silentSince - start)));
                late += move - (*resumed - place);
                move = *resumed - place; // the server's, not a move of the mixer
            } else {
                silence = std::clamp<std::int64_t>(frames - placeOf(silentSince) - move, 0, length);
                hearing.silent += silence;
                note(format("%.1f ms of silence at %.0f ms", milliseconds(length),
                            milliseconds(silentSince - start)));
                hearing.returns.push_back(fadedIn(at));
                const Return& back = hearing.returns.back();
                note(format("back faded in over %lld frames (%.2f in its first ms)", (long long)back.faded,
                            back.firstGain));
                at += back.faded;
                returned = true;
                if (at >= count) break;
            }
            silentSince = -1;
        }
        const std::optional<std::int64_t> heard = frameAt(at);
        if (!heard) {
            if (const std::optional<std::int64_t> silence = fadedOut(at)) {
                at = *silence - 1;
                continue;
            }
            if (hearing.foreign++ == 0) note(format("not the tone at %.0f ms", milliseconds(at - start)));
            continue;
        }
        const std::int64_t off = *heard - placeOf(at);
        if (off != move && returned && catchesUp(off - move, late, silence, quantum)) {
            // Not a silence nor a move of the mixer's own: its clock caught up with the server's drops.
            hearing.silent -= silence;
            hearing.returns.pop_back();
            note(format("caught up with the server by %.1f ms at %.0f ms", milliseconds(off - move),
                        milliseconds(at - start)));
            move = off;
            late = 0;
        } else if (off != move) {
            note(format("%s by %.1f ms at %.0f ms", returned ? "moved" : "jumped", milliseconds(off - move),
                        milliseconds(at - start)));
            (returned ? hearing.moves : hearing.jumps).push_back(off - move);
            move = off;
            late = 0;
        }
        returned = false;
        lastFrame = *heard;
        hearing.farthest = std::max(hearing.farthest, std::abs(off));
        hearing.last = std::max(hearing.last, *heard);
    }
    if (silentSince >= 0 && placeOf(silentSince) + move < frames) {
        hearing.silent += std::min(frames - placeOf(silentSince) - move, count - silentSince);
        note(format("silent from %.0f ms on", milliseconds(silentSince - start)));
    }
    constexpr std::size_t kShown = 8;
    for (std::size_t i = 0; i < std::min(events.size(), kShown); ++i)
        hearing.events += events[i] + "; ";
    if (events.size() > kShown) hearing.events += "... (" + std::to_string(events.size()) + " events in all)";
    return hearing;
}

// How tone_player is run: the tone's length in seconds; steps of the calendar clock ("<seconds after
// the tone is first heard>=<offset in seconds>"); more variables for it ("NAME=value", over those the
// stage gives); and what is done while it plays, with its process id.
struct Playing {
    double seconds = 0;
    std::vector<std::string> steps = {};
    std::vector<std::string> environment = {};
    std::function<void(pid_t)> whilePlaying = {};
};

// What a play came to: what the recording shows of the tone, and when its frame 0 came in to the
// recorder less when the player said it would be heard (what `playInStep` gave).
struct Played {
    Hearing hearing;
    std::optional<Clock::duration> late;
    int underflows = 0; // the times the server found the player's stream empty (as PipeWire logs them)
};

// The clock shim's offset file in `scratch`, its offset 0.
std::string offsetFile(const TestSupport::ScratchDir& scratch)
{
    const std::string path = (scratch / "offset").string();
    TestSupport::writeFile(path, std::vector<char>(sizeof(std::int64_t), 0));
    return path;
}

// A sound server of the test's own, on which tone_player plays while the default sink's monitor is
// recorded. The server's processes and the player run with the clock shim preloaded.
class Stage {
public:
    explicit Stage(SoundServer kind)
        : scratch_("zintra-output"),
          offset_(offsetFile(scratch_)), shifted_{std::string("LD_PRELOAD=") + CLOCK_SHIM,
                                                  "ZINTRA_CLOCK_OFFSET_FILE=" + offset_},
          server_(kind, shifted_)
    {
    }

    bool ready() const { return server_.running(); }
    const PrivateSoundServer& server() const { return server_; }
    const TestSupport::ScratchDir& scratch() const { return scratch_; }

    Played play(const Playing& playing)
    {
        const std::string n = std::to_string(++plays_);
        const std::string said = (scratch_ / ("said" + n)).string();
        const std::size_t logged = server_.log().size();
        Recorder recorder(server_, scratch_ / ("recording" + n));
        for (int i = 0; i < 100 && server_.pactl("list short source-outputs").empty(); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_NE(server_.pactl("list short source-outputs"), "") << "parec did not start recording";
        // The sink, idle since the server started, has rendered 2 s ahead, which a new stream waits out
        // (Mixer.hpp); suspended and resumed while the recorder asks for its latency, it renders that
        // far ahead.
        server_.pactl("suspend-sink hdmi 1");
        server_.pactl("suspend-sink hdmi 0");

        // The sanitizer build's player must be let run with the shim loaded before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> environment = shifted_;
        environment.push_back("PULSE_SERVER=" + server_.address());
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0");
        for (const std::string& more : playing.environment) {
            const std::string name = more.substr(0, more.find('=') + 1);
            std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
            environment.push_back(more);
        }
        std::vector<std::string> args{TONE_PLAYER, offset_, std::to_string(playing.seconds)};
        args.insert(args.end(), playing.steps.begin(), playing.steps.end());
        Child player(args, environment, said);
        for (int i = 0; i < 500 && TestSupport::readFile<char>(said).empty(); ++i)
            std::this_thread::sleep_for(10ms);
        if (playing.whilePlaying) playing.whilePlaying(player.pid());
        EXPECT_EQ(player.wait(std::chrono::seconds(30 + int(playing.seconds))), 0)
            << "the player did not play";
        std::this_thread::sleep_for(100ms);
        const Recording recording = recorder.stop();

        const std::int64_t frames = std::int64_t(playing.seconds * kToneRate);
        Played played;
        played.hearing =
            listen(recording.sound, frames, server_.kind() == SoundServer::PipeWire ? kPipeWireQuantum : 0);
        const std::vector<char> line = TestSupport::readFile<char>(said);
        long long saidAt = 0;
        if (played.hearing.heard &&
            std::sscanf(std::string(line.begin(), line.end()).c_str(), "playing %lld", &saidAt) == 1) {
            const std::optional<Clock::time_point> came =
                recording.cameIn(played.hearing.start - played.hearing.first);
            if (came) played.late = *came - Clock::time_point(std::chrono::nanoseconds(saidAt));
        }
        const std::string log = server_.log().substr(logged);
        for (std::size_t at = 0; (at = log.find("[tone_player]: UNDERFLOW", at)) != std::string::npos; ++at)
            ++played.underflows;
        return played;
    }

private:
    TestSupport::ScratchDir scratch_;
    std::string offset_;
    std::vector<std::string> shifted_; // the shim and its offset file
    PrivateSoundServer server_;
    int plays_ = 0;
};

// The whole tone, `frames` long, heard as it was written: from its start, to its end, in step.
// `silence`: the most silence of the mixer's allowed, in milliseconds.
void expectWholeTone(const Hearing& hearing, std::int64_t frames, double silence)
{
    ASSERT_TRUE(hearing.heard) << "the tone was not heard";
    const std::string what = hearing.events.empty() ? "the tone played through" : hearing.events;
    EXPECT_LT(hearing.first, kToneRate / 20) << what;
    EXPECT_EQ(hearing.last, frames - 1) << what;
    EXPECT_EQ(hearing.foreign, 0) << what;
    EXPECT_EQ(hearing.jumps.size(), 0u) << what;
    EXPECT_LE(milliseconds(hearing.silent), silence) << what;
    EXPECT_LE(milliseconds(hearing.farthest), kInStepTolerance.count() + milliseconds(hearing.dropped))
        << what;
}

// The tone of steady play: whole, with no silence of the mixer's and no move.
void expectSteadyTone(const Played& played, std::int64_t frames)
{
    expectWholeTone(played.hearing, frames, 0);
    EXPECT_EQ(played.hearing.moves.size(), 0u) << played.hearing.events;
    EXPECT_EQ(played.underflows, 0) << "the server found the stream empty; " << played.hearing.events;
}

// The calendar clock set back by an hour, forward by an hour (to the true time), forward by one
// more and back again, 0.6 s apart, while a tone of 3.2 s plays. A step moved the tone by the step
// (an hour: past its end). A machine loaded by other work may still make the output run dry for a
// moment, after which the tone goes on in step.
TEST(PulseOutput, TheMusicPlaysOnInStepWhenTheCalendarClockIsSetBackOrForward)
{
    const double seconds = 3.2;
    Stage stage(SoundServer::PulseAudio);
    if (!stage.ready()) GTEST_SKIP() << "no PulseAudio server could be started here";
    const Played played = stage.play({seconds, {"0.8=-3600", "1.4=0", "2.0=3600", "2.6=0"}});
    expectWholeTone(played.hearing, std::int64_t(seconds * kToneRate), 100);
}

// The player stopped for 100 ms half a second into a tone of 2 s: the stream's buffer outlasts it
// (with room for the time the test takes to resume it on a loaded machine).
TEST(PulseOutput, AProgramStandingStillForATenthOfASecondIsNotHeard)
{
    const double seconds = 2;
    Stage stage(SoundServer::PulseAudio);
    if (!stage.ready()) GTEST_SKIP() << "no PulseAudio server could be started here";
    double stood = 0;
    const Played played = stage.play({seconds, {}, {}, [&](pid_t player) {
                                          std::this_thread::sleep_for(500ms);
                                          const auto stopped = std::chrono::steady_clock::now();
                                          kill(player, SIGSTOP);
                                          std::this_thread::sleep_for(100ms);
                                          kill(player, SIGCONT);
                                          stood = milliseconds(std::chrono::steady_clock::now() - stopped);
                                      }});
    SCOPED_TRACE("the player stood still for " + std::to_string(stood) + " ms");
    expectWholeTone(played.hearing, std::int64_t(seconds * kToneRate), 0);
}

// A stop of the player long enough for the output to run dry: on which server, the tone's length, and
// when (after the tone is first heard) and how long the player stands still.
struct Stop {
    SoundServer server;
    double seconds;
    std::chrono::milliseconds at, length;
};

std::string name(const Stop& stop)
{
    return std::string(serverName(stop.server)) + "For" + std::to_string(stop.length.count()) + "msAfter" +
           std::to_string(stop.at.count()) + "ms";
}

void PrintTo(const Stop& stop, std::ostream* out)
{
    *out << name(stop);
}

class RunDry : public testing::TestWithParam<Stop> {};

// The player stopped for 300 ms and for 2 s half a second into a tone on PulseAudio, and for 300 ms on
// PipeWire once the server's ring buffer has wrapped (24 s into the tone, over 25 s of stream): the
// stream's buffer runs dry and the sink plays silence. When the player goes on, the tone comes back
// once, where it is due (within a millisecond on PulseAudio: no lasting offset; within half a graph
// quantum on PipeWire, whose reports tell the read position as of its graph's last cycle, which the
// mixer's clock follows smoothed; `kAfterDrops` once PipeWire dropped quanta), faded in (at most half
// its level in its first millisecond, and the sine stepping no more than it does itself), and plays
// on with no other move; nothing else is heard (PipeWire's stale sound would be frames of the tone
// from 2^20 frames before, farther than `listen` looks).
TEST_P(RunDry, TheToneComesBackOnceFadedInAndInStepWithNothingStale)
{
    const Stop& stop = GetParam();
    Stage stage(stop.server);
    if (!stage.ready()) GTEST_SKIP() << "no " << serverName(stop.server) << " server could be started here";
    const Played played = stage.play({stop.seconds, {}, {}, [&](pid_t player) {
                                          std::this_thread::sleep_for(stop.at);
                                          kill(player, SIGSTOP);
                                          std::this_thread::sleep_for(stop.length);
                                          kill(player, SIGCONT);
                                      }});
    const Hearing& hearing = played.hearing;
    const std::string what = hearing.events;
    EXPECT_EQ(hearing.foreign, 0) << what;
    EXPECT_EQ(hearing.last, std::int64_t(stop.seconds * kToneRate) - 1) << what;
    ASSERT_EQ(hearing.returns.size(), 1u) << what;
    const Return& back = hearing.returns.front();
    EXPECT_GT(back.faded, 0) << what;
    EXPECT_LE(back.firstGain, 0.5) << what;
    EXPECT_LE(back.largestStep, sineStep() + 1) << what;
    const double within = stop.server == SoundServer::PipeWire ? milliseconds(kPipeWireQuantum) / 2 : 1.0;
    EXPECT_LE(milliseconds(std::abs(back.off)), hearing.dropped > 0 ? milliseconds(kAfterDrops) : within)
        << what;
    EXPECT_LE(hearing.moves.size(), 1u) << what;
    EXPECT_EQ(hearing.jumps.size(), 0u) << what;
    // A quantum the server dropped puts the tone that much late until the mixer places it again.
    EXPECT_LE(milliseconds(hearing.farthest), within + milliseconds(hearing.dropped)) << what;
}

INSTANTIATE_TEST_SUITE_P(PulseOutput, RunDry,
                         testing::Values(Stop{SoundServer::PulseAudio, 3.5, 500ms, 300ms},
                                         Stop{SoundServer::PulseAudio, 3.5, 500ms, 2000ms},
                                         Stop{SoundServer::PipeWire, 25, 24000ms, 300ms}),
                         [](const testing::TestParamInfo<Stop>& stop) { return name(stop.param); });

class SmallBuffer : public testing::TestWithParam<SoundServer> {};

// libpulse asked by its environment for about 30 ms of buffer whatever the program asks
// (PULSE_LATENCY_MSEC=30), which the server grants with pre-buffering of its own: ten seconds of steady
// play are heard whole, with no silence, no move and nothing foreign, and the server never finds the
// stream empty.
TEST_P(SmallBuffer, SteadyPlayNeverRestarts)
{
    const double seconds = 10;
    Stage stage(GetParam());
    if (!stage.ready()) GTEST_SKIP() << "no " << serverName(GetParam()) << " server could be started here";
    std::string buffer; // what the server lists of the stream's buffer, for the failure's message
    const Played played = stage.play({seconds, {}, {"PULSE_LATENCY_MSEC=30"}, [&](pid_t) {
                                          std::this_thread::sleep_for(1s);
                                          std::istringstream listed(stage.server().pactl("list sink-inputs"));
                                          for (std::string line; std::getline(listed, line);)
                                              if (line.find("Latency") != std::string::npos ||
                                                  line.find("pulse.attr") != std::string::npos)
                                                  buffer += line.substr(line.find_first_not_of('\t')) + "; ";
                                      }});
    SCOPED_TRACE("the stream: " + buffer);
    expectSteadyTone(played, std::int64_t(seconds * kToneRate));
}

INSTANTIATE_TEST_SUITE_P(PulseOutput, SmallBuffer,
                         testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const testing::TestParamInfo<SoundServer>& server) {
                             return std::string(serverName(server.param));
                         });

// The sink suspended for two seconds, half a second after the player said when its tone of 3.5 s would
// be heard: the sink's return brings the sound back at once, with what the stream had buffered, and
// then one move puts the tone in step, as far on as the sink stood still. The sink's monitor records
// nothing meanwhile, so the recording runs on from the suspend to the resume; the sink drops what it
// had rendered ahead as it stops, which the recording hears as a jump of at most the recorder's
// latency. The time the sink stood still is known to within the two pactl calls that suspend and
// resume it, and the move to within the mixer's own tolerance for a track in step (its reports of the
// sink's position jitter by a few milliseconds).
TEST(PulseOutput, AfterTheSinkWasSuspendedTheSoundComesBackAtOnceAndMovesIntoStep)
{
    const double seconds = 3.5;
    Stage stage(SoundServer::PulseAudio);
    if (!stage.ready()) GTEST_SKIP() << "no PulseAudio server could be started here";
    Clock::duration shortest{}, longest{}; // the time the sink stood still lies between the two
    const Played played = stage.play({seconds, {}, {}, [&](pid_t) {
                                          std::this_thread::sleep_for(500ms);
                                          const Clock::time_point asked = Clock::now();
                                          stage.server().pactl("suspend-sink hdmi 1");
                                          const Clock::time_point suspended = Clock::now();
                                          std::this_thread::sleep_for(2s);
                                          const Clock::time_point resuming = Clock::now();
                                          stage.server().pactl("suspend-sink hdmi 0");
                                          const Clock::time_point resumed = Clock::now();
                                          shortest = resuming - suspended;
                                          longest = resumed - asked;
                                      }});
    const Hearing& hearing = played.hearing;
    const std::string what = hearing.events;
    EXPECT_EQ(hearing.foreign, 0) << what;
    EXPECT_EQ(hearing.last, std::int64_t(seconds * kToneRate) - 1) << what;
    EXPECT_LE(milliseconds(hearing.silent), 50.0) << what;
    ASSERT_LE(hearing.jumps.size(), 1u) << what;
    for (const std::int64_t jump : hearing.jumps) {
        EXPECT_GT(jump, 0) << what;
        EXPECT_LE(milliseconds(jump), milliseconds(kRecorderLatency) + 1) << what;
    }
    ASSERT_EQ(hearing.moves.size(), 1u) << what;
    EXPECT_GE(milliseconds(hearing.moves.front()), milliseconds(shortest - kInStepTolerance)) << what;
    EXPECT_LE(milliseconds(hearing.moves.front()), milliseconds(longest + kInStepTolerance)) << what;
}

// Through RtAudio's ALSA output: the player's libpulse finds no server, and ALSA's default device (in
// the .asoundrc of the player's HOME) is the PulseAudio plugin on the test's server, which names the
// stream after the plugin. Ten seconds of steady play are heard whole, with no silence and no move,
// and the tone is heard when the mixer said: its frame 0 comes in to the recorder as long after the
// time `playInStep` gave as on the direct route (the mixer's PulseAudio output, played first), within
// the mixer's tolerance for a track in step. The recorder's own delay (the sink renders ahead of what
// it plays, the monitor sends its sound in pieces) is the same on both routes, and cancels.
TEST(RtAudioOutput, ThroughAlsaSteadyPlayIsWholeAndHeardWhenTheMixerSaid)
{
    const double seconds = 10;
    Stage stage(SoundServer::PulseAudio);
    if (!stage.ready() || !std::filesystem::exists("/usr/share/alsa/alsa.conf"))
        GTEST_SKIP() << "no PulseAudio server (and ALSA configuration) could be set up here";
    const Played direct = stage.play({2});
    ASSERT_TRUE(direct.late) << "the tone was not heard on the direct route; " << direct.hearing.events;

    const std::filesystem::path home = stage.scratch() / "home";
    std::filesystem::create_directories(home);
    std::ofstream(home / ".asoundrc")
        << "pcm.!default { type pulse server \"" << stage.server().address()
        << "\" }\nctl.!default { type pulse server \"" << stage.server().address() << "\" }\n";
    std::string streams;
    const Played alsa =
        stage.play({seconds,
                    {},
                    {"HOME=" + home.string(), "PULSE_SERVER=unix:" + (home / "no-server").string()},
                    [&](pid_t) {
                        std::this_thread::sleep_for(500ms);
                        streams = stage.server().pactl("list sink-inputs");
                    }});
    ASSERT_NE(streams.find("application.name = \"ALSA plug-in [tone_player]\""), std::string::npos)
        << "the mixer did not play through ALSA: " << streams;
    expectSteadyTone(alsa, std::int64_t(seconds * kToneRate));
    ASSERT_TRUE(alsa.late);
    EXPECT_LE(std::abs(milliseconds(*alsa.late - *direct.late)), double(kInStepTolerance.count()))
        << format("frame 0 came in %.1f ms after the time said on the direct route, %.1f ms through ALSA",
                  milliseconds(*direct.late), milliseconds(*alsa.late));
}

} // namespace
