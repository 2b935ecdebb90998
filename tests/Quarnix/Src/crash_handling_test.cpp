/*
 * Tests the crash handling, mostly by running each scenario in a forked child whose stdout and
 * stderr go to a file, so that a fault ends only the child. The parent then checks the child's
 * exit status, its log lines and the dump files left in a test temporary folder. Each child sets
 * up thread kind, build info and environment, enables the dump writer depending on the process
 * kind, calls CrashReportSetup and then faults in one of several ways. Other tests call the
 * helpers directly: dump file names and their start time, the exclusive lock on dump files,
 * removal of empty dumps, option reading, signal-to-exception codes, dump types and the suspension
 * count. Tests that change the environment, build info or time zone in the parent restore them
 * afterwards.
 */
#include <quarnix/CrashHandling.h>

#include <appenv/AppEnvHolder.h>
#include <appenv/TPcAppEnv.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>
#include <kestrun/logging/CaptureScope.h>
#include <kestrun_test/LogCapture.h>
#include <kestrun_test/Sanitizer.h>
#include <kestrun_test/TempDir.h>
#include <platform/CrashDumpFile.h>
#include <platform/CrashSignals.h>
#include <platform/ErrorMode.h>
#include <platform/TimeZoneSource.h>
#include <system/BuildInfo.h>
#include <system/ThreadKind.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Outside the anonymous namespace: there the optimiser knows every class derived from Base and
// resolves the pure call to Derived's function at compile time.
namespace crash_test {

struct Base;
void CallPure(Base* base);

// The constructor calls Pure through CallPure while the dynamic type is still Base, so the call
// reaches the runtime's pure virtual handler.
struct Base {
    Base() { CallPure(this); }
    virtual ~Base() = default;
    virtual void Pure() = 0;
};

// Out of line, so that the call happens while the object is still a Base.
[[gnu::noinline]] void CallPure(Base* base) {
    base->Pure();
}

// Gives Base a concrete subclass; merely constructing one makes the pure call.
struct Derived : Base {
    void Pure() override {}
};

} // namespace crash_test

namespace {

namespace stdfs = std::filesystem;

// The product's environment with its temporary folder in a test folder.
class TTestAppEnv final : public TPcAppEnv {
public:
    explicit TTestAppEnv(stdfs::path folder) : mFolder(std::move(folder)) {}
    // Creates the folder on every call, so callers always get a folder that exists.
    kestrun::filesystem::path GetTempFolder() override {
        stdfs::create_directories(mFolder);
        return kestrun::filesystem::path(mFolder.string());
    }

private:
    stdfs::path mFolder;
};

// Replaces the process-wide environment; tests that call this in the parent reset it with an empty
// pointer when done.
void InstallTestEnvironment(const stdfs::path& tempFolder) {
    TPtr<TTestAppEnv> environment = new TTestAppEnv(tempFolder);
    SetAppEnv(TAppEnvPtr(environment));
}

// A child's log lines must outlive the child: every line goes straight to its stdout, whatever
// logging configuration the test process had.
class TStdoutLines final : public kestrun::logging::ILogLines {
public:
    // write on descriptor 1 is unbuffered, so a line is in the output file even if the child dies
    // right after; a short or failed write is ignored.
    void AddLine(std::string_view line) override {
        [[maybe_unused]] const ssize_t written = ::write(1, line.data(), line.size());
    }
};

struct ChildResult {
    int status = 0;
    std::string output;

    // False when the child was killed by a signal, whatever code is asked for.
    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool HasLine(const std::string& part) const { return output.find(part) != std::string::npos; }
};

// Runs `body` in a forked child whose stdout and stderr go to a file; the child's result is the
// body's return value unless it ends otherwise.
ChildResult RunInChild(const kestrun_test::TempDir& dir, const std::function<int()>& body) {
    const std::string outputFile = dir.file("child-output.txt");
    // Flushed before fork so that output still buffered in the parent is not written a second time
    // by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Descriptors 1 and 2 both go to the one file, so output and error lines land together in
        // the order they are written.
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // Kept for the life of the child.
        static kestrun::logging::CaptureScope::Pointer scope =
            kestrun::logging::CaptureScope::install(std::make_shared<TStdoutLines>());
        ::_exit(body());
    }
    // The parent blocks until the child ends, by exit or by signal, and only then reads the file.
    ChildResult result;
    ::waitpid(child, &result.status, 0);
    result.output = kestrun_test::read_file(outputFile);
    return result;
}

// Only entries whose extension is exactly ".dmp" count; a missing folder gives an empty list,
// since the error code is ignored.
std::vector<stdfs::path> DumpFiles(const stdfs::path& folder) {
    std::vector<stdfs::path> files;
    std::error_code ignored;
    for (const auto& entry : stdfs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".dmp") {
            files.push_back(entry.path());
        }
    }
    return files;
}

// The product with and without the dump writer enabled, and a tool with different build info that
// still enables the writer.
enum class ProcessKind { ProductWithWriter, ProductWithoutWriter, ToolAskingForWriter };

// In the two kinds that ask for the dump writer, it is enabled before CrashReportSetup runs.
void SetUpProcess(ProcessKind kind, const stdfs::path& tempFolder) {
    SetCurrentThreadKind(KMainThreadKind);
    SetBuildInfo(kind == ProcessKind::ToolAskingForWriter ? BuildInfo("Mavlet", "1.0")
                                                          : BuildInfo("Velm", KVelmShortVersion));
    InstallTestEnvironment(tempFolder);
    if (kind != ProcessKind::ProductWithoutWriter) {
        EnableCrashDumpWriter();
    }
    CrashReportSetup();
}

// The sanitizer build would report these before they fault; the faults are what is tested.
__attribute__((noinline, no_sanitize("undefined"))) void WriteToNull() {
    // Both the pointer and what it points to are volatile, so the store is neither removed nor
    // folded away.
    volatile int* volatile address = nullptr;
    *address = 1;
}

volatile int gQuotientSink = 0;

// The quotient goes to a volatile sink: an unused result lets the optimiser drop the division.
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
    volatile int zero = 0;
    volatile int value = 7;
    gQuotientSink = value / zero;
}

// One way to crash: the lines expected in the child's output, then the exception and signal lines
// expected in the dump.
struct CrashCase {
    const char* name;
    std::function<void()> crash;
    std::vector<std::string> lines;
    // What the dump's exception line says.
    std::string dumpException;
    std::string dumpSignal;
};

// The pure and terminate cases raise no signal; their dumps report the same exception code, named
// unknown.
std::vector<CrashCase> CrashCases() {
    return {
        {"segv",
         [] { WriteToNull(); },
         {"Windows Exception: EXCEPTION_ACCESS_VIOLATION",
          "Exception: Fatal Error: Unhandled exception"},
         "Exception: 0xc0000005 EXCEPTION_ACCESS_VIOLATION",
         "Signal: 11 SIGSEGV"},
        {"fpe",
         [] { DivideByZero(); },
         {"Windows Exception: EXCEPTION_INT_DIVIDE_BY_ZERO",
          "Exception: Fatal Error: Unhandled exception"},
         "Exception: 0xc0000094 EXCEPTION_INT_DIVIDE_BY_ZERO",
         "Signal: 8 SIGFPE"},
        // Not one of the fatal codes: the dump comes from the crash hook, with the fault's record.
        {"ill",
         [] { __builtin_trap(); },
         {"Windows Exception: EXCEPTION_ILLEGAL_INSTRUCTION",
          "Exception: Fatal Error: Unhandled exception"},
         "Exception: 0xc000001d EXCEPTION_ILLEGAL_INSTRUCTION",
         "Signal: 4 SIGILL"},
        {"pure",
         [] { crash_test::Derived derived; },
         {"Exception: Handle Exception: Pure virtual call",
          "Exception: Fatal Error: Unhandled exception"},
         "Exception: 0xe06d7363 unknown",
         "Signal: none"},
        {"terminate",
         [] { std::terminate(); },
         {"FatalError: Uncaught exception", "Exception: Fatal Error: GTerminateHandler"},
         "Exception: 0xe06d7363 unknown",
         "Signal: none"},
    };
}

// Every case runs under each of the three process kinds: all must exit with 1 and log the case's
// lines, and only the product with the writer may leave a dump, exactly one.
TEST(CrashHandling, EveryCrashEndsInTheFatalRoutineAndTheProductWritesOneDump) {
    const bool sanitized = kestrun_test::KAddressSanitizer;
    for (const CrashCase& crash : CrashCases()) {
        for (ProcessKind kind : {ProcessKind::ProductWithWriter, ProcessKind::ProductWithoutWriter,
                                 ProcessKind::ToolAskingForWriter}) {
            SCOPED_TRACE(std::string(crash.name) + " kind " +
                         std::to_string(static_cast<int>(kind)));
            kestrun_test::TempDir dir("crash");
            const stdfs::path temp = dir.root() / "Temp";
            // Runs in the child; the return of 0 is reached only if the crash fails to end the
            // process.
            const ChildResult result = RunInChild(dir, [&] {
                SetUpProcess(kind, temp);
                // The annotation "note" shows up in the dump as a 5-byte stream: four characters
                // and the NUL.
                CrashAnnotations[0] = "note";
                crash.crash();
                return 0;
            });
            EXPECT_TRUE(result.ExitedWith(1)) << result.status << "\n" << result.output;
            for (const std::string& line : crash.lines) {
                EXPECT_TRUE(result.HasLine(line)) << line << "\n" << result.output;
            }
            const std::vector<stdfs::path> dumps = DumpFiles(temp);
            if (kind != ProcessKind::ProductWithWriter) {
                EXPECT_TRUE(dumps.empty());
                continue;
            }
            ASSERT_EQ(dumps.size(), 1u) << result.output;
            struct stat info {};
            ASSERT_EQ(::stat(dumps[0].c_str(), &info), 0);
            // Only the owner may read or write the dump.
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            const std::string name = dumps[0].filename().string();
            // The name is the version identifier and an underscore, then the start time as
            // year_month_day__hour_minute_second.
            const std::string prefix =
                std::string(BuildInfo("Velm", KVelmShortVersion).GetVersionIdentifier()) + "_";
            EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
            EXPECT_TRUE(std::regex_match(name.substr(prefix.size()),
                                         std::regex(R"(\d{4}_\d\d_\d\d__\d\d_\d\d_\d\d\.dmp)")))
                << name;
            const std::string dump = kestrun_test::read_file(dumps[0].string());
            EXPECT_EQ(dump.rfind("Velm crash dump\n", 0), 0u) << dump;
            EXPECT_NE(dump.find(crash.dumpException + "\n"), std::string::npos) << dump;
            EXPECT_NE(dump.find(crash.dumpSignal + "\n"), std::string::npos) << dump;
            EXPECT_NE(dump.find("Dump type: 0x00001040\n"), std::string::npos);
            EXPECT_NE(dump.find("Registers:\n"), std::string::npos);
            EXPECT_NE(dump.find("Backtrace:\n"), std::string::npos);
            // The length, 33, is given explicitly so that the string keeps its embedded NUL and
            // the newline after it; built from the plain literal, it would stop at the NUL.
            EXPECT_NE(dump.find(std::string("Stream 0x00010000: 5 bytes\nnote\0\n", 33)),
                      std::string::npos);
            // A 1-byte stream holding only a NUL; 29 is the full length, counting the NUL and the
            // final newline.
            EXPECT_NE(dump.find(std::string("Stream 0x00010007: 1 bytes\n\0\n", 29)),
                      std::string::npos);
            // Searching from offset 1 finds any header after the first.
            EXPECT_EQ(dump.find("Velm crash dump", 1), std::string::npos) << "a second dump";
            (void)sanitized;
        }
    }
}

// Inside the child, each failed check returns its own code from 2 to 6, so the exit status tells
// which check failed.
TEST(CrashHandling, ACleanRunOfTheProductLeavesNoDumpFile) {
    kestrun_test::TempDir dir("crash");
    const stdfs::path temp = dir.root() / "Temp";
    const ChildResult result = RunInChild(dir, [&] {
        SetUpProcess(ProcessKind::ProductWithWriter, temp);
        // While the product runs, its dump file exists, empty, private and locked.
        const std::vector<stdfs::path> dumps = DumpFiles(temp);
        if (dumps.size() != 1 || stdfs::file_size(dumps[0]) != 0) {
            return 2;
        }
        struct stat info {};
        if (::stat(dumps[0].c_str(), &info) != 0 || (info.st_mode & 07777) != 0600) {
            return 3;
        }
        std::error_code error;
        // While the product runs, removing its dump file must fail with device_or_resource_busy.
        if (platform::LockFileForRemoval(dumps[0].c_str(), error) != -1 ||
            error != std::errc::device_or_resource_busy) {
            return 4;
        }
        if (kestrun::filesystem::path(CrashDumpPath).string() != dumps[0].string()) {
            return 5;
        }
        // Teardown removes the empty dump, so the folder must end with no dump files.
        CrashReportTeardown();
        return DumpFiles(temp).empty() ? 0 : 6;
    });
    EXPECT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
}

// Parent and child build the dump name from the current second; the parent locks that file first,
// so when both land in the same second the child finds its file already held.
TEST(CrashHandling, AnotherProcessHoldingTheDumpFileLeavesThisRunWithoutDump) {
    // The parent holds the file of the name the child will build, when both start in one second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        kestrun_test::TempDir dir("crash");
        const stdfs::path temp = dir.root() / "Temp";
        // Build info and environment are changed in the parent and restored after the child ends.
        const BuildInfo saved = GetBuildInfo();
        SetBuildInfo(BuildInfo("Velm", KVelmShortVersion));
        InstallTestEnvironment(temp);
        BuildCrashDumpPath();
        const kestrun::filesystem::path held(CrashDumpPath);
        std::error_code error;
        const int descriptor = platform::OpenLockedDumpFile(held.c_str(), error);
        ASSERT_GE(descriptor, 0) << error.message();

        const ChildResult result = RunInChild(dir, [&] {
            SetUpProcess(ProcessKind::ProductWithWriter, temp);
            // The child prints its path so the parent can tell whether both built the same name.
            std::printf("child path: %s\n", kestrun::filesystem::path(CrashDumpPath).c_str());
            std::fflush(stdout);
            WriteToNull();
            return 0;
        });
        platform::CloseDumpFile(descriptor);
        SetAppEnv(TAppEnvPtr());
        SetBuildInfo(saved);

        if (!result.HasLine("child path: " + held.string() + "\n")) {
            continue; // a second boundary lay between the two; try again
        }
        // The child still ends through the fatal routine with exit code 1, without a dump file of
        // its own.
        EXPECT_TRUE(result.ExitedWith(1)) << result.output;
        EXPECT_TRUE(result.HasLine("Windows Exception: EXCEPTION_ACCESS_VIOLATION"));
        // The held file was neither removed as empty nor written to.
        EXPECT_TRUE(
            result.HasLine("Velm: While deleting empty crash dump files an error occurred: " +
                           std::make_error_code(std::errc::device_or_resource_busy).message()))
            << result.output;
        // Exactly one dump file exists, the one the parent held.
        const std::vector<stdfs::path> dumps = DumpFiles(temp);
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_EQ(stdfs::file_size(dumps[0]), 0u);
        return;
    }
    // When all five attempts cross a second boundary, the test is skipped rather than failed.
    GTEST_SKIP() << "parent and child never started within one second";
}

TEST(CrashHandling, TwoThreadsFaultingAtOnceWriteOneDump) {
    kestrun_test::TempDir dir("crash");
    const stdfs::path temp = dir.root() / "Temp";
    const ChildResult result = RunInChild(dir, [&] {
        SetUpProcess(ProcessKind::ProductWithWriter, temp);
        std::atomic<int> ready{0};
        // Each thread counts itself in and spins until both have, so the two faults come as close
        // together as the scheduler allows.
        auto fault = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            WriteToNull();
        };
        std::thread first(fault);
        std::thread second(fault);
        first.join();
        second.join();
        return 0;
    });
    // Faults of other threads than the main one take their normal course after the dump: the
    // process dies of the signal (or of the sanitizer's report of it).
    EXPECT_FALSE(result.ExitedWith(0)) << result.output;
    const std::vector<stdfs::path> dumps = DumpFiles(temp);
    // Only one of the two faults writes a dump, and its header appears once.
    ASSERT_EQ(dumps.size(), 1u);
    const std::string dump = kestrun_test::read_file(dumps[0].string());
    EXPECT_EQ(dump.rfind("Velm crash dump\n", 0), 0u);
    EXPECT_EQ(dump.find("Velm crash dump", 1), std::string::npos) << "a second dump";
    EXPECT_NE(dump.find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos);
}

TEST(CrashHandling, SetUpReadsTheDumpTypeAndLogFolderOptionsAndSetsTheErrorMode) {
    struct Case {
        const char* options;
        bool noDialogs;
        int32_t kind;
        uint32_t errorMode;
        const char* logFolder;
    };
    // Each case gives the options file text, NoDialogs, and the expected dump kind, error mode and
    // log folder; the last two cases expect the fallback log folder passed in below.
    const Case cases[] = {
        {"-_DumpType=MEDIUM -LogFilesDir=/var/where", true, 1, 0x8003, "/var/where"},
        {"-_DumpType=full", false, 2, 0x8001, "/default"},
        {"-_DumpType=mini", false, 0, 0x8001, "/default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        kestrun_test::TempDir dir("crash");
        const std::string optionsFile = dir.file("Options.txt");
        std::ofstream(optionsFile) << c.options << "\n";
        const ChildResult result = RunInChild(dir, [&] {
            ::setenv("VELMDEBUGOPTIONS", optionsFile.c_str(), 1);
            ::unsetenv("ADDITIONALVELMDEBUGOPTIONS");
            // Options are loaded before setup so that CrashReportSetup can read the dump type from
            // them.
            LoadDebugOptions();
            NoDialogs = c.noDialogs;
            SetUpProcess(ProcessKind::ProductWithWriter, dir.root() / "Temp");
            if (CrashDumpKind != c.kind) {
                return 2;
            }
            if (platform::GetErrorMode() != c.errorMode) {
                return 3;
            }
            // "/default" is passed as the fallback and must come back when no log folder option is
            // given.
            if (LogFilesFolder(kestrun::filesystem::path("/default")).string() != c.logFolder) {
                return 4;
            }
            return 0;
        });
        EXPECT_TRUE(result.ExitedWith(0)) << result.status << "\n" << result.output;
        // "mini" is not recognised: a message is logged and the kind stays 0.
        EXPECT_EQ(result.HasLine("Quarnix: Unrecognised dump type: mini"), c.kind == 0);
        // Only the full kind, 2, logs this warning.
        EXPECT_EQ(result.HasLine("Quarnix: WARNING: Full crash dumps enabled. Such a dump includes "
                                 "your document, undo history, and personally identifyable "
                                 "information. Do not share such a dump openly."),
                  c.kind == 2);
    }
}

TEST(CrashHandling, DeleteEmptyCrashDumpsRemovesOnlyEmptyDumpFiles) {
    struct Entry {
        const char* name;
        const char* content; // null: a folder
        bool remains;
    };
    // Only empty files ending in .dmp, in either letter case, are removed; a non-empty dump, other
    // extensions, a file named just dmp, a folder and a double extension all stay.
    const Entry entries[] = {
        {"old.dmp", "", false},    {"UPPER.DMP", "", false}, {"full.dmp", "dump", true},
        {"empty.txt", "", true},   {"dmp", "", true},        {"folder.dmp", nullptr, true},
        {"old.dmp.txt", "", true},
    };
    kestrun_test::TempDir dir("crash");
    const stdfs::path temp = dir.root() / "Temp";
    stdfs::create_directories(temp);
    for (const Entry& entry : entries) {
        if (entry.content == nullptr) {
            stdfs::create_directory(temp / entry.name);
        } else {
            std::ofstream(temp / entry.name) << entry.content;
        }
    }
    InstallTestEnvironment(temp);
    {
        kestrun_test::LogCapture capture;
        DeleteEmptyCrashDumps();
        // A run in which nothing fails logs nothing.
        EXPECT_TRUE(capture.lines().empty());
    }
    SetAppEnv(TAppEnvPtr());
    for (const Entry& entry : entries) {
        EXPECT_EQ(stdfs::exists(temp / entry.name), entry.remains) << entry.name;
    }
}

TEST(CrashHandling, AnEmptyDumpFileLockedByARunningInstanceIsAFailedRemoval) {
    kestrun_test::TempDir dir("crash");
    const stdfs::path temp = dir.root() / "Temp";
    stdfs::create_directories(temp);
    const std::string held = (temp / "running.dmp").string();
    std::error_code error;
    // The locked, empty file is what a running instance's own dump file looks like.
    const int descriptor = platform::OpenLockedDumpFile(held.c_str(), error);
    ASSERT_GE(descriptor, 0);
    InstallTestEnvironment(temp);
    std::vector<std::string> lines;
    {
        kestrun_test::LogCapture capture;
        DeleteEmptyCrashDumps();
        lines = capture.lines();
    }
    SetAppEnv(TAppEnvPtr());
    platform::CloseDumpFile(descriptor);
    EXPECT_TRUE(stdfs::exists(held));
    // The failed removal is reported in one line carrying the busy error, and the file stays.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Velm: While deleting empty crash dump files an error occurred: " +
                            std::make_error_code(std::errc::device_or_resource_busy).message());
}

TEST(CrashHandling, TheDumpFileLockKeepsASecondOpenerAwayAndEmptiesOnlyWhenHeld) {
    kestrun_test::TempDir dir("crash");
    const std::string file = dir.file("x.dmp");
    std::ofstream(file) << "earlier dump";
    ::chmod(file.c_str(), 0644);
    std::error_code error;
    // Opening takes the lock and empties the file: the earlier content goes, and the mode becomes
    // 0600 though it was 0644.
    const int first = platform::OpenLockedDumpFile(file.c_str(), error);
    ASSERT_GE(first, 0) << error.message();
    EXPECT_EQ(stdfs::file_size(file), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::write(first, "abc", 3), 3);

    // A second opener fails with busy and leaves the file as it is, still holding the 3 bytes
    // written through the first descriptor.
    const int second = platform::OpenLockedDumpFile(file.c_str(), error);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, std::errc::device_or_resource_busy);
    EXPECT_EQ(stdfs::file_size(file), 3u);
    platform::CloseDumpFile(first);

    // A link is never followed.
    const std::string link = dir.file("link.dmp");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    // The link is refused and its target stays untouched at 3 bytes.
    EXPECT_EQ(platform::OpenLockedDumpFile(link.c_str(), error), -1);
    EXPECT_EQ(stdfs::file_size(file), 3u);
}

// The dump path is the folder, then the version identifier and the stamp joined by an underscore,
// then ".dmp".
TEST(CrashHandling, DumpFileNames) {
    EXPECT_EQ(NCrashHandlingDetail::CrashDumpPathFor(kestrun::filesystem::path("/tmp/Temp"),
                                                     "Velm_1.2.3", "2025_05_03__14_07_09")
                  .string(),
              "/tmp/Temp/Velm_1.2.3_2025_05_03__14_07_09.dmp");
    // Without the temporary folder there is no dump file, rather than one in the working folder.
    EXPECT_TRUE(NCrashHandlingDetail::CrashDumpPathFor(kestrun::filesystem::path(), "Velm_1.2.3",
                                                       "2025_05_03__14_07_09")
                    .empty());
}

TEST(CrashHandling, TheDumpFileNameCarriesTheLocalStartTime) {
    kestrun_test::TempDir dir("crash");
    const char* previousZone = std::getenv("TZ");
    const std::string savedZone = previousZone != nullptr ? previousZone : "";
    ::setenv("TZ", "<+05>-5", 1);
    platform::ReloadTimeZoneInformation();
    const BuildInfo saved = GetBuildInfo();
    SetBuildInfo(BuildInfo("Velm", KVelmShortVersion));
    // The dump path is built directly in the test folder.
    InstallTestEnvironment(dir.root());
    // The clock the name is read from: std::time reads a coarser one, which may still show the
    // second before.
    const std::time_t before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The name's second must match the clock just before or just after this call, which covers a
    // second boundary crossed in between.
    BuildCrashDumpPath();
    const std::time_t after =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    SetAppEnv(TAppEnvPtr());
    SetBuildInfo(saved);
    if (previousZone != nullptr) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    platform::ReloadTimeZoneInformation();

    // Adds the five-hour offset by hand and formats the result with gmtime_r, so the expected text
    // does not depend on the zone settings reloaded above.
    auto stamp = [](std::time_t utc) {
        std::time_t local = utc + 5 * 3600;
        std::tm fields{};
        ::gmtime_r(&local, &fields);
        char text[64];
        std::strftime(text, sizeof(text), "%Y_%m_%d__%H_%M_%S", &fields);
        return std::string(text);
    };
    const std::string name = kestrun::filesystem::path(CrashDumpPath).filename().string();
    const std::string prefix =
        std::string(BuildInfo("Velm", KVelmShortVersion).GetVersionIdentifier()) + "_";
    EXPECT_TRUE(name == prefix + stamp(before) + ".dmp" || name == prefix + stamp(after) + ".dmp")
        << name;
    EXPECT_EQ(kestrun::filesystem::path(CrashDumpPath).parent_path().string(), dir.str());
}

TEST(CrashHandling, ExceptionCodesOfSignalsAndTheirNames) {
    struct Case {
        int signal;
        int signalCode;
        uintptr_t fault;
        uintptr_t stack;
        uint32_t code;
        const char* name;
        bool dumps;
    };
    // Stack overflow differs from an access violation only by a fault address 8 bytes below the
    // stack pointer; both illegal instruction cases and two of the floating-point ones are not
    // dump exceptions.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, 0x7ffd0000f000, 0xC0000005, "EXCEPTION_ACCESS_VIOLATION", true},
        {SIGSEGV, SEGV_MAPERR, 0x7ffd0000eff8, 0x7ffd0000f000, 0xC00000FD,
         "EXCEPTION_STACK_OVERFLOW", true},
        {SIGBUS, BUS_ADRALN, 0x1001, 0, 0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", true},
        {SIGBUS, BUS_ADRERR, 0x1000, 0, 0xC0000006, "EXCEPTION_IN_PAGE_ERROR", true},
        {SIGILL, ILL_ILLOPN, 0, 0, 0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION", false},
        {SIGILL, ILL_PRVOPC, 0, 0, 0xC0000096, "EXCEPTION_PRIV_INSTRUCTION", false},
        {SIGFPE, FPE_INTDIV, 0, 0, 0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", true},
        {SIGFPE, FPE_INTOVF, 0, 0, 0xC0000095, "EXCEPTION_INT_OVERFLOW", false},
        {SIGFPE, FPE_FLTDIV, 0, 0, 0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", false},
        {SIGFPE, FPE_FLTSUB, 0, 0, 0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", true},
    };
    for (const Case& c : cases) {
        platform::CrashSignalInfo info;
        info.signal = c.signal;
        info.signalCode = c.signalCode;
        info.faultAddress = reinterpret_cast<const void*>(c.fault);
        info.stackPointer = reinterpret_cast<const void*>(c.stack);
        const uint32_t code = platform::ExceptionCodeOfCrashSignal(info);
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_STREQ(ExceptionCodeName(code), c.name);
        EXPECT_EQ(IsCrashDumpException(code), c.dumps) << c.name;
    }
    // A code with no name gives "unknown"; the last three checks pass codes directly, with no
    // signal behind them.
    EXPECT_STREQ(ExceptionCodeName(0xE06D7363), "unknown");
    EXPECT_TRUE(IsCrashDumpException(0x80000001));
    EXPECT_TRUE(IsCrashDumpException(0xC0000092));
    EXPECT_FALSE(IsCrashDumpException(0x80000003));
}

TEST(CrashHandling, DumpTypesOfTheKinds) {
    // Kinds 1 and 2 each add their own flags on top of kind 0's dump type.
    EXPECT_EQ(NCrashHandlingDetail::DumpTypeOfKind(0), 0x1040u);
    EXPECT_EQ(NCrashHandlingDetail::DumpTypeOfKind(1), 0x1040u | 0x80904u);
    EXPECT_EQ(NCrashHandlingDetail::DumpTypeOfKind(2), 0x1040u | 0xA0906u);
}

TEST(CrashHandling, SuspensionCountsDown) {
    // The count starts at 0, and each ResumeCrashDumps takes one off, so a count of 2 needs two
    // calls before dumps are no longer suspended.
    EXPECT_FALSE(AreCrashDumpsSuspended());
    CrashDumpSuspendCount.store(2);
    EXPECT_TRUE(AreCrashDumpsSuspended());
    ResumeCrashDumps();
    EXPECT_TRUE(AreCrashDumpsSuspended());
    ResumeCrashDumps();
    EXPECT_FALSE(AreCrashDumpsSuspended());
}

} // namespace
