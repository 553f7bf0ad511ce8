#pragma once
// The show's curves and surfaces that are written once over every `Timed` number type: the
// camera curves, the moving curves of the middle sequence and the shapes carried along them, and
// the background surfaces. Each is a generic callable (a curve takes a number, a surface a
// `Knot::V2`), so the same definition is evaluated at plain numbers (camera curves), at `Mu` (a
// node's vertex function) and at the differentiation numbers (frames and surface normals).
//
// Constants are exact integers and fractions converted into the number type at hand (0.08 is
// 8/100), the show time is the type's `time`, and every formula keeps its written operand order:
// a factor is the left operand of its products, and a value a formula names once (a shared
// factor, a curve point) is computed once, so at `Mu` it is one node.

#include "Knot.hpp"

#include <cstdint>
#include <type_traits>

namespace BrelvanVX {

namespace shape {
template <class T> T num(std::int64_t n)
{
    return Knot::fromInteger<T>(n);
}
template <class T> T ratio(std::int64_t n, std::int64_t d)
{
    return Knot::fromRational<T>(n, d);
}
template <class T> Knot::V3<T> scaled(const T& k, const Knot::V3<T>& p)
{
    return {k * p.x, k * p.y, k * p.z};
}
// The point with z lifted by sin ((|p| + 0.5 time) 6) / 15, added componentwise.
template <class T> Knot::V3<T> spiralWave(const Knot::V3<T>& p)
{
    const T length = Knot::sqrt(Knot::norm2V3(p));
    const T wave = Knot::sin((length + ratio<T>(5, 10) * Knot::time<T>()) * num<T>(6)) / num<T>(15);
    return p + Knot::V3<T>{num<T>(0), num<T>(0), wave};
}
} // namespace shape

// ---------------------------------------------------------------------------------------------
// Camera curves (never read the time: they are evaluated at plain numbers).

// Twice the unit circle.
inline constexpr auto cameraCurve1 = [](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    const Knot::V3<T> p = Knot::unKnot(t);
    const T two = shape::num<T>(2);
    return Knot::V3<T>{two * p.x, two * p.y, two * p.z};
};
// The same circle lifted by 2 along z.
inline constexpr auto cameraCurve2 = [](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    const Knot::V3<T> p = Knot::unKnot(t);
    const T two = shape::num<T>(2);
    return Knot::V3<T>{shape::num<T>(0) + two * p.x, shape::num<T>(0) + two * p.y,
                       shape::num<T>(2) + two * p.z};
};
// Half of the Lissajous knot of frequencies (3, 2, 5) and phases (7/10, 1/10, 0).
inline constexpr auto cameraCurve3 = [](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    const Knot::V3<T> p = Knot::lissajousKnot({3, 2, 5}, {{7, 10}, {1, 10}, {0, 1}})(t);
    return shape::scaled(shape::ratio<T>(1, 2), p);
};
// The (7, 3) torus knot.
inline constexpr auto cameraCurve4 = [](const auto& t) { return Knot::torusKnot(7, 3)(t); };

// ---------------------------------------------------------------------------------------------
// The middle sequence: moving curves, and the shapes carried along them.

// The logarithmic spiral of radius 0.1 exp (0.04 u) with a travelling wave along z.
inline constexpr auto logSpiralWave = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    return shape::spiralWave(Knot::logarithmicSpiral(shape::ratio<T>(1, 10), shape::ratio<T>(4, 100), u));
};
// The Archimedean spiral of step 0.02 with the same wave.
inline constexpr auto archSpiralWave = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    return shape::spiralWave(Knot::archimedeanSpiralN(shape::ratio<T>(2, 100), shape::num<T>(0), u));
};
// Three helices, each wound around the next; their rise or phase moves with the time.
inline constexpr auto helixOuter = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    return Knot::helix(shape::ratio<T>(9, 10), Knot::sin(Knot::time<T>()) + shape::ratio<T>(15, 10), u);
};
inline constexpr auto helixMiddle = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    const T shift = shape::ratio<T>(5, 10) * Knot::sin(shape::num<T>(2) * Knot::time<T>());
    return Knot::helix(shape::ratio<T>(3, 10), shape::ratio<T>(5, 10), u + shift);
};
inline constexpr auto helixInner = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    const T shift = shape::ratio<T>(3, 100) * Knot::sin(shape::num<T>(10) * Knot::time<T>());
    return Knot::helix(shape::ratio<T>(1, 10), shape::ratio<T>(5, 10) / shape::num<T>(3), u + shift);
};

// 1.5 times the point placed along the log spiral wave.
inline constexpr auto env3 = [](const auto& q) {
    using T = std::decay_t<decltype(q.x)>;
    return shape::scaled(shape::ratio<T>(15, 10), Knot::tubularNeighbourhood(logSpiralWave, q));
};
// Twice the point carried along the inner, then the middle, then the outer helix.
inline constexpr auto env = [](const auto& q) {
    using T = std::decay_t<decltype(q.x)>;
    const Knot::V3<T> inner = Knot::tubularNeighbourhood(helixInner, q);
    const Knot::V3<T> middle = Knot::tubularNeighbourhood(helixMiddle, inner);
    return shape::scaled(shape::num<T>(2), Knot::tubularNeighbourhood(helixOuter, middle));
};

// The strip (0, -0.5 + s, t), twisted once per unit of height, turned by the time, stretched 60
// times along z and carried along the log spiral wave.
inline constexpr auto twistedStrip = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const Knot::V3<T> strip{shape::num<T>(0), -shape::ratio<T>(5, 10) + p.y, p.x};
    const Knot::V3<T> r = Knot::rotateXY(Knot::time<T>(), Knot::twistZ(shape::num<T>(1), strip));
    return env3(Knot::V3<T>{r.x, r.y, shape::num<T>(60) * r.z});
};
// A cylinder of radius 0.08 carried along the Archimedean spiral wave, 1.5 times.
inline constexpr auto archCylinder = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const T seventy = shape::num<T>(70);
    const Knot::V3<T> c = Knot::cylinderZ(shape::ratio<T>(8, 100), Knot::V2<T>{seventy * p.x, seventy * p.y});
    return shape::scaled(shape::ratio<T>(15, 10), Knot::tubularNeighbourhood(archSpiralWave, c));
};
// A cylinder of radius 0.08 along the log spiral wave.
inline constexpr auto logCylinder = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const T sixty = shape::num<T>(60);
    return env3(Knot::cylinderZ(shape::ratio<T>(8, 100), Knot::V2<T>{sixty * p.x, sixty * p.y}));
};
// The plain strip along the log spiral wave.
inline constexpr auto logStrip = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    return env3(Knot::V3<T>{shape::num<T>(0), -shape::ratio<T>(5, 10) + p.y, shape::num<T>(60) * p.x});
};
// A cylinder of radius 0.015 carried along the three helices.
inline constexpr auto envCylinder = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const T fifty = shape::num<T>(50);
    return env(Knot::cylinderZ(shape::ratio<T>(15, 1000), Knot::V2<T>{fifty * p.x, fifty * p.y}));
};
inline constexpr auto envCylinder2 = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const T fifty = shape::num<T>(50);
    return env(Knot::cylinderZ(shape::ratio<T>(15, 1000), Knot::V2<T>{fifty * p.x, fifty * p.y}));
};

// ---------------------------------------------------------------------------------------------
// Background surfaces.

// The torus: a circle of radius 2, and a section circle whose radius pulses between 0.4 and 0.6.
inline constexpr auto torusCentre = [](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    return shape::scaled(shape::num<T>(2), Knot::unKnot(t));
};
inline constexpr auto torusSection = [](const auto& s) {
    using T = std::decay_t<decltype(s)>;
    const T r = shape::ratio<T>(1, 10) * (Knot::sin(shape::num<T>(4) * Knot::time<T>()) + shape::num<T>(5));
    return shape::scaled(r, Knot::unKnot(s));
};
inline constexpr auto torusSurface = [](const auto& p) {
    return Knot::tubularPatch(torusCentre, torusSection, p);
};

// The ribbon: the circle of radius 2 traversed at unit speed, and a strip of width 0.2 at
// distance 0.65 from it, twisted 50 times, sliding along it with the time.
inline constexpr auto ribbonCarrier = [](const auto& u) {
    using T = std::decay_t<decltype(u)>;
    return Knot::helix(shape::num<T>(2), shape::num<T>(0), u);
};
inline constexpr auto helixRibbon = [](const auto& p) {
    using T = std::decay_t<decltype(p.x)>;
    const T fifth = shape::ratio<T>(1, 5);
    const Knot::V3<T> strip{fifth * (-shape::ratio<T>(1, 2) + p.y),
                            shape::ratio<T>(13, 20) + shape::num<T>(0), shape::num<T>(50) * p.x};
    const Knot::V3<T> q = Knot::twistZ(shape::num<T>(1), strip);
    const T shift = fifth * Knot::sin(shape::num<T>(6) * Knot::time<T>());
    return Knot::tubularNeighbourhood(ribbonCarrier, Knot::V3<T>{q.x, q.y, shift + q.z});
};

// The Lissajous tube: a knot of frequencies (3, 4, 7) in the cube of half-size 3, radius 0.1.
inline constexpr auto lissajousCentre = [](const auto& t) {
    using T = std::decay_t<decltype(t)>;
    const Knot::V3<T> p = Knot::lissajousKnot({3, 4, 7}, {{1, 10}, {7, 10}, {0, 1}})(t);
    return shape::scaled(shape::num<T>(3), p);
};
inline constexpr auto lissajousSection = [](const auto& s) {
    using T = std::decay_t<decltype(s)>;
    return shape::scaled(shape::ratio<T>(1, 10), Knot::unKnot(s));
};
inline constexpr auto lissajousTube = [](const auto& p) {
    return Knot::tubularPatch(lissajousCentre, lissajousSection, p);
};

} // namespace BrelvanVX
