#pragma once
// The one exception type of the project and the program entry wrapper that reports it.
//
// A fatal stop comes in two kinds: an error, printed as "<program>: <message>", and a user error
// (failures raised as input/output errors), printed as "<program>: user error (<message>)".
// Both end the process with status 1. Only the entry wrapper prints.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Vexlin {

enum class FailureKind { Error, UserError };

class Fatal : public std::exception {
public:
    Fatal(FailureKind kind, std::string message);

    FailureKind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    FailureKind kind_;
    std::string message_;
};

// An impossible or unsupported condition: "<program>: <message>".
[[noreturn]] void fatal(std::string message);
// An input/output failure: "<program>: user error (<message>)".
[[noreturn]] void userError(std::string message);

// Failed internal lookups and patterns name the source file and span of the construct.
// `loc` is the module's source path with line and column span, e.g. "src\lib\Vexlin\GL\Util:42:5-30".
[[noreturn]] void nonExhaustive(std::string_view loc, std::string_view construct);
[[noreturn]] void irrefutablePattern(std::string_view loc, std::string_view pattern);
[[noreturn]] void noRecordSelector(std::string_view field);

// The line the entry wrapper writes to standard error for a fatal stop (without the newline).
std::string failureLine(std::string_view program, const Fatal& failure);

// Runs a program body; a Fatal (or any other exception) is written to standard error in the form
// above and turns into status 1. Returns the body's status otherwise.
int runMain(std::string_view program, const std::function<int()>& body);

} // namespace Vexlin
