#pragma once
// Process state that the environment's tests change and put back: environment variables, the
// working folder, the executable's location, the process-wide build information and the
// installed environment; and a few folder helpers.

#include <appenv/AppEnvHolder.h>
#include <appenv/ExecutableLocation.h>
#include <kestrun_test/ScopedEnvironment.h>

#include <kestrun/filesystem/Path.h>
#include <system/BuildInfo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace appenv_test {

using kestrun_test::ScopedEnvironment;

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The environment sees its executable at the given path while this lives.
class ScopedExecutable {
public:
    explicit ScopedExecutable(const std::string& executable) {
        Current() = executable;
        previous_ =
            NAppEnv::SetExecutablePathSource([] { return kestrun::filesystem::path(Current()); });
    }
    ~ScopedExecutable() { NAppEnv::SetExecutablePathSource(previous_); }
    ScopedExecutable(const ScopedExecutable&) = delete;
    ScopedExecutable& operator=(const ScopedExecutable&) = delete;

private:
    static std::string& Current() {
        static std::string path;
        return path;
    }
    NAppEnv::ExecutablePathSource previous_ = nullptr;
};

class ScopedBuildInfo {
public:
    explicit ScopedBuildInfo(const BuildInfo& info) : previous_(GetBuildInfo()) {
        SetBuildInfo(info);
    }
    ~ScopedBuildInfo() { SetBuildInfo(previous_); }
    ScopedBuildInfo(const ScopedBuildInfo&) = delete;
    ScopedBuildInfo& operator=(const ScopedBuildInfo&) = delete;

private:
    BuildInfo previous_;
};

// Installs an environment and leaves the holder empty at the end.
class ScopedAppEnv {
public:
    ScopedAppEnv() = default;
    explicit ScopedAppEnv(TAppEnvPtr environment) { SetAppEnv(std::move(environment)); }
    ~ScopedAppEnv() { SetAppEnv(TAppEnvPtr()); }
    ScopedAppEnv(const ScopedAppEnv&) = delete;
    ScopedAppEnv& operator=(const ScopedAppEnv&) = delete;
};

inline std::string MakeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder.string();
}

inline std::string MakeFile(const std::filesystem::path& file, const std::string& content = "x") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

// The names in a folder, sorted; empty for a missing folder.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end;
         it.increment(code)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

} // namespace appenv_test
