// The database library against bare SQLite calls, in one run on one 100,000-row database file:
// a lookup by integer key, a lookup by text and integer, 100,000 inserts in one transaction, and
// compiling statement texts. The library side uses a cached statement, prepare with named
// parameters, step and readColumn; the bare side resets, binds by index, steps and reads columns
// of a statement prepared once. Texts are bound as copies on both sides. Heap allocations
// (operator new) per use are counted in "allocs". The ratios (library time / bare time) are
// printed after the table.

#include <kestrun/database/Database.h>

#include "BenchDatabaseFolder.h"
#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Replaces the global operator new and both plain operator delete forms, so every heap allocation
// made through new, in the library, SQLite's C++ callers or the standard library, bumps one atomic
// counter; TAllocationCount reads that counter around each timed loop. TSetup builds the database
// file, the items table with 100,000 rows, the sampled keys and names, and the library Database,
// all in one function-local static. main creates it before any benchmark runs, so its time and
// allocations stay out of every measurement. Each library benchmark and its bare twin walk the
// same samples in the same order, and PrintRatio pairs them by their reported names.
std::atomic<std::uint64_t> gAllocations{0};

// Out of line, so that the compiler does not pair a replaced operator new with free.
[[gnu::noinline]] void Release(void* block) noexcept {
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    // Relaxed ordering is enough because only the total is read, between runs.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, so a zero size asks for one byte, and new still returns a usable
    // non-null block.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    // Throws bad_alloc as the standard operator new does when memory runs out.
    throw std::bad_alloc();
}
// Blocks come from malloc, so both the sized and the unsized delete go to free. The default array
// forms forward to these functions, so they are counted too.
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}

namespace {

namespace kdb = kestrun::database;

constexpr int KRows = 100000;
// kind is id % 16, so values run from 0 to 15.
constexpr int KKinds = 16;

const std::string KByKey = "SELECT name, kind FROM items WHERE id = :id";
const std::string KByTextAndKind = "SELECT id FROM items WHERE name = :name AND kind = :kind";
const std::string KInsert = "INSERT INTO inserted(id, name, kind) VALUES(:id, :name, :kind)";
const std::string KCompiled = "SELECT i.id, i.name FROM items AS i JOIN items AS j ON j.id = "
                              "i.id + 1 WHERE i.kind = :kind AND j.name > :name ORDER BY i.name";

std::string NameOf(int id) {
    // Example: id 1 gives "item-7919"; id 200 gives 1,583,800 % 1,000,003 = 583,797, so
    // "item-583797". The largest product, 791,900,000, still fits in an int.
    return "item-" + std::to_string(id * 7919 % 1000003);
}

// The database file, its connection and the library's Database over it, made once for the run.
struct TSetup {
    TSetup() {
        // NOMUTEX leaves thread locking off, so the connection must only be used from one thread
        // at a time.
        if (sqlite3_open_v2(mFolder.Path().c_str(), &mDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open the benchmark database");
        }
        sqlite3_db_config(mDb, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
        sqlite3_db_config(mDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        // PERSIST keeps the journal file between transactions instead of deleting it at each
        // commit.
        Exec("PRAGMA journal_mode = PERSIST");
        Exec("CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER)");
        // This index serves KByTextAndKind's lookup by name and kind.
        Exec("CREATE INDEX items_name_kind ON items(name, kind)");
        Exec("CREATE TABLE inserted(id INTEGER PRIMARY KEY, name TEXT, kind INTEGER)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(mDb, "INSERT INTO items(id, name, kind) VALUES(?1, ?2, ?3)", -1, &insert,
                           nullptr);
        for (int id = 1; id <= KRows; ++id) {
            const std::string name = NameOf(id);
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, id % KKinds);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        // ANALYZE gives the query planner statistics before any statement is prepared.
        Exec("ANALYZE");
        // 4096 samples, a power of two, so `i++ & 4095` cycles through them. Example: i = 1 gives
        // id 1 + 24,593 % 100,000 = 24,594.
        for (int i = 0; i < 4096; ++i) {
            const int id = 1 + (i * 24593) % KRows;
            mKeys.push_back(id);
            mNames.push_back(NameOf(id));
        }
        // Names are built ahead of time, so string building stays out of the insert loops.
        for (int id = 1; id <= KRows; ++id) {
            mInsertNames.push_back(NameOf(id));
        }
        std::error_code error;
        mDatabase = std::make_unique<kdb::Database>(mDb, error, kdb::kWriteCorruptionMarker,
                                                    kdb::CorruptionCallback(), "bench");
        // Only these three texts go to prepareStatements; KCompiled does not.
        if (error || !mDatabase->prepareStatements({KByKey, KByTextAndKind, KInsert}, error)) {
            throw std::runtime_error("cannot prepare the benchmark statements");
        }
    }
    ~TSetup() {
        // The Database is destroyed before the connection it was built on is closed.
        mDatabase.reset();
        sqlite3_close(mDb);
    }

    void Exec(const char* sql) const { ExecOrThrow(mDb, sql); }
    sqlite3_stmt* Prepare(const std::string& sql) const { return PrepareOrThrow(mDb, sql); }

    // Declared first, so that the files go after the connection has closed.
    TBenchDatabaseFolder mFolder{"kestrun-bench-database", "bench.db"};
    sqlite3* mDb = nullptr;
    std::unique_ptr<kdb::Database> mDatabase;
    std::vector<int> mKeys;
    std::vector<std::string> mNames;
    std::vector<std::string> mInsertNames;
};

TSetup& Setup() {
    static TSetup setup;
    return setup;
}

// Counts the allocations of the timed loop per use.
class TAllocationCount {
public:
    explicit TAllocationCount(benchmark::State& state) : mState(state) {}
    // Counts everything between Start and the end of the benchmark function, including work after
    // the loop. kAvgIterations divides the count by the number of iterations.
    ~TAllocationCount() {
        const std::uint64_t used = gAllocations.load() - mStart;
        mState.counters["allocs"] =
            benchmark::Counter(static_cast<double>(used), benchmark::Counter::kAvgIterations);
    }
    // Called after the statements and buffers are set up, so their allocations are not counted.
    void Start() { mStart = gAllocations.load(); }

private:
    benchmark::State& mState;
    std::uint64_t mStart = 0;
};

void BM_LookupByKey_Library(benchmark::State& state) {
    TSetup& setup = Setup();
    std::string name;
    name.reserve(64);
    std::int32_t kind = 0;
    std::size_t i = 0;
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        std::error_code error;
        // Each iteration asks the library for a cursor by statement text, with the key bound by
        // name.
        auto cursor = setup.mDatabase->prepare(KByKey, error,
                                               kdb::NamedValue{":id", setup.mKeys[i++ & 4095]});
        while (cursor->step(error)) {
            cursor->readColumn(&name);
            cursor->readColumn(&kind);
        }
        benchmark::DoNotOptimize(name.data());
    }
}

void BM_LookupByKey_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    sqlite3_stmt* stmt = setup.Prepare(KByKey);
    std::string name;
    name.reserve(64);
    std::int32_t kind = 0;
    std::size_t i = 0;
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        // :id is the statement's only parameter, so it is bound by index 1.
        sqlite3_bind_int(stmt, 1, setup.mKeys[i++ & 4095]);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            // sqlite3_column_text returns null for SQL NULL; that case becomes an empty name.
            name.assign(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            kind = sqlite3_column_int(stmt, 1);
        }
        // Resetting after the rows lets the next iteration bind and step again.
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(name.data());
        benchmark::DoNotOptimize(kind);
    }
    sqlite3_finalize(stmt);
}

void BM_LookupByTextAndKind_Library(benchmark::State& state) {
    TSetup& setup = Setup();
    std::int64_t id = 0;
    std::size_t i = 0;
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        std::error_code error;
        const std::size_t k = i++ & 4095;
        auto cursor = setup.mDatabase->prepare(
            KByTextAndKind, error, kdb::NamedValue{":name", std::string_view(setup.mNames[k])},
            kdb::NamedValue{":kind", setup.mKeys[k] % KKinds});
        while (cursor->step(error)) {
            cursor->readColumn(&id);
        }
        benchmark::DoNotOptimize(id);
    }
}

void BM_LookupByTextAndKind_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    sqlite3_stmt* stmt = setup.Prepare(KByTextAndKind);
    std::int64_t id = 0;
    std::size_t i = 0;
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        const std::size_t k = i++ & 4095;
        const std::string& name = setup.mNames[k];
        // SQLITE_TRANSIENT makes SQLite copy the text, matching the library side.
        sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, setup.mKeys[k] % KKinds);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            id = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(id);
    }
    sqlite3_finalize(stmt);
}

void ClearInserted(benchmark::State& state) {
    // The delete runs with the clock paused. It empties inserted, so the next iteration's ids 1 to
    // 100,000 do not clash with the primary key.
    state.PauseTiming();
    Setup().Exec("DELETE FROM inserted");
    state.ResumeTiming();
}

void BM_Insert100k_Library(benchmark::State& state) {
    TSetup& setup = Setup();
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        std::error_code error;
        kdb::Transaction transaction;
        setup.mDatabase->beginTransaction(transaction, true, error);
        for (int id = 1; id <= KRows; ++id) {
            // One cursor per row, looked up by statement text; only the commit result is checked,
            // not each step.
            auto cursor = setup.mDatabase->prepare(
                KInsert, error, kdb::NamedValue{":id", id},
                kdb::NamedValue{":name", std::string_view(setup.mInsertNames[id - 1])},
                kdb::NamedValue{":kind", id % KKinds});
            cursor->step(error);
        }
        transaction.commit(error);
        if (error) {
            state.SkipWithError("commit failed");
        }
        ClearInserted(state);
    }
    // Items counted are rows, so the report shows rows per second.
    state.SetItemsProcessed(state.iterations() * KRows);
}

void BM_Insert100k_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    // The bare side starts an exclusive transaction and reuses one insert statement for every row.
    sqlite3_stmt* begin = setup.Prepare("BEGIN EXCLUSIVE");
    sqlite3_stmt* commit = setup.Prepare("COMMIT");
    sqlite3_stmt* insert = setup.Prepare(KInsert);
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        sqlite3_step(begin);
        sqlite3_reset(begin);
        for (int id = 1; id <= KRows; ++id) {
            const std::string& name = setup.mInsertNames[id - 1];
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, id % KKinds);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // Only the commit result is checked; a failed insert step would not show up here.
        if (sqlite3_step(commit) != SQLITE_DONE) {
            state.SkipWithError("commit failed");
        }
        sqlite3_reset(commit);
        ClearInserted(state);
    }
    state.SetItemsProcessed(state.iterations() * KRows);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_finalize(insert);
}

void BM_Compile_Library(benchmark::State& state) {
    TSetup& setup = Setup();
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        std::error_code error;
        // Each iteration compiles KCompiled anew through the library.
        std::shared_ptr<kdb::PreparedStatement> statement =
            setup.mDatabase->prepareStatement(KCompiled.c_str(), error);
        benchmark::DoNotOptimize(statement.get());
    }
}

void BM_Compile_Bare(benchmark::State& state) {
    TSetup& setup = Setup();
    TAllocationCount count(state);
    count.Start();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        // The bare side compiles and frees the statement in every iteration.
        sqlite3_prepare_v2(setup.mDb, KCompiled.c_str(), -1, &stmt, nullptr);
        benchmark::DoNotOptimize(stmt);
        sqlite3_finalize(stmt);
    }
}

BENCHMARK(BM_LookupByKey_Library);
BENCHMARK(BM_LookupByKey_Bare);
BENCHMARK(BM_LookupByTextAndKind_Library);
BENCHMARK(BM_LookupByTextAndKind_Bare);
// A fixed 5 iterations adds "/iterations:5" to the reported names, so main must use those names.
BENCHMARK(BM_Insert100k_Library)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Insert100k_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Compile_Library);
BENCHMARK(BM_Compile_Bare);

// Of the means over all repetitions.
void PrintRatio(const TMedianReporter& reporter, const char* label, const std::string& ours,
                const std::string& bare) {
    const double ratio = reporter.MeanRatio(ours, bare);
    // A negative ratio is taken as "no result", for example when one side was filtered out, and
    // that line is then skipped.
    if (ratio < 0) {
        return;
    }
    std::printf("%s: library time / bare time = %.3f (target <= 1.1); allocations per use "
                "%.2f against %.2f\n",
                label, ratio, reporter.Times().MeanCounter(ours, "allocs"),
                reporter.Times().MeanCounter(bare, "allocs"));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Setup runs here so that building the database is not timed inside the first benchmark.
    Setup();
    TMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintRatio(reporter, "Lookup by integer key", "BM_LookupByKey_Library", "BM_LookupByKey_Bare");
    PrintRatio(reporter, "Lookup by text and integer", "BM_LookupByTextAndKind_Library",
               "BM_LookupByTextAndKind_Bare");
    // These names carry the "/iterations:5" suffix from the registration above.
    PrintRatio(reporter, "100,000 inserts in one transaction", "BM_Insert100k_Library/iterations:5",
               "BM_Insert100k_Bare/iterations:5");
    PrintRatio(reporter, "Compiling a statement text", "BM_Compile_Library", "BM_Compile_Bare");
    return 0;
}
