// zintra_sound_check: the sound test's recorder clock and judge (see SoundCheck.hpp).
//
//   zintra_sound_check record <raw> <clock> <began>
//     Copies standard input (the recorder's raw 16-bit stereo) to <raw> and writes one line per read to
//     <clock>: the wall-clock time it arrived and the bytes so far. <began> gets the arrival time of the
//     first read with sound (a sample above -54 dBFS), written once, so a script can wait for the music.
//
//   zintra_sound_check compare <soundtrack> <raw> <clock> <fade lines> [<stall>] [--table <file>]
//     Decodes the soundtrack with the project's own loader (volume factor 1) and judges the recording:
//     the figures and what was seen on standard output, each failure on standard error as "FAIL: ...",
//     the window table in <file>. Exit status 0 when every check passed, 1 when one failed, 2 when an
//     input could not be read.

#include "SoundCheck.hpp"

#include "platform/audio/Sample.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

double wallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

int record(const char* rawPath, const char* clockPath, const char* beganPath)
{
    const int raw = ::open(rawPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int clock = ::open(clockPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (raw < 0 || clock < 0) {
        std::fprintf(stderr, "zintra_sound_check: cannot write %s or %s\n", rawPath, clockPath);
        return 2;
    }
    std::vector<unsigned char> buffer(1 << 16);
    unsigned long long total = 0;
    bool began = false;
    for (;;) {
        const ssize_t got = ::read(0, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        const double arrived = wallClock();
        if (!writeAll(raw, buffer.data(), std::size_t(got))) {
            std::fprintf(stderr, "zintra_sound_check: cannot write %s\n", rawPath);
            return 2;
        }
        // Samples are whole when the bytes before them are even in number.
        for (std::size_t i = total % 2; !began && i + 1 < std::size_t(got); i += 2) {
            const auto sample = std::int16_t(std::uint16_t(buffer[i] | buffer[i + 1] << 8));
            began = sample > 64 || sample < -64;
            if (began) {
                if (FILE* file = std::fopen(beganPath, "w")) {
                    std::fprintf(file, "%.6f\n", arrived);
                    std::fclose(file);
                }
            }
        }
        total += std::size_t(got);
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%.6f %llu\n", arrived, total);
        writeAll(clock, line, std::size_t(length));
    }
    ::close(raw);
    ::close(clock);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: zintra_sound_check record <raw> <clock> <began>\n"
                 "       zintra_sound_check compare <soundtrack> <raw> <clock> <fade lines> [<stall>] "
                 "[--table <file>]\n");
    return 2;
}

int compare(std::vector<std::string> arguments)
{
    std::string table;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--table" && i + 1 < arguments.size()) {
            table = arguments[i + 1];
            arguments.erase(arguments.begin() + std::ptrdiff_t(i), arguments.begin() + std::ptrdiff_t(i) + 2);
            break;
        }
    }
    if (arguments.size() != 4 && arguments.size() != 5) {
        return usage();
    }

    SoundCheck::Input input;
    Platform::Audio::DecodeResult decoded = Platform::Audio::decodeSampleFile(arguments[0], 1.0f);
    if (!decoded.ok()) {
        std::fprintf(stderr, "zintra_sound_check: %s\n", decoded.error.c_str());
        return 2;
    }
    if (decoded.sample.rate != SoundCheck::kRate) {
        std::fprintf(stderr, "zintra_sound_check: the soundtrack's rate is %u, not %u\n", decoded.sample.rate,
                     SoundCheck::kRate);
        return 2;
    }
    input.reference.data.assign(decoded.sample.data.begin(), decoded.sample.data.end());
    for (float& v : input.reference.data) {
        v *= 32767.0f;
    }
    std::vector<SoundCheck::ReadResult> reads{SoundCheck::readRawSound(arguments[1], input.recording),
                                              SoundCheck::readClock(arguments[2], input.clock),
                                              SoundCheck::readFadeLines(arguments[3], input.lines)};
    if (arguments.size() == 5) {
        reads.push_back(SoundCheck::readStall(arguments[4], input.stall));
    }
    for (const SoundCheck::ReadResult& read : reads) {
        if (!read.ok()) {
            std::fprintf(stderr, "zintra_sound_check: %s\n", read.error.c_str());
            return 2;
        }
    }

    const SoundCheck::Report report = SoundCheck::check(input);
    for (const std::string& note : report.notes) {
        std::printf("%s\n", note.c_str());
    }
    std::fflush(stdout);
    for (const std::string& failure : report.failures) {
        std::fprintf(stderr, "FAIL: %s\n", failure.c_str());
    }
    if (!table.empty()) {
        if (FILE* file = std::fopen(table.c_str(), "w")) {
            std::fputs(SoundCheck::windowTable(report).c_str(), file);
            std::fclose(file);
        }
    }
    return report.passed() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 4 && arguments[0] == "record") {
        return record(argv[2], argv[3], argv[4]);
    }
    if (!arguments.empty() && arguments[0] == "compare") {
        return compare({arguments.begin() + 1, arguments.end()});
    }
    return usage();
}
