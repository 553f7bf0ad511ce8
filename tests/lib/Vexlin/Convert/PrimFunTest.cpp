// Language primitives map onto graph primitives by name, the bias lookups onto their twins.

#include "Vexlin/Convert/PrimFun.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace Core = Vexlin::Core;
using Vexlin::Convert::PrimFun::convertPrimFun;
using Vexlin::Language::PrimFun::Prim;
using Vexlin::Language::PrimFun::primCount;

namespace {

TEST(ConvertPrimFun, EveryPrimitiveMapsToTheGraphPrimitiveOfItsNameOrItsPlainTwin)
{
    std::array<int, 129> images{};
    for (std::size_t k = 0; k < primCount; ++k) {
        const auto prim = static_cast<Prim>(k);
        std::string name(Core::show(prim));
        if (name == "PrimTextureB" || name == "PrimTextureProjB" || name == "PrimTextureOffsetB" ||
            name == "PrimTextureProjOffsetB") {
            name.pop_back();
        }
        const Core::PrimFun core = convertPrimFun(prim);
        EXPECT_EQ(Core::show(core), name) << "position " << k;
        ++images[static_cast<std::size_t>(core)];
    }
    // Onto, and exactly the four lookups with a bias twin have two preimages.
    int twice = 0;
    for (int n : images) {
        EXPECT_GE(n, 1);
        twice += n == 2 ? 1 : 0;
    }
    EXPECT_EQ(twice, 4);
    EXPECT_EQ(convertPrimFun(Prim::PrimTextureProjGradOffset), Core::PrimFun::PrimTextureProjGradOffset);
    EXPECT_EQ(static_cast<int>(Core::PrimFun::PrimTextureProjGradOffset), 128);
}

} // namespace
