// Reading the graph dump of a large store back: one "(id,(type,node))" line per node, as the
// renderer compiler writes it, read line by line; the whole store read as one record, bare and in
// a deep run of parentheses; and a long list whose items each stand in two pairs of parentheses.
// The readings of whole texts report their peak heap as a multiple of the text's size.

#include "Vexlin/Core/DeBruijnRead.hpp"

#include "support/HeapMeter.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Vexlin::Core;
using HeapMeter::PeakMeter;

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

// Reads `text` as one T per iteration; reports the peak heap of the reading (the value read
// included) per byte of text.
template <class T, class Check>
void readWholeText(benchmark::State& state, const std::string& text, Check check)
{
    double peak = 0;
    for (auto _ : state) {
        PeakMeter meter;
        auto result = readWhole<T>(text);
        peak = meter.bytes();
        if (!result || !check(*result.value)) {
            state.SkipWithError("the text did not read back");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["peak_per_text_byte"] = peak / static_cast<double>(text.size());
}

const std::string& storeText()
{
    static const std::string text = show(store());
    return text;
}

bool wholeStore(const DAG& dag)
{
    return dag.dagExp.size() == storeSize;
}

// The whole store (without reachability lists) as one record.
void BM_ReadStore(benchmark::State& state)
{
    readWholeText<DAG>(state, storeText(), wholeStore);
    state.counters["nodes_per_second"] =
        benchmark::Counter(static_cast<double>(storeSize), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadStore)->Unit(benchmark::kMillisecond);

// The same record in a run of 100 pairs of parentheses.
void BM_ReadStoreInParentheses(benchmark::State& state)
{
    static const std::string text = std::string(100, '(') + storeText() + std::string(100, ')');
    readWholeText<DAG>(state, text, wholeStore);
}
BENCHMARK(BM_ReadStoreInParentheses)->Unit(benchmark::kMillisecond);

// "[((0)),((1)),...]": 3 million items, about 33 MB.
constexpr std::int64_t nestedItems = 3000000;

void BM_ReadListOfItemsInParentheses(benchmark::State& state)
{
    static const std::string text = [] {
        std::string out = "[";
        for (std::int64_t i = 0; i < nestedItems; ++i) {
            out += i == 0 ? "((" : ",((";
            out += std::to_string(i);
            out += "))";
        }
        out += ']';
        return out;
    }();
    readWholeText<std::vector<std::int64_t>>(state, text, [](const std::vector<std::int64_t>& items) {
        return static_cast<std::int64_t>(items.size()) == nestedItems;
    });
}
BENCHMARK(BM_ReadListOfItemsInParentheses)->Unit(benchmark::kMillisecond);

} // namespace
