/*
 * Tests the swappable entry function that each log call here goes through: it is read with
 * log_function().load() and called with an spdlog level number and a category name. Before any
 * configuration it is early_log_function, whose first use applies console defaults and folds other
 * category names into "default". configure_default_loggers installs registry_log_function, which
 * looks loggers up by exact name. CaptureScope installs capture_log_function for its lifetime.
 * Tests that need the state before first use run their checks in run_in_fresh_process, and each of
 * those lambdas returns an empty string when all checks pass or a description of the first
 * failure.
 */
#include "logging_test_support.h"

#include <kestrun/logging/CaptureScope.h>
#include <kestrun/logging/CategoryNames.h>
#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogFunction.h>

#include <spdlog/spdlog.h>

#include <regex>
#include <set>
#include <thread>

using namespace kestrun::logging;
using logging_test::CapturedLines;
using logging_test::run_in_fresh_process;

namespace {

// Converts to the interface pointer type that the Lines setting stores, so the pair builds the
// same alternative that the other tests pass explicitly.
std::shared_ptr<ILogLines> as_target(const std::shared_ptr<CapturedLines>& lines) {
    return lines;
}

void log_text(int level, const std::string& category, const char* text) {
    // Goes through whatever entry function is installed at that moment, so the one helper covers
    // the early, registry and capture paths.
    LogLine line = log_function().load()(level, category);
    line << text;
}

// Returns an empty string on a match; otherwise it returns the label and each captured line in
// brackets, ready to be used as a fresh-process result.
std::string expect_lines(const std::shared_ptr<CapturedLines>& lines,
                         const std::vector<std::string>& expected, const char* what) {
    if (lines->lines() == expected) {
        return {};
    }
    std::string failure = std::string(what) + ": got";
    for (const auto& line : lines->lines()) {
        failure += " [" + line + "]";
    }
    return failure;
}

TEST(LogFunctionTest, FirstUseRunsDefaultsAndFoldsCategoriesIntoDefault) {
    run_in_fresh_process([]() -> std::string {
        ::testing::internal::CaptureStdout();
        // Loaded before any log call, so this must still be the early function.
        const LogFunction first = log_function().load();
        log_text(1, "Scanner", "scanner debug");
        // "Default" with a capital D is not the name "default"; the early function folds it into
        // "default" anyway.
        log_text(2, "Default", "other spelling");
        log_text(3, "uncond-default", "unconditional");
        const std::string console = ::testing::internal::GetCapturedStdout();
        if (first != &early_log_function) {
            return "entry function is not the early one";
        }
        // The defaults write every level to the console with the default pattern.
        const std::regex expected("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}: debug: "
                                  "scanner debug\n"
                                  "[^\n]*: info: other spelling\n"
                                  "[^\n]*: warning: unconditional\n");
        if (!std::regex_match(console, expected)) {
            return "console: [" + console + "]";
        }
        // "uncond-default" keeps its own logger; every other name reaches "default".
        auto defaults = std::make_shared<CapturedLines>();
        auto unconditional = std::make_shared<CapturedLines>();
        const auto only = [](const std::shared_ptr<CapturedLines>& target) {
            return make_logger_setting_list(LoggerSetting::Lines, as_target(target),
                                            LoggerSetting::Pattern, std::string("%v"),
                                            LoggerSetting::Level, LogLevel::debug);
        };
        // configure_category replaces these loggers but leaves early_log_function installed, so
        // folding still applies: "Scanner" and "dev" both land in defaults.
        configure_category("default", only(defaults));
        configure_category("uncond-default", only(unconditional));
        log_text(2, "Scanner", "a");
        log_text(2, "dev", "b");
        log_text(2, "uncond-default", "c");
        if (log_function().load() != &early_log_function) {
            return "configure_category changed the entry function";
        }
        std::string failure = expect_lines(defaults, {"a\n", "b\n"}, "default");
        return failure.empty() ? expect_lines(unconditional, {"c\n"}, "uncond-default") : failure;
    });
}

TEST(LogFunctionTest, ExplicitDefaultConfigurationBeforeFirstUseIsKept) {
    run_in_fresh_process([]() -> std::string {
        auto lines = std::make_shared<CapturedLines>();
        // These defaults are configured before the first use, so the early function's own defaults
        // never run and the console stays empty.
        configure_default_loggers(make_logger_setting_list(
            LoggerSetting::Lines, as_target(lines), LoggerSetting::Pattern, std::string("%l %v")));
        ::testing::internal::CaptureStdout();
        log_text(2, "default", "kept");
        // Level 1 is debug, below the info level set here by default, so this line is dropped.
        log_text(1, "default", "below info");
        const std::string console = ::testing::internal::GetCapturedStdout();
        // configure_default_loggers installed the registry function.
        if (log_function().load() != &registry_log_function) {
            return "entry function is not the registry one";
        }
        if (!console.empty()) {
            return "defaults ran later and wrote to the console: " + console;
        }
        return expect_lines(lines, {"info kept\n"}, "default");
    });
}

TEST(LogFunctionTest, ConfiguredStateReachesOnlyOwnLoggers) {
    auto defaults = std::make_shared<CapturedLines>();
    configure_default_loggers(make_logger_setting_list(LoggerSetting::Lines, as_target(defaults),
                                                       LoggerSetting::Pattern, std::string("%v")));
    ASSERT_EQ(log_function().load(), &registry_log_function);
    configure_category("Scanner", LoggerSettings{});
    spdlog::drop("NoLogger");

    // The registry function matches names exactly: "Default" is not "default", and NoLogger was
    // dropped, so both give inactive lines.
    EXPECT_FALSE(log_function().load()(2, "Default"));
    EXPECT_FALSE(log_function().load()(4, "NoLogger"));
    EXPECT_TRUE(log_function().load()(2, "Scanner"));
    // Scanner was configured with the default level, info, so debug is inactive.
    EXPECT_FALSE(log_at(LogLevel::debug, "Scanner"));
    {
        // These lines are written as the block ends, in reverse order of construction. The debug
        // line is inactive, then "u" is written, then "w".
        LogLine line = log_default(LogLevel::warn);
        line << "w";
        LogLine unconditional = log_unconditional_info();
        unconditional << "u";
        LogLine debug = log_default(LogLevel::debug);
        debug << "dropped";
    }
    // "default" and "uncond-default" share the capture target, in emission order.
    EXPECT_EQ(defaults->lines(), (std::vector<std::string>{"u\n", "w\n"}));
}

TEST(LogFunctionTest, TraceAlwaysReachesTheConsoleAtEveryLevel) {
    auto defaults = std::make_shared<CapturedLines>();
    configure_default_loggers(make_logger_setting_list(
        LoggerSetting::Lines, as_target(defaults), LoggerSetting::Pattern, std::string("%v"),
        LoggerSetting::ToStdout, false, LoggerSetting::Level, LogLevel::error));
    ::testing::internal::CaptureStdout();
    // A trace line reaches stdout even though the defaults turned stdout off and set level error.
    // It also reaches the defaults' Lines target.
    log_text(0, "trace", "traced");
    // Level 2 is below error, so neither the console nor the capture gets it.
    log_text(2, "default", "not on console");
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "traced\n");
    EXPECT_EQ(defaults->lines(), std::vector<std::string>{"traced\n"});
}

TEST(LogFunctionTest, CaptureScopeRedirectsAllButTraceAndRestores) {
    auto defaults = std::make_shared<CapturedLines>();
    configure_default_loggers(make_logger_setting_list(LoggerSetting::Lines, as_target(defaults),
                                                       LoggerSetting::Pattern, std::string("%v")));
    auto captured = std::make_shared<CapturedLines>();
    {
        // While the scope lives, every category goes to captured. That includes level 1, which the
        // defaults' info level would drop.
        auto scope = CaptureScope::install(captured);
        EXPECT_EQ(log_function().load(), &capture_log_function);
        log_text(1, "default", "one");
        log_text(2, "AnyCategory", "two");
        ::testing::internal::CaptureStdout();
        // Trace bypasses the capture and goes to the defaults and stdout.
        log_text(2, "trace", "three");
        ::testing::internal::GetCapturedStdout();
    }
    // Destroying the scope puts the registry function back and removes the capture logger from the
    // registry.
    EXPECT_EQ(log_function().load(), &registry_log_function);
    EXPECT_EQ(spdlog::get(category_names().capturedName), nullptr);
    log_text(2, "default", "four");
    EXPECT_EQ(captured->lines(), (std::vector<std::string>{"one\n", "two\n"}));
    EXPECT_EQ(defaults->lines(), (std::vector<std::string>{"three\n", "four\n"}));
}

TEST(LogFunctionTest, LineKeepsItsLoggerAfterTheCategoryIsDropped) {
    configure_default_loggers(LoggerSettings{});
    auto lines = std::make_shared<CapturedLines>();
    configure_category("dropping",
                       make_logger_setting_list(LoggerSetting::Lines, as_target(lines),
                                                LoggerSetting::Pattern, std::string("%v")));
    {
        // The line keeps its own logger, so dropping the category afterwards removes only the
        // registry entry.
        LogLine line = log_at(LogLevel::info, "dropping");
        configure_category("dropping",
                           make_logger_setting_list(LoggerSetting::Level, LogLevel::off));
        EXPECT_FALSE(log_at(LogLevel::error, "dropping"));
        line << "still written";
    }
    EXPECT_EQ(lines->lines(), std::vector<std::string>{"still written\n"});
}

TEST(LogFunctionTest, ConcurrentLinesAreWrittenWhole) {
    configure_default_loggers(LoggerSettings{});
    auto lines = std::make_shared<CapturedLines>();
    configure_category("threads",
                       make_logger_setting_list(LoggerSetting::Lines, as_target(lines),
                                                LoggerSetting::Pattern, std::string("%v")));
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                LogLine line = log_at(LogLevel::info, "threads");
                line << "t" << t << " n" << i;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> seen;
    for (const auto& line : lines->lines()) {
        seen.insert(line);
    }
    // 8 × 500 gives 4000 distinct texts; a torn or lost line would make the set smaller.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    // The last line of the last thread arrived whole.
    EXPECT_EQ(seen.count("t7 n499\n"), 1u);
}

} // namespace
