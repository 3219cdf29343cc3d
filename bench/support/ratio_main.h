#pragma once
// A benchmark main that, after the usual console report, prints how two benchmarks compare:
// "ratio <label>: <numerator time / denominator time>" per pair, using the real time per
// iteration of each run (the fastest repetition with --benchmark_repetitions). Used where a goal is
// stated against a reference (jsoncpp alone, plain file writes, another server).

#include <string>
#include <vector>

namespace mox::bench {

struct Ratio {
    std::string label;
    std::string numerator;    // benchmark name, as reported ("BM_Dispatch")
    std::string denominator;  // benchmark name of the reference
};

// Runs the registered benchmarks with the command-line flags, then prints the ratios whose
// two benchmarks both ran. Returns the process exit code.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace mox::bench
