// Opening the shared 100,000-file library: for update, which judges the whole file with SQLite's
// quick check before it keeps it, against an open without the right to update, which judges
// nothing beyond the version. Each iteration opens a new connection and closes it again. Prints
// the file's size and the time ratio of the two opens: the start-up cost of the check.

#include "SharedLibraryBenchDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

namespace kfs = kestrun::filesystem;

kfs::path gLibrary;

void OpenAndClose(benchmark::State& state, std::int32_t options) {
    for (auto _ : state) {
        TPtr<TFileDatabase> database(new TFileDatabase(options));
        database->OpenFile(gLibrary, {});
        if (database->IsRescanNeeded()) {
            state.SkipWithError("the library was recreated");
            break;
        }
        database->Close();
    }
}

void BM_Open_ForUpdate(benchmark::State& state) {
    OpenAndClose(state, TFileDatabase::KOpenForUpdate);
}

void BM_Open_WithoutUpdate(benchmark::State& state) {
    OpenAndClose(state, 0);
}

BENCHMARK(BM_Open_ForUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_WithoutUpdate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 6);
    if (!arguments.Initialize()) {
        return 1;
    }
    auto shared = std::make_unique<TSharedLibraryBenchDatabase>();
    gLibrary = shared->Database().GetDatabase()->GetFilePath();
    // Closed, so that every open below is a start-up's first.
    shared->Database().Close();
    std::printf("library: %ju bytes\n", static_cast<std::uintmax_t>(std::filesystem::file_size(
                                            std::filesystem::path(gLibrary.native()))));
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nOpen for update / open without update = %.2f\n",
                reporter.Ratio("BM_Open_ForUpdate", "BM_Open_WithoutUpdate"));
    return 0;
}
