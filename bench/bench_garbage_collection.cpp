// A full garbage collection (the mark phase, then sweep steps until one answers false) on a copy
// of the shared 100,000-file library from which places holding half of its rows were removed (no
// single place of it holds half, so the largest go until half the rows lie below them):
// through the browser facade's rescan interface against the clean-up component of the file
// database directly, on the facade's own connection. Each iteration starts from a fresh copy; the
// copy, the open and the removal of the places are not timed. Before timing, both sides must
// leave the same rows. Prints the time ratio (target: at most 1.1).

#include "SharedLibraryBenchDatabase.h"

#include <browser/LFileSystem.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace kfs = kestrun::filesystem;

constexpr std::int32_t KSweepBatch = 1000;

struct TBench {
    std::unique_ptr<TSharedLibraryBenchDatabase> shared;
    std::unique_ptr<TBenchDatabaseFolder> copyFolder;
    // The places that stay in the library.
    std::vector<TLibraryFolder> keptPlaces;
    long long removedRows = 0;
};

TBench* gBench = nullptr;

// A facade over a fresh copy of the shared library, with the places removed.
TPtr<LFileSystem> FreshCopy() {
    const std::string& path = gBench->copyFolder->Path();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        ::unlink((path + suffix).c_str());
    }
    gBench->shared->Exec("VACUUM INTO '" + path + "'");
    TPtr<LFileSystem> facade(new LFileSystem());
    facade->Open(kfs::path(path), LFileSystem::KOpenForUpdate, 10, 20);
    facade->UpdateLibraryFolders(gBench->keptPlaces);
    return facade;
}

void CollectThroughFacade(LFileSystem& facade) {
    const TInterfacePtr<IFileSystemRescan> rescan = facade.AsFileSystemRescan();
    rescan->MarkUnusedFiles();
    while (rescan->SweepUnusedFiles()) {
    }
}

void CollectDirectly(LFileSystem& facade) {
    TFileDatabase& database = *facade.Database();
    TFileDbCleanup& cleanup = database.Cleanup();
    cleanup.MarkUnusedFiles();
    while (cleanup.DeleteSomeUnusedFiles(KSweepBatch) != 0) {
    }
    database.Execute("ANALYZE");
}

long long Count(LFileSystem& facade, const char* sql) {
    sqlite3_stmt* statement = PrepareOrThrow(facade.Database()->GetDatabase()->GetHandle(), sql);
    long long value = -1;
    if (::sqlite3_step(statement) == SQLITE_ROW) {
        value = ::sqlite3_column_int64(statement, 0);
    }
    ::sqlite3_finalize(statement);
    return value;
}

void RunSide(benchmark::State& state, void (*collect)(LFileSystem&)) {
    for (auto _ : state) {
        TPtr<LFileSystem> facade = FreshCopy();
        const auto start = std::chrono::steady_clock::now();
        collect(*facade);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        facade = nullptr;
    }
}

void BM_FullCollection_Facade(benchmark::State& state) {
    RunSide(state, &CollectThroughFacade);
}

void BM_FullCollection_Direct(benchmark::State& state) {
    RunSide(state, &CollectDirectly);
}

BENCHMARK(BM_FullCollection_Facade)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_FullCollection_Direct)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Removes the largest places (by the rows below them) until at least half of the rows lie below
// removed places; a place nested in a removed one is removed with it.
void ChoosePlaces(TBench& bench) {
    TFileDatabase& database = bench.shared->Database();
    const std::vector<TLibraryFolder> roots = database.LoadLibraryRoots();
    const long long total = bench.shared->FileRows();
    struct TSized {
        TLibraryFolder place;
        long long rows;
    };
    std::vector<TSized> sized;
    for (const TLibraryFolder& place : roots) {
        const std::string sql =
            "SELECT COUNT(*) FROM ancestors WHERE ancestor_id = " + std::to_string(place.mFileId);
        sized.push_back({place, bench.shared->Scalar(sql.c_str()) + 1});
    }
    std::sort(sized.begin(), sized.end(),
              [](const TSized& a, const TSized& b) { return a.rows > b.rows; });
    std::vector<std::int32_t> removed;
    for (const TSized& entry : sized) {
        if (bench.removedRows * 2 >= total) {
            break;
        }
        // Not below a place already removed.
        bool nested = false;
        for (const std::int32_t id : removed) {
            const std::string sql = "SELECT COUNT(*) FROM ancestors WHERE file_id = " +
                                    std::to_string(entry.place.mFileId) +
                                    " AND ancestor_id = " + std::to_string(id);
            nested = nested || bench.shared->Scalar(sql.c_str()) > 0;
        }
        if (!nested) {
            removed.push_back(entry.place.mFileId);
            bench.removedRows += entry.rows;
        }
    }
    for (const TLibraryFolder& place : roots) {
        bool gone = std::find(removed.begin(), removed.end(), place.mFileId) != removed.end();
        for (const std::int32_t id : removed) {
            const std::string sql =
                "SELECT COUNT(*) FROM ancestors WHERE file_id = " + std::to_string(place.mFileId) +
                " AND ancestor_id = " + std::to_string(id);
            gone = gone || bench.shared->Scalar(sql.c_str()) > 0;
        }
        if (!gone) {
            bench.keptPlaces.push_back(place);
        }
    }
    std::printf("library: %lld file rows; %zu of %zu places removed, %lld rows below them\n", total,
                roots.size() - bench.keptPlaces.size(), roots.size(), bench.removedRows);
}

// Both sides leave the same rows, and the collection removed something.
bool SameResult() {
    long long rows[2] = {0, 0};
    long long marked[2] = {0, 0};
    void (*sides[2])(LFileSystem&) = {&CollectThroughFacade, &CollectDirectly};
    for (int side = 0; side < 2; ++side) {
        TPtr<LFileSystem> facade = FreshCopy();
        sides[side](*facade);
        rows[side] = Count(*facade, "SELECT COUNT(*) FROM files");
        marked[side] = Count(*facade, "SELECT COUNT(*) FROM files WHERE flags & 8 = 8");
    }
    std::printf("after collection: %lld file rows, %lld marked\n", rows[0], marked[0]);
    return rows[0] == rows[1] && marked[0] == 0 && marked[1] == 0 &&
           rows[0] < gBench->shared->FileRows();
}

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 3);
    benchmark::Initialize(&arguments.Count(), arguments.Values());
    if (benchmark::ReportUnrecognizedArguments(arguments.Count(), arguments.Values())) {
        return 1;
    }
    TBench bench;
    bench.shared = std::make_unique<TSharedLibraryBenchDatabase>();
    bench.copyFolder = std::make_unique<TBenchDatabaseFolder>("kestrun-bench-gc", "copy.db");
    gBench = &bench;
    ChoosePlaces(bench);
    if (!SameResult()) {
        std::fprintf(stderr, "the facade and the clean-up component do not collect alike\n");
        return 1;
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nFacade / clean-up component, median time of a full collection (target <= "
                "1.1): %.3f\n",
                reporter.Ratio("BM_FullCollection_Facade/iterations:1/manual_time",
                               "BM_FullCollection_Direct/iterations:1/manual_time"));
    // The copy's folder goes after its last facade.
    gBench = nullptr;
    return 0;
}
