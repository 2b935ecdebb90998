/*
 * Tests ALog, a text log with CR LF line endings that begins each opening with a banner, and the
 * profile log built on it. Logs are opened on files in a temporary folder. The tests check which
 * existing files are kept, how prefixes and held lines are written, which threads reach the file,
 * and how links, special files and failed writes are handled. The profile tests install a fake app
 * environment, a fake performance counter and debug options, then follow EnableProfileLog,
 * AProfile::TLogger scopes and the trace event recorder. Some tests run in forked children to
 * change file-size limits or user ids without touching the test process.
 */
#include <quarnix/ALog.h>
#include <quarnix/TraceEventRecorder.h>

#include <appenv/AppEnvHolder.h>
#include <core/TException.h>
#include <core/TPtr.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/TickClocks.h>
#include <system/ThreadKind.h>

#include <kestrun_test/FakeAppEnv.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;

namespace {

// The rule line above and below every banner: 39 hash signs.
const std::string KRule(39, '#');

// The banner as it stands in a new file, without the time of its middle line.
bool IsBanner(const std::string& text) {
    // Matches one banner and nothing else: rule, an opening line with a three-letter weekday and
    // month, a space-padded day, a time and a four-digit year, rule, then an empty line.
    static const std::regex banner(
        "#{39}\r\n# Opening Log: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
        "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n#{39}\r\n\r\n");
    return std::regex_match(text, banner);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last CR LF is not returned, so only complete lines count.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// What the log appended after its banner.
std::string AfterBanner(const std::string& path) {
    const std::string text = kestrun_test::read_file(path);
    // The last rule followed by an empty line closes the newest banner, so the appended text
    // starts right after it. A file without a banner is returned whole.
    const size_t end = text.rfind(KRule + "\r\n\r\n");
    return end == std::string::npos ? text : text.substr(end + KRule.size() + 4);
}

// Death-test children of these tests fork, so that they share the fixture's folder, which the
// parent then removes.
class ForkedDeathTests {
public:
    // The previous style is saved here and restored on destruction, so other tests keep their own.
    ForkedDeathTests() : mSaved(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    ~ForkedDeathTests() { GTEST_FLAG_SET(death_test_style, mSaved); }
    ForkedDeathTests(const ForkedDeathTests&) = delete;
    ForkedDeathTests& operator=(const ForkedDeathTests&) = delete;

private:
    std::string mSaved;
};

void MakeFile(const std::string& path, size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

class TextLogTest : public testing::Test {
protected:
    // Whether a line reaches the file depends on the calling thread's kind, so the test thread is
    // marked as main.
    void SetUp() override { SetCurrentThreadKind(KMainThreadKind); }
    void TearDown() override { ClearCurrentThreadKind(); }

    TPtr<ALog> Open(const std::string& name = "log.txt") {
        // Each call creates a new log on the named file inside the test's temporary folder.
        return new ALog(fs::path(mDir.file(name)));
    }

    kestrun_test::TempDir mDir{"textlog"};
};

TEST_F(TextLogTest, OpeningKeepsSmallFilesAndEmptiesLargeOnes) {
    struct Case {
        const char* label;
        int64_t existingSize; // -1: no file
        bool kept;
    };
    const std::vector<Case> cases = {
        {"missing", -1, false},
        {"empty", 0, true},
        {"just below 1 MiB", ALog::KReplaceSize - 1, true},
        {"exactly 1 MiB", ALog::KReplaceSize, false},
        {"above 1 MiB", ALog::KReplaceSize + 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = mDir.file("log.txt");
        stdfs::remove(path);
        if (c.existingSize >= 0) {
            MakeFile(path, static_cast<size_t>(c.existingSize));
        }
        TPtr<ALog> log = Open();
        EXPECT_TRUE(log->PendingLines().empty());
        const std::string text = kestrun_test::read_file(path);
        // A kept file keeps its old bytes, followed by one CR LF and the banner. At or above
        // KReplaceSize the file holds only the banner.
        if (c.kept) {
            const size_t old = static_cast<size_t>(c.existingSize);
            ASSERT_GE(text.size(), old + 2);
            EXPECT_EQ(text.substr(0, old), std::string(old, 'x'));
            EXPECT_EQ(text.substr(old, 2), "\r\n");
            EXPECT_TRUE(IsBanner(text.substr(old + 2))) << text.substr(old);
        } else {
            EXPECT_TRUE(IsBanner(text)) << text.substr(0, 200);
        }
    }
}

TEST_F(TextLogTest, LinesAreAppendedWithTheirPrefix) {
    TPtr<ALog> log = Open();
    // With an empty prefix the text is written alone. A non-empty prefix is followed by ": ".
    // UTF-16 text is written as UTF-8.
    log->AddLine("", "alone");
    log->AddLine("Init", "with prefix");
    log->AddText("plain");
    log->AddText(TString(u"caf\u00e9"));
    log->AddFormattedLine("Fmt", "%d-%s", 42, "x");
    EXPECT_EQ(AfterBanner(mDir.file("log.txt")),
              "alone\r\nInit: with prefix\r\nplain\r\ncaf\xC3\xA9\r\nFmt: 42-x\r\n");
    // A second log on the same file appends after an empty line.
    log = nullptr;
    // Reopening keeps the small file, so its tail reads: "Fmt: 42-x", an empty line, rule, opening
    // line, rule, empty line, "later". These are the seven lines counted from the end below.
    TPtr<ALog> again = Open();
    again->AddText("later");
    const std::vector<std::string> lines = Lines(kestrun_test::read_file(mDir.file("log.txt")));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[lines.size() - 7], "Fmt: 42-x");
    EXPECT_EQ(lines[lines.size() - 6], "");
    EXPECT_EQ(lines[lines.size() - 5], KRule);
    EXPECT_EQ(lines.back(), "later");
}

TEST_F(TextLogTest, FormattedLinesAreCutAt1999Bytes) {
    TPtr<ALog> log = Open();
    const std::string longText(5000, 'y');
    log->AddFormattedLine("", "%s", longText.c_str());
    // Of 5000 formatted bytes, 1999 remain, followed by CR LF.
    EXPECT_EQ(AfterBanner(mDir.file("log.txt")), std::string(1999, 'y') + "\r\n");
}

TEST_F(TextLogTest, HeldLinesAreWrittenTogetherOnceReleased) {
    TPtr<ALog> log = Open();
    const std::string path = mDir.file("log.txt");
    // Holds nest: two Hold(false) calls need two Hold(true) calls, so after the first release
    // "two" is still held.
    log->Hold(false);
    log->Hold(false);
    log->AddText("one");
    log->Hold(true);
    log->AddText("two");
    EXPECT_EQ(AfterBanner(path), "");
    EXPECT_EQ(log->PendingLines(), (std::vector<std::string>{"one", "two"}));
    log->Hold(true);
    // Releasing does not flush by itself.
    EXPECT_EQ(AfterBanner(path), "");
    // The first line added after the last release writes everything pending, in order, and then
    // itself.
    log->AddText("three");
    EXPECT_EQ(AfterBanner(path), "one\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(log->PendingLines().empty());
}

TEST_F(TextLogTest, ForeignThreadsWriteToTheTraceOutput) {
    TPtr<ALog> log = Open();
    const std::string path = mDir.file("log.txt");
    testing::internal::CaptureStderr();
    // A thread of no kind reaches neither the file nor the pending lines. Its line, with prefix,
    // goes to standard error.
    std::thread([&] { log->AddLine("Foreign", "untagged thread"); }).join();
    const std::string traced = testing::internal::GetCapturedStderr();
    EXPECT_NE(traced.find("Foreign: untagged thread"), std::string::npos) << traced;
    EXPECT_EQ(AfterBanner(path), "");
    EXPECT_TRUE(log->PendingLines().empty());

    // Both families write to the file.
    std::thread([&] {
        ThreadKindScope kind(KAudio);
        log->AddText("audio thread");
    }).join();
    std::thread([&] {
        ThreadKindScope kind(KFile);
        log->AddText("file thread");
    }).join();
    EXPECT_EQ(AfterBanner(path), "audio thread\r\nfile thread\r\n");
}

// The log file is never reached through a link and must be a regular file.
TEST_F(TextLogTest, LinksAndSpecialFilesAreRefused) {
    const std::string victim = mDir.file("victim.txt");
    // The victim is exactly KReplaceSize bytes, so opening it through the link would have emptied
    // it. Its unchanged size shows it was never opened.
    std::ofstream(victim, std::ios::binary) << std::string(ALog::KReplaceSize, 'v');
    stdfs::create_symlink(victim, mDir.file("link.txt"));
    ASSERT_EQ(::mkfifo(mDir.file("fifo").c_str(), 0600), 0);
    stdfs::create_directory(mDir.file("folder"));

    for (const char* name : {"link.txt", "fifo", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Open(name), TException);
    }
    EXPECT_EQ(stdfs::file_size(victim), static_cast<uintmax_t>(ALog::KReplaceSize));

    // A link put in the log's place later gets no lines; they stay pending.
    TPtr<ALog> log = Open();
    // The log keeps its path, so after the swap the next write finds a link there and does not
    // write through it.
    stdfs::remove(mDir.file("log.txt"));
    stdfs::create_symlink(victim, mDir.file("log.txt"));
    log->AddText("not through the link");
    EXPECT_EQ(stdfs::file_size(victim), static_cast<uintmax_t>(ALog::KReplaceSize));
    EXPECT_EQ(log->PendingLines(), std::vector<std::string>{"not through the link"});
}

TEST_F(TextLogTest, OpeningInAMissingFolderThrows) {
    EXPECT_THROW(Open("no/such/folder/log.txt"), TException);
}

// The file-size limit makes writes fail part-way: the line cut off stays pending, and the next
// flush writes it whole, before the newer lines.
TEST_F(TextLogTest, UnwrittenLinesStayPendingAfterAWriteError) {
    ForkedDeathTests style;
    const std::string path = mDir.file("log.txt");
    // The child ignores SIGXFSZ, so passing the file-size limit makes the write fail instead of
    // ending the process. The limit allows the banner, the 12 bytes of "first line" with CR LF,
    // and 6 more, so "second line" reaches the file only as "second" and stays pending whole.
    // "third line" is held while the limit is lifted. The release plus "fourth line" then flush
    // everything, giving "secondsecond line". The child ends with _Exit, skipping destructors.
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            TPtr<ALog> log = Open();
            const auto bannerSize = static_cast<rlim_t>(stdfs::file_size(path));
            rlimit original{};
            ::getrlimit(RLIMIT_FSIZE, &original);
            rlimit limited = original;
            limited.rlim_cur = bannerSize + 12 + 6;
            ::setrlimit(RLIMIT_FSIZE, &limited);

            log->AddText("first line");  // 12 bytes with CR LF: fits
            log->AddText("second line"); // only "second" fits
            const bool secondPending =
                log->PendingLines() == std::vector<std::string>{"second line"};
            log->Hold(false);
            log->AddText("third line");
            ::setrlimit(RLIMIT_FSIZE, &original);
            log->Hold(true);
            log->AddText("fourth line");
            const std::string after = AfterBanner(path);
            const bool ok = secondPending && log->PendingLines().empty() &&
                            after == "first line\r\nsecondsecond line\r\nthird line\r\n"
                                     "fourth line\r\n";
            if (!ok) {
                // On a mismatch the written text goes to standard error before the child exits
                // with 1.
                std::fprintf(stderr, "after banner: [%s]\n", after.c_str());
            }
            std::fflush(nullptr);
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- The profile log
// ------------------------------------------------------------------------------

class TPreferencesAppEnv : public kestrun_test::FakeAppEnv {
public:
    explicit TPreferencesAppEnv(fs::path preferences) : mPreferences(std::move(preferences)) {}

    // Only the preferences folder is replaced; everything else comes from FakeAppEnv.
    fs::path GetPreferencesFolder() override { return mPreferences; }

private:
    fs::path mPreferences;
};

// The value the fake performance counter returns. A global lets a captureless lambda read it.
int64_t gFakeCounter = 0;

// The captured lines but those with which every exception logs itself.
std::vector<std::string> ReportLines(const kestrun_test::LogCapture& capture) {
    std::vector<std::string> lines = capture.lines();
    // A line is dropped only when "Exception: " stands at its very start.
    std::erase_if(lines, [](const std::string& line) { return line.rfind("Exception: ", 0) == 0; });
    return lines;
}

class ProfileLogTest : public TextLogTest {
protected:
    void SetUp() override {
        TextLogTest::SetUp();
        // Debug options are loaded once per process, from /dev/null as an empty source and with
        // the additional source unset, so no outside options reach the tests.
        if (!AreDebugOptionsLoaded()) {
            ::setenv("VELMDEBUGOPTIONS", "/dev/null", 1);
            ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
            LoadDebugOptions();
        }
        mPreferences = mDir.file("Preferences");
        stdfs::create_directory(mPreferences);
        SetAppEnv(TAppEnvPtr(TPtr<TPreferencesAppEnv>(new TPreferencesAppEnv(mPreferences))));
        // The previous counter function is kept so TearDown can put it back.
        mPreviousCounter = SetPerformanceCounterFunction([] { return gFakeCounter; });
    }
    void TearDown() override {
        // The options are removed before EnableProfileLog runs again, so profiling is set up anew
        // without them and later tests do not inherit a profile log.
        SetPerformanceCounterFunction(mPreviousCounter);
        RemoveOption("EnableProfileLog");
        RemoveOption("LogFilesDir");
        EnableProfileLog();
        SetAppEnv(TAppEnvPtr());
        TextLogTest::TearDown();
    }

    static void SetOption(const char* name, const std::string& value) {
        SetDebugOption(DebugOptionEntry(name, value.c_str()));
    }
    static void RemoveOption(const char* name) {
        // Only the first option set is edited; when there is none, nothing is removed.
        if (!GetDebugOptions().empty()) {
            GetDebugOptions().front().Remove(name);
        }
    }
    std::string ProfileFile() const { return mPreferences + "/Profilings.txt"; }

    std::string mPreferences;
    PerformanceCounterFunction mPreviousCounter = nullptr;
};

TEST_F(ProfileLogTest, IsOpenedInThePreferencesFolderOrLogFilesDir) {
    // An empty value is enough to turn profiling on.
    SetOption("EnableProfileLog", "");
    EnableProfileLog();
    ASSERT_TRUE(IsProfiling());
    ASSERT_NE(GetProfileLog(), nullptr);
    EXPECT_EQ(GetProfileLog()->GetPath().u8string(), ProfileFile());
    EXPECT_TRUE(IsBanner(kestrun_test::read_file(ProfileFile())));

    const std::string logs = mDir.file("logs");
    stdfs::create_directory(logs);
    SetOption("LogFilesDir", logs);
    ALog* previous = GetProfileLog();
    // Changing LogFilesDir and enabling again replaces the log with a new ALog in that folder.
    EnableProfileLog();
    ASSERT_TRUE(IsProfiling());
    EXPECT_NE(GetProfileLog(), previous);
    EXPECT_EQ(GetProfileLog()->GetPath().u8string(), logs + "/Profilings.txt");
    EXPECT_TRUE(IsBanner(kestrun_test::read_file(logs + "/Profilings.txt")));
}

TEST_F(ProfileLogTest, NestedScopesAreWrittenTogetherInnerFirst) {
    SetOption("EnableProfileLog", "1");
    EnableProfileLog();
    ASSERT_TRUE(IsProfiling());
    {
        // The inner scope runs the counter from 2,000,000 to 5,000,000, written as 3000 us. The
        // outer scope runs it from 1,000,000 to 9,000,000, written as 8000 us.
        gFakeCounter = 1'000'000;
        AProfile::TLogger outer(TString("Outer"));
        {
            gFakeCounter = 2'000'000;
            AProfile::TLogger inner(TString("Inner"));
            EXPECT_EQ(ProfileNestingDepth(), 4);
            gFakeCounter = 5'000'000;
        }
        // The inner line is held until the outermost logger ends. Then both are written inner
        // first, the inner one indented by two spaces.
        EXPECT_EQ(AfterBanner(ProfileFile()), "");
        { AProfile::TLogger unnamed(TString("")); }
        // The logger with the empty name above added no line.
        gFakeCounter = 9'000'000;
    }
    EXPECT_EQ(AfterBanner(ProfileFile()), "  <<< Inner: 3000 us\r\n<<< Outer: 8000 us\r\n");
    EXPECT_EQ(ProfileNestingDepth(), 0);
    // Every hold the loggers took has been released once the outer scope ends.
    EXPECT_EQ(GetProfileLog()->HoldCount(), 0);
}

TEST_F(ProfileLogTest, WithoutTheOptionNothingIsWritten) {
    EnableProfileLog();
    EXPECT_FALSE(IsProfiling());
    { AProfile::TLogger logger(TString("Scope")); }
    // Without the EnableProfileLog option, a logger leaves no file behind.
    EXPECT_FALSE(stdfs::exists(ProfileFile()));
}

// An unwritable folder must not end the start-up: one error line, no profiling, no profile log.
TEST_F(ProfileLogTest, AFolderThatCannotTakeTheLogLeavesProfilingOff) {
    std::ofstream(mDir.file("a-file")) << "x";
    struct Case {
        const char* label;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"missing folder", mDir.file("missing")},
        {"a file, not a folder", mDir.file("a-file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An open profile log from before is not kept either.
        RemoveOption("LogFilesDir");
        // Each case starts from a working profile log in the preferences folder, so the test also
        // sees that log dropped.
        SetOption("EnableProfileLog", "");
        EnableProfileLog();
        ASSERT_NE(GetProfileLog(), nullptr);

        SetOption("LogFilesDir", c.folder);
        kestrun_test::LogCapture capture;
        // Opening in the bad folder fails, but EnableProfileLog handles it: profiling stops, the
        // old log is dropped, and exactly one report line with the "Init" prefix is captured.
        EXPECT_NO_THROW(EnableProfileLog());
        EXPECT_FALSE(IsProfiling());
        EXPECT_EQ(GetProfileLog(), nullptr);
        const std::vector<std::string> reports = ReportLines(capture);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("Init: Cannot open the profile log: ", 0), 0u) << reports[0];
        { AProfile::TLogger logger(TString("Scope")); }
    }
}

// Root writes anywhere, so the read-only folder is tried by an unprivileged child.
TEST_F(ProfileLogTest, AReadOnlyPreferencesFolderLeavesProfilingOff) {
    ForkedDeathTests style;
    // All permissions are added on the temporary root so the unprivileged child can reach
    // Preferences, whose write permissions are removed.
    stdfs::permissions(mDir.root(), stdfs::perms::all, stdfs::perm_options::add);
    stdfs::permissions(mPreferences,
                       stdfs::perms::owner_write | stdfs::perms::group_write |
                           stdfs::perms::others_write,
                       stdfs::perm_options::remove);
    SetOption("EnableProfileLog", "");
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                // Exit code 2 marks a child that could not drop its privileges, which fails the
                // test because only 0 passes.
                std::_Exit(2);
            }
            kestrun_test::LogCapture capture;
            EnableProfileLog();
            const bool ok = !IsProfiling() && GetProfileLog() == nullptr &&
                            ReportLines(capture).size() == 1 && !stdfs::exists(ProfileFile());
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The recorder gets the logger's marks whether or not profiling is on.
TEST_F(ProfileLogTest, LoggersMarkTheirScopeInTheRecorder) {
    std::vector<std::string> lines;
    TraceEventRecorder::TTickRatio ratio{0, 1, 1};
    TraceEventRecorder::TContext context{};
    context.enabled = 1;
    context.tickRatio = &ratio;
    // The sink receives each recorded line, with sinkUser pointing at lines.
    context.sink = [](const char* line, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(line);
    };
    context.sinkUser = &lines;
    TraceEventRecorder::THolder holder{nullptr, &context};
    // The holder is installed only around the logger's scope and the previous one is restored
    // after, so the captured lines come from that scope alone.
    TraceEventRecorder::THolder* previous = SetTraceEventRecorderHolder(&holder);
    { AProfile::TLogger logger(TString("Scope")); }
    SetTraceEventRecorderHolder(previous);
    ASSERT_EQ(lines.size(), 2u);
    // The scope yields exactly two lines under the "AProfile::TLogger" and "Work" names: the first
    // tagged "B", the second "E".
    EXPECT_NE(lines[0].find(" \"AProfile::TLogger\" \"Work\" \"B\""), std::string::npos);
    EXPECT_NE(lines[1].find(" \"AProfile::TLogger\" \"Work\" \"E\""), std::string::npos);
}

} // namespace
