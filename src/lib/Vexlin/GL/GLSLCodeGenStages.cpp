// The shader stage generators: vertex, geometry and fragment shader texts.

#include "Vexlin/GL/GLSLCodeGen.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Traversals.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <algorithm>
#include <set>

namespace Vexlin::GL::GLSLCodeGen {

using Core::DAG;
using Core::Exp;
using Core::InputType;
using detail::stepPatternFailure;
namespace S = GLSLSyntax;

namespace {

// ---------------------------------------------------------------------------------------------
// Building blocks shared by the stages.

constexpr std::string_view versionLine = "#version 150 core";
constexpr std::string_view extensionLine = "#extension GL_EXT_gpu_shader4 : enable";
constexpr std::string_view bitEncodingLine = "#extension GL_ARB_shader_bit_encoding : enable";
constexpr std::string_view mainLine = "void main ()";

// The first lines of a stage reaching `nodes`: the version, the extension every stage enables,
// and the one that GLSL 1.50 needs for the bit casts, only when the stage uses one of them.
std::vector<std::string> stageHeader(const std::vector<Exp>& nodes)
{
    // GLSL wants #version ahead of everything else and #extension lines ahead of ordinary tokens,
    // so these come first and later additions to the header are appended behind them.
    std::vector<std::string> header{std::string(versionLine), std::string(extensionLine)};
    // One bit cast anywhere among the nodes is enough. The answer is only as good as the list
    // passed in, so callers collect the nodes of all the functions whose code ends up in the
    // stage.
    const bool castsBits = std::any_of(nodes.begin(), nodes.end(), [](const Exp& node) {
        const auto* app = node.getIf<Core::PrimApp>();
        return app && (app->prim == Core::PrimFun::PrimFloatBitsToInt ||
                       app->prim == Core::PrimFun::PrimFloatBitsToUInt ||
                       app->prim == Core::PrimFun::PrimIntBitsToFloat ||
                       app->prim == Core::PrimFun::PrimUIntBitsToFloat);
    });
    if (castsBits) {
        header.emplace_back(bitEncodingLine);
    }
    return header;
}

// (name, type) pairs, ordered by name (byte by byte) and then by type, each once.
using NamedTypes = std::set<std::pair<std::string, InputType>>;

// Where a stage reports a uniform or sampler that breaks the collection's rules.
struct CollectionSpans {
    std::string_view uniformNotSingle;
    std::string_view samplerMissing;
    std::string_view samplerNotSingle;
};

// The strings are keys into glslCodeGenSource. The three tables differ so that the same broken
// rule is reported at a different position for each stage, while the collecting functions below
// stay shared.
constexpr CollectionSpans vertexSpans{"523:109-132", "524:142-170", "524:112-135"};
constexpr CollectionSpans geometrySpans{"571:92-115", "572:125-160", "572:95-118"};
constexpr CollectionSpans fragmentSpans{"732:84-107", "733:117-145", "733:87-110"};

// Uniforms and samplers must have a single, non-tuple type, since one declaration carries one GLSL
// type. The dereference at the end relies on the failure call not returning.
InputType singleType(const DAG& dag, const Exp& node, std::string_view span)
{
    const auto* single = Core::expType(dag, node).getIf<Core::Single>();
    if (!single) {
        irrefutablePattern(glslCodeGenSource.at(span), "Single t");
    }
    return single->type;
}

// Several nodes may read the same uniform; the set folds them into one entry, so it is declared
// once. Its ordering also makes the declarations independent of the order in which the graph was
// walked.
NamedTypes stageUniforms(const DAG& dag, const std::vector<Exp>& nodes, const CollectionSpans& spans)
{
    NamedTypes out;
    for (const Exp& node : nodes) {
        if (const auto* u = node.getIf<Core::Uni>()) {
            out.emplace(u->uniform.bytes, singleType(dag, node, spans.uniformNotSingle));
        }
    }
    return out;
}

// Works like stageUniforms, except that a sampler node carries no name of its own here: the whole
// node is the key into the map. A sampler that is reached but absent from the map stops the
// generation.
NamedTypes stageSamplers(const DAG& dag, const SamplerNameMap& samplers, const std::vector<Exp>& nodes,
                         const CollectionSpans& spans)
{
    NamedTypes out;
    for (const Exp& node : nodes) {
        if (node.is<Core::Sampler>()) {
            auto it = samplers.find(node);
            if (it == samplers.end()) {
                irrefutablePattern(glslCodeGenSource.at(spans.samplerMissing), "Just name");
            }
            out.emplace(it->second, singleType(dag, node, spans.samplerNotSingle));
        }
    }
    return out;
}

S::Declaration declaration(std::vector<std::string> qualifiers, InputType t, std::string name,
                           bool array = false)
{
    return S::Declaration{std::move(qualifiers), toGLSLType(t), std::move(name), array, std::nullopt};
}

// Serves both collections: stageText passes the samplers through here too, because GLSL declares
// samplers with the `uniform` qualifier as well.
std::vector<S::Declaration> declareUniforms(const NamedTypes& set)
{
    std::vector<S::Declaration> out;
    for (const auto& [name, t] : set) {
        out.push_back(declaration({"uniform"}, t, name));
    }
    return out;
}

// `<interpolation> <direction> T name;` ("in" or "out"), or `... name[];` for the input arrays of a
// geometry stage.
std::vector<S::Declaration> declareInterpolated(const std::vector<StageOutput>& values, const char* direction,
                                                bool arrays = false)
{
    std::vector<S::Declaration> out;
    for (const StageOutput& o : values) {
        // The interpolation word has to stand before the direction: GLSL 1.50 fixes the order of
        // qualifiers and rejects `out smooth`.
        out.push_back(declaration({std::string(interpolationWord(o.outputInterpolation)), direction},
                                  o.outputType, o.outputName.bytes, arrays));
    }
    return out;
}

// The sections of a stage text, each followed by one line feed.
std::string assemble(const std::vector<std::string>& sections)
{
    std::string out;
    for (const std::string& s : sections) {
        out += s;
        out += '\n';
    }
    return out;
}

// Lays out a whole stage: header, uniforms, samplers, inputs, outputs, then main with its body.
// Declarations must precede main because GLSL resolves names in reading order. Anything a stage
// needs above its declarations, such as the geometry layouts, has to be in the header already.
std::string stageText(std::vector<std::string> header, const NamedTypes& uniforms, const NamedTypes& samplers,
                      const std::vector<S::Declaration>& inputs, const std::vector<S::Declaration>& outputs,
                      const std::vector<Stmt>& body)
{
    std::vector<std::string> sections = std::move(header);
    sections.push_back(S::renderDeclarations(declareUniforms(uniforms)));
    sections.push_back(S::renderDeclarations(declareUniforms(samplers)));
    sections.push_back(S::renderDeclarations(inputs));
    sections.push_back(S::renderDeclarations(outputs));
    sections.emplace_back(mainLine);
    sections.push_back(S::renderBody(body));
    return assemble(sections);
}

// Prefix "v" with 3 gives "v3". Outputs and state variables get their names here, so prefixes used
// within one stage must differ.
std::string indexed(std::string_view prefix, std::size_t k)
{
    return std::string(prefix) + std::to_string(k);
}

// The subscript is part of the variable's name, which lets a clip distance be passed to
// emitAssignments as an ordinary target beside gl_Position.
Expr clipDistanceTarget(std::size_t k)
{
    return S::variable("gl_ClipDistance[" + std::to_string(k) + "]");
}

// An interpolated output: its interpolation, its expressions and their types.
struct Interpolated {
    Interpolation interpolation;
    ExpValue value;
    // Runs parallel to `value`: types[k] belongs to value[k].
    std::vector<InputType> types;
};

// One output per component of the interpolated values, named `<prefix><k>` in order, with the
// assignments of the components to them.
void flattenOutputs(const std::vector<Interpolated>& outputs, std::string_view prefix,
                    std::vector<StageOutput>& description, ExpValue& targets, ExpValue& values)
{
    // The number in a name is the size of `description` at that moment, so numbering runs on
    // across outputs. With prefix "v", an output of two components followed by one of a single
    // component gives v0, v1 and v2. `description` must start empty for the names to begin at 0,
    // whereas `targets` and `values` may hold earlier entries as long as both have the same
    // length.
    for (const Interpolated& o : outputs) {
        // Pairs components up to the shorter list, so neither index can run past its end.
        const std::size_t n = std::min(o.value.size(), o.types.size());
        for (std::size_t k = 0; k < n; ++k) {
            const std::string name = indexed(prefix, description.size());
            description.push_back({name, o.interpolation, o.types[k]});
            targets.push_back(S::variable(name));
            values.push_back(o.value[k]);
        }
    }
}

// The translation of one stage's function bodies: graph, samplers and the one stage input.
struct Stage {
    // Graph, sampler map and state are held by reference and must outlive the Stage. The geometry
    // generator builds three of these over one state, each with its own inputs, and so writes all
    // three functions into a single main.
    const DAG& dag;
    const SamplerNameMap& samplers;
    StageInputs inputs;
    TranslationState& state;

    // Translating can append temporaries to the shared state, so the order of these calls is also
    // the order of the generated statements.
    ExpValue exp(std::int64_t id) const { return codeGenExp(dag, samplers, inputs, id, state); }

    // Joins the translations end to end. An id that translates to several expressions contributes
    // all of them, so the result can be longer than `ids`.
    ExpValue exps(const Core::Ids& ids) const
    {
        ExpValue out;
        for (std::int64_t id : ids) {
            ExpValue v = exp(id);
            out.insert(out.end(), v.begin(), v.end());
        }
        return out;
    }

    // The node must be one of the three interpolation wrappers. The wrapper itself is not
    // translated: it only picks the qualifier, while the expressions and their types both come
    // from the node inside it. The caller supplies the span because the vertex and geometry stages
    // report a bad node at different positions.
    Interpolated interpolated(std::int64_t id, std::string_view span) const
    {
        const Exp& node = Core::toExp(dag, id);
        std::int64_t value = 0;
        // The initial value doubles as the answer for a Smooth node, which is why that branch sets
        // nothing but the value.
        Interpolation interpolation = Interpolation::Smooth;
        if (const auto* f = node.getIf<Core::Flat>()) {
            interpolation = Interpolation::Flat;
            value = f->value;
        } else if (const auto* s = node.getIf<Core::Smooth>()) {
            value = s->value;
        } else if (const auto* n = node.getIf<Core::NoPerspective>()) {
            interpolation = Interpolation::NoPerspective;
            value = n->value;
        } else {
            nonExhaustive(glslCodeGenSource.at(span), "function genIExp");
        }
        ExpValue v = exp(value);
        return {interpolation, std::move(v), codeGenType(Core::expIdType(dag, value))};
    }
};

// Follows `Lam` nodes down to the `Body`; the id of the node it holds.
std::optional<std::int64_t> bodyResult(const DAG& dag, const Exp& function)
{
    // Accepts any number of nested Lam nodes, including none. A chain that ends in something other
    // than Body yields an empty result instead of a failure, leaving each caller to report it with
    // its own position.
    const Exp* node = &function;
    while (const auto* lam = node->getIf<Core::Lam>()) {
        node = &Core::toExp(dag, lam->body);
    }
    if (const auto* body = node->getIf<Core::Body>()) {
        return body->result;
    }
    return std::nullopt;
}

// The node `bodyResult` finds.
const Exp* walkToBody(const DAG& dag, const Exp& function)
{
    const std::optional<std::int64_t> result = bodyResult(dag, function);
    return result ? &Core::toExp(dag, *result) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Geometry stage.

std::string_view inputPrimitiveWord(Core::FetchPrimitive p)
{
    switch (p) {
    case Core::FetchPrimitive::Points:
        return "points";
    case Core::FetchPrimitive::Lines:
        return "lines";
    case Core::FetchPrimitive::Triangles:
        return "triangles";
    case Core::FetchPrimitive::LinesAdjacency:
        return "lines_adjacency";
    case Core::FetchPrimitive::TrianglesAdjacency:
        return "triangles_adjacency";
    }
    // The switch has no default case, so the compiler can warn about an enumerator without a word.
    // A value outside the enumeration falls through to this call, as it does in the other word
    // functions.
    fatal("FetchPrimitive: no alternative with index " + std::to_string(static_cast<int>(p)));
}

std::string_view outputPrimitiveWord(Core::OutputPrimitive p)
{
    switch (p) {
    // Geometry shaders can emit only points, line strips and triangle strips, so separate
    // triangles are made by ending the strip after each primitive's vertices.
    case Core::OutputPrimitive::TrianglesOutput:
        return "triangle_strip";
    case Core::OutputPrimitive::LinesOutput:
        return "line_strip";
    case Core::OutputPrimitive::PointsOutput:
        return "points";
    }
    fatal("OutputPrimitive: no alternative with index " + std::to_string(static_cast<int>(p)));
}

// The body expression of one of a geometry shader's functions.
std::int64_t functionBody(const DAG& dag, std::int64_t id)
{
    // Stricter than bodyResult: exactly one Lam directly around a Body. A second nested Lam fails
    // the Body check, since these functions take a single input.
    const auto* lam = Core::toExp(dag, id).getIf<Core::Lam>();
    if (!lam) {
        irrefutablePattern(glslCodeGenSource.at("677:9-29"), "Lam f");
    }
    const auto* body = Core::toExp(dag, lam->body).getIf<Core::Body>();
    if (!body) {
        irrefutablePattern(glslCodeGenSource.at("678:9-29"), "Body b");
    }
    return body->result;
}

// A vertex record: position, point size, clip distances, outputs.
const Core::Tuple* vertexRecord(const Core::Ty& ty)
{
    // Yields null for any other shape, which lets geometryStageInputs probe a type before deciding
    // what it is. Only the member count and the first two members are compared; clip distances and
    // outputs may have any type.
    const auto* t = ty.getIf<Core::Tuple>();
    if (!t || t->members.size() != 4 || t->members[0] != Core::Ty(Core::Single{InputType::V4F}) ||
        t->members[1] != Core::Ty(Core::Single{InputType::Float})) {
        return nullptr;
    }
    return t;
}

// What the primitive setup function reads: per input vertex its position, point size, clip
// distances and the previous stage's values.
ExpValue geometryStageInputs(const DAG& dag, const std::vector<StageOutput>& previous, std::int64_t setup)
{
    // Two shapes are accepted: a tuple whose first member is a vertex record, meaning one member
    // per input vertex, or a lone vertex record, meaning one vertex.
    const Core::Ty& ty = Core::expIdType(dag, setup);
    std::size_t vertices = 1;
    const Core::Tuple* record = nullptr;
    const auto* tuple = ty.getIf<Core::Tuple>();
    // A lone vertex record is a tuple too, but its first member is a V4F and not a record, so it
    // fails this test and reaches the next branch. Only the first member is examined; its number
    // of clip distances is then used for all the vertices.
    if (tuple && !tuple->members.empty() && (record = vertexRecord(tuple->members[0]))) {
        vertices = tuple->members.size();
    } else if (!(record = vertexRecord(ty))) {
        fatal("clipsTy error: " + Core::show(ty));
    }
    // A negative size is raised to 0 before the conversion, which would otherwise turn it into a
    // huge unsigned count.
    const auto clips = static_cast<std::size_t>(std::max<std::int64_t>(0, Core::tySize(record->members[2])));
    // The list is flat, vertex after vertex. Three vertices with one clip distance and two
    // previous outputs give 3 * (2 + 1 + 2) = 15 expressions.
    ExpValue out;
    for (std::size_t i = 0; i < vertices; ++i) {
        const std::string vertex = "gl_in[" + std::to_string(i) + "].";
        out.push_back(S::variable(vertex + "gl_Position"));
        out.push_back(S::variable(vertex + "gl_PointSize"));
        for (std::size_t k = 0; k < clips; ++k) {
            out.push_back(S::variable(vertex + "gl_ClipDistance[" + std::to_string(k) + "]"));
        }
        for (const StageOutput& o : previous) {
            // The previous stage's outputs arrive as one array per name, indexed by vertex: its v0
            // is read as v0[2] for the third vertex. The matching declarations come from
            // declareInterpolated with `arrays` set.
            out.push_back(S::variable(o.outputName.bytes + "[" + std::to_string(i) + "]"));
        }
    }
    return out;
}

// Declares `T <prefix><k> = <value>;` for every value with a type; the variables.
ExpValue declareStates(const ExpValue& values, const std::vector<InputType>& types, std::string_view prefix,
                       TranslationState& state)
{
    // The returned variables take the place of the initial values: the next Stage reads them as
    // its input, so the loop body sees whatever the last state update stored. Two values with
    // prefix "statePrim_" become statePrim_0 and statePrim_1.
    ExpValue vars;
    const std::size_t n = std::min(values.size(), types.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::string name = indexed(prefix, k);
        state.append(S::declareVariable(toGLSLType(types[k]), name, values[k]));
        vars.push_back(S::variable(name));
    }
    return vars;
}

// Builds `for (; counter > 0; counter--)`. The counter must be declared before the loop and is
// used up by it: starting at 3, the body runs with 3, 2 and 1. A count of zero or less skips the
// body.
Stmt countedLoop(const std::string& counter, std::vector<Stmt> body)
{
    return S::forStmt(std::nullopt, S::binary(S::Op::Greater, S::variable(counter), S::intConstant(0)),
                      S::postDecrement(S::variable(counter)), S::compound(std::move(body)));
}

Stmt callStmt(const char* name)
{
    return S::expressionStmt(S::functionCall(name, {}));
}

// ---------------------------------------------------------------------------------------------
// Fragment stage.

struct FragmentResult {
    Core::Ids colours;
    // Empty when the shader leaves gl_FragDepth alone; codeGenFragmentShader then emits no
    // assignment to it.
    std::optional<std::int64_t> depth;
};

FragmentResult fragmentResult(const DAG& dag, const Exp& function)
{
    const Exp* result = walkToBody(dag, function);
    if (!result) {
        nonExhaustive(glslCodeGenSource.at("(695,5)-(699,45)"), "function cvt");
    }
    if (const auto* out = result->getIf<Core::FragmentOut>()) {
        return {out->colors, std::nullopt};
    }
    if (const auto* out = result->getIf<Core::FragmentOutDepth>()) {
        return {out->colors, out->depth};
    }
    if (const auto* out = result->getIf<Core::FragmentOutRastDepth>()) {
        // No depth expression is returned here because a fragment shader that does not write
        // gl_FragDepth keeps the depth computed by the rasterizer.
        return {out->colors, std::nullopt};
    }
    nonExhaustive(glslCodeGenSource.at("(696,26)-(699,45)"), "case");
}

} // namespace

// Both sides of a stage boundary get their word from the same StageOutput, so the `out` of one
// stage and the `in` of the next carry the same qualifier, as GLSL 1.50 requires.
std::string_view interpolationWord(Interpolation i)
{
    switch (i) {
    case Interpolation::Smooth:
        return "smooth";
    case Interpolation::Flat:
        return "flat";
    case Interpolation::NoPerspective:
        return "noperspective";
    }
    fatal("Interpolation: no alternative with index " + std::to_string(static_cast<int>(i)));
}

// ---------------------------------------------------------------------------------------------

VertexShaderCode codeGenVertexShader(const DAG& dag, const SamplerNameMap& samplers,
                                     const Core::Attributes& attributes, const Exp& vertexFunction)
{
    const Exp* result = walkToBody(dag, vertexFunction);
    if (!result) {
        nonExhaustive(glslCodeGenSource.at("(505,5)-(534,57)"), "function cvt");
    }
    const auto* out = result->getIf<Core::VertexOut>();
    if (!out) {
        irrefutablePattern(glslCodeGenSource.at("520:9-57"), "VertexOut pE sE cE oE");
    }

    // The attributes together form the function's one input, in the order of `attributes`.
    // Variables and declarations are built in the same loop so that they cannot drift apart.
    ExpValue attributeVariables;
    std::vector<S::Declaration> inputs;
    for (const auto& [name, t] : attributes) {
        attributeVariables.push_back(S::variable(name.bytes));
        inputs.push_back(declaration({"in"}, t, name.bytes));
    }
    TranslationState state;
    const Stage stage{dag, samplers, {attributeVariables}, state};
    const ExpValue position = stage.exp(out->position);
    // `position[0]` is read further down, so anything but exactly one expression has to stop here.
    // The point size is held to the same rule.
    if (position.size() != 1) {
        irrefutablePattern(glslCodeGenSource.at("529:17-66"), "[posE]");
    }
    const ExpValue pointSize = stage.exp(out->pointSize);
    if (pointSize.size() != 1) {
        stepPatternFailure("530:13-20");
    }
    const ExpValue clips = stage.exps(out->clipDistances);
    std::vector<Interpolated> interpolated;
    for (std::int64_t id : out->outputs) {
        interpolated.push_back(stage.interpolated(id, "(500,5)-(502,98)"));
    }

    VertexShaderCode code;
    // targets[i] receives values[i]. Whatever is added below must extend both lists together.
    ExpValue targets{S::variable("gl_Position"), S::variable("gl_PointSize")};
    ExpValue values{position[0], pointSize[0]};
    // Fills code.outputs as well. Those names, v0 onwards, are what the following stage receives
    // as its inputs, so the two texts are linked by name.
    flattenOutputs(interpolated, "v", code.outputs, targets, values);
    for (std::size_t k = 0; k < clips.size(); ++k) {
        targets.push_back(clipDistanceTarget(k));
        values.push_back(clips[k]);
    }
    // Assignments come after all the translation calls, so the temporaries those calls put into
    // the state already stand above them.
    emitAssignments(targets, values, state);

    // The same set of nodes decides the extension lines, the uniforms and the samplers, so a
    // uniform that the result does not reach is not declared.
    const std::vector<Exp> reached = Core::expUniverse_(dag, *result);
    code.text = stageText(stageHeader(reached), stageUniforms(dag, reached, vertexSpans),
                          stageSamplers(dag, samplers, reached, vertexSpans), inputs,
                          declareInterpolated(code.outputs, "out"), state.statements());
    return code;
}

GeometryShaderCode codeGenGeometryShader(const DAG& dag, const SamplerNameMap& samplers,
                                         Core::FetchPrimitive input, const std::vector<StageOutput>& previous,
                                         const Exp& geometryShader)
{
    const auto* gs = geometryShader.getIf<Core::GeometryShader>();
    if (!gs) {
        nonExhaustive(glslCodeGenSource.at("(542,1)-(678,29)"), "function codeGenGeometryShader");
    }
    TranslationState state;

    // Once per input primitive: the primitive state and the number of primitives.
    const std::int64_t setupBody = functionBody(dag, gs->primitives);
    const Stage setup{dag, samplers, {geometryStageInputs(dag, previous, gs->primitives)}, state};
    // The setup translates to one flat list: the initial primitive state followed by the number of
    // primitives. Of three expressions, the first two become statePrim_0 and statePrim_1, and the
    // third initialises primCnt.
    ExpValue primState = setup.exp(setupBody);
    if (primState.empty()) {
        irrefutablePattern(glslCodeGenSource.at("625:13-68"), "(primStateE, [primCntE])");
    }
    const Expr primCount = primState.back();
    primState.pop_back();
    std::vector<InputType> primTypes;
    // With no state left, the count was the only expression and the body's type need not be a
    // tuple, so the type is looked up only when there is state to declare.
    if (!primState.empty()) {
        const auto* members = Core::expIdType(dag, setupBody).getIf<Core::Tuple>();
        if (!members) {
            irrefutablePattern(glslCodeGenSource.at("608:13-52"), "Tuple primTys");
        }
        // The last member is the type of the count, which was already taken off primState;
        // dropping it keeps types and values parallel.
        std::vector<Core::Ty> stateMembers = members->members;
        if (!stateMembers.empty()) {
            stateMembers.pop_back();
        }
        primTypes = codeGenType(Core::Tuple{std::move(stateMembers)});
    }
    const ExpValue primVars = declareStates(primState, primTypes, "statePrim_", state);
    state.append(S::declareVariable(S::BasicType::Int, "primCnt", primCount));

    // Once per emitted primitive: its id and layer, the next primitive state, the vertex state and
    // the number of vertices.
    state.beginBlock();
    // From here to the matching endBlock, statements collect in the body of the primCnt loop. The
    // vertex block opened later nests inside it and is closed first.
    state.bindLevel(0);
    // The input is now the declared variables, not the setup's expressions, so the same generated
    // code works for each pass of the loop.
    const Stage primitive{dag, samplers, {primVars}, state};
    const ExpValue perPrimitive = primitive.exp(functionBody(dag, gs->vertices));
    if (perPrimitive.size() < 2) {
        stepPatternFailure("633:17-52");
    }
    // The list holds id, layer, next primitive state, vertex state, vertex count. With two
    // primitive states and seven expressions, 2 and 3 are the next state, 4 and 5 the vertex state
    // and 6 the count. If the list is too short, the minimum keeps the iterators in range and the
    // empty vertex state is caught below.
    const std::size_t nextCount = std::min(primState.size(), perPrimitive.size() - 2);
    const ExpValue nextPrim(perPrimitive.begin() + 2,
                            perPrimitive.begin() + 2 + static_cast<std::ptrdiff_t>(nextCount));
    ExpValue vertState(perPrimitive.begin() + 2 + static_cast<std::ptrdiff_t>(nextCount), perPrimitive.end());
    if (vertState.empty()) {
        irrefutablePattern(glslCodeGenSource.at("635:21-71"), "(stVertE, [vertCntE])");
    }
    const Expr vertCount = vertState.back();
    vertState.pop_back();
    std::vector<InputType> vertTypes;
    if (!vertState.empty()) {
        vertTypes = codeGenType(Core::expIdType(dag, gs->emit));
    }
    // Declared inside the primitive loop, so vertex state and vertCnt start afresh for each
    // primitive; the vertex loop has run the counter down by the time the next one begins.
    const ExpValue vertVars = declareStates(vertState, vertTypes, "stateVert_", state);
    state.append(S::declareVariable(S::BasicType::Int, "vertCnt", vertCount));
    state.append(S::assignStmt(S::variable("gl_PrimitiveID"), perPrimitive[0]));
    state.append(S::assignStmt(S::variable("gl_Layer"), perPrimitive[1]));

    // Once per emitted vertex.
    const std::int64_t emitBody = functionBody(dag, gs->emit);
    const auto* out = Core::toExp(dag, emitBody).getIf<Core::GeometryOut>();
    if (!out) {
        irrefutablePattern(glslCodeGenSource.at("606:13-60"), "GeometryOut stE pE sE cE oE");
    }
    state.beginBlock();
    state.bindLevel(0);
    const Stage vertex{dag, samplers, {vertVars}, state};
    // Translated here but stored only after EmitVertex, so that the emitted vertex is computed
    // from the current state and not from the next one.
    const ExpValue nextVert = vertex.exp(out->vertexState);
    const ExpValue position = vertex.exp(out->position);
    if (position.size() != 1) {
        stepPatternFailure("645:25-30");
    }
    const ExpValue pointSize = vertex.exp(out->pointSize);
    if (pointSize.size() != 1) {
        stepPatternFailure("646:25-31");
    }
    const ExpValue clips = vertex.exps(out->clipDistances);
    std::vector<Interpolated> interpolated;
    for (std::int64_t id : out->outputs) {
        interpolated.push_back(vertex.interpolated(id, "(590,5)-(592,106)"));
    }
    GeometryShaderCode code;
    ExpValue targets{S::variable("gl_Position"), S::variable("gl_PointSize")};
    ExpValue values{position[0], pointSize[0]};
    for (std::size_t k = 0; k < clips.size(); ++k) {
        targets.push_back(clipDistanceTarget(k));
        values.push_back(clips[k]);
    }
    flattenOutputs(interpolated, "g", code.outputs, targets, values);
    emitAssignments(targets, values, state);
    state.append(callStmt("EmitVertex"));
    // Must follow the output assignments and EmitVertex: those read the stateVert_ variables that
    // this overwrites.
    emitStateUpdate(vertVars, nextVert, vertTypes, "nextVert_", state);
    // Closing the vertex block hands back its statements and makes the primitive block current
    // again, which is where the loop is then appended.
    std::vector<Stmt> vertexLoop = state.endBlock();

    state.append(countedLoop("vertCnt", std::move(vertexLoop)));
    // Stands after the vertex loop but inside the primitive loop, so each pass ends its own strip
    // and the next primitive does not join on to it.
    state.append(callStmt("EndPrimitive"));
    // Comes last in the pass because the vertex count and the initial vertex state are computed
    // from the old primitive state.
    emitStateUpdate(primVars, nextPrim, primTypes, "nextPrim_", state);
    std::vector<Stmt> primitiveLoop = state.endBlock();
    state.append(countedLoop("primCnt", std::move(primitiveLoop)));

    // Starts at the whole shader node and not at one body, since main contains the code of the
    // setup, primitive and vertex functions together.
    const std::vector<Exp> reached = Core::expUniverse_(dag, geometryShader);
    std::vector<std::string> header = stageHeader(reached);
    // The input layout has to precede the declarations: the unsized `name[]` inputs take their
    // length from the input primitive.
    header.push_back("layout(" + std::string(inputPrimitiveWord(input)) + ") in;");
    // The limit covers all vertices emitted for one input primitive, across both loops: two strips
    // of three vertices need at least 6.
    header.push_back("layout (" + std::string(outputPrimitiveWord(gs->primitive)) +
                     ", max_vertices=" + std::to_string(gs->maxVertices) + ") out;");
    code.text = stageText(header, stageUniforms(dag, reached, geometrySpans),
                          stageSamplers(dag, samplers, reached, geometrySpans),
                          declareInterpolated(previous, "in", true), declareInterpolated(code.outputs, "out"),
                          state.statements());
    return code;
}

FragmentShaderCode codeGenFragmentShader(const DAG& dag, const SamplerNameMap& samplers,
                                         const std::vector<StageOutput>& inputs, const Exp& filter,
                                         const Exp& fragmentFunction)
{
    const FragmentResult result = fragmentResult(dag, fragmentFunction);
    ExpValue inputVariables;
    // Reuses the names that the previous stage declared as outputs, in the same order, so the
    // function's input components line up with them.
    for (const StageOutput& o : inputs) {
        inputVariables.push_back(S::variable(o.outputName.bytes));
    }
    TranslationState state;
    const Stage stage{dag, samplers, {inputVariables}, state};

    // The filter's condition and its temporaries come first; the outputs reuse what it computed.
    std::optional<Expr> condition;
    std::vector<Stmt> filterStatements;
    std::vector<Exp> filterNodes;
    if (const auto* f = filter.getIf<Core::Filter_>()) {
        const std::optional<std::int64_t> predicate = bodyResult(dag, Core::toExp(dag, f->predicate));
        if (!predicate) {
            nonExhaustive(glslCodeGenSource.at("(689,5)-(692,16)"), "function cvtF");
        }
        const ExpValue c = stage.exp(*predicate);
        if (c.size() != 1) {
            stepPatternFailure("691:9-11");
        }
        condition = c[0];
        // Taking the filter's statements out lets them stand in main ahead of the `if`. The block
        // opened below then collects the output code separately for the else branch, where the
        // filter's temporaries are still in scope.
        filterStatements = state.takeStatements();
        filterNodes = Core::expUniverse_(dag, f->predicate);
        state.beginBlock();
    } else if (!filter.is<Core::PassAll>()) {
        nonExhaustive(glslCodeGenSource.at("(737,23)-(739,49)"), "case");
    }

    ExpValue targets;
    ExpValue values;
    if (result.depth) {
        // Depth is translated before the colours, so temporaries it creates come first in the
        // output code.
        const ExpValue depth = stage.exp(*result.depth);
        if (depth.size() != 1) {
            fatal("codeGenFragmentShader: the depth output translates to " + std::to_string(depth.size()) +
                  " expressions; it must be one float");
        }
        targets.push_back(S::variable("gl_FragDepth"));
        values.push_back(depth[0]);
    }
    FragmentShaderCode code;
    for (std::size_t k = 0; k < result.colours.size(); ++k) {
        const std::int64_t id = result.colours[k];
        // A colour becomes one `out` variable, so a type that flattens to several components, or
        // to none, is refused. The message gives the colour's index and type.
        const std::vector<InputType> types = codeGenType(Core::expIdType(dag, id));
        if (types.size() != 1) {
            fatal("codeGenFragmentShader: colour output " + std::to_string(k) + " has the type " +
                  Core::show(Core::expIdType(dag, id)) + "; a colour output must be a single value");
        }
        const ExpValue colour = stage.exp(id);
        // code.outputs grows by one per pass, so colour k is named f<k>: f0, f1 and so on. An
        // entry is added only after its type check.
        const std::string name = indexed("f", code.outputs.size());
        code.outputs.emplace_back(name, types[0]);
        targets.push_back(S::variable(name));
        values.push_back(colour.at(0));
    }
    code.count = static_cast<std::int64_t>(result.colours.size());
    // Lands in the block opened for the filter if there is one, and otherwise directly in main's
    // statements.
    emitAssignments(targets, values, state);

    std::vector<Stmt> body;
    if (condition) {
        body = std::move(filterStatements);
        // The finished body reads: filter temporaries, then `if (!condition) discard; else {
        // outputs }`. Closing the block here yields the else branch, so no output statement may be
        // appended after this point.
        body.push_back(
            S::ifElseStmt(S::unary(S::Op::Not, *condition), S::discardStmt(), S::compound(state.endBlock())));
    } else {
        body = state.takeStatements();
    }

    // The nodes are gathered from colours, depth and filter separately, because a uniform read
    // only by the predicate would otherwise go undeclared. Nodes shared between them may appear
    // twice, which does no harm: the collections are sets and the extension check looks for any
    // match.
    std::vector<Exp> reached = Core::expUniverse_(dag, result.colours);
    if (result.depth) {
        const std::vector<Exp> depthNodes = Core::expUniverse_(dag, *result.depth);
        reached.insert(reached.end(), depthNodes.begin(), depthNodes.end());
    }
    reached.insert(reached.end(), filterNodes.begin(), filterNodes.end());
    std::vector<S::Declaration> outputs;
    for (const auto& [name, t] : code.outputs) {
        // Only `out`, with no interpolation word: interpolation qualifiers do not apply to
        // fragment outputs, which are past the rasterizer.
        outputs.push_back(declaration({"out"}, t, name.bytes));
    }
    code.text = stageText(stageHeader(reached), stageUniforms(dag, reached, fragmentSpans),
                          stageSamplers(dag, samplers, reached, fragmentSpans),
                          declareInterpolated(inputs, "in"), outputs, body);
    return code;
}

} // namespace Vexlin::GL::GLSLCodeGen
