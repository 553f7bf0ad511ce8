/*
 * Expands one X-macro list twice, into the enumerators of `PrimFun` and into the strings of
 * `EnumInfo<PrimFun>::names`, so that position i of the table belongs to enumerator i. The
 * enumeration reader in Read.hpp depends on this: it sorts a copy of the table, finds a name
 * there, takes the original position stored with it and casts that number to the enum. The list
 * comes in two parts so that another table can expand the first 114 entries alone and still agree
 * with `PrimFun` on their indexes. Everything here is settled at compile time.
 */
#pragma once
// The primitive shader operations: a closed enumeration of 129 alternatives without fields.
// The index (declaration order, `PrimTupToV2` = 0 .. `PrimTextureProjGradOffset` = 128) alone
// decides equality and ordering; the textual form is the alternative's name, never wrapped.
// A primitive carries no type and no operands.

#include "Vexlin/Core/Generic.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace Vexlin::Core {

// The primitives in declaration order, as X-macros for tables kept in the same order: those
// before the texture lookups (0 .. 113, shared with the language's typed primitives), and all.
// clang-format off
#define VEXLIN_PRIM_FUNS_BEFORE_LOOKUPS(X)                                                                   \
    /* tuple and vector conversion (0 .. 5) */                                                               \
    X(PrimTupToV2) X(PrimTupToV3) X(PrimTupToV4) X(PrimV2ToTup) X(PrimV3ToTup) X(PrimV4ToTup)                \
    /* arithmetic (6 .. 16) */                                                                               \
    X(PrimAdd) X(PrimAddS) X(PrimSub) X(PrimSubS) X(PrimMul) X(PrimMulS) X(PrimDiv) X(PrimDivS)              \
    X(PrimNeg) X(PrimMod) X(PrimModS)                                                                        \
    /* bitwise (17 .. 27) */                                                                                 \
    X(PrimBAnd) X(PrimBAndS) X(PrimBOr) X(PrimBOrS) X(PrimBXor) X(PrimBXorS) X(PrimBNot)                     \
    X(PrimBShiftL) X(PrimBShiftLS) X(PrimBShiftR) X(PrimBShiftRS)                                            \
    /* boolean (28 .. 33) */                                                                                 \
    X(PrimAnd) X(PrimOr) X(PrimXor) X(PrimNot) X(PrimAny) X(PrimAll)                                         \
    /* angle and trigonometry (34 .. 48) */                                                                  \
    X(PrimACos) X(PrimACosH) X(PrimASin) X(PrimASinH) X(PrimATan) X(PrimATan2) X(PrimATanH)                  \
    X(PrimCos) X(PrimCosH) X(PrimDegrees) X(PrimRadians) X(PrimSin) X(PrimSinH) X(PrimTan) X(PrimTanH)       \
    /* exponential (49 .. 55) */                                                                             \
    X(PrimPow) X(PrimExp) X(PrimLog) X(PrimExp2) X(PrimLog2) X(PrimSqrt) X(PrimInvSqrt)                      \
    /* common (56 .. 79) */                                                                                  \
    X(PrimIsNan) X(PrimIsInf) X(PrimAbs) X(PrimSign) X(PrimFloor) X(PrimTrunc) X(PrimRound)                  \
    X(PrimRoundEven) X(PrimCeil) X(PrimFract) X(PrimModF) X(PrimMin) X(PrimMinS) X(PrimMax) X(PrimMaxS)      \
    X(PrimClamp) X(PrimClampS) X(PrimMix) X(PrimMixS) X(PrimMixB) X(PrimStep) X(PrimStepS)                   \
    X(PrimSmoothStep) X(PrimSmoothStepS)                                                                     \
    /* float bits (80 .. 83) */                                                                              \
    X(PrimFloatBitsToInt) X(PrimFloatBitsToUInt) X(PrimIntBitsToFloat) X(PrimUIntBitsToFloat)                \
    /* geometric (84 .. 91) */                                                                               \
    X(PrimLength) X(PrimDistance) X(PrimDot) X(PrimCross) X(PrimNormalize) X(PrimFaceForward)                \
    X(PrimReflect) X(PrimRefract)                                                                            \
    /* matrix (92 .. 98) */                                                                                  \
    X(PrimTranspose) X(PrimDeterminant) X(PrimInverse) X(PrimOuterProduct) X(PrimMulMatVec)                  \
    X(PrimMulVecMat) X(PrimMulMatMat)                                                                        \
    /* relational (99 .. 106) */                                                                             \
    X(PrimLessThan) X(PrimLessThanEqual) X(PrimGreaterThan) X(PrimGreaterThanEqual) X(PrimEqualV)            \
    X(PrimEqual) X(PrimNotEqualV) X(PrimNotEqual)                                                            \
    /* derivatives (107 .. 109) */                                                                           \
    X(PrimDFdx) X(PrimDFdy) X(PrimFWidth)                                                                    \
    /* noise (110 .. 113) */                                                                                 \
    X(PrimNoise1) X(PrimNoise2) X(PrimNoise3) X(PrimNoise4)

// The full list is the shorter list followed by the 15 lookups, both expanded with the same X. The
// lookups have to stay last: only then do the two lists give entries 0 .. 113 the same numbers. An
// entry added in the middle shifts all that follow; one more noise primitive, for example, would
// move `PrimTextureSize` from 114 to 115, and with it the ranges in the group comments and any
// table kept in this order. The last index, 128, fits the unsigned byte under the enum, which ends
// at 255.
#define VEXLIN_PRIM_FUNS(X)                                                                                  \
    VEXLIN_PRIM_FUNS_BEFORE_LOOKUPS(X)                                                                       \
    /* texture lookup (114 .. 128) */                                                                        \
    X(PrimTextureSize) X(PrimTexture) X(PrimTextureProj) X(PrimTextureLod) X(PrimTextureOffset)              \
    X(PrimTexelFetch) X(PrimTexelFetchOffset) X(PrimTextureProjOffset) X(PrimTextureLodOffset)               \
    X(PrimTextureProjLod) X(PrimTextureProjLodOffset) X(PrimTextureGrad) X(PrimTextureGradOffset)            \
    X(PrimTextureProjGrad) X(PrimTextureProjGradOffset)
// clang-format on

enum class PrimFun : std::uint8_t { VEXLIN_PRIM_FUNS(VEXLIN_ENUMERATOR) };

// This is what `enumParser` in Read.hpp works from. It builds a `NameTable` from `names`, which
// pairs each name with its position before sorting, so reading `PrimAdd` finds position 6 and
// yields `static_cast<PrimFun>(6)`. The array itself must therefore stay in declaration order and
// not be sorted here.
template <> struct EnumInfo<PrimFun> {
    static constexpr std::string_view typeName = "PrimFun";
    // The size is written out, 114 entries plus 15 lookups, and has to change together with the
    // list. A longer list fails to compile, but a shorter one compiles and leaves empty names at
    // the end of the array.
    static constexpr std::array<std::string_view, 129> names{VEXLIN_PRIM_FUNS(VEXLIN_ENUM_NAME)};
};

} // namespace Vexlin::Core
