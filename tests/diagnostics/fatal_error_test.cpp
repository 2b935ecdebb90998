/*
 * Death tests for the fatal error path: each child is set up by Prepare, calls FatalErrorDialog
 * directly or through an installed handler, and must exit with code 1; the parent then matches the
 * child's stderr, where log lines are echoed with a "log: " prefix. Together they show what
 * decides the "Exception: Fatal Error" log line, when the crash notice box appears, and that the
 * crash hook and the fatal error callback each run once.
 */
#include <diagnostics/FatalError.h>

#include "fatal_test_support.h"

#include <diagnostics/DebugOptions.h>
#include <diagnostics/MessageBox.h>

#include <core/Fatal.h>
#include <core/TString.h>
#include <system/BuildInfo.h>
#include <system/ProcessTermination.h>
#include <system/ThreadKind.h>

#include <boost/program_options.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Expected text of FatalErrorText, compared in full; the box shows this notice and never the error
// text passed in.
const std::string KBoxText = "A serious program error has occurred.\n"
                             "Velm will shut down after this message box is closed.\n\n"
                             "Please restart Velm and follow the instructions in the\n"
                             "'Report a Crash' lesson that will appear in Velm's Help View.";

class FatalErrorDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary afresh for each death test instead of only
    // forking, which matters because some children start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The state of a child about to fail: log lines echoed, the given thread kind, batch mode or not.
void Prepare(uint32_t threadKind, bool noDialogs) {
    fatal_test::EchoLogLinesToStderr();
    SetBuildInfo(BuildInfo(KVelmApplicationName, KVelmShortVersion));
    SetCurrentThreadKind(threadKind);
    // true is batch mode: no box text reaches the output.
    NoDialogs = noDialogs;
}

TEST(FatalErrorTextTest, IsTheFixedCrashNotice) {
    EXPECT_EQ(FatalErrorText.ToStdString(), KBoxText);
    // Length counts the whole notice, line breaks included, so any change to KBoxText changes 209.
    EXPECT_EQ(FatalErrorText.Length(), 209);
}

TEST_F(FatalErrorDeathTest, TheLogLineDependsOnTheTextAndTheThreadKind) {
    struct TCase {
        const char* name;
        const char16_t* text;
        uint32_t threadKind;
        std::string logLine; // empty: no "Fatal Error" line at all
    };
    // GUI, audio and file threads all log the text after a colon, with the line break turned into
    // a blank as the file case shows; an untagged thread logs no Fatal Error line at all.
    const std::vector<TCase> cases = {
        {"main thread", u"Pool damaged", KGui, "log: Exception: Fatal Error: Pool damaged\n"},
        {"empty text", u"", KGui, "log: Exception: Fatal Error\n"},
        {"audio thread", u"Overload", KAudioCalc, "log: Exception: Fatal Error: Overload\n"},
        {"file thread", u"line\nfeed", KFile, "log: Exception: Fatal Error: line feed\n"},
        {"untagged thread", u"Pool damaged", KInvalidThread, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expected line means the output must not contain "Fatal Error"; otherwise the
        // line must occur exactly once.
        const ::testing::Matcher<const std::string&> logged =
            c.logLine.empty()
                ? ::testing::Matcher<const std::string&>(Not(HasSubstr("Fatal Error")))
                : fatal_test::Occurs(c.logLine, 1);
        EXPECT_EXIT(
            {
                Prepare(c.threadKind, true);
                FatalErrorDialog(TStringRef(c.text));
            },
            ::testing::ExitedWithCode(1), AllOf(logged, Not(HasSubstr("A serious program"))));
    }
    // An empty text has no colon after "Fatal Error".
    EXPECT_EXIT(
        {
            Prepare(KGui, true);
            FatalErrorDialog(KEmptyString);
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("log: Exception: Fatal Error\n"), Not(HasSubstr("Fatal Error:"))));
}

TEST_F(FatalErrorDeathTest, AThreadThatNeverSetItsKindEndsTheProcessSilently) {
    // The worker never set its kind, so the whole process ends inside it, before "still running"
    // is printed, and no Fatal Error line appears, as for KInvalidThread.
    EXPECT_EXIT(
        {
            Prepare(KGui, true);
            std::thread worker([] { FatalErrorDialog(TString(u"from a worker")); });
            worker.join();
            std::fputs("still running\n", stderr);
            std::fflush(stderr);
        },
        ::testing::ExitedWithCode(1),
        AllOf(Not(HasSubstr("Fatal Error")), Not(HasSubstr("still running"))));
}

TEST_F(FatalErrorDeathTest, WithDialogsAllowedTheBoxShowsTheCrashNoticeNotTheText) {
    // Build info is set in the parent too, to compute the caption the child will use, and restored
    // afterwards since the parent goes on running other tests.
    const BuildInfo saved = GetBuildInfo();
    SetBuildInfo(BuildInfo(KVelmApplicationName, KVelmShortVersion));
    const std::string box = std::string(GetMakerAndName()) + ": " + KBoxText + "\n";
    ASSERT_NE(std::string(GetMakerAndName()), "");
    const std::string longText(2000, 'x');
    EXPECT_EXIT(
        {
            Prepare(KGui, false);
            FatalErrorDialog(TString::FromUtf8(longText));
        },
        ::testing::ExitedWithCode(1),
        AllOf(
            // The box: one error line in the log and one line on stderr, captioned with the
            // maker and the application name.
            HasSubstr("log: " + box), fatal_test::Occurs(box, 2),
            // The text reaches only the "Exception:" line.
            fatal_test::Occurs(longText, 1),
            HasSubstr("log: Exception: Fatal Error: " + longText + "\n")));
    SetBuildInfo(saved);
}

TEST_F(FatalErrorDeathTest, AcceptanceTestsSuppressTheBox) {
    // Acceptance-test mode switched on through the variables map keeps the box away even with
    // dialogs allowed.
    EXPECT_EXIT(
        {
            Prepare(KGui, false);
            namespace po = boost::program_options;
            po::variables_map vm;
            vm.emplace("acceptancetests", po::variable_value(true, false));
            InitAcceptanceTestMode(vm);
            FatalErrorDialog(TString(u"in a test run"));
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("log: Exception: Fatal Error: in a test run\n"),
              Not(HasSubstr("A serious program"))));
}

void CrashHook() {
    std::fputs("crash hook ran\n", stderr);
    std::fflush(stderr);
}

TEST_F(FatalErrorDeathTest, InstalledCrashHandlingRunsTheCrashHookOnce) {
    // With CrashHandlingInstalled set, the dialog runs the hook exactly once before the process
    // exits.
    EXPECT_EXIT(
        {
            Prepare(KGui, true);
            SetCrashHook(&CrashHook);
            CrashHandlingInstalled = true;
            FatalErrorDialog(TString(u"Pure call"));
        },
        ::testing::ExitedWithCode(1),
        AllOf(fatal_test::Occurs("crash hook ran\n", 1),
              HasSubstr("log: Exception: Fatal Error: Pure call\n")));
    // Without crash handling the process ends without the hook.
    EXPECT_EXIT(
        {
            Prepare(KGui, true);
            SetCrashHook(&CrashHook);
            FatalErrorDialog(TString(u"Pure call"));
        },
        ::testing::ExitedWithCode(1),
        AllOf(Not(HasSubstr("crash hook ran")),
              HasSubstr("log: Exception: Fatal Error: Pure call\n")));
}

// Prints a marker, then hands over to FatalErrorDialog, so the test can see both that the handler
// ran and that the dialog followed.
void FatalErrorCallback(TStringRef text) {
    std::fputs("callback ran\n", stderr);
    std::fflush(stderr);
    FatalErrorDialog(text);
}

TEST_F(FatalErrorDeathTest, TheInstalledFatalErrorCallbackEndsInTheDialogOnce) {
    // FatalOutOfMemory goes through the installed handler: the marker and the "Out of memory" line
    // each occur once, so the dialog is not reached a second time.
    EXPECT_EXIT(
        {
            Prepare(KGui, true);
            SetFatalErrorHandler(&FatalErrorCallback);
            FatalOutOfMemory();
        },
        ::testing::ExitedWithCode(1),
        AllOf(fatal_test::Occurs("callback ran\n", 1),
              fatal_test::Occurs("log: Exception: Fatal Error: Out of memory\n", 1)));
}

} // namespace
