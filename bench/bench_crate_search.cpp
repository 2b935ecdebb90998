// The grandchildren search against a hand-written full-text query, in one run on one file
// database: 100 folders of 1,000 sound files below one folder, a word carried by 1 % of the files.
// SearchGrandChildren reads its records through its prepared statement; the hand-written
// query selects the same rows and columns straight from the match and reads them into plain
// structs. Prints the ratio of the medians (target <= 1.2), for a word and for a prefix.

#include "BareQuery.h"
#include "FileDatabaseBench.h"

#include <filedb/FileSelectList.h>
#include <filedb/TCrateDbComponent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Setup keeps one file database in a function-local static. main handles the arguments first, then
// fills the database once, and only then runs the four benchmarks, all reading the same rows. Fill
// writes a root folder (id 1), the crate folder (id 2), 100 folders below the crate and 1,000
// files in each. Each file gets a search_aggregation row, linked through aggr_id, and one
// ancestors row per folder above it. Both sides stop with an error unless they return exactly
// KMatches rows, so a change in the data or in either query shows up as a failed run rather than a
// misleading time.
constexpr int KFolders = 100;
constexpr int KFilesPerFolder = 1000;
constexpr int KCrateId = 2;
// 100 × 1000 / 100 = 1,000. That matches the files with n % 100 == 7 (n = 7, 107, …, 99,907), the
// only ones that carry the word.
constexpr std::size_t KMatches = KFolders * KFilesPerFolder / 100;

// The matching files and their columns, starting from the full-text match.
constexpr char KHandWrittenQuery[] =
    KESTRUN_FILE_SELECT_LIST " FROM search_aggregation AS sa JOIN files AS f ON f.aggr_id = "
                             "sa.rowid WHERE sa.sys MATCH ?1 AND f.parent_id IN (SELECT file_id "
                             "FROM files WHERE parent_id = ?2) AND f.flags & 2 = 2 AND "
                             "f.file_kind & ?3 <> 0";

TBenchFileDatabase& Setup() {
    // Static, so Fill and every benchmark work on the same database, created once per process.
    static TBenchFileDatabase setup("kestrun-bench-crate-search");
    return setup;
}

void Fill(TBenchFileDatabase& db) {
    // All 100,000-odd inserts go in one transaction.
    db.Exec("BEGIN");
    db.Exec("INSERT INTO files (file_id, parent_id, name, file_type, file_kind, flags) VALUES "
            "(1, 0, '/', str2fourcc('fldr'), 256, 3)");
    db.Exec("INSERT INTO places (file_id, folder_kind, name) VALUES (1, 0, 'Library')");
    db.Exec("INSERT INTO files (file_id, parent_id, place_id, name, file_type, file_kind, flags) "
            "VALUES (2, 1, 1, 'Crate', str2fourcc('fldr'), 256, 3)");
    db.Exec("INSERT INTO ancestors (file_id, ancestor_id) VALUES (2, 1)");
    // Folder ids are not given, so they come from the rowid and follow after 2.
    sqlite3_stmt* folder = db.Prepare(
        "INSERT INTO files (parent_id, place_id, name, file_type, file_kind, flags) VALUES (2, 1, "
        "?1, str2fourcc('fldr'), 256, 3)");
    sqlite3_stmt* search = db.Prepare("INSERT INTO search_aggregation (sys) VALUES (?1)");
    sqlite3_stmt* file = db.Prepare(
        "INSERT INTO files (parent_id, place_id, name, file_type, file_kind, mod_date, file_size, "
        "flags, aggr_id) VALUES (?1, 1, ?2, str2fourcc('wav-'), 1, 1700000000, 1000, 3, ?3)");
    sqlite3_stmt* ancestor =
        db.Prepare("INSERT INTO ancestors (file_id, ancestor_id) VALUES (?1, ?2)");
    // Steps and resets the statement and returns the rowid just inserted. The step result is not
    // checked, and the rowid is ignored for ancestors rows.
    const auto add = [&](sqlite3_stmt* stmt) {
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return static_cast<int>(sqlite3_last_insert_rowid(db.Handle()));
    };
    for (int f = 0; f < KFolders; ++f) {
        const std::string folderName = "Folder " + std::to_string(f);
        sqlite3_bind_text(folder, 1, folderName.c_str(), -1, SQLITE_TRANSIENT);
        const int folderId = add(folder);
        // Each folder gets two ancestors: the crate (2) and the root (1).
        for (const int above : {2, 1}) {
            sqlite3_bind_int(ancestor, 1, folderId);
            sqlite3_bind_int(ancestor, 2, above);
            add(ancestor);
        }
        for (int i = 0; i < KFilesPerFolder; ++i) {
            const int n = f * KFilesPerFolder + i;
            // Example: n = 107 gives "Sample 107 Zanzibar Kick Snare Loop.wav"; n = 108 has no
            // Zanzibar.
            const std::string name = "Sample " + std::to_string(n) +
                                     (n % 100 == 7 ? " Zanzibar" : "") + " Kick Snare Loop.wav";
            sqlite3_bind_text(search, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            const int aggr = add(search);
            sqlite3_bind_int(file, 1, folderId);
            sqlite3_bind_text(file, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(file, 3, aggr);
            const int fileId = add(file);
            // Each file gets three ancestors: its folder, the crate and the root.
            for (const int above : {folderId, 2, 1}) {
                sqlite3_bind_int(ancestor, 1, fileId);
                sqlite3_bind_int(ancestor, 2, above);
                add(ancestor);
            }
        }
    }
    // The statements are finalized before COMMIT.
    for (sqlite3_stmt* stmt : {folder, search, file, ancestor}) {
        sqlite3_finalize(stmt);
    }
    db.Exec("COMMIT");
    // As the exit maintenance leaves a library.
    db.Exec("ANALYZE");
}

void Ours(benchmark::State& state, const std::string& text) {
    TCrateDbComponent& crate = Setup().Database().Crate();
    for (auto _ : state) {
        // Every iteration runs the whole search, from SearchGrandChildren through to the records.
        std::vector<FileDataRecord> records = crate.SearchGrandChildren(KCrateId, text, {});
        if (records.size() != KMatches) {
            state.SkipWithError("wrong row count");
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
}

void HandWritten(benchmark::State& state, const std::string& text) {
    // The statement is prepared and its three parameters bound once, outside the timed loop; each
    // iteration only reads the rows through query.Files.
    TBareQuery query(Setup().Handle(), KHandWrittenQuery);
    BindText(query.Get(), 1, text);
    sqlite3_bind_int(query.Get(), 2, KCrateId);
    // ?3 is the mask the query ANDs with f.file_kind; the files are written with file_kind 1.
    sqlite3_bind_int(query.Get(), 3, SExcludeFileKinds(0x7FFF));
    for (auto _ : state) {
        std::vector<TBareRow> rows = query.Files();
        if (rows.size() != KMatches) {
            state.SkipWithError("wrong row count");
            break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_SearchGrandChildren_Word(benchmark::State& state) {
    Ours(state, "zanzibar");
}
void BM_HandWritten_Word(benchmark::State& state) {
    HandWritten(state, "zanzibar");
}
void BM_SearchGrandChildren_Prefix(benchmark::State& state) {
    // The trailing * makes this a full-text prefix match rather than a whole-word match.
    Ours(state, "zanz*");
}
void BM_HandWritten_Prefix(benchmark::State& state) {
    HandWritten(state, "zanz*");
}

// Times are reported in microseconds, and the printed ratio divides medians in that unit.
BENCHMARK(BM_SearchGrandChildren_Word)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWritten_Word)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchGrandChildren_Prefix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWritten_Prefix)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 6);
    // Argument handling comes before Fill, so bad arguments end the program with status 1 before
    // any rows are written.
    if (!arguments.Initialize()) {
        return 1;
    }
    Fill(Setup());
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nSearch of 1 %% of 100,000 grandchildren, median time / hand-written query "
                "(target <= 1.2): word %.3f, prefix %.3f\n",
                reporter.Ratio("BM_SearchGrandChildren_Word", "BM_HandWritten_Word"),
                reporter.Ratio("BM_SearchGrandChildren_Prefix", "BM_HandWritten_Prefix"));
    return 0;
}
