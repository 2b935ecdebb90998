/*
 * Tests how setting lists become LoggerSettings and how configure_category registers, replaces or
 * drops a named spdlog logger. A setting list is a run of key and value pairs folded by
 * make_logger_settings: a repeated key takes its last value, and a value of the wrong type throws
 * before any logger is registered. The tests then read the spdlog registry and write through
 * registry_log_function to see which targets each category got: a caller's stream, stderr, the
 * shared console sinks, or none. One test drives DebuggerSink, which hands formatted text to the
 * platform's debug output function.
 */
#include "logging_test_support.h"

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/DebuggerSink.h>
#include <kestrun/logging/LogFunction.h>

#include <platform/Debugger.h>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

using namespace kestrun::logging;
using logging_test::CapturedLines;

namespace {

TEST(LoggerSettingsTest, DefaultsAndLaterEntriesWin) {
    // An empty list gives the defaults. The size limit 10485760 is 10 × 1024 × 1024 bytes, and
    // Stream and Lines stay null until they are given.
    const LoggerSettings defaults = make_logger_settings({});
    EXPECT_EQ(defaults.File, "");
    EXPECT_FALSE(defaults.ToStdout);
    EXPECT_FALSE(defaults.ToStderr);
    EXPECT_FALSE(defaults.ToSyslog);
    EXPECT_EQ(defaults.Level, LogLevel::info);
    EXPECT_FALSE(defaults.Truncate);
    EXPECT_EQ(defaults.MaxFileSize, 10485760u);
    EXPECT_EQ(defaults.Pattern, "%Y-%m-%dT%T.%f: %l: %v");
    EXPECT_TRUE(defaults.UseDefaultFile);
    EXPECT_EQ(defaults.Stream, nullptr);
    EXPECT_EQ(defaults.Lines, nullptr);

    std::ostringstream stream;
    auto lines = std::make_shared<CapturedLines>();
    // Level appears twice, debug and then error; the later pair wins, so the result is error.
    const LoggerSettings settings = make_logger_settings(make_logger_setting_list(
        LoggerSetting::Level, LogLevel::debug, LoggerSetting::File, "a.log",
        LoggerSetting::MaxFileSize, std::uint64_t{5}, LoggerSetting::Level, LogLevel::error,
        LoggerSetting::Stream, static_cast<std::ostream*>(&stream), LoggerSetting::Lines,
        std::shared_ptr<ILogLines>(lines), LoggerSetting::UseDefaultFile, false));
    EXPECT_EQ(settings.Level, LogLevel::error);
    EXPECT_EQ(settings.File, "a.log");
    EXPECT_EQ(settings.MaxFileSize, 5u);
    EXPECT_EQ(settings.Stream, &stream);
    EXPECT_EQ(settings.Lines, lines);
    EXPECT_FALSE(settings.UseDefaultFile);
}

TEST(LoggerSettingsTest, WrongAlternativeThrowsAndConfiguresNothing) {
    spdlog::drop("wrong-type");
    // Here 7 is an int literal, not the std::uint64_t that MaxFileSize holds elsewhere, so folding
    // it picks the wrong alternative.
    const LoggerSettingList list =
        make_logger_setting_list(LoggerSetting::ToStdout, false, LoggerSetting::MaxFileSize, 7);
    EXPECT_THROW(make_logger_settings(list), kestrun::estd::bad_variant_access);
    // The same failure inside configure_category must leave nothing registered under the name,
    // which the next line checks.
    EXPECT_THROW(configure_category("wrong-type", list), kestrun::estd::bad_variant_access);
    EXPECT_EQ(spdlog::get("wrong-type"), nullptr);
}

TEST(ConfigurationTest, LevelOffRemovesTheLogger) {
    configure_category("quiet", LoggerSettings{});
    EXPECT_NE(spdlog::get("quiet"), nullptr);
    // Level off drops the registered logger, so the lookup returns null and registry_log_function
    // gives an inactive line even at error level 4.
    configure_category("quiet", make_logger_setting_list(LoggerSetting::Level, LogLevel::off));
    EXPECT_EQ(spdlog::get("quiet"), nullptr);
    EXPECT_FALSE(registry_log_function(4, "quiet"));
}

TEST(ConfigurationTest, CategoryWithoutTargetsStillHasALogger) {
    // There is no target and the default file is off, so the logger exists with zero sinks. The
    // line is still active, and writing to it does nothing harmful.
    configure_category("nowhere", make_logger_setting_list(LoggerSetting::UseDefaultFile, false));
    const auto logger = spdlog::get("nowhere");
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->sinks().empty());
    LogLine line = registry_log_function(2, "nowhere");
    EXPECT_TRUE(line);
    line << "goes nowhere";
}

TEST(ConfigurationTest, StreamAndStderrTargets) {
    std::ostringstream stream;
    configure_category(
        "streamed",
        make_logger_setting_list(LoggerSetting::Stream, static_cast<std::ostream*>(&stream),
                                 LoggerSetting::ToStderr, true, LoggerSetting::Pattern,
                                 std::string("%l: %v"), LoggerSetting::UseDefaultFile, false));
    ::testing::internal::CaptureStderr();
    {
        // Level 3 is printed as "warning". The line is written when it leaves this scope, so
        // stderr capture must still be on at that point.
        LogLine line = registry_log_function(3, "streamed");
        line << "careful";
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "warning: careful\n");
    EXPECT_EQ(stream.str(), "warning: careful\n");
}

TEST(ConfigurationTest, ConsoleSinksAreSharedAndMadeOnce) {
    const auto& sinks = console_sinks();
    ASSERT_FALSE(sinks.empty());
    // Both calls return the same address, so the list is built once and returned by reference.
    EXPECT_EQ(&sinks, &console_sinks());
    configure_category("console-a", make_logger_setting_list(LoggerSetting::ToStdout, true));
    configure_category("console-b", make_logger_setting_list(LoggerSetting::ToStdout, true));
    // Both categories that ask for stdout get the very same first sink object.
    EXPECT_EQ(spdlog::get("console-a")->sinks()[0], sinks[0]);
    EXPECT_EQ(spdlog::get("console-b")->sinks()[0], sinks[0]);
    // This test program runs without a debugger, so no debugger sink is made.
    if (!platform::IsDebuggerPresent()) {
        EXPECT_EQ(make_debugger_sink(), nullptr);
        EXPECT_EQ(sinks.size(), 1u);
    }
}

// The lambda given to SetDebugOutputFunction captures nothing, so it reaches the test's vector
// through this global.
std::vector<std::string>* gDebuggerTexts = nullptr;

TEST(ConfigurationTest, DebuggerSinkHandsLinesToTheDebugOutput) {
    std::vector<std::string> texts;
    gDebuggerTexts = &texts;
    // The previous output function is kept and put back afterwards, so later debug text goes there
    // and not into texts.
    const auto previous =
        platform::SetDebugOutputFunction([](const char* text) { gDebuggerTexts->push_back(text); });
    auto sink = std::make_shared<DebuggerSink>(false);
    spdlog::logger logger("debugger-test", sink);
    // The last argument makes "\n" the line ending, and the debugger text carries it.
    logger.set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%l: %v", spdlog::pattern_time_type::local, std::string("\n")));
    logger.info("to the debugger");
    platform::SetDebugOutputFunction(previous);
    // This is written after the hook is restored, so it must not appear in texts, which shows the
    // hook was undone.
    platform::OutputDebugText("dropped by the default output");
    gDebuggerTexts = nullptr;
    EXPECT_EQ(texts, std::vector<std::string>{"info: to the debugger\n"});
}

} // namespace
