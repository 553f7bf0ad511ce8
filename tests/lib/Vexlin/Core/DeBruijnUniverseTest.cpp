// Reachability arrays: per node, what it reaches through expression and pipeline children.

#include "Vexlin/Core/DeBruijn.hpp"
#include "GraphTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace Vexlin::Core;
using namespace GraphTest;

namespace {

using Texts = std::vector<std::string>;

// Entries are compared as text, so an expectation can spell a node the way `show` prints it.
Texts entry(const UniverseArray& array, std::int64_t id)
{
    return texts(array.at(id));
}

// A node without followed children reaches only itself, so both relations give it a one-element
// entry.
TEST(Universe, EmptyStoreAndLeaves)
{
    const DAG empty = emptyDAG();
    EXPECT_EQ(mkExpUni(empty).size(), 0);
    EXPECT_EQ(mkGPUni(empty).size(), 0);
    EXPECT_EQ(show(mkExpUni(empty)), "fromList []");

    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Const{VFloat{1.0f}});
    hashcons(dag, floatTy(), Uni{"u"});
    hashcons(dag, floatTy(), Var{0, "Single Float"});
    hashcons(dag, unknownTy("VertexStream"), Fetch{"s", FetchPrimitive::Points, {}});
    const UniverseArray exp = mkExpUni(dag);
    const UniverseArray gp = mkGPUni(dag);
    // An assertion rather than an expectation, because the loop below reads ids 0 to 3 and a read
    // past the end stops with a failure instead of returning.
    ASSERT_EQ(exp.size(), 4);
    ASSERT_EQ(gp.size(), 4);
    for (std::int64_t id = 0; id < 4; ++id) {
        EXPECT_EQ(exp.at(id), std::vector<Exp>{toExp(dag, id)});
        EXPECT_EQ(gp.at(id), std::vector<Exp>{toExp(dag, id)});
    }
}

// Expression entries list their nodes by ascending id, which puts the node itself last. Pipeline
// entries run the other way, with the node first. A node reached along several paths is listed
// once.
TEST(Universe, OrderAndSharing)
{
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"u"});                 // 0
    hashcons(dag, floatTy(), Const{VFloat{1.0f}});      // 1
    hashcons(dag, floatTy(), Tup{{0, 1}});              // 2
    // Its children are in reverse order on purpose: entries follow ids, not field order, so Uni
    // "u" still comes first in every expression entry that holds both.
    hashcons(dag, floatTy(), Tup{{1, 0}});              // 3
    hashcons(dag, floatTy(), Apply{3, 2});              // 4: reaches 0 and 1 along two paths each
    const UniverseArray exp = mkExpUni(dag);
    const UniverseArray gp = mkGPUni(dag);
    EXPECT_EQ(entry(exp, 2), (Texts{"Uni \"u\"", "Const (VFloat 1.0)", "Tup [0,1]"}));
    EXPECT_EQ(entry(gp, 2), (Texts{"Tup [0,1]"}));
    // The union of {0,1,3} from node 3 and {0,1,2} from node 2, plus 4 itself, gives ids 0 to 4
    // once each.
    EXPECT_EQ(entry(exp, 4), (Texts{"Uni \"u\"", "Const (VFloat 1.0)", "Tup [0,1]", "Tup [1,0]", "Apply 3 2"}));
    // The pipeline relation follows the children of neither Tup nor Apply, so each entry here
    // holds just its own node.
    EXPECT_EQ(show(gp), "fromList [[Uni \"u\"],[Const (VFloat 1.0)],[Tup [0,1]],[Tup [1,0]],[Apply 3 2]]");
}

// Texture images and MultiOut outputs are followed by neither relation; the previous frame
// buffer of a pass only by the pipeline relation.
TEST(Universe, WhichFieldsAreFollowed)
{
    // The child ids below are literals that rely on each request adding a new node. A repeated
    // node would return its old id and shift all later ones.
    DAG dag = emptyDAG();
    hashcons(dag, unknownTy("FrameBuffer"), FrameBuffer{{UnclearedImage{1}}});          // 0
    hashcons(dag, unknownTy("VertexStream"), Fetch{"s", FetchPrimitive::Triangles, {}}); // 1
    hashcons(dag, floatTy(), Lam{0});                                                   // 2 (odd, but a child)
    hashcons(dag, unknownTy("PrimitiveStream"), Transform{2, 1});                       // 3
    hashcons(dag, unknownTy("FragmentStream"),
             Rasterize{LineCtx{1.0f, ProvokingVertex::LastVertex}, 3});                 // 4
    hashcons(dag, unknownTy("AccumulationContext"), AccumulationContext{std::nullopt, {}}); // 5
    hashcons(dag, unknownTy("PassAll"), PassAll{});                                     // 6
    hashcons(dag, floatTy(), Body{5});                                                  // 7
    // Its fields are the context 5, the filter 6, the body 7, the fragment stream 4 and the
    // previous frame buffer 0. The expression relation takes the first four, and 4 leads on to 3,
    // then to 2 and 1, and 2 to 0, so it covers ids 0 to 8.
    hashcons(dag, unknownTy("FrameBuffer"), Accumulate{5, 6, 7, 4, 0});                 // 8
    hashcons(dag, unknownTy("Texture"),
             Texture{Texture2D{FloatT{ColorArity::RGBA}, 1}, VV2U{{1u, 1u}}, NoMip{}, {8, 4}}); // 9
    hashcons(dag, unknownTy("MultiOut"), MultiOut{{8, 9}});                             // 10
    const UniverseArray exp = mkExpUni(dag);
    const UniverseArray gp = mkGPUni(dag);

    // Through the transform's function (Lam 0) the pass reaches the frame buffer after all.
    EXPECT_EQ(texts(exp.at(8)), (Texts{show(toExp(dag, 0)), show(toExp(dag, 1)), "Lam 0", "Transform 2 1",
                                       show(toExp(dag, 4)), "AccumulationContext Nothing []", "PassAll", "Body 5",
                                       "Accumulate 5 6 7 4 0"}));
    // The pipeline path is 8 to 4 to 3 to 1, and 8 to 0 directly, listed as 8, 4, 3, 1, 0. The
    // context, filter, body and the transform's function 2 are left out.
    EXPECT_EQ(texts(gp.at(8)), (Texts{"Accumulate 5 6 7 4 0", show(toExp(dag, 4)), "Transform 2 1",
                                      show(toExp(dag, 1)), show(toExp(dag, 0))}));
    // Transform 3 passes on its stream 1 but not its function 2, so the frame buffer behind Lam 0
    // stays out of this entry.
    EXPECT_EQ(texts(gp.at(4)), (Texts{show(toExp(dag, 4)), "Transform 2 1", show(toExp(dag, 1))}));
    EXPECT_EQ(exp.at(9), std::vector<Exp>{toExp(dag, 9)});
    EXPECT_EQ(exp.at(10), std::vector<Exp>{toExp(dag, 10)});
    EXPECT_EQ(gp.at(10), std::vector<Exp>{toExp(dag, 10)});

    // Without the Lam path, the previous frame buffer is no expression child.
    DAG plain = emptyDAG();
    hashcons(plain, unknownTy("FrameBuffer"), FrameBuffer{{}});                          // 0
    hashcons(plain, unknownTy("X"), Uni{"stream"});                                      // 1
    // One uniform fills the first four fields, so the two entries differ only by the last field:
    // {1,2} for expressions, {0,1,2} for the pipeline, printed in descending order.
    hashcons(plain, unknownTy("FrameBuffer"), Accumulate{1, 1, 1, 1, 0});                // 2
    EXPECT_EQ(texts(mkExpUni(plain).at(2)), (Texts{"Uni \"stream\"", "Accumulate 1 1 1 1 0"}));
    EXPECT_EQ(texts(mkGPUni(plain).at(2)), (Texts{"Accumulate 1 1 1 1 0", "Uni \"stream\"", "FrameBuffer []"}));
}

// Random graphs: every entry, read in any order, is the set the one-node steps give.
TEST(Universe, AgreesWithTheOneNodeSteps)
{
    // The fixed seed makes the generator repeat its sequence on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 4; ++round) {
        DAG dag = emptyDAG();
        // These are 300 requests, not 300 nodes: a request for a present node adds nothing, so the
        // size is read afresh each round and once more after the loop.
        for (int i = 0; i < 300; ++i) {
            const std::int64_t n = dag.dagExp.size();
            // Needs a non-empty store, since n = 0 would divide by zero; the first branch below
            // covers n < 3 without calling it. Results lie in 0 to n - 1, which keeps every child
            // id below the id of the node being added.
            auto pick = [&] { return static_cast<std::int64_t>(random() % static_cast<unsigned>(n)); };
            // From three nodes on, the four shapes come up about equally often: a uniform 1/4,
            // Accumulate 3/4 * 1/3, Transform 3/4 * 2/3 * 1/2, and Tup the remaining 1/4.
            if (n < 3 || random() % 4 == 0) {
                hashcons(dag, floatTy(), Uni{'u' + std::to_string(random() % 1000)});
            } else if (random() % 3 == 0) {
                hashcons(dag, floatTy(), Accumulate{pick(), pick(), pick(), pick(), pick()});
            } else if (random() % 2 == 0) {
                hashcons(dag, floatTy(), Transform{pick(), pick()});
            } else {
                // Zero to three children, possibly the same one twice, so empty tuples and shared
                // children occur too.
                Ids xs(random() % 4);
                std::generate(xs.begin(), xs.end(), pick);
                hashcons(dag, floatTy(), Tup{xs});
            }
        }
        const auto n = dag.dagExp.size();
        Array<IdSet> expSets;
        Array<IdSet> gpSets;
        // Ids must go upwards: each step looks up the finished sets of the node's children in the
        // array built so far, and `push_back` has to put the set of node `id` at index `id`.
        for (std::int64_t id = 0; id < n; ++id) {
            expSets.elems.push_back(expUniverse(id, toExp(dag, id), expSets));
            gpSets.elems.push_back(gpUniverse(id, toExp(dag, id), gpSets));
        }
        const UniverseArray exp = mkExpUni(dag);
        const UniverseArray gp = mkGPUni(dag);
        std::vector<std::int64_t> order(static_cast<std::size_t>(n));
        for (std::int64_t id = 0; id < n; ++id) {
            order[static_cast<std::size_t>(id)] = id;
        }
        // With shuffled reads, an entry may be asked for before or after those of its children,
        // and the result must not depend on which.
        std::shuffle(order.begin(), order.end(), random);
        for (std::int64_t id : order) {
            std::vector<Exp> wantExp;
            for (std::int64_t k : expSets.at(id)) {
                wantExp.push_back(toExp(dag, k));
            }
            std::vector<Exp> wantGp;
            // Walked backwards because pipeline entries descend: the set {1,3,4} is expected as
            // nodes 4, 3, 1.
            for (auto k = gpSets.at(id).rbegin(); k != gpSets.at(id).rend(); ++k) {
                wantGp.push_back(toExp(dag, *k));
            }
            ASSERT_EQ(exp.at(id), wantExp) << id;
            ASSERT_EQ(gp.at(id), wantGp) << id;
            ASSERT_EQ(exp.at(id), wantExp) << id; // read again, from what was kept
        }
        // The printed array lists the same entries.
        std::string want = "fromList [";
        for (std::int64_t id = 0; id < n; ++id) {
            if (id > 0) {
                want += ',';
            }
            showList(want, gp.at(id));
        }
        EXPECT_EQ(show(gp), want + "]");
    }
}

// More entries than the array keeps: every read, kept or not, gives the whole entry.
TEST(Universe, ManyLongEntries)
{
    // Builds a single chain in which node i has the one child i - 1. Entry `id` therefore holds id
    // + 1 nodes, and all 1500 together would hold 1500 * 1501 / 2 = 1125750.
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"u"});
    const std::int64_t n = 1500;
    for (std::int64_t i = 1; i < n; ++i) {
        hashcons(dag, unknownTy("Image"), PrjImage{"", 0, i - 1});
    }
    const UniverseArray exp = mkExpUni(dag);
    const UniverseArray gp = mkGPUni(dag);
    for (int pass = 0; pass < 2; ++pass) {
        // Steps from 1499 down to 1, which is 215 entries per pass. The second pass reads each
        // again after many others have been read in between.
        for (std::int64_t id = n - 1; id >= 0; id -= 7) {
            const std::vector<Exp> up = exp.at(id);
            const std::vector<Exp> down = gp.at(id);
            ASSERT_EQ(static_cast<std::int64_t>(up.size()), id + 1);
            ASSERT_EQ(up.front(), Exp(Uni{"u"}));
            ASSERT_EQ(up.back(), toExp(dag, id));
            ASSERT_EQ(down.front(), toExp(dag, id));
            // Both relations follow the image's child, so on this chain one entry is exactly the
            // other reversed.
            ASSERT_EQ(std::vector<Exp>(up.rbegin(), up.rend()), down);
        }
    }
}

// A child id not below its node's (impossible through hash-consing, possible in a store read back
// from text) stops with the range failure of the entries made so far.
TEST(Universe, ChildNotBelowItsNode)
{
    DAG dag = emptyDAG();
    // Inserting into `dagExp` directly bypasses `hashcons`, so no types or counts are recorded;
    // the arrays are built from the nodes alone.
    dag.dagExp.insert(Uni{"a"});
    dag.dagExp.insert(Tup{{0, 3}});
    // Building the array already fails, before any read. Node 1 asks for child 3 while only entry
    // 0 exists, hence size 1.
    EXPECT_EQ(fatalMessage([&] { mkExpUni(dag); }), "Array.at: index 3 out of range (size 1)");
    // The pipeline relation never looks at a tuple's children, so the bad id goes unnoticed and
    // `fatalMessage` reports that nothing stopped.
    EXPECT_EQ(fatalMessage([&] { mkGPUni(dag); }), "no failure");
    // This becomes node 2, whose stream child is followed by the pipeline relation. Entries 0 and
    // 1 exist by then, hence size 2.
    dag.dagExp.insert(Rasterize{LineCtx{1.0f, ProvokingVertex::LastVertex}, -1});
    EXPECT_EQ(fatalMessage([&] { mkGPUni(dag); }), "Array.at: index -1 out of range (size 2)");
    EXPECT_EQ(fatalMessage([&] { expUniverse(1, Tup{{0, 3}}, Array<IdSet>{{IdSet{0}}}); }),
              "Array.at: index 3 out of range (size 1)");
}

TEST(Universe, ReadsOutsideTheArray)
{
    DAG dag = emptyDAG();
    hashcons(dag, floatTy(), Uni{"a"});
    // `hashcons` leaves the store's own universe field empty, so even id 0 is out of range
    // although the store holds a node.
    EXPECT_EQ(fatalMessage([&] { dag.expUniverseV.at(0); }), "Array.at: index 0 out of range (size 0)");
    const UniverseArray exp = mkExpUni(dag);
    EXPECT_EQ(fatalMessage([&] { exp.at(1); }), "Array.at: index 1 out of range (size 1)");
    EXPECT_EQ(fatalMessage([&] { exp.at(-1); }), "Array.at: index -1 out of range (size 1)");
    // The array describes the store it was made from.
    hashcons(dag, floatTy(), Uni{"b"});
    // An array has to be made again after nodes are added, or the new ids are out of range.
    EXPECT_EQ(exp.size(), 1);
}

// An array can also be given its lists outright, without a store. Entries are then kept as given:
// one may be empty, and none has to contain a node of its own id.
TEST(Universe, ExplicitEntries)
{
    const UniverseArray array({{Uni{"a"}}, {}, {PassAll{}, Lam{0}}});
    EXPECT_EQ(array.size(), 3);
    EXPECT_EQ(texts(array.at(2)), (Texts{"PassAll", "Lam 0"}));
    EXPECT_EQ(show(array), "fromList [[Uni \"a\"],[],[PassAll,Lam 0]]");
    std::string wrapped;
    showsPrec(wrapped, 11, array);
    EXPECT_EQ(wrapped, "(fromList [[Uni \"a\"],[],[PassAll,Lam 0]])");
    EXPECT_EQ(fatalMessage([&] { array.at(3); }), "Array.at: index 3 out of range (size 3)");
}

} // namespace
