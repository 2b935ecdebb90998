#pragma once
// What the file database benchmarks share: a real file database in a new temporary folder
// (removed at the end) with raw SQLite access for filling it, the reporter that keeps the median
// of each benchmark's repetitions so that a run can print the ratio of two of them, and the
// arguments that interleave the repetitions.

#include "BenchDatabaseFolder.h"
#include "MedianReporter.h"

#include <filedb/TFileDatabase.h>

#include <kestrun/filesystem/Path.h>

#include <core/TPtr.h>

#include <sqlite3.h>

#include <string>
#include <vector>

class TBenchFileDatabase {
public:
    explicit TBenchFileDatabase(const char* prefix) : mFolder(prefix, "files.db") {
        mDatabase = TPtr<TFileDatabase>(new TFileDatabase(TFileDatabase::KOpenForUpdate));
        mDatabase->OpenFile(kestrun::filesystem::path(mFolder.Path()), {});
        mDatabase->SetOpened(true);
        Exec("PRAGMA synchronous = OFF");
    }
    ~TBenchFileDatabase() {
        mDatabase->Close();
        mDatabase = nullptr;
    }
    TBenchFileDatabase(const TBenchFileDatabase&) = delete;
    TBenchFileDatabase& operator=(const TBenchFileDatabase&) = delete;

    TFileDatabase& Database() const { return *mDatabase; }
    // The database's own connection, which has the SQL functions and the tokenizer.
    sqlite3* Handle() const { return mDatabase->GetDatabase()->GetHandle(); }
    // A failure throws, so that a benchmark never measures a database it failed to fill.
    void Exec(const std::string& sql) const { ExecOrThrow(Handle(), sql); }
    sqlite3_stmt* Prepare(const std::string& sql) const { return PrepareOrThrow(Handle(), sql); }
    // The first column of the first row; -1 when there is none or the query fails.
    long long Scalar(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        long long value = -1;
        if (::sqlite3_prepare_v2(Handle(), sql, -1, &statement, nullptr) == SQLITE_OK &&
            ::sqlite3_step(statement) == SQLITE_ROW) {
            value = ::sqlite3_column_int64(statement, 0);
        }
        ::sqlite3_finalize(statement);
        return value;
    }

private:
    // Declared first, so that the files go after the database has closed.
    TBenchDatabaseFolder mFolder;
    TPtr<TFileDatabase> mDatabase;
};

// The arguments with interleaved repetitions put first, so that a busy machine slows both sides
// alike; given arguments come later and win.
class TInterleavedArguments {
public:
    TInterleavedArguments(int argc, char** argv, int repetitions) {
        mTexts.push_back("--benchmark_enable_random_interleaving=true");
        mTexts.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
        mPointers.push_back(argv[0]);
        for (std::string& text : mTexts) {
            mPointers.push_back(text.data());
        }
        mPointers.insert(mPointers.end(), argv + 1, argv + argc);
        mCount = static_cast<int>(mPointers.size());
        mPointers.push_back(nullptr);
    }
    int& Count() { return mCount; }
    char** Values() { return mPointers.data(); }
    // Hands them to the benchmark library; false (with the unrecognised ones reported) when the
    // program should stop.
    bool Initialize() {
        benchmark::Initialize(&mCount, Values());
        return !benchmark::ReportUnrecognizedArguments(mCount, Values());
    }

private:
    std::vector<std::string> mTexts;
    std::vector<char*> mPointers;
    int mCount = 0;
};
