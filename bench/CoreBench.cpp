// Printing and comparing IR values.

#include "Vexlin/Core/PrimFun.hpp"
#include "Vexlin/Core/Type.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Vexlin::Core;

namespace {

// Fixed seed, so each run gets the same sequence and timings stay comparable. The loop counts kept
// values, not draws, so exactly n floats come back however many are rejected.
std::vector<float> randomFloats(std::size_t n)
{
    std::mt19937 random(7);
    std::vector<float> values;
    while (values.size() < n) {
        const std::uint32_t bits = random();
        // An exponent field of all ones marks an infinity or a NaN. Dropping those leaves finite
        // values of either sign, subnormals included.
        if (((bits >> 23) & 0xff) != 0xff) {
            values.push_back(std::bit_cast<float>(bits));
        }
    }
    return values;
}

void BM_ShowFloatRandomBits(benchmark::State& state)
{
    // The count must stay a power of two that matches the mask 4095 below: index 4096 wraps to 0
    // without a division.
    const auto values = randomFloats(4096);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        // Emptying the string keeps its capacity, so later rounds time the formatting rather than
        // fresh allocations.
        out.clear();
        showFloat(out, 11, values[i++ & 4095]);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ShowFloatRandomBits);

void BM_ShowFloatTypical(benchmark::State& state)
{
    // Eight entries to match the mask 7 in the loop; adding one means changing both.
    const float values[] = {0.0f, 1.0f, 0.5f, -2.5f, 0.05f, 3.1415927f, 1000.0f, 0.4f};
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        out.clear();
        showFloat(out, 11, values[i++ & 7]);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ShowFloatTypical);

// Only the first component depends on base, so two calls with the same base give equal matrices.
Value matrix(float base)
{
    return VM44F{{{base, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.25f, -0.5f, 0.75f, 1}}};
}

void BM_ShowMatrixValue(benchmark::State& state)
{
    const Value value = matrix(1.5f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(show(value));
    }
}
BENCHMARK(BM_ShowMatrixValue);

void BM_ShowFragmentOperations(benchmark::State& state)
{
    const std::vector<FragmentOperation> ops = {
        DepthOp{ComparisonFunction::Less, true},
        ColorOp{Blend{{BlendEquation::FuncAdd, BlendEquation::FuncAdd},
                      {{BlendingFactor::SrcAlpha, BlendingFactor::OneMinusSrcAlpha},
                       {BlendingFactor::SrcAlpha, BlendingFactor::OneMinusSrcAlpha}},
                      {1, 1, 1, 1}},
                VV4B{{true, true, true, true}}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(show(ops));
    }
}
BENCHMARK(BM_ShowFragmentOperations);

void BM_CompareMatrixValues(benchmark::State& state)
{
    const Value a = matrix(1.0f);
    const Value b = matrix(1.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare(a, b)); // equal: every component is visited
    }
}
BENCHMARK(BM_CompareMatrixValues);

void BM_KeyCompareTy(benchmark::State& state)
{
    // Two equal trees built separately, with a nested tuple and a string, so no early difference
    // can cut the comparison short.
    const Ty a =
        Tuple{{Single{InputType::V4F}, Tuple{{Single{InputType::Float}, Unknown{"FragmentStream"}}}}};
    const Ty b =
        Tuple{{Single{InputType::V4F}, Tuple{{Single{InputType::Float}, Unknown{"FragmentStream"}}}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyCompare(a, b));
    }
}
BENCHMARK(BM_KeyCompareTy);

// Finds constants in a map keyed by the key order, as a hash-consing table would.
void BM_MapOfValuesLookup(benchmark::State& state)
{
    const auto floats = randomFloats(static_cast<std::size_t>(state.range(0)));
    std::map<Value, int, KeyLess> table;
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // A repeated float keeps its first index, so the table may hold slightly fewer entries
        // than requested.
        table.emplace(VV2F{{floats[i], 1.0f}}, static_cast<int>(i));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // Each key comes from the inserted floats, so every search succeeds. Building the key is
        // part of the measured time.
        benchmark::DoNotOptimize(table.find(Value{VV2F{{floats[i++ % floats.size()], 1.0f}}}));
    }
}
// From 2^10 to 2^16 entries, a balanced tree deepens from roughly 10 to 16 levels.
BENCHMARK(BM_MapOfValuesLookup)->Arg(1024)->Arg(65536);

void BM_ComparePrimFun(benchmark::State& state)
{
    PrimFun a = PrimFun::PrimAdd;
    PrimFun b = PrimFun::PrimTextureProjGradOffset;
    // One iteration makes both calls, so the reported time is their sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(compare(a, b));
        benchmark::DoNotOptimize(max_(a, b));
    }
}
BENCHMARK(BM_ComparePrimFun);

} // namespace
