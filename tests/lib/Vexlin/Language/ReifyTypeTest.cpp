// Type reflection: node types, input types and constants of the value types, tuples, sampler
// types and tuple indices.

#include "Vexlin/Language/ReifyType.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Vexlin::Language::ReifyType;
using Vexlin::Core::InputType;
using Vexlin::Core::show;
using Vexlin::Core::V2;
using Vexlin::Core::V3;
using Vexlin::Core::V4;

namespace {

using I32 = std::int32_t;
using U32 = std::uint32_t;
using M22 = V2<V2<float>>;
using M23 = V3<V2<float>>;
using M32 = V2<V3<float>>;
using M44 = V4<V4<float>>;

using F2D = Sampler<Tex2D, SingleTex, Regular<float>, RGBA>;

// ---------------------------------------------------------------------------------------------
// Which types the reflection interfaces admit.

// The scalar, vector and matrix types have a constant form; tuples and other host types do not.
static_assert(IsScalar<bool> && IsScalar<U32> && IsScalar<I32> && IsScalar<float>);
// Vectors may hold any of the four component types; a matrix is a vector of float vectors.
static_assert(IsScalar<V4<bool>> && IsScalar<V2<U32>> && IsScalar<V3<I32>> && IsScalar<M23> && IsScalar<M44>);
// Samplers satisfy IsScalar, the wider concept, but not IsScalarValue. They have a node type like
// a scalar, yet no constant can be made from them.
static_assert(IsScalar<F2D> && !IsScalarValue<F2D>);
static_assert(!IsScalar<double> && !IsScalar<std::int64_t> && !IsScalar<int*> && !IsScalar<char>);
// The component limits apply inside vectors as well: no double, no integer matrices, and no
// nesting deeper than a vector of vectors.
static_assert(!IsScalar<V2<double>> && !IsScalar<V2<V2<I32>>> && !IsScalar<V2<V2<V2<float>>>>);
static_assert(!IsScalar<std::tuple<float, float>> && !IsScalar<std::tuple<>>);
// Qualifiers and references are not stripped, so generic code has to pass the plain value type.
static_assert(!IsScalar<const float> && !IsScalar<float&>);

// Tuples of 0 and 2 .. 9 components, nested or not; never of one or ten.
using Nine = std::tuple<float, I32, U32, bool, V2<float>, V3<float>, V4<float>, M22, M44>;
using Ten = std::tuple<float, float, float, float, float, float, float, float, float, float>;
// The nine-component case is the upper limit and mixes scalars, vectors and matrices.
static_assert(GPU<std::tuple<>> && GPU<std::tuple<float, V4<float>>> && GPU<Nine>);
static_assert(GPU<std::tuple<std::tuple<float, float>, bool>> && GPU<std::tuple<F2D, std::tuple<>>>);
// The size rule also applies to inner tuples: the outer tuple in the last case has two components,
// but its first is a tuple of one.
static_assert(!GPU<std::tuple<float>> && !GPU<Ten> && !GPU<std::tuple<std::tuple<float>, float>>);
// One unsupported component disqualifies the whole tuple, and a std::pair does not count as a
// tuple of two.
static_assert(!GPU<std::tuple<float, double>> && !GPU<std::pair<float, float>> && !GPU<double>);

// IsTuple looks at the shape alone.
static_assert(IsTuple<std::tuple<>> && IsTuple<std::tuple<double, char>> && IsTuple<Nine>);
// The size limits still hold here, while component types are ignored: a tuple of double and char
// passes above, and a tuple of one float fails.
static_assert(!IsTuple<std::tuple<float>> && !IsTuple<Ten> && !IsTuple<float> && !IsTuple<F2D>);

// Vertex streams carry neither booleans nor samplers nor the empty tuple.
static_assert(SGPU<I32> && SGPU<U32> && SGPU<float> && SGPU<V4<U32>> && SGPU<M44>);
// The ban on booleans reaches into vectors: V2 and V4 of bool are refused like bool itself.
static_assert(!SGPU<bool> && !SGPU<V2<bool>> && !SGPU<V4<bool>> && !SGPU<F2D>);
static_assert(SGPU<std::tuple<V3<float>, V2<float>>> && SGPU<std::tuple<std::tuple<float, I32>, U32>>);
// One barred component is enough to refuse the tuple, even next to an accepted one.
static_assert(!SGPU<std::tuple<V3<float>, bool>> && !SGPU<std::tuple<>> && !SGPU<std::tuple<float, F2D>>);

// ---------------------------------------------------------------------------------------------
// Node types and input types of the 25 scalar, vector and matrix types.

struct Reflected {
    // Both fields are text, so a failed comparison prints a readable type name.
    std::string inputType;
    std::string nodeType;
};

template <class T> Reflected reflect()
{
    // The enumerator's value is used as an index into the name table, so the table must follow the
    // order of the enumeration.
    return {std::string(Vexlin::Core::EnumInfo<InputType>::names[static_cast<std::size_t>(toType<T>())]),
            show(tupleType<T>())};
}

template <class... Ts> std::vector<Reflected> reflectAll()
{
    // Braced initialisation evaluates left to right, so results come out in the order of the type
    // arguments. The test below relies on this to pair them with its list of names.
    return {reflect<Ts>()...};
}

TEST(Reflection, ScalarVectorAndMatrixTypesHaveTheirOwnInputType)
{
    // This list and the expected names are matched by position alone; a type added to one needs
    // its name at the same place in the other.
    const auto got = reflectAll<bool, V2<bool>, V3<bool>, V4<bool>, U32, V2<U32>, V3<U32>, V4<U32>, I32,
                                V2<I32>, V3<I32>, V4<I32>, float, V2<float>, V3<float>, V4<float>,
                                V2<V2<float>>, V3<V2<float>>, V4<V2<float>>, V2<V3<float>>, V3<V3<float>>,
                                V4<V3<float>>, V2<V4<float>>, V3<V4<float>>, V4<V4<float>>>();
    // In the matrix names the first digit is the length of the inner vectors and the second their
    // number: V3<V2<float>> is M23F and V2<V3<float>> is M32F.
    const char* expected[] = {"Bool", "V2B",  "V3B",  "V4B",   "Word", "V2U",  "V3U", "V4U",  "Int",
                              "V2I",  "V3I",  "V4I",  "Float", "V2F",  "V3F",  "V4F", "M22F", "M23F",
                              "M24F", "M32F", "M33F", "M34F",  "M42F", "M43F", "M44F"};
    // Must stop the test on a mismatch, since the loop indexes expected by the size of got.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(got[i].inputType, expected[i]);
        EXPECT_EQ(got[i].nodeType, std::string("Single ") + expected[i]);
    }
}

TEST(Reflection, ConstantsHoldTheValueComponentForComponent)
{
    // The extreme integers check width and sign: the largest U32 must print as 4294967295, not as
    // -1, and the smallest I32 keeps its sign. Negative numbers are put in parentheses, both alone
    // and as vector components.
    const std::pair<Vexlin::Core::Value, std::string> cases[] = {
        {toValue(true), "VBool True"},
        {toValue(V2<bool>{true, false}), "VV2B (V2 True False)"},
        {toValue(std::numeric_limits<U32>::max()), "VWord 4294967295"},
        {toValue(V4<U32>{0, 1, 2, 3}), "VV4U (V4 0 1 2 3)"},
        {toValue(std::numeric_limits<I32>::min()), "VInt (-2147483648)"},
        {toValue(V3<I32>{-1, 0, 1}), "VV3I (V3 (-1) 0 1)"},
        {toValue(-0.5f), "VFloat (-0.5)"},
        {toValue(V4<float>{0, 0, 0, 1}), "VV4F (V4 0.0 0.0 0.0 1.0)"},
        // Three inner vectors of two floats, and two of three: inner vectors keep their order.
        {toValue(M23{{1, 2}, {3, 4}, {5, 6}}), "VM23F (V3 (V2 1.0 2.0) (V2 3.0 4.0) (V2 5.0 6.0))"},
        {toValue(M32{{1, 2, 3}, {4, 5, 6}}), "VM32F (V2 (V3 1.0 2.0 3.0) (V3 4.0 5.0 6.0))"},
        {toValue(M44{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
         "VM44F (V4 (V4 1.0 0.0 0.0 0.0) (V4 0.0 1.0 0.0 0.0) (V4 0.0 0.0 1.0 0.0) (V4 0.0 0.0 0.0 1.0))"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(show(value), text);
    }
}

// ---------------------------------------------------------------------------------------------
// Tuples.

TEST(Reflection, TupleNodeTypesListTheComponentsInOrderWithoutFlattening)
{
    // Nested tuples stay nested in the text: ((float, float), bool) shows an inner Tuple followed
    // by Single Bool, not three components in a row. An empty tuple is still listed as a
    // component.
    const std::pair<std::string, std::string> cases[] = {
        {show(tupleType<std::tuple<>>()), "Tuple []"},
        {show(tupleType<std::tuple<float, V4<float>>>()), "Tuple [Single Float,Single V4F]"},
        {show(tupleType<std::tuple<std::tuple<float, float>, bool>>()),
         "Tuple [Tuple [Single Float,Single Float],Single Bool]"},
        {show(tupleType<std::tuple<bool, std::tuple<>>>()), "Tuple [Single Bool,Tuple []]"},
        {show(tupleType<std::tuple<F2D, I32>>()), "Tuple [Single FTexture2D,Single Int]"},
        {show(tupleType<Nine>()),
         "Tuple [Single Float,Single Int,Single Word,Single Bool,Single V2F,Single V3F,"
         "Single V4F,Single M22F,Single M44F]"},
    };
    for (const auto& [got, expected] : cases) {
        EXPECT_EQ(got, expected);
    }
    // The size counts leaves, not top-level components: the inner pair adds 2 and the bool 1,
    // giving 3, although the outer tuple has two entries.
    EXPECT_EQ(Vexlin::Core::tySize(tupleType<std::tuple<std::tuple<float, float>, bool>>()), 3);
}

// Addresses are compared here, not contents. Code that tests descriptors by pointer, as the tuple
// node tests do, depends on one object per node type.
TEST(Reflection, NodeTypesAreSharedForTheLifeOfTheProgram)
{
    // Expression nodes keep a pointer to their type's node type.
    using Pair = std::tuple<float, bool>;
    using F2DRed = Sampler<Tex2D, SingleTex, Regular<float>, Red>;
    EXPECT_EQ(&tupleType<Pair>(), &tupleType<Pair>());
    EXPECT_EQ(&tupleType<float>(), &tupleType<float>());
    // The two samplers are different C++ types but differ only in arity, which the node type does
    // not record, so they share one object.
    EXPECT_EQ(&tupleType<F2D>(), &tupleType<F2DRed>());
}

// ---------------------------------------------------------------------------------------------
// Sampler types.

// Sampler types differ in their first three markers only; the arity does not change them.
static_assert(toType<F2D>() == InputType::FTexture2D);
// Red, RG and RGB are each checked against the result given for RGBA, while the next two lines
// change the component type and with it the input type.
static_assert(toType<Sampler<Tex2D, SingleTex, Regular<float>, Red>>() == InputType::FTexture2D);
static_assert(toType<Sampler<Tex2D, SingleTex, Regular<float>, RG>>() == InputType::FTexture2D);
static_assert(toType<Sampler<Tex2D, SingleTex, Regular<float>, RGB>>() == InputType::FTexture2D);
static_assert(toType<Sampler<Tex2D, SingleTex, Regular<I32>, RGBA>>() == InputType::ITexture2D);
static_assert(toType<Sampler<Tex2D, SingleTex, Regular<U32>, RGBA>>() == InputType::UTexture2D);
static_assert(toType<Sampler<Tex2D, CubeTex, Regular<float>, RGBA>>() == InputType::FTextureCube);
static_assert(toType<Sampler<Tex2D, CubeTex, Shadow<float>, Red>>() == InputType::STextureCube);
// A buffer sampler is spelled with the one-dimensional, single-texture markers; the Buffer marker
// is what selects the buffer input type.
static_assert(toType<Sampler<Tex1D, SingleTex, Buffer<U32>, RGBA>>() == InputType::UTextureBuffer);
static_assert(toType<Sampler<Tex2D, ArrayTex, MultiSample<I32>, RGBA>>() == InputType::ITexture2DMSArray);
static_assert(toType<Sampler<TexRect, SingleTex, Shadow<float>, Red>>() == InputType::STexture2DRect);

// Combinations without a sampler input type, and malformed markers, are no sampler types.
static_assert(!IsSamplerType<Sampler<Tex3D, ArrayTex, Regular<float>, RGBA>>);
// Shadow samplers exist neither in three dimensions nor, as the next line shows, with an integer
// component.
static_assert(!IsSamplerType<Sampler<Tex3D, SingleTex, Shadow<float>, Red>>);
static_assert(!IsSamplerType<Sampler<Tex2D, SingleTex, Shadow<I32>, Red>>);
static_assert(!IsSamplerType<Sampler<TexRect, ArrayTex, Regular<float>, RGBA>>);
static_assert(!IsSamplerType<Sampler<Tex2D, SingleTex, Regular<double>, RGBA>>);
static_assert(!IsSamplerType<Sampler<Tex2D, SingleTex, Regular<float>, int>>);
// The markers are positional: exchanging dimension and layer count gives no sampler type, though
// both markers are valid in their own places.
static_assert(!IsSamplerType<Sampler<SingleTex, Tex2D, Regular<float>, RGBA>>);
static_assert(!IsSamplerType<Sampler<Tex2D, SingleTex, float, RGBA>>);

// An empty carrier for a pack of types. Passing it by value lets the collecting functions deduce
// the pack from an argument while their other template arguments are given explicitly.
template <class... Ts> struct List {
};
using Texels =
    List<Regular<float>, Regular<I32>, Regular<U32>, Shadow<float>, Shadow<I32>, Shadow<U32>,
         MultiSample<float>, MultiSample<I32>, MultiSample<U32>, Buffer<float>, Buffer<I32>, Buffer<U32>>;

template <class D, class L, class K> void collectSampler(std::vector<InputType>& out)
{
    // The discarded branch is never instantiated, so toType is not asked about a combination that
    // has no input type. One arity, RGBA, is enough because arity does not affect the result.
    if constexpr (IsSamplerType<Sampler<D, L, K, RGBA>>) {
        out.push_back(toType<Sampler<D, L, K, RGBA>>());
    }
}
// D and L are given explicitly and Ks is deduced from the list; the fold then tries each texel
// marker in turn.
template <class D, class L, class... Ks> void collectTexels(std::vector<InputType>& out, List<Ks...>)
{
    (collectSampler<D, L, Ks>(out), ...);
}
template <class D, class... Ls> void collectArrays(std::vector<InputType>& out, List<Ls...>)
{
    (collectTexels<D, Ls>(out, Texels{}), ...);
}

TEST(Reflection, EverySamplerInputTypeBelongsToExactlyOneMarkerCombination)
{
    // Four dimensions, three layer markers and twelve texel markers give 144 combinations to try;
    // only the admitted ones add an entry.
    std::vector<InputType> found;
    using Arrays = List<SingleTex, ArrayTex, CubeTex>;
    collectArrays<Tex1D>(found, Arrays{});
    collectArrays<Tex2D>(found, Arrays{});
    collectArrays<Tex3D>(found, Arrays{});
    collectArrays<TexRect>(found, Arrays{});

    // The entries arrive in marker order and need sorting into enumeration order. Duplicates are
    // kept on purpose: two combinations with the same input type make found longer than the
    // expected list, and a type nobody produces makes it shorter.
    std::sort(found.begin(), found.end());
    std::vector<InputType> samplerTypes;
    // Assumes that the sampler input types are contiguous in the enumeration, with STexture1D
    // first and UTexture2DRect last. A new sampler type placed outside this range would not be
    // expected here.
    for (int i = static_cast<int>(InputType::STexture1D); i <= static_cast<int>(InputType::UTexture2DRect);
         ++i) {
        samplerTypes.push_back(static_cast<InputType>(i));
    }
    EXPECT_EQ(found, samplerTypes);
}

TEST(Reflection, SamplersHaveNodeAndInputTypesButNoConstant)
{
    EXPECT_EQ(show(tupleType<F2D>()), "Single FTexture2D");
    EXPECT_EQ(show(tupleType<Sampler<Tex1D, ArrayTex, Shadow<float>, Red>>()), "Single STexture1DArray");
    using U3D = Sampler<Tex3D, SingleTex, Regular<U32>, RG>;
    EXPECT_EQ(toType<U3D>(), InputType::UTexture3D);

    // Generic, so that samplers of different types go through the same check.
    auto messageOf = [](auto sampler) -> std::string {
        // The call compiles for a sampler and fails only when run, so the failure is caught and
        // returned as a value to inspect.
        const TestSupport::Failure f = TestSupport::failure([&] { toValue(sampler); });
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        // The fallback text differs from the expected message, so a call that raises nothing fails
        // the comparison in the caller.
        return f.raised ? f.message : "no failure";
    };
    EXPECT_EQ(messageOf(F2D{}), "toValue Sampler is not implemented yet");
    EXPECT_EQ(messageOf(Sampler<TexRect, SingleTex, Shadow<float>, Red>{}),
              "toValue Sampler is not implemented yet");
}

TEST(Reflection, EverySamplerShowsTheSameFixedText)
{
    // The text does not depend on the markers: a 2D float sampler and a one-dimensional integer
    // buffer print the same words.
    EXPECT_EQ(show(F2D{}), "Sampler dim layerCount t ar");
    EXPECT_EQ(show(Sampler<Tex1D, SingleTex, Buffer<I32>, Red>{}), "Sampler dim layerCount t ar");
    // Inside a larger form it is not wrapped.
    EXPECT_EQ(show(std::vector<F2D>{F2D{}}), "[Sampler dim layerCount t ar]");
}

// ---------------------------------------------------------------------------------------------
// Tuple indices count from the last component.

using Triple = std::tuple<float, V2<float>, bool>;
// An index i in a tuple of n components selects position n - 1 - i, so for this triple index 0
// gives position 2, the bool.
static_assert(std::is_same_v<TupComponent<tix0.index, Triple>, bool>);
static_assert(std::is_same_v<TupComponent<tix1.index, Triple>, V2<float>>);
static_assert(std::is_same_v<TupComponent<tix2.index, Triple>, float>);
// The same index selects a different position in a shorter tuple: with two components, tix1 is the
// first, whereas in the triple it is the middle one.
static_assert(std::is_same_v<TupComponent<tix1.index, std::tuple<I32, U32>>, I32>);
// At the largest size, index 8 reaches position 0, the float, and index 0 the trailing M44.
static_assert(std::is_same_v<TupComponent<tix8.index, Nine>, float> &&
              std::is_same_v<TupComponent<0, Nine>, M44>);
// The index must be smaller than the number of components, so an empty tuple has no valid index at
// all.
static_assert(IsTupIdxOf<2, Triple> && !IsTupIdxOf<3, Triple> && !IsTupIdxOf<0, std::tuple<>>);
static_assert(!IsTupIdxOf<0, float>);
static_assert(std::is_same_v<SuccTupIdx<SuccTupIdx<ZeroTupIdx>>, TupIdx<2>>);
static_assert(tupIdxToInt(tix0) == 0 && tupIdxToInt(tix5) == 5 && tupIdxToInt(tix8) == 8);

// ---------------------------------------------------------------------------------------------
// Run-time type identities.

std::vector<std::string> argumentNames(const Vexlin::Core::TypeRep& rep)
{
    // Collects the names of the direct arguments only; the arguments of an argument are dropped,
    // so a V4<float> inside a tuple appears as just V4.
    std::vector<std::string> names;
    for (const auto& a : rep.args) {
        names.push_back(a.name);
    }
    return names;
}

TEST(ReifyIdentities, ComponentsVectorsAndMatricesComposeTheCoreVectorIdentities)
{
    namespace Core = Vexlin::Core;
    // These names differ from the input type names: I32 is Int32 here but Int in the reflection,
    // and U32 is Word32 rather than Word.
    for (const auto& [rep, name] :
         std::vector<std::pair<const Core::TypeRep*, std::string>>{{&typeIdentity<bool>(), "Bool"},
                                                                   {&typeIdentity<I32>(), "Int32"},
                                                                   {&typeIdentity<U32>(), "Word32"},
                                                                   {&typeIdentity<float>(), "Float"}}) {
        EXPECT_EQ(rep->name, name);
        EXPECT_EQ(rep->module, "Vexlin.Language.ReifyType");
        EXPECT_EQ(rep->package, "vexlin-edsl-0.1.0");
    }
    // V2 at Float is the core's V2 applied to the language's Float (also through the core's own
    // lookup), a matrix a vector applied to a vector.
    const Core::TypeRep& v2f = typeIdentity<V2<float>>();
    // Equal addresses show that both lookups reach the same object, not merely two equal
    // descriptions.
    EXPECT_EQ(&v2f, &Core::typeRepOf<V2<float>>());
    EXPECT_EQ(v2f.name, "V2");
    // The vector constructor belongs to the core package, while its Float argument belongs to the
    // language package checked above.
    EXPECT_EQ(v2f.package, "vexlin-core-0.1.0");
    EXPECT_EQ(v2f.module, "Vexlin.Core.Type");
    EXPECT_EQ(argumentNames(v2f), std::vector<std::string>{"Float"});
    const Core::TypeRep& m23 = typeIdentity<M23>();
    EXPECT_EQ(m23.name, "V3");
    // Guards the access to args[0] on the next line.
    ASSERT_EQ(m23.args.size(), 1u);
    // The matrix's single argument carries the fingerprint of V2 at Float, so identities are built
    // up from the identities of their parts.
    EXPECT_EQ(m23.args[0].fingerprintLow, v2f.fingerprintLow);
    // Changing only the argument changes the fingerprint, and the next line shows the same for
    // changing only the vector constructor.
    EXPECT_NE(typeIdentity<V2<I32>>().fingerprintLow, v2f.fingerprintLow);
    EXPECT_NE(typeIdentity<V3<float>>().fingerprintHigh, v2f.fingerprintHigh);
}

TEST(ReifyIdentities, TuplesAndSamplersApplyTheirConstructorToTheirParts)
{
    const auto& pair = typeIdentity<std::tuple<float, V4<float>>>();
    // The name has one comma fewer than there are components: one for a pair, eight for the
    // nine-component tuple below, and none for the empty tuple.
    EXPECT_EQ(pair.name, "(,)");
    EXPECT_EQ(argumentNames(pair), (std::vector<std::string>{"Float", "V4"}));
    EXPECT_EQ(typeIdentity<std::tuple<>>().name, "()");
    EXPECT_TRUE(typeIdentity<std::tuple<>>().args.empty());
    EXPECT_EQ(typeIdentity<Nine>().name, "(,,,,,,,,)");

    const auto& sampler = typeIdentity<F2D>();
    EXPECT_EQ(sampler.name, "Sampler");
    EXPECT_EQ(sampler.module, "Vexlin.Language.ReifyType");
    EXPECT_EQ(argumentNames(sampler), (std::vector<std::string>{"Tex2D", "SingleTex", "Regular", "RGBA"}));
    // The texel marker is itself an applied type, so its component type is found one level down,
    // in the arguments of the third argument.
    EXPECT_EQ(argumentNames(sampler.args[2]), std::vector<std::string>{"Float"});
    using U3DRed = Sampler<Tex3D, SingleTex, Regular<U32>, Red>;
    EXPECT_EQ(argumentNames(typeIdentity<U3DRed>().args[2]), std::vector<std::string>{"Word32"});
    // The arity is part of the identity, though not of the reflection.
    using F2DRed = Sampler<Tex2D, SingleTex, Regular<float>, Red>;
    // Node and input types merge samplers that differ only in arity, but identities keep them
    // apart, so the two cannot stand in for each other when comparing types.
    EXPECT_NE(typeIdentity<F2DRed>().fingerprintLow, sampler.fingerprintLow);
    EXPECT_EQ(toType<F2DRed>(), toType<F2D>());
}

} // namespace
