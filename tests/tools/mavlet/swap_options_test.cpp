/*
 * Checks the tool's command-line front end. ParseCommandLine turns an argument vector into a
 * boost::program_options variables map and prints any parse error to the given stream.
 * ReadSwapOptions turns that map into a SwapOptions record, reporting missing or unusable values
 * on the same stream and in the log. Parse runs both steps as the entry does and captures the
 * printed text and the log lines, so each test checks record, output and log together. Further
 * tests fix the record's defaults and equality, the defaulted map entries and the printed option
 * description.
 */
#include <mavlet/SwapOptions.h>

#include <kestrun_test/LogCapture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Everything one parse produces; mapEmpty tells a parse error (empty map) apart from a missing
// required option (non-empty map).
struct Parsed {
    SwapOptions options;
    std::string output;
    std::vector<std::string> log;
    bool mapEmpty = false;
};

// Prepends a program path because the parser takes the first element as the program name, not as
// an option. The capture starts before parsing so log lines from both steps are caught.
// ReadSwapOptions runs even on an empty map, so the tests see what it yields there.
Parsed Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/opt/tools/mavlet");
    kestrun_test::LogCapture capture;
    std::ostringstream out;
    Parsed parsed;
    const boost::program_options::variables_map vm = ParseCommandLine(arguments, out);
    parsed.mapEmpty = vm.empty();
    parsed.options = ReadSwapOptions(vm, out);
    parsed.output = out.str();
    parsed.log = capture.lines();
    return parsed;
}

// Exact texts printed, each with its line end: one when velm or copy is absent, one when the
// parent id cannot be read.
const char KRequired[] = "Options \"velm\" and \"copy\" are required.\n";
const char KBadPid[] = "Option parentpid requires a valid integer as an argument.\n";

// The default record stands for "no usable options": no wait, and a parent id of -1, which also
// means no parent id elsewhere in these tests.
TEST(SwapOptionsTest, DefaultRecordHoldsTheDefaults) {
    const SwapOptions options;
    EXPECT_TRUE(options.installedFolder.empty());
    EXPECT_TRUE(options.preparedCopy.empty());
    EXPECT_TRUE(options.sentinelFile.empty());
    EXPECT_FALSE(options.waitForParent);
    EXPECT_FALSE(options.waitForever);
    EXPECT_EQ(options.parentProcessId, -1);
    EXPECT_TRUE(options.usageDataFile.empty());
}

TEST(SwapOptionsTest, EqualityComparesEveryField) {
    const SwapOptions base("/a/Velm", "/a/Copy", "/a/s", true, false, 7, "/a/u");
    EXPECT_EQ(base, SwapOptions("/a/Velm", "/a/Copy", "/a/s", true, false, 7, "/a/u"));
    // Paths compare element by element: a doubled separator is the same path.
    EXPECT_EQ(base, SwapOptions("/a//Velm", "/a/Copy", "/a/s", true, false, 7, "/a/u"));
    // Each entry changes exactly one of the seven constructor arguments of base, so every field
    // must take part in ==.
    const std::vector<SwapOptions> others = {
        {"/a/Other", "/a/Copy", "/a/s", true, false, 7, "/a/u"},
        {"/a/Velm", "/a/Other", "/a/s", true, false, 7, "/a/u"},
        {"/a/Velm", "/a/Copy", "/a/t", true, false, 7, "/a/u"},
        {"/a/Velm", "/a/Copy", "/a/s", false, false, 7, "/a/u"},
        {"/a/Velm", "/a/Copy", "/a/s", true, true, 7, "/a/u"},
        {"/a/Velm", "/a/Copy", "/a/s", true, false, 8, "/a/u"},
        {"/a/Velm", "/a/Copy", "/a/s", true, false, 7, "/a/v"},
    };
    for (const SwapOptions& other : others) {
        EXPECT_FALSE(base == other);
    }
}

TEST(SwapOptionsTest, CommandLinesGiveRecords) {
    struct Case {
        std::vector<std::string> arguments;
        SwapOptions expected;
    };
    // Fields are given in constructor order: installed folder, prepared copy, sentinel, wait, wait
    // forever, parent id, usage data. Without --nowait the wait flag is true. Parent ids keep
    // their sign, allow surrounding blanks and a leading plus, and reach 2147483647.
    const std::vector<Case> cases = {
        {{"--velm", "/x/Velm", "--copy", "/x/Copy"},
         {"/x/Velm", "/x/Copy", "", true, false, -1, ""}},
        {{"-v", "/x/Velm", "-c", "/x/Copy", "--nowait"},
         {"/x/Velm", "/x/Copy", "", false, false, -1, ""}},
        {{"--velm=/x/Velm", "--copy=/x/Copy", "--sentinel", "/x/s.txt", "--wait-forever",
          "--parentpid", "4711", "--usagedata", "/x/usage.txt"},
         {"/x/Velm", "/x/Copy", "/x/s.txt", true, true, 4711, "/x/usage.txt"}},
        // Text stays as written, UTF-8 included.
        {{"--velm", "/x/Vélm/", "--copy", "/x/Kopie"},
         {"/x/Vélm/", "/x/Kopie", "", true, false, -1, ""}},
        {{"--velm", "/x/Velm", "--copy", "/x/Copy", "--parentpid", " 42 "},
         {"/x/Velm", "/x/Copy", "", true, false, 42, ""}},
        {{"--velm", "/x/Velm", "--copy", "/x/Copy", "--parentpid", "-7"},
         {"/x/Velm", "/x/Copy", "", true, false, -7, ""}},
        {{"--velm", "/x/Velm", "--copy", "/x/Copy", "--parentpid", "+2147483647"},
         {"/x/Velm", "/x/Copy", "", true, false, 2147483647, ""}},
        // Empty texts still wait, so they differ from the default record.
        {{"--velm", "", "--copy", ""}, {"", "", "", true, false, -1, ""}},
        {{"--velm", "", "--copy", "", "--nowait"}, SwapOptions()},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.options, c.expected) << ::testing::PrintToString(c.arguments);
        // A successful parse prints nothing and logs nothing.
        EXPECT_EQ(parsed.output, "") << ::testing::PrintToString(c.arguments);
        EXPECT_THAT(parsed.log, IsEmpty());
    }
    // Checks both directions of the empty-text pair directly, including the inequality the table
    // cannot express.
    EXPECT_EQ(Parse({"--velm", "", "--copy", "", "--nowait"}).options, SwapOptions());
    EXPECT_FALSE(Parse({"--velm", "", "--copy", ""}).options == SwapOptions());
}

// A missing required option is no parse error. The map stays non-empty because it holds the
// defaulted entries, the required-options text is printed, and the record falls back to the
// default, which RunSwap treats as an incorrect invocation.
TEST(SwapOptionsTest, MissingVelmOrCopyGivesTheDefaultRecord) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"--velm", "/x/Velm"}, {"-c", "/x/Copy", "--nowait"}}) {
        const Parsed parsed = Parse(arguments);
        EXPECT_FALSE(parsed.mapEmpty);
        EXPECT_EQ(parsed.options, SwapOptions());
        EXPECT_EQ(parsed.output, KRequired);
        // Only the later "incorrectly invoked" line reaches the log.
        EXPECT_THAT(parsed.log, IsEmpty());
    }
}

// Five options carry default values, so with no arguments the map holds exactly those five, while
// velm and copy are absent.
TEST(SwapOptionsTest, NoArgumentsStillFillTheDefaultedOptions) {
    std::ostringstream out;
    const boost::program_options::variables_map vm = ParseCommandLine({"/opt/mavlet"}, out);
    EXPECT_EQ(vm.size(), 5u);
    for (const char* name : {"nowait", "sentinel", "wait-forever", "parentpid", "usagedata"}) {
        EXPECT_EQ(vm.count(name), 1u) << name;
    }
    EXPECT_EQ(vm.count("velm"), 0u);
    EXPECT_EQ(vm.count("copy"), 0u);
}

// Each text fails as a whole-string int32 read: extra characters, a bare sign and values above
// 2147483647 are rejected. The rest of the record is still read with the parent id left at -1, and
// the message goes to both the stream and the log.
TEST(SwapOptionsTest, UnusableParentPidIsReportedAndReadAsNone) {
    // "4294967338" would wrap to 42; beyond int32 it is no number at all.
    for (const char* text : {"12x", "x", "-", "4294967338", "2147483648", "1 2"}) {
        const Parsed parsed =
            Parse({"--velm", "/x/Velm", "--copy", "/x/Copy", "--parentpid", text});
        EXPECT_EQ(parsed.options, SwapOptions("/x/Velm", "/x/Copy", "", true, false, -1, ""))
            << text;
        EXPECT_EQ(parsed.output, KBadPid) << text;
        EXPECT_THAT(parsed.log, ElementsAre("Options: Invalid parent PID specified.")) << text;
    }
}

TEST(SwapOptionsTest, ParseErrorsArePrintedLoggedAndGiveTheEmptyMap) {
    // Unknown options, a missing value, a repeated option, a positional argument and a value given
    // to a flag all make the parser fail. Then the map is empty, the record is the default and
    // exactly one log line is written.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--velm", "/x/Velm", "--copy", "/x/Copy", "--bogus"},
        {"--velm", "/x/Velm", "--copy"},
        {"--velm", "/x/Velm", "--velm", "/y/Velm", "--copy", "/x/Copy"},
        {"--velm", "/x/Velm", "--copy", "/x/Copy", "stray"},
        {"--velm", "/x/Velm", "--copy", "/x/Copy", "--nowait=yes"},
        // The tool takes no logging options; logging is configured elsewhere.
        {"--velm", "/x/Velm", "--copy", "/x/Copy", "--log.level=info"},
        {"--velm", "/x/Velm", "--copy", "/x/Copy", "--log.file", "/tmp/x"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        const Parsed parsed = Parse(arguments);
        const std::string label = ::testing::PrintToString(arguments);
        EXPECT_TRUE(parsed.mapEmpty) << label;
        EXPECT_EQ(parsed.options, SwapOptions()) << label;
        ASSERT_EQ(parsed.log.size(), 1u) << label;
        ASSERT_THAT(parsed.log[0], ::testing::StartsWith("Options: Error: ")) << label;
        // Drops the 16 characters of the "Options: Error: " prefix, leaving the parser's own
        // message, which must also lead the printed text.
        const std::string error = parsed.log[0].substr(16);
        EXPECT_FALSE(error.empty());
        // The error text, then the description, then one more line end.
        std::ostringstream description;
        description << BuildSwapOptionsDescription();
        EXPECT_EQ(parsed.output, error + "\n" + description.str() + "\n") << label;
    }
}

TEST(SwapOptionsTest, DescriptionListsTheOptionsInOrder) {
    std::ostringstream text;
    text << BuildSwapOptionsDescription();
    const std::string printed = text.str();
    EXPECT_THAT(printed, ::testing::StartsWith("Valid options:\n"));
    EXPECT_THAT(printed, HasSubstr("Mavlet options:\n"));
    // Each entry must be found at or after the previous match, so the help text keeps this order
    // of headings and their descriptions.
    size_t position = 0;
    for (const char* entry :
         {"-v [ --velm ] arg", "path to Velm installation", "-c [ --copy ] arg",
          "path to prepared Copy", "--nowait", "don't wait until orphaned", "--sentinel arg",
          "path to sentinel file", "--wait-forever", "wait forever", "--parentpid arg",
          "parent PID", "--usagedata arg", "usage data path"}) {
        const size_t found = printed.find(entry, position);
        ASSERT_NE(found, std::string::npos) << entry << " in\n" << printed;
        position = found;
    }
    const boost::program_options::options_description description = BuildSwapOptionsDescription();
    // Seven options: velm, copy and the five defaulted ones.
    EXPECT_EQ(description.options().size(), 7u);
}

} // namespace
