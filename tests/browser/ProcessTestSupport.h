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

struct ChildResult {
    int status = 0;
    std::string output;

    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Has(const std::string& part) const { return output.find(part) != std::string::npos; }
};

// Runs `body` in a forked process whose stdout and stderr go to a file; its result is the exit
// code.
inline ChildResult RunInChild(const kestrun_test::TempDir& dir, const std::function<int()>& body) {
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
