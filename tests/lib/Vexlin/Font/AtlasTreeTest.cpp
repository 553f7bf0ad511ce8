// The packing tree of the atlas: where cells land, how free rectangles are cut, what a failed
// request leaves, trees deeper than any native stack, and the textual forms of rectangles.

#include "Vexlin/Font/Atlas.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Vexlin::Font;
namespace Core = Vexlin::Core;

namespace {

Tree freeNode(IRect r)
{
    return Tree(r, Free{});
}
Tree takenNode(IRect r)
{
    return Tree(r, Taken{});
}
Tree splitNode(IRect r, Tree first, Tree second)
{
    return Tree(r, Split(std::move(first), std::move(second)));
}

std::string showCell(const std::optional<IRect>& cell)
{
    return Core::show(cell);
}

} // namespace

TEST(PackingTree, FirstCellsOfAFreshAtlasFillTheFirstColumnBeforeTheRest)
{
    const Tree root = freeNode({0, 0, 1024, 1024});
    // dw = 994 > dh = 984: side by side, then the first part one above the other.
    const auto [once, first] = packRect(root, 30, 40);
    EXPECT_EQ(showCell(first), "Just (IRect 0 0 30 40)");
    const Tree expectedOnce =
        splitNode({0, 0, 1024, 1024},
                  splitNode({0, 0, 30, 1024}, takenNode({0, 0, 30, 40}), freeNode({0, 40, 30, 984})),
                  freeNode({30, 0, 994, 1024}));
    EXPECT_TRUE(once == expectedOnce);

    // The first child's free remainder is tried before the root's second child.
    const auto [twice, second] = packRect(once, 30, 40);
    EXPECT_EQ(showCell(second), "Just (IRect 0 40 30 40)");
    const Tree expectedTwice = splitNode(
        {0, 0, 1024, 1024},
        splitNode({0, 0, 30, 1024}, takenNode({0, 0, 30, 40}),
                  splitNode({0, 40, 30, 984}, takenNode({0, 40, 30, 40}), freeNode({0, 80, 30, 944}))),
        freeNode({30, 0, 994, 1024}));
    EXPECT_TRUE(twice == expectedTwice);
    EXPECT_TRUE(once == expectedOnce); // the earlier tree is a value of its own
}

TEST(PackingTree, AFreeRectangleIsCutAlongTheLargerLeftoverFirst)
{
    struct Case {
        const char* label;
        IRect free;
        std::int64_t rw, rh;
        Tree expected;
        std::optional<IRect> cell;
    };
    const std::vector<Case> cases{
        {"dw 60 > dh 40: side by side",
         {0, 0, 100, 70},
         40,
         30,
         splitNode({0, 0, 100, 70},
                   splitNode({0, 0, 40, 70}, takenNode({0, 0, 40, 30}), freeNode({0, 30, 40, 40})),
                   freeNode({40, 0, 60, 70})),
         IRect{0, 0, 40, 30}},
        {"equal leftovers: one above the other",
         {0, 0, 20, 20},
         10,
         10,
         splitNode({0, 0, 20, 20},
                   splitNode({0, 0, 20, 10}, takenNode({0, 0, 10, 10}), freeNode({10, 0, 10, 10})),
                   freeNode({0, 10, 20, 10})),
         IRect{0, 0, 10, 10}},
        {"the corner of an inner rectangle",
         {7, 11, 10, 4},
         5,
         3,
         splitNode({7, 11, 10, 4},
                   splitNode({7, 11, 5, 4}, takenNode({7, 11, 5, 3}), freeNode({7, 14, 5, 1})),
                   freeNode({12, 11, 5, 4})),
         IRect{7, 11, 5, 3}},
        {"one side exact: one cut only",
         {0, 0, 30, 50},
         30,
         20,
         splitNode({0, 0, 30, 50}, takenNode({0, 0, 30, 20}), freeNode({0, 20, 30, 30})),
         IRect{0, 0, 30, 20}},
        {"an exact fit is taken without a cut",
         {0, 0, 20, 20},
         20,
         20,
         takenNode({0, 0, 20, 20}),
         IRect{0, 0, 20, 20}},
        {"one texel too wide", {0, 0, 20, 20}, 21, 20, freeNode({0, 0, 20, 20}), std::nullopt},
        {"one texel too tall", {0, 0, 20, 20}, 20, 21, freeNode({0, 0, 20, 20}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [tree, cell] = packRect(freeNode(c.free), c.rw, c.rh);
        EXPECT_TRUE(tree == c.expected);
        EXPECT_EQ(cell, c.cell);
    }
}

TEST(PackingTree, ARequestThatFitsNowhereLeavesTheTreeAsItWas)
{
    const Tree taken = takenNode({0, 0, 8, 8});
    const auto [same, none] = packRect(taken, 8, 8); // a taken cell accepts nothing, not even its own size
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(same == taken);

    const Tree tree = packRect(freeNode({0, 0, 1024, 1024}), 30, 40).first;
    const auto [unchanged, refused] = packRect(tree, 1025, 1);
    EXPECT_FALSE(refused.has_value());
    EXPECT_TRUE(unchanged == tree);
    // A later request that fits still lands: the root's second child holds exactly 994 x 1024.
    const auto [filled, cell] = packRect(unchanged, 994, 1024);
    EXPECT_EQ(cell, (IRect{30, 0, 994, 1024}));
    EXPECT_TRUE(filled.node.get<Split>().second() == takenNode({30, 0, 994, 1024}));
}

TEST(PackingTree, TreesFarDeeperThanTheNativeStackInsertCompareAndDrop)
{
    // A chain of taken cells along the second children, ending in one free rectangle.
    constexpr int depth = 200000;
    auto chain = [] {
        Tree t = freeNode({0, 0, 4, 4});
        for (int i = 0; i < depth; ++i) {
            t = splitNode({0, 0, 4, 4}, takenNode({0, 0, 1, 1}), std::move(t));
        }
        return t;
    };
    const Tree a = chain();
    const Tree b = chain();
    EXPECT_TRUE(a == b);
    const auto [c, cell] = packRect(a, 4, 4);
    EXPECT_EQ(cell, (IRect{0, 0, 4, 4}));
    EXPECT_FALSE(c == a);
    const auto [d, none] = packRect(c, 1, 1);
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(d == c);
}

TEST(PackingTree, RectanglesAndSizesPrintInTheEngineForm)
{
    EXPECT_EQ(Core::show(IRect{0, 0, 1024, 1024}), "IRect 0 0 1024 1024");
    EXPECT_EQ(Core::show(IRect{-1, 0, 2, -3}), "IRect (-1) 0 2 (-3)");
    EXPECT_EQ(Core::show(ISize{3, -4}), "ISize 3 (-4)");
    EXPECT_EQ(Core::show(std::vector<IRect>{{0, 0, 1, 1}, {1, 0, 1, 1}}), "[IRect 0 0 1 1,IRect 1 0 1 1]");
    EXPECT_EQ(Core::show(std::optional<ISize>(ISize{1, 2})), "Just (ISize 1 2)");
}
