#pragma once
// The show as one tree of timeline nodes, and its compilation into shader expressions.
//
// Nodes
// -----
// `Wire<N, S>` is a node of the timeline: one of eight alternatives, in tag order `Wire1D`,
// `Wire2D`, `WParticle`, `WHorizontal`, `WVertical`, `WFadeOut`, `WCamera`, `WText2D`, each an
// aggregate of its fields in order (so `WFadeOut<N, S>{number, duration}` is its constructor). It
// is generic in two types: N, the node number (`Unit` before numbering, `std::int64_t` after), and
// S, the scalar of the shape functions (`Mu::Mu` as the show is written, a Float expression of
// the pipeline language after compilation). Shape functions are `std::function`s (`Curve`,
// `Surface`, `Field`); they are only ever called. Groups hold their children by value; a node is
// immutable once built, and a changed node is a new one.
//
// Fields are read with one accessor per field name (`wInfo(w)` .. `wText(w)`) that works on any
// node and stops with "No match in record selector <field>" on an alternative without the field.
// `WCamera` has no number; its duration is its first field.
//
// A camera is `CamCurve` (a curve of time, evaluated at plain numbers and differentiated for its
// Frenet frame) or `CamMat` (a fixed view matrix, a `glm::mat4` whose vector k is row k, as in
// Utility). Curves written once over every `Timed` number type are kept as a `CameraCurve`,
// which holds the curve at float and at the two forward-mode number types the frame needs.
//
// Text is held as characters (code points); the show writes its texts as UTF-8 and decodes
// them when the tree is built.
//
// Numbering and compilation
// -------------------------
// `transWire(node, counter)` numbers the tree in pre-order (camera segments take no number) and
// replaces every shape function by a compiled one; it returns the new tree and the counter after
// it. Compiling a function applies it to symbolic variables ("t", and "s" for surfaces), extracts
// the graph of each result component separately (`Mu::reify`, in component order) and keeps the
// graph. Calling the compiled function translates the graph anew into a chain of `Let` bindings
// of the pipeline language, one per distinct node in the graph's post-order (first operand
// first), each binding the node's expression over the variables of its children; the innermost
// body is the root's variable:
//
//     Let(E0, v0 -> Let(E1, v1 -> ... Let(Eroot, vroot -> vroot)))
//
// A `Recip_` node is `Const 1.0 / a` with the constant unbound; a variable is the expression the
// environment holds for its name, or else the Float uniform of that name ("time").
//
// The show's formulas reach thousands of distinct nodes, so no step recurses on the
// expression's depth: extraction is iterative (Mu.hpp), and the chain is built inside out in
// two loops: every node first gets the reference its binding carries (so each value can name its
// children's references), then the bindings wrap the root's reference from the last node to the
// first. The conversion into the graph walks the chain with an explicit stack of its own.
//
// Compiled functions are generic in the stage of the expressions they are given: the translation
// builds stage-free nodes and views the result at the argument's stage. The compiled tree holds
// them at the vertex stage, where the scene passes apply them.
//
// Failures
// --------
// Pattern failures name this module as "BrelvanVX" with the span of the construct:
// `setDuration` of a non-group ("function setDuration"), a group child without a duration
// ("record update"), and `transWire` of a `WParticle` ("function transWire").
//
// The tree's own depth is what the show's source writes (four levels), so walking the tree (not
// the expressions) recurses.

#include "Knot.hpp"
#include "Mu.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language.hpp"

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace BrelvanVX {

// ---------------------------------------------------------------------------------------------
// Shape functions, cameras, nodes.

// The number of a node not yet numbered: carries nothing.
using Unit = std::monostate;

template <class S> using Curve = std::function<Knot::V3<S>(const S&)>;
template <class S> using Surface = std::function<Knot::V3<S>(const Knot::V2<S>&)>;
template <class S> using Field = std::function<S(const Knot::V2<S>&)>;

// A 3 x 3 placement matrix, three rows.
using Matrix3 = Vexlin::Core::V3<Vexlin::Core::V3<float>>;

// A curve of time written over every `Timed` number type, kept at the types the camera needs:
// plain numbers for the point, and the forward-mode numbers over them for the Frenet frame.
class CameraCurve {
public:
    using D1 = AD::Dual<float>;
    using D2 = AD::Dual<AD::Dual<float>>;

    template <class C>
    requires(!std::is_same_v<std::decay_t<C>, CameraCurve>) explicit CameraCurve(C curve)
        : atFloat_(curve), atDual_(curve), atDual2_(curve)
    {
    }

    Knot::V3<float> operator()(const float& t) const { return atFloat_(t); }
    Knot::V3<D1> operator()(const D1& t) const { return atDual_(t); }
    Knot::V3<D2> operator()(const D2& t) const { return atDual2_(t); }

private:
    std::function<Knot::V3<float>(const float&)> atFloat_;
    std::function<Knot::V3<D1>(const D1&)> atDual_;
    std::function<Knot::V3<D2>(const D2&)> atDual2_;
};

struct CamCurve {
    CameraCurve curve;
};
struct CamMat {
    glm::mat4 matrix; // vector k is row k
};
using Camera = std::variant<CamCurve, CamMat>;

template <class N, class S> struct Wire;

template <class N, class S> struct Wire1D {
    N wInfo;
    std::optional<float> wDuration;
    std::int64_t wXResolution;
    Curve<S> wVertex1;
};
template <class N, class S> struct Wire2D {
    N wInfo;
    std::optional<float> wDuration;
    bool wTwosided;
    bool wSimpleColor;
    std::int64_t wXResolution;
    std::int64_t wYResolution;
    Surface<S> wVertex;
    std::optional<Surface<S>> wNormal;
    std::optional<Surface<S>> wColor;
    std::optional<Field<S>> wAlpha;
};
template <class N, class S> struct WParticle {
    N wInfo;
    std::optional<float> wDuration;
    bool wSimpleColor;
    std::int64_t wXResolution;
    std::int64_t wYResolution;
    std::int64_t wZResolution;
    Surface<S> wVertex;
    std::optional<Surface<S>> wNormal;
    std::optional<Surface<S>> wColor;
    std::optional<Field<S>> wAlpha;
};
template <class N, class S> struct WHorizontal {
    N wInfo;
    std::vector<Wire<N, S>> wWires;
};
template <class N, class S> struct WVertical {
    N wInfo;
    std::vector<Wire<N, S>> wWires;
};
template <class N, class S> struct WFadeOut {
    N wInfo;
    std::optional<float> wDuration;
};
template <class N, class S> struct WCamera {
    std::optional<float> wDuration;
    Camera wCamera;
};
template <class N, class S> struct WText2D {
    N wInfo;
    std::optional<float> wDuration;
    Matrix3 wTextPosition;
    std::u32string wText;
};

template <class N, class S>
using WireAlternatives = std::variant<Wire1D<N, S>, Wire2D<N, S>, WParticle<N, S>, WHorizontal<N, S>,
                                      WVertical<N, S>, WFadeOut<N, S>, WCamera<N, S>, WText2D<N, S>>;

template <class N, class S> struct Wire : WireAlternatives<N, S> {
    using WireAlternatives<N, S>::WireAlternatives;

    const WireAlternatives<N, S>& alternative() const { return *this; }
    // The alternative's data when the node is of that alternative, else null.
    template <template <class, class> class A> const A<N, S>* getIf() const
    {
        return std::get_if<A<N, S>>(&alternative());
    }
};

// The scalar of compiled shape functions: a Float expression at the vertex stage.
using ShaderFloat = Vexlin::Language::HOAS::Exp<Vexlin::Language::V, float>;

// The tree as the show writes it, and numbered and compiled.
using SourceWire = Wire<Unit, Mu::Mu>;
using CompiledWire = Wire<std::int64_t, ShaderFloat>;

// ---------------------------------------------------------------------------------------------
// Field accessors.

namespace detail {

template <class R, class N, class S, class Get>
R field(const Wire<N, S>& w, std::string_view name, const Get& get)
{
    return std::visit(
        [&](const auto& a) -> R {
            if constexpr (std::is_invocable_v<const Get&, decltype(a)>) {
                return get(a);
            } else {
                Vexlin::noRecordSelector(name);
            }
        },
        w.alternative());
}

} // namespace detail

// clang-format off
template <class N, class S> const N& wInfo(const Wire<N, S>& w)
{ return detail::field<const N&>(w, "wInfo", [](const auto& a) -> decltype((a.wInfo)) { return a.wInfo; }); }
template <class N, class S> const std::optional<float>& wDuration(const Wire<N, S>& w)
{ return detail::field<const std::optional<float>&>(w, "wDuration", [](const auto& a) -> decltype((a.wDuration)) { return a.wDuration; }); }
template <class N, class S> bool wTwosided(const Wire<N, S>& w)
{ return detail::field<bool>(w, "wTwosided", [](const auto& a) -> decltype((a.wTwosided)) { return a.wTwosided; }); }
template <class N, class S> bool wSimpleColor(const Wire<N, S>& w)
{ return detail::field<bool>(w, "wSimpleColor", [](const auto& a) -> decltype((a.wSimpleColor)) { return a.wSimpleColor; }); }
template <class N, class S> std::int64_t wXResolution(const Wire<N, S>& w)
{ return detail::field<std::int64_t>(w, "wXResolution", [](const auto& a) -> decltype((a.wXResolution)) { return a.wXResolution; }); }
template <class N, class S> std::int64_t wYResolution(const Wire<N, S>& w)
{ return detail::field<std::int64_t>(w, "wYResolution", [](const auto& a) -> decltype((a.wYResolution)) { return a.wYResolution; }); }
template <class N, class S> std::int64_t wZResolution(const Wire<N, S>& w)
{ return detail::field<std::int64_t>(w, "wZResolution", [](const auto& a) -> decltype((a.wZResolution)) { return a.wZResolution; }); }
template <class N, class S> const Curve<S>& wVertex1(const Wire<N, S>& w)
{ return detail::field<const Curve<S>&>(w, "wVertex1", [](const auto& a) -> decltype((a.wVertex1)) { return a.wVertex1; }); }
template <class N, class S> const Surface<S>& wVertex(const Wire<N, S>& w)
{ return detail::field<const Surface<S>&>(w, "wVertex", [](const auto& a) -> decltype((a.wVertex)) { return a.wVertex; }); }
template <class N, class S> const std::optional<Surface<S>>& wNormal(const Wire<N, S>& w)
{ return detail::field<const std::optional<Surface<S>>&>(w, "wNormal", [](const auto& a) -> decltype((a.wNormal)) { return a.wNormal; }); }
template <class N, class S> const std::optional<Surface<S>>& wColor(const Wire<N, S>& w)
{ return detail::field<const std::optional<Surface<S>>&>(w, "wColor", [](const auto& a) -> decltype((a.wColor)) { return a.wColor; }); }
template <class N, class S> const std::optional<Field<S>>& wAlpha(const Wire<N, S>& w)
{ return detail::field<const std::optional<Field<S>>&>(w, "wAlpha", [](const auto& a) -> decltype((a.wAlpha)) { return a.wAlpha; }); }
template <class N, class S> const std::vector<Wire<N, S>>& wWires(const Wire<N, S>& w)
{ return detail::field<const std::vector<Wire<N, S>>&>(w, "wWires", [](const auto& a) -> decltype((a.wWires)) { return a.wWires; }); }
template <class N, class S> const Camera& wCamera(const Wire<N, S>& w)
{ return detail::field<const Camera&>(w, "wCamera", [](const auto& a) -> decltype((a.wCamera)) { return a.wCamera; }); }
template <class N, class S> const Matrix3& wTextPosition(const Wire<N, S>& w)
{ return detail::field<const Matrix3&>(w, "wTextPosition", [](const auto& a) -> decltype((a.wTextPosition)) { return a.wTextPosition; }); }
template <class N, class S> const std::u32string& wText(const Wire<N, S>& w)
{ return detail::field<const std::u32string&>(w, "wText", [](const auto& a) -> decltype((a.wText)) { return a.wText; }); }
// clang-format on

// ---------------------------------------------------------------------------------------------
// Helpers the show's tree is written with.

// The prefix of this module's failure locations.
inline constexpr std::string_view sourceLocation = "BrelvanVX";

// A curve node: no number, no duration.
SourceWire wire1D(std::int64_t resolution, Curve<Mu::Mu> curve);

// A surface node with the surface's own normal: no number, no duration, no simple colour, no
// colour, no opacity. The surface is generic (written over every `Timed` type): the position is
// the surface at `Mu`, the normal `Knot::normalPatch` of the surface at `Mu`.
template <class Surf>
SourceWire wire2DNorm(bool twosided, std::int64_t xResolution, std::int64_t yResolution, Surf surface)
{
    Surface<Mu::Mu> vertex = [surface](const Knot::V2<Mu::Mu>& p) { return surface(p); };
    Surface<Mu::Mu> normal = [surface](const Knot::V2<Mu::Mu>& p) { return Knot::normalPatch(surface, p); };
    return Wire2D<Unit, Mu::Mu>{Unit{},       std::nullopt, twosided,          false,
                                xResolution,  yResolution,  std::move(vertex), std::move(normal),
                                std::nullopt, std::nullopt};
}

// As `wire2DNorm`, with the colour and opacity functions given.
template <class Surf>
SourceWire wire2DNormAlpha(bool twosided, std::int64_t xResolution, std::int64_t yResolution, Surf surface,
                           std::optional<Surface<Mu::Mu>> colour, std::optional<Field<Mu::Mu>> alpha)
{
    SourceWire w = wire2DNorm(twosided, xResolution, yResolution, std::move(surface));
    auto& node = std::get<Wire2D<Unit, Mu::Mu>>(w);
    node.wColor = std::move(colour);
    node.wAlpha = std::move(alpha);
    return w;
}

namespace detail {
// The characters of UTF-8 text.
std::u32string fromUtf8(std::string_view utf8);
[[noreturn]] void setDurationOfNonGroup();
[[noreturn]] void setDurationOfGroupChild();
} // namespace detail

// The parallel group with every immediate child lasting d. A node other than a `WHorizontal`, or
// a child that is a group (which has no duration), stops the program.
template <class N, class S> Wire<N, S> setDuration(float d, const Wire<N, S>& node)
{
    const auto* group = node.template getIf<WHorizontal>();
    if (group == nullptr) {
        detail::setDurationOfNonGroup();
    }
    WHorizontal<N, S> out{group->wInfo, {}};
    out.wWires.reserve(group->wWires.size());
    for (const Wire<N, S>& child : group->wWires) {
        Wire<N, S> changed = child;
        std::visit(
            [d](auto& a) {
                if constexpr (requires { a.wDuration; }) {
                    a.wDuration = d;
                } else {
                    detail::setDurationOfGroupChild();
                }
            },
            static_cast<WireAlternatives<N, S>&>(changed));
        out.wWires.push_back(std::move(changed));
    }
    return out;
}

// The seven entries of the greeting list: the empty entry, five greeted names and a group's
// name over "  bemutatja".
const std::vector<std::u32string>& greetingEntries();

// f applied to each greeting entry, in order.
template <class F> auto greetingNames(F f)
{
    std::vector<std::decay_t<std::invoke_result_t<F&, const std::u32string&>>> out;
    for (const std::u32string& entry : greetingEntries()) {
        out.push_back(f(entry));
    }
    return out;
}

// The placement of every text item: rows (0.075, 0, 0), (0, 0.1, 0), (-0.3, 0, 1).
inline constexpr Matrix3 defaultCam{{0.075f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {-0.3f, 0.0f, 1.0f}};

// The constant 300 in any numeric type.
template <class T> T tt()
{
    if constexpr (std::is_arithmetic_v<T>) {
        return static_cast<T>(300);
    } else {
        return Knot::fromInteger<T>(300);
    }
}

// One step of a counter: the current value, leaving the next.
template <class T> T newid(T& state)
{
    T current = state;
    state = state + 1;
    return current;
}

// The point and the Frenet frame of a curve at t.
template <class C, class T>
std::pair<Knot::V3<T>, Knot::V3<Knot::V3<T>>> curveToCameraPath(const C& curve, const T& t)
{
    Knot::V3<T> point = curve(t);
    return {std::move(point), Knot::frenetFrame(curve, t)};
}

// The view matrix of a camera at p with the frame (F0, F1, F2), looking along F2: rows
// (a0, a1, -a2, 0), (b0, b1, -b2, 0), (c0, c1, -c2, 0), (-(p·F0), -(p·F1), p·F2, 1) with
// Fi = (ai, bi, ci).
glm::mat4 cameraToMat4(const std::pair<Knot::V3<float>, Knot::V3<Knot::V3<float>>>& path);

// ---------------------------------------------------------------------------------------------
// Compilation of symbolic functions into shader expressions.

template <class Stage> using ShaderExp = Vexlin::Language::HOAS::Exp<Stage, float>;
template <class Stage> using VarEnv = std::map<std::string, ShaderExp<Stage>>;
using UntypedVarEnv = std::map<std::string, Vexlin::Language::HOAS::Untyped::Node>;

namespace detail {
// The chain of `Let` bindings of a graph under an environment (see the header comment).
Vexlin::Language::HOAS::Untyped::Node transExp_(const std::shared_ptr<const Mu::Graph>& graph,
                                                UntypedVarEnv env);
} // namespace detail

// The graph of one expression, translated anew on every call.
class CompiledExp {
public:
    explicit CompiledExp(std::shared_ptr<const Mu::Graph> graph) : graph_(std::move(graph)) {}

    template <class Stage> ShaderExp<Stage> operator()(const VarEnv<Stage>& env) const
    {
        UntypedVarEnv untyped;
        for (const auto& [name, e] : env) {
            untyped.emplace(name, e.node());
        }
        return ShaderExp<Stage>(detail::transExp_(graph_, std::move(untyped)));
    }

    const Mu::Graph& graph() const { return *graph_; }

private:
    std::shared_ptr<const Mu::Graph> graph_;
};

// Extracts the graph of e now; the result translates it for an environment.
CompiledExp transExp(const Mu::Mu& e);

// A function of one variable with a vector of results (V2 or V3 of `Mu`): applied to the
// variable `name`, each component extracted in order. The result maps an expression v to the
// vector of the components translated with {name -> v}.
template <class F> auto transFun(const std::string& name, F&& f)
{
    auto compiled = Knot::map([](const Mu::Mu& e) { return transExp(e); }, std::invoke(f, Mu::Var(name)));
    return [name, compiled]<class Stage>(const ShaderExp<Stage>& v) {
        const VarEnv<Stage> env{{name, v}};
        return Knot::map([&env](const CompiledExp& c) { return c(env); }, compiled);
    };
}

// A function of a point (name1, name2) with a vector of results; the result maps (p, q) to the
// components translated with {name1 -> p, name2 -> q}.
template <class F> auto transFun2(const std::string& name1, const std::string& name2, F&& f)
{
    auto compiled = Knot::map([](const Mu::Mu& e) { return transExp(e); },
                              std::invoke(f, Knot::V2<Mu::Mu>{Mu::Var(name1), Mu::Var(name2)}));
    return [name1, name2, compiled]<class Stage>(const Knot::V2<ShaderExp<Stage>>& p) {
        const VarEnv<Stage> env{{name1, p.x}, {name2, p.y}};
        return Knot::map([&env](const CompiledExp& c) { return c(env); }, compiled);
    };
}

// A function of a point with one result.
template <class F> auto transFun2_(const std::string& name1, const std::string& name2, F&& f)
{
    CompiledExp compiled = transExp(std::invoke(f, Knot::V2<Mu::Mu>{Mu::Var(name1), Mu::Var(name2)}));
    return [name1, name2, compiled]<class Stage>(const Knot::V2<ShaderExp<Stage>>& p) {
        const VarEnv<Stage> env{{name1, p.x}, {name2, p.y}};
        return compiled(env);
    };
}

// Numbers the tree in pre-order from `counter` and compiles its shape functions; returns the
// tree and the counter after it. A `WParticle` anywhere stops the program.
std::pair<CompiledWire, std::int64_t> transWire(const SourceWire& node, std::int64_t counter);

// ---------------------------------------------------------------------------------------------
// The show (BrelvanVXScene.cpp). Every tree is built once, on first use.

// The root: seven tracks side by side.
const SourceWire& sceneTree();
// The tracks, in the root's order.
const SourceWire& openingCurvesTrack();
const SourceWire& textTrack();
const SourceWire& torusSurfaceTrack();
const SourceWire& helixRibbonTrack();
const SourceWire& cameraTrack();
const SourceWire& middleSequenceTrack();
const SourceWire& lissajousTubeTrack();

// The show numbered from 0 and compiled (the final counter dropped).
CompiledWire wires();

// A three-node test scene, numbered from 0 and compiled.
CompiledWire wiresTest();
// Symbolic normals of two thin tubes at the point (x, y).
const Knot::V3<Mu::Mu>& testComplexity();
const Knot::V3<Mu::Mu>& testComplexity_();

// The four fixed view matrices of the camera track, computed on first use.
const glm::mat4& cameraMatrix1();
const glm::mat4& cameraMatrix2();
const glm::mat4& cameraMatrix3();
const glm::mat4& cameraMatrix4();

} // namespace BrelvanVX
