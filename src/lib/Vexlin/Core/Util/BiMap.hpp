#pragma once
// Dense numbering of values: the two-way id map `BiMap` and the integer-keyed map `IntMap`
// behind it (and behind the node store's per-id tables).
//
// BiMap<T> numbers values of an ordered type from 0 upward and answers lookups both ways. As a
// value it has two positional fields: a map from value to id (the value side, "keys"), ordered
// by the strict key order `KeyLess`, and an integer-keyed map from id to value (the id side).
// Inserting hands out the current size (the number of entries of the id side) as the new id and
// does not look for the value first: inserting a value twice gives it a second id (`lookup_key`
// then yields the newer one, `lookup_val` of either id yields the value).
//
//     Util::BiMap<Exp> m;                       // or Util::empty<Exp>()
//     std::int64_t id = m.insert(PassAll{});    // 0, in place
//     auto [id2, m2] = Util::insert(node, m);   // value style: a new map, m unchanged
//     std::optional<std::int64_t> i = Util::lookup_key(node, m2);
//     const Exp& n = Util::lookup_val(id2, m2);  // an id it lacks is a fatal error naming the id
//
// Each value is held once. The id side owns the values; the value side is a hash index of ids
// into it (`IdIndex`): an entry `i` stands for the key "the value under i", mapped to i. Keys
// are hashed with `keyHash` and compared with `keyCompare`, so lookups follow the key order
// (every NaN one key, -0.0 the key of 0.0). A key that cannot stand for itself that way keeps
// its own copy in an ordered map beside the index: a key whose id side entry is gone or differs
// (a map read back from text need not be consistent), a key whose value was given a newer id by
// a second insertion (its first object stays the key, as in an ordered map), an id outside the
// index's range (negative, or 2^32 - 1 and above), or a key whose hash too many keys of the
// index share (`IdIndex::maxPerTag`: only values made to collide do that, and the ordered map
// keeps their lookups logarithmic). A store built by hash-consing has no such keys unless its
// nodes were made to collide. The value side prints in ascending key order, so nothing of this
// shows: "BiMap (fromList [(value,id),...]) (fromList [(id,value),...])", wrapped at level 11
// and above. A BiMap has no equality and no order.
//
// Building from both fields as they stand (as a reader does): `BiMap(idSide)`, then
// `assignKey(key, id)` per entry of the value side in order, with the replacing insertion of an
// ordered map (a key equal to an earlier one keeps the earlier object and takes the new id).
//
// IntMap<V> is an ordered map from signed 64-bit keys to values. Keys 0 .. n-1 in an unbroken
// run (the ids a store hands out) live in a chunked vector, so values never move once stored;
// every other key (possible in a map read back from text) lives in an ordered map beside it, so
// any key set is representable while the common case costs an append and an index. Lookups of
// absent keys through `at` are fatal errors naming the key. It prints as "fromList [(k,v),...]"
// in ascending key order, wrapped at level 11 and above.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Util/ProbeTable.hpp"

#include <algorithm>
#include <chrono>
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

// A hash set of ids below `limit`, each standing for a value held elsewhere: the caller gives an
// id's hash when adding it and a test of the ids met when looking up. An open-addressing table
// (ProbeTable.hpp) of 8-byte slots (a 32-bit tag and the id); the tag's top bits pick the home
// slot, so growing moves slots without hashing any value again. At most 3/4 full.
//
// The tag is the hash mixed with a salt drawn once per process, so text read back from a file
// cannot aim keys of different hashes at one home slot (the slot order is never shown: key order
// is sorted). Keys whose hashes agree share a tag and a home whatever the salt, and such keys are
// easy to make, so one tag holds at most `maxPerTag` ids: `insert` refuses more, and the caller
// keeps those keys elsewhere. A lookup so compares at most that many keys of its own hash.
class IdIndex {
public:
    static constexpr std::int64_t limit = 0xffffffffLL;
    static constexpr std::size_t maxPerTag = 8;

    IdIndex() : salt_(processSalt()) {}
    // An index with a given salt (its tags are then known: see `tagOf`).
    explicit IdIndex(std::uint64_t salt) : salt_(salt) {}

    // The tag of `hash` under `salt`.
    static constexpr std::uint32_t tagOf(std::uint64_t hash, std::uint64_t salt) noexcept
    {
        return static_cast<std::uint32_t>(((hash ^ salt) * 0x9e3779b97f4a7c15ULL) >> 32);
    }

    std::size_t size() const noexcept { return table_.size(); }

    // The first id whose tag matches the hash and which passes `matches`, or -1.
    template <class Matches> std::int64_t find(std::uint64_t hash, Matches&& matches) const
    {
        const std::uint32_t tag = tagOf(hash, salt_);
        const auto p = table_.probe(placement(tag), [&](Slot s) { return s.tag == tag && matches(idOf(s)); });
        return p.found ? idOf(table_[p.index]) : -1;
    }

    // Adds `id` (0 <= id < limit) under `hash`, unless `maxPerTag` ids have its tag already;
    // whether it was added.
    bool insert(std::uint64_t hash, std::int64_t id)
    {
        const Slot slot{tagOf(hash, salt_), static_cast<std::uint32_t>(id + 1)};
        // Ids of one tag share its home, so they all stand in the run from there.
        std::size_t sameTag = 0;
        const auto p = table_.probe(placement(slot.tag),
                                    [&](Slot s) { return s.tag == slot.tag && ++sameTag == maxPerTag; });
        if (p.found) {
            return false;
        }
        table_.insertAt(p, placement(slot.tag), slot, placementOf);
        return true;
    }

    // Removes `id`, added under `hash`; false when it is not there.
    bool erase(std::uint64_t hash, std::int64_t id)
    {
        const auto idPlusOne = static_cast<std::uint32_t>(id + 1);
        const auto p =
            table_.probe(placement(tagOf(hash, salt_)), [&](Slot s) { return s.idPlusOne == idPlusOne; });
        if (!p.found) {
            return false;
        }
        table_.eraseAt(p.index, placementOf);
        return true;
    }

    // Calls f(id) for every id, in no particular order.
    template <class F> void forEach(F&& f) const
    {
        table_.forEach([&](Slot s) { f(idOf(s)); });
    }

private:
    struct Slot {
        std::uint32_t tag;
        std::uint32_t idPlusOne; // 0: empty
    };
    struct Slots {
        using Slot = IdIndex::Slot;
        static constexpr Slot empty{0, 0};
        static bool isEmpty(Slot s) noexcept { return s.idPlusOne == 0; }
        static constexpr unsigned firstBits = 4;
        static constexpr unsigned maxBits = 32; // the tag's bits
        static constexpr std::size_t loadNumerator = 3;
        static constexpr std::size_t loadDenominator = 4;
        static constexpr std::string_view tooMany = "IdIndex: more ids than 32-bit slots can hold";
    };

    static std::int64_t idOf(Slot s) noexcept { return static_cast<std::int64_t>(s.idPlusOne) - 1; }
    // The table places a slot by its tag alone.
    static std::uint64_t placement(std::uint32_t tag) noexcept { return std::uint64_t{tag} << 32; }
    static constexpr auto placementOf = [](Slot s) noexcept { return placement(s.tag); };

    // Drawn once from the clock and from where the program's data and stack lie, which differ
    // from run to run.
    static std::uint64_t processSalt()
    {
        static const char inData = 0;
        static const std::uint64_t salt = [] {
            const char onStack = 0;
            const auto clock = std::chrono::steady_clock::now().time_since_epoch().count();
            return keyHash(std::vector<std::uint64_t>{static_cast<std::uint64_t>(clock),
                                                      reinterpret_cast<std::uintptr_t>(&inData),
                                                      reinterpret_cast<std::uintptr_t>(&onStack)});
        }();
        return salt;
    }

    std::uint64_t salt_;
    ProbeTable<Slots> table_;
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

template <class T> class BiMap {
public:
    static constexpr std::string_view name = "BiMap";

    BiMap() = default;
    // The map with the id side `values` and no keys (add them with `assignKey`).
    explicit BiMap(IntMap<T> values) : values_(std::move(values)) {}

    // Number of entries of the id side.
    std::int64_t size() const noexcept { return values_.size(); }
    // Number of keys (entries of the value side).
    std::size_t keyCount() const noexcept { return index_.size() + detached_.size(); }
    // The id side.
    const IntMap<T>& toValue() const noexcept { return values_; }

    // Adds v under the next id (the size before insertion) and returns that id.
    std::int64_t insert(T v)
    {
        const std::uint64_t h = keyHash(v);
        const std::int64_t id = size();
        const std::int64_t old = index_.find(h, [&](std::int64_t i) { return sameKey(v, valueAt(i)); });
        if (old >= 0) {
            // The earlier object stays the key; it no longer lives under the id it maps to.
            index_.erase(h, old);
            detached_.emplace(valueAt(old), id);
            setValue(id, std::move(v));
        } else if (auto it = findDetached(v); it != detached_.end()) {
            it->second = id;
            setValue(id, std::move(v));
        } else {
            setValue(id, std::move(v));
            addKey(h, id);
        }
        return id;
    }

    // The id of the key equal to v, or v added under the next id (then `fresh` is true).
    struct Interned {
        std::int64_t id;
        bool fresh;
    };
    Interned intern(T v)
    {
        const std::uint64_t h = keyHash(v);
        if (const auto id = findKey(v, h)) {
            return {*id, false};
        }
        const std::int64_t id = size();
        setValue(id, std::move(v));
        addKey(h, id);
        return {id, true};
    }

    // The id the key equal to v maps to.
    std::optional<std::int64_t> findKey(const T& v) const { return findKey(v, keyHash(v)); }

    // Maps `key` to `id` in the value side, as an ordered map's replacing insertion: a key equal
    // to an earlier one keeps the earlier object and takes the new id.
    void assignKey(const T& key, std::int64_t id)
    {
        const std::uint64_t h = keyHash(key);
        const std::int64_t old = index_.find(h, [&](std::int64_t i) { return sameKey(key, valueAt(i)); });
        if (old >= 0) {
            if (old != id) {
                index_.erase(h, old);
                detached_.emplace(valueAt(old), id);
            }
            return;
        }
        if (auto it = findDetached(key); it != detached_.end()) {
            it->second = id;
            return;
        }
        const T* own = values_.find(id);
        const bool standsForItself =
            own != nullptr && inIndexRange(id) && (own == &key || sameForm(*own, key));
        if (!standsForItself || !index_.insert(h, id)) {
            detached_.emplace(key, id);
        }
    }

    // Calls f(key, id) for every key, in ascending key order.
    template <class F> void forEachKey(F&& f) const
    {
        std::vector<std::pair<const T*, std::int64_t>> keys;
        keys.reserve(keyCount());
        index_.forEach([&](std::int64_t id) { keys.emplace_back(&valueAt(id), id); });
        for (const auto& [key, id] : detached_) {
            keys.emplace_back(&key, id);
        }
        std::sort(keys.begin(), keys.end(),
                  [](const auto& a, const auto& b) { return KeyLess{}(*a.first, *b.first); });
        for (const auto& [key, id] : keys) {
            f(*key, id);
        }
    }

private:
    static bool sameKey(const T& a, const T& b) { return keyCompare(a, b) == Ordering::EQ; }

    // Whether two equal keys print alike (-0.0 and 0.0 are one key, printed apart).
    static bool sameForm(const T& a, const T& b)
    {
        if constexpr (Showable<T>) {
            return sameKey(a, b) && show(a) == show(b);
        } else {
            return false;
        }
    }

    static bool inIndexRange(std::int64_t id) noexcept { return id >= 0 && id < storage::IdIndex::limit; }

    // The value under an id the id side holds (as every id of the index does).
    const T& valueAt(std::int64_t id) const { return *values_.find(id); }

    std::optional<std::int64_t> findKey(const T& v, std::uint64_t h) const
    {
        const std::int64_t id = index_.find(h, [&](std::int64_t i) { return sameKey(v, valueAt(i)); });
        if (id >= 0) {
            return id;
        }
        if (auto it = findDetached(v); it != detached_.end()) {
            return it->second;
        }
        return std::nullopt;
    }

    auto findDetached(const T& v) const { return detached_.empty() ? detached_.end() : detached_.find(v); }
    auto findDetached(const T& v) { return detached_.empty() ? detached_.end() : detached_.find(v); }

    // The key of the value under `id`, which has no key yet, maps to `id`.
    void addKey(std::uint64_t h, std::int64_t id)
    {
        if (!inIndexRange(id) || !index_.insert(h, id)) {
            detached_.emplace(valueAt(id), id);
        }
    }

    // Puts v under `id` in the id side. A value it replaces that is its id's key stays on as a
    // key of its own.
    void setValue(std::int64_t id, T v)
    {
        T* old = values_.find(id);
        if (old == nullptr) {
            values_.insert(id, std::move(v));
            return;
        }
        if (inIndexRange(id) && index_.erase(keyHash(*old), id)) {
            detached_.emplace(std::move(*old), id);
        }
        *old = std::move(v);
    }

    IntMap<T> values_;                            // id -> value; holds every value once
    storage::IdIndex index_;                      // keys held as their id's value
    std::map<T, std::int64_t, KeyLess> detached_; // keys held apart (see the header)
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
    return m.findKey(v);
}

template <class T> const T& lookup_val(std::int64_t id, const BiMap<T>& m)
{
    return m.toValue().at(id);
}

template <class T>
requires Showable<T>
void showsPrec(std::string& out, int level, const BiMap<T>& m)
{
    const bool wrap = level > 10;
    out += wrap ? "(BiMap " : "BiMap ";
    detail::showKeyValueList(out, 11, [&](const auto& visit) { m.forEachKey(visit); });
    out += ' ';
    showsPrec(out, 11, m.toValue());
    if (wrap) {
        out += ')';
    }
}

} // namespace Vexlin::Core::Util
