// Hash-consing requests into a large store against inserting the same keys into a plain
// std::unordered_map (the same hash and key equality), with the heap bytes each takes per node;
// nodes made to share one hash against a plain ordered map;
// and reachability lists of long chains and wide graphs, with the peak heap bytes they take.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Traversals.hpp"

#include "support/HeapMeter.hpp"
#include "tests/support/CollidingNodes.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Vexlin::Core;
using HeapMeter::PeakMeter;

namespace {

// --- hash-consing ---------------------------------------------------------------------------------

constexpr std::int64_t storeSize = 1000000;

// Distinct nodes of the shapes a shader graph is made of: constants, uniforms, tuples and
// primitive applications over earlier ids.
const std::vector<Exp>& keys()
{
    static const std::vector<Exp> nodes = [] {
        std::vector<Exp> out;
        out.reserve(storeSize);
        for (std::int64_t i = 0; i < storeSize; ++i) {
            switch (i % 4) {
            case 0:
                out.push_back(Const{VFloat{static_cast<float>(i)}});
                break;
            case 1:
                out.push_back(Tup{{i - 1, i / 2}});
                break;
            case 2:
                out.push_back(PrimApp{static_cast<PrimFun>(i % 129), i - 1});
                break;
            default:
                out.push_back(Uni{'u' + std::to_string(i)});
                break;
            }
        }
        return out;
    }();
    return nodes;
}

const Ty floatTy = Single{InputType::Float};

// The baseline: node -> id, hashed and compared as the store does. (The hash may throw, so the
// map keeps each node's hash beside it and grows without hashing again, as it does for a string key.)
struct NodeHash {
    std::size_t operator()(const Exp& node) const { return keyHash(node); }
};
struct NodeEqual {
    bool operator()(const Exp& a, const Exp& b) const noexcept { return keyCompare(a, b) == Ordering::EQ; }
};
using NodeMap = std::unordered_map<Exp, std::int64_t, NodeHash, NodeEqual>;

// Requests every key (each a copy, as a caller hands its node over).
void requestAll(DAG& dag)
{
    for (const Exp& node : keys()) {
        benchmark::DoNotOptimize(hashcons(dag, floatTy, node));
    }
}

void insertAll(NodeMap& map)
{
    std::int64_t id = 0;
    for (const Exp& node : keys()) {
        benchmark::DoNotOptimize(map.try_emplace(node, id++));
    }
}

double secondsOf(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Per iteration: a store built from empty by hash-consing every key, then a map built from empty
// by inserting them, each timed and metered on its own and freed untimed. One store and one map
// are built and freed first, so that neither pays for the process's first touch of its heap pages.
// Counters: the peak heap bytes per node of each, and the store's time over the map's.
void BM_HashconsAgainstMapInsert(benchmark::State& state)
{
    {
        DAG warmUp = emptyDAG();
        requestAll(warmUp);
        NodeMap warmUpMap;
        insertAll(warmUpMap);
    }
    double storeSeconds = 0;
    double mapSeconds = 0;
    double storePeak = 0;
    double mapPeak = 0;
    for (auto _ : state) {
        {
            auto* dag = new DAG(emptyDAG());
            PeakMeter meter;
            const auto t0 = std::chrono::steady_clock::now();
            requestAll(*dag);
            storeSeconds += secondsOf(t0);
            storePeak = meter.bytes();
            delete dag;
        }
        {
            auto* map = new NodeMap;
            PeakMeter meter;
            const auto t0 = std::chrono::steady_clock::now();
            insertAll(*map);
            mapSeconds += secondsOf(t0);
            mapPeak = meter.bytes();
            delete map;
        }
    }
    state.counters["store_bytes_per_node"] = storePeak / storeSize;
    state.counters["map_bytes_per_node"] = mapPeak / storeSize;
    state.counters["hashcons_over_map_insert"] = storeSeconds / mapSeconds;
}
BENCHMARK(BM_HashconsAgainstMapInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

// Per iteration: every key requested again from the full store, then looked up in the full map.
// Counter: the store's time over the map's.
void BM_RepeatedRequestsAgainstMapLookup(benchmark::State& state)
{
    const auto& nodes = keys();
    DAG dag = emptyDAG();
    requestAll(dag);
    NodeMap map;
    insertAll(map);
    double storeSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        requestAll(dag);
        storeSeconds += secondsOf(t0);
        t0 = std::chrono::steady_clock::now();
        for (const Exp& node : nodes) {
            benchmark::DoNotOptimize(map.try_emplace(node, std::int64_t{0}));
        }
        mapSeconds += secondsOf(t0);
    }
    state.counters["hashcons_over_map_lookup"] = storeSeconds / mapSeconds;
}
BENCHMARK(BM_RepeatedRequestsAgainstMapLookup)->Unit(benchmark::kMillisecond)->Iterations(5);

// Uniforms whose names make their nodes share one hash: 2^14 names of 14 blocks of 16 bytes, each
// block in one of two forms the key hash cannot tell apart (tests/support/CollidingNodes.hpp).
const std::vector<Exp>& collidingKeys()
{
    constexpr int blocks = 14;
    static const std::vector<Exp> nodes = [] {
        std::vector<Exp> out;
        for (std::int64_t k = 0; k < std::int64_t{1} << blocks; ++k) {
            out.push_back(TestSupport::collidingUniform(k, blocks));
        }
        return out;
    }();
    return nodes;
}

// Per iteration: a store built from empty by hash-consing the colliding nodes, then a plain ordered
// map (the store's former layout) built from empty by inserting them. The store's index takes a few
// ids per hash and keeps the rest in an ordered map beside it, so the nodes cost it a logarithmic
// lookup each, as they do the plain map, and no walk along all the others. Counter: the store's
// time over the map's.
void BM_CollidingNodesAgainstOrderedMap(benchmark::State& state)
{
    const auto& nodes = collidingKeys();
    if (keyHash(nodes.front()) != keyHash(nodes.back())) {
        state.SkipWithError("the nodes do not share a hash");
        return;
    }
    double storeSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state) {
        {
            DAG dag = emptyDAG();
            const auto t0 = std::chrono::steady_clock::now();
            for (const Exp& node : nodes) {
                benchmark::DoNotOptimize(hashcons(dag, floatTy, node));
            }
            storeSeconds += secondsOf(t0);
        }
        {
            std::map<Exp, std::int64_t, KeyLess> map;
            const auto t0 = std::chrono::steady_clock::now();
            std::int64_t id = 0;
            for (const Exp& node : nodes) {
                benchmark::DoNotOptimize(map.try_emplace(node, id++));
            }
            mapSeconds += secondsOf(t0);
        }
    }
    state.counters["hashcons_over_ordered_map_insert"] = storeSeconds / mapSeconds;
}
BENCHMARK(BM_CollidingNodesAgainstOrderedMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- reachability -----------------------------------------------------------------------------------

constexpr std::int64_t graphSize = 10000;

// Chain: each node projects the one before (both relations follow it). Wide: one tuple over all
// other nodes, which are leaves.
DAG graph(bool chain)
{
    DAG dag = emptyDAG();
    const Ty image = Unknown{"Image"};
    if (chain) {
        hashcons(dag, floatTy, Uni{"u"});
        for (std::int64_t i = 1; i < graphSize; ++i) {
            hashcons(dag, image, PrjImage{"", 0, i - 1});
        }
    } else {
        Ids all;
        for (std::int64_t i = 0; i + 1 < graphSize; ++i) {
            all.push_back(hashcons(dag, floatTy, Uni{'u' + std::to_string(i)}));
        }
        hashcons(dag, floatTy, Tup{all});
    }
    return dag;
}

enum Reads { MakeOnly, RootOnly, EveryEntry };

// Makes both arrays and reads entries; reports the ids listed and the peak heap above the store.
void BM_Reachability(benchmark::State& state)
{
    const bool chain = state.range(0) == 1;
    const auto reads = static_cast<Reads>(state.range(1));
    const DAG dag = graph(chain);
    double peak = 0;
    std::int64_t listed = 0;
    for (auto _ : state) {
        PeakMeter meter;
        listed = 0;
        {
            const UniverseArray exp = mkExpUni(dag);
            const UniverseArray gp = mkGPUni(dag);
            std::vector<Exp> entry;
            const std::int64_t first = reads == EveryEntry ? 0 : graphSize - 1;
            for (std::int64_t id = reads == MakeOnly ? graphSize : first; id < graphSize; ++id) {
                entry.clear();
                exp.appendTo(id, entry);
                gp.appendTo(id, entry);
                listed += static_cast<std::int64_t>(entry.size());
            }
            peak = meter.bytes();
        }
    }
    state.counters["ids_listed"] = static_cast<double>(listed);
    state.counters["peak_bytes"] = peak;
    state.counters["peak_bytes_per_node"] = peak / graphSize;
}
BENCHMARK(BM_Reachability)
    ->ArgNames({"chain", "reads"})
    ->ArgsProduct({{1, 0}, {MakeOnly, RootOnly, EveryEntry}})
    ->Unit(benchmark::kMillisecond);

// The traversal a shader generator asks of a stage: the root and everything it reaches, twice
// over (the root's entry is kept after the first read).
void BM_ExpUniversePrimeOfRoot(benchmark::State& state)
{
    DAG dag = graph(state.range(0) == 1);
    dag.expUniverseV = mkExpUni(dag);
    dag.gpUniverseV = mkGPUni(dag);
    const Exp root = toExp(dag, graphSize - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(expUniverse_(dag, root).size());
    }
}
BENCHMARK(BM_ExpUniversePrimeOfRoot)->ArgName("chain")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
