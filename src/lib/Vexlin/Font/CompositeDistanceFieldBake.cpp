// The bake actions of the composite-distance-field back end: the meshes and matrices of one glyph,
// the clearing of a new atlas and the glyph bake (see CompositeDistanceField.hpp, "The bake on
// the GPU").

#include "Vexlin/Font/CompositeDistanceField.hpp"

#include "Vexlin/GL.hpp"
#include "Vexlin/GL/Data.hpp"

#include <utility>

namespace Vexlin::Font {

namespace {

// No index list is set, so each three vertices in a row form one triangle and the attribute arrays
// must hold a multiple of three.
GL::Mesh::Mesh triangles(GL::Mesh::AttributeMap attributes)
{
    GL::Mesh::Mesh mesh;
    mesh.mAttributes = std::move(attributes);
    mesh.mPrimitive = GL::Mesh::P_Triangles{};
    return mesh;
}

} // namespace

// Both attributes come from one vertex list, so entry i of the positions and entry i of the
// distances describe the same vertex.
GL::Mesh::Mesh outlineMesh(const GlyphOutlineGeometry& geometry)
{
    const std::vector<BandVertex> vertices = outlineVertices(geometry);
    GL::Mesh::AttributeMap attributes;
    attributes.emplace(Core::ByteString(positionAttribute), GL::Mesh::A_V2F{outlinePositions(vertices)});
    attributes.emplace(Core::ByteString(distanceAttribute), GL::Mesh::A_V4F{outlineDistances(vertices)});
    return triangles(std::move(attributes));
}

GL::Mesh::Mesh fillMesh(const GlyphOutlineGeometry& geometry)
{
    GL::Mesh::AttributeMap attributes;
    attributes.emplace(Core::ByteString(positionAttribute),
                       GL::Mesh::A_V2F{fillPositions(fillTriangles(geometry))});
    return triangles(std::move(attributes));
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const GL::Mesh::Mesh& unitQuad()
{
    static const GL::Mesh::Mesh quad = [] {
        GL::Mesh::AttributeMap attributes;
        attributes.emplace(
            Core::ByteString(positionAttribute),
            GL::Mesh::A_V2F{std::vector<V2F>{
                {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}}});
        return triangles(std::move(attributes));
    }();
    return quad;
}

// Converts the padding from atlas pixels to font units: at 1000 units per em, a letter scale of 64
// and a padding of 8, this gives 8 x 1000 / 64 = 125.
float paddingUnits(float unitsPerEm, const FontAtlasOptions& options)
{
    return (static_cast<float>(options.atlasLetterPadding) * unitsPerEm) /
           static_cast<float>(options.atlasLetterScale);
}

// Maps a square of 1.5 em, starting one padding left of and below the glyph origin, onto -1 to 1.
// At 1000 units per em and 125 units of padding, origin.x - 125 lands on -1 and origin.x + 1375 on
// 1.
M33F bakeMatrix(float unitsPerEm, const FontAtlasOptions& options, V2F glyphOrigin)
{
    const float k = (2.0f / unitsPerEm) / 1.5f;
    const float p = paddingUnits(unitsPerEm, options);
    return M33F{V3F{k, 0.0f, 0.0f}, V3F{0.0f, k, 0.0f},
                V3F{-k * (glyphOrigin.x - p) - 1.0f, -k * (glyphOrigin.y - p) - 1.0f, 1.0f}};
}

// Scales the unit quad to a cell of 1.5 letter scales; the 1.5 must match the one in bakeMatrix.
// For an atlas size of 2048 and a letter scale of 64, c = 2 / 2048 x 64 x 1.5 = 0.09375, or 96
// pixels.
M33F blitMatrix(const FontAtlasOptions& options, V2F cellClipCorner)
{
    const float c =
        ((2.0f / static_cast<float>(options.atlasSize)) * static_cast<float>(options.atlasLetterScale)) *
        1.5f;
    return M33F{V3F{c, 0.0f, 0.0f}, V3F{0.0f, c, 0.0f}, V3F{cellClipCorner.x, cellClipCorner.y, 1.0f}};
}

void clearSurface(const GL::Type::Renderer& renderer)
{
    const GL::Mesh::Mesh quad = GL::Mesh::compileMesh(unitQuad());
    const GL::Type::Object clear = GL::Mesh::addMesh(renderer, Core::ByteString(clearStreamSlot), quad, {});
    renderer.render();
    // Every later render draws the quad through the blit pass.
    GL::Mesh::addMesh(renderer, Core::ByteString(blitStreamSlot), quad, {});
    // The clear quad must go, or it would be drawn again with each glyph. The blit quad stays
    // attached, and bakeGlyph relies on it.
    GL::Data::removeObject(renderer, clear);
}

void bakeGlyph(const FontAtlas& atlas, const GlyphOutlines& contours, V2F glyphOrigin, V2F cellClipCorner)
{
    const GL::Type::Renderer& renderer = atlas.atlasRenderer;
    const FontAtlasOptions& options = atlas.atlasOptions;
    const float unitsPerEm = static_cast<float>(atlas.atlasFont.unitsPerEm());
    // The geometry is computed once, for both meshes; its failures stop the bake before anything
    // is attached.
    const GlyphOutlineGeometry geometry = glyphOutlineGeometry(contours, paddingUnits(unitsPerEm, options));
    const GL::Mesh::Mesh outline = GL::Mesh::compileMesh(outlineMesh(geometry));
    const GL::Mesh::Mesh fill = GL::Mesh::compileMesh(fillMesh(geometry));
    const GL::Type::Object outlineObject =
        GL::Mesh::addMesh(renderer, Core::ByteString(outlineStreamSlot), outline, {});
    const GL::Type::Object fillObject =
        GL::Mesh::addMesh(renderer, Core::ByteString(fillStreamSlot), fill, {});
    // Each written only where the renderer has a 3 x 3 matrix uniform of that name.
    const auto setBakeMatrix = GL::uniformM33F(Core::ByteString(bakeMatrixUniform), renderer.uniformSetter);
    const auto setBlitMatrix = GL::uniformM33F(Core::ByteString(blitMatrixUniform), renderer.uniformSetter);
    setBakeMatrix(bakeMatrix(unitsPerEm, options, glyphOrigin));
    setBlitMatrix(blitMatrix(options, cellClipCorner));
    // Both meshes and matrices must be set by now. The meshes are removed afterwards so that the
    // next glyph's render does not draw them again.
    renderer.render();
    GL::Data::removeObject(renderer, outlineObject);
    GL::Data::removeObject(renderer, fillObject);
}

const FontRenderer fontRenderer{pipeline, clearSurface, bakeGlyph};

} // namespace Vexlin::Font
