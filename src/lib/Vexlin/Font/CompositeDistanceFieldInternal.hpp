#pragma once
// Plane-vector arithmetic and failure reports shared by the glyph geometry's source files (not
// part of the module's interface). Every operation computes in single precision in the order
// written, with no guard: a zero vector normalises to not-a-number components.

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Font/CompositeDistanceField.hpp"

#include <cmath>
#include <string>
#include <string_view>

namespace Vexlin::Font::detail {

inline V2F add(V2F a, V2F b)
{
    return {a.x + b.x, a.y + b.y};
}
inline V2F sub(V2F a, V2F b)
{
    return {a.x - b.x, a.y - b.y};
}
inline V2F scale(float k, V2F v)
{
    return {k * v.x, k * v.y};
}
inline float dot(V2F a, V2F b)
{
    return a.x * b.x + a.y * b.y;
}
inline float cross(V2F a, V2F b)
{
    return a.x * b.y - a.y * b.x;
}
inline float length(V2F v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
inline V2F normalize(V2F v)
{
    const float r = 1.0f / length(v);
    return {v.x * r, v.y * r};
}
// A quarter turn counter-clockwise (the clockwise one is `turn`).
inline V2F left(V2F v)
{
    return {-v.y, v.x};
}

inline bool finite(V2F v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The location prefix of this module's failure reports.
inline constexpr std::string_view sourceLocation = "src\\lib\\Vexlin\\Font\\CompositeDistanceField";

[[noreturn]] inline void casesRanOut(std::string_view span, std::string_view function)
{
    nonExhaustive(std::string(sourceLocation) + ":" + std::string(span), "function " + std::string(function));
}

} // namespace Vexlin::Font::detail
