// The early in-memory log and the logging start-up. Both are process-wide and happen once, so
// every start-up runs in a fresh copy of this test program (a death-test child that is started
// anew and installs the in-memory log during its static initialisation, as a program does); the
// parent then reads the log file the child wrote.

#include <quarnix/LoggingStartup.h>

#include <diagnostics/DebugOptions.h>

#include <kestrun/logging/LogFunction.h>

#include <system/BuildInfo.h>

#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kestrun::logging::LogLevel;

// Set by the parent for its fresh children. They alone install the in-memory log and log during
// static initialisation: the other tests of this program keep the console defaults.
constexpr char kRootVariable[] = "KESTRUN_LOGGING_STARTUP_TEST_ROOT";

constexpr char kStaticLine[] = "logged during static initialisation";

// Defined ahead of the installer below, whose priority still runs the installer first.
[[maybe_unused]] const bool gLoggedDuringStaticInitialisation = [] {
    if (std::getenv(kRootVariable) != nullptr) {
        kestrun::logging::LogLine line = kestrun::logging::log_default(LogLevel::info);
        line << kStaticLine;
    }
    return true;
}();

struct ChildMemoryLogInstaller {
    ChildMemoryLogInstaller() {
        if (std::getenv(kRootVariable) != nullptr) {
            InstallMemoryLog();
        }
    }
};
__attribute__((init_priority(QUARNIX_MEMORY_LOG_INIT_PRIORITY)))
const ChildMemoryLogInstaller gChildMemoryLogInstaller;

struct FileLine {
    std::string level;
    std::string text;
    bool operator==(const FileLine&) const = default;
};

void PrintTo(const FileLine& line, std::ostream* out) {
    *out << line.level << ": '" << line.text << "'";
}

// The lines of a log file without their time stamps. A line not in the log format is kept whole
// with the level "?".
std::vector<FileLine> ReadLogLines(const std::filesystem::path& file) {
    static const std::regex kLine(
        "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}: ([a-z]+): (.*)");
    std::ifstream in(file, std::ios::binary);
    std::vector<FileLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        std::smatch match;
        if (std::regex_match(text, match, kLine)) {
            lines.push_back({match[1].str(), match[2].str()});
        } else {
            lines.push_back({"?", text});
        }
    }
    return lines;
}

const std::string kRule(39, '#');

// The child runs as the host application.
BuildInfo ChildBuildInfo() {
    return BuildInfo(KVelmApplicationName, KVelmShortVersion);
}

std::vector<FileLine> Banner() {
    return {{"info", kRule},
            {"info", std::string("Started: ") + ChildBuildInfo().GetFullVersionText()},
            {"info", kRule}};
}

void Log(LogLevel level, const std::string& category, const char* text) {
    kestrun::logging::LogLine line = kestrun::logging::log_at(level, category);
    line << text;
}

// The death-test child runs the fixture again; it takes the parent's folder from the environment
// instead of making (and leaking) one of its own.
class LoggingStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedStyle_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* parentRoot = std::getenv(kRootVariable)) {
            root_ = parentRoot;
        } else {
            dir_.emplace("logging-startup");
            root_ = dir_->root();
            ::setenv(kRootVariable, root_.c_str(), 1);
        }
    }
    void TearDown() override {
        ::unsetenv(kRootVariable);
        GTEST_FLAG_SET(death_test_style, savedStyle_);
    }

    const std::filesystem::path& root() const { return root_; }

private:
    std::string savedStyle_;
    std::optional<kestrun_test::TempDir> dir_;
    std::filesystem::path root_;
};

struct StartCase {
    const char* name;
    std::vector<std::string> arguments;
    bool logFilesDir;               // the debug option "LogFilesDir" names the log folder
    bool startTwice;                // InitLogging is called a second time after the first lines
    std::vector<FileLine> expected; // after the banner (when one is expected)
    bool banner;
};

void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

class LoggingStartupCases : public LoggingStartupTest,
                            public ::testing::WithParamInterface<StartCase> {};

// The child: loads debug options, logs before and after the start-up, and exits.
[[noreturn]] void RunStartup(const StartCase& c, const std::filesystem::path& root) {
    std::fflush(stdout);
    const int console =
        ::open((root / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(console, STDOUT_FILENO);
    const std::filesystem::path options = root / "Options.txt";
    std::ofstream(options) << (c.logFilesDir ? "-LogFilesDir=" + (root / "dir").string() : "")
                           << "\n";
    ::setenv("VELMDEBUGOPTIONS", options.c_str(), 1);
    ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
    ::unsetenv("KVN_LOG_LEVEL");
    ::unsetenv("KVN_LOG_CATEGORIES");
    SetBuildInfo(ChildBuildInfo());
    LoadDebugOptions();

    Log(LogLevel::info, "default", "early info");
    Log(LogLevel::warn, "default", "early warning");
    Log(LogLevel::debug, "default", "early debug");
    Log(LogLevel::info, "Scanner", "early component line");
    Log(LogLevel::info, "trace", "early trace");
    Log(LogLevel::error, "uncond-default", "early unconditional");
    Log(LogLevel::info, "default", "early trailing \r\n");
    Log(LogLevel::info, "default", " \t ");

    std::vector<std::string> arguments{"prog"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const kestrun::filesystem::path logFile =
        LogFilePath(kestrun::filesystem::path((root / "app").string()), "Mavlet.txt");
    InitLogging(arguments, logFile);
    Log(LogLevel::info, "default", "after start");
    Log(LogLevel::debug, "default", "after start debug");
    Log(LogLevel::info, "Scanner", "after start component line");
    if (c.startTwice) {
        InitLogging(arguments, logFile);
        Log(LogLevel::info, "default", "after second start");
    }
    Log(LogLevel::error, "default", "after start error");
    std::fflush(nullptr);
    std::_Exit(0);
}

TEST_P(LoggingStartupCases, LogFileBeginsWithBannerThenEarlyLines) {
    const StartCase& c = GetParam();
    ASSERT_STRNE(ChildBuildInfo().GetFullVersionText(), "");
    EXPECT_EXIT(RunStartup(c, root()), ::testing::ExitedWithCode(0), "");

    const std::filesystem::path expectedFile =
        root() / (c.logFilesDir ? "dir" : "app") / "Mavlet.txt";
    const std::filesystem::path otherFile = root() / (c.logFilesDir ? "app" : "dir") / "Mavlet.txt";
    ASSERT_TRUE(std::filesystem::exists(expectedFile));
    EXPECT_FALSE(std::filesystem::exists(otherFile));

    std::vector<FileLine> lines = ReadLogLines(expectedFile);
    if (c.banner) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<FileLine>(lines.begin(), lines.begin() + 3), Banner());
        lines.erase(lines.begin(), lines.begin() + 3);
    }
    EXPECT_EQ(lines, c.expected);
    // "trace" reached the console when it was logged, in its early form.
    EXPECT_EQ(kestrun_test::read_file((root() / "console.txt").string()), "early trace\n");
}

std::vector<FileLine> Replayed() {
    return {
        {"info", kStaticLine},
        {"info", "early info"},
        {"info", "early warning"},
        {"info", "early trace"},
        {"info", "early unconditional"},
        {"info", "early trailing"},
        {"info", ""},
    };
}

std::vector<FileLine> Concat(std::vector<FileLine> a, const std::vector<FileLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<FileLine> SecondStart() {
    return Concat(Banner(), {{"info", "after second start"}});
}

INSTANTIATE_TEST_SUITE_P(
    , LoggingStartupCases,
    ::testing::Values(StartCase{"DebugLevel",
                                {"--log.level=debug", "--not-a-logging-option=1"},
                                false,
                                false,
                                Concat(Replayed(), {{"info", "after start"},
                                                    {"debug", "after start debug"},
                                                    {"error", "after start error"}}),
                                true},
                      StartCase{"LogFilesDir",
                                {},
                                true,
                                false,
                                Concat(Replayed(),
                                       {{"info", "after start"}, {"error", "after start error"}}),
                                true},
                      // Banner and replayed lines are info lines.
                      StartCase{"ErrorLevel",
                                {"--log.level", "error"},
                                false,
                                false,
                                {{"error", "after start error"}},
                                false},
                      StartCase{"SecondStart",
                                {},
                                true,
                                true,
                                Concat(Concat(Replayed(), {{"info", "after start"}}),
                                       Concat(SecondStart(), {{"error", "after start error"}})),
                                true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(LoggingStartupTest, MalformedLoggingOptionEndsTheRun) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"level without a value", {"prog", "--log.level"}},
        {"categories without a value", {"prog", "--other", "--log.categories"}},
        {"level given twice", {"prog", "--log.level=debug", "--log.level=info"}},
    };
    const std::filesystem::path logFile = root() / "logs" / "Mavlet.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(InitLogging(c.arguments, kestrun::filesystem::path(logFile.string())),
                    ::testing::ExitedWithCode(1), "Error: .*log\\.(level|categories)");
        EXPECT_FALSE(std::filesystem::exists(logFile));
    }
}

} // namespace
