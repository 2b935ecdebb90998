/*
 * Tests which debug option names count as known, and ValidateDebugOptionNames, which reports
 * unknown and repeated names found in the loaded option files as "Message Box:" log lines. Loading
 * reads the files named by two environment variables, so those tests run in a fresh process.
 * Validation only reports: the stored entries, and the values looked up from them, stay as loaded.
 */
#include "options_test_support.h"

#include <diagnostics/DebugOptionNames.h>
#include <diagnostics/DebugOptions.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using options_test::ExpectInFreshProcess;
using options_test::TempHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Names match regardless of case. Any name starting with "_" or "log." is known, even with nothing
// after the prefix. Other names must match a listed name exactly, with no leading dash or inner
// blank.
TEST(DebugOptionNamesTest, KnownNames) {
    struct Case {
        const char* name;
        bool known;
    };
    const std::vector<Case> cases = {
        {"TraceLog", true},
        {"tracelog", true},
        {"REALTIMETHREADPROCESSORMASK", true},
        {"Pre9.2LatencyBehavior", true},
        {"RmsMeterDefaultFallbackRateDbPerSec", true},
        {"_TestFiles", true},
        {"_", true},
        {"log.level", true},
        {"LOG.Anything", true},
        {"log.", true},
        {"log", false},
        {"TraceLogs", false},
        {"Trace Log", false},
        {"-TraceLog", false},
        {"", false},
        {"x_TestFiles", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKnownDebugOptionName(c.name), c.known) << c.name;
    }
}

// Keeps only the report lines, in order, dropping any other log output.
std::vector<std::string> ReportsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> reports;
    for (const std::string& line : lines) {
        if (line.find("Message Box: ") != std::string::npos) {
            reports.push_back(line);
        }
    }
    return reports;
}

TEST(DebugOptionNamesTest, UnknownAndRepeatedNamesAreReportedAndStayStored) {
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-TraceLog=a -Misspelt=1 -_Private -log.level=2 "
                                        "-misspelt=2 --AutoPlay -tracelog=b -TRACELOG=c")
                     .c_str(),
                 1);
        ::setenv("ADDITIONALVELMDEBUGOPTIONS",
                 home.Write("more.txt", "-AutoQuit -AUTOQUIT").c_str(), 1);
        LoadDebugOptions();
        kestrun_test::LogCapture capture;
        ValidateDebugOptionNames();
        // Each unknown occurrence is reported, one report per spelling. A repeat is reported for
        // every occurrence that has a later one, using that occurrence's spelling, so three
        // TraceLog entries give two reports.
        const std::vector<std::string> reports = ReportsOf(capture.lines());
        EXPECT_THAT(
            reports,
            ElementsAre(
                HasSubstr("contains an option \u2018-TraceLog\u2019 more than once. Only the last "
                          "instance will have any effect."),
                HasSubstr("contains an unknown option \u2018-Misspelt\u2019 which will be "
                          "ignored."),
                HasSubstr("unknown option \u2018-misspelt\u2019"),
                HasSubstr("unknown option \u2018--AutoPlay\u2019"),
                HasSubstr("option \u2018-tracelog\u2019 more than once"),
                HasSubstr("option \u2018-AutoQuit\u2019 more than once")));
        // The check only reports.
        EXPECT_STREQ(GetDebugOptionFirstValue("Misspelt"), "2");
        EXPECT_TRUE(FindLoadedDebugOption("-AutoPlay").found);
        // The value of the last occurrence is the one found.
        EXPECT_STREQ(GetDebugOptionFirstValue("TraceLog"), "c");
    });
}

// The two files are checked as one text, so the repeat is reported once, under the spelling from
// the first file.
TEST(DebugOptionNamesTest, SameOptionInBothFilesIsOneRepeat) {
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS", home.Write("main.txt", "-LogFilesDir=/main").c_str(), 1);
        ::setenv("ADDITIONALVELMDEBUGOPTIONS",
                 home.Write("more.txt", "-logfilesdir=/additional").c_str(), 1);
        LoadDebugOptions();
        kestrun_test::LogCapture capture;
        ValidateDebugOptionNames();
        // Both files are one text, so both entries stay and the newer one is found.
        EXPECT_THAT(ReportsOf(capture.lines()),
                    ElementsAre(HasSubstr("option \u2018-LogFilesDir\u2019 more than once")));
        EXPECT_STREQ(GetDebugOptionFirstValue("LogFilesDir"), "/additional");
    });
}

} // namespace
