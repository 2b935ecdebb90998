#pragma once
// What the file database benchmarks share: a real file database in a new temporary folder
// (removed at the end) with raw SQLite access for filling it, and a reporter that keeps the median
// of each benchmark's repetitions so that a run can print the ratio of two of them.

#include <filedb/TFileDatabase.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

class TBenchFileDatabase {
public:
    explicit TBenchFileDatabase(const char* prefix) {
        std::string folder = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mFolder = folder;
        mPath = mFolder + "/files.db";
        mDatabase = TPtr<TFileDatabase>(new TFileDatabase(TFileDatabase::KOpenForUpdate));
        mDatabase->OpenFile(kestrun::filesystem::path(mPath), {});
        mDatabase->SetOpened(true);
        Exec("PRAGMA synchronous = OFF");
    }
    ~TBenchFileDatabase() {
        mDatabase->Close();
        mDatabase = nullptr;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            ::unlink((mPath + suffix).c_str());
        }
        ::rmdir(mFolder.c_str());
    }
    TBenchFileDatabase(const TBenchFileDatabase&) = delete;
    TBenchFileDatabase& operator=(const TBenchFileDatabase&) = delete;

    TFileDatabase& Database() const { return *mDatabase; }
    sqlite3* Handle() const { return mDatabase->GetDatabase()->GetHandle(); }
    // A failure throws, so that a benchmark never measures a database it failed to fill.
    void Exec(const std::string& sql) const {
        char* message = nullptr;
        if (sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message != nullptr ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }
    sqlite3_stmt* Prepare(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(Handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(Handle()));
        }
        return stmt;
    }

private:
    std::string mFolder;
    std::string mPath;
    TPtr<TFileDatabase> mDatabase;
};

// The console table, plus each benchmark's median time (or its only run's time without
// repetitions).
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && mMedians.count(name) == 0) {
                mTimes[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                mMedians.insert(name);
                mTimes[name] = run.GetAdjustedRealTime();
            }
        }
    }
    // -1 when either is missing.
    double Ratio(const std::string& ours, const std::string& reference) const {
        const auto o = mTimes.find(ours);
        const auto r = mTimes.find(reference);
        return o == mTimes.end() || r == mTimes.end() || r->second <= 0 ? -1
                                                                        : o->second / r->second;
    }

private:
    std::map<std::string, double> mTimes;
    std::set<std::string> mMedians;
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

private:
    std::vector<std::string> mTexts;
    std::vector<char*> mPointers;
    int mCount = 0;
};
