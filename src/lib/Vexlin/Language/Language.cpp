/*
 * Builds the nodes that apply primitives to operand tuples, and hands out shared nodes for the
 * shader's built-in input variables.
 */
#include "Vexlin/Language.hpp"

#include <array>
#include <cstddef>

namespace Vexlin::Language::detail {

U::Node applyTuple(PrimFun::Prim prim, const Core::Ty& argumentType, const Core::Ty& type,
                   std::initializer_list<U::TupComponent> components)
{
    // argumentType serves twice, as the type of the operand tuple and as the primitive's argument
    // type, so it must be the tuple type of the components in their order.
    return U::makePrimApp(prim, argumentType, type, U::makeTup(argumentType, components));
}

const U::Node& inputVariable(InputVariable variable)
{
    // Created once, never freed: expressions built during static destruction may refer to them.
    static const std::array<const U::Node*, 7> nodes{
        new U::Node(U::makePrimVar(ReifyType::tupleType<Core::V2<float>>(), "gl_PointCoord")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<bool>(), "gl_FrontFacing")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<Core::V4<float>>(), "gl_FragCoord")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<std::int32_t>(), "gl_PrimitiveIDIn")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<std::int32_t>(), "gl_InstanceID")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<std::int32_t>(), "gl_VertexID")),
        new U::Node(U::makePrimVar(ReifyType::tupleType<std::int32_t>(), "gl_PrimitiveID")),
    };
    // The enumerator's value is the array position, so the list above must keep the order of
    // InputVariable: value 2 gives gl_FragCoord.
    return *nodes[static_cast<std::size_t>(variable)];
}

} // namespace Vexlin::Language::detail
