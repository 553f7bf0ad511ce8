#pragma once
// Generic textual form, equality and ordering of IR values.
//
// Describing a type
// -----------------
// One description per type drives printing, equality, ordering and (later) reading, so the
// services never drift apart. There are three shapes:
//
// * Enumeration (alternatives without fields): an `enum class` whose values are the
//   declaration indexes, plus a specialisation of `EnumInfo`:
//       enum class FrontFace : std::uint8_t { CCW, CW };
//       template <> struct EnumInfo<FrontFace> {
//           static constexpr std::string_view typeName = "FrontFace";
//           static constexpr std::array<std::string_view, 2> names{"CCW", "CW"};
//       };
//   `names[i]` is the printed name of the value with index i; a reader looks names up there.
//   Equality and the boolean comparisons are the built-in ones (by index).
//
// * Product (one alternative, or one alternative of a sum): a struct with a static `name` and
//   a static tuple of member pointers `fields`, in declaration order:
//       struct CullFront {
//           FrontFace face;
//           static constexpr std::string_view name = "CullFront";
//           static constexpr auto fields = std::make_tuple(&CullFront::face);
//       };
//   An alternative without fields has `fields = std::tuple<>{}`. A record additionally has
//   `fieldNames`, an array of the printed field names in the same order. A reader
//   value-initialises the struct (`A{}`) and assigns the fields in order through `fields`.
//
// * Sum (several alternatives): a struct deriving from `SumOf<A0, A1, ...>` with the
//   alternative structs in declaration order (index = position). It holds `alt`, a
//   `std::variant` of the alternatives, converts implicitly from each alternative and offers
//   `index()`, `is<A>()`, `getIf<A>()` and the checked `get<A>()`.
//
// Alternatives live in the namespace of their type. Where an alternative's C++ name would
// clash with a type of that namespace (the alternative `PointSize` of the type `PointSize`),
// the struct takes a trailing underscore (`PointSize_`); its printed `name` stays the same.
//
// Field types: `float` (Float), `std::int64_t` (Int), `std::int32_t` (Int32), `std::uint32_t`
// (Word32), `bool`, `std::string` (text, held as UTF-8), `ByteString` (byte string),
// `std::vector` (list), `std::pair` / `std::tuple` (pair, triple), `std::optional`,
// `std::map` (map or integer-keyed map) and `Array` (array), and described IR types.
//
// Services
// --------
// For a described non-enumeration type T, `VEXLIN_VALUE_SERVICES(T)` declares next to the type
//     void showsPrec(std::string& out, int level, const T&);   // textual form at a level
//     bool operator==, operator!=                                // equality (IEEE for floats)
//     Ordering compare(const T&, const T&);                      // three-way comparison
//     bool operator<, <=, >, >=                                  // the boolean comparisons
//     Ordering keyCompare(const T&, const T&);                   // strict total order for keys
// and `VEXLIN_DEFINE_VALUE_SERVICES(T)` defines them in one .cpp file from the description
// (inside namespace Vexlin::Core, so that argument-dependent lookup finds them). A generic
// type such as `V2<E>` instead defines the same functions as templates constrained on its
// element's services (`Showable`, `Equatable`, `Orderable`); see Type.hpp.
// `VEXLIN_SHOW_SERVICE(T)` / `VEXLIN_DEFINE_SHOW_SERVICE(T)` do the same for a type that only
// prints. Generic templates complete the set for every described type, enumeration and
// field type: `show(x)` (level 0), `showList(out, xs)`, `max_(x, y)`, `min_(x, y)`, and
// `showsPrec` / `compare` / `keyCompare` of the primitive and container field types.
//
// Rules
// -----
// Printing: an alternative without fields prints its name; one with fields prints its name
// and each field at level 11 after a blank, wrapped in parentheses at level 11 and above; a
// record prints `Name {f = v, ...}` with values at level 0, wrapped at level 11 and above.
// Lists print `[a,b]`, pairs and triples `(a,b)`, never wrapped; optional values print
// `Nothing` or `Just x` (x at level 11, wrapped at level 11 and above); maps and arrays print
// `fromList [...]` (wrapped at level 11 and above).
//
// Equality: same alternative and pairwise equal fields, left to right. Floats by IEEE
// equality, so a value holding a NaN is unequal to itself and -0.0 == 0.0.
//
// Three-way comparison: by alternative index, then field by field, the first unequal field
// deciding. Floats: LT when below, EQ when equal, GT otherwise (so GT both ways with a NaN).
// Lists, texts and byte strings lexicographically (proper prefix first), Nothing below Just.
// Texts compare by their UTF-8 bytes, which for well-formed UTF-8 is code point order.
//
// Boolean comparisons: a type with at most three alternatives, or whose alternatives all lack
// fields, compares directly: by index when the alternatives differ, otherwise every field but
// the last by the three-way comparison and the last by the same boolean comparison of its own
// type. Pairs, triples and optional values compare directly too. Every other type (and lists,
// texts, byte strings) derives them from the three-way comparison. The two ways differ only
// where a NaN is compared. `max_(x, y)` is y when x <= y, else x; `min_(x, y)` is x when
// x <= y, else y.
//
// Keys: ordered containers are never keyed by the three-way comparison, which is no order once
// a NaN takes part. `keyCompare` / `KeyLess` is the strict total order for keys: NaN equals
// NaN and lies above every number, -0.0 equals 0.0, everything else as `compare`. `keyHash`
// is the hash that agrees with it (values the key order calls equal hash alike: every NaN
// alike, -0.0 as 0.0), for hash tables keyed by values with `keyCompare` as their equality;
// it walks the description like the other services, so it never drifts from the key order.

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Show.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Vexlin::Core {

// Result of a three-way comparison.
enum class Ordering : std::uint8_t { LT, EQ, GT };

template <class E> struct EnumInfo;

template <> struct EnumInfo<Ordering> {
    static constexpr std::string_view typeName = "Ordering";
    static constexpr std::array<std::string_view, 3> names{"LT", "EQ", "GT"};
};

// A byte string (names of slots, uniforms, attributes, samplers): bytes 0 .. 255, ordered by
// unsigned byte value. Distinct from text so that each prints by its own rule.
struct ByteString {
    std::string bytes;

    ByteString() = default;
    ByteString(std::string b) : bytes(std::move(b)) {}
    ByteString(const char* b) : bytes(b) {}
    ByteString(std::string_view b) : bytes(b) {}

    friend bool operator==(const ByteString&, const ByteString&) = default;
    friend std::strong_ordering operator<=>(const ByteString& a, const ByteString& b)
    {
        return a.bytes.compare(b.bytes) <=> 0;
    }
};

namespace detail {

// The failure of reading an array of `size` entries at `index`.
[[noreturn]] inline void arrayOutOfRange(std::int64_t index, std::size_t size)
{
    fatal("Array.at: index " + std::to_string(index) + " out of range (size " + std::to_string(size) + ")");
}

} // namespace detail

// An array indexed from 0, printed "fromList [...]". Reads by index are checked.
template <class T> struct Array {
    std::vector<T> elems;

    const T& at(std::int64_t i) const
    {
        if (i < 0 || static_cast<std::uint64_t>(i) >= elems.size()) {
            detail::arrayOutOfRange(i, elems.size());
        }
        return elems[static_cast<std::size_t>(i)];
    }
    std::int64_t size() const { return static_cast<std::int64_t>(elems.size()); }
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires
{
    EnumInfo<T>::names;
};

template <class T>
concept Product = requires
{
    T::name;
    T::fields;
};

template <class T>
concept Record = Product<T> && requires
{
    T::fieldNames;
};

template <class T>
concept Sum = requires(const T& t)
{
    typename T::Alt;
    t.alt;
};

template <class T>
concept Described = Enumeration<T> || Product<T> || Sum<T>;

// Printed name of an enumeration value; an index outside the table is a fatal error.
template <Enumeration E> std::string_view enumName(E e)
{
    const auto i = static_cast<std::size_t>(e);
    if (i >= EnumInfo<E>::names.size()) {
        fatal(std::string(EnumInfo<E>::typeName) + ": no alternative with index " + std::to_string(i));
    }
    return EnumInfo<E>::names[i];
}

namespace detail {

template <class T> struct IsVector : std::false_type {
};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {
};

template <class T> struct IsPair : std::false_type {
};
template <class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {
};

template <class T> struct IsTuple : std::false_type {
};
template <class... Ts> struct IsTuple<std::tuple<Ts...>> : std::true_type {
};

template <class T> struct IsOptional : std::false_type {
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
};

template <class T> struct IsMap : std::false_type {
};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {
};

template <class T> struct IsArray : std::false_type {
};
template <class T> struct IsArray<Array<T>> : std::true_type {
};

template <class T>
concept Number = std::is_same_v<T, float> || std::is_same_v<T, bool> ||
    (std::is_integral_v<T> && !std::is_same_v<T, char>);

template <class T>
concept Sequence = IsVector<T>::value || IsArray<T>::value || IsMap<T>::value;

// Field types served here rather than by a described type's own functions.
template <class T>
concept Builtin = Number<T> || std::is_same_v<T, std::string> || std::is_same_v<T, ByteString> ||
    Sequence<T> || IsPair<T>::value || IsTuple<T>::value || IsOptional<T>::value;

enum class Rel { Lt, Le, Gt, Ge };

constexpr bool fromOrdering(Rel r, Ordering o)
{
    switch (r) {
    case Rel::Lt:
        return o == Ordering::LT;
    case Rel::Le:
        return o != Ordering::GT;
    case Rel::Gt:
        return o == Ordering::GT;
    case Rel::Ge:
        return o != Ordering::LT;
    }
    return false;
}

template <class T> constexpr Ordering orderNumbers(const T& a, const T& b)
{
    return a < b ? Ordering::LT : (b < a ? Ordering::GT : Ordering::EQ);
}

inline Ordering orderFloats(float a, float b)
{
    if (a < b) {
        return Ordering::LT;
    }
    return a == b ? Ordering::EQ : Ordering::GT;
}

// The key order: NaN equals NaN and lies above every number; -0.0 equals 0.0.
inline Ordering orderFloatKeys(float a, float b)
{
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb) {
        return na && nb ? Ordering::EQ : (na ? Ordering::GT : Ordering::LT);
    }
    return orderFloats(a, b);
}

template <class T> void showOf(std::string& out, int level, const T& x);
template <class T> bool eqOf(const T& a, const T& b);
template <bool Key, class T> Ordering cmpOf(const T& a, const T& b);
template <Rel R, class T> bool relOf(const T& a, const T& b);

// Field I of a product, or component I of a pair or tuple.
template <std::size_t I, class T> const auto& part(const T& x)
{
    if constexpr (Product<T>) {
        return x.*std::get<I>(T::fields);
    } else {
        return std::get<I>(x);
    }
}

template <class T> struct PartCount : std::tuple_size<T> {
};
template <Product T> struct PartCount<T> : std::tuple_size<std::remove_cvref_t<decltype(T::fields)>> {
};

template <class T> constexpr std::size_t partCount = PartCount<T>::value;

template <class T> using PartIndexes = std::make_index_sequence<partCount<T>>;

} // namespace detail

// Textual form, three-way comparison and key comparison of the primitive and container field
// types, and of enumerations.
template <class T>
requires detail::Builtin<T>
void showsPrec(std::string& out, int level, const T& x)
{
    detail::showOf(out, level, x);
}

template <class T>
requires detail::Builtin<T> Ordering compare(const T& a, const T& b)
{
    return detail::cmpOf<false>(a, b);
}

template <class T>
requires detail::Builtin<T> Ordering keyCompare(const T& a, const T& b)
{
    return detail::cmpOf<true>(a, b);
}

template <Enumeration E> void showsPrec(std::string& out, int, E e)
{
    out += enumName(e);
}

template <Enumeration E> Ordering compare(E a, E b)
{
    return detail::orderNumbers(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
}

template <Enumeration E> Ordering keyCompare(E a, E b)
{
    return compare(a, b);
}

// Services of an element type, used to constrain generic types (vectors) to the element types
// that offer the service.
template <class T>
concept Showable = requires(std::string& s, const T& x)
{
    showsPrec(s, 0, x);
};

template <class T>
concept Equatable = requires(const T& a)
{
    {
        a == a
        } -> std::same_as<bool>;
};

template <class T>
concept Orderable = requires(const T& a)
{
    {
        compare(a, a)
        } -> std::same_as<Ordering>;
    {
        keyCompare(a, a)
        } -> std::same_as<Ordering>;
    {
        a < a
        } -> std::same_as<bool>;
};

namespace detail {

// --- textual form -------------------------------------------------------------------------

template <class Seq> void showElements(std::string& out, const Seq& xs)
{
    out += '[';
    bool first = true;
    for (const auto& x : xs) {
        if (!first) {
            out += ',';
        }
        first = false;
        showOf(out, 0, x);
    }
    out += ']';
}

template <class T, std::size_t... I>
void showTupleParts(std::string& out, const T& t, std::index_sequence<I...>)
{
    out += '(';
    ((out += (I == 0 ? "" : ","), showOf(out, 0, part<I>(t))), ...);
    out += ')';
}

// `fromList [(k,v),...]` of the pairs `forEach` hands to its callback, wrapped at level 11 and
// above.
template <class ForEach> void showKeyValueList(std::string& out, int level, const ForEach& forEach)
{
    const bool wrap = level > 10;
    out += wrap ? "(fromList [" : "fromList [";
    bool first = true;
    forEach([&](const auto& key, const auto& value) {
        out += first ? "(" : ",(";
        first = false;
        showOf(out, 0, key);
        out += ',';
        showOf(out, 0, value);
        out += ')';
    });
    out += wrap ? "])" : "]";
}

template <class T> void showOf(std::string& out, int level, const T& x)
{
    if constexpr (std::is_same_v<T, float>) {
        showFloat(out, level, x);
    } else if constexpr (std::is_same_v<T, bool>) {
        showBool(out, x);
    } else if constexpr (Number<T> && std::is_signed_v<T>) {
        showSigned(out, level, static_cast<std::int64_t>(x));
    } else if constexpr (Number<T>) {
        showUnsigned(out, static_cast<std::uint64_t>(x));
    } else if constexpr (std::is_same_v<T, std::string>) {
        showText(out, x);
    } else if constexpr (std::is_same_v<T, ByteString>) {
        showBytes(out, x.bytes);
    } else if constexpr (IsVector<T>::value) {
        showElements(out, x);
    } else if constexpr (IsArray<T>::value) {
        const bool wrap = level > 10;
        out += wrap ? "(fromList " : "fromList ";
        showElements(out, x.elems);
        if (wrap) {
            out += ')';
        }
    } else if constexpr (IsMap<T>::value) {
        showKeyValueList(out, level, [&](const auto& visit) {
            for (const auto& [k, v] : x) {
                visit(k, v);
            }
        });
    } else if constexpr (IsPair<T>::value || IsTuple<T>::value) {
        showTupleParts(out, x, PartIndexes<T>{});
    } else if constexpr (IsOptional<T>::value) {
        if (!x) {
            out += "Nothing";
        } else {
            const bool wrap = level > 10;
            out += wrap ? "(Just " : "Just ";
            showOf(out, 11, *x);
            if (wrap) {
                out += ')';
            }
        }
    } else {
        showsPrec(out, level, x); // a described type's own service
    }
}

// --- equality ------------------------------------------------------------------------------

template <class Seq> bool eqElements(const Seq& a, const Seq& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    auto i = a.begin();
    for (auto j = b.begin(); j != b.end(); ++i, ++j) {
        if (!eqOf(*i, *j)) {
            return false;
        }
    }
    return true;
}

template <class T, std::size_t... I> bool eqParts(const T& a, const T& b, std::index_sequence<I...>)
{
    return (eqOf(part<I>(a), part<I>(b)) && ...);
}

template <class T> bool eqOf(const T& a, const T& b)
{
    if constexpr (Number<T> || std::is_same_v<T, std::string> || std::is_same_v<T, ByteString>) {
        return a == b;
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        return eqElements(a, b);
    } else if constexpr (IsArray<T>::value) {
        return eqElements(a.elems, b.elems);
    } else if constexpr (IsPair<T>::value || IsTuple<T>::value) {
        return eqParts(a, b, PartIndexes<T>{});
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        return !a || eqOf(*a, *b);
    } else {
        return a == b;
    }
}

// --- three-way and key comparison ---------------------------------------------------------

template <bool Key, class Seq> Ordering cmpElements(const Seq& a, const Seq& b)
{
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
        Ordering o = cmpOf<Key>(*i, *j);
        if (o != Ordering::EQ) {
            return o;
        }
    }
    if (i == a.end()) {
        return j == b.end() ? Ordering::EQ : Ordering::LT;
    }
    return Ordering::GT;
}

template <bool Key, class T, std::size_t... I>
Ordering cmpParts(const T& a, const T& b, std::index_sequence<I...>)
{
    Ordering o = Ordering::EQ;
    ((o == Ordering::EQ ? (o = cmpOf<Key>(part<I>(a), part<I>(b)), 0) : 0), ...);
    return o;
}

template <bool Key, class T> Ordering cmpOf(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, float>) {
        return Key ? orderFloatKeys(a, b) : orderFloats(a, b);
    } else if constexpr (Number<T>) {
        return orderNumbers(a, b);
    } else if constexpr (std::is_same_v<T, std::string>) {
        const int c = a.compare(b);
        return c < 0 ? Ordering::LT : (c > 0 ? Ordering::GT : Ordering::EQ);
    } else if constexpr (std::is_same_v<T, ByteString>) {
        return cmpOf<Key>(a.bytes, b.bytes);
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        return cmpElements<Key>(a, b);
    } else if constexpr (IsArray<T>::value) {
        return cmpElements<Key>(a.elems, b.elems);
    } else if constexpr (IsPair<T>::value || IsTuple<T>::value) {
        return cmpParts<Key>(a, b, PartIndexes<T>{});
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return a ? Ordering::GT : Ordering::LT;
        }
        return a ? cmpOf<Key>(*a, *b) : Ordering::EQ;
    } else if constexpr (Key) {
        return keyCompare(a, b);
    } else {
        return compare(a, b);
    }
}

// --- boolean comparisons -------------------------------------------------------------------

// Every part but the last by the three-way comparison, the last by the comparison R.
template <Rel R, class T, std::size_t... I> bool relParts(const T& a, const T& b, std::index_sequence<I...>)
{
    constexpr std::size_t n = sizeof...(I);
    if constexpr (n == 0) {
        return fromOrdering(R, Ordering::EQ);
    } else {
        Ordering o = Ordering::EQ;
        ((I + 1 < n && o == Ordering::EQ ? (o = cmpOf<false>(part<I>(a), part<I>(b)), 0) : 0), ...);
        if (o != Ordering::EQ) {
            return fromOrdering(R, o);
        }
        return relOf<R>(part<n - 1>(a), part<n - 1>(b));
    }
}

template <Rel R, class T> bool relOf(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, ByteString> || Sequence<T>) {
        return fromOrdering(R, cmpOf<false>(a, b));
    } else if constexpr (IsPair<T>::value || IsTuple<T>::value) {
        return relParts<R>(a, b, PartIndexes<T>{});
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return fromOrdering(R, a ? Ordering::GT : Ordering::LT);
        }
        return a ? relOf<R>(*a, *b) : fromOrdering(R, Ordering::EQ);
    } else if constexpr (R == Rel::Lt) { // numbers, enumerations and described types
        return a < b;
    } else if constexpr (R == Rel::Le) {
        return a <= b;
    } else if constexpr (R == Rel::Gt) {
        return a > b;
    } else {
        return a >= b;
    }
}

// --- described types -----------------------------------------------------------------------

template <Product T> constexpr std::size_t fieldCount = partCount<T>;

template <class T, std::size_t... I>
void showRecordFields(std::string& out, const T& x, std::index_sequence<I...>)
{
    ((out += (I == 0 ? "" : ", "), out += T::fieldNames[I], out += " = ", showOf(out, 0, part<I>(x))), ...);
}

template <class T, std::size_t... I>
void showArguments(std::string& out, const T& x, std::index_sequence<I...>)
{
    ((out += ' ', showOf(out, 11, part<I>(x))), ...);
}

template <Product T> void showProduct(std::string& out, int level, const T& x)
{
    constexpr std::size_t n = fieldCount<T>;
    if constexpr (Record<T>) {
        static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(T::fieldNames)>> == n);
        const bool wrap = level > 10;
        if (wrap) {
            out += '(';
        }
        out += T::name;
        out += " {";
        showRecordFields(out, x, std::make_index_sequence<n>{});
        out += '}';
        if (wrap) {
            out += ')';
        }
    } else if constexpr (n == 0) {
        out += T::name;
    } else {
        const bool wrap = level > 10;
        if (wrap) {
            out += '(';
        }
        out += T::name;
        showArguments(out, x, PartIndexes<T>{});
        if (wrap) {
            out += ')';
        }
    }
}

template <Product T> bool eqProduct(const T& a, const T& b)
{
    return eqParts(a, b, PartIndexes<T>{});
}

template <bool Key, Product T> Ordering cmpProduct(const T& a, const T& b)
{
    return cmpParts<Key>(a, b, PartIndexes<T>{});
}

template <Rel R, Product T> bool relProduct(const T& a, const T& b)
{
    return relParts<R>(a, b, PartIndexes<T>{});
}

// Runs f on the alternative a holds (and the one of b, which must hold the same index).
// A plain index dispatch: lighter to compile than std::visit for the large sums.
template <class F, class Variant, std::size_t... I>
decltype(auto) dispatchIndex(std::size_t index, const Variant& a, const Variant& b, F& f,
                             std::index_sequence<I...>)
{
    using R = decltype(f(*std::get_if<0>(&a), *std::get_if<0>(&b)));
    if constexpr (std::is_void_v<R>) {
        (void)((index == I ? (f(*std::get_if<I>(&a), *std::get_if<I>(&b)), true) : false) || ...);
    } else {
        R result{};
        (void)((index == I ? (result = f(*std::get_if<I>(&a), *std::get_if<I>(&b)), true) : false) || ...);
        return result;
    }
}

template <Sum T, class F> decltype(auto) visitSame(const T& a, const T& b, F&& f)
{
    return dispatchIndex(a.alt.index(), a.alt, b.alt, f,
                         std::make_index_sequence<std::variant_size_v<typename T::Alt>>{});
}

template <class Variant> struct AllFieldless;
template <class... As>
struct AllFieldless<std::variant<As...>> : std::bool_constant<((fieldCount<As> == 0) && ...)> {
};

// Whether a sum computes its boolean comparisons directly (at most three alternatives, or none
// with fields) rather than from its three-way comparison.
template <Sum T>
constexpr bool directRel = std::variant_size_v<typename T::Alt> <= 3 || AllFieldless<typename T::Alt>::value;

template <Described T> void showStruct(std::string& out, int level, const T& x)
{
    if constexpr (Sum<T>) {
        visitSame(x, x, [&](const auto& a, const auto&) { showProduct(out, level, a); });
    } else {
        showProduct(out, level, x);
    }
}

template <Described T> bool eqStruct(const T& a, const T& b)
{
    if constexpr (Sum<T>) {
        if (a.alt.index() != b.alt.index()) {
            return false;
        }
        return visitSame(a, b, [](const auto& x, const auto& y) { return eqProduct(x, y); });
    } else {
        return eqProduct(a, b);
    }
}

template <bool Key, Described T> Ordering cmpStruct(const T& a, const T& b)
{
    if constexpr (Sum<T>) {
        if (a.alt.index() != b.alt.index()) {
            return a.alt.index() < b.alt.index() ? Ordering::LT : Ordering::GT;
        }
        return visitSame(a, b, [](const auto& x, const auto& y) { return cmpProduct<Key>(x, y); });
    } else {
        return cmpProduct<Key>(a, b);
    }
}

template <Rel R, Described T> bool relStruct(const T& a, const T& b)
{
    if constexpr (Sum<T>) {
        if constexpr (!directRel<T>) {
            return fromOrdering(R, cmpStruct<false>(a, b));
        } else {
            if (a.alt.index() != b.alt.index()) {
                return fromOrdering(R, a.alt.index() < b.alt.index() ? Ordering::LT : Ordering::GT);
            }
            return visitSame(a, b, [](const auto& x, const auto& y) { return relProduct<R>(x, y); });
        }
    } else {
        return relProduct<R>(a, b);
    }
}

} // namespace detail

// Base of every sum type: the alternatives in declaration order.
template <class... As> struct SumOf {
    using Alt = std::variant<As...>;
    Alt alt;

    SumOf() = default;
    template <class A>
    requires(std::is_same_v<std::remove_cvref_t<A>, As> || ...) constexpr SumOf(A&& a) : alt(std::forward<A>(a)) {}

    std::size_t index() const noexcept { return alt.index(); }

    template <class A> bool is() const noexcept { return std::holds_alternative<A>(alt); }

    template <class A> const A* getIf() const noexcept { return std::get_if<A>(&alt); }

    // The alternative A; a value of another alternative is a fatal error.
    template <class A> const A& get() const
    {
        if (const A* a = std::get_if<A>(&alt)) {
            return *a;
        }
        std::string message = "No match in alternative ";
        message += A::name;
        fatal(std::move(message));
    }
};

// Textual form at level 0.
template <Showable T> std::string show(const T& x)
{
    std::string out;
    showsPrec(out, 0, x);
    return out;
}

// Textual form of a list of values.
template <Showable T> void showList(std::string& out, const std::vector<T>& xs)
{
    detail::showOf(out, 0, xs);
}

template <class T>
concept Comparable = Described<T> || detail::Number<T>;

template <Comparable T> T max_(const T& x, const T& y)
{
    return detail::relOf<detail::Rel::Le>(x, y) ? y : x;
}

template <Comparable T> T min_(const T& x, const T& y)
{
    return detail::relOf<detail::Rel::Le>(x, y) ? x : y;
}

// Strict total order for ordered containers keyed by IR values or graph nodes.
struct KeyLess {
    template <class T> bool operator()(const T& a, const T& b) const
    {
        return keyCompare(a, b) == Ordering::LT;
    }
};

namespace detail {

// --- key hash ------------------------------------------------------------------------------

// Folds 64-bit words into a hash; the result is fully mixed (its top bits are as good as any).
class KeyHasher {
public:
    void add(std::uint64_t word) noexcept
    {
        state_ = (state_ ^ word) * 0x9e3779b97f4a7c15ULL;
        state_ ^= state_ >> 29;
    }

    void addBytes(std::string_view bytes) noexcept
    {
        add(bytes.size());
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            add(word);
        }
        if (i < bytes.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, bytes.size() - i);
            add(word);
        }
    }

    std::uint64_t result() const noexcept
    {
        std::uint64_t h = state_; // the finaliser of MurmurHash3
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb93fe53d5e1aULL;
        h ^= h >> 33;
        return h;
    }

private:
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

template <class T> void hashOf(KeyHasher& h, const T& x);

template <class T, std::size_t... I> void hashParts(KeyHasher& h, const T& x, std::index_sequence<I...>)
{
    (hashOf(h, part<I>(x)), ...);
}

template <class Seq> void hashElements(KeyHasher& h, const Seq& xs)
{
    h.add(xs.size());
    for (const auto& x : xs) {
        hashOf(h, x);
    }
}

// Mirrors `cmpOf<true>`: whatever it calls equal feeds the same words.
template <class T> void hashOf(KeyHasher& h, const T& x)
{
    if constexpr (std::is_same_v<T, float>) {
        if (std::isnan(x)) {
            h.add(0x7fc00000u);
        } else {
            h.add(x == 0.0f ? 0u : std::bit_cast<std::uint32_t>(x));
        }
    } else if constexpr (Number<T> || Enumeration<T>) {
        h.add(static_cast<std::uint64_t>(x));
    } else if constexpr (std::is_same_v<T, std::string>) {
        h.addBytes(x);
    } else if constexpr (std::is_same_v<T, ByteString>) {
        h.addBytes(x.bytes);
    } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
        hashElements(h, x);
    } else if constexpr (IsArray<T>::value) {
        hashElements(h, x.elems);
    } else if constexpr (IsPair<T>::value || IsTuple<T>::value) {
        hashParts(h, x, PartIndexes<T>{});
    } else if constexpr (IsOptional<T>::value) {
        h.add(x.has_value() ? 1u : 0u);
        if (x) {
            hashOf(h, *x);
        }
    } else if constexpr (Sum<T>) {
        h.add(x.alt.index());
        std::visit([&](const auto& a) { hashParts(h, a, PartIndexes<std::remove_cvref_t<decltype(a)>>{}); },
                   x.alt);
    } else {
        static_assert(Product<T>, "keyHash: a type without a description");
        hashParts(h, x, PartIndexes<T>{});
    }
}

} // namespace detail

// The hash that agrees with the key order (`keyCompare`).
template <class T> std::uint64_t keyHash(const T& x)
{
    detail::KeyHasher h;
    detail::hashOf(h, x);
    return h.result();
}

} // namespace Vexlin::Core

// Helpers for enumerations listed as X-macros: the enumerator and its printed name.
#define VEXLIN_ENUMERATOR(name) name,
#define VEXLIN_ENUM_NAME(name) #name,

#define VEXLIN_SHOW_SERVICE(T) void showsPrec(std::string& out, int level, const T& x)

#define VEXLIN_DEFINE_SHOW_SERVICE(T)                                                                        \
    void showsPrec(std::string& out, int level, const T& x)                                                  \
    {                                                                                                        \
        ::Vexlin::Core::detail::showStruct(out, level, x);                                                   \
    }

#define VEXLIN_VALUE_SERVICES(T)                                                                             \
    void showsPrec(std::string& out, int level, const T& x);                                                 \
    bool operator==(const T& a, const T& b);                                                                 \
    bool operator!=(const T& a, const T& b);                                                                 \
    ::Vexlin::Core::Ordering compare(const T& a, const T& b);                                                \
    bool operator<(const T& a, const T& b);                                                                  \
    bool operator<=(const T& a, const T& b);                                                                 \
    bool operator>(const T& a, const T& b);                                                                  \
    bool operator>=(const T& a, const T& b);                                                                 \
    ::Vexlin::Core::Ordering keyCompare(const T& a, const T& b)

#define VEXLIN_DEFINE_VALUE_SERVICES(T)                                                                      \
    void showsPrec(std::string& out, int level, const T& x)                                                  \
    {                                                                                                        \
        ::Vexlin::Core::detail::showStruct(out, level, x);                                                   \
    }                                                                                                        \
    bool operator==(const T& a, const T& b)                                                                  \
    {                                                                                                        \
        return ::Vexlin::Core::detail::eqStruct(a, b);                                                       \
    }                                                                                                        \
    bool operator!=(const T& a, const T& b)                                                                  \
    {                                                                                                        \
        return !::Vexlin::Core::detail::eqStruct(a, b);                                                      \
    }                                                                                                        \
    ::Vexlin::Core::Ordering compare(const T& a, const T& b)                                                 \
    {                                                                                                        \
        return ::Vexlin::Core::detail::cmpStruct<false>(a, b);                                               \
    }                                                                                                        \
    bool operator<(const T& a, const T& b)                                                                   \
    {                                                                                                        \
        return ::Vexlin::Core::detail::relStruct<::Vexlin::Core::detail::Rel::Lt>(a, b);                     \
    }                                                                                                        \
    bool operator<=(const T& a, const T& b)                                                                  \
    {                                                                                                        \
        return ::Vexlin::Core::detail::relStruct<::Vexlin::Core::detail::Rel::Le>(a, b);                     \
    }                                                                                                        \
    bool operator>(const T& a, const T& b)                                                                   \
    {                                                                                                        \
        return ::Vexlin::Core::detail::relStruct<::Vexlin::Core::detail::Rel::Gt>(a, b);                     \
    }                                                                                                        \
    bool operator>=(const T& a, const T& b)                                                                  \
    {                                                                                                        \
        return ::Vexlin::Core::detail::relStruct<::Vexlin::Core::detail::Rel::Ge>(a, b);                     \
    }                                                                                                        \
    ::Vexlin::Core::Ordering keyCompare(const T& a, const T& b)                                              \
    {                                                                                                        \
        return ::Vexlin::Core::detail::cmpStruct<true>(a, b);                                                \
    }
