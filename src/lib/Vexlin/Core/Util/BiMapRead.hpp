#pragma once
// Readers of the integer-keyed map and of the two-way id map (BiMap.hpp), by the rules of
// Read.hpp:
//   IntMap   "fromList" and a list of (id,value) pairs, at level <= 10; a later pair with the
//            same id replaces the earlier value.
//   BiMap    "BiMap", then its two maps at level 11 (so each in parentheses): value -> id
//            (values in the element type's key order; a later pair whose value equals an earlier
//            one by that order replaces its id) and id -> value. Nothing checks that the two
//            maps agree.
// `biMapReader` makes the reader of a BiMap from any reader of its elements; `parserAtLevel`
// of a BiMap or IntMap uses the reader of the element type.
//
// Both maps are read straight into their containers, item by item. A BiMap holds each value
// once (BiMap.hpp), so its first map is read as where each key stands in the text, not as
// values: once the id side is read, a key whose text is exactly the printed form of the value
// under its id is that value (the form a printed map always has); any other key is read again
// from its place (with the nesting depth it had) and kept as a key of its own. Reading a
// printed store so holds one copy of each node at any time.

#include "Vexlin/Core/Read.hpp"
#include "Vexlin/Core/Util/BiMap.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vexlin::Core {

namespace Util {

template <class V> TextParser<IntMap<V>> intMapForm(TextParser<V> value)
{
    const auto add = [](IntMap<V>& m, std::pair<std::int64_t, V>&& entry) {
        m.insert(entry.first, std::move(entry.second));
    };
    return Core::detail::fromListForm<IntMap<V>>(
        listInto<IntMap<V>>(pairForm(parserAtLevel<std::int64_t>(), std::move(value)), add),
        [](IntMap<V> m) { return m; });
}

namespace detail {

// Where one reading of a key stands: the position and level it was read at, the nesting depth
// there, which of the readings at that position it is, and where its text begins and ends.
struct KeyText {
    std::size_t pos = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t reading = 0;
    std::int16_t level = 0;
    std::int16_t depth = 0;
};

// `element`, giving where each reading stands instead of its value.
template <class T> TextParser<KeyText> keyTextParser(TextParser<T> element)
{
    return TextParser<KeyText>([element](Input& in, int level, std::size_t pos, Hits<KeyText>& out) {
        Hits<T> hits;
        element(in, level, pos, hits);
        const std::size_t begin = in.token(pos).begin;
        for (std::size_t k = 0; k < hits.size(); ++k) {
            const KeyText key{pos,
                              begin,
                              hits[k].end,
                              static_cast<std::uint32_t>(k),
                              static_cast<std::int16_t>(level),
                              static_cast<std::int16_t>(in.depth())};
            out.push_back({key, hits[k].end});
        }
    });
}

using KeyTexts = std::vector<std::pair<KeyText, std::int64_t>>;

// Adds the keys to `m`, whose id side is complete, in the order read.
template <class T> void addKeys(Input& in, const TextParser<T>& element, const KeyTexts& keys, BiMap<T>& m)
{
    std::string shown;
    Hits<T> hits;
    for (const auto& [key, id] : keys) {
        const T* own = m.toValue().find(id);
        if constexpr (Showable<T>) {
            if (own != nullptr) {
                shown.clear();
                showsPrec(shown, 0, *own);
                if (shown == in.text().substr(key.begin, key.end - key.begin)) {
                    m.assignKey(*own, id);
                    continue;
                }
            }
        }
        const int depth = in.depth();
        in.setDepth(key.depth);
        hits.clear();
        element(in, key.level, key.pos, hits);
        in.setDepth(depth);
        if (key.reading < hits.size() && hits[key.reading].end == key.end) {
            m.assignKey(hits[key.reading].value, id);
        }
    }
}

} // namespace detail

template <class T> TextParser<BiMap<T>> biMapParser(TextParser<T> element)
{
    const auto keys = Core::detail::fromListForm<detail::KeyTexts>(
        listForm(pairForm(detail::keyTextParser(element), parserAtLevel<std::int64_t>())),
        [](detail::KeyTexts k) { return k; });
    const auto values = intMapForm(element);
    return withParens<BiMap<T>>(
        [element, keys, values](Input& in, int level, std::size_t pos, Hits<BiMap<T>>& out) {
            const Token name = in.token(pos);
            if (level > 10 || !in.isIdentifier(name, BiMap<T>::name)) {
                return;
            }
            Hits<detail::KeyTexts> keyReadings;
            keys(in, 11, name.end, keyReadings);
            Hits<IntMap<T>> valueReadings;
            for (const auto& k : keyReadings) {
                valueReadings.clear();
                values(in, 11, k.end, valueReadings);
                for (std::size_t v = 0; v < valueReadings.size(); ++v) {
                    BiMap<T> m(v + 1 == valueReadings.size() ? std::move(valueReadings[v].value)
                                                             : valueReadings[v].value);
                    detail::addKeys(in, element, k.value, m);
                    out.push_back({std::move(m), valueReadings[v].end});
                }
            }
            Core::detail::orderByEnd(out);
        });
}

template <class T> Reader<BiMap<T>> biMapReader(const Reader<T>& element)
{
    return Reader<BiMap<T>>(biMapParser(element.parserAtLevel()));
}

} // namespace Util

template <class V> struct ReadService<Util::IntMap<V>> : detail::ListFromElement<Util::IntMap<V>> {
    static const TextParser<Util::IntMap<V>>& parser()
    {
        static const TextParser<Util::IntMap<V>> p = Util::intMapForm(parserAtLevel<V>());
        return p;
    }
};

template <class T> struct ReadService<Util::BiMap<T>> : detail::ListFromElement<Util::BiMap<T>> {
    static const TextParser<Util::BiMap<T>>& parser()
    {
        static const TextParser<Util::BiMap<T>> p = Util::biMapParser(parserAtLevel<T>());
        return p;
    }
};

} // namespace Vexlin::Core
