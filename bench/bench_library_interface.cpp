// The browser facade's library interface on the shared 100,000-file library against the file
// database operations it hands its calls to, on the facade's own connection: file data by id, the
// file id of a path, the colour label (an unset filter, no search text) and the plug-ins label
// (all enabled plug-ins). The single-row operations cycle through 1,000 samples spread over the
// library, one call per iteration. Before timing, both sides must give the same answers. Prints
// the time ratio of each pair (target: at most 1.1 per call).

#include "SharedLibraryBenchDatabase.h"

#include <browser/LFileSystem.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace kfs = kestrun::filesystem;
using NFileSystemLibrary::ILibrary;

// The colour index passed identically to the facade and the direct colour label, both in timing
// and in SameAnswers.
constexpr std::int32_t KColourIndex = 2;

// ids[i] and paths[i] name the same file: main fills both together, and SameAnswers relies on that
// pairing.
struct TBench {
    TPtr<LFileSystem> facade;
    TInterfacePtr<ILibrary> library;
    std::vector<std::int32_t> ids;
    std::vector<kfs::path> paths;
};

// Set in main before SameAnswers and the timed runs, and cleared before teardown; every benchmark
// dereferences it.
TBench* gBench = nullptr;

// The database the facade itself holds, so the direct side runs on the facade's own connection and
// cache.
TFileDatabase& Direct() {
    return *gBench->facade->Database();
}

void BM_FileData_Facade(benchmark::State& state) {
    // The index wraps modulo the sample count, so with 1,000 samples iteration 1,000 starts again
    // at the first; ids must not be empty.
    std::size_t i = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the returned record alive, so the call cannot be dropped as unused.
        benchmark::DoNotOptimize(gBench->library->GetFileData(gBench->ids[i]));
        i = (i + 1) % gBench->ids.size();
    }
}

void BM_FileData_Direct(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Direct().GetFileData(gBench->ids[i]));
        i = (i + 1) % gBench->ids.size();
    }
}

void BM_FileIdByPath_Facade(benchmark::State& state) {
    std::size_t i = 0;
    LFileSystem& facade = *gBench->facade;
    for (auto _ : state) {
        benchmark::DoNotOptimize(facade.FileIdFromPath(gBench->paths[i]));
        i = (i + 1) % gBench->paths.size();
    }
}

void BM_FileIdByPath_Direct(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Direct().FileIdFromPath(gBench->paths[i]));
        i = (i + 1) % gBench->paths.size();
    }
}

// An empty search text and an empty filter give the unfiltered colour label.
void BM_ColourLabel_Facade(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gBench->library->ColorsLabelQuery(KColourIndex, "", {}));
    }
}

void BM_ColourLabel_Direct(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Direct().ColorsLabel().ColorsLabelQuery(KColourIndex, "", {}));
    }
}

void BM_PluginsLabel_Facade(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(gBench->library->LoadAllEnabledPlugins("", {}));
    }
}

void BM_PluginsLabel_Direct(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Direct().PluginsLabel().LoadAllEnabledPlugins("", {}));
    }
}

// The single-row pairs keep the library's default unit; the label pairs run far longer per call
// and report in milliseconds or microseconds.
BENCHMARK(BM_FileData_Facade);
BENCHMARK(BM_FileData_Direct);
BENCHMARK(BM_FileIdByPath_Facade);
BENCHMARK(BM_FileIdByPath_Direct);
BENCHMARK(BM_ColourLabel_Facade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourLabel_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginsLabel_Facade)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginsLabel_Direct)->Unit(benchmark::kMicrosecond);

// Keeps the records' order, so comparisons of these vectors are order sensitive.
std::vector<std::int32_t> IdsOf(const std::vector<FileDataRecord>& records) {
    std::vector<std::int32_t> ids;
    for (const FileDataRecord& record : records) {
        ids.push_back(record.mFileId);
    }
    return ids;
}

// Both sides answer alike, and the answers are not empty.
bool SameAnswers(TBench& bench) {
    bool same = true;
    for (std::size_t i = 0; i < bench.ids.size(); ++i) {
        // Every sample must come back as its own id through all four calls; after the first
        // failure, && skips the calls that remain.
        same = same && bench.library->GetFileData(bench.ids[i]).mFileId == bench.ids[i] &&
               Direct().GetFileData(bench.ids[i]).mFileId == bench.ids[i] &&
               bench.facade->FileIdFromPath(bench.paths[i]) == bench.ids[i] &&
               Direct().FileIdFromPath(bench.paths[i]) == bench.ids[i];
    }
    const std::vector<std::int32_t> colours =
        IdsOf(bench.library->ColorsLabelQuery(KColourIndex, "", {}));
    const std::vector<std::int32_t> plugins = IdsOf(bench.library->LoadAllEnabledPlugins("", {}));
    std::printf("colour label: %zu rows, plug-ins label: %zu rows\n", colours.size(),
                plugins.size());
    // Empty answers are rejected, so each timed label pair does real work and the ratio compares
    // like with like.
    return same && !colours.empty() && !plugins.empty() &&
           colours == IdsOf(Direct().ColorsLabel().ColorsLabelQuery(KColourIndex, "", {})) &&
           plugins == IdsOf(Direct().PluginsLabel().LoadAllEnabledPlugins("", {}));
}

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 6);
    if (!arguments.Initialize()) {
        return 1;
    }
    // Outlives the facade opened on its file, which main releases before returning.
    auto shared = std::make_unique<TSharedLibraryBenchDatabase>();
    std::printf("library: %lld file rows\n", shared->FileRows());
    TBench bench;
    bench.facade = new LFileSystem();
    bench.facade->Open(shared->Database().GetDatabase()->GetFilePath(), LFileSystem::KOpenForUpdate,
                       10, 20);
    bench.library = bench.facade->AsLibrary();
    gBench = &bench;
    // 1,000 samples spread over the library.
    sqlite3_stmt* samples = shared->Prepare(
        "SELECT file_id FROM files WHERE file_type = str2fourcc('wav-') ORDER BY file_id");
    std::vector<std::int32_t> all;
    while (::sqlite3_step(samples) == SQLITE_ROW) {
        all.push_back(::sqlite3_column_int(samples, 0));
    }
    ::sqlite3_finalize(samples);
    // The stride spreads the picks over every sample: with 2,500 sample rows it is 2, taking
    // indices 0, 2, ..., 1998 before the 1,000-entry cap stops the loop.
    for (std::size_t i = 0; i < all.size() && bench.ids.size() < 1000; i += all.size() / 1000) {
        bench.ids.push_back(all[i]);
        // Paths come from the direct side, so the path lookups are checked against the ids they
        // came from.
        bench.paths.push_back(Direct().PathFromFileId(all[i], false).mPath);
    }
    if (!SameAnswers(bench)) {
        std::fprintf(stderr, "the facade and the database do not answer alike\n");
        return 1;
    }
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nFacade / database per call, median time (target <= 1.1):\n");
    // The names are assembled to match the registered BM_<pair>_Facade and BM_<pair>_Direct
    // benchmarks.
    for (const char* pair : {"FileData", "FileIdByPath", "ColourLabel", "PluginsLabel"}) {
        std::printf("  %s: %.3f\n", pair,
                    reporter.Ratio(std::string("BM_") + pair + "_Facade",
                                   std::string("BM_") + pair + "_Direct"));
    }
    gBench = nullptr;
    // The library interface is released before the facade it came from, and both before the shared
    // library.
    bench.library = nullptr;
    bench.facade = nullptr;
    return 0;
}
