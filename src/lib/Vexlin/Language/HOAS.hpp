#pragma once
// Pipeline descriptions: the nodes of the pipeline language, in two layers.
//
// Untyped layer (`HOAS::Untyped`)
// -------------------------------
// `Node` is a shared handle to one immutable node. Its data (`NodeData`) is one of 23 kinds, in
// this order (`Kind`): `Tag` `Shr` `Let` `Var` `Const` `PrimVar` `Uni` `Cond` `PrimApp` `Tup`
// `Prj` `Sampler` `TextureSlot` `Texture` `Loop` (expressions) and `Fetch` `Transform`
// `Reassemble` `Rasterize` `FrameBuffer` `Accumulate` `PrjFrameBuffer` `PrjImage` (pipeline
// objects). Nodes are built by the `make...` functions only, never changed, and freely shared.
// What the conversion into the graph needs is stored already erased: type descriptors as
// pointers to the program-lifetime `Core::Ty` values of `ReifyType::tupleType`, constants as
// `Core::Value`, texture kinds, images, fragment operations and raster contexts as their IR
// values. A shader function (from node to node, or to a record: `VertexOut`, `GeometryOut`,
// `FragmentOutput`) is applied once, when the node that holds it is made, to a placeholder of
// its argument: a `Tag` without a level, whose level is the binding depth at which the function
// is converted. The node keeps the placeholder and the result, never the host function, so a
// description owns everything it needs: a function may capture locals by reference, since they
// are read only while its node is made. A `Let` likewise applies its body to a reference (a
// `Shr` without a builder) that stands for the bound value. `Var` exists only to be rejected by
// the conversion.
//
// Releasing a node never recurses through its children: nodes freed while another node is being
// freed are queued and freed one after the other, so chains of any depth are safe to drop.
//
// Typed layer (`HOAS`)
// --------------------
// `Exp<Stage, T>` wraps a node with its stage (`Obj`, `V`, `G`, `F`) and value type T (ReifyType.hpp
// for the value types; the pipeline-object types are below); it costs one shared handle. One
// constructor function per node kind takes the fields in order and states the kind's
// requirements as constraints. A constructor whose stage is not fixed by its arguments takes it
// as the first template argument:
//
//     Exp<F, float> one = Const<F>(1.0f);
//     Exp<V, M44F> mvp = Uni<V>(IM44F{"worldViewProj"});
//     auto pair = Tup(SnocTup(SnocTup(NilTup<F>(), a), b));      // Exp<F, std::tuple<A, B>>
//     auto b2 = Prj(tix0, pair);                                  // the LAST component: b
//     auto smp = Sampler(Core::Filter::LinearFilter, Core::EdgeMode::ClampToEdge,
//                        TextureSlot<F>("tex", Texture2D{Float{RGBA{}}, n1}));
//
// Shader functions are ordinary callables (lambdas, generic lambdas too) over typed expressions:
//
//     auto stream = Fetch("quad", Triangles, IV4F{"position"});   // Exp<Obj, VertexStream<..>>
//     auto prims = Transform([](auto p) {
//         return VertexOut(p, Const<V>(1.0f), ZT{}, hlist(Smooth(p)));
//     }, stream);
//     auto frags = Rasterize(triangleCtx, prims);                 // fragment input: V4F
//     auto fb = FrameBuffer(hlist(ColorImage(n1, V4F{0, 0, 0, 1})));
//     auto ctx = AccumulationContext{std::nullopt, hlist(ColorOp(NoBlending<V4F>(), V4B{true, true, true,
//     true}))}; auto pass = Accumulate(ctx, PassAll, [](auto c) { return FragmentOut(hlist(c)); }, frags,
//     fb); GPOutput out = ScreenOut(PrjFrameBuffer("", tix0, pass));
//
// Pipeline-object value types: `VertexStream<Prim, T>` (a fetched stream of vertices of type T),
// `PrimitiveStream<Prim, N, Stage, T>` (primitives of N layers whose vertices carry the stage
// outputs T), `FragmentStream<N, T>` (fragments with input T), `FrameBufferOf<N, Ks...>` (images
// of kinds `Color<c>`, `Depth`, `Stencil`), `ImageOf<N, K>`. The stage outputs of a vertex or
// geometry function are one value when there is one output, else the tuple of the outputs in
// order (`std::tuple<>` for none): that is the fragment function's argument type.
//
// A fragment function returns `FragmentOut(colours)`, `FragmentOutDepth(depth, colours)` or
// `FragmentOutRastDepth(colours)`; its colours must be the element types of the frame buffer's
// colour images in order, and it carries a depth exactly when the frame buffer has a depth image.
// The operations of an accumulation context name the same image kinds as its frame buffer.
//
// A `Let` binds a value to be converted once (`Let(x, [](auto v) { ... v ... v ... })`); every
// other node reached twice is converted twice, and the graph merges the equal results.
// Functions are applied when their node is made, so `[&]` captures are safe:
//
//     auto offset = Uni<F>(IFloat{"offset"});
//     auto shifted = Let(x, [&](auto v) { return v + offset; });   // offset read here, once

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language/PrimFun.hpp"
#include "Vexlin/Language/ReifyType.hpp"
#include "Vexlin/Language/Type.hpp"
#include "Vexlin/Language/TypeConstraints.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Vexlin::Core {
class N; // the graph builder (DeBruijn.hpp)
}

namespace Vexlin::Language {

// Base of every typed expression. It makes this namespace an associated namespace of `Exp`, so
// that the built-in functions and operators of the language are found by argument-dependent
// lookup wherever expressions are used.
struct ExpressionBase {};

} // namespace Vexlin::Language

namespace Vexlin::Language::HOAS {

class GPOutput;

namespace Untyped {

enum class Kind : std::uint8_t {
    Tag,
    Shr,
    Let,
    Var,
    Const,
    PrimVar,
    Uni,
    Cond,
    PrimApp,
    Tup,
    Prj,
    Sampler,
    TextureSlot,
    Texture,
    Loop,
    Fetch,
    Transform,
    Reassemble,
    Rasterize,
    FrameBuffer,
    Accumulate,
    PrjFrameBuffer,
    PrjImage
};

struct NodeData;

// A shared handle to an immutable node; never empty.
class Node {
public:
    Kind kind() const;
    const NodeData& data() const { return *data_; }
    // The kind's data when the node is of that kind, else null.
    template <class A> const A* getIf() const;
    // Whether two handles refer to the same node.
    friend bool sameNode(const Node& a, const Node& b) { return a.data_ == b.data_; }
    // Whether other handles than this one refer to the node (so a description may reach it from
    // more than one place).
    bool shared() const { return data_.use_count() > 1; }

private:
    explicit Node(std::shared_ptr<const NodeData> data) : data_(std::move(data)) {}
    friend struct NodeFactory;

    std::shared_ptr<const NodeData> data_;
};

// A shader function applied once, when its node was made: `argument` is the placeholder of its
// argument (a `Tag` without a level), `body` the result for it (a node or a stage record).
template <class Body> struct Applied {
    Node argument;
    Body body;
};

using Function = Applied<Node>;

struct Interpolated {
    Type::Interpolation kind;
    Node exp;
};

struct VertexOut {
    Node position;
    Node pointSize;
    std::vector<Node> clipDistances;
    std::vector<Interpolated> outputs;
};

struct GeometryOut {
    Node nextState;
    Node position;
    Node pointSize;
    std::vector<Node> clipDistances;
    std::vector<Interpolated> outputs;
};

enum class FragmentOutKind : std::uint8_t { FragmentOut, FragmentOutDepth, FragmentOutRastDepth };

struct FragmentOutput {
    FragmentOutKind kind;
    std::optional<Node> depth; // FragmentOutDepth only
    std::vector<Node> colors;
};

using VertexFunction = Applied<VertexOut>;
using GeometryFunction = Applied<GeometryOut>;
using FragmentFunction = Applied<FragmentOutput>;

// Absent: every fragment passes.
struct FragmentFilter {
    std::optional<Function> filter;
};

struct AccumulationContext {
    std::optional<Node> viewportSize;
    std::vector<Core::FragmentOperation> operations;
};

// The three functions with the descriptors of their argument types.
struct GeometryShader {
    std::int64_t layers;
    Core::OutputPrimitive primitive;
    std::int64_t maxVertices;
    const Core::Ty* primitiveType;
    Function primitives;
    const Core::Ty* primitiveStateType;
    Function vertices;
    const Core::Ty* vertexStateType;
    GeometryFunction emit;
};

// clang-format off
// level: absent for the argument placeholder of a function (the level is the function's depth)
struct Tag         { std::optional<std::int64_t> level; std::string text; const Core::Ty* type; };
// builder: absent for the reference to the bound value of a `Let`
struct Shr         { std::shared_ptr<const Core::N> builder; };
// reference: the `Shr` the body was applied to
struct Let         { Node bound; Node reference; Node body; const Core::Ty* boundType; const Core::Ty* type; };
struct Var         { std::int64_t level; std::string text; };
// value: absent for a sampler type, which has no constant form
struct Const       { const Core::Ty* type; std::optional<Core::Value> value; };
struct PrimVar     { const Core::Ty* type; Core::ByteString name; };
struct Uni         { const Core::Ty* type; Core::ByteString name; };
struct Cond        { const Core::Ty* type; Node condition; Node whenTrue; Node whenFalse; };
struct PrimApp     { PrimFun::Prim prim; const Core::Ty* argumentType; const Core::Ty* type; Node argument; };
struct TupComponent { const Core::Ty* type; Node exp; };
// components: first component first
struct Tup         { const Core::Ty* type; std::vector<TupComponent> components; };
// index: counted from the last component
struct Prj         { std::int64_t index; const Core::Ty* type; const Core::Ty* tupleType; Node tuple; };
struct Sampler     { const Core::Ty* type; Core::Filter filter; Core::EdgeMode edgeMode; Node texture; };
struct TextureSlot { Core::ByteString name; Core::TextureType type; };
// size: absent for a sampler-typed size, which has no constant form
struct Texture     { Core::TextureType type; std::optional<Core::Value> size; Core::MipMap mipMap; std::vector<Node> images; };
struct Loop        { const Core::Ty* stateType; const Core::Ty* type; Function step; Function condition; Function result; Node initial; };
struct Fetch       { Core::ByteString slot; Core::FetchPrimitive primitive; std::vector<std::pair<Core::ByteString, Core::InputType>> inputs; };
struct Transform   { const Core::Ty* inputType; VertexFunction function; Node stream; };
struct Reassemble  { GeometryShader shader; Node stream; };
struct Rasterize   { Core::RasterContext context; Node stream; };
struct FrameBuffer { std::vector<Core::Image> images; };
struct Accumulate  { const Core::Ty* inputType; AccumulationContext context; FragmentFilter filter; FragmentFunction function; Node stream; Node frameBuffer; };
// index: counted from the last image
struct PrjFrameBuffer { Core::ByteString name; std::int64_t index; Node frameBuffer; };
struct PrjImage    { Core::ByteString name; std::int64_t index; Node image; };
// clang-format on

struct NodeData : std::variant<Tag, Shr, Let, Var, Const, PrimVar, Uni, Cond, PrimApp, Tup, Prj, Sampler,
                               TextureSlot, Texture, Loop, Fetch, Transform, Reassemble, Rasterize,
                               FrameBuffer, Accumulate, PrjFrameBuffer, PrjImage> {
    using variant::variant;
};

template <class A> const A* Node::getIf() const
{
    return std::get_if<A>(static_cast<const NodeData::variant*>(data_.get()));
}

// Node construction. Descriptors must live as long as the program (`ReifyType::tupleType`).
Node makeTag(std::int64_t level, std::string text, const Core::Ty& type);
// The placeholder of a function argument of the given type (its text is the type's textual form).
Node makeArgument(const Core::Ty& type);
Node makeShr(const Core::N& builder);
// The reference a `Let` body is applied to.
Node makeLetReference();
Node makeLet(Node bound, Node reference, Node body, const Core::Ty& boundType, const Core::Ty& type);
// Applies `fn` to a fresh placeholder of an argument of type `argumentType`.
template <class Fn> auto applyFunction(const Core::Ty& argumentType, const Fn& fn)
{
    Node argument = makeArgument(argumentType);
    auto body = fn(argument);
    return Applied<decltype(body)>{std::move(argument), std::move(body)};
}
Node makeVar(std::int64_t level, std::string text);
Node makeConst(const Core::Ty& type, std::optional<Core::Value> value);
Node makePrimVar(const Core::Ty& type, Core::ByteString name);
Node makeUni(const Core::Ty& type, Core::ByteString name);
Node makeCond(const Core::Ty& type, Node condition, Node whenTrue, Node whenFalse);
Node makePrimApp(PrimFun::Prim prim, const Core::Ty& argumentType, const Core::Ty& type, Node argument);
Node makeTup(const Core::Ty& type, std::vector<TupComponent> components);
Node makePrj(std::int64_t index, const Core::Ty& type, const Core::Ty& tupleType, Node tuple);
Node makeSampler(const Core::Ty& type, Core::Filter filter, Core::EdgeMode edgeMode, Node texture);
Node makeTextureSlot(Core::ByteString name, Core::TextureType type);
Node makeTexture(Core::TextureType type, std::optional<Core::Value> size, Core::MipMap mipMap,
                 std::vector<Node> images);
Node makeLoop(const Core::Ty& stateType, const Core::Ty& type, Function step, Function condition,
              Function result, Node initial);
Node makeFetch(Core::ByteString slot, Core::FetchPrimitive primitive,
               std::vector<std::pair<Core::ByteString, Core::InputType>> inputs);
Node makeTransform(const Core::Ty& inputType, VertexFunction function, Node stream);
Node makeReassemble(GeometryShader shader, Node stream);
Node makeRasterize(Core::RasterContext context, Node stream);
Node makeFrameBuffer(std::vector<Core::Image> images);
Node makeAccumulate(const Core::Ty& inputType, AccumulationContext context, FragmentFilter filter,
                    FragmentFunction function, Node stream, Node frameBuffer);
Node makePrjFrameBuffer(Core::ByteString name, std::int64_t index, Node frameBuffer);
Node makePrjImage(Core::ByteString name, std::int64_t index, Node image);

// The empty tuple, one node shared by every use.
const Node& emptyTuple();

// What a pipeline produces.
struct SamplerOut {
    Core::ByteString name;
    Node sampler;
};
struct ScreenOut {
    Node image;
};
struct MultiOut {
    std::vector<GPOutput> outputs;
};
struct GPOutputData;

} // namespace Untyped

// What a pipeline produces: `SamplerOut`, `ScreenOut` or `MultiOut` (functions below).
class GPOutput {
public:
    const Untyped::GPOutputData& data() const { return *data_; }

    static GPOutput samplerOut(Core::ByteString name, Untyped::Node sampler);
    static GPOutput screenOut(Untyped::Node image);
    static GPOutput multiOut(std::vector<GPOutput> outputs);

private:
    explicit GPOutput(std::shared_ptr<const Untyped::GPOutputData> data) : data_(std::move(data)) {}
    std::shared_ptr<const Untyped::GPOutputData> data_;
};

namespace Untyped {
struct GPOutputData : std::variant<SamplerOut, ScreenOut, MultiOut> {
    using variant::variant;
};
} // namespace Untyped

// ---------------------------------------------------------------------------------------------
// Typed expressions.

using Type::F;
using Type::G;
using Type::Obj;
using Type::V;

// An expression of stage Stage and value type T; a typed view of one node.
template <class Stage, class T> class Exp : public Language::ExpressionBase {
public:
    using StageType = Stage;
    using ValueType = T;

    // Views a node as an expression of this type; nothing is checked.
    explicit Exp(Untyped::Node node) : node_(std::move(node)) {}
    const Untyped::Node& node() const { return node_; }

private:
    Untyped::Node node_;
};

// Pipeline-object value types (no values).
template <class Prim, class T> struct VertexStream {
};
// Clip: the clip distances of the vertices (`ClipDistances<...>`), which a geometry stage reads.
template <class Prim, unsigned N, class Stage, class T, class Clip = std::tuple<>> struct PrimitiveStream {
};
template <unsigned N, class T> struct FragmentStream {
};
template <unsigned N, class... Kinds> struct FrameBufferOf {
};
template <unsigned N, class Kind> struct ImageOf {
};

namespace detail {

template <class X, class S> inline constexpr bool isExpOf = false;
template <class S, class T> inline constexpr bool isExpOf<Exp<S, T>, S> = true;

template <class Fn, class S, class A>
using Result = std::remove_cvref_t<std::invoke_result_t<const Fn&, Exp<S, A>>>;

// Fn maps expressions of stage S and type A to expressions of stage S.
template <class Fn, class S, class A>
concept ExpFunction = std::is_invocable_v<const Fn&, Exp<S, A>> && isExpOf<Result<Fn, S, A>, S>;

// ... whose value type is R.
template <class Fn, class S, class A, class R>
concept ExpFunctionTo =
    std::is_same_v<std::remove_cvref_t<std::invoke_result_t<const Fn&, Exp<S, A>>>, Exp<S, R>>;

template <class Fn, class S, class A> using ResultValue = typename Result<Fn, S, A>::ValueType;

// Applies an expression function to the placeholder of its argument, now.
template <class S, class A, class Fn> Untyped::Function expFunction(const Fn& fn)
{
    return Untyped::applyFunction(ReifyType::tupleType<A>(),
                                  [&](const Untyped::Node& x) { return fn(Exp<S, A>(x)).node(); });
}

template <class... Es> std::vector<Untyped::Node> nodes(const Type::HeteroList<Es...>& list)
{
    return std::apply([](const auto&... e) { return std::vector<Untyped::Node>{e.node()...}; }, list.elems);
}

template <class... Es> std::vector<Untyped::Interpolated> interpolated(const Type::HeteroList<Es...>& list)
{
    return std::apply(
        [](const auto&... e) {
            return std::vector<Untyped::Interpolated>{Untyped::Interpolated{e.kind, e.exp.node()}...};
        },
        list.elems);
}

template <class T> std::optional<Core::Value> constantOf(const T& value)
{
    if constexpr (ReifyType::IsScalarValue<T>) {
        return ReifyType::toValue(value);
    } else {
        return std::nullopt;
    }
}

template <class... Os> struct StageOutputOf {
    using type = std::tuple<Os...>;
};
template <class O> struct StageOutputOf<O> {
    using type = O;
};

template <class... Cs> struct ClipDistancesOf {
    using type = std::tuple<Cs...>;
};
template <class C> struct ClipDistancesOf<C> {
    using type = C;
};

template <class Prim, class A> struct PrimitiveVerticesOf;
template <class A> struct PrimitiveVerticesOf<Type::Point, A> {
    using type = A;
};
template <class A> struct PrimitiveVerticesOf<Type::Line, A> {
    using type = std::tuple<A, A>;
};
template <class A> struct PrimitiveVerticesOf<Type::Triangle, A> {
    using type = std::tuple<A, A, A>;
};
template <class A> struct PrimitiveVerticesOf<Type::LineAdjacency, A> {
    using type = std::tuple<A, A, A, A>;
};
template <class A> struct PrimitiveVerticesOf<Type::TriangleAdjacency, A> {
    using type = std::tuple<A, A, A, A, A, A>;
};

template <class L> struct DropStencil {
    using type = L;
};
template <class L> struct DropStencil<Type::TCons<Type::Stencil, L>> {
    using type = typename DropStencil<L>::type;
};
template <class K, class L> struct DropStencil<Type::TCons<K, L>> {
    using type = Type::TCons<K, typename DropStencil<L>::type>;
};

} // namespace detail

// The value type of a vertex or geometry stage with outputs Os: the one output, or their tuple.
template <class... Os> using StageOutput = typename detail::StageOutputOf<Os...>::type;
// The value type of clip distances Cs (each a Float): `std::tuple<>` for none, the one Float, or
// their tuple.
template <class... Cs> using ClipDistances = typename detail::ClipDistancesOf<Cs...>::type;
// The vertices of one primitive of kind Prim: one vertex, or the tuple of 2, 3, 4 or 6.
template <class Prim, class A> using PrimitiveVertices = typename detail::PrimitiveVerticesOf<Prim, A>::type;
// One vertex as a geometry stage reads it: position, point size, clip distances (type Clip) and
// the vertex stage's outputs (type A).
template <class Clip, class A> using VertexRecord = std::tuple<Core::V4<float>, float, Clip, A>;
// The layout a fragment function writes into a frame buffer of the given image kinds.
template <class... Kinds> using FragmentLayout = typename detail::DropStencil<Type::ZList<Kinds...>>::type;

// ---------------------------------------------------------------------------------------------
// Records.

// What a vertex function returns: position, point size, clip distances (Float expressions) and
// the interpolated outputs. Clip is the type of the clip distances (`ClipDistances<...>`).
template <class Clip, class... Os> class VertexOut {
public:
    using Output = StageOutput<Os...>;
    using Clips = Clip;

    template <class... Cs>
    requires Type::IsFloatTuple<Type::ZList<Cs...>> &&
        (ReifyType::GPU<Os>&&...)VertexOut(const Exp<V, Core::V4<float>>& position,
                                           const Exp<V, float>& pointSize,
                                           const Type::HeteroList<Exp<V, Cs>...>& clipDistances,
                                           const Type::HeteroList<Type::Interpolated<Exp<V, Os>>...>& outputs)
        : data_{position.node(), pointSize.node(), detail::nodes(clipDistances),
                detail::interpolated(outputs)}
    {
    }

    const Untyped::VertexOut& untyped() const { return data_; }

private:
    Untyped::VertexOut data_;
};

template <class... Cs, class... Os>
VertexOut(const Exp<V, Core::V4<float>>&, const Exp<V, float>&, const Type::HeteroList<Exp<V, Cs>...>&,
          const Type::HeteroList<Type::Interpolated<Exp<V, Os>>...>&)
    -> VertexOut<ClipDistances<Cs...>, Os...>;

// What the vertex function of a geometry stage returns: the next vertex-loop state (type J),
// position, point size, clip distances and outputs.
template <class J, class... Os> class GeometryOut {
public:
    using State = J;
    using Output = StageOutput<Os...>;

    template <class... Cs>
    requires Type::IsFloatTuple<Type::ZList<Cs...>> &&(ReifyType::GPU<Os>&&...)
        GeometryOut(const Exp<G, J>& nextState, const Exp<G, Core::V4<float>>& position,
                    const Exp<G, float>& pointSize, const Type::HeteroList<Exp<G, Cs>...>& clipDistances,
                    const Type::HeteroList<Type::Interpolated<Exp<G, Os>>...>& outputs)
        : data_{nextState.node(), position.node(), pointSize.node(), detail::nodes(clipDistances),
                detail::interpolated(outputs)}
    {
    }

    const Untyped::GeometryOut& untyped() const { return data_; }

private:
    Untyped::GeometryOut data_;
};

template <class J, class... Cs, class... Os>
GeometryOut(const Exp<G, J>&, const Exp<G, Core::V4<float>>&, const Exp<G, float>&,
            const Type::HeteroList<Exp<G, Cs>...>&,
            const Type::HeteroList<Type::Interpolated<Exp<G, Os>>...>&) -> GeometryOut<J, Os...>;

// What a fragment function returns; Layout lists what it writes (`Depth`, then `Color<c>`s).
template <class Layout> class FragmentOutput {
public:
    using LayoutType = Layout;
    explicit FragmentOutput(Untyped::FragmentOutput data) : data_(std::move(data)) {}
    const Untyped::FragmentOutput& untyped() const { return data_; }

private:
    Untyped::FragmentOutput data_;
};

template <class... Cs>
requires(ReifyType::GPU<Cs>&&...)
    FragmentOutput<Type::ZList<Type::Color<Cs>...>> FragmentOut(const Type::HeteroList<Exp<F, Cs>...>& colors)
{
    return FragmentOutput<Type::ZList<Type::Color<Cs>...>>(
        {Untyped::FragmentOutKind::FragmentOut, std::nullopt, detail::nodes(colors)});
}

template <class... Cs>
requires(ReifyType::GPU<Cs>&&...)
    FragmentOutput<Type::ZList<Type::Depth, Type::Color<Cs>...>> FragmentOutDepth(
        const Exp<F, float>& depth, const Type::HeteroList<Exp<F, Cs>...>& colors)
{
    return FragmentOutput<Type::ZList<Type::Depth, Type::Color<Cs>...>>(
        {Untyped::FragmentOutKind::FragmentOutDepth, depth.node(), detail::nodes(colors)});
}

template <class... Cs>
requires(ReifyType::GPU<Cs>&&...)
    FragmentOutput<Type::ZList<Type::Depth, Type::Color<Cs>...>> FragmentOutRastDepth(
        const Type::HeteroList<Exp<F, Cs>...>& colors)
{
    return FragmentOutput<Type::ZList<Type::Depth, Type::Color<Cs>...>>(
        {Untyped::FragmentOutKind::FragmentOutRastDepth, std::nullopt, detail::nodes(colors)});
}

// Which fragments a pass keeps: `PassAll`, or `Filter(fn)` with fn from the fragment input to a
// Bool expression (false discards the fragment).
struct PassAllFilter {};
inline constexpr PassAllFilter PassAll{};

template <class Fn> struct FilterFunction {
    Fn fn;
};
template <class Fn> FilterFunction<Fn> Filter(Fn fn)
{
    return {std::move(fn)};
}

// A fragment filter for fragment input A.
template <class A> class FragmentFilter {
public:
    FragmentFilter(PassAllFilter) {}
    template <class Fn>
    requires detail::ExpFunctionTo<Fn, F, A, bool> FragmentFilter(const FilterFunction<Fn>& filter)
        : data_{detail::expFunction<F, A>(filter.fn)}
    {
    }
    const Untyped::FragmentFilter& untyped() const { return data_; }

private:
    Untyped::FragmentFilter data_;
};

// The per-pass state: an optional viewport (x, y, width, height) and one operation per image
// of the frame buffer, in the frame buffer's order.
template <class... Kinds> struct AccumulationContext {
    std::optional<Exp<Obj, Core::V4<std::uint32_t>>> accViewportSize;
    Type::HeteroList<Type::FragmentOp<Kinds>...> accOperations;
};

template <class... Kinds>
AccumulationContext(std::optional<Exp<Obj, Core::V4<std::uint32_t>>>,
                    Type::HeteroList<Type::FragmentOp<Kinds>...>) -> AccumulationContext<Kinds...>;

// The geometry stage of `Reassemble`: layer count, output primitive, the largest number of
// vertices it emits, and three functions, typed as the geometry shader runs them:
// - the primitive function takes the input primitive, one `VertexRecord` per vertex (position,
//   point size, clip distances, the vertex stage's outputs; the record itself for points, else
//   the tuple of 2, 3, 4 or 6 records), and returns (primitive-loop state I, primitive count);
// - the vertex-count function takes the primitive-loop state and returns, for one emitted
//   primitive, (gl_PrimitiveID, gl_Layer, next primitive-loop state I, vertex-loop state J,
//   vertex count), the three numbers Int32;
// - the vertex function takes the vertex-loop state and returns a `GeometryOut` whose next state
//   is a J.
// Their types are settled, and the functions applied, when the stage meets its stream.
template <unsigned N, class OutPrim, class PrimitiveFn, class VertexCountFn, class VertexFn>
struct GeometryShader {
    GeometryShader(Type::NatNum<N>, Type::GeometryOutputPrimitive<OutPrim>, std::int64_t maxVertices_,
                   PrimitiveFn primitives_, VertexCountFn vertices_, VertexFn emit_)
        : maxVertices(maxVertices_), primitives(std::move(primitives_)), vertices(std::move(vertices_)),
          emit(std::move(emit_))
    {
    }
    std::int64_t maxVertices;
    PrimitiveFn primitives;
    VertexCountFn vertices;
    VertexFn emit;
};

// ---------------------------------------------------------------------------------------------
// Expression constructors.

// The placeholder of a function argument: De Bruijn level and the text of its node type.
template <class S, ReifyType::GPU T> Exp<S, T> Tag(std::int64_t level, std::string text)
{
    return Exp<S, T>(Untyped::makeTag(level, std::move(text), ReifyType::tupleType<T>()));
}

// A node converted already, by the builder that yields its id.
template <class S, class T> Exp<S, T> Shr(const Core::N& builder)
{
    return Exp<S, T>(Untyped::makeShr(builder));
}

// The bound value is converted once; the body is applied now to a reference to it.
template <class S, class A, class Fn>
requires ReifyType::GPU<A> && detail::ExpFunction<Fn, S, A> && ReifyType::GPU<detail::ResultValue<Fn, S, A>>
    Exp<S, detail::ResultValue<Fn, S, A>> Let(const Exp<S, A>& bound, const Fn& body)
{
    using B = detail::ResultValue<Fn, S, A>;
    Untyped::Node reference = Untyped::makeLetReference();
    Untyped::Node result = body(Exp<S, A>(reference)).node();
    return Exp<S, B>(Untyped::makeLet(bound.node(), std::move(reference), std::move(result),
                                      ReifyType::tupleType<A>(), ReifyType::tupleType<B>()));
}

// A variable by position. Descriptions never need one; the conversion rejects it.
template <class S, class T> Exp<S, T> Var(std::int64_t level, std::string text)
{
    return Exp<S, T>(Untyped::makeVar(level, std::move(text)));
}

template <class S, ReifyType::IsScalar T> Exp<S, T> Const(const T& value)
{
    return Exp<S, T>(Untyped::makeConst(ReifyType::tupleType<T>(), detail::constantOf(value)));
}

// A built-in shader variable.
template <class S, class T> Exp<S, T> PrimVar(const Type::Input<T>& input)
{
    return Exp<S, T>(Untyped::makePrimVar(ReifyType::tupleType<T>(), input.name));
}

// A uniform.
template <class S, class T> Exp<S, T> Uni(const Type::Input<T>& input)
{
    return Exp<S, T>(Untyped::makeUni(ReifyType::tupleType<T>(), input.name));
}

template <class S, ReifyType::GPU T>
Exp<S, T> Cond(const Exp<S, bool>& condition, const Exp<S, T>& whenTrue, const Exp<S, T>& whenFalse)
{
    return Exp<S, T>(
        Untyped::makeCond(ReifyType::tupleType<T>(), condition.node(), whenTrue.node(), whenFalse.node()));
}

template <class S, class A, class R>
requires ReifyType::GPU<A> && ReifyType::GPU<R> Exp<S, R> PrimApp(PrimFun::PrimFun<A, R> prim,
                                                                  const Exp<S, A>& argument)
{
    return Exp<S, R>(Untyped::makePrimApp(prim.prim, ReifyType::tupleType<A>(), ReifyType::tupleType<R>(),
                                          argument.node()));
}

// The components of a tuple expression, a list growing at its end (first component first).
template <class S, class... Ts> class TupleComponents {
public:
    explicit TupleComponents(std::vector<Untyped::TupComponent> components)
        : components_(std::move(components))
    {
    }
    const std::vector<Untyped::TupComponent>& untyped() const { return components_; }

private:
    std::vector<Untyped::TupComponent> components_;
};

template <class S> TupleComponents<S> NilTup()
{
    return TupleComponents<S>({});
}

template <class S, class... Ts, ReifyType::GPU T>
TupleComponents<S, Ts..., T> SnocTup(const TupleComponents<S, Ts...>& before, const Exp<S, T>& last)
{
    std::vector<Untyped::TupComponent> components = before.untyped();
    components.push_back({&ReifyType::tupleType<T>(), last.node()});
    return TupleComponents<S, Ts..., T>(std::move(components));
}

template <class S, class... Ts>
requires ReifyType::IsTuple<std::tuple<Ts...>> && ReifyType::GPU<std::tuple<Ts...>> Exp<S, std::tuple<Ts...>>
Tup(const TupleComponents<S, Ts...>& components)
{
    return Exp<S, std::tuple<Ts...>>(
        Untyped::makeTup(ReifyType::tupleType<std::tuple<Ts...>>(), components.untyped()));
}

// Component K of a tuple, counted from the last (`tix0` is the last component).
template <std::size_t K, class S, class T>
requires ReifyType::IsTupIdxOf<K, T> && ReifyType::GPU<T> Exp<S, ReifyType::TupComponent<K, T>>
Prj(ReifyType::TupIdx<K>, const Exp<S, T>& tuple)
{
    using C = ReifyType::TupComponent<K, T>;
    return Exp<S, C>(Untyped::makePrj(static_cast<std::int64_t>(K), ReifyType::tupleType<C>(),
                                      ReifyType::tupleType<T>(), tuple.node()));
}

// A sampler reading a texture (a `TextureSlot` or `Texture` expression) of kind K.
template <class S, class K>
requires Type::IsTextureType<K> && ReifyType::IsSamplerType<Type::SamplerOf<K>> Exp<S, Type::SamplerOf<K>>
Sampler(Core::Filter filter, Core::EdgeMode edgeMode, const Exp<S, K>& texture)
{
    return Exp<S, Type::SamplerOf<K>>(
        Untyped::makeSampler(ReifyType::tupleType<Type::SamplerOf<K>>(), filter, edgeMode, texture.node()));
}

// A texture supplied from outside under a name.
template <class S, class K>
requires Type::IsTextureType<K> && Type::IsValidTextureSlot<typename K::Texel> Exp<S, K>
TextureSlot(Core::ByteString name, const K& kind)
{
    return Exp<S, K>(Untyped::makeTextureSlot(std::move(name), Type::convertTextureType(kind)));
}

// A texture rendered by the pipeline: kind, size, mip-map setting, the images drawn into it.
template <class S, class K, class Size, class Cap, unsigned... Ns, class... Is>
requires Type::IsTextureType<K> && ReifyType::IsScalar<Size> &&
    Type::IsMipValid<typename K::MipCapability, Cap>
        Exp<S, K> Texture(const K& kind, const Size& size, const Type::MipMap<Cap>& mipMap,
                          const Type::HeteroList<Exp<Obj, ImageOf<Ns, Is>>...>& images)
{
    return Exp<S, K>(Untyped::makeTexture(Type::convertTextureType(kind), detail::constantOf(size),
                                          Type::convertMipMap(mipMap), detail::nodes(images)));
}

// A state loop: while cond holds, state becomes step(state); the value is result(final state).
template <class S, class A, class StepFn, class CondFn, class ResultFn>
requires ReifyType::GPU<A> && detail::ExpFunctionTo<StepFn, S, A, A> &&
    detail::ExpFunctionTo<CondFn, S, A, bool> && detail::ExpFunction<ResultFn, S, A> &&
    ReifyType::GPU<detail::ResultValue<ResultFn, S, A>>
        Exp<S, detail::ResultValue<ResultFn, S, A>> Loop(const StepFn& step, const CondFn& cond,
                                                         const ResultFn& result, const Exp<S, A>& initial)
{
    using R = detail::ResultValue<ResultFn, S, A>;
    return Exp<S, R>(Untyped::makeLoop(ReifyType::tupleType<A>(), ReifyType::tupleType<R>(),
                                       detail::expFunction<S, A>(step), detail::expFunction<S, A>(cond),
                                       detail::expFunction<S, A>(result), initial.node()));
}

// ---------------------------------------------------------------------------------------------
// Pipeline-object constructors.

// The vertices of a named input slot: one input or a tuple of 2 .. 9 inputs.
template <class Prim, class I>
requires Type::InputTuple<I> && ReifyType::SGPU<Type::InputTupleValue<I>>
    Exp<Obj, VertexStream<Prim, Type::InputTupleValue<I>>>
    Fetch(Core::ByteString slot, Type::InputPrimitive<Prim> primitive, const I& inputs)
{
    return Exp<Obj, VertexStream<Prim, Type::InputTupleValue<I>>>(Untyped::makeFetch(
        std::move(slot), Type::convertInputPrimitive(primitive), Type::toInputList(inputs)));
}

namespace detail {
template <class X> struct VertexOutInfo {
    static constexpr bool valid = false;
};
template <class Clip, class... Os> struct VertexOutInfo<VertexOut<Clip, Os...>> {
    static constexpr bool valid = true;
};
template <class X> struct GeometryOutInfo {
    static constexpr bool valid = false;
};
template <class J, class... Os> struct GeometryOutInfo<GeometryOut<J, Os...>> {
    static constexpr bool valid = true;
};
template <class X> struct LoopCount {
    static constexpr bool valid = false;
    using State = void;
};
template <class I> struct LoopCount<Exp<G, std::tuple<I, std::int32_t>>> {
    static constexpr bool valid = ReifyType::GPU<I>;
    using State = I;
};
// (gl_PrimitiveID, gl_Layer, next primitive state, vertex state, vertex count)
template <class X, class I> struct PrimitiveStep {
    static constexpr bool valid = false;
    using State = void;
};
template <class I, class J>
struct PrimitiveStep<Exp<G, std::tuple<std::int32_t, std::int32_t, I, J, std::int32_t>>, I> {
    static constexpr bool valid = ReifyType::GPU<J>;
    using State = J;
};
template <class Fn, class A> using FunctionResult = std::remove_cvref_t<std::invoke_result_t<const Fn&, A>>;
} // namespace detail

// Every vertex of a stream through the vertex function.
template <class Prim, class A, class VertexFn>
requires ReifyType::GPU<A> && std::is_invocable_v<const VertexFn&, Exp<V, A>> &&
    detail::VertexOutInfo<detail::FunctionResult<VertexFn, Exp<V, A>>>::valid Exp < Obj,
    PrimitiveStream < Prim, 1, V, typename detail::FunctionResult<VertexFn, Exp<V, A>>::Output,
typename detail::FunctionResult<VertexFn, Exp<V, A>>::Clips >>
    Transform(const VertexFn& vertexFn, const Exp<Obj, VertexStream<Prim, A>>& stream)
{
    using Out = typename detail::FunctionResult<VertexFn, Exp<V, A>>::Output;
    Untyped::VertexFunction fn = Untyped::applyFunction(
        ReifyType::tupleType<A>(), [&](const Untyped::Node& x) { return vertexFn(Exp<V, A>(x)).untyped(); });
    using Clip = typename detail::FunctionResult<VertexFn, Exp<V, A>>::Clips;
    return Exp<Obj, PrimitiveStream<Prim, 1, V, Out, Clip>>(
        Untyped::makeTransform(ReifyType::tupleType<A>(), std::move(fn), stream.node()));
}

// The primitives of a stream through a geometry stage; its three functions are applied here.
template <unsigned N, class OutPrim, class PrimitiveFn, class VertexCountFn, class VertexFn, class InPrim,
          class A, class Clip>
auto Reassemble(const GeometryShader<N, OutPrim, PrimitiveFn, VertexCountFn, VertexFn>& shader,
                const Exp<Obj, PrimitiveStream<InPrim, 1, V, A, Clip>>& stream)
{
    using P = PrimitiveVertices<InPrim, VertexRecord<Clip, A>>;
    static_assert(ReifyType::GPU<P>, "the vertices of the input primitive need a value type");
    static_assert(std::is_invocable_v<const PrimitiveFn&, Exp<G, P>>,
                  "the primitive function takes the vertex records of one input primitive");
    using PrimitiveLoop = detail::LoopCount<detail::FunctionResult<PrimitiveFn, Exp<G, P>>>;
    static_assert(PrimitiveLoop::valid,
                  "the primitive function returns a pair of a state and an Int32 count");
    using I = typename PrimitiveLoop::State;
    static_assert(std::is_invocable_v<const VertexCountFn&, Exp<G, I>>,
                  "the vertex-count function takes the primitive-loop state");
    using VertexLoop = detail::PrimitiveStep<detail::FunctionResult<VertexCountFn, Exp<G, I>>, I>;
    static_assert(VertexLoop::valid, "the vertex-count function returns (Int32 primitive id, Int32 layer, "
                                     "next primitive-loop state, vertex-loop state, Int32 vertex count)");
    using J = typename VertexLoop::State;
    static_assert(std::is_invocable_v<const VertexFn&, Exp<G, J>>,
                  "the vertex function takes the vertex-loop state");
    using Emitted = detail::FunctionResult<VertexFn, Exp<G, J>>;
    static_assert(detail::GeometryOutInfo<Emitted>::valid && std::is_same_v<typename Emitted::State, J>,
                  "the vertex function returns a GeometryOut whose next state is a vertex-loop state");
    using Out = typename Emitted::Output;

    Untyped::GeometryShader gs{
        static_cast<std::int64_t>(N),
        Type::convertOutputPrimitive(Type::GeometryOutputPrimitive<OutPrim>{}),
        shader.maxVertices,
        &ReifyType::tupleType<P>(),
        detail::expFunction<G, P>(shader.primitives),
        &ReifyType::tupleType<I>(),
        detail::expFunction<G, I>(shader.vertices),
        &ReifyType::tupleType<J>(),
        Untyped::applyFunction(ReifyType::tupleType<J>(),
                               [&](const Untyped::Node& x) { return shader.emit(Exp<G, J>(x)).untyped(); }),
    };
    return Exp<Obj, PrimitiveStream<OutPrim, N, G, Out>>(
        Untyped::makeReassemble(std::move(gs), stream.node()));
}

template <class Prim, unsigned N, class Stage, class T, class Clip>
Exp<Obj, FragmentStream<N, T>> Rasterize(const Type::RasterCtx<Prim>& context,
                                         const Exp<Obj, PrimitiveStream<Prim, N, Stage, T, Clip>>& stream)
{
    return Exp<Obj, FragmentStream<N, T>>(
        Untyped::makeRasterize(Type::convertRasterCtx(context), stream.node()));
}

// A frame buffer of images with their clear values, all of N layers.
template <unsigned N, class... Kinds>
requires Type::IsValidOutput<Type::ZList<Kinds...>> Exp<Obj, FrameBufferOf<N, Kinds...>>
FrameBuffer(const Type::HeteroList<Type::Image<N, Kinds>...>& images)
{
    return Exp<Obj, FrameBufferOf<N, Kinds...>>(Untyped::makeFrameBuffer(Type::convertImages(images)));
}

// A pass: the fragments of a stream that pass the filter, shaded by the fragment function and
// combined into the frame buffer by the context's operations; the frame buffer after the pass.
template <unsigned N, class A, class FragmentFn, class... Kinds>
requires ReifyType::GPU<A> && std::is_invocable_v<const FragmentFn&, Exp<F, A>> &&
    std::is_same_v<detail::FunctionResult<FragmentFn, Exp<F, A>>, FragmentOutput<FragmentLayout<Kinds...>>>
        Exp<Obj, FrameBufferOf<N, Kinds...>>
        Accumulate(const AccumulationContext<Kinds...>& context,
                   const std::type_identity_t<FragmentFilter<A>>& filter, const FragmentFn& fragmentFn,
                   const Exp<Obj, FragmentStream<N, A>>& stream,
                   const Exp<Obj, FrameBufferOf<N, Kinds...>>& frameBuffer)
{
    Untyped::AccumulationContext ctx{std::nullopt, Type::convertFragmentOps(context.accOperations)};
    if (context.accViewportSize) {
        ctx.viewportSize = context.accViewportSize->node();
    }
    Untyped::FragmentFunction fn =
        Untyped::applyFunction(ReifyType::tupleType<A>(),
                               [&](const Untyped::Node& x) { return fragmentFn(Exp<F, A>(x)).untyped(); });
    return Exp<Obj, FrameBufferOf<N, Kinds...>>(
        Untyped::makeAccumulate(ReifyType::tupleType<A>(), std::move(ctx), filter.untyped(), std::move(fn),
                                stream.node(), frameBuffer.node()));
}

// Image K of a frame buffer, counted from the last (`tix0` is the last image).
template <std::size_t K, unsigned N, class... Kinds>
requires(K < sizeof...(Kinds))
    Exp<Obj, ImageOf<N, std::tuple_element_t<sizeof...(Kinds) - 1 - K, std::tuple<Kinds...>>>> PrjFrameBuffer(
        Core::ByteString name, ReifyType::TupIdx<K>, const Exp<Obj, FrameBufferOf<N, Kinds...>>& frameBuffer)
{
    using Kind = std::tuple_element_t<sizeof...(Kinds) - 1 - K, std::tuple<Kinds...>>;
    return Exp<Obj, ImageOf<N, Kind>>(
        Untyped::makePrjFrameBuffer(std::move(name), static_cast<std::int64_t>(K), frameBuffer.node()));
}

// Layer I of an image of N layers.
template <unsigned I, unsigned N, class Kind>
requires(I < N) Exp<Obj, ImageOf<1, Kind>> PrjImage(Core::ByteString name, Type::NatNum<I> index,
                                                    const Exp<Obj, ImageOf<N, Kind>>& image)
{
    return Exp<Obj, ImageOf<1, Kind>>(
        Untyped::makePrjImage(std::move(name), Type::natNumValue(index), image.node()));
}

// ---------------------------------------------------------------------------------------------
// Outputs.

// A sampler whose texture the pipeline renders, under a name.
template <class S, ReifyType::IsSamplerType Smp>
GPOutput SamplerOut(Core::ByteString name, const Exp<S, Smp>& sampler)
{
    return GPOutput::samplerOut(std::move(name), sampler.node());
}

// An image shown on the screen.
template <unsigned N, class Kind> GPOutput ScreenOut(const Exp<Obj, ImageOf<N, Kind>>& image)
{
    return GPOutput::screenOut(image.node());
}

GPOutput MultiOut(std::vector<GPOutput> outputs);

} // namespace Vexlin::Language::HOAS
