// The reading machinery: tokens, white space, levels and parentheses, numbers, texts, lists,
// pairs, optional values, maps, arrays, whole-text reads and the limits on hostile text.

#include "ReadTestSupport.hpp"
#include "Vexlin/Core/TypeRead.hpp"
#include "Vexlin/Core/UnicodeTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
using ReadTest::checkCases;
using ReadTest::readingsOf;

namespace {

// The unread rest starts directly behind the last token of the value. Hence the two spaces after
// "(( Zero ))" are returned, while white space in front and inside the parentheses disappears.
// There is no comment syntax, so "--" simply stays in the rest.
TEST(ReadTokens, WhiteSpaceIsSkippedBeforeTokensAndKeptAfterTheValue)
{
    checkCases<BlendingFactor>({
        {0, "", "none"},
        {0, " \t\r\n\v\f", "none"},
        {11, "  (( Zero ))  ", "Zero|  "},
        {0, "Zero One", "Zero| One"},
        {0, "\xe3\x80\x80Zero", "Zero|"},         // U+3000 ideographic space
        {0, "\xc2\xa0\xe1\xa0\x8eZero", "Zero|"}, // U+00A0, U+180E
        {0, "\xe2\x80\xafZero", "Zero|"},         // U+202F
        {0, "\xc2\x85Zero", "none"},              // U+0085 is no white space
        {0, "\xe2\x80\xa8Zero", "none"},          // nor U+2028
        {0, "Zero -- a comment?", "Zero| -- a comment?"},
    });
}

// An identifier is cut as long as possible and then compared as a whole. "Zero_" and "Zero1" are
// therefore other names and not Zero with a rest, while "Zero)" reads and leaves the parenthesis,
// which cannot belong to a name. "(Zero" fails because an opened group must be closed.
TEST(ReadTokens, NamesMatchWholeIdentifiersExactly)
{
    checkCases<BlendingFactor>({
        {0, "zero", "none"},
        {0, "ZERO", "none"},
        {0, "Zero'", "none"},
        {0, "Zero_", "none"},
        {0, "Zero1", "none"},
        {0, "Zero\xcc\x81", "none"}, // a combining mark continues the identifier
        {0, "Zero\xc3\xa9", "none"}, // so does a letter beyond ASCII
        {0, "Zero)", "Zero|)"},
        {0, "(Zero", "none"},
        {0, "()", "none"},
        {0, "'Zero'", "none"},
        {0, "\"Zero\"", "none"},
    });
    // Lines is a prefix of LinesAdjacency. Since whole tokens are compared, the longer text has
    // one reading and does not also give Lines with "Adjacency" left over.
    checkCases<FetchPrimitive>({
        {0, "Lines", "Lines|"},
        {0, "LinesAdjacency", "LinesAdjacency|"},
        {0, "Lines Adjacency", "Lines| Adjacency"},
    });
}

TEST(ReadTokens, CharacterClassesComeFromTheGeneratedTable)
{
    // Ties the expectations to one Unicode version; a table generated from another version fails
    // here first.
    EXPECT_STREQ(Unicode::tableVersion, "14.0.0");
    EXPECT_TRUE(Unicode::isIdentifierStart(U'_'));
    EXPECT_TRUE(Unicode::isIdentifierStart(U'\u00e9'));
    EXPECT_TRUE(Unicode::isIdentifierStart(U'\u4e00')); // Lo
    EXPECT_FALSE(Unicode::isIdentifierStart(U'1'));
    // An apostrophe may continue an identifier but not begin one. That makes "Zero'" a single
    // other name and lets a quote at the start of a token open a character literal.
    EXPECT_FALSE(Unicode::isIdentifierStart(U'\''));
    EXPECT_TRUE(Unicode::isIdentifierPart(U'\''));
    EXPECT_TRUE(Unicode::isIdentifierPart(U'\u0660')); // Nd
    EXPECT_TRUE(Unicode::isIdentifierPart(U'\u2167')); // Nl
    EXPECT_FALSE(Unicode::isIdentifierPart(U'-'));
    // Unicode 14 classes both U+180E and U+200B as format characters, yet the reader counts the
    // first as white space and not the second.
    EXPECT_TRUE(Unicode::isSpace(U'\u180e'));
    EXPECT_FALSE(Unicode::isSpace(U'\u200b'));
}

// Integers of any length are accepted and reduced modulo two to the width: 18446744073709551617 is
// 2^64 + 1 and reads as 1, and 2^63 becomes the smallest signed value. An out-of-range number is
// thus not a failure.
TEST(ReadNumbers, IntegersWrapToTheirWidth)
{
    // A prefix or fraction counts only when a digit follows: "0x" is 0 with "x" left, and "1.e5"
    // is 1 with ".e5" left. "1e3" and "1.0" are complete number tokens but no integers, so they
    // give nothing, not 1 with a rest. A negative number reads bare even at level 11.
    checkCases<std::int64_t>({
        {0, "0x1F", "31|"},
        {0, "0X1f", "31|"},
        {0, "0o17", "15|"},
        {0, "0O17", "15|"},
        {0, "0x", "0|x"},
        {0, "0x1.5", "1|.5"},
        {0, "1e3", "none"},
        {0, "1.0", "none"},
        {0, "1.e5", "1|.e5"},
        {0, "007", "7|"},
        {0, "9223372036854775807", "9223372036854775807|"},
        {0, "9223372036854775808", "-9223372036854775808|"},
        {0, "18446744073709551617", "1|"},
        {0, "-9223372036854775808", "-9223372036854775808|"},
        {0, "-3", "-3|"},
        {11, "-3", "-3|"},
        {11, "- 3", "-3|"},
        {11, "(-3)", "-3|"},
        {11, "( - 3 )", "-3|"},
        {0, "-(3)", "none"},
        {0, "--3", "none"},
        {0, "+3", "none"},
        {0, "-", "none"},
        {0, "(((3)))", "3|"},
        {0, "(3", "none"},
        {0, "3)", "3|)"},
        {0, "True", "none"},
    });
    // Only the low 32 bits count: 0xFFFFFFFF80000000 keeps 0x80000000, the smallest value. In the
    // same way -2147483649 plus 2^32 is 2147483647.
    checkCases<std::int32_t>({
        {0, "4294967295", "-1|"},
        {0, "2147483648", "-2147483648|"},
        {0, "-2147483649", "2147483647|"},
        {0, "0xFFFFFFFF80000000", "-2147483648|"},
    });
    checkCases<std::uint32_t>({
        {0, "4294967296", "0|"},
        {0, "-1", "4294967295|"},
        {0, "4294967295", "4294967295|"},
    });
}

TEST(ReadNumbers, FloatsRoundToNearest)
{
    // 16777217 is 2^24 + 1, exactly halfway between the neighbouring floats 16777216 and 16777218.
    // A single 1 after 850 zeros lifts it above the middle and must round up; without that digit
    // the tie goes to the even neighbour, 16777216. Dropping digits after some fixed count would
    // make both texts round alike.
    const std::string zeros(850, '0');
    const std::string tieUp = "16777217." + zeros + "1";
    const std::string tieEven = "16777217." + zeros;
    // Digits and exponent cancel to exactly 1, though 10^900 alone exceeds even a double. Scaling
    // the digits first and applying the exponent afterwards would overflow.
    const std::string longOne = "1" + std::string(900, '0') + "e-900";
    // The mirrored case: the digits stand for 10^-2001, and the exponent brings them to 0.1.
    const std::string tinyLong = "0." + std::string(2000, '0') + "1e2000";
    // The edges of the range are met from both sides. Half of the smallest positive float is about
    // 7.0064923e-46, so 7.006492e-46 gives zero and 7.006493e-46 that smallest float. Thirty-two
    // hexadecimal F digits are 2^128 - 1, which rounds to 2^128 and so to Infinity. Exponents too
    // long for any integer type still give Infinity or zero, and a zero keeps its sign.
    checkCases<float>({
        {0, "3", "3.0|"},
        {11, "-2.5", "-2.5|"},
        {0, "1e3", "1000.0|"},
        {0, "1E+2", "100.0|"},
        {0, "1e-2", "1.0e-2|"},
        {0, "0x10", "16.0|"},
        {0, "0o10", "8.0|"},
        {0, "5.", "5.0|."},
        {0, "1e", "1.0|e"},
        {0, "1e+", "1.0|e+"},
        {0, ".5", "none"},
        {0, "NaN", "NaN|"},
        {0, "-NaN", "NaN|"},
        {0, "Infinity", "Infinity|"},
        {0, "-Infinity", "-Infinity|"},
        {11, "(-Infinity)", "-Infinity|"},
        {0, "infinity", "none"},
        {0, "-0", "-0.0|"},
        {0, "-0.0e-999999999999999999999", "-0.0|"},
        {0, "1e39", "Infinity|"},
        {0, "1e-50", "0.0|"},
        {0, "1.5e99999999999999999999999999", "Infinity|"},
        {0, "1.5e-99999999999999999999999999", "0.0|"},
        {0, "3.4028235e38", "3.4028235e38|"},
        {0, "3.4028236e38", "Infinity|"},
        {0, "1.0e-45", "1.0e-45|"},
        {0, "7.006492e-46", "0.0|"},
        {0, "7.006493e-46", "1.0e-45|"},
        {0, "4.3000003e9", "4.3000003e9|"},
        {0, "4.3e9", "4.3000003e9|"},
        {0, "16777217", "1.6777216e7|"},
        {0, "0x1000001", "1.6777216e7|"},
        {0, "0x1000003", "1.677722e7|"},
        {0, "0xFFFFFF00000000000000000000000000", "3.4028235e38|"},
        {0, "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "Infinity|"},
        {0, "0x1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "Infinity|"},
        {0, tieUp.c_str(), "1.6777218e7|"},
        {0, tieEven.c_str(), "1.6777216e7|"},
        {0, longOne.c_str(), "1.0|"},
        {0, tinyLong.c_str(), "0.1|"},
    });
}

TEST(ReadNumbers, EveryPrintedFloatReadsBack)
{
    // With a fixed seed the same 20000 values are drawn in each run.
    ReadTest::Gen gen(7);
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        ReadTest::expectRoundTrip(gen.make<float>());
    }
}

// Named escapes take the longest match, so "\SOH" is one character; the empty escape "\&" keeps
// "\SO" and "H" apart, just as it ends the digits of "\1234" before a 5. A backslash, white space
// and another backslash form a gap that adds nothing. In byte strings a code wraps: 321 - 256 is
// 65, the letter A.
TEST(ReadTexts, LiteralsAndEscapes)
{
    // Codes end at 1114111, which is 0x10FFFF; one more is refused in decimal and in hexadecimal.
    // A text may also be written as a list of characters, where each literal must hold exactly
    // one, so '' and '\&' fail. Raw characters beyond ASCII are decoded from UTF-8 and shown as
    // decimal escapes, such as \233.
    checkCases<std::string>({
        {0, R"("a\SO\&H")", R"("a\SO\&H"|)"},
        {0, R"("\SOH")", R"("\SOH"|)"},
        {0, R"("\SO" )", R"("\SO"| )"},
        {0, R"("\1234")", R"("\1234"|)"},
        {0, R"("\1234\&5")", R"("\1234\&5"|)"},
        {0, R"("\x41\X42\o103\O104\69")", R"("ABCDE"|)"},
        {0, R"("\^A\^@\^[\^_")", R"("\SOH\NUL\ESC\US"|)"},
        {0, R"("\a\b\f\n\r\t\v\\\"\'")", R"("\a\b\f\n\r\t\v\\\"'"|)"},
        {0, R"("\NUL\BEL\BS\HT\LF\VT\FF\CR\SI\DLE\DC1\EM\SUB\US\SP\DEL")",
         R"("\NUL\a\b\t\n\v\f\r\SI\DLE\DC1\EM\SUB\US \DEL"|)"},
        {0, R"("a\   \b")", R"("ab"|)"},
        {0, "\"a\\ \n\t\\b\"", R"("ab"|)"},
        {0, R"("\&")", R"(""|)"},
        {0, "\"raw \n and \xc3\xa9\"", R"("raw \n and \233"|)"},
        {0, R"("\1114111")", R"("\1114111"|)"},
        {0, R"("\1114112")", "none"},
        {0, R"("\x110000")", "none"},
        {0, R"("\q")", "none"},
        {0, R"("\^a")", "none"},
        {0, R"("\o")", "none"},
        {0, R"("\ ")", "none"},
        {0, R"("abc)", "none"},
        {0, R"(("a"))", R"("a"|)"},
        {11, R"("a" tail)", R"("a"| tail)"},
        {0, "['a','b']", R"("ab"|)"},
        {0, "[ 'a' , ('b') ]", R"("ab"|)"},
        {0, "(['a'])", R"("a"|)"},
        {0, "[]", R"(""|)"},
        {0, R"(['\'','"','\SOH','\1234'])", R"("'\"\SOH\1234"|)"},
        {0, "['']", "none"},
        {0, "['ab']", "none"},
        {0, R"(['\&'])", "none"},
        {0, "['a',]", "none"},
        {0, "'a'", "none"},
        {0, "abc", "none"},
    });
    // A byte string keeps each character code modulo 256.
    checkCases<ByteString>({
        {0, R"("\321")", R"("A"|)"},
        {0, R"("time")", R"("time"|)"},
        {0, R"("\200\&1")", R"("\200\&1"|)"},
        {0, "['t','\\255']", R"("t\255"|)"},
    });
}

TEST(ReadTexts, EveryPrintedTextReadsBack)
{
    // Both kinds of text draw from one generator, so adding a draw to the loop changes all later
    // values.
    ReadTest::Gen gen(11);
    for (int i = 0; i < 2000 && !HasFailure(); ++i) {
        ReadTest::expectRoundTrip(gen.make<std::string>());
        ReadTest::expectRoundTrip(gen.make<ByteString>());
    }
}

TEST(ReadContainers, ListsPairsOptionalValuesMapsAndArrays)
{
    // Brackets and commas delimit the elements, so a list reads at level 11 without parentheses. A
    // comma needs an element on both sides, and a surplus bracket stays in the rest.
    checkCases<std::vector<std::int64_t>>({
        {0, "[]", "[]|"},
        {11, "[ 1 , -2 ]", "[1,-2]|"},
        {0, "([1,2])", "[1,2]|"},
        {0, "[(1),((2))]", "[1,2]|"},
        {0, "[1,]", "none"},
        {0, "[,1]", "none"},
        {0, "[,]", "none"},
        {0, "[1 2]", "none"},
        {0, "[1,2", "none"},
        {0, "[1,2]]", "[1,2]|]"},
    });
    // Redundant parentheses around a pair or its parts are dropped, but the number of parts is
    // fixed: a third one gives no reading, not a pair with a rest.
    checkCases<std::pair<std::int64_t, BlendingFactor>>({
        {11, "(1,Zero)", "(1,Zero)|"},
        {0, "((1,Zero))", "(1,Zero)|"},
        {0, "( ( 1 ) , (Zero) )", "(1,Zero)|"},
        {0, "(1,Zero,One)", "none"},
        {0, "(1 Zero)", "none"},
    });
    checkCases<std::tuple<std::int64_t, bool, std::int64_t>>({
        {0, "(1,True,-3)", "(1,True,-3)|"},
        {0, "(1,True)", "none"},
    });
    // Just takes its field at level 11 and is itself accepted up to level 10. "Just -2" still
    // reads, since a negative number may stand bare there, and is shown with parentheses.
    checkCases<std::optional<std::int64_t>>({
        {11, "Nothing", "Nothing|"},
        {11, "(Nothing)", "Nothing|"},
        {10, "Just 2", "Just 2|"},
        {10, "Just -2", "Just (-2)|"},
        {11, "Just 2", "none"},
        {11, "(Just 2)", "Just 2|"},
        {0, "Just", "none"},
        {0, "Just Nothing", "none"},
    });
    // The later entry for a key wins and the result is sorted by key, so neither the order nor the
    // number of entries in the text need survive. The leading name makes this a constructor form,
    // which needs parentheses at level 11.
    checkCases<std::map<std::int64_t, std::int64_t>>({
        {0, "fromList []", "fromList []|"},
        {0, "fromList [(1,2),(1,3)]", "fromList [(1,3)]|"},
        {0, "fromList [(2,0),(1,0)]", "fromList [(1,0),(2,0)]|"},
        {0, "fromList ([(1,2)])", "fromList [(1,2)]|"},
        {11, "fromList []", "none"},
        {11, "(fromList [])", "fromList []|"},
        {0, "fromList [1,2]", "none"},
        {0, "fromlist []", "none"},
    });
    // Arrays share the spelling of maps but keep the written order, so [3,1] is not sorted.
    checkCases<Array<std::int64_t>>({
        {0, "fromList [3,1]", "fromList [3,1]|"},
        {11, "fromList [3,1]", "none"},
        {11, "((fromList []))", "fromList []|"},
    });
    // A map keyed by floats uses the key order: one NaN key replaces the other.
    checkCases<std::map<float, std::int64_t, KeyLess>>({
        {0, "fromList [(NaN,1),(0.0,2),(NaN,3),(-0.0,4)]", "fromList [(0.0,4),(NaN,3)]|"},
    });
}

// The reading primitives, composed by hand into the form of an optional value: "Just" and a
// field at level 11, accepted at level 10 or below, and "Nothing" at any level.
TEST(ReadPrimitives, TokensLevelsAndAlternativesCompose)
{
    const TextParser<std::int64_t> just =
        withParens<std::int64_t>([](Input& in, int level, std::size_t pos, Hits<std::int64_t>& out) {
            // The form depends on none of the arguments, so it is static and built only at the
            // first call, not at each position tried.
            static const auto form = atMostLevel(10, sequence(expectToken(TokenKind::Identifier, "Just"),
                                                              nextLevel(parserAtLevel<std::int64_t>())));
            // The sequence yields a pair whose first half is the empty result of the "Just" token.
            // The loop keeps only the number, together with the end position, from which the
            // unread rest follows.
            Hits<std::pair<std::monostate, std::int64_t>> hits;
            form(in, level, pos, hits);
            for (const auto& h : hits) {
                out.push_back({h.value.second, h.end});
            }
        });
    const auto nothing =
        TextParser<std::int64_t>([](Input& in, int level, std::size_t pos, Hits<std::int64_t>& out) {
            Hits<std::monostate> hits;
            expectToken(TokenKind::Identifier, "Nothing")(in, level, pos, hits);
            for (const auto& h : hits) {
                // The value -1 marks Nothing in this test, so the results below can be told apart
                // from a number after Just.
                out.push_back({-1, h.end});
            }
        });
    const TextParser<std::int64_t> maybe = alternatives<std::int64_t>({just, nothing});
    // Joins all readings into one string, each closed by a semicolon, so an expectation checks
    // their number, order and rests at once. The empty string means no reading.
    const auto show = [](const Readings<std::int64_t>& rs) {
        std::string out;
        for (const auto& r : rs) {
            out += std::to_string(r.value) + "|" + std::string(r.rest) + ";";
        }
        return out;
    };
    EXPECT_EQ(show(maybe.reads(0, "Just 3 x")), "3| x;");
    EXPECT_EQ(show(maybe.reads(10, "(Just -4)")), "-4|;");
    EXPECT_EQ(show(maybe.reads(11, "Just 3")), "");      // a constructor form is no field
    EXPECT_EQ(show(maybe.reads(11, "(Just 3)")), "3|;"); // unless wrapped
    EXPECT_EQ(show(maybe.reads(11, "Nothing")), "-1|;"); // a bare name reads at any level
    EXPECT_EQ(show(maybe.reads(0, "Justice 3")), "");    // whole tokens only
    // levelZero replaces the level asked for by 0, so a bare constructor form is accepted even at
    // 11.
    EXPECT_EQ(show(levelZero(maybe).reads(11, "Just 5")), "5|;");
    // The union keeps every reading, shortest first, ties in the order of the alternatives.
    const auto one = TextParser<std::int64_t>([](Input& in, int, std::size_t pos, Hits<std::int64_t>& out) {
        // This parser and the next accept any number but return a fixed value, which shows in the
        // union which parser produced which reading.
        const Token t = in.token(pos);
        if (t.kind == TokenKind::Number) {
            out.push_back({1, t.end});
        }
    });
    const auto two = TextParser<std::int64_t>([](Input& in, int, std::size_t pos, Hits<std::int64_t>& out) {
        const Token t = in.token(pos);
        if (t.kind == TokenKind::Number) {
            out.push_back({2, t.end});
        }
    });
    // All three stop right behind the 7, so only the order of the alternatives decides.
    EXPECT_EQ(show(alternatives<std::int64_t>({parserAtLevel<std::int64_t>(), one, two}).reads(0, "7 8")),
              "7| 8;1| 8;2| 8;");
    EXPECT_EQ(show(alternatives<std::int64_t>({}).reads(0, "7")), "");
}

TEST(ReadWhole, OneCompleteReadingOrAFailure)
{
    // White space after the value does not count as unread text in a whole read.
    const auto one = readWhole<BlendingFactor>("  Zero \n\t ");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one.value, BlendingFactor::Zero);
    EXPECT_EQ(one.failure, ReadFailure::None);

    // "Zero One" and "Zero)" do have a reading, but with something left over, and a whole read
    // reports that as NoReading, the same as for text that does not begin with a value.
    for (const char* text : {"Zero One", "", "Zero)", "zero"}) {
        const auto none = readWhole<BlendingFactor>(text);
        EXPECT_FALSE(none) << text;
        EXPECT_EQ(none.failure, ReadFailure::NoReading) << text;
        EXPECT_EQ(none.message(), "Vexlin.Core.Read: no parse");
    }

    // A parser that finds the same text twice makes the whole read ambiguous.
    const TextParser<std::int64_t> twice([](Input& in, int level, std::size_t pos, Hits<std::int64_t>& out) {
        parserAtLevel<std::int64_t>()(in, level, pos, out);
        if (!out.empty()) {
            // Adds a copy of the first hit, so the same value ends twice at the same place.
            out.push_back(out.front());
        }
    });
    const auto both = readWholeWith(twice, "7");
    EXPECT_FALSE(both);
    // Readings are counted, not distinct values: both are 7, and the read is still ambiguous.
    EXPECT_EQ(both.failure, ReadFailure::Ambiguous);
    EXPECT_EQ(both.message(), "Vexlin.Core.Read: ambiguous parse");
}

TEST(ReadLimits, DeepNestingGivesNoReadingInsteadOfExhaustingTheStack)
{
    // Builds depth opening parts, the inner text and as many closing parts, so the depth is exact.
    const auto nested = [](int depth, const std::string& open, const std::string& inner,
                           const std::string& close) {
        std::string s;
        for (int i = 0; i < depth; ++i) {
            s += open;
        }
        s += inner;
        for (int i = 0; i < depth; ++i) {
            s += close;
        }
        return s;
    };
    // The limit itself is still accepted and one level more is not, which fixes the boundary
    // exactly.
    EXPECT_EQ(readingsOf<bool>(0, nested(maxReadNesting, "(", "True", ")")), "True|");
    EXPECT_EQ(readingsOf<bool>(0, nested(maxReadNesting + 1, "(", "True", ")")), "none");
    EXPECT_EQ(readingsOf<bool>(0, nested(200000, "(", "True", ")")), "none");
    // Nesting through constructor forms and lists must stop at the limit as well, not only nesting
    // through parentheses.
    EXPECT_EQ(readingsOf<Ty>(0, nested(200000, "Tuple [", "", "]")), "none");
    EXPECT_EQ(readingsOf<std::vector<std::vector<std::int64_t>>>(0, nested(200000, "[", "", "]")), "none");
    // Moderate nesting still reads and prints unchanged, so the limit does not cut into ordinary
    // values.
    EXPECT_EQ(readingsOf<Ty>(0, nested(50, "Tuple [", "", "]")), nested(50, "Tuple [", "", "]") + "|");
}

TEST(ReadLimits, RedundantParenthesesAroundNestedPairsStayCheap)
{
    // Every value behind a run of parentheses that begins with "(" itself (pairs of pairs) is
    // read once per position; without that the work would grow with the run length to the
    // power of the pair nesting.
    using Factors =
        std::pair<std::pair<BlendingFactor, BlendingFactor>, std::pair<BlendingFactor, BlendingFactor>>;
    std::string text;
    // Stays four levels below the limit, which leaves room for the list and the nested pairs; a
    // longer run could fail for its depth and the test would no longer be about cost.
    const int run = maxReadNesting - 4;
    for (int i = 0; i < run; ++i) {
        text += '(';
    }
    text += "((SrcAlpha,One),(One,Zero))";
    for (int i = 0; i < run; ++i) {
        text += ')';
    }
    std::string list = "[";
    for (int i = 0; i < 200; ++i) {
        list += (i ? "," : "") + text;
    }
    list += "]";
    // No time is measured. If values behind the parentheses were read repeatedly, the 200 elements
    // would show it by making this call take far too long.
    const auto whole = readWholeWith(listParser<Factors>(), list);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.value->size(), 200u);
    EXPECT_EQ(show(whole.value->back()), "((SrcAlpha,One),(One,Zero))");
}

// Random values whose parts stand in random runs of redundant parentheses, runs inside runs and
// pairs whose first part begins a run: each reads as the value without them.
TEST(ReadLimits, ValuesInRunsOfParenthesesReadAsWithout)
{
    using Pair = std::pair<std::int64_t, std::int64_t>;
    using Value = std::pair<Pair, std::vector<Pair>>;
    // The standard fixes the output of this engine, so the seed gives the same numbers on each
    // platform.
    std::mt19937_64 rng(11);
    const auto below = [&](std::uint64_t n) { return rng() % n; };
    const auto wrap = [&](const std::string& text) {
        // One time in three the run has up to 19 parentheses, otherwise at most two, which mixes
        // long runs with short and empty ones.
        const std::uint64_t n = below(3) == 0 ? below(20) : below(3);
        return std::string(n, '(') + text + std::string(n, ')');
    };
    // Wraps both numbers and the pair itself, so a run around the pair can be followed directly by
    // a run around its first number, and the reader must find which parenthesis opens the pair.
    const auto pairText = [&](const Pair& p) {
        return wrap("(" + wrap(std::to_string(p.first)) + "," + wrap(std::to_string(p.second)) + ")");
    };
    for (int i = 0; i < 300 && !HasFailure(); ++i) {
        // The first number lies between -50 and 49, so negative numbers inside runs are covered.
        Value value{{static_cast<std::int64_t>(below(100)) - 50, static_cast<std::int64_t>(below(100))}, {}};
        std::string items;
        for (std::uint64_t n = below(4); n > 0; --n) {
            value.second.push_back(
                {static_cast<std::int64_t>(below(10)), static_cast<std::int64_t>(below(10))});
            items += (items.empty() ? "" : ",") + pairText(value.second.back());
        }
        const std::string text = wrap("(" + pairText(value.first) + "," + wrap("[" + items + "]") + ")");
        const auto read = readWhole<Value>(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read.value, value) << text;
    }
    // A parser with two readings of one text keeps both, in order, behind any run.
    const TextParser<std::int64_t> twice =
        withParens<std::int64_t>([](Input& in, int, std::size_t pos, Hits<std::int64_t>& out) {
            const Token t = in.token(pos);
            if (t.kind == TokenKind::Number) {
                // Both hits end at the same place, so only their order tells them apart.
                out.push_back({1, t.end});
                out.push_back({2, t.end});
            }
        });
    // Four parentheses neither multiply the two readings nor swap them.
    EXPECT_EQ(readingsOf(twice, 0, "((((7)))) x"), "1| x ; 2| x");
    // Two readers that ask for the same part behind the same "(" of a run both get it.
    using Named = std::pair<std::string, std::int64_t>;
    const TextParser<std::int64_t> negated(
        [](Input& in, int level, std::size_t pos, Hits<std::int64_t>& out) {
            parserAtLevel<std::int64_t>()(in, level, pos, out);
            // Negates whatever is in out, so it counts on out holding only the hits just added.
            for (auto& h : out) {
                h.value = -h.value;
            }
        });
    const TextParser<Named> either = optionalParens(
        alternatives<Named>({pairForm(parserAtLevel<std::string>(), parserAtLevel<std::int64_t>()),
                             pairForm(parserAtLevel<std::string>(), negated)}));
    // (Both pair forms and the parentheses around them take the run, so each reading comes three times.)
    const auto readings = either.reads(0, "((((\"a\"),1)))");
    // Two pair forms with three readings each give six.
    ASSERT_EQ(readings.size(), 6u);
    for (std::size_t k = 0; k < readings.size(); ++k) {
        // The two alternatives alternate, the plain number at even positions and the negated one
        // at odd positions.
        EXPECT_EQ(readings[k].value, Named("a", k % 2 == 0 ? 1 : -1)) << k;
    }
    // A list combines each reading of one element with each reading of the next, so two elements
    // give four lists, with the last element changing fastest.
    EXPECT_EQ(readingsOf(listForm(twice), 0, "[((7)),8]"), "[1,1]| ; [1,2]| ; [2,1]| ; [2,2]|");
}

} // namespace
