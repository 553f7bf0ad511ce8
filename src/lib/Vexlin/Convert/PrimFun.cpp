#include "Vexlin/Convert/PrimFun.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace Vexlin::Convert::PrimFun {

namespace {

using Language::PrimFun::Prim;
using Language::PrimFun::primCount;

constexpr bool isBiasLookup(Prim p)
{
    return p == Prim::PrimTextureB || p == Prim::PrimTextureProjB || p == Prim::PrimTextureOffsetB ||
           p == Prim::PrimTextureProjOffsetB;
}

// Position k of the language list maps to k minus the number of bias lookups before it; a bias
// lookup maps to the primitive before it, its plain twin.
constexpr std::array<Core::PrimFun, primCount> table = [] {
    std::array<Core::PrimFun, primCount> out{};
    std::size_t biasSeen = 0;
    for (std::size_t k = 0; k < primCount; ++k) {
        if (isBiasLookup(static_cast<Prim>(k))) {
            ++biasSeen;
        }
        out[k] = static_cast<Core::PrimFun>(k - biasSeen);
    }
    return out;
}();

static_assert(table[static_cast<std::size_t>(Prim::PrimTextureOffsetB)] == Core::PrimFun::PrimTextureOffset);
static_assert(table[primCount - 1] == Core::PrimFun::PrimTextureProjGradOffset);

} // namespace

Core::PrimFun convertPrimFun(Prim prim)
{
    const auto k = static_cast<std::size_t>(prim);
    if (k >= primCount) {
        fatal("convertPrimFun: no primitive " + std::to_string(k));
    }
    return table[k];
}

} // namespace Vexlin::Convert::PrimFun
