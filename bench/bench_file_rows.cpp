// Adding scanned files: 100,000 files in 100 folders (each with title, author and year, one in
// ten with a device identifier; the files need not exist) through TFileDatabase::AddOrUpdateFile
// in one transaction, against bare sqlite3 prepared statements that write the same rows (files
// with the place expression, ancestor pairs, metadata values and rows, the search row with its
// aggr_id, device links) in one transaction on an identically created file. Each repetition
// writes a new file; the two sides alternate and the ratio is taken of their medians. Prints the
// files per second of each side and the peak resident memory each adds, measured once in a child
// process of its own.

#include "FileDatabaseBench.h"
#include "PeakMemory.h"

#include <filedb/FileRowStatements.h>
#include <filedb/TFileDatabase.h>

#include <kestrun/database/Transaction.h>
#include <kestrun/filesystem/Path.h>
#include <kestrun/velm_library/DeviceId.h>
#include <kestrun/velm_library/Metadata.h>

#include <core/TPtr.h>
#include <core/TString.h>
#include <quarnix/FileTypeRegistry.h>
#include <quarnix/FourCC.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kestrun::velm_library::makeMetadataKeyId;
using kestrun::velm_library::Metadata;

// Each side returns its file count and the runs compare it with KFiles, so a side that writes
// fewer rows is reported as an error rather than as a faster time.
constexpr int KFiles = 100000;
constexpr int KFolders = 100;
constexpr char KTop[] = "kestrun-bench-files";

// Files are spread by index modulo the folder count, so file 1234 goes to "Folder 34". The bare
// side calls this with 0..99 directly and gets the same 100 names as the paths the database side
// builds.
std::string FolderName(int i) {
    return "Folder " + std::to_string(i % KFolders);
}
std::string FileName(int i) {
    return "Track " + std::to_string(i) + ".wav";
}
std::string Title(int i) {
    return "Title " + std::to_string(i);
}
// Authors repeat every 50 files and titles never repeat, so the metadata values table ends up with
// 100,000 titles but only 50 author strings.
std::string Author(int i) {
    return "Author " + std::to_string(i % 50);
}
// Sixty distinct years, from 1960 to 2019; file 75 gets "1975".
std::string Year(int i) {
    return std::to_string(1960 + i % 60);
}
// Every tenth file, starting at index 0, carries a device identifier: 10,000 of the 100,000.
bool HasDevice(int i) {
    return i % 10 == 0;
}
// Only seven identifiers exist. Among the device files (multiples of 10), files 0, 10, 20, 30, 40,
// 50 and 60 give suffixes 0, 3, 6, 2, 5, 1 and 4, so all seven have appeared by file 60.
std::string DeviceId(int i) {
    return "device:vst3:instr:Synth " + std::to_string(i % 7);
}

// A new database file made by TFileDatabase, without waiting for the disk.
class TFreshDatabase : public TBenchFileDatabase {
public:
    TFreshDatabase() : TBenchFileDatabase("kestrun-bench-file-rows") {}
    // The table name is pasted into the SQL text, so the argument must be a plain table name; here
    // it is only ever the literal "files".
    long long Count(const char* table) const {
        return Scalar((std::string("SELECT count(*) FROM ") + table).c_str());
    }
};

// Our side: the scanner's road of each file.
std::size_t AddThroughDatabase(TFreshDatabase& fresh) {
    // Every file is added inside this one transaction and committed once after the loop, matching
    // the single BEGIN EXCLUSIVE/COMMIT pair on the bare side.
    TFileDatabase& database = fresh.Database();
    kestrun::database::Transaction guard = database.BeginTransaction();
    const std::string top = std::string("/") + KTop + "/";
    for (int i = 0; i < KFiles; ++i) {
        Metadata metadata;
        metadata.addValue(makeMetadataKeyId("titl"), Title(i));
        metadata.addValue(makeMetadataKeyId("auth"), Author(i));
        metadata.addValue(makeMetadataKeyId("year"), Year(i));
        if (HasDevice(i)) {
            metadata.addValue(makeMetadataKeyId("DvId"), DeviceId(i));
        }
        database.AddOrUpdateFile(kestrun::filesystem::path(top + FolderName(i) + "/" + FileName(i)),
                                 metadata);
    }
    CommitTransactionOrThrow(guard);
    // The two rows above the folders and the 100 folders themselves are not counted. On the bare
    // side these are the root and the top folder, so 100,102 rows give 100,000.
    return static_cast<std::size_t>(fresh.Count("files") - 2 - KFolders);
}

// Prepares every statement once in the constructor and keeps them all in mStatements so the
// destructor can finalize them. Run then writes the whole tree in a single exclusive transaction.
// Text is bound with SQLITE_STATIC, so each bound string must stay alive until its statement has
// been stepped.
class TBareWriter {
public:
    explicit TBareWriter(sqlite3* handle) : mHandle(handle) {
        mInsertFile = Prepare(KInsertFileStmt);
        // Writes the pair (file, parent) and then one pair per ancestor of the parent, giving a
        // closed ancestor set. A file in Folder 3 gets rows for Folder 3, the top folder and the
        // root. This only works if the parent's own rows already exist, which is why folders are
        // inserted before files.
        mInsertAncestors = Prepare("INSERT INTO ancestors (file_id, ancestor_id) SELECT ?1, ?2 "
                                   "UNION ALL SELECT ?1, ancestor_id FROM ancestors "
                                   "WHERE file_id = ?2");
        mFindValue = Prepare("SELECT id FROM metadata_values WHERE value = ?1");
        mInsertValue = Prepare("INSERT INTO metadata_values (value) VALUES (?1)");
        mInsertMetadata =
            Prepare("INSERT INTO metadata (file_id, key, value_id) VALUES (?1, ?2, ?3)");
        mInsertSearch = Prepare("INSERT INTO search_aggregation (sys, tags) VALUES (?1, ?2)");
        mSetAggrId = Prepare("UPDATE files SET aggr_id = ?1, md_version = 11 WHERE file_id = ?2");
        mInsertDevice = Prepare("INSERT OR IGNORE INTO devices (dev_identifier) VALUES (?1)");
        mFindDevice = Prepare("SELECT id FROM devices WHERE dev_identifier = ?1");
        mLinkDevice = Prepare("INSERT INTO file_devices (file_id, devices_id) VALUES (?1, ?2)");
        // Looked up once here instead of per file; these short names are appended to each search
        // row's sys text.
        mFolderShortName = SFileTypeRegistry().InfoForFourCC(SFourCC("fldr")).mShortName;
        mWavShortName = SFileTypeRegistry().InfoForFourCC(SFourCC("wav-")).mShortName;
    }
    ~TBareWriter() {
        for (sqlite3_stmt* stmt : mStatements) {
            sqlite3_finalize(stmt);
        }
    }

    std::size_t Run() {
        Exec("BEGIN EXCLUSIVE");
        // Parent 0 means the root gets no ancestor rows (see the parent > 0 test in Insert).
        const sqlite3_int64 root = Insert(0, SFourCC("fldr"), 512, "/", {});
        Search(root, "/ " + mFolderShortName, "");
        const sqlite3_int64 top = Insert(root, SFourCC("fldr"), 512, KTop, {});
        Search(top, std::string(KTop) + " " + mFolderShortName, "");
        std::vector<sqlite3_int64> folders(KFolders);
        for (int f = 0; f < KFolders; ++f) {
            folders[f] = Insert(top, SFourCC("fldr"), 512, FolderName(f), {});
            Search(folders[f], FolderName(f) + " " + mFolderShortName, "");
        }
        for (int i = 0; i < KFiles; ++i) {
            const std::string device = HasDevice(i) ? DeviceId(i) : std::string();
            const std::string name = FileName(i);
            const sqlite3_int64 id =
                Insert(folders[i % KFolders], SFourCC("wav-"), 4, name, device);
            const std::string author = Author(i);
            const std::string title = Title(i);
            const std::string year = Year(i);
            // Keys in ascending order, as the metadata record holds them.
            if (HasDevice(i)) {
                Metadata(id, makeMetadataKeyId("DvId"), device);
            }
            Metadata(id, makeMetadataKeyId("auth"), author);
            Metadata(id, makeMetadataKeyId("titl"), title);
            Metadata(id, makeMetadataKeyId("year"), year);
            Search(id, name + " " + mWavShortName, " " + author + " " + title + " " + year);
            if (HasDevice(i)) {
                // INSERT OR IGNORE followed by a lookup yields the row id whether this file
                // created the device row or an earlier file did.
                sqlite3_bind_text(mInsertDevice, 1, device.data(), static_cast<int>(device.size()),
                                  SQLITE_STATIC);
                StepReset(mInsertDevice);
                sqlite3_bind_text(mFindDevice, 1, device.data(), static_cast<int>(device.size()),
                                  SQLITE_STATIC);
                sqlite3_step(mFindDevice);
                const sqlite3_int64 deviceRow = sqlite3_column_int64(mFindDevice, 0);
                sqlite3_reset(mFindDevice);
                sqlite3_bind_int64(mLinkDevice, 1, id);
                sqlite3_bind_int64(mLinkDevice, 2, deviceRow);
                StepReset(mLinkDevice);
            }
        }
        Exec("COMMIT");
        return KFiles;
    }

private:
    // Any prepare failure throws with SQLite's message. Every statement that succeeds is recorded
    // so the destructor finalizes it.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(mHandle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(mHandle));
        }
        mStatements.push_back(stmt);
        return stmt;
    }
    void Exec(const char* sql) { ExecOrThrow(mHandle, sql); }
    // Meant only for statements that return no rows. Any result other than SQLITE_DONE, such as a
    // constraint failure, throws out of Run before COMMIT.
    void StepReset(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(mHandle));
        }
        sqlite3_reset(stmt);
    }
    static int Parameter(sqlite3_stmt* stmt, const char* name) {
        return sqlite3_bind_parameter_index(stmt, name);
    }

    // KInsertFileStmt is addressed by parameter name, so each index is looked up on every bind.
    // sqlite3_reset keeps old bindings, so every parameter is rebound on every call. Folders use
    // kind 512 and files kind 4. An empty device binds device_arch 0 and an empty string.
    sqlite3_int64 Insert(sqlite3_int64 parent, std::int32_t type, std::int32_t kind,
                         const std::string& name, const std::string& device) {
        sqlite3_stmt* s = mInsertFile;
        sqlite3_bind_int64(s, Parameter(s, ":parentid"), parent);
        sqlite3_bind_int(s, Parameter(s, ":filetype"), type);
        sqlite3_bind_int(s, Parameter(s, ":filekind"), kind);
        sqlite3_bind_int64(s, Parameter(s, ":moddate"), 0);
        sqlite3_bind_int64(s, Parameter(s, ":filesize"), 0);
        sqlite3_bind_text(s, Parameter(s, ":name"), name.data(), static_cast<int>(name.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(s, Parameter(s, ":flags"), 3);
        sqlite3_bind_int(s, Parameter(s, ":scannerversion"), 0);
        sqlite3_bind_int(s, Parameter(s, ":devicetype"), 0);
        sqlite3_bind_int(s, Parameter(s, ":device_arch"),
                         device.empty() ? 0 : kestrun::velm_library::devicePluginFormat(device));
        sqlite3_bind_text(s, Parameter(s, ":deviceid"), device.data(),
                          static_cast<int>(device.size()), SQLITE_STATIC);
        sqlite3_bind_int(s, Parameter(s, ":subtype"), 0);
        StepReset(s);
        // Read immediately after the step, because the ancestor insert below would change the last
        // inserted row id.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(mHandle);
        if (parent > 0) {
            sqlite3_bind_int64(mInsertAncestors, 1, id);
            sqlite3_bind_int64(mInsertAncestors, 2, parent);
            StepReset(mInsertAncestors);
        }
        return id;
    }
    // Links a file to its search row by copying that row's new id into files.aggr_id. The UPDATE
    // has to come right after the insert for last_insert_rowid to still refer to it.
    void Search(sqlite3_int64 id, const std::string& sys, const std::string& tags) {
        sqlite3_bind_text(mInsertSearch, 1, sys.data(), static_cast<int>(sys.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(mInsertSearch, 2, tags.data(), static_cast<int>(tags.size()),
                          SQLITE_STATIC);
        StepReset(mInsertSearch);
        sqlite3_bind_int64(mSetAggrId, 1, sqlite3_last_insert_rowid(mHandle));
        sqlite3_bind_int64(mSetAggrId, 2, id);
        StepReset(mSetAggrId);
    }
    // Finds or inserts the value and then links it, so a shared value such as "Author 7" or "1975"
    // is stored once and reused by every file that has it.
    void Metadata(sqlite3_int64 id, std::uint32_t key, const std::string& value) {
        sqlite3_bind_text(mFindValue, 1, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
        sqlite3_int64 valueId = 0;
        // The lookup is reset in both branches so it can be rebound for the next value.
        if (sqlite3_step(mFindValue) == SQLITE_ROW) {
            valueId = sqlite3_column_int64(mFindValue, 0);
            sqlite3_reset(mFindValue);
        } else {
            sqlite3_reset(mFindValue);
            sqlite3_bind_text(mInsertValue, 1, value.data(), static_cast<int>(value.size()),
                              SQLITE_STATIC);
            StepReset(mInsertValue);
            valueId = sqlite3_last_insert_rowid(mHandle);
        }
        sqlite3_bind_int64(mInsertMetadata, 1, id);
        sqlite3_bind_int64(mInsertMetadata, 2, key);
        sqlite3_bind_int64(mInsertMetadata, 3, valueId);
        StepReset(mInsertMetadata);
    }

    sqlite3* mHandle;
    std::vector<sqlite3_stmt*> mStatements;
    sqlite3_stmt* mInsertFile = nullptr;
    sqlite3_stmt* mInsertAncestors = nullptr;
    sqlite3_stmt* mFindValue = nullptr;
    sqlite3_stmt* mInsertValue = nullptr;
    sqlite3_stmt* mInsertMetadata = nullptr;
    sqlite3_stmt* mInsertSearch = nullptr;
    sqlite3_stmt* mSetAggrId = nullptr;
    sqlite3_stmt* mInsertDevice = nullptr;
    sqlite3_stmt* mFindDevice = nullptr;
    sqlite3_stmt* mLinkDevice = nullptr;
    std::string mFolderShortName;
    std::string mWavShortName;
};

std::size_t AddBare(TFreshDatabase& fresh) {
    // The writer is a local, so all its statements are finalized when this call returns, while
    // fresh still holds the database open.
    TBareWriter writer(fresh.Handle());
    return writer.Run();
}

// The peak resident memory (KiB) that one side adds to a new database, in a child process.
long SidePeakAddedKiB(std::size_t (*add)(TFreshDatabase&)) {
    // The database is created before start() is called, so the peak covers only the rows that add
    // writes.
    return PeakAddedKiB([add](auto start) {
        TFreshDatabase fresh;
        start();
        return add(fresh) == static_cast<std::size_t>(KFiles);
    });
}

// Filled in main before any benchmark runs. A missing key reads as 0 through operator[].
std::map<std::string, long> gPeakKiB;

void RunSide(benchmark::State& state, std::size_t (*add)(TFreshDatabase&), const char* side) {
    for (auto _ : state) {
        // A new file for each iteration. Creating it falls outside the timed span, so only add is
        // measured, and that time is reported manually below.
        TFreshDatabase fresh;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t files = add(fresh);
        const auto end = std::chrono::steady_clock::now();
        if (files != static_cast<std::size_t>(KFiles)) {
            state.SkipWithError("wrong file count");
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * KFiles);
    state.counters["peak_added_MiB"] = static_cast<double>(gPeakKiB[side]) / 1024.0;
}

void BM_AddFiles_Database(benchmark::State& state) {
    RunSide(state, &AddThroughDatabase, "database");
}

void BM_AddFiles_BareStatements(benchmark::State& state) {
    RunSide(state, &AddBare, "bare");
}

// With one iteration per repetition, each repetition writes exactly one new file. The names read
// at the end of main include the "/iterations:1/manual_time" suffix that these settings produce.
BENCHMARK(BM_AddFiles_Database)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_AddFiles_BareStatements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    TInterleavedArguments arguments(argc, argv, 3);
    if (!arguments.Initialize()) {
        return 1;
    }
    // Both peaks are taken before any benchmark runs, each in its own child process, so neither is
    // affected by memory the timed runs have used.
    gPeakKiB["database"] = SidePeakAddedKiB(&AddThroughDatabase);
    gPeakKiB["bare"] = SidePeakAddedKiB(&AddBare);
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Milliseconds.
    const double ours = reporter.Time("BM_AddFiles_Database/iterations:1/manual_time");
    const double bare = reporter.Time("BM_AddFiles_BareStatements/iterations:1/manual_time");
    // Printed only when both times are positive. For example, 2,000 ms for the database side gives
    // 100000 / 2.0 = 50,000 files/s, and 2,000 against 1,600 bare gives a ratio of 1.250.
    if (ours > 0 && bare > 0) {
        std::printf("\n100,000 files in one transaction: AddOrUpdateFile %.0f files/s, bare "
                    "statements %.0f files/s, time ratio %.3f (target <= 1.5)\n",
                    KFiles / (ours / 1000.0), KFiles / (bare / 1000.0), ours / bare);
    }
    std::printf("peak memory added: AddOrUpdateFile %ld KiB, bare statements %ld KiB\n",
                gPeakKiB["database"], gPeakKiB["bare"]);
    return 0;
}
