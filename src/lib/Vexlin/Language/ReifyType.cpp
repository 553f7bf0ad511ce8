/*
 * Holds the run-time side of type reflection: named type identities, shared node types and
 * constant values. The identities of the component types and of tuple constructors all go through
 * one locked table keyed by module and name, while node types come from a table indexed by input
 * type.
 */
#include "Vexlin/Language/ReifyType.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Vexlin::Language::ReifyType {

const Core::TypeRep& typeConstructor(std::string_view module, std::string_view name)
{
    // The digest is the core's, over the qualified name: the same names give the same fingerprint.
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<const Core::TypeRep>>* reps =
        new std::map<std::pair<std::string, std::string>, std::unique_ptr<const Core::TypeRep>>();
    // Held until return, so that two threads asking for the same new name cannot both fill its
    // slot.
    const std::lock_guard<std::mutex> guard(lock);
    // A first request inserts an empty slot, filled below. Entries are never removed or replaced,
    // which keeps returned references valid.
    auto& rep = (*reps)[{std::string(module), std::string(name)}];
    if (!rep) {
        // The qualified name, such as "Vexlin.Language.ReifyType.Bool", goes in whole; the
        // separate package, module and name fields are then set on the result.
        Core::TypeRep r = Core::typeConstructor(std::string(module) + "." + std::string(name));
        r.package = packageName;
        r.module = module;
        r.name = name;
        rep = std::make_unique<const Core::TypeRep>(std::move(r));
    }
    return *rep;
}

} // namespace Vexlin::Language::ReifyType

namespace Vexlin::Core {

const TypeRep& Typeable<bool>::typeRep()
{
    return Language::ReifyType::typeConstructor(Language::ReifyType::moduleName, "Bool");
}
const TypeRep& Typeable<std::int32_t>::typeRep()
{
    return Language::ReifyType::typeConstructor(Language::ReifyType::moduleName, "Int32");
}
const TypeRep& Typeable<std::uint32_t>::typeRep()
{
    return Language::ReifyType::typeConstructor(Language::ReifyType::moduleName, "Word32");
}
const TypeRep& Typeable<float>::typeRep()
{
    return Language::ReifyType::typeConstructor(Language::ReifyType::moduleName, "Float");
}

} // namespace Vexlin::Core

namespace Vexlin::Language::ReifyType::detail {

const Core::TypeRep& tupleConstructor(std::size_t n)
{
    // n components need n - 1 commas, so 3 gives "(,,)". Zero is handled apart because n - 1 would
    // wrap around.
    return typeConstructor(moduleName, n == 0 ? std::string("()") : '(' + std::string(n - 1, ',') + ')');
}

const Core::Ty& singleType(Core::InputType type)
{
    constexpr std::size_t count = Core::EnumInfo<Core::InputType>::names.size();
    // Filled in enumerator order, so an input type's numeric value is its position; this relies on
    // the values running from 0 without gaps.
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
// Expands to one overload per row of the type table, so Core::V2<float> is wrapped as Core::VV2F.
VEXLIN_REIFY_VALUE_TYPES(VEXLIN_REIFY_VALUE_OF)
#undef VEXLIN_REIFY_VALUE_OF

void samplerToValue()
{
    fatal("toValue Sampler is not implemented yet");
}

} // namespace Vexlin::Language::ReifyType::detail
