// The show's content: the tree's shape, numbers, texts and timings (played by the player's rules),
// the camera track, the opening curves, the middle sequence and the background surfaces evaluated
// at plain numbers, and the test scenes.

#include "BrelvanVX.hpp"
#include "BrelvanVXShapes.hpp"
#include "MuEval.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Utf8.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace BrelvanVX;
using M = Mu::Mu;
using V2M = Knot::V2<M>;
using V3M = Knot::V3<M>;
using V3F = Knot::V3<float>;
namespace Core = Vexlin::Core;
namespace L = Vexlin::Language;

namespace {

// Tests the show both as a tree and as geometry. For its structure, the wires are walked with
// kindOf and nodesOf; for its timing, play runs over the whole tree and notes an interval for the
// nodes it reaches, which the tests then look up by address. For its shapes, a curve or surface is
// applied to named variables and the resulting expression is evaluated by MuEval in an environment
// of plain numbers. Compiled shapes are compared through the lines of the graphs they convert
// into. Schedule lookups need nodes of the tree that was played, which is why they go through
// track.
const float pi = 3.14159274f;

// --- walking a tree --------------------------------------------------------------------------------------

enum class Kind { Wire1D, Wire2D, WParticle, WHorizontal, WVertical, WFadeOut, WCamera, WText2D };

// The cast relies on the enumerators of Kind standing in the same order as the alternatives of
// Wire. If either order changes, the other has to follow, or nodes are silently taken for another
// kind.
template <class N, class S> Kind kindOf(const Wire<N, S>& w)
{
    return static_cast<Kind>(w.alternative().index());
}

// Only these two kinds have their children visited, so wWires is asked of a node after this test
// has passed.
template <class N, class S> bool isGroup(const Wire<N, S>& w)
{
    return kindOf(w) == Kind::WHorizontal || kindOf(w) == Kind::WVertical;
}

// Every node in pre-order.
template <class N, class S> void preOrder(const Wire<N, S>& w, std::vector<const Wire<N, S>*>& out)
{
    // A parent goes in before its children, and children in their order in the group. The expected
    // lists of numbers and texts below are written in this order.
    out.push_back(&w);
    if (isGroup(w)) {
        for (const Wire<N, S>& child : wWires(w)) {
            preOrder(child, out);
        }
    }
}
// The pointers lead into w, so the tree has to outlive the result.
template <class N, class S> std::vector<const Wire<N, S>*> nodesOf(const Wire<N, S>& w)
{
    std::vector<const Wire<N, S>*> out;
    preOrder(w, out);
    return out;
}

// A kind that does not occur gets no entry, so comparing the map with an expected one also shows
// that no other kind is present.
std::map<Kind, int> kindCounts(const SourceWire& w)
{
    std::map<Kind, int> counts;
    for (const SourceWire* n : nodesOf(w)) {
        ++counts[kindOf(*n)];
    }
    return counts;
}

// When each node plays, by the player's rules: a parallel group starts every child at its own
// start and ends with the latest child (never, when one never ends); a sequence starts each child
// where the previous one ended; a node with a duration d starting at s ends at s + d.
struct Interval {
    double start;
    // Empty for a node that never ends, as opposed to a node that was never reached, which has no
    // entry in the schedule at all.
    std::optional<double> end;
};
using Schedule = std::map<const SourceWire*, Interval>;

// Returns the end of w, and notes the intervals of its descendants before its own. The result is
// what the parent needs: a sequence takes it as the start of the next child, a parallel group as a
// candidate for its own end.
std::optional<double> play(const SourceWire& w, double start, Schedule& schedule)
{
    std::optional<double> end;
    switch (kindOf(w)) {
    case Kind::WHorizontal: {
        // Starting from the group's own start makes a group without children end at the moment it
        // begins.
        double latest = start;
        bool ends = true;
        for (const SourceWire& child : wWires(w)) {
            const std::optional<double> e = play(child, start, schedule);
            ends = ends && e.has_value();
            // Children ending at 18 and 12 give 18. A child that never ends leaves latest alone,
            // but has already cleared ends for the whole group.
            latest = e ? std::max(latest, *e) : latest;
        }
        end = ends ? std::optional<double>(latest) : std::nullopt;
        break;
    }
    case Kind::WVertical: {
        // The start of the next child, and after the loop the end of the sequence; empty as soon
        // as one child never ends.
        std::optional<double> at = start;
        for (const SourceWire& child : wWires(w)) {
            if (!at) {
                // Whatever follows an endless child is never played and gets no entry, so
                // schedule.at would throw for it.
                break;
            }
            at = play(child, *at, schedule);
        }
        end = at;
        break;
    }
    default:
        // A node without a duration keeps its end empty and so plays for ever.
        if (const std::optional<float>& d = wDuration(w)) {
            end = start + *d;
        }
    }
    schedule[&w] = {start, end};
    return end;
}

// Track i (from 0) as the root holds it: the schedule is keyed by the nodes of the root.
const SourceWire& track(std::size_t i)
{
    return wWires(sceneTree()).at(i);
}

// The keys are addresses inside the tree that sceneTree refers to. The lookups work because track
// and the tests reach the same nodes through further calls of sceneTree.
Schedule showSchedule()
{
    Schedule s;
    play(sceneTree(), 0.0, s);
    return s;
}

// The wires hold their texts as code points, while the expected strings are UTF-8 bytes: U+00E9
// becomes the two bytes C3 A9.
std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        Core::appendUtf8(out, c);
    }
    return out;
}

// --- evaluation at plain numbers -----------------------------------------------------------------------

V3F eval(const V3M& v, const MuEval::Env& env)
{
    return {MuEval::eval(v.x, env), MuEval::eval(v.y, env), MuEval::eval(v.z, env)};
}

float distance(const V3F& a, const V3F& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A tolerance of 0 asks for equal values. A failure is reported at these lines and not at the
// caller's, so the text in what is the way to tell calls apart.
void expectNear(const V3F& a, const V3F& b, float tolerance, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Applies the surface once to the symbols t and s. The resulting expression can then be evaluated
// at many points, with an environment that gives values under just these names.
V3M atParameters(const Surface<M>& f)
{
    return f(V2M{Mu::Var("t"), Mu::Var("s")});
}

// The graph a compiled expression converts into, one node per line.
std::vector<std::string> graphOf(const ShaderFloat& e)
{
    // Text lines can be compared between two separately compiled expressions, where the node
    // objects themselves would differ.
    return TestSupport::graphLines(e.node());
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The root, its tracks and the numbers.

TEST(ShowTree, SevenTracksSideBySide)
{
    const SourceWire& root = sceneTree();
    EXPECT_EQ(kindOf(root), Kind::WHorizontal);
    const auto& tracks = wWires(root);
    ASSERT_EQ(tracks.size(), 7u);
    const std::vector<Kind> kinds{Kind::WVertical, Kind::WVertical, Kind::Wire2D, Kind::Wire2D,
                                  Kind::WVertical, Kind::WVertical, Kind::Wire2D};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(kindOf(tracks[i]), kinds[i]) << "track " << i + 1;
    }
    // The sizes include the track's own node: the camera track is 1 + 8 segments, and the middle
    // sequence 1 + 5 groups + 10 curves and surfaces.
    EXPECT_EQ(nodesOf(tracks[0]).size(), 3u);
    EXPECT_EQ(nodesOf(tracks[1]).size(), 76u);
    EXPECT_EQ(nodesOf(tracks[4]).size(), 9u);
    EXPECT_EQ(nodesOf(tracks[5]).size(), 16u);

    // The text track: 46 text items (20 pauses), 8 parallel groups, 21 sequences, one fade-out.
    const std::map<Kind, int> counts = kindCounts(textTrack());
    // 8 + 21 + 1 + 46 = 76, the size of the track counted above; the track's own node is one of
    // the 21 sequences.
    EXPECT_EQ(counts,
              (std::map<Kind, int>{
                  {Kind::WHorizontal, 8}, {Kind::WVertical, 21}, {Kind::WFadeOut, 1}, {Kind::WText2D, 46}}));
    int pauses = 0;
    for (const SourceWire* n : nodesOf(textTrack())) {
        if (kindOf(*n) == Kind::WText2D) {
            // A pause is a text item with an empty text: it takes up time in its sequence like any
            // other. That leaves 46 - 20 = 26 texts with content.
            pauses += wText(*n).empty() ? 1 : 0;
            EXPECT_EQ(wTextPosition(*n).x.x, defaultCam.x.x);
            EXPECT_EQ(wTextPosition(*n).y.y, defaultCam.y.y);
            EXPECT_EQ(wTextPosition(*n).z.x, defaultCam.z.x);
            EXPECT_EQ(wTextPosition(*n).z.z, defaultCam.z.z);
        }
    }
    EXPECT_EQ(pauses, 20);
}

TEST(ShowTree, NumbersOfTracksMeshesAndTexts)
{
    const auto [numbered, counter] = transWire(sceneTree(), 0);
    // The counter that comes back is the next free number, so 100 means that 0 to 99 have been
    // given out.
    EXPECT_EQ(counter, 100);
    std::vector<std::int64_t> drawables, texts;
    std::map<std::int64_t, Kind> byNumber;
    for (const CompiledWire* n : nodesOf(numbered)) {
        if (kindOf(*n) == Kind::WCamera) {
            // Camera segments take no number of their own. The tree has 108 nodes, and without the
            // 8 segments 100 remain.
            continue;
        }
        // A number given twice would overwrite its first entry, so the size checked below also
        // shows that the numbers are distinct.
        byNumber[wInfo(*n)] = kindOf(*n);
        if (kindOf(*n) == Kind::Wire1D || kindOf(*n) == Kind::Wire2D) {
            drawables.push_back(wInfo(*n));
        }
        if (kindOf(*n) == Kind::WText2D) {
            texts.push_back(wInfo(*n));
        }
    }
    EXPECT_EQ(byNumber.size(), 100u); // 0 .. 99, each once
    EXPECT_EQ(byNumber.rbegin()->first, 99);
    EXPECT_EQ(drawables,
              (std::vector<std::int64_t>{2, 3, 80, 81, 85, 86, 88, 89, 91, 92, 94, 95, 97, 98, 99}));
    EXPECT_EQ(texts,
              (std::vector<std::int64_t>{5,  8,  9,  11, 12, 15, 16, 18, 19, 21, 22, 25, 26, 28, 29, 31,
                                         32, 35, 36, 38, 39, 41, 42, 45, 46, 48, 49, 50, 51, 52, 53, 54,
                                         57, 58, 60, 61, 64, 65, 67, 68, 71, 72, 74, 75, 77, 78}));
    const auto& tracks = wWires(numbered);
    // A track's number plus the numbers used inside it gives the next: the text track has 4 and 76
    // nodes, so the next is 80. The camera track, 82, is followed directly by 83, and the middle
    // sequence by 83 + 16 = 99.
    const std::vector<std::int64_t> trackNumbers{1, 4, 80, 81, 82, 83, 99};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(wInfo(tracks[i]), trackNumbers[i]);
    }
    EXPECT_EQ(wInfo(wWires(tracks[1])[0]), 5); // the opening pause
    EXPECT_EQ(wInfo(wWires(tracks[1])[1]), 6); // group A
    EXPECT_EQ(byNumber.at(79), Kind::WFadeOut);

    // The numbered show is what `wires` gives.
    EXPECT_EQ(wInfo(wWires(wires())[6]), 99);
}

// ---------------------------------------------------------------------------------------------------
// The text track.

TEST(ShowText, TextsAndWhenTheyAreShown)
{
    const Schedule schedule = showSchedule();
    struct Shown {
        std::string text;
        double start;
        double end;
    };
    std::vector<Shown> shown;
    for (const SourceWire* n : nodesOf(track(1))) {
        if (kindOf(*n) == Kind::WText2D && !wText(*n).empty()) {
            const Interval& i = schedule.at(n);
            // value throws for a text that never ends, so a text without a duration fails the test
            // here.
            shown.push_back({utf8(wText(*n)), i.start, i.end.value()});
        }
    }
    // Start and end of each text, in tree order. The lines of a group overlap in time: those of
    // group B enter at 18, 21 and 24 and leave at 26, 27 and 28, and group C starts at 28.
    const std::vector<Shown> expected{
        {"orvo presents", 2, 8},
        {"\ntavimor", 10, 18},
        {"who do you think", 18, 26},
        {"\nis going to win", 21, 27},
        {"\n\ncapitalism", 24, 28},
        {"what is keeping us", 28, 36},
        {"\nfrom embracing", 31, 37},
        {"\n\nour brighter future", 34, 38},
        {"with humans gone", 38, 46},
        {"\nwill there be hope", 41, 47},
        {"\n\nfor machines", 44, 48},
        {"greetings:", 48, 56},
        {"\n  ", 48, 49},
        {"\n  kvarts", 49, 50},
        {"\n  mellowen", 50, 51},
        {"\n  tessaray", 51, 52},
        {"\n  brisk", 52, 53},
        {"\n  halvard", 53, 54},
        {"\n  F\xC3\xA9nyj\xC3\xA1t\xC3\xA9k\n  bemutatja", 54, 55},
        {"music:", 56, 60},
        {"\n  selvena", 57, 60},
        {"code:", 60, 64},
        {"\n  orvo\n  miraleth\n  quandri", 61, 64},
        {"with machines gone", 64, 72},
        {"\nwill there be hope", 67, 73},
        {"\n\nfor humans", 70, 74},
    };
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i].text) << i;
        // Compared exactly: the expected times are whole numbers, which a double holds without
        // rounding.
        EXPECT_EQ(shown[i].start, expected[i].start) << expected[i].text;
        EXPECT_EQ(shown[i].end, expected[i].end) << expected[i].text;
    }

    // The ten parts of the track: the opening pause, groups A to H, the fade-out.
    const auto& parts = wWires(track(1));
    ASSERT_EQ(parts.size(), 10u);
    std::vector<double> starts;
    // Part 0 is the opening pause and is left out; its length shows as the start of group A at 2.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        starts.push_back(schedule.at(&parts[i]).start);
    }
    EXPECT_EQ(starts, (std::vector<double>{2, 18, 28, 38, 48, 56, 60, 64, 74}));
    EXPECT_EQ(kindOf(parts[9]), Kind::WFadeOut);
    // The fade-out starts at 74 and takes 5, and as the last part it also sets the end of the
    // whole track.
    EXPECT_EQ(schedule.at(&parts[9]).end, std::optional<double>(79));
    EXPECT_EQ(schedule.at(&track(1)).end, std::optional<double>(79));
    // Group A ends with its second column, group E with its first.
    EXPECT_EQ(schedule.at(&parts[1]).end, std::optional<double>(18));
    EXPECT_EQ(schedule.at(&parts[5]).end, std::optional<double>(56));
    // The show as a whole never ends by itself.
    EXPECT_FALSE(schedule.at(&sceneTree()).end.has_value());
}

// ---------------------------------------------------------------------------------------------------
// The camera track.

TEST(ShowCamera, SegmentsTheirTimesAndFixedMatrices)
{
    const Schedule schedule = showSchedule();
    const auto& segments = wWires(track(4));
    ASSERT_EQ(segments.size(), 8u);
    const std::vector<double> starts{0, 9, 18, 26, 31, 41, 51, 61};
    const std::vector<bool> isCurve{true, true, true, false, true, false, false, false};
    float sum = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(kindOf(segments[i]), Kind::WCamera);
        EXPECT_EQ(schedule.at(&segments[i]).start, starts[i]) << "segment " << i + 1;
        EXPECT_EQ(std::holds_alternative<CamCurve>(wCamera(segments[i])), isCurve[i]) << "segment " << i + 1;
        // The last segment has no duration and counts as 0. The others give 9 + 9 + 8 + 5 + 10 +
        // 10 + 10 = 61, which is where the last one starts.
        sum += wDuration(segments[i]).value_or(0.0f);
    }
    EXPECT_EQ(sum, 61.0f);
    EXPECT_FALSE(wDuration(segments[7]).has_value());

    using Rows = std::array<std::array<float, 4>, 4>;
    // Each entry is keyed by the segment's index from 0. glm indexes a matrix by column first, so
    // a braced row here is a glm column, and the fourth holds the translation. The eye follows
    // from minus the transposed rotation times the translation: the four matrices put it at (4, 3,
    // 3), (0, 3, 1), (0, 0, 2) and (5, 1, 2).
    const std::vector<std::pair<std::size_t, Rows>> matrices{
        {3,
         {{{0.6f, -0.4115966f, 0.6859944f, 0},
           {0, 0.8574929f, 0.5144958f, 0},
           {-0.8f, -0.3086975f, 0.5144958f, 0},
           {0, 0, -5.830953f, 1}}}},
        {5,
         {{{1, 0, 0, 0},
           {0, 0.4472136f, 0.8944272f, 0},
           {0, -0.8944272f, 0.4472136f, 0},
           {0, -0.4472135f, -3.130495f, 1}}}},
        {6,
         {{{-0.7071068f, 0, -0.7071068f, 0},
           {0, 1, 0, 0},
           {0.7071068f, 0, -0.7071068f, 0},
           {-1.414214f, 0, 1.414214f, 1}}}},
        {7,
         {{{0.7071068f, 0, 0.7071068f, 0},
           {0, 1, 0, 0},
           {-0.7071068f, 0, 0.7071068f, 0},
           {-2.12132f, -1, -4.949748f, 1}}}},
    };
    for (const auto& [index, rows] : matrices) {
        const glm::mat4& m = std::get<CamMat>(wCamera(segments[index])).matrix;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(m[r][c], rows[r][c], 1e-6f) << "segment " << index + 1 << " row " << r + 1;
            }
        }
    }
    EXPECT_EQ(std::get<CamMat>(wCamera(segments[3])).matrix, cameraMatrix1());
    EXPECT_EQ(std::get<CamMat>(wCamera(segments[7])).matrix, cameraMatrix4());
}

TEST(ShowCamera, CurvesAtPlainNumbers)
{
    const auto& segments = wWires(cameraTrack());
    // std::get throws if the segment holds a fixed matrix, so the indices used here have to be
    // those of the curve segments: 0, 1, 2 and 4.
    const auto curve = [&segments](std::size_t i) { return std::get<CamCurve>(wCamera(segments[i])).curve; };
    const CameraCurve c1 = curve(0), c2 = curve(1), c3 = curve(2), c4 = curve(4);

    expectNear(c1(0.0f), {2, 0, 0}, 0.0f);
    expectNear(c2(0.0f), {2, 0, 2}, 0.0f);
    expectNear(c3(0.0f), {-0.1545085f, 0.4045085f, 0.5f}, 1e-6f);
    expectNear(c4(0.0f), {3, 0, 0}, 1e-6f);
    for (float t : {0.1f, 0.37f, 0.8f}) {
        const V3F a = c1(t), b = c2(t);
        // The second curve is the first one moved by 2 along z, so x and y must agree to the last
        // bit.
        EXPECT_EQ(b.x - a.x, 0.0f);
        EXPECT_EQ(b.y - a.y, 0.0f);
        EXPECT_EQ(b.z - a.z, 2.0f);
        for (const CameraCurve& c : {c1, c2, c3, c4}) {
            // Adding 1 to t rounds in float, so the start and the end of a period meet only within
            // a tolerance.
            expectNear(c(t + 1.0f), c(t), 2e-4f, "closed with period 1");
        }
    }
    // The frame loop places the camera by the curve's point and frame at plain numbers.
    const glm::mat4 view = cameraToMat4(curveToCameraPath(c1, 0.0f));
    // The curve starts at p = (2, 0, 0), so N is (-1, 0, 0) and the entry is -(2 · -1) = 2.
    EXPECT_NEAR(view[3][0], 2.0f, 1e-6f); // -(p · N) with N pointing to the centre
}

// ---------------------------------------------------------------------------------------------------
// The opening curves.

TEST(ShowOpening, ThePulsingLoopMeetsTheSteadyOneAtTimeZero)
{
    const auto& curves = wWires(openingCurvesTrack());
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(wDuration(curves[0]), std::optional<float>(3.0f));
    EXPECT_FALSE(wDuration(curves[1]).has_value());
    EXPECT_EQ(wXResolution(curves[0]), 200);
    EXPECT_EQ(wXResolution(curves[1]), 200);

    // Both loops are applied to the symbol t. The pulsing one also reads time, which is why only
    // its environments below give a value for it.
    const V3M p1 = wVertex1(curves[0])(Mu::Var("t"));
    const V3M p2 = wVertex1(curves[1])(Mu::Var("t"));
    for (float t : {0.0f, 0.2f, 0.55f, 0.9f}) {
        const V3F a = eval(p1, {{"t", t}, {"time", 0.0f}});
        expectNear(a, eval(p2, {{"t", t}}), 0.0f, "P1 = P2 at time 0");
        const V3F circle = Knot::unKnot(t);
        // The expected sizes fit the factor 1.1 + sin(3 time): 1.1 at time 0, its largest value
        // 2.1 at pi / 6 and its smallest, 0.1, at pi / 2. The loop therefore never shrinks to a
        // point.
        expectNear(eval(p1, {{"t", t}, {"time", pi / 6}}), {2.1f * circle.x, 2.1f * circle.y, 0.0f}, 1e-5f);
        expectNear(eval(p1, {{"t", t}, {"time", pi / 2}}), {0.1f * circle.x, 0.1f * circle.y, 0.0f}, 1e-5f);
    }
    expectNear(eval(p2, {{"t", 0.0f}}), {1.1f, 0.0f, 0.0f}, 0.0f);

    // One pulse factor: the three components multiply the same expression object.
    const auto x = Mu::matchMul(p1.x), y = Mu::matchMul(p1.y);
    // matchMul yields nothing for an expression that is not a product, so both results have to be
    // there before their factors are read.
    ASSERT_TRUE(x && y);
    EXPECT_TRUE(same(x->first, y->first));
}

// ---------------------------------------------------------------------------------------------------
// The middle sequence.

struct NodeFields {
    Kind kind;
    std::int64_t x;
    // This and the fields after it are compared for a Wire2D only; entries for curves fill them
    // with 0 and false.
    std::int64_t y; // 0: none
    bool twosided;
    bool simpleColor;
    // Whether the node has a colour function at all, not what the function gives; alpha likewise
    // for the opacity.
    bool colour;
    bool alpha;
};

void expectFields(const SourceWire& w, const NodeFields& f, const std::string& what)
{
    // A wrong kind ends this helper before the accessors for surfaces are asked of another
    // alternative. The test that called it goes on.
    ASSERT_EQ(kindOf(w), f.kind) << what;
    EXPECT_EQ(wXResolution(w), f.x) << what;
    if (f.kind == Kind::Wire2D) {
        EXPECT_EQ(wYResolution(w), f.y) << what;
        EXPECT_EQ(wTwosided(w), f.twosided) << what;
        EXPECT_EQ(wSimpleColor(w), f.simpleColor) << what;
        EXPECT_TRUE(wNormal(w).has_value()) << what;
        EXPECT_EQ(wColor(w).has_value(), f.colour) << what;
        EXPECT_EQ(wAlpha(w).has_value(), f.alpha) << what;
    }
}

TEST(ShowMiddle, FiveGroupsOfTubesAndSurfaces)
{
    const Schedule schedule = showSchedule();
    const auto& groups = wWires(track(5));
    ASSERT_EQ(groups.size(), 5u);
    const std::vector<float> durations{30, 10, 10, 10, 10};
    // The groups play one after the other, so each end is the sum of the durations so far: 30,
    // then 30 + 10 = 40, up to 70.
    const std::vector<double> ends{30, 40, 50, 60, 70};
    const NodeFields n1{Kind::Wire1D, 10000, 0, false, false, false, false};
    const NodeFields n2{Kind::Wire2D, 1000, 10, true, false, true, true};
    const NodeFields n3 = n1;
    const NodeFields n4{Kind::Wire2D, 2000, 10, false, false, false, false};
    const NodeFields n6{Kind::Wire2D, 2000, 10, true, false, false, false};
    // One row per group, its nodes in order. The entries describe settings and not shapes: n4
    // stands for a surface in each of the last four groups.
    const std::vector<std::vector<NodeFields>> fields{{n1, n2}, {n3, n4}, {n4, n6}, {n1, n4}, {n1, n4}};
    for (std::size_t g = 0; g < 5; ++g) {
        EXPECT_EQ(kindOf(groups[g]), Kind::WHorizontal);
        EXPECT_EQ(schedule.at(&groups[g]).end, std::optional<double>(ends[g])) << "group " << g + 1;
        const auto& nodes = wWires(groups[g]);
        ASSERT_EQ(nodes.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string what = "group " + std::to_string(g + 1) + " node " + std::to_string(i + 1);
            expectFields(nodes[i], fields[g][i], what);
            EXPECT_EQ(wDuration(nodes[i]), std::optional<float>(durations[g])) << what;
        }
    }

    // The strip's colour is (t, 1, s) and its opacity s.
    const SourceWire& strip = wWires(groups[0])[1];
    // The three components are given different values, so a swap of t and s would show.
    const V3M colour = atParameters(*wColor(strip));
    expectNear(eval(colour, {{"t", 0.25f}, {"s", 0.75f}}), {0.25f, 1.0f, 0.75f}, 0.0f);
    const M alpha = (*wAlpha(strip))(V2M{Mu::Var("t"), Mu::Var("s")});
    for (float t : {0.0f, 0.5f, 1.0f}) {
        EXPECT_EQ(MuEval::eval(alpha, {{"t", t}, {"s", 0.0f}}), 0.0f);
        EXPECT_EQ(MuEval::eval(alpha, {{"t", t}, {"s", 1.0f}}), 1.0f);
    }
}

TEST(ShowMiddle, TheCurveInTwoGroupsCompilesTheSameInBoth)
{
    // 83 is the number this sequence has in the whole show. Numbering it alone from there gives
    // its nodes the same numbers as in the show, here 94 and 97.
    const auto [numbered, counter] = transWire(middleSequenceTrack(), 83);
    EXPECT_EQ(counter, 99);
    const auto& groups = wWires(numbered);
    const CompiledWire& first = wWires(groups[3])[0];
    const CompiledWire& second = wWires(groups[4])[0];
    EXPECT_EQ(wInfo(first), 94);
    EXPECT_EQ(wInfo(second), 97);
    // Both curves get the same uniform as their parameter, so a difference between the graphs can
    // only come from the curves.
    const ShaderFloat t = L::Uni<L::V>(L::IFloat{"t"});
    const auto a = wVertex1(first)(t), b = wVertex1(second)(t);
    EXPECT_EQ(graphOf(a.x), graphOf(b.x));
    EXPECT_EQ(graphOf(a.z), graphOf(b.z));
    // Guards the comparison above against agreeing on trivial graphs: the curve has to be a large
    // expression.
    EXPECT_GT(graphOf(a.x).size(), 100u);
}

TEST(ShowMiddle, TheStripsPassThroughTheMovingCurveAtHalfWidth)
{
    const auto& groups = wWires(middleSequenceTrack());
    const V3M twisted = atParameters(wVertex(wWires(groups[0])[1]));
    const V3M plain = atParameters(wVertex(wWires(groups[2])[1]));
    // The curve that both strips follow, run through at 60 t to match their parameter.
    const V3M wave = logSpiralWave(Mu::C(60.0f) * Mu::Var("t"));
    for (float time : {0.0f, 1.3f, 17.0f}) {
        for (float t : {0.0f, 0.31f, 0.9f}) {
            // s = 0.5 is the middle of the strip's width, where the sideways offset vanishes and
            // only the curve, enlarged by 1.5, is left.
            const MuEval::Env env{{"t", t}, {"s", 0.5f}, {"time", time}};
            const V3F w = eval(wave, env);
            const V3F expected{1.5f * w.x, 1.5f * w.y, 1.5f * w.z};
            // The rounding error of a float grows with the coordinate, and so does the tolerance:
            // at distance 9 from the origin it is 1e-4.
            const float tolerance = 1e-5f * (1.0f + distance(expected, {0, 0, 0}));
            expectNear(eval(twisted, env), expected, tolerance, "twisted strip");
            expectNear(eval(plain, env), expected, tolerance, "plain strip");
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// The background surfaces.

TEST(ShowBackground, NodeFields)
{
    expectFields(torusSurfaceTrack(), {Kind::Wire2D, 60, 16, false, false, false, false}, "torus");
    expectFields(helixRibbonTrack(), {Kind::Wire2D, 2000, 5, true, true, true, false}, "ribbon");
    expectFields(lissajousTubeTrack(), {Kind::Wire2D, 500, 10, false, false, true, true}, "Lissajous tube");
    for (const SourceWire* w : {&torusSurfaceTrack(), &helixRibbonTrack(), &lissajousTubeTrack()}) {
        EXPECT_FALSE(wDuration(*w).has_value());
    }
    // Constant colours and opacity, whatever the parameters.
    for (const V2M& p : {V2M{Mu::C(0.0f), Mu::C(0.0f)}, V2M{Mu::C(1.0f), Mu::C(1.0f)}, V2M{"t", "s"}}) {
        // The functions are applied to numbers and to symbols. matchC then reads the constant out
        // of the expression itself, without an environment, so a colour that depended on t or s
        // would not pass.
        const V3M grey = (*wColor(helixRibbonTrack()))(p);
        const V3M white = (*wColor(lissajousTubeTrack()))(p);
        for (const M* c : {&grey.x, &grey.y, &grey.z}) {
            EXPECT_EQ(Mu::matchC(*c), std::optional<float>(0.5f));
        }
        for (const M* c : {&white.x, &white.y, &white.z}) {
            EXPECT_EQ(Mu::matchC(*c), std::optional<float>(1.0f));
        }
        EXPECT_EQ(Mu::matchC((*wAlpha(lissajousTubeTrack()))(p)), std::optional<float>(0.5f));
    }
}

TEST(ShowBackground, TheTorusRadiusPulsesAroundHalf)
{
    const V3M torus = atParameters(wVertex(torusSurfaceTrack()));
    // Distance of a point from the centre circle (radius 2 in the xy plane).
    const auto tubeRadius = [](const V3F& p) {
        // How far the point lies outside the centre circle within the plane; negative on the inner
        // side. The point (2.5, 0, 0) gives ring 0.5 and, with z = 0, a tube radius of 0.5.
        const float ring = std::sqrt(p.x * p.x + p.y * p.y) - 2.0f;
        return std::sqrt(ring * ring + p.z * p.z);
    };
    for (float t : {0.0f, 0.3f, 0.71f}) {
        for (float s : {0.0f, 0.4f, 0.9f}) {
            EXPECT_NEAR(tubeRadius(eval(torus, {{"t", t}, {"s", s}, {"time", 0.0f}})), 0.5f, 1e-5f);
            // Together with the radius at time 0 this fits 0.5 + 0.1 sin(4 time): zero shift at
            // the start and the first peak, 0.6, at pi / 8.
            EXPECT_NEAR(tubeRadius(eval(torus, {{"t", t}, {"s", s}, {"time", pi / 8}})), 0.6f, 1e-5f);
        }
    }
    // Closed: the parameter 1 meets the parameter 0 in both directions.
    for (float u : {0.0f, 0.6f}) {
        // Time is held at one value on both sides, because the tube's radius changes with it; only
        // the parameter moves from one end of the seam to the other.
        expectNear(eval(torus, {{"t", 1.0f}, {"s", u}, {"time", 0.4f}}),
                   eval(torus, {{"t", 0.0f}, {"s", u}, {"time", 0.4f}}), 1e-5f);
        expectNear(eval(torus, {{"t", u}, {"s", 1.0f}, {"time", 0.4f}}),
                   eval(torus, {{"t", u}, {"s", 0.0f}, {"time", 0.4f}}), 1e-5f);
    }
}

TEST(ShowBackground, TheRibbonRunsAtItsDistanceFromTheCarrier)
{
    // The ribbon's parameter t covers 50 units of the carrier's, so each comparison below asks the
    // carrier for its point at 50 t.
    const V3M ribbon = atParameters(wVertex(helixRibbonTrack()));
    for (float t : {0.0f, 0.013f, 0.5f}) {
        // At time 0 there is no shift: the ribbon's middle line is 0.65 from the carrier at 50 t.
        const V3F middle = eval(ribbon, {{"t", t}, {"s", 0.5f}, {"time", 0.0f}});
        EXPECT_NEAR(distance(middle, ribbonCarrier(50.0f * t)), 0.65f, 1e-4f) << t;
        // Its edges lie sqrt(0.1² + 0.65²) from it.
        const V3F edge = eval(ribbon, {{"t", t}, {"s", 1.0f}, {"time", 0.0f}});
        // The half width and the distance are at right angles, so the edge is sqrt(0.4325), about
        // 0.6576, from the carrier.
        EXPECT_NEAR(distance(edge, ribbonCarrier(50.0f * t)), std::sqrt(0.01f + 0.4225f), 1e-4f) << t;
        // Later, the whole ribbon has slid along the carrier by 0.2 sin (6 time).
        const float time = 0.7f;
        const V3F moved = eval(ribbon, {{"t", t}, {"s", 0.5f}, {"time", time}});
        // The shift is added to the carrier's parameter: at time 0.7 it is 0.2 sin 4.2, about
        // -0.174. The distance stays 0.65, measured from the shifted point.
        EXPECT_NEAR(distance(moved, ribbonCarrier(50.0f * t + 0.2f * std::sin(6.0f * time))), 0.65f, 1e-4f);
    }
}

TEST(ShowBackground, CentreCurvesAndSectionsAreClosed)
{
    for (float t : {0.0f, 0.45f}) {
        expectNear(torusCentre(t + 1.0f), torusCentre(t), 2e-5f, "torus centre");
        expectNear(lissajousCentre(t + 1.0f), lissajousCentre(t), 1e-4f, "Lissajous centre");
        expectNear(lissajousSection(t + 1.0f), lissajousSection(t), 1e-6f, "Lissajous section");
    }
    // This section depends on time as well as on s, so it is built as an expression and its two
    // ends are compared at one fixed time.
    const V3M section = torusSection(Mu::Var("s"));
    expectNear(eval(section, {{"s", 1.0f}, {"time", 2.0f}}), eval(section, {{"s", 0.0f}, {"time", 2.0f}}),
               1e-6f);
}

// ---------------------------------------------------------------------------------------------------
// The test scenes.

TEST(ShowTestScenes, ThreeNodesOfAHundredSeconds)
{
    const CompiledWire scene = wiresTest();
    EXPECT_EQ(wInfo(scene), 0);
    const auto& children = wWires(scene);
    ASSERT_EQ(children.size(), 3u);
    const std::vector<Kind> kinds{Kind::Wire1D, Kind::Wire2D, Kind::Wire2D};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kindOf(children[i]), kinds[i]);
        // The scene itself has number 0 and its children follow in order, so child i has i + 1.
        EXPECT_EQ(wInfo(children[i]), static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(wDuration(children[i]), std::optional<float>(100.0f));
    }
    EXPECT_EQ(wXResolution(children[0]), 200);
    EXPECT_EQ(wYResolution(children[1]), 16);
    EXPECT_TRUE(wSimpleColor(children[2]));
    EXPECT_TRUE(wColor(children[2]).has_value());
    EXPECT_FALSE(wAlpha(children[2]).has_value());

    // The curve is the show's pulsing loop.
    const CompiledWire show = transWire(openingCurvesTrack(), 0).first;
    // One uniform serves as the parameter of both curves, so their graphs can be compared line by
    // line.
    const ShaderFloat t = L::Uni<L::V>(L::IFloat{"t"});
    EXPECT_EQ(graphOf(wVertex1(children[0])(t).y), graphOf(wVertex1(wWires(show)[0])(t).y));
}

TEST(ShowTestScenes, ThinTubeNormals)
{
    // Both normals read only the point (x, y).
    const V3M& knotted = testComplexity();
    const V3M& horn = testComplexity_();
    const MuEval::Env at{{"x", 0.3f}, {"y", 0.25f}};
    // Evaluated away from the section angle 0, to show that the normal does not vanish there.
    const V3F n = eval(knotted, at);
    EXPECT_GT(distance(n, {0, 0, 0}), 0.0f);
    // The section circle is as large as the centre circle, so the tube closes up at the section
    // angle 0: there the normal vanishes.
    EXPECT_NEAR(distance(eval(horn, {{"x", 0.3f}, {"y", 0.0f}}), {0, 0, 0}), 0.0f, 1e-6f);
    // Halfway round the section the tube is open again, and the bound lies far above the 1e-6 that
    // counts as zero above.
    EXPECT_GT(distance(eval(horn, {{"x", 0.3f}, {"y", 0.5f}}), {0, 0, 0}), 1e-3f);
}
