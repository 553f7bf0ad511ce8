// The back-end's records: stream and input types, array sizes, textual forms and readers of the
// enumerations and records, the enumeration of primitives, object identity, cells and the
// renderer bookkeeping helpers, and the raw-memory layout of vectors.

#include "Vexlin/GL/Type.hpp"

#include "lib/Vexlin/Core/ReadTestSupport.hpp"
#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Vexlin::GL::Type;
using CoreTest::showAt;
using TestSupport::fatalMessage;
using Vexlin::Core::BoundedEnum;
using Vexlin::Core::show;

namespace {

using Prim = BoundedEnum<Primitive>;

// The cast turns position i into an enumerator, so this holds only for enumerations numbered 0, 1,
// 2 and so on in the order of their name table. The element count comes from that table, so a new
// enumerator joins the tests below as soon as it has a name.
template <class E> std::vector<E> allOf()
{
    std::vector<E> values;
    for (std::size_t i = 0; i < Vexlin::Core::EnumInfo<E>::names.size(); ++i) {
        values.push_back(static_cast<E>(i));
    }
    return values;
}

// Ranges are compared as text, so a failing expectation prints primitive names instead of raw
// enumerator values. An empty list gives "[]".
std::string names(const std::vector<Primitive>& ps)
{
    std::string out;
    Vexlin::Core::showList(out, ps);
    return out;
}

// Six floats of 4 bytes make the 24 bytes given as the array size. The 3 is only a number stored
// in the record: nothing here calls GL, so no context is needed.
Buffer floatBuffer()
{
    return Buffer{{{ArrayDesc{ArrayType::ArrFloat, 6, 0, 24}}}, 3};
}

TEST(StreamTypes, MatchTheInputTypesOfTheSameName)
{
    // The text check ties each pair together by name, for example Word with TWord, and the
    // conversion back must land on the type it started from.
    for (StreamType t : allOf<StreamType>()) {
        const InputType input = fromStreamType(t);
        EXPECT_EQ('T' + show(input), show(t));
        EXPECT_EQ(toStreamType(input), t);
    }
    // Two fixed pairs are written out by hand, so the conversions are also checked without going
    // through the printed names.
    EXPECT_EQ(fromStreamType(StreamType::TWord), InputType::Word);
    EXPECT_EQ(toStreamType(InputType::M23F), StreamType::TM23F);
    // Not each input type can be streamed: booleans and samplers have no stream type, and the
    // conversion answers with an empty optional instead of failing.
    for (InputType t : {InputType::Bool, InputType::V4B, InputType::STexture1D, InputType::FTexture2D,
                        InputType::UTexture2DRect}) {
        EXPECT_EQ(toStreamType(t), std::nullopt) << show(t);
    }
}

TEST(ArrayTypes, ElementSizes)
{
    // The table is indexed by the enumerator's value, so it needs one entry per array type, in
    // declaration order. The 2 in the last place belongs to ArrHalf, which takes half the space of
    // a float.
    const std::vector<std::int64_t> sizes{1, 2, 4, 1, 2, 4, 4, 2};
    for (ArrayType t : allOf<ArrayType>()) {
        EXPECT_EQ(sizeOfArrayType(t), sizes[static_cast<std::size_t>(t)]) << show(t);
    }
}

TEST(BackendText, EnumerationsAndRecords)
{
    // The first argument of showAt is the precedence of the surrounding context. At 11 a record is
    // wrapped in parentheses and at 10 it is not, while a bare enumerator stays unwrapped even at
    // 11. A negative field value such as -8 gets no parentheses inside a record, and the largest
    // 32-bit object name must print as unsigned.
    const std::vector<std::pair<std::string, std::string>> cases{
        {show(StreamType::TM34F), "TM34F"},
        {showAt(11, Primitive::TriangleStripAdjacency), "TriangleStripAdjacency"},
        {showAt(11, ArrayType::ArrHalf), "ArrHalf"},
        {show(ArrayDesc{ArrayType::ArrFloat, 6, 0, 24}),
         "ArrayDesc {arrType = ArrFloat, arrLength = 6, arrOffset = 0, arrSize = 24}"},
        {showAt(11, ArrayDesc{ArrayType::ArrWord16, 5, -8, 10}),
         "(ArrayDesc {arrType = ArrWord16, arrLength = 5, arrOffset = -8, arrSize = 10})"},
        {show(floatBuffer()), "Buffer {bufArrays = fromList [ArrayDesc {arrType = ArrFloat, arrLength = 6, "
                              "arrOffset = 0, arrSize = 24}], bufGLObj = 3}"},
        {showAt(11, Buffer{{}, 4294967295u}), "(Buffer {bufArrays = fromList [], bufGLObj = 4294967295})"},
        {showAt(10, Buffer{{}, 0}), "Buffer {bufArrays = fromList [], bufGLObj = 0}"},
        {showAt(10, TextureData{7}), "TextureData {textureObject = 7}"},
        {showAt(11, TextureData{7}), "(TextureData {textureObject = 7})"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got, want);
    }
    std::string list;
    Vexlin::Core::showList(list, std::vector<StreamType>{StreamType::TWord, StreamType::TV2U});
    EXPECT_EQ(list, "[TWord,TV2U]");
}

TEST(BackendEquality, DescriptorsFieldByFieldAndBuffersArraysFirst)
{
    const ArrayDesc d{ArrayType::ArrFloat, 6, 0, 24};
    EXPECT_EQ(d, (ArrayDesc{ArrayType::ArrFloat, 6, 0, 24}));
    // Each descriptor differs from d in exactly one field, so an equality that skipped a field
    // would fail for the matching entry.
    for (const ArrayDesc& other :
         {ArrayDesc{ArrayType::ArrInt32, 6, 0, 24}, ArrayDesc{ArrayType::ArrFloat, 7, 0, 24},
          ArrayDesc{ArrayType::ArrFloat, 6, 4, 24}, ArrayDesc{ArrayType::ArrFloat, 6, 0, 28}}) {
        EXPECT_NE(d, other) << show(other);
    }
    EXPECT_EQ(floatBuffer(), floatBuffer());
    // The three unequal buffers cover one array more, the same array under another GL object, and
    // no array at all.
    EXPECT_NE(floatBuffer(), (Buffer{{{d, d}}, 3}));
    EXPECT_NE(floatBuffer(), (Buffer{{{d}}, 4}));
    EXPECT_NE(floatBuffer(), (Buffer{{}, 3}));
}

TEST(BackendRead, EnumerationNamesInAnyParentheses)
{
    // Each case gives a precedence, the input, and the expected value and unread rest on either
    // side of a bar, or "none" when nothing can be read. Names match as whole words and by case:
    // "TV2" is too short, "TV2Fa" too long and "tv2f" wrongly cased. Blanks and nested parentheses
    // are accepted around a name, but an unclosed one makes the read fail.
    ReadTest::checkCases<StreamType>({
        {0, "  (( TV2F ) ) more words", "TV2F| more words"},
        {11, "TV2F,TWord", "TV2F|,TWord"},
        {11, "TM44F", "TM44F|"},
        {0, "TV2", "none"},
        {0, "tv2f", "none"},
        {0, "TV2Fa", "none"},
        {0, "(TV2F", "none"},
        {0, "TV3Fx", "none"},
    });
    ReadTest::checkCases<Primitive>(
        {{0, "LineListAdjacency)", "LineListAdjacency|)"}, {0, "Points", "none"}});
    ReadTest::checkCases<ArrayType>({{11, " ((ArrWord8))", "ArrWord8|"}, {0, "ArrWord", "none"}});

    using Vexlin::Core::readsListOf;
    // The reader returns a list of possible readings, so a size of 1 means that the text was
    // understood in exactly one way. The size is asserted first because element 0 is used right
    // after it.
    const auto list = readsListOf<StreamType>("[TWord,TV2U]");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value, (std::vector<StreamType>{StreamType::TWord, StreamType::TV2U}));
    const auto empty = readsListOf<StreamType>("[ ]");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].value.empty());
    // Parentheses may surround the list as well as its elements, and the text after the closing
    // one is handed back with its leading blank.
    const auto wrapped = readsListOf<ArrayType>("( [ (ArrHalf) , ArrInt8 ] ) rest");
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].value, (std::vector<ArrayType>{ArrayType::ArrHalf, ArrayType::ArrInt8}));
    EXPECT_EQ(wrapped[0].rest, " rest");
}

TEST(BackendRead, EveryPrintedFormReadsBack)
{
    using Vexlin::Core::readsListOf;
    using Vexlin::Core::readWhole;
    // The element type is taken from the vector passed in, so one lambda serves all three
    // enumerations. A failed ASSERT returns from the lambda only, and the checks of the other
    // enumerations still run.
    const auto check = [](auto values) {
        using E = typename decltype(values)::value_type;
        // Values are printed at precedence 11, the strictest context used in these tests, and must
        // still be readable as a whole text.
        for (E e : values) {
            EXPECT_EQ(readWhole<E>(showAt(11, e)).value, e);
        }
        std::string text;
        Vexlin::Core::showList(text, values);
        const auto back = readsListOf<E>(text);
        ASSERT_EQ(back.size(), 1u) << text;
        EXPECT_EQ(back[0].value, values);
    };
    check(allOf<StreamType>());
    check(allOf<Primitive>());
    check(allOf<ArrayType>());
}

TEST(PrimitiveEnumeration, StepsAndBounds)
{
    using P = Primitive;
    // The expected values fix the numbering that the range tests rely on: TriangleStrip is 0,
    // PointList is 5 and LineListAdjacency is 9, which makes ten primitives.
    EXPECT_EQ(Prim::minBound, P::TriangleStrip);
    EXPECT_EQ(Prim::maxBound, P::LineListAdjacency);
    EXPECT_EQ(Prim::succ(P::LineList), P::PointList);
    EXPECT_EQ(Prim::pred(P::TriangleList), P::TriangleStrip);
    EXPECT_EQ(Prim::toEnum(9), P::LineListAdjacency);
    EXPECT_EQ(Prim::fromEnum(P::PointList), 5);

    // Stepping past either end is a fatal failure and doesn't wrap around. The tags -1 and 10 are
    // the nearest ones outside 0 to 9, so they test both limits exactly.
    EXPECT_EQ(fatalMessage([] { Prim::succ(P::LineListAdjacency); }),
              "succ{Primitive}: tried to take `succ' of last tag in enumeration");
    EXPECT_EQ(fatalMessage([] { Prim::pred(P::TriangleStrip); }),
              "pred{Primitive}: tried to take `pred' of first tag in enumeration");
    EXPECT_EQ(fatalMessage([] { Prim::toEnum(-1); }),
              "toEnum{Primitive}: tag (-1) is outside of enumeration's range (0,9)");
    EXPECT_EQ(fatalMessage([] { Prim::toEnum(10); }),
              "toEnum{Primitive}: tag (10) is outside of enumeration's range (0,9)");
}

TEST(PrimitiveEnumeration, Ranges)
{
    using P = Primitive;
    // The second argument of the "then" forms sets the step. LineList then TriangleFan is 4 then
    // 2, a step of -2, giving 4, 2, 0. TriangleStrip then LineStrip is 0 then 3, giving 0, 3, 6,
    // 9. With a limit, values past it are dropped: 3 then 5 up to 4 leaves only 3, and 4 then 5 up
    // to 2 is empty because the start already lies beyond the limit.
    const std::vector<std::pair<std::vector<P>, std::string>> cases{
        {Prim::enumFrom(P::TriangleStripAdjacency),
         "[TriangleStripAdjacency,TriangleListAdjacency,LineStripAdjacency,LineListAdjacency]"},
        {Prim::enumFromTo(P::TriangleFan, P::LineList), "[TriangleFan,LineStrip,LineList]"},
        {Prim::enumFromTo(P::PointList, P::LineStrip), "[]"},
        {Prim::enumFromThen(P::LineList, P::TriangleFan), "[LineList,TriangleFan,TriangleStrip]"},
        {Prim::enumFromThen(P::TriangleStrip, P::LineStrip),
         "[TriangleStrip,LineStrip,TriangleStripAdjacency,"
         "LineListAdjacency]"},
        {Prim::enumFromThenTo(P::LineStrip, P::PointList, P::LineList), "[LineStrip]"},
        {Prim::enumFromThenTo(P::LineList, P::PointList, P::TriangleFan), "[]"},
        {Prim::enumFromThenTo(P::LineListAdjacency, P::LineStripAdjacency, P::TriangleStripAdjacency),
         "[LineListAdjacency,LineStripAdjacency,TriangleListAdjacency,TriangleStripAdjacency]"},
        // A step of 0 from beyond the limit is empty; it never reaches the refusal below.
        {Prim::enumFromThenTo(P::PointList, P::PointList, P::LineList), "[]"},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(names(got), want);
    }
    // With a step of 0 the range would repeat LineList forever, so it is refused. In the second
    // call the limit 5 lies ahead of the start 4 and can never be reached, so it gets the same
    // message.
    EXPECT_EQ(fatalMessage([] { Prim::enumFromThen(P::LineList, P::LineList); }),
              "Primitive: a range from LineList in steps of 0 never ends");
    EXPECT_EQ(fatalMessage([] { Prim::enumFromThenTo(P::LineList, P::LineList, P::PointList); }),
              "Primitive: a range from LineList in steps of 0 never ends");
}

// Builds an object from the parts that these tests vary. Each call makes its own enabled cell, so
// two objects share one only if one was copied from the other.
Object object(std::string slot, std::int64_t id, bool enabled = true)
{
    return Object{ByteString(std::move(slot)), {}, id, Cell<bool>(enabled)};
}

TEST(Objects, EqualAndOrderedByIdAlone)
{
    // a and b agree in id but differ in slot name and enabled flag, while a and c agree in slot
    // name but differ in id. A comparison that looked at anything besides the id would give a
    // wrong answer for one of the pairs.
    const Object a = object("stream1", 4);
    const Object b = object("textMesh", 4, false);
    const Object c = object("stream1", 5);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_EQ(compare(a, b), Vexlin::Core::Ordering::EQ);
    EXPECT_EQ(compare(a, c), Vexlin::Core::Ordering::LT);
    EXPECT_EQ(compare(c, b), Vexlin::Core::Ordering::GT);
    EXPECT_EQ(CoreTest::relations(a, c), "1100");
    EXPECT_EQ(CoreTest::relations(a, b), "0101");
    // Of two objects with the same id the maximum is the second argument, the minimum the first.
    EXPECT_EQ(max_(a, b).objectSlotName, ByteString("textMesh"));
    EXPECT_EQ(min_(a, b).objectSlotName, ByteString("stream1"));
    EXPECT_EQ(max_(c, a).objectID, 5);

    // The set treats b as a duplicate of a, since neither orders before the other, so three
    // insertions leave two elements with id 4 in front.
    std::set<Object> set{c, a, b};
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->objectID, 4);
}

TEST(Objects, CopiesShareTheEnabledCell)
{
    const Object a = object("stream1", 1);
    const Object copy = a;
    // The cell can be set through a const object because it is a handle to shared storage.
    // Switching off the copy therefore switches off the original too.
    copy.objectEnabledIORef.set(false);
    EXPECT_FALSE(a.objectEnabledIORef.get());
}

TEST(Objects, IdsStartAtOneAndAreNeverReused)
{
    const Cell<std::int64_t> seed = newObjectIDSeed();
    // Taking an id returns the current value and then advances the seed, so after three takes the
    // seed holds 4, the next id to be given out.
    EXPECT_EQ(seed.get(), 1);
    EXPECT_EQ(takeObjectID(seed), 1);
    EXPECT_EQ(takeObjectID(seed), 2);
    EXPECT_EQ(takeObjectID(seed), 3);
    EXPECT_EQ(seed.get(), 4);
}

TEST(ObjectSets, DrawInAscendingIdWhateverTheInsertionOrder)
{
    std::string drawn;
    DrawObjectMap draws;
    // Each action appends its own id, so the resulting text records the order of the calls.
    // Inserting 6, 4, 5 must draw as "456" because the map is ordered by object id.
    for (std::int64_t id : {6, 4, 5}) {
        draws.emplace(object("s", id), [&drawn, id] { drawn += std::to_string(id); });
    }
    const ObjectSet set = objectSetOf(draws);
    set.drawObject();
    EXPECT_EQ(drawn, "456");
    EXPECT_EQ(set.drawObjectMap.size(), 3u);

    const ObjectSet empty = emptyObjectSet();
    // Drawing an empty set must simply do nothing.
    empty.drawObject();
    EXPECT_TRUE(empty.drawObjectMap.empty());
}

TEST(RenderStates, FreshStateAndTheUnitCache)
{
    const RenderState state = newRenderState(4);
    // A fresh state has a target size of zero and -1 in each unit entry. No texture has that name,
    // so an entry of -1 can't be mistaken for a bound texture, not even for texture 0.
    EXPECT_EQ(state.renderTargetSize.get(), (V2<std::uint32_t>{0, 0}));
    ASSERT_EQ(state.textureUnitState.size(), 4);
    for (std::int64_t u = 0; u < 4; ++u) {
        EXPECT_EQ(state.textureUnitState.read(u), -1);
    }
    // A copied state is a second handle to the same cells: writes through the copy show in the
    // original, and filling through the original shows in the copy.
    const RenderState copy = state;
    copy.textureUnitState.write(2, 7);
    copy.renderTargetSize.set({1024, 768});
    EXPECT_EQ(state.textureUnitState.read(2), 7);
    EXPECT_EQ(state.renderTargetSize.get(), (V2<std::uint32_t>{1024, 768}));
    state.textureUnitState.fill(-1);
    EXPECT_EQ(copy.textureUnitState.read(2), -1);

    // With four units the valid indices are 0 to 3. The message gives the offending index and then
    // the size, and reads and writes are checked separately.
    EXPECT_EQ(fatalMessage([&] { state.textureUnitState.read(4); }),
              "src\\lib\\Vexlin\\GL\\Type (MutableArray.read): index out of bounds (4,4)");
    EXPECT_EQ(fatalMessage([&] { state.textureUnitState.write(-1, 0); }),
              "src\\lib\\Vexlin\\GL\\Type (MutableArray.write): index out of bounds (-1,4)");
}

TEST(Streams, BufferFieldsOnlyOnTheBufferAlternative)
{
    const Stream buffered = Stream_{StreamType::TV3F, floatBuffer(), 0, 10, 100};
    EXPECT_EQ(streamType(buffered), StreamType::TV3F);
    EXPECT_EQ(streamBuffer(buffered), floatBuffer());
    EXPECT_EQ(streamArrIdx(buffered), 0);
    EXPECT_EQ(streamStart(buffered), 10);
    EXPECT_EQ(streamLength(buffered), 100);

    // A constant stream has no buffer fields, so each selector must fail and name itself in the
    // message instead of returning a default.
    const Stream constant = ConstV4F{{0.0f, 0.0f, 0.0f, 1.0f}};
    EXPECT_EQ(fatalMessage([&] { streamType(constant); }), "No match in record selector streamType");
    EXPECT_EQ(fatalMessage([&] { streamBuffer(constant); }), "No match in record selector streamBuffer");
    EXPECT_EQ(fatalMessage([&] { streamArrIdx(constant); }), "No match in record selector streamArrIdx");
    EXPECT_EQ(fatalMessage([&] { streamStart(constant); }), "No match in record selector streamStart");
    EXPECT_EQ(fatalMessage([&] { streamLength(constant); }), "No match in record selector streamLength");

    // The constant alternatives are numbered like the stream types; the buffer one comes last.
    EXPECT_EQ(Stream(ConstM34F{}).index(), static_cast<std::size_t>(StreamType::TM34F));
    // The constants take alternatives 0 to 20, which leaves 21 for the buffer.
    EXPECT_EQ(buffered.index(), 21u);
}

TEST(UniformSetters, OneAlternativePerInputType)
{
    // The setter writes to this local by reference, so calling it through the variant has a
    // visible effect.
    float stored = 0.0f;
    const UniformSetter setter =
        UniformAccess<SetterForm, InputType::Float>{[&stored](float v) { stored = v; }};
    EXPECT_EQ(setter.index(), static_cast<std::size_t>(InputType::Float));
    ASSERT_NE(setter.accessIf<InputType::Float>(), nullptr);
    (*setter.accessIf<InputType::Float>())(2.5f);
    EXPECT_EQ(stored, 2.5f);
    // Asking for an alternative that isn't held gives a null pointer, so callers must test the
    // result before they call through it.
    EXPECT_EQ(setter.accessIf<InputType::V2F>(), nullptr);

    const UniformGetter getter =
        UniformAccess<GetterForm, InputType::FTexture2D>{[] { return TextureData{9}; }};
    EXPECT_EQ(getter.index(), static_cast<std::size_t>(InputType::FTexture2D));
    EXPECT_EQ((*getter.accessIf<InputType::FTexture2D>())().textureObject, 9u);

    // The names follow the input types; the samplers other than FTexture2D carry nothing.
    EXPECT_EQ((UniformAccess<SetterForm, InputType::M43F>::name), "SM43F");
    EXPECT_EQ((UniformAccess<SetterForm, InputType::STexture1D>::name), "SSTexture1D");
    EXPECT_EQ((UniformAccess<SetterForm, InputType::UTexture2DRect>::name), "SUTexture2DRect");
    EXPECT_EQ(std::tuple_size_v<decltype(UniformAccess<SetterForm, InputType::ITexture2D>::fields)>, 0u);
    // One alternative exists for each of the 61 input types, which is what lets the index of a
    // setter equal the number of its type.
    EXPECT_EQ(std::variant_size_v<UniformSetter::Alt>, 61u);
}

TEST(MemoryLayout, PackedComponentsAndMatricesAsVectorsOfVectors)
{
    // A V3 of floats takes 12 bytes without padding, so five of them take 60. A vector padded to
    // 16 bytes would break the offsets used below.
    EXPECT_EQ(sizeOf<V3<float>> * 5, 60);
    std::array<float, 15> vectors{};
    pokeElemOff(vectors.data(), 2, V3<float>{1.0f, 2.0f, 3.0f});
    EXPECT_EQ(vectors[6], 1.0f); // element 2 starts at byte 24
    EXPECT_EQ(vectors[8], 3.0f);
    EXPECT_EQ(peekByteOff<V3<float>>(vectors.data(), 24), (V3<float>{1.0f, 2.0f, 3.0f}));
    // Element offset 0 must mean the same address as a plain read.
    EXPECT_EQ(peekElemOff<V3<float>>(vectors.data(), 0), peek<V3<float>>(vectors.data()));

    // Component 1 of inner vector 2 of a V4 of V4 lies at byte 36.
    std::array<float, 16> matrix{};
    // Float 9 is 2 * 4 + 1, which is inner vector z and component y.
    matrix[9] = 42.0f;
    EXPECT_EQ(peek<V4<V4<float>>>(matrix.data()).z.y, 42.0f);
    const V3<V3<float>> m33{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, {7.0f, 8.0f, 9.0f}};
    std::array<std::byte, 36> bytes{};
    pokeByteOff(bytes.data(), 0, m33);
    EXPECT_EQ(peek<V3<V3<float>>>(bytes.data()), m33);
    // The bytes written must equal the object's own bytes, so a matrix in host memory already has
    // the layout that is copied out.
    EXPECT_EQ(std::memcmp(bytes.data(), &m33, sizeof m33), 0);
    // This is the library's own constant. C++ alignments are powers of two, so 12 can't be used
    // where the language expects an alignment.
    EXPECT_EQ(alignmentOf<V3<V3<float>>>, 12);

    // A V2 of floats reads back as its first and then its second component.
    float two[2] = {};
    poke(two, V2<float>{-1.5f, 0.25f});
    EXPECT_EQ(two[0], -1.5f);
    EXPECT_EQ(two[1], 0.25f);
}

} // namespace
