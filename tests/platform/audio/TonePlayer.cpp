// The player of the mixer's output tests (OutputTest.cpp runs it, with the clock shim preloaded):
// plays the counting tone through the mixer, held in step, says "playing <time>" on standard output
// once the tone has its time (what `playInStep` gave: the steady clock's nanoseconds since its
// epoch, CLOCK_MONOTONIC's, which the test reads too), and steps the calendar clock while it plays,
// by writing the offsets asked for into the shared offset file the clock shim reads (ClockShim.c),
// which the test's sound server maps too. The output is whichever the mixer finds, as its
// environment leads it (PULSE_SERVER, and ALSA's configuration under HOME).
//
// Usage: tone_player <offset file> <tone seconds> [<seconds after the tone is first heard>=<offset in
// seconds>]... It exits once the tone has been heard to its end: 0, or 2 without an output.
#include "CountingTone.hpp"

#include "platform/audio/Mixer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    using namespace std::chrono;
    using Platform::Audio::Clock;
    if (argc < 3) {
        std::fprintf(stderr, "usage: tone_player <offset file> <tone seconds> [<at>=<offset>]...\n");
        return 1;
    }
    const int file = open(argv[1], O_RDWR | O_CLOEXEC);
    void* page = file >= 0 ? mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                           : MAP_FAILED;
    if (page == MAP_FAILED) {
        std::perror(argv[1]);
        return 1;
    }
    auto* offset = static_cast<std::int64_t*>(page);
    const double seconds = std::stod(argv[2]);

    Platform::Audio::Mixer mixer("tone_player", 2, AudioTest::kToneRate, 1024);
    if (!mixer.hasOutput()) return 2;
    const Platform::Audio::SampleHandle tone{
        AudioTest::countingTone(std::int64_t(seconds * AudioTest::kToneRate))};
    // The tone starts a second after the output plays: the reports a stream gives as the sink begins
    // to take it can be a few milliseconds off, and the mixer follows the reports over about a second,
    // so a tone placed before would keep that offset, against which the test hears every later frame.
    mixer.playInStep(Platform::Audio::SampleHandle{AudioTest::countingTone(1)}, 0, 0, 0, 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point heard = mixer.playInStep(tone, 1, 1, 0, 1);
    std::printf("playing %lld\n",
                static_cast<long long>(duration_cast<nanoseconds>(heard.time_since_epoch()).count()));
    std::fflush(stdout);
    const auto after = [&](double s) { return heard + duration_cast<Clock::duration>(duration<double>(s)); };
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        const std::size_t equals = step.find('=');
        std::this_thread::sleep_until(after(std::stod(step.substr(0, equals))));
        __atomic_store_n(offset, std::int64_t(std::stod(step.substr(equals + 1)) * 1e9), __ATOMIC_RELAXED);
    }
    std::this_thread::sleep_until(after(seconds + 0.2));
    return 0;
}
