// The show's start-up as a user meets it, the start-up split into its kinds of work, and the frame
// time of the whole show, each against a baseline measured in the same run.
//
// BM_FirstShowFrame/cache_off and /cache_warm: the time from starting the program to its first show
// frame, drawn and finished. Each run is a fresh child process of this program (`show_bench
// --first-show-frame`) that does what the show's main action does up to there: numbers the scene,
// opens the show's window, draws and shows the loading screen, starts the show (images, main
// renderer, scene font, noise texture, uniforms, scene upload) with the mixer opened first and the
// music decoding beside it, starts the music in step, and runs the frame loop for one frame, which
// is shown (buffer swap) and finished (glFinish). The clock starts just before the child is spawned
// and stops when that glFinish returns. A process per run, because Mesa reads its shader-cache
// settings once, when it is loaded; the parent gives each child its environment, with every cache
// setting of its own stripped: "cache_off" sets MESA_SHADER_CACHE_DISABLE=true, so every shader and
// every variant is compiled; "cache_warm" points MESA_SHADER_CACHE_DIR and XDG_CACHE_HOME at a
// private directory, fills it with one untimed run (a user's first start) and then measures (a
// user's second start: Mesa's default cache, warm). The program itself never touches these settings.
// Sound: each child is run in turn with four setups (PULSE_SERVER set for each): no sound server (no
// device: the show runs silent, the baseline), an idle PulseAudio server of the benchmark's own (one
// null sink, no client: it holds a new stream back while its sink wakes, given 2.5 s after each run
// to fall idle again), one whose sink a silent client keeps running, and one frozen with SIGSTOP (it
// takes connections and never answers: the show waits for it up to the mixer's bound, then runs
// silent; it takes the run's dead connections between runs, else its full queue would refuse the
// next one at once). Each reports the median of five runs per setup (by total); the counters without a setup's
// name are the baseline's, and idle_server_ms, running_server_ms, frozen_server_ms, their ratios to
// it and idle_minus_silent_ms and frozen_minus_silent_ms tell what the sound costs. Needs pulseaudio
// and pacat (Debian's pulseaudio and pulseaudio-utils).
//
// The split: the driver's part is the time spent inside the driver and the window system, counted
// in the child: every GL entry point the engine calls (compiling, linking, uploads, state, queries,
// draws -- where Mesa builds its shader variants, at the first draw that needs one -- and the
// final glFinish) runs through a wrapper that times the call (libepoxy calls GL through one global
// pointer per entry point, so the wrappers take the pointers' place), and opening the window
// (starting GLFW, loading Mesa, making the context), each buffer swap and event poll is timed
// too. Our part is the rest: the total minus the driver's part, including starting the process.
// Counters (milliseconds): total_ms, ours_ms, driver_ms = driver_gl_ms + driver_window_ms,
// first_frame_ms (the frame loop's frame alone), the share of the driver, and gl_calls.
//
// BM_StartUp runs the start-up's steps in the program's order in the show's own window (full screen
// 1280 x 720), in this process with Mesa's shader cache off, and times each: numbering the scene,
// decoding the two images, compiling the four renderers (loading screen, main pipeline, and each
// atlas's bake renderer with its clear, which is what creating an atlas does), baking glyphs
// ("Loading...", "Hello, gorgeous world!" and every text the scene player lays out, timed inside the
// player's text-mesh call), computing the noise texture, and the rest (mesh and texture uploads,
// objects, uniforms). It runs once: the scene numbering and the noise are computed on first use
// only. Counters are milliseconds.
//
// BM_ShowFrames starts the show the same way and plays it in real time, as the program does, through
// the whole schedule (about 79 s): each frame's time is the time between two buffer swaps. It reports
// the median (as the benchmark's time), the worst frame and the show time it ended at, the first
// frame, the frame count, and the median of a plain frame (clear and swap only) measured just before,
// with the ratio of the two medians.
//
// Needs a display: run under xvfb-run -s "-screen 0 1280x720x24", from the top of the source tree
// (the show's files are read from there). BM_StartUp and BM_ShowFrames switch Mesa's shader cache
// off in this process so every compilation compiles for real; compile traces and the fade's lines
// are dropped.

#include "Zintra.hpp"
#include "ZintraPasses.hpp"

#include "Utility.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Mesh.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "platform/audio/Mixer.hpp"

#include "support/BenchSupport.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace GL = Vexlin::GL;
namespace Font = Vexlin::Font;
using Clock = std::chrono::steady_clock;

GLFWwindow* window()
{
    static GLFWwindow* const w = [] {
        BenchSupport::switchOffShaderCache();
        return Zintra::openWindow();
    }();
    glfwMakeContextCurrent(w);
    return w;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// ---------------------------------------------------------------------------------------------
// Time inside the driver.

// The time spent inside GL calls since the wrappers were installed, and their number.
Clock::duration glTime{};
std::uint64_t glCalls = 0;

// The wrapper of one entry point: `Pointer` is libepoxy's pointer for it (`epoxy_glClear` for
// glClear), `driver` the driver's own function, found through GLFW for the current context.
template <auto& Pointer, class Fn> struct TimedGL;
template <auto& Pointer, class R, class... A> struct TimedGL<Pointer, R (*)(A...)> {
    static inline R (*driver)(A...) = nullptr;

    static R call(A... a)
    {
        struct Stop {
            Clock::time_point start = Clock::now();
            ~Stop()
            {
                glTime += Clock::now() - start;
                ++glCalls;
            }
        } stop;
        return driver(a...);
    }

    static bool install(const char* name)
    {
        driver = reinterpret_cast<R (*)(A...)>(glfwGetProcAddress(name));
        if (driver) {
            Pointer = &call;
        }
        return driver != nullptr;
    }
};

// Every GL entry point the engine, the font library and the show call (the epoxy_gl* symbols their
// libraries use), and glFinish.
#define ZINTRA_TIMED_GL_CALLS(X)                                                                             \
    X(glActiveTexture) X(glAttachShader) X(glBindBuffer) X(glBindFragDataLocation) X(glBindFramebuffer)      \
    X(glBindTexture) X(glBindVertexArray) X(glBlendColor) X(glBlendEquationSeparate) X(glBlendFuncSeparate)  \
    X(glBufferData) X(glBufferSubData) X(glCheckFramebufferStatus) X(glClear) X(glClearColor)                \
    X(glClearDepth) X(glColorMask) X(glCompileShader) X(glCreateProgram) X(glCreateShader) X(glCullFace)     \
    X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteShader) X(glDeleteTextures) X(glDepthFunc)          \
    X(glDepthMask) X(glDisable) X(glDisableVertexAttribArray) X(glDrawArrays) X(glDrawBuffers)               \
    X(glDrawElements) X(glEnable) X(glEnableVertexAttribArray) X(glFinish) X(glFramebufferTexture)          \
    X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) X(glGenFramebuffers) X(glGenTextures)           \
    X(glGenVertexArrays) X(glGenerateMipmap) X(glGetActiveAttrib) X(glGetActiveUniform)                      \
    X(glGetAttribLocation) X(glGetError) X(glGetIntegerv) X(glGetProgramInfoLog) X(glGetProgramiv)           \
    X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetUniformLocation) X(glLineWidth) X(glLinkProgram)           \
    X(glLogicOp) X(glPixelStorei) X(glPointParameterf) X(glPointSize) X(glPolygonMode) X(glPolygonOffset)    \
    X(glProvokingVertex) X(glShaderSource) X(glTexImage2D) X(glTexImage3D) X(glTexParameteri)                \
    X(glTexSubImage2D) X(glUniform1fv) X(glUniform1i) X(glUniform1iv) X(glUniform1uiv) X(glUniform2fv)       \
    X(glUniform2iv) X(glUniform2uiv) X(glUniform3fv) X(glUniform3iv) X(glUniform3uiv) X(glUniform4fv)        \
    X(glUniform4iv) X(glUniform4uiv) X(glUniformMatrix2fv) X(glUniformMatrix2x3fv) X(glUniformMatrix2x4fv)   \
    X(glUniformMatrix3fv) X(glUniformMatrix3x2fv) X(glUniformMatrix3x4fv) X(glUniformMatrix4fv)             \
    X(glUniformMatrix4x2fv) X(glUniformMatrix4x3fv) X(glUseProgram) X(glVertexAttrib1fv)                     \
    X(glVertexAttrib2fv) X(glVertexAttrib3fv) X(glVertexAttrib4fv) X(glVertexAttribI1iv)                     \
    X(glVertexAttribI1uiv) X(glVertexAttribI2iv) X(glVertexAttribI2uiv) X(glVertexAttribI3iv)                \
    X(glVertexAttribI3uiv) X(glVertexAttribI4iv) X(glVertexAttribI4uiv) X(glVertexAttribIPointer)            \
    X(glVertexAttribPointer) X(glViewport)

// Points every entry point of the list at its wrapper; needs the current context. False when the
// driver lacks one.
bool timeGLCalls()
{
    bool all = true;
#define ZINTRA_TIME_GL(fn) all = TimedGL<epoxy_##fn, decltype(epoxy_##fn)>::install(#fn) && all;
    ZINTRA_TIMED_GL_CALLS(ZINTRA_TIME_GL)
#undef ZINTRA_TIME_GL
    return all;
}

// Runs `step`, a call into the window system, and adds its time to `total`.
template <class F> auto windowSystem(Clock::duration& total, F&& step)
{
    const Clock::time_point start = Clock::now();
    struct Stop {
        Clock::duration& total;
        Clock::time_point start;
        ~Stop() { total += Clock::now() - start; }
    } stop{total, start};
    return step();
}

// ---------------------------------------------------------------------------------------------
// The first show frame.

constexpr std::string_view firstFrameFlag = "--first-show-frame";
constexpr std::string_view firstFrameLine = "first-show-frame";

// The child's side: the show's main action up to its first frame, shown and finished. Writes one
// line: "first-show-frame <end> <main entered> <frame loop entered> <GL ns> <GL calls> <window ns>",
// the three times as nanoseconds of the steady clock (the same clock in every process).
int firstShowFrame()
{
    const Clock::time_point entered = Clock::now();
    Clock::duration window{};
    Clock::time_point loopEntered, shown;
    const int status = Vexlin::runMain("show_bench", [&] {
        BenchSupport::Quiet quiet;
        Platform::Audio::Mixer mixer("show_bench", 2, 44100, 1024);
        std::future<Platform::Audio::SampleHandle> decoding =
            std::async(std::launch::async, [&mixer] { return mixer.load(Zintra::musicPath, 1.0f); });
        const Zintra::CompiledWire root = BrelvanVX::wires();
        GLFWwindow* const w = windowSystem(window, [] { return Zintra::openWindow(); });
        if (!timeGLCalls()) {
            Vexlin::fatal("the driver lacks a GL entry point the show calls");
        }
        const Zintra::LoadingScreen loading = Zintra::drawLoadingScreen();
        windowSystem(window, [w] {
            glfwSwapBuffers(w);
            glfwPollEvents();
        });

        Zintra::ShowState show = Zintra::startShow(
            root, Zintra::defaultSurfacePath,
            [](float, float, std::optional<double>, std::optional<double>) {});
        const Platform::Audio::SampleHandle music = decoding.get();
        const Zintra::ShowClock::time_point timeZero = mixer.playInStep(music, 1.0f, 1.0f, 0.0f, 1.0f);

        loopEntered = Clock::now();
        const Zintra::FrameLoopIO io{
            [timeZero] { return Zintra::elapsedSeconds(Zintra::ShowClock::now(), timeZero); },
            show.renderer.render,
            [&] {
                windowSystem(window, [w] {
                    glfwSwapBuffers(w);
                    glfwPollEvents();
                });
                glFinish();
                shown = Clock::now();
            },
            [] { return 1; }}; // Escape, once the first frame is shown
        Zintra::frameLoop(io, Zintra::lookupFrameSetters(show.renderer.uniformSetter), Zintra::initialShowCamera(),
                          std::move(show.schedule));
        return 0;
    });
    if (status == 0) {
        const auto ns = [](auto d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); };
        std::cout << firstFrameLine << ' ' << ns(shown.time_since_epoch()) << ' ' << ns(entered.time_since_epoch())
                  << ' ' << ns(loopEntered.time_since_epoch()) << ' ' << ns(glTime) << ' ' << glCalls << ' '
                  << ns(window) << std::endl;
    }
    return status;
}

// One child's figures, in milliseconds.
struct FirstFrame {
    double total = 0;  // from spawning the child to the first frame finished
    double start = 0;  // from spawning it to its main
    double frame = 0;  // the frame loop's first frame
    double gl = 0;     // inside GL calls
    double window = 0; // opening the window, swaps and event polls
    double glCalls = 0;
};

// This program as a child with `environment`, measuring its first show frame; nothing when it
// fails (its error went to standard error).
std::optional<FirstFrame> runFirstShowFrame(const std::vector<std::string>& environment)
{
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string program = "/proc/self/exe", flag(firstFrameFlag);
    char* argv[] = {program.data(), flag.data(), nullptr};
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const Clock::time_point spawned = Clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (spawnError != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }

    std::istringstream line(text.substr(std::min(text.rfind(firstFrameLine), text.size())));
    std::string word;
    std::int64_t end = 0, entered = 0, loop = 0, gl = 0, window = 0;
    std::uint64_t calls = 0;
    if (!(line >> word >> end >> entered >> loop >> gl >> calls >> window) || word != firstFrameLine) {
        return std::nullopt;
    }
    const auto at = [](std::int64_t ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); };
    return FirstFrame{ms(at(end) - spawned), ms(at(entered) - spawned), ms(at(end) - at(loop)),
                      ms(std::chrono::nanoseconds(gl)), ms(std::chrono::nanoseconds(window)),
                      static_cast<double>(calls)};
}

// This process's environment without any shader-cache setting, plus `settings`.
std::vector<std::string> childEnvironment(const std::vector<std::string>& settings)
{
    constexpr std::array<std::string_view, 5> cacheSettings{"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE",
                                                            "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR",
                                                            "XDG_CACHE_HOME"};
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (std::find(cacheSettings.begin(), cacheSettings.end(), name) == cacheSettings.end()) {
            out.emplace_back(entry);
        }
    }
    out.insert(out.end(), settings.begin(), settings.end());
    return out;
}

enum class Cache { Off, Warm };

// Runs `program` with `args` and `environment` in the background; 0 when it cannot be started.
pid_t spawnWith(const char* program, std::vector<std::string> args, std::vector<std::string> environment)
{
    std::vector<char*> argv, envp;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// A PulseAudio server of the benchmark's own (private directory, anonymous clients) with one null
// sink: idle (no client: it holds a new stream back while its sink wakes), running (a client keeps the
// sink running with a stream of silence, so a new stream starts at once) or frozen (stopped with
// SIGSTOP once it listens: it takes connections and never answers). The server and the client are
// stopped by their process ids.
class SoundServer {
public:
    enum class State { Idle, Running, Frozen };

    explicit SoundServer(State state)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "show_bench_sound.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return;
        }
        directory_ = pattern;
        const std::string socket = directory_ + "/native";
        address_ = "PULSE_SERVER=unix:" + socket;
        const std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_,
                                                   "DBUS_SESSION_BUS_ADDRESS=disabled:", address_};
        server_ = spawnWith("pulseaudio",
                            {"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                             "--disable-shm=yes", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                             "-L", "module-null-sink sink_name=show format=s16le rate=44100 channels=2"},
                            environment);
        for (int i = 0; i < 200 && server_ && !std::filesystem::exists(socket); ++i) {
            usleep(10000);
        }
        ready_ = server_ && std::filesystem::exists(socket);
        if (ready_ && state == State::Running) {
            keeper_ = spawnWith("pacat", {"pacat", "--raw", "--latency-msec=20", "/dev/zero"}, environment);
            usleep(1500000); // past the sink's own wake-up
            ready_ = keeper_ != 0;
        }
        usleep(200000);
        if (ready_ && state == State::Frozen) {
            ready_ = kill(server_, SIGSTOP) == 0;
        }
    }
    ~SoundServer()
    {
        for (const pid_t pid : {keeper_, server_}) {
            if (pid) {
                kill(pid, SIGCONT); // a frozen server must run to end
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        std::error_code error;
        std::filesystem::remove_all(directory_, error);
    }

    bool ready() const { return ready_; }
    // Lets a frozen server take the connections a run left (their clients have exited) and stops it
    // again: its queue of connections waiting to be taken would fill up, and a full queue refuses a
    // new connection at once, as if there were no server.
    void drain() const
    {
        kill(server_, SIGCONT);
        usleep(500000);
        kill(server_, SIGSTOP);
    }
    // The setting that sends a client to this server.
    const std::string& address() const { return address_; }

private:
    std::string directory_, address_;
    pid_t server_ = 0, keeper_ = 0;
    bool ready_ = false;
};

// The median of the runs by total.
FirstFrame medianRun(std::vector<FirstFrame> runs)
{
    std::sort(runs.begin(), runs.end(), [](const FirstFrame& a, const FirstFrame& b) { return a.total < b.total; });
    return runs[runs.size() / 2];
}

void BM_FirstShowFrame(benchmark::State& state, Cache cache)
{
    constexpr int runs = 5;
    for (auto _ : state) {
        std::vector<std::string> settings{"MESA_SHADER_CACHE_DISABLE=true"};
        std::filesystem::path directory;
        if (cache == Cache::Warm) {
            std::string pattern = (std::filesystem::temp_directory_path() / "show_bench_cache.XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                state.SkipWithError("cannot make a cache directory");
                return;
            }
            directory = pattern;
            settings = {"MESA_SHADER_CACHE_DIR=" + directory.string(), "XDG_CACHE_HOME=" + directory.string()};
        }
        // Four sound setups: no sound server at all (the mixer finds no device and the show runs
        // silent: the baseline), a server that is idle, one whose sink is running, and a frozen one.
        const SoundServer idle(SoundServer::State::Idle), running(SoundServer::State::Running),
            frozen(SoundServer::State::Frozen);
        if (!idle.ready() || !running.ready() || !frozen.ready()) {
            state.SkipWithError("cannot start PulseAudio servers (pulseaudio and pacat are needed)");
            return;
        }
        std::vector<std::string> silentSettings = settings, idleSettings = settings, runningSettings = settings,
                                 frozenSettings = settings;
        silentSettings.push_back("PULSE_SERVER=unix:" + (std::filesystem::temp_directory_path() / "show_bench_none").string());
        idleSettings.push_back(idle.address());
        runningSettings.push_back(running.address());
        frozenSettings.push_back(frozen.address());
        const std::array<std::vector<std::string>, 4> environments{
            childEnvironment(silentSettings), childEnvironment(idleSettings), childEnvironment(runningSettings),
            childEnvironment(frozenSettings)};
        std::array<std::vector<FirstFrame>, 4> measured;
        bool failed = false;
        if (cache == Cache::Warm) {
            failed = !runFirstShowFrame(environments[0]); // fills the cache
            std::error_code error;
            const auto files = std::filesystem::recursive_directory_iterator(directory, error);
            if (!failed && (error || files == std::filesystem::recursive_directory_iterator())) {
                std::filesystem::remove_all(directory, error);
                state.SkipWithError("Mesa wrote nothing into its shader cache");
                return;
            }
        }
        // In turn, so that the machine's drift touches the four alike; the idle server is given time
        // to fall idle again after each run.
        for (int run = 0; run < runs && !failed; ++run) {
            for (std::size_t setup = 0; setup < measured.size() && !failed; ++setup) {
                const std::optional<FirstFrame> f = runFirstShowFrame(environments[setup]);
                failed = !f;
                if (f) {
                    measured[setup].push_back(*f);
                }
                if (setup == 3) {
                    frozen.drain();
                }
                usleep(setup == 1 ? 2500000 : 200000);
            }
        }
        if (!directory.empty()) {
            std::error_code error;
            std::filesystem::remove_all(directory, error);
        }
        if (failed) {
            state.SkipWithError("the child failed (run under xvfb-run, from the source tree)");
            return;
        }

        const FirstFrame f = medianRun(measured[0]), withIdle = medianRun(measured[1]),
                         withRunning = medianRun(measured[2]), withFrozen = medianRun(measured[3]);
        const double driver = f.gl + f.window;
        state.SetIterationTime(f.total / 1000.0);
        state.counters["total_ms"] = f.total;
        state.counters["ours_ms"] = f.total - driver;
        state.counters["driver_ms"] = driver;
        state.counters["driver_gl_ms"] = f.gl;
        state.counters["driver_window_ms"] = f.window;
        state.counters["driver_share"] = driver / f.total;
        state.counters["first_frame_ms"] = f.frame;
        state.counters["process_start_ms"] = f.start;
        state.counters["gl_calls"] = f.glCalls;
        state.counters["idle_server_ms"] = withIdle.total;
        state.counters["running_server_ms"] = withRunning.total;
        state.counters["idle_over_silent"] = withIdle.total / f.total;
        state.counters["running_over_silent"] = withRunning.total / f.total;
        state.counters["idle_minus_silent_ms"] = withIdle.total - f.total;
        state.counters["frozen_server_ms"] = withFrozen.total;
        state.counters["frozen_over_silent"] = withFrozen.total / f.total;
        state.counters["frozen_minus_silent_ms"] = withFrozen.total - f.total;
    }
}
BENCHMARK_CAPTURE(BM_FirstShowFrame, cache_off, Cache::Off)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstShowFrame, cache_warm, Cache::Warm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs `step`, adds its milliseconds to `total` and returns its result.
template <class F> auto timed(double& total, F&& step)
{
    const Clock::time_point start = Clock::now();
    if constexpr (std::is_void_v<decltype(step())>) {
        step();
        glFinish();
        total += msSince(start);
    } else {
        auto result = step();
        glFinish();
        total += msSince(start);
        return result;
    }
}

void BM_StartUp(benchmark::State& state)
{
    if (!window()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        BenchSupport::Quiet quiet;
        double numbering = 0, decoding = 0, compiling = 0, baking = 0, noise = 0;
        const Clock::time_point start = Clock::now();

        const Zintra::CompiledWire root = timed(numbering, [] { return BrelvanVX::wires(); });

        // The loading screen.
        GL::Type::Renderer loading = timed(compiling, [] { return GL::compileRenderer(Zintra::textPipeline()); });
        loading.setScreenSize(1280, 720);
        const Platform::TrueTypeFont loadingFont = Zintra::loadFont(Zintra::loadingFontPath, "");
        const Font::FontAtlas loadingAtlas = timed(compiling, [&] {
            return Font::createFontAtlas(loadingFont, Font::fontRenderer, Zintra::showAtlasOptions);
        });
        const auto text = timed(baking, [&] {
            return Font::buildTextMesh(loadingAtlas, Zintra::showTextStyle, U"Loading...");
        });
        GL::Mesh::addMesh(loading, "textMesh", GL::Mesh::compileMesh(text), {});
        loading.render();

        // The show's start-up.
        const Platform::Bitmap surface = timed(decoding, [] {
            return Zintra::decodeImage(Zintra::defaultSurfacePath, "");
        });
        const Platform::Bitmap particle = timed(decoding, [] { return Zintra::decodeImage(Zintra::particlePath, ""); });
        GL::Type::Renderer main =
            timed(compiling, [&] { return GL::compileRenderer(Zintra::mainPipeline(root)); });
        Utility::initUtility(main);
        const Platform::TrueTypeFont sceneFont = Zintra::loadFont(Zintra::sceneFontPath, "");
        const Font::FontAtlas atlas = timed(compiling, [&] {
            return Font::createFontAtlas(sceneFont, Font::fontRenderer, Zintra::showAtlasOptions);
        });
        timed(baking, [&] { Font::buildTextMesh(atlas, Zintra::showTextStyle, U"Hello, gorgeous world!"); });
        const Platform::Bitmap& distortion = timed(noise, [] { return std::cref(Zintra::distortionBitmap()); });
        GL::uniformFTexture2D("DistorsionTex", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(false, true, distortion));
        GL::uniformFTexture2D("myTextureSampler", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(true, false, surface));
        GL::uniformFTexture2D("ParticleTexture", main.uniformSetter)(GL::Data::compileTexture2DRGBAF(true, false, particle));
        const Zintra::ScenePlayer player(Zintra::SceneEngine{
            [&](std::u32string_view t) {
                return timed(baking, [&] { return Font::buildTextMesh(atlas, Zintra::showTextStyle, t); });
            },
            [](const Zintra::Mesh& mesh) { return GL::Mesh::compileMesh(mesh); },
            [&main](const Zintra::ByteString& slot, const Zintra::Mesh& mesh, const std::vector<Zintra::ByteString>& names) {
                return GL::Mesh::addMesh(main, slot, mesh, names);
            },
            [](const Zintra::Object& object, bool on) { GL::Data::enableObject(object, on); },
            [](float, float, std::optional<double>, std::optional<double>) {},
            main.uniformSetter});
        benchmark::DoNotOptimize(player.playWire(root, 0.0));
        glFinish();
        const double total = msSince(start);
        state.SetIterationTime(total / 1000.0);

        state.counters["numbering_ms"] = numbering;
        state.counters["decoding_ms"] = decoding;
        state.counters["compiling_ms"] = compiling;
        state.counters["baking_ms"] = baking;
        state.counters["noise_ms"] = noise;
        state.counters["rest_ms"] = total - numbering - decoding - compiling - baking - noise;
        state.counters["total_ms"] = total;
        main.dispose();
    }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_ShowFrames(benchmark::State& state)
{
    GLFWwindow* const w = window();
    if (!w) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        // A plain frame: clear the screen and swap.
        std::vector<double> plain;
        Clock::time_point last = Clock::now();
        for (int i = 0; i < 200; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClearColor(0.0f, 0.0f, 0.4f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glfwSwapBuffers(w);
            glfwPollEvents();
            plain.push_back(msSince(last));
            last = Clock::now();
        }

        BenchSupport::Quiet quiet;
        Zintra::ShowState show =
            Zintra::startShow(BrelvanVX::wires(), Zintra::defaultSurfacePath,
                              [](float, float, std::optional<double>, std::optional<double>) {});
        std::vector<double> frames;
        std::vector<double> frameEnds; // show time at each frame's end, in seconds
        const Clock::time_point zero = Clock::now();
        last = zero;
        const Zintra::FrameLoopIO io{
            [zero] { return Zintra::elapsedSeconds(Clock::now(), zero); }, show.renderer.render,
            [&] {
                glfwSwapBuffers(w);
                glfwPollEvents();
                frames.push_back(msSince(last));
                last = Clock::now();
                frameEnds.push_back(Zintra::elapsedSeconds(last, zero));
            },
            [] { return 0; }};
        Zintra::frameLoop(io, Zintra::lookupFrameSetters(show.renderer.uniformSetter), Zintra::initialShowCamera(),
                          std::move(show.schedule));
        const double showSeconds = std::chrono::duration<double>(Clock::now() - zero).count();
        show.renderer.dispose();

        const double frameMedian = median(frames);
        state.SetIterationTime(frameMedian / 1000.0);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["show_s"] = showSeconds;
        state.counters["median_ms"] = frameMedian;
        const auto worst = std::max_element(frames.begin(), frames.end());
        state.counters["worst_ms"] = frames.empty() ? 0.0 : *worst;
        state.counters["worst_at_s"] = frames.empty() ? 0.0 : frameEnds[static_cast<std::size_t>(worst - frames.begin())];
        state.counters["first_ms"] = frames.empty() ? 0.0 : frames.front();
        state.counters["plain_median_ms"] = median(plain);
        state.counters["median_over_plain"] = frameMedian / median(plain);
    }
}
BENCHMARK(BM_ShowFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks, or, with the one argument --first-show-frame, the child of BM_FirstShowFrame.
int main(int argc, char** argv)
{
    if (argc == 2 && argv[1] == firstFrameFlag) {
        return firstShowFrame();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
