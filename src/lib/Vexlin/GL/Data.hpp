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
// Each upload runs the array's provider once. The memory it hands out then may change or go
// (the provider promises it valid only while its callback runs), so what the host must know of
// an array later is recorded from that one run, beside the sub-upload from the same memory: for
// an array of an unsigned type, which a draw may take indices from, the `IndexRecord` of the
// indices the GL now holds (`bufSources`, replaced by every write of the array; nothing for
// other types). The buffer keeps no provider.
//
// Index reads. An indexed draw reads a range of its index array and every index there must name one
// of its vertices, or GL reads past the vertex arrays (undefined: Mesa clamps, other drivers may
// read foreign memory). `addObject` checks the range and the indices in it against the record when
// the object is added and claims the range (`claimIndexRead`); the draws keep the claim and the
// array lists it weakly. `updateBuffer` runs the providers of the fitting pairs before the first
// position outside the buffer once each, one inside the other, so that every memory handed out
// stays valid to the end of the update: it records each array from its memory, and before any GL
// call refuses the whole update with the user error "updateBuffer: index <i> at position <p> of
// array <a> is outside the <n> vertices of a draw that reads it" when a pair would break a claim
// still held; then it writes the arrays from that same memory. (A provider that hands out nothing
// leaves its array as it was.) The check sits with the write, not with the draw: the failure names
// the call that made the fault, and a frame stays free of host reads. A claim lapses with the last
// draw holding it (the object's removal), so the array may take any indices again. A record made
// by hand keeps nothing on the host: its indices are taken as they are.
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
//
// Render objects (DataObjects.cpp). An object is one drawable attached to a named input slot of a
// renderer: `addObject` checks what it is given against what the slot declares and, once every
// check has passed, prepares the object for every drawing pass that reads the slot (in ascending
// pass-node order) and puts it in the slot's set and in each pass's object set. Checks, in order,
// before anything changes: an unknown slot prints `WARNING: unknown slot name: "<slot>"` and gives
// the shared `nullObject()` (no id taken, no GL call); then the primitive against the slot's fetch
// kind, the streams' input types against the slot's attribute table, at least one buffer stream and
// equal buffer-stream lengths (the vertex count), an unsigned index type; then that every range
// lies within its array: each buffer stream's vertices `streamStart` .. `streamStart` +
// `streamLength` - 1 among the whole vertices its array holds ("addObject: stream "<name>"
// (start <s>, length <l>) does not fit in the <n> vertices of its array"), the index range among
// the elements of the index array ("addObject: index range (start <s>, length <l>) does not fit
// in the <n> elements of its array"), so the vertex count is one the streams can really read; and
// last every index the draw reads below the vertex count ("addObject: index <i> at position <p> of
// the index array is outside the <n> vertices of the draw", the first such index), each refusal
// a user error. The ranges are checked against the buffer records and the indices against the
// record the index buffer keeps of what the GL holds (see Index reads), whatever the provider's
// memory holds now, so the checks make no GL call and run no provider. Ids come from the
// renderer's counter once the object is ready: a refused object leaves no gap, and ids are never
// reused.
//
// Per pass the object gets one vertex-array object, made at add time and left bound, recording its
// buffer streams (the attributes the pass's program uses, in name order) and its element buffer,
// and one draw action. A frame runs the pass's draw actions in ascending id; a disabled object's
// action reads its flag and makes no GL call. An enabled one uploads every renderer-wide uniform
// the pass's program uses (name order), then its own uniforms (in the order they were named),
// binds its vertex-array object, sets its constant streams (a constant is GL context state, not
// vertex-array state, so setting it only at add time would leak the last-added object's value
// into every object's draws) and draws: glDrawArrays from vertex 0, or glDrawElements at the
// index array's offset plus the first index times the index size. Locations and upload actions
// are worked out at add time: the renderer's tables never change after compilation, so a frame
// makes no lookup.
//
// An object's own uniforms are typed from the union of all slots' uniform tables (the slot first
// in name order winning a name), so a name only another slot declares still gets a setter; a name
// no slot declares gets none, and a name listed twice counts once. Every uniform value starts at
// its type's default, also an object's own ones.
//
// `removeObject` takes an object out of its slot and out of every pass that reads the slot; it
// makes no GL call and frees nothing (vertex-array objects are never deleted; the claims its draws
// held on index arrays lapse with them), and removing it again changes nothing. An object remembers
// the renderer that made it: removing an object of another renderer, or the null object, does
// nothing. `enableObject` writes the object's flag, which takes effect at the next frame; the null
// object's flag stays false.

#include "Vexlin/GL/Type.hpp"
#include "platform/Bitmap.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Vexlin::GL::Data {

// ---------------------------------------------------------------------------------------------
// Vertex buffers.

// One new GL buffer holding the arrays back to back, described in list order.
Type::Buffer compileBuffer(const std::vector<Type::Array>& arrays);

// Rewrites array `position` of the buffer with the array of each pair, in list order, each
// provider run once; refused first, with no GL call, when it would break an index read a draw
// holds.
void updateBuffer(const Type::Buffer& buffer,
                  const std::vector<std::pair<std::int64_t, Type::Array>>& updates);

// The claim of an indexed draw on index array `position` (an unsigned type, `read` within it):
// an equal claim some draw still holds, or, once the indices the GL holds in the range are
// checked against `read.vertices` (the user error of `addObject` names the first that is not
// below), a new one listed with the array. No GL call and no provider run; null for a record made
// by hand, which is not checked.
std::shared_ptr<const Type::IndexRead> claimIndexRead(const Type::Buffer& buffer, std::int64_t position,
                                                      const Type::IndexRead& read);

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

// ---------------------------------------------------------------------------------------------
// Render objects.

// Attaches an object to `slotName` of the renderer: drawn as `primitive`, indexed when
// `indices` is given, with one stream per attribute the slot declares, and its own setters for
// `objectUniforms` (uploaded in that order). Needs the GL context current.
Type::Object addObject(const Type::Renderer& renderer, const Core::ByteString& slotName,
                       Type::Primitive primitive, const std::optional<Type::IndexStream>& indices,
                       const Type::NameMap<Type::Stream>& streams,
                       const std::vector<Core::ByteString>& objectUniforms);

// The object `addObject` gives for a slot the renderer lacks: empty slot name, no setters, id 0,
// disabled; one value shared for the whole run. It lies in no slot and no pass.
const Type::Object& nullObject();

// Takes `object` out of its slot and out of every pass that reads the slot; no GL call.
void removeObject(const Type::Renderer& renderer, const Type::Object& object);

// Lets `object` be drawn (true) or not (false) from the next frame on.
void enableObject(const Type::Object& object, bool enabled);

} // namespace Vexlin::GL::Data
