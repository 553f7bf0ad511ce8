#pragma once
// Uniform setters found by name, as the show's program writes its uniforms.
//
// A renderer keeps its global uniforms, and an object its own, in a table from the exact name to a
// typed `UniformSetter`. The engine's accessors by name (`Vexlin::GL::uniformFloat` ..
// `uniformM44F`, Vexlin/GL.hpp) give the setter of one name and one type, or a setter that ignores
// its value when the table lacks the name or holds it with another type; the show uses them for
// every uniform it writes, so a pipeline that does not read a uniform is simply not written to.
//
// What this header adds is the moment of the lookup. `LazyUniform<T>` finds its setter through the
// accessor the first time it is written (or asked for) and remembers it; copies share that one
// lookup, so an action that the frame loop copies from frame to frame still looks its name up
// once. It keeps its own copy of the table until then: the setters of a table share their value
// cells, so a copy writes where the original would.
//
// Nothing here calls GL; setters only store the value for the next draw.

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/GL.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace Zintra {

using SetterTable = Vexlin::GL::UniformSetters;
template <Vexlin::Core::InputType T> using SetterFunction = Vexlin::GL::SetterOf<T>;

// One of the engine's accessors by name (`Vexlin::GL::uniformFloat` ..).
template <Vexlin::Core::InputType T>
using UniformAccessor = SetterFunction<T> (*)(const Vexlin::Core::ByteString&, const SetterTable&);

// The setter of one uniform, found through the accessor on first use; every copy shares it.
template <Vexlin::Core::InputType T> class LazyUniform {
public:
    LazyUniform(SetterTable table, Vexlin::Core::ByteString name, UniformAccessor<T> accessor)
        : state_(std::make_shared<State>(State{std::move(table), std::move(name), accessor, std::nullopt}))
    {
    }

    // The setter, looked up the first time (a setter doing nothing when the table lacks it).
    const SetterFunction<T>& get() const
    {
        if (!state_->setter) {
            state_->setter = state_->accessor(state_->name, state_->table);
            state_->table.clear(); // no further lookup needs it
        }
        return *state_->setter;
    }

    void operator()(const Vexlin::GL::Type::HostValue<T>& value) const { get()(value); }

    // Whether the lookup has run.
    bool resolved() const { return state_->setter.has_value(); }

private:
    struct State {
        SetterTable table;
        Vexlin::Core::ByteString name;
        UniformAccessor<T> accessor;
        std::optional<SetterFunction<T>> setter;
    };
    std::shared_ptr<State> state_;
};

} // namespace Zintra
