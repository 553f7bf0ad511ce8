/*
 * Reads the fields of buffer streams, compares objects, hands out their ids, builds the object set
 * of a pass and enumerates primitives. An id taken from a seed cell orders its object, and
 * `objectSetOf` turns that order into the draw order. Primitive ranges are counted on plain
 * integers by one helper and go back to values through the checked `toEnum`. Misuse, such as
 * reading a buffer field of a constant stream, stops with a message instead of returning a value.
 */
#include "Vexlin/GL/Type.hpp"

#include "Vexlin/Core/Fatal.hpp"

#include <string>

namespace Vexlin::GL::Type {

void indexOutOfBounds(std::string_view where, std::int64_t index, std::int64_t size)
{
    // Declared [[noreturn]], so this relies on `fatal` not coming back. Reading entry 4 of a
    // four-entry array reports "(4,4)".
    fatal(std::string(where) + ": index out of bounds (" + std::to_string(index) + "," +
          std::to_string(size) + ")");
}

// --- textual forms and equality ---------------------------------------------------------------

VEXLIN_DEFINE_SHOW_SERVICE(ArrayDesc)
VEXLIN_DEFINE_SHOW_SERVICE(Buffer)
VEXLIN_DEFINE_SHOW_SERVICE(TextureData)

bool operator==(const ArrayDesc& a, const ArrayDesc& b)
{
    return Core::detail::eqStruct(a, b);
}

bool operator!=(const ArrayDesc& a, const ArrayDesc& b)
{
    return !(a == b);
}

bool operator==(const Buffer& a, const Buffer& b)
{
    return Core::detail::eqStruct(a, b);
}

bool operator!=(const Buffer& a, const Buffer& b)
{
    return !(a == b);
}

// --- streams ----------------------------------------------------------------------------------

namespace {

// Shared by the five selectors below; `field` serves only the failure message. The reference must
// not outlive `s`, and the same goes for the result of `streamBuffer`.
const Stream_& bufferStream(const Stream& s, std::string_view field)
{
    if (const Stream_* b = s.getIf<Stream_>()) {
        return *b;
    }
    noRecordSelector(field);
}

} // namespace

StreamType streamType(const Stream& s)
{
    return bufferStream(s, "streamType").streamType;
}

const Buffer& streamBuffer(const Stream& s)
{
    return bufferStream(s, "streamBuffer").streamBuffer;
}

std::int64_t streamArrIdx(const Stream& s)
{
    return bufferStream(s, "streamArrIdx").streamArrIdx;
}

std::int64_t streamStart(const Stream& s)
{
    return bufferStream(s, "streamStart").streamStart;
}

std::int64_t streamLength(const Stream& s)
{
    return bufferStream(s, "streamLength").streamLength;
}

// --- renderer bookkeeping ---------------------------------------------------------------------

RenderState newRenderState(std::size_t unitCount)
{
    // The entries are signed 64-bit, so -1 cannot equal a 32-bit texture name.
    return RenderState{MutableArray<std::int64_t>(unitCount, -1), Cell<V2<std::uint32_t>>({0, 0})};
}

bool operator==(const Object& a, const Object& b)
{
    // Seeds start at 1, so objects of two renderers can share an id and compare equal here;
    // `objectRenderer` tells them apart.
    return a.objectID == b.objectID;
}

bool operator!=(const Object& a, const Object& b)
{
    return a.objectID != b.objectID;
}

Core::Ordering compare(const Object& a, const Object& b)
{
    return Core::compare(a.objectID, b.objectID);
}

bool operator<(const Object& a, const Object& b)
{
    return a.objectID < b.objectID;
}

bool operator<=(const Object& a, const Object& b)
{
    return a.objectID <= b.objectID;
}

bool operator>(const Object& a, const Object& b)
{
    return a.objectID > b.objectID;
}

bool operator>=(const Object& a, const Object& b)
{
    return a.objectID >= b.objectID;
}

const Object& max_(const Object& a, const Object& b)
{
    // With equal ids this gives `b` and `min_` gives `a`, so the pair still yields both arguments.
    return a <= b ? b : a;
}

const Object& min_(const Object& a, const Object& b)
{
    return a <= b ? a : b;
}

Cell<std::int64_t> newObjectIDSeed()
{
    return Cell<std::int64_t>(1);
}

std::int64_t takeObjectID(const Cell<std::int64_t>& seed)
{
    // Copied before `set`, because `get` returns a reference into the box that `set` overwrites. A
    // seed of 1 returns 1 and is left at 2.
    const std::int64_t id = seed.get();
    seed.set(id + 1);
    return id;
}

ObjectSet objectSetOf(DrawObjectMap draws)
{
    std::vector<Action> inOrder;
    inOrder.reserve(draws.size());
    for (const auto& [object, draw] : draws) {
        inOrder.push_back(draw);
    }
    // The closure owns copies of the actions, taken in map order. Changing `drawObjectMap` later
    // does not reach it, so a changed map needs a new set.
    Action drawAll = [inOrder = std::move(inOrder)] {
        for (const Action& draw : inOrder) {
            draw();
        }
    };
    return ObjectSet{std::move(drawAll), std::move(draws)};
}

ObjectSet emptyObjectSet()
{
    // A callable that does nothing, because calling an empty `std::function` would throw.
    return ObjectSet{[] {}, {}};
}

} // namespace Vexlin::GL::Type

// --- enumeration of primitives ----------------------------------------------------------------

namespace Vexlin::Core {

namespace {

using GL::Type::Primitive;
using Prim = BoundedEnum<Primitive>;

// The primitives numbered from `start` in steps of `step` while within `limit` (at most `limit`
// for a step of 0 or more, at least `limit` for a negative step).
std::vector<Primitive> primitiveRange(std::int64_t start, std::int64_t step, std::int64_t limit)
{
    std::vector<Primitive> values;
    const bool up = step >= 0;
    // Tested before the zero step, so a start already past the limit gives an empty range even in
    // steps of 0.
    if (up ? start > limit : start < limit) {
        return values;
    }
    if (step == 0) {
        fatal("Primitive: a range from " + std::string(enumName(Prim::toEnum(start))) +
              " in steps of 0 never ends");
    }
    // `n` stays an integer because it may overshoot: 0 in steps of 4 up to 9 gives 0, 4, 8 and
    // stops at 12, which never reaches `toEnum`.
    for (std::int64_t n = start; up ? n <= limit : n >= limit; n += step) {
        values.push_back(Prim::toEnum(n));
    }
    return values;
}

} // namespace

std::int64_t Prim::fromEnum(Primitive x)
{
    return static_cast<std::int64_t>(x);
}

Primitive Prim::toEnum(std::int64_t n)
{
    // Must precede the cast: the enumeration is stored in 8 bits, so 256 would wrap to the first
    // primitive.
    if (n < 0 || n > fromEnum(maxBound)) {
        fatal("toEnum{Primitive}: tag (" + std::to_string(n) + ") is outside of enumeration's range (0," +
              std::to_string(fromEnum(maxBound)) + ")");
    }
    return static_cast<Primitive>(n);
}

Primitive Prim::succ(Primitive x)
{
    // `toEnum` would also refuse the next position, but with a message that does not name `succ`.
    if (x == maxBound) {
        fatal("succ{Primitive}: tried to take `succ' of last tag in enumeration");
    }
    return toEnum(fromEnum(x) + 1);
}

Primitive Prim::pred(Primitive x)
{
    if (x == minBound) {
        fatal("pred{Primitive}: tried to take `pred' of first tag in enumeration");
    }
    return toEnum(fromEnum(x) - 1);
}

std::vector<Primitive> Prim::enumFrom(Primitive x)
{
    return primitiveRange(fromEnum(x), 1, fromEnum(maxBound));
}

std::vector<Primitive> Prim::enumFromTo(Primitive x, Primitive limit)
{
    return primitiveRange(fromEnum(x), 1, fromEnum(limit));
}

std::vector<Primitive> Prim::enumFromThen(Primitive x, Primitive then)
{
    const std::int64_t step = fromEnum(then) - fromEnum(x);
    // The step's sign picks the end to run to: from 5 then 3 gives 5, 3, 1. Equal arguments give
    // step 0 and end in the fatal error.
    return primitiveRange(fromEnum(x), step, fromEnum(step >= 0 ? maxBound : minBound));
}

std::vector<Primitive> Prim::enumFromThenTo(Primitive x, Primitive then, Primitive limit)
{
    return primitiveRange(fromEnum(x), fromEnum(then) - fromEnum(x), fromEnum(limit));
}

} // namespace Vexlin::Core
