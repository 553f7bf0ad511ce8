// Building and extracting a large symbolic expression, against a plain baseline measured in the
// same run: the same shape built from bare shared nodes (no simplification, no kinds beyond a
// tag) and numbered into the same node table with a standard hash map.
//
// The expression is a synthetic one of about 10^5 distinct nodes, shaped like the show's curve
// formulas: each step takes the previous value e and forms sin (e * t + k) * cos e + e / 2, so
// every step reuses e three times.

#include "Mu.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int steps = 12000; // 9 distinct nodes per step

Mu::Mu synthetic()
{
    const Mu::Mu t = Mu::Var("t");
    Mu::Mu e = t;
    for (int i = 0; i < steps; ++i) {
        e = Mu::sin(e * t + Mu::fromInteger(i + 1)) * Mu::cos(e) + e / Mu::fromInteger(2);
    }
    return e;
}

// The baseline: a node with a tag and up to two children, built in the same shape.
struct Plain {
    int tag;
    float value;
    std::shared_ptr<Plain> left, right;
};
using PlainPtr = std::shared_ptr<Plain>;

PlainPtr plain(int tag, PlainPtr l = nullptr, PlainPtr r = nullptr, float value = 0)
{
    return std::make_shared<Plain>(Plain{tag, value, std::move(l), std::move(r)});
}

PlainPtr plainSynthetic()
{
    const PlainPtr t = plain(1);
    PlainPtr e = t;
    for (int i = 0; i < steps; ++i) {
        PlainPtr sum = plain(2, plain(0, nullptr, nullptr, static_cast<float>(i + 1)), plain(3, e, t));
        PlainPtr product = plain(3, plain(8, sum), plain(9, e));
        e = plain(2, product, plain(3, plain(0, nullptr, nullptr, 0.5f), e));
    }
    return e;
}

// Post-order numbering with an explicit stack and std::unordered_map, into the same entries as the
// extraction of an expression.
std::vector<std::pair<std::int64_t, Mu::Exp_<std::int64_t>>> plainExtract(const PlainPtr& root)
{
    std::vector<std::pair<std::int64_t, Mu::Exp_<std::int64_t>>> out;
    std::unordered_map<const Plain*, std::int64_t> ids;
    std::vector<std::pair<const Plain*, int>> stack{{root.get(), 0}};
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        const Plain* child = next == 0 ? n->left.get() : next == 1 ? n->right.get() : nullptr;
        if (next < 2) {
            ++next;
            if (child != nullptr && !ids.contains(child)) {
                stack.emplace_back(child, 0);
            }
            continue;
        }
        const auto id = static_cast<std::int64_t>(out.size());
        Mu::Exp_<std::int64_t> entry;
        entry.kind = static_cast<Mu::Kind>(n->tag);
        entry.value = n->value;
        entry.left = n->left ? ids.at(n->left.get()) : 0;
        entry.right = n->right ? ids.at(n->right.get()) : 0;
        out.emplace_back(id, std::move(entry));
        ids.emplace(n, id);
        stack.pop_back();
    }
    return out;
}

void BM_MuBuild(benchmark::State& state)
{
    std::size_t nodes = Mu::reify(synthetic()).nodes.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(synthetic());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_MuBuild)->Unit(benchmark::kMillisecond);

void BM_PlainBuild(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainSynthetic());
    }
}
BENCHMARK(BM_PlainBuild)->Unit(benchmark::kMillisecond);

void BM_MuReify(benchmark::State& state)
{
    const Mu::Mu e = synthetic();
    std::size_t nodes = 0;
    for (auto _ : state) {
        const Mu::Graph g = Mu::reify(e);
        nodes = g.nodes.size();
        benchmark::DoNotOptimize(g.nodes.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_MuReify)->Unit(benchmark::kMillisecond);

void BM_PlainExtract(benchmark::State& state)
{
    const PlainPtr e = plainSynthetic();
    std::size_t nodes = 0;
    for (auto _ : state) {
        const auto entries = plainExtract(e);
        nodes = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_PlainExtract)->Unit(benchmark::kMillisecond);

} // namespace
