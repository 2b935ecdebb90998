// A re-scan of an unchanged library through the facade's AddOrUpdateFile against the least a
// re-scan must do: the file database's record look-up plus one status read per file. Both walk
// every file row of the shared 100,000-file library.
//
// The shared library's rows name no real files, and AddOrUpdateFile compares the size and time
// on disk with the row. So the rows are laid out on disk once, in a temporary folder: every
// folder row becomes a folder and every file row a sparse file of the row's size with the row's
// modification time; the library's top folder is then hung below that temporary folder's path.
// Nothing else of the library changes. Target: AddOrUpdateFile takes at most 1.2 times the
// look-up and status read, and writes no row.

#include "FileDatabaseBench.h"
#include "SharedLibraryBenchDatabase.h"

#include <browser/LFileSystem.h>

#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/FileQueries.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/MetadataChanges.h>

#include <core/TPtr.h>
#include <quarnix/FileTypes.h>
#include <quarnix/FourCC.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace {

namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;

// The shared library with its rows laid out on disk, and a facade over its file.
class TRescanSetup {
public:
    TRescanSetup() {
        std::string folder = "/tmp/kestrun-bench-rescan-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mDisk = folder;
        LayOutOnDisk();
        HangBelowDiskFolder();
        mFacade = TPtr<LFileSystem>(new LFileSystem());
        mFacade->Open(mLibrary.Database().GetDatabase()->GetFilePath(), LFileSystem::KOpenForUpdate,
                      0, 0);
    }
    ~TRescanSetup() {
        mFacade = nullptr;
        std::error_code code;
        stdfs::remove_all(mDisk, code);
    }

    LFileSystem& Facade() { return *mFacade; }
    const std::vector<kfs::path>& Files() const { return mFiles; }
    long long Written() {
        return ::sqlite3_total_changes(mFacade->Database()->GetDatabase()->GetHandle());
    }

private:
    static bool IsFolderType(std::int32_t fourCC) {
        const std::int32_t type = AFileTypes::FileTypeFromFourCC(fourCC);
        return type >= 71 && type <= 76;
    }

    void LayOutOnDisk() {
        const char* sql =
            "WITH RECURSIVE tree(id, rel, type, date, size) AS ("
            "  SELECT file_id, name, file_type, mod_date, file_size FROM files"
            "   WHERE name = 'bench' AND parent_id IN"
            "         (SELECT file_id FROM files WHERE parent_id = 0 AND name = '/')"
            "  UNION ALL"
            "  SELECT f.file_id, tree.rel || '/' || f.name, f.file_type, f.mod_date, f.file_size"
            "    FROM files AS f JOIN tree ON f.parent_id = tree.id)"
            " SELECT rel, type, date, size,"
            "        EXISTS (SELECT 1 FROM files AS c WHERE c.parent_id = tree.id)"
            "   FROM tree";
        sqlite3_stmt* statement = mLibrary.Prepare(sql);
        while (::sqlite3_step(statement) == SQLITE_ROW) {
            const stdfs::path path =
                mDisk / reinterpret_cast<const char*>(::sqlite3_column_text(statement, 0));
            const std::int32_t type = ::sqlite3_column_int(statement, 1);
            if (IsFolderType(type) || ::sqlite3_column_int(statement, 4) != 0) {
                stdfs::create_directories(path);
                continue;
            }
            stdfs::create_directories(path.parent_path());
            std::ofstream(path).close();
            stdfs::resize_file(path,
                               static_cast<std::uintmax_t>(::sqlite3_column_int64(statement, 3)));
            const std::chrono::sys_seconds time(
                std::chrono::seconds(::sqlite3_column_int64(statement, 2)));
            stdfs::last_write_time(path, std::chrono::file_clock::from_sys(time));
            mFiles.emplace_back(path.string());
        }
        ::sqlite3_finalize(statement);
    }

    // The library's top folder "/bench" becomes <disk folder>/bench.
    void HangBelowDiskFolder() {
        TFileDatabase& database = mLibrary.Database();
        kestrun::database::Transaction guard = database.BeginTransaction();
        std::int32_t parent =
            static_cast<std::int32_t>(mLibrary.Scalar("SELECT file_id FROM files WHERE "
                                                      "parent_id = 0 AND name = '/'"));
        for (const stdfs::path& element : mDisk.relative_path()) {
            parent = database.InsertFile(0, parent, TString::FromUtf8(element.string().c_str()), 0,
                                         0, SFourCC("fldr"), {}, std::nullopt);
        }
        mLibrary.Exec("UPDATE files SET parent_id = " + std::to_string(parent) +
                      " WHERE name = 'bench' AND parent_id IN (SELECT file_id FROM files WHERE "
                      "parent_id = 0 AND name = '/')");
        CommitTransactionOrThrow(guard);
    }

    TSharedLibraryBenchDatabase mLibrary;
    stdfs::path mDisk;
    std::vector<kfs::path> mFiles;
    TPtr<LFileSystem> mFacade;
};

TRescanSetup& Setup() {
    static TRescanSetup setup;
    return setup;
}

void BM_Rescan_AddOrUpdateFile(benchmark::State& state) {
    TRescanSetup& setup = Setup();
    const TInterfacePtr<IFileSystemUpdate> update = setup.Facade().AsFileSystemUpdate();
    const kestrun::velm_library::MetadataChanges none;
    const long long before = setup.Written();
    long long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const kfs::path& file : setup.Files()) {
            found += update->AddOrUpdateFile(file, none) > 0 ? 1 : 0;
        }
    }
    if (found != static_cast<long long>(setup.Files().size())) {
        state.SkipWithError("a file has no row");
    }
    if (setup.Written() != before) {
        state.SkipWithError("rows were written");
    }
    state.counters["files"] = static_cast<double>(found);
}

void BM_Rescan_LookupAndStatus(benchmark::State& state) {
    TRescanSetup& setup = Setup();
    TFileDatabase& database = *setup.Facade().Database();
    long long found = 0;
    for (auto _ : state) {
        found = 0;
        for (const kfs::path& file : setup.Files()) {
            const TFileRecord record = database.LoadFileRecord(file);
            std::error_code code;
            const kfs::file_status status = kfs::status(file, code);
            benchmark::DoNotOptimize(status);
            found += record.mFileId > 0 ? 1 : 0;
        }
    }
    if (found != static_cast<long long>(setup.Files().size())) {
        state.SkipWithError("a file has no row");
    }
    state.counters["files"] = static_cast<double>(found);
}

BENCHMARK(BM_Rescan_AddOrUpdateFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rescan_LookupAndStatus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The two sides alternate over six repetitions.
    TInterleavedArguments arguments(argc, argv, 6);
    if (!arguments.Initialize()) {
        return 1;
    }
    Setup();
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nRe-scan of %zu unchanged files: AddOrUpdateFile time / look-up and status time "
                "= %.3f (target <= 1.2, no row written)\n",
                Setup().Files().size(),
                reporter.Ratio("BM_Rescan_AddOrUpdateFile", "BM_Rescan_LookupAndStatus"));
    return 0;
}
