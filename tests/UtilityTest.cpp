// The show's host matrices: the two constant matrices against their known values, the projection,
// view and rotation formulas, and the hand-over to the engine's constants.

#include "Utility.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <array>
#include <cmath>

using namespace Utility;

namespace {

using Rows = std::array<std::array<float, 4>, 4>;

void expectRowsNear(const glm::mat4& m, const Rows& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r][c], expected[r][c], tolerance) << "row " << r + 1 << ", entry " << c + 1;
}

void expectSame(const glm::mat4& a, const glm::mat4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(a[r][c], b[r][c]) << "row " << r + 1 << ", entry " << c + 1;
}

// p · M for a row vector p.
glm::vec4 times(const glm::vec4& p, const glm::mat4& m)
{
    return p.x * m[0] + p.y * m[1] + p.z * m[2] + p.w * m[3];
}

} // namespace

TEST(Utility, PerspectiveMatrixIsTheFramesProjection)
{
    expectRowsNear(
        perspectiveMatrix(),
        {{{1.357995f, 0, 0, 0}, {0, 2.414213f, 0, 0}, {0, 0, -1.002002f, -1}, {0, 0, -0.2002002f, 0}}},
        1e-6f);
    expectSame(perspective(0.1f, 100.0f, glm::pi<float>() / 4.0f, 16.0f / 9.0f), perspectiveMatrix());

    // Depth: the near plane maps to −1 and the far plane to +1 after the division by w = −z.
    for (auto [z, depth] : {std::pair{-0.1f, -1.0f}, std::pair{-100.0f, 1.0f}}) {
        glm::vec4 clip = times({0.0f, 0.0f, z, 1.0f}, perspectiveMatrix());
        EXPECT_EQ(clip.w, -z);
        EXPECT_NEAR(clip.z / clip.w, depth, 1e-6f);
    }
}

TEST(Utility, InitialCameraLooksFromTheEyeAtTheOrigin)
{
    const glm::mat4& camera = initialCamera();
    expectRowsNear(camera,
                   {{{0.6f, -0.4115966f, 0.6859944f, 0},
                     {0, 0.8574929f, 0.5144958f, 0},
                     {-0.8f, -0.3086975f, 0.5144958f, 0},
                     {0, 0, -5.830953f, 1}}},
                   1e-6f);
    // The single-precision steps, in the order written, give these values exactly.
    EXPECT_EQ(camera[0][0], 0.59999996f);
    EXPECT_EQ(camera[2][0], -0.79999995f);
    EXPECT_EQ(camera[3][2], -5.8309526f);
    expectSame(lookat({4, 3, 3}, {0, 0, 0}, {0, 1, 0}), camera);

    // The target lies straight ahead at the eye's distance, the eye at the origin.
    glm::vec4 target = times({0, 0, 0, 1}, camera);
    EXPECT_EQ(target, glm::vec4(0, 0, -5.8309526f, 1));
    glm::vec4 eye = times({4, 3, 3, 1}, camera);
    EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-6f);
}

TEST(Utility, LookatFromAnEyeOnTheTargetHoldsNonNumbers)
{
    glm::mat4 m = lookat({1, 2, 3}, {1, 2, 3}, {0, 1, 0});
    EXPECT_TRUE(std::isnan(m[0][0]));
    EXPECT_TRUE(std::isnan(m[3][2]));
}

TEST(Utility, RotationEulerTurnsAboutYThenXThenZ)
{
    expectSame(rotationEuler({0, 0, 0}), glm::mat4(1.0f));

    const float t = 0.7f;
    const float s = std::sin(t), c = std::cos(t);
    // One angle at a time: the turns about y, x and z in row form.
    expectSame(rotationEuler({t, 0, 0}), glm::mat4({c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}));
    expectSame(rotationEuler({0, t, 0}), glm::mat4({1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}));
    expectSame(rotationEuler({0, 0, t}), glm::mat4({c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}));

    // A quarter turn about y takes x to −z.
    glm::vec4 x = times({1, 0, 0, 1}, rotationEuler({glm::half_pi<float>(), 0, 0}));
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.z, -1.0f, 1e-6f);

    // Three angles: the y turn acts first, then x, then z.
    glm::vec3 angles{0.3f, -1.1f, 2.0f};
    glm::mat4 m = rotationEuler(angles);
    glm::vec4 p{0.5f, -2.0f, 1.5f, 1.0f};
    glm::vec4 stepwise =
        times(times(times(p, rotationEuler({angles.x, 0, 0})), rotationEuler({0, angles.y, 0})),
              rotationEuler({0, 0, angles.z}));
    glm::vec4 once = times(p, m);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(once[i], stepwise[i], 1e-5f);
}

TEST(Utility, MatricesReachTheEngineRowByRow)
{
    using Vexlin::Core::V4;
    EXPECT_EQ(vec4ToV4F({1, 2, 3, 4}), (V4<float>{1, 2, 3, 4}));
    EXPECT_EQ(mat4ToM44F(glm::mat4(1.0f)),
              (V4<V4<float>>{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
    V4<V4<float>> camera = mat4ToM44F(initialCamera());
    EXPECT_NEAR(camera.x.x, 0.6f, 1e-6f);
    EXPECT_NEAR(camera.x.y, -0.4115966f, 1e-6f);
    EXPECT_NEAR(camera.x.z, 0.6859944f, 1e-6f);
    EXPECT_EQ(camera.x.w, 0.0f);
    EXPECT_EQ(camera.w.z, initialCamera()[3][2]);
    EXPECT_EQ(mat4ToM44F(perspectiveMatrix()).z.w, -1.0f);
}
