#pragma once
// GPU data: vertex buffers that hold several typed arrays back to back, their update in place and
// the queries of their layout, and 2D textures uploaded from 8-bit bitmaps.
//
// Buffers. `compileBuffer` lays the arrays out in list order from byte 0 with no padding, whatever
// the element sizes (three bytes then floats put the floats at offset 3), takes the GPU storage
// once for the total size (GL_STATIC_DRAW, no data), then fills each array with one sub-upload
// straight from the memory its data provider hands out, the last array first. An empty list
// still makes a buffer, of size 0. The `Buffer` record it returns never changes: `updateBuffer`
// rewrites arrays at the places recorded there and never reallocates. An update pair whose array
// has another element type (by alternative, not by width) or another element count than its
// entry is skipped without a word and its provider is not run; a position outside the buffer is
// a fatal error (the bounds failure of `Util::arrayDescAt`), the pairs before it being written
// and the buffer left bound. Every pair is taken in list order, so of two writes to one array
// the later stays. Both operations leave GL_ARRAY_BUFFER bound to 0 when they return. The
// queries read only the record and fail on a bad position like the update does.
//
// Textures. `compileTexture2DRGBAF` makes a GL_RGBA8 2D texture from a bitmap of 3 channels
// (sent as GL_RGB, alpha 1) or 4 (GL_RGBA) of unsigned bytes, row 0 at t = 0, with the unpack
// alignment set to 1 so rows of any length are read as they lie. The texture is made and given
// its wrap modes (clamped to the edge or repeating), filters (trilinear with mipmaps, linear
// otherwise) and level range (0 .. floor(log2 of the larger side) with mipmaps, 0 otherwise)
// before the bitmap is examined: a bitmap with row padding is refused with a pattern failure,
// then one with another channel count with "unsupported texture format!". A bitmap whose larger
// side is 0 has level 0 as its top level. `updateTexture2DRGBAF` replaces level 0 of an existing
// texture (same checks) and leaves its parameters alone. Both leave the texture bound to
// GL_TEXTURE_2D of the active unit and the unpack alignment at 1.
//
// The operations run their GL calls when called, with the GL context current; none reads the GL
// error state. Buffers and uploaded textures are never deleted by the engine.

#include "Vexlin/GL/Type.hpp"
#include "platform/Bitmap.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vexlin::GL::Data {

// ---------------------------------------------------------------------------------------------
// Vertex buffers.

// One new GL buffer holding the arrays back to back, described in list order.
Type::Buffer compileBuffer(const std::vector<Type::Array>& arrays);

// Rewrites array `position` of the buffer with the array of each pair, in list order.
void updateBuffer(const Type::Buffer& buffer,
                  const std::vector<std::pair<std::int64_t, Type::Array>>& updates);

// The number of arrays of the buffer.
std::int64_t bufferSize(const Type::Buffer& buffer);
// The element count (not the byte size) and the element type of array `position`.
std::int64_t arraySize(const Type::Buffer& buffer, std::int64_t position);
Type::ArrayType arrayType(const Type::Buffer& buffer, std::int64_t position);

// ---------------------------------------------------------------------------------------------
// 2D textures from bitmaps.

// A new 2D texture of the bitmap; with `mipmaps` a full mip-map chain, with `clamp` edges clamped
// (repeating otherwise).
Type::TextureData compileTexture2DRGBAF(bool mipmaps, bool clamp, const Platform::Bitmap& bitmap);

// Replaces level 0 of `texture` with the bitmap (its size is not compared with the texture's);
// with `mipmaps` the chain is generated again.
void updateTexture2DRGBAF(const Type::TextureData& texture, bool mipmaps, const Platform::Bitmap& bitmap);

} // namespace Vexlin::GL::Data
