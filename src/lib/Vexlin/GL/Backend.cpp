// The renderer compiler and its pass machinery: pass order, render state, render textures, the
// framebuffer setup of every pass, step descriptors, and the renderer itself.

#include "Vexlin/GL/Backend.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/Core/Traversals.hpp"
#include "Vexlin/Core/Utf8.hpp"
#include "Vexlin/GL/GLSLCodeGen.hpp"
#include "Vexlin/GL/SourceLocation.hpp"
#include "Vexlin/GL/Util.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

namespace Vexlin::GL::Backend {

namespace {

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
    // A byte of 128 or more takes two bytes in UTF-8, so the text can be longer than the name: the
    // single byte 0xE9 becomes C3 A9. The loop variable is unsigned so that such a byte stays in
    // 128 to 255 instead of turning negative.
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
    // The list starts with the output's own frame buffer, so there is at least one pass. The walk
    // then adds one id per image of each Texture node in the store, whether or not the output
    // reaches it. Two textures over the same frame buffer yield the same id twice, hence the nubS
    // below.
    std::vector<std::int64_t> ids{Core::toExpId(dag, Core::findFrameBuffer(dag, output))};
    dag.dagExp.toValue().forEach([&](std::int64_t, const Core::Exp& node) {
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
    // The first Fetch among the step's drawing operations decides. An empty result is no failure:
    // slotTables skips such a step, which then adds nothing to the slot tables.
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
    // One cache entry per texture unit of the current context. bindRenderTextures uses the length
    // of this cache as the number of units it may bind to, so the two cannot disagree.
    const std::int32_t units = Util::glGetIntegerv1(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    // Tested before the cast, because a negative count such as -1 would become the largest
    // std::size_t.
    if (units < 0) {
        fatal("mkRenderState: negative length " + std::to_string(units) + " of the texture unit cache");
    }
    return Type::newRenderState(static_cast<std::size_t>(units));
}

RenderTextures mkRenderTextures(const Core::DAG& dag, const std::vector<Core::Exp>& nodes,
                                const SamplerOutput& samplerOutput)
{
    // The set keeps each sampler once, in key order. The loop below hands out texture numbers in
    // that order, so the same graph gives the same names from one compilation to the next.
    std::set<Core::Exp, Core::KeyLess> candidates;
    for (const Core::Exp& node : nodes) {
        for (const Core::Exp& e : Core::expUniverse_(dag, node)) {
            if (e.is<Core::Sampler>()) {
                candidates.insert(e);
            }
        }
    }
    // The output's sampler need not be read by a pass, so the walk above can miss it. Without this
    // insertion it would get no texture object and compileRenderer could not fill its sampler
    // output table.
    if (samplerOutput) {
        candidates.insert(samplerOutput->second);
    }

    RenderTextures result;
    std::vector<Core::Exp> renderSamplers;
    std::vector<std::uint32_t> created;
    for (const Core::Exp& s : candidates) {
        const Core::Exp& texture = Core::toExp(dag, s.get<Core::Sampler>().texture);
        if (const auto* slot = texture.getIf<Core::TextureSlot>()) {
            // A slot sampler gets a name but no texture object: its texture is supplied from
            // outside as a uniform, which readStep records under the same slot name. It also uses
            // up no render texture number.
            result.slotSamplerNames.emplace(s, bytesAsText(slot->slot));
            continue;
        }
        const auto* renderTexture = texture.getIf<Core::Texture>();
        if (!renderTexture) {
            continue;
        }
        // Counts the render samplers met so far, slots left out: with the candidates render, slot,
        // render the names are renderTex_0 and renderTex_1.
        const std::size_t number = renderSamplers.size();
        // The texture object belongs to the sampler, not to the Texture node, so two different
        // samplers over one Texture node get an object each.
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

    // The object names are captured by value because this action runs long after the function has
    // returned. It is what deletes the colour textures; a pass's own release leaves them alone.
    result.release = [created] {
        for (GLuint object : created) {
            glDeleteTextures(1, &object);
        }
    };
    // The query holds its own copy of the store and of the sampler list, so it does not depend on
    // how long the caller keeps the graph.
    result.passSamplers = [store = std::make_shared<const Core::DAG>(dag),
                           renderSamplers](const Core::Exp& pass) {
        std::vector<Core::Exp> shown;
        // The order of renderSamplers carries over to the result, and offScreenPassSetup uses the
        // position in that result as the colour attachment slot. The unchecked get of a Texture
        // holds because the loop above admitted nothing else to the list.
        for (const Core::Exp& s : renderSamplers) {
            const auto& texture = Core::toExp(*store, s.get<Core::Sampler>().texture).get<Core::Texture>();
            const Core::Exp& image = Core::toExp(*store, texture.images.front());
            // The image is a projection, so its frame buffer has to be resolved first; the sampler
            // belongs to the pass when both lead to the same node.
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
    // The screen size is read each time the action runs, not when it is built, so a new size takes
    // effect at the next frame. The output count and index are fixed at compile time.
    Type::Action setup = [screenSize, renderState, placement] {
        const auto [width, height] = screenSize.get();
        renderState.renderTargetSize.set(
            Core::V2<std::uint32_t>{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The list is counted from 1 to match outIdx, which compileRenderer computes as the output
        // count minus the projection index. With two outputs and projection index 0, outIdx is 2
        // and the list is none, back left: index 0 names the last output. An outIdx outside 1 to
        // outCount leaves each entry at none.
        std::vector<GLenum> buffers;
        for (std::int64_t i = 1; i <= placement.outCount; ++i) {
            buffers.push_back(i == placement.outIdx ? GL_BACK_LEFT : GL_NONE);
        }
        glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    };
    // The release does nothing because framebuffer 0 belongs to the GL context and was not created
    // here.
    return {std::move(setup), [] {}};
}

// What one colour attachment adds to the pass: its layer count, its size and the colour number
// it receives.
struct Attachment {
    // A cube map counts as 6, a flat texture as its own layer count. The first attachment's value
    // decides whether the depth texture is layered.
    std::int64_t layers;
    Core::Value size;
    // Counted from 0 and used by drawBuffers as the position in the draw-buffer list, unlike
    // attachmentPoint, which follows the order of the samplers.
    std::int64_t colourNumber;
    GLenum attachmentPoint;
};

// Attaches the render texture of `sampler` at colour slot `slot` and writes its trace step.
Attachment attach(const Core::DAG& dag, const ExpMap<RenderTexture>& renderTextures, std::int64_t outCount,
                  std::size_t slot, const Core::Exp& sampler)
{
    const auto* smp = sampler.getIf<Core::Sampler>();
    if (!smp) {
        irrefutablePattern(backendSource.at("231:17-40"), "Sampler _ _ txExp");
    }
    const auto* texture = Core::toExp(dag, smp->texture).getIf<Core::Texture>();
    // A render target has to be a texture without mip levels that is filled from exactly one
    // image; anything else stops the compilation before GL is touched for this attachment.
    if (!texture || !texture->mipMap.is<Core::NoMip>() || texture->images.size() != 1) {
        irrefutablePattern(backendSource.at("232:17-68"), "Texture txType ts NoMip [prjFBExp]");
    }
    const auto found = renderTextures.find(sampler);
    if (found == renderTextures.end()) {
        irrefutablePattern(backendSource.at("234:17-59"), "Just txObj");
    }
    const GLuint object = found->second.textureObject;
    const GLenum attachmentPoint = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(slot);

    std::int64_t layers = 0;
    if (const auto* flat = texture->type.getIf<Core::Texture2D>()) {
        layers = flat->layers;
        // A texture with several layers is attached whole, as a layered image. createDepthTexture
        // splits at the same bound, and it must: GL treats a framebuffer that mixes layered and
        // flat attachments as incomplete.
        if (layers > 1) {
            glFramebufferTexture(GL_DRAW_FRAMEBUFFER, attachmentPoint, object, 0);
        } else {
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachmentPoint, GL_TEXTURE_2D, object, 0);
        }
    } else if (texture->type.is<Core::TextureCube>()) {
        // The six faces are attached together as layers 0 to 5, so a depth buffer for this pass
        // becomes an array of six layers.
        layers = 6;
        glFramebufferTexture(GL_DRAW_FRAMEBUFFER, attachmentPoint, object, 0);
    } else {
        nonExhaustive(backendSource.at("(238,19)-(242,63)"), "case");
    }

    // The colour number is worked out while its line is written.
    std::cout << "    - attach to color slot #" << slot << "  texture object #" << object
              << " with color number #";
    const auto* image = Core::toExp(dag, texture->images.front()).getIf<Core::PrjFrameBuffer>();
    if (!image) {
        irrefutablePattern(backendSource.at("233:17-76"), "PrjFrameBuffer _ prjIdx _");
    }
    // Counted from the last output; wrapping keeps a projection index of any size defined.
    const auto colourNumber = static_cast<std::int64_t>(static_cast<std::uint64_t>(outCount) -
                                                        static_cast<std::uint64_t>(image->index) - 1);
    // With three outputs, projection index 0 gives colour number 2 and index 2 gives 0. An index
    // equal to the output count gives -1, which drawBuffers never looks up, so that attachment
    // receives no colour.
    std::cout << colourNumber;
    step(": ");
    return {layers, texture->size, colourNumber, attachmentPoint};
}

// The draw-buffer list of an off-screen pass: colour number i goes to the attachment that
// receives it (the later slot of two), or nowhere.
std::vector<GLenum> drawBuffers(const std::vector<Attachment>& attachments, std::int64_t outCount)
{
    // With three outputs, slot 0 receiving colour 2 and slot 1 receiving colour 0, the list
    // becomes attachment 1, none, attachment 0. The position is the shader's output number, the
    // entry is where that output is written.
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
    // For one output sent to slot 1 and one sent nowhere the text is
    // ["gl_COLOR_ATTACHMENT1","gl_NONE"], and an empty list gives []. The subtraction below yields
    // the slot because drawBuffers puts in nothing but GL_NONE and colour attachment points.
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
    // A frame buffer that is shown without being drawn to declares its depth buffer in its image
    // list.
    if (const auto* frameBuffer = pass.getIf<Core::FrameBuffer>()) {
        for (const Core::Image& image : frameBuffer->images) {
            if (image.is<Core::DepthImage>()) {
                return true;
            }
        }
        return false;
    }
    // An Accumulate node has no image list of its own, so a depth operation in its context is the
    // sign. The test looks at this node's context and not at the steps below it in the chain.
    if (const auto* accumulate = pass.getIf<Core::Accumulate>()) {
        const auto* ctx = Core::toExp(dag, accumulate->context).getIf<Core::AccumulationContext>();
        if (!ctx) {
            irrefutablePattern(backendSource.at("225:25-66"), "AccumulationContext _ ops");
        }
        for (const Core::FragmentOperation& op : ctx->operations) {
            if (op.is<Core::DepthOp>()) {
                return true;
            }
        }
        return false;
    }
    nonExhaustive(backendSource.at("(223,26)-(226,77)"), "case");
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
            // The size is a general value in the graph; nothing but a pair of unsigned integers
            // can serve as a viewport or as texture dimensions.
            const auto* size = sizes_.front().getIf<Core::VV2U>();
            if (!size) {
                irrefutablePattern(backendSource.at("254:13-74"), "VV2U (V2 depthW depthH)");
            }
            known_ = size->value;
        }
        return *known_;
    }

private:
    // The whole list is kept but the first entry alone is read. offScreenPassSetup has already
    // compared the others with it, so they are equal by the time this object exists.
    std::vector<Core::Value> sizes_;
    std::optional<Core::V2<std::uint32_t>> known_;
};

// The depth texture of an off-screen pass, with its trace steps; returns its name.
GLuint createDepthTexture(const std::vector<Attachment>& attachments, TargetSize& size)
{
    // The pass's framebuffer must already be bound as the draw framebuffer, since the attach calls
    // at the end act on whatever is bound there. At least one colour attachment is needed too: the
    // depth texture takes its layer count and size from the first.
    GLuint depth = 0;
    glGenTextures(1, &depth);
    step("    - alloc depth texture: ");
    if (attachments.empty()) {
        fatal("layerCnts");
    }
    const std::int64_t layers = attachments.front().layers;
    const GLenum target = layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    // This binds on the active unit without telling the unit cache. Frames do not suffer from it,
    // because render resets the cache before its first pass.
    glBindTexture(target, depth);
    step("    - bind depth texture: ");
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The mip range is held to level 0, the one level defined below. Together with the nearest
    // filters this makes the texture complete without a mip chain.
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    const Core::V2<std::uint32_t> wh = size.get();
    const auto width = static_cast<GLsizei>(wh.x);
    const auto height = static_cast<GLsizei>(wh.y);
    // The null data pointer reserves storage without filling it. The layer count becomes the depth
    // of the array, so layer n of the colour texture is paired with layer n here.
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
    // The framebuffer is built once, during compilation; a frame merely binds it again. The steps
    // below depend on the binding: attaching textures, choosing draw buffers and checking
    // completeness all work on the bound draw framebuffer.
    std::cout << " -- FBO init: \n";
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    step("    - alloc: ");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    step("    - bind: ");

    std::vector<Attachment> attachments;
    // The position of a sampler in this list becomes its colour slot. The list is in key order and
    // not in output order, which is why a separate mapping from outputs to slots follows.
    const std::vector<Core::Exp> samplers = passSamplers(pass);
    for (std::size_t slot = 0; slot < samplers.size(); ++slot) {
        attachments.push_back(attach(dag, renderTextures, outCount, slot, samplers[slot]));
    }

    const std::vector<GLenum> buffers = drawBuffers(attachments, outCount);
    // The draw-buffer choice is stored in the framebuffer object itself, so setting it here is
    // enough and the per-frame setup does not repeat it.
    glDrawBuffers(static_cast<GLsizei>(outCount), buffers.data());
    std::cout << "    - FBO mapping: " << mappingNames(buffers) << '\n';
    step("    - mappig setup: ");

    std::vector<Core::Value> sizes;
    for (const Attachment& a : attachments) {
        sizes.push_back(a.size);
    }
    // The viewport and the depth texture are made for one size, so each attachment has to match
    // the first. A pass without attachments passes this loop and fails later, when its size is
    // first needed.
    for (const Core::Value& size : sizes) {
        if (size != sizes.front()) {
            fatal("Framebuffer attachment size mismatch! \n  - sizes: " + Core::show(sizes));
        }
    }

    // Shared between the depth texture made now and the setup action that outlives this function.
    // In a pass without depth the size is first worked out when the first frame runs, so an
    // unusable size shows up then and not during compilation.
    auto targetSize = std::make_shared<TargetSize>(sizes);
    std::optional<GLuint> depth;
    if (usesDepth(dag, pass)) {
        depth = createDepthTexture(attachments, *targetSize);
    }
    std::cout << "    - check FBO completeness: ";
    printFBOStatus();
    std::cout << '\n';

    // The target's size is put in the shared render state and the viewport is set before the
    // pass's steps run, so the previous pass's size does not carry over.
    Type::Action setup = [framebuffer, renderState, targetSize] {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        printGLStatus();
        const Core::V2<std::uint32_t> size = targetSize->get();
        renderState.renderTargetSize.set(size);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    };
    // Deletes what this function created, the framebuffer and the depth texture if there is one.
    // The colour textures attached to it are deleted by the release of mkRenderTextures.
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
    // The two kinds of pass need different parts of the placement: the screen pass uses the output
    // index, while an off-screen pass derives a colour number for each attachment and needs just
    // the output count.
    if (placement.isLastPass) {
        return screenPassSetup(screenSize, renderState, placement);
    }
    return offScreenPassSetup(renderState, dag, renderTextures, passSamplers, placement.outCount, pass);
}

// ---------------------------------------------------------------------------------------------
// Step descriptors.

Type::SlotDescriptor mkSlotDescriptor(std::set<Core::Exp, Core::KeyLess> attachedGP)
{
    // The steps fed by the slot are fixed from here on, while the set of objects starts empty and
    // sits in a cell so that it can change later.
    return Type::SlotDescriptor{std::move(attachedGP), Type::Cell<std::set<Type::Object>>({})};
}

namespace {

// The name of a node's kind: the first word of its textual form.
std::string kindName(const Core::Exp& node)
{
    // Without a space in the text, find returns npos and substr then gives the whole text, so a
    // kind that has no arguments is named correctly as well.
    const std::string text = Core::show(node);
    return text.substr(0, text.find(' '));
}

std::int64_t colourImageCount(const Core::FrameBuffer& frameBuffer)
{
    // Depth and other images do not count: one depth image and two colour images give 2. The
    // result becomes the pass's output count, from which colour numbers are computed.
    return std::count_if(frameBuffer.images.begin(), frameBuffer.images.end(),
                         [](const Core::Image& image) { return image.is<Core::ColorImage>(); });
}

// The samplers a drawing step reaches through expression children, by what they read.
struct StepSamplers {
    std::vector<Core::Exp> renderTextures; // over a `Texture`, ascending node order
    std::vector<Core::Exp> slots;          // over a `TextureSlot`, ascending node order
};

StepSamplers stepSamplers(const Core::DAG& dag, const Core::Exp& step)
{
    // Sets, because a step may reach one sampler along several paths and must not give it two
    // texture units. Their order settles the unit numbers: the i-th render texture is bound to
    // unit i.
    std::set<Core::Exp, Core::KeyLess> renderTextures;
    std::set<Core::Exp, Core::KeyLess> slots;
    for (const Core::Exp& node : Core::expUniverse_(dag, step)) {
        if (const auto* sampler = node.getIf<Core::Sampler>()) {
            const Core::Exp& texture = Core::toExp(dag, sampler->texture);
            if (texture.is<Core::Texture>()) {
                renderTextures.insert(node);
            } else if (texture.is<Core::TextureSlot>()) {
                slots.insert(node);
            }
        }
    }
    return {{renderTextures.begin(), renderTextures.end()}, {slots.begin(), slots.end()}};
}

Compile::SamplerPairs namedSamplers(const std::vector<Core::Exp>& samplers, const ExpMap<std::string>& names,
                                    std::string_view span)
{
    Compile::SamplerPairs pairs;
    // The input order is kept. The pairs for render textures therefore line up with the units that
    // bindRenderTextures fills from the same list.
    for (const Core::Exp& sampler : samplers) {
        const auto name = names.find(sampler);
        if (name == names.end()) {
            irrefutablePattern(backendSource.at(span), "Just n");
        }
        pairs.emplace_back(sampler, name->second);
    }
    return pairs;
}

// The per-frame binding of a drawing step's render textures: the i-th sampler's texture on unit
// i, as far as there are units, unless the unit cache already holds it; then the step's action.
Type::Action bindRenderTextures(const Type::RenderState& renderState, const std::vector<Core::Exp>& samplers,
                                const ExpMap<RenderTexture>& renderTextures, Type::Action draw)
{
    // A step that reads no render texture gets its action back unwrapped, which saves a pass
    // through the unit cache on each frame.
    if (samplers.empty()) {
        return draw;
    }
    // Looked up once; a sampler without a texture fails when the binding first reaches it.
    std::vector<std::optional<RenderTexture>> textures;
    for (const Core::Exp& sampler : samplers) {
        const auto found = renderTextures.find(sampler);
        textures.push_back(found == renderTextures.end() ? std::nullopt
                                                         : std::optional<RenderTexture>(found->second));
    }
    return [units = renderState.textureUnitState, textures = std::move(textures), draw = std::move(draw)] {
        // With 20 textures and 16 units, units 0 to 15 are filled and the last four textures are
        // left unbound.
        const auto bound = std::min<std::int64_t>(static_cast<std::int64_t>(textures.size()), units.size());
        for (std::int64_t unit = 0; unit < bound; ++unit) {
            const std::optional<RenderTexture>& texture = textures[static_cast<std::size_t>(unit)];
            if (!texture) {
                irrefutablePattern(backendSource.at("174:73-112"), "Just txObj");
            }
            const auto object = static_cast<std::int64_t>(texture->textureObject);
            // The steps work on one cache, so two successive steps that read the same texture on
            // the same unit bind it once. Comparing object names is enough without the target,
            // because GL fixes a texture object's target when it is first bound.
            if (units.read(unit) == object) {
                continue;
            }
            // The cache has to change together with the binding; if one were updated without the
            // other, a later step could skip a bind it needs.
            units.write(unit, object);
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(texture->target, texture->textureObject);
        }
        draw();
    };
}

} // namespace

Type::RenderDescriptor mkRenderDescriptor(const Type::NameMap<Type::UniformGetter>& getters,
                                          const Compile::SharedDAG& dag, const Type::RenderState& renderState,
                                          const ExpMap<std::string>& slotSamplerNames,
                                          const ExpMap<std::string>& renderTextureNames,
                                          const ExpMap<RenderTexture>& renderTextures, const Core::Exp& pass)
{
    // A bare frame buffer is a step that just clears. It has no program, so there are no uniform
    // or stream locations, nothing to dispose of and an object set that stays unused by its
    // action; its output count comes from its colour images.
    if (const auto* frameBuffer = pass.getIf<Core::FrameBuffer>()) {
        return Type::RenderDescriptor{{},
                                      {},
                                      Compile::compileClearFrameBuffer(pass),
                                      [] {},
                                      Type::Cell<Type::ObjectSet>(Type::emptyObjectSet()),
                                      colourImageCount(*frameBuffer)};
    }
    if (!pass.is<Core::Accumulate>()) {
        fatal("GP node type error: should be FrameBuffer but got: " + kindName(pass));
    }
    // The same cell goes to the compiled step and into the descriptor returned below, so both
    // refer to one set of objects. Giving the descriptor a new cell would cut the drawing action
    // off from it.
    const Type::Cell<Type::ObjectSet> objects(Type::emptyObjectSet());
    // Both name tables must already cover these samplers, so mkRenderTextures has to run before
    // this function; a sampler without a name stops the compilation here.
    const StepSamplers samplers = stepSamplers(*dag, pass);
    const Compile::SamplerPairs renderTexturePairs =
        namedSamplers(samplers.renderTextures, renderTextureNames, "172:73-107");
    const Compile::SamplerPairs slotPairs = namedSamplers(samplers.slots, slotSamplerNames, "173:71-103");
    Compile::DrawingStep step = Compile::compileRenderFrameBuffer(renderState, getters, dag, renderTexturePairs,
                                                                  slotPairs, objects, pass);
    return Type::RenderDescriptor{
        std::move(step.uniformLocation),
        std::move(step.streamLocation),
        bindRenderTextures(renderState, samplers.renderTextures, renderTextures, std::move(step.render)),
        std::move(step.release),
        objects,
        step.fragmentOutCount};
}

// ---------------------------------------------------------------------------------------------
// The renderer.

namespace {

// What the output node shows.
struct OutputDescription {
    SamplerOutput samplerOutput; // the name and `Sampler` of a `SamplerOut`
    Core::Exp frameBuffer;       // the node the shown `PrjFrameBuffer` projects
    std::int64_t prjIdx;         // its index
    bool screen;                 // a `ScreenOut`
};

const Core::PrjFrameBuffer& shownProjection(const Core::DAG& dag, std::int64_t id, std::string_view span)
{
    // The reference returned points into the store and is valid as long as the store is.
    const auto* projection = Core::toExp(dag, id).getIf<Core::PrjFrameBuffer>();
    if (!projection) {
        irrefutablePattern(backendSource.at(span), "Vexlin.Core.DeBruijn.PrjFrameBuffer n idx gpId");
    }
    return *projection;
}

OutputDescription describeOutput(const Core::DAG& dag, const Core::Exp& output)
{
    // A screen output leads straight to a projection. A sampler output takes two more steps, from
    // the sampler to its texture and from the texture to its single image.
    if (const auto* screen = output.getIf<Core::ScreenOut>()) {
        const Core::PrjFrameBuffer& shown = shownProjection(dag, screen->image, "329:15-55");
        return {std::nullopt, Core::toExp(dag, shown.frameBuffer), shown.index, true};
    }
    if (const auto* out = output.getIf<Core::SamplerOut>()) {
        const Core::Exp& sampler = Core::toExp(dag, out->sampler);
        const auto* smp = sampler.getIf<Core::Sampler>();
        if (!smp) {
            irrefutablePattern(backendSource.at("332:15-54"), "smp@(Vexlin.Core.DeBruijn.Sampler _ _ tex)");
        }
        const auto* texture = Core::toExp(dag, smp->texture).getIf<Core::Texture>();
        if (!texture || texture->images.size() != 1) {
            irrefutablePattern(backendSource.at("333:15-49"), "Vexlin.Core.DeBruijn.Texture _ _ _ [img]");
        }
        const Core::PrjFrameBuffer& shown = shownProjection(dag, texture->images.front(), "334:15-55");
        // The last field is false here, so compileRenderer treats no pass as the screen pass and
        // the shown frame buffer is rendered into the sampler's texture like any other.
        return {std::make_pair(out->label, sampler), Core::toExp(dag, shown.frameBuffer), shown.index, false};
    }
    nonExhaustive(backendSource.at("(326,35)-(334,55)"), "case");
}

// The one input type of a node's type (a uniform or a sampler), or the failure at `span`.
Core::InputType singleInputType(const Core::DAG& dag, const Core::Exp& node, std::string_view span)
{
    // The generator lists the component types, so a tuple yields several and is refused; a uniform
    // variable can have just one.
    const std::vector<Core::InputType> types = GLSLCodeGen::codeGenType(Core::expType(dag, node));
    if (types.size() != 1) {
        irrefutablePattern(backendSource.at(span), "[t]");
    }
    return types.front();
}

using Uniforms = Type::NameMap<Core::InputType>;
using UniformPairs = std::set<std::pair<ByteString, Core::InputType>>;

// What one drawing step contributes to the slot tables.
struct StepReading {
    Core::Fetch fetch;
    Uniforms attributes;
    Uniforms uniforms;
};

StepReading readStep(const Core::DAG& dag, const Core::Exp& step, const Core::Fetch& fetch)
{
    StepReading reading{fetch, {}, {}};
    for (const auto& [name, type] : fetch.attributes) {
        // Later duplicates are ignored, since emplace leaves an existing entry as it is.
        reading.attributes.emplace(name, type); // the first of a name wins
    }
    UniformPairs slots;
    UniformPairs uniforms;
    // A sampler over a Texture node is passed over here: the renderer binds that texture itself,
    // so the application has no uniform to set for it.
    for (const Core::Exp& node : Core::expUniverse_(dag, step)) {
        if (const auto* sampler = node.getIf<Core::Sampler>()) {
            if (const auto* slot = Core::toExp(dag, sampler->texture).getIf<Core::TextureSlot>()) {
                slots.emplace(slot->slot, singleInputType(dag, node, "340:30-62"));
            }
        } else if (const auto* uniform = node.getIf<Core::Uni>()) {
            uniforms.emplace(uniform->uniform, singleInputType(dag, node, "337:77-109"));
        }
    }
    // Largest pair first, each replacing: the smallest type of a name stays, and a uniform
    // replaces a texture slot of its name.
    for (const UniformPairs* group : {&slots, &uniforms}) {
        // If a name occurs with types A and B, A ordered before B, B is written first and A then
        // replaces it. The slots are handled before the uniforms so that a uniform's entry comes
        // last and stays.
        for (auto pair = group->rbegin(); pair != group->rend(); ++pair) {
            reading.uniforms.insert_or_assign(pair->first, pair->second);
        }
    }
    return reading;
}

// The slot tables, read from the drawing steps of every pass's chain, in pass order and chain
// order (a step on two chains is read twice, which changes nothing).
struct SlotTables {
    Type::NameMap<Uniforms> slotUniform;
    // The primitive is that of the first step found for the slot; the attributes are gathered from
    // all of its steps.
    Type::NameMap<std::pair<Core::FetchPrimitive, Uniforms>> slotStream;
    Type::NameMap<std::set<Core::Exp, Core::KeyLess>> attached;
};

SlotTables slotTables(const Core::DAG& dag, const std::vector<Core::Exp>& passes)
{
    SlotTables tables;
    // Remembers each step's reading, because passes can share steps and walking a step's
    // expressions is the costly part. An empty optional records that the step has no Fetch, so
    // that search is not repeated either.
    ExpMap<std::optional<StepReading>> read;
    for (const Core::Exp& pass : passes) {
        for (const Core::Exp& step : Core::renderChain(dag, pass)) {
            auto known = read.find(step);
            if (known == read.end()) {
                std::optional<StepReading> reading;
                if (const std::optional<Core::Exp> fetch = findFetch(dag, step)) {
                    reading = readStep(dag, step, fetch->get<Core::Fetch>());
                }
                known = read.emplace(step, std::move(reading)).first;
            }
            if (!known->second) {
                continue;
            }
            const StepReading& reading = *known->second;
            const ByteString& slot = reading.fetch.slot;
            // When the slot is already present, try_emplace changes nothing and returns the
            // existing entry, so the first primitive stays. The inserts below likewise keep the
            // first type recorded for a name, which is why the order of passes and steps matters
            // when two steps disagree.
            auto stream = tables.slotStream.try_emplace(slot, reading.fetch.primitive, Uniforms{}).first;
            stream->second.second.insert(reading.attributes.begin(), reading.attributes.end());
            tables.slotUniform[slot].insert(reading.uniforms.begin(), reading.uniforms.end());
            tables.attached[slot].insert(step);
        }
    }
    return tables;
}

// A pass as the renderer runs and releases it.
struct PassActions {
    Type::Action setup;
    // In chain order; a step on the chains of two passes appears in both lists and runs once for
    // each target.
    std::vector<Type::Action> steps;
    Type::Action release;
    std::vector<Type::Action> stepReleases; // the steps no earlier pass releases
};

} // namespace

Type::Renderer compileRenderer(Core::DAG dagValue, const Core::Exp& output)
{
    // Moved into shared ownership instead of being copied, because the drawing steps are compiled
    // with this pointer and their actions outlive this call.
    const Compile::SharedDAG dag = std::make_shared<const Core::DAG>(std::move(dagValue));
    const Core::DAG& graph = *dag;

    // Values only, up to the slot tables: a rejected pipeline leaves nothing but the render state.
    const Type::RenderState renderState = mkRenderState();
    const OutputDescription out = describeOutput(graph, output);
    const std::vector<Core::Exp> passes = orderedFrameBuffersFromGP(graph, out.frameBuffer);
    SlotTables slots = slotTables(graph, passes);

    // One uniform cell per (name, type); the tables keep the first pair of a name.
    UniformPairs globalUniforms;
    // Slots that use the same name with the same type collapse to one pair here, so a single
    // setter serves them all.
    for (const auto& [slot, uniforms] : slots.slotUniform) {
        globalUniforms.insert(uniforms.begin(), uniforms.end());
    }
    Type::NameMap<Type::UniformUpload> uniformSetup;
    Type::NameMap<Type::UniformSetter> uniformSetters;
    Type::NameMap<Type::UniformGetter> uniformGetters;
    for (const auto& [name, type] : globalUniforms) {
        // One call supplies upload, setter and getter, and the three emplace calls accept or
        // reject a name together. A name in the tables therefore never mixes functions made for
        // two different types.
        Util::UniformAccessors accessors = Util::mkUniformSetter(renderState, type);
        uniformSetup.emplace(name, std::move(accessors.upload));
        uniformSetters.emplace(name, std::move(accessors.setter));
        uniformGetters.emplace(name, std::move(accessors.getter));
    }

    Type::NameMap<Type::SlotDescriptor> slotDescriptors;
    // The step sets are moved out, which leaves slots.attached drained. The other two tables in
    // slots are untouched and go into the renderer at the end.
    for (auto& [slot, steps] : slots.attached) {
        slotDescriptors.emplace(slot, mkSlotDescriptor(std::move(steps)));
    }

    // Two different collections: passNodes serves to find the samplers that need textures,
    // allSteps holds the chain steps that need a descriptor. Both can contain repeats when passes
    // share nodes.
    std::vector<Core::Exp> passNodes;
    std::vector<Core::Exp> allSteps;
    for (const Core::Exp& pass : passes) {
        const std::vector<Core::Exp> reached = Core::gpUniverse_(graph, pass);
        passNodes.insert(passNodes.end(), reached.begin(), reached.end());
        const std::vector<Core::Exp> chain = Core::renderChain(graph, pass);
        allSteps.insert(allSteps.end(), chain.begin(), chain.end());
    }
    // This has to come before the descriptors and the pass setups, since both look up the texture
    // objects and names created here.
    const RenderTextures textures = mkRenderTextures(graph, nubS(passNodes), out.samplerOutput);

    std::map<Core::Exp, Type::RenderDescriptor, Core::KeyLess> descriptors;
    // Duplicates are removed before compiling, so a step shared by several passes is compiled once
    // and its descriptor is used by each of them.
    for (const Core::Exp& step : nubS(allSteps)) {
        descriptors.emplace(step, mkRenderDescriptor(uniformGetters, dag, renderState, textures.slotSamplerNames,
                                                     textures.renderTextureNames, textures.renderTextures, step));
    }
    const auto descriptorOf = [&](const Core::Exp& step) -> const Type::RenderDescriptor& {
        const auto found = descriptors.find(step);
        if (found == descriptors.end()) {
            fatal("compileRenderer: no descriptor for the step " + Core::show(step));
        }
        return found->second;
    };

    // The size is zero until the application calls setScreenSize; a screen pass run before that
    // has an empty viewport, so its draws produce no pixels.
    const ScreenSize screenSize({0, 0});
    std::cout << "number of passes: " << passes.size() << '\n';
    // Shared because the render and dispose actions below both need the list after this function
    // has returned.
    auto passActions = std::make_shared<std::vector<PassActions>>();
    std::set<Core::Exp, Core::KeyLess> released;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const Core::Exp& pass = passes[i];
        std::cout << "pass #" << i + 1 << '\n';
        const std::vector<Core::Exp> chain = Core::renderChain(graph, pass);
        std::cout << " - draw count: " << chain.size() << '\n';

        // The pass node is itself a step, and its descriptor holds the number of colour outputs
        // that the target must provide.
        const std::int64_t outCount = descriptorOf(pass).fragmentOutCount;
        // Wrapping keeps a projection index of any size defined.
        const auto outIdx = static_cast<std::int64_t>(static_cast<std::uint64_t>(outCount) -
                                                      static_cast<std::uint64_t>(out.prjIdx));
        // At most one pass goes to the screen, and with a sampler output none does. The index just
        // computed matters to that pass alone: one output and projection index 0 give outIdx 1,
        // its first and only draw buffer.
        const bool isLastPass = out.screen && sameNode(pass, out.frameBuffer);
        PassSetup setup = mkPassSetup(screenSize, renderState, graph, textures.renderTextures,
                                      textures.passSamplers, PassPlacement{isLastPass, outIdx, outCount}, pass);

        PassActions actions{std::move(setup.setup), {}, std::move(setup.release), {}};
        for (const Core::Exp& step : chain) {
            const Type::RenderDescriptor& descriptor = descriptorOf(step);
            actions.steps.push_back(descriptor.renderAction);
            // If one pass has the chain clear, a and a later one clear, a, b, the first releases
            // clear and a and the second releases b alone. Without the set the shared steps would
            // be disposed of twice.
            if (released.insert(step).second) {
                actions.stepReleases.push_back(descriptor.disposeAction);
            }
        }
        passActions->push_back(std::move(actions));
    }
    // This goes to the trace and decides nothing. Calling back() is valid because the output's own
    // frame buffer always contributes a pass.
    const bool outputIsLast = sameNode(Core::findFrameBuffer(graph, out.frameBuffer), passes.back());
    std::cout << "number of passes: " << passes.size() << "   is output the last? "
              << (outputIsLast ? "True" : "False") << '\n';

    Type::NameMap<Type::TextureData> samplerOutput;
    if (out.samplerOutput) {
        const auto texture = textures.renderTextures.find(out.samplerOutput->second);
        if (texture == textures.renderTextures.end()) {
            fatal("compileRenderer: the sampler output has no render texture");
        }
        // The application receives the object's name, not ownership: dispose deletes this texture
        // along with the other render textures, and the entry must not be used after that.
        samplerOutput.emplace(out.samplerOutput->first, Type::TextureData{texture->second.textureObject});
    }

    Type::Action render = [units = renderState.textureUnitState, passActions] {
        // No texture object has the name -1, so the first use of a unit in a frame binds again.
        // This is needed because the application may have changed the GL bindings since the last
        // frame, which the cache cannot notice.
        units.fill(-1);
        // The setup has to precede the steps, as it selects the target they draw into. The passes
        // run in the order of the pass list, on which a pass that reads an earlier pass's texture
        // depends.
        for (const PassActions& pass : *passActions) {
            pass.setup();
            for (const Type::Action& step : pass.steps) {
                step();
            }
        }
    };
    Type::Action dispose = [releaseTextures = textures.release, passActions] {
        // The colour textures may go before the framebuffers that hold them: GL keeps a deleted
        // texture's storage while a framebuffer that is not bound still has it attached, and the
        // releases below then let go of it.
        releaseTextures();
        for (const PassActions& pass : *passActions) {
            pass.release();
            for (const Type::Action& step : pass.stepReleases) {
                step();
            }
        }
    };
    // The tables are moved into the result, which empties the local ones. The descriptors are
    // among them and descriptorOf refers to that map, so lookups have to be finished by this
    // point; the render and dispose actions hold their own copies of the step actions.
    return Type::Renderer{
        .slotUniform = std::move(slots.slotUniform),
        .slotStream = std::move(slots.slotStream),
        .uniformSetter = std::move(uniformSetters),
        .render = std::move(render),
        .dispose = std::move(dispose),
        .setScreenSize = [screenSize](std::uint64_t width,
                                      std::uint64_t height) { screenSize.set({width, height}); },
        .samplerOutput = std::move(samplerOutput),
        .mkUniformSetup = std::move(uniformSetup),
        .slotDescriptor = std::move(slotDescriptors),
        .renderDescriptor = std::move(descriptors),
        .renderState = renderState,
        .objectIDSeed = Type::newObjectIDSeed(),
    };
}

} // namespace Vexlin::GL::Backend
