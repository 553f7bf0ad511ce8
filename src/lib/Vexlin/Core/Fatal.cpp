/*
 * The raising helpers all end in a thrown Fatal, which unwinds to runMain and becomes one line on
 * standard error and status 1.
 */
#include "Vexlin/Core/Fatal.hpp"

#include <cstdio>
#include <iostream>

namespace Vexlin {

Fatal::Fatal(FailureKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

void fatal(std::string message) { throw Fatal(FailureKind::Error, std::move(message)); }

void userError(std::string message) { throw Fatal(FailureKind::UserError, std::move(message)); }

void nonExhaustive(std::string_view loc, std::string_view construct)
{
    fatal(std::string(loc) + ": Non-exhaustive patterns in " + std::string(construct));
}

void irrefutablePattern(std::string_view loc, std::string_view pattern)
{
    fatal(std::string(loc) + ": Irrefutable pattern failed for pattern " + std::string(pattern));
}

void noRecordSelector(std::string_view field)
{
    fatal("No match in record selector " + std::string(field));
}

std::string failureLine(std::string_view program, const Fatal& failure)
{
    std::string line(program);
    line += ": ";
    // With program "vx" and message "bad", a UserError gives "vx: user error (bad)" and an Error
    // gives "vx: bad".
    if (failure.kind() == FailureKind::UserError) {
        line += "user error (" + failure.message() + ")";
    } else {
        line += failure.message();
    }
    return line;
}

int runMain(std::string_view program, const std::function<int()>& body)
{
    try {
        return body();
    } catch (const Fatal& failure) {
        // Fatal derives from std::exception, so this handler must stay first, or user errors would
        // print without their wrapper. Flushing puts the body's pending std::cout text out before
        // the error line.
        std::cout.flush();
        std::cerr << failureLine(program, failure) << std::endl;
    } catch (const std::exception& other) {
        std::cout.flush();
        std::cerr << program << ": " << other.what() << std::endl;
    }
    return 1;
}

} // namespace Vexlin
