#pragma once
// The runner of the benchmarks that time a label component against bare sqlite3: named pairs of
// an "ours" and a "bare" run, checked to give the same non-empty keys before anything is timed,
// registered as BM_<name>_Label and BM_<name>_Bare, and summed up in one ratio line a pair; and the
// whole run of such a program on the shared library.

#include "BareQuery.h"
#include "FileDatabaseBench.h"
#include "MedianReporter.h"
#include "SharedLibraryBenchDatabase.h"

#include <filedb/FileRecords.h>
#include <filedb/TFileDatabase.h>

#include <core/TString.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What both sides are compared by: a file id (in decimal) or a name, with the direct-match mark.
using TKeys = std::vector<std::pair<std::string, bool>>;

inline TKeys Keys(const std::vector<FileDataRecord>& rows) {
    TKeys keys;
    for (const FileDataRecord& row : rows) {
        keys.emplace_back(std::to_string(row.mFileId), row.mDirectMatch);
    }
    return keys;
}
inline TKeys Keys(const std::vector<TBareRow>& rows) {
    TKeys keys;
    for (const TBareRow& row : rows) {
        keys.emplace_back(std::to_string(row.fileId), row.direct);
    }
    return keys;
}
// Names have no order of their own: sorted.
inline TKeys Keys(const std::vector<TString>& names) {
    TKeys keys;
    for (const TString& name : names) {
        keys.emplace_back(name.ToStdString(), false);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}
inline TKeys Keys(std::vector<std::string> names) {
    TKeys keys;
    for (std::string& name : names) {
        keys.emplace_back(std::move(name), false);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}
inline TKeys Sorted(TKeys keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// One timed pair: a run of each side (answering its row count) and the keys they are compared
// by before timing.
struct TBarePair {
    const char* name;
    std::size_t (*ours)();
    std::size_t (*bare)();
    TKeys (*oursKeys)();
    TKeys (*bareKeys)();
};

// Whether the keys of a pair are compared in the order the sides give them or as multisets.
enum class TKeyOrder { KInOrder, KAnyOrder };

// The pair of two functions that answer their rows (FileDataRecord, TBareRow or names).
template <auto Ours, auto Bare>
TBarePair MakeBarePair(const char* name, TKeyOrder order) {
    if (order == TKeyOrder::KInOrder) {
        return {name, [] { return Ours().size(); }, [] { return Bare().size(); },
                [] { return Keys(Ours()); }, [] { return Keys(Bare()); }};
    }
    return {name, [] { return Ours().size(); }, [] { return Bare().size(); },
            [] { return Sorted(Keys(Ours())); }, [] { return Sorted(Keys(Bare())); }};
}

namespace bare_pairs_detail {

inline void Run(benchmark::State& state, std::size_t (*side)()) {
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = side();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

inline std::string Name(const TBarePair& pair, const char* side) {
    return std::string("BM_") + pair.name + "_" + side;
}

} // namespace bare_pairs_detail

// Checks that both sides of every pair give the same non-empty keys (1 when not), then times
// them (in the order and with the arguments given to benchmark::Initialize) and prints each
// pair's mean times and their ratio against `target` (e.g. "1.2"). `pairs` must outlive the run.
inline int RunBarePairs(const std::vector<TBarePair>& pairs, const char* target) {
    using namespace bare_pairs_detail;
    bool equal = true;
    for (const TBarePair& pair : pairs) {
        const TKeys ours = pair.oursKeys();
        const TKeys bare = pair.bareKeys();
        std::printf("%s: %zu rows (label component), %zu rows (bare sqlite3)%s\n", pair.name,
                    ours.size(), bare.size(), ours == bare ? "" : " DIFFERENT");
        equal = equal && ours == bare && !ours.empty();
    }
    if (!equal) {
        std::fprintf(stderr, "the two sides do not give the same rows\n");
        return 1;
    }
    for (const TBarePair& pair : pairs) {
        benchmark::RegisterBenchmark(Name(pair, "Label").c_str(), Run, pair.ours)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name(pair, "Bare").c_str(), Run, pair.bare)
            ->Unit(benchmark::kMillisecond);
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    for (const TBarePair& pair : pairs) {
        const auto ours = reporter.Times().MeanTime(Name(pair, "Label"));
        const auto bare = reporter.Times().MeanTime(Name(pair, "Bare"));
        if (ours && bare && *bare > 0) {
            std::printf("%s: label component %.3f ms, bare sqlite3 %.3f ms, ratio %.3f "
                        "(target <= %s)\n",
                        pair.name, *ours, *bare, *ours / *bare, target);
        }
    }
    return 0;
}

// What the pairs' functions of a program on the shared library reach: the library and the bare
// statements on its connection, set while its pairs run.
struct TSharedLibraryPairs {
    TSharedLibraryBenchDatabase* library = nullptr;
    TBareQueries* bare = nullptr;

    TFileDatabase& Database() const { return library->Database(); }
    TBareQuery& Bare(const char* sql) const { return bare->Get(sql); }
};

// The whole run of a program of pairs on the shared library: the arguments (with `repetitions`
// interleaved), the library (given to `prepare` first, when there is one) and the bare statements
// on its connection, set in `shared` while the pairs run (the statements are finalized before
// the library closes). Answers the exit status.
inline int RunSharedLibraryPairs(int argc, char** argv, int repetitions,
                                 TSharedLibraryPairs& shared,
                                 const std::vector<TBarePair>& (*pairs)(), const char* target,
                                 void (*prepare)(TFileDatabase&) = nullptr) {
    TInterleavedArguments arguments(argc, argv, repetitions);
    if (!arguments.Initialize()) {
        return 1;
    }
    auto library = std::make_unique<TSharedLibraryBenchDatabase>();
    if (prepare != nullptr) {
        prepare(library->Database());
    }
    TBareQueries bare(library->Handle());
    shared = {library.get(), &bare};
    std::printf("library: %lld file rows\n", library->FileRows());
    const int result = RunBarePairs(pairs(), target);
    shared = {};
    return result;
}
