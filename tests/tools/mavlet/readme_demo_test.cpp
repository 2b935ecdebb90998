// The README's command that runs the tool, as a newcomer types it: without arguments it shows
// a real swap on a demonstration installation. The already built tool is named through
// MAVLET_EXE, so the command builds nothing here.

#include <system/ProcessQueries.h>

#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

struct ScriptRun {
    int exitCode = -1;
    std::string out;
};

// Runs `bash <script>` with the environment given and its output (both streams) in a file.
ScriptRun RunScript(const std::string& script, std::vector<std::string> env,
                    const std::string& outFile) {
    std::string bash = "/bin/bash";
    std::string scriptArgument = script;
    std::vector<char*> argv = {bash.data(), scriptArgument.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ScriptRun run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) {
            ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = kestrun_test::read_file(outFile);
    return run;
}

// Other test programs may run a process named like Velm for a moment; the swap then refuses.
void WaitUntilNoVelmRuns() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        const kestrun::estd::optional<TProcessIdList> ids = RunningProcessesByName("Velm.exe");
        if (ids.has_value() && ids->empty()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(ReadmeDemoTest, TheRunCommandWithoutArgumentsSwapsTheDemonstrationInstallation) {
    kestrun_test::TempDir dir("mavlet-readme");
    const stdfs::path tmp = dir.root() / "tmp";
    stdfs::create_directories(tmp);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + (dir.root() / "home").string(),
                                    "TMPDIR=" + tmp.string(), "LC_ALL=C",
                                    std::string("MAVLET_EXE=") + MAVLET_EXE};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }

    ScriptRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
        WaitUntilNoVelmRuns();
        for (const stdfs::directory_entry& entry : stdfs::directory_iterator(tmp)) {
            stdfs::remove_all(entry.path());
        }
        run = RunScript(std::string(KESTRUN_SOURCE_DIR) + "/scripts/run-tool.sh", env,
                        (dir.root() / "output.txt").string());
        // A Velm process of another test program may have come and gone meanwhile.
        if (run.exitCode != 3) {
            break;
        }
    }
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr(std::string("The tool: ") + MAVLET_EXE + "\n"));
    EXPECT_THAT(run.out, HasSubstr("Exit code: 0\n"));

    // The demonstration lies in the temporary folder, the user's folders inside it.
    std::vector<stdfs::path> demos;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(tmp)) {
        demos.push_back(entry.path());
    }
    ASSERT_EQ(demos.size(), 1u) << run.out;
    const stdfs::path demo = demos.front();
    EXPECT_THAT(demo.filename().string(), ::testing::StartsWith("mavlet-demo."));
    EXPECT_FALSE(stdfs::exists(dir.root() / "home"));

    // The installed folder holds the new version; the copy and the old version are gone.
    const stdfs::path apps = demo / "apps";
    EXPECT_EQ(kestrun_test::read_file((apps / "Velm" / "Velm.exe").string()), "Velm 2.0\n");
    EXPECT_TRUE(stdfs::is_regular_file(apps / "Velm" / "Data" / "news.txt"));
    EXPECT_FALSE(stdfs::exists(apps / "Velm.New"));
    EXPECT_FALSE(stdfs::exists(apps / "Velm.Old"));

    // It shows where the log and the usage data are, with their last lines.
    const stdfs::path log = demo / "home" / ".config" / "Kestrun";
    EXPECT_THAT(run.out, HasSubstr("Log file: " + log.string() + "/Velm "));
    EXPECT_THAT(run.out, HasSubstr("Mavlet: Return code: 0"));
    EXPECT_THAT(run.out, HasSubstr("Usage data: " + (demo / "usage.txt").string()));
    EXPECT_THAT(run.out, HasSubstr("=delete_succeeded"));
}

} // namespace
