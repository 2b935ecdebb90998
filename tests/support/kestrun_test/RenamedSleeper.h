#pragma once
// A copy of /bin/sleep under another image name, running until the object ends: a process that
// process queries find by a name of the test's choosing.

#include <kestrun_test/TempDir.h>

#include <platform/Processes.h>

#include <chrono>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrun_test {

class RenamedSleeper {
public:
    explicit RenamedSleeper(const std::string& imageName) : folder_("renamed-sleeper") {
        image_ = folder_.file(imageName);
        std::filesystem::copy_file("/bin/sleep", image_);
        std::string seconds = "120";
        char* argv[] = {image_.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, image_.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = 0;
        }
    }
    ~RenamedSleeper() { Stop(); }
    RenamedSleeper(const RenamedSleeper&) = delete;
    RenamedSleeper& operator=(const RenamedSleeper&) = delete;

    void Stop() {
        if (pid_ > 0) {
            platform::TerminateProcessById(pid_);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    // 0 when it could not be started.
    pid_t pid() const { return pid_; }
    const std::string& image() const { return image_; }

    // Until the child's image has replaced the copy of ours that posix_spawn started with.
    bool WaitUntilRunningUnderItsName() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            const std::filesystem::path exe =
                std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ignored);
            if (exe.filename() == std::filesystem::path(image_).filename()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    TempDir folder_;
    std::string image_;
    pid_t pid_ = 0;
};

} // namespace kestrun_test
