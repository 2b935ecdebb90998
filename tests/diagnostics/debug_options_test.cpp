/*
 * Tests the debug options: the parser that turns option text into name/value entries, the set that
 * keeps them and finds the newest entry of a name regardless of ASCII case, the helpers that read
 * a value as a bool or by position, and the loader that reads the default, environment and
 * additional files. Loading takes effect once per process and the build info and run mode are
 * process-wide, so each loading test runs in a fresh process with a temporary home folder. The
 * last tests check how loaded options and the command line switch on debug keys, acceptance-test
 * mode and the test files folder.
 */
#include "options_test_support.h"

#include <diagnostics/DebugKeys.h>
#include <diagnostics/DebugOptions.h>

#include <kestrun_test/LogCapture.h>
#include <system/BuildInfo.h>

#include <boost/any.hpp>
#include <boost/program_options/variables_map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using options_test::ExpectInFreshProcess;
using options_test::TempHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using NameValue = std::pair<std::string, std::string>;

// Reduces parsed entries to name/value pairs so that a whole expected list can be compared with
// one EXPECT_EQ; the comma-split values are checked in the next test.
std::vector<NameValue> Parsed(const std::string& text) {
    std::vector<NameValue> result;
    for (const DebugOptionEntry& entry : NDebugOptionsDetail::ParseDebugOptionText(text)) {
        result.emplace_back(entry.name, entry.value);
    }
    return result;
}

struct ParseCase {
    const char* label;
    std::string text;
    std::vector<NameValue> expected;
};

TEST(DebugOptionsParseTest, TokensBecomeEntriesInTextOrder) {
    // Each case pins one parser rule: a token counts only if it starts with a dash, of which one
    // is stripped, and has a non-empty name; the first equals sign ends the name; a lone #
    // comments out the rest of its line, while a # inside a token is ordinary; quotes around a
    // whole token keep its blanks; an unclosed quote drops the rest of the text; names stay as
    // written, so -A and -a are two entries.
    const std::vector<ParseCase> cases = {
        {"plain", "-A -B=1\n\t-C=x,y\r\n", {{"A", ""}, {"B", "1"}, {"C", "x,y"}}},
        {"byte-order mark", "\xEF\xBB\xBF-A=1", {{"A", "1"}}},
        {"two equals keep the rest", "-A=b=c", {{"A", "b=c"}}},
        {"double dash keeps one", "--A=1", {{"-A", "1"}}},
        {"no dash, lone dash, dash equals", "A=1 - -=x -B", {{"B", ""}}},
        {"nothing after equals", "-A=", {{"A", ""}}},
        {"comment line", "# -A=1\n-B=2 # -C\n-D", {{"B", "2"}, {"D", ""}}},
        {"hash inside a token", "-A=x#y -B#", {{"A", "x#y"}, {"B#", ""}}},
        {"quoted token keeps blanks",
         "\"-A=x y\" '-B=\"q\" #z'",
         {{"A", "x y"}, {"B", "\"q\" #z"}}},
        {"quote inside a token is ordinary", "-A=\"x y\"", {{"A", "\"x"}}},
        {"unclosed quote ends the parse", "-A=1 \"-B=2 -C=3", {{"A", "1"}}},
        {"same name twice stays twice", "-A=1 -a=2", {{"A", "1"}, {"a", "2"}}},
        {"empty text", "", {}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parsed(c.text), c.expected) << c.label;
    }
}

TEST(DebugOptionsParseTest, ValuesAreTheValueSplitAtCommas) {
    // "x,,y," gives three values: the empty field between the commas stays, but no field follows
    // the trailing comma; -B without an equals sign has no values, and a value keeps any equals
    // signs after the first.
    const std::vector<DebugOptionEntry> entries =
        NDebugOptionsDetail::ParseDebugOptionText("-A=x,,y, -B -C=a=b");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_THAT(entries[0].values, ElementsAre("x", "", "y"));
    EXPECT_TRUE(entries[1].values.empty());
    EXPECT_THAT(entries[2].values, ElementsAre("a=b"));
}

TEST(SplitAtCommasTest, Table) {
    // Every comma ends a field and blanks are kept, but a trailing comma adds no field after it:
    // ",a,,b," gives four fields, "," one empty field, and null or empty text none.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {nullptr, {}},
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {",a,,b,", {"", "a", "", "b"}},
        {"a,", {"a"}},
        {",", {""}},
        {",,", {"", ""}},
        {" a , b", {" a ", " b"}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SplitAtCommas(text), expected) << (text != nullptr ? text : "(null)");
    }
}

TEST(DebugOptionSetTest, NewestEntryOfANameIsFoundIgnoringAsciiCase) {
    DebugOptionSet set;
    set.Append(NDebugOptionsDetail::ParseDebugOptionText("-Level=1 -LEVEL=2 -\xC3\x89t\xC3\xA9=x"));
    // Entries of one name inside an appended text all stay; the last one wins.
    EXPECT_EQ(set.entries.size(), 3u);
    // Lookup ignores ASCII case, so "level" matches both entries and the later -LEVEL=2 is
    // returned.
    DebugOptionLookup lookup = FindDebugOption(set, "level");
    ASSERT_TRUE(lookup.found);
    EXPECT_EQ(lookup.entry->value, "2");
    // Only ASCII letters fold.
    EXPECT_TRUE(FindDebugOption(set, "\xC3\x89T\xC3\xA9").found);
    EXPECT_FALSE(FindDebugOption(set, "\xC3\xA9t\xC3\xA9").found);
    // A prefix is no match: names compare in full.
    EXPECT_FALSE(FindDebugOption(set, "Lev").found);

    // A later append removes the older entries of its names.
    set.Append(DebugOptionEntry("level", "3"));
    // Two entries remain: both older Level entries gave way to the new one, which goes to the end.
    EXPECT_EQ(set.entries.size(), 2u);
    EXPECT_EQ(set.entries.back().name, "level");
    EXPECT_EQ(FindDebugOption(set, "Level").entry->value, "3");

    // WithRemoved returns a copy without the name, matched ignoring case, and leaves set itself
    // unchanged, as the next lines check.
    const DebugOptionSet without = set.WithRemoved("LEVEL");
    EXPECT_FALSE(FindDebugOption(without, "level").found);
    EXPECT_TRUE(FindDebugOption(set, "level").found);
}

TEST(DebugOptionSetTest, AppendingAnEntryOfTheSetItselfKeepsIt) {
    DebugOptionSet set;
    set.Append(DebugOptionEntry("A", "1"));
    // The entry appended is the very element the append replaces; the set must end with one entry
    // whose value is still 1.
    set.Append(set.entries.front());
    ASSERT_EQ(set.entries.size(), 1u);
    EXPECT_EQ(set.entries.front().value, "1");
}

TEST(DebugOptionEntryTest, NullValueIsEmpty) {
    // A null value pointer is read as empty text with no values.
    const DebugOptionEntry entry("A", nullptr);
    EXPECT_EQ(entry.value, "");
    EXPECT_TRUE(entry.values.empty());
}

TEST(DebugOptionValuesTest, BoolAndIndexedValues) {
    DebugOptionSet set;
    set.Append(NDebugOptionsDetail::ParseDebugOptionText(
        "-T=TRUE -F=false,x -O=yes -E= -C=,true -N=a,b,c"));
    struct BoolCase {
        const char* name;
        bool defaultValue;
        bool expected;
    };
    // The first comma field decides, compared ignoring case with true or false; anything else, a
    // value with no fields and a missing option all give the default, so yes follows the default
    // both ways and C is false because its first field is empty.
    for (const BoolCase& c : std::vector<BoolCase>{{"T", false, true},
                                                   {"F", true, false},
                                                   {"O", true, true},
                                                   {"O", false, false},
                                                   {"E", true, true},
                                                   {"C", false, false},
                                                   {"Missing", true, true}}) {
        EXPECT_EQ(GetDebugOptionBool(FindDebugOption(set, c.name), c.defaultValue), c.expected)
            << c.name << " default " << c.defaultValue;
    }
    // Positions count from 1: position 1 is the first field, while 0, positions past the last
    // field and a missing option all give empty text.
    const DebugOptionLookup n = FindDebugOption(set, "N");
    EXPECT_STREQ(GetDebugOptionValue(n, 0), "");
    EXPECT_STREQ(GetDebugOptionValue(n, 1), "a");
    EXPECT_STREQ(GetDebugOptionValue(n, 3), "c");
    EXPECT_STREQ(GetDebugOptionValue(n, 4), "");
    EXPECT_STREQ(GetDebugOptionValue(FindDebugOption(set, "Missing"), 1), "");
}

// Most users never write an options file: its absence is no error and logs nothing.
TEST(DebugOptionsLoadTest, WithoutFilesEveryOptionIsAbsentAndNothingIsLogged) {
    ExpectInFreshProcess([] {
        TempHome home;
        // Before loading, a lookup finds nothing rather than failing.
        EXPECT_FALSE(FindLoadedDebugOption("A").found);
        kestrun_test::LogCapture capture;
        LoadDebugOptions();
        EXPECT_TRUE(AreDebugOptionsLoaded());
        // Even with no files there is one set, and it is empty.
        ASSERT_EQ(GetDebugOptions().size(), 1u);
        EXPECT_TRUE(GetDebugOptions().front().entries.empty());
        EXPECT_FALSE(FindLoadedDebugOption("TraceLog").found);
        EXPECT_STREQ(GetDebugOptionFirstValue("TraceLog"), "");
        EXPECT_EQ(capture.lines(), std::vector<std::string>());
        // Later calls do nothing.
        LoadDebugOptions();
        EXPECT_EQ(GetDebugOptions().size(), 1u);
        EXPECT_TRUE(capture.lines().empty());
    });
}

// A default file that is there but cannot be read, and a file the environment names that is
// missing, are errors.
TEST(DebugOptionsLoadTest, UnreadableOrNamedButMissingFilesAreLogged) {
    ExpectInFreshProcess([] {
        TempHome home;
        SetBuildInfo(BuildInfo("Mavlet", "1.0"));
        // A folder stands where the default file belongs: it exists but cannot be read as a file,
        // so loading logs exactly one failure.
        std::filesystem::create_directories(home.root() / "config" / GetMakerName() /
                                            GetNameAndVersion() / "Preferences" / "Options.txt");
        kestrun_test::LogCapture capture;
        LoadDebugOptions();
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], HasSubstr("LOptionsHelper::FillOptionBuffer failed: "));
    });
    // Each variable in turn names a missing file, in its own process, and the one log line must
    // contain that path.
    for (const char* variable : {"VELMDEBUGOPTIONS", "ADDITIONALVELMDEBUGOPTIONS"}) {
        ExpectInFreshProcess([variable] {
            TempHome home;
            const std::string missing = (home.root() / "missing.txt").string();
            ::setenv(variable, missing.c_str(), 1);
            kestrun_test::LogCapture capture;
            LoadDebugOptions();
            const auto lines = capture.lines();
            ASSERT_EQ(lines.size(), 1u) << variable;
            EXPECT_THAT(lines[0], HasSubstr("LOptionsHelper::FillOptionBuffer failed: "));
            EXPECT_THAT(lines[0], HasSubstr(missing));
        });
    }
}

TEST(DebugOptionsLoadTest, DefaultFileLiesInTheApplicationsPreferencesFolder) {
    ExpectInFreshProcess([] {
        TempHome home;
        SetBuildInfo(BuildInfo("Mavlet", "1.0"));
        const std::string relative = std::string("config/") + GetMakerName() + "/" +
                                     GetNameAndVersion() + "/Preferences/Options.txt";
        EXPECT_THAT(relative, HasSubstr("/Mavlet "));
        // The text opens with a byte-order mark and the value holds an unquoted blank; the
        // expected value /tmp/x shows that the blank ends the token and that the mark does not
        // spoil the first name.
        const std::string file = home.Write(relative, "\xEF\xBB\xBF-LogFilesDir=/tmp/x y\n");
        EXPECT_EQ(NDebugOptionsDetail::DefaultDebugOptionsPath().string(), file);
        kestrun_test::LogCapture capture;
        LoadDebugOptions();
        EXPECT_TRUE(capture.lines().empty());
        // Lookup of the loaded options ignores case, so logfilesdir finds -LogFilesDir.
        EXPECT_STREQ(GetDebugOptionFirstValue("logfilesdir"), "/tmp/x");
    });
}

TEST(DebugOptionsLoadTest, EnvironmentFileReplacesTheDefaultAndTheAdditionalFileWins) {
    ExpectInFreshProcess([] {
        TempHome home;
        SetBuildInfo(BuildInfo("Mavlet", "1.0"));
        home.Write(std::string("config/") + GetMakerName() + "/" + GetNameAndVersion() +
                       "/Preferences/Options.txt",
                   "-FromDefault");
        ::setenv("VELMDEBUGOPTIONS", home.Write("main.txt", "-Shared=main -OnlyMain").c_str(), 1);
        // No line break at the end of the main file: the two texts must not run together.
        ::setenv("ADDITIONALVELMDEBUGOPTIONS", home.Write("more.txt", "-shared=additional").c_str(),
                 1);
        LoadDebugOptions();
        // The environment file is read instead of the default one, so FromDefault is absent, and
        // the additional file's text comes after it, so its -shared entry wins.
        EXPECT_FALSE(FindLoadedDebugOption("FromDefault").found);
        EXPECT_TRUE(FindLoadedDebugOption("OnlyMain").found);
        EXPECT_STREQ(GetDebugOptionFirstValue("SHARED"), "additional");
        // Both files are one text: both entries of the shared name stay.
        EXPECT_EQ(GetDebugOptions().front().entries.size(), 3u);
    });
}

TEST(DebugOptionsLoadTest, MissingEnvironmentFileLeavesOnlyTheOtherFilesOptions) {
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS", (home.root() / "missing.txt").c_str(), 1);
        ::setenv("ADDITIONALVELMDEBUGOPTIONS", home.Write("more.txt", "-A=1").c_str(), 1);
        kestrun_test::LogCapture capture;
        // A missing environment file is logged with its path, yet the additional file is still
        // read.
        LoadDebugOptions();
        EXPECT_STREQ(GetDebugOptionFirstValue("A"), "1");
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_THAT(capture.lines()[0], HasSubstr("missing.txt"));
    });
}

TEST(DebugOptionsLoadTest, StartUpOptionsSwitchOnDebugKeysAndNameTheLeaksFile) {
    ExpectInFreshProcess([] {
        TempHome home;
        // The 300-character leaks file name comes back cut to 260 characters, and only its first
        // comma field is used.
        const std::string longName(300, 'n');
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-Trace=Alpha,,Beta -DebugKeys=KeyOne,KeyTwo "
                                        "-MemoryLeaksFile=" +
                                            longName + ",second")
                     .c_str(),
                 1);
        LoadDebugOptions();
        DebugKeyTable& keys = DebugKeyTable::Instance();
        // Only Trace::Alpha is expected on: neither Trace::Beta, which follows the empty field,
        // nor the bare Trace:: key is switched on, while every -DebugKeys field is enabled under
        // its own name.
        EXPECT_TRUE(keys.Entry(keys.GetOrAdd("Trace::Alpha")).IsEnabled());
        EXPECT_FALSE(keys.Entry(keys.GetOrAdd("Trace::Beta")).IsEnabled());
        EXPECT_FALSE(keys.Entry(keys.GetOrAdd("Trace::")).IsEnabled());
        EXPECT_TRUE(keys.Entry(keys.GetOrAdd("KeyOne")).IsEnabled());
        EXPECT_TRUE(keys.Entry(keys.GetOrAdd("KeyTwo")).IsEnabled());
        EXPECT_EQ(std::string(GetMemoryLeaksFileName()), std::string(260, 'n'));
    });
}

TEST(DebugOptionsLoadTest, SetDebugOptionReplacesWhatTheFileSays) {
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "-SetAssertMode=None -setassertmode=LogOnly -X").c_str(),
                 1);
        LoadDebugOptions();
        // SetDebugOption drops both file entries of the name, matched ignoring case, and appends
        // the new one, so X becomes the first of two entries.
        SetDebugOption(DebugOptionEntry("SetAssertMode", "LogAndAbort"));
        const DebugOptionSet& set = GetDebugOptions().front();
        ASSERT_EQ(set.entries.size(), 2u);
        EXPECT_EQ(set.entries[0].name, "X");
        EXPECT_STREQ(GetDebugOptionFirstValue("setASSERTmode"), "LogAndAbort");
    });
}

// The false passed to variable_value marks the value as not defaulted; any type can be stored,
// which the bad-cast case below relies on.
boost::program_options::variables_map AcceptanceTestsVariable(boost::any value) {
    boost::program_options::variables_map vm;
    vm.insert({"acceptancetests", boost::program_options::variable_value(value, false)});
    return vm;
}

TEST(AcceptanceTestModeTest, CommandLineOrOptionSwitchesItOnAndOnAlwaysWins) {
    ExpectInFreshProcess([] {
        TempHome home;
        LoadDebugOptions();
        EXPECT_EQ(GetRunMode(), RunMode::Normal);
        // false leaves the mode normal; true switches it on.
        InitAcceptanceTestMode(AcceptanceTestsVariable(false));
        EXPECT_EQ(GetRunMode(), RunMode::Normal);
        InitAcceptanceTestMode(AcceptanceTestsVariable(true));
        EXPECT_EQ(GetRunMode(), RunMode::AcceptanceTests);
        // Once decided, "off" changes nothing.
        InitAcceptanceTestMode(boost::program_options::variables_map());
        EXPECT_EQ(GetRunMode(), RunMode::AcceptanceTests);
        // A value of another type is the variables map's bad cast.
        EXPECT_THROW(InitAcceptanceTestMode(AcceptanceTestsVariable(std::string("yes"))),
                     boost::bad_any_cast);
    });
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS", home.Write("main.txt", "-AcceptanceTestsRun=").c_str(), 1);
        // The option alone, even with an empty value, switches the mode on when the variables map
        // says nothing.
        LoadDebugOptions();
        InitAcceptanceTestMode(boost::program_options::variables_map());
        EXPECT_EQ(GetRunMode(), RunMode::AcceptanceTests);
    });
}

TEST(AcceptanceTestModeTest, ParentMapIsAskedWhenTheVariableIsMissing) {
    ExpectInFreshProcess([] {
        TempHome home;
        LoadDebugOptions();
        boost::program_options::variables_map parent = AcceptanceTestsVariable(true);
        // child is built with parent as its parent map, and the variable is found there because
        // child lacks it.
        boost::program_options::variables_map child(&parent);
        InitAcceptanceTestMode(child);
        EXPECT_EQ(GetRunMode(), RunMode::AcceptanceTests);
    });
}

TEST(TestFilesFolderTest, OptionValueOrEmptyWithALine) {
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS",
                 home.Write("main.txt", "\"-_TestFiles=/data/test files,x\"").c_str(), 1);
        LoadDebugOptions();
        // Quotes keep the blank, and the folder is the whole value, comma included, not only its
        // first field.
        EXPECT_EQ(TestEnv::TestFilesFolder().string(), "/data/test files,x");
    });
    ExpectInFreshProcess([] {
        TempHome home;
        ::setenv("VELMDEBUGOPTIONS", home.Write("main.txt", "-_TestFiles=").c_str(), 1);
        LoadDebugOptions();
        // The capture starts after loading, so the one line it sees comes from TestFilesFolder
        // itself.
        kestrun_test::LogCapture capture;
        EXPECT_TRUE(TestEnv::TestFilesFolder().empty());
        EXPECT_THAT(capture.lines(),
                    ElementsAre(HasSubstr("TestEnv: '_TestFiles' option without parameter")));
    });
}

} // namespace
