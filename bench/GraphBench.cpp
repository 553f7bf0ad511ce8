// Hash-consing requests into a large store (against a plain ordered-map insert of the same keys),
// and reachability lists of long chains and wide graphs, with the peak heap bytes they take.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Core/Traversals.hpp"

#include "support/HeapMeter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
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

// Builds a store of all keys, or a plain map of them, from empty.
void buildStore(DAG& dag)
{
    for (const Exp& node : keys()) {
        benchmark::DoNotOptimize(hashcons(dag, floatTy, node));
    }
}

using PlainMap = std::map<Exp, std::int64_t, KeyLess>;

void buildPlainMap(PlainMap& map)
{
    std::int64_t id = 0;
    for (const Exp& node : keys()) {
        benchmark::DoNotOptimize(map.try_emplace(node, id++));
    }
}

// The fresh-insertion benchmarks first build and free one structure untimed, so that neither
// pays for the process's first touch of its heap pages.
void BM_HashconsFresh(benchmark::State& state)
{
    {
        DAG warmUp = emptyDAG();
        buildStore(warmUp);
    }
    double peak = 0;
    for (auto _ : state) {
        auto* dag = new DAG(emptyDAG());
        PeakMeter meter;
        buildStore(*dag);
        peak = meter.bytes();
        state.PauseTiming();
        delete dag;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * storeSize);
    state.counters["peak_bytes_per_node"] = peak / storeSize;
}
BENCHMARK(BM_HashconsFresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HashconsRepeated(benchmark::State& state)
{
    const auto& nodes = keys();
    DAG dag = emptyDAG();
    buildStore(dag);
    for (auto _ : state) {
        for (const Exp& node : nodes) {
            benchmark::DoNotOptimize(hashcons(dag, floatTy, node));
        }
    }
    state.SetItemsProcessed(state.iterations() * storeSize);
}
BENCHMARK(BM_HashconsRepeated)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainMapInsertFresh(benchmark::State& state)
{
    {
        PlainMap warmUp;
        buildPlainMap(warmUp);
    }
    double peak = 0;
    for (auto _ : state) {
        auto* map = new PlainMap;
        PeakMeter meter;
        buildPlainMap(*map);
        peak = meter.bytes();
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * storeSize);
    state.counters["peak_bytes_per_node"] = peak / storeSize;
}
BENCHMARK(BM_PlainMapInsertFresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainMapInsertRepeated(benchmark::State& state)
{
    const auto& nodes = keys();
    PlainMap map;
    buildPlainMap(map);
    for (auto _ : state) {
        for (const Exp& node : nodes) {
            benchmark::DoNotOptimize(map.try_emplace(node, std::int64_t{0}));
        }
    }
    state.SetItemsProcessed(state.iterations() * storeSize);
}
BENCHMARK(BM_PlainMapInsertRepeated)->Unit(benchmark::kMillisecond)->Iterations(3);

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
