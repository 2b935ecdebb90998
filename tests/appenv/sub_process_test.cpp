/*
 * Tests starting, watching, reprioritizing and ending a child process. The tests check that
 * arguments reach the program unchanged, that an ended child is kept until the object gives it up,
 * and that the process id reads 0 whenever no child is held. Real programs from /bin are started,
 * and the process table under /proc shows whether a child still exists. Captured log lines confirm
 * the messages written on failure and on priority changes.
 */
#include <appenv/TSubProcess.h>

#include <kestrun_test/LogCapture.h>
#include <kestrun_test/TempDir.h>
#include <system/WindowsErrorText.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An entry stays under /proc while the process runs or is an unreaped zombie, so its absence means
// the child was reaped.
bool ProcessEntryExists(int32_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Waits for the condition, up to a generous limit for a loaded machine.
template <class Condition>
bool Eventually(Condition condition) {
    // Polls every 5 ms and gives up after 10 seconds.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Converts UTF-8 text to TString.
TString T(const char* text) {
    return TString::FromUtf8(text);
}

std::vector<TString> Texts(std::initializer_list<const char*> texts) {
    std::vector<TString> result;
    for (const char* text : texts) {
        result.push_back(T(text));
    }
    return result;
}

// A child of the test that records the argument vector it received, one argument per line.
std::vector<TString> EchoArguments(const std::string& out) {
    // With sh -c, the word after the script becomes $0, here the output file, and the remaining
    // arguments become $@, each written on its own line.
    return Texts({"-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"", out.c_str()});
}

TEST(SubProcess, ArgumentsTextQuotesEachArgumentWithoutTrailingBackslashes) {
    TSubProcess process(T("/bin/true"));
    EXPECT_EQ(process.GetArgumentsText(), T(""));
    process.SetArguments(Texts({"/dir\\\\", "a b"}));
    // A trailing run of backslashes is dropped before quoting, and every quoted argument is
    // followed by a blank, so "/dir\\" becomes "/dir".
    EXPECT_EQ(process.GetArgumentsText(), T("\"/dir\" \"a b\" "));
    process.SetArguments({});
    EXPECT_EQ(process.GetArgumentsText(), T(""));
}

TEST(SubProcess, ChildReceivesTheArgumentVectorUnchangedAndIsReaped) {
    kestrun_test::TempDir dir("subprocess");
    const std::string out = dir.file("arguments");
    std::vector<TString> arguments = EchoArguments(out);
    // Blanks, quotes, a command substitution, a trailing backslash and a leading dash must all
    // arrive literally.
    for (const char* tricky : {"a b", "it's \"quoted\"", "$(touch /tmp/never)", "ends\\", "-x"}) {
        arguments.push_back(T(tricky));
    }
    TSubProcess process(T("/bin/sh"), arguments);
    process.Start(true);
    const int32_t pid = process.GetProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Eventually([&] { return !process.IsRunning(); }));
    EXPECT_TRUE(ProcessEntryExists(pid)) << "an ended child is kept until it is given up";

    // Terminate on an ended child reaps it and resets the id to 0.
    process.Terminate();
    EXPECT_FALSE(ProcessEntryExists(pid)) << "reaped: no zombie";
    EXPECT_EQ(process.GetProcessId(), 0);

    EXPECT_EQ(kestrun_test::read_file(out),
              "a b\nit's \"quoted\"\n$(touch /tmp/never)\nends\\\n-x\n");
}

TEST(SubProcess, NeverStartedObjectQueriesAndTerminatesQuietly) {
    kestrun_test::LogCapture log;
    TSubProcess process(T("/bin/true"));
    EXPECT_FALSE(process.IsRunning());
    process.Terminate();
    EXPECT_EQ(process.GetProcessId(), 0);
    // A never-started object writes nothing to the log.
    EXPECT_TRUE(log.lines().empty());
}

TEST(SubProcess, MissingExecutableIsReportedAndStartsNothing) {
    kestrun_test::LogCapture log;
    TSubProcess missing(T("/nonexistent/tool"));
    // The failure is logged with the ENOENT error text instead of being thrown, and no id is kept.
    missing.Start(false);
    EXPECT_EQ(missing.GetProcessId(), 0);
    EXPECT_FALSE(missing.IsRunning());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "SubProcess: Start of executable '/nonexistent/tool' failed: " +
                                  windowsErrorText(ENOENT));
}

TEST(SubProcess, TerminateKillsAndReapsOnlyTheChild) {
    TSubProcess process(T("/bin/sleep"), Texts({"30"}));
    process.Start(false);
    const int32_t pid = process.GetProcessId();
    ASSERT_GT(pid, 0);
    // The id must be a separate process, since Terminate on this one would end the test itself.
    EXPECT_NE(pid, getpid());
    EXPECT_TRUE(process.IsRunning());

    process.Terminate();
    EXPECT_FALSE(ProcessEntryExists(pid));
    EXPECT_FALSE(process.IsRunning());
    EXPECT_EQ(process.GetProcessId(), 0);
}

TEST(SubProcess, NewStartAndDestructionGiveTheChildUpWithoutAZombie) {
    // An ended child is reaped at once; a running one goes on and is reaped when it ends.
    int32_t ended = 0, replacedWhileRunning = 0, destroyedWhileRunning = 0;
    {
        TSubProcess process(T("/bin/sh"), Texts({"-c", "exit 3"}));
        process.Start(false);
        ended = process.GetProcessId();
        ASSERT_TRUE(Eventually([&] { return !process.IsRunning(); }));

        process.SetArguments(Texts({"-c", "sleep 0.2"}));
        process.Start(false);
        EXPECT_FALSE(ProcessEntryExists(ended)) << "the ended child was reaped by the new start";
        replacedWhileRunning = process.GetProcessId();

        // Starting again while the previous child still runs lets it go on; it is reaped once it
        // ends.
        process.Start(false);
        destroyedWhileRunning = process.GetProcessId();
        EXPECT_TRUE(ProcessEntryExists(replacedWhileRunning)) << "a running child is not killed";
    }
    ASSERT_GT(replacedWhileRunning, 0);
    ASSERT_GT(destroyedWhileRunning, 0);
    // After the scope ends, both children must disappear from /proc within the wait limit, so
    // neither was left as a zombie.
    EXPECT_TRUE(Eventually([&] { return !ProcessEntryExists(replacedWhileRunning); }));
    EXPECT_TRUE(Eventually([&] { return !ProcessEntryExists(destroyedWhileRunning); }));
}

TEST(SubProcess, PriorityChangesTheChildOnly) {
    TSubProcess process(T("/bin/sleep"), Texts({"30"}));
    process.Start(false);
    const int32_t pid = process.GetProcessId();
    ASSERT_GT(pid, 0);
    // getpriority can return -1 as a valid value, so errno is cleared before the call.
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, 0);

    struct Case {
        int32_t priority;
        int nice;
    };
    // Priorities 4, 2 and 0 map to nice values 19, 10 and 0.
    for (const Case c : {Case{4, 19}, Case{2, 10}, Case{0, 0}}) {
        SCOPED_TRACE(c.priority);
        kestrun_test::LogCapture log;
        process.SetPriority(c.priority);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(pid)), c.nice);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Velm: Set process priority " + std::to_string(c.priority) +
                                      " for pid " + std::to_string(pid));
    }
    // The test process keeps its own nice value throughout.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ownNice);
    process.Terminate();
}

TEST(SubProcess, PriorityOfANeverStartedObjectFailsWithoutTouchingThisProcess) {
    TSubProcess process(T("/bin/true"));
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    kestrun_test::LogCapture log;
    process.SetPriority(4);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), ownNice);
    ASSERT_EQ(log.lines().size(), 1u);
    // With no child the logged pid is 0 and the error is ESRCH, while this process's nice value
    // stays the same.
    EXPECT_EQ(log.lines()[0], "Velm: Failed to set process priority 4 for pid 0 (errno: " +
                                  std::to_string(ESRCH) + ")");
}

TEST(SubProcessDeathTest, PriorityOutsideTheTableIsACallerError) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TSubProcess process(T("/bin/true"));
    // Values just past both ends of the table, 5 and -1, abort the process.
    EXPECT_EXIT(process.SetPriority(5), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(process.SetPriority(-1), testing::KilledBySignal(SIGABRT), "");
}

} // namespace
