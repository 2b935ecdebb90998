// The exit clean-up as a whole process runs it: the OS-layer start-up, a database opened through
// the process-wide facade, the OS-layer shut-down, with every folder of the user in a test folder.

#include "BrowserTestSupport.h"
#include "ProcessTestSupport.h"

#include <browser/LFileSystem.h>

#include <kestrun/logging/CaptureScope.h>
#include <quarnix/OsLayer.h>
#include <quarnix/OsLayerHooks.h>

#include <kestrun/velm_library/BrowserFacade.h>

#include <core/TException.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using browser_test::ChildResult;
using browser_test::OutputLines;
using browser_test::PrepareProcess;
using browser_test::RunInChild;
using ::testing::ElementsAre;
namespace kfs = kestrun::filesystem;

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
    // RunInChild runs this lambda and hands back its printed lines and exit status in the
    // ChildResult; the checks in the tests below read only those lines, so every fact to be
    // checked is printed.
    return RunInChild(dir, [&] {
        PrepareProcess(dir);
        // Printed as 0 or 1: the test expects no exit clean-up hook before InstallFileSystemHooks
        // and one after it, so the hook exists only through that call.
        std::printf("hooks before=%d\n", GetFileSystemExitCleanup() != nullptr);
        InstallFileSystemHooks();
        std::printf("hooks after=%d\n", GetFileSystemExitCleanup() != nullptr);
        // The capture sends the log lines into the child's output, where the tests check that no
        // line containing "Exit: " appears.
        const auto capture =
            kestrun::logging::CaptureScope::install(std::make_shared<OutputLines>());
        // Start-up, open and shut-down run in this order, as in a real process; OsLayerExit is
        // what must reach the exit clean-up of the process-wide facade.
        OsLayerStartup();
        // A negative `options` skips the open, so the shut-down meets a facade that never had a
        // database.
        if (options >= 0) {
            // With KMaintenance the arguments 10 and 20 give a statistics trigger with threshold
            // 10 and stale factor 0.2, as the lifecycle tests check.
            SFileSystem()->Open(kfs::path(file), options, 10, 20);
            std::printf("opened version=%d\n", SFileSystem()->GetDatabaseVersion());
        }
        OsLayerExit();
        // Expected "references=1 provider=1": after the shut-down the facade still has one
        // reference and is still what the provider returns.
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
    // Without maintenance all three devices and the dangling link stay; with it only device 3
    // stays and statistics are written.
    const Case cases[] = {
        {"without maintenance", LFileSystem::KOpenForUpdate, {"1", "2", "3"}, false},
        {"with maintenance", LFileSystem::KOpenForUpdate | LFileSystem::KMaintenance, {"3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kestrun_test::TempDir dir("exitcleanup");
        const std::string file = dir.file("files.db");
        // The file is filled and closed in this process before the child opens it.
        WriteDatabase(file);
        const ChildResult result = RunProcess(dir, file, c.options);
        ASSERT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
        EXPECT_TRUE(result.Has("hooks before=0")) << result.output;
        EXPECT_TRUE(result.Has("hooks after=1")) << result.output;
        EXPECT_TRUE(result.Has("opened version=1218")) << result.output;
        EXPECT_TRUE(result.Has("ended references=1 provider=1")) << result.output;
        // Any line containing "Exit: " would come from the exit path's logging; a clean run prints
        // none.
        EXPECT_FALSE(result.Has("Exit: ")) << result.output;
        EXPECT_THAT(browser_test::FileRows(file, "SELECT id FROM devices ORDER BY id"),
                    ::testing::ElementsAreArray(c.devices));
        // Links whose file row is gone: the (999, 1) link stays as 1 without maintenance and is
        // removed, giving 0, with it.
        EXPECT_THAT(browser_test::FileRows(file,
                                           "SELECT count(*) FROM file_devices WHERE file_id NOT IN "
                                           "(SELECT file_id FROM files)"),
                    ElementsAre(c.statistics ? "0" : "1"));
        // WriteDatabase dropped sqlite_stat1, so the table exists afterwards only if the shut-down
        // analysed the database, which it does only with maintenance.
        EXPECT_THAT(browser_test::FileRows(
                        file, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"),
                    ElementsAre(c.statistics ? "1" : "0"));
    }
}

// As in the swap: no database, and the shut-down's request is the facade's first use.
TEST(ExitCleanupProcess, WithoutADatabaseTheShutDownReportsNothing) {
    const kestrun_test::TempDir dir("exitcleanup");
    // An empty path with options -1: nothing is opened, and the shut-down alone must still end
    // with exit status 0 and no "Exit: " line.
    const ChildResult result = RunProcess(dir, std::string(), -1);
    ASSERT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
    EXPECT_TRUE(result.Has("ended references=1 provider=1")) << result.output;
    EXPECT_FALSE(result.Has("Exit: ")) << result.output;
}

} // namespace
