/*
 * Splits text into tokens and turns tokens into primitive values for the parser templates of
 * Read.hpp. `nextToken` settles only the kind and span of a token; the `read...At` functions fetch
 * it through `Input`, check its kind, then scan the same span again for the value. Both passes go
 * through the same scanners, so they agree on where a literal ends. A mismatch is reported as
 * false or as no hit, which lets the calling parser go on with other readings. `Input` holds the
 * state of one reading, a one-token cache and the stack of open parenthesis runs, while the parser
 * id counter is shared by the whole process.
 */
#include "Vexlin/Core/Read.hpp"

#include "Vexlin/Core/UnicodeTable.hpp"
#include "Vexlin/Core/Utf8.hpp"

#include <atomic>
#include <charconv>
#include <limits>

namespace Vexlin::Core {

namespace {

// Marks a failed literal scan; no position in a text can equal it.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool isSpace(char32_t c)
{
    // ASCII is decided here without the table: the blank and U+0009 .. U+000D.
    if (c < 0x80) {
        return c == ' ' || (c >= 0x09 && c <= 0x0d);
    }
    return Unicode::isSpace(c);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a digit in `base`, or -1. The letters are valued first and the base checked last,
// so '8' in base 8 and 'f' in base 10 both give -1, which is what ends a `digitRun`.
int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9') {
        v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        v = c - 'A' + 10;
    }
    return v >= 0 && v < base ? v : -1;
}

bool isSymbolChar(char c)
{
    return std::string_view("!@#$%&*+./<=>?\\^|:-~").find(c) != std::string_view::npos;
}

bool isPunctuationChar(char c)
{
    return std::string_view(",;()[]{}`").find(c) != std::string_view::npos;
}

// Compares the whole run, never a prefix: `=` is reserved, while `==` stays an ordinary symbol.
bool isReserved(std::string_view run)
{
    static constexpr std::string_view reserved[] = {"..", "::", "=", "\\", "|", "<-", "->", "@", "~", "=>"};
    for (std::string_view r : reserved) {
        if (run == r) {
            return true;
        }
    }
    return false;
}

// Returns the position of the first character that is not white space, or the text's size. It
// decodes whole characters because some white space takes several bytes in UTF-8.
std::size_t skipSpace(std::string_view text, std::size_t pos)
{
    while (pos < text.size()) {
        std::size_t length = 0;
        if (!isSpace(decodeUtf8(text, pos, length))) {
            break;
        }
        pos += length;
    }
    return pos;
}

// The parts of a number token.
struct NumberParts {
    // For `12.5e-3` the parts are whole `12`, fraction `5`, exponent `3` and `negativeExponent`
    // set. The views point into the scanned text and must not outlive it.
    int base = 10;
    std::string_view whole;    // integer digits (for based integers, the digits after the prefix)
    std::string_view fraction; // digits after the point, if any
    bool hasFraction = false;
    bool hasExponent = false;
    bool negativeExponent = false;
    std::string_view exponent; // exponent digits
    // The position just after the token's last character.
    std::size_t end = 0;
};

// Returns the first position that holds no digit of `base`; a result equal to `pos` means there
// was no digit.
std::size_t digitRun(std::string_view text, std::size_t pos, int base)
{
    while (pos < text.size() && digitValue(text[pos], base) >= 0) {
        ++pos;
    }
    return pos;
}

// A number token starting at `pos` (a decimal digit).
NumberParts scanNumber(std::string_view text, std::size_t pos)
{
    NumberParts n;
    // A prefix counts only when a digit of its base follows. `0x1F` is one token, but `0xg` falls
    // through to the decimal case, which ends after the `0` and leaves `xg` to be read as an
    // identifier.
    if (text[pos] == '0' && pos + 2 <= text.size()) {
        const char prefix = pos + 1 < text.size() ? text[pos + 1] : '\0';
        const int base = (prefix == 'x' || prefix == 'X') ? 16 : (prefix == 'o' || prefix == 'O') ? 8 : 0;
        if (base != 0 && pos + 2 < text.size() && digitValue(text[pos + 2], base) >= 0) {
            const std::size_t end = digitRun(text, pos + 2, base);
            n.base = base;
            n.whole = text.substr(pos + 2, end - pos - 2);
            n.end = end;
            return n;
        }
    }
    std::size_t p = digitRun(text, pos, 10);
    n.whole = text.substr(pos, p - pos);
    // The point belongs to the number only when a digit follows it, so `1.` ends after the `1` and
    // the point starts a token of its own.
    if (p + 1 < text.size() && text[p] == '.' && isDigit(text[p + 1])) {
        const std::size_t end = digitRun(text, p + 1, 10);
        n.hasFraction = true;
        n.fraction = text.substr(p + 1, end - p - 1);
        p = end;
    }
    // The exponent is tried on a separate position `q`; `p` moves only once a digit is found. In
    // `2e+` the token therefore ends after the `2`.
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        bool negative = false;
        if (q < text.size() && (text[q] == '+' || text[q] == '-')) {
            negative = text[q] == '-';
            ++q;
        }
        if (q < text.size() && isDigit(text[q])) {
            const std::size_t end = digitRun(text, q, 10);
            n.hasExponent = true;
            n.negativeExponent = negative;
            n.exponent = text.substr(q, end - q);
            p = end;
        }
    }
    n.end = p;
    return n;
}

// --- escapes and literals ------------------------------------------------------------------

constexpr std::string_view controlNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                             "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                             "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                             "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// `Empty` is an escape that is valid but adds no character, so callers must not use `c` after it.
enum class Escape { Invalid, Char, Empty };

// The escape after a backslash at `pos`; sets the character and the position after it.
Escape readEscape(std::string_view text, std::size_t pos, bool inString, char32_t& c, std::size_t& end)
{
    if (pos >= text.size()) {
        return Escape::Invalid;
    }
    const char first = text[pos];
    // Parallel to `letterCodes`: position i in one belongs to position i in the other, so `n` at 3
    // gives 10.
    static constexpr std::string_view letters = "abfnrtv";
    static constexpr char32_t letterCodes[] = {7, 8, 12, 10, 13, 9, 11};
    if (const auto i = letters.find(first); i != std::string_view::npos) {
        c = letterCodes[i];
        end = pos + 1;
        return Escape::Char;
    }
    if (first == '\\' || first == '"' || first == '\'') {
        c = static_cast<unsigned char>(first);
        end = pos + 1;
        return Escape::Char;
    }
    if (first == '^') {
        if (pos + 1 < text.size() && text[pos + 1] >= '@' && text[pos + 1] <= '_') {
            // '@' .. '_' are 32 consecutive codes, so the subtraction gives 0 .. 31; `^A` is 1.
            c = static_cast<char32_t>(text[pos + 1] - '@');
            end = pos + 2;
            return Escape::Char;
        }
        return Escape::Invalid;
    }
    int base = 0;
    // For a decimal code the first digit is already at `pos`; the `o` and `x` forms step over
    // their letter first.
    std::size_t digits = pos;
    if (isDigit(first)) {
        base = 10;
    } else if (first == 'o' || first == 'O') {
        base = 8;
        ++digits;
    } else if (first == 'x' || first == 'X') {
        base = 16;
        ++digits;
    }
    if (base != 0) {
        // Takes as many digits as there are, so `\123` is one character and not `\12` followed by
        // `3`.
        const std::size_t stop = digitRun(text, digits, base);
        if (stop == digits) {
            return Escape::Invalid;
        }
        std::uint32_t code = 0;
        for (std::size_t i = digits; i < stop; ++i) {
            code = code * static_cast<std::uint32_t>(base) +
                   static_cast<std::uint32_t>(digitValue(text[i], base));
            // Checked after every digit, so an arbitrarily long code cannot overflow: the value
            // before a step is at most 0x10ffff, and sixteen times that plus 15 still fits in 32
            // bits.
            if (code > 0x10ffff) {
                return Escape::Invalid;
            }
        }
        c = code;
        end = stop;
        return Escape::Char;
    }
    // The longest control name (SOH before SO), then SP and DEL.
    std::size_t best = 0;
    // The index in `controlNames` is the character code. The strict comparison keeps the longer
    // match: for `SOH`, index 1 sets `best` to 3, and `SO` at index 14 no longer replaces it.
    for (std::size_t i = 0; i < std::size(controlNames); ++i) {
        const std::string_view name = controlNames[i];
        if (name.size() > best && text.substr(pos, name.size()) == name) {
            best = name.size();
            c = static_cast<char32_t>(i);
        }
    }
    if (text.substr(pos, 2) == "SP") {
        best = 2;
        c = 32;
    } else if (text.substr(pos, 3) == "DEL") {
        best = 3;
        c = 127;
    }
    if (best > 0) {
        end = pos + best;
        return Escape::Char;
    }
    // `\&` ends an escape that would otherwise run on: `\12\&3` is code 12 followed by `3`. A
    // character literal has no place for an escape that yields nothing, hence the test of
    // `inString`.
    if (inString && first == '&') {
        end = pos + 1;
        return Escape::Empty;
    }
    if (inString) {
        // A gap: white space up to a closing backslash.
        const std::size_t p = skipSpace(text, pos);
        // At least one white space character is required. A backslash directly after the first one
        // was already taken above as an escaped backslash.
        if (p > pos && p < text.size() && text[p] == '\\') {
            end = p + 1;
            return Escape::Empty;
        }
    }
    return Escape::Invalid;
}

// A character literal at `pos` (the opening apostrophe); npos when invalid.
std::size_t scanCharLiteral(std::string_view text, std::size_t pos, char32_t* out)
{
    std::size_t p = pos + 1;
    // An empty literal is rejected, and so is a bare apostrophe as the character; it has to be
    // written `\'`.
    if (p >= text.size() || text[p] == '\'') {
        return npos;
    }
    char32_t c = 0;
    if (text[p] == '\\') {
        std::size_t end = 0;
        // Demands `Char`, since this literal must hold exactly one character.
        if (readEscape(text, p + 1, false, c, end) != Escape::Char) {
            return npos;
        }
        p = end;
    } else {
        std::size_t length = 0;
        c = decodeUtf8(text, p, length);
        p += length;
    }
    if (p >= text.size() || text[p] != '\'') {
        return npos;
    }
    // `nextToken` passes null because it needs only the end; `readCharAt` scans again to get the
    // character.
    if (out) {
        *out = c;
    }
    return p + 1;
}

// A text literal at `pos` (the opening double quote); npos when invalid or unterminated.
std::size_t scanTextLiteral(std::string_view text, std::size_t pos, std::u32string* out)
{
    // Characters are appended to `out` without clearing it, and a failed scan may leave some
    // behind. `readCharsAt` avoids both by clearing first and scanning only spans that `nextToken`
    // has already accepted.
    std::size_t p = pos + 1;
    while (p < text.size()) {
        const char ch = text[p];
        if (ch == '"') {
            return p + 1;
        }
        if (ch == '\\') {
            char32_t c = 0;
            std::size_t end = 0;
            const Escape e = readEscape(text, p + 1, true, c, end);
            if (e == Escape::Invalid) {
                return npos;
            }
            if (e == Escape::Char && out) {
                out->push_back(c);
            }
            p = end;
        } else {
            std::size_t length = 0;
            // Anything but a quote or a backslash stands for itself, line breaks included.
            const char32_t c = decodeUtf8(text, p, length);
            if (out) {
                out->push_back(c);
            }
            p += length;
        }
    }
    return npos;
}

bool isNumberToken(const Token& t)
{
    return t.kind == TokenKind::Number;
}

// --- number conversion -----------------------------------------------------------------------

std::uint64_t wrappedInteger(const NumberParts& n)
{
    // Unsigned arithmetic wraps by definition, which gives the value modulo 2^64:
    // `18446744073709551617` becomes 1.
    std::uint64_t value = 0;
    for (char c : n.whole) {
        value =
            value * static_cast<std::uint64_t>(n.base) + static_cast<std::uint64_t>(digitValue(c, n.base));
    }
    return value;
}

// The nearest float to a based integer (base 8 or 16).
float basedToFloat(const NumberParts& n)
{
    const int bitsPerDigit = n.base == 16 ? 4 : 3;
    std::size_t first = 0;
    // Leading zeros must not count as digits in the size test below.
    while (first < n.whole.size() && n.whole[first] == '0') {
        ++first;
    }
    if (first == n.whole.size()) {
        return 0.0f;
    }
    const std::size_t digits = n.whole.size() - first;
    // Stops long inputs before the loop. It catches 34 or more hexadecimal digits and 44 or more
    // octal ones, whose values are at least 2^128; the few shorter ones that are still too large
    // are found digit by digit.
    if (digits * static_cast<std::size_t>(bitsPerDigit) > 128 + static_cast<std::size_t>(bitsPerDigit)) {
        return std::numeric_limits<float>::infinity();
    }
    __extension__ typedef unsigned __int128 UInt128;
    UInt128 value = 0;
    bool overflow = false;
    for (std::size_t i = first; i < n.whole.size(); ++i) {
        // Bits set in the top digit's place would be lost by the next shift, so the value no
        // longer fits in 128 bits.
        if (value >> (128 - bitsPerDigit) != 0) {
            overflow = true;
            break;
        }
        value = (value << bitsPerDigit) | static_cast<UInt128>(digitValue(n.whole[i], n.base));
    }
    if (overflow) {
        return std::numeric_limits<float>::infinity(); // at least 2^128: beyond the largest float
    }
    return static_cast<float>(value); // rounds to nearest, ties to even
}

// The nearest float to a decimal number token. The magnitude is classified first, so the
// work never grows with the exponent: above 10^131 the value is infinity, below 10^-129 zero.
float decimalToFloat(const NumberParts& n)
{
    // Significant digits and the decimal exponent d with value = 0.D * 10^d.
    std::string digits;
    // Counts the whole digits from the first non-zero one, or goes below zero for zeros right
    // after the point. `12.5` gives digits `125` and d = 2; `0.0012` gives digits `12` and d = -2.
    long long d = 0;
    bool leading = true;
    for (char c : n.whole) {
        if (leading && c == '0') {
            continue;
        }
        leading = false;
        digits.push_back(c);
        ++d;
    }
    for (char c : n.fraction) {
        if (leading && c == '0') {
            --d;
            continue;
        }
        leading = false;
        digits.push_back(c);
    }
    if (digits.empty()) {
        return 0.0f;
    }
    long long exponent = 0;
    for (char c : n.exponent) {
        // Stopping here keeps the multiplication from overflowing however many exponent digits
        // there are.
        if (exponent > 1'000'000'000'000LL) {
            break; // far beyond any float; only the classification below looks at it
        }
        exponent = exponent * 10 + (c - '0');
    }
    if (n.negativeExponent) {
        exponent = -exponent;
    }
    const long long magnitude = d + exponent;
    // The value is at least 0.1 * 10^magnitude and below 10^magnitude, so these two limits lie far
    // outside the range of float and leave the borderline cases to `from_chars`.
    if (magnitude > 131) {
        return std::numeric_limits<float>::infinity();
    }
    if (magnitude < -128) {
        return 0.0f;
    }
    // Enough digits to decide the rounding of any float; a non-zero tail keeps a sticky digit.
    constexpr std::size_t kept = 800;
    if (digits.size() > kept) {
        // Without this, a value just above the midpoint of two floats could lose its last digits,
        // look like an exact tie and round down. One extra `1` stands for any non-zero rest.
        const bool tail = digits.find_first_not_of('0', kept) != std::string::npos;
        digits.resize(kept);
        if (tail) {
            digits.push_back('1');
        }
    }
    // Turns 0.D into an integer with an exponent, using the digit count after the cut above.
    // `12.5` becomes `125e-1`, and `12.5e3`, with magnitude 5, becomes `125e2`.
    const long long scale = magnitude - static_cast<long long>(digits.size());
    std::string buffer = digits;
    buffer += 'e';
    buffer += std::to_string(scale);
    float value = 0.0f;
    const auto result = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // `from_chars` leaves `value` unchanged when the result is out of range, so the side is
        // taken from the magnitude: 1e39 has magnitude 40 and becomes infinity, 1e-50 has -49 and
        // becomes zero.
        return magnitude > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    }
    return value;
}

} // namespace

// The token starts out invalid and empty at the first character after white space, and a branch
// fills in kind and end only on success. An unterminated literal thus comes back as `Invalid` with
// `end == begin`.
Token nextToken(std::string_view text, std::size_t pos)
{
    pos = skipSpace(text, pos);
    Token t;
    t.begin = pos;
    t.end = pos;
    if (pos >= text.size()) {
        t.kind = TokenKind::EndOfInput;
        return t;
    }
    const char c = text[pos];
    if (c == '\'') {
        const std::size_t end = scanCharLiteral(text, pos, nullptr);
        if (end != npos) {
            t.kind = TokenKind::Character;
            t.end = end;
        }
        return t;
    }
    if (c == '"') {
        const std::size_t end = scanTextLiteral(text, pos, nullptr);
        if (end != npos) {
            t.kind = TokenKind::String;
            t.end = end;
        }
        return t;
    }
    if (isPunctuationChar(c)) {
        t.kind = TokenKind::Punctuation;
        t.end = pos + 1;
        return t;
    }
    if (isSymbolChar(c)) {
        std::size_t end = pos;
        while (end < text.size() && isSymbolChar(text[end])) {
            ++end;
        }
        // The longest run is taken before it is classified. `-1` is a symbol and a number, but
        // `--1` begins with the single symbol `--`, so it does not read as a doubly negated
        // number.
        t.kind = isReserved(text.substr(pos, end - pos)) ? TokenKind::Punctuation : TokenKind::Symbol;
        t.end = end;
        return t;
    }
    if (isDigit(c)) {
        t.kind = TokenKind::Number;
        t.end = scanNumber(text, pos).end;
        return t;
    }
    std::size_t length = 0;
    const char32_t first = decodeUtf8(text, pos, length);
    if (first == '_' || Unicode::isIdentifierStart(first)) {
        std::size_t end = pos + length;
        while (end < text.size()) {
            // `end` moves only after the character is accepted, so the one that stops the loop is
            // left for the next token.
            const char32_t next = decodeUtf8(text, end, length);
            if (!Unicode::isIdentifierPart(next)) {
                break;
            }
            end += length;
        }
        t.kind = TokenKind::Identifier;
        t.end = end;
    }
    return t;
}

// Looks ahead over the parentheses that directly follow `open`, at most `maxReadNesting` of them,
// and records where the first and last begin; `runAt` uses that range to recognise positions
// inside the run. Runs are held by pointer, so the returned reference stays valid when a nested
// run makes `runs_` grow.
Input::Run& Input::openRun(const Token& open)
{
    auto run = std::make_unique<Run>();
    run->first = open.begin;
    Token last = open;
    for (int n = 1; n <= maxReadNesting; ++n) {
        const Token next = token(last.end);
        if (!isPunctuation(next, '(')) {
            break;
        }
        last = next;
    }
    run->last = last.begin;
    runs_.push_back(std::move(run));
    return *runs_.back();
}

// Keeps just the latest token, because several parsers tend to ask about the same position in
// turn. The key is the position asked for, not the token's beginning. The result is a copy, so
// later calls do not change a token a caller holds.
Token Input::token(std::size_t pos)
{
    if (pos != cachedPos_) {
        cached_ = nextToken(text_, pos);
        cachedPos_ = pos;
    }
    return cached_;
}

std::string_view readFailureMessage(ReadFailure failure)
{
    switch (failure) {
    case ReadFailure::None:
        return "";
    case ReadFailure::NoReading:
        return "Vexlin.Core.Read: no parse";
    case ReadFailure::Ambiguous:
        return "Vexlin.Core.Read: ambiguous parse";
    }
    return "";
}

TextParser<std::monostate> expectToken(TokenKind kind, std::string spelling)
{
    // The level is ignored. Kind and spelling must both match, and the spelling of a literal
    // includes its quotes.
    return TextParser<std::monostate>(
        [kind, spelling = std::move(spelling)](Input& in, int, std::size_t pos, Hits<std::monostate>& out) {
            const Token t = in.token(pos);
            if (t.kind == kind && in.spell(t) == spelling) {
                out.push_back({std::monostate{}, t.end});
            }
        });
}

namespace detail {

std::uint64_t newParserId()
{
    // Starts at 1, as 0 is the id of a default-constructed `TextParser`. Ids must be unique
    // because `Input::runStore` finds a store by id and casts it to the caller's type. Relaxed
    // order is enough, since nothing but the number itself is shared.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool readBoolAt(Input& in, std::size_t pos, bool& value, std::size_t& end)
{
    const Token t = in.token(pos);
    if (in.isIdentifier(t, "True") || in.isIdentifier(t, "False")) {
        value = in.spell(t) == "True";
        end = t.end;
        return true;
    }
    return false;
}

namespace {

// An optional "-" token at `pos`; returns the position of the token after it.
std::size_t afterMinus(Input& in, std::size_t pos, bool& negative)
{
    const Token t = in.token(pos);
    // Works on tokens, so white space may stand between the sign and the number: `- 5` reads as
    // -5.
    negative = t.kind == TokenKind::Symbol && in.spell(t) == "-";
    return negative ? t.end : pos;
}

} // namespace

bool readIntegerAt(Input& in, std::size_t pos, std::uint64_t& value, std::size_t& end)
{
    bool negative = false;
    const Token t = in.token(afterMinus(in, pos, negative));
    if (!isNumberToken(t)) {
        return false;
    }
    // A token carries only its span, so the parts are scanned again. `1.0` and `1e3` are refused
    // even though their values are whole.
    const NumberParts n = scanNumber(in.text(), t.begin);
    if (n.hasFraction || n.hasExponent) {
        return false;
    }
    const std::uint64_t magnitude = wrappedInteger(n);
    // Negation modulo 2^64: `-5` gives 2^64 - 5, whose low bits are -5 in a signed type of any
    // width.
    value = negative ? std::uint64_t{0} - magnitude : magnitude;
    end = t.end;
    return true;
}

bool readFloatAt(Input& in, std::size_t pos, float& value, std::size_t& end)
{
    bool negative = false;
    const Token t = in.token(afterMinus(in, pos, negative));
    float magnitude = 0.0f;
    if (isNumberToken(t)) {
        const NumberParts n = scanNumber(in.text(), t.begin);
        magnitude = n.base == 10 ? decimalToFloat(n) : basedToFloat(n);
    } else if (in.isIdentifier(t, "NaN")) {
        magnitude = std::numeric_limits<float>::quiet_NaN();
    } else if (in.isIdentifier(t, "Infinity")) {
        magnitude = std::numeric_limits<float>::infinity();
    } else {
        return false;
    }
    // Negating the magnitude, instead of subtracting it from zero, keeps the sign of `-0`.
    value = negative ? -magnitude : magnitude;
    end = t.end;
    return true;
}

bool readCharAt(Input& in, std::size_t pos, char32_t& value, std::size_t& end)
{
    const Token t = in.token(pos);
    if (t.kind != TokenKind::Character) {
        return false;
    }
    // The result can be ignored: the token's kind shows that the same scan has already succeeded
    // here.
    scanCharLiteral(in.text(), t.begin, &value);
    end = t.end;
    return true;
}

bool readCharsAt(Input& in, std::size_t pos, std::u32string& value, std::size_t& end)
{
    const Token t = in.token(pos);
    if (t.kind == TokenKind::String) {
        value.clear();
        scanTextLiteral(in.text(), t.begin, &value);
        end = t.end;
        return true;
    }
    // A bracketed list of character literals, each in optional parentheses.
    Hits<std::vector<char32_t>> lists;
    listBody(in, pos, lists, parserAtLevel<char32_t>());
    if (lists.empty()) {
        return false;
    }
    // A character literal has at most one reading, so the list has at most one too and the front
    // is the whole answer. `[]` gives an empty text.
    value.assign(lists.front().value.begin(), lists.front().value.end());
    end = lists.front().end;
    return true;
}

bool readCharListAt(Input& in, std::size_t pos, std::vector<char32_t>& value, std::size_t& end)
{
    std::u32string chars;
    if (!readCharsAt(in, pos, chars, end)) {
        return false;
    }
    value.assign(chars.begin(), chars.end());
    return true;
}

std::ptrdiff_t findName(const NameEntry* sorted, std::size_t count, std::string_view name)
{
    const NameEntry* end = sorted + count;
    // `sorted` must be ordered by the same `<` on names that `NameTable` sorts with. `lower_bound`
    // stops at the first name not less than the one sought, so equality is still to be checked.
    // The result is the index stored with the name, not its place in the sorted table.
    const NameEntry* it = std::lower_bound(sorted, end, name,
                                           [](const NameEntry& e, std::string_view n) { return e.name < n; });
    return it != end && it->name == name ? static_cast<std::ptrdiff_t>(it->index) : -1;
}

TextParser<std::size_t> nameChoice(const NameEntry* sorted, std::size_t count)
{
    // Captures the bare pointer, so the table must outlive the parser and its copies; `enumParser`
    // passes a static one.
    return withParens<std::size_t>([sorted, count](Input& in, int, std::size_t pos, Hits<std::size_t>& out) {
        const Token t = in.token(pos);
        if (t.kind != TokenKind::Identifier && t.kind != TokenKind::Symbol) {
            return;
        }
        const std::ptrdiff_t index = findName(sorted, count, in.spell(t));
        if (index >= 0) {
            out.push_back({static_cast<std::size_t>(index), t.end});
        }
    });
}

std::string encodeUtf8(const std::u32string& chars)
{
    std::string out;
    // One byte per character is only the minimum; characters outside ASCII make the string grow
    // further.
    out.reserve(chars.size());
    for (char32_t c : chars) {
        appendUtf8(out, c);
    }
    return out;
}

std::string lowBytes(const std::u32string& chars)
{
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        // Keeps the low eight bits, so U+0141 becomes the byte 0x41.
        out += static_cast<char>(static_cast<unsigned char>(c & 0xff));
    }
    return out;
}

} // namespace detail

} // namespace Vexlin::Core
