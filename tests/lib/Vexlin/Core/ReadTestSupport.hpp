#pragma once
// Helpers of the reader tests: a summary of the readings of a text, and random values of every
// described type for the round trip through the textual form.

#include "CoreTestSupport.hpp"
#include "Vexlin/Core/Read.hpp"
#include "Vexlin/Core/Utf8.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ReadTest {

// The readings of `text` at `level` as "value|rest" joined by " ; ", or "none".
template <class T>
[[gnu::noinline]] std::string readingsOf(const Vexlin::Core::TextParser<T>& parser, int level,
                                         std::string_view text)
{
    using Vexlin::Core::show;
    const auto rs = parser.reads(level, text);
    if (rs.empty()) {
        return "none";
    }
    std::string out;
    for (const auto& r : rs) {
        if (!out.empty()) {
            out += " ; ";
        }
        out += show(r.value);
        out += '|';
        out += r.rest;
    }
    return out;
}

template <class T> std::string readingsOf(int level, std::string_view text)
{
    return readingsOf(Vexlin::Core::parserAtLevel<T>(), level, text);
}

struct Case {
    int level;
    const char* text;
    const char* expected; // "value|rest" readings, or "none"
};

template <class T> void checkCases(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("level ") + std::to_string(c.level) + ": " + c.text);
        EXPECT_EQ(readingsOf<T>(c.level, c.text), c.expected);
    }
}

// Random values of every described type, primitive field type and container.
class Gen {
public:
    explicit Gen(std::uint64_t seed) : rng_(seed) {}

    template <class T> [[gnu::noinline]] T make()
    {
        using namespace Vexlin::Core;
        namespace d = Vexlin::Core::detail;
        if constexpr (std::is_same_v<T, float>) {
            return makeFloat();
        } else if constexpr (std::is_same_v<T, bool>) {
            return below(2) == 1;
        } else if constexpr (std::is_integral_v<T>) {
            return makeInteger<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            return makeText();
        } else if constexpr (std::is_same_v<T, ByteString>) {
            std::string bytes;
            for (std::uint64_t n = below(6); n > 0; --n) {
                bytes += static_cast<char>(below(4) == 0 ? 'H' : below(256));
            }
            return ByteString(bytes);
        } else if constexpr (d::IsVector<T>::value) {
            T xs;
            for (std::uint64_t n = count(); n > 0; --n) {
                xs.push_back(nested<typename T::value_type>());
            }
            return xs;
        } else if constexpr (d::IsArray<T>::value) {
            return T{make<std::vector<std::remove_cvref_t<decltype(std::declval<T>().elems[0])>>>()};
        } else if constexpr (d::IsMap<T>::value) {
            T m;
            for (std::uint64_t n = count(); n > 0; --n) {
                m.insert_or_assign(nested<typename T::key_type>(), nested<typename T::mapped_type>());
            }
            return m;
        } else if constexpr (d::IsPair<T>::value) {
            return T{make<typename T::first_type>(), make<typename T::second_type>()};
        } else if constexpr (d::IsOptional<T>::value) {
            if (below(3) == 0) {
                return T{};
            }
            return T{make<typename T::value_type>()};
        } else if constexpr (Enumeration<T>) {
            return static_cast<T>(below(EnumInfo<T>::names.size()));
        } else if constexpr (Sum<T>) {
            return makeAlternative<T>(below(std::variant_size_v<typename T::Alt>),
                                      std::make_index_sequence<std::variant_size_v<typename T::Alt>>{});
        } else {
            static_assert(Product<T>);
            T x{};
            fill(x, d::PartIndexes<T>{});
            return x;
        }
    }

    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

private:
    // Lists and maps shrink with depth so that recursive types stay small.
    std::uint64_t count() { return depth_ > 2 ? 0 : below(4); }

    template <class T> T nested()
    {
        ++depth_;
        T x = make<T>();
        --depth_;
        return x;
    }

    template <class T, std::size_t... I> void fill(T& x, std::index_sequence<I...>)
    {
        ((x.*std::get<I>(T::fields) = make<std::remove_cvref_t<decltype(x.*std::get<I>(T::fields))>>()), ...);
    }

    // Placed by index: converting a variant of many alternatives is slow to compile.
    template <class T, std::size_t... I> T makeAlternative(std::size_t index, std::index_sequence<I...>)
    {
        T result;
        (void)((index == I
              ? (result.alt.template emplace<I>(make<std::variant_alternative_t<I, typename T::Alt>>()), true)
              : false) ||
         ...);
        return result;
    }

    float makeFloat()
    {
        static const float special[] = {0.0f,
                                        -0.0f,
                                        1.0f,
                                        -1.5f,
                                        0.1f,
                                        1.0e7f,
                                        9999999.0f,
                                        4.3e9f,
                                        16777216.0f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::max(),
                                        std::numeric_limits<float>::min(),
                                        std::numeric_limits<float>::denorm_min()};
        if (below(3) == 0) {
            return special[below(std::size(special))];
        }
        return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    }

    template <class T> T makeInteger()
    {
        switch (below(4)) {
        case 0:
            return std::numeric_limits<T>::min();
        case 1:
            return std::numeric_limits<T>::max();
        case 2:
            return static_cast<T>(static_cast<std::int64_t>(below(21)) - 10);
        default:
            return static_cast<T>(rng_());
        }
    }

    // Texts with the characters that take escapes: quotes, backslashes, controls, SO before H,
    // codes above 127 before digits, and characters far beyond ASCII.
    std::string makeText()
    {
        static const char32_t pool[] = {'a', 'Z',  '0',  '9',    ' ',    '"',    '\\',    '\'',    'H', '&',
                                        0,   1,    7,    9,      10,     13,     14,      27,      31,  127,
                                        128, 0xe9, 0x85, 0x3000, 0x2028, 0xfeff, 0x1f600, 0x10ffff};
        std::string out;
        for (std::uint64_t n = below(8); n > 0; --n) {
            const char32_t c = pool[below(std::size(pool))];
            Vexlin::Core::appendUtf8(out, c);
        }
        return out;
    }

    std::mt19937_64 rng_;
    int depth_ = 0;
};

// What reading a printed value back found at one level.
struct ReadBack {
    std::string text;  // what was read
    std::size_t count; // readings
    std::string rest;  // rest of the first reading
    bool equal;        // the first reading equals the value under the key order
    std::string shown; // the first reading, printed
};

// Gathered by a template, checked by plain code (keeps the per-type test code small).
template <class T> [[gnu::noinline]] std::vector<ReadBack> readBack(const T& value)
{
    using namespace Vexlin::Core;
    std::vector<ReadBack> facts;
    const auto record = [&](std::string text, std::size_t readings, const T* first) {
        ReadBack f{std::move(text), readings, "", false, ""};
        if (first) {
            f.equal = keyCompare(*first, value) == Ordering::EQ;
            f.shown = show(*first);
        }
        facts.push_back(std::move(f));
    };
    for (int level = 0; level <= 12; ++level) {
        std::string text = CoreTest::showAt(level, value);
        const auto rs = readsAtLevel<T>(level, text);
        record(std::move(text), rs.size(), rs.empty() ? nullptr : &rs[0].value);
        if (!rs.empty()) {
            facts.back().rest = rs[0].rest;
        }
    }
    return facts;
}

// Every printed form reads back as one reading that consumes the whole text and equals the
// value under the key order (so a NaN reads back as NaN).
inline void checkReadBack(const std::vector<ReadBack>& facts)
{
    for (const ReadBack& f : facts) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(f.count, 1u);
        EXPECT_EQ(f.rest, "");
        EXPECT_TRUE(f.equal) << f.shown;
    }
}

// Printing a value at every level from 0 to 12 and reading it back at that level.
template <class T> void expectRoundTrip(const T& value)
{
    checkReadBack(readBack(value));
}

template <class T> void roundTripMany(Gen& gen, int count)
{
    for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
        expectRoundTrip(gen.make<T>());
    }
}

} // namespace ReadTest
