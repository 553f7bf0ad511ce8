// The node store: hash-consing, its queries and their failures, its textual form.

#include "Vexlin/Core/DeBruijn.hpp"
#include "GraphTestSupport.hpp"
#include "Vexlin/Core/DeBruijnRead.hpp"
#include "support/CollidingNodes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

using namespace Vexlin::Core;
using namespace GraphTest;

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(Hashcons, DenseIdsAndCountedRequests)
{
    DAG dag = emptyDAG();
    EXPECT_EQ(hashcons(dag, floatTy(), Uni{"time"}), 0);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{1.0f}}), 1);
    EXPECT_EQ(hashcons(dag, unknownTy("T"), Tup{{0, 1}}), 2);
    // Requests of present nodes, leaves and inner nodes alike, return the old id and count.
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{1.0f}}), 1);
    EXPECT_EQ(hashcons(dag, unknownTy("T"), Tup{{0, 1}}), 2);
    EXPECT_EQ(hashcons(dag, unknownTy("T"), Tup{{0, 1}}), 2);
    EXPECT_EQ(dag.dagExp.size(), 3);
    EXPECT_EQ(expIdCount(dag, 0), 1);
    EXPECT_EQ(expIdCount(dag, 1), 2);
    EXPECT_EQ(expIdCount(dag, 2), 3);
    EXPECT_EQ(expCount(dag, Tup{{0, 1}}), 3);
    // The next new node gets the number of nodes.
    EXPECT_EQ(hashcons(dag, floatTy(), Var{0, "Single Float"}), 3);
    EXPECT_EQ(hashcons(dag, floatTy(), Var{1, "Single Float"}), 4);
    EXPECT_EQ(toExp(dag, 4), Exp(Var{1, "Single Float"}));
    EXPECT_EQ(toExpId(dag, Var{0, "Single Float"}), 3);
}

// Enough nodes that the store's index grows many times over: every request of a node, however
// late, finds the id of its first request.
TEST(Hashcons, ManyNodesKeepTheirIds)
{
    DAG dag = emptyDAG();
    const auto node = [](std::int64_t i) -> Exp {
        switch (i % 3) {
        case 0:
            return Const{VFloat{static_cast<float>(i)}};
        case 1:
            return Uni{ByteString('u' + std::to_string(i))};
        default:
            return Tup{{i / 2, i / 3}};
        }
    };
    constexpr std::int64_t count = 20000;
    for (std::int64_t i = 0; i < count; ++i) {
        ASSERT_EQ(hashcons(dag, floatTy(), node(i)), i);
    }
    for (std::int64_t i = count; i-- > 0;) {
        ASSERT_EQ(hashcons(dag, floatTy(), node(i)), i);
        ASSERT_EQ(toExpId(dag, node(i)), i);
    }
    EXPECT_EQ(dag.dagExp.size(), count);
    EXPECT_EQ(expIdCount(dag, count - 1), 2);
}

// Nodes made to share one hash (see CollidingNodes.hpp): the store must stay correct with them, and
// keep its lookups cheap, whatever the salt: each node keeps its id, is found again, and the store
// prints and reads back as any store does.
TEST(Hashcons, NodesMadeToShareAHash)
{
    constexpr int blocks = 9;
    const auto node = [](std::int64_t k) { return TestSupport::collidingUniform(k, blocks); };
    constexpr std::int64_t count = std::int64_t{1} << blocks;
    ASSERT_EQ(keyHash(node(0)), keyHash(node(count - 1))); // they do collide
    DAG dag = emptyDAG();
    std::map<Exp, std::int64_t, KeyLess> keys;
    for (std::int64_t k = 0; k < count; ++k) {
        ASSERT_EQ(hashcons(dag, floatTy(), node(k)), k);
        keys.emplace(node(k), k);
    }
    for (std::int64_t k = count; k-- > 0;) {
        ASSERT_EQ(hashcons(dag, floatTy(), node(k)), k);
        ASSERT_EQ(toExpId(dag, node(k)), k);
    }
    EXPECT_EQ(dag.dagExp.keyCount(), static_cast<std::size_t>(count));
    EXPECT_EQ(expIdCount(dag, 0), 2);
    std::string expected = "BiMap ";
    showsPrec(expected, 11, keys);
    expected += ' ';
    showsPrec(expected, 11, dag.dagExp.toValue());
    EXPECT_EQ(show(dag.dagExp), expected);
    const auto back = readWhole<DAG>(show(dag));
    ASSERT_TRUE(back);
    EXPECT_EQ(show(*back.value), show(dag));
    EXPECT_EQ(toExpId(*back.value, node(count / 2)), count / 2);
}

TEST(Hashcons, TheFirstTypeStays)
{
    DAG dag = emptyDAG();
    const Ty v2f = Single{InputType::V2F};
    EXPECT_EQ(hashcons(dag, floatTy(), Uni{"u"}), 0);
    EXPECT_EQ(hashcons(dag, v2f, Uni{"u"}), 0);
    EXPECT_EQ(expType(dag, Uni{"u"}), floatTy());
    EXPECT_EQ(expIdType(dag, 0), floatTy());
    EXPECT_EQ(expIdCount(dag, 0), 2);
}

// Nodes are keyed by the strict key order: a NaN constant is found again under its own id and
// never matches another constant; every NaN is one key, and -0.0 is the key of 0.0.
TEST(Hashcons, FloatKeys)
{
    DAG dag = emptyDAG();
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{1.0f}}), 0);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{nan}}), 1);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{std::numeric_limits<float>::infinity()}}), 2);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{nan}}), 1);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{-std::nanf("7")}}), 1);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{0.0f}}), 3);
    EXPECT_EQ(hashcons(dag, floatTy(), Const{VFloat{-0.0f}}), 3);
    EXPECT_EQ(expIdCount(dag, 1), 3);
    EXPECT_EQ(toExpId(dag, Const{VFloat{nan}}), 1);
    EXPECT_EQ(expIdCount(dag, 0), 1);
    const Exp nanTexture = Texture{Texture2D{FloatT{ColorArity::RGBA}, 1}, VV2F{{nan, 2.0f}}, NoMip{}, {}};
    EXPECT_EQ(hashcons(dag, floatTy(), nanTexture), 4);
    EXPECT_EQ(hashcons(dag, floatTy(), nanTexture), 4);
}

TEST(DagText, EmptyAndFilledStores)
{
    EXPECT_EQ(show(emptyDAG()), "DAG {dagExp = BiMap (fromList []) (fromList []), dagTy = fromList [], "
                                "dagCount = fromList [], expUniverseV = fromList [], gpUniverseV = fromList []}");
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"a"});
    hashcons(dag, unknownTy("x"), Tup{{0}});
    hashcons(dag, floatTy(), Uni{"a"});
    const std::string maps = "dagExp = BiMap (fromList [(Uni \"a\",0),(Tup [0],1)]) (fromList [(0,Uni \"a\"),(1,Tup [0])]), "
                             "dagTy = fromList [(0,Single Float),(1,Unknown \"x\")], "
                             "dagCount = fromList [(0,2),(1,1)]";
    EXPECT_EQ(show(dag), "DAG {" + maps + ", expUniverseV = fromList [], gpUniverseV = fromList []}");
    std::string wrapped;
    showsPrec(wrapped, 11, completed(dag));
    EXPECT_EQ(wrapped, "(DAG {" + maps +
                           ", expUniverseV = fromList [[Uni \"a\"],[Uni \"a\",Tup [0]]], "
                           "gpUniverseV = fromList [[Uni \"a\"],[Tup [0]]]})");
}

TEST(StoreQueries, AbsentNodesAndIdsStopWithTheirMessages)
{
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"a"});
    // A node built only in another store.
    DAG other = emptyDAG();
    hashcons(other, floatTy(), Uni{"a"});
    hashcons(other, floatTy(), Uni{"time"});
    const Exp stranger = toExp(other, 1);
    EXPECT_EQ(fatalMessage([&] { expType(dag, stranger); }), "unknown Exp node: Uni \"time\"");
    EXPECT_EQ(fatalMessage([&] { expCount(dag, stranger); }), "unknown Exp node: Uni \"time\"");
    EXPECT_EQ(fatalMessage([&] { expType(dag, Lam{3}); }), "unknown Exp node: Lam 3");
    EXPECT_EQ(fatalMessage([&] { toExpId(dag, stranger); }),
              "src\\lib\\Vexlin\\Core\\DeBruijn:145:35-57: Irrefutable pattern failed for pattern Just i");
    for (std::int64_t id : {std::int64_t{1}, std::int64_t{-1}}) {
        const std::string message = "IntMap.at: key " + std::to_string(id) + " is not an element of the map";
        EXPECT_EQ(fatalMessage([&] { toExp(dag, id); }), message);
        EXPECT_EQ(fatalMessage([&] { expIdType(dag, id); }), message);
        EXPECT_EQ(fatalMessage([&] { expIdCount(dag, id); }), message);
    }
}

// A store read back from text may hold fields that disagree; queries still stop cleanly and
// hash-consing never fails.
TEST(StoreQueries, InconsistentStores)
{
    DAG dag = emptyDAG();
    Util::IntMap<Exp> nodes;
    nodes.insert(0, Uni{"a"});
    nodes.insert(5, Uni{"b"}); // an id outside the run, without a key
    dag.dagExp = Util::BiMap<Exp>(std::move(nodes));
    dag.dagExp.assignKey(Uni{"a"}, 0);
    dag.dagExp.assignKey(Uni{"c"}, 9); // an id the id side lacks
    dag.dagCount.insert(0, std::numeric_limits<std::int64_t>::max());

    EXPECT_EQ(fatalMessage([&] { expType(dag, Uni{"a"}); }), "IntMap.at: key 0 is not an element of the map");
    EXPECT_EQ(fatalMessage([&] { expCount(dag, Uni{"c"}); }), "IntMap.at: key 9 is not an element of the map");
    EXPECT_EQ(fatalMessage([&] { toExpId(dag, Uni{"b"}); }),
              "src\\lib\\Vexlin\\Core\\DeBruijn:145:35-57: Irrefutable pattern failed for pattern Just i");
    EXPECT_EQ(show(toExp(dag, 5)), "Uni \"b\"");

    EXPECT_EQ(hashcons(dag, floatTy(), Uni{"a"}), 0); // the count wraps like a machine integer
    EXPECT_EQ(expIdCount(dag, 0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(hashcons(dag, floatTy(), Uni{"c"}), 9); // no count to raise
    EXPECT_EQ(hashcons(dag, floatTy(), Uni{"d"}), 2); // the size of the id side
    EXPECT_EQ(show(dag.dagExp), "BiMap (fromList [(Uni \"a\",0),(Uni \"c\",9),(Uni \"d\",2)]) "
                                "(fromList [(0,Uni \"a\"),(2,Uni \"d\"),(5,Uni \"b\")])");
}

} // namespace
