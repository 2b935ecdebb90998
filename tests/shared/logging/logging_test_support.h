#pragma once
// Helpers of the logging tests: a capture target, a temporary folder and a fresh process.

#include <kestrun/logging/ILogLines.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace logging_test {

class CapturedLines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrun-logging-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Redirects std::clog into a string while it lives.
class ClogCapture {
public:
    ClogCapture() : saved_(std::clog.rdbuf(stream_.rdbuf())) {}
    ~ClogCapture() { std::clog.rdbuf(saved_); }
    std::string text() const { return stream_.str(); }

private:
    std::ostringstream stream_;
    std::streambuf* saved_;
};

// Runs `check` in a newly started copy of the test program, where the process-wide logging state
// has never been used. `check` returns an empty text on success, else what went wrong.
inline void run_in_fresh_process(const std::function<std::string()>& check) {
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = check();
            if (!failure.empty()) {
                std::cerr << failure << std::endl;
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

} // namespace logging_test
