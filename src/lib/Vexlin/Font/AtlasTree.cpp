// The packing tree of the atlas: insertion, comparison and release (see Atlas.hpp).

#include "Vexlin/Font/Atlas.hpp"

#include <vector>

namespace Vexlin::Font {

VEXLIN_DEFINE_VALUE_SERVICES(IRect)
VEXLIN_DEFINE_VALUE_SERVICES(ISize)

struct SplitAccess {
    static Split make(std::shared_ptr<Tree> first, std::shared_ptr<Tree> second)
    {
        return Split(std::move(first), std::move(second));
    }
    static const std::shared_ptr<Tree>& first(const Split& s) { return s.first_; }
    static const std::shared_ptr<Tree>& second(const Split& s) { return s.second_; }
};

Tree::~Tree()
{
    Split* split = std::get_if<Split>(&node.alt);
    if (split == nullptr) {
        return;
    }
    // Subtrees this tree alone owns are emptied of their children before they go, so releasing
    // them never recurses; shared subtrees stay with their other owners.
    std::vector<std::shared_ptr<Tree>> pending;
    pending.push_back(std::move(split->first_));
    pending.push_back(std::move(split->second_));
    while (!pending.empty()) {
        std::shared_ptr<Tree> t = std::move(pending.back());
        pending.pop_back();
        if (t && t.use_count() == 1) {
            if (Split* inner = std::get_if<Split>(&t->node.alt)) {
                pending.push_back(std::move(inner->first_));
                pending.push_back(std::move(inner->second_));
            }
        }
    }
}

bool operator==(const Tree& a, const Tree& b)
{
    std::vector<std::pair<const Tree*, const Tree*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x == y) {
            continue;
        }
        if (x->rect != y->rect || x->node.index() != y->node.index()) {
            return false;
        }
        if (const Split* s = x->node.getIf<Split>()) {
            const Split& t = y->node.get<Split>();
            pending.emplace_back(&s->second(), &t.second());
            pending.emplace_back(&s->first(), &t.first());
        }
    }
    return true;
}

namespace {

// A free rectangle that can hold the request (rw <= w, rh <= h), turned into the subtree holding
// the cell at its corner. At most two levels deep.
Tree placeInFree(const IRect& r, std::int64_t rw, std::int64_t rh)
{
    if (rw == r.w && rh == r.h) {
        return Tree(r, Taken{});
    }
    const std::int64_t dw = r.w - rw;
    const std::int64_t dh = r.h - rh;
    if (dw > dh) {
        return Tree(r, Split(placeInFree(IRect{r.x, r.y, rw, r.h}, rw, rh),
                             Tree(IRect{r.x + rw, r.y, dw, r.h}, Free{})));
    }
    return Tree(
        r, Split(placeInFree(IRect{r.x, r.y, r.w, rh}, rw, rh), Tree(IRect{r.x, r.y + rh, r.w, dh}, Free{})));
}

bool holds(const Tree& t, std::int64_t rw, std::int64_t rh)
{
    // A free node is tried exactly when neither side of the request is larger than its own.
    return t.node.is<Free>() && !(rw > t.rect.w) && !(rh > t.rect.h);
}

} // namespace

std::pair<Tree, std::optional<IRect>> packRect(const Tree& tree, std::int64_t rw, std::int64_t rh)
{
    // The path from the root to the node being tried: each split with the child taken from it.
    struct Step {
        const Tree* split;
        bool inSecond;
    };
    std::vector<Step> path;
    const Tree* current = &tree;
    while (true) {
        while (const Split* s = current->node.getIf<Split>()) {
            path.push_back({current, false});
            current = &s->first();
        }
        if (holds(*current, rw, rh)) {
            break;
        }
        // Back up to the nearest split whose second child is still untried.
        while (!path.empty() && path.back().inSecond) {
            path.pop_back();
        }
        if (path.empty()) {
            return {tree, std::nullopt};
        }
        path.back().inSecond = true;
        current = &path.back().split->node.get<Split>().second();
    }

    const IRect cell{current->rect.x, current->rect.y, rw, rh};
    auto rebuilt = std::make_shared<Tree>(placeInFree(current->rect, rw, rh));
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        const Split& old = step->split->node.get<Split>();
        Split split = step->inSecond ? SplitAccess::make(SplitAccess::first(old), std::move(rebuilt))
                                     : SplitAccess::make(std::move(rebuilt), SplitAccess::second(old));
        rebuilt = std::make_shared<Tree>(step->split->rect, std::move(split));
    }
    return {std::move(*rebuilt), cell};
}

} // namespace Vexlin::Font
