// Render-target textures on the driver: the calls that create them, what GL then holds, and the
// failures in the order they are checked.

#include "Vexlin/GL/Util.hpp"

#include "PassGraphSupport.hpp"
#include "support/FatalFailure.hpp"
#include "support/GLCallRecorder.hpp"
#include "support/GLHarness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace PassGraph;
namespace U = Vexlin::GL::Util;
using TestSupport::fatalMessage;
using TestSupport::GLCallRecorder;
using TestSupport::GLHarness;
using Calls = std::vector<std::string>;

namespace {

// Builds sampler nodes over render textures in a pass graph, hands them to createGLTextureObject
// in a live GL context, and compares what was called with the expected text. Each test gets its
// own graph holding one source image, and the helpers build the sampler under test and the
// parameter calls it should cause. The two success tests also ask GL what it holds, which relies
// on creation leaving the new texture bound. The failure test uses the recorded calls to show how
// far creation got before it stopped.
struct RenderTextureCreation : testing::Test {
    Graph g;
    std::int64_t source = 0;

    void SetUp() override
    {
        // The context has to come first, because glGetError below needs a current one.
        GLHarness::context();
        // One glGetError call clears one flag, so this loops until none is left. An error left by
        // an earlier test would otherwise be blamed on the creation checked here.
        while (glGetError() != GL_NO_ERROR) {
        }
        source = g.image(g.clear({colour(0, 0, 0, 1)}), 0);
    }

    // An empty images list is replaced by the fixture's source, so this helper cannot build a
    // texture without sources. The "no source" case calls texture directly for that reason.
    std::int64_t samplerOver(TextureType type, Value size, MipMap mip = NoMip{}, Ids images = {},
                             Filter filter = Filter::LinearFilter, EdgeMode edge = EdgeMode::ClampToEdge)
    {
        if (images.empty()) {
            images = {source};
        }
        return g.samplerOf(
            texture(g.dag, std::move(type), std::move(size), std::move(mip), std::move(images)), filter,
            edge);
    }

    // The six lines in the order creation must issue them, since the tests compare whole lists.
    // One wrap mode serves both S and T, and one filter serves both magnification and
    // minification.
    static Calls parameters(const std::string& target, const std::string& wrap, const std::string& filter)
    {
        const std::string p = "glTexParameteri(" + target + ", ";
        return {p + "GL_TEXTURE_WRAP_S, " + wrap + ")",
                p + "GL_TEXTURE_WRAP_T, " + wrap + ")",
                p + "GL_TEXTURE_MAG_FILTER, " + filter + ")",
                p + "GL_TEXTURE_MIN_FILTER, " + filter + ")",
                p + "GL_TEXTURE_BASE_LEVEL, 0)",
                p + "GL_TEXTURE_MAX_LEVEL, 0)"};
    }
};

// Takes the left list by value, so a chain of temporaries can be extended and returned without
// touching the operands' originals.
Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads level 0 of whatever is bound to the target, so call it while the texture in question is
// still bound.
GLint levelParameter(GLenum target, GLenum parameter)
{
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, parameter, &value);
    return value;
}

TEST_F(RenderTextureCreation, A2DTextureWithItsParametersAndEmptyStorage)
{
    const std::int64_t s = samplerOver(Texture2D{FloatT{ColorArity::RGBA}, 1}, VV2U{{1024, 1024}});
    GLuint name = 0;
    Calls calls;
    {
        GLCallRecorder recorder;
        name = U::createGLTextureObject(g.dag, g.node(s));
        calls = recorder.lines();
    }
    // The driver picks the name, so the expected bind line can only be written after creation has
    // returned it.
    const std::string n = std::to_string(name);
    // The null pointer makes glTexImage2D allocate storage without uploading texels.
    EXPECT_EQ(
        calls,
        (Calls{"glGenTextures(1, out)", "glBindTexture(GL_TEXTURE_2D, " + n + ")"} +
         parameters("GL_TEXTURE_2D", "GL_CLAMP_TO_EDGE", "GL_LINEAR") +
         Calls{
             "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, null)"}));

    // What GL holds: still bound, the storage and parameters asked for.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 1024);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA32F);
    // Each start value differs from the value expected below, so a query that wrote nothing would
    // fail the check. That is why maxLevel starts at -1 and not 0.
    GLint wrapS = 0, minFilter = 0, maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(maxLevel, 0);
    // SetUp emptied the error flags, so this covers the creation and the queries after it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &name);
}

TEST_F(RenderTextureCreation, TargetAndStorageByKind)
{
    struct Case {
        const char* name;
        TextureType type;
        Filter filter;
        EdgeMode edge;
        Calls calls; // after glGenTextures and glBindTexture
        GLenum target;
        GLenum binding;
    };
    // Only a layer count above 1 gives an array here: 4 becomes the depth of glTexImage3D, while 0
    // and -3 fall back to plain 2D. Integer texels need the _INTEGER formats, as GL rejects an
    // integer internal format paired with a plain one even when no data is passed.
    const std::vector<Case> cases{
        {"four layers: an array", Texture2D{FloatT{ColorArity::RGBA}, 4}, Filter::PointFilter,
         EdgeMode::MirroredRepeat,
         parameters("GL_TEXTURE_2D_ARRAY", "GL_MIRRORED_REPEAT", "GL_NEAREST") +
             Calls{"glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA32F, 8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, "
                   "null)"},
         GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY},
        {"no layers: plain 2D", Texture2D{IntT{ColorArity::RG}, 0}, Filter::LinearFilter, EdgeMode::Repeat,
         parameters("GL_TEXTURE_2D", "GL_REPEAT", "GL_LINEAR") +
             Calls{
                 "glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32I, 8, 8, 0, GL_RG_INTEGER, GL_UNSIGNED_BYTE, null)"},
         GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
        {"a negative layer count: plain 2D", Texture2D{WordT{ColorArity::Red}, -3}, Filter::LinearFilter,
         EdgeMode::ClampToBorder,
         parameters("GL_TEXTURE_2D", "GL_CLAMP_TO_BORDER", "GL_LINEAR") +
             Calls{
                 "glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, 8, 8, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, null)"},
         GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
        {"a cube: six faces, +X first", TextureCube{FloatT{ColorArity::RGB}}, Filter::LinearFilter,
         EdgeMode::ClampToEdge,
         parameters("GL_TEXTURE_CUBE_MAP", "GL_CLAMP_TO_EDGE", "GL_LINEAR") +
             Calls{"glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)",
                   "glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGB32F, 8, 8, 0, GL_RGB, "
                   "GL_UNSIGNED_BYTE, null)"},
         GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t s = samplerOver(c.type, VV2U{{8, 8}}, NoMip{}, {}, c.filter, c.edge);
        GLuint name = 0;
        Calls calls;
        {
            GLCallRecorder recorder;
            name = U::createGLTextureObject(g.dag, g.node(s));
            calls = recorder.lines();
        }
        // Stops the test here if there are fewer than two calls, since the index and the iterator
        // offset below would run out of range.
        ASSERT_GE(calls.size(), 2u);
        // Compares only the last argument of the bind call: "glBindTexture(GL_TEXTURE_2D, 5)" is
        // cut to ", 5)". The target is covered by the binding query below.
        EXPECT_EQ(calls[1].substr(calls[1].rfind(", ")), ", " + std::to_string(name) + ")");
        EXPECT_EQ(Calls(calls.begin() + 2, calls.end()), c.calls);
        GLint bound = 0;
        glGetIntegerv(c.binding, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), name);
        EXPECT_EQ(U::renderTextureTarget(c.type), c.target);
        glDeleteTextures(1, &name);
    }
    // A 3D texture has no render target, which matches its failure in the next test.
    EXPECT_EQ(U::renderTextureTarget(Texture3D{FloatT{ColorArity::RGBA}}), std::nullopt);
}

TEST_F(RenderTextureCreation, FailuresInTheOrderTheyAreChecked)
{
    const std::string util = "src\\lib\\Vexlin\\GL\\Util:";
    const Value size = VV2U{{8, 8}};
    const TextureType rgba = Texture2D{FloatT{ColorArity::RGBA}, 1};
    // Creation stopped after making a name and before binding it.
    const Calls generated{"glGenTextures"};
    // The texture was bound and all six parameters were set, so the failure came while choosing
    // the storage, before any glTexImage call.
    const Calls configured = Calls{"glGenTextures", "glBindTexture"} + Calls(6, "glTexParameteri");
    struct Case {
        const char* name;
        Exp node;
        Calls calls; // entry points called before the failure
        std::string failure;
    };
    // Nodes are built while this table is filled, before any recorder exists. The mip case is
    // wrong in two ways, AutoMip and two sources, and the expected message shows which check comes
    // first.
    const std::vector<Case> cases{
        {"not a sampler",
         PassAll{},
         {},
         util + "(896,1)-(990,13): Non-exhaustive patterns in function createGLTextureObject"},
        {"a texture slot", g.node(g.samplerOf(textureSlot(g.dag, "slot", rgba))), generated,
         util + "897:9-62: Irrefutable pattern failed for pattern Texture txType txSize txMipMap txSources"},
        {"a 3D texture, before anything is bound",
         g.node(samplerOver(Texture3D{FloatT{ColorArity::RGBA}}, size)), generated,
         "FIXME: This texture format is not yet supported: Texture3D (FloatT RGBA)"},
        {"mip levels come before the sources",
         g.node(samplerOver(rgba, size, AutoMip{0, 4}, {source, source})), generated,
         "FIXME: Only NoMip textures are supported yet!"},
        {"two sources", g.node(samplerOver(rgba, size, NoMip{}, {source, source})), generated,
         "Invalid texture source description!"},
        {"no source", g.node(g.samplerOf(texture(g.dag, rgba, size, NoMip{}, {}))), generated,
         "Invalid texture source description!"},
        {"shadow texels, after the parameters", g.node(samplerOver(Texture2D{ShadowT{}, 1}, size)),
         configured, "FIXME: This texture format is not yet supported ShadowT"},
        {"a signed size, after the parameters", g.node(samplerOver(rgba, VV2I{{8, 8}})), configured,
         util + "974:17-40: Irrefutable pattern failed for pattern VV2U (V2 w h)"},
        {"a float size of a cube", g.node(samplerOver(TextureCube{FloatT{ColorArity::RGBA}}, VV2F{{8, 8}})),
         configured, util + "952:17-40: Irrefutable pattern failed for pattern VV2U (V2 w h)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case keeps the calls of earlier cases out of the list.
        GLCallRecorder recorder;
        EXPECT_EQ(fatalMessage([&] { U::createGLTextureObject(g.dag, c.node); }), c.failure);
        Calls names;
        // Only function names are compared, because a failed creation returns no texture name from
        // which to write the expected arguments.
        for (const auto& call : recorder.calls()) {
            names.push_back(call.name);
        }
        EXPECT_EQ(names, c.calls);
    }
}

} // namespace
