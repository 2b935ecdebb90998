// Removal of a folder tree of 20,000 files in 2,000 folders: remove_all against `rm -rf`, both
// measured in the same run on trees built the same way, in alternating order. Like for like in
// two states of the trees: just written (their pages still dirty in the cache), and written
// back to disk (sync and a pause in the untimed set-up), as an installation is found.

#include <kestrun/filesystem/Operations.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kTopFolders = 200;
constexpr int kSubFolders = 9; // per top folder: 200 + 1,800 = 2,000 folders
constexpr int kFilesPerFolder = 10;

std::string TempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

void WriteFiles(const std::filesystem::path& folder) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << "sixteen bytes..\n";
    }
}

std::string BuildTree(const std::string& name) {
    const std::filesystem::path root = std::filesystem::path(TempRoot()) / name;
    std::filesystem::remove_all(root);
    for (int t = 0; t < kTopFolders; ++t) {
        const std::filesystem::path top = root / ("top" + std::to_string(t));
        std::filesystem::create_directories(top);
        WriteFiles(top);
        for (int s = 0; s < kSubFolders; ++s) {
            const std::filesystem::path sub = top / ("sub" + std::to_string(s));
            std::filesystem::create_directory(sub);
            WriteFiles(sub);
        }
    }
    return root.string();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeOurs(const std::string& root) {
    const auto start = std::chrono::steady_clock::now();
    std::error_code code;
    const std::uint64_t removed = kestrun::filesystem::remove_all(root, code);
    const double seconds = SecondsSince(start);
    if (code || removed != 1 + kTopFolders * (1 + kSubFolders) * (1 + kFilesPerFolder)) {
        throw std::runtime_error("remove_all failed: " + code.message());
    }
    return seconds;
}

double TimeRmRf(const std::string& root) {
    const auto start = std::chrono::steady_clock::now();
    std::string program = "rm";
    std::string recursive = "-rf";
    std::string endOfOptions = "--";
    std::string target = root;
    char* argv[] = {program.data(), recursive.data(), endOfOptions.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("posix_spawnp failed");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::filesystem::exists(root)) {
        throw std::runtime_error("rm -rf failed");
    }
    return seconds;
}

// Writes every dirty page back and lets the writeback settle, so that the timed removal does
// not also pay for the creation of the trees.
void WriteBack() {
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Each iteration removes one tree with each; the manual time is ours, the counters give both
// and their ratio. Argument 1: the trees are written back to disk first.
void BM_RemoveAllVersusRmRf(benchmark::State& state) {
    const bool writtenBack = state.range(0) != 0;
    double ours = 0;
    double theirs = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string a = BuildTree("kestrun-bench-remove-a");
        const std::string b = BuildTree("kestrun-bench-remove-b");
        if (writtenBack) {
            WriteBack();
        }
        double oursNow = 0;
        double theirsNow = 0;
        if (round++ % 2 == 0) {
            oursNow = TimeOurs(a);
            theirsNow = TimeRmRf(b);
        } else {
            theirsNow = TimeRmRf(b);
            oursNow = TimeOurs(a);
        }
        ours += oursNow;
        theirs += theirsNow;
        state.SetIterationTime(oursNow);
    }
    state.counters["remove_all_ms"] = 1000.0 * ours / round;
    state.counters["rm_rf_ms"] = 1000.0 * theirs / round;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_RemoveAllVersusRmRf)
    ->ArgName("written_back")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
