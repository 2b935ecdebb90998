/*
 * Tests the file targets of configured loggers: the exact line format, local timestamps, the rule
 * that empties an existing log file when it is opened, and how shared, absent or non-regular paths
 * are handled. get_or_create_file_sink keeps one sink per path text, and find_file_sink finds it
 * again, so categories naming the same text write through one sink. limit_log_file applies the
 * size rule only when a sink is first made. Paths that are links, pipes or folders, or that cannot
 * be created, are refused and reported on std::clog, and the category is built with its other
 * targets. Each test works in its own TempDir.
 */
#include "logging_test_support.h"

#include <kestrun/logging/Configuration.h>
#include <kestrun/logging/LogFunction.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>

using namespace kestrun::logging;
using logging_test::ClogCapture;
using logging_test::read_file;
using logging_test::TempDir;

namespace {

namespace fs = std::filesystem;

// Regex for the timestamp of the default pattern: the date, 'T', the time to the second, then the
// six fraction digits that %f prints.
constexpr char kTime[] = "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}";

// Writes one line through the registry path, converting the configuration level to spdlog's number
// first. The line is emitted when it goes out of scope at the end of the function.
void log_line(LogLevel level, const std::string& category, const std::string& text) {
    LogLine line = registry_log_function(to_spdlog_level(level), category);
    line << text;
}

void configure_file_category(const std::string& name, const std::string& file,
                             LoggerSettingList extra = {}) {
    // Every file category logs from debug up. Extra pairs are appended after these, so a repeated
    // key in extra overrides them, because later entries win.
    LoggerSettingList list =
        make_logger_setting_list(LoggerSetting::File, file, LoggerSetting::Level, LogLevel::debug);
    list.insert(list.end(), extra.begin(), extra.end());
    configure_category(name, list);
}

TEST(FileSinkTest, LinesFollowThePatternByteForByte) {
    TempDir dir;
    const std::string file = dir.file("Mavlet.txt");
    configure_file_category("file-format", file);
    log_line(LogLevel::debug, "file-format", "first line");
    log_line(LogLevel::info, "file-format", "second: with colon");
    log_line(LogLevel::warn, "file-format", "");
    // Level warn is printed as "warning". An empty message still gets its prefix and newline, and
    // non-ASCII bytes are copied unchanged.
    log_line(LogLevel::error, "file-format", "h\xc3\xa9");
    const std::string content = read_file(file);
    const std::string t = kTime;
    // regex_match must cover the whole file, so no stray byte before, between or after the four
    // lines is allowed.
    const std::regex expected(t + ": debug: first line\n" + t + ": info: second: with colon\n" + t +
                              ": warning: \n" + t + ": error: h\xc3\xa9\n");
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(FileSinkTest, TimeIsLocalTimeOfTheWrite) {
    TempDir dir;
    const std::string file = dir.file("time.txt");
    configure_file_category("file-time", file);
    // The clock the line's time is read from: std::time reads a coarser one, which may still
    // show the second before.
    const std::time_t before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    log_line(LogLevel::info, "file-time", "x");
    const std::time_t after =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::string content = read_file(file);
    // 19 is the length of "YYYY-MM-DDTHH:MM:SS", the part that is compared.
    ASSERT_GE(content.size(), 19u);
    std::set<std::string> allowed;
    for (std::time_t t = before; t <= after; ++t) {
        char text[32];
        // Uses localtime because the file shows local time; formatting in UTC would fail in any
        // zone that is off UTC.
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&t));
        allowed.insert(text);
    }
    EXPECT_EQ(allowed.count(content.substr(0, 19)), 1u) << content;
}

// One row of the size rule: the size of the existing file, the Truncate and MaxFileSize settings,
// and whether opening the sink must have emptied the file.
struct SizeCase {
    const char* name;
    std::uint64_t existingSize;
    bool truncate;
    std::uint64_t maxSize;
    bool emptied;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class LogFileSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LogFileSizeTest, ExistingFileIsEmptiedOnlyByTheRule) {
    const SizeCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("size.txt");
    { std::ofstream(file) << "old"; }
    // The file starts as "old", and resize_file then cuts it or pads it with zero bytes up to the
    // case's size.
    fs::resize_file(file, c.existingSize);
    configure_file_category(std::string("size-") + c.name, file,
                            make_logger_setting_list(LoggerSetting::Truncate, c.truncate,
                                                     LoggerSetting::MaxFileSize, c.maxSize,
                                                     LoggerSetting::Pattern, std::string("%v")));
    log_line(LogLevel::info, std::string("size-") + c.name, "new");
    // Logging "new" plus its newline adds 4 bytes. For example, ExactlyTheLimit keeps 10485760
    // bytes and ends at 10485764, while OneByteOver is emptied and ends at 4.
    const std::uint64_t expected = (c.emptied ? 0 : c.existingSize) + 4;
    EXPECT_EQ(fs::file_size(file), expected);
    if (c.emptied) {
        EXPECT_EQ(read_file(file), "new\n");
    }
}

// A file over the limit is emptied and one exactly at the limit is kept. A limit of 0 turns the
// size check off, even for 20971520 bytes. Truncate empties the file whatever its size or limit.
INSTANTIATE_TEST_SUITE_P(SizeRule, LogFileSizeTest,
                         ::testing::Values(SizeCase{"OneByteOver", 10485761, false, 10485760, true},
                                           SizeCase{"ExactlyTheLimit", 10485760, false, 10485760,
                                                    false},
                                           SizeCase{"NoCheck", 20971520, false, 0, false},
                                           SizeCase{"TruncateSmall", 5, true, 0, true},
                                           SizeCase{"TruncateWithLimit", 5, true, 10485760, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileSinkTest, SizeIsCheckedOnlyWhenTheSinkIsFirstCreated) {
    TempDir dir;
    const std::string file = dir.file("once.txt");
    { std::ofstream(file) << "0123456789"; }
    // The 10-byte file is over the 5-byte limit, so creating the sink for the first time empties
    // it.
    const SinkPtr first = get_or_create_file_sink(file, false, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fs::file_size(file), 0u);
    { std::ofstream(file, std::ios::app) << "0123456789"; }
    // A second request for the same path returns the cached sink and runs no check, even with
    // Truncate true, so the 10 re-appended bytes stay.
    EXPECT_EQ(get_or_create_file_sink(file, true, 5), first);
    EXPECT_EQ(fs::file_size(file), 10u);
}

TEST(FileSinkTest, MissingFileIsCreatedAndNotTouchedByTheLimit) {
    TempDir dir;
    const std::string file = dir.file("new.txt");
    // The rule does nothing on an absent path and creates nothing; only making the sink creates
    // the file.
    EXPECT_NO_THROW(limit_log_file(file, true, 1));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(get_or_create_file_sink(file, true, 1), nullptr);
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST(FileSinkTest, LinksAndOtherFilesAreNeverEmptied) {
    TempDir dir;
    const std::string target = dir.file("precious.txt");
    { std::ofstream(target) << "keep me"; }
    fs::resize_file(target, 20000000);
    const std::string link = dir.file("link.txt");
    fs::create_symlink(target, link);
    const std::string dangling = dir.file("dangling.txt");
    fs::create_symlink(dir.file("absent.txt"), dangling);
    const std::string fifo = dir.file("fifo");
    // Creates a named pipe with owner read and write permission, 0600.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    fs::create_directory(folder);

    // A link, a dangling link, a pipe and a folder are each refused by the rule with spdlog_ex,
    // and none gets a sink, even with Truncate true.
    for (const std::string& path : {link, dangling, fifo, folder}) {
        EXPECT_THROW(limit_log_file(path, true, 0), spdlog::spdlog_ex) << path;
        EXPECT_EQ(get_or_create_file_sink(path, true, 10), nullptr) << path;
    }
    // The 20000000-byte target behind the link keeps its size, and the dangling link's target is
    // never created.
    EXPECT_EQ(fs::file_size(target), 20000000u);
    EXPECT_FALSE(fs::exists(dir.file("absent.txt")));

    // A logger naming such a file is built without it and says so, with the reason, once.
    auto lines = std::make_shared<logging_test::CapturedLines>();
    ClogCapture clog;
    // Two categories name the same link, yet the expected clog text holds a single error line for
    // it.
    for (const char* name : {"linked", "linked-too"}) {
        configure_category(name,
                           make_logger_setting_list(LoggerSetting::File, link, LoggerSetting::Lines,
                                                    std::shared_ptr<ILogLines>(lines),
                                                    LoggerSetting::Pattern, std::string("%v")));
    }
    // The reported reason is the system's message for too many levels of symbolic links.
    EXPECT_EQ(clog.text(),
              "ERROR: unknown file sink (" + link + "): Failed opening file " + link +
                  " for writing: " +
                  std::make_error_code(std::errc::too_many_symbolic_link_levels).message() + "\n");
    // The category still exists with its Lines target, so the text arrives there and the link's
    // target is left alone.
    log_line(LogLevel::info, "linked", "elsewhere");
    EXPECT_EQ(lines->lines(), std::vector<std::string>{"elsewhere\n"});
    EXPECT_EQ(fs::file_size(target), 20000000u);
}

TEST(FileSinkTest, FileThatCannotBeCreatedIsReported) {
    TempDir dir;
    // The parent folder does not exist, so opening fails with no such file or directory.
    const std::string file = dir.file("missing-folder/log.txt");
    auto lines = std::make_shared<logging_test::CapturedLines>();
    ClogCapture clog;
    configure_category("uncreatable",
                       make_logger_setting_list(LoggerSetting::File, file, LoggerSetting::Lines,
                                                std::shared_ptr<ILogLines>(lines),
                                                LoggerSetting::Pattern, std::string("%v")));
    EXPECT_EQ(clog.text(),
              "ERROR: unknown file sink (" + file + "): Failed opening file " + file +
                  " for writing: " +
                  std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n");
    // A failed open leaves no sink cached under that path.
    EXPECT_EQ(find_file_sink(file), nullptr);
    log_line(LogLevel::info, "uncreatable", "still captured");
    EXPECT_EQ(lines->lines(), std::vector<std::string>{"still captured\n"});
}

TEST(FileSinkTest, SamePathTextSharesOneSink) {
    TempDir dir;
    const std::string file = dir.file("shared.txt");
    // This names the same file through ".". Sinks are keyed by path text, not by file identity.
    const std::string otherSpelling = (dir.path() / "." / "shared.txt").string();
    const auto bare = make_logger_setting_list(LoggerSetting::Pattern, std::string("%v"));
    configure_file_category("share-a", file, bare);
    configure_file_category("share-b", file, bare);
    configure_file_category("share-c", otherSpelling, bare);
    const SinkPtr sink = find_file_sink(file);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(spdlog::get("share-a")->sinks().back(), sink);
    EXPECT_EQ(spdlog::get("share-b")->sinks().back(), sink);
    // The other spelling got its own sink.
    EXPECT_NE(find_file_sink(otherSpelling), sink);
    log_line(LogLevel::info, "share-a", "a");
    log_line(LogLevel::info, "share-b", "b");
    log_line(LogLevel::info, "share-c", "c");
    // Both sinks append to the one file, so all three lines land in it in order.
    EXPECT_EQ(read_file(file), "a\nb\nc\n");
}

TEST(FileSinkTest, DefaultFileServesCategoriesWithoutTheirOwn) {
    TempDir dir;
    const std::string file = dir.file("default.txt");
    // A File given to the defaults becomes the default file for later categories that keep
    // UseDefaultFile on.
    configure_default_loggers(make_logger_setting_list(LoggerSetting::File, file,
                                                       LoggerSetting::Pattern, std::string("%v")));
    configure_category("with-default",
                       make_logger_setting_list(LoggerSetting::Pattern, std::string("%v")));
    configure_category("without-default",
                       make_logger_setting_list(LoggerSetting::UseDefaultFile, false));
    // "default" is a category that configure_default_loggers sets up, so its line also goes to the
    // file.
    log_line(LogLevel::info, "default", "d");
    log_line(LogLevel::info, "with-default", "w");
    log_line(LogLevel::info, "without-default", "n");
    // Level 0 on "trace" goes through whichever entry function is installed. The trace line also
    // reaches stdout, which is captured only to keep it out of the test output.
    LogLine trace = log_function().load()(0, "trace");
    ::testing::internal::CaptureStdout();
    trace << "t";
    // Assigning an empty line writes the trace line now, while stdout capture is still on.
    trace = LogLine();
    ::testing::internal::GetCapturedStdout();
    // "without-default" turned the default file off, so "n" is absent.
    EXPECT_EQ(read_file(file), "d\nw\nt\n");
    // Leave no default file behind for later tests.
    configure_default_loggers(LoggerSettings{});
}

TEST(FileSinkTest, ConcurrentWritersKeepLinesWhole) {
    TempDir dir;
    const std::string file = dir.file("threads.txt");
    configure_file_category("file-threads", file);
    // 8 threads × 1000 lines gives 8000 distinct messages.
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                LogLine line = registry_log_function(2, "file-threads");
                line << "thread " << t << " line " << i;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream content(read_file(file));
    const std::regex shape(std::string(kTime) + ": info: thread \\d line \\d+");
    std::set<std::string> seen;
    std::string line;
    while (std::getline(content, line)) {
        // Each line in the file must be one whole formatted line; interleaved writes would break
        // the shape.
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
        // The set is keyed on the text after the timestamp, because two lines may share the same
        // time.
        seen.insert(line.substr(line.find("thread")));
    }
    // A count of 8000 distinct texts means no line was lost or merged.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

} // namespace
