#pragma once
// The graph primitive of each language primitive: the one of the same name, except the four bias
// lookups, which become their plain twins (`PrimTextureB` -> `PrimTexture`, `PrimTextureProjB`
// -> `PrimTextureProj`, `PrimTextureOffsetB` -> `PrimTextureOffset`, `PrimTextureProjOffsetB`
// -> `PrimTextureProjOffset`). The operand is not touched: a bias lookup keeps its bias as the
// last component of the operand tuple.

#include "Vexlin/Core/PrimFun.hpp"
#include "Vexlin/Language/PrimFun.hpp"

namespace Vexlin::Convert::PrimFun {

Core::PrimFun convertPrimFun(Language::PrimFun::Prim prim);

template <class A, class R> Core::PrimFun convertPrimFun(const Language::PrimFun::PrimFun<A, R>& prim)
{
    return convertPrimFun(prim.prim);
}

} // namespace Vexlin::Convert::PrimFun
