// The exit clean-up as a whole process runs it: the OS-layer start-up, a database opened through
// the process-wide facade, the OS-layer shut-down, with every folder of the user in a test folder.

#include "BrowserTestSupport.h"

#include <browser/LFileSystem.h>

#include <appenv/AppEnvHolder.h>
#include <appenv/TPcAppEnv.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/ILogLines.h>
#include <quarnix/OsLayer.h>
#include <quarnix/OsLayerHooks.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>

#include <kestrun/velm_library/BrowserFacade.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ::testing::ElementsAre;
namespace kfs = kestrun::filesystem;
namespace stdfs = std::filesystem;

struct ChildResult {
    int status = 0;
    std::string output;

    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Has(const std::string& part) const { return output.find(part) != std::string::npos; }
};

// Runs `body` in a forked process whose stdout and stderr go to a file; its result is the exit
// code.
ChildResult RunInChild(const kestrun_test::TempDir& dir, const std::function<int()>& body) {
    const std::string outputFile = dir.file("child-output.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    ChildResult result;
    ::waitpid(child, &result.status, 0);
    result.output = kestrun_test::read_file(outputFile);
    return result;
}

// Every log line goes straight to stdout, where the parent reads it.
class OutputLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        const ssize_t written = ::write(1, line.data(), line.size());
        (void)written;
    }
};

// What the tool's entry does before the OS-layer start-up, with the user's folders in the test
// folder. Only ever called in a child process.
void PrepareProcess(const kestrun_test::TempDir& dir) {
    for (const char* name : {"home", "config", "data", "cache", "etc", "tmp"}) {
        stdfs::create_directories(dir.root() / name);
    }
    ::setenv("HOME", dir.file("home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", dir.file("etc").c_str(), 1);
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    ::setenv("KESTRUN_REGISTRY_DIR", dir.file("registry").c_str(), 1);
    ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
    std::ofstream(dir.file("Options.txt")) << "";
    ::setenv("VELMDEBUGOPTIONS", dir.file("Options.txt").c_str(), 1);
    SetBuildInfo(BuildInfo("Mavlet", "1.0"));
    SetupEnvironment(BuildInfo(KVelmApplicationName, KVelmShortVersion));
    NoDialogs = true;
    SetCurrentThreadKind(KMainThreadKind);
    LoadDebugOptions();
}

// The devices of AddDevices: 1 linked only from a row that is gone, 2 from nothing, 3 from a row.
void WriteDatabase(const std::string& file) {
    TPtr<LFileSystem> facade(new LFileSystem());
    facade->Open(kfs::path(file), LFileSystem::KOpenForUpdate, 0, 0);
    browser_test::Exec(*facade,
                       "INSERT INTO files (file_id, parent_id, name, file_type) VALUES (1, 0, '/', "
                       "str2fourcc('fold'));"
                       "INSERT INTO devices (id, dev_identifier) VALUES (1, 'device:gone'), "
                       "(2, 'device:unlinked'), (3, 'device:used');"
                       "INSERT INTO file_devices (file_id, devices_id) VALUES (999, 1), (1, 3);"
                       "DROP TABLE IF EXISTS sqlite_stat1;");
}

// The child's run: the hooks, the start-up, the open (unless `options` is negative), the
// shut-down.
ChildResult RunProcess(const kestrun_test::TempDir& dir, const std::string& file,
                       std::int32_t options) {
    return RunInChild(dir, [&] {
        PrepareProcess(dir);
        std::printf("hooks before=%d\n", GetFileSystemExitCleanup() != nullptr);
        InstallFileSystemHooks();
        std::printf("hooks after=%d\n", GetFileSystemExitCleanup() != nullptr);
        const auto capture =
            kestrun::logging::CaptureScope::install(std::make_shared<OutputLines>());
        OsLayerStartup();
        if (options >= 0) {
            SFileSystem()->Open(kfs::path(file), options, 10, 20);
            std::printf("opened version=%d\n", SFileSystem()->GetDatabaseVersion());
        }
        OsLayerExit();
        std::printf("ended references=%d provider=%d\n", SFileSystem()->ReferenceCount(),
                    SFileSystemFacade() == SFileSystem());
        return 0;
    });
}

TEST(ExitCleanupProcess, TheShutDownCleansTheDatabaseOfTheProcessFacade) {
    struct Case {
        const char* name;
        std::int32_t options;
        std::vector<std::string> devices;
        bool statistics;
    };
    const Case cases[] = {
        {"without maintenance", LFileSystem::KOpenForUpdate, {"1", "2", "3"}, false},
        {"with maintenance", LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance, {"3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kestrun_test::TempDir dir("exitcleanup");
        const std::string file = dir.file("files.db");
        WriteDatabase(file);
        const ChildResult result = RunProcess(dir, file, c.options);
        ASSERT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
        EXPECT_TRUE(result.Has("hooks before=0")) << result.output;
        EXPECT_TRUE(result.Has("hooks after=1")) << result.output;
        EXPECT_TRUE(result.Has("opened version=1218")) << result.output;
        EXPECT_TRUE(result.Has("ended references=1 provider=1")) << result.output;
        EXPECT_FALSE(result.Has("Exit: ")) << result.output;
        EXPECT_THAT(browser_test::FileRows(file, "SELECT id FROM devices ORDER BY id"),
                    ::testing::ElementsAreArray(c.devices));
        EXPECT_THAT(browser_test::FileRows(file,
                                           "SELECT count(*) FROM file_devices WHERE file_id NOT IN "
                                           "(SELECT file_id FROM files)"),
                    ElementsAre(c.statistics ? "0" : "1"));
        EXPECT_THAT(browser_test::FileRows(
                        file, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"),
                    ElementsAre(c.statistics ? "1" : "0"));
    }
}

// As in the swap: no database, and the shut-down's request is the facade's first use.
TEST(ExitCleanupProcess, WithoutADatabaseTheShutDownReportsNothing) {
    const kestrun_test::TempDir dir("exitcleanup");
    const ChildResult result = RunProcess(dir, std::string(), -1);
    ASSERT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
    EXPECT_TRUE(result.Has("ended references=1 provider=1")) << result.output;
    EXPECT_FALSE(result.Has("Exit: ")) << result.output;
}

} // namespace
