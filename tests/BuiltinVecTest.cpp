// Vector constructors of shader expressions: the graph each argument shape builds, component
// order, one unpacking per vector argument, and the shapes that do not exist.

#include "BuiltinVec.hpp"

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlin::Language;
using BuiltinVec::vec2_;
using BuiltinVec::vec3_;
using BuiltinVec::vec4_;
namespace Core = Vexlin::Core;

namespace {

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;

// The graph of an expression, one node per line in id order.
template <class S, class T> std::vector<std::string> graph(const Exp<S, T>& e)
{
    return TestSupport::graphLines(e.node());
}

using Lines = std::vector<std::string>;

struct Operands {
    Exp<F, float> x = Uni<F>(IFloat{"x"});
    Exp<F, float> y = Uni<F>(IFloat{"y"});
    Exp<F, float> z = Uni<F>(IFloat{"z"});
    Exp<F, float> w = Uni<F>(IFloat{"w"});
    Exp<F, V2F> a = Uni<F>(IV2F{"a"});
    Exp<F, V2F> b = Uni<F>(IV2F{"b"});
    Exp<F, V3F> c = Uni<F>(IV3F{"c"});
};

template <class... A>
concept Vec2 = requires(A... args)
{
    vec2_(args...);
};
template <class... A>
concept Vec3 = requires(A... args)
{
    vec3_(args...);
};
template <class... A>
concept Vec4 = requires(A... args)
{
    vec4_(args...);
};

using EF = Exp<F, float>;
using E2 = Exp<F, V2F>;
using E3 = Exp<F, V3F>;
using E4 = Exp<F, V4F>;
static_assert(Vec2<EF, EF> && Vec3<EF, EF, EF> && Vec3<EF, E2> && Vec3<E2, EF> && Vec4<EF, EF, EF, EF>);
static_assert(Vec4<EF, EF, E2> && Vec4<EF, E2, EF> && Vec4<EF, E3> && Vec4<E2, EF, EF> && Vec4<E2, E2> &&
              Vec4<E3, EF>);
// No splat, no same-size copy, no dropping, no mixed stages or component types.
static_assert(!Vec2<EF> && !Vec3<EF> && !Vec4<EF> && !Vec2<E2> && !Vec3<E3> && !Vec4<E4> && !Vec2<E3>);
static_assert(!Vec3<E2, E2> && !Vec4<E3, E2> && !Vec2<EF, Exp<V, float>> && !Vec2<EF, Exp<F, std::int32_t>>);
static_assert(Vec3<Exp<V, std::int32_t>, Exp<V, std::int32_t>, Exp<V, std::int32_t>>);

TEST(BuiltinVec, ScalarsOnly)
{
    const Operands o;
    EXPECT_EQ(graph(vec2_(o.x, o.y)), graph(pack_(Core::V2<EF>{o.x, o.y})));
    EXPECT_EQ(graph(vec2_(o.x, o.y)),
              (Lines{"Uni \"x\"", "Uni \"y\"", "Tup [0,1]", "PrimApp PrimTupToV2 2"}));
    EXPECT_EQ(graph(vec3_(o.x, o.y, o.z)).back(), "PrimApp PrimTupToV3 3");
    EXPECT_EQ(graph(vec4_(o.x, o.y, o.z, o.w)), (Lines{"Uni \"x\"", "Uni \"y\"", "Uni \"z\"", "Uni \"w\"",
                                                       "Tup [0,1,2,3]", "PrimApp PrimTupToV4 4"}));
    // One expression for several arguments: the tuple holds it several times.
    EXPECT_EQ(graph(vec3_(o.x, o.x, o.x)), (Lines{"Uni \"x\"", "Tup [0,0,0]", "PrimApp PrimTupToV3 1"}));
}

TEST(BuiltinVec, VectorArgumentsAreUnpackedOnceInArgumentOrder)
{
    const Operands o;
    const Lines unpackA{"Uni \"a\"", "PrimApp PrimV2ToTup 0", "Prj 1 1", "Prj 0 1"};
    Lines scalarFirst{"Uni \"x\"", "Uni \"a\"",   "PrimApp PrimV2ToTup 1", "Prj 1 2",
                      "Prj 0 2",   "Tup [0,3,4]", "PrimApp PrimTupToV3 5"};
    EXPECT_EQ(graph(vec3_(o.x, o.a)), scalarFirst);
    Lines scalarLast = unpackA;
    scalarLast.insert(scalarLast.end(), {"Uni \"z\"", "Tup [2,3,4]", "PrimApp PrimTupToV3 5"});
    EXPECT_EQ(graph(vec3_(o.a, o.z)), scalarLast);

    Lines twoVectors = unpackA;
    twoVectors.insert(twoVectors.end(), {"Uni \"b\"", "PrimApp PrimV2ToTup 4", "Prj 1 5", "Prj 0 5",
                                         "Tup [2,3,6,7]", "PrimApp PrimTupToV4 8"});
    EXPECT_EQ(graph(vec4_(o.a, o.b)), twoVectors);
    // The same vector twice is unpacked once per argument; the graph merges the equal nodes.
    EXPECT_EQ(graph(vec4_(o.a, o.a)).at(4), "Tup [2,3,2,3]");

    const std::vector<std::pair<Exp<F, V4F>, std::string>> fours = {
        {vec4_(o.x, o.y, o.a), "Tup [0,1,4,5]"}, {vec4_(o.x, o.a, o.w), "Tup [0,3,4,5]"},
        {vec4_(o.x, o.c), "Tup [0,3,4,5]"},      {vec4_(o.a, o.z, o.w), "Tup [2,3,4,5]"},
        {vec4_(o.c, o.w), "Tup [2,3,4,5]"},
    };
    for (const auto& [e, tuple] : fours) {
        const Lines g = graph(e);
        EXPECT_EQ(g.at(g.size() - 2), tuple);
        EXPECT_EQ(g.back(), "PrimApp PrimTupToV4 " + std::to_string(g.size() - 2));
    }
    // A 3-vector is split by one PrimV3ToTup node into three projections, first component first.
    EXPECT_EQ(graph(vec4_(o.x, o.c)),
              (Lines{"Uni \"x\"", "Uni \"c\"", "PrimApp PrimV3ToTup 1", "Prj 2 2", "Prj 1 2", "Prj 0 2",
                     "Tup [0,3,4,5]", "PrimApp PrimTupToV4 6"}));
}

} // namespace
