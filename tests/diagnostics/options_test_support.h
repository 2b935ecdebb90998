#pragma once
// Debug options are loaded once per process, so tests of a first load run in a fresh process:
// a death-test child of this test program (re-executed, so nothing is inherited but the
// environment). The child's own EXPECTs decide its exit code.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

namespace options_test {

// Runs `body` in a fresh process and expects its checks to pass there. A death-test child
// reports nothing of its own, so its failures are collected and written to its stderr, which the
// parent shows when the child fails.
inline void ExpectInFreshProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter reporter(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            bool failed = false;
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& result = results.GetTestPartResult(i);
                if (result.failed()) {
                    failed = true;
                    std::fprintf(stderr, "%s:%d: %s\n",
                                 result.file_name() != nullptr ? result.file_name() : "?",
                                 result.line_number(), result.message());
                }
            }
            std::fflush(nullptr);
            std::_Exit(failed ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A temporary home with its own XDG folders; the environment points at it while it lives. Made
// inside the child, which removes it before it exits.
class TempHome {
public:
    TempHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrun-options-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        std::filesystem::create_directories(root_ / "config");
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::unsetenv("VELMDEBUGOPTIONS");
        ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // Writes `text` to the file at `relative` below the home, making its folders.
    std::string Write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path root_;
};

} // namespace options_test
