/*
 * Tests that assertion failures are reported through a logging hook to the "dev" category. The
 * hook is the only one registered, and its reports reach dev's logger and not stderr. When dev is
 * off, nothing is written, not even to the default loggers. A failing KESTRUN_ASSERT is in dev's
 * file before the process dies of SIGABRT.
 */
#include "logging_test_support.h"

#include <kestrun/assert.h>
#include <kestrun/logging/Assertion.h>
#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogFunction.h>

#include <csignal>
#include <regex>

using namespace kestrun::logging;
using logging_test::CapturedLines;

namespace {

// Configured state: "dev" reaches only its own logger.
std::shared_ptr<CapturedLines> capture_dev() {
    // Defaults are reset first so that settings from an earlier test do not leak in. dev gets its
    // own sink at debug level with the pattern "%l: %v", which gives lines like "error: ...", and
    // no default file.
    configure_default_loggers(LoggerSettings{});
    auto lines = std::make_shared<CapturedLines>();
    configure_category("dev", make_logger_setting_list(
                                  LoggerSetting::Lines, std::shared_ptr<ILogLines>(lines),
                                  LoggerSetting::Level, LogLevel::debug, LoggerSetting::Pattern,
                                  std::string("%l: %v"), LoggerSetting::UseDefaultFile, false));
    return lines;
}

TEST(AssertionHookTest, LoggingHookIsTheOneRegisteredHook) {
    ASSERT_EQ(kestrun::assertion_hooks().size(), 1u);
    const auto lines = capture_dev();
    kestrun::assertion_hooks()[0]("a == b", "f.cpp", 3);
    EXPECT_EQ(lines->lines(),
              std::vector<std::string>{"error: ASSERT 'a == b': expression failed in file "
                                       "'f.cpp:3'\n"});
}

TEST(AssertionHookTest, ReportGoesToDevAndNotToStderr) {
    const auto lines = capture_dev();
    ::testing::internal::CaptureStderr();
    kestrun::report_assertion_failure("x > 0", "/src/shared/widget.cpp", 12);
    // A null expression and a null file are printed as "(null)", and the line number -1 is printed
    // as it is.
    kestrun::report_assertion_failure(nullptr, nullptr, -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lines->lines(),
              (std::vector<std::string>{
                  "error: ASSERT 'x > 0': expression failed in file '/src/shared/widget.cpp:12'\n",
                  "error: ASSERT '(null)': expression failed in file '(null):-1'\n"}));
}

TEST(AssertionHookTest, NothingIsWrittenWithoutADevLogger) {
    auto defaults = std::make_shared<CapturedLines>();
    configure_default_loggers(
        make_logger_setting_list(LoggerSetting::Lines, std::shared_ptr<ILogLines>(defaults)));
    // With dev switched off, the failure must not fall back to the default sink that is captured
    // here.
    configure_category("dev", make_logger_setting_list(LoggerSetting::Level, LogLevel::off));
    ::testing::internal::CaptureStderr();
    log_assertion_failure("lost", "f.cpp", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(defaults->lines().empty());
}

// Zero makes "gValue > 0" fail.
int gValue = 0;

TEST(AssertionHookDeathTest, FailedCheckIsLoggedBeforeTheAbort) {
    logging_test::TempDir dir;
    const std::string file = dir.file("dev.txt");
    configure_default_loggers(LoggerSettings{});
    configure_category("dev", make_logger_setting_list(LoggerSetting::File, file,
                                                       LoggerSetting::Level, LogLevel::debug));
    // The "fast" style runs the assertion in a forked child that keeps the logger configured
    // above. Line is read on the same source line as the assertion, so it equals the line in the
    // message.
    GTEST_FLAG_SET(death_test_style, "fast");
    // clang-format off
    const int line = __LINE__; EXPECT_EXIT(KESTRUN_ASSERT(gValue > 0), ::testing::KilledBySignal(SIGABRT), "");
    // clang-format on
    const std::regex expected("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}: error: "
                              "ASSERT 'gValue > 0': expression failed in file '" +
                              std::string(__FILE__) + ":" + std::to_string(line) + "'\n");
    // The file must hold exactly one line: a timestamp with microseconds, then the error that the
    // child wrote before it aborted.
    const std::string content = logging_test::read_file(file);
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

} // namespace
