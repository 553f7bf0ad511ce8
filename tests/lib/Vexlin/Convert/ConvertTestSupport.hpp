#pragma once
// Helpers for conversion tests: running a conversion on an empty store and reading nodes back.

#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/Language.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ConvertTest {

namespace Core = Vexlin::Core;
namespace HOAS = Vexlin::Language::HOAS;

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;
using V4B = Core::V4<bool>;

struct Converted {
    Core::DAG dag;
    std::int64_t root = -1;

    std::int64_t size() const { return dag.dagExp.size(); }
    std::string node(std::int64_t id) const { return Core::show(Core::toExp(dag, id)); }
    std::string type(std::int64_t id) const { return Core::show(Core::expIdType(dag, id)); }
    std::int64_t count(std::int64_t id) const { return Core::expIdCount(dag, id); }
    // Every node, "id: node", in id order.
    std::vector<std::string> nodes() const
    {
        std::vector<std::string> out;
        for (std::int64_t id = 0; id < size(); ++id) {
            out.push_back(std::to_string(id) + ": " + node(id));
        }
        return out;
    }
    // The id of the first node whose text starts with `prefix`, or -1.
    std::int64_t findPrefix(const std::string& prefix) const
    {
        for (std::int64_t id = 0; id < size(); ++id) {
            if (node(id).rfind(prefix, 0) == 0) {
                return id;
            }
        }
        return -1;
    }
    // The id of the first node whose text is `text`, or -1.
    std::int64_t find(const std::string& text) const
    {
        for (std::int64_t id = 0; id < size(); ++id) {
            if (node(id) == text) {
                return id;
            }
        }
        return -1;
    }
};

inline Converted convert(const HOAS::GPOutput& out)
{
    Converted c{Core::emptyDAG()};
    c.root = Vexlin::Convert::ToDeBruijn::convertGPOutput(out).unN(c.dag);
    return c;
}

template <class S, class T> Core::N builderOf(const HOAS::Exp<S, T>& e, std::int64_t depth = 0)
{
    return Vexlin::Convert::ToDeBruijn::convertExp(e.node(), depth);
}

template <class S, class T> Converted convert(const HOAS::Exp<S, T>& e, std::int64_t depth = 0)
{
    Converted c{Core::emptyDAG()};
    c.root = Vexlin::Convert::ToDeBruijn::convertExp(e.node(), depth).unN(c.dag);
    return c;
}

// A pass over one fetched V4F attribute whose vertex function passes it on smoothly, drawing
// with the given fragment function (of a V4F input, writing one V4F colour) into one colour
// image, shown on the screen.
template <class FragmentFn> HOAS::GPOutput screenPass(FragmentFn fragment)
{
    using namespace Vexlin::Language::HOAS;
    using namespace Vexlin::Language::Type;
    using Vexlin::Language::ReifyType::tix0;
    auto stream = Fetch("quad", Triangles, IV4F{"position"});
    auto prims =
        Transform([](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(p))); }, stream);
    auto frags = Rasterize(triangleCtx, prims);
    auto fb = FrameBuffer(hlist(ColorImage(n1, V4F{0.0f, 0.0f, 0.0f, 1.0f})));
    auto ctx =
        AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), V4B{true, true, true, true}))};
    return ScreenOut(PrjFrameBuffer("", tix0, Accumulate(ctx, PassAll, fragment, frags, fb)));
}

// A pass whose fragments carry one Float (the constant 0.5 from the vertex stage), drawn by the
// given fragment function (writing one Float) into one Float colour image; the frame buffer
// after the pass.
template <class FragmentFn>
auto floatPass(FragmentFn fragment, HOAS::FragmentFilter<float> filter = HOAS::PassAll)
{
    using namespace Vexlin::Language::HOAS;
    using namespace Vexlin::Language::Type;
    auto stream = Fetch("tris", Triangles, IV4F{"position"});
    auto prims = Transform(
        [](auto p) { return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(Const<V>(0.5f)))); }, stream);
    auto fb = FrameBuffer(hlist(ColorImage(n1, 0.0f)));
    auto ctx = AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<float>(), true))};
    return Accumulate(ctx, filter, fragment, Rasterize(triangleCtx, prims), fb);
}

} // namespace ConvertTest
