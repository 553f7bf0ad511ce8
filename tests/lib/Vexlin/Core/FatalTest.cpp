/*
 * Checks how fatal failures are reported, once from outside and once in process. The first test
 * runs a small helper program per failure mode and compares its exit status and both output
 * streams; the second catches the failure object and compares its message.
 */
#include "Vexlin/Core/Fatal.hpp"
#include "support/RunProgram.hpp"

#include <gtest/gtest.h>

namespace {

struct FailureCase {
    const char* mode;
    int status;
    const char* stderrText;
};

TEST(FatalStop, ProgramReportsFailureAndExitsWithOne)
{
    // The helper does not test for "ok", so that run falls through to its normal return of 0.
    const FailureCase cases[] = {
        {"ok", 0, ""},
        {"error", 1, "zintra: unknown Exp node: Lam 3\n"},
        {"user", 1, "zintra: user error (compileShader failed!)\n"},
        {"pattern", 1,
         "zintra: src\\lib\\Vexlin\\GL\\Util:42:5-30: Non-exhaustive patterns in function toGLType\n"},
        {"other", 1, "zintra: out of range\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto result = TestSupport::runProgram(FATAL_PROGRAM, {c.mode});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.stderrText);
        // What the body wrote before failing is kept.
        EXPECT_EQ(result.out, "before\n");
    }
}

TEST(FatalStop, PatternFailureForms)
{
    // Returns a fixed text when nothing is thrown, so a missing failure shows up as a message
    // mismatch.
    auto messageOf = [](auto&& raise) -> std::string {
        try {
            raise();
        } catch (const Vexlin::Fatal& f) {
            EXPECT_EQ(f.kind(), Vexlin::FailureKind::Error);
            return f.message();
        }
        return "no failure";
    };
    EXPECT_EQ(
        messageOf([] { Vexlin::irrefutablePattern("src\\lib\\Vexlin\\Core\\DeBruijn:10:3-9", "Just x"); }),
        "src\\lib\\Vexlin\\Core\\DeBruijn:10:3-9: Irrefutable pattern failed for pattern Just x");
    EXPECT_EQ(messageOf([] { Vexlin::noRecordSelector("stencilMask"); }),
              "No match in record selector stencilMask");
}

} // namespace
