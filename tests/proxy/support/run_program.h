#pragma once
// Runs a program of the build as a child process for tests that drive command-line tools.

#include <string>
#include <vector>

namespace proxytest {

struct ProgramResult {
    int exitStatus = -1;  // the exit code; -1 when the program did not exit normally
    std::string output;   // standard output and standard error, interleaved
};

// Runs program with arguments (no shell involved) and waits for it.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace proxytest
