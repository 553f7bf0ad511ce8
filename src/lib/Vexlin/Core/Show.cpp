/*
 * Prints primitive values by appending their text to the caller's string, leaving what is already
 * there untouched. Integers go through std::to_chars. A float first has NaN, sign, infinity and
 * zero dealt with, and only then enters an exact digit search on wide integers, whose digits and
 * exponent select fixed or exponent notation. Texts and byte strings share one escaping routine
 * that is told the following character, because some escapes need a separator before it. No state
 * is kept between calls.
 */
#include "Vexlin/Core/Show.hpp"

#include "Vexlin/Core/Utf8.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

namespace Vexlin::Core {

namespace {

// __extension__ keeps GCC and Clang from warning about the non-standard 128-bit type in pedantic
// builds.
__extension__ typedef unsigned __int128 UInt128;

// Unsigned integer of fixed width, enough for every scaled quantity of the float digit search
// (the largest stays below 2^200).
class Big {
public:
    // Limbs are stored least significant first, 5 * 64 = 320 bits in all. A carry out of the top
    // limb is dropped, so callers must keep their values within that width.
    static constexpr int Limbs = 5;

    explicit Big(std::uint64_t value = 0) { limbs_[0] = value; }

    void mulSmall(std::uint64_t factor)
    {
        UInt128 carry = 0;
        for (auto& limb : limbs_) {
            // This cannot overflow: (2^64 - 1)^2 plus a carry below 2^64 is still less than 2^128.
            // The high half becomes the carry for the next limb.
            UInt128 product = static_cast<UInt128>(limb) * factor + carry;
            limb = static_cast<std::uint64_t>(product);
            carry = product >> 64;
        }
    }

    void mulPow10(int count)
    {
        static constexpr std::uint64_t pow10[] = {1,
                                                  10,
                                                  100,
                                                  1000,
                                                  10000,
                                                  100000,
                                                  1000000,
                                                  10000000,
                                                  100000000,
                                                  1000000000,
                                                  10000000000,
                                                  100000000000,
                                                  1000000000000,
                                                  10000000000000,
                                                  100000000000000,
                                                  1000000000000000,
                                                  10000000000000000,
                                                  100000000000000000,
                                                  1000000000000000000};
        // The table ends at 10^18, so larger powers are applied in pieces: a count of 44
        // multiplies by 10^18 twice and then by 10^8. The count must not be negative, since it
        // ends up as the table index.
        while (count > 18) {
            mulSmall(pow10[18]);
            count -= 18;
        }
        mulSmall(pow10[count]);
    }

    void shiftLeft(int bits)
    {
        const int whole = bits / 64;
        const int part = bits % 64;
        // Goes from the top limb down so that the lower limbs it reads are still unshifted. A
        // shift by 151 moves 2 whole limbs and 23 bits. The case part == 0 is separate because
        // shifting a 64-bit value by 64 is undefined.
        for (int i = Limbs - 1; i >= 0; --i) {
            std::uint64_t high = i - whole >= 0 ? limbs_[i - whole] : 0;
            std::uint64_t low = i - whole - 1 >= 0 ? limbs_[i - whole - 1] : 0;
            limbs_[i] = part == 0 ? high : (high << part) | (low >> (64 - part));
        }
    }

    void add(const Big& other)
    {
        UInt128 carry = 0;
        for (int i = 0; i < Limbs; ++i) {
            UInt128 sum = static_cast<UInt128>(limbs_[i]) + other.limbs_[i] + carry;
            limbs_[i] = static_cast<std::uint64_t>(sum);
            carry = sum >> 64;
        }
    }

    // Requires *this >= other.
    void sub(const Big& other)
    {
        std::uint64_t borrow = 0;
        for (int i = 0; i < Limbs; ++i) {
            std::uint64_t a = limbs_[i];
            std::uint64_t b = other.limbs_[i];
            std::uint64_t diff = a - b - borrow;
            // The unsigned difference wraps by itself. A borrow also passes on when the limbs are
            // equal and one was already pending, as in 0 - 0 - 1.
            borrow = (a < b || (a == b && borrow)) ? 1 : 0;
            limbs_[i] = diff;
        }
    }

    friend int cmp(const Big& a, const Big& b)
    {
        for (int i = Limbs - 1; i >= 0; --i) {
            if (a.limbs_[i] != b.limbs_[i]) {
                return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
            }
        }
        return 0;
    }

    friend Big operator+(Big a, const Big& b)
    {
        a.add(b);
        return a;
    }

private:
    std::array<std::uint64_t, Limbs> limbs_{};
};

// Shortest digits strictly inside the rounding interval of a finite float above zero, as
// 0.d1..dn * 10^exponent. The search keeps v / 10^k as r / s and the distances to the
// interval ends as mUp / s and mDn / s, all exact.
void positiveDigits(float value, std::string& digits, int& exponent)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xff;
    const std::uint32_t fraction = bits & 0x7fffff;
    std::uint64_t mantissa;
    int power; // value = mantissa * 2^power
    // Subnormals have no implicit leading bit but share the exponent of biased 1, which is 1 - 150
    // = -149.
    if (biased == 0) {
        mantissa = fraction;
        power = -149;
    } else {
        mantissa = fraction | 0x800000;
        power = static_cast<int>(biased) - 150;
    }
    // In units of 2^(power-2): value = 4m, upper end 4m + 2, lower end 4m - 2, or 4m - 1 at a
    // power of two whose lower neighbour is half as far away.
    const bool narrowBelow = fraction == 0 && biased > 1;
    Big r(4 * mantissa);
    Big mUp(2);
    Big mDn(narrowBelow ? 1 : 2);
    Big s(1);
    if (power - 2 >= 0) {
        r.shiftLeft(power - 2);
        mUp.shiftLeft(power - 2);
        mDn.shiftLeft(power - 2);
    } else {
        // A negative power scales the denominator instead, so that everything stays an integer.
        // The smallest power, -149, shifts s by 151 bits.
        s.shiftLeft(2 - power);
    }
    // Only an estimate: the logarithm is rounded, and the interval's upper end may lie beyond a
    // power of ten that the value does not exceed. The two loops below correct it with exact
    // comparisons.
    int k = static_cast<int>(std::ceil(std::log10(static_cast<double>(value))));
    if (k >= 0) {
        s.mulPow10(k);
    } else {
        r.mulPow10(-k);
        mUp.mulPow10(-k);
        mDn.mulPow10(-k);
    }
    // k := the least exponent with upper end <= 10^k.
    while (cmp(r + mUp, s) > 0) {
        s.mulSmall(10);
        ++k;
    }
    // Lowers k while ten times the upper end still fits under s. The numerators are multiplied
    // rather than s divided, which keeps the arithmetic exact.
    for (;;) {
        Big high = r + mUp;
        high.mulSmall(10);
        if (cmp(high, s) > 0) {
            break;
        }
        r.mulSmall(10);
        mUp.mulSmall(10);
        mDn.mulSmall(10);
        --k;
    }
    exponent = k;
    digits.clear();
    // Each round yields one digit. For 0.5, r = 2^25 and s = 2^26: ten times r holds s five times
    // with nothing left, so the search stops with the digit 5 and exponent 0.
    for (;;) {
        r.mulSmall(10);
        mUp.mulSmall(10);
        mDn.mulSmall(10);
        int digit = 0;
        // r was below s before the multiplication by ten, so at most nine subtractions are needed.
        while (cmp(r, s) >= 0) {
            r.sub(s);
            ++digit;
        }
        // r is now what the digits so far leave out. Stopping here is below the value by r, and
        // raising the digit is above it by s - r; each is accepted only if strictly closer than
        // its interval end.
        const bool lowInside = cmp(r, mDn) < 0;
        const bool highInside = cmp(r + mUp, s) > 0;
        if (!lowInside && !highInside) {
            digits.push_back(static_cast<char>('0' + digit));
            continue;
        }
        bool roundUp;
        if (lowInside && highInside) {
            Big twice = r;
            twice.mulSmall(2);
            roundUp = cmp(twice, s) >= 0; // equally close: the larger candidate
        } else {
            roundUp = highInside;
        }
        digits.push_back(static_cast<char>('0' + digit + (roundUp ? 1 : 0)));
        break;
    }
    // A rounded-up last digit never reaches 10: the longer prefix would have ended the search
    // one step earlier. Carry anyway so a broken invariant cannot print a non-digit.
    for (std::size_t i = digits.size(); i-- > 0;) {
        // The character after '9' marks a digit of 10. A lone one would become "10" with the
        // exponent raised by one, and the trailing zero is then removed below.
        if (digits[i] <= '9') {
            break;
        }
        digits[i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            ++exponent;
        } else {
            ++digits[i - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
}

void appendDecimal(std::string& out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendDecimal(std::string& out, int value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Indexed by character code, so the order matters: entry 7 is "a" and entry 14 is "SO".
constexpr std::array<const char*, 32> controlNames = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                                      "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// One character of a quoted text, `next` being the character after it (or -1).
void showChar(std::string& out, std::uint32_t c, std::int64_t next)
{
    if (c == '"') {
        out += "\\\"";
    } else if (c == '\\') {
        out += "\\\\";
    } else if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
    } else if (c == 127) {
        out += "\\DEL";
    } else if (c > 127) {
        out += '\\';
        appendDecimal(out, static_cast<std::uint64_t>(c));
        // Without the separator a following digit would read as part of the number: code 200 and
        // then '1' prints \200\&1, not \2001.
        if (next >= '0' && next <= '9') {
            out += "\\&";
        }
    } else {
        out += '\\';
        out += controlNames[c];
        // \SO directly before an H would read as \SOH, the escape for code 1.
        if (c == 14 && next == 'H') {
            out += "\\&";
        }
    }
}

} // namespace

void showBool(std::string& out, bool value)
{
    out += value ? "True" : "False";
}

void showSigned(std::string& out, int level, std::int64_t value)
{
    const bool wrap = value < 0 && level > 6;
    if (wrap) {
        out += '(';
    }
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    if (wrap) {
        out += ')';
    }
}

void showUnsigned(std::string& out, std::uint64_t value)
{
    appendDecimal(out, value);
}

void showFloat(std::string& out, int level, float value)
{
    // Tested before the sign, because a NaN can have its sign bit set and must still print bare.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // signbit also catches negative zero, which value < 0 would miss. The recursive call gets a
    // value with a clear sign bit, so it goes one level deep, and level 0 because any parentheses
    // are already written here.
    if (std::signbit(value)) {
        const bool wrap = level > 6;
        if (wrap) {
            out += '(';
        }
        out += '-';
        showFloat(out, 0, -value);
        if (wrap) {
            out += ')';
        }
        return;
    }
    if (std::isinf(value)) {
        out += "Infinity";
        return;
    }
    // Zero must not reach the digit search, which takes a logarithm and needs a value above zero.
    if (value == 0.0f) {
        out += "0.0";
        return;
    }
    std::string digits;
    int e = 0;
    positiveDigits(value, digits, e);
    if (e == 0) {
        out += "0.";
        out += digits;
    } else if (e > 0 && e <= 7) {
        const std::size_t whole = static_cast<std::size_t>(e);
        // Too few digits to reach the decimal point are padded with zeros: 1200 has digits "12"
        // and e = 4 and prints "1200.0". Otherwise the point falls inside them: "125" with e = 2
        // gives "12.5".
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, whole);
            out += '.';
            out.append(digits, whole);
        }
    } else {
        // Moving the point behind the first digit lowers the exponent by one: 0.05 has digits "5"
        // and e = -1 and prints "5.0e-2".
        out += digits[0];
        out += '.';
        if (digits.size() > 1) {
            out.append(digits, 1);
        } else {
            out += '0';
        }
        out += 'e';
        appendDecimal(out, e - 1);
    }
}

void showText(std::string& out, std::string_view utf8)
{
    out += '"';
    std::size_t pos = 0;
    std::size_t length = 0;
    if (pos < utf8.size()) {
        std::uint32_t current = decodeUtf8(utf8, pos, length);
        // Each character is decoded once, as the lookahead of the one before it, and then becomes
        // current; length always belongs to the character at pos.
        for (;;) {
            pos += length;
            if (pos >= utf8.size()) {
                showChar(out, current, -1);
                break;
            }
            const std::uint32_t next = decodeUtf8(utf8, pos, length);
            showChar(out, current, next);
            current = next;
        }
    }
    out += '"';
}

void showBytes(std::string& out, std::string_view bytes)
{
    out += '"';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The casts to unsigned char keep bytes from 128 up at 128 .. 255 where char is signed.
        // The -1 for the end cannot equal a byte.
        const std::int64_t next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : -1;
        showChar(out, static_cast<unsigned char>(bytes[i]), next);
    }
    out += '"';
}

} // namespace Vexlin::Core
