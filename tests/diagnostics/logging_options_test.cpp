/*
 * Tests how log levels and log categories are parsed from text, how the first usable source is
 * chosen, and how ConfigureLogging turns command line, environment and debug options into
 * registered spdlog loggers. The pure parsers are checked against tables of cases. Describe, Same
 * and ExpectItems compare CategoryItem lists field by field and in order. The ConfigureLogging
 * test runs in a fresh process and walks the ConfigureCases table. For each case it resets the
 * debug options, the environment and the registered loggers, then calls ConfigureLogging and
 * checks every expected logger through ExpectLogger.
 */
#include "options_test_support.h"

#include <diagnostics/DebugOptions.h>
#include <diagnostics/LoggingOptions.h>
#include <diagnostics/ProgramOptions.h>

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogLevel.h>

#include <system/ExecutablePath.h>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace po = boost::program_options;
using kestrun::diagnostics::CategoryItem;
using kestrun::logging::LogLevel;

// Prints every field so a failed comparison shows which one differs; the level is cast to int so
// the enum prints as a number.
std::string Describe(const CategoryItem& item) {
    std::ostringstream out;
    out << "{name '" << item.name << "', file '" << item.file << "', stdout " << item.toStdout
        << ", stderr " << item.toStderr << ", syslog " << item.toSyslog << ", level "
        << static_cast<int>(item.level) << "}";
    return out.str();
}

// Field-by-field equality used by ExpectItems, covering the same six fields Describe prints.
bool Same(const CategoryItem& a, const CategoryItem& b) {
    return a.name == b.name && a.file == b.file && a.toStdout == b.toStdout &&
           a.toStderr == b.toStderr && a.toSyslog == b.toSyslog && a.level == b.level;
}

void ExpectItems(const std::vector<CategoryItem>& actual,
                 const std::vector<CategoryItem>& expected) {
    // ASSERT rather than EXPECT stops the test before the loop could index past the end of the
    // shorter list; items are then compared pairwise, so order matters.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(Same(actual[i], expected[i])) << "item " << i << ": " << Describe(actual[i])
                                                  << ", expected " << Describe(expected[i]);
    }
}

// Takes the level second although CategoryItem stores it last, so cases list only what differs
// from the defaults: no file and no stdout, stderr or syslog output.
CategoryItem Item(std::string name, LogLevel level, std::string file = "", bool toStdout = false,
                  bool toStderr = false, bool toSyslog = false) {
    return CategoryItem{std::move(name), std::move(file), toStdout, toStderr, toSyslog, level};
}

// Level words match exactly and are case-sensitive, with "warning" as a second spelling of warn;
// capitals, surrounding blanks, unknown words and the empty text all give no level.
TEST(LoggingOptionsTest, LevelWords) {
    const struct {
        const char* text;
        std::optional<LogLevel> level;
    } cases[] = {
        {"debug", LogLevel::debug},  {"info", LogLevel::info},   {"warn", LogLevel::warn},
        {"warning", LogLevel::warn}, {"error", LogLevel::error}, {"off", LogLevel::off},
        {"", std::nullopt},          {"Debug", std::nullopt},    {"verbose", std::nullopt},
        {" info", std::nullopt},     {"info ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto level = kestrun::diagnostics::parse_log_level(c.text);
        // Presence is asserted first so value() is never called on an empty optional.
        ASSERT_EQ(level.has_value(), c.level.has_value());
        if (c.level) {
            EXPECT_EQ(level.value(), *c.level);
        }
    }
}

// The first text that parses as a level wins and later ones are ignored; texts that do not parse
// are skipped, and info is the fallback. Example: {"verbose", "error", "debug"} skips "verbose"
// and stops at "error".
TEST(LoggingOptionsTest, FirstLevelWordWins) {
    const struct {
        std::vector<std::string> texts;
        LogLevel level;
    } cases[] = {
        {{"verbose", "error", "debug"}, LogLevel::error},
        {{"", "", "warning"}, LogLevel::warn},
        {{"off", "debug"}, LogLevel::off},
        {{"", "", ""}, LogLevel::info},
        {{}, LogLevel::info},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrun::diagnostics::first_log_level(c.texts), c.level)
            << "first of " << ::testing::PrintToString(c.texts);
    }
}

// The cases spell out the item grammar. A leading "+" sends to stdout. Then comes the name, then
// an optional "=" with an optional "+" and a level word. Last is an optional ">" target: "[1]" is
// stdout, "[2]" stderr, "SYSLOG" syslog, and anything else is a file. Items are split on commas,
// the level defaults to info, and repeated names are kept in order.
TEST(LoggingOptionsTest, CategorySyntax) {
    const struct {
        const char* text;
        std::vector<CategoryItem> items;
    } cases[] = {
        {"Scanner=debug", {Item("Scanner", LogLevel::debug)}},
        {"+net=warn", {Item("net", LogLevel::warn, "", true)}},
        {"db=+info>/logs/db.txt", {Item("db", LogLevel::info, "/logs/db.txt", true)}},
        {"db=error>[2]", {Item("db", LogLevel::error, "", false, true)}},
        {"dev>[1]", {Item("dev", LogLevel::info, "", true)}},
        {"sys=warning>SYSLOG", {Item("sys", LogLevel::warn, "", false, false, true)}},
        {"quiet=off", {Item("quiet", LogLevel::off)}},
        {"+net", {Item("net", LogLevel::info, "", true)}},
        // Only one "+" is taken off the name.
        {"++x", {Item("+x", LogLevel::info, "", true)}},
        // Blanks belong to the name and the path.
        {" sp ace=debug> /a b", {Item(" sp ace", LogLevel::debug, " /a b")}},
        // Everything after the first ">" is the target.
        {"a>b>c", {Item("a", LogLevel::info, "b>c")}},
        {"Scanner=debug,,bogus=loud", {Item("Scanner", LogLevel::debug)}},
        {"b=error,a,b=debug",
         {Item("b", LogLevel::error), Item("a", LogLevel::info), Item("b", LogLevel::debug)}},
        // Items that do not match as a whole are skipped.
        {"Db=INFO", {}},
        {"=debug", {}},
        {"a=debug>", {}},
        {"a= info", {}},
        {"a=+", {}},
        {"a=++info", {}},
        {"a=info=debug", {}},
        {"a=warningx", {}},
        {"a>b\nc", {}},
        {"", {}},
        {",", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectItems(kestrun::diagnostics::parse_log_categories(c.text), c.items);
    }
}

// A long item is split in one pass (a regular expression overflowed the stack on it).
TEST(LoggingOptionsTest, LongCategoryItems) {
    // Sixty thousand characters, used as a plain name, as a file target, and as a level word that
    // does not parse, which drops the whole item.
    const std::string letters(60000, 'a');
    ExpectItems(kestrun::diagnostics::parse_log_categories(letters), {Item(letters, LogLevel::info)});
    ExpectItems(kestrun::diagnostics::parse_log_categories("x=debug>" + letters),
                {Item("x", LogLevel::debug, letters)});
    ExpectItems(kestrun::diagnostics::parse_log_categories(letters + "=" + letters), {});
}

// Only the first non-empty text is parsed, even when it yields no items. Example: {",", "a=debug"}
// stops at "," and returns nothing.
TEST(LoggingOptionsTest, FirstNonEmptyCategoriesTextIsUsed) {
    const struct {
        std::vector<std::string> texts;
        std::vector<CategoryItem> items;
    } cases[] = {
        {{"", "a=debug", "b"}, {Item("a", LogLevel::debug)}},
        // A text of empty items still hides the later ones.
        {{",", "a=debug"}, {}},
        {{"bogus=loud", "a=debug"}, {}},
        {{"", "", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.texts));
        ExpectItems(kestrun::diagnostics::select_log_categories(c.texts), c.items);
    }
}

// Unrelated options before and after the logging option do not stop it being read, and a
// categories option that was not given reads as the empty text.
TEST(LoggingOptionsTest, CommandLineOptionsPassOthersThrough) {
    const po::options_description description = kestrun::diagnostics::logging_options_description();
    const po::variables_map options = ParseProgramOptions(
        {"prog", "--other", "x", "--log.level", "debug", "--more=1"}, description, true, "");
    EXPECT_EQ(kestrun::diagnostics::option_log_level(options), "debug");
    EXPECT_EQ(kestrun::diagnostics::option_log_categories(options), "");

    // The printed description carries the group caption and the categories option name.
    std::ostringstream help;
    help << description;
    EXPECT_NE(help.str().find("Logging options"), std::string::npos) << help.str();
    EXPECT_NE(help.str().find("--log.categories"), std::string::npos) << help.str();
}

// ConfigureLogging reads the loaded debug options and reconfigures the process-wide loggers, so
// its cases run in a fresh process.

struct LoggerExpectation {
    // Name the logger is looked up by with spdlog::get.
    std::string name;
    LogLevel level; // off: no logger
    // Whether the logger holds the first sink from console_sinks().
    bool console = false;
    // Whether the logger holds any stderr sink, found by its type.
    bool toStderr = false;
    // "" no file; "default" the default log file; else the item's own file, relative to the home
    // folder.
    std::string file = "default";
};

// One row of the ConfigureLogging table: the inputs from each source and the expected outcome.
struct ConfigureCase {
    const char* name;
    std::vector<std::string> arguments; // after the program name
    const char* envLevel;               // null: unset
    // Same null convention as envLevel: setEnv unsets the variable when this is null.
    const char* envCategories;
    // Name and value pairs set through SetDebugOption after the previous case's entries are
    // cleared.
    std::vector<std::pair<const char*, const char*>> debugOptions;
    // Expected level of both the "default" and the "uncond-default" loggers.
    LogLevel defaultLevel;
    bool defaultConsole;
    // Category loggers checked on top of the fixed ones; an entry at off asserts that no such
    // logger exists.
    std::vector<LoggerExpectation> loggers;
};

// Built once and returned by reference. The rows show the order command line, then environment,
// then debug option, for both the level and the categories. A command-line level that does not
// parse, or an empty environment level, falls through to the next source. log.ToStdout turns on
// the console even with the value "0". A later item for the same category replaces an earlier one,
// and off leaves no logger.
const std::vector<ConfigureCase>& ConfigureCases() {
    static const std::vector<ConfigureCase> cases = {
        {"nothing set", {}, nullptr, nullptr, {}, LogLevel::info, false, {}},
        {"environment level", {}, "debug", nullptr, {}, LogLevel::debug, false, {}},
        {"misspelt command line falls through to the environment",
         {"--log.level=verbose"},
         "error",
         nullptr,
         {},
         LogLevel::error,
         false,
         {}},
        {"command line over environment and debug option",
         {"--log.level", "warn"},
         "debug",
         nullptr,
         {{"log.level", "error"}},
         LogLevel::warn,
         false,
         {}},
        {"environment over debug option",
         {},
         "warning",
         nullptr,
         {{"LOG.LEVEL", "error"}},
         LogLevel::warn,
         false,
         {}},
        {"debug option level",
         {},
         "",
         nullptr,
         {{"log.level", "error"}},
         LogLevel::error,
         false,
         {}},
        {"debug option off leaves no default logger",
         {},
         nullptr,
         nullptr,
         {{"log.level", "off"}},
         LogLevel::off,
         false,
         {}},
        {"log.ToStdout counts by presence",
         {},
         nullptr,
         nullptr,
         {{"log.ToStdout", "0"}, {"log.ToSyslog", "0"}},
         LogLevel::info,
         true,
         {}},
        {"environment categories skip empty and bogus items",
         {},
         nullptr,
         "Scanner=debug,,bogus=loud",
         {},
         LogLevel::info,
         false,
         {{"Scanner", LogLevel::debug}, {"bogus", LogLevel::off}}},
        {"command-line comma hides the environment",
         {"--log.categories=,"},
         nullptr,
         "Scanner=debug",
         {},
         LogLevel::info,
         false,
         {{"Scanner", LogLevel::off}}},
        {"debug option categories keep their commas",
         {},
         nullptr,
         nullptr,
         {{"log.categories", "net=warn,+db=error>[2]"}},
         LogLevel::info,
         false,
         {{"net", LogLevel::warn}, {"db", LogLevel::error, true, true}}},
        {"environment categories over debug option",
         {},
         nullptr,
         "net=error",
         {{"log.categories", "net=debug,other"}},
         LogLevel::info,
         false,
         {{"net", LogLevel::error}, {"other", LogLevel::off}}},
        {"own file, console, replaced and removed categories",
         {"--log.categories=db>own.log,+net,a=debug,a=error,x=debug,x=off"},
         nullptr,
         nullptr,
         {},
         LogLevel::info,
         false,
         {{"db", LogLevel::info, false, false, "own.log"},
          {"net", LogLevel::info, true},
          {"a", LogLevel::error},
          {"x", LogLevel::off}}},
        {"categories may reconfigure a default category",
         {"--log.categories=uncond-default=error"},
         nullptr,
         nullptr,
         {},
         LogLevel::info,
         false,
         {{"uncond-default", LogLevel::error}}},
    };
    return cases;
}

// Compares sink pointers by identity; a null sink gives false rather than matching nothing.
bool HasSink(const std::shared_ptr<spdlog::logger>& logger, const kestrun::logging::SinkPtr& sink) {
    const auto& sinks = logger->sinks();
    return sink && std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
}

// Matched by dynamic type, since the test holds no handle to the stderr sink object itself.
bool HasStderrSink(const std::shared_ptr<spdlog::logger>& logger) {
    return std::any_of(logger->sinks().begin(), logger->sinks().end(), [](const auto& sink) {
        return std::dynamic_pointer_cast<spdlog::sinks::stderr_sink_mt>(sink) != nullptr;
    });
}

// A logger expected at off must not be registered at all. Otherwise its level, console sink and
// stderr sink are checked. The default file sink must be present exactly when file is "default".
// An item with its own file must hold that file's sink, and the file must exist below the home
// folder.
void ExpectLogger(const LoggerExpectation& e, const std::string& defaultFile,
                  const std::filesystem::path& home) {
    SCOPED_TRACE("logger " + e.name);
    const auto logger = spdlog::get(e.name);
    if (e.level == LogLevel::off) {
        EXPECT_EQ(logger, nullptr);
        return;
    }
    ASSERT_NE(logger, nullptr);
    // to_spdlog_level yields an int, so the logger's level is cast to int for the comparison.
    EXPECT_EQ(static_cast<int>(logger->level()), kestrun::logging::to_spdlog_level(e.level));
    EXPECT_EQ(HasSink(logger, kestrun::logging::console_sinks().front()), e.console);
    EXPECT_EQ(HasStderrSink(logger), e.toStderr);
    // The default sink is looked up by the path this case passed to ConfigureLogging; it must
    // exist even when this logger should not hold it.
    const auto defaultSink = kestrun::logging::find_file_sink(defaultFile);
    ASSERT_NE(defaultSink, nullptr);
    EXPECT_EQ(HasSink(logger, defaultSink), e.file == "default");
    if (!e.file.empty() && e.file != "default") {
        // Looked up by the text the item gave; the file itself lies below the home folder.
        EXPECT_TRUE(HasSink(logger, kestrun::logging::find_file_sink(e.file)));
        EXPECT_TRUE(std::filesystem::exists(home / e.file));
    }
}

// Every case shares one loaded set of debug options, one home folder and one working directory.
// Per-case state is cleared before each run.
TEST(ConfigureLoggingTest, SourcesAndPrecedence) {
    options_test::ExpectInFreshProcess([] {
        options_test::TempHome home;
        ::setenv("VELMDEBUGOPTIONS", home.Write("Options.txt", "").c_str(), 1);
        LoadDebugOptions();
        ::chdir(home.root().c_str()); // relative category files land in the home folder
        // The expected "dev" logger depends on whether the executable runs inside a development
        // tree.
        const bool devTree = !FindDevelopmentTreeRoot(GetExecutablePath()).empty();

        int index = 0;
        for (const ConfigureCase& c : ConfigureCases()) {
            SCOPED_TRACE(c.name);
            // Clearing first keeps debug options from the previous case out of this one.
            GetDebugOptions().front().entries.clear();
            for (const auto& [name, value] : c.debugOptions) {
                SetDebugOption(DebugOptionEntry(name, value));
            }
            // Unsetting on null keeps the previous case's environment value from leaking into this
            // one.
            const auto setEnv = [](const char* name, const char* value) {
                value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
            };
            setEnv("KVN_LOG_LEVEL", c.envLevel);
            setEnv("KVN_LOG_CATEGORIES", c.envCategories);
            std::vector<std::string> arguments{"prog"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const po::variables_map options = ParseProgramOptions(
                arguments, kestrun::diagnostics::logging_options_description(), true, "");

            // Dropping every logger forces ConfigureLogging to register them again, so loggers
            // left by an earlier case cannot satisfy this case's checks.
            spdlog::drop_all();
            // A folder that does not exist yet is made for the log file.
            const std::filesystem::path logFile =
                home.root() / "logs" / std::to_string(index++) / "Test.txt";
            ConfigureLogging(options, kestrun::filesystem::path(logFile.string()));
            EXPECT_TRUE(std::filesystem::exists(logFile));

            const bool console = c.defaultConsole;
            // Fixed loggers present in every case: "default" follows the case, "trace" and
            // "failure" log at debug to the console, and "dev" depends on devTree.
            std::vector<LoggerExpectation> expected = {
                {"default", c.defaultLevel, console},
                {"trace", LogLevel::debug, true},
                {"dev", devTree ? LogLevel::debug : LogLevel::info, devTree || console},
                {"failure", LogLevel::debug, true},
            };
            // The case's own "uncond-default" entry replaces the fallback one; checking both would
            // apply two conflicting expectations to one logger.
            if (std::none_of(c.loggers.begin(), c.loggers.end(),
                             [](const auto& e) { return e.name == "uncond-default"; })) {
                expected.push_back({"uncond-default", c.defaultLevel, console});
            }
            expected.insert(expected.end(), c.loggers.begin(), c.loggers.end());
            for (const LoggerExpectation& e : expected) {
                // "trace" is checked apart from ExpectLogger, because its level is trace, below
                // anything a LogLevel expectation can state.
                if (e.name == "trace") {
                    // Every level, whatever the settings say.
                    const auto trace = spdlog::get("trace");
                    ASSERT_NE(trace, nullptr);
                    EXPECT_EQ(trace->level(), spdlog::level::trace);
                    EXPECT_TRUE(HasSink(trace, kestrun::logging::console_sinks().front()));
                    continue;
                }
                ExpectLogger(e, logFile.string(), home.root());
            }
        }
    });
}

} // namespace
