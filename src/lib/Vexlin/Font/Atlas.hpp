#pragma once
// The font atlas: one square texture per font into which glyphs are baked on first use.
//
// Packing tree
// ------------
// Every baked glyph occupies a rectangular cell of texels. The packing tree records which parts of
// the texture are taken and which are free, as a binary tree of rectangles cut by guillotine cuts:
//
//     Tree(IRect(0, 0, 1024, 1024), Free{})                  a new atlas: one free rectangle
//     auto [next, cell] = packRect(tree, 30, 40);            cell: IRect 0 0 30 40
//
// `packRect` searches depth first, the first child of a `Split` before the second, and takes the
// first free rectangle that can hold the request; nothing looks for a best fit. A free rectangle
// of exactly the requested size becomes `Taken`; a larger one is cut once along the axis with the
// larger leftover (side by side when the leftover width exceeds the leftover height, else one
// above the other, ties included) and its first part once more along the other axis, so the cell
// always sits at the free rectangle's corner with the smallest coordinates and one insertion adds
// at most two `Split` nodes. A request that fits nowhere places nothing and returns the tree as it
// was; that is no error (the caller counts the glyph as not baked).
//
// Trees are immutable values: an insertion returns a new tree that shares every unchanged subtree
// with the old one, so keeping the old tree costs nothing and a failed insertion needs no undo.
// Tree depth grows with the number of insertions, so the search, the comparison and the release
// of trees all walk with explicit stacks: no tree is too deep to insert into, compare or drop.
//
// `IRect` and `ISize` have the engine's textual form ("IRect 0 0 1024 1024", a negative field in
// parentheses: "IRect (-1) 0 2 2"), equality and ordering; a `Tree` compares structurally.

#include "Vexlin/Core/Generic.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace Vexlin::Font {

// ---------------------------------------------------------------------------------------------
// Packing tree.

// A rectangle of texels: the corner with the smallest coordinates, then width and height.
struct IRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
    static constexpr std::string_view name = "IRect";
    static constexpr auto fields = std::make_tuple(&IRect::x, &IRect::y, &IRect::w, &IRect::h);
};
VEXLIN_VALUE_SERVICES(IRect);

// A size in texels.
struct ISize {
    std::int64_t w = 0;
    std::int64_t h = 0;
    static constexpr std::string_view name = "ISize";
    static constexpr auto fields = std::make_tuple(&ISize::w, &ISize::h);
};
VEXLIN_VALUE_SERVICES(ISize);

struct Tree;

// The node's rectangle is cut into the two child rectangles (first at the smaller coordinate).
// The children are held shared and never changed.
class Split {
public:
    static constexpr std::string_view name = "Split";

    Split(Tree first, Tree second);

    const Tree& first() const { return *first_; }
    const Tree& second() const { return *second_; }

private:
    friend struct Tree;
    friend struct SplitAccess; // the insertion, which shares unchanged subtrees
    Split(std::shared_ptr<Tree> first, std::shared_ptr<Tree> second)
        : first_(std::move(first)), second_(std::move(second))
    {
    }

    std::shared_ptr<Tree> first_;
    std::shared_ptr<Tree> second_;
};

// The node's rectangle is exactly one glyph's cell.
struct Taken {
    static constexpr std::string_view name = "Taken";
};

// The node's rectangle is empty.
struct Free {
    static constexpr std::string_view name = "Free";
};

struct TreeNode : Core::SumOf<Split, Taken, Free> {
    using SumOf::SumOf;
};

// One node of the packing tree: its rectangle and its state.
struct Tree {
    IRect rect;
    TreeNode node;

    Tree(IRect r, TreeNode n) : rect(r), node(std::move(n)) {}
    // The state built in place from its alternative.
    Tree(IRect r, Split n) : rect(r), node(std::move(n)) {}
    Tree(IRect r, Taken n) : rect(r), node(n) {}
    Tree(IRect r, Free n) : rect(r), node(n) {}
    Tree(const Tree&) = default;
    Tree(Tree&&) noexcept = default;
    Tree& operator=(const Tree&) = default;
    Tree& operator=(Tree&&) noexcept = default;
    // Releases subtrees owned only by this tree one after the other, never recursively.
    ~Tree();
};

inline Split::Split(Tree first, Tree second)
    : first_(std::make_shared<Tree>(std::move(first))), second_(std::make_shared<Tree>(std::move(second)))
{
}

// Structural equality: same rectangles and states all the way down.
bool operator==(const Tree& a, const Tree& b);
inline bool operator!=(const Tree& a, const Tree& b)
{
    return !(a == b);
}

// Places a cell of rw x rh texels: the new tree and the placed cell, or the unchanged tree and
// nothing when no free rectangle can hold the request.
std::pair<Tree, std::optional<IRect>> packRect(const Tree& tree, std::int64_t rw, std::int64_t rh);

} // namespace Vexlin::Font
