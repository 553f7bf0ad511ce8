#pragma once
// A sound server of a test's own, for the mixer tests that need a real one: PulseAudio itself, or what
// a desktop runs instead, PipeWire with its PulseAudio service. Either way clients reach it through
// PULSE_SERVER, and it has two null sinks, "speakers" and "hdmi", the second the default.
//
// Everything runs in a fresh runtime directory (mode 700) with the processes' own HOME and XDG
// folders, so nothing of the machine's session (its bus, its servers, its settings) is reached. A
// PipeWire stack is four processes started in turn, each once the one before answers: a session bus,
// pipewire (its graph at 44.1 kHz, the tone's rate, so nothing is resampled), wireplumber and
// pipewire-pulse; the sinks are then loaded through the PulseAudio protocol, as on PulseAudio, where
// the server loads them itself. Starting waits for each answer by polling, `kStartWait` in all; a
// server that has not answered by then is not running (`running()`), and the tests skip.
//
// The processes are stopped by the ids they were started with, the last first, when the object goes
// (SIGTERM, SIGKILL for one still there after a second); each also gets SIGTERM from the kernel when
// the thread that made the object ends, so a test that crashes leaves no server running (a server is
// made and dropped on the test's own thread).

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace AudioTest {

enum class SoundServer { PulseAudio, PipeWire };

inline const char* serverName(SoundServer kind)
{
    return kind == SoundServer::PipeWire ? "PipeWire" : "PulseAudio";
}

inline void PrintTo(SoundServer kind, std::ostream* out)
{
    *out << serverName(kind);
}

// The strings as the argument or environment array of exec and spawn: their characters, then null.
inline std::vector<char*> execArray(std::vector<std::string>& strings)
{
    std::vector<char*> array;
    for (std::string& s : strings)
        array.push_back(s.data());
    array.push_back(nullptr);
    return array;
}

class PrivateSoundServer {
public:
    // How long starting may take before the server counts as not there.
    static constexpr std::chrono::seconds kStartWait{5};

    // A PulseAudio server; `environment`: more variables for its process ("NAME=value").
    explicit PrivateSoundServer(const std::vector<std::string>& environment = {})
        : PrivateSoundServer(SoundServer::PulseAudio, environment)
    {
    }

    // `environment`: more variables for the server's processes.
    explicit PrivateSoundServer(SoundServer kind, const std::vector<std::string>& environment = {})
        : kind_(kind)
    {
        char name[] = "/tmp/zintra-sound-XXXXXX";
        if (!mkdtemp(name)) return;
        directory_ = name;
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        const bool answered = kind == SoundServer::PipeWire ? startPipeWire(environment, deadline)
                                                            : startPulseAudio(environment, deadline);
        if (!answered) return;
        // The default sink, set again until the server says so (a session manager takes it on a
        // moment later).
        running_ = waitFor(
            [&] {
                if (pactl("info").find("Default Sink: hdmi\n") != std::string::npos) return true;
                pactl("set-default-sink hdmi");
                return false;
            },
            deadline);
    }
    ~PrivateSoundServer()
    {
        for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid)
            stop(*pid);
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool running() const { return running_; }
    SoundServer kind() const { return kind_; }
    // The PULSE_SERVER value that reaches it.
    const std::string& address() const { return server_; }
    // The process that serves the PulseAudio protocol (pulseaudio, or pipewire-pulse).
    pid_t pid() const { return pid_; }

    // What the server has logged so far: PipeWire's PulseAudio service, at the level where it tells
    // what it does with each stream; nothing for PulseAudio.
    std::string log() const
    {
        if (kind_ != SoundServer::PipeWire) return "";
        std::ifstream in(directory_ + "/pipewire-pulse.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What `pactl <arguments>` prints for this server.
    std::string pactl(const std::string& arguments) const
    {
        std::string text;
        if (FILE* out =
                popen(("PULSE_SERVER=" + server_ + " pactl " + arguments + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
                text.append(buffer, n);
            pclose(out);
        }
        return text;
    }

private:
    using Deadline = std::chrono::steady_clock::time_point;

    bool startPulseAudio(const std::vector<std::string>& environment, Deadline deadline)
    {
        const std::string socket = directory_ + "/native";
        std::vector<std::string> args{"pulseaudio",
                                      "-n",
                                      "--daemonize=no",
                                      "--use-pid-file=no",
                                      "--exit-idle-time=-1",
                                      "--disable-shm=yes",
                                      "--log-target=stderr",
                                      "--log-level=0",
                                      "-L",
                                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        for (const char* sink : {"speakers", "hdmi"}) {
            args.push_back("-L");
            args.push_back(nullSink(sink));
        }
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_,
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"};
        env.insert(env.end(), environment.begin(), environment.end());
        server_ = "unix:" + socket;
        pid_ = start(args, env);
        return pid_ > 0 && answers(deadline);
    }

    bool startPipeWire(const std::vector<std::string>& environment, Deadline deadline)
    {
        namespace fs = std::filesystem;
        const fs::path rt = directory_;
        std::error_code failed;
        fs::create_directories(rt / "config/pipewire/pipewire.conf.d", failed);
        if (failed) return false;
        std::ofstream(rt / "config/pipewire/pipewire.conf.d/10-rate.conf") << R"(context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
)";
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + directory_,
                                     "HOME=" + directory_,
                                     "XDG_CONFIG_HOME=" + directory_ + "/config",
                                     "XDG_STATE_HOME=" + directory_ + "/state",
                                     "XDG_DATA_HOME=" + directory_ + "/data",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + directory_ + "/bus",
                                     "PATH=/usr/bin:/bin"};
        env.insert(env.end(), environment.begin(), environment.end());
        server_ = "unix:" + directory_ + "/pulse/native";
        const auto exists = [&](const char* file) { return [&rt, file] { return fs::exists(rt / file); }; };
        // The bus and the session manager say much about what this machine lacks (no camera, no fd
        // limit to raise): their output is dropped. The PulseAudio service tells what it does with
        // the streams (the buffer it grants, each underflow) in its log (`log()`).
        if (start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                   "--address=unix:path=" + directory_ + "/bus"},
                  env, "/dev/null") <= 0 ||
            !waitFor(exists("bus"), deadline) || start({"pipewire"}, env) <= 0 ||
            !waitFor(exists("pipewire-0"), deadline) || start({"wireplumber"}, env, "/dev/null") <= 0)
            return false;
        env.push_back("PIPEWIRE_DEBUG=2,mod.protocol-pulse:3");
        pid_ = start({"pipewire-pulse"}, env, directory_ + "/pipewire-pulse.log");
        if (pid_ <= 0 || !answers(deadline)) return false;
        for (const char* sink : {"speakers", "hdmi"}) {
            if (pactl("load-module " + nullSink(sink)).empty()) return false;
        }
        return true;
    }

    static std::string nullSink(const char* name)
    {
        return std::string("module-null-sink format=s16le rate=44100 channels=2 sink_name=") + name;
    }

    // Whether the server answers on its PulseAudio socket by `deadline`.
    bool answers(Deadline deadline) const
    {
        return waitFor([&] { return pactl("info").starts_with("Server String"); }, deadline);
    }

    static bool waitFor(const std::function<bool()>& ready, Deadline deadline)
    {
        for (;;) {
            if (ready()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Starts `args` (the program found in /usr/bin or /bin) with exactly `environment`, its standard
    // output and error into the file `output` when one is given; its id, or 0. The child is set up
    // with async-signal-safe calls only, since the test may have other threads.
    pid_t start(std::vector<std::string> args, std::vector<std::string> environment,
                const std::string& output = "")
    {
        std::string program;
        for (const char* folder : {"/usr/bin/", "/bin/"}) {
            if (program.empty() && access((folder + args[0]).c_str(), X_OK) == 0) program = folder + args[0];
        }
        if (program.empty()) return 0;
        const std::vector<char*> argv = execArray(args), envp = execArray(environment);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127); // the test died before the line above
            if (!output.empty()) {
                const int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(file, STDOUT_FILENO);
                dup2(file, STDERR_FILENO);
            }
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) return 0;
        pids_.push_back(pid);
        return pid;
    }

    static void stop(pid_t pid)
    {
        kill(pid, SIGCONT); // a server the test froze must run to end
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    SoundServer kind_;
    std::string directory_, server_;
    std::vector<pid_t> pids_; // every process started, in order
    pid_t pid_ = 0;
    bool running_ = false;
};

} // namespace AudioTest
