// The renderer compiler's pass machinery: pass order, render state, render textures and the
// framebuffer setup of every pass.

#include "Vexlin/GL/Backend.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Traversals.hpp"
#include "Vexlin/Core/Utf8.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <iostream>
#include <map>
#include <memory>
#include <string_view>

namespace Vexlin::GL::Backend {

namespace {

constexpr std::string_view sourceModule = "src\\lib\\Vexlin\\GL\\Backend";

std::string at(std::string_view span)
{
    return std::string(sourceModule) + ":" + std::string(span);
}

// Equal under the key order: the same node of the store.
bool sameNode(const Core::Exp& a, const Core::Exp& b)
{
    return keyCompare(a, b) == Core::Ordering::EQ;
}

// One trace step: the label, the GL error state read and dropped, the line end.
void step(std::string_view label)
{
    std::cout << label;
    printGLStatus();
    std::cout << '\n';
}

// A byte string as text, each byte one character.
std::string bytesAsText(const ByteString& name)
{
    std::string text;
    for (unsigned char b : name.bytes) {
        Core::appendUtf8(text, b);
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pass order.

std::vector<Core::Exp> orderedFrameBuffersFromGP(const Core::DAG& dag, const Core::Exp& output)
{
    std::vector<std::int64_t> ids{Core::toExpId(dag, Core::findFrameBuffer(dag, output))};
    dag.dagExp.toValue.forEach([&](std::int64_t, const Core::Exp& node) {
        if (const auto* texture = node.getIf<Core::Texture>()) {
            for (std::int64_t image : texture->images) {
                ids.push_back(Core::toExpId(dag, Core::findFrameBuffer(dag, Core::toExp(dag, image))));
            }
        }
    });
    std::vector<Core::Exp> passes;
    for (std::int64_t id : nubS(ids)) {
        passes.push_back(Core::toExp(dag, id));
    }
    return passes;
}

std::optional<Core::Exp> findFetch(const Core::DAG& dag, const Core::Exp& pass)
{
    for (const Core::Exp& node : Core::drawOperations(dag, pass)) {
        if (node.is<Core::Fetch>()) {
            return node;
        }
    }
    return std::nullopt;
}

void printGLStatus()
{
    (void)Util::checkGL();
}

void printFBOStatus()
{
    (void)Util::checkFBO();
}

// ---------------------------------------------------------------------------------------------
// Render state and render textures.

Type::RenderState mkRenderState()
{
    const std::int32_t units = Util::glGetIntegerv1(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    if (units < 0) {
        fatal("mkRenderState: negative length " + std::to_string(units) + " of the texture unit cache");
    }
    return Type::newRenderState(static_cast<std::size_t>(units));
}

RenderTextures mkRenderTextures(const Core::DAG& dag, const std::vector<Core::Exp>& nodes,
                                const SamplerOutput& samplerOutput)
{
    std::set<Core::Exp, Core::KeyLess> candidates;
    for (const Core::Exp& node : nodes) {
        for (const Core::Exp& e : Core::expUniverse_(dag, node)) {
            if (e.is<Core::Sampler>()) {
                candidates.insert(e);
            }
        }
    }
    if (samplerOutput) {
        candidates.insert(samplerOutput->second);
    }

    RenderTextures result;
    std::vector<Core::Exp> renderSamplers;
    std::vector<std::uint32_t> created;
    for (const Core::Exp& s : candidates) {
        const Core::Exp& texture = Core::toExp(dag, s.get<Core::Sampler>().texture);
        if (const auto* slot = texture.getIf<Core::TextureSlot>()) {
            result.slotSamplerNames.emplace(s, bytesAsText(slot->slot));
            continue;
        }
        const auto* renderTexture = texture.getIf<Core::Texture>();
        if (!renderTexture) {
            continue;
        }
        const std::size_t number = renderSamplers.size();
        const std::uint32_t object = Util::createGLTextureObject(dag, s);
        std::cout << " -- Render Texture " << number << "(texture object " << object << "): ";
        printGLStatus();
        std::cout << '\n';
        renderSamplers.push_back(s);
        created.push_back(object);
        result.renderTextureNames.emplace(s, "renderTex_" + std::to_string(number));
        result.renderTextures.emplace(s,
                                      RenderTexture{object, *Util::renderTextureTarget(renderTexture->type)});
    }

    result.release = [created] {
        for (GLuint object : created) {
            glDeleteTextures(1, &object);
        }
    };
    result.passSamplers = [store = std::make_shared<const Core::DAG>(dag),
                           renderSamplers](const Core::Exp& pass) {
        std::vector<Core::Exp> shown;
        for (const Core::Exp& s : renderSamplers) {
            const auto& texture = Core::toExp(*store, s.get<Core::Sampler>().texture).get<Core::Texture>();
            const Core::Exp& image = Core::toExp(*store, texture.images.front());
            if (sameNode(Core::findFrameBuffer(*store, image), pass)) {
                shown.push_back(s);
            }
        }
        return shown;
    };
    return result;
}

// ---------------------------------------------------------------------------------------------
// Pass setup.

namespace {

PassSetup screenPassSetup(const ScreenSize& screenSize, const Type::RenderState& renderState,
                          const PassPlacement& placement)
{
    std::cout << " -- last pass output count: " << placement.outCount << "  outIdx: " << placement.outIdx
              << '\n';
    Type::Action setup = [screenSize, renderState, placement] {
        const auto [width, height] = screenSize.get();
        renderState.renderTargetSize.set(
            Core::V2<std::uint32_t>{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        std::vector<GLenum> buffers;
        for (std::int64_t i = 1; i <= placement.outCount; ++i) {
            buffers.push_back(i == placement.outIdx ? GL_BACK_LEFT : GL_NONE);
        }
        glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    };
    return {std::move(setup), [] {}};
}

// What one colour attachment adds to the pass: its layer count, its size and the colour number
// it receives.
struct Attachment {
    std::int64_t layers;
    Core::Value size;
    std::int64_t colourNumber;
    GLenum attachmentPoint;
};

// Attaches the render texture of `sampler` at colour slot `slot` and writes its trace step.
Attachment attach(const Core::DAG& dag, const ExpMap<RenderTexture>& renderTextures, std::int64_t outCount,
                  std::size_t slot, const Core::Exp& sampler)
{
    const auto* smp = sampler.getIf<Core::Sampler>();
    if (!smp) {
        irrefutablePattern(at("231:17-40"), "Sampler _ _ txExp");
    }
    const auto* texture = Core::toExp(dag, smp->texture).getIf<Core::Texture>();
    if (!texture || !texture->mipMap.is<Core::NoMip>() || texture->images.size() != 1) {
        irrefutablePattern(at("232:17-68"), "Texture txType ts NoMip [prjFBExp]");
    }
    const auto found = renderTextures.find(sampler);
    if (found == renderTextures.end()) {
        irrefutablePattern(at("234:17-59"), "Just txObj");
    }
    const GLuint object = found->second.textureObject;
    const GLenum attachmentPoint = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(slot);

    std::int64_t layers = 0;
    if (const auto* flat = texture->type.getIf<Core::Texture2D>()) {
        layers = flat->layers;
        if (layers > 1) {
            glFramebufferTexture(GL_DRAW_FRAMEBUFFER, attachmentPoint, object, 0);
        } else {
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachmentPoint, GL_TEXTURE_2D, object, 0);
        }
    } else if (texture->type.is<Core::TextureCube>()) {
        layers = 6;
        glFramebufferTexture(GL_DRAW_FRAMEBUFFER, attachmentPoint, object, 0);
    } else {
        nonExhaustive(at("(238,19)-(242,63)"), "case");
    }

    // The colour number is worked out while its line is written.
    std::cout << "    - attach to color slot #" << slot << "  texture object #" << object
              << " with color number #";
    const auto* image = Core::toExp(dag, texture->images.front()).getIf<Core::PrjFrameBuffer>();
    if (!image) {
        irrefutablePattern(at("233:17-76"), "PrjFrameBuffer _ prjIdx _");
    }
    // Counted from the last output; wrapping keeps a projection index of any size defined.
    const auto colourNumber = static_cast<std::int64_t>(static_cast<std::uint64_t>(outCount) -
                                                        static_cast<std::uint64_t>(image->index) - 1);
    std::cout << colourNumber;
    step(": ");
    return {layers, texture->size, colourNumber, attachmentPoint};
}

// The draw-buffer list of an off-screen pass: colour number i goes to the attachment that
// receives it (the later slot of two), or nowhere.
std::vector<GLenum> drawBuffers(const std::vector<Attachment>& attachments, std::int64_t outCount)
{
    std::map<std::int64_t, GLenum> byColour;
    for (const Attachment& a : attachments) {
        byColour.insert_or_assign(a.colourNumber, a.attachmentPoint);
    }
    std::vector<GLenum> buffers;
    for (std::int64_t i = 0; i < outCount; ++i) {
        const auto found = byColour.find(i);
        buffers.push_back(found == byColour.end() ? GL_NONE : found->second);
    }
    return buffers;
}

std::string mappingNames(const std::vector<GLenum>& buffers)
{
    std::string out = "[";
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        out += i == 0 ? "\"" : ",\"";
        out += buffers[i] == GL_NONE
                   ? std::string("gl_NONE")
                   : "gl_COLOR_ATTACHMENT" + std::to_string(buffers[i] - GL_COLOR_ATTACHMENT0);
        out += "\"";
    }
    return out + "]";
}

// Whether the pass draws with a depth buffer.
bool usesDepth(const Core::DAG& dag, const Core::Exp& pass)
{
    if (const auto* frameBuffer = pass.getIf<Core::FrameBuffer>()) {
        for (const Core::Image& image : frameBuffer->images) {
            if (image.is<Core::DepthImage>()) {
                return true;
            }
        }
        return false;
    }
    if (const auto* accumulate = pass.getIf<Core::Accumulate>()) {
        const auto* ctx = Core::toExp(dag, accumulate->context).getIf<Core::AccumulationContext>();
        if (!ctx) {
            irrefutablePattern(at("225:25-66"), "AccumulationContext _ ops");
        }
        for (const Core::FragmentOperation& op : ctx->operations) {
            if (op.is<Core::DepthOp>()) {
                return true;
            }
        }
        return false;
    }
    nonExhaustive(at("(223,26)-(226,77)"), "case");
}

// The size of an off-screen target: the first attachment's, worked out when first needed and
// kept. Without any attachment, or with a first size that is no `VV2U`, the work that needs it
// stops.
class TargetSize {
public:
    explicit TargetSize(std::vector<Core::Value> sizes) : sizes_(std::move(sizes)) {}

    Core::V2<std::uint32_t> get()
    {
        if (!known_) {
            if (sizes_.empty()) {
                fatal("texSizes2");
            }
            const auto* size = sizes_.front().getIf<Core::VV2U>();
            if (!size) {
                irrefutablePattern(at("254:13-74"), "VV2U (V2 depthW depthH)");
            }
            known_ = size->value;
        }
        return *known_;
    }

private:
    std::vector<Core::Value> sizes_;
    std::optional<Core::V2<std::uint32_t>> known_;
};

// The depth texture of an off-screen pass, with its trace steps; returns its name.
GLuint createDepthTexture(const std::vector<Attachment>& attachments, TargetSize& size)
{
    GLuint depth = 0;
    glGenTextures(1, &depth);
    step("    - alloc depth texture: ");
    if (attachments.empty()) {
        fatal("layerCnts");
    }
    const std::int64_t layers = attachments.front().layers;
    const GLenum target = layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    glBindTexture(target, depth);
    step("    - bind depth texture: ");
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    const Core::V2<std::uint32_t> wh = size.get();
    const auto width = static_cast<GLsizei>(wh.x);
    const auto height = static_cast<GLsizei>(wh.y);
    if (layers > 1) {
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_DEPTH_COMPONENT, width, height, static_cast<GLsizei>(layers),
                     0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    step("    - define depth texture: ");
    if (layers > 1) {
        glFramebufferTexture(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, depth, 0);
    } else {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    }
    step("    - attach depth texture: ");
    return depth;
}

PassSetup offScreenPassSetup(const Type::RenderState& renderState, const Core::DAG& dag,
                             const ExpMap<RenderTexture>& renderTextures,
                             const PassSamplerQuery& passSamplers, std::int64_t outCount,
                             const Core::Exp& pass)
{
    std::cout << " -- FBO init: \n";
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    step("    - alloc: ");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    step("    - bind: ");

    std::vector<Attachment> attachments;
    const std::vector<Core::Exp> samplers = passSamplers(pass);
    for (std::size_t slot = 0; slot < samplers.size(); ++slot) {
        attachments.push_back(attach(dag, renderTextures, outCount, slot, samplers[slot]));
    }

    const std::vector<GLenum> buffers = drawBuffers(attachments, outCount);
    glDrawBuffers(static_cast<GLsizei>(outCount), buffers.data());
    std::cout << "    - FBO mapping: " << mappingNames(buffers) << '\n';
    step("    - mappig setup: ");

    std::vector<Core::Value> sizes;
    for (const Attachment& a : attachments) {
        sizes.push_back(a.size);
    }
    for (const Core::Value& size : sizes) {
        if (size != sizes.front()) {
            fatal("Framebuffer attachment size mismatch! \n  - sizes: " + Core::show(sizes));
        }
    }

    auto targetSize = std::make_shared<TargetSize>(sizes);
    std::optional<GLuint> depth;
    if (usesDepth(dag, pass)) {
        depth = createDepthTexture(attachments, *targetSize);
    }
    std::cout << "    - check FBO completeness: ";
    printFBOStatus();
    std::cout << '\n';

    Type::Action setup = [framebuffer, renderState, targetSize] {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        printGLStatus();
        const Core::V2<std::uint32_t> size = targetSize->get();
        renderState.renderTargetSize.set(size);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    };
    Type::Action release = [framebuffer, depth] {
        glDeleteFramebuffers(1, &framebuffer);
        if (depth) {
            glDeleteTextures(1, &*depth);
        }
    };
    return {std::move(setup), std::move(release)};
}

} // namespace

PassSetup mkPassSetup(const ScreenSize& screenSize, const Type::RenderState& renderState,
                      const Core::DAG& dag, const ExpMap<RenderTexture>& renderTextures,
                      const PassSamplerQuery& passSamplers, const PassPlacement& placement,
                      const Core::Exp& pass)
{
    if (placement.isLastPass) {
        return screenPassSetup(screenSize, renderState, placement);
    }
    return offScreenPassSetup(renderState, dag, renderTextures, passSamplers, placement.outCount, pass);
}

} // namespace Vexlin::GL::Backend
