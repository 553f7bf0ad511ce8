#include "Vexlin/Language/ReifyType.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace Vexlin::Language::ReifyType::detail {

const Core::Ty& singleType(Core::InputType type)
{
    constexpr std::size_t count = Core::EnumInfo<Core::InputType>::names.size();
    static const std::vector<Core::Ty> all = [] {
        std::vector<Core::Ty> tys;
        tys.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            tys.emplace_back(Core::Single{static_cast<Core::InputType>(i)});
        }
        return tys;
    }();
    const auto index = static_cast<std::size_t>(type);
    if (index >= all.size()) {
        fatal("singleType: no input type with index " + std::to_string(index));
    }
    return all[index];
}

#define VEXLIN_REIFY_VALUE_OF(T, Input, Alt)                                                                 \
    Core::Value valueOf(const T& x)                                                                          \
    {                                                                                                        \
        return Core::Alt{x};                                                                                 \
    }
VEXLIN_REIFY_VALUE_TYPES(VEXLIN_REIFY_VALUE_OF)
#undef VEXLIN_REIFY_VALUE_OF

void samplerToValue()
{
    fatal("toValue Sampler is not implemented yet");
}

} // namespace Vexlin::Language::ReifyType::detail
