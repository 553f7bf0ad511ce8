// The camera and the per-frame uniforms (ZintraCamera.hpp).

#include "ZintraCamera.hpp"

#include "Utility.hpp"

#include <cmath>

namespace Zintra {

using Vexlin::Core::InputType;
using Vexlin::Core::V4;
namespace B = BrelvanVX;

namespace {

// Gives `rowTimes` access to a vector's entries by number. Any j other than 0, 1 or 2 yields w, so
// an index out of range goes unnoticed; callers keep to 0 .. 3.
float component(const V4<float>& v, int j)
{
    switch (j) {
    case 0:
        return v.x;
    case 1:
        return v.y;
    case 2:
        return v.z;
    default:
        return v.w;
    }
}

// Row i of the product: ((a[0]·B0 + a[1]·B1) + a[2]·B2) + a[3]·B3, componentwise.
V4<float> rowTimes(const V4<float>& a, const M44F& b)
{
    // Keep the grouping of the sums: float addition is not associative, so another order can
    // change the last bits of the matrices.
    const auto at = [&](int j) {
        return ((a.x * component(b.x, j) + a.y * component(b.y, j)) + a.z * component(b.z, j)) +
               a.w * component(b.w, j);
    };
    return {at(0), at(1), at(2), at(3)};
}

float single(double t)
{
    return static_cast<float>(t);
}

// ⌊t⌋ mod 5 = 0, the floor taken exactly and the remainder non-negative.
bool glitchOn(double t)
{
    // fmod takes the sign of its first argument: t = -0.5 gives floor -1 and r = -1, lifted below
    // to 4, hence false. An infinite t makes r not-a-number, which also compares false.
    double r = std::fmod(std::floor(t), 5.0); // exact for every finite value
    if (r < 0.0) {
        r += 5.0;
    }
    return r == 0.0;
}

} // namespace

M44F followedBy(const M44F& a, const M44F& b)
{
    return {rowTimes(a.x, b), rowTimes(a.y, b), rowTimes(a.z, b), rowTimes(a.w, b)};
}

M44F cameraViewMatrix(const B::Camera& camera, double t)
{
    if (const auto* curve = std::get_if<B::CamCurve>(&camera)) {
        // The curve parameter advances by 1 every 20 seconds.
        const float s = single(t) * 0.05f;
        return Utility::mat4ToM44F(B::cameraToMat4(B::curveToCameraPath(curve->curve, s)));
    }
    // Reached only when the camera is no `CamCurve`; `std::get` throws if it holds something other
    // than a `CamMat`.
    return Utility::mat4ToM44F(std::get<B::CamMat>(camera).matrix);
}

M44F modelRotation(double t)
{
    const float theta = (single(t) * 1.5707964f) * 0.3f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return {{c, 0.0f, -s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {s, 0.0f, c, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
}

FrameValues frameValues(const B::Camera& camera, double t)
{
    const M44F view = cameraViewMatrix(camera, t);
    // The rotation comes first, so the scene turns about its own y axis and not about the eye.
    const M44F mv = std::holds_alternative<B::CamCurve>(camera) ? view : followedBy(modelRotation(t), view);
    const M44F p = Utility::mat4ToM44F(Utility::perspectiveMatrix());
    const float h = single(0.5 * t);
    // Swings between 0 and 1 with a period of 4π, about 12.6 seconds; t = 0 gives 0.5.
    const float down = std::sin(h) * 0.5f + 0.5f;
    return FrameValues{followedBy(mv, p), mv, p, single(t), glitchOn(t), down, down + 0.01f};
}

FrameSetters lookupFrameSetters(const SetterTable& table)
{
    namespace GL = Vexlin::GL;
    // The values must follow the member order of `FrameSetters`. Several members share a type, so
    // two swapped entries would still compile and write to the wrong uniform.
    return FrameSetters{GL::uniformBool("on", table),     GL::uniformFloat("down", table),
                        GL::uniformFloat("up", table),    GL::uniformM44F("MVP", table),
                        GL::uniformM44F("MV", table),     GL::uniformFloat("time", table),
                        GL::uniformM44F("P", table)};
}

void writeFrameUniforms(const FrameSetters& setters, double t, const B::Camera& camera)
{
    // Everything is computed before the first write, so a camera curve that throws leaves no frame
    // half written.
    const FrameValues v = frameValues(camera, t);
    setters.mvp(v.mvp);
    setters.mv(v.mv);
    setters.p(v.p);
    setters.time(v.time);
    setters.on(v.on);
    setters.down(v.down);
    setters.up(v.up);
}

} // namespace Zintra
