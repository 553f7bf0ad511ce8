// The shader-building helpers and the full-screen pass drawn on the driver: the generated stages
// pass the reference front end, link, and compute what they describe.

#include "Utility.hpp"
#include "UtilityShadersGLSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace Vexlin::Language;
using namespace ShaderTest;

namespace {

// The six vertices of the screen quad, as start-up uploads them into "ScreenQuad".
const std::vector<float> screenQuad{-1, 1, -1, -1, 1, -1, 1, -1, 1, 1, -1, 1};

// The full-screen pass of a fragment function, compiled once and drawn over the screen quad.
class ScreenPass {
public:
    explicit ScreenPass(const Utility::ScreenFragment& frag)
        : graph_(convert(ScreenOut(Utility::renderScreen(frag)))), program(lastPassStages(graph_))
    {
    }

    // Every pixel of a w x h float target, row by row from the bottom.
    std::vector<Rgba> draw(int w, int h)
    {
        FloatTarget target(w, h);
        program.draw(screenQuad);
        std::vector<Rgba> pixels;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels.push_back(target.at(x, y));
            }
        }
        return pixels;
    }

private:
    Graph graph_;

public:
    PassProgram program;
};

Utility::ScreenFragmentOut colour(const Exp<F, V4F>& c)
{
    return FragmentOut(hlist(c));
}

TEST(FullScreenPassGL, UvRunsFromZeroToOneAcrossTheTarget)
{
    const int w = 8, h = 4;
    const auto pixels =
        ScreenPass([](const Exp<F, V2F>& uv) {
            const auto [u, v] = unpack_(uv);
            return colour(pack_(Core::V4<Exp<F, float>>{u, v, Utility::floatF(0.0f), Utility::floatF(1.0f)}));
        }).draw(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // uv of each pixel's centre: (0, 0) at the bottom-left corner, (1, 1) at the top-right
            const Rgba expected{(x + 0.5f) / w, (y + 0.5f) / h, 0.0f, 1.0f};
            EXPECT_TRUE(near(pixels[static_cast<std::size_t>(y * w + x)], expected, 1e-5f)) << x << ", " << y;
        }
    }
}

TEST(FullScreenPassGL, AConstantColourFillsTheWholeTargetAlphaIncluded)
{
    ScreenPass pass([](const Exp<F, V2F>&) { return colour(Utility::v4FF({0.2f, 0.4f, 0.6f, 0.3f})); });
    for (const Rgba& p : pass.draw(5, 3)) {
        EXPECT_TRUE(near(p, {0.2f, 0.4f, 0.6f, 0.3f}, 1e-6f));
    }
}

// The one value the pass writes everywhere.
Rgba valueOf(const Exp<F, V4F>& c)
{
    return ScreenPass([c](const Exp<F, V2F>&) { return colour(c); }).draw(1, 1)[0];
}

TEST(ShaderSwizzlesGL, DropAndAppendComponents)
{
    struct Case {
        const char* name;
        Exp<F, V4F> value;
        Rgba expected;
    };
    const auto v3 = Utility::v3FF({1.0f, 2.0f, 3.0f});
    const auto v4 = Utility::v4FF({1.0f, 2.0f, 3.0f, 4.0f});
    const auto xy = unpack_(Utility::drop3(v3));
    const std::vector<Case> cases{
        {"snoc (1, 2, 3) 1", Utility::snoc(v3, 1.0f), {1, 2, 3, 1}},
        {"snoc (drop4 (1, 2, 3, 4)) 9", Utility::snoc(Utility::drop4(v4), 9.0f), {1, 2, 3, 9}},
        {"drop3 (1, 2, 3)",
         pack_(Core::V4<Exp<F, float>>{xy.x, xy.y, Utility::floatF(0.0f), Utility::floatF(0.0f)}),
         {1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(near(valueOf(c.value), c.expected, 0.0f)) << c.name;
    }
}

const V4F start{0.5f, -0.25f, 1.0f, 0.125f};

Exp<F, V4F> doubled(const Exp<F, std::int32_t>& n)
{
    return Utility::iter(n, Utility::v4FF(start),
                         [](const Exp<F, V4F>& x) { return x * Utility::floatF(2.0f); });
}

Rgba times(float k)
{
    return {start.x * k, start.y * k, start.z * k, start.w * k};
}

TEST(ShaderIterGL, AppliesTheFunctionMaxNZeroTimes)
{
    struct Case {
        std::int32_t n;
        float factor;
    };
    for (const Case& c : std::vector<Case>{{0, 1}, {-1, 1}, {-100, 1}, {1, 2}, {3, 8}, {10, 1024}}) {
        EXPECT_TRUE(near(valueOf(doubled(Utility::intF(c.n))), times(c.factor), 0.0f)) << c.n;
    }
}

TEST(ShaderIterGL, CountsAUniformAtRunTime)
{
    ScreenPass pass([](const Exp<F, V2F>&) { return colour(doubled(Uni<F>(IInt{"count"}))); });
    for (const std::int32_t n : {0, -3, 3, 5}) {
        pass.program.set("count", n);
        const Rgba value = pass.draw(1, 1)[0];
        EXPECT_TRUE(near(value, times(std::ldexp(1.0f, n > 0 ? n : 0)), 0.0f)) << n;
    }
}

// A loop inside a loop's body; a loop whose value feeds two uses, written twice or bound by Let; a
// loop over a Let-bound value.
TEST(ShaderIterGL, NestsAndShares)
{
    const auto inner = [](const Exp<F, V4F>& x) {
        return Utility::iter(Utility::intF(2), x, [](const Exp<F, V4F>& y) { return y + y; });
    };
    EXPECT_TRUE(near(valueOf(Utility::iter(Utility::intF(3), Utility::v4FF(start), inner)), times(64), 0.0f));
    const auto fourfold = doubled(Utility::intF(2));
    EXPECT_TRUE(near(valueOf(fourfold + fourfold), times(8), 0.0f));
    EXPECT_TRUE(
        near(valueOf(Let(fourfold, [](const Exp<F, V4F>& v) { return v * Utility::floatF(3.0f) + v; })),
             times(16), 0.0f));
    const auto twice = [](const Exp<F, V4F>& x) { return x * Utility::floatF(2.0f); };
    EXPECT_TRUE(near(
        valueOf(Let(Utility::v4FF(start) * Utility::floatF(0.5f),
                    [twice](const Exp<F, V4F>& v) { return Utility::iter(Utility::intF(3), v, twice) + v; })),
        times(4.5f), 0.0f));
}

} // namespace
