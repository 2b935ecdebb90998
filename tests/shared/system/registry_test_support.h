#pragma once
// A registry tree in a temporary folder, pointed at by KESTRUN_REGISTRY_DIR while it lives.

#include <kestrun_test/ScopedEnvironment.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace registry_test {

using kestrun_test::ScopedEnvironment;

class TempRegistry {
public:
    TempRegistry() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrun-registry-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        mBase = pattern;
        mRoot = mBase + "/Registry";
        std::filesystem::create_directories(mRoot);
        mEnvironment = std::make_unique<ScopedEnvironment>("KESTRUN_REGISTRY_DIR", mRoot.c_str());
    }
    ~TempRegistry() {
        mEnvironment.reset();
        std::error_code error;
        std::filesystem::remove_all(mBase, error);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // A folder outside the registry root.
    const std::string& Base() const { return mBase; }
    const std::string& Root() const { return mRoot; }

    // Creates the key's folder; `key` uses '/' ("HKEY_LOCAL_MACHINE/SOFTWARE/Kestrun").
    std::string Key(const std::string& key) const {
        const std::string folder = mRoot + "/" + key;
        std::filesystem::create_directories(folder);
        return folder;
    }
    // Writes the key's values.json.
    std::string Values(const std::string& key, const std::string& json) const {
        const std::string folder = Key(key);
        std::ofstream(folder + "/values.json", std::ios::binary) << json;
        return folder;
    }

private:
    std::string mBase;
    std::string mRoot;
    std::unique_ptr<ScopedEnvironment> mEnvironment;
};

// Runs /bin/sh -c script with the arguments as $1, $2, ... in a child process and waits for it.
inline int RunShell(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"sh", "-c", script, "sh"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace registry_test
