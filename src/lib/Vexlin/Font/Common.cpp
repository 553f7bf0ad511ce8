/*
 * Rotates plain vectors immediately, but wraps floats as stage-typed expression constants.
 */
#include "Vexlin/Font/Common.hpp"

namespace Vexlin::Font {

V2F turn(V2F v)
{
    // For example, (3, 1) becomes (1, -3), with its length kept.
    return {v.y, -v.x};
}

Language::Exp<Language::V, float> floatV(float f)
{
    return Language::Const<Language::V>(f);
}

Language::Exp<Language::F, float> floatF(float f)
{
    return Language::Const<Language::F>(f);
}

} // namespace Vexlin::Font
