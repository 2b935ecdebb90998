#pragma once
// Helpers of the logging tests: a capture target, a temporary folder and a fresh process.

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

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

using kestrun_test::CapturedLines;
using kestrun_test::read_file;

// Keeps the logging tests' short form: `file(name)` and `path()`.
class TempDir : public kestrun_test::TempDir {
public:
    TempDir() : kestrun_test::TempDir("kestrun-logging") {}
    const std::filesystem::path& path() const { return root(); }
};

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
