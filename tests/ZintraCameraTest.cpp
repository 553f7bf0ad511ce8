// The camera and the per-frame uniforms: the product order, the view of curve and fixed cameras,
// the model rotation, the scalars at the edges of the glitch windows, and the writes through
// setters found by name.

#include "ZintraCamera.hpp"

#include "BrelvanVXShapes.hpp"
#include "Utility.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Zintra;
namespace B = BrelvanVX;
namespace GLT = Vexlin::GL::Type;
using Vexlin::Core::InputType;
using Vexlin::Core::V4;

namespace {

// The M44F read as GLSL reads it: vector i is column i.
glm::mat4 asGLSL(const M44F& m)
{
    const auto col = [](const V4<float>& v) { return glm::vec4(v.x, v.y, v.z, v.w); };
    return glm::mat4(col(m.x), col(m.y), col(m.z), col(m.w));
}

void expectNear(const glm::mat4& x, const glm::mat4& y, float tolerance, const std::string& what)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(x[i][j], y[i][j], tolerance) << what << " [" << i << "][" << j << "]";
        }
    }
}

std::string num(double x)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, r.ptr);
}

M44F initial()
{
    return Utility::mat4ToM44F(Utility::initialCamera());
}

const B::Camera fixedCamera{B::CamMat{Utility::initialCamera()}};
const B::Camera curveCamera{B::CamCurve{B::CameraCurve(B::cameraCurve4)}};

// A setter table whose setters note "<name> <value>".
struct Writes {
    std::vector<std::string> lines;
};

template <InputType T, class Show>
GLT::UniformSetter noting(const std::shared_ptr<Writes>& w, std::string name, Show show)
{
    return GLT::UniformSetter(GLT::UniformAccess<GLT::SetterForm, T>{
        [w, name, show](const GLT::HostValue<T>& v) { w->lines.push_back(name + " " + show(v)); }});
}

SetterTable frameTable(const std::shared_ptr<Writes>& w)
{
    const auto matrix = [](const M44F& m) { return num(m.x.x) + ".." + num(m.w.w); };
    const auto scalar = [](float v) { return num(v); };
    return {
        {"MVP", noting<InputType::M44F>(w, "MVP", matrix)},
        {"MV", noting<InputType::M44F>(w, "MV", matrix)},
        {"time", noting<InputType::Float>(w, "time", scalar)},
        {"on", noting<InputType::Bool>(w, "on", [](bool b) { return std::string(b ? "true" : "false"); })},
        {"down", noting<InputType::Float>(w, "down", scalar)},
        {"up", noting<InputType::Float>(w, "up", scalar)},
        {"brightness", noting<InputType::Float>(w, "brightness", scalar)}};
}

} // namespace

TEST(Camera, AFollowedByBIsBTimesAInShaderTerms)
{
    const M44F a{{1, 2, 0, 0}, {0, 1, 3, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    const M44F b{{2, 0, 0, 1}, {0, 3, 1, 0}, {1, 0, 1, 0}, {0, 7, 0, 1}};
    const glm::mat4 c = asGLSL(followedBy(a, b));
    EXPECT_EQ(c, asGLSL(b) * asGLSL(a));
    EXPECT_NE(c, asGLSL(a) * asGLSL(b));

    // Each element sums its four products from the first on: (1 + 1e8) - 1e8 is 0, not 1.
    const M44F ones{{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const M44F big{{1, 0, 0, 0}, {1e8f, 0, 0, 0}, {-1e8f, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(followedBy(ones, big).x.x, 0.0f);
}

TEST(Camera, ScalarsAndTheGlitchWindows)
{
    struct Case {
        double t;
        bool on;
    };
    const std::vector<Case> cases{{0.0, true},   {4.999, false}, {5.0, true},    {5.999, true},
                                  {6.0, false},  {-0.5, false},  {-5.0, true},   {-4.5, true},
                                  {-5.5, false}, {10.5, true},   {12345.0, true}};
    for (const Case& c : cases) {
        const FrameValues v = frameValues(fixedCamera, c.t);
        EXPECT_EQ(v.on, c.on) << c.t;
        EXPECT_EQ(v.time, static_cast<float>(c.t)) << c.t;
        const float down = std::sin(static_cast<float>(0.5 * c.t)) * 0.5f + 0.5f;
        EXPECT_EQ(v.down, down) << c.t;
        EXPECT_EQ(v.up, down + 0.01f) << c.t;
    }

    // At 0: no rotation, so MV is the camera matrix itself; "down" 0.5 and "up" 0.51.
    const FrameValues zero = frameValues(fixedCamera, 0.0);
    EXPECT_EQ(asGLSL(zero.mv), asGLSL(initial()));
    EXPECT_EQ(zero.down, 0.5f);
    EXPECT_EQ(zero.up, 0.51f);
    // At pi seconds "down" reaches 1 and "up" passes it.
    const FrameValues top = frameValues(fixedCamera, 3.141592653589793);
    EXPECT_NEAR(top.down, 1.0f, 1e-6f);
    EXPECT_NEAR(top.up, 1.01f, 1e-6f);
}

TEST(Camera, FixedCamerasTurnTheSceneCurveCamerasRideTheCurve)
{
    // A quarter turn after 10/3 s: MV0 = -m2, MV1 = m1, MV2 = m0, MV3 = m3.
    const M44F m = initial();
    const FrameValues quarter = frameValues(fixedCamera, 10.0 / 3.0);
    expectNear(asGLSL(quarter.mv), asGLSL(M44F{{-m.z.x, -m.z.y, -m.z.z, -m.z.w}, m.y, m.x, m.w}), 1e-6f,
               "quarter turn");
    EXPECT_EQ(asGLSL(quarter.mv), asGLSL(followedBy(modelRotation(10.0 / 3.0), m)));
    EXPECT_EQ(asGLSL(modelRotation(2.0)),
              asGLSL(Utility::mat4ToM44F(Utility::rotationEuler({(2.0f * 1.5707964f) * 0.3f, 0.0f, 0.0f}))));

    // A curve camera at 20 s and 40 s: the curve's parameter is 1 and 2, and nothing turns.
    for (const double t : {20.0, 40.0}) {
        const FrameValues v = frameValues(curveCamera, t);
        const M44F view = Utility::mat4ToM44F(B::cameraToMat4(
            B::curveToCameraPath(B::CameraCurve(B::cameraCurve4), static_cast<float>(t / 20.0))));
        EXPECT_EQ(asGLSL(v.mv), asGLSL(view)) << t;
        EXPECT_EQ(asGLSL(cameraViewMatrix(curveCamera, t)), asGLSL(view)) << t;
    }

    // MVP = MV followed by the projection, which is P · MV for the shader.
    for (const B::Camera& camera : {fixedCamera, curveCamera}) {
        const FrameValues v = frameValues(camera, 7.25);
        EXPECT_EQ(asGLSL(v.p), asGLSL(Utility::mat4ToM44F(Utility::perspectiveMatrix())));
        EXPECT_EQ(asGLSL(v.mvp), asGLSL(followedBy(v.mv, v.p)));
        expectNear(asGLSL(v.mvp), asGLSL(v.p) * asGLSL(v.mv), 1e-5f, "mvp");
    }

    // A camera curve that reads the time stops: plain numbers have none.
    const B::Camera timed{B::CamCurve{B::CameraCurve([](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        return Knot::V3<T>{t + Knot::time<T>(), t, t};
    })}};
    EXPECT_EQ(TestSupport::fatalMessage([&] { frameValues(timed, 1.0); }),
              "Can't get the time in Float land");
}

TEST(Camera, WritesInOrderThroughSettersFoundOnce)
{
    const auto w = std::make_shared<Writes>();
    SetterTable table = frameTable(w);
    FrameSetters setters = lookupFrameSetters(table);
    writeFrameUniforms(setters, 0.0, fixedCamera);
    const std::string mvp =
        num(frameValues(fixedCamera, 0.0).mvp.x.x) + ".." + num(frameValues(fixedCamera, 0.0).mvp.w.w);
    const std::string mv = num(initial().x.x) + ".." + num(initial().w.w);
    EXPECT_EQ(w->lines, (std::vector<std::string>{"MVP " + mvp, "MV " + mv, "time 0", "on true", "down 0.5",
                                                  "up 0.5099999904632568"}));

    // Setters were taken once: a table changed later is not consulted.
    table.clear();
    w->lines.clear();
    writeFrameUniforms(setters, 0.0, fixedCamera);
    EXPECT_EQ(w->lines.size(), 6u);

    // "P" is written third, only as a matrix; names of another type or missing are skipped.
    const auto matrix = [](const M44F& m) { return num(m.x.x); };
    SetterTable withP = frameTable(w);
    withP.emplace("P", noting<InputType::M44F>(w, "P", matrix));
    w->lines.clear();
    writeFrameUniforms(lookupFrameSetters(withP), 5.5, fixedCamera);
    ASSERT_EQ(w->lines.size(), 7u);
    EXPECT_EQ(w->lines[2], "P " + num(Utility::perspectiveMatrix()[0][0]));
    EXPECT_EQ(w->lines[4], "on true");

    SetterTable odd = frameTable(w);
    odd.emplace("P", noting<InputType::Float>(w, "P", [](float v) { return num(v); }));
    odd.erase("on");
    odd.erase("MVP");
    odd.insert_or_assign("MV", noting<InputType::Float>(w, "MV", [](float v) { return num(v); }));
    w->lines.clear();
    writeFrameUniforms(lookupFrameSetters(odd), 6.0, fixedCamera);
    EXPECT_EQ(w->lines, (std::vector<std::string>{"time 6", "down " + num(frameValues(fixedCamera, 6.0).down),
                                                  "up " + num(frameValues(fixedCamera, 6.0).up)}));
}
