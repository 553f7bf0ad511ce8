// The show's content: the root with its seven tracks, every text and timing, the camera track,
// the opening curves, the middle sequence, the background surfaces and the test scenes. Every
// tree is built once, when first used; the generic shapes are in BrelvanVXShapes.hpp.

#include "BrelvanVX.hpp"
#include "BrelvanVXShapes.hpp"
#include "Utility.hpp"

namespace BrelvanVX {

namespace {

using M = Mu::Mu;
using V2M = Knot::V2<M>;
using V3M = Knot::V3<M>;
using Horizontal = WHorizontal<Unit, M>;
using Vertical = WVertical<Unit, M>;

// The result always holds a value, so a length of 0 is still a stated duration, unlike the
// std::nullopt given to nodes without one.
std::optional<float> seconds(float d)
{
    return d;
}

// ---------------------------------------------------------------------------------------------
// Text.

SourceWire textItem(float duration, std::string_view utf8)
{
    return WText2D<Unit, M>{Unit{}, seconds(duration), defaultCam, detail::fromUtf8(utf8)};
}

// A column of a text group: a pause (the lead-in), then the text.
SourceWire column(float leadIn, float duration, std::string_view utf8)
{
    // The pause is an empty text item and is kept even for a lead-in of 0. A column therefore
    // takes three node numbers whatever its timing: the group, the pause and the text.
    return Vertical{Unit{}, {textItem(leadIn, ""), textItem(duration, utf8)}};
}

SourceWire greetingRow(const std::u32string& entry)
{
    // The entries are already code points, so the prefix is decoded before the two are joined. The
    // empty entry becomes a prefix with no name, which still fills its one-second slot.
    return WText2D<Unit, M>{Unit{}, seconds(1.0f), defaultCam, detail::fromUtf8("\n  ") + entry};
}

} // namespace

const SourceWire& textTrack()
{
    // Children of a Vertical follow one another and columns of a Horizontal run together, so a
    // lead-in places a line within its group. In the "capitalism" group the columns start at 0, 3
    // and 6 and end at 8, 9 and 10 seconds. All items share one placement, so the leading newlines
    // in the strings are what set later lines lower than earlier ones.
    static const SourceWire track = Vertical{
        Unit{},
        {
            textItem(2.0f, ""),
            Horizontal{Unit{}, {column(0.0f, 6.0f, "orvo presents"), column(8.0f, 8.0f, "\ntavimor")}},
            Horizontal{Unit{},
                       {column(0.0f, 8.0f, "who do you think"), column(3.0f, 6.0f, "\nis going to win"),
                        column(6.0f, 4.0f, "\n\ncapitalism")}},
            Horizontal{Unit{},
                       {column(0.0f, 8.0f, "what is keeping us"), column(3.0f, 6.0f, "\nfrom embracing"),
                        column(6.0f, 4.0f, "\n\nour brighter future")}},
            Horizontal{Unit{},
                       {column(0.0f, 8.0f, "with humans gone"), column(3.0f, 6.0f, "\nwill there be hope"),
                        column(6.0f, 4.0f, "\n\nfor machines")}},
            Horizontal{Unit{},
                       {column(0.0f, 8.0f, "greetings:"), Vertical{Unit{}, greetingNames(greetingRow)}}},
            Horizontal{Unit{}, {column(0.0f, 4.0f, "music:"), column(1.0f, 3.0f, "\n  selvena")}},
            Horizontal{Unit{},
                       {column(0.0f, 4.0f, "code:"), column(1.0f, 3.0f, "\n  orvo\n  miraleth\n  quandri")}},
            Horizontal{Unit{},
                       {column(0.0f, 8.0f, "with machines gone"), column(3.0f, 6.0f, "\nwill there be hope"),
                        column(6.0f, 4.0f, "\n\nfor humans")}},
            WFadeOut<Unit, M>{Unit{}, seconds(5.0f)},
        },
    };
    return track;
}

// ---------------------------------------------------------------------------------------------
// Camera track.

const glm::mat4& cameraMatrix1()
{
    static const glm::mat4 m = Utility::lookat({4.0f, 3.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return m;
}
const glm::mat4& cameraMatrix2()
{
    static const glm::mat4 m = Utility::lookat({0.0f, 3.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return m;
}
const glm::mat4& cameraMatrix3()
{
    static const glm::mat4 m = Utility::lookat({0.0f, 0.0f, 2.0f}, {7.0f, 0.0f, 9.0f}, {0.0f, 1.0f, 0.0f});
    return m;
}
const glm::mat4& cameraMatrix4()
{
    static const glm::mat4 m = Utility::lookat({5.0f, 1.0f, 2.0f}, {3.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return m;
}

const SourceWire& cameraTrack()
{
    using Segment = WCamera<Unit, M>;
    // With lengths 9, 9, 8, 5, 10, 10 and 10, the segments change at 9, 18, 26, 31, 41, 51 and 61
    // seconds. The final one has no duration of its own, so it belongs at the end. The last four
    // of those changes each come one second after a change of group in the middle sequence.
    static const SourceWire track = Vertical{
        Unit{},
        {
            Segment{seconds(9.0f), CamCurve{CameraCurve(cameraCurve1)}},
            Segment{seconds(9.0f), CamCurve{CameraCurve(cameraCurve2)}},
            Segment{seconds(8.0f), CamCurve{CameraCurve(cameraCurve3)}},
            Segment{seconds(5.0f), CamMat{cameraMatrix1()}},
            Segment{seconds(10.0f), CamCurve{CameraCurve(cameraCurve4)}},
            Segment{seconds(10.0f), CamMat{cameraMatrix2()}},
            Segment{seconds(10.0f), CamMat{cameraMatrix3()}},
            Segment{std::nullopt, CamMat{cameraMatrix4()}},
        },
    };
    return track;
}

// ---------------------------------------------------------------------------------------------
// Opening curves: the unit circle times 1.1, pulsing with the time for three seconds.

namespace {

// The factor 1.1 + sin(3 * time) stays between 0.1 and 2.1, so the loop neither shrinks to a point
// nor turns inside out. Time enters as a symbol, so the compiled curve moves without being
// rebuilt.
V3M pulsingLoop(const M& t)
{
    // One factor shared by the three components (and by every call).
    static const M pulse = Mu::C(1.1f) + Mu::sin(Mu::C(3.0f) * Knot::time<M>());
    const V3M p = Knot::unKnot(t);
    return {pulse * p.x, pulse * p.y, pulse * p.z};
}

// Uses the middle value of the pulse, 1.1, as a constant, so this curve does not depend on time.
V3M steadyLoop(const M& t)
{
    const M k = Mu::C(1.1f);
    const V3M p = Knot::unKnot(t);
    return {k * p.x, k * p.y, k * p.z};
}

} // namespace

const SourceWire& openingCurvesTrack()
{
    static const SourceWire track = [] {
        // wire1D leaves the duration unset, so the concrete alternative is taken out to set it.
        // Only the first curve gets a length; the steady one stays open-ended and must remain
        // last.
        auto first = std::get<Wire1D<Unit, M>>(wire1D(200, pulsingLoop));
        first.wDuration = 3.0f;
        return SourceWire(Vertical{Unit{}, {first, wire1D(200, steadyLoop)}});
    }();
    return track;
}

// ---------------------------------------------------------------------------------------------
// Middle sequence.

namespace {

V3M coilHelix(const M& u)
{
    return Knot::helix(Mu::C(0.1f), Mu::C(0.2f), u);
}

V3M fineHelix(const M& u)
{
    // The two arguments come to about 0.033 and 0.056, against 0.1 and 0.2 in coilHelix.
    const M r = Mu::C(0.1f) * (Mu::C(1.0f) / Mu::C(3.0f));
    const M h = Mu::C(0.5f) * (Mu::C(1.0f) / Mu::C(9.0f));
    return Knot::helix(r, h, u);
}

// The coil along the log spiral wave.
V3M logSpiralCoil(const M& t)
{
    // The factor 200 makes the helix run 200 times faster than the curve that carries it. Over a
    // unit range of t, the 10000 points of the node leave 50 for each unit of the helix argument,
    // so raising the factor calls for a higher resolution too.
    return env3(coilHelix(Mu::C(200.0f) * t));
}

// The coil along the Archimedean spiral wave.
V3M archSpiralCoil(const M& t)
{
    // Scaling comes after the coil is placed around the wave, so it enlarges the coil's own radius
    // as well as the wave.
    return shape::scaled(Mu::C(1.5f),
                         Knot::tubularNeighbourhood(archSpiralWave, coilHelix(Mu::C(200.0f) * t)));
}

// The fine helix along the three helices.
V3M envelopeCoil(const M& t)
{
    return env(fineHelix(Mu::C(200.0f) * t));
}

} // namespace

const SourceWire& middleSequenceTrack()
{
    static const SourceWire track = [] {
        const SourceWire n1 = wire1D(10000, logSpiralCoil);
        // The colour varies with both surface parameters while its middle component stays at 1.
        // Opacity is the second parameter itself, so the strip is fully transparent where that is
        // 0.
        const SourceWire n2 = wire2DNormAlpha(true, 1000, 10, twistedStrip, Surface<M>([](const V2M& p) {
                                                  return V3M{p.x, Mu::C(1.0f), p.y};
                                              }),
                                              Field<M>([](const V2M& p) { return p.y; }));
        const SourceWire n3 = wire1D(10000, archSpiralCoil);
        const SourceWire n4 = wire2DNorm(false, 2000, 10, archCylinder);
        const SourceWire n5 = wire2DNorm(false, 2000, 10, logCylinder);
        const SourceWire n6 = wire2DNorm(true, 2000, 10, logStrip);
        const SourceWire n7 = wire1D(10000, envelopeCoil);
        const SourceWire n8 = wire2DNorm(false, 2000, 10, envCylinder);
        const SourceWire n9 = wire2DNorm(false, 2000, 10, envCylinder2);
        // setDuration builds a new group with changed copies, so the nodes passed in keep their
        // unset durations and can be used again. The nodes must not be groups themselves, or the
        // program stops.
        const auto group = [](float d, std::vector<SourceWire> nodes) {
            return setDuration(d, SourceWire(Horizontal{Unit{}, std::move(nodes)}));
        };
        // The groups change at 30, 40, 50 and 60 seconds and end at 70. n7 appears in two of them
        // as separate copies, and each copy gets its own number and is compiled on its own.
        return SourceWire(Vertical{Unit{},
                                   {group(30.0f, {n1, n2}), group(10.0f, {n3, n4}), group(10.0f, {n5, n6}),
                                    group(10.0f, {n7, n8}), group(10.0f, {n7, n9})}});
    }();
    return track;
}

// ---------------------------------------------------------------------------------------------
// Background surfaces.

namespace {

const V3M& grey()
{
    static const V3M colour{Mu::C(0.5f), Mu::C(0.5f), Mu::C(0.5f)};
    return colour;
}

// The ribbon node, also used by the test scene.
SourceWire ribbonNode()
{
    // The fields are filled by position, so the two adjacent flags, two-sided and then simple
    // colour, could be swapped without a compile error. The node is written out because wire2DNorm
    // always sets simple colour to false.
    return Wire2D<Unit, M>{
        Unit{},
        std::nullopt,
        true,
        true,
        2000,
        5,
        [](const V2M& p) { return helixRibbon(p); },
        Surface<M>([](const V2M& p) { return Knot::normalPatch(helixRibbon, p); }),
        Surface<M>([](const V2M&) { return grey(); }),
        std::nullopt,
    };
}

} // namespace

const SourceWire& torusSurfaceTrack()
{
    static const SourceWire node = wire2DNorm(false, 60, 16, torusSurface);
    return node;
}

const SourceWire& helixRibbonTrack()
{
    static const SourceWire node = ribbonNode();
    return node;
}

const SourceWire& lissajousTubeTrack()
{
    static const SourceWire node = [] {
        // Being static, these constants outlive the initialising lambda, so the stored shape
        // functions can use them without capturing them.
        static const V3M white{Mu::C(1.0f), Mu::C(1.0f), Mu::C(1.0f)};
        static const M half = Mu::C(0.5f);
        return wire2DNormAlpha(false, 500, 10, lissajousTube, Surface<M>([](const V2M&) { return white; }),
                               Field<M>([](const V2M&) { return half; }));
    }();
    return node;
}

// ---------------------------------------------------------------------------------------------
// The root.

const SourceWire& sceneTree()
{
    // The order of the tracks fixes the node numbers, so moving or adding a node shifts those
    // after it. Counting from 0, the opening curves' group is 1, the text track 4, the torus 80,
    // the ribbon 81, the camera track 82, the middle sequence 83 and the tube 99.
    static const SourceWire root = Horizontal{
        Unit{},
        {openingCurvesTrack(), textTrack(), torusSurfaceTrack(), helixRibbonTrack(), cameraTrack(),
         middleSequenceTrack(), lissajousTubeTrack()},
    };
    return root;
}

CompiledWire wires()
{
    // Only the source tree is cached. Each call numbers and compiles the whole show again, so a
    // caller should keep the result.
    return transWire(sceneTree(), 0).first;
}

// ---------------------------------------------------------------------------------------------
// Test scenes.

CompiledWire wiresTest()
{
    const SourceWire scene = setDuration(
        100.0f,
        SourceWire(Horizontal{
            Unit{}, {wire1D(200, pulsingLoop), wire2DNorm(false, 60, 16, torusSurface), ribbonNode()}}));
    return transWire(scene, 0).first;
}

namespace {

// The normal at the point (x, y) of the tube around a curve whose section is the circle of
// radius 0.1 (the Lissajous tube's section).
template <class C> V3M thinTubeNormal(C centre)
{
    // The surface takes its point as auto because normalPatch also evaluates it with
    // derivative-carrying numbers, so the centre curve must be generic as well.
    const auto surface = [centre](const auto& p) { return Knot::tubularPatch(centre, lissajousSection, p); };
    return Knot::normalPatch(surface, V2M{Mu::x(), Mu::y()});
}

} // namespace

const V3M& testComplexity()
{
    static const V3M normal = thinTubeNormal(Knot::torusKnot(1, 5));
    return normal;
}

const V3M& testComplexity_()
{
    // The same circle serves as both centre curve and section here.
    static const V3M normal = thinTubeNormal(lissajousSection);
    return normal;
}

} // namespace BrelvanVX
