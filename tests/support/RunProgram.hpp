#pragma once
// Runs a program as a child process and collects its status and output streams.

#include <string>
#include <vector>

namespace TestSupport {

struct ProgramResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args);

} // namespace TestSupport
