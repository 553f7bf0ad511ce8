// The single-precision number interface and the time of plain and symbolic numbers.

#include "Knot.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cmath>

namespace Knot {

namespace FloatOps {

float abs(float x)
{
    return std::fabs(x);
}
float signum(float x)
{
    // Both comparisons are false for a NaN and for either zero, so x itself falls through, keeping
    // the NaN or the sign of -0.
    return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : x;
}
float recip(float x)
{
    return 1.0f / x;
}
// clang-format off
float exp(float x)   { return std::exp(x); }
float sqrt(float x)  { return std::sqrt(x); }
float log(float x)   { return std::log(x); }
float pow(float a, float b) { return std::pow(a, b); }
// The quotient of two rounded logarithms, so an exact power of the base may miss its whole number
// slightly; base 1 divides by zero.
float logBase(float a, float base) { return std::log(a) / std::log(base); }
float sin(float x)   { return std::sin(x); }
float tan(float x)   { return std::tan(x); }
float cos(float x)   { return std::cos(x); }
float asin(float x)  { return std::asin(x); }
float atan(float x)  { return std::atan(x); }
float acos(float x)  { return std::acos(x); }
float sinh(float x)  { return std::sinh(x); }
float tanh(float x)  { return std::tanh(x); }
float cosh(float x)  { return std::cosh(x); }
float asinh(float x) { return std::asinh(x); }
float atanh(float x) { return std::atanh(x); }
float acosh(float x) { return std::acosh(x); }
// clang-format on

} // namespace FloatOps

float TimeOf<float>::time()
{
    Vexlin::fatal("Can't get the time in Float land");
}

Mu::Mu TimeOf<Mu::Mu>::time()
{
    // Built on the first call only: graph extraction finds sharing by identity, so a fresh Var per
    // call would count as separate nodes.
    static const Mu::Mu variable = Mu::Var("time");
    return variable;
}

} // namespace Knot
