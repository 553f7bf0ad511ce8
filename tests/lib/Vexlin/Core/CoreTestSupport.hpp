#pragma once
// Helpers shared by the IR vocabulary tests.

#include "Vexlin/Core/Generic.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace Vexlin::Core {

inline void PrintTo(Ordering o, std::ostream* os) { *os << show(o); }

} // namespace Vexlin::Core

namespace CoreTest {

template <class T>
std::string showAt(int level, const T& x)
{
    using Vexlin::Core::showsPrec;
    std::string out;
    showsPrec(out, level, x);
    return out;
}

// The four boolean comparisons of a against b, as "lt le gt ge" flags ("1010" = lt and gt).
template <class T>
std::string relations(const T& a, const T& b)
{
    std::string r;
    r += (a < b) ? '1' : '0';
    r += (a <= b) ? '1' : '0';
    r += (a > b) ? '1' : '0';
    r += (a >= b) ? '1' : '0';
    return r;
}

// a is strictly below b by every comparison, in both orders, and in the key order.
template <class T>
void expectBelow(const T& a, const T& b)
{
    using Vexlin::Core::Ordering;
    SCOPED_TRACE(show(a) + "  <  " + show(b));
    EXPECT_EQ(compare(a, b), Ordering::LT);
    EXPECT_EQ(compare(b, a), Ordering::GT);
    EXPECT_EQ(relations(a, b), "1100");
    EXPECT_EQ(relations(b, a), "0011");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(keyCompare(a, b), Ordering::LT);
    EXPECT_EQ(keyCompare(b, a), Ordering::GT);
    EXPECT_EQ(show(Vexlin::Core::max_(a, b)), show(b));
    EXPECT_EQ(show(Vexlin::Core::min_(a, b)), show(a));
}

} // namespace CoreTest
