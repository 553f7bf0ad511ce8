#pragma once
// Uniform setters found by name, as the show's program writes its uniforms.
//
// A renderer keeps its global uniforms, and an object its own, in a table from the exact name to a
// typed `UniformSetter` (one alternative per input type). A write names the alternative it means:
// it goes through only when the table has an entry of that name AND of that alternative; a missing
// name and an entry of another type are the same case, skipped without a word (a pipeline that
// does not read a uniform simply lacks it).
//
// - `findSetter(table, name)`: the raw entry, or none.
// - `setterOf<T>(table, name)`: the entry's setter when it is of alternative T, else a setter that
//   accepts any value and does nothing (the rule of the engine's accessors by name).
// - `LazySetter`: an entry looked up the first time it is asked for and remembered; copies share
//   that one lookup, so an action that is copied from frame to frame still looks its name up once.
//   It keeps its own copy of the table: the setters of a table share their value cells, so a copy
//   writes where the original would.
//
// Nothing here calls GL; setters only store the value for the next draw.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL/Type.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace Zintra {

using SetterTable = Vexlin::GL::Type::NameMap<Vexlin::GL::Type::UniformSetter>;

// The setter of alternative T of a uniform of host type `HostValue<T>`.
template <Vexlin::Core::InputType T>
using SetterFunction = Vexlin::GL::Type::SetterForm::Access<Vexlin::GL::Type::HostValue<T>>;

// The entry of exactly that name, or none.
inline std::optional<Vexlin::GL::Type::UniformSetter> findSetter(const SetterTable& table,
                                                                 const Vexlin::Core::ByteString& name)
{
    const auto found = table.find(name);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Writes `value` through the setter when there is one and it is of alternative T.
template <Vexlin::Core::InputType T>
void setIfTyped(const std::optional<Vexlin::GL::Type::UniformSetter>& setter,
                const Vexlin::GL::Type::HostValue<T>& value)
{
    if (!setter) {
        return;
    }
    if (const auto* access = setter->template accessIf<T>()) {
        (*access)(value);
    }
}

// The setter of that name and alternative T, or a setter that does nothing.
template <Vexlin::Core::InputType T>
SetterFunction<T> setterOf(const SetterTable& table, const Vexlin::Core::ByteString& name)
{
    if (const auto setter = findSetter(table, name)) {
        if (const auto* access = setter->template accessIf<T>()) {
            return *access;
        }
    }
    return [](Vexlin::GL::Type::HostValue<T>) {};
}

// A table entry looked up on first use; every copy shares the outcome.
class LazySetter {
public:
    LazySetter(SetterTable table, Vexlin::Core::ByteString name)
        : state_(std::make_shared<State>(State{std::move(table), std::move(name), std::nullopt}))
    {
    }

    // The entry, found the first time and remembered (a missing entry too).
    const std::optional<Vexlin::GL::Type::UniformSetter>& get() const
    {
        if (!state_->found) {
            state_->found = findSetter(state_->table, state_->name);
            state_->table.clear(); // no further lookup needs it
        }
        return *state_->found;
    }

    // Writes `value` when the entry exists and is of alternative T.
    template <Vexlin::Core::InputType T> void set(const Vexlin::GL::Type::HostValue<T>& value) const
    {
        setIfTyped<T>(get(), value);
    }

    // Whether the lookup has run.
    bool resolved() const { return state_->found.has_value(); }

private:
    struct State {
        SetterTable table;
        Vexlin::Core::ByteString name;
        std::optional<std::optional<Vexlin::GL::Type::UniformSetter>> found;
    };
    std::shared_ptr<State> state_;
};

} // namespace Zintra
