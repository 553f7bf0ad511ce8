// The mesh model and the mesh file format: exact encodings, round trips of every attribute kind
// and primitive, the reading rules, and hostile or broken files with their failure texts.

#include "Vexlin/GL/Mesh.hpp"
#include "support/FatalFailure.hpp"
#include "support/ScratchFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vexlin::GL::Mesh;
using Vexlin::Core::ByteString;

namespace {

using Bytes = std::vector<std::byte>;

// The cast keeps the low eight bits, so 255 becomes the byte ff and a character such as 'a' its
// code. That lets tags and name bytes share one list.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

// Joins the pieces in the order given; an empty piece adds nothing. The tests build whole files
// from it, so the order of the arguments is the order of the fields in the file.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Eight bytes, most significant first: count(1) is 00 00 00 00 00 00 00 01. The bytes come from
// the same writer that encodes meshes, so the byte order itself is pinned by the literal hex in
// TheUvExampleIsFortyEightBytes, not by the tests that use this helper.
Bytes count(std::int64_t n)
{
    Platform::BinaryWriter w;
    w.count(n);
    return w.bytes();
}

// The characters alone, with neither length nor terminator. A name in a file needs count(size) in
// front of it, which callers add themselves.
Bytes text(std::string_view s)
{
    Bytes out;
    for (char c : s) {
        out.push_back(static_cast<std::byte>(c));
    }
    return out;
}

// Copies the values as they lie in memory. Array data in the file has its low byte first (0.5f is
// 00 00 00 3f), unlike the counts, so this gives the file's bytes on a little-endian host.
template <class T> Bytes raw(std::initializer_list<T> values)
{
    Bytes out(values.size() * sizeof(T));
    // An empty list may have a null data pointer, and memcpy requires valid pointers even for a
    // size of zero.
    if (!out.empty()) {
        std::memcpy(out.data(), std::data(values), out.size());
    }
    return out;
}

// The encoding without a file. The round trip tests compare it with what saveMesh put on disk and
// with the re-encoding of what was read.
Bytes encode(const Mesh& mesh)
{
    Platform::BinaryWriter w;
    putMesh(w, mesh);
    return w.bytes();
}

// Turns each byte into two digits, high half first: 3f gives v >> 4 = 3 and v & 15 = 15, so "3f".
// Comparing these strings makes a mismatch readable in the test output.
std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::byte b : bytes) {
        const auto v = std::to_integer<unsigned>(b);
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// The decoded mesh, or "fail <position>: <reason>".
struct Decoded {
    // Filled with whatever getMesh returned, even after a failure, so it means something only when
    // the failure text is empty.
    Mesh mesh;
    std::string failure;
};

// The reader records a failure instead of throwing it, so failure() has to be asked after getMesh
// has run. The span refers to the caller's bytes without owning them.
Decoded decode(const Bytes& bytes)
{
    Platform::BinaryReader in(std::span<const std::byte>(bytes.data(), bytes.size()));
    Decoded d{getMesh(in), ""};
    if (const auto& f = in.failure()) {
        d.failure = "fail " + std::to_string(f->position) + ": " + f->reason;
    }
    return d;
}

std::filesystem::path scratch(const std::string& name)
{
    // Created on the first call and shared by the tests of this process, so two tests that pick
    // the same name work on the same path.
    static const TestSupport::ScratchDir dir("zintra-mesh");
    return dir / name;
}

using TestSupport::readFile;
using TestSupport::writeFile;

// "name:Kind:n" per attribute, then the primitive with its indices.
std::string describe(const Mesh& mesh)
{
    std::string out;
    for (const auto& [name, attribute] : mesh.mAttributes) {
        // The init capture gives the lambda an ordinary reference, because not every compiler lets
        // a lambda capture a structured binding directly.
        std::visit([&, &name = name](const auto& a) { out += name.bytes + ":" + std::string(a.name) + ":"; },
                   attribute.alt);
        // The length counts elements, not floats or bytes: one V2F prints as 1. Values are left
        // out of the text, which is why the round trips compare encodings as well.
        out += std::to_string(attributeLength(attribute)) + " ";
    }
    std::visit([&](const auto& p) { out += p.name; }, mesh.mPrimitive.alt);
    // The pointer is null for a primitive without indices. An indexed primitive with an empty
    // array gives a valid pointer and prints its name alone, as in "P_TrianglesI".
    if (const Indices* indices = primitiveIndices(mesh.mPrimitive)) {
        for (std::int32_t i : *indices) {
            out += ' ' + std::to_string(i);
        }
    }
    return out;
}

// One vertex and one index naming it. The null last member marks a mesh that has not been
// uploaded.
Mesh uvMesh()
{
    return Mesh{{{"uv", A_V2F{{V2F{0.5f, 1.0f}}}}}, P_TrianglesI{{0}}, nullptr};
}

// ---------------------------------------------------------------------------------------------
// Model

TEST(MeshModel, NamesAreOrderedAsUnsignedBytesWithPrefixesFirst)
{
    // Inserted out of order, so the sequence below comes from the map's own comparison. As a
    // signed char, 80 would be -128 and sort ahead of "B" (42 hex); as an unsigned byte it is 128
    // and comes last.
    Mesh mesh{{{"b", A_Float{}},
               {"ab", A_Float{}},
               {"\x80", A_Float{}},
               {"a", A_Float{}},
               {"B", A_Float{}},
               {"", A_Float{}}},
              P_Points{},
              nullptr};
    std::vector<std::string> names;
    for (const auto& [name, attribute] : mesh.mAttributes) {
        names.push_back(name.bytes);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "ab", "b", "\x80"}));
}

TEST(MeshModel, MatrixAndVectorArraysShareOneLayout)
{
    // An M22F of n elements, a V4F of n and a Float of 4n occupy the same bytes.
    const MeshAttribute m22 = A_M22F{{M22F{{1, 2}, {3, 4}}, M22F{{5, 6}, {7, 8}}}};
    const MeshAttribute v4 = A_V4F{{V4F{1, 2, 3, 4}, V4F{5, 6, 7, 8}}};
    const MeshAttribute f = A_Float{{1, 2, 3, 4, 5, 6, 7, 8}};
    Platform::BinaryWriter a, b, c;
    putAttribute(a, m22);
    putAttribute(b, v4);
    putAttribute(c, f);
    // Skipping one byte drops the kind tag, where the encodings differ. What remains is the same
    // byte count, 32, and the same 32 bytes: 2 * 16 for the matrices and the vectors, 8 * 4 for
    // the floats. Padding inside M22F would break this.
    EXPECT_EQ(Bytes(a.bytes().begin() + 1, a.bytes().end()), Bytes(b.bytes().begin() + 1, b.bytes().end()));
    EXPECT_EQ(Bytes(a.bytes().begin() + 1, a.bytes().end()), Bytes(c.bytes().begin() + 1, c.bytes().end()));
    // Equal bytes do not mean equal lengths: the 32 bytes are two matrices but eight floats, since
    // each kind divides by its own element size.
    EXPECT_EQ(attributeLength(m22), 2u);
    EXPECT_EQ(attributeLength(f), 8u);
}

TEST(MeshModel, CopiesShareTheirArrays)
{
    const Mesh a = uvMesh();
    const Mesh b = a;
    // Comparing addresses, not values, tells a shared array from a deep copy with equal contents.
    EXPECT_EQ(a.mAttributes.at("uv").get<A_V2F>().values.data(),
              b.mAttributes.at("uv").get<A_V2F>().values.data());
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(MeshFileWrite, TheUvExampleIsFortyEightBytes)
{
    // Line by line: the attribute count; the name length and "uv"; kind tag 1, byte count 8 and
    // the floats 0.5 and 1.0; primitive tag 4, byte count 4 and index 0. That is 8 + 10 + 17 + 13
    // = 48 bytes.
    EXPECT_EQ(hex(encode(uvMesh())), "00 00 00 00 00 00 00 01 "
                                     "00 00 00 00 00 00 00 02 75 76 "
                                     "01 00 00 00 00 00 00 00 08 00 00 00 3f 00 00 80 3f "
                                     "04 00 00 00 00 00 00 00 04 00 00 00 00");
}

TEST(MeshFileWrite, Encodings)
{
    struct Case {
        Mesh mesh;
        Bytes expected;
    };
    // An unindexed primitive is its tag alone, while an indexed one adds a byte count even when it
    // has no indices. Array sizes are in bytes: three M44F are 3 * 64 = 192 and five V3F are 5 *
    // 12 = 60, with value-initialised elements expected as zero bytes.
    const std::vector<Case> cases = {
        {Mesh{{}, P_Points{}, nullptr}, cat({count(0), bytesOf({0})})},
        {Mesh{{}, P_Triangles{}, nullptr}, cat({count(0), bytesOf({2})})},
        {Mesh{{}, P_TriangleStripI{}, nullptr}, cat({count(0), bytesOf({3}), count(0)})},
        {Mesh{{}, P_TrianglesI{}, nullptr}, cat({count(0), bytesOf({4}), count(0)})},
        // An empty array is its name, tag and a zero byte count; an empty name comes first.
        {Mesh{{{"p", A_V3F{}}, {"", A_Int{{-2}}}}, P_TriangleStrip{}, nullptr},
         cat({count(2), count(0), bytesOf({7}), count(4), raw<std::int32_t>({-2}), count(1), text("p"),
              bytesOf({2}), count(0), bytesOf({1})})},
        // A zero byte is part of the name.
        {Mesh{{{std::string("a\0b", 3), A_Word{{7u}}}}, P_Points{}, nullptr},
         cat({count(1), count(3), bytesOf({'a', 0, 'b', 8}), count(4), raw<std::uint32_t>({7u}),
              bytesOf({0})})},
        {Mesh{{{"m", A_M44F{std::vector<M44F>(3)}}, {"v", A_V3F{std::vector<V3F>(5)}}}, P_Points{}, nullptr},
         cat({count(2), count(1), text("m"), bytesOf({6}), count(192), Bytes(192), count(1), text("v"),
              bytesOf({2}), count(60), Bytes(60), bytesOf({0})})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(encode(c.mesh)), hex(c.expected));
    }
}

TEST(MeshFileWrite, AttributesAreStoredInUnsignedByteOrderOfTheirNames)
{
    Mesh mesh{
        {{"b", A_Float{}}, {"\xc3\xa9", A_Float{}}, {"ab", A_Float{}}, {"a", A_Float{}}, {"B", A_Float{}}},
        P_Points{},
        nullptr};
    const Bytes bytes = encode(mesh);
    // Finds a record by name length, name and tag 0 together. The length is what keeps the search
    // for "a" from stopping inside the record of "ab", whose length field is 2.
    auto at = [&](std::string_view name) {
        const Bytes needle = cat({count(static_cast<std::int64_t>(name.size())), text(name), bytesOf({0})});
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) - bytes.begin();
    };
    EXPECT_LT(at("B"), at("a"));
    EXPECT_LT(at("a"), at("ab"));
    EXPECT_LT(at("ab"), at("b"));
    EXPECT_LT(at("b"), at("\xc3\xa9"));
}

// ---------------------------------------------------------------------------------------------
// Round trips through files

TEST(MeshFileRoundTrip, EveryAttributeKindAndPrimitiveComesBackUnchanged)
{
    // Three elements of each kind, with values that a conversion would damage: a negative zero, a
    // subnormal float (3.25e-39 is below the smallest normal float) and the largest signed and
    // unsigned integers.
    const AttributeMap attributes = {
        {"float", A_Float{{1.5f, -0.0f, 3.25e-39f}}},
        {"v2", A_V2F{{V2F{1, 2}, V2F{3, 4}, V2F{5, 6}}}},
        {"v3", A_V3F{{V3F{1, 2, 3}, V3F{4, 5, 6}, V3F{7, 8, 9}}}},
        {"v4", A_V4F{{V4F{1, 2, 3, 4}, V4F{5, 6, 7, 8}, V4F{9, 10, 11, 12}}}},
        {"m22", A_M22F{{M22F{{1, 2}, {3, 4}}, M22F{}, M22F{{-1, -2}, {-3, -4}}}}},
        {"m33", A_M33F{{M33F{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, M33F{}, M33F{}}}},
        {"m44",
         A_M44F{{M44F{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}, M44F{}, M44F{}}}},
        {"int", A_Int{{-1, 0, 2147483647}}},
        {"word", A_Word{{0u, 4294967295u, 7u}}},
    };
    const std::vector<MeshPrimitive> primitives = {P_Points{}, P_TriangleStrip{}, P_Triangles{},
                                                   P_TriangleStripI{{0, 1, 2, 2}}, P_TrianglesI{{2, 1, 0}}};
    // Each primitive is saved to the same path, so every pass after the first overwrites the file
    // of the pass before.
    const auto path = scratch("round-trip.mesh");
    for (const auto& primitive : primitives) {
        const Mesh mesh{attributes, primitive, nullptr};
        saveMesh(path.string(), mesh);
        // The file holds the encoding and nothing else, with no header or trailer around it.
        EXPECT_EQ(readFile(path), encode(mesh));
        const Mesh back = readMesh(path.string());
        // The description catches a changed name, kind, length or index. The encoding below it
        // catches changed array values, down to the sign of a zero.
        EXPECT_EQ(describe(back), describe(mesh));
        EXPECT_EQ(encode(back), encode(mesh));
        // Reading does not upload: that needs compileMesh or loadMesh.
        EXPECT_EQ(back.mGPUData, nullptr);
    }
    const Mesh back = readMesh(path.string());
    const auto& m44 = back.mAttributes.at("m44").get<A_M44F>().values;
    // The third row of the first matrix is {9, 10, 11, 12}, so z.w must be 12. Swapped rows and
    // columns would give 15 here.
    EXPECT_EQ(m44[0].z.w, 12.0f);
    EXPECT_EQ(back.mAttributes.at("word").get<A_Word>().values[1], 4294967295u);
    // -0.0f compares equal to 0.0f, so the sign bit has to be asked for.
    EXPECT_TRUE(std::signbit(back.mAttributes.at("float").get<A_Float>().values[1]));
}

TEST(MeshFileRoundTrip, SavingOverALongerFileLeavesOnlyTheNewEncoding)
{
    const auto path = scratch("over.mesh");
    // A save that did not truncate would leave 991 of these bytes behind the new mesh. Reading
    // would not notice, because bytes after the mesh are ignored, so the file itself is compared.
    writeFile(path, Bytes(1000, std::byte{0x55}));
    saveMesh(path.string(), Mesh{{}, P_Points{}, nullptr});
    // Nine zero bytes are a complete mesh: an attribute count of 0 in eight bytes, then tag 0 for
    // P_Points.
    EXPECT_EQ(readFile(path), Bytes(9));
}

TEST(MeshFileRoundTrip, FileErrorsAreInputOutputErrors)
{
    // The directory "missing" does not exist, so opening fails both ways, and saving is expected
    // not to create it. Trouble with opening a file is a UserError; undecodable contents are an
    // Error, as ReadMeshStopsWithTheDecodingFailure checks.
    const std::string missing = scratch("missing/x.mesh").string();
    const auto save = TestSupport::failure([&] { saveMesh(missing, uvMesh()); });
    EXPECT_EQ(save.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(save.message, missing + ": cannot open the file for writing (No such file or directory)");
    const auto read = TestSupport::failure([&] { readMesh(missing); });
    EXPECT_EQ(read.kind, Vexlin::FailureKind::UserError);
    EXPECT_EQ(read.message, missing + ": cannot open the file for reading (No such file or directory)");
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(MeshFileRead, TheUvExampleAndTheSmallestFiles)
{
    const Decoded uv = decode(encode(uvMesh()));
    EXPECT_EQ(uv.failure, "");
    EXPECT_EQ(describe(uv.mesh), "uv:A_V2F:1 P_TrianglesI 0");
    const auto& e = uv.mesh.mAttributes.at("uv").get<A_V2F>().values[0];
    EXPECT_EQ(e.x, 0.5f);
    EXPECT_EQ(e.y, 1.0f);
    EXPECT_EQ(describe(decode(Bytes(9)).mesh), "P_Points");
    EXPECT_EQ(describe(decode(cat({count(0), bytesOf({2})})).mesh), "P_Triangles");
    EXPECT_EQ(describe(decode(cat({count(0), bytesOf({4}), count(0)})).mesh), "P_TrianglesI");
}

TEST(MeshFileRead, ReadingRules)
{
    // The announced byte count n and the data are passed separately and not checked against each
    // other.
    auto record = [](std::string_view name, int tag, std::int64_t n, Bytes data) {
        return cat(
            {count(static_cast<std::int64_t>(name.size())), text(name), bytesOf({tag}), count(n), data});
    };
    struct Case {
        const char* what;
        Bytes input;
        std::string expected;
    };
    // Worked for the first case: 10 bytes hold one V2F of 8 with 2 left over, 192 hold three M44F
    // of 64, and 6 hold one Int of 4. In the second, the name lengths -3 and 0 both give the empty
    // name, so its second record loses to the first and the kind stays A_Float.
    const std::vector<Case> cases = {
        {"incomplete elements are dropped, the next record follows all data bytes",
         cat({count(3), record("a", 1, 10, Bytes(10)), record("b", 6, 192, Bytes(192)),
              record("c", 7, 6, Bytes(6)), bytesOf({0})}),
         "a:A_V2F:1 b:A_M44F:3 c:A_Int:1 P_Points"},
        {"lengths of 0 and below are empty blocks",
         cat({count(2), count(-3), bytesOf({0}), count(0), count(0), bytesOf({2}), count(-1), bytesOf({4}),
              count(std::numeric_limits<std::int64_t>::min())}),
         ":A_Float:0 P_TrianglesI"},
        {"the first record of a name wins",
         cat({count(2), record("position", 2, 12, raw<float>({1, 2, 3})),
              record("position", 0, 4, raw<float>({9})), bytesOf({0})}),
         "position:A_V3F:1 P_Points"},
        {"records in any order", cat({count(2), record("b", 0, 0, {}), record("a", 8, 0, {}), bytesOf({1})}),
         "a:A_Word:0 b:A_Float:0 P_TriangleStrip"},
        {"bytes after the mesh are ignored",
         cat({count(0), bytesOf({3}), count(4), raw<std::int32_t>({5}), Bytes(33)}), "P_TriangleStripI 5"},
    };
    for (const auto& c : cases) {
        const Decoded d = decode(c.input);
        EXPECT_EQ(d.failure, "") << c.what;
        EXPECT_EQ(describe(d.mesh), c.expected) << c.what;
    }
    // Index 2 is the case of the repeated name, so the order of the list matters here. The
    // description shows the winning kind; this shows that the values are the first record's too.
    const Decoded first = decode(cases[2].input);
    EXPECT_EQ(first.mesh.mAttributes.at("position").get<A_V3F>().values[0].z, 3.0f);
}

TEST(MeshFileRead, BrokenFilesFailWithPositionAndReason)
{
    // A record up to and including its kind tag: head("p", 2) is 8 + 1 + 1 = 10 bytes, so after
    // the attribute count the data byte count starts at position 18.
    auto head = [](std::string_view name, int tag) {
        return cat({count(static_cast<std::int64_t>(name.size())), text(name), bytesOf({tag})});
    };
    struct Case {
        const char* what;
        Bytes input;
        std::string expected;
    };
    // A short read reports where the missing field starts; an unknown tag reports the position
    // just after it. Short data for "p" thus fails at 8 + 10 + 8 = 26, and kind tag 9 at 18. A
    // negative attribute count is not taken as none: two records are read, then a third name
    // length is wanted at 44, where one byte is left. Huge sizes fail just like slightly short
    // ones.
    const std::vector<Case> cases = {
        {"empty file", {}, "fail 0: not enough bytes"},
        {"short attribute count", Bytes(5), "fail 0: not enough bytes"},
        {"no primitive tag", count(0), "fail 8: not enough bytes"},
        {"no index byte count", cat({count(0), bytesOf({3})}), "fail 9: not enough bytes"},
        {"short index byte count", cat({count(0), bytesOf({4}), Bytes(7)}), "fail 9: not enough bytes"},
        {"short index data", cat({count(0), bytesOf({4}), count(8), Bytes(7)}), "fail 17: not enough bytes"},
        {"no name length", count(1), "fail 8: not enough bytes"},
        {"short name", cat({count(1), count(5), text("pos")}), "fail 16: not enough bytes"},
        {"no kind tag", cat({count(1), count(1), text("p")}), "fail 17: not enough bytes"},
        {"no data byte count", cat({count(1), head("p", 2)}), "fail 18: not enough bytes"},
        {"short data", cat({count(1), head("p", 2), count(12), Bytes(11)}), "fail 26: not enough bytes"},
        {"kind tag 9", cat({count(1), head("p", 9), count(0), bytesOf({0})}), "fail 18: no parse"},
        {"kind tag 255", cat({count(1), head("p", 255)}), "fail 18: no parse"},
        {"primitive tag 5", cat({count(0), bytesOf({5})}), "fail 9: no parse"},
        {"primitive tag 255", cat({count(0), bytesOf({255}), Bytes(20)}), "fail 9: no parse"},
        {"second of two records missing", cat({count(2), head("p", 0), count(0)}),
         "fail 26: not enough bytes"},
        {"negative attribute count",
         cat({count(-1), head("p", 0), count(0), head("q", 0), count(0), bytesOf({0})}),
         "fail 44: not enough bytes"},
        {"2^40 data bytes announced", cat({count(1), head("p", 2), count(std::int64_t{1} << 40), Bytes(300)}),
         "fail 26: not enough bytes"},
        {"2^40 name bytes announced", cat({count(1), count(std::int64_t{1} << 40), Bytes(300)}),
         "fail 16: not enough bytes"},
        {"2^62 attributes announced", cat({count(std::int64_t{1} << 62), head("", 0), count(0)}),
         "fail 25: not enough bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.input).failure, c.expected) << c.what;
    }
}

TEST(MeshFileRead, ReadMeshStopsWithTheDecodingFailure)
{
    const auto path = scratch("broken.mesh");
    // Nine bytes that end after the tag of an indexed primitive, so the index byte count is
    // missing at position 9.
    writeFile(path, cat({count(0), bytesOf({3})}));
    const auto f = TestSupport::failure([&] { readMesh(path.string()); });
    EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
    EXPECT_EQ(f.message, "readMesh: decoding failed at position 9: not enough bytes");
    // The position is 9 again for another reason: tag 7 itself was read and rejected.
    writeFile(path, cat({count(0), bytesOf({7})}));
    EXPECT_EQ(TestSupport::fatalMessage([&] { readMesh(path.string()); }),
              "readMesh: decoding failed at position 9: no parse");
}

// Whether an index names a vertex depends on the streams a draw reads, which a file does not know:
// every index comes back as stored, whatever the lengths of the arrays beside it.
TEST(MeshFileRead, IndicesAreReadAsStoredWhateverTheyName)
{
    // Three vertices, so valid indices would be 0 to 2; the first mesh below uses 3, one past the
    // end.
    const AttributeMap three = {{"position", A_V3F{std::vector<V3F>(3)}}, {"uv", A_V2F{std::vector<V2F>(3)}}};
    // Arrays of unequal length: indices up to 3 fit the four positions but not the single tag.
    const AttributeMap positionAndTag = {{"position", A_V2F{std::vector<V2F>(4)}}, {"tag", A_Float{{1.0f}}}};
    const std::vector<Mesh> meshes = {
        Mesh{three, P_TrianglesI{{0, 1, 3}}, nullptr},
        Mesh{three, P_TriangleStripI{{0, -1, std::numeric_limits<std::int32_t>::min()}}, nullptr},
        Mesh{positionAndTag, P_TrianglesI{{0, 1, 2, 2, 1, 3}}, nullptr},
        Mesh{{{"empty", A_Float{}}}, P_TrianglesI{{0}}, nullptr},
        Mesh{{}, P_TrianglesI{{7, -7}}, nullptr},
    };
    const auto path = scratch("indices.mesh");
    for (const Mesh& mesh : meshes) {
        saveMesh(path.string(), mesh);
        const Mesh back = readMesh(path.string());
        // A reader that clamped, dropped or rejected an index would show here, since the
        // description lists each index in order.
        EXPECT_EQ(describe(back), describe(mesh));
        EXPECT_EQ(encode(back), encode(mesh));
    }
}

} // namespace
