// Constants and primitive applications in GLSL.

#include "Vexlin/GL/GLSLCodeGen.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <array>
#include <optional>
#include <tuple>
#include <type_traits>

namespace Vexlin::GL::GLSLCodeGen {

using Core::InputType;
using Core::PrimFun;
namespace S = GLSLSyntax;

namespace {

// Picks the literal form from the component's static type at compile time. The bool and float
// tests are exact, so any other type takes the integer branch; there the cast to 64 bits keeps a
// large unsigned component such as 4000000000 positive instead of turning it negative.
template <class E> Expr scalar(E v)
{
    if constexpr (std::is_same_v<E, bool>) {
        return S::boolConstant(v);
    } else if constexpr (std::is_same_v<E, float>) {
        return S::floatConstant(v);
    } else {
        // Vector components of either integer kind print as plain decimal literals, which the
        // vector constructors convert.
        return S::intConstant(static_cast<std::int64_t>(v));
    }
}

// The call of a constructor over the expression `argument` makes of each component of a vector,
// x first.
template <class V, class Argument>
Expr callOverComponents(std::string name, const V& v, const Argument& argument)
{
    std::vector<Expr> args;
    // V::fields is a tuple of member pointers, and the comma fold runs strictly left to right, so
    // the arguments are pushed in the order the fields are listed. That order is what gives each
    // component its place in the constructor call; building the list in another order would
    // permute the value.
    std::apply([&](auto... component) { (args.push_back(argument(v.*component)), ...); }, V::fields);
    return S::functionCall(std::move(name), std::move(args));
}

// Turns a vector of any component type into a flat call, e.g. an unsigned vector (1, 2, 3) with
// the name "uvec3" becomes `uvec3(1, 2, 3)`. The name is taken as given and must agree with V,
// since nothing here compares the two.
template <class V> Expr vectorCall(std::string name, const V& v)
{
    return callOverComponents(std::move(name), v, [](const auto& component) { return scalar(component); });
}

// A matrix as the call of its constructor over its vectors, each a vector constructor call.
template <class M> Expr matrixCall(std::string name, const std::string& vectorName, const M& m)
{
    // The components of a matrix are themselves vectors, so the same walk is nested: the outer
    // call lists the vectors and each inner one lists its scalars. The number of vectors comes
    // from M::fields, not from the name.
    return callOverComponents(std::move(name), m, [&](const auto& v) { return vectorCall(vectorName, v); });
}

// The vector length comes first and the number of vectors second: three two-component vectors give
// "mat2x3", while three three-component vectors give the short form "mat3". The names written out
// in codeGenConst follow the same scheme and have to stay in step with it.
std::string matrixName(int vectorSize, int vectorCount)
{
    return vectorSize == vectorCount ? "mat" + std::to_string(vectorSize)
                                     : "mat" + std::to_string(vectorSize) + "x" + std::to_string(vectorCount);
}

// These one-type tests are plain functions so that their addresses can be passed as the `bool
// (*)(InputType)` that Case::all and allOf expect.
bool isBool(InputType t)
{
    return t == InputType::Bool;
}
bool isFloat(InputType t)
{
    return t == InputType::Float;
}
bool isInt(InputType t)
{
    return t == InputType::Int;
}
bool isWord(InputType t)
{
    return t == InputType::Word;
}
bool isV2F(InputType t)
{
    return t == InputType::V2F;
}
bool isV3F(InputType t)
{
    return t == InputType::V3F;
}
bool isV4F(InputType t)
{
    return t == InputType::V4F;
}

// A range test on the enumerator values, both ends included: it relies on the shadow samplers
// standing next to each other in InputType, from STexture1D to STexture2DRect. A type inserted
// between them would count as a shadow sampler too, and its lookups would lose their swizzle.
bool isShadowSampler(InputType t)
{
    return t >= InputType::STexture1D && t <= InputType::STexture2DRect;
}

// Where a lookup's texel offset lies among its argument expressions: none, the third (a bias may
// follow it: textureOffset, textureProjOffset) or the last (the other lookups with an offset; a
// texelFetchOffset on a rectangle sampler has no level of detail before it).
enum class OffsetAt { None, Third, Last };

// Texture lookups: the GLSL function, the accepted numbers of argument expressions, and where the
// texel offset lies.
struct Lookup {
    std::string_view name;
    // Both bounds are inclusive and count flattened expressions with the sampler among them. For
    // `texture`, 2 is sampler and coordinate, and 3 adds the bias.
    int fewest;
    int most;
    OffsetAt offset;
};

// Indexed by the distance of a primitive from PrimTextureSize, so the rows must stand in the order
// of the PrimFun enumerators from there on, without gaps. A row that is moved, or an enumerator
// added in between without its row, would give the later primitives the wrong function name and
// argument bounds.
constexpr std::array<Lookup, 15> lookups{{
    {"textureSize", 1, 2, OffsetAt::None},
    {"texture", 2, 3, OffsetAt::None},
    {"textureProj", 2, 3, OffsetAt::None},
    {"textureLod", 3, 3, OffsetAt::None},
    {"textureOffset", 3, 4, OffsetAt::Third},
    {"texelFetch", 2, 3, OffsetAt::None},
    {"texelFetchOffset", 3, 4, OffsetAt::Last},
    {"textureProjOffset", 3, 4, OffsetAt::Third},
    {"textureLodOffset", 4, 4, OffsetAt::Last},
    {"textureProjLod", 3, 3, OffsetAt::None},
    {"textureProjLodOffset", 4, 4, OffsetAt::Last},
    {"textureGrad", 4, 4, OffsetAt::None},
    {"textureGradOffset", 5, 5, OffsetAt::Last},
    {"textureProjGrad", 4, 4, OffsetAt::None},
    {"textureProjGradOffset", 5, 5, OffsetAt::Last},
}};

// One primitive application: operands, their types on demand, and the result forms.
class Case {
public:
    // Keeps references to the argument list and the graph, so a Case must not outlive the
    // codeGenPrim call that builds it.
    Case(PrimFun p, const ExpValue& args, const Core::DAG& dag, std::int64_t argId)
        : p_(p), args_(args), dag_(dag), argId_(argId)
    {
    }

    // Flattens the argument node's type on first use and keeps the result, so repeated tests cost
    // one walk. A primitive that never asks, such as an addition with two operands, skips the
    // walk, and with it the stop that codeGenType makes on an `Unknown` type.
    const std::vector<InputType>& types()
    {
        if (!types_) {
            types_ = codeGenType(Core::expIdType(dag_, argId_));
        }
        return *types_;
    }

    // The report lists the operand types, which may be computed here for the first time; if one of
    // them is `Unknown`, codeGenType stops first with its own message.
    [[noreturn]] void fail() { codeGenPrimFailed(p_, types(), args_); }

    // Counts flattened expressions, not tuple components: a pair whose first half is itself a pair
    // arrives as three expressions and fails a primitive that takes two.
    void need(std::size_t count)
    {
        if (args_.size() != count) {
            fail();
        }
    }

    // Holds for an empty type list as well, so the callers check the operand count with `need`
    // before they choose a form by type.
    bool all(bool (*test)(InputType)) { return allOf(types(), test); }

    // Does no range check; call `need` first.
    const Expr& a(std::size_t i) const { return args_[i]; }

    // The count also keeps apart primitives that share a GLSL name: `atan` is reached with one
    // operand from PrimATan and with two from PrimATan2. Operand types are not examined, so GLSL's
    // own overloading decides among them.
    ExpValue call(std::string name, std::size_t count)
    {
        need(count);
        return {S::functionCall(std::move(name), args_)};
    }

    // Checks the number of operands but not their types; whether the operator accepts them is left
    // to GLSL.
    ExpValue op(S::Op o)
    {
        need(2);
        return {S::binary(o, args_[0], args_[1])};
    }

    ExpValue prefix(S::Op o)
    {
        need(1);
        return {S::unary(o, args_[0])};
    }

    // Two operands: the operator when every operand passes `test`, the built-in otherwise.
    ExpValue opOr(bool (*test)(InputType), S::Op o, std::string name)
    {
        need(2);
        // One operand that fails the test is enough to select the built-in. With isIntegralType,
        // two ints give `a % b`, while a vec3 and a float give `mod(a, b)`.
        return all(test) ? op(o) : call(std::move(name), 2);
    }

    // The operands must all have one type, which selects the constructor: three floats give
    // `vec3(...)`, three V2F give `mat2x3(...)`. A mixture such as a float and an int matches no
    // branch and ends in `fail`, which does not return, so the name is set whenever the call is
    // built.
    ExpValue toVector(std::size_t n)
    {
        need(n);
        std::string name;
        const std::string size = std::to_string(n);
        if (all(isBool)) {
            name = "bvec" + size;
        } else if (all(isFloat)) {
            name = "vec" + size;
        } else if (all(isInt)) {
            name = "ivec" + size;
        } else if (all(isWord)) {
            name = "uvec" + size;
        } else if (all(isV2F)) {
            name = matrixName(2, static_cast<int>(n));
        } else if (all(isV3F)) {
            name = matrixName(3, static_cast<int>(n));
        } else if (all(isV4F)) {
            name = matrixName(4, static_cast<int>(n));
        } else {
            fail();
        }
        return {S::functionCall(std::move(name), args_)};
    }

    ExpValue fromVector(std::size_t n)
    {
        need(1);
        static constexpr std::array<const char*, 4> fields{"x", "y", "z", "w"};
        ExpValue out;
        const bool matrix = all(isMatrixType);
        // The single operand expression is repeated in each of the n results. The callers pass n
        // from 2 to 4, which keeps the index within the four field names.
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(matrix ? S::bracket(args_[0], S::intConstant(static_cast<std::int64_t>(i)))
                                 : S::fieldSelection(args_[0], fields[i]));
        }
        return out;
    }

    ExpValue lookup(const Core::DAG& dag, std::int64_t appId)
    {
        // Gives 0 for PrimTextureSize, 1 for PrimTexture and so on; `at` throws rather than
        // reading past the table if the enumeration and the rows no longer agree in length.
        const std::size_t index =
            static_cast<std::size_t>(p_) - static_cast<std::size_t>(PrimFun::PrimTextureSize);
        const Lookup& l = lookups.at(index);
        const auto count = static_cast<int>(args_.size());
        // A range rather than a fixed count, because some arguments are optional: texelFetch has
        // three expressions with a level of detail and two on a rectangle sampler, where the level
        // is an empty tuple and yields no expression.
        if (count < l.fewest || count > l.most) {
            fail();
        }
        Expr lookupCall = S::functionCall(std::string(l.name), withConstantOffset(l.offset));
        // textureSize yields the dimensions, not a four-component texel, so it must leave before
        // the swizzle, which would append a selection to a result that may already have the right
        // width.
        if (p_ == PrimFun::PrimTextureSize) {
            return {lookupCall};
        }
        // Lookups on shadow samplers already yield one float.
        const std::vector<InputType>& ts = types();
        // The sampler is the first argument of a lookup, so its type is the first of the flattened
        // ones.
        if (!ts.empty() && isShadowSampler(ts[0])) {
            return {lookupCall};
        }
        // The width is read from the type of the application node, not from the arguments: a
        // lookup whose node has type V2F becomes `texture(...).rg`, and one of type Float ends in
        // `.r`.
        return {swizzleV4(codeGenType(Core::expIdType(dag, appId)), std::move(lookupCall))};
    }

private:
    // The arguments, a constant offset written in place: GLSL wants a constant expression there,
    // and the temporary a constant is otherwise read from is not one. The offset is found by its
    // place among the argument expressions, then traced to the tuple component that gives that
    // expression; components before it may give none (an empty tuple standing for an absent level
    // of detail), so a component's place in the tuple is not its expression's place in the call.
    ExpValue withConstantOffset(OffsetAt at) const
    {
        ExpValue args = args_;
        const auto* tuple = Core::toExp(dag_, argId_).getIf<Core::Tup>();
        // Without a tuple node there are no components to trace, so the expressions pass through
        // as they are. The test for an empty list also protects the subtraction below from
        // wrapping around.
        if (at == OffsetAt::None || !tuple || args.empty()) {
            return args;
        }
        // For textureOffset with a bias the expressions are sampler, coordinate, offset, bias: the
        // third is index 2, where the last one would wrongly pick the bias.
        const std::size_t offset = at == OffsetAt::Third ? 2 : args.size() - 1;
        std::size_t first = 0; // the place of the component's first expression
        for (const std::int64_t component : tuple->components) {
            const std::size_t width = codeGenType(Core::expIdType(dag_, component)).size();
            // The width test skips empty tuples that share the offset's position. For
            // texelFetchOffset on a rectangle sampler the components have widths 1, 1, 0, 1 and
            // there are three expressions, so the offset is at 2. The empty component also starts
            // at 2 but has width 0 and leaves `first` unchanged; the next one starts at 2 with
            // width 1 and is the offset.
            if (first == offset && width == 1) {
                // An offset that is not a constant node keeps the expression it came with.
                if (const auto* constant = Core::toExp(dag_, component).getIf<Core::Const>()) {
                    args[offset] = codeGenConst(constant->value);
                }
                break;
            }
            first += width;
            // Passing the offset means that a wider component, such as a nested tuple, covers it.
            // Its expression is then part of that component, and no later component can start at
            // the offset.
            if (first > offset) {
                break;
            }
        }
        return args;
    }

    PrimFun p_;
    const ExpValue& args_;
    const Core::DAG& dag_;
    std::int64_t argId_;
    // Empty until `types` is first called.
    std::optional<std::vector<InputType>> types_;
};

} // namespace

Expr codeGenConst(const Core::Value& v)
{
    using namespace Core;
    // The case numbers are the positions of the alternatives in Core::Value, and each must match
    // the type named in its `get`. Reordering or inserting an alternative there means renumbering
    // here. The results are literals or constructor calls over literals, which GLSL accepts as
    // constant expressions; withConstantOffset depends on that.
    switch (v.index()) {
    case 0:
        return S::boolConstant(v.get<VBool>().value);
    case 1:
        return vectorCall("bvec2", v.get<VV2B>().value);
    case 2:
        return vectorCall("bvec3", v.get<VV3B>().value);
    case 3:
        return vectorCall("bvec4", v.get<VV4B>().value);
    case 4:
        // A lone unsigned literal needs its suffix: GLSL 1.50 does not turn an int into a uint.
        return S::uintConstant(v.get<VWord>().value);
    case 5:
        return vectorCall("uvec2", v.get<VV2U>().value);
    case 6:
        return vectorCall("uvec3", v.get<VV3U>().value);
    case 7:
        return vectorCall("uvec4", v.get<VV4U>().value);
    case 8:
        return S::intConstant(v.get<VInt>().value);
    case 9:
        return vectorCall("ivec2", v.get<VV2I>().value);
    case 10:
        return vectorCall("ivec3", v.get<VV3I>().value);
    case 11:
        return vectorCall("ivec4", v.get<VV4I>().value);
    case 12:
        return S::floatConstant(v.get<VFloat>().value);
    case 13:
        return vectorCall("vec2", v.get<VV2F>().value);
    case 14:
        return vectorCall("vec3", v.get<VV3F>().value);
    case 15:
        return vectorCall("vec4", v.get<VV4F>().value);
    case 16:
        return matrixCall("mat2", "vec2", v.get<VM22F>().value);
    case 17:
        return matrixCall("mat2x3", "vec2", v.get<VM23F>().value);
    case 18:
        return matrixCall("mat2x4", "vec2", v.get<VM24F>().value);
    case 19:
        return matrixCall("mat3x2", "vec3", v.get<VM32F>().value);
    case 20:
        return matrixCall("mat3", "vec3", v.get<VM33F>().value);
    case 21:
        return matrixCall("mat3x4", "vec3", v.get<VM34F>().value);
    case 22:
        return matrixCall("mat4x2", "vec4", v.get<VM42F>().value);
    case 23:
        return matrixCall("mat4x3", "vec4", v.get<VM43F>().value);
    case 24:
        return matrixCall("mat4", "vec4", v.get<VM44F>().value);
    default:
        fatal("codeGenConst: no value alternative with index " + std::to_string(v.index()));
    }
}

ExpValue codeGenPrim(PrimFun p, const ExpValue& args, const Core::DAG& dag, std::int64_t argId,
                     std::int64_t appId)
{
    // Holds what the cases below share. The operand types are worked out when a case first asks
    // for them, so the plain calls and operators go through on the count alone.
    Case c(p, args, dag, argId);
    switch (p) {
    case PrimFun::PrimTupToV2:
        return c.toVector(2);
    case PrimFun::PrimTupToV3:
        return c.toVector(3);
    case PrimFun::PrimTupToV4:
        return c.toVector(4);
    case PrimFun::PrimV2ToTup:
        return c.fromVector(2);
    case PrimFun::PrimV3ToTup:
        return c.fromVector(3);
    case PrimFun::PrimV4ToTup:
        return c.fromVector(4);

    // The S variants share the case of the plain ones here and below, because GLSL's operators and
    // the built-ins concerned accept a scalar beside a vector under the same name.
    case PrimFun::PrimAdd:
    case PrimFun::PrimAddS:
        return c.op(S::Op::Add);
    case PrimFun::PrimSub:
    case PrimFun::PrimSubS:
        return c.op(S::Op::Sub);
    case PrimFun::PrimMul:
        // Two matrices multiply component by component, as the language's * means.
        c.need(2);
        // GLSL's `*` between two matrices is the linear algebra product, hence the built-in. The
        // primitives that do mean that product, PrimMulMatMat and its vector forms, go to the
        // operator in the next case.
        if (c.all(isMatrixType)) {
            return {S::functionCall("matrixCompMult", args)};
        }
        return {S::binary(S::Op::Mul, c.a(0), c.a(1))};
    case PrimFun::PrimMulS:
    case PrimFun::PrimMulMatVec:
    case PrimFun::PrimMulVecMat:
    case PrimFun::PrimMulMatMat:
        return c.op(S::Op::Mul);
    case PrimFun::PrimDiv:
    case PrimFun::PrimDivS:
        return c.op(S::Op::Div);
    case PrimFun::PrimNeg:
        return c.prefix(S::Op::Negate);
    case PrimFun::PrimMod:
    case PrimFun::PrimModS:
        return c.opOr(isIntegralType, S::Op::Mod, "mod");

    case PrimFun::PrimBAnd:
    case PrimFun::PrimBAndS:
        return c.op(S::Op::BitAnd);
    case PrimFun::PrimBOr:
    case PrimFun::PrimBOrS:
        return c.op(S::Op::BitOr);
    case PrimFun::PrimBXor:
    case PrimFun::PrimBXorS:
        return c.op(S::Op::BitXor);
    case PrimFun::PrimBNot:
        return c.prefix(S::Op::Complement);
    case PrimFun::PrimBShiftL:
    case PrimFun::PrimBShiftLS:
        return c.op(S::Op::ShiftLeft);
    case PrimFun::PrimBShiftR:
    case PrimFun::PrimBShiftRS:
        return c.op(S::Op::ShiftRight);

    case PrimFun::PrimAnd:
        return c.op(S::Op::And);
    case PrimFun::PrimOr:
        return c.op(S::Op::Or);
    case PrimFun::PrimXor:
        c.need(2);
        fatal("codeGenPrim PrimXor is not implemented yet!");
    case PrimFun::PrimNot:
        c.need(1);
        // GLSL defines `!` for a single bool; a bvec has to go through the built-in `not`.
        if (c.all(isScalarType)) {
            return {S::unary(S::Op::Not, c.a(0))};
        }
        return {S::functionCall("not", args)};
    case PrimFun::PrimAny:
        return c.call("any", 1);
    case PrimFun::PrimAll:
        return c.call("all", 1);

    case PrimFun::PrimACos:
        return c.call("acos", 1);
    case PrimFun::PrimACosH:
        return c.call("acosh", 1);
    case PrimFun::PrimASin:
        return c.call("asin", 1);
    case PrimFun::PrimASinH:
        return c.call("asinh", 1);
    case PrimFun::PrimATan:
        return c.call("atan", 1);
    case PrimFun::PrimATan2:
        return c.call("atan", 2);
    case PrimFun::PrimATanH:
        return c.call("atanh", 1);
    case PrimFun::PrimCos:
        return c.call("cos", 1);
    case PrimFun::PrimCosH:
        return c.call("cosh", 1);
    case PrimFun::PrimDegrees:
        return c.call("degrees", 1);
    case PrimFun::PrimRadians:
        return c.call("radians", 1);
    case PrimFun::PrimSin:
        return c.call("sin", 1);
    case PrimFun::PrimSinH:
        return c.call("sinh", 1);
    case PrimFun::PrimTan:
        return c.call("tan", 1);
    case PrimFun::PrimTanH:
        return c.call("tanh", 1);
    case PrimFun::PrimPow:
        return c.call("pow", 2);
    case PrimFun::PrimExp:
        return c.call("exp", 1);
    case PrimFun::PrimLog:
        return c.call("log", 1);
    case PrimFun::PrimExp2:
        return c.call("exp2", 1);
    case PrimFun::PrimLog2:
        return c.call("log2", 1);
    case PrimFun::PrimSqrt:
        return c.call("sqrt", 1);
    case PrimFun::PrimInvSqrt:
        return c.call("inversesqrt", 1);
    case PrimFun::PrimIsNan:
        return c.call("isnan", 1);
    case PrimFun::PrimIsInf:
        return c.call("isinf", 1);
    case PrimFun::PrimAbs:
        return c.call("abs", 1);
    case PrimFun::PrimSign:
        return c.call("sign", 1);
    case PrimFun::PrimFloor:
        return c.call("floor", 1);
    case PrimFun::PrimTrunc:
        return c.call("trunc", 1);
    case PrimFun::PrimRound:
        return c.call("round", 1);
    case PrimFun::PrimRoundEven:
        return c.call("roundEven", 1);
    case PrimFun::PrimCeil:
        return c.call("ceil", 1);
    case PrimFun::PrimFract:
        return c.call("fract", 1);
    case PrimFun::PrimModF:
        c.need(1);
        fatal("codeGenPrim PrimModF is not implemented yet!");

    case PrimFun::PrimMin:
    case PrimFun::PrimMinS:
        return c.call("min", 2);
    case PrimFun::PrimMax:
    case PrimFun::PrimMaxS:
        return c.call("max", 2);
    case PrimFun::PrimClamp:
    case PrimFun::PrimClampS:
        return c.call("clamp", 3);
    case PrimFun::PrimMix:
    case PrimFun::PrimMixS:
    case PrimFun::PrimMixB:
        return c.call("mix", 3);
    case PrimFun::PrimStep:
    case PrimFun::PrimStepS:
        return c.call("step", 2);
    case PrimFun::PrimSmoothStep:
    case PrimFun::PrimSmoothStepS:
        return c.call("smoothstep", 3);
    // The bit casts are not part of GLSL 1.50, so a stage that uses one has to enable
    // GL_ARB_shader_bit_encoding. A further cast added here needs the same care in the stage
    // generators.
    case PrimFun::PrimFloatBitsToInt:
        return c.call("floatBitsToInt", 1);
    case PrimFun::PrimFloatBitsToUInt:
        return c.call("floatBitsToUint", 1);
    case PrimFun::PrimIntBitsToFloat:
        return c.call("intBitsToFloat", 1);
    case PrimFun::PrimUIntBitsToFloat:
        return c.call("uintBitsToFloat", 1);
    case PrimFun::PrimLength:
        return c.call("length", 1);
    case PrimFun::PrimDistance:
        return c.call("distance", 2);
    case PrimFun::PrimDot:
        return c.call("dot", 2);
    case PrimFun::PrimCross:
        return c.call("cross", 2);
    case PrimFun::PrimNormalize:
        return c.call("normalize", 1);
    case PrimFun::PrimFaceForward:
        return c.call("faceforward", 3);
    case PrimFun::PrimReflect:
        return c.call("reflect", 2);
    case PrimFun::PrimRefract:
        return c.call("refract", 3);
    case PrimFun::PrimTranspose:
        return c.call("transpose", 1);
    case PrimFun::PrimDeterminant:
        return c.call("determinant", 1);
    case PrimFun::PrimInverse:
        return c.call("inverse", 1);
    case PrimFun::PrimOuterProduct:
        return c.call("outerProduct", 2);
    // GLSL's relational operators take scalars and the named built-ins take vectors, so the
    // operand types decide between `a < b` and `lessThan(a, b)`. The latter compares component by
    // component and yields a bvec.
    case PrimFun::PrimLessThan:
        return c.opOr(isScalarNumType, S::Op::Less, "lessThan");
    case PrimFun::PrimLessThanEqual:
        return c.opOr(isScalarNumType, S::Op::LessEqual, "lessThanEqual");
    case PrimFun::PrimGreaterThan:
        return c.opOr(isScalarNumType, S::Op::Greater, "greaterThan");
    case PrimFun::PrimGreaterThanEqual:
        return c.opOr(isScalarNumType, S::Op::GreaterEqual, "greaterThanEqual");
    // The V form compares component by component, so vectors need `equal`, which yields a bvec.
    // PrimEqual below compares whole values and can use `==` on vectors too, since that yields one
    // bool. Bool operands pass this test, unlike the ordering comparisons above, as they can be
    // equal but have no order.
    case PrimFun::PrimEqualV:
        return c.opOr(isScalarType, S::Op::Equal, "equal");
    case PrimFun::PrimEqual:
        return c.op(S::Op::Equal);
    case PrimFun::PrimNotEqualV:
        return c.opOr(isScalarType, S::Op::NotEqual, "notEqual");
    case PrimFun::PrimNotEqual:
        return c.op(S::Op::NotEqual);
    case PrimFun::PrimDFdx:
        return c.call("dFdx", 1);
    case PrimFun::PrimDFdy:
        return c.call("dFdy", 1);
    case PrimFun::PrimFWidth:
        return c.call("fwidth", 1);
    // The digit is the number of components in the result, not of operands: each of the four takes
    // one argument.
    case PrimFun::PrimNoise1:
        return c.call("noise1", 1);
    case PrimFun::PrimNoise2:
        return c.call("noise2", 1);
    case PrimFun::PrimNoise3:
        return c.call("noise3", 1);
    case PrimFun::PrimNoise4:
        return c.call("noise4", 1);

    // The one group that needs the application node: its type tells how many components of the
    // texel to keep.
    case PrimFun::PrimTextureSize:
    case PrimFun::PrimTexture:
    case PrimFun::PrimTextureProj:
    case PrimFun::PrimTextureLod:
    case PrimFun::PrimTextureOffset:
    case PrimFun::PrimTexelFetch:
    case PrimFun::PrimTexelFetchOffset:
    case PrimFun::PrimTextureProjOffset:
    case PrimFun::PrimTextureLodOffset:
    case PrimFun::PrimTextureProjLod:
    case PrimFun::PrimTextureProjLodOffset:
    case PrimFun::PrimTextureGrad:
    case PrimFun::PrimTextureGradOffset:
    case PrimFun::PrimTextureProjGrad:
    case PrimFun::PrimTextureProjGradOffset:
        return c.lookup(dag, appId);
    }
    // Each case above returns or stops, so this is reached just for a value of `p` that has no
    // case.
    fatal("codeGenPrim: no primitive with index " + std::to_string(static_cast<int>(p)));
}

} // namespace Vexlin::GL::GLSLCodeGen
