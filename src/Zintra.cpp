// The program's pieces that need neither the show's pipelines nor the fonts' bake: settings, files
// and images, the window and the frame loop (Zintra.hpp).

#include "Zintra.hpp"

#include "Utility.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/Data.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace Zintra {

// ---------------------------------------------------------------------------------------------
// Fixed settings.

float atlasOutlineWidth(const Vexlin::Font::FontAtlasOptions& options)
{
    const float s = static_cast<float>(options.atlasLetterScale);
    const float p = static_cast<float>(options.atlasLetterPadding);
    // For a scale of 72 and a padding of 2, q is about 152.7 and the width about 0.471, just under
    // the cap.
    const float q = (((p * 720.0f) * 0.1f) * std::sqrt(2.0f)) * 0.75f;
    const float w = s / q;
    // A padding of 0 makes q zero: a positive scale then divides to infinity and gets 0.5, while 0
    // / 0 is not a number and is returned as it is.
    if (w < 0.5f || std::isnan(w)) {
        return w;
    }
    return 0.5f;
}

float atlasOutlineWidth(const FontAtlas& atlas)
{
    return atlasOutlineWidth(atlas.atlasOptions);
}

std::string surfaceTexturePath(std::span<const std::string> arguments)
{
    return arguments.empty() ? std::string(defaultSurfacePath) : arguments.front();
}

// ---------------------------------------------------------------------------------------------
// Files and images.

namespace {

// The file's bytes, or the reason they cannot be had; reading stops, and fails, once the file has
// proved longer than `limit` bytes.
std::variant<std::string, std::vector<std::uint8_t>> readFileBytes(const std::string& path,
                                                                    std::size_t limit = SIZE_MAX)
{
    // The deleter closes the file on every return path. It runs after the returned string is
    // built, so closing cannot disturb the errno read below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        return std::string(std::strerror(errno));
    }
    const std::string tooLong = "longer than " + std::to_string(limit) + " bytes";
    std::vector<std::uint8_t> bytes;
    // A regular file is taken at the size the system gives it, in one allocation (the bytes read
    // still decide); any other file is read until it ends or passes the limit.
    struct stat status {};
    // A regular file that reports size 0 is not taken as empty; the loop below still reads
    // whatever it yields.
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        if (static_cast<std::uintmax_t>(status.st_size) > limit) {
            return tooLong;
        }
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        // Comparing with the room left avoids a sum that could overflow. The subtraction cannot
        // wrap, since bytes never grows past limit. With a limit of 100,000, a first full chunk of
        // 65,536 leaves room for 34,464.
        if (got > limit - bytes.size()) {
            return tooLong;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // A short count means end of file or an error, told apart after the loop. A file of
        // exactly 65,536 bytes takes a second read that returns 0.
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        return std::string(std::strerror(errno));
    }
    return bytes;
}

} // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path)
{
    auto read = readFileBytes(path);
    // The string alternative is the failure reason, the byte vector the success.
    if (const std::string* reason = std::get_if<std::string>(&read)) {
        Vexlin::fatal(path + ": cannot read the file (" + *reason + ")");
    }
    return std::get<std::vector<std::uint8_t>>(std::move(read));
}

Platform::TrueTypeFont loadFont(const std::string& path, std::string_view failure)
{
    const std::vector<std::uint8_t> bytes = readWholeFile(path);
    auto decoded = Platform::decodeFont(bytes);
    if (!std::holds_alternative<Platform::TrueTypeFont>(decoded)) {
        Vexlin::userError(std::string(failure));
    }
    return std::get<Platform::TrueTypeFont>(std::move(decoded));
}

ImageLimits imageLimits(int maxSide)
{
    return ImageLimits{maxSide, imagePixelBudget, imageWorkBudget, imagePassFloor};
}

Platform::Bitmap decodeImage(const std::string& path, std::string_view failure, int maxSide)
{
    // The reason for a failed read is dropped here: image simply stays empty, and the caller's
    // failure text is reported as for a decoding error.
    const auto read = readFileBytes(path, maxImageFileBytes);
    std::optional<Platform::Bitmap> image;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&read)) {
        image = decodeImageFile(*bytes, imageLimits(maxSide));
    }
    if (!image) {
        Vexlin::userError(std::string(failure));
    }
    return std::move(*image);
}

// ---------------------------------------------------------------------------------------------
// The window.

namespace {

// GLFW's description of its last failure.
std::string glfwReason()
{
    const char* description = nullptr;
    // Reading the error also clears it in GLFW, so this must be called once per failure, before
    // another GLFW call can replace it.
    const int code = glfwGetError(&description);
    if (description) {
        return description;
    }
    return code == GLFW_NO_ERROR ? "no reason given" : "GLFW error " + std::to_string(code);
}

[[noreturn]] void cannotOpenWindow()
{
    Vexlin::fatal("cannot open window: " + glfwReason());
}

} // namespace

GLFWwindow* openWindow()
{
    if (glfwInit() != GLFW_TRUE) {
        cannotOpenWindow();
    }
    // Hints keep their values between window creations, so both attempts below ask for the same
    // context.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_FALSE);
    glfwWindowHint(GLFW_STEREO, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);

    GLFWwindow* window = nullptr;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        window = glfwCreateWindow(windowWidth, windowHeight, windowTitle, monitor, nullptr);
    }
    // Reached with no window both when there is no primary monitor and when full-screen creation
    // failed.
    if (!window) {
        window = glfwCreateWindow(windowWidth, windowHeight, windowTitle, nullptr, nullptr);
    }
    if (!window) {
        cannotOpenWindow();
    }
    // GL calls act on the calling thread's current context, so this must come before any of them.
    glfwMakeContextCurrent(window);
    // The frame loop reads Escape once a frame. With sticky keys a press stays "pressed" until it
    // has been read, so a tap that starts and ends between two reads still ends the show.
    glfwSetInputMode(window, GLFW_STICKY_KEYS, GLFW_TRUE);
    return window;
}

void closeWindow(GLFWwindow* window)
{
    // The GL context is destroyed with its window, so GL clean-up has to be finished before this
    // call.
    glfwDestroyWindow(window);
}

// ---------------------------------------------------------------------------------------------
// The frame loop.

double elapsedSeconds(ShowClock::time_point now, ShowClock::time_point start)
{
    // The difference is signed: a reading before start gives negative seconds. 1,500,000,000 ns
    // gives 1.5.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return static_cast<double>(nanoseconds) / 1e9;
}

std::size_t dueCount(const Schedule& schedule, double t)
{
    std::size_t n = 0;
    // Relies on the schedule being sorted by time, as it stops at the first entry not due. Entries
    // at 0.5, 1.0 and 2.0 with t = 1.0 give 1.
    while (n < schedule.size() && schedule[n].first < t) {
        ++n;
    }
    return n;
}

std::vector<Schedule> runDueEvents(double t, std::span<const TimedEvent> due)
{
    std::vector<Schedule> fresh;
    fresh.reserve(due.size());
    for (const TimedEvent& entry : due) {
        Schedule again;
        if (const auto* on = std::get_if<TurnOn>(&entry.second)) {
            Vexlin::GL::Data::enableObject(on->object, true);
        } else if (const auto* off = std::get_if<TurnOff>(&entry.second)) {
            Vexlin::GL::Data::enableObject(off->object, false);
        } else if (const auto* recurrent = std::get_if<RecurrentEvent>(&entry.second)) {
            // A recurrent event without an end goes on for good. With an end of 10 it runs at t =
            // 9.99 but not at t = 10, and is then not queued again.
            if (!recurrent->end || t < *recurrent->end) {
                recurrent->action(t);
                // Queued as a copy, because the due entry itself has to stay intact for
                // nextCamera. Being stamped t, it is due again only once the clock has moved past
                // t.
                again.emplace_back(t, *recurrent);
            }
        }
        // Pushed for camera switches and finished events too, so the result stays parallel to the
        // due entries.
        fresh.push_back(std::move(again));
    }
    return fresh;
}

Camera nextCamera(const Camera& camera, std::span<const TimedEvent> due)
{
    // Searching from the back finds the latest switch first, so earlier ones due in the same frame
    // have no effect.
    for (auto entry = due.rbegin(); entry != due.rend(); ++entry) {
        if (const auto* set = std::get_if<SetCam>(&entry->second)) {
            return set->camera;
        }
    }
    return camera;
}

void frameLoop(const FrameLoopIO& io, const FrameSetters& setters, Camera camera, Schedule schedule)
{
    while (!schedule.empty()) {
        const double t = io.elapsed();
        const std::size_t n = dueCount(schedule, t);
        // A view into the schedule's own storage: schedule must not be changed until nextCamera
        // has read it.
        const std::span<const TimedEvent> due(schedule.data(), n);
        // Run before the render, so objects switched on or off here already show that way in this
        // frame.
        std::vector<Schedule> fresh = runDueEvents(t, due);

        writeFrameUniforms(setters, t, camera);
        io.render();
        io.present();
        // Read after present, which processes the window events that update the key state.
        const int key = io.escapeKey();
        if (key == 1) {
            return;
        }
        if (key != 0) {
            Vexlin::fatal("Bool fromC: no match for " + std::to_string(key));
        }

        // Taken while due still points at live entries; the assignment to schedule below
        // invalidates that view.
        Camera next = nextCamera(camera, due);
        // Moves only the entries from n on. With 5 entries and n = 2, the last 3 are carried over
        // and the first 2 are discarded with the old schedule.
        Schedule rest(std::make_move_iterator(schedule.begin() + static_cast<std::ptrdiff_t>(n)),
                      std::make_move_iterator(schedule.end()));
        // Both sides are in time order, as dueCount needs: the new entries all carry t, and the
        // rest were not yet due.
        schedule = mergeSchedules(mergeAllSchedules(std::move(fresh)), std::move(rest));
        camera = std::move(next);
    }
}

Camera initialShowCamera()
{
    return BrelvanVX::CamMat{Utility::initialCamera()};
}

} // namespace Zintra
