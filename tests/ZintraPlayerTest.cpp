// The show's timing without a GPU: schedules and their merges, the scene player over every node
// kind with a recording engine (uploads, slots, enabled flags, events and ends), the fade-out and
// text item actions, and the whole show's tree played from 0.

#include "ZintraPlayer.hpp"

#include "Geometry.hpp"

#include "Vexlin/Core/Utf8.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Zintra;
namespace B = BrelvanVX;
namespace GLT = Vexlin::GL::Type;
using Vexlin::Core::InputType;
using Vexlin::Core::Ordering;

namespace {

// Not-a-number compares false with every number and with itself, which makes it the probe for
// which way a comparison falls when neither "less" nor "equal" holds.
const double nan_ = std::numeric_limits<double>::quiet_NaN();

// --- text forms -------------------------------------------------------------------------------------

// The shortest text of a double that reads back to it.
std::string num(double x)
{
    // The shortest form of a double takes at most 24 characters, so 64 leave room. to_chars writes
    // no terminator, hence the string is cut at r.ptr.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, r.ptr);
}

std::string utf8(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) {
        Vexlin::Core::appendUtf8(out, c);
    }
    return out;
}

// "<time> on #<id>", "<time> off #<id>", "<time> action until <end>" / "<time> action",
// "<time> camera".
std::string describe(const TimedEvent& entry)
{
    // The alternatives are tried in turn and a camera is what remains, so a new kind of event
    // would be printed as "camera" until it gets a branch here.
    std::string out = num(entry.first) + " ";
    if (const auto* on = std::get_if<TurnOn>(&entry.second)) {
        return out + "on #" + std::to_string(on->object.objectID);
    }
    if (const auto* off = std::get_if<TurnOff>(&entry.second)) {
        return out + "off #" + std::to_string(off->object.objectID);
    }
    if (const auto* r = std::get_if<RecurrentEvent>(&entry.second)) {
        return out + "action" + (r->end ? " until " + num(*r->end) : "");
    }
    return out + "camera";
}

std::vector<std::string> describe(const Schedule& schedule)
{
    std::vector<std::string> out;
    for (const TimedEvent& e : schedule) {
        out.push_back(describe(e));
    }
    return out;
}

// Only the shape is told: the primitive, each attribute with its length, and the index count if
// there are indices. Two meshes with equal counts but different coordinates read the same, and a
// mesh without attributes or indices is just its primitive's name.
std::string describeMesh(const Mesh& mesh)
{
    std::string out = std::visit([](const auto& p) { return std::string(p.name); }, mesh.mPrimitive.alt);
    for (const auto& [name, attribute] : mesh.mAttributes) {
        out += " " + name.bytes + ":" + std::to_string(Vexlin::GL::Mesh::attributeLength(attribute));
    }
    if (const auto* indices = Vexlin::GL::Mesh::primitiveIndices(mesh.mPrimitive)) {
        out += " indices:" + std::to_string(indices->size());
    }
    return out;
}

// --- a recording engine -----------------------------------------------------------------------------

// Everything the player asked of the engine, in order. Objects get ids 1, 2, ... as a renderer
// gives them; objects of "textMesh" (the slot that declares the per-object uniforms) get setters
// that note their writes.
struct Recorder {
    // Kept apart from the setters' writes, so a test can compare what was asked of the engine
    // without the uniform values mixed in.
    std::vector<std::string> calls;
    // The tests read the enabled flag back from these copies, which relies on copies of an Object
    // sharing one cell.
    std::vector<Object> objects;
    std::vector<std::string> texts; // the laid-out texts, in order
    std::vector<std::string> writes;
};

// A setter that notes "<label> <value>" in the recorder's writes. It holds the recorder weakly:
// the recorder keeps the objects that carry these setters.
template <InputType T, class Show>
GLT::UniformSetter notingSetter(const std::shared_ptr<Recorder>& rec, std::string label, Show show)
{
    return GLT::UniformSetter(GLT::UniformAccess<GLT::SetterForm, T>{
        [weak = std::weak_ptr<Recorder>(rec), label, show](const GLT::HostValue<T>& v) {
            // Once the recorder is gone the lock fails and the write is dropped, so a setter that
            // outlives it stays harmless.
            if (const auto r = weak.lock()) {
                r->writes.push_back(label + " " + show(v));
            }
        }});
}

GLT::UniformSetter floatSetter(const std::shared_ptr<Recorder>& rec, std::string label)
{
    return notingSetter<InputType::Float>(rec, std::move(label), [](float v) { return num(v); });
}

GLT::UniformSetter matrix3Setter(const std::shared_ptr<Recorder>& rec, std::string label)
{
    // Three entries stand for the whole matrix: the first two diagonal ones and the x of the third
    // vector. These are the ones in which the placement used below differs from an identity
    // matrix.
    return notingSetter<InputType::M33F>(rec, std::move(label), [](const B::Matrix3& m) {
        return num(m.x.x) + " " + num(m.y.y) + " " + num(m.z.x);
    });
}

GLT::UniformSetter boolSetter(const std::shared_ptr<Recorder>& rec, std::string label)
{
    return notingSetter<InputType::Bool>(rec, std::move(label),
                                         [](bool v) { return std::string(v ? "true" : "false"); });
}

// An object starts enabled. One whose start lies later must therefore be switched off by the
// player right after it is added, and the "disable" lines below record that.
Object newObject(const ByteString& slot, SetterTable setters, std::int64_t id)
{
    return Object{slot, std::move(setters), id, GLT::Cell<bool>(true)};
}

SceneEngine recordingEngine(const std::shared_ptr<Recorder>& rec, SetterTable globals = {})
{
    // The members are filled by position, so the order of these functions must follow the engine's
    // declaration. Each holds the recorder strongly, which keeps it alive as long as the engine
    // is.
    return SceneEngine{
        [rec](std::u32string_view text) {
            // The text is noted twice: among the calls to show that layout comes before the
            // upload, and by itself so that the n-th text can be matched with the n-th text
            // object. The mesh returned is empty, which is why the compile line that follows reads
            // just "P_Triangles".
            rec->calls.push_back("text " + utf8(text));
            rec->texts.push_back(utf8(text));
            return Mesh{{}, Vexlin::GL::Mesh::P_Triangles{}, nullptr};
        },
        [rec](const Mesh& mesh) {
            rec->calls.push_back("compile " + describeMesh(mesh));
            return mesh;
        },
        [rec](const ByteString& slot, const Mesh&, const std::vector<ByteString>& names) {
            std::string line = "add " + slot.bytes;
            for (const ByteString& n : names) {
                line += " " + n.bytes;
            }
            rec->calls.push_back(line);
            // The id is taken before the object is stored: with none stored the first gets 1. An
            // id is thus the position in the list plus one.
            const std::int64_t id = static_cast<std::int64_t>(rec->objects.size()) + 1;
            SetterTable own;
            // Other slots get an empty table, so looking up a text uniform on them finds nothing.
            // The id in the label tells the writes of several texts apart.
            if (slot.bytes == "textMesh") {
                const std::string tag = "#" + std::to_string(id);
                own.emplace("textAlpha", floatSetter(rec, "textAlpha " + tag));
                own.emplace("textTransform", matrix3Setter(rec, "textTransform " + tag));
            }
            rec->objects.push_back(newObject(slot, std::move(own), id));
            return rec->objects.back();
        },
        [rec](const Object& object, bool on) {
            // The call is noted and the flag is also really set, so a test can check both the
            // request and the state it leaves behind.
            rec->calls.push_back((on ? "enable #" : "disable #") + std::to_string(object.objectID));
            object.objectEnabledIORef.set(on);
        },
        [rec](float left, float right, std::optional<double> at, std::optional<double> from) {
            // The optional times are printed only when given, so a plain volume change and a
            // scheduled line read differently, as in "volume 0 0 at 79 from 74".
            rec->calls.push_back("volume " + num(left) + " " + num(right) + (at ? " at " + num(*at) : "") +
                                 (from ? " from " + num(*from) : ""));
        },
        std::move(globals)};
}

// --- small trees ------------------------------------------------------------------------------------

using W = CompiledWire;
using N = std::int64_t;
using S = B::ShaderFloat;

// The default of 200 must match the line mesh that the upload test builds for comparison; the same
// holds for the counts 4 and 5 of the surface and 2, 3, 4 of the particles.
W curve(N number, std::optional<float> d, std::int64_t resolution = 200)
{
    return B::Wire1D<N, S>{number, d, resolution, {}};
}
W surface(N number, std::optional<float> d, std::int64_t x = 4, std::int64_t y = 5)
{
    return B::Wire2D<N, S>{number, d, true, false, x, y, {}, std::nullopt, std::nullopt, std::nullopt};
}
W particles(N number, std::optional<float> d)
{
    return B::WParticle<N, S>{number, d, false, 2, 3, 4, {}, std::nullopt, std::nullopt, std::nullopt};
}
W text(N number, std::optional<float> d, const std::u32string& t = U"Hi")
{
    return B::WText2D<N, S>{number, d, B::defaultCam, t};
}
W fade(N number, std::optional<float> d)
{
    return B::WFadeOut<N, S>{number, d};
}
W camera(std::optional<float> d)
{
    return B::WCamera<N, S>{d, B::CamMat{glm::mat4(2.0f)}};
}
W parallel(std::vector<W> children)
{
    return B::WHorizontal<N, S>{0, std::move(children)};
}
W sequence(std::vector<W> children)
{
    return B::WVertical<N, S>{0, std::move(children)};
}

// Schedules of one-shot events on objects that identify themselves by id.
TimedEvent on(double t, std::int64_t id)
{
    // Each call makes a separate object, so the id is the only thing that tells two entries with
    // the same time apart.
    return {t, TurnOn{newObject("s", {}, id)}};
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Schedules.

TEST(EventSchedule, TimeAloneIsComparedAndNotANumberIsGreater)
{
    // The result is LT or EQ only if that comparison holds, and GT otherwise. With a not-a-number
    // time it is GT from both sides, so this is no ordering that std::sort could be given; merging
    // needs only one answer for each pair.
    EXPECT_EQ(compareEventTime(on(1, 1), on(2, 2)), Ordering::LT);
    EXPECT_EQ(compareEventTime(on(2, 1), on(2, 2)), Ordering::EQ); // different events, same time
    EXPECT_EQ(compareEventTime(on(3, 1), on(2, 2)), Ordering::GT);
    EXPECT_EQ(compareEventTime(on(nan_, 1), on(2, 2)), Ordering::GT);
    EXPECT_EQ(compareEventTime(on(2, 1), on(nan_, 2)), Ordering::GT);
    EXPECT_EQ(compareEventTime(on(nan_, 1), on(nan_, 2)), Ordering::GT);
}

TEST(EventSchedule, MergesPutTheRightScheduleFirstOnEqualTimes)
{
    // The left entry goes first only when it is strictly earlier. With equal times the right one
    // wins, so three schedules that all start at 1 come out last to first.
    EXPECT_EQ(describe(mergeSchedules({on(1, 1)}, {on(1, 2)})),
              (std::vector<std::string>{"1 on #2", "1 on #1"}));
    EXPECT_EQ(describe(mergeAllSchedules({{on(1, 1)}, {on(1, 2)}, {on(1, 3)}})),
              (std::vector<std::string>{"1 on #3", "1 on #2", "1 on #1"}));

    // A switch pair merged with an action at its start: the action first, each side in its order.
    const Object o = newObject("s", {}, 7);
    // This is the form a text node's schedule takes. At time 2 the entries are equal, so the
    // action on the right goes first; the right side is then empty and both switches follow as
    // they stand.
    Schedule switches{{2, TurnOn{o}}, {5, TurnOff{o}}};
    Schedule action{{2, RecurrentEvent{5.0, [](double) {}}}};
    EXPECT_EQ(describe(mergeSchedules(switches, action)),
              (std::vector<std::string>{"2 action until 5", "2 on #7", "5 off #7"}));

    // Interleaving keeps each input's order.
    EXPECT_EQ(describe(mergeSchedules({on(1, 1), on(3, 2), on(5, 3)}, {on(2, 4), on(3, 5), on(6, 6)})),
              (std::vector<std::string>{"1 on #1", "2 on #4", "3 on #5", "3 on #2", "5 on #3", "6 on #6"}));
}

TEST(EventSchedule, EmptySidesAndNotANumberTimes)
{
    // An empty right side gives the left one unchanged, out of order as it is.
    EXPECT_EQ(describe(mergeSchedules({on(5, 1), on(1, 2)}, {})),
              (std::vector<std::string>{"5 on #1", "1 on #2"}));
    // Merging never sorts its inputs. It only picks between the two heads, so a side that is out
    // of order stays so.
    EXPECT_EQ(describe(mergeSchedules({}, {on(5, 1), on(1, 2)})),
              (std::vector<std::string>{"5 on #1", "1 on #2"}));
    // Having no schedules and having only empty ones come to the same thing, as a group without
    // children or with silent ones needs.
    EXPECT_TRUE(mergeAllSchedules({}).empty());
    EXPECT_TRUE(mergeAllSchedules({{}, {}, {}}).empty());

    // A left entry without a number waits for every remaining right entry; a right one goes first.
    EXPECT_EQ(describe(mergeSchedules({on(nan_, 1), on(1, 2)}, {on(3, 3), on(4, 4)})),
              (std::vector<std::string>{"3 on #3", "4 on #4", "nan on #1", "1 on #2"}));
    // Traced: 1 against nan is GT, so nan goes out; 1 against 0 is GT again, so 0 goes out; the
    // right side is then empty and the left entries follow.
    EXPECT_EQ(describe(mergeSchedules({on(1, 1), on(2, 2)}, {on(nan_, 3), on(0, 4)})),
              (std::vector<std::string>{"nan on #3", "0 on #4", "1 on #1", "2 on #2"}));
}

TEST(EventSchedule, SplitsAccumulatesAndFindsCameras)
{
    std::vector<PlayResult> results;
    results.push_back({3.0, {on(1, 1)}});
    results.push_back({std::nullopt, {}});
    results.push_back({7.0, {on(2, 2), on(4, 3)}});
    // Ends and schedules keep their positions, so entry k of both lists belongs to the same child.
    // A child without an end stays in the list as an empty value, since its absence decides the
    // end of the whole group.
    const auto [ends, lists] = splitPlayResults(std::move(results));
    EXPECT_EQ(ends, (std::vector<std::optional<double>>{3.0, std::nullopt, 7.0}));
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(describe(lists[2]), (std::vector<std::string>{"2 on #2", "4 on #3"}));

    std::vector<std::string> steps;
    // The step gets the running value and one item, and returns the next running value paired with
    // an output. It notes its arguments so that the order and number of calls can be checked as
    // well as the results.
    const auto step = [&steps](int acc, int x) {
        steps.push_back(std::to_string(acc) + "+" + std::to_string(x));
        return std::pair<int, int>(acc + x, acc * x);
    };
    // Traced: 1 and 2 give 3 and output 2, 3 and 3 give 6 and output 9, 6 and 4 give 10 and output
    // 24. The left-to-right order matters as soon as a step has effects.
    const auto [total, outputs] = mapAccumActions(step, 1, std::vector<int>{2, 3, 4});
    EXPECT_EQ(total, 10);
    EXPECT_EQ(outputs, (std::vector<int>{2, 9, 24}));
    EXPECT_EQ(steps, (std::vector<std::string>{"1+2", "3+3", "6+4"}));
    // Without items the start value comes back and the step is never called, so the list of steps
    // keeps its three entries.
    const auto [unchanged, none] = mapAccumActions(step, 5, std::vector<int>{});
    EXPECT_EQ(unchanged, 5);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(steps.size(), 3u);

    const Schedule mixed{
        on(0, 1), {1, SetCam{B::CamMat{glm::mat4(3.0f)}}}, on(2, 2), {3, SetCam{B::CamMat{glm::mat4(4.0f)}}}};
    // The cameras come out in schedule order without their times. The matrices' diagonals, 3 and
    // 4, tell which is which.
    const std::vector<SetCam> cameras = setCamEvents(mixed);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(std::get<B::CamMat>(cameras[0].camera).matrix[0][0], 3.0f);
    EXPECT_EQ(std::get<B::CamMat>(cameras[1].camera).matrix[0][0], 4.0f);
    EXPECT_TRUE(setCamEvents({on(0, 1), on(1, 2)}).empty());
}

// ---------------------------------------------------------------------------------------------------
// The scene player over small trees.

TEST(ScenePlayer, UploadOfEachNodeKind)
{
    // The expected meshes come from the same builders the player should use, so these texts pin
    // the arguments passed to the builders and not the builders' own counts.
    const std::string lineMesh = describeMesh(Geometry::line(200));
    const std::string gridMesh = describeMesh(Geometry::grid(4, 5, 1));
    const std::string pointMesh = describeMesh(Geometry::pointGrid3D(2, 3, 4));
    const std::string textMeshCalls = "add textMesh textTransform textAlpha";
    // The names of the two text uniforms are passed for every object, not only for texts, and
    // always in this order.
    const std::string addStream3 = "add stream3 textTransform textAlpha";
    struct Case {
        const char* what;
        W node;
        double start;
        std::vector<std::string> calls;
        std::optional<double> end;
        std::vector<std::string> events;
    };
    // Each call list is in order: layout for a text, compile, add, then disable if the start is
    // above 0. The end is start plus duration, 3 + 4 = 7. The last case shows the precision: 0.1f
    // is widened first and then added to 3 as a double, giving 3.100000001490116; a sum in single
    // precision would fall below 3.1 instead.
    const std::vector<Case> cases{
        {"curve from 0 without a duration",
         curve(3, std::nullopt),
         0.0,
         {"compile " + lineMesh, addStream3},
         std::nullopt,
         {"0 on #1"}},
        {"curve from 3 for 4 s",
         curve(3, 4.0f),
         3.0,
         {"compile " + lineMesh, addStream3, "disable #1"},
         7.0,
         {"3 on #1", "7 off #1"}},
        {"surface: the grid's third count is 1",
         surface(12, 2.0f),
         0.0,
         {"compile " + gridMesh, "add stream12 textTransform textAlpha"},
         2.0,
         {"0 on #1", "2 off #1"}},
        {"point lattice",
         particles(9, std::nullopt),
         1.0,
         {"compile " + pointMesh, "add stream9 textTransform textAlpha", "disable #1"},
         std::nullopt,
         {"1 on #1"}},
        {"text: laid out, then uploaded into textMesh",
         text(40, 8.0f),
         10.0,
         {"text Hi", "compile P_Triangles", textMeshCalls, "disable #1"},
         18.0,
         {"10 action until 18", "10 on #1", "18 off #1"}},
        {"text without a duration",
         text(40, std::nullopt),
         0.0,
         {"text Hi", "compile P_Triangles", textMeshCalls},
         std::nullopt,
         {"0 action", "0 on #1"}},
        {"empty text still gives an object",
         text(40, 0.0f, U""),
         2.0,
         {"text ", "compile P_Triangles", textMeshCalls, "disable #1"},
         2.0,
         {"2 action until 2", "2 on #1", "2 off #1"}},
        {"a negative duration ends before the start",
         curve(3, -4.0f),
         5.0,
         {"compile " + lineMesh, addStream3, "disable #1"},
         1.0,
         {"5 on #1", "1 off #1"}},
        {"any start above 0 disables",
         curve(3, std::nullopt),
         1e-300,
         {"compile " + lineMesh, addStream3, "disable #1"},
         std::nullopt,
         {"1e-300 on #1"}},
        {"a negative start keeps the object enabled",
         curve(3, std::nullopt),
         -2.0,
         {"compile " + lineMesh, addStream3},
         std::nullopt,
         {"-2 on #1"}},
        {"a duration is single precision, widened",
         curve(3, 0.1f),
         3.0,
         {"compile " + lineMesh, addStream3, "disable #1"},
         3.100000001490116,
         {"3 on #1", "3.100000001490116 off #1"}},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case restarts the ids, so the single object is always #1.
        const auto rec = std::make_shared<Recorder>();
        const ScenePlayer player(recordingEngine(rec));
        const PlayResult r = player.playWire(c.node, c.start);
        EXPECT_EQ(rec->calls, c.calls) << c.what;
        EXPECT_EQ(r.end, c.end) << c.what;
        EXPECT_EQ(describe(r.events), c.events) << c.what;
        ASSERT_EQ(rec->objects.size(), 1u) << c.what;
        // The flag is read from the object itself, so an order to disable that was noted but had
        // no effect would fail here. It must agree with the start: only a value above 0 turns the
        // object off.
        EXPECT_EQ(rec->objects[0].objectEnabledIORef.get(), !(c.start > 0.0)) << c.what;
    }
}

TEST(ScenePlayer, GroupsThreadStartsAndEnds)
{
    struct Case {
        const char* what;
        W node;
        double start;
        std::optional<double> end;
        std::vector<std::string> events;
        // The slots filled, in walk order. They show which children were really visited, which the
        // events alone do not tell for a child that was passed over.
        std::vector<std::string> adds;
    };
    // Children of a sequence start where the previous one ended, those of a parallel group share
    // its start, and the schedules merge with the later child first on equal times; hence "on #2"
    // comes before "off #1" where one curve follows another. In the nested case the inner texts
    // end at 1 and then 2, the curve beside them also at 2, so the last curve runs from 2 to 3.
    // The fade-out's action is scheduled at 0 although its node starts at 74, so it also runs in
    // the frames before the fade.
    const std::vector<Case> cases{
        {"empty parallel group", parallel({}), 4.0, 4.0, {}, {}},
        {"empty sequence", sequence({}), 4.0, 4.0, {}, {}},
        {"sequence stops after a child without an end; the later child comes first at 3",
         sequence({curve(1, 3.0f), curve(2, std::nullopt), curve(3, 2.0f)}),
         0.0,
         std::nullopt,
         {"0 on #1", "3 on #2", "3 off #1"},
         {"add stream1", "add stream2"}},
        {"camera, then text",
         sequence({camera(9.0f), text(5, 8.0f)}),
         0.0,
         17.0,
         {"0 camera", "9 action until 17", "9 on #1", "17 off #1"},
         {"add textMesh"}},
        {"parallel ends with its latest child",
         parallel({curve(1, 5.0f), curve(2, 2.0f)}),
         1.0,
         6.0,
         {"1 on #2", "1 on #1", "3 off #2", "6 off #1"},
         {"add stream1", "add stream2"}},
        {"parallel without an end still plays every child",
         parallel({curve(1, 5.0f), curve(2, std::nullopt)}),
         1.0,
         std::nullopt,
         {"1 on #2", "1 on #1", "6 off #1"},
         {"add stream1", "add stream2"}},
        {"the group's own start takes part in the latest end",
         parallel({curve(1, -4.0f)}),
         5.0,
         5.0,
         {"5 on #1", "1 off #1"},
         {"add stream1"}},
        {"three tenths in a row",
         sequence({curve(1, 0.1f), curve(2, 0.1f), curve(3, 0.1f)}),
         0.0,
         0.30000000447034836,
         {"0 on #1", "0.10000000149011612 on #2", "0.10000000149011612 off #1", "0.20000000298023224 on #3",
          "0.20000000298023224 off #2", "0.30000000447034836 off #3"},
         {"add stream1", "add stream2", "add stream3"}},
        {"fade-out: no object, one action from the schedule's start",
         fade(7, 5.0f),
         74.0,
         79.0,
         {"0 action until 79"},
         {}},
        {"a camera without a duration ends the sequence",
         sequence({camera(std::nullopt), curve(2, 1.0f)}),
         3.0,
         std::nullopt,
         {"3 camera"},
         {}},
        {"nested groups",
         sequence({parallel({curve(1, 2.0f), sequence({text(2, 1.0f), text(3, 1.0f)})}), curve(4, 1.0f)}),
         0.0,
         3.0,
         {"0 action until 1", "0 on #2", "0 on #1", "1 action until 2", "1 on #3", "1 off #2", "2 on #4",
          "2 off #3", "2 off #1", "3 off #4"},
         {"add stream1", "add textMesh", "add textMesh", "add stream4"}},
    };
    for (const Case& c : cases) {
        const auto rec = std::make_shared<Recorder>();
        const ScenePlayer player(recordingEngine(rec));
        const PlayResult r = player.playWire(c.node, c.start);
        EXPECT_EQ(r.end, c.end) << c.what;
        EXPECT_EQ(describe(r.events), c.events) << c.what;
        std::vector<std::string> adds;
        for (const std::string& call : rec->calls) {
            if (call.rfind("add ", 0) == 0) {
                // The search starts behind "add " and cuts at the next space, which leaves "add
                // stream1" of "add stream1 textTransform textAlpha". A line without uniform names
                // would stay whole.
                adds.push_back(call.substr(0, call.find(' ', 4)));
            }
        }
        EXPECT_EQ(adds, c.adds) << c.what;
    }
}

TEST(ScenePlayer, NothingWithoutAStartAndAFadeOutNeedsADuration)
{
    const auto rec = std::make_shared<Recorder>();
    const ScenePlayer player(recordingEngine(rec));
    // Without a start there is nothing to play: no end, no events and, above all, no upload. The
    // sequence case above shows the same result for what follows a child without an end.
    const PlayResult skipped = player.playWireAfter(std::nullopt, parallel({curve(1, 1.0f), text(2, 1.0f)}));
    EXPECT_FALSE(skipped.end.has_value());
    EXPECT_TRUE(skipped.events.empty());
    EXPECT_TRUE(rec->calls.empty());
    // With a start it behaves as playWire does: 2 plus a duration of 1 ends at 3.
    EXPECT_EQ(player.playWireAfter(2.0, curve(1, 1.0f)).end, std::optional<double>(3.0));

    // The curve in front has a duration, so the fade-out gets a start and is really played. Behind
    // a child without an end it would be passed over and nothing would be raised.
    EXPECT_EQ(TestSupport::fatalMessage([&] {
                  player.playWire(sequence({curve(1, 1.0f), fade(2, std::nullopt)}), 0.0);
              }),
              "Zintra:(621,42)-(651,85): Non-exhaustive patterns in case");
}

// ---------------------------------------------------------------------------------------------------
// Timed actions.

TEST(TimedActions, FadeLevel)
{
    struct Case {
        double t, start, duration;
        float level;
    };
    // The level is 1 - (t - start) / duration, held between 0 and 1: at 76.5 it is 1 - 2.5 / 5 =
    // 0.5. A duration of 0 makes a step, 1 before the start and 0 from the start on, though the
    // quotient there would be 0 / 0. A time that is not a number also gives 0. The last case shows
    // that the arithmetic is done in double and narrowed once at the end.
    const std::vector<Case> cases{
        {76.5, 74, 5, 0.5f},
        {75, 74, 5, 0.8f},
        {78.9, 74, 5, 0.02f},
        {74.01, 74, 5, 0.998f},
        {73, 74, 5, 1.0f},
        {74, 74, 5, 1.0f},
        {79, 74, 5, 0.0f},
        {80, 74, 5, 0.0f},
        {nan_, 74, 5, 0.0f},
        {74, 74, 0, 0.0f},
        {75, 74, 0, 0.0f},
        {73, 74, 0, 1.0f},
        {1.0 / 3.0, 0, 1, static_cast<float>(1.0 - 1.0 / 3.0)},
    };
    for (const Case& c : cases) {
        const float level = fadeLevel(c.t, c.start, c.duration);
        EXPECT_EQ(level, c.level) << c.t << " " << c.start << " " << c.duration;
        // EXPECT_EQ holds 0 and -0 to be equal, so the sign needs its own check; a negative zero
        // would print with a minus.
        EXPECT_FALSE(std::signbit(level)) << c.t;
    }
}

// The line and "brightness" tell the frame's level from the fade's start on. The volume is set to the
// fade's whole line in every frame, before the start too: 1 until the start as heard, gliding to 0 at
// the end as heard, held after.
TEST(TimedActions, FadeOutPrintsSetsTheVolumesLineAndTheBrightness)
{
    const auto rec = std::make_shared<Recorder>();
    // The setter sits in the engine's global table and not in an object's own, since a fade-out
    // adds no object that could carry one.
    const ScenePlayer player(recordingEngine(rec, {{"brightness", floatSetter(rec, "brightness")}}));
    const RecurrentAction fadeOut = player.fadeOutAction(74.0, 5.0);

    struct Case {
        double t;
        const char* line;       // none before the start
        const char* brightness; // none before the start
    };
    // Line and brightness show the same single-precision level in two ways. The line uses the
    // shortest text of the float, while the recorder widens it to double first, so at 75 the level
    // reads 0.8 in one and 0.800000011920929 in the other. At exactly 74 nothing is printed or
    // written yet, as the fade begins strictly after its start.
    const std::vector<Case> cases{
        {0.0, nullptr, nullptr},
        {74.0, nullptr, nullptr},
        {76.5, "0.5", "0.5"},
        {75.0, "0.8", "0.800000011920929"},
        {74.01, "0.998", "0.9980000257492065"},
        {78.95, "1.0e-2", "0.009999999776482582"},
        {80.0, "0.0", "0"},
    };
    // Once found, the setter stays resolved, so the expectation only ever goes from false to true.
    // The two times that are not past the start must therefore stay at the head of the table.
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        // Both lists are emptied before each frame, so an exact comparison also catches a second
        // call or write within one frame.
        rec->calls.clear();
        rec->writes.clear();
        testing::internal::CaptureStdout();
        fadeOut(c.t);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line ? std::string(c.line) + "\n" : "");
        EXPECT_EQ(rec->calls, (std::vector<std::string>{"volume 0 0 at 79 from 74"}));
        EXPECT_EQ(rec->writes, c.brightness
                                   ? std::vector<std::string>{std::string("brightness ") + c.brightness}
                                   : std::vector<std::string>{});
        started = started || c.t > 74.0;
        EXPECT_EQ(player.brightnessSetter().resolved(), started); // looked up from the start on
    }

    // Without a Float "brightness" the line and the volume still come.
    for (const SetterTable& table :
         {SetterTable{}, SetterTable{{"brightness", boolSetter(rec, "brightness")}}}) {
        rec->calls.clear();
        rec->writes.clear();
        // A setter of the wrong type counts as none. The Bool one would note a write if it were
        // called, so the empty list at the end proves it was left alone.
        const ScenePlayer dim(recordingEngine(rec, table));
        testing::internal::CaptureStdout();
        dim.fadeOutAction(74.0, 5.0)(76.5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.5\n");
        EXPECT_EQ(rec->calls, (std::vector<std::string>{"volume 0 0 at 79 from 74"}));
        EXPECT_TRUE(rec->writes.empty());
    }
}

TEST(TimedActions, TextAlphaRamp)
{
    struct Case {
        double t, start;
        std::optional<double> end;
        float alpha;
    };
    // The value is t - start in the first second, end - t in the last, and 1 between them. An item
    // of 1.5 s has no middle part: it rises nearly to 1 and at 11 drops to 11.5 - 11 = 0.5.
    // Without an end, 10^6 takes its place, so 999999.5 already gives 0.5. Nothing limits the
    // result, so times outside the item give negative values, such as 8 - 10 = -2.
    const std::vector<Case> cases{
        {10.5, 10, 18.0, 0.5f},        {10.25, 10, 18.0, 0.25f},
        {10, 10, 18.0, 0.0f},                                  // rising
        {11, 10, 18.0, 1.0f},          {16.9, 10, 18.0, 1.0f}, // full
        {17, 10, 18.0, 1.0f},          {17.5, 10, 18.0, 0.5f},
        {18.5, 10, 18.0, -0.5f},                                           // falling, unclamped
        {11, 10, 12.0, 1.0f},                                              // 2 s: E - t at s + 1
        {10.5, 10, 11.0, 0.5f},                                            // 1 s: only rising
        {11, 10, 11.5, 0.5f},          {11.25, 10, 11.5, 0.25f},           // 1.5 s: jumps to e - t
        {500, 10, std::nullopt, 1.0f}, {999999.5, 10, std::nullopt, 0.5f}, // no end: 10^6
        {9, 10, 18.0, -1.0f},          {8, 10, 18.0, -2.0f},               // before the start
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textAlphaRamp(c.t, c.start, c.end), c.alpha) << c.t << " " << c.start;
    }
    // Here not-a-number passes through, unlike in the fade level, which turns it into 0. It needs
    // isnan because it equals nothing, itself included.
    EXPECT_TRUE(std::isnan(textAlphaRamp(nan_, 10, 18.0)));
}

TEST(TimedActions, TextItemWritesAlphaAndPlacementThroughItsObject)
{
    const auto rec = std::make_shared<Recorder>();
    // The entries are single precision and the recorder prints them widened, which is why 0.075f
    // is expected below as 0.07500000298023224.
    const B::Matrix3 placement{{0.075f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {-0.3f, 0.0f, 1.0f}};
    const Object item = newObject(
        "textMesh",
        {{"textAlpha", floatSetter(rec, "alpha")}, {"textTransform", matrix3Setter(rec, "place")}}, 1);
    const RecurrentAction action = textItemAction(item, 10.0, 18.0, placement);
    // Original and copy are called in turn and must act as one action. Each call writes alpha
    // first and then the placement, the latter again in every frame though it does not change:
    // 10.5 gives 0.5, 12 gives 1 and 17.75 gives 18 - 17.75 = 0.25.
    const RecurrentAction copy = action; // the frame loop queues copies of the same action
    action(10.5);
    copy(12.0);
    action(17.75);
    EXPECT_EQ(rec->writes,
              (std::vector<std::string>{
                  "alpha 0.5", "place 0.07500000298023224 0.10000000149011612 -0.30000001192092896",
                  "alpha 1", "place 0.07500000298023224 0.10000000149011612 -0.30000001192092896",
                  "alpha 0.25", "place 0.07500000298023224 0.10000000149011612 -0.30000001192092896"}));

    // Without a Float "textAlpha" only the placement is written; without either, nothing.
    for (const SetterTable& table : {SetterTable{{"textTransform", matrix3Setter(rec, "place")}},
                                     SetterTable{{"textAlpha", boolSetter(rec, "alpha")},
                                                 {"textTransform", matrix3Setter(rec, "place")}}}) {
        rec->writes.clear();
        // The two uniforms are looked up independently, so one that is absent or of the wrong type
        // does not hold back the other.
        textItemAction(newObject("textMesh", table, 2), 10.0, std::nullopt, placement)(10.5);
        EXPECT_EQ(rec->writes, (std::vector<std::string>{
                                   "place 0.07500000298023224 0.10000000149011612 -0.30000001192092896"}));
    }
    rec->writes.clear();
    // An object without either uniform is accepted: the action runs and writes nothing.
    textItemAction(newObject("stream3", {}, 3), 10.0, std::nullopt, placement)(10.5);
    EXPECT_TRUE(rec->writes.empty());

    // The one-entry schedule of a text node: the action from its start to its end.
    EXPECT_EQ(describe(textItemEvents(item, text(5, 8.0f), 10.0)),
              (std::vector<std::string>{"10 action until 18"}));
    // The end is start plus duration, 10 + 8 = 18 in the first case. A text without a duration
    // gives an action without an end, which runs for as long as the schedule is played.
    EXPECT_EQ(describe(textItemEvents(item, text(5, std::nullopt), 10.0)),
              (std::vector<std::string>{"10 action"}));
}

// ---------------------------------------------------------------------------------------------------
// The whole show.

TEST(ScenePlayer, TheShowPlayedFromZero)
{
    const auto rec = std::make_shared<Recorder>();
    const ScenePlayer player(recordingEngine(rec, {{"brightness", floatSetter(rec, "brightness")}}));
    // Playing from 0 makes the times in the schedule equal to the show's own clock, so the figures
    // below can be read as seconds into the show.
    const PlayResult show = player.playWire(B::wires(), 0.0);
    EXPECT_FALSE(show.end.has_value()); // the show never ends by itself

    // Every node is reached: 15 drawable nodes, each in its own slot, and 46 texts.
    std::map<std::string, int> slots;
    for (const Object& o : rec->objects) {
        ++slots[o.objectSlotName.bytes];
    }
    EXPECT_EQ(slots.at("textMesh"), 46);
    EXPECT_EQ(rec->texts.size(), 46u);
    const std::vector<int> drawables{2, 3, 80, 81, 85, 86, 88, 89, 91, 92, 94, 95, 97, 98, 99};
    // The one extra slot is textMesh, which all texts share. This count must come before the loop,
    // because the brackets used there would add an entry for a slot that is absent and change the
    // size.
    EXPECT_EQ(slots.size(), drawables.size() + 1);
    for (int n : drawables) {
        EXPECT_EQ(slots["stream" + std::to_string(n)], 1) << n;
    }

    // The schedule is in time order; every object is switched on once, when its node starts, and
    // is enabled from its creation exactly when that start is 0.
    EXPECT_TRUE(std::is_sorted(show.events.begin(), show.events.end(),
                               [](const TimedEvent& a, const TimedEvent& b) { return a.first < b.first; }));
    // Filled with emplace, which refuses a key it already has, so an object switched on or off
    // twice fails at once.
    std::map<std::int64_t, double> turnedOn, turnedOff;
    for (const TimedEvent& e : show.events) {
        if (const auto* o = std::get_if<TurnOn>(&e.second)) {
            EXPECT_TRUE(turnedOn.emplace(o->object.objectID, e.first).second);
        }
        if (const auto* o = std::get_if<TurnOff>(&e.second)) {
            EXPECT_TRUE(turnedOff.emplace(o->object.objectID, e.first).second);
        }
    }
    // The loops below look up each object's switch-on time with at, which throws if there is none,
    // so the counts are settled first.
    ASSERT_EQ(turnedOn.size(), rec->objects.size());
    for (const Object& o : rec->objects) {
        EXPECT_EQ(o.objectEnabledIORef.get(), turnedOn.at(o.objectID) == 0.0) << o.objectSlotName.bytes;
    }
    // These three run from the first frame and are never switched off, which fits a show that has
    // no end of its own.
    for (const char* slot : {"stream80", "stream81", "stream99"}) {
        const auto o = std::find_if(rec->objects.begin(), rec->objects.end(),
                                    [&](const Object& x) { return x.objectSlotName.bytes == slot; });
        EXPECT_TRUE(o->objectEnabledIORef.get()) << slot;
        EXPECT_EQ(turnedOff.count(o->objectID), 0u) << slot;
    }

    // The texts in walk order with their times: the groups start at 2, 18, 28, 38, 48, 56, 60, 64.
    std::vector<std::string> shown;
    // Counts the text objects separately from the others. Each text is laid out just before its
    // object is added, so the k-th text belongs to the k-th object in textMesh. The counter must
    // move on for empty texts too, or all later texts would be paired with the wrong times.
    std::size_t k = 0;
    for (const Object& o : rec->objects) {
        if (o.objectSlotName.bytes == "textMesh") {
            const std::string& t = rec->texts.at(k++);
            // Empty texts are left out of the comparison; of the 46 items 26 remain. A text shown
            // here must have an end, since its switch-off time is looked up with at.
            if (!t.empty()) {
                shown.push_back(num(turnedOn.at(o.objectID)) + "-" + num(turnedOff.at(o.objectID)) + " " + t);
            }
        }
    }
    // The three-line groups overlap by design of their times: the lines start 3 s apart and last
    // 8, 6 and 4 s, as in 18-26, 21-27 and 24-28, so the next group can begin at 28. The leading
    // line breaks put a later line below those still on screen. Two names hold accented letters,
    // written here as their UTF-8 bytes.
    const std::vector<std::string> expected{
        "2-8 orvo presents",
        "10-18 \ntavimor",
        "18-26 who do you think",
        "21-27 \nis going to win",
        "24-28 \n\ncapitalism",
        "28-36 what is keeping us",
        "31-37 \nfrom embracing",
        "34-38 \n\nour brighter future",
        "38-46 with humans gone",
        "41-47 \nwill there be hope",
        "44-48 \n\nfor machines",
        "48-56 greetings:",
        "48-49 \n  ",
        "49-50 \n  kvarts",
        "50-51 \n  mellowen",
        "51-52 \n  tessaray",
        "52-53 \n  brisk",
        "53-54 \n  halvard",
        "54-55 \n  F\xC3\xA9nyj\xC3\xA1t\xC3\xA9k\n  bemutatja",
        "56-60 music:",
        "57-60 \n  selvena",
        "60-64 code:",
        "61-64 \n  orvo\n  miraleth\n  quandri",
        "64-72 with machines gone",
        "67-73 \nwill there be hope",
        "70-74 \n\nfor humans",
    };
    EXPECT_EQ(shown, expected);

    // Camera segments switch at their starts.
    std::vector<double> cameraTimes;
    // Points into the show's event list, so that list must stay unchanged until the action has
    // been run at the end of the test.
    const RecurrentEvent* fadeOut = nullptr;
    double fadeStart = 0;
    int actions = 0;
    for (const TimedEvent& e : show.events) {
        if (std::holds_alternative<SetCam>(e.second)) {
            cameraTimes.push_back(e.first);
        }
        if (const auto* r = std::get_if<RecurrentEvent>(&e.second)) {
            ++actions;
            // The fade-out has no object or name to know it by, so it is found by its end, 74 + 5
            // = 79. The texts listed above have all ended by 74.
            if (r->end == std::optional<double>(79.0)) {
                fadeOut = r;
                fadeStart = e.first;
            }
        }
    }
    // Exact comparison is fine here: these are whole seconds, which a double holds without
    // rounding.
    EXPECT_EQ(cameraTimes, (std::vector<double>{0, 9, 18, 26, 31, 41, 51, 61}));
    EXPECT_EQ(actions, 47); // one per text item and the fade-out

    // The fade-out runs from 74 to 79, its sound's line from the show's start, and writes through the
    // main renderer's "brightness".
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_EQ(fadeStart, 0.0);
    // Playing the tree only builds the schedule. The brightness setter is looked up when the
    // action first runs past the fade's start, so it is still unresolved here.
    EXPECT_FALSE(player.brightnessSetter().resolved());
    // The calls of the whole upload are dropped first, so what is compared next comes from this
    // one frame. At 76.5 half of the fade has passed and the level is 1 - 2.5 / 5 = 0.5.
    rec->calls.clear();
    testing::internal::CaptureStdout();
    fadeOut->action(76.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.5\n");
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"volume 0 0 at 79 from 74"}));
    EXPECT_EQ(rec->writes.back(), "brightness 0.5");
}
