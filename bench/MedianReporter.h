#pragma once
// The reporter of the benchmark programs: the console table, plus each benchmark's median time
// (or its only run's time without repetitions) for ratios of two of them, and every repetition's
// times (and counters) for means over the repetitions.

#include "RunTimes.h"

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            mRuns.Add(run);
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && mMedians.count(name) == 0) {
                mTimes[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                mMedians.insert(name);
                mTimes[name] = run.GetAdjustedRealTime();
            }
        }
    }
    // The median time per iteration in the run's unit; -1 when missing.
    double Time(const std::string& name) const {
        const auto found = mTimes.find(name);
        return found == mTimes.end() ? -1 : found->second;
    }
    // Of the medians; -1 when either is missing.
    double Ratio(const std::string& ours, const std::string& reference) const {
        const double o = Time(ours);
        const double r = Time(reference);
        return o < 0 || r <= 0 ? -1 : o / r;
    }
    // Every repetition, for means.
    const TRunTimes& Times() const { return mRuns; }
    // Of the means over all repetitions; -1 when either is missing.
    double MeanRatio(const std::string& ours, const std::string& reference) const {
        const auto o = mRuns.MeanTime(ours);
        const auto r = mRuns.MeanTime(reference);
        return !o || !r || *r <= 0 ? -1 : *o / *r;
    }

private:
    std::map<std::string, double> mTimes;
    std::set<std::string> mMedians;
    TRunTimes mRuns;
};
