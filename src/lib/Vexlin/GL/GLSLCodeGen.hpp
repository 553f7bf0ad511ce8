#pragma once
// GLSL generation from the expression graph: the expression translation, and (further below)
// the shader stage generators that the pass compiler calls.
//
// Expression translation
// ----------------------
// `codeGenExp` turns one graph node into its GLSL form, a node value: one GLSL expression per
// element of `codeGenType` of the node's type (a tuple of a vec3 and a float is two expressions,
// an empty tuple none). The statements those expressions rely on (declarations of temporaries,
// loops) go into a `TranslationState` that one stage threads through all its calls:
//
//     TranslationState state;                           // empty: no statements, nothing cached
//     ExpValue position = codeGenExp(dag, samplers, {attributeVariables}, positionId, state);
//     ExpValue colour = codeGenExp(dag, samplers, {attributeVariables}, colourId, state);
//     std::vector<Stmt> body = state.takeStatements();  // oldest first
//
// Stage inputs hold one value per De Bruijn level: entry k stands for the argument of the k-th
// enclosing function (a `Var` of level k reads it). Sampler nodes are read as the uniform that the
// `SamplerNameMap` names for the whole node.
//
// Naming. A constant, a primitive application with one result expression and a loop are named
// once per state: a constant or application becomes the temporary "val<id>" (declared
// `T val<id> = e;` where first met, read by name afterwards), a loop declares its state variables
// "state<id>_<k>" and one `while (true)` loop, and every later use reads the same names. Variables,
// uniforms, built-ins, tuples, projections, conditionals and component splits add no statement of
// their own.
//
// Loops. `Loop` step condition result initial, with id n at binding depth L (the number of stage
// inputs in scope) and a state of components t0 .. tk:
//
//     T0 state<n>_0 = <initial 0>;  ...
//     while (true)
//     { <temporaries of the condition>
//       if (!c)
//         break;
//       <temporaries of the step>
//       T1 next<n>_1 = <step 1>;          only for step values that read an earlier state variable
//       state<n>_0 = <step 0>;
//       state<n>_1 = next<n>_1;  ...
//     }
//     <temporaries of the result, read over state<n>_k>
//
// Every step value sees the state of the previous iteration: a value that reads a state variable
// assigned before it in the same update is first copied into a temporary. Temporaries declared in
// the loop body belong to its block and are forgotten after it.
//
// Rebinding. When a function argument of level L is bound again (a second loop at the same depth,
// or the next function of a geometry shader), cached nodes that depend on an argument of level L
// or deeper are forgotten, so they are translated again over the new argument; nodes independent
// of it stay shared. Cached values are listed by the deepest level they depend on, so a binding
// costs time in proportion to what depends on its level, not to everything cached. A node
// declared again in a block that already declares its temporary gets a suffixed name ("val<id>_1",
// "state<id>_<k>_1") instead of a second declaration of the same name.
//
// Deep graphs. The translation walks the graph with an explicit stack: a chain of 10^5 nested
// nodes needs no deeper native stack than a single node.
//
// Failures stop the translation with `Vexlin::Fatal`: the user errors "codeGenPrim failed: " and
// "codeGenExp failed: " (four lines each, below), fixed texts, and failed-pattern reports naming
// "src\lib\Vexlin\GL\GLSLCodeGen" with a span.
//
// Texel offsets. GLSL wants a constant expression as a lookup's offset: a constant offset node is
// written in place (`ivec2(1, 0)`), not read from its temporary. The offset is the third argument
// expression of textureOffset and textureProjOffset (a bias may follow) and the last one of the
// other lookups with an offset; it is traced to its tuple component through the components'
// widths, since an empty tuple (the absent level of detail of a rectangle sampler's
// texelFetchOffset) takes a place in the tuple but none in the call.
//
// Shader stages
// -------------
// For one drawing pass the pass compiler calls, in this order,
//
//     VertexShaderCode v = codeGenVertexShader(dag, samplers, attributes, vertexFunction);
//     GeometryShaderCode g = codeGenGeometryShader(dag, samplers, fetchPrimitive, v.outputs, geometryShader);
//     FragmentShaderCode f = codeGenFragmentShader(dag, samplers, g.outputs /* or v.outputs */, filter,
//                                                  fragmentFunction);
//
// (the geometry stage only when the pass has one). Functions, filters and the geometry shader are
// passed as nodes (`toExp` of their ids); the graph needs its reachability arrays, through which
// each stage collects the uniforms and samplers its own expressions reach. Each text reads
//
//     #version 150 core
//     #extension GL_EXT_gpu_shader4 : enable
//     layout(triangles) in;                             geometry only
//     layout (line_strip, max_vertices=4) out;          geometry only
//     uniform mat4 MVP;                                 uniforms, by name then type, each once
//     uniform sampler2D fontAtlas;                      samplers, the same way
//     in vec3 position;                                 inputs
//     smooth out vec2 v0;                               outputs
//     void main ()
//     { ...
//     }
//
// every section on its own line (an empty one leaves an empty line), the text ending in a line feed.
// A stage whose expressions use a bit cast (`floatBitsToInt`, `floatBitsToUint`, `intBitsToFloat`,
// `uintBitsToFloat`) has a third line, `#extension GL_ARB_shader_bit_encoding : enable`.
// Vertex outputs are "v0", "v1", ..., geometry outputs "g0", ..., colour outputs "f0", ...; an
// output whose value is a tuple becomes one output per component, each with the output's
// interpolation, so declarations, assignments and the returned description agree. A colour output
// must be one value and a depth one expression: anything else stops with a Fatal naming it.

#include "Vexlin/Core/DeBruijn.hpp"
#include "Vexlin/GL/GLSLSyntax.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vexlin::GL::GLSLCodeGen {

using Expr = GLSLSyntax::Expr;
using Stmt = GLSLSyntax::Stmt;
// A node's GLSL form: one expression per flattened component.
using ExpValue = std::vector<Expr>;
// One node value per De Bruijn level.
using StageInputs = std::vector<ExpValue>;
// Whole `Sampler` node -> name of the sampler uniform standing for it.
using SamplerNameMap = std::map<Core::Exp, std::string, Core::KeyLess>;

// ---------------------------------------------------------------------------------------------
// Types.

// The GLSL type of an input type: `Float` float, `M23F` mat2x3, `M32F` mat3x2, `M22F` mat2,
// `STexture2D` sampler2DShadow, `UTexture2DMSArray` usampler2DMSArray, ...
GLSLSyntax::BasicType toGLSLType(Core::InputType t);
// The flat component types of a node type, tuples flattened depth first. `Unknown` anywhere
// stops with "codeGenType error: " and the type.
std::vector<Core::InputType> codeGenType(const Core::Ty& ty);

bool isMatrixType(Core::InputType t);    // M22F .. M44F
bool isIntegralType(Core::InputType t);  // Word, V2U .. V4U, Int, V2I .. V4I
bool isScalarNumType(Core::InputType t); // Int, Word, Float
bool isScalarType(Core::InputType t);    // Bool, Int, Word, Float
// Whether every element passes (true for none).
bool allOf(const std::vector<Core::InputType>& ts, bool (*test)(Core::InputType));

// Narrows a four-component lookup result `e` to the one type in `ts`: V4x unchanged, V3x `.rgb`,
// V2x `.rg`, scalar `.r`. Another type stops with "swizzleV4 - illegal type: <type>"; zero or
// several types with the failed-pattern report of swizzleV4.
Expr swizzleV4(const std::vector<Core::InputType>& ts, Expr e);

// ---------------------------------------------------------------------------------------------
// Translation state.

// De Bruijn levels a cached value depends on, ascending, each once.
using Levels = std::vector<std::int64_t>;

class TranslationState {
public:
    struct Entry {
        ExpValue value;
        Levels levels;
    };

    // One open block, no statements, nothing cached.
    TranslationState();

    // The statements of the innermost open block, oldest first.
    const std::vector<Stmt>& statements() const;
    // Hands over the innermost block's statements and leaves it empty; its names stay declared
    // and its cache entries stay.
    std::vector<Stmt> takeStatements();
    void append(Stmt s);

    // Opens a nested block: statements go there, and cached nodes stay readable inside.
    void beginBlock();
    // Closes the innermost block and returns its statements; what was cached or forgotten inside
    // it is as it was before it. The outermost block cannot be closed.
    std::vector<Stmt> endBlock();
    std::size_t depth() const { return blocks_.size(); }

    // A function argument of `level` is being bound: forgets cached nodes that depend on an
    // argument of that level or deeper.
    void bindLevel(std::int64_t level);

    const Entry* lookup(std::int64_t id) const;
    void remember(std::int64_t id, Entry entry);

    // Reserves `base` in the innermost block, or `base` + "_" + n (n = 1, 2, ...) when a
    // declaration there already took it; returns the name reserved.
    std::string declareName(const std::string& base);
    // The same for several names that share one suffix: returns "" or "_<n>".
    std::string declareNames(const std::vector<std::string>& bases);

private:
    struct Block {
        std::vector<Stmt> statements;
        std::unordered_set<std::string> names;
        std::size_t undoMark = 0;
    };
    void forget(std::int64_t id);
    void record(std::int64_t id);
    void noteDependent(std::int64_t id, const Levels& levels);

    std::vector<Block> blocks_;
    std::unordered_map<std::int64_t, Entry> cache_;
    // (id, entry before the change) for every change made inside a nested block.
    std::vector<std::pair<std::int64_t, std::optional<Entry>>> undo_;
    // Per level l: ids whose entries depend on level l and on none deeper (may hold stale ids).
    std::vector<std::vector<std::int64_t>> dependents_;
};

// Names node `id` by its one expression: for a node with a positive use count, declares
// `T val<id> = e;` (T the GLSL type of the node's one component type), caches the variable under
// `id` and yields it; otherwise yields `e` and changes nothing. A node type of other than one
// component stops with the failed-pattern report for "[ty]". `levels`: what `e` depends on.
ExpValue shareExp(const Core::DAG& dag, std::int64_t id, Expr e, TranslationState& state, Levels levels = {});
// `a_i = b_i;` for every pair, in order, as far as both lists go.
void emitAssignments(const ExpValue& targets, const ExpValue& values, TranslationState& state);
void emitStatements(std::vector<Stmt> statements, TranslationState& state);
// Assigns a state update `targets_i = values_i` so that every value reads the state as it was
// before the update: a value that reads a target assigned before it is first declared as
// `<types_i> <tempPrefix><i> = <value>;`.
void emitStateUpdate(const ExpValue& targets, const ExpValue& values, const std::vector<Core::InputType>& types,
                     const std::string& tempPrefix, TranslationState& state);

// The user error
//     codeGenPrim failed: 
//       name: <primitive>
//       parameter types:  [<type>,...]
//       parameter values: [<expression>,...]
// (every line ended by a line feed).
[[noreturn]] void codeGenPrimFailed(Core::PrimFun p, const std::vector<Core::InputType>& types, const ExpValue& values);
// The user error
//     codeGenExp failed: 
//       Var <level> ("<type text>") :: <node type>
//       input names:  [[<expression>,...],...]
//       arity:        <number of components of the node type>
[[noreturn]] void codeGenExpFailed(const Core::Exp& var, const std::string& typeText, std::int64_t level,
                                   const Core::DAG& dag, const StageInputs& inputs);

// ---------------------------------------------------------------------------------------------
// Translation.

// The literal or constructor call of a constant: `true`, `5u`, `-3`, `1.5`, `uvec3(1, 2, 3)`,
// `mat2x3(vec2(..), vec2(..), vec2(..))` (a matrix as its engine vectors in order).
Expr codeGenConst(const Core::Value& v);

// The GLSL form of primitive `p` applied to the flattened argument expressions `args` (the
// argument node `argId`, the application node `appId`): one expression, or one per component for
// the splits PrimV2ToTup .. PrimV4ToTup. Adds no statement. Operands that fit no rule raise
// `codeGenPrimFailed`.
ExpValue codeGenPrim(Core::PrimFun p, const ExpValue& args, const Core::DAG& dag, std::int64_t argId,
                     std::int64_t appId);

// The GLSL form of node `id` (see the header comment).
ExpValue codeGenExp(const Core::DAG& dag, const SamplerNameMap& samplers, const StageInputs& inputs, std::int64_t id,
                    TranslationState& state);

// ---------------------------------------------------------------------------------------------
// Shader stages.

enum class Interpolation : std::uint8_t { Smooth, Flat, NoPerspective };

// "smooth", "flat", "noperspective".
std::string_view interpolationWord(Interpolation i);

// A value a stage hands on to the next one, declared as an output there and an input here.
struct StageOutput {
    Core::ByteString outputName;
    Interpolation outputInterpolation = Interpolation::Smooth;
    Core::InputType outputType = Core::InputType::Float;

    friend bool operator==(const StageOutput&, const StageOutput&) = default;
};

struct VertexShaderCode {
    std::string text;
    std::vector<StageOutput> outputs; // "v0", "v1", ...
};

struct GeometryShaderCode {
    std::string text;
    std::vector<StageOutput> outputs; // "g0", "g1", ...
};

struct FragmentShaderCode {
    std::string text;
    std::vector<std::pair<Core::ByteString, Core::InputType>> outputs; // "f0", "f1", ...
    std::int64_t count = 0;                                            // colour outputs
};

// The vertex shader of function `vertexFunction` (Lam ... Body over a VertexOut) drawing a stream
// with the given attributes (declared `in T name;` in stream order, and the function's argument).
VertexShaderCode codeGenVertexShader(const Core::DAG& dag, const SamplerNameMap& samplers,
                                     const Core::Attributes& attributes, const Core::Exp& vertexFunction);

// The geometry shader of a `GeometryShader` node reading primitives of kind `input` with the
// previous stage's outputs. `main` runs the node's three functions as two nested counted loops:
//
//     <setup temporaries>
//     T statePrim_<k> = <initial primitive state>;  ...
//     int primCnt = <primitive count>;
//     for
//     (; primCnt > 0 ; primCnt--)
//     { <primitive temporaries>
//       T stateVert_<k> = <initial vertex state>;  ...
//       int vertCnt = <vertex count>;
//       gl_PrimitiveID = <id>;
//       gl_Layer = <layer>;
//       for
//       (; vertCnt > 0 ; vertCnt--)
//       { <vertex temporaries>
//         gl_Position = ...;  gl_PointSize = ...;  gl_ClipDistance[<k>] = ...;  g<k> = ...;
//         EmitVertex();
//         stateVert_<k> = <next vertex state>;  ...
//       }
//       EndPrimitive();
//       statePrim_<k> = <next primitive state>;  ...
//     }
//
// The setup function reads the input primitive as gl_in[i].gl_Position, gl_in[i].gl_PointSize,
// gl_in[i].gl_ClipDistance[k] and <name>[i] per previous output, vertex by vertex.
GeometryShaderCode codeGenGeometryShader(const Core::DAG& dag, const SamplerNameMap& samplers,
                                         Core::FetchPrimitive input, const std::vector<StageOutput>& previous,
                                         const Core::Exp& geometryShader);

// The fragment shader of function `fragmentFunction` (Lam ... Body over FragmentOut,
// FragmentOutDepth or FragmentOutRastDepth) behind `filter` (PassAll, or Filter over a function
// to Bool), reading the previous stage's outputs. With a filter, `main` computes the condition,
// then `if (!c) discard; else { <outputs> }`; a depth output is assigned to gl_FragDepth first.
FragmentShaderCode codeGenFragmentShader(const Core::DAG& dag, const SamplerNameMap& samplers,
                                         const std::vector<StageOutput>& inputs, const Core::Exp& filter,
                                         const Core::Exp& fragmentFunction);

namespace detail {

// A failed pattern in a sequence of steps.
[[noreturn]] void stepPatternFailure(std::string_view span);

} // namespace detail

} // namespace Vexlin::GL::GLSLCodeGen
