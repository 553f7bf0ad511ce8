// Reading the graph dump of a large store back: one "(id,(type,node))" line per node, as the
// renderer compiler writes it, read line by line; and the whole store read as one record.

#include "Vexlin/Core/DeBruijnRead.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::Core;

namespace {

constexpr std::int64_t storeSize = 100000;

using Line = std::pair<std::int64_t, std::pair<Ty, Exp>>;

// A store of the shapes a pipeline graph is made of: constants, uniforms, variables, tuples,
// projections, primitive applications, conditionals and functions over earlier nodes.
DAG makeStore()
{
    DAG dag = emptyDAG();
    const Ty f = Single{InputType::Float};
    const Ty v4 = Single{InputType::V4F};
    const Ty pair = Tuple{{f, v4}};
    for (std::int64_t i = 0; dag.dagExp.size() < storeSize; ++i) {
        const std::int64_t last = dag.dagExp.size() - 1;
        const std::int64_t half = last / 2;
        switch (i % 8) {
        case 0:
            const_(dag, v4, VV4F{V4<float>{0.25f * static_cast<float>(i), -1.5f, 3.0e-3f, 1.0f}});
            break;
        case 1:
            uni(dag, f, ByteString("uniform" + std::to_string(i)));
            break;
        case 2:
            var(dag, pair, i % 3, show(pair));
            break;
        case 3:
            tup(dag, pair, {last, half});
            break;
        case 4:
            prj(dag, f, 1, last);
            break;
        case 5:
            primApp(dag, v4, static_cast<PrimFun>(i % 129), last);
            break;
        case 6:
            cond(dag, v4, half, last, last - 1);
            break;
        default:
            lam(dag, f, body(dag, last));
            break;
        }
    }
    return dag;
}

const DAG& store()
{
    static const DAG dag = makeStore();
    return dag;
}

const std::vector<std::string>& dumpLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const DAG& dag = store();
        for (std::int64_t id = 0; id < dag.dagExp.size(); ++id) {
            out.push_back(show(Line{id, {expIdType(dag, id), toExp(dag, id)}}));
        }
        return out;
    }();
    return lines;
}

void BM_ReadDumpLines(benchmark::State& state)
{
    const auto& lines = dumpLines();
    std::size_t bytes = 0;
    for (const auto& line : lines) {
        bytes += line.size() + 1;
    }
    for (auto _ : state) {
        for (const auto& line : lines) {
            auto result = readWhole<Line>(line);
            if (!result) {
                state.SkipWithError("a line did not read back");
                return;
            }
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadDumpLines)->Unit(benchmark::kMillisecond);

// The whole store (without reachability lists) as one record.
void BM_ReadStore(benchmark::State& state)
{
    const std::string text = show(store());
    for (auto _ : state) {
        auto result = readWhole<DAG>(text);
        if (!result) {
            state.SkipWithError("the store did not read back");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(storeSize), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadStore)->Unit(benchmark::kMillisecond);

} // namespace
