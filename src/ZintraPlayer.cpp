// The event schedule, the scene player and the timed node actions (ZintraPlayer.hpp).

#include "ZintraPlayer.hpp"

#include "Geometry.hpp"
#include "ZintraPasses.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>

namespace Zintra {

using Vexlin::Core::InputType;
using Vexlin::Core::Ordering;
namespace B = BrelvanVX;

namespace {

// The prefix of this module's failure locations.
constexpr std::string_view sourceLocation = "Zintra";

// start + d, d widened from single precision first.
double endAfter(double start, float duration)
{
    return start + static_cast<double>(duration);
}

// An empty result means the node never ends; the groups in playWire pass that on to their own end.
std::optional<double> endOf(const CompiledWire& node, double start)
{
    if (const std::optional<float>& d = B::wDuration(node)) {
        return endAfter(start, *d);
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Events and schedules.

Ordering compareEventTime(const TimedEvent& a, const TimedEvent& b)
{
    if (a.first < b.first) {
        return Ordering::LT;
    }
    if (a.first == b.first) {
        return Ordering::EQ;
    }
    return Ordering::GT;
}

Schedule mergeSchedules(Schedule left, Schedule right)
{
    if (left.empty()) {
        return right;
    }
    if (right.empty()) {
        return left;
    }
    // Example: left has A at 0 and B at 2, right has C at 0 and D at 1. The tie at 0 takes C, then
    // A (0 < 1), then D, and B is left over: C, A, D, B.
    Schedule out;
    out.reserve(left.size() + right.size());
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() && r != right.end()) {
        if (compareEventTime(*l, *r) == Ordering::LT) {
            out.push_back(std::move(*l++));
        } else {
            out.push_back(std::move(*r++));
        }
    }
    // The loop stops when one side runs out, so at most one of these two inserts adds anything.
    out.insert(out.end(), std::make_move_iterator(l), std::make_move_iterator(left.end()));
    out.insert(out.end(), std::make_move_iterator(r), std::make_move_iterator(right.end()));
    return out;
}

Schedule mergeAllSchedules(std::vector<Schedule> schedules)
{
    Schedule merged;
    // Going from the back keeps each earlier schedule on the left of the merge. With a, b and c
    // each holding one event at time 5, the steps give c, then c b, then c b a.
    for (auto it = schedules.rbegin(); it != schedules.rend(); ++it) {
        merged = mergeSchedules(std::move(*it), std::move(merged));
    }
    return merged;
}

std::pair<std::vector<std::optional<double>>, std::vector<Schedule>>
splitPlayResults(std::vector<PlayResult> results)
{
    std::pair<std::vector<std::optional<double>>, std::vector<Schedule>> split;
    split.first.reserve(results.size());
    split.second.reserve(results.size());
    for (PlayResult& r : results) {
        split.first.push_back(r.end);
        split.second.push_back(std::move(r.events));
    }
    return split;
}

std::vector<SetCam> setCamEvents(const Schedule& schedule)
{
    std::vector<SetCam> cameras;
    for (const TimedEvent& entry : schedule) {
        // The times are dropped here; only the order of the cameras survives.
        if (const auto* camera = std::get_if<SetCam>(&entry.second)) {
            cameras.push_back(*camera);
        }
    }
    return cameras;
}

// ---------------------------------------------------------------------------------------------
// Timed node actions.

float fadeLevel(double t, double start, double duration)
{
    // With start 10 and duration 4, t = 11 gives 0.75. A duration of 0 acts as a switch: before
    // the start the quotient is minus infinity and the level 1, at the start it is 0/0 and the
    // level 0, after it the level is 0.
    const double v = 1.0 - (t - start) / duration;
    // Written as a negated test because every comparison with a not-a-number value is false; a
    // plain v < 0.0 would let it through to the cast.
    if (!(v >= 0.0)) { // below 0, or not a number
        return 0.0f;
    }
    if (v >= 1.0) {
        return 1.0f;
    }
    return static_cast<float>(v);
}

float textAlphaRamp(double t, double start, std::optional<double> end)
{
    const double e = end.value_or(1000000.0);
    // For start 2 and end 5, the alpha is 0.25 at 2.25, 1 at 3.5 and 0.25 at 4.75. The rise is
    // tested first, so in an item shorter than two seconds it takes precedence over the fall.
    if (t < start + 1.0) {
        return static_cast<float>(1.0 - ((start + 1.0) - t));
    }
    if (t < e - 1.0) {
        return 1.0f;
    }
    return static_cast<float>(e - t);
}

RecurrentAction textItemAction(const Object& object, double start, std::optional<double> end,
                               const B::Matrix3& placement)
{
    const LazyUniform<InputType::Float> alpha(object.objectUniformSetter, "textAlpha", Vexlin::GL::uniformFloat);
    const LazyUniform<InputType::M33F> transform(object.objectUniformSetter, "textTransform",
                                                 Vexlin::GL::uniformM33F);
    // Everything is captured by value, the placement included, because the action stays in the
    // schedule after the references passed in here may be gone.
    return [alpha, transform, start, end, placement](double t) {
        alpha(textAlphaRamp(t, start, end));
        transform(placement);
    };
}

Schedule textItemEvents(const Object& object, const CompiledWire& node, double start)
{
    // The same end bounds the action and shapes the ramp, so the alpha approaches 0 just as the
    // action stops running.
    const std::optional<double> end = endOf(node, start);
    Schedule events;
    events.emplace_back(start,
                        RecurrentEvent{end, textItemAction(object, start, end, B::wTextPosition(node))});
    return events;
}

// ---------------------------------------------------------------------------------------------
// The scene player.

const std::vector<ByteString>& sceneObjectUniforms()
{
    // These names must match the ones textItemAction looks up; a setter that is not found is
    // skipped without an error.
    static const std::vector<ByteString> names{"textTransform", "textAlpha"};
    return names;
}

ScenePlayer::ScenePlayer(SceneEngine engine)
{
    // Has to come before the engine is moved into the context, since it reads the engine's setter
    // table.
    LazyUniform<InputType::Float> brightness(engine.uniformSetter, "brightness", Vexlin::GL::uniformFloat);
    context_ = std::make_shared<const Context>(Context{std::move(engine), std::move(brightness)});
}

const LazyUniform<InputType::Float>& ScenePlayer::brightnessSetter() const
{
    return context_->brightness;
}

RecurrentAction ScenePlayer::fadeOutAction(double start, double duration) const
{
    // The action holds its own share of the context instead of a pointer to the player, so it
    // keeps working after the player is destroyed.
    const std::shared_ptr<const Context> context = context_;
    return [context, start, duration](double t) {
        const bool started = t > start; // ahead of the fade: only the sound's line
        const float level = fadeLevel(t, start, duration);
        if (started) {
            std::string line;
            Vexlin::Core::showFloat(line, 0, level);
            std::cout << line << '\n';
        }
        const double end = start + duration;
        // Taken from the same formula as the picture's level, so sound and picture agree on the
        // final value, also for a duration of 0.
        const float last = fadeLevel(end, start, duration);
        // The arguments depend on start and duration but not on t, so each frame repeats the same
        // request.
        context->engine.setMasterVolume(last, last, end, start); // the whole line, as heard
        if (started) {
            context->brightness(level);
        }
    };
}

PlayResult ScenePlayer::uploadNode(const CompiledWire& node, double start) const
{
    const SceneEngine& engine = context_->engine;
    const bool isText = node.getIf<B::WText2D>() != nullptr;

    Mesh mesh;
    if (node.getIf<B::Wire1D>()) {
        mesh = Geometry::line(B::wXResolution(node));
    } else if (node.getIf<B::Wire2D>()) {
        mesh = Geometry::grid(B::wXResolution(node), B::wYResolution(node), 1);
    } else if (node.getIf<B::WParticle>()) {
        mesh = Geometry::pointGrid3D(B::wXResolution(node), B::wYResolution(node), B::wZResolution(node));
    } else {
        // Any node that is not one of the three drawable kinds is taken for text, so callers must
        // pass only the four kinds that playWire sends here.
        mesh = engine.buildTextMesh(B::wText(node));
    }
    const Mesh uploaded = engine.compileMesh(mesh);
    // All text items share one slot, the one textRaster fetches from, while a drawable node gets a
    // slot derived from its number.
    const ByteString slot = isText ? ByteString("textMesh") : streamName(B::wInfo(node));
    const Object object = engine.addMesh(slot, uploaded, sceneObjectUniforms());
    if (start > 0.0) {
        engine.enableObject(object, false);
    }

    PlayResult result{endOf(node, start), {}};
    // For durations of 0 or more these two entries are in time order, which the merge below relies
    // on.
    result.events.emplace_back(start, TurnOn{object});
    if (result.end) {
        result.events.emplace_back(*result.end, TurnOff{object});
    }
    if (isText) {
        // A text node from 2 lasting 3 gives its action at 2, TurnOn at 2 and TurnOff at 5.
        result.events = mergeSchedules(std::move(result.events), textItemEvents(object, node, start));
    }
    return result;
}

PlayResult ScenePlayer::playWireAfter(std::optional<double> start, const CompiledWire& node) const
{
    if (!start) {
        // The empty result has no end either, so in a sequential group the lack of a start carries
        // on to all the children that follow.
        return {};
    }
    return playWire(node, *start);
}

PlayResult ScenePlayer::playWire(const CompiledWire& node, double start) const
{
    if (node.getIf<B::Wire1D>() || node.getIf<B::Wire2D>() || node.getIf<B::WParticle>() ||
        node.getIf<B::WText2D>()) {
        return uploadNode(node, start);
    }
    if (node.getIf<B::WFadeOut>()) {
        const std::optional<float>& d = B::wDuration(node);
        // Without a duration the fade has no slope and no end, and the value is read
        // unconditionally below.
        if (!d) {
            Vexlin::nonExhaustive(std::string(sourceLocation) + ":(621,42)-(651,85)", "case");
        }
        const double end = endAfter(start, *d);
        PlayResult result{end, {}};
        // From the schedule's start: the sound's line is in the mixer before the program can stand still.
        result.events.emplace_back(0.0, RecurrentEvent{end, fadeOutAction(start, static_cast<double>(*d))});
        return result;
    }
    if (const auto* camera = node.getIf<B::WCamera>()) {
        PlayResult result{endOf(node, start), {}};
        // The duration only moves the end that the enclosing group sees; nothing is scheduled for
        // the moment the segment ends.
        result.events.emplace_back(start, SetCam{camera->wCamera});
        return result;
    }
    if (node.getIf<B::WHorizontal>()) {
        std::vector<PlayResult> played;
        for (const CompiledWire& child : B::wWires(node)) {
            // Playing a child also uploads its meshes, so list order here is upload order too.
            played.push_back(playWire(child, start));
        }
        auto [ends, events] = splitPlayResults(std::move(played));
        // Starting from the group's own start makes an empty group end at once. From start 2,
        // children ending at 5 and 3 give 5.
        std::optional<double> end = start;
        for (const std::optional<double>& e : ends) {
            if (!e) {
                end = std::nullopt;
                // Leaving the loop here also protects the next line, which reads the end without
                // checking it.
                break;
            }
            end = *end <= *e ? *e : *end; // the later one; a not-a-number end leaves it
        }
        return {end, mergeAllSchedules(std::move(events))};
    }
    // A sequential group: each child from the previous one's end.
    const auto step = [this](const std::optional<double>& at, const CompiledWire& child) {
        PlayResult r = playWireAfter(at, child);
        const std::optional<double> next = r.end;
        return std::pair<std::optional<double>, Schedule>(next, std::move(r.events));
    };
    // From start 3, children lasting 2, without end, and 4 get the starts 3, 5 and none, so the
    // third is not played and the group has no end. An empty group ends at its start.
    auto [end, events] = mapAccumActions(step, std::optional<double>(start), B::wWires(node));
    // Joining the lists end to end would not do, although the children follow one another: a
    // fade-out that begins at 3 still has its entry at time 0, ahead of events from earlier
    // children.
    return {end, mergeAllSchedules(std::move(events))};
}

} // namespace Zintra
