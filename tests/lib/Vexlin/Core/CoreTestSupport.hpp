#pragma once
// Helpers shared by the IR vocabulary tests.

#include "Vexlin/Core/Generic.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Vexlin::Core {

inline void PrintTo(Ordering o, std::ostream* os)
{
    *os << show(o);
}

} // namespace Vexlin::Core

namespace CoreTest {

template <class T> std::string showAt(int level, const T& x)
{
    using Vexlin::Core::showsPrec;
    std::string out;
    showsPrec(out, level, x);
    return out;
}

// The four boolean comparisons of a against b, as "lt le gt ge" flags ("1010" = lt and gt).
template <class T> std::string relations(const T& a, const T& b)
{
    std::string r;
    r += (a < b) ? '1' : '0';
    r += (a <= b) ? '1' : '0';
    r += (a > b) ? '1' : '0';
    r += (a >= b) ? '1' : '0';
    return r;
}

// What the comparisons say of a pair of values; gathered by a template, checked by plain code.
struct PairFacts {
    std::string a, b;
    Vexlin::Core::Ordering ab, ba, keyAB, keyBA;
    std::string relAB, relBA;
    bool equal, unequal;
    std::string max, min;
};

template <class T> PairFacts pairFacts(const T& a, const T& b)
{
    using Vexlin::Core::show;
    return {show(a),
            show(b),
            compare(a, b),
            compare(b, a),
            keyCompare(a, b),
            keyCompare(b, a),
            relations(a, b),
            relations(b, a),
            a == b,
            a != b,
            show(Vexlin::Core::max_(a, b)),
            show(Vexlin::Core::min_(a, b))};
}

inline void checkBelow(const PairFacts& f)
{
    using Vexlin::Core::Ordering;
    SCOPED_TRACE(f.a + "  <  " + f.b);
    EXPECT_EQ(f.ab, Ordering::LT);
    EXPECT_EQ(f.ba, Ordering::GT);
    EXPECT_EQ(f.relAB, "1100");
    EXPECT_EQ(f.relBA, "0011");
    EXPECT_FALSE(f.equal);
    EXPECT_TRUE(f.unequal);
    EXPECT_EQ(f.keyAB, Ordering::LT);
    EXPECT_EQ(f.keyBA, Ordering::GT);
    EXPECT_EQ(f.max, f.b);
    EXPECT_EQ(f.min, f.a);
}

// a is strictly below b by every comparison, in both orders, and in the key order.
template <class T> void expectBelow(const T& a, const T& b)
{
    checkBelow(pairFacts(a, b));
}

} // namespace CoreTest
