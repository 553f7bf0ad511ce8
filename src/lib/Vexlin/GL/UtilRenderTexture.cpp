// Render-target textures: the GL texture behind a sampler of a texture that the pipeline's own
// passes draw into, created with its parameters and its level-0 storage, without data.

#include "Vexlin/GL/Util.hpp"

#include "Vexlin/Core/Fatal.hpp"
#include "Vexlin/GL/SourceLocation.hpp"

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Vexlin::GL::Util {

namespace {

// Indexed by `EdgeMode` and `Filter`.
constexpr std::array<GLint, 4> edgeModeTokens{GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE,
                                              GL_CLAMP_TO_BORDER};
constexpr std::array<GLint, 2> filterTokens{GL_NEAREST, GL_LINEAR};

// The cube faces in the order their storage is allocated.
constexpr std::array<GLenum, 6> cubeFaces{GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                          GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                                          GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

// The texel type and layer count of a kind that can be a render texture (a cube counts as one
// layer here: it is no array).
struct RenderKind {
    Core::TextureDataType dataType;
    std::int64_t layers;
};

std::optional<RenderKind> renderKind(const Core::TextureType& type)
{
    if (const auto* t = type.getIf<Core::Texture2D>()) {
        return RenderKind{t->dataType, t->layers};
    }
    if (const auto* t = type.getIf<Core::TextureCube>()) {
        return RenderKind{t->dataType, 1};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> renderTextureTarget(const Core::TextureType& type)
{
    if (const auto* t = type.getIf<Core::Texture2D>()) {
        return t->layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    }
    if (type.is<Core::TextureCube>()) {
        return GL_TEXTURE_CUBE_MAP;
    }
    return std::nullopt;
}

std::uint32_t createGLTextureObject(const Core::DAG& dag, const Core::Exp& samplerNode)
{
    const auto* sampler = samplerNode.getIf<Core::Sampler>();
    if (!sampler) {
        nonExhaustive(utilSource.at("(896,1)-(990,13)"), "function createGLTextureObject");
    }
    GLuint name = 0;
    glGenTextures(1, &name);

    const auto* texture = Core::toExp(dag, sampler->texture).getIf<Core::Texture>();
    if (!texture) {
        irrefutablePattern(utilSource.at("897:9-62"), "Texture txType txSize txMipMap txSources");
    }
    const std::optional<RenderKind> kind = renderKind(texture->type);
    if (!kind) {
        fatal("FIXME: This texture format is not yet supported: " + Core::show(texture->type));
    }
    if (!texture->mipMap.is<Core::NoMip>()) {
        fatal("FIXME: Only NoMip textures are supported yet!");
    }
    if (texture->images.size() != 1) {
        fatal("Invalid texture source description!");
    }

    const GLenum target = *renderTextureTarget(texture->type);
    glBindTexture(target, name);
    const GLint wrap = edgeModeTokens[static_cast<std::size_t>(sampler->edgeMode)];
    const GLint filter = filterTokens[static_cast<std::size_t>(sampler->filter)];
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);

    const auto internalFormat = static_cast<GLint>(textureDataTypeToGLType(kind->dataType));
    const auto* size = texture->size.getIf<Core::VV2U>();
    if (!size) {
        irrefutablePattern(utilSource.at(target == GL_TEXTURE_CUBE_MAP ? "952:17-40" : "974:17-40"),
                           "VV2U (V2 w h)");
    }
    const GLenum pixelFormat = textureDataTypeToGLArityType(kind->dataType);
    // Sizes and the layer count reach GL as their low 32 bits.
    const auto w = static_cast<GLsizei>(size->value.x);
    const auto h = static_cast<GLsizei>(size->value.y);
    switch (target) {
    case GL_TEXTURE_2D_ARRAY:
        glTexImage3D(target, 0, internalFormat, w, h, static_cast<GLsizei>(kind->layers), 0, pixelFormat,
                     GL_UNSIGNED_BYTE, nullptr);
        break;
    case GL_TEXTURE_CUBE_MAP:
        for (GLenum face : cubeFaces) {
            glTexImage2D(face, 0, internalFormat, w, h, 0, pixelFormat, GL_UNSIGNED_BYTE, nullptr);
        }
        break;
    default:
        glTexImage2D(target, 0, internalFormat, w, h, 0, pixelFormat, GL_UNSIGNED_BYTE, nullptr);
    }
    return name;
}

} // namespace Vexlin::GL::Util
