// The built tool, run as its own process with its per-user folders in a temporary home.

#include "mavlet_test_support.h"

#include <system/ProcessQueries.h>

#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using mavlet_test::Quoted;
using mavlet_test::Tree;
using mavlet_test::WriteFile;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

struct Outcome {
    int exitCode = -1;
    std::string out;
};

class MavletProcessTest : public ::testing::Test {
protected:
    MavletProcessTest() {
        stdfs::create_directories(home_);
        stdfs::create_directories(work_);
    }

    // The environment of a clean user session below the temporary home, in the "C" locale.
    std::vector<std::string> Environment() const {
        const std::string home = home_.string();
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + home,
                                        "XDG_CONFIG_HOME=" + home + "/.config",
                                        "XDG_DATA_HOME=" + home + "/.local/share",
                                        "XDG_CACHE_HOME=" + home + "/.cache",
                                        "XDG_CONFIG_DIRS=" + home + "/etc/xdg",
                                        "TMPDIR=" + home + "/tmp",
                                        "LC_ALL=C"};
        env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
        return env;
    }

    // Starts the tool with its output in a file; the pid, or 0.
    pid_t Start(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {MAVLET_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argp;
        for (std::string& a : argv) {
            argp.push_back(a.data());
        }
        argp.push_back(nullptr);
        std::vector<std::string> env = Environment();
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = OutputFile();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        pid_t pid = 0;
        if (::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
            pid = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    Outcome Run(const std::vector<std::string>& arguments) const {
        Outcome outcome;
        const pid_t pid = Start(arguments);
        EXPECT_GT(pid, 0);
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        outcome.out = kestrun_test::read_file(OutputFile());
        return outcome;
    }

    // A run that must not meet a Velm process: other test programs may run one for a moment.
    // `reset` removes what a refused run left behind.
    Outcome RunWithoutVelm(const std::vector<std::string>& arguments,
                           const std::function<void()>& reset) const {
        Outcome outcome;
        for (int attempt = 0; attempt < 5; ++attempt) {
            reset();
            WaitUntilNoVelmRuns();
            outcome = Run(arguments);
            if (outcome.exitCode != 3) {
                break;
            }
        }
        return outcome;
    }

    static void WaitUntilNoVelmRuns() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            const kestrun::estd::optional<TProcessIdList> ids = RunningProcessesByName("Velm.exe");
            if (ids.has_value() && ids->empty()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::string OutputFile() const { return dir_.file("output.txt"); }

    // The log file's texts without time and level, or nothing when there is no log file.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const std::optional<stdfs::path> file = FindLogFile();
        if (!file) {
            return lines;
        }
        const std::regex prefix("^[^ ]+: [a-z]+: ");
        std::istringstream text(kestrun_test::read_file(file->string()));
        for (std::string line; std::getline(text, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(
                std::regex_replace(line, prefix, "", std::regex_constants::format_first_only));
        }
        return lines;
    }

    // The host application's preferences folder below the temporary home.
    std::optional<stdfs::path> FindLogFile() const {
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(home_, ec);
             it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() == "Mavlet.txt") {
                return it->path();
            }
        }
        return std::nullopt;
    }

    // The lines in this order, others allowed between them.
    static void ExpectInOrder(const std::vector<std::string>& lines,
                              const std::vector<std::string>& expected) {
        auto position = lines.begin();
        for (const std::string& line : expected) {
            position = std::find(position, lines.end(), line);
            ASSERT_NE(position, lines.end()) << "missing or out of order: " << line << "\nin:\n"
                                             << ::testing::PrintToString(lines);
        }
    }

    std::vector<std::string> extraEnvironment_;
    kestrun_test::TempDir dir_{"mavlet-e2e"};
    stdfs::path home_ = dir_.root() / "home";
    stdfs::path work_ = dir_.root() / "work";
};

TEST_F(MavletProcessTest, SuccessfulSwap) {
    const stdfs::path programs = dir_.root() / "Programs";
    WriteFile(programs / "Velm-é" / "Velm.exe", "old");
    WriteFile(programs / "Kopie-ä" / "Velm.exe", "new");
    const std::string velm = (programs / "Velm-é").string();
    const std::string copy = (programs / "Kopie-ä").string();
    const std::string sentinel = dir_.file("sentinel.txt");
    const std::string usage = dir_.file("usage.txt");

    const Outcome outcome =
        RunWithoutVelm({"--velm", velm, "--copy", copy, "--nowait", "--sentinel", sentinel,
                        "--usagedata", usage, "--parentpid", "12"},
                       [&] {
                           stdfs::remove(usage);
                           stdfs::remove_all(home_);
                       });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;

    EXPECT_EQ(Tree(programs), (std::set<std::string>{"Velm-é/", "Velm-é/Velm.exe=new"}));
    EXPECT_TRUE(stdfs::is_regular_file(sentinel));
    ExpectInOrder(LogLines(),
                  {"Mavlet: Start", "Mavlet: Running as '" + std::string(MAVLET_EXE) + "\"",
                   "Mavlet: Working directory: " + Quoted(work_.string()),
                   "Mavlet: Swapping prepared copy at " + Quoted(copy) +
                       " to Velm installation at " + Quoted(velm),
                   "Mavlet: Renaming " + Quoted(velm) + " to " + Quoted(velm + ".Old"),
                   "Mavlet: Renaming " + Quoted(copy) + " to " + Quoted(velm),
                   "Mavlet: Deleting " + Quoted(velm + ".Old"), "Mavlet: Return code: 0",
                   "Mavlet: End"});

    const std::regex usageText("pid=[0-9]+\r\n"
                               "parent_pid=12\r\n"
                               "commit_id=[0-9a-f]+\r\n"
                               "[-0-9T:.]+=start\r\n"
                               "[-0-9T:.]+=rename_1 \\{[^\r]*\\}\r\n"
                               "[-0-9T:.]+=rename_1_succeeded\r\n"
                               "[-0-9T:.]+=rename_2 \\{[^\r]*\\}\r\n"
                               "[-0-9T:.]+=rename_2_succeeded\r\n"
                               "[-0-9T:.]+=delete \\{[^\r]*\\}\r\n"
                               "[-0-9T:.]+=delete_succeeded\r\n"
                               "[-0-9T:.]+=end\r\n");
    const std::string written = kestrun_test::read_file(usage);
    EXPECT_TRUE(std::regex_match(written, usageText)) << written;
    EXPECT_EQ(stdfs::status(usage).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(MavletProcessTest, NoArgumentsIsAnIncorrectInvocation) {
    const Outcome outcome = Run({});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_THAT(outcome.out, HasSubstr("Options \"velm\" and \"copy\" are required.\n"));
    const std::vector<std::string> lines = LogLines();
    ExpectInOrder(lines,
                  {"Mavlet: Start", "Mavlet: Running as '" + std::string(MAVLET_EXE) + "\"",
                   "Mavlet: Working directory: " + Quoted(work_.string()),
                   "Fatal: Mavlet incorrectly invoked", "Mavlet: Return code: 2", "Mavlet: End"});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fatal: Mavlet incorrectly invoked"), 1);
}

TEST_F(MavletProcessTest, LogFileLiesInTheHostPreferencesFolderOrInLogFilesDir) {
    EXPECT_EQ(Run({}).exitCode, 2);
    const std::optional<stdfs::path> file = FindLogFile();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->parent_path().filename(), "Preferences");
    EXPECT_THAT(file->parent_path().parent_path().filename().string(), StartsWith("Velm "));
    EXPECT_EQ(file->parent_path().parent_path().parent_path(), home_ / ".config" / "Kestrun");

    stdfs::remove_all(home_);
    const stdfs::path logs = dir_.root() / "logs";
    stdfs::create_directories(logs);
    WriteFile(dir_.root() / "options.txt", "-LogFilesDir=" + logs.string() + "\n");
    extraEnvironment_ = {"VELMDEBUGOPTIONS=" + (dir_.root() / "options.txt").string()};
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_FALSE(FindLogFile().has_value());
    EXPECT_THAT(kestrun_test::read_file((logs / "Mavlet.txt").string()),
                HasSubstr("Fatal: Mavlet incorrectly invoked"));
}

TEST_F(MavletProcessTest, UnknownOptionsAreParseErrors) {
    WriteFile(dir_.root() / "P" / "Velm" / "x", "old");
    WriteFile(dir_.root() / "P" / "Copy" / "x", "new");
    const std::set<std::string> before = Tree(dir_.root() / "P");
    // The tool's parser knows no logging options either.
    for (const char* option : {"--bogus", "--log.level=info"}) {
        stdfs::remove_all(home_);
        const Outcome outcome =
            Run({"--velm", dir_.file("P/Velm"), "--copy", dir_.file("P/Copy"), "--nowait", option});
        EXPECT_EQ(outcome.exitCode, 2) << option;
        EXPECT_THAT(outcome.out, HasSubstr("Valid options:")) << option;
        const std::vector<std::string> lines = LogLines();
        // Logged before the log file existed, and replayed into it.
        EXPECT_THAT(lines, Contains(StartsWith("Options: Error: "))) << option;
        EXPECT_THAT(lines, Contains("Mavlet: Return code: 2")) << option;
    }
    EXPECT_EQ(Tree(dir_.root() / "P"), before);
}

TEST_F(MavletProcessTest, RunningVelmStopsTheSwap) {
    WriteFile(dir_.root() / "P" / "Velm" / "x", "old");
    WriteFile(dir_.root() / "P" / "Copy" / "x", "new");
    const std::set<std::string> before = Tree(dir_.root() / "P");
    mavlet_test::RenamedSleeper velm("VELM.exe");
    ASSERT_GT(velm.pid(), 0);
    ASSERT_TRUE(velm.WaitUntilRunningUnderItsName());

    const Outcome outcome =
        Run({"--velm", dir_.file("P/Velm"), "--copy", dir_.file("P/Copy"), "--nowait"});
    EXPECT_EQ(outcome.exitCode, 3);
    ExpectInOrder(LogLines(), {"Mavlet: Velm is running, aborting operation",
                               "Mavlet: Return code: 3", "Mavlet: End"});
    EXPECT_EQ(Tree(dir_.root() / "P"), before);
}

// The tool waits for the process that started it, also after the system has handed the orphan
// to another parent.
TEST_F(MavletProcessTest, WaitEndsWhenTheStartingProcessExits) {
    WriteFile(dir_.root() / "P" / "Velm" / "x", "old");
    WriteFile(dir_.root() / "P" / "Copy" / "x", "new");
    const std::string usage = dir_.file("usage.txt");
    WaitUntilNoVelmRuns();

    const pid_t starter = ::fork();
    if (starter == 0) {
        const pid_t tool = Start(
            {"--velm", dir_.file("P/Velm"), "--copy", dir_.file("P/Copy"), "--usagedata", usage});
        // Stay until the tool has recorded us as its parent and begun waiting.
        for (int i = 0; i < 3000 && tool > 0; ++i) {
            if (kestrun_test::read_file(usage).find("=start") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::_exit(tool > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The tool is no child of ours: its usage data tells when it is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (kestrun_test::read_file(usage).find("=end") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_THAT(kestrun_test::read_file(usage), HasSubstr("=delete_succeeded\r\n"));
    ExpectInOrder(LogLines(), {"Scanner: Waiting for completion of parent process.",
                               "Mavlet: Return code: 0", "Mavlet: End"});
    EXPECT_EQ(Tree(dir_.root() / "P"), (std::set<std::string>{"Velm/", "Velm/x=new"}));
}

} // namespace
