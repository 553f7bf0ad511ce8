#pragma once
// The show's timing: the event schedule, the scene player that uploads the scene and builds the
// schedule, and the per-frame actions of text items and of the fade-out.
//
// Show time
// ---------
// Times are seconds since the show's time zero, in double precision. Node durations are single
// precision and are widened exactly before they are added to a start, so a node of 0.1 s starting
// at 3 ends at 3.100000001490116 and three of them in a row end at 0.30000000447034836. Values
// written each frame (fade level, text alpha) are single precision, computed in double precision
// and rounded once at the end.
//
// The schedule
// ------------
// A schedule is a list of (time, event) in non-decreasing time; an event turns an object on or
// off, runs an action every frame until its optional end (`RecurrentEvent`), or switches the
// camera. Schedules are only ever combined by merging: `mergeSchedules` takes from the left while
// its head is strictly earlier than the right's head, else from the right, so at equal times the
// right schedule's events come first and each input keeps its own order. Time alone is compared,
// and a comparison with a not-a-number time counts as "greater". `mergeAllSchedules` is the right
// fold of that merge: among equal times the events of a later schedule come before those of an
// earlier one. Merges run as loops over the lists (no recursion on their length) and move the
// events, so the frame loop's per-frame merge of the pending schedule moves, never copies.
//
// The scene player
// ----------------
// `ScenePlayer::playWire(node, start)` walks the numbered tree depth first, children in list
// order, and gives every node its start:
//   - a drawable node (`Wire1D`, `Wire2D`, `WParticle`) or text node (`WText2D`) becomes one
//     object of the main renderer (the upload below); its end is start + duration, or none;
//   - a fade-out needs a duration and schedules its per-frame action from the schedule's time 0 to
//     start + d (its end is start + d);
//   - a camera segment schedules the switch to its camera at its start;
//   - a parallel group starts every child at its own start and ends with the latest of its start
//     and the children's ends (never, when one child never ends);
//   - a sequential group starts each child where the previous one ended; after a child without
//     an end the remaining children are not played at all (no mesh, no object, no events).
// The group's events are the merge of its children's events in child order. The walk recurses
// on the tree (not on any expression): its depth is what the show's source writes.
//
// Upload of one node: build its mesh (`line`, `grid` with a third argument of 1, `pointGrid3D`,
// or the text laid out in the scene atlas), upload it, attach it to the slot `streamName(number)`
// (text: "textMesh") with the per-object uniforms "textTransform" and "textAlpha", and disable the
// new object at once when the node starts after time 0 (strictly). Its events: (start, TurnOn)
// and, with a duration, (end, TurnOff), in this order whatever the two times; a text item's
// per-frame action is merged in as the right schedule, so it comes first at the start.
//
// What the player needs of the engine
// -----------------------------------
// Everything that reaches the GPU, the font atlas or the sound device goes through `SceneEngine`,
// a record of callables with the engine's own shapes; the program fills it with the engine's calls
// and tests with recorders:
//
//     SceneEngine engine{
//         [&atlas](std::u32string_view text) { return buildTextMesh(atlas, {0.0f, 1.25f}, text); },
//         [](const Mesh& mesh) { return compileMesh(mesh); },
//         [&renderer](const ByteString& slot, const Mesh& mesh, const std::vector<ByteString>& names) {
//             return addMesh(renderer, slot, mesh, names); },
//         [](const Object& object, bool on) { enableObject(object, on); },
//         [&mixer, &timeZero](float left, float right, std::optional<double> at, std::optional<double> from)
//         {
//             ... mixer.setMasterVolume(left, right, time zero + at, time zero + from) ... },
//         renderer.uniformSetter};
//
// Setters are found by name, never per frame (ZintraUniforms.hpp): the main renderer's
// "brightness" once for the whole show, in the first frame of a fade-out from its start; a text
// item's "textAlpha" and "textTransform" in its object's own table once per item, in its first
// frame.
//
// Timed actions
// -------------
// Fade-out (start s, duration d) at time t: the level 1 - (t - s) / d, 0 when below 0 or not a
// number, 1 from 1 up. From s on (t > s) the level is printed on standard output in the IR's
// shortest float form ("0.5", "2.0e-2", "0.998"); then the mixer's master volume on both sides is set
// to the fade's whole line, in show time as heard: held (at 1) until s, gliding from there to 0 at
// s + d, and held at 0 after (`setMasterVolume(0, 0, s + d, s)`); then, from s on, the frame's level
// is written to "brightness" when that is a Float uniform. The lines and the picture take their
// frame's level; the sound takes the line they sample, each level heard at its own show time at any
// frame rate and whatever the output's latency. The action runs from the show's start (the
// schedule's time 0), so that the mixer holds the line from the music's first frame: wherever the
// program stood still, the sound comes back at the level the line gives when it is heard again
// (Mix.hpp), and after s + d not at all. A volume that held from frame to frame instead would step
// with the lines and be heard up to a frame late; one set only from the fade's start on would not be
// there when a program stopped before the fade goes on past its end, and points set a little ahead
// of the sound would leave a program that stood still past them at the level of the last.
// Text item (start s, end e or none) at time t: the alpha 1 - ((s + 1) - t) while t < s + 1, then
// 1 while t < E - 1, then E - t (E = e, or 10^6 without an end), never clamped, written to
// "textAlpha"; its placement is written to "textTransform" every frame.
//
// Failures: a fade-out without a duration stops with the pattern failure
// "Zintra:(621,42)-(651,85): Non-exhaustive patterns in case". Nothing else here fails: a missing
// or differently typed setter is skipped.

#include "BrelvanVX.hpp"
#include "ZintraUniforms.hpp"

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/GL/Mesh.hpp"
#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Zintra {

using BrelvanVX::Camera;
using BrelvanVX::CompiledWire;
using Vexlin::Core::ByteString;
using Vexlin::GL::Mesh::Mesh;
using Vexlin::GL::Type::Object;

// ---------------------------------------------------------------------------------------------
// Events and schedules.

// Run once per frame with the elapsed show time.
using RecurrentAction = std::function<void(double)>;

struct TurnOn {
    Object object;
};
struct TurnOff {
    Object object;
};
// Runs `action` every frame while the time is below `end` (for good without an end).
struct RecurrentEvent {
    std::optional<double> end;
    RecurrentAction action;
};
struct SetCam {
    Camera camera;
};
using TimelineEvent = std::variant<TurnOn, TurnOff, RecurrentEvent, SetCam>;

using TimedEvent = std::pair<double, TimelineEvent>;
using Schedule = std::vector<TimedEvent>;

// LT when a's time is below b's, EQ when equal, GT otherwise (a not-a-number time included).
Vexlin::Core::Ordering compareEventTime(const TimedEvent& a, const TimedEvent& b);

// The merge of two ordered schedules; at equal times the right one's events first. An empty side
// gives the other one unchanged.
Schedule mergeSchedules(Schedule left, Schedule right);

// The right fold of `mergeSchedules` from the empty schedule.
Schedule mergeAllSchedules(std::vector<Schedule> schedules);

// What playing a node gives: its end (none: it lasts to the end of the show) and its events.
struct PlayResult {
    std::optional<double> end;
    Schedule events;
};

// The ends and the event lists, each in input order.
std::pair<std::vector<std::optional<double>>, std::vector<Schedule>>
splitPlayResults(std::vector<PlayResult> results);

// Runs step(acc, x) for each element in order, threading the accumulator; gives the final
// accumulator and the outputs in order. `step` returns a pair (next accumulator, output).
template <class Acc, class X, class Step>
auto mapAccumActions(const Step& step, Acc acc, const std::vector<X>& xs)
{
    using Output = typename std::invoke_result_t<const Step&, const Acc&, const X&>::second_type;
    std::vector<Output> outputs;
    outputs.reserve(xs.size());
    for (const X& x : xs) {
        auto [next, output] = step(std::as_const(acc), x);
        acc = std::move(next);
        outputs.push_back(std::move(output));
    }
    return std::pair<Acc, std::vector<Output>>(std::move(acc), std::move(outputs));
}

// The camera events of a schedule, in schedule order.
std::vector<SetCam> setCamEvents(const Schedule& schedule);

// ---------------------------------------------------------------------------------------------
// Timed node actions.

// The fade-out level at t for start s and duration d (see the header comment).
float fadeLevel(double t, double start, double duration);

// The text alpha at t for start s and optional end.
float textAlphaRamp(double t, double start, std::optional<double> end);

// A text item's per-frame action: writes the alpha through the object's "textAlpha" and the
// placement through its "textTransform" (each only when the object has it with that type).
RecurrentAction textItemAction(const Object& object, double start, std::optional<double> end,
                               const BrelvanVX::Matrix3& placement);

// The one-entry schedule of a text node starting at `start` whose object is `object`: its
// per-frame action from the start to its end.
Schedule textItemEvents(const Object& object, const CompiledWire& node, double start);

// ---------------------------------------------------------------------------------------------
// The scene player.

// The per-object uniform names every scene object is attached with.
const std::vector<ByteString>& sceneObjectUniforms();

// What the player asks of the engine, the scene font atlas and the mixer (see the header comment).
struct SceneEngine {
    // The text laid out in the scene atlas (missing glyphs baked first); not uploaded.
    std::function<Mesh(std::u32string_view text)> buildTextMesh;
    // The mesh with its GPU data.
    std::function<Mesh(const Mesh& mesh)> compileMesh;
    // A new object of the main renderer's slot holding the uploaded mesh, with those per-object
    // uniforms.
    std::function<Object(const ByteString& slot, const Mesh& mesh,
                         const std::vector<ByteString>& objectUniformNames)>
        addMesh;
    // Writes an object's enabled flag.
    std::function<void(const Object& object, bool enabled)> enableObject;
    // The mixer's master volume, left and right: reached when show time `at` is heard, gliding there
    // from the volume of the sound mixed next, or of show time `from` as heard when that is later;
    // without a time, from the sound mixed next on. Nothing without an output.
    std::function<void(float left, float right, std::optional<double> at, std::optional<double> from)>
        setMasterVolume;
    // The main renderer's global uniform setters.
    SetterTable uniformSetter;
};

class ScenePlayer {
public:
    explicit ScenePlayer(SceneEngine engine);

    // Plays `node` from `start`: uploads every drawable and text node it reaches, in walk order,
    // and gives the node's end and events.
    PlayResult playWire(const CompiledWire& node, double start) const;
    // Nothing at all without a start; `playWire` otherwise.
    PlayResult playWireAfter(std::optional<double> start, const CompiledWire& node) const;

    // The fade-out's per-frame action for start s and duration d: the volume set to the fade's line,
    // 1 until s, 0 from s + d on, as heard; from s on, the frame's level printed and written to
    // "brightness" too.
    RecurrentAction fadeOutAction(double start, double duration) const;

    // The main renderer's "brightness" setter, looked up on first use.
    const LazyUniform<Vexlin::Core::InputType::Float>& brightnessSetter() const;

private:
    PlayResult uploadNode(const CompiledWire& node, double start) const;

    struct Context {
        SceneEngine engine;
        LazyUniform<Vexlin::Core::InputType::Float> brightness;
    };
    std::shared_ptr<const Context> context_;
};

} // namespace Zintra
