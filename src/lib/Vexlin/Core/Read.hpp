#pragma once
// Reading IR values back from their textual form.
//
// Every reader accepts what the printers of Generic.hpp / Show.hpp write and returns every
// reading of a value at the start of a text, each with the text that follows it. A text that
// does not fit gives no reading; readers never throw, print or stop the program.
//
// Tokens
// ------
// Before every token the reader skips white space (U+0009 .. U+000D, the space separators and
// U+180E; see UnicodeTable.hpp). Tokens, decided by their first character:
//   ' ... '   character literal: one character or escape;
//   " ... "   text literal: characters and escapes; `\&` and a gap (`\`, white space, `\`)
//             stand for nothing;
//   , ; ( ) [ ] { } `   single punctuation characters;
//   a run of !@#$%&*+./<=>?\^|:-~   one token; the runs .. :: = \ | <- -> @ ~ => are
//             punctuation, every other run a symbol (so `=-` is one symbol, not "=" and "-");
//   a letter or _   an identifier: letters, combining marks, numbers, _ and ' (read whole);
//   a digit   a number: 0x / 0o with digits of that base, or decimal digits with an optional
//             fraction (a point and digits) and exponent (e or E, optional sign, digits).
// Escapes: \a \b \f \n \r \t \v \\ \" \', \^@ .. \^_ (codes 0 .. 31), a decimal, \o octal or
// \x hexadecimal code up to 1114111, and the ASCII control names \NUL .. \US, \SP, \DEL
// (\SOH is U+0001, never \SO followed by H).
//
// Levels
// ------
// A value is read at a level: 0 at the top and inside parentheses, brackets, pairs and
// record fields; 11 for the fields of a constructor written with its fields after its name.
// Any value may stand in any number of parentheses (`optionalParens`). Per shape:
//   a constructor without fields      its name, at any level;
//   a constructor with fields         name and fields at level 11, only at level <= 10;
//   a record                          `Name {f = v, ...}`, every field once and in order, only
//                                     at level <= 11;
//   numbers                           an optional "-" token, then a number token, any level.
//                                     Integers take no fraction or exponent and wrap modulo
//                                     2^64 (32-bit fields keep the low 32 bits); floats also
//                                     take NaN and Infinity and round to nearest;
//   Bool                              True / False;
//   text, byte string                 a text literal or a list of character literals (a byte
//                                     string keeps each code modulo 256);
//   list                              [a,b,...], items at level 0, no trailing comma;
//   pair, triple                      (a,b), (a,b,c), items at level 0;
//   optional value                    Nothing, or Just x (x at level 11) at level <= 10;
//   map, array                        fromList [...] at level <= 10; a later key replaces an
//                                     earlier equal one.
//
// Operations
// ----------
// For every type T with a reader (`ReadService<T>`):
//   parserAtLevel<T>()            the `TextParser` of one T;
//   listParser<T>()               the `TextParser` of a bracketed list of T;
//   readsAtLevel<T>(level, text)  every (T, rest of text) reading;
//   readsListOf<T>(text)          every (list of T, rest of text) reading, at level 0;
//   readWhole<T>(text)            exactly one value from a whole text (white space may follow).
// `Reader<T>` bundles the four operations over any `TextParser<T>`; the generic forms
// (`listForm`, `listInto`, `pairForm`, `optionalForm`, `mapForm`, `arrayForm`,
// `optionalParens`) and `describedParser` build parsers from the parsers of their parts. The
// reading primitives compose parsers by hand:
//   expectToken(kind, spelling)   the one token, nothing read;
//   atMostLevel(n, p)             p at level n, when the level is n or below (else nothing);
//   nextLevel(p) / levelZero(p)   p one level deeper / at level 0;
//   alternatives({p, q, ...})     every reading of each, shortest first, ties in list order;
//   sequence(p, q)                p, then q on the rest of each reading, at the same level.
// (The generic reader dispatches on a table of names and reads fields directly, which is what
// these primitives would do, without a parser object per step.)
//
// Described types (Generic.hpp) get their reader from the description: the constructors
// without fields as one table of names, the others by their name, fields in declaration
// order. A header declares the reader with `VEXLIN_READ_SERVICE(T)` next to the type's
// readers, and one .cpp defines it with `VEXLIN_DEFINE_READ_SERVICE(T)`; enumerations, the
// primitive field types and the containers need no declaration.
//
// Untrusted text: nesting of parentheses, brackets and braces deeper than `maxReadNesting`
// gives no reading (instead of exhausting the stack), and the readings of a value behind a
// run of redundant parentheses are computed once per position, so the work stays linear in
// the length of such a run. Memory stays proportional to the text and the values read: a
// value behind n parentheses is held once, not once per parenthesis, the readings kept for a
// run go when the run is read, and lists and maps are read straight into their containers.

#include "Vexlin/Core/Generic.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Vexlin::Core {

// --- tokens --------------------------------------------------------------------------------

enum class TokenKind : std::uint8_t {
    EndOfInput,
    Identifier,
    Symbol,
    Punctuation,
    Number,
    Character,
    String,
    Invalid // no token can start here
};

// A token of a text: its kind and the span [begin, end) of its characters, white space before
// it excluded. An invalid token spans nothing.
struct Token {
    TokenKind kind = TokenKind::Invalid;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Skips white space from `pos` and reads one token.
Token nextToken(std::string_view text, std::size_t pos);

// The deepest nesting of parentheses, brackets and braces a reader follows.
inline constexpr int maxReadNesting = 128;

// The text being read, with the state of one reading: the nesting depth and the runs of
// parentheses being read (see `parensAround`). One `Input` serves one reading and one thread.
class Input {
public:
    explicit Input(std::string_view text) : text_(text) {}

    std::string_view text() const { return text_; }

    // The token at `pos` (after white space).
    Token token(std::size_t pos);
    std::string_view spell(const Token& t) const { return text_.substr(t.begin, t.end - t.begin); }
    bool isPunctuation(const Token& t, char c) const
    {
        return t.kind == TokenKind::Punctuation && t.end == t.begin + 1 && text_[t.begin] == c;
    }
    bool isIdentifier(const Token& t, std::string_view name) const
    {
        return t.kind == TokenKind::Identifier && spell(t) == name;
    }

    // One more level of nesting; false (and no change) past `maxReadNesting`.
    bool enter()
    {
        if (depth_ >= maxReadNesting) {
            return false;
        }
        ++depth_;
        return true;
    }
    void leave() { --depth_; }
    // The current nesting depth, and setting it back to one read earlier.
    int depth() const { return depth_; }
    void setDepth(int depth) { depth_ = depth; }

    // What one parser keeps of a run of parentheses while the run is read.
    struct RunStore {
        virtual ~RunStore() = default;
    };
    // A run of two or more opening parentheses being read: the beginnings of its first and last
    // "(" (at most `maxReadNesting` + 1 of them), and each parser's store.
    struct Run {
        std::size_t first = 0;
        std::size_t last = 0;
        std::vector<std::pair<std::uint64_t, std::unique_ptr<RunStore>>> stores;
    };

    // The run being read whose parentheses include the token beginning at `tokenBegin`, or null.
    // Runs nest like the readings that open them, and a reading only looks forward, so only the
    // innermost can hold it.
    Run* runAt(std::size_t tokenBegin)
    {
        if (runs_.empty()) {
            return nullptr;
        }
        Run& run = *runs_.back();
        return tokenBegin >= run.first && tokenBegin <= run.last ? &run : nullptr;
    }
    // Starts reading the run whose first "(" is `open`; `closeRun` forgets it with every store.
    Run& openRun(const Token& open);
    void closeRun() { runs_.pop_back(); }

    // The store of parser `id` in `run` (made on first use; it stays where it is until the run
    // closes).
    template <class Store> Store& runStore(Run& run, std::uint64_t id)
    {
        for (auto& [parser, store] : run.stores) {
            if (parser == id) {
                return static_cast<Store&>(*store);
            }
        }
        run.stores.emplace_back(id, std::make_unique<Store>());
        return static_cast<Store&>(*run.stores.back().second);
    }

private:
    std::string_view text_;
    int depth_ = 0;
    std::size_t cachedPos_ = static_cast<std::size_t>(-1);
    Token cached_;
    std::vector<std::unique_ptr<Run>> runs_;
};

// --- readings and parsers ------------------------------------------------------------------

// One reading inside a run: the value and the position just after its last token.
template <class T> struct Hit {
    T value;
    std::size_t end;
};
template <class T> using Hits = std::vector<Hit<T>>;

// One reading of a text: the value and the rest of the text, white space after the value
// included.
template <class T> struct Reading {
    T value;
    std::string_view rest;
};
template <class T> using Readings = std::vector<Reading<T>>;

namespace detail {

std::uint64_t newParserId();

// Readings are ordered by where they end, the shortest first; readings that end at the same
// place keep their order. (Lists of readings are short: a stable insertion sort.)
template <class Readings> void orderByEnd(Readings& hits)
{
    for (std::size_t i = 1; i < hits.size(); ++i) {
        for (std::size_t j = i; j > 0 && hits[j - 1].end > hits[j].end; --j) {
            std::swap(hits[j - 1], hits[j]);
        }
    }
}

} // namespace detail

// A backtracking parser of T: run at a level on a position of an `Input`, it appends every
// reading there to `out` (which the caller passes empty). Copies share one identity.
template <class T> class TextParser {
public:
    using Run = std::function<void(Input&, int, std::size_t, Hits<T>&)>;

    TextParser() = default;
    explicit TextParser(Run run) : TextParser(detail::newParserId(), std::move(run)) {}
    TextParser(std::uint64_t id, Run run) : run_(std::move(run)), id_(id) {}

    void operator()(Input& in, int level, std::size_t pos, Hits<T>& out) const { run_(in, level, pos, out); }

    // Every reading at the start of `text`.
    Readings<T> reads(int level, std::string_view text) const
    {
        Input in(text);
        Hits<T> hits;
        run_(in, level, 0, hits);
        Readings<T> readings;
        readings.reserve(hits.size());
        for (auto& h : hits) {
            readings.push_back({std::move(h.value), text.substr(h.end)});
        }
        return readings;
    }

    std::uint64_t id() const { return id_; }

private:
    Run run_;
    std::uint64_t id_ = 0;
};

// The reader of a type: its four operations over a parser of one value.
template <class T> class Reader;

// Where the reader of T comes from. Specialised for the primitive field types, containers and
// enumerations below, and by VEXLIN_READ_SERVICE for described types:
//     static const TextParser<T>& parser();
//     static const TextParser<std::vector<T>>& listParser();
template <class T> struct ReadService;

template <class T> const TextParser<T>& parserAtLevel()
{
    return ReadService<T>::parser();
}

template <class T> const TextParser<std::vector<T>>& listParser()
{
    return ReadService<T>::listParser();
}

template <class T> Readings<T> readsAtLevel(int level, std::string_view text)
{
    return parserAtLevel<T>().reads(level, text);
}

template <class T> Readings<std::vector<T>> readsListOf(std::string_view text)
{
    return listParser<T>().reads(0, text);
}

enum class ReadFailure : std::uint8_t { None, NoReading, Ambiguous };

// The words of a failed whole-text read.
std::string_view readFailureMessage(ReadFailure failure);

// The result of reading exactly one value from a whole text.
template <class T> struct WholeReading {
    std::optional<T> value;
    ReadFailure failure = ReadFailure::None;

    explicit operator bool() const { return value.has_value(); }
    std::string_view message() const { return readFailureMessage(failure); }
};

// Reads one value at level 0 and keeps the readings after which only white space remains.
template <class T> WholeReading<T> readWholeWith(const TextParser<T>& parser, std::string_view text)
{
    Input in(text);
    Hits<T> hits;
    parser(in, 0, 0, hits);
    WholeReading<T> result;
    int complete = 0;
    for (auto& h : hits) {
        if (in.token(h.end).kind == TokenKind::EndOfInput) {
            if (++complete == 1) {
                result.value = std::move(h.value);
            }
        }
    }
    if (complete != 1) {
        result.value.reset();
        result.failure = complete == 0 ? ReadFailure::NoReading : ReadFailure::Ambiguous;
    }
    return result;
}

template <class T> WholeReading<T> readWhole(std::string_view text)
{
    return readWholeWith(parserAtLevel<T>(), text);
}

// --- generic forms -------------------------------------------------------------------------

namespace detail {

// The readings of one parser at the positions of a run of parentheses being read: every value
// its body read there, held once, and per (position, level) the readings as (value index, end).
template <class T> struct RunReadings final : Input::RunStore {
    struct Ref {
        std::size_t value;
        std::size_t end;
    };
    using Refs = std::vector<Ref>;

    std::vector<T> values;
    std::map<std::pair<std::size_t, int>, Refs> known;

    const Refs* find(std::size_t pos, int level) const
    {
        auto it = known.find({pos, level});
        return it == known.end() ? nullptr : &it->second;
    }
};

// The readings at `pos` and `level` of `body`, and of "(", the same at level 0, ")" (within the
// nesting bound), kept in `store` for every position they were read at.
//
// The positions behind the opening parentheses are read from the innermost outward: each body
// runs once per position, and the values read inside move outward as indexes, so a value in n
// parentheses is held once, not once per parenthesis. A position whose readings the store
// already knows ends the walk inward.
template <class T, class Body>
typename RunReadings<T>::Refs runReadings(Input& in, RunReadings<T>& store, int level, std::size_t pos,
                                          const Body& body)
{
    using Refs = typename RunReadings<T>::Refs;
    if (const Refs* known = store.find(pos, level)) {
        return *known;
    }
    const int depth = in.depth();
    // chain[i]: the position behind i opening parentheses; every one but possibly the last has
    // the alternative in parentheses, the last has it when the readings inside are known.
    std::vector<std::size_t> chain{pos};
    Refs inner;
    bool innerKnown = false;
    for (;;) {
        const Token open = in.token(chain.back());
        if (!in.isPunctuation(open, '(') || depth + static_cast<int>(chain.size()) - 1 >= maxReadNesting) {
            break;
        }
        if (const Refs* known = store.find(open.end, 0)) {
            inner = *known;
            innerKnown = true;
            break;
        }
        chain.push_back(open.end);
    }
    Hits<T> hits;
    for (std::size_t i = chain.size(); i-- > 0;) {
        const int atLevel = i == 0 ? level : 0;
        in.setDepth(depth + static_cast<int>(i));
        hits.clear();
        body(in, atLevel, chain[i], hits);
        Refs refs;
        refs.reserve(hits.size() + inner.size());
        for (auto& h : hits) {
            refs.push_back({store.values.size(), h.end});
            store.values.push_back(std::move(h.value));
        }
        if (i + 1 < chain.size() || innerKnown) {
            for (const auto& r : inner) {
                const Token close = in.token(r.end);
                if (in.isPunctuation(close, ')')) {
                    refs.push_back({r.value, close.end});
                }
            }
            orderByEnd(refs);
        }
        store.known[{chain[i], atLevel}] = refs;
        inner = std::move(refs);
    }
    in.setDepth(depth);
    return inner;
}

// Appends the readings of `body` at `level`, and those of "(", the same at level 0, ")".
//
// Where two or more "(" follow one another the readings are kept while that run is read: a
// parser whose value itself begins with "(" (a pair) asks for its first part behind every "("
// of the run, and without them the work would grow with the run's length to the power of the
// pair nesting. What is kept goes once the reading that opened the run is done, so a text of
// many such runs one after another keeps only the current one.
template <class T, class Body>
[[gnu::noinline]] void parensAround(Input& in, std::uint64_t id, int level, std::size_t pos, Hits<T>& out,
                                    const Body& body)
{
    const Token open = in.token(pos);
    if (!in.isPunctuation(open, '(')) {
        body(in, level, pos, out);
        return;
    }
    if (Input::Run* run = in.runAt(open.begin)) {
        // Inside a run being read: what is read stays kept for the run's other questions, so the
        // values are copied out.
        auto& store = in.runStore<RunReadings<T>>(*run, id);
        for (const auto& r : runReadings(in, store, level, pos, body)) {
            out.push_back({store.values[r.value], r.end});
        }
        return;
    }
    if (!in.isPunctuation(in.token(open.end), '(')) {
        // One "(" alone (the common case): the body here, and the body behind it in parentheses.
        body(in, level, pos, out);
        if (in.enter()) {
            Hits<T> inner;
            body(in, 0, open.end, inner);
            in.leave();
            for (auto& h : inner) {
                const Token close = in.token(h.end);
                if (in.isPunctuation(close, ')')) {
                    out.push_back({std::move(h.value), close.end});
                }
            }
            orderByEnd(out);
        }
        return;
    }
    Input::Run& run = in.openRun(open);
    struct Closing {
        Input& in;
        ~Closing() { in.closeRun(); }
    } closing{in};
    auto& store = in.runStore<RunReadings<T>>(run, id);
    // Each value appears at most once among one position's readings, so they can move out.
    for (const auto& r : runReadings(in, store, level, pos, body)) {
        out.push_back({std::move(store.values[r.value]), r.end});
    }
}

} // namespace detail

// A parser of the value `body` reads, in any number of parentheses.
template <class T, class Body> TextParser<T> withParens(Body body)
{
    const std::uint64_t id = detail::newParserId();
    return TextParser<T>(id, [id, body](Input& in, int level, std::size_t pos, Hits<T>& out) {
        detail::parensAround(in, id, level, pos, out, body);
    });
}

template <class T> TextParser<T> optionalParens(TextParser<T> p)
{
    return withParens<T>(
        [p](Input& in, int level, std::size_t pos, Hits<T>& out) { p(in, level, pos, out); });
}

// --- reading primitives --------------------------------------------------------------------

// The next token (after white space) when it is of `kind` and spelled `spelling`; reads nothing
// else and yields no value.
TextParser<std::monostate> expectToken(TokenKind kind, std::string spelling);

// `p` run at level `n`, when the current level is at most `n`.
template <class T> TextParser<T> atMostLevel(int n, TextParser<T> p)
{
    return TextParser<T>([n, p](Input& in, int level, std::size_t pos, Hits<T>& out) {
        if (level <= n) {
            p(in, n, pos, out);
        }
    });
}

// `p` run one level deeper than the current level.
template <class T> TextParser<T> nextLevel(TextParser<T> p)
{
    return TextParser<T>(
        [p](Input& in, int level, std::size_t pos, Hits<T>& out) { p(in, level + 1, pos, out); });
}

// `p` run at level 0.
template <class T> TextParser<T> levelZero(TextParser<T> p)
{
    return TextParser<T>([p](Input& in, int, std::size_t pos, Hits<T>& out) { p(in, 0, pos, out); });
}

// The union: every reading of every parser on the same text, the shortest first; readings that
// end at the same place keep the order of the parsers.
template <class T> TextParser<T> alternatives(std::vector<TextParser<T>> ps)
{
    return TextParser<T>([ps = std::move(ps)](Input& in, int level, std::size_t pos, Hits<T>& out) {
        for (const TextParser<T>& p : ps) {
            Hits<T> hits;
            p(in, level, pos, hits);
            for (auto& h : hits) {
                out.push_back(std::move(h));
            }
        }
        detail::orderByEnd(out);
    });
}

// `p`, then `q` from where each reading of `p` ends, both at the current level.
template <class A, class B> TextParser<std::pair<A, B>> sequence(TextParser<A> p, TextParser<B> q)
{
    return TextParser<std::pair<A, B>>(
        [p, q](Input& in, int level, std::size_t pos, Hits<std::pair<A, B>>& out) {
            Hits<A> firsts;
            p(in, level, pos, firsts);
            for (const auto& a : firsts) {
                Hits<B> seconds;
                q(in, level, a.end, seconds);
                for (auto& b : seconds) {
                    out.push_back({{a.value, std::move(b.value)}, b.end});
                }
            }
            detail::orderByEnd(out);
        });
}

namespace detail {

// Adds an item at the end of a std::vector.
struct PushBack {
    template <class E> void operator()(std::vector<E>& list, E&& item) const
    {
        list.push_back(std::move(item));
    }
};

// The bracketed list form; each item read is added to the list's accumulator with
// `add(accumulator, item)`, so a list can be read straight into the container it builds.
template <class Acc, class E, class Add>
void listBody(Input& in, std::size_t pos, Hits<Acc>& out, const TextParser<E>& element, const Add& add)
{
    const Token open = in.token(pos);
    if (!in.isPunctuation(open, '[') || !in.enter()) {
        return;
    }
    const Token first = in.token(open.end);
    if (in.isPunctuation(first, ']')) {
        out.push_back({Acc{}, first.end});
    } else {
        Hits<Acc> frontier;
        frontier.push_back({Acc{}, open.end});
        Hits<E> items;
        while (!frontier.empty()) {
            Hits<Acc> next;
            for (auto& state : frontier) {
                items.clear();
                element(in, 0, state.end, items);
                for (std::size_t k = 0; k < items.size(); ++k) {
                    const Token sep = in.token(items[k].end);
                    const bool more = in.isPunctuation(sep, ',');
                    if (!more && !in.isPunctuation(sep, ']')) {
                        continue;
                    }
                    Acc list = k + 1 == items.size() ? std::move(state.value) : state.value;
                    add(list, std::move(items[k].value));
                    (more ? next : out).push_back({std::move(list), sep.end});
                }
            }
            frontier = std::move(next);
        }
    }
    in.leave();
    orderByEnd(out);
}

template <class E>
void listBody(Input& in, std::size_t pos, Hits<std::vector<E>>& out, const TextParser<E>& element)
{
    listBody(in, pos, out, element, PushBack{});
}

template <class T, std::size_t I, class Parsers>
void tupleParts(Input& in, std::size_t pos, T&& partial, Hits<std::remove_cvref_t<T>>& out,
                const Parsers& parsers)
{
    using Tup = std::remove_cvref_t<T>;
    constexpr std::size_t n = std::tuple_size_v<Tup>;
    using Part = std::tuple_element_t<I, Tup>;
    Hits<Part> parts;
    std::get<I>(parsers)(in, 0, pos, parts);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Token sep = in.token(parts[k].end);
        if (!in.isPunctuation(sep, I + 1 == n ? ')' : ',')) {
            continue;
        }
        Tup value = k + 1 == parts.size() ? std::move(partial) : partial;
        std::get<I>(value) = std::move(parts[k].value);
        if constexpr (I + 1 == n) {
            out.push_back({std::move(value), sep.end});
        } else {
            tupleParts<Tup, I + 1>(in, sep.end, std::move(value), out, parsers);
        }
    }
}

} // namespace detail

// "[", then "]" or items separated by "," and "]"; items at level 0; in optional parentheses.
// The items go into an `Acc` (empty at first) through `add(acc, item)`.
template <class Acc, class E, class Add> TextParser<Acc> listInto(TextParser<E> element, Add add)
{
    return withParens<Acc>([element, add](Input& in, int, std::size_t pos, Hits<Acc>& out) {
        detail::listBody(in, pos, out, element, add);
    });
}

// The same into a std::vector.
template <class E> TextParser<std::vector<E>> listForm(TextParser<E> element)
{
    return listInto<std::vector<E>>(std::move(element), detail::PushBack{});
}

namespace detail {

template <class Tup, class... Ps> TextParser<Tup> tupleFormOf(Ps... parts)
{
    return withParens<Tup>(
        [parsers = std::make_tuple(std::move(parts)...)](Input& in, int, std::size_t pos, Hits<Tup>& out) {
            const Token open = in.token(pos);
            if (!in.isPunctuation(open, '(') || !in.enter()) {
                return;
            }
            tupleParts<Tup, 0>(in, open.end, Tup{}, out, parsers);
            in.leave();
            orderByEnd(out);
        });
}

} // namespace detail

// "(", the components at level 0 separated by ",", ")".
template <class A, class B> TextParser<std::pair<A, B>> pairForm(TextParser<A> first, TextParser<B> second)
{
    return detail::tupleFormOf<std::pair<A, B>>(std::move(first), std::move(second));
}

template <class... Ts> TextParser<std::tuple<Ts...>> tupleForm(TextParser<Ts>... parts)
{
    return detail::tupleFormOf<std::tuple<Ts...>>(std::move(parts)...);
}

// "Nothing" at any level, or "Just" and the element at level 11, at level <= 10.
template <class E> TextParser<std::optional<E>> optionalForm(TextParser<E> element)
{
    using O = std::optional<E>;
    return withParens<O>([element](Input& in, int level, std::size_t pos, Hits<O>& out) {
        const Token t = in.token(pos);
        if (in.isIdentifier(t, "Nothing")) {
            out.push_back({O{}, t.end});
        } else if (level <= 10 && in.isIdentifier(t, "Just")) {
            Hits<E> hits;
            element(in, 11, t.end, hits);
            for (auto& h : hits) {
                out.push_back({O(std::move(h.value)), h.end});
            }
        }
    });
}

namespace detail {

// "fromList" and a list read by `list`, at level <= 10; `make` turns each list read into an Out.
template <class Out, class List, class Make> TextParser<Out> fromListForm(TextParser<List> list, Make make)
{
    return withParens<Out>([list, make](Input& in, int level, std::size_t pos, Hits<Out>& out) {
        const Token t = in.token(pos);
        if (level > 10 || !in.isIdentifier(t, "fromList")) {
            return;
        }
        Hits<List> lists;
        list(in, 11, t.end, lists);
        for (auto& h : lists) {
            out.push_back({make(std::move(h.value)), h.end});
        }
    });
}

} // namespace detail

// "fromList" and a list of (key,value) pairs, at level <= 10. The map is built by inserting the
// pairs left to right: a later key equal (by the map's order) to an earlier one replaces it.
template <class Map>
TextParser<Map> mapForm(TextParser<typename Map::key_type> key, TextParser<typename Map::mapped_type> value)
{
    using Entry = std::pair<typename Map::key_type, typename Map::mapped_type>;
    const auto add = [](Map& m, Entry&& entry) {
        m.insert_or_assign(std::move(entry.first), std::move(entry.second));
    };
    return detail::fromListForm<Map>(listInto<Map>(pairForm(std::move(key), std::move(value)), add),
                                     [](Map m) { return m; });
}

// "fromList" and a list read by `elements` (the element type's list parser), at level <= 10.
template <class E> TextParser<Array<E>> arrayForm(TextParser<std::vector<E>> elements)
{
    return detail::fromListForm<Array<E>>(std::move(elements),
                                          [](std::vector<E> items) { return Array<E>{std::move(items)}; });
}

template <class T> class Reader {
public:
    explicit Reader(TextParser<T> parser) : parser_(std::move(parser)), list_(listForm(parser_)) {}

    Readings<T> readsAtLevel(int level, std::string_view text) const { return parser_.reads(level, text); }
    Readings<std::vector<T>> readsListOf(std::string_view text) const { return list_.reads(0, text); }
    const TextParser<T>& parserAtLevel() const { return parser_; }
    const TextParser<std::vector<T>>& listParser() const { return list_; }
    WholeReading<T> readWhole(std::string_view text) const { return readWholeWith(parser_, text); }

private:
    TextParser<T> parser_;
    TextParser<std::vector<T>> list_;
};

// --- primitive field types -------------------------------------------------------------------

namespace detail {

// Deterministic readers of the primitive forms without their parentheses: each reads at
// `pos`, and on success sets the value and the end position.
bool readBoolAt(Input& in, std::size_t pos, bool& value, std::size_t& end);
// An integer token without fraction or exponent, after an optional "-": modulo 2^64.
bool readIntegerAt(Input& in, std::size_t pos, std::uint64_t& value, std::size_t& end);
bool readFloatAt(Input& in, std::size_t pos, float& value, std::size_t& end);
bool readCharAt(Input& in, std::size_t pos, char32_t& value, std::size_t& end);
// A text literal or a bracketed list of character literals, as code points.
bool readCharsAt(Input& in, std::size_t pos, std::u32string& value, std::size_t& end);
bool readCharListAt(Input& in, std::size_t pos, std::vector<char32_t>& value, std::size_t& end);

std::string encodeUtf8(const std::u32string& chars);
std::string lowBytes(const std::u32string& chars);

template <class T, auto Read> TextParser<T> primitiveParser()
{
    return withParens<T>([](Input& in, int, std::size_t pos, Hits<T>& out) {
        T value{};
        std::size_t end = 0;
        if (Read(in, pos, value, end)) {
            out.push_back({std::move(value), end});
        }
    });
}

template <class T> bool readIntegralAt(Input& in, std::size_t pos, T& value, std::size_t& end)
{
    std::uint64_t raw = 0;
    if (!readIntegerAt(in, pos, raw, end)) {
        return false;
    }
    value = static_cast<T>(raw); // the low bits, two's complement for signed types
    return true;
}

template <class T, std::string (*Convert)(const std::u32string&)>
bool readTextAt(Input& in, std::size_t pos, T& value, std::size_t& end)
{
    std::u32string chars;
    if (!readCharsAt(in, pos, chars, end)) {
        return false;
    }
    value = T(Convert(chars));
    return true;
}

template <class T> struct ListFromElement {
    static const TextParser<std::vector<T>>& listParser()
    {
        static const TextParser<std::vector<T>> p = listForm(ReadService<T>::parser());
        return p;
    }
};

// The names of the constructors of a type with their indexes, sorted by name.
struct NameEntry {
    std::string_view name;
    std::size_t index = 0;
};

// The index of the constructor with this name, or -1.
std::ptrdiff_t findName(const NameEntry* sorted, std::size_t count, std::string_view name);

// One of the names (an identifier or symbol token), at any level, in optional parentheses:
// the index of the name.
TextParser<std::size_t> nameChoice(const NameEntry* sorted, std::size_t count);

// A table of names sorted at compile time.
template <std::size_t N> class NameTable {
public:
    constexpr explicit NameTable(const std::array<std::string_view, N>& names)
    {
        for (std::size_t i = 0; i < N; ++i) {
            entries_[i] = {names[i], i};
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const NameEntry& a, const NameEntry& b) { return a.name < b.name; });
    }

    std::ptrdiff_t find(std::string_view name) const { return findName(entries_.data(), N, name); }
    const NameEntry* data() const { return entries_.data(); }

private:
    std::array<NameEntry, N> entries_{};
};

} // namespace detail

template <> struct ReadService<bool> : detail::ListFromElement<bool> {
    static const TextParser<bool>& parser()
    {
        static const TextParser<bool> p = detail::primitiveParser<bool, &detail::readBoolAt>();
        return p;
    }
};

template <> struct ReadService<float> : detail::ListFromElement<float> {
    static const TextParser<float>& parser()
    {
        static const TextParser<float> p = detail::primitiveParser<float, &detail::readFloatAt>();
        return p;
    }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
         !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
         !std::is_same_v<T, char32_t>) struct ReadService<T> : detail::ListFromElement<T> {
    static const TextParser<T>& parser()
    {
        static const TextParser<T> p = detail::primitiveParser<T, &detail::readIntegralAt<T>>();
        return p;
    }
};

// Characters: a character literal. A list of characters is a text.
template <> struct ReadService<char32_t> {
    static const TextParser<char32_t>& parser()
    {
        static const TextParser<char32_t> p = detail::primitiveParser<char32_t, &detail::readCharAt>();
        return p;
    }
    static const TextParser<std::vector<char32_t>>& listParser()
    {
        static const TextParser<std::vector<char32_t>> p =
            detail::primitiveParser<std::vector<char32_t>, &detail::readCharListAt>();
        return p;
    }
};

// Text, held as UTF-8.
template <> struct ReadService<std::string> : detail::ListFromElement<std::string> {
    static const TextParser<std::string>& parser()
    {
        static const TextParser<std::string> p =
            detail::primitiveParser<std::string, &detail::readTextAt<std::string, &detail::encodeUtf8>>();
        return p;
    }
};

// Byte strings: the text forms, each character code modulo 256.
template <> struct ReadService<ByteString> : detail::ListFromElement<ByteString> {
    static const TextParser<ByteString>& parser()
    {
        static const TextParser<ByteString> p =
            detail::primitiveParser<ByteString, &detail::readTextAt<ByteString, &detail::lowBytes>>();
        return p;
    }
};

template <class E> struct ReadService<std::vector<E>> : detail::ListFromElement<std::vector<E>> {
    static const TextParser<std::vector<E>>& parser() { return ReadService<E>::listParser(); }
};

template <class A, class B> struct ReadService<std::pair<A, B>> : detail::ListFromElement<std::pair<A, B>> {
    static const TextParser<std::pair<A, B>>& parser()
    {
        static const TextParser<std::pair<A, B>> p = pairForm(parserAtLevel<A>(), parserAtLevel<B>());
        return p;
    }
};

template <class... Ts> struct ReadService<std::tuple<Ts...>> : detail::ListFromElement<std::tuple<Ts...>> {
    static const TextParser<std::tuple<Ts...>>& parser()
    {
        static const TextParser<std::tuple<Ts...>> p = tupleForm(parserAtLevel<Ts>()...);
        return p;
    }
};

template <class E> struct ReadService<std::optional<E>> : detail::ListFromElement<std::optional<E>> {
    static const TextParser<std::optional<E>>& parser()
    {
        static const TextParser<std::optional<E>> p = optionalForm(parserAtLevel<E>());
        return p;
    }
};

template <class K, class V, class C, class A>
struct ReadService<std::map<K, V, C, A>> : detail::ListFromElement<std::map<K, V, C, A>> {
    static const TextParser<std::map<K, V, C, A>>& parser()
    {
        static const TextParser<std::map<K, V, C, A>> p =
            mapForm<std::map<K, V, C, A>>(parserAtLevel<K>(), parserAtLevel<V>());
        return p;
    }
};

template <class E> struct ReadService<Array<E>> : detail::ListFromElement<Array<E>> {
    static const TextParser<Array<E>>& parser()
    {
        static const TextParser<Array<E>> p = arrayForm<E>(listParser<E>());
        return p;
    }
};

// --- enumerations and described types ------------------------------------------------------

namespace detail {

// An enumeration: one of its names, at any level.
template <Enumeration E> TextParser<E> enumParser()
{
    static constexpr NameTable table(EnumInfo<E>::names);
    const TextParser<std::size_t> indexes = nameChoice(table.data(), EnumInfo<E>::names.size());
    return TextParser<E>([indexes](Input& in, int level, std::size_t pos, Hits<E>& out) {
        Hits<std::size_t> hits;
        indexes(in, level, pos, hits);
        for (const auto& h : hits) {
            out.push_back({static_cast<E>(h.value), h.end});
        }
    });
}

// Field parsers of a described type: each field by the reader of its type.
struct FieldReaders {
    template <class F> const TextParser<F>& get() const { return parserAtLevel<F>(); }
};

template <class A, std::size_t I>
using FieldType = std::remove_cvref_t<decltype(std::declval<A&>().*std::get<I>(A::fields))>;

// Makes the value read of a constructor A: A itself, or the alternative at `Index` of a sum Out
// (placed by index, which is much lighter to compile than converting a variant).
template <class Out, std::size_t Index> struct Place {
    template <class A> static Out make(A&& a)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<A>, Out>) {
            return std::forward<A>(a);
        } else {
            Out result;
            result.alt.template emplace<Index>(std::forward<A>(a));
            return result;
        }
    }
};

// The fields of a constructor A from field I on: level 11 after the name, or `name = value` at
// level 0 between braces for a record. Each reading is added to `out` as the value `Make`
// makes of it.
template <class A, std::size_t I, class Make, class Out, class Fields>
void fieldsFrom(Input& in, std::size_t pos, A&& partial, Hits<Out>& out, const Fields& fields)
{
    constexpr std::size_t n = fieldCount<A>;
    if constexpr (I == n) {
        if constexpr (Record<A>) {
            const Token close = in.token(pos);
            if (in.isPunctuation(close, '}')) {
                out.push_back({Make::make(std::move(partial)), close.end});
            }
        } else {
            // Filled in place: moving a fresh temporary in makes g++ 12 at -O3 report the
            // variant inside as maybe uninitialized, a known false positive.
            Hit<Out>& hit = out.emplace_back();
            hit.value = Make::make(std::move(partial));
            hit.end = pos;
        }
    } else {
        int level = 11;
        if constexpr (Record<A>) {
            level = 0;
            if constexpr (I > 0) {
                const Token comma = in.token(pos);
                if (!in.isPunctuation(comma, ',')) {
                    return;
                }
                pos = comma.end;
            }
            const Token name = in.token(pos);
            if (!in.isIdentifier(name, A::fieldNames[I])) {
                return;
            }
            const Token equals = in.token(name.end);
            if (equals.kind != TokenKind::Punctuation || in.spell(equals) != "=") {
                return;
            }
            pos = equals.end;
        }
        using F = FieldType<A, I>;
        Hits<F> values;
        fields.template get<F>()(in, level, pos, values);
        for (std::size_t k = 0; k < values.size(); ++k) {
            A next = k + 1 == values.size() ? std::move(partial) : partial;
            next.*std::get<I>(A::fields) = std::move(values[k].value);
            fieldsFrom<A, I + 1, Make>(in, values[k].end, std::move(next), out, fields);
        }
    }
}

// One constructor A, its name already read (ending at `pos`).
template <class A, class Make, class Out, class Fields>
[[gnu::noinline]] void constructorAfterName(Input& in, int level, std::size_t pos, Hits<Out>& out,
                                            const Fields& fields)
{
    if constexpr (fieldCount<A> == 0) {
        out.push_back({Make::make(A{}), pos});
    } else if constexpr (Record<A>) {
        const Token open = in.token(pos);
        if (level > 11 || !in.isPunctuation(open, '{') || !in.enter()) {
            return;
        }
        fieldsFrom<A, 0, Make>(in, open.end, A{}, out, fields);
        in.leave();
    } else if (level <= 10) {
        fieldsFrom<A, 0, Make>(in, pos, A{}, out, fields);
    }
}

template <class Variant> struct AlternativeNames;
template <class... As> struct AlternativeNames<std::variant<As...>> {
    static constexpr std::array<std::string_view, sizeof...(As)> names{As::name...};
};

template <Sum T, class Fields, std::size_t... I>
void alternativeAfterName(Input& in, int level, std::size_t index, std::size_t pos, Hits<T>& out,
                          const Fields& fields, std::index_sequence<I...>)
{
    const auto one = [&](auto tag) {
        constexpr std::size_t index = decltype(tag)::value;
        using A = std::variant_alternative_t<index, typename T::Alt>;
        constructorAfterName<A, Place<T, index>>(in, level, pos, out, fields);
    };
    (void)((index == I ? (one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
}

// A described type without its parentheses: the constructor named by the next token.
template <Described T, class Fields>
void describedBody(Input& in, int level, std::size_t pos, Hits<T>& out, const Fields& fields)
{
    const Token t = in.token(pos);
    if (t.kind != TokenKind::Identifier) {
        return;
    }
    if constexpr (Sum<T>) {
        using Names = AlternativeNames<typename T::Alt>;
        static constexpr NameTable table(Names::names);
        const std::ptrdiff_t index = table.find(in.spell(t));
        if (index >= 0) {
            alternativeAfterName(in, level, static_cast<std::size_t>(index), t.end, out, fields,
                                 std::make_index_sequence<Names::names.size()>{});
            orderByEnd(out);
        }
    } else {
        if (in.spell(t) == T::name) {
            constructorAfterName<T, Place<T, 0>>(in, level, t.end, out, fields);
            orderByEnd(out);
        }
    }
}

} // namespace detail

// The reader of a described type, its fields read by `fields` (by default the reader of each
// field's type).
template <Described T, class Fields = detail::FieldReaders>
TextParser<T> describedParser(Fields fields = Fields{})
{
    if constexpr (Enumeration<T>) {
        return detail::enumParser<T>();
    } else {
        return withParens<T>([fields](Input& in, int level, std::size_t pos, Hits<T>& out) {
            detail::describedBody(in, level, pos, out, fields);
        });
    }
}

template <Enumeration E> struct ReadService<E> : detail::ListFromElement<E> {
    static const TextParser<E>& parser()
    {
        static const TextParser<E> p = detail::enumParser<E>();
        return p;
    }
};

} // namespace Vexlin::Core

// Declares the reader of a described type T (inside namespace Vexlin::Core).
#define VEXLIN_READ_SERVICE(T)                                                                               \
    template <> struct ReadService<T> {                                                                      \
        static const TextParser<T>& parser();                                                                \
        static const TextParser<std::vector<T>>& listParser();                                               \
    }

// Defines the reader of T declared with VEXLIN_READ_SERVICE, in one .cpp file.
#define VEXLIN_DEFINE_READ_SERVICE(T)                                                                        \
    const TextParser<T>& ReadService<T>::parser()                                                            \
    {                                                                                                        \
        static const TextParser<T> p = describedParser<T>();                                                 \
        return p;                                                                                            \
    }                                                                                                        \
    const TextParser<std::vector<T>>& ReadService<T>::listParser()                                           \
    {                                                                                                        \
        static const TextParser<std::vector<T>> p = listForm(parser());                                      \
        return p;                                                                                            \
    }
