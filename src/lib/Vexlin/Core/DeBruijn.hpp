#pragma once
// The expression graph: graph nodes (`Exp`), the hash-consing node store (`DAG`), the
// construction interface over the graph builder `N`, and the reachability lists.
//
// Nodes
// -----
// `Exp` is a sum of 38 alternatives, described for the generic machinery of Generic.hpp: it
// prints, compares and orders like every IR value (positional fields, no records). A node refers
// to its children by node id (a signed 64-bit integer), never holds them, so comparing two nodes
// never descends into the graph. The alternative `Filter` is the struct `Filter_` (printed
// "Filter"): the texture filter enumeration already takes the name `Filter`.
// `expChildren` / `gpChildren` give the two child relations, which the reachability lists and the
// traversals follow and nothing else does.
//
// Store
// -----
// `DAG` is a record of five fields: `dagExp` (node <-> id), `dagTy` (id -> node type),
// `dagCount` (id -> number of requests), `expUniverseV` and `gpUniverseV` (reachability lists,
// empty until added). Nodes enter only through `hashcons`, which returns the id of an existing
// equal node (counting the request) or stores the node under the next id. Each node is held
// once, in the id side of `dagExp`; the node-to-id direction is a hash index of ids into it
// (Util/BiMap.hpp), and the types and counts are dense per-id tables, so a node costs its own
// size plus its type, its count and about 16 bytes of index. Nodes are keyed by the strict key
// order `KeyLess` and the hash that agrees with it (`keyHash`): a node holding a NaN is found
// again like any other node (NaN equals NaN there), so it keeps one id of its own; -0.0 and
// 0.0 are the same key, as they are equal by the node order.
//
// Every query checks its lookup: `toExpId` of an absent node stops with a failed-pattern message,
// `expType` / `expCount` with "unknown Exp node: <node>", `toExp` / `expIdType` / `expIdCount`
// with the integer map's message naming the id, a reachability entry outside the array with the
// array's range message. A store read back from text may hold inconsistent fields; queries then
// fail the same way, never with undefined behaviour, and `hashcons` never fails.
//
// Building a graph
// ----------------
// Deferred style, through the builder `N` (a step on a store yielding a node id). Builders are
// plain values: composing them runs nothing; copying one is cheap (the step is shared).
//
//     N pipeline = screenOut(prjFrameBuffer("", 0, accumulate(ctx, passAll(), frag, stream, fb)));
//     DAG dag = emptyDAG();
//     std::int64_t root = pipeline.unN(dag);        // runs every step once, in order
//     dag.expUniverseV = mkExpUni(dag);             // complete the store, then only read it
//     dag.gpUniverseV = mkGPUni(dag);
//
// Each operation runs its child builders left to right in argument order (a list in list order),
// then stores its node; `let_(x, f)` runs x once and hands f a builder that only yields x's id.
// Running a builder recurses once per nesting level of the builders it runs, and releasing a
// builder once per nesting level of its composition. Code that writes very deep graphs (tens of
// thousands of nested operations) uses the direct forms instead from its own explicit-stack walk:
// every operation also exists taking the store first and child ids in place of builders, and runs
// immediately, e.g.
//
//     std::int64_t c = const_(dag, Single{InputType::Float}, VFloat{1.0f});
//     std::int64_t t = tup(dag, ty, {c, c});        // as let_(x, [](N v) { return tup(ty, {v, v}); })
//
// storing the same node under the same type as the builder form (`hashcons(dag, ty, node)` is
// the one writer underneath).
//
// Reachability
// ------------
// `mkExpUni` / `mkGPUni` give, per node id, the node and every node it reaches through expression
// (pipeline) children, in ascending (descending) id order. All entries together are quadratic in
// the number of nodes, so the array does not build them up front: it checks every child id once
// when it is made, keeps each node's children, and computes an entry when it is read, in time
// proportional to the entry and the edges below it. Entries read are kept for later reads as long
// as all kept entries hold at most a few times as many ids as the graph has nodes and edges, so
// memory stays linear in the graph however many entries are read. Reading updates what is kept
// (shared by copies of the array), so an array serves one thread at a time. An array can also
// hold explicit entries (as read back from text).

#include "Vexlin/Core/Generic.hpp"
#include "Vexlin/Core/PrimFun.hpp"
#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Core/Util/BiMap.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Vexlin::Core {

// ---------------------------------------------------------------------------------------------
// Graph nodes. Fields of type std::int64_t named after a role hold node ids unless noted.

using Ids = std::vector<std::int64_t>;

// clang-format off
struct Lam     { std::int64_t body;                     static constexpr std::string_view name = "Lam";     static constexpr auto fields = std::make_tuple(&Lam::body); };
struct Body    { std::int64_t result;                   static constexpr std::string_view name = "Body";    static constexpr auto fields = std::make_tuple(&Body::result); };
// level: De Bruijn level (not an id); type: textual form of the argument's node type
struct Var     { std::int64_t level; std::string type;  static constexpr std::string_view name = "Var";     static constexpr auto fields = std::make_tuple(&Var::level, &Var::type); };
struct Apply   { std::int64_t function; std::int64_t argument; static constexpr std::string_view name = "Apply"; static constexpr auto fields = std::make_tuple(&Apply::function, &Apply::argument); };
struct Const   { Value value;                           static constexpr std::string_view name = "Const";   static constexpr auto fields = std::make_tuple(&Const::value); };
struct PrimVar { ByteString variable;                   static constexpr std::string_view name = "PrimVar"; static constexpr auto fields = std::make_tuple(&PrimVar::variable); };
struct Uni     { ByteString uniform;                    static constexpr std::string_view name = "Uni";     static constexpr auto fields = std::make_tuple(&Uni::uniform); };
struct Tup     { Ids components;                        static constexpr std::string_view name = "Tup";     static constexpr auto fields = std::make_tuple(&Tup::components); };
// offset: component index (not an id)
struct Prj     { std::int64_t offset; std::int64_t tuple; static constexpr std::string_view name = "Prj";   static constexpr auto fields = std::make_tuple(&Prj::offset, &Prj::tuple); };
struct Cond    { std::int64_t condition; std::int64_t whenTrue; std::int64_t whenFalse;
                 static constexpr std::string_view name = "Cond"; static constexpr auto fields = std::make_tuple(&Cond::condition, &Cond::whenTrue, &Cond::whenFalse); };
struct PrimApp { PrimFun prim; std::int64_t argument;   static constexpr std::string_view name = "PrimApp"; static constexpr auto fields = std::make_tuple(&PrimApp::prim, &PrimApp::argument); };
struct Sampler { Filter filter; EdgeMode edgeMode; std::int64_t texture;
                 static constexpr std::string_view name = "Sampler"; static constexpr auto fields = std::make_tuple(&Sampler::filter, &Sampler::edgeMode, &Sampler::texture); };
// step: state -> next state; condition: state -> bool (runs while true); result: final state -> value
struct Loop    { std::int64_t step; std::int64_t condition; std::int64_t result; std::int64_t initial;
                 static constexpr std::string_view name = "Loop"; static constexpr auto fields = std::make_tuple(&Loop::step, &Loop::condition, &Loop::result, &Loop::initial); };
struct VertexOut { std::int64_t position; std::int64_t pointSize; Ids clipDistances; Ids outputs;
                 static constexpr std::string_view name = "VertexOut"; static constexpr auto fields = std::make_tuple(&VertexOut::position, &VertexOut::pointSize, &VertexOut::clipDistances, &VertexOut::outputs); };
struct GeometryOut { std::int64_t vertexState; std::int64_t position; std::int64_t pointSize; Ids clipDistances; Ids outputs;
                 static constexpr std::string_view name = "GeometryOut"; static constexpr auto fields = std::make_tuple(&GeometryOut::vertexState, &GeometryOut::position, &GeometryOut::pointSize, &GeometryOut::clipDistances, &GeometryOut::outputs); };
struct FragmentOut { Ids colors;                        static constexpr std::string_view name = "FragmentOut"; static constexpr auto fields = std::make_tuple(&FragmentOut::colors); };
struct FragmentOutDepth { std::int64_t depth; Ids colors; static constexpr std::string_view name = "FragmentOutDepth"; static constexpr auto fields = std::make_tuple(&FragmentOutDepth::depth, &FragmentOutDepth::colors); };
struct FragmentOutRastDepth { Ids colors;               static constexpr std::string_view name = "FragmentOutRastDepth"; static constexpr auto fields = std::make_tuple(&FragmentOutRastDepth::colors); };
struct Fetch   { ByteString slot; FetchPrimitive primitive; std::vector<std::pair<ByteString, InputType>> attributes;
                 static constexpr std::string_view name = "Fetch"; static constexpr auto fields = std::make_tuple(&Fetch::slot, &Fetch::primitive, &Fetch::attributes); };
struct Transform  { std::int64_t function; std::int64_t stream; static constexpr std::string_view name = "Transform";  static constexpr auto fields = std::make_tuple(&Transform::function, &Transform::stream); };
struct Reassemble { std::int64_t shader; std::int64_t stream;   static constexpr std::string_view name = "Reassemble"; static constexpr auto fields = std::make_tuple(&Reassemble::shader, &Reassemble::stream); };
struct Rasterize  { RasterContext context; std::int64_t stream; static constexpr std::string_view name = "Rasterize";  static constexpr auto fields = std::make_tuple(&Rasterize::context, &Rasterize::stream); };
struct FrameBuffer { std::vector<Image> images;         static constexpr std::string_view name = "FrameBuffer"; static constexpr auto fields = std::make_tuple(&FrameBuffer::images); };
// context: an AccumulationContext; filter: PassAll or Filter; function: fragment function;
// stream: fragment stream; previous: the frame buffer drawn over
struct Accumulate { std::int64_t context; std::int64_t filter; std::int64_t function; std::int64_t stream; std::int64_t previous;
                 static constexpr std::string_view name = "Accumulate"; static constexpr auto fields = std::make_tuple(&Accumulate::context, &Accumulate::filter, &Accumulate::function, &Accumulate::stream, &Accumulate::previous); };
// index: image index (not an id)
struct PrjFrameBuffer { ByteString label; std::int64_t index; std::int64_t frameBuffer;
                 static constexpr std::string_view name = "PrjFrameBuffer"; static constexpr auto fields = std::make_tuple(&PrjFrameBuffer::label, &PrjFrameBuffer::index, &PrjFrameBuffer::frameBuffer); };
struct PrjImage { ByteString label; std::int64_t index; std::int64_t image;
                 static constexpr std::string_view name = "PrjImage"; static constexpr auto fields = std::make_tuple(&PrjImage::label, &PrjImage::index, &PrjImage::image); };
struct TextureSlot { ByteString slot; TextureType type; static constexpr std::string_view name = "TextureSlot"; static constexpr auto fields = std::make_tuple(&TextureSlot::slot, &TextureSlot::type); };
// images: ids followed by neither child relation
struct Texture { TextureType type; Value size; MipMap mipMap; Ids images;
                 static constexpr std::string_view name = "Texture"; static constexpr auto fields = std::make_tuple(&Texture::type, &Texture::size, &Texture::mipMap, &Texture::images); };
struct Flat          { std::int64_t value; static constexpr std::string_view name = "Flat";          static constexpr auto fields = std::make_tuple(&Flat::value); };
struct Smooth        { std::int64_t value; static constexpr std::string_view name = "Smooth";        static constexpr auto fields = std::make_tuple(&Smooth::value); };
struct NoPerspective { std::int64_t value; static constexpr std::string_view name = "NoPerspective"; static constexpr auto fields = std::make_tuple(&NoPerspective::value); };
// count: from the stage type (not an id); maxVertices: not an id; primitives: primitive state and
// number of output primitives; vertices: vertex state and number of vertices of a primitive;
// emit: each emitted vertex (its body a GeometryOut)
struct GeometryShader { std::int64_t count; OutputPrimitive primitive; std::int64_t maxVertices; std::int64_t primitives; std::int64_t vertices; std::int64_t emit;
                 static constexpr std::string_view name = "GeometryShader"; static constexpr auto fields = std::make_tuple(&GeometryShader::count, &GeometryShader::primitive, &GeometryShader::maxVertices, &GeometryShader::primitives, &GeometryShader::vertices, &GeometryShader::emit); };
struct PassAll    {                        static constexpr std::string_view name = "PassAll";    static constexpr std::tuple<> fields{}; };
struct Filter_    { std::int64_t predicate; static constexpr std::string_view name = "Filter";    static constexpr auto fields = std::make_tuple(&Filter_::predicate); };
struct SamplerOut { ByteString label; std::int64_t sampler; static constexpr std::string_view name = "SamplerOut"; static constexpr auto fields = std::make_tuple(&SamplerOut::label, &SamplerOut::sampler); };
struct ScreenOut  { std::int64_t image;    static constexpr std::string_view name = "ScreenOut";  static constexpr auto fields = std::make_tuple(&ScreenOut::image); };
// outputs: ids followed by neither child relation
struct MultiOut   { Ids outputs;           static constexpr std::string_view name = "MultiOut";   static constexpr auto fields = std::make_tuple(&MultiOut::outputs); };
struct AccumulationContext { std::optional<std::int64_t> viewportSize; std::vector<FragmentOperation> operations;
                 static constexpr std::string_view name = "AccumulationContext"; static constexpr auto fields = std::make_tuple(&AccumulationContext::viewportSize, &AccumulationContext::operations); };
// clang-format on

// A graph node; alternative k has index k (Lam = 0 .. AccumulationContext = 37).
struct Exp : SumOf<Lam, Body, Var, Apply, Const, PrimVar, Uni, Tup, Prj, Cond, PrimApp, Sampler, Loop, VertexOut,
                   GeometryOut, FragmentOut, FragmentOutDepth, FragmentOutRastDepth, Fetch, Transform, Reassemble,
                   Rasterize, FrameBuffer, Accumulate, PrjFrameBuffer, PrjImage, TextureSlot, Texture, Flat, Smooth,
                   NoPerspective, GeometryShader, PassAll, Filter_, SamplerOut, ScreenOut, MultiOut,
                   AccumulationContext> {
    using SumOf::SumOf;

    // Out of line: copying, moving and destroying a 38-way variant is much code, built once here
    // rather than in every file that handles nodes.
    Exp();
    Exp(const Exp&);
    Exp(Exp&&) noexcept;
    Exp& operator=(const Exp&);
    Exp& operator=(Exp&&) noexcept;
    ~Exp();
};
VEXLIN_VALUE_SERVICES(Exp);
// The hash that agrees with the key order of nodes (Generic.hpp), built once here.
std::uint64_t keyHash(const Exp& node);

// The expression children of a node, in field order (list fields in list order).
Ids expChildren(const Exp& node);
// The pipeline children of a node (only Transform, Reassemble, Rasterize, Accumulate,
// PrjFrameBuffer and PrjImage have any).
Ids gpChildren(const Exp& node);

// ---------------------------------------------------------------------------------------------
// Reachability arrays.

struct DAG;

// An array of reachability lists, one entry per node id.
class UniverseArray {
public:
    // No entries.
    UniverseArray();
    // The given entries, as they are.
    explicit UniverseArray(std::vector<std::vector<Exp>> entries);

    std::int64_t size() const;
    // Entry `id`; an id outside 0 .. size()-1 is a fatal error.
    std::vector<Exp> at(std::int64_t id) const;
    // Appends entry `id` to `out` (same checks as `at`).
    void appendTo(std::int64_t id, std::vector<Exp>& out) const;

    struct Data;

private:
    explicit UniverseArray(std::shared_ptr<const Data> data);
    friend UniverseArray mkExpUni(const DAG& dag);
    friend UniverseArray mkGPUni(const DAG& dag);
    friend void showsPrec(std::string& out, int level, const UniverseArray& array);

    std::shared_ptr<const Data> data_;
};

// "fromList [[...],[...]]", wrapped at level 11 and above.
void showsPrec(std::string& out, int level, const UniverseArray& array);

// ---------------------------------------------------------------------------------------------
// The node store.

struct DAG {
    Util::BiMap<Exp> dagExp;
    Util::IntMap<Ty> dagTy;
    Util::IntMap<std::int64_t> dagCount;
    UniverseArray expUniverseV;
    UniverseArray gpUniverseV;

    static constexpr std::string_view name = "DAG";
    static constexpr auto fields =
        std::make_tuple(&DAG::dagExp, &DAG::dagTy, &DAG::dagCount, &DAG::expUniverseV, &DAG::gpUniverseV);
    static constexpr std::array<std::string_view, 5> fieldNames{"dagExp", "dagTy", "dagCount", "expUniverseV",
                                                                "gpUniverseV"};
};
VEXLIN_SHOW_SERVICE(DAG);

DAG emptyDAG();

// The id of `node` in the store: an equal node's id (its count raised by one, `ty` ignored), or
// the next id (the number of nodes) with type `ty` and count 1.
std::int64_t hashcons(DAG& dag, Ty ty, Exp node);
// Counts one more request of the stored node `id`, as `hashcons` does when it finds the node: a
// converter that reuses an id it requested before records the repeated request with this instead of
// looking the node up again. An id the store lacks changes nothing.
void countRequest(DAG& dag, std::int64_t id);

const Exp& toExp(const DAG& dag, std::int64_t id);
std::int64_t toExpId(const DAG& dag, const Exp& node);
const Ty& expType(const DAG& dag, const Exp& node);
std::int64_t expCount(const DAG& dag, const Exp& node);
const Ty& expIdType(const DAG& dag, std::int64_t id);
std::int64_t expIdCount(const DAG& dag, std::int64_t id);

// ---------------------------------------------------------------------------------------------
// Reachability lists.

// Per id: the node and every node reachable through expression children, ascending id order.
UniverseArray mkExpUni(const DAG& dag);
// Per id: the node and every node reachable through pipeline children, descending id order.
UniverseArray mkGPUni(const DAG& dag);

// The one-node steps of the two arrays over id sets: {id} and the sets of the node's children,
// read from `sets` (the sets of ids 0 .. id-1); a child outside `sets` is a fatal error.
using IdSet = std::set<std::int64_t>;
IdSet expUniverse(std::int64_t id, const Exp& node, const Array<IdSet>& sets);
IdSet gpUniverse(std::int64_t id, const Exp& node, const Array<IdSet>& sets);

// ---------------------------------------------------------------------------------------------
// The graph builder.

class N {
public:
    using Step = std::function<std::int64_t(DAG&)>;

    explicit N(Step step);

    // Runs the step on `dag` and yields the node id.
    std::int64_t unN(DAG& dag) const { return (*step_)(dag); }

private:
    std::shared_ptr<const Step> step_;
};

using Ns = std::vector<N>;
using Attributes = std::vector<std::pair<ByteString, InputType>>;
using FragmentOperations = std::vector<FragmentOperation>;

// The construction interface, deferred forms. Children run left to right in argument order.
N let_(N x, std::function<N(N)> f);
N lam(Ty t, N b);
N body(N e);
N var(Ty t, std::int64_t level, std::string text);
N apply(Ty t, N f, N x);
N const_(Ty t, Value v);
N primVar(Ty t, ByteString name);
N uni(Ty t, ByteString name);
N tup(Ty t, Ns xs);
N prj(Ty t, std::int64_t offset, N e);
N cond(Ty t, N c, N a, N b);
N primApp(Ty t, PrimFun p, N a);
N sampler(Ty t, Filter f, EdgeMode m, N tex);
N loop(Ty t, N a, N b, N c, N d);
N vertexOut(N p, N s, Ns cs, Ns os);
N geometryOut(N a, N b, N c, Ns xs, Ns ys);
N fragmentOut(Ns xs);
N fragmentOutDepth(N d, Ns xs);
N fragmentOutRastDepth(Ns xs);
N fetch(ByteString slot, FetchPrimitive prim, Attributes attributes);
N transform(N f, N s);
N reassemble(N g, N s);
N rasterize(RasterContext ctx, N s);
N frameBuffer(std::vector<Image> images);
N accumulationContext(std::optional<N> viewport, FragmentOperations ops);
N accumulate(N a, N b, N c, N d, N e);
N prjFrameBuffer(ByteString name, std::int64_t index, N fb);
N prjImage(ByteString name, std::int64_t index, N img);
N textureSlot(ByteString name, TextureType tt);
N texture(TextureType tt, Value size, MipMap mip, Ns images);
N flat(N e);
N smooth(N e);
N noPerspective(N e);
N geometryShader(std::int64_t n, OutputPrimitive prim, std::int64_t maxVertices, N a, N b, N c);
N passAll();
N filter_(N f);
N samplerOut(ByteString name, N s);
N screenOut(N img);
N multiOut(Ns xs);

// Direct forms: the same nodes under the same types, stored at once from child ids.
std::int64_t lam(DAG& dag, Ty t, std::int64_t b);
std::int64_t body(DAG& dag, std::int64_t e);
std::int64_t var(DAG& dag, Ty t, std::int64_t level, std::string text);
std::int64_t apply(DAG& dag, Ty t, std::int64_t f, std::int64_t x);
std::int64_t const_(DAG& dag, Ty t, Value v);
std::int64_t primVar(DAG& dag, Ty t, ByteString name);
std::int64_t uni(DAG& dag, Ty t, ByteString name);
std::int64_t tup(DAG& dag, Ty t, Ids xs);
std::int64_t prj(DAG& dag, Ty t, std::int64_t offset, std::int64_t e);
std::int64_t cond(DAG& dag, Ty t, std::int64_t c, std::int64_t a, std::int64_t b);
std::int64_t primApp(DAG& dag, Ty t, PrimFun p, std::int64_t a);
std::int64_t sampler(DAG& dag, Ty t, Filter f, EdgeMode m, std::int64_t tex);
std::int64_t loop(DAG& dag, Ty t, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);
std::int64_t vertexOut(DAG& dag, std::int64_t p, std::int64_t s, Ids cs, Ids os);
std::int64_t geometryOut(DAG& dag, std::int64_t a, std::int64_t b, std::int64_t c, Ids xs, Ids ys);
std::int64_t fragmentOut(DAG& dag, Ids xs);
std::int64_t fragmentOutDepth(DAG& dag, std::int64_t d, Ids xs);
std::int64_t fragmentOutRastDepth(DAG& dag, Ids xs);
std::int64_t fetch(DAG& dag, ByteString slot, FetchPrimitive prim, Attributes attributes);
std::int64_t transform(DAG& dag, std::int64_t f, std::int64_t s);
std::int64_t reassemble(DAG& dag, std::int64_t g, std::int64_t s);
std::int64_t rasterize(DAG& dag, RasterContext ctx, std::int64_t s);
std::int64_t frameBuffer(DAG& dag, std::vector<Image> images);
std::int64_t accumulationContext(DAG& dag, std::optional<std::int64_t> viewport, FragmentOperations ops);
std::int64_t accumulate(DAG& dag, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, std::int64_t e);
std::int64_t prjFrameBuffer(DAG& dag, ByteString name, std::int64_t index, std::int64_t fb);
std::int64_t prjImage(DAG& dag, ByteString name, std::int64_t index, std::int64_t img);
std::int64_t textureSlot(DAG& dag, ByteString name, TextureType tt);
std::int64_t texture(DAG& dag, TextureType tt, Value size, MipMap mip, Ids images);
std::int64_t flat(DAG& dag, std::int64_t e);
std::int64_t smooth(DAG& dag, std::int64_t e);
std::int64_t noPerspective(DAG& dag, std::int64_t e);
std::int64_t geometryShader(DAG& dag, std::int64_t n, OutputPrimitive prim, std::int64_t maxVertices, std::int64_t a,
                            std::int64_t b, std::int64_t c);
std::int64_t passAll(DAG& dag);
std::int64_t filter_(DAG& dag, std::int64_t f);
std::int64_t samplerOut(DAG& dag, ByteString name, std::int64_t s);
std::int64_t screenOut(DAG& dag, std::int64_t img);
std::int64_t multiOut(DAG& dag, Ids xs);

} // namespace Vexlin::Core
