// The bake pipeline compiled on the driver: the renderer's slots, uniforms and atlas texture, and
// its shaders as the reference front end reads them.

#include "BakeGLSupport.hpp"

#include "Vexlin/Font/CompositeDistanceField.hpp"
#include "support/GLShaders.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Vexlin::Font;
namespace Core = Vexlin::Core;
namespace T = Vexlin::GL::Type;
using Core::InputType;

namespace {

using TestSupport::livePrograms;
using TestSupport::ShaderText;

using Slot = std::pair<Core::FetchPrimitive, T::NameMap<InputType>>;

// Adds nothing to its base: setup comes from BakeGL::OnDriver, and the type only gives these tests
// a suite name of their own.
struct BakePipelineOnDriver : BakeGL::OnDriver {};

} // namespace

// Compares the compiled renderer's tables as whole maps, so an extra slot fails as surely as a
// missing one, then asks GL itself about the atlas texture.
TEST_F(BakePipelineOnDriver, BakeRendererHasTheFourSlotsTheTwoMatricesAndTheAtlasOutput)
{
    T::Renderer r = BakeGL::compileQuietly(pipeline({1024, 72, 2}));

    const auto triangles = Core::FetchPrimitive::Triangles;
    const T::NameMap<InputType> position{{"position", InputType::V2F}};
    EXPECT_EQ(r.slotStream, (T::NameMap<Slot>{
                                {"fillStream", {triangles, position}},
                                {"outlineStream",
                                 {triangles, {{"position", InputType::V2F}, {"distance", InputType::V4F}}}},
                                {"clearStream", {triangles, position}},
                                {"blitStream", {triangles, position}},
                            }));
    // With the size fixed at two, finding both names below leaves no room for a third uniform.
    ASSERT_EQ(r.uniformSetter.size(), 2u);
    EXPECT_NE(r.uniformSetter.at("bakeMatrix").accessIf<InputType::M33F>(), nullptr);
    EXPECT_NE(r.uniformSetter.at("blitMatrix").accessIf<InputType::M33F>(), nullptr);
    // What the passes of each slot read.
    const T::NameMap<InputType> bakeMatrix{{"bakeMatrix", InputType::M33F}};
    // The clear pass reads no uniform, yet its slot must still be present with an empty map.
    EXPECT_EQ(r.slotUniform, (T::NameMap<T::NameMap<InputType>>{
                                 {"fillStream", bakeMatrix},
                                 {"outlineStream", bakeMatrix},
                                 {"clearStream", {}},
                                 {"blitStream", {{"blitMatrix", InputType::M33F}}},
                             }));
    EXPECT_EQ(BakeGL::objectCount(r), 0u);

    // The atlas: atlasSize^2 float RGBA texels, filtered linearly, repeating, no mipmaps.
    ASSERT_EQ(r.samplerOutput.size(), 1u);
    const GLuint atlas = r.samplerOutput.at("atlas").textureObject;
    // The queries act on the texture bound to the active unit, so a high unit is borrowed and the
    // bindings of units 0 to 30 stay as they were.
    glActiveTexture(GL_TEXTURE31);
    glBindTexture(GL_TEXTURE_2D, atlas);
    // A query that fails leaves its variable untouched; zero matches none of the expected values,
    // so the failure shows up below.
    GLint width = 0, height = 0, format = 0, minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
    // Unbinding must precede the switch back to unit 0, or the atlas would stay bound to unit 31.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1024);
    EXPECT_EQ(format, GL_RGBA32F);
    // GL_LINEAR reads level 0 alone; GL's default minification filter would need a full mipmap
    // chain.
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_REPEAT);

    // A render without objects draws nothing and raises no GL error.
    r.render();
    // GL keeps an error flag until it is read, so an error from the texture queries above would
    // surface here too.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    r.dispose();
}

TEST_F(BakePipelineOnDriver, BakeShadersAreValidGLSLForTheReferenceFrontEnd)
{
    // Taken before compiling: the pipeline's programs are those live afterwards but absent from
    // this set.
    const std::set<GLuint> before = livePrograms();
    T::Renderer r = BakeGL::compileQuietly(pipeline({1024, 64, 2}));
    std::vector<GLuint> programs;
    for (GLuint p : livePrograms()) {
        if (!before.contains(p)) {
            programs.push_back(p);
        }
    }
    // One program per drawing pass: fill, outline, clear, blit.
    ASSERT_EQ(programs.size(), 4u);
    int vertex = 0, fragment = 0;
    for (GLuint program : programs) {
        for (const ShaderText& s : TestSupport::attachedShaders(program)) {
            const bool isVertex = s.type == GL_VERTEX_SHADER;
            // Stops here because the code below treats whatever is not a vertex shader as a
            // fragment shader.
            ASSERT_TRUE(isVertex || s.type == GL_FRAGMENT_SHADER) << s.type;
            (isVertex ? vertex : fragment) += 1;
            const TestSupport::GLSLCheck check = TestSupport::validateGLSL(
                isVertex ? TestSupport::ShaderStage::Vertex : TestSupport::ShaderStage::Fragment, s.text);
            EXPECT_TRUE(check.ok) << check.log << "\n" << s.text;
        }
    }
    // Without these totals, a program with no attached shaders would skip the inner loop and pass
    // unchecked.
    EXPECT_EQ(vertex, 4);
    EXPECT_EQ(fragment, 4);
    r.dispose();
}
