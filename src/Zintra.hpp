#pragma once
// The program: from the process entry to its exit.
//
//     main(args)                                        src/Main.cpp: Vexlin::runMain("zintra", ...)
//       showMain(args)
//         mixer, music decoding started                 the output plays silence from here on
//         wires()                                       the scene numbered, before any window
//         openWindow()                                  1280 x 720, GL 3.2 core, "Brelvan by Orvo"
//         drawLoadingScreen(), present                  "Loading..." up during the long start-up
//         startShow(root, surface path, sound)          images, main renderer, fonts, uniforms, scene
//         music decoded, played in step: time zero
//         frameLoop(io, setters, initial camera, schedule)
//         stop, stop all, dispose, close the window, close the mixer
//
// Every step runs on the program's one thread, strictly in this order, but for two things that run
// beside it: the mixer's audio thread, and the music's decoding, which runs on a thread of its own
// from the mixer's opening until the start-up is done (the main thread then waits for it). The mixer
// opens first so that a sound server slow to start a new stream (an idle one can hold it back for
// two seconds) does so during the start-up. The pieces are separate so that they can run in any
// current GL context: a test process runs the loading screen, the start-up and the frame loop in its
// own hidden window, with a clock of its own.
//
// The window
// ----------
// GLFW 3.3: default hints, then context version 3.2, core profile, not forward-compatible, no debug
// context, no stereo, resizable, 24 depth bits and no stencil; the colour depth is GLFW's default.
// The window is full screen on the primary monitor when there is one (GLFW picks that monitor's
// video mode closest to 1280 x 720), otherwise, or when the monitor refuses the mode, an ordinary
// 1280 x 720 window. When GLFW cannot start, or no window at all can be had, the program stops with
// "cannot open window: <GLFW's reason>" (nothing could be drawn without the window's context).
// Keys are sticky: a press reads as pressed once even when the key was released before the read,
// so a tap of Escape shorter than a frame still ends the show (one made during the start-up ends
// it after the first frame).
// The window is destroyed at the end; GLFW itself is never terminated (unloading the GL driver at
// exit gains nothing and hides its allocations from the leak checker).
//
// Files and images
// ----------------
// Files are read whole. A font file that cannot be read stops with "<path>: cannot read the file
// (<reason>)"; a font that does not decode, and an image that cannot be read or decoded (a missing
// file included), stop with the user error of their start-up step ("Pattern match failure in do
// expression at Zintra:517:5-20" and its siblings). Images are decoded by the reference decoders,
// libjpeg-turbo and libspng (ImageFile.hpp: JPEG and PNG only), from memory at the file's own channel
// count into bitmaps without row padding; 3- and 4-channel images upload, others are refused by the
// upload ("unsupported texture format!").
//
// An image file is refused with its step's user error, like a file that does not decode, when it
// is larger than `maxImageFileBytes` (read no further than that), when its header gives a side
// above the largest texture side (the GL's maximum texture size, queried once in the start-up's
// context, at most 16,384) or more pixels than `imagePixelBudget` (before a pixel is decoded), when
// its decoding would pass over the pixels more often than `imageWorkBudget` allows (a JPEG of many
// scans, given up as the pass past the budget starts; each pass counted over the image in whole
// blocks and over at least `imagePassFloor` pixels), or when a PNG's metadata is larger than the
// decoder's limit or in more than 1,000 text chunks. An image within the limits decodes in the
// time of a few passes over its pixels and the memory its header calls for, straight into the
// bitmap's storage.
//
// The frame loop
// --------------
// `frameLoop` knows the outside world only through `FrameLoopIO`: the elapsed show time, the
// renderer's `render`, showing the picture (buffer swap and window events), the Escape key. Each
// iteration: end when the schedule is empty (nothing else happens: no clock read, no frame); read
// t once; the due entries are the leading run of entries strictly before t (an entry at exactly t,
// or at a not-a-number time, ends the run); run them in order (`runDueEvents`: objects switched on
// and off, recurrent actions run with t and queued again at t while t is below their end, camera
// switches noted); write the frame's uniforms with the camera this iteration started with; render;
// show; read Escape (pressed: return at once, the new entries are dropped; a key state other than
// pressed or released is fatal, "Bool fromC: no match for <n>"); merge the new entries, joined with
// `mergeAllSchedules`, as the left schedule with the entries not yet due, so at equal times the
// pending entries come first and the re-queued ones follow in reverse due order; the camera of the
// last due `SetCam` takes over from the next iteration. The loop has no pacing of its own.
//
// Show time: `elapsedSeconds` takes the difference of two readings of the monotonic clock in whole
// nanoseconds and divides it by 10^9 in double precision (the nearest double of the exact quotient
// for any show shorter than 104 days). A monotonic clock, not the calendar clock: a clock set
// forward or back during the show does not move the show. Time zero is the moment the music's first
// frame is heard, as the mixer tells when it starts the music (`Mixer::playInStep`): the output's
// latency later than the call, so the first frames (up to a tenth of a second) have a show time
// below 0, before any entry of the schedule is due. The mixer keeps the music at that clock.

#include "BrelvanVX.hpp"
#include "ImageFile.hpp"
#include "ZintraCamera.hpp"
#include "ZintraPlayer.hpp"

#include "Vexlin/Font/Atlas.hpp"
#include "Vexlin/GL/Type.hpp"
#include "platform/Bitmap.hpp"
#include "platform/TrueType.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct GLFWwindow;

namespace Zintra {

using Vexlin::Font::FontAtlas;
using Vexlin::GL::Type::Renderer;

// ---------------------------------------------------------------------------------------------
// Fixed settings.

inline constexpr int windowWidth = 1280;
inline constexpr int windowHeight = 720;
inline constexpr const char* windowTitle = "Brelvan by Orvo";

// Both atlases of the show, and the style of every text.
inline constexpr Vexlin::Font::FontAtlasOptions showAtlasOptions{1024, 72, 2};
inline constexpr Vexlin::Font::TextStyle showTextStyle{0.0f, 1.25f};

inline constexpr const char* loadingFontPath = "fonts/Orbitron-Bold.ttf";
inline constexpr const char* sceneFontPath = "fonts/Zebulon.ttf";
inline constexpr const char* defaultSurfacePath = "textures/rusty_metal.jpg";
inline constexpr const char* particlePath = "textures/particle.png";
inline constexpr const char* musicPath = "music/Verannos.ogg";

// The failures of the decoding steps (user errors).
inline constexpr std::string_view loadingFontFailure = "Pattern match failure in do expression at Zintra:489:7-16";
inline constexpr std::string_view surfaceImageFailure = "Pattern match failure in do expression at Zintra:517:5-20";
inline constexpr std::string_view particleImageFailure = "Pattern match failure in do expression at Zintra:518:5-21";
inline constexpr std::string_view sceneFontFailure = "Pattern match failure in do expression at Zintra:524:5-14";

// "outlineWidth" of an atlas: s / (p x 720 x 0.1 x sqrt 2 x 0.75) in single precision, left to
// right, limited to 0.5 (a not-a-number quotient passes).
float atlasOutlineWidth(const Vexlin::Font::FontAtlasOptions& options);
float atlasOutlineWidth(const FontAtlas& atlas);

// The first argument (the program's name excluded), else the default surface texture.
std::string surfaceTexturePath(std::span<const std::string> arguments);

// ---------------------------------------------------------------------------------------------
// Files and images.

// The whole file; a file that cannot be opened or read stops with "<path>: cannot read the file
// (<reason>)".
std::vector<std::uint8_t> readWholeFile(const std::string& path);

// The font of the file; a font that does not decode stops with the user error `failure`.
Platform::TrueTypeFont loadFont(const std::string& path, std::string_view failure);

// The limits of the images the start-up decodes (see the top of this file).
// The largest side whatever the GL allows.
inline constexpr int maxImageSide = 16384;
// The pixel budget, 2^24 pixels (4096 x 4096): a 4K UHD frame (3840 x 2160) or a 16-megapixel
// photo fits, and a larger texture adds nothing visible on the show's 1280 x 720 screen. 64 MiB
// decoded at four channels; decoding such an image takes that and the file (which is held whole)
// plus about 1 MB for a PNG, and about 185 MB and the file for the most costly JPEG (progressive
// CMYK at full resolution: 8 bytes of coefficients per pixel, then 3 of pixels).
inline constexpr std::size_t imagePixelBudget = std::size_t{1} << 24;
// Decoding work, in passes over the pixels times pixels: 32 passes over the pixel budget. A JPEG
// decoder passes over the image once for each component of each scan; a progressive JPEG as
// encoders write it makes 10 to 20, and a file of many empty scans would otherwise keep the decoder
// busy for minutes. A PNG is decoded in one pass.
inline constexpr std::size_t imageWorkBudget = imagePixelBudget * 32;
// The fewest pixels a pass counts for: a pass over 2^16 pixels (256 x 256). Every JPEG scan costs a
// fixed time whatever the image's size (its header, its tables), so a smaller image counts as this
// one and has at most 8,192 passes (a few milliseconds of scans without data), where millions of
// them would otherwise be within the budget.
inline constexpr std::size_t imagePassFloor = std::size_t{1} << 16;
// The largest image file: an image at the pixel budget stored without compression at 16 bits per
// channel of RGBA, and 64 MiB of framing and metadata: 192 MiB.
inline constexpr std::size_t maxImageFileBytes = imagePixelBudget * 8 + (std::size_t{64} << 20);

// The limits above with sides up to `maxSide`.
ImageLimits imageLimits(int maxSide);

// The image of the file at its own channel count, rows without padding; a file that cannot be read
// or decoded, or is past the limits with sides up to `maxSide`, stops with the user error
// `failure`.
Platform::Bitmap decodeImage(const std::string& path, std::string_view failure, int maxSide = maxImageSide);

// ---------------------------------------------------------------------------------------------
// The window.

// Starts GLFW and opens the show's window with its context current.
GLFWwindow* openWindow();
void closeWindow(GLFWwindow* window);

// ---------------------------------------------------------------------------------------------
// Loading screen and start-up (each needs a current GL context).

struct LoadingScreen {
    Renderer renderer; // the loading renderer, never disposed
    FontAtlas atlas;   // the loading font's atlas
};

// The largest image side the current context can take as a texture: its GL_MAX_TEXTURE_SIZE, at
// most `maxImageSide`.
int imageSideLimit();

// Compiles the loading renderer, lays "Loading..." out in the loading font, binds its uniforms and
// renders it once; the caller shows it.
LoadingScreen drawLoadingScreen();

// What the show runs on.
struct ShowState {
    Renderer renderer; // the main renderer
    FontAtlas atlas;   // the scene font's atlas
    Schedule schedule; // the scene player's events
};

// Decodes the images, compiles the main renderer of `root`, uploads the screen quad, makes the
// scene atlas, binds the fixed uniforms and textures and plays the scene from 0 (every object
// uploaded, the schedule built). `setMasterVolume` is what the fade-out turns down, for show times
// as heard (`SceneEngine`).
ShowState startShow(const CompiledWire& root, const std::string& surfacePath,
                    std::function<void(float left, float right, std::optional<double> at,
                                       std::optional<double> from)>
                        setMasterVolume);

// ---------------------------------------------------------------------------------------------
// The frame loop.

// The clock of the show and of the mixer's `playInStep` alike.
using ShowClock = std::chrono::steady_clock;

// Seconds from `start` to `now`.
double elapsedSeconds(ShowClock::time_point now, ShowClock::time_point start);

// The number of leading entries strictly before t.
std::size_t dueCount(const Schedule& schedule, double t);

// Runs the due entries in order; one list of new entries per due entry (empty or one entry).
std::vector<Schedule> runDueEvents(double t, std::span<const TimedEvent> due);

// The camera of the last `SetCam` among the due entries, else `camera`.
Camera nextCamera(const Camera& camera, std::span<const TimedEvent> due);

// The frame loop's view of the world.
struct FrameLoopIO {
    std::function<double()> elapsed; // the elapsed show time, read once per iteration
    std::function<void()> render;    // draws the frame
    std::function<void()> present;   // shows it and processes window events
    std::function<int()> escapeKey;  // Escape: 1 down or pressed since the last read, else 0
};

// Runs frames until the schedule is empty or Escape is pressed.
void frameLoop(const FrameLoopIO& io, const FrameSetters& setters, Camera camera, Schedule schedule);

// The camera of the first frames: the fixed initial view.
Camera initialShowCamera();

// ---------------------------------------------------------------------------------------------
// The whole program.

// Everything `main` does with the command-line arguments (the program's name excluded); returns
// at the end of the show. Failures are `Vexlin::Fatal`s.
void showMain(std::span<const std::string> arguments);

} // namespace Zintra
