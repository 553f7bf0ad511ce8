// The show's main, loading-screen and font-bake renderers compiled on the driver: the GLSL of every stage of
// every program they make, against the digests it has always had (on a mismatch, the first line
// that differs from the recorded text).

#include "ShowPipelineDigest.hpp"

#include "Vexlin/GL.hpp"

#include "support/GLHarness.hpp"
#include "support/GLShaders.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ShowPipelineDigest;
namespace T = Vexlin::GL::Type;

namespace {

using TestSupport::livePrograms;

// A program's stages, vertex first, then geometry, then fragment, each as its type and text.
std::string stagesOf(GLuint program)
{
    std::vector<std::pair<int, std::string>> stages;
    for (TestSupport::ShaderText& shader : TestSupport::attachedShaders(program)) {
        const int order = shader.type == GL_VERTEX_SHADER ? 0 : shader.type == GL_GEOMETRY_SHADER ? 1 : 2;
        stages.emplace_back(order, std::move(shader.text));
    }
    std::sort(stages.begin(), stages.end());
    std::string out;
    for (const auto& [order, text] : stages) {
        out += "stage " + std::to_string(order) + '\n' + text + '\n';
    }
    return out;
}

struct Shaders {
    std::size_t programs = 0;
    std::string text;
};

// The shaders of the programs a renderer of `pipeline` makes, sorted by their texts (so the digest
// does not depend on the names the driver hands out).
Shaders shadersOf(const Vexlin::Language::HOAS::GPOutput& pipeline)
{
    TestSupport::GLHarness::context();
    const std::set<GLuint> before = livePrograms();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    T::Renderer r = Vexlin::GL::compileRenderer(pipeline);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::vector<std::string> programs;
    for (GLuint program : livePrograms()) {
        if (before.count(program) == 0) {
            programs.push_back("program\n" + stagesOf(program));
        }
    }
    r.dispose();
    std::sort(programs.begin(), programs.end());
    std::string all;
    for (const std::string& p : programs) {
        all += p;
    }
    return {programs.size(), all};
}

TEST(ShowPipelineDigestGL, MainRendererGeneratesTheSameShaders)
{
    const Shaders s = shadersOf(Zintra::mainPipeline(BrelvanVX::wires()));
    EXPECT_EQ(s.programs, 19u);
    EXPECT_TRUE(sameText("main.glsl", s.text, 0xc2645237acb43a0cULL));
}

TEST(ShowPipelineDigestGL, LoadingRendererGeneratesTheSameShaders)
{
    const Shaders s = shadersOf(Zintra::textPipeline());
    EXPECT_EQ(s.programs, 1u);
    EXPECT_TRUE(sameText("loading.glsl", s.text, 0x3a04f98a3715f3c0ULL));
}

TEST(ShowPipelineDigestGL, BakeRendererGeneratesTheSameShaders)
{
    const Shaders s = shadersOf(bakePipeline());
    EXPECT_EQ(s.programs, 4u);
    EXPECT_TRUE(sameText("bake.glsl", s.text, 0x548336d30a514919ULL));
}

} // namespace
