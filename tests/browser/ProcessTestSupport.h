#pragma once
// What the tests that run a whole process share: a forked child whose output the parent reads,
// log lines sent to that output, and the set-up a tool's entry does before the OS-layer start-up,
// with every folder of the user in a test folder.

#include <appenv/AppEnvHolder.h>
#include <appenv/TPcAppEnv.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <kestrun/logging/ILogLines.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>

#include <kestrun_test/ChildProcess.h>
#include <kestrun_test/TempDir.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace browser_test {

namespace stdfs = std::filesystem;

using kestrun_test::ChildResult;
using kestrun_test::RunInChild;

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
inline void PrepareProcess(const kestrun_test::TempDir& dir) {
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

} // namespace browser_test
