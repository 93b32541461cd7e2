#pragma once

// Keeps each run's CPU time per iteration (the machine may be shared while
// the run goes on) so a benchmark can print its ratios to the reference at
// the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // By benchmark name ("BM_Paint/1"); 0 for one that did not run.
    double time(const std::string& name) const {
        const auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times;
};
