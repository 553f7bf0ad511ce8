/*
 * Supplies the UniverseArray parsers, single and list, each a function-local static built on the
 * first call and returned by reference afterwards.
 */
#include "Vexlin/Core/DeBruijnRead.hpp"

#include <utility>

namespace Vexlin::Core {

VEXLIN_DEFINE_READ_SERVICE(Exp)
VEXLIN_DEFINE_READ_SERVICE(DAG)

const TextParser<UniverseArray>& ReadService<UniverseArray>::parser()
{
    static const TextParser<UniverseArray> p = detail::fromListForm<UniverseArray>(
        Core::listParser<std::vector<Exp>>(),
        [](std::vector<std::vector<Exp>> entries) { return UniverseArray(std::move(entries)); });
    return p;
}

const TextParser<std::vector<UniverseArray>>& ReadService<UniverseArray>::listParser()
{
    // The list parser is derived from parser(), so both accept the same element syntax.
    static const TextParser<std::vector<UniverseArray>> p = listForm(parser());
    return p;
}

} // namespace Vexlin::Core
