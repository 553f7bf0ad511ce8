#pragma once
// A PulseAudio server of a test's own, for the mixer tests that need a real sound server.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace AudioTest {

// A PulseAudio server of the test's own (private runtime directory, anonymous clients) with two null
// sinks, "speakers" and "hdmi", the second the default; the mixer finds it through PULSE_SERVER. It is
// stopped by its process id. Not there when the machine has no PulseAudio.
class PrivateSoundServer {
public:
    // `environment`: more variables for the server's process ("NAME=value").
    explicit PrivateSoundServer(const std::vector<std::string>& environment = {})
    {
        char name[] = "/tmp/zintra-sound-XXXXXX";
        if (!mkdtemp(name)) return;
        directory_ = name;
        const std::string socket = directory_ + "/native";
        const std::string load = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        std::vector<std::string> args{"pulseaudio",
                                      "-n",
                                      "--daemonize=no",
                                      "--use-pid-file=no",
                                      "--exit-idle-time=-1",
                                      "--disable-shm=yes",
                                      "--log-target=stderr",
                                      "--log-level=0",
                                      "-L",
                                      load};
        for (const char* sink : {"speakers", "hdmi"}) {
            args.push_back("-L");
            args.push_back(std::string("module-null-sink format=s16le rate=44100 channels=2 sink_name=") +
                           sink);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_,
                                     "DBUS_SESSION_BUS_ADDRESS=disabled:", "PATH=/usr/bin:/bin"};
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
            return;
        }
        server_ = "unix:" + socket;
        for (int i = 0; i < 100 && !pactl("info").starts_with("Server String"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running_ = pactl("set-default-sink hdmi").empty() &&
                   pactl("info").find("Default Sink: hdmi") != std::string::npos;
    }
    ~PrivateSoundServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGCONT); // a server the test froze must run to end
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }

    bool running() const { return running_; }
    const std::string& address() const { return server_; }
    pid_t pid() const { return pid_; }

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
    std::string directory_, server_;
    pid_t pid_ = 0;
    bool running_ = false;
};

} // namespace AudioTest
