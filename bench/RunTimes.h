#pragma once
// Every repetition's time per iteration (and counters) of each benchmark, so that a summary
// printed after the table speaks for all repetitions (their mean), not for the last one.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

class TRunTimes {
public:
    // Keeps an iteration run (one repetition); aggregates and failed runs are left out.
    void Add(const benchmark::BenchmarkReporter::Run& run) {
        if (run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration || run.error_occurred) {
            return;
        }
        Sums& sums = mSums[run.benchmark_name()];
        sums.time += run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters) {
            sums.counters[name] += static_cast<double>(counter.value);
        }
        ++sums.count;
    }

    // The mean time per iteration over the repetitions, in the run's unit.
    std::optional<double> MeanTime(const std::string& name) const {
        const auto found = mSums.find(name);
        if (found == mSums.end() || found->second.count == 0) {
            return std::nullopt;
        }
        return found->second.time / found->second.count;
    }

    // The mean of a counter over the repetitions (0 when the runs have no such counter).
    double MeanCounter(const std::string& name, const std::string& counter) const {
        const auto found = mSums.find(name);
        if (found == mSums.end() || found->second.count == 0) {
            return 0;
        }
        const auto value = found->second.counters.find(counter);
        return value == found->second.counters.end() ? 0 : value->second / found->second.count;
    }

private:
    struct Sums {
        double time = 0;
        std::map<std::string, double> counters;
        int count = 0;
    };
    std::map<std::string, Sums> mSums;
};
