#pragma once
// Arrays to upload, made from host vectors, whose data providers count their runs.

#include "Vexlin/GL/Type.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace GLDataTest {

using Vexlin::GL::Type::Array;
using Vexlin::GL::Type::ArrayType;

// An array of `type` holding `values` (their host type must have the element's width); each run
// of its provider adds one to `*runs` when given.
template <class T> Array arrayOf(ArrayType type, std::vector<T> values, std::shared_ptr<int> runs = nullptr)
{
    auto data = std::make_shared<const std::vector<T>>(std::move(values));
    const auto length = static_cast<std::int64_t>(data->size());
    return Array{type, length, [data, runs](const std::function<void(const void*)>& use) {
                     if (runs) {
                         ++*runs;
                     }
                     use(data->data());
                 }};
}

// The bytes of a host vector.
template <class T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    return std::vector<std::uint8_t>(p, p + values.size() * sizeof(T));
}

} // namespace GLDataTest
