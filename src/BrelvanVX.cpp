// Scene nodes: helpers, the camera matrix, and the compilation of symbolic shape functions into
// chains of `Let` bindings (see BrelvanVX.hpp).

#include "BrelvanVX.hpp"

#include "Vexlin/Core/Utf8.hpp"

#include <cstddef>

namespace BrelvanVX {

namespace L = Vexlin::Language;
namespace U = Vexlin::Language::HOAS::Untyped;

namespace {

// Compiles a tree of source nodes into numbered nodes whose shape functions are shader
// expressions. transWire walks the tree depth-first, passing a counter from node to node, and
// calls itself through transGroup for the children of groups. For the shape functions, transExp
// reifies a symbolic expression into a graph, and transExp_ turns such a graph, with an
// environment for its variables, into nested bindings. Node kinds without a translation stop with
// a pattern-match error that carries a source position. The camera matrix and the greeting texts
// stand apart from this path.
std::string at(std::string_view span)
{
    std::string loc(sourceLocation);
    loc += ':';
    loc += span;
    return loc;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers.

namespace detail {

// Gives one element per decoded character: the two bytes of "é" become one char32_t. The position
// moves only by the length decodeUtf8 reports, so the loop relies on that length being above 0.
std::u32string fromUtf8(std::string_view utf8)
{
    std::u32string out;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        std::size_t length = 0;
        out.push_back(Vexlin::Core::decodeUtf8(utf8, pos, length));
        pos += length;
    }
    return out;
}

void setDurationOfNonGroup()
{
    Vexlin::nonExhaustive(at("211:1-87"), "function setDuration");
}

void setDurationOfGroupChild()
{
    Vexlin::nonExhaustive(at("211:53-76"), "record update");
}

} // namespace detail

// A source node holds Unit in the place where its compiled form holds a number, and it starts with
// no duration.
SourceWire wire1D(std::int64_t resolution, Curve<Mu::Mu> curve)
{
    return Wire1D<Unit, Mu::Mu>{Unit{}, std::nullopt, resolution, std::move(curve)};
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::u32string>& greetingEntries()
{
    using detail::fromUtf8;
    // The empty entry, five greeted names, and the group that presents the show.
    static const std::vector<std::u32string> entries{
        fromUtf8(""),
        fromUtf8("kvarts"),
        fromUtf8("mellowen"),
        fromUtf8("tessaray"),
        fromUtf8("brisk"),
        fromUtf8("halvard"),
        fromUtf8("Fényjáték\n  bemutatja"),
    };
    return entries;
}

// Builds a view matrix from a position and three axes. glm takes columns, so the axes end up as
// the rows f0, f1 and -f2, and the last column moves the position to the origin. This inverts the
// camera's placement only if the axes are orthonormal. With p = (0, 0, 5) and f2 = (0, 0, -1), the
// world origin lands at z = -5, so points ahead along f2 get a negative z.
glm::mat4 cameraToMat4(const std::pair<Knot::V3<float>, Knot::V3<Knot::V3<float>>>& path)
{
    const Knot::V3<float>& p = path.first;
    const Knot::V3<float>& f0 = path.second.x;
    const Knot::V3<float>& f1 = path.second.y;
    const Knot::V3<float>& f2 = path.second.z;
    const auto dot = [&p](const Knot::V3<float>& f) { return (p.x * f.x + p.y * f.y) + p.z * f.z; };
    return glm::mat4(glm::vec4(f0.x, f1.x, -f2.x, 0.0f), glm::vec4(f0.y, f1.y, -f2.y, 0.0f),
                     glm::vec4(f0.z, f1.z, -f2.z, 0.0f), glm::vec4(-dot(f0), -dot(f1), dot(f2), 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Translation of a graph into a chain of bindings.

namespace detail {

namespace {

using Float = L::HOAS::Exp<L::V, float>;

// One translation: the graph, the environment and the reference of every node's binding.
struct Translation {
    std::shared_ptr<const Mu::Graph> graph;
    UntypedVarEnv env;
    std::vector<U::Node> bound; // bound[k]: the reference to the value of node k
};

// The expression of node k over the variables of its children.
Float nodeExpression(const Translation& tr, std::size_t k)
{
    const Mu::Exp_<std::int64_t>& n = tr.graph->nodes[k].second;
    // A child's id is used directly as an index into the references, so ids must equal positions
    // in the graph's node list.
    const auto child = [&tr](std::int64_t id) { return Float(tr.bound[static_cast<std::size_t>(id)]); };
    switch (n.kind) {
    case Mu::Kind::C_:
        return L::Const<L::V>(n.value);
    case Mu::Kind::Var_: {
        const auto it = tr.env.find(n.name);
        // Names in the environment take precedence. Any other name becomes a float uniform of that
        // name, so a missing entry gives a uniform here, not an error.
        if (it != tr.env.end()) {
            return Float(it->second);
        }
        return L::Uni<L::V>(L::IFloat{Vexlin::Core::ByteString(n.name)});
    }
    case Mu::Kind::Add_:
        return child(n.left) + child(n.right);
    case Mu::Kind::Mul_:
        return child(n.left) * child(n.right);
    case Mu::Kind::Neg_:
        return L::neg_(child(n.left));
    case Mu::Kind::Recip_:
        return L::Const<L::V>(1.0f) / child(n.left);
    case Mu::Kind::Abs_:
        return L::abs_(child(n.left));
    case Mu::Kind::Signum_:
        return L::sign_(child(n.left));
    case Mu::Kind::Sin_:
        return L::sin_(child(n.left));
    case Mu::Kind::Cos_:
        return L::cos_(child(n.left));
    case Mu::Kind::ASin_:
        return L::asin_(child(n.left));
    case Mu::Kind::ACos_:
        return L::acos_(child(n.left));
    case Mu::Kind::ATan_:
        return L::atan_(child(n.left));
    case Mu::Kind::Sinh_:
        return L::sinh_(child(n.left));
    case Mu::Kind::Cosh_:
        return L::cosh_(child(n.left));
    case Mu::Kind::ASinh_:
        return L::asinh_(child(n.left));
    case Mu::Kind::ACosh_:
        return L::acosh_(child(n.left));
    case Mu::Kind::ATanh_:
        return L::atanh_(child(n.left));
    case Mu::Kind::Exp_:
        return L::exp_(child(n.left));
    case Mu::Kind::Log_:
        return L::log_(child(n.left));
    }
    Vexlin::fatal("unknown Exp node: " + std::string(Mu::kindName(n.kind)));
}

} // namespace

// The chain is built inside out without recursion: every node first gets the reference its
// binding will carry, so each value can name its children; then the bindings wrap the root's
// reference from the last node to the first. Graphs of the show reach thousands of nodes.
U::Node transExp_(const std::shared_ptr<const Mu::Graph>& graph, UntypedVarEnv env)
{
    const std::size_t count = graph->nodes.size();
    Translation tr{graph, std::move(env), {}};
    tr.bound.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        // No values exist yet; the references alone let the next loop build each node's
        // expression.
        tr.bound.push_back(U::makeLetReference());
    }
    std::vector<U::Node> values;
    values.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        values.push_back(nodeExpression(tr, k).node());
    }
    const Vexlin::Core::Ty& floatType = L::ReifyType::tupleType<float>();
    // The root must be the last node, and the graph must have at least one node, since back() on
    // an empty vector is undefined.
    U::Node chain = tr.bound.back();
    // Node 0 ends up outermost, so a value can refer only to nodes with smaller indices; children
    // must come before their parents. For x * x + 1 with nodes x, x * x, 1 and the sum, the chain
    // is let b0 = x in let b1 = b0 * b0 in let b2 = 1 in let b3 = b1 + b2 in b3.
    for (std::size_t k = count; k-- > 0;) {
        chain = U::makeLet(std::move(values[k]), tr.bound[k], std::move(chain), floatType, floatType);
    }
    return chain;
}

} // namespace detail

CompiledExp transExp(const Mu::Mu& e)
{
    return CompiledExp(std::make_shared<const Mu::Graph>(Mu::reify(e)));
}

// ---------------------------------------------------------------------------------------------
// Numbering and compilation.

namespace {

template <class F> Curve<ShaderFloat> compileCurve(const F& f)
{
    return transFun("t", f);
}

template <class F> Surface<ShaderFloat> compileSurface(const F& f)
{
    return transFun2("t", "s", f);
}

std::optional<Surface<ShaderFloat>> compileSurface(const std::optional<Surface<Mu::Mu>>& f)
{
    if (!f) {
        return std::nullopt;
    }
    // The unwrapped function matches the template overload exactly, so this call goes there and
    // does not recurse.
    return compileSurface(*f);
}

std::optional<Field<ShaderFloat>> compileField(const std::optional<Field<Mu::Mu>>& f)
{
    if (!f) {
        return std::nullopt;
    }
    return Field<ShaderFloat>(transFun2_("t", "s", *f));
}

// Numbers the group before its children and leaves the counter at the next free number. A group
// reached at 5 with two plain wires takes 5, gives them 6 and 7, and leaves 8.
template <template <class, class> class Group>
CompiledWire transGroup(const Group<Unit, Mu::Mu>& g, std::int64_t& counter)
{
    Group<std::int64_t, ShaderFloat> out{counter, {}};
    ++counter;
    out.wWires.reserve(g.wWires.size());
    for (const SourceWire& child : g.wWires) {
        auto [compiled, next] = transWire(child, counter);
        out.wWires.push_back(std::move(compiled));
        counter = next;
    }
    return out;
}

} // namespace

// Returns the compiled node with the next free number, which the caller must pass to the following
// node to keep numbers unique. Recursion goes as deep as the groups are nested.
std::pair<CompiledWire, std::int64_t> transWire(const SourceWire& node, std::int64_t counter)
{
    using N = std::int64_t;
    using S = ShaderFloat;
    const N c = counter;
    if (const auto* w = node.getIf<Wire1D>()) {
        return {Wire1D<N, S>{c, w->wDuration, w->wXResolution, compileCurve(w->wVertex1)}, c + 1};
    }
    if (const auto* w = node.getIf<Wire2D>()) {
        // Extraction order: position, normal, colour, opacity.
        Surface<S> vertex = compileSurface(w->wVertex);
        std::optional<Surface<S>> normal = compileSurface(w->wNormal);
        std::optional<Surface<S>> colour = compileSurface(w->wColor);
        std::optional<Field<S>> alpha = compileField(w->wAlpha);
        return {Wire2D<N, S>{c, w->wDuration, w->wTwosided, w->wSimpleColor, w->wXResolution, w->wYResolution,
                             std::move(vertex), std::move(normal), std::move(colour), std::move(alpha)},
                c + 1};
    }
    if (node.getIf<WParticle>() != nullptr) {
        Vexlin::nonExhaustive(at("(289,1)-(295,112)"), "function transWire");
    }
    if (const auto* w = node.getIf<WHorizontal>()) {
        // transGroup advances the counter through its reference, so the value returned below
        // already counts all descendants.
        CompiledWire out = transGroup(*w, counter);
        return {std::move(out), counter};
    }
    if (const auto* w = node.getIf<WVertical>()) {
        CompiledWire out = transGroup(*w, counter);
        return {std::move(out), counter};
    }
    if (const auto* w = node.getIf<WFadeOut>()) {
        return {WFadeOut<N, S>{c, w->wDuration}, c + 1};
    }
    if (const auto* w = node.getIf<WCamera>()) {
        // A camera carries no number and uses none up: the node after it gets the same c.
        return {WCamera<N, S>{w->wDuration, w->wCamera}, c};
    }
    // Text is the one kind left after the tests above; for any other alternative std::get would
    // throw std::bad_variant_access, so a new node kind needs its own branch before this line.
    const auto& w = std::get<WText2D<Unit, Mu::Mu>>(node.alternative());
    return {WText2D<N, S>{c, w.wDuration, w.wTextPosition, w.wText}, c + 1};
}

} // namespace BrelvanVX
