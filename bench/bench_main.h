#pragma once
// A benchmark main that, after the usual table, prints chosen pairs side by side with their ratio.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// pairs: {measured, floor}; prints "measured / floor = ratio (target <= limit)".
inline int runWithRatios(int argc, char** argv,
                         const std::vector<std::tuple<std::string, std::string, double>>& pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const auto& [measured, floor, limit] : pairs) {
        const auto m = reporter.times.find(measured), f = reporter.times.find(floor);
        if (m == reporter.times.end() || f == reporter.times.end() || f->second <= 0)
            continue;
        std::printf("%-40s %12.2f\n%-40s %12.2f\nratio %.3fx (target at most %.2fx)\n\n", measured.c_str(),
                    m->second, floor.c_str(), f->second, m->second / f->second, limit);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
