// Building and extracting symbolic expressions, against plain baselines measured in the same run.
//
// 1. The largest expression the show makes: the normal of the envelope cylinder, a cylinder of
//    radius 0.015 carried along three nested moving helices (each a tubular neighbourhood, so
//    each level takes first and second derivatives in forward mode), differentiated in reverse
//    mode; its three components are extracted one by one, as the scene compiler does. Baseline:
//    the same normal computed once at single precision with the time held at 1.3 s.
// 2. A synthetic expression of about 10^5 distinct nodes, shaped like the show's curve formulas:
//    each step takes the previous value e and forms sin (e * t + k) * cos e + e / 2, so every step
//    reuses e three times. Baseline: the same shape built from bare shared nodes (no
//    simplification, no kinds beyond a tag) and numbered into the same node table with a standard
//    hash map.

#include "Knot.hpp"
#include "Mu.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// --- the envelope cylinder's normal -----------------------------------------------------------------

using Knot::V2;
using Knot::V3;

// The float type beneath a differentiation number.
template <class T> struct Base {
    using type = T;
};
template <class B> struct Base<AD::Dual<B>> {
    using type = typename Base<B>::type;
};
template <class B> struct Base<AD::Rev<B>> {
    using type = typename Base<B>::type;
};
template <class T> using Num = std::decay_t<T>;

// The show time: the variable at the symbolic type, a fixed 1.3 s over plain numbers.
template <class T> T clock()
{
    if constexpr (std::is_same_v<typename Base<T>::type, float>) {
        return Knot::fromRational<T>(13, 10);
    } else {
        return Knot::time<T>();
    }
}

const auto helixOuter = [](const auto& u) {
    using T = Num<decltype(u)>;
    return Knot::helix(Knot::fromRational<T>(9, 10), Knot::sin(clock<T>()) + Knot::fromRational<T>(3, 2), u);
};
const auto helixMiddle = [](const auto& u) {
    using T = Num<decltype(u)>;
    const T shift = Knot::fromRational<T>(1, 2) * Knot::sin(Knot::fromInteger<T>(2) * clock<T>());
    return Knot::helix(Knot::fromRational<T>(3, 10), Knot::fromRational<T>(1, 2), u + shift);
};
const auto helixInner = [](const auto& u) {
    using T = Num<decltype(u)>;
    const T shift = Knot::fromRational<T>(3, 100) * Knot::sin(Knot::fromInteger<T>(10) * clock<T>());
    return Knot::helix(Knot::fromRational<T>(1, 10), Knot::fromRational<T>(1, 2) / Knot::fromInteger<T>(3),
                       u + shift);
};
const auto envelope = [](const auto& q) {
    using T = Num<decltype(q.x)>;
    const V3<T> inner = Knot::tubularNeighbourhood(helixInner, q);
    const V3<T> middle = Knot::tubularNeighbourhood(helixMiddle, inner);
    return Knot::mulSV3(Knot::fromInteger<T>(2), Knot::tubularNeighbourhood(helixOuter, middle));
};
const auto envelopeCylinder = [](const auto& p) {
    using T = Num<decltype(p.x)>;
    const T fifty = Knot::fromInteger<T>(50);
    return envelope(Knot::cylinderZ(Knot::fromRational<T>(3, 200), V2<T>{fifty * p.x, fifty * p.y}));
};

V3<Mu::Mu> envelopeNormal()
{
    return Knot::normalPatch(envelopeCylinder, V2<Mu::Mu>{Mu::Var("t"), Mu::Var("s")});
}

void BM_EnvelopeNormalBuild(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(envelopeNormal());
    }
}
BENCHMARK(BM_EnvelopeNormalBuild)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeNormalReify(benchmark::State& state)
{
    const V3<Mu::Mu> normal = envelopeNormal();
    std::size_t nodes = 0;
    for (auto _ : state) {
        nodes = 0;
        for (const Mu::Mu* component : {&normal.x, &normal.y, &normal.z}) {
            const Mu::Graph g = Mu::reify(*component);
            nodes += g.nodes.size();
            benchmark::DoNotOptimize(g.nodes.data());
        }
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_EnvelopeNormalReify)->Unit(benchmark::kMicrosecond);

void BM_EnvelopeNormalFloat(benchmark::State& state)
{
    float u = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Knot::normalPatch(envelopeCylinder, V2<float>{u, 0.5f}));
        u += 1e-6f;
    }
}
BENCHMARK(BM_EnvelopeNormalFloat)->Unit(benchmark::kMicrosecond);

// --- the synthetic expression -------------------------------------------------------------------------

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
