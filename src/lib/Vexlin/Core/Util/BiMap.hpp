#pragma once
// Dense numbering of values: the two-way id map `BiMap` and the integer-keyed map `IntMap`
// behind it (and behind the node store's per-id tables).
//
// BiMap<T> numbers values of an ordered type from 0 upward and answers lookups both ways. It
// has two positional fields: `toId`, an ordered map from value to id keyed by the strict key
// order `KeyLess`, and `toValue`, an integer-keyed map from id to value. Inserting hands out
// the current size (the number of entries of `toValue`) as the new id and does not look for
// the value first: inserting a value twice gives it a second id (`lookup_key` then yields the
// newer one, `lookup_val` of either id yields the value).
//
//     Util::BiMap<Exp> m;                       // or Util::empty<Exp>()
//     std::int64_t id = m.insert(PassAll{});    // 0, in place
//     auto [id2, m2] = Util::insert(node, m);   // value style: a new map, m unchanged
//     std::optional<std::int64_t> i = Util::lookup_key(node, m2);
//     const Exp& n = Util::lookup_val(id2, m2);  // an id it lacks is a fatal error naming the id
//
// Textual form "BiMap (fromList [(value,id),...]) (fromList [(id,value),...])", each field in
// ascending key order, wrapped at level 11 and above. A BiMap has no equality and no order.
//
// IntMap<V> is an ordered map from signed 64-bit keys to values. Keys 0 .. n-1 in an unbroken
// run (the ids a store hands out) live in a vector; every other key (possible in a map read
// back from text) lives in an ordered map beside it, so any key set is representable while
// the common case costs a vector append and an index. Lookups of absent keys through `at` are
// fatal errors naming the key. It prints as "fromList [(k,v),...]" in ascending key order,
// wrapped at level 11 and above.

#include "Vexlin/Core/Generic.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlin::Core::Util {

namespace storage {

// A growing sequence in fixed-size chunks: appending never moves the elements already there.
template <class V> class ChunkedVector {
public:
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    const V& operator[](std::size_t i) const { return chunks_[i >> shift][i & mask]; }
    V& operator[](std::size_t i) { return chunks_[i >> shift][i & mask]; }

    void push_back(V value)
    {
        if (chunks_.empty() || chunks_.back().size() == chunkSize) {
            chunks_.emplace_back().reserve(chunkSize);
        }
        chunks_.back().push_back(std::move(value));
        ++size_;
    }

private:
    static constexpr std::size_t shiftFor(std::size_t elementSize)
    {
        std::size_t s = 4;
        while ((std::size_t{2} << s) * elementSize <= 65536) {
            ++s;
        }
        return s;
    }
    static constexpr std::size_t shift = shiftFor(sizeof(V)); // about 64 KiB per chunk
    static constexpr std::size_t chunkSize = std::size_t{1} << shift;
    static constexpr std::size_t mask = chunkSize - 1;

    std::vector<std::vector<V>> chunks_;
    std::size_t size_ = 0;
};

} // namespace storage

template <class V> class IntMap {
public:
    // Number of keys.
    std::int64_t size() const noexcept { return static_cast<std::int64_t>(dense_.size() + sparse_.size()); }
    bool empty() const noexcept { return dense_.empty() && sparse_.empty(); }

    // The value under `key`, or null.
    const V* find(std::int64_t key) const noexcept
    {
        if (key >= 0 && static_cast<std::uint64_t>(key) < dense_.size()) {
            return &dense_[static_cast<std::size_t>(key)];
        }
        if (sparse_.empty()) {
            return nullptr;
        }
        auto it = sparse_.find(key);
        return it == sparse_.end() ? nullptr : &it->second;
    }
    V* find(std::int64_t key) noexcept { return const_cast<V*>(std::as_const(*this).find(key)); }

    // The value under `key`; an absent key is a fatal error naming it.
    const V& at(std::int64_t key) const
    {
        if (const V* v = find(key)) {
            return *v;
        }
        fatal("IntMap.at: key " + std::to_string(key) + " is not an element of the map");
    }

    // Maps `key` to `value`, replacing an earlier value.
    void insert(std::int64_t key, V value)
    {
        if (V* old = find(key)) {
            *old = std::move(value);
            return;
        }
        if (key != static_cast<std::int64_t>(dense_.size())) {
            sparse_.emplace(key, std::move(value));
            return;
        }
        dense_.push_back(std::move(value));
        // Keys that now continue the run move over.
        while (!sparse_.empty()) {
            auto next = sparse_.find(static_cast<std::int64_t>(dense_.size()));
            if (next == sparse_.end()) {
                break;
            }
            dense_.push_back(std::move(next->second));
            sparse_.erase(next);
        }
    }

    // Calls f(key, value) for every entry in ascending key order.
    template <class F> void forEach(F&& f) const
    {
        auto it = sparse_.begin();
        for (; it != sparse_.end() && it->first < 0; ++it) {
            f(it->first, it->second);
        }
        for (std::size_t k = 0; k < dense_.size(); ++k) {
            f(static_cast<std::int64_t>(k), dense_[k]);
        }
        for (; it != sparse_.end(); ++it) {
            f(it->first, it->second);
        }
    }

private:
    storage::ChunkedVector<V> dense_;       // keys 0 .. dense_.size() - 1
    std::map<std::int64_t, V> sparse_;     // every other key (negative, or above dense_.size())
};

template <class V>
requires Showable<V>
void showsPrec(std::string& out, int level, const IntMap<V>& m)
{
    detail::showKeyValueList(out, level, [&](const auto& visit) { m.forEach(visit); });
}

template <class T> struct BiMap {
    std::map<T, std::int64_t, KeyLess> toId; // value -> id
    IntMap<T> toValue;                        // id -> value

    static constexpr std::string_view name = "BiMap";
    static constexpr auto fields = std::make_tuple(&BiMap::toId, &BiMap::toValue);

    // Number of entries of the id side.
    std::int64_t size() const noexcept { return toValue.size(); }

    // Adds v under the next id (the size before insertion) and returns that id.
    std::int64_t insert(T v)
    {
        const std::int64_t id = size();
        auto [it, fresh] = toId.try_emplace(v, id);
        if (!fresh) {
            it->second = id;
        }
        toValue.insert(id, std::move(v));
        return id;
    }
};

template <class T> BiMap<T> empty()
{
    return {};
}

template <class T> std::int64_t size(const BiMap<T>& m) noexcept
{
    return m.size();
}

// Value-style insertion: the new id and the new map.
template <class T> std::pair<std::int64_t, BiMap<T>> insert(T v, BiMap<T> m)
{
    const std::int64_t id = m.insert(std::move(v));
    return {id, std::move(m)};
}

template <class T> std::optional<std::int64_t> lookup_key(const T& v, const BiMap<T>& m)
{
    auto it = m.toId.find(v);
    if (it == m.toId.end()) {
        return std::nullopt;
    }
    return it->second;
}

template <class T> const T& lookup_val(std::int64_t id, const BiMap<T>& m)
{
    return m.toValue.at(id);
}

template <class T>
requires Showable<T>
void showsPrec(std::string& out, int level, const BiMap<T>& m)
{
    detail::showStruct(out, level, m);
}

} // namespace Vexlin::Core::Util
