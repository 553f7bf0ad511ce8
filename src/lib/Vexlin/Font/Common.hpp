#pragma once
// Small helpers shared by the font library's bake code and the text shaders.
//
// The font code works on the engine's single-precision vectors (`V2F`, `V3F`, `V4F` below: the
// element types of `A_V2F` / `A_V4F` mesh arrays and of vector constants), so geometry goes into
// meshes without conversion. `turn` is the one plain vector operation here: the quarter turn
// clockwise, which gives the right-hand normal of a direction of travel.
//
// The other helpers build pipeline-language expressions and compute nothing: `floatV` and
// `floatF` the constant node of a float in the vertex and the fragment stage (the same node, only
// the stage in the type differs), `v2v3` and `v3v4` extend a 2- or 3-vector expression of any
// stage by the homogeneous coordinate: they take the argument apart with `unpack_` and build
// (x, y, 1.0) or (x, y, z, 1.0) with `pack_`, the 1.0 being the constant float node 1.0. A vertex
// placed by a 3 x 3 matrix M reads `v3v4(mulMV_(m, v2v3(p)))`, i.e. (M (x, y, 1), 1).

#include "Vexlin/Core/Type.hpp"
#include "Vexlin/Language.hpp"

namespace Vexlin::Font {

using V2F = Core::V2<float>;
using V3F = Core::V3<float>;
using V4F = Core::V4<float>;

// (x, y) -> (y, -x).
V2F turn(V2F v);

Language::Exp<Language::V, float> floatV(float f);
Language::Exp<Language::F, float> floatF(float f);

template <class S> Language::Exp<S, V3F> v2v3(const Language::Exp<S, V2F>& v)
{
    const Core::V2<Language::Exp<S, float>> c = Language::unpack_(v);
    return Language::pack_(Core::V3<Language::Exp<S, float>>{c.x, c.y, Language::Const<S>(1.0f)});
}

template <class S> Language::Exp<S, V4F> v3v4(const Language::Exp<S, V3F>& v)
{
    const Core::V3<Language::Exp<S, float>> c = Language::unpack_(v);
    return Language::pack_(Core::V4<Language::Exp<S, float>>{c.x, c.y, c.z, Language::Const<S>(1.0f)});
}

} // namespace Vexlin::Font
