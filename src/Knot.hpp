#pragma once
// The shape library: the number interfaces every shape is written against, the small vectors
// `V2` / `V3`, sampling, curves and planes, point transforms, curve frames, tubes and surface
// normals. Every shape is written once, generic over the number type, and works at `float`, at the
// symbolic `Mu::Mu` and at the differentiation numbers of AD.hpp over either.
//
// Number interfaces
// -----------------
// A number type T offers the operators `+ - * /` and unary `-`, and through this namespace:
//   arithmetic  `abs`, `signum`, `fromInteger<T>(n)`
//   fractional  `recip`, `fromRational<T>(num, den)` (the value nearest to num / den)
//   floating    `pi<T>()`, `exp`, `sqrt`, `log`, `pow(a, b)` (a to the b), `logBase(a, b)` (the
//               logarithm of a to the base b), `sin`, `tan`, `cos`, `asin`, `atan`, `acos`,
//               `sinh`, `tanh`, `cosh`, `asinh`, `atanh`, `acosh`
//   timed       `time<T>()`, the current show time as a value of T (concept `Timed`).
// The constants come from the traits `Number<T>` (fromInteger, fromRational, pi) and `TimeOf<T>`
// (time), specialised per type. The functions are dispatchers: `Knot::sin(x)` calls the
// single-precision function for a float and the type's own function, found by argument-dependent
// lookup in its namespace, for any other type. Implemented here for `float` (the C library's
// single-precision functions; `time` stops with "Can't get the time in Float land") and for
// `Mu::Mu` (its simplifying arithmetic; `time` is the variable "time", one node shared by every
// use); AD.hpp implements them for its numbers. `V2` and `V3` implement the arithmetic interface
// componentwise.
//
// Order and sharing
// -----------------
// Every formula is evaluated in the order written (the build keeps -ffp-contract=off): sums of
// several terms are left folds from the number type's zero, a constant such as 2π is formed as
// 2 × π and multiplied further from the left, and the order of the operands is the order of the
// children of the nodes built at `Mu`. A value a formula names once is computed once and used
// wherever it is named, so at `Mu` it is one shared node (graph extraction finds sharing by
// identity); a component a transform does not name is passed through as the same value.
//
// Shapes
// ------
// A curve is any callable taking a number and returning a `V3` of that type; a surface takes a
// `V2`. Curves handed to the frames and tubes are differentiated: they must be generic (a generic
// lambda, or one of the curve objects here), since they are also evaluated at dual numbers over
// the caller's type. `unKnot`, `lineX` .. `planeZY` are such objects; `torusKnot`, `lissajousKnot`
// and `diagonalCurve` return one; `helix(r, h)`, the spirals and `cylinderZ(r)` take arguments of
// the number type and so give a curve of that one type (write a generic lambda that converts its
// constants in the type it is called with to differentiate them).
//
// Frames and normals use the differentiation entry points of AD.hpp: `normalCurve` is the first
// derivative (forward mode), the second derivative is `normalCurve` of the curve t -> c'(t)
// (forward mode nested in forward mode), and `normalPatch` takes all six partials of a surface in
// reverse mode. AD.hpp is included at the end of this header; either header gives both.

#include "Mu.hpp"

#include "Vexlin/Core/Show.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Knot {

// ---------------------------------------------------------------------------------------------
// Number interfaces.

template <class T> struct Number; // static T fromInteger(std::int64_t), fromRational(num, den), pi()
template <class T> struct TimeOf; // static T time()

template <class T> T fromInteger(std::int64_t n)
{
    return Number<T>::fromInteger(n);
}
template <class T> T fromRational(std::int64_t num, std::int64_t den)
{
    return Number<T>::fromRational(num, den);
}
template <class T> T pi()
{
    return Number<T>::pi();
}
template <class T> T time()
{
    return TimeOf<T>::time();
}

// The single-precision implementations.
namespace FloatOps {
float abs(float x);
float signum(float x); // 1 above zero, -1 below, the value itself otherwise (a zero, NaN)
float recip(float x);
float exp(float x);
float sqrt(float x);
float log(float x);
float pow(float a, float b);
float logBase(float a, float base); // log a / log base
float sin(float x);
float tan(float x);
float cos(float x);
float asin(float x);
float atan(float x);
float acos(float x);
float sinh(float x);
float tanh(float x);
float cosh(float x);
float asinh(float x);
float atanh(float x);
float acosh(float x);
} // namespace FloatOps

// clang-format off
template <class T> T abs(const T& x)     { using FloatOps::abs; return abs(x); }
template <class T> T signum(const T& x)  { using FloatOps::signum; return signum(x); }
template <class T> T recip(const T& x)   { using FloatOps::recip; return recip(x); }
template <class T> T exp(const T& x)     { using FloatOps::exp; return exp(x); }
template <class T> T sqrt(const T& x)    { using FloatOps::sqrt; return sqrt(x); }
template <class T> T log(const T& x)     { using FloatOps::log; return log(x); }
template <class T> T pow(const T& a, const T& b)        { using FloatOps::pow; return pow(a, b); }
template <class T> T logBase(const T& a, const T& base) { using FloatOps::logBase; return logBase(a, base); }
template <class T> T sin(const T& x)     { using FloatOps::sin; return sin(x); }
template <class T> T tan(const T& x)     { using FloatOps::tan; return tan(x); }
template <class T> T cos(const T& x)     { using FloatOps::cos; return cos(x); }
template <class T> T asin(const T& x)    { using FloatOps::asin; return asin(x); }
template <class T> T atan(const T& x)    { using FloatOps::atan; return atan(x); }
template <class T> T acos(const T& x)    { using FloatOps::acos; return acos(x); }
template <class T> T sinh(const T& x)    { using FloatOps::sinh; return sinh(x); }
template <class T> T tanh(const T& x)    { using FloatOps::tanh; return tanh(x); }
template <class T> T cosh(const T& x)    { using FloatOps::cosh; return cosh(x); }
template <class T> T asinh(const T& x)   { using FloatOps::asinh; return asinh(x); }
template <class T> T atanh(const T& x)   { using FloatOps::atanh; return atanh(x); }
template <class T> T acosh(const T& x)   { using FloatOps::acosh; return acosh(x); }
// clang-format on

// clang-format off
template <class T>
concept Floating = requires(const T& a, const T& b) {
    { a + b } -> std::convertible_to<T>;
    { a * b } -> std::convertible_to<T>;
    { a - b } -> std::convertible_to<T>;
    { a / b } -> std::convertible_to<T>;
    { -a } -> std::convertible_to<T>;
    { Number<T>::fromInteger(std::int64_t{}) } -> std::convertible_to<T>;
    { Number<T>::fromRational(std::int64_t{}, std::int64_t{}) } -> std::convertible_to<T>;
    { Number<T>::pi() } -> std::convertible_to<T>;
};
template <class T>
concept Timed = Floating<T> && requires {
    { TimeOf<T>::time() } -> std::convertible_to<T>;
};
// clang-format on

template <> struct Number<float> {
    static float fromInteger(std::int64_t n) { return static_cast<float>(n); }
    static float fromRational(std::int64_t num, std::int64_t den) { return Mu::rationalToFloat(num, den); }
    static float pi() { return 3.14159274f; }
};
template <> struct TimeOf<float> {
    // Plain numbers have no time: stops with "Can't get the time in Float land".
    [[noreturn]] static float time();
};

template <> struct Number<Mu::Mu> {
    static Mu::Mu fromInteger(std::int64_t n) { return Mu::fromInteger(n); }
    static Mu::Mu fromRational(std::int64_t num, std::int64_t den) { return Mu::fromRational(num, den); }
    static Mu::Mu pi() { return Mu::pi(); }
};
template <> struct TimeOf<Mu::Mu> {
    // The variable "time", one node shared by every use.
    static Mu::Mu time();
};

// A rational number num / den, converted into a number type with fromRational.
struct Rational {
    std::int64_t num;
    std::int64_t den;
};

// ---------------------------------------------------------------------------------------------
// Vectors.

template <class T> struct V2 {
    T x;
    T y;
};
template <class T> struct V3 {
    T x;
    T y;
    T z;
};
// Written out for compilers without deduction from aggregate initialisers (clang before 17).
template <class T> V2(T, T) -> V2<T>;
template <class T> V3(T, T, T) -> V3<T>;

// Arithmetic, componentwise. The difference adds the negated component (not the component type's
// own difference); the product is componentwise, neither a dot nor a cross product.
// clang-format off
template <class T> V2<T> operator+(const V2<T>& a, const V2<T>& b) { return {a.x + b.x, a.y + b.y}; }
template <class T> V3<T> operator+(const V3<T>& a, const V3<T>& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <class T> V2<T> operator*(const V2<T>& a, const V2<T>& b) { return {a.x * b.x, a.y * b.y}; }
template <class T> V3<T> operator*(const V3<T>& a, const V3<T>& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
template <class T> V2<T> operator-(const V2<T>& a, const V2<T>& b) { return {a.x + -b.x, a.y + -b.y}; }
template <class T> V3<T> operator-(const V3<T>& a, const V3<T>& b) { return {a.x + -b.x, a.y + -b.y, a.z + -b.z}; }
template <class T> V2<T> operator-(const V2<T>& a) { return {-a.x, -a.y}; }
template <class T> V3<T> operator-(const V3<T>& a) { return {-a.x, -a.y, -a.z}; }
template <class T> V2<T> abs(const V2<T>& a) { return {Knot::abs(a.x), Knot::abs(a.y)}; }
template <class T> V3<T> abs(const V3<T>& a) { return {Knot::abs(a.x), Knot::abs(a.y), Knot::abs(a.z)}; }
template <class T> V2<T> signum(const V2<T>& a) { return {Knot::signum(a.x), Knot::signum(a.y)}; }
template <class T> V3<T> signum(const V3<T>& a) { return {Knot::signum(a.x), Knot::signum(a.y), Knot::signum(a.z)}; }
// clang-format on

// The conversion of an integer: one value shared by all components.
template <class T> struct Number<V2<T>> {
    static V2<T> fromInteger(std::int64_t n)
    {
        const T c = Knot::fromInteger<T>(n);
        return {c, c};
    }
};
template <class T> struct Number<V3<T>> {
    static V3<T> fromInteger(std::int64_t n)
    {
        const T c = Knot::fromInteger<T>(n);
        return {c, c, c};
    }
};

// Mapping and application.
template <class F, class T>
auto map(F&& f, const V2<T>& v) -> V2<std::decay_t<std::invoke_result_t<F&, const T&>>>
{
    return {std::invoke(f, v.x), std::invoke(f, v.y)};
}
template <class F, class T>
auto map(F&& f, const V3<T>& v) -> V3<std::decay_t<std::invoke_result_t<F&, const T&>>>
{
    return {std::invoke(f, v.x), std::invoke(f, v.y), std::invoke(f, v.z)};
}
// Every component k (v only gives the shape).
template <class K, class T> V2<K> replace(const K& k, const V2<T>&)
{
    return {k, k};
}
template <class K, class T> V3<K> replace(const K& k, const V3<T>&)
{
    return {k, k, k};
}
// fill<V3>(k) = V3 k k k, one shared value.
template <template <class> class V, class K> V<K> fill(const K& k)
{
    if constexpr (std::is_same_v<V<K>, V2<K>>) {
        return {k, k};
    } else {
        return {k, k, k};
    }
}
// A vector of functions applied to a vector of arguments, component by component.
template <class F, class T> auto apply(const V2<F>& fs, const V2<T>& v)
{
    return V2{std::invoke(fs.x, v.x), std::invoke(fs.y, v.y)};
}
template <class F, class T> auto apply(const V3<F>& fs, const V3<T>& v)
{
    return V3{std::invoke(fs.x, v.x), std::invoke(fs.y, v.y), std::invoke(fs.z, v.z)};
}
template <class U, class V> const V& keepRight(const U&, const V& v)
{
    return v;
}
template <class U, class V> const U& keepLeft(const U& u, const V&)
{
    return u;
}

// Folds (all folds are strict). Right: f(x, f(y, f(z, z0))); left: f(f(f(z0, x), y), z).
template <class F, class S, class T> S foldr(F&& f, S z0, const V2<T>& v)
{
    return std::invoke(f, v.x, std::invoke(f, v.y, std::move(z0)));
}
template <class F, class S, class T> S foldr(F&& f, S z0, const V3<T>& v)
{
    return std::invoke(f, v.x, std::invoke(f, v.y, std::invoke(f, v.z, std::move(z0))));
}
template <class F, class S, class T> S foldl(F&& f, S z0, const V2<T>& v)
{
    return std::invoke(f, std::invoke(f, std::move(z0), v.x), v.y);
}
template <class F, class S, class T> S foldl(F&& f, S z0, const V3<T>& v)
{
    return std::invoke(f, std::invoke(f, std::invoke(f, std::move(z0), v.x), v.y), v.z);
}
// Without a start value: right f(x, f(y, z)), left f(f(x, y), z); both f(x, y) for V2.
template <class F, class T> T foldr1(F&& f, const V2<T>& v)
{
    return std::invoke(f, v.x, v.y);
}
template <class F, class T> T foldr1(F&& f, const V3<T>& v)
{
    return std::invoke(f, v.x, std::invoke(f, v.y, v.z));
}
template <class F, class T> T foldl1(F&& f, const V2<T>& v)
{
    return std::invoke(f, v.x, v.y);
}
template <class F, class T> T foldl1(F&& f, const V3<T>& v)
{
    return std::invoke(f, std::invoke(f, v.x, v.y), v.z);
}
// Map and combine: combine(g x, combine(g y, g z)).
template <class C, class G, class T> auto foldMap(C&& combine, G&& g, const V2<T>& v)
{
    return std::invoke(combine, std::invoke(g, v.x), std::invoke(g, v.y));
}
template <class C, class G, class T> auto foldMap(C&& combine, G&& g, const V3<T>& v)
{
    return std::invoke(combine, std::invoke(g, v.x),
                       std::invoke(combine, std::invoke(g, v.y), std::invoke(g, v.z)));
}
// combine(x, combine(y, z)).
template <class C, class T> T fold(C&& combine, const V2<T>& v)
{
    return foldr1(combine, v);
}
template <class C, class T> T fold(C&& combine, const V3<T>& v)
{
    return foldr1(combine, v);
}
// Runs g on x, y, z in this order and builds the vector of the results.
template <class G, class T> auto traverse(G&& g, const V2<T>& v)
{
    return V2{std::invoke(g, v.x), std::invoke(g, v.y)};
}
template <class G, class T> auto traverse(G&& g, const V3<T>& v)
{
    return V3{std::invoke(g, v.x), std::invoke(g, v.y), std::invoke(g, v.z)};
}
// Runs the actions held in the components, in component order.
template <class A> auto sequence(const V2<A>& v)
{
    return traverse([](const A& action) { return std::invoke(action); }, v);
}
template <class A> auto sequence(const V3<A>& v)
{
    return traverse([](const A& action) { return std::invoke(action); }, v);
}

// Textual form: "V3 " and the components at precedence 11, parenthesised at 11 and above.
inline void showsPrec(std::string& out, int d, float v)
{
    Vexlin::Core::showFloat(out, d, v);
}
template <class T> void showsPrec(std::string& out, int d, const V2<T>& v);
template <class T> void showsPrec(std::string& out, int d, const V3<T>& v);
template <class T> void showsPrec(std::string& out, int d, const V2<T>& v)
{
    if (d >= 11) {
        out += '(';
    }
    out += "V2 ";
    showsPrec(out, 11, v.x);
    out += ' ';
    showsPrec(out, 11, v.y);
    if (d >= 11) {
        out += ')';
    }
}
template <class T> void showsPrec(std::string& out, int d, const V3<T>& v)
{
    if (d >= 11) {
        out += '(';
    }
    out += "V3 ";
    showsPrec(out, 11, v.x);
    out += ' ';
    showsPrec(out, 11, v.y);
    out += ' ';
    showsPrec(out, 11, v.z);
    if (d >= 11) {
        out += ')';
    }
}
template <class V> std::string show(const V& v)
{
    std::string out;
    showsPrec(out, 0, v);
    return out;
}
template <class V> void showList(std::string& out, const std::vector<V>& vs)
{
    out += '[';
    for (std::size_t i = 0; i < vs.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        showsPrec(out, 0, vs[i]);
    }
    out += ']';
}

// ---------------------------------------------------------------------------------------------
// Vector operations.

// ((0 + x x) + y y) + z z
template <class T> T norm2V3(const V3<T>& v)
{
    return ((fromInteger<T>(0) + v.x * v.x) + v.y * v.y) + v.z * v.z;
}
template <class T> T normV3(const V3<T>& v)
{
    return Knot::sqrt(norm2V3(v));
}
template <class T> T norm2V2(const V2<T>& v)
{
    return (fromInteger<T>(0) + v.x * v.x) + v.y * v.y;
}
template <class T> T normV2(const V2<T>& v)
{
    return Knot::sqrt(norm2V2(v));
}
// s always the left factor.
template <class T> V3<T> mulSV3(const T& s, const V3<T>& v)
{
    return {s * v.x, s * v.y, s * v.z};
}
// ((0 + v.x m1) + v.y m2) + v.z m3: the matrix's vectors are the images of the three axes.
template <class T> V3<T> mulMV3(const V3<V3<T>>& m, const V3<T>& v)
{
    return ((fromInteger<V3<T>>(0) + mulSV3(v.x, m.x)) + mulSV3(v.y, m.y)) + mulSV3(v.z, m.z);
}
// k v with k = 1 / sqrt (norm2V3 v), k one shared value.
template <class T> V3<T> unitV3(const V3<T>& v)
{
    const T k = fromInteger<T>(1) / Knot::sqrt(norm2V3(v));
    return {k * v.x, k * v.y, k * v.z};
}
template <class T> V3<T> crossV3(const V3<T>& a, const V3<T>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// V3 (V2 a b) (V2 c d) (V2 e f) -> V2 (V3 a c e) (V3 b d f)
template <class T> V2<V3<T>> transpose32(const V3<V2<T>>& m)
{
    return {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}};
}
template <class T> T sqr(const T& x)
{
    return x * x;
}
// (sin x, cos x)
template <class T> std::pair<T, T> sinCos(const T& x)
{
    return {Knot::sin(x), Knot::cos(x)};
}

// ---------------------------------------------------------------------------------------------
// Sampling over the unit parameter range.

// f(0/n), f(1/n), ..., f(n/n); empty for n < 0. A is the parameter's number type.
template <class A, class F> auto sampleCurve(std::int64_t n, F&& f)
{
    std::vector<std::decay_t<std::invoke_result_t<F&, const A&>>> out;
    if (n < 0) {
        return out;
    }
    const A an = fromInteger<A>(n);
    for (std::int64_t i = 0; i <= n; ++i) {
        out.push_back(std::invoke(f, fromInteger<A>(i) / an));
    }
    return out;
}

// f(V2 (i/nx) (j/ny)) for i = 0 .. nx (outer), j = 0 .. ny (inner); empty when either is negative.
template <class A, class F> auto samplePatch(std::int64_t nx, std::int64_t ny, F&& f)
{
    std::vector<std::decay_t<std::invoke_result_t<F&, const V2<A>&>>> out;
    if (nx < 0 || ny < 0) {
        return out;
    }
    const A ax = fromInteger<A>(nx);
    const A ay = fromInteger<A>(ny);
    for (std::int64_t i = 0; i <= nx; ++i) {
        const A u = fromInteger<A>(i) / ax;
        for (std::int64_t j = 0; j <= ny; ++j) {
            out.push_back(std::invoke(f, V2<A>{u, fromInteger<A>(j) / ay}));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Point transforms. Fixed arguments first, the point last; unnamed components pass unchanged.

template <class T> V3<T> translateX(const T& d, const V3<T>& v)
{
    return {d + v.x, v.y, v.z};
}
template <class T> V3<T> translateY(const T& d, const V3<T>& v)
{
    return {v.x, d + v.y, v.z};
}
template <class T> V3<T> translateZ(const T& d, const V3<T>& v)
{
    return {v.x, v.y, d + v.z};
}
template <class T> V3<T> magnifyX(const T& m, const V3<T>& v)
{
    return {m * v.x, v.y, v.z};
}
template <class T> V3<T> magnifyY(const T& m, const V3<T>& v)
{
    return {v.x, m * v.y, v.z};
}
template <class T> V3<T> magnifyZ(const T& m, const V3<T>& v)
{
    return {v.x, v.y, m * v.z};
}
template <class T> V3<T> magnify(const T& m, const V3<T>& v)
{
    return mulSV3(m, v);
}
// Turns +x towards +y by a (radians).
template <class T> V3<T> rotateXY(const T& a, const V3<T>& v)
{
    const T c = Knot::cos(a);
    const T s = Knot::sin(a);
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}
// Turns +x towards +z.
template <class T> V3<T> rotateXZ(const T& a, const V3<T>& v)
{
    const T c = Knot::cos(a);
    const T s = Knot::sin(a);
    return {c * v.x - s * v.z, v.y, s * v.x + c * v.z};
}
// Turns +y towards +z.
template <class T> V3<T> rotateYZ(const T& a, const V3<T>& v)
{
    const T c = Knot::cos(a);
    const T s = Knot::sin(a);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
// Rotates about z by k full turns per unit of height.
template <class T> V3<T> twistZ(const T& k, const V3<T>& v)
{
    const T a = ((fromInteger<T>(2) * pi<T>()) * k) * v.z;
    const T c = Knot::cos(a);
    const T s = Knot::sin(a);
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}
template <class T> V3<T> projectionZ(const V3<T>& v)
{
    return {v.z * v.x, v.z * v.y, v.z};
}
// (radius, angle in turns, height) -> point.
template <class T> V3<T> invPolarXY(const V3<T>& p)
{
    const T a = (fromInteger<T>(2) * pi<T>()) * p.y;
    return {p.x * Knot::cos(a), p.x * Knot::sin(a), p.z};
}
// (radius, angle in radians, height) -> point.
template <class T> V3<T> invPolarXY_(const V3<T>& p)
{
    return {p.x * Knot::cos(p.y), p.x * Knot::sin(p.y), p.z};
}
// The cylinder of radius r about z: height u, angle v in turns.
template <class T> V3<T> cylinderZ(const T& r, const V2<T>& p)
{
    return invPolarXY(V3<T>{r, p.y, p.x});
}
template <class T> auto cylinderZ(const T& r)
{
    return [r](const V2<T>& p) { return cylinderZ(r, p); };
}

// ---------------------------------------------------------------------------------------------
// Curves and planes.

// clang-format off
inline constexpr auto planeXY = []<class T>(const V2<T>& p) { return V3<T>{p.x, p.y, fromInteger<T>(0)}; };
inline constexpr auto planeYZ = []<class T>(const V2<T>& p) { return V3<T>{fromInteger<T>(0), p.x, p.y}; };
inline constexpr auto planeZX = []<class T>(const V2<T>& p) { return V3<T>{p.y, fromInteger<T>(0), p.x}; };
inline constexpr auto planeZY = []<class T>(const V2<T>& p) { return V3<T>{fromInteger<T>(0), p.y, p.x}; };
inline constexpr auto lineX = []<class T>(const T& t) { return V3<T>{t, fromInteger<T>(0), fromInteger<T>(0)}; };
inline constexpr auto lineY = []<class T>(const T& t) { return V3<T>{fromInteger<T>(0), t, fromInteger<T>(0)}; };
inline constexpr auto lineZ = []<class T>(const T& t) { return V3<T>{fromInteger<T>(0), fromInteger<T>(0), t}; };
// clang-format on

// The unit circle in the xy plane, one turn for t from 0 to 1.
inline constexpr auto unKnot = []<class T>(const T& t) {
    const T k = (fromInteger<T>(2) * pi<T>()) * t;
    return V3<T>{Knot::cos(k), Knot::sin(k), fromInteger<T>(0)};
};

// Winds p times around the z axis and q times around the core circle of radius 2.
inline auto torusKnot(std::int64_t p, std::int64_t q)
{
    return [p, q]<class T>(const T& t) {
        const T w = (fromInteger<T>(2) * pi<T>()) * t;
        const T a = w * fromInteger<T>(p);
        const T b = w * fromInteger<T>(q);
        const T rho = Knot::cos(b) + fromInteger<T>(2);
        return V3<T>{rho * Knot::cos(a), rho * Knot::sin(a), -Knot::sin(b)};
    };
}

// Component i: cos ((2 π) (n_i t + φ_i)), each component with its own 2 π.
inline auto lissajousKnot(V3<std::int64_t> n, V3<Rational> phase)
{
    return [n, phase]<class T>(const T& t) {
        const auto component = [&t](std::int64_t ni, Rational fi) {
            const T m = (fromInteger<T>(ni) * t) + fromRational<T>(fi.num, fi.den);
            return Knot::cos((fromInteger<T>(2) * pi<T>()) * m);
        };
        const T x = component(n.x, phase.x);
        const T y = component(n.y, phase.y);
        const T z = component(n.z, phase.z);
        return V3<T>{x, y, z};
    };
}

// Radius r, rising h per turn, parametrised by arc length s.
template <class T> V3<T> helix(const T& r, const T& h, const T& s)
{
    const T b = h / (fromInteger<T>(2) * pi<T>());
    const T theta = s / Knot::sqrt((r * r) + (b * b));
    return invPolarXY_(V3<T>{r, theta, b * theta});
}
template <class T> auto helix(const T& r, const T& h)
{
    return [r, h](const T& s) { return helix(r, h, s); };
}

// Radius c θ at the angle θ + φ.
template <class T> V3<T> archimedeanSpiral(const T& c, const T& phi, const T& theta)
{
    const T rho = c * theta;
    const T alpha = theta + phi;
    return invPolarXY_(V3<T>{rho, alpha, fromInteger<T>(0)});
}
template <class T> auto archimedeanSpiral(const T& c, const T& phi)
{
    return [c, phi](const T& theta) { return archimedeanSpiral(c, phi, theta); };
}

// The same spiral, parametrised so that θ grows like the square root of s.
template <class T> V3<T> archimedeanSpiralN(const T& c, const T& phi, const T& s)
{
    const T theta = Knot::sqrt((s / c) + fromInteger<T>(1)) + -fromInteger<T>(1);
    return archimedeanSpiral(c, phi, theta);
}
template <class T> auto archimedeanSpiralN(const T& c, const T& phi)
{
    return [c, phi](const T& s) { return archimedeanSpiralN(c, phi, s); };
}

// Radius c exp (b θ) at the angle θ.
template <class T> V3<T> logarithmicSpiral(const T& c, const T& b, const T& theta)
{
    const T rho = c * Knot::exp(b * theta);
    return invPolarXY_(V3<T>{rho, theta, fromInteger<T>(0)});
}
template <class T> auto logarithmicSpiral(const T& c, const T& b)
{
    return [c, b](const T& theta) { return logarithmicSpiral(c, b, theta); };
}

// The surface along its diagonal: S (V2 t t).
template <class S> auto diagonalCurve(S surface)
{
    return [surface]<class T>(const T& t) { return std::invoke(surface, V2<T>{t, t}); };
}

// Turns per unit of arc length of helix r h.
template <class T> T helixTurn(const T& r, const T& h)
{
    const T w = (fromInteger<T>(2) * pi<T>()) * r;
    return fromInteger<T>(1) / Knot::sqrt((w * w) + (h * h));
}
// Rise per unit of arc length of helix r h.
template <class T> T helixHeight(const T& r, const T& h)
{
    const T w = ((fromInteger<T>(2) * pi<T>()) * r) / h;
    return fromInteger<T>(1) / Knot::sqrt((w * w) + fromInteger<T>(1));
}
// Arc length of the spiral of radius c θ from angle 0 to θ.
template <class T> T archimedeanSpiralLength(const T& c, const T& theta)
{
    return (fromRational<T>(1, 2) * c) *
           ((theta * Knot::sqrt(fromInteger<T>(1) + theta * theta)) + Knot::asinh(theta));
}
// Arc length of the spiral of radius c exp (b θ) from its centre to θ.
template <class T> T logarithmicSpiralLength(const T& c, const T& b, const T& theta)
{
    return ((c / b) * Knot::sqrt(fromInteger<T>(1) + b * b)) * Knot::exp(b * theta);
}

} // namespace Knot

// ---------------------------------------------------------------------------------------------
// The differentiation entry points the frames use (defined in AD.hpp).

namespace AD {
// f's result at the dual number (t, 1) with every dual number replaced by its derivative part.
template <class F, class T> auto derivative(const F& f, const T& t);
// f's result at the reverse-mode variables (p.x, p.y) with every number replaced by its V2 of
// partial derivatives (d/dp.x, d/dp.y).
template <class F, class T> auto jacobian(const F& f, const Knot::V2<T>& p);
} // namespace AD

namespace Knot {

// ---------------------------------------------------------------------------------------------
// Curve frames.

// The first derivative c'(t) (the velocity, not normalised).
template <class C, class T> V3<T> normalCurve(const C& c, const T& t)
{
    return AD::derivative(c, t);
}

// The second derivative: the derivative of the curve t -> c'(t).
template <class C, class T> V3<T> secondDerivative(const C& c, const T& t)
{
    return normalCurve([&c](const auto& s) { return normalCurve(c, s); }, t);
}

// (N, B, T): N = unit c'', T = unit c', B = T x N (neither made orthogonal nor normalised).
template <class C, class T> V3<V3<T>> frenetFrame(const C& c, const T& t)
{
    const V3<T> d1 = normalCurve(c, t);
    const V3<T> d2 = secondDerivative(c, t);
    const V3<T> tangent = unitV3(d1);
    const V3<T> normal = unitV3(d2);
    const V3<T> binormal = crossV3(tangent, normal);
    return {normal, binormal, tangent};
}

// (s N, c' x N, c'), s = |c'|.
template <class C, class T> V3<V3<T>> frenetFrame_(const C& c, const T& t)
{
    const V3<T> d1 = normalCurve(c, t);
    const V3<T> normal = unitV3(secondDerivative(c, t));
    const T speed = Knot::sqrt(norm2V3(d1));
    return {mulSV3(speed, normal), crossV3(d1, normal), d1};
}

// ---------------------------------------------------------------------------------------------
// Tubes, torus and surface normals.

// c(u) + (q(v) placed in the Frenet frame of c at u).
template <class C, class Q, class T> V3<T> tubularPatch(const C& c, const Q& q, const V2<T>& p)
{
    const V3<T> centre = std::invoke(c, p.x);
    const V3<V3<T>> frame = frenetFrame(c, p.x);
    const V3<T> section = std::invoke(q, p.y);
    return centre + mulMV3(frame, section);
}

// The tube of radius 1 around the circle of radius 4 in the xy plane.
template <class T> V3<T> torus(const V2<T>& p)
{
    const auto centre = []<class U>(const U& t) { return mulSV3(fromInteger<U>(4), unKnot(t)); };
    return tubularPatch(centre, unKnot, p);
}

// c(z) + x s N + y (c' x N) + 0 c', the frame of c at z.
template <class C, class T> V3<T> tubularNeighbourhood(const C& c, const V3<T>& p)
{
    const V3<T> centre = std::invoke(c, p.z);
    const V3<V3<T>> frame = frenetFrame_(c, p.z);
    return centre + mulMV3(frame, V3<T>{p.x, p.y, fromInteger<T>(0)});
}

// d/du x d/dv of the surface at (u, v), not normalised.
template <class F, class T> V3<T> normalPatch(const F& f, const V2<T>& p)
{
    const V2<V3<T>> partials = transpose32(AD::jacobian(f, p));
    return crossV3(partials.x, partials.y);
}

} // namespace Knot

#include "AD.hpp"
