// Textual forms of booleans, integers, floats, texts and byte strings.

#include "Vexlin/Core/Show.hpp"
#include "CoreTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using CoreTest::showAt;

namespace {

std::string floatText(float x, int level = 0)
{
    std::string out;
    showFloat(out, level, x);
    return out;
}

TEST(FloatText, ShortestDigitsAndNotation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int level;
        const char* text;
    };
    const Case cases[] = {
        {0.1f, 0, "0.1"},
        {1.0f, 0, "1.0"},
        {100.0f, 0, "100.0"},
        {1234567.0f, 0, "1234567.0"},
        {9999999.0f, 0, "9999999.0"},
        {10000000.0f, 0, "1.0e7"},
        {16777216.0f, 0, "1.6777216e7"},
        {0.05f, 0, "5.0e-2"},
        {0.01f, 0, "1.0e-2"},
        {0.0015f, 0, "1.5e-3"},
        {2.0f / 3.0f, 0, "0.6666667"},
        {3.14159265f, 0, "3.1415927"},
        {std::numeric_limits<float>::max(), 0, "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), 0, "1.0e-45"},
        {std::nextafter(0.1f, 0.0f), 0, "9.9999994e-2"},
        // An end of the rounding interval never counts, even where it has fewer digits.
        {4.3e9f, 0, "4.3000003e9"},
        // At and above 2^24 neighbours are 2, 4, ... apart; the interval is narrower below 2^25.
        {16777218.0f, 0, "1.6777218e7"},
        {33554432.0f, 0, "3.3554432e7"},
        {1.0e10f, 0, "1.0e10"},
        {std::ldexp(1.0f, 100), 0, "1.2676506e30"},
        {0.5f, 0, "0.5"},
        {12.5f, 0, "12.5"},
        {1000000.5f, 0, "1000000.5"},
        {std::numeric_limits<float>::min(), 0, "1.1754944e-38"},
        // Signs, zero and the special values.
        {0.0f, 11, "0.0"},
        {-0.0f, 0, "-0.0"},
        {-0.0f, 11, "(-0.0)"},
        {-1.5f, 6, "-1.5"},
        {-1.5f, 7, "(-1.5)"},
        {-2.5e-5f, 11, "(-2.5e-5)"},
        {nan, 11, "NaN"},
        {-nan, 11, "NaN"},
        {inf, 11, "Infinity"},
        {-inf, 6, "-Infinity"},
        {-inf, 7, "(-Infinity)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatText(c.value, c.level), c.text);
    }
}

// A positive decimal 0.digits * 10^exponent, digits without leading or trailing zeros.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal normalised(std::string digits, int exponent)
{
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        return {};
    }
    digits.erase(0, lead);
    exponent -= static_cast<int>(lead);
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, exponent};
}

// The exact decimal value of a double (glibc prints every digit it is asked for exactly).
Decimal exactDecimal(double x)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.300e", x);
    std::string text(buffer);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    return normalised(digits, std::atoi(text.c_str() + e + 1) + 1);
}

// Reads the printed form back into digits and exponent, checking the notation rule on the way.
Decimal parsePrinted(const std::string& text)
{
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        EXPECT_EQ(text[1], '.') << text;
        const std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
        Decimal d = normalised(digits, std::atoi(text.c_str() + e + 1) + 1);
        EXPECT_TRUE(d.exponent < 0 || d.exponent > 7) << text;
        return d;
    }
    const std::size_t point = text.find('.');
    EXPECT_NE(point, std::string::npos) << text;
    EXPECT_LT(point + 1, text.size()) << text;
    const std::string whole = text.substr(0, point);
    const std::string fraction = text.substr(point + 1);
    Decimal d =
        whole == "0" ? normalised(fraction, 0) : normalised(whole + fraction, static_cast<int>(whole.size()));
    EXPECT_TRUE(d.exponent >= 0 && d.exponent <= 7) << text;
    return d;
}

int compareDecimal(const Decimal& a, const Decimal& b)
{
    if (a.exponent != b.exponent) {
        return a.exponent < b.exponent ? -1 : 1;
    }
    const std::size_t n = std::max(a.digits.size(), b.digits.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = i < a.digits.size() ? a.digits[i] : '0';
        const char y = i < b.digits.size() ? b.digits[i] : '0';
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// The largest n-digit decimal at exponent e not above v (v at that exponent), and the next one.
Decimal truncated(const Decimal& v, std::size_t n)
{
    return normalised(v.digits.substr(0, n), v.exponent);
}

Decimal nextUp(const Decimal& v, std::size_t n)
{
    std::string digits = v.digits.substr(0, n);
    digits.append(n - digits.size(), '0');
    std::size_t i = n;
    while (i > 0 && digits[i - 1] == '9') {
        digits[--i] = '0';
    }
    if (i == 0) {
        return normalised("1", v.exponent + 1);
    }
    ++digits[i - 1];
    return normalised(digits, v.exponent);
}

// Checks the printed form of one positive finite float against the rule, with arithmetic
// independent of the printer: the text reads back to the same bits, lies strictly inside the
// rounding interval, no shorter digit string does, it is the closest candidate of its length
// (the larger one on a tie) and the exponent is the least whose power of ten is not below the
// interval's upper end.
void checkShortest(float value)
{
    const std::string text = floatText(value);
    SCOPED_TRACE(text);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(text.c_str(), nullptr)),
              std::bit_cast<std::uint32_t>(value));

    const float below = std::nextafter(value, 0.0f);
    const float above = std::nextafter(value, std::numeric_limits<float>::infinity());
    const double v = value;
    const double up = std::isinf(above) ? v - below : double(above) - v;
    const Decimal low = exactDecimal(v - (v - below) / 2);
    const Decimal high = exactDecimal(v + up / 2);
    const Decimal exact = exactDecimal(v);
    auto inside = [&](const Decimal& d) {
        return !d.digits.empty() && compareDecimal(low, d) < 0 && compareDecimal(d, high) < 0;
    };

    const Decimal printed = parsePrinted(text);
    const std::size_t n = printed.digits.size();
    const int e = printed.exponent;
    // The exponent: 10^(e-1) < upper end <= 10^e.
    EXPECT_LE(compareDecimal(high, normalised("1", e + 1)), 0);
    EXPECT_GT(compareDecimal(high, normalised("1", e)), 0);
    EXPECT_TRUE(inside(printed));

    if (exact.exponent < e) {
        // The value lies below 10^(e-1), which is then inside: one digit.
        EXPECT_EQ(printed.digits, "1");
        return;
    }
    ASSERT_EQ(exact.exponent, e);
    const Decimal down = truncated(exact, n);
    const Decimal upper = nextUp(exact, n);
    const std::string rest = exact.digits.size() > n ? exact.digits.substr(n) : "";
    const bool halfOrMore = !rest.empty() && rest[0] >= '5';
    bool wantUp;
    if (inside(down) && inside(upper)) {
        wantUp = halfOrMore;
    } else {
        wantUp = inside(upper);
    }
    EXPECT_EQ(compareDecimal(printed, wantUp ? upper : down), 0);
    if (n > 1) {
        EXPECT_FALSE(inside(truncated(exact, n - 1)));
        EXPECT_FALSE(inside(nextUp(exact, n - 1)));
    }
}

TEST(FloatText, ShortestInsideRoundingIntervalForManyFloats)
{
    std::vector<float> values;
    for (int p = -149; p <= 127; ++p) {
        const float two = std::ldexp(1.0f, p);
        values.push_back(two);
        values.push_back(std::nextafter(two, 0.0f));
        values.push_back(std::nextafter(two, std::numeric_limits<float>::infinity()));
    }
    for (std::uint32_t n = (1u << 24) - 8; n < (1u << 24) + 64; ++n) {
        values.push_back(static_cast<float>(n));
    }
    for (float x : {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::min(), 4.3e9f, 0.1f, 1.0e7f, 9999999.0f, 1.0e-10f}) {
        values.push_back(x);
    }
    std::mt19937 random(20240601);
    for (int i = 0; i < 60000; ++i) {
        const std::uint32_t bits = random() & 0x7fffffffu;
        if ((bits >> 23) != 0xff && bits != 0) {
            values.push_back(std::bit_cast<float>(bits));
        }
    }
    for (float value : values) {
        if (value == 0.0f) {
            continue;
        }
        checkShortest(value);
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

TEST(IntegerText, DecimalWithNegativesWrappedInArgumentPosition)
{
    EXPECT_EQ(showAt(0, std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(showAt(11, std::numeric_limits<std::int64_t>::min()), "(-9223372036854775808)");
    EXPECT_EQ(showAt(11, std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(showAt(6, std::int64_t{-3}), "-3");
    EXPECT_EQ(showAt(7, std::int64_t{-3}), "(-3)");
    EXPECT_EQ(showAt(11, std::int32_t{-2147483647 - 1}), "(-2147483648)");
    EXPECT_EQ(showAt(11, std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(showAt(11, std::int64_t{0}), "0");
    EXPECT_EQ(showAt(11, true), "True");
    EXPECT_EQ(showAt(11, false), "False");
}

TEST(StringText, EscapesOfTextsAndByteStrings)
{
    struct Case {
        std::string input;
        bool bytes;
        const char* text;
    };
    const Case cases[] = {
        {"time", false, R"("time")"},
        {"", false, R"("")"},
        {"say \"hi\"", false, R"("say \"hi\"")"},
        {"a\\b", false, R"("a\\b")"},
        {"tab\there\nnext\r", false, R"("tab\there\nnext\r")"},
        {"\a\b\v\f", false, R"("\a\b\v\f")"},
        // A decimal escape is kept apart from a following digit.
        {"\xC3\xA9"
         "1",
         false, R"("\233\&1")"},
        {"\xC3\xA9"
         "a",
         false, R"("\233a")"},
        {"\xE2\x82\xAC", false, R"("\8364")"},
        {"\xF0\x9F\x98\x80"
         "9",
         false, R"("\128512\&9")"},
        // \SO followed by H would read as \SOH.
        {"\x0EH", false, R"("\SO\&H")"},
        {"\x0E"
         "I",
         false, R"("\SOI")"},
        {"\x7F"
         "1",
         false, R"("\DEL1")"},
        {std::string("\0\x01\x06", 3), false, R"("\NUL\SOH\ACK")"},
        {"\x0F\x10\x1B\x1F", false, R"("\SI\DLE\ESC\US")"},
        {"\x01"
         "2",
         false, R"("\SOH2")"},
        // A byte that starts no well-formed sequence stands for itself.
        {"\xFF", false, R"("\255")"},
        {"\xC3", false, R"("\195")"},
        // Byte strings print each byte.
        {"time", true, R"("time")"},
        {"\xC8", true, R"("\200")"},
        {"\xC3\xA9"
         "1",
         true, R"("\195\169\&1")"},
        {"\x0EH\"", true, R"("\SO\&H\"")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        if (c.bytes) {
            showBytes(out, c.input);
        } else {
            showText(out, c.input);
        }
        EXPECT_EQ(out, c.text);
    }
    // Quoted forms are never wrapped.
    EXPECT_EQ(showAt(11, std::string("\"\\\n\xC3\xA9"
                                     "1\x0EH")),
              R"("\"\\\n\233\&1\SO\&H")");
    EXPECT_EQ(showAt(11, ByteString("")), R"("")");
}

} // namespace
