// The queries of a buffer's layout and the one bounds check of array positions.

#include "Vexlin/GL/Data.hpp"
#include "Vexlin/GL/Util.hpp"

#include "support/FatalFailure.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

using namespace Vexlin::GL::Type;
using namespace Vexlin::GL::Data;
using TestSupport::failure;

namespace {

// Ten floats, then six 16-bit words, as `compileBuffer` lays them out.
Buffer twoArrays()
{
    // Each record is type, element count, byte offset and byte size: 10 * 4 = 40 bytes of floats,
    // so the words start at 40 and take 6 * 2 = 12. No GL call is made with the object name 7.
    return Buffer{{{ArrayDesc{ArrayType::ArrFloat, 10, 0, 40}, ArrayDesc{ArrayType::ArrWord16, 6, 40, 12}}},
                  7};
}

TEST(BufferQueries, CountsAndTypesAsRecorded)
{
    const Buffer b = twoArrays();
    EXPECT_EQ(bufferSize(b), 2);
    EXPECT_EQ(arraySize(b, 0), 10); // elements, not the 40 bytes
    EXPECT_EQ(arraySize(b, 1), 6);
    EXPECT_EQ(arrayType(b, 0), ArrayType::ArrFloat);
    EXPECT_EQ(arrayType(b, 1), ArrayType::ArrWord16);
    EXPECT_EQ(bufferSize(Buffer{{}, 3}), 0);
}

// Both queries go through the same check, and its message names the position and the number of
// arrays.
TEST(BufferQueries, PositionsOutsideTheBufferAreFatal)
{
    const std::string where = "src\\lib\\Vexlin\\GL\\Util (arrayDescAt): index out of bounds ";
    const Buffer b = twoArrays();
    const Buffer empty{{}, 3};
    // The cases cover the first position past the end, negative ones, a buffer where even 0 is
    // outside, and the lowest 64-bit value, which must be printed unshortened.
    const struct {
        std::function<void()> query;
        std::string pair;
    } cases[] = {
        {[&] { arraySize(b, 2); }, "(2,2)"},
        {[&] { arraySize(b, -1); }, "(-1,2)"},
        {[&] { arrayType(b, 5); }, "(5,2)"},
        {[&] { arrayType(b, -1); }, "(-1,2)"},
        {[&] { arraySize(empty, 0); }, "(0,0)"},
        {[&] { arrayType(empty, 0); }, "(0,0)"},
        {[&] { Vexlin::GL::Util::arrayDescAt(b.bufArrays, INT64_MIN); }, "(-9223372036854775808,2)"},
    };
    for (const auto& c : cases) {
        const TestSupport::Failure f = failure(c.query);
        EXPECT_TRUE(f.raised);
        EXPECT_EQ(f.kind, Vexlin::FailureKind::Error);
        EXPECT_EQ(f.message, where + c.pair);
    }
    // Comparing addresses shows that the result refers to the buffer's own record and is not a
    // copy.
    EXPECT_EQ(&Vexlin::GL::Util::arrayDescAt(b.bufArrays, 1), &b.bufArrays.elems[1]);
}

} // namespace
