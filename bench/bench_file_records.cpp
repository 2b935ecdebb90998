// The file-list reader against a bare sqlite3_step loop, in one run on one file database of
// 100,000 files: both read every row of the twenty-column file list into FileDataRecords (the
// same conversions: UTF-8 to TString, the colour and flag bits) and collect them in a vector.
// Prints the time ratio (reader / loop) and the peak memory each side adds, each measured once in
// a child process of its own so that neither inherits the other's freed memory. The two sides
// alternate over six repetitions; the ratio is taken of their medians.

#include "FileDatabaseBench.h"
#include "PeakMemory.h"

#include <filedb/FileSelectList.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <core/TString.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int KRows = 100000;

constexpr char KListQuery[] = KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.parent_id = 1";

// The database, filled once for the run.
struct TSetup : TBenchFileDatabase {
    TSetup() : TBenchFileDatabase("kestrun-bench-file-records") {
        Exec("BEGIN");
        Exec("INSERT INTO files (parent_id, name, file_type, file_kind) VALUES (0, '/', "
             "str2fourcc('fldr'), 512)");
        Exec("INSERT INTO places (file_id, folder_kind, name) VALUES (1, 0, 'Library')");
        sqlite3_stmt* insert = Prepare(
            "INSERT INTO files (parent_id, place_id, name, file_type, file_kind, mod_date, "
            "file_size, colors, use_count, flags, device_type, device_id, edit_source, edit_date, "
            "fe_version) VALUES (1, 1, ?1, str2fourcc('wav-'), 4, 1700000000 + ?2, ?2 * 1000, "
            "?2 % 64, ?2 % 7, 3 | (?2 % 2) * 1024, ?2 % 3, "
            "CASE WHEN ?2 % 3 = 0 THEN NULL ELSE 'device:kestrun:instr:Instr05' END, "
            "CASE WHEN ?2 % 5 = 0 THEN 'cloud' END, ?2, 15)");
        for (int i = 0; i < KRows; ++i) {
            const std::string name = "Sample " + std::to_string(i) + " Kick \xC3\xA9.wav";
            sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
};

TSetup& Setup() {
    static TSetup setup;
    return setup;
}

TString Text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text != nullptr ? TString::FromUtf8(text, sqlite3_column_bytes(stmt, column))
                           : TString();
}

// What the reader does, written straight on SQLite.
std::vector<FileDataRecord> ReadBare(sqlite3_stmt* stmt) {
    std::vector<FileDataRecord> result;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        FileDataRecord& r = result.emplace_back();
        r.mName = Text(stmt, 0);
        r.mFileId = sqlite3_column_int(stmt, 1);
        r.mModDate = sqlite3_column_int64(stmt, 2);
        r.mFileSize = sqlite3_column_int64(stmt, 3);
        r.mFileType = sqlite3_column_int(stmt, 4);
        r.mSubtype = sqlite3_column_int(stmt, 5);
        r.mUseCount = sqlite3_column_int(stmt, 6);
        r.mPlaceId = sqlite3_column_int(stmt, 7);
        r.mPlaceName = Text(stmt, 8);
        r.mColors = sqlite3_column_int(stmt, 9) & ~1;
        r.mDeviceType = sqlite3_column_int(stmt, 10);
        r.mDeviceId = Text(stmt, 11);
        r.mEditSource = Text(stmt, 13);
        r.mEditDate = sqlite3_column_int64(stmt, 14);
        const int flags = sqlite3_column_int(stmt, 15);
        r.mCloudSync = (flags & 256) != 0;
        r.mHasFeatures = (flags & 1024) != 0;
        r.mFeaturesCurrent = sqlite3_column_int(stmt, 16) == 15;
        r.mFileTypeShortName = Text(stmt, 18);
        r.mDirectMatch = sqlite3_column_int(stmt, 19) != 0;
    }
    sqlite3_reset(stmt);
    return result;
}

std::map<std::string, long> gPeakKiB;

void BM_FileList_Reader(benchmark::State& state) {
    TSetup& setup = Setup();
    TPtr<TDbStatement> statement;
    setup.Database().GetStatementRegistry().Prepare(statement, KListQuery);
    for (auto _ : state) {
        std::vector<FileDataRecord> records = SQueryToFileDataVector(statement);
        if (records.size() != static_cast<std::size_t>(KRows)) {
            state.SkipWithError("wrong row count");
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * KRows);
    state.counters["peak_added_MiB"] = static_cast<double>(gPeakKiB["reader"]) / 1024.0;
    statement->Finalize();
}

void BM_FileList_BareLoop(benchmark::State& state) {
    TSetup& setup = Setup();
    sqlite3_stmt* stmt = setup.Prepare(KListQuery);
    for (auto _ : state) {
        std::vector<FileDataRecord> records = ReadBare(stmt);
        if (records.size() != static_cast<std::size_t>(KRows)) {
            state.SkipWithError("wrong row count");
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * KRows);
    state.counters["peak_added_MiB"] = static_cast<double>(gPeakKiB["loop"]) / 1024.0;
    sqlite3_finalize(stmt);
}

// Both measured from the same state of this process, before either side has run here.
void MeasurePeaks() {
    TSetup& setup = Setup();
    gPeakKiB["reader"] = PeakAddedKiB([&](auto start) {
        start();
        TPtr<TDbStatement> statement;
        setup.Database().GetStatementRegistry().Prepare(statement, KListQuery);
        return SQueryToFileDataVector(statement).size() == static_cast<std::size_t>(KRows);
    });
    gPeakKiB["loop"] = PeakAddedKiB([&](auto start) {
        start();
        sqlite3_stmt* stmt = setup.Prepare(KListQuery);
        const std::size_t rows = ReadBare(stmt).size();
        sqlite3_finalize(stmt);
        return rows == static_cast<std::size_t>(KRows);
    });
}

BENCHMARK(BM_FileList_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileList_BareLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The two sides alternate over six repetitions.
    TInterleavedArguments arguments(argc, argv, 6);
    if (!arguments.Initialize()) {
        return 1;
    }
    Setup();
    MeasurePeaks();
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n100,000 rows of the file list: reader time / loop time = %.3f (target <= 1.1)\n",
                reporter.Ratio("BM_FileList_Reader", "BM_FileList_BareLoop"));
    const long reader = gPeakKiB["reader"];
    const long loop = gPeakKiB["loop"];
    if (reader > 0 && loop > 0) {
        std::printf("peak memory added: reader %ld KiB, loop %ld KiB, reader / loop = %.3f "
                    "(target <= 1.1)\n",
                    reader, loop, static_cast<double>(reader) / static_cast<double>(loop));
    }
    return 0;
}
