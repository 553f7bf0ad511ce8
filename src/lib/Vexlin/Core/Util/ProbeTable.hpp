#pragma once
// The one open-addressing table of the engine: the slot array behind the node store's
// node-to-id index (`storage::IdIndex`, BiMap.hpp) and behind the conversion's bindings and kept
// conversions (Convert/ToDeBruijn.cpp).
//
// Each of them keeps its entries elsewhere (the store's id side, a stack of bindings, a list of
// conversions) and indexes them by small slots: an integer, or a pair of integers, that names an
// entry and may carry some bits of its hash to compare before the entry is read. The table is a
// power-of-two array of such slots with linear probing. It never sees an entry: its owner hands it
// a 64-bit hash for the slot it looks up or adds, and a function giving the hash of any slot it
// holds (`hashOf`) for the moves of growing and erasing; the hash's top bits pick the home slot.
//
//     Probe p = table.probe(hash, [&](Slot s) { return names(s, key); });  // stops at a match
//     if (!p.found) table.insertAt(p, hash, slotFor(key), hashOf);        // p: where the run ended
//     table.eraseAt(p.index, hashOf);
//
// A probe walks the run of occupied slots from the home until its test holds or an empty slot
// ends the run; the owner's test may count what it meets (the store's index counts the slots of
// one tag), since every slot of one home lies in the run from that home. The array is made at
// 2^firstBits slots on the first insertion and doubles before it would pass the policy's load, so
// a run always ends. Erasing shifts back every later slot of the run whose home does not lie
// between the hole and itself: no tombstones, and runs stay as short as the slots in them need.
//
// A policy gives: `Slot` (a small trivially copyable type), `empty` (the slot no entry uses) and
// `isEmpty(slot)`, `firstBits`, `maxBits` (growing past it is a fatal error with the message
// `tooMany`), and the load as `loadNumerator / loadDenominator` (at most that share of the slots
// in use).

#include "Vexlin/Core/Fatal.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlin::Core::Util {

template <class Policy> class ProbeTable {
public:
    using Slot = typename Policy::Slot;

    // Where a probe stopped: the slot found, or (not found) the empty slot that ended the run.
    struct Probe {
        std::size_t index;
        bool found;
    };

    // Number of slots in use.
    std::size_t size() const noexcept { return count_; }
    // Number of slots (0 before the first insertion).
    std::size_t capacity() const noexcept { return slots_.size(); }

    const Slot& operator[](std::size_t index) const { return slots_[index]; }
    Slot& operator[](std::size_t index) { return slots_[index]; }

    // Walks the run from the home of `hash` until stop(slot) holds or the run ends.
    template <class Stop> Probe probe(std::uint64_t hash, Stop&& stop) const
    {
        if (slots_.empty()) {
            return {0, false};
        }
        for (std::size_t i = home(hash);; i = next(i)) {
            const Slot& s = slots_[i];
            if (Policy::isEmpty(s)) {
                return {i, false};
            }
            if (stop(s)) {
                return {i, true};
            }
        }
    }

    // Puts `slot`, of hash `hash`, where the probe `at` of that hash ended (nothing changed since),
    // growing first if the load asks for it.
    template <class HashOf> void insertAt(Probe at, std::uint64_t hash, Slot slot, HashOf&& hashOf)
    {
        if ((count_ + 1) * Policy::loadDenominator > slots_.size() * Policy::loadNumerator) {
            grow(hashOf);
            at.index = home(hash);
            while (!Policy::isEmpty(slots_[at.index])) {
                at.index = next(at.index);
            }
        }
        slots_[at.index] = slot;
        ++count_;
    }

    // Empties the slot at `index` (in use) and closes up the run behind it.
    template <class HashOf> void eraseAt(std::size_t index, HashOf&& hashOf)
    {
        std::size_t hole = index;
        for (std::size_t i = next(hole); !Policy::isEmpty(slots_[i]); i = next(i)) {
            const std::size_t h = home(hashOf(slots_[i]));
            const bool homeAfterHole = hole <= i ? (h > hole && h <= i) : (h > hole || h <= i);
            if (!homeAfterHole) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Policy::empty;
        --count_;
    }

    // Calls f(slot) for every slot in use, in array order.
    template <class F> void forEach(F&& f) const
    {
        for (const Slot& s : slots_) {
            if (!Policy::isEmpty(s)) {
                f(s);
            }
        }
    }

private:
    std::size_t home(std::uint64_t hash) const noexcept
    {
        return static_cast<std::size_t>(hash >> (64 - bits_));
    }
    std::size_t next(std::size_t i) const noexcept { return (i + 1) & (slots_.size() - 1); }

    template <class HashOf> void grow(HashOf& hashOf)
    {
        const unsigned bits = slots_.empty() ? Policy::firstBits : bits_ + 1;
        if (bits > Policy::maxBits) {
            fatal(std::string(Policy::tooMany));
        }
        std::vector<Slot> old(std::size_t{1} << bits, Policy::empty);
        old.swap(slots_);
        bits_ = bits;
        for (const Slot& s : old) {
            if (!Policy::isEmpty(s)) {
                std::size_t i = home(hashOf(s));
                while (!Policy::isEmpty(slots_[i])) {
                    i = next(i);
                }
                slots_[i] = s;
            }
        }
    }

    std::vector<Slot> slots_; // 2^bits_ slots, or none
    unsigned bits_ = 0;
    std::size_t count_ = 0;
};

} // namespace Vexlin::Core::Util
