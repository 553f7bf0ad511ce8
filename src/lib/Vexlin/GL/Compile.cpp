// The per-step GL state of a renderer's passes: clears, rasterisation and accumulation state.

#include "Vexlin/GL/Compile.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Vexlin::GL::Compile {

namespace {

constexpr std::string_view sourceModule = "src\\lib\\Vexlin\\GL\\Compile";

std::string at(std::string_view span)
{
    return std::string(sourceModule) + ":" + std::string(span);
}

GLboolean glBool(bool b)
{
    return b ? GL_TRUE : GL_FALSE;
}

// --- clear -------------------------------------------------------------------------------------

// The clear colour of a colour image's value: the float alternatives fill red, green, blue from
// their components (alpha only from a V4F), every other alternative clears to opaque black.
std::array<GLfloat, 4> clearColour(const Core::Value& v)
{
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
    if (from >= images.size()) {
        return;
    }
    const Core::Image& head = images[from];
    if (head.is<Core::UnclearedImage>()) {
        return;
    }
    const auto* colour = head.getIf<Core::ColorImage>();
    if (!colour) {
        nonExhaustive(at("(410,5)-(422,25)"), "function cvtC");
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
        nonExhaustive(at("(388,1)-(422,25)"), "function compileClearFrameBuffer");
    }
    const std::vector<Core::Image>& images = frameBuffer->images;
    if (images.empty()) {
        return;
    }
    if (const auto* depth = images.front().getIf<Core::DepthImage>()) {
        glDepthMask(GL_TRUE);
        glClearDepth(static_cast<GLdouble>(depth->depth));
        glClear(GL_DEPTH_BUFFER_BIT);
        clearColourOf(images, 1);
    } else if (images.front().is<Core::StencilImage>()) {
        // No stencil clear; a depth image right behind goes with the stencil image.
        clearColourOf(images, images.size() > 1 && images[1].is<Core::DepthImage>() ? 2 : 1);
    } else {
        clearColourOf(images, 0);
    }
}

// --- rasterisation -------------------------------------------------------------------------------

void pointSizeStep(const Core::PointSize& size)
{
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

void setupTriangles(const Core::TriangleCtx& ctx)
{
    if (const auto* front = ctx.cullMode.getIf<Core::CullFront>()) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glFrontFace(frontFaceToken(front->face));
    } else if (const auto* back = ctx.cullMode.getIf<Core::CullBack>()) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(frontFaceToken(back->face));
    } else {
        glDisable(GL_CULL_FACE);
    }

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
    if (const auto* logic = blending.getIf<Core::BlendLogicOp>()) {
        glDisable(GL_BLEND);
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(Util::logicOperationToGLType(logic->op));
    } else if (const auto* blend = blending.getIf<Core::Blend>()) {
        glDisable(GL_COLOR_LOGIC_OP);
        glEnable(GL_BLEND);
        glBlendEquationSeparate(Util::blendEquationToGLType(blend->equations.first),
                                Util::blendEquationToGLType(blend->equations.second));
        const auto& [colour, alpha] = blend->factors;
        glBlendFuncSeparate(
            Util::blendingFactorToGLType(colour.first), Util::blendingFactorToGLType(colour.second),
            Util::blendingFactorToGLType(alpha.first), Util::blendingFactorToGLType(alpha.second));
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
    if (!ops.empty() && ops.front().is<Core::StencilOp>()) {
        // No stencil support: neither the stencil nor a depth operation right behind it sets state.
        return ops.size() > 1 && ops[1].is<Core::DepthOp>() ? 2 : 1;
    }
    if (!ops.empty()) {
        if (const auto* depth = ops.front().getIf<Core::DepthOp>()) {
            glDisable(GL_STENCIL_TEST);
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
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    return 0;
}

// Unsigned rectangle components reach GL as the signed integers of the same bits.
void viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
}

void setupViewport(const Type::RenderState& state, const Type::NameMap<Type::UniformGetter>& getters,
                   const Core::DAG& dag, const std::optional<std::int64_t>& viewportNode)
{
    if (!viewportNode) {
        const Core::V2<std::uint32_t> size = state.renderTargetSize.get();
        viewport(0, 0, size.x, size.y);
        return;
    }
    const Core::Exp& node = Core::toExp(dag, *viewportNode);
    if (const auto* constant = node.getIf<Core::Const>()) {
        if (const auto* rect = constant->value.getIf<Core::VV4U>()) {
            viewport(rect->value.x, rect->value.y, rect->value.z, rect->value.w);
            return;
        }
    } else if (const auto* uniform = node.getIf<Core::Uni>()) {
        const auto getter = getters.find(uniform->uniform);
        if (getter != getters.end()) {
            if (const auto* read = getter->second.accessIf<Core::InputType::V4U>()) {
                const Core::V4<std::uint32_t> rect = (*read)();
                viewport(rect.x, rect.y, rect.z, rect.w);
                return;
            }
        }
        fatal("interal error: viewport size type mismatch for Uni input " + Core::show(uniform->uniform));
    }
    fatal("interal error: viewport size type mismatch - " + Core::show(node));
}

} // namespace

Type::Action compileClearFrameBuffer(const Core::Exp& node)
{
    return [node] { clearFrameBuffer(node); };
}

void setupRasterContext(const Core::RasterContext& ctx)
{
    if (const auto* points = ctx.getIf<Core::PointCtx>()) {
        pointSizeStep(points->size);
        glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, points->fadeThresholdSize);
        const GLenum origin =
            points->origin == Core::PointSpriteCoordOrigin::LowerLeft ? GL_LOWER_LEFT : GL_UPPER_LEFT;
        glPointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, static_cast<GLfloat>(origin));
    } else if (const auto* lines = ctx.getIf<Core::LineCtx>()) {
        glLineWidth(lines->width);
        glProvokingVertex(provokingVertexToken(lines->provokingVertex));
    } else {
        setupTriangles(ctx.get<Core::TriangleCtx>());
    }
}

void setupAccumulationContext(const Type::RenderState& state,
                              const Type::NameMap<Type::UniformGetter>& getters, const Core::DAG& dag,
                              std::int64_t contextId)
{
    const auto* ctx = Core::toExp(dag, contextId).getIf<Core::AccumulationContext>();
    if (!ctx) {
        irrefutablePattern(at("203:5-51"), "Vexlin.Core.DeBruijn.AccumulationContext vpSize\n" +
                                               std::string(87, ' ') + "ops");
    }
    const std::vector<Core::FragmentOperation>& ops = ctx->operations;
    for (std::size_t i = setupDepth(ops); i < ops.size(); ++i) {
        const auto* colour = ops[i].getIf<Core::ColorOp>();
        if (!colour) {
            nonExhaustive(at("(229,5)-(271,86)"), "function cvtC");
        }
        applyBlending(colour->blending);
        const std::array<bool, 4> mask = colourMask(colour->writeMask);
        glColorMask(glBool(mask[0]), glBool(mask[1]), glBool(mask[2]), glBool(mask[3]));
    }
    setupViewport(state, getters, dag, ctx->viewportSize);
}

} // namespace Vexlin::GL::Compile
