// The swap tool on an installation of 20,000 files in 2,000 folders and its prepared copy:
// its wall time against `mv` + `mv` + `rm -rf` of the same trees in the same run, and against
// the floor of the work itself done in this process (two renames and a removal walk of the
// library, no process started), its peak resident memory and the size of its executable file
// (which its start-up digests whole), and the processor time it spends while it waits for its
// parent. Like for like in two states of the trees: just written (their
// pages still dirty in the cache) and written back to disk (sync and a pause in the untimed
// set-up), as an installation is found.
//
// The tool refuses to swap while a process named like Velm runs; on a shared machine an
// unrelated one may. The timed swap therefore runs in a PID namespace of its own (`unshare`),
// whose start is timed apart and taken off; where no namespace can be made the benchmark is
// skipped with that reason.

#include <kestrun/filesystem/Operations.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr int kTopFolders = 200;
constexpr int kSubFolders = 9; // per top folder: 200 + 1,800 = 2,000 folders
constexpr int kFilesPerFolder = 10;

// A private folder below $TMPDIR (or /tmp), removed at the end.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                              "/kestrun-bench-swap-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        stdfs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const stdfs::path& root() const { return root_; }

private:
    stdfs::path root_;
};

void WriteFiles(const stdfs::path& folder, const std::string& content) {
    for (int f = 0; f < kFilesPerFolder; ++f) {
        std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << content;
    }
}

void BuildTree(const stdfs::path& root, const std::string& content) {
    for (int t = 0; t < kTopFolders; ++t) {
        const stdfs::path top = root / ("top" + std::to_string(t));
        stdfs::create_directories(top);
        WriteFiles(top, content);
        for (int s = 0; s < kSubFolders; ++s) {
            const stdfs::path sub = top / ("sub" + std::to_string(s));
            stdfs::create_directory(sub);
            WriteFiles(sub, content);
        }
    }
}

// An installation and its prepared copy side by side.
struct Installation {
    explicit Installation(const stdfs::path& programs)
        : velm((programs / "Velm").string()), copy((programs / "Copy").string()),
          old(velm + ".Old") {
        stdfs::remove_all(programs);
        BuildTree(velm, "old sixteen b..\n");
        BuildTree(copy, "new sixteen b..\n");
    }

    // The copy in the installation's place and nothing else left.
    void CheckSwapped() const {
        if (stdfs::exists(copy) || stdfs::exists(old) ||
            !stdfs::exists(stdfs::path(velm) / "top0" / "sub0" / "file0.dat")) {
            throw std::runtime_error("the swap left the wrong tree behind");
        }
        std::ifstream in(stdfs::path(velm) / "top199" / "sub8" / "file9.dat");
        const std::string content((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (content != "new sixteen b..\n") {
            throw std::runtime_error("the installation is not the copy");
        }
    }

    std::string velm;
    std::string copy;
    std::string old;
};

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The tool's per-user folders below the scratch folder, never the real home.
std::vector<std::string> ToolEnvironment(const stdfs::path& home) {
    const std::string h = home.string();
    return {"PATH=/usr/bin:/bin",
            "HOME=" + h,
            "XDG_CONFIG_HOME=" + h + "/.config",
            "XDG_DATA_HOME=" + h + "/.local/share",
            "XDG_CACHE_HOME=" + h + "/.cache",
            "XDG_CONFIG_DIRS=" + h + "/etc/xdg",
            "TMPDIR=" + h + "/tmp",
            "LC_ALL=C"};
}

// Starts `argv` (a path, or a name searched in PATH) with its output discarded.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string>* env = nullptr) {
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp;
    if (env != nullptr) {
        envp = Pointers(*env);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                                  env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

// Waits for a child; its exit code, its resource use in `usage`.
int Reap(pid_t pid, struct rusage* usage = nullptr) {
    struct rusage ignored {};
    int status = 0;
    if (::wait4(pid, &status, 0, usage != nullptr ? usage : &ignored) != pid) {
        throw std::runtime_error("wait4 failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the command in a PID namespace of its own, with its own /proc.
std::vector<std::string> InOwnPidNamespace(std::vector<std::string> argv) {
    std::vector<std::string> wrapped = {"unshare", "--pid", "--fork", "--mount-proc", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The start of an empty namespace: what the tool's time holds beyond the tool; negative when no
// namespace can be made.
double TimeEmptyNamespace() {
    const auto start = std::chrono::steady_clock::now();
    const int rc = Reap(Spawn(InOwnPidNamespace({"true"})));
    return rc == 0 ? SecondsSince(start) : -1;
}

// The tool's run; its peak resident set in KiB goes to `maxRssKiB`.
double TimeTool(const Installation& installation, const stdfs::path& home, long& maxRssKiB) {
    std::vector<std::string> env = ToolEnvironment(home);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(InOwnPidNamespace({MAVLET_EXE, "--velm", installation.velm, "--copy",
                                               installation.copy, "--nowait"}),
                            &env);
    struct rusage usage {};
    const int rc = Reap(pid, &usage);
    const double seconds = SecondsSince(start);
    if (rc != 0) {
        throw std::runtime_error("the tool failed with " + std::to_string(rc));
    }
    maxRssKiB = usage.ru_maxrss;
    installation.CheckSwapped();
    return seconds;
}

double TimeMoveMoveRemove(const Installation& installation) {
    const auto start = std::chrono::steady_clock::now();
    const int first = Reap(Spawn({"mv", "--", installation.velm, installation.old}));
    const int second =
        first == 0 ? Reap(Spawn({"mv", "--", installation.copy, installation.velm})) : -1;
    const int third = second == 0 ? Reap(Spawn({"rm", "-rf", "--", installation.old})) : -1;
    const double seconds = SecondsSince(start);
    if (third != 0) {
        throw std::runtime_error("mv, mv, rm -rf failed");
    }
    installation.CheckSwapped();
    return seconds;
}

// The floor: the renames and the removal walk of the swap in this process, with the library.
double TimeFloor(const Installation& installation) {
    namespace kfs = kestrun::filesystem;
    const auto start = std::chrono::steady_clock::now();
    std::error_code code;
    kfs::rename_no_replace(kfs::path(installation.velm), kfs::path(installation.old), code);
    if (!code) {
        kfs::rename_no_replace(kfs::path(installation.copy), kfs::path(installation.velm), code);
    }
    if (!code) {
        kfs::remove_all(kfs::path(installation.old), code);
    }
    const double seconds = SecondsSince(start);
    if (code) {
        throw std::runtime_error("the floor's renames and removal failed: " + code.message());
    }
    installation.CheckSwapped();
    return seconds;
}

// Writes every dirty page back and lets the writeback settle, so that the timed work does not
// also pay for the creation of the trees.
void WriteBack() {
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Each iteration swaps one installation with the tool, one with mv + mv + rm -rf and one with
// the floor, in an order that turns every round; the manual time is the tool's (without the
// namespace start). Argument 1: the trees are written back to disk first.
void BM_SwapVersusMoveMoveRemove(benchmark::State& state) {
    if (TimeEmptyNamespace() < 0) {
        state.SkipWithError("no PID namespace of its own can be made (unshare --pid refused): "
                            "an unrelated process named like Velm could hold the swap");
        return;
    }
    const bool writtenBack = state.range(0) != 0;
    Scratch scratch;
    const stdfs::path home = scratch.root() / "home";
    stdfs::create_directories(home);
    double tool = 0;
    double shell = 0;
    double floor = 0;
    double namespaces = 0;
    long peakKiB = 0;
    int round = 0;
    for (auto _ : state) {
        const Installation a(scratch.root() / "a");
        const Installation b(scratch.root() / "b");
        const Installation c(scratch.root() / "c");
        if (writtenBack) {
            WriteBack();
        }
        const double namespaceNow = TimeEmptyNamespace();
        double toolNow = 0;
        double shellNow = 0;
        double floorNow = 0;
        long rss = 0;
        for (int step = 0; step < 3; ++step) {
            switch ((step + round) % 3) {
            case 0:
                toolNow = TimeTool(a, home, rss) - namespaceNow;
                break;
            case 1:
                shellNow = TimeMoveMoveRemove(b);
                break;
            default:
                floorNow = TimeFloor(c);
                break;
            }
        }
        ++round;
        tool += toolNow;
        shell += shellNow;
        floor += floorNow;
        namespaces += namespaceNow;
        peakKiB = std::max(peakKiB, rss);
        state.SetIterationTime(toolNow);
    }
    state.counters["tool_ms"] = 1000.0 * tool / round;
    state.counters["mv_mv_rm_ms"] = 1000.0 * shell / round;
    state.counters["floor_ms"] = 1000.0 * floor / round;
    state.counters["namespace_ms"] = 1000.0 * namespaces / round;
    state.counters["ratio"] = tool / shell;
    state.counters["ratio_to_floor"] = tool / floor;
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["exe_MiB"] = static_cast<double>(stdfs::file_size(MAVLET_EXE)) / 1048576.0;
}
BENCHMARK(BM_SwapVersusMoveMoveRemove)
    ->ArgName("written_back")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Processor time of a process so far, in nanoseconds: the scheduler's account, which is finer
// than the clock ticks of user and system time.
std::uint64_t ProcessorNanoseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    std::uint64_t nanoseconds = 0;
    if (!(in >> nanoseconds)) {
        throw std::runtime_error("no schedstat for the tool");
    }
    return nanoseconds;
}

// User + system time of a process so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t position = stat.rfind(')');
    // Fields after the name: state is field 3, utime 14, stime 15.
    for (int field = 3; field < 14 && position != std::string::npos; ++field) {
        position = stat.find(' ', position + 1);
    }
    if (position == std::string::npos) {
        throw std::runtime_error("no stat for the tool");
    }
    long user = 0;
    long system = 0;
    std::sscanf(stat.c_str() + position + 1, "%ld %ld", &user, &system);
    return user + system;
}

// The tool is started by an intermediate process and waits for it; after ~2 seconds the
// intermediate is killed. The processor time of the waiting tool is measured in between; we
// adopt the orphan (child subreaper) to reap it.
void BM_ParentWaitProcessorTime(benchmark::State& state) {
    Scratch scratch;
    const stdfs::path home = scratch.root() / "home";
    stdfs::create_directories(home);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    constexpr auto kWindow = std::chrono::seconds(2);
    double share = 0;
    double ticksShare = 0;
    double wallSeconds = 0;
    double endAfterParentMs = 0;
    int round = 0;
    for (auto _ : state) {
        const std::string usage =
            (scratch.root() / ("usage" + std::to_string(round) + ".txt")).string();
        std::vector<std::string> env = ToolEnvironment(home);
        std::vector<std::string> argv = {MAVLET_EXE,
                                         "--velm",
                                         (scratch.root() / "missing-velm").string(),
                                         "--copy",
                                         (scratch.root() / "missing-copy").string(),
                                         "--usagedata",
                                         usage};
        int pipe[2];
        if (::pipe(pipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const pid_t parent = ::fork();
        if (parent == 0) {
            ::close(pipe[0]);
            pid_t tool = 0;
            try {
                tool = Spawn(argv, &env);
            } catch (...) {
                ::_exit(1);
            }
            if (::write(pipe[1], &tool, sizeof tool) != sizeof tool) {
                ::_exit(1);
            }
            for (;;) {
                ::pause();
            }
        }
        ::close(pipe[1]);
        pid_t tool = 0;
        const bool started = ::read(pipe[0], &tool, sizeof tool) == sizeof tool;
        ::close(pipe[0]);
        if (!started) {
            throw std::runtime_error("the intermediate process failed");
        }

        // Until the tool has begun its wait, then one window.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::ifstream in(usage);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if (text.find("=start\r\n") != std::string::npos) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the tool did not start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t cpuStart = ProcessorNanoseconds(tool);
        const long ticksStart = ProcessorTicks(tool);
        std::this_thread::sleep_for(kWindow);
        const std::uint64_t cpuEnd = ProcessorNanoseconds(tool);
        const long ticksEnd = ProcessorTicks(tool);
        const double wall = SecondsSince(start);

        ::kill(parent, SIGKILL);
        Reap(parent);
        const auto parentGone = std::chrono::steady_clock::now();
        // Both folders are missing: once the wait has ended the run fails at once.
        if (Reap(tool) != 1) {
            throw std::runtime_error("the tool did not end as expected");
        }
        endAfterParentMs += 1000.0 * SecondsSince(parentGone);

        share += static_cast<double>(cpuEnd - cpuStart) / 1e9 / wall;
        ticksShare += static_cast<double>(ticksEnd - ticksStart) /
                      static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
        wallSeconds += wall;
        ++round;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = 100.0 * share / round;
    state.counters["user_sys_percent"] = 100.0 * ticksShare / round;
    state.counters["window_s"] = wallSeconds / round;
    state.counters["end_after_parent_ms"] = endAfterParentMs / round;
}
BENCHMARK(BM_ParentWaitProcessorTime)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
