/*
 * Teaches GoogleTest to print the font geometry's values and tests vectors for NaN and infinity.
 * The PrintTo overloads are found by argument-dependent lookup, so each has to stay in the
 * namespace of the type it prints. The finite overloads check one vector, and allFinite applies
 * them to a list.
 */
#pragma once
// Shared by the font tests: readable failure output for the font geometry's values, and finite
// checks over whole meshes.

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <cmath>
#include <ostream>
#include <string>

namespace Vexlin::Core {
inline void PrintTo(const V2<float>& v, std::ostream* os)
{
    *os << show(v);
}
inline void PrintTo(const V4<float>& v, std::ostream* os)
{
    *os << show(v);
}
} // namespace Vexlin::Core

namespace Vexlin::Font {

inline void PrintTo(const BandVertex& v, std::ostream* os)
{
    *os << "{" << Core::show(v.position) << " " << v.bandDistance << " " << v.channelSelector << " "
        << v.firstChannelMask << " " << v.secondChannelMask << "}";
}

// The fields come in the order of the brace initialisers in the tests, so a printed joint can be
// compared with an expected one directly.
inline void PrintTo(const Joint& j, std::ostream* os)
{
    *os << "(" << Core::show(j.point) << ", " << j.endCut << ", " << j.startCut << ")";
}

inline void PrintTo(const OutlineSlice& s, std::ostream* os)
{
    *os << "{" << Core::show(s.slicePoints) << " code " << s.channelCode << " " << Core::show(s.prevEndDir)
        << " " << Core::show(s.startDir) << " " << Core::show(s.endDir) << " " << Core::show(s.nextStartDir)
        << "}";
}

} // namespace Vexlin::Font

namespace FontTest {

inline bool finite(const Vexlin::Font::V2F& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

inline bool finite(const Vexlin::Font::V4F& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// An empty list passes, so a test that needs a mesh to exist must check its size separately.
template <class T> bool allFinite(const std::vector<T>& xs)
{
    for (const T& x : xs) {
        if (!finite(x)) {
            return false;
        }
    }
    return true;
}

} // namespace FontTest
