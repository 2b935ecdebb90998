/*
 * Tests how assertion-mode names map to numbers and mode words, how InitAssertions applies debug
 * options, and two crash paths. Option tests run in a fresh process with a temporary home so that
 * loaded options and global state do not leak between tests. Death tests run their body in a child
 * process through EXPECT_EXIT.
 */
#include "options_test_support.h"

#include <diagnostics/AssertMode.h>
#include <diagnostics/DebugOptions.h>
#include <diagnostics/ProcessorTopology.h>
#include <diagnostics/TimeStamps.h>

#include <kestrun/assert.h>
#include <kestrun_test/AccessViolation.h>
#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using kestrun_test::CrashedOnAccessViolation;
using options_test::ExpectInFreshProcess;
using options_test::TempHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(AssertModeTest, NamesNumbersAndWords) {
    struct Case {
        const char* value;
        int32_t number;
        int32_t word;
    };
    // Names match regardless of case, and empty text maps to 0.
    const std::vector<Case> cases = {
        {"None", 0, 0x0},
        {"LogOnly", 1, 0x1},
        {"logandbox", 2, 0x101},
        {"LOGANDABORT", 3, 0x10001},
        {"LogAndBreak", 4, 0x1000001},
        {"", 0, 0x0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssertModeNumber(c.value), c.number) << c.value;
        EXPECT_EQ(AssertModeWord(c.number), c.word) << c.value;
    }
    // A trailing space makes the name unknown (-1). Unknown numbers map to the same word as 2,
    // 0x101.
    EXPECT_EQ(AssertModeNumber("LogAndAbort "), -1);
    EXPECT_EQ(AssertModeWord(-1), 0x101);
    EXPECT_EQ(AssertModeWord(7), 0x101);
}

TEST(InitAssertionsTest, SetAssertModeDecidesTheModeWord) {
    ExpectInFreshProcess([] {
        TempHome home;
        LoadDebugOptions();
        // Before InitAssertions the mode is 0x101; with no SetAssertMode option InitAssertions
        // sets 0.
        EXPECT_EQ(GetAssertMode(), 0x101);
        EXPECT_FALSE(ShouldIgnoreAssertions());
        InitAssertions();
        EXPECT_EQ(GetAssertMode(), 0x0) << "absent";
        EXPECT_NE(ProcessStartStamp().GetClockFunction(), nullptr);

        struct Case {
            const char* value;
            int32_t word;
            bool logged;
        };
        // An unrecognised value logs one line and leaves mode 0.
        const std::vector<Case> cases = {
            {"logandbreak", 0x1000001, false},
            {"LogAndAbort", 0x10001, false},
            {"LogOnly", 0x1, false},
            {"LogAndBox", 0x101, false},
            {"", 0x0, false},
            {"Loud", 0x0, true},
        };
        for (const Case& c : cases) {
            SetDebugOption(DebugOptionEntry("SetAssertMode", c.value));
            // The capture starts just before the call, so it records only that call's lines.
            kestrun_test::LogCapture capture;
            InitAssertions();
            EXPECT_EQ(GetAssertMode(), c.word) << c.value;
            if (c.logged) {
                EXPECT_THAT(capture.lines(),
                            ElementsAre(HasSubstr(std::string("Options: Invalid parameter for "
                                                              "option SetAssertMode: ") +
                                                  c.value)));
            } else {
                EXPECT_TRUE(capture.lines().empty()) << c.value;
            }
        }
        // The option with no value is enough to turn ShouldIgnoreAssertions on.
        SetDebugOption(DebugOptionEntry("AcceptanceTestsIgnoreAssertions", nullptr));
        InitAssertions();
        EXPECT_TRUE(ShouldIgnoreAssertions());
    });
}

TEST(InitAssertionsTest, MalformedProcessorMaskIsLoggedAndStartUpGoesOn) {
    ExpectInFreshProcess([] {
        // The mask "0102" contains '2', which a bitset rejects, so InitRealTimeThreadAffinity
        // throws.
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-RealTimeThreadProcessorMask=0102 "
                                        "-SetAssertMode=LogAndAbort "
                                        "-AcceptanceTestsIgnoreAssertions")
                     .c_str(),
                 1);
        LoadDebugOptions();
        try {
            InitRealTimeThreadAffinity();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "invalid bitset char");
        }
        kestrun_test::LogCapture capture;
        // InitAssertions catches and logs the affinity error and goes on with the other options.
        EXPECT_NO_THROW(InitAssertions());
        EXPECT_THAT(capture.lines(), ElementsAre(HasSubstr("invalid bitset char")));
        // The steps after the affinity still ran.
        EXPECT_EQ(GetAssertMode(), 0x10001);
        EXPECT_TRUE(ShouldIgnoreAssertions());
    });
}

TEST(InitAssertionsDeathTest, ForceCrashWithAccessViolationCrashes) {
    // The threadsafe style runs the death test in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempHome home;
            ::setenv("VELMDEBUGOPTIONS",
                     home.Write("main.txt", "-ForceCrashWithAccessViolation").c_str(), 1);
            LoadDebugOptions();
            InitAssertions();
            std::_Exit(0);
        },
        CrashedOnAccessViolation, "");
}

TEST(InitAssertionsDeathTest, FailedAssertionAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With LogAndAbort the failing assertion (the mode is 0x10001, not 0) raises SIGABRT. The
    // _Exit(0) is reached only if it does not, and a plain exit fails the predicate.
    EXPECT_EXIT(
        {
            TempHome home;
            LoadDebugOptions();
            SetDebugOption(DebugOptionEntry("SetAssertMode", "LogAndAbort"));
            InitAssertions();
            KESTRUN_ASSERT(GetAssertMode() == 0);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
