#pragma once
// The pipeline language as its users write it.
//
// Tuples
// ------
// `tup2(e1, e2)` .. `tup9(e1, ..., e9)` build one tuple expression of their arguments (first
// argument first); `untup2(e)` .. `untup9(e)` give the projections of a tuple expression, first
// component first, as a `std::tuple` for structured bindings:
//     auto pair = tup2(a, b);                 // Exp<S, std::tuple<A, B>>
//     auto [x, y] = untup2(pair);             // Prj with index 1 and 0 over the same node
// Component k of N is projected with the index N - k (indices count from the last component).
// Nothing simplifies: `untup2(tup2(a, b))` projects from the tuple node. `tup0<S>()` is the
// empty tuple, one node shared by every use.

#include "Vexlin/Language/HOAS.hpp"
#include "Vexlin/Language/PrimFun.hpp"
#include "Vexlin/Language/ReifyType.hpp"
#include "Vexlin/Language/Sampler.hpp"
#include "Vexlin/Language/Type.hpp"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlin::Language {

using HOAS::Exp;

// ---------------------------------------------------------------------------------------------
// Tuples.

namespace detail {

template <class S, class... Ts> Exp<S, std::tuple<Ts...>> tupleOf(const Exp<S, Ts>&... es)
{
    return Exp<S, std::tuple<Ts...>>(HOAS::Untyped::makeTup(
        ReifyType::tupleType<std::tuple<Ts...>>(),
        std::vector<HOAS::Untyped::TupComponent>{{&ReifyType::tupleType<Ts>(), es.node()}...}));
}

template <class S, class... Ts, std::size_t... Is>
std::tuple<Exp<S, Ts>...> projections(const Exp<S, std::tuple<Ts...>>& e, std::index_sequence<Is...>)
{
    constexpr std::size_t n = sizeof...(Ts);
    const Core::Ty& tupleType = ReifyType::tupleType<std::tuple<Ts...>>();
    return {Exp<S, Ts>(HOAS::Untyped::makePrj(static_cast<std::int64_t>(n - 1 - Is),
                                              ReifyType::tupleType<Ts>(), tupleType, e.node()))...};
}

template <std::size_t N, class S, class... Ts>
concept TupleArgs = sizeof...(Ts) == N && (ReifyType::GPU<Ts> && ...);

} // namespace detail

template <class S> Exp<S, std::tuple<>> tup0()
{
    return Exp<S, std::tuple<>>(HOAS::Untyped::emptyTuple());
}

// clang-format off
template <class S, class... Ts> requires detail::TupleArgs<2, S, Ts...> Exp<S, std::tuple<Ts...>> tup2(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<3, S, Ts...> Exp<S, std::tuple<Ts...>> tup3(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<4, S, Ts...> Exp<S, std::tuple<Ts...>> tup4(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<5, S, Ts...> Exp<S, std::tuple<Ts...>> tup5(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<6, S, Ts...> Exp<S, std::tuple<Ts...>> tup6(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<7, S, Ts...> Exp<S, std::tuple<Ts...>> tup7(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<8, S, Ts...> Exp<S, std::tuple<Ts...>> tup8(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }
template <class S, class... Ts> requires detail::TupleArgs<9, S, Ts...> Exp<S, std::tuple<Ts...>> tup9(const Exp<S, Ts>&... es) { return detail::tupleOf(es...); }

template <class S, class... Ts> requires detail::TupleArgs<2, S, Ts...> std::tuple<Exp<S, Ts>...> untup2(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<3, S, Ts...> std::tuple<Exp<S, Ts>...> untup3(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<4, S, Ts...> std::tuple<Exp<S, Ts>...> untup4(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<5, S, Ts...> std::tuple<Exp<S, Ts>...> untup5(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<6, S, Ts...> std::tuple<Exp<S, Ts>...> untup6(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<7, S, Ts...> std::tuple<Exp<S, Ts>...> untup7(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<8, S, Ts...> std::tuple<Exp<S, Ts>...> untup8(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
template <class S, class... Ts> requires detail::TupleArgs<9, S, Ts...> std::tuple<Exp<S, Ts>...> untup9(const Exp<S, std::tuple<Ts...>>& e) { return detail::projections(e, std::index_sequence_for<Ts...>{}); }
// clang-format on

} // namespace Vexlin::Language
