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

#include "Vexlin/Core/Read.hpp"
#include "Vexlin/Core/Util/BiMap.hpp"

#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vexlin::Core {

namespace Util {

template <class V> TextParser<IntMap<V>> intMapForm(TextParser<V> value)
{
    using Entries = std::vector<std::pair<std::int64_t, V>>;
    const auto build = [](Entries entries) {
        IntMap<V> m;
        for (auto& [k, v] : entries) {
            m.insert(k, std::move(v));
        }
        return m;
    };
    return Core::detail::fromListForm<IntMap<V>>(
        listForm(pairForm(parserAtLevel<std::int64_t>(), std::move(value))), build);
}

namespace detail {

// The two fields of a BiMap, each by its own parser.
template <class T> struct BiMapFields {
    TextParser<std::map<T, std::int64_t, KeyLess>> toId;
    TextParser<IntMap<T>> toValue;

    template <class F> const TextParser<F>& get() const
    {
        if constexpr (std::is_same_v<F, IntMap<T>>) {
            return toValue;
        } else {
            return toId;
        }
    }
};

} // namespace detail

template <class T> TextParser<BiMap<T>> biMapParser(TextParser<T> element)
{
    detail::BiMapFields<T> fields{
        mapForm<std::map<T, std::int64_t, KeyLess>>(element, parserAtLevel<std::int64_t>()),
        intMapForm(element)};
    return describedParser<BiMap<T>>(std::move(fields));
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
