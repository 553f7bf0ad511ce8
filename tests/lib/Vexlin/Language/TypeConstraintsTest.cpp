// Value-type constraints: the members of each relation, checked where their boundaries lie.
// Everything here is decided by the compiler; the file holds no run-time test.

#include "Vexlin/Language/TypeConstraints.hpp"

#include <cstdint>
#include <tuple>

using namespace Vexlin::Language::Type;
using Vexlin::Core::V2;
using Vexlin::Core::V3;
using Vexlin::Core::V4;
namespace R = Vexlin::Language::ReifyType;

namespace {

using I32 = std::int32_t;
using U32 = std::uint32_t;
using M22 = V2<V2<float>>;
using M23 = V3<V2<float>>;
using M32 = V2<V3<float>>;
using M33 = V3<V3<float>>;
using M44 = V4<V4<float>>;

// Shapes.
static_assert(vecDim<float> == 1 && vecDim<bool> == 1 && vecDim<V3<U32>> == 3 && vecDim<V4<bool>> == 4);
static_assert(vecDim<M33> == 0 && vecDim<double> == 0 && vecDim<V2<double>> == 0);
static_assert(std::is_same_v<ComponentOf<V2<I32>>, I32> && std::is_same_v<ComponentOf<M23>, float>);
static_assert(std::is_same_v<ComponentOf<U32>, U32> && std::is_same_v<ComponentOf<std::tuple<>>, void>);

// Numeric component types.
static_assert(IsNum<float> && IsNum<I32> && IsNum<U32>);
static_assert(!IsNum<bool> && !IsNum<double> && !IsNum<std::int64_t> && !IsNum<V2<float>>);

// Components: scalars and vectors, never matrices.
static_assert(IsComponent<bool> && IsComponent<V4<bool>> && IsComponent<V2<float>> && IsComponent<V3<U32>>);
static_assert(!IsComponent<M22> && !IsComponent<double> && !IsComponent<std::tuple<float, float>>);
static_assert(IsNumComponent<float> && IsNumComponent<V4<float>> && IsNumComponent<V2<I32>>);
static_assert(!IsNumComponent<bool> && !IsNumComponent<M22>);

// Signed and integral: unsigned cannot be negated, float is not integral.
static_assert(IsSigned<float> && IsSigned<I32> && !IsSigned<U32> && !IsSigned<bool> && !IsSigned<V2<float>>);
static_assert(IsIntegral<I32> && IsIntegral<U32> && !IsIntegral<float> && !IsIntegral<bool>);

// Floating: Float, its vectors and the nine matrices.
static_assert(IsFloating<float> && IsFloating<V2<float>> && IsFloating<V4<float>>);
static_assert(IsFloating<M22> && IsFloating<M33> && IsFloating<M44> && IsFloating<V4<V2<float>>>);
static_assert(!IsFloating<V2<I32>> && !IsFloating<I32> && !IsFloating<bool> && !IsFloating<V2<V2<I32>>>);
static_assert(!IsFloating<double> && !IsFloating<std::tuple<float, float>>);

// IsVecScalar d a c: a scalar c with d = 1, or a vector of d components c.
static_assert(IsVecScalar<1, float, float> && IsVecScalar<4, V4<float>, float> && IsVecScalar<1, bool, bool>);
static_assert(IsVecScalar<2, V2<U32>, U32> && IsVecScalar<3, V3<bool>, bool>);
static_assert(!IsVecScalar<4, float, float> && !IsVecScalar<3, V4<float>, float>);
static_assert(!IsVecScalar<1, V4<float>, float> && !IsVecScalar<4, V4<float>, I32>);
static_assert(!IsVecScalar<2, M22, float> && !IsVecScalar<2, M22, V2<float>> &&
              !IsVecScalar<0, float, float>);
static_assert(!IsVecScalar<1, double, double> && !IsVecScalar<1, std::int64_t, std::int64_t>);

// IsVec: vectors only.
static_assert(IsVec<2, V2<float>, float> && IsVec<4, V4<bool>, bool>);
static_assert(!IsVec<1, float, float> && !IsVec<3, V4<float>, float> && !IsVec<2, M22, float>);

// IsMatVecScalar / IsMatVec: matrices only with component Float.
static_assert(IsMatVecScalar<float, float> && IsMatVecScalar<I32, I32> && IsMatVecScalar<V3<U32>, U32>);
static_assert(IsMatVecScalar<M23, float> && !IsMatVecScalar<M23, V2<float>> && !IsMatVecScalar<float, I32>);
static_assert(IsMatVec<V2<I32>, I32> && IsMatVec<M44, float> && IsMatVec<V4<bool>, bool>);
static_assert(!IsMatVec<float, float> && !IsMatVec<M44, I32> && !IsMatVec<V2<V2<I32>>, I32>);

// IsMat m h w: m is n inner vectors h of k floats; w is the float vector of length n.
static_assert(IsMat<M22, V2<float>, V2<float>> && IsMat<M33, V3<float>, V3<float>>);
static_assert(IsMat<M23, V2<float>, V3<float>> && IsMat<M32, V3<float>, V2<float>>);
static_assert(IsMat<V4<V2<float>>, V2<float>, V4<float>>);
static_assert(!IsMat<M23, V3<float>, V2<float>> && !IsMat<M23, V2<float>, V2<float>>);
static_assert(!IsMat<V2<V2<I32>>, V2<I32>, V2<I32>> && !IsMat<V2<float>, float, V2<float>>);

// Type-level lists.
static_assert(IsFloatTuple<ZZ> && IsFloatTuple<TCons<float, ZZ>> &&
              IsFloatTuple<TCons<float, TCons<float, ZZ>>>);
static_assert(!IsFloatTuple<TCons<V4<float>, ZZ>> && !IsFloatTuple<TCons<float, TCons<I32, ZZ>>>);
static_assert(!IsFloatTuple<float> && !IsFloatTuple<TCons<float, float>>);

static_assert(IsColorOutput<ZZ> && IsColorOutput<TCons<Color<V4<float>>, TCons<Color<float>, ZZ>>>);
static_assert(!IsColorOutput<TCons<Depth, ZZ>> && !IsColorOutput<TCons<Color<float>, TCons<Stencil, ZZ>>>);

// Frame buffer layouts: colour images, or depth and/or stencil first and colour images after.
using Col = Color<V4<float>>;
static_assert(IsValidOutput<TCons<Col, ZZ>> && IsValidOutput<TCons<Col, TCons<Color<U32>, ZZ>>>);
static_assert(IsValidOutput<TCons<Depth, TCons<Col, ZZ>>> && IsValidOutput<TCons<Depth, ZZ>>);
static_assert(IsValidOutput<TCons<Stencil, TCons<Col, ZZ>>>);
static_assert(IsValidOutput<TCons<Depth, TCons<Stencil, TCons<Col, ZZ>>>> &&
              IsValidOutput<TCons<Depth, TCons<Stencil, ZZ>>>);
static_assert(!IsValidOutput<ZZ> && !IsValidOutput<TCons<Col, TCons<Depth, ZZ>>>);
static_assert(!IsValidOutput<TCons<Stencil, TCons<Depth, TCons<Col, ZZ>>>>);
static_assert(!IsValidOutput<TCons<Depth, TCons<Depth, ZZ>>> && !IsValidOutput<TCons<float, ZZ>>);

// Mip settings against a texture's capability.
static_assert(IsMipValid<TexMip, TexMip> && IsMipValid<TexMip, TexNoMip> && IsMipValid<TexNoMip, TexNoMip>);
static_assert(!IsMipValid<TexNoMip, TexMip> && !IsMipValid<TexMip, float>);

// Named texture slots hold no multisample textures.
static_assert(IsValidTextureSlot<R::Regular<float>> && IsValidTextureSlot<R::Shadow<float>>);
static_assert(IsValidTextureSlot<R::Buffer<U32>> && IsValidTextureSlot<R::Regular<I32>>);
static_assert(!IsValidTextureSlot<R::MultiSample<float>> && !IsValidTextureSlot<R::MultiSample<I32>>);
static_assert(!IsValidTextureSlot<float> && !IsValidTextureSlot<R::Regular<double>>);

// NoConstraint admits anything.
static_assert(NoConstraint<void> && NoConstraint<std::tuple<double>>);

} // namespace
