#include "Utility.hpp"

#include <glm/gtc/constants.hpp>

#include <cmath>

namespace Utility {

namespace {

// The vector times the reciprocal of its length (the length summed x, y, z as glm::dot does).
glm::vec3 unit(const glm::vec3& v)
{
    float length = std::sqrt(glm::dot(v, v));
    return v * (1.0f / length);
}

// A matrix from its four rows (see the header: vector k is row k).
glm::mat4 rows(const glm::vec4& r1, const glm::vec4& r2, const glm::vec4& r3, const glm::vec4& r4)
{
    return glm::mat4(r1, r2, r3, r4);
}

} // namespace

Vexlin::Core::V4<float> vec4ToV4F(const glm::vec4& v)
{
    return {v.x, v.y, v.z, v.w};
}

Vexlin::Core::V4<Vexlin::Core::V4<float>> mat4ToM44F(const glm::mat4& m)
{
    return {vec4ToV4F(m[0]), vec4ToV4F(m[1]), vec4ToV4F(m[2]), vec4ToV4F(m[3])};
}

glm::mat4 perspective(float nearPlane, float farPlane, float fovy, float aspect)
{
    float n = nearPlane;
    float f = farPlane;
    float t = std::tan(fovy / 2.0f);
    float top = n * t;
    float bottom = -top;
    float right = aspect * top;
    float left = -right;
    float twoN = n + n;
    return rows({twoN / (right - left), 0.0f, 0.0f, 0.0f}, {0.0f, twoN / (top - bottom), 0.0f, 0.0f},
                {0.0f, 0.0f, -(f + n) / (f - n), -1.0f}, {0.0f, 0.0f, -((f + f) * n) / (f - n), 0.0f});
}

glm::mat4 lookat(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up)
{
    glm::vec3 z = unit(eye - target);
    glm::vec3 x = unit(glm::cross(up, z));
    glm::vec3 y = glm::cross(z, x);
    return rows({x.x, y.x, z.x, 0.0f}, {x.y, y.y, z.y, 0.0f}, {x.z, y.z, z.z, 0.0f},
                {-glm::dot(x, eye), -glm::dot(y, eye), -glm::dot(z, eye), 1.0f});
}

glm::mat4 rotationEuler(const glm::vec3& angles)
{
    float sa = std::sin(angles.x), ca = std::cos(angles.x);
    float sb = std::sin(angles.y), cb = std::cos(angles.y);
    float sc = std::sin(angles.z), cc = std::cos(angles.z);
    // The entries of (Ry(a) · Rx(b)) · Rz(c), the products of the first two factors grouped first.
    float sasb = sa * sb;
    float casb = ca * sb;
    return rows({ca * cc - sasb * sc, ca * sc + sasb * cc, -sa * cb, 0.0f}, {-cb * sc, cb * cc, sb, 0.0f},
                {sa * cc + casb * sc, sa * sc - casb * cc, ca * cb, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
}

const glm::mat4& perspectiveMatrix()
{
    static const glm::mat4 matrix = perspective(0.1f, 100.0f, glm::pi<float>() / 4.0f, 16.0f / 9.0f);
    return matrix;
}

const glm::mat4& initialCamera()
{
    static const glm::mat4 matrix = lookat({4.0f, 3.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return matrix;
}

} // namespace Utility
