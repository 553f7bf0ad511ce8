// Primitive applications: operators, built-in calls, constructors, splits and texture lookups.

#include "GLSLTestSupport.hpp"

#include <gtest/gtest.h>

using namespace GLSLTest;
using P = PrimFun;
using T = InputType;

namespace {

// `p` applied to operands a, b, c, ... of the given types, with a result of type `result`: the
// printed result expressions joined by ", ", "report <argument types>" for the primitive failure
// report, or the text of another failure.
std::string applyPrim(P p, const std::vector<T>& operandTypes, const Ty& result = single(T::Float))
{
    // Each operand exists twice: as a graph node, which carries its type, and as a printed name in
    // `args`. The generator gets the names directly, so a result shows just a, b, c and no
    // temporaries for the operands.
    Graph g;
    Ids operands;
    G::ExpValue args;
    for (std::size_t i = 0; i < operandTypes.size(); ++i) {
        const std::string name(1, static_cast<char>('a' + i));
        operands.push_back(g.uniform(name, operandTypes[i]));
        args.push_back(S::variable(name));
    }
    // A lone operand is passed as itself, without a tuple around it. Every other count, zero
    // included, becomes one tuple node, so an empty list arrives as the empty tuple and is
    // reported as "[]".
    const std::int64_t argument = operands.size() == 1 ? operands[0] : g.tuple(operands);
    // The application node carries the result type, which texture lookups depend on: the same two
    // operands print as "texture(a, b)" for V4F and as "texture(a, b).r" for Float.
    const std::int64_t app = primApp(g.dag, result, p, argument);
    std::string out;
    const Failure f = failure([&] {
        const G::ExpValue value = G::codeGenPrim(p, args, g.dag, argument, app);
        // A split gives several expressions for one application. Joining them lets one string
        // describe every case: PrimV3ToTup over V3I becomes "a.x, a.y, a.z".
        for (const std::string& e : printed(value)) {
            out += (out.empty() ? "" : ", ") + e;
        }
    });
    if (!f.raised) {
        return out;
    }
    const std::string report = "codeGenPrim failed: \n  name: " + std::string(enumName(p)) + "\n";
    // Just a user error that opens with this exact header, primitive name included, is shortened
    // to a report. Other failures, such as PrimXor over two operands, keep their whole message
    // behind "error: ".
    if (f.kind == Vexlin::FailureKind::UserError && f.message.rfind(report, 0) == 0) {
        // 8 is the length of "types:  " with both of its blanks. The text from there to the end of
        // the line is the type list; the rest of the report plays no part in the comparison.
        const std::size_t typesAt = f.message.find("types:  ") + 8;
        return "report " + f.message.substr(typesAt, f.message.find('\n', typesAt) - typesAt);
    }
    return "error: " + f.message;
}

// There is no result type here: `check` leaves it at Float, even for rows that print a matrix or
// several values. A row whose text depends on the result type needs `Lookup` instead.
struct Case {
    P p;
    std::vector<T> operands;
    std::string glsl;
};

void check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // A mismatch does not stop the loop, so one run shows all the wrong rows. They all fail at
        // this one source line, hence the primitive and operand count in the message.
        EXPECT_EQ(applyPrim(c.p, c.operands), c.glsl) << enumName(c.p) << " over " << c.operands.size();
    }
}

TEST(GLSLPrimitives, VectorAndMatrixAssembly)
{
    // The operand type picks the constructor: scalars give vec, ivec, uvec or bvec, float vectors
    // give a matrix. In a matrix name the operand's component count comes first and the number of
    // operands second, so two V3F make mat3x2 and four V2F make mat2x4; equal numbers shorten to
    // mat2 or mat4. The operand count has to match the primitive, or the application is reported.
    check({
        {P::PrimTupToV2, {T::Float, T::Float}, "vec2(a, b)"},
        {P::PrimTupToV2, {T::Bool, T::Bool}, "bvec2(a, b)"},
        {P::PrimTupToV2, {T::V2F, T::V2F}, "mat2(a, b)"},
        {P::PrimTupToV2, {T::V3F, T::V3F}, "mat3x2(a, b)"},
        {P::PrimTupToV3, {T::Int, T::Int, T::Int}, "ivec3(a, b, c)"},
        {P::PrimTupToV3, {T::V4F, T::V4F, T::V4F}, "mat4x3(a, b, c)"},
        {P::PrimTupToV4, {T::Word, T::Word, T::Word, T::Word}, "uvec4(a, b, c, d)"},
        {P::PrimTupToV4, {T::V2F, T::V2F, T::V2F, T::V2F}, "mat2x4(a, b, c, d)"},
        {P::PrimTupToV4, {T::V4F, T::V4F, T::V4F, T::V4F}, "mat4(a, b, c, d)"},
        // No rule for mixed or non-float vector operands, nor for another count.
        {P::PrimTupToV2, {T::Float, T::Int}, "report [Float,Int]"},
        {P::PrimTupToV2, {T::V2B, T::V2B}, "report [V2B,V2B]"},
        {P::PrimTupToV3, {T::V2I, T::V2I, T::V2I}, "report [V2I,V2I,V2I]"},
        {P::PrimTupToV2, {T::Float, T::Float, T::Float}, "report [Float,Float,Float]"},
        {P::PrimTupToV2, {T::Float}, "report [Float]"},
        {P::PrimTupToV4, {}, "report []"},
    });
}

TEST(GLSLPrimitives, Splits)
{
    // Vectors are taken apart by component name and matrices by column index. The primitive fixes
    // how many parts come out: M43F has four columns and therefore goes with PrimV4ToTup.
    check({
        {P::PrimV2ToTup, {T::M22F}, "a[0], a[1]"},
        {P::PrimV3ToTup, {T::M33F}, "a[0], a[1], a[2]"},
        {P::PrimV3ToTup, {T::V3I}, "a.x, a.y, a.z"},
        {P::PrimV4ToTup, {T::V4F}, "a.x, a.y, a.z, a.w"},
        {P::PrimV4ToTup, {T::M43F}, "a[0], a[1], a[2], a[3]"},
        {P::PrimV2ToTup, {T::V2F, T::V2F}, "report [V2F,V2F]"},
    });
}

TEST(GLSLPrimitives, Operators)
{
    // Some primitives change their spelling with the operands because GLSL does. `*` between two
    // matrices is the linear algebra product, so the componentwise PrimMul needs matrixCompMult
    // there, while a matrix and a scalar keep `*`. `%` exists for integers only, so a float
    // operand leads to mod(), as in V2I with Float. `!` takes a single bool, so V3B needs not().
    // PrimXor shows that the count is tested first: three operands give a report, two reach the
    // unimplemented case.
    check({
        {P::PrimAdd, {T::V3F, T::V3F}, "a + b"},
        {P::PrimAddS, {T::V3F, T::Float}, "a + b"},
        {P::PrimSubS, {T::Int, T::Int}, "a - b"},
        {P::PrimMul, {T::M44F, T::M44F}, "matrixCompMult(a, b)"},
        {P::PrimMul, {T::V4F, T::V4F}, "a * b"},
        {P::PrimMul, {T::M44F, T::Float}, "a * b"},
        {P::PrimMulS, {T::M44F, T::Float}, "a * b"},
        {P::PrimMulMatMat, {T::M44F, T::M44F}, "a * b"},
        {P::PrimMulMatVec, {T::M44F, T::V4F}, "a * b"},
        {P::PrimMulVecMat, {T::V3F, T::M33F}, "a * b"},
        {P::PrimDivS, {T::V2F, T::Float}, "a / b"},
        {P::PrimNeg, {T::V2I}, "-a"},
        {P::PrimMod, {T::Int, T::Int}, "a % b"},
        {P::PrimMod, {T::V3F, T::V3F}, "mod(a, b)"},
        {P::PrimModS, {T::V3I, T::Int}, "a % b"},
        {P::PrimModS, {T::V2U, T::Word}, "a % b"},
        {P::PrimModS, {T::V2F, T::Float}, "mod(a, b)"},
        {P::PrimModS, {T::V2I, T::Float}, "mod(a, b)"},
        {P::PrimBAnd, {T::Word, T::Word}, "a & b"},
        {P::PrimBOrS, {T::V2U, T::Word}, "a | b"},
        {P::PrimBXor, {T::Int, T::Int}, "a ^ b"},
        {P::PrimBNot, {T::Word}, "~a"},
        {P::PrimBShiftLS, {T::V4U, T::Word}, "a << b"},
        {P::PrimBShiftR, {T::Int, T::Int}, "a >> b"},
        {P::PrimAnd, {T::Bool, T::Bool}, "a && b"},
        {P::PrimOr, {T::Bool, T::Bool}, "a || b"},
        {P::PrimNot, {T::Bool}, "!a"},
        {P::PrimNot, {T::V3B}, "not(a)"},
        {P::PrimAny, {T::V2B}, "any(a)"},
        {P::PrimAll, {T::V4B}, "all(a)"},
        // Operators accept any operand types; only the count is checked.
        {P::PrimAdd, {T::Bool, T::Bool}, "a + b"},
        {P::PrimAdd, {T::Float}, "report [Float]"},
        {P::PrimNeg, {T::Float, T::Float}, "report [Float,Float]"},
        {P::PrimXor, {T::Bool, T::Bool}, "error: codeGenPrim PrimXor is not implemented yet!"},
        {P::PrimXor, {T::Bool, T::Bool, T::Bool}, "report [Bool,Bool,Bool]"},
        {P::PrimNot, {}, "report []"},
    });
}

TEST(GLSLPrimitives, AngleExponentialAndCommonFunctions)
{
    // The built-ins are overloaded, so the forms with a scalar operand, such as PrimMaxS, print
    // the same name as the plain ones. The count belongs to the primitive and not to the GLSL
    // name: PrimATan and PrimATan2 both print atan, yet PrimATan over two operands is reported.
    check({
        {P::PrimSin, {T::V3F}, "sin(a)"},
        {P::PrimACosH, {T::Float}, "acosh(a)"},
        {P::PrimATan, {T::Float}, "atan(a)"},
        {P::PrimATan2, {T::Float, T::Float}, "atan(a, b)"},
        {P::PrimATan, {T::Float, T::Float}, "report [Float,Float]"},
        {P::PrimPow, {T::V2F, T::V2F}, "pow(a, b)"},
        {P::PrimPow, {T::Float}, "report [Float]"},
        {P::PrimPow, {T::Float, T::Float, T::Float}, "report [Float,Float,Float]"},
        {P::PrimSqrt, {T::Float}, "sqrt(a)"},
        {P::PrimInvSqrt, {T::Float}, "inversesqrt(a)"},
        {P::PrimRoundEven, {T::V4F}, "roundEven(a)"},
        {P::PrimIsNan, {T::V2F}, "isnan(a)"},
        {P::PrimAbs, {T::Int}, "abs(a)"},
        {P::PrimSign, {T::V3I}, "sign(a)"},
        {P::PrimFract, {T::Float}, "fract(a)"},
        {P::PrimModF, {T::Float}, "error: codeGenPrim PrimModF is not implemented yet!"},
        {P::PrimModF, {T::Float, T::Float}, "report [Float,Float]"},
        {P::PrimMin, {T::Float, T::Float}, "min(a, b)"},
        {P::PrimMaxS, {T::V3F, T::Float}, "max(a, b)"},
        {P::PrimClampS, {T::V3F, T::Float, T::Float}, "clamp(a, b, c)"},
        {P::PrimMixB, {T::V2F, T::V2F, T::V2B}, "mix(a, b, c)"},
        {P::PrimStepS, {T::Float, T::V4F}, "step(a, b)"},
        {P::PrimSmoothStep, {T::Float, T::Float, T::Float}, "smoothstep(a, b, c)"},
        {P::PrimMin, {T::Float, T::Float, T::Float}, "report [Float,Float,Float]"},
        {P::PrimFloatBitsToUInt, {T::Float}, "floatBitsToUint(a)"},
        {P::PrimUIntBitsToFloat, {T::V2U}, "uintBitsToFloat(a)"},
        {P::PrimLength, {}, "report []"},
        {P::PrimDistance, {T::V3F, T::V3F}, "distance(a, b)"},
        {P::PrimCross, {T::V3F, T::V3F}, "cross(a, b)"},
        {P::PrimFaceForward, {T::V3F, T::V3F, T::V3F}, "faceforward(a, b, c)"},
        {P::PrimRefract, {T::V3F, T::V3F, T::Float}, "refract(a, b, c)"},
        {P::PrimInverse, {T::M33F}, "inverse(a)"},
        {P::PrimOuterProduct, {T::V3F, T::V2F}, "outerProduct(a, b)"},
        {P::PrimFWidth, {T::V2F}, "fwidth(a)"},
        {P::PrimNoise3, {T::V2F}, "noise3(a)"},
    });
}

TEST(GLSLPrimitives, Relations)
{
    // GLSL's `<` compares scalars only, so vectors go through lessThan and its relatives, which
    // answer per component. PrimEqualV follows the same split, with `==` for scalars and equal()
    // for vectors. PrimEqual asks for one bool about the whole value and so keeps `==` for vectors
    // and matrices too.
    check({
        {P::PrimLessThan, {T::Float, T::Float}, "a < b"},
        {P::PrimLessThan, {T::V4F, T::V4F}, "lessThan(a, b)"},
        {P::PrimLessThanEqual, {T::Word, T::Word}, "a <= b"},
        {P::PrimGreaterThan, {T::Int, T::Int}, "a > b"},
        {P::PrimGreaterThanEqual, {T::V2I, T::V2I}, "greaterThanEqual(a, b)"},
        {P::PrimGreaterThan, {T::Bool, T::Bool}, "greaterThan(a, b)"},
        {P::PrimEqualV, {T::Bool, T::Bool}, "a == b"},
        {P::PrimEqualV, {T::V3F, T::V3F}, "equal(a, b)"},
        {P::PrimEqual, {T::V3F, T::V3F}, "a == b"},
        {P::PrimNotEqualV, {T::V2I, T::V2I}, "notEqual(a, b)"},
        {P::PrimNotEqual, {T::M22F, T::M22F}, "a != b"},
        {P::PrimEqual, {T::Float}, "report [Float]"},
    });
}

TEST(GLSLPrimitives, TextureLookupsByOperandCount)
{
    // Unlike `Case`, a row names its result type, as that decides whether a swizzle follows the
    // call.
    struct Lookup {
        P p;
        std::vector<T> operands;
        Ty result;
        std::string glsl;
    };
    const Ty v4 = single(T::V4F);
    // A colour lookup gives four components in GLSL; a narrower result is cut down by .r, .rg or
    // .rgb, and a type with no such cut, here M44F, fails in swizzleV4. The operand count selects
    // the overload: PrimTexture takes two or three, PrimTextureLod exactly three. Sizes are not
    // narrowed, although V2I is no four-component type.
    const std::vector<Lookup> cases{
        {P::PrimTexture, {T::FTexture2D, T::V2F}, v4, "texture(a, b)"},
        {P::PrimTexture, {T::FTexture2D, T::V2F}, single(T::Float), "texture(a, b).r"},
        {P::PrimTexture, {T::FTexture2D, T::V2F}, single(T::V3F), "texture(a, b).rgb"},
        {P::PrimTexture, {T::FTexture2D, T::V2F}, single(T::V2F), "texture(a, b).rg"},
        {P::PrimTexture, {T::ITexture2D, T::V2F}, single(T::V4I), "texture(a, b)"},
        {P::PrimTexture, {T::FTexture2D, T::V2F, T::Float}, v4, "texture(a, b, c)"},
        {P::PrimTextureSize, {T::FTexture2D}, single(T::V2I), "textureSize(a)"},
        {P::PrimTextureSize, {T::FTexture2D, T::Int}, single(T::V2I), "textureSize(a, b)"},
        {P::PrimTexelFetch, {T::UTexture2D, T::V2I}, single(T::V4U), "texelFetch(a, b)"},
        {P::PrimTexelFetch, {T::FTexture2D, T::V2I, T::Int}, single(T::Float), "texelFetch(a, b, c).r"},
        {P::PrimTextureProj, {T::FTexture2D, T::V3F}, v4, "textureProj(a, b)"},
        {P::PrimTextureLod, {T::FTexture2D, T::V2F, T::Float}, v4, "textureLod(a, b, c)"},
        {P::PrimTextureOffset, {T::FTexture2D, T::V2F, T::V2I, T::Float}, v4, "textureOffset(a, b, c, d)"},
        {P::PrimTexelFetchOffset, {T::FTexture2D, T::V2I, T::Int, T::V2I}, v4, "texelFetchOffset(a, b, c, d)"},
        {P::PrimTextureLodOffset, {T::FTexture2D, T::V2F, T::Float, T::V2I}, v4, "textureLodOffset(a, b, c, d)"},
        {P::PrimTextureGrad, {T::FTexture2D, T::V2F, T::V2F, T::V2F}, v4, "textureGrad(a, b, c, d)"},
        {P::PrimTextureGradOffset, {T::FTexture2D, T::V2F, T::V2F, T::V2F, T::V2I}, single(T::V3F),
         "textureGradOffset(a, b, c, d, e).rgb"},
        {P::PrimTextureProjGradOffset, {T::FTexture2D, T::V3F, T::V2F, T::V2F, T::V2I}, v4,
         "textureProjGradOffset(a, b, c, d, e)"},
        // Shadow lookups already give one float: nothing to narrow.
        {P::PrimTexture, {T::STexture2D, T::V3F}, single(T::Float), "texture(a, b)"},
        {P::PrimTextureProjLod, {T::STexture2D, T::V4F, T::Float}, single(T::Float), "textureProjLod(a, b, c)"},
        {P::PrimTextureLod, {T::FTexture2D, T::V2F}, v4, "report [FTexture2D,V2F]"},
        {P::PrimTextureLod, {T::FTexture2D, T::V2F, T::Float, T::Float}, v4,
         "report [FTexture2D,V2F,Float,Float]"},
        {P::PrimTextureGradOffset, {T::FTexture2D, T::V2F, T::V2F, T::V2F}, v4,
         "report [FTexture2D,V2F,V2F,V2F]"},
        {P::PrimTexture, {T::FTexture2D}, v4, "report [FTexture2D]"},
        {P::PrimTexture, {T::FTexture2D, T::V2F}, single(T::M44F), "error: swizzleV4 - illegal type: M44F"},
    };
    for (const Lookup& c : cases) {
        EXPECT_EQ(applyPrim(c.p, c.operands, c.result), c.glsl) << enumName(c.p) << " over " << c.operands.size();
    }
}

// Through the driver: the one expression becomes the application's temporary, typed by the node.
TEST(GLSLPrimitives, ResultsBecomeTemporaries)
{
    Graph g;
    const std::int64_t tex = g.uniform("tex", T::FTexture2D);
    const std::int64_t uv = g.uniform("uv", T::V2F);
    const std::int64_t lookup = g.prim(T::V3F, P::PrimTexture, {tex, uv});
    const std::int64_t sine = g.prim(T::V3F, P::PrimSin, {lookup});
    const Translation t = translate(g, sine);
    // Temporaries are numbered by node: tex is 0, uv 1, their operand tuple 2 and the lookup 3.
    // The sine has a single operand and so no tuple, which makes it 4. Another node created in
    // between would shift these names.
    EXPECT_EQ(t.body, "{ vec3 val3 = texture(tex, uv).rgb;\n  vec3 val4 = sin(val3);\n}");
    EXPECT_EQ(t.value, std::vector<std::string>{"val4"});
}

} // namespace
