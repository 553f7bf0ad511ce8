// The scene node model (accessors and their failures, the duration of a group, the greeting list,
// the counter, the camera helpers) and the numbering and compilation of a tree: pre-order numbers,
// compiled fields, and the chains of bindings the symbolic functions become.

#include "BrelvanVX.hpp"
#include "MuEval.hpp"

#include "Vexlin/Convert/PrimFun.hpp"
#include "Vexlin/Convert/ToDeBruijn.hpp"
#include "Vexlin/Core/DeBruijn.hpp"

#include "support/FatalFailure.hpp"
#include "support/GraphLines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace BrelvanVX;
using TestSupport::fatalMessage;
using M = Mu::Mu;
using V2M = Knot::V2<M>;
using V3M = Knot::V3<M>;
namespace L = Vexlin::Language;
namespace U = Vexlin::Language::HOAS::Untyped;
namespace Core = Vexlin::Core;

namespace {

// --- small trees ------------------------------------------------------------------------------------

V3M circle(const M& t)
{
    return Knot::unKnot(t);
}

// Resolution 7 is used by none of the other small trees, so reading 7 back shows that this curve's
// own field was reached.
SourceWire curveNode()
{
    return wire1D(7, circle);
}
SourceWire surfaceNode()
{
    return Wire2D<Unit, M>{Unit{}, std::nullopt,  false,        false,        3,
                           4,      Knot::planeXY, std::nullopt, std::nullopt, std::nullopt};
}
// The three resolutions 2, 3 and 4 differ, so an accessor that reads a neighbouring field is
// noticed: wZResolution has to give 4 here.
SourceWire particleNode()
{
    return WParticle<Unit, M>{Unit{},        std::nullopt, false,        2,           3, 4,
                              Knot::planeXY, std::nullopt, std::nullopt, std::nullopt};
}
// The matrix has 2 on its diagonal, which tells it apart from a plain identity matrix when a test
// checks that the camera was carried over.
SourceWire cameraNode(std::optional<float> d = 5.0f)
{
    return WCamera<Unit, M>{d, CamMat{glm::mat4(2.0f)}};
}
SourceWire textNode(const char* text = "hello")
{
    return WText2D<Unit, M>{Unit{}, 1.0f, defaultCam, detail::fromUtf8(text)};
}
SourceWire fadeNode()
{
    return WFadeOut<Unit, M>{Unit{}, 5.0f};
}
SourceWire horizontal(std::vector<SourceWire> children)
{
    return WHorizontal<Unit, M>{Unit{}, std::move(children)};
}
SourceWire vertical(std::vector<SourceWire> children)
{
    return WVertical<Unit, M>{Unit{}, std::move(children)};
}

// --- chains of bindings ------------------------------------------------------------------------------

// The references of the bindings met so far: references[k] is shown "v<k>".
using References = std::vector<U::Node>;

// A compact text of a pipeline expression over the references "v<k>" of earlier bindings.
std::string describe(const U::Node& n, const References& references)
{
    // References are tried before the kind of the node, and by node identity, so an operand bound
    // earlier prints as its short name and is not expanded again. With a sine as binding 1, its
    // product with itself reads "PrimMulS (v1, v1)".
    for (std::size_t k = 0; k < references.size(); ++k) {
        if (sameNode(n, references[k])) {
            return 'v' + std::to_string(k);
        }
    }
    if (const auto* c = n.getIf<U::Const>()) {
        return Core::show(*c->value);
    }
    if (const auto* uni = n.getIf<U::Uni>()) {
        return "Uni " + uni->name.bytes;
    }
    // A primitive has a single argument; for a two-operand primitive that argument is a tuple,
    // which is why the text reads "PrimMulS (v0, v1)". The name printed is the one of the
    // converted core primitive.
    if (const auto* app = n.getIf<U::PrimApp>()) {
        return Core::show(Vexlin::Convert::PrimFun::convertPrimFun(app->prim)) + " " +
               describe(app->argument, references);
    }
    if (const auto* tup = n.getIf<U::Tup>()) {
        std::string out = "(";
        for (std::size_t i = 0; i < tup->components.size(); ++i) {
            out += (i > 0 ? ", " : "") + describe(tup->components[i].exp, references);
        }
        return out + ")";
    }
    // A kind not handled above turns into a question mark, so an unexpected node shows up as a
    // text mismatch instead of ending the walk.
    return "?";
}

struct Chain {
    std::vector<std::string> bindings; // bound expressions, outermost first
    std::string body;                  // the innermost body
};

// Walks the nested bindings, naming the reference of binding k "v<k>".
Chain chainOf(const U::Node& e)
{
    Chain chain;
    References references;
    U::Node n = e;
    // The bound expression is described before its own reference is added, so binding k can name
    // v0 up to v(k-1) and nothing later. The bodies are followed in a loop, not by recursion,
    // because the deep test below walks a chain of many thousands of bindings.
    while (const auto* let = n.getIf<U::Let>()) {
        chain.bindings.push_back(describe(let->bound, references));
        references.push_back(let->reference);
        n = let->body;
    }
    // By now the references of the whole chain are known, so a body that is just the last binding
    // prints as its name.
    chain.body = describe(n, references);
    return chain;
}

using VE = VarEnv<L::V>;
using FloatV = ShaderExp<L::V>;

FloatV uniform(const char* name)
{
    return L::Uni<L::V>(L::IFloat{name});
}

// The graph an expression converts into, one node per line in id order.
std::vector<std::string> graphOf(const FloatV& e)
{
    return TestSupport::graphLines(e.node());
}

using Lines = std::vector<std::string>;

} // namespace

// ---------------------------------------------------------------------------------------------------
// The node model.

TEST(SceneNodes, AccessorsReadTheirAlternativesFieldAndNameTheFieldOtherwise)
{
    EXPECT_EQ(wDuration(cameraNode()), std::optional<float>(5.0f));
    EXPECT_EQ(wXResolution(curveNode()), 7);
    EXPECT_EQ(wZResolution(particleNode()), 4);
    EXPECT_EQ(wText(textNode("ab")), U"ab");
    // The helper places its text with defaultCam, so this reads the first component of that
    // placement's third vector.
    EXPECT_EQ(wTextPosition(textNode()).z.x, -0.3f);
    EXPECT_EQ(wWires(vertical({fadeNode(), textNode()})).size(), 2u);

    // One failing read: a label for the report, the accessor call to run, and the field name its
    // failure message has to carry.
    struct Case {
        const char* what;
        std::function<void()> read;
        const char* field;
    };
    // Each call asks for a field that the given alternative does not have. A group has no duration
    // of its own, and a camera carries no info, so these two are failures as well, not empty
    // results.
    const std::vector<Case> cases{
        {"wInfo of a camera", [] { (void)wInfo(cameraNode()); }, "wInfo"},
        {"wTwosided of a particle", [] { (void)wTwosided(particleNode()); }, "wTwosided"},
        {"wZResolution of a surface", [] { (void)wZResolution(surfaceNode()); }, "wZResolution"},
        {"wWires of a curve", [] { (void)wWires(curveNode()); }, "wWires"},
        {"wDuration of a group", [] { (void)wDuration(horizontal({})); }, "wDuration"},
        {"wVertex1 of a surface", [] { (void)wVertex1(surfaceNode()); }, "wVertex1"},
        {"wCamera of a text", [] { (void)wCamera(textNode()); }, "wCamera"},
        {"wText of a fade-out", [] { (void)wText(fadeNode()); }, "wText"},
        {"wAlpha of a camera", [] { (void)wAlpha(cameraNode()); }, "wAlpha"},
    };
    for (const Case& c : cases) {
        // The message is a fixed prefix plus the accessor's name, for example "No match in record
        // selector wInfo".
        EXPECT_EQ(fatalMessage(c.read), std::string("No match in record selector ") + c.field) << c.what;
    }
}

TEST(SceneNodes, SetDurationGivesEveryImmediateChildTheDuration)
{
    // A numbered group without children stays as it is.
    const Wire<std::int64_t, M> empty = WHorizontal<std::int64_t, M>{12, {}};
    // The call is made on a tree that already carries numbers, so setDuration has to work for
    // numbered trees as well as for source trees; the number 12 must come through unchanged.
    const Wire<std::int64_t, M> same = setDuration(10.0f, empty);
    EXPECT_EQ(wInfo(same), 12);
    EXPECT_TRUE(wWires(same).empty());

    // The children start from different durations, for example 5 for the camera, so finding 30 in
    // each of them shows that existing values are replaced and not merely filled in where absent.
    const SourceWire group =
        setDuration(30.0f, horizontal({curveNode(), cameraNode(5.0f), textNode(), fadeNode()}));
    // This must hold before the children are read, since wWires stops on an alternative without
    // children.
    ASSERT_NE(group.getIf<WHorizontal>(), nullptr);
    const auto& children = wWires(group);
    ASSERT_EQ(children.size(), 4u);
    for (const SourceWire& child : children) {
        EXPECT_EQ(wDuration(child), std::optional<float>(30.0f));
    }
    // The rest of each child is kept.
    EXPECT_EQ(wXResolution(children[0]), 7);
    // Functions cannot be compared, so the kept vertex function and the original are both applied
    // to the variable t and the structures of the resulting x expressions are compared.
    EXPECT_EQ(MuEval::structure(wVertex1(children[0])(M("t")).x), MuEval::structure(circle(M("t")).x));
    EXPECT_EQ(std::get<CamMat>(wCamera(children[1])).matrix, glm::mat4(2.0f));
    EXPECT_EQ(wText(children[2]), U"hello");

    // Grandchildren are not visited.
    const SourceWire nested = setDuration(4.0f, horizontal({textNode()}));
    // The duration is set on the inner group before it is wrapped, so the 4 read back two levels
    // down replaced the text's initial 1.
    const SourceWire outer = vertical({nested});
    EXPECT_EQ(wDuration(wWires(outer)[0].getIf<WHorizontal>()->wWires[0]), std::optional<float>(4.0f));
}

TEST(SceneNodes, SetDurationOfAnythingButAParallelGroupStops)
{
    // A sequential group is refused although it has children, with the same message as a single
    // node that has none.
    EXPECT_EQ(fatalMessage([] { (void)setDuration(1.0f, vertical({textNode()})); }),
              "BrelvanVX:211:1-87: Non-exhaustive patterns in function setDuration");
    EXPECT_EQ(fatalMessage([] { (void)setDuration(1.0f, textNode()); }),
              "BrelvanVX:211:1-87: Non-exhaustive patterns in function setDuration");
    // A nested group has no duration to update, so the update of that child fails even when the
    // group is empty. The text in front of it can be updated, so the failure comes from the second
    // child. The message differs from the one for a wrong outer node.
    for (const SourceWire& child : {vertical({}), horizontal({textNode()})}) {
        EXPECT_EQ(fatalMessage([&] {
                      (void)setDuration(1.0f, horizontal({textNode(), child}));
                  }),
                  "BrelvanVX:211:53-76: Non-exhaustive patterns in record update");
    }
}

TEST(SceneNodes, GreetingNamesMakeSevenEntriesInOrder)
{
    // The function passed in is applied to each entry and decides the element type of the result:
    // the identity gives the names themselves, and size further down gives their lengths.
    const std::vector<std::u32string> names = greetingNames([](const std::u32string& e) { return e; });
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], U"");
    EXPECT_EQ(names[1], U"kvarts");
    EXPECT_EQ(names[5], U"halvard");
    // The group's name is decoded from UTF-8 into characters.
    EXPECT_EQ(names[6], U"F\u00E9nyj\u00E1t\u00E9k\n  bemutatja");
    // The last length counts characters: 9 for the first word, 1 for the line break, 2 for the
    // indent and 9 for the second word make 21. Counted in UTF-8 bytes it would be 24, because
    // three letters take two bytes each.
    const std::vector<std::size_t> lengths = greetingNames([](const std::u32string& e) { return e.size(); });
    EXPECT_EQ(lengths, (std::vector<std::size_t>{0, 6, 8, 8, 5, 7, 21}));
}

TEST(SceneNodes, CounterConstantsAndPlacement)
{
    std::int64_t state = 0;
    // The declarators are evaluated from left to right, so the order of the three calls is fixed.
    // Each call returns the counter's value and then advances it: 0, 1, 2, with 3 left as the next
    // free number.
    const std::int64_t a = newid(state), b = newid(state), c = newid(state);
    EXPECT_EQ(std::vector<std::int64_t>({a, b, c, state}), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(tt<std::int64_t>(), 300);
    EXPECT_EQ(tt<float>(), 300.0f);
    // The symbolic version has to be a plain constant; matchC yields its value, and for anything
    // else the comparison with 300 would fail.
    EXPECT_EQ(Mu::matchC(tt<M>()), std::optional<float>(300.0f));
    EXPECT_EQ(defaultCam.x.x, 0.075f);
    EXPECT_EQ(defaultCam.y.y, 0.1f);
    EXPECT_EQ(defaultCam.z.x, -0.3f);
    EXPECT_EQ(defaultCam.z.z, 1.0f);
}

TEST(SceneNodes, CameraToMat4PutsTheCameraAtThePointLookingAlongTheThirdAxis)
{
    using V3F = Knot::V3<float>;
    const Knot::V3<V3F> identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const glm::mat4 atOrigin = cameraToMat4({V3F{0, 0, 0}, identity});
    // The vectors are the matrix columns. The third frame axis is negated, so a point in front of
    // the camera gets a negative z, as OpenGL view space expects.
    EXPECT_EQ(atOrigin, glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, -1, 0),
                                  glm::vec4(0, 0, 0, 1)));
    const glm::mat4 moved = cameraToMat4({V3F{1, 2, 3}, identity});
    // The translation holds the negated point along the first two axes, and plus 3 along the
    // third, because the minus of the shift and the minus of that axis cancel.
    EXPECT_EQ(moved[3], glm::vec4(-1, -2, 3, 1));

    // A general frame: v · M = (F0 · (v − p), F1 · (v − p), −F2 · (v − p), 1).
    const V3F p{0.5f, -1.0f, 2.0f};
    const Knot::V3<V3F> frame{{0.0f, 0.6f, 0.8f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.8f, -0.6f}};
    const glm::mat4 m = cameraToMat4({p, frame});
    const glm::vec3 v{3.0f, 1.0f, -2.0f};
    // Weighting the columns by v and adding the last one applies the matrix to the point v with a
    // fourth coordinate of 1. Here v - p is (2.5, 2, -4), which gives the image (-2, 2.5, -4, 1).
    const glm::vec4 image = v.x * m[0] + v.y * m[1] + v.z * m[2] + m[3];
    const glm::vec3 d = v - glm::vec3(p.x, p.y, p.z);
    const auto dot = [&d](const V3F& f) { return f.x * d.x + f.y * d.y + f.z * d.z; };
    // A tolerance is needed because 0.6 and 0.8 have no exact float value; the fourth component
    // involves neither and is compared exactly.
    EXPECT_NEAR(image.x, dot(frame.x), 1e-6f);
    EXPECT_NEAR(image.y, dot(frame.y), 1e-6f);
    EXPECT_NEAR(image.z, -dot(frame.z), 1e-6f);
    EXPECT_EQ(image.w, 1.0f);
}

TEST(SceneNodes, CurveToCameraPathGivesThePointAndTheFrenetFrame)
{
    // The unit circle at t = 0: at (1, 0, 0), the normal points to the centre, the tangent along y.
    const auto [point, frame] = curveToCameraPath(Knot::unKnot, 0.0f);
    EXPECT_EQ(point.x, 1.0f);
    // The frame's x is the normal, its z the tangent and its y the binormal. Tangent (0, 1, 0)
    // cross normal (-1, 0, 0) is (0, 0, 1), so y has to point along positive z.
    EXPECT_NEAR(frame.x.x, -1.0f, 1e-6f);
    EXPECT_NEAR(frame.z.y, 1.0f, 1e-6f);
    EXPECT_NEAR(frame.y.z, 1.0f, 1e-6f);

    // A camera curve kept for the camera gives what the generic curve gives, bit for bit.
    const auto knot = Knot::lissajousKnot({3, 2, 5}, {{7, 10}, {1, 10}, {0, 1}});
    const CameraCurve kept(knot);
    for (float t : {0.0f, 0.3f, 0.77f}) {
        const auto a = curveToCameraPath(kept, t);
        const auto b = curveToCameraPath(knot, t);
        // Comparing the shown text covers the components of the point, and in the next line those
        // of the frame, without naming each one.
        EXPECT_EQ(Knot::show(a.first), Knot::show(b.first));
        EXPECT_EQ(Knot::show(a.second), Knot::show(b.second));
    }
}

// ---------------------------------------------------------------------------------------------------
// Numbering.

TEST(SceneNumbering, NumbersArePreOrderWithCamerasLeftOut)
{
    // The expected numbers are 0 for the outer group, 1 for the curve, none for the camera, 2 for
    // the inner group, 3 for its text and 4 for its fade-out. That leaves 5 as the next free
    // number.
    const SourceWire tree = horizontal({curveNode(), cameraNode(), vertical({textNode(), fadeNode()})});
    const auto [numbered, counter] = transWire(tree, 0);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(wInfo(numbered), 0);
    const auto& children = wWires(numbered);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(wInfo(children[0]), 1);
    // The camera stays at its position among the children, but still has no info field, so asking
    // for its number fails just as in a source tree.
    EXPECT_NE(children[1].getIf<WCamera>(), nullptr);
    EXPECT_EQ(fatalMessage([&] { (void)wInfo(children[1]); }), "No match in record selector wInfo");
    EXPECT_EQ(wDuration(children[1]), std::optional<float>(5.0f));
    EXPECT_EQ(wInfo(children[2]), 2);
    EXPECT_EQ(wInfo(wWires(children[2])[0]), 3);
    EXPECT_EQ(wInfo(wWires(children[2])[1]), 4);
    // Everything but the number and the shape functions is kept.
    EXPECT_EQ(wText(wWires(children[2])[0]), U"hello");
    EXPECT_EQ(wDuration(wWires(children[2])[1]), std::optional<float>(5.0f));
    EXPECT_EQ(wXResolution(children[0]), 7);

    // Numbering starts from the given value: the group takes 5, the three cameras take nothing,
    // and 6 comes back.
    const auto [cameras, afterCameras] = transWire(vertical({cameraNode(), cameraNode(), cameraNode()}), 5);
    EXPECT_EQ(wInfo(cameras), 5);
    EXPECT_EQ(afterCameras, 6);
    // A group without children still uses up one number.
    const auto [empty, afterEmpty] = transWire(horizontal({}), 7);
    EXPECT_EQ(wInfo(empty), 7);
    EXPECT_EQ(afterEmpty, 8);
}

TEST(SceneNumbering, OptionalSurfaceFunctionsStayAbsentOrAreCompiled)
{
    const auto [bare, c1] = transWire(surfaceNode(), 0);
    EXPECT_FALSE(wNormal(bare).has_value());
    EXPECT_FALSE(wColor(bare).has_value());
    EXPECT_FALSE(wAlpha(bare).has_value());
    EXPECT_EQ(wYResolution(bare), 4);
    EXPECT_FALSE(wTwosided(bare));

    SourceWire withAlpha = surfaceNode();
    // The field is set on the stored alternative directly, leaving the normal and the colour
    // absent, so that each optional function is seen to be compiled independently of the others.
    std::get<Wire2D<Unit, M>>(withAlpha).wAlpha = Field<M>([](const V2M& p) { return p.y; });
    const auto [alphaOnly, c2] = transWire(withAlpha, 3);
    EXPECT_EQ(c2, 4);
    EXPECT_FALSE(wNormal(alphaOnly).has_value());
    EXPECT_FALSE(wColor(alphaOnly).has_value());
    ASSERT_TRUE(wAlpha(alphaOnly).has_value());
    const FloatV s = uniform("second");
    // The compiled function receives both parameters, yet its body reads just the second. The
    // first one therefore gets no binding, since nothing in the result refers to it.
    EXPECT_EQ(chainOf((*wAlpha(alphaOnly))({uniform("first"), s}).node()).bindings, Lines{"Uni second"});
}

TEST(SceneNumbering, AParticleAnywhereStops)
{
    const std::string failure = "BrelvanVX:(289,1)-(295,112): Non-exhaustive patterns in function transWire";
    // The same message is expected for a particle at the root and for one two levels down behind
    // an ordinary text node.
    EXPECT_EQ(fatalMessage([] { (void)transWire(particleNode(), 0); }), failure);
    EXPECT_EQ(fatalMessage([] {
                  (void)transWire(horizontal({textNode(), vertical({particleNode()})}), 0);
              }),
              failure);
}

// ---------------------------------------------------------------------------------------------------
// Compilation into bindings.

TEST(SceneCompilation, EveryDistinctNodeIsBoundOnceInPostOrder)
{
    const VE env{{"t", uniform("u")}};
    struct Case {
        const char* what;
        M e;
        Lines bindings;
        const char* body;
    };
    const M t = Mu::Var("t");
    // This one node is used for both factors below, in contrast to the case that calls Mu::Sin
    // twice.
    const M sine = Mu::Sin(t);
    // Sharing goes by node, not by equal structure. One sine used twice gives v0 = Uni u, v1 =
    // PrimSin v0, v2 = PrimMulS (v1, v1), while two equal sines built apart give two PrimSin
    // bindings. The 1 of a reciprocal is written in place, whereas a constant of the expression
    // itself, such as 2, gets a binding. A variable missing from the environment becomes a uniform
    // of its own name.
    const std::vector<Case> cases{
        {"the parameter itself", t, {"Uni u"}, "v0"},
        {"a constant", Mu::C(0.0f), {"VFloat 0.0"}, "v0"},
        {"one sine used twice", Mu::Mul(sine, sine), {"Uni u", "PrimSin v0", "PrimMulS (v1, v1)"}, "v2"},
        {"a reciprocal, its constant unbound", Mu::Recip(t), {"Uni u", "PrimDiv (VFloat 1.0, v0)"}, "v1"},
        {"first operand first",
         Mu::Add(Mu::Neg(t), Mu::Mul(Mu::C(2.0f), t)),
         {"Uni u", "PrimNeg v0", "VFloat 2.0", "PrimMulS (v2, v0)", "PrimAddS (v1, v3)"},
         "v4"},
        {"two equal sines built apart",
         Mu::Mul(Mu::Sin(t), Mu::Sin(t)),
         {"Uni u", "PrimSin v0", "PrimSin v0", "PrimMulS (v1, v2)"},
         "v3"},
        {"another variable is a uniform",
         Mu::Mul(t, Mu::Var("time")),
         {"Uni u", "Uni time", "PrimMulS (v0, v1)"},
         "v2"},
    };
    for (const Case& c : cases) {
        const Chain chain = chainOf(transExp(c.e)(env).node());
        EXPECT_EQ(chain.bindings, c.bindings) << c.what;
        EXPECT_EQ(chain.body, c.body) << c.what;
    }
}

TEST(SceneCompilation, EveryKindTranslatesToItsPrimitive)
{
    const M x = Mu::Var("x");
    const std::vector<std::pair<M, std::string>> cases{
        {Mu::Abs(x), "PrimAbs v0"},     {Mu::Signum(x), "PrimSign v0"}, {Mu::Cos(x), "PrimCos v0"},
        {Mu::ASin(x), "PrimASin v0"},   {Mu::ACos(x), "PrimACos v0"},   {Mu::ATan(x), "PrimATan v0"},
        {Mu::Sinh(x), "PrimSinH v0"},   {Mu::Cosh(x), "PrimCosH v0"},   {Mu::ASinh(x), "PrimASinH v0"},
        {Mu::ACosh(x), "PrimACosH v0"}, {Mu::ATanh(x), "PrimATanH v0"}, {Mu::Exp(x), "PrimExp v0"},
        {Mu::Log(x), "PrimLog v0"},
    };
    for (const auto& [e, text] : cases) {
        // The environment is empty, so x falls back to the uniform "x" as binding 0, and the unary
        // operation is always binding 1.
        EXPECT_EQ(chainOf(transExp(e)(VE{}).node()).bindings, (Lines{"Uni x", text}));
    }
}

TEST(SceneCompilation, CurvesAndSurfacesBindTheirParameters)
{
    // With "t" and "s" given, the time stays the only uniform.
    const auto surface = transFun2("t", "s", [](const V2M& p) {
        return V3M{p.x * p.y, Knot::time<M>(), p.y};
    });
    const Knot::V3<FloatV> point = surface(Knot::V2<FloatV>{uniform("a"), uniform("b")});
    // Each component is a separate chain whose numbering starts again at v0, and it binds just
    // what that component uses. So y shows the time uniform and neither parameter.
    EXPECT_EQ(chainOf(point.x.node()).bindings, (Lines{"Uni a", "Uni b", "PrimMulS (v0, v1)"}));
    EXPECT_EQ(chainOf(point.y.node()).bindings, (Lines{"Uni time"}));
    EXPECT_EQ(chainOf(point.z.node()).bindings, (Lines{"Uni b"}));

    // The two Mu::sin calls build two nodes, so z has two equal PrimSin bindings; they are merged
    // later, when the expression is converted to a graph, not here.
    const auto curve = transFun("t", [](const M& t) { return V3M{t, Mu::C(0.0f), Mu::sin(t) * Mu::sin(t)}; });
    const Knot::V3<FloatV> c = curve(uniform("p"));
    EXPECT_EQ(chainOf(c.x.node()).bindings, (Lines{"Uni p"}));
    EXPECT_EQ(chainOf(c.y.node()).bindings, (Lines{"VFloat 0.0"}));
    EXPECT_EQ(chainOf(c.z.node()).bindings,
              (Lines{"Uni p", "PrimSin v0", "PrimSin v0", "PrimMulS (v1, v2)"}));

    // This variant takes a function with a single scalar result, so there is one chain instead of
    // one per component.
    const auto alpha = transFun2_("t", "s", [](const V2M& p) { return p.x + p.y; });
    EXPECT_EQ(chainOf(alpha(Knot::V2<FloatV>{uniform("a"), uniform("b")}).node()).bindings,
              (Lines{"Uni a", "Uni b", "PrimAddS (v0, v1)"}));
}

TEST(SceneCompilation, ConvertingTheBindingsGivesTheSharedGraph)
{
    const M t = Mu::Var("t");
    const M sine = Mu::sin(t);
    const CompiledExp compiled = transExp(sine * sine + sine);
    const FloatV e = compiled(VE{{"t", uniform("u")}});
    const Lines graph{"Uni \"u\"",          "PrimApp PrimSin 0", "Tup [1,1]",
                      "PrimApp PrimMulS 2", "Tup [3,1]",         "PrimApp PrimAddS 4"};
    EXPECT_EQ(graphOf(e), graph);
    // The same expression converted twice inside one, and each call translating anew.
    EXPECT_EQ(graphOf(e + e), (Lines{"Uni \"u\"", "PrimApp PrimSin 0", "Tup [1,1]", "PrimApp PrimMulS 2",
                                     "Tup [3,1]", "PrimApp PrimAddS 4", "Tup [5,5]", "PrimApp PrimAddS 6"}));
    const FloatV again = compiled(VE{{"t", uniform("u")}});
    // A second call makes new nodes, so the two results are not the same node, although they
    // convert to equal graphs.
    EXPECT_FALSE(sameNode(again.node(), e.node()));
    EXPECT_EQ(graphOf(again), graph);
}

TEST(SceneCompilation, DeepSharedExpressionsCompileAndConvertWithoutDeepRecursion)
{
    // e_{k+1} = sin (e_k * t + k) + e_k: every step uses the one before twice.
    const int steps = 10000;
    const M t = Mu::Var("t");
    M e = t;
    // Written out as a tree, the expression doubles with each step, so a pass that does not
    // remember visited nodes would never finish, and one that recurses along the depth could
    // exhaust the stack. The constants run from 1 to 10000 and differ from step to step.
    for (int k = 0; k < steps; ++k) {
        e = Mu::sin(e * t + Mu::C(static_cast<float>(k + 1))) + e;
    }
    const std::size_t distinct = MuEval::nodeCount(e);
    const CompiledExp compiled = transExp(e);
    // The compiled graph must hold as many nodes as the expression has distinct ones; a larger
    // count would mean that shared nodes were duplicated.
    EXPECT_EQ(compiled.graph().nodes.size(), distinct);
    const FloatV shader = compiled(VE{{"t", uniform("u")}});
    const Chain chain = chainOf(shader.node());
    EXPECT_EQ(chain.bindings.size(), distinct);
    // With one binding per node numbered from 0, the root is the last binding, and the body just
    // refers to it.
    EXPECT_EQ(chain.body, 'v' + std::to_string(distinct - 1));

    Core::DAG dag = Core::emptyDAG();
    const std::int64_t root = Vexlin::Convert::ToDeBruijn::convertExp(shader.node()).unN(dag);
    // Conversion fills the graph and returns the id of the root. Searching backwards from position
    // 0 tests for a prefix: the outermost operation has to be the sum of the last step.
    EXPECT_EQ(Core::show(Core::toExp(dag, root)).rfind("PrimApp PrimAddS", 0), 0u);
}
