/*
 * Supplies the out-of-line parts of the type descriptions: per-type definitions made by macros,
 * the size of a type, the enumeration of ProvokingVertex and the run-time type identities. The
 * enumeration functions all reduce to integer ranges, which are turned back into values through
 * the checked toEnum. A type identity carries names and two 64-bit fingerprints; constructors hash
 * their names, and an application hashes the fingerprints of its two parts, so equal constructions
 * give equal fingerprints within a program.
 */
#include "Vexlin/Core/Type.hpp"

namespace Vexlin::Core {

VEXLIN_DEFINE_VALUE_SERVICES(Value)
VEXLIN_DEFINE_VALUE_SERVICES(Ty)
VEXLIN_DEFINE_VALUE_SERVICES(Image)
VEXLIN_DEFINE_VALUE_SERVICES(TextureDataType)
VEXLIN_DEFINE_VALUE_SERVICES(TextureType)
VEXLIN_DEFINE_VALUE_SERVICES(MipMap)
VEXLIN_DEFINE_VALUE_SERVICES(PointSize)
VEXLIN_DEFINE_VALUE_SERVICES(CullMode)
VEXLIN_DEFINE_VALUE_SERVICES(PolygonMode)
VEXLIN_DEFINE_VALUE_SERVICES(PolygonOffset)
VEXLIN_DEFINE_VALUE_SERVICES(RasterContext)
VEXLIN_DEFINE_VALUE_SERVICES(Blending)
VEXLIN_DEFINE_VALUE_SERVICES(StencilTest)
VEXLIN_DEFINE_VALUE_SERVICES(StencilTests)
VEXLIN_DEFINE_VALUE_SERVICES(StencilOps)
VEXLIN_DEFINE_VALUE_SERVICES(FragmentOperation)

std::int64_t tySize(const Ty& ty)
{
    // Tuples are flattened recursively and anything else counts as 1: a tuple of one scalar and a
    // tuple of two has size 1 + 2 = 3, and an empty tuple has size 0.
    if (const Tuple* tuple = ty.getIf<Tuple>()) {
        std::int64_t size = 0;
        for (const Ty& member : tuple->members) {
            size += tySize(member);
        }
        return size;
    }
    return 1;
}

// --- ProvokingVertex bounds and enumeration ---------------------------------------------------

namespace {

using PV = BoundedEnum<ProvokingVertex>;

// The values numbered from `start` in steps of `step` while within `limit` (at most `limit`
// for a step of 0 or more, at least `limit` for a negative step).
std::vector<ProvokingVertex> numberRange(std::int64_t start, std::int64_t step, std::int64_t limit)
{
    std::vector<ProvokingVertex> values;
    const bool up = step >= 0;
    // The empty case comes before the check for step 0, so a zero step is fatal only when the
    // start lies within the limit. Otherwise the range is simply empty.
    if (up ? start > limit : start < limit) {
        return values;
    }
    if (step == 0) {
        fatal("ProvokingVertex: a range from " + std::string(enumName(PV::toEnum(start))) +
              " in steps of 0 never ends");
    }
    // Start and limit are both numbers of existing values, so every n visited lies between them
    // and toEnum accepts it.
    for (std::int64_t n = start; up ? n <= limit : n >= limit; n += step) {
        values.push_back(PV::toEnum(n));
    }
    return values;
}

} // namespace

std::int64_t PV::fromEnum(ProvokingVertex x)
{
    return static_cast<std::int64_t>(x);
}

ProvokingVertex PV::toEnum(std::int64_t n)
{
    // The range check must precede the cast, which would accept a number that has no enumerator.
    // Keep the bound in step with the enumeration.
    if (n < 0 || n > 1) {
        fatal("ProvokingVertex.toEnum: no value numbered " + std::to_string(n) + " (numbers 0 .. 1)");
    }
    return static_cast<ProvokingVertex>(n);
}

ProvokingVertex PV::succ(ProvokingVertex x)
{
    // Tested here so that the message names the operation; toEnum would also stop on the number 2,
    // but with its own text.
    if (x == maxBound) {
        fatal("ProvokingVertex.succ: LastVertex has no successor");
    }
    return toEnum(fromEnum(x) + 1);
}

ProvokingVertex PV::pred(ProvokingVertex x)
{
    if (x == minBound) {
        fatal("ProvokingVertex.pred: FirstVertex has no predecessor");
    }
    return toEnum(fromEnum(x) - 1);
}

std::vector<ProvokingVertex> PV::enumFrom(ProvokingVertex x)
{
    return numberRange(fromEnum(x), 1, fromEnum(maxBound));
}

std::vector<ProvokingVertex> PV::enumFromTo(ProvokingVertex x, ProvokingVertex limit)
{
    // A limit before x gives an empty list, since the step is fixed at 1.
    return numberRange(fromEnum(x), 1, fromEnum(limit));
}

std::vector<ProvokingVertex> PV::enumFromThen(ProvokingVertex x, ProvokingVertex then)
{
    // The direction follows from the first two values: from LastVertex then FirstVertex the step
    // is -1 and the range runs down to minBound. Two equal values give step 0, which is fatal here
    // because x never lies beyond maxBound.
    const std::int64_t step = fromEnum(then) - fromEnum(x);
    return numberRange(fromEnum(x), step, fromEnum(step >= 0 ? maxBound : minBound));
}

std::vector<ProvokingVertex> PV::enumFromThenTo(ProvokingVertex x, ProvokingVertex then,
                                                ProvokingVertex limit)
{
    // With x and then both LastVertex and the limit FirstVertex, the step is 0 but the start is
    // already past the limit, so the result is empty rather than fatal.
    return numberRange(fromEnum(x), fromEnum(then) - fromEnum(x), fromEnum(limit));
}

// --- type identities ---------------------------------------------------------------------------

namespace {

// Both names are hashed into each constructor's fingerprints, so changing either one changes all
// of them.
constexpr std::string_view packageName = "vexlin-core-0.1.0";
constexpr std::string_view moduleName = "Vexlin.Core.Type";

// FNV-1a over the bytes, from a given basis.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes)
{
    // The unsigned loop variable keeps bytes from 128 up from being sign-extended before the xor.
    // The result can be passed back in as the basis to continue over further bytes.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The view points into the word itself, which must outlive it, and shows the bytes in the
// machine's own memory order.
std::string_view wordBytes(const std::uint64_t& word)
{
    return {reinterpret_cast<const char*>(&word), sizeof word};
}

constexpr std::uint64_t basisHigh = 0xcbf29ce484222325ULL;
// The same two 32-bit halves as basisHigh, swapped, so that the two passes over the same bytes
// start from different states.
constexpr std::uint64_t basisLow = 0x84222325cbf29ce4ULL;

} // namespace

TypeRep typeConstructor(std::string_view name)
{
    TypeRep rep;
    rep.package = packageName;
    rep.module = moduleName;
    rep.name = name;
    for (auto [basis, target] :
         {std::pair{basisHigh, &rep.fingerprintHigh}, std::pair{basisLow, &rep.fingerprintLow}}) {
        std::uint64_t h = fnv1a(basis, packageName);
        // The zero byte separates the names, so "ab" with "c" and "a" with "bc" hash different
        // bytes. The explicit length 1 is needed because a view made from the literal alone would
        // stop at that byte and be empty.
        h = fnv1a(h, std::string_view("\0", 1));
        h = fnv1a(h, moduleName);
        h = fnv1a(h, std::string_view("\0", 1));
        *target = fnv1a(h, name);
    }
    return rep;
}

TypeRep typeApply(const TypeRep& constructor, const TypeRep& argument)
{
    TypeRep rep = constructor;
    // Arguments accumulate: applying a constructor to a and the result to b leaves the list a, b.
    rep.args.push_back(argument);
    for (auto [basis, target] :
         {std::pair{basisHigh, &rep.fingerprintHigh}, std::pair{basisLow, &rep.fingerprintLow}}) {
        std::uint64_t h = basis;
        // Reads the words from the constructor and argument, not from rep, whose high fingerprint
        // is already overwritten when the low one is computed. The order of the four words is part
        // of the result.
        for (const std::uint64_t* word : {&constructor.fingerprintHigh, &constructor.fingerprintLow,
                                          &argument.fingerprintHigh, &argument.fingerprintLow}) {
            h = fnv1a(h, wordBytes(*word));
        }
        *target = h;
    }
    return rep;
}

const TypeRep& vectorTypeConstructor(int components)
{
    // Built once on the first call, so the returned reference stays valid until program exit. The
    // index is components - 2, which puts V2 at 0.
    static const TypeRep reps[] = {typeConstructor("V2"), typeConstructor("V3"), typeConstructor("V4")};
    if (components < 2 || components > 4) {
        fatal("vectorTypeConstructor: no vector of " + std::to_string(components) + " components");
    }
    return reps[components - 2];
}

// The spelling of T becomes the hashed name, so renaming a type changes its fingerprints. The
// function-local static is built on first use, which avoids depending on the initialisation order
// of other files.
#define VEXLIN_DEFINE_TYPEABLE(T)                                                                            \
    const TypeRep& Typeable<T>::typeRep()                                                                    \
    {                                                                                                        \
        static const TypeRep rep = typeConstructor(#T);                                                      \
        return rep;                                                                                          \
    }
VEXLIN_DEFINE_TYPEABLE(Value)
VEXLIN_DEFINE_TYPEABLE(Ty)
VEXLIN_DEFINE_TYPEABLE(StencilTests)
VEXLIN_DEFINE_TYPEABLE(StencilTest)
VEXLIN_DEFINE_TYPEABLE(StencilOps)
VEXLIN_DEFINE_TYPEABLE(StencilOperation)
VEXLIN_DEFINE_TYPEABLE(ProvokingVertex)
VEXLIN_DEFINE_TYPEABLE(PolygonOffset)
VEXLIN_DEFINE_TYPEABLE(PolygonMode)
VEXLIN_DEFINE_TYPEABLE(PointSpriteCoordOrigin)
VEXLIN_DEFINE_TYPEABLE(PointSize)
VEXLIN_DEFINE_TYPEABLE(LogicOperation)
VEXLIN_DEFINE_TYPEABLE(InputType)
VEXLIN_DEFINE_TYPEABLE(CullMode)
VEXLIN_DEFINE_TYPEABLE(FrontFace)
VEXLIN_DEFINE_TYPEABLE(Filter)
VEXLIN_DEFINE_TYPEABLE(EdgeMode)
VEXLIN_DEFINE_TYPEABLE(ComparisonFunction)
VEXLIN_DEFINE_TYPEABLE(BlendingFactor)
VEXLIN_DEFINE_TYPEABLE(BlendEquation)
#undef VEXLIN_DEFINE_TYPEABLE

} // namespace Vexlin::Core
