/*
 * Exercises the POSIX process helpers: looking up running images by name, deciding whether the
 * recorded parent has exited, formatting error text, the fatal message box, process termination
 * and the owning handle wrapper. Several tests start real processes, either RenamedSleeper
 * children or forked ones, and poll for their state because a spawned image shows up only after a
 * short delay. ParentProcessTest clears the recorded parent in TearDown, so a parent recorded or
 * set by one test never carries into the next. Death tests run their statements in a child
 * process, so the exits they trigger end only that child.
 */
#include <system/ProcessQueries.h>
#include <system/ProcessTermination.h>
#include <system/TSafeHandle.h>
#include <system/WindowsErrorText.h>

#include <kestrun/logging/CaptureScope.h>
#include <kestrun_test/RenamedSleeper.h>
#include <platform/Processes.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// True only when the lookup produced a list and that list holds the pid, widened to the list's
// unsigned element type. An empty optional counts as not found.
bool Contains(const kestrun::estd::optional<TProcessIdList>& ids, pid_t pid) {
    return ids.has_value() &&
           std::find(ids->begin(), ids->end(), static_cast<uint32_t>(pid)) != ids->end();
}

// Polls until the condition holds or the time is up; the spawned program needs a moment
// before its image replaces ours.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 10s) {
    // The deadline is fixed once, before the loop. The condition is checked before the deadline on
    // every pass, so even a zero limit gives it one try, and the 2 ms sleep keeps the poll from
    // spinning.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The child runs under an upper-case image name while the queries use other casings, so matching
// must ignore case. The child's own pid is looked for, so another process that happens to have the
// same name cannot make the test pass.
TEST(ProcessQueryTest, FindsARunningImageRegardlessOfCase) {
    kestrun_test::RenamedSleeper child("VELM.exe");
    ASSERT_GT(child.pid(), 0);
    // Waits until the renamed image is visible before the strict checks below run.
    ASSERT_TRUE(
        Eventually([&] { return Contains(RunningProcessesByName("Velm.exe"), child.pid()); }));

    // Each spelling must give the bool alternative (index 0) holding true. Index 1, a TString,
    // would mean the query returned text instead of an answer.
    for (const char* name : {"Velm.exe", "velm.EXE", "VELM.exe"}) {
        kestrun::estd::variant<bool, TString> running = IsProcessRunning(TString(name));
        ASSERT_EQ(running.index(), 0u) << name;
        EXPECT_TRUE(kestrun::estd::get<0>(running)) << name;
    }
    // A path argument goes through the same lookup; here it is UTF-16 with mixed case.
    EXPECT_TRUE(
        Contains(RunningProcessesByName(kestrun::filesystem::path(u"vElM.ExE")), child.pid()));
    // The list holds file names only.
    EXPECT_FALSE(
        Contains(RunningProcessesByName(kestrun::filesystem::path(child.image())), child.pid()));
    // A truncated name must not match the longer name as a prefix.
    EXPECT_FALSE(Contains(RunningProcessesByName("Velm.ex"), child.pid()));

    // The pid is kept before Stop so the last lookup checks for the same process after it has
    // ended.
    const pid_t pid = child.pid();
    child.Stop();
    EXPECT_FALSE(Contains(RunningProcessesByName("Velm.exe"), pid));
}

TEST(ProcessQueryTest, ImageWithoutSuchProcessIsNotRunning) {
    // Putting this test's pid in the name keeps it unique to this run.
    const std::string name = fmt::format("NoSuchImage-{}.exe", ::getpid());
    kestrun::estd::variant<bool, TString> running = IsProcessRunning(TString(name.c_str()));
    ASSERT_EQ(running.index(), 0u);
    EXPECT_FALSE(kestrun::estd::get<0>(running));
    EXPECT_EQ(VelmExecutableName(), "Velm.exe");
}

TEST(ProcessQueryTest, CurrentProcessIdIsOurs) {
    // CurrentProcessId must agree with getpid once widened to uint32_t.
    EXPECT_EQ(CurrentProcessId(), static_cast<uint32_t>(::getpid()));
    // This process must be found under the file name of its own executable, as read from
    // /proc/self/exe.
    EXPECT_TRUE(Contains(
        RunningProcessesByName(std::filesystem::read_symlink("/proc/self/exe").filename().string()),
        ::getpid()));
}

class ParentProcessTest : public testing::Test {
protected:
    // Clears any recorded parent so the next test starts from the parent the system reports.
    void TearDown() override { platform::SetRecordedParentProcess(std::nullopt); }
};

TEST_F(ParentProcessTest, RunningParentHasNotExited) {
    // Records the current parent; the pid it stores must equal getppid.
    platform::RecordParentProcess();
    ASSERT_TRUE(platform::RecordedParentProcess().has_value());
    EXPECT_EQ(platform::RecordedParentProcess()->pid, static_cast<uint32_t>(::getppid()));
    EXPECT_FALSE(ParentProcessHasExited());

    // Without a record the parent the system names counts.
    platform::SetRecordedParentProcess(std::nullopt);
    EXPECT_FALSE(ParentProcessHasExited());
}

// A live sleeper child supplies a real pid and start time. A recorded identity matches only when
// both fields match.
TEST_F(ParentProcessTest, ReusedPidIsNotTakenForTheParent) {
    kestrun_test::RenamedSleeper stand_in("parent-stand-in");
    ASSERT_GT(stand_in.pid(), 0);
    // ParentProcessHasExited compares this start time with the recorded one.
    std::optional<std::uint64_t> start = platform::ProcessStartTime(stand_in.pid());
    ASSERT_TRUE(start.has_value());
    const auto pid = static_cast<uint32_t>(stand_in.pid());

    // The same pid with another start time is another process.
    platform::SetRecordedParentProcess(platform::ProcessIdentity{pid, *start + 1});
    EXPECT_TRUE(ParentProcessHasExited());

    // With the exact start time, the identity matches the running child again.
    platform::SetRecordedParentProcess(platform::ProcessIdentity{pid, *start});
    EXPECT_FALSE(ParentProcessHasExited());

    stand_in.Stop();
    // Once the child is stopped, no process with that pid and start time exists.
    EXPECT_TRUE(ParentProcessHasExited());
}

// Pids 0 and -1 name no single process. Both must get no start time and be refused with ESRCH, and
// a recorded pid 0 counts as a parent that has exited.
TEST_F(ParentProcessTest, PidZeroOrLessIsNeverAParentOrATarget) {
    EXPECT_FALSE(platform::ProcessStartTime(0).has_value());
    EXPECT_FALSE(platform::ProcessStartTime(-1).has_value());
    EXPECT_EQ(platform::TerminateProcessById(0), ESRCH);
    EXPECT_EQ(platform::TerminateProcessById(-1), ESRCH);
    platform::SetRecordedParentProcess(platform::ProcessIdentity{0, 0});
    EXPECT_TRUE(ParentProcessHasExited());
}

// Fixed-size record that the grandchild writes as raw bytes through a pipe. Every default
// describes a failure, so a missing write fails the test.
struct OrphanReport {
    bool recordedParentIsIntermediate = false;
    bool exitedBeforeParentLeft = true;
    bool exitedInTime = false;
    long long elapsedMs = -1;
};

// Forks an intermediate process whose child records it as parent; the intermediate then exits
// and the grandchild, now an orphan re-parented elsewhere, polls for up to 200 ms.
TEST_F(ParentProcessTest, OrphanSeesItsParentExitWithin200Milliseconds) {
    // report carries the OrphanReport from the grandchild to the test. recorded tells the
    // intermediate process when it may exit.
    int report[2];
    int recorded[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(recorded), 0);

    // The intermediate process gets 0 from fork and forks again. Each child path ends in _exit, so
    // gtest state and atexit handlers do not run a second time.
    const pid_t intermediate = ::fork();
    ASSERT_GE(intermediate, 0);
    if (intermediate == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::close(report[0]);
            ::close(recorded[0]);
            OrphanReport result;
            // Records the intermediate process as the parent while it is still alive, before
            // telling it to leave.
            platform::RecordParentProcess();
            result.recordedParentIsIntermediate =
                platform::RecordedParentProcess().has_value() &&
                platform::RecordedParentProcess()->pid == static_cast<uint32_t>(::getppid());
            // Must be false: at this point the intermediate process is still blocked reading the
            // recorded pipe.
            result.exitedBeforeParentLeft = ParentProcessHasExited();
            // The clock starts before the signal byte is written, so the measured time includes
            // the intermediate's exit and the re-parenting.
            const auto start = std::chrono::steady_clock::now();
            (void)!::write(recorded[1], "r", 1);
            ::close(recorded[1]);
            // Polls every 1 ms and stops at the first detection or after 200 ms. elapsedMs keeps
            // the last measured time.
            for (;;) {
                result.exitedInTime = ParentProcessHasExited();
                const auto elapsed = std::chrono::steady_clock::now() - start;
                result.elapsedMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
                if (result.exitedInTime || elapsed >= 200ms) {
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
            // A detection on the pass that crossed the limit, say at 201 ms, is turned back into a
            // failure here.
            result.exitedInTime = result.exitedInTime && result.elapsedMs <= 200;
            (void)!::write(report[1], &result, sizeof result);
            ::_exit(0);
        }
        // Leave once the grandchild has recorded this process as its parent.
        ::close(recorded[1]);
        // Blocks until the grandchild writes its byte or the pipe closes. Exit status 2 reports
        // that the second fork failed.
        char signal = 0;
        (void)!::read(recorded[0], &signal, 1);
        ::_exit(grandchild > 0 ? 0 : 2);
    }

    ::close(report[1]);
    ::close(recorded[0]);
    ::close(recorded[1]);
    OrphanReport result;
    // The parent has closed its write ends, so if the grandchild ends without writing, this read
    // returns short rather than blocking forever.
    const ssize_t got = ::read(report[0], &result, sizeof result);
    ::close(report[0]);
    int status = 0;
    // Reaps only the intermediate process; the grandchild is not this process's child.
    ASSERT_EQ(::waitpid(intermediate, &status, 0), intermediate);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A short read means the fields below would hold only their failing defaults.
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
    EXPECT_TRUE(result.recordedParentIsIntermediate);
    EXPECT_FALSE(result.exitedBeforeParentLeft);
    EXPECT_TRUE(result.exitedInTime) << "after " << result.elapsedMs << " ms";
}

// prefix is a fmt pattern filled with the code twice, once in decimal and once as eight-digit hex,
// or a literal when it has no braces. hostText says whether ": " and the host's message must
// follow it.
struct ErrorTextCase {
    uint32_t code;
    const char* prefix;
    bool hostText;
};

TEST(WindowsErrorTextTest, KeepsItsFormatWithTheHostText) {
    const ErrorTextCase cases[] = {
        {static_cast<uint32_t>(EACCES), "error {} (0x{:08x})", true},
        {static_cast<uint32_t>(ENOENT), "error {} (0x{:08x})", true},
        {0x80004005u, "error 2147500037 (0x80004005)", false}, // high bit: unsigned, 8 digits
        {4000u, "error 4000 (0x00000fa0)", false},             // no message on this host
    };
    for (const ErrorTextCase& c : cases) {
        // fmt::runtime is needed because the pattern is not a compile-time string. Literal
        // prefixes without braces come out unchanged and the extra arguments are ignored.
        std::string expected = fmt::format(fmt::runtime(c.prefix), c.code, c.code);
        if (c.hostText) {
            // The expected message comes from std::system_category, so it follows this host's
            // wording.
            expected += ": " + std::system_category().message(static_cast<int>(c.code));
        }
        EXPECT_EQ(windowsErrorText(c.code), expected) << c.code;
    }
    // Checks the shape regardless of the exact message: eight lower-case hex digits, and a message
    // with no leading or trailing space.
    EXPECT_THAT(windowsErrorText(static_cast<uint32_t>(EACCES)),
                testing::MatchesRegex("error [0-9]+ \\(0x[0-9a-f]{8}\\): [^ ].*[^ ]"));
}

// Log sink for CaptureScope. AddLine may be called from any thread, and Get returns a copy taken
// under the lock, so readers never see the vector change while they read it.
class Lines final : public kestrun::logging::ILogLines {
public:
    void AddLine(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> Get() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The 2000-unit text has 'y' at index 1022, so the kept text is 1022 x's followed by that y, which
// is 1023 units. Everything from index 1023 on is dropped. The caption and ": " come first, and
// the stderr output and the single log line each end with a newline.
TEST(FatalMessageBoxTest, ShowsAtMost1023UnitsAsOneLogLineAndOneStderrLine) {
    auto lines = std::make_shared<Lines>();
    std::u16string text(2000, u'x');
    text[1022] = u'y';
    {
        // Log lines are captured only while scope is alive; gtest captures stderr separately.
        auto scope = kestrun::logging::CaptureScope::install(lines);
        testing::internal::CaptureStderr();
        ShowFatalMessageBox(TStringRef(text.data(), static_cast<int32_t>(text.size())), u"Caption");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string shown = "Caption: " + std::string(1022, 'x') + "y";
        EXPECT_EQ(err, shown + "\n");
        ASSERT_EQ(lines->Get().size(), 1u);
        EXPECT_EQ(lines->Get()[0], shown + "\n");

        // A NUL ends the text early.
        const char16_t withNul[] = u"first\0second";
        testing::internal::CaptureStderr();
        ShowFatalMessageBox(TStringRef(withNul, 12), u"C");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "C: first\n");
        // The log still holds the earlier line, so this message is entry 1.
        ASSERT_EQ(lines->Get().size(), 2u);
        EXPECT_EQ(lines->Get()[1], "C: first\n");
    }
}

// Crash hook for the death test. It flushes stderr so the mark reaches the exit matcher before the
// process ends.
void WriteHookMark() {
    std::fputs("crash hook ran\n", stderr);
    std::fflush(stderr);
}

// TerminateCurrentProcess and HardAbort must both exit with code 1. HardAbort runs a hook that has
// been set, and it must also cope with a null hook.
TEST(ProcessTerminationDeathTest, EndsTheProcessWithExitCodeOne) {
    EXPECT_EXIT(TerminateCurrentProcess(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            SetCrashHook(&WriteHookMark);
            HardAbort();
        },
        testing::ExitedWithCode(1), "crash hook ran");
    EXPECT_EXIT(
        {
            SetCrashHook(nullptr);
            HardAbort();
        },
        testing::ExitedWithCode(1), "");
}

// The read end is owned and is closed when owner leaves scope. fcntl with F_GETFD failing with
// EBADF shows that the descriptor is closed.
TEST(SafeHandleTest, ClosesTheHandleItOwns) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        TSafeHandle owner(ends[0]);
        EXPECT_EQ(owner.Get(), ends[0]);
    }
    // errno is cleared so that the EBADF check reflects only this fcntl call.
    errno = 0;
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // The other end was not owned and stays open.
    EXPECT_NE(::fcntl(ends[1], F_GETFD), -1);
    ::close(ends[1]);
    {
        // A default-constructed wrapper holds platform::kNoHandle, and its destructor must accept
        // that value.
        TSafeHandle none;
        EXPECT_EQ(none.Get(), platform::kNoHandle);
    }
}

} // namespace
