// The older database layer against bare SQLite calls, in one run on one database file: a lookup
// by integer key that reads a text and an integer, and 10,000 inserts in one transaction. The
// layer side binds by name, steps and reads columns through TDbStatement and resets; the bare
// side does the same parameter lookups by name and the same text conversions (UTF-8 to and from
// TString) on a statement prepared once. The ratios (layer time / bare time) are printed after
// the table.

#include <kestrun/database/IDatabase.h>

#include "BenchDatabaseFolder.h"
#include "MedianReporter.h"

#include <core/TNarrowString.h>
#include <core/TString.h>
#include <core/TStringConversions.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The ids of items run from 1 to KRows, and the lookup keys are drawn from that range.
constexpr int KRows = 20000;
// Inserts per timed iteration; mInsertNames holds one name for each.
constexpr int KInserts = 10000;

// Both sides prepare the same SQL text, so the parameter names match.
const char KByKey[] = "SELECT name, kind FROM items WHERE id = :id";
const char KInsert[] = "INSERT INTO inserted(id, name, kind) VALUES(:id, :name, :kind)";

// Gives a fixed name for each id. For example, id 2 gives "item-15838" (2 × 7919 = 15838, which is
// below 1000003).
std::string NameOf(int id) {
    return "item-" + std::to_string(id * 7919 % 1000003);
}

struct TSetup {
    TSetup() {
        // Everything is built here, once, so no benchmark pays for the set-up.
        mDatabase = CreateDatabase();
        mDatabase->SetFilePath(kestrun::filesystem::path(mFolder.Path()));
        // The statements' cost is measured, not the disk's: no waiting for the disk at commit.
        mDatabase->SetSynchronousMode(IDatabase::KSynchronousOff);
        mDatabase->Open();
        mDatabase->Execute("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, kind INTEGER)");
        mDatabase->Execute("CREATE TABLE inserted(id INTEGER PRIMARY KEY, name TEXT, kind "
                           "INTEGER)");
        // The 20,000 seed rows go in one transaction. Without it, SQLite would commit each insert
        // on its own.
        mDatabase->Execute("BEGIN");
        TPtr<TDbStatement> insert =
            mDatabase->Prepare("INSERT INTO items(id, name, kind) VALUES(:id, :name, :kind)");
        for (int id = 1; id <= KRows; ++id) {
            insert->Bind(":id", int32_t{id})
                ->Bind(":name", NameOf(id))
                ->Bind(":kind", int32_t{id % 16});
            insert->Execute();
        }
        SReleaseStatement(insert);
        mDatabase->Execute("COMMIT");
        for (int i = 0; i < 4096; ++i) {
            // 4096 keys spread over 1..KRows: for example, i = 1 gives 1 + 24593 % 20000 = 4594.
            // Lookups index these with "& 4095".
            mKeys.push_back(1 + (i * 24593) % KRows);
        }
        for (int id = 1; id <= KInserts; ++id) {
            // The names are converted to TString before timing. The layer then binds a TString,
            // while the bare side converts it back to UTF-8 each time.
            mInsertNames.push_back(TString::FromUtf8(NameOf(id)));
        }
    }
    // Drops the database reference in the destructor body, which runs before any member is
    // destroyed.
    ~TSetup() { mDatabase = nullptr; }

    // The layer's own connection, so both sides use the same database file and connection.
    sqlite3* Handle() const { return mDatabase->GetHandle(); }
    sqlite3_stmt* Prepare(const char* sql) const { return PrepareOrThrow(Handle(), sql); }

    // Declared first, so that the files go after the database has closed.
    TBenchDatabaseFolder mFolder{"kestrun-bench-older-database", "bench.db"};
    TInterfacePtr<IDatabase> mDatabase;
    std::vector<int32_t> mKeys;
    std::vector<TString> mInsertNames;
};

TSetup& Setup() {
    // A function-local static, built on first use. main calls Setup before the runs, so building
    // it is never timed inside the first benchmark.
    static TSetup setup;
    return setup;
}

void BM_LookupByKey_Layer(benchmark::State& state) {
    TSetup& setup = Setup();
    TPtr<TDbStatement> statement = setup.mDatabase->Prepare(KByKey);
    TString name;
    int32_t kind = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // "& 4095" cycles through the 4096 keys in mKeys.
        statement->Bind(":id", setup.mKeys[i++ & 4095]);
        // id is the primary key, so at most one row matches. Stepping still continues until no row
        // is left.
        while (statement->Step()) {
            statement->GetColumn(0, name);
            statement->GetColumn(1, kind);
        }
        // The reset lets the statement run again with the next key.
        statement->Reset();
        benchmark::DoNotOptimize(name.Length());
        benchmark::DoNotOptimize(kind);
    }
    statement->Finalize();
}

void BM_LookupByKey_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    sqlite3_stmt* stmt = setup.Prepare(KByKey);
    TString name;
    int32_t kind = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The index is looked up by name in every iteration, just as the layer binds by name.
        sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":id"), setup.mKeys[i++ & 4095]);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // A NULL column gives a null pointer; name is then set to an empty TString.
            name = text != nullptr ? TString::FromUtf8(text, sqlite3_column_bytes(stmt, 0))
                                   : TString();
            kind = sqlite3_column_int(stmt, 1);
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(name.Length());
        benchmark::DoNotOptimize(kind);
    }
    sqlite3_finalize(stmt);
}

void ClearInserted(benchmark::State& state) {
    // The delete runs with timing paused. It empties inserted, so the next iteration's ids
    // 1..10000 do not clash with the primary key, and only the inserts and the commit are timed.
    state.PauseTiming();
    sqlite3_exec(Setup().Handle(), "DELETE FROM inserted", nullptr, nullptr, nullptr);
    state.ResumeTiming();
}

void BM_Insert10k_Layer(benchmark::State& state) {
    TSetup& setup = Setup();
    TPtr<TDbStatement> insert = setup.mDatabase->Prepare(KInsert);
    for (auto _ : state) {
        setup.mDatabase->Execute("BEGIN");
        for (int id = 1; id <= KInserts; ++id) {
            insert->Bind(":id", int32_t{id})
                ->Bind(":name", setup.mInsertNames[id - 1])
                ->Bind(":kind", int32_t{id % 16});
            insert->Execute();
        }
        setup.mDatabase->Execute("COMMIT");
        ClearInserted(state);
    }
    state.SetItemsProcessed(state.iterations() * KInserts);
    insert->Finalize();
}

void BM_Insert10k_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    sqlite3_stmt* insert = setup.Prepare(KInsert);
    for (auto _ : state) {
        sqlite3_exec(setup.Handle(), "BEGIN", nullptr, nullptr, nullptr);
        for (int id = 1; id <= KInserts; ++id) {
            // Converted back to UTF-8 in every step, matching the text conversion on the layer
            // side.
            const TNarrowString name = setup.mInsertNames[id - 1].ToUtf8();
            sqlite3_bind_int(insert, sqlite3_bind_parameter_index(insert, ":id"), id);
            sqlite3_bind_text(insert, sqlite3_bind_parameter_index(insert, ":name"), name.Data(),
                              name.Length(), SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, sqlite3_bind_parameter_index(insert, ":kind"), id % 16);
            // The step's result is not checked. The reset lets the next step run.
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(setup.Handle(), "COMMIT", nullptr, nullptr, nullptr);
        ClearInserted(state);
    }
    state.SetItemsProcessed(state.iterations() * KInserts);
    sqlite3_finalize(insert);
}

BENCHMARK(BM_LookupByKey_Layer);
BENCHMARK(BM_LookupByKey_Bare);
// The fixed iteration count adds "/iterations:30" to the run's name, and main must look the run up
// by that name.
BENCHMARK(BM_Insert10k_Layer)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_Insert10k_Bare)->Unit(benchmark::kMillisecond)->Iterations(30);

// Of the means over all repetitions.
void PrintRatio(const TMedianReporter& reporter, const char* label, const std::string& ours,
                const std::string& bare) {
    // The ratio is layer over bare. A negative value is not printed.
    const double ratio = reporter.MeanRatio(ours, bare);
    if (ratio >= 0) {
        std::printf("%s: layer time / bare time = %.3f (target <= 1.2)\n", label, ratio);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Builds the database before any timing starts.
    Setup();
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatio(reporter, "Lookup by integer key", "BM_LookupByKey_Layer", "BM_LookupByKey_Bare");
    // These names must match the names the library gave the runs, including the /iterations:30
    // suffix.
    PrintRatio(reporter, "10,000 inserts in one transaction", "BM_Insert10k_Layer/iterations:30",
               "BM_Insert10k_Bare/iterations:30");
    return 0;
}
