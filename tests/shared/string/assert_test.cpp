/*
 * Checks how kestrun reports failed assertions. A failing KESTRUN_ASSERT with no hooks prints one
 * fixed-format line to stderr and aborts. Registered hooks instead receive the expression, file
 * and line in the order they were added, and stderr stays silent. A direct
 * report_assertion_failure call returns without aborting.
 */
#include <kestrun/assert.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The registry has no removal; each test puts back what it found.
class AssertionHooks : public testing::Test {
protected:
    void SetUp() override { mSaved = kestrun::assertion_hooks(); }
    void TearDown() override { kestrun::assertion_hooks() = mSaved; }

private:
    std::vector<kestrun::AssertionHook> mSaved;
};

int checked_positive(int x) {
    KESTRUN_ASSERT(x > 0);
    return x;
}
// __LINE__ here is three past the KESTRUN_ASSERT in checked_positive, so moving either line breaks
// the expected file:line text.
constexpr int kCheckLine = __LINE__ - 3;

TEST_F(AssertionHooks, FailedCheckWithoutHookWritesToStderrAndAborts) {
    // A hook left over from another test would replace the stderr line that the death test
    // matches.
    ASSERT_TRUE(kestrun::assertion_hooks().empty());
    EXPECT_EQ(checked_positive(1), 1);
    // The anchors and trailing newline demand exactly one line of output; the file part accepts
    // any directory before the name.
    const std::string expected =
        "^ASSERT 'x > 0': expression failed in file '[^']*assert_test\\.cpp:" +
        std::to_string(kCheckLine) + "'\n$";
    EXPECT_EXIT(checked_positive(0), testing::KilledBySignal(SIGABRT), expected);
}

TEST_F(AssertionHooks, FailedCheckWithHookReportsThroughItAndStillAborts) {
    // The hook is added inside the death-test statement, so only the child process that aborts
    // ever holds it.
    EXPECT_EXIT(
        {
            kestrun::add_assertion_hook([](const char* expression, const char*, int line) {
                std::cerr << "hook: " << expression << " @" << line << std::endl;
            });
            checked_positive(-1);
        },
        testing::KilledBySignal(SIGABRT), "^hook: x > 0 @" + std::to_string(kCheckLine) + "\n$");
}

TEST_F(AssertionHooks, HooksRunInRegistrationOrderInsteadOfStderr) {
    std::vector<std::string> calls;
    for (const char* name : {"first", "second"}) {
        kestrun::add_assertion_hook(
            [&calls, name](const char* expression, const char* file, int line) {
                calls.push_back(std::string(name) + " " + expression + " " + file + " " +
                                std::to_string(line));
            });
    }
    // Capturing stderr shows that hooks replace the default line rather than adding to it.
    testing::internal::CaptureStderr();
    kestrun::report_assertion_failure("x > 0", "/src/f.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"first x > 0 /src/f.cpp 12",
                                               "second x > 0 /src/f.cpp 12"}));
}

TEST_F(AssertionHooks, ReportWithoutHookReturnsAndNamesNullPointers) {
    testing::internal::CaptureStderr();
    kestrun::report_assertion_failure("a == b", "/src/f.cpp", 7);
    kestrun::report_assertion_failure(nullptr, nullptr, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ASSERT 'a == b': expression failed in file '/src/f.cpp:7'\n"
              "ASSERT '(null)': expression failed in file '(null):3'\n");
}

} // namespace
