// Translated expressions compiled and run on the GL driver: loops that swap their state, two loops
// at the same depth, unsigned constants, shadow lookups, and every lookup with a texel offset.

#include "GLDrawSupport.hpp"
#include "GLSLTestSupport.hpp"

#include "Vexlin/Language/Sampler.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;

namespace {

const char* const passThroughVertex = "#version 150 core\n"
                                      "#extension GL_EXT_gpu_shader4 : enable\n"
                                      "in vec2 position;\n"
                                      "void main ()\n"
                                      "{ gl_Position = vec4(position, 0.0, 1.0);\n"
                                      "}\n";

// A fragment shader whose colour is node `colour` (a vec4), with the given extra declarations.
std::string fragmentShader(const Graph& g, std::int64_t colour, const std::string& declarations = "",
                           const G::SamplerNameMap& samplers = {})
{
    G::TranslationState state;
    const G::ExpValue value = G::codeGenExp(g.dag, samplers, {{}}, colour, state);
    EXPECT_EQ(value.size(), 1u);
    G::emitAssignments({S::variable("f0")}, value, state);
    return "#version 150 core\n#extension GL_EXT_gpu_shader4 : enable\n" + declarations + "out vec4 f0;\nvoid main ()\n" +
           S::renderBody(state.statements()) + "\n";
}

GLDraw::Pixel drawColour(const std::string& fragment)
{
    const GLuint program = GLDraw::linkProgram(passThroughVertex, "", fragment, {"position"});
    GLDraw::draw(program, GL_TRIANGLES, GLDraw::fullScreenTriangle(), {2});
    glDeleteProgram(program);
    return GLDraw::pixel(640, 360);
}

std::int64_t rgba(Graph& g, std::int64_t r, std::int64_t gr, std::int64_t b, std::int64_t a)
{
    return g.prim(T::V4F, P::PrimTupToV4, {r, gr, b, a});
}

// (a, b, n) from (0.25, 0.75, 0): while n < 3, (a, b, n) = (b, a, n + 1); then (a, b, 0, 1).
// Three swaps leave a = 0.75, b = 0.25; reading a after its reassignment would give (b, b).
TEST(GLSLOnDriver, ASwappingLoopSeesThePreviousState)
{
    Graph g;
    const Ty stateTy = tupleTy({single(T::Float), single(T::Float), single(T::Int)});
    const std::int64_t initial = g.tuple({g.f(0.25f), g.f(0.75f), g.i(0)});
    const std::int64_t s = g.arg(1, stateTy);
    const std::int64_t a = g.component(s, 0), b = g.component(s, 1), n = g.component(s, 2);
    const std::int64_t condition = g.function(stateTy, g.prim(T::Bool, P::PrimLessThan, {n, g.i(3)}));
    const std::int64_t step = g.function(stateTy, g.tuple({b, a, g.prim(T::Int, P::PrimAdd, {n, g.i(1)})}));
    const std::int64_t result = g.function(stateTy, rgba(g, a, b, g.f(0.0f), g.f(1.0f)));
    const std::int64_t loop = g.loopOf(step, condition, result, initial);

    const std::string fragment = fragmentShader(g, loop);
    EXPECT_NE(fragment.find("float next" + std::to_string(loop) + "_1 = state" + std::to_string(loop) + "_0;"),
              std::string::npos)
        << fragment;
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {191, 64, 0, 255})) << fragment;
}

// s from 1 doubled while s < 4 gives 0.4 as s * 0.1; s from 0.5 raised by 1 while s < 4 gives 0.45
// through the very same result function.
TEST(GLSLOnDriver, TwoLoopsAtTheSameDepthKeepTheirOwnResults)
{
    Graph g;
    const Ty floatTy = single(T::Float);
    const std::int64_t s = g.arg(1, floatTy);
    const std::int64_t condition = g.function(floatTy, g.prim(T::Bool, P::PrimLessThan, {s, g.f(4.0f)}));
    const std::int64_t result = g.function(floatTy, g.prim(T::Float, P::PrimMul, {s, g.f(0.1f)}));
    const std::int64_t doubling = g.function(floatTy, g.prim(T::Float, P::PrimMul, {s, g.f(2.0f)}));
    const std::int64_t counting = g.function(floatTy, g.prim(T::Float, P::PrimAdd, {s, g.f(1.0f)}));
    const std::int64_t first = g.loopOf(doubling, condition, result, g.f(1.0f));
    const std::int64_t second = g.loopOf(counting, condition, result, g.f(0.5f));

    const std::string fragment = fragmentShader(g, rgba(g, first, second, g.f(0.0f), g.f(1.0f)));
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {102, 115, 0, 255})) << fragment;
}

std::int64_t oneIf(Graph& g, std::int64_t condition)
{
    return cond(g.dag, single(T::Float), condition, g.f(1.0f), g.f(0.0f));
}

std::int64_t word(Graph& g, std::uint32_t w)
{
    return g.constant(T::Word, VWord{w});
}

// Unsigned constants keep their values: 3000000000u >> 31 is 1, and the components of
// uvec2(4294967295, 7) are the largest word (adding 1 wraps to 0) and 7.
TEST(GLSLOnDriver, UnsignedConstants)
{
    Graph g;
    const std::int64_t high = g.prim(T::Word, P::PrimBShiftRS, {word(g, 3000000000u), word(g, 31)});
    const std::int64_t split =
        g.prim(tupleTy({single(T::Word), single(T::Word)}), P::PrimV2ToTup, {g.constant(T::V2U, VV2U{{4294967295u, 7u}})});
    const std::int64_t wrapped = g.prim(T::Word, P::PrimAdd, {g.component(split, 0), word(g, 1)});
    const std::int64_t colour =
        rgba(g, oneIf(g, g.prim(T::Bool, P::PrimEqual, {high, word(g, 1)})),
             oneIf(g, g.prim(T::Bool, P::PrimEqual, {wrapped, word(g, 0)})),
             oneIf(g, g.prim(T::Bool, P::PrimEqual, {g.component(split, 1), word(g, 7)})), g.f(1.0f));
    const std::string fragment = fragmentShader(g, colour);
    EXPECT_NE(fragment.find("uint val0 = 3000000000u;"), std::string::npos) << fragment;
    EXPECT_TRUE(GLDraw::near(drawColour(fragment), {255, 255, 255, 255})) << fragment;
}

// A shadow lookup yields the comparison's float as it is: a 1 x 1 depth texture holding 0.5,
// compared with "less or equal", passes a reference of 0.25 and fails one of 0.75.
TEST(GLSLOnDriver, ShadowLookupsAreNotNarrowed)
{
    Graph g;
    const std::int64_t texture = textureSlot(g.dag, "shadow", Texture2D{ShadowT{}, 1});
    const std::int64_t shadow =
        sampler(g.dag, single(T::STexture2D), Filter::PointFilter, EdgeMode::ClampToEdge, texture);
    const std::int64_t lookup = g.prim(T::Float, P::PrimTexture, {shadow, g.uniform("coord", T::V3F)});
    const std::int64_t colour = rgba(g, g.f(0.0f), lookup, g.f(0.0f), g.f(1.0f));
    const G::SamplerNameMap samplers{{toExp(g.dag, shadow), "shadowMap"}};
    const std::string fragment =
        fragmentShader(g, colour, "uniform sampler2DShadow shadowMap;\nuniform vec3 coord;\n", samplers);
    EXPECT_NE(fragment.find("float val" + std::to_string(lookup) + " = texture(shadowMap, coord);"), std::string::npos)
        << fragment;

    const GLuint program = GLDraw::linkProgram(passThroughVertex, "", fragment, {"position"});
    GLuint depth = 0;
    glGenTextures(1, &depth);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, depth);
    const float half = 0.5f;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &half);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "shadowMap"), 0);
    for (const auto& [reference, green] : {std::pair{0.25f, 255}, std::pair{0.75f, 0}}) {
        glUseProgram(program);
        glUniform3f(glGetUniformLocation(program, "coord"), 0.5f, 0.5f, reference);
        GLDraw::draw(program, GL_TRIANGLES, GLDraw::fullScreenTriangle(), {2});
        EXPECT_TRUE(GLDraw::near(GLDraw::pixel(640, 360), {0, green, 0, 255})) << reference;
    }
    glDeleteTextures(1, &depth);
    glDeleteProgram(program);
}

// ---------------------------------------------------------------------------------------------
// Texel offsets.

namespace Rules = Vexlin::Language::Sampler;
using Rules::Arg;
using Rules::LookupRule;
using Rules::SamplerKind;

// A lookup rule with a texel offset: the primitive it builds, the GLSL function, the offset's place
// among the rule's parameters, and whether the last parameter is a bias (left out of the plain
// lookup, given last in the lookup with a bias).
struct OffsetRule {
    LookupRule rule;
    PrimFun prim;
    std::string function;
    std::size_t offset;
    bool bias;
};

const std::vector<OffsetRule> offsetRules{
    {LookupRule::TextureOffset, P::PrimTextureOffset, "textureOffset", 1, true},
    {LookupRule::TexelFetchOffset, P::PrimTexelFetchOffset, "texelFetchOffset", 2, false},
    {LookupRule::TextureProjOffset, P::PrimTextureProjOffset, "textureProjOffset", 1, true},
    {LookupRule::TextureLodOffset, P::PrimTextureLodOffset, "textureLodOffset", 2, false},
    {LookupRule::TextureProjLodOffset, P::PrimTextureProjLodOffset, "textureProjLodOffset", 2, false},
    {LookupRule::TextureGradOffset, P::PrimTextureGradOffset, "textureGradOffset", 3, false},
    {LookupRule::TextureProjGradOffset, P::PrimTextureProjGradOffset, "textureProjGradOffset", 3, false},
};

// One sampler type: its input type, its GLSL name, and what a lookup on it yields (the node type
// and the GLSL type of the output it is written to).
struct SamplerVariant {
    InputType type;
    std::string glsl;
    InputType result;
    std::string output;
};

// The samplers of a kind: float, signed and unsigned, or the one shadow sampler.
std::vector<SamplerVariant> samplersOf(SamplerKind kind)
{
    const auto three = [](InputType f, InputType i, InputType u, const std::string& name) {
        return std::vector<SamplerVariant>{
            {f, name, T::V4F, "vec4"}, {i, "i" + name, T::V4I, "ivec4"}, {u, "u" + name, T::V4U, "uvec4"}};
    };
    const auto shadow = [](InputType s, const std::string& name) {
        return std::vector<SamplerVariant>{{s, name, T::Float, "float"}};
    };
    switch (kind) {
    case SamplerKind::Tex1D:
        return three(T::FTexture1D, T::ITexture1D, T::UTexture1D, "sampler1D");
    case SamplerKind::Tex2D:
        return three(T::FTexture2D, T::ITexture2D, T::UTexture2D, "sampler2D");
    case SamplerKind::Tex3D:
        return three(T::FTexture3D, T::ITexture3D, T::UTexture3D, "sampler3D");
    case SamplerKind::Tex1DArray:
        return three(T::FTexture1DArray, T::ITexture1DArray, T::UTexture1DArray, "sampler1DArray");
    case SamplerKind::Tex2DArray:
        return three(T::FTexture2DArray, T::ITexture2DArray, T::UTexture2DArray, "sampler2DArray");
    case SamplerKind::Rect:
        return three(T::FTexture2DRect, T::ITexture2DRect, T::UTexture2DRect, "sampler2DRect");
    case SamplerKind::Shadow1D:
        return shadow(T::STexture1D, "sampler1DShadow");
    case SamplerKind::Shadow2D:
        return shadow(T::STexture2D, "sampler2DShadow");
    case SamplerKind::Shadow1DArray:
        return shadow(T::STexture1DArray, "sampler1DArrayShadow");
    case SamplerKind::Shadow2DArray:
        return shadow(T::STexture2DArray, "sampler2DArrayShadow");
    case SamplerKind::ShadowRect:
        return shadow(T::STexture2DRect, "sampler2DRectShadow");
    default:
        return {}; // no lookup with an offset admits the other kinds
    }
}

// A constant of an argument type (offsets within -8 .. 7, which every driver allows), or the empty
// tuple of an absent operand.
std::int64_t operand(Graph& g, Arg arg)
{
    switch (arg) {
    case Arg::F:
        return g.f(0.5f);
    case Arg::I:
        return g.i(1);
    case Arg::V2F:
        return g.constant(T::V2F, VV2F{{0.5f, 0.25f}});
    case Arg::V3F:
        return g.constant(T::V3F, VV3F{{0.5f, 0.25f, 0.75f}});
    case Arg::V4F:
        return g.constant(T::V4F, VV4F{{0.5f, 0.25f, 0.75f, 1.0f}});
    case Arg::V2I:
        return g.constant(T::V2I, VV2I{{1, -2}});
    case Arg::V3I:
        return g.constant(T::V3I, VV3I{{1, -2, 3}});
    default:
        return g.tuple({});
    }
}

// The lookups of one rule, built into one graph over one sampler uniform per sampler type and
// translated together into one fragment shader, with the call each must make: the offset as a
// literal, every other operand read from its temporary.
class OffsetLookups {
public:
    explicit OffsetLookups(const OffsetRule& rule) : rule_(rule) {}

    void add(const Rules::Combination& c, const SamplerVariant& variant, bool withBias)
    {
        const std::string name = "s_" + variant.glsl;
        auto [entry, isNew] = samplerIds_.try_emplace(name, 0);
        if (isNew) {
            const std::int64_t texture = textureSlot(g_.dag, name, Texture2D{FloatT{ColorArity::RGBA}, 1});
            entry->second =
                sampler(g_.dag, single(variant.type), Filter::PointFilter, EdgeMode::ClampToEdge, texture);
            samplers_.emplace(toExp(g_.dag, entry->second), name);
            declarations_ += "uniform " + variant.glsl + " " + name + ";\n";
        }
        const std::size_t arity = Rules::ruleArity[static_cast<std::size_t>(rule_.rule)];
        const std::size_t given = rule_.bias && !withBias ? arity - 1 : arity;
        Ids operands{entry->second};
        std::string call = rule_.function + "(" + name;
        for (std::size_t a = 0; a < given; ++a) {
            const std::int64_t id = operand(g_, c.args[a]);
            operands.push_back(id);
            if (c.args[a] == Arg::Unit) {
                continue;
            }
            call += ", " + (a == rule_.offset
                                ? S::printExpr(G::codeGenConst(toExp(g_.dag, id).get<Const>().value))
                                : "val" + std::to_string(id));
        }
        lookups_.push_back(g_.prim(variant.result, rule_.prim, operands));
        calls_.push_back(call + ")");
    }

    const std::vector<std::string>& calls() const { return calls_; }

    std::string fragment() const
    {
        G::TranslationState state;
        for (const std::int64_t lookup : lookups_) {
            G::codeGenExp(g_.dag, samplers_, {{}}, lookup, state);
        }
        return "#version 150 core\n#extension GL_EXT_gpu_shader4 : enable\n" + declarations_ +
               "out vec4 f0;\nvoid main ()\n" + S::renderBody(state.statements()) + "\n";
    }

private:
    OffsetRule rule_;
    Graph g_;
    std::map<std::string, std::int64_t> samplerIds_;
    G::SamplerNameMap samplers_;
    std::string declarations_;
    std::vector<std::int64_t> lookups_;
    std::vector<std::string> calls_;
};

// Every lookup form with a texel offset that the lookup rules admit, on every sampler of every kind
// that admits it, with and without a bias where the form has one: each call writes its offset in
// place, and the lookups of each rule, in one shader, pass the reference front end and link on the
// driver. (A rectangle sampler's texelFetchOffset has an empty tuple where the level of detail
// would be: its offset is the fourth operand but the third expression of the call.)
TEST(GLSLOnDriver, EveryLookupWithATexelOffsetWritesTheOffsetInPlace)
{
    std::size_t forms = 0;
    for (const OffsetRule& rule : offsetRules) {
        SCOPED_TRACE(rule.function);
        OffsetLookups lookups(rule);
        const std::size_t arity = Rules::ruleArity[static_cast<std::size_t>(rule.rule)];
        for (const Rules::Combination& c : Rules::combinations) {
            if (c.rule != rule.rule) {
                continue;
            }
            const bool biasForm = rule.bias && c.args[arity - 1] == Arg::F;
            for (std::size_t k = 0; k < Rules::samplerKindCount; ++k) {
                if ((c.kinds & (1u << k)) == 0) {
                    continue;
                }
                const std::vector<SamplerVariant> variants = samplersOf(static_cast<SamplerKind>(k));
                ASSERT_FALSE(variants.empty()) << "sampler kind " << k;
                for (const SamplerVariant& variant : variants) {
                    lookups.add(c, variant, false);
                    if (biasForm) {
                        lookups.add(c, variant, true);
                    }
                }
            }
        }
        const std::string fragment = lookups.fragment();
        for (const std::string& call : lookups.calls()) {
            EXPECT_NE(fragment.find(" = " + call + ";"), std::string::npos) << call << "\n" << fragment;
        }
        glDeleteProgram(GLDraw::linkProgram(passThroughVertex, "", fragment, {"position"}));
        forms += lookups.calls().size();
    }
    EXPECT_EQ(forms, 181u);
}

} // namespace
