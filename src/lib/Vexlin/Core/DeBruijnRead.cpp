#include "Vexlin/Core/DeBruijnRead.hpp"

#include <utility>

namespace Vexlin::Core {

VEXLIN_DEFINE_READ_SERVICE(Exp)
VEXLIN_DEFINE_READ_SERVICE(DAG)

const TextParser<UniverseArray>& ReadService<UniverseArray>::parser()
{
    using Entries = Array<std::vector<Exp>>;
    static const TextParser<UniverseArray> p = [] {
        const TextParser<Entries> arrays = arrayForm<std::vector<Exp>>(Core::listParser<std::vector<Exp>>());
        return TextParser<UniverseArray>(
            [arrays](Input& in, int level, std::size_t pos, Hits<UniverseArray>& out) {
                Hits<Entries> hits;
                arrays(in, level, pos, hits);
                for (auto& h : hits) {
                    out.push_back({UniverseArray(std::move(h.value.elems)), h.end});
                }
            });
    }();
    return p;
}

const TextParser<std::vector<UniverseArray>>& ReadService<UniverseArray>::listParser()
{
    static const TextParser<std::vector<UniverseArray>> p = listForm(parser());
    return p;
}

} // namespace Vexlin::Core
