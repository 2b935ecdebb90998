// Migration of a version-19 file database to the current version through the real open (for
// update, write-ahead log, the migration chain as upgrade callback), on generated files of 10,000
// and 100,000 files in 100 folders: title, author and year for every file, a device type for most,
// a device identifier for some, ancestor and search rows. Each open runs in a fresh process of this
// program, so that its peak resident set is the migration's own; the counters give milliseconds
// per 1,000 files and the peak in MiB.
//
// Target: at most 150 ms per 1,000 files at 100,000, at most 1.25 times the per-1,000 time at
// 10,000, and a peak within 16 MiB of the smaller run. Run one size alone with
// --benchmark_filter=/10000/ (or /100000/).

#include "Version19Schema.h"

#include <filedb/KestrunTokenizer.h>
#include <filedb/SqlFunctions.h>
#include <filedb/TFileDatabase.h>
#include <filedb/VersionTranslators.h>

#include <kestrun/database/IDatabase.h>
#include <kestrun/database/TDbStatement.h>

#include <core/TPtr.h>
#include <core/TString.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr int KFolders = 100;

// The rows every generated file starts with, after the version-19 layout.
const char KStartRows[] =
    "INSERT INTO version VALUES (19, 1);"
    "INSERT INTO counter VALUES ('volume', 1);"
    "INSERT INTO metadata_keys VALUES (1, 'title'), (2, 'author'), (3, 'year'), "
    "(4, 'device-type'), (5, 'device-id');"
    "INSERT INTO metadata_values VALUES (1, 'Instrument'), (2, 'Audio Effect'), "
    "(3, 'Midi Effect'), (4, 'device:vst3:Maker:Synth'), (5, 'device:kestrun:instr:Instr05');"
    "INSERT INTO files (file_id, parent_id, file_type, name) VALUES (1, 0, 1718379634, '/');"
    "INSERT INTO places VALUES (1, 0, 0);";

// A version-19 file of `count` files below 100 folders, written through our own connection.
void Generate(const std::string& path, int count) {
    InstallSqlFunctionRegistration();
    TInterfacePtr<IDatabase> database = CreateDatabase();
    database->SetFilePath(kestrun::filesystem::path(path));
    database->SetSynchronousMode(IDatabase::KSynchronousOff);
    database->Open();
    RegisterKestrunTokenizer(*database.Get());
    database->RegisterSqlFunctions();
    database->Execute(
        (std::string(filedb_test::KVersionTableSql) + filedb_test::KVersion19Layout + KStartRows)
            .c_str());
    database->Execute("BEGIN");
    TPtr<TDbStatement> file = database->Prepare(
        "INSERT INTO files (file_id, parent_id, file_type, mod_date, file_size, aggr_id, name, "
        "md_version, scanner_version, place_id) VALUES (:id, :parent, :type, :date, :size, "
        ":aggr, :name, 1, 5, 1)");
    TPtr<TDbStatement> ancestor =
        database->Prepare("INSERT INTO ancestors VALUES (:file, :ancestor)");
    TPtr<TDbStatement> search =
        database->Prepare("INSERT INTO search_aggregation (rowid, sys, tags) VALUES (:id, :sys, "
                          ":tags)");
    TPtr<TDbStatement> value = database->Prepare("INSERT INTO metadata_values (value) VALUES (:v)");
    TPtr<TDbStatement> metadata =
        database->Prepare("INSERT INTO metadata VALUES (:file, :key, :value)");
    auto addMetadata = [&](int id, int key, std::int64_t valueId) {
        metadata->Bind(":file", std::int32_t{id})
            ->Bind(":key", std::int32_t{key})
            ->Bind(":value", valueId);
        metadata->Execute();
    };
    for (int folder = 0; folder < KFolders; ++folder) {
        const int id = 2 + folder;
        file->Bind(":id", std::int32_t{id})
            ->Bind(":parent", std::int32_t{1})
            ->Bind(":type", std::int32_t{1718379634})
            ->Bind(":date", std::int32_t{1000})
            ->Bind(":size", std::int32_t{0})
            ->Bind(":aggr", std::int32_t{id})
            ->Bind(":name", std::string("Folder ") + std::to_string(folder));
        file->Execute();
        ancestor->Bind(":file", std::int32_t{id})->Bind(":ancestor", std::int32_t{1});
        ancestor->Execute();
        search->Bind(":id", std::int32_t{id})
            ->Bind(":sys", std::string("folder ") + std::to_string(folder))
            ->Bind(":tags", std::string());
        search->Execute();
    }
    for (int index = 0; index < count; ++index) {
        const int id = 2 + KFolders + index;
        const int parent = 2 + index % KFolders;
        const std::string name = "Sample " + std::to_string(index) + ".kdv";
        file->Bind(":id", std::int32_t{id})
            ->Bind(":parent", std::int32_t{parent})
            ->Bind(":type", std::int32_t{1801745965})
            ->Bind(":date", std::int32_t{1600000000 + index})
            ->Bind(":size", std::int32_t{1000 + index})
            ->Bind(":aggr", std::int32_t{id})
            ->Bind(":name", name);
        file->Execute();
        ancestor->Bind(":file", std::int32_t{id})->Bind(":ancestor", std::int32_t{parent});
        ancestor->Execute();
        ancestor->Bind(":ancestor", std::int32_t{1});
        ancestor->Execute();
        search->Bind(":id", std::int32_t{id})
            ->Bind(":sys",
                   "sample " + std::to_string(index) + " author" + std::to_string(index % 50))
            ->Bind(":tags", "title" + std::to_string(index));
        search->Execute();
        value->Bind(":v", "Title " + std::to_string(index));
        value->Execute();
        addMetadata(id, 1, database->GetLastInsertRowId());
        value->Bind(":v", "Author " + std::to_string(index % 50) + " " + std::to_string(index));
        value->Execute();
        addMetadata(id, 2, database->GetLastInsertRowId());
        addMetadata(id, 3, 1990 + index % 30);
        if (index % 10 < 8) {
            addMetadata(id, 4, 1 + index % 3);
        }
        if (index % 10 < 3) {
            addMetadata(id, 5, 4 + index % 2);
        }
    }
    for (TPtr<TDbStatement>* statement : {&file, &ancestor, &search, &value, &metadata}) {
        (*statement)->Finalize();
        statement->Reset();
    }
    database->Execute("COMMIT");
    database->Close();
}

// The child: opens the file as the product does and writes the open's milliseconds beside it.
int MigrateInThisProcess(const std::string& path) {
    TPtr<TFileDatabase> database(
        new TFileDatabase(TFileDatabase::KOpenForUpdate | TFileDatabase::KWriteAheadLog));
    const TDatabaseUpgradeCallback callback{
        nullptr,
        [](void* context, std::int32_t found, std::int32_t current) {
            return MigrateOrRequestRescan(static_cast<TFileDatabase*>(context), found, current);
        },
        database.Get()};
    const auto start = std::chrono::steady_clock::now();
    database->OpenFile(kestrun::filesystem::path(path), callback);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool migrated = !database->IsRescanMarkedNeeded();
    database->Close();
    std::ofstream(path + ".ms") << ms << "\n";
    return migrated ? 0 : 3;
}

// Runs the migration in a new process; its time in ms and its peak resident set in KiB.
void MigrateInChild(const std::string& path, double& ms, long& peakKiB) {
    const std::string self = stdfs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {self, "--migrate-file", path};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The step lines go nowhere: their writing is not what is measured.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start the migration process");
    }
    struct rusage usage {};
    int status = 0;
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the migration failed");
    }
    peakKiB = usage.ru_maxrss;
    std::ifstream(path + ".ms") >> ms;
}

void BM_MigrateVersion19(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    char folder[] = "/tmp/kestrun-bench-migration-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    const std::string original = std::string(folder) + "/original.db";
    const std::string path = std::string(folder) + "/files.db";
    Generate(original, count);
    double totalMs = 0;
    long peakKiB = 0;
    for (auto _ : state) {
        stdfs::copy_file(original, path, stdfs::copy_options::overwrite_existing);
        stdfs::remove(path + "-wal");
        stdfs::remove(path + "-shm");
        double ms = 0;
        long kib = 0;
        MigrateInChild(path, ms, kib);
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        peakKiB = std::max(peakKiB, kib);
    }
    const double perIteration = totalMs / static_cast<double>(state.iterations());
    state.counters["ms_per_1000_files"] = perIteration * 1000.0 / count;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    stdfs::remove_all(folder);
}

BENCHMARK(BM_MigrateVersion19)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--migrate-file") == 0) {
        try {
            return MigrateInThisProcess(argv[2]);
        } catch (...) {
            return 2;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
