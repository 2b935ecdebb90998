// The file-list reader against a bare sqlite3_step loop, in one run on one file database of
// 100,000 files: both read every row of the twenty-column file list into FileDataRecords (the
// same conversions: UTF-8 to TString, the colour and flag bits) and collect them in a vector.
// Prints the time ratio (reader / loop) and the peak memory each side adds, each measured once in
// a child process of its own so that neither inherits the other's freed memory. The two sides
// alternate over six repetitions; the ratio is taken of their medians.

#include <filedb/FileSelectList.h>
#include <filedb/RowReaders.h>
#include <filedb/TFileDatabase.h>

#include <core/TString.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int KRows = 100000;

constexpr char KListQuery[] = KESTRUN_FILE_SELECT_LIST " FROM files AS f WHERE f.parent_id = 1";

struct TSetup {
    TSetup() {
        char folder[] = "/tmp/kestrun-bench-file-records-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        mFolder = folder;
        mPath = mFolder + "/files.db";
        mDatabase = TPtr<TFileDatabase>(new TFileDatabase(TFileDatabase::KOpenForUpdate));
        mDatabase->OpenFile(kestrun::filesystem::path(mPath), {});
        mDatabase->SetOpened(true);
        Exec("PRAGMA synchronous = OFF");
        Exec("BEGIN");
        Exec("INSERT INTO files (parent_id, name, file_type, file_kind) VALUES (0, '/', "
             "str2fourcc('fldr'), 512)");
        Exec("INSERT INTO places (file_id, folder_kind, name) VALUES (1, 0, 'Library')");
        sqlite3_stmt* insert = Prepare(
            "INSERT INTO files (parent_id, place_id, name, file_type, file_kind, mod_date, "
            "file_size, colors, use_count, flags, device_type, device_id, edit_source, edit_date, "
            "fe_version) VALUES (1, 1, ?1, str2fourcc('wav-'), 4, 1700000000 + ?2, ?2 * 1000, "
            "?2 % 64, ?2 % 7, 3 | (?2 % 2) * 1024, ?2 % 3, "
            "CASE WHEN ?2 % 3 = 0 THEN NULL ELSE 'device:kestrun:instr:Sampler' END, "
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
    ~TSetup() {
        mDatabase->Close();
        mDatabase = nullptr;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            ::unlink((mPath + suffix).c_str());
        }
        ::rmdir(mFolder.c_str());
    }

    sqlite3* Handle() const { return mDatabase->GetDatabase()->GetHandle(); }
    void Exec(const char* sql) const { sqlite3_exec(Handle(), sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql) const {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(Handle(), sql, -1, &stmt, nullptr);
        return stmt;
    }

    std::string mFolder;
    std::string mPath;
    TPtr<TFileDatabase> mDatabase;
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

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

// The peak resident memory (KiB) that one read adds, in a child process; -1 when it fails.
template <class Read>
long PeakAddedKiB(Read read) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const long before = StatusKiB("VmRSS");
        const std::size_t rows = read();
        long added = StatusKiB("VmHWM") - before;
        if (rows != static_cast<std::size_t>(KRows)) {
            added = -1;
        }
        [[maybe_unused]] const auto written = ::write(pipeEnds[1], &added, sizeof added);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long added = -1;
    if (pid < 0 || ::read(pipeEnds[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    ::close(pipeEnds[0]);
    if (pid > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    return added;
}

std::map<std::string, long> gPeakKiB;

void BM_FileList_Reader(benchmark::State& state) {
    TSetup& setup = Setup();
    TPtr<TDbStatement> statement;
    setup.mDatabase->GetStatementRegistry().Prepare(statement, KListQuery);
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
    gPeakKiB["reader"] = PeakAddedKiB([&] {
        TPtr<TDbStatement> statement;
        setup.mDatabase->GetStatementRegistry().Prepare(statement, KListQuery);
        return SQueryToFileDataVector(statement).size();
    });
    gPeakKiB["loop"] = PeakAddedKiB([&] {
        sqlite3_stmt* stmt = setup.Prepare(KListQuery);
        const std::size_t rows = ReadBare(stmt).size();
        sqlite3_finalize(stmt);
        return rows;
    });
}

BENCHMARK(BM_FileList_Reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileList_BareLoop)->Unit(benchmark::kMillisecond);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Iteration && mMedians.count(run.run_name.str()) == 0) {
                mTimes[run.run_name.str()] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                mMedians.insert(run.run_name.str());
                mTimes[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
    }
    double Ratio(const std::string& ours, const std::string& bare) const {
        auto o = mTimes.find(ours);
        auto b = mTimes.find(bare);
        return o == mTimes.end() || b == mTimes.end() || b->second <= 0 ? -1
                                                                        : o->second / b->second;
    }

private:
    std::map<std::string, double> mTimes;
    std::set<std::string> mMedians;
};

} // namespace

int main(int argc, char** argv) {
    // The two sides alternate over repetitions, so that a busy machine slows both alike; given
    // arguments come later and win.
    std::vector<char*> arguments{argv[0]};
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=6";
    arguments.push_back(interleave.data());
    arguments.push_back(repetitions.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Setup();
    MeasurePeaks();
    TRatioReporter reporter;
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
