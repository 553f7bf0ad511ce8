/*
 * Overloads picked by the argument's marker type turn mip-map settings and raster contexts into IR
 * values, and two builders wrap depth and stencil operations.
 */
#include "Vexlin/Language/Type.hpp"

namespace Vexlin::Language::Type {

Core::MipMap convertMipMap(const MipMap<TexNoMip>& /*mip*/)
{
    return Core::NoMip{};
}

Core::MipMap convertMipMap(const MipMap<TexMip>& mip)
{
    // Both kinds hold the same two numbers, so only the kind separates them: AutoMip(0, 4) gives
    // Core::AutoMip{0, 4}, Mip(0, 4) gives Core::Mip{0, 4}.
    if (mip.kind == MipMap<TexMip>::Kind::AutoMip) {
        return Core::AutoMip{mip.first, mip.second};
    }
    return Core::Mip{mip.first, mip.second};
}

FragmentOp<Depth> DepthOp(Core::ComparisonFunction function, bool writeDepth)
{
    // The tag's constructor is explicit, so it must be named; a bare {} would not compile.
    return {detail::Internal{}, Core::DepthOp{function, writeDepth}};
}

FragmentOp<Stencil> StencilOp(const Core::StencilTests& tests, const Core::StencilOps& front,
                              const Core::StencilOps& back)
{
    return {detail::Internal{}, Core::StencilOp{tests, front, back}};
}

Core::RasterContext convertRasterCtx(const PointCtx& ctx)
{
    return Core::PointCtx{ctx.ctxPointSize, ctx.ctxFadeThresholdSize, ctx.ctxSpriteCoordOrigin};
}

Core::RasterContext convertRasterCtx(const LineCtx& ctx)
{
    return Core::LineCtx{ctx.ctxLineWidth, ctx.ctxProvokingVertex_};
}

Core::RasterContext convertRasterCtx(const TriangleCtx& ctx)
{
    // Initialised by position, so the order here must follow Core::TriangleCtx.
    return Core::TriangleCtx{ctx.ctxCullMode, ctx.ctxPolygonMode, ctx.ctxPolygonOffset,
                             ctx.ctxProvokingVertex};
}

} // namespace Vexlin::Language::Type
