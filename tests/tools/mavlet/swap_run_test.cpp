/*
 * Exercises RunSwap, which takes a SwapOptions record and a swap operation and returns an exit
 * code. The fixture replaces the two process-wide hooks RunSwap uses, the sleep function and the
 * process-running query, and restores them afterwards. It also pins the clock and the recorded
 * parent, so the usage-data text and the waits can be predicted. Tests check the exit code, how
 * often the swap operation ran, the sleeps requested, stdout, the log and the usage-data file,
 * whose expected records StartRecords and Event build. The usage-data writer is process-wide, so
 * tests that run twice release it between runs.
 */
#include "mavlet_test_support.h"

#include <mavlet/SwapRun.h>

#include <diagnostics/MessageBox.h>
#include <quarnix/UsageData.h>
#include <system/BuildInfo.h>
#include <system/ProcessQueries.h>

#include <platform/Processes.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/RenamedSleeper.h>
#include <kestrun_test/TempDir.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = kestrun::filesystem;
namespace stdfs = std::filesystem;
using mavlet_test::Event;
using mavlet_test::HasLine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using TQueryResult = kestrun::estd::variant<bool, TString>;

TQueryResult VelmNotRunning(const TString&) {
    return TQueryResult(kestrun::estd::in_place_index<0>, false);
}
TQueryResult VelmRunning(const TString& name) {
    // The run asks for the host application's image, whatever the letter case on disk.
    return TQueryResult(kestrun::estd::in_place_index<0>, name == "Velm.exe");
}
TQueryResult QueryFails(const TString&) {
    return TQueryResult(kestrun::estd::in_place_index<1>, TString("Process list unavailable"));
}

// Function-local statics, so the plain function pointer RecordSleep can reach them; the fixture
// clears both before and after each test.
std::vector<int32_t>& Sleeps() {
    static std::vector<int32_t> sleeps;
    return sleeps;
}
// Called after each recorded sleep, e.g. to end the stand-in parent.
std::function<void()>& AfterSleep() {
    static std::function<void()> after;
    return after;
}
// Records the request instead of sleeping, so waits cost no time and their lengths can be checked,
// then runs the hook.
void RecordSleep(int32_t milliseconds) {
    Sleeps().push_back(milliseconds);
    if (AfterSleep()) {
        AfterSleep()();
    }
}

// Expected commit_id value: the build's commit id, or 0 when it is empty.
std::string CommitText() {
    const std::string commit = GetBuildInfo().GetCommitId();
    return commit.empty() ? "0" : commit;
}

// Expected head of a run's usage data: this process's pid, a parent_pid line only for a parent id
// other than -1, the commit id, then the start event at the pinned time, every line ending in CR
// LF. With parentPid 4711 the second line is parent_pid=4711.
std::string StartRecords(std::optional<int32_t> parentPid = std::nullopt) {
    std::string text = "pid=" + std::to_string(CurrentProcessId()) + "\r\n";
    if (parentPid) {
        text += "parent_pid=" + std::to_string(*parentPid) + "\r\n";
    }
    return text + "commit_id=" + CommitText() + "\r\n" + Event("start");
}

// Every run starts without a usage-data writer, with a parent that has gone, sleeps recorded
// and the host application not running.
class RunSwapTest : public ::testing::Test {
protected:
    RunSwapTest() {
        // Recording pid 1 with the largest start time makes the recorded parent count as gone, so
        // waits end at once unless a test records a live one.
        platform::SetRecordedParentProcess(platform::ProcessIdentity{1, ~std::uint64_t{0}});
        Sleeps().clear();
        AfterSleep() = nullptr;
        savedSleep_ = SetSwapSleepFunction(&RecordSleep);
        savedQuery_ = SetProcessRunningQuery(&VelmNotRunning);
    }
    // Restores the saved hooks and clears the recorded parent so later tests in the process see
    // neither.
    ~RunSwapTest() override {
        SetSwapSleepFunction(savedSleep_);
        SetProcessRunningQuery(savedQuery_);
        AfterSleep() = nullptr;
        platform::SetRecordedParentProcess(std::nullopt);
    }

    SwapOptions Options(bool wait = false, bool waitForever = false, int32_t parentPid = -1,
                        const std::string& sentinel = "") const {
        // A record pointing at Velm and Copy under the temp folder and writing usage data to
        // usage.txt; the defaults mean no wait, no parent id and no sentinel.
        return SwapOptions(fs::path(dir_.file("Velm")), fs::path(dir_.file("Copy")),
                           fs::path(sentinel), wait, waitForever, parentPid, fs::path(usage_));
    }

    // A swap operation that answers `result` and counts its calls.
    TSwapOperation Swap(bool result) {
        // Checks that RunSwap passes the record's two paths unchanged, installed folder first.
        return [this, result](const fs::path& installed, const fs::path& copy) {
            ++swapCalls_;
            EXPECT_EQ(installed, fs::path(dir_.file("Velm")));
            EXPECT_EQ(copy, fs::path(dir_.file("Copy")));
            return result;
        };
    }

    std::string UsageText() const { return kestrun_test::read_file(usage_); }

    // Declared before usage_, whose initializer uses it; members are initialised in declaration
    // order.
    kestrun_test::TempDir dir_{"mavlet-run"};
    std::string usage_ = dir_.file("usage.txt");
    mavlet_test::PinnedClock clock_;
    // Releases any writer on construction and destruction, so each run installs its own writer on
    // usage_.
    mavlet_test::NoUsageDataWriter noWriter_;
    int swapCalls_ = 0;
    TSwapSleepFunction savedSleep_ = nullptr;
    TProcessRunningQuery savedQuery_ = nullptr;
};

TEST_F(RunSwapTest, DefaultRecordIsAnIncorrectInvocation) {
    kestrun_test::LogCapture log;
    testing::internal::CaptureStdout();
    // The default record is rejected before anything else: no swap, no writer, no sleep and only
    // the fatal log line.
    EXPECT_EQ(RunSwap(SwapOptions(), Swap(true)), KExitIncorrectlyInvoked);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(log.lines(), ElementsAre("Fatal: Mavlet incorrectly invoked"));
    EXPECT_EQ(swapCalls_, 0);
    EXPECT_EQ(CurrentUsageDataWriter(), nullptr);
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(RunSwapTest, SuccessfulSwapWritesStartAndEnd) {
    kestrun_test::LogCapture log;
    EXPECT_EQ(RunSwap(Options(), Swap(true)), KExitSuccess);
    EXPECT_EQ(swapCalls_, 1);
    EXPECT_EQ(UsageText(), StartRecords() + Event("end"));
    EXPECT_THAT(log.lines(), IsEmpty());
    // No sentinel was asked for, so none is made.
    EXPECT_EQ(mavlet_test::Tree(dir_.root()), std::set<std::string>{"usage.txt=" + UsageText()});
}

TEST_F(RunSwapTest, ParentPidIsAPropertyOnly) {
    // A parent id in the options only adds the parent_pid line; wait is false, so nothing is
    // waited for.
    EXPECT_EQ(RunSwap(Options(false, false, 4711), Swap(true)), KExitSuccess);
    EXPECT_EQ(UsageText(), StartRecords(4711) + Event("end"));
}

TEST_F(RunSwapTest, SentinelIsTouchedOnlyAfterASuccessfulSwap) {
    const std::string sentinel = dir_.file("sentinel.txt");
    EXPECT_EQ(RunSwap(Options(false, false, -1, sentinel), Swap(false)), KExitSwapFailed);
    EXPECT_FALSE(stdfs::exists(sentinel));
    // Releases the writer so the second run opens usage.txt again.
    ReleaseUsageDataWriter();
    EXPECT_EQ(RunSwap(Options(false, false, -1, sentinel), Swap(true)), KExitSuccess);
    EXPECT_TRUE(stdfs::is_regular_file(sentinel));
    EXPECT_EQ(swapCalls_, 2);
}

TEST_F(RunSwapTest, SentinelFailureKeepsSuccess) {
    // The sentinel's folder does not exist, so touching fails; the run still reports success and
    // logs exactly one line.
    const std::string sentinel = dir_.file("missing/sentinel.txt");
    kestrun_test::LogCapture log;
    EXPECT_EQ(RunSwap(Options(false, false, -1, sentinel), Swap(true)), KExitSuccess);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], ::testing::StartsWith("Touching sentinel file "));
}

TEST_F(RunSwapTest, RunningHostApplicationStopsTheRun) {
    SetProcessRunningQuery(&VelmRunning);
    kestrun_test::LogCapture log;
    // The check comes after the start records and before the swap, and the end event is still
    // written.
    EXPECT_EQ(RunSwap(Options(), Swap(true)), KExitVelmRunning);
    EXPECT_EQ(swapCalls_, 0);
    EXPECT_THAT(log.lines(), ElementsAre("Mavlet: Velm is running, aborting operation"));
    EXPECT_EQ(UsageText(), StartRecords() + Event("end"));
}

TEST_F(RunSwapTest, RunningVelmProcessIsFoundInAnyLetterCase) {
    // With no query installed the real process list is used; a sleeper running as VELM.exe must be
    // found, so the name comparison ignores letter case.
    SetProcessRunningQuery(nullptr);
    kestrun_test::RenamedSleeper velm("VELM.exe");
    ASSERT_GT(velm.pid(), 0);
    ASSERT_TRUE(velm.WaitUntilRunningUnderItsName());
    kestrun_test::LogCapture log;
    EXPECT_EQ(RunSwap(Options(), Swap(true)), KExitVelmRunning);
    EXPECT_EQ(swapCalls_, 0);
    EXPECT_TRUE(HasLine(log.lines(), "Mavlet: Velm is running, aborting operation"));
}

TEST_F(RunSwapTest, FailingProcessQueryIsFatal) {
    SetProcessRunningQuery(&QueryFails);
    NoDialogs = true;
    // The failing query ends the process, so the run goes into a death-test child and exit code 1
    // is expected.
    EXPECT_EXIT(RunSwap(Options(), Swap(true)), ::testing::ExitedWithCode(1), "");
    // The child had started the usage data (under its own pid); it never got to the end.
    const std::string text = UsageText();
    const std::string expected = StartRecords();
    ASSERT_THAT(text, ::testing::StartsWith("pid="));
    // Compares from the first line end on, since the child's pid differs from the one StartRecords
    // writes.
    EXPECT_EQ(text.substr(text.find('\n')), expected.substr(expected.find('\n')));
}

TEST_F(RunSwapTest, NoWaitMeansNoWaitAtAll) {
    kestrun_test::LogCapture log;
    testing::internal::CaptureStdout();
    // Without wait, nothing is printed, slept or logged.
    EXPECT_EQ(RunSwap(Options(false), Swap(true)), KExitSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(RunSwapTest, ParentThatHasGoneNeedsNoSleep) {
    kestrun_test::LogCapture log;
    testing::internal::CaptureStdout();
    // With wait set the notice is printed and logged, but the recorded parent has gone, so no
    // sleep is requested.
    EXPECT_EQ(RunSwap(Options(true), Swap(true)), KExitSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Waiting until completion of parent process (you can avoid this by adding --nowait "
              "to the command line)...\n");
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_THAT(log.lines(), ElementsAre("Scanner: Waiting for completion of parent process."));
}

TEST_F(RunSwapTest, WaitEndsWhenTheRecordedParentExits) {
    kestrun_test::RenamedSleeper parent("stand-in-parent");
    ASSERT_GT(parent.pid(), 0);
    ASSERT_TRUE(parent.WaitUntilRunningUnderItsName());
    const std::optional<std::uint64_t> start = platform::ProcessStartTime(parent.pid());
    ASSERT_TRUE(start.has_value());
    platform::SetRecordedParentProcess(
        platform::ProcessIdentity{static_cast<std::uint32_t>(parent.pid()), *start});
    AfterSleep() = [&parent] {
        if (Sleeps().size() == 3) {
            parent.Stop();
        }
    };
    kestrun_test::LogCapture log;
    testing::internal::CaptureStdout();
    // The option's parent id plays no part in the wait.
    EXPECT_EQ(RunSwap(Options(true, false, 1), Swap(true)), KExitSuccess);
    // Only ends the stdout capture; its text is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(Sleeps(), ElementsAre(100, 100, 100));
    EXPECT_EQ(swapCalls_, 1);
}

TEST_F(RunSwapTest, WaitForeverSleepsOnceBeforeTheParentWait) {
    kestrun_test::LogCapture log;
    testing::internal::CaptureStdout();
    // Wait-forever asks for one sleep of 86400 and prints "Wait..." before any parent wait. With
    // wait also set, the parent notice follows; without it, only "Wait..." is printed.
    EXPECT_EQ(RunSwap(Options(true, true), Swap(true)), KExitSuccess);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Wait...\nWaiting until completion of parent process (you can avoid this by "
                   "adding --nowait to the command line)...\n");
    EXPECT_THAT(Sleeps(), ElementsAre(86400));

    ReleaseUsageDataWriter();
    Sleeps().clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunSwap(Options(false, true), Swap(true)), KExitSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wait...\n");
    EXPECT_THAT(Sleeps(), ElementsAre(86400));
}

TEST_F(RunSwapTest, UnusableUsageDataFileIsLoggedAndTheRunGoesOn) {
    // A folder in the file's place, and a file in a folder that does not exist.
    stdfs::create_directory(usage_);
    // Two paths that cannot be opened. Each run logs the open error with the quoted path and the
    // system's message, still swaps, succeeds, and creates no missing folder.
    for (const auto& [file, reason] :
         {std::pair{usage_, std::errc::is_a_directory},
          std::pair{dir_.file("missing/usage.txt"), std::errc::no_such_file_or_directory}}) {
        // Releases the writer left by the previous loop pass so each run tries its own path.
        ReleaseUsageDataWriter();
        kestrun_test::LogCapture log;
        SwapOptions options = Options();
        options.usageDataFile = fs::path(file);
        EXPECT_EQ(RunSwap(options, Swap(true)), KExitSuccess) << file;
        EXPECT_TRUE(HasLine(log.lines(), "Mavlet: Cannot open usage data file " +
                                             mavlet_test::Quoted(file) + ": " +
                                             std::make_error_code(reason).message()))
            << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(swapCalls_, 2);
    EXPECT_FALSE(stdfs::exists(dir_.file("missing")));
}

TEST_F(RunSwapTest, EmptyUsageDataPathWritesNothing) {
    SwapOptions options = Options();
    options.usageDataFile = fs::path();
    // An empty usage-data path opens no file, so the temp folder stays empty.
    EXPECT_EQ(RunSwap(options, Swap(true)), KExitSuccess);
    EXPECT_TRUE(mavlet_test::Tree(dir_.root()).empty());
}

TEST_F(RunSwapTest, ExistingWriterIsKept) {
    const std::string other = dir_.file("other.txt");
    mavlet_test::UsageDataFile installed(other);
    // A writer installed before the run receives its records, and usage_ is never created.
    EXPECT_EQ(RunSwap(Options(), Swap(true)), KExitSuccess);
    EXPECT_EQ(installed.text(), StartRecords() + Event("end"));
    EXPECT_FALSE(stdfs::exists(usage_));
}

TEST_F(RunSwapTest, EmptySwapOperationThrows) {
    // An empty operation reaches the call and raises std::bad_function_call out of RunSwap.
    EXPECT_THROW(RunSwap(Options(), TSwapOperation()), std::bad_function_call);
}

} // namespace
