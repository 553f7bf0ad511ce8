// Whole shader stages: their texts, checked with the reference front end, and drawn on the driver.

#include "GLDrawSupport.hpp"
#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;
using G::Interpolation;
using G::StageOutput;

namespace {

using TestSupport::expectValidGLSL;

// The reachability arrays the stages read.
void complete(Graph& g)
{
    // Computed from the graph as it stands at this call, so it belongs after the last node has
    // been added and before a stage is generated.
    g.dag.expUniverseV = mkExpUni(g.dag);
}

// position (vec3) and uv (vec2) drawn with MVP; uv goes on smoothly, time without perspective,
// and the pair (uv, time) flat, one output per component.
struct VertexPass {
    Graph g;
    std::int64_t function = 0;
    // In the order of the argument tuple's components: component 0 is read as `position` and
    // component 1 as `uv`.
    Attributes attributes{{"position", T::V3F}, {"uv", T::V2F}};

    VertexPass()
    {
        const Ty argTy = tupleTy({single(T::V3F), single(T::V2F)});
        const std::int64_t in = g.arg(0, argTy);
        const std::int64_t position = g.component(in, 0), uv = g.component(in, 1);
        // The split gets no temporary of its own; its components appear in place, as position.x,
        // position.y and position.z.
        const std::int64_t xyz = g.prim(tupleTy({single(T::Float), single(T::Float), single(T::Float)}),
                                        P::PrimV3ToTup, {position});
        // The fourth component is 1 so that a translation in MVP takes effect. A braced list is
        // evaluated from left to right, which fixes the node numbers: x, y and z are 4 to 6, the
        // constant 7, the operand tuple 8 and the vector 9.
        const std::int64_t homogeneous =
            g.prim(T::V4F, P::PrimTupToV4, {g.component(xyz, 0), g.component(xyz, 1), g.component(xyz, 2), g.f(1.0f)});
        const std::int64_t clip = g.prim(T::V4F, P::PrimMulMatVec, {g.uniform("MVP", T::M44F), homogeneous});
        const std::int64_t time = g.uniform("time", T::Float);
        // Asking for 1.0 again gives the node already made for the homogeneous coordinate, so the
        // point size reads val7 and no second constant is declared. The flat pair counts as two
        // outputs, which brings the three entries here to v0 to v3.
        const std::int64_t out = vertexOut(g.dag, clip, g.f(1.0f), {},
                                          {smooth(g.dag, uv), noPerspective(g.dag, time),
                                           flat(g.dag, g.tuple({uv, time}))});
        function = g.function(argTy, out);
        complete(g);
    }
};

TEST(GLSLStageTexts, VertexShader)
{
    VertexPass pass;
    const G::VertexShaderCode code =
        G::codeGenVertexShader(pass.g.dag, {}, pass.attributes, toExp(pass.g.dag, pass.function));
    // The names val7, val9 and val12 are node numbers, so reordering the statements of VertexPass
    // changes this text even where the shader means the same. Attributes and uniforms are read by
    // their own names and take no temporary.
    EXPECT_EQ(code.text, "#version 150 core\n"
                         "#extension GL_EXT_gpu_shader4 : enable\n"
                         "uniform mat4 MVP;\n"
                         "uniform float time;\n"
                         "\n"
                         "in vec3 position;\n"
                         "in vec2 uv;\n"
                         "smooth out vec2 v0;\n"
                         "noperspective out float v1;\n"
                         "flat out vec2 v2;\n"
                         "flat out float v3;\n"
                         "void main ()\n"
                         "{ float val7 = 1.0;\n"
                         "  vec4 val9 = vec4(position.x, position.y, position.z, val7);\n"
                         "  vec4 val12 = MVP * val9;\n"
                         "  gl_Position = val12;\n"
                         "  gl_PointSize = val7;\n"
                         "  v0 = uv;\n"
                         "  v1 = time;\n"
                         "  v2 = uv;\n"
                         "  v3 = time;\n"
                         "}\n");
    // This list is what the next stage takes as its inputs, so names, interpolation and types have
    // to agree with the `out` declarations above, in the same order.
    const std::vector<StageOutput> outputs{{"v0", Interpolation::Smooth, T::V2F},
                                           {"v1", Interpolation::NoPerspective, T::Float},
                                           {"v2", Interpolation::Flat, T::V2F},
                                           {"v3", Interpolation::Flat, T::Float}};
    EXPECT_EQ(code.outputs, outputs);
    // The comparison above fixes the wording; this one shows that the wording is accepted as GLSL.
    expectValidGLSL(TestSupport::ShaderStage::Vertex, code.text);
}

// The fragment side of the pass: the colour texture(atlas, v0) * v1 behind a filter, with a depth.
struct FragmentPass {
    Graph g;
    // One entry for each component of argTy, in the same order. v2 is not used by the colour, the
    // filter or the depth, yet it is still declared in the text. GLSL requires an integer fragment
    // input to be flat.
    std::vector<StageOutput> inputs{{"v0", Interpolation::Smooth, T::V2F},
                                    {"v1", Interpolation::NoPerspective, T::Float},
                                    {"v2", Interpolation::Flat, T::Int}};
    // Maps a sampler expression to the uniform name that the text uses for it.
    G::SamplerNameMap samplers;
    std::int64_t scaled = 0, colour = 0, argument = 0;
    Ty argTy = tupleTy({single(T::V2F), single(T::Float), single(T::Int)});

    FragmentPass()
    {
        argument = g.arg(0, argTy);
        const std::int64_t uv = g.component(argument, 0), weight = g.component(argument, 1);
        // The slot's name does not show in the shader: the lookup reads `fontAtlas`, the name
        // given to the sampler built on this slot.
        const std::int64_t atlas = textureSlot(g.dag, "atlas", Texture2D{FloatT{ColorArity::RGBA}, 1});
        const std::int64_t s =
            sampler(g.dag, single(T::FTexture2D), Filter::LinearFilter, EdgeMode::ClampToEdge, atlas);
        samplers.emplace(toExp(g.dag, s), "fontAtlas");
        // Kept as a member because the filter test builds its predicate and its depth on this same
        // node, which is how the shared temporary val7 comes about.
        scaled = g.prim(T::Float, P::PrimMul, {weight, g.f(2.0f)});
        // The lookup is the first operand, so without a filter it is written first: val9 stands
        // before val5 and val7 although its node is newer.
        colour = g.prim(T::V4F, P::PrimMulS, {g.prim(T::V4F, P::PrimTexture, {s, uv}), scaled});
    }

    G::FragmentShaderCode generate(std::int64_t filterNode, std::int64_t result)
    {
        // Wraps the result in a function over the same argument type as `argument`, so that
        // components of `argument` inside it stand for the stage's inputs. The function is itself
        // a new node, hence `complete` after it.
        const std::int64_t function = g.function(argTy, result);
        complete(g);
        return G::codeGenFragmentShader(g.dag, samplers, inputs, toExp(g.dag, filterNode), toExp(g.dag, function));
    }
};

TEST(GLSLStageTexts, FragmentShaderWithoutFilter)
{
    FragmentPass pass;
    // The two arguments may be evaluated in either order. That does not affect the text, since the
    // nodes with temporaries were all numbered in the constructor.
    const G::FragmentShaderCode code = pass.generate(passAll(pass.g.dag), fragmentOut(pass.g.dag, {pass.colour}));
    const std::string text = "#version 150 core\n"
                             "#extension GL_EXT_gpu_shader4 : enable\n"
                             "\n"
                             "uniform sampler2D fontAtlas;\n"
                             "smooth in vec2 v0;\n"
                             "noperspective in float v1;\n"
                             "flat in int v2;\n"
                             "out vec4 f0;\n"
                             "void main ()\n"
                             "{ vec4 val9 = texture(fontAtlas, v0);\n"
                             "  float val5 = 2.0;\n"
                             "  float val7 = v1 * val5;\n"
                             "  vec4 val11 = val9 * val7;\n"
                             "  f0 = val11;\n"
                             "}\n";
    EXPECT_EQ(code.text, text);
    EXPECT_EQ(code.outputs, (std::vector<std::pair<ByteString, InputType>>{{"f0", T::V4F}}));
    // One colour, one output; the count stays 1 in the next test, where a depth is written as
    // well.
    EXPECT_EQ(code.count, 1);
    expectValidGLSL(TestSupport::ShaderStage::Fragment, code.text);

    // A result left to rasterisation writes the same text.
    FragmentPass same;
    // A fresh pass creates its nodes in the same order and so gets the same numbers, which is what
    // makes the two texts comparable character by character.
    EXPECT_EQ(same.generate(passAll(same.g.dag), fragmentOutRastDepth(same.g.dag, {same.colour})).text, code.text);
}

// The filter's temporaries stand before the guard; what the outputs share with it is read by name.
TEST(GLSLStageTexts, FragmentShaderWithFilterAndDepth)
{
    FragmentPass pass;
    Graph& g = pass.g;
    // The predicate takes the same argument type as the fragment function and reads the same
    // `scaled` node, so both functions refer to one set of inputs.
    const std::int64_t predicate = g.function(
        pass.argTy, g.prim(T::Bool, P::PrimLessThan, {pass.scaled, g.uniform("cut", T::Float)}));
    // Built in a statement of its own, ahead of the call to `generate`, so that its numbers (17
    // for the constant, 19 for the difference) do not depend on argument evaluation order.
    const std::int64_t depth = g.prim(T::Float, P::PrimSub, {g.f(1.0f), pass.scaled});
    const G::FragmentShaderCode code =
        pass.generate(filter_(g.dag, predicate), fragmentOutDepth(g.dag, depth, {pass.colour}));
    // val5 and val7 are needed by the predicate and therefore stand outside the `else` block,
    // where the depth and the colour can still see them. The texture lookup is needed by the
    // colour alone and stays inside, after the temporaries of the depth.
    EXPECT_EQ(code.text, "#version 150 core\n"
                         "#extension GL_EXT_gpu_shader4 : enable\n"
                         "uniform float cut;\n"
                         "uniform sampler2D fontAtlas;\n"
                         "smooth in vec2 v0;\n"
                         "noperspective in float v1;\n"
                         "flat in int v2;\n"
                         "out vec4 f0;\n"
                         "void main ()\n"
                         "{ float val5 = 2.0;\n"
                         "  float val7 = v1 * val5;\n"
                         "  bool val14 = val7 < cut;\n"
                         "  if (!val14)\n"
                         "    discard;\n"
                         "  else\n"
                         "  { float val17 = 1.0;\n"
                         "    float val19 = val17 - val7;\n"
                         "    vec4 val9 = texture(fontAtlas, v0);\n"
                         "    vec4 val11 = val9 * val7;\n"
                         "    gl_FragDepth = val19;\n"
                         "    f0 = val11;\n"
                         "  }\n"
                         "}\n");
    EXPECT_EQ(code.count, 1);
    expectValidGLSL(TestSupport::ShaderStage::Fragment, code.text);
}

// Triangles in, the outline of each as a line strip out: the setup keeps the three positions and
// the first vertex's colour, the primitive function starts a strip of four vertices, and the vertex
// function walks 0, 1, 2, 0.
TEST(GLSLStageTexts, GeometryShader)
{
    Graph g;
    const Ty v4 = single(T::V4F);
    // The third component holds the clip distances. It is empty here and adds nothing when the
    // record is flattened, leaving three values per vertex.
    const Ty record = tupleTy({v4, single(T::Float), tupleTy({}), v4});
    const Ty primitiveTy = tupleTy({record, record, record});
    const std::int64_t input = g.arg(0, primitiveTy);
    // Flattened input: position, point size and v0 of each vertex.
    const std::int64_t p0 = prj(g.dag, v4, 8, input), p1 = prj(g.dag, v4, 5, input), p2 = prj(g.dag, v4, 2, input);
    const std::int64_t c0 = prj(g.dag, v4, 6, input);
    // The last component is the number of primitives to emit and becomes primCnt; those before it
    // are the initial primitive state, statePrim_0 to statePrim_3.
    const std::int64_t setup = g.function(primitiveTy, g.tuple({p0, p1, p2, c0, g.i(1)}));

    const Ty stateTy = tupleTy({v4, v4, v4, v4});
    const std::int64_t corners = g.arg(0, stateTy);
    const std::int64_t zero = g.i(0);
    // In order: two zeros for gl_PrimitiveID and gl_Layer, the state for the next primitive, the
    // initial vertex state (index 0 and the corners), and the vertex count. The next state is the
    // current one, as just one primitive is made.
    const std::int64_t primitive = g.function(stateTy, g.tuple({zero, zero, corners, zero, corners, g.i(4)}));

    // Must match the vertex state that the primitive function hands over, flattened: the index,
    // then the four vectors of `corners`.
    const Ty vertexTy = tupleTy({single(T::Int), v4, v4, v4, v4});
    const std::int64_t v = g.arg(0, vertexTy);
    const std::int64_t index = g.component(v, 0);
    const std::int64_t q0 = g.component(v, 1), q1 = g.component(v, 2), q2 = g.component(v, 3);
    const std::int64_t colour = g.component(v, 4);
    const auto is = [&](std::int32_t k) { return g.prim(T::Bool, P::PrimEqual, {index, g.i(k)}); };
    // Both comparisons are made in statements of their own because the arguments of the nested
    // `cond` calls below have no fixed evaluation order, and the text checks for val22 and val25.
    const std::int64_t isOne = is(1);
    const std::int64_t isTwo = is(2);
    // Index 1 selects q1, index 2 selects q2 and everything else q0. The four passes with 0, 1, 2
    // and 3 thus give q0, q1, q2 and q0, which closes the outline.
    const std::int64_t position = cond(g.dag, v4, isOne, q1, cond(g.dag, v4, isTwo, q2, q0));
    // Only the index changes from vertex to vertex. The other components have to be passed along
    // all the same, and show up in the text as assignments of a variable to itself.
    const std::int64_t next = g.tuple({g.prim(T::Int, P::PrimAdd, {index, g.i(1)}), q0, q1, q2, colour});
    const std::int64_t size = g.f(1.0f);
    const std::int64_t output = smooth(g.dag, colour);
    const std::int64_t emit = g.function(vertexTy, geometryOut(g.dag, next, position, size, {}, {output}));
    // The 4 is declared as max_vertices and has to cover everything emitted: one primitive of four
    // vertices.
    const std::int64_t shader = geometryShader(g.dag, 3, OutputPrimitive::LinesOutput, 4, setup, primitive, emit);
    complete(g);

    const std::vector<StageOutput> previous{{"v0", Interpolation::Smooth, T::V4F}};
    const G::GeometryShaderCode code =
        G::codeGenGeometryShader(g.dag, {}, FetchPrimitive::Triangles, previous, toExp(g.dag, shader));
    // The constant 1 is one shared node, val5, declared at the top of main for the primitive count
    // and read again inside the vertex loop as comparison value and increment. val28, the next
    // index, is computed before EmitVertex but stored after it, so the position still sees the
    // current index.
    EXPECT_EQ(code.text, "#version 150 core\n"
                         "#extension GL_EXT_gpu_shader4 : enable\n"
                         "layout(triangles) in;\n"
                         "layout (line_strip, max_vertices=4) out;\n"
                         "\n"
                         "\n"
                         "smooth in vec4 v0[];\n"
                         "smooth out vec4 g0;\n"
                         "void main ()\n"
                         "{ int val5 = 1;\n"
                         "  vec4 statePrim_0 = gl_in[0].gl_Position;\n"
                         "  vec4 statePrim_1 = gl_in[1].gl_Position;\n"
                         "  vec4 statePrim_2 = gl_in[2].gl_Position;\n"
                         "  vec4 statePrim_3 = v0[0];\n"
                         "  int primCnt = val5;\n"
                         "  for\n"
                         "  (; primCnt > 0 ; primCnt--)\n"
                         "  { int val10 = 0;\n"
                         "    int val11 = 4;\n"
                         "    int stateVert_0 = val10;\n"
                         "    vec4 stateVert_1 = statePrim_0;\n"
                         "    vec4 stateVert_2 = statePrim_1;\n"
                         "    vec4 stateVert_3 = statePrim_2;\n"
                         "    vec4 stateVert_4 = statePrim_3;\n"
                         "    int vertCnt = val11;\n"
                         "    gl_PrimitiveID = val10;\n"
                         "    gl_Layer = val10;\n"
                         "    for\n"
                         "    (; vertCnt > 0 ; vertCnt--)\n"
                         "    { int val28 = stateVert_0 + val5;\n"
                         "      bool val22 = stateVert_0 == val5;\n"
                         "      int val23 = 2;\n"
                         "      bool val25 = stateVert_0 == val23;\n"
                         "      float val30 = 1.0;\n"
                         "      gl_Position = val22 ? stateVert_2 : val25 ? stateVert_3 : stateVert_1;\n"
                         "      gl_PointSize = val30;\n"
                         "      g0 = stateVert_4;\n"
                         "      EmitVertex();\n"
                         "      stateVert_0 = val28;\n"
                         "      stateVert_1 = stateVert_1;\n"
                         "      stateVert_2 = stateVert_2;\n"
                         "      stateVert_3 = stateVert_3;\n"
                         "      stateVert_4 = stateVert_4;\n"
                         "    }\n"
                         "    EndPrimitive();\n"
                         "    statePrim_0 = statePrim_0;\n"
                         "    statePrim_1 = statePrim_1;\n"
                         "    statePrim_2 = statePrim_2;\n"
                         "    statePrim_3 = statePrim_3;\n"
                         "  }\n"
                         "}\n");
    EXPECT_EQ(code.outputs, (std::vector<StageOutput>{{"g0", Interpolation::Smooth, T::V4F}}));
    expectValidGLSL(TestSupport::ShaderStage::Geometry, code.text);
}

// The setup function reads each input vertex as its position, point size, clip distances and
// the previous stage's values; a primitive function with nothing after its next state but the
// vertex count gives no vertex state, and a vertex without clip distances and outputs writes only
// its position and point size.
TEST(GLSLStageTexts, GeometryInputsVertexByVertex)
{
    Graph g;
    const Ty v4 = single(T::V4F), f1 = single(T::Float);
    // Six values per vertex once flattened: position, point size, two clip distances and two
    // values of the previous stage. Three vertices make 18 state variables.
    const Ty record = tupleTy({v4, f1, tupleTy({f1, f1}), tupleTy({v4, f1})});
    const Ty triangleTy = tupleTy({record, record, record});
    // The whole input becomes the primitive state, so every value of every vertex has to be read.
    const std::int64_t setup = g.function(triangleTy, g.tuple({g.arg(0, triangleTy), g.i(1)}));
    const std::int64_t zero = g.i(0);
    const std::int64_t state = g.arg(0, triangleTy);
    // The vertex count follows the next state directly. With nothing between them the vertex state
    // is empty, which is why the vertex function below takes an empty tuple.
    const std::int64_t primitive = g.function(triangleTy, g.tuple({zero, zero, state, g.i(1)}));
    const std::int64_t position = g.constant(T::V4F, VV4F{{0, 0, 0, 1}});
    const std::int64_t size = g.f(1.0f);
    const std::int64_t emit = g.function(tupleTy({}), geometryOut(g.dag, g.tuple({}), position, size, {}, {}));
    const std::int64_t shader = geometryShader(g.dag, 3, OutputPrimitive::PointsOutput, 1, setup, primitive, emit);
    complete(g);
    // Names the two values in the last component of the record. As geometry inputs they are
    // arrays, read with the vertex number: v0[2], v1[2].
    const std::vector<StageOutput> previous{{"v0", Interpolation::Flat, T::V4F}, {"v1", Interpolation::Smooth, T::Float}};
    const G::GeometryShaderCode code =
        G::codeGenGeometryShader(g.dag, {}, FetchPrimitive::Triangles, previous, toExp(g.dag, shader));

    std::string declarations;
    // Runs on across the vertices: vertex 1 starts at statePrim_6, vertex 2 at statePrim_12, and
    // the last line reads v1[2] into statePrim_17.
    int k = 0;
    for (int vertex = 0; vertex < 3; ++vertex) {
        const std::string i = std::to_string(vertex), in = "gl_in[" + i + "].";
        for (const auto& [type, read] : std::vector<std::pair<std::string, std::string>>{
                 {"vec4", in + "gl_Position"},
                 {"float", in + "gl_PointSize"},
                 {"float", in + "gl_ClipDistance[0]"},
                 {"float", in + "gl_ClipDistance[1]"},
                 {"vec4", "v0[" + i + "]"},
                 {"float", "v1[" + i + "]"}}) {
            declarations += "  " + type + " statePrim_" + std::to_string(k++) + " = " + read + ";\n";
        }
    }
    // Including the primCnt line in the search shows that no further state variable follows the
    // last expected one.
    EXPECT_NE(code.text.find(declarations + "  int primCnt = "), std::string::npos) << code.text;
    EXPECT_EQ(code.text.find("stateVert_"), std::string::npos) << code.text;
    // Taken from the node numbers instead of written out, so this check does not change when nodes
    // are added earlier in the test.
    const std::string p = "val" + std::to_string(position), ps = "val" + std::to_string(size);
    // Covers the vertex loop's body from brace to brace: an extra output, clip distance or state
    // assignment would break the match.
    EXPECT_NE(code.text.find("    { vec4 " + p + " = vec4(0.0, 0.0, 0.0, 1.0);\n      float " + ps +
                             " = 1.0;\n      gl_Position = " + p + ";\n      gl_PointSize = " + ps +
                             ";\n      EmitVertex();\n    }\n"),
              std::string::npos)
        << code.text;
    // The part before main declares no `out` variable besides the layout, in line with the empty
    // output list checked next.
    EXPECT_EQ(code.text.substr(0, code.text.find("void main")), "#version 150 core\n"
                                                                 "#extension GL_EXT_gpu_shader4 : enable\n"
                                                                 "layout(triangles) in;\n"
                                                                 "layout (points, max_vertices=1) out;\n"
                                                                 "\n"
                                                                 "\n"
                                                                 "flat in vec4 v0[];\n"
                                                                 "smooth in float v1[];\n"
                                                                 "\n");
    EXPECT_TRUE(code.outputs.empty());
    expectValidGLSL(TestSupport::ShaderStage::Geometry, code.text);
}

// ---------------------------------------------------------------------------------------------
// Drawn.

std::int64_t homogeneous(Graph& g, std::int64_t xy)
{
    const std::int64_t parts = g.prim(tupleTy({single(T::Float), single(T::Float)}), P::PrimV2ToTup, {xy});
    // With w = 1 the perspective division changes nothing, so x and y are already normalised
    // device coordinates, from -1 to 1 across the window.
    return g.prim(T::V4F, P::PrimTupToV4, {g.component(parts, 0), g.component(parts, 1), g.f(0.0f), g.f(1.0f)});
}

// A vertex function of position (vec2) and colour (vec4) that hands the colour on smoothly.
std::int64_t colouredVertices(Graph& g)
{
    // Callers have to list the attributes in this order, the position first and then the colour.
    const Ty argTy = tupleTy({single(T::V2F), single(T::V4F)});
    const std::int64_t in = g.arg(0, argTy);
    return g.function(argTy, vertexOut(g.dag, homogeneous(g, g.component(in, 0)), g.f(1.0f), {},
                                       {smooth(g.dag, g.component(in, 1))}));
}

// Left of x = 640 the fragments pass with the colour `tint` and the depth 0.25; right of it the
// filter discards them, leaving the cleared colour and depth.
TEST(GLSLStagesOnDriver, VertexAndFragmentWithFilterAndDepth)
{
    Graph g;
    // A single attribute is the argument itself, not a tuple of one, so the function reads it
    // without taking a component.
    const Ty positionTy = single(T::V2F);
    const std::int64_t vertex =
        g.function(positionTy, vertexOut(g.dag, homogeneous(g, g.arg(0, positionTy)), g.f(1.0f), {}, {}));
    const Ty noInputs = tupleTy({});
    // gl_FragCoord holds window coordinates in pixels, so its x can be compared with 640 directly.
    const std::int64_t x = g.component(
        g.prim(tupleTy({single(T::Float), single(T::Float), single(T::Float), single(T::Float)}), P::PrimV4ToTup,
               {g.builtin("gl_FragCoord", T::V4F)}),
        0);
    // The filter and the fragment function take the same empty argument, matching a vertex stage
    // that has no outputs.
    const std::int64_t left = g.function(noInputs, g.prim(T::Bool, P::PrimLessThan, {x, g.f(640.0f)}));
    const std::int64_t fragment =
        g.function(noInputs, fragmentOutDepth(g.dag, g.f(0.25f), {g.uniform("tint", T::V4F)}));
    const std::int64_t filter = filter_(g.dag, left);
    // One call serves both stages, since their functions live in the same graph and are all built
    // by now.
    complete(g);

    const G::VertexShaderCode v = G::codeGenVertexShader(g.dag, {}, {{"position", T::V2F}}, toExp(g.dag, vertex));
    const G::FragmentShaderCode f =
        G::codeGenFragmentShader(g.dag, {}, v.outputs, toExp(g.dag, filter), toExp(g.dag, fragment));
    // The empty string stands for the geometry stage, which this program does not have.
    const GLuint program = GLDraw::linkProgram(v.text, "", f.text, {"position"});
    // glUniform4f sets the uniform of the program in use, so the program has to be made current
    // before `tint` is given.
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "tint"), 0.2f, 0.4f, 0.6f, 1.0f);
    GLDraw::draw(program, GL_TRIANGLES, GLDraw::fullScreenTriangle(), {2}, true);
    // The tint in bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(100, 360), {51, 102, 153, 255}));
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(1180, 360), {0, 0, 0, 0}));
    EXPECT_NEAR(GLDraw::depthAt(100, 360), 0.25f, 1e-3f);
    // The triangle covers this pixel too. A depth still at the cleared 1.0 shows that the
    // discarded fragment wrote neither colour nor depth.
    EXPECT_NEAR(GLDraw::depthAt(1180, 360), 1.0f, 1e-3f);
    glDeleteProgram(program);
}

// The geometry stage emits every input triangle twice, the second copy moved right by one (half
// the window): the first at half the vertex colour, the second at the full colour.
TEST(GLSLStagesOnDriver, VertexGeometryAndFragment)
{
    Graph g;
    const std::int64_t vertex = colouredVertices(g);

    const Ty v4 = single(T::V4F), f1 = single(T::Float);
    const Ty record = tupleTy({v4, f1, tupleTy({}), v4});
    const Ty triangleTy = tupleTy({record, record, record});
    const std::int64_t input = g.arg(0, triangleTy);
    // The state is the three positions, the first vertex's colour and a shift that starts at 0;
    // the final 2 is the number of copies. The prj indices follow the same backward count over
    // nine values as in the GeometryShader test.
    const std::int64_t setup = g.function(
        triangleTy, g.tuple({prj(g.dag, v4, 8, input), prj(g.dag, v4, 5, input), prj(g.dag, v4, 2, input),
                             prj(g.dag, v4, 6, input), g.f(0.0f), g.i(2)}));

    const Ty primTy = tupleTy({v4, v4, v4, v4, f1});
    const std::int64_t ps = g.arg(0, primTy);
    const std::int64_t shift = g.component(ps, 4);
    // Carries the raised shift to the next copy: the first runs with 0, the second with 1.
    const std::int64_t nextPrim = g.tuple({g.component(ps, 0), g.component(ps, 1), g.component(ps, 2),
                                           g.component(ps, 3), g.prim(T::Float, P::PrimAdd, {shift, g.f(1.0f)})});
    // 0.5 + 0.5 * shift, so 0.5 for the first copy and 1.0 for the second.
    const std::int64_t scale =
        g.prim(T::Float, P::PrimAdd, {g.f(0.5f), g.prim(T::Float, P::PrimMul, {g.f(0.5f), shift})});
    const std::int64_t zero = g.i(0);
    // The vertex state gets the current `shift` and the colour already scaled for this copy, while
    // the raised shift goes only into the next primitive's state. Using the raised one for both
    // would move the first copy as well.
    const std::int64_t primitive = g.function(
        primTy, g.tuple({zero, zero, nextPrim, zero, g.component(ps, 0), g.component(ps, 1), g.component(ps, 2),
                         g.prim(T::V4F, P::PrimMulS, {g.component(ps, 3), scale}), shift, g.i(3)}));

    // Component by component the vertex state built above: index, three positions, colour, shift.
    const Ty vertTy = tupleTy({single(T::Int), v4, v4, v4, v4, f1});
    const std::int64_t vs = g.arg(0, vertTy);
    const std::int64_t index = g.component(vs, 0);
    const auto is = [&](std::int32_t k) { return g.prim(T::Bool, P::PrimEqual, {index, g.i(k)}); };
    // Here the comparisons can stay inside the calls: the test looks at pixels, so node numbers do
    // not matter. With three vertices the fallback to component 1 serves index 0 alone.
    const std::int64_t corner =
        cond(g.dag, v4, is(1), g.component(vs, 2), cond(g.dag, v4, is(2), g.component(vs, 3), g.component(vs, 1)));
    // Adds the shift to x only. The positions have w = 1 and keep it, so a shift of 1 in clip
    // space is also 1 in device coordinates.
    const std::int64_t moved = g.prim(
        T::V4F, P::PrimAdd,
        {corner, g.prim(T::V4F, P::PrimTupToV4, {g.component(vs, 5), g.f(0.0f), g.f(0.0f), g.f(0.0f)})});
    const std::int64_t nextVert =
        g.tuple({g.prim(T::Int, P::PrimAdd, {index, g.i(1)}), g.component(vs, 1), g.component(vs, 2),
                 g.component(vs, 3), g.component(vs, 4), g.component(vs, 5)});
    const std::int64_t emit = g.function(
        vertTy, geometryOut(g.dag, nextVert, moved, g.f(1.0f), {}, {smooth(g.dag, g.component(vs, 4))}));
    // Two copies of three vertices make the 6 that the stage has to declare as its maximum.
    const std::int64_t shader =
        geometryShader(g.dag, 3, OutputPrimitive::TrianglesOutput, 6, setup, primitive, emit);

    // The geometry stage has one output, so the fragment argument is that vector itself and not a
    // tuple.
    const Ty fragTy = v4;
    const std::int64_t fragment = g.function(fragTy, fragmentOut(g.dag, {g.arg(0, fragTy)}));
    const std::int64_t pass = passAll(g.dag);
    complete(g);

    const G::VertexShaderCode v =
        G::codeGenVertexShader(g.dag, {}, {{"position", T::V2F}, {"colour", T::V4F}}, toExp(g.dag, vertex));
    // Each stage takes the output list of the one before it, which keeps the variable names on
    // both sides of a link equal: v0 into the geometry stage, g0 into the fragment stage.
    const G::GeometryShaderCode gs =
        G::codeGenGeometryShader(g.dag, {}, FetchPrimitive::Triangles, v.outputs, toExp(g.dag, shader));
    const G::FragmentShaderCode f =
        G::codeGenFragmentShader(g.dag, {}, gs.outputs, toExp(g.dag, pass), toExp(g.dag, fragment));
    const GLuint program = GLDraw::linkProgram(v.text, gs.text, f.text, {"position", "colour"});
    // Two floats of position and four of colour per vertex. The triangle lies in the left half of
    // the window, and its vertices share one colour, so interpolation gives the same value at
    // every pixel.
    const std::vector<float> triangle{-1, -1, 0.8f, 0.4f, 0.2f, 1, 0, -1, 0.8f, 0.4f, 0.2f, 1, -1, 1, 0.8f, 0.4f, 0.2f, 1};
    GLDraw::draw(program, GL_TRIANGLES, triangle, {2, 4});
    // Half of (0.8, 0.4, 0.2, 1) is (0.4, 0.2, 0.1, 0.5), in bytes 102, 51, 25.5 and 127.5, the
    // last two rounded up. Alpha is scaled along with the colour.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(160, 90), {102, 51, 26, 128}));
    // The same spot of the triangle, 640 pixels further right, where the second copy has the full
    // colour.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(800, 90), {204, 102, 51, 255}));
    // Towards the upper right corner, beyond the slanted edge of the second copy, so the cleared
    // colour remains.
    EXPECT_TRUE(GLDraw::near(GLDraw::pixel(1216, 684), {0, 0, 0, 0}));
    glDeleteProgram(program);
}

} // namespace
