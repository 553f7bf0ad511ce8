// A description node reached again is converted once per binding context and its requests are
// counted again: the store (nodes, ids, types, use counts) is what converting it at every use gives.
// Each case converts a description that shares nodes and its twin written without sharing (every
// use a fresh copy), and compares the two stores entry by entry.

#include "ConvertTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ConvertTest;
using namespace Vexlin::Language;
using namespace Vexlin::Language::HOAS;
using namespace Vexlin::Language::Type;
using ReifyType::tix0;
namespace P = Vexlin::Language::PrimFun;

namespace {

using Float = Exp<F, float>;

Float add(const Float& x, const Float& y)
{
    return PrimApp(P::PrimAddS<float>(), tup2(x, y));
}

Float sine(const Float& x)
{
    return PrimApp(P::PrimSin<float>(), x);
}

Exp<F, bool> below3(const Float& s)
{
    return s < Const<F>(3.0f);
}

Float same(const Float& s)
{
    return s;
}

// A loop over a Float state: `step` for the step, the state below 3 as the condition, the state as
// the result.
Float loop(const std::function<Float(Float)>& step, const Float& initial)
{
    return Loop([&](Float s) { return step(s); }, below3, same, initial);
}

// Every entry of the store: id, node, type, use count.
std::vector<std::string> listing(const Converted& c)
{
    std::vector<std::string> out;
    for (std::int64_t id = 0; id < c.size(); ++id) {
        out.push_back(std::to_string(id) + ": " + c.node(id) + " :: " + c.type(id) + " x" +
                      std::to_string(c.count(id)));
    }
    return out;
}

template <class Description> void expectSameStore(const Description& shared, const Description& fresh)
{
    const Converted a = convert(shared);
    const Converted b = convert(fresh);
    EXPECT_EQ(listing(a), listing(b));
    EXPECT_EQ(a.root, b.root);
}

GPOutput twoPasses(const std::function<Float(Float)>& first, const std::function<Float(Float)>& second)
{
    const auto pass = [](const std::function<Float(Float)>& colour) {
        return ScreenOut(
            PrjFrameBuffer("", tix0, floatPass([&](Float x) { return FragmentOut(hlist(colour(x))); })));
    };
    return MultiOut({pass(first), pass(second)});
}

// ---------------------------------------------------------------------------------------------
// Hand-made descriptions.

// `s` reads no binding: it is reused at depth 1 in both passes and converted again at depth 2 (a
// loop's step), where its nodes are found again. `xx` reads the fragment argument: reused within
// its pass only.
TEST(ConversionReuse, SharedNodeAtSeveralDepthsAndInSeveralPassesCountsEveryUse)
{
    const auto makeS = [] { return sine(Uni<F>(IFloat{"t"})); };
    const auto body = [](const std::function<Float()>& s, const std::function<Float()>& xx) {
        const Float l = loop([&](Float j) { return add(add(j, s()), xx()); }, add(s(), xx()));
        return add(add(s(), xx()), l);
    };
    const Float s = makeS();
    const auto shared = [&](Float x) {
        const Float xx = add(x, x);
        return body([&] { return s; }, [&] { return xx; });
    };
    const auto fresh = [&](Float x) { return body(makeS, [&] { return add(x, x); }); };
    expectSameStore(twoPasses(shared, shared), twoPasses(fresh, fresh));

    const Converted c = convert(twoPasses(shared, shared));
    const std::int64_t t = c.find("Uni \"t\"");
    const std::int64_t sin = c.find("PrimApp PrimSin " + std::to_string(t));
    const std::int64_t x = c.find("Var 0 \"Single Float\"");
    const std::int64_t xx =
        c.find("PrimApp PrimAddS " +
               std::to_string(c.find("Tup [" + std::to_string(x) + "," + std::to_string(x) + "]")));
    ASSERT_NE(sin, -1);
    ASSERT_NE(xx, -1);
    // Per pass: s and xx three times each (initial state, result, step); the argument twice per xx.
    EXPECT_EQ(c.count(t), 6);
    EXPECT_EQ(c.count(sin), 6);
    EXPECT_EQ(c.count(xx), 6);
    EXPECT_EQ(c.count(x), 12);
}

// A loop whose step reads its state `p` directly (`p + p`) and from inside a loop of its own (one
// that adds `p` in its step), both used right in the step and again inside a nested loop. Used once
// as another loop's initial state (`p` at level 1) and once inside that loop's step (level 2), those
// values meet depth 3 twice, under two different bindings of `p`, and must be converted for each.
TEST(ConversionReuse, SameDepthUnderAnotherBindingIsConvertedAgain)
{
    const auto makeL = [](bool shared) {
        return loop(
            [shared](Float p) {
                const Float twice = add(p, p);
                const auto counting = [&] {
                    return loop([&](Float q) { return add(q, p); }, Const<F>(0.0f));
                };
                const Float counted = counting();
                const auto both = [&] { return shared ? add(twice, counted) : add(add(p, p), counting()); };
                return add(both(), loop([&](Float r) { return add(r, both()); }, Const<F>(0.0f)));
            },
            Uni<F>(IFloat{"t"}));
    };
    const auto outer = [](const std::function<Float()>& l) {
        return loop([&](Float r) { return add(r, l()); }, l());
    };
    const Float shared = makeL(true);
    const auto sharedPass = [&](Float) { return outer([&] { return shared; }); };
    const auto freshPass = [&](Float) { return outer([&] { return makeL(false); }); };
    expectSameStore(twoPasses(sharedPass, sharedPass), twoPasses(freshPass, freshPass));

    const Converted c = convert(twoPasses(sharedPass, sharedPass));
    for (int level = 1; level <= 2; ++level) {
        const std::int64_t v = c.find("Var " + std::to_string(level) + " \"Single Float\"");
        ASSERT_NE(v, -1) << level;
        EXPECT_NE(c.find("Tup [" + std::to_string(v) + "," + std::to_string(v) + "]"), -1) << level;
    }
}

// The store keys constants with NaN equal to NaN and -0.0 equal to 0.0: a reused -0.0 counts for
// the 0.0 node stored first, a reused NaN for the one NaN node.
TEST(ConversionReuse, NaNAndNegativeZeroConstantsCountForTheNodesTheyFind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Float negativeZero = Const<F>(-0.0f);
    const Float notANumber = Const<F>(nan);
    const auto shared = tup5(Const<F>(0.0f), negativeZero, notANumber, sine(negativeZero), sine(notANumber));
    const auto fresh =
        tup5(Const<F>(0.0f), Const<F>(-0.0f), Const<F>(nan), sine(Const<F>(-0.0f)), sine(Const<F>(nan)));
    expectSameStore(shared, fresh);

    const Converted c = convert(shared);
    EXPECT_EQ(c.nodes(), (std::vector<std::string>{"0: Const (VFloat 0.0)", "1: Const (VFloat NaN)",
                                                   "2: PrimApp PrimSin 0", "3: PrimApp PrimSin 1",
                                                   "4: Tup [0,0,1,2,3]"}));
    EXPECT_EQ(c.count(0), 3);
    EXPECT_EQ(c.count(1), 2);
}

// A Let requests its bound value once however often its body uses it; a Let reached twice is
// converted twice, its bound value requested again each time.
TEST(ConversionReuse, LetReachedTwiceRequestsItsBoundValueTwice)
{
    const auto makeLet = [] { return Let(sine(Uni<F>(IFloat{"t"})), [](Float v) { return add(v, v); }); };
    const Float l = makeLet();
    expectSameStore(tup2(l, l), tup2(makeLet(), makeLet()));

    const Converted c = convert(tup2(l, l));
    EXPECT_EQ(c.nodes(), (std::vector<std::string>{"0: Uni \"t\"", "1: PrimApp PrimSin 0", "2: Tup [1,1]",
                                                   "3: PrimApp PrimAddS 2", "4: Tup [3,3]"}));
    for (std::int64_t id : {0, 1, 2, 3}) {
        EXPECT_EQ(c.count(id), 2) << id;
    }
}

// A Let-bound loop read inside another loop's step is given there with its loop one level deeper;
// the Let reached from two places (two passes, two depths) converts as two copies would.
TEST(ConversionReuse, LetBoundLoopReachedFromSeveralPlacesConvertsAsCopiesWould)
{
    const auto makeLet = [] {
        const Float inner = loop([](Float i) { return add(i, Uni<F>(IFloat{"step"})); }, Const<F>(0.0f));
        return Let(inner, [](Float v) { return loop([&](Float j) { return add(j, v); }, v); });
    };
    const Float shared = makeLet();
    const auto body = [](const std::function<Float()>& l) {
        return add(l(), loop([&](Float k) { return add(k, l()); }, l()));
    };
    const auto sharedPass = [&](Float) { return body([&] { return shared; }); };
    const auto freshPass = [&](Float) { return body(makeLet); };
    expectSameStore(twoPasses(sharedPass, sharedPass), twoPasses(freshPass, freshPass));
}

// A `Shr` holding a builder of its own is run at every use, as are the nodes around it.
TEST(ConversionReuse, NodeAroundABuilderIsConvertedAtEveryUse)
{
    const Core::N u = Core::uni(Core::Single{Core::InputType::Float}, Core::ByteString("u"));
    const auto make = [&] { return sine(Shr<F, float>(u)); };
    const Float x = make();
    expectSameStore(tup3(x, x, x), tup3(make(), make(), make()));
    const Converted c = convert(tup3(x, x, x));
    EXPECT_EQ(c.count(c.find("Uni \"u\"")), 3);
}

// ---------------------------------------------------------------------------------------------
// Random descriptions: loops and Lets nested in two passes' fragment functions, sharing subterms
// at every depth where their bindings allow.

// A recipe names the binder it reads by the recipe that binds it (a loop's state, a Let's value,
// or a fragment function's argument), so a recipe reused elsewhere still reads its own loops' and
// Lets' binders; it may be reused wherever the binders it reads from outside are in force.
struct Recipe {
    enum class Kind { Uniform, Constant, Binder, Sine, Sum, Loop, Let } kind = Kind::Uniform;
    int index = 0;      // Uniform, Constant: which; Binder: the recipe that binds it
    int first = -1;     // Sine: argument; Sum: left; Loop: step (under its binder); Let: bound value
    int second = -1;    // Sum: right; Loop: initial state; Let: body (under its binder)
    std::set<int> free; // the binders it reads from outside
};

class RandomDescriptions {
public:
    explicit RandomDescriptions(unsigned seed) : random_(seed) {}

    // A binder of its own for a fragment function's argument.
    int argument()
    {
        Recipe r;
        r.kind = Recipe::Kind::Binder;
        r.index = static_cast<int>(recipes_.size());
        recipes_.push_back(r);
        return recipes_.back().index;
    }

    // A recipe for a place under the binders `scope`, at most `levels` deep.
    int recipe(std::vector<int>& scope, int levels)
    {
        if (!made_.empty() && pick(2) == 0) {
            const int earlier = made_[static_cast<std::size_t>(pick(static_cast<int>(made_.size())))];
            const std::set<int>& free = recipes_[static_cast<std::size_t>(earlier)].free;
            if (std::all_of(free.begin(), free.end(),
                            [&](int b) { return std::find(scope.begin(), scope.end(), b) != scope.end(); })) {
                return earlier;
            }
        }
        const int id = static_cast<int>(recipes_.size());
        recipes_.push_back(Recipe{});
        Recipe r;
        r.kind = static_cast<Recipe::Kind>(levels == 0 || pick(10) == 0 ? pick(3) : 3 + pick(4));
        const auto freeOf = [&](int child) { return recipes_[static_cast<std::size_t>(child)].free; };
        const auto under = [&](int levelsLeft) {
            scope.push_back(id);
            const int body = recipe(scope, levelsLeft);
            scope.pop_back();
            return body;
        };
        switch (r.kind) {
        case Recipe::Kind::Uniform:
            r.index = pick(2);
            break;
        case Recipe::Kind::Constant:
            r.index = pick(static_cast<int>(constants.size()));
            break;
        case Recipe::Kind::Binder:
            r.index = scope[static_cast<std::size_t>(pick(static_cast<int>(scope.size())))];
            r.free = {r.index};
            break;
        case Recipe::Kind::Sine:
            r.first = recipe(scope, levels - 1);
            r.free = freeOf(r.first);
            break;
        case Recipe::Kind::Sum:
            r.first = recipe(scope, levels - 1);
            r.second = recipe(scope, levels - 1);
            r.free = freeOf(r.first);
            r.free.merge(freeOf(r.second));
            break;
        case Recipe::Kind::Loop:
            r.first = under(levels - 1);
            r.second = recipe(scope, levels - 1);
            r.free = freeOf(r.first);
            r.free.erase(id);
            r.free.merge(freeOf(r.second));
            break;
        case Recipe::Kind::Let:
            r.first = recipe(scope, levels - 1);
            r.second = under(levels - 1);
            r.free = freeOf(r.second);
            r.free.erase(id);
            r.free.merge(freeOf(r.first));
            break;
        }
        recipes_[static_cast<std::size_t>(id)] = r;
        made_.push_back(id);
        return id;
    }

    // The description of `recipe`. Shared: one node per recipe and bindings of the binders it
    // reads (the same node wherever those are the same); otherwise a new node at every use.
    Float build(int recipe, bool shared)
    {
        const Recipe& r = recipes_[static_cast<std::size_t>(recipe)];
        std::vector<std::uint64_t> key{static_cast<std::uint64_t>(recipe)};
        for (int b : r.free) {
            key.push_back(bound_[b].back().second);
        }
        if (shared) {
            const auto it = built_.find(key);
            if (it != built_.end()) {
                ++reused_;
                return it->second;
            }
        }
        Float e = make(r, recipe, shared);
        if (shared) {
            built_.emplace(key, e);
        }
        return e;
    }

    // `recipe` built with the binder `binder` bound to `value`.
    Float under(int binder, const Float& value, int recipe, bool shared)
    {
        bound_[binder].emplace_back(value, ++serial_);
        Float e = build(recipe, shared);
        bound_[binder].pop_back();
        return e;
    }

    int reused() const { return reused_; }

private:
    static inline const std::vector<float> constants{0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                                                     1.5f};

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    Float make(const Recipe& r, int id, bool shared)
    {
        switch (r.kind) {
        case Recipe::Kind::Uniform:
            return Uni<F>(IFloat{r.index == 0 ? "u" : "w"});
        case Recipe::Kind::Constant:
            return Const<F>(constants[static_cast<std::size_t>(r.index)]);
        case Recipe::Kind::Binder:
            return bound_[r.index].back().first;
        case Recipe::Kind::Sine:
            return sine(build(r.first, shared));
        case Recipe::Kind::Sum:
            return add(build(r.first, shared), build(r.second, shared));
        case Recipe::Kind::Loop: {
            const Float initial = build(r.second, shared);
            return loop([&](Float s) { return under(id, s, r.first, shared); }, initial);
        }
        case Recipe::Kind::Let:
            return Let(build(r.first, shared), [&](Float v) { return under(id, v, r.second, shared); });
        }
        return Const<F>(0.0f);
    }

    std::mt19937 random_;
    std::vector<Recipe> recipes_;
    std::vector<int> made_; // the recipes complete so far (not those whose parts are being chosen)
    std::map<int, std::vector<std::pair<Float, std::uint64_t>>> bound_;
    std::uint64_t serial_ = 0;
    std::map<std::vector<std::uint64_t>, Float> built_;
    int reused_ = 0;
};

TEST(ConversionReuse, RandomSharedDescriptionsConvertAsTheirUnsharedTwins)
{
    int reused = 0;
    for (unsigned seed = 1; seed <= 1000; ++seed) {
        RandomDescriptions d(seed);
        const int x = d.argument();
        const int y = d.argument();
        std::vector<int> scope{x};
        const int first = d.recipe(scope, 6);
        scope = {y};
        const int second = d.recipe(scope, 6);
        const auto pipeline = [&](bool shared) {
            return twoPasses([&](Float a) { return d.under(x, a, first, shared); },
                             [&](Float b) { return d.under(y, b, second, shared); });
        };
        const GPOutput shared = pipeline(true);
        const GPOutput fresh = pipeline(false);
        ASSERT_EQ(listing(convert(shared)), listing(convert(fresh))) << "seed " << seed;
        reused += d.reused();
    }
    EXPECT_GT(reused, 1000); // the shared descriptions do share
}

} // namespace
