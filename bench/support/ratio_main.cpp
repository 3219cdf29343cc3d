#include "bench/support/ratio_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace mox::bench {
namespace {

// The console report, plus a record of each run's real time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                // With --benchmark_repetitions the fastest repetition counts: on a shared
                // machine the slower ones measure the other load, not the code.
                const double time = run.GetAdjustedRealTime();
                const auto [it, added] = times.emplace(run.benchmark_name(), time);
                if (!added && time < it->second) {
                    it->second = time;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& ratio : ratios) {
        auto n = reporter.times.find(ratio.numerator);
        auto d = reporter.times.find(ratio.denominator);
        if (n == reporter.times.end() || d == reporter.times.end() || d->second <= 0) {
            continue;
        }
        std::printf("ratio %s: %.3f (%s / %s)\n", ratio.label.c_str(), n->second / d->second,
                    ratio.numerator.c_str(), ratio.denominator.c_str());
    }
    return 0;
}

}  // namespace mox::bench
