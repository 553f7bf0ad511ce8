// The steps of a renderer's passes: drawing-step compilation and its actions; clears,
// rasterisation and accumulation state.

#include "Vexlin/GL/Compile.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/GL/SourceLocation.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Vexlin::GL::Compile {

namespace {

GLboolean glBool(bool b)
{
    return b ? GL_TRUE : GL_FALSE;
}

// --- clear -------------------------------------------------------------------------------------

// The clear colour of a colour image's value: the float alternatives fill red, green, blue from
// their components (alpha only from a V4F), every other alternative clears to opaque black.
std::array<GLfloat, 4> clearColour(const Core::Value& v)
{
    // Components the value lacks become 0 and a missing alpha becomes 1: a VV2F of (0.2, 0.4)
    // gives (0.2, 0.4, 0, 1).
    if (const auto* c = v.getIf<Core::VFloat>()) {
        return {c->value, 0.0f, 0.0f, 1.0f};
    }
    if (const auto* c = v.getIf<Core::VV2F>()) {
        return {c->value.x, c->value.y, 0.0f, 1.0f};
    }
    if (const auto* c = v.getIf<Core::VV3F>()) {
        return {c->value.x, c->value.y, c->value.z, 1.0f};
    }
    if (const auto* c = v.getIf<Core::VV4F>()) {
        return {c->value.x, c->value.y, c->value.z, c->value.w};
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

// The colour rule: only the image at `from` is looked at.
void clearColourOf(const std::vector<Core::Image>& images, std::size_t from)
{
    // `from` may lie one past the last image: for a list holding just a depth image the caller
    // passes 1 with size 1. Returning here means no colour clear and keeps `images[from]` within
    // the list.
    if (from >= images.size()) {
        return;
    }
    // Later colour images need no look, because glClear with GL_COLOR_BUFFER_BIT fills every
    // enabled draw buffer with the one clear colour.
    const Core::Image& head = images[from];
    if (head.is<Core::UnclearedImage>()) {
        return;
    }
    const auto* colour = head.getIf<Core::ColorImage>();
    if (!colour) {
        // Reached when a depth or stencil image stands where the colour rule looks, for example
        // the second image of {depth, depth}; the depth clear for the first has been issued by
        // then. The code below dereferences `colour`, so this call must not return.
        nonExhaustive(compileSource.at("(410,5)-(422,25)"), "function cvtC");
    }
    const std::array<GLfloat, 4> c = clearColour(colour->color);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void clearFrameBuffer(const Core::Exp& node)
{
    const auto* frameBuffer = node.getIf<Core::FrameBuffer>();
    if (!frameBuffer) {
        nonExhaustive(compileSource.at("(388,1)-(422,25)"), "function compileClearFrameBuffer");
    }
    const std::vector<Core::Image>& images = frameBuffer->images;
    // An empty list is a valid node that clears nothing. The test must come before the
    // `images.front()` calls below, which are undefined on an empty vector.
    if (images.empty()) {
        return;
    }
    // For {depth, colour A, colour B} this clears depth, then starts the colour rule at index 1,
    // so colour A sets the clear colour and colour B is not looked at.
    if (const auto* depth = images.front().getIf<Core::DepthImage>()) {
        glDepthMask(GL_TRUE);
        glClearDepth(static_cast<GLdouble>(depth->depth));
        glClear(GL_DEPTH_BUFFER_BIT);
        clearColourOf(images, 1);
    } else if (images.front().is<Core::StencilImage>()) {
        // No stencil clear; a depth image right behind goes with the stencil image.
        clearColourOf(images, images.size() > 1 && images[1].is<Core::DepthImage>() ? 2 : 1);
    } else {
        // The head is neither depth nor stencil, so it is itself the image the colour rule judges:
        // an uncleared image here means that no clear is issued at all.
        clearColourOf(images, 0);
    }
}

// --- rasterisation -------------------------------------------------------------------------------

void pointSizeStep(const Core::PointSize& size)
{
    // GL ignores glPointSize while GL_PROGRAM_POINT_SIZE is enabled, so the fixed size has to
    // switch off a capability that an earlier step may have left on. In the other branch the
    // shader's gl_PointSize decides, and the fixed size stays as it was.
    if (const auto* fixed = size.getIf<Core::PointSize_>()) {
        glDisable(GL_PROGRAM_POINT_SIZE);
        glPointSize(fixed->size);
    } else {
        glEnable(GL_PROGRAM_POINT_SIZE);
    }
}

GLenum provokingVertexToken(Core::ProvokingVertex v)
{
    return v == Core::ProvokingVertex::FirstVertex ? GL_FIRST_VERTEX_CONVENTION : GL_LAST_VERTEX_CONVENTION;
}

GLenum frontFaceToken(Core::FrontFace f)
{
    return f == Core::FrontFace::CCW ? GL_CCW : GL_CW;
}

// Applies culling, polygon mode, polygon offset and provoking vertex in that order. The offset
// part depends on the polygon mode chosen just before it, so those two blocks cannot be swapped.
void setupTriangles(const Core::TriangleCtx& ctx)
{
    if (const auto* front = ctx.cullMode.getIf<Core::CullFront>()) {
        // The cull mode names the side to discard, and its `face` says which winding counts as
        // front. CullBack with CCW, for example, drops triangles that appear clockwise on screen.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glFrontFace(frontFaceToken(front->face));
    } else if (const auto* back = ctx.cullMode.getIf<Core::CullBack>()) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(frontFaceToken(back->face));
    } else {
        // The winding is not set here, so glFrontFace keeps the value of an earlier step. It has
        // no effect on culling while culling is off, but GL still uses it for gl_FrontFacing.
        glDisable(GL_CULL_FACE);
    }

    // GL has a separate offset enable for fill, line and point rasterisation and consults the one
    // matching the current polygon mode. This variable follows the mode chosen below, so that the
    // final enable or disable reaches the capability that counts; the other two are left as they
    // are.
    GLenum offsetCapability = GL_POLYGON_OFFSET_FILL;
    if (const auto* point = ctx.polygonMode.getIf<Core::PolygonPoint>()) {
        pointSizeStep(point->size);
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        offsetCapability = GL_POLYGON_OFFSET_POINT;
    } else if (const auto* line = ctx.polygonMode.getIf<Core::PolygonLine>()) {
        glLineWidth(line->width);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        offsetCapability = GL_POLYGON_OFFSET_LINE;
    } else {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }

    if (const auto* offset = ctx.polygonOffset.getIf<Core::Offset>()) {
        // Factor and units are shared by all three capabilities. With PolygonLine and an offset of
        // (1, 2) this issues glPolygonOffset(1, 2) and then enables GL_POLYGON_OFFSET_LINE.
        glPolygonOffset(offset->factor, offset->units);
        glEnable(offsetCapability);
    } else {
        glDisable(offsetCapability);
    }

    glProvokingVertex(provokingVertexToken(ctx.provokingVertex));
}

// --- accumulation --------------------------------------------------------------------------------

void applyBlending(const Core::Blending& blending)
{
    // Each of the three branches settles both GL_BLEND and GL_COLOR_LOGIC_OP, so the result never
    // depends on which blending the previous step used.
    if (const auto* logic = blending.getIf<Core::BlendLogicOp>()) {
        glDisable(GL_BLEND);
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(Util::logicOperationToGLType(logic->op));
    } else if (const auto* blend = blending.getIf<Core::Blend>()) {
        // An enabled logic operation takes precedence over blending in GL, so leaving it on from
        // an earlier step would make the blend settings below ineffective.
        glDisable(GL_COLOR_LOGIC_OP);
        glEnable(GL_BLEND);
        // The first equation is for red, green and blue, the second for alpha. The factors are
        // grouped the same way: a (source, destination) pair for colour, then one for alpha.
        glBlendEquationSeparate(Util::blendEquationToGLType(blend->equations.first),
                                Util::blendEquationToGLType(blend->equations.second));
        const auto& [colour, alpha] = blend->factors;
        glBlendFuncSeparate(
            Util::blendingFactorToGLType(colour.first), Util::blendingFactorToGLType(colour.second),
            Util::blendingFactorToGLType(alpha.first), Util::blendingFactorToGLType(alpha.second));
        // GL reads this colour only for the constant-colour and constant-alpha factors; it is set
        // whatever the factors are.
        glBlendColor(blend->color.x, blend->color.y, blend->color.z, blend->color.w);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_COLOR_LOGIC_OP);
    }
}

// The colour write mask of a mask value: the boolean alternatives give red, green, ... in order
// and leave the channels they lack writable; every other alternative writes all four.
std::array<bool, 4> colourMask(const Core::Value& mask)
{
    // A VV2B of (true, false) gives (true, false, true, true): green is blocked, while blue and
    // alpha stay writable.
    if (const auto* m = mask.getIf<Core::VBool>()) {
        return {m->value, true, true, true};
    }
    if (const auto* m = mask.getIf<Core::VV2B>()) {
        return {m->value.x, m->value.y, true, true};
    }
    if (const auto* m = mask.getIf<Core::VV3B>()) {
        return {m->value.x, m->value.y, m->value.z, true};
    }
    if (const auto* m = mask.getIf<Core::VV4B>()) {
        return {m->value.x, m->value.y, m->value.z, m->value.w};
    }
    return {true, true, true, true};
}

// The depth and stencil state decided by the head of the operation list; returns the position
// of the first operation left for the colour rule.
std::size_t setupDepth(const std::vector<Core::FragmentOperation>& ops)
{
    // {stencil, depth, colour} returns 2 and {stencil, colour} returns 1, so in both cases the
    // caller's loop starts at the colour operation.
    if (!ops.empty() && ops.front().is<Core::StencilOp>()) {
        // No stencil support: neither the stencil nor a depth operation right behind it sets state.
        return ops.size() > 1 && ops[1].is<Core::DepthOp>() ? 2 : 1;
    }
    if (!ops.empty()) {
        if (const auto* depth = ops.front().getIf<Core::DepthOp>()) {
            glDisable(GL_STENCIL_TEST);
            // With the depth test disabled, GL passes every fragment and writes no depth, which is
            // exactly what Always without depth writes asks for. Always with depth writes must
            // take the other branch, because GL does not update the depth buffer while the test is
            // off.
            if (depth->function == Core::ComparisonFunction::Always && !depth->writeDepth) {
                glDisable(GL_DEPTH_TEST);
            } else {
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(Util::comparisonFunctionToGLType(depth->function));
                glDepthMask(glBool(depth->writeDepth));
            }
            return 1;
        }
    }
    // Without a depth or stencil operation at the head, the test is off, so nothing is compared or
    // written even though the mask is open. Returning 0 hands the head itself to the colour rule;
    // an empty list also ends here, and the caller's loop then does not run.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    return 0;
}

// Unsigned rectangle components reach GL as the signed integers of the same bits.
void viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    // For example, an x of 4294967295 arrives as -1, which GL accepts as an origin. A width or
    // height of 2147483648 or more turns negative, and GL answers that with GL_INVALID_VALUE
    // instead of changing the viewport.
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
}

void setupViewport(const Type::RenderState& state, const Type::NameMap<Type::UniformGetter>& getters,
                   const Core::DAG& dag, const std::optional<std::int64_t>& viewportNode)
{
    // The size is fetched while the step runs, not when it is compiled. This viewport always
    // starts at the origin (0, 0).
    if (!viewportNode) {
        const Core::V2<std::uint32_t> size = state.renderTargetSize.get();
        viewport(0, 0, size.x, size.y);
        return;
    }
    const Core::Exp& node = Core::toExp(dag, *viewportNode);
    // A constant that is not a VV4U falls through to the last `fatal`, which shows the whole node,
    // as does a node that is neither a constant nor a uniform.
    if (const auto* constant = node.getIf<Core::Const>()) {
        if (const auto* rect = constant->value.getIf<Core::VV4U>()) {
            viewport(rect->value.x, rect->value.y, rect->value.z, rect->value.w);
            return;
        }
    } else if (const auto* uniform = node.getIf<Core::Uni>()) {
        const auto getter = getters.find(uniform->uniform);
        if (getter != getters.end()) {
            if (const auto* read = getter->second.accessIf<Core::InputType::V4U>()) {
                // The getter is called on every run, so a changed uniform moves the viewport
                // without recompiling the step.
                const Core::V4<std::uint32_t> rect = (*read)();
                viewport(rect.x, rect.y, rect.z, rect.w);
                return;
            }
        }
        // Reached both when the table has no getter under this name and when the getter it has is
        // not a V4U one.
        fatal("interal error: viewport size type mismatch for Uni input " + Core::show(uniform->uniform));
    }
    fatal("interal error: viewport size type mismatch - " + Core::show(node));
}

// --- drawing steps -------------------------------------------------------------------------------

// Where a drawing step's stages are in the graph.
struct PassStages {
    // These are borrowed pointers into the graph, valid only as long as the graph is. `findStages`
    // stops before returning if the rasterize, transform or fetch node is absent, so its callers
    // need to test just `geometryShader`.
    const Core::Rasterize* rasterize;
    const Core::Transform* transform;
    const Core::Exp* geometryShader; // null without a geometry stage
    const Core::Fetch* fetch;
};

// The stages of `pass`: Rasterize over Transform over Fetch, with an optional Reassemble between
// Rasterize and Transform. References point into the store.
PassStages findStages(const Core::DAG& dag, const Core::Accumulate& pass)
{
    const auto* rasterize = Core::toExp(dag, pass.stream).getIf<Core::Rasterize>();
    if (!rasterize) {
        irrefutablePattern(compileSource.at("487:9-55"),
                           "Vexlin.Core.DeBruijn.Rasterize rCtx\n" + std::string(77, ' ') + "primsExp");
    }
    const Core::Exp& primitives = Core::toExp(dag, rasterize->stream);
    const auto* transform = primitives.getIf<Core::Transform>();
    const Core::Exp* geometryShader = nullptr;
    // The node under Rasterize is either the Transform itself or a Reassemble that wraps it. In
    // the second case the geometry shader is recorded only once a Transform has been found below.
    if (!transform) {
        if (const auto* reassemble = primitives.getIf<Core::Reassemble>()) {
            transform = Core::toExp(dag, reassemble->stream).getIf<Core::Transform>();
            if (transform) {
                geometryShader = &Core::toExp(dag, reassemble->shader);
            }
        }
        if (!transform) {
            // Covers two shapes: a node that is neither Transform nor Reassemble, and a Reassemble
            // whose stream is not a Transform.
            fatal("internal error: compileRenderFrameBuffer");
        }
    }
    const auto* fetch = Core::toExp(dag, transform->stream).getIf<Core::Fetch>();
    if (!fetch) {
        const std::string indent(73, ' ');
        irrefutablePattern(compileSource.at("494:9-63"),
                           "Vexlin.Core.DeBruijn.Fetch slotName\n" + indent + "slotPrim\n" + indent + "slotInput");
    }
    return {rasterize, transform, geometryShader, fetch};
}

// The texts of stage kind `Src` among the generated ones.
template <class Src> std::vector<Core::ByteString> textsOf(const std::vector<ShaderSrc>& sources)
{
    std::vector<Core::ByteString> texts;
    for (const ShaderSrc& source : sources) {
        if (const auto* s = source.getIf<Src>()) {
            texts.push_back(s->text);
        }
    }
    return texts;
}

// Compiles the stage of kind `Src` (if the pass has one) and attaches it to `program`, with its
// trace: the text, the log, the label left open.
template <class Src>
std::optional<GLuint> compileStage(GLuint program, const std::vector<ShaderSrc>& sources, GLenum type)
{
    const std::vector<Core::ByteString> texts = textsOf<Src>(sources);
    // An empty result is the normal case for a pass without a geometry stage; no shader object is
    // created, so there is nothing to attach or release.
    if (texts.empty()) {
        return std::nullopt;
    }
    // The text is written before compilation, so the trace shows the source even when compiling it
    // stops the program.
    for (const Core::ByteString& text : texts) {
        std::cout << text.bytes << '\n';
    }
    const GLuint shader = glCreateShader(type);
    Util::compileShader(shader, texts);
    glAttachShader(program, shader);
    std::cout << "    + compile shader source: ";
    (void)Util::checkGL();
    return shader;
}

// The names of sampler uniforms are texts; the tables GL fills are keyed by the bytes of the
// names as the shaders declare them.
Core::ByteString uniformName(const std::string& text)
{
    return Core::ByteString(text);
}

// Points every sampler of the combined list at its texture unit (its position), with the trace;
// an inactive sampler only warns, and its unit stays taken.
void assignTextureUnits(GLuint program, const SamplerPairs& samplers, const Type::NameMap<std::int32_t>& uniforms)
{
    // glUniform calls act on the program in use, so it is bound before any sampler is set. It is
    // not unbound afterwards.
    glUseProgram(program);
    std::int32_t unit = 0;
    for (const auto& [sampler, name] : samplers) {
        const auto location = uniforms.find(uniformName(name));
        if (location == uniforms.end()) {
            std::cout << "WARNING - unxepected inactive sampler: " << Core::show(name) << '\n';
        } else {
            Util::setSampler(location->second, unit);
            std::cout << "    + setup texture unit mapping (smp " << location->second << " <-> TexUnit " << unit
                      << ": ";
            (void)Util::checkGL();
        }
        // Counting happens outside the branches: for samplers a, b, c with b inactive, a gets unit
        // 0 and c gets unit 2. `passUniformTable` also works from list positions, so skipping
        // inactive samplers here would make the two disagree.
        ++unit;
    }
}

// The step's uniform table: the program's uniform locations without the render-texture samplers
// and with its unit under each slot sampler's name.
Type::NameMap<std::int32_t> passUniformTable(Type::NameMap<std::int32_t> table, const SamplerPairs& renderTextures,
                                             const SamplerPairs& slotSamplers)
{
    std::set<std::string> renderTextureNames;
    for (const auto& [sampler, name] : renderTextures) {
        renderTextureNames.insert(name);
    }
    const auto distinct = static_cast<std::int32_t>(renderTextureNames.size());
    // Edits `table` in place for one name. The render-texture test comes first, so a name in both
    // lists is erased and gets no unit. Handling the same name twice changes nothing further.
    auto rewrite = [&](const std::string& name) {
        if (renderTextureNames.count(name) != 0) {
            table.erase(uniformName(name));
            return;
        }
        // An inactive sampler has no location in the table, and it is left out instead of being
        // added with a unit.
        const auto entry = table.find(uniformName(name));
        if (entry == table.end()) {
            return;
        }
        for (std::size_t i = 0; i < slotSamplers.size(); ++i) {
            if (slotSamplers[i].second == name) {
                // With render textures named r0 and r1 and slot samplers s0 and s1, `distinct` is
                // 2, so s0 maps to 2 and s1 to 3, the units these samplers have in the combined
                // list.
                entry->second = distinct + static_cast<std::int32_t>(i);
                return;
            }
        }
        // Both loops below pass names from the two lists themselves, so a name that gets this far
        // is found by the search above.
        irrefutablePattern(compileSource.at("560:17-50"), "Just i");
    };
    for (const auto& [sampler, name] : renderTextures) {
        rewrite(name);
    }
    for (const auto& [sampler, name] : slotSamplers) {
        rewrite(name);
    }
    return table;
}

} // namespace

Type::Action compileClearFrameBuffer(const Core::Exp& node)
{
    // The node is captured by value, so the action does not depend on the caller's reference
    // staying alive.
    return [node] { clearFrameBuffer(node); };
}

void setupRasterContext(const Core::RasterContext& ctx)
{
    if (const auto* points = ctx.getIf<Core::PointCtx>()) {
        pointSizeStep(points->size);
        glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, points->fadeThresholdSize);
        const GLenum origin =
            points->origin == Core::PointSpriteCoordOrigin::LowerLeft ? GL_LOWER_LEFT : GL_UPPER_LEFT;
        // glPointParameterf takes the origin token as a float; both tokens are small enough to
        // convert exactly.
        glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, static_cast<GLfloat>(origin));
    } else if (const auto* lines = ctx.getIf<Core::LineCtx>()) {
        glLineWidth(lines->width);
        glProvokingVertex(provokingVertexToken(lines->provokingVertex));
    } else {
        // TriangleCtx is what remains once points and lines are ruled out, hence `get` without a
        // test.
        setupTriangles(ctx.get<Core::TriangleCtx>());
    }
}

void setupAccumulationContext(const Type::RenderState& state,
                              const Type::NameMap<Type::UniformGetter>& getters, const Core::DAG& dag,
                              std::int64_t contextId)
{
    const auto* ctx = Core::toExp(dag, contextId).getIf<Core::AccumulationContext>();
    if (!ctx) {
        irrefutablePattern(compileSource.at("203:5-51"), "Vexlin.Core.DeBruijn.AccumulationContext vpSize\n" +
                                               std::string(87, ' ') + "ops");
    }
    const std::vector<Core::FragmentOperation>& ops = ctx->operations;
    // For {depth, colour, colour} the loop covers indices 1 and 2. The blending and mask calls are
    // not per draw buffer, so each colour operation overwrites the one before and the last one is
    // in force for the draws.
    for (std::size_t i = setupDepth(ops); i < ops.size(); ++i) {
        const auto* colour = ops[i].getIf<Core::ColorOp>();
        if (!colour) {
            // A depth or stencil operation after the head lands here, as in {depth, stencil}. The
            // state set before it stays in GL.
            nonExhaustive(compileSource.at("(229,5)-(271,86)"), "function cvtC");
        }
        applyBlending(colour->blending);
        const std::array<bool, 4> mask = colourMask(colour->writeMask);
        glColorMask(glBool(mask[0]), glBool(mask[1]), glBool(mask[2]), glBool(mask[3]));
    }
    setupViewport(state, getters, dag, ctx->viewportSize);
}

// ---------------------------------------------------------------------------------------------
// Drawing steps.

VEXLIN_DEFINE_SHOW_SERVICE(ShaderSrc)

DrawingStep compileRenderFrameBuffer(const Type::RenderState& state,
                                     const Type::NameMap<Type::UniformGetter>& getters, const SharedDAG& dag,
                                     const SamplerPairs& renderTextureSamplers, const SamplerPairs& slotSamplers,
                                     const Type::Cell<Type::ObjectSet>& objects, const Core::Exp& pass)
{
    const auto* accumulate = pass.getIf<Core::Accumulate>();
    if (!accumulate) {
        nonExhaustive(compileSource.at("(484,1)-(583,63)"), "function compileRenderFrameBuffer");
    }
    const Core::DAG& graph = *dag;
    const GLuint program = glCreateProgram();
    const PassStages stages = findStages(graph, *accumulate);
    std::cout << "compileRenderFrameBuffer: compiling program for slot: " << Core::show(stages.fetch->slot) << '\n';

    // The render-texture samplers, then the slot samplers; for a node listed twice the later name.
    SamplerPairs samplers = renderTextureSamplers;
    samplers.insert(samplers.end(), slotSamplers.begin(), slotSamplers.end());
    GLSLCodeGen::SamplerNameMap samplerNames;
    for (const auto& [sampler, name] : samplers) {
        samplerNames.insert_or_assign(sampler, name);
    }

    const GLSLCodeGen::VertexShaderCode vertex = GLSLCodeGen::codeGenVertexShader(
        graph, samplerNames, stages.fetch->attributes, Core::toExp(graph, stages.transform->function));
    std::vector<ShaderSrc> sources{VertexShaderSrc{vertex.text}};
    // Carries the interface between neighbouring stages: it starts as the vertex outputs, is
    // replaced by the geometry outputs if that stage exists, and then tells the fragment generator
    // what it receives.
    std::vector<GLSLCodeGen::StageOutput> previous = vertex.outputs;
    if (stages.geometryShader) {
        GLSLCodeGen::GeometryShaderCode geometry = GLSLCodeGen::codeGenGeometryShader(
            graph, samplerNames, stages.fetch->primitive, previous, *stages.geometryShader);
        sources.emplace_back(GeometryShaderSrc{std::move(geometry.text)});
        previous = std::move(geometry.outputs);
    }
    GLSLCodeGen::FragmentShaderCode fragment =
        GLSLCodeGen::codeGenFragmentShader(graph, samplerNames, previous, Core::toExp(graph, accumulate->filter),
                                           Core::toExp(graph, accumulate->function));
    sources.emplace_back(FragmentShaderSrc{fragment.text});

    std::vector<GLuint> shaders; // vertex, geometry (if any), fragment: the order of release
    std::cout << " + compile vertex shader\n";
    // The condition tests whether the optional holds a value, so a stage without text adds nothing
    // to the release list.
    if (const auto shader = compileStage<VertexShaderSrc>(program, sources, GL_VERTEX_SHADER)) {
        shaders.push_back(*shader);
    }
    std::cout << " + compile geometry shader\n";
    if (const auto shader = compileStage<GeometryShaderSrc>(program, sources, GL_GEOMETRY_SHADER)) {
        shaders.push_back(*shader);
    }
    std::cout << " + compile fragment shader\n";
    if (const auto shader = compileStage<FragmentShaderSrc>(program, sources, GL_FRAGMENT_SHADER)) {
        shaders.push_back(*shader);
    }

    // Outputs are numbered in list order: the first gets colour number 0, the second 1. GL records
    // these bindings and applies them at the next link, so the loop has to stay ahead of
    // glLinkProgram.
    GLuint colour = 0;
    for (const auto& [name, type] : fragment.outputs) {
        std::cout << "variable " << Core::show(name) << " attached to color number #" << colour << '\n';
        glBindFragDataLocation(program, colour, name.bytes.c_str());
        ++colour;
    }
    std::cout << "    + setup shader output mapping: ";
    (void)Util::checkGL();

    glLinkProgram(program);
    // Printed before the status is checked, so the linker's messages reach the trace even when the
    // link failed.
    Util::printProgramLog(program);
    if (Util::glGetProgramiv1(GL_LINK_STATUS, program) != GL_TRUE) {
        userError("link program failed!");
    }
    // Locations exist only after a successful link, so both queries must follow the status check.
    Type::NameMap<std::int32_t> uniforms = Util::queryUniforms(program).locations;
    Type::NameMap<std::uint32_t> streams = Util::queryStreams(program).locations;
    std::cout << "shader program stream input: " << Core::show(streams) << '\n';
    std::cout << "shader program uniform input: " << Core::show(uniforms) << '\n';
    std::cout << "expected sampler input: " << Core::show(samplers) << '\n';

    // Needs the real GL locations, so it runs before `uniforms` is moved into `passUniformTable`,
    // which replaces slot sampler locations with units.
    assignTextureUnits(program, samplers, uniforms);

    // Per frame. The cell is read once; its content is only replaced between frames (objects
    // are added and removed outside `render`), so the set read stays alive while its draws run.
    Type::Action render = [state, getters, dag, contextId = accumulate->context,
                           rasterContext = stages.rasterize->context, objects, program] {
        // The action owns what it uses: the shared store pointer keeps the graph alive, the raster
        // context is a copy and the accumulation context is kept as a node id. No pointer from
        // `stages` is held past the compilation.
        const Type::ObjectSet& set = objects.get();
        if (set.drawObjectMap.empty()) {
            return;
        }
        (void)Util::checkGL();
        setupRasterContext(rasterContext);
        (void)Util::checkGL();
        setupAccumulationContext(state, getters, *dag, contextId);
        (void)Util::checkGL();
        // Bound on every frame, because compiling or running another step leaves that step's
        // program in use.
        glUseProgram(program);
        (void)Util::checkGL();
        // One action draws the whole set; `drawObjectMap` is consulted just for the emptiness test
        // above.
        set.drawObject();
        (void)Util::checkGL();
    };
    Type::Action release = [program, shaders] {
        // Deleting the program detaches its shaders, so the deletes that follow can free them at
        // once; a shader still attached would only be marked for deletion. If the program is still
        // in use, GL puts off its deletion, and with it the detaching, until another one is bound.
        glDeleteProgram(program);
        for (GLuint shader : shaders) {
            glDeleteShader(shader);
        }
    };
    return {std::move(render), std::move(release),
            passUniformTable(std::move(uniforms), renderTextureSamplers, slotSamplers), std::move(streams),
            fragment.count};
}

} // namespace Vexlin::GL::Compile
